// ui_fitresults: the numbers of a finished fit in the fit panel (a table of
// statistics and a table of fitted parameters with their standard errors,
// one pair per series member for an analytic fit), the fits at the
// standard-error bounds of each parameter, and the combined normalisation
// label. Main thread only; widgets are found by name each time.
#ifndef UI_FITRESULTS_H
#define UI_FITRESULTS_H

#include <string>

struct FitData;
class ZUI;
class ZUIPanel;

// One result block of kind 'm' (model), 'a' (analytic, experiment data) or
// 'r' (analytic, repository data) for series member index; not attached.
ZUIPanel* createResultsPanel( char kind, int index );
// Fills the model results from a model fit.
void updateModelFitResults( FitData& fit );
// Fills the analytic results of a closed-form fit (repo: of repository data).
void updateAnalyticFitResults( FitData& fit, int repo );
// The normalisation label of the fitted data: the one type's name when one
// occurred, else "Mixed Sigma"; allNormalised is 1 unless some type is None,
// noneNormalised 1 unless some type is not None.
std::string getCombinedFitNormalization( FitData* fit, int& allNormalised, int& noneNormalised );
// The header row of the initial concentrations of one master and mixing step.
void addLabelsForInitialConcentrations( ZUI* table, int experiment, int mixstep, int lastExperiment,
                                        int lastMixstep );
// Why a fit's solver stopped before it converged ("iteration limit", "no
// reduction", "rate near 0" for a rate fitted as ln k left at the least
// value it takes, "rate at 1e15" for one left at the largest, "rates near 0
// and at 1e15" for both), or "" for a fit that converged, was stopped by the
// user or has no outcome; the iteration count of the run goes to
// *iterations when given (0 when unknown).
std::string fitNotConvergedNote( FitData& fit, int* iterations );
// The error multiplier of a fit: 1 when its errors are scaled by sigma, else
// the larger of 1 and sqrt(chi2 / DoF).
double fitErrorMultiplier( FitData& fit, double chi2, int dof );
// Fills stdErrBoundFits for the model fit shown when it is empty (see the
// source; a parameter whose error is no value has no bounds) and hands the
// set to the plots. Refused while a fit or ChiScape run is live.
void updateStdErrBoundaries();

#endif
