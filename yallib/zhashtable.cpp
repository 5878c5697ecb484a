// zhashtable: the typed key/value table. See zhashtable.h for the invariants.
//
// Sections:
//   HASH AND PROBING     lookup2, the reading and the storing probe
//   CONVERSIONS          value -> number, value -> text (no table state)
//   LIFECYCLE            construction, clear, copy, locking
//   STORE AND DELETE     growth rule, record blocks, owned pointers
//   GETTERS              converting, exact, pointer and raw reads
//   SLOTS AND FLAGS      iteration by slot, changed flags
#include "zhashtable.h"

#include "pmutex.h"
#include "zendian.h"
#include "ztrace.h"

#include <assert.h>
#include <ctype.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>

// Pointer values are stored, freed, printed and compared as exactly 8 bytes throughout this file.
static_assert( sizeof( void* ) == 8, "pointer records hold 8 bytes" );
static_assert( sizeof( ZHashRecord ) == 12, "record header is 12 bytes" );

// =====================================================================
// HASH AND PROBING
// =====================================================================

#define ZH_MIX( a, b, c )                                                                                    \
	{                                                                                                        \
		a -= b;                                                                                              \
		a -= c;                                                                                              \
		a ^= ( c >> 13 );                                                                                    \
		b -= c;                                                                                              \
		b -= a;                                                                                              \
		b ^= ( a << 8 );                                                                                     \
		c -= a;                                                                                              \
		c -= b;                                                                                              \
		c ^= ( b >> 13 );                                                                                    \
		a -= b;                                                                                              \
		a -= c;                                                                                              \
		a ^= ( c >> 12 );                                                                                    \
		b -= c;                                                                                              \
		b -= a;                                                                                              \
		b ^= ( a << 16 );                                                                                    \
		c -= a;                                                                                              \
		c -= b;                                                                                              \
		c ^= ( b >> 5 );                                                                                     \
		a -= b;                                                                                              \
		a -= c;                                                                                              \
		a ^= ( c >> 3 );                                                                                     \
		b -= c;                                                                                              \
		b -= a;                                                                                              \
		b ^= ( a << 10 );                                                                                    \
		c -= a;                                                                                              \
		c -= b;                                                                                              \
		c ^= ( b >> 15 );                                                                                    \
	}

// Each key byte is read as a signed 8-bit value and sign-extended.
static inline uint32_t zhByte( const signed char* k, int i ) {
	// Going through int32_t sign-extends, so a byte of 0xFF adds 0xFFFFFFFF. Shifted left, it also
	// changes the higher byte lanes of the word it is added into.
	return (uint32_t)(int32_t)k[i];
}

// Key bytes are folded into three 32-bit words, twelve bytes at a time, with a mix after each
// block. The last 0 to 11 bytes and the total length go in before a final mix, and c is the
// result.
unsigned int ZHashTable::hash( const void* key, int keyLen ) {
	// A negative length means zero-terminated text, and the terminator is counted: "ab" hashes as
	// 3 bytes. An explicit length must count that byte too to reach the same records.
	if ( keyLen < 0 ) keyLen = (int)strlen( (const char*)key ) + 1;
	const signed char* k = (const signed char*)key;
	uint32_t a = 0x9e3779b9u, b = 0x9e3779b9u, c = 0;
	int len = keyLen;
	while ( len >= 12 ) {
		a += zhByte( k, 0 ) + ( zhByte( k, 1 ) << 8 ) + ( zhByte( k, 2 ) << 16 ) + ( zhByte( k, 3 ) << 24 );
		b += zhByte( k, 4 ) + ( zhByte( k, 5 ) << 8 ) + ( zhByte( k, 6 ) << 16 ) + ( zhByte( k, 7 ) << 24 );
		c += zhByte( k, 8 ) + ( zhByte( k, 9 ) << 8 ) + ( zhByte( k, 10 ) << 16 ) + ( zhByte( k, 11 ) << 24 );
		ZH_MIX( a, b, c );
		k += 12;
		len -= 12;
	}
	// The whole key length goes into the low byte of c, which is why the tail bytes for c below
	// start at shift 8.
	c += (uint32_t)keyLen;
	// Worked example: a 5-byte tail puts byte 4 into b and bytes 0 to 3 into a, leaving c with
	// only the length.
	switch ( len ) { // every case falls through
	case 11:
		c += zhByte( k, 10 ) << 24; // fall through
	case 10:
		c += zhByte( k, 9 ) << 16; // fall through
	case 9:
		c += zhByte( k, 8 ) << 8; // fall through
	case 8:
		b += zhByte( k, 7 ) << 24; // fall through
	case 7:
		b += zhByte( k, 6 ) << 16; // fall through
	case 6:
		b += zhByte( k, 5 ) << 8; // fall through
	case 5:
		b += zhByte( k, 4 ); // fall through
	case 4:
		a += zhByte( k, 3 ) << 24; // fall through
	case 3:
		a += zhByte( k, 2 ) << 16; // fall through
	case 2:
		a += zhByte( k, 1 ) << 8; // fall through
	case 1:
		a += zhByte( k, 0 );
	}
	// This mix runs even for an empty tail, for instance a key of 0 or 12 bytes.
	ZH_MIX( a, b, c );
	return c;
}

static inline int zhIsDeleted( ZHashRecord* r ) {
	return r->flags & zhDELETED;
}

// Lengths are compared first, so memcmp never reads past the shorter key.
static inline int zhKeyIs( ZHashRecord* r, const void* key, int keyLen ) {
	return r->keyLen == keyLen && !memcmp( r->keyBytes(), key, keyLen );
}

// The storing probe over n slots. Returns the target slot and sets *found
// when it holds the live record of the key; a new key goes to the last
// deleted record met before the first empty slot, else to that empty slot.
// -1 only when the key is absent from a table without room (never after the
// growth rule). Live records of other keys count as collisions.
static int zhProbeStore( ZHashRecord** slots, int n, const void* key, int keyLen, int* found,
                         int* collisions ) {
	*found = 0;
	if ( n <= 0 ) return -1;
	// Linear probing: the walk starts at hash mod n and steps by one, wrapping to slot 0.
	unsigned int s = ZHashTable::hash( key, keyLen ) % (unsigned int)n;
	// Deleted records do not end the walk, because the key may lie further on. The last one seen
	// is kept for reuse.
	int lastDeleted = -1;
	for ( int k = 0; k < n; k++, s = ( s + 1 ) % (unsigned int)n ) {
		ZHashRecord* r = slots[s];
		// An empty slot means the key is absent. A remembered deleted slot is preferred, which
		// keeps probe chains short.
		if ( !r ) return lastDeleted >= 0 ? lastDeleted : (int)s;
		if ( zhIsDeleted( r ) ) {
			lastDeleted = (int)s;
		} else if ( zhKeyIs( r, key, keyLen ) ) {
			*found = 1;
			return (int)s;
		} else {
			( *collisions )++;
		}
	}
	// All n slots were visited without an empty one, so the result is a deleted slot or -1.
	return lastDeleted;
}

static inline int zhKeyLen( const void* key, int keyLen ) {
	// A null key keeps its negative length. Callers stop on a null key before it could be used.
	return keyLen < 0 && key ? (int)strlen( (const char*)key ) + 1 : keyLen;
}

// The reading probe: the live record of the key, or null.
ZHashRecord* ZHashTable::find( const void* key, int keyLen ) {
	// A table with no slots, or a null key, finds nothing.
	if ( size <= 0 || !key ) return nullptr;
	keyLen = zhKeyLen( key, keyLen );
	// The start slot and step match zhProbeStore, so a read follows the same path the store took.
	unsigned int s = hash( key, keyLen ) % (unsigned int)size;
	for ( int k = 0; k < size; k++, s = ( s + 1 ) % (unsigned int)size ) {
		ZHashRecord* r = records[s];
		// Stores fill the first empty or deleted slot of the chain, so a live key never lies
		// beyond an empty slot.
		if ( !r ) return nullptr;
		if ( !zhIsDeleted( r ) && zhKeyIs( r, key, keyLen ) ) return r;
	}
	return nullptr;
}

// =====================================================================
// CONVERSIONS
// =====================================================================

static inline int zhNumberWidth( int type ) {
	switch ( type ) {
	case zhS32:
	case zhU32:
	case zhFLT:
		return 4;
	case zhS64:
	case zhDBL:
		return 8;
	}
	return 0;
}

// Truncation toward zero; outside the range (or not a number) the lowest value.
static inline int32_t zhTruncS32( double d ) {
	// Both bounds are open, so -2147483648.9 still truncates to INT32_MIN, while 3e9 and NaN fail
	// the test and also give INT32_MIN. -7.9 gives -7.
	return d > -2147483649.0 && d < 2147483648.0 ? (int32_t)d : INT32_MIN;
}
static inline int64_t zhTruncS64( double d ) {
	// The lower bound is inclusive because -2^63 is exactly representable as a double; 2^63 itself
	// is out of range.
	return d >= -9223372036854775808.0 && d < 9223372036854775808.0 ? (int64_t)d : INT64_MIN;
}
static inline int32_t zhLow32( int64_t v ) {
	// Keeps the low 32 bits: 0x100000005 gives 5, and 4294967295 gives -1 as a signed value.
	return (int32_t)(uint32_t)(uint64_t)v;
}

static void zhStoreNumber( int toType, int64_t i, double d, int isFloat, void* out ) {
	switch ( toType ) {
	case zhS32: {
		int32_t v = isFloat ? zhTruncS32( d ) : zhLow32( i );
		memcpy( out, &v, 4 );
		break;
	}
	case zhU32: {
		// Going through the 64-bit truncation lets 3e9 land as the unsigned value 3000000000, and
		// -1.0 becomes 0xFFFFFFFF.
		int32_t v = zhLow32( isFloat ? zhTruncS64( d ) : i );
		memcpy( out, &v, 4 );
		break;
	}
	case zhS64: {
		int64_t v = isFloat ? zhTruncS64( d ) : i;
		memcpy( out, &v, 8 );
		break;
	}
	case zhFLT: {
		// Large integers round to the nearest float: 16777217 becomes 16777216.
		float v = isFloat ? (float)d : (float)i;
		memcpy( out, &v, 4 );
		break;
	}
	case zhDBL: {
		double v = isFloat ? d : (double)i;
		memcpy( out, &v, 8 );
		break;
	}
	default:
		assert( !"illegal conversion target (zhashtable)" );
	}
}

// Text to number; a text the reader does not wholly consume gives 0.
static void zhTextToNumber( const char* s, int toType, void* out ) {
	char* end = nullptr;
	// Only a lowercase "0x" followed by at least one more character counts as hex.
	int hex = s[0] == '0' && s[1] == 'x' && s[2] != 0;
	int64_t i = 0;
	double d = 0.0;
	int isFloat = 1;
	if ( hex && ( toType == zhS32 || toType == zhU32 ) ) {
		// With base 0, "0x10" gives 16, kept as an integer so it is not truncated again.
		i = (int64_t)(uint64_t)strtoul( s, &end, 0 );
		isFloat = 0;
	} else {
		d = strtod( s, &end );
	}
	// Hex text with a fraction stops strtoul at the '.', so for a signed 32-bit target the text is
	// read again as a double and truncated.
	if ( toType == zhS32 && *end == '.' ) {
		d = strtod( s, &end );
		isFloat = 1;
	}
	// Any unread character zeroes the result: "12abc" and "12 " both give 0.
	if ( *end ) {
		i = 0;
		d = 0.0;
	}
	zhStoreNumber( toType, i, d, isFloat, out );
}

// Any stored value to a number type; out receives 4 or 8 bytes. Returns 0
// (out untouched) for a binary value of another width than the number's: it
// holds no number. Such records come from blocks read from files and from
// peers, which may keep bytes of any width under any key, and copies of
// tables carry them on, so the reader answers its default rather than stop.
static int zhToNumber( int type, const char* val, int valLen, int toType, void* out ) {
	int64_t i = 0;
	double d = 0.0;
	int isFloat = 0;
	switch ( type ) {
	case zhSTR:
		// The text reader relies on the zero byte after every stored value to stop.
		zhTextToNumber( val, toType, out );
		return 1; // the hidden zero byte ends the text
	case zhBIN:
		// Equal widths copy the bits unconverted, so 4 binary bytes read as a float are
		// reinterpreted, while 8 binary bytes read as an int return 0.
		if ( valLen != zhNumberWidth( toType ) ) return 0;
		memcpy( out, val, (size_t)valLen );
		return 1;
	case zhPTR:
	case zhPFR:
		// With assertions off, this returns 0 and the caller's default is used.
		assert( !"64bit ptr illegal typecast (zhashtable)" );
		return 0;
	case zhS32: {
		int32_t v;
		memcpy( &v, val, 4 );
		// Signed values sign-extend into i; the unsigned case below zero-extends, so 0xFFFFFFFF
		// stays 4294967295.
		i = v;
		break;
	}
	case zhU32: {
		uint32_t v;
		memcpy( &v, val, 4 );
		i = v;
		break;
	}
	case zhS64:
		memcpy( &i, val, 8 );
		break;
	case zhFLT: {
		float v;
		memcpy( &v, val, 4 );
		d = v;
		isFloat = 1;
		break;
	}
	case zhDBL:
		memcpy( &d, val, 8 );
		isFloat = 1;
		break;
	default:
		assert( !"unknown value type (zhashtable)" );
	}
	zhStoreNumber( toType, i, d, isFloat, out );
	return 1;
}

// Traces the first numeric read of a binary value that holds no number (once
// per run: a file of such records must not flood the log). The flag is set
// before tracing, so a read made by the trace itself never traces again.
static void zhTraceNotANumber( const void* key, int keyLen, int valLen ) {
	static std::atomic<int> traced( 0 );
	// exchange returns the previous value, so only the first caller in any thread gets past this
	// line.
	if ( traced.exchange( 1 ) ) return;
	std::string name;
	if ( key ) {
		const char* k = (const char*)key;
		// The printed name stops at keyLen or the first zero byte, and unprintable bytes show as
		// '?'.
		for ( int n = 0; n < keyLen && k[n]; n++ )
			name += isprint( (unsigned char)k[n] ) ? k[n] : '?';
	}
	trace( "A binary value of %d bytes under \"%s\" read as a number: the default is used\n", valLen,
	       name.c_str() );
}

// Any stored value as text.
static void zhToText( int type, const char* val, int valLen, std::string& out ) {
	char buf[512];
	int64_t l;
	double d;
	void* p;
	switch ( type ) {
	case zhSTR:
		// Text is copied up to its first zero byte, while binary below keeps all valLen bytes,
		// zeros included.
		out.assign( val );
		return;
	case zhBIN:
		out.assign( val, (size_t)valLen );
		return;
	case zhS32: {
		int32_t v;
		memcpy( &v, val, 4 );
		snprintf( buf, sizeof( buf ), "%d", v );
		break;
	}
	case zhU32: {
		uint32_t v;
		memcpy( &v, val, 4 );
		snprintf( buf, sizeof( buf ), "%u", v );
		break;
	}
	case zhS64:
		memcpy( &l, val, 8 );
		snprintf( buf, sizeof( buf ), "%lld", (long long)l );
		break;
	case zhFLT: {
		float v;
		memcpy( &v, val, 4 );
		// %f prints six decimals: 1.5f becomes "1.500000".
		snprintf( buf, sizeof( buf ), "%f", (double)v );
		break;
	}
	case zhDBL:
		memcpy( &d, val, 8 );
		snprintf( buf, sizeof( buf ), "%lf", d );
		break;
	case zhPTR:
	case zhPFR:
		memcpy( &p, val, 8 );
		snprintf( buf, sizeof( buf ), "0x%lX", (unsigned long)(uintptr_t)p );
		break;
	default:
		assert( !"unknown value type (zhashtable)" );
		// An unknown type yields an empty text.
		buf[0] = 0;
	}
	out.assign( buf );
}

// Puts len bytes and a zero byte into the conversion buffer.
char* ZHashTable::keepText( const char* bytes, int len ) {
	// The previous buffer is freed first, so a pointer from an earlier converted read becomes
	// invalid at the next one.
	clearLast();
	last = (char*)malloc( (size_t)len + 1 );
	assert( last && "out of memory (zhashtable)" );
	memcpy( last, bytes, (size_t)len );
	last[len] = 0;
	// lastLen counts the added zero byte; callers that store raw bytes overwrite it.
	lastLen = len + 1;
	return last;
}

int ZHashTable::convert( int fromType, const void* val, int valLen, int toType, char** out, int* outLen ) {
	assert( !threadSafe && "conversion buffer not allowed on a thread-safe table (zhashtable)" );
	const char* v = (const char*)val;
	int ok = 1;
	std::string copy;
	// The copy is zero-terminated, so both zhToText's text assign and strtod stop inside the
	// value.
	if ( fromType == zhSTR || fromType == zhBIN ) { // make sure a text read stops inside the value
		copy.assign( v, (size_t)valLen );
		v = copy.c_str();
	}
	if ( toType == zhSTR ) {
		std::string text;
		zhToText( fromType, v, valLen, text );
		keepText( text.data(), (int)text.size() );
	} else if ( toType == zhBIN || toType == fromType ) {
		// A same-type or binary target copies the raw bytes, and lastLen excludes the added zero
		// byte.
		keepText( (const char*)val, valLen );
		lastLen = valLen;
	} else {
		char num[8] = { 0 };
		// num starts zeroed, so a failed conversion keeps zeros and returns 0.
		ok = zhToNumber( fromType, v, valLen, toType, num );
		keepText( num, zhNumberWidth( toType ) );
		lastLen = zhNumberWidth( toType );
	}
	if ( out ) *out = last;
	if ( outLen ) *outLen = lastLen;
	return ok;
}

// =====================================================================
// LIFECYCLE
// =====================================================================

void ZHashTable::construct( int _initialSize ) {
	last = nullptr;
	lastLen = 0;
	collisions = 0;
	initialSize = _initialSize;
	changed = 0;
	size = 0;
	numRecords = 0;
	numDeleted = 0;
	changes = 0;
	records = nullptr;
	threadSafe = 0;
	mutex = nullptr;
	// With size still 0, nothing is freed; the table gets initialSize slots, or none if that is
	// below 1.
	clearLocked( -1, 1 );
}

ZHashTable::ZHashTable( int _initialSize ) {
	construct( _initialSize );
}

ZHashTable::ZHashTable( const ZHashTable& other ) {
	// A copy starts at 64 slots and grows through the store rule as the source's records arrive.
	construct( 64 );
	copyFrom( other );
}

ZHashTable::~ZHashTable() {
	clearLast();
	for ( int i = 0; i < size; i++ )
		free( records[i] );
	free( records );
	delete mutex;
}

static void zhReleaseOwned( ZHashRecord* r ) {
	// Only owner records release their pointee. Zeroing the 8 bytes after free makes a second
	// release free null, which does nothing.
	if ( r->type != zhPFR ) return;
	void* p;
	memcpy( &p, r->valBytes(), 8 );
	free( p );
	memset( r->valBytes(), 0, 8 );
}

void ZHashTable::clearLocked( int newSize, int releaseRecords ) {
	// changes counts every mutation, including clears that remove nothing.
	changes++;
	if ( releaseRecords ) {
		for ( int i = 0; i < size; i++ ) {
			if ( !records[i] ) continue;
			zhReleaseOwned( records[i] );
			free( records[i] );
		}
	}
	free( records );
	// A size below 1 reuses the remembered initialSize, and a positive size replaces it: after
	// clear(128), a later clear(0) again gives 128 slots.
	if ( newSize < 1 )
		newSize = initialSize;
	else
		initialSize = newSize;
	size = newSize > 0 ? newSize : 0;
	records = size ? (ZHashRecord**)calloc( (size_t)size, sizeof( ZHashRecord* ) ) : nullptr;
	assert( ( records || !size ) && "out of memory (zhashtable)" );
	numRecords = 0;
	numDeleted = 0;
	changed = 0;
	collisions = 0;
}

void ZHashTable::clear( int newSize, int releaseRecords ) {
	PMutexLock guard( lockFor( 0 ) );
	clearLocked( newSize, releaseRecords );
}

void ZHashTable::init( int newSize ) {
	PMutexLock guard( lockFor( 0 ) );
	// Unlike clear, init also drops the conversion buffer.
	clearLast();
	clearLocked( newSize, 1 );
}

void ZHashTable::copyFrom( const ZHashTable& other ) {
	// Copying into itself would store each record over itself, so it returns at once.
	if ( &other == this ) return;
	PMutexLock guard( lockFor( 0 ) );
	for ( int i = 0; i < other.size; i++ ) {
		ZHashRecord* r = other.records[i];
		if ( !r || zhIsDeleted( r ) ) continue;
		// zhNewRecord drops the deleted bit from the copied flags and sets the changed bit.
		int type = r->type == zhPFR ? (int)zhPTR : (int)r->type; // the source keeps sole ownership
		// A key that already exists here is replaced; other keys of this table are kept, so the
		// copy merges.
		storeLocked( r->keyBytes(), r->keyLen, r->valBytes(), r->valLen, type, r->flags );
	}
}

void ZHashTable::setThreadSafe( int on ) {
	threadSafe = on;
	// The mutex is created on first enabling and kept when thread safety is turned off.
	if ( on && !mutex ) mutex = new PMutex;
}

void ZHashTable::lock() {
	// Without thread safety, lock and unlock do nothing.
	if ( threadSafe ) mutex->lock();
}

void ZHashTable::unlock() {
	if ( threadSafe ) mutex->unlock();
}

// Only a converted read writes here: with no buffer held this stays a read,
// so plain reads of stored values from several threads do not meet.
void ZHashTable::clearLast() {
	if ( !last ) return;
	free( last );
	last = nullptr;
	lastLen = 0;
}

// =====================================================================
// STORE AND DELETE
// =====================================================================

static ZHashRecord* zhNewRecord( const void* key, int keyLen, const void* val, int valLen, int type,
                                 int flags ) {
	int off = ZHashRecord::valOffset( keyLen );
	// off covers the header, the key and any padding before the value; the extra byte is the
	// hidden zero.
	ZHashRecord* r = (ZHashRecord*)malloc( (size_t)off + (size_t)valLen + 1 );
	assert( r && "out of memory (zhashtable)" );
	// Each new record is live and marked changed, whatever flags the caller passes.
	r->flags = (unsigned short)( ( flags & ~zhDELETED ) | zhCHANGED );
	r->type = (unsigned short)type;
	r->keyLen = keyLen;
	r->valLen = valLen;
	memcpy( r->keyBytes(), key, (size_t)keyLen );
	// The padding between key and value is zeroed.
	memset( r->keyBytes() + keyLen, 0, (size_t)( off - (int)sizeof( ZHashRecord ) - keyLen ) );
	if ( val )
		memcpy( r->valBytes(), val, (size_t)valLen );
	else
		memset( r->valBytes(), 0, (size_t)valLen );
	// Even binary and numeric values get this byte, so any text read of a value stops inside the
	// record.
	r->valBytes()[valLen] = 0; // the hidden zero byte
	return r;
}

// Moves the live records into a fresh slot array of newSize slots and
// discards the deleted ones.
void ZHashTable::rebuild( int newSize ) {
	ZHashRecord** slots = (ZHashRecord**)calloc( (size_t)newSize, sizeof( ZHashRecord* ) );
	assert( slots && "out of memory (zhashtable)" );
	int moved = 0;
	for ( int i = 0; i < size; i++ ) {
		ZHashRecord* r = records[i];
		if ( !r ) continue;
		if ( zhIsDeleted( r ) ) {
			free( r );
			continue;
		}
		int found;
		// Keys are unique and the new array has free slots, so s is always an empty slot here and
		// found stays 0.
		int s = zhProbeStore( slots, newSize, r->keyBytes(), r->keyLen, &found, &collisions );
		// Every moved record is marked changed, because its slot index may have moved.
		r->flags |= zhCHANGED;
		slots[s] = r;
		moved++;
	}
	free( records );
	records = slots;
	size = newSize;
	numRecords = moved;
	numDeleted = 0;
	changed = 1;
	resetCallback();
}

// Stores a record (the table is locked or not thread-safe); returns it.
ZHashRecord* ZHashTable::storeLocked( const void* key, int keyLen, const void* val, int valLen, int type,
                                      int flags ) {
	assert( type >= zhBIN && type <= zhPFR && "unknown value type (zhashtable)" );
	assert( keyLen >= 0 && valLen >= 0 );
	changes++;
	// Growth keeps live records under half the slots. Size 64 doubles to 128 once 31 records
	// exist, even when the key is only replaced. Size 0 jumps to 2 and then to 4.
	if ( numRecords >= size / 2 - 1 )
		rebuild( size > 0 ? 2 * size : 2 );
	else if ( numDeleted >= size / 4 && numDeleted > 0 )
		rebuild( size ); // same size: only the deleted records go
	ZHashRecord* rec = zhNewRecord( key, keyLen, val, valLen, type, flags );
	int found;
	int s = zhProbeStore( records, size, key, keyLen, &found, &collisions );
	// After the growth rule, an empty slot always exists, so -1 cannot come back here.
	assert( s >= 0 && "no room for a new key (zhashtable)" );
	ZHashRecord* old = records[s];
	if ( old ) {
		// A replaced owned pointer is released, unless the new record holds it again.
		int same = ( type == zhPTR || type == zhPFR ) && old->valLen == 8 &&
		           !memcmp( old->valBytes(), rec->valBytes(), 8 );
		// A deleted record's pointee was already released in deleteLocked, so only a live old
		// record is released here.
		if ( found && !same ) zhReleaseOwned( old );
		// Not found with an old record means a deleted slot was reused.
		if ( !found ) numDeleted--; // a deleted record's slot is reused
		free( old );
	}
	records[s] = rec;
	if ( !found ) numRecords++;
	changed = 1;
	return rec;
}

void ZHashTable::deleteLocked( const void* key, int keyLen ) {
	// changed and changes rise even when the key is absent.
	changed = 1;
	changes++;
	int found;
	int s = zhProbeStore( records, size, key, keyLen, &found, &collisions );
	if ( !found ) return;
	ZHashRecord* r = records[s];
	zhReleaseOwned( r );
	// A value over 64 bytes shrinks the record to header and key; smaller records keep their
	// memory as deleted records.
	if ( r->valLen > 64 ) { // keep only header and key
		ZHashRecord* small = zhNewRecord( key, keyLen, nullptr, 0, zhBIN, 0 );
		free( r );
		records[s] = r = small;
	}
	// The record stays in its slot, so later probes walk past it instead of stopping.
	r->flags = zhDELETED;
	r->type = 0;
	numRecords--;
	numDeleted++;
}

void ZHashTable::bputB( const void* key, int keyLen, const void* val, int valLen, int type, int flags,
                        int alreadyLocked ) {
	// A null key does nothing.
	if ( !key ) return;
	keyLen = zhKeyLen( key, keyLen );
	PMutexLock guard( lockFor( alreadyLocked ) );
	// A null value deletes the key.
	if ( !val ) {
		deleteLocked( key, keyLen );
		return;
	}
	// A negative length stores text with its zero byte: "hi" gives 3 bytes.
	if ( valLen < 0 ) valLen = (int)strlen( (const char*)val ) + 1;
	storeLocked( key, keyLen, val, valLen, type, flags );
}

void* ZHashTable::bputBPtr( const void* key, int keyLen, const void* val, int valLen, int type, int flags ) {
	// The returned pointer points into the record and is invalid once the key is replaced, deleted
	// or moved by a rebuild.
	assert( !threadSafe && "bputBPtr not allowed on a thread-safe table" );
	if ( !key ) return nullptr;
	keyLen = zhKeyLen( key, keyLen );
	if ( !val ) {
		deleteLocked( key, keyLen );
		return nullptr;
	}
	if ( valLen < 0 ) valLen = (int)strlen( (const char*)val ) + 1;
	return storeLocked( key, keyLen, val, valLen, type, flags )->valBytes();
}

void ZHashTable::putS( const char* key, const char* text, int valLen ) {
	bputB( key, -1, text, valLen, zhSTR );
}
void ZHashTable::putI( const char* key, int v ) {
	bputB( key, -1, &v, 4, zhS32 );
}
void ZHashTable::putU( const char* key, unsigned int v ) {
	bputB( key, -1, &v, 4, zhU32 );
}
void ZHashTable::putL( const char* key, long long v ) {
	bputB( key, -1, &v, 8, zhS64 );
}
void ZHashTable::putF( const char* key, float v ) {
	bputB( key, -1, &v, 4, zhFLT );
}
void ZHashTable::putD( const char* key, double v ) {
	bputB( key, -1, &v, 8, zhDBL );
}
void ZHashTable::putB( const char* key, const void* bytes, int len ) {
	bputB( key, -1, bytes, len, zhBIN );
}
void ZHashTable::putP( const char* key, void* ptr, int owned, int deleteIfNull ) {
	bputP( key, -1, ptr, owned, deleteIfNull );
}
void ZHashTable::bputS( const void* key, int keyLen, const char* text, int valLen ) {
	bputB( key, keyLen, text, valLen, zhSTR );
}
void ZHashTable::bputI( const void* key, int keyLen, int v ) {
	bputB( key, keyLen, &v, 4, zhS32 );
}
void ZHashTable::bputU( const void* key, int keyLen, unsigned int v ) {
	bputB( key, keyLen, &v, 4, zhU32 );
}
void ZHashTable::bputL( const void* key, int keyLen, long long v ) {
	bputB( key, keyLen, &v, 8, zhS64 );
}
void ZHashTable::bputF( const void* key, int keyLen, float v ) {
	bputB( key, keyLen, &v, 4, zhFLT );
}
void ZHashTable::bputD( const void* key, int keyLen, double v ) {
	bputB( key, keyLen, &v, 8, zhDBL );
}
void ZHashTable::bputP( const void* key, int keyLen, void* ptr, int owned, int deleteIfNull ) {
	// A null pointer is deleted only on request; otherwise its 8 bytes are stored, as an owner
	// record when owned is set.
	if ( !ptr && deleteIfNull )
		bputB( key, keyLen, nullptr, 0 );
	else
		bputB( key, keyLen, &ptr, 8, owned ? zhPFR : zhPTR );
}

void* ZHashTable::touch( const void* key, int keyLen, int type ) {
	assert( !threadSafe && "touch not allowed on a thread-safe table" );
	if ( !key ) return nullptr;
	changes++;
	keyLen = zhKeyLen( key, keyLen );
	ZHashRecord* r = find( key, keyLen );
	// Text needs one byte; the number types need 4 or 8.
	int width = type == zhSTR ? 1 : zhNumberWidth( type );
	// A long enough value is returned in place, keeping its stored type. A touchI on an 8-byte
	// value returns its first 4 bytes.
	if ( r && r->valLen >= width ) {
		r->flags |= zhCHANGED;
		changed = 1;
		return r->valBytes();
	}
	// A missing key, or a binary or empty value, gets zeros of the requested width.
	char zero[8] = { 0 };
	// Worked example: an S32 of 5 touched as a double is converted and stored as 5.0 in 8 bytes.
	if ( r && type != zhSTR &&
	     r->type != zhBIN ) { // too short for the named type: keep the value, in that type
		zhToNumber( r->type, r->valBytes(), r->valLen, type, zero );
	}
	// The returned pointer points into the new record, which may have replaced a shorter one.
	return storeLocked( key, keyLen, zero, width, type, 0 )->valBytes();
}

char* ZHashTable::touchS( const void* key, int keyLen ) {
	return (char*)touch( key, keyLen, zhSTR );
}
int* ZHashTable::touchI( const void* key, int keyLen ) {
	return (int*)touch( key, keyLen, zhS32 );
}
unsigned int* ZHashTable::touchU( const void* key, int keyLen ) {
	return (unsigned int*)touch( key, keyLen, zhU32 );
}
long long* ZHashTable::touchL( const void* key, int keyLen ) {
	return (long long*)touch( key, keyLen, zhS64 );
}
float* ZHashTable::touchF( const void* key, int keyLen ) {
	return (float*)touch( key, keyLen, zhFLT );
}
double* ZHashTable::touchD( const void* key, int keyLen ) {
	return (double*)touch( key, keyLen, zhDBL );
}

// =====================================================================
// GETTERS
// =====================================================================

int ZHashTable::has( const void* key, int keyLen ) {
	PMutexLock guard( lockFor( 0 ) );
	return find( key, keyLen ) != nullptr;
}

int ZHashTable::getType( const void* key, int keyLen ) {
	PMutexLock guard( lockFor( 0 ) );
	ZHashRecord* r = find( key, keyLen );
	// A missing key gives type 0.
	return r ? r->type : 0;
}

ZHashRecord* ZHashTable::lookup( const void* key, int keyLen, int alreadyLocked ) {
	PMutexLock guard( lockFor( alreadyLocked ) );
	return find( key, keyLen );
}

// Length of a value as the caller sees it: a text without its zero byte.
static inline int zhVisibleLen( ZHashRecord* r ) {
	// A text of "ab" is stored as 3 bytes and reported as 2.
	if ( r->type == zhSTR && r->valLen > 0 && r->valBytes()[r->valLen - 1] == 0 ) return r->valLen - 1;
	return r->valLen;
}

void* ZHashTable::bgetb( const void* key, int keyLen, int* valLen, int* type, int touch, void* userBuf,
                         int* userBufLen, int alreadyLocked ) {
	// The outputs are zeroed first, so a missing key reports length 0 and type 0.
	if ( valLen ) *valLen = 0;
	if ( type ) *type = 0;
	PMutexLock guard( lockFor( alreadyLocked ) );
	ZHashRecord* r = find( key, keyLen );
	if ( !r ) return nullptr;
	if ( valLen ) *valLen = zhVisibleLen( r );
	if ( type ) *type = r->type;
	if ( touch ) {
		r->flags |= zhCHANGED;
		changed = 1;
		changes++;
	}
	// Without a buffer, the pointer points into the record and lasts until that key is replaced or
	// deleted, or the table is rebuilt.
	if ( !userBuf ) return r->valBytes();
	assert( userBufLen && "a caller buffer needs its length" );
	// At most the buffer's length is copied, and *userBufLen is set to the stored length. Text
	// "ab" gives *valLen 2 but *userBufLen 3, so truncation is detectable.
	int n = *userBufLen < r->valLen ? *userBufLen : r->valLen;
	if ( n > 0 ) memcpy( userBuf, r->valBytes(), (size_t)n );
	*userBufLen = r->valLen;
	return userBuf;
}

char* ZHashTable::getSCore( const void* key, int keyLen, const char* dflt, char* userBuf, int* userBufLen,
                            int alreadyLocked ) {
	if ( threadSafe ) assert( ( userBuf || alreadyLocked ) && "must supply userbuffer for threadsafe!" );
	PMutexLock guard( lockFor( alreadyLocked ) );
	// The previous converted text is freed before the lookup, so each call invalidates the pointer
	// from the one before.
	if ( !threadSafe ) clearLast();
	ZHashRecord* r = find( key, keyLen );
	if ( !r ) return (char*)dflt;
	if ( userBuf ) {
		assert( userBufLen && "a caller buffer needs its length" );
		int cap = *userBufLen;
		if ( r->type == zhSTR ) { // a text is cut to fit and always terminated
			int n = zhVisibleLen( r );
			// Text is cut to leave room for the zero byte: cap 3 and "hello" give "he". With cap
			// 0, n is -1 and nothing is written.
			if ( n > cap - 1 ) n = cap - 1;
			if ( n >= 0 ) {
				memcpy( userBuf, r->valBytes(), (size_t)n );
				userBuf[n] = 0;
			}
		} else if ( cap > 0 ) {
			// Non-text bytes are copied raw and unterminated, and the returned text below comes
			// from the conversion buffer instead.
			memcpy( userBuf, r->valBytes(), (size_t)( cap < r->valLen ? cap : r->valLen ) );
		}
		*userBufLen = r->valLen;
	}
	if ( r->type == zhSTR ) return userBuf ? userBuf : r->valBytes();
	// A non-text value is returned as text in the conversion buffer: an S32 of 7 gives "7".
	assert( !threadSafe && "thread-safe table holds no text under this key (zhashtable)" );
	std::string text;
	zhToText( r->type, r->valBytes(), r->valLen, text );
	return keepText( text.data(), (int)text.size() );
}

char* ZHashTable::getS( const char* key, const char* dflt, char* userBuf, int* userBufLen,
                        int alreadyLocked ) {
	return getSCore( key, -1, dflt, userBuf, userBufLen, alreadyLocked );
}

char* ZHashTable::getSLocked( const char* key, const char* dflt ) {
	// This passes alreadyLocked 1 and no buffer, so on a thread-safe table the caller holds the
	// lock.
	return getSCore( key, -1, dflt, nullptr, nullptr, 1 );
}

char* ZHashTable::bgetS( const void* key, int keyLen, const char* dflt ) {
	assert( !threadSafe && "bgetS not allowed on a thread-safe table" );
	return getSCore( key, keyLen, dflt, nullptr, nullptr, 0 );
}

int ZHashTable::isS( const char* key, const char* text ) {
	if ( !key || !text ) return 0;
	PMutexLock guard( lockFor( 0 ) );
	ZHashRecord* r = find( key, -1 );
	if ( !r ) return 0;
	// The stored zero byte ends the comparison.
	if ( r->type == zhSTR ) return !strcmp( r->valBytes(), text );
	std::string value; // converted locally: the conversion buffer stays untouched
	zhToText( r->type, r->valBytes(), r->valLen, value );
	return !strcmp( value.c_str(), text );
}

// Converting numeric read. Outside thread-safe mode the conversion buffer is
// released first; in thread-safe mode it is never touched (the number is
// converted in the caller's variable). Returns 1 when the key exists and
// holds a number; a binary value of another width is traced (outside the
// lock) and gives 0.
int ZHashTable::getNumber( const void* key, int keyLen, int toType, void* out ) {
	std::string name;
	int len;
	{
		PMutexLock guard( lockFor( 0 ) );
		if ( !threadSafe ) clearLast();
		ZHashRecord* r = find( key, keyLen );
		if ( !r ) return 0;
		// Conversion fails only for a binary value of another width, or for a pointer with
		// assertions off.
		if ( zhToNumber( r->type, r->valBytes(), r->valLen, toType, out ) ) return 1;
		// The key is copied while the record still exists, because it may change once the lock is
		// released.
		name.assign( r->keyBytes(), (size_t)r->keyLen );
		len = r->valLen;
	}
	zhTraceNotANumber( name.data(), (int)name.size(), len );
	return 0;
}

#define ZH_NUMBER_GETTER( T, NAME, BNAME, TYPE )                                                             \
	T ZHashTable::NAME( const char* key, T dflt ) {                                                          \
		T v;                                                                                                 \
		return getNumber( key, -1, TYPE, &v ) ? v : dflt;                                                    \
	}                                                                                                        \
	T ZHashTable::BNAME( const void* key, int keyLen, T dflt ) {                                             \
		T v;                                                                                                 \
		return getNumber( key, keyLen, TYPE, &v ) ? v : dflt;                                                \
	}
// These return dflt when the key is missing or its value holds no number; otherwise they convert
// from any stored type.
ZH_NUMBER_GETTER( int, getI, bgetI, zhS32 )
ZH_NUMBER_GETTER( unsigned int, getU, bgetU, zhU32 )
ZH_NUMBER_GETTER( long long, getL, bgetL, zhS64 )
ZH_NUMBER_GETTER( float, getF, bgetF, zhFLT )
ZH_NUMBER_GETTER( double, getD, bgetD, zhDBL )

// Exact read: copies the value into out and returns out, or null when the key
// is missing. A present key of another type or width is a programming error.
void* ZHashTable::getExact( const void* key, int keyLen, int type, int alreadyLocked, void* out ) {
	PMutexLock guard( lockFor( alreadyLocked ) );
	ZHashRecord* r = find( key, keyLen );
	if ( !r ) return nullptr;
	// Both plain and owning pointer records are read as pointers.
	if ( type == zhPTR ) {
		assert( ( r->type == zhPTR || r->type == zhPFR ) && r->valLen == 8 &&
		        "value is not a pointer (zhashtable)" );
		memcpy( out, r->valBytes(), 8 );
	} else {
		// No conversion takes place: type and width must match, so a float stored under the key is
		// not a valid geti read.
		assert( r->type == type && r->valLen == zhNumberWidth( type ) &&
		        "value of another type (zhashtable)" );
		memcpy( out, r->valBytes(), (size_t)r->valLen );
	}
	return out;
}

#define ZH_EXACT_GETTER( T, NAME, BNAME, TYPE )                                                              \
	T ZHashTable::NAME( const char* key, T dflt ) {                                                          \
		T v;                                                                                                 \
		return getExact( key, -1, TYPE, 0, &v ) ? v : dflt;                                                  \
	}                                                                                                        \
	T ZHashTable::BNAME( const void* key, int keyLen, T dflt ) {                                             \
		T v;                                                                                                 \
		return getExact( key, keyLen, TYPE, 0, &v ) ? v : dflt;                                              \
	}
// These return dflt only for a missing key; a present key of another type trips the assert.
ZH_EXACT_GETTER( int, geti, bgeti, zhS32 )
ZH_EXACT_GETTER( unsigned int, getu, bgetu, zhU32 )
ZH_EXACT_GETTER( long long, getl, bgetl, zhS64 )
ZH_EXACT_GETTER( float, getf, bgetf, zhFLT )
ZH_EXACT_GETTER( double, getd, bgetd, zhDBL )

void* ZHashTable::getp( const char* key, void* dflt ) {
	return bgetp( key, -1, dflt );
}

void* ZHashTable::bgetp( const void* key, int keyLen, void* dflt ) {
	assert( !threadSafe && "getp not allowed on a thread-safe table" );
	void* v;
	return getExact( key, keyLen, zhPTR, 0, &v ) ? v : dflt;
}

void* ZHashTable::getpLocked( const char* key, void* dflt ) {
	void* v;
	return getExact( key, -1, zhPTR, 1, &v ) ? v : dflt;
}

void* ZHashTable::getb( const char* key, void* dflt ) {
	assert( !threadSafe && "getb not allowed on a thread-safe table" );
	ZHashRecord* r = find( key, -1 );
	// changes rises because the caller may write through the returned bytes.
	if ( r ) changes++; // the bytes may be written through
	return r ? r->valBytes() : dflt;
}

// =====================================================================
// SLOTS AND FLAGS
// =====================================================================

ZHashRecord* ZHashTable::live( int i ) {
	// Out-of-range, empty and deleted slots all give null, so iteration can run i from 0 to size -
	// 1.
	if ( i < 0 || i >= size ) return nullptr;
	ZHashRecord* r = records[i];
	return r && !zhIsDeleted( r ) ? r : nullptr;
}

char* ZHashTable::getKey( int i, int* keyLen, int alreadyLocked ) {
	if ( threadSafe ) assert( alreadyLocked && "getKey on a thread-safe table needs the lock" );
	ZHashRecord* r = live( i );
	if ( keyLen ) *keyLen = r ? r->keyLen : 0;
	return r ? r->keyBytes() : nullptr;
}

char* ZHashTable::getValS( int i ) {
	assert( !threadSafe && "getValS not allowed on a thread-safe table" );
	// As in getSCore, the previous converted text is freed on every call.
	clearLast();
	ZHashRecord* r = live( i );
	if ( !r ) return nullptr;
	if ( r->type == zhSTR ) return r->valBytes();
	std::string text;
	zhToText( r->type, r->valBytes(), r->valLen, text );
	return keepText( text.data(), (int)text.size() );
}

int ZHashTable::getValNumber( int i, int toType, void* out ) {
	std::string name;
	int len;
	{
		PMutexLock guard( lockFor( 0 ) );
		if ( !threadSafe ) clearLast();
		ZHashRecord* r = live( i );
		if ( !r ) return 0;
		if ( zhToNumber( r->type, r->valBytes(), r->valLen, toType, out ) ) return 1;
		name.assign( r->keyBytes(), (size_t)r->keyLen );
		len = r->valLen;
	}
	zhTraceNotANumber( name.data(), (int)name.size(), len );
	return 0;
}

int ZHashTable::getValRaw( int i, int width, void* out ) {
	PMutexLock guard( lockFor( 0 ) );
	ZHashRecord* r = live( i );
	if ( !r ) return 0;
	// The bits are copied unconverted, so getValf on an S32 slot reinterprets the int's bits as a
	// float.
	assert( r->valLen == width && "value of another width (zhashtable)" );
	memcpy( out, r->valBytes(), (size_t)width );
	return 1;
}

#define ZH_SLOT_GETTER( T, NAME, CALL )                                                                      \
	T ZHashTable::NAME( int i ) {                                                                            \
		T v;                                                                                                 \
		return CALL ? v : (T)0;                                                                              \
	}
// These give 0 for an empty or deleted slot, or for a value that holds no number.
ZH_SLOT_GETTER( int, getValI, getValNumber( i, zhS32, &v ) )
ZH_SLOT_GETTER( unsigned int, getValU, getValNumber( i, zhU32, &v ) )
ZH_SLOT_GETTER( long long, getValL, getValNumber( i, zhS64, &v ) )
ZH_SLOT_GETTER( float, getValF, getValNumber( i, zhFLT, &v ) )
ZH_SLOT_GETTER( double, getValD, getValNumber( i, zhDBL, &v ) )
ZH_SLOT_GETTER( int, getVali, getValRaw( i, 4, &v ) )
ZH_SLOT_GETTER( unsigned int, getValu, getValRaw( i, 4, &v ) )
ZH_SLOT_GETTER( float, getValf, getValRaw( i, 4, &v ) )
ZH_SLOT_GETTER( double, getVald, getValRaw( i, 8, &v ) )

void* ZHashTable::getValp( int i ) {
	assert( !threadSafe && "getValp not allowed on a thread-safe table" );
	void* v;
	// Any 8-byte value passes the width check, an S64 included.
	return getValRaw( i, 8, &v ) ? v : nullptr;
}

void* ZHashTable::getValb( int i, int* valLen, int alreadyLocked ) {
	if ( threadSafe ) assert( alreadyLocked && "getValb on a thread-safe table needs the lock" );
	ZHashRecord* r = live( i );
	if ( valLen ) *valLen = r ? r->valLen : 0;
	return r ? r->valBytes() : nullptr;
}

int ZHashTable::getType( int i, int alreadyLocked ) {
	PMutexLock guard( lockFor( alreadyLocked ) );
	ZHashRecord* r = live( i );
	return r ? r->type : 0;
}

int ZHashTable::getFlags( int i ) {
	PMutexLock guard( lockFor( 0 ) );
	// Deleted records still report their flags, which hold only zhDELETED.
	if ( i < 0 || i >= size || !records[i] ) return 0;
	return records[i]->flags;
}

char** ZHashTable::getKeys( int* count ) {
	PMutexLock guard( lockFor( 0 ) );
	// One entry at least is allocated, so a caller can always delete[] the array. Each key is a
	// separate new[] the caller also frees.
	char** keys = new char*[numRecords > 0 ? numRecords : 1];
	int n = 0;
	for ( int i = 0; i < size; i++ ) {
		ZHashRecord* r = live( i );
		if ( !r ) continue;
		// An extra zero is added, so binary keys end in one and text keys end in two.
		keys[n] = new char[r->keyLen + 1];
		memcpy( keys[n], r->keyBytes(), (size_t)r->keyLen );
		keys[n][r->keyLen] = 0;
		n++;
	}
	if ( count ) *count = n;
	return keys;
}

int ZHashTable::hasChanged( int i ) {
	PMutexLock guard( lockFor( 0 ) );
	ZHashRecord* r = live( i );
	return r ? ( r->flags & zhCHANGED ) != 0 : 0;
}

int ZHashTable::hasChanged( const void* key, int keyLen ) {
	PMutexLock guard( lockFor( 0 ) );
	ZHashRecord* r = find( key, keyLen );
	return r ? ( r->flags & zhCHANGED ) != 0 : 0;
}

#define ZH_FLAG_SETTER( NAME, OP )                                                                           \
	void ZHashTable::NAME( int i ) {                                                                         \
		PMutexLock guard( lockFor( 0 ) );                                                                    \
		ZHashRecord* r = live( i );                                                                          \
		if ( r ) r->flags OP;                                                                                \
	}                                                                                                        \
	void ZHashTable::NAME( const void* key, int keyLen ) {                                                   \
		PMutexLock guard( lockFor( 0 ) );                                                                    \
		ZHashRecord* r = find( key, keyLen );                                                                \
		if ( r ) r->flags OP;                                                                                \
	}
// Missing keys and deleted slots are ignored. These setters leave the table's changed field as it
// is.
ZH_FLAG_SETTER( setChanged, |= zhCHANGED )
ZH_FLAG_SETTER( clearChanged, &= (unsigned short)~zhCHANGED )

void ZHashTable::clearChangedAll() {
	PMutexLock guard( lockFor( 0 ) );
	for ( int i = 0; i < size; i++ ) {
		ZHashRecord* r = live( i );
		if ( r ) r->flags &= (unsigned short)~zhCHANGED;
	}
	// Only clearing all records resets the table's changed field.
	changed = 0;
}

// Private byte-order routines of the table.
int zHashTableMachineIsBigEndian() {
	return machineIsBigEndian();
}
void zHashTableByteSwap( void* bytes, int n ) {
	byteSwap( bytes, n );
}
size_t zHashTableFreadEndian( void* buffer, size_t size, size_t count, FILE* file, int swap ) {
	return freadEndian( buffer, size, count, file, swap );
}
