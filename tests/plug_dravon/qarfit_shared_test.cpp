// Starting guesses for exponential fits: the rates of every model, the sample
// times, and exact recovery of amplitudes and constant from multi-exponential
// data whose rates are the assumed ones.
#include "qarfit_shared.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

const double LN64 = 4.1588830833596715;

struct ModelCase {
	int numExps;           // exponential terms
	bool linear;           // with a linear term
	double multipliers[4]; // expected multipliers, fastest first
	double lastFraction;   // expected reported reciprocal
};

const ModelCase models[] = {
    { 0, true, {}, 0.0 },
    { 1, false, { 1 }, 0.0 },
    { 2, false, { 6, 1 }, 0.0 },
    { 3, false, { 8, 3, 1 }, 0.0 },
    { 4, false, { 8, 3, 2, 1 }, 0.0 },
    { 1, true, { 4 }, 0.25 },
    { 2, true, { 10, 3 }, 1.0 / 3 },
    { 3, true, { 10, 3, 2 }, 0.5 },
};

} // namespace

TEST( QarfitRates, EveryModelTakesItsMultipliersOfTheRateUnit ) {
	const double t0 = 0.5, t1 = 10.5;
	for ( const ModelCase& mc : models ) {
		int n = mc.numExps + 1;
		VectorN rates( n );
		double frac = -1;
		get_assumed_rates( n, t0, t1, mc.numExps, mc.linear, &frac, rates );
		for ( int i = 0; i < mc.numExps; i++ ) {
			EXPECT_DOUBLE_EQ( LN64 / ( t1 - t0 ) * mc.multipliers[i], rates[i] ) << mc.numExps << mc.linear;
		}
		EXPECT_EQ( 0.0, rates[mc.numExps] );
		EXPECT_DOUBLE_EQ( mc.lastFraction, frac );
		get_assumed_rates( n, t0, t1, mc.numExps, mc.linear, nullptr, rates ); // null fraction is allowed
	}
}

// With a window of 6 the rate unit is LN64/6, so the multipliers 6 and 1 give rates LN64 and
// LN64/6; the sample times below are window/multiplier, 6/6 = 1 and 6/1 = 6, and the constant's
// slot gets time 0.
TEST( QarfitRates, TwoExponentialsOverAWindowOfSix ) {
	VectorN rates( 3 ), times( 3 );
	get_assumed_rates( 3, 0.0, 6.0, 2, false, nullptr, rates );
	EXPECT_DOUBLE_EQ( 4.1588830833596715, rates[0] );
	EXPECT_DOUBLE_EQ( 0.6931471805599453, rates[1] );
	EXPECT_EQ( 0.0, rates[2] );
	get_desired_sample_times( 3, rates, 0.0, 6.0, times );
	EXPECT_DOUBLE_EQ( 1.0, times[0] );
	EXPECT_DOUBLE_EQ( 6.0, times[1] );
	EXPECT_EQ( 0.0, times[2] );
}

// With no exponential terms the single slot belongs to the constant: its rate is 0, the reported
// fraction is 0 and its sample time is the window start.
TEST( QarfitRates, LinearModelWithoutExponentials ) {
	VectorN rates( 1 ), times( 1 );
	double frac = -1;
	get_assumed_rates( 1, 2.0, 5.0, 0, true, &frac, rates );
	EXPECT_EQ( 0.0, rates[0] );
	EXPECT_EQ( 0.0, frac );
	get_desired_sample_times( 1, rates, 2.0, 5.0, times );
	EXPECT_EQ( 2.0, times[0] );

	// M = [1]: the constant is the sample less the known linear term
	VectorN samps( 1 ), amps( 1 );
	// The constant's rate slot is reused as the known slope: 7 − 0.5·4 = 5 is the constant left
	// over.
	rates[0] = 0.5;
	times[0] = 4.0;
	samps[0] = 7.0;
	guess_amplitudes( 0, rates, times, samps, amps );
	EXPECT_DOUBLE_EQ( 5.0, amps[0] );
}

// Every model is checked: n samples at the engine's times with n unknowns (the amplitudes plus the
// constant) form a square system, so exact data should be solved back to within 1e-9.
TEST( QarfitGuess, ExactMultiExponentialDataGiveBackRatesAmplitudesAndConstant ) {
	// Data made with the very rates the model assumes, sampled where the
	// fitting engine samples: the rates come back, and the interpolation
	// returns the amplitudes and the constant.
	const double window = 3.0;
	const double trueAmps[] = { 2.0, -1.5, 0.75, 4.0 };
	const double trueConst = 0.3, trueSlope = -0.2;
	for ( const ModelCase& mc : models ) {
		int n = mc.numExps + 1;
		VectorN rates( n ), times( n ), samps( n ), amps( n );
		get_assumed_rates( n, 0.0, window, mc.numExps, mc.linear, nullptr, rates );
		double slope = mc.linear ? trueSlope : 0.0;
		for ( int i = 0; i < mc.numExps; i++ ) {
			EXPECT_NEAR( mc.multipliers[i] * LN64 / window, rates[i], 1e-12 );
		}
		// The slot after the exponential rates carries the slope, which guess_amplitudes subtracts
		// as slope·t. For models without a linear term it is 0, so the data are purely exponential
		// plus a constant.
		rates[mc.numExps] = slope;
		get_desired_sample_times( n, rates, 0.0, window, times );
		for ( int i = 0; i < mc.numExps; i++ )
			EXPECT_NEAR( window / mc.multipliers[i], times[i], 1e-12 );
		for ( int s = 0; s < n; s++ ) {
			double t = times[s], y = trueConst + slope * t;
			for ( int i = 0; i < mc.numExps; i++ )
				y += trueAmps[i] * exp( -rates[i] * t );
			samps[s] = y;
		}
		guess_amplitudes( mc.numExps, rates, times, samps, amps );
		for ( int i = 0; i < mc.numExps; i++ ) {
			EXPECT_NEAR( trueAmps[i], amps[i], 1e-9 ) << "model " << mc.numExps << " linear " << mc.linear;
		}
		EXPECT_NEAR( trueConst, amps[mc.numExps], 1e-9 ) << "model " << mc.numExps << " linear " << mc.linear;
	}
}

TEST( QarfitGuess, SingleExponentialOverLn64 ) {
	VectorN rates( 2 ), times( 2 ), samps( 2 ), amps( 2 );
	// A window of LN64 makes the unit rate exactly 1, so the single term is sampled at t = LN64
	// and the constant at t = 0.
	get_assumed_rates( 2, 0.0, LN64, 1, false, nullptr, rates );
	EXPECT_NEAR( 1.0, rates[0], 1e-15 );
	get_desired_sample_times( 2, rates, 0.0, LN64, times );
	EXPECT_NEAR( LN64, times[0], 1e-14 );
	EXPECT_EQ( 0.0, times[1] );
	for ( int i = 0; i < 2; i++ )
		samps[i] = 2.0 * exp( -times[i] ) + 3.0;
	guess_amplitudes( 1, rates, times, samps, amps );
	EXPECT_NEAR( 2.0, amps[0], 1e-12 );
	EXPECT_NEAR( 3.0, amps[1], 1e-12 );
}

TEST( QarfitGuess, ZeroPivotGivesAllOnesAndSaysSo ) {
	VectorN rates( 2 ), times( 2 ), samps( 2 ), amps( 2 );
	rates[0] = 1.0;
	rates[1] = 0.0;
	// With every time at zero, both rows of the interpolation matrix are [1, 1]. The LU
	// decomposition then divides by zero, and guess_amplitudes prints the error and fills the
	// amplitudes with ones instead.
	times.fill( 0.0 );
	samps[0] = 5.0;
	samps[1] = 6.0;
	testing::internal::CaptureStdout();
	guess_amplitudes( 1, rates, times, samps, amps );
	EXPECT_EQ( "Exception in LU system. Using all ones as guess.\n"
	           "MatrixN error 1 : Division by zero in matrix_lu_decompose.\n",
	           testing::internal::GetCapturedStdout() );
	EXPECT_EQ( 1.0, amps[0] );
	EXPECT_EQ( 1.0, amps[1] );
}

using QarfitDeathTest = ::testing::Test;

// The pairs (0 terms, no linear) and (4 terms, linear) are no model and exit with "Invalid model".
// A rates vector whose length differs from num_rates, or samps of another length than the others,
// also ends the process with status 1.
TEST_F( QarfitDeathTest, PairsThatAreNoModelAndWrongSizesAreFatal ) {
	VectorN r1( 1 ), r5( 5 ), r2( 2 );
	EXPECT_EXIT( get_assumed_rates( 1, 0, 1, 0, false, nullptr, r1 ), ::testing::ExitedWithCode( 1 ),
	             "Invalid model" );
	EXPECT_EXIT( get_assumed_rates( 5, 0, 1, 4, true, nullptr, r5 ), ::testing::ExitedWithCode( 1 ),
	             "Invalid model" );
	EXPECT_EXIT( get_assumed_rates( 3, 0, 1, 2, false, nullptr, r2 ), ::testing::ExitedWithCode( 1 ),
	             "rates.n == num_rates" );
	VectorN t2( 2 ), s3( 3 ), a2( 2 );
	EXPECT_EXIT( guess_amplitudes( 1, r2, t2, s3, a2 ), ::testing::ExitedWithCode( 1 ), "samps.n == n" );
}
