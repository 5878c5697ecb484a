// ui_fitresults: the fit results panels. Not built yet: the interface build
// calls this when the project holds a model fit.
#ifndef UI_FITRESULTS_H
#define UI_FITRESULTS_H

struct FitData;

// Will fill the model fit results panel from a model fit.
void updateModelFitResults( FitData& fit );

#endif
