// ui_analyticfit: analytic fits with editable guesses (not built yet).
#include "ui_analyticfit.h"

#include "fitdata.h"

FitData userDirectedFit;
KineticTrace* analyticFitEval = nullptr;
double analyticFitChi2 = 0;

void setupFitDataForAnalyticFit( FitData&, KineticExperiment* ) {}
void repo_setupFitDataForAnalyticFit( FitData& ) {}
