// Quasi-Newton minimiser: minima of functions with known minimisers, the
// published failure texts, the gradient-at-last-value contract and the end of a
// line search through values that are not numbers.
#include "quasinewton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Value and gradient from two plain functions, with bookkeeping of where the
// value was last taken and whether df was always asked there.
struct Fn {
	double ( *f )( const MinVector& x );
	void ( *g )( const MinVector& x, MinVector& d );
	MinVector last;
	int values = 0, grads = 0, gradsElsewhere = 0;

	double operator()( const MinVector& x ) {
		values++;
		last = x;
		return f( x );
	}
	void df( const MinVector& x, MinVector& d ) {
		grads++;
		for ( int i = 0; i < x.size(); i++ )
			if ( x[i] != last[i] ) {
				gradsElsewhere++;
				break;
			}
		g( x, d );
	}
};

// f = 1/2 x'Ax - b'x with A = [[4,1,0],[1,3,1],[0,1,2]], b = (1,2,3): minimiser A^-1 b.
double quadF( const MinVector& x ) {
	const double A[3][3] = { { 4, 1, 0 }, { 1, 3, 1 }, { 0, 1, 2 } }, b[3] = { 1, 2, 3 };
	double f = 0;
	for ( int i = 0; i < 3; i++ ) {
		for ( int j = 0; j < 3; j++ )
			f += 0.5 * x[i] * A[i][j] * x[j];
		f -= b[i] * x[i];
	}
	return f;
}
void quadG( const MinVector& x, MinVector& d ) {
	const double A[3][3] = { { 4, 1, 0 }, { 1, 3, 1 }, { 0, 1, 2 } }, b[3] = { 1, 2, 3 };
	for ( int i = 0; i < 3; i++ ) {
		d[i] = -b[i];
		for ( int j = 0; j < 3; j++ )
			d[i] += A[i][j] * x[j];
	}
}

// Extended Rosenbrock function, minimum 0 at (1, ..., 1).
double rosenF( const MinVector& x ) {
	double f = 0;
	for ( int i = 0; i + 1 < x.size(); i += 2 )
		f += 100 * std::pow( x[i + 1] - x[i] * x[i], 2 ) + std::pow( 1 - x[i], 2 );
	return f;
}
void rosenG( const MinVector& x, MinVector& d ) {
	for ( int i = 0; i + 1 < x.size(); i += 2 ) {
		const double t = x[i + 1] - x[i] * x[i];
		d[i] = -400 * x[i] * t - 2 * ( 1 - x[i] );
		d[i + 1] = 200 * t;
	}
}

MinVector vec( std::initializer_list<double> v ) {
	MinVector m( (int)v.size() );
	int i = 0;
	for ( double d : v )
		m[i++] = d;
	return m;
}

TEST( QuasiNewton, FindsTheMinimiserOfAQuadratic ) {
	Fn fn{ quadF, quadG, MinVector() };
	MinVector p = vec( { 0, 0, 0 } );
	int iter = -1;
	double fret = 0;
	dfpmin( p, 1e-10, iter, fret, fn );
	const double expect[3] = { 2.0 / 9, 1.0 / 9, 13.0 / 9 }; // A^-1 b by hand
	MinVector g( 3 );
	quadG( vec( { expect[0], expect[1], expect[2] } ), g );
	for ( int i = 0; i < 3; i++ )
		ASSERT_NEAR( g[i], 0.0, 1e-14 ); // the expectation is the minimiser
	for ( int i = 0; i < 3; i++ )
		EXPECT_NEAR( p[i], expect[i], 1e-8 );
	EXPECT_NEAR( fret, quadF( p ), 1e-15 );
	EXPECT_GE( iter, 0 );
	EXPECT_EQ( fn.gradsElsewhere, 0 );
}

TEST( QuasiNewton, FindsTheMinimumOfRosenbrocksValley ) {
	for ( int n : { 2, 4 } ) {
		SCOPED_TRACE( n );
		Fn fn{ rosenF, rosenG, MinVector() };
		MinVector p( n );
		for ( int i = 0; i < n; i += 2 )
			p[i] = -1.2, p[i + 1] = 1.0;
		int iter = 0;
		double fret = 0;
		dfpmin( p, 1e-10, iter, fret, fn );
		for ( int i = 0; i < n; i++ )
			EXPECT_NEAR( p[i], 1.0, 1e-5 );
		EXPECT_LT( fret, 1e-10 );
		EXPECT_LT( iter, 200 );
		EXPECT_EQ( fn.gradsElsewhere, 0 );
	}
}

double linearF( const MinVector& x ) {
	return x[0];
}
void linearG( const MinVector&, MinVector& d ) {
	d[0] = 1.0;
}
double bowlF( const MinVector& x ) {
	return x[0] * x[0];
}
void bowlG( const MinVector& x, MinVector& d ) {
	d[0] = 2 * x[0];
}

TEST( QuasiNewton, FailuresThrowThePublishedTextsAndPrintThem ) {
	const struct {
		double ( *f )( const MinVector& );
		void ( *g )( const MinVector&, MinVector& );
		double start;
		const char* text;
	} cases[] = {
	    { linearF, linearG, 0.0, "too many iterations in dfpmin" }, // unbounded below: never converges
	    { bowlF, bowlG, 0.0, "Roundoff problem in lnsrch." },       // zero gradient: no descent direction
	};
	for ( const auto& c : cases ) {
		Fn fn{ c.f, c.g, MinVector() };
		MinVector p = vec( { c.start } );
		int iter = 0;
		double fret = 0;
		testing::internal::CaptureStderr();
		try {
			dfpmin( p, 1e-4, iter, fret, fn );
			ADD_FAILURE() << "no failure for " << c.text;
		} catch ( const MinimizerError& e ) {
			EXPECT_STREQ( e.what(), c.text );
		}
		EXPECT_EQ( testing::internal::GetCapturedStderr(), std::string( "ERROR: " ) + c.text + "\n" );
	}
}

// The self-modelling penalty zeroes its gradient after meeting an invalid
// point; the minimiser then stops on its gradient test.
TEST( QuasiNewton, ZeroGradientAfterTheFirstStepEndsTheRun ) {
	struct Aborting {
		int grads = 0;
		double operator()( const MinVector& x ) { return rosenF( x ); }
		void df( const MinVector& x, MinVector& d ) {
			if ( grads++ == 0 )
				rosenG( x, d );
			else
				for ( int i = 0; i < d.size(); i++ )
					d[i] = 0.0;
		}
	} fn;
	MinVector p = vec( { -1.2, 1.0 } );
	int iter = -1;
	double fret = 0;
	dfpmin( p, 1e-4, iter, fret, fn );
	EXPECT_EQ( iter, 0 );
	EXPECT_EQ( fn.grads, 2 );
}

// A line search that meets NaN shortens its step instead of looping for ever.
TEST( QuasiNewton, ValuesThatAreNotNumbersShortenTheLineSearch ) {
	struct Cliff {
		double operator()( const MinVector& x ) { return x[0] < 1.0 ? ( x[0] - 2 ) * ( x[0] - 2 ) : NAN; }
		void df( const MinVector& x, MinVector& d ) { d[0] = 2 * ( x[0] - 2 ); }
	} fn;
	MinVector p = vec( { 0.0 } );
	int iter = 0;
	double fret = 0;
	testing::internal::CaptureStderr();
	try {
		dfpmin( p, 1e-8, iter, fret, fn );
	} catch ( const MinimizerError& ) {
	}
	testing::internal::GetCapturedStderr();
	EXPECT_LT( p[0], 1.0 );
	EXPECT_GT( p[0], 0.9 ); // it went as far towards the minimum at 2 as the values allow
}

TEST( MinVector, CopiesOwnTheirElements ) {
	MinVector a = vec( { 1, 2, 3 } );
	MinVector b( a );
	MinVector c;
	c = a;
	b[0] = 9, c[1] = 8;
	EXPECT_EQ( a[0], 1.0 );
	EXPECT_EQ( a[1], 2.0 );
	EXPECT_EQ( c.size(), 3 );
	EXPECT_EQ( b.v[0], 9.0 );
	EXPECT_NE( a.v, b.v );
}

} // namespace
