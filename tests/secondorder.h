// The closed form of A + B = C (rates k1 and k2), the fixture of the
// simulation tests of second-order courses.
#ifndef VEK_TESTS_SECONDORDER_H
#define VEK_TESTS_SECONDORDER_H

#include <math.h>

// A + B = C: the amount x of C formed obeys dx/dt = k1 (a0 - x)(b0 - x) -
// k2 (c0 + x) = k1 (x - r1)(x - r2) with roots r1 < r2, so
// (x - r1) / (x - r2) = K exp(k1 (r1 - r2) t).
inline double secondOrderX( double k1, double k2, double a0, double b0, double c0, double t ) {
	double b = -( k1 * ( a0 + b0 ) + k2 ), c = k1 * a0 * b0 - k2 * c0;
	double root = sqrt( b * b - 4.0 * k1 * c );
	double r2 = ( -b + root ) / ( 2.0 * k1 ), r1 = c / ( k1 * r2 ); // r1 r2 = c / k1, without cancellation
	double K = ( 0.0 - r1 ) / ( 0.0 - r2 ), E = exp( k1 * ( r1 - r2 ) * t );
	return ( r1 - r2 * K * E ) / ( 1.0 - K * E );
}

#endif
