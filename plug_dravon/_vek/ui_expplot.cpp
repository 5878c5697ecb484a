// ui_expplot: experiment plot panels (not built yet).
#include "ui_expplot.h"

void updateExperimentLegend( int, int ) {}
