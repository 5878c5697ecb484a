// Fuzz target: one fit parameter block of any stored version. The first
// byte is the byte-order flag; the rest is the block. A record that loads is
// written again.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fitdata.h"

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size < 2 || size > 4096 ) return 0;
	int swap = data[0] & 1;
	FILE* f = fmemopen( const_cast<uint8_t*>( data + 1 ), size - 1, "rb" );
	if ( !f ) return 0;
	ParamInfo p;
	int ok = p.loadBinary( f, swap );
	fclose( f );
	if ( !ok ) return 0;
	if ( strlen( p.name ) >= PARAMNAME_MAXLEN || strlen( p.ratioMaster ) >= PARAMNAME_MAXLEN ) abort();
	char* buf = nullptr;
	size_t len = 0;
	FILE* out = open_memstream( &buf, &len );
	if ( out ) {
		p.saveBinary( out );
		fclose( out );
	}
	free( buf );
	return 0;
}
