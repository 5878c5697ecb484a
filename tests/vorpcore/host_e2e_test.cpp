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
// user files.
//
// Three roles of this one program: the test (starts the virtual X server),
// the driver inside it (starts the program, presses keys, waits on
// conditions) and the program itself. Every wait is for a condition with a
// bound; nothing depends on how fast a frame comes.
#include "host.h"
#include "zplugin.h"
#include "zui_varedit.h"
#include "zvars.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string env( const char* name ) {
	const char* v = getenv( name );
	return v ? v : "";
}

void appendLine( const std::string& file, const std::string& line ) {
	FILE* f = fopen( file.c_str(), "a" );
	if ( !f ) return;
	fprintf( f, "%s\n", line.c_str() );
	fclose( f );
}

std::string callsFile() {
	return env( "VEK_E2E_HOME" ) + "/calls.txt";
}

// Each plugin's view is a flat colour; every few frames its update export
// reads the last frame drawn and writes the shares of red, blue and the
// graph's green to "picture.txt". The host draws the whole tree every frame
// and clears only when the window changes, so at the update the back buffer
// still holds the previous frame (the virtual server's front buffer reads
// as black).
void paint( float r, float g, float b ) {
	glColor3f( r, g, b );
	glBegin( GL_QUADS );
	glVertex2f( -1, -1 );
	glVertex2f( 1, -1 );
	glVertex2f( 1, 1 );
	glVertex2f( -1, 1 );
	glEnd();
}

void describePicture() {
	static int frames = 0;
	if ( ++frames % 5 ) return;
	GLint vp[4];
	glGetIntegerv( GL_VIEWPORT, vp );
	int w = vp[2], h = vp[3];
	if ( w <= 0 || h <= 0 ) return;
	std::string pixels( (size_t)w * (size_t)h * 4, '\0' );
	glReadBuffer( GL_BACK );
	glPixelStorei( GL_PACK_ALIGNMENT, 1 );
	glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, &pixels[0] );
	glReadBuffer( GL_BACK );
	long red = 0, blue = 0, green = 0, n = (long)w * h;
	double sr = 0, sg = 0, sb = 0;
	for ( long i = 0; i < n; i++ ) {
		unsigned char r = (unsigned char)pixels[4 * i], g = (unsigned char)pixels[4 * i + 1],
		              b = (unsigned char)pixels[4 * i + 2];
		sr += r, sg += g, sb += b;
		red += r > 200 && g < 60 && b < 60;
		blue += b > 200 && r < 60 && g < 60;
		green += g > 200 && r < 120 && b < 120;
	}
	std::string tmp = env( "VEK_E2E_HOME" ) + "/picture.tmp";
	FILE* f = fopen( tmp.c_str(), "w" );
	if ( !f ) return;
	fprintf( f, "%d %d %f %f %f %f %f %f\n", w, h, (double)red / n, (double)blue / n, (double)green / n,
	         sr / n, sg / n, sb / n );
	fclose( f );
	rename( tmp.c_str(), ( env( "VEK_E2E_HOME" ) + "/picture.txt" ).c_str() );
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
	std::string tmp = env( "VEK_E2E_HOME" ) + "/vars.tmp";
	FILE* f = fopen( tmp.c_str(), "w" );
	if ( !f ) return;
	fprintf( f, "%s\n", text.c_str() );
	fclose( f );
	rename( tmp.c_str(), ( env( "VEK_E2E_HOME" ) + "/vars.txt" ).c_str() );
}

void betaUpdate() {
	describePicture();
	describeVars();
}

void alphaStartup() {
	appendLine( callsFile(), "startup alpha" );
}
void alphaShutdown() {
	appendLine( callsFile(), "shutdown alpha" );
}
void alphaRender() {
	paint( 1, 0, 0 );
}
void betaStartup() {
	appendLine( callsFile(), "startup beta" );
}
void betaShutdown() {
	appendLine( callsFile(), "shutdown beta" );
}
void betaRender() {
	paint( 0, 0, 1 );
}

ZHashTable alphaProps( 64 );
ZPluginRegister alphaReg( "alpha", &alphaProps );
ZPluginExportRegister alphaName( "name", "alpha", &alphaProps );
ZPluginExportRegister alphaUp( "startup", (void*)alphaStartup, &alphaProps );
ZPluginExportRegister alphaDown( "shutdown", (void*)alphaShutdown, &alphaProps );
ZPluginExportRegister alphaUpdate( "update", (void*)describePicture, &alphaProps );
ZPluginExportRegister alphaDraw( "render", (void*)alphaRender, &alphaProps );
ZHashTable betaProps( 64 );
ZPluginRegister betaReg( "beta", &betaProps );
ZPluginExportRegister betaName( "name", "beta", &betaProps );
ZPluginExportRegister betaUp( "startup", (void*)betaStartup, &betaProps );
ZPluginExportRegister betaDown( "shutdown", (void*)betaShutdown, &betaProps );
ZPluginExportRegister betaUpdateReg( "update", (void*)betaUpdate, &betaProps );
ZPluginExportRegister betaDraw( "render", (void*)betaRender, &betaProps );

struct Picture {
	int w = 0, h = 0;
	double red = 0, blue = 0, green = 0;
};

struct Vars {
	float x = 0, y = 0, w = 0, h = 0, lineH = 0;
	int selectedRow = -2;
	double value = 0;
	std::vector<std::string> names;
};

bool readVars( const std::string& home, Vars& v ) {
	std::ifstream in( home + "/vars.txt" );
	if ( !( in >> v.x >> v.y >> v.w >> v.h >> v.lineH >> v.selectedRow >> v.value ) ) return false;
	v.names.clear();
	for ( std::string n; in >> n; )
		v.names.push_back( n );
	return true;
}

bool readPicture( const std::string& home, Picture& p ) {
	std::ifstream in( home + "/picture.txt" );
	return (bool)( in >> p.w >> p.h >> p.red >> p.blue >> p.green );
}

// Waits until cond holds, at most seconds; true when it held.
template <class F> bool waitFor( F cond, double seconds ) {
	timespec start;
	clock_gettime( CLOCK_MONOTONIC, &start );
	for ( ;; ) {
		if ( cond() ) return true;
		timespec now;
		clock_gettime( CLOCK_MONOTONIC, &now );
		if ( (double)( now.tv_sec - start.tv_sec ) + 1e-9 * (double)( now.tv_nsec - start.tv_nsec ) >
		     seconds )
			return false;
		usleep( 20000 );
	}
}

int run( const std::string& command ) {
	return system( command.c_str() );
}

std::string readAll( const std::string& path ) {
	std::ifstream in( path );
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

bool fileExists( const std::string& path ) {
	struct stat st;
	return stat( path.c_str(), &st ) == 0;
}

} // namespace

// The program itself (started by the driver).
TEST( HostEndToEnd, Program ) {
	if ( env( "VEK_E2E_ROLE" ) != "program" ) GTEST_SKIP() << "a role of the end-to-end test";
	setenv( "HOME", env( "VEK_E2E_HOME" ).c_str(), 1 );
	std::string exe = env( "VEK_E2E_EXE" );
	static int e2eVar = 7;
	zVarsAdd( "Alpha_e2eVar", &e2eVar );
	static float betaVar = 2.0f;
	zVarsAdd( "Beta_e2eVar", &betaVar );
	char* argv[] = { &exe[0], nullptr };
	fflush( stdout );
	_exit( hostMain( 1, argv ) );
}

// The driver, inside the virtual X server.
TEST( HostEndToEnd, Driver ) {
	if ( env( "VEK_E2E_ROLE" ) != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	std::string home = env( "VEK_E2E_HOME" ), exe = env( "VEK_E2E_EXE" );
	setenv( "VEK_E2E_ROLE", "program", 1 );
	std::string filter = "--gtest_filter=HostEndToEnd.Program";
	std::string log = home + "/program.log";
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init( &fa );
	posix_spawn_file_actions_addopen( &fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644 );
	posix_spawn_file_actions_adddup2( &fa, 1, 2 );
	char* args[] = { &exe[0], &filter[0], nullptr };
	pid_t pid = 0;
	ASSERT_EQ( 0, posix_spawn( &pid, exe.c_str(), &fa, nullptr, args, environ ) );
	posix_spawn_file_actions_destroy( &fa );
	auto stop = [&]() {
		kill( pid, SIGKILL );
		waitpid( pid, nullptr, 0 );
	};

	Picture p;
	bool alphaShown = waitFor( [&]() { return readPicture( home, p ) && p.red > 0.3; }, 60 );
	if ( !alphaShown ) stop();
	ASSERT_TRUE( alphaShown ) << readAll( log );
	EXPECT_EQ( 640, p.w );
	EXPECT_EQ( 480, p.h );
	EXPECT_LT( p.blue, 0.01 );
	EXPECT_LT( p.green, 0.001 ) << "the graph is hidden at start";

	const std::string banner = "Reaction kinetics";
	ASSERT_EQ(
	    0, run( "timeout 60 xdotool search --sync --name '" + banner + "' windowfocus >/dev/null 2>&1" ) );
	run( "xdotool key 5" );
	run( "xdotool key 2" );
	bool betaShown = waitFor( [&]() { return readPicture( home, p ) && p.blue > 0.3 && p.red < 0.01; }, 60 );
	if ( !betaShown ) stop();
	ASSERT_TRUE( betaShown ) << readAll( log );

	// The second plugin's variable is listed; a drag downwards over its line
	// (its first line lies at the window's top) divides it by e per 50 pixels. Each step waits for the
	// program to have seen the last.
	Vars v;
	bool listed = waitFor(
	    [&]() {
		    return readVars( home, v ) && std::count( v.names.begin(), v.names.end(), "Beta_e2eVar" ) == 1;
	    },
	    60 );
	if ( !listed ) stop();
	ASSERT_TRUE( listed ) << readAll( log );
	EXPECT_EQ( 0, std::count( v.names.begin(), v.names.end(), "Alpha_e2eVar" ) )
	    << "only the running plugin's";
	EXPECT_DOUBLE_EQ( 2.0, v.value );
	int row = (int)( std::find( v.names.begin(), v.names.end(), "Beta_e2eVar" ) - v.names.begin() );
	int mx = (int)( v.x + 20 ), my = (int)( (float)p.h - ( v.y + v.h - v.lineH * ( (float)row + 0.5f ) ) );
	std::string window = "$(xdotool search --name '" + banner + "' | head -1)";
	auto moveTo = [&]( int x, int y ) {
		return run( "xdotool mousemove --window " + window + " " + std::to_string( x ) + " " +
		            std::to_string( y ) );
	};
	ASSERT_EQ( 0, moveTo( mx, my ) );
	run( "xdotool mousedown 1" );
	bool pressed = waitFor( [&]() { return readVars( home, v ) && v.selectedRow == row; }, 60 );
	if ( !pressed ) stop();
	ASSERT_TRUE( pressed ) << readAll( log );
	ASSERT_EQ( 0, moveTo( mx, my + 40 ) );
	const double target = 2.0 * exp( -40.0 / 50.0 ); // down 40 pixels: divided by e^(40/50)
	bool moved =
	    waitFor( [&]() { return readVars( home, v ) && fabs( v.value - target ) < 0.01 * target; }, 60 );
	if ( !moved ) stop();
	ASSERT_TRUE( moved ) << readAll( log );
	run( "xdotool mouseup 1" );
	bool released = waitFor( [&]() { return readVars( home, v ) && v.selectedRow == -1; }, 60 );
	if ( !released ) stop();
	ASSERT_TRUE( released ) << readAll( log );
	double dragged = v.value;
	EXPECT_NEAR( target, dragged, 0.01 * target ) << "the release keeps the value";

	run( "xdotool key alt+z" );
	bool graphShown = waitFor( [&]() { return readPicture( home, p ) && p.green > 0.001; }, 60 );
	if ( !graphShown ) stop();
	ASSERT_TRUE( graphShown ) << readAll( log );
	EXPECT_GT( p.blue, 0.3 );

	run( "xdotool key Escape" );
	int status = 0;
	bool exited = waitFor( [&]() { return waitpid( pid, &status, WNOHANG ) == pid; }, 60 );
	if ( !exited ) stop();
	ASSERT_TRUE( exited );
	ASSERT_TRUE( WIFEXITED( status ) );
	EXPECT_EQ( 0, WEXITSTATUS( status ) ) << readAll( log );
	EXPECT_EQ( "startup alpha\nshutdown alpha\nstartup beta\nshutdown beta\n",
	           readAll( home + "/calls.txt" ) );
	// The variables go to the user folder of the plugin current at exit; the
	// window position was written while the first plugin ran.
	for ( const char* f : { "varslastquit.txt", "varslastquit.c.txt" } )
		EXPECT_TRUE( fileExists( home + "/.beta/" + f ) ) << f;
	std::string vars = readAll( home + "/.beta/varslastquit.txt" );
	EXPECT_NE( std::string::npos, vars.find( "Alpha_e2eVar" ) );
	size_t at = vars.find( "Beta_e2eVar = " );
	ASSERT_NE( std::string::npos, at ) << vars;
	EXPECT_NEAR( dragged, atof( vars.c_str() + at + strlen( "Beta_e2eVar = " ) ), 6e-3 * dragged )
	    << "the dragged value is the one saved (three digits)";
	std::string pos = readAll( home + "/.alpha/windowpos.txt" );
	EXPECT_EQ( 4, std::count( pos.begin(), pos.end(), '\n' ) ) << pos;
	EXPECT_NE( std::string::npos, pos.find( "\n640\n480\n" ) ) << pos;
}

// The test: a temporary application folder and HOME, the virtual X server.
TEST( HostEndToEnd, KeysSwitchShowTheGraphAndQuit ) {
	if ( !env( "VEK_E2E_ROLE" ).empty() ) GTEST_SKIP();
	if ( run( "command -v xvfb-run >/dev/null && command -v xdotool >/dev/null" ) )
		GTEST_SKIP() << "needs xvfb-run and xdotool";
	char tmpl[] = "/tmp/hoste2eXXXXXX";
	std::string app = mkdtemp( tmpl );
	std::string home = app + "/home";
	mkdir( home.c_str(), 0755 );
	mkdir( ( app + "/core" ).c_str(), 0755 );
	mkdir( ( app + "/bin" ).c_str(), 0755 );
	std::string core = VEK_CORE_DIR;
	ASSERT_EQ( 0,
	           run( "cp '" + core + "/main.zui' '" + app + "/core/' && cp -r '" + core + "/fonts' '" + app +
	                "/core/' && printf 'startupPlugin = _alpha\\n' > '" + app + "/core/options.cfg'" ) );
	char self[4096];
	ssize_t n = readlink( "/proc/self/exe", self, sizeof( self ) - 1 );
	ASSERT_GT( n, 0 );
	self[n] = 0;
	std::string exe = app + "/bin/program";
	ASSERT_EQ( 0, run( "cp '" + std::string( self ) + "' '" + exe + "'" ) );
	std::string cmd = "VEK_E2E_ROLE=driver VEK_E2E_HOME='" + home + "' VEK_E2E_EXE='" + exe +
	                  "' timeout 300 xvfb-run -a '" + exe + "' --gtest_filter=HostEndToEnd.Driver > '" + app +
	                  "/driver.log' 2>&1";
	int rc = run( cmd );
	std::string driverLog = readAll( app + "/driver.log" );
	EXPECT_EQ( 0, rc ) << driverLog;
	EXPECT_NE( std::string::npos, driverLog.find( "[  PASSED  ] 1 test" ) ) << driverLog;
	run( "rm -rf '" + app + "'" );
}
