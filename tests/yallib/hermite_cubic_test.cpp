// Hermite cubics: exact on cubic polynomials (values, derivatives, integrals,
// splines), quadrature exact to degree three, power-form round trips, the
// interval search and the generators.
#include "hermite_cubic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// p(x) = c0 + c1 x + c2 x² + c3 x³ with its derivatives and antiderivative.
struct Cubic {
	// Coefficients of the power form, lowest degree first.
	double c0, c1, c2, c3;
	// Horner evaluation of p.
	double f( double x ) const { return ( ( c3 * x + c2 ) * x + c1 ) * x + c0; }
	double d( double x ) const { return ( 3 * c3 * x + 2 * c2 ) * x + c1; }
	// Second derivative, 6 c3 x + 2 c2.
	double s( double x ) const { return 6 * c3 * x + 2 * c2; }
	// The third derivative is constant, so every sample point is checked against the same value.
	double t() const { return 6 * c3; }
	// Antiderivative with F(0) = 0, so F(b) - F(a) is the exact integral from a to b whatever the
	// sign of b - a.
	double F( double x ) const { return ( ( ( c3 / 4 * x + c2 / 3 ) * x + c1 / 2 ) * x + c0 ) * x; }
};

// A constant, a line, a quadratic, a full cubic and a pure x³, so every degree up to three is
// checked.
const Cubic cubics[] = {
    { 1, 0, 0, 0 }, { -2, 3, 0, 0 }, { 0.5, -1, 2, 0 }, { 1.5, -0.25, 3, -2 }, { 0, 0, 0, 1 } };

} // namespace

// Data 0, 0 at x = 0 and 1, 0 at x = 1 give p = 3x² - 2x³. At 0.5 this is f = 0.75 - 0.25 = 0.5, d
// = 6x - 6x² = 1.5, s = 6 - 12x = 0 and t = -12. The integral over [0, 1] is 1 - 0.5 = 0.5.
TEST( HermiteCubic, SpecimenValuesOfTheSmoothStep ) {
	double x = 0.5, f, d, s, t;
	hermite_cubic_value( 0, 0, 0, 1, 1, 0, 1, &x, &f, &d, &s, &t );
	EXPECT_DOUBLE_EQ( 0.5, f );
	EXPECT_DOUBLE_EQ( 1.5, d );
	EXPECT_DOUBLE_EQ( 0.0, s );
	EXPECT_DOUBLE_EQ( -12.0, t );
	EXPECT_DOUBLE_EQ( 0.5, hermite_cubic_integral( 0, 0, 0, 1, 1, 0 ) );
	// Bounds given as 1 then 0 flip the sign of the integral.
	EXPECT_DOUBLE_EQ( -0.5, hermite_cubic_integrate( 0, 0, 0, 1, 1, 0, 1, 0 ) );
}

TEST( HermiteCubic, ExactOnCubicsInsideAndOutsideTheInterval ) {
	const double x1 = -0.5, x2 = 2.0;
	// The points lie before, at, between and past the ends x1 and x2, since a Hermite cubic
	// reproduces a cubic everywhere, not only inside [x1, x2].
	const double xs[] = { -1.5, -0.5, 0.1, 0.75, 2.0, 3.25 };
	const int n = 6;
	for ( const Cubic& p : cubics ) {
		double f[n], d[n], s[n], t[n];
		hermite_cubic_value( x1, p.f( x1 ), p.d( x1 ), x2, p.f( x2 ), p.d( x2 ), n, xs, f, d, s, t );
		for ( int i = 0; i < n; i++ ) {
			EXPECT_NEAR( p.f( xs[i] ), f[i], 1e-12 );
			EXPECT_NEAR( p.d( xs[i] ), d[i], 1e-12 );
			EXPECT_NEAR( p.s( xs[i] ), s[i], 1e-12 );
			EXPECT_NEAR( p.t(), t[i], 1e-12 );
		}
		double whole = hermite_cubic_integral( x1, p.f( x1 ), p.d( x1 ), x2, p.f( x2 ), p.d( x2 ) );
		EXPECT_NEAR( p.F( x2 ) - p.F( x1 ), whole, 1e-12 );
		for ( auto ab :
		      { std::make_pair( 0.2, 1.7 ), std::make_pair( -2.0, 3.0 ), std::make_pair( 1.9, 0.3 ) } ) {
			double part = hermite_cubic_integrate( x1, p.f( x1 ), p.d( x1 ), x2, p.f( x2 ), p.d( x2 ),
			                                       ab.first, ab.second );
			EXPECT_NEAR( p.F( ab.second ) - p.F( ab.first ), part, 1e-11 );
		}
	}
}

TEST( HermiteCubic, BasisFunctionsCombineToTheCubic ) {
	const double x1 = 1.0, x2 = 3.0;
	const double xs[] = { 0.0, 1.0, 1.6, 3.0, 4.5 };
	const int n = 5;
	const Cubic p = { 1.5, -0.25, 3, -2 };
	// Weights in the order of the basis: value at x1, slope at x1, value at x2, slope at x2.
	const double w[4] = { p.f( x1 ), p.d( x1 ), p.f( x2 ), p.d( x2 ) };
	// Four basis values per sample point, stored point by point: entry 4 i + k belongs to point i
	// and basis k.
	double bf[4 * n], bd[4 * n], bs[4 * n], bt[4 * n];
	hermite_cubic_lagrange_value( x1, x2, n, xs, bf, bd, bs, bt );
	for ( int i = 0; i < n; i++ ) {
		double f = 0, d = 0, s = 0, t = 0;
		for ( int k = 0; k < 4; k++ ) {
			f += w[k] * bf[4 * i + k];
			d += w[k] * bd[4 * i + k];
			s += w[k] * bs[4 * i + k];
			t += w[k] * bt[4 * i + k];
		}
		EXPECT_NEAR( p.f( xs[i] ), f, 1e-11 );
		EXPECT_NEAR( p.d( xs[i] ), d, 1e-11 );
		EXPECT_NEAR( p.s( xs[i] ), s, 1e-11 );
		EXPECT_NEAR( p.t(), t, 1e-11 );
	}
	// Both arrays are heap memory of four weights each and are released with free.
	double* whole = hermite_cubic_lagrange_integral( x1, x2 );
	double* part = hermite_cubic_lagrange_integrate( x1, x2, 1.5, 2.5 );
	double qw = 0, qp = 0;
	for ( int k = 0; k < 4; k++ ) {
		qw += w[k] * whole[k];
		qp += w[k] * part[k];
	}
	EXPECT_NEAR( p.F( x2 ) - p.F( x1 ), qw, 1e-12 );
	EXPECT_NEAR( p.F( 2.5 ) - p.F( 1.5 ), qp, 1e-12 );
	// With h = x2 - x1 = 2, the value weights are h/2 = 1 and the slope weights are ±h²/12 =
	// ±4/12.
	EXPECT_DOUBLE_EQ( 1.0, whole[0] );
	EXPECT_DOUBLE_EQ( 4.0 / 12.0, whole[1] );
	EXPECT_DOUBLE_EQ( -4.0 / 12.0, whole[3] );
	free( whole );
	free( part );
}

TEST( HermiteSpline, ExactOnACubicOverUnevenNodes ) {
	// The nodes are uneven, with one short gap between 0.5 and 0.6.
	const double xn[] = { -1.0, -0.2, 0.5, 0.6, 2.0 };
	const int nn = 5;
	const Cubic p = { 0.5, -1, 2, 0.75 };
	double fn[nn], dn[nn];
	for ( int j = 0; j < nn; j++ ) {
		fn[j] = p.f( xn[j] );
		dn[j] = p.d( xn[j] );
	}
	// The points are unsorted. They include points past both end nodes (-2, 3), points on nodes
	// (-0.2, 0.6) and one inside the short gap (0.55).
	const double xs[] = { -2.0, 1.9, -0.2, 0.55, 0.0, 3.0, 0.6 };
	const int n = 7;
	double f[n], d[n], s[n], t[n];
	// A return of 1 means success.
	ASSERT_EQ( 1, hermite_cubic_spline_value( nn, xn, fn, dn, n, xs, f, d, s, t ) );
	for ( int i = 0; i < n; i++ ) {
		// Tolerances loosen with each derivative.
		EXPECT_NEAR( p.f( xs[i] ), f[i], 1e-12 ) << xs[i];
		EXPECT_NEAR( p.d( xs[i] ), d[i], 1e-11 ) << xs[i];
		EXPECT_NEAR( p.s( xs[i] ), s[i], 1e-10 ) << xs[i];
	}
	EXPECT_NEAR( p.F( 2.0 ) - p.F( -1.0 ), hermite_cubic_spline_integral( nn, xn, fn, dn ), 1e-12 );

	// The pairs span several nodes, fall inside the short gap, run backwards, run backwards past
	// both ends, and make an empty range, which must give 0.
	const double a[] = { -0.5, 0.55, 1.5, 2.5, 0.5 };
	const double b[] = { 1.5, 0.58, -0.9, -1.5, 0.5 };
	double* q = hermite_cubic_spline_integrate( nn, xn, fn, dn, 5, a, b );
	ASSERT_NE( nullptr, q );
	for ( int i = 0; i < 5; i++ )
		EXPECT_NEAR( p.F( b[i] ) - p.F( a[i] ), q[i], 1e-11 ) << i;
	free( q );
}

TEST( HermiteSpline, QuadratureRuleIsExactToDegreeThree ) {
	const double xn[] = { 0.0, 0.3, 1.0, 1.2, 2.5, 3.0 };
	const int nn = 6;
	// Weights are interleaved: w[2j] multiplies the value at node j and w[2j+1] its slope.
	double* w = hermite_cubic_spline_quad_rule( nn, xn );
	ASSERT_NE( nullptr, w );
	for ( const Cubic& p : cubics ) {
		double q = 0;
		for ( int j = 0; j < nn; j++ )
			q += w[2 * j] * p.f( xn[j] ) + w[2 * j + 1] * p.d( xn[j] );
		EXPECT_NEAR( p.F( 3.0 ) - p.F( 0.0 ), q, 1e-12 );
	}
	// a quartic is beyond the rule's degree
	double q4 = 0;
	for ( int j = 0; j < nn; j++ )
		q4 += w[2 * j] * pow( xn[j], 4 ) + w[2 * j + 1] * 4 * pow( xn[j], 3 );
	// The exact integral of x⁴ over [0, 3] is 3⁵/5 = 48.6, and the rule misses it by more than
	// 1e-3.
	EXPECT_GT( fabs( q4 - pow( 3.0, 5 ) / 5 ), 1e-3 );
	// for any data the rule is the spline integral
	const double fn[] = { 1, -2, 0.5, 3, 0, 1 }, dn[] = { 0, 4, -1, 2, 2, -3 };
	double q = 0;
	for ( int j = 0; j < nn; j++ )
		q += w[2 * j] * fn[j] + w[2 * j + 1] * dn[j];
	EXPECT_NEAR( hermite_cubic_spline_integral( nn, xn, fn, dn ), q, 1e-12 );
	free( w );
}

// With one node there is no interval. Each call reports failure by its return value (0, nullptr or
// 0.0) and leaves the outputs untouched, so f keeps its -7.
TEST( HermiteSpline, FewerThanTwoNodesFailInsteadOfEndingTheProgram ) {
	const double x1[] = { 0.0 }, f1[] = { 1.0 }, d1[] = { 0.0 };
	double x = 0.5, f = -7, d, s, t;
	testing::internal::CaptureStderr();
	EXPECT_EQ( 0, hermite_cubic_spline_value( 1, x1, f1, d1, 1, &x, &f, &d, &s, &t ) );
	EXPECT_EQ( "\nR8VEC_BRACKET3 - Fatal error\n  N must be at least 2.\n",
	           testing::internal::GetCapturedStderr() );
	EXPECT_EQ( -7, f );
	testing::internal::CaptureStderr();
	EXPECT_EQ( nullptr, hermite_cubic_spline_integrate( 1, x1, f1, d1, 1, &x, &x ) );
	// Only the error text is discarded here; its wording is checked above.
	testing::internal::GetCapturedStderr();
	EXPECT_EQ( nullptr, hermite_cubic_spline_quad_rule( 1, x1 ) );
	EXPECT_EQ( 0.0, hermite_cubic_spline_integral( 1, x1, f1, d1 ) );
}

TEST( HermitePowerForm, RoundTripsWithTheCubic ) {
	for ( const Cubic& p : cubics ) {
		// The interval does not contain 0, so the conversion must shift from the interval's frame
		// back to powers of x itself.
		const double x1 = 0.7, x2 = 2.2;
		double c0, c1, c2, c3;
		hermite_cubic_to_power_cubic( x1, p.f( x1 ), p.d( x1 ), x2, p.f( x2 ), p.d( x2 ), &c0, &c1, &c2,
		                              &c3 );
		EXPECT_NEAR( p.c0, c0, 1e-12 );
		EXPECT_NEAR( p.c1, c1, 1e-12 );
		EXPECT_NEAR( p.c2, c2, 1e-12 );
		EXPECT_NEAR( p.c3, c3, 1e-12 );
		double f1, d1, f2, d2;
		power_cubic_to_hermite_cubic( p.c0, p.c1, p.c2, p.c3, x1, x2, &f1, &d1, &f2, &d2 );
		EXPECT_NEAR( p.f( x1 ), f1, 1e-12 );
		EXPECT_NEAR( p.d( x1 ), d1, 1e-12 );
		EXPECT_NEAR( p.f( x2 ), f2, 1e-12 );
		EXPECT_NEAR( p.d( x2 ), d2, 1e-12 );
	}
}

TEST( HermiteBracket, FindsTheIntervalFromAnyStart ) {
	const double t[] = { 0, 1, 2, 3 };
	struct Case {
		// Each case gives the value searched, the starting guess and the expected left index.
		double tval; // value searched
		int start;   // caller's previous left
		int left;    // expected
	};
	// Values below the first node give 0 and values past the last give n - 2 = 2, even from
	// starting guesses out of range (-4, 9). A value on node 1 stays in the interval the guess
	// already names (0 or 1).
	const Case cases[] = { { -1, 0, 0 }, { -1, 2, 0 }, { 5, 0, 2 },   { 5, 1, 2 },   { 5, -4, 2 },
	                       { 1, 0, 0 },  { 1, 1, 1 },  { 2.5, 9, 2 }, { 0.5, 2, 0 }, { 1.5, 0, 1 } };
	for ( const Case& c : cases ) {
		int left = c.start;
		// left is both the guess on entry and the answer on exit.
		EXPECT_EQ( 1, r8vec_bracket3( 4, t, c.tval, &left ) );
		EXPECT_EQ( c.left, left ) << c.tval << " from " << c.start;
	}
	// long vectors take the bisections on both sides
	double many[50];
	for ( int i = 0; i < 50; i++ )
		many[i] = i * 0.5;
	// On 50 nodes spaced 0.5, the starting guesses lie far from the values on either side, so the
	// search cannot settle on a neighbour of the guess.
	for ( double v : { 3.3, 20.2, 0.1, 24.4 } ) {
		for ( int start : { 0, 10, 25, 48 } ) {
			int left = start;
			r8vec_bracket3( 50, many, v, &left );
			EXPECT_LE( many[left], v );
			EXPECT_LE( v, many[left + 1] );
		}
	}
}

TEST( HermiteGenerators, MinimalStandardSequenceAndEvenSpacing ) {
	int seed = 1;
	double r = r8_uniform_01( &seed );
	// From seed 1, one step of the minimal standard generator gives 16807, and the returned value
	// is the new seed times the scale factor.
	EXPECT_EQ( 16807, seed );
	EXPECT_DOUBLE_EQ( 16807 * 4.656612875e-10, r );
	int seed2 = 1;
	double* v = r8vec_uniform_01_new( 3, &seed2 );
	int seed3 = 1;
	// The vector draws the same sequence as repeated scalar calls and leaves the seed advanced by
	// the same amount.
	for ( int i = 0; i < 3; i++ )
		EXPECT_EQ( r8_uniform_01( &seed3 ), v[i] );
	EXPECT_EQ( seed3, seed2 );
	free( v );
	int zero = 0;
	testing::internal::CaptureStderr();
	// A zero seed is refused with nullptr and a message on stderr.
	EXPECT_EQ( nullptr, r8vec_uniform_01_new( 3, &zero ) );
	EXPECT_EQ( "\nR8VEC_UNIFORM_01_NEW - Fatal error!\n  Input value of SEED = 0.\n",
	           testing::internal::GetCapturedStderr() );

	// The ends are included: 5 points on [1, 3] step by (3 - 1)/4 = 0.5.
	double* e = r8vec_even_new( 5, 1.0, 3.0 );
	for ( int i = 0; i < 5; i++ )
		EXPECT_DOUBLE_EQ( 1.0 + 0.5 * i, e[i] );
	free( e );
	// A single point is the midpoint of the range.
	double* one = r8vec_even_new( 1, 1.0, 3.0 );
	EXPECT_EQ( 2.0, one[0] );
	free( one );
	EXPECT_EQ( 2.5, r8_abs( -2.5 ) );

	testing::internal::CaptureStdout();
	timestamp();
	std::string stamp = testing::internal::GetCapturedStdout();
	// Only the form of the line is checked, since its text depends on the clock.
	EXPECT_GT( stamp.size(), 10u );
	EXPECT_EQ( '\n', stamp.back() );
}
