// vek_series: scale factors and offsets per experiment of a concentration
// series.
//
// A series whose traces differ by an unknown gain or baseline can let the
// fit absorb it: each experiment of the series gets its own observable
// constant "scale_<id>" (the expression becomes "scale_<id>*(expr)") or
// "offset_<id>" ("expr + offset_<id>"), where <id> is the experiment's name
// without its first 11 characters ("Experiment 1b" gives "1b"). Once
// fitted, the factors can be applied to the data references (the data are
// rescaled or shifted, the factors leave the expressions) and later
// reverted.
//
// The flags "fitSeriesWithScaling" and "fitSeriesWithOffset" live on the
// experiment the operation was called for. Requests arrive as messages and
// are refused with a message box, changing nothing, when they name an
// experiment that does not exist, an experiment of the series whose name
// gives no identifier (digits and lower-case letters after "Experiment "),
// a factor parameter that does not exist, or a fitted factor of 0 or not
// finite (the data would be divided by it).
//
// Main thread; the parameter table is rebuilt under the system's
// simulationLock.
#ifndef VEK_SERIES_H
#define VEK_SERIES_H

#include "kineticbase.h"
#include "zhashtable.h"

// The name characters before an experiment's identifier ("Experiment ").
#define VEK_SERIES_ID_OFFSET 11

// 1 when every experiment of e's series has a name of more than 11
// characters whose rest is an identifier of digits followed by lower-case
// letters ("Experiment 1b"); a factor named otherwise could not be removed.
int seriesFactorIdsValid( KineticExperiment* e );

// Switch the factors of e's series on or off. 0 and nothing changed when
// on equals the experiment's flag or an identifier is missing; otherwise
// the flag is set and every expression of the series rewritten. Returns 1
// when a factor to be removed (or added) could not be, in at least one
// expression (that expression keeps its text), else 0. The rewrite holds
// the system's simulationLock (the simulate task rewrites the members'
// expressions from their master under it); the caller must not hold it.
int setSeriesScaling( KineticExperiment* e, int on );
int setSeriesOffset( KineticExperiment* e, int on );
// The same for a caller that holds the system's simulationLock already (a
// structural edit that renames a series inside its own locked span).
int setSeriesScalingLocked( KineticExperiment* e, int on );
int setSeriesOffsetLocked( KineticExperiment* e, int on );

// The message handlers (registered under their message names).
void handleVek_FitSeriesWithScaling( ZHashTable* msg );
void handleVek_FitSeriesWithOffset( ZHashTable* msg );
void handleVek_ApplyScaleFactor( ZHashTable* msg );
void handleVek_RevertScaleFactor( ZHashTable* msg );
void handleVek_ApplyOffsetFactor( ZHashTable* msg );
void handleVek_RevertOffsetFactor( ZHashTable* msg );

#endif
