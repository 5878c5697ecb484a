// vek_chiscape_task: the ChiScape run on the worker pool.
//
// The task "chiscape" runs the driver (ChiScapeData::computeChiScape) on one
// worker; with Vek_threadPool set the driver hands one "computeBoundaryFitSet"
// sub-task per scanned parameter and one "computeGridFitSet" per pair to the
// other workers and waits for each kind on its counter, so a run needs a pool
// of at least two workers (a smaller one is refused). Each counter (submitted
// and not yet finished sub-tasks) has its own mutex and condition, leaves
// never held while another lock is taken; a sub-task counts down when it
// ends, and one dropped unrun by a stopping pool counts down when its record
// is freed, so the waits always return. One run at a time: a start while
// gComputingChiScape is set is refused.
#ifndef VEK_CHISCAPE_TASK_H
#define VEK_CHISCAPE_TASK_H

#include "fitdata.h"
#include "fitset.h"
#include "vek_runsettings.h"
#include "zhashtable.h"

// Argument record of "chiscape".
struct ChiScapeTaskArgs {
	FitData* fitData;      // the fit to analyse (not owned)
	double tolerance;      // Vek_chiscapeSSETolerance at request time (minChi2/Chi2 limit)
	RunSettings settings;  // the settings of the run, copied at request time
	ZHashTable userBounds; // gChiScapeData's user bounds, copied at request time
};

// Argument record of "computeBoundaryFitSet".
struct BoundaryTaskArgs {
	char paramName[64];   // the scanned parameter
	double lower, upper;  // its search range
	double tolerance;     // the chi-square ratio limit
	RunSettings settings; // the driver's run settings
	bool counted;         // the task counted itself down (a record freed unrun counts down then)
};

// Argument record of "computeGridFitSet".
struct GridTaskArgs {
	char paramName1[64], paramName2[64]; // the pair
	int gridSteps;                       // cells per side
	double startTime;                    // zTimeNow at request time
	GridSet* gridSet;                    // the grid to continue, or null for a new one
	RunSettings settings;                // the driver's run settings
	bool counted;                        // as in BoundaryTaskArgs
};

// With a null fit only raises fitRequest (the stop request of a run) and
// returns 1. Otherwise submits "chiscape"; 0 (nothing submitted) while a run
// is in progress, without a pool, or when the pool refuses.
int TP_REQUEST_chiScape( FitData* fitData );
// Waits until no other fit or ChiScape run works (which clears fitRequest),
// then runs the driver of gChiScapeData.
void TP_EXECUTE_chiScape( void* record );

void TP_REQUEST_computeBoundaryFitSet( const char* paramName, double lower, double upper, double tolerance );
void TP_EXECUTE_computeBoundaryFitSet( void* record );
void TP_WAIT_computeBoundaryFitSet();

void TP_REQUEST_computeGridFitSet( const char* paramName1, const char* paramName2, int gridSteps,
                                   GridSet* gridSet );
void TP_EXECUTE_computeGridFitSet( void* record );
void TP_WAIT_computeGridFitSet();

// Sub-tasks submitted and not yet finished (read under the counter's mutex).
int chiscapeBoundaryTasksPending();
int chiscapeGridTasksPending();

#endif
