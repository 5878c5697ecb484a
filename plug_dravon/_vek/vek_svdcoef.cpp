// vek_svdcoef: amplitude coefficients of transformed observables (see the
// header).
#include "vek_svdcoef.h"

#include "_vek.h"
#include "vek_convert.h"
#include "vek_exp.h"
#include "vek_spectra_eigen.h"
#include "zmat.h"
#include "ztrace.h"

#include <Eigen/Dense>

void solveAmplitudeCoefficients( KineticExperiment* exp, ZMat& result ) {
	// The result is emptied first, so every early return below leaves it empty.
	result.clear();
	ZTLVec<KineticTrace*> known;
	expKnownObservableSpectra( *exp, known );
	// The plugin's experiments take the known species' share out of the
	// amplitudes; a plain copy keeps the amplitudes it was given.
	DravonExperiment* de = dynamic_cast<DravonExperiment*>( exp );
	if ( known.count && de ) {
		// knownSpectraCoefs is solved only when it is not yet set. The measured traces are then
		// rebuilt before the amplitudes are read.
		if ( !de->knownSpectraCoefs ) de->solveKnownSpectraCoefficientsCp();
		de->measuredCreateFromMixstepDataRefs( &projectData, 0 );
	}
	ZTLVec<KineticTrace*> amps;
	if ( !expSVDAmplitudes( *exp, amps ) ) return;
	KineticTrace& first = *amps.items[0];
	// Y stacks the amplitudes and X is sampled at the first amplitude's times, so the rows line up
	// only when all the amplitudes share those times.
	for ( int i = 1; i < amps.count; i++ )
		if ( !amps.items[i]->sameTimeEntries( first ) ) {
			trace( "The SVD amplitudes of experiment %d do not share their times.\n", exp->id );
			return;
		}
	ZTLVec<KineticTrace*> terms;
	DravonExperiment::getObservableAmplitudesForSpectra( exp, known, terms, 0 );
	if ( terms.count && first.cols > 0 ) {
		ZMat* Y = KineticTraceVecToZMat( amps, 1 );                          // points x amplitudes
		// X is evaluated at the first amplitude's times and entry count, so that its rows match
		// Y's points.
		ZMat* X = KineticTraceVecToZMat( terms, 1, first.time, first.cols ); // points x terms
		MapMat x = mapOf( *X ), y = mapOf( *Y );
		Eigen::MatrixXd B =
		    x.bdcSvd( Eigen::ComputeThinU | Eigen::ComputeThinV ).solve( y ); // terms x amplitudes
		// The result is B transposed. For example, 2 terms and 3 amplitudes give B as 2 x 3 and a
		// result of 3 x 2, one row per amplitude.
		result.alloc( (int)B.cols(), (int)B.rows(), zmatF64 );
		mapOf( result ) = B.transpose();
		delete X;
		delete Y;
	}
	// The term traces are deleted here on every path that reaches this loop.
	for ( int i = 0; i < terms.count; i++ )
		delete terms.items[i];
}

int getAmplitudeCoefficients( KineticExperiment* exp, ZMat& coefs ) {
	char name[64];
	for ( int j = 0; j < coefs.rows; j++ )
		for ( int i = 0; i < coefs.cols; i++ ) {
			KineticParameterInfo* pi =
			    exp->system->paramGetByName( svdCoefficientName( name, sizeof name, exp->id, j + 1, i + 1 ) );
			// The first missing name returns 0, with coefs filled only up to that point.
			if ( !pi ) return 0;
			coefs.putD( j, i, pi->value );
		}
	return 1;
}

int setAmplitudeCoefficients( KineticExperiment* exp, ZMat& coefs, FitData* fd ) {
	char name[64];
	// Every name first: a matrix that no longer fits the observables (the
	// plotted set changed since the coefficients were made) writes nothing.
	for ( int j = 0; j < coefs.rows; j++ )
		for ( int i = 0; i < coefs.cols; i++ )
			if ( !exp->system->paramGetByName(
			         svdCoefficientName( name, sizeof name, exp->id, j + 1, i + 1 ) ) ) {
				trace(
				    "The amplitude coefficient %s of experiment %d does not exist; the observables changed "
				    "since the transformed observables were made.\n",
				    name, exp->id );
				return 0;
			}
	// The second pass writes without checking again, because the first pass found every name.
	for ( int j = 0; j < coefs.rows; j++ )
		for ( int i = 0; i < coefs.cols; i++ ) {
			svdCoefficientName( name, sizeof name, exp->id, j + 1, i + 1 );
			double v = coefs.fetchD( j, i );
			exp->system->paramGetByName( name )->value = v;
			if ( fd ) {
				ParamInfo* p = fd->paramByName( name );
				if ( p ) p->bestFitValue = v;
			}
		}
	return 1;
}

int updateSVDAmplitudeCoefficients( KineticExperiment* e, FitData* fd ) {
	ZMat coefs;
	solveAmplitudeCoefficients( e, coefs );
	// An empty solution returns 0 and touches no parameter.
	if ( !coefs.rows || !coefs.cols ) return 0;
	return setAmplitudeCoefficients( e, coefs, fd );
}

int updateSVDAmplitudeCoefficients( KineticSystem* system, FitData* fd ) {
	int updated = 0;
	for ( int i = 0; i < system->experiments.count; i++ ) {
		KineticExperiment* e = system->experiments.items[i];
		// Slave experiments are skipped, and so are experiments without the "amplitudesSVD"
		// property.
		if ( e->slaveToExperimentId != -1 || !e->properties.has( "amplitudesSVD" ) ) continue;
		updated |= updateSVDAmplitudeCoefficients( e, fd );
	}
	if ( updated ) {
		PMutexLock guard( system->simulationLock );
		// A single simulation follows all the updates, under the system's simulation lock.
		system->simulate( 1, 0 );
	}
	return updated;
}
