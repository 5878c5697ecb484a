// ui_plotgrid: MINIMAL STUB for linking the shell; the plot grid's own file
// pair replaces it.
#include "ui_plotgrid.h"

void plotsLayout() {}
