// Random numbers: the twister against an independent MT19937, the ranges of
// the uniform draws, and the distributions against their closed forms.
#include "zrand.h"

#include "freshprocess.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <random>
#include <sstream>

// The standard library's MT19937 loaded with the state that the 1998 seeding
// (word 0 = seed, word i = 69069 * word i-1) gives, index at the block's end.
static std::mt19937 referenceTwister( uint32_t seed ) {
	// The text is the 624 state words followed by the index, which is the form std::mt19937 reads
	// with >>.
	std::ostringstream state;
	uint32_t w = seed;
	for ( int i = 0; i < 624; i++ ) {
		state << w << ' ';
		// Unsigned multiplication wraps modulo 2^32, which keeps every word 32 bits wide.
		w = 69069u * w;
	}
	// An index of 624 makes the engine regenerate the whole block before its first output, as a
	// freshly seeded twister does.
	state << 624;
	std::mt19937 ref;
	std::istringstream in( state.str() );
	in >> ref;
	// A failed read would mean the text did not match the engine's stream format.
	EXPECT_FALSE( in.fail() );
	return ref;
}

static void expectUnseededTwisterMatchesReference() {
	std::mt19937 ref = referenceTwister( 4357 );
	for ( int i = 0; i < 2000; i++ )
		ASSERT_EQ( ref(), zrandU32() ) << "output " << i;
}

TEST( Zrand, UnseededTwisterMatchesReferenceSeededWith4357 ) {
	// Nothing may have seeded the twister yet: checked in a process of its own.
	EXPECT_IN_FRESH_PROCESS( expectUnseededTwisterMatchesReference() );
}

TEST( Zrand, SeededTwisterMatchesReference ) {
	// Reseeding before each run must restart the sequence; any leftover state would break the
	// match on the first output.
	for ( uint32_t seed : { 4357u, 1u, 20240302u } ) {
		zrandSeed( seed );
		std::mt19937 ref = referenceTwister( seed );
		for ( int i = 0; i < 1500; i++ )
			ASSERT_EQ( ref(), zrandU32() ) << "seed " << seed << " output " << i;
	}
}

TEST( Zrand, SeedFromTimeIsRepeatable ) {
	// The seed taken from the time is returned, and seeding with it again reproduces the first
	// draw that followed.
	unsigned int seed = zrandSeedFromTime();
	EXPECT_LT( seed, 1000000u );
	unsigned int a = zrandU32();
	zrandSeed( seed );
	EXPECT_EQ( a, zrandU32() );
}

TEST( Zrand, UniformDrawsStayInTheirRanges ) {
	zrandSeed( 7 );
	// Equal bounds return that bound.
	EXPECT_EQ( 5, zrandI( 5, 5 ) );
	EXPECT_EQ( -3, zrandFastI( -3, -3 ) );
	EXPECT_EQ( 4, zrandNRI( 4, 4 ) );
	int seen[10] = { 0 };
	for ( int i = 0; i < 20000; i++ ) {
		// The upper bound is excluded: zrandI(0, 10) yields 0 to 9.
		int v = zrandI( 0, 10 );
		ASSERT_GE( v, 0 );
		ASSERT_LE( v, 9 );
		seen[v]++;
		float f = zrandF( 0, 1 );
		ASSERT_GE( f, 0.0f );
		ASSERT_LE( f, 1.0f );
		double d = zrandD( -2, 2 );
		ASSERT_GE( d, -2.0 );
		ASSERT_LE( d, 2.0 );
		// Reversed bounds are accepted: zrandFastI(10, 3) yields 3 to 9.
		int fi = zrandFastI( 10, 3 );
		ASSERT_GE( fi, 3 );
		ASSERT_LT( fi, 10 );
		double fd = zrandFastD( 1, -1 );
		ASSERT_GE( fd, -1.0 );
		ASSERT_LT( fd, 1.0 );
		int n = zrandNRI( -5, 5 );
		ASSERT_GE( n, -5 );
		ASSERT_LT( n, 5 );
		// Only that the draw completes is checked here; its value is not.
		int w = zrandI( -2147483647 - 1, 2147483647 ); // a span wider than an int
		(void)w;
	}
	// 20000 draws over 10 values give about 2000 each, so 1500 leaves room for chance.
	for ( int c : seen )
		EXPECT_GT( c, 1500 );
}

TEST( Zrand, BiasDrawsFollowTheirWeights ) {
	zrandSeed( 11 );
	// The only nonzero weight is at index 1, so every draw must return 1.
	int oneWeight[] = { 0, 5, 0 };
	for ( int i = 0; i < 200; i++ )
		ASSERT_EQ( 1, zrandBiasI( oneWeight, 3, -1 ) );

	// With every weight zero the third argument decides: -1 gives the last index each time, 0
	// spreads draws over all four, about 1000 each for 4000 draws.
	int zeros[] = { 0, 0, 0, 0 };
	for ( int i = 0; i < 50; i++ )
		ASSERT_EQ( 3, zrandBiasI( zeros, 4, -1 ) );
	int hits[4] = { 0 };
	for ( int i = 0; i < 4000; i++ )
		hits[zrandBiasI( zeros, 4, 0 )]++;
	for ( int h : hits )
		EXPECT_GT( h, 800 );
	// No weights and a count of 0 give -1.
	EXPECT_EQ( -1, zrandBiasI( nullptr, 0, -1 ) );

	int weights[] = { 1, 3 };
	int second = 0;
	const int n = 40000;
	// Index 1 has weight 3 of 4, so summing the returned indices counts its picks, about 0.75 of
	// n.
	for ( int i = 0; i < n; i++ )
		second += zrandBiasI( weights, 2, -1 );
	EXPECT_NEAR( 0.75, (double)second / n, 0.01 );
}

TEST( Zrand, GaussianHasUnitVarianceAndZeroMean ) {
	zrandSeed( 3 );
	const int n = 200000;
	double sum = 0, sum2 = 0;
	int within1 = 0;
	for ( int i = 0; i < n; i++ ) {
		double g = zrandGaussianF();
		sum += g;
		sum2 += g * g;
		if ( fabs( g ) < 1 ) within1++;
	}
	double mean = sum / n;
	EXPECT_NEAR( 0.0, mean, 0.01 );
	// Variance is taken as the mean of g squared minus the squared mean.
	EXPECT_NEAR( 1.0, sum2 / n - mean * mean, 0.015 );
	// For a unit normal, P(|g| < 1) = erf(1 / sqrt(2)).
	EXPECT_NEAR( erf( 1 / sqrt( 2.0 ) ), (double)within1 / n, 0.005 ); // 0.6827
}

TEST( Zrand, NormalizedGaussianOfZeroWidthIsOneHalf ) {
	for ( int i = 0; i < 100; i++ )
		ASSERT_EQ( 0.5f, zrandGaussianNormalizedF( 0 ) );
	for ( int i = 0; i < 1000; i++ ) {
		float v = zrandGaussianNormalizedF( 10 );
		ASSERT_GE( v, 0.0f );
		ASSERT_LE( v, 1.0f );
	}
}

TEST( Zrand, ZipfOfPowerTwoPicksOneWithProbabilitySixOverPiSquared ) {
	zrandSeed( 5 );
	const int n = 100000;
	int ones = 0, twos = 0;
	for ( int i = 0; i < n; i++ ) {
		// For power 2, P(k) = k^-2 / zeta(2) with zeta(2) = pi^2 / 6, so P(1) = 6 / pi^2 and P(2)
		// is a quarter of that.
		double x = zrandZipf( 2.0 );
		ASSERT_GE( x, 1.0 );
		ASSERT_EQ( x, floor( x ) );
		if ( x == 1 ) ones++;
		if ( x == 2 ) twos++;
	}
	double zeta2 = M_PI * M_PI / 6;
	EXPECT_NEAR( 1 / zeta2, (double)ones / n, 0.006 );         // 0.6079
	EXPECT_NEAR( 1 / ( 4 * zeta2 ), (double)twos / n, 0.005 ); // 0.1520
}
