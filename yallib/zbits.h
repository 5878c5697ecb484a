// ZBits: the general image buffer. A header of channels, optional alpha,
// channel depth with signed and float flags, colour model and channel
// sequence tags, memory size and region of interest, and pixel memory whose
// first pixel lies on a 16-byte boundary.
//
// Invariants this file keeps:
// - Bytes per pixel = (channels + 1 with alpha) × channelDepthInBits / 8; a
//   memory row is memW × bytes per pixel with no padding; pixel (x, y) lies
//   at data + (y·memW + x)·bytes per pixel.
// - A buffer frees its memory only when owned; a borrowing buffer (built on
//   a plain bitmap's pixels) is never changed by clear().
// - The pixel operations walk the region's size, w() pixels of each of the
//   first h() rows from the memory's first pixel; the region must lie inside
//   the memory (checked where pixels are walked).
// - Sizes are checked in 64 bits (ZBITMAP_MAX_DIM, ZBITMAP_MAX_BYTES): a
//   caller asking for more is a broken invariant; loaders of files check
//   first and refuse.
//
// Pixel types of create (plain-bitmap rules, by bytes per pixel):
//   1 gray, 2 gray + alpha, 3 RGB, 4 RGBA (8-bit channels); others refused.
// Pixel types of createCommon:
//   1 gray 8, 2 gray 16, 3 RGB 8, 4 RGBA 8, 5 gray + alpha 8, 6 gray float
//   32, 7 gray signed 32; others leave 8-bit gray.
#ifndef ZBITS_H
#define ZBITS_H

#include "zbitmapdesc.h"

#include <stdint.h>
#include <stdio.h>

class ZBits {
  public:
	int channels;           // colour channels without alpha: 1 gray, 3 RGB
	int alphaChannel;       // 0 without alpha, else the alpha channel's index
	int channelDepthInBits; // 8, 16 or 32 bits per channel
	int depthIsSigned;      // channels hold signed integers
	int depthIsFloat;       // 32-bit channels hold floats
	char colorModel[4];     // "GRAY", "RGB0" or "RGBA", no terminator
	char channelSeq[4];     // "GRAY", "RGB0" or "RGBA", no terminator
	int reserved0;          // kept and copied, never read (0)
	int reserved1;          // kept and copied, never read (0)
	int reserved2;          // kept and copied, never read (8)
	int memW, memH;         // memory size, pixels
	int roiLeft, roiTop;    // region of interest
	int roiRight;           // exclusive
	int roiBottom;          // exclusive
	int64_t reserved3;      // kept and copied, never read (0)
	int owned;              // 1 when the buffer allocated its memory and frees it
	unsigned char* data;    // first pixel, on a 16-byte boundary; null without pixels
	unsigned char* block;   // start of the allocated block holding data; null when borrowed

	ZBits();
	ZBits( int w, int h, int type, int alloc = 1, int pow2 = 0 );
	ZBits( ZBitmapDesc* src, int alloc = 1, int pow2 = 0 );
	ZBits( ZBits* src, int alloc = 1, int pow2 = 0 );
	ZBits( const ZBits& ) = delete;
	ZBits& operator=( const ZBits& ) = delete;
	~ZBits();

	// Each begins with clear().
	void create( int w, int h, int type, int alloc = 1, int pow2 = 0 );
	void createCommon( int w, int h, int type, int alloc = 1, int pow2 = 0 );
	// Without alloc the buffer borrows src's pixels (pow2 is then refused).
	void create( ZBitmapDesc* src, int alloc = 1, int pow2 = 0 );
	// src's description; pixels only allocated (not copied) with alloc.
	void create( ZBits* src, int alloc = 1, int pow2 = 0 );
	void defaults();                // the default description; frees nothing
	void defaultDRules( int type ); // one plain-bitmap rule

	virtual void clear();
	virtual void setWH( int w, int h );
	virtual void setROIxywh( int x, int y, int w, int h );
	virtual void setROIltrb( int l, int t, int r, int b );

	int w() const { return roiRight - roiLeft; }
	int h() const { return roiBottom - roiTop; }
	int bytesPerPixel() const { return ( channels + ( alphaChannel ? 1 : 0 ) ) * channelDepthInBits / 8; }
	int64_t memBytes() const; // bytes of the pixel memory
	unsigned char* row( int r ) const { return data + (int64_t)r * memW * bytesPerPixel(); }
	// 1 when the region's size lies inside the memory.
	int regionFits() const { return w() >= 0 && h() >= 0 && w() <= memW && h() <= memH; }

	void alloc();      // new owned memory for memW × memH (not cleared)
	void upsizePow2(); // memW, memH to np2 of themselves; region = old memory size
	void copyBitsFrom( ZBitmapDesc* src );
	void fill( int value );
	int specEquals( const ZBits& other ) const;
	int getPixel( int x, int y ) const;    // memory coordinates
	float getPixelF( int x, int y ) const; // memory coordinates
	void clone( ZBits* src );
	// Takes src's description and memory; src keeps its description but no
	// longer points at any pixels, so nothing is freed twice.
	void transferOwnershipFrom( ZBits* src );
};

void zbitsInvert( ZBits* bits );      // flips all memory rows
void zbitsByteReorder( ZBits* bits ); // RGB <-> BGR over the region (three channels only)

// ---------------------------------------------------------------- operations (zbits_ops.cpp)

// Converts between gray, gray + alpha, RGB and RGBA of 8-bit channels; dst
// gets memory by its own description when it has none, and is zeroed first.
void zbitsConvert( ZBits* src, ZBits* dst );
// 8-bit gray in place: 255 when v >= threshold (v < threshold with invert), else 0.
void zbitsThresh( ZBits* bits, int threshold, int invert );
// dst (8-bit gray) = the truncated mean of n 8-bit gray frames.
void zbitsAverageFrames( ZBits** frames, int n, ZBits* dst );
// Fills the 4-connected area of the seed's source value into mask (where the
// mask is 0) with value; records filled points as x, y pairs into points
// while *count (capacity on entry) allows. 8-bit masks record only points
// whose x and y both share a bit with recordMask.
void zbitsFloodFill( ZBits* src, ZBits* mask, int x, int y, int value, short* points, int* count,
                     int recordMask );
// Histograms of a one-channel buffer sampled every step pixels in both
// directions; new arrays of nBins counts that the caller frees with free().
int* zbitsHistogramI( ZBits* src, int nBins, int step, int* outCount );
float* zbitsHistogramF( ZBits* src, int nBins, int step, int* outCount );

#endif
