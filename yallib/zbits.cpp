// Image buffers: descriptions by pixel type, aligned memory, regions, pixel
// getters, clone and transfer, row flip and byte reorder.
#include "zbits.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

// ---------------------------------------------------------------- construction

ZBits::ZBits() {
	// owned 0 and the null pointers are set first so that any create running afterwards finds
	// nothing to free.
	owned = 0;
	data = block = nullptr;
	defaults();
	memW = memH = 0;
	roiLeft = roiTop = roiRight = roiBottom = 0;
}

ZBits::ZBits( int w_, int h_, int type, int alloc_, int pow2 ) : ZBits() {
	create( w_, h_, type, alloc_, pow2 );
}

ZBits::ZBits( ZBitmapDesc* src, int alloc_, int pow2 ) : ZBits() {
	create( src, alloc_, pow2 );
}

ZBits::ZBits( ZBits* src, int alloc_, int pow2 ) : ZBits() {
	create( src, alloc_, pow2 );
}

ZBits::~ZBits() {
	// Inside the destructor this resolves to this class's clear; only an owned block is freed.
	ZBits::clear();
}

void ZBits::defaults() {
	channels = 1;
	alphaChannel = 0;
	channelDepthInBits = 8;
	depthIsSigned = 0;
	depthIsFloat = 0;
	// Four bytes are written to each, with no terminator.
	memcpy( colorModel, "GRAY", 4 );
	memcpy( channelSeq, "GRAY", 4 );
	reserved0 = 0;
	reserved1 = 0;
	reserved2 = 8;
	reserved3 = 0;
}

void ZBits::defaultDRules( int type ) {
	// Here type is the bytes per pixel: 2 is one 8-bit channel with alphaChannel 1, 4 is RGB with
	// alpha at index 3, and any other value stops at the assert.
	switch ( type ) {
	case 1:
		channels = 1;
		alphaChannel = 0;
		break;
	case 2:
		channels = 1;
		alphaChannel = 1;
		break;
	case 3:
		channels = 3;
		alphaChannel = 0;
		memcpy( colorModel, "RGB0", 4 );
		memcpy( channelSeq, "RGB0", 4 );
		break;
	case 4:
		channels = 3;
		alphaChannel = 3;
		memcpy( colorModel, "RGB0", 4 );
		memcpy( channelSeq, "RGBA", 4 );
		break;
	default:
		assert( 0 );
	}
	// Every accepted type ends at 8 bits, overriding any depth set before.
	channelDepthInBits = 8;
}

// The general rules of createCommon; an unknown type keeps 8-bit gray.
static void commonRules( ZBits* b, int type ) {
	// Unlike in defaultDRules, type 2 here means one 16-bit channel, 5 gray with alpha, 6 a 32-bit
	// float and 7 a 32-bit signed integer; type 1 keeps the 8-bit gray of defaults.
	switch ( type ) {
	case 1:
		break;
	case 2:
		b->channelDepthInBits = 16;
		break;
	case 3:
	case 4:
		b->defaultDRules( type );
		break;
	case 5:
		b->alphaChannel = 1;
		break;
	case 6:
		b->channelDepthInBits = 32;
		b->depthIsFloat = 1;
		break;
	case 7:
		b->channelDepthInBits = 32;
		b->depthIsSigned = 1;
		break;
	default:
		break;
	}
}

static void checkSize( int64_t w, int64_t h ) {
	assert( w >= 0 && h >= 0 && w <= ZBITMAP_MAX_DIM && h <= ZBITMAP_MAX_DIM );
}

void ZBits::create( int w_, int h_, int type, int alloc_, int pow2 ) {
	clear();
	defaults();
	checkSize( w_, h_ );
	setWH( w_, h_ );
	// Only the memory is padded and the region stays w × h: 100 × 30 gives memW 128, memH 32 and
	// the region (0, 0)–(100, 30).
	if ( pow2 ) {
		memW = zBitmapDescNP2( w_ );
		memH = zBitmapDescNP2( h_ );
		setROIxywh( 0, 0, w_, h_ );
	}
	// The rules run before alloc, so the pixel size is known by the time memBytes sizes the block.
	defaultDRules( type );
	if ( alloc_ ) alloc();
}

void ZBits::createCommon( int w_, int h_, int type, int alloc_, int pow2 ) {
	clear();
	defaults();
	checkSize( w_, h_ );
	setWH( w_, h_ );
	if ( pow2 ) {
		memW = zBitmapDescNP2( w_ );
		memH = zBitmapDescNP2( h_ );
		setROIxywh( 0, 0, w_, h_ );
	}
	commonRules( this, type );
	if ( alloc_ ) alloc();
}

void ZBits::create( ZBitmapDesc* src, int alloc_, int pow2 ) {
	assert( src );
	// A borrowing buffer must not describe more memory than the bitmap has.
	assert( alloc_ || !pow2 );
	clear();
	defaults();
	// src->d picks the layout, so d must be 1 to 4.
	defaultDRules( src->d );
	checkSize( src->memW, src->memH );
	memW = src->memW;
	memH = src->memH;
	// The region is src's visible area; with pow2 it widens to src's whole memory inside the
	// padded size.
	setROIxywh( 0, 0, src->w, src->h );
	if ( pow2 ) {
		memW = zBitmapDescNP2( src->memW );
		memH = zBitmapDescNP2( src->memH );
		setROIxywh( 0, 0, src->memW, src->memH );
	}
	if ( !alloc_ ) {
		// When borrowing, data points at src's pixels and block stays null, so neither clear nor
		// alloc frees them.
		data = src->bits;
		block = nullptr;
		owned = 0;
		return;
	}
	alloc();
	// Only the visible rows are copied; the padding stays as malloc left it.
	if ( src->bits ) copyBitsFrom( src );
}

void ZBits::create( ZBits* src, int alloc_, int pow2 ) {
	assert( src );
	// Without this return, clear would reset the very fields that are about to be copied.
	if ( src == this ) return;
	clear();
	channels = src->channels;
	alphaChannel = src->alphaChannel;
	channelDepthInBits = src->channelDepthInBits;
	depthIsSigned = src->depthIsSigned;
	depthIsFloat = src->depthIsFloat;
	memcpy( colorModel, src->colorModel, 4 );
	memcpy( channelSeq, src->channelSeq, 4 );
	reserved0 = src->reserved0;
	reserved1 = src->reserved1;
	reserved2 = src->reserved2;
	reserved3 = src->reserved3;
	memW = src->memW;
	memH = src->memH;
	roiLeft = src->roiLeft;
	roiTop = src->roiTop;
	roiRight = src->roiRight;
	roiBottom = src->roiBottom;
	owned = 0;
	// The description is copied but no pixels; data stays null unless alloc_ asks for new memory.
	data = block = nullptr;
	if ( pow2 ) {
		memW = zBitmapDescNP2( src->memW );
		memH = zBitmapDescNP2( src->memH );
		setROIxywh( 0, 0, src->memW, src->memH );
	}
	if ( alloc_ ) alloc();
}

// ---------------------------------------------------------------- virtual operations

void ZBits::clear() {
	// A borrowing buffer keeps every field and its data pointer; the create forms overwrite them
	// themselves.
	if ( !owned ) return;
	free( block );
	defaults();
	memW = memH = 0;
	roiLeft = roiTop = roiRight = roiBottom = 0;
	data = block = nullptr;
	owned = 0;
}

void ZBits::setWH( int w_, int h_ ) {
	memW = w_;
	memH = h_;
	setROIxywh( 0, 0, w_, h_ );
}

void ZBits::setROIxywh( int x, int y, int w_, int h_ ) {
	roiLeft = x;
	roiTop = y;
	// Right and bottom are exclusive: x 10 and w 5 give left 10 and right 15.
	roiRight = x + w_;
	roiBottom = y + h_;
}

void ZBits::setROIltrb( int l, int t, int r, int b ) {
	roiLeft = l;
	roiTop = t;
	roiRight = r;
	roiBottom = b;
}

// ---------------------------------------------------------------- memory

int64_t ZBits::memBytes() const {
	// One-bit pixels pack eight to a byte per channel, so 100 × 30 with one channel gives 3000 / 8
	// = 375 bytes.
	if ( channelDepthInBits == 1 ) return (int64_t)channels * ( (int64_t)memW * memH / 8 );
	return (int64_t)memW * memH * bytesPerPixel();
}

void ZBits::alloc() {
	// A borrowed buffer has block null, so its pixels are not freed here.
	if ( block ) free( block );
	block = data = nullptr;
	checkSize( memW, memH );
	int64_t bytes = memBytes();
	assert( bytes >= 0 && bytes <= ZBITMAP_MAX_BYTES );
	// Slack of 8 bytes per row (rows hold pixels only when there are bytes).
	int64_t size = bytes + ( bytes > 0 ? 8 * (int64_t)memH : 0 );
	// At least 16 bytes of slack are kept, because the alignment below moves data 1 to 16 bytes
	// past block; for example, 100 × 30 RGBA gives 12000 + 240 = 12240.
	if ( size < bytes + 16 ) size = bytes + 16;
	block = (unsigned char*)malloc( (size_t)size );
	assert( block );
	// block + 16 is rounded down to a multiple of 16: a block at 0x1008 gives data 0x1010, and a
	// block at 0x1000 also gives 0x1010. The memory is not zeroed.
	data = (unsigned char*)( ( (uintptr_t)block + 16 ) & ~(uintptr_t)15 );
	owned = 1;
}

void ZBits::upsizePow2() {
	// Only the description changes: 100 × 30 becomes memory 128 × 32 with region 100 × 30, and the
	// block is sized by a later alloc.
	int oldW = memW, oldH = memH;
	memW = zBitmapDescNP2( oldW );
	memH = zBitmapDescNP2( oldH );
	setROIxywh( 0, 0, oldW, oldH );
}

void ZBits::copyBitsFrom( ZBitmapDesc* src ) {
	int bpp = bytesPerPixel();
	assert( src && src->bits && data && regionFits() );
	assert( src->d == bpp && src->memW >= w() && src->memH >= h() );
	// The copy goes row by row because src's memW and this buffer's memW may differ; each row
	// copies w() · bytes-per-pixel bytes.
	for ( int r = 0; r < h(); r++ )
		memcpy( row( r ), src->row( r ), (size_t)w() * bpp );
}

void ZBits::fill( int value ) {
	// The fill runs from data over memBytes, padding included; the slack outside it stays as it
	// was.
	if ( data ) memset( data, value & 0xff, (size_t)memBytes() );
}

int ZBits::specEquals( const ZBits& o ) const {
	// This compares the layout, the depth flags, both four-byte names, the first three reserved
	// fields, the memory size and roiLeft.
	return channels == o.channels && alphaChannel == o.alphaChannel &&
	       channelDepthInBits == o.channelDepthInBits && depthIsSigned == o.depthIsSigned &&
	       depthIsFloat == o.depthIsFloat && !memcmp( colorModel, o.colorModel, 4 ) &&
	       !memcmp( channelSeq, o.channelSeq, 4 ) && reserved0 == o.reserved0 && reserved1 == o.reserved1 &&
	       reserved2 == o.reserved2 && memW == o.memW && memH == o.memH && roiLeft == o.roiLeft;
}

int ZBits::getPixel( int x, int y ) const {
	// The bounds are the memory size, not the region.
	assert( data && x >= 0 && y >= 0 && x < memW && y < memH );
	const unsigned char* p = row( y ) + (int64_t)x * bytesPerPixel();
	switch ( bytesPerPixel() ) {
	case 1:
		return p[0];
	case 2: {
		uint16_t v;
		memcpy( &v, p, 2 );
		return v;
	}
	case 3:
		// The bytes are packed little-endian: bytes 1, 2, 3 give 0x030201.
		return p[0] | p[1] << 8 | p[2] << 16;
	case 4: {
		if ( depthIsFloat ) {
			float f;
			memcpy( &f, p, 4 );
			// truncated toward zero, held inside the int range
			if ( !( f > -2147483648.0f ) ) return f != f ? 0 : INT32_MIN;
			if ( f >= 2147483648.0f ) return INT32_MAX;
			return (int)f;
		}
		// Non-float four-byte pixels read as signed, so all bytes 0xFF give −1.
		int32_t v;
		memcpy( &v, p, 4 );
		return v;
	}
	default:
		assert( 0 );
	}
	return 0;
}

float ZBits::getPixelF( int x, int y ) const {
	assert( data && x >= 0 && y >= 0 && x < memW && y < memH );
	const unsigned char* p = row( y ) + (int64_t)x * bytesPerPixel();
	switch ( bytesPerPixel() ) {
	case 1:
		return p[0];
	case 2: {
		uint16_t v;
		memcpy( &v, p, 2 );
		return v;
	}
	case 3:
		return (float)( p[0] | p[1] << 8 | p[2] << 16 );
	case 4: {
		if ( depthIsFloat ) {
			float f;
			memcpy( &f, p, 4 );
			return f;
		}
		// Unlike in getPixel, four non-float bytes read as unsigned: all bytes 0xFF give about
		// 4.29e9, not −1.
		uint32_t v;
		memcpy( &v, p, 4 );
		return (float)v;
	}
	default:
		assert( 0 );
	}
	return 0;
}

void ZBits::clone( ZBits* src ) {
	assert( src && src != this );
	clear();
	// This allocates the same memW and memH as src, so memBytes below equals src's and the copy
	// includes the padding.
	create( src, 1, 0 );
	if ( src->data ) memcpy( data, src->data, (size_t)memBytes() );
	setROIltrb( src->roiLeft, src->roiTop, src->roiRight, src->roiBottom );
}

void ZBits::transferOwnershipFrom( ZBits* src ) {
	assert( src );
	if ( src == this ) return;
	clear();
	// This takes the description only; the pointers follow, and src keeps its description with no
	// pixels and owned 0, so its clear frees nothing.
	create( src, 0, 0 );
	data = src->data;
	block = src->block;
	owned = 1;
	src->owned = 0;
	src->data = nullptr;
	src->block = nullptr;
}

// ---------------------------------------------------------------- free functions

void zbitsInvert( ZBits* bits ) {
	assert( bits );
	if ( !bits->data ) return;
	size_t rowBytes = (size_t)bits->memW * bits->bytesPerPixel();
	std::vector<unsigned char> tmp( rowBytes );
	// Whole memory rows swap in pairs; with an odd memH the middle row stays.
	for ( int r = 0; r < bits->memH / 2; r++ ) {
		unsigned char* a = bits->row( r );
		unsigned char* b = bits->row( bits->memH - 1 - r );
		memcpy( tmp.data(), a, rowBytes );
		memcpy( a, b, rowBytes );
		memcpy( b, tmp.data(), rowBytes );
	}
}

void zbitsByteReorder( ZBits* bits ) {
	assert( bits );
	// Only 8-bit three-channel buffers change; any other buffer returns untouched.
	if ( bits->channels != 3 || bits->channelDepthInBits != 8 || !bits->data ) return;
	assert( bits->regionFits() );
	// Pixels are 4 bytes when alphaChannel is non-zero; bytes 0 and 2 swap, turning RGB into BGR
	// and back.
	int step = bits->alphaChannel ? 4 : 3;
	for ( int y = 0; y < bits->h(); y++ ) {
		unsigned char* p = bits->row( y );
		for ( int x = 0; x < bits->w(); x++, p += step ) {
			unsigned char t = p[0];
			p[0] = p[2];
			p[2] = t;
		}
	}
}
