// The closed form of A = B (rates k1 and k2), the fixture of many fits.
#ifndef VEK_TESTS_FIRSTORDER_H
#define VEK_TESTS_FIRSTORDER_H

#include <math.h>

// A = B from (a0, b0): A(t) = Aeq + (a0 - Aeq) exp(-(k1 + k2) t),
// Aeq = k2 (a0 + b0) / (k1 + k2).
inline double firstOrderA( double k1, double k2, double a0, double b0, double t ) {
	double aeq = k2 * ( a0 + b0 ) / ( k1 + k2 );
	return aeq + ( a0 - aeq ) * exp( -( k1 + k2 ) * t );
}

// A = B from A alone at 1.
inline double firstOrderA( double k1, double k2, double t ) {
	return firstOrderA( k1, k2, 1.0, 0.0, t );
}

#endif
