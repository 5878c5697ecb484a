// plot: background grids, axes and tick labels of the two-dimensional plots.
//
// Given the visible data window in the current OpenGL matrices, the grid
// chooses round tick steps, draws minor and major grid lines and the two axes
// through zero, and writes the tick values in window pixels with the font
// "controls". An axis is linear or logarithmic; a logarithmic axis is given in
// decades (the data coordinate is the base-10 logarithm) and is labelled
// "1e%g" on both axes.
//
// Invariants this file keeps:
// - The ticks and label texts come from one pure function
//   (plotGridAxisTicks) that the drawing uses, so what is drawn is what that
//   function answers.
// - An empty, inverted or non-finite window draws nothing; so does a window
//   whose ticks would number more than PLOT_GRID_MAX_TICKS on an axis.
// - Labels are placed only when the units per pixel are positive and finite.
// - The four grid colours are process-wide and persist until changed.
// - Main thread only; both matrices are restored after the labels.
#ifndef PLOT_H
#define PLOT_H

#include <functional>
#include <vector>

#define PLOT_GRID_MAX_TICKS 10000 // major positions per axis beyond which nothing is drawn
#define PLOT_GRID_LABEL_SIZE 40   // bytes of one label text, terminator included

// Red, green, blue from 0 to 1.
extern float gridMinorColor[3];  // minor grid lines (0.75, 0.75, 0.75)
extern float gridMajorColor[3];  // major grid lines (0.2, 0.2, 0.2)
extern float gridAxisColor[3];   // the two axes (0, 0, 0)
extern float gridLegendColor[3]; // tick labels (1, 1, 1)

void plotGridMajorColor3f( float r, float g, float b );
void plotGridMinorColor3f( float r, float g, float b );
void plotGridAxisColor3f( float r, float g, float b );
// Each byte divided by 255.
void plotGridMajorColor3ub( unsigned char r, unsigned char g, unsigned char b );
void plotGridMinorColor3ub( unsigned char r, unsigned char g, unsigned char b );
void plotGridAxisColor3ub( unsigned char r, unsigned char g, unsigned char b );
void plotGridLegendColor3ub( unsigned char r, unsigned char g, unsigned char b );

// ---- ticks of one axis (pure) ----------------------------------------------

struct PlotGridLabel {
	double value; // the tick's value (exactly 0 for a tick snapped to zero)
	double pixel; // its position along the axis, window pixels
	int drawn;    // 1 when a label is written at this tick
	char
	    text[PLOT_GRID_LABEL_SIZE]; // the label ("%g", or "1e%g" on a logarithmic axis); empty when not drawn
};

struct PlotGridAxisTicks {
	double step;                       // tick step in data units (1 decade on a logarithmic axis)
	double start;                      // first major position: floor(lo / step) · step
	int n;                             // major positions are start + i · step, i = 0 .. n + 1
	std::vector<double> majors;        // the n + 2 major positions, by repeated addition
	std::vector<double> minors;        // nine per major position (the first of a logarithmic axis on it)
	std::vector<PlotGridLabel> labels; // one per major position
};

// The ticks of the axis from lo to hi: linear (base = 10^floor(log10(hi −
// lo)), step base / 10 when the range is below 1.1 · base, else base) or
// logarithmic (step 1, range ceil(hi) − lo). Labels start at pixelStart (the
// window position of start) and advance by step / unitsPerPixel; a value
// below 2.220446049250313e-16 in magnitude is snapped to exactly 0, and is
// labelled on the y axis but not on the x axis. Returns 0 (and leaves out
// empty) for an empty, inverted or non-finite range or one of too many ticks.
int plotGridAxisTicks( double lo, double hi, int logAxis, int isYAxis, double pixelStart,
                       double unitsPerPixel, PlotGridAxisTicks& out );

// Keeps the labels of an axis apart: a label is written at every k-th tick
// only, k the first of 1, 2, 5, 10, 20, 50, ... for which each label written
// ends at least gap pixels before the next one written begins. The kept
// ticks are those whose value is a multiple of k steps (on a decade axis, of
// k decades), so that the labels stay on round values; the others become
// undrawn with an empty text (their lines stay). extent(text) is a label's
// size along the axis in pixels: its advance on the x axis, its line height
// on the y axis. Returns k.
int plotGridSpaceLabels( PlotGridAxisTicks& ticks, const std::function<double( const char* )>& extent,
                         double gap );

// ---- drawing ----------------------------------------------------------------

// x0, y0 lower left and x1, y1 upper right of the visible data window in the
// current model-view coordinates; units per pixel convert data distances to
// window pixels; the flags choose logarithmic axes and skip the minor lines
// or either axis's labels. The labels are spaced by plotGridSpaceLabels in
// the font "controls", a blank apart on the x axis; an x label that would
// meet a y label near the lower left corner is left out. The line width is
// left at 1.
void plotGridlinesLinLog( double x0, double y0, double x1, double y1, double unitsPerPixelX,
                          double unitsPerPixelY, int logX, int logY, int skipMinor, int skipXLabels,
                          int skipYLabels );
// Single precision, linear on both axes, labels kept inside the window.
void plotGridlines( float x0, float y0, float x1, float y1, float unitsPerPixelX, float unitsPerPixelY );
// The data window shown on the plane z = 0 by the current matrices.
void plotUsingViewpointGetBoundFullscreen( float& left, float& top, float& right, float& bottom );
// Data units per window pixel on the plane z = 0.
void plotUsingViewpointGetPixelDXDY( float& dx, float& dy );
// plotGridlines over the window the current matrices show.
void plotUsingViewpointGridlinesFullscreen();
// A placeholder for three-dimensional grids: draws nothing.
void plotGridlines3d( float x0, float y0, float z0, float x1, float y1, float z1, float dx, float dy,
                      float dz );

#endif
