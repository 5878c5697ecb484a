// zui_plotframe: the containers of plots: ZUIPlotFrame, ZUI3d and
// ZUIMultiPlots.
//
// ZUIPlotFrame frames one ZUIPlot (its first child, made by factoryInit) with
// an x legend below it and a y legend at its left, printed in the font
// "controls". ZUI3d is a panel whose whole content is drawn by a callback in
// normalised device coordinates that cover the widget. ZUIMultiPlots holds
// frames or 3-D panels and lays them out in a row, a column, a square grid or
// the caller's own arrangement ("userLayout"), draws a shared y legend, hands
// mouse messages inside it to the process-wide 3-D viewpoint ("useViewpoint",
// unless the option "chiscapeCompact" is set), and answers a window reshape
// by queuing the layout message of the views that hold it.
//
// Invariants this file keeps:
// - The classes add no members: their whole state is their property table.
// - A frame's plot is its first child; a frame without one is a broken
//   invariant ("plot", "zplot").
// - Callbacks and their user data are read only from pointer records set by
//   code.
// - Main thread only.
#ifndef ZUI_PLOTFRAME_H
#define ZUI_PLOTFRAME_H

#include "zui_panel.h"
#include "zui_plot.h"

class ZUIPlotFrame;
class ZUI3d;
class ZUIMultiPlots;

// Stored as plain (not owned) pointers under "userRender" and "userLayout".
typedef void ( *ZUIPlotFrameRender )( ZUIPlotFrame* frame );
typedef void ( *ZUI3dRender )( ZUI3d* view, int userid, void* userData );
typedef void ( *ZUIMultiPlotsRender )( ZUIMultiPlots* panel );
typedef void ( *ZUIMultiPlotsLayout )( ZUIMultiPlots* panel );

class ZUIPlotFrame : public ZUIPanel {
  public:
	ZUI_FACTORY( ZUIPlotFrame )
	ZUIPlotFrame() {}
	ZUIPlotFrame( const char* cls, const char* base ) : ZUIPanel( cls, base ) {}
	~ZUIPlotFrame() override {}
	// The legends (when "standardLegend" is 1), then "userRender"; no
	// background of its own.
	void render() override;
	// A panel whose first child is a new "ZUIPlot".
	void factoryInit() override;

	// Stores the five values ("xlegend", "ylegend", "yVertical",
	// "xLegendHeight", "yLegendWidth") and places the plot: at
	// (yLegendWidth, xLegendHeight), W - int(1.2 * yLegendWidth) wide and
	// H - int(1.2 * xLegendHeight) high.
	void setLegend( const char* xLegend, const char* yLegend, bool yVertical, int xLegendHeight,
	                int yLegendWidth );
	// The framed plot (the first child).
	ZUIPlot* getPlot();
};

class ZUI3d : public ZUIPanel {
  public:
	ZUI_FACTORY( ZUI3d )
	ZUI3d() {}
	ZUI3d( const char* cls, const char* base ) : ZUIPanel( cls, base ) {}
	~ZUI3d() override {}
	// Calls "userRender" (userid, userData) with both matrices set so that
	// normalised device coordinates -1..1 cover the widget; nothing when the
	// widget is 0 or less high.
	void render() override;
};

class ZUIMultiPlots : public ZUIPanel {
  public:
	ZUI_FACTORY( ZUIMultiPlots )
	ZUIMultiPlots() {}
	ZUIMultiPlots( const char* cls, const char* base ) : ZUIPanel( cls, base ) {}
	~ZUIMultiPlots() override {}
	// The panel's background, the shared y legend, then "userRender".
	void render() override;
	// Mouse messages inside go to the viewpoint ("useViewpoint" without the
	// option "chiscapeCompact"); "ZUIReshape" queues
	// "type=Vek_chiscapeViewMode cmd=DisplayLayout" for the next frame.
	// Nothing reaches the panel's own handling: it neither scrolls nor drags.
	void handleMsg( ZHashTable* msg ) override;
	// Places the children: "userLayout" when set, else a square grid
	// ("squareLayout"), a column ("verticalLayout") or a row.
	virtual void layoutPlots();

	// A new frame attached last, its plot given the userid (the child count
	// after attaching), the drawing callback and the palette's plot colours.
	ZUIPlotFrame* addPlot( ZUIPlotUnrangedCallback callback, const char* xLegend, const char* yLegend,
	                       bool yVertical, int xLegendHeight, int yLegendWidth );
	// Sets the panel's "padding"; a new ZUI3d attached last with the userid
	// (the child count after attaching), render callback and user data.
	ZUI3d* add3dPlot( ZUI3dRender render, void* userData, int padding );
	// Stores "yLegend" and "yLegendWidth"; the other arguments are not used.
	void setLegend( const char* xLegend, const char* yLegend, bool yVertical, int yLegendWidth );
	// The i-th child (0-based), or null outside the children.
	ZUIPlotFrame* getPlotFrame( int i );
	ZUI3d* getZUI3d( int i );

  private:
	ZUI* child( int i );
	void layoutSquare( int n );
	void layoutRowOrColumn( int n );
};

#endif
