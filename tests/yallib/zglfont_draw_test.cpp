// Texture fonts drawn in a real window (under a virtual X server): a font
// loaded before the window uploads its atlas at its first drawing, glyphs sit
// on the baseline or on the line box's bottom, and nothing else is drawn.
#include "zglfont.h"

#include "glfw2_adapter.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>
#include <vector>

namespace {

const int W = 256, H = 128;
const std::string sans = std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf";

// The bounds of the lit pixels, y from the bottom; false when none is lit.
struct Lit {
	int x0 = W, y0 = H, x1 = -1, y1 = -1;
	bool any() const { return x1 >= 0; }
};

Lit drawAndRead( const char* text, float x, float y, int lift, int len = -1 ) {
	glClearColor( 0, 0, 0, 1 );
	glClear( GL_COLOR_BUFFER_BIT );
	glColor4f( 1, 1, 1, 1 );
	zglFontPrint( text, x, y, "drawFont", lift, nullptr, len );
	glFinish();
	std::vector<unsigned char> px( W * H * 4 );
	glPixelStorei( GL_PACK_ALIGNMENT, 1 );
	glReadPixels( 0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
	Lit l;
	for ( int j = 0; j < H; j++ )
		for ( int i = 0; i < W; i++ )
			if ( px[( j * W + i ) * 4] > 0 ) {
				l.x0 = std::min( l.x0, i );
				l.x1 = std::max( l.x1, i );
				l.y0 = std::min( l.y0, j );
				l.y1 = std::max( l.y1, j );
			}
	return l;
}

} // namespace

TEST( ZGLFontDraw, GlyphsStandOnTheBaselineOrTheLineBoxBottom ) {
	ASSERT_EQ( 1, zglFontLoad( "drawFont", sans.c_str(), 24, 1, 127 ) );
	ZGLFont* f = zglFontGet( "drawFont" );
	ASSERT_NE( nullptr, f );
	EXPECT_EQ( 0u, f->tex ) << "no context yet: metrics only";
	EXPECT_NE( nullptr, f->pendingAtlas.bits );

	ASSERT_EQ( 1, glfw2Init() );
	ASSERT_EQ( 1, glfw2OpenWindow( W, H, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW ) );
	glViewport( 0, 0, W, H );
	glMatrixMode( GL_PROJECTION );
	glLoadIdentity();
	glOrtho( 0, W, 0, H, -1, 1 );
	glMatrixMode( GL_MODELVIEW );
	glLoadIdentity();

	// "H" sits on the baseline and reaches at most the ascent.
	Lit h = drawAndRead( "H", 20, 40, 0 );
	ASSERT_TRUE( h.any() );
	EXPECT_NE( 0u, f->tex ) << "uploaded at the first drawing";
	EXPECT_EQ( nullptr, f->pendingAtlas.bits );
	EXPECT_GE( h.y0, 40 );
	EXPECT_LE( h.y0, 41 );
	EXPECT_LT( h.y1, 40 + f->ascent );
	EXPECT_GE( h.x0, 20 );
	EXPECT_LT( h.x1, 20 + f->advances['H'] );

	// With the lift the lowest descender reaches down to y, not below.
	Lit g = drawAndRead( "gjpqy", 20, 40, 1 );
	ASSERT_TRUE( g.any() );
	EXPECT_GE( g.y0, 40 );
	EXPECT_LE( g.y0, 41 );
	EXPECT_LT( g.y1, 40 + f->lineH );

	// Positions round to whole pixels: 10.49 draws where 10 does, 10.5 one further.
	Lit a = drawAndRead( "I", 10, 40, 0 ), b = drawAndRead( "I", 10.49f, 40, 0 ),
	    c = drawAndRead( "I", 10.5f, 40, 0 );
	EXPECT_EQ( a.x0, b.x0 );
	EXPECT_EQ( a.x0 + 1, c.x0 );

	// Nothing for len 0, for an empty text, for a null text and for codes outside the set.
	EXPECT_FALSE( drawAndRead( "H", 20, 40, 0, 0 ).any() );
	EXPECT_FALSE( drawAndRead( "", 20, 40, 0 ).any() );
	EXPECT_FALSE( drawAndRead( nullptr, 20, 40, 0 ).any() );
	EXPECT_FALSE( drawAndRead( "\xe9\xf6", 20, 40, 0 ).any() );
	// Two characters of "HI" with len 3.
	Lit two = drawAndRead( "HI", 20, 40, 0, 3 ), one = drawAndRead( "H", 20, 40, 0 );
	EXPECT_GT( two.x1, one.x1 );
	EXPECT_EQ( GL_NO_ERROR, glGetError() );
	// The window stays open until the process ends: closing it unloads the
	// software GL driver, whose drawing state the leak checker would then
	// report as lost.
}
