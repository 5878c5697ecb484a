// ui_plotgrid: the plot area's grid of plot panels, and the two ways of
// looking at one plot (maximising it, and the single views of the
// experiment editor and of the data repository).
//
// Invariants kept here:
// - Visible panels fill a grid of cols = trunc(sqrt(n) + 0.5) columns and
//   rows = ceil(n / cols) rows, so rows * cols >= n; slot k sits in column
//   k mod cols and row k div cols (row 0 at the top), and the slots are
//   taken by the ChiScape panels (in the order of the ChiScape plot list),
//   the collection panels (in repository order), then the experiment
//   panels (by index).
// - The maximised plot and the single switches live in projectOptions
//   ("maximizePlotId", "maximizePlotType", "ExperimentEditorPlotSingle",
//   "DataRepoPlotSingle"), never only in widgets; a maximised plot that no
//   longer matches a visible panel is released by the next layout.
// Plot types: 0 experiment (id = the experiment's id), 1 repository
// collection (id = the collection's "id"), 2 ChiScape plot, 3 the mechanism
// graph view, -1 none. Missing widgets are skipped. Main thread only.
#ifndef UI_PLOTGRID_H
#define UI_PLOTGRID_H

#include <string>

// ---------------------------------------------------------------- grid shape

struct PlotGridShape {
	int cols; // columns, at least 1
	int rows; // rows, rows * cols >= the panel count
};

// The grid of n > 0 panels (n <= 0 gives one cell).
PlotGridShape plotGridShape( int n );

// The manual-layout expressions of slot k in a grid of cols x rows, over
// the plot area's width W and height H (origin at the bottom left).
struct PlotSlotLayout {
	std::string x; // "W cols / c *"
	std::string y; // "H H rows / - H rows / r * -"
	std::string w; // "W cols /"
	std::string h; // "H rows /"
};
PlotSlotLayout plotGridSlot( int k, PlotGridShape shape );

// ---------------------------------------------------------------- layout and visibility

// Recomputes visibility and places the visible panels; requests a layout.
void plotsLayout();
// Shows or hides every experiment plot panel; the number visible.
int experimentPlotsUpdateVisibility();
// The same contract for the collection and the ChiScape plot panels.
int dataPlotsUpdateVisibility();
int chiscapePlotsUpdateVisibility();
// The maximise buttons' texts: "<" on the plot (plotType, id), ">" on the others.
void updateMinMaxButtons( int plotType, int id );
// Frame colours of the experiment panels: "expFrameSelected" for the selected one.
void experimentPlotsUpdateFrameColor();

#endif
