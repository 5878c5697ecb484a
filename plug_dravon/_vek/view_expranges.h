// view_expranges: the experiment plots' data windows.
//
// After a simulation, a change of display mode and when plots are combined,
// updateAutoScaleValues fits the main plot "Vek_ExperimentPlot%d" of an
// experiment to its simulated curves (or, in spectra mode, to its species
// spectra); the residual plot "Vek_ExperimentResidualPlot%d" follows the
// main plot's time window and fits its value range to the residuals.
//
// Invariants kept here:
// - The window is also written into the experiment's properties
//   ("plotScaleX", "plotX0", "plotScaleY", "plotY0", "plotY1"), so a rebuilt
//   plot shows it again and the project saves it.
// - The value range starts from +FLT_MAX and -FLT_MAX, so data anywhere get
//   their own window; when no listed experiment reports a value (or no
//   residual trace has data) the window stays as it was, never inverted.
// - Each experiment's simulated-trace lock is held while its times and
//   values are read, one experiment at a time.
// Main thread only.
#ifndef VIEW_EXPRANGES_H
#define VIEW_EXPRANGES_H

// Refits the main plot of experiment expIndex on the axes asked for; with
// notifyCombined queues "Vek_CombinedPlotsRefresh" so that combined plots
// follow. Nothing happens for an index outside the list or without a plot.
void updateAutoScaleValues( int expIndex, bool autoX, bool autoY, bool notifyCombined );

// The residual plot of experiment expIndex takes the main plot's time
// window and a value window around its residuals ("Vek_ResidualPlotUpdate").
void updateResidualPlotRange( int expIndex );

#endif
