// Image files: the extension table, files written byte by byte (orientation,
// channel order, depth, tags), save-then-load round trips of every writable
// type, refused kinds and broken headers (0, the destination unchanged),
// JPEG quality flags, and the raw buffer file with forged headers.
#include "zgraphfile.h"

#include <gtest/gtest.h>

#include "testfiles.h"

#include <FreeImage.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Appends the low 16 bits of v, low byte first, as the BMP headers store them; 258 becomes the
// bytes 2, 1.
void le16( std::string& s, int v ) {
	s.push_back( (char)( v & 0xff ) );
	s.push_back( (char)( ( v >> 8 ) & 0xff ) );
}

// Appends the low 32 bits of v, least significant byte first; -5 comes out as fb ff ff ff, the
// bytes the negative-width case writes.
void le32( std::string& s, int64_t v ) {
	for ( int i = 0; i < 4; i++ )
		s.push_back( (char)( ( v >> ( 8 * i ) ) & 0xff ) );
}

// A BMP file: headers, palette (blue, green, red, 0 per entry) and pixel
// rows as given (bottom row first, each padded to 4 bytes by the caller).
std::string bmpFile( int w, int h, int bpp, const std::string& palette, const std::string& rows ) {
	std::string s = "BM";
	// The pixels start after the 14-byte file header, the 40-byte info header and the palette: 54
	// for bmp24, which has no palette, and 1078 for a 256-entry palette.
	int offset = 14 + 40 + (int)palette.size();
	// The total size of the file; for bmp24 the 24 bytes of rows make it 78.
	le32( s, offset + (int64_t)rows.size() );
	le32( s, 0 );
	le32( s, offset );
	// The info header: its own size, width, height (positive, so rows run bottom-up), one plane,
	// bits a pixel, compression 0, the size of the rows and two resolution fields.
	le32( s, 40 );
	le32( s, w );
	le32( s, h );
	le16( s, 1 );
	le16( s, bpp );
	le32( s, 0 );
	le32( s, (int64_t)rows.size() );
	le32( s, 2835 );
	le32( s, 2835 );
	// Palette entries are four bytes each, so the 1024-byte palette of the palette test declares
	// 256 colours and an empty one declares 0.
	le32( s, (int64_t)palette.size() / 4 );
	le32( s, 0 );
	// The palette lies between the headers and the rows, so the rows begin at the offset written
	// above.
	return s + palette + rows;
}

// Each int is cast to char and keeps its low 8 bits, so values 0 to 255, such as the 255 of pic's
// red, are stored exactly.
std::string bytes( std::initializer_list<int> v ) {
	std::string s;
	for ( int b : v )
		s.push_back( (char)b );
	return s;
}

// The 3 × 2 picture used by the byte-by-byte files, top row first, RGB.
const int pic[2][3][3] = {
    { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 } },
    { { 10, 20, 30 }, { 40, 50, 60 }, { 70, 80, 90 } },
};

// Two rows of three pixels at 3 bytes each, padded to 12, give 24 bytes of rows and a 78-byte
// file.
std::string bmp24() {
	std::string rows;
	for ( int y = 1; y >= 0; y-- ) { // bottom row first
		for ( int x = 0; x < 3; x++ )
			rows += bytes( { pic[y][x][2], pic[y][x][1], pic[y][x][0] } ); // blue, green, red
		rows += bytes( { 0, 0, 0 } );                                      // 9 bytes padded to 12
	}
	return bmpFile( 3, 2, 24, "", rows );
}

// A failed write is reported with the name, but the test goes on; returning the name lets a call
// stand where the name is needed.
std::string write( const std::string& name, const std::string& content ) {
	EXPECT_EQ( 1, testWriteFile( name.c_str(), content ) ) << name;
	return name;
}

// A buffer holding something, to show that a failed load leaves it alone.
struct Held {
	// The buffer is filled with 0x33 and its data pointer kept, so expectUnchanged can show that a
	// refused load neither replaced, freed nor overwrote it.
	ZBits b{ 2, 2, 1, 1, 0 };
	unsigned char* data;
	Held() {
		b.fill( 0x33 );
		data = b.data;
	}
	// Checks the pointer, the memory width, ownership and one byte of the 0x33 fill; any of them
	// changes if a load reallocates or writes.
	void expectUnchanged( const char* what ) {
		EXPECT_EQ( data, b.data ) << what;
		EXPECT_EQ( 2, b.memW ) << what;
		EXPECT_EQ( 1, b.owned ) << what;
		EXPECT_EQ( 0x33, b.data[3] ) << what;
	}
};

} // namespace

// ---------------------------------------------------------------- names

TEST( ZGraphFileNames, ExtensionTable ) {
	// The cases pin the lookup: it is case-sensitive ("a.JPG" fails), uses only the text after the
	// last dot ("x.tar.gz" fails, ".bmp" is BMP), ignores dots in directories, and fails on an
	// empty extension or null.
	struct Case {
		const char* name;
		int format;
	} cases[] = {
	    { "a.jpeg", FIF_JPEG }, { "a.jpg", FIF_JPEG },  { "a.JPG", -1 },      { "noextension", -1 },
	    { "a.webp", -1 },       { "dir.png/file", -1 }, { "x.tar.gz", -1 },   { "a.targa", FIF_TARGA },
	    { "a.lbm", FIF_IFF },   { "a.tiff", FIF_TIFF }, { "a.pgm", FIF_PGM }, { "a.", -1 },
	    { ".bmp", FIF_BMP },    { nullptr, -1 },
	};
	for ( auto& c : cases )
		EXPECT_EQ( c.format, freeimageTypeFromFilename( c.name ) ) << ( c.name ? c.name : "null" );
	// Each extension in this list must map to some format; which one is not checked here.
	const char* all[] = { "bmp", "cut",  "dds", "gif", "hdr",   "ico", "iff",  "lbm",  "jng", "jpg",
	                      "jif", "jpeg", "jpe", "koa", "mng",   "pbm", "pcd",  "pcx",  "pgm", "png",
	                      "ppm", "psd",  "ras", "tga", "targa", "tif", "tiff", "wbmp", "xbm", "xpm" };
	for ( const char* e : all )
		EXPECT_GE( freeimageTypeFromFilename( ( std::string( "f." ) + e ).c_str() ), 0 ) << e;
}

TEST( ZGraphFileNames, UnknownMissingLongAndCasedNames ) {
	Held held;
	// No extension, an unknown one, a missing file and a 5000-character name all return 0 without
	// touching the held buffer.
	EXPECT_EQ( 0, zGraphFileLoad( "picture", &held.b ) );
	EXPECT_EQ( 0, zGraphFileLoad( "picture.webp", &held.b ) );
	EXPECT_EQ( 0, zGraphFileLoad( "no_such_file.png", &held.b ) );
	EXPECT_EQ( 0, zGraphFileLoad( ( std::string( 5000, 'n' ) + ".png" ).c_str(), &held.b ) );
	held.expectUnchanged( "names" );

	write( "cased.bmp", bmp24() );
	ZBits b;
	// With the last argument 0 the upper-case name fails; with 1 the same call finds the file
	// written as cased.bmp and loads its 3-pixel width.
	EXPECT_EQ( 0, zGraphFileLoad( "CASED.BMP", &b, 0, 0 ) );
	EXPECT_EQ( 1, zGraphFileLoad( "CASED.BMP", &b, 0, 1 ) );
	EXPECT_EQ( 3, b.w() );
	remove( "cased.bmp" );
}

// ---------------------------------------------------------------- files written byte by byte

TEST( ZGraphFileLoad, A24BitBmpLoadsTopRowFirstInRedGreenBlueOrder ) {
	write( "pic24.bmp", bmp24() );
	ZBits b;
	// The file is bottom-up and blue-green-red; the checks below show the buffer is top row first
	// in red-green-blue order, so row 0 holds 255, 0, 0 first.
	ASSERT_EQ( 1, zGraphFileLoad( "pic24.bmp", &b ) );
	EXPECT_EQ( 3, b.channels );
	EXPECT_EQ( 0, b.alphaChannel );
	EXPECT_EQ( 8, b.channelDepthInBits );
	EXPECT_EQ( 0, memcmp( "RGB0", b.colorModel, 4 ) );
	EXPECT_EQ( 0, memcmp( "RGB0", b.channelSeq, 4 ) );
	EXPECT_EQ( 3, b.memW );
	EXPECT_EQ( 2, b.memH );
	EXPECT_EQ( 3, b.w() );
	EXPECT_EQ( 2, b.h() );
	for ( int y = 0; y < 2; y++ )
		for ( int x = 0; x < 3; x++ )
			for ( int k = 0; k < 3; k++ )
				EXPECT_EQ( pic[y][x][k], b.row( y )[x * 3 + k] ) << x << "," << y << " channel " << k;

	// The plain bitmap gets the same pixels: row 1 byte 6 is the red of pic[1][2], 70, and row 0
	// byte 0 is the red 255.
	ZBitmapDesc bm;
	ASSERT_EQ( 1, zGraphFileLoad( "pic24.bmp", &bm ) );
	EXPECT_EQ( 3, bm.d );
	EXPECT_EQ( 3, bm.w );
	EXPECT_EQ( 1, bm.owned );
	EXPECT_EQ( 0, bm.gray16 );
	EXPECT_EQ( 70, bm.row( 1 )[6] );
	EXPECT_EQ( 255, bm.row( 0 )[0] );

	// Described only: sizes and type, no pixels.
	ZBits head;
	// With the third argument 1 only the description is filled: sizes and channels are set, data
	// stays null and nothing is owned.
	ASSERT_EQ( 1, zGraphFileLoad( "pic24.bmp", &head, 1 ) );
	EXPECT_EQ( nullptr, head.data );
	EXPECT_EQ( 0, head.owned );
	EXPECT_EQ( 3, head.w() );
	EXPECT_EQ( 3, head.channels );
	ZBitmapDesc headBm;
	ASSERT_EQ( 1, zGraphFileLoad( "pic24.bmp", &headBm, 1 ) );
	EXPECT_EQ( nullptr, headBm.bits );
	EXPECT_EQ( 3, headBm.d );
	EXPECT_EQ( 2, headBm.h );
	remove( "pic24.bmp" );
}

TEST( ZGraphFileLoad, A32BitBmpCarriesAlpha ) {
	std::string rows;
	for ( int y = 1; y >= 0; y-- )
		for ( int x = 0; x < 3; x++ )
			rows += bytes( { pic[y][x][2], pic[y][x][1], pic[y][x][0], 100 + 10 * x + y } );
	write( "pic32.bmp", bmpFile( 3, 2, 32, "", rows ) );
	ZBits b;
	ASSERT_EQ( 1, zGraphFileLoad( "pic32.bmp", &b ) );
	EXPECT_EQ( 3, b.channels );
	EXPECT_EQ( 3, b.alphaChannel );
	EXPECT_EQ( 8, b.channelDepthInBits );
	EXPECT_EQ( 4, b.bytesPerPixel() );
	for ( int y = 0; y < 2; y++ )
		for ( int x = 0; x < 3; x++ ) {
			const unsigned char* p = b.row( y ) + x * 4;
			EXPECT_EQ( pic[y][x][0], p[0] );
			EXPECT_EQ( pic[y][x][1], p[1] );
			EXPECT_EQ( pic[y][x][2], p[2] );
			EXPECT_EQ( 100 + 10 * x + y, p[3] ) << "alpha follows its pixel";
		}
	remove( "pic32.bmp" );
}

TEST( ZGraphFileLoad, PgmFilesAsGrayOf8And16Bits ) {
	// P5 with width 3, height 2 and maximum 255, then 6 bytes, one a pixel in file order.
	write( "pic8.pgm", "P5\n3 2\n255\n" + bytes( { 1, 2, 3, 200, 201, 202 } ) );
	ZBits b;
	ASSERT_EQ( 1, zGraphFileLoad( "pic8.pgm", &b ) );
	EXPECT_EQ( 1, b.channels );
	EXPECT_EQ( 0, b.alphaChannel );
	EXPECT_EQ( 8, b.channelDepthInBits );
	EXPECT_EQ( 0, memcmp( "GRAY", b.colorModel, 4 ) );
	// getPixel takes x then y: (2, 0) is the third byte, 3, and (0, 1) starts the second row, 200,
	// so rows keep the file's top-first order.
	EXPECT_EQ( 1, b.getPixel( 0, 0 ) );
	EXPECT_EQ( 3, b.getPixel( 2, 0 ) );
	EXPECT_EQ( 200, b.getPixel( 0, 1 ) );

	// 16-bit samples are big-endian in the file.
	write( "pic16.pgm", "P5\n2 1\n65535\n" + bytes( { 0x12, 0x34, 0xff, 0xfe } ) );
	ASSERT_EQ( 1, zGraphFileLoad( "pic16.pgm", &b ) );
	EXPECT_EQ( 16, b.channelDepthInBits );
	EXPECT_EQ( 0, b.depthIsSigned );
	// The big-endian bytes 0x12, 0x34 give 0x1234, so the bytes were swapped into a value.
	EXPECT_EQ( 0x1234, b.getPixel( 0, 0 ) );
	EXPECT_EQ( 0xfffe, b.getPixel( 1, 0 ) );
	ZBitmapDesc bm;
	ASSERT_EQ( 1, zGraphFileLoad( "pic16.pgm", &bm ) );
	EXPECT_EQ( 2, bm.d );
	EXPECT_EQ( 1, bm.gray16 );
	uint16_t v;
	// memcpy reads the second 16-bit sample in native order, avoiding an unaligned cast; it holds
	// 0xfffe.
	memcpy( &v, bm.bits + 2, 2 );
	EXPECT_EQ( 0xfffe, v );
	remove( "pic8.pgm" );
	remove( "pic16.pgm" );
}

TEST( ZGraphFileLoad, APaletteImageLoadsItsIndices ) {
	// 8-bit BMP whose palette is not gray: the indices load, not the colours.
	std::string palette;
	// Entries (255 - i, i, 7) are never gray, so a palette turned into colours would not give the
	// indices back.
	for ( int i = 0; i < 256; i++ )
		palette += bytes( { 255 - i, i, 7, 0 } );
	// Bottom row 5, 9 then padding, top row 250, 1 then padding.
	std::string rows = bytes( { 5, 9, 0, 0, 250, 1, 0, 0 } ); // 2 × 2, rows padded to 4
	write( "pal.bmp", bmpFile( 2, 2, 8, palette, rows ) );
	ZBits b;
	ASSERT_EQ( 1, zGraphFileLoad( "pal.bmp", &b ) );
	EXPECT_EQ( 1, b.channels );
	EXPECT_EQ( 250, b.getPixel( 0, 0 ) ) << "the top row is the file's last";
	EXPECT_EQ( 1, b.getPixel( 1, 0 ) );
	EXPECT_EQ( 5, b.getPixel( 0, 1 ) );
	remove( "pal.bmp" );
}

// ---------------------------------------------------------------- refusals

TEST( ZGraphFileRefusals, FourBitCmykAndDoubleImages ) {
	Held held;
	std::string palette;
	// A gray palette for a 4-bit image: the refusal comes from the depth alone, and it applies to
	// the header-only load too.
	for ( int i = 0; i < 16; i++ )
		palette += bytes( { i * 16, i * 16, i * 16, 0 } );
	write( "four.bmp", bmpFile( 2, 2, 4, palette, bytes( { 0x12, 0, 0, 0, 0x34, 0, 0, 0 } ) ) );
	EXPECT_EQ( 0, zGraphFileLoad( "four.bmp", &held.b ) );
	EXPECT_EQ( 0, zGraphFileLoad( "four.bmp", &held.b, 1 ) );
	ZBitmapDesc bm;
	EXPECT_EQ( 0, zGraphFileLoad( "four.bmp", &bm ) );
	EXPECT_EQ( nullptr, bm.bits );
	remove( "four.bmp" );

	// A double-valued bitmap saved as TIFF by the library itself, to load back through
	// zGraphFileLoad.
	FIBITMAP* d = FreeImage_AllocateT( FIT_DOUBLE, 3, 2, 64 );
	ASSERT_NE( nullptr, d );
	ASSERT_TRUE( FreeImage_Save( FIF_TIFF, d, "double.tif", 0 ) );
	FreeImage_Unload( d );
	EXPECT_EQ( 0, zGraphFileLoad( "double.tif", &held.b ) );
	remove( "double.tif" );

	// A CMYK bitmap as the library reports one.
	FIBITMAP* cmyk = FreeImage_Allocate( 3, 2, 32 );
	ASSERT_NE( nullptr, cmyk );
	// Setting the CMYK flag in the bitmap's ICC profile makes the library report FIC_CMYK, which
	// the assertion confirms before the refusal is tested.
	FreeImage_GetICCProfile( cmyk )->flags |= FIICC_COLOR_IS_CMYK;
	ASSERT_EQ( FIC_CMYK, FreeImage_GetColorType( cmyk ) );
	EXPECT_EQ( 0, zGraphFileFromLibraryBitmap( cmyk, &held.b, 0 ) );
	FreeImage_Unload( cmyk );
	// Every refusal above was made into the same held buffer, and it is still as filled.
	held.expectUnchanged( "refused kinds" );
}

TEST( ZGraphFileRefusals, TruncatedAndLyingHeaders ) {
	Held held;
	std::string good = bmp24();
	struct Case {
		const char* what;
		std::string content;
	} cases[] = {
	    { "empty file", "" },
	    { "header cut", good.substr( 0, 20 ) },
	    { "info header cut", good.substr( 0, 40 ) },
	    { "width too large", bmpFile( 100000, 2, 24, "", std::string( 64, '\0' ) ) },
	    { "memory too large", bmpFile( 60000, 60000, 24, "", std::string( 64, '\0' ) ) },
	    { "zero width", bmpFile( 0, 2, 24, "", std::string( 64, '\0' ) ) },
	    { "negative width", bmpFile( -5, 2, 24, "", std::string( 64, '\0' ) ) },
	    { "odd depth", bmpFile( 2, 2, 7, "", std::string( 64, '\0' ) ) },
	};
	// The same file name is rewritten for each case, and every one must load as 0.
	for ( auto& c : cases ) {
		write( "lying.bmp", c.content );
		EXPECT_EQ( 0, zGraphFileLoad( "lying.bmp", &held.b ) ) << c.what;
	}
	// The header claims 70000 columns but only 16 bytes follow.
	write( "lying.pgm", "P5\n70000 2\n255\n" + std::string( 16, '\1' ) );
	EXPECT_EQ( 0, zGraphFileLoad( "lying.pgm", &held.b ) ) << "pgm too wide";
	held.expectUnchanged( "lying headers" );

	// Pixels cut short: whatever the library makes of it, nothing overruns.
	write( "short.bmp", good.substr( 0, good.size() - 10 ) );
	ZBits b;
	// Either result is accepted for the cut pixels; if the load succeeds the width must still be
	// 3.
	if ( zGraphFileLoad( "short.bmp", &b ) ) {
		EXPECT_EQ( 3, b.w() );
	}
	remove( "lying.bmp" );
	remove( "lying.pgm" );
	remove( "short.bmp" );
}

TEST( ZGraphFileRefusals, AFormatWhoseReaderIsUnsafeIsNotRead ) {
	// A broken Dr. Halo file on which the library's reader wrote outside its
	// memory (found by fuzzing): such files are refused before the library
	// sees them.
	const char* hex =
	    "0a3220000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
	    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
	    "0000000000000000000000000000000000000000000000000000323032162032303235350ada7a02";
	std::string content;
	// Turns each pair of hex digits into one byte and stops before an odd trailing digit.
	for ( const char* p = hex; p[0] && p[1]; p += 2 )
		content.push_back( (char)std::stoi( std::string( p, 2 ), nullptr, 16 ) );
	write( "broken.cut", content );
	Held held;
	EXPECT_EQ( 0, zGraphFileLoad( "broken.cut", &held.b ) );
	EXPECT_EQ( 0, zGraphFileLoad( "broken.cut", &held.b, 1 ) );
	held.expectUnchanged( "unsafe reader" );
	// The refusal does not come from the extension lookup: the name still maps to FIF_CUT.
	EXPECT_EQ( FIF_CUT, freeimageTypeFromFilename( "broken.cut" ) ) << "the name still has its format";
	remove( "broken.cut" );
}

// ---------------------------------------------------------------- saving

TEST( ZGraphFileSave, RoundTripsOfEveryWritableType ) {
	struct Case {
		int type; // createCommon type, or 8 / 9 / 10 / 11 / 12 for the wider colour types
		const char* ext;
	} cases[] = {
	    { 1, "png" },  { 1, "bmp" },  { 1, "pgm" },  { 1, "tif" },  { 3, "png" }, { 3, "bmp" }, { 3, "ppm" },
	    { 3, "tga" },  { 3, "tif" },  { 4, "png" },  { 4, "tif" },  { 4, "tga" }, { 2, "png" }, { 2, "tif" },
	    { 2, "pgm" },  { 6, "tif" },  { 7, "tif" },  { 8, "tif" },  { 9, "png" }, { 9, "tif" }, { 10, "png" },
	    { 10, "tif" }, { 11, "tif" }, { 12, "tif" }, { 13, "tif" },
	};
	for ( auto& c : cases ) {
		ZBits b;
		switch ( c.type ) {
		case 8: // unsigned 32-bit gray
			b.createCommon( 5, 3, 7, 1, 0 );
			b.depthIsSigned = 0;
			break;
		case 9: // 16-bit RGB
			// alloc follows the change of depth here, while the cases that keep createCommon's
			// depth fill data without it.
			b.createCommon( 5, 3, 3, 0, 0 );
			b.channelDepthInBits = 16;
			b.alloc();
			break;
		case 10: // 16-bit RGBA
			b.createCommon( 5, 3, 4, 0, 0 );
			b.channelDepthInBits = 16;
			b.alloc();
			break;
		case 11: // float RGB
		case 12: // float RGBA
			b.createCommon( 5, 3, c.type == 11 ? 3 : 4, 0, 0 );
			b.channelDepthInBits = 32;
			b.depthIsFloat = 1;
			b.alloc();
			break;
		case 13: // signed 16-bit gray
			b.createCommon( 5, 3, 2, 1, 0 );
			b.depthIsSigned = 1;
			break;
		default:
			b.createCommon( 5, 3, c.type, 1, 0 );
		}
		// Bytes 7i + 3, wrapped to 8 bits, so neighbouring bytes differ: 3, 10, 17, and so on.
		int64_t n = b.memBytes();
		for ( int64_t i = 0; i < n; i++ )
			b.data[i] = (unsigned char)( 7 * i + 3 );
		// The float types are overwritten with 0.25i - 1 (-1, -0.75, -0.5, ...), finite values
		// exactly representable, so a byte comparison of the float data is meaningful.
		if ( b.depthIsFloat ) {
			float* f = (float*)b.data;
			for ( int64_t i = 0; i < n / 4; i++ )
				f[i] = 0.25f * (float)i - 1.0f;
		}
		std::string name = std::string( "round." ) + c.ext;
		ASSERT_EQ( 1, zGraphFileSave( name.c_str(), &b ) ) << c.type << " " << c.ext;
		ZBits back;
		ASSERT_EQ( 1, zGraphFileLoad( name.c_str(), &back ) ) << c.type << " " << c.ext;
		EXPECT_EQ( b.channels, back.channels ) << c.type << " " << c.ext;
		// Alpha is compared only as present or absent; its index is not required to match.
		EXPECT_EQ( b.alphaChannel != 0, back.alphaChannel != 0 ) << c.type << " " << c.ext;
		EXPECT_EQ( b.channelDepthInBits, back.channelDepthInBits ) << c.type << " " << c.ext;
		EXPECT_EQ( b.depthIsSigned, back.depthIsSigned ) << c.type << " " << c.ext;
		EXPECT_EQ( b.depthIsFloat, back.depthIsFloat ) << c.type << " " << c.ext;
		ASSERT_EQ( b.w(), back.w() );
		ASSERT_EQ( b.h(), back.h() );
		// n comes from the saved buffer, so the loaded one must be at least as large and byte for
		// byte the same.
		EXPECT_EQ( 0, memcmp( b.data, back.data, (size_t)n ) ) << c.type << " " << c.ext;
		remove( name.c_str() );
	}
}

TEST( ZGraphFileSave, GrayGetsAGrayPaletteAndGrayWithAlphaIsRefused ) {
	ZBits g( 4, 2, 1, 1, 0 );
	g.fill( 9 );
	// Read back through the library directly: an 8-bit BMP whose palette maps each index i to gray
	// i.
	ASSERT_EQ( 1, zGraphFileSave( "gray.bmp", &g ) );
	FIBITMAP* dib = FreeImage_Load( FIF_BMP, "gray.bmp", 0 );
	ASSERT_NE( nullptr, dib );
	ASSERT_EQ( 8u, FreeImage_GetBPP( dib ) );
	RGBQUAD* pal = FreeImage_GetPalette( dib );
	for ( int i = 0; i < 256; i++ ) {
		EXPECT_EQ( i, pal[i].rgbRed );
		EXPECT_EQ( i, pal[i].rgbGreen );
		EXPECT_EQ( i, pal[i].rgbBlue );
	}
	FreeImage_Unload( dib );
	remove( "gray.bmp" );

	// Removed first so that the emptiness check below cannot see a file left by an earlier run.
	remove( "ga.png" );
	ZBits ga;
	ga.createCommon( 2, 2, 5, 1, 0 );
	EXPECT_EQ( 0, zGraphFileSave( "ga.png", &ga ) );
	ZBitmapDesc bm;
	// A two-byte-a-pixel plain bitmap without gray16 set is refused as well.
	bm.alloc( 2, 2, 2 );
	EXPECT_EQ( 0, zGraphFileSave( "ga.png", &bm ) );
	EXPECT_TRUE( testReadFile( "ga.png" ).empty() ) << "no file written";
	// An unknown extension and a missing one are refused as on loading.
	EXPECT_EQ( 0, zGraphFileSave( "x.webp", &g ) );
	EXPECT_EQ( 0, zGraphFileSave( "noextension", &g ) );
}

TEST( ZGraphFileSave, PlainBitmapsRoundTrip ) {
	for ( int d = 1; d <= 4; d++ ) {
		ZBitmapDesc bm;
		bm.allocQWord( 3, 2, d );
		// Only d 2 is marked 16-bit gray; the round trip must keep that mark and d.
		bm.gray16 = d == 2;
		for ( int64_t i = 0; i < bm.memBytes(); i++ )
			bm.bits[i] = (unsigned char)( 11 * i + 1 );
		ASSERT_EQ( 1, zGraphFileSave( "plain.png", &bm ) ) << d;
		ZBitmapDesc back;
		ASSERT_EQ( 1, zGraphFileLoad( "plain.png", &back ) ) << d;
		EXPECT_EQ( d, back.d );
		EXPECT_EQ( d == 2, back.gray16 );
		for ( int r = 0; r < 2; r++ )
			EXPECT_EQ( 0, memcmp( bm.row( r ), back.row( r ), (size_t)3 * d ) ) << d << " row " << r;
	}
	remove( "plain.png" );
}

TEST( ZGraphFileSave, JpegQualityFlags ) {
	struct Case {
		int quality, flags;
	} cases[] = {
	    { 0, JPEG_QUALITYBAD },      { 49, JPEG_QUALITYBAD },     { 50, JPEG_QUALITYAVERAGE },
	    { 99, JPEG_QUALITYAVERAGE }, { 100, JPEG_QUALITYNORMAL }, { 124, JPEG_QUALITYNORMAL },
	    { 125, JPEG_QUALITYGOOD },   { 149, JPEG_QUALITYGOOD },   { 150, JPEG_QUALITYSUPERB },
	};
	for ( auto& c : cases )
		EXPECT_EQ( c.flags, zGraphFileSaveFlags( FIF_JPEG, c.quality ) ) << c.quality;
	// The library's flag values themselves, so a change of the constants shows here too.
	EXPECT_EQ( 512, zGraphFileSaveFlags( FIF_JPEG, 100 ) );
	EXPECT_EQ( 2048, zGraphFileSaveFlags( FIF_JPEG, 49 ) );
	EXPECT_EQ( 0, zGraphFileSaveFlags( FIF_PNG, 10 ) );

	// The flags reach the file: a busy picture is smaller at low quality.
	ZBits b( 64, 64, 3, 1, 0 );
	// A multiplicative hash of the index gives a busy picture, so JPEG cannot shrink both
	// qualities to the same size.
	for ( int64_t i = 0; i < b.memBytes(); i++ )
		b.data[i] = (unsigned char)( ( i * 2654435761u ) >> 13 );
	ASSERT_EQ( 1, zGraphFileSave( "low.jpg", &b, 10 ) );
	ASSERT_EQ( 1, zGraphFileSave( "high.jpeg", &b, 200 ) );
	EXPECT_LT( testReadFile( "low.jpg" ).size(), testReadFile( "high.jpeg" ).size() );
	ZBits back;
	ASSERT_EQ( 1, zGraphFileLoad( "high.jpeg", &back ) );
	EXPECT_EQ( 64, back.w() );
	EXPECT_EQ( 3, back.channels );
	remove( "low.jpg" );
	remove( "high.jpeg" );
}

// ---------------------------------------------------------------- raw buffer file

TEST( ZBitsBinFile, RoundTripWithoutStoredPointers ) {
	ZBits b;
	// With a region set, the file must carry its right and bottom edges as well as the spec.
	b.createCommon( 5, 3, 4, 1, 1 );
	b.setROIltrb( 1, 0, 4, 2 );
	for ( int64_t i = 0; i < b.memBytes(); i++ )
		b.data[i] = (unsigned char)( 3 * i );
	FILE* f = tmpfile();
	ASSERT_EQ( 1, zbitsWriteBinFile( &b, f ) );
	std::string raw = fileBytes( f );
	// The file is a 104-byte header followed by the whole memory, padding included.
	ASSERT_EQ( (size_t)( 104 + b.memBytes() ), raw.size() );
	// The 8-byte fields at 0, 88 and 96 are written as zeros, so no address reaches the file.
	for ( int off : { 0, 88, 96 } )
		EXPECT_EQ( std::string( 8, '\0' ), raw.substr( (size_t)off, 8 ) ) << "no pointer stored at " << off;
	rewind( f );
	ZBits back;
	ASSERT_EQ( 1, zbitsReadBinFile( &back, f ) );
	fclose( f );
	EXPECT_TRUE( back.specEquals( b ) );
	EXPECT_EQ( b.roiRight, back.roiRight );
	EXPECT_EQ( b.roiBottom, back.roiBottom );
	EXPECT_EQ( 1, back.owned );
	// The data read back is owned and its address is a multiple of 16.
	EXPECT_EQ( 0u, (uintptr_t)back.data % 16 );
	EXPECT_EQ( 0, memcmp( b.data, back.data, (size_t)b.memBytes() ) );

	// Pointers forged into the header are ignored.
	std::string forged = raw;
	// The same three fields are filled with nonzero bytes; reading still allocates its own memory
	// and gets the same pixels.
	memset( &forged[88], 0x41, 16 );
	memset( &forged[0], 0x42, 8 );
	f = fileWith( forged );
	ZBits again;
	ASSERT_EQ( 1, zbitsReadBinFile( &again, f ) );
	fclose( f );
	EXPECT_EQ( 0, memcmp( b.data, again.data, (size_t)b.memBytes() ) );
}

TEST( ZBitsBinFile, ForgedHeadersAreRefusedWithNothingAllocated ) {
	ZBits b( 4, 4, 1, 1, 0 );
	b.fill( 1 );
	FILE* f = tmpfile();
	ASSERT_EQ( 1, zbitsWriteBinFile( &b, f ) );
	std::string raw = fileBytes( f );
	fclose( f );
	// Returns the file with the 4 bytes at offset replaced by value, low byte first; -4 is written
	// as fc ff ff ff.
	auto with = [&]( int offset, int value ) {
		std::string s = raw;
		for ( int i = 0; i < 4; i++ )
			s[(size_t)offset + i] = (char)( ( (uint32_t)value >> ( 8 * i ) ) & 0xff );
		return s;
	};
	struct Case {
		const char* what;
		std::string bytes;
	} cases[] = {
	    { "empty", "" },
	    { "header cut", raw.substr( 0, 50 ) },
	    { "pixels cut", raw.substr( 0, raw.size() - 1 ) },
	    { "huge memory", with( 48, 1 << 20 ) },
	    { "width past the limit", with( 48, ( 1 << 30 ) + 2 ) },
	    { "negative width", with( 48, -4 ) },
	    { "no width, 700 million rows", with( 52, 0x2a000000 ).replace( 48, 4, std::string( 4, '\0' ) ) },
	    { "more rows than bytes", with( 52, 5 ) },
	    { "two channels", with( 8, 2 ) },
	    { "alpha index", with( 12, 2 ) },
	    { "depth 12", with( 16, 12 ) },
	    { "depth 1", with( 16, 1 ) },
	    { "float of 8 bits", with( 24, 1 ) },
	    { "signed flag 7", with( 20, 7 ) },
	    { "unknown tag", with( 28, 0x58585858 ) },
	    { "region past the memory", with( 64, 5 ) },
	    { "negative region", with( 56, -1 ) },
	};
	for ( auto& c : cases ) {
		// A fresh held buffer for each case, so one case's result cannot hide another's; each must
		// fail with the buffer neither replaced nor written.
		Held held;
		f = fileWith( c.bytes );
		EXPECT_EQ( 0, zbitsReadBinFile( &held.b, f ) ) << c.what;
		fclose( f );
		held.expectUnchanged( c.what );
	}
}
