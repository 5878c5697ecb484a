#ifndef UI_EXPPLOT_H
#define UI_EXPPLOT_H
class ZUI;
class KineticExperiment;

// The experiment's plot panel "Vek_ExperimentPlotPanel%d" in the plot area,
// with its plot, legend and options; returns the panel (null when none).
ZUI* createExperimentPlotUI( KineticExperiment* e, int index, int withMaximizeButton );
void updateExperimentLegend( int index, int allMembers );
// The plot option rows of experiment i ("Plot this experiment", "Autoscale",
// ...), appended to its option table in the experiment editor.
void expPlotOptionsCreate( ZUI* table, int i );

#endif
