// ui_expplot: an experiment's plot panel, legend and plot options. Not built
// yet: the frame update calls this after a simulation was taken.
#ifndef UI_EXPPLOT_H
#define UI_EXPPLOT_H

// Will refresh the legend header of experiment index (and of its whole series when allMembers).
void updateExperimentLegend( int index, int allMembers );

#endif
