// Cubic Hermite interpolation (see the header).
//
// Sections: interval cubic, basis (Lagrange) form, interval search, spline,
// power form, generators.
#include "hermite_cubic.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Power-form coefficients of the interval cubic in u = x − x1.
struct HermiteCoefs {
	double c0, c1, c2, c3; // f1, d1 and the quadratic and cubic terms
};

// The coefficients come from h = x2 − x1 and the secant slope df, with c2 and c3 chosen so the
// cubic also meets f2 and d2 at u = h. For example, x1 = 0, x2 = 1, f1 = 0, f2 = 1 and d1 = d2 = 1
// give df = 1, c2 = −(2 − 3 + 1) = 0 and c3 = 1 − 2 + 1 = 0, so the cubic is just u. If x1 equals
// x2, h is zero and every division by it yields infinities or NaN.
HermiteCoefs hermiteCoefs( double x1, double f1, double d1, double x2, double f2, double d2 ) {
	double h = x2 - x1;
	double df = ( f2 - f1 ) / h;
	HermiteCoefs c;
	c.c0 = f1;
	c.c1 = d1;
	c.c2 = -( 2.0 * d1 - 3.0 * df + d2 ) / h;
	c.c3 = ( d1 - 2.0 * df + d2 ) / h / h;
	return c;
}

// The integrals of the basis functions use P(t) = t³(2 − t), Q(t) = t³(3t − 4).
double hermiteP( double t ) {
	return t * t * t * ( 2.0 - t );
}
double hermiteQ( double t ) {
	return t * t * t * ( 3.0 * t - 4.0 );
}

// The four basis integrals from a to b over [x1, x2].
void lagrangeIntegrate( double x1, double x2, double a, double b, double w[4] ) {
	double h = x2 - x1;
	double ta1 = ( a - x1 ) / h, ta2 = ( x2 - a ) / h;
	double tb1 = ( b - x1 ) / h, tb2 = ( x2 - b ) / h;
	w[0] = ( h / 2.0 ) * ( hermiteP( ta2 ) - hermiteP( tb2 ) );
	w[1] = ( h * h / 12.0 ) * ( hermiteQ( tb2 ) - hermiteQ( ta2 ) );
	w[2] = ( h / 2.0 ) * ( hermiteP( tb1 ) - hermiteP( ta1 ) );
	w[3] = ( h * h / 12.0 ) * ( hermiteQ( tb1 ) - hermiteQ( ta1 ) );
}

// The caller owns the array and releases it with free(); n ≤ 0 gives null.
double* newArray( int n ) {
	return n > 0 ? (double*)malloc( sizeof( double ) * n ) : nullptr;
}

} // namespace

// ==== interval cubic =========================================================

void hermite_cubic_value( double x1, double f1, double d1, double x2, double f2, double d2, int n,
                          const double* x, double* f, double* d, double* s, double* t ) {
	// Each point is evaluated by Horner's rule in u, including points outside [x1, x2], which
	// follow the same cubic. f, d, s and t receive the value and the first, second and third
	// derivatives, and each needs n entries.
	HermiteCoefs c = hermiteCoefs( x1, f1, d1, x2, f2, d2 );
	for ( int i = 0; i < n; i++ ) {
		double u = x[i] - x1;
		f[i] = ( ( c.c3 * u + c.c2 ) * u + d1 ) * u + f1;
		d[i] = ( 3.0 * c.c3 * u + 2.0 * c.c2 ) * u + d1;
		s[i] = 6.0 * c.c3 * u + 2.0 * c.c2;
		t[i] = 6.0 * c.c3;
	}
}

double hermite_cubic_integral( double x1, double f1, double d1, double x2, double f2, double d2 ) {
	double h = x2 - x1;
	// This is the trapezoid rule plus a slope correction. For f = u² on [0, 1] (f1 = 0, f2 = 1, d1
	// = 0, d2 = 2) it gives 0.5·(1 − 2/6) = 1/3.
	return 0.5 * h * ( f1 + f2 + h * ( d1 - d2 ) / 6.0 );
}

double hermite_cubic_integrate( double x1, double f1, double d1, double x2, double f2, double d2, double a,
                                double b ) {
	double w[4];
	lagrangeIntegrate( x1, x2, a, b, w );
	return f1 * w[0] + d1 * w[1] + f2 * w[2] + d2 * w[3];
}

// ==== basis (Lagrange) form ==================================================

void hermite_cubic_lagrange_value( double x1, double x2, int n, const double* x, double* f, double* d,
                                   double* s, double* t ) {
	// Each point fills four consecutive entries (4·i + k) of every output, so each array needs 4n
	// entries; k = 0..3 are the basis functions for f1, d1, f2 and d2. At dx = 0 the values are
	// {1, 0, 0, 0}, and at dx = h they are {0, 0, 1, 0}.
	double h = x2 - x1;
	for ( int i = 0; i < n; i++ ) {
		double dx = x[i] - x1;
		double u = dx / h;
		double* fi = f + 4 * i;
		double* di = d + 4 * i;
		double* si = s + 4 * i;
		double* ti = t + 4 * i;
		fi[0] = 1.0 + ( dx * dx / ( h * h ) ) * ( 2.0 * u - 3.0 );
		fi[1] = dx + ( dx * dx / h ) * ( u - 2.0 );
		fi[2] = ( dx * dx / ( h * h ) ) * ( 3.0 - 2.0 * u );
		fi[3] = ( dx * dx / h ) * ( u - 1.0 );
		di[0] = ( dx / ( h * h ) ) * ( 6.0 * u - 6.0 );
		di[1] = 1.0 + u * ( 3.0 * u - 4.0 );
		di[2] = ( dx / ( h * h ) ) * ( 6.0 - 6.0 * u );
		di[3] = u * ( 3.0 * u - 2.0 );
		si[0] = ( 12.0 * u - 6.0 ) / ( h * h );
		si[1] = ( 6.0 * u - 4.0 ) / h;
		si[2] = ( 6.0 - 12.0 * u ) / ( h * h );
		si[3] = ( 6.0 * u - 2.0 ) / h;
		ti[0] = 12.0 / ( h * h * h );
		ti[1] = 6.0 / ( h * h );
		ti[2] = -12.0 / ( h * h * h );
		ti[3] = 6.0 / ( h * h );
	}
}

// The result is four new weights for f1, d1, f2 and d2 over the whole interval, and the caller
// frees them.
double* hermite_cubic_lagrange_integral( double x1, double x2 ) {
	double h = x2 - x1;
	double* q = newArray( 4 );
	q[0] = h / 2.0;
	q[1] = h * h / 12.0;
	q[2] = h / 2.0;
	q[3] = -h * h / 12.0;
	return q;
}

double* hermite_cubic_lagrange_integrate( double x1, double x2, double a, double b ) {
	double* q = newArray( 4 );
	lagrangeIntegrate( x1, x2, a, b, q );
	return q;
}

// ==== interval search ========================================================

int r8vec_bracket3( int n, const double* t, double tval, int* left ) {
	if ( n < 2 ) {
		fprintf( stderr, "\n" );
		fprintf( stderr, "R8VEC_BRACKET3 - Fatal error\n" );
		fprintf( stderr, "  N must be at least 2.\n" );
		return 0;
	}
	// An out-of-range guess restarts at the middle interval; for n = 10 that is 4.
	if ( *left < 0 || n - 2 < *left ) *left = ( n - 1 ) / 2;

	int low = 0, high = -1; // a bisection runs when low < high
	// Neighbouring intervals are tried before any bisection. A tval below t[0] still ends at left
	// = 0, and one above t[n−1] ends at n − 2, so the end cubics extrapolate.
	if ( tval < t[*left] ) {
		if ( *left == 0 ) {
		} else if ( *left == 1 ) {
			*left = 0;
		} else if ( t[*left - 1] <= tval ) {
			*left = *left - 1;
		} else if ( tval <= t[1] ) {
			*left = 0;
		} else {
			low = 1;
			high = *left - 2;
		}
	} else if ( *left < n - 2 && t[*left + 1] < tval ) {
		// For t = {0..5} with left = 2 and tval = 4.5, t[3] < tval and t[4] ≤ tval, so left
		// becomes n − 2 = 4.
		if ( *left == n - 3 || tval <= t[*left + 2] ) {
			*left = *left + 1;
		} else if ( t[n - 2] <= tval ) {
			*left = n - 2;
		} else {
			low = *left + 2;
			high = n - 3;
		}
	}
	if ( low <= high ) {
		while ( low < high ) {
			// Rounding mid up makes low = mid always advance, so the loop ends on the largest
			// index with t[index] ≤ tval; t must ascend.
			int mid = ( low + high + 1 ) / 2;
			if ( t[mid] <= tval )
				low = mid;
			else
				high = mid - 1;
		}
		*left = low;
	}
	return 1;
}

// ==== spline =================================================================

int hermite_cubic_spline_value( int nn, const double* xn, const double* fn, const double* dn, int n,
                                const double* x, double* f, double* d, double* s, double* t ) {
	// The start guess uses n, the count of points rather than nodes; bracket3 resets it when it is
	// out of range. Because left carries over, ascending x keeps each search short.
	int left = n / 2;
	for ( int i = 0; i < n; i++ ) {
		// Only nn < 2 stops the loop, and it stops before any entry is written.
		if ( !r8vec_bracket3( nn, xn, x[i], &left ) ) return 0;
		int right = left + 1;
		hermite_cubic_value( xn[left], fn[left], dn[left], xn[right], fn[right], dn[right], 1, x + i, f + i,
		                     d + i, s + i, t + i );
	}
	return 1;
}

// With nn < 2 no interval is summed, and the result is 0.
double hermite_cubic_spline_integral( int nn, const double* xn, const double* fn, const double* dn ) {
	double q = 0.0;
	for ( int i = 0; i < nn - 1; i++ ) {
		q += hermite_cubic_integral( xn[i], fn[i], dn[i], xn[i + 1], fn[i + 1], dn[i + 1] );
	}
	return q;
}

double* hermite_cubic_spline_integrate( int nn, const double* xn, const double* fn, const double* dn, int n,
                                        const double* a, const double* b ) {
	if ( nn < 2 ) {
		int probe = 0;
		r8vec_bracket3( nn, xn, 0.0, &probe ); // reports the error
		return nullptr;
	}
	double* q = newArray( n );
	// ia and ib carry over between points as search hints.
	int ia = n / 2, ib = n / 2;
	for ( int i = 0; i < n; i++ ) {
		// The limits are ordered so that lo ≤ hi, and sign restores the orientation, so a > b
		// gives the negated integral.
		double lo = a[i] <= b[i] ? a[i] : b[i];
		double hi = a[i] <= b[i] ? b[i] : a[i];
		double sign = a[i] <= b[i] ? 1.0 : -1.0;
		r8vec_bracket3( nn, xn, lo, &ia );
		r8vec_bracket3( nn, xn, hi, &ib );
		double sum;
		if ( ia >= ib ) { // one interval (ia > ib only when lo == hi sits on a node)
			sum =
			    hermite_cubic_integrate( xn[ia], fn[ia], dn[ia], xn[ia + 1], fn[ia + 1], dn[ia + 1], lo, hi );
		} else {
			// The result is the partial piece from lo to the end of its interval, plus every whole
			// interval in between, plus the partial piece up to hi.
			sum = hermite_cubic_integrate( xn[ia], fn[ia], dn[ia], xn[ia + 1], fn[ia + 1], dn[ia + 1], lo,
			                               xn[ia + 1] );
			for ( int k = ia + 1; k < ib; k++ ) {
				sum += hermite_cubic_integral( xn[k], fn[k], dn[k], xn[k + 1], fn[k + 1], dn[k + 1] );
			}
			sum += hermite_cubic_integrate( xn[ib], fn[ib], dn[ib], xn[ib + 1], fn[ib + 1], dn[ib + 1],
			                                xn[ib], hi );
		}
		q[i] = sign * sum;
	}
	return q;
}

// Returns 2·nn weights: even entries multiply the f values and odd entries the derivatives, so the
// weighted sum equals hermite_cubic_spline_integral. An interior derivative weight is (h_j² −
// h_{j−1}²)/12, which is zero on even spacing.
double* hermite_cubic_spline_quad_rule( int nn, const double* x ) {
	if ( nn < 2 ) return nullptr; // the rule needs at least one interval
	double* w = newArray( 2 * nn );
	w[0] = 0.5 * ( x[1] - x[0] );
	for ( int j = 1; j < nn - 1; j++ )
		w[2 * j] = 0.5 * ( x[j + 1] - x[j - 1] );
	w[2 * ( nn - 1 )] = 0.5 * ( x[nn - 1] - x[nn - 2] );
	w[1] = ( x[1] - x[0] ) * ( x[1] - x[0] ) / 12.0;
	for ( int j = 1; j < nn - 1; j++ ) {
		w[2 * j + 1] = ( x[j + 1] - x[j - 1] ) * ( x[j + 1] - 2.0 * x[j] + x[j - 1] ) / 12.0;
	}
	w[2 * nn - 1] = -( x[nn - 1] - x[nn - 2] ) * ( x[nn - 1] - x[nn - 2] ) / 12.0;
	return w;
}

// ==== power form =============================================================

void hermite_cubic_to_power_cubic( double x1, double f1, double d1, double x2, double f2, double d2,
                                   double* c0, double* c1, double* c2, double* c3 ) {
	// The cubic in u is rewritten in x by shifting the origin. For x1 = 1 and the cubic u², the
	// steps give 1 − 2x + x².
	HermiteCoefs c = hermiteCoefs( x1, f1, d1, x2, f2, d2 );
	*c0 = c.c0;
	*c1 = c.c1;
	*c2 = c.c2;
	*c3 = c.c3;
	// shift the origin from x1 to 0 by repeated synthetic division
	*c2 = *c2 - *c3 * x1;
	*c1 = *c1 - *c2 * x1;
	*c0 = *c0 - *c1 * x1;
	*c2 = *c2 - *c3 * x1;
	*c1 = *c1 - *c2 * x1;
	*c2 = *c2 - *c3 * x1;
}

// This is the inverse of the conversion above: Horner's rule evaluates the power cubic and its
// slope at both ends.
void power_cubic_to_hermite_cubic( double c0, double c1, double c2, double c3, double x1, double x2,
                                   double* f1, double* d1, double* f2, double* d2 ) {
	*f1 = ( ( c3 * x1 + c2 ) * x1 + c1 ) * x1 + c0;
	*d1 = ( 3.0 * c3 * x1 + 2.0 * c2 ) * x1 + c1;
	*f2 = ( ( c3 * x2 + c2 ) * x2 + c1 ) * x2 + c0;
	*d2 = ( 3.0 * c3 * x2 + 2.0 * c2 ) * x2 + c1;
}

// ==== generators =============================================================

double r8_abs( double x ) {
	// Both −0.0 and NaN are returned unchanged.
	return x < 0.0 ? -x : x;
}

namespace {

// One step of the minimal standard generator (Schrage's factorisation).
int minstdNext( int seed ) {
	// Because 16807·127773 + 2836 = 2147483647, the product modulo that value is formed without
	// overflowing int. A seed of 0 stays 0.
	int k = seed / 127773;
	seed = 16807 * ( seed - k * 127773 ) - k * 2836;
	if ( seed < 0 ) seed += 2147483647;
	return seed;
}

} // namespace

double r8_uniform_01( int* seed ) {
	*seed = minstdNext( *seed );
	// The seed is advanced in place, so successive calls continue one sequence.
	return (double)( *seed ) * 4.656612875E-10;
}

// For n = 3 over [0, 1] the values are 0, 0.5 and 1; blending the endpoints makes the last entry
// exactly ahi. n ≤ 0 returns null.
double* r8vec_even_new( int n, double alo, double ahi ) {
	double* a = newArray( n );
	if ( n == 1 ) {
		a[0] = 0.5 * ( alo + ahi );
	} else {
		for ( int i = 0; i < n; i++ )
			a[i] = ( (double)( n - 1 - i ) * alo + (double)i * ahi ) / (double)( n - 1 );
	}
	return a;
}

double* r8vec_uniform_01_new( int n, int* seed ) {
	// A zero seed is refused because the generator would stay at zero.
	if ( *seed == 0 ) {
		fprintf( stderr, "\n" );
		fprintf( stderr, "R8VEC_UNIFORM_01_NEW - Fatal error!\n" );
		fprintf( stderr, "  Input value of SEED = 0.\n" );
		return nullptr;
	}
	double* r = newArray( n );
	int s = *seed;
	for ( int i = 0; i < n; i++ ) {
		s = minstdNext( s );
		r[i] = (double)s * 4.656612875E-10;
	}
	// The seed is written back only after at least one draw, so it continues the same stream as
	// r8_uniform_01.
	if ( n > 0 ) *seed = s;
	return r;
}

void timestamp() {
	static char timeBuffer[40];
	time_t now = time( nullptr );
	const struct tm* tmNow = localtime( &now );
	// strftime never writes past the buffer; a text that does not fit is dropped
	if ( !tmNow || strftime( timeBuffer, sizeof timeBuffer, "%d %B %Y %I:%M:%S %p", tmNow ) == 0 ) {
		// When the time cannot be formatted, an empty line is printed.
		timeBuffer[0] = 0;
	}
	printf( "%s\n", timeBuffer );
}
