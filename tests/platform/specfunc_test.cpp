// Special functions against closed forms and tabulated values.
#include "specfunc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const double kPi = 3.14159265358979323846;

// Q(n, x) for integer n: exp(-x) sum_{k<n} x^k / k!.
double gammaQInteger( int n, double x ) {
	long double term = 1.0L, sum = 0.0L;
	for ( int k = 0; k < n; k++ ) {
		sum += term;
		term *= x / ( k + 1 );
	}
	return (double)( std::exp( -(long double)x ) * sum );
}

TEST( SpecGammaQ, MatchesClosedForms ) {
	// The statistics example: nu = 10, chi2 = 10 gives Q(5, 5) = 0.4405.
	EXPECT_NEAR( specGammaQ( 5.0, 5.0 ), 0.4405, 5e-5 );
	const struct {
		int n;
		double x;
	} integer[] = { { 1, 0.3 }, { 1, 7.0 }, { 2, 1.5 }, { 5, 5.0 }, { 10, 3.0 }, { 10, 20.0 }, { 30, 30.0 } };
	for ( const auto& c : integer )
		EXPECT_NEAR( specGammaQ( c.n, c.x ), gammaQInteger( c.n, c.x ), 1e-14 ) << c.n << ", " << c.x;
	// Half-integer a = 1/2: Q(1/2, x) = erfc(sqrt(x)).
	for ( double x : { 1e-6, 0.1, 1.0, 4.0, 25.0 } ) {
		const double q = std::erfc( std::sqrt( x ) );
		EXPECT_NEAR( specGammaQ( 0.5, x ), q, 1e-13 * q ) << x;
	}
	EXPECT_EQ( specGammaQ( 3.0, 0.0 ), 1.0 );
	// Chi-square table: P(chi2_nu > x) = 0.05 at x = 3.841459 (nu 1), 18.307038 (nu 10).
	EXPECT_NEAR( specGammaQ( 0.5, 3.841458820694124 / 2 ), 0.05, 1e-12 );
	EXPECT_NEAR( specGammaQ( 5.0, 18.307038053275146 / 2 ), 0.05, 1e-12 );
}

TEST( SpecLogGamma, MatchesFactorialsAndHalfIntegers ) {
	long double fact = 1.0L;
	for ( int n = 1; n <= 30; n++ ) {
		if ( n > 1 ) fact *= n - 1;
		const double expect = (double)std::log( fact );
		EXPECT_NEAR( specLogGamma( n ), expect, 1e-14 * std::max( 1.0, expect ) ) << n;
	}
	EXPECT_NEAR( specLogGamma( 0.5 ), 0.5 * std::log( kPi ), 1e-15 );
	EXPECT_NEAR( specLogGamma( 1.5 ), std::log( 0.5 * std::sqrt( kPi ) ), 1e-15 );
	EXPECT_NEAR( specLogGamma( 1e-8 ), -std::log( 1e-8 ) - 0.5772156649015329 * 1e-8, 1e-12 );
}

TEST( SpecBeta, MatchesClosedFormsAndInvertsThem ) {
	for ( double x : { 0.0, 0.01, 0.3, 0.5, 0.9, 1.0 } ) {
		EXPECT_NEAR( specBetaI( 2.5, 1.0, x ), std::pow( x, 2.5 ), 1e-15 );             // I_x(a, 1) = x^a
		EXPECT_NEAR( specBetaI( 1.0, 3.0, x ), 1.0 - std::pow( 1.0 - x, 3.0 ), 1e-15 ); // I_x(1, b)
	}
	EXPECT_NEAR( specBetaI( 7.0, 7.0, 0.5 ), 0.5, 1e-15 ); // symmetry
	for ( double p : { 0.0, 1e-10, 0.05, 0.5, 0.95, 1.0 } ) {
		EXPECT_NEAR( specBetaIInv( 2.5, 1.0, p ), std::pow( p, 1.0 / 2.5 ), 1e-14 );
		EXPECT_NEAR( specBetaI( 3.5, 12.0, specBetaIInv( 3.5, 12.0, p ) ), p, 1e-13 );
	}
}

// F quantiles: closed forms for d1 = 2, d2 = 2, d1 = d2 = 1, and printed tables.
TEST( SpecFDist, QuantilesMatchClosedFormsAndTables ) {
	// d1 = 2: cdf = 1 - (1 + 2f/d2)^(-d2/2), f = d2/2 ((1-p)^(-2/d2) - 1).
	for ( double d2 : { 1.0, 4.0, 10.0, 57.0 } )
		for ( double p : { 0.05, 0.5, 0.95, 0.999 } )
			EXPECT_NEAR( specFDistQuantile( 2.0, d2, p ), d2 / 2 * ( std::pow( 1 - p, -2 / d2 ) - 1 ),
			             1e-12 * specFDistQuantile( 2.0, d2, p ) );
	// The statistics example: 95 % quantile with 2 and 10 degrees of freedom.
	EXPECT_NEAR( specFDistQuantile( 2.0, 10.0, 0.95 ), 4.1028210151304005, 1e-13 );
	// d1 = d2 = 1: cdf = 2/pi atan(sqrt(f)), f = tan(p pi / 2)^2.
	EXPECT_NEAR( specFDistQuantile( 1.0, 1.0, 0.95 ), std::pow( std::tan( 0.95 * kPi / 2 ), 2 ), 1e-10 );
	// Printed F tables (upper 5 % and 1 % points).
	const struct {
		double d1, d2, p, f;
	} table[] = { { 1, 1, 0.95, 161.4476 }, { 5, 10, 0.95, 3.3258 },  { 4, 30, 0.95, 2.6896 },
	              { 3, 20, 0.99, 4.9382 },  { 10, 10, 0.99, 4.8491 }, { 1, 120, 0.95, 3.9201 } };
	for ( const auto& t : table )
		EXPECT_NEAR( specFDistQuantile( t.d1, t.d2, t.p ), t.f, 5e-5 * t.f ) << t.d1 << ", " << t.d2;
	// The cdf inverts the quantile.
	for ( double p : { 0.01, 0.5, 0.95 } )
		EXPECT_NEAR( specFDistCdf( 3.0, 17.0, specFDistQuantile( 3.0, 17.0, p ) ), p, 1e-13 );
	EXPECT_EQ( specFDistQuantile( 3.0, 17.0, 1.0 ), std::numeric_limits<double>::infinity() );
}

TEST( SpecNormalPdf, DensityValuesAndItsRefusalOfAWidthThatIsNotPositive ) {
	EXPECT_NEAR( specNormalPdf( 0.0, 1.0, 0.0 ), 0.3989422804014327, 1e-16 );
	EXPECT_NEAR( specNormalPdf( 400.0, 10.0, 410.0 ), 0.024197072451914336, 1e-17 ); // one sigma off
	EXPECT_NEAR( specNormalPdf( 5.0, 2.0, 1.0 ), 0.3989422804014327 / 2 * std::exp( -2.0 ), 1e-16 );
	for ( double sig : { 0.0, -1.0, std::nan( "" ) } ) {
		try {
			specNormalPdf( 0.0, sig, 1.0 );
			ADD_FAILURE() << "accepted sig " << sig;
		} catch ( const SpecDomainError& e ) {
			EXPECT_STREQ( e.what(), "bad sig in Normaldist" );
		}
	}
}

TEST( SpecDomain, ArgumentsOutsideTheDomainGiveNaN ) {
	EXPECT_TRUE( std::isnan( specGammaQ( 0.0, 1.0 ) ) );
	EXPECT_TRUE( std::isnan( specGammaQ( 1.0, -1.0 ) ) );
	EXPECT_TRUE( std::isnan( specGammaQ( std::nan( "" ), 1.0 ) ) );
	EXPECT_TRUE( std::isnan( specLogGamma( -1.0 ) ) );
	EXPECT_TRUE( std::isnan( specBetaI( 1.0, 1.0, 1.5 ) ) );
	EXPECT_TRUE( std::isnan( specBetaIInv( 1.0, -1.0, 0.5 ) ) );
	EXPECT_TRUE( std::isnan( specFDistQuantile( 0.0, 10.0, 0.95 ) ) );
	EXPECT_TRUE( std::isnan( specFDistQuantile( 2.0, 10.0, 1.5 ) ) );
}

} // namespace
