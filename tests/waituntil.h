// Bounded waits on conditions in tests. A wait returns as soon as its
// condition holds; the bound only ends a wait that would never finish, so it
// is generous (a loaded machine, a sanitizer build) and never a measure of
// speed.
#ifndef VEK_TESTS_WAITUNTIL_H
#define VEK_TESTS_WAITUNTIL_H

#include <unistd.h>

#include <chrono>

// The bound of a wait on something outside the test's control (the X
// server, the loopback network, another process).
constexpr double VEK_TEST_WAIT_SECONDS = 30.0;

// Polls cond (each pollMicros at most) until it holds or seconds passed;
// true when it held. cond runs at least once, and once more at the bound.
template <class F> bool waitUntil( F cond, double seconds = VEK_TEST_WAIT_SECONDS, int pollMicros = 5000 ) {
	auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>( seconds );
	for ( ;; ) {
		if ( cond() ) return true;
		if ( std::chrono::steady_clock::now() >= end ) return cond();
		usleep( pollMicros );
	}
}

#endif
