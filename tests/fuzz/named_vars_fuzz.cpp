// Fuzz target: a named-variable file ("name = value" lines) read into the
// program's registered variables, whole and with a stop prefix. Every
// variable must end inside its bounds, whatever the file says.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <math.h>

#include "zvars.h"

ZVAR( int, Fz_steps, 10 );
ZVARB( int, Fz_count, 3, -5, 40 );
ZVAR( short, Fz_small, 2 );
ZVARB( short, Fz_level, 1, 0, 9 );
ZVAR( float, Fz_scale, 0.5 );
ZVARB( float, Fz_tol, 0.1, 0, 1 );
ZVAR( double, Fz_rate, 1e-3 );
ZVARB( double, Fz_gain, 2.0, -1e6, 1e6 );

namespace {

void load( const uint8_t* data, size_t size, const char* stopPrefix ) {
	zVarsResetMatching( "Fz_" );
	FILE* f = fmemopen( (void*)data, size, "r" );
	if ( !f ) return;
	zVarsLoad( f, stopPrefix );
	fclose( f );
	int cursor = -1;
	ZVarPtr* z = nullptr;
	while ( zVarsEnum( cursor, z ) ) {
		double v = z->getDouble();
		if ( v != v || v < z->min || v > z->max ) abort(); // outside the variable's bounds
	}
	char text[128] = "";
	zVarsSprintValOnly( text, "Fz_gain" );
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size == 0 || size > 16384 ) return 0;
	load( data, size, nullptr );
	load( data, size, "Fz_s" );
	return 0;
}
