// Fuzz target: the table's text forms. The same text is parsed by the
// encoded form (putEncoded, also through zHashTable("%s")) and by the second
// grammar (zStrHashSplit); every record is then read as text and as numbers,
// touched as a handler may touch a key of its message, and dumped.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "zhashtable.h"

namespace {

void readAll( ZHashTable& t ) {
	int count = 0;
	char** keys = t.getKeys( &count );
	if ( count != t.numRecords ) abort();
	for ( int k = 0; k < count; k++ ) {
		if ( t.getType( keys[k] ) != zhSTR ) abort(); // the text forms store texts only
		(void)t.getI( keys[k], -1 );
		(void)t.getU( keys[k], 1 );
		(void)t.getL( keys[k], -1 );
		(void)t.getF( keys[k], 1.f );
		(void)t.getD( keys[k], 1.0 );
		if ( !t.getS( keys[k], nullptr ) ) abort();
		char small[8];
		int smallLen = (int)sizeof( small );
		if ( strlen( t.getS( keys[k], "", small, &smallLen ) ) >= sizeof( small ) ) abort();
	}
	if ( count > 0 ) { // a handler adjusting a value of its message in place
		*t.touchI( keys[0] ) ^= 1;
		*t.touchD( keys[count - 1] ) *= 2.0;
		(void)t.getD( keys[0] );
	}
	for ( int k = 0; k < count; k++ )
		delete[] keys[k];
	delete[] keys;
	char* dump = t.dumpToString();
	delete[] dump;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 40000 ) return 0;
	std::string text( reinterpret_cast<const char*>( data ), size );
	text = text.c_str(); // the forms read zero-terminated text

	ZHashTable encoded( 16 );
	(void)encoded.putEncoded( text.c_str() );
	readAll( encoded );

	ZHashTable* formatted = zHashTable( "%s", text.c_str() );
	readAll( *formatted );
	if ( text.size() < 16383 && formatted->numRecords != encoded.numRecords ) abort();
	delete formatted;

	ZHashTable split( 16 );
	(void)zStrHashSplit( text.c_str(), &split );
	readAll( split );
	return 0;
}
