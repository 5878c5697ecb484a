// The plot containers in a real window (run under a virtual X server): a 3-D
// panel's callback fills exactly the panel's pixels when it fills normalised
// device coordinates -1..1, and is not called for a panel of height 0; a
// frame prints its x legend centred under its plot and its y legend left of
// it; a multi-plot panel draws its background, its shared y legend and its own
// drawing callback; and rendering leaves no GL error and balanced stacks.
#include "glwindow.h"
#include "zuifixture.h"

#include "zglfont.h"
#include "zui_plotframe.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

const int W = 640, H = 480;

struct ViewCall {
	ZUI3d* view;
	int userid;
	void* userData;
};
std::vector<ViewCall> viewCalls;
std::vector<int> plotCalls;
std::vector<ZUIPlotFrame*> frameCalls;
std::vector<ZUIMultiPlots*> panelCalls;

// Fills the whole of normalised device coordinates in red.
void fillView( ZUI3d* view, int userid, void* userData ) {
	viewCalls.push_back( { view, userid, userData } );
	glDisable( GL_BLEND );
	glColor3ub( 255, 0, 0 );
	glBegin( GL_QUADS );
	glVertex2f( -1, -1 );
	glVertex2f( 1, -1 );
	glVertex2f( 1, 1 );
	glVertex2f( -1, 1 );
	glEnd();
}
void plotDrawn( int userid ) {
	plotCalls.push_back( userid );
}
void frameDrawn( ZUIPlotFrame* f ) {
	frameCalls.push_back( f );
}
void panelDrawn( ZUIMultiPlots* p ) {
	panelCalls.push_back( p );
}
// A layout that leaves the children where the test put them.
void keepLayout( ZUIMultiPlots* ) {}

bool isRed( Pixel p ) {
	return p.r > 200 && p.g < 40 && p.b < 40;
}

// The bounding box of the light (text) pixels inside a window rectangle.
struct Box {
	int n = 0;
	int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
	float cx() const { return 0.5f * ( x0 + x1 ); }
	float cy() const { return 0.5f * ( y0 + y1 ); }
};

Box lightPixels( int rx, int ry, int rw, int rh ) {
	std::vector<unsigned char> px( (size_t)rw * rh * 4 );
	glPixelStorei( GL_PACK_ALIGNMENT, 1 );
	glReadPixels( rx, ry, rw, rh, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
	Box b;
	for ( int y = 0; y < rh; y++ )
		for ( int x = 0; x < rw; x++ ) {
			const unsigned char* p = &px[( (size_t)y * rw + x ) * 4];
			if ( p[0] > 100 && p[1] > 100 && p[2] > 100 ) {
				b.n++;
				b.x0 = std::min( b.x0, rx + x ), b.x1 = std::max( b.x1, rx + x );
				b.y0 = std::min( b.y0, ry + y ), b.y1 = std::max( b.y1, ry + y );
			}
		}
	return b;
}

class ZUIPlotFrameDraw : public ZUITree {
  public:
	ZUI* root = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		ASSERT_EQ( 1, testGLWindow( W, H ) );
		static int font = zglFontLoad(
		    "controls", ( std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf" ).c_str(), 10, 1, 127 );
		ASSERT_EQ( 1, font );
		// The plot colours the application's description defines.
		ZUI::zuiExecute(
		    "!palette key=plotBackground val=0x000040ff\n!palette key=plotLegendColor val=0x000000ff\n"
		    "!palette key=plotAxisColor val=0x000000ff\n!palette key=plotMajorColor val=0x000000ff\n"
		    "!palette key=plotMinorColor val=0x000000ff\n" );
		glClearColor( 0, 0, 0, 1 );
		glClear( GL_COLOR_BUFFER_BIT );
		while ( glGetError() != GL_NO_ERROR ) {
		}
		root = makeRoot( W, H );
		viewCalls.clear();
		plotCalls.clear();
		frameCalls.clear();
		panelCalls.clear();
	}
	void TearDown() override {
		for ( const char* c :
		      { "plotBackground", "plotLegendColor", "plotAxisColor", "plotMajorColor", "plotMinorColor" } )
			ZUI::colorPaletteHash.putS( c, nullptr );
		ZUITree::TearDown();
	}
	ZUIMultiPlots* panel( float px, float py, float pw, float ph ) {
		ZUIMultiPlots* p = make<ZUIMultiPlots>( "views", root, "ZUIMultiPlots" );
		p->x = p->goalX = px, p->y = p->goalY = py, p->w = pw, p->h = ph;
		p->layoutManual = 1;
		p->putS( "panelColor", "0x000000ff" );
		return p;
	}
	// Lays the panel's children out and draws the tree, checking the GL
	// error state and the stack depths around it.
	void render( ZUIMultiPlots* p = nullptr ) {
		if ( p ) {
			p->layoutPlots();
			p->layout( p->w, p->h );
		}
		GLint att1, mat1, prj1, att2, mat2, prj2, mode;
		glGetIntegerv( GL_ATTRIB_STACK_DEPTH, &att1 );
		glGetIntegerv( GL_MODELVIEW_STACK_DEPTH, &mat1 );
		glGetIntegerv( GL_PROJECTION_STACK_DEPTH, &prj1 );
		glClear( GL_COLOR_BUFFER_BIT );
		ZUI::zuiRenderTree( nullptr );
		glFinish();
		glGetIntegerv( GL_ATTRIB_STACK_DEPTH, &att2 );
		glGetIntegerv( GL_MODELVIEW_STACK_DEPTH, &mat2 );
		glGetIntegerv( GL_PROJECTION_STACK_DEPTH, &prj2 );
		glGetIntegerv( GL_MATRIX_MODE, &mode );
		EXPECT_EQ( att1, att2 );
		EXPECT_EQ( mat1, mat2 );
		EXPECT_EQ( prj1, prj2 );
		EXPECT_EQ( GL_MODELVIEW, mode );
		EXPECT_EQ( (GLenum)GL_NO_ERROR, glGetError() );
	}
};

} // namespace

// The view at window (60, 40), 100 x 80: its pixels are red, its neighbours not.
TEST_F( ZUIPlotFrameDraw, A3dViewsCallbackCoversExactlyTheView ) {
	ZUIMultiPlots* p = panel( 40, 30, 300, 200 );
	int token = 0;
	p->putP( "userLayout", (void*)keepLayout );
	ZUI3d* v = p->add3dPlot( fillView, &token, 0 );
	v->x = v->goalX = 20, v->y = v->goalY = 10, v->w = 100, v->h = 80;
	v->layoutIgnore = 1;
	render( p );
	ASSERT_EQ( 1u, viewCalls.size() );
	EXPECT_EQ( v, viewCalls[0].view );
	EXPECT_EQ( 1, viewCalls[0].userid );
	EXPECT_EQ( (void*)&token, viewCalls[0].userData );
	const int inside[][2] = { { 60, 40 }, { 159, 40 }, { 60, 119 }, { 159, 119 }, { 110, 80 } };
	for ( const auto& q : inside )
		EXPECT_TRUE( isRed( probe( q[0], q[1] ) ) ) << q[0] << "," << q[1];
	const int outside[][2] = { { 59, 80 }, { 160, 80 }, { 110, 39 }, { 110, 120 } };
	for ( const auto& q : outside )
		EXPECT_FALSE( isRed( probe( q[0], q[1] ) ) ) << q[0] << "," << q[1];
}

TEST_F( ZUIPlotFrameDraw, A3dViewWithoutHeightCallsNothing ) {
	const float heights[] = { 0, -5 };
	for ( float h : heights ) {
		SCOPED_TRACE( h );
		ZUIMultiPlots* p = panel( 40, 30, 300, 200 );
		p->putP( "userLayout", (void*)keepLayout );
		ZUI3d* v = p->add3dPlot( fillView, nullptr, 0 );
		v->x = v->goalX = 20, v->y = v->goalY = 10, v->w = 100, v->h = h;
		v->layoutIgnore = 1;
		viewCalls.clear();
		render( p );
		EXPECT_TRUE( viewCalls.empty() );
		EXPECT_FALSE( isRed( probe( 110, 40 ) ) );
		p->die();
		ZUI::zuiGarbageCollect();
	}
}

// Three views side by side in a row: each callback once per render, each
// view's own pixels red, the padding between them not.
TEST_F( ZUIPlotFrameDraw, ViewsInARowEachDrawTheirOwnCell ) {
	ZUIMultiPlots* p = panel( 0, 0, 600, 200 );
	for ( int i = 0; i < 3; i++ )
		p->add3dPlot( fillView, nullptr, 20 );
	render( p );
	render( p );
	ASSERT_EQ( 6u, viewCalls.size() );
	for ( int i = 0; i < 3; i++ )
		EXPECT_EQ( i + 1, viewCalls[i].userid );
	// Cells 600 / 3 - 20 - 10 = 170 wide, 190 apart.
	for ( int i = 0; i < 3; i++ ) {
		SCOPED_TRACE( i );
		EXPECT_TRUE( isRed( probe( 190 * i, 100 ) ) );
		EXPECT_TRUE( isRed( probe( 190 * i + 169, 199 ) ) );
		EXPECT_FALSE( isRed( probe( 190 * i + 175, 100 ) ) );
	}
}

// A frame 640 x 470 (the square cell of one child) with legends 30 wide and
// high: its plot spans x 30..634, y 30..464.
TEST_F( ZUIPlotFrameDraw, AFrameCentresItsXLegendUnderThePlotAndPrintsItsYLegendLeftOfIt ) {
	ZUIMultiPlots* p = panel( 0, 0, W, H );
	p->putI( "squareLayout", 1 );
	ZUIPlotFrame* f = p->addPlot( plotDrawn, "time", "rate", true, 30, 30 );
	f->putP( "userRender", (void*)frameDrawn );
	f->getPlot()->putI( "skipGrid", 1 );
	render( p );
	ASSERT_EQ( 1u, plotCalls.size() );
	EXPECT_EQ( 1, plotCalls[0] );
	ASSERT_EQ( 1u, frameCalls.size() );
	EXPECT_EQ( f, frameCalls[0] );
	ZUIPlot* plot = f->getPlot();
	EXPECT_FLOAT_EQ( 30, plot->x );
	EXPECT_FLOAT_EQ( 604, plot->w );
	EXPECT_EQ( 0, lightPixels( 30, 30, 604, 434 ).n ) << "the plot covers its area";
	Pixel plotBg = probe( 300, 300 );
	EXPECT_EQ( 0x40, plotBg.b ) << "the palette's plot background";

	// x legend: baseline at 30 - 15 = 15, centred under the plot (30 + 604 / 2 = 332).
	Box xl = lightPixels( 0, 0, W, 30 );
	ASSERT_GT( xl.n, 10 );
	EXPECT_NEAR( 332, xl.cx(), 2 );
	EXPECT_NEAR( 15, xl.y0, 1 ) << "no descender in \"time\"";
	EXPECT_NEAR( f->getF( "xtext_x" ), xl.x0, 2 );
	EXPECT_FLOAT_EQ( 15, f->getF( "xtext_y" ) );
	EXPECT_NEAR( f->getF( "xtext_w" ), xl.x1 - xl.x0 + 1, 3 );

	// y legend, reading upwards: baseline at x = 30 - 2 (the glyphs lie
	// left of it), centred over the frame's width less the legend
	// ((640 - 30) / 2 = 305).
	Box yl = lightPixels( 0, 30, 30, H - 30 );
	ASSERT_GT( yl.n, 10 );
	EXPECT_NEAR( 27.5, yl.x1, 1 ) << "no descender in \"rate\"";
	EXPECT_NEAR( 305, yl.cy(), 2 );
	EXPECT_NEAR( f->getF( "ytext_x" ), yl.y0, 2 );
	EXPECT_FLOAT_EQ( -28, f->getF( "ytext_y" ) );
	EXPECT_NEAR( f->getF( "ytext_w" ), yl.y1 - yl.y0 + 1, 3 );

	// Without the standard legend nothing is printed, and the hook still runs.
	f->putI( "standardLegend", 0 );
	f->putS( "xtext_x", nullptr );
	render( p );
	EXPECT_EQ( 0, lightPixels( 0, 0, W, 30 ).n );
	EXPECT_EQ( 0, lightPixels( 0, 30, 30, H - 30 ).n );
	EXPECT_FALSE( f->has( "xtext_x" ) );
	EXPECT_EQ( 2u, frameCalls.size() );
}

TEST_F( ZUIPlotFrameDraw, ThePanelDrawsItsBackgroundSharedLegendAndHook ) {
	ZUIMultiPlots* p = panel( 0, 0, 400, 300 );
	p->putS( "panelColor", "0x204060ff" );
	p->setLegend( "", "rates", true, 50 );
	p->putP( "userRender", (void*)panelDrawn );
	render( p );
	ASSERT_EQ( 1u, panelCalls.size() );
	EXPECT_EQ( p, panelCalls[0] );
	Pixel bg = probe( 300, 250 );
	EXPECT_EQ( 0x20, bg.r );
	EXPECT_EQ( 0x40, bg.g );
	EXPECT_EQ( 0x60, bg.b );
	// Reading upwards, baseline at x = 48, centred at (400 - 50) / 2 = 175.
	Box yl = lightPixels( 0, 0, 50, 300 );
	ASSERT_GT( yl.n, 10 );
	EXPECT_NEAR( 47.5, yl.x1, 1 );
	EXPECT_NEAR( 175, yl.cy(), 2 );
	EXPECT_NEAR( p->getF( "ytext_x" ), yl.y0, 2 );
	EXPECT_EQ( 0, lightPixels( 50, 0, 350, 300 ).n );

	// Without a legend only the background.
	p->putS( "yLegend", nullptr );
	render( p );
	EXPECT_EQ( 0, lightPixels( 0, 0, 400, 300 ).n );
	EXPECT_EQ( 2u, panelCalls.size() );
}

// Degenerate containers draw without GL error and leave the stacks as they
// found them (render checks both).
TEST_F( ZUIPlotFrameDraw, DegenerateContainersDrawCleanly ) {
	struct Case {
		const char* what;
		float w, h;
		int frames, views;
		const char* props;
	};
	const Case cases[] = {
	    { "empty panel", 300, 200, 0, 0, "" },
	    { "panel of no size", 0, 0, 2, 1, "squareLayout=1" },
	    { "negative size", -10, -10, 2, 0, "verticalLayout=1" },
	    { "legends wider than the frame", 40, 30, 1, 0, "squareLayout=1" },
	    { "frames and views in a column", 300, 400, 2, 2, "verticalLayout=1 padding=10 yLegend=k" },
	    { "empty legends", 300, 200, 3, 0, "yLegend=" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ZUIMultiPlots* p = panel( 10, 10, c.w, c.h );
		ZHashTable props;
		props.putEncoded( c.props );
		for ( int i = 0; i < props.size; i++ )
			if ( const char* k = props.getKey( i ) ) p->putS( k, props.getValS( i ) );
		for ( int i = 0; i < c.frames; i++ )
			p->addPlot( plotDrawn, i ? "" : "x", i ? "" : "y", true, 60, 60 );
		for ( int i = 0; i < c.views; i++ )
			p->add3dPlot( fillView, nullptr, 5 );
		render( p );
		p->die();
		ZUI::zuiGarbageCollect();
	}
}
