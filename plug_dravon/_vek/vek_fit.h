// vek_fit: the one entry point of every fit — a mechanism fit of all
// selected experiments or a closed-form fit of one observable and its series
// members — and the worker task "fit" that runs it.
//
// A caller prepares a FitData (systems, function type, kind of data,
// parameters); fit() sets up what is missing, runs the Levenberg-Marquardt
// bridge, records timing and outcome in the record's property table and,
// when asked, queues "type=Vek_DataFitComplete ..." for the main thread.
#ifndef VEK_FIT_H
#define VEK_FIT_H

#include "fitdata.h"
#include "vek_fitstats.h"
#include "vek_runsettings.h"

#include <string>

// Runs one fit (function type 1..13, not already fitting, at least one
// experiment). notify non-zero queues the completion message unless a
// ChiScape run is in progress; msgAppend (may be null) is appended to it.
// refine non-zero refines a mechanism fit (fitToModelRefined) unless a
// ChiScape run is in progress; the message then carries "refinements".
// completionValues (may be null) are further values of the completion
// message, each stored as it stands (never parsed as message text); like
// msgAppend's pairs they cannot replace the message's own keys. A fit that
// is not valid carries "reason", why it was not computed (for a run that
// failed on a simulation that stopped short, which one and where).
void fit( FitData& fd, int notify, const char* msgAppend, int refine = 0,
          const ZHashTable* completionValues = nullptr );
// The mechanism fit (type 13): one pass of the solver.
void fitToModel( FitData& fd );
// The mechanism fit a user asks for: a pass that ends on the solver's
// small-gradient or small-step test is followed by a refinement pass from
// its result with the Jacobian step divided by 10 once more, within the two
// divisions a refit allows (none left from the second refit on: gRefitCount
// counts the user's refits and is not changed here). The refinement ends
// when a pass lowers chi-square by less than 1e-6 relative or ends on another
// test. A pass that is stopped or fails is undone: the record keeps the
// result of the pass before it (after a stop with aborted set and the stop
// reason of a stop). The starting values are left as the caller gave them,
// the evaluation counts are those of all passes, and "refinements" holds the
// number of refinement passes whose result the record keeps.
void fitToModelRefined( FitData& fd );
// The closed-form fit (types 1..12) of an experiment and its series members.
void fitAnalyticSimple( FitData& fd );
// Prepares the solver fields of fd and runs the selected solver.
void fitUsingSelectedFitter( FitData& fd );

// Why fitter `which` (the values of Vek_fitWhichFitter) cannot fit: empty
// when it has a solver, else the error text ("... unavailable in production
// builds.").
std::string fitterUnavailableReason( int which );

// ---------------------------------------------------------------- the task "fit"

// Argument record of "fit".
struct FitTaskArgs {
	FitData* fitData;            // the fit to run (not owned)
	char msgAppend[256];         // text appended to the completion message, empty when none
	ZHashTable completionValues; // values added to the completion message as they stand
	RunSettings settings;        // the tuning variables and run options at request time
};

// Raises fitRequest first, always; with a null fitData that is all (the stop
// request of a running fit). Otherwise submits the task "fit", its settings
// copied now (runSettingsNow), and completionValues (may be null) copied into
// the task's record.
void TP_REQUEST_fit( FitData* fitData, const char* msgAppend, const ZHashTable* completionValues = nullptr );
// The worker body: installs the record's settings for the run, waits until
// no other fit or ChiScape run is active, clears fitRequest, then runs
// fit( *fitData, 1, msgAppend, 1, completionValues ): a model fit is refined.
void TP_EXECUTE_fit( void* record );

// Waits until the pool runs no task named "fit" or "chiscape" other than
// the calling one, then clears fitRequest. Shared by "fit" and "chiscape" so
// that one fit or ChiScape run works at a time. While the pool is stopping it
// returns at once and leaves fitRequest raised.
void waitForExclusiveFitTask();

#endif
