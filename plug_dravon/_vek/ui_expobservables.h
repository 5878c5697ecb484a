// ui_expobservables: the observables section of the experiment editor (one
// row per observable: plot check, colour, options button, expression) and
// its handlers: expressions compiled as they are edited, pulse-chase
// partners made and dissolved, plot checks, colours, the observable
// options panel, extinction coefficients and edited observable constants.
// Main thread only; changes of the expressions and of the partner hold
// kSystem.simulationLock.
#ifndef UI_EXPOBSERVABLES_H
#define UI_EXPOBSERVABLES_H

#include <string>

class KineticExperiment;

// The longest expression kept.
enum { VEK_OBS_EXPR_MAX = 1023 };

// "S%d" with k + 1, then "_c" (data references), "_s" (an existing
// assigned spectrum) or "_cs".
std::string observableRowLabel( KineticExperiment* e, int k );

// Relabels the rows of every experiment (after data were deleted).
void updateObservablesUI();

// Puts the observable options panel back into the experiment section (its
// place in "_vek.zui") from under an observable's row, so that taking the
// experiment editor down does not take the panel with it; the next build
// moves it under its row again while it is shown.
void observableOptionsPanelHome();

#endif
