// End to end: the experiment editor in the real program under a virtual X
// server. A project of a mechanism and two experiments is built in code once
// the plugin is up (the project commands that would load one are not there
// yet); then the section's box is ticked and the buttons "New", "Copy" and
// "Delete" are clicked with the mouse, and a tab as well. After each click the program's own report (the
// experiment count, the tabs, the editor panels shown, the selection) must
// follow, and the window's picture must show the experiment section.
//
// The driver (e2edriver.h) plays the test, the driver and the program in this
// one program; every wait is for a condition with a bound.
#include "_vek.h"
#include "_vek_project.h"
#include "e2edriver.h"
#include "vekprogram_e2e.h"
#include "host.h"
#include "ui_controlpanel.h"
#include "zmousemsg_glfw.h"
#include "zmsg.h"
#include "zplugin.h"
#include "ztmpstr.h"
#include "zui.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// ---------------------------------------------------------------- the program

std::string stateFile() {
	return e2e::home() + "/editor.txt";
}

// A widget's centre in window coordinates from the top left, and whether it
// is enabled; -1 -1 0 when it is missing or hidden (itself or an ancestor,
// as in a closed section).
std::string place( const char* name ) {
	ZUI* z = ZUI::zuiFindByName( name );
	for ( ZUI* a = z; a; a = a->parent )
		if ( a->hidden ) return "-1 -1 0";
	if ( !z ) return "-1 -1 0";
	float wx = 0, wy = 0;
	z->getWindowXY( wx, wy );
	int x = (int)( wx + z->w / 2 ), y = (int)( ZUI::rootH - ( wy + z->h / 2 ) );
	return std::to_string( x ) + " " + std::to_string( y ) + " " + ( z->getI( "disabled", 0 ) ? "0" : "1" );
}

// Every update: the window's size, built, the experiment count, tabs, the editor panel shown,
// the selection, the places of the three buttons, of the first tab and of
// the section's box.
int built = 0;
void describe() {
	int tabs = 0, shown = -1;
	if ( ZUI* t = ZUI::zuiFindByName( "experimentsTabs" ) )
		for ( ZUI* c = t->headChild; c; c = c->nextSibling )
			tabs++;
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		ZUI* p = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPanel%d", i ) );
		if ( p && !p->hidden ) shown = shown == -1 ? i : -2; // -2: more than one
	}
	std::ostringstream s;
	s << (int)ZUI::rootW << " " << (int)ZUI::rootH << " " << built << " " << kSystem.experiments.count << " "
	  << tabs << " " << shown << " " << experimentSelected << " " << place( "newExp" ) << " "
	  << place( "copyExp" ) << " " << place( "delExp" ) << " " << place( "Vek_ExperimentTabButton0" ) << " "
	  << place( "toggleExperimentEditor" ) << " " << zMouseMsgX << " " << (int)ZUI::rootH - zMouseMsgY << " "
	  << zMouseMsgFrameCounter << "\n";
	e2e::writeAtomically( stateFile(), s.str() );
}

void updateAndDescribe() {
	vek::update();
	describe();
}

// Once the plugin is up: a mechanism A = B with two experiments, the
// interface built for it and the experiment section scrolled into view.
void buildProject( ZHashTable* ) {
	if ( !gUIPanel ) {
		zMsgQueue( "type=E2E_BuildProject __countdown__=1" );
		return;
	}
	clearModelUI();
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.clear();
		kSystem.reactionsAddByFullText( "A = B" );
		for ( int i = 0; i < 2; i++ ) {
			KineticExperiment* e = kSystem.newExperiment();
			e->observableInstructions.add( strdup( "B" ) );
			e->observableErrorResize();
		}
		kSystem.allocParameterInfo( nullptr );
		kSystem.paramSetReactionRate( 0, 1.0 );
		kSystem.paramSetIC( 0, kSystem.reagentFindByName( "A" ), 1.0 );
		kSystem.paramSetIC( 1, kSystem.reagentFindByName( "A" ), 2.0 );
		kSystem.compile();
	}
	renameExperiments( kSystem );
	modelValid = 1;
	experimentSelected = 0;
	createModelUI();
	zMsgQueue( "type=Vek_ModelDirty exp=-1" );
	zMsgQueue( "type=ZUIHide toZUI=vekTutorial" );
	zMsgQueue( "type=Vek_ZuiControlPanelTop zui=experimentContainerPanel __countdown__=3" );
	ZUI::zuiBindKey( "alt_q", "type=Vek_Shutdown" );
	// A rebuild may move the section: the driver scrolls it back with alt+e.
	ZUI::zuiBindKey( "alt_e", "type=Vek_ZuiControlPanelTop zui=experimentContainerPanel" );
	built = 1;
}

// The driver's view of the program.
struct State {
	int w = 0, h = 0; // the window's size
	int built = 0, experiments = 0, tabs = 0, shown = -1, selected = -1;
	int x[5] = { -1, -1, -1, -1, -1 }, y[5] = { -1, -1, -1, -1, -1 }, enabled[5] = { 0, 0, 0, 0, 0 };
	int pointerX = -1, pointerY = -1; // where the program last took the pointer, as the places are
	int frame = -1;                   // the frames its mouse update has seen
};

bool readState( State& s ) {
	std::ifstream in( stateFile() );
	if ( !( in >> s.w >> s.h >> s.built >> s.experiments >> s.tabs >> s.shown >> s.selected ) ) return false;
	for ( int k = 0; k < 5; k++ )
		if ( !( in >> s.x[k] >> s.y[k] >> s.enabled[k] ) ) return false;
	return !!( in >> s.pointerX >> s.pointerY >> s.frame );
}

// The experiment section's background ("vekSection" of _vek.zui).
bool isSectionColour( unsigned char r, unsigned char g, unsigned char b ) {
	return abs( r - 0xdf ) < 6 && abs( g - 0xe6 ) < 6 && abs( b - 0xec ) < 6;
}

} // namespace

TEST( ExperimentEditorEndToEnd, Program ) {
	if ( e2e::role() != "program" ) GTEST_SKIP() << "a role of the end-to-end test";
	e2e::runVekProgram( (void*)updateAndDescribe, buildProject );
}

TEST( ExperimentEditorEndToEnd, Driver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	e2e::Program program;
	ASSERT_TRUE( program.start( "ExperimentEditorEndToEnd.Program" ) );
	State s;
	auto report = [&]() { return e2e::readAll( stateFile() ) + program.output(); };
	auto inWindow = [&]( int k ) { return s.x[k] > 0 && s.x[k] < 410 && s.y[k] > 0 && s.y[k] < s.h; };
	e2e::Input input{ "Reaction kinetics" };
	ASSERT_TRUE( input.focus() );
	// A click as a hand makes it: the press waits until the program has
	// taken the pointer over the button and drawn a frame since, so that the
	// press is not taken where the pointer was before the move.
	auto click = [&]( int k ) {
		const int x = s.x[k], y = s.y[k];
		input.mouseMove( x, y );
		int seen = -1;
		ASSERT_TRUE( e2e::waitFor( [&]() {
			if ( !readState( s ) || abs( s.pointerX - x ) > 1 || abs( s.pointerY - y ) > 1 ) return false;
			if ( seen < 0 ) seen = s.frame;
			return s.frame > seen;
		} ) )
		    << "the program did not take the pointer at " << x << " " << y << "\n"
		    << report();
		input.mouseDown();
		input.mouseUp();
	};
	// Built: two tabs; the section shows its title only until its box is
	// ticked, as a new project has it.
	ASSERT_TRUE( e2e::waitFor(
	    [&]() { return readState( s ) && s.built && s.tabs == 2 && inWindow( 4 ) && !inWindow( 0 ); } ) )
	    << report();
	click( 4 );
	// Open: the first experiment's panel shown, every button in the window
	// and enabled.
	ASSERT_TRUE( e2e::waitFor( [&]() {
		return readState( s ) && s.shown == 0 && inWindow( 0 ) && inWindow( 1 ) && inWindow( 2 ) &&
		       s.enabled[0] && s.enabled[1] && s.enabled[2];
	} ) )
	    << report();
	e2e::Shot shot;
	ASSERT_TRUE( e2e::waitFor( [&]() { return e2e::loadShot( e2e::shotPath(), shot ); } ) );
	EXPECT_GT( shot.share( isSectionColour ), 0.02 ) << "the experiment section shows";

	struct Step {
		const char* what;
		int button; // 0 New, 1 Copy, 2 Delete, 3 the first tab
		int experiments, tabs, selected;
	} steps[] = {
	    { "New", 0, 3, 3, 2 },
	    { "Copy", 1, 4, 4, 3 },
	    { "Delete", 2, 3, 3, 2 },
	    { "the first tab", 3, 3, 3, 0 },
	};
	// The program's report unchanged for a second: the interface has settled
	// after a rebuild (layout and scrolling take some frames).
	std::string last;
	auto lastChange = std::chrono::steady_clock::now();
	auto settled = [&]() {
		// The state as it stands, without the frame count that grows every frame.
		std::string now = e2e::readAll( stateFile() );
		now = now.substr( 0, now.find_last_of( ' ' ) );
		auto t = std::chrono::steady_clock::now();
		if ( now != last ) {
			last = now;
			lastChange = t;
			return false;
		}
		return t - lastChange > std::chrono::seconds( 1 );
	};
	for ( const Step& step : steps ) {
		SCOPED_TRACE( step.what );
		ASSERT_TRUE( e2e::waitFor( settled ) ) << report();
		input.key( "alt+e" );
		ASSERT_TRUE(
		    e2e::waitFor( [&]() { return settled() && readState( s ) && inWindow( step.button ); } ) )
		    << report();
		click( step.button );
		EXPECT_TRUE( e2e::waitFor( [&]() {
			return readState( s ) && s.experiments == step.experiments && s.tabs == step.tabs &&
			       s.selected == step.selected && s.shown == step.selected;
		} ) )
		    << report();
	}

	e2e::quitAndExpectZero( input, program );
}

// The test: a temporary application folder (the core files and the plugin's
// folder) and HOME, the virtual X server.
TEST( ExperimentEditorEndToEnd, NewCopyDeleteAndTabsThroughTheMouse ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( !e2e::toolsPresent() ) GTEST_SKIP() << "needs xvfb-run and xdotool";
	e2e::driveVekInFreshApp( "ExperimentEditorEndToEnd.Driver" );
}
