// zui_plotframe: ZUIPlotFrame, ZUI3d and ZUIMultiPlots (see zui_plotframe.h).
#include "zui_plotframe.h"

#include "zglfont.h"
#include "zhostglobals.h"
#include "zviewpoint.h"

#include <GL/gl.h>
#include <assert.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <climits>
#include <string>

// One template object per class, built at static initialisation with its class name and base name
// "ZUIPanel"; the exported pointers give other code access to these templates.
static ZUIPlotFrame zuiPlotFrameTemplate( "ZUIPlotFrame", "ZUIPanel" );
static ZUI3d zui3dTemplate( "ZUI3d", "ZUIPanel" );
static ZUIMultiPlots zuiMultiPlotsTemplate( "ZUIMultiPlots", "ZUIPanel" );
ZUI* zuiPlotFrameTemplatePtr = &zuiPlotFrameTemplate;
ZUI* zui3dTemplatePtr = &zui3dTemplate;
ZUI* zuiMultiPlotsTemplatePtr = &zuiMultiPlotsTemplate;

namespace {

// The legends are printed in this font, in white.
const char* const kLegendFont = "controls";

// Prints the y legend rotated by 90 degrees (reading upwards) at (x', y') of
// the rotated frame, x' centred over the given span, and records x', y' and
// the text's width in the widget's "ytext_x", "ytext_y" and "ytext_w".
void printYLegend( ZUI* z, const char* text, float span, float legendWidth ) {
	// tw is the text's width, measured first so the text can be centred. With span 200,
	// legendWidth 15 and tw 50, x = (200 - 15 - 50) / 2 = 67.5 and y = -13. After the 90-degree
	// turn, y' = -13 lands 13 units right of the unrotated origin, and the text runs upwards from
	// 67.5 to 117.5.
	float tw = 0, th = 0, td = 0;
	zglFontGetDim( text, tw, th, td, kLegendFont );
	float x = ( span - legendWidth - tw ) * 0.5f, y = -( legendWidth - 2 );
	// The rotation stays between push and pop, so later drawing uses the unrotated matrix.
	glPushMatrix();
	glRotatef( 90.f, 0.f, 0.f, 1.f );
	zglFontPrint( text, x, y, kLegendFont );
	glPopMatrix();
	z->putF( "ytext_x", x );
	z->putF( "ytext_y", y );
	z->putF( "ytext_w", tw );
}

// A layout value as an int, clamped so that large paddings or sizes never overflow.
int clampInt( long long v ) {
	// Example: 3e9 becomes INT_MAX and -3e9 becomes INT_MIN.
	return (int)std::max<long long>( INT_MIN, std::min<long long>( INT_MAX, v ) );
}

// A widget size truncated to an integer; 0 when it is not finite.
long long truncSize( float v ) {
	// NaN and infinities give 0. The clamp to plus or minus 1e15 keeps the cast to long long
	// defined; for example, 1e20 gives 1e15.
	if ( !std::isfinite( v ) ) return 0;
	return (long long)std::max( -1e15f, std::min( 1e15f, v ) );
}

// The fatal assertion report with the given text.
[[noreturn]] void fatal( const char* text ) {
	// The report names this line and this helper's signature, so only the text tells callers
	// apart; __assert_fail does not return.
	__assert_fail( text, __FILE__, __LINE__, __PRETTY_FUNCTION__ );
}

} // namespace

// =====================================================================
// ZUIPlotFrame
// =====================================================================

void ZUIPlotFrame::factoryInit() {
	// The panel's own setup runs first. The new ZUIPlot is the child that getPlot and setLegend
	// expect to find as headChild.
	ZUIPanel::factoryInit();
	ZUI* plot = ZUI::factory( nullptr, "ZUIPlot" );
	plot->attachTo( this );
}

ZUIPlot* ZUIPlotFrame::getPlot() {
	// The result is null when there is no child or when the first child is not a ZUIPlot.
	return dynamic_cast<ZUIPlot*>( headChild );
}

void ZUIPlotFrame::setLegend( const char* xLegend, const char* yLegend, bool yVertical, int xLegendHeight,
                              int yLegendWidth ) {
	// Null texts are stored as empty strings, so render always reads a string.
	putS( "xlegend", xLegend ? xLegend : "" );
	putS( "ylegend", yLegend ? yLegend : "" );
	putI( "yVertical", yVertical ? 1 : 0 );
	putI( "xLegendHeight", xLegendHeight );
	putI( "yLegendWidth", yLegendWidth );
	ZUI* plot = headChild;
	// A frame without its plot stops the program here, before any of the plot's keys are written.
	if ( !plot ) fatal( "plot" );
	// The plot is laid out by hand from the stored sizes. With yLegendWidth 15 the width reads "W
	// 18 - ", so 15 units stay on the left and 3 on the right of the plot.
	plot->putI( "layoutManual", 1 );
	plot->putI( "layoutManual_x", yLegendWidth );
	plot->putI( "layoutManual_y", xLegendHeight );
	plot->putKeyStr( "layoutManual_w", "W %d - ", (int)( 1.2 * yLegendWidth ) );
	plot->putKeyStr( "layoutManual_h", "H %d - ", (int)( 1.2 * xLegendHeight ) );
}

void ZUIPlotFrame::render() {
	// addPlot sets "standardLegend"; without it, the frame draws only through "userRender".
	if ( getI( "standardLegend" ) ) {
		// Unset sizes fall back to 15, the same default the legend width takes in ZUIMultiPlots.
		float yw = (float)getI( "yLegendWidth", 15 ), xh = (float)getI( "xLegendHeight", 15 );
		std::string xl = getS( "xlegend", "" ), yl = getS( "ylegend", "" );
		float tw = 0, th = 0, td = 0;
		zglFontGetDim( xl.c_str(), tw, th, td, kLegendFont );
		glColor4ub( 255, 255, 255, 255 );
		// The text is centred under the plot, which spans yw .. w - 0.2 * yw. With w 300, yw 15
		// and tw 60, tx = (300 - 18 - 60) / 2 + 15 = 126, so the text's middle is at 156, the
		// plot's centre. ty is 0 when xh is 15.
		float tx = ( w - 1.2f * yw - tw ) * 0.5f + yw, ty = xh - 15;
		zglFontPrint( xl.c_str(), tx, ty, kLegendFont );
		// The printed position and width are kept as properties for code that reads them after
		// drawing.
		putF( "xtext_x", tx );
		putF( "xtext_y", ty );
		putF( "xtext_w", tw );
		// The vertical legend is centred with the frame's width, as the
		// views have always placed it.
		printYLegend( this, yl.c_str(), w, yw );
	}
	// The user's callback runs last, over the legends.
	if ( auto cb = (ZUIPlotFrameRender)getp( "userRender" ) ) cb( this );
}

// =====================================================================
// ZUI3d
// =====================================================================

void ZUI3d::render() {
	// Leaving here skips both begin3d and end3d, so the pair stays balanced.
	if ( h <= 0 ) return;
	begin3d( 0 );
	GLint vp[4] = { 0, 0, 0, 0 };
	// The viewport gives the window size in pixels, which is needed to map the widget into
	// normalised device coordinates.
	glGetIntegerv( GL_VIEWPORT, vp );
	float wx = 0, wy = 0;
	getWindowXY( wx, wy );
	float vw = (float)vp[2], vh = (float)vp[3];
	// An empty viewport would divide by zero below, so the callback is skipped; end3d still runs.
	if ( vw > 0 && vh > 0 ) {
		// This moves the origin to the widget's centre and scales -1..1 to the widget's size. With
		// an 800 x 600 viewport, wx 100 and w 200, the centre is 200 pixels, giving (200 - 400) /
		// 400 = -0.5, and the scale is 0.25. So x -1..1 covers -0.75..-0.25, which is pixels
		// 100..300.
		glTranslatef( ( w / 2 + wx - vw / 2 ) / ( vw / 2 ), ( h / 2 + wy - vh / 2 ) / ( vh / 2 ), 0.f );
		glScalef( w / vw, h / vh, 1.f );
		if ( auto cb = (ZUI3dRender)getp( "userRender" ) ) cb( this, getI( "userid" ), getp( "userData" ) );
	}
	end3d();
}

// =====================================================================
// ZUIMultiPlots
// =====================================================================

void ZUIMultiPlots::render() {
	// The panel's background comes first, so the legend and callback draw over it.
	ZUIPanel::render();
	// The legend appears only once setLegend has stored "yLegend", even if that text is empty.
	if ( has( "yLegend" ) ) {
		std::string yl = getS( "yLegend", "" );
		float yw = (float)getI( "yLegendWidth", 15 );
		glColor4ub( 255, 255, 255, 255 );
		printYLegend( this, yl.c_str(), w, yw );
	}
	if ( auto cb = (ZUIMultiPlotsRender)getp( "userRender" ) ) cb( this );
}

void ZUIMultiPlots::handleMsg( ZHashTable* msg ) {
	// Only dispatch writes "localX", so a message without a position counts as outside and never
	// reaches the viewpoint.
	bool outside = true;
	if ( msg->has( "localX" ) )
		outside = !containsLocal( msg->getF( "localX", 0 ), msg->getF( "localY", 0 ) );
	if ( !options.getI( "chiscapeCompact", 0 ) && getI( "useViewpoint" ) && !outside ) {
		zviewpointHandleMsg( msg );
		// A message the viewpoint used ends here, before the reshape test.
		if ( msg->getI( "__used__", 0 ) ) return;
	}
	if ( msg->isS( "type", "ZUIReshape" ) )
		zMsgQueue( "type=Vek_chiscapeViewMode cmd=DisplayLayout __countdown__=1" );
}

ZUI* ZUIMultiPlots::child( int i ) {
	// A negative index gives null. An index past the end runs c to null; for example, child(2)
	// with two children returns null.
	if ( i < 0 ) return nullptr;
	ZUI* c = headChild;
	for ( ; c && i > 0; i-- )
		c = c->nextSibling;
	return c;
}

ZUIPlotFrame* ZUIMultiPlots::getPlotFrame( int i ) {
	return dynamic_cast<ZUIPlotFrame*>( child( i ) );
}

ZUI3d* ZUIMultiPlots::getZUI3d( int i ) {
	return dynamic_cast<ZUI3d*>( child( i ) );
}

ZUIPlotFrame* ZUIMultiPlots::addPlot( ZUIPlotUnrangedCallback callback, const char* xLegend,
                                      const char* yLegend, bool yVertical, int xLegendHeight,
                                      int yLegendWidth ) {
	// The factory builds the frame by class name, and its factoryInit supplies the plot that
	// setLegend needs.
	ZUIPlotFrame* frame = (ZUIPlotFrame*)ZUI::factory( nullptr, "ZUIPlotFrame" );
	frame->attachTo( this );
	// This is set before setLegend, so render draws the legends from the first frame on.
	frame->putI( "standardLegend", 1 );
	frame->setLegend( xLegend, yLegend, yVertical, xLegendHeight, yLegendWidth );
	ZUI* plot = frame->headChild;
	if ( !plot ) fatal( "zplot" );
	// The ids count every child, 3-D panels included; in an empty panel the first plot gets 1.
	plot->putI( "userid", childCount() );
	// The callback is kept as a pointer record on the plot, the only kind of record callbacks are
	// read from.
	plot->putP( "unrangedCallback", (void*)callback );
	plot->putS( "gridLegendColor", "plotLegendColor" );
	plot->putS( "gridAxisColor", "plotAxisColor" );
	plot->putS( "gridMajorColor", "plotMajorColor" );
	plot->putS( "gridMinorColor", "plotMinorColor" );
	plot->putS( "panelColor", "plotBackground" );
	return frame;
}

ZUI3d* ZUIMultiPlots::add3dPlot( ZUI3dRender render, void* userData, int padding ) {
	// "padding" belongs to the panel, not the view: each call overwrites it, and layoutRowOrColumn
	// reads the last value.
	putI( "padding", padding );
	ZUI3d* view = (ZUI3d*)ZUI::factory( nullptr, "ZUI3d" );
	view->attachTo( this );
	view->putI( "userid", childCount() );
	view->putP( "userRender", (void*)render );
	view->putP( "userData", userData );
	return view;
}

void ZUIMultiPlots::setLegend( const char*, const char* yLegend, bool, int yLegendWidth ) {
	putS( "yLegend", yLegend ? yLegend : "" );
	putI( "yLegendWidth", yLegendWidth );
}

void ZUIMultiPlots::layoutPlots() {
	int n = childCount();
	// With no children there is nothing to place, and the row and column layouts would otherwise
	// divide by n = 0.
	if ( n == 0 ) return;
	// A user layout replaces the built-in ones completely.
	if ( auto cb = (ZUIMultiPlotsLayout)getp( "userLayout" ) ) {
		cb( this );
		return;
	}
	if ( getI( "squareLayout" ) )
		layoutSquare( n );
	else
		layoutRowOrColumn( n );
}

void ZUIMultiPlots::layoutSquare( int n ) {
	// cols is round(sqrt(n)) and rows is ceil(n / cols). With n = 5, that gives 2 columns and 3
	// rows; with n = 3, 2 columns and 2 rows.
	int cols = std::max( 1, (int)( sqrt( (double)n ) + 0.5 ) );
	int rows = ( n + cols - 1 ) / cols;
	if ( rows * cols < n ) fatal( "rows * cols >= childCnt" );
	int lw = getI( "yLegendWidth", 0 );
	int i = 0;
	for ( ZUI* c = headChild; c; c = c->nextSibling, i++ ) {
		// Children fill the grid row by row, in sibling order.
		int r = i / cols, col = i % cols;
		c->putI( "layoutManual", 1 );
		// The expressions are postfix. x = (W - lw) / cols * col + lw, so with W 420, lw 20, cols
		// 2 and col 1, x = 220. y = H - H / rows - H / rows * r, so row 0 gets the largest y. The
		// height is H / rows - 10.
		c->putKeyStr( "layoutManual_x", "W %d - %d / %d * %d +", lw, cols, col, lw );
		c->putKeyStr( "layoutManual_y", "H H %d / - H %d / %d * -", rows, rows, r );
		c->putKeyStr( "layoutManual_w", "W %d - %d /", lw, cols );
		c->putKeyStr( "layoutManual_h", "H %d / 10 -", rows );
	}
}

void ZUIMultiPlots::layoutRowOrColumn( int n ) {
	// lw and pad default to 0; pad comes from add3dPlot.
	long long lw = getI( "yLegendWidth", 0 ), pad = getI( "padding", 0 );
	long long W = truncSize( w ), H = truncSize( h );
	bool column = getI( "verticalLayout" ) != 0;
	// A panel too small for its plots gives them no room, never a negative one.
	long long cw = std::max( 0LL, column ? W - lw - 10 : W / n - pad - 10 );
	long long ch = std::max( 0LL, column ? H / n - pad : H );
	// The first child starts right of the legend, with lw clamped to 0..W.
	long long px = std::max( 0LL, std::min( lw, W ) ), py = 0;
	for ( ZUI* c = headChild; c; c = c->nextSibling ) {
		c->putI( "layoutManual", 1 );
		// The sums in px and py can pass the int range with large sizes, so each is clamped before
		// it is stored.
		c->putI( "layoutManual_x", clampInt( px ) );
		c->putI( "layoutManual_y", clampInt( py ) );
		c->putI( "layoutManual_w", clampInt( cw ) );
		c->putI( "layoutManual_h", clampInt( ch ) );
		// With lw 20, a row places x at 20, 210 and 400 (cw 180 plus pad 10). A column steps y
		// upwards from 0 instead.
		if ( column )
			py += ch + pad;
		else
			px += cw + pad;
	}
}
