// Scalar, statistics and geometry routines against hand values and
// closed-form truths.
#include "zmathtools.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

// ==== integers and angles ====================================================

TEST( ZMathScalar, PowersOfTwo ) {
	// Each row gives an input, the expected zmathIsPow2 result and the expected zmathNextPow2
	// result. The edge rows are worth knowing. 0 and 1 count as powers and round up to 2.
	// 1073741825 gives 0, because the next power, 2^31, no longer fits an int. INT_MIN, whose only
	// set bit is the sign bit, counts as a power and gives 2, and so does -4's round-up.
	struct Case {
		int x, isPow2, next;
	};
	const Case cases[] = {
	    { 0, 1, 2 },          { 1, 1, 2 },       { 2, 1, 2 },       { 3, 0, 4 },
	    { 6, 0, 8 },          { 17, 0, 32 },     { 1024, 1, 1024 }, { 1073741824, 1, 1073741824 },
	    { 1073741825, 0, 0 }, { INT_MIN, 1, 2 }, { -4, 0, 2 } };
	for ( const Case& c : cases ) {
		// Streaming x into each expectation names the failing row, since the loop alone would not.
		EXPECT_EQ( c.isPow2, zmathIsPow2( c.x ) ) << c.x;
		EXPECT_EQ( c.next, zmathNextPow2( c.x ) ) << c.x;
	}
}

TEST( ZMathScalar, RoundingAndAngleUnits ) {
	EXPECT_EQ( 3, zmathRoundToInt( 2.5 ) );
	EXPECT_EQ( -2, zmathRoundToInt( -2.5 ) );
	EXPECT_EQ( -3, zmathRoundToInt( -2.6f ) );
	EXPECT_EQ( 2, zmathRoundToInt( 2.49f ) );
	EXPECT_DOUBLE_EQ( M_PI, zmathDegToRadD( 180.0 ) );
	EXPECT_FLOAT_EQ( (float)M_PI / 2, zmathDegToRadF( 90.0f ) );
	EXPECT_DOUBLE_EQ( 90.0, zmathRadToDegD( M_PI / 2 ) );
	EXPECT_FLOAT_EQ( 180.0f, zmathRadToDegF( (float)M_PI ) );
}

TEST( ZMathScalar, AngleNormalisation ) {
	// tp is the period the normalisers wrap by. The expected results lie in the closed range [0,
	// tp]. For example, 1 + 3·tp comes back to 1 and -1 becomes tp - 1.
	const double tp = 6.283185307179586;
	EXPECT_NEAR( 1.0, zmathAngleNormalizeD( 1.0 + 3 * tp ), 1e-12 );
	EXPECT_NEAR( tp - 1.0, zmathAngleNormalizeD( -1.0 ), 1e-12 );
	// The upper end is kept, not wrapped to 0, so the range is closed at both ends.
	EXPECT_EQ( tp, zmathAngleNormalizeD( tp ) );
	EXPECT_EQ( 6.2831855f, zmathAngleNormalizeF( 6.2831855f ) );
	EXPECT_EQ( 6.2831855f, zmathAngleNormalize( 6.2831855f ) );
	// Two whole float periods are removed or added. The 1e-5 tolerance absorbs the rounding of
	// 2·6.2831855f.
	EXPECT_NEAR( 0.5f, zmathAngleNormalizeF( 0.5f - 2 * 6.2831855f ), 1e-5 );
	EXPECT_NEAR( 0.5f, zmathAngleNormalize( 0.5f + 2 * 6.2831855f ), 1e-5 );
}

// At these magnitudes, subtracting one period cannot change a float: near 3e9 the float spacing is
// already 256. So the test only demands that the call returns and lands in [0, period].
TEST( ZMathScalar, AngleNormalisationOfHugeOrInfiniteAnglesTerminates ) {
	for ( float a : { 3e9f, -7e12f, 1e30f } ) {
		float f = zmathAngleNormalizeF( a ), g = zmathAngleNormalize( a );
		EXPECT_GE( f, 0.0f );
		EXPECT_LE( f, 6.2831855f );
		EXPECT_GE( g, 0.0f );
		EXPECT_LE( g, 6.2831855f );
	}
	double d = zmathAngleNormalizeD( 1e300 );
	EXPECT_GE( d, 0.0 );
	EXPECT_LE( d, 6.283185307179586 );
	// An infinite angle yields NaN instead of a value in range.
	EXPECT_TRUE( std::isnan( zmathAngleNormalizeD( INFINITY ) ) );
	EXPECT_TRUE( std::isnan( zmathAngleNormalize( -INFINITY ) ) );
}

// ==== statistics =============================================================

TEST( ZMathStats, MeanMedianDeviationOfEveryElementType ) {
	// The constant is the deviation with an n−1 denominator. The sorted {1,2,3,4} has offsets ±1.5
	// and ±0.5 from the mean 2.5, whose squares sum to 5, and 5 / 3 gives the value.
	const double sd = 1.2909944487358056; // sqrt(5/3)
	double xd[] = { 4, 1, 3, 2 }, wd[4], mean, median, dev;
	// With an even count, the median is the mean of the two middle sorted values, here (2 + 3) /
	// 2.
	zmathStatsD( xd, wd, 4, &mean, &median, &dev );
	EXPECT_DOUBLE_EQ( 2.5, mean );
	EXPECT_DOUBLE_EQ( 2.5, median );
	EXPECT_DOUBLE_EQ( sd, dev );
	EXPECT_EQ( 1.0, wd[0] ); // a given work buffer returns the sorted copy
	EXPECT_EQ( 4.0, wd[3] );
	EXPECT_EQ( 4.0, xd[0] ); // the input is not touched

	float fm, fmed, fdev;
	float xf[] = { 4, 1, 3, 2 };
	// These calls accept nullptr for the work buffer.
	zmathStatsF( xf, nullptr, 4, &fm, &fmed, &fdev );
	EXPECT_FLOAT_EQ( 2.5f, fmed );
	EXPECT_FLOAT_EQ( (float)sd, fdev );
	int xi[] = { 4, 1, 3, 2 };
	zmathStatsI( xi, nullptr, 4, &fm, &fmed, &fdev );
	EXPECT_FLOAT_EQ( 2.5f, fm );
	EXPECT_FLOAT_EQ( 2.5f, fmed );
	// The sum 200 + 250 + 10 = 460 must not wrap at 8 bits. The median is the middle of the sorted
	// 10, 200, 250, which is 200.
	unsigned char ub[] = { 200, 250, 10 };
	zmathStatsUB( ub, nullptr, 3, &fm, &fmed, &fdev );
	EXPECT_FLOAT_EQ( 460.0f / 3, fm );
	EXPECT_FLOAT_EQ( 200.0f, fmed );
	signed char sb[] = { -100, 20, -3 };
	// The signed-char variant sorts into an int work buffer, whose first entry is the smallest
	// value, -100. Passing null for the mean and deviation skips those two outputs.
	int work[3];
	zmathStatsSB( sb, work, 3, nullptr, &fmed, nullptr );
	EXPECT_FLOAT_EQ( -3.0f, fmed );
	EXPECT_EQ( -100, work[0] );
	// The median (60000 + 1) / 2 = 30000.5 must be formed without 16-bit wraparound.
	unsigned short us[] = { 60000, 1 };
	zmathStatsUS( us, nullptr, 2, &fm, &fmed, &fdev );
	EXPECT_FLOAT_EQ( 30000.5f, fmed );
	// Both offsets from the mean 0 are 5. Their squares sum to 50, and dividing by 2 − 1 gives the
	// deviation sqrt(50).
	short ss[] = { -5, 5 };
	zmathStatsSS( ss, nullptr, 2, &fm, &fmed, &fdev );
	EXPECT_FLOAT_EQ( 0.0f, fm );
	EXPECT_FLOAT_EQ( (float)sqrt( 50.0 ), fdev );
}

TEST( ZMathStats, EmptyAndSingleArrays ) {
	// The 9s are sentinels. An empty array overwrites all three outputs with 0, and a single value
	// gives deviation 0, even though n−1 is then zero.
	double mean = 9, median = 9, dev = 9;
	zmathStatsD( nullptr, nullptr, 0, &mean, &median, &dev );
	EXPECT_EQ( 0.0, mean );
	EXPECT_EQ( 0.0, median );
	EXPECT_EQ( 0.0, dev );
	double one[] = { 7 };
	zmathStatsD( one, nullptr, 1, &mean, &median, &dev );
	EXPECT_EQ( 7.0, mean );
	EXPECT_EQ( 7.0, median );
	EXPECT_EQ( 0.0, dev );
}

TEST( ZMathStats, Comparators ) {
	double a = 1, b = 2, nan = NAN;
	EXPECT_EQ( -1, doubleCompare( &a, &b ) );
	EXPECT_EQ( 1, doubleCompare( &b, &a ) );
	// A NaN operand compares as equal, returning 0.
	EXPECT_EQ( 0, doubleCompare( &a, &nan ) );
	float fa = 3, fb = 3;
	EXPECT_EQ( 0, floatCompare( &fa, &fb ) );
	int i = 5, j = 9, big = INT_MAX, neg = -1;
	// intCompare returns the plain difference, 5 − 9 = −4. The descending variant returns the
	// negation, 4.
	EXPECT_EQ( -4, intCompare( &i, &j ) );
	EXPECT_EQ( 4, intCompareDescending( &i, &j ) );
	EXPECT_EQ( INT_MIN, intCompare( &big, &neg ) ); // wraps around
}

TEST( ZMathStats, HistogramMedianAndEnclosedMean ) {
	// Entries are counts per bin, totalling 4. The third argument acts as that total: -1 gives the
	// same 1.5 as the true total 4. With 100, half is 50, which no running sum of the bins
	// reaches, so the result is 0.
	int h[] = { 1, 2, 1 };
	EXPECT_DOUBLE_EQ( 1.5, zmathMedianI( h, 3, -1 ) );
	EXPECT_DOUBLE_EQ( 1.5, zmathMedianI( h, 3, 4 ) );
	EXPECT_EQ( 0.0, zmathMedianI( h, 0, -1 ) );
	EXPECT_EQ( 0.0, zmathMedianI( h, 3, 100 ) ); // no bin reaches half

	// The counts total 20, and the result is the count-weighted mean of the bin indices inside the
	// window. In the second call, fraction 0.1 gives threshold int(2.0) = 2. Bin 5 alone already
	// holds 10, yet the window still grows, to bins {4,5}, because index 6 does not exist: the
	// mean is (4·1 + 5·10) / 11.
	int g[] = { 0, 2, 6, 1, 1, 10 };
	// threshold int(20·0.4) = 8: window {1,2,3} holds 9 > 8
	EXPECT_DOUBLE_EQ( ( 2.0 + 12 + 3 ) / 9, zmathEnclosedMean( g, 6, 2, 0.4 ) );
	// the window grows once even when the centre alone holds enough
	EXPECT_DOUBLE_EQ( ( 4.0 + 50 ) / 11, zmathEnclosedMean( g, 6, 5, 0.1 ) );
	// A fraction of 1.0 sets the threshold at 20. The whole histogram holds exactly 20, never
	// more, so no window qualifies and the result is 0.
	EXPECT_EQ( 0.0, zmathEnclosedMean( g, 6, 2, 1.0 ) ); // never more than all
	EXPECT_EQ( 0.0, zmathEnclosedMean( g, 0, 0, 0.5 ) );
}

TEST( ZMathStats, CorrelationAndRegression ) {
	int xi[] = { 1, 2, 3, 4 }, yi[] = { 2, 4, 6, 8 }, zi[] = { 8, 6, 4, 2 };
	// The pairs yi = 2·xi and zi = 10 − 2·xi are exact linear relations, with r = +1 and −1.
	EXPECT_DOUBLE_EQ( 1.0, zmathPearsonI( xi, yi, 4 ) );
	EXPECT_DOUBLE_EQ( -1.0, zmathPearsonI( xi, zi, 4 ) );
	// Both means are 2. The offsets are (−1,0,1) and (−1,1,0), so the sum of products is 1 and
	// each sum of squares is 2: 1 / sqrt(2·2) = 0.5.
	double xd[] = { 1, 2, 3 }, yd[] = { 1, 3, 2 };
	EXPECT_DOUBLE_EQ( 0.5, zmathPearsonD( xd, yd, 3 ) );
	float xf[] = { 1, 2, 3 }, yf[] = { 1, 3, 2 };
	EXPECT_FLOAT_EQ( 0.5f, zmathPearsonF( xf, yf, 3 ) );

	// The points lie on y = 2 + 3x, so the regression must return intercept 2, slope 3 and r 1
	// through its reference outputs.
	FVec2 line[] = { FVec2( 1, 5 ), FVec2( 2, 8 ), FVec2( 3, 11 ), FVec2( 4, 14 ) };
	float icpt = 0, slope = 0, r = 0;
	ASSERT_TRUE( zmathLinearRegression2f( line, 4, icpt, slope, r ) );
	EXPECT_NEAR( 2.0f, icpt, 1e-5 );
	EXPECT_NEAR( 3.0f, slope, 1e-5 );
	EXPECT_NEAR( 1.0f, r, 1e-5 );
	FVec2 flat[] = { FVec2( 0, 1 ), FVec2( 0, 2 ) }; // Sx = 0
	// When the x spread is zero, the call returns false and leaves the 42 sentinels unwritten. A
	// count of 0 fails the same way.
	icpt = slope = r = 42;
	EXPECT_FALSE( zmathLinearRegression2f( flat, 2, icpt, slope, r ) );
	EXPECT_EQ( 42.0f, icpt );
	EXPECT_EQ( 42.0f, slope );
	EXPECT_FALSE( zmathLinearRegression2f( line, 0, icpt, slope, r ) );
}

TEST( ZMathStats, StridedMaximum ) {
	struct Rec {
		double value; // read
		double other; // skipped
	};
	Rec recs[] = { { 1, 100 }, { 7, -1 }, { -3, 50 } };
	// The third argument is a byte stride, so the same records yield either column. An empty range
	// returns the most negative finite double.
	EXPECT_EQ( 7.0, zmathMaxVecD( &recs[0].value, 3, sizeof( Rec ) ) );
	EXPECT_EQ( 100.0, zmathMaxVecD( &recs[0].other, 3, sizeof( Rec ) ) );
	EXPECT_EQ( -1.7976931348623157e308, zmathMaxVecD( &recs[0].value, 0, sizeof( Rec ) ) );
}

TEST( ZMathStats, FourierPowerOfPureTones ) {
	for ( int n : { 16, 32 } ) { // a new length rebuilds the table
		for ( int k : { 0, 3, 5 } ) {
			std::vector<float> x( n ), power( n / 2, -1 );
			for ( int t = 0; t < n; t++ )
				x[t] = cosf( 6.2831855f * k * t / n );
			zmathFourierPower( x.data(), n, power.data() );
			// A unit-amplitude cosine at bin k has a transform magnitude of n/2, or n at k = 0, so
			// its power is n²/4 or n². For example, n = 16 and k = 3 gives 64. All other of the
			// n/2 bins stay near 0, and the tolerance scales with n².
			float peak = k == 0 ? (float)n * n : (float)n * n / 4;
			for ( int f = 0; f < n / 2; f++ ) {
				EXPECT_NEAR( f == k ? peak : 0.0f, power[f], 1e-3f * n * n )
				    << "n=" << n << " k=" << k << " f=" << f;
			}
		}
	}
	// With n = 1 there are n/2 = 0 output bins, so the -1 sentinel must remain.
	float one = 1, out = -1;
	zmathFourierPower( &one, 1, &out );
	EXPECT_EQ( -1.0f, out );
}

// ==== curves and grids =======================================================

TEST( ZMathCurves, SigmoidsBumpAndSplineCoefficients ) {
	EXPECT_FLOAT_EQ( 0.5f, zmathSigmoid( 0 ) );
	// At 30 the logistic is within 1e-6 of 1.
	EXPECT_NEAR( 1.0f, zmathSigmoid( 30 ), 1e-6 );
	// x0 = 0, y0 = 0, x1 = 10, y1 = 4, frac 0.5: centre 5, half-width 5
	EXPECT_FLOAT_EQ( 2.0f + 2.0f / ( expf( -( 2.0f - 5.0f ) * 2.0f / 5.0f ) + 1.0f ),
	                 zmathSigmoidFittedCurve( 2, 0, 0, 10, 4, 0.5f, 2 ) );
	// At the centre 5, the exponent is 0, so exp gives 1 and the result is 2 + 2 / 2 = 3.
	EXPECT_FLOAT_EQ( 3.0f, zmathSigmoidFittedCurve( 5, 0, 0, 10, 4, 0.5f, 2 ) );
	EXPECT_FLOAT_EQ( 2.5f, zmathBumpFunction( 1, 2, 2.5f, 1, 2, 3 ) );
	// The exponent 13 equals (2−1)² + 3·(4−2)², taken with the last three arguments 1, 2 and 3.
	// The first call sits where the exponent is zero and returns the amplitude, 2.5.
	EXPECT_FLOAT_EQ( 2.5f * expf( -( 1 + 3 * 4 ) ), zmathBumpFunction( 2, 4, 2.5f, 1, 2, 3 ) );

	FVec2 c[4];
	// The expected coefficients are written as unsimplified sums of the inputs' components, and
	// the third components, 9, appear in c[1].
	zmath2DCubicSpline( FVec3( 1, 0, 9 ), FVec3( 0, 1, 9 ), FVec3( 2, 2, 9 ), FVec3( 3, -1, 9 ), c );
	EXPECT_EQ( FVec2( 2 - 0 + 2 + 3, 0 - 2 + 2 - 1 ), c[0] );
	EXPECT_EQ( FVec2( 0 - 9 - 10 - 12, 9 - 0 - 10 + 4 ), c[1] );
	EXPECT_EQ( FVec2( 12 - 0 + 16 + 15, 0 - 12 + 16 - 5 ), c[2] );
	EXPECT_EQ( FVec2( 0 - 4 - 8 - 6, 5 - 0 - 8 + 2 ), c[3] );
}

TEST( ZMathCurves, DiffusionSpreadsAnInteriorSpikeAndConservesIt ) {
	const int w = 5, h = 5;
	float src[w * h] = {}, dst[w * h];
	src[2 * w + 2] = 1.0f;
	// The centre sends 0.1 to each of its four neighbours and keeps 1 − 4·0.1 = 0.6. The total
	// must stay 1.
	zmathDiffusion( src, dst, w, h, 0.1f );
	EXPECT_FLOAT_EQ( 0.6f, dst[2 * w + 2] );
	for ( int k : { 1 * w + 2, 3 * w + 2, 2 * w + 1, 2 * w + 3 } )
		EXPECT_FLOAT_EQ( 0.1f, dst[k] );
	float sum = 0;
	for ( float v : dst )
		sum += v;
	EXPECT_NEAR( 1.0f, sum, 1e-6 );

	// border cells take only the other direction's term; corners stay
	float edge[9] = { 0, 1, 0, 0, 0, 0, 0, 0, 0 }, out[9];
	zmathDiffusion( edge, out, 3, 3, 0.25f );
	// The top middle cell has row neighbours 0 and 0, so it becomes 1 + 0.25·(0 − 2·1 + 0) = 0.5.
	// The centre gets 0.25·(1 − 0 + 0) from its column, its row being all zeros.
	EXPECT_FLOAT_EQ( 0.5f, out[1] ); // top middle: row term only
	EXPECT_FLOAT_EQ( 0.0f, out[0] );
	EXPECT_FLOAT_EQ( 0.25f, out[4] ); // centre: the column term only (its row is flat)
}

// ==== geometry ===============================================================

TEST( ZMathGeometry, ScreenProjectionAndPlaneIntersection ) {
	DMat4 id;
	// The result is (x/w + 1) / 2 per axis, ignoring z. With the identity and w = 1, 0.5 maps to
	// 0.75 and -1 maps to 0.
	DVec2 s = zmathWorldCoordToNormalizedScreenD( id, DVec3( 0.5, -1, 3 ) );
	EXPECT_DOUBLE_EQ( 0.75, s.x );
	EXPECT_DOUBLE_EQ( 0.0, s.y );
	FMat4 persp;
	persp( 3, 3 ) = 0;
	persp( 3, 2 ) = 2; // w = 2z
	// Here w = 2·1 = 2, so x/w = 0.5, which maps to 0.75.
	FVec2 fs = zmathWorldCoordToNormalizedScreenF( persp, FVec3( 1, 1, 1 ) );
	EXPECT_FLOAT_EQ( 0.75f, fs.x );

	FVec3 hit =
	    zmathLinePlaneIntersect( FVec3( 0, 0, 1 ), FVec3( 0, 0, 1 ), FVec3( 0, 0, 0 ), FVec3( 1, 1, 2 ) );
	EXPECT_EQ( FVec3( 0.5f, 0.5f, 1 ), hit );
	FVec3 none =
	    zmathLinePlaneIntersect( FVec3( 0, 0, 1 ), FVec3( 0, 0, 1 ), FVec3( 0, 0, 0 ), FVec3( 1, 1, 0 ) );
	EXPECT_EQ( FVec3::Origin, none );
}

TEST( ZMathGeometry, ClosestApproachOfLinesThroughOnePoint ) {
	const FVec3 meet( 1, 2, 3 );
	struct Line {
		FVec3 a;   // a point on the line
		float pad; // keeps the stride different from sizeof(FVec3)
		FVec3 d;   // its direction, not normalised
	};
	Line lines[3] = { { meet + FVec3( 2, 0, 0 ), 0, FVec3( 4, 0, 0 ) },
	                  { meet + FVec3( 0, 1, 1 ), 0, FVec3( 0, -3, -3 ) },
	                  { meet - FVec3( 1, 1, 1 ), 0, FVec3( 1, 1, 1 ) } };
	// Both arrays are read with the record size as their byte stride. Each line passes through
	// meet, and the directions have differing lengths.
	FVec3 p = zmathClosestApproach( 3, &lines[0].a, sizeof( Line ), &lines[0].d, sizeof( Line ) );
	EXPECT_NEAR( meet.x, p.x, 1e-5 );
	EXPECT_NEAR( meet.y, p.y, 1e-5 );
	EXPECT_NEAR( meet.z, p.z, 1e-5 );
	// The call writes the normalised directions back: (0,-3,-3) becomes unit length in the
	// caller's array.
	EXPECT_NEAR( 1.0f, lines[1].d.mag(), 1e-6 ); // normalised in place
	// two skew lines: the midpoint of their common perpendicular
	FVec3 a2[2] = { FVec3( 0, 0, 0 ), FVec3( 0, 0, 2 ) }, d2[2] = { FVec3( 1, 0, 0 ), FVec3( 0, 1, 0 ) };
	// The common perpendicular of the x axis and the line along y at z = 2 runs from (0,0,0) to
	// (0,0,2), so its midpoint is (0,0,1).
	FVec3 q = zmathClosestApproach( 2, a2, sizeof( FVec3 ), d2, sizeof( FVec3 ) );
	EXPECT_NEAR( 0.0f, q.x, 1e-6 );
	EXPECT_NEAR( 1.0f, q.z, 1e-6 );
}

TEST( ZMathGeometry, PlaneAndPolygonCollisions ) {
	FVec3 p( 0, 0, -0.25f ), q( 0, 0, 0 ), n( 0, 0, 1 );
	// A point 0.25 below the plane z = 0 with normal +z reports a depth of 0.25. A point above the
	// plane reports 0.
	EXPECT_FLOAT_EQ( 0.25f, zmathPointPlaneCollF( p, q, n ) );
	DVec3 pd( 0, 0, 3 ), qd( 0, 0, 0 ), nd( 0, 0, 1 );
	EXPECT_EQ( 0.0, zmathPointPlaneCollD( pd, qd, nd ) );

	// unit square in z = 0 with inward edge normals
	DVec3 e[4] = { DVec3( 0, 0, 0 ), DVec3( 1, 0, 0 ), DVec3( 1, 1, 0 ), DVec3( 0, 1, 0 ) };
	// Each edge normal points into the square. This is how a centre beyond an edge is recognised.
	DVec3 en[4] = { DVec3( 0, 1, 0 ), DVec3( -1, 0, 0 ), DVec3( 0, -1, 0 ), DVec3( 1, 0, 0 ) };
	DVec3 out( 9, 9, 9 );
	DVec3 centre( 0.5, 0.5, 0.3 );
	// The centre lies over the square, 0.3 up, with radius 0.5. The separation is 0.3 − 0.5 =
	// −0.2, and the contact normal written is the plane's +z.
	EXPECT_NEAR( -0.2, zmathSpherePolyCollD( centre, qd, nd, 0.5, 4, e, en, out ), 1e-15 );
	EXPECT_EQ( 1.0, out.z );
	DVec3 above( 0.5, 0.5, 0.6 );
	out = DVec3( 9, 9, 9 );
	EXPECT_EQ( 0.0, zmathSpherePolyCollD( above, qd, nd, 0.5, 4, e, en, out ) );
	EXPECT_EQ( 9.0, out.x ); // not written without contact
	// From the edge x = 0 at z = 0, the distance is sqrt(0.49 + 0.01) ≈ 0.707, which exceeds the
	// radius 0.5, so there is no contact.
	DVec3 far( -0.7, 0.5, 0.1 );
	EXPECT_EQ( 0.0, zmathSpherePolyCollD( far, qd, nd, 0.5, 4, e, en, out ) );
	// past the edge x = 0: the distance is taken from that edge
	DVec3 side( -0.3, 0.5, 0.3 );
	double sep = zmathSpherePolyCollD( side, qd, nd, 0.5, 4, e, en, out );
	// The distance to the edge x = 0 is sqrt(0.09 + 0.09) ≈ 0.424, so the separation is about
	// −0.076. out is the unit vector from the edge point toward the centre.
	EXPECT_NEAR( sqrt( 0.18 ) - 0.5, sep, 1e-12 );
	EXPECT_NEAR( 1.0, out.mag(), 1e-12 );
	EXPECT_NEAR( -0.3 / sqrt( 0.18 ), out.x, 1e-12 );
}

TEST( ZMathGeometry, DistancesToSegmentsAndLines ) {
	FVec3 a( 0, 0, 0 ), d( 2, 0, 0 );
	// The result is the vector from the nearest segment point to p. Beyond either end, that point
	// is the end itself, (0,0,0) or (2,0,0).
	EXPECT_EQ( FVec3( -1, 1, 0 ), zmathPointToLineSegment( a, d, FVec3( -1, 1, 0 ) ) );
	EXPECT_EQ( FVec3( 1, 1, 0 ), zmathPointToLineSegment( a, d, FVec3( 3, 1, 0 ) ) );
	EXPECT_EQ( FVec3( 0, 1, 0 ), zmathPointToLineSegment( a, d, FVec3( 1, 1, 0 ) ) );
	// The distance to the z axis ignores z, giving a 3-4-5 triangle.
	EXPECT_FLOAT_EQ( 5.0f,
	                 zmathDistancePointToLine( FVec3( 0, 0, 0 ), FVec3( 0, 0, 7 ), FVec3( 3, 4, 100 ) ) );
}

TEST( ZMathGeometry, CircleThroughThreePoints ) {
	FVec2 p[3] = { FVec2( 3, 2 ), FVec2( 1, 4 ), FVec2( -1, 2 ) };
	FVec2 c;
	float r;
	// All three points lie 2 from (1,2). Collinear points return 0 and leave c and r unwritten.
	ASSERT_EQ( 1, zmathCircleFromPoints( p, c, r ) );
	EXPECT_NEAR( 1.0f, c.x, 1e-6 );
	EXPECT_NEAR( 2.0f, c.y, 1e-6 );
	EXPECT_NEAR( 2.0f, r, 1e-6 );
	FVec2 line[3] = { FVec2( 0, 0 ), FVec2( 1, 1 ), FVec2( 2, 2 ) };
	c = FVec2( 7, 7 );
	r = 7;
	EXPECT_EQ( 0, zmathCircleFromPoints( line, c, r ) );
	EXPECT_EQ( FVec2( 7, 7 ), c );
	EXPECT_EQ( 7.0f, r );
}

TEST( ZMathGeometry, ConvexHullOfSquareWithCentre ) {
	FVec2 p[5] = { FVec2( 1, 1 ), FVec2( 0.5f, 0.5f ), FVec2( 0, 0 ), FVec2( 0, 1 ), FVec2( 1, 0 ) };
	FVec2 hull[6];
	// The hull is closed: it starts at (0,0), runs counter-clockwise and repeats the start, so a
	// hull of n points needs n + 1 slots. The interior point (0.5,0.5) is dropped.
	ASSERT_EQ( 5, zmathConvexHull2D( p, 5, hull ) );
	const FVec2 want[5] = { FVec2( 0, 0 ), FVec2( 1, 0 ), FVec2( 1, 1 ), FVec2( 0, 1 ), FVec2( 0, 0 ) };
	for ( int i = 0; i < 5; i++ )
		EXPECT_EQ( want[i], hull[i] ) << i;

	FVec2 single[1] = { FVec2( 2, 3 ) }, h1[2];
	// A single point yields two entries, the point and its repeat.
	ASSERT_EQ( 2, zmathConvexHull2D( single, 1, h1 ) );
	EXPECT_EQ( FVec2( 2, 3 ), h1[1] );
	FVec2 column[3] = { FVec2( 1, 5 ), FVec2( 1, -2 ), FVec2( 1, 0 ) }, h3[4];
	// Of three collinear points, the middle one, (1,0), is dropped. The hull goes out to (1,5) and
	// back to (1,-2).
	ASSERT_EQ( 3, zmathConvexHull2D( column, 3, h3 ) );
	EXPECT_EQ( FVec2( 1, -2 ), h3[0] );
	EXPECT_EQ( FVec2( 1, 5 ), h3[1] );
	EXPECT_EQ( FVec2( 1, -2 ), h3[2] );
}

TEST( ZMathGeometry, ConvexHullHoldsEveryPointAndIsCounterClockwise ) {
	// A fixed seed keeps the cases reproducible. n runs 3, 10, …, 136.
	std::mt19937 rng( 12 );
	std::uniform_real_distribution<float> u( -10, 10 );
	for ( int rep = 0; rep < 20; rep++ ) {
		int n = 3 + rep * 7;
		std::vector<FVec2> p( n ), hull( n + 1 );
		for ( auto& v : p )
			v = FVec2( u( rng ), u( rng ) );
		// The check uses a copy made before the call, so it does not depend on whether the call
		// reorders p.
		std::vector<FVec2> all = p;
		int m = zmathConvexHull2D( p.data(), n, hull.data() );
		// At least a triangle plus the closing point is expected.
		ASSERT_GE( m, 4 );
		EXPECT_EQ( hull[0], hull[m - 1] );
		for ( int i = 0; i + 1 < m; i++ ) {
			const FVec2 &a = hull[i], &b = hull[i + 1];
			for ( const FVec2& q : all ) {
				// A non-negative cross product puts q on or left of edge a→b. Holding this for
				// every edge and every point means the hull is counter-clockwise and encloses all
				// points.
				float side = ( b.x - a.x ) * ( q.y - a.y ) - ( q.x - a.x ) * ( b.y - a.y );
				EXPECT_GE( side, -1e-4f );
			}
		}
	}
}

TEST( ZMathGeometry, PolygonAreaAndSegmentIntersections ) {
	IVec2 rect[4] = { IVec2( 0, 0 ), IVec2( 4, 0 ), IVec2( 4, 3 ), IVec2( 0, 3 ) };
	EXPECT_EQ( 12, zmathAreaConvex2DPolygonI( rect, 4 ) );
	IVec2 tri[3] = { IVec2( 0, 0 ), IVec2( 0, 3 ), IVec2( 3, 0 ) }; // clockwise, 4.5 truncated
	// The orientation does not flip the sign, and the half area, 4.5, is truncated to 4.
	EXPECT_EQ( 4, zmathAreaConvex2DPolygonI( tri, 3 ) );

	float ix = -1, iy = -1;
	EXPECT_EQ( 1, zmathLineSegmentIntersect( 0, 0, 2, 2, 0, 2, 2, 0, ix, iy ) );
	EXPECT_FLOAT_EQ( 1.0f, ix );
	EXPECT_FLOAT_EQ( 1.0f, iy );
	ix = iy = -1;
	// A meeting only at shared endpoints counts as no intersection.
	EXPECT_EQ( 0, zmathLineSegmentIntersect( 0, 0, 1, 1, 1, 1, 2, 0, ix, iy ) ); // touch at an end
	EXPECT_EQ( 0, zmathLineSegmentIntersect( 0, 0, 1, 0, 0, 1, 1, 1, ix, iy ) ); // parallel
	// The lines y = x and y = 3 − x meet at (1.5,1.5), past the first segment's end (1,1). The
	// call returns 0 and leaves ix unwritten.
	EXPECT_EQ( 0, zmathLineSegmentIntersect( 0, 0, 1, 1, 3, 0, 2, 1, ix, iy ) ); // lines meet beyond the ends
	EXPECT_EQ( -1.0f, ix );
}

TEST( ZMathGeometry, LineLineIntersectParametersMeetAtTheSamePoint ) {
	struct Case {
		FVec2 p1, d1, p2, d2;
	};
	const Case cases[] = {
	    { FVec2( 0, 0 ), FVec2( 1, 0 ), FVec2( 1, -1 ), FVec2( 0, 1 ) },
	    { FVec2( 1, 2 ), FVec2( 2, 1 ), FVec2( -3, 0.5f ), FVec2( 0.5f, 1.5f ) },
	    { FVec2( -2, 4 ), FVec2( 0, -3 ), FVec2( 5, 1 ), FVec2( 1, 0.25f ) },
	};
	for ( const Case& c : cases ) {
		float t1 = 0, t2 = 0;
		// t1 and t2 are parameters along each direction, and both must land on one point.
		ASSERT_EQ( 1, zmathLineLineIntersect( c.p1, c.d1, c.p2, c.d2, t1, t2 ) );
		FVec2 a = c.p1 + c.d1 * t1, b = c.p2 + c.d2 * t2;
		EXPECT_NEAR( a.x, b.x, 1e-5 );
		EXPECT_NEAR( a.y, b.y, 1e-5 );
	}
	float t1 = 0, t2 = 0;
	ASSERT_EQ(
	    1, zmathLineLineIntersect( FVec2( 0, 0 ), FVec2( 1, 0 ), FVec2( 1, -1 ), FVec2( 0, 1 ), t1, t2 ) );
	// (0,0) + 1·(1,0) and (1,-1) + 1·(0,1) both give (1,0).
	EXPECT_FLOAT_EQ( 1.0f, t1 );
	EXPECT_FLOAT_EQ( 1.0f, t2 );
	// The directions (1,1) and (2,2) are parallel, so the call returns 0.
	EXPECT_EQ( 0,
	           zmathLineLineIntersect( FVec2( 0, 0 ), FVec2( 1, 1 ), FVec2( 0, 1 ), FVec2( 2, 2 ), t1, t2 ) );
}

TEST( ZMathGeometry, TransformVectorArrayInPlaceWithStrides ) {
	FMat4 m = trans3D( 1.0f, 2.0f, 3.0f );
	m.cat( scale3D( FVec3( 2, 2, 2 ) ) );
	float v[8] = { 1, 1, 1, 99, 0, 0, -1, 99 }; // two vectors 16 bytes apart
	// The expectations show the scale applied before the translation. (1,1,1) becomes (2+1, 2+2,
	// 2+3), and (0,0,-1) becomes (1,2,1). The 99 between the vectors is never written.
	zmathTransformVectorArray( v, v, m.m, 2, 16, 16 );
	const float want[8] = { 3, 4, 5, 99, 1, 2, 1, 99 };
	for ( int i = 0; i < 8; i++ )
		EXPECT_EQ( want[i], v[i] ) << i;
	float packed[6];
	// The source is read with a 16-byte stride and written with a 12-byte stride. (3,4,5) becomes
	// (7,10,13), and (1,2,1) becomes (3,6,5).
	zmathTransformVectorArray( v, packed, m.m, 2, 16, 12 );
	EXPECT_EQ( 7.0f, packed[0] );
	EXPECT_EQ( 5.0f, packed[5] );
}

TEST( ZMathGeometry, RigidBodyArraysQuaternionsAndMatrices ) {
	// R holds three rows of four entries, with the fourth entry zero. The rows land in the
	// rotation part of d, pos goes to column 3, and the bottom row becomes 0,0,0,1.
	double R[12] = { 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0 }, pos[3] = { 4, 5, 6 };
	DMat4 d = zmathODERotPosToDMat4( R, pos );
	EXPECT_EQ( -1.0, d( 0, 1 ) );
	EXPECT_EQ( 1.0, d( 1, 0 ) );
	EXPECT_EQ( 5.0, d( 1, 3 ) );
	EXPECT_EQ( 0.0, d( 3, 0 ) );
	EXPECT_EQ( 1.0, d( 3, 3 ) );
	double back[12];
	// Filling back with 7 forces the conversion to write the zero padding as well.
	for ( double& b : back )
		b = 7;
	zmathDMat4ToODE( d, back );
	for ( int i = 0; i < 12; i++ )
		EXPECT_EQ( R[i], back[i] ) << i;
	FMat4 f = zmathODERotPosToFMat4( R, pos );
	double fback[12];
	zmathFMat4ToODE( f, fback );
	for ( int i = 0; i < 12; i++ )
		EXPECT_EQ( R[i], fback[i] ) << i;

	double odeq[4] = { 0.5, 0.1, 0.2, 0.3 };
	// The source order is w,x,y,z, so odeq[0] becomes w.
	FQuat q = zmathODEQuatToFQaut( odeq );
	EXPECT_FLOAT_EQ( 0.5f, q.w );
	EXPECT_FLOAT_EQ( 0.1f, q.x );

	// the storage order of these two is the transpose of FQuat::mat()
	FQuat r;
	r.fromAxisAngle( FVec3( 0.6f, 0, 0.8f ), 0.9f );
	// These arrays are in x,y,z,w order. The loops expect m4 to be the transpose of r.mat(), to
	// match m3 entry by entry, and to have a zero bottom row, with p[1] at m[13].
	float qa[4] = { r.x, r.y, r.z, r.w }, p[3] = { 1, 2, 3 };
	FMat4 m4;
	zmathQuatPosToMat4( qa, p, m4 );
	FMat4 rm = r.mat();
	FMat3 m3;
	zmathQuatToMat3( qa, m3 );
	for ( int i = 0; i < 3; i++ ) {
		for ( int j = 0; j < 3; j++ ) {
			EXPECT_FLOAT_EQ( rm( j, i ), m4( i, j ) );
			EXPECT_FLOAT_EQ( m4( i, j ), m3( i, j ) );
		}
		EXPECT_EQ( 0.0f, m4( 3, i ) );
	}
	EXPECT_EQ( 2.0f, m4.m[13] );
	EXPECT_EQ( 1.0f, m4.m[15] );
	// The test only checks that the two calls run. Deactivation comes last, so the later tests run
	// with the exceptions turned off.
	zmathActivateFPExceptions();
	zmathDeactivateFPExceptions();
}
