// The model fit road driven by messages alone, on the real engine: the
// panel's states from request to completion, results, accept, revert and
// discard (a table of snapshots); the "Sigma Unavailable" and "Nothing to
// Fit" boxes; refine counting and starting from the last result; a request
// with background tasks off; a series fitted in two stages; a batch's
// request reaching the batch after a second stage, "Fit Anyway",
// "Estimate..." or no fit at all, whose box then says why; requests
// refused while a worker owns the fit, and a stop; the progress line. End to end: A = B and
// A + B = C over two experiments, data from known rates with fixed-seed
// noise, fitted on the worker pool and accepted through messages while
// values, options, Save (refused with a box), Refine and bound updates keep
// arriving; the rates come back (ThreadSanitizer watches this program: it starts std::thread).
#include "ui_modelfit.h"

#include "_vek_project.h"
#include "fitproject.h"
#include "queuedmessages.h"
#include "ui_batchfit.h"
#include "ui_fitresults.h"
#include "vek_fit.h"
#include "vek_threadpool.h"
#include "waituntil.h"
#include "zuifixture.h"
#include "zvars.h"
#include "firstorder.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

struct Road : ZUITree {
	std::vector<ZHashTable*> others; // messages the pump did not dispatch, oldest first

	void SetUp() override {
		ZUITree::SetUp();
		zMsgMutex = queueLockHook;
		FitProject::reset();
		revertStackClear();
		gModelParamsDirty = 0;
		modelValid = 1;
		Vek_threadPool = 1;
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/ui_fit.zui" ) );
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/ui_fitroad.zui" ) );
		for ( const char* name :
		      { "performModelFit1", "performModelFit2", "stopMultiFit", "acceptFit", "refineFit",
		        "discardFit", "revertFit", "exportFit", "fitStatus", "g_fitResultPanel",
		        "fitResultsContainer_model", "obsConstDynamicTablePanel" } )
			ASSERT_TRUE( ZUI::zuiFindByName( name ) ) << name;
	}
	void TearDown() override {
		if ( g_pThreadPool ) {
			delete g_pThreadPool;
			g_pThreadPool = nullptr;
		}
		clearOthers();
		drain();
		revertStackClear();
		FitProject::reset();
		zMsgMutex = nullptr;
		ZUITree::TearDown();
	}
	void clearOthers() {
		for ( ZHashTable* m : others )
			delete m;
		others.clear();
	}
	static void send( const char* text ) {
		ZHashTable* m = new ZHashTable( 16 );
		m->putEncoded( text );
		zMsgDispatchNow( m );
	}
	// Dispatches the queued messages of the fit road (and what they queue)
	// until none is left; the others are kept in `others`.
	void pump() {
		static const char* const road[] = {
		    "Vek_PerformModelFit",     "Vek_DataFitComplete", "Vek_UpdateFitResults",
		    "Vek_FitAbortedByProgram", "Vek_CopyFitToModel",  "Vek_RefineFit",
		    "Vek_RevertParams",        "Vek_DiscardFit",      "Vek_UpdateStdErrBoundaries" };
		while ( ZHashTable* m = zMsgDequeue() ) {
			bool mine = false;
			for ( const char* t : road )
				mine = mine || m->isS( "type", t );
			if ( mine )
				zMsgDispatchNow( m );
			else
				others.push_back( m );
		}
	}
	// Titles of the boxes among `others` (both kinds of box).
	std::vector<std::string> boxes() {
		std::vector<std::string> out;
		for ( ZHashTable* m : others ) {
			if ( m->isS( "type", "zuiDialogOpen" ) ) out.push_back( m->getS( "title", "" ) );
			if ( m->isS( "type", "Vek_MessageBox" ) ) out.push_back( m->getS( "msgTitle", "" ) );
		}
		return out;
	}
	int countOthers( const char* type ) {
		int n = 0;
		for ( ZHashTable* m : others )
			n += m->isS( "type", type );
		return n;
	}
	static int hidden( const char* name ) { return ZUI::zuiFindByName( name )->getI( "hidden", 0 ); }
	static int disabled( const char* name ) { return ZUI::zuiFindByName( name )->getI( "disabled", 0 ); }
	static double rate( int r ) { return kSystem.paramGetReactionRate( r ); }

	// A = B, one experiment observed in A (41 points of the closed form for
	// k+1 = 1.5, k-1 = 0.5), the model starting from 0.5 and 1.5, the start
	// concentration held.
	static KineticExperiment* firstOrder( double sigma = 0 ) {
		EXPECT_TRUE( FitProject::mechanism( "A = B" ) );
		KineticExperiment* e = FitProject::experiment( { "A" }, 4.0 );
		FitProject::table();
		kSystem.paramSetReactionRate( 0, 0.5 );
		kSystem.paramSetReactionRate( 1, 1.5 );
		int count = 0;
		KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, 0, 0 );
		for ( int i = 0; i < count; i++ ) {
			ic[i].value = i == 0 ? 1.0 : 0.0;
			ic[i].fitFlag = 0;
		}
		FitProject::data(
		    e, 0, 41, 4.0, []( double t ) { return firstOrderA( 1.5, 0.5, t ); }, sigma );
		FitProject::simulate();
		experimentSelected = 0;
		return e;
	}
};

// ---------------------------------------------------------------- the road, message by message

TEST_F( Road, PanelStatesFromRequestToDiscard ) {
	firstOrder();
	revertToParamsStackPush(); // as a project load leaves it
	const double before0 = rate( 0 ), before1 = rate( 1 );

	// The request: without a pool the fit runs at once; its completion waits
	// in the queue, and until it is handled the fit is the worker's.
	send( "type=Vek_PerformModelFit domain=2" );
	EXPECT_EQ( 1, modelFitOnWorker() );
	EXPECT_EQ( 0, hidden( "stopMultiFit" ) );
	EXPECT_EQ( 1, hidden( "performModelFit1" ) );
	EXPECT_EQ( 1, hidden( "performModelFit2" ) );
	for ( const char* b : { "acceptFit", "refineFit", "discardFit", "exportFit" } )
		EXPECT_EQ( 1, disabled( b ) ) << b;
	EXPECT_EQ( 2, gLastFitDomain );
	EXPECT_EQ( 1, Vek_PlotBestModelFit );

	struct Step {
		const char* message; // null: the completion and results already queued
		int stop, fit, accept, acceptOff, discard, revert, revertOff, stack;
		double k1, k2; // kSystem's rates after the step (<0: the fitted ones)
	} steps[] = {
	    { nullptr, 1, 0, 0, 0, 0, 1, 1, 1, before0, before1 },
	    // Accept pushes the values before and after it.
	    { "type=Vek_CopyFitToModel", 1, 0, 0, 1, 1, 0, 0, 3, -1, -1 },
	    // The top equals the values: dropped, the values before the accept back.
	    { "type=Vek_RevertParams", 1, 0, 0, 1, 1, 0, 0, 2, before0, before1 },
	    { "type=Vek_DiscardFit", 1, 0, 1, 1, 1, 1, 1, 2, before0, before1 },
	};
	double fitted0 = 0, fitted1 = 0;
	for ( const Step& s : steps ) {
		SCOPED_TRACE( s.message ? s.message : "completion" );
		if ( s.message ) send( s.message );
		pump();
		if ( !s.message ) {
			EXPECT_EQ( 0, modelFitOnWorker() );
			ASSERT_EQ( FT_MODEL, lastModelFit.fitFuncType );
			fitted0 = lastModelFit.paramByName( "k+1" )->bestFitValue;
			fitted1 = lastModelFit.paramByName( "k-1" )->bestFitValue;
			EXPECT_NEAR( 1.5, fitted0, 1e-4 );
			EXPECT_NEAR( 0.5, fitted1, 1e-4 );
			EXPECT_EQ( 0, hidden( "g_fitResultPanel" ) );
			EXPECT_STREQ( "", ZUI::zuiFindByName( "fitStatus" )->getS( "text", "?" ) );
		}
		EXPECT_EQ( s.stop, hidden( "stopMultiFit" ) );
		EXPECT_EQ( s.fit, hidden( "performModelFit2" ) );
		EXPECT_EQ( s.accept, hidden( "acceptFit" ) );
		EXPECT_EQ( s.acceptOff, disabled( "acceptFit" ) );
		EXPECT_EQ( s.discard, hidden( "discardFit" ) );
		EXPECT_EQ( s.revert, hidden( "revertFit" ) );
		EXPECT_EQ( s.revertOff, disabled( "revertFit" ) );
		EXPECT_EQ( s.stack, revertToParamsStackCount() );
		EXPECT_NEAR( s.k1 < 0 ? fitted0 : s.k1, rate( 0 ), 1e-12 );
		EXPECT_NEAR( s.k2 < 0 ? fitted1 : s.k2, rate( 1 ), 1e-12 );
	}
	EXPECT_EQ( FT_NONE, globalFit.fitFuncType );
	EXPECT_EQ( 0, Vek_PlotBestModelFit );
	EXPECT_EQ( 1, hidden( "g_fitResultPanel" ) );
	EXPECT_TRUE( boxes().empty() );
}

TEST_F( Road, RevertAfterAnEditRestoresTheTopWithoutDroppingIt ) {
	firstOrder();
	revertToParamsStackPush();
	kSystem.paramSetReactionRate( 0, 9.0 );
	revertToParamsStackPush();
	kSystem.paramSetReactionRate( 0, 7.0 );
	gModelParamsDirty = 1;
	globalFit.fitFuncType = FT_MODEL;
	send( "type=Vek_RevertParams" );
	EXPECT_EQ( 9.0, rate( 0 ) );
	EXPECT_EQ( 2, revertToParamsStackCount() );
	send( "type=Vek_RevertParams" ); // now clean: the top equals the values, the one below comes back
	EXPECT_EQ( 0.5, rate( 0 ) );
	EXPECT_EQ( 1, revertToParamsStackCount() );
	send( "type=Vek_RevertParams" ); // one left: loaded, kept
	EXPECT_EQ( 1, revertToParamsStackCount() );
	revertStackClear();
	send( "type=Vek_RevertParams" ); // empty: nothing
	EXPECT_EQ( 0.5, rate( 0 ) );
}

TEST_F( Road, SigmaUnavailableAndNothingToFit ) {
	struct Case {
		const char* what;
		int experiments;   // observed experiments
		int sigmaOnSecond; // the second has sigma
		int forceOne;      // one normalisation for all
		int exclude;       // all excluded
		const char* extra; // more keys of the request
		const char* box;   // the box, or "" (the fit runs)
	} cases[] = {
	    { "two observables, one without sigma", 2, 1, 0, 0, "", "Sigma Unavailable" },
	    { "warned already", 2, 1, 0, 0, " alreadyWarnedUserAboutNormalization=1", "" },
	    { "one normalisation for all", 2, 1, 1, 0, "", "" },
	    { "one observable", 1, 0, 0, 0, "", "" },
	    { "all excluded", 2, 1, 0, 1, "", "Nothing to Fit" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		FitProject::reset();
		clearOthers();
		ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
		for ( int i = 0; i < c.experiments; i++ ) {
			KineticExperiment* e = FitProject::experiment( { "A" }, 4.0 );
			e->properties.putI( "excludeFromGlobalFits", c.exclude );
		}
		FitProject::table();
		for ( int i = 0; i < c.experiments; i++ )
			FitProject::data(
			    kSystem.experiments.items[i], 0, 21, 4.0,
			    []( double t ) { return firstOrderA( 1.5, 0.5, t ); }, i == 1 && c.sigmaOnSecond ? 0.01 : 0 );
		FitProject::simulate();
		globalFit.forceHomogenousNormalization = c.forceOne;
		send( ( std::string( "type=Vek_PerformModelFit domain=2" ) + c.extra ).c_str() );
		pump();
		std::vector<std::string> b = boxes();
		if ( *c.box ) {
			ASSERT_EQ( 1u, b.size() );
			EXPECT_EQ( c.box, b[0] );
			EXPECT_EQ( 0, modelFitOnWorker() );
			EXPECT_EQ( 0, hidden( "performModelFit2" ) ) << "the panel is not touched";
			if ( !strcmp( c.box, "Sigma Unavailable" ) ) {
				ZHashTable* open = nullptr;
				for ( ZHashTable* m : others )
					if ( m->isS( "type", "zuiDialogOpen" ) ) open = m;
				EXPECT_STREQ(
				    "type=Vek_PerformModelFit domain=2 refit=0 alreadyWarnedUserAboutNormalization=1",
				    open->getS( "okMsg", "" ) );
				EXPECT_STREQ( "Fit Anyway", open->getS( "dlgOKText", "" ) );
				EXPECT_STREQ( "Estimate...", open->getS( "dlgCancelText", "" ) );
			}
		} else {
			EXPECT_TRUE( b.empty() ) << b[0];
			EXPECT_EQ( FT_MODEL, lastModelFit.fitFuncType );
		}
	}
}

TEST_F( Road, RefineCountsAndStartsFromTheLastResult ) {
	firstOrder();
	kSystem.paramSetReactionRate( 0, 0.3 );
	send( "type=Vek_PerformModelFit domain=1" );
	pump();
	ASSERT_EQ( FT_MODEL, globalFit.fitFuncType );
	EXPECT_EQ( 0, gRefitCount );
	for ( int round = 1; round <= 2; round++ ) {
		const double best = globalFit.paramByName( "k+1" )->bestFitValue;
		send( "type=Vek_RefineFit" );
		ZHashTable* request = zMsgDequeue();
		ASSERT_TRUE( request );
		EXPECT_STREQ( "Vek_PerformModelFit", request->getS( "type", "" ) );
		EXPECT_EQ( 1, request->getI( "domain", 0 ) );
		EXPECT_EQ( 1, request->getI( "refit", 0 ) );
		zMsgDispatchNow( request );
		EXPECT_EQ( round, gRefitCount );
		EXPECT_EQ( best, globalFit.paramByName( "k+1" )->initialValue )
		    << "a refit starts from the last result";
		pump();
	}
	send( "type=Vek_PerformModelFit domain=1" );
	EXPECT_EQ( 0, gRefitCount );
	pump();
}

TEST_F( Road, BackgroundTasksOffRestoresThePanelAtOnce ) {
	firstOrder();
	Vek_threadPool = 0;
	send( "type=Vek_PerformModelFit domain=2" );
	EXPECT_EQ( 0, modelFitOnWorker() );
	EXPECT_EQ( 1, hidden( "stopMultiFit" ) );
	EXPECT_EQ( 0, hidden( "performModelFit2" ) );
	modelFitProgressUpdate( 6 );
	EXPECT_EQ( 1, hidden( "fitProgress" ) );
	pump();
	EXPECT_EQ( std::vector<std::string>{ "Background Tasks Off" }, boxes() );
	EXPECT_EQ( 0, countOthers( "Vek_DataFitComplete" ) );
	EXPECT_EQ( FT_NONE, lastModelFit.fitFuncType );
}

// A = B, a series of three members whose data carry gains 1, 1.2 and 0.8,
// fitted with series scale factors.
void seriesWithScaleFactors() {
	ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
	FitProject::experiment( { "A" }, 4.0 );
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.addSeriesExperiment( 0, 0, 0, 0 );
		kSystem.addSeriesExperiment( 0, 0, 0, 0 );
	}
	renameExperiments( kSystem );
	FitProject::table();
	ASSERT_EQ( 0, setSeriesScaling( kSystem.experiments.items[0], 1 ) );
	FitProject::table();
	kSystem.paramSetReactionRate( 0, 1.0 );
	kSystem.paramSetReactionRate( 1, 1.0 );
	const double gains[] = { 1.0, 1.2, 0.8 };
	for ( int i = 0; i < 3; i++ ) {
		int count = 0;
		KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, i, 0 );
		for ( int j = 0; j < count; j++ ) {
			ic[j].value = j == 0 ? 1.0 : 0.0;
			ic[j].fitFlag = 0;
		}
		double g = gains[i];
		FitProject::data( kSystem.experiments.items[i], 0, 31, 4.0,
		                  [g]( double t ) { return g * firstOrderA( 1.5, 0.5, t ); } );
	}
	for ( const char* n : { "scale_1a", "scale_1b", "scale_1c" } )
		ASSERT_TRUE( kSystem.paramGetByName( n ) ) << n;
	FitProject::simulate();
	experimentSelected = 0;
}

TEST_F( Road, ASeriesWithScaleFactorsIsFittedInTwoStages ) {
	seriesWithScaleFactors();
	send( "type=Vek_PerformModelFit domain=1 alreadyWarnedUserAboutNormalization=1" );
	for ( const char* n : { "scale_1a", "scale_1b", "scale_1c" } )
		EXPECT_EQ( 0, fitSystem.paramGetByName( n )->fitFlag ) << "first stage holds " << n;
	std::vector<ZHashTable*> done = queuedOf( "Vek_DataFitComplete" );
	ASSERT_EQ( 1u, done.size() );
	EXPECT_EQ( 1, done[0]->getI( "fitScaleFactors", 0 ) );
	zMsgDispatchNow( done[0] );
	// The second stage is queued, and then runs.
	std::vector<ZHashTable*> second = queuedOf( "Vek_PerformModelFit" );
	ASSERT_EQ( 1u, second.size() );
	EXPECT_EQ( 1, second[0]->getI( "fitScaleFactors", 0 ) );
	zMsgDispatchNow( second[0] );
	// One factor stays held (the best member's), the others are fitted, in
	// the fit and in the model's table.
	int freed = 0;
	for ( const char* n : { "scale_1a", "scale_1b", "scale_1c" } ) {
		freed += fitSystem.paramGetByName( n )->fitFlag;
		EXPECT_EQ( fitSystem.paramGetByName( n )->fitFlag, kSystem.paramGetByName( n )->fitFlag ) << n;
	}
	EXPECT_EQ( 2, freed );
	pump();
	EXPECT_EQ( 0, countOthers( "Vek_PerformModelFit" ) );
	ASSERT_EQ( FT_MODEL, lastModelFit.fitFuncType );
	// Against the held member the gains come back as ratios.
	double a = lastModelFit.paramByName( "scale_1a" )->bestFitValue;
	double b = lastModelFit.paramByName( "scale_1b" )->bestFitValue;
	double c = lastModelFit.paramByName( "scale_1c" )->bestFitValue;
	EXPECT_NEAR( 1.2, b / a, 1e-3 );
	EXPECT_NEAR( 0.8, c / a, 1e-3 );
}

// A batch waits for the completion of its request, which carries its keys.
// A request sent again (the second stage of a series fit, "Fit Anyway")
// keeps them, and a request that ends without a fit tells the batch so.
TEST_F( Road, ABatchsRequestReachesTheBatchWhateverBecomesOfIt ) {
	auto batchSteps = [this]() {
		std::vector<std::string> out;
		for ( ZHashTable* m : others )
			if ( m->isS( "type", "Vek_BatchProcess" ) )
				out.push_back( std::string( m->getS( "phase", "" ) ) +
				               " valid=" + std::to_string( m->getI( "valid", -1 ) ) +
				               " trial=" + std::to_string( m->getI( "trial", -1 ) ) );
		return out;
	};
	// The text of the box the batch shows when its step among `others` runs.
	auto batchBox = [this]() {
		std::vector<ZHashTable*> steps;
		for ( ZHashTable* m : others )
			if ( m->isS( "type", "Vek_BatchProcess" ) ) steps.push_back( m );
		if ( steps.size() != 1 ) return std::string( "(not one batch step)" );
		ZHashTable* step = new ZHashTable( 16 );
		step->copyFrom( *steps[0] );
		zMsgDispatchNow( step );
		std::string text = "(no box)";
		while ( ZHashTable* m = zMsgDequeue() ) {
			if ( m->isS( "type", "Vek_MessageBox" ) && m->isS( "msgTitle", "Batch Fit Aborted" ) )
				text = m->getS( "msgText", "" );
			delete m;
		}
		return text;
	};
	// The second stage of a series fit.
	seriesWithScaleFactors();
	send( "type=Vek_PerformModelFit domain=1 alreadyWarnedUserAboutNormalization=1 msgAppend='batchFit=1 "
	      "trial=5'" );
	pump();
	EXPECT_EQ( std::vector<std::string>{ "fitComplete valid=1 trial=5" }, batchSteps() );
	EXPECT_EQ( FT_MODEL, lastModelFit.fitFuncType );

	// "Fit Anyway", and "Estimate..." in its place.
	FitProject::reset();
	clearOthers();
	ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
	for ( int i = 0; i < 2; i++ )
		FitProject::experiment( { "A" }, 4.0 );
	FitProject::table();
	for ( int i = 0; i < 2; i++ )
		FitProject::data( kSystem.experiments.items[i], 0, 21, 4.0,
		                  []( double t ) { return firstOrderA( 1.5, 0.5, t ); } );
	FitProject::simulate();
	send( "type=Vek_PerformModelFit domain=2 msgAppend='batchFit=1 trial=3'" );
	pump();
	ZHashTable* open = nullptr;
	for ( ZHashTable* m : others )
		if ( m->isS( "type", "zuiDialogOpen" ) ) open = m;
	ASSERT_TRUE( open );
	EXPECT_STREQ( "Sigma Unavailable", open->getS( "title", "" ) );
	std::string ok = open->getS( "okMsg", "" ), cancel = open->getS( "cancelMsg", "" );
	EXPECT_TRUE( batchSteps().empty() ) << "the request waits for the answer";
	clearOthers();
	zMsgQueue( "%s", cancel.c_str() );
	pump();
	EXPECT_EQ( std::vector<std::string>{ "fitComplete valid=0 trial=3" }, batchSteps() );
	// The batch ends, and its box says why: Estimate was chosen, not a fit
	// that did not converge or was stopped.
	EXPECT_EQ( "The batch stopped at trial 3 without a fit: \"Estimate...\" was chosen in the \"Sigma "
	           "Unavailable\" box, to estimate the sigma of the data before fitting; estimating it ends the "
	           "batch.",
	           batchBox() );
	clearOthers();
	zMsgQueue( "%s", ok.c_str() );
	pump();
	EXPECT_EQ( std::vector<std::string>{ "fitComplete valid=1 trial=3" }, batchSteps() );
	EXPECT_EQ( FT_MODEL, lastModelFit.fitFuncType );

	// Requests that end without a fit.
	struct Case {
		const char* what;
		int exclude, threadPool;
		const char* why; // the batch's box after the trial
	} cases[] = {
	    { "all experiments excluded", 1, 1, "nothing is selected for fitting" },
	    { "background tasks off", 0, 0, "background tasks are switched off (Vek_threadPool is 0)" } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		clearOthers();
		lastModelFit.clear();
		for ( int i = 0; i < 2; i++ )
			kSystem.experiments.items[i]->properties.putI( "excludeFromGlobalFits", c.exclude );
		Vek_threadPool = c.threadPool;
		send( "type=Vek_PerformModelFit domain=2 alreadyWarnedUserAboutNormalization=1 msgAppend='batchFit=1 "
		      "trial=7'" );
		pump();
		EXPECT_EQ( std::vector<std::string>{ "fitComplete valid=0 trial=7" }, batchSteps() );
		EXPECT_EQ( std::string( "The batch stopped at trial 7 without a fit: " ) + c.why + ".", batchBox() );
		EXPECT_EQ( FT_NONE, lastModelFit.fitFuncType );
		Vek_threadPool = 1;
	}
}

// A fit whose simulation stops short (the project's trial budget, which the
// fit's systems take with their copy, is too small for it): no result is
// shown nor offered (Accept, Refine, Export, Discard), the status line says
// the fit was not computed, naming the experiment and where its simulation
// ended, and the model keeps its rates.
TEST_F( Road, AFitWhoseSimulationStopsShortShowsNoResultAndSaysWhy ) {
	firstOrder();
	lastModelFit.clear();
	kSystem.experiments.items[0]->properties.putS( "name", "Experiment 1" );
	kSystem.simulationTrialBudget = 5;
	send( "type=Vek_PerformModelFit domain=1 alreadyWarnedUserAboutNormalization=1" );
	pump();
	kSystem.simulationTrialBudget = KineticSystem::defaultSimulationTrialBudget;
	EXPECT_EQ( 0, modelFitOnWorker() );
	EXPECT_EQ( 1, hidden( "fitResultPanel" ) );
	for ( const char* action : { "acceptFit", "refineFit", "exportFit", "discardFit" } )
		EXPECT_EQ( 1, hidden( action ) ) << action << ": there is no result to act on";
	EXPECT_EQ( FT_NONE, lastModelFit.fitFuncType ) << "no fit is kept";
	const std::string status = ZUI::zuiFindByName( "fitStatus" )->getS( "text", "" );
	EXPECT_EQ( 0u, status.find( "Fit not computed: the simulation of Experiment 1 stopped short at t = " ) )
	    << status;
	const std::string why = " of 4: the simulation's budget of trial steps is spent.";
	EXPECT_EQ( status.size() - why.size(), status.find( why ) ) << status;
	EXPECT_EQ( 0.5, rate( 0 ) );
	EXPECT_EQ( 1.5, rate( 1 ) );
}

// ---------------------------------------------------------------- on the pool: refusals and a stop

// A task named "fit" that holds the pool's fit slot until released.
struct Blocker {
	std::atomic<int> started{ 0 }, release{ 0 };
	static void run( void* arg ) {
		Blocker* b = static_cast<Blocker*>( arg );
		b->started = 1;
		while ( !b->release )
			std::this_thread::yield();
	}
};

TEST_F( Road, RequestsDuringAFitAreRefusedAndAStopEndsIt ) {
	firstOrder();
	g_pThreadPool = new ThreadPool();
	g_pThreadPool->alloc( 2 );
	fitRequest = 0;
	Blocker blocker;
	ASSERT_EQ( 1, g_pThreadPool->setTask( "fit", Blocker::run, &blocker, nullptr, 0 ) );
	ASSERT_TRUE( waitUntil( [&] { return blocker.started.load() == 1; } ) );

	send( "type=Vek_PerformModelFit domain=2" );
	ASSERT_EQ( 1, modelFitOnWorker() );
	modelFitProgressUpdate( 5 );
	EXPECT_EQ( 0, hidden( "fitProgress" ) ) << "the running fit shows its progress";
	KineticParameterInfo* k = kSystem.paramGetByName( "k+1" );
	const double start = globalFit.paramByName( "k+1" )->initialValue;

	// Refused while the worker owns the fit: nothing of the fit changes.
	send( "type=Vek_PerformModelFit domain=1" );
	send( "type=Vek_RefineFit" );
	send( "type=Vek_UpdateStdErrBoundaries" );
	send( "type=Vek_DiscardFit" );
	send( "type=Vek_CopyFitToModel" );
	resetDatafit( 1 );
	EXPECT_EQ( 2, gLastFitDomain );
	EXPECT_EQ( 0, gRefitCount );
	EXPECT_EQ( FT_MODEL, globalFit.fitFuncType );
	EXPECT_EQ( 0, stdErrBoundFits.fitCount );
	EXPECT_EQ( start, globalFit.paramByName( "k+1" )->initialValue );
	EXPECT_EQ( 0.5, k->value );
	EXPECT_EQ( 0, countOf( "Vek_PerformModelFit" ) );
	// A boundary edit waits for the fit, it is not lost.
	send( "type=Vek_ConstantBoundaryEdit name=xU val=5" );
	std::vector<ZHashTable*> waiting = queuedOf( "Vek_ConstantBoundaryEdit" );
	ASSERT_EQ( 1u, waiting.size() );
	EXPECT_GT( waiting[0]->getI( "__countdown__", 0 ), 0 );
	delete waiting[0];

	// The fit is held at its first simulation, then stopped.
	{
		PMutexLock hold( fitSystem.simulationLock );
		blocker.release = 1;
		ASSERT_TRUE( waitUntil( [] { return fitRequest.load() == 0; } ) ) << "the fit is past its wait";
		send( "type=Vek_StopFitting" );
		EXPECT_EQ( 1, fitRequest.load() );
	}
	std::vector<ZHashTable*> done;
	ASSERT_TRUE( waitUntil( [&] {
		for ( ZHashTable* m : queuedOf( "Vek_DataFitComplete" ) )
			done.push_back( m );
		return !done.empty();
	} ) );
	EXPECT_EQ( 1, done[0]->getI( "aborted", 0 ) );
	zMsgDispatchNow( done[0] );
	pump();
	EXPECT_EQ( 0, modelFitOnWorker() );
	EXPECT_EQ( 1, hidden( "stopMultiFit" ) );
	EXPECT_EQ( 0, hidden( "performModelFit2" ) );
	modelFitProgressUpdate( 6 );
	EXPECT_EQ( 1, hidden( "fitProgress" ) );
	if ( lastModelFit.fitFuncType == FT_MODEL ) {
		EXPECT_STREQ( "Fit interrupted by user.", ZUI::zuiFindByName( "fitStatus" )->getS( "text", "" ) );
	}
}

// While a ChiScape run goes on, Fit Series, Fit All and Refine each say in
// a box why they are refused, and no fit starts.
TEST_F( Road, FitsAskedForDuringAChiScapeRunSayWhyInABox ) {
	firstOrder();
	gLastFitDomain = 2;
	gComputingChiScape = true;
	send( "type=Vek_PerformModelFit domain=1" );
	send( "type=Vek_PerformModelFit domain=2" );
	send( "type=Vek_RefineFit" );
	gComputingChiScape = false;
	pump();
	EXPECT_EQ( ( std::vector<std::string>{ "Fit Not Possible", "Fit Not Possible", "Fit Not Possible" } ),
	           boxes() );
	for ( ZHashTable* m : others ) {
		if ( m->isS( "type", "Vek_MessageBox" ) ) {
			EXPECT_NE( std::string::npos, std::string( m->getS( "msgText", "" ) ).find( "ChiScape" ) );
		}
	}
	EXPECT_EQ( 0, modelFitOnWorker() );
	EXPECT_EQ( 0, gRefitCount );
	EXPECT_EQ( FT_NONE, globalFit.fitFuncType );
}

// The progress line under the fit buttons, frame by frame: how long the
// model fit has run, the batch's trial, hidden when nothing runs.
TEST_F( Road, TheProgressLineShowsARunningFit ) {
	ASSERT_TRUE( ZUI::zuiFindByName( "fitProgress" ) );
	struct Case {
		const char* what;
		int fitType, onWorker, trial;
		double now;
		const char* text; // null: hidden
	} cases[] = {
	    { "nothing runs", FT_MODEL, 0, 0, 10, nullptr },
	    { "a model fit starts", FT_MODEL, 1, 0, 20, "Fitting... 0 s" },
	    { "2.5 s later", FT_MODEL, 1, 0, 22.5, "Fitting... 2 s" },
	    { "in a batch", FT_MODEL, 1, 3, 24, "Batch trial 3: fitting... 4 s" },
	    { "the batch between fits", FT_MODEL, 0, 3, 25, "Batch trial 3: loading the data..." },
	    { "the next fit counts afresh", FT_MODEL, 1, 0, 30, "Fitting... 0 s" },
	    { "an analytic fit is no model fit", 1, 1, 0, 31, nullptr },
	    { "done", FT_MODEL, 0, 0, 40, nullptr },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		globalFit.fitFuncType = c.fitType;
		globalFitHandedToWorker( c.onWorker );
		batchTrialRunning = c.trial;
		modelFitProgressUpdate( c.now );
		ZUI* line = ZUI::zuiFindByName( "fitProgress" );
		EXPECT_EQ( c.text ? 0 : 1, line->getI( "hidden", 0 ) );
		if ( c.text ) {
			EXPECT_STREQ( c.text, line->getS( "text", "" ) );
		}
	}
	globalFitHandedToWorker( 0 );
	globalFit.fitFuncType = FT_NONE;
	batchTrialRunning = 0;
}

// ---------------------------------------------------------------- end to end

// A = B and A + B = C over two experiments with different start
// concentrations, A and C observed; data simulated at known rates plus
// Gaussian noise of a fixed seed.
struct EndToEnd : Road {
	const double truth[4] = { 2.0, 0.5, 3.0, 0.2 };

	void build() {
		ASSERT_TRUE( FitProject::mechanism( "A = B\nA + B = C" ) );
		for ( int i = 0; i < 2; i++ )
			FitProject::experiment( { "A", "C" }, 3.0 );
		FitProject::table();
		for ( int r = 0; r < 4; r++ )
			kSystem.paramSetReactionRate( r, truth[r] );
		const double a0[] = { 1.0, 2.0 };
		for ( int i = 0; i < 2; i++ ) {
			int count = 0;
			KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, i, 0 );
			for ( int j = 0; j < count; j++ ) {
				ic[j].value = j == kSystem.reagentFindByName( "A" ) ? a0[i] : 0.0;
				ic[j].fitFlag = 0;
			}
		}
		{
			PMutexLock guard( kSystem.simulationLock );
			kSystem.compile();
			kSystem.simulate( 1, -1 );
		}
		std::mt19937 rng( 1969 );
		std::normal_distribution<double> noise( 0.0, 0.002 );
		for ( int i = 0; i < 2; i++ )
			for ( int slot = 0; slot < 2; slot++ ) {
				KineticExperiment* e = kSystem.experiments.items[i];
				FitProject::data(
				    e, slot, 61, 3.0,
				    [&]( double t ) { return e->getTraceOCSLERP( t, slot, 0 ) + noise( rng ); }, 0.002 );
			}
		// The fit starts well away from the truth.
		const double start[] = { 1.0, 1.0, 1.0, 1.0 };
		for ( int r = 0; r < 4; r++ )
			kSystem.paramSetReactionRate( r, start[r] );
	}
};

TEST_F( EndToEnd, FittedAndAcceptedThroughMessagesWhileEditsArrive ) {
	build();
	g_pThreadPool = new ThreadPool();
	g_pThreadPool->alloc( 2 );
	fitRequest = 0;

	// Saves aim at a folder of this test's own; every one must be refused.
	char folder[] = "e2eSaveXXXXXX";
	ASSERT_TRUE( mkdtemp( folder ) );
	const std::string target = std::string( folder ) + "/during fit.mec";

	send( "type=Vek_PerformModelFit domain=2" );
	ASSERT_EQ( 1, modelFitOnWorker() );
	// Until the completion comes: values, options, Save, Refine, bound
	// updates and boundary edits, dispatched as the frame loop would.
	int rounds = 0, saveRefusals = 0, otherBoxes = 0;
	std::vector<ZHashTable*> done;
	bool completed = waitUntil(
	    [&] {
		    zMsgQueue( "type=Vek_ModelValueEdited" );
		    zMsgQueue( "type=Vek_SetProjectOption key=fitConcentrationBoundaryPercent val=%d",
		               5 + rounds % 3 );
		    zMsgQueue( "type=Vek_fitConcentrationBoundaryPercent val=%d", 5 + rounds % 2 );
		    zMsgQueue( "type=Vek_RefineFit" );
		    ZHashTable* save = new ZHashTable( 8 );
		    save->putS( "type", "Vek_Save" );
		    save->putS( "filespec", target.c_str() );
		    zMsgQueue( save );
		    zMsgQueue( "type=Vek_UpdateStdErrBoundaries" );
		    zMsgQueue( "type=Vek_ConstantBoundaryEdit name=xU val=%d", rounds );
		    zMsgQueue( "type=Vek_PlotBestModelFit val=1" );
		    if ( ZVarPtr* v = zVarsLookup( "Vek_fitMaxFitTime" ) ) v->setFromDouble( 30 + rounds % 5 );
		    kSystem.paramSetReactionRate( 3, 1.0 + ( rounds % 2 ) * 1e-3 ); // a value field at work
		    rounds++;
		    while ( ZHashTable* m = zMsgDequeue() ) {
			    if ( m->isS( "type", "Vek_DataFitComplete" ) ) {
				    done.push_back( m );
			    } else if ( m->isS( "type", "Vek_MessageBox" ) ) {
				    ( m->isS( "msgTitle", "Save Not Possible" ) ? saveRefusals : otherBoxes )++;
				    delete m;
			    } else if ( m->getI( "__countdown__", 0 ) > 0 || m->isS( "type", "Vek_ModelDirty" ) ||
			                m->isS( "type", "ZUISet" ) )
				    delete m; // waits or marks simulations; not this test's business
			    else
				    zMsgDispatchNow( m );
		    }
		    return !done.empty();
	    },
	    600 );
	ASSERT_TRUE( completed );
	EXPECT_GT( rounds, 1 );
	EXPECT_EQ( 0, gRefitCount ) << "every refine was refused";
	EXPECT_EQ( rounds, saveRefusals ) << "every save was refused with a box";
	EXPECT_EQ( 0, otherBoxes );
	EXPECT_NE( 0, access( target.c_str(), F_OK ) ) << "nothing saved";
	EXPECT_EQ( 0, done[0]->getI( "aborted", -1 ) );
	EXPECT_EQ( 1, done[0]->getI( "valid", 0 ) );
	zMsgDispatchNow( done[0] );
	pump();
	ASSERT_EQ( FT_MODEL, lastModelFit.fitFuncType );
	send( "type=Vek_CopyFitToModel" );
	pump();
	for ( int r = 0; r < 4; r++ )
		EXPECT_NEAR( truth[r], rate( r ), 0.03 * truth[r] ) << kSystem.reactionGetRateName( r );
	EXPECT_EQ( 1, globalFit.properties.getI( "fitCopiedToModel", 0 ) );
	EXPECT_EQ( 0, modelFitOnWorker() );
	EXPECT_EQ( 0, rmdir( folder ) ) << "the folder is still empty: no file, no temporary file";
}

} // namespace
