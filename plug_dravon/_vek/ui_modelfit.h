// ui_modelfit: the road of a mechanism fit through the fit panel: the
// request, its checks and boxes, the hand-over to a worker, the completion,
// and accept, refine, revert, discard and stop; the stack of parameter
// snapshots behind revert; the state of the fit panel's buttons; the reset
// of the fit state that structural edits call.
//
// Ownership of globalFit: from the moment a request hands it to the pool
// until its completion message is handled, the worker owns globalFit, its
// systems and its table (modelFitOnWorker() is 1). Meanwhile the main thread
// neither reads nor writes them: fit requests, refine, the standard-error
// bounds, resets and boundary edits are refused (trace line) or wait.
// The request copies the fit options into the fit record and the task's
// settings; the worker reads only those copies.
//
// Whoever waits for a request's completion hears of it whatever becomes of
// the request: a request sent again (the second stage of a series fit,
// "Fit Anyway") carries the caller's keys of the first (a batch's "batchFit"
// and "trial"), and one that ends without a fit (refused, nothing to fit,
// no background tasks, no set-up, "Estimate...") tells a batch its trial
// ended without a fit and the automatic test that its fit failed.
//
// A project file keeps the panel's state with the fits: the domain of the
// last model fit (its "fitDomain", for the results' title) and whether it
// was accepted (globalFit's "fitCopiedToModel"). After Open a fit that was
// not accepted works again (see restoreModelFitSystem) and offers Accept,
// Refine, Export and Discard as before; an accepted one offers its Export.
// The revert stack is not in the file: it starts again at the opened values.
//
// Main thread only.
#ifndef UI_MODELFIT_H
#define UI_MODELFIT_H

// 1 when a parameter of kSystem was edited after the last snapshot was
// pushed or restored (the value editors set it).
extern int gModelParamsDirty;

// Resets the fit state and the fit panel after a structural edit (all 0:
// only another experiment was selected). Refused during a fit.
void resetDatafit( int all );
// Brings the fit panel's buttons and options into line with globalFit (and
// the accepted fit lastModelFit keeps) and rebuilds the output-factor and
// initial-concentration tables.
void globalFitToModelUICreate();
// Deletes every snapshot of the revert stack.
void revertStackClear();
// Pushes a snapshot of kSystem's parameters; clears gModelParamsDirty.
void revertToParamsStackPush();
// Restores the previous snapshot (see the source); nothing on an empty stack.
void revertToParamsStackPop();
// The number of snapshots on the stack.
int revertToParamsStackCount();

// 1 while a worker owns globalFit (a model fit was handed to the pool and
// its completion is not yet handled).
int modelFitOnWorker();
// 1 while a model fit, a repository fit or a ChiScape run is live: fit
// requests are refused.
int modelFitOrChiScapeBusy();
// The function type of the fit a worker owns (FT_NONE when none): what
// the plots read in place of globalFit's own fields while it runs.
int modelFitOnWorkerType();
// Hands globalFit to the worker (1) for a fit this road does not request
// itself (an analytic fit of experiment data); its completion message
// hands it back as it does for a model fit.
void globalFitHandedToWorker( int on );

// The line "fitProgress" under the fit buttons, once per frame: while a
// model fit runs it shows how long it has run ("Fitting... 3 s"), during a
// batch also the trial; hidden otherwise. now is the clock in seconds.
void modelFitProgressUpdate( double now );

#endif
