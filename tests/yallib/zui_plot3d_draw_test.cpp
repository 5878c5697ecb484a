// ZUIPlot3d in a real window (run under a virtual X server): the callbacks
// run once per render, the data drawn at the box's centre lands at the
// widget's centre in the front view, and rendering leaves no GL error and
// balanced stacks, also for constant data, a logarithmic z, a reversed
// range and a plot of height 0.
#include "zuifixture.h"

#include "glfw2_adapter.h"
#include "zglfont.h"
#include "zui_plot3d.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>

ZUI_TEST_CLASSES()

namespace {

// Window and viewport size in pixels.
const int W = 240, H = 180;
// Counted by the two callbacks and reset in SetUp, so each test sees only its own renders.
int dataCalls = 0, pixelCalls = 0, lastUserid = -1;
// The mark is a square of side 2 * markHalf = 0.1 around (markX, markY, markZ) in the callback's
// coordinates.
float markX = 0, markY = 0, markZ = 0, markHalf = 0.05f;

// Installed as unrangedCallback; it records the userid it was passed and draws the mark in opaque
// red with blending off, so a pixel inside it reads as pure red.
void data( int userid ) {
	dataCalls++;
	lastUserid = userid;
	glDisable( GL_BLEND );
	glColor3ub( 255, 0, 0 );
	glBegin( GL_QUADS );
	glVertex3f( markX - markHalf, markY - markHalf, markZ );
	glVertex3f( markX + markHalf, markY - markHalf, markZ );
	glVertex3f( markX + markHalf, markY + markHalf, markZ );
	glVertex3f( markX - markHalf, markY + markHalf, markZ );
	glEnd();
}
// Installed as unrangedCallback2; only counted.
void pixels( int ) {
	pixelCalls++;
}

class ZUIPlot3dDraw : public ZUITree {
  public:
	ZUI* root = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		// The static locals open the window and load the font once per process; every later SetUp
		// reuses that GL context.
		static int open = glfw2Init() && glfw2OpenWindow( W, H, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW );
		ASSERT_EQ( 1, open );
		static int font = zglFontLoad(
		    "verdana60", ( std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf" ).c_str(), 60, 1, 127 );
		ASSERT_EQ( 1, font );
		glViewport( 0, 0, W, H );
		glClearColor( 0, 0, 0, 1 );
		glClear( GL_COLOR_BUFFER_BIT );
		// Drains GL errors left over from earlier work, so each glGetError check sees only the
		// current test.
		while ( glGetError() != GL_NO_ERROR ) {
		}
		root = makeRoot( W, H );
		dataCalls = pixelCalls = 0;
		lastUserid = -1;
		markX = markY = markZ = 0;
	}
	ZUIPlot3d* plot( float px, float py, float pw, float ph ) {
		ZUIPlot3d* p = make<ZUIPlot3d>( "plot3d", root, "ZUIPlot3d" );
		// Setting goal to the position and layoutManual keeps layout from moving the box; the
		// black panel colour keeps the red mark distinct.
		p->x = p->goalX = px, p->y = p->goalY = py, p->w = pw, p->h = ph;
		p->layoutManual = 1;
		p->putS( "panelColor", "0x000000ff" );
		p->putP( "unrangedCallback", (void*)data );
		p->putP( "unrangedCallback2", (void*)pixels );
		return p;
	}
	void render() {
		ZUI::zuiRenderTree( nullptr );
		// glFinish makes drawing complete before pixels are read back.
		glFinish();
	}
};

} // namespace

TEST_F( ZUIPlot3dDraw, DataAtTheBoxCentreLandsAtTheWidgetCentreInTheFrontView ) {
	ZUIPlot3d* p = plot( 20, 10, 160, 120 );
	p->putI( "userid", 9 );
	p->putI( "drawQuads", 0 );
	// View mode 2 has angles 0, 0 (see ViewModeAnglesAndReset), and the reset applies them.
	p->putI( "viewmode", 2 );
	ZHashTable reset( 4 );
	reset.putS( "type", "ZUIPlot_Reset" );
	p->handleMsg( &reset );
	markZ = 1; // the callback's z is flipped about z1 = 1: box z 0
	render();
	EXPECT_EQ( 1, dataCalls );
	EXPECT_EQ( 1, pixelCalls );
	EXPECT_EQ( 9, lastUserid );
	unsigned char px[4];
	// The widget spans x 20..180 and y 10..130, so its centre is (100, 70).
	glReadPixels( 100, 70, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px );
	EXPECT_GT( px[0], 200 );
	EXPECT_LT( px[1], 40 );
	// The mark is about 6 pixels wide, so a pixel 10 to the right of the centre lies outside it.
	glReadPixels( 110, 70, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px );
	EXPECT_LT( px[0], 200 ) << "the mark is 0.1 box units (about 6 pixels) wide";
	render();
	EXPECT_EQ( 2, dataCalls ) << "once per render";
}

TEST_F( ZUIPlot3dDraw, RenderingLeavesNoErrorAndBalancedStacks ) {
	struct Case {
		const char* what;
		const char* props;
		float w, h;
		// 1 when the data callback is expected to run for this case.
		int drawn; // the data callback runs
	};
	const Case cases[] = {
	    { "defaults", "", 160, 120, 1 },
	    { "side view with labels", "viewmode=1 x-label=time y-label=nm z-label=A", 160, 120, 1 },
	    { "ticks 0 to 0.95 and 0 to 5", "x0=0 x1=0.95 y0=0 y1=5", 160, 120, 1 },
	    { "logarithmic z 0 to 1000", "plotLogZ=1 z0=0 z1=1000", 160, 120, 1 },
	    { "constant data", "x0=2 x1=2 y0=0 y1=0 z0=-3 z1=-3", 160, 120, 1 },
	    { "reversed range", "x0=5 x1=1", 160, 120, 1 },
	    { "constant logarithmic z", "plotLogZ=1 z0=100 z1=100", 160, 120, 1 },
	    { "height 0", "", 160, 0, 0 },
	    { "negative width", "", -3, 120, 0 },
	    { "not finite", "y1=inf", 160, 120, 0 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ZUIPlot3d* p = plot( 20, 10, c.w, c.h );
		ZHashTable props;
		props.putEncoded( c.props );
		// Copies each parsed key and value onto the plot as a string; empty slots, where getKey
		// returns null, are skipped.
		for ( int i = 0; i < props.size; i++ )
			if ( const char* k = props.getKey( i ) ) p->putS( k, props.getValS( i ) );
		dataCalls = 0;
		// The stack depths and the viewport are read before and after so the check shows that
		// rendering pops whatever it pushes.
		GLint att1, mat1, prj1, att2, mat2, prj2, vp1[4], vp2[4];
		glGetIntegerv( GL_ATTRIB_STACK_DEPTH, &att1 );
		glGetIntegerv( GL_MODELVIEW_STACK_DEPTH, &mat1 );
		glGetIntegerv( GL_PROJECTION_STACK_DEPTH, &prj1 );
		glGetIntegerv( GL_VIEWPORT, vp1 );
		// Rendered once through the tree and once directly, so a drawing case counts 2 data calls.
		render();
		p->render();
		glGetIntegerv( GL_ATTRIB_STACK_DEPTH, &att2 );
		glGetIntegerv( GL_MODELVIEW_STACK_DEPTH, &mat2 );
		glGetIntegerv( GL_PROJECTION_STACK_DEPTH, &prj2 );
		glGetIntegerv( GL_VIEWPORT, vp2 );
		EXPECT_EQ( att1, att2 );
		EXPECT_EQ( mat1, mat2 );
		EXPECT_EQ( prj1, prj2 );
		for ( int i = 0; i < 4; i++ )
			EXPECT_EQ( vp1[i], vp2[i] );
		EXPECT_EQ( (GLenum)GL_NO_ERROR, glGetError() );
		EXPECT_EQ( c.drawn ? 2 : 0, dataCalls );
		// Killing and collecting the plot lets the next case create its own plot under the same
		// name.
		p->die();
		ZUI::zuiGarbageCollect();
	}
}
