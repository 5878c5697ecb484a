// ztime: the frame clock, the wall clock and date texts.
//
// zTime is the frame time: wall-clock seconds (millisecond resolution) minus
// the time spent paused, refreshed once per frame by zTimeTick and frozen
// while paused. zTimeNow is the plain wall clock, safe on any thread. The
// frame clock's globals belong to the main thread; every clock routine
// initialises the clock on first use. In real time the simulated-time
// globals follow the frame clock; in simulated time zTimeSim advances by the
// fixed step zTimeSimDT per tick.
#ifndef ZTIME_H
#define ZTIME_H

enum ZTimeMode {
	ZTimeModeReal = 0, // simulated time follows the frame clock
	ZTimeModeSim = 1,  // simulated time advances by zTimeSimDT per tick
};

extern double zTime;         // frame time, seconds
extern double zTimeDT;       // step of the latest tick, seconds (smallest normal double for a negative step)
extern float zTimeDTF;       // the same step as float (keeps a negative step)
extern double zTimeLastTick; // zTime at the previous tick, seconds
extern int zTimeFrameCount;  // ticks so far
extern double zTimeFPS;      // 1 / zTimeDT of the latest tick, 0 when the step was not positive
extern double zTimeAvgFPS;   // rate over the last zTimeAvgWindow ticks, frames per second
extern int zTimeAvgWindow;   // averaging window, ticks (16 at start; callers may change it, > 0)
extern int zTimeLastAvgWindow;        // window size when the sample ring was last allocated (-1 at start)
extern double* zTimeAvgs;             // heap ring of zTime samples, zTimeLastAvgWindow entries
extern int zTimeAvgCount;             // samples taken (restarts when the window changes)
extern double zTimeStart;             // wall time of the first use, seconds
extern int zTimeInited;               // 1 once the clock is initialised
extern int zTimePaused;               // pause nesting count
extern double zTimeWhenPaused;        // wall time of the outermost pause, seconds
extern double zTimePausedAccumulator; // total paused time, seconds
extern double zTimeSim;               // simulated time, seconds
extern double zTimeSimStart;          // start of simulated time, seconds
extern double zTimeSimDT;             // simulated step per tick, seconds
extern float zTimeSimDTF;             // the same as float

void zTimeInit();
double zTimeNow(); // wall time in seconds, millisecond resolution, not corrected for pauses
void zTimeTick();  // advances the frame clock (main thread, once per frame)

void zTimePause();
void zTimeResume();
int zTimeIsPaused();
void zTimeResetPaused();
void zTimeSetSimMode( int mode );

void zTimeSleepSecs( double secs );
void zTimeSleepMils( double mils );

long zTimeUTC(); // seconds since 1970

// Date texts, each in a static buffer of its own (the argument is ignored):
// the C library's ctime form ("Sat Mar  2 09:05:00 2024\n"), and
// "%d%02d%02d %02d:%02d:%02d" (year, month 1-12, day, hour, minute, second)
// in local time and in UTC.
char* zTimeGetLocalTimeString( int n = 0 );
char* zTimeGetLocalTimeStringNumeric( int n = 0 );
char* zTimeGetUTCTimeStringNumeric( int n = 0 );

#endif
