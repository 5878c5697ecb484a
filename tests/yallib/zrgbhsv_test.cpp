// RGB/HSV conversions: round trips, the sector rules at their edges, and the
// packed colour word.
#include "zrgbhsv.h"

#include <gtest/gtest.h>

TEST( ZRgbHsv, RoundTripsOverTheColourCube ) {
	for( int ri = 0; ri <= 10; ri++ ) {
		for( int gi = 0; gi <= 10; gi++ ) {
			for( int bi = 0; bi <= 10; bi++ ) {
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
	for( unsigned word : { 0x12345678u, 0xFFFFFFFFu, 0x80000001u } ) {
		zRGBAI_to_RGBAF( (int)word, r, g, b, a );
		EXPECT_EQ( (int)word, zRGBAF_to_RGBAI( r + 1e-4f, g + 1e-4f, b + 1e-4f, a + 1e-4f ) );
	}
}
