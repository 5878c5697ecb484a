// Tests of series scale factors and offsets: the expressions of a series of
// three ("Experiment 1a", "1b", "1c") rewritten in both orders and back, the
// switch messages (offsets off before scaling goes on, a hand-edited
// expression kept with the box shown, the parameter table rebuilt, the
// queued messages), applying fitted factors to the data references and
// reverting them exactly, and the refused requests, which change nothing.
//
// Expected factors on the references are worked out by hand (1 / factor,
// minus the offset).
#include "_vek.h"
#include "ui_controlpanel.h"
#include "vek_series.h"
#include "queuedmessages.h"
#include "vek_threadpool.h"
#include "zmsg.h"
#include "zui.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef DravonExperiment::MixstepDataRef Ref;

struct Series : ::testing::Test {
	ProjectData data;
	int boxes = 0;

	void SetUp() override {
		// The switches rebuild the interface; the experiment editor stays out
		// (the cases stand in for its checks with widgets of their own).
		controlPanelBuilders.viewExperimentsCreate = [] {};
		controlPanelBuilders.viewExperimentsRemove = [] {};
		controlPanelBuilders.chiscapeListCreate = []( int ) {};
		controlPanelBuilders.chiscapeListRemove = [] {};
		controlPanelBuilders.viewDataCreate = []( int ) {};
		controlPanelBuilders.viewDataRemove = [] {};
		drain();
		kSystem.clear();
		ASSERT_EQ( 1, kSystem.reactionsAddByFullText( "A + B = C" ) );
		KineticExperiment* master = kSystem.newExperiment();
		master->observableInstructions.add( strdup( "A + B" ) );
		kSystem.addSeriesExperiment( 0, 0, 0, 0 );
		kSystem.addSeriesExperiment( 0, 0, 0, 0 );
		renameExperiments( kSystem ); // "Experiment 1a", "Experiment 1b", "Experiment 1c"
		rebuild();
		for ( int i = 0; i < 3; i++ ) {
			KineticTrace* t = new KineticTrace( 1, 4 );
			double v = 1.0 + i;
			t->add( 0.0, &v, nullptr, nullptr );
			data.add( t );
			ASSERT_EQ( 1, exp( i )->mixstepDataRefsSet( t, 0, -1, nullptr ) );
		}
		experimentSelected = 0;
		boxes = boxCount();
	}
	void TearDown() override {
		drain();
		kSystem.clear();
		controlPanelBuilders = defaultControlPanelBuilders();
	}
	void drain() {
		while ( ZHashTable* m = zMsgDequeue() )
			delete m;
	}
	std::vector<QueuedBox> shown;     // the message boxes queued, oldest first
	std::vector<std::string> pending; // the other messages taken out, not yet read
	// Takes the queue out: boxes into shown, the rest as "type key=value ..."
	// texts; those of the interface's rebuild (widget updates, the selection)
	// are left out.
	void pull() {
		while ( ZHashTable* m = zMsgDequeue() ) {
			QueuedBox box;
			if ( readQueuedBox( m, box ) ) {
				shown.push_back( box );
				delete m;
				continue;
			}
			std::string t = m->getS( "type", "" );
			if ( t.rfind( "ZUI", 0 ) == 0 || t == "Vek_ExperimentSelect" ||
			     t == "Vek_UpdateChiScapeBoundaryTable" ) {
				delete m;
				continue;
			}
			if ( m->has( "exp" ) ) t += std::string( " exp=" ) + m->getS( "exp", "" );
			if ( m->has( "val" ) ) t += std::string( " val=" ) + m->getS( "val", "" );
			if ( m->has( "minimal" ) ) t += std::string( " minimal=" ) + m->getS( "minimal", "" );
			pending.push_back( t );
			delete m;
		}
	}
	// The queued messages other than boxes, emptied.
	std::vector<std::string> queued() {
		pull();
		std::vector<std::string> out;
		out.swap( pending );
		return out;
	}
	int boxCount() {
		pull();
		return (int)shown.size();
	}
	QueuedBox lastBox() {
		pull();
		return shown.empty() ? QueuedBox() : shown.back();
	}
	void rebuild() {
		PMutexLock lock( kSystem.simulationLock );
		kSystem.allocParameterInfo( nullptr );
		kSystem.compile();
	}
	DravonExperiment* exp( int i ) { return static_cast<DravonExperiment*>( kSystem.experiments.items[i] ); }
	std::string expr( int i ) { return exp( i )->observableInstructions.items[0]; }
	Ref ref( int i ) { return *exp( i )->mixsteps[0].dataRefs.items[0]; }
	void send( void ( *handler )( ZHashTable* ), const char* keys ) {
		zMsgQueue( "type=Test %s", keys );
		ZHashTable* m = zMsgDequeue();
		handler( m );
		delete m;
	}
	void setParam( const char* name, double v ) {
		KineticParameterInfo* p = kSystem.paramGetByName( name );
		ASSERT_NE( nullptr, p ) << name;
		p->value = v;
	}
	void expectRefs( std::vector<std::pair<double, double>> scaleOffset ) {
		for ( int i = 0; i < 3; i++ ) {
			EXPECT_EQ( scaleOffset[i].first, ref( i ).scale ) << i;
			EXPECT_EQ( scaleOffset[i].second, ref( i ).offset ) << i;
			EXPECT_EQ( 0.0, ref( i ).dataStartTime ) << i;
		}
	}
	void expectExprs( const char* a, const char* b, const char* c ) {
		EXPECT_EQ( a, expr( 0 ) );
		EXPECT_EQ( b, expr( 1 ) );
		EXPECT_EQ( c, expr( 2 ) );
	}
};

// ---------------------------------------------------------------- rewriting the expressions

TEST_F( Series, ScalingIsAddedPerExperimentAndRemovedAgain ) {
	EXPECT_EQ( 0, setSeriesScaling( exp( 0 ), 1 ) );
	expectExprs( "scale_1a*(A + B)", "scale_1b*(A + B)", "scale_1c*(A + B)" );
	EXPECT_EQ( 1, exp( 0 )->properties.getI( "fitSeriesWithScaling", 0 ) );
	EXPECT_EQ( 0, setSeriesScaling( exp( 0 ), 1 ) ); // already on: nothing changes
	expectExprs( "scale_1a*(A + B)", "scale_1b*(A + B)", "scale_1c*(A + B)" );
	EXPECT_EQ( 0, setSeriesScaling( exp( 0 ), 0 ) );
	expectExprs( "A + B", "A + B", "A + B" );
	EXPECT_EQ( 0, exp( 0 )->properties.getI( "fitSeriesWithScaling", 1 ) );
}

TEST_F( Series, BothFactorsComeOffInEitherOrder ) {
	EXPECT_EQ( 0, setSeriesOffset( exp( 0 ), 1 ) );
	EXPECT_EQ( "A + B + offset_1b", expr( 1 ) );
	EXPECT_EQ( 0, setSeriesScaling( exp( 0 ), 1 ) );
	EXPECT_EQ( "scale_1b*(A + B)+offset_1b", expr( 1 ) );
	EXPECT_EQ( 0, setSeriesOffset( exp( 0 ), 0 ) );
	EXPECT_EQ( "scale_1b*(A + B)", expr( 1 ) );
	EXPECT_EQ( 0, setSeriesScaling( exp( 0 ), 0 ) );
	expectExprs( "A + B", "A + B", "A + B" );

	EXPECT_EQ( 0, setSeriesOffset( exp( 0 ), 1 ) );
	EXPECT_EQ( 0, setSeriesScaling( exp( 0 ), 1 ) );
	EXPECT_EQ( 0, setSeriesScaling( exp( 0 ), 0 ) ); // the scale first this time
	EXPECT_EQ( 0, setSeriesOffset( exp( 0 ), 0 ) );
	expectExprs( "A + B", "A + B", "A + B" );
}

// The simulate task brings the members in step with their master on a
// worker (updateSeriesFromMaster rewrites their expressions) while the main
// thread switches the factors on and off: both rewrite the same texts, so
// both hold the system's simulation lock. The two threads meet on a latch
// and then run unordered.
TEST_F( Series, SwitchingFactorsBesideTheSimulateTask ) {
	const int rounds = 200;
	SimulateTaskArgs args{ &kSystem, runSettingsNow() };
	std::atomic<int> started{ 0 };
	std::thread worker( [&]() {
		started = 1;
		for ( int i = 0; i < rounds; i++ )
			TP_EXECUTE_simulate( &args );
	} );
	while ( !started )
		std::this_thread::yield();
	for ( int i = 0; i < rounds; i++ ) {
		setSeriesScaling( exp( 0 ), 1 );
		setSeriesScaling( exp( 0 ), 0 );
	}
	worker.join();
	expectExprs( "A + B", "A + B", "A + B" );
	EXPECT_EQ( 0, exp( 0 )->properties.getI( "fitSeriesWithScaling", 1 ) );
}

TEST_F( Series, TheMessageSwitchesOffsetsOffBeforeScalingGoesOn ) {
	for ( int i = 0; i < 3; i++ )
		exp( i )->observableInstructions.set( 0, strdup( "A" ) );
	send( handleVek_FitSeriesWithOffset, "val=1 exp=0" );
	EXPECT_EQ( "A + offset_1b", expr( 1 ) );
	ASSERT_NE( nullptr, kSystem.paramGetByName( "offset_1b" ) );
	EXPECT_EQ( PI_OBS_CONST, kSystem.paramGetByName( "offset_1b" )->type );
	EXPECT_EQ( std::vector<std::string>{ "Vek_ModelDirty exp=-1" }, queued() );

	send( handleVek_FitSeriesWithScaling, "val=1 exp=0" );
	expectExprs( "scale_1a*(A)", "scale_1b*(A)", "scale_1c*(A)" );
	EXPECT_EQ( 0, exp( 0 )->properties.getI( "fitSeriesWithOffset", 1 ) );
	EXPECT_EQ( 1, exp( 0 )->properties.getI( "fitSeriesWithScaling", 0 ) );
	EXPECT_EQ( nullptr, kSystem.paramGetByName( "offset_1b" ) );
	ASSERT_NE( nullptr, kSystem.paramGetByName( "scale_1c" ) );
	EXPECT_EQ( std::vector<std::string>{ "Vek_ModelDirty exp=-1" }, queued() );
	EXPECT_EQ( boxes, boxCount() );

	// The state already recorded: nothing happens, nothing is queued.
	send( handleVek_FitSeriesWithScaling, "val=1 exp=0" );
	EXPECT_TRUE( queued().empty() );
}

TEST_F( Series, TheSelectedExperimentIsTheDefault ) {
	experimentSelected = 2;
	send( handleVek_FitSeriesWithScaling, "val=1" );
	EXPECT_EQ( 1, exp( 2 )->properties.getI( "fitSeriesWithScaling", 0 ) );
	EXPECT_EQ( "scale_1a*(A + B)", expr( 0 ) ); // the whole series, flag on the one asked for
}

// Factors switched on through one experiment of a series are the series'
// own: switching on through another adds no second factor, and switching
// off through another takes them out.
TEST_F( Series, TheFactorsOfASeriesAreSwitchedWhereverTheyWereSwitchedOn ) {
	send( handleVek_FitSeriesWithScaling, "val=1 exp=2" );
	queued();
	send( handleVek_FitSeriesWithScaling, "val=1 exp=0" );
	expectExprs( "scale_1a*(A + B)", "scale_1b*(A + B)", "scale_1c*(A + B)" );
	EXPECT_TRUE( queued().empty() );
	send( handleVek_FitSeriesWithOffset, "val=1 exp=1" ); // scaling comes off first
	queued();
	expectExprs( "A + B + offset_1a", "A + B + offset_1b", "A + B + offset_1c" );
	EXPECT_EQ( 0, exp( 2 )->properties.getI( "fitSeriesWithScaling", 1 ) );
	send( handleVek_FitSeriesWithOffset, "val=0 exp=0" );
	queued();
	expectExprs( "A + B", "A + B", "A + B" );
	EXPECT_EQ( 0, exp( 1 )->properties.getI( "fitSeriesWithOffset", 1 ) );
	EXPECT_EQ( boxes, boxCount() );
}

TEST_F( Series, AHandEditedExpressionKeepsItsTextAndTheBoxIsShown ) {
	send( handleVek_FitSeriesWithOffset, "val=1 exp=0" );
	queued();
	exp( 1 )->observableInstructions.set( 0, strdup( "(A + B + offset_1b)*2" ) );
	send( handleVek_FitSeriesWithOffset, "val=0 exp=0" );
	expectExprs( "A + B", "(A + B + offset_1b)*2", "A + B" );
	EXPECT_EQ( 0, exp( 0 )->properties.getI( "fitSeriesWithOffset", 1 ) );
	EXPECT_EQ( boxes + 1, boxCount() );
	EXPECT_STREQ( "Observable Offset", lastBox().title.c_str() );
	EXPECT_STREQ(
	    "The scale/offset factor could not be found for 1 or more observable expressions.  You may "
	    "need to manually remove these, since it appears you have edited the expression(s) since the "
	    "factors were automatically added for you.",
	    lastBox().text.c_str() );
	EXPECT_EQ( std::vector<std::string>{ "Vek_ModelDirty exp=-1" }, queued() );
}

// An expression edited so that the factor's parenthesis closes early is not
// a scaled expression: it keeps its text (cutting the factor off would
// leave "A) + (B").
TEST_F( Series, AnEditedScaledExpressionKeepsItsText ) {
	send( handleVek_FitSeriesWithScaling, "val=1 exp=0" );
	queued();
	exp( 1 )->observableInstructions.set( 0, strdup( "scale_1b*(A) + (B)" ) );
	send( handleVek_FitSeriesWithScaling, "val=0 exp=0" );
	expectExprs( "A + B", "scale_1b*(A) + (B)", "A + B" );
	EXPECT_EQ( boxes + 1, boxCount() );
	EXPECT_STREQ( "Observable Scaling", lastBox().title.c_str() );
}

TEST_F( Series, AMinimisedInterfaceIsAskedBack ) {
	ZUI root;
	root.registerAs( "vekZUI" );
	root.putI( "hidden", 1 );
	send( handleVek_FitSeriesWithScaling, "val=1 exp=0" );
	EXPECT_EQ( ( std::vector<std::string>{ "Vek_ToggleUI minimal=1", "Vek_ModelDirty exp=-1" } ), queued() );
	send( handleVek_RevertScaleFactor, "exp=0" );
	EXPECT_EQ( ( std::vector<std::string>{ "Vek_ToggleUI minimal=1", "Vek_ModelDirty exp=-1" } ), queued() );
}

// ---------------------------------------------------------------- applying and reverting

TEST_F( Series, AppliedScaleFactorsRevertExactly ) {
	ZUI toggle;
	toggle.registerAs( "seriesScaling0" );
	toggle.putI( "selected", 1 );
	send( handleVek_FitSeriesWithScaling, "val=1 exp=0" );
	queued();
	setParam( "scale_1a", 2.0 );
	setParam( "scale_1b", 1.0 ); // exactly 1: that experiment's data stay as they are
	setParam( "scale_1c", 0.25 );
	send( handleVek_ApplyScaleFactor, "exp=0" );
	expectRefs( { { 0.5, 0.0 }, { 1.0, 0.0 }, { 4.0, 0.0 } } );
	EXPECT_EQ( 0, toggle.getI( "selected", 1 ) );
	// The queued switch has no "val": it takes the factors out of the expressions.
	EXPECT_EQ( std::vector<std::string>{ "Vek_FitSeriesWithScaling exp=0" }, queued() );
	zMsgQueue( "type=Vek_FitSeriesWithScaling exp=0" );
	ZHashTable* m = zMsgDequeue();
	handleVek_FitSeriesWithScaling( m );
	delete m;
	expectExprs( "A + B", "A + B", "A + B" );
	queued();

	send( handleVek_RevertScaleFactor, "exp=1" ); // any member names its series
	expectRefs( { { 1.0, 0.0 }, { 1.0, 0.0 }, { 1.0, 0.0 } } );
	EXPECT_EQ( "A + B", expr( 0 ) ); // reverting leaves the expressions
	EXPECT_EQ( std::vector<std::string>{ "Vek_ModelDirty exp=-1" }, queued() );
	EXPECT_EQ( boxes, boxCount() );
}

TEST_F( Series, AppliedOffsetsRevertExactly ) {
	ZUI toggle;
	toggle.registerAs( "seriesOffset0" );
	toggle.putI( "selected", 1 );
	send( handleVek_FitSeriesWithOffset, "val=1 exp=0" );
	queued();
	setParam( "offset_1a", 0.5 );
	setParam( "offset_1b", 0.0 ); // exactly 0: untouched
	setParam( "offset_1c", -2.0 );
	send( handleVek_ApplyOffsetFactor, "exp=0" );
	expectRefs( { { 1.0, -0.5 }, { 1.0, 0.0 }, { 1.0, 2.0 } } );
	EXPECT_EQ( 0, toggle.getI( "selected", 1 ) );
	EXPECT_EQ( std::vector<std::string>{ "Vek_FitSeriesWithOffset exp=0" }, queued() );
	send( handleVek_RevertOffsetFactor, "exp=0" );
	expectRefs( { { 1.0, 0.0 }, { 1.0, 0.0 }, { 1.0, 0.0 } } );
}

// The factors act on the data as they are shown (source value times scale,
// plus offset): a scale fitted to data already shifted by an offset divides
// the shifted data. Shown values worked out by hand for the sources 1, 2, 3.
TEST_F( Series, AScaleAppliedAfterAnOffsetDividesTheShiftedData ) {
	send( handleVek_FitSeriesWithOffset, "val=1 exp=0" );
	queued();
	setParam( "offset_1a", 0.5 );
	setParam( "offset_1b", 0.0 );
	setParam( "offset_1c", -2.0 );
	send( handleVek_ApplyOffsetFactor, "exp=0" );
	EXPECT_EQ( std::vector<std::string>{ "Vek_FitSeriesWithOffset exp=0" }, queued() );
	zMsgQueue( "type=Vek_FitSeriesWithOffset exp=0" );
	ZHashTable* m = zMsgDequeue();
	handleVek_FitSeriesWithOffset( m );
	delete m;
	queued();
	send( handleVek_FitSeriesWithScaling, "val=1 exp=0" );
	queued();
	setParam( "scale_1a", 2.0 );
	setParam( "scale_1b", 1.0 );
	setParam( "scale_1c", 0.25 );
	send( handleVek_ApplyScaleFactor, "exp=0" );
	queued();
	auto shown = [this]( int i ) { return ( 1.0 + i ) * ref( i ).scale + ref( i ).offset; };
	// (source - offset) / scale
	EXPECT_DOUBLE_EQ( 0.25, shown( 0 ) );
	EXPECT_DOUBLE_EQ( 2.0, shown( 1 ) );
	EXPECT_DOUBLE_EQ( 20.0, shown( 2 ) );

	// Undoing the scale gives the shifted data back; undoing the shift then
	// restores every reference exactly.
	send( handleVek_RevertScaleFactor, "exp=0" );
	queued();
	EXPECT_DOUBLE_EQ( 0.5, shown( 0 ) );
	EXPECT_DOUBLE_EQ( 2.0, shown( 1 ) );
	EXPECT_DOUBLE_EQ( 5.0, shown( 2 ) );
	send( handleVek_RevertOffsetFactor, "exp=0" );
	expectRefs( { { 1.0, 0.0 }, { 1.0, 0.0 }, { 1.0, 0.0 } } );
}

// Scaling switched on through a member of the series keeps its flag there;
// applying the factors must switch them off there, or the expressions keep
// factors the data already carry.
TEST_F( Series, ApplyingSwitchesOffTheExperimentThatHoldsTheFlag ) {
	ZUI toggle;
	toggle.registerAs( "seriesScaling2" );
	toggle.putI( "selected", 1 );
	send( handleVek_FitSeriesWithScaling, "val=1 exp=2" );
	queued();
	setParam( "scale_1a", 2.0 );
	setParam( "scale_1b", 1.0 );
	setParam( "scale_1c", 0.25 );
	send( handleVek_ApplyScaleFactor, "exp=0" );
	expectRefs( { { 0.5, 0.0 }, { 1.0, 0.0 }, { 4.0, 0.0 } } );
	EXPECT_EQ( 0, toggle.getI( "selected", 1 ) );
	EXPECT_EQ( std::vector<std::string>{ "Vek_FitSeriesWithScaling exp=2" }, queued() );
	zMsgQueue( "type=Vek_FitSeriesWithScaling exp=2" );
	ZHashTable* m = zMsgDequeue();
	handleVek_FitSeriesWithScaling( m );
	delete m;
	expectExprs( "A + B", "A + B", "A + B" );
	EXPECT_EQ( 0, exp( 2 )->properties.getI( "fitSeriesWithScaling", 1 ) );
}

// ---------------------------------------------------------------- refused requests

TEST_F( Series, RefusedRequestsChangeNothing ) {
	send( handleVek_FitSeriesWithScaling, "val=1 exp=0" );
	queued();
	setParam( "scale_1a", 2.0 );
	struct {
		const char* what;
		void ( *handler )( ZHashTable* );
		const char* keys;
		const char* param; // a factor given a bad value first, or null
		double value;
	} cases[] = {
	    { "an index past the experiments", handleVek_FitSeriesWithOffset, "val=1 exp=3", nullptr, 0 },
	    { "a negative index", handleVek_FitSeriesWithOffset, "val=1 exp=-2", nullptr, 0 },
	    { "a master that does not exist", handleVek_ApplyScaleFactor, "exp=1", nullptr, 0 },
	    { "no master number", handleVek_ApplyScaleFactor, "", nullptr, 0 },
	    { "offsets that were never added", handleVek_ApplyOffsetFactor, "exp=0", nullptr, 0 },
	    { "a revert of no experiment", handleVek_RevertScaleFactor, "exp=9", nullptr, 0 },
	    { "a factor of 0", handleVek_ApplyScaleFactor, "exp=0", "scale_1b", 0.0 },
	    { "a factor not finite", handleVek_ApplyScaleFactor, "exp=0", "scale_1c", NAN },
	    { "an infinite factor", handleVek_ApplyScaleFactor, "exp=0", "scale_1c", INFINITY },
	};
	for ( auto& c : cases ) {
		if ( c.param ) setParam( c.param, c.value );
		int before = boxCount();
		send( c.handler, c.keys );
		EXPECT_EQ( before + 1, boxCount() ) << c.what;
		expectRefs( { { 1.0, 0.0 }, { 1.0, 0.0 }, { 1.0, 0.0 } } );
		expectExprs( "scale_1a*(A + B)", "scale_1b*(A + B)", "scale_1c*(A + B)" );
		EXPECT_TRUE( queued().empty() ) << c.what;
		if ( c.param ) setParam( c.param, 1.0 );
	}
}

TEST_F( Series, ANameWithoutAnIdentifierIsRefused ) {
	exp( 2 )->properties.putS( "name", "Exp 1c" );
	send( handleVek_FitSeriesWithScaling, "val=1 exp=0" );
	EXPECT_EQ( boxes + 1, boxCount() );
	EXPECT_STREQ( "Observable Scaling", lastBox().title.c_str() );
	expectExprs( "A + B", "A + B", "A + B" );
	EXPECT_EQ( 0, exp( 0 )->properties.getI( "fitSeriesWithScaling", 0 ) );
	EXPECT_TRUE( queued().empty() );
	EXPECT_EQ( 0, setSeriesScaling( exp( 0 ), 1 ) ); // the function alone refuses too
	expectExprs( "A + B", "A + B", "A + B" );
}

// An experiment outside a series is named without a series letter
// ("Experiment 2"): a factor named after it could not be found again to be
// removed, so none is added.
TEST_F( Series, AnExperimentWithoutASeriesLetterGetsNoFactor ) {
	KineticExperiment* lone = kSystem.newExperiment();
	lone->observableInstructions.add( strdup( "A" ) );
	renameExperiments( kSystem );
	char name[64];
	int len = sizeof( name );
	ASSERT_STREQ( "Experiment 2", lone->properties.getS( "name", "", name, &len ) );
	rebuild();
	send( handleVek_FitSeriesWithScaling, "val=1 exp=3" );
	EXPECT_EQ( boxes + 1, boxCount() );
	EXPECT_STREQ( "A", lone->observableInstructions.items[0] );
	EXPECT_EQ( 0, lone->properties.getI( "fitSeriesWithScaling", 0 ) );
	EXPECT_TRUE( queued().empty() );
	EXPECT_EQ( 0, setSeriesOffset( lone, 1 ) );
	EXPECT_STREQ( "A", lone->observableInstructions.items[0] );
	EXPECT_EQ( 0, lone->properties.getI( "fitSeriesWithOffset", 0 ) );
}

} // namespace
