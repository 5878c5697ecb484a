// vek_logaxis: where a logarithmic time axis starts.
//
// A log time axis starts a fixed fraction of its own window below the
// window's end: kLogTimeDecades decades, whatever the unit of time. A window
// of 100 ms starts at 0.1 ms written in ms or in s, one of 5 us at 5 ps; a
// window ending at 1 time unit starts at 10^-3, as it always did.
//
// A user's own start is the experiment's "minLogscaleExponentX" (a base-10
// exponent in the experiment's time unit). An experiment without that
// property has made no choice and takes the start of its window. Projects
// written before kept the property on every experiment they showed, so
// those experiments keep the start they had.
//
// Engine side: no widget is read or written here.
#ifndef VEK_LOGAXIS_H
#define VEK_LOGAXIS_H

class KineticExperiment;

// Decades between the end of a log time window and its start.
extern const double kLogTimeDecades;

// The exponents the start can be given in the plot options: wide enough for
// any unit of time (picoseconds or years in seconds, with the decades of
// their windows).
extern const double kLogTimeExponentLow, kLogTimeExponentHigh;

// The start of a window ending at windowEnd: log10(windowEnd) minus
// kLogTimeDecades; -kLogTimeDecades (10^-3 time units) when the end is not a
// positive finite number.
double logTimeWindowStart( double windowEnd );

// The end of the window e's plot shows, in e's time unit: the shown mixing
// step's duration, else the whole simulation's; for an equilibrium
// experiment showing its titration, its last computed value after the
// step's start. Takes e's tracesLock: the caller must not hold it.
double expLogTimeWindowEnd( KineticExperiment& e );

// 1 when e holds a start of its own, returned in exponent.
int expLogTimeUserStart( KineticExperiment& e, double* exponent );

// The exponent e's log time axis starts at: the user's, else the start of
// e's window (expLogTimeWindowEnd).
double expLogTimeStart( KineticExperiment& e );

// The exponent a drawn curve over the window [0, span] starts at: e's own
// start when it lies below the window's end, else the start of that window,
// so that every abscissa lies inside the window.
double expLogTimeStartFor( KineticExperiment& e, double span );

#endif
