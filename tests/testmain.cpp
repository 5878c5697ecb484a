// Entry point of every test program. Before any case runs, the program moves
// into its own scratch folder below the build folder and points HOME there, so
// whatever the code under test writes ("assert.txt", "trace.txt", the user
// folder) never lands in the source tree, however the program was started.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

static void makeFolder( const std::string& path ) {
	if ( mkdir( path.c_str(), 0755 ) != 0 && errno != EEXIST ) {
		fprintf( stderr, "test main: cannot create %s: %s\n", path.c_str(), strerror( errno ) );
		exit( 2 );
	}
}

static void enterWorkFolder( const char* argv0 ) {
	std::string name = argv0 ? argv0 : "test";
	size_t slash = name.rfind( '/' );
	if ( slash != std::string::npos ) name = name.substr( slash + 1 );
	std::string root = VEK_TEST_RUN_ROOT;
	makeFolder( root );
	std::string folder = root + "/" + name;
	makeFolder( folder );
	makeFolder( folder + "/home" );
	if ( chdir( folder.c_str() ) != 0 ) {
		fprintf( stderr, "test main: cannot enter %s: %s\n", folder.c_str(), strerror( errno ) );
		exit( 2 );
	}
	setenv( "HOME", ( folder + "/home" ).c_str(), 1 );
}

// Sanitizer settings of every test program, however it is started. Leaks
// inside system libraries (the GL driver) are suppressed by the one file
// named here; the program's own code is never suppressed.
extern "C" const char* __lsan_default_options() {
	return "suppressions=" VEK_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
// Libraries stay loaded to the end in the leak-checking build. A library
// closed during the run (the GL driver is, when the last window goes) takes
// its symbols along, and a leak it left is then reported with "<unknown
// module>" for the frames in it: no suppression names it, and a system
// library's leak would fail the program on one machine and not on another.
// Kept loaded, its frames name it and the suppressions above match; the
// program's own code is never closed, so its leaks are reported as before.
#if defined( __SANITIZE_ADDRESS__ )
extern "C" int dlclose( void* ) {
	return 0;
}
#endif
extern "C" const char* __ubsan_default_options() {
	return "print_stacktrace=1:halt_on_error=1";
}
extern "C" const char* __tsan_default_options() {
	return "halt_on_error=1:second_deadlock_stack=1";
}

int main( int argc, char** argv ) {
	::testing::InitGoogleTest( &argc, argv );
	enterWorkFolder( argc > 0 ? argv[0] : nullptr );
	// The software GL driver renders on the calling thread and keeps no shader
	// cache (whose writer is a thread of its own): helper threads alive at exit
	// race the leak checker's stop-the-world pass, and tests run side by side
	// compete less for the cores.
	setenv( "LP_NUM_THREADS", "0", 0 );
	setenv( "MESA_SHADER_CACHE_DISABLE", "true", 0 );
	return RUN_ALL_TESTS();
}
