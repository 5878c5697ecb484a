// The key/value table's encoded text forms, dumps and the binary block "1.0":
// exact block bytes, blocks of the other byte order built by hand, malformed
// blocks and files.
#include "testfiles.h"
#include "zhashtable.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

// Bytes of a block built by hand, integers in either byte order.
struct Bytes {
	// Each helper appends to b and returns the object, so a block is written as one chain of
	// calls.
	std::vector<unsigned char> b;
	Bytes& be32( uint32_t v ) {
		// Most significant byte first: 36 becomes 00 00 00 24.
		for ( int s = 24; s >= 0; s -= 8 )
			b.push_back( (unsigned char)( v >> s ) );
		return *this;
	}
	Bytes& le32( uint32_t v ) {
		// Least significant byte first: 36 becomes 24 00 00 00.
		for ( int s = 0; s <= 24; s += 8 )
			b.push_back( (unsigned char)( v >> s ) );
		return *this;
	}
	Bytes& raw( std::vector<unsigned char> bytes ) {
		b.insert( b.end(), bytes.begin(), bytes.end() );
		return *this;
	}
	int size() const { return (int)b.size(); }
	const void* data() const { return b.data(); }
};

// Every live record of a table as key -> value text.
static std::map<std::string, std::string> contents( ZHashTable& t ) {
	std::map<std::string, std::string> m;
	for ( int i = 0; i < t.size; i++ ) {
		int keyLen;
		// getKey gives null for empty and deleted slots, and keyLen counts the key's terminating
		// zero, which the string below leaves out.
		char* key = t.getKey( i, &keyLen );
		if ( key ) m[std::string( key, keyLen - 1 )] = t.getValS( i );
	}
	return m;
}

typedef std::map<std::string, std::string> Pairs;

// ---------------------------------------------------------------- encoded text

TEST( ZHashTableEncoded, PutEncodedGrammar ) {
	// The cases show putEncoded's grammar: single quotes group spaces and allow backslash escapes
	// inside them, double quotes are plain characters, spaces after '=' are skipped, a key alone
	// stores nothing, and an unclosed quote drops only its own pair while earlier pairs stay.
	struct Case {
		const char* text;
		Pairs pairs;
	} cases[] = {
	    { "a=1 b='x y' c=", { { "a", "1" }, { "b", "x y" }, { "c", "" } } },
	    { "k= v", { { "k", "v" } } },
	    { "k=v=w", { { "k", "v=w" } } },
	    { "k1 k2=v", { { "k1", "v" } } },
	    { "k", {} },
	    { "=v", { { "", "v" } } },
	    { "'a b'=1", { { "a b", "1" } } },
	    { "k='it\\'s'", { { "k", "it's" } } },
	    { "k='a\\\\b' n=a\\b", { { "k", "a\\b" }, { "n", "a\\b" } } },
	    { "k='abc", {} },
	    { "a=1 k='abc", { { "a", "1" } } },
	    { "k=\"x y\"", { { "k", "\"x" } } },
	    { "  a=1    b=2  ", { { "a", "1" }, { "b", "2" } } },
	    { "", {} },
	};
	for ( auto& c : cases ) {
		ZHashTable t;
		// putEncoded answers 1 for each of these texts and stores every value as text, whatever it
		// looks like.
		EXPECT_EQ( 1, t.putEncoded( c.text ) );
		EXPECT_EQ( c.pairs, contents( t ) ) << "text: " << c.text;
		for ( int i = 0; i < t.size; i++ )
			if ( t.getKey( i ) ) {
				EXPECT_EQ( zhSTR, t.getType( i ) );
			}
	}
	ZHashTable t;
	// Null text stores nothing.
	t.putEncoded( nullptr );
	EXPECT_EQ( 0, t.numRecords );
}

TEST( ZHashTableEncoded, SplitSecondGrammar ) {
	// zStrHashSplit reads differently: both quote kinds group, "k=" stores nothing while "k=''"
	// stores an empty value, spaces may surround '=', a backslash escapes a quote even outside
	// quotes, an unclosed value keeps what was read, and an unclosed quoted key stores nothing.
	struct Case {
		const char* text;
		Pairs pairs;
	} cases[] = {
	    { "a=\"x y\" b='z'", { { "a", "x y" }, { "b", "z" } } },
	    { "k=", {} },
	    { "k=''", { { "k", "" } } },
	    { "k = v", { { "k", "v" } } },
	    { "\"a b\"=1", { { "a b", "1" } } },
	    { "k=it\\'s x=\\\"q", { { "k", "it's" }, { "x", "\"q" } } },
	    { "k=a\\b", { { "k", "a\\b" } } },
	    { "k='a \\' b'", { { "k", "a ' b" } } },
	    { "k='open", { { "k", "open" } } },
	    { "k", {} },
	    { "'k", {} },
	};
	for ( auto& c : cases ) {
		ZHashTable t;
		EXPECT_EQ( 1, zStrHashSplit( c.text, &t ) );
		EXPECT_EQ( c.pairs, contents( t ) ) << "text: " << c.text;
	}
}

TEST( ZHashTableEncoded, OversizedTokensAreCutWithinBounds ) {
	std::string big( 20000, 'x' );
	ZHashTable t;
	// Each 20000-character token is cut to 16383 characters, the value and the quoted key alike;
	// the answer 0 reports the cut, while b=2 between them is still stored.
	EXPECT_EQ( 0, t.putEncoded( ( "v=" + big + " b=2 '" + big + "'=3" ).c_str() ) );
	EXPECT_EQ( 16383u, strlen( t.getS( "v" ) ) );
	EXPECT_EQ( 2, t.getI( "b" ) );
	// The cut key is found by its first 16383 characters.
	EXPECT_EQ( 3, t.getI( big.substr( 0, 16383 ).c_str() ) );

	ZHashTable s;
	// zStrHashSplit cuts at 1023 characters instead and likewise goes on to b.
	EXPECT_EQ( 0, zStrHashSplit( ( "v='" + big + "' b=2" ).c_str(), &s ) );
	EXPECT_EQ( 1023u, strlen( s.getS( "v" ) ) );
	EXPECT_EQ( 2, s.getI( "b" ) );

	ZHashTable* f = zHashTable( "v=%s b=2", big.c_str() ); // the text is cut at 16,383 characters
	// The "v=" prefix takes two of the 16383 characters, leaving 16381 for the value, and " b=2"
	// lies past the cut.
	EXPECT_EQ( 16381u, strlen( f->getS( "v" ) ) );
	EXPECT_FALSE( f->has( "b" ) );
	delete f;
}

TEST( ZHashTableEncoded, FormattedTableKeepsOutsideTextLiteral ) {
	// Arguments are put into the text once and not read as format again, so "100% %s done" comes
	// back unchanged; the quotes keep its spaces.
	ZHashTable* t = zHashTable( "type=%s n=%d msg='%s'", "Ack", 7, "100% %s done" );
	EXPECT_STREQ( "Ack", t->getS( "type" ) );
	EXPECT_EQ( 7, t->getI( "n" ) );
	EXPECT_STREQ( "100% %s done", t->getS( "msg" ) );
	delete t;
}

TEST( ZHashTableEncoded, ThreadSafeTableParsesUnderOneLock ) {
	ZHashTable t;
	t.setThreadSafe( 1 );
	t.putEncoded( "a=1 b=two" );
	EXPECT_EQ( 1, t.getI( "a" ) );
	char buf[16];
	int len = sizeof( buf );
	// A thread-safe table answers getS only into a caller's buffer with its length.
	EXPECT_STREQ( "two", t.getS( "b", nullptr, buf, &len ) );
}

// ---------------------------------------------------------------- dumps

TEST( ZHashTableDump, OneLinePerRecord ) {
	ZHashTable empty;
	// The dump is allocated with new[], hence delete[].
	char* text = empty.dumpToString();
	EXPECT_STREQ( "", text );
	delete[] text;

	int x = 5;
	void* ptrKey = &x;
	std::string longKey( 300, 'k' );
	// Each case stores one record through put and names the one dump line it must give: key, " =
	// ", the type's letter in brackets, then the value, with floats to six decimals and pointers
	// in hex; null where the address varies.
	struct Case {
		void ( *put )( ZHashTable&, void* );
		const char* line;
	} cases[] = {
	    { []( ZHashTable& t, void* ) { t.putS( "type", "Ack" ); }, "type = (s)Ack\n" },
	    { []( ZHashTable& t, void* ) { t.putI( "i", -2 ); }, "i = (i)-2\n" },
	    { []( ZHashTable& t, void* ) { t.putU( "u", 2 ); }, "u = (u)2\n" },
	    { []( ZHashTable& t, void* ) { t.putL( "l", 3 ); }, "l = (l)3\n" },
	    { []( ZHashTable& t, void* ) { t.putF( "f", 0.5f ); }, "f = (f)0.500000\n" },
	    { []( ZHashTable& t, void* ) { t.putD( "d", 0.25 ); }, "d = (d)0.250000\n" },
	    { []( ZHashTable& t, void* ) { t.putB( "b", "by", 2 ); }, "b = (b)by\n" },
	    { []( ZHashTable& t, void* ) { t.putP( "p", (void*)0x10 ); }, "p = (p)0x10\n" },
	    { []( ZHashTable& t, void* ) { t.putP( "o", malloc( 1 ), 1 ); },
	      nullptr }, // letter o, address varies
	    { []( ZHashTable& t, void* k ) { t.bputI( k, 8, 5 ); }, " = (i)5\n" },
	};
	for ( auto& c : cases ) {
		ZHashTable t;
		// The key given to bputI is the eight bytes of ptrKey; its dump shows nothing before " =
		// ".
		c.put( t, &ptrKey );
		char* line = t.dumpToString();
		if ( c.line ) {
			EXPECT_STREQ( c.line, line );
		} else {
			// An owned pointer prints with letter o; only the text up to "0x" is fixed.
			EXPECT_EQ( 0, strncmp( "o = (o)0x", line, 9 ) ) << line;
		}
		testing::internal::CaptureStdout();
		t.dump( 0 );
		// dump(0) prints to standard output exactly the text dumpToString returns.
		EXPECT_EQ( std::string( line ), testing::internal::GetCapturedStdout() );
		delete[] line;
		t.clear();
	}

	ZHashTable t;
	t.putS( longKey.c_str(), "v" );
	char* line = t.dumpToString();
	// Keys longer than 255 characters are cut to 255 in the dump.
	EXPECT_EQ( longKey.substr( 0, 255 ) + " = (s)v\n", std::string( line ) );
	delete[] line;
}

// ---------------------------------------------------------------- block bytes

TEST( ZHashTableBlock, EmptyTablePacksToSixteenBytes ) {
	ZHashTable t;
	int size = 0;
	char* block = zHashTablePack( t, &size );
	Bytes expect;
	// Sixteen header bytes: the four version bytes, byte-order word 0, the block's total size 16
	// and record count 0, all little-endian; the block is released with free.
	expect.raw( { 0x31, 0x2E, 0x30, 0x00 } ).le32( 0 ).le32( 16 ).le32( 0 );
	ASSERT_EQ( 16, size );
	EXPECT_EQ( 0, memcmp( expect.data(), block, 16 ) );
	free( block );
}

TEST( ZHashTableBlock, OneIntRecordPacksToExactBytes ) {
	ZHashTable t;
	t.putI( "a", 5 );
	int size = 0;
	char* block = zHashTablePack( t, &size );
	Bytes expect;
	expect.raw( { 0x31, 0x2E, 0x30, 0x00 } ).le32( 0 ).le32( 36 ).le32( 1 );
	// The record is type word 3, key length 2 ("a" and its zero), value length 4, the key padded
	// to 4 bytes and the value: 20 bytes, so 16 + 20 = 36 in all.
	expect.le32( 3 ).le32( 2 ).le32( 4 ).raw( { 0x61, 0, 0, 0 } ).le32( 5 );
	ASSERT_EQ( 36, size );
	EXPECT_EQ( 0, memcmp( expect.data(), block, 36 ) );
	free( block );
}

TEST( ZHashTableBlock, RoundTripKeepsEveryTypeAndDropsPointers ) {
	ZHashTable t;
	t.putS( "s", "text value" );
	t.putI( "i", -4 );
	t.putU( "u", 4000000000u );
	t.putL( "l", -( 1LL << 50 ) );
	t.putF( "f", 1.25f );
	t.putD( "d", -2.5 );
	t.putB( "bin", "\x01\x02\x03", 3 );
	t.putP( "ptr", &t );
	t.putP( "own", malloc( 4 ), 1 );
	int id = 42;
	t.bputS( &id, 4, "by id" );
	t.putS( "gone", "x" );
	t.putS( "gone", nullptr );

	int size = 0;
	char* block = zHashTablePack( t, &size );
	ZHashTable back;
	// Unpacking merges into a table that already holds records: "kept" survives and "i" is
	// overwritten with -4.
	back.setThreadSafe( 1 );
	back.putI( "kept", 1 );
	back.putI( "i", 99 );
	// Unpack answers the number of bytes it read, here the whole block.
	EXPECT_EQ( size, zHashTableUnpack( block, back, size ) );
	free( block );

	// Ten records come from t, since the deleted "gone" is not packed, plus "kept": 11.
	EXPECT_EQ( 11, back.numRecords );
	char buf[32];
	int len = sizeof( buf );
	EXPECT_STREQ( "text value", back.getS( "s", nullptr, buf, &len ) );
	EXPECT_EQ( -4, back.geti( "i" ) );
	EXPECT_EQ( 4000000000u, back.getu( "u" ) );
	EXPECT_EQ( -( 1LL << 50 ), back.getl( "l" ) );
	EXPECT_EQ( 1.25f, back.getf( "f" ) );
	EXPECT_EQ( -2.5, back.getd( "d" ) );
	EXPECT_EQ( zhBIN, back.getType( "bin" ) );
	EXPECT_EQ( zhBIN, back.getType( "ptr" ) ); // a pointer from a block is inert
	EXPECT_EQ( zhBIN, back.getType( "own" ) );
	EXPECT_EQ( 1, back.getI( "kept" ) );
	EXPECT_FALSE( back.has( "gone" ) );
	// Unpacked records carry the changed flag.
	EXPECT_TRUE( back.hasChanged( "d" ) );
	len = sizeof( buf );
	// The record stored under the four bytes of id comes back under the same bytes.
	EXPECT_STREQ( "by id", (char*)back.bgetb( &id, 4, nullptr, nullptr, 0, buf, &len ) );
	t.clear();
}

TEST( ZHashTableBlock, BigEndianWriterBlockIsSwappedBack ) {
	Bytes b;
	// Byte-order word 1 marks a big-endian writer, so every word is swapped on reading; otherwise
	// the record matches the one packed in OneIntRecordPacksToExactBytes.
	b.raw( { 0x31, 0x2E, 0x30, 0x00 } ).be32( 1 ).be32( 36 ).be32( 1 );
	b.be32( 3 ).be32( 2 ).be32( 4 ).raw( { 0x61, 0, 0, 0 } ).be32( 5 );
	ZHashTable t;
	EXPECT_EQ( 36, zHashTableUnpack( b.data(), t, b.size() ) );
	EXPECT_EQ( 5, t.geti( "a" ) );
	EXPECT_EQ( 1, t.numRecords );
}

TEST( ZHashTableBlock, BigEndianBlockSwapsValuesAndAmbiguousKeys ) {
	// 1.5 as a big-endian double: 3F F8 00 ...
	Bytes r;
	// Type word 7 with an 8-byte value is read back as a double.
	r.be32( 7 ).be32( 2 ).be32( 8 ).raw( { 'd', 0, 0, 0 } ).raw( { 0x3F, 0xF8, 0, 0, 0, 0, 0, 0 } );
	r.be32( 2 ).be32( 2 ).be32( 3 ).raw( { 's', 0, 0, 0 } ).raw( { 'h', 'i', 0, 0 } );
	// The reader warns about both 4-byte keys: the number key is swapped and read as 7, the text
	// key "abc" is left as it is.
	r.be32( 3 ).be32( 4 ).be32( 4 ).be32( 7 ).be32( 70 );                   // 4-byte number key
	r.be32( 3 ).be32( 4 ).be32( 4 ).raw( { 'a', 'b', 'c', 0 } ).be32( 80 ); // 4-byte text key
	// Type word 8 is a pointer record; it comes back as 8 binary bytes, swapped, which read as
	// 0x1234.
	r.be32( 8 ).be32( 2 ).be32( 8 ).raw( { 'p', 0, 0, 0 } ).raw( { 0, 0, 0, 0, 0, 0, 0x12, 0x34 } );
	Bytes b;
	b.raw( { 0x31, 0x2E, 0x30, 0x00 } ).be32( 1 ).be32( 16 + r.size() ).be32( 5 ).raw( r.b );
	// 16 header bytes plus records of 24, 20, 20, 20 and 24 bytes give 124.
	ASSERT_EQ( 124, b.size() );

	ZHashTable t;
	testing::internal::CaptureStdout();
	EXPECT_EQ( b.size(), zHashTableUnpack( b.data(), t, b.size() ) );
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ( "WARNING: ambiguous key in zHashTableUnpack(): (7) - swapped.\n"
	           "WARNING: ambiguous key in zHashTableUnpack(): (abc) - not swapped.\n",
	           out );
	EXPECT_EQ( 1.5, t.getd( "d" ) );
	EXPECT_STREQ( "hi", t.getS( "s" ) );
	int seven = 7;
	EXPECT_EQ( 70, t.bgeti( &seven, 4 ) );
	EXPECT_EQ( 80, t.geti( "abc" ) );
	EXPECT_EQ( zhBIN, t.getType( "p" ) );
	long long p;
	memcpy( &p, t.getb( "p" ), 8 );
	EXPECT_EQ( 0x1234, p );
}

// ---------------------------------------------------------------- malformed blocks

// A valid little-endian block of two records: a = 5 (S32), s = "xy".
static Bytes validBlock() {
	// 56 bytes: the header words sit at offsets 0, 4, 8 and 12; record a has its type, key length
	// and value length at 16, 20 and 24 and its value at 32; record s starts at 36 with its value
	// length at 44.
	Bytes b;
	b.raw( { 0x31, 0x2E, 0x30, 0x00 } ).le32( 0 ).le32( 16 + 20 + 20 ).le32( 2 );
	b.le32( 3 ).le32( 2 ).le32( 4 ).raw( { 'a', 0, 0, 0 } ).le32( 5 );
	b.le32( 2 ).le32( 2 ).le32( 3 ).raw( { 's', 0, 0, 0 } ).raw( { 'x', 'y', 0, 0 } );
	return b;
}

static void setWord( Bytes& b, int offset, uint32_t v ) {
	// Writes v low byte first over the four bytes at offset, matching the block's byte-order word
	// 0.
	for ( int k = 0; k < 4; k++ )
		b.b[offset + k] = (unsigned char)( v >> ( 8 * k ) );
}

TEST( ZHashTableBlock, MalformedBlocksReturnZeroAndLeaveTheTableUnchanged ) {
	{
		Bytes ok = validBlock();
		ZHashTable t;
		// The block is accepted both with its length given and without one.
		ASSERT_EQ( ok.size(), zHashTableUnpack( ok.data(), t, ok.size() ) );
		ASSERT_EQ( ok.size(), zHashTableUnpack( ok.data(), t ) );
	}
	struct Case {
		const char* what;
		int offset;       // word to change, -1 for none
		uint32_t value;   // its new value
		int lengthChange; // added to the length handed to the reader
	} cases[] = {
	    { "version 1.1", 0, 0x00312E31, 0 },
	    { "size beyond the bytes given", 8, 60, 0 },
	    { "size short of the records", 8, 52, 0 },
	    { "size below the header", 8, 12, 0 },
	    { "negative size", 8, 0xFFFFFFF0u, 0 },
	    { "one record too many", 12, 3, 0 },
	    { "one record too few", 12, 1, 0 },
	    { "negative count", 12, 0xFFFFFFFFu, 0 },
	    { "absurd count", 12, 0x7FFFFFFF, 0 },
	    { "unknown type", 16, 10, 0 },
	    { "type zero", 36, 0, 0 },
	    { "negative key length", 20, 0xFFFFFFFFu, 0 },
	    { "absurd key length", 20, 0x7FFFFFF0u, 0 },
	    { "negative value length", 44, 0xFFFFFFFEu, 0 },
	    { "absurd value length", 44, 0x7FFFFFFFu, 0 },
	    { "int of three bytes", 24, 3, 0 },
	    { "truncated by one byte", -1, 0, -1 },
	    { "only a header's worth minus one", -1, 0, -41 },
	    { "other byte order claimed", 4, 1, 0 },
	};
	for ( auto& c : cases ) {
		Bytes b = validBlock();
		// Each case alters one word or only the length handed over; the last length case gives 56
		// - 41 = 15 bytes, one short of a header.
		if ( c.offset >= 0 ) setWord( b, c.offset, c.value );
		ZHashTable t;
		t.putI( "keep", 1 );
		t.clearChangedAll();
		// A rejected block answers 0.
		EXPECT_EQ( 0, zHashTableUnpack( b.data(), t, b.size() + c.lengthChange ) ) << c.what;
		EXPECT_EQ( 1, t.numRecords ) << c.what;
		// No record of a rejected block is stored, not even a when only the second record is bad,
		// as at offset 44, and no changed flag is set.
		EXPECT_FALSE( t.has( "a" ) ) << c.what;
		EXPECT_FALSE( t.hasChanged() ) << c.what;
	}
}

// ---------------------------------------------------------------- files

static FILE* fileWith( const Bytes& b ) {
	// Hands the bytes to the string form of fileWith.
	return fileWith( std::string( b.b.begin(), b.b.end() ) );
}

TEST( ZHashTableFile, SaveAndLoadTwoTablesInARow ) {
	ZHashTable first, second;
	first.putI( "a", 5 );
	second.putS( "name", "second" );
	FILE* f = tmpfile();
	ASSERT_TRUE( f );
	// Each save writes a 4-byte size, then the block; the second block is 16 + 28 = 44 bytes, its
	// record being 12 bytes of words, "name" with its zero padded to 8 and "second" with its zero
	// in 8.
	EXPECT_EQ( 1, zHashTableSave( first, f ) );
	EXPECT_EQ( 1, zHashTableSave( second, f ) );
	std::string all = fileBytes( f );
	ASSERT_EQ( 4u + 36u + 4u + 16u + 20u + 8u, all.size() );
	// The prefix's first byte is 36, the first block's size, low byte first.
	EXPECT_EQ( 36, all[0] );

	rewind( f );
	ZHashTable a, b;
	EXPECT_EQ( 1, zHashTableLoad( f, a ) );
	// The first load stops right after its block: 4 + 36 = 40.
	EXPECT_EQ( 40, ftell( f ) );
	EXPECT_EQ( 1, zHashTableLoad( f, b ) );
	EXPECT_EQ( 5, a.geti( "a" ) );
	EXPECT_STREQ( "second", b.getS( "name" ) );
	// At end of file load answers 0 and leaves the table as it was.
	EXPECT_EQ( 0, zHashTableLoad( f, b ) ); // end of file
	EXPECT_EQ( 1, b.numRecords );
	fclose( f );
}

TEST( ZHashTableFile, LoadsABigEndianFile ) {
	Bytes b;
	// The size prefix too is big-endian in such a file.
	b.be32( 36 ).raw( { 0x31, 0x2E, 0x30, 0x00 } ).be32( 1 ).be32( 36 ).be32( 1 );
	b.be32( 3 ).be32( 2 ).be32( 4 ).raw( { 0x61, 0, 0, 0 } ).be32( 5 );
	FILE* f = fileWith( b );
	ZHashTable t;
	EXPECT_EQ( 1, zHashTableLoad( f, t ) );
	EXPECT_EQ( 5, t.geti( "a" ) );
	fclose( f );
}

// A saved table file of one record with a text key, as another writer may
// have made it: any type code and any value bytes.
static Bytes oneRecordFile( int type, const char* key, std::vector<unsigned char> value ) {
	int keyLen = (int)strlen( key ) + 1;
	// Key and value are each padded to a multiple of four: "scaleData" with its zero is 10 bytes
	// and takes 12, so with no value the size is 16 + 12 + 12 + 0 = 40.
	int size = 16 + 12 + ( ( keyLen + 3 ) & ~3 ) + ( ( (int)value.size() + 3 ) & ~3 );
	Bytes b;
	// The file starts with the size, then the block with byte-order word 0.
	b.le32( size ).raw( { 0x31, 0x2E, 0x30, 0x00 } ).le32( 0 ).le32( size ).le32( 1 );
	b.le32( type ).le32( keyLen ).le32( (uint32_t)value.size() );
	b.raw( std::vector<unsigned char>( key, key + keyLen ) )
	    .raw( std::vector<unsigned char>( -keyLen & 3, 0 ) );
	b.raw( value ).raw( std::vector<unsigned char>( -(int)value.size() & 3, 0 ) );
	return b;
}

// Found by fuzzing: a file keeps binary records of any width under the keys
// the engine reads as numbers. Each loads, and every numeric read of a record
// that is not a number of that width answers the caller's default.
TEST( ZHashTableFile, FileRecordsOfAnyWidthReadAsTheCallersDefault ) {
	struct Case {
		const char* key;
		int type;
		std::vector<unsigned char> value;
		int asInt;     // getI( key, -1 )
		double asReal; // getD( key, -2.0 )
	} cases[] = {
	    { "isEquilibrium", zhBIN, { 1 }, -1, -2.0 },
	    { "seriesType", zhBIN, { 2, 0, 0 }, -1, -2.0 },
	    { "scaleData", zhBIN, {}, -1, -2.0 },
	    { "sigmaAvgExternal", zhBIN, { 0, 0, 0x80, 0x3F }, 0x3F800000, -2.0 },
	    { "preprocessedLinkedReactionStride", zhBIN, { 3, 0, 0, 0, 0, 0, 0, 0, 0 }, -1, -2.0 },
	    { "__used__", zhPTR, { 0, 0, 0, 0, 0, 0, 0xF0, 0x3F }, -1, 1.0 }, // a pointer comes back as 8 bytes
	};
	for ( auto& c : cases ) {
		Bytes b = oneRecordFile( c.type, c.key, c.value );
		FILE* f = fileWith( b );
		ZHashTable t;
		// Every case loads, whatever its width.
		ASSERT_EQ( 1, zHashTableLoad( f, t ) ) << c.key;
		fclose( f );
		// A record of either type comes back binary.
		EXPECT_EQ( zhBIN, t.getType( c.key ) ) << c.key;
		// getI reads the bytes as an int only at width 4, as for sigmaAvgExternal, and getD as a
		// double only at width 8, as for __used__; any other width answers the caller's default.
		EXPECT_EQ( c.asInt, t.getI( c.key, -1 ) ) << c.key;
		EXPECT_EQ( c.asReal, t.getD( c.key, -2.0 ) ) << c.key;
		if ( c.value.size() != 4 ) {
			EXPECT_EQ( 5.0f, t.getF( c.key, 5.0f ) ) << c.key;
		}
		if ( c.value.size() != 8 ) {
			EXPECT_EQ( -3LL, t.getL( c.key, -3LL ) ) << c.key;
		}
	}
}

TEST( ZHashTableFile, BadFilesFailAndLeaveTheTableUnchanged ) {
	Bytes good = validBlock();
	Bytes truncated;
	// The prefix announces 56 bytes but only 53 follow.
	truncated.le32( good.size() ).raw( std::vector<unsigned char>( good.b.begin(), good.b.end() - 3 ) );
	Bytes absurd;
	absurd.le32( 0x7FFFFFFF ).raw( good.b );
	Bytes prefixTooSmall;
	// Prefix 36 falls short of the block's own size 56; below, prefix 60 exceeds it even though
	// four bytes follow.
	prefixTooSmall.le32( good.size() - 20 ).raw( good.b );
	Bytes prefixTooLarge;
	prefixTooLarge.le32( good.size() + 4 ).raw( good.b ).le32( 0 );
	Bytes wrongVersion;
	wrongVersion.le32( good.size() ).raw( good.b );
	// Byte 6 of the file is byte 2 of the block, within its version bytes.
	wrongVersion.b[6] = '1';
	Bytes tiny;
	// A lone prefix with no block after it.
	tiny.le32( 16 );
	struct {
		const char* what;
		Bytes* bytes;
	} cases[] = { { "truncated", &truncated },
	              { "absurd size", &absurd },
	              { "prefix too small", &prefixTooSmall },
	              { "prefix too large", &prefixTooLarge },
	              { "wrong version", &wrongVersion },
	              { "shorter than a header", &tiny } };
	for ( auto& c : cases ) {
		FILE* f = fileWith( *c.bytes );
		ZHashTable t;
		t.putI( "keep", 1 );
		// Each bad file answers 0 and leaves "keep" the only record.
		EXPECT_EQ( 0, zHashTableLoad( f, t ) ) << c.what;
		EXPECT_EQ( 1, t.numRecords ) << c.what;
		fclose( f );
	}
}
