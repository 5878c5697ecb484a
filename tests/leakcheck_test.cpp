// The leak check of the test programs names the library a leak came from,
// also when another library closed it before the check ran: the GL driver
// leaks a block that only a suppression by its name may pass over, and the
// dispatch library closes it when the last window goes.
#include "childprocess.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdio.h>

#include <string>
#include <thread>

#if defined( __SANITIZE_ADDRESS__ )
#include <sanitizer/lsan_interface.h>
#endif

TEST( LeakCheck, ALeakInALibraryClosedBeforeTheCheckIsReportedUnderItsName ) {
#if !defined( __SANITIZE_ADDRESS__ )
	GTEST_SKIP() << "the leak check runs in the AddressSanitizer build";
#else
	ASSERT_TRUE( childThreadsSafe() );
	std::string err;
	const int status = runInChild(
	    [] {
		    void* leaker = dlopen( VEK_LEAK_PROBE_A, RTLD_NOW | RTLD_LOCAL );
		    void* closer = dlopen( VEK_LEAK_PROBE_B, RTLD_NOW | RTLD_LOCAL );
		    if ( !leaker || !closer ) {
			    fprintf( stderr, "cannot load the probes: %s\n", dlerror() );
			    return 3;
		    }
		    auto leak = (void ( * )())dlsym( leaker, "leakProbeLeak" );
		    auto close = (int ( * )( void* ))dlsym( closer, "leakProbeClose" );
		    if ( !leak || !close ) return 4;
		    // On a thread of its own, so that no register or stack slot of
		    // this one still holds the block when the check scans.
		    std::thread( leak ).join();
		    close( leaker );
		    const int loaded = dlopen( VEK_LEAK_PROBE_A, RTLD_NOW | RTLD_NOLOAD ) != nullptr;
		    fprintf( stderr, "probe loaded at the check: %d\n", loaded );
		    return __lsan_do_recoverable_leak_check() ? 10 : 11;
	    },
	    err );
	EXPECT_EQ( 10, status ) << err;
	EXPECT_NE( std::string::npos, err.find( "probe loaded at the check: 1" ) ) << err;
	EXPECT_NE( std::string::npos, err.find( "in leakProbeLeak" ) ) << err;
	EXPECT_EQ( std::string::npos, err.find( "<unknown module>" ) ) << err;
#endif
}
