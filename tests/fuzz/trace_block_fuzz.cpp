// Fuzz target: the binary block of a time course, as an experiment block
// embeds it. The first byte chooses the stream (a file or a pipe, whose
// length the reader cannot tell) and the byte order; the rest is the block.
// A loaded trace is read by time, fitted (every smooth read inside an
// interval stays between its two values), and written and read back: the
// second reading must succeed and give the same points.
#include "fuzzstream.h"
#include "kineticbase_trace.h"

#include <assert.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

static void sameArrays( const double* a, const double* b, size_t n ) {
	assert( ( a == nullptr ) == ( b == nullptr ) );
	if ( a && n ) assert( !memcmp( a, b, n * sizeof( double ) ) );
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size < 1 || size > 65536 ) return 0;
	int pipe = data[0] & 1, swap = ( data[0] >> 1 ) & 1;
	FuzzStreamBytes bytes = { data + 1, size - 1, 0 };
	FILE* f = fuzzStreamOpen( bytes, !pipe );
	KineticTrace t;
	int ok = t.loadBinary( f, swap );
	fclose( f );
	if ( !ok ) return 0;
	assert( t.colCapacity == t.cols );

	if ( t.rows > 0 && t.cols > 0 ) {
		double mid = t.time[t.cols / 2];
		(void)t.getElemSLERP( mid, t.rows - 1 );
		if ( t.cols <= 512 && t.rows <= 64 ) {
			t.polyFit();
			(void)t.getElemSLERP( mid, 0 );
			// A loaded trace has no derivatives (they read 0): in a trace of
			// ascending times (which every producer stores, and searches rely
			// on), every interval of a finite rise is monotone or flat, and a
			// smooth read inside it stays between its two values.
			int ascending = 1;
			for ( int i = 0; i + 1 < t.cols && ascending; i++ )
				ascending = isfinite( t.time[i] ) && isfinite( t.time[i + 1] ) && t.time[i + 1] > t.time[i];
			for ( int i = 0; ascending && i + 1 < t.cols; i++ ) {
				double t0 = t.time[i], t1 = t.time[i + 1];
				double y0 = t.data[(size_t)i * t.rows], y1 = t.data[(size_t)( i + 1 ) * t.rows];
				double at = t0 + 0.5 * ( t1 - t0 );
				if ( !( isfinite( y1 - y0 ) && at > t0 && at < t1 ) ) continue;
				double v = t.getElemSLERP( at, 0 );
				assert( v >= fmin( y0, y1 ) && v <= fmax( y0, y1 ) &&
				        "a smooth read stays within its interval" );
			}
		}
	}

	char* saved = nullptr;
	size_t savedSize = 0;
	FILE* out = open_memstream( &saved, &savedSize );
	assert( out );
	assert( t.saveBinary( out ) );
	fclose( out );
	FuzzStreamBytes back = { (const uint8_t*)saved, savedSize, 0 };
	FILE* in = fuzzStreamOpen( back, 1 );
	KineticTrace u;
	assert( u.loadBinary( in, 0 ) && "a trace reads back what it wrote" );
	fclose( in );
	free( saved );
	assert( u.rows == t.rows && u.cols == t.cols );
	size_t n = (size_t)t.rows * t.cols;
	sameArrays( t.time, u.time, (size_t)t.cols );
	sameArrays( t.data, u.data, n );
	sameArrays( t.sigma, u.sigma, n );
	sameArrays( t.rowCoords, u.rowCoords, (size_t)t.rows );
	return 0;
}
