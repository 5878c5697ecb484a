// RGB/HSV conversions: round trips, the sector rules at their edges, the
// packed colour word and whole bitmaps.
#include "zrgbhsv.h"

#include "zbitmapdesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

TEST( ZRgbHsv, RoundTripsOverTheColourCube ) {
	for ( int ri = 0; ri <= 10; ri++ ) {
		for ( int gi = 0; gi <= 10; gi++ ) {
			for ( int bi = 0; bi <= 10; bi++ ) {
				float r = ri / 10.0f, g = gi / 10.0f, b = bi / 10.0f;
				float h, s, v, r2, g2, b2;
				zRGBF_to_HSVF( r, g, b, h, s, v );
				EXPECT_GE( h, 0.0f );
				EXPECT_LT( h, 1.0f );
				zHSVF_to_RGBF( h, s, v, r2, g2, b2 );
				EXPECT_NEAR( r, r2, 1e-5 ) << r << " " << g << " " << b;
				EXPECT_NEAR( g, g2, 1e-5 ) << r << " " << g << " " << b;
				EXPECT_NEAR( b, b2, 1e-5 ) << r << " " << g << " " << b;
			}
		}
	}
}

TEST( ZRgbHsv, GreysBlackAndTheSectorOrder ) {
	float h = 9, s = 9, v = 9;
	zRGBF_to_HSVF( 0, 0, 0, h, s, v );
	EXPECT_EQ( 0.0f, h );
	EXPECT_EQ( 0.0f, s );
	EXPECT_EQ( 0.0f, v );
	zRGBF_to_HSVF( 0.4f, 0.4f, 0.4f, h, s, v );
	EXPECT_EQ( 0.0f, h );
	EXPECT_EQ( 0.0f, s );
	EXPECT_EQ( 0.4f, v );
	zRGBF_to_HSVF( 1, 0, 1, h, s, v ); // red is tested first: x = −1
	EXPECT_FLOAT_EQ( 300.0f / 360.0f, h );
	zRGBF_to_HSVF( 0, 1, 0, h, s, v );
	EXPECT_FLOAT_EQ( 1.0f / 3, h );
	zRGBF_to_HSVF( 0, 0, 1, h, s, v );
	EXPECT_FLOAT_EQ( 2.0f / 3, h );
	EXPECT_EQ( 1.0f, s );

	float r, g, b;
	zHSVF_to_RGBF( 1, 1, 1, r, g, b ); // a full turn falls into the last case
	EXPECT_EQ( 1.0f, r );
	EXPECT_EQ( 0.0f, g );
	EXPECT_EQ( 1.0f, b );
	zHSVF_to_RGBF( 0, 1, 1, r, g, b );
	EXPECT_EQ( 1.0f, r );
	EXPECT_EQ( 0.0f, g );
	EXPECT_EQ( 0.0f, b );
	zHSVF_to_RGBF( 0.7f, 0, 0.3f, r, g, b );
	EXPECT_EQ( 0.3f, r );
	EXPECT_EQ( 0.3f, b );
}

TEST( ZRgbHsv, PackedColourWords ) {
	EXPECT_EQ( (int)0xFF7F00FFu, zRGBAF_to_RGBAI( 1, 0.5f, 0, 1 ) ); // 127.5 truncates to 127
	EXPECT_EQ( (int)0x00FF0080u, zHSVAF_to_RGBAI( 1.0f / 3, 1, 1, 128.0f / 255 ) );
	// no clamping: only the low 8 bits of each product survive
	EXPECT_EQ( (int)0xFE010000u, zRGBAF_to_RGBAI( 2, -1, 0, 0 ) );
	float r, g, b, a;
	zRGBAI_to_RGBAF( (int)0xFF7F0040u, r, g, b, a );
	EXPECT_EQ( 1.0f, r ); // the top byte is taken unsigned
	EXPECT_FLOAT_EQ( 127.0f / 255, g );
	EXPECT_EQ( 0.0f, b );
	EXPECT_FLOAT_EQ( 64.0f / 255, a );
	for ( unsigned word : { 0x12345678u, 0xFFFFFFFFu, 0x80000001u } ) {
		zRGBAI_to_RGBAF( (int)word, r, g, b, a );
		EXPECT_EQ( (int)word, zRGBAF_to_RGBAI( r + 1e-4f, g + 1e-4f, b + 1e-4f, a + 1e-4f ) );
	}
}

namespace {

ZBitmapDesc describe( unsigned char* bits, int w, int h, int d, int memW ) {
	ZBitmapDesc bm;
	bm.bits = bits;
	bm.w = w;
	bm.h = h;
	bm.d = d;
	bm.memW = memW;
	bm.memH = h;
	return bm;
}

} // namespace

TEST( ZRgbHsvBitmap, PixelsConvertThroughTheFloatRulesAndPaddingStays ) {
	// 2 × 2 visible RGBA pixels in rows of 3; HSV as 3-byte pixels in rows of 2
	unsigned char rgb[2 * 3 * 4], hsv[2 * 2 * 3], back[2 * 3 * 4];
	for ( int k = 0; k < (int)sizeof rgb; k++ )
		rgb[k] = (unsigned char)( 37 * k + 11 );
	memset( back, 0xAB, sizeof back );
	ZBitmapDesc a = describe( rgb, 2, 2, 4, 3 ), b = describe( hsv, 2, 2, 3, 2 ),
	            c = describe( back, 2, 2, 4, 3 );
	zRGB_to_HSV_Bitmap( &a, &b );
	zHSV_to_RGB_Bitmap( &b, &c );
	for ( int i = 0; i < 2; i++ ) {
		for ( int j = 0; j < 2; j++ ) {
			const unsigned char* p = rgb + ( i * 3 + j ) * 4;
			const unsigned char* q = hsv + ( i * 2 + j ) * 3;
			const unsigned char* r = back + ( i * 3 + j ) * 4;
			float h, s, v;
			zRGBF_to_HSVF( p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, h, s, v );
			EXPECT_EQ( (int)( h * 255 ), q[0] );
			EXPECT_EQ( (int)( s * 255 ), q[1] );
			EXPECT_EQ( (int)( v * 255 ), q[2] );
			for ( int k = 0; k < 3; k++ )
				EXPECT_NEAR( p[k], r[k], 6 ) << i << j << k; // byte hue steps are coarse
			EXPECT_EQ( 0xAB, r[3] );                         // the fourth byte is not touched
		}
		EXPECT_EQ( 0xAB, back[( i * 3 + 2 ) * 4] ); // nor the padding beyond w
	}
}

using ZRgbHsvDeathTest = ::testing::Test;

TEST_F( ZRgbHsvDeathTest, MismatchedOrShallowBitmapsAreFatal ) {
	unsigned char px[64] = {};
	ZBitmapDesc a = describe( px, 2, 2, 3, 2 ), gray = describe( px, 2, 2, 1, 2 ),
	            wide = describe( px, 3, 2, 3, 3 );
	EXPECT_EXIT( zRGB_to_HSV_Bitmap( &a, &gray ), ::testing::ExitedWithCode( 1 ),
	             "rgb->d >= 3 && hsv->d >= 3 && rgb->w == hsv->w && rgb->h == hsv->h" );
	EXPECT_EXIT( zHSV_to_RGB_Bitmap( &wide, &a ), ::testing::ExitedWithCode( 1 ), "rgb->w == hsv->w" );
}

// The WCAG 2 ratio against values worked by hand, and text colours brought
// to a ratio: the same hue, just far enough, the alpha kept.
TEST( ZRgbHsv, ContrastAndReadableTextColours ) {
	struct Ratio {
		unsigned a, b;
		double ratio;
	} ratios[] = {
	    { 0x000000ffu, 0xffffffffu, 21.0 },
	    { 0x777777ffu, 0xffffffffu, 4.48 }, // the grey just below 4.5
	    { 0xff0000ffu, 0x000000ffu, 5.25 }, // red: luminance 0.2126
	    { 0x123456ffu, 0x12345600u, 1.0 },  // alpha plays no part
	};
	for ( const Ratio& r : ratios ) {
		EXPECT_NEAR( r.ratio, zRGBAI_contrast( r.a, r.b ), 0.005 ) << std::hex << r.a;
		EXPECT_DOUBLE_EQ( zRGBAI_contrast( r.a, r.b ), zRGBAI_contrast( r.b, r.a ) );
	}
	EXPECT_NEAR( 0.2126, zRGBAI_luminance( 0xff0000ffu ), 1e-12 );

	struct Text {
		unsigned colour, background;
		int towardWhite;
	} texts[] = {
	    { 0xff0000e0u, 0xd8dce0ffu, 0 }, // bright red on a light panel
	    { 0xffff00ffu, 0xd8dce0ffu, 0 }, // yellow
	    { 0x00ff00ffu, 0xb4c0ccffu, 0 }, // green on a darker grey
	    { 0x0000bbffu, 0x000000ffu, 1 }, // dark blue on black
	};
	for ( const Text& t : texts ) {
		unsigned got = zRGBAI_readableOn( t.colour, t.background, 4.5 );
		EXPECT_GE( zRGBAI_contrast( zRGBAI_over( got, t.background ), t.background ), 4.5 )
		    << std::hex << t.colour;
		EXPECT_EQ( t.colour & 0xffu, got & 0xffu ) << "alpha kept";
		// Each channel moved the same fraction of its way (to the rounding).
		double f = -1;
		for ( int shift = 24; shift >= 8; shift -= 8 ) {
			double c = ( t.colour >> shift ) & 0xffu, g = ( got >> shift ) & 0xffu;
			double room = t.towardWhite ? 255 - c : c;
			if ( room < 1 ) continue;
			double moved = t.towardWhite ? ( g - c ) / room : ( c - g ) / room;
			if ( f < 0 ) f = moved;
			EXPECT_NEAR( f, moved, 2.0 / room ) << std::hex << t.colour;
		}
		// Just far enough: a step of 2/256 less no longer reaches the ratio.
		unsigned less = 0;
		for ( int shift = 24; shift >= 8; shift -= 8 ) {
			double c = ( t.colour >> shift ) & 0xffu;
			double back = t.towardWhite ? c + ( 255 - c ) * ( f - 2.0 / 256 ) : c * ( 1 - ( f - 2.0 / 256 ) );
			less |= (unsigned)lround( back ) << shift;
		}
		less |= t.colour & 0xffu;
		EXPECT_LT( zRGBAI_contrast( zRGBAI_over( less, t.background ), t.background ), 4.5 )
		    << std::hex << t.colour;
	}
	// Drawn with its alpha: half of white over black is a mid grey.
	EXPECT_EQ( 0x808080ffu, zRGBAI_over( 0xffffff80u, 0x000000ffu ) );
	// Readable already: unchanged; a ratio out of reach: as far as it goes.
	EXPECT_EQ( 0x102030ffu, zRGBAI_readableOn( 0x102030ffu, 0xffffffffu, 4.5 ) );
	EXPECT_EQ( 0x000000ffu, zRGBAI_readableOn( 0x404040ffu, 0x767676ffu, 21 ) );
}
