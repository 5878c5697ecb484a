// Quasi-Newton minimisation: the vector type and the failure report (the
// minimiser itself is a template in the header).
#include "quasinewton.h"

#include <cassert>
#include <cstdio>
#include <cstring>

// A size of zero or less gives size() == 0 but still allocates one element, so v is never null;
// the trailing () sets every element to 0.0.
MinVector::MinVector( int n ) : v( nullptr ), nn( n > 0 ? n : 0 ), store( new double[nn > 0 ? nn : 1]() ) {
	v = store.get();
}

// Delegates to the sized constructor for the storage, then copies; memcpy is skipped for an empty
// source.
MinVector::MinVector( const MinVector& o ) : MinVector( o.nn ) {
	if ( nn ) std::memcpy( v, o.v, sizeof( double ) * nn );
}

MinVector& MinVector::operator=( const MinVector& o ) {
	if ( this == &o ) return *this;
	// The buffer is replaced only when the sizes differ, so v moves only then; a same-size
	// assignment copies into the existing buffer.
	if ( o.nn != nn ) {
		store.reset( new double[o.nn > 0 ? o.nn : 1]() );
		nn = o.nn;
		v = store.get();
	}
	if ( nn ) std::memcpy( v, o.v, sizeof( double ) * nn );
	return *this;
}

double& MinVector::operator[]( int i ) {
	assert( i >= 0 && i < nn );
	return v[i];
}

const double& MinVector::operator[]( int i ) const {
	assert( i >= 0 && i < nn );
	return v[i];
}

// The line goes to stderr before the throw, so it appears even when a caller catches
// MinimizerError.
void minimizerFail( const char* text ) {
	fprintf( stderr, "ERROR: %s\n", text );
	throw MinimizerError( text );
}
