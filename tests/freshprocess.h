// Runs a check in a process of its own that starts as the test program does,
// with nothing but the static initialisers run before it: for the few cases
// whose subject is the state a process starts with (an unseeded generator, a
// clock that has never ticked). The case passes whatever ran before it in the
// same program and in whatever order the cases run.
#ifndef FRESHPROCESS_H
#define FRESHPROCESS_H

#include <gtest/gtest.h>

#include <unistd.h>

// The check runs the case's expectations; its process ends with 0 when none of
// them failed. Call it as the only statement of its case: the new process
// runs the case from its start.
#define EXPECT_IN_FRESH_PROCESS( check )                                                                     \
	do {                                                                                                     \
		GTEST_FLAG_SET( death_test_style, "threadsafe" );                                                    \
		EXPECT_EXIT(                                                                                         \
		    {                                                                                                \
			    check;                                                                                       \
			    fflush( nullptr );                                                                           \
			    _exit( ::testing::Test::HasFailure() ? 1 : 0 );                                              \
		    },                                                                                               \
		    ::testing::ExitedWithCode( 0 ), "" )                                                             \
		    << "the expectations above failed in the fresh process";                                         \
	} while ( 0 )

#endif
