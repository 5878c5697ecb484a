// Cubic Hermite interpolation on one interval and piecewise over nodes.
//
// An interval cubic is fixed by values f1, f2 and slopes d1, d2 at x1 < x2
// (h = x2 − x1); a spline by nn ≥ 2 increasing nodes xn with values fn and
// slopes dn. Points outside the interval (or outside the nodes) are
// extrapolated with the end cubic. Routines that return an array allocate it
// with malloc; the caller frees it. Only timestamp keeps state.
#ifndef HERMITE_CUBIC_H
#define HERMITE_CUBIC_H

// value f, first d, second s and third t derivative at n points x
void hermite_cubic_value( double x1, double f1, double d1, double x2, double f2, double d2, int n,
                          const double* x, double* f, double* d, double* s, double* t );
double hermite_cubic_integral( double x1, double f1, double d1, double x2, double f2, double d2 );
double hermite_cubic_integrate( double x1, double f1, double d1, double x2, double f2, double d2, double a,
                                double b );

// the four basis functions at n points: entry 4i + k belongs to point i and
// basis k (0: value 1 at x1, 1: slope 1 at x1, 2: value 1 at x2, 3: slope 1 at x2)
void hermite_cubic_lagrange_value( double x1, double x2, int n, const double* x, double* f, double* d,
                                   double* s, double* t );
double* hermite_cubic_lagrange_integral( double x1, double x2 );
double* hermite_cubic_lagrange_integrate( double x1, double x2, double a, double b );

// spline routines; the value routine returns 1, or 0 for fewer than two nodes,
// the array routines return null for fewer than two nodes
int hermite_cubic_spline_value( int nn, const double* xn, const double* fn, const double* dn, int n,
                                const double* x, double* f, double* d, double* s, double* t );
double hermite_cubic_spline_integral( int nn, const double* xn, const double* fn, const double* dn );
double* hermite_cubic_spline_integrate( int nn, const double* xn, const double* fn, const double* dn, int n,
                                        const double* a, const double* b );
// weights w[2j] for f_j and w[2j + 1] for d_j
double* hermite_cubic_spline_quad_rule( int nn, const double* x );

void hermite_cubic_to_power_cubic( double x1, double f1, double d1, double x2, double f2, double d2,
                                   double* c0, double* c1, double* c2, double* c3 );
void power_cubic_to_hermite_cubic( double c0, double c1, double c2, double c3, double x1, double x2,
                                   double* f1, double* d1, double* f2, double* d2 );

// finds left with t[left] <= tval <= t[left + 1], starting from the caller's
// previous left; returns 1, or 0 (with a message) when n < 2
int r8vec_bracket3( int n, const double* t, double tval, int* left );
double r8_abs( double x );
// minimal standard generator; advances seed
double r8_uniform_01( int* seed );
double* r8vec_even_new( int n, double alo, double ahi );
// null (with a message) when seed is 0
double* r8vec_uniform_01_new( int n, int* seed );
void timestamp();

#endif
