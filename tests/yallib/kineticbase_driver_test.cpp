// Tests of the system's compile and simulation driver: the parameter count
// of the rate code, the status protocol end to end (queued, simulating,
// simulated; a dirty mark made meanwhile stands), integrations and
// simulations that throw (the latter marked stopped short),
// observables that failed to compile, and a simulation on a worker thread
// while the main thread reads the traces under the traces lock.
#include "kineticbase.h"
#include "simsystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <math.h>
#include <pthread.h>
#include <string.h>
#include <thread>

namespace {

// An experiment whose pulse-chase hook records the status it runs under and
// can mark itself dirty meanwhile (as an edit on the main thread would),
// then runs the ordinary simulation, as the plugin's hooks do.
struct ProbeExperiment : KineticExperiment {
	int statusSeen = -1; // status when the hook ran
	int markDirty = 0;   // 1: mark this experiment dirty while it simulates
	int throws = 0;      // 1: the hook throws after the simulation
	int runs = 0;        // hook calls

	explicit ProbeExperiment( KineticSystem* s ) : KineticExperiment( s ) {}
	void simulatePulseChaseDravon( KineticVMCodeD* vmd, double* P ) override {
		runs++;
		statusSeen = system->simulationStatusGet( this );
		if ( markDirty ) system->simulationStatusMarkDirty( this );
		simulate( vmd, P, -1 );
		if ( throws ) throw 1;
	}
};

struct ProbeSystem : KineticSystem {
	KineticExperiment* newExperiment() override {
		KineticExperiment* e = new ProbeExperiment( this );
		experiments.add( e );
		return e;
	}
};

typedef SimSystemT<ProbeSystem> ProbeSim;

ProbeExperiment& probe( ProbeSim& m, int i ) {
	return static_cast<ProbeExperiment&>( m.e( i ) );
}

// 1 when the mutex is free (taken and given back at once).
int isFree( PMutex& m ) {
	if ( pthread_mutex_trylock( &m.mutex ) ) return 0;
	pthread_mutex_unlock( &m.mutex );
	return 1;
}

// ---------------------------------------------------------------------------
// Compile
// ---------------------------------------------------------------------------

TEST( KineticSystemCompile, RateCodeHasOneParameterPerRateAndConstantPlusFiveConditions ) {
	struct Case {
		const char* mechanism;
		int experiments;
		const char* observable; // of every experiment, or null
		int nP;
	} cases[] = {
	    { "A = B", 0, nullptr, 7 },   { "A = B", 1, nullptr, 7 },           { "A = B", 3, nullptr, 7 },
	    { "A = B", 2, "x*A + y", 9 }, { "A + B = C\nC = D", 1, "e*C", 10 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( ::testing::Message() << c.mechanism << ", " << c.experiments << " experiments" );
		SimSystem m;
		ASSERT_TRUE( m.build( c.mechanism, c.experiments ) );
		for ( int i = 0; i < c.experiments && c.observable; i++ )
			m.e( i ).observableInstructions.add( strdup( c.observable ) );
		m.rebuild();
		m.compile();
		ASSERT_TRUE( m.s.vmd );
		EXPECT_EQ( c.nP, m.s.vmd->pCount );
		EXPECT_TRUE( m.s.vmd->isCompiled() );
		for ( int i = 0; i < c.experiments; i++ )
			EXPECT_EQ( m.e( i ).observableCount(), m.e( i ).observableError.count );
	}
}

TEST( KineticSystemSimulateDeathTest, SimulatingAnUncompiledSystemIsFatal ) {
	SimSystem m;
	ASSERT_TRUE( m.build( "A = B" ) );
	m.rebuild();
	EXPECT_DEATH( m.s.simulate( 1, -1 ), "" );
}

// ---------------------------------------------------------------------------
// Status protocol
// ---------------------------------------------------------------------------

// Experiment 0 queued, 1 idle, 2 dirty: simulate(0) runs only the queued
// one, under status simulating, and leaves it simulated; simulate(1) runs
// every experiment whatever its status.
TEST( KineticSystemSimulate, RunsQueuedExperimentsOrAllWhenForced ) {
	ProbeSim m;
	ASSERT_TRUE( m.build( "A = B", 3 ) );
	for ( int i = 0; i < 3; i++ )
		m.e( i ).properties.putI( "isPulseChase", 1 );
	m.rebuild();
	for ( int i = 0; i < 3; i++ )
		m.ic( i, 0, "A", 1.0 );
	m.compile();

	m.s.simulationStatusMarkDirty( &m.e( 0 ) );
	EXPECT_EQ( 1, m.s.simulationStatusQueueDirty() );
	m.s.simulationStatusMarkDirty( &m.e( 2 ) );
	ASSERT_EQ( KSS_QUEUED, m.s.simulationStatusGet( &m.e( 0 ) ) );

	m.simulate( 0, -1 );
	EXPECT_EQ( 1, probe( m, 0 ).runs );
	EXPECT_EQ( KSS_SIMULATING, probe( m, 0 ).statusSeen );
	EXPECT_EQ( KSS_SIMULATED, m.s.simulationStatusGet( &m.e( 0 ) ) );
	EXPECT_GT( m.e( 0 ).traceC.cols, 2 );
	EXPECT_EQ( KSS_IDLE, m.s.simulationStatusGet( &m.e( 1 ) ) );
	EXPECT_EQ( KSS_DIRTY, m.s.simulationStatusGet( &m.e( 2 ) ) );
	for ( int i = 1; i < 3; i++ ) {
		EXPECT_EQ( 0, probe( m, i ).runs );
		EXPECT_EQ( 0, m.e( i ).traceC.cols );
	}
	EXPECT_FALSE( m.s.fixedReagentFlags );

	EXPECT_EQ( 1, m.s.simulationStatusTake( &m.e( 0 ) ) );
	EXPECT_EQ( KSS_IDLE, m.s.simulationStatusGet( &m.e( 0 ) ) );

	m.simulate( 1, -1 );
	for ( int i = 0; i < 3; i++ ) {
		EXPECT_EQ( KSS_SIMULATING, probe( m, i ).statusSeen );
		EXPECT_EQ( KSS_SIMULATED, m.s.simulationStatusGet( &m.e( i ) ) );
		EXPECT_GT( m.e( i ).traceC.cols, 2 );
	}
}

TEST( KineticSystemSimulate, ExperimentMadeDirtyWhileSimulatingStaysDirty ) {
	ProbeSim m;
	ASSERT_TRUE( m.build( "A = B", 2 ) );
	for ( int i = 0; i < 2; i++ )
		m.e( i ).properties.putI( "isPulseChase", 1 );
	m.rebuild();
	m.ic( 0, 0, "A", 1.0 );
	m.ic( 1, 0, "A", 1.0 );
	m.compile();
	probe( m, 0 ).markDirty = 1;
	m.s.simulationStatusMarkDirty( nullptr );
	EXPECT_EQ( 2, m.s.simulationStatusQueueDirty() );
	m.simulate( 0, -1 );
	EXPECT_EQ( KSS_DIRTY, m.s.simulationStatusGet( &m.e( 0 ) ) );
	EXPECT_EQ( KSS_SIMULATED, m.s.simulationStatusGet( &m.e( 1 ) ) );
	EXPECT_GT( m.e( 0 ).traceC.cols, 2 ); // its results stand until the next run

	// The next request simulates it again.
	probe( m, 0 ).markDirty = 0;
	EXPECT_EQ( 1, m.s.simulationStatusQueueDirty() );
	m.simulate( 0, -1 );
	EXPECT_EQ( 2, probe( m, 0 ).runs );
	EXPECT_EQ( 1, probe( m, 1 ).runs );
	EXPECT_EQ( KSS_SIMULATED, m.s.simulationStatusGet( &m.e( 0 ) ) );
}

// An equilibrium or pulse-chase hook that the experiment class does not
// override leaves nothing stuck at simulating.
TEST( KineticSystemSimulate, HookWithoutOverrideStillEndsSimulated ) {
	SimSystem m;
	ASSERT_TRUE( m.build( "A = B", 2 ) );
	m.e( 0 ).properties.putI( "isEquilibrium", 1 );
	m.e( 1 ).properties.putI( "isPulseChase", 1 );
	m.rebuild();
	m.compile();
	m.simulate( 1, -1 );
	for ( int i = 0; i < 2; i++ )
		EXPECT_EQ( KSS_SIMULATED, m.s.simulationStatusGet( &m.e( i ) ) );
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

// A NaN rate makes every trial of the stepper not finite, down to a
// negligible step: the integration ends as a failure with the start point
// standing, the status moves to simulated, no lock stays held, and
// the next experiment simulates normally.
TEST( KineticSystemSimulate, IntegrationThatThrowsEndsAsAFailure ) {
	for ( int samples : { -1, 20 } ) {
		SCOPED_TRACE( ::testing::Message() << "samples " << samples );
		SimSystem m;
		ASSERT_TRUE( m.build( "A = B\nC = D", 1 ) );
		m.addMixstep( 0, 1.0, 1.0 );
		m.rebuild();
		m.rate( 0, NAN );
		m.rate( 1, 0.0 );
		m.rate( 2, 1.0 );
		m.rate( 3, 0.0 );
		m.ic( 0, 0, "A", 1.0 );
		m.ic( 0, 0, "C", 1.0 );
		m.compile();
		m.simulate( 1, samples );

		KineticExperiment& e = m.e();
		EXPECT_EQ( KSS_SIMULATED, m.s.simulationStatusGet( &e ) );
		EXPECT_EQ( 1, m.s.simulationStoppedShortGet( &e ) );
		EXPECT_TRUE( isFree( m.s.simulationLock ) );
		EXPECT_TRUE( isFree( m.s.statusLock ) );
		EXPECT_TRUE( isFree( e.tracesLock ) );
		EXPECT_FALSE( m.s.fixedReagentFlags );
		// Each step keeps its start point; the second starts from the first's.
		ASSERT_EQ( 2, e.traceC.cols );
		EXPECT_EQ( 0.0, e.traceC.time[0] );
		EXPECT_EQ( 1.0, e.traceC.time[1] );
		EXPECT_EQ( 1.0, m.C( 0, 1, "C" ) );

		// The same system with a finite rate simulates in full.
		m.rate( 0, 1.0 );
		m.simulate( 1, samples );
		EXPECT_EQ( 0, m.s.simulationStoppedShortGet( &e ) );
		EXPECT_GT( e.traceC.cols, 4 );
		EXPECT_NEAR( exp( -2.0 ), m.C( 0, e.traceC.cols - 1, "C" ), 1e-5 );
	}
}

// A simulation that throws past its experiment's own handling (here a hook
// of the experiment class) ends simulated and marked stopped short, with a
// trace line; the next experiment simulates in full.
TEST( KineticSystemSimulate, ASimulationThatThrowsEndsStoppedShort ) {
	ProbeSim m;
	ASSERT_TRUE( m.build( "A = B", 2 ) );
	for ( int i = 0; i < 2; i++ )
		m.e( i ).properties.putI( "isPulseChase", 1 );
	probe( m, 0 ).throws = 1;
	m.rebuild();
	m.rate( 0, 1.0 );
	m.rate( 1, 0.0 );
	m.ic( 0, 0, "A", 1.0 );
	m.ic( 1, 0, "A", 1.0 );
	m.compile();
	testing::internal::CaptureStdout();
	m.simulate( 1, -1 );
	std::string log = testing::internal::GetCapturedStdout();
	EXPECT_NE( std::string::npos, log.find( "the simulation of experiment 0 failed" ) ) << log;
	for ( int i = 0; i < 2; i++ ) {
		EXPECT_EQ( 1, probe( m, i ).runs ) << i;
		EXPECT_EQ( KSS_SIMULATED, m.s.simulationStatusGet( &m.e( i ) ) ) << i;
		EXPECT_EQ( i == 0, m.s.simulationStoppedShortGet( &m.e( i ) ) ) << i;
		EXPECT_EQ( i == 0 ? "when its integration failed" : "", m.s.simulationStoppedShortWhere( &m.e( i ) ) )
		    << i;
	}
	EXPECT_NEAR( exp( -1.0 ), m.C( 1, m.e( 1 ).traceC.cols - 1, "A" ), 1e-5 );
}

// An experiment whose observables partly failed to compile still
// simulates: the failed ones read 0.0 (value and derivative), the others
// their hand-computed values, and its status ends at simulated.
TEST( KineticSystemSimulate, FailedObservableReadsZeroWhileTheOthersAreRight ) {
	const double k1 = 2.0, k2 = 1.0;
	SimSystem m;
	ASSERT_TRUE( m.build( "A = B" ) );
	KineticExperiment& e = m.e();
	for ( const char* text : { "A", "B*", "A+B", "A*-B", "(A-B)*2" } )
		e.observableInstructions.add( strdup( text ) );
	m.rebuild();
	m.rate( 0, k1 );
	m.rate( 1, k2 );
	m.ic( 0, 0, "A", 1.0 );
	m.compile();
	ASSERT_EQ( 5, e.observableError.count );
	EXPECT_EQ( 0, e.observableError.items[0] );
	EXPECT_NE( 0, e.observableError.items[1] );
	EXPECT_EQ( 0, e.observableError.items[2] );
	EXPECT_NE( 0, e.observableError.items[3] );
	EXPECT_EQ( 0, e.observableError.items[4] );
	EXPECT_FALSE( e.observableInstructionsValid() );

	m.s.simulationStatusMarkDirty( &e );
	m.s.simulationStatusQueueDirty();
	m.simulate( 0, -1 );
	EXPECT_EQ( KSS_SIMULATED, m.s.simulationStatusGet( &e ) );
	KineticTrace& oc = e.traceOC;
	ASSERT_EQ( 5, oc.rows );
	ASSERT_GT( oc.cols, 2 );
	for ( int j = 0; j < oc.cols; j++ ) {
		double t = oc.time[j];
		double a = 1.0 / 3.0 + 2.0 / 3.0 * exp( -( k1 + k2 ) * t ), da = -k1 * a + k2 * ( 1.0 - a );
		const double* v = oc.getColPtr( j );
		const double* d = oc.getDerivColPtr( j );
		EXPECT_NEAR( a, v[0], 1e-6 ) << "t=" << t;
		EXPECT_NEAR( da, d[0], 1e-5 ) << "t=" << t;
		EXPECT_EQ( 0.0, v[1] );
		EXPECT_EQ( 0.0, d[1] );
		EXPECT_NEAR( 1.0, v[2], 1e-12 );
		EXPECT_EQ( 0.0, v[3] );
		EXPECT_EQ( 0.0, d[3] );
		EXPECT_NEAR( ( 2.0 * a - 1.0 ) * 2.0, v[4], 2e-6 ) << "t=" << t;
		EXPECT_NEAR( 4.0 * da, d[4], 4e-5 ) << "t=" << t;
	}
}

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

// A worker simulates again and again under the simulation lock while the
// main thread reads the traces under each experiment's traces lock and
// marks experiments dirty under the status lock. Every read sees a whole
// simulation: A + B = 1 at its last point, the point at t = 1 follows the
// closed form, and the observable trace belongs to the same points; render
// copies and experiment copies made meanwhile are whole too.
TEST( KineticSystemSimulate, WorkerSimulatesWhileTheMainThreadReadsTraces ) {
	SimSystem m;
	ASSERT_TRUE( m.build( "A = B", 2 ) );
	for ( int i = 0; i < 2; i++ )
		m.e( i ).observableInstructions.add( strdup( "A+B" ) );
	m.rebuild();
	m.rate( 0, 2.0 );
	m.rate( 1, 1.0 );
	for ( int i = 0; i < 2; i++ )
		m.ic( i, 0, "A", 1.0 );
	m.compile();

	// The worker keeps simulating until the reader has checked a number of
	// complete traces (or has stopped on a failure), however the two threads
	// are scheduled.
	std::atomic<int> done( 0 );
	std::atomic<int> reads( 0 );
	std::atomic<int> readerStopped( 0 );
	const int rounds = 40;
	const int wantReads = 20;
	std::thread worker( [&] {
		for ( int r = 0; r < rounds || ( reads.load() < wantReads && !readerStopped.load() ); r++ ) {
			PMutexLock guard( m.s.simulationLock );
			m.s.simulate( 1, r % 2 ? 50 : -1 );
		}
		done = 1;
	} );

	const double want = 1.0 / 3.0 + 2.0 / 3.0 * exp( -3.0 ); // A at t = 1
	while ( !done && !readerStopped ) {
		for ( int i = 0; i < 2 && !readerStopped; i++ ) {
			KineticExperiment& e = m.e( i );
			m.s.simulationStatusMarkDirty( &e );
			PMutexLock guard( e.tracesLock );
			KineticTrace& t = e.traceC;
			if ( !t.cols ) continue;
			KineticTrace& oc = e.traceOC;
			if ( t.rows != 2 || t.time[t.cols - 1] != 1.0 || oc.cols != t.cols ) {
				ADD_FAILURE() << "incomplete trace: rows " << t.rows << ", last time " << t.time[t.cols - 1]
				              << ", observable points " << oc.cols << " of " << t.cols;
				readerStopped = 1;
				break;
			}
			EXPECT_NEAR( 1.0, t.getLastColPtr()[0] + t.getLastColPtr()[1], 1e-12 );
			EXPECT_NEAR( want, t.getElemSLERP( 1.0, 0 ), 1e-5 );
			EXPECT_NEAR( 1.0, oc.getElemSLERP( 0.5, 0 ), 1e-9 );
			reads++;
		}
		// Copies take the lock themselves.
		for ( int i = 0; i < 2; i++ ) {
			KineticExperiment& e = m.e( i );
			e.copyRenderVariables();
			EXPECT_EQ( e.renderTraceC.cols, e.renderTraceOC.cols );
			KineticExperiment snapshot( nullptr );
			snapshot.copy( e, 0, 0 );
			EXPECT_EQ( snapshot.traceC.cols, snapshot.traceOC.cols );
		}
	}
	worker.join();
	EXPECT_GE( reads.load(), wantReads );
	for ( int i = 0; i < 2; i++ ) {
		int status = m.s.simulationStatusGet( &m.e( i ) );
		EXPECT_TRUE( status == KSS_SIMULATED || status == KSS_DIRTY ) << status;
	}
}

} // namespace
