// vek_exp_spectra: transformed (SVD amplitude) observables, species with
// known spectra and extinction coefficients in observable expressions.
//
// Sections: names and counts | creating and clearing | known spectra |
// fitting data | extinction coefficients.
#include "_vek.h"
#include "vek_convert.h"
#include "vek_exp.h"
#include "vek_spectra_eigen.h"
#include "zmat.h"
#include "ztmpstr.h"
#include "ztrace.h"

#include <Eigen/Dense>
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

// The repository trace named by the slot's "observableSpectraId%d", or null.
static KineticTrace* knownSpectrumOf( KineticExperiment& e, int slot ) {
	// A slot without the key reads -1 and is never looked up; an id whose trace is gone from the
	// global projectData also yields null, which is what lets a stale key count as no spectrum.
	int id = e.properties.getI( ZTmpStr( "observableSpectraId%d", slot ), -1 );
	return id >= 0 ? projectData.getTraceFromId( id ) : nullptr;
}

// A slot whose spectrum is known: its key names a trace of the repository. A
// key left naming a deleted trace counts as none, everywhere, so that the
// terms of the coefficients made here are the terms solved for later.
static int slotHasKnownSpectrum( KineticExperiment& e, int slot ) {
	return knownSpectrumOf( e, slot ) != nullptr;
}

static int slotPlotKey( KineticExperiment& e, int slot ) {
	// The slot's "obs%d-plot" flag, 0 when the property is absent.
	return e.properties.getI( ZTmpStr( "obs%d-plot", slot ), 0 );
}

// Builds one row per requested slot, in the order of slots, over every column of traceOC. Both
// traces are column-major: with slots {2, 0} and oc.rows 3, point t of row 0 is oc.data[t*3 + 2]
// and point t of row 1 is oc.data[t*3 + 0], stored at kt->data[t*2 + 0] and kt->data[t*2 + 1].
KineticTrace* expObservableRows( KineticExperiment& e, ZTLVec<int>& slots ) {
	PMutexLock guard( e.tracesLock );
	KineticTrace& oc = e.traceOC;
	const int k = slots.count, n = oc.cols;
	KineticTrace* kt = new KineticTrace;
	// At least one column is allocated even when traceOC holds no points; cols is then set back to
	// n, so an empty simulation gives a trace with no points.
	kt->init( k, n > 0 ? n : 1, 0, 0 );
	kt->cols = n;
	for ( int t = 0; t < n; t++ ) {
		kt->time[t] = oc.time[t];
		for ( int i = 0; i < k; i++ ) {
			int s = slots.items[i];
			// A slot outside traceOC is skipped, so its row keeps what init wrote.
			if ( s < 0 || s >= oc.rows ) continue;
			kt->data[(size_t)t * k + i] = oc.data[(size_t)t * oc.rows + s];
			if ( oc.derivs ) kt->derivs[(size_t)t * k + i] = oc.derivs[(size_t)t * oc.rows + s];
		}
	}
	// Smooth reads between the simulated points, as from the simulation itself.
	kt->polyFit();
	return kt;
}

// ---------------------------------------------------------------- names and counts

char* svdCoefficientName( char* out, int outSize, int id, int amplitude, int term ) {
	// The compact form is kept only while each number is one digit: id 3, amplitude 2, term 1
	// gives "svd_321", while id 12, amplitude 1, term 3 gives "svd_12_1_3", since "svd_1213" could
	// not be split back.
	if ( id >= 0 && id < 10 && amplitude >= 0 && amplitude < 10 && term >= 0 && term < 10 )
		snprintf( out, outSize, "svd_%d%d%d", id, amplitude, term );
	else
		snprintf( out, outSize, "svd_%d_%d_%d", id, amplitude, term );
	return out;
}

int expTransformedCount( KineticExperiment& e, int* first, int* last ) {
	int count = 0, f = -1, l = -1;
	// Null expressions are skipped. Callers take observableCount() minus this count as the number
	// of plain slots, which holds because transformed slots follow the plain ones.
	for ( int i = 0; i < e.observableInstructions.count; i++ ) {
		const char* text = e.observableInstructions.items[i];
		if ( !text || !strstr( text, "svd_" ) ) continue;
		if ( f < 0 ) f = i;
		l = i;
		count++;
	}
	if ( first ) *first = f;
	if ( last ) *last = l;
	return count;
}

int DravonExperiment::observablesTransformedCount( int* first, int* last ) {
	return expTransformedCount( *this, first, last );
}

int DravonExperiment::observablePlotted( int slot ) {
	// A slot whose own plot flag is off is never plotted; without transformed slots the flag alone
	// decides.
	if ( !slotPlotKey( *this, slot ) ) return 0;
	int f = -1;
	if ( !observablesTransformedCount( &f, nullptr ) ) return 1;
	// Mode 0 shows plain slots only, 1 transformed only, 2 both, any other value none. With the
	// first transformed slot at 3 and mode 0, slot 4 reads 0.
	switch ( properties.getI( "plotTransformedObservables", 0 ) ) {
	case 0:
		return slot < f;
	case 1:
		return slot >= f;
	case 2:
		return 1;
	default:
		return 0;
	}
}

int DravonExperiment::observableSpectraRemoveRefsById( int traceId ) {
	int removed = 0;
	for ( int i = 0; i < observableCount(); i++ ) {
		ZTmpStr key( "observableSpectraId%d", i );
		// The has() test keeps a slot without the key from matching through the default -1 when
		// traceId is -1.
		if ( properties.has( (const char*)key ) && properties.getI( key, -1 ) == traceId ) {
			properties.putS( key, nullptr );
			removed++;
		}
	}
	return removed;
}

// ---------------------------------------------------------------- creating and clearing

void DravonExperiment::clearTransformedObservables() {
	// Walks from the end so that deleting slot i leaves the indices of the slots still to visit
	// unchanged.
	for ( int i = observableInstructions.count - 1; i >= 0; i-- ) {
		const char* text = observableInstructions.items[i];
		if ( !text || !strstr( text, "svd_" ) ) continue;
		observableInstructions.del( i );
		mixstepDataRefsClear( i, -1 );
	}
	observableErrorResize();
	properties.putS( "hasTransformedObservables", nullptr );
	properties.putS( "amplitudesSVD", nullptr );
	properties.putS( "spectraSVD", nullptr );
	properties.putS( "spectralData", nullptr );
	// With no transformed slots left, a mode that showed them falls back to 0 (plain slots only).
	int mode = properties.getI( "plotTransformedObservables", 0 );
	if ( mode == 1 || mode == 2 ) properties.putI( "plotTransformedObservables", 0 );
	// Marks the references changed so the measured list is rebuilt to the new slot count.
	measuredRefsDirty = 1;
}

void DravonExperiment::createTransformedObservables( TraceCollection& amplitudes, ProjectData& data ) {
	// The plot mode is saved because clearTransformedObservables resets it, and is restored right
	// after.
	int plotMode = properties.getI( "plotTransformedObservables", 0 );
	clearTransformedObservables();
	properties.putI( "plotTransformedObservables", plotMode );
	// Number of plain slots, the first transformed slot made here gets this index.
	const int e = observableCount();
	ZTLVec<KineticTrace*> traces;
	data.getTracesFromCollection( amplitudes, traces );
	int unplotted = 0;
	char name[64];
	for ( int p = 0; p < traces.count; p++ ) {
		KineticTrace* A = traces.items[p];
		double s = A->properties.getD( "singularValue", 0.0 );
		// A sigmaAvgExternal equal to 1/singularValue to within double epsilon is removed,
		// together with sigmaNormalizeTypeForFit.
		if ( A->properties.has( "sigmaAvgExternal" ) && s != 0.0 &&
		     fabs( A->properties.getD( "sigmaAvgExternal", 0.0 ) - 1.0 / s ) < 2.220446049250313e-16 ) {
			A->properties.putS( "sigmaAvgExternal", nullptr );
			A->properties.putS( "sigmaNormalizeTypeForFit", nullptr );
		}
		if ( !A->properties.getI( "plot", 0 ) ) {
			unplotted++;
			continue;
		}
		// Hidden amplitudes do not consume a number: with amplitudes 0 and 2 plotted and 1 hidden,
		// k is 1 and 2. An amplitude skipped below for an empty expression or several rows still
		// uses its k.
		const int k = p + 1 - unplotted;
		std::string text;
		int t = 0;
		// Each plotted plain slot without a known spectrum contributes one term, numbered from 1.
		// Slots A and B in experiment 1, amplitude 2, give "(A)*svd_121 + (B)*svd_122".
		for ( int j = 0; j < e && j < observableInstructions.count; j++ ) {
			if ( !slotPlotKey( *this, j ) || slotHasKnownSpectrum( *this, j ) ) continue;
			const char* expr = observableInstructions.items[j] ? observableInstructions.items[j] : "";
			text += t ? " + " : "";
			text += "(";
			text += expr;
			text += ")*";
			text += svdCoefficientName( name, sizeof name, id, k, ++t );
		}
		// mixstepDataRefsSet refuses traces of more than one row, so such an amplitude makes no
		// slot.
		if ( text.empty() || A->rows != 1 ) continue;
		printf( "adding trans obs: %s\n", text.c_str() );
		observableInstructions.add( strdup( text.c_str() ) );
		observableErrorResize();
		int slot = observableCount() - 1;
		double start = 0.0;
		// The new slot is bound to the amplitude in the domain step, starting at 0, and its
		// reference scaled by the singular value s.
		mixstepDataRefsSet( A, slot, mixstepDomain, &start );
		mixstepDataRefsScale( s, slot );
	}
	// 1 only when at least one transformed slot was added.
	properties.putI( "hasTransformedObservables", e < observableCount() );
	properties.putI( "amplitudesSVD", amplitudes.properties.getI( "id", 0 ) );
	properties.putI( "spectraSVD", amplitudes.properties.getI( "idVt", 0 ) );
	properties.putI( "spectralData", amplitudes.properties.getI( "vsWavelenId", 0 ) );
	properties.putI( "eigenCountSVD", amplitudes.traceIds.count );
}

// ---------------------------------------------------------------- known spectra

int expSVDAmplitudes( KineticExperiment& e, ZTLVec<KineticTrace*>& out ) {
	out.clear();
	// Pairs slots with measured entries by index, so it relies on the rebuilt list having one
	// entry per slot; null entries are left out.
	for ( int i = 0; i < e.observableInstructions.count && i < e.measured.count; i++ ) {
		const char* text = e.observableInstructions.items[i];
		if ( text && strstr( text, "svd_" ) && e.measured.items[i] ) out.add( e.measured.items[i] );
	}
	return out.count;
}

int DravonExperiment::getSVDAmplitudes( ZTLVec<KineticTrace*>& out ) {
	return expSVDAmplitudes( *this, out );
}

// Position in the amplitude collection of the trace bound to the slot, or -1.
static int amplitudePosition( KineticExperiment& e, TraceCollection* amplitudes, int slot ) {
	if ( !amplitudes ) return -1;
	// Steps are searched in order; the first step whose reference for the slot names a trace of
	// the collection gives that trace's position.
	for ( int m = 0; m < e.mixstepCount; m++ ) {
		ZTLPVec<DravonExperiment::MixstepDataRef>& refs = e.mixsteps[m].dataRefs;
		if ( slot >= refs.count || !refs.items[slot] || refs.items[slot]->dataId == -1 ) continue;
		for ( int p = 0; p < amplitudes->traceIds.count; p++ )
			if ( amplitudes->traceIds.items[p] == refs.items[slot]->dataId ) return p;
	}
	return -1;
}

int DravonExperiment::getSVDBasisSpectra( ZTLVec<KineticTrace*>& out ) {
	out.clear();
	if ( !properties.has( "spectraSVD" ) ) return 0;
	TraceCollection* tc = projectData.getTraceCollectionFromId( properties.getI( "spectraSVD", -1 ) );
	if ( !tc ) return 0;
	ZTLVec<KineticTrace*> all;
	projectData.getTracesFromCollection( *tc, all );
	// The amplitude collection may be missing; amplitudePosition then returns -1 and the basis is
	// taken by order instead.
	TraceCollection* ac = projectData.getTraceCollectionFromId( properties.getI( "amplitudesSVD", -1 ) );
	// Each transformed observable pairs with the basis spectrum of its own
	// amplitude: hidden amplitudes make no observable, so the i-th observable
	// need not hold the i-th amplitude.
	int i = 0;
	for ( int slot = 0; slot < observableInstructions.count; slot++ ) {
		const char* text = observableInstructions.items[slot];
		if ( !text || !strstr( text, "svd_" ) ) continue;
		int p = amplitudePosition( *this, ac, slot );
		// A slot bound to amplitude position p takes the p-th basis spectrum of tc; otherwise the
		// i-th in order. With amplitudes 0 and 2 plotted, the two slots get basis spectra 0 and 2.
		KineticTrace* b =
		    p < 0
		        ? ( i < all.count ? all.items[i] : nullptr )
		        : ( p < tc->traceIds.count ? projectData.getTraceFromId( tc->traceIds.items[p] ) : nullptr );
		// Stops at the first missing basis spectrum, so out covers a prefix of the transformed
		// slots.
		if ( !b ) break;
		out.add( b );
		i++;
	}
	return out.count;
}

int expKnownObservableSpectra( KineticExperiment& e, ZTLVec<KineticTrace*>& out ) {
	out.clear();
	// One entry per plain slot, null kept, so an entry's index is its slot. The count returned is
	// of non-null entries only.
	int plain = e.observableCount() - expTransformedCount( e, nullptr, nullptr ), named = 0;
	for ( int i = 0; i < plain; i++ ) {
		KineticTrace* kt = knownSpectrumOf( e, i );
		out.add( kt );
		if ( kt ) named++;
	}
	return named;
}

int DravonExperiment::getKnownObservableSpectra( ZTLVec<KineticTrace*>& out ) {
	return expKnownObservableSpectra( *this, out );
}

int DravonExperiment::solveKnownSpectraCoefficientsCp() {
	ZTLVec<KineticTrace*> known, basis;
	int nKnown = getKnownObservableSpectra( known );
	// Without transformed slots, known spectra or basis spectra, any earlier coefficients are
	// dropped so later subtraction does not use stale ones.
	if ( !observablesTransformedCount( nullptr, nullptr ) || !nKnown || !getSVDBasisSpectra( basis ) ) {
		delete knownSpectraCoefs;
		knownSpectraCoefs = nullptr;
		return 0;
	}
	for ( int i = 1; i < basis.count; i++ )
		if ( !basis.items[i]->sameTimeEntries( *basis.items[0] ) ) {
			trace( "The basis spectra of experiment %d do not share their wavelengths.\n", id );
			delete knownSpectraCoefs;
			knownSpectraCoefs = nullptr;
			return 0;
		}
	if ( !knownSpectraCoefs ) knownSpectraCoefs = new ZMat;
	KineticTrace& b0 = *basis.items[0];
	ZMat* B = KineticTraceVecToZMat( basis, 1 );                   // W x basis
	// The known spectra are resampled at the first basis spectrum's wavelengths so the rows of K
	// line up with those of B.
	ZMat* K = KineticTraceVecToZMat( known, 1, b0.time, b0.cols ); // W x known
	Eigen::BDCSVD<Eigen::MatrixXd> svd( mapOf( *B ), Eigen::ComputeThinU | Eigen::ComputeThinV );
	// Least-squares solution of B X = K: each column of X is the combination of basis spectra
	// closest to the matching column of K.
	Eigen::MatrixXd X = svd.solve( mapOf( *K ) );
	knownSpectraCoefs->alloc( (int)X.rows(), (int)X.cols(), zmatF64 );
	mapOf( *knownSpectraCoefs ) = X;
	delete B;
	delete K;
	return nKnown;
}

int DravonExperiment::getObservableAmplitudesForSpectra( KineticExperiment* e, ZTLVec<KineticTrace*>& spectra,
                                                         ZTLVec<KineticTrace*>& out, int withKnown ) {
	int rows;
	{
		// Only the row count is read under the lock; it is released before expObservableRows,
		// which takes tracesLock itself.
		PMutexLock guard( e->tracesLock );
		rows = e->traceOC.rows;
	}
	for ( int i = 0; i < rows && i < spectra.count; i++ ) {
		// withKnown 1 keeps plotted slots with a spectrum, 0 those without.
		if ( !slotPlotKey( *e, i ) || ( spectra.items[i] != nullptr ) != ( withKnown != 0 ) ) continue;
		ZTLVec<int> one;
		one.add( i );
		out.add( expObservableRows( *e, one ) );
	}
	return out.count;
}

void DravonExperiment::updateSVDAmplitudeData() {
	ZTLVec<KineticTrace*> known, amps, S;
	if ( !knownSpectraCoefs || !getKnownObservableSpectra( known ) ) return;
	getObservableAmplitudesForSpectra( this, known, amps, 1 );
	getSVDAmplitudes( S );
	// The coefficients must be one row per amplitude and one column per known species' curve, and
	// the amplitudes must share their times; otherwise nothing is changed.
	int ok = S.count == knownSpectraCoefs->rows && amps.count == knownSpectraCoefs->cols && S.count > 0;
	for ( int i = 1; ok && i < S.count; i++ )
		ok = S.items[i]->sameTimeEntries( *S.items[0] );
	for ( int i = 0; ok && i < amps.count; i++ )
		ok = amps.items[i]->cols > 0;
	if ( !ok ) {
		if ( S.count )
			trace( "The amplitudes of experiment %d do not match its known spectra; nothing subtracted.\n",
			       id );
		for ( int i = 0; i < amps.count; i++ )
			delete amps.items[i];
		return;
	}
	ZMat* A = KineticTraceVecToZMat( S, 0 );                                        // nS x points
	ZMat* P = KineticTraceVecToZMat( amps, 0, S.items[0]->time, S.items[0]->cols ); // known x points
	// Each amplitude loses the known species' share: with 2 amplitudes and one known species, C is
	// 2x1 and P 1xN, and amplitude i becomes A(i,:) - C(i,0)*P(0,:). P was sampled at the first
	// amplitude's times.
	Eigen::MatrixXd R = mapOf( *A ) - mapOf( *knownSpectraCoefs ) * mapOf( *P );
	for ( int i = 0; i < S.count; i++ )
		for ( int j = 0; j < S.items[i]->cols; j++ )
			S.items[i]->data[j] = R( i, j );
	delete A;
	delete P;
	for ( int i = 0; i < amps.count; i++ )
		delete amps.items[i];
}

// ---------------------------------------------------------------- fitting data

ZMat* expSampleObservables( KineticExperiment& e, ZTLVec<int>& slots, const double* times, int n ) {
	// Equilibrium and pulse-chase experiments pass whole to getTraceOCSLERP.
	const int whole = e.properties.getI( "isEquilibrium", 0 ) || e.properties.getI( "isPulseChase", 0 );
	ZMat* m = new ZMat( n, slots.count, zmatF64 );
	for ( int i = 0; i < slots.count; i++ ) {
		// A slot outside traceOC leaves its column as the new matrix holds it.
		if ( slots.items[i] < 0 || slots.items[i] >= e.traceOC.rows ) continue;
		for ( int r = 0; r < n; r++ )
			m->getD( r, i ) = e.getTraceOCSLERP( times[r], slots.items[i], whole );
	}
	return m;
}

void expSpectraFittingData( KineticExperiment& e, ZTLPVec<char>** names, ZMat** unknownAmps, ZMat** knownAmps,
                            ZMat** knownSpectra, ZMat** data, KineticTrace** spectral ) {
	*unknownAmps = *knownAmps = *knownSpectra = *data = nullptr;
	*spectral = nullptr;
	*names = new ZTLPVec<char>;
	ZTLVec<KineticTrace*> knownS;
	ZTLVec<int> unknownSlots, knownSlots;
	const int plain = e.observableCount() - expTransformedCount( e, nullptr, nullptr );
	// names lists every plotted plain slot in slot order, known or not; the caller owns the vector
	// and its strdup'd strings.
	for ( int j = 0; j < plain && j < e.observableInstructions.count; j++ ) {
		if ( !slotPlotKey( e, j ) ) continue;
		( *names )->add(
		    strdup( e.observableInstructions.items[j] ? e.observableInstructions.items[j] : "" ) );
		KineticTrace* knownSpectrum = knownSpectrumOf( e, j );
		if ( !knownSpectrum ) {
			unknownSlots.add( j );
		} else {
			knownS.add( knownSpectrum );
			knownSlots.add( j );
		}
	}
	// The spectral data trace: its rowCoords hold the time of each row and its time the
	// wavelengths.
	KineticTrace* sp = projectData.getTraceFromId( e.properties.getI( "spectralData", -1 ) );
	// Held until return, since expSampleObservables requires the caller to hold tracesLock.
	PMutexLock guard( e.tracesLock );
	int usable = sp && sp->rowCoords && sp->rows > 0 && sp->cols > 0 && e.traceOC.cols > 0;
	for ( int i = 0; usable && i < unknownSlots.count; i++ )
		usable = unknownSlots.items[i] < e.traceOC.rows;
	for ( int i = 0; usable && i < knownSlots.count; i++ )
		usable = knownSlots.items[i] < e.traceOC.rows;
	// An unusable case returns with names filled and every matrix and spectral null.
	if ( !usable ) return;
	*spectral = sp;
	const double tLast = e.traceOC.time[e.traceOC.cols - 1];
	int n = 0;
	// Counts the leading rows timed no later than the last simulated point, assuming rowCoords
	// ascend: rowCoords 0, 1, 2, 5 with tLast 3 gives n 3.
	while ( n < sp->rows && sp->rowCoords[n] <= tLast )
		n++;
	*data = KineticTraceToZMat( *sp, 0, nullptr, 0, 0, n ); // n x W
	if ( knownS.count ) {
		*knownSpectra = KineticTraceVecToZMat( knownS, 0, sp->time, sp->cols );
		*knownAmps = expSampleObservables( e, knownSlots, sp->rowCoords, n );
	}
	if ( unknownSlots.count ) *unknownAmps = expSampleObservables( e, unknownSlots, sp->rowCoords, n );
	// Removes the known species' share, leaving in data what the unknown species must explain.
	if ( *knownSpectra && n > 0 ) mapOf( **data ) -= mapOf( **knownAmps ) * mapOf( **knownSpectra );
}

void DravonExperiment::getSpectraFittingData( ZTLPVec<char>** names, ZMat** unknownAmps, ZMat** knownAmps,
                                              ZMat** knownSpectra, ZMat** data, KineticTrace** spectral ) {
	expSpectraFittingData( *this, names, unknownAmps, knownAmps, knownSpectra, data, spectral );
}

// ---------------------------------------------------------------- extinction coefficients

int DravonSystem::getExtinctionCoefficientForSpecies( const char* species, double wavelength, double refConc,
                                                      double& ec, int* experimentId, int* fromTransformed ) {
	KineticExperiment* chosen = nullptr;
	int chosenSlot = -1, chosenTransformed = 0;
	for ( int x = 0; x < experiments.count; x++ ) {
		KineticExperiment* e = experiments.items[x];
		// Only master experiments are searched.
		if ( e->slaveToExperimentId != -1 ) continue;
		int transformed = e->properties.getI( "hasTransformedObservables", 0 );
		for ( int i = 0; i < e->observableInstructions.count; i++ ) {
			const char* text = e->observableInstructions.items[i];
			// The expression must equal the species name once surrounding white space is trimmed,
			// and the slot must have a known spectrum.
			if ( !text || !knownSpectrumOf( *e, i ) ) continue;
			while ( isspace( (unsigned char)*text ) )
				text++;
			size_t len = strlen( text );
			while ( len && isspace( (unsigned char)text[len - 1] ) )
				len--;
			if ( len != strlen( species ) || strncmp( text, species, len ) ) continue;
			// The first match in each experiment counts; an experiment with transformed
			// observables beats one without, and the search ends as soon as one is chosen.
			if ( !chosen || ( transformed && !chosenTransformed ) ) {
				chosen = e, chosenSlot = i, chosenTransformed = transformed;
			}
			break;
		}
		if ( chosen && chosenTransformed ) break;
	}
	if ( !chosen ) return 0;
	KineticTrace* spectra = knownSpectrumOf( *chosen, chosenSlot );
	assert( spectra && "No spectra for observable in getExtinctionCoef()" );
	if ( spectra->cols < 1 || spectra->rows < 1 ) return 0;
	// The spectrum's first row is interpolated at the wavelength.
	ec = spectra->getElemSLERP( wavelength, 0 );
	if ( refConc != 0.0 ) {
		double f = spectra->properties.getD( "referenceConcentration", -1.0 );
		// Without referenceConcentration, the maximum of the slot's simulated curve serves as
		// reference.
		if ( f == -1.0 ) {
			PMutexLock guard( chosen->tracesLock );
			double lo = 0.0, hi = 0.0;
			chosen->traceOC.getBoundsForRow( chosenSlot, lo, hi, 1 );
			f = hi;
			trace( "WARNING: using observable max concentration as reference for spectra\n" );
		}
		if ( f == 0.0 )
			trace( "WARNING: referenceConcentration is 0.0; no scaling of extinction coef performed.\n" );
		else if ( f != refConc )
			ec = ec * refConc / f;
	}
	if ( experimentId ) *experimentId = chosen->id;
	if ( fromTransformed ) *fromTransformed = chosenTransformed;
	return 1;
}

int DravonExperiment::addExtinctionCoefsToObsExpr( int slot, int testOnly ) {
	if ( slot < 0 || slot >= observableInstructions.count || !observableInstructions.items[slot] ) return 0;
	KineticTrace* m = slot < measured.count ? measured.items[slot] : nullptr;
	double wavelength = m ? m->properties.getD( "wavelength", -1.0 ) : -1.0;
	// The slot needs a measured trace carrying a non-negative wavelength.
	if ( !m || wavelength < 0.0 ) return 0;
	DravonSystem* sys = static_cast<DravonSystem*>( system );
	const char* text = observableInstructions.items[slot];
	std::string out;
	std::vector<std::pair<std::string, double>> coefs;
	const char *cursor = text, *start, *end;
	// Text between symbols is copied verbatim; each reagent symbol X becomes X*X_ec, so "A + 2*B"
	// reads "A*A_ec + 2*B*B_ec".
	while ( KineticSystem::findValidSymbol( cursor, start, end ) ) {
		out.append( cursor, start - cursor );
		std::string symbol( start, end - start + 1 ); // end is the symbol's last character
		if ( symbol.size() < 64 && system->reagentFindByName( symbol.c_str() ) >= 0 ) {
			double ec = 0.0;
			// Looked up unscaled (refConc 0); one failed lookup returns 0 with the expression
			// unchanged, which is also what testOnly reports.
			if ( !sys->getExtinctionCoefficientForSpecies( symbol.c_str(), wavelength, 0.0, ec, nullptr,
			                                               nullptr ) )
				return 0;
			out += symbol + "*" + symbol + "_ec";
			int seen = 0;
			for ( auto& c : coefs )
				seen |= c.first == symbol + "_ec";
			// Each coefficient is kept once even when its reagent appears several times.
			if ( !seen ) coefs.push_back( { symbol + "_ec", ec } );
		} else {
			out += symbol;
		}
		cursor = end + 1;
	}
	out += cursor;
	if ( testOnly ) return 1;
	observableInstructions.set( slot, strdup( out.c_str() ) );
	updateSeriesFromMaster();
	{
		// Recompiled under simulationLock so that the new X_ec parameters exist before their
		// values are set.
		PMutexLock guard( system->simulationLock );
		system->allocParameterInfo( nullptr );
		system->compile();
	}
	for ( auto& c : coefs ) {
		KineticParameterInfo* pi = system->paramGetByName( c.first.c_str() );
		assert( pi );
		pi->value = c.second;
	}
	return 1;
}

int DravonExperiment::clearExtinctionCoefsFromObsExpr( int slot, int testOnly ) {
	if ( slot < 0 || slot >= observableInstructions.count || !observableInstructions.items[slot] ) return 0;
	const char* text = observableInstructions.items[slot];
	std::string out;
	int dropped = 0;
	const char *cursor = text, *start, *end;
	while ( KineticSystem::findValidSymbol( cursor, start, end ) ) {
		out.append( cursor, start - cursor );
		std::string symbol( start, end - start + 1 );
		size_t n = symbol.size();
		// Removes symbols ending in "_ec" whose stem is a reagent; n >= 4 keeps the stem
		// non-empty.
		if ( n >= 4 && !symbol.compare( n - 3, 3, "_ec" ) &&
		     system->reagentFindByName( symbol.substr( 0, n - 3 ).c_str() ) >= 0 ) {
			// Drop the '*' and white space before the coefficient too.
			while ( !out.empty() && ( out.back() == '*' || isspace( (unsigned char)out.back() ) ) )
				out.pop_back();
			dropped = 1;
		} else {
			out += symbol;
		}
		cursor = end + 1;
	}
	out += cursor;
	// "A*A_ec + 2*B*B_ec" becomes "A + 2*B"; with testOnly the expression stays and only whether
	// something would drop is returned.
	if ( dropped && !testOnly ) observableInstructions.set( slot, strdup( out.c_str() ) );
	return dropped;
}
