// The end-to-end driver: the real program run under a virtual X server,
// driven by key and mouse input (xdotool), watched through screenshots and
// files it writes, every wait a condition with a bound.
//
// One test program plays three roles, told apart by VEK_E2E_ROLE:
// - the test (no role): makes a temporary application folder (App: the
//   core files, an "options.cfg", this program copied into "bin", a HOME)
//   and runs the driver role of the copy under xvfb-run;
// - the driver ("driver"): starts the program role of the same copy
//   (Program), sends input (Input), waits on what the program shows;
// - the program ("program"): runs the host's main in the copy, so the
//   folder search starts in the temporary folder. Started with startShots,
//   it saves a screenshot every few frames whatever plugin runs.
// VEK_E2E_HOME and VEK_E2E_EXE carry the HOME and the copy between roles.
#ifndef VEK_TESTS_E2EDRIVER_H
#define VEK_TESTS_E2EDRIVER_H

#include "waituntil.h"
#include "zmsg.h"

#include <GL/gl.h>
#include <map>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

extern char** environ;

namespace e2e {

// ---------------------------------------------------------------- common

inline std::string env( const char* name ) {
	const char* v = getenv( name );
	return v ? v : "";
}
// In the program: once a message of `type` has run its own handler, queue
// `then` (a test builds its project after start-up's new project, which
// would otherwise clear it). Returns false when `type` has no handler.
inline bool queueAfterHandled( const char* type, const char* then ) {
	static std::map<std::string, std::pair<ZMsgHandler, std::string>> hooks;
	ZMsgHandler real = zMsgHandlerOf( type );
	if ( !real ) return false;
	hooks[type] = { real, then };
	zMsgSetHandler( type, []( ZHashTable* msg ) {
		const auto& hook = hooks[msg->getS( "type", "" )];
		hook.first( msg );
		zMsgQueue( hook.second.c_str() );
	} );
	return true;
}

inline std::string role() {
	return env( "VEK_E2E_ROLE" );
}
inline std::string home() {
	return env( "VEK_E2E_HOME" );
}
inline std::string exe() {
	return env( "VEK_E2E_EXE" );
}

inline int run( const std::string& command ) {
	return system( command.c_str() );
}

inline std::string readAll( const std::string& path ) {
	std::ifstream in( path, std::ios::binary );
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

inline bool fileExists( const std::string& path ) {
	struct stat st;
	return stat( path.c_str(), &st ) == 0;
}

inline void appendLine( const std::string& file, const std::string& line ) {
	FILE* f = fopen( file.c_str(), "a" );
	if ( !f ) return;
	fprintf( f, "%s\n", line.c_str() );
	fclose( f );
}

// Writes the file whole or not at all (a reader never sees half of it).
inline void writeAtomically( const std::string& path, const std::string& bytes ) {
	std::string tmp = path + ".tmp";
	FILE* f = fopen( tmp.c_str(), "wb" );
	if ( !f ) return;
	bool ok = fwrite( bytes.data(), 1, bytes.size(), f ) == bytes.size();
	ok = fclose( f ) == 0 && ok;
	if ( ok ) rename( tmp.c_str(), path.c_str() );
}

// The bound of the driver's waits on the program: the first frame of a
// sanitizer build under a loaded virtual server can take long.
constexpr double WAIT_SECONDS = 60;

// Waits until cond holds, at most seconds; true when it held.
template <class F> bool waitFor( F cond, double seconds = WAIT_SECONDS ) {
	return waitUntil( cond, seconds, 20000 );
}

// ---------------------------------------------------------------- screenshots

// A picture of the window: w x h pixels, three bytes (red, green, blue)
// each, bottom row first.
struct Shot {
	int w = 0, h = 0;
	std::string rgb;

	// The share of the pixels for which pred( r, g, b ) holds.
	template <class P> double share( P pred ) const {
		long n = (long)w * h, hits = 0;
		for ( long i = 0; i < n; i++ )
			hits += pred( (unsigned char)rgb[3 * i], (unsigned char)rgb[3 * i + 1],
			              (unsigned char)rgb[3 * i + 2] );
		return n ? (double)hits / (double)n : 0;
	}
};

// In the program, on its GL thread: saves the last frame drawn (the back
// buffer, which the host draws whole every frame; the virtual server's front
// buffer reads as black) as a binary PPM.
inline void saveShot( const std::string& path ) {
	GLint vp[4] = { 0, 0, 0, 0 };
	glGetIntegerv( GL_VIEWPORT, vp );
	int w = vp[2], h = vp[3];
	if ( w <= 0 || h <= 0 ) return;
	std::string pixels( (size_t)w * (size_t)h * 3, '\0' );
	glReadBuffer( GL_BACK );
	glPixelStorei( GL_PACK_ALIGNMENT, 1 );
	glReadPixels( 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, &pixels[0] );
	writeAtomically( path, "P6\n" + std::to_string( w ) + " " + std::to_string( h ) + "\n255\n" + pixels );
}

// The screenshots of startShots.
inline std::string shotPath() {
	return home() + "/shot.ppm";
}

inline int& shotFrames() {
	static int frames = 5;
	return frames;
}

inline void handleShot( ZHashTable* ) {
	saveShot( shotPath() );
	zMsgQueue( "type=E2E_Shot __countdown__=%d", shotFrames() );
}

// In the program role, before the host's main: a screenshot of the last
// frame to shotPath() every `frames` frames. A message "E2E_Shot" waits that
// many dispatch passes (one a frame, before the frame is drawn), saves the
// picture and queues itself again; it needs no hook in the plugin.
inline void startShots( int frames = 5 ) {
	shotFrames() = frames;
	zMsgSetHandler( "E2E_Shot", handleShot );
	zMsgQueue( "type=E2E_Shot __countdown__=%d", frames );
}

// Reads a shot that saveShot wrote; false when there is none (yet).
inline bool loadShot( const std::string& path, Shot& shot ) {
	std::string bytes = readAll( path );
	int w = 0, h = 0, maxval = 0, used = 0;
	if ( sscanf( bytes.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &used ) != 3 || w <= 0 || h <= 0 )
		return false;
	size_t need = (size_t)w * (size_t)h * 3;
	if ( bytes.size() < (size_t)used + 1 + need ) return false;
	shot.w = w;
	shot.h = h;
	shot.rgb = bytes.substr( (size_t)used + 1, need );
	return true;
}

// ---------------------------------------------------------------- the test

// xvfb-run and xdotool are there.
inline bool toolsPresent() {
	return run( "command -v xvfb-run >/dev/null && command -v xdotool >/dev/null" ) == 0;
}

// A temporary application folder: "core" with the interface and fonts of
// the tree's core folder and the given "options.cfg", "bin/program" (this
// test program), "home". Removed with the record.
struct App {
	std::string root, homeDir, program;

	// Empty on success, else what failed.
	std::string make( const std::string& coreDir, const std::string& optionsCfg ) {
		char tmpl[] = "/tmp/veke2eXXXXXX";
		if ( !mkdtemp( tmpl ) ) return "mkdtemp failed";
		root = tmpl;
		homeDir = root + "/home";
		program = root + "/bin/program";
		for ( const char* d : { "/home", "/core", "/bin" } )
			mkdir( ( root + d ).c_str(), 0755 );
		if ( run( "cp '" + coreDir + "/main.zui' '" + root + "/core/' && cp -r '" + coreDir + "/fonts' '" +
		          root + "/core/'" ) )
			return "copying the core folder failed";
		std::ofstream( root + "/core/options.cfg" ) << optionsCfg;
		char self[4096];
		ssize_t n = readlink( "/proc/self/exe", self, sizeof( self ) - 1 );
		if ( n <= 0 ) return "cannot read /proc/self/exe";
		self[n] = 0;
		if ( run( "cp '" + std::string( self ) + "' '" + program + "'" ) )
			return "copying the program failed";
		return "";
	}

	// Runs the driver role (the test named by driverFilter) of the copy under
	// a virtual X server, at most timeoutSeconds; its exit status and output.
	int runDriver( const std::string& driverFilter, int timeoutSeconds, std::string& output ) {
		std::string log = root + "/driver.log";
		int rc = run( "VEK_E2E_ROLE=driver VEK_E2E_HOME='" + homeDir + "' VEK_E2E_EXE='" + program +
		              "' timeout " + std::to_string( timeoutSeconds ) + " xvfb-run -a '" + program +
		              "' --gtest_filter=" + driverFilter + " > '" + log + "' 2>&1" );
		output = readAll( log );
		return rc;
	}

	~App() {
		if ( !root.empty() ) run( "rm -rf '" + root + "'" );
	}
};

// ---------------------------------------------------------------- the driver

// The program role of the copy, started by the driver, its output in
// "program.log" of HOME. Killed when the record goes while it runs.
struct Program {
	pid_t pid = 0;
	std::string log;

	// Starts the copy with the test named by programFilter as its role.
	bool start( const std::string& programFilter ) {
		log = home() + "/program.log";
		std::string program = exe(), filter = "--gtest_filter=" + programFilter;
		setenv( "VEK_E2E_ROLE", "program", 1 );
		posix_spawn_file_actions_t fa;
		posix_spawn_file_actions_init( &fa );
		posix_spawn_file_actions_addopen( &fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644 );
		posix_spawn_file_actions_adddup2( &fa, 1, 2 );
		char* args[] = { &program[0], &filter[0], nullptr };
		int rc = posix_spawn( &pid, program.c_str(), &fa, nullptr, args, environ );
		posix_spawn_file_actions_destroy( &fa );
		setenv( "VEK_E2E_ROLE", "driver", 1 );
		if ( rc != 0 ) pid = 0;
		return rc == 0;
	}
	// What the program wrote so far.
	std::string output() const { return readAll( log ); }
	// Waits for the program's exit, at most seconds; its wait status.
	bool waitExit( int& status, double seconds = WAIT_SECONDS ) {
		bool exited = waitFor( [&]() { return pid && waitpid( pid, &status, WNOHANG ) == pid; }, seconds );
		if ( exited ) pid = 0;
		return exited;
	}
	void stop() {
		if ( !pid ) return;
		kill( pid, SIGKILL );
		waitpid( pid, nullptr, 0 );
		pid = 0;
	}
	~Program() { stop(); }
};

// Key and mouse input to the program's window, found by its title.
struct Input {
	std::string title;

	// Waits (at most a minute) for the window and gives it the focus.
	bool focus() {
		return run( "timeout 60 xdotool search --sync --name '" + title + "' windowfocus >/dev/null 2>&1" ) ==
		       0;
	}
	// Presses and releases a key ("5", "alt+z", "Escape").
	int key( const std::string& keys ) { return run( "xdotool key " + keys ); }
	// Moves the mouse to window coordinates (from the top left corner).
	int mouseMove( int x, int y ) {
		return run( "xdotool mousemove --window $(xdotool search --name '" + title + "' | head -1) " +
		            std::to_string( x ) + " " + std::to_string( y ) );
	}
	int mouseDown( int button = 1 ) { return run( "xdotool mousedown " + std::to_string( button ) ); }
	int mouseUp( int button = 1 ) { return run( "xdotool mouseup " + std::to_string( button ) ); }
};

} // namespace e2e

#endif
