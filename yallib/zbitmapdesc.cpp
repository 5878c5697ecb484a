// Plain bitmaps: storage with padding rules, and the free functions (row
// flip, red/blue swap, transparency, conversion, brightness, blended blit).
#include "zbitmapdesc.h"

#include <assert.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

// ---------------------------------------------------------------- sizes

int zBitmapDescNP2( int64_t x ) {
	// Negative x and x above 2^30 give 0; otherwise the loop doubles from 2, so 0, 1 and 2 give 2,
	// 3 gives 4, 100 gives 128, and 2^30 stays 2^30, the largest value p reaches.
	if ( x < 0 || x > ZBITMAP_MAX_DIM ) return 0;
	int p = 2;
	while ( p < x )
		p <<= 1;
	return p;
}

int zBitmapDescSizeOk( int64_t w, int64_t h, int64_t d ) {
	// A depth outside 1..16 is refused before any product is taken; for example, 1000 × 1000 × 4
	// gives 4,000,000 bytes, well under the limit.
	if ( w < 0 || h < 0 || d < 1 || d > 16 ) return 0;
	if ( w > ZBITMAP_MAX_DIM || h > ZBITMAP_MAX_DIM ) return 0;
	return w * h * d <= ZBITMAP_MAX_BYTES;
}

// ---------------------------------------------------------------- storage

ZBitmapDesc::ZBitmapDesc( const ZBitmapDesc& src )
    : bits( nullptr ), owned( 0 ), w( src.w ), h( src.h ), d( src.d ), memW( src.memW ), memH( src.memH ),
      reserved0( nullptr ), reserved1( nullptr ), gray16( src.gray16 ) {}

ZBitmapDesc::~ZBitmapDesc() {
	_clear();
}

void ZBitmapDesc::_clear() {
	// Only owned memory is freed, so a borrowed block outlives the descriptor that pointed at it.
	if ( owned && bits ) free( bits );
	bits = nullptr;
	owned = 0;
	w = h = d = memW = memH = 0;
	reserved0 = reserved1 = nullptr;
	gray16 = 0;
}

void ZBitmapDesc::describe( int w_, int h_, int d_, int memW_, int memH_, unsigned char* ptr ) {
	assert( w_ >= 0 && h_ >= 0 && w_ <= ZBITMAP_MAX_DIM && h_ <= ZBITMAP_MAX_DIM );
	assert( memW_ >= w_ && memH_ >= h_ );
	// Clearing first frees the pixels this descriptor owned, so re-describing an allocated bitmap
	// neither leaks nor leaves owned set on the caller's pointer.
	_clear();
	w = w_;
	h = h_;
	d = d_;
	memW = memW_;
	memH = memH_;
	bits = ptr;
}

void ZBitmapDesc::init( int w_, int h_, int d_, unsigned char* ptr ) {
	describe( w_, h_, d_, w_, h_, ptr );
}

void ZBitmapDesc::initP2( int w_, int h_, int d_, unsigned char* ptr ) {
	describe( w_, h_, d_, zBitmapDescNP2( w_ ), zBitmapDescNP2( h_ ), ptr );
}

void ZBitmapDesc::initP2W( int w_, int h_, int d_, unsigned char* ptr ) {
	describe( w_, h_, d_, zBitmapDescNP2( w_ ), h_, ptr );
}

void ZBitmapDesc::initSP2( int w_, int h_, int d_, unsigned char* ptr ) {
	// The memory is square, with the larger padded side: w 100 and h 30 give 128 and 32, so memW =
	// memH = 128.
	int a = zBitmapDescNP2( w_ ), b = zBitmapDescNP2( h_ );
	int s = a > b ? a : b;
	describe( w_, h_, d_, s, s, ptr );
}

void ZBitmapDesc::initQWord( int w_, int h_, int d_, unsigned char* ptr ) {
	assert( w_ >= 0 && w_ <= ZBITMAP_MAX_DIM );
	// Adding 7 and clearing the low three bits rounds up to a multiple of 8: w 13 gives 16 and w
	// 16 stays 16; the assert keeps w + 7 inside int.
	describe( w_, h_, d_, ( w_ + 7 ) & ~7, h_, ptr );
}

void ZBitmapDesc::allocMem() {
	assert( zBitmapDescSizeOk( memW, memH, d ) );
	size_t n = (size_t)memBytes();
	// A zero-byte block (w or h of 0) still gets one byte, so bits is non-null after every
	// allocation; calloc leaves the memory zeroed.
	bits = (unsigned char*)calloc( n ? n : 1, 1 );
	assert( bits );
	owned = 1;
}

void ZBitmapDesc::alloc( int w_, int h_, int d_ ) {
	init( w_, h_, d_ );
	allocMem();
}

void ZBitmapDesc::allocP2( int w_, int h_, int d_ ) {
	initP2( w_, h_, d_ );
	allocMem();
}

void ZBitmapDesc::allocP2W( int w_, int h_, int d_ ) {
	initP2W( w_, h_, d_ );
	allocMem();
}

void ZBitmapDesc::allocSP2( int w_, int h_, int d_ ) {
	initSP2( w_, h_, d_ );
	allocMem();
}

void ZBitmapDesc::allocQWord( int w_, int h_, int d_ ) {
	initQWord( w_, h_, d_ );
	allocMem();
}

void ZBitmapDesc::copy( const ZBitmapDesc& src ) {
	// Copying onto itself would clear the source before reading it.
	if ( &src == this ) return;
	_clear();
	owned = 1;
	w = src.w;
	h = src.h;
	d = src.d;
	memW = src.memW;
	memH = src.memH;
	if ( src.bits ) {
		allocMem();
		// The whole block, padding included, is copied; both sides have the same memW, memH and d,
		// so the sizes match.
		memcpy( bits, src.bits, (size_t)memBytes() );
	}
}

void ZBitmapDesc::fill( int value ) {
	if ( bits ) memset( bits, value & 0xff, (size_t)memBytes() );
}

// ---------------------------------------------------------------- free functions

void zBitmapDescInvertLines( ZBitmapDesc& src ) {
	assert( src.bits );
	size_t rowBytes = (size_t)src.memW * src.d;
	std::vector<unsigned char> tmp( rowBytes );
	// Rows r and memH − 1 − r are swapped through one row of scratch; with an odd memH the middle
	// row stays put, e.g. memH 5 swaps 0↔4 and 1↔3.
	for ( int r = 0; r < src.memH / 2; r++ ) {
		unsigned char* a = src.row( r );
		unsigned char* b = src.row( src.memH - 1 - r );
		memcpy( tmp.data(), a, rowBytes );
		memcpy( a, b, rowBytes );
		memcpy( b, tmp.data(), rowBytes );
	}
}

void zBitmapDescSetChannel( ZBitmapDesc&, int, int ) {}

void zBitmapDescInvertBGR( ZBitmapDesc& src ) {
	assert( src.d == 3 || src.d == 4 );
	for ( int y = 0; y < src.h; y++ ) {
		unsigned char* p = src.row( y );
		for ( int x = 0; x < src.w; x++, p += src.d ) {
			// Only bytes 0 and 2 move; with d 4 the alpha byte 3 stays.
			unsigned char t = p[0];
			p[0] = p[2];
			p[2] = t;
		}
	}
}

void zBitmapDescSetTransparent( ZBitmapDesc& src, int color, int alpha ) {
	assert( src.d == 4 );
	unsigned c = (unsigned)color;
	// These are the top three bytes of color: 0xFF800000 gives r 255, g 128, b 0, and the low byte
	// is ignored.
	unsigned char r = ( c >> 24 ) & 0xff, g = ( c >> 16 ) & 0xff, b = ( c >> 8 ) & 0xff;
	for ( int y = 0; y < src.h; y++ ) {
		unsigned char* p = src.row( y );
		for ( int x = 0; x < src.w; x++, p += 4 ) {
			// -1 is tested first, so it selects every pixel rather than only the pixels with red,
			// green and blue all 255.
			if ( color == -1 || ( p[0] == r && p[1] == g && p[2] == b ) ) p[3] = (unsigned char)alpha;
		}
	}
}

static unsigned char max3( const unsigned char* p ) {
	unsigned char m = p[0] > p[1] ? p[0] : p[1];
	return m > p[2] ? m : p[2];
}

void zBitmapDescConvert( ZBitmapDesc& src, ZBitmapDesc& dst ) {
	// dst's own memW, memH and d decide the allocation; the memset below zeroes the malloc memory.
	if ( !dst.bits ) {
		assert( zBitmapDescSizeOk( dst.memW, dst.memH, dst.d ) );
		size_t n = (size_t)dst.memBytes();
		dst.bits = (unsigned char*)malloc( n ? n : 1 );
		assert( dst.bits );
		dst.owned = 1;
	}
	memset( dst.bits, 0, (size_t)dst.memBytes() );
	assert( src.w == dst.w && src.h == dst.h );
	int sd = src.d, dd = dst.d;
	if ( sd == 2 ) assert( dst.d == 2 );
	for ( int y = 0; y < src.h; y++ ) {
		const unsigned char* s = src.row( y );
		unsigned char* t = dst.row( y );
		if ( sd == dd && sd >= 1 && sd <= 4 ) {
			memcpy( t, s, (size_t)src.w * sd );
			continue;
		}
		for ( int x = 0; x < src.w; x++, s += sd, t += dd ) {
			// Gray 90 becomes (90, 90, 90); when converting from 1 to 4 bytes, alpha is 255.
			if ( sd == 1 && dd == 3 ) {
				t[0] = t[1] = t[2] = s[0];
			} else if ( sd == 1 && dd == 4 ) {
				t[0] = t[1] = t[2] = s[0];
				t[3] = 255;
			} else if ( ( sd == 3 || sd == 4 ) && dd == 1 ) {
				// Colour to gray keeps the largest of the first three bytes, so (10, 200, 50)
				// gives 200; alpha is ignored.
				t[0] = max3( s );
			} else if ( sd == 3 && dd == 4 ) {
				t[0] = s[0];
				t[1] = s[1];
				t[2] = s[2];
				t[3] = 255;
			} else if ( sd == 4 && dd == 3 ) {
				t[0] = s[0];
				t[1] = s[1];
				t[2] = s[2];
			} else {
				assert( 0 );
			}
		}
	}
}

void zBitmapDescBrightnessAdjust( ZBitmapDesc& bm, float lowerBound, float upperBound ) {
	assert( lowerBound <= upperBound );
	unsigned char table[256];
	float v = lowerBound;
	float step = ( upperBound - lowerBound ) / 255.0f;
	// Entry i is lowerBound + i·step, rounded half up and clamped to 0..255, with the sum built
	// step by step: bounds 50 and 100 give table[0] = 50 and a step of about 0.196, so table[255]
	// is about 100.
	for ( int i = 0; i < 256; i++ ) {
		float f = floorf( v );
		int r = (int)f + ( v - f >= 0.5f ? 1 : 0 );
		table[i] = (unsigned char)( r < 0 ? 0 : r > 255 ? 255 : r );
		v += step;
	}
	if ( bm.d < 1 ) return;
	// Four-byte pixels map three bytes and keep alpha; every other depth maps all its bytes.
	int n = bm.d == 4 ? 3 : bm.d;
	for ( int y = 0; y < bm.h; y++ ) {
		unsigned char* p = bm.row( y );
		for ( int x = 0; x < bm.w; x++, p += bm.d )
			for ( int k = 0; k < n; k++ )
				p[k] = table[p[k]];
	}
}

void zBitmapDescWriteInto( ZBitmapDesc& src, ZBitmapDesc& dst, int x, int y ) {
	assert( src.d == 4 && dst.d == 4 );
	// This is the overlap of dst's visible area with src placed at (x, y), computed in 64 bits so
	// that x + src.w cannot overflow int; x = −3 gives x0 = 0 and source column 3. When src lies
	// wholly outside, x1 <= x0 or y1 <= y0 and nothing is drawn.
	int64_t x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
	int64_t x1 = (int64_t)x + src.w, y1 = (int64_t)y + src.h;
	if ( x1 > dst.w ) x1 = dst.w;
	if ( y1 > dst.h ) y1 = dst.h;
	for ( int64_t Y = y0; Y < y1; Y++ ) {
		const unsigned char* s = src.row( (int)( Y - y ) ) + ( x0 - x ) * 4;
		unsigned char* t = dst.row( (int)Y ) + x0 * 4;
		for ( int64_t X = x0; X < x1; X++, s += 4, t += 4 ) {
			unsigned a = s[3];
			for ( int k = 0; k < 4; k++ ) {
				// All four bytes, alpha included, use the same blend: a 255 with s 200 and t 100
				// gives 199 + 0 = 199, while a 0 gives 0 + 99 = 99.
				unsigned v = s[k] * a / 256 + t[k] * ( 255 - a ) / 256;
				t[k] = (unsigned char)( v > 255 ? 255 : v );
			}
		}
	}
}
