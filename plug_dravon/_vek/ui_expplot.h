// ui_expplot: the plot panel of each master experiment in the plot area, its
// header (point counts and chi-square values), its residual plot and the
// experiment editor's plot options with their message handlers.
//
// Widget names for experiment index i: "Vek_ExperimentPlotPanel%d" (the
// panel), "Vek_ExperimentPlotLabel%d", "Vek_ExperimentPlotSSE%d",
// "Vek_ObsSSE%d%d%d" (experiment, observable, series member; through
// vekIndexedName), "Vek_ExperimentPlot%d", "Vek_ExperimentResidualPlot%d";
// every plot is in the widget group "Vek_ExperimentPlots".
//
// Invariants kept here:
// - What must survive a rebuild lives in the experiment's properties (the
//   view windows, "plotResiduals", the display mode); the widgets are made
//   again from them.
// - Messages name experiments by index ("expNum", "eIndex") or act on the
//   selected experiment; an index that names no master experiment is
//   ignored with a trace line. "plotSmoothing" stays within 0 .. 10 (0 for
//   equilibrium and pulse-chase experiments); a value that is not finite is
//   never stored.
// Main thread only.
#ifndef UI_EXPPLOT_H
#define UI_EXPPLOT_H
class ZUI;
class KineticExperiment;

// The experiment's plot panel "Vek_ExperimentPlotPanel%d" with its header,
// plot (and residual plot when "plotResiduals" is set) and buttons; not yet
// attached (the editor attaches it to the plot area). Null for a null
// experiment or an index outside the list.
ZUI* createExperimentPlotUI( KineticExperiment* e, int index, int withMaximizeButton );
// Removes the residual plot of experiment index; with show set makes a new
// one under the main plot, which then tells it of every window change.
void createExperimentResidualPlot( int index, int show );
// Refreshes the header of experiment index and of its master's panel: the
// label with the point counts, the series chi-square and, per observable
// and series member (all members with allMembers, else the experiment
// itself), the chi-square labels in the curves' colours.
void updateExperimentLegend( int index, int allMembers );
// The plot options of experiment index (checks and fields, one row each),
// appended to panel; returns the number of rows made.
int expPlotOptionsCreate( ZUI* panel, int index );

// The label of a display mode of a spectral experiment ("Species Only",
// "SVD Only", "Species + SVD", "Species Spectra"); "" outside 0 .. 3.
const char* expPlotModeLabel( int mode );
// The mode that follows mode d for an experiment with or without
// transformed observables and assigned spectra.
int expPlotNextMode( int d, int hasTransformed, int hasSpectra );

#endif
