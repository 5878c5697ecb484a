// Fuzz target: the fit record block (FitData with its parameter blocks). The
// first byte is the byte-order flag the enclosing record would hand over;
// the rest is the block. A record that loads is used as its users use it:
// copied, printed, turned into a solver vector and back, and written again.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "fitdata.h"

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size < 2 || size > 65536 ) return 0;
	int swap = data[0] & 1;
	FILE* f = fmemopen( const_cast<uint8_t*>( data + 1 ), size - 1, "rb" );
	if ( !f ) return 0;
	FitData fd;
	int ok = fd.loadBinary( f, swap );
	fclose( f );
	if ( !ok ) return 0;

	FitData copy( fd );
	copy.print();
	copy.computeRatioParamValues();
	double* x = nullptr;
	int n = copy.createParamVectorFromParams( x, 1 );
	if ( n ) {
		copy.updateParamsFromParamVector( x );
		free( x );
	}
	char* buf = nullptr;
	size_t len = 0;
	FILE* out = open_memstream( &buf, &len );
	if ( out ) {
		fd.saveBinary( out );
		fclose( out );
	}
	free( buf );
	return 0;
}
