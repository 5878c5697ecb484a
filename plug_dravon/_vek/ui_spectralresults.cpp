// ui_spectralresults: the component spectra of a spectral fit filed in the
// repository as postulated and reconstructed spectra, and the overlays of
// transformed observables (see the header).
#include "ui_spectralresults.h"

#include "_vek.h"
#include "kineticbase.h"
#include "ui_assign.h"
#include "vek_compspectra.h"
#include "vek_convert.h"
#include "vek_msgbox.h"
#include "vek_spectra.h"
#include "vek_svdcoef.h"
#include "view_expdraw.h"
#include "zmat.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"

#include <string.h>
#include <time.h>

#include <string>

// The local date and time of the titles.
static std::string localDateTime() {
	time_t now = time( nullptr );
	struct tm parts;
	char text[64] = "";
	// When localtime_r fails, the buffer stays empty, so the titles then carry an empty date and
	// time.
	if ( localtime_r( &now, &parts ) ) strftime( text, sizeof( text ), "%Y-%m-%d %H:%M:%S", &parts );
	return text;
}

// The short label of an experiment named "Experiment %d%s" (2b for
// "Experiment 2b"): the name after its first 11 characters.
static std::string shortLabel( KineticExperiment* e ) {
	char name[256];
	int length = (int)sizeof( name );
	e->properties.getS( "name", "", name, &length );
	// A name of 11 characters or fewer, including a missing one (default ""), gives an empty
	// label, so per-experiment titles then show no label.
	return strlen( name ) > 11 ? std::string( name + 11 ) : std::string();
}

// The experiment of kSystem with e's id, where the result ids are kept.
static KineticExperiment* modelTwin( KineticExperiment* e ) {
	// May be null; the callers then neither read the previous result ids nor store new ones.
	return kSystem.getExperimentById( e->id );
}

// 1 when the experiment's spectral data exist and it has absorbing
// observables, so that the solver gives it spectra (trace line otherwise).
static int solvable( KineticExperiment* e, KineticTrace* spectral ) {
	if ( !spectral ) {
		trace( "Spectral results: the spectral data %d of experiment %d is not in the repository; the "
		       "experiment is left out.\n",
		       e->properties.getI( "spectralData", -1 ), e->id );
		return 0;
	}
	ZTLPVec<char>* names = nullptr;
	ZMat *cu = nullptr, *ck = nullptr, *sk = nullptr, *d = nullptr;
	KineticTrace* sp = nullptr;
	// Only d and the names decide the result (d present and at least one name); the other matrices
	// are built here just for this check and freed right after.
	expSpectraFittingData( *e, &names, &cu, &ck, &sk, &d, &sp );
	int ok = d && names && names->count;
	delete names;
	delete cu;
	delete ck;
	delete sk;
	delete d;
	if ( !ok )
		trace( "Spectral results: experiment %d has no absorbing observables; it is left out.\n", e->id );
	return ok;
}

void updateSpectralFitResults( KineticSystem& system, int quiet ) {
	// With no experiments nothing is done at all, not even the autoscale message at the end.
	if ( system.experiments.count == 0 ) return;
	ZTLVec<KineticExperiment*> exps;
	ZTLVec<KineticTrace*> spectral;
	for ( int i = 0; i < system.experiments.count; i++ ) {
		KineticExperiment* e = system.experiments.items[i];
		if ( !e->properties.has( "spectralData" ) ) continue;
		// An equilibrium or pulse-chase experiment that is a slave is skipped; any other
		// experiment with spectral data is tried.
		const int partner =
		    e->properties.getI( "isEquilibrium", 0 ) || e->properties.getI( "isPulseChase", 0 );
		if ( partner && e->slaveToExperimentId != -1 ) continue;
		// Overlays are set before the solvability check, so an experiment left out below still
		// gets them.
		setTransformedPlotOverlays( static_cast<DravonExperiment*>( e ) );
		KineticTrace* sp = projectData.getTraceFromId( e->properties.getI( "spectralData", -1 ) );
		if ( !solvable( e, sp ) ) continue;
		exps.add( e );
		spectral.add( sp );
	}
	// Nothing to solve: the function returns without the autoscale and list-update messages.
	if ( exps.count == 0 ) return;

	const int perExperiment = globalFit.properties.getI( "fitSpectraComponentsPerExperiment", 0 );
	ZTLPVec<ZMat> spectra;
	std::string message;
	if ( !solveForComponentSpectra( exps, !perExperiment, spectra, message, nullptr, nullptr, 0 ) ||
	     spectra.count == 0 ) {
		trace( "Spectral results: no component spectra could be solved.\n" );
		return;
	}
	// The box appears only when a shared set was asked for and the solver returned several sets
	// for several experiments; quiet suppresses it.
	if ( exps.count > 1 && spectra.count > 1 && !perExperiment && !quiet ) {
		std::string text = "Cannot solve for a single set of component spectra:\n\n" + message +
		                   "\n\nSolved for components per experiment.";
		vekQueueMessageBox( "Inconsistent Linear System", text.c_str(), 0 );
	}
	const std::string when = localDateTime();

	// The postulated spectra: one collection, or one per experiment.
	ZTLVec<int> collections;
	// Solved set j goes with experiment j; the loop stops at the shorter of the two lists.
	for ( int j = 0; j < spectra.count && j < exps.count; j++ ) {
		ZTLVec<KineticTrace*> traces;
		ZMatToKineticTraceVec( *spectra.items[j], spectral.items[j]->time, traces, 0 );
		int id;
		if ( spectra.count == 1 ) {
			id = updateComponentSpectraInRepo( traces, ZTmpStr( "Components*: %s", when.c_str() ),
			                                   "Postulated Spectra*", 1, -1 );
		} else {
			KineticExperiment* e = exps.items[j];
			KineticExperiment* twin = modelTwin( e );
			std::string label = shortLabel( e );
			int previous = twin ? twin->properties.getI( "myPostulatedSpectraId", -1 ) : -1;
			// The project's shared postulated collection is neither replaced
			// by an experiment's own spectra nor renamed to them.
			const int shared = projectOptions.getI( "postulatedSpectraId", -1 );
			// The shared id is removed for the call and put back after it, so the call never sees
			// it; a negative one stays removed.
			projectOptions.putS( "postulatedSpectraId", nullptr );
			id = updateComponentSpectraInRepo(
			    traces, ZTmpStr( "Components%s: %s", label.c_str(), when.c_str() ),
			    ZTmpStr( "Postulated Spectra %s*", label.c_str() ), 1, previous );
			if ( shared >= 0 )
				projectOptions.putI( "postulatedSpectraId", shared );
			else
				projectOptions.putS( "postulatedSpectraId", nullptr );
			if ( twin ) twin->properties.putI( "myPostulatedSpectraId", id );
		}
		collections.add( id );
	}

	// The reconstructed spectra of each experiment.
	for ( int k = 0; k < exps.count; k++ ) {
		KineticExperiment* e = exps.items[k];
		KineticTrace* sp = spectral.items[k];
		// One collection serves every experiment. Example: with 3 experiments but 2 solved sets,
		// experiment 2 gets at = 2, which is not below 2, so it is traced and skipped.
		int at = collections.count == 1 ? 0 : k;
		TraceCollection* c =
		    at < collections.count ? projectData.getTraceCollectionFromId( collections.items[at] ) : nullptr;
		if ( !c ) {
			trace( "Spectral results: no postulated spectra for experiment %d.\n", e->id );
			continue;
		}
		ZTLVec<KineticTrace*> components;
		projectData.getTracesFromCollection( *c, components );
		// Without amplitudes, composite stays null and the experiment is skipped without a trace
		// line.
		KineticTrace* amplitudes = getAbsorbingObservableAmplitudes( e );
		ZMat* composite =
		    amplitudes ? compositeSpectra( *amplitudes, components, 0, sp->rowCoords, sp->rows ) : nullptr;
		delete amplitudes;
		if ( !composite ) continue;
		// The reconstruction uses the spectral data's row coordinates and time axis, so it lines
		// up with the measured spectra.
		KineticTrace* reconstructed = zmatSpectraToKineticTrace( *composite, sp->rowCoords, sp->time );
		delete composite;
		KineticExperiment* twin = modelTwin( e );
		int previous = twin ? twin->properties.getI( "myReconstructedSpectraId", -1 ) : -1;
		int id = updateReconstructedSpectraInRepo(
		    reconstructed, ZTmpStr( "SVDFit%s: %s", shortLabel( e ).c_str(), when.c_str() ),
		    "Reconstructed Spectra", previous, sp->properties.getI( "id", -1 ) );
		if ( twin && id >= 0 ) twin->properties.putI( "myReconstructedSpectraId", id );
	}
	// Queued once, after every experiment has been handled.
	zMsgQueue( "type=Vek_RepoAutoscale; type=Vek_UpdateProjectDataList" );
}

void setTransformedPlotOverlays( DravonExperiment* experiment ) {
	KineticExperiment* e = experiment;
	// Slaves get no overlays of their own.
	if ( !e || e->slaveToExperimentId != -1 ) return;
	const int k = expTransformedCount( *e, nullptr, nullptr );
	if ( k == 0 ) return;
	{
		KineticTrace* concentrations = new KineticTrace;
		// The lock covers the copy of traceC and the hand-over as overlay 0; it is released at the
		// block's end.
		PMutexLock guard( e->tracesLock );
		concentrations->copy( e->traceC );
		setExperimentPlotOverlay( e->id, 0, concentrations );
	}
	// Example: 5 observables with k = 2 and 1 known observable spectrum give m = 2 terms.
	int m = e->observableCount() - k;
	if ( e->properties.getI( "hasObservableSpectra", 0 ) ) {
		ZTLVec<KineticTrace*> known;
		m -= expKnownObservableSpectra( *e, known );
	}
	ZTLVec<KineticTrace*> amplitudes;
	expSVDAmplitudes( *e, amplitudes );
	// Exactly one amplitude trace per transformed observable is required, and the first must hold
	// columns.
	if ( m < 1 || amplitudes.count != k || !amplitudes.items[0] || amplitudes.items[0]->cols < 1 ) {
		trace(
		    "setTransformedPlotOverlays: experiment %d has %d terms and %d of %d amplitudes; no overlay.\n",
		    e->id, m, amplitudes.count, k );
		return;
	}
	ZMat coefs( k, m, zmatF64 );
	if ( !getAmplitudeCoefficients( e, coefs ) ) {
		trace( "setTransformedPlotOverlays: experiment %d lacks amplitude coefficients.\n", e->id );
		return;
	}
	ZMat inverse, product;
	// Example: k = 2, m = 3 gives coefs 2 x 3 and an inverse of 3 x 2; with T = 100, A is 2 x 100
	// and the product is 3 x 100.
	zmatPseudoInverseViaSVD( coefs, inverse ); // m x k
	KineticTrace* first = amplitudes.items[0];
	// Every amplitude trace is read on the first trace's time axis and column count.
	ZMat* A = KineticTraceVecToZMat( amplitudes, 0, first->time, first->cols ); // k x T
	zmatMul( inverse, *A, product );                                            // m x T
	delete A;
	// Overlay 1 holds one row per term m, on the first amplitude trace's time axis.
	setExperimentPlotOverlay( e->id, 1,
	                          ZMatToKineticTrace( product, first->time, 0, product.rows, product.cols ) );
}
