// The frame clock: steps, rates over the averaging window, the trace lines of
// a non-positive step, pausing, simulated time; the wall clock and date texts.
#include "ztime.h"

#include "freshprocess.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <time.h>

#include <string>
#include <vector>

// The clock reading must be a whole number of milliseconds. Multiplying by 1000 and rounding to
// the nearest integer must give back exactly the same value. The reading must also agree with
// time() and zTimeUTC() to within two seconds.
TEST( ZTime, WallClockHasMillisecondResolution ) {
	double t = zTimeNow();
	EXPECT_EQ( t * 1000.0, floor( t * 1000.0 + 0.5 ) ) << "whole milliseconds";
	EXPECT_NEAR( (double)time( nullptr ), t, 2.0 );
	EXPECT_NEAR( (double)zTimeUTC(), t, 2.0 );
}

// The clock of a process that has never ticked.
static void expectAverageRateStartsAtTheEighteenthTick() {
	// The window size sets when the average appears. With 16, the test expects a zero average
	// through tick 17 and a rate from tick 18 on.
	ASSERT_EQ( 16, zTimeAvgWindow );
	std::vector<double> times; // zTime after each tick, tick 1 first
	for ( int tick = 1; tick <= 24; tick++ ) {
		// The 2 ms sleep keeps each tick at a later millisecond than the one before. That keeps
		// zTimeDT positive and 1 / zTimeDT finite.
		zTimeSleepMils( 2 );
		zTimeTick();
		times.push_back( zTime );
		if ( tick <= 17 ) {
			EXPECT_EQ( 0.0, zTimeAvgFPS ) << "tick " << tick;
		} else {
			// 16 frames since the sample taken 15 ticks earlier.
			double span = times[tick - 1] - times[tick - 16];
			// For example, at tick 18 the span is times[17] - times[2], which is zTime after tick
			// 18 minus zTime after tick 3.
			EXPECT_DOUBLE_EQ( 16.0 / span, zTimeAvgFPS ) << "tick " << tick;
		}
		// Tick 1 has no earlier sample in times, so the step and the rate are checked only from
		// tick 2.
		if ( tick > 1 ) {
			EXPECT_DOUBLE_EQ( times[tick - 1] - times[tick - 2], zTimeDT );
			EXPECT_DOUBLE_EQ( 1.0 / zTimeDT, zTimeFPS );
		}
	}
	EXPECT_EQ( 24, zTimeFrameCount );
	EXPECT_EQ( zTime, zTimeSim ) << "real time: simulated time follows";
}

TEST( ZTime, AverageRateStartsAtTheEighteenthTick ) {
	// Counting ticks from zero needs a clock that has never ticked. Other tests in this run tick
	// the same global clock, so this check runs in a fresh process.
	EXPECT_IN_FRESH_PROCESS( expectAverageRateStartsAtTheEighteenthTick() );
}

// Ticks in pairs until two land in the same millisecond, giving up after 1000 tries. A zero step
// is expected to give a zero rate and to write the clock's state to trace.txt.
TEST( ZTime, TwoTicksInOneMillisecondTraceTheClock ) {
	zTimeTick();
	int tries = 0;
	do {
		zTimeTick();
		zTimeTick();
	} while ( zTimeDT != 0 && ++tries < 1000 );
	ASSERT_EQ( 0.0, zTimeDT ) << "never two ticks in one millisecond";
	EXPECT_EQ( 0.0, zTimeFPS );

	std::string log = testReadFile( "trace.txt" );
	const char* lines[] = { "zTimeFrameCount = ", "zTimeStart = ",      "zTimePausedAccumulator = ",
	                        "zTimeIsPaused = 0",  "zTimeWhenPaused = ", "zTimeLastTick = ",
	                        "zTime = ",           "zTimeDT = 0\n" };
	// Starts from the last dump, found by rfind on its first line, so that earlier dumps in the
	// log are skipped. Each expected line must then appear after the one before it.
	size_t at = log.rfind( lines[0] );
	ASSERT_NE( std::string::npos, at );
	for ( const char* line : lines ) {
		size_t next = log.find( line, at );
		ASSERT_NE( std::string::npos, next ) << line;
		at = next;
	}
}

TEST( ZTime, PausedClockStandsStillAndResumesWithoutAJump ) {
	zTimeTick();
	// Pauses nest. Two pauses need two resumes before zTimeIsPaused returns 0, and a third resume
	// at depth 0 leaves the depth at 0.
	zTimePause();
	zTimePause(); // nested
	EXPECT_EQ( 1, zTimeIsPaused() );
	double whenPaused = zTimeWhenPaused;
	zTimeSleepMils( 30 );
	zTimeTick();
	// While paused, a tick holds zTime at the moment of pausing and gives a zero step.
	EXPECT_EQ( whenPaused, zTime );
	EXPECT_EQ( 0.0, zTimeDT );
	zTimeResume();
	EXPECT_EQ( 1, zTimeIsPaused() );
	zTimeResume();
	EXPECT_EQ( 0, zTimeIsPaused() );
	zTimeResume(); // at 0: nothing
	EXPECT_EQ( 0, zTimePaused );
	// The 30 ms slept while paused goes into the accumulator. 1 ms of slack is allowed for timer
	// granularity.
	EXPECT_GE( zTimePausedAccumulator, 0.029 );

	zTimeTick();
	EXPECT_LT( zTimeDT, 0.025 ) << "the paused span is not a step";
	// After resuming, zTime is the wall clock minus the paused total, to within 2 ms.
	EXPECT_NEAR( zTimeNow() - zTimePausedAccumulator, zTime, 0.002 );
	zTimeResetPaused();
	EXPECT_EQ( 0.0, zTimePausedAccumulator );
}

TEST( ZTime, SimulatedTimeAdvancesByItsFixedStep ) {
	zTimeTick();
	// Switching to simulated mode starts the simulated clock from the current real start and the
	// current zTime.
	zTimeSetSimMode( ZTimeModeSim );
	EXPECT_EQ( zTimeStart, zTimeSimStart );
	EXPECT_EQ( zTime, zTimeSim );
	double start = zTimeSim;
	// Each tick in simulated mode adds zTimeSimDT, so two ticks at 0.25 move zTimeSim on by 0.5.
	zTimeSimDT = 0.25;
	zTimeTick();
	zTimeTick();
	EXPECT_DOUBLE_EQ( start + 0.5, zTimeSim );

	// Pausing sets the simulated step to zero, so a paused tick does not advance zTimeSim.
	// Resuming restores 0.25 in both the double and the float copy.
	zTimePause();
	zTimeTick();
	EXPECT_EQ( 0.0, zTimeSimDT );
	EXPECT_DOUBLE_EQ( start + 0.5, zTimeSim );
	zTimeResume();
	EXPECT_EQ( 0.25, zTimeSimDT );
	EXPECT_EQ( 0.25f, zTimeSimDTF );
	zTimeTick();
	EXPECT_DOUBLE_EQ( start + 0.75, zTimeSim );

	// Returning to real mode zeroes the simulated values. The next tick then sets zTimeSim equal
	// to zTime.
	zTimeSetSimMode( ZTimeModeReal );
	EXPECT_EQ( 0.0, zTimeSim );
	EXPECT_EQ( 0.0, zTimeSimStart );
	zTimeTick();
	EXPECT_EQ( zTime, zTimeSim );
}

TEST( ZTime, SleepLastsAtLeastItsLength ) {
	// The 1 ms slack on each sleep matches the millisecond resolution of zTimeNow.
	double t0 = zTimeNow();
	zTimeSleepMils( 40 );
	EXPECT_GE( zTimeNow() - t0, 0.039 );
	t0 = zTimeNow();
	zTimeSleepSecs( 0.02 );
	EXPECT_GE( zTimeNow() - t0, 0.019 );
}

// Reads "%d%02d%02d %02d:%02d:%02d" back into a broken-down time.
static bool parseNumeric( const char* text, struct tm* t ) {
	char tail;
	int y, mo, d, h, mi, s;
	// The expected text is 17 characters: an 8-digit date, a space, and an 8-character time. A
	// trailing %c that matches anything makes sscanf return 7, so extra text is rejected.
	if ( strlen( text ) != 17 ) return false;
	if ( sscanf( text, "%4d%2d%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail ) != 6 ) return false;
	*t = tm();
	t->tm_year = y - 1900;
	t->tm_mon = mo - 1;
	t->tm_mday = d;
	t->tm_hour = h;
	t->tm_min = mi;
	t->tm_sec = s;
	return true;
}

TEST( ZTime, NumericDateTextsReadBackAsNow ) {
	time_t now = time( nullptr );
	struct tm local, utc;
	ASSERT_TRUE( parseNumeric( zTimeGetLocalTimeStringNumeric( 0 ), &local ) )
	    << zTimeGetLocalTimeStringNumeric( 0 );
	ASSERT_TRUE( parseNumeric( zTimeGetUTCTimeStringNumeric( 0 ), &utc ) );
	// -1 lets mktime decide for itself whether daylight saving applies to the local text.
	local.tm_isdst = -1;
	EXPECT_NEAR( (double)now, (double)mktime( &local ), 2.0 );
	EXPECT_NEAR( (double)now, (double)timegm( &utc ), 2.0 );
	// This compares pointers: each function is expected to return a buffer of its own.
	EXPECT_NE( zTimeGetLocalTimeStringNumeric( 0 ), zTimeGetUTCTimeStringNumeric( 0 ) ) << "own buffers";

	const char* ctimeForm = zTimeGetLocalTimeString( 0 );
	// The local form follows ctime: 24 characters followed by a newline.
	EXPECT_EQ( 25u, strlen( ctimeForm ) );
	EXPECT_EQ( '\n', ctimeForm[24] );
}
