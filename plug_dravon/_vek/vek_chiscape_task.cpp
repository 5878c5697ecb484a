// vek_chiscape_task: the ChiScape driver and its pool tasks. See
// vek_chiscape_task.h and vek_chiscape_data.h.
//
// Sections: sub-task counters | driver | the task "chiscape" | sub-tasks.
#include "vek_chiscape_task.h"

#include "vek_chiscape_data.h"
#include "vek_fit.h"
#include "vek_threadpool.h"
#include "vek_runsettings.h"
#include "zmsg.h"
#include "ztime.h"
#include "ztrace.h"

#include <assert.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <type_traits>
#include <vector>

// =====================================================================
// SUB-TASK COUNTERS
// =====================================================================

namespace {

// Submitted and not yet finished sub-tasks of one kind.
struct TaskCounter {
	const char* name;                               // "computeBoundaryFitSet" or "computeGridFitSet"
	PMutex mutex;                                   // over count
	pthread_cond_t cond = PTHREAD_COND_INITIALIZER; // signalled when count reaches 0
	int count = 0;

	explicit TaskCounter( const char* counterName ) : name( counterName ) {}

	void up() {
		PMutexLock lock( mutex );
		count++;
		trace( "   %s_condvar is now %d\n", name, count );
	}
	void down() {
		PMutexLock lock( mutex );
		count--;
		trace( "   %s_condvar is now %d\n", name, count );
		if ( count == 0 ) {
			int err = pthread_cond_broadcast( &cond );
			assert( !err && "!err" );
		}
	}
	void wait() {
		PMutexLock lock( mutex );
		while ( count > 0 ) {
			trace( "PRE  WAIT: %s_condvar is now %d\n", name, count );
			int err = pthread_cond_wait( &cond, &mutex.mutex );
			assert( !err && "!err" );
			trace( "POST WAIT: %s_condvar is now %d\n", name, count );
		}
	}
	int pending() {
		PMutexLock lock( mutex );
		return count;
	}
};

TaskCounter computeBoundaryFitSet_condvar( "computeBoundaryFitSet" );
TaskCounter computeGridFitSet_condvar( "computeGridFitSet" );

// Queues a message of a type with one text value (built as a table, so any
// parameter name stays one value).
void queueWithName( const char* type, const char* key, const char* value ) {
	ZHashTable* msg = new ZHashTable;
	msg->putS( "type", type );
	msg->putS( key, value );
	zMsgQueue( msg );
}

// Whether a run may hand sub-tasks to the pool: the driver blocks one
// worker while it waits, so at least two are needed.
bool poolCanTakeSubTasks() {
	return g_pThreadPool && g_pThreadPool->threads.count >= 2;
}

} // namespace

int chiscapeBoundaryTasksPending() {
	return computeBoundaryFitSet_condvar.pending();
}

int chiscapeGridTasksPending() {
	return computeGridFitSet_condvar.pending();
}

// =====================================================================
// DRIVER
// =====================================================================

void ChiScapeData::computeChiScape( FitData& fd, double tolerance, ZHashTable* bounds ) {
	// One copy for the whole run, its fits and its sub-tasks (the task's own
	// when the run came through TP_REQUEST_chiScape).
	const RunSettings rs = runSettings();
	RunSettingsScope settings( rs );
	if ( rs.Vek_threadPool && !poolCanTakeSubTasks() ) {
		trace( "ChiScape refused: its sub-tasks need a worker pool of at least two workers\n" );
		return;
	}
	if ( gComputingChiScape.exchange( true ) ) {
		trace( "ChiScape refused: a run is in progress\n" );
		return;
	}
	// The run's scan ranges: the copy taken when it was requested, or the
	// table as it stands for a driver called directly.
	runBounds.clear();
	runBounds.copyFrom( bounds ? *bounds : userBounds );
	runBounds.putI( "enabled", runBounds.getI( "enabled", 0 ) );
	settingsChanged = 0;
	boundariesComplete = gridComplete = 0;
	double startTime = zTimeNow();
	tolerance = chiscapeSSETolerance( tolerance );
	int gridsample = fd.properties.getI( "gridsample", 0 );

	// The analysis's own best fit, refitted; it keeps whether the run asked
	// for grids (the status tells a finished 1-D run as complete).
	copy( fd, nullptr, nullptr, false );
	properties.putI( "gridsample", gridsample );
	fit( *this, 1, nullptr );
	for ( int i = 0; i < 5 && rs.Vek_chiscapeRefineFits; i++ ) {
		copyBestFitValuesToInitialValues();
		fit( *this, 1, nullptr );
	}
	{
		PMutexLock guard( boundaryLock );
		if ( !boundarySets.numRecords ) {
			PMutexLock extremes( extremaLock );
			chi2min = chi2max = chi2;
		}
	}
	int n = paramsInChiScape();
	if ( n == 0 ) {
		runBounds.clear();
		gComputingChiScape = false;
		zMsgQueue( "type=Vek_ChiScapeNoParams; type=Vek_viewChiScape display=0" );
		return;
	}

	if ( !chiscapeStopRequested() ) {
		zMsgQueue( "type=Vek_chiscapeInitialized" );
		int enabled = runBounds.getI( "enabled", 0 );
		int includeNonRate = properties.getI( "includeNonRateParams", 0 );
		double limit = 1 / tolerance;
		std::vector<std::string> madeSets; // parameters whose set this run searches
		chiscapeSearchMultMax();           // trace replaced settings once per run
		chiscapeSearchMultMin();
		chiscapeGridSteps();

		// Boundary phase.
		for ( int i = 0; i < paramCountAll() && !chiscapeStopRequested(); i++ ) {
			ParamInfo* p = paramByOrder( i );
			bool selected = paramInChiScape( p->name, includeNonRate );
			bool hasSet = hasBoundaryFitSet( p->name );
			if ( !selected ) {
				if ( hasSet )
					trace( "ChiScape: %s is no longer scanned; its boundary set is kept\n", p->name );
				continue;
			}
			if ( hasSet ) {
				limit = boundarySetTolerance( p->name, limit ); // a resumed run: keep the sets' limit
				continue;
			}
			double lower, upper;
			chiscapeParamRange( p->name, p->bestFitValue, enabled, runBounds, lower, upper );
			if ( rs.Vek_threadPool ) {
				TP_REQUEST_computeBoundaryFitSet( p->name, lower, upper, limit );
				madeSets.push_back( p->name );
				continue;
			}
			zMsgQueue( "type=Vek_viewNextChiScape index=%d", p->fitIndex < 2 ? 0 : p->fitIndex - 1 );
			FitSet* set = computeBoundaryFitSet( p->name, lower, upper, limit );
			if ( chiscapeStopRequested() ) {
				delete set;
				continue;
			}
			{
				PMutexLock guard( boundaryLock );
				boundarySets.putP( p->name, set );
			}
			madeSets.push_back( p->name );
			queueWithName( "Vek_chiscapeBoundaryComplete", "param", p->name );
		}
		if ( rs.Vek_threadPool ) TP_WAIT_computeBoundaryFitSet();
		if ( !chiscapeStopRequested() ) {
			computeNormalizedBoundaryFitSet( rs.Vek_chiscapeNormPlotTolerance );
			boundariesComplete = 1;
			zMsgQueue( "type=Vek_chiscapeBoundariesComplete" );
		}
		// A new boundary set gives its parameter a new range: the grids of its
		// pairs are out of date, the others are kept.
		clearGridsOf( madeSets );

		// Grid phase, pairs in their numbering.
		if ( gridsample && n >= 2 ) {
			zMsgQueue( "type=Vek_chiscapeViewMode cmd=DisplayLayout mode=%d", 1 );
			int steps = chiscapeGridSteps( true );
			for ( int k = 0; k < pairCount() && paramCountAll() && !chiscapeStopRequested(); k++ ) {
				char *a, *b;
				getParamNamesByPairIndex( k, &a, &b );
				if ( !a || !hasBoundaryFitSet( a ) || !hasBoundaryFitSet( b ) ) continue;
				std::string p = a, q = b; // the base fit is not changed while the grids grow
				int complete;
				GridSet* grid = gridToContinue( a, b, steps, 20 * chi2, &complete );
				if ( complete ) continue;
				if ( rs.Vek_threadPool ) {
					TP_REQUEST_computeGridFitSet( p.c_str(), q.c_str(), steps, grid );
					continue;
				}
				double t0 = zTimeNow();
				zMsgQueue( "type=Vek_viewNextChiScape index=%d", k );
				GridSet* g = computeGridFitSet( p.c_str(), q.c_str(), steps, grid );
				if ( !chiscapeStopRequested() && rs.Vek_chiscapeCalcLBoundDetail && g )
					sampleLowerBoundDetail( g );
				if ( !chiscapeStopRequested() ) zMsgQueue( "type=Vek_chiscapeGridComplete" );
				trace( "     %s x %s compute time: %g\n", p.c_str(), q.c_str(), zTimeNow() - t0 );
			}
		}
	}
	if ( rs.Vek_threadPool ) TP_WAIT_computeGridFitSet();

	bool stopped = chiscapeStopRequested();
	if ( stopped )
		printf( "****** ABORTING CHISCAPE due to user cancel.\n\n\n" );
	else if ( gridsample )
		gridComplete = 1;
	runBounds.clear();
	// The run is over before its completion is told: the handler reads the
	// grids (the bounds, the surfaces), which the queries leave out while the
	// flag is set.
	gComputingChiScape = false;
	if ( !stopped ) {
		zMsgQueue( "type=Vek_chiscapeComplete" );
		zMsgQueue( "type=Vek_viewNextChiScape index=%d", 0 );
	}
	trace( "Chiscape compute time: %.02lf seconds\n", zTimeNow() - startTime );
}

// =====================================================================
// THE TASK "chiscape"
// =====================================================================

int TP_REQUEST_chiScape( FitData* fitData ) {
	if ( !fitData ) {
		fitRequest = 1;
		return 1;
	}
	if ( chiscapeBusy() ) {
		trace( "ChiScape request refused: a run is in progress\n" );
		return 0;
	}
	if ( !g_pThreadPool ) return 0;
	if ( Vek_threadPool && !poolCanTakeSubTasks() ) {
		trace( "ChiScape request refused: its sub-tasks need a worker pool of at least two workers\n" );
		return 0;
	}
	ChiScapeTaskArgs* args = new ChiScapeTaskArgs{ fitData, Vek_chiscapeSSETolerance, runSettingsNow(), {} };
	args->userBounds.copyFrom( gChiScapeData.userBounds ); // the panel may edit its table during the run
	if ( g_pThreadPool->setTask( "chiscape", TP_EXECUTE_chiScape, args, threadPoolDeleteArg<ChiScapeTaskArgs>,
	                             0 ) )
		return 1;
	delete args;
	return 0;
}

void TP_EXECUTE_chiScape( void* record ) {
	ChiScapeTaskArgs* args = (ChiScapeTaskArgs*)record;
	RunSettingsScope settings( args->settings );
	waitForExclusiveFitTask();
	gChiScapeData.computeChiScape( *args->fitData, args->tolerance, &args->userBounds );
}

// =====================================================================
// SUB-TASKS
// =====================================================================

// Frees a sub-task record; one the pool dropped unrun counts its task down.
template <class T> static void freeCountedArgs( void* record ) {
	T* args = (T*)record;
	if ( !args->counted )
		( std::is_same<T, BoundaryTaskArgs>::value ? computeBoundaryFitSet_condvar
		                                           : computeGridFitSet_condvar )
		    .down();
	delete args;
}

void TP_REQUEST_computeBoundaryFitSet( const char* paramName, double lower, double upper, double tolerance ) {
	computeBoundaryFitSet_condvar.up();
	trace( "REQUEST computeBoundaryFitSet for %s\n", paramName );
	BoundaryTaskArgs* args = new BoundaryTaskArgs();
	snprintf( args->paramName, sizeof( args->paramName ), "%s", paramName );
	args->lower = lower, args->upper = upper, args->tolerance = tolerance;
	args->settings = runSettings();
	args->counted = false;
	if ( !g_pThreadPool || !g_pThreadPool->setTask( "computeBoundaryFitSet", TP_EXECUTE_computeBoundaryFitSet,
	                                                args, freeCountedArgs<BoundaryTaskArgs>, 0 ) )
		freeCountedArgs<BoundaryTaskArgs>( args );
}

void TP_EXECUTE_computeBoundaryFitSet( void* record ) {
	BoundaryTaskArgs* args = (BoundaryTaskArgs*)record;
	RunSettingsScope settings( args->settings );
	trace( "EXECUTE computeBoundaryFitSet for %s\n", args->paramName );
	FitSet* set =
	    gChiScapeData.computeBoundaryFitSet( args->paramName, args->lower, args->upper, args->tolerance );
	if ( chiscapeStopRequested() ) {
		delete set;
	} else {
		{
			PMutexLock guard( gChiScapeData.boundaryLock );
			delete (FitSet*)gChiScapeData.boundarySets.getp( args->paramName );
			gChiScapeData.boundarySets.putP( args->paramName, set );
		}
		queueWithName( "Vek_chiscapeBoundaryComplete", "param", args->paramName );
	}
	args->counted = true;
	computeBoundaryFitSet_condvar.down();
}

void TP_WAIT_computeBoundaryFitSet() {
	computeBoundaryFitSet_condvar.wait();
}

void TP_REQUEST_computeGridFitSet( const char* paramName1, const char* paramName2, int gridSteps,
                                   GridSet* gridSet ) {
	computeGridFitSet_condvar.up();
	trace( "REQUEST computeGridFitSet for %s x %s\n", paramName1, paramName2 );
	GridTaskArgs* args = new GridTaskArgs();
	snprintf( args->paramName1, sizeof( args->paramName1 ), "%s", paramName1 );
	snprintf( args->paramName2, sizeof( args->paramName2 ), "%s", paramName2 );
	args->gridSteps = gridSteps;
	args->startTime = zTimeNow();
	args->gridSet = gridSet;
	args->settings = runSettings();
	args->counted = false;
	if ( !g_pThreadPool || !g_pThreadPool->setTask( "computeGridFitSet", TP_EXECUTE_computeGridFitSet, args,
	                                                freeCountedArgs<GridTaskArgs>, 0 ) )
		freeCountedArgs<GridTaskArgs>( args );
}

void TP_EXECUTE_computeGridFitSet( void* record ) {
	GridTaskArgs* args = (GridTaskArgs*)record;
	RunSettingsScope settings( args->settings );
	trace( "EXECUTE computeGridFitSet for %s x %s\n", args->paramName1, args->paramName2 );
	gChiScapeData.computeGridFitSet( args->paramName1, args->paramName2, args->gridSteps, args->gridSet );
	if ( !chiscapeStopRequested() ) zMsgQueue( "type=Vek_chiscapeGridComplete" );
	trace( "     %s x %s compute time: %g\n", args->paramName1, args->paramName2,
	       zTimeNow() - args->startTime );
	args->counted = true;
	computeGridFitSet_condvar.down();
}

void TP_WAIT_computeGridFitSet() {
	computeGridFitSet_condvar.wait();
}
