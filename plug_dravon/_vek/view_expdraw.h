// view_expdraw: the drawing of experiment plots. Not built yet: the project
// clears the plot overlays through this.
#ifndef VIEW_EXPDRAW_H
#define VIEW_EXPDRAW_H

// Will remove every experiment's plot overlays.
void removeExperimentPlotOverlays();

#endif
