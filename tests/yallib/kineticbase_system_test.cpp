// Tests of KineticSystem: lifecycle, copies, experiments and series, reagents,
// extra traces and the simulation status protocol under its locks.
#include "kineticbase.h"
#include "zmat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Collects experiment ids in list order, so the expected vectors check both which experiments
// remain and their positions in experiments.items.
std::vector<int> ids( KineticSystem& s ) {
	std::vector<int> out;
	for ( int i = 0; i < s.experiments.count; i++ )
		out.push_back( s.experiments.items[i]->id );
	return out;
}

std::string prop( ZHashTable& t, const char* key ) {
	char buf[256];
	int len = sizeof( buf );
	return t.getS( key, "<none>", buf, &len );
}

// Builds a one-row trace with capacity 4 holding exactly two points; the copy tests check cols ==
// 2 to see that both points came across.
KineticTrace* oneRowTrace( double t0, double v0, double t1, double v1 ) {
	KineticTrace* t = new KineticTrace( 1, 4 );
	t->add( t0, &v0 );
	t->add( t1, &v1 );
	return t;
}

KineticParameterInfo icRecord( int experiment, int reagent, int mixstep, double value ) {
	// Brace-initialising zeroes every field not set below, such as fitFlag and group, which the
	// initial-condition test later checks are left alone.
	KineticParameterInfo p = {};
	p.type = PI_INIT_COND;
	p.experiment = experiment;
	p.reagent = reagent;
	p.mixstep = mixstep;
	// The fields that do not apply to an initial condition are set to -1.
	p.reaction = p.obsConst = p.qIndex = p.pIndex = -1;
	p.value = value;
	return p;
}

// A system with the mechanism A + B = C and n experiments.
struct SystemFixture : ::testing::Test {
	KineticSystem s;
	void build( int n ) {
		// One text line gives reagents A, B, C at indices 0, 1, 2 and two reactions, the forward
		// one and its reverse, as the copy and dump tests show.
		ASSERT_EQ( 1, s.reactionsAddByFullText( "A + B = C" ) );
		for ( int i = 0; i < n; i++ )
			s.newExperiment();
	}
	// Indexes by position in the list, not by id: after a deletion, exp(1) can be the experiment
	// with id 2.
	KineticExperiment* exp( int i ) { return s.experiments.items[i]; }
};

// ---------------------------------------------------------------------------
// Lifecycle and copies
// ---------------------------------------------------------------------------

TEST( KineticSystemLifecycle, NewSystemIsEmpty ) {
	KineticSystem s;
	EXPECT_EQ( 0, s.reagents.count );
	EXPECT_EQ( 0, s.reactions.count );
	EXPECT_EQ( 0, s.experiments.count );
	EXPECT_EQ( 0, s.nextExperimentId );
	EXPECT_EQ( 0, s.paramInfo.count );
	EXPECT_EQ( nullptr, s.vmd );
	EXPECT_EQ( nullptr, s.vmh );
	EXPECT_EQ( nullptr, s.fixedReagentFlags );
	// The property table is thread-safe from construction, and the clear test shows it stays so
	// afterwards.
	EXPECT_TRUE( s.properties.isThreadSafe() );
}

TEST_F( SystemFixture, ClearEmptiesEverythingAndRestartsIds ) {
	build( 2 );
	s.paramInfo.add( icRecord( 0, 0, 0, 1.0 ) );
	s.clear();
	EXPECT_EQ( 0, s.reagents.count );
	EXPECT_EQ( 0, s.reactions.count );
	EXPECT_EQ( 0, s.experiments.count );
	EXPECT_EQ( 0, s.paramInfo.count );
	EXPECT_FALSE( s.properties.has( "reactionText" ) );
	EXPECT_TRUE( s.properties.isThreadSafe() );
	// Clearing also resets the id counter, so the next experiment gets id 0 again.
	EXPECT_EQ( 0, s.newExperiment()->id );
}

TEST_F( SystemFixture, CopyWithoutExperiments ) {
	build( 2 );
	s.paramInfo.add( icRecord( 0, 0, 0, 2.5 ) );
	KineticSystem c;
	// Copies the mechanism, reagents and parameter records but no experiments, so nextExperimentId
	// stays 0 rather than taking the source's 2.
	c.copy( s, 0, 0 );
	EXPECT_EQ( 3, c.reagents.count );
	EXPECT_STREQ( "C", c.reagents.items[2] );
	// The reagent names are separate allocations, not shared pointers.
	EXPECT_NE( s.reagents.items[2], c.reagents.items[2] );
	EXPECT_EQ( 2, c.reactions.count );
	EXPECT_EQ( "A + B = C", prop( c.properties, "reactionText" ) );
	ASSERT_EQ( 1, c.paramInfo.count );
	EXPECT_EQ( 2.5, c.paramInfo.items[0].value );
	EXPECT_EQ( 0, c.experiments.count );
	EXPECT_EQ( 0, c.nextExperimentId );
	EXPECT_EQ( nullptr, c.vmd );
}

TEST_F( SystemFixture, CopyWithExperimentsKeepsIds ) {
	build( 3 );
	s.delExperiment( 1 ); // ids 0 and 2 remain
	exp( 1 )->properties.putS( "name", "second" );
	exp( 1 )->measured.add( oneRowTrace( 0, 1, 1, 2 ) );
	KineticSystem c;
	// With experiments but without traces: ids and nextExperimentId come across as they are (3,
	// not the count 2), and each copy points back to the new system.
	c.copy( s, 1, 0 );
	EXPECT_EQ( ( std::vector<int>{ 0, 2 } ), ids( c ) );
	EXPECT_EQ( 3, c.nextExperimentId );
	EXPECT_EQ( &c, c.experiments.items[1]->system );
	EXPECT_EQ( "second", prop( c.experiments.items[1]->properties, "name" ) );
	EXPECT_EQ( 0, c.experiments.items[1]->measured.count );

	KineticSystem d;
	d.copy( s, 1, 1 );
	ASSERT_EQ( 1, d.experiments.items[1]->measured.count );
	// With the third argument set, measured traces are duplicated, so the copy holds a different
	// pointer with the same two columns.
	EXPECT_NE( exp( 1 )->measured.items[0], d.experiments.items[1]->measured.items[0] );
	EXPECT_EQ( 2, d.experiments.items[1]->measured.items[0]->cols );
}

// ---------------------------------------------------------------------------
// Experiments and series
// ---------------------------------------------------------------------------

TEST_F( SystemFixture, NewExperimentsTakeConsecutiveIds ) {
	build( 3 );
	EXPECT_EQ( ( std::vector<int>{ 0, 1, 2 } ), ids( s ) );
	EXPECT_EQ( 3, s.nextExperimentId );
	EXPECT_EQ( exp( 1 ), s.getExperimentById( 1 ) );
	// An unknown id gives nullptr rather than failing.
	EXPECT_EQ( nullptr, s.getExperimentById( 7 ) );
}

TEST_F( SystemFixture, CopyExperimentFreshOrSameId ) {
	build( 2 );
	exp( 0 )->properties.putS( "name", "first" );
	KineticExperiment* fresh = s.copyExperiment( exp( 0 ), 1, 0 );
	EXPECT_EQ( 2, fresh->id );
	EXPECT_EQ( &s, fresh->system );
	EXPECT_EQ( "first", prop( fresh->properties, "name" ) );
	KineticExperiment* same = s.copyExperiment( exp( 1 ), 0, 0 );
	EXPECT_EQ( 1, same->id );
	EXPECT_EQ( 3, s.nextExperimentId ); // largest id + 1
	EXPECT_EQ( ( std::vector<int>{ 0, 1, 2, 1 } ), ids( s ) );
}

TEST_F( SystemFixture, AddSeriesExperimentTwice ) {
	build( 1 );
	exp( 0 )->observableInstructions.add( strdup( "A" ) );
	// Arguments of -1 are filled from the master. The first call sets the master's reagent to 1;
	// the second sets its mixstep to 0 and takes reagent 1 from it. Slave a keeps the -1 it was
	// given, because it was created before the master had a mixstep.
	KineticExperiment* a = s.addSeriesExperiment( 0, 1, -1, 0 );
	KineticExperiment* b = s.addSeriesExperiment( 0, -1, 0, 0 );
	EXPECT_EQ( ( std::vector<int>{ 0, 1, 2 } ), ids( s ) );
	EXPECT_EQ( 0, a->slaveToExperimentId );
	EXPECT_EQ( 0, b->slaveToExperimentId );
	// The master itself stays unslaved and records the series type as a property.
	EXPECT_EQ( -1, exp( 0 )->slaveToExperimentId );
	EXPECT_EQ( 0, exp( 0 )->properties.getI( "seriesType", -1 ) );
	EXPECT_EQ( 1, exp( 0 )->reagentIndexForSeries );
	EXPECT_EQ( 1, a->reagentIndexForSeries );
	EXPECT_EQ( 1, b->reagentIndexForSeries ); // copied from the master
	EXPECT_EQ( 0, exp( 0 )->mixstepIndexForSeries );
	EXPECT_EQ( 0, b->mixstepIndexForSeries );
	EXPECT_EQ( -1, a->mixstepIndexForSeries );
	ASSERT_EQ( 1, a->observableInstructions.count );
	EXPECT_STREQ( "A", a->observableInstructions.items[0] );
}

TEST_F( SystemFixture, AddSeriesExperimentOfAnotherTypeIsFatal ) {
	build( 1 );
	s.addSeriesExperiment( 0, 1, -1, 0 );
	// A master whose series already has type 0 aborts when asked for type 1; EXPECT_DEATH runs the
	// call in a child process.
	EXPECT_DEATH( s.addSeriesExperiment( 0, -1, 0, 1 ), "currentSeriesType" );
}

TEST_F( SystemFixture, DeletingASlaveDeletesItsWholeSeries ) {
	build( 2 );                          // ids 0, 1
	s.addSeriesExperiment( 0, 0, 0, 0 ); // id 2, slave of 0
	s.newExperiment();                   // id 3
	s.addSeriesExperiment( 0, 0, 0, 0 ); // id 4, slave of 0
	// Deleting slave id 4 also removes its master 0 and the other slave 2, leaving only the
	// unrelated ids 1 and 3. The id counter does not move back.
	s.delExperiment( s.getExperimentById( 4 ) );
	EXPECT_EQ( ( std::vector<int>{ 1, 3 } ), ids( s ) );
	EXPECT_EQ( 5, s.nextExperimentId );
}

TEST_F( SystemFixture, DelSeriesExperimentsResetsTheMaster ) {
	build( 2 );
	s.addSeriesExperiment( 1, 2, 0, 0 );
	s.addSeriesExperiment( 1, 2, 0, 0 );
	// Removes slaves 2 and 3, keeps master 1, and sets its series fields back to -1.
	s.delSeriesExperiments( 1 );
	EXPECT_EQ( ( std::vector<int>{ 0, 1 } ), ids( s ) );
	EXPECT_EQ( -1, exp( 1 )->reagentIndexForSeries );
	EXPECT_EQ( -1, exp( 1 )->mixstepIndexForSeries );
	EXPECT_FALSE( exp( 1 )->properties.has( "seriesType" ) );
}

TEST_F( SystemFixture, MasterExperimentsAppendInListOrder ) {
	build( 3 );
	s.addSeriesExperiment( 0, 0, 0, 0 );
	exp( 1 )->properties.putI( "expPlot", 0 );
	ZTLVec<KineticExperiment*> list;
	list.add( nullptr );
	// Appends the three masters (ids 0, 1, 2) behind the existing entry and returns how many it
	// added; slave id 3 is left out.
	EXPECT_EQ( 3, s.getMasterExperiments( list, 0 ) );
	EXPECT_EQ( 4, list.count ); // not emptied first
	EXPECT_EQ( exp( 2 ), list.items[3] );
	list.setCount( 0 );
	// With 1 as the second argument, exp(1), whose expPlot is 0, is skipped, so exp(2) lands at
	// index 1.
	EXPECT_EQ( 2, s.getMasterExperiments( list, 1 ) );
	EXPECT_EQ( exp( 2 ), list.items[1] );
}

TEST_F( SystemFixture, SlaveWithoutMasterActsAsItsOwnMaster ) {
	build( 2 );
	// An id that matches no experiment makes exp(1) its own master. It counts among the masters,
	// its series is just itself, and its ordinal is 2, one more than its position.
	exp( 1 )->slaveToExperimentId = 42; // its master is gone
	EXPECT_EQ( exp( 1 ), exp( 1 )->getSeriesMaster() );
	ZTLVec<KineticExperiment*> list;
	EXPECT_EQ( 2, s.getMasterExperiments( list, 0 ) );
	EXPECT_EQ( 1, exp( 1 )->getSeries( list, 1 ) );
	EXPECT_EQ( exp( 1 ), list.items[0] );
	EXPECT_EQ( 2, exp( 1 )->getMasterExperimentOrdinal( nullptr ) );
	s.delExperiment( 1 );
	EXPECT_EQ( ( std::vector<int>{ 0 } ), ids( s ) );
}

TEST_F( SystemFixture, CopyInitialConditionsCopiesValuesOnly ) {
	build( 2 );
	for ( int r = 0; r < 3; r++ )
		s.paramInfo.add( icRecord( 0, r, 0, 1.0 + r ) );
	for ( int r = 0; r < 3; r++ ) {
		KineticParameterInfo p = icRecord( 1, r, 0, 0.0 );
		p.fitFlag = 1;
		p.group = 9;
		s.paramInfo.add( p );
	}
	// Only values move from source to target: target records with fitFlag 1 and group 9 keep them,
	// so after the copy reagent r reads 1 + r.
	s.copyInitialConditions( exp( 0 ), exp( 1 ) );
	for ( int r = 0; r < 3; r++ ) {
		EXPECT_EQ( 1.0 + r, s.paramInfo.items[3 + r].value );
		EXPECT_EQ( 1, s.paramInfo.items[3 + r].fitFlag );
		EXPECT_EQ( 9, s.paramInfo.items[3 + r].group );
	}
	// Cutting the list to 4 leaves the target with one initial-condition record against the
	// source's three, which aborts with a message containing "size".
	s.paramInfo.setCount( 4 ); // the target now lacks records of a kind the source has
	EXPECT_DEATH( s.copyInitialConditions( exp( 0 ), exp( 1 ) ), "size" );
}

// ---------------------------------------------------------------------------
// Reagents
// ---------------------------------------------------------------------------

void setNames( ZTLPVec<char>& v, std::vector<const char*> names ) {
	// Empties the list, then adds a strdup'd copy of each name.
	v.clear();
	for ( const char* n : names )
		v.add( strdup( n ) );
}

TEST_F( SystemFixture, ReagentsSetDissolvesSeriesOfAVanishedReagent ) {
	build( 1 );
	s.addSeriesExperiment( 0, 1, 0, 0 ); // series over B
	ZTLPVec<char> names;
	setNames( names, { "A", "C" } );
	// B no longer exists, so its series dissolves: the slave goes away, the master loses its
	// series fields, and C moves to index 1.
	s.reagentsSet( names );
	EXPECT_EQ( ( std::vector<int>{ 0 } ), ids( s ) );
	EXPECT_EQ( -1, exp( 0 )->reagentIndexForSeries );
	EXPECT_FALSE( exp( 0 )->properties.has( "seriesType" ) );
	EXPECT_EQ( 2, s.reagents.count );
	EXPECT_STREQ( "C", s.reagents.items[1] );
}

TEST_F( SystemFixture, ReagentsSetRemapsTheSeriesReagent ) {
	build( 1 );
	s.addSeriesExperiment( 0, 1, 0, 0 ); // series over B (index 1)
	ZTLPVec<char> names;
	setNames( names, { "C", "A", "B" } );
	// The series reagent B moves from index 1 to 2, and master and slave are both remapped.
	s.reagentsSet( names );
	EXPECT_EQ( 2, exp( 0 )->reagentIndexForSeries );
	EXPECT_EQ( 2, exp( 1 )->reagentIndexForSeries );
	EXPECT_STREQ( "C", s.reagents.items[0] );
}

TEST_F( SystemFixture, FixedFlags ) {
	build( 0 );
	ZTLVec<int> flags;
	// The call fills one flag per reagent and returns how many are set; with no experiment, all
	// three come back fixed.
	EXPECT_EQ( 3, s.reagentsGetFixedFlag( flags ) ); // no experiments: all fixed
	EXPECT_EQ( 3, flags.count );

	KineticExperiment* e = s.newExperiment();
	e->newMixstep( nullptr, 1.0, 1.0 );
	e->properties.putI( "fixedReagentMix0B", 1 );
	e->properties.putI( "fixedReagentMix1B", 1 );
	e->properties.putI( "fixedReagentMix0C", 1 ); // C is free in step 1
	// After newMixstep there are steps 0 and 1. B is fixed in both, so it counts; C is fixed in
	// step 0 only, and A in none.
	EXPECT_EQ( 1, s.reagentsGetFixedFlag( flags ) );
	EXPECT_EQ( ( std::vector<int>{ 0, 1, 0 } ), std::vector<int>( flags.items, flags.items + 3 ) );

	s.newExperiment(); // a master that holds nothing fixed
	// A second experiment that fixes nothing clears B's flag as well.
	EXPECT_EQ( 0, s.reagentsGetFixedFlag( flags ) );
	EXPECT_EQ( ( std::vector<int>{ 0, 0, 0 } ), std::vector<int>( flags.items, flags.items + 3 ) );
}

// ---------------------------------------------------------------------------
// Extra traces
// ---------------------------------------------------------------------------

TEST_F( SystemFixture, ExtraTracesAreTakenOverAndCleared ) {
	build( 1 );
	exp( 0 )->newMixstep( nullptr, 1.0, 1.0 );
	KineticSystem other;
	// Copying with experiments gives other the same experiment and mixstep layout that
	// stealTracesToExtra matches against.
	other.copy( s, 1, 0 );
	KineticExperiment* o = other.experiments.items[0];
	double v = 5.0;
	o->traceOC.init( 1, 8, 0, 0 );
	o->traceOC.add( 0.0, &v );
	o->mixsteps[1].traceOC.init( 1, 8, 0, 0 );
	o->mixsteps[1].traceOC.add( 0.0, &v );

	// Moves each traceOC of other into the extra lists of the matching experiment and mixstep
	// here. The sources are left with no columns, and mixstep 0 gains an entry although nothing
	// was put in it.
	s.stealTracesToExtra( other );
	ASSERT_EQ( 1, exp( 0 )->traceOCExtra.count );
	EXPECT_EQ( 1, exp( 0 )->traceOCExtra.items[0]->cols );
	EXPECT_EQ( 1, exp( 0 )->mixsteps[0].traceOCExtra.count );
	EXPECT_EQ( 1, exp( 0 )->mixsteps[1].traceOCExtra.items[0]->cols );
	EXPECT_EQ( 0, o->traceOC.cols );
	EXPECT_EQ( 0, o->mixsteps[1].traceOC.cols );
	// Step 0 lasts 1 time unit (see the dump line), so 1.5 falls in step 1. Its single point at
	// time 0 holds the value 5 there.
	EXPECT_EQ( 5.0, exp( 0 )->getTraceOCExtraSLERP( 0, 1.5, 0 ) ); // step 1 at local time 0.5

	s.clearExtraTraces();
	EXPECT_EQ( 0, exp( 0 )->traceOCExtra.count );
	EXPECT_EQ( 0, exp( 0 )->mixsteps[1].traceOCExtra.count );
}

// ---------------------------------------------------------------------------
// Simulation status protocol
// ---------------------------------------------------------------------------

TEST_F( SystemFixture, StatusRunsDirtyQueuedSimulatingSimulatedIdle ) {
	build( 2 );
	s.simulationStatusMarkDirty( exp( 0 ) );
	EXPECT_EQ( KSS_DIRTY, s.simulationStatusGet( exp( 0 ) ) );
	EXPECT_EQ( KSS_IDLE, s.simulationStatusGet( exp( 1 ) ) );
	// Returns how many experiments went from dirty to queued, here one.
	EXPECT_EQ( 1, s.simulationStatusQueueDirty() );
	EXPECT_EQ( KSS_QUEUED, s.simulationStatusGet( exp( 0 ) ) );
	{
		// The Locked variant expects the caller to hold statusLock, which this scope provides.
		PMutexLock guard( s.statusLock );
		EXPECT_EQ( 1, s.simulationStatusBeginLocked( exp( 0 ), 0 ) );
		EXPECT_EQ( 0, s.simulationStatusBeginLocked( exp( 1 ), 0 ) ); // not queued
	}
	EXPECT_EQ( KSS_SIMULATING, s.simulationStatusGet( exp( 0 ) ) );
	// Take returns 1 only from the simulated state, and then moves the experiment to idle.
	EXPECT_EQ( 0, s.simulationStatusTake( exp( 0 ) ) ); // nothing to take yet
	s.simulationStatusEnd( exp( 0 ) );
	EXPECT_EQ( KSS_SIMULATED, s.simulationStatusGet( exp( 0 ) ) );
	EXPECT_EQ( 1, s.simulationStatusTake( exp( 0 ) ) );
	EXPECT_EQ( KSS_IDLE, s.simulationStatusGet( exp( 0 ) ) );
	EXPECT_EQ( KSS_IDLE, s.simulationStatusGet( exp( 1 ) ) );
}

TEST_F( SystemFixture, ForcedSimulationStartsFromAnyStatus ) {
	build( 2 );
	// nullptr marks every experiment dirty.
	s.simulationStatusMarkDirty( nullptr );
	PMutexLock guard( s.statusLock );
	// With the force flag set, begin succeeds without the experiment being queued; the guard holds
	// statusLock until the end of the test.
	EXPECT_EQ( 1, s.simulationStatusBeginLocked( exp( 0 ), 1 ) );
	EXPECT_EQ( KSS_SIMULATING, exp( 0 )->simulationStatus );
	EXPECT_EQ( KSS_DIRTY, exp( 1 )->simulationStatus );
}

// The background simulation holds simulationLock for the whole run and takes
// statusLock only to start and to end; an edit on another thread marks the
// experiment dirty meanwhile. The experiment must stay dirty (to be simulated
// again), never turn "simulated" with stale results.
TEST_F( SystemFixture, ExperimentMadeDirtyWhileSimulatingStaysDirty ) {
	build( 1 );
	KineticExperiment* e = exp( 0 );
	s.simulationStatusMarkDirty( e );
	ASSERT_EQ( 1, s.simulationStatusQueueDirty() );

	std::atomic<int> phase( 0 ); // 1: simulating, 2: edit done
	std::thread worker( [&]() {
		// The worker keeps simulationLock for the whole run but takes statusLock only around the
		// begin call, so the main thread can read and mark status meanwhile.
		PMutexLock sim( s.simulationLock );
		{
			PMutexLock status( s.statusLock );
			s.simulationStatusBeginLocked( e, 0 );
		}
		// Phase 1 is published only after begin, so the main thread's next read sees the
		// simulating state.
		phase = 1;
		while ( phase.load() != 2 )
			std::this_thread::yield(); // "integrating"
		s.simulationStatusEnd( e );
	} );
	while ( phase.load() != 1 )
		std::this_thread::yield();
	EXPECT_EQ( KSS_SIMULATING, s.simulationStatusGet( e ) ); // statusLock is free while it simulates
	s.simulationStatusMarkDirty( e );
	phase = 2;
	worker.join();

	EXPECT_EQ( KSS_DIRTY, s.simulationStatusGet( e ) );
	EXPECT_EQ( 0, s.simulationStatusTake( e ) );
	EXPECT_EQ( 1, s.simulationStatusQueueDirty() ); // and it is queued again
}

TEST_F( SystemFixture, DumpWritesTheTraceLog ) {
	build( 1 );
	s.paramInfo.add( icRecord( 0, 0, 0, 1.0 ) );
	exp( 0 )->observableInstructions.add( strdup( "A+B" ) );
	// Sizes the observable error array, so the dump can print error=0 for the A+B observable.
	exp( 0 )->observableErrorResize();
	::testing::internal::CaptureStdout();
	s.dump();
	std::string log = ::testing::internal::GetCapturedStdout();
	// The system, its reactions, the parameter record and the experiment, in order.
	const char* want[] = {
	    "KineticSystem::dump()\n", "\tReaction Text: A + B = C\n", "Reaction 0: A + B = C\n",
	    "Reaction 1: C = A + B\n", "\tReagent: 0 (A)\n",           "\tValue: 1\n",
	    "KineticExperiment: ",     "\tmixstepCount: 1\n",          "0: id(0) dilution(1) duration(1)\n",
	    "\t\tA+B : error=0\n",     "\tMeasured: (count=0)\n" };
	size_t at = 0;
	for ( const char* line : want ) {
		size_t found = log.find( line, at );
		ASSERT_NE( std::string::npos, found ) << "missing or out of order: " << line << "\n" << log;
		// The search restarts after each match, so a line that comes earlier than expected also
		// fails.
		at = found + strlen( line );
	}
}

} // namespace
