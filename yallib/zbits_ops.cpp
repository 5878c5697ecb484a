// Image buffer operations: layout conversion, threshold, frame average,
// seed flood fill into a mask, histograms. Each walks the region's size from
// the memory's first pixel.
#include "zbits.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

// ---------------------------------------------------------------- conversion

namespace {

// The four 8-bit layouts a conversion reads and writes.
enum Layout { GRAY, GRAY_ALPHA, RGB, RGBA };

// Only the channel count and whether there is alpha pick the layout; the caller checks the depth.
// A channel count other than 1 or 3 fails the assert, and with asserts off it reads as gray.
Layout layoutOf( const ZBits* b ) {
	if ( b->channels == 1 ) return b->alphaChannel ? GRAY_ALPHA : GRAY;
	if ( b->channels == 3 ) return b->alphaChannel ? RGBA : RGB;
	assert( 0 );
	return GRAY;
}

} // namespace

void zbitsConvert( ZBits* src, ZBits* dst ) {
	assert( src && dst );
	if ( !dst->data ) dst->alloc();
	// The whole destination memory is zeroed, not just the region, and this happens before the
	// size checks, so every byte outside the region ends as 0.
	memset( dst->data, 0, (size_t)dst->memBytes() );
	assert( src->w() == dst->w() );
	assert( src->h() == dst->h() );
	assert( src->channelDepthInBits == 8 );
	assert( dst->channelDepthInBits == 8 );
	assert( src->data && src->regionFits() && dst->regionFits() );
	Layout from = layoutOf( src ), to = layoutOf( dst );
	int sb = src->bytesPerPixel(), db = dst->bytesPerPixel();
	for ( int y = 0; y < src->h(); y++ ) {
		const unsigned char* s = src->row( y );
		unsigned char* t = dst->row( y );
		// When both layouts are the same, each row is one copy of w() pixels, and only the first
		// w()·bytes-per-pixel bytes of each row are written.
		if ( from == to ) {
			memcpy( t, s, (size_t)src->w() * sb );
			continue;
		}
		for ( int x = 0; x < src->w(); x++, s += sb, t += db ) {
			unsigned char r, g, b, a = 255;
			// A gray source spreads its one value over r, g and b; alpha stays 255 unless the
			// source has its own.
			if ( from == GRAY || from == GRAY_ALPHA ) {
				r = g = b = s[0];
				if ( from == GRAY_ALPHA ) a = s[1];
			} else {
				r = s[0];
				g = s[1];
				b = s[2];
				if ( from == RGBA ) a = s[3];
			}
			switch ( to ) {
			case GRAY:
			case GRAY_ALPHA: {
				// For (10, 200, 30) this gives 200, so a pure red, green or blue pixel keeps its
				// full value in gray.
				unsigned char m = r > g ? r : g;
				t[0] = m > b ? m : b; // gray is the largest channel
				if ( to == GRAY_ALPHA ) t[1] = a;
				break;
			}
			// RGBA writes alpha and then falls into the RGB case for the three colour bytes.
			case RGBA:
				t[3] = a;
				// fall through
			case RGB:
				t[0] = r;
				t[1] = g;
				t[2] = b;
				break;
			}
		}
	}
}

// ---------------------------------------------------------------- threshold and average

void zbitsThresh( ZBits* src, int threshold, int invert ) {
	assert( src );
	assert( src->channelDepthInBits == 8 );
	assert( src->channels == 1 );
	assert( src->depthIsSigned == 0 );
	if ( !src->data ) return;
	assert( src->regionFits() );
	for ( int y = 0; y < src->h(); y++ ) {
		unsigned char* p = src->row( y );
		for ( int x = 0; x < src->w(); x++ ) {
			// With threshold 128, a value of 128 becomes 255 and 127 becomes 0; with invert, 127
			// becomes 255 and 128 becomes 0. A threshold of 0 turns every pixel on, or none with
			// invert.
			int on = invert ? p[x] < threshold : p[x] >= threshold;
			p[x] = on ? 255 : 0;
		}
	}
}

void zbitsAverageFrames( ZBits** arrayOfBitsToAvg, int n, ZBits* dstBits ) {
	assert( dstBits );
	assert( dstBits->channelDepthInBits == 8 );
	assert( dstBits->channels == 1 );
	assert( dstBits->depthIsSigned == 0 );
	assert( dstBits->data && dstBits->regionFits() );
	// Each frame must match dst in region size and pixel format, but not in memory width, since
	// rows are found through each frame's own memW.
	for ( int j = 0; j < n; j++ ) {
		assert( arrayOfBitsToAvg[j]->w() == dstBits->w() );
		assert( arrayOfBitsToAvg[j]->h() == dstBits->h() );
		assert( arrayOfBitsToAvg[j]->channelDepthInBits == dstBits->channelDepthInBits );
		assert( arrayOfBitsToAvg[j]->channels == dstBits->channels );
		assert( arrayOfBitsToAvg[j]->depthIsSigned == dstBits->depthIsSigned );
		assert( arrayOfBitsToAvg[j]->data && arrayOfBitsToAvg[j]->regionFits() );
		assert( arrayOfBitsToAvg[j]->alphaChannel == dstBits->alphaChannel );
	}
	for ( int y = 0; y < dstBits->h(); y++ ) {
		unsigned char* t = dstBits->row( y );
		for ( int x = 0; x < dstBits->w(); x++ ) {
			// The sum is 64-bit so that many frames cannot overflow it. Frames holding 10, 11 and
			// 11 sum to 32 and give 32 / 3 = 10, the remainder dropped; with n of 0 every pixel
			// becomes 0.
			int64_t sum = 0;
			for ( int j = 0; j < n; j++ )
				sum += arrayOfBitsToAvg[j]->row( y )[x];
			t[x] = n > 0 ? (unsigned char)( sum / n ) : 0;
		}
	}
}

// ---------------------------------------------------------------- flood fill

// The work stack, kept between calls and only ever grown.
static std::vector<uint32_t> floodStack;

void zbitsFloodFill( ZBits* src, ZBits* mask, int x, int y, int value, short* points, int* count,
                     int recordMask ) {
	assert( src && mask );
	// *count enters as the capacity in x, y pairs and leaves as the number recorded; it is set to
	// 0 before any early return.
	int capacity = 0;
	if ( count ) {
		capacity = *count;
		*count = 0;
	}
	int depth = mask->channelDepthInBits;
	if ( depth != 8 && depth != 16 ) return;
	int w = mask->w(), h = mask->h();
	// Points pack as 16-bit x and y; the source is read where the mask is.
	assert( w <= 65535 && h <= 65535 );
	assert( mask->channels == 1 && !mask->alphaChannel && mask->data && mask->regionFits() );
	assert( src->channels == 1 && !src->alphaChannel && src->channelDepthInBits == depth && src->data );
	assert( src->memW >= w && src->memH >= h );
	if ( x < 0 || y < 0 || x >= w || y >= h ) return;
	// A fill value of 0 would leave filled pixels fillable, and the fill
	// would never end: it fills nothing.
	if ( ( value & ( depth == 16 ? 0xffff : 0xff ) ) == 0 ) return;

	// Each filled pixel turns its own stack entry into one neighbour and pushes three more, so the
	// stack grows by at most three per pixel; 4·w·h + 4 entries cover the worst case.
	size_t need = 4 * (size_t)w * h + 4;
	if ( floodStack.size() < need ) floodStack.resize( need );
	size_t stackSize = floodStack.size(), stackTop = 0;
	int wide = depth == 16;
	auto at = []( ZBits* b, int px, int py, int wide_ ) -> unsigned {
		const unsigned char* p = b->row( py ) + (size_t)px * ( wide_ ? 2 : 1 );
		if ( !wide_ ) return p[0];
		uint16_t v;
		memcpy( &v, p, 2 );
		return v;
	};
	// A pixel joins the fill when src holds the seed's value and the mask there is still 0.
	// Writing the nonzero value into the mask marks the pixel as visited.
	unsigned seed = at( src, x, y, wide );
	// Each entry packs x into the high 16 bits and y into the low 16.
	floodStack[stackTop++] = (uint32_t)x << 16 | (uint32_t)y;
	while ( stackTop > 0 ) {
		uint32_t e = floodStack[stackTop - 1];
		int px = (int)( e >> 16 ), py = (int)( e & 0xffff );
		// Neighbours of column or row 0 wrap to 65535 through the 16-bit arithmetic below. The px
		// >= w and py >= h tests pop those together with the neighbours past the far edges.
		if ( px >= w || py >= h || at( mask, px, py, wide ) != 0 || at( src, px, py, wide ) != seed ) {
			stackTop--;
			continue;
		}
		unsigned char* m = mask->row( py ) + (size_t)px * ( wide ? 2 : 1 );
		if ( wide ) {
			uint16_t v = (uint16_t)value;
			memcpy( m, &v, 2 );
		} else {
			m[0] = (unsigned char)value;
		}
		// 8-bit masks record only some points: with recordMask 1, only points whose x and y are
		// both odd are kept, so a point on row 0 or column 0 never is.
		if ( points && count && *count < capacity &&
		     ( wide || ( ( px & recordMask ) && ( py & recordMask ) ) ) ) {
			points[2 * *count] = (short)px;
			points[2 * *count + 1] = (short)py;
			( *count )++;
		}
		uint16_t xs = (uint16_t)px, ys = (uint16_t)py;
		// The current entry is overwritten with the right neighbour rather than popped, so that
		// neighbour is visited after the other three.
		floodStack[stackTop - 1] = (uint32_t)(uint16_t)( xs + 1 ) << 16 | ys;
		assert( stackTop + 3 <= stackSize );
		floodStack[stackTop++] = (uint32_t)(uint16_t)( xs - 1 ) << 16 | ys;
		floodStack[stackTop++] = (uint32_t)xs << 16 | (uint16_t)( ys + 1 );
		floodStack[stackTop++] = (uint32_t)xs << 16 | (uint16_t)( ys - 1 );
	}
}

// ---------------------------------------------------------------- histograms

// Adds every sample's bin to counts; returns the number of samples.
template <class T> static int histogram( ZBits* src, int nBins, int step, T* counts ) {
	assert( src->channels == 1 );
	assert( nBins > 0 && step > 0 );
	int depth = src->channelDepthInBits;
	if ( depth != 8 && depth != 16 ) assert( 0 );
	// No data or an empty region gives no samples and leaves the counts as they were.
	if ( !src->data || src->w() <= 0 || src->h() <= 0 ) return 0;
	assert( src->regionFits() );
	int64_t top = depth == 8 ? 255 : 65535;
	int n = 0;
	for ( int y = 0; y < src->h(); y += step ) {
		const unsigned char* p = src->row( y );
		for ( int x = 0; x < src->w(); x += step ) {
			int64_t v;
			if ( depth == 8 ) {
				// Pixels are stepped by bytesPerPixel, so with an alpha channel only the first
				// byte or word of each pixel is sampled.
				v = p[x * src->bytesPerPixel()];
			} else {
				uint16_t s;
				memcpy( &s, p + (size_t)x * src->bytesPerPixel(), 2 );
				v = s;
			}
			// With 16 bins on 8-bit data, v = 128 gives 16·128/255 = 8, and v = 255 gives 16,
			// which is clamped to the last bin, 15.
			int64_t bin = nBins * v / top;
			if ( bin > nBins - 1 ) bin = nBins - 1;
			counts[bin] += 1;
			n++;
		}
	}
	return n;
}

int* zbitsHistogramI( ZBits* src, int nBins, int step, int* outCount ) {
	assert( src && nBins > 0 );
	// calloc zeroes the counts that the template only adds to; *outCount stays 0 when the source
	// gives no samples.
	int* counts = (int*)calloc( (size_t)nBins, sizeof( int ) );
	assert( counts );
	if ( outCount ) *outCount = 0;
	int n = histogram( src, nBins, step, counts );
	if ( outCount ) *outCount = n;
	return counts;
}

float* zbitsHistogramF( ZBits* src, int nBins, int step, int* outCount ) {
	assert( src && nBins > 0 );
	// Same as zbitsHistogramI, with the counts held as floats.
	float* counts = (float*)calloc( (size_t)nBins, sizeof( float ) );
	assert( counts );
	if ( outCount ) *outCount = 0;
	int n = histogram( src, nBins, step, counts );
	if ( outCount ) *outCount = n;
	return counts;
}
