// The automatic test ("-t") run on the real program: a project built in
// kSystem with its measured data in the repository and saved, and the
// program (a copy of the calling test or benchmark program, started in a
// role of its own under a virtual X server, in a temporary application
// folder with a temporary HOME) run on it with the options given.
#ifndef VEK_TESTS_AUTOTESTRUN_H
#define VEK_TESTS_AUTOTESTRUN_H

#include "autotestproject.h"
#include "e2edriver.h"
#include "host.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace autotestrun {

// The role of the program copy, the variable carrying its arguments (one a
// line), and the one naming the folder it is started in.
constexpr const char* kRole = "autotest-program";
constexpr const char* kArgs = "VEK_AUTOTEST_ARGS";
constexpr const char* kStartFolder = "VEK_AUTOTEST_START_FOLDER";
// With this variable set to a number of bytes, the program runs under that
// file-size limit with the signal of a write past it at its default; its
// output passes through a pipe, so that the log is not cut at the limit.
constexpr const char* kFileLimit = "VEK_AUTOTEST_FILE_LIMIT";

// Runs the program's main in a child under the file-size limit, copying
// its output to this process's until it ends; ends with the child's exit
// status (128 plus the signal's number when a signal ended it).
[[noreturn]] inline void runUnderFileLimit( long bytes, int argc, char** argv ) {
	int out[2];
	if ( pipe( out ) != 0 ) _exit( 126 );
	fflush( stdout );
	pid_t child = fork();
	if ( child < 0 ) _exit( 126 );
	if ( child == 0 ) {
		dup2( out[1], 1 );
		dup2( out[1], 2 );
		close( out[0] );
		close( out[1] );
		struct rlimit limit = { (rlim_t)bytes, (rlim_t)bytes };
		if ( setrlimit( RLIMIT_FSIZE, &limit ) != 0 ) _exit( 126 );
		signal( SIGXFSZ, SIG_DFL );
		_exit( hostMain( argc, argv ) );
	}
	close( out[1] );
	char buf[4096];
	ssize_t got;
	while ( ( got = read( out[0], buf, sizeof( buf ) ) ) != 0 ) {
		if ( got < 0 && errno == EINTR ) continue;
		if ( got < 0 || write( 1, buf, (size_t)got ) != got ) break;
	}
	int status = 0;
	while ( waitpid( child, &status, 0 ) < 0 && errno == EINTR ) {
	}
	_exit( WIFEXITED( status ) ? WEXITSTATUS( status ) : 128 + WTERMSIG( status ) );
}

// In the program role: runs the host's main with the arguments of kArgs,
// from the folder of kStartFolder when one is named (the test program has
// moved to its own folder by then); never returns.
inline void runProgram() {
	std::string start = e2e::env( kStartFolder );
	if ( !start.empty() && chdir( start.c_str() ) != 0 ) _exit( 125 );
	std::string all = e2e::env( kArgs );
	std::vector<std::string> args{ e2e::exe() };
	size_t at = 0;
	while ( at < all.size() ) {
		size_t nl = all.find( '\n', at );
		if ( nl == std::string::npos ) nl = all.size();
		if ( nl > at ) args.push_back( all.substr( at, nl - at ) );
		at = nl + 1;
	}
	std::vector<char*> argv;
	for ( std::string& a : args )
		argv.push_back( &a[0] );
	argv.push_back( nullptr );
	std::string limit = e2e::env( kFileLimit );
	if ( !limit.empty() ) runUnderFileLimit( atol( limit.c_str() ), (int)args.size(), argv.data() );
	fflush( stdout );
	_exit( hostMain( (int)args.size(), argv.data() ) );
}

// A temporary application folder with the shipped core and plugin files and
// a copy of this program; the program runs in the role kRole with args, at
// most seconds, its output in log, started in workingFolder (the test's
// own folder when empty). Returns the exit status (-1 when it did not exit
// normally).
struct Runner {
	e2e::App app;
	std::string error;
	std::string workingFolder;

	explicit Runner( const std::string& coreDir ) {
		error = app.make( coreDir, e2e::readAll( coreDir + "/options.cfg" ) );
		if ( error.empty() && e2e::run( "cp -r '" + coreDir + "/_vek' '" + app.root + "/core/'" ) )
			error = "copying the plugin folder failed";
	}
	int run( const std::vector<std::string>& args, int seconds, std::string& log,
	         const std::string& extraEnv = "" ) {
		std::string all;
		for ( const std::string& a : args )
			all += a + "\n";
		setenv( kArgs, all.c_str(), 1 );
		std::string logPath = app.root + "/program.log";
		std::string start =
		    workingFolder.empty() ? std::string() : std::string( kStartFolder ) + "='" + workingFolder + "' ";
		int rc = e2e::run( start + "VEK_E2E_ROLE=" + std::string( kRole ) + " VEK_E2E_EXE='" + app.program +
		                   "' HOME='" + app.homeDir + "' " + extraEnv + " timeout " +
		                   std::to_string( seconds ) + " xvfb-run -a '" + app.program +
		                   "' --gtest_filter=" + "AutotestProgram.Role > '" + logPath + "' 2>&1" );
		unsetenv( kArgs );
		log = e2e::readAll( logPath );
		return WIFEXITED( rc ) ? WEXITSTATUS( rc ) : -1;
	}
};

} // namespace autotestrun

// The program role: every program that includes this header and runs the
// automatic test defines it with AUTOTEST_PROGRAM_ROLE().
#define AUTOTEST_PROGRAM_ROLE()                                                                              \
	TEST( AutotestProgram, Role ) {                                                                          \
		if ( e2e::role() != autotestrun::kRole ) GTEST_SKIP() << "the program role of the automatic test";   \
		autotestrun::runProgram();                                                                           \
	}

#endif
