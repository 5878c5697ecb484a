// ui_modelfit: the model fit road's panels. Not built yet: the shell and the
// project calls these at the moments the fit road will need them.
#ifndef UI_MODELFIT_H
#define UI_MODELFIT_H

// Will reset the fit state and the data-fit panel after a structural edit (all 0: another experiment
// selected).
void resetDatafit( int all );
// Will rebuild the panel of the global fit.
void globalFitToModelUICreate();
// Will delete every snapshot of the parameter revert stack and empty it.
void revertStackClear();
// Will push a snapshot of kSystem's parameters onto the revert stack.
void revertToParamsStackPush();

#endif
