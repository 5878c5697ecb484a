// view_expdraw: the drawing of the experiment plots.
//
// Every master experiment's plot panel holds the main plot
// "Vek_ExperimentPlot%d" and, on request, the residual plot
// "Vek_ExperimentResidualPlot%d" (%d the experiment's index); both call one
// of the two callbacks here in every frame, with the OpenGL matrix set to
// data coordinates. The callbacks read the global state afresh each time:
// measured points, simulated lines per observable and series member,
// bounds curves, the curves of a running or finished fit, the weighting
// profile, the fit window, the spectral-fit overlays, the species spectra
// and the blinking preview of repository data being chosen.
//
// Invariants kept here:
// - Drawing never stops on data: missing traces, rows or ids draw nothing
//   for what they would have shown.
// - Each series member's simulated-trace lock is held while its curves are
//   read; inside it, the weighting-profile lock and, for the fit curves, the
//   fit copy's own simulated-trace lock and then its measured-data lock.
//   Simulation statuses are read before any trace lock is taken.
// - The overlay table owns its traces; a record holds at most
//   MAX_OVERLAY_TRACES of them.
// - A callback call records what it draws and, when the recording, the
//   OpenGL state and the pixels beneath are those of the picture kept from
//   an earlier frame, puts that picture back instead (see zglviewimage.h;
//   the vertices of an unchanged simulated line are kept too). With
//   ZGLViewImage::enabled off, or a batch hook set, it draws directly.
// Main thread only.
#ifndef VIEW_EXPDRAW_H
#define VIEW_EXPDRAW_H

class KineticExperiment;
struct KineticTrace;

#define MAX_OVERLAY_TRACES 2

// The two overlay traces of one experiment: 0 the simulation kept when a
// spectral fit finished (dashed lines in the fit curves' colour), 1 the SVD
// amplitudes recomputed from the fitted spectra (white points). Owned by the
// record.
struct PlotOverlay {
	KineticTrace* traces[MAX_OVERLAY_TRACES] = {};
	PlotOverlay() {}
	~PlotOverlay();
	PlotOverlay( const PlotOverlay& ) = delete;
	PlotOverlay& operator=( const PlotOverlay& ) = delete;
};

// The lower x exponent of the plot being drawn (set by each callback to the
// start of the experiment's log time axis, vek_logaxis.h); used for every
// x <= 0 on a logarithmic axis.
extern double minLogExponent;

// The plot callbacks (userid = the experiment's index).
void viewExperimentPlotCallback( int userid );
void viewExperimentPlotResidualCallback( int userid );

// Stores trace (ownership passes to the table) as overlay overlayIndex (0 or
// 1) of experiment expId, deleting the trace it replaces.
void setExperimentPlotOverlay( int expId, int overlayIndex, KineticTrace* trace );
// Overlay 1 of exp's record (null without one); count = the number of plain
// (not transformed) observables.
KineticTrace* getSVDAmplitudesOverlay( KineticExperiment* exp, int& count );
// The record of an experiment id, or null.
PlotOverlay* getExperimentPlotOverlay( int expId );
// Discards every record with its traces.
void clearExperimentPlotOverlays();
// The same (the project's name for it).
void removeExperimentPlotOverlays();

// Draws overlay trace index of the record: rows below count, at unshifted x.
void plotOverlay( PlotOverlay* overlay, int index, int count, int logX );
// The fit window: lines at begin and end (either may be null) and its
// shading from -halfHeight to +halfHeight.
void drawPlotHilight( double* begin, double* end, double halfHeight, int logX, int unused );
// The species spectra of an experiment ("observableSpectraId%d").
void plotObservableSpectra( KineticExperiment& exp );

// The colour (0xRRGGBBAA) every fit curve is drawn in (the analytic and the
// model fit's, the spectral fit's dashed overlay, the repository fit's): the
// palette's "plotFitColor", moved towards black or white as little as needed
// to read at 3 : 1 on the palette's "plotBackground" (whose grey level the
// user may tune).
unsigned expFitCurveColour();

// What a drawing batch looks like, reported to the hook below (null in the
// program) right before the batch's vertices: tests read the style there.
struct ExpDrawBatch {
	int mode;              // GL_POINTS, GL_LINE_STRIP, GL_LINES or GL_QUADS
	float size;            // point size or line width, pixels
	int dashed;            // 1: line stipple 0x3333
	unsigned char rgba[4]; // colour
	const char* layer;     // "measured", "sim", "bounds", "deriv", "simSteps", "simSmoothSteps",
	                       // "preview", "weighting", "analyticFit", "analyticFitPoints",
	                       // "analyticFitSmoothPoints", "modelFit", "modelFitPoints", "overlayLine",
	                       // "overlayPoints", "hilightLine", "hilightShade", "spectra", "residual"
	int expIndex;          // the series member drawn (its index in its system), -1 when none
	int observable;        // -1 when none
};
extern void ( *expDrawBatchHook )( const ExpDrawBatch& batch );

#endif
