// Tests of the mixing-step section and its handlers: the step commands and
// their refusals, a new step reaching every member of a series, deleting
// the series step, the open step and the plotted domain, temperature
// series (create, resize, rewrite, unchanged values, the conflict), the
// duration floor, the labels and a reaction-time edit of another master.
#include "dlg_small.h"
#include "expcontent.h"
#include "ui_expconc.h"
#include "ui_expsections.h"
#include "vek_widgetnames.h"
#include "zui_button.h"

#include <math.h>

EXPCONTENT_TEST_GLOBALS()

namespace {

struct Mix : ExpContent {
	ZUI* panel = nullptr;
	void SetUp() override {
		ExpContent::SetUp();
		makeRoot( 640, 480 );
		panel = make<ZUI>( "testPanel", ZUI::zuiFindByName( "root" ), "ZUIPanel" );
	}
	void section( int i ) {
		panel->killChildren();
		ZUI::zuiGarbageCollect();
		expMixstepsSectionCreate( panel, i );
	}
	static ZUI* find( const std::string& name ) { return ZUI::zuiFindByName( name.c_str() ); }
	// A button of the section by its text.
	ZUI* button( const char* text ) {
		std::vector<ZUI*> todo{ panel };
		while ( !todo.empty() ) {
			ZUI* z = todo.back();
			todo.pop_back();
			if ( z->isS( "class", "ZUIButton" ) && z->isS( "text", text ) ) return z;
			for ( ZUI* c = z->headChild; c; c = c->nextSibling )
				todo.push_back( c );
		}
		return nullptr;
	}
	static void addSteps( int e, int n ) {
		{
			PMutexLock lock( kSystem.simulationLock );
			for ( int j = 0; j < n; j++ )
				exp( e )->newMixstep( nullptr, 0.5, 1.0 + j );
		}
		compileAll();
	}
	static void members( int n ) {
		{
			PMutexLock lock( kSystem.simulationLock );
			for ( int j = 1; j < n; j++ )
				kSystem.addSeriesExperiment( 0, 0, 0, 0 );
		}
		renameExperiments( kSystem );
		compileAll();
	}
};

TEST_F( Mix, StepCommandsAreOfferedAndRefusedByTheStepCount ) {
	build( "A + B = C" );
	section( 0 );
	EXPECT_EQ( 0, button( "New Mix" )->getI( "disabled" ) );
	EXPECT_EQ( 1, button( "Del Mix" )->getI( "disabled" ) );
	send( "type=Vek_DelMixingStep" ); // one step: nothing
	EXPECT_EQ( 1, exp( 0 )->mixstepCount );
	addSteps( 0, 11 );
	section( 0 );
	EXPECT_EQ( 1, button( "New Mix" )->getI( "disabled" ) );
	EXPECT_EQ( 0, button( "Del Mix" )->getI( "disabled" ) );
	EXPECT_NE( nullptr, find( vekIndexedName( "Vek_MixstepTabButton", { 0, 11 } ) ) );
	EXPECT_NE( nullptr, find( "Vek_MixstepTabButton0_11" ) ); // from 10 on joined by "_"
	send( "type=Vek_NewMixingStep" );                         // 12 steps: nothing
	EXPECT_EQ( 12, exp( 0 )->mixstepCount );
	// An equilibrium experiment refuses a new step with a plain box.
	build( "A + B = C" );
	exp( 0 )->properties.putI( "isEquilibrium", 1 );
	send( "type=Vek_NewMixingStep" );
	pull();
	EXPECT_EQ( 1, exp( 0 )->mixstepCount );
	ASSERT_EQ( 1u, boxes.size() );
	EXPECT_EQ( "Invalid Mix Step", boxes[0].title );
	EXPECT_EQ( 0, boxes[0].errColor );
}

TEST_F( Mix, ANewStepReachesTheWholeSeriesWithTheOpenStepsSettings ) {
	build( "A + B = C" );
	exp( 0 )->mixsteps[0].duration = 2.5;
	members( 5 );
	send( "type=Vek_NewMixingStep" );
	pull();
	for ( int j = 0; j < 5; j++ ) {
		EXPECT_EQ( 2, exp( j )->mixstepCount ) << j;
		EXPECT_EQ( 2.5, exp( j )->mixsteps[1].duration ) << j;
		EXPECT_EQ( 1.0, exp( j )->mixsteps[1].dilution ) << j;
	}
	EXPECT_EQ( 1, exp( 0 )->properties.getI( "mixstepSelected", 0 ) );
	EXPECT_EQ( 1, queuedWith( "Vek_ModelDirty exp=0" ) );
	EXPECT_EQ( 1, rebuilds );
	// The parameter table has the new step's concentrations for every member.
	EXPECT_NE( nullptr, conc( 4, 1, 0 ) );
}

TEST_F( Mix, DeletingTheSeriesStepDissolvesTheSeries ) {
	build( "A + B = C" );
	addSteps( 0, 1 );
	{
		PMutexLock lock( kSystem.simulationLock );
		kSystem.addSeriesExperiment( 0, 0, 1, 0 );
		kSystem.addSeriesExperiment( 0, 0, 1, 0 );
	}
	compileAll();
	conc( 0, 0, 1 )->value = 3; // a value of step 0 survives
	exp( 0 )->properties.putI( "mixstepSelected", 1 );
	send( "type=Vek_DelMixingStep" );
	pull();
	EXPECT_EQ( 1, kSystem.experiments.count );
	EXPECT_EQ( 1, exp( 0 )->mixstepCount );
	EXPECT_EQ( -1, exp( 0 )->mixstepIndexForSeries );
	EXPECT_EQ( 0, exp( 0 )->properties.getI( "mixstepSelected", -1 ) );
	EXPECT_EQ( 3, conc( 0, 0, 1 )->value );
	EXPECT_EQ( 1, queuedWith( "Vek_ExpViewRebuild" ) );
	EXPECT_EQ( 1, queuedWith( "Vek_ModelDirty exp=0" ) );
}

TEST_F( Mix, SelectingAStepMovesThePlottedDomainUnlessAllArePlotted ) {
	build( "A + B = C" );
	addSteps( 0, 2 );
	exp( 0 )->mixstepDomain = 0;
	section( 0 );
	send( "type=Vek_MixingStepSelect which=2" );
	pull();
	EXPECT_EQ( 2, exp( 0 )->properties.getI( "mixstepSelected", 0 ) );
	EXPECT_EQ( 2, exp( 0 )->mixstepDomain );
	EXPECT_EQ( 1, queuedWith( "Vek_ModelDirty exp=0" ) );
	send( "type=Vek_MixingStepSelect which=2" ); // the open step: nothing
	send( "type=Vek_MixingStepSelect which=7" ); // no such step
	EXPECT_TRUE( pull().empty() );
	send( "type=Vek_MixstepDomain val=0" );
	EXPECT_EQ( -1, exp( 0 )->mixstepDomain );
	find( "Vek_MixstepShowAll0" )->putI( "selected", 1 );
	send( "type=Vek_MixingStepSelect which=1" );
	EXPECT_EQ( -1, exp( 0 )->mixstepDomain );
	send( "type=Vek_MixstepDomain val=1" );
	EXPECT_EQ( 1, exp( 0 )->mixstepDomain );
	pull();
	send( "type=Vek_MixstepDomain val=1" ); // unchanged
	EXPECT_TRUE( pull().empty() );
}

// The plotted domain survives the section's build and the first drawing of
// "Plot All Mix Steps": an equilibrium experiment plots its last step, and
// a step plotted alone (as a project load gives it) stays plotted whatever
// step is open; the check still reports a later change.
TEST_F( Mix, TheFirstDrawingOfPlotAllKeepsThePlottedDomain ) {
	struct Case {
		const char* what;
		int equilibrium, steps, domain, open, expected;
	} cases[] = {
	    { "equilibrium of two steps", 1, 2, -1, 0, 1 },
	    { "one step plotted, another open", 0, 3, 2, 0, 2 },
	    { "all steps plotted", 0, 3, -1, 1, -1 },
	};
	for ( const Case& c : cases ) {
		build( "A + B = C" );
		addSteps( 0, c.steps - 1 );
		exp( 0 )->properties.putI( "isEquilibrium", c.equilibrium );
		exp( 0 )->properties.putI( "mixstepSelected", c.open );
		exp( 0 )->mixstepDomain = c.domain;
		section( 0 );
		ZUIButton* all = (ZUIButton*)find( "Vek_MixstepShowAll0" );
		ASSERT_NE( nullptr, all ) << c.what;
		EXPECT_EQ( c.equilibrium, all->getI( "disabled" ) ) << c.what;
		EXPECT_EQ( c.expected == -1, all->getSelected( 1 ) ) << c.what;
		all->checkSendSelectedMsg(); // as its drawing does
		pull();
		for ( const std::string& q : queued )
			if ( q.rfind( "Vek_MixstepDomain", 0 ) == 0 ) send( "type=" + q );
		EXPECT_EQ( c.expected, exp( 0 )->mixstepDomain ) << c.what;
		EXPECT_EQ( 0, queuedWith( "Vek_MixstepDomain" ) ) << c.what;
	}
	// A user's click still reaches the domain.
	ZUIButton* all = (ZUIButton*)find( "Vek_MixstepShowAll0" );
	all->setSelected( 0, 1 );
	all->checkSendSelectedMsg();
	pull();
	ASSERT_EQ( 1u, queued.size() );
	ASSERT_EQ( 0u, queued[0].rfind( "Vek_MixstepDomain", 0 ) );
	ASSERT_EQ( 1, queuedWith( "val=1" ) );
	send( "type=" + queued[0] );
	EXPECT_EQ( 1, exp( 0 )->mixstepDomain );
}

TEST_F( Mix, TemperatureSeries ) {
	build( "A + B = C" );
	kSystem.properties.putI( "rateDependType", 1 ); // rates follow the temperature
	compileAll();
	int count = 0;
	ASSERT_NE( nullptr, kSystem.paramGet( PI_TEMPERATURE, &count, 0, 0 ) );
	section( 0 );
	pull();
	auto temps = []() {
		std::vector<double> v;
		ZTLVec<KineticExperiment*> s;
		exp( 0 )->getSeries( s, 1 );
		for ( int j = 0; j < s.count; j++ )
			v.push_back( s.items[j]->getSeriesTemperature() );
		return v;
	};
	const char* base = "type=Vek_VoltageOrTemperatureSeriesEdit exp=0 seriesType=2 ";
	send( std::string( base ) + "seriesCount=3 val0=10 val1=20 val2=30" );
	pull();
	EXPECT_EQ( ( std::vector<double>{ 10, 20, 30 } ), temps() );
	EXPECT_EQ( 2, exp( 0 )->properties.getI( "seriesType", 0 ) );
	EXPECT_EQ( 1, queuedWith( "Vek_ModelDirty exp=0" ) );
	// The same values queue nothing.
	send( std::string( base ) + "seriesCount=3 val0=10 val1=20 val2=30" );
	EXPECT_TRUE( pull().empty() );
	// Rewrite and resize.
	send( std::string( base ) + "seriesCount=3 val0=11 val1=20 val2=30" );
	pull();
	EXPECT_EQ( ( std::vector<double>{ 11, 20, 30 } ), temps() );
	send( std::string( base ) + "seriesCount=2 val0=40 val1=50" );
	pull();
	EXPECT_EQ( ( std::vector<double>{ 40, 50 } ), temps() );
	// The series field shows the members' values.
	section( 0 );
	int shown = 0;
	while ( ZHashTable* m = zMsgDequeue() ) {
		if ( m->isS( "type", "ZUIVarSeries_SetSeries" ) && m->isS( "text", "40,50" ) ) shown++;
		delete m;
	}
	EXPECT_EQ( 1, shown );
	// Values differing only far below 1 in absolute terms are still an edit
	// (a series of small solvent concentrations, say), and the same small
	// values are none.
	send( std::string( base ) + "seriesCount=2 val0=4e-17 val1=5e-17" );
	pull();
	EXPECT_EQ( ( std::vector<double>{ 4e-17, 5e-17 } ), temps() );
	send( std::string( base ) + "seriesCount=2 val0=4e-17 val1=6e-17" );
	pull();
	EXPECT_EQ( ( std::vector<double>{ 4e-17, 6e-17 } ), temps() );
	send( std::string( base ) + "seriesCount=2 val0=4e-17 val1=6e-17" );
	EXPECT_TRUE( pull().empty() );
	// One value dissolves it.
	send( std::string( base ) + "seriesCount=1 val0=25" );
	pull();
	EXPECT_EQ( 1, kSystem.experiments.count );
	int n = 0;
	EXPECT_EQ( 25, kSystem.paramGet( PI_TEMPERATURE, &n, 0, 0 )->value );
}

TEST_F( Mix, AConditionSeriesBesideAConcentrationSeriesIsRefused ) {
	build( "A + B = C" );
	kSystem.properties.putI( "rateDependType", 1 );
	compileAll();
	members( 3 );
	rebuilds = 0;
	send( "type=Vek_VoltageOrTemperatureSeriesEdit exp=0 seriesType=2 seriesCount=2 val0=10 val1=20" );
	pull();
	EXPECT_EQ( 3, kSystem.experiments.count );
	EXPECT_EQ( 0, exp( 0 )->properties.getI( "seriesType", 0 ) );
	ASSERT_EQ( 1u, boxes.size() );
	EXPECT_EQ( "Conflict", boxes[0].title );
	EXPECT_EQ( 1, boxes[0].errColor );
	EXPECT_EQ( 1, rebuilds );
	EXPECT_EQ( 0, queuedWith( "Vek_ModelDirty" ) );
	// Another experiment's message is not the selected one's.
	send( "type=Vek_VoltageOrTemperatureSeriesEdit exp=1 seriesType=2 seriesCount=2 val0=10 val1=20" );
	EXPECT_EQ( 1u, boxes.size() + pull().size() );
}

TEST_F( Mix, TheDurationHasAFloorAndTheLabelsFollow ) {
	build( "A + B = C", 2 );
	addSteps( 0, 2 ); // durations 1, 1, 2
	exp( 0 )->mixsteps[1].duration = 2;
	exp( 0 )->mixsteps[2].duration = 3;
	section( 0 );
	pull();
	EXPECT_STREQ( "Mixing step 2 [ t=1 ]", find( "Vek_MixstepLabel01" )->getS( "text", "" ) );
	exp( 0 )->mixsteps[0].duration = 0;
	send( "type=Vek_SimulationDurationEdited mixstep=0" );
	pull();
	EXPECT_EQ( 9.999999717180685e-10, exp( 0 )->mixsteps[0].duration );
	EXPECT_EQ( 1, queuedWith( "ZUISet key=text toZUI=Vek_MixstepLabel01 val=Mixing step 2 [ t=1e-09 ]" ) );
	EXPECT_EQ( 1, queuedWith( "ZUISet key=text toZUI=Vek_MixstepLabel02 val=Mixing step 3 [ t=2 ]" ) );
	EXPECT_EQ( 1, queuedWith( "Vek_ExpValueEdited" ) );
	EXPECT_EQ( 0, queuedWith( "Vek_ExpValueTwiddled" ) );
	exp( 0 )->mixsteps[0].duration = 1;
	send( "type=Vek_SimulationDurationEdited mixstep=0 twiddle=1" );
	pull();
	EXPECT_EQ( 1, queuedWith( "Vek_ExpValueTwiddled" ) );
	EXPECT_EQ( 1, queuedWith( "ZUISet key=text toZUI=Vek_MixstepLabel02 val=Mixing step 3 [ t=3 ]" ) );
	// A reaction time of the other master, from the minimal interface.
	exp( 1 )->mixsteps[0].duration = -4;
	send( "type=Vek_SimulationDurationEdited mixstep=0 exp=1" );
	pull();
	EXPECT_EQ( 9.999999717180685e-10, exp( 1 )->mixsteps[0].duration );
	EXPECT_EQ( std::vector<std::string>{ "Vek_ExpValueEdited exp=1" }, queued );
	// Steps and experiments that do not exist.
	for ( const char* bad : { "mixstep=5", "mixstep=-1", "mixstep=0 exp=9" } )
		send( std::string( "type=Vek_SimulationDurationEdited " ) + bad );
	EXPECT_TRUE( pull().empty() );
}

// A duration typed into the step's Time field is kept at any size: 5 ms
// written in seconds (5e-3) or in units a billion times larger (5e-12, the
// picoseconds of a text project), and a long step of 2e16 picoseconds. Only
// a duration that is not positive becomes the least one. The same holds for
// the reaction-time field of the minimal interface.
TEST_F( Mix, ATypedDurationIsKeptAtAnySize ) {
	struct Case {
		const char* typed;
		double kept;
	} cases[] = {
	    { "5e-3", 5e-3 },       { "5e-12", 5e-12 },      { "2e16", 2e16 },
	    { "0", (double)1e-9f }, { "-4", (double)1e-9f },
	};
	build( "A + B = C" );
	section( 0 );
	ZUI* field = nullptr;
	std::vector<ZUI*> todo{ panel };
	while ( !todo.empty() && !field ) {
		ZUI* z = todo.back();
		todo.pop_back();
		if ( z->getp( "valPtr", nullptr ) == &exp( 0 )->mixsteps[0].duration ) field = z;
		for ( ZUI* c = z->headChild; c; c = c->nextSibling )
			todo.push_back( c );
	}
	ASSERT_NE( nullptr, field );
	ASSERT_TRUE( field->name );
	ZUI* times = make<ZUI>( "reactionTimes", ZUI::zuiFindByName( "root" ), "ZUIPanel" );
	ASSERT_EQ( 2, reactionTimesTableCreate( times ) );
	ZUI* reaction = times->headChild->nextSibling->nextSibling->nextSibling;
	ASSERT_EQ( &exp( 0 )->mixsteps[0].duration, reaction->getp( "valPtr", nullptr ) );
	for ( ZUI* f : { field, reaction } ) {
		for ( const Case& c : cases ) {
			SCOPED_TRACE( c.typed );
			pull();
			zuiVarTyped( f->name, c.typed );
			// The field reports its edit (among its editor's own messages).
			int edits = 0;
			for ( const std::string& q : pull() )
				edits += q.find( "Vek_SimulationDurationEdited " ) == 0 &&
				         q.find( " mixstep=0" ) != std::string::npos;
			ASSERT_EQ( 1, edits );
			send( f == field ? "type=Vek_SimulationDurationEdited mixstep=0"
			                 : "type=Vek_SimulationDurationEdited mixstep=0 exp=0" );
			EXPECT_EQ( c.kept, exp( 0 )->mixsteps[0].duration );
		}
	}
}

} // namespace
