// ui_plotgrid: the plot panel grid.
// MINIMAL STUB for linking the shell; the plot grid's own file pair replaces it.
#ifndef UI_PLOTGRID_H
#define UI_PLOTGRID_H

// Recomputes which plot panels show and places them.
void plotsLayout();

#endif
