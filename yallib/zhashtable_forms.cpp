// zhashtable_forms: the key/value table's text, dump and binary forms.
//
// Invariants kept here: parsing never writes past its token limits (longer
// tokens are cut and the parse stays in step with the text); a "1.0" block is
// checked whole before any record is stored, so a malformed block leaves the
// table as it was; nothing read from a block carries a live pointer.
//
// Sections:
//   ENCODED TEXT   putEncoded, zHashTable, zStrHashSplit
//   DUMPS          dump, dumpToString
//   BLOCK "1.0"    zHashTablePack, zHashTableUnpack, zHashTableSave, zHashTableLoad
#include "zhashtable.h"

#include "pmutex.h"

#include <assert.h>
#include <ctype.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

// =====================================================================
// ENCODED TEXT
// =====================================================================

namespace {

// A token of at most `cap` characters; further characters are dropped and noted.
struct ZHToken {
	std::string text; // characters kept
	size_t cap;       // most characters kept
	int* cut;         // set to 1 when a character was dropped

	ZHToken( size_t _cap, int* _cut ) : cap( _cap ), cut( _cut ) {}
	void add( char c ) {
		if ( text.size() < cap )
			text += c;
		else
			*cut = 1;
	}
};

// A quoted token of the encoded form, p at the opening quote: a backslash takes
// the next character literally; the closing quote is consumed. Returns 0 when
// the text ends inside the token.
int zhEncodedQuoted( const char*& p, ZHToken& tok ) {
	for ( p++; *p; p++ ) {
		if ( *p == '\'' ) {
			p++;
			return 1;
		}
		if ( *p == '\\' && !*++p ) return 0;
		tok.add( *p );
	}
	return 0;
}

// One character of the second grammar: a backslash before a quote character
// gives that quote; any other backslash is ordinary.
void zhSplitChar( const char*& p, ZHToken& tok ) {
	if ( p[0] == '\\' && ( p[1] == '\'' || p[1] == '"' ) ) p++;
	tok.add( *p++ );
}

} // namespace

enum { zhEncodedTokenMax = 16383, zhSplitTokenMax = 1023 };

int ZHashTable::putEncoded( const char* text ) {
	if ( !text || !*text ) return 1;
	int cut = 0;
	ZHToken key( zhEncodedTokenMax, &cut ), val( zhEncodedTokenMax, &cut );
	PMutexLock guard( lockFor( 0 ) );
	const char* p = text;
	for ( ;; ) {
		while ( *p == ' ' )
			p++;
		if ( !*p ) break;
		key.text.clear();
		if ( *p == '\'' ) {
			if ( !zhEncodedQuoted( p, key ) ) break;
		} else {
			while ( *p && *p != ' ' && *p != '=' )
				key.add( *p++ );
		}
		while ( *p && *p != '=' )
			p++;
		if ( !*p ) break; // a key without "=" is dropped
		p++;
		while ( *p == ' ' )
			p++;
		val.text.clear();
		if ( *p == '\'' ) {
			if ( !zhEncodedQuoted( p, val ) ) break;
		} else {
			while ( *p && *p != ' ' )
				val.add( *p++ );
		}
		storeLocked( key.text.c_str(), (int)key.text.size() + 1, val.text.c_str(), (int)val.text.size() + 1,
		             zhSTR, 0 );
	}
	return !cut;
}

ZHashTable* zHashTable( const char* format, ... ) {
	char text[zhEncodedTokenMax + 1];
	va_list args;
	va_start( args, format );
	vsnprintf( text, sizeof( text ), format, args );
	va_end( args );
	ZHashTable* table = new ZHashTable( 64 );
	table->putEncoded( text );
	return table;
}

int zStrHashSplit( const char* text, ZHashTable* table ) {
	assert( table && "zStrHashSplit needs a table" );
	int cut = 0;
	ZHToken key( zhSplitTokenMax, &cut ), val( zhSplitTokenMax, &cut );
	const char* p = text ? text : "";
	for ( ;; ) {
		while ( *p == ' ' )
			p++;
		if ( !*p ) break;
		key.text.clear();
		if ( *p == '\'' || *p == '"' ) {
			char quote = *p++;
			while ( *p && *p != quote )
				zhSplitChar( p, key );
			if ( !*p ) break;
			p++;
		} else {
			while ( *p && *p != ' ' && *p != '=' )
				zhSplitChar( p, key );
			if ( !*p ) break;
			if ( *p == ' ' ) p++;
		}
		while ( *p && *p != '=' )
			p++;
		if ( !*p ) break;
		p++;
		while ( *p == ' ' )
			p++;
		if ( !*p ) break; // "k=" stores nothing
		val.text.clear();
		if ( *p == '\'' || *p == '"' ) {
			char quote = *p++;
			while ( *p && *p != quote )
				zhSplitChar( p, val );
			if ( *p ) p++;
		} else {
			while ( *p && *p != ' ' )
				zhSplitChar( p, val );
			if ( *p ) p++;
		}
		table->putS( key.text.c_str(), val.text.c_str() );
	}
	return !cut;
}

// =====================================================================
// DUMPS
// =====================================================================

// "%s = (%c)%s\n" for slot i. The key is shown only when every byte before
// its last is printable ASCII (its last byte too, when printable), cut to 255.
static void zhDumpLine( ZHashTable& table, int i, std::string& out ) {
	int keyLen;
	const unsigned char* key = (const unsigned char*)table.getKey( i, &keyLen );
	if ( !key ) return;
	std::string keyText;
	int k = 0;
	while ( k < keyLen - 1 && key[k] >= 32 && key[k] <= 126 )
		k++;
	if ( k >= keyLen - 1 ) {
		int shown = keyLen > 0 && key[keyLen - 1] >= 32 && key[keyLen - 1] <= 126 ? keyLen : keyLen - 1;
		if ( shown > 0 ) keyText.assign( (const char*)key, (size_t)( shown < 255 ? shown : 255 ) );
	}
	static const char letters[] = " bsiulfdpo";
	int type = table.getType( i );
	out += keyText;
	out += " = (";
	out += letters[type >= 0 && type <= zhPFR ? type : 0];
	out += ")";
	out += table.getValS( i );
	out += "\n";
}

void ZHashTable::dump( int flag ) {
	(void)flag;
	assert( !threadSafe && "dump not allowed on a thread-safe table" );
	for ( int i = 0; i < size; i++ ) {
		std::string line;
		zhDumpLine( *this, i, line );
		fputs( line.c_str(), stdout );
	}
}

char* ZHashTable::dumpToString() {
	assert( !threadSafe && "dumpToString not allowed on a thread-safe table" );
	std::string text;
	for ( int i = 0; i < size; i++ )
		zhDumpLine( *this, i, text );
	char* copy = new char[text.size() + 1];
	memcpy( copy, text.c_str(), text.size() + 1 );
	return copy;
}

// =====================================================================
// BLOCK "1.0"
// =====================================================================

static const char zhBlockVersion[4] = { '1', '.', '0', 0 };
enum { zhBlockHeader = 16, zhRecordHeader = 12 };

static inline int64_t zhPad4( int64_t n ) {
	return ( n + 3 ) & ~(int64_t)3;
}

static inline int32_t zhReadI32( const char* p, int swap ) {
	int32_t v;
	memcpy( &v, p, 4 );
	if ( swap ) zHashTableByteSwap( &v, 4 );
	return v;
}

static inline void zhWriteI32( char* p, int32_t v ) {
	memcpy( p, &v, 4 );
}

char* zHashTablePack( ZHashTable& table, int* size ) {
	table.lock();
	int64_t total = zhBlockHeader;
	int32_t count = 0;
	for ( int i = 0; i < table.size; i++ ) {
		ZHashRecord* r = table.records[i];
		if ( !r || ( r->flags & zhDELETED ) ) continue;
		total += zhRecordHeader + zhPad4( r->keyLen ) + zhPad4( r->valLen );
		count++;
	}
	assert( total <= INT32_MAX && "table too large for a block" );
	char* block = (char*)calloc( (size_t)total, 1 );
	assert( block && "out of memory (zhashtable)" );
	char* p = block + zhBlockHeader;
	for ( int i = 0; i < table.size; i++ ) {
		ZHashRecord* r = table.records[i];
		if ( !r || ( r->flags & zhDELETED ) ) continue;
		zhWriteI32( p, r->type );
		zhWriteI32( p + 4, r->keyLen );
		zhWriteI32( p + 8, r->valLen );
		p += zhRecordHeader;
		memcpy( p, r->keyBytes(), (size_t)r->keyLen ); // padding stays zero
		p += zhPad4( r->keyLen );
		memcpy( p, r->valBytes(), (size_t)r->valLen );
		p += zhPad4( r->valLen );
	}
	memcpy( block, zhBlockVersion, 4 );
	zhWriteI32( block + 4, zHashTableMachineIsBigEndian() );
	zhWriteI32( block + 8, (int32_t)total );
	zhWriteI32( block + 12, count );
	table.unlock();
	if ( size ) *size = (int)total;
	return block;
}

// Checks a whole block; returns its total size, or 0 when it is malformed.
static int zhCheckBlock( const char* b, int blockLen, int swap ) {
	int32_t total = zhReadI32( b + 8, swap );
	int32_t count = zhReadI32( b + 12, swap );
	if ( total < zhBlockHeader || ( blockLen >= 0 && total > blockLen ) ) return 0;
	if ( count < 0 || count > ( total - zhBlockHeader ) / zhRecordHeader ) return 0;
	int64_t off = zhBlockHeader;
	for ( int32_t n = 0; n < count; n++ ) {
		if ( off + zhRecordHeader > total ) return 0;
		int32_t type = zhReadI32( b + off, swap );
		int32_t keyLen = zhReadI32( b + off + 4, swap );
		int32_t valLen = zhReadI32( b + off + 8, swap );
		if ( type < zhBIN || type > zhPFR || keyLen < 0 || valLen < 0 ) return 0;
		int width = type == zhS32 || type == zhU32 || type == zhFLT ? 4
		            : type == zhS64 || type == zhDBL                ? 8
		                                                            : -1;
		if ( width >= 0 && valLen != width ) return 0;
		off += zhRecordHeader + zhPad4( keyLen ) + zhPad4( valLen );
		if ( off > total ) return 0;
	}
	return off == total ? total : 0;
}

// A swapped 4-byte key may be text or a 32-bit number.
static void zhSwapAmbiguousKey( char* key ) {
	printf( "WARNING: ambiguous key in zHashTableUnpack(): " );
	const unsigned char* k = (const unsigned char*)key;
	if ( isprint( k[0] ) && isprint( k[1] ) && isprint( k[2] ) && k[3] == 0 ) {
		printf( "(%s) - not swapped.\n", key );
	} else {
		zHashTableByteSwap( key, 4 );
		int32_t v;
		memcpy( &v, key, 4 );
		printf( "(%d) - swapped.\n", v );
	}
}

int zHashTableUnpack( const void* block, ZHashTable& table, int blockLen ) {
	const char* b = (const char*)block;
	if ( !b || ( blockLen >= 0 && blockLen < zhBlockHeader ) ) return 0;
	if ( memcmp( b, zhBlockVersion, 4 ) ) return 0;
	int swap = zhReadI32( b + 4, 0 ) != zHashTableMachineIsBigEndian();
	int total = zhCheckBlock( b, blockLen, swap );
	if ( !total ) return 0;

	int32_t count = zhReadI32( b + 12, swap );
	std::vector<char> key, val;
	table.lock();
	const char* p = b + zhBlockHeader;
	for ( int32_t n = 0; n < count; n++ ) {
		int type = zhReadI32( p, swap );
		int keyLen = zhReadI32( p + 4, swap );
		int valLen = zhReadI32( p + 8, swap );
		p += zhRecordHeader;
		key.assign( p, p + keyLen );
		p += zhPad4( keyLen );
		val.assign( p, p + valLen );
		p += zhPad4( valLen );
		if ( swap && keyLen == 4 ) zhSwapAmbiguousKey( key.data() );
		if ( swap && type != zhBIN && type != zhSTR ) zHashTableByteSwap( val.data(), valLen );
		if ( type == zhPTR || type == zhPFR ) type = zhBIN; // a pointer from a block means nothing here
		// Empty key or value bytes still need a non-null pointer (null deletes).
		table.bputB( keyLen ? key.data() : "", keyLen, valLen ? val.data() : "", valLen, type, 0, 1 );
	}
	table.unlock();
	return total;
}

int zHashTableSave( ZHashTable& table, FILE* file ) {
	int size = 0;
	char* block = zHashTablePack( table, &size );
	int32_t prefix = size;
	int ok = fwrite( &prefix, 4, 1, file ) == 1 && fwrite( block, (size_t)size, 1, file ) == 1;
	free( block );
	return ok;
}

int zHashTableLoad( FILE* file, ZHashTable& table ) {
	// The size prefix, then the block's version text and byte-order flag.
	char head[12];
	if ( fread( head, 1, sizeof( head ), file ) != sizeof( head ) ) return 0;
	if ( memcmp( head + 4, zhBlockVersion, 4 ) ) return 0;
	int swap = zhReadI32( head + 8, 0 ) != zHashTableMachineIsBigEndian();
	int32_t size = zhReadI32( head, swap );
	if ( size < zhBlockHeader ) return 0;

	// Read in bounded steps so that an absurd size on a short file fails
	// before much memory is taken.
	std::vector<char> block( head + 4, head + 12 );
	while ( (int32_t)block.size() < size ) {
		size_t have = block.size();
		size_t step = (size_t)size - have;
		if ( step > ( 1u << 20 ) ) step = 1u << 20;
		block.resize( have + step );
		if ( fread( block.data() + have, 1, step, file ) != step ) return 0;
	}
	if ( zhReadI32( block.data() + 8, swap ) != size ) return 0; // the prefix must match the block
	return zHashTableUnpack( block.data(), table, size ) == size;
}
