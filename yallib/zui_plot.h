// zui_plot: ZUIPlot, the two-dimensional plot area.
//
// Keeps a data window (x and y ranges, each linear or logarithmic) in its
// property table, pans it with the right button, zooms it with the middle
// button and the wheel, box-zooms it with a left drag ("boxZoom"), draws the
// grid and tick labels, and calls the application's drawing callbacks with
// the OpenGL matrix set to data coordinates (base-10 exponents on a
// logarithmic axis). Clicks and drags are reported as messages carrying the
// data coordinates of the mouse.
//
// Invariants this file keeps:
// - The window drawn and the mouse mapping come from one computation
//   (computeWindow), so mapCoordX/mapCoordY are the exact inverse of what is
//   drawn.
// - Degenerate data never asserts: a zero span of a linear x axis is widened
//   to v0 - d .. v1 + d with d = 0.5 * max(1e-6, |v0|), a zero y span is
//   taken as 0.01 units, a logarithmic axis whose top does not exceed its
//   bottom is widened to one decade. A plot without area or with a window
//   that is not finite draws only its background and maps to the low end of
//   its range.
// - Callbacks are read only from pointer records set by code.
// - Main thread only.
#ifndef ZUI_PLOT_H
#define ZUI_PLOT_H

#include "zui_panel.h"

// Drawing callbacks, stored as plain (not owned) pointers under
// "rangedCallback", "unrangedCallback" and "unrangedCallback2".
typedef void ( *ZUIPlotRangedCallback )( int userid, float x0, float y0, float x1, float y1,
                                         float unitsPerPixelX, float unitsPerPixelY );
typedef void ( *ZUIPlotUnrangedCallback )( int userid );

// The data window a plot shows: per axis (0 = x, 1 = y) the range before the
// pan, the units per pixel and the visible window after the pan. Exponents on
// a logarithmic axis.
struct ZUIPlotWindow {
	double lo[2], hi[2];     // range before the pan
	double upp[2];           // data units per pixel
	double win0[2], win1[2]; // visible window: lo - trans * upp .. hi - trans * upp
	double trans[2];         // pan offsets, pixels
	int drawable;            // 1 when the plot has an area and the window is finite
};

class ZUIPlot : public ZUIPanel {
  public:
	ZUI_FACTORY( ZUIPlot )
	ZUIPlot() {}
	ZUIPlot( const char* cls, const char* base ) : ZUIPanel( cls, base ) {}
	void render() override;
	void factoryInit() override;
	ZUILayoutCell* layoutQueryNonContainer( float maxW, float maxH, float parentW, float parentH, float& outW,
	                                        float& outH, int query ) override;
	void handleMsg( ZHashTable* msg ) override;

	// The window the next render draws; drawable 0 when the plot has no area
	// or the window is not finite.
	void computeWindow( ZUIPlotWindow& win );
	// The data coordinate under a local pixel coordinate; on a logarithmic
	// axis the exponent when exponentOnly is non-zero, else 10^exponent.
	double mapCoordX( float pixelX, int exponentOnly );
	double mapCoordY( float pixelY, int exponentOnly );
	// Queues "<msg> x=%g y=%g shift=%d ctrl=%d alt=%d" (exponents on
	// logarithmic axes) when msg is not null.
	void sendMouseMsg( const char* msg, float pixelX, float pixelY, int shift, int ctrl, int alt );

  private:
	double mapCoord( int axis, float pixel, int exponentOnly );
	void startDrag( ZHashTable* msg, float lx, float ly );
	void report( const char* key, ZHashTable* msg, float lx, float ly );
	void applyBoxZoom();
};

#endif
