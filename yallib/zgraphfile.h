// zgraphfile: image files for the image buffers (ZBits) and plain bitmaps
// (ZBitmapDesc), through FreeImage with the format chosen by the name's
// extension, and the raw buffer file (a ZBits header and its pixels).
//
// Invariants this file keeps:
// - Everything loaded from a file has the picture's top row as row 0 and
//   colour channels in red, green, blue (, alpha) order.
// - A load either succeeds completely or returns 0 with a trace line and
//   the destination exactly as it was: nothing half loaded, nothing left
//   allocated. Refused: unknown extensions, files the library cannot read,
//   CMYK, double and complex pixels, channels below 8 bits, sizes of 0 or
//   above ZGRAPHFILE_MAX_DIM, pixel memory above ZGRAPHFILE_MAX_BYTES, and
//   files of formats whose reader in the library is unsafe on broken files
//   (".cut"; such files are not handed to the library at all).
// - The raw buffer file's header is checked against itself and against the
//   bytes the file holds before anything is allocated; the pointers stored
//   in it are never used (the writer stores zeros there).
// - Names longer than ZGRAPHFILE_MAX_NAME characters are refused (the
//   library cannot report on them safely).
//
// Extensions (exact, case-sensitive; lowerCase lower-cases the whole name
// first and uses the lower-cased name): bmp cut dds gif hdr ico iff lbm jng
// jpg jif jpeg jpe koa mng pbm pcd pcx pgm png ppm psd ras tga targa tif tiff
// wbmp xbm xpm.
#ifndef ZGRAPHFILE_H
#define ZGRAPHFILE_H

#include "zbitmapdesc.h"
#include "zbits.h"

#include <stdio.h>

#define ZGRAPHFILE_MAX_DIM 65535                  // largest width or height of an image file we load
#define ZGRAPHFILE_MAX_BYTES ( (int64_t)1 << 28 ) // largest pixel memory of an image file we load
#define ZGRAPHFILE_MAX_NAME 255                   // longest file name handed to the library
#define ZBITS_BINFILE_HEADER_BYTES 104            // the raw buffer file's header

struct FIBITMAP;

extern int freeimageInit; // times the library was started (at most once)

void zGraphFileInit();
// The library's format number of the name's extension, or -1.
int freeimageTypeFromFilename( const char* name );
// The save flags of a format: JPEG quality levels by quality, else 0.
int zGraphFileSaveFlags( int format, int quality );

// Loads an image file; 1 on success, 0 on failure (the destination unchanged).
// headerOnly describes the image without pixels.
int zGraphFileLoad( const char* name, ZBits* bits, int headerOnly = 0, int lowerCase = 0 );
// The same into a plain bitmap: 8-bit gray, gray + alpha, RGB, RGBA, or
// 16-bit gray (d 2 with gray16 set); other images are refused.
int zGraphFileLoad( const char* name, ZBitmapDesc* bm, int headerOnly = 0, int lowerCase = 0 );
// Describes (and, unless headerOnly, copies) a library bitmap into bits;
// 1 on success, 0 when its kind is refused (bits unchanged then).
int zGraphFileFromLibraryBitmap( FIBITMAP* dib, ZBits* bits, int headerOnly );

// Saves a buffer's region (or a bitmap's visible pixels) by the name's
// extension; the library's result, or 0 when refused (unknown extension,
// 8-bit gray with alpha, sizes the library cannot take).
int zGraphFileSave( const char* name, ZBits* bits, int quality = 100, int lowerCase = 0 );
int zGraphFileSave( const char* name, ZBitmapDesc* bm, int quality = 100, int lowerCase = 0 );

// The raw buffer file, at the file's current position; 1 on success, 0 on
// failure (on reading: bits unchanged, nothing allocated).
int zbitsWriteBinFile( ZBits* bits, FILE* file );
int zbitsReadBinFile( ZBits* bits, FILE* file );

#endif
