// ztime: frame clock with pausing and simulated time, wall clock, sleeps and
// date texts. See ztime.h.
#include "ztime.h"

#include "ztrace.h"

#include <assert.h>
#include <errno.h>
#include <float.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

double zTime = 0;
double zTimeDT = 0;
float zTimeDTF = 0;
double zTimeLastTick = 0;
int zTimeFrameCount = 0;
double zTimeFPS = 0;
double zTimeAvgFPS = 0;
// Number of ticks averaged into zTimeAvgFPS; it may change between ticks, and the next tick then
// resizes the ring.
int zTimeAvgWindow = 16;
// -1 means the ring has not been allocated yet, so the first tick allocates it.
int zTimeLastAvgWindow = -1;
double* zTimeAvgs = nullptr;
int zTimeAvgCount = 0;
double zTimeStart = 0;
int zTimeInited = 0;
int zTimePaused = 0;
double zTimeWhenPaused = 0;
double zTimePausedAccumulator = 0;
double zTimeSim = 0;
double zTimeSimStart = 0;
double zTimeSimDT = 0;
float zTimeSimDTF = 0;

static int zTimeSimMode = ZTimeModeReal; // the ZTimeMode in force
static double zTimeSimOldDT = 0;         // simulated step saved across a pause

// ---------------------------------------------------------------- wall clock

double zTimeNow() {
	struct timeval tv;
	gettimeofday( &tv, nullptr );
	// Whole milliseconds: the clock's resolution.
	return (double)tv.tv_sec + (double)( tv.tv_usec / 1000 ) / 1000.0;
}

void zTimeInit() {
	zTimeInited = 1;
	zTimeStart = zTimeNow();
	zTimeLastTick = zTimeStart;
	// In simulated mode the simulated clock starts at 0; otherwise it follows zTime.
	if ( zTimeSimMode == ZTimeModeSim ) {
		zTimeSimStart = 0;
		zTimeSim = 0;
	} else {
		zTimeSimStart = zTimeStart;
		zTimeSim = zTime;
	}
}

static void initOnFirstUse() {
	if ( !zTimeInited ) zTimeInit();
}

// ---------------------------------------------------------------- frame clock

static void traceClockState() {
	trace( "zTimeFrameCount = %d\n", zTimeFrameCount );
	trace( "zTimeStart = %g\n", zTimeStart );
	trace( "zTimePausedAccumulator = %g\n", zTimePausedAccumulator );
	trace( "zTimeIsPaused = %d\n", zTimeIsPaused() );
	trace( "zTimeWhenPaused = %g\n", zTimeWhenPaused );
	trace( "zTimeLastTick = %g\n", zTimeLastTick );
	trace( "zTime = %g\n", zTime );
	trace( "zTimeDT = %g\n", zTimeDT );
}

void zTimeTick() {
	initOnFirstUse();
	// While paused, zTime stays at the moment of pausing and the step is 0.
	if ( zTimePaused ) {
		zTime = zTimeWhenPaused;
		zTimeDT = 0;
		zTimeDTF = 0;
	} else {
		// Subtracting the total paused time makes zTime continue from where it stopped rather than
		// jump ahead.
		zTime = zTimeNow() - zTimePausedAccumulator;
		zTimeDT = zTime - zTimeLastTick;
		zTimeDTF = (float)zTimeDT;
	}

	// Two ticks in one millisecond, a paused clock or a clock set back.
	if ( zTimeFrameCount > 0 && zTimeDT <= 0 ) traceClockState();
	zTimeLastTick = zTime;

	// The first tick has no previous tick, so zTimeFPS is not set.
	if ( zTimeFrameCount > 0 ) {
		zTimeFPS = zTimeDT > 0 ? 1.0 / zTimeDT : 0;
		// zTimeFPS is already 0 for a negative step; the step itself then becomes the smallest
		// positive double.
		if ( zTimeDT < 0 ) zTimeDT = DBL_MIN;
	}

	assert( zTimeAvgWindow > 0 );
	if ( zTimeAvgWindow != zTimeLastAvgWindow ) {
		double* ring = (double*)realloc( zTimeAvgs, sizeof( double ) * (size_t)zTimeAvgWindow );
		assert( ring );
		// New slots are never read before a tick has written them.
		for ( int i = zTimeLastAvgWindow < 0 ? 0 : zTimeLastAvgWindow; i < zTimeAvgWindow; i++ )
			ring[i] = 0;
		zTimeAvgs = ring;
		zTimeAvgCount = zTimeAvgWindow < zTimeLastAvgWindow ? zTimeAvgWindow : zTimeLastAvgWindow;
		zTimeLastAvgWindow = zTimeAvgWindow;
	}

	int window = zTimeAvgWindow;
	// The ring slot is the frame count modulo the window: with a window of 16, frame 20 writes
	// slot 4.
	zTimeAvgs[zTimeFrameCount % window] = zTime;
	int samplesBefore = zTimeAvgCount++;
	if ( samplesBefore >= window ) {
		// Slot (f + 1) mod window was written window − 1 ticks ago: with a window of 16, frame 20
		// compares against slot 5, written at frame 5.
		double span = zTime - zTimeAvgs[( zTimeFrameCount + 1 ) % window];
		zTimeAvgFPS = span > 0 ? window / span : 0;
	}
	zTimeFrameCount++;

	// In real mode the simulated clock mirrors the frame clock; in simulated mode it advances by
	// the fixed zTimeSimDT each tick, which is 0 while paused.
	if ( zTimeSimMode == ZTimeModeReal ) {
		zTimeSimDT = zTimeDT;
		zTimeSimDTF = zTimeDTF;
		zTimeSim = zTime;
	} else if ( zTimePaused ) {
		zTimeSimDT = 0;
		zTimeSimDTF = 0;
	} else {
		zTimeSim += zTimeSimDT;
	}
}

// ---------------------------------------------------------------- pausing and modes

void zTimePause() {
	initOnFirstUse();
	// Pauses nest: only the first records the moment and saves the simulated step.
	if ( zTimePaused == 0 ) {
		zTimeWhenPaused = zTimeNow();
		if ( zTimeSimMode == ZTimeModeSim ) zTimeSimOldDT = zTimeSimDT;
	}
	zTimePaused++;
}

void zTimeResume() {
	initOnFirstUse();
	// A resume without a matching pause is ignored.
	if ( zTimePaused == 0 ) return;
	if ( --zTimePaused == 0 ) {
		zTimePausedAccumulator += zTimeNow() - zTimeWhenPaused;
		if ( zTimeSimMode == ZTimeModeSim ) {
			// Restores the step saved by the pause, since ticks during the pause set it to 0.
			zTimeSimDT = zTimeSimOldDT;
			zTimeSimDTF = (float)zTimeSimOldDT;
		}
	}
}

int zTimeIsPaused() {
	return zTimePaused > 0 ? 1 : 0;
}

void zTimeResetPaused() {
	zTimePausedAccumulator = 0;
}

void zTimeSetSimMode( int mode ) {
	initOnFirstUse();
	// Choosing the current mode resets nothing.
	if ( mode == zTimeSimMode ) return;
	if ( zTimeSimMode == ZTimeModeSim ) {
		zTimeSimStart = 0;
		zTimeSim = 0;
	} else {
		zTimeSimStart = zTimeStart;
		zTimeSim = zTime;
	}
	zTimeSimMode = mode;
}

// ---------------------------------------------------------------- sleeps and dates

void zTimeSleepSecs( double secs ) {
	zTimeSleepMils( secs * 1000.0 );
}

void zTimeSleepMils( double mils ) {
	if ( mils <= 0 ) return;
	struct timespec ts;
	ts.tv_sec = (time_t)( mils / 1000.0 );
	// Example: 1500.5 ms gives 1 s and 500,500,000 ns.
	ts.tv_nsec = (long)( ( mils - (double)ts.tv_sec * 1000.0 ) * 1e6 );
	// nanosleep rejects 1e9 ns or more, which rounding could otherwise produce.
	if ( ts.tv_nsec > 999999999 ) ts.tv_nsec = 999999999;
	// After an interruption ts holds the time left, so the loop sleeps only the remainder.
	while ( nanosleep( &ts, &ts ) != 0 && errno == EINTR ) {
	}
}

long zTimeUTC() {
	return (long)time( nullptr );
}

char* zTimeGetLocalTimeString( int ) {
	// Each call overwrites the same static buffer, and asctime_r writes its fixed-width form
	// ending in a newline.
	static char buffer[64];
	time_t now = time( nullptr );
	struct tm t;
	localtime_r( &now, &t );
	asctime_r( &t, buffer );
	return buffer;
}

static char* formatNumeric( const struct tm& t, char* out, size_t size ) {
	// tm_year counts from 1900 and tm_mon from 0; the date is year, two-digit month and two-digit
	// day with no separators, followed by a space and hh:mm:ss.
	snprintf( out, size, "%d%02d%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
	          t.tm_min, t.tm_sec );
	return out;
}

char* zTimeGetLocalTimeStringNumeric( int ) {
	static char buffer[64];
	time_t now = time( nullptr );
	struct tm t;
	localtime_r( &now, &t );
	return formatNumeric( t, buffer, sizeof( buffer ) );
}

char* zTimeGetUTCTimeStringNumeric( int ) {
	// This function has its own static buffer, overwritten on each call.
	static char buffer[64];
	time_t now = time( nullptr );
	struct tm t;
	gmtime_r( &now, &t );
	return formatNumeric( t, buffer, sizeof( buffer ) );
}
