// Image buffers: creation per pixel type, aligned memory, regions, pixel
// getters, clone and transfer, flips; and the operations (conversion,
// threshold, frame average, flood fill, histograms) against hand values.
#include "zbits.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <utility>

namespace {

// Writes each listed value as one byte, truncated to unsigned char, from the first byte of row r
// onward; the caller keeps the list within that row's memory.
void setRow( ZBits& b, int r, std::initializer_list<int> bytes ) {
	unsigned char* p = b.row( r );
	for ( int v : bytes )
		*p++ = (unsigned char)v;
}

} // namespace

// ---------------------------------------------------------------- buffers

TEST( ZBitsCreate, PlainBitmapRulesAndGeneralRules ) {
	// Each row gives the pixel type, whether createCommon (1) or create (0) builds it, and the
	// layout expected. Type 2 shows how the two differ: create makes one 8-bit gray channel plus
	// alpha (2 bytes), while createCommon makes one 16-bit gray channel (2 bytes, no alpha).
	struct Case {
		int type, common, channels, alpha, depth, isSigned, isFloat;
		const char *model, *seq;
		int bpp;
	} cases[] = {
	    { 1, 0, 1, 0, 8, 0, 0, "GRAY", "GRAY", 1 },  { 2, 0, 1, 1, 8, 0, 0, "GRAY", "GRAY", 2 },
	    { 3, 0, 3, 0, 8, 0, 0, "RGB0", "RGB0", 3 },  { 4, 0, 3, 3, 8, 0, 0, "RGB0", "RGBA", 4 },
	    { 1, 1, 1, 0, 8, 0, 0, "GRAY", "GRAY", 1 },  { 2, 1, 1, 0, 16, 0, 0, "GRAY", "GRAY", 2 },
	    { 3, 1, 3, 0, 8, 0, 0, "RGB0", "RGB0", 3 },  { 4, 1, 3, 3, 8, 0, 0, "RGB0", "RGBA", 4 },
	    { 5, 1, 1, 1, 8, 0, 0, "GRAY", "GRAY", 2 },  { 6, 1, 1, 0, 32, 0, 1, "GRAY", "GRAY", 4 },
	    { 7, 1, 1, 0, 32, 1, 0, "GRAY", "GRAY", 4 }, { 9, 1, 1, 0, 8, 0, 0, "GRAY", "GRAY", 1 },
	};
	// Every case uses a fresh 5 × 3 buffer. Besides the per-type fields, each one must report
	// reserved2 as 8 and own its memory.
	for ( auto& c : cases ) {
		ZBits b;
		if ( c.common )
			b.createCommon( 5, 3, c.type, 1, 0 );
		else
			b.create( 5, 3, c.type, 1, 0 );
		EXPECT_EQ( c.channels, b.channels ) << c.type << " " << c.common;
		EXPECT_EQ( c.alpha, b.alphaChannel ) << c.type;
		EXPECT_EQ( c.depth, b.channelDepthInBits ) << c.type;
		EXPECT_EQ( c.isSigned, b.depthIsSigned ) << c.type;
		EXPECT_EQ( c.isFloat, b.depthIsFloat ) << c.type;
		EXPECT_EQ( 0, memcmp( c.model, b.colorModel, 4 ) ) << c.type;
		EXPECT_EQ( 0, memcmp( c.seq, b.channelSeq, 4 ) ) << c.type;
		EXPECT_EQ( c.bpp, b.bytesPerPixel() ) << c.type;
		EXPECT_EQ( 8, b.reserved2 );
		EXPECT_EQ( 1, b.owned );
	}
	ZBits b;
	// Type 9 is accepted only by createCommon; create rejects it through the assertion whose text
	// is '0'.
	EXPECT_DEATH( b.create( 2, 2, 9, 1, 0 ), "'0'" );
	EXPECT_DEATH( b.create( -1, 2, 1, 1, 0 ), "" );
	// 2^20 · 2^20 pixels of 4 bytes is 2^42 bytes (4 TiB), over the allowed byte count, so
	// creation aborts before any allocation.
	EXPECT_DEATH( b.create( 1 << 20, 1 << 20, 4, 1, 0 ), "bytes <= ZBITMAP_MAX_BYTES" );
}

TEST( ZBitsCreate, PaddedMemoryOnA16ByteBoundary ) {
	// With the last argument 1, the memory rounds up to powers of two (100 → 128, 50 → 64) while
	// w() and h() stay 100 × 50.
	ZBits b( 100, 50, 3, 1, 1 );
	EXPECT_EQ( 128, b.memW );
	EXPECT_EQ( 64, b.memH );
	EXPECT_EQ( 100, b.w() );
	EXPECT_EQ( 50, b.h() );
	EXPECT_EQ( 0, b.roiLeft );
	// data is aligned to 16 and lies between 1 and 16 bytes past the start of block, so the block
	// carries the alignment slack.
	EXPECT_EQ( 0u, (uintptr_t)b.data % 16 );
	EXPECT_GT( b.data, b.block );
	EXPECT_LE( b.data, b.block + 16 );
	// The whole padded memory is writable (AddressSanitizer watches the block).
	memset( b.data, 1, 128 * 64 * 3 );

	ZBits one( 1, 1, 1, 1, 0 );
	EXPECT_EQ( 0u, (uintptr_t)one.data % 16 );
	one.data[0] = 7;
	EXPECT_EQ( 7, one.getPixel( 0, 0 ) );

	// A 0 × 0 buffer still gets a non-null data pointer, but memBytes is 0.
	ZBits empty( 0, 0, 1, 1, 0 );
	EXPECT_NE( nullptr, empty.data );
	EXPECT_EQ( 0, empty.memBytes() );
	// No pixels, many rows: the row slack is not taken (it was 4 GiB here).
	ZBits tall;
	// setWH followed by alloc is the two-step form of creation; a width of 0 must keep the total
	// at 0 bytes however many rows there are.
	tall.setWH( 0, 1 << 29 );
	tall.alloc();
	EXPECT_NE( nullptr, tall.data );
	EXPECT_EQ( 0, tall.memBytes() );
}

TEST( ZBitsCreate, FromAPlainBitmapBorrowedOrCopied ) {
	ZBitmapDesc bm;
	// allocQWord pads the 3-pixel rows to a memory width of 8, so the bitmap holds 8 · 2 · 3 = 48
	// bytes, each set to its own index.
	bm.allocQWord( 3, 2, 3 );
	for ( int i = 0; i < 8 * 2 * 3; i++ )
		bm.bits[i] = (unsigned char)i;

	ZBits borrowed( &bm, 0, 0 );
	EXPECT_EQ( bm.bits, borrowed.data );
	EXPECT_EQ( 0, borrowed.owned );
	EXPECT_EQ( 8, borrowed.memW );
	EXPECT_EQ( 3, borrowed.w() );
	borrowed.clear(); // a borrowing buffer stays exactly as it was
	EXPECT_EQ( bm.bits, borrowed.data );
	EXPECT_EQ( 3, borrowed.channels );
	EXPECT_DEATH( ZBits( &bm, 0, 1 ), "alloc_ \\|\\| !pow2" );

	ZBits copied( &bm, 1, 0 );
	EXPECT_EQ( 1, copied.owned );
	EXPECT_NE( bm.bits, copied.data );
	EXPECT_EQ( 0, memcmp( copied.row( 1 ), bm.row( 1 ), 9 ) );

	// Copying with the third argument 1 keeps the memory at 8 × 2, since both are already powers
	// of two, and widens the region to all 8 pixels. Row 1 therefore matches the bitmap over 8 · 3
	// = 24 bytes.
	ZBits padded( &bm, 1, 1 );
	EXPECT_EQ( 8, padded.memW );
	EXPECT_EQ( 2, padded.memH );
	EXPECT_EQ( 8, padded.w() ) << "the region becomes the bitmap's memory";
	EXPECT_EQ( 0, memcmp( padded.row( 1 ), bm.row( 1 ), 24 ) );
}

TEST( ZBitsRegion, SettersAndSpecEquals ) {
	ZBits a( 64, 64, 1, 0, 0 ), b( 64, 64, 1, 0, 0 );
	// From x 10, y 20, w 30, h 40: right = 10 + 30 = 40 and bottom = 20 + 40 = 60. Below, top 5
	// with bottom 64 gives h() = 59.
	a.setROIxywh( 10, 20, 30, 40 );
	EXPECT_EQ( 40, a.roiRight );
	EXPECT_EQ( 60, a.roiBottom );
	EXPECT_EQ( 30, a.w() );
	EXPECT_EQ( 40, a.h() );
	a.setROIltrb( 0, 5, 64, 64 );
	EXPECT_EQ( 59, a.h() );
	EXPECT_TRUE( a.specEquals( b ) ) << "only roiLeft of the region counts";
	a.setROIltrb( 1, 5, 64, 64 );
	EXPECT_FALSE( a.specEquals( b ) );
	// setWH resets the region, so roiLeft returns to 0 and the specs match again. Changing
	// channels on b breaks the match.
	a.setWH( 64, 64 );
	EXPECT_TRUE( a.specEquals( b ) );
	b.channels = 3;
	EXPECT_FALSE( a.specEquals( b ) );

	ZBits c( 100, 20, 1, 0, 0 );
	// upsizePow2 rounds an existing buffer's memory up to 128 × 32 and leaves the 100 × 20 region
	// alone.
	c.upsizePow2();
	EXPECT_EQ( 128, c.memW );
	EXPECT_EQ( 32, c.memH );
	EXPECT_EQ( 100, c.w() );
	EXPECT_EQ( 20, c.h() );
}

TEST( ZBitsPixels, GettersByBytesPerPixel ) {
	ZBits three( 2, 1, 3, 1, 0 );
	setRow( three, 0, { 0x11, 0x22, 0x33, 0, 0, 0 } );
	// The three bytes read as one value with the first byte lowest: 0x11, 0x22, 0x33 gives
	// 0x332211.
	EXPECT_EQ( 0x332211, three.getPixel( 0, 0 ) );
	EXPECT_EQ( (float)0x332211, three.getPixelF( 0, 0 ) );

	ZBits f;
	f.createCommon( 1, 1, 6, 1, 0 );
	float v = 2.75f;
	memcpy( f.data, &v, 4 );
	// For a float pixel, getPixel truncates toward zero: 2.75 gives 2 and −2.75 gives −2.
	EXPECT_EQ( 2, f.getPixel( 0, 0 ) );
	EXPECT_EQ( 2.75f, f.getPixelF( 0, 0 ) );
	v = -2.75f;
	memcpy( f.data, &v, 4 );
	EXPECT_EQ( -2, f.getPixel( 0, 0 ) );

	ZBits s16;
	s16.createCommon( 1, 1, 2, 1, 0 );
	uint16_t w16 = 65535;
	memcpy( s16.data, &w16, 2 );
	EXPECT_EQ( 65535, s16.getPixel( 0, 0 ) );

	ZBits u32;
	u32.createCommon( 1, 1, 7, 1, 0 );
	uint32_t big = 0xFFFFFFFFu;
	memcpy( u32.data, &big, 4 );
	// The 32-bit type's four 0xFF bytes read as −1 through getPixel. getPixelF gives 4294967295,
	// which rounds to 4294967296 as a float.
	EXPECT_EQ( -1, u32.getPixel( 0, 0 ) );
	EXPECT_EQ( 4294967296.0f, u32.getPixelF( 0, 0 ) );

	ZBits wide;
	wide.createCommon( 1, 1, 2, 1, 0 );
	// Three 16-bit channels make six bytes per pixel, a size getPixel has no case for, so it
	// aborts.
	wide.channels = 3; // six bytes per pixel
	EXPECT_DEATH( wide.getPixel( 0, 0 ), "'0'" );
	// x = 2 on a buffer two pixels wide lies past the memory, and the read aborts.
	EXPECT_DEATH( three.getPixel( 2, 0 ), "" ) << "outside the memory";
}

TEST( ZBitsOwnership, CloneCopiesAndTransferMovesWithoutDoubleFrees ) {
	ZBits a( 3, 2, 4, 1, 1 );
	a.fill( 0x5A );
	a.setROIltrb( 1, 1, 3, 2 );
	ZBits b;
	// clone copies the whole memory into a new block and copies the region too (top 1, bottom 2).
	b.clone( &a );
	EXPECT_NE( a.data, b.data );
	EXPECT_EQ( 0, memcmp( a.data, b.data, (size_t)a.memBytes() ) );
	EXPECT_EQ( 1, b.roiTop );
	EXPECT_EQ( 2, b.roiBottom );

	ZBits* src = new ZBits( 4, 4, 1, 1, 0 );
	src->fill( 9 );
	unsigned char* d = src->data;
	ZBits target;
	// After the transfer the target holds the same block and owns it. The source keeps only its
	// size fields, with data null and owned 0.
	target.transferOwnershipFrom( src );
	EXPECT_EQ( d, target.data );
	EXPECT_EQ( 1, target.owned );
	EXPECT_EQ( 0, src->owned );
	EXPECT_EQ( nullptr, src->data ) << "the source keeps no pointer into the moved memory";
	EXPECT_EQ( 4, src->memW ) << "it keeps its description";
	src->~ZBits(); // frees nothing
	::operator delete( src );
	EXPECT_EQ( 9, target.getPixel( 3, 3 ) ); // still alive
	// Clearing an owning buffer frees its block and resets data to null and memW to 0.
	target.clear();
	EXPECT_EQ( nullptr, target.data );
	EXPECT_EQ( 0, target.memW );
}

TEST( ZBitsFlips, InvertAllRowsAndReorderBytes ) {
	ZBits b( 1, 3, 1, 1, 0 );
	b.data[0] = 1, b.data[1] = 2, b.data[2] = 3;
	// zbitsInvert reverses the row order. In a 1 × 3 buffer the column 1, 2, 3 becomes 3, 2, 1,
	// and a buffer with one row stays the same.
	zbitsInvert( &b );
	EXPECT_EQ( 3, b.data[0] );
	EXPECT_EQ( 2, b.data[1] );
	EXPECT_EQ( 1, b.data[2] );
	ZBits one( 3, 1, 1, 1, 0 );
	setRow( one, 0, { 4, 5, 6 } );
	zbitsInvert( &one );
	EXPECT_EQ( 4, one.data[0] );

	ZBits rgba( 2, 1, 4, 1, 0 );
	rgba.setROIxywh( 0, 0, 1, 1 );
	setRow( rgba, 0, { 1, 2, 3, 4, 5, 6, 7, 8 } );
	// The region covers only the first pixel, so only its first and third bytes swap (1, 2, 3 → 3,
	// 2, 1). The second pixel and a one-channel buffer are left as they were.
	zbitsByteReorder( &rgba );
	const unsigned char want[] = { 3, 2, 1, 4, 5, 6, 7, 8 };
	EXPECT_EQ( 0, memcmp( rgba.data, want, 8 ) );
	ZBits gray( 2, 1, 1, 1, 0 );
	setRow( gray, 0, { 1, 2 } );
	zbitsByteReorder( &gray );
	EXPECT_EQ( 1, gray.data[0] );
}

// ---------------------------------------------------------------- operations

TEST( ZBitsConvert, LayoutsByTheTable ) {
	// The test expects each gray byte to be the largest of the three color bytes: 200 from 10,
	// 200, 30 and 250 from 250, 5, 6.
	ZBits rgb( 2, 1, 3, 1, 0 );
	setRow( rgb, 0, { 10, 200, 30, 250, 5, 6 } );
	ZBits gray( 2, 1, 1, 0, 0 );
	// The destination starts with no memory of its own but with a memory size of 4 × 2 set by
	// hand. The conversion allocates that memory (owned becomes 1) and zeroes the six bytes
	// outside the 2 × 1 region.
	gray.memW = 4; // padding in the destination row
	gray.memH = 2;
	zbitsConvert( &rgb, &gray );
	EXPECT_EQ( 1, gray.owned );
	EXPECT_EQ( 200, gray.data[0] );
	EXPECT_EQ( 250, gray.data[1] );
	for ( int i = 2; i < 8; i++ )
		EXPECT_EQ( 0, gray.data[i] ) << "padding zero after a conversion";

	gray.data[0] = 9;
	ZBits rgba( 2, 1, 4, 1, 0 );
	// Gray goes to RGBA by repeating the value three times, with alpha 255. RGBA goes to RGB by
	// dropping alpha, and RGB goes to RGBA by adding 255.
	zbitsConvert( &gray, &rgba );
	const unsigned char g4[] = { 9, 9, 9, 255, 250, 250, 250, 255 };
	EXPECT_EQ( 0, memcmp( rgba.data, g4, 8 ) );

	ZBits back( 2, 1, 3, 1, 0 );
	zbitsConvert( &rgba, &back );
	const unsigned char g3[] = { 9, 9, 9, 250, 250, 250 };
	EXPECT_EQ( 0, memcmp( back.data, g3, 6 ) );
	zbitsConvert( &rgb, &rgba );
	const unsigned char c4[] = { 10, 200, 30, 255, 250, 5, 6, 255 };
	EXPECT_EQ( 0, memcmp( rgba.data, c4, 8 ) );

	// Gray with alpha keeps its alpha into and out of four bytes.
	ZBits ga( 1, 1, 2, 1, 0 );
	setRow( ga, 0, { 40, 7 } );
	ZBits ga4( 1, 1, 4, 1, 0 );
	// A gray-and-alpha pixel (40, 7) becomes 40, 40, 40, with its alpha 7 kept in the fourth byte.
	zbitsConvert( &ga, &ga4 );
	const unsigned char a4[] = { 40, 40, 40, 7 };
	EXPECT_EQ( 0, memcmp( ga4.data, a4, 4 ) );

	// Widths and heights must match, and both sides need 8-bit channels. The 16-bit gray buffer
	// fails whether it is the source or the destination.
	ZBits wrongW( 3, 1, 3, 1, 0 ), wrongH( 2, 2, 3, 1, 0 ), deep;
	deep.createCommon( 2, 1, 2, 1, 0 );
	EXPECT_DEATH( zbitsConvert( &rgb, &wrongW ), "src->w\\(\\) == dst->w\\(\\)" );
	EXPECT_DEATH( zbitsConvert( &rgb, &wrongH ), "src->h\\(\\) == dst->h\\(\\)" );
	EXPECT_DEATH( zbitsConvert( &deep, &rgb ), "src->channelDepthInBits == 8" );
	EXPECT_DEATH( zbitsConvert( &rgb, &deep ), "dst->channelDepthInBits == 8" );
}

TEST( ZBitsThreshold, AtAndBelowTheThreshold ) {
	ZBits b( 4, 1, 1, 1, 0 );
	setRow( b, 0, { 127, 128, 0, 255 } );
	// Values at or above 128 become 255 and values below become 0, so 127 → 0 and 128 → 255. A
	// third argument of 1 swaps the two results.
	zbitsThresh( &b, 128, 0 );
	const unsigned char plain[] = { 0, 255, 0, 255 };
	EXPECT_EQ( 0, memcmp( b.data, plain, 4 ) );
	setRow( b, 0, { 127, 128, 0, 255 } );
	zbitsThresh( &b, 128, 1 );
	const unsigned char inverted[] = { 255, 0, 255, 0 };
	EXPECT_EQ( 0, memcmp( b.data, inverted, 4 ) );
	ZBits rgb( 1, 1, 3, 1, 0 );
	EXPECT_DEATH( zbitsThresh( &rgb, 1, 0 ), "src->channels == 1" );
}

TEST( ZBitsAverage, TruncatedMeanOfFrames ) {
	ZBits a( 3, 1, 1, 1, 0 ), b( 3, 1, 1, 1, 0 ), c( 3, 1, 1, 1, 0 ), dst( 3, 1, 1, 1, 0 );
	setRow( a, 0, { 1, 255, 0 } );
	setRow( b, 0, { 2, 255, 0 } );
	setRow( c, 0, { 0, 255, 9 } );
	ZBits* two[] = { &a, &b };
	// Sums are divided by the frame count with truncation. Over three frames, (1 + 2 + 0) / 3 = 1
	// and (0 + 0 + 9) / 3 = 3.
	zbitsAverageFrames( two, 2, &dst );
	EXPECT_EQ( 1, dst.data[0] ) << "(1 + 2) / 2 truncates";
	EXPECT_EQ( 255, dst.data[1] );
	ZBits* three[] = { &a, &b, &c };
	zbitsAverageFrames( three, 3, &dst );
	EXPECT_EQ( 1, dst.data[0] );
	EXPECT_EQ( 3, dst.data[2] );
	// With a count of 0 the destination is still written: the pixel that held 255 becomes 0.
	zbitsAverageFrames( three, 0, &dst );
	EXPECT_EQ( 0, dst.data[1] );
	ZBits small( 2, 1, 1, 1, 0 );
	ZBits* bad[] = { &a, &small };
	EXPECT_DEATH( zbitsAverageFrames( bad, 2, &dst ),
	              "arrayOfBitsToAvg\\[j\\]->w\\(\\) == dstBits->w\\(\\)" );
}

TEST( ZBitsFloodFill, FillsTheSeedsAreaAndRecordsPoints ) {
	// A 5 × 4 picture: a ring of 1s around 0s, and a lone 0 outside.
	const char* rows[] = { "11111", "10010", "10010", "11110" };
	ZBits src( 5, 4, 1, 1, 0 ), mask( 5, 4, 1, 1, 0 );
	for ( int y = 0; y < 4; y++ )
		for ( int x = 0; x < 5; x++ )
			src.row( y )[x] = (unsigned char)( rows[y][x] - '0' );
	mask.fill( 0 );
	short pts[64];
	int count = 32;
	// The fill starts at (1, 1), where the source is 0. On entry count is the capacity of pts (32
	// points); on return it is the number of (x, y) pairs recorded. Only the four inner zeros,
	// walled in by 1s, are filled.
	zbitsFloodFill( &src, &mask, 1, 1, 200, pts, &count, 0xffff );
	std::set<std::pair<int, int>> filled, recorded;
	for ( int y = 0; y < 4; y++ )
		for ( int x = 0; x < 5; x++ )
			if ( mask.row( y )[x] ) {
				EXPECT_EQ( 200, mask.row( y )[x] );
				filled.insert( { x, y } );
			}
	std::set<std::pair<int, int>> inner = { { 1, 1 }, { 2, 1 }, { 1, 2 }, { 2, 2 } };
	EXPECT_EQ( inner, filled );
	ASSERT_EQ( 4, count );
	for ( int i = 0; i < count; i++ )
		recorded.insert( { pts[2 * i], pts[2 * i + 1] } );
	EXPECT_EQ( inner, recorded );

	// A seed whose mask pixel is already set fills nothing.
	count = 32;
	// The seed's mask pixel already holds 200, so no point is recorded and the 200 is kept rather
	// than overwritten with 100.
	zbitsFloodFill( &src, &mask, 2, 2, 100, pts, &count, 0xffff );
	EXPECT_EQ( 0, count );
	EXPECT_EQ( 200, mask.row( 2 )[2] );

	// recordMask 1: only points with odd x and odd y are recorded.
	mask.fill( 0 );
	count = 32;
	// From (0, 0) the area is the ring of 1s. Of its points, only (3, 1), (1, 3) and (3, 3) have
	// both coordinates odd.
	zbitsFloodFill( &src, &mask, 0, 0, 1, pts, &count, 1 );
	for ( int i = 0; i < count; i++ ) {
		EXPECT_EQ( 1, pts[2 * i] & 1 );
		EXPECT_EQ( 1, pts[2 * i + 1] & 1 );
	}
	EXPECT_EQ( 3, count ); // (3, 1), (1, 3) and (3, 3) of the ring

	// The capacity bounds the recording; a fill value of 0 fills nothing.
	mask.fill( 0 );
	count = 1;
	zbitsFloodFill( &src, &mask, 0, 0, 1, pts, &count, 0xffff );
	EXPECT_EQ( 1, count );
	mask.fill( 0 );
	count = 32;
	// On an 8-bit mask the fill value 0x100 keeps only its low byte, which is 0.
	zbitsFloodFill( &src, &mask, 0, 0, 0x100, pts, &count, 0xffff );
	EXPECT_EQ( 0, count );

	// 16-bit: a one-pixel area records its point.
	ZBits s16, m16;
	s16.createCommon( 3, 1, 2, 1, 0 );
	m16.createCommon( 3, 1, 2, 1, 0 );
	uint16_t sv[3] = { 5, 6, 5 };
	memcpy( s16.data, sv, 6 );
	m16.fill( 0 );
	count = 8;
	// On 16-bit pixels the seed value 6 differs from both neighbours (5), so the area is the seed
	// alone, written with the full 16-bit value 0x1234.
	zbitsFloodFill( &s16, &m16, 1, 0, 0x1234, pts, &count, 0 );
	EXPECT_EQ( 1, count );
	EXPECT_EQ( 1, pts[0] );
	EXPECT_EQ( 0, pts[1] );
	EXPECT_EQ( 0x1234, m16.getPixel( 1, 0 ) );
	EXPECT_EQ( 0, m16.getPixel( 0, 0 ) );

	// A seed outside the mask's region fills nothing.
	count = 8;
	// x = 7 lies past the 3-pixel width, so nothing is filled or recorded.
	zbitsFloodFill( &s16, &m16, 7, 0, 1, pts, &count, 0 );
	EXPECT_EQ( 0, count );
}

TEST( ZBitsFloodFill, AWholeLargeAreaFitsTheStack ) {
	ZBits src( 300, 200, 1, 1, 0 ), mask( 300, 200, 1, 1, 0 );
	src.fill( 3 );
	mask.fill( 0 );
	// All 300 · 200 = 60,000 pixels share one value and must all be marked. Null pts and count
	// mean nothing is recorded.
	zbitsFloodFill( &src, &mask, 150, 100, 1, nullptr, nullptr, 0 );
	for ( int y = 0; y < 200; y++ )
		for ( int x = 0; x < 300; x++ )
			ASSERT_EQ( 1, mask.row( y )[x] ) << x << "," << y;
}

TEST( ZBitsHistogram, BinEdgesAndSampling ) {
	ZBits b( 4, 1, 1, 1, 0 );
	setRow( b, 0, { 0, 128, 255, 25 } );
	int n = -1;
	// The arguments are the buffer, the bin count, the sampling step and an optional pixel-count
	// output. A bin is value · bins / 255, truncated, with 255 landing in the last bin: 25 · 10 /
	// 255 = 0.98 gives bin 0. The caller frees the result.
	int* h = zbitsHistogramI( &b, 10, 1, &n );
	EXPECT_EQ( 4, n );
	EXPECT_EQ( 1, h[9] ) << "255 into the last bin";
	EXPECT_EQ( 1, h[5] ) << "128 · 10 / 255 = 5";
	EXPECT_EQ( 2, h[0] ) << "0 and 25 (250 / 255 = 0)";
	free( h );
	h = zbitsHistogramI( &b, 1024, 1, nullptr );
	EXPECT_EQ( 1, h[1023] );
	EXPECT_EQ( 1, h[514] ) << "128 · 1024 / 255 = 514.0";
	free( h );

	ZBits w;
	w.createCommon( 2, 1, 2, 1, 0 );
	uint16_t v[2] = { 65535, 32767 };
	memcpy( w.data, v, 4 );
	// For 16-bit pixels the top value is 65535: 32767 · 4 / 65535 = 1.99 gives bin 1. The float
	// histogram counts in floats.
	float* hf = zbitsHistogramF( &w, 4, 1, &n );
	EXPECT_EQ( 2, n );
	EXPECT_EQ( 1.0f, hf[3] );
	EXPECT_EQ( 1.0f, hf[1] ) << "32767 · 4 / 65535 = 1";
	free( hf );

	ZBits five( 5, 5, 1, 1, 0 );
	five.fill( 7 );
	// A step of 2 on 5 × 5 samples x and y in {0, 2, 4}, which is 9 pixels.
	h = zbitsHistogramI( &five, 2, 2, &n );
	EXPECT_EQ( 9, n );
	EXPECT_EQ( 9, h[0] );
	free( h );

	ZBits none( 0, 0, 1, 1, 0 );
	// An empty buffer still returns zeroed bins and a count of 0.
	h = zbitsHistogramI( &none, 3, 1, &n );
	EXPECT_EQ( 0, n );
	EXPECT_EQ( 0, h[0] + h[1] + h[2] );
	free( h );

	ZBits rgb( 1, 1, 3, 1, 0 );
	// Only one-channel buffers are accepted, and a float buffer aborts on the '0' assertion.
	EXPECT_DEATH( free( zbitsHistogramI( &rgb, 2, 1, nullptr ) ), "src->channels == 1" );
	ZBits f;
	f.createCommon( 1, 1, 6, 1, 0 );
	EXPECT_DEATH( free( zbitsHistogramI( &f, 2, 1, nullptr ) ), "'0'" );
}
