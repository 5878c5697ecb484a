// Small traces built for tests.
#ifndef TESTTRACES_H
#define TESTTRACES_H

#include "kineticbase_trace.h"

#include <vector>

// A one-row trace of the given points, with sigma when sigmas are given; the
// caller owns it.
inline KineticTrace* oneRow( std::vector<double> times, std::vector<double> values,
                             std::vector<double> sigmas = {} ) {
	KineticTrace* t = new KineticTrace( 1, 8 );
	for ( size_t i = 0; i < times.size(); i++ )
		t->add( times[i], &values[i], nullptr, sigmas.empty() ? nullptr : &sigmas[i] );
	return t;
}

#endif
