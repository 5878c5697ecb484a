// Fuzz target: a table's binary block "1.0" from a file or a peer. The bytes
// are unpacked into a table that already holds records (a malformed block
// must leave it exactly as it was), then every record is read the ways the
// engine reads file-borne keys, and the table is packed and unpacked again.
// The same bytes are also read as a saved table file (size prefix first).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "zhashtable.h"

namespace {

// The table's records as one text (dump lines in slot order).
std::string contents( ZHashTable& t ) {
	char* text = t.dumpToString();
	std::string out( text );
	delete[] text;
	return out;
}

// Every live record as key bytes -> type code and value bytes.
std::map<std::string, std::string> records( ZHashTable& t ) {
	std::map<std::string, std::string> out;
	for ( int i = 0; i < t.size; i++ ) {
		int keyLen = 0, valLen = 0;
		char* key = t.getKey( i, &keyLen );
		if ( !key ) continue;
		char* val = (char*)t.getValb( i, &valLen );
		out[std::string( key, (size_t)keyLen )] =
		    std::string( 1, (char)t.getType( i ) ) + std::string( val, (size_t)valLen );
	}
	return out;
}

// Every converting read of every live record, by key and by slot.
void readAll( ZHashTable& t ) {
	for ( int i = 0; i < t.size; i++ ) {
		int keyLen = 0;
		char* key = t.getKey( i, &keyLen );
		if ( !key ) continue;
		std::string k( key, (size_t)keyLen );
		int type = t.getType( i );
		if ( type == zhPTR || type == zhPFR ) abort(); // a block never yields a pointer
		(void)t.bgetI( k.data(), keyLen, -1 );
		(void)t.bgetU( k.data(), keyLen, 1 );
		(void)t.bgetL( k.data(), keyLen, -1 );
		(void)t.bgetF( k.data(), keyLen, 1.f );
		(void)t.bgetD( k.data(), keyLen, 1.0 );
		(void)t.bgetS( k.data(), keyLen, "" );
		(void)t.getValI( i );
		(void)t.getValD( i );
		(void)t.getValS( i );
		int len = 0;
		(void)t.getValb( i, &len );
		if ( !k.empty() && k.back() == 0 ) { // a text key: the engine's way of reading
			(void)t.getI( k.c_str(), 0 );
			(void)t.getD( k.c_str(), 0.0 );
			(void)t.getS( k.c_str(), "" );
			(void)t.isS( k.c_str(), "1" );
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 65536 ) return 0;
	// A copy of exactly the bytes given, so that any read past them is caught.
	char* block = (char*)malloc( size ? size : 1 );
	memcpy( block, data, size );

	ZHashTable t( 16 );
	t.putS( "type", "held" );
	t.putI( "isEquilibrium", 1 );
	t.putD( "sigmaAvgExternal", 0.5 );
	std::string before = contents( t );
	int got = zHashTableUnpack( block, t, (int)size );
	if ( !got ) {
		if ( contents( t ) != before ) abort(); // a refused block changed the table
	} else {
		if ( got < 16 || got > (int)size ) abort();
		readAll( t );
		int packedLen = 0;
		char* packed = zHashTablePack( t, &packedLen );
		ZHashTable again( 16 );
		if ( zHashTableUnpack( packed, again, packedLen ) != packedLen ) abort(); // its own block
		if ( records( again ) != records( t ) ) abort(); // the round trip lost or changed a record
		free( packed );
	}

	FILE* file = fmemopen( block, size ? size : 1, "rb" );
	if ( file && size ) {
		ZHashTable loaded( 8 );
		loaded.putS( "keep", "1" );
		before = contents( loaded );
		if ( zHashTableLoad( file, loaded ) )
			readAll( loaded );
		else if ( contents( loaded ) != before )
			abort();
	}
	if ( file ) fclose( file );
	free( block );
	return 0;
}
