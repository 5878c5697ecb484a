#ifndef UI_ANALYTICFIT_H
#define UI_ANALYTICFIT_H
struct FitData;
struct KineticTrace;
class KineticExperiment;

// The guesses shown in the guesses dialog.
extern FitData userDirectedFit;
// The function evaluated at the guesses (1 column, 256 rows; null until the
// first evaluation) and the sum of squares of that evaluation.
extern KineticTrace* analyticFitEval;
extern double analyticFitChi2;

// Set-up of an analytic fit of experiment data from the panel's buttons.
void setupFitDataForAnalyticFit( FitData& fit, KineticExperiment* experiment );
// Set-up of an analytic fit of repository data.
void repo_setupFitDataForAnalyticFit( FitData& fit );

#endif
