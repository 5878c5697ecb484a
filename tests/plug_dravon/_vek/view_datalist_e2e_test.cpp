// End to end: assigning imported data with the mouse in the real program
// under a virtual X server. A project of A = B with one experiment observing
// "A" and a repository collection of one trace is built in code once the
// plugin is up; the boxes of the sections above the repository are ticked
// with the mouse; then
// the wheel (X button 4) scrolls the control panel until
// the repository's row is in the window, and the row is dragged with the
// left button onto the observable's row. The program's own report must show
// the scrolling, then the data assigned to the observable.
//
// The driver (e2edriver.h) plays the test, the driver and the program in this
// one program; every wait is for a condition with a bound.
#include "_vek.h"
#include "_vek_project.h"
#include "e2edriver.h"
#include "glfw2_adapter.h"
#include "vek_exp.h"
#include "vek_globals.h"
#include "vekprogram_e2e.h"
#include "host.h"
#include "repodecay.h"
#include "ui_controlpanel.h"
#include "zmousemsg_glfw.h"
#include "zmsg.h"
#include "zui.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// ---------------------------------------------------------------- the program

std::string stateFile() {
	return e2e::home() + "/assign.txt";
}

// A widget's centre in window coordinates from the top left; -1 -1 when it
// is missing or hidden (itself or an ancestor, as in a closed section).
std::string centre( ZUI* z ) {
	if ( !z ) return "-1 -1";
	for ( ZUI* a = z; a; a = a->parent )
		if ( a->hidden ) return "-1 -1";
	float wx = 0, wy = 0;
	z->getWindowXY( wx, wy );
	return std::to_string( (int)( wx + z->w / 2 ) ) + " " +
	       std::to_string( (int)( ZUI::rootH - ( wy + z->h / 2 ) ) );
}

// Every update: the window's height, built, the scroll offset and range of
// the sections, whether observable 0 holds data, the places of the
// repository's row and of the observable's row, the title's height, the
// observable row's label, the pointer (from the top left), and the place
// and state of the boxes of the Experiments, ChiScape and Fit sections.
int built = 0;
void describe() {
	ZUI* scrollable = ZUI::zuiFindByName( "vekZUIScrollable" );
	ZUI* check = ZUI::zuiFindByName( "Vek_ExperimentObservablesCheck00" );
	ZUI* row = check && check->parent ? check->parent->parent : nullptr;
	ZUI* title = ZUI::zuiFindByName( "vekTitle" );
	int assigned = 0;
	if ( kSystem.experiments.count > 0 )
		assigned = ( (DravonExperiment*)kSystem.experiments.items[0] )->mixstepDataRefsNonEmpty( 0 );
	std::ostringstream s;
	s << (int)ZUI::rootH << " " << built << " " << ( scrollable ? (int)scrollable->scrollY : -1 ) << " "
	  << ( scrollable ? (int)scrollable->getF( "maxScrollY" ) : -1 ) << " " << assigned << " "
	  << centre( widgetWithText( ZUI::zuiFindByName( "dataList" ), "Imported A decay" ) ) << " "
	  << centre( row ) << " " << ( title ? (int)title->h : -1 ) << " "
	  << ( check ? check->getS( "text", "-" ) : "-" ) << " " << zMouseMsgX << " "
	  << (int)ZUI::rootH - zMouseMsgY;
	for ( const char* box : { "toggleExperimentEditor", "toggleChiScapeEditor", "toggleDataFitEditor" } ) {
		ZUI* b = ZUI::zuiFindByName( box );
		s << " " << centre( b ) << " " << ( b ? b->getI( "selected", 0 ) : 0 );
	}
	s << "\n";
	e2e::writeAtomically( stateFile(), s.str() );
}

void updateAndDescribe() {
	vek::update();
	describe();
}

// Once the plugin is up: A = B with one experiment observing "A", a
// collection of one trace, the interface built for them.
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
		KineticExperiment* e = kSystem.newExperiment();
		e->observableInstructions.add( strdup( "A" ) );
		e->observableErrorResize();
		kSystem.allocParameterInfo( nullptr );
		kSystem.paramSetReactionRate( 0, 3.0 );
		kSystem.paramSetIC( 0, kSystem.reagentFindByName( "A" ), 1.0 );
		kSystem.compile();
	}
	renameExperiments( kSystem );
	addDecayCollection();
	modelValid = 1;
	experimentSelected = 0;
	createModelUI();
	zMsgQueue( "type=Vek_ModelDirty exp=-1" );
	zMsgQueue( "type=ZUIHide toZUI=vekTutorial" );
	ZUI::zuiBindKey( "alt_q", "type=Vek_Shutdown" );
	glfw2SetWindowSize( 1280, 1000 ); // the sections need more than that
	built = 1;
}

// The driver's view of the program.
struct State {
	int h = 0, built = 0, scrollY = -1, maxScrollY = -1, assigned = 0;
	int sourceX = -1, sourceY = -1, targetX = -1, targetY = -1;
	int titleH = -1;
	std::string label;
	int mouseX = -1, mouseY = -1;
	int boxX[3] = { -1, -1, -1 }, boxY[3] = { -1, -1, -1 }, ticked[3] = { 0, 0, 0 };
};

bool readState( State& s ) {
	std::ifstream in( stateFile() );
	if ( !( in >> s.h >> s.built >> s.scrollY >> s.maxScrollY >> s.assigned >> s.sourceX >> s.sourceY >>
	        s.targetX >> s.targetY >> s.titleH >> s.label >> s.mouseX >> s.mouseY ) )
		return false;
	for ( int k = 0; k < 3; k++ )
		if ( !( in >> s.boxX[k] >> s.boxY[k] >> s.ticked[k] ) ) return false;
	return true;
}

// The sections' background ("vekSection" of _vek.zui).
bool isSectionColour( unsigned char r, unsigned char g, unsigned char b ) {
	return abs( r - 0xdf ) < 6 && abs( g - 0xe6 ) < 6 && abs( b - 0xec ) < 6;
}

} // namespace

TEST( AssignDataEndToEnd, Program ) {
	if ( e2e::role() != "program" ) GTEST_SKIP() << "a role of the end-to-end test";
	e2e::runVekProgram( (void*)updateAndDescribe, buildProject );
}

TEST( AssignDataEndToEnd, Driver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	e2e::Program program;
	ASSERT_TRUE( program.start( "AssignDataEndToEnd.Program" ) );
	State s;
	auto report = [&]() { return e2e::readAll( stateFile() ) + program.output(); };
	// Inside the control panel, clear of the window's edges.
	auto inWindow = [&]( int x, int y ) { return x > 0 && x < 410 && y > 40 && y < s.h - 40; };
	ASSERT_TRUE( e2e::waitFor( [&]() { return readState( s ) && s.built && s.h == 1000; } ) ) << report();
	e2e::Input input{ "Reaction kinetics" };
	ASSERT_TRUE( input.focus() );
	// The Experiments, ChiScape and Fit sections show their titles only, as a
	// new project has them: their boxes are ticked from the lowest up (a
	// section that opens moves only those below it), and the observable's
	// row shows.
	EXPECT_EQ( -1, s.targetX ) << report();
	for ( int k = 0; k < 3; k++ ) {
		ASSERT_TRUE( e2e::waitFor( [&]() { return readState( s ) && inWindow( s.boxX[k], s.boxY[k] ); } ) )
		    << k << report();
		ASSERT_EQ( 0, s.ticked[k] ) << k << report();
		input.mouseMove( s.boxX[k], s.boxY[k] );
		input.mouseDown();
		input.mouseUp();
		ASSERT_TRUE( e2e::waitFor( [&]() { return readState( s ) && s.ticked[k]; } ) ) << k << report();
	}
	ASSERT_TRUE( e2e::waitFor( [&]() { return readState( s ) && s.targetX > 0 && s.maxScrollY > 0; } ) )
	    << report();
	ASSERT_FALSE( inWindow( s.sourceX, s.sourceY ) ) << "the repository starts below the window" << report();
	// The wheel over the sections: each notch forward moves them by a step
	// until the repository's row is in the window.
	input.mouseMove( 200, s.h / 2 );
	for ( int notch = 1; notch <= 40 && !inWindow( s.sourceX, s.sourceY ); notch++ ) {
		int before = s.scrollY;
		ASSERT_EQ( 0, e2e::run( "xdotool click 4" ) );
		ASSERT_TRUE( e2e::waitFor( [&]() { return readState( s ) && s.scrollY > before; } ) ) << report();
	}
	ASSERT_TRUE( inWindow( s.sourceX, s.sourceY ) ) << report();
	// The scrolled sections stay under the title: no section pixel in the
	// title's band once the picture shows the repository.
	e2e::Shot shot;
	int sectionInTitle = -1, sectionBelow = 0;
	auto countSection = [&]( int fromTop, int toTop ) {
		int n = 0;
		for ( int y = fromTop; y < toTop; y++ )
			for ( int x = 0; x < 410; x++ ) {
				const char* p = &shot.rgb[3 * ( (size_t)( shot.h - 1 - y ) * shot.w + x )];
				n += isSectionColour( (unsigned char)p[0], (unsigned char)p[1], (unsigned char)p[2] );
			}
		return n;
	};
	EXPECT_TRUE( e2e::waitFor( [&]() {
		if ( !e2e::loadShot( e2e::shotPath(), shot ) || shot.h != s.h ) return false;
		sectionInTitle = countSection( 0, s.titleH );
		sectionBelow = countSection( s.titleH, s.h );
		return sectionInTitle == 0 && sectionBelow > 1000;
	} ) )
	    << sectionInTitle << " section pixels in the title, " << sectionBelow << " below";
	e2e::writeAtomically( "assign_scrolled.ppm", e2e::readAll( e2e::shotPath() ) );
	ASSERT_TRUE( inWindow( s.targetX, s.targetY ) ) << report();
	EXPECT_EQ( 0, s.assigned );

	// The drag: press on the row, travel with the button held, let go over
	// the observable's row.
	// Each move is awaited until the program has seen the pointer there.
	auto pointerTo = [&]( int x, int y ) {
		input.mouseMove( x, y );
		return e2e::waitFor( [&]() { return readState( s ) && s.mouseX == x && s.mouseY == y; } );
	};
	const int x0 = s.sourceX, y0 = s.sourceY, x1 = s.targetX, y1 = s.targetY;
	ASSERT_TRUE( pointerTo( x0, y0 ) ) << report();
	input.mouseDown( 1 );
	const int steps = 10;
	for ( int i = 1; i <= steps; i++ )
		ASSERT_TRUE( pointerTo( x0 + ( x1 - x0 ) * i / steps, y0 + ( y1 - y0 ) * i / steps ) ) << report();
	input.mouseUp( 1 );
	EXPECT_TRUE( e2e::waitFor( [&]() { return readState( s ) && s.assigned == 1 && s.label == "S1_c"; } ) )
	    << report();
	e2e::writeAtomically( "assign_dropped.ppm", e2e::readAll( e2e::shotPath() ) );

	e2e::quitAndExpectZero( input, program );
}

// The test: a temporary application folder (the core files and the plugin's
// folder) and HOME, the virtual X server.
TEST( AssignDataEndToEnd, WheelAndDragThroughTheMouse ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( !e2e::toolsPresent() ) GTEST_SKIP() << "needs xvfb-run and xdotool";
	e2e::driveVekInFreshApp( "AssignDataEndToEnd.Driver" );
}
