// A library that the leak-check test loads twice, under two names: one copy
// leaks a block, the other closes the first, as the GL's dispatch library
// closes the driver. The leak must then be reported under the leaking
// copy's name, as a system library's must for the suppressions to match.
#include <dlfcn.h>
#include <stdlib.h>

static void* volatile kept;

extern "C" __attribute__( ( visibility( "default" ) ) ) void leakProbeLeak( void ) {
	kept = realloc( nullptr, 128 );
	kept = nullptr;
}

extern "C" __attribute__( ( visibility( "default" ) ) ) int leakProbeClose( void* library ) {
	return dlclose( library );
}
