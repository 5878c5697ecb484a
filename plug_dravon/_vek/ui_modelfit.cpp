// ui_modelfit: the model fit road's panels (not built yet).
#include "ui_modelfit.h"

void resetDatafit( int ) {}
void globalFitToModelUICreate() {}
void revertStackClear() {}
void revertToParamsStackPush() {}
