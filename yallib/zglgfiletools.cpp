// Textures from images: texture names, padded uploads, mipmaps, and the
// loaders from image files.
//
// Sections: names | uploads | file loaders (bitmaps) | file loaders (buffers)
#include "zglgfiletools.h"

#include "zgraphfile.h"
#include "ztrace.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

// ---------------------------------------------------------------- names

int __isPow2( int64_t v ) {
	// Holds for 0 as well, since 0 & -1 is 0; the bitmap upload relies on this, so a bitmap with
	// zero memory width or height is uploaded as it stands instead of being padded.
	return v >= 0 && ( v & ( v - 1 ) ) == 0;
}

int isPowerOf2( int64_t v ) {
	// Same test with 0 rejected: 64 & 63 is 0 (true), 96 & 95 is 64 (false), 0 gives false, so a
	// buffer with zero memory size takes the padding path.
	return v > 0 && ( v & ( v - 1 ) ) == 0;
}

unsigned zglGenTexture() {
	GLuint name = 0;
	glGenTextures( 1, &name );
	// Left bound so the parameter calls below, and the caller's following upload, act on this
	// name.
	glBindTexture( GL_TEXTURE_2D, name );
	glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR );
	glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR );
	// Modulate multiplies texel colours by the current colour; texture environment belongs to the
	// active texture unit, not to this name, so the call changes that unit's setting.
	glTexEnvi( GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE );
	return name;
}

// tex starts at 0 so the destructor's clear() does nothing when alloc was never called.
ZGLTex::ZGLTex( int alloc_ ) : tex( 0 ) {
	if ( alloc_ ) alloc();
}

ZGLTex::~ZGLTex() {
	clear();
}

// Deletes through a GLuint copy because glDeleteTextures takes GLuint pointers; tex is 0
// afterwards either way, so a second clear deletes nothing.
void ZGLTex::clear() {
	if ( tex ) {
		GLuint t = tex;
		glDeleteTextures( 1, &t );
	}
	tex = 0;
}

// Replaces tex without deleting the name it held; clear() releases that one first when needed.
unsigned ZGLTex::alloc() {
	tex = zglGenTexture();
	return tex;
}

// ---------------------------------------------------------------- uploads

namespace {

// glTexImage2D with rows packed tightly (no row alignment), the caller's
// unpack alignment restored afterwards.
void texImage( int bindTarget, int imageTarget, int components, int w, int h, int format, int type,
               const void* pixels, unsigned tex ) {
	// 4 is OpenGL's initial unpack alignment.
	GLint align = 4;
	glGetIntegerv( GL_UNPACK_ALIGNMENT, &align );
	// Alignment 1 stops OpenGL from expecting padded rows: a 5-texel RGB row is 15 bytes, which
	// alignment 4 would read as 16.
	glPixelStorei( GL_UNPACK_ALIGNMENT, 1 );
	glBindTexture( (GLenum)bindTarget, tex );
	glTexImage2D( (GLenum)imageTarget, 0, components, w, h, 0, (GLenum)format, (GLenum)type, pixels );
	glPixelStorei( GL_UNPACK_ALIGNMENT, align );
}

} // namespace

void zglLoadTextureFromBitmapDesc( ZBitmapDesc* bm, unsigned tex, int invert ) {
	// Indexed by bytes per pixel d: 1 luminance, 2 luminance with alpha, 3 RGB, 4 RGBA; entry 0 is
	// never reached because of the assert.
	static const int dtogl[5] = { 0, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA };
	assert( bm && bm->d >= 1 && bm->d <= 4 );
	ZBitmapDesc copy;
	ZBitmapDesc* up = bm;
	// Memory that is not power-of-two gets a copy in power-of-two memory from initP2, the bitmap
	// converted into it; the picture then sits in its first w by h texels.
	if ( !__isPow2( bm->memW ) || !__isPow2( bm->memH ) ) {
		copy.initP2( bm->w, bm->h, bm->d );
		if ( bm->bits ) zBitmapDescConvert( *bm, copy );
		up = &copy;
	} else if ( invert && bm->bits ) {
		copy.copy( *bm ); // the caller's bitmap never changes
		up = &copy;
	}
	// Only the copy is flipped; with bits null there is nothing to flip and the upload only
	// allocates texture storage.
	if ( invert && up->bits ) zBitmapDescInvertLines( *up );
	// The whole memory size is uploaded, so texture coordinates must be scaled by w/memW and
	// h/memH to show just the picture.
	texImage( GL_TEXTURE_2D, GL_TEXTURE_2D, up->d, up->memW, up->memH, dtogl[up->d], GL_UNSIGNED_BYTE,
	          up->bits, tex );
}

// Generates and binds a new name, then uploads into it; the caller owns the returned name.
unsigned zglGenTextureFromBitmapDesc( ZBitmapDesc* bm, int invert ) {
	unsigned t = zglGenTexture();
	zglLoadTextureFromBitmapDesc( bm, t, invert );
	return t;
}

void zglGeneralLoadTextureFromZBits( ZBits* bits, unsigned tex, int bindTarget, int imageTarget,
                                     int invert ) {
	assert( bits );
	// alphaChannel only counts as present or absent: one channel with alpha becomes
	// luminance-alpha, three with alpha RGBA, so components is channels + 1.
	int alpha = bits->alphaChannel ? 1 : 0;
	int fmt = -1;
	if ( bits->channels == 1 ) fmt = alpha ? GL_LUMINANCE_ALPHA : GL_LUMINANCE;
	if ( bits->channels == 3 ) fmt = alpha ? GL_RGBA : GL_RGB;
	assert( fmt != -1 );
	int type = -1;
	// Float wins over the bit depth; otherwise 8, 16 or 32 bits pick the matching signed or
	// unsigned GL type, and any other depth trips the assert.
	if ( bits->depthIsFloat )
		type = GL_FLOAT;
	else if ( bits->channelDepthInBits == 32 )
		type = bits->depthIsSigned ? GL_INT : GL_UNSIGNED_INT;
	else if ( bits->channelDepthInBits == 16 )
		type = bits->depthIsSigned ? GL_SHORT : GL_UNSIGNED_SHORT;
	else if ( bits->channelDepthInBits == 8 )
		type = bits->depthIsSigned ? GL_BYTE : GL_UNSIGNED_BYTE;
	assert( type != -1 );
	int components = bits->channels + alpha;

	// Power-of-two memory and no flip: the buffer's memory, padding included, is uploaded directly
	// with no copy.
	if ( isPowerOf2( bits->memW ) && isPowerOf2( bits->memH ) && !invert ) {
		texImage( bindTarget, imageTarget, components, bits->memW, bits->memH, fmt, type, bits->data, tex );
		return;
	}
	// Otherwise the pixels are repacked into a zero-filled block; the region must lie inside the
	// memory for the row copies below.
	assert( bits->regionFits() );
	int width, height;
	// A flipped power-of-two buffer keeps its memory size; other sizes come from zBitmapDescNP2 of
	// the visible width and height.
	if ( isPowerOf2( bits->memW ) && isPowerOf2( bits->memH ) ) {
		width = bits->memW;
		height = bits->memH;
	} else {
		width = zBitmapDescNP2( bits->w() );
		height = zBitmapDescNP2( bits->h() );
	}
	int bpp = bits->bytesPerPixel();
	assert( zBitmapDescSizeOk( width, height, bpp ) );
	// Zero-filled, so texels right of and above the picture are 0; for a 100 by 60 picture padded
	// to 128 by 64, 28 columns and 4 rows stay zero.
	std::vector<unsigned char> block( (size_t)width * height * bpp, 0 );
	if ( bits->data ) {
		for ( int r = 0; r < bits->h(); r++ ) {
			// With invert, source row r lands at h-1-r: for h=60 row 0 goes to block row 59, and
			// the padding rows above stay zero.
			int to = invert ? bits->h() - 1 - r : r;
			// Each row copies w*bpp bytes from row(), so the buffer's own stride may differ from
			// the block's width*bpp.
			memcpy( &block[(size_t)to * width * bpp], bits->row( r ), (size_t)bits->w() * bpp );
		}
	}
	texImage( bindTarget, imageTarget, components, width, height, fmt, type, block.data(), tex );
}

void zglLoadTextureFromZBits( ZBits* bits, unsigned tex, int invert ) {
	zglGeneralLoadTextureFromZBits( bits, tex, GL_TEXTURE_2D, GL_TEXTURE_2D, invert );
}

unsigned zglGenTextureFromZBits( ZBits* bits, int invert ) {
	unsigned t = zglGenTexture();
	zglLoadTextureFromZBits( bits, t, invert );
	return t;
}

// gluBuild2DMipmaps builds and uploads every level from the RGBA bytes into the bound texture,
// scaling first when the sizes are not powers of two.
static void mipmaps( int memW, int memH, const void* pixels ) {
	gluBuild2DMipmaps( GL_TEXTURE_2D, 4, memW, memH, GL_RGBA, GL_UNSIGNED_BYTE, pixels );
	glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR );
	// Replaces the linear min filter zglGenTexture set; without a mipmap filter the levels would
	// never be sampled.
	glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR );
}

void zglMakeMipMapsFromBitmapDesc( ZBitmapDesc* bm ) {
	// Only four-byte pixels with data are taken; they go to the bound texture, so bind the name
	// first.
	assert( bm && bm->d == 4 && bm->bits );
	mipmaps( bm->memW, bm->memH, bm->bits );
}

void zglMakeMipMapsFromZBits( ZBits* bits ) {
	// Same as the bitmap form, for four bytes a pixel in 8-bit channels.
	assert( bits && bits->bytesPerPixel() == 4 && bits->channelDepthInBits == 8 && bits->data );
	mipmaps( bits->memW, bits->memH, bits->data );
}

// ---------------------------------------------------------------- file loaders (bitmaps)

namespace {

// dst takes src's description and pixels; src is left empty.
void moveBitmap( ZBitmapDesc& src, ZBitmapDesc* dst ) {
	// Releases whatever dst held before it takes src's fields.
	dst->_clear();
	dst->bits = src.bits;
	dst->owned = src.owned;
	dst->w = src.w;
	dst->h = src.h;
	dst->d = src.d;
	dst->memW = src.memW;
	dst->memH = src.memH;
	dst->gray16 = src.gray16;
	// src.bits is nulled before src._clear so that clear cannot release the pixels dst now holds.
	src.bits = nullptr;
	src.owned = 0;
	src._clear();
}

// A Gen form: a new name for a load that succeeds, none for one that fails.
template <class F> unsigned genFor( F load ) {
	// The name is made first because the loaders upload into a given name; a failed load deletes
	// it, so a failed Gen leaves no texture.
	unsigned t = zglGenTexture();
	if ( load( t ) ) return t;
	GLuint name = t;
	glDeleteTextures( 1, &name );
	return 0;
}

// The file as four-byte pixels in power-of-two memory (rows flipped first
// with invert). 0 when the file fails or has no such form.
int loadRGBA( const char* name, ZBitmapDesc& rgba, int invert ) {
	ZBitmapDesc file;
	if ( !zGraphFileLoad( name, &file, 0, 1 ) ) return 0;
	// Two-byte pixels are refused; this loader has no conversion of them to four bytes.
	if ( file.d == 2 ) {
		trace( "Texture file '%s': two-byte pixels have no colour form\n", name );
		return 0;
	}
	// Flipped before conversion, so the four-byte memory already holds the flipped picture.
	if ( invert ) zBitmapDescInvertLines( file );
	// Power-of-two memory with 4 bytes a pixel; zBitmapDescConvert fills it from the file's own
	// depth.
	rgba.initP2( file.w, file.h, 4 );
	zBitmapDescConvert( file, rgba );
	return 1;
}

} // namespace

int zglLoadTexture( const char* name, unsigned tex, ZBitmapDesc* out, int invert ) {
	ZBitmapDesc file;
	if ( !zGraphFileLoad( name, &file, 0, 1 ) ) return 0;
	// Flipped here, so the upload is asked for no flip and makes no copy just to flip.
	if ( invert ) zBitmapDescInvertLines( file );
	zglLoadTextureFromBitmapDesc( &file, tex, 0 );
	// With out, the loaded and possibly flipped pixels move into it, leaving file empty.
	if ( out ) moveBitmap( file, out );
	return 1;
}

unsigned zglGenTexture( const char* name, ZBitmapDesc* out, int invert ) {
	// The lambda captures the arguments by reference; genFor calls it at once, while they are
	// still alive.
	return genFor( [&]( unsigned t ) { return zglLoadTexture( name, t, out, invert ); } );
}

int zglLoadTextureRGBA( const char* name, unsigned tex, ZBitmapDesc* out, int invert ) {
	ZBitmapDesc rgba;
	if ( !loadRGBA( name, rgba, invert ) ) return 0;
	zglLoadTextureFromBitmapDesc( &rgba, tex, 0 );
	if ( out ) moveBitmap( rgba, out );
	return 1;
}

unsigned zglGenTextureRGBA( const char* name, ZBitmapDesc* out, int invert ) {
	return genFor( [&]( unsigned t ) { return zglLoadTextureRGBA( name, t, out, invert ); } );
}

int zglLoadTextureAndAlphaRGBA_( const char* colorName, const char* alphaName, unsigned tex, ZBitmapDesc* out,
                                 int invertAlpha, int invertLines ) {
	ZBitmapDesc rgba, aDesc;
	// Colour is loaded unflipped; the lines are flipped only after alpha is merged, so colour and
	// alpha rows pair as stored in their files.
	if ( !loadRGBA( colorName, rgba, 0 ) ) return 0;
	if ( !zGraphFileLoad( alphaName, &aDesc, 0, 1 ) ) return 0;
	// The alpha file must have 1, 3 or 4 bytes a pixel and the colour file's width and height.
	if ( !( aDesc.d == 1 || aDesc.d == 3 || aDesc.d == 4 ) || aDesc.w != rgba.w || aDesc.h != rgba.h ) {
		trace( "Alpha file '%s' does not match its colour file '%s'\n", alphaName, colorName );
		return 0;
	}
	for ( int y = 0; y < rgba.h; y++ ) {
		unsigned char* p = rgba.row( y );
		const unsigned char* a = aDesc.row( y );
		// a steps by the alpha file's pixel size; a four-byte alpha file gives its alpha byte, the
		// others their first byte.
		for ( int x = 0; x < rgba.w; x++, p += 4, a += aDesc.d ) {
			unsigned char v = aDesc.d == 4 ? a[3] : a[0];
			// With invertAlpha, 200 becomes 55 and 0 becomes 255.
			p[3] = invertAlpha ? (unsigned char)( 255 - v ) : v;
		}
	}
	if ( invertLines ) zBitmapDescInvertLines( rgba );
	zglLoadTextureFromBitmapDesc( &rgba, tex, 0 );
	if ( out ) moveBitmap( rgba, out );
	return 1;
}

unsigned zglGenTextureAndAlphaRGBA_( const char* colorName, const char* alphaName, ZBitmapDesc* out,
                                     int invertAlpha, int invertLines ) {
	return genFor( [&]( unsigned t ) {
		return zglLoadTextureAndAlphaRGBA_( colorName, alphaName, t, out, invertAlpha, invertLines );
	} );
}

int zglLoadTextureAndAlphaRGBANoinvert( const char* colorName, const char* alphaName, unsigned tex,
                                        ZBitmapDesc* out, int invertLines ) {
	return zglLoadTextureAndAlphaRGBA_( colorName, alphaName, tex, out, 0, invertLines );
}

int zglLoadTextureAndAlphaRGBAInvert( const char* colorName, const char* alphaName, unsigned tex,
                                      ZBitmapDesc* out, int invertLines ) {
	return zglLoadTextureAndAlphaRGBA_( colorName, alphaName, tex, out, 1, invertLines );
}

unsigned zglGenTextureAndAlphaRGBANoinvert( const char* colorName, const char* alphaName, ZBitmapDesc* out,
                                            int invertLines ) {
	return zglGenTextureAndAlphaRGBA_( colorName, alphaName, out, 0, invertLines );
}

unsigned zglGenTextureAndAlphaRGBAInvert( const char* colorName, const char* alphaName, ZBitmapDesc* out,
                                          int invertLines ) {
	return zglGenTextureAndAlphaRGBA_( colorName, alphaName, out, 1, invertLines );
}

// ---------------------------------------------------------------- file loaders (buffers)

namespace {

// 1 when the buffer has a texture format and data type.
int uploadable( const ZBits& b, const char* name ) {
	// Same format and type rules zglGeneralLoadTextureFromZBits asserts, checked first so a bad
	// file fails with a trace instead.
	int ok = ( b.channels == 1 || b.channels == 3 ) &&
	         ( b.depthIsFloat || b.channelDepthInBits == 8 || b.channelDepthInBits == 16 ||
	           b.channelDepthInBits == 32 );
	if ( !ok ) trace( "Texture file '%s': no texture form\n", name );
	return ok;
}

// The file as four-byte pixels in power-of-two memory (flipped first with
// invert). 0 when the file fails or its channels are not 8 bits.
int loadRGBAZBits( const char* name, ZBits& rgba, int invert ) {
	ZBits file;
	if ( !zGraphFileLoad( name, &file, 0, 1 ) ) return 0;
	// Only 8-bit integer channels convert to four-byte colour.
	if ( file.channelDepthInBits != 8 || file.depthIsFloat ) {
		trace( "Texture file '%s': channels of %d bits have no colour form\n", name,
		       file.channelDepthInBits );
		return 0;
	}
	if ( invert ) zbitsInvert( &file );
	// rgba takes file's description, then becomes three channels with alpha before alloc();
	// zbitsConvert fills the new memory from file.
	rgba.create( &file, 0, 1 );
	rgba.channels = 3;
	rgba.alphaChannel = 3;
	rgba.alloc();
	zbitsConvert( &file, &rgba );
	return 1;
}

} // namespace

int zglLoadTextureZBits( const char* name, unsigned tex, ZBits* out, int invert ) {
	ZBits file;
	// uploadable is reached only for a file that loaded; either failure returns 0 before anything
	// is uploaded.
	if ( !zGraphFileLoad( name, &file, 0, 1 ) || !uploadable( file, name ) ) return 0;
	if ( invert ) zbitsInvert( &file );
	zglLoadTextureFromZBits( &file, tex, 0 );
	// transferOwnershipFrom hands file's pixels to out.
	if ( out ) out->transferOwnershipFrom( &file );
	return 1;
}

unsigned zglGenTextureZBits( const char* name, ZBits* out, int invert ) {
	return genFor( [&]( unsigned t ) { return zglLoadTextureZBits( name, t, out, invert ); } );
}

int zglLoadTextureRGBAZBits( const char* name, unsigned tex, ZBits* out, int invert ) {
	ZBits rgba;
	if ( !loadRGBAZBits( name, rgba, invert ) ) return 0;
	zglLoadTextureFromZBits( &rgba, tex, 0 );
	if ( out ) out->transferOwnershipFrom( &rgba );
	return 1;
}

unsigned zglGenTextureRGBAZBits( const char* name, ZBits* out, int invert ) {
	return genFor( [&]( unsigned t ) { return zglLoadTextureRGBAZBits( name, t, out, invert ); } );
}

// Same steps as the bitmap overload; the type of out chooses the overload, so a bare nullptr out
// is ambiguous.
int zglLoadTextureAndAlphaRGBA_( const char* colorName, const char* alphaName, unsigned tex, ZBits* out,
                                 int invertAlpha, int invertLines ) {
	ZBits rgba, aDesc;
	if ( !loadRGBAZBits( colorName, rgba, 0 ) ) return 0;
	if ( !zGraphFileLoad( alphaName, &aDesc, 0, 1 ) ) return 0;
	// The alpha file must be 8-bit, 1 or 3 channels with no alpha of its own, and the colour
	// file's size.
	if ( !( aDesc.channels == 1 || aDesc.channels == 3 ) || aDesc.alphaChannel != 0 ||
	     aDesc.channelDepthInBits != 8 || aDesc.w() != rgba.w() || aDesc.h() != rgba.h() ) {
		trace( "Alpha file '%s' does not match its colour file '%s'\n", alphaName, colorName );
		return 0;
	}
	int ab = aDesc.bytesPerPixel();
	for ( int y = 0; y < rgba.h(); y++ ) {
		unsigned char* p = rgba.row( y );
		const unsigned char* a = aDesc.row( y );
		// ab is the alpha file's bytes per pixel, so a lands on each pixel's first byte, which
		// becomes the alpha.
		for ( int x = 0; x < rgba.w(); x++, p += 4, a += ab )
			p[3] = invertAlpha ? (unsigned char)( 255 - a[0] ) : a[0];
	}
	if ( invertLines ) zbitsInvert( &rgba );
	zglLoadTextureFromZBits( &rgba, tex, 0 );
	if ( out ) out->transferOwnershipFrom( &rgba );
	return 1;
}

unsigned zglGenTextureAndAlphaRGBA_( const char* colorName, const char* alphaName, ZBits* out,
                                     int invertAlpha, int invertLines ) {
	return genFor( [&]( unsigned t ) {
		return zglLoadTextureAndAlphaRGBA_( colorName, alphaName, t, out, invertAlpha, invertLines );
	} );
}

// The Noinvert and Invert wrappers only fix invertAlpha at 0 or 1; invertLines still flips the
// rows.
int zglLoadTextureAndAlphaRGBANoinvertZBits( const char* colorName, const char* alphaName, unsigned tex,
                                             ZBits* out, int invertLines ) {
	return zglLoadTextureAndAlphaRGBA_( colorName, alphaName, tex, out, 0, invertLines );
}

int zglLoadTextureAndAlphaRGBAInvertZBits( const char* colorName, const char* alphaName, unsigned tex,
                                           ZBits* out, int invertLines ) {
	return zglLoadTextureAndAlphaRGBA_( colorName, alphaName, tex, out, 1, invertLines );
}

unsigned zglGenTextureAndAlphaRGBANoinvertZBits( const char* colorName, const char* alphaName, ZBits* out,
                                                 int invertLines ) {
	return zglGenTextureAndAlphaRGBA_( colorName, alphaName, out, 0, invertLines );
}

unsigned zglGenTextureAndAlphaRGBAInvertZBits( const char* colorName, const char* alphaName, ZBits* out,
                                               int invertLines ) {
	return zglGenTextureAndAlphaRGBA_( colorName, alphaName, out, 1, invertLines );
}
