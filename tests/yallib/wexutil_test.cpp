// Trimming, formatFloat, getTail, addSubfolder, replaceExtension,
// lowerString, the numeric test, the plot colours and the spectral ramp.
#include "wexutil.h"

#include "zvec.h"
#include "zwildcard.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

// chompWhite trims trailing blanks in place. chompWhiteLeading returns a pointer past the leading
// blanks: with 1 it skips tabs too, with 0 only the space. The first call leaves b intact, since
// the second still sees its space and tab. An all-blank text trims to empty.
TEST( Wexutil, ChompWhite ) {
	char a[] = "  x y \t\n";
	EXPECT_STREQ( "  x y", chompWhite( a ) );
	char b[] = " \t x";
	EXPECT_STREQ( "x", chompWhiteLeading( b, 1 ) );
	EXPECT_STREQ( "\t x", chompWhiteLeading( b, 0 ) );
	char c[] = " \n both \r\n";
	EXPECT_STREQ( "both", chompWhiteLeadingTrailing( c ) );
	char d[] = "   ";
	EXPECT_STREQ( "", chompWhiteLeadingTrailing( d ) );
}

// isNumericValue takes only a whole text of optional sign, digits, optional fraction and exponent,
// with no blanks around it. ".5" passes but "1." does not. On refusal the output keeps its -99
// sentinel. A null output pointer is allowed, and a null text gives 0.
TEST( Wexutil, IsNumericValue ) {
	struct Case {
		const char* text;
		int numeric;
		double value;
	} cases[] = {
	    { "1", 1, 1 },   { "-1.5", 1, -1.5 }, { ".5", 1, 0.5 }, { "+3e-4", 1, 3e-4 }, { "1e10", 1, 1e10 },
	    { "1.", 0, 0 },  { "1.2.3", 0, 0 },   { "", 0, 0 },     { "1,5", 0, 0 },      { "12 ", 0, 0 },
	    { " 12", 0, 0 }, { "e5", 0, 0 },      { "-", 0, 0 },
	};
	for ( auto& c : cases ) {
		double v = -99;
		EXPECT_EQ( c.numeric, isNumericValue( c.text, &v ) ) << "'" << c.text << "'";
		if ( c.numeric )
			EXPECT_DOUBLE_EQ( c.value, v ) << c.text;
		else
			EXPECT_EQ( -99, v ) << c.text;
	}
	EXPECT_EQ( 1, isNumericValue( "7", nullptr ) );
	EXPECT_EQ( 0, isNumericValue( nullptr, nullptr ) );
}

// Unlike isNumericValue, readFiniteNumber allows blanks around the number and a trailing dot
// ("5."), and it takes the subnormal 1e-320. It refuses anything not finite: nan and infinity
// words, and 1e999, which overflows. Hex, trailing text, two numbers and a lone sign, dot or
// exponent are refused too, and each refusal leaves v at -99.
TEST( Wexutil, ReadFiniteNumber ) {
	struct Case {
		const char* text;
		int read;
		double value;
	} cases[] = {
	    { "1", 1, 1 },        { " -1.5 ", 1, -1.5 },  { ".5", 1, 0.5 },        { "5.", 1, 5 },
	    { "+3e-4", 1, 3e-4 }, { "\t2E3\n", 1, 2000 }, { "1e-320", 1, 1e-320 }, { "-0", 1, 0 },
	    { "", 0, 0 },         { "   ", 0, 0 },        { "nan", 0, 0 },         { "NAN", 0, 0 },
	    { "inf", 0, 0 },      { "-Infinity", 0, 0 },  { "1e999", 0, 0 },       { "-1e999", 0, 0 },
	    { "0x1A", 0, 0 },     { "abc", 0, 0 },        { "5abc", 0, 0 },        { "1,5", 0, 0 },
	    { "1 2", 0, 0 },      { ".", 0, 0 },          { "-", 0, 0 },           { "1e", 0, 0 },
	    { "e5", 0, 0 },       { "1.2.3", 0, 0 },      { "--1", 0, 0 },
	};
	for ( auto& c : cases ) {
		double v = -99;
		EXPECT_EQ( c.read, readFiniteNumber( c.text, &v ) ) << "'" << c.text << "'";
		if ( c.read )
			EXPECT_DOUBLE_EQ( c.value, v ) << c.text;
		else
			EXPECT_EQ( -99, v ) << c.text;
	}
	EXPECT_EQ( 1, readFiniteNumber( "7", nullptr ) );
	EXPECT_EQ( 0, readFiniteNumber( nullptr, nullptr ) );
}

// What a text export writes reads back to nine digits, and the values that
// are not finite in the words the text import takes back.
TEST( Wexutil, ExportNumberText ) {
	// Doubles come out with ten significant digits, trailing zeros dropped. 2/3 gives
	// "0.6666666667", and 123456789012 rounds to "1.23456789e+11". A NaN of either sign reads
	// "NaN", and the infinities read "inf" and "-inf".
	struct Case {
		double v;
		const char* text;
	} cases[] = {
	    { 0, "0" },
	    { -0.5, "-0.5" },
	    { 1e-9, "1e-09" },
	    { 1.234567891e-300, "1.234567891e-300" },
	    { -1.234567891e-300, "-1.234567891e-300" },
	    { 6.02e23, "6.02e+23" },
	    { 2.0 / 3.0, "0.6666666667" },
	    { 123456789012.0, "1.23456789e+11" },
	    { NAN, "NaN" },
	    { -NAN, "NaN" },
	    { INFINITY, "inf" },
	    { -INFINITY, "-inf" },
	};
	for ( auto& c : cases ) {
		std::string t = exportNumberText( c.v );
		EXPECT_EQ( c.text, t ) << c.v;
		EXPECT_LE( t.size(), 17u );
	}
	// Floats in the fewest digits that give the same float back.
	struct FloatCase {
		float v;
		const char* text;
	} floats[] = {
	    { 1.1f, "1.1" },     { 16777217.0f, "16777216" }, { 1.0f / 3.0f, "0.33333334" },
	    { 1e-30f, "1e-30" }, { (float)NAN, "NaN" },       { -(float)INFINITY, "-inf" },
	};
	// 16777217 is not a float and is stored as 16777216, and one third needs eight digits. The
	// strtof round trip is checked only for finite values, because NaN never compares equal.
	for ( auto& c : floats ) {
		std::string t = exportFloatText( c.v );
		EXPECT_EQ( c.text, t ) << c.v;
		if ( std::isfinite( c.v ) ) {
			EXPECT_EQ( c.v, strtof( t.c_str(), nullptr ) ) << t;
		}
	}
}

// Digits 0 falls back to printf's default six (1.234560e-04, 1.23457e+08), and an unknown letter
// such as 'x' formats like 'f'. Width pads on the left, or on the right when left is set. A width
// narrower than the text, or negative, adds nothing, and 60 digits under 'g' still gives "2.5".
TEST( Wexutil, FormatFloatRoundsFormatsAndPads ) {
	struct Case {
		double value;
		int digits;
		char format;
		int width;
		int left;
		const char* expect;
	} cases[] = {
	    { 3.14159, 3, 'g', 8, 0, "    3.14" },
	    { 3.14159, 3, 'g', 8, 1, "3.14    " },
	    { 1234.5, 2, 'g', 0, 0, "1200" },
	    { 0.000123456, 0, 'e', 0, 0, "1.234560e-04" },
	    { 0.5, 0, 'f', 0, 0, "0.500000" },
	    { 0.5, 0, 'x', 0, 0, "0.500000" },
	    { 123456789.0, 0, 'g', 3, 0, "1.23457e+08" },
	    { -2.0, 1, 'g', -5, 0, "-2" },
	    { 2.5, 60, 'g', 0, 0, "2.5" },
	};
	for ( auto& c : cases ) {
		EXPECT_STREQ( c.expect, formatFloat( c.value, c.digits, c.format, c.width, c.left ) )
		    << c.value << " " << c.digits << " " << c.format << " " << c.width;
	}
}

// With the global FF_USETABS set, a nonzero width gives no padding but a trailing tab, while width
// 0 adds no tab. Every other test shares the flag, so it is cleared straight after the two calls.
TEST( Wexutil, FormatFloatWithTabsEndsWithATab ) {
	FF_USETABS = 1;
	std::string tabbed = formatFloat( 3.14159, 3, 'g', 8, 0 );
	std::string noWidth = formatFloat( 3.14159, 3, 'g', 0, 0 );
	FF_USETABS = 0;
	EXPECT_EQ( "3.14\t", tabbed );
	EXPECT_EQ( "3.14", noWidth );
}

// The results come from four static buffers used in turn. The fifth call writes into the first one
// again, so a now reads "5", and a caller can hold at most four results at once.
TEST( Wexutil, FormatFloatUsesFourBuffersInTurn ) {
	char* a = formatFloat( 1, 0, 'g', 0, 0 );
	char* b = formatFloat( 2, 0, 'g', 0, 0 );
	char* c = formatFloat( 3, 0, 'g', 0, 0 );
	char* d = formatFloat( 4, 0, 'g', 0, 0 );
	EXPECT_STREQ( "1", a );
	EXPECT_STREQ( "4", d );
	EXPECT_NE( a, b );
	EXPECT_NE( b, c );
	EXPECT_NE( c, d );
	char* e = formatFloat( 5, 0, 'g', 0, 0 );
	EXPECT_EQ( a, e );
	EXPECT_STREQ( "5", a );
}

// Fixed format of 1e300 takes over 300 digits, yet the text stays under 64 characters and still
// reads back as 1e300. With tabs on and width 63 it also still ends in the tab.
TEST( Wexutil, FormatFloatOfAHugeFixedValueStaysInItsBuffer ) {
	char* text = formatFloat( 1e300, 0, 'f', 0, 0 );
	EXPECT_LT( strlen( text ), 64u );
	EXPECT_DOUBLE_EQ( 1e300, atof( text ) );
	FF_USETABS = 1;
	text = formatFloat( -1.234567e250, 0, 'f', 63, 0 );
	FF_USETABS = 0;
	EXPECT_LT( strlen( text ), 64u );
	EXPECT_EQ( '\t', text[strlen( text ) - 1] );
}

// A width of 64 ends the process with exit code 1 and this message.
TEST( WexutilDeathTest, FormatFloatWidthOf64IsAProgrammingError ) {
	EXPECT_EXIT( formatFloat( 1, 0, 'g', 64, 0 ), ::testing::ExitedWithCode( 1 ),
	             "Increase FF_BUFFERSIZE in formatFloat!" );
}

// getTail keeps the last len characters, and with the third argument set it puts "..." in front. A
// 13-character text comes back whole with len 10 and dots on. 254 characters pass.
TEST( Wexutil, GetTail ) {
	const char* twenty = "abcdefghijklmnopqrst";
	EXPECT_STREQ( "klmnopqrst", getTail( twenty, 10, 0 ) );
	EXPECT_STREQ( "...hijklmnopqrst", getTail( twenty, 10, 1 ) );
	EXPECT_STREQ( "abcdefghijklm", getTail( "abcdefghijklm", 10, 1 ) );
	std::string long254( 254, 'q' );
	EXPECT_EQ( 254u, strlen( getTail( long254.c_str(), 254, 0 ) ) );
}

// One character more, 255, fails the length check and exits with code 1.
TEST( WexutilDeathTest, GetTailOfA255CharacterTextIsAProgrammingError ) {
	std::string tooLong( 255, 'q' );
	EXPECT_EXIT( getTail( tooLong.c_str(), 10, 0 ), ::testing::ExitedWithCode( 1 ),
	             "slen < 255 && len < 255" );
}

// With lastOnly the text after the last dot of the file name is replaced, and without it
// everything after the first dot. The new extension may start with a dot or not. Dots in folder
// names count for neither separator, and a name whose only dot leads it gains the extension
// instead.
TEST( Wexutil, ReplaceExtension ) {
	struct Case {
		const char* path;
		const char* ext;
		int lastOnly;
		const char* expect;
	} cases[] = {
	    { "data/run.1.txt", "csv", 1, "data/run.1.csv" },  { "data/run.1.txt", "csv", 0, "data/run.csv" },
	    { "data/run.1.txt", ".csv", 1, "data/run.1.csv" }, { "data/run.1.txt", ".csv", 0, "data/run.csv" },
	    { ".profile", "csv", 1, ".profile.csv" },          { ".profile", "csv", 0, ".profile.csv" },
	    { "dir.d/name", "eps", 1, "dir.d/name.eps" },      { "a\\b.c\\name", "eps", 0, "a\\b.c\\name.eps" },
	};
	for ( auto& c : cases )
		EXPECT_STREQ( c.expect, replaceExtension( c.path, c.ext, c.lastOnly ) ) << c.path;
}

// 508 characters plus ".abc" would need 512. The result is cut to 511, so the extension loses its
// last letter.
TEST( Wexutil, ReplaceExtensionAtTheSizeLimitIsCutInsideItsBuffer ) {
	std::string path( 508, 'p' );
	char* out = replaceExtension( path.c_str(), "abc", 1 );
	EXPECT_EQ( 511u, strlen( out ) );
	EXPECT_EQ( path + ".ab", std::string( out ) );
}

// 509 plus 3 fails the check that the two lengths stay under 512.
TEST( WexutilDeathTest, ReplaceExtensionOfOverlongTextsIsAProgrammingError ) {
	std::string path( 509, 'p' );
	EXPECT_EXIT( replaceExtension( path.c_str(), "abc", 1 ), ::testing::ExitedWithCode( 1 ),
	             "newExt && filepath && strlen\\( filepath \\) \\+ strlen\\( newExt \\) < 512" );
}

// 255 characters is the longest text lowerString takes. The death test below refuses 256.
TEST( Wexutil, LowerString ) {
	EXPECT_STREQ( "abc def 1", lowerString( "ABC Def 1" ) );
	std::string longest( 255, 'Q' );
	EXPECT_EQ( std::string( 255, 'q' ), lowerString( longest.c_str() ) );
}

TEST( WexutilDeathTest, LowerStringOf256CharactersIsAProgrammingError ) {
	std::string tooLong( 256, 'Q' );
	EXPECT_EXIT( lowerString( tooLong.c_str() ), ::testing::ExitedWithCode( 1 ), "strlen\\( s \\) < 256" );
}

// The folder goes between the directory part and the file name. Backslashes come out as slashes, a
// bare name gets the folder in front, and a trailing slash leaves the name empty.
TEST( Wexutil, AddSubfolderInsertsTheFolderBeforeTheFileName ) {
	struct Case {
		const char* path;
		const char* expect;
	} cases[] = {
	    { "/a/b/f.txt", "/a/b/Histograms/f.txt" },
	    { "data/run.1.txt", "data/Histograms/run.1.txt" },
	    { "f.txt", "Histograms/f.txt" },
	    { "C:\\d\\f", "C:/d/Histograms/f" },
	    { "dir/", "dir/Histograms/" },
	};
	for ( auto& c : cases )
		EXPECT_STREQ( c.expect, addSubfolder( c.path, "Histograms", 0 ) ) << c.path;
}

// With the last argument 1 the folder is also made on disk. The test builds a fresh "made" folder
// through the shell in the working directory.
TEST( Wexutil, AddSubfolderCanCreateTheFolder ) {
	ASSERT_EQ( 0, system( "rm -rf made && mkdir made" ) );
	EXPECT_STREQ( "made/sub/x.dat", addSubfolder( "made/x.dat", "sub", 1 ) );
	EXPECT_NE( 0, zWildcardFileIsFolder( "made/sub" ) );
}

// Each palette has twelve colours indexed modulo twelve, so 13 reads as 1 and -1 as 11. The last
// argument picks the palette. getPlotColorI puts the alpha in the lowest byte and keeps only its
// low 8 bits.
TEST( WexutilPlotColors, TablesWrapModuloTwelve ) {
	EXPECT_EQ( (int)0x00FF0080u, getPlotColorI( 13, 128, 0 ) );
	EXPECT_EQ( (int)0xBB0000FFu, getPlotColorI( 0, 255, 1 ) );
	EXPECT_EQ( (int)0x9966FFFFu, getPlotColorI( 7, 0x1FF, 0 ) ); // only the low 8 bits of alpha
	const unsigned char* p = getPlotColorPtr( 11, 1 );
	EXPECT_EQ( 0, p[0] );
	EXPECT_EQ( 102, p[1] );
	EXPECT_EQ( 102, p[2] );
	EXPECT_EQ( getPlotColorPtr( 9, 0 ), getPlotColorPtr( 21, 0 ) );
	EXPECT_EQ( getPlotColorPtr( 11, 0 ), getPlotColorPtr( -1, 0 ) );
	// The float forms give the same palette entry scaled to 0..1, and the FVec4 form carries the
	// alpha in w.
	float* c = getPlotColor3fv( 9, 0 );
	EXPECT_FLOAT_EQ( 51.0f / 255, c[0] );
	EXPECT_FLOAT_EQ( 153.0f / 255, c[1] );
	EXPECT_FLOAT_EQ( 1.0f, c[2] );
	FVec4 v;
	getPlotColorFVec4( 10, v, 0.8f, 1 );
	EXPECT_FLOAT_EQ( 1.0f, v.x );
	EXPECT_FLOAT_EQ( 51.0f / 255, v.y );
	EXPECT_FLOAT_EQ( 0.8f, v.w );
}

// With split -1 the value picks entry trunc(t·207), so 0.5 gives 103, and values below 0 or above
// 1 clamp to the ends.
TEST( WexutilSpectral, RampRunsRedYellowGreenCyanBlue ) {
	FVec3 c;
	getSpectralRGB( 0.0f, c, -1, 0, 0, 1 );
	EXPECT_EQ( FVec3( 1, 0, 0 ), c );
	EXPECT_EQ( 208, spectralColorsCount );
	getSpectralRGB( 1.0f, c, -1, 0, 0, 1 ); // entry 207
	EXPECT_NEAR( 0.0f, c.x, 0 );
	EXPECT_NEAR( 0.0f, c.y, 1e-7 );
	EXPECT_EQ( 1.0f, c.z );
	getSpectralRGB( 0.5f, c, -1, 0, 0, 1 ); // entry 103: green
	EXPECT_NEAR( 0.0f, c.x, 1e-7 );
	EXPECT_EQ( 1.0f, c.y );
	EXPECT_EQ( 0.0f, c.z );
	FVec3 lo, hi;
	getSpectralRGB( -3.0f, lo, -1, 0, 0, 1 );
	getSpectralRGB( 7.0f, hi, -1, 0, 0, 1 );
	EXPECT_EQ( FVec3( 1, 0, 0 ), lo );
	EXPECT_EQ( FVec3( spectralColors[207][0], spectralColors[207][1], spectralColors[207][2] ), hi );

	// the segments against their closed forms, to rounding
	for ( int k = 0; k < 208; k++ ) {
		float t = (float)( k % 52 ) / 51.0f;
		float want[4][3] = { { 1, t, 0 }, { 1 - t, 1, 0 }, { 0, 1, t }, { 0, 1 - t, 1 } };
		for ( int i = 0; i < 3; i++ )
			EXPECT_NEAR( want[k / 52][i], spectralColors[k][i], 1e-6 ) << k;
	}
	EXPECT_EQ( FVec3( 1, 1, 0 ),
	           FVec3( spectralColors[51][0], spectralColors[51][1], spectralColors[51][2] ) );
	EXPECT_EQ( FVec3( 1, 1, 0 ),
	           FVec3( spectralColors[52][0], spectralColors[52][1], spectralColors[52][2] ) );
}

// A split stretches the ramp around yellow. Below it the value runs over entries 0..51−offset,
// above it over 51+offset..207, so 0.6 with offset 3 gives 54 + 153·(0.6−0.5)/0.5.
TEST( WexutilSpectral, SplitPointAndBands ) {
	FVec3 c, e;
	getSpectralRGB( 0.49f, c, 0.5f, 0, 1, 1 ); // within 5 % of the split: yellow
	EXPECT_EQ( FVec3( 1, 1, 0 ), c );
	getSpectralRGB( 0.4f, c, 0.5f, 0, 1, 1 ); // trunc(0.8 × 50) = 40
	e = FVec3( spectralColors[40][0], spectralColors[40][1], spectralColors[40][2] );
	EXPECT_EQ( e, c );
	getSpectralRGB( 1.0f, c, 0.5f, 0, 1, 1 ); // the top still reaches blue
	e = FVec3( spectralColors[207][0], spectralColors[207][1], spectralColors[207][2] );
	EXPECT_EQ( e, c );
	getSpectralRGB( 0.6f, c, 0.5f, 0, 3, 1 ); // 54 + 153·0.2 = 84.6
	e = FVec3( spectralColors[84][0], spectralColors[84][1], spectralColors[84][2] );
	EXPECT_EQ( e, c );

	// With the fourth argument set, red and blue come out equal at a level that falls by a quarter
	// per segment.
	const float greys[] = { 1.0f, 0.75f, 0.5f, 0.25f };
	for ( int band = 0; band < 4; band++ ) {
		getSpectralRGB( ( band * 52 + 20 ) / 207.0f, c, -1, 1, 0, 52 );
		EXPECT_FLOAT_EQ( greys[band], c.x );
		EXPECT_EQ( c.x, c.z );
	}
	// The last argument is a step: the index is rounded down to a multiple of it.
	getSpectralRGB( 0.3f, c, -1, 0, 0, 10 ); // trunc(62.1) = 62 banded to 60
	e = FVec3( spectralColors[60][0], spectralColors[60][1], spectralColors[60][2] );
	EXPECT_EQ( e, c );
}

// Offsets wider than a segment push the index outside 0..207, and it is clamped to the first or
// last entry. With step 0, 0.7·207 = 144.9 still gives 144.
TEST( WexutilSpectral, OffsetsBeyondTheRampStayInsideIt ) {
	FVec3 c;
	getSpectralRGB( 0.2f, c, 0.5f, 0, 80, 1 ); // 51 − 80 < 0
	EXPECT_EQ( FVec3( 1, 0, 0 ), c );
	getSpectralRGB( 0.9f, c, 0.5f, 0, 300, 1 ); // 351 + …
	FVec3 e( spectralColors[207][0], spectralColors[207][1], spectralColors[207][2] );
	EXPECT_EQ( e, c );
	getSpectralRGB( 0.7f, c, -1, 0, 0, 0 ); // a zero step counts as one
	e = FVec3( spectralColors[144][0], spectralColors[144][1], spectralColors[144][2] );
	EXPECT_EQ( e, c );
}
