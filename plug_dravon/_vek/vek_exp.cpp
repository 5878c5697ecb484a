// vek_exp: the plugin's experiment and system classes: data references,
// the rebuilding of measured traces from them, and experiment names.
//
// Sections: classes | data references | rebuilding and converting | naming.
#include "vek_exp.h"

#include "kineticbase_util.h"
#include "pmutex.h"
#include "ztmpstr.h"
#include "ztrace.h"

#include <assert.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>

// Tolerance of the trace's own range copy and of the conversion's step test
// (both widen their windows by timeMargin beyond it).
static const double insertEps = 1e-15;
static const double stepEps = 2.220446049250313e-16;

const char* const vekSinglePrecisionTimesKey = "singlePrecisionTimes";

double timeMargin( double t, int singlePrecision ) {
	double m = 1e-9 * fabs( t );
	if ( singlePrecision && t != 0 && std::isfinite( t ) ) {
		// |t| = f * 2^e with f in [0.5, 1): a float's ulp there is 2^(e - 24).
		int e = 0;
		frexp( t, &e );
		double ulps = ldexp( 4.0, e - 24 );
		if ( ulps > m ) m = ulps;
	}
	return m;
}

int timesSinglePrecision( KineticExperiment& e, KineticTrace* d ) {
	if ( e.properties.getI( vekSinglePrecisionTimesKey, 0 ) ) return 1;
	return d && d->properties.getI( vekSinglePrecisionTimesKey, 0 );
}

// =====================================================================
// CLASSES
// =====================================================================

DravonExperiment::DravonExperiment( KineticSystem* system )
    : KineticExperiment( system ), knownSpectraCoefs( nullptr ) {}

DravonExperiment::~DravonExperiment() {
	delete knownSpectraCoefs;
	knownSpectraCoefs = nullptr;
	forgetReportedIds();
}

KineticExperiment* DravonSystem::newExperiment() {
	DravonExperiment* e = new DravonExperiment( this );
	e->ownsMeasured = 0;
	e->knownSpectraCoefs = nullptr;
	experiments.add( e );
	return e;
}

int DravonSystem::measuredRefsId( int dataId, int markDirty ) {
	int sum = 0;
	for ( int i = 0; i < experiments.count; i++ ) {
		DravonExperiment* e = static_cast<DravonExperiment*>( experiments.items[i] );
		int n = e->measuredRefsId( dataId );
		if ( n && markDirty ) e->measuredRefsDirty = 1;
		sum += n;
	}
	return sum;
}

int DravonSystem::spectraRefsId( int dataId ) {
	int n = 0;
	for ( int i = 0; i < experiments.count; i++ ) {
		KineticExperiment* e = experiments.items[i];
		int slots = e->observableCount();
		for ( int s = 0; s < slots; s++ ) {
			ZTmpStr key( "observableSpectraId%d", s );
			if ( e->properties.has( key ) && e->properties.getI( key, -1 ) == dataId ) n++;
		}
	}
	return n;
}

// =====================================================================
// DATA REFERENCES
// =====================================================================

int DravonExperiment::mixstepDataRefsSet( KineticTrace* data, int obsIndex, int mixstep, double* startTime ) {
	assert( data );
	int slots = observableCount();
	assert( obsIndex >= 0 && obsIndex < slots );
	assert( mixstep < mixstepCount );
	int id = data->properties.getI( "id", -1 );
	assert( id != -1 && "data without id passed to mixstepDataRefsSet()" );
	if ( data->rows != 1 ) {
		trace(
		    "ERROR: mixstepDataRefsSet(): the trace with id %d has %d rows; only a single-row trace can be "
		    "an observable's data\n",
		    id, data->rows );
		return 0;
	}
	int first = mixstep < 0 ? 0 : mixstep, end = mixstep < 0 ? mixstepCount : mixstep + 1;
	for ( int m = first; m < end; m++ ) {
		ZTLPVec<MixstepDataRef>& refs = mixsteps[m].dataRefs;
		refs.setCount( slots );
		if ( !refs.items[obsIndex] ) refs.items[obsIndex] = new MixstepDataRef;
		MixstepDataRef* r = refs.items[obsIndex];
		double start, stepEnd, dilution;
		mixstepInfo( m, start, stepEnd, dilution );
		r->dataId = id;
		r->dataStartTime = startTime && mixstepDomain >= 0 ? *startTime : start;
		r->scale = 1.0;
		r->offset = 0.0;
		measuredRefsDirty = 1;
	}
	return 1;
}

void DravonExperiment::mixstepDataRefsClear( int obsIndex, int mixstep ) {
	for ( int m = 0; m < mixstepCount; m++ ) {
		if ( mixstep >= 0 && m != mixstep ) continue;
		ZTLPVec<MixstepDataRef>& refs = mixsteps[m].dataRefs;
		for ( int i = 0; i < refs.count; i++ ) {
			if ( obsIndex >= 0 && i != obsIndex ) continue;
			refs.set( i, nullptr );
			measuredRefsDirty = 1;
		}
	}
}

// Calls f on every present reference of slot obsIndex (every slot when it is
// negative) in every step; f returns 1 when it changed the reference.
template <class F> static void eachRef( DravonExperiment& e, int obsIndex, F f ) {
	for ( int m = 0; m < e.mixstepCount; m++ ) {
		ZTLPVec<DravonExperiment::MixstepDataRef>& refs = e.mixsteps[m].dataRefs;
		for ( int i = 0; i < refs.count; i++ ) {
			if ( ( obsIndex < 0 || i == obsIndex ) && refs.items[i] && f( *refs.items[i] ) )
				e.measuredRefsDirty = 1;
		}
	}
}

void DravonExperiment::mixstepDataRefsScale( double factor, int obsIndex ) {
	eachRef( *this, obsIndex, [factor]( MixstepDataRef& r ) {
		r.scale *= factor;
		return 1;
	} );
}

void DravonExperiment::mixstepDataRefsUnscale( int obsIndex ) {
	eachRef( *this, obsIndex, []( MixstepDataRef& r ) {
		if ( r.scale == 1.0 ) return 0;
		r.scale = 1.0;
		return 1;
	} );
}

void DravonExperiment::mixstepDataRefsTranslate( double delta, int obsIndex ) {
	eachRef( *this, obsIndex, [delta]( MixstepDataRef& r ) {
		r.offset += delta;
		return 1;
	} );
}

void DravonExperiment::mixstepDataRefsUntranslate( int obsIndex ) {
	eachRef( *this, obsIndex, []( MixstepDataRef& r ) {
		if ( r.offset == 0.0 ) return 0;
		r.offset = 0.0;
		return 1;
	} );
}

void DravonExperiment::mixstepDataRefsAddNewObsForSeries() {
	int slots = observableCount();
	ZTLVec<KineticExperiment*> series;
	getSeries( series, 0 );
	for ( int k = 0; k < series.count; k++ ) {
		KineticExperiment* e = series.items[k];
		for ( int m = 0; m < mixstepCount; m++ ) {
			ZTLPVec<MixstepDataRef>& refs = e->mixsteps[m].dataRefs;
			while ( refs.count < slots )
				refs.add( nullptr );
		}
		PMutexLock guard( e->measuredLock );
		while ( e->measured.count < slots )
			e->measured.add( nullptr );
	}
}

// The slot's measured trace goes with it, deleted when the experiment owns it.
void DravonExperiment::mixstepDataRefsDelObsForSeries( int obsIndex ) {
	ZTLVec<KineticExperiment*> series;
	getSeries( series, 0 );
	for ( int k = 0; k < series.count; k++ ) {
		KineticExperiment* e = series.items[k];
		for ( int m = 0; m < mixstepCount; m++ ) {
			ZTLPVec<MixstepDataRef>& refs = e->mixsteps[m].dataRefs;
			if ( obsIndex >= 0 && obsIndex < refs.count ) {
				refs.del( obsIndex );
				e->measuredRefsDirty = 1;
			}
		}
		PMutexLock guard( e->measuredLock );
		if ( obsIndex >= 0 && obsIndex < e->measured.count ) {
			if ( e->ownsMeasured ) delete e->measured.items[obsIndex];
			e->measured.del( obsIndex );
			e->measuredRefsDirty = 1;
		}
	}
}

int DravonExperiment::mixstepDataRefsNonEmpty( int obsIndex ) {
	for ( int m = 0; m < mixstepCount; m++ ) {
		ZTLPVec<MixstepDataRef>& refs = mixsteps[m].dataRefs;
		for ( int i = 0; i < refs.count; i++ )
			if ( ( obsIndex == -1 || i == obsIndex ) && refs.items[i] && refs.items[i]->dataId >= 0 )
				return 1;
	}
	return 0;
}

int DravonExperiment::measuredRefsId( int dataId ) {
	int n = 0;
	for ( int m = 0; m < mixstepCount; m++ ) {
		ZTLPVec<MixstepDataRef>& refs = mixsteps[m].dataRefs;
		for ( int i = 0; i < refs.count; i++ )
			if ( refs.items[i] && refs.items[i]->dataId == dataId ) n++;
	}
	return n;
}

int DravonExperiment::measuredRemoveRefsById( int dataId ) {
	int n = 0;
	for ( int m = 0; m < mixstepCount; m++ ) {
		ZTLPVec<MixstepDataRef>& refs = mixsteps[m].dataRefs;
		for ( int i = 0; i < refs.count; i++ ) {
			if ( refs.items[i] && refs.items[i]->dataId == dataId ) {
				refs.set( i, nullptr );
				n++;
			}
		}
	}
	measuredRefsDirty = 1;
	return n;
}

// =====================================================================
// REBUILDING AND CONVERTING
// =====================================================================

// The references a rebuild could not take in, reported once per experiment
// and id (the per-frame update retries while measuredRefsDirty stays set).
// The record is made on first use and never destroyed: experiments of the
// global system leave it from their destructors at program exit.
typedef std::set<std::pair<const DravonExperiment*, int>> ReportedIds;

static ReportedIds& reportedIds( PMutex*& lock ) {
	static PMutex* reportedLock = new PMutex;
	static ReportedIds* reported = new ReportedIds;
	lock = reportedLock;
	return *reported;
}

// 1 the first time the pair is seen.
static int firstReport( const DravonExperiment* e, int id ) {
	PMutex* lock;
	ReportedIds& reported = reportedIds( lock );
	PMutexLock guard( lock );
	return reported.insert( std::make_pair( e, id ) ).second ? 1 : 0;
}

void DravonExperiment::forgetReportedIds() {
	PMutex* lock;
	ReportedIds& reported = reportedIds( lock );
	PMutexLock guard( lock );
	for ( auto it = reported.begin(); it != reported.end(); ) {
		if ( it->first == this )
			it = reported.erase( it );
		else
			++it;
	}
}

// A new one-row measured trace with sigma and no points.
static KineticTrace* newMeasuredTrace() {
	KineticTrace* t = new KineticTrace;
	t->init( 1, 0, 1, 0 );
	return t;
}

static std::string textOf( ZHashTable& table, const char* key, const char* dflt ) {
	char buf[1024];
	int len = sizeof( buf );
	const char* s = table.getS( key, dflt, buf, &len );
	return s ? s : "";
}

// What a forced rebuild takes from the source besides its points.
static void takeSourceKeys( KineticTrace& t, KineticTrace& s ) {
	std::string source = textOf( s.properties, "source", "Unknown" );
	if ( t.properties.has( "source" ) ) source = textOf( t.properties, "source", "" ) + ", " + source;
	t.properties.putS( "source", source.c_str() );
	static const char* doubles[] = { "sigmaAvgAFit", "sigmaAvgAFitFamily", "sigmaAvgExternal",
	                                 "concentration", "wavelength" };
	for ( const char* key : doubles )
		if ( s.properties.has( key ) ) t.properties.putD( key, s.properties.getD( key, 0.0 ) );
	if ( s.properties.has( "sigmaNormalizeTypeForFit" ) )
		t.properties.putI( "sigmaNormalizeTypeForFit", s.properties.getI( "sigmaNormalizeTypeForFit", 0 ) );
	// Times read in single precision stay so in the trace built from them.
	if ( s.properties.getI( vekSinglePrecisionTimesKey, 0 ) )
		t.properties.putI( vekSinglePrecisionTimesKey, 1 );
}

// How far past its start step m of e takes its data: its duration, except
// that a last step of no length (a text project without a "duration" key)
// takes the rest of the trace, so that a saved project still shows every
// point it showed before the save.
static double dataSpan( KineticExperiment& e, int m ) {
	double d = e.mixsteps[m].duration;
	return m == e.mixstepCount - 1 && !( d > 0 ) ? HUGE_VAL : d;
}

int DravonExperiment::measuredCreateFromMixstepDataRefs( ProjectData* data, int force ) {
	assert( data );
	int slots = observableCount();
	int ok = 1;
	PMutexLock guard( measuredLock );
	// A borrowed list is never written into: it is replaced.
	if ( force || measured.count != slots || !ownsMeasured ) {
		measuredClear();
		measured.setCount( slots );
		ownsMeasured = 1;
	}
	int wholeTrace = properties.getI( "isEquilibrium", 0 );
	for ( int d = 0; d < slots; d++ ) {
		KineticTrace*& t = measured.items[d];
		if ( t && t->rows != 1 ) {
			delete t;
			t = nullptr;
		}
		int keepSigma = 1;
		for ( int m = 0; m < mixstepCount; m++ ) {
			ZTLPVec<MixstepDataRef>& refs = mixsteps[m].dataRefs;
			MixstepDataRef* r = d < refs.count ? refs.items[d] : nullptr;
			if ( !r ) continue;
			if ( !t ) t = newMeasuredTrace();
			if ( r->dataId == -1 ) continue;
			KineticTrace* s = data->getTraceFromId( r->dataId );
			if ( !s || s->rows != 1 ) {
				if ( firstReport( this, r->dataId ) ) {
					if ( !s )
						trace( "ERROR: a trace with id %d was not found in "
						       "measuredCreateFromMixstepDataRefs()\n",
						       r->dataId );
					else
						trace(
						    "ERROR: the trace with id %d has %d rows and cannot be an observable's data in "
						    "measuredCreateFromMixstepDataRefs()\n",
						    r->dataId, s->rows );
				}
				ok = 0;
				continue;
			}
			double start, end, dilution;
			mixstepInfo( m, start, end, dilution );
			double t0, t1, dest;
			if ( wholeTrace ) {
				double first = s->cols ? s->time[0] : -1.0, last = s->cols ? s->time[s->cols - 1] : 0.0;
				t0 = fmin( first, last );
				t1 = fmax( first, last ) + 1.0;
				dest = start + t0;
			} else {
				t0 = r->dataStartTime;
				t1 = t0 + dataSpan( *this, m );
				dest = start;
				// A step takes its data from its start up to its end, where the
				// next step's data start: a point at a boundary is the next
				// step's (its insertion replaces what the earlier step put
				// there). The last step's end is the experiment's, and a point
				// there is its last point. Both ends hold within the margin of
				// the experiment's own time scale and of the precision its
				// times were stored with, so a point at a boundary stays there
				// in nanoseconds and in days, and when durations and data
				// times were rounded to single precision apart.
				int single = timesSinglePrecision( *this, s );
				double early = timeMargin( t0, single );
				t0 -= early;
				dest -= early;
				if ( m == mixstepCount - 1 ) t1 += timeMargin( t1, single );
			}
			t->insertRange( *s, t0, t1, dest, r->scale, r->offset, insertEps );
			if ( force ) {
				takeSourceKeys( *t, *s );
				if ( !s->sigma ) keepSigma = 0;
			}
		}
		if ( !keepSigma && t ) {
			free( t->sigma );
			t->sigma = nullptr;
		}
	}
	// The SVD amplitudes lose the share of the species with known spectra.
	if ( observablesTransformedCount( nullptr, nullptr ) ) updateSVDAmplitudeData();
	if ( ok ) {
		measuredRefsDirty = 0;
		forgetReportedIds();
	}
	return ok;
}

// 1 when the trace has a point in [t0, t1], ends included within stepEps
// or within their timeMargin (the margins the rebuild takes its windows
// with, so a point it would take at a step's end gives the step its
// reference).
static int hasPointIn( KineticTrace& t, double t0, double t1, int single ) {
	double m0 = timeMargin( t0, single ), m1 = timeMargin( t1, single );
	if ( m0 < stepEps ) m0 = stepEps;
	if ( m1 < stepEps ) m1 = stepEps;
	for ( int i = 0; i < t.cols; i++ ) {
		double x = t.time[i];
		if ( ( x >= t0 && x <= t1 ) || fabs( x - t0 ) < m0 || fabs( x - t1 ) < m1 ) return 1;
	}
	return 0;
}

// A trace carrying a pending "scale" has its data divided by it once (the
// key then goes); every reference to it, in every step and slot, takes that
// scale.
int DravonExperiment::measuredConvertToMixstepDataRefs( ProjectData* data ) {
	int slots = observableCount();
	int n = measured.count < slots ? measured.count : slots;
	for ( int i = 0; i < n; i++ ) {
		KineticTrace* t = measured.items[i];
		if ( t && !t->properties.has( "id" ) ) {
			trace( "ERROR: measured data without a repository id cannot be converted to a data reference\n" );
			return 0;
		}
	}

	for ( int m = 0; m < mixstepCount; m++ ) {
		mixsteps[m].dataRefs.clear();
		mixsteps[m].dataRefs.setCount( slots );
	}
	std::map<KineticTrace*, double> scales;
	for ( int i = 0; i < n; i++ ) {
		KineticTrace* t = measured.items[i];
		if ( !t ) continue;
		if ( !scales.count( t ) ) {
			double scale = 1.0;
			if ( t->properties.has( "scale" ) ) {
				scale = t->properties.getD( "scale", 1.0 );
				if ( scale != 0.0 ) t->scaleData( 1.0 / scale );
				t->properties.putS( "scale", nullptr );
			}
			scales[t] = scale;
		}
		for ( int m = 0; m < mixstepCount; m++ ) {
			double start, end, dilution;
			mixstepInfo( m, start, end, dilution );
			if ( !hasPointIn( *t, start, start + dataSpan( *this, m ), timesSinglePrecision( *this, t ) ) )
				continue;
			MixstepDataRef* r = new MixstepDataRef;
			r->dataId = t->properties.getI( "id", -1 );
			r->dataStartTime = start;
			r->scale = scales[t];
			r->offset = 0.0;
			mixsteps[m].dataRefs.set( i, r );
			measuredRefsDirty = 1;
		}
	}

	// The traces belong to the repository: they are dropped, not deleted
	// (a trace the experiment owns that is not the repository's is deleted).
	PMutexLock guard( measuredLock );
	for ( int i = 0; i < measured.count; i++ ) {
		KineticTrace* t = measured.items[i];
		if ( t && ownsMeasured && data->getTraceFromId( t->properties.getI( "id", -1 ) ) != t ) delete t;
	}
	measured.clear();
	ownsMeasured = 1;
	return 1;
}

int convertMeasuredToRefsByMixstep( DravonSystem* system, ProjectData* data ) {
	for ( int i = 0; i < system->experiments.count; i++ ) {
		DravonExperiment* e = static_cast<DravonExperiment*>( system->experiments.items[i] );
		if ( !e->measuredConvertToMixstepDataRefs( data ) ) return 0;
	}
	return 1;
}

void clearProjectData( DravonSystem* system, ProjectData* data ) {
	if ( !projectDataEditable() ) {
		trace( "clearProjectData: refused while a fit or ChiScape run is live.\n" );
		return;
	}
	for ( int i = 0; i < system->experiments.count; i++ )
		static_cast<DravonExperiment*>( system->experiments.items[i] )->mixstepDataRefsClear( -1, -1 );
	data->clear();
}

// =====================================================================
// NAMING
// =====================================================================

int getIndexForNthMasterExperiment( KineticSystem& system, int n ) {
	int k = 0;
	for ( int i = 0; i < system.experiments.count; i++ ) {
		if ( system.experiments.items[i]->slaveToExperimentId != -1 ) continue;
		if ( k == n ) return i;
		k++;
	}
	return -1;
}

char* getExperimentSeriesSuffix( int n ) {
	static std::string suffix;
	assert( n >= 0 );
	suffix.assign( (size_t)( n / 26 + 1 ), (char)( 'a' + n % 26 ) );
	return &suffix[0];
}

void renameExperiments( KineticSystem& system ) {
	int k = 0;
	for ( int i = 0; i < system.experiments.count; i++ ) {
		KineticExperiment* master = system.experiments.items[i];
		if ( master->slaveToExperimentId != -1 ) continue;
		k++;
		master->properties.putS( "name", ZTmpStr( "Experiment %d", k ) );
		if ( master->mixstepIndexForSeries == -1 ) continue;
		ZTLVec<KineticExperiment*> series;
		master->getSeries( series, 1 );
		for ( int j = 0; j < series.count; j++ ) {
			std::string name =
			    std::string( ZTmpStr( "Experiment %d", k ).s ) + getExperimentSeriesSuffix( j );
			series.items[j]->properties.putS( "name", name.c_str() );
		}
	}
}

std::string experimentNameWithoutSeriesSuffix( KineticExperiment* experiment, const char* dflt ) {
	std::string name = kineticTableText( experiment->properties, "name", dflt );
	KineticExperiment* master = experiment->getSeriesMaster();
	ZTLVec<KineticExperiment*> series;
	// The members renameExperiments letters, in its order.
	int count = master->getSeries( series, 1 );
	if ( count < 2 && master->mixstepIndexForSeries == -1 ) return name;
	int position = -1;
	for ( int j = 0; j < count && position < 0; j++ )
		if ( series.items[j] == experiment ) position = j;
	if ( position < 0 ) return name;
	std::string suffix = getExperimentSeriesSuffix( position );
	if ( name.size() <= suffix.size() ) return name;
	size_t at = name.size() - suffix.size();
	if ( name.compare( at, suffix.size(), suffix ) != 0 ) return name;
	if ( name[at - 1] < '0' || name[at - 1] > '9' ) return name;
	return name.substr( 0, at );
}

bool observableExprsValid( KineticSystem& system ) {
	for ( int i = 0; i < system.experiments.count; i++ ) {
		ZTLVec<int>& errors = system.experiments.items[i]->observableError;
		for ( int s = 0; s < errors.count; s++ )
			if ( errors.items[s] ) return false;
	}
	return true;
}
