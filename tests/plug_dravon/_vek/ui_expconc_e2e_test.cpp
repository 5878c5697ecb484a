// End to end: the real program in a temporary application folder under a
// virtual X server. Once the plugin is up, a project is built in code (the
// mechanism A = B, one experiment observing A) with its plot panel and the
// concentration table of its first step. The driver gives the field of A
// the focus (a bound key sends the field the message a click would) and
// types "1, 2, 4" and enter through real key presses. The experiment
// becomes a three-member series, and the screenshot, checked by
// properties, shows three curves: each member's curve in its own series
// colour (the first three of the plot palette), each a line across the
// plot. A second run builds "AH = A + pH" and types a single pH, 8, into
// the pH field: the concentration becomes 10^(6 - 8) = 0.01 micromolar.
#include "_vek.h"
#include "e2edriver.h"
#include "ui_controlpanel.h"
#include "vekprogram_e2e.h"
#include "host.h"
#include "ui_expconc.h"
#include "ui_expplot.h"
#include "ui_plotgrid.h"
#include "wexutil.h"
#include "zmsg.h"
#include "zplugin.h"
#include "ztmpstr.h"
#include "zui.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::string stateFile() {
	return e2e::home() + "/state.txt";
}

// Every update: whether the plugin and the project are up, the members of
// the first experiment's series, whether its plot panel exists and the
// first values of the series.
int projectBuilt = 0;
ZUI* concField = nullptr;

void describe() {
	int members = 0;
	double v[3] = { -1, -1, -1 };
	if ( kSystem.experiments.count > 0 ) {
		ZTLVec<KineticExperiment*> series;
		kSystem.experiments.items[0]->getSeries( series, 0 );
		members = series.count;
		int a = kSystem.reagentFindByName( "A" );
		for ( int k = 0; k < 3 && k < series.count && a >= 0; k++ )
			for ( int i = 0; i < kSystem.experiments.count; i++ )
				if ( kSystem.experiments.items[i] == series.items[k] ) v[k] = kSystem.paramGetIC( i, a );
	}
	int panel = ZUI::zuiFindByName( "Vek_ExperimentPlotPanel0" ) != nullptr;
	int ph = kSystem.reagentFindByName( "pH" );
	double phConc = kSystem.experiments.count > 0 && ph >= 0 ? kSystem.paramGetIC( 0, ph ) : -1;
	char line[256];
	// The field's editor open and holding the keyboard focus.
	int editing = concField && concField->headChild && ZUI::zuiFocused() == concField->headChild;
	snprintf( line, sizeof( line ), "%d %d %d %d %g %g %g %.17g\n", gUIPanel && projectBuilt ? 1 : 0, members,
	          panel, editing, v[0], v[1], v[2], phConc );
	e2e::writeAtomically( stateFile(), line );
}

// The editor's removal kills its fields with the parameter records they
// point into; the test's own table goes with it the same way.
void ( *editorRemove )() = nullptr;
void removeEditorAndTable() {
	if ( ZUI* table = ZUI::zuiFindByName( "e2eConcPanel" ) ) table->die();
	concField = nullptr;
	editorRemove();
}

void updateAndDescribe() {
	vek::update();
	describe();
}

// The mechanism and the reagent whose field alt+t focuses.
const char* mechanism = "A = B";
const char* fieldReagent = "A";

void buildProject( ZHashTable* ) {
	if ( !gUIPanel || !gPluginPanel ) {
		zMsgQueue( "type=E2E_BuildProject __countdown__=1" );
		return;
	}
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.clear();
		kSystem.reactionsAddByFullText( mechanism );
		KineticExperiment* e = kSystem.newExperiment();
		e->mixsteps[0].duration = 5.0;
		e->observableInstructions.add( strdup( "A" ) );
		e->observableErrorResize();
		e->properties.putI( "obs0-plot", 1 );
		kSystem.allocParameterInfo( nullptr );
		kSystem.paramSetReactionRate( 0, 1.0 );
		kSystem.paramSetReactionRate( 1, 0.2 );
		kSystem.paramSetIC( 0, kSystem.reagentFindByName( "A" ), 1.0 );
		if ( kSystem.reagentFindByName( "pH" ) >= 0 )
			kSystem.paramSetIC( 0, kSystem.reagentFindByName( "pH" ), 0.1 );
		kSystem.compile();
	}
	experimentSelected = 0;
	// The experiment section opened, as the user would.
	if ( ZUI* section = ZUI::zuiFindByName( "toggleExperimentEditor" ) ) section->putI( "selected", 1 );
	ZUI* plot = createExperimentPlotUI( kSystem.experiments.items[0], 0, 1 );
	plot->attachTo( gPluginPanel );
	// The concentration table of step 0, as the experiment editor builds it.
	editorRemove = controlPanelBuilders.viewExperimentsRemove;
	controlPanelBuilders.viewExperimentsRemove = removeEditorAndTable;
	ZUI* table = ZUI::factory( "e2eConcPanel", "ZUIPanel" );
	table->attachTo( gPluginPanel );
	std::vector<ZUI*> fields;
	mixstepConcentrationsPanelPopulate( table, 0, 0, &fields, 0 );
	int r = kSystem.reagentFindByName( fieldReagent );
	if ( r >= 0 && r < (int)fields.size() ) concField = fields[r];
	if ( concField && concField->name )
		ZUI::zuiBindKey( "alt_t", ZTmpStr( "type=ZUITakeFocus toZUI='%s'", concField->name ) );
	plotsLayout();
	zMsgQueue( "type=Vek_ModelDirty exp=-1" );
	ZUI::zuiBindKey( "alt_q", "type=Vek_Shutdown" );
	zMsgQueue( "type=ZUIHide toZUI=vekTutorial" );
	projectBuilt = concField != nullptr;
}

struct State {
	int up = 0, members = 0, panel = 0, editing = 0;
	double v[3] = { 0, 0, 0 };
	double phConc = -1;                  // micromolar; -1 without a pH reagent
	double colourShare[3] = { 0, 0, 0 }; // pixels of the first three series colours
};

bool near( int r, int g, int b, const int* c ) {
	return abs( r - c[0] ) < 14 && abs( g - c[1] ) < 14 && abs( b - c[2] ) < 14;
}

bool readState( State& s ) {
	std::ifstream in( stateFile() );
	if ( !( in >> s.up >> s.members >> s.panel >> s.editing >> s.v[0] >> s.v[1] >> s.v[2] >> s.phConc ) )
		return false;
	e2e::Shot shot;
	if ( !e2e::loadShot( e2e::shotPath(), shot ) ) return false;
	for ( int k = 0; k < 3; k++ ) {
		const unsigned char* c = getPlotColorPtr( k, 0 );
		const int want[3] = { c[0], c[1], c[2] };
		s.colourShare[k] = shot.share(
		    [&want]( unsigned char r, unsigned char g, unsigned char b ) { return near( r, g, b, want ); } );
	}
	return true;
}

std::string describeState( const State& s ) {
	char b[256];
	snprintf( b, sizeof( b ),
	          "up %d members %d panel %d editing %d values %g %g %g shares %g %g %g pH conc %g\n", s.up,
	          s.members, s.panel, s.editing, s.v[0], s.v[1], s.v[2], s.colourShare[0], s.colourShare[1],
	          s.colourShare[2], s.phConc );
	return b;
}

} // namespace

TEST( ExpConcEndToEnd, Program ) {
	if ( e2e::role() != "program" ) GTEST_SKIP() << "a role of the end-to-end test";
	e2e::runVekProgram( (void*)updateAndDescribe, buildProject );
}

TEST( ExpConcEndToEnd, Driver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	e2e::Program program;
	ASSERT_TRUE( program.start( "ExpConcEndToEnd.Program" ) );

	State s;
	ASSERT_TRUE( e2e::waitFor( [&]() { return readState( s ) && s.up && s.members == 1 && s.panel; } ) )
	    << describeState( s ) << program.output();
	e2e::Input input{ "Reaction kinetics" };
	ASSERT_TRUE( input.focus() );
	// The field's editor opens on "1": clear it, type the list, enter.
	input.key( "alt+t" );
	ASSERT_TRUE( e2e::waitFor( [&]() { return readState( s ) && s.editing; } ) )
	    << describeState( s ) << program.output();
	input.key( "End BackSpace BackSpace BackSpace" );
	input.key( "1 comma space 2 comma space 4 Return" );
	ASSERT_TRUE( e2e::waitFor( [&]() { return readState( s ) && s.members == 3; } ) )
	    << describeState( s ) << program.output();
	EXPECT_EQ( 1, s.v[0] );
	EXPECT_EQ( 2, s.v[1] );
	EXPECT_EQ( 4, s.v[2] );

	// The minimal interface (ctrl+d) gives the plot the window: three curves,
	// one per member in its own series colour, each at least a line across
	// the plot (a legend label alone holds far fewer pixels).
	input.key( "ctrl+d" );
	ASSERT_TRUE( e2e::waitFor( [&]() {
		return readState( s ) && s.members == 3 && s.colourShare[0] > 0.0008 && s.colourShare[1] > 0.0008 &&
		       s.colourShare[2] > 0.0008;
	} ) )
	    << describeState( s ) << program.output();

	e2e::quitAndExpectZero( input, program );
}

TEST( ExpConcEndToEnd, PHProgram ) {
	if ( e2e::role() != "program" ) GTEST_SKIP() << "a role of the end-to-end test";
	mechanism = "AH = A + pH";
	fieldReagent = "pH";
	e2e::runVekProgram( (void*)updateAndDescribe, buildProject );
}

// The pH field opens on 7 (0.1 micromolar); a single 8 typed and entered.
TEST( ExpConcEndToEnd, PHDriver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	e2e::Program program;
	ASSERT_TRUE( program.start( "ExpConcEndToEnd.PHProgram" ) );

	State s;
	ASSERT_TRUE( e2e::waitFor( [&]() { return readState( s ) && s.up && s.panel; } ) )
	    << describeState( s ) << program.output();
	EXPECT_NEAR( 0.1, s.phConc, 1e-12 );
	e2e::Input input{ "Reaction kinetics" };
	ASSERT_TRUE( input.focus() );
	input.key( "alt+t" );
	ASSERT_TRUE( e2e::waitFor( [&]() { return readState( s ) && s.editing; } ) )
	    << describeState( s ) << program.output();
	input.key( "End BackSpace BackSpace BackSpace" );
	input.key( "8 Return" );
	ASSERT_TRUE( e2e::waitFor( [&]() { return readState( s ) && fabs( s.phConc - 0.01 ) < 1e-12; } ) )
	    << describeState( s ) << program.output();
	EXPECT_EQ( 1, s.members );

	e2e::quitAndExpectZero( input, program );
}

TEST( ExpConcEndToEnd, ThreeTypedConcentrationsGiveThreeCurves ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( !e2e::toolsPresent() ) GTEST_SKIP() << "needs xvfb-run and xdotool";
	e2e::driveVekInFreshApp( "ExpConcEndToEnd.Driver" );
}

TEST( ExpConcEndToEnd, ASinglePHTypedSetsTheConcentration ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( !e2e::toolsPresent() ) GTEST_SKIP() << "needs xvfb-run and xdotool";
	e2e::driveVekInFreshApp( "ExpConcEndToEnd.PHDriver" );
}
