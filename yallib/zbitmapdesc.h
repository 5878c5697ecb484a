// ZBitmapDesc: the plain bitmap descriptor, a block of pixels of one to four
// bytes each described by its visible size and the size of its memory.
//
// Pixel (x, y) begins at bits + (y·memW + x)·d; row 0 is the first row in
// memory; the visible pixels are the first w of each of the first h rows
// (memW >= w, memH >= h). A descriptor frees bits only when owned is set; a
// default descriptor has every field zero and no pixels.
//
// The memory size may be padded so that the block can go to OpenGL as a
// texture unchanged:
//   init / alloc           memW = w                 memH = h
//   initP2 / allocP2       memW = np2(w)            memH = np2(h)
//   initP2W / allocP2W     memW = np2(w)            memH = h
//   initSP2 / allocSP2     memW = memH = max(np2(w), np2(h))
//   initQWord / allocQWord memW = w rounded up to 8 pixels, memH = h
// where np2(x) is the smallest power of two >= x and >= 2. The init* forms
// borrow the caller's pointer; the alloc* forms own zeroed memory.
//
// Sizes are checked: a size handed to an initialiser lies in 0..2^30 and an
// allocation holds at most ZBITMAP_MAX_BYTES; a caller breaking that is a
// broken invariant. Loaders of outside data check their sizes first and
// refuse cleanly (zBitmapDescSizeOk).
#ifndef ZBITMAPDESC_H
#define ZBITMAPDESC_H

#include <stdint.h>

#define ZBITMAP_MAX_DIM ( 1 << 30 )            // largest width or height of any bitmap or buffer
#define ZBITMAP_MAX_BYTES ( (int64_t)1 << 31 ) // largest pixel memory of one bitmap or buffer

// The smallest power of two that is at least x and at least 2, for x up to
// 2^30; 0 for a larger x (and for a negative one).
int zBitmapDescNP2( int64_t x );

// 1 when a w × h memory of d-byte pixels is allowed: sizes in 0..2^30, d in
// 1..16 and at most ZBITMAP_MAX_BYTES bytes, all computed in 64 bits.
int zBitmapDescSizeOk( int64_t w, int64_t h, int64_t d );

struct ZBitmapDesc {
	unsigned char* bits; // first byte of memory row 0; null without pixels
	int owned;           // 1 when the descriptor allocated bits and frees it, 0 when borrowed
	int w;               // visible width, pixels
	int h;               // visible height, pixels
	int d;               // bytes per pixel: 1 gray, 2 two-byte, 3 RGB, 4 RGBA
	int memW;            // memory width, pixels
	int memH;            // memory height, pixels
	void* reserved0;     // always null
	void* reserved1;     // always null
	int gray16;          // set when two-byte pixels are one 16-bit gray channel

	ZBitmapDesc()
	    : bits( nullptr ), owned( 0 ), w( 0 ), h( 0 ), d( 0 ), memW( 0 ), memH( 0 ), reserved0( nullptr ),
	      reserved1( nullptr ), gray16( 0 ) {}
	// Takes the whole description (sizes, d, gray16) but no pixels.
	ZBitmapDesc( const ZBitmapDesc& src );
	ZBitmapDesc& operator=( const ZBitmapDesc& ) = delete;
	~ZBitmapDesc();

	void _clear(); // frees owned pixels, then every field zero

	// Borrowing initialisers: release owned pixels, describe, bits = ptr (may be null).
	void init( int w, int h, int d, unsigned char* ptr = nullptr );
	void initP2( int w, int h, int d, unsigned char* ptr = nullptr );
	void initP2W( int w, int h, int d, unsigned char* ptr = nullptr );
	void initSP2( int w, int h, int d, unsigned char* ptr = nullptr );
	void initQWord( int w, int h, int d, unsigned char* ptr = nullptr );

	// Owning initialisers: the matching init, then memW·memH·d zeroed bytes.
	void alloc( int w, int h, int d );
	void allocP2( int w, int h, int d );
	void allocP2W( int w, int h, int d );
	void allocSP2( int w, int h, int d );
	void allocQWord( int w, int h, int d );

	// Becomes an owning copy of src's description and whole memory block
	// (bits stays null, owned set, when src has no pixels; gray16 stays 0).
	void copy( const ZBitmapDesc& src );
	// Every byte of the memory block (padding included) = low 8 bits of value.
	void fill( int value );

	// Bytes of the memory block: memW·memH·d.
	int64_t memBytes() const { return (int64_t)memW * memH * d; }
	unsigned char* row( int r ) const { return bits + (int64_t)r * memW * d; }

  private:
	void describe( int w, int h, int d, int memW, int memH, unsigned char* ptr );
	void allocMem();
};

// Flips the whole memory block upside down (padding rows included).
void zBitmapDescInvertLines( ZBitmapDesc& bm );
// Does nothing; part of the interface only.
void zBitmapDescSetChannel( ZBitmapDesc& bm, int channel, int value );
// Exchanges bytes 0 and 2 of every visible pixel; d must be 3 or 4.
void zBitmapDescInvertBGR( ZBitmapDesc& bm );
// d must be 4. color is 0xRRGGBBxx: with -1 every visible alpha becomes alpha,
// otherwise only the alpha of visible pixels of exactly that colour.
void zBitmapDescSetTransparent( ZBitmapDesc& bm, int color, int alpha );
// Converts src's visible pixels into dst (same w and h) between pixel sizes;
// dst gets owned memory by its own description when it has none, and its
// whole block is zeroed first. Gray from colour is the largest channel.
void zBitmapDescConvert( ZBitmapDesc& src, ZBitmapDesc& dst );
// Maps every visible byte (alpha of 4-byte pixels excepted) linearly onto
// lowerBound..upperBound through a 256-entry table.
void zBitmapDescBrightnessAdjust( ZBitmapDesc& bm, float lowerBound, float upperBound );
// Blends the 4-byte src over the 4-byte dst with src's (0, 0) at (x, y),
// clipped to dst's visible area: t = min(255, s·a/256 + t·(255 − a)/256).
void zBitmapDescWriteInto( ZBitmapDesc& src, ZBitmapDesc& dst, int x, int y );

#endif
