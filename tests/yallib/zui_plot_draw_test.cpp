// ZUIPlot in a real window (run under a virtual X server): each callback is
// called once per render with the window and units per pixel the mouse
// mapping implies, a point a callback draws at data (x, y) lands on the pixel
// the mapping names, and rendering leaves no GL error and balanced stacks,
// also for a zero x span, logarithmic axes and a plot without area.
#include "glwindow.h"
#include "zuifixture.h"

#include "glfw2_adapter.h"
#include "zglfont.h"
#include "zui_plot.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <math.h>

#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

const int W = 240, H = 180;

struct RangedCall {
	int userid;
	float x0, y0, x1, y1, uppX, uppY;
};
std::vector<RangedCall> rangedCalls;
std::vector<int> unrangedCalls, unranged2Calls;
// The data point the ranged callback marks (exponents on logarithmic axes).
double markX = 0, markY = 0;

void fillSquare( double cx, double cy, double hx, double hy ) {
	glBegin( GL_QUADS );
	glVertex2d( cx - hx, cy - hy );
	glVertex2d( cx + hx, cy - hy );
	glVertex2d( cx + hx, cy + hy );
	glVertex2d( cx - hx, cy + hy );
	glEnd();
}

void ranged( int userid, float x0, float y0, float x1, float y1, float uppX, float uppY ) {
	rangedCalls.push_back( { userid, x0, y0, x1, y1, uppX, uppY } );
	glColor3ub( 255, 0, 0 );
	fillSquare( markX, markY, 2.5 * uppX, 2.5 * uppY ); // 5 x 5 pixels around the point
}
void unranged( int userid ) {
	unrangedCalls.push_back( userid );
}
// Pixel coordinates: a green 4 x 4 square at local (8..12, 8..12).
void unranged2( int userid ) {
	unranged2Calls.push_back( userid );
	glColor3ub( 0, 255, 0 );
	fillSquare( 10, 10, 2, 2 );
}

class ZUIPlotDraw : public ZUITree {
  public:
	ZUI* root = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		static int open = glfw2Init() && glfw2OpenWindow( W, H, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW );
		ASSERT_EQ( 1, open );
		static int font = zglFontLoad(
		    "controls", ( std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf" ).c_str(), 10, 1, 127 );
		ASSERT_EQ( 1, font );
		glViewport( 0, 0, W, H );
		glClearColor( 0, 0, 0, 1 );
		glClear( GL_COLOR_BUFFER_BIT );
		while ( glGetError() != GL_NO_ERROR ) {
		}
		root = makeRoot( W, H );
		rangedCalls.clear();
		unrangedCalls.clear();
		unranged2Calls.clear();
		markX = markY = 0;
	}
	ZUIPlot* plot( float px, float py, float pw, float ph ) {
		ZUIPlot* p = make<ZUIPlot>( "plot", root, "ZUIPlot" );
		p->x = p->goalX = px, p->y = p->goalY = py, p->w = pw, p->h = ph;
		p->layoutManual = 1;
		p->putS( "panelColor", "0x000000ff" );
		return p;
	}
	void render() {
		ZUI::zuiRenderTree( nullptr );
		glFinish();
	}
	// Renders the plot alone and checks the GL error state and stack depths.
	void renderBalanced( ZUIPlot* p ) {
		GLint att1, mat1, prj1, att2, mat2, prj2;
		glGetIntegerv( GL_ATTRIB_STACK_DEPTH, &att1 );
		glGetIntegerv( GL_MODELVIEW_STACK_DEPTH, &mat1 );
		glGetIntegerv( GL_PROJECTION_STACK_DEPTH, &prj1 );
		GLboolean scissor1 = glIsEnabled( GL_SCISSOR_TEST );
		render();
		p->render();
		glGetIntegerv( GL_ATTRIB_STACK_DEPTH, &att2 );
		glGetIntegerv( GL_MODELVIEW_STACK_DEPTH, &mat2 );
		glGetIntegerv( GL_PROJECTION_STACK_DEPTH, &prj2 );
		EXPECT_EQ( att1, att2 );
		EXPECT_EQ( mat1, mat2 );
		EXPECT_EQ( prj1, prj2 );
		EXPECT_EQ( scissor1, glIsEnabled( GL_SCISSOR_TEST ) );
		EXPECT_EQ( (GLenum)GL_NO_ERROR, glGetError() );
	}
};

bool isRed( Pixel p ) {
	return p.r > 200 && p.g < 40 && p.b < 40;
}

} // namespace

TEST_F( ZUIPlotDraw, CallbacksAreCalledOncePerRenderWithTheMappedWindow ) {
	ZUIPlot* p = plot( 20, 10, 160, 120 );
	p->putI( "userid", 42 );
	p->putF( "x0", 0 );
	p->putF( "x1", 8 );
	p->putF( "y0", 2 );
	p->putF( "y1", 5 );
	p->putF( "transX", 16 );
	p->putF( "scaleY", 2 );
	p->putP( "rangedCallback", (void*)ranged );
	p->putP( "unrangedCallback", (void*)unranged );
	p->putP( "unrangedCallback2", (void*)unranged2 );
	render();
	ASSERT_EQ( 1u, rangedCalls.size() );
	EXPECT_TRUE( unrangedCalls.empty() ) << "the ranged callback takes precedence";
	ASSERT_EQ( 1u, unranged2Calls.size() );
	EXPECT_EQ( 42, unranged2Calls[0] );
	const RangedCall& c = rangedCalls[0];
	EXPECT_EQ( 42, c.userid );
	EXPECT_FLOAT_EQ( (float)p->mapCoordX( 0, 1 ), c.x0 );
	EXPECT_FLOAT_EQ( (float)p->mapCoordX( 160, 1 ), c.x1 );
	EXPECT_FLOAT_EQ( (float)p->mapCoordY( 0, 1 ), c.y0 );
	EXPECT_FLOAT_EQ( (float)p->mapCoordY( 120, 1 ), c.y1 );
	EXPECT_FLOAT_EQ( 8.f / 160.f, c.uppX );
	EXPECT_FLOAT_EQ( 6.f / 120.f, c.uppY );
	EXPECT_FLOAT_EQ( -0.8f, c.x0 ); // 16 pixels of pan at 0.05 units each
	EXPECT_FLOAT_EQ( 4.f, c.y0 );

	// Without the ranged callback the unranged one is called.
	p->putP( "rangedCallback", nullptr );
	render();
	EXPECT_EQ( 1u, rangedCalls.size() );
	ASSERT_EQ( 1u, unrangedCalls.size() );
	EXPECT_EQ( 42, unrangedCalls[0] );
	EXPECT_EQ( 2u, unranged2Calls.size() );

	// A text under the key is no callback.
	p->putS( "unrangedCallback", "12345" );
	render();
	EXPECT_EQ( 1u, unrangedCalls.size() );
}

// A point marked at data (x, y) lands on the pixel that maps to (x, y).
TEST_F( ZUIPlotDraw, APointDrawnInDataCoordinatesLandsOnTheMappedPixel ) {
	struct Case {
		const char* what;
		const char* props;
		float px, py; // local pixel to mark
	};
	const Case cases[] = {
	    { "defaults", "", 80, 60 },
	    { "linear, panned and zoomed", "x0=0 x1=8 y0=-3 y1=5 transX=16 transY=-9 scaleX=1.5", 37, 101 },
	    { "log x", "plotLogX=1 minLogscaleExponentX=-3 x1=1000", 120, 30 },
	    { "log y panned", "plotLogY=1 minLogscaleExponentY=-2 y1=300 transY=12", 51, 77 },
	    { "zero x span", "x0=7 x1=7", 23, 45 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ZUIPlot* p = plot( 20, 10, 160, 120 );
		p->putI( "skipGrid", 1 );
		ZHashTable props;
		props.putEncoded( c.props );
		for ( int i = 0; i < props.size; i++ )
			if ( const char* k = props.getKey( i ) ) p->putS( k, props.getValS( i ) );
		p->putP( "rangedCallback", (void*)ranged );
		// The centre of the local pixel (px, py).
		markX = p->mapCoordX( c.px + 0.5f, 1 );
		markY = p->mapCoordY( c.py + 0.5f, 1 );
		glClear( GL_COLOR_BUFFER_BIT );
		render();
		int wx = 20 + (int)c.px, wy = 10 + (int)c.py;
		EXPECT_TRUE( isRed( probe( wx, wy ) ) ) << "at " << wx << "," << wy;
		EXPECT_FALSE( isRed( probe( wx + 5, wy ) ) );
		EXPECT_FALSE( isRed( probe( wx, wy - 5 ) ) );
		p->die();
		ZUI::zuiGarbageCollect();
	}
}

TEST_F( ZUIPlotDraw, PixelCallbackAndBoxZoomRectangleDrawInWidgetPixels ) {
	ZUIPlot* p = plot( 20, 10, 160, 120 );
	p->putI( "skipGrid", 1 );
	p->putI( "boxZoom", 1 );
	p->putF( "dragStartX", 100 );
	p->putF( "dragStartY", 60 );
	p->putF( "dragCurrentX", 140 );
	p->putF( "dragCurrentY", 100 );
	p->putP( "unrangedCallback2", (void*)unranged2 );
	render();
	Pixel g = probe( 30, 20 );
	EXPECT_TRUE( g.g > 200 && g.r < 40 ) << "the pixel callback's square at local (10, 10)";
	Pixel box = probe( 20 + 120, 10 + 80 );
	EXPECT_NEAR( 92, box.r, 3 ) << "white at alpha 92 over black";
	Pixel out = probe( 20 + 60, 10 + 80 );
	EXPECT_LT( out.r, 10 );
	EXPECT_FALSE( glIsEnabled( GL_BLEND ) );
}

TEST_F( ZUIPlotDraw, RenderingLeavesNoErrorAndBalancedStacks ) {
	struct Case {
		const char* what;
		const char* props;
		float w, h;
	};
	const Case cases[] = {
	    { "defaults with grid", "", 160, 120 },
	    { "grid colours",
	      "gridLegendColor=0xff0000ff gridAxisColor=0x00ff00ff gridMajorColor=0x0000ffff "
	      "gridMinorColor=0x808080ff",
	      160, 120 },
	    { "zero x span", "x0=3 x1=3", 160, 120 },
	    { "zero x span at 0", "x0=0 x1=0", 160, 120 },
	    { "zero y span", "y0=1 y1=1", 160, 120 },
	    { "log axes", "plotLogX=1 plotLogY=1 minLogscaleExponentX=-3 x1=1000 y1=50", 160, 120 },
	    { "0 pixels wide", "", 0, 120 },
	    { "0 pixels high", "", 160, 0 },
	    { "negative size", "", -5, -5 },
	    { "infinite range", "x1=inf", 160, 120 },
	    { "box zoom rectangle", "boxZoom=1 dragStartX=5 dragStartY=5 dragCurrentX=50 dragCurrentY=40", 160,
	      120 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ZUIPlot* p = plot( 20, 10, c.w, c.h );
		ZHashTable props;
		props.putEncoded( c.props );
		for ( int i = 0; i < props.size; i++ )
			if ( const char* k = props.getKey( i ) ) p->putS( k, props.getValS( i ) );
		p->putP( "rangedCallback", (void*)ranged );
		p->putP( "unrangedCallback2", (void*)unranged2 );
		rangedCalls.clear();
		renderBalanced( p );
		ZUIPlotWindow win;
		p->computeWindow( win );
		// Drawn from the tree and directly: the callbacks run only for a drawable window.
		EXPECT_EQ( win.drawable ? 2u : 0u, rangedCalls.size() );
		p->die();
		ZUI::zuiGarbageCollect();
	}
}
