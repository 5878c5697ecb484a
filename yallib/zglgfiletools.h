// zglgfiletools: OpenGL textures from plain bitmaps, image buffers and image
// files: texture names with the standard parameters, uploads padded to
// power-of-two sizes (optionally flipped), mipmaps, a small owner of one
// texture name, and loaders from files (optionally as four-byte colour with
// alpha from a second file). Everything needs a current OpenGL context.
//
// Invariants this file keeps:
// - Every new texture name gets linear filters and the modulate texture
//   environment (the wrap modes stay OpenGL's defaults).
// - A padded upload holds the picture in the first w × h texels (or, flipped,
//   the picture's last row first); the rest is zero. The caller's bitmap or
//   buffer is never changed by an upload.
// - A file that is missing, unreadable or of a layout the loader cannot take
//   (an alpha file of another size included) fails the load with a trace
//   line and 0: nothing is uploaded, the Gen forms leave no texture name.
#ifndef ZGLGFILETOOLS_H
#define ZGLGFILETOOLS_H

#include "zbitmapdesc.h"
#include "zbits.h"

// Power-of-two tests: __isPow2 accepts 0, isPowerOf2 does not.
int __isPow2( int64_t v );
int isPowerOf2( int64_t v );

// A new texture name with the standard parameters, left bound.
unsigned zglGenTexture();

// Owner of one texture name (0: none).
struct ZGLTex {
	unsigned tex; // OpenGL texture name; 0 means none

	explicit ZGLTex( int alloc = 0 );
	ZGLTex( const ZGLTex& ) = delete;
	ZGLTex& operator=( const ZGLTex& ) = delete;
	~ZGLTex();
	void clear();     // deletes the texture (if any); tex = 0
	unsigned alloc(); // a new name with the standard parameters, stored and returned
};

// ---------------------------------------------------------------- uploads

void zglLoadTextureFromBitmapDesc( ZBitmapDesc* bm, unsigned tex, int invert );
unsigned zglGenTextureFromBitmapDesc( ZBitmapDesc* bm, int invert );
void zglGeneralLoadTextureFromZBits( ZBits* bits, unsigned tex, int bindTarget, int imageTarget, int invert );
void zglLoadTextureFromZBits( ZBits* bits, unsigned tex, int invert );
unsigned zglGenTextureFromZBits( ZBits* bits, int invert );
// Mipmaps of four-byte pixels for the bound texture.
void zglMakeMipMapsFromBitmapDesc( ZBitmapDesc* bm );
void zglMakeMipMapsFromZBits( ZBits* bits );

// ---------------------------------------------------------------- file loaders

// Load forms return 1 on success, 0 on failure; Gen forms return the new
// texture name or 0. When out is given it takes the loaded pixels.
int zglLoadTexture( const char* name, unsigned tex, ZBitmapDesc* out = nullptr, int invert = 0 );
unsigned zglGenTexture( const char* name, ZBitmapDesc* out = nullptr, int invert = 0 );
int zglLoadTextureRGBA( const char* name, unsigned tex, ZBitmapDesc* out = nullptr, int invert = 0 );
unsigned zglGenTextureRGBA( const char* name, ZBitmapDesc* out = nullptr, int invert = 0 );
int zglLoadTextureAndAlphaRGBA_( const char* colorName, const char* alphaName, unsigned tex, ZBitmapDesc* out,
                                 int invertAlpha, int invertLines );
unsigned zglGenTextureAndAlphaRGBA_( const char* colorName, const char* alphaName, ZBitmapDesc* out,
                                     int invertAlpha, int invertLines );
int zglLoadTextureAndAlphaRGBANoinvert( const char* colorName, const char* alphaName, unsigned tex,
                                        ZBitmapDesc* out, int invertLines );
int zglLoadTextureAndAlphaRGBAInvert( const char* colorName, const char* alphaName, unsigned tex,
                                      ZBitmapDesc* out, int invertLines );
unsigned zglGenTextureAndAlphaRGBANoinvert( const char* colorName, const char* alphaName, ZBitmapDesc* out,
                                            int invertLines );
unsigned zglGenTextureAndAlphaRGBAInvert( const char* colorName, const char* alphaName, ZBitmapDesc* out,
                                          int invertLines );

int zglLoadTextureZBits( const char* name, unsigned tex, ZBits* out = nullptr, int invert = 0 );
unsigned zglGenTextureZBits( const char* name, ZBits* out = nullptr, int invert = 0 );
int zglLoadTextureRGBAZBits( const char* name, unsigned tex, ZBits* out = nullptr, int invert = 0 );
unsigned zglGenTextureRGBAZBits( const char* name, ZBits* out = nullptr, int invert = 0 );
int zglLoadTextureAndAlphaRGBA_( const char* colorName, const char* alphaName, unsigned tex, ZBits* out,
                                 int invertAlpha, int invertLines );
unsigned zglGenTextureAndAlphaRGBA_( const char* colorName, const char* alphaName, ZBits* out,
                                     int invertAlpha, int invertLines );
int zglLoadTextureAndAlphaRGBANoinvertZBits( const char* colorName, const char* alphaName, unsigned tex,
                                             ZBits* out, int invertLines );
int zglLoadTextureAndAlphaRGBAInvertZBits( const char* colorName, const char* alphaName, unsigned tex,
                                           ZBits* out, int invertLines );
unsigned zglGenTextureAndAlphaRGBANoinvertZBits( const char* colorName, const char* alphaName, ZBits* out,
                                                 int invertLines );
unsigned zglGenTextureAndAlphaRGBAInvertZBits( const char* colorName, const char* alphaName, ZBits* out,
                                               int invertLines );

#endif
