// Tests of the worker pool (ThreadPool) and the task "simulate": first in,
// first out, the per-name limit (also through TP_REQUEST_simulate), task
// counts, stopping while a task runs, the size rule, an edit made while a
// simulation runs, and the shell's start-up, per-frame update and shutdown.
// Threads meet on latches and on the pool's own counts, never on sleeps.
#include "_vek.h"
#include "latch.h"
#include "simsystem.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "zplatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// A count that threads wait on until it reaches zero.
// Argument record of the test tasks: what the task does, and counters that
// show whether it ran and whether its record was freed.
struct Probe {
	Latch* started = nullptr;          // counted down when the task begins
	Latch* gate = nullptr;             // the task waits here before it ends
	Latch* done = nullptr;             // counted down when the task ends
	std::mutex* orderLock = nullptr;   // guards order
	std::vector<int>* order = nullptr; // the task appends its number
	int number = 0;                    // the task's number
	std::atomic<int>* runs = nullptr;  // tasks run
	std::atomic<int>* freed = nullptr; // records freed
	Latch* freedLatch = nullptr;       // counted down when the record is freed

	~Probe() {
		if ( freed ) ( *freed )++;
		if ( freedLatch ) freedLatch->countDown();
	}
};

void probeTask( void* arg ) {
	Probe* p = static_cast<Probe*>( arg );
	if ( p->runs ) ( *p->runs )++;
	if ( p->started ) p->started->countDown();
	if ( p->gate ) p->gate->wait();
	if ( p->order ) {
		std::lock_guard<std::mutex> lock( *p->orderLock );
		p->order->push_back( p->number );
	}
	if ( p->done ) p->done->countDown();
}

int submit( ThreadPool& pool, const char* name, Probe* p, int maxSameName = 0 ) {
	return pool.setTask( name, probeTask, p, threadPoolDeleteArg<Probe>, maxSameName );
}

// Waits until the pool holds no task of that name (pending or active).
void waitIdle( ThreadPool& pool, const char* name ) {
	while ( pool.taskCount( name, nullptr, nullptr ) )
		sched_yield();
}

// ---------------------------------------------------------------------------
// Pool
// ---------------------------------------------------------------------------

TEST( ThreadPool, RunsTasksFirstInFirstOut ) {
	ThreadPool pool;
	pool.alloc( 1 );
	Latch started( 1 ), gate( 1 ), done( 9 );
	std::mutex orderLock;
	std::vector<int> order;
	// The first task holds the only worker until all are queued.
	Probe* first = new Probe;
	first->started = &started;
	first->gate = &gate;
	first->done = &done;
	first->orderLock = &orderLock;
	first->order = &order;
	ASSERT_EQ( 1, submit( pool, "order", first ) );
	started.wait();
	for ( int i = 1; i < 9; i++ ) {
		Probe* p = new Probe;
		p->number = i;
		p->done = &done;
		p->orderLock = &orderLock;
		p->order = &order;
		ASSERT_EQ( 1, submit( pool, i % 2 ? "order" : "other", p ) );
	}
	gate.countDown();
	done.wait();
	std::lock_guard<std::mutex> lock( orderLock );
	EXPECT_EQ( ( std::vector<int>{ 0, 1, 2, 3, 4, 5, 6, 7, 8 } ), order );
}

TEST( ThreadPool, LimitCountsPendingAndRunningTasksOfTheName ) {
	ThreadPool pool;
	pool.alloc( 1 );
	Latch started( 1 ), gate( 1 );
	std::atomic<int> runs( 0 ), freed( 0 );
	Probe* running = new Probe;
	running->started = &started;
	running->gate = &gate;
	running->runs = &runs;
	running->freed = &freed;
	ASSERT_EQ( 1, submit( pool, "simulate", running, 2 ) );
	started.wait();
	Probe* pending = new Probe;
	pending->runs = &runs;
	pending->freed = &freed;
	EXPECT_EQ( 1, submit( pool, "simulate", pending, 2 ) );

	Probe third;
	EXPECT_EQ( 0, pool.setTask( "simulate", probeTask, &third, threadPoolDeleteArg<Probe>, 2 ) )
	    << "a third same-named task is refused and stays the caller's";
	Probe* otherName = new Probe;
	otherName->runs = &runs;
	otherName->freed = &freed;
	EXPECT_EQ( 1, submit( pool, "fit", otherName, 2 ) ) << "the limit counts only its own name";
	Probe* unlimited = new Probe;
	unlimited->runs = &runs;
	unlimited->freed = &freed;
	EXPECT_EQ( 1, submit( pool, "simulate", unlimited, 0 ) ) << "0 sets no limit";

	gate.countDown();
	waitIdle( pool, nullptr );
	EXPECT_EQ( 4, runs.load() );
	EXPECT_EQ( 4, freed.load() ) << "every accepted record is freed by its deleter after its task";
}

TEST( ThreadPool, TaskCountByNameAndOverall ) {
	ThreadPool pool;
	pool.alloc( 1 );
	Latch started( 1 ), gate( 1 );
	Probe* active = new Probe;
	active->started = &started;
	active->gate = &gate;
	ASSERT_EQ( 1, submit( pool, "a", active ) );
	started.wait();
	std::string longName( 100, 'x' );
	const char* names[] = { "b", "b", "c", longName.c_str() };
	for ( const char* name : names )
		ASSERT_EQ( 1, submit( pool, name, new Probe ) );

	struct Case {
		const char* name;
		int pending, active;
	} cases[] = {
	    { "a", 0, 1 },     { "b", 2, 0 }, { "c", 1, 0 }, { "none", 0, 0 }, { longName.c_str(), 1, 0 },
	    { nullptr, 4, 1 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.name ? std::string( c.name ).substr( 0, 8 ) : "(null)" );
		int pending = -1, activeCount = -1;
		EXPECT_EQ( c.pending + c.active, pool.taskCount( c.name, &pending, &activeCount ) );
		EXPECT_EQ( c.pending, pending );
		EXPECT_EQ( c.active, activeCount );
	}
	EXPECT_EQ( 5, pool.taskCount( nullptr, nullptr, nullptr ) ) << "null count pointers are allowed";
	{
		ThreadPoolTaskListLock lock( pool );
		ASSERT_EQ( 4, pool.pendingTasks.count );
		EXPECT_EQ( THREADPOOL_TASK_NAME_SIZE - 1, (int)strlen( pool.pendingTasks.items[3].name ) )
		    << "a long name is cut to the field";
		EXPECT_EQ( -1, pool.pendingTasks.items[0].threadIndex );
		EXPECT_EQ( 0, pool.activeTasks.items[0].threadIndex );
	}
	gate.countDown();
	waitIdle( pool, nullptr );
}

// A worker inside a task when the pool is destroyed finishes the task; the
// pending tasks are dropped unrun with their records freed; the destructor
// returns only when every worker has ended.
TEST( ThreadPool, StoppingLetsTheRunningTaskFinishAndDropsPendingTasks ) {
	ThreadPool* pool = new ThreadPool;
	pool->alloc( 1 );
	fitRequest.store( 0 );
	Latch started( 1 ), gate( 1 ), done( 1 ), droppedFreed( 3 );
	std::atomic<int> runs( 0 ), freed( 0 );
	Probe* running = new Probe;
	running->started = &started;
	running->gate = &gate;
	running->done = &done;
	running->runs = &runs;
	running->freed = &freed;
	ASSERT_EQ( 1, submit( *pool, "fit", running ) );
	started.wait();
	for ( int i = 0; i < 3; i++ ) {
		Probe* p = new Probe;
		p->runs = &runs;
		p->freed = &freed;
		p->freedLatch = &droppedFreed;
		ASSERT_EQ( 1, submit( *pool, "simulate", p ) );
	}
	std::thread stopper( [pool] { delete pool; } );
	droppedFreed.wait(); // the pending tasks are gone while the worker still runs
	EXPECT_EQ( 1, runs.load() );
	EXPECT_EQ( 1, fitRequest.load() ) << "stopping asks running fits to stop";
	gate.countDown();
	stopper.join();
	// The destructor has returned, so the worker has ended after its task.
	done.wait();
	EXPECT_EQ( 1, runs.load() ) << "dropped tasks never run";
	EXPECT_EQ( 4, freed.load() );
	fitRequest.store( 0 );
}

TEST( ThreadPool, StoppedPoolRefusesTasksAndAllocRestartsIt ) {
	ThreadPool pool;
	pool.alloc( 2 );
	EXPECT_EQ( 2, pool.threads.count );
	pool.free();
	EXPECT_EQ( 0, pool.threads.count );
	Probe refused;
	EXPECT_EQ( 0, pool.setTask( "fit", probeTask, &refused, threadPoolDeleteArg<Probe>, 0 ) );
	pool.alloc( 3 );
	EXPECT_EQ( 3, pool.threads.count );
	Latch done( 1 );
	Probe* p = new Probe;
	p->done = &done;
	EXPECT_EQ( 1, submit( pool, "fit", p ) );
	done.wait();
	fitRequest.store( 0 );
}

TEST( ThreadPool, SizeRuleIsFourThreadsPerProcessorBelowThirty ) {
	struct Case {
		int processors, threads;
	} cases[] = { { 1, 4 },   { 2, 8 }, { 4, 16 }, { 7, 28 },      { 8, 29 },
	              { 64, 29 }, { 0, 4 }, { -3, 4 }, { 1 << 30, 29 } };
	for ( const Case& c : cases )
		EXPECT_EQ( c.threads, threadPoolSizeForProcessors( c.processors ) ) << c.processors << " processors";
}

// ---------------------------------------------------------------------------
// The task "simulate"
// ---------------------------------------------------------------------------

// An experiment whose simulation can be held inside: it signals that it
// runs, waits for the gate, then simulates as usual.
struct HeldExperiment : DravonExperiment {
	Latch* started = nullptr; // counted down when the simulation begins
	Latch* gate = nullptr;    // the simulation waits here
	std::atomic<int> runs{ 0 };

	explicit HeldExperiment( KineticSystem* s ) : DravonExperiment( s ) {}
	void simulatePulseChaseDravon( KineticVMCodeD* vmd, double* P ) override {
		runs++;
		if ( started ) started->countDown();
		if ( gate ) gate->wait();
		simulate( vmd, P, -1 );
	}
};

struct HeldSystem : DravonSystem {
	KineticExperiment* newExperiment() override {
		KineticExperiment* e = new HeldExperiment( this );
		e->ownsMeasured = 0;
		experiments.add( e );
		return e;
	}
};

struct SimulateTask : ::testing::Test {
	SimSystemT<HeldSystem> m;
	ThreadPool pool;

	void SetUp() override {
		ASSERT_TRUE( m.build( "A = B", 3 ) );
		for ( int i = 0; i < 3; i++ ) {
			m.e( i ).properties.putI( "isPulseChase", 1 ); // a master: its own time course through the hook
			m.e( i ).observableInstructions.add( strdup( "B" ) );
		}
		m.rebuild();
		m.rate( 0, 2.0 );
		for ( int i = 0; i < 3; i++ )
			m.ic( i, 0, "A", 1.0 );
		m.compile();
		pool.alloc( 1 );
		g_pThreadPool = &pool;
	}
	void TearDown() override {
		g_pThreadPool = nullptr;
		pool.free();
		fitRequest.store( 0 );
	}
	HeldExperiment& held( int i ) { return static_cast<HeldExperiment&>( m.e( i ) ); }
	int status( int i ) { return m.s.simulationStatusGet( &m.e( i ) ); }
	// A task behind everything submitted so far (one worker, first in first
	// out): when it has run, so have they.
	void drain() {
		Latch done( 1 );
		Probe* p = new Probe;
		p->done = &done;
		ASSERT_EQ( 1, submit( pool, "drain", p ) );
		done.wait();
	}
};

TEST_F( SimulateTask, AThirdRequestIsRefusedAndItsExperimentsWaitForThePendingTask ) {
	Latch started( 1 ), gate( 1 );
	held( 0 ).started = &started;
	held( 0 ).gate = &gate;

	m.s.simulationStatusMarkDirty( &m.e( 0 ) );
	ASSERT_EQ( 1, TP_REQUEST_simulate( &m.s ) );
	started.wait(); // the first task is inside experiment 0
	m.s.simulationStatusMarkDirty( &m.e( 1 ) );
	ASSERT_EQ( 1, TP_REQUEST_simulate( &m.s ) ); // pending
	m.s.simulationStatusMarkDirty( &m.e( 2 ) );
	EXPECT_EQ( 0, TP_REQUEST_simulate( &m.s ) ) << "one running and one pending: refused";
	EXPECT_EQ( KSS_QUEUED, status( 2 ) ) << "the refused request's experiment stays queued";
	int pending = 0, active = 0;
	EXPECT_EQ( 2, pool.taskCount( "simulate", &pending, &active ) );
	EXPECT_EQ( 1, pending );
	EXPECT_EQ( 1, active );

	gate.countDown();
	drain();
	for ( int i = 0; i < 3; i++ ) {
		EXPECT_EQ( 1, held( i ).runs.load() ) << "experiment " << i;
		EXPECT_EQ( KSS_SIMULATED, status( i ) ) << "experiment " << i;
		EXPECT_GT( m.e( i ).traceOC.cols, 2 );
	}
	EXPECT_EQ( 0, pool.taskCount( "simulate", nullptr, nullptr ) );
}

// The main thread marks experiments dirty while a simulation runs: the one
// being simulated stays dirty (it is simulated again later), the others end
// simulated.
TEST_F( SimulateTask, AnEditDuringTheSimulationLeavesTheExperimentDirty ) {
	Latch started( 1 ), gate( 1 );
	held( 1 ).started = &started;
	held( 1 ).gate = &gate;
	m.s.simulationStatusMarkDirty( nullptr );
	ASSERT_EQ( 1, TP_REQUEST_simulate( &m.s ) );
	started.wait();
	EXPECT_EQ( KSS_SIMULATING, status( 1 ) );
	m.s.simulationStatusMarkDirty( &m.e( 1 ) ); // the edit
	gate.countDown();
	drain();
	EXPECT_EQ( KSS_SIMULATED, status( 0 ) );
	EXPECT_EQ( KSS_DIRTY, status( 1 ) );
	EXPECT_EQ( KSS_SIMULATED, status( 2 ) );

	// The next request simulates it again.
	held( 1 ).started = nullptr;
	held( 1 ).gate = nullptr;
	ASSERT_EQ( 1, TP_REQUEST_simulate( &m.s ) );
	drain();
	EXPECT_EQ( KSS_SIMULATED, status( 1 ) );
	EXPECT_EQ( 2, held( 1 ).runs.load() );
}

TEST_F( SimulateTask, WithoutAPoolNothingIsQueued ) {
	g_pThreadPool = nullptr;
	m.s.simulationStatusMarkDirty( &m.e( 0 ) );
	EXPECT_EQ( 0, TP_REQUEST_simulate( &m.s ) );
	EXPECT_EQ( KSS_DIRTY, status( 0 ) ) << "the experiment waits for a pool, dirty";
	g_pThreadPool = &pool;
	EXPECT_EQ( 1, TP_REQUEST_simulate( &m.s ) );
	drain();
	EXPECT_EQ( KSS_SIMULATED, status( 0 ) );
}

TEST_F( SimulateTask, FixedStepsGiveAHundredPointsPerStep ) {
	struct Case {
		int fixedSteps, points; // points: -1 = adaptive (not 100)
	} cases[] = { { 1, 100 }, { 0, -1 } };
	m.e( 0 ).properties.putI( "isPulseChase", 0 ); // the engine's own simulation, which takes the count
	for ( const Case& c : cases ) {
		Vek_simFixedSteps = c.fixedSteps;
		m.s.simulationStatusMarkDirty( &m.e( 0 ) );
		ASSERT_EQ( 1, TP_REQUEST_simulate( &m.s ) );
		drain();
		if ( c.points > 0 )
			EXPECT_EQ( c.points, m.e( 0 ).traceC.cols );
		else
			EXPECT_NE( 100, m.e( 0 ).traceC.cols );
	}
	Vek_simFixedSteps = 0;
}

// The settings a simulation reads are those of its request: changed before
// the task gets the system's lock (the test holds it), they reach the next
// request only.
TEST_F( SimulateTask, SettingsChangedAfterTheRequestReachTheNextOnly ) {
	m.e( 0 ).properties.putI( "isPulseChase", 0 ); // the engine's own simulation, which takes the count
	Vek_simFixedSteps = 1;
	{
		PMutexLock hold( m.s.simulationLock );
		m.s.simulationStatusMarkDirty( &m.e( 0 ) );
		ASSERT_EQ( 1, TP_REQUEST_simulate( &m.s ) );
		Vek_simFixedSteps = 0;
	}
	drain();
	EXPECT_EQ( 100, m.e( 0 ).traceC.cols ) << "the fixed steps of the request";
	m.s.simulationStatusMarkDirty( &m.e( 0 ) );
	ASSERT_EQ( 1, TP_REQUEST_simulate( &m.s ) );
	drain();
	EXPECT_NE( 100, m.e( 0 ).traceC.cols ) << "adaptive steps for the next request";
	Vek_simFixedSteps = 0;
}

// ---------------------------------------------------------------------------
// Shell hooks
// ---------------------------------------------------------------------------

TEST( VekShell, StartupSizesThePoolByTheRuleAndShutdownStopsIt ) {
	ASSERT_EQ( 1, gMultiThreaded );
	ASSERT_EQ( nullptr, g_pThreadPool );
	vek::startup();
	ASSERT_NE( nullptr, g_pThreadPool );
	EXPECT_EQ( threadPoolSizeForProcessors( zplatformGetNumProcessors() ), g_pThreadPool->threads.count );
	EXPECT_GE( g_pThreadPool->threads.count, 4 );
	vek::shutdown();
	EXPECT_EQ( nullptr, g_pThreadPool );
	fitRequest.store( 0 );
}

// The per-frame update submits "simulate" for the dirty experiments of the
// current system and collects them once simulated.
TEST( VekShell, UpdateSimulatesDirtyExperimentsAndCollectsThem ) {
	vek::startup(); // starts with an empty project
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.clear();
		ASSERT_EQ( 1, kSystem.reactionsAddByFullText( "A = B" ) );
		kSystem.newExperiment();
		kSystem.newExperiment();
		kSystem.allocParameterInfo( nullptr );
		kSystem.paramSetReactionRate( 0, 1.0 );
		kSystem.paramSetIC( 0, kSystem.reagentFindByName( "A" ), 1.0 );
		kSystem.paramSetIC( 1, kSystem.reagentFindByName( "A" ), 1.0 );
		kSystem.compile();
	}
	kSystem.simulationStatusMarkDirty( &*kSystem.experiments.items[1] );
	// The first update submits (and may already collect, when the worker was quick).
	vek::update();
	int collected = vek::updateConsumed;
	waitIdle( *g_pThreadPool, "simulate" );
	EXPECT_EQ( KSS_IDLE, kSystem.simulationStatusGet( kSystem.experiments.items[0] ) );
	vek::update();
	collected += vek::updateConsumed;
	EXPECT_EQ( 1, collected ) << "the simulated experiment is collected once";
	EXPECT_EQ( KSS_IDLE, kSystem.simulationStatusGet( kSystem.experiments.items[1] ) );
	EXPECT_GT( kSystem.experiments.items[1]->traceC.cols, 2 );

	// Measured traces whose references changed are rebuilt on the main thread,
	// but not while a simulation (which rewrites series members' steps and
	// observables) is pending or running: the next frame without one does it.
	DravonExperiment* e0 = static_cast<DravonExperiment*>( kSystem.experiments.items[0] );
	e0->measuredRefsDirty = 1;
	Latch started( 1 ), gate( 1 );
	Probe* running = new Probe;
	running->started = &started;
	running->gate = &gate;
	ASSERT_EQ( 1, submit( *g_pThreadPool, "simulate", running ) );
	started.wait();
	vek::update();
	EXPECT_EQ( 1, e0->measuredRefsDirty ) << "no rebuild while a simulation runs";
	gate.countDown();
	waitIdle( *g_pThreadPool, "simulate" );
	vek::update();
	EXPECT_EQ( 0, e0->measuredRefsDirty );
	EXPECT_EQ( e0->observableCount(), e0->measured.count );

	// With Vek_threadPool off nothing is submitted.
	Vek_threadPool = 0;
	kSystem.simulationStatusMarkDirty( kSystem.experiments.items[0] );
	vek::update();
	EXPECT_EQ( 0, vek::updateConsumed );
	EXPECT_EQ( 0, g_pThreadPool->taskCount( nullptr, nullptr, nullptr ) );
	EXPECT_EQ( KSS_DIRTY, kSystem.simulationStatusGet( kSystem.experiments.items[0] ) );
	Vek_threadPool = 1;

	vek::shutdown();
	PMutexLock guard( kSystem.simulationLock );
	kSystem.clear();
	fitRequest.store( 0 );
}

} // namespace

namespace {

// A titration and a pulse-chase simulate on a worker while the main thread
// reads the masters' curves under their trace locks, as the plots do.
TEST( SimulateTaskSeries, MastersCurvesAreReadUnderTheirLocksWhileTheWorkerWrites ) {
	SimSystemT<DravonSystem> m;
	ASSERT_TRUE( m.build( "E + L = EL", 2 ) );
	KineticExperiment& titration = m.e( 0 );
	titration.properties.putI( "isEquilibrium", 1 );
	titration.properties.putI( "eqSteps", 200 );
	titration.properties.putD( "eqEnd", 5.0 );
	titration.observableInstructions.add( strdup( "EL" ) );
	KineticExperiment& chase = m.e( 1 );
	chase.properties.putI( "isPulseChase", 1 );
	m.addMixstep( 1, 0.5, 1.0 );
	chase.observableInstructions.add( strdup( ">EL" ) );
	ASSERT_TRUE( m.s.addSeriesExperiment( 0, m.reagent( "L" ), 0, 0 ) );
	ASSERT_TRUE( m.s.addSeriesExperiment( 1, -1, 1, 0 ) );
	m.rebuild();
	m.rate( 0, 100.0 );
	m.rate( 1, 10.0 );
	m.ic( 1, 0, "E", 1.0 );
	m.ic( 1, 0, "L", 1.0 );
	m.ic( 2, 0, "E", 1.0 );
	m.compile();

	ThreadPool pool;
	pool.alloc( 2 );
	g_pThreadPool = &pool;
	m.s.simulationStatusMarkDirty( nullptr );
	ASSERT_EQ( 1, TP_REQUEST_simulate( &m.s ) );
	double seen = 0.0;
	while ( pool.taskCount( "simulate", nullptr, nullptr ) ) {
		for ( int i = 0; i < 2; i++ ) {
			KineticExperiment& master = m.e( i );
			PMutexLock guard( master.tracesLock );
			KineticTrace& oc = master.traceOC;
			for ( int j = 0; j < oc.cols && oc.rows > 0; j++ )
				seen += oc.getColPtr( j )[0];
		}
		sched_yield();
	}
	g_pThreadPool = nullptr;
	pool.free();
	fitRequest.store( 0 );
	(void)seen;
	for ( int i = 0; i < 4; i++ )
		EXPECT_EQ( KSS_SIMULATED, m.s.simulationStatusGet( &m.e( i ) ) ) << "experiment " << i;
	EXPECT_EQ( 200, m.e( 0 ).traceOC.cols );
	EXPECT_GT( m.e( 1 ).traceOC.cols, 2 );
}

} // namespace
