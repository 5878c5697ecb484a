// Solver vectors of a fit: the constraint transforms both ways, bounds, and
// the covariance of a linear model against (J^T J)^-1 worked out by hand,
// also under equality rows (the constraint eliminated by hand); variances
// far beyond and below the range of a float held whole, and the floats of
// older records read as they were; whether an error is a value.
#include "fitdata.h"

#include "kineticbase.h"
#include "simsystem.h"

#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdlib.h>

#include <string>

namespace {

TEST( FitVectors, AllFixedOrTiedGivesNoVector ) {
	FitData fd;
	fd.addParameter( "a", 1, 0, CT_FIXED );
	fd.addParameter( "b", 2, 0, CT_NONE )->setRatioMaster( *fd.paramByName( "a" ) );
	double* out = (double*)0x1;
	double *lo = (double*)0x1, *hi = (double*)0x1;
	EXPECT_EQ( 0, fd.createParamVectorFromParams( out, 0 ) );
	EXPECT_EQ( (double*)0x1, out );
	EXPECT_EQ( 0, fd.createParamBoundsVectors( lo, hi ) );
	EXPECT_EQ( (double*)0x1, lo );
}

TEST( FitVectors, TransformsRoundTrip ) {
	FitData fd;
	fd.logRateParams = 1;
	fd.addParameter( "pos", 4, 1, CT_POSITIVE );
	fd.addParameter( "fixed", 7, 0, CT_FIXED );
	fd.addParameter( "neg", -9, 0, CT_NEGATIVE );
	fd.addParameter( "free", -2.5, 0, CT_NONE );
	fd.addParameter( "k+1", 20, 1, CT_BOUNDED );
	fd.addParameter( "zero", 0, 1, CT_BOUNDED );
	fd.addParameter( "tied", 3, 1, CT_NONE )->setRatioMaster( *fd.paramByName( "pos" ) );
	double* x = nullptr;
	ASSERT_EQ( 5, fd.createParamVectorFromParams( x, 0 ) );
	EXPECT_EQ( 2.0, x[0] );
	EXPECT_EQ( 3.0, x[1] );
	EXPECT_EQ( -2.5, x[2] );
	EXPECT_NEAR( log( 20.0 ), x[3], 1e-15 );
	EXPECT_NEAR( log( 1e-15 ), x[4], 1e-12 );
	EXPECT_EQ( -1, fd.paramByName( "fixed" )->fitIndex );
	EXPECT_EQ( -1, fd.paramByName( "tied" )->fitIndex );
	EXPECT_EQ( fd.paramByName( "neg" ), fd.paramByFitIndex( 1 ) );
	// Back from the vector: every value comes back, the tie follows its master.
	fd.updateParamsFromParamVector( x );
	EXPECT_NEAR( 4.0, fd.paramByName( "pos" )->bestFitValue, 1e-15 );
	EXPECT_NEAR( -9.0, fd.paramByName( "neg" )->bestFitValue, 1e-15 );
	EXPECT_NEAR( 20.0, fd.paramByName( "k+1" )->bestFitValue, 1e-12 );
	EXPECT_EQ( 7.0, fd.paramByName( "fixed" )->bestFitValue );
	EXPECT_NEAR( 3.0, fd.paramByName( "tied" )->bestFitValue, 1e-15 );
	// A solver value of -3 means 9 for the positive and -9 for the negative one.
	x[0] = -3;
	x[1] = -3;
	fd.updateParamsFromParamVector( x );
	EXPECT_EQ( 9.0, fd.paramByName( "pos" )->bestFitValue );
	EXPECT_EQ( 4.0, fd.paramByName( "pos" )->bestFitValueLast );
	EXPECT_EQ( -9.0, fd.paramByName( "neg" )->bestFitValue );
	free( x );
}

TEST( FitVectors, BoundsByNameAndProperties ) {
	struct Case {
		const char* name;
		int type;
		double lo, hi;
	} cases[] = { { "scale_2a", 2, 0.9, 1.1 }, { "x_offset_1b", 2, -0.1, 0.1 },
	              { "offset_b", 2, 0, 1e15 }, // no digits: not the offset pattern
	              { "A_e0_m0", 7, 0, 1e15 },   { "k+1", 1, log( 1e-15 ), log( 100.0 ) },
	              { "free", 0, -1e15, 1e15 } };
	FitData fd;
	fd.logRateParams = 1;
	fd.properties.putD( "k+1L", 0 );
	fd.properties.putD( "k+1U", 100 );
	for ( auto& c : cases )
		fd.addParameter( c.name, 1, c.type, strcmp( c.name, "free" ) ? CT_BOUNDED : CT_NONE );
	double *lo = nullptr, *hi = nullptr;
	ASSERT_EQ( 6, fd.createParamBoundsVectors( lo, hi ) );
	for ( int i = 0; i < 6; i++ ) {
		EXPECT_NEAR( cases[i].lo, lo[i], 1e-12 ) << cases[i].name;
		EXPECT_NEAR( cases[i].hi, hi[i], 1e-12 * fmax( 1, fabs( cases[i].hi ) ) ) << cases[i].name;
	}
	EXPECT_NEAR( log( 1e-15 ), fd.paramByName( "k+1" )->lowerBound, 1e-12 );
	EXPECT_NEAR( log( 100.0 ), fd.paramByName( "k+1" )->upperBound, 1e-12 );
	fd.properties.putD( "scaleConstantL", 0.5 );
	free( lo );
	free( hi );
	ASSERT_EQ( 6, fd.createParamBoundsVectors( lo, hi ) );
	EXPECT_EQ( 0.5, lo[0] );
	free( lo );
	free( hi );
}

// The least value of a rate fitted as ln k is 1e-15 of its start: the same
// rate in units a trillion times smaller has a least value a trillion times
// smaller; a start of 0 has 1e-15. A value of 0 enters the solver there.
TEST( FitVectors, TheLeastLogRateFollowsItsStart ) {
	struct Case {
		double start, userLower, floor;
	} cases[] = {
	    { 1, 0, 1e-15 }, { 20, 0, 2e-14 }, { 2e-12, 0, 2e-27 }, { 0, 0, 1e-15 }, { 2e-12, 1e-20, 1e-20 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.start );
		FitData fd;
		fd.logRateParams = 1;
		fd.addParameter( "k+1", c.start, 1, CT_BOUNDED );
		fd.properties.putD( "k+1L", c.userLower );
		EXPECT_DOUBLE_EQ( c.start > 0 ? 1e-15 * c.start : 1e-15,
		                  FitData::logRateFloor( *fd.paramByName( "k+1" ) ) );
		double *lo = nullptr, *hi = nullptr, *x = nullptr;
		ASSERT_EQ( 1, fd.createParamBoundsVectors( lo, hi ) );
		EXPECT_NEAR( log( c.floor ), lo[0], 1e-12 );
		ASSERT_EQ( 1, fd.createParamVectorFromParams( x, 0 ) );
		EXPECT_NEAR( log( c.start > 0 ? c.start : 1e-15 ), x[0], 1e-12 );
		free( lo );
		free( hi );
		free( x );
	}
}

// A straight line y = a + b t through points t = 0, 1, 2, 3: J has the
// columns (1, 1, 1, 1) and t, J^T J = [[4, 6], [6, 14]], its inverse is
// [[14, -6], [-6, 4]] / 20. The off-diagonal is negative and must stay so.
TEST( FitCovariance, LinearModelGivesInverseOfJtJ ) {
	FitData fd;
	fd.addParameter( "a", 1, 0, CT_NONE );
	fd.addParameter( "b", 2, 0, CT_NONE );
	fd.nDataPointsToFit = 4;
	double* x = nullptr;
	ASSERT_EQ( 2, fd.createParamVectorFromParams( x, 0 ) );
	double rowMajor[8], colMajor[8];
	for ( int r = 0; r < 4; r++ ) {
		rowMajor[r * 2] = 1;
		rowMajor[r * 2 + 1] = r;
		colMajor[r] = 1;
		colMajor[4 + r] = r;
	}
	for ( int layout = 0; layout <= 1; layout++ ) {
		fd.computeCovarFromJacobian( x, layout ? rowMajor : colMajor, layout );
		ASSERT_EQ( 2, fd.covariance.rows );
		EXPECT_EQ( zmatF64, fd.covariance.type );
		EXPECT_NEAR( 14.0 / 20, fd.covarianceAt( 0, 0 ), 1e-6 );
		EXPECT_NEAR( -6.0 / 20, fd.covarianceAt( 0, 1 ), 1e-6 );
		EXPECT_NEAR( -6.0 / 20, fd.covarianceAt( 1, 0 ), 1e-6 );
		EXPECT_NEAR( 4.0 / 20, fd.covarianceAt( 1, 1 ), 1e-6 );
	}
	fd.updateParamErrorsFromCovar( 3.0 );
	EXPECT_NEAR( 2 * sqrt( 0.7 ) * 3, fd.paramByName( "a" )->stdErr, 1e-5 );
	EXPECT_NEAR( 2 * sqrt( 0.2 ) * 3, fd.paramByName( "b" )->stdErr, 1e-5 );
	free( x );
}

// With v = x^2 the model's derivative by v is the solver's divided by 2x:
// a model y = v t solved as x gives columns 2 x t; the covariance is that of
// v itself, 1 / sum t^2.
TEST( FitCovariance, ChainRuleOfConstraintsAndZeroSolverValue ) {
	FitData fd;
	fd.addParameter( "v", 4, 0, CT_POSITIVE ); // x = 2
	fd.addParameter( "w", 0, 0, CT_POSITIVE ); // x = 0: not computable
	fd.addParameter( "fix", 5, 0, CT_FIXED );
	fd.nDataPointsToFit = 3;
	double* x = nullptr;
	ASSERT_EQ( 2, fd.createParamVectorFromParams( x, 0 ) );
	// Column-major; the solver's column of w is 2 x t = 0 at x = 0.
	double jac[6] = { 2 * 2 * 1, 2 * 2 * 2, 2 * 2 * 3, 0, 0, 0 };
	fd.computeCovarFromJacobian( x, jac, 0 );
	EXPECT_NEAR( 1.0 / 14, fd.covarianceAt( 0, 0 ), 1e-7 );
	EXPECT_EQ( 0.0, fd.covarianceAt( 1, 1 ) );
	EXPECT_EQ( 0.0, fd.covarianceAt( 0, 1 ) );
	fd.paramByName( "fix" )->stdErr = 9;
	fd.updateParamErrorsFromCovar( 1.0 );
	EXPECT_NEAR( 2 * sqrt( 1.0 / 14 ), fd.paramByName( "v" )->stdErr, 1e-6 );
	EXPECT_EQ( 0.0, fd.paramByName( "w" )->stdErr );
	EXPECT_FALSE( std::isnan( fd.paramByName( "w" )->stdErr ) );
	EXPECT_EQ( 0.0, fd.paramByName( "fix" )->stdErr );
	free( x );
}

// With v = -x^2 the solver's column is the model's times -2x: y = a + v t
// at v = -4 (x = 2) gives solver columns 1 and -4 t, and the covariance of
// (a, v) is that of the straight line, [[14, -6], [-6, 4]] / 20, whose
// off-diagonal keeps its negative sign.
TEST( FitCovariance, NegativeConstraintKeepsTheSignOfTheCovariance ) {
	FitData fd;
	fd.addParameter( "a", 1, 0, CT_NONE );
	fd.addParameter( "v", -4, 0, CT_NEGATIVE );
	fd.nDataPointsToFit = 4;
	double* x = nullptr;
	ASSERT_EQ( 2, fd.createParamVectorFromParams( x, 0 ) );
	ASSERT_EQ( 2.0, x[1] );
	double jac[8];
	for ( int r = 0; r < 4; r++ ) {
		jac[r * 2] = 1;
		jac[r * 2 + 1] = -2.0 * x[1] * r;
	}
	fd.computeCovarFromJacobian( x, jac, 1 );
	EXPECT_NEAR( 14.0 / 20, fd.covarianceAt( 0, 0 ), 1e-6 );
	EXPECT_NEAR( -6.0 / 20, fd.covarianceAt( 0, 1 ), 1e-6 );
	EXPECT_NEAR( -6.0 / 20, fd.covarianceAt( 1, 0 ), 1e-6 );
	EXPECT_NEAR( 4.0 / 20, fd.covarianceAt( 1, 1 ), 1e-6 );
	free( x );
}

// Equality rows on the solver values give the covariance of the problem
// with them eliminated. Plain parameters a, b, c with J = diag(1, 2, 3) under
// a = b: with a = b = u the reduced J has the columns (1, 2, 0) and (0, 0,
// 3), so var a = var b = cov(a, b) = 1/5 and var c = 1/9. A log-fitted rate
// k (solved as x = ln k, at k = e^2) and a plain m under ln k = m, with
// residuals r1 = k and r2 = m: with u = ln k = m, dr/du = (k, 1), var u =
// 1 / (k^2 + 1), so var k = k^2 var u, cov(k, m) = k var u, var m = var u.
TEST( FitCovariance, EqualityRowsGiveTheCovarianceOfTheEliminatedProblem ) {
	{
		FitData fd;
		for ( const char* name : { "a", "b", "c" } )
			fd.addParameter( name, 1, 0, CT_NONE );
		fd.nDataPointsToFit = 3;
		double* x = nullptr;
		ASSERT_EQ( 3, fd.createParamVectorFromParams( x, 0 ) );
		const double jac[9] = { 1, 0, 0, 0, 2, 0, 0, 0, 3 };
		const double row[3] = { 1, -1, 0 };
		fd.computeCovarFromJacobian( x, jac, 1, row, 1 );
		const double expected[3][3] = { { 0.2, 0.2, 0 }, { 0.2, 0.2, 0 }, { 0, 0, 1.0 / 9 } };
		for ( int a = 0; a < 3; a++ )
			for ( int b = 0; b < 3; b++ )
				EXPECT_NEAR( expected[a][b], fd.covarianceAt( a, b ), 1e-6 ) << a << b;
		// Without the row: (J^T J)^-1 = diag(1, 1/4, 1/9).
		fd.computeCovarFromJacobian( x, jac, 1 );
		EXPECT_NEAR( 1.0, fd.covarianceAt( 0, 0 ), 1e-6 );
		EXPECT_NEAR( 0.25, fd.covarianceAt( 1, 1 ), 1e-6 );
		EXPECT_EQ( 0.0, fd.covarianceAt( 0, 1 ) );
		free( x );
	}
	{
		FitData fd;
		fd.logRateParams = 1;
		const double k = exp( 2.0 );
		fd.addParameter( "k", k, PI_REACTION_RATE, CT_BOUNDED );
		fd.addParameter( "m", 2.0, 0, CT_NONE );
		fd.nDataPointsToFit = 2;
		double* x = nullptr;
		ASSERT_EQ( 2, fd.createParamVectorFromParams( x, 0 ) );
		ASSERT_NEAR( 2.0, x[0], 1e-12 );
		const double jac[4] = { k, 0, 0, 1 }; // solver columns: d k / d x = k
		const double row[2] = { 1, -1 };
		fd.computeCovarFromJacobian( x, jac, 1, row, 1 );
		const double u = 1 / ( k * k + 1 );
		EXPECT_NEAR( k * k * u, fd.covarianceAt( 0, 0 ), 1e-6 );
		EXPECT_NEAR( k * u, fd.covarianceAt( 0, 1 ), 1e-6 );
		EXPECT_NEAR( u, fd.covarianceAt( 1, 1 ), 1e-7 );
		free( x );
	}
}

// The straight line above with its parameters in other units: a = u A and
// b = w B fitted as A and B give the columns u and w t, and the covariance
// of (A, B) is that of (a, b) divided by u^2, u w and w^2. A third
// parameter that moves nothing (a column of zeros) has no error in any
// unit: its row and column are 0 (shown as not determined). Inverted in
// the parameters' own units, a column of 1e-9 beside one of 1 lost its
// direction and its variance came out as nearly 0.
TEST( FitCovariance, FollowsTheUnitsOfEveryColumn ) {
	const double units[][2] = { { 1, 1 },      { 1, 1e-9 },  { 1e-9, 1 },    { 1e6, 1e-6 },
	                            { 1e-9, 1e9 }, { 1e9, 1e9 }, { 1e-12, 1e-3 } };
	const double line[2][2] = { { 14.0 / 20, -6.0 / 20 }, { -6.0 / 20, 4.0 / 20 } };
	for ( const auto& unit : units ) {
		SCOPED_TRACE( testing::Message() << "units " << unit[0] << ", " << unit[1] );
		FitData fd;
		fd.addParameter( "A", 1, 0, CT_NONE );
		fd.addParameter( "B", 2, 0, CT_NONE );
		fd.addParameter( "idle", 3, 0, CT_NONE );
		fd.nDataPointsToFit = 4;
		double* x = nullptr;
		ASSERT_EQ( 3, fd.createParamVectorFromParams( x, 0 ) );
		double jac[12];
		for ( int r = 0; r < 4; r++ ) {
			jac[r * 3] = unit[0];
			jac[r * 3 + 1] = unit[1] * r;
			jac[r * 3 + 2] = 0;
		}
		fd.computeCovarFromJacobian( x, jac, 1 );
		for ( int a = 0; a < 2; a++ )
			for ( int b = 0; b < 2; b++ ) {
				const double expected = line[a][b] / ( unit[a] * unit[b] );
				EXPECT_NEAR( expected, fd.covarianceAt( a, b ), 1e-6 * fabs( expected ) ) << a << b;
			}
		for ( int k = 0; k < 3; k++ ) {
			EXPECT_EQ( 0.0, fd.covarianceAt( 2, k ) );
			EXPECT_EQ( 0.0, fd.covarianceAt( k, 2 ) );
		}
		fd.updateParamErrorsFromCovar( 1.0 );
		EXPECT_EQ( 0.0, fd.paramByName( "idle" )->stdErr );
		free( x );
	}
}

// The equality rows' case of the test above: J = diag(1, 2, 3 w) under a =
// b gives var a = var b = cov(a, b) = 1/5 and var c = 1 / (9 w^2), whatever
// the unit w of the parameter the row leaves alone.
TEST( FitCovariance, EqualityRowsFollowTheUnits ) {
	for ( double w : { 1.0, 1e-9, 1e9 } ) {
		SCOPED_TRACE( w );
		FitData fd;
		for ( const char* name : { "a", "b", "c" } )
			fd.addParameter( name, 1, 0, CT_NONE );
		fd.nDataPointsToFit = 3;
		double* x = nullptr;
		ASSERT_EQ( 3, fd.createParamVectorFromParams( x, 0 ) );
		const double jac[9] = { 1, 0, 0, 0, 2, 0, 0, 0, 3 * w };
		const double row[3] = { 1, -1, 0 };
		fd.computeCovarFromJacobian( x, jac, 1, row, 1 );
		const double expected[3][3] = { { 0.2, 0.2, 0 }, { 0.2, 0.2, 0 }, { 0, 0, 1 / ( 9 * w * w ) } };
		for ( int a = 0; a < 3; a++ )
			for ( int b = 0; b < 3; b++ )
				EXPECT_NEAR( expected[a][b], fd.covarianceAt( a, b ), 1e-6 * fabs( expected[a][b] ) )
				    << a << b;
		free( x );
	}
}

// A Jacobian that is not finite gives no error at all.
TEST( FitCovariance, ANonFiniteJacobianGivesNoErrors ) {
	FitData fd;
	fd.addParameter( "a", 1, 0, CT_NONE );
	fd.addParameter( "b", 2, 0, CT_NONE );
	fd.nDataPointsToFit = 3;
	double* x = nullptr;
	ASSERT_EQ( 2, fd.createParamVectorFromParams( x, 0 ) );
	const double jac[6] = { 1, 0, 1, 1, 1, NAN };
	fd.computeCovarFromJacobian( x, jac, 1 );
	ASSERT_EQ( 2, fd.covariance.rows );
	for ( int a = 0; a < 2; a++ )
		for ( int b = 0; b < 2; b++ )
			EXPECT_EQ( 0.0, fd.covarianceAt( a, b ) );
	free( x );
}

// The covariance of a small signal (picomolar in molar) lies far beyond
// the range of a float, that of a large one (molecules per cm3) far below
// it: a parameter moving the residuals by c per unit has the variance
// 1 / c^2, held whole, and its error 2 sigma / c follows c whatever its
// size. Stored as floats, 1e40 and beyond was cut to 3.4e38 and the error
// read 1e10 times too small at c = 1e-30.
TEST( FitCovariance, VariancesBeyondTheRangeOfAFloatAreHeldWhole ) {
	for ( double c : { 1.0, 1e-20, 1e-30, 1e-100, 1e20, 1e30, 1e100 } ) {
		SCOPED_TRACE( c );
		FitData fd;
		fd.addParameter( "a", 1, 0, CT_NONE );
		fd.addParameter( "b", 2, 0, CT_NONE );
		fd.nDataPointsToFit = 2;
		double* x = nullptr;
		ASSERT_EQ( 2, fd.createParamVectorFromParams( x, 0 ) );
		// Residuals r1 = c a + c b, r2 = c b: J' J = c^2 [[1, 1], [1, 2]],
		// its inverse [[2, -1], [-1, 1]] / c^2.
		const double jac[4] = { c, c, 0, c };
		fd.computeCovarFromJacobian( x, jac, 1 );
		ASSERT_EQ( 2, fd.covarianceSize() );
		const double expected[2][2] = { { 2 / ( c * c ), -1 / ( c * c ) },
		                                { -1 / ( c * c ), 1 / ( c * c ) } };
		for ( int i = 0; i < 2; i++ )
			for ( int j = 0; j < 2; j++ )
				EXPECT_NEAR( expected[i][j], fd.covarianceAt( i, j ), 1e-12 * fabs( expected[i][j] ) )
				    << i << j;
		const double sigma = 3e-15;
		fd.updateParamErrorsFromCovar( sigma );
		EXPECT_NEAR( 2 * sigma * sqrt( 2.0 ) / c, fd.paramByName( "a" )->stdErr, 1e-12 * sigma / c );
		EXPECT_NEAR( 2 * sigma / c, fd.paramByName( "b" )->stdErr, 1e-12 * sigma / c );
		free( x );
	}
}

// A covariance beyond what a double holds is no number: its variance
// gives no error (0, not computable), never one made of a clamped value.
TEST( FitCovariance, AVarianceBeyondADoubleGivesNoError ) {
	FitData fd;
	fd.addParameter( "a", 1, 0, CT_NONE );
	fd.nDataPointsToFit = 1;
	double* x = nullptr;
	ASSERT_EQ( 1, fd.createParamVectorFromParams( x, 0 ) );
	const double jac[1] = { 1e-200 }; // variance 1e400
	fd.computeCovarFromJacobian( x, jac, 1 );
	ASSERT_EQ( 1, fd.covarianceSize() );
	EXPECT_EQ( 0.0, fd.covarianceAt( 0, 0 ) );
	fd.updateParamErrorsFromCovar( 1.0 );
	EXPECT_EQ( 0.0, fd.paramByName( "a" )->stdErr );
	free( x );
}

// Records of older versions hold the covariance as floats, an element
// beyond the largest float cut to it: their values read as they were, the
// cut one as no value, and an error made from it is no error.
TEST( FitCovariance, FloatsOfOlderRecordsReadAsTheyWereAndTheCutOnesAsNoValue ) {
	FitData fd;
	fd.addParameter( "a", 1, 0, CT_NONE );
	fd.addParameter( "b", 2, 0, CT_NONE );
	double* x = nullptr;
	ASSERT_EQ( 2, fd.createParamVectorFromParams( x, 0 ) );
	free( x );
	fd.covariance.alloc( 2, 2, zmatF32 );
	fd.covariance.putF( 0, 0, 0.25f );
	fd.covariance.putF( 1, 0, -1.5e-30f );
	fd.covariance.putF( 0, 1, -1.5e-30f );
	fd.covariance.putF( 1, 1, FLT_MAX );
	ASSERT_EQ( 2, fd.covarianceSize() );
	EXPECT_EQ( 0.25, fd.covarianceAt( 0, 0 ) );
	EXPECT_EQ( (double)-1.5e-30f, fd.covarianceAt( 1, 0 ) );
	EXPECT_TRUE( std::isnan( fd.covarianceAt( 1, 1 ) ) );
	fd.updateParamErrorsFromCovar( 2.0 );
	EXPECT_EQ( 2.0, fd.paramByName( "a" )->stdErr );
	EXPECT_EQ( 0.0, fd.paramByName( "b" )->stdErr );
	// Neither a matrix of another type nor one that is not square is a covariance.
	fd.covariance.alloc( 2, 2, zmatS32 );
	EXPECT_EQ( 0, fd.covarianceSize() );
	fd.covariance.alloc( 2, 3, zmatF64 );
	EXPECT_EQ( 0, fd.covarianceSize() );
}

// Whether an error is a value is decided by the variance behind it, when
// it is read: a stored error whose own variance element reads no value (an
// older record's float cut at the largest float, with the error an older
// version built from it; one not finite) is none, and so is an error of 0
// without a positive variance (not determined). An exact fit's 0 beside a
// positive variance is a value, as is an error stored without a
// covariance. A ratio parameter's error is its master's; a fixed one has
// none; another parameter's ordinary variance keeps its error a value.
// Nothing of the record changes.
TEST( FitCovariance, AnErrorIsAValueOnlyWhereItsVarianceIsHeld ) {
	const double sigma = 5.04e-15; // the older version's error: 2 sqrt(FLT_MAX) sigma = 1.86e5
	struct Case {
		const char* what;
		int type; // the covariance's element type; 0 for none
		double variance, stdErr;
		bool held;
	} cases[] = {
	    { "ordinary", zmatF64, 0.25, 1.0, true },
	    { "an older record's float", zmatF32, 0.25, 1.0, true },
	    { "an older record's float cut, its error built from it", zmatF32, FLT_MAX,
	      2 * sqrt( (double)FLT_MAX ) * sigma, false },
	    { "a negative float cut", zmatF32, -FLT_MAX, 1.0, false },
	    { "an infinite variance", zmatF64, INFINITY, 1.0, false },
	    { "a variance not a number", zmatF64, NAN, 1.0, false },
	    { "not determined", zmatF64, 0.0, 0.0, false },
	    { "an exact fit", zmatF64, 0.25, 0.0, true },
	    { "an error without a covariance", 0, 0.0, 1.0, true },
	    { "no error and no covariance", 0, 0.0, 0.0, false },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		FitData fd;
		ParamInfo* a = fd.addParameter( "a", 2, 0, CT_NONE );
		ParamInfo* b = fd.addParameter( "b", 1, 0, CT_NONE );
		ParamInfo* r = fd.addParameter( "r", 4, 0, CT_NONE );
		ParamInfo* f = fd.addParameter( "f", 3, 0, CT_FIXED );
		r->setRatioMaster( *a );
		double* x = nullptr;
		ASSERT_EQ( 2, fd.createParamVectorFromParams( x, 0 ) );
		free( x );
		a->stdErr = c.stdErr;
		b->stdErr = 0.5;
		f->stdErr = 0.0;
		fd.computeRatioParamValues();
		ASSERT_EQ( 2.0 * c.stdErr, r->stdErr );
		if ( c.type ) {
			fd.covariance.alloc( 2, 2, c.type );
			const double held[2][2] = { { c.variance, -0.01 }, { -0.01, 0.0625 } };
			for ( int i = 0; i < 2; i++ )
				for ( int j = 0; j < 2; j++ )
					if ( c.type == zmatF32 )
						fd.covariance.putF( i, j, (float)held[i][j] );
					else
						fd.covariance.putD( i, j, held[i][j] );
		}
		EXPECT_EQ( c.held, fd.errorHeld( *a ) );
		EXPECT_EQ( c.held, fd.errorHeld( *r ) ) << "the master's";
		EXPECT_TRUE( fd.errorHeld( *b ) );
		EXPECT_FALSE( fd.errorHeld( *f ) );
		EXPECT_EQ( c.stdErr, a->stdErr ) << "the stored error stays";
	}
}

TEST( FitVectors, DataToFitInResidualOrder ) {
	SimSystem sim;
	ASSERT_EQ( 1, sim.build( "A = B", 2 ) );
	KineticTrace d0( 2, 8 ), d1( 1, 8 );
	for ( int t = 0; t < 5; t++ ) {
		double v0[2] = { 10.0 + t, 20.0 + t }, v1 = 30.0 + t;
		d0.add( t, v0 );
		d1.add( t, &v1 );
	}
	fitDataContext& c0 = sim.e( 0 ).fitContext;
	c0.nObservables = 2;
	c0.fitObservable[0] = c0.fitObservable[1] = 1;
	c0.dataTrace[0] = c0.dataTrace[1] = &d0;
	c0.dataSignal[1] = 1;
	c0.firstPoint[0] = 1;
	c0.nPoints[0] = 2;
	c0.firstPoint[1] = 3;
	c0.nPoints[1] = 2;
	fitDataContext& c1 = sim.e( 1 ).fitContext;
	c1.nObservables = 1;
	c1.fitObservable[0] = 1;
	c1.dataTrace[0] = &d1;
	c1.nPoints[0] = 1;
	FitData fd;
	fd.fitSystem = &sim.s;
	fd.nDataPointsToFit = 5;
	double* v = fd.getDataToFit( nullptr );
	double want[5] = { 11, 12, 23, 24, 30 };
	for ( int i = 0; i < 5; i++ )
		EXPECT_EQ( want[i], v[i] );
	free( v );
	// A whole spectrum (every element of a 2-row trace) in storage order.
	c0.fitObservable[1] = 0;
	c0.firstPoint[0] = 0;
	c0.nPoints[0] = 10;
	fd.nDataPointsToFit = 11;
	double into[11];
	EXPECT_EQ( into, fd.getDataToFit( into ) );
	EXPECT_EQ( 10.0, into[0] );
	EXPECT_EQ( 20.0, into[1] );
	EXPECT_EQ( 24.0, into[9] );
	EXPECT_EQ( 30.0, into[10] );
	for ( int i = 0; i < 2; i++ ) {
		sim.e( i ).fitContext.dataTrace[0] = sim.e( i ).fitContext.dataTrace[1] = nullptr;
	}
}

TEST( FitPrint, ScaleFactorAndConstraintTails ) {
	struct Case {
		double chi2;
		int dof, scaled;
		const char* want;
	} cases[] = { { 4, 1, 0, "c=2," }, { 0.25, 1, 0, "c=1," }, { 4, 1, 1, "c=1," }, { 4, 0, 0, "c=1," } };
	for ( auto& c : cases ) {
		FitData fd;
		fd.chi2 = c.chi2;
		fd.degreesOfFreedom = c.dof;
		fd.normalizeType = 1;
		if ( c.scaled ) fd.properties.putI( "errorsScaledBySigma", 1 );
		ParamInfo* m = fd.addParameter( "k+1", 2, 1, CT_BOUNDED );
		m->lowerBound = 0.5;
		m->upperBound = 8;
		m->stdErr = 0.25;
		fd.addParameter( "k-1", 4, 1, CT_NONE )->setRatioMaster( *m );
		::testing::internal::CaptureStdout();
		fd.print();
		std::string out = ::testing::internal::GetCapturedStdout();
		EXPECT_NE( std::string::npos, out.find( c.want ) ) << out;
		EXPECT_NE( std::string::npos, out.find( "normalizeType=Sigma" ) ) << out;
		EXPECT_NE( std::string::npos, out.find( " [ 0.5, 8 ]" ) ) << out;
		EXPECT_NE( std::string::npos, out.find( " ( == 2 * k+1 )" ) ) << out;
		EXPECT_NE( std::string::npos, out.find( " B k+1 " ) ) << out;
	}
}

} // namespace
