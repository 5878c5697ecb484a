// Texture fonts without a window: loading, the alias of the interface font,
// metrics, the atlas's alpha levels and packing, fixed pitch, word wrap,
// rounding and unknown names.
#include "zglfont.h"

#include <gtest/gtest.h>

#include "testfiles.h"

#include <set>
#include <string>

namespace {

const std::string coreDir = VEK_CORE_DIR;
const std::string sans = coreDir + "/fonts/DejaVuSans.ttf";
const std::string mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

std::string allCodes( int from, int to ) {
	std::string s;
	for ( int c = from; c <= to; c++ )
		s.push_back( (char)c );
	return s;
}

} // namespace

TEST( ZGLFontFiles, TheInterfaceFontNameResolvesToTheShippedFont ) {
	EXPECT_TRUE( zglFontFileExists( sans.c_str() ) );
	EXPECT_EQ( sans, zglFontResolveFile( ( coreDir + "/verdana.ttf" ).c_str() ) );
	EXPECT_EQ( sans, zglFontResolveFile( ( coreDir + "/Verdana.TTF" ).c_str() ) );
	// Through the search path: prefixes are joined to the name as they stand.
	zglFontSetTTFSearchPaths( ( "nowhere/;" + coreDir + "/" ).c_str() );
	EXPECT_EQ( sans, zglFontResolveFile( "verdana.ttf" ) );
	EXPECT_EQ( sans, zglFontResolveFile( "fonts/DejaVuSans.ttf" ) );
	zglFontSetTTFSearchPaths( "" );
	EXPECT_EQ( "", zglFontResolveFile( "verdana.ttf" ) );
	EXPECT_EQ( "", zglFontResolveFile( "" ) );
	// A name far longer than any path buffer is simply not found.
	EXPECT_EQ( "", zglFontResolveFile( std::string( 5000, 'a' ).c_str() ) );
}

TEST( ZGLFontFiles, AMissingOrBrokenFileFailsTheLoadAndKeepsTheTable ) {
	EXPECT_EQ( 0, zglFontLoad( "missingFont", "/nonexistent/none.ttf", 10, 1, 127 ) );
	EXPECT_EQ( nullptr, zglFontGet( "missingFont" ) );

	std::string broken = testing::TempDir() + "broken_font.ttf";
	ASSERT_EQ( 1, testWriteFile( broken.c_str(), std::string( 3000, 'x' ) ) );
	EXPECT_EQ( 0, zglFontLoad( "brokenFont", broken.c_str(), 10, 1, 127 ) );
	EXPECT_EQ( nullptr, zglFontGet( "brokenFont" ) );

	ASSERT_EQ( 1, zglFontLoad( "keptFont", sans.c_str(), 10, 1, 127 ) );
	ZGLFont* kept = zglFontGet( "keptFont" );
	EXPECT_EQ( 0, zglFontLoad( "keptFont", broken.c_str(), 10, 1, 127 ) );
	EXPECT_EQ( kept, zglFontGet( "keptFont" ) );
	EXPECT_EQ( 0, zglFontLoad( "keptFont", sans.c_str(), 0, 1, 127 ) ) << "a size of 0 points";
	EXPECT_EQ( kept, zglFontGet( "keptFont" ) );

	// Without its start-up font the interface cannot run.
	EXPECT_EXIT( zglFontLoad( "controls", broken.c_str(), 10, 1, 255 ), testing::ExitedWithCode( 1 ),
	             "controlsLoaded" );
	remove( broken.c_str() );
}

TEST( ZGLFontMetrics, AdvancesSumToTheMeasuredWidthAndTheLineIsAscentPlusDescent ) {
	ASSERT_EQ( 1, zglFontLoad( "controls", ( coreDir + "/verdana.ttf" ).c_str(), 10, 1, 255 ) );
	ZGLFont* f = zglFontGet( "controls" );
	ASSERT_NE( nullptr, f );
	EXPECT_GT( f->ascent, 0 );
	EXPECT_GT( f->descent, 0 );
	EXPECT_EQ( f->lineH, f->ascent + f->descent );

	const char* text = "Kinetics, 1.5e-3 M/s";
	float w, h, d;
	zglFontGetDim( text, w, h, d, "controls" );
	int sum = 0;
	for ( const char* p = text; *p; p++ ) {
		float cw, ch, cd;
		zglFontGetDimChar( *p, cw, ch, cd, "controls" );
		EXPECT_GT( cw, 0 ) << *p;
		sum += (int)cw;
	}
	EXPECT_EQ( (float)sum, w );
	EXPECT_EQ( (float)f->lineH, h );
	EXPECT_EQ( (float)f->descent, d );
	EXPECT_EQ( (float)f->lineH, zglFontGetLineH( "controls" ) );

	struct Case {
		const char* text;
		int len;
		float width;
	} cases[] = {
	    { "ab", -1, (float)( f->advances['a'] + f->advances['b'] ) },
	    { "ab", -5, (float)( f->advances['a'] + f->advances['b'] ) },
	    { "ab", 3, (float)( f->advances['a'] + f->advances['b'] ) },
	    { "ab", 1, (float)f->advances['a'] },
	    { "ab", 0, 0.0f },
	};
	for ( auto& c : cases ) {
		zglFontGetDim( c.text, w, h, d, "controls", nullptr, c.len );
		EXPECT_EQ( c.width, w ) << c.len;
		EXPECT_EQ( (float)f->lineH, h ) << c.len;
		EXPECT_EQ( (float)f->descent, d ) << c.len;
	}
	// A pointer is used in place of the name.
	zglFontGetDim( "ab", w, h, d, "no such font", f );
	EXPECT_EQ( (float)( f->advances['a'] + f->advances['b'] ), w );
}

TEST( ZGLFontMetrics, PointSizesKeepTheirPixelSizes ) {
	// At 96 dpi 72 points are 96 pixels: a capital H of this face (0.729 em
	// high, no descent) stands about 70 pixels tall; 72 dpi would give 52.
	ZBitmapDesc atlas;
	ZGLFont f;
	ASSERT_EQ( 1, zglFontLoadBitmap( "H", sans.c_str(), 72, &atlas, &f ) );
	EXPECT_EQ( 0, f.descent );
	EXPECT_GE( f.ascent, 68 );
	EXPECT_LE( f.ascent, 72 );

	// Twice the size, twice the line (within the rounding of both boxes).
	ZGLFont f10, f20;
	ZBitmapDesc a10, a20;
	std::string codes = allCodes( 32, 126 );
	ASSERT_EQ( 1, zglFontLoadBitmap( codes.c_str(), sans.c_str(), 10, &a10, &f10 ) );
	ASSERT_EQ( 1, zglFontLoadBitmap( codes.c_str(), sans.c_str(), 20, &a20, &f20 ) );
	EXPECT_NEAR( 2.0 * f10.lineH, f20.lineH, 3.0 );
	EXPECT_NEAR( 2.0 * f10.advances['M'], f20.advances['M'], 3.0 );
}

TEST( ZGLFontAtlas, AlphaTakesOnlyFiveLevelsAndEveryCellLiesInsideTheAtlas ) {
	ZBitmapDesc atlas;
	ZGLFont f;
	std::string codes = std::string( 1, '\1' ) + allCodes( 1, 255 );
	ASSERT_EQ( 1, zglFontLoadBitmap( codes.c_str(), sans.c_str(), 14, &atlas, &f ) );
	ASSERT_EQ( 2, atlas.d );
	EXPECT_EQ( f.texW, atlas.memW );
	EXPECT_EQ( f.texH, atlas.memH );
	EXPECT_EQ( 0, atlas.memW & ( atlas.memW - 1 ) );
	EXPECT_EQ( 0, atlas.memH & ( atlas.memH - 1 ) );

	std::set<int> alphas;
	for ( int y = 0; y < atlas.memH; y++ )
		for ( int x = 0; x < atlas.memW; x++ ) {
			const unsigned char* p = atlas.row( y ) + x * 2;
			alphas.insert( p[1] );
			if ( p[1] ) {
				EXPECT_EQ( 255, p[0] ) << x << "," << y;
			}
		}
	for ( int a : alphas )
		EXPECT_TRUE( a == 0 || a == 64 || a == 128 || a == 192 || a == 255 ) << a;
	EXPECT_EQ( 5u, alphas.size() ) << "anti-aliased glyphs use every level";

	for ( int c = 1; c < 256; c++ ) {
		EXPECT_GE( f.texCoords[c][0], 0.0f ) << c;
		EXPECT_LE( f.texCoords[c][2] * atlas.memW, (float)atlas.w ) << c;
		EXPECT_LE( f.texCoords[c][3] * atlas.memH, (float)atlas.h ) << c;
		EXPECT_NEAR( f.lineH, ( f.texCoords[c][3] - f.texCoords[c][1] ) * atlas.memH, 1e-3 ) << c;
	}
	// Code 0 is never in a set: it neither draws nor moves the pen.
	EXPECT_EQ( 0, f.widths[0] );
	EXPECT_EQ( 0, f.advances[0] );
}

TEST( ZGLFontAtlas, ALargeSetAtALargeSizePacksWithoutOverrun ) {
	// Every code of 0..255 at 60 points: many rows of wide cells.
	ASSERT_EQ( 1, zglFontLoad( "big", sans.c_str(), 60, 0, 255 ) );
	ZGLFont* f = zglFontGet( "big" );
	ASSERT_NE( nullptr, f );
	for ( int c = 1; c < 256; c++ ) {
		EXPECT_LE( f->texCoords[c][2], 1.0f ) << c;
		EXPECT_LE( f->texCoords[c][3], 1.0f ) << c;
	}
}

TEST( ZGLFontMetrics, AFixedPitchFaceGivesEveryCodeTheAdvanceOfW ) {
	ZBitmapDesc atlas;
	ZGLFont f;
	std::string codes = allCodes( 32, 255 );
	ASSERT_EQ( 1, zglFontLoadBitmap( codes.c_str(), mono.c_str(), 12, &atlas, &f ) );
	int w = f.advances['W'];
	EXPECT_GT( w, 0 );
	for ( int c = 32; c < 256; c++ )
		EXPECT_EQ( w, f.advances[c] ) << c;

	// The proportional face does not.
	ZBitmapDesc a2;
	ZGLFont p;
	ASSERT_EQ( 1, zglFontLoadBitmap( codes.c_str(), sans.c_str(), 12, &a2, &p ) );
	EXPECT_LT( p.advances['i'], p.advances['W'] );
}

TEST( ZGLFontNames, UnknownNamesDoNothing ) {
	float w = 7, h = 8, d = 9;
	zglFontGetDim( "abc", w, h, d, "no such font" );
	EXPECT_EQ( 0.0f, w );
	EXPECT_EQ( 0.0f, h );
	EXPECT_EQ( 0.0f, d );
	w = 7, h = 8, d = 9;
	zglFontGetDimChar( 'a', w, h, d, "no such font" );
	EXPECT_EQ( 7.0f, w );
	EXPECT_EQ( 8.0f, h );
	EXPECT_EQ( 9.0f, d );
	EXPECT_EQ( 0.0f, zglFontGetLineH( "no such font" ) );
	EXPECT_EQ( nullptr, zglFontGet( "no such font" ) );
	EXPECT_EQ( nullptr, zglFontGet( nullptr ) );
	zglFontPrint( "abc", 0, 0, "no such font" );
	zglFontPrintInverted( "abc", 0, 0, "no such font" );
	zglFontPrintWordWrap( "abc", 0, 0, 100, 0, "no such font" );
	EXPECT_TRUE( zglFontWordWrapLines( "abc", 100, nullptr ).empty() );
}

TEST( ZGLFontRounding, HalvesRoundUp ) {
	struct Case {
		float v;
		int r;
	} cases[] = {
	    { 10.5f, 11 }, { 10.49f, 10 }, { -0.5f, 0 },  { -0.51f, -1 },
	    { 0.0f, 0 },   { -2.5f, -2 },  { 3.999f, 4 },
	};
	for ( auto& c : cases )
		EXPECT_EQ( c.r, zglFontRoundToInt( c.v ) ) << c.v;
}

TEST( ZGLFontWordWrap, LinesBreakAtSpacesOrBeforeTheOverflowingCharacter ) {
	// Every code advances 10 pixels; the first line starts with the width of "W".
	ZGLFont f;
	for ( int c = 1; c < 256; c++ )
		f.advances[c] = 10;
	struct Case {
		const char* text;
		float width;
		std::vector<std::string> lines;
	} cases[] = {
	    { "aa bb cc", 60, { "aa", "bb cc" } },          // overflow after a space breaks there
	    { "aa bb cc", 1000, { "aa bb cc" } },           // everything fits
	    { "abcdefghij", 45, { "abc", "defg", "hij" } }, // a long word breaks before the overflow
	    { "abc defg", 45, { "abc", "defg" } },          // the space that overflows is dropped
	    { "ab \ncd ef", 45, { "ab ", "cd", "ef" } },    // a newline ends the line; its space is not reused
	    { "ab\n\ncd", 1000, { "ab", "", "cd" } },       // empty lines keep their place
	    { "", 100, {} },                                // nothing
	    { "x", 5, { "", "x" } },                        // the first line's "W" already fills it
	    { "one two three four", 105, { "one two", "three four" } }, // the last space that fits
	};
	for ( auto& c : cases ) {
		std::vector<std::string> got;
		for ( auto& l : zglFontWordWrapLines( c.text, c.width, &f ) )
			got.push_back( std::string( c.text + l.start, (size_t)l.len ) );
		EXPECT_EQ( c.lines, got ) << '"' << c.text << "\" in " << c.width;
	}
}
