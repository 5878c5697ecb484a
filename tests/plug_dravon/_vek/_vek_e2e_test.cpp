// End to end: the real program starts into the kinetics plugin in a
// temporary application folder (this test program copied there, the shipped
// "core" files beside it) with a temporary HOME, under a virtual X server.
// A project of one experiment is built in code once the plugin is up (the
// editors that would build it are not there yet); ctrl+d twice switches the
// control panel off and on again, which is checked by properties of the
// window's pictures (the share of the control panel's colour) and by the
// plot area's width; alt+q sends "Vek_Shutdown", which must end the program
// with exit status 0 after writing the user's program options.
//
// The driver (e2edriver.h) plays the test, the driver and the program in this
// one program; every wait is for a condition with a bound.
#include "_vek.h"
#include "e2edriver.h"
#include "vekprogram_e2e.h"
#include "host.h"
#include "zglfwtools.h"
#include "zmsg.h"
#include "zplugin.h"
#include "zui.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// ---------------------------------------------------------------- the program

// The control panel's background ("vekPanel" of _vek.zui): its share of the
// window tells whether the panel shows.
bool isPanelColour( unsigned char r, unsigned char g, unsigned char b ) {
	return abs( r - 0x2e ) < 6 && abs( g - 0x4a ) < 6 && abs( b - 0x62 ) < 6;
}

std::string stateFile() {
	return e2e::home() + "/state.txt";
}

// Every update: the plot area's place and size, whether the control panel
// is hidden, the experiment count and the toggles seen. The pictures come
// from the driver's screenshots.
int toggles = 0;
void describe() {
	ZUI* plots = ZUI::zuiFindByName( "pluginPanel" );
	char line[256];
	snprintf( line, sizeof( line ), "%d %g %g %d %d %d\n", gUIPanel ? 1 : 0, plots ? (double)plots->x : -1.0,
	          plots ? (double)plots->w : -1.0, gUIPanel && gUIPanel->hidden ? 1 : 0,
	          kSystem.experiments.count, toggles );
	e2e::writeAtomically( stateFile(), line );
}

void updateAndDescribe() {
	vek::update();
	describe();
}

// The plugin's own minimal interface switch, counting the toggles.
ZMsgHandler realToggleUI = nullptr;
void countingToggleUI( ZHashTable* msg ) {
	toggles++;
	realToggleUI( msg );
}

// Once the plugin is up: a mechanism A = B with one experiment, simulated.
void buildProject( ZHashTable* ) {
	if ( !gUIPanel ) {
		zMsgQueue( "type=E2E_BuildProject __countdown__=1" );
		return;
	}
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.clear();
		kSystem.reactionsAddByFullText( "A = B" );
		kSystem.newExperiment();
		kSystem.allocParameterInfo( nullptr );
		kSystem.paramSetReactionRate( 0, 1.0 );
		kSystem.paramSetIC( 0, kSystem.reagentFindByName( "A" ), 1.0 );
		kSystem.compile();
	}
	zMsgQueue( "type=Vek_ModelDirty exp=-1" );
	ZUI::zuiBindKey( "alt_q", "type=Vek_Shutdown" );
	zMsgQueue( "type=ZUIHide toZUI=vekTutorial" );
}

struct State {
	int up = 0, hidden = -1, experiments = 0, toggles = 0;
	double plotsX = -1, plotsW = -1, panelShare = 0;
};

// The program's last state and the share of the control panel's colour in
// its last screenshot.
bool readState( State& s ) {
	std::ifstream in( stateFile() );
	if ( !( in >> s.up >> s.plotsX >> s.plotsW >> s.hidden >> s.experiments >> s.toggles ) ) return false;
	e2e::Shot shot;
	if ( !e2e::loadShot( e2e::shotPath(), shot ) ) return false;
	s.panelShare = shot.share( isPanelColour );
	return true;
}

} // namespace

TEST( VekEndToEnd, Program ) {
	if ( e2e::role() != "program" ) GTEST_SKIP() << "a role of the end-to-end test";
	realToggleUI = (ZMsgHandler)zMsgDispatchInstructions->getp( "Vek_ToggleUI", nullptr );
	ASSERT_NE( nullptr, realToggleUI ) << "the plugin registers its own switch";
	zMsgSetHandler( "Vek_ToggleUI", countingToggleUI );
	e2e::runVekProgram( (void*)updateAndDescribe, buildProject );
}

TEST( VekEndToEnd, Driver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	std::string home = e2e::home();
	e2e::Program program;
	ASSERT_TRUE( program.start( "VekEndToEnd.Program" ) );

	// Started into the plugin: the control panel on the left 410 pixels, the
	// plot area beside it, the project built.
	State s;
	ASSERT_TRUE( e2e::waitFor( [&]() {
		return readState( s ) && s.up && s.experiments == 1 && s.plotsX == 410 && s.panelShare > 0.05;
	} ) )
	    << e2e::readAll( stateFile() ) << program.output();
	EXPECT_EQ( 0, s.hidden );
	double fullWidth = s.plotsW, panelShare = s.panelShare;
	// The plot area ends where the host's variable column begins: 22 % of
	// the window's width, at least 180 and at most 280 pixels.
	const int column = 180;
	EXPECT_EQ( 640 - 410 - column, (int)fullWidth );

	e2e::Input input{ "Reaction kinetics" };
	ASSERT_TRUE( input.focus() );
	input.key( "ctrl+d" );
	ASSERT_TRUE( e2e::waitFor( [&]() {
		return readState( s ) && s.toggles == 1 && s.hidden == 1 && s.plotsX == 0 && s.plotsW > fullWidth &&
		       s.panelShare < 0.2 * panelShare;
	} ) )
	    << e2e::readAll( stateFile() ) << program.output();
	EXPECT_EQ( 640 - column, (int)s.plotsW ) << "the plot area takes the control panel's place";

	input.key( "ctrl+d" );
	ASSERT_TRUE( e2e::waitFor( [&]() {
		return readState( s ) && s.toggles == 2 && s.hidden == 0 && s.plotsX == 410 &&
		       s.panelShare > 0.8 * panelShare;
	} ) )
	    << e2e::readAll( stateFile() ) << program.output();
	EXPECT_EQ( fullWidth, s.plotsW );

	std::string options = home + "/.vek/vekrecent.opt";
	unlink( options.c_str() );
	e2e::quitAndExpectZero( input, program );
	std::string saved = e2e::readAll( options );
	EXPECT_NE( std::string::npos, saved.find( "pluginPath_vek" ) )
	    << "the program options were written: " << saved;
	std::string programLog = program.output();
	EXPECT_NE( std::string::npos, programLog.find( "completed plugin shutdown" ) ) << programLog;
}

// The test: a temporary application folder (the core files and the plugin's
// folder) and HOME, the virtual X server.
TEST( VekEndToEnd, StartsIntoThePluginTogglesThePanelAndShutsDown ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( !e2e::toolsPresent() ) GTEST_SKIP() << "needs xvfb-run and xdotool";
	e2e::driveVekInFreshApp( "VekEndToEnd.Driver" );
}
