// Plain bitmaps: padding rules, ownership, flips, conversions, brightness,
// transparency and the blended blit, against hand-computed values.
#include "zbitmapdesc.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

// The pixel address is the row start plus d bytes per pixel, so padded widths are stepped over
// through row().
unsigned char* px( ZBitmapDesc& bm, int x, int y ) {
	return bm.row( y ) + x * bm.d;
}

} // namespace

// Sizes round up to a power of two of at least 2. Negatives and anything above 2^30 give 0.
TEST( ZBitmapDescSizes, NextPowerOfTwo ) {
	struct Case {
		int64_t x;
		int np2;
	} cases[] = {
	    { 0, 2 },
	    { 1, 2 },
	    { 2, 2 },
	    { 3, 4 },
	    { 64, 64 },
	    { 65, 128 },
	    { 1 << 30, 1 << 30 },
	    { ( 1 << 30 ) + 1, 0 },
	    { -1, 0 },
	    { (int64_t)1 << 40, 0 },
	};
	for ( auto& c : cases )
		EXPECT_EQ( c.np2, zBitmapDescNP2( c.x ) ) << c.x;
}

// init keeps the size. initP2 pads both sides to powers of two and initP2W only the width. initSP2
// pads to the square of the larger side, and initQWord rounds the width up to a multiple of 8
// pixels. All of them use the caller's buffer without owning it.
TEST( ZBitmapDescSizes, PaddingRulesOfTheInitialisers ) {
	struct Case {
		void ( ZBitmapDesc::*init )( int, int, int, unsigned char* );
		int w, h, memW, memH;
	} cases[] = {
	    { &ZBitmapDesc::init, 100, 20, 100, 20 },     { &ZBitmapDesc::initP2, 100, 20, 128, 32 },
	    { &ZBitmapDesc::initP2W, 100, 20, 128, 20 },  { &ZBitmapDesc::initSP2, 100, 20, 128, 128 },
	    { &ZBitmapDesc::initSP2, 20, 100, 128, 128 }, { &ZBitmapDesc::initQWord, 13, 5, 16, 5 },
	    { &ZBitmapDesc::initQWord, 16, 5, 16, 5 },    { &ZBitmapDesc::initQWord, 1, 1, 8, 1 },
	    { &ZBitmapDesc::initP2, 1, 1, 2, 2 },
	};
	unsigned char buf[4];
	for ( auto& c : cases ) {
		ZBitmapDesc bm;
		( bm.*c.init )( c.w, c.h, 3, buf );
		EXPECT_EQ( c.w, bm.w );
		EXPECT_EQ( c.h, bm.h );
		EXPECT_EQ( c.memW, bm.memW ) << c.w << "x" << c.h;
		EXPECT_EQ( c.memH, bm.memH ) << c.w << "x" << c.h;
		EXPECT_EQ( buf, bm.bits );
		EXPECT_EQ( 0, bm.owned );
	}
	// Sizes beyond the limits are broken invariants.
	ZBitmapDesc bm;
	EXPECT_DEATH( bm.init( -1, 5, 1 ), "" );
	EXPECT_DEATH( bm.allocP2( ( 1 << 30 ) + 1, 1, 1 ), "" );
	EXPECT_DEATH( bm.alloc( 1 << 20, 1 << 20, 4 ), "zBitmapDescSizeOk" );
}

// allocP2 owns zeroed memory for the padded size: 3×3 becomes 4×4 at 4 bytes, 64 in all. fill
// writes the low byte of its argument to every byte. copy duplicates the whole padded block into
// new memory but resets gray16. The copy constructor copies the description with gray16 and no
// pixels.
TEST( ZBitmapDescStorage, AllocOwnsZeroedMemoryAndCopyTakesTheWholeBlock ) {
	ZBitmapDesc a;
	a.allocP2( 3, 3, 4 );
	EXPECT_EQ( 1, a.owned );
	ASSERT_NE( nullptr, a.bits );
	for ( int i = 0; i < 4 * 4 * 4; i++ )
		EXPECT_EQ( 0, a.bits[i] );
	a.fill( 0x1AB );
	for ( int i = 0; i < 4 * 4 * 4; i++ )
		EXPECT_EQ( 0xAB, a.bits[i] );
	a.gray16 = 1;

	ZBitmapDesc b;
	b.copy( a );
	EXPECT_EQ( 1, b.owned );
	EXPECT_NE( a.bits, b.bits );
	EXPECT_EQ( 0, memcmp( a.bits, b.bits, 64 ) );
	EXPECT_EQ( 4, b.memW );
	EXPECT_EQ( 3, b.w );
	EXPECT_EQ( 0, b.gray16 );

	ZBitmapDesc described( a ); // description only
	EXPECT_EQ( nullptr, described.bits );
	EXPECT_EQ( 0, described.owned );
	EXPECT_EQ( 4, described.memW );
	EXPECT_EQ( 1, described.gray16 );

	// Copying a description without pixels leaves bits null but sets owned, and _clear resets
	// owned and the size.
	ZBitmapDesc empty, c;
	empty.init( 5, 5, 1 );
	c.copy( empty );
	EXPECT_EQ( nullptr, c.bits );
	EXPECT_EQ( 1, c.owned );
	c._clear();
	EXPECT_EQ( 0, c.owned );
	EXPECT_EQ( 0, c.w );
}

// Lines are swapped in place over memH rows, so a padded picture's content moves into the last
// padding row.
TEST( ZBitmapDescFlips, RowsAndRedBlue ) {
	unsigned char rows[3 * 2] = { 1, 2, 3, 4, 5, 6 };
	ZBitmapDesc bm;
	bm.init( 2, 3, 1, rows );
	zBitmapDescInvertLines( bm );
	const unsigned char flipped[] = { 5, 6, 3, 4, 1, 2 };
	EXPECT_EQ( 0, memcmp( rows, flipped, 6 ) );

	unsigned char one[3] = { 7, 8, 9 };
	bm.init( 3, 1, 1, one );
	zBitmapDescInvertLines( bm );
	EXPECT_EQ( 7, one[0] );
	EXPECT_EQ( 9, one[2] );

	// Padding rows take part: a 1 × 1 picture in a 2 × 2 memory lands in the last row.
	ZBitmapDesc p;
	p.allocP2( 1, 1, 1 );
	p.bits[0] = 42;
	zBitmapDescInvertLines( p );
	EXPECT_EQ( 0, p.bits[0] );
	EXPECT_EQ( 42, p.bits[2] );

	// Red/blue on visible pixels only; the fourth byte and padding stay.
	unsigned char rgba[2 * 4] = { 1, 2, 3, 4, 5, 6, 7, 8 };
	bm.init( 1, 1, 4, rgba );
	bm.memW = 2;
	zBitmapDescInvertBGR( bm );
	const unsigned char swapped[] = { 3, 2, 1, 4, 5, 6, 7, 8 };
	EXPECT_EQ( 0, memcmp( rgba, swapped, 8 ) );
	bm.init( 1, 1, 2, rgba );
	EXPECT_DEATH( zBitmapDescInvertBGR( bm ), "src.d == 3 \\|\\| src.d == 4" );
	bm.init( 0, 0, 0, nullptr );
}

// Conversion goes by pixel size. 3 to 1 keeps the largest channel and zeroes the padding, 1 to 4
// repeats the grey and sets alpha 255, and 4 to 3 drops alpha. A destination without pixels gets
// memory it owns.
TEST( ZBitmapDescConvert, PixelSizesByTheTable ) {
	ZBitmapDesc rgb, gray, rgba, back;
	rgb.alloc( 2, 1, 3 );
	const unsigned char in[] = { 10, 200, 30, 250, 5, 6 };
	memcpy( rgb.bits, in, 6 );
	gray.allocQWord( 2, 1, 1 );
	memset( gray.bits, 0x55, 8 );
	zBitmapDescConvert( rgb, gray );
	EXPECT_EQ( 200, gray.bits[0] ) << "gray is the largest channel";
	EXPECT_EQ( 250, gray.bits[1] );
	for ( int i = 2; i < 8; i++ )
		EXPECT_EQ( 0, gray.bits[i] ) << "padding zeroed";

	gray.bits[0] = 77;
	rgba.init( 2, 1, 4 ); // no pixels: the conversion allocates them
	rgba.memW = 3;
	zBitmapDescConvert( gray, rgba );
	ASSERT_NE( nullptr, rgba.bits );
	EXPECT_EQ( 1, rgba.owned );
	const unsigned char g4[] = { 77, 77, 77, 255, 250, 250, 250, 255, 0, 0, 0, 0 };
	EXPECT_EQ( 0, memcmp( rgba.bits, g4, 12 ) );

	back.alloc( 2, 1, 3 );
	zBitmapDescConvert( rgba, back );
	const unsigned char g3[] = { 77, 77, 77, 250, 250, 250 };
	EXPECT_EQ( 0, memcmp( back.bits, g3, 6 ) );
	zBitmapDescConvert( rgb, rgba );
	const unsigned char c4[] = { 10, 200, 30, 255, 250, 5, 6, 255 };
	EXPECT_EQ( 0, memcmp( rgba.bits, c4, 8 ) );

	// 2 to 3 and 1 to 2 are not in the table, and pictures of different sizes are refused.
	ZBitmapDesc two, other;
	two.alloc( 2, 1, 2 );
	other.alloc( 2, 1, 3 );
	EXPECT_DEATH( zBitmapDescConvert( two, other ), "dst.d == 2" );
	EXPECT_DEATH( zBitmapDescConvert( gray, two ), "'0'" );
	ZBitmapDesc wide;
	wide.alloc( 3, 1, 3 );
	EXPECT_DEATH( zBitmapDescConvert( gray, wide ), "src.w == dst.w && src.h == dst.h" );
}

TEST( ZBitmapDescBrightness, TableMapping ) {
	struct Case {
		float lo, hi;
		int in, out;
	} cases[] = {
	    { 0, 255, 0, 0 },       { 0, 255, 77, 77 },     { 0, 255, 255, 255 }, { 100, 100, 0, 100 },
	    { 100, 100, 255, 100 }, { 0, 127, 1, 0 },       { 0, 127, 2, 1 },     { 0, 127, 255, 127 },
	    { -50, 300, 0, 0 },     { -50, 300, 255, 255 }, { 255, 510, 1, 255 },
	};
	for ( auto& c : cases ) {
		unsigned char p[4] = { (unsigned char)c.in, (unsigned char)c.in, (unsigned char)c.in, 33 };
		ZBitmapDesc bm;
		bm.init( 1, 1, 4, p );
		zBitmapDescBrightnessAdjust( bm, c.lo, c.hi );
		EXPECT_EQ( c.out, p[0] ) << c.lo << ".." << c.hi << " of " << c.in;
		EXPECT_EQ( c.out, p[2] );
		EXPECT_EQ( 33, p[3] ) << "alpha stays";
	}
	unsigned char g[2] = { 9, 250 };
	ZBitmapDesc bm;
	bm.init( 2, 1, 1, g );
	zBitmapDescBrightnessAdjust( bm, 0, 127 );
	EXPECT_EQ( 4, g[0] ); // 9 · 127/255 = 4.48
	EXPECT_EQ( 125, g[1] );
	EXPECT_DEATH( zBitmapDescBrightnessAdjust( bm, 10, 5 ), "lowerBound <= upperBound" );
}

// A colour sets alpha only on pixels that match it; the top byte of 0xFF000000 matches red 255. -1
// sets every pixel, and only the low 8 bits of the alpha are kept, so 0x180 becomes 0x80.
TEST( ZBitmapDescTransparency, AllPixelsOrOneColour ) {
	unsigned char p[3 * 4] = { 255, 0, 0, 1, 255, 0, 1, 1, 0, 0, 255, 1 };
	ZBitmapDesc bm;
	bm.init( 3, 1, 4, p );
	zBitmapDescSetTransparent( bm, (int)0xFF000000u, 9 );
	EXPECT_EQ( 9, p[3] );
	EXPECT_EQ( 1, p[7] );
	EXPECT_EQ( 1, p[11] );
	zBitmapDescSetTransparent( bm, -1, 0x180 );
	EXPECT_EQ( 0x80, p[3] );
	EXPECT_EQ( 0x80, p[7] );
	EXPECT_EQ( 0x80, p[11] );
	zBitmapDescSetChannel( bm, 0, 0 );
	EXPECT_EQ( 255, p[0] );
}

// Blending weighs source by a/256 and destination by (255−a)/256, rounded down, so opaque 255
// lands as 254. Both pictures need four-byte pixels.
TEST( ZBitmapDescBlit, BlendClipAndOutside ) {
	ZBitmapDesc src, dst;
	src.alloc( 4, 3, 4 );
	for ( int y = 0; y < 3; y++ )
		for ( int x = 0; x < 4; x++ ) {
			unsigned char* s = px( src, x, y );
			s[0] = (unsigned char)( 10 * x + y );
			s[1] = 255;
			s[2] = 0;
			s[3] = 255;
		}
	// Opaque over black: s·255/256 → 254 for 255.
	dst.alloc( 5, 5, 4 );
	zBitmapDescWriteInto( src, dst, 0, 0 );
	EXPECT_EQ( 254, px( dst, 0, 0 )[1] );
	EXPECT_EQ( 254, px( dst, 0, 0 )[3] );
	EXPECT_EQ( 0, px( dst, 4, 0 )[3] ) << "outside the source";

	// Half alpha: s·128/256 + t·127/256.
	ZBitmapDesc a, b;
	a.alloc( 1, 1, 4 );
	b.alloc( 1, 1, 4 );
	const unsigned char s1[] = { 200, 0, 255, 128 }, t1[] = { 100, 255, 0, 0 };
	memcpy( a.bits, s1, 4 );
	memcpy( b.bits, t1, 4 );
	zBitmapDescWriteInto( a, b, 0, 0 );
	EXPECT_EQ( 100 + 49, b.bits[0] ); // 100 + floor(100·127/256)
	EXPECT_EQ( 126, b.bits[1] );      // 0 + floor(255·127/256)
	EXPECT_EQ( 127, b.bits[2] );      // floor(255·128/256)
	EXPECT_EQ( 64, b.bits[3] );       // floor(128·128/256)

	// Clipped at (−3, −2): source (3, 2) lands in the destination's corner.
	dst.fill( 0 );
	zBitmapDescWriteInto( src, dst, -3, -2 );
	EXPECT_EQ( ( 10 * 3 + 2 ) * 255 / 256, px( dst, 0, 0 )[0] );
	EXPECT_EQ( 0, px( dst, 1, 0 )[3] );
	EXPECT_EQ( 0, px( dst, 0, 1 )[3] );

	// Clipped at the far edges, and wholly outside.
	dst.fill( 0 );
	zBitmapDescWriteInto( src, dst, 3, 4 );
	EXPECT_EQ( 254, px( dst, 3, 4 )[3] );
	EXPECT_EQ( 254, px( dst, 4, 4 )[3] );
	EXPECT_EQ( 0, px( dst, 2, 4 )[3] );
	ZBitmapDesc before;
	before.copy( dst );
	// Offsets of 2^30 and near −2^31 would overflow int sums with the sizes. Like every place
	// wholly outside, they leave every byte of dst unchanged.
	int places[][2] = { { 5, 0 }, { 0, 5 }, { -4, 0 }, { 0, -3 }, { 1 << 30, 1 << 30 }, { -2147483647, 0 } };
	for ( auto& p : places ) {
		zBitmapDescWriteInto( src, dst, p[0], p[1] );
		EXPECT_EQ( 0, memcmp( before.bits, dst.bits, (size_t)dst.memBytes() ) ) << p[0] << "," << p[1];
	}
	ZBitmapDesc three;
	three.alloc( 1, 1, 3 );
	EXPECT_DEATH( zBitmapDescWriteInto( three, dst, 0, 0 ), "src.d == 4 && dst.d == 4" );
}
