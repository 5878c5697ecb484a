// Image files through FreeImage, and the raw buffer file.
//
// Sections: library and names | loading | saving | raw buffer file
#include "zgraphfile.h"

#include "ztrace.h"

#include <FreeImage.h>

#include <assert.h>
#include <ctype.h>
#include <string.h>

#include <string>
#include <vector>

// ---------------------------------------------------------------- library and names

int freeimageInit = 0;

namespace {

int libraryMessages = 0; // library messages traced since the last load or save began

// Registered with the library by zGraphFileInit. The counter keeps rising past four, and those
// lines are dropped, until the next load or save sets it back to zero.
void onLibraryMessage( FREE_IMAGE_FORMAT fif, const char* message ) {
	// A broken file can make the library complain at length: the first few
	// lines of each load tell what went wrong.
	if ( libraryMessages++ < 4 ) trace( "Image library (format %d): %s\n", (int)fif, message ? message : "" );
}

// The lookup compares the whole text after the last dot with these entries exactly. So "a.JPG"
// finds nothing unless the name was lower-cased first, and several extensions give one format
// (jpg, jif, jpeg and jpe all give FIF_JPEG).
const struct {
	const char* ext;
	int format;
} extensions[] = {
    { "bmp", FIF_BMP },     { "cut", FIF_CUT },   { "dds", FIF_DDS },   { "gif", FIF_GIF },
    { "hdr", FIF_HDR },     { "ico", FIF_ICO },   { "iff", FIF_IFF },   { "lbm", FIF_IFF },
    { "jng", FIF_JNG },     { "jpg", FIF_JPEG },  { "jif", FIF_JPEG },  { "jpeg", FIF_JPEG },
    { "jpe", FIF_JPEG },    { "koa", FIF_KOALA }, { "mng", FIF_MNG },   { "pbm", FIF_PBM },
    { "pcd", FIF_PCD },     { "pcx", FIF_PCX },   { "pgm", FIF_PGM },   { "png", FIF_PNG },
    { "ppm", FIF_PPM },     { "psd", FIF_PSD },   { "ras", FIF_RAS },   { "tga", FIF_TARGA },
    { "targa", FIF_TARGA }, { "tif", FIF_TIFF },  { "tiff", FIF_TIFF }, { "wbmp", FIF_WBMP },
    { "xbm", FIF_XBM },     { "xpm", FIF_XPM },
};

// The name as opened: lower-cased when asked.
std::string fileName( const char* name, int lowerCase ) {
	// A null name becomes an empty path, which has no dot and so ends as an unknown extension.
	std::string s = name ? name : "";
	if ( lowerCase )
		for ( char& c : s )
			c = (char)tolower( (unsigned char)c );
	return s;
}

// Formats whose reader in the library writes outside its memory on broken
// files (found by fuzzing): such files are not read at all.
int readerIsSafe( int fif ) {
	// Only FIF_CUT is refused; every other format number passes.
	return fif != FIF_CUT;
}

// The library formats its messages about a file, its name included, into a
// fixed buffer: longer names never reach it.
int nameRefused( const std::string& path ) {
	// Counts the bytes of the (possibly lower-cased) path: 255 passes, 256 is refused.
	if ( path.size() <= ZGRAPHFILE_MAX_NAME ) return 0;
	trace( "Image file name of %zu characters refused\n", path.size() );
	return 1;
}

} // namespace

void zGraphFileInit() {
	// Load and save call this themselves, so callers need not. The guard makes the library start,
	// and the message handler get set, only on the first call.
	if ( freeimageInit == 0 ) {
		FreeImage_Initialise( FALSE );
		FreeImage_SetOutputMessage( onLibraryMessage );
		freeimageInit++;
	}
}

int freeimageTypeFromFilename( const char* name ) {
	if ( !name ) return -1;
	// The last dot decides: "a.tar.png" gives "png". "dir.x/file" gives "x/file", which matches no
	// entry and returns -1.
	const char* dot = strrchr( name, '.' );
	if ( !dot ) return -1;
	for ( auto& e : extensions )
		if ( strcmp( dot + 1, e.ext ) == 0 ) return e.format;
	return -1;
}

int zGraphFileSaveFlags( int format, int quality ) {
	// Other formats get 0, the library's default flags. Worked through the thresholds: quality 49
	// gives BAD, the default 100 gives NORMAL, 149 gives GOOD and 150 or more gives SUPERB.
	if ( format != FIF_JPEG ) return 0;
	if ( quality < 50 ) return JPEG_QUALITYBAD;
	if ( quality < 100 ) return JPEG_QUALITYAVERAGE;
	if ( quality < 125 ) return JPEG_QUALITYNORMAL;
	if ( quality < 150 ) return JPEG_QUALITYGOOD;
	return JPEG_QUALITYSUPERB;
}

// ---------------------------------------------------------------- loading

int zGraphFileFromLibraryBitmap( FIBITMAP* dib, ZBits* bits, int headerOnly ) {
	assert( dib && bits );
	FREE_IMAGE_TYPE type = FreeImage_GetImageType( dib );
	FREE_IMAGE_COLOR_TYPE color = FreeImage_GetColorType( dib );
	unsigned width = FreeImage_GetWidth( dib ), height = FreeImage_GetHeight( dib );
	unsigned bpp = FreeImage_GetBPP( dib );

	ZBits out;
	// Only the colour types listed here are accepted; each case sets the channels and tags of out,
	// which the switch on type below completes.
	switch ( color ) {
	case FIC_MINISWHITE:
	case FIC_MINISBLACK:
	case FIC_PALETTE:
		break; // one gray channel (palette indices as they stand)
	case FIC_RGB:
		out.channels = 3;
		memcpy( out.colorModel, "RGB0", 4 );
		memcpy( out.channelSeq, "RGB0", 4 );
		break;
	case FIC_RGBALPHA:
		out.channels = 3;
		out.alphaChannel = 3;
		memcpy( out.colorModel, "RGBA", 4 );
		memcpy( out.channelSeq, "RGBA", 4 );
		break;
	default:
		trace( "Image of colour type %d (CMYK or unknown) refused\n", (int)color );
		return 0;
	}
	switch ( type ) {
	case FIT_BITMAP:
		if ( bpp == 32 ) out.alphaChannel = 3;
		// Bits per pixel are divided over the channels, alpha included. A 24-bit RGB bitmap gives
		// 24/3 = 8. A 32-bit one gets alpha at 267 and gives 32/4 = 8. An 8-bit palette gives 8. A
		// 4-bit palette gives 4, and a 16-bit RGB bitmap gives 16/3 = 5, so both are refused.
		out.channelDepthInBits = (int)bpp / ( out.channels + ( out.alphaChannel ? 1 : 0 ) );
		if ( out.channelDepthInBits < 8 ) {
			trace( "Image of %u bits per pixel refused\n", bpp );
			return 0;
		}
		break;
	case FIT_UINT16:
	case FIT_RGB16:
	case FIT_RGBA16:
		out.channelDepthInBits = 16;
		break;
	case FIT_INT16:
		out.channelDepthInBits = 16;
		out.depthIsSigned = 1;
		break;
	case FIT_UINT32:
		out.channelDepthInBits = 32;
		break;
	case FIT_INT32:
		out.channelDepthInBits = 32;
		out.depthIsSigned = 1;
		break;
	case FIT_FLOAT:
	case FIT_RGBF:
	case FIT_RGBAF:
		out.channelDepthInBits = 32;
		out.depthIsFloat = 1;
		break;
	case FIT_DOUBLE:
	case FIT_COMPLEX:
		trace( "Image of double or complex pixels refused\n" );
		return 0;
	// Other types keep out's default depth; the bits-per-pixel comparison below then accepts or
	// refuses them.
	default:
		break;
	}
	// Our row must be exactly the library's pixel: anything else would read
	// past its scan lines or leave our pixels half filled.
	if ( (unsigned)out.bytesPerPixel() * 8 != bpp ) {
		trace( "Image of %u bits per pixel (type %d, colour %d) refused\n", bpp, (int)type, (int)color );
		return 0;
	}
	// The product is taken in 64 bits because 65535 x 65535 x 4 does not fit in 32. Example: 10000
	// x 10000 at 3 bytes is 300,000,000 bytes, above the 268,435,456 allowed, so it is refused.
	if ( width < 1 || height < 1 || width > ZGRAPHFILE_MAX_DIM || height > ZGRAPHFILE_MAX_DIM ||
	     (int64_t)width * height * out.bytesPerPixel() > ZGRAPHFILE_MAX_BYTES ) {
		trace( "Image of %u x %u pixels refused\n", width, height );
		return 0;
	}
	// With headerOnly, out stays a description with sizes and no pixel memory.
	out.setWH( (int)width, (int)height );
	if ( !headerOnly ) {
		// A bitmap loaded with FIF_LOAD_NOPIXELS has no pixels. FreeImage_GetLine gives the bytes
		// of one scan line, which must hold width pixels of our size before any copy.
		if ( !FreeImage_HasPixels( dib ) ||
		     FreeImage_GetLine( dib ) < width * (unsigned)out.bytesPerPixel() ) {
			trace( "Image without readable pixels refused\n" );
			return 0;
		}
		out.alloc();
		int bpp8 = out.bytesPerPixel();
		// Exchanging is needed only for 8-bit colour whose red mask is not 0xFF, meaning red is
		// not the first byte. Each pixel is copied whole, then bytes 0 and 2 are exchanged so red
		// comes first; byte 3 (alpha) is kept as it is.
		int swap =
		    out.channelDepthInBits == 8 && out.channels == 3 &&
		    ( FreeImage_GetRedMask( dib ) | FreeImage_GetGreenMask( dib ) | FreeImage_GetBlueMask( dib ) ) &&
		    FreeImage_GetRedMask( dib ) != 0xFF;
		for ( int j = 0; j < (int)height; j++ ) {
			const BYTE* line = FreeImage_GetScanLine( dib, (int)height - 1 - j );
			unsigned char* row = out.row( j );
			if ( !swap ) {
				memcpy( row, line, (size_t)width * bpp8 );
				continue;
			}
			for ( unsigned x = 0; x < width; x++, line += bpp8, row += bpp8 ) {
				memcpy( row, line, (size_t)bpp8 );
				row[0] = line[2];
				row[2] = line[0];
			}
		}
	}
	// out is built completely before this call, so every earlier return leaves bits as it was.
	bits->transferOwnershipFrom( &out );
	// A description carries no pixel memory, so bits is marked as owning none.
	if ( headerOnly ) bits->owned = 0;
	return 1;
}

int zGraphFileLoad( const char* name, ZBits* bits, int headerOnly, int lowerCase ) {
	assert( bits );
	// Lower-casing covers the directories too, and the lower-cased path is the one opened.
	std::string path = fileName( name, lowerCase );
	if ( nameRefused( path ) ) return 0;
	int fif = freeimageTypeFromFilename( path.c_str() );
	if ( fif < 0 ) {
		trace( "Image file '%s': unknown extension\n", path.c_str() );
		return 0;
	}
	if ( !readerIsSafe( fif ) ) {
		trace(
		    "Image file '%s': files of this format are not read (their reader is unsafe on broken files)\n",
		    path.c_str() );
		return 0;
	}
	zGraphFileInit();
	libraryMessages = 0;
	FREE_IMAGE_FORMAT format = (FREE_IMAGE_FORMAT)fif;
	// When the format can describe a file without decoding it, sizes are
	// checked before the library allocates anything for the pixels.
	if ( FreeImage_FIFSupportsNoPixels( format ) ) {
		// This read gives sizes and types only; the probe below checks them with headerOnly set,
		// so the pixel checks are skipped.
		FIBITMAP* head = FreeImage_Load( format, path.c_str(), FIF_LOAD_NOPIXELS );
		if ( !head ) {
			trace( "Image file '%s' cannot be read\n", path.c_str() );
			return 0;
		}
		ZBits probe;
		int ok = zGraphFileFromLibraryBitmap( head, &probe, 1 );
		FreeImage_Unload( head );
		if ( !ok ) {
			trace( "Image file '%s' refused\n", path.c_str() );
			return 0;
		}
		// A header-only request is answered from the probe, with no second read of the file.
		if ( headerOnly ) {
			bits->transferOwnershipFrom( &probe );
			bits->owned = 0;
			return 1;
		}
	}
	// Formats without a header-only read reach here directly, so their sizes are checked only
	// after full decoding.
	FIBITMAP* dib = FreeImage_Load( format, path.c_str(), 0 );
	if ( !dib ) {
		trace( "Image file '%s' cannot be read\n", path.c_str() );
		return 0;
	}
	int ok = zGraphFileFromLibraryBitmap( dib, bits, headerOnly );
	FreeImage_Unload( dib );
	if ( !ok ) trace( "Image file '%s' refused\n", path.c_str() );
	return ok;
}

int zGraphFileLoad( const char* name, ZBitmapDesc* bm, int headerOnly, int lowerCase ) {
	assert( bm );
	ZBits b;
	if ( !zGraphFileLoad( name, &b, headerOnly, lowerCase ) ) return 0;
	int d, gray16 = 0;
	// Only two layouts are accepted. 16-bit gray without alpha or float becomes d 2 with gray16
	// set. 8-bit data takes one byte per channel plus one for alpha: gray gives d 1 and RGBA gives
	// d 4.
	if ( b.channelDepthInBits == 16 && b.channels == 1 && !b.alphaChannel && !b.depthIsFloat ) {
		d = 2;
		gray16 = 1;
	} else if ( b.channelDepthInBits == 8 && ( b.channels == 1 || b.channels == 3 ) ) {
		d = b.channels + ( b.alphaChannel ? 1 : 0 );
	} else {
		trace( "Image file '%s' has no plain bitmap form\n", name );
		return 0;
	}
	bm->_clear();
	bm->init( b.w(), b.h(), d );
	bm->memW = b.memW;
	bm->memH = b.memH;
	bm->gray16 = gray16;
	if ( !headerOnly ) {
		bm->alloc( b.w(), b.h(), d );
		bm->gray16 = gray16;
		for ( int r = 0; r < b.memH; r++ )
			memcpy( bm->row( r ), b.row( r ), (size_t)b.memW * d );
	}
	return 1;
}

// ---------------------------------------------------------------- saving

int zGraphFileSave( const char* name, ZBits* desc, int quality, int lowerCase ) {
	assert( desc );
	std::string path = fileName( name, lowerCase );
	if ( nameRefused( path ) ) return 0;
	int fif = freeimageTypeFromFilename( path.c_str() );
	if ( fif < 0 ) {
		trace( "Image file '%s': unknown extension\n", path.c_str() );
		return 0;
	}
	zGraphFileInit();
	libraryMessages = 0;
	// Nothing is saved without pixel memory, a region that fits and at least one pixel each way.
	if ( !desc->data || !desc->regionFits() || desc->w() < 1 || desc->h() < 1 ) return 0;

	FREE_IMAGE_TYPE type = FIT_UNKNOWN;
	int bpp = 0;
	int alpha = desc->alphaChannel ? 1 : 0;
	// The library type is chosen by depth and channels. For example, 8-bit RGBA gives FIT_BITMAP
	// at 32 bpp, and 16-bit RGB gives FIT_RGB16 at 48.
	if ( desc->depthIsFloat ) {
		if ( desc->channels == 3 ) {
			type = alpha ? FIT_RGBAF : FIT_RGBF;
			bpp = alpha ? 128 : 96;
		} else {
			assert( desc->channels == 1 && desc->alphaChannel == 0 );
			type = FIT_FLOAT;
			bpp = 32;
		}
	} else if ( desc->channelDepthInBits == 8 ) {
		if ( desc->channels == 1 && alpha ) {
			trace( "Image file '%s': gray with alpha cannot be saved\n", path.c_str() );
			return 0;
		}
		type = FIT_BITMAP;
		bpp = 8 * ( desc->channels + alpha );
	} else if ( desc->channelDepthInBits == 32 ) {
		assert( desc->channels == 1 && desc->alphaChannel == 0 );
		type = desc->depthIsSigned ? FIT_INT32 : FIT_UINT32;
		bpp = 32;
	} else if ( desc->channelDepthInBits == 16 ) {
		if ( desc->channels == 3 ) {
			type = alpha ? FIT_RGBA16 : FIT_RGB16;
			bpp = alpha ? 64 : 48;
		} else {
			assert( desc->channels == 1 && desc->alphaChannel == 0 );
			type = desc->depthIsSigned ? FIT_INT16 : FIT_UINT16;
			bpp = 16;
		}
	}
	// The chosen bpp must match our pixel size, and depths with no branch leave the type unknown.
	// A 16-bit buffer marked float takes the float branch (96 bpp) while its pixels are 48 bits,
	// so it is refused.
	if ( type == FIT_UNKNOWN || bpp != desc->bytesPerPixel() * 8 ) return 0;

	// 8-bit gray is allocated without colour masks, and its palette is filled so that index i
	// shows the gray level i.
	int gray8 = type == FIT_BITMAP && desc->channels == 1;
	FIBITMAP* dib =
	    gray8 ? FreeImage_AllocateT( type, desc->w(), desc->h(), bpp, 0, 0, 0 )
	          : FreeImage_AllocateT( type, desc->w(), desc->h(), bpp, 0xFF000000, 0x00FF0000, 0x0000FF00 );
	if ( !dib ) return 0;
	if ( gray8 ) {
		RGBQUAD* pal = FreeImage_GetPalette( dib );
		for ( int i = 0; pal && i < 256; i++ ) {
			pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = (BYTE)i;
			pal[i].rgbReserved = 0;
		}
	}
	int bytes = desc->bytesPerPixel();
	// This mirrors the load: scan line j, counted from the bottom, takes our row h-1-j.
	for ( int j = 0; j < desc->h(); j++ ) {
		BYTE* line = FreeImage_GetScanLine( dib, j );
		const unsigned char* row = desc->row( desc->h() - 1 - j );
		// 8-bit colour exchanges the first and third bytes of each pixel, and alpha is copied.
		// Every other type is copied row by row unchanged.
		if ( type == FIT_BITMAP && desc->channels == 3 ) {
			for ( int x = 0; x < desc->w(); x++, line += bytes, row += bytes ) {
				line[0] = row[2];
				line[1] = row[1];
				line[2] = row[0];
				if ( bytes == 4 ) line[3] = row[3];
			}
		} else {
			memcpy( line, row, (size_t)desc->w() * bytes );
		}
	}
	// quality reaches the library only through the JPEG flags; other formats are saved with 0.
	int ok = FreeImage_Save( (FREE_IMAGE_FORMAT)fif, dib, path.c_str(), zGraphFileSaveFlags( fif, quality ) );
	FreeImage_Unload( dib );
	if ( !ok ) trace( "Image file '%s' not saved\n", path.c_str() );
	return ok ? 1 : 0;
}

int zGraphFileSave( const char* name, ZBitmapDesc* bm, int quality, int lowerCase ) {
	assert( bm );
	// A bitmap needs pixels and 1 to 4 bytes per pixel.
	if ( bm->d < 1 || bm->d > 4 || !bm->bits ) return 0;
	// Traced: d 1 gives 1; d 2 gives 2 with gray16 set and 5 without; d 3 and d 4 pass as they
	// are.
	int type = bm->d == 1 ? 1 : bm->d == 2 ? ( bm->gray16 ? 2 : 5 ) : bm->d;
	if ( bm->w < 1 || bm->h < 1 ) return 0;
	ZBits tmp;
	tmp.createCommon( bm->w, bm->h, type, 1, 0 );
	tmp.fill( 0 );
	// Copies w x d bytes of each bitmap row, so only the visible pixels reach the buffer that is
	// saved.
	for ( int r = 0; r < bm->h; r++ )
		memcpy( tmp.row( r ), bm->row( r ), (size_t)bm->w * bm->d );
	return zGraphFileSave( name, &tmp, quality, lowerCase );
}

// ---------------------------------------------------------------- raw buffer file

namespace {

// Little-endian whatever the host: put32(p, 0x01020304) stores 04 03 02 01. Negative values keep
// their bits through the uint32_t cast, and get32 gives them back.
void put32( unsigned char* p, int v ) {
	uint32_t u = (uint32_t)v;
	for ( int i = 0; i < 4; i++ )
		p[i] = (unsigned char)( u >> ( 8 * i ) );
}

int get32( const unsigned char* p ) {
	uint32_t u = 0;
	for ( int i = 0; i < 4; i++ )
		u |= (uint32_t)p[i] << ( 8 * i );
	return (int)u;
}

// Compares exactly four bytes, with no terminator needed.
int isTag( const char* t ) {
	return !memcmp( t, "GRAY", 4 ) || !memcmp( t, "RGB0", 4 ) || !memcmp( t, "RGBA", 4 );
}

} // namespace

int zbitsWriteBinFile( ZBits* bits, FILE* file ) {
	assert( bits && file );
	// Zero-initialised, so every offset outside the fields written here, up to byte 103, stays
	// zero in the file.
	unsigned char h[ZBITS_BINFILE_HEADER_BYTES] = {};
	put32( h + 8, bits->channels );
	put32( h + 12, bits->alphaChannel );
	put32( h + 16, bits->channelDepthInBits );
	put32( h + 20, bits->depthIsSigned );
	put32( h + 24, bits->depthIsFloat );
	memcpy( h + 28, bits->colorModel, 4 );
	memcpy( h + 32, bits->channelSeq, 4 );
	put32( h + 36, bits->reserved0 );
	put32( h + 40, bits->reserved1 );
	put32( h + 44, bits->reserved2 );
	put32( h + 48, bits->memW );
	put32( h + 52, bits->memH );
	put32( h + 56, bits->roiLeft );
	put32( h + 60, bits->roiTop );
	put32( h + 64, bits->roiRight );
	put32( h + 68, bits->roiBottom );
	// The 64-bit field is split into two words, low word at 72 and high word at 76; the reader
	// joins them in the same order.
	put32( h + 72, (int)( bits->reserved3 & 0xffffffff ) );
	put32( h + 76, (int)( (uint64_t)bits->reserved3 >> 32 ) );
	put32( h + 80, bits->owned );
	// The writer's type-table and memory pointers (offsets 0, 88 and 96)
	// mean nothing in a file: zeros are written there.
	if ( fwrite( h, 1, sizeof h, file ) != sizeof h ) return 0;
	int64_t bytes = bits->data ? bits->memBytes() : 0;
	if ( bytes > 0 && fwrite( bits->data, 1, (size_t)bytes, file ) != (size_t)bytes ) return 0;
	return 1;
}

int zbitsReadBinFile( ZBits* bits, FILE* file ) {
	assert( bits && file );
	unsigned char h[ZBITS_BINFILE_HEADER_BYTES];
	// A short header returns before out is used, so bits is left as it was.
	if ( fread( h, 1, sizeof h, file ) != sizeof h ) {
		trace( "Image buffer file: header cut short\n" );
		return 0;
	}
	ZBits out;
	out.channels = get32( h + 8 );
	out.alphaChannel = get32( h + 12 );
	out.channelDepthInBits = get32( h + 16 );
	out.depthIsSigned = get32( h + 20 );
	out.depthIsFloat = get32( h + 24 );
	memcpy( out.colorModel, h + 28, 4 );
	memcpy( out.channelSeq, h + 32, 4 );
	out.reserved0 = get32( h + 36 );
	out.reserved1 = get32( h + 40 );
	out.reserved2 = get32( h + 44 );
	out.memW = get32( h + 48 );
	out.memH = get32( h + 52 );
	out.roiLeft = get32( h + 56 );
	out.roiTop = get32( h + 60 );
	out.roiRight = get32( h + 64 );
	out.roiBottom = get32( h + 68 );
	out.reserved3 =
	    (int64_t)( (uint64_t)(uint32_t)get32( h + 72 ) | (uint64_t)(uint32_t)get32( h + 76 ) << 32 );

	int depth = out.channelDepthInBits;
	// Every field must be one the writer could produce. Examples: channels 3 with alpha 3 at depth
	// 8 passes, while alpha 1 with 3 channels is refused. Float requires 32 bits. memW and memH
	// are zero together or nonzero together, and the region lies inside them.
	int valid = ( out.channels == 1 || out.channels == 3 ) &&
	            ( out.alphaChannel == 0 || out.alphaChannel == out.channels ) &&
	            ( depth == 8 || depth == 16 || depth == 32 ) &&
	            ( out.depthIsSigned == 0 || out.depthIsSigned == 1 ) &&
	            ( out.depthIsFloat == 0 || ( out.depthIsFloat == 1 && depth == 32 ) ) &&
	            isTag( out.colorModel ) && isTag( out.channelSeq ) &&
	            zBitmapDescSizeOk( out.memW, out.memH, out.bytesPerPixel() ) &&
	            ( out.memW == 0 ) == ( out.memH == 0 ) && out.roiLeft >= 0 && out.roiTop >= 0 &&
	            out.roiLeft <= out.roiRight && out.roiTop <= out.roiBottom && out.roiRight <= out.memW &&
	            out.roiBottom <= out.memH;
	if ( !valid ) {
		trace( "Image buffer file: header refused\n" );
		return 0;
	}
	// Before allocating, the announced pixel bytes are checked against what the file still holds.
	// The code measures to the end with fseek and ftell, then returns to the pixels.
	int64_t bytes = out.memBytes();
	long here = ftell( file );
	// Streams that cannot report or change their position, such as pipes, are refused here.
	if ( here < 0 || fseek( file, 0, SEEK_END ) != 0 ) {
		trace( "Image buffer file: not a seekable file\n" );
		return 0;
	}
	long end = ftell( file );
	if ( fseek( file, here, SEEK_SET ) != 0 || end < here || end - here < bytes ) {
		trace( "Image buffer file: %lld pixel bytes announced, fewer present\n", (long long)bytes );
		return 0;
	}
	out.alloc();
	if ( bytes > 0 && fread( out.data, 1, (size_t)bytes, file ) != (size_t)bytes ) {
		trace( "Image buffer file: pixels cut short\n" );
		return 0;
	}
	// Reached only when every check and the whole pixel read succeeded; bits changes nowhere else.
	bits->transferOwnershipFrom( &out );
	return 1;
}
