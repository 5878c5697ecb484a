// ui_fitresults: fit results panels (not built yet).
#include "ui_fitresults.h"

void updateModelFitResults( FitData& ) {}
