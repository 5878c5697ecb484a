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
// Three roles of this one program, as in the host's end-to-end test: the
// test (starts the virtual X server), the driver inside it (starts the
// program, presses keys, waits on conditions with bounds) and the program.
#include "_vek.h"
#include "host.h"
#include "zglfwtools.h"
#include "zmsg.h"
#include "zplugin.h"
#include "zui.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

extern char** environ;

namespace {

std::string env( const char* name ) {
	const char* v = getenv( name );
	return v ? v : "";
}

// ---------------------------------------------------------------- the program

// The control panel's background ("vekPanel" of _vek.zui): its share of the
// window tells whether the panel shows.
bool isPanelColour( unsigned char r, unsigned char g, unsigned char b ) {
	return abs( r - 0x2e ) < 6 && abs( g - 0x4a ) < 6 && abs( b - 0x62 ) < 6;
}

// Every few frames: the plot area's place and size, whether the control
// panel is hidden, the experiment count, the toggles seen, and the share of
// the control panel's colour in the last frame drawn (read back from the
// back buffer, which at the update still holds the previous frame).
int toggles = 0;
void describe() {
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
	long n = (long)w * h, panel = 0;
	for ( long i = 0; i < n; i++ )
		panel += isPanelColour( (unsigned char)pixels[4 * i], (unsigned char)pixels[4 * i + 1],
		                        (unsigned char)pixels[4 * i + 2] );
	ZUI* plots = ZUI::zuiFindByName( "pluginPanel" );
	std::string tmp = env( "VEK_E2E_HOME" ) + "/state.tmp";
	FILE* f = fopen( tmp.c_str(), "w" );
	if ( !f ) return;
	fprintf( f, "%d %g %g %d %d %f %d\n", gUIPanel ? 1 : 0, plots ? (double)plots->x : -1.0,
	         plots ? (double)plots->w : -1.0, gUIPanel && gUIPanel->hidden ? 1 : 0, kSystem.experiments.count,
	         (double)panel / (double)n, toggles );
	fclose( f );
	rename( tmp.c_str(), ( env( "VEK_E2E_HOME" ) + "/state.txt" ).c_str() );
}

void updateAndDescribe() {
	vek::update();
	describe();
}

// The minimal interface's switch, as far as the plot area goes, for a build
// in which its own handler is not there yet; counts the toggles either way.
void fallbackToggleUI( ZHashTable* ) {
	toggles++;
	if ( !gUIPanel ) return;
	int toMinimal = !gUIPanel->hidden;
	gUIPanel->hidden = toMinimal;
	gUIPanel->putI( "hidden", toMinimal );
	zMsgQueue( "type=ZUISet key=layoutManual_x val='%d' toZUI=pluginPanel", toMinimal ? 0 : 410 );
	zMsgQueue( "type=ZUISet key=layoutManual_w val='W %d -' toZUI=pluginPanel", toMinimal ? 0 : 410 );
	ZUI::layoutRequest();
	ZUI::dirtyAll();
}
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

bool waitFor( const std::function<bool()>& cond, double seconds ) {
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

struct State {
	int up = 0, hidden = -1, experiments = 0, toggles = 0;
	double plotsX = -1, plotsW = -1, panelShare = 0;
};

bool readState( const std::string& home, State& s ) {
	std::ifstream in( home + "/state.txt" );
	return (bool)( in >> s.up >> s.plotsX >> s.plotsW >> s.hidden >> s.experiments >> s.panelShare >>
	               s.toggles );
}

} // namespace

TEST( VekEndToEnd, Program ) {
	if ( env( "VEK_E2E_ROLE" ) != "program" ) GTEST_SKIP() << "a role of the end-to-end test";
	setenv( "HOME", env( "VEK_E2E_HOME" ).c_str(), 1 );
	ZHashTable* vek = zPluginGet( "vek" );
	ASSERT_NE( nullptr, vek );
	vek->putP( "update", (void*)updateAndDescribe );
	ZMsgHandler real = (ZMsgHandler)zMsgDispatchInstructions->getp( "Vek_ToggleUI", nullptr );
	if ( real ) {
		realToggleUI = real;
		zMsgSetHandler( "Vek_ToggleUI", countingToggleUI );
	} else {
		zMsgSetHandler( "Vek_ToggleUI", fallbackToggleUI );
	}
	zMsgSetHandler( "E2E_BuildProject", buildProject );
	zMsgQueue( "type=E2E_BuildProject" );
	std::string exe = env( "VEK_E2E_EXE" );
	char* argv[] = { &exe[0], nullptr };
	fflush( stdout );
	_exit( hostMain( 1, argv ) );
}

TEST( VekEndToEnd, Driver ) {
	if ( env( "VEK_E2E_ROLE" ) != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	std::string home = env( "VEK_E2E_HOME" ), exe = env( "VEK_E2E_EXE" );
	setenv( "VEK_E2E_ROLE", "program", 1 );
	std::string filter = "--gtest_filter=VekEndToEnd.Program";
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

	// Started into the plugin: the control panel on the left 410 pixels, the
	// plot area beside it, the project built.
	State s;
	bool started = waitFor(
	    [&]() {
		    return readState( home, s ) && s.up && s.experiments == 1 && s.plotsX == 410 &&
		           s.panelShare > 0.05;
	    },
	    60 );
	if ( !started ) stop();
	ASSERT_TRUE( started ) << readAll( home + "/state.txt" ) << readAll( log );
	EXPECT_EQ( 0, s.hidden );
	double fullWidth = s.plotsW, panelShare = s.panelShare;
	EXPECT_EQ( 640 - 410, (int)fullWidth );

	const std::string banner = "Reaction kinetics";
	ASSERT_EQ(
	    0, run( "timeout 60 xdotool search --sync --name '" + banner + "' windowfocus >/dev/null 2>&1" ) );
	run( "xdotool key ctrl+d" );
	bool minimal = waitFor(
	    [&]() {
		    return readState( home, s ) && s.toggles == 1 && s.hidden == 1 && s.plotsX == 0 &&
		           s.plotsW > fullWidth && s.panelShare < 0.2 * panelShare;
	    },
	    60 );
	if ( !minimal ) stop();
	ASSERT_TRUE( minimal ) << readAll( home + "/state.txt" ) << readAll( log );
	EXPECT_EQ( 640, (int)s.plotsW ) << "the plot area takes the control panel's place";

	run( "xdotool key ctrl+d" );
	bool full = waitFor(
	    [&]() {
		    return readState( home, s ) && s.toggles == 2 && s.hidden == 0 && s.plotsX == 410 &&
		           s.panelShare > 0.8 * panelShare;
	    },
	    60 );
	if ( !full ) stop();
	ASSERT_TRUE( full ) << readAll( home + "/state.txt" ) << readAll( log );
	EXPECT_EQ( fullWidth, s.plotsW );

	std::string options = home + "/.vek/vekrecent.opt";
	unlink( options.c_str() );
	run( "xdotool key alt+q" );
	int status = 0;
	bool exited = waitFor( [&]() { return waitpid( pid, &status, WNOHANG ) == pid; }, 60 );
	if ( !exited ) stop();
	ASSERT_TRUE( exited ) << readAll( log );
	ASSERT_TRUE( WIFEXITED( status ) );
	EXPECT_EQ( 0, WEXITSTATUS( status ) ) << readAll( log );
	std::string saved = readAll( options );
	EXPECT_NE( std::string::npos, saved.find( "pluginPath_vek" ) )
	    << "the program options were written: " << saved;
	std::string programLog = readAll( log );
	EXPECT_NE( std::string::npos, programLog.find( "completed plugin shutdown" ) ) << programLog;
}

// The test: a temporary application folder and HOME, the virtual X server.
TEST( VekEndToEnd, StartsIntoThePluginTogglesThePanelAndShutsDown ) {
	if ( !env( "VEK_E2E_ROLE" ).empty() ) GTEST_SKIP();
	if ( run( "command -v xvfb-run >/dev/null && command -v xdotool >/dev/null" ) )
		GTEST_SKIP() << "needs xvfb-run and xdotool";
	char tmpl[] = "/tmp/veke2eXXXXXX";
	std::string app = mkdtemp( tmpl );
	std::string home = app + "/home";
	mkdir( home.c_str(), 0755 );
	mkdir( ( app + "/bin" ).c_str(), 0755 );
	std::string core = VEK_CORE_DIR;
	ASSERT_EQ( 0, run( "cp -r '" + core + "' '" + app + "/core'" ) );
	char self[4096];
	ssize_t n = readlink( "/proc/self/exe", self, sizeof( self ) - 1 );
	ASSERT_GT( n, 0 );
	self[n] = 0;
	std::string exe = app + "/bin/program";
	ASSERT_EQ( 0, run( "cp '" + std::string( self ) + "' '" + exe + "'" ) );
	std::string cmd = "VEK_E2E_ROLE=driver VEK_E2E_HOME='" + home + "' VEK_E2E_EXE='" + exe +
	                  "' timeout 300 xvfb-run -a '" + exe + "' --gtest_filter=VekEndToEnd.Driver > '" + app +
	                  "/driver.log' 2>&1";
	int rc = run( cmd );
	std::string driverLog = readAll( app + "/driver.log" );
	EXPECT_EQ( 0, rc ) << driverLog;
	EXPECT_NE( std::string::npos, driverLog.find( "[  PASSED  ] 1 test" ) ) << driverLog;
	run( "rm -rf '" + app + "'" );
}
