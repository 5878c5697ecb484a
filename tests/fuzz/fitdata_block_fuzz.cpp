// Fuzz target: the fit record block (FitData with its parameter blocks). The
// first byte is the byte-order flag the enclosing record would hand over;
// the rest is the block. A record that loads is used as its users use it:
// copied, printed, turned into a solver vector and back, and written again.
// Values: its goodness-of-fit probability (recomputed on load, never
// stored) lies in [0, 1]; every element of its covariance (doubles, or the
// floats of older versions) reads as a finite number or as no value, never
// an infinite one; and the block written again reads back to the same
// statistics, parameters and covariance, bit for bit.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
	if ( !( fd.gammaQ >= 0.0 && fd.gammaQ <= 1.0 ) ) abort();
	const int order = fd.covarianceSize();
	if ( ( fd.covariance.rows || fd.covariance.cols ) && order != fd.covariance.rows ) abort();
	for ( int a = 0; a < order; a++ )
		for ( int b = 0; b < order; b++ )
			if ( std::isinf( fd.covarianceAt( a, b ) ) ) abort();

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
		int saved = fd.saveBinary( out );
		fclose( out );
		FILE* in = saved ? fmemopen( buf, len, "rb" ) : nullptr;
		if ( in ) {
			FitData back;
			if ( !back.loadBinary( in, 0 ) ) abort();
			fclose( in );
			auto same = []( double a, double b ) { return memcmp( &a, &b, sizeof a ) == 0; };
			if ( !same( back.chi2, fd.chi2 ) || !same( back.gammaQ, fd.gammaQ ) ||
			     back.degreesOfFreedom != fd.degreesOfFreedom || back.paramCountAll() != fd.paramCountAll() )
				abort();
			if ( back.covariance.type != fd.covariance.type || back.covarianceSize() != order ||
			     ( order && !back.covariance.binaryCompare( fd.covariance ) ) )
				abort();
			for ( int i = 0; i < fd.paramCountAll(); i++ )
				if ( strcmp( back.paramByOrder( i )->name, fd.paramByOrder( i )->name ) ||
				     !same( back.paramByOrder( i )->bestFitValue, fd.paramByOrder( i )->bestFitValue ) )
					abort();
		}
	}
	free( buf );
	return 0;
}
