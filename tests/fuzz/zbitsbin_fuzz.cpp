// Fuzz target: the raw image-buffer file. The input is the file; a buffer
// that loads is written back and read again, and must come back the same.
#include "zgraphfile.h"

#include <assert.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	FILE* f = tmpfile();
	if ( !f ) return 0;
	if ( size && fwrite( data, 1, size, f ) != size ) {
		fclose( f );
		return 0;
	}
	rewind( f );
	ZBits bits;
	int ok = zbitsReadBinFile( &bits, f );
	fclose( f );
	if ( !ok ) {
		assert( bits.data == nullptr );
		return 0;
	}
	FILE* g = tmpfile();
	if ( !g ) return 0;
	assert( zbitsWriteBinFile( &bits, g ) );
	rewind( g );
	ZBits back;
	assert( zbitsReadBinFile( &back, g ) );
	fclose( g );
	assert( back.specEquals( bits ) );
	assert( back.memBytes() == bits.memBytes() );
	assert( back.memBytes() == 0 || memcmp( back.data, bits.data, (size_t)bits.memBytes() ) == 0 );
	return 0;
}
