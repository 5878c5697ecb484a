// The typed key/value table: hash values, probing and growth, deletion,
// conversions, exact getters, owned pointers, copies, changed flags and the
// thread-safe mode.
#include "zhashtable.h"

#include "together.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

// Keys "kN" whose home slot in a table of `slots` slots is `home`.
static std::vector<std::string> keysWithHome( int slots, unsigned int home, int count ) {
	std::vector<std::string> keys;
	// Tries k0, k1 and so on, keeping each whose hash over the text and its terminating zero falls
	// on home modulo slots, until count keys are found.
	for ( int n = 0; (int)keys.size() < count; n++ ) {
		std::string k = "k" + std::to_string( n );
		if ( ZHashTable::hash( k.c_str(), (int)k.size() + 1 ) % (unsigned int)slots == home )
			keys.push_back( k );
	}
	return keys;
}

// ---------------------------------------------------------------- hash

TEST( ZHashTableHash, KnownValuesWithSignedBytes ) {
	// Each length counts the terminating zero.
	struct Case {
		const char* bytes;
		int len;
		unsigned int hash;
	} cases[] = {
	    { "type", 5, 0x2c290cd9u },
	    { "abcdefghijkl", 13, 0x3f334238u },
	    { "", 1, 0x6ddfb8c9u },
	    { "\xE9\x41", 3, 0x2f24bde7u }, // read unsigned these bytes would give 0x18b9f39d
	};
	for ( auto& c : cases )
		EXPECT_EQ( c.hash, ZHashTable::hash( c.bytes, c.len ) ) << c.bytes;
	// The home slot is the hash modulo the slot count: 0x2c290cd9 ends in d9 = 217, and 217 % 64 =
	// 25.
	EXPECT_EQ( 25u, ZHashTable::hash( "type", 5 ) % 64 );
	// Length -1 hashes up to and including the terminating zero, the same bytes as length 5 here.
	EXPECT_EQ( ZHashTable::hash( "type", 5 ), ZHashTable::hash( "type", -1 ) );
}

// ---------------------------------------------------------------- growth and probing

class ZHashTableGrowth : public ::testing::TestWithParam<bool> {};

TEST_P( ZHashTableGrowth, DoublesBeforeTheStoreThatFindsHalfMinusOneRecords ) {
	// True stores under a key already present, false under a new one.
	bool existingKey = GetParam();
	ZHashTable t( 64 );
	for ( int i = 0; i < 31; i++ )
		t.putI( ( "key" + std::to_string( i ) ).c_str(), i );
	EXPECT_EQ( 64, t.size );
	EXPECT_EQ( 31, t.numRecords );
	t.clearChangedAll();
	// The store that finds 31 records, half of 64 minus one, doubles the table before storing,
	// even when it only replaces a value and the count stays 31.
	t.putI( existingKey ? "key3" : "fresh", 99 );
	EXPECT_EQ( 128, t.size );
	EXPECT_EQ( existingKey ? 31 : 32, t.numRecords );
	// The rebuild marks every record changed, though clearChangedAll ran just before the store.
	for ( int i = 0; i < t.size; i++ ) {
		if ( t.getKey( i ) ) {
			EXPECT_TRUE( t.hasChanged( i ) ) << t.getKey( i );
		}
	}
	for ( int i = 0; i < 31; i++ ) {
		EXPECT_EQ( i == 3 && existingKey ? 99 : i, t.getI( ( "key" + std::to_string( i ) ).c_str() ) );
	}
}
INSTANTIATE_TEST_SUITE_P( NewOrExisting, ZHashTableGrowth, ::testing::Bool() );

TEST( ZHashTable, RebuildCallsResetCallback ) {
	struct Counting : ZHashTable {
		int resets = 0;
		void resetCallback() override { resets++; }
	} t;
	for ( int i = 0; i < 32; i++ )
		t.putI( ( "key" + std::to_string( i ) ).c_str(), i );
	// Thirty-two stores into a default table rebuild it once, and the rebuild calls resetCallback.
	EXPECT_EQ( 1, t.resets );
}

TEST( ZHashTable, StoreAfterDeleteReusesLastDeletedRecordOnTheProbe ) {
	ZHashTable t( 64 );
	// Four keys sharing home slot 10, so the first three fill slots 10, 11 and 12 in turn.
	std::vector<std::string> k = keysWithHome( 64, 10, 4 );
	for ( int i = 0; i < 3; i++ )
		t.putI( k[i].c_str(), i );
	ASSERT_STREQ( k[0].c_str(), t.getKey( 10 ) );
	ASSERT_STREQ( k[2].c_str(), t.getKey( 12 ) );
	// Deleting k0 leaves slot 10 holding a deleted record, which lookups probe past.
	t.putS( k[0].c_str(), nullptr );
	t.putS( k[1].c_str(), nullptr );
	EXPECT_EQ( 1, t.numRecords );
	EXPECT_EQ( nullptr, t.getKey( 10 ) );
	EXPECT_EQ( zhDELETED, t.getFlags( 10 ) );
	// Slot 11, k1's, reads type 0 after its delete.
	EXPECT_EQ( 0, t.getType( 11, 0 ) );

	t.putI( k[3].c_str(), 7 ); // passes deleted 10 and 11 and live 12, then meets empty 13
	// k3 lands in slot 11, the last deleted record met on its probe, and slot 10 stays deleted.
	EXPECT_STREQ( k[3].c_str(), t.getKey( 11 ) );
	EXPECT_EQ( zhDELETED, t.getFlags( 10 ) );
	EXPECT_EQ( 7, t.getI( k[3].c_str() ) );
	EXPECT_EQ( 2, t.getI( k[2].c_str() ) ); // found past the deleted record

	int count = 0;
	// getKeys lists only live keys; the array and every key are new[], and the caller deletes
	// them.
	char** keys = t.getKeys( &count );
	std::set<std::string> got;
	for ( int i = 0; i < count; i++ ) {
		got.insert( keys[i] );
		delete[] keys[i];
	}
	delete[] keys;
	EXPECT_EQ( ( std::set<std::string>{ k[2], k[3] } ), got );
}

// Many stores and deletes of ever new keys (the widget registry names every
// widget made and destroyed) must not fill the slots with deleted records:
// then every miss would walk all slots. The table keeps its size and always
// has empty slots.
TEST( ZHashTable, ChurnOfNewKeysKeepsEmptySlots ) {
	ZHashTable t( 64 );
	for ( int i = 0; i < 10; i++ )
		t.putI( ( "live" + std::to_string( i ) ).c_str(), i );
	for ( int i = 0; i < 20000; i++ ) {
		std::string key = "gone" + std::to_string( i );
		t.putI( key.c_str(), i );
		t.putS( key.c_str(), nullptr );
		// Deleted records never exceed a quarter of the slots: at most 16 of 64.
		EXPECT_LT( t.numDeleted, t.size / 4 + 1 );
	}
	EXPECT_EQ( 64, t.size );
	EXPECT_EQ( 10, t.numRecords );
	int empty = 0, deleted = 0;
	for ( int i = 0; i < t.size; i++ ) {
		if ( !t.records[i] )
			empty++;
		else if ( t.getFlags( i ) == zhDELETED )
			deleted++;
	}
	EXPECT_EQ( t.numDeleted, deleted );
	// At least 32 of the 64 slots stay empty after the 20000 stores and deletes.
	EXPECT_GE( empty, t.size / 2 );
	for ( int i = 0; i < 10; i++ )
		EXPECT_EQ( i, t.getI( ( "live" + std::to_string( i ) ).c_str() ) );
	EXPECT_FALSE( t.has( "gone5" ) );
}

TEST( ZHashTable, ZeroSlotTableGrowsOnFirstStore ) {
	ZHashTable t( 0 );
	EXPECT_EQ( 0, t.size );
	EXPECT_FALSE( t.has( "a" ) );
	// A table without slots answers each read with the default.
	EXPECT_EQ( 5, t.getI( "a", 5 ) );
	// Deleting from it is allowed too.
	t.putS( "a", nullptr );
	for ( int i = 0; i < 10; i++ )
		t.putI( ( "k" + std::to_string( i ) ).c_str(), i );
	for ( int i = 0; i < 10; i++ )
		EXPECT_EQ( i, t.getI( ( "k" + std::to_string( i ) ).c_str() ) );
	// Afterwards records fill at most half the slots.
	EXPECT_LT( t.numRecords, t.size / 2 + 1 );
}

TEST( ZHashTable, TextPointerSurvivesRebuild ) {
	ZHashTable t( 64 );
	t.putS( "name", "keep me" );
	char* p = t.getS( "name" );
	for ( int i = 0; i < 100; i++ )
		t.putI( ( "k" + std::to_string( i ) ).c_str(), i );
	EXPECT_GT( t.size, 64 );
	// After growth getS answers the same address, so the rebuild keeps each value where it was and
	// only moves records between slots.
	EXPECT_EQ( p, t.getS( "name" ) );
	EXPECT_STREQ( "keep me", p );
}

// ---------------------------------------------------------------- deletion

TEST( ZHashTable, NullValuesDeleteOrStoreAsAsked ) {
	ZHashTable t;
	t.putS( "s", "x" );
	// Storing null text deletes the key.
	t.putS( "s", nullptr );
	// Key length -1 makes has read the key up to its terminating zero.
	EXPECT_FALSE( t.has( "s", -1 ) );

	int dummy;
	t.putP( "p", &dummy );
	// The last argument 1 makes a null pointer a delete.
	t.putP( "p", nullptr, 0, 1 );
	EXPECT_FALSE( t.has( "p" ) );

	// With 0 a null pointer is stored as a zhPTR record.
	t.putP( "q", nullptr, 0, 0 );
	EXPECT_TRUE( t.has( "q" ) );
	EXPECT_EQ( zhPTR, t.getType( "q" ) );
	// getp answers the stored null, not the default.
	EXPECT_EQ( nullptr, t.getp( "q", &dummy ) );
	EXPECT_EQ( 1, t.numRecords );
}

TEST( ZHashTable, DeletingLongValueKeepsOnlyTheKey ) {
	ZHashTable t;
	std::string big( 500, 'x' );
	t.putS( "big", big.c_str() );
	int slot = -1;
	for ( int i = 0; i < t.size; i++ )
		if ( t.getKey( i ) ) slot = i;
	// Deleting keeps the record in its slot with only its key: valLen drops to 0, keyLen stays 4
	// for "big" and its zero, and the flags become zhDELETED.
	t.putS( "big", nullptr );
	ASSERT_NE( nullptr, t.records[slot] );
	EXPECT_EQ( 0, t.records[slot]->valLen );
	EXPECT_EQ( 4, t.records[slot]->keyLen );
	EXPECT_EQ( zhDELETED, t.records[slot]->flags );
}

TEST( ZHashTable, OwnedPointerReleasedOnReplaceDeleteAndClearButCopiesNeverOwnIt ) {
	// Run under the address sanitizer: a missing release leaks, a shared one frees twice.
	ZHashTable t;
	// Third argument 1 hands ownership to the table, giving type zhPFR.
	t.putP( "o", malloc( 16 ), 1 );
	t.putP( "o", malloc( 16 ), 1 ); // releases the first
	EXPECT_EQ( zhPFR, t.getType( "o" ) );
	void* same = t.getp( "o" );
	t.putP( "o", same, 1 ); // storing the same pointer again keeps it alive
	EXPECT_EQ( same, t.getp( "o" ) );
	{
		// The copy constructor and copyFrom take the pointer as plain zhPTR, so only t releases
		// it.
		ZHashTable copy( t );
		EXPECT_EQ( zhPTR, copy.getType( "o" ) );
		EXPECT_EQ( same, copy.getp( "o" ) );
		ZHashTable other;
		other.copyFrom( t );
		EXPECT_EQ( zhPTR, other.getType( "o" ) );
		other.clear();
	}
	t.copyFrom( t ); // copying into itself changes nothing
	EXPECT_EQ( zhPFR, t.getType( "o" ) );
	t.putP( "o", nullptr, 0, 1 ); // delete releases
	t.putP( "o2", malloc( 16 ), 1 );
	t.clear( -1, 1 ); // clear releases
	EXPECT_EQ( 0, t.numRecords );
}

// ---------------------------------------------------------------- conversions

TEST( ZHashTableConversion, TextToInt ) {
	// Leading spaces are skipped but anything after the number gives 0; 0x reads hex; fractions
	// are cut toward zero; values outside int and nan give INT_MIN, while 0xFFFFFFFF wraps to -1.
	struct Case {
		const char* text;
		int value;
	} cases[] = {
	    { "12", 12 },        { " 12", 12 },    { "12 ", 0 },       { "12abc", 0 },       { "", 0 },
	    { "0x1F", 31 },      { "0x1A.8", 26 }, { "1.9", 1 },       { "-1.9", -1 },       { "3e9", INT_MIN },
	    { "-3e9", INT_MIN }, { "0x", 0 },      { "nan", INT_MIN }, { "0xFFFFFFFF", -1 },
	};
	ZHashTable t;
	for ( auto& c : cases ) {
		t.putS( "v", c.text );
		// The key exists, so 77 is never the answer.
		EXPECT_EQ( c.value, t.getI( "v", 77 ) ) << "'" << c.text << "'";
	}
}

TEST( ZHashTableConversion, TextToOtherNumbers ) {
	ZHashTable t;
	// "-1" wraps to 4294967295 as unsigned; "3e9" fits unsigned and long long; "1,5" has text
	// after 1 and gives 0, as "12abc" does; "0x1A.8" gives 0 unsigned but 26 as long long and 26.5
	// as double; "1e30" gives LLONG_MIN and unsigned 0.
	struct {
		const char* text;
		unsigned int u;
		long long l;
		double d;
	} cases[] = {
	    { "-1", 4294967295u, -1, -1.0 }, { "3e9", 3000000000u, 3000000000LL, 3e9 },
	    { "1e3", 1000u, 1000, 1000.0 },  { "1,5", 0u, 0, 0.0 },
	    { "0x10", 16u, 16, 16.0 },       { "0x1A.8", 0u, 26, 26.5 },
	    { "1e30", 0u, LLONG_MIN, 1e30 },
	};
	for ( auto& c : cases ) {
		t.putS( "v", c.text );
		EXPECT_EQ( c.u, t.getU( "v" ) ) << c.text;
		EXPECT_EQ( c.l, t.getL( "v" ) ) << c.text;
		EXPECT_DOUBLE_EQ( c.d, t.getD( "v" ) ) << c.text;
		EXPECT_FLOAT_EQ( (float)c.d, t.getF( "v" ) ) << c.text;
	}
}

TEST( ZHashTableConversion, NumberToNumber ) {
	ZHashTable t;
	t.putI( "i", -3 );
	t.putU( "u", 4294967295u );
	t.putL( "l", 0x100000005LL );
	t.putD( "d", -1.9 );
	t.putD( "big", 3e9 );
	t.putD( "nan", strtod( "nan", nullptr ) );
	t.putF( "f", 2.75f );
	int four = 1234;
	t.putB( "b4", &four, 4 );

	// -3 read as unsigned is 2^32 - 3 = 4294967293.
	EXPECT_EQ( 4294967293u, t.getU( "i" ) );
	EXPECT_EQ( -3LL, t.getL( "i" ) );
	EXPECT_EQ( -1, t.getI( "u" ) );
	EXPECT_EQ( 4294967295LL, t.getL( "u" ) );
	EXPECT_DOUBLE_EQ( 4294967295.0, t.getD( "u" ) );
	// 0x100000005 keeps its low 32 bits, 5, as int and unsigned.
	EXPECT_EQ( 5, t.getI( "l" ) );
	EXPECT_EQ( 5u, t.getU( "l" ) );
	// -1.9 is cut to -1, which as unsigned reads 4294967295.
	EXPECT_EQ( -1, t.getI( "d" ) );
	EXPECT_EQ( 4294967295u, t.getU( "d" ) );
	EXPECT_EQ( -1LL, t.getL( "d" ) );
	// 3e9 lies outside int and gives INT_MIN, yet fits unsigned.
	EXPECT_EQ( INT_MIN, t.getI( "big" ) );
	EXPECT_EQ( 3000000000u, t.getU( "big" ) );
	// NaN gives INT_MIN, unsigned 0 and LLONG_MIN.
	EXPECT_EQ( INT_MIN, t.getI( "nan" ) );
	EXPECT_EQ( 0u, t.getU( "nan" ) );
	EXPECT_EQ( LLONG_MIN, t.getL( "nan" ) );
	EXPECT_EQ( 2, t.getI( "f" ) );
	EXPECT_DOUBLE_EQ( 2.75, t.getD( "f" ) );
	// Four binary bytes read as an int.
	EXPECT_EQ( 1234, t.getI( "b4" ) );
	EXPECT_EQ( 8, t.getI( "missing", 8 ) );
	// A null key answers the default like a missing one.
	EXPECT_EQ( 8, t.getI( nullptr, 8 ) );
}

TEST( ZHashTableConversion, ValuesAsText ) {
	ZHashTable t;
	t.putD( "d", 0.5 );
	t.putD( "tiny", 1e-7 );
	t.putI( "i", -3 );
	t.putU( "u", 4294967295u );
	t.putL( "l", -5000000000LL );
	t.putF( "f", 0.25f );
	t.putB( "b", "raw", 3 );
	t.putP( "p", (void*)0xABC0 );
	t.putS( "s", "text" );
	// Doubles and floats print with six decimals, so 1e-7 becomes 0.000000; pointers print as 0x
	// and upper-case hex; binary bytes come back as text.
	struct {
		const char* key;
		const char* text;
	} cases[] = { { "d", "0.500000" },   { "tiny", "0.000000" }, { "i", "-3" },
	              { "u", "4294967295" }, { "l", "-5000000000" }, { "f", "0.250000" },
	              { "b", "raw" },        { "p", "0xABC0" },      { "s", "text" } };
	for ( auto& c : cases )
		EXPECT_STREQ( c.text, t.getS( c.key ) ) << c.key;
	EXPECT_STREQ( "dflt", t.getS( "missing", "dflt" ) );
	// isS compares the text form, so a double matches its six-decimal text.
	EXPECT_TRUE( t.isS( "d", "0.500000" ) );
	EXPECT_TRUE( t.isS( "s", "text" ) );
	EXPECT_FALSE( t.isS( "s", "other" ) );
	// A missing key equals no text, not even "".
	EXPECT_FALSE( t.isS( "missing", "" ) );
}

TEST( ZHashTableConversion, ConversionBufferLifetime ) {
	ZHashTable t;
	t.putI( "i", 42 );
	// Converting an int to text writes into the table's own buffer last; lastLen 3 counts "42" and
	// its zero.
	char* p = t.getS( "i" );
	EXPECT_EQ( t.last, p );
	EXPECT_EQ( 3, t.lastLen );
	t.clear();
	EXPECT_EQ( p, t.last ); // clear keeps it
	// The next converting read releases that buffer even though it yields a number.
	t.getI( "i" );
	EXPECT_EQ( nullptr, t.last ); // the next conversion releases it
	char* out = nullptr;
	int outLen = 0;
	double d = 2.5;
	// convert writes its result into out with outLen: 2.5 to int truncates to 2, in 4 bytes.
	t.convert( zhDBL, &d, 8, zhS32, &out, &outLen );
	EXPECT_EQ( 4, outLen );
	int v;
	memcpy( &v, out, 4 );
	EXPECT_EQ( 2, v );
	// init clears last too.
	t.init();
	EXPECT_EQ( nullptr, t.last );
}

TEST( ZHashTableConversion, CallerBufferGetsTextCutToFitAndTerminated ) {
	ZHashTable t;
	t.putS( "s", "abcdef" );
	char buf[4] = { 'x', 'x', 'x', 'x' };
	int len = sizeof( buf );
	// The four-byte buffer takes "abc" and the zero; len comes back as 7, the full text with its
	// zero, so a caller can see the cut.
	EXPECT_EQ( buf, t.getS( "s", nullptr, buf, &len ) );
	EXPECT_STREQ( "abc", buf );
	EXPECT_EQ( 7, len );

	int valLen = -1, type = -1;
	// bgetb with length -1 reads a text key and answers the stored bytes without conversion;
	// valLen gives 6 for "abcdef".
	EXPECT_STREQ( "abcdef", (char*)t.bgetb( "s", -1, &valLen, &type ) );
	EXPECT_EQ( 6, valLen );
	EXPECT_EQ( zhSTR, type );
	// A missing key answers null and sets valLen to 0.
	EXPECT_EQ( nullptr, t.bgetb( "missing", -1, &valLen, &type ) );
	EXPECT_EQ( 0, valLen );
}

// ---------------------------------------------------------------- exact getters and contracts

TEST( ZHashTable, ExactGettersAndBinaryKeys ) {
	ZHashTable t;
	t.putI( "i", -7 );
	t.putU( "u", 7u );
	t.putL( "l", 1LL << 40 );
	t.putF( "f", 1.5f );
	t.putD( "d", 2.5 );
	// Lower-case getters read their own type exactly; a missing key answers the default.
	EXPECT_EQ( -7, t.geti( "i" ) );
	EXPECT_EQ( 7u, t.getu( "u" ) );
	EXPECT_EQ( 1LL << 40, t.getl( "l" ) );
	EXPECT_EQ( 1.5f, t.getf( "f" ) );
	EXPECT_EQ( 2.5, t.getd( "d" ) );
	EXPECT_EQ( 9, t.geti( "missing", 9 ) );

	int id = 17;
	void* pair[2] = { &id, &t };
	// Keys may be any bytes: four of an int, sixteen of two pointers, eight of a pointer.
	t.bputI( &id, 4, 170 );
	t.bputS( pair, 16, "pair" );
	ZHashTable* identity = &t; // an 8-byte object identity as key
	t.bputP( &identity, 8, &id );
	EXPECT_EQ( 170, t.bgeti( &id, 4 ) );
	EXPECT_EQ( 170, t.bgetI( &id, 4 ) );
	EXPECT_STREQ( "pair", t.bgetS( pair, 16 ) );
	EXPECT_EQ( &id, t.bgetp( &identity, 8 ) );
	// A 3-byte key differs from the 4-byte one even with the same leading bytes.
	EXPECT_FALSE( t.has( &id, 3 ) );
}

TEST( ZHashTableDeathTest, ContractViolationsStopTheProgram ) {
	ZHashTable t;
	t.putS( "s", "12" );
	t.putP( "p", &t );
	// Each violation exits with code 1 and the message shown: an exact getter on another type,
	// getI on a pointer, getS without a buffer, getKey without the lock argument, touchI and dumps
	// on a thread-safe table.
	EXPECT_EXIT( t.geti( "s" ), ::testing::ExitedWithCode( 1 ), "value of another type" );
	EXPECT_EXIT( t.getI( "p" ), ::testing::ExitedWithCode( 1 ),
	             "64bit ptr illegal typecast \\(zhashtable\\)" );
	ZHashTable ts;
	ts.setThreadSafe( 1 );
	ts.putS( "s", "x" );
	EXPECT_EXIT( ts.getS( "s" ), ::testing::ExitedWithCode( 1 ), "must supply userbuffer for threadsafe!" );
	EXPECT_EXIT( ts.getKey( 0 ), ::testing::ExitedWithCode( 1 ), "needs the lock" );
	EXPECT_EXIT( ts.touchI( "n" ), ::testing::ExitedWithCode( 1 ), "touch not allowed" );
	EXPECT_EXIT( ts.dumpToString(), ::testing::ExitedWithCode( 1 ), "not allowed on a thread-safe table" );
}

// A binary value holds a number only at the number's width. Any other width
// (a file or a peer may put bytes of any width under any key) is no number:
// every converting read answers its default, never stops the program.
TEST( ZHashTableConversion, BinaryValueOfAnotherWidthReadsAsTheDefault ) {
	struct Case {
		const char* key;
		int len; // bytes stored under the key
	} cases[] = {
	    { "isEquilibrium", 1 }, { "seriesType", 3 }, { "scaleData", 2 }, { "sigmaAvgExternal", 4 },
	    { "stride", 8 },        { "empty", 0 },      { "long", 16 },
	};
	const char bytes[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
	for ( auto& c : cases ) {
		ZHashTable t;
		t.putB( c.key, bytes, c.len );
		// Finds the slot of the one record for the slot readers below.
		int slot = 0;
		while ( !t.getKey( slot ) )
			slot++;
		// At width 4 the bytes are a real int or float, so only other widths are checked against
		// the defaults; the slot reader answers 0 instead.
		if ( c.len != 4 ) {
			EXPECT_EQ( -7, t.getI( c.key, -7 ) ) << c.key;
			EXPECT_EQ( -3, t.bgetI( c.key, -1, -3 ) ) << c.key;
			EXPECT_EQ( 7u, t.getU( c.key, 7u ) ) << c.key;
			EXPECT_EQ( 2.5f, t.getF( c.key, 2.5f ) ) << c.key;
			EXPECT_EQ( 0, t.getValI( slot ) ) << c.key;
		}
		// Likewise 8 bytes are a real double or long long.
		if ( c.len != 8 ) {
			EXPECT_EQ( -9LL, t.getL( c.key, -9LL ) ) << c.key;
			EXPECT_EQ( 1.5, t.getD( c.key, 1.5 ) ) << c.key;
			EXPECT_EQ( 0.0, t.getValD( slot ) ) << c.key;
		}
		char* out = nullptr;
		int outLen = 0;
		// convert succeeds only from 8 bytes to a double, yet reports an 8-byte result length
		// either way.
		EXPECT_EQ( c.len == 8 ? 1 : 0, t.convert( zhBIN, bytes, c.len, zhDBL, &out, &outLen ) ) << c.key;
		EXPECT_EQ( 8, outLen );
		// The expression equals c.len only while the record is still binary.
		EXPECT_EQ( c.len, t.getType( c.key ) == zhBIN ? c.len : -1 ) << "the record stays as stored";
	}
	// At the right width the bytes are the number.
	ZHashTable t;
	int v = 1234;
	double d = -0.25;
	t.putB( "i", &v, 4 );
	t.putB( "d", &d, 8 );
	EXPECT_EQ( 1234, t.getI( "i", 0 ) );
	EXPECT_EQ( -0.25, t.getD( "d", 0.0 ) );
}

// ---------------------------------------------------------------- touch

TEST( ZHashTable, TouchCreatesOrMarksAndNeverWritesPastTheValue ) {
	ZHashTable t;
	// Creates an int record of 0 and returns a pointer into its value, aligned to 4.
	int* n = t.touchI( "n" );
	ASSERT_NE( nullptr, n );
	EXPECT_EQ( 0, *n );
	*n = 5;
	EXPECT_EQ( 5, t.geti( "n" ) );
	EXPECT_EQ( 0u, reinterpret_cast<uintptr_t>( n ) % 4 );

	t.clearChangedAll();
	// Touching an existing record returns the same pointer and marks it changed.
	EXPECT_EQ( n, t.touchI( "n" ) );
	EXPECT_TRUE( t.hasChanged( "n" ) );
	EXPECT_TRUE( t.hasChanged() );

	t.putS( "fromText", "7" ); // two bytes: too short for an int
	// The two-byte text "7" is converted to an int record, type zhS32, holding 7.
	int* m = t.touchI( "fromText" );
	EXPECT_EQ( 7, *m );
	EXPECT_EQ( zhS32, t.getType( "fromText" ) );

	t.putI( "small", 3 );
	// An int record touched as a double is converted to 3.0, its value aligned to 8; writes
	// through the pointer are the stored value.
	double* d = t.touchD( "small" );
	EXPECT_EQ( 3.0, *d );
	EXPECT_EQ( 0u, reinterpret_cast<uintptr_t>( d ) % 8 );
	*d = 0.5;
	EXPECT_EQ( 0.5, t.getd( "small" ) );

	// touchS creates an empty text record.
	EXPECT_STREQ( "", t.touchS( "empty" ) );
	EXPECT_EQ( zhSTR, t.getType( "empty" ) );
}

// ---------------------------------------------------------------- changed flags

TEST( ZHashTable, ChangedFlags ) {
	ZHashTable t;
	EXPECT_FALSE( t.hasChanged() );
	t.putI( "a", 1 );
	t.putI( "b", 2 );
	EXPECT_TRUE( t.hasChanged() );
	EXPECT_TRUE( t.hasChanged( "a" ) );
	t.clearChangedAll();
	EXPECT_FALSE( t.hasChanged() );
	EXPECT_FALSE( t.hasChanged( "a" ) );

	// Deleting a missing key still sets the table's changed state.
	t.putS( "missing", nullptr ); // even a delete of a missing key
	EXPECT_TRUE( t.hasChanged() );
	t.clearChangedAll();

	// Last argument 1 makes the read mark the record changed.
	t.bgetb( "a", -1, nullptr, nullptr, 1 ); // touching read
	EXPECT_TRUE( t.hasChanged() );
	EXPECT_TRUE( t.hasChanged( "a" ) );
	EXPECT_FALSE( t.hasChanged( "b" ) );
	t.clearChanged( "a" );
	EXPECT_FALSE( t.hasChanged( "a" ) );
	t.setChanged( "b" );
	EXPECT_TRUE( t.hasChanged( "b" ) );
	for ( int i = 0; i < t.size; i++ ) {
		if ( !t.getKey( i ) ) continue;
		t.clearChanged( i );
		EXPECT_FALSE( t.hasChanged( i ) );
		t.setChanged( i );
		// setChanged on a live record leaves its flags exactly zhCHANGED.
		EXPECT_EQ( zhCHANGED, t.getFlags( i ) );
	}
	t.putS( "a", nullptr );
	// A deleted key reports no change.
	EXPECT_FALSE( t.hasChanged( "a" ) );

	ZHashTable copy;
	copy.putI( "own", 1 );
	copy.clearChangedAll();
	// copyFrom merges: copy keeps its own record and takes b with its changed flag.
	copy.copyFrom( t );
	EXPECT_TRUE( copy.hasChanged( "b" ) );
	EXPECT_TRUE( copy.has( "own" ) );
	t.clear();
	// clear drops the changed state and the collision count.
	EXPECT_FALSE( t.hasChanged() );
	EXPECT_EQ( 0, t.collisions );
}

// ---------------------------------------------------------------- slot iteration

TEST( ZHashTable, SlotIterationReadsEveryLiveRecord ) {
	ZHashTable t;
	t.putI( "i", 4 );
	t.putS( "s", "8" );
	t.putD( "d", 1.5 );
	t.putS( "gone", "x" );
	t.putS( "gone", nullptr );
	int seen = 0;
	for ( int i = 0; i < t.size; i++ ) {
		int keyLen;
		// getKey answers null for empty and deleted slots, so only i, s and d are seen.
		char* key = t.getKey( i, &keyLen );
		if ( !key ) continue;
		seen++;
		EXPECT_EQ( (int)strlen( key ) + 1, keyLen );
		if ( !strcmp( key, "i" ) ) {
			// Slot readers convert like the keyed getters: int to text and double, text "8" to
			// numbers, double to float.
			EXPECT_EQ( 4, t.getVali( i ) );
			EXPECT_STREQ( "4", t.getValS( i ) );
			EXPECT_EQ( 4.0, t.getValD( i ) );
		} else if ( !strcmp( key, "s" ) ) {
			EXPECT_EQ( 8, t.getValI( i ) );
			EXPECT_EQ( 8u, t.getValU( i ) );
			EXPECT_EQ( 8LL, t.getValL( i ) );
		} else if ( !strcmp( key, "d" ) ) {
			EXPECT_EQ( 1.5, t.getVald( i ) );
			EXPECT_EQ( 1.5f, t.getValF( i ) );
			int valLen;
			EXPECT_NE( nullptr, t.getValb( i, &valLen ) );
			EXPECT_EQ( 8, valLen );
			EXPECT_EQ( zhDBL, t.getType( i ) );
		}
	}
	EXPECT_EQ( 3, seen );
	// A slot outside the table answers 0 or null.
	EXPECT_EQ( 0, t.getValI( -1 ) );
	EXPECT_EQ( nullptr, t.getValS( t.size ) );
	EXPECT_EQ( 0, t.getFlags( t.size + 5 ) );
}

// ---------------------------------------------------------------- thread-safe mode

TEST( ZHashTableThreadSafe, ConcurrentStoresAndConvertingReads ) {
	ZHashTable t;
	// Four workers of 2000 rounds each store, read and delete under their own 50 keys while
	// reading the shared text and double.
	t.setThreadSafe( 1 );
	EXPECT_TRUE( t.isThreadSafe() );
	t.putS( "text", "12" );
	t.putD( "real", 2.5 );
	const int threads = 4, rounds = 2000;
	std::vector<std::thread> pool;
	std::vector<int> failures( threads, 0 );
	for ( int w = 0; w < threads; w++ ) {
		pool.emplace_back( [&, w]() {
			char buf[64];
			for ( int r = 0; r < rounds; r++ ) {
				std::string key = "w" + std::to_string( w ) + "_" + std::to_string( r % 50 );
				t.putI( key.c_str(), r );
				if ( t.getI( "text" ) != 12 ) failures[w]++;
				if ( t.getI( "real" ) != 2 ) failures[w]++;
				if ( t.getD( "text" ) != 12.0 ) failures[w]++;
				if ( t.getI( key.c_str() ) != r ) failures[w]++;
				int len = sizeof( buf );
				// Text reads from a thread-safe table go into the worker's own buffer.
				if ( strcmp( t.getS( "text", "", buf, &len ), "12" ) ) failures[w]++;
				if ( !t.isS( "text", "12" ) ) failures[w]++;
				t.lock();
				// While the lock is held the worker counts live slots through getKey and getType
				// with lock argument 1, and the count must equal numRecords.
				if ( strcmp( t.getSLocked( "text" ), "12" ) ) failures[w]++;
				int n = 0;
				for ( int i = 0; i < t.size; i++ )
					if ( t.getKey( i, nullptr, 1 ) && t.getType( i, 1 ) ) n++;
				if ( n != t.numRecords ) failures[w]++;
				t.unlock();
				// Every tenth round deletes the key just stored, so deleted records mix in.
				if ( r % 10 == 0 ) t.putS( key.c_str(), nullptr );
			}
		} );
	}
	for ( auto& th : pool )
		th.join();
	for ( int w = 0; w < threads; w++ )
		EXPECT_EQ( 0, failures[w] ) << "worker " << w;
	EXPECT_EQ( nullptr, t.last );                // numeric conversions never used the shared buffer
	// A null size pointer is accepted.
	char* packed = zHashTablePack( t, nullptr ); // packing locks too
	free( packed );
}

TEST( ZHashTable, PlainReadsFromSeveralThreadsWriteNothing ) {
	// A table that is not thread-safe may still be read from several threads
	// at once (the fit's options during a confidence run) as long as no read
	// converts: such reads must leave the conversion buffer alone.
	ZHashTable t;
	t.putS( "name", "k1" );
	t.putI( "steps", 7 );
	t.putD( "tolerance", 0.25 );
	std::vector<int> failures = runTogether( 4, [&]( int ) {
		int failed = 0;
		for ( int r = 0; r < 2000; r++ ) {
			// Each read finds its value in the stored type or answers a missing key's default, so
			// none converts.
			if ( strcmp( t.getS( "name", "" ), "k1" ) ) failed++;
			if ( t.getI( "steps", 0 ) != 7 ) failed++;
			if ( t.getD( "tolerance", 0 ) != 0.25 ) failed++;
			if ( t.getI( "missing", -1 ) != -1 ) failed++;
		}
		return failed;
	} );
	for ( size_t w = 0; w < failures.size(); w++ )
		EXPECT_EQ( 0, failures[w] ) << "worker " << w;
	// The conversion buffer was never taken.
	EXPECT_EQ( nullptr, t.last );
}
