// End to end: the program runs with two test plugins that paint their views
// in colours of their own, in a temporary application folder (this test
// program copied there, so the folder search starts from it) with a
// temporary HOME, under a virtual X server. The keys 5 then 2 switch to the
// second plugin, alt+z shows the frame-rate graph, Escape quits. The
// window's pictures are checked by properties: each plugin's colour share
// before and after the switch, the graph's colour after alt+z. The second
// plugin's variable is listed in the variable editor "pluginVars" and
// dragged downwards with the mouse; its new value lands in "varslastquit.txt".
// The run ends with exit status 0, one shutdown of the last plugin, and the
// user files. A second run, whose variables file cannot be written at quit
// (a folder has its name), says so on standard error and ends with status 1.
//
// The driver (e2edriver.h) plays the test, the driver and the program in this
// one program. Every wait is for a condition with a bound; nothing depends on
// how fast a frame comes.
#include "e2edriver.h"
#include "host.h"
#include "zplugin.h"
#include "zui_varedit.h"
#include "zvars.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string callsFile() {
	return e2e::home() + "/calls.txt";
}

// Each plugin's view is a flat colour.
void paint( float r, float g, float b ) {
	glColor3f( r, g, b );
	glBegin( GL_QUADS );
	glVertex2f( -1, -1 );
	glVertex2f( 1, -1 );
	glVertex2f( 1, 1 );
	glVertex2f( -1, 1 );
	glEnd();
}

// The variable editor's state, written to "vars.txt" whenever it changes:
// its window rectangle, line height, selected row, the listed names and the
// value of "Beta_e2eVar".
void describeVars() {
	ZUIVarEdit* v = (ZUIVarEdit*)ZUI::zuiFindByName( "pluginVars" );
	ZVarPtr* var = zVarsLookup( "Beta_e2eVar" );
	if ( !v || !v->isS( "class", "ZUIVarEdit" ) || !var ) return;
	float wx = 0, wy = 0;
	v->getWindowXY( wx, wy );
	char head[256];
	snprintf( head, sizeof( head ), "%g %g %g %g %g %d %.9g", (double)wx, (double)wy, (double)v->w,
	          (double)v->h, (double)v->getLineH(), v->selectedRow, var->getDouble() );
	std::string text = head;
	for ( const std::string& n : v->names )
		text += " " + n;
	static std::string last;
	if ( text == last ) return;
	last = text;
	e2e::writeAtomically( e2e::home() + "/vars.txt", text + "\n" );
}

void alphaStartup() {
	e2e::appendLine( callsFile(), "startup alpha" );
}
void alphaShutdown() {
	e2e::appendLine( callsFile(), "shutdown alpha" );
}
void alphaRender() {
	paint( 1, 0, 0 );
}
void betaStartup() {
	e2e::appendLine( callsFile(), "startup beta" );
}
void betaShutdown() {
	e2e::appendLine( callsFile(), "shutdown beta" );
}
void betaRender() {
	paint( 0, 0, 1 );
}

ZHashTable alphaProps( 64 );
ZPluginRegister alphaReg( "alpha", &alphaProps );
ZPluginExportRegister alphaName( "name", "alpha", &alphaProps );
ZPluginExportRegister alphaUp( "startup", (void*)alphaStartup, &alphaProps );
ZPluginExportRegister alphaDown( "shutdown", (void*)alphaShutdown, &alphaProps );
ZPluginExportRegister alphaDraw( "render", (void*)alphaRender, &alphaProps );
ZHashTable betaProps( 64 );
ZPluginRegister betaReg( "beta", &betaProps );
ZPluginExportRegister betaName( "name", "beta", &betaProps );
ZPluginExportRegister betaUp( "startup", (void*)betaStartup, &betaProps );
ZPluginExportRegister betaDown( "shutdown", (void*)betaShutdown, &betaProps );
ZPluginExportRegister betaUpdateReg( "update", (void*)describeVars, &betaProps );
ZPluginExportRegister betaDraw( "render", (void*)betaRender, &betaProps );

// The shares of red, blue and the graph's green in the last screenshot (the
// program takes one every five frames).
struct Picture {
	int w = 0, h = 0;
	double red = 0, blue = 0, green = 0;
};

bool readPicture( Picture& p ) {
	e2e::Shot shot;
	if ( !e2e::loadShot( e2e::shotPath(), shot ) ) return false;
	p.w = shot.w;
	p.h = shot.h;
	p.red = shot.share( []( int r, int g, int b ) { return r > 200 && g < 60 && b < 60; } );
	p.blue = shot.share( []( int r, int g, int b ) { return b > 200 && r < 60 && g < 60; } );
	p.green = shot.share( []( int r, int g, int b ) { return g > 200 && r < 120 && b < 120; } );
	return true;
}

struct Vars {
	float x = 0, y = 0, w = 0, h = 0, lineH = 0;
	int selectedRow = -2;
	double value = 0;
	std::vector<std::string> names;
};

bool readVars( Vars& v ) {
	std::ifstream in( e2e::home() + "/vars.txt" );
	if ( !( in >> v.x >> v.y >> v.w >> v.h >> v.lineH >> v.selectedRow >> v.value ) ) return false;
	v.names.clear();
	for ( std::string n; in >> n; )
		v.names.push_back( n );
	return true;
}

} // namespace

// The program itself (started by the driver).
TEST( HostEndToEnd, Program ) {
	if ( e2e::role() != "program" ) GTEST_SKIP() << "a role of the end-to-end test";
	setenv( "HOME", e2e::home().c_str(), 1 );
	std::string exe = e2e::exe();
	static int e2eVar = 7;
	zVarsAdd( "Alpha_e2eVar", &e2eVar );
	static float betaVar = 2.0f;
	zVarsAdd( "Beta_e2eVar", &betaVar );
	e2e::startShots();
	char* argv[] = { &exe[0], nullptr };
	fflush( stdout );
	_exit( hostMain( 1, argv ) );
}

// The driver, inside the virtual X server.
TEST( HostEndToEnd, Driver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	std::string home = e2e::home();
	e2e::Program program;
	ASSERT_TRUE( program.start( "HostEndToEnd.Program" ) );

	Picture p;
	ASSERT_TRUE( e2e::waitFor( [&]() { return readPicture( p ) && p.red > 0.3; } ) ) << program.output();
	EXPECT_EQ( 640, p.w );
	EXPECT_EQ( 480, p.h );
	EXPECT_LT( p.blue, 0.01 );
	EXPECT_LT( p.green, 0.001 ) << "the graph is hidden at start";

	e2e::Input input{ "Reaction kinetics" };
	ASSERT_TRUE( input.focus() );
	input.key( "5" );
	input.key( "2" );
	ASSERT_TRUE( e2e::waitFor( [&]() { return readPicture( p ) && p.blue > 0.3 && p.red < 0.01; } ) )
	    << program.output();

	// The second plugin's variable is listed; a drag downwards over its line
	// (its first line lies at the window's top) divides it by e per 50
	// pixels. Each step waits for the program to have seen the last.
	Vars v;
	ASSERT_TRUE( e2e::waitFor( [&]() {
		return readVars( v ) && std::count( v.names.begin(), v.names.end(), "Beta_e2eVar" ) == 1;
	} ) )
	    << program.output();
	EXPECT_EQ( 0, std::count( v.names.begin(), v.names.end(), "Alpha_e2eVar" ) )
	    << "only the running plugin's";
	EXPECT_DOUBLE_EQ( 2.0, v.value );
	int row = (int)( std::find( v.names.begin(), v.names.end(), "Beta_e2eVar" ) - v.names.begin() );
	int mx = (int)( v.x + 20 ), my = (int)( (float)p.h - ( v.y + v.h - v.lineH * ( (float)row + 0.5f ) ) );
	ASSERT_EQ( 0, input.mouseMove( mx, my ) );
	input.mouseDown();
	ASSERT_TRUE( e2e::waitFor( [&]() { return readVars( v ) && v.selectedRow == row; } ) )
	    << program.output();
	ASSERT_EQ( 0, input.mouseMove( mx, my + 40 ) );
	const double target = 2.0 * exp( -40.0 / 50.0 ); // down 40 pixels: divided by e^(40/50)
	ASSERT_TRUE( e2e::waitFor( [&]() { return readVars( v ) && fabs( v.value - target ) < 0.01 * target; } ) )
	    << program.output();
	input.mouseUp();
	ASSERT_TRUE( e2e::waitFor( [&]() { return readVars( v ) && v.selectedRow == -1; } ) ) << program.output();
	double dragged = v.value;
	EXPECT_NEAR( target, dragged, 0.01 * target ) << "the release keeps the value";

	input.key( "alt+z" );
	ASSERT_TRUE( e2e::waitFor( [&]() { return readPicture( p ) && p.green > 0.001; } ) ) << program.output();
	EXPECT_GT( p.blue, 0.3 );

	input.key( "Escape" );
	int status = 0;
	ASSERT_TRUE( program.waitExit( status ) );
	ASSERT_TRUE( WIFEXITED( status ) );
	EXPECT_EQ( 0, WEXITSTATUS( status ) ) << program.output();
	EXPECT_EQ( "startup alpha\nshutdown alpha\nstartup beta\nshutdown beta\n", e2e::readAll( callsFile() ) );
	// The variables go to the user folder of the plugin current at exit; the
	// window position was written while the first plugin ran.
	for ( const char* f : { "varslastquit.txt", "varslastquit.c.txt" } )
		EXPECT_TRUE( e2e::fileExists( home + "/.beta/" + f ) ) << f;
	std::string vars = e2e::readAll( home + "/.beta/varslastquit.txt" );
	EXPECT_NE( std::string::npos, vars.find( "Alpha_e2eVar" ) );
	size_t at = vars.find( "Beta_e2eVar = " );
	ASSERT_NE( std::string::npos, at ) << vars;
	EXPECT_NEAR( dragged, atof( vars.c_str() + at + strlen( "Beta_e2eVar = " ) ), 6e-3 * dragged )
	    << "the dragged value is the one saved (three digits)";
	std::string pos = e2e::readAll( home + "/.alpha/windowpos.txt" );
	EXPECT_EQ( 4, std::count( pos.begin(), pos.end(), '\n' ) ) << pos;
	EXPECT_NE( std::string::npos, pos.find( "\n640\n480\n" ) ) << pos;
}

// The driver of the second run: a folder in the place of the variables
// file; the program starts, quits on Escape, names the file and the cause
// and ends with exit status 1, the folder as it was.
TEST( HostEndToEnd, QuitDriver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	std::string home = e2e::home(), blocked = home + "/.alpha/varslastquit.txt";
	mkdir( ( home + "/.alpha" ).c_str(), 0755 );
	ASSERT_EQ( 0, mkdir( blocked.c_str(), 0755 ) );
	e2e::Program program;
	ASSERT_TRUE( program.start( "HostEndToEnd.Program" ) );
	Picture p;
	ASSERT_TRUE( e2e::waitFor( [&]() { return readPicture( p ) && p.red > 0.3; } ) ) << program.output();
	e2e::Input input{ "Reaction kinetics" };
	ASSERT_TRUE( input.focus() );
	input.key( "Escape" );
	int status = 0;
	ASSERT_TRUE( program.waitExit( status ) );
	ASSERT_TRUE( WIFEXITED( status ) );
	EXPECT_EQ( 1, WEXITSTATUS( status ) ) << program.output();
	EXPECT_NE( std::string::npos,
	           program.output().find( "Not saved: '" + blocked +
	                                  "' cannot be written: it is a folder, not a file.\n" ) )
	    << program.output();
	struct stat st;
	ASSERT_EQ( 0, stat( blocked.c_str(), &st ) );
	EXPECT_TRUE( S_ISDIR( st.st_mode ) );
	EXPECT_TRUE( e2e::fileExists( home + "/.alpha/varslastquit.c.txt" ) ) << "the other file is saved";
}

// The test: a temporary application folder and HOME, the virtual X server.
TEST( HostEndToEnd, KeysSwitchShowTheGraphAndQuit ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( !e2e::toolsPresent() ) GTEST_SKIP() << "needs xvfb-run and xdotool";
	e2e::App app;
	ASSERT_EQ( "", app.make( VEK_CORE_DIR, "startupPlugin = _alpha\n" ) );
	std::string driverLog;
	int rc = app.runDriver( "HostEndToEnd.Driver", 300, driverLog );
	EXPECT_EQ( 0, rc ) << driverLog;
	EXPECT_NE( std::string::npos, driverLog.find( "[  PASSED  ] 1 test" ) ) << driverLog;
}

TEST( HostEndToEnd, AVariablesFileThatCannotBeSavedAtQuitIsToldAndTheStatusIsOne ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( !e2e::toolsPresent() ) GTEST_SKIP() << "needs xvfb-run and xdotool";
	e2e::App app;
	ASSERT_EQ( "", app.make( VEK_CORE_DIR, "startupPlugin = _alpha\n" ) );
	std::string driverLog;
	int rc = app.runDriver( "HostEndToEnd.QuitDriver", 300, driverLog );
	EXPECT_EQ( 0, rc ) << driverLog;
	EXPECT_NE( std::string::npos, driverLog.find( "[  PASSED  ] 1 test" ) ) << driverLog;
}
