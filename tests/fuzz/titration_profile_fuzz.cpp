// Fuzz target: a titration profile file (pairs of time and value). The
// bytes are read as a file through the reader the experiments use; a kept
// profile must be one row in time order, scaled to [0, 1].
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "kineticbase.h"
#include "vek_exp.h"

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size == 0 || size > 65536 ) return 0;
	FILE* file = fmemopen( const_cast<uint8_t*>( data ), size, "r" );
	if ( !file ) return 0;
	KineticTrace profile;
	int kept = titrationProfileRead( file, profile );
	fclose( file );
	if ( kept != profile.cols ) __builtin_trap();
	for ( int j = 0; j < profile.cols; j++ ) {
		double t = profile.time[j], v = profile.getColPtr( j )[0];
		if ( !( t >= 0.0 && t <= 1.0 && v >= 0.0 && v <= 1.0 ) ) __builtin_trap();
		if ( j > 0 && t < profile.time[j - 1] ) __builtin_trap();
	}
	return 0;
}
