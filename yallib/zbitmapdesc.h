// ZBitmapDesc: the plain bitmap descriptor, a block of pixels of one to four
// bytes each described by its visible size and the size of its memory.
//
// Pixel (x, y) begins at bits + (y·memW + x)·d; row 0 is the first row in
// memory; the visible pixels are the first w of each of the first h rows
// (memW >= w, memH >= h). A descriptor frees bits only when owned is set; a
// default descriptor has every field zero and no pixels.
#ifndef ZBITMAPDESC_H
#define ZBITMAPDESC_H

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
};

#endif
