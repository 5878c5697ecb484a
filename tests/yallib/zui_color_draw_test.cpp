// ZUIColor with a window: the disc's centre in the grey of the value, its
// rim in full-saturation hues, the value ring from black to white, and the
// hue point black over a bright disc and white over a dark one (run under
// a virtual X server).
#include "glwindow.h"
#include "zuifixture.h"

#include "zui_color.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <math.h>
#include <stdlib.h>

ZUI_TEST_CLASSES()

namespace {

const int W = 200, H = 200;

class ZUIColorDraw : public ZUITree {
  public:
	ZUI* root = nullptr;
	ZUIColor* c = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		ASSERT_EQ( 1, testGLWindow( W, H ) );
		glOrtho( 0, W, 0, H, -1, 1 );
		root = makeRoot( W, H );
		c = make<ZUIColor>( "color", root, "ZUIColor" );
		c->w = c->h = 200;
	}
	void draw() {
		glClearColor( 0, 0, 1, 1 );
		glClear( GL_COLOR_BUFFER_BIT );
		c->render();
		glFinish();
	}
	// The pixel at radius r and angle deg (degrees) from the centre.
	static Pixel at( float r, float deg ) {
		float a = deg * (float)M_PI / 180;
		return probe( (int)lroundf( 100 + r * cosf( a ) ), (int)lroundf( 100 + r * sinf( a ) ) );
	}
	static bool near( Pixel p, int r, int g, int b, int tol = 24 ) {
		return abs( p.r - r ) <= tol && abs( p.g - g ) <= tol && abs( p.b - b ) <= tol;
	}
};

} // namespace

TEST_F( ZUIColorDraw, DiscRingsAndPoint ) {
	c->putF( "val", 1 );
	c->putF( "sat", 0 ); // the point sits on the centre
	c->putF( "alpha", 0.5f );
	draw();
	EXPECT_TRUE( near( at( 0, 0 ), 0, 0, 0 ) ) << "a black point over a bright disc";
	EXPECT_TRUE( near( at( 80, 0 ), 255, 0, 0, 40 ) ) << "hue 0 at angle 0";
	EXPECT_TRUE( near( at( 80, 120 ), 0, 255, 0, 60 ) ) << "hue 1/3 at 120 degrees";
	EXPECT_TRUE( near( at( 80, 240 ), 0, 0, 255, 60 ) ) << "hue 2/3 at 240 degrees";
	Pixel dark = at( 93, 10 ), light = at( 93, 170 );
	EXPECT_LT( dark.r, 60 ) << "the value ring starts black";
	EXPECT_GT( light.r, 200 ) << "and ends white";
	EXPECT_TRUE( near( at( 93, 180.f + 90 ), 255, 40, 40, 40 ) )
	    << "the alpha marker at alpha 0.5 (270 degrees)";

	c->putF( "val", 0.25f );
	c->putF( "sat", 0.5f );
	c->putF( "hue", 0.25f );
	draw();
	EXPECT_TRUE( near( at( 20, 300 ), 64, 64, 64, 30 ) ) << "the centre's grey is the value";
	EXPECT_TRUE( near( at( 42.5f, 90 ), 255, 255, 255 ) ) << "a white point over a dark disc";
	EXPECT_TRUE( near( at( 93, 45 ), 255, 40, 40, 40 ) ) << "the value marker at val 0.25 (45 degrees)";
	EXPECT_EQ( GL_NO_ERROR, glGetError() );
}
