// ui_analyticfit: closed-form fits of one observable of the selected
// experiment's series (the fit panel) or of traces of the data repository
// (the repository's fitting panel), their set-up from the panels' buttons,
// the request that hands them to a worker, the guesses dialog with the
// function evaluated at its guesses, and the repository's fitting panel.
//
// A request refused while any fit runs is refused by state of the main
// thread: an experiment-data fit hands globalFit to the worker as the model
// fit road does (modelFitOnWorker, ui_modelfit.h); a repository fit sets
// repoFitOnWorker() when it is queued, and its completion message clears it.
// The guesses work on fitSystem, so they wait while globalFit is on a worker.
//
// Main thread only.
#ifndef UI_ANALYTICFIT_H
#define UI_ANALYTICFIT_H
struct FitData;
struct KineticTrace;
class KineticExperiment;

// The guesses shown in the guesses dialog.
extern FitData userDirectedFit;
// The function evaluated at the guesses (1 row, one entry per fitted data
// point; null until the first evaluation) and the sum of squares of that
// evaluation.
extern KineticTrace* analyticFitEval;
extern double analyticFitChi2;

// Set-up of an analytic fit of experiment data from the panel's buttons:
// fit's system (which must be set) becomes kSystem's mechanism with copies
// of the selected experiment's series (the experiment is not used).
void setupFitDataForAnalyticFit( FitData& fit, KineticExperiment* experiment );
// Set-up of an analytic fit of repository data: fit's system (which must be
// set) becomes "A=B" with one experiment per selected trace.
void repo_setupFitDataForAnalyticFit( FitData& fit );

// 1 from the request of a repository fit until its completion is handled.
int repoFitOnWorker();
// The completion of a repository fit was handled ("Vek_DataFitComplete"
// with repo set).
void repoFitCompleted();

// 1 when the analytic fit of repository data (repo set: repoFit) or of the
// selected experiment's data (globalFit) holds a result: a closed-form
// function fitted to a system with experiments, and computed.
int analyticFitHasResult( int repo );
// 1 while some fit or ChiScape run is live or handed to a worker.
int analyticFitBusy();
// Each analytic result's Export ("exportAnalyticFit", "rd_exportAnalyticFit")
// enabled when its fit holds a result and no fit runs, disabled otherwise.
void analyticExportButtonsUpdate();

#endif
