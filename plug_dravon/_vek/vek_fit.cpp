// vek_fit: the fit driver and the worker task "fit" (see the header).
//
// A fit is reported valid only when a solver really ran on it (the bridge
// records "fitReturnValue" exactly then) and did not fail (-1 without a
// stop request), with at least one free parameter and no more free
// parameters than data points; a refused constraint
// system, an unavailable solver, a failed set-up or an empty parameter list
// all report valid=0.
//
// The completion message is built as a table: the caller's text (program-
// built key=value pairs, at most 255 characters) is parsed into it and can
// neither add a message nor replace the message's own keys.
//
// A mechanism fit the user asks for (the task "fit") is refined: the default
// finite-difference step of the model Jacobian (a tenth of each value) is
// too coarse for many mechanisms, and the solver's steps then stall short of
// the minimum and end on its small-step test. Each refinement pass starts
// from the last result with the step of the next refit; the record holds one
// outcome and the task queues one completion message. ChiScape's fits and
// every other caller of fit() run a single pass.
//
// One fit or ChiScape run at a time: the task "fit" (and the ChiScape
// driver) first waits until every "fit" or "chiscape" task that started
// before it in the pool has ended; the request that queued it has already
// raised fitRequest, so a running fit stops at its next evaluation.
#include "vek_fit.h"

#include "_vek.h"
#include "kineticbase.h"
#include "vek_fitcontext.h"
#include "vek_fitlevmar.h"
#include "vek_fitresidual.h"
#include "vek_fitstats.h"
#include "vek_threadpool.h"
#include "vek_runsettings.h"
#include "zmsg.h"
#include "ztime.h"
#include "ztrace.h"

#include <pthread.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// The keys of the solver's outcome, removed before every fit.
static const char* const solverKeys[] = {
    "fitStopReason",     "fitStopStatus",       "cycleEqProduct", "pathEqProduct",
    "fitReturnValue",    "fitOverflow",         "refinements",    "fitSimulationStoppedShort",
    "fitLogRateAtFloor", "fitLogRateAtCeiling", "fitNotComputed", "fitFailure" };

// Copies a completion text into a 256-byte field; a longer text is cut to
// 255 characters with a trace line.
static void copyMsgAppend( char* field, const char* text ) {
	field[0] = 0;
	if ( !text ) return;
	size_t len = strlen( text );
	if ( len >= 256 ) trace( "fit: the completion text of %zu characters is cut to 255.\n", len );
	snprintf( field, 256, "%s", text );
}

// The completion message: the fit's outcome and the caller's key=value pairs;
// "refinements" when the fit was refined (refinements 0 or more).
// The caller's values of a table, less queue controls and the message's own keys.
static void copyCallerValues( ZHashTable* msg, ZHashTable& extra ) {
	for ( int i = 0; i < extra.size; i++ ) {
		const char* key = extra.getKey( i );
		if ( !key || !strncmp( key, "__", 2 ) ) continue; // queue controls are not the caller's
		if ( !strcmp( key, "type" ) || !strcmp( key, "valid" ) || !strcmp( key, "aborted" ) ||
		     !strcmp( key, "analytic" ) || !strcmp( key, "refinements" ) || !strcmp( key, "reason" ) )
			continue;
		msg->putS( key, extra.getValS( i ) );
	}
}

static void queueFitComplete( int valid, int aborted, int analytic, int refinements, const char* msgAppend,
                              const ZHashTable* values, const char* reason ) {
	ZHashTable* msg = new ZHashTable();
	char text[256];
	copyMsgAppend( text, msgAppend );
	ZHashTable extra;
	extra.putEncoded( text );
	copyCallerValues( msg, extra );
	if ( values ) copyCallerValues( msg, const_cast<ZHashTable&>( *values ) );
	msg->putS( "type", "Vek_DataFitComplete" );
	msg->putI( "valid", valid );
	msg->putI( "aborted", aborted );
	msg->putI( "analytic", analytic );
	if ( refinements >= 0 ) msg->putI( "refinements", refinements );
	if ( reason ) msg->putS( "reason", reason );
	zMsgQueue( msg );
}

// ---------------------------------------------------------------- the fits

std::string fitterUnavailableReason( int which ) {
	switch ( which ) {
	case 0:
		return "ERROR: GSL fitter unavailable in production builds.";
	case 1:
		return "";
	case 2:
		return "ERROR: Zfitter unavailable in production builds.";
	default:
		return "ERROR: no fitter " + std::to_string( which ) + ".";
	}
}

void fitUsingSelectedFitter( FitData& fd ) {
	fd.jacobianCopy = nullptr;
	fd.logRateParams = 0;
	fd.residualsDataMinusModel = 0;
	int which = runSettings().Vek_fitWhichFitter;
	std::string reason = fitterUnavailableReason( which );
	if ( !reason.empty() ) {
		trace( "%s\n", reason.c_str() );
		return;
	}
	fd.logRateParams = runSettings().Vek_fitLevmarLn;
	fd.residualsDataMinusModel = 1;
	fitLevmar( fd );
}

void fitToModel( FitData& fd ) {
	if ( !fd.contextsReady && !setupExpFitDataContexts( fd, 9999 ) ) {
		zMsgQueue( "type=Vek_FitAbortedByProgram" );
		return;
	}
	if ( fd.paramCount( -1, 1, 0 ) == 0 ) return;
	fitUsingSelectedFitter( fd );
}

// ---------------------------------------------------------------- refinement

// A refinement pass that lowers chi-square by less than this fraction ends
// the refinement.
static const double kRefinementSettled = 1e-6;

// What a pass leaves in the record, kept while the next pass runs so that a
// pass that is stopped or fails can be undone.
struct PassResult {
	std::vector<ParamInfo> params; // every parameter, in order
	double chi2, sigma, gammaQ;
	int degreesOfFreedom;
	ZMat covariance;
	ZHashTable properties;

	explicit PassResult( FitData& fd )
	    : chi2( fd.chi2 ), sigma( fd.sigma ), gammaQ( fd.gammaQ ), degreesOfFreedom( fd.degreesOfFreedom ),
	      covariance( fd.covariance ), properties( fd.properties ) {
		for ( int i = 0; i < fd.paramCountAll(); i++ )
			params.push_back( *fd.paramByOrder( i ) );
	}
	// The record as the pass left it, and the fit system simulated there again.
	void restore( FitData& fd ) {
		for ( int i = 0; i < fd.paramCountAll() && i < (int)params.size(); i++ )
			*fd.paramByOrder( i ) = params[i];
		fd.chi2 = chi2;
		fd.sigma = sigma;
		fd.gammaQ = gammaQ;
		fd.degreesOfFreedom = degreesOfFreedom;
		fd.covariance.copy( covariance );
		// The table goes back without being emptied on the way: the keys the
		// later pass added are removed, the others take the pass's values.
		std::vector<std::string> added;
		for ( int i = 0; i < fd.properties.size; i++ ) {
			int length = 0;
			const char* key = fd.properties.getKey( i, &length );
			if ( key && !properties.lookup( key, length ) ) added.emplace_back( key, (size_t)length );
		}
		for ( const std::string& key : added )
			fd.properties.bputB( key.data(), (int)key.size(), nullptr, 0 );
		fd.properties.copyFrom( properties );
		postFitSimulateModel( fd );
	}
};

// 1 when the last pass ran to the end on the solver's small-gradient or
// small-step test.
static int passEndedOnSmallStep( FitData& fd ) {
	if ( fitRequest || fd.properties.getI( "fitReturnValue", -1 ) < 0 ) return 0;
	const char* reason = fd.properties.getS( "fitStopReason", "" );
	return !strcmp( reason, levmarStopReasonText( 1 ) ) || !strcmp( reason, levmarStopReasonText( 2 ) );
}

void fitToModelRefined( FitData& fd ) {
	// The starting values the caller gave, put back once the passes are done:
	// each refinement starts from the result before it.
	std::vector<double> initial;
	for ( int i = 0; i < fd.paramCountAll(); i++ )
		initial.push_back( fd.paramByOrder( i )->initialValue );
	const int refitCount = gRefitCount > 0 ? gRefitCount : 0;
	const int room = refitCount < 2 ? 2 - refitCount : 0; // the divisions a refit has left

	fitToModel( fd );
	int fnCalls = fd.fnCallCount, jacCalls = fd.jacCallCount;
	int refinements = 0;
	for ( int pass = 1; pass <= room && passEndedOnSmallStep( fd ); pass++ ) {
		PassResult before( fd );
		for ( int i = 0; i < fd.paramCountAll(); i++ ) {
			ParamInfo* p = fd.paramByOrder( i );
			if ( p->usedByFit() ) p->initialValue = p->bestFitValue;
		}
		trace( "Refining the fit from chi2 %g (pass %d, finite-difference step a tenth of the last).\n",
		       fd.chi2, pass );
		fd.refinementPass = pass;
		fitToModel( fd );
		fd.refinementPass = 0;
		fnCalls += fd.fnCallCount;
		jacCalls += fd.jacCallCount;
		if ( fitRequest ) {
			// Stopped: the fit ends at once with the last finished pass's result.
			before.restore( fd );
			break;
		}
		if ( fd.properties.getI( "fitReturnValue", -1 ) < 0 ) {
			trace( "The refinement failed; the fit keeps the result before it.\n" );
			before.restore( fd );
			break;
		}
		refinements++;
		if ( !( before.chi2 - fd.chi2 > kRefinementSettled * before.chi2 ) ) break;
	}
	for ( int i = 0; i < fd.paramCountAll() && i < (int)initial.size(); i++ )
		fd.paramByOrder( i )->initialValue = initial[i];
	fd.fnCallCount = fnCalls;
	fd.jacCallCount = jacCalls;
	// A stop that came after the pass whose result the record holds: the
	// record reads as the stopped fit it is.
	if ( fitRequest && fd.properties.has( "fitReturnValue" ) )
		fd.properties.putS( "fitStopReason", levmarStopReasonText( 7 ) );
	fd.properties.putI( "refinements", refinements );
	if ( refinements ) trace( "The fit was refined %d time(s) to chi2 %g.\n", refinements, fd.chi2 );
}

void fitAnalyticSimple( FitData& fd ) {
	// fd may itself be a member's own record: its systems are kept aside.
	KineticSystem *fitSys = fd.fitSystem, *jacSys = fd.jacSystem;
	bool owns = fd.ownsSystems;
	KineticSystem* scratch = new KineticSystem();
	scratch->copy( *fitSys, 0, 0 );
	ZTLVec<KineticExperiment*> series;
	fitSys->experiments.items[0]->getSeries( series, 1 );
	assert( series.count >= 1 && "a series holds its master" );

	double sum = 0;
	FitData* last = nullptr;
	int failedMember = -1;
	std::string failure; // why the first member without a result has none
	for ( int i = 0; i < series.count; i++ ) {
		KineticExperiment* e = series.items[i];
		scratch->experiments.add( e );
		FitData& copy = e->fitData;
		copy.copy( fd, nullptr, nullptr, false );
		copy.fitSystem = scratch;
		{
			PMutexLock guard( scratch->simulationLock );
			scratch->allocParameterInfo( nullptr );
			scratch->compile();
		}
		// The scratch system holds this member alone: contexts the caller
		// set up are kept only when they were made over it alone too (made
		// over the whole series they would count every member's points).
		if ( i > 0 || !copy.contextsReady || fitSys->experiments.count > 1 )
			setupExpFitDataContexts( copy, 9999 );
		// The copy carries fd's earlier outcome: a member that is refused or
		// fails must add nothing of it.
		copy.chi2 = copy.sigma = copy.gammaQ = 0;
		for ( const char* key : solverKeys )
			copy.properties.putS( key, nullptr );
		fitUsingSelectedFitter( copy );
		if ( failedMember < 0 && !fitRequest &&
		     copy.properties.getI( "fitReturnValue", -1 ) == -1 ) { // refused, or the solver failed
			failedMember = i;
			failure = copy.properties.getS( "fitFailure", "" );
		}
		sum += copy.chi2;
		copy.fitSystem = fitSys;
		scratch->experiments.items[0] = nullptr; // the experiment stays the fit system's
		scratch->experiments.setCount( 0 );
		last = &copy;
	}

	// fd takes the last member's result but keeps its own systems.
	fd.ownsSystems = false;
	if ( last != &fd ) fd.copy( *last, nullptr, nullptr, false );
	fd.fitSystem = fitSys;
	fd.jacSystem = jacSys;
	fd.ownsSystems = owns;
	fd.chi2 = sum;
	if ( failedMember >= 0 ) {
		// One member without a result makes the whole series invalid.
		trace( "Series fit: member %d was not fitted, so the series fit is not valid.\n", failedMember );
		fd.properties.putI( "fitReturnValue", -1 );
		if ( !failure.empty() && series.count > 1 )
			failure = "member " + std::to_string( failedMember + 1 ) + " of the series: " + failure;
		fd.properties.putS( "fitFailure", failure.empty() ? nullptr : failure.c_str() );
	}
	delete scratch;
}

void fit( FitData& fd, int notify, const char* msgAppend, int refine, const ZHashTable* completionValues ) {
	if ( !( fd.fitFuncType >= 1 && fd.fitFuncType <= FT_MODEL && !fd.isFitting && fd.fitSystem &&
	        fd.fitSystem->experiments.count >= 1 ) )
		assert( false && "bad call to fit!" );
	for ( const char* key : solverKeys )
		fd.properties.putS( key, nullptr );
	double start = zTimeNow();
	fd.properties.putD( "fitStartTime", start );

	fd.isFitting = 1;
	if ( fd.fitFuncType < FT_MODEL )
		fitAnalyticSimple( fd );
	else if ( refine && !gComputingChiScape )
		fitToModelRefined( fd );
	else
		fitToModel( fd );
	fd.isFitting = 0;
	int aborted = fitRequest ? 1 : 0;
	fd.properties.putI( "aborted", aborted );

	int nFree = fd.paramCount( -1, 1, 0 );
	int countValid = nFree != 0 && nFree <= fd.nDataPointsToFit;
	int solverRan = fd.properties.has( "fitReturnValue" );
	// A run that failed without a stop request put the parameters back.
	int solverFailed = solverRan && fd.properties.getI( "fitReturnValue", 0 ) == -1 && !aborted;
	int valid = countValid && solverRan && !solverFailed;
	// A fit that could not be computed while a simulation of its system
	// stopped short says which, where and why: a trial's (the solver failed
	// on it), or the one its traces were set up from, whose end cut the
	// window of data and so the count of points, or left none. A fit without
	// free parameters, or one with no solver to run, gives its own reason;
	// one whose solver failed otherwise says how (a singular system, a fit
	// that stopped at its starting values, ...).
	std::string stoppedShort = fd.properties.getS( "fitSimulationStoppedShort", "" );
	if ( stoppedShort.empty() && fd.fitFuncType == FT_MODEL && fd.fitSystem )
		stoppedShort = simulationStoppedShortReason( *fd.fitSystem );
	const std::string failure = fd.properties.getS( "fitFailure", "" );
	const int solverAvailable = fitterUnavailableReason( runSettings().Vek_fitWhichFitter ).empty();
	const int simulationToBlame = !stoppedShort.empty() && nFree != 0 &&
	                              ( !countValid || solverFailed || ( !solverRan && solverAvailable ) );
	const char* reason = simulationToBlame ? stoppedShort.c_str()
	                     : !countValid     ? "parameter count is invalid for data set"
	                     : !solverRan      ? "no solver ran"
	                     : solverFailed    ? ( !failure.empty() ? failure.c_str() : "the solver failed" )
	                                       : nullptr;
	if ( reason ) {
		trace( " ** Fit not computed: %s.\n", reason );
		fd.properties.putS( "fitNotComputed", reason ); // no result to accept, refine or export
	}
	double seconds = zTimeNow() - start;
	fd.properties.putD( "fitTime", seconds );
	trace( "Fit Time (%s): %.3lf seconds. Fn: %d, Jac: %d\n",
	       runSettings().Vek_fitWhichFitter ? "levmar" : "gsl", seconds, fd.fnCallCount, fd.jacCallCount );
	// The completion comes last: the main thread takes the record back as
	// soon as it handles it, so nothing here touches fd afterwards.
	if ( notify && !gComputingChiScape )
		queueFitComplete( valid, aborted, fd.fitFuncType < FT_MODEL, fd.properties.getI( "refinements", -1 ),
		                  msgAppend, completionValues, reason );
}

// ---------------------------------------------------------------- one at a time

// Wakes the waiters when a fit task ends; a ChiScape run that ends is seen
// at the next periodic look.
static std::mutex exclusiveMutex;
static std::condition_variable exclusiveEnded;

static int isExclusiveTask( const ThreadPoolTask& t ) {
	return !strcmp( t.name, "fit" ) || !strcmp( t.name, "chiscape" );
}

// The "fit" and "chiscape" tasks that started before the calling one (all
// of them when the caller is no task of the pool). The caller holds the
// pool's task list lock.
static int earlierExclusiveTasks( ThreadPool& pool ) {
	int count = 0;
	for ( int i = 0; i < pool.activeTasks.count; i++ ) {
		const ThreadPoolTask& t = pool.activeTasks.items[i];
		if ( t.threadIndex >= 0 && t.threadIndex < pool.threads.count &&
		     pthread_equal( pool.threads.items[t.threadIndex], pthread_self() ) )
			return count;
		if ( isExclusiveTask( t ) ) count++;
	}
	return count;
}

void waitForExclusiveFitTask() {
	if ( ThreadPool* pool = g_pThreadPool ) {
		for ( ;; ) {
			int earlier;
			{
				ThreadPoolTaskListLock lock( *pool );
				// The program is closing: the stop it raised stays, so the
				// caller ends at its first evaluation.
				if ( pool->shuttingDown ) return;
				earlier = earlierExclusiveTasks( *pool );
			}
			if ( !earlier ) break;
			std::unique_lock<std::mutex> lock( exclusiveMutex );
			exclusiveEnded.wait_for( lock, std::chrono::milliseconds( 5 ) );
		}
	}
	fitRequest = 0;
}

// ---------------------------------------------------------------- the task "fit"

void TP_REQUEST_fit( FitData* fitData, const char* msgAppend, const ZHashTable* completionValues ) {
	fitRequest = 1;
	if ( !fitData ) return;
	FitTaskArgs* args = new FitTaskArgs;
	args->fitData = fitData;
	copyMsgAppend( args->msgAppend, msgAppend );
	if ( completionValues ) args->completionValues.copyFrom( *completionValues );
	args->settings = runSettingsNow();
	if ( !g_pThreadPool ) {
		// No workers: the fit runs here.
		TP_EXECUTE_fit( args );
		delete args;
		return;
	}
	if ( !g_pThreadPool->setTask( "fit", TP_EXECUTE_fit, args, threadPoolDeleteArg<FitTaskArgs>, 0 ) ) {
		trace( "TP_REQUEST_fit: the pool is stopping; the fit is not run.\n" );
		delete args;
	}
}

void TP_EXECUTE_fit( void* record ) {
	FitTaskArgs* args = static_cast<FitTaskArgs*>( record );
	RunSettingsScope settings( args->settings );
	waitForExclusiveFitTask();
	fit( *args->fitData, 1, args->msgAppend, 1, &args->completionValues );
	{ std::lock_guard<std::mutex> lock( exclusiveMutex ); }
	exclusiveEnded.notify_all();
}
