// Byte order: swapping, reading with swap, and the compatibility header in
// both byte orders.
#include "zendian.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

// Writes the bytes to a temporary file and rewinds it for reading. An empty list writes nothing
// and leaves an empty stream.
static FILE* streamOf( std::vector<unsigned char> bytes ) {
	FILE* f = tmpfile();
	if ( !bytes.empty() ) fwrite( bytes.data(), 1, bytes.size(), f );
	rewind( f );
	return f;
}

// The expected bytes in the tests below assume a little-endian host.
TEST( ZEndian, ThisMachineIsLittleEndian ) {
	EXPECT_EQ( 0, machineIsBigEndian() );
}

TEST( ZEndian, ByteSwapReversesInPlace ) {
	struct Case {
		std::string in, out;
	} cases[] = { { "", "" }, { "a", "a" }, { "ab", "ba" }, { "abc", "cba" }, { "abcdefgh", "hgfedcba" } };
	for ( auto& c : cases ) {
		std::string s = c.in;
		// byteSwap reverses n bytes in place. Lengths 0 and 1 change nothing, and a count of 1
		// leaves even a longer buffer as it was.
		byteSwap( &s[0], (int)s.size() );
		EXPECT_EQ( c.out, s );
	}
	char two[2] = { 'x', 'y' };
	byteSwap( two, 1 );
	EXPECT_EQ( 'x', two[0] );
}

TEST( ZEndian, FreadEndianSwapsEachElementRead ) {
	std::vector<unsigned char> bytes = { 1, 0, 0, 0, 2, 0, 0, 0 };
	int32_t v[2] = { 0, 0 };
	FILE* f = streamOf( bytes );
	// With swap 1 each 4-byte element is reversed: 01 00 00 00 reads as 0x01000000 = 16777216.
	// With swap 0 the same bytes read as 1.
	EXPECT_EQ( 2u, freadEndian( v, 4, 2, f, 1 ) );
	EXPECT_EQ( 16777216, v[0] );
	EXPECT_EQ( 33554432, v[1] );
	rewind( f );
	EXPECT_EQ( 2u, freadEndian( v, 4, 2, f, 0 ) );
	EXPECT_EQ( 1, v[0] );
	EXPECT_EQ( 2, v[1] );

	rewind( f ); // three elements asked, two there: the third stays as it was
	int32_t w[3] = { 0, 0, 99 };
	EXPECT_EQ( 2u, freadEndian( w, 4, 3, f, 1 ) );
	EXPECT_EQ( 33554432, w[1] );
	EXPECT_EQ( 99, w[2] );

	rewind( f ); // single bytes are never swapped
	unsigned char c[2];
	EXPECT_EQ( 2u, freadEndian( c, 1, 2, f, 1 ) );
	EXPECT_EQ( 1, c[0] );
	fclose( f );
}

TEST( ZEndian, CompatHeaderIsWrittenInTheWritersByteOrder ) {
	FILE* f = tmpfile();
	EXPECT_EQ( 1, saveBinaryCompatData( f ) );
	// Four 4-byte fields in the writer's order: a byte-order marker (0 here), a version, the
	// pointer size 8 and the enum size 4.
	std::vector<unsigned char> expect = { 0, 0, 0, 0, 0xF3, 0x67, 0x32, 0x01, 8, 0, 0, 0, 4, 0, 0, 0 };
	std::vector<unsigned char> got( 17 );
	rewind( f );
	// Asking for 17 bytes returns 16, so the header is exactly 16 bytes long.
	EXPECT_EQ( 16u, fread( got.data(), 1, 17, f ) );
	got.resize( 16 );
	EXPECT_EQ( expect, got );
	fclose( f );
}

TEST( ZEndian, CompatHeaderOfEitherByteOrderIsAccepted ) {
	struct Case {
		const char* what;
		std::vector<unsigned char> bytes;
		int swap;
	} cases[] = {
	    { "little-endian writer", { 0, 0, 0, 0, 0xF3, 0x67, 0x32, 0x01, 8, 0, 0, 0, 4, 0, 0, 0, 'X' }, 0 },
	    { "big-endian writer", { 0, 0, 0, 1, 0x01, 0x32, 0x67, 0xF3, 0, 0, 0, 8, 0, 0, 0, 4, 'X' }, 1 },
	};
	for ( auto& c : cases ) {
		FILE* f = streamOf( c.bytes );
		int swap = -1, pointerSize = -1;
		// A marker of 0, 0, 0, 1 means the other byte order, so swap is set to 1. In both cases
		// reading stops after the 16 header bytes, and the trailing X is left unread.
		EXPECT_EQ( 1, loadBinaryCompatData( f, swap, pointerSize ) ) << c.what;
		EXPECT_EQ( c.swap, swap ) << c.what;
		EXPECT_EQ( 8, pointerSize ) << c.what;
		EXPECT_EQ( 16, ftell( f ) ) << c.what;
		fclose( f );
	}
}

TEST( ZEndian, CompatHeaderRejections ) {
	struct Case {
		const char* what;
		std::vector<unsigned char> bytes;
		long position; // where the stream is left, -1 when not checked
		const char* printed;
	} cases[] = {
	    { "older stream", { 0, 4, 0, 0, 0, 9, 9 }, 5, "" },
	    { "next day's version", { 0, 0, 0, 0, 0xF4, 0x67, 0x32, 0x01, 8, 0, 0, 0, 4, 0, 0, 0 }, 8, "" },
	    { "enum size 8",
	      { 0, 0, 0, 0, 0xF3, 0x67, 0x32, 0x01, 8, 0, 0, 0, 8, 0, 0, 0 },
	      16,
	      "ERROR loading data: enumsize is not compatible with binary data!\n" },
	    { "big-endian with wrong version",
	      { 0, 0, 0, 1, 0xF3, 0x67, 0x32, 0x01, 0, 0, 0, 8, 0, 0, 0, 4 },
	      8,
	      "" },
	    { "empty stream", {}, -1, "" },
	    { "three bytes", { 0, 0, 0 }, -1, "" },
	};
	for ( auto& c : cases ) {
		FILE* f = streamOf( c.bytes );
		int swap = -1, pointerSize = -1;
		testing::internal::CaptureStdout();
		// Every rejection returns 0. Only the enum-size mismatch prints a message, and the
		// position shows where reading stopped, for example 8 after a version that does not match.
		EXPECT_EQ( 0, loadBinaryCompatData( f, swap, pointerSize ) ) << c.what;
		EXPECT_EQ( c.printed, testing::internal::GetCapturedStdout() ) << c.what;
		if ( c.position >= 0 ) {
			EXPECT_EQ( c.position, ftell( f ) ) << c.what;
		}
		fclose( f );
	}
}

// A header cut short anywhere is refused, even where the bytes read so far
// would pass for a whole one (the enum size 4 needs only its first byte).
TEST( ZEndian, TruncatedCompatHeaderIsRefused ) {
	FILE* whole = tmpfile();
	ASSERT_EQ( 1, saveBinaryCompatData( whole ) );
	rewind( whole );
	std::vector<unsigned char> bytes( 16 );
	ASSERT_EQ( 16u, fread( bytes.data(), 1, 16, whole ) );
	fclose( whole );
	// Each prefix of 0 to 15 bytes of a valid header must be refused.
	for ( size_t n = 0; n < 16; n++ ) {
		FILE* f = streamOf( std::vector<unsigned char>( bytes.begin(), bytes.begin() + n ) );
		int swap = 0, pointerSize = 0;
		EXPECT_EQ( 0, loadBinaryCompatData( f, swap, pointerSize ) ) << n;
		fclose( f );
	}
}
