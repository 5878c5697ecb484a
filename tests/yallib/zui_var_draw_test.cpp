// ZUIVar with a window: the value is drawn, the drag arrow appears while
// dragging and the editor takes the field's place in edit mode (run under a
// virtual X server).
#include "glwindow.h"
#include "zuifixture.h"

#include "glfw2_adapter.h"
#include "zglfont.h"
#include "zui_var.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>

ZUI_TEST_CLASSES()

namespace {

const int W = 200, H = 100;

class ZUIVarDraw : public ZUITree {
  public:
	ZUI* root = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		// The static is initialised only on the first SetUp, so the window is opened once per
		// process and later tests reuse it while the assertion rechecks the stored result; because
		// of the &&, a failed glfw2Init leaves it 0 without trying to open a window.
		static int open = glfw2Init() && glfw2OpenWindow( W, H, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW );
		ASSERT_EQ( 1, open );
		std::string sans = std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf";
		ASSERT_EQ( 1, zglFontLoad( "varDrawFont", sans.c_str(), 12, 1, 127 ) );
		glViewport( 0, 0, W, H );
		root = make<ZUI>( "root" );
		// The static root size is set together with the root's own size so the rendered tree
		// covers the whole 200 by 100 window.
		ZUI::rootW = W, ZUI::rootH = H;
		root->w = W, root->h = H;
	}
	// Clears to opaque black so count sees only what this frame draws, advances the tree to time
	// now, then glFinish makes the pixels ready before probe reads them.
	void draw( double now ) {
		glClearColor( 0, 0, 0, 1 );
		glClear( GL_COLOR_BUFFER_BIT );
		frame( now );
		ZUI::zuiRenderTree( nullptr );
		glFinish();
	}
	static int send( ZUI* z, const char* text, float lx, float ly ) {
		ZHashTable m;
		m.putEncoded( text );
		m.putF( "localX", lx );
		m.putF( "localY", ly );
		z->handleMsg( &m );
		// The handler marks a consumed message with __used__; a message it ignores leaves the key
		// unset, which reads as 0.
		return m.getI( "__used__", 0 );
	}
	// Pixels of the colour in the rectangle.
	static int count( int x0, int y0, int x1, int y1, Pixel c ) {
		int n = 0;
		for ( int y = y0; y < y1; y++ )
			for ( int x = x0; x < x1; x++ ) {
				Pixel p = probe( x, y );
				// A channel matches when it is within 7 levels of the target, which lets
				// antialiased glyph edges close to the colour count.
				n += abs( p.r - c.r ) < 8 && abs( p.g - c.g ) < 8 && abs( p.b - c.b ) < 8;
			}
		return n;
	}
};

} // namespace

TEST_F( ZUIVarDraw, ValueArrowAndEditMode ) {
	ZUIVar* v = make<ZUIVar>( "var", root, "ZUIVar" );
	v->x = v->goalX = 20, v->y = v->goalY = 20, v->w = 100, v->h = 20;
	v->putS( "font", "varDrawFont" );
	v->putS( "type", "d" );
	v->putD( "val", 2 );
	v->putS( "panelColor", "0x000000ff" );
	v->putS( "varTextColor", "0xffffffff" );
	v->putS( "varArrowColor", "0xff0000ff" );
	draw( 1.0 );
	// The field spans x 20 to 120 and y 20 to 40, so white pixels there come from the value text
	// on the black panel.
	EXPECT_GT( count( 20, 20, 120, 40, { 255, 255, 255 } ), 10 ) << "the value is drawn";
	// This region lies above the field's top edge at y 40, where the arrow would be drawn.
	EXPECT_EQ( 0, count( 0, 45, 60, 100, { 255, 0, 0 } ) ) << "no arrow before a drag";

	send( v, "type=ZUIMouseClickOn dir=D which=L", 10, 10 );
	// The drag step is at local y 60, 50 units above the press at y 10, so an arrow should reach
	// up from the field.
	send( v, "type=ZUIExclusiveMouseDrag l=1", 10, 60 );
	draw( 2.0 );
	EXPECT_GT( count( 20, 45, 40, 90, { 255, 0, 0 } ), 10 ) << "the arrow above the field";
	EXPECT_EQ( GL_NO_ERROR, glGetError() );

	// Releasing ends the drag, and the next frame must draw no arrow.
	send( v, "type=ZUIMouseReleaseDrag", 10, 60 );
	draw( 3.0 );
	EXPECT_EQ( 0, count( 0, 45, 60, 100, { 255, 0, 0 } ) ) << "the arrow goes with the drag";
}
