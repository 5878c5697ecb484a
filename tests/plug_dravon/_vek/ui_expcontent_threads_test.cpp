// Structural edits of experiment content while the worker pool simulates
// the same system: each edit waits for the simulation lock, the system is
// simulated again afterwards with the new structure, and nothing races
// (the ThreadSanitizer build runs this program).
#include "expcontent.h"
#include "ui_expconc.h"
#include "vek_threadpool.h"

#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

EXPCONTENT_TEST_GLOBALS()

namespace {

struct ContentThreads : ExpContent {
	void SetUp() override {
		ExpContent::SetUp();
		zMsgMutex = queueLockHook;
		build( "A + B = C" );
		{
			PMutexLock lock( kSystem.simulationLock );
			exp( 0 )->observableInstructions.add( strdup( "C" ) );
		}
		compileAll();
		conc( 0, 0, 0 )->value = 1;
		conc( 0, 0, 1 )->value = 2;
		kSystem.paramSetReactionRate( 0, 1.0 );
		kSystem.paramSetReactionRate( 1, 0.5 );
	}
	void TearDown() override {
		delete g_pThreadPool;
		g_pThreadPool = nullptr;
		fitRequest.store( 0 );
		drain();
		zMsgMutex = nullptr;
		ExpContent::TearDown();
	}
	static void markAllDirty() {
		PMutexLock guard( kSystem.statusLock );
		for ( int i = 0; i < kSystem.experiments.count; i++ )
			kSystem.experiments.items[i]->simulationStatus = KSS_DIRTY;
	}
	static bool allSimulated() {
		PMutexLock guard( kSystem.statusLock );
		for ( int i = 0; i < kSystem.experiments.count; i++ )
			if ( kSystem.experiments.items[i]->simulationStatus != KSS_SIMULATED ) return false;
		return true;
	}
	// Dispatches what the edit queued (its Vek_ModelDirty marks the series),
	// asks the pool again and waits (bounded) until every experiment is
	// simulated.
	void resimulate() {
		while ( ZHashTable* m = zMsgDequeue() ) {
			if ( m->isS( "type", "Vek_ModelDirty" ) ) zMsgHandlerOf( "Vek_ModelDirty" )( m );
			delete m;
		}
		markAllDirty();
		for ( int tries = 0; tries < 20000 && !allSimulated(); tries++ ) {
			TP_REQUEST_simulate( &kSystem );
			usleep( 1000 );
		}
		// A request made while the last one ran may still be pending: the
		// pool finishes before the test reads what the simulations write.
		for ( int tries = 0; tries < 20000 && g_pThreadPool->taskCount( "simulate", nullptr, nullptr );
		      tries++ )
			usleep( 1000 );
	}
};

TEST_F( ContentThreads, AnEditWaitsForTheSimulationLock ) {
	std::promise<void> held, editStarting;
	std::atomic<bool> editDone( false ), doneWhileHeld( false );
	std::thread holder( [&]() {
		PMutexLock lock( kSystem.simulationLock );
		held.set_value();
		editStarting.get_future().wait();
		usleep( 20000 ); // gives a wrong edit every chance to finish early
		doneWhileHeld = editDone.load();
	} );
	held.get_future().wait();
	std::thread editor( [&]() {
		editStarting.set_value();
		send( "type=Vek_InitialConcSeriesEdit exp=0 which=0 seriesCount=3 val0=1 val1=2 val2=3" );
		editDone = true;
	} );
	editor.join();
	holder.join();
	EXPECT_FALSE( doneWhileHeld.load() );
	EXPECT_TRUE( editDone.load() );
	EXPECT_EQ( 3, kSystem.experiments.count );
}

TEST_F( ContentThreads, StructuralEditsWhileThePoolSimulates ) {
	g_pThreadPool = new ThreadPool();
	g_pThreadPool->alloc( 2 );
	struct Edit {
		const char* msg;
		int experiments; // count afterwards
		int steps;       // mixing steps of the master afterwards
	} edits[] = {
	    { "type=Vek_InitialConcSeriesEdit exp=0 which=0 seriesCount=3 val0=1 val1=2 val2=3", 3, 1 },
	    { "type=Vek_NewMixingStep", 3, 2 },
	    { "type=Vek_ObservableExpressionChanged which=1 text=B", 3, 2 },
	    { "type=Vek_InitialConcSeriesEdit exp=0 which=0 seriesCount=5 val0=1 val1=2 val2=3 val3=4 val4=5", 5,
	      2 },
	    { "type=Vek_DelMixingStep", 1, 1 }, // the open step held the series variable
	    { "type=Vek_ObservableExpressionChanged which=1 text=''", 1, 1 },
	    { "type=Vek_InitialConcSeriesEdit exp=0 which=1 seriesCount=2 val0=2 val1=3", 2, 1 },
	};
	for ( const Edit& e : edits ) {
		SCOPED_TRACE( e.msg );
		markAllDirty();
		ASSERT_EQ( 1, TP_REQUEST_simulate( &kSystem ) ); // the pool simulates as the edit comes
		send( e.msg );
		resimulate();
		ASSERT_TRUE( allSimulated() );
		PMutexLock lock( kSystem.simulationLock );
		EXPECT_EQ( e.experiments, kSystem.experiments.count );
		for ( int i = 0; i < kSystem.experiments.count; i++ ) {
			KineticExperiment* x = exp( i );
			EXPECT_EQ( e.steps, x->mixstepCount ) << i;
			EXPECT_GT( x->traceC.cols, 2 ) << i;
			EXPECT_EQ( x->observableCount(), x->traceOC.rows ) << i;
		}
	}
}

} // namespace
