// Time-course record: growth, interpolation (linear and the smooth pieces)
// against known curves, splices, bounds, sigma, the binary block byte for byte with
// its older versions and malformed blocks, and the text file.
#include "kineticbase_trace.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

// A one-row trace of f at the given times, with exact derivatives.
template <class F, class D>
static void fillCurve( KineticTrace& k, const std::vector<double>& times, F f, D d ) {
	k.init( 1, 0, 0, 0 );
	for ( double t : times ) {
		double v = f( t ), dv = d( t );
		k.add( t, &v, &dv );
	}
}

static std::vector<double> grid( double t0, double step, int n ) {
	std::vector<double> t;
	for ( int i = 0; i < n; i++ )
		t.push_back( t0 + step * i );
	return t;
}

// Resets the smoothing switch whatever a test does to it.
struct TraceTest : ::testing::Test {
	void TearDown() override { Vek_simSmoothing3 = 0; }
};

// ---------------------------------------------------------------- construction
// and growth

TEST_F( TraceTest, CapacityDefaultsAndGrowth ) {
	KineticTrace k( 3, 0 );
	EXPECT_EQ( 1024, k.colCapacity );
	EXPECT_EQ( 0, k.cols );
	EXPECT_EQ( nullptr, k.sigma );
	double v[3] = { 1, 2, 3 };
	for ( int i = 0; i < 1024; i++ )
		k.add( i, v );
	EXPECT_EQ( 1024, k.colCapacity );
	k.add( 1024, v );
	EXPECT_EQ( 2048, k.colCapacity );
	EXPECT_EQ( 1025, k.cols );
	EXPECT_EQ( 3.0, k.getColPtr( 1024 )[2] );
	EXPECT_EQ( 0.0, k.getDerivColPtr( 1024 )[0] );

	struct Case {
		int capacity, grown;
	} cases[] = { { 100, 1024 }, { 600, 1200 }, { 1024, 2048 } };
	for ( const Case& c : cases ) {
		KineticTrace g( 1, c.capacity );
		for ( int i = 0; i <= c.capacity; i++ )
			g.add( i, v );
		EXPECT_EQ( c.grown, g.colCapacity ) << c.capacity;
	}
}

TEST_F( TraceTest, SigmaGrowsWithThePointsOnEveryPath ) {
	KineticTrace k;
	k.init( 2, 2, 1, 0 );
	double v[2] = { 5, 6 }, s[2] = { 0.5, 0.25 }, tv[3] = { 9, 7, 8 };
	k.add( 0.0, v, nullptr, s );
	k.add( 1.0, v ); // no sigmas given
	k.addCol( tv );  // grows without sigmas
	k.add( 10.0, v );
	ASSERT_GE( k.colCapacity, 4 );
	EXPECT_EQ( 0.25, k.getSigma( 0, 1, NT_Sigma, -1 ) );
	EXPECT_EQ( 1.0, k.getSigma( 2, 0, NT_Sigma, -1 ) );
	EXPECT_EQ( 1.0, k.getSigma( 3, 1, NT_Sigma, -1 ) );
	for ( int i = 4; i < k.colCapacity * 2; i++ )
		EXPECT_EQ( 1.0, k.sigma[i] ); // the whole array is there

	KineticTrace plain( 1, 0 );
	double one = 1.0, sig = 3.0;
	plain.add( 0.0, &one );
	plain.add( 1.0, &one, nullptr,
	           &sig ); // sigmas handed in: the trace gets a sigma array
	ASSERT_NE( nullptr, plain.sigma );
	EXPECT_EQ( 1.0, plain.getSigma( 0, 0, NT_Sigma, -1 ) );
	EXPECT_EQ( 3.0, plain.getSigma( 1, 0, NT_Sigma, -1 ) );
}

TEST_F( TraceTest, ZeroInitHoldsOnePointAtZero ) {
	KineticTrace k;
	k.properties.putI( "x", 1 );
	k.zeroInit( 4 );
	EXPECT_EQ( 1, k.cols );
	EXPECT_EQ( 1024, k.colCapacity );
	EXPECT_EQ( 0.0, k.time[0] );
	EXPECT_EQ( 0.0, k.getLastColPtr()[3] );
	EXPECT_FALSE( k.properties.has( "x" ) );
}

TEST_F( TraceTest, SetStoresValueTimeAndSigma ) {
	KineticTrace k;
	k.init( 2, 0, 1, 0 );
	double v[2] = { 1, 2 };
	k.add( 0.0, v );
	double s = 0.125;
	k.set( 0, 1, 3.5, 7.0, &s );
	EXPECT_EQ( 3.5, k.time[0] );
	EXPECT_EQ( 7.0, k.getColPtr( 0 )[1] );
	EXPECT_EQ( 0.125, k.getSigma( 0, 1, NT_Sigma, 0 ) );
	k.set( 0, 0, 9.0 );
	EXPECT_EQ( 9.0, k.getColPtr( 0 )[0] );
}

TEST( TraceDeath, ContractViolationsAreBrokenInvariants ) {
	KineticTrace empty;
	double v = 1.0;
	EXPECT_EXIT( empty.add( 0.0, &v ), ::testing::ExitedWithCode( 1 ), "rows > 0" );
	EXPECT_EXIT( empty.findClosestTimeCol( 0.0 ), ::testing::ExitedWithCode( 1 ), "cols > 0" );
	KineticTrace k( 1, 0 );
	k.add( 0.0, &v );
	EXPECT_EXIT( k.set( 1, 0, 2.0 ), ::testing::ExitedWithCode( 1 ), "timeIndex >= 0 && timeIndex < cols" );
	EXPECT_EXIT( k.set( 0, 0, 0.0, 1.0, &v ), ::testing::ExitedWithCode( 1 ), "sigma" );
	EXPECT_EXIT( k.getSigmaAvg( 0, 0, 0 ), ::testing::ExitedWithCode( 1 ), "sigma" );
	ZMat a( 1, 3, zmatF64 );
	EXPECT_EXIT( k.mul( a, k ), ::testing::ExitedWithCode( 1 ), "a.cols == b.rows \\+ 1" );
}

// ---------------------------------------------------------------- linear reads

TEST_F( TraceTest, LinearInterpolationExtrapolatesBeforeAndHoldsAfter ) {
	KineticTrace empty;
	EXPECT_EQ( 0.0, empty.getElemLERP( 1.0, 0 ) );

	KineticTrace k( 2, 0 );
	double a[2] = { 1, 10 }, b[2] = { 3, 20 }, c[2] = { 4, 0 };
	k.add( 1.0, a );
	k.add( 2.0, b );
	k.add( 4.0, c );
	struct Case {
		double t;
		double row0, row1;
	} cases[] = {
	    { 0.0, -1.0, 0.0 }, // extends the line through the first two points
	    { 1.0, 1.0, 10.0 },  { 1.5, 2.0, 15.0 }, { 3.0, 3.5, 10.0 }, { 4.0, 4.0, 0.0 }, // at the last point
	    { 99.0, 4.0, 0.0 },  // constant beyond the end
	    { 1.25, 1.5, 12.5 }, // a step back in time restarts the search
	};
	for ( const Case& cs : cases ) {
		EXPECT_DOUBLE_EQ( cs.row0, k.getElemLERP( cs.t, 0 ) ) << cs.t;
		double col[2];
		k.getColLERP( cs.t, col );
		EXPECT_DOUBLE_EQ( cs.row0, col[0] ) << cs.t;
		EXPECT_DOUBLE_EQ( cs.row1, col[1] ) << cs.t;
	}
	EXPECT_EQ( 0, k.findClosestTimeCol( -5.0 ) );
	EXPECT_EQ( 1, k.findClosestTimeCol( 3.9 ) );
	EXPECT_EQ( 2, k.findClosestTimeCol( 4.0 ) );
	EXPECT_EQ( 2, k.last );
}

TEST_F( TraceTest, EqualConsecutiveTimesReadWithoutDividingByZero ) {
	KineticTrace k( 1, 0 );
	double a = 1, b = 2, c = 5;
	k.add( 0.0, &a );
	k.add( 0.0, &b );
	k.add( 1.0, &c );
	EXPECT_DOUBLE_EQ( 3.5, k.getElemLERP( 0.5, 0 ) );
	EXPECT_TRUE( isfinite( k.getElemLERP( -1.0, 0 ) ) );
	k.polyFit();
	EXPECT_TRUE( isfinite( k.getElemSLERP( -0.5, 0 ) ) );
	EXPECT_DOUBLE_EQ( 3.5, k.getElemSLERP( 0.5, 0 ) );
}

// ---------------------------------------------------------------- smooth reads

// A quintic is its own quintic through any three points' values and slopes,
// so the second derivatives the fit estimates are exact and every interval's
// piece is the quintic itself, the last one too (it turns in [0.3, 1], where
// it stays within the hull of its cubic).
TEST_F( TraceTest, QuinticReproducesAQuinticExactly ) {
	auto p = []( double t ) {
		return 1 - 2 * t + 0.5 * t * t + t * t * t - 0.25 * pow( t, 4 ) + 0.1 * pow( t, 5 );
	};
	auto dp = []( double t ) { return -2 + t + 3 * t * t - pow( t, 3 ) + 0.5 * pow( t, 4 ); };
	KineticTrace k;
	fillCurve( k, { 0.0, 0.3, 1.0, 1.2, 2.0, 2.7 }, p, dp );
	k.polyFit();
	ASSERT_EQ( 1, k.polyMat.count );
	EXPECT_EQ( tracePieceRows, k.polyMat.items[0]->rows );
	EXPECT_EQ( 5, k.polyMat.items[0]->cols );
	for ( int i = 0; i < 5; i++ )
		EXPECT_EQ( tracePieceQuintic, k.polyMat.items[0]->getD( tracePieceKindRow, i ) ) << i;
	for ( double t = -0.2; t < 2.7; t += 0.05 )
		EXPECT_NEAR( p( t ), k.getElemSLERP( t, 0 ), 1e-11 ) << t;
	// The end and beyond read the last value.
	EXPECT_EQ( p( 2.7 ), k.getElemSLERP( 2.7, 0 ) );
	EXPECT_EQ( p( 2.7 ), k.getElemSLERP( 50.0, 0 ) );
}

TEST_F( TraceTest, SmoothReadsStayAccurateFarFromTimeZero ) {
	// Samples of sin every 0.1 around t = 1000: powers of absolute time would
	// leave no correct digit.
	auto f = []( double t ) { return sin( t ); };
	auto d = []( double t ) { return cos( t ); };
	KineticTrace k;
	fillCurve( k, grid( 1000.0, 0.1, 40 ), f, d );
	k.polyFit();
	double worst = 0.0;
	for ( double t = 1000.0; t < 1003.7; t += 0.0137 )
		worst = fmax( worst, fabs( k.getElemSLERP( t, 0 ) - sin( t ) ) );
	EXPECT_LT( worst, 1e-8 );
}

TEST_F( TraceTest, CubicHermiteInterpolatesWithEndSlopes ) {
	auto f = []( double t ) { return t * t * t - t; };
	auto d = []( double t ) { return 3 * t * t - 1; };
	KineticTrace k;
	fillCurve( k, { -1.0, 0.0, 0.5, 2.0 }, f, d );
	k.cubicFit();
	ASSERT_EQ( tracePieceRows, k.polyMat.items[0]->rows );
	ASSERT_EQ( 3, k.polyMat.items[0]->cols );
	// A cubic is reproduced exactly by its Hermite interpolant.
	for ( double t = -1.5; t < 2.0; t += 0.1 )
		EXPECT_NEAR( f( t ), k.getElemCubic( t, 0 ), 1e-12 ) << t;
	EXPECT_EQ( f( 2.0 ), k.getElemCubic( 3.0, 0 ) );
	double col[1];
	k.getColCubic( 0.25, col );
	EXPECT_NEAR( f( 0.25 ), col[0], 1e-12 );
}

// The switch makes the fit cubic pieces alone; the reads follow the fit, and
// the next fit without the switch gives the pieces of higher order again.
TEST_F( TraceTest, SmoothingSwitchSelectsTheCubic ) {
	auto f = []( double t ) { return exp( -t ); };
	KineticTrace k;
	fillCurve( k, grid( 0.0, 0.5, 8 ), f, []( double t ) { return -exp( -t ); } );
	Vek_simSmoothing3 = 1;
	k.polyFit();
	for ( int i = 0; i < 7; i++ )
		EXPECT_EQ( tracePieceCubic, k.polyMat.items[0]->getD( tracePieceKindRow, i ) ) << i;
	EXPECT_EQ( k.getElemCubic( 1.2, 0 ), k.getElemSLERP( 1.2, 0 ) );
	double col[1];
	k.getColSLERP( 1.2, col );
	EXPECT_EQ( k.getElemCubic( 1.2, 0 ), col[0] );
	double cubic = col[0];
	EXPECT_NEAR( f( 1.2 ), cubic, 1e-3 );
	Vek_simSmoothing3 = 0;
	EXPECT_EQ( cubic, k.getElemSLERP( 1.2, 0 ) ); // the pieces of the last fit
	k.polyFit();
	EXPECT_EQ( tracePieceQuintic, k.polyMat.items[0]->getD( tracePieceKindRow, 2 ) );
	EXPECT_LT( fabs( k.getElemSLERP( 1.2, 0 ) - f( 1.2 ) ), 0.05 * fabs( cubic - f( 1.2 ) ) );
}

// Courses a stiff mechanism gives, sampled as an integrator samples them
// (steps growing fivefold past a transient), with their closed forms: no
// smooth read between the points leaves the range that the course and the
// points span, and the reads follow the closed form; the cubic alone keeps
// to the range but cannot follow a transient inside a step.
//   relaxation: 1 - exp(-1e10 t) (A + B = C with B in excess), exact points;
//   lagging end: the same, but the point after the transient lags 4.4e-7
//     behind and still relaxes (value and slope as the integrator leaves
//     them): the piece rises at once and flattens, within a few lags;
//   steady state: B of A -> B -> C (k 1, 1e6), far faster than the steps:
//     B rises at once to its steady state ~1e-6 and follows it (a read
//     passes its peak by no more than its error);
//   resolved peak: B of A -> B -> C (k 1, 2), steps a tenth of its width.
struct StiffCourse {
	const char* what;
	std::function<double( double )> f, d; // the course and its slope
	std::vector<double> times;
	double lag;           // subtracted from the value at times[1] (its slope gains lag * 1e10)
	double accuracy;      // largest error of a read
	double cubicAccuracy; // the same with the cubic alone
	double overshoot;     // how far a read may pass the range (at a turn: by its error)
};

TEST_F( TraceTest, SmoothReadsKeepToTheRangeAndTheClosedFormOfStiffCourses ) {
	const double fast = 1e10;
	auto relax = [=]( double t ) { return -expm1( -fast * t ); };
	auto relaxD = [=]( double t ) { return fast * exp( -fast * t ); };
	auto chain = []( double k1, double k2 ) {
		return [=]( double t ) { return k1 / ( k2 - k1 ) * ( exp( -k1 * t ) - exp( -k2 * t ) ); };
	};
	auto chainD = []( double k1, double k2 ) {
		return [=]( double t ) { return k1 / ( k2 - k1 ) * ( k2 * exp( -k2 * t ) - k1 * exp( -k1 * t ) ); };
	};
	const std::vector<double> steps = { 0, 0.002, 0.014, 0.086, 0.5, 2 };
	std::vector<double> settling = { 0, 0.01, 0.05 };
	for ( double t = 0.25; t <= 3.0; t += 0.25 )
		settling.push_back( t );
	const StiffCourse cases[] = {
	    { "relaxation", relax, relaxD, steps, 0.0, 1e-12, 1.0, 0.0 },
	    { "lagging end", relax, relaxD, steps, 4.4e-7, 1e-6, 1.0, 0.0 },
	    { "steady state", chain( 1, 1e6 ), chainD( 1, 1e6 ), settling, 0.0, 1e-10, 1.1e-6, 1e-12 },
	    { "resolved peak", chain( 1, 2 ), chainD( 1, 2 ), grid( 0.0, 0.1, 31 ), 0.0, 1e-7, 1e-4, 1e-7 },
	};
	for ( const StiffCourse& c : cases ) {
		for ( int cubic = 0; cubic < 2; cubic++ ) {
			SCOPED_TRACE( ::testing::Message() << c.what << ( cubic ? ", cubic" : "" ) );
			KineticTrace k;
			fillCurve( k, c.times, c.f, c.d );
			k.data[1] -= c.lag;
			k.derivs[1] += c.lag * fast;
			Vek_simSmoothing3 = cubic;
			k.polyFit();
			// Reads spread over each interval, half of them on a log scale from its
			// start (the transients last a ten-billionth of the first interval).
			std::vector<double> at;
			for ( size_t i = 0; i + 1 < c.times.size(); i++ ) {
				double a = c.times[i], b = c.times[i + 1];
				for ( int q = 1; q < 100; q++ ) {
					at.push_back( a + ( b - a ) * pow( 10.0, -12.0 + 12.0 * q / 100 ) );
					at.push_back( a + ( b - a ) * q / 100.0 );
				}
			}
			double lo = INFINITY, hi = -INFINITY, worst = 0.0;
			for ( size_t i = 0; i < c.times.size(); i++ ) {
				lo = fmin( lo, k.data[i] );
				hi = fmax( hi, k.data[i] );
			}
			for ( double t : at ) {
				lo = fmin( lo, c.f( t ) );
				hi = fmax( hi, c.f( t ) );
			}
			std::sort( at.begin(), at.end() );
			for ( double t : at ) {
				double v = k.getElemSLERP( t, 0 );
				ASSERT_GE( v, lo - c.overshoot ) << "t=" << t;
				ASSERT_LE( v, hi + c.overshoot ) << "t=" << t;
				worst = fmax( worst, fabs( v - c.f( t ) ) );
			}
			EXPECT_LE( worst, cubic ? c.cubicAccuracy : c.accuracy );
		}
	}
}

// An interval whose two values are equal and whose slopes are 0 reads its
// value exactly, denormal values too (a fuzzed block: the piece read as
// (1 - u) y0 + u y1 came out a few units of rounding away from both).
TEST_F( TraceTest, AFlatIntervalReadsItsValueExactly ) {
	for ( double y : { 0.1, 5.4577078556323601e-312, -3.7 } ) {
		for ( int cubic = 0; cubic < 2; cubic++ ) {
			KineticTrace k( 1, 0 );
			double d = 0.0;
			for ( double t : { -8e-113, -5.277352713207212e-137, -5.277098496704118e-137, 1.0 } )
				k.add( t, &y, &d );
			Vek_simSmoothing3 = cubic;
			k.polyFit();
			for ( int i = 0; i + 1 < k.cols; i++ )
				for ( double u : { 0.1, 0.3, 0.5, 0.7, 0.9 } ) {
					double t = k.time[i] + u * ( k.time[i + 1] - k.time[i] );
					EXPECT_EQ( y, k.getElemSLERP( t, 0 ) ) << y << ", interval " << i << ", u " << u;
				}
		}
	}
}

// A flat interval between intervals that rise and fall reads its value
// exactly too: the second derivatives its neighbours give it are not 0, but
// a quintic whose control points only round onto the value (a fuzzed block,
// in the denormal range) read one unit of rounding above it.
TEST_F( TraceTest, AFlatIntervalBetweenTurnsReadsItsValueExactly ) {
	const double flat = 5.4577078556323601e-312;
	const double times[] = { -8.0097444385825647e-113, -5.2773527132071118e-137, -5.277098496704118e-137, 0.0,
	                         4.9406564584124654e-324 };
	const double values[] = { 3.0594765554474019e-308, flat, flat, 1.1019007760816486e-317, 0.0 };
	KineticTrace k( 1, 0 );
	double d = 0.0;
	for ( int i = 0; i < 5; i++ )
		k.add( times[i], &values[i], &d );
	Vek_simSmoothing3 = 0;
	k.polyFit();
	for ( double u : { 0.1, 0.3, 0.5, 0.50001, 0.7, 0.9 } ) {
		double t = times[1] + u * ( times[2] - times[1] );
		EXPECT_EQ( flat, k.getElemSLERP( t, 0 ) ) << "u " << u;
	}
}

// The pieces of higher order converge at the sixth order on a smooth course:
// halving the steps divides the largest error by about 64.
TEST_F( TraceTest, SmoothReadsConvergeAtTheSixthOrder ) {
	auto f = []( double t ) { return exp( -t ) * sin( 3 * t ) + 0.5 * t; };
	auto d = []( double t ) { return exp( -t ) * ( 3 * cos( 3 * t ) - sin( 3 * t ) ) + 0.5; };
	double errors[2];
	for ( int halving = 0; halving < 2; halving++ ) {
		double h = 0.1 / ( 1 << halving );
		KineticTrace k;
		fillCurve( k, grid( 0.0, h, (int)lround( 4.0 / h ) + 1 ), f, d );
		k.polyFit();
		errors[halving] = 0.0;
		for ( double t = 0.0; t < 4.0; t += 0.00137 )
			errors[halving] = fmax( errors[halving], fabs( k.getElemSLERP( t, 0 ) - f( t ) ) );
	}
	EXPECT_LT( errors[0], 1e-6 );
	EXPECT_GT( errors[0] / errors[1], 40.0 ) << errors[0] << " " << errors[1];
}

TEST_F( TraceTest, SmoothReadsFallBackToLinearWhenTheFitDoesNotMatch ) {
	KineticTrace k( 2, 0 );
	for ( int i = 0; i < 6; i++ ) {
		double v[2] = { (double)i * i, (double)-i }, d[2] = { 2.0 * i, -1.0 };
		k.add( i, v, d );
	}
	EXPECT_EQ( k.getElemLERP( 1.5, 0 ), k.getElemSLERP( 1.5, 0 ) ); // never fitted
	k.copyDerivsToData( 1 );
	EXPECT_EQ( 1, k.properties.getI( "row1_derivative_only" ) );
	EXPECT_EQ( -1.0, k.getColPtr( 3 )[1] );
	k.polyFit();
	EXPECT_EQ( 0, k.polyMat.items[1]->rows ); // derivative-only row: no polynomial
	EXPECT_NEAR( 2.25, k.getElemSLERP( 1.5, 0 ), 1e-12 );
	double col[2];
	k.getColSLERP( 1.5, col );
	EXPECT_NEAR( 2.25, col[0], 1e-12 );
	EXPECT_EQ( -1.0, col[1] );
	// Points added after the fit: the matrices no longer match.
	double v[2] = { 36, 0 };
	k.add( 6.0, v );
	EXPECT_EQ( k.getElemLERP( 1.5, 0 ), k.getElemSLERP( 1.5, 0 ) );
	k.getColSLERP( 1.5, col );
	EXPECT_EQ( k.getElemLERP( 1.5, 0 ), col[0] );
}

// ---------------------------------------------------------------- copies and
// splices

TEST_F( TraceTest, CopyIsDeepAndRefitsWhenTheSourceWasFitted ) {
	KineticTrace src;
	fillCurve(
	    src, grid( 0.0, 0.25, 10 ), []( double t ) { return t * t; }, []( double t ) { return 2 * t; } );
	src.properties.putS( "desc", "curve" );
	src.polyFit();
	KineticTrace c;
	c.copy( src );
	src.set( 0, 0, 99.0 );
	EXPECT_EQ( 0.0, c.getColPtr( 0 )[0] );
	EXPECT_STREQ( "curve", c.properties.getS( "desc" ) );
	EXPECT_EQ( 1, c.polyMat.count );
	EXPECT_NEAR( 0.6 * 0.6, c.getElemSLERP( 0.6, 0 ), 1e-12 );
}

TEST_F( TraceTest, StealOwnershipMovesArraysButNotProperties ) {
	KineticTrace src( 1, 0 );
	double v = 2.0;
	src.add( 0.0, &v );
	src.add( 1.0, &v );
	src.add( 2.0, &v );
	src.polyFit();
	src.properties.putI( "mine", 1 );
	double* data = src.data;
	KineticTrace dst;
	dst.properties.putI( "old", 1 );
	dst.stealOwnershipFrom( src );
	EXPECT_EQ( data, dst.data );
	EXPECT_EQ( 3, dst.cols );
	EXPECT_EQ( 1, dst.polyMat.count );
	EXPECT_FALSE( dst.properties.has( "old" ) );
	EXPECT_FALSE( dst.properties.has( "mine" ) );
	EXPECT_EQ( nullptr, src.data );
	EXPECT_EQ( 0, src.cols );
	EXPECT_EQ( 0, src.polyMat.count );
	EXPECT_TRUE( src.properties.has( "mine" ) );
}

TEST_F( TraceTest, CopyTimeAndCopyRow ) {
	KineticTrace src( 2, 0 ), dst( 3, 0 );
	for ( int i = 0; i < 4; i++ ) {
		double v[2] = { (double)i, 10.0 * i }, z[3] = { 0, 0, 0 };
		src.add( i * 0.5, v );
		dst.add( 0.0, z );
	}
	dst.copyRow( src, 1, 2, 1 );
	EXPECT_EQ( 1.5, dst.time[3] );
	EXPECT_EQ( 30.0, dst.getColPtr( 3 )[2] );
	EXPECT_EQ( 0.0, dst.getColPtr( 3 )[0] );
	KineticTrace t( 1, 2 );
	t.copyTime( src );
	EXPECT_EQ( 2, t.cols );
	EXPECT_EQ( 0.5, t.time[1] );
}

TEST_F( TraceTest, CopyRangeTakesHalfOpenRangeShiftedToZero ) {
	KineticTrace src;
	src.init( 1, 0, 1, 1 );
	src.rowCoords[0] = 500.0;
	src.properties.putS( "desc", "data" );
	for ( int i = 0; i < 6; i++ ) {
		double v = i, s = 0.1 * i;
		src.add( 1.0 + i, &v, nullptr, &s );
	}
	KineticTrace r;
	r.copyRange( src, 2.0, 5.0 ); // times 2, 3, 4
	ASSERT_EQ( 3, r.cols );
	EXPECT_EQ( 3, r.colCapacity );
	EXPECT_EQ( 0.0, r.time[0] );
	EXPECT_EQ( 2.0, r.time[2] );
	EXPECT_EQ( 1.0, r.getColPtr( 0 )[0] );
	EXPECT_DOUBLE_EQ( 0.3, r.getSigma( 2, 0, NT_Sigma, 0 ) );
	EXPECT_EQ( 500.0, r.rowCoords[0] );
	EXPECT_STREQ( "data", r.properties.getS( "desc" ) );

	r.copyRange( src, 100.0, 200.0 );
	EXPECT_EQ( 0, r.rows );
	EXPECT_EQ( nullptr, r.data );
	EXPECT_STREQ( "data", r.properties.getS( "desc" ) );
}

TEST_F( TraceTest, InsertGapDropsPointsInsideAndKeepsTheRest ) {
	KineticTrace k( 1, 0 );
	for ( int i = 0; i < 6; i++ ) {
		double v = 10.0 * i;
		k.add( i, &v );
	}
	int g = k.insertGapForRange( 2, 2.0, 3.0, 1e-9 ); // drops times 2 and 3
	EXPECT_EQ( 2, g );
	ASSERT_EQ( 6, k.cols );
	const double times[6] = { 0, 1, 0, 0, 4, 5 };
	for ( int i = 0; i < 6; i++ )
		EXPECT_EQ( times[i], k.time[i] ) << i;
	EXPECT_EQ( 40.0, k.getColPtr( 4 )[0] );
	EXPECT_EQ( 0.0, k.getDerivColPtr( 0 )[0] );
}

TEST_F( TraceTest, InsertRangeSplicesScaledPoints ) {
	KineticTrace src;
	src.init( 1, 0, 1, 0 );
	for ( int i = 0; i < 5; i++ ) {
		double v = i, s = 1.0 + i;
		src.add( i, &v, nullptr, &s );
	}
	KineticTrace empty;
	int g = empty.insertRange( src, 1.0, 3.0, 10.0, 1.0, 0.0, 1e-9 );
	EXPECT_EQ( 0, g );
	EXPECT_EQ( 1, empty.rows );
	ASSERT_EQ( 3, empty.cols ); // times 1, 2, 3 of the source
	EXPECT_EQ( 10.0, empty.time[0] );
	EXPECT_EQ( 12.0, empty.time[2] );
	EXPECT_EQ( 3.0, empty.getColPtr( 2 )[0] );

	KineticTrace dst;
	dst.init( 1, 0, 1, 0 );
	for ( int i = 0; i < 4; i++ ) {
		double v = -1.0;
		dst.add( i * 10.0, &v );
	}
	g = dst.insertRange( src, 1.0, 2.0, 15.0, 2.0, 0.5, 1e-9 );
	EXPECT_EQ( 2, g );
	ASSERT_EQ( 6, dst.cols );
	const double times[6] = { 0, 10, 15, 16, 20, 30 };
	const double values[6] = { -1, -1, 2.5, 4.5, -1, -1 };
	const double sigmas[6] = { 1, 1, 4, 6, 1, 1 };
	for ( int i = 0; i < 6; i++ ) {
		EXPECT_EQ( times[i], dst.time[i] ) << i;
		EXPECT_EQ( values[i], dst.getColPtr( i )[0] ) << i;
		EXPECT_EQ( sigmas[i], dst.getSigma( i, 0, NT_Sigma, 0 ) ) << i;
	}
}

TEST_F( TraceTest, MulAppliesTheAffineTransform ) {
	KineticTrace b( 2, 0 );
	double p0[2] = { 1, 2 }, p1[2] = { 3, 4 };
	b.add( 0.5, p0 );
	b.add( 1.5, p1 );
	ZMat a( 1, 3, zmatF64 ); // 2 x + 10 y + 7
	a.getD( 0, 0 ) = 2;
	a.getD( 0, 1 ) = 10;
	a.getD( 0, 2 ) = 7;
	KineticTrace out;
	out.properties.putI( "gone", 1 );
	out.mul( a, b );
	EXPECT_EQ( 1, out.rows );
	EXPECT_EQ( 2, out.cols );
	EXPECT_EQ( 29.0, out.getColPtr( 0 )[0] );
	EXPECT_EQ( 53.0, out.getColPtr( 1 )[0] );
	EXPECT_EQ( 1.5, out.time[1] );
	EXPECT_EQ( nullptr, out.derivs );
	EXPECT_FALSE( out.properties.has( "gone" ) );
}

TEST_F( TraceTest, ScaleDataScalesValuesSigmasAndTheKey ) {
	KineticTrace k;
	k.init( 1, 0, 1, 0 );
	double v = 4.0, s = 0.5;
	k.add( 0.0, &v, nullptr, &s );
	EXPECT_EQ( 2.0, k.scaleData( 2.0 ) );
	EXPECT_EQ( 6.0, k.scaleData( 3.0 ) );
	EXPECT_EQ( 24.0, k.getColPtr( 0 )[0] );
	EXPECT_EQ( 3.0, k.getSigma( 0, 0, NT_Sigma, 0 ) );
	EXPECT_EQ( 6.0, k.properties.getD( "scaleData" ) );
}

// ---------------------------------------------------------------- sigma and
// bounds

TEST_F( TraceTest, SigmaByNormalizeType ) {
	KineticTrace with;
	with.init( 2, 0, 1, 0 );
	for ( int i = 0; i < 4; i++ ) {
		double v[2] = { (double)i, 10.0 - i }, s[2] = { 1.0 + i, 0.0 };
		with.add( i, v, nullptr, s );
	}
	with.properties.putD( "sigmaAvgAFit", 0.75 );
	KineticTrace without( 2, 0 );
	double v[2] = { 1, 2 };
	without.add( 0, v );

	struct Case {
		KineticTrace* k;
		int timeIndex, row, type;
		double dflt, expected;
	} cases[] = {
	    { &without, 0, 0, NT_None, 0.0, 1.0 }, // a zero result becomes 1.0
	    { &without, 0, 0, NT_None, 7.0, 7.0 },
	    { &without, 0, 0, NT_Sigma, 5.0, 5.0 }, // no sigma: the default
	    { &with, 2, 0, NT_Sigma, 5.0, 3.0 },
	    { &with, 2, 1, NT_Sigma, 5.0, 5.0 },    // a row of sigmas 0: no scale, the default
	    { &with, 1, 0, NT_SigmaAvg, 5.0, 3.0 }, // mean of 2, 3, 4
	    { &with, 4, 0, NT_SigmaAvg, 5.0, 5.0 }, // empty range: the default
	    { &with, 0, 0, NT_SigmaAvgAFit, 5.0, 0.75 },
	    { &with, 0, 0, NT_SigmaAvgExternal, 5.0, 5.0 },
	    { &with, 0, 1, NT_MaxData, 5.0, 10.0 },
	    { &with, 0, 0, NT_MaxData, 5.0, 3.0 },
	    { &with, 0, 0, 42, 5.0, 5.0 },
	};
	for ( const Case& c : cases )
		EXPECT_EQ( c.expected, c.k->getSigma( c.timeIndex, c.row, c.type, c.dflt ) )
		    << c.type << " " << c.row;

	EXPECT_EQ( 2.5, with.getSigmaAvg( 0, 0, 0 ) );
	EXPECT_EQ( 1.5, with.getSigmaAvg( 0, 0, 2 ) );
	EXPECT_EQ( 1.0, with.getSigmaAvg( 9, 0, 0 ) ); // empty range
}

// A sigma of 0 or not a number never stands for 1 in the signal's unit: a
// stored one takes the mean of the nearest usable sigmas before and after
// it (the nearest one at an end), so that its weight against its
// neighbours is the same at every unit S; types whose value is 0 or not a
// number give the default. Hand values in units of S.
TEST_F( TraceTest, ASigmaOfZeroTakesItsNeighboursAtEveryUnit ) {
	const double stored[] = { 0, 2, 4, 0, NAN, 6, 0 };
	const double want[] = { 2, 2, 4, 5, 5, 6, 6 };
	for ( double S : { 1e-3, 1.0, 1e3 } ) {
		SCOPED_TRACE( S );
		KineticTrace k;
		k.init( 2, 0, 1, 0 );
		for ( int i = 0; i < 7; i++ ) {
			double v[2] = { S * i, 0.0 }, s[2] = { S * stored[i], 0.0 };
			k.add( i, v, nullptr, s );
		}
		for ( int i = 0; i < 7; i++ ) {
			EXPECT_NEAR( want[i], k.getSigma( i, 0, NT_Sigma, 1.0 ) / S, 1e-12 ) << i;
			EXPECT_EQ( 7.0, k.getSigma( i, 1, NT_Sigma, 7.0 ) ) << i; // no usable sigma in the row
		}
		// The weight of the point at 3 against its neighbour at 2: (4 / 5)^2.
		double w3 = pow( k.getSigma( 2, 0, NT_Sigma, 1.0 ) / k.getSigma( 3, 0, NT_Sigma, 1.0 ), 2 );
		EXPECT_NEAR( 0.64, w3, 1e-12 );
		// The whole row and parts of it at once, points outside the trace the default.
		std::vector<double> row( 9 );
		EXPECT_EQ( 1, k.getSigmasOfRow( 0, -1, 9, row.data(), -9.0 ) );
		EXPECT_EQ( -9.0, row[0] );
		EXPECT_EQ( -9.0, row[8] );
		for ( int i = 0; i < 7; i++ )
			EXPECT_EQ( k.getSigma( i, 0, NT_Sigma, 1.0 ), row[(size_t)i + 1] ) << i;
		for ( int start = 0; start < 7; start++ )
			for ( int count = 1; start + count <= 7; count++ ) {
				std::vector<double> part( (size_t)count );
				k.getSigmasOfRow( 0, start, count, part.data(), -9.0 );
				for ( int j = 0; j < count; j++ )
					EXPECT_EQ( row[(size_t)( start + j + 1 )], part[(size_t)j] ) << start << " " << j;
			}
		EXPECT_EQ( 0, k.getSigmasOfRow( 1, 0, 7, row.data(), 3.0 ) );
		EXPECT_EQ( 3.0, row[0] );
		EXPECT_EQ( 3.0, row[6] );
		// The mean counts the usable sigmas: (2 + 4 + 6) / 3 = 4 S; from point 4 on, 6 S.
		EXPECT_NEAR( 4.0, k.getSigma( 0, 0, NT_SigmaAvg, 1.0 ) / S, 1e-12 );
		EXPECT_NEAR( 6.0, k.getSigma( 4, 0, NT_SigmaAvg, 1.0 ) / S, 1e-12 );
		EXPECT_NEAR( 4.0, k.getSigmaAvg( 0, 0, 0 ) / S, 1e-12 );
		EXPECT_EQ( 7.0, k.getSigma( 0, 1, NT_SigmaAvg, 7.0 ) );
		EXPECT_EQ( 1.0, k.getSigmaAvg( 0, 1, 0 ) );
		// Stored scales of 0 or not a number, and a largest value of 0.
		for ( double bad : { 0.0, (double)NAN } ) {
			k.properties.putD( "sigmaAvgExternal", bad );
			k.properties.putD( "sigmaAvgAFit", bad );
			k.properties.putD( "sigmaAvgAFitFamily", bad );
			EXPECT_EQ( 7.0, k.getSigma( 0, 0, NT_SigmaAvgExternal, 7.0 ) );
			EXPECT_EQ( 7.0, k.getSigma( 0, 0, NT_SigmaAvgAFit, 7.0 ) );
			EXPECT_EQ( 7.0, k.getSigma( 0, 0, NT_SigmaAvgAFitFamily, 7.0 ) );
		}
		EXPECT_EQ( 7.0, k.getSigma( 0, 1, NT_MaxData, 7.0 ) );
		EXPECT_NEAR( 6.0, k.getSigma( 0, 0, NT_MaxData, 7.0 ) / S, 1e-12 );
	}
}

TEST_F( TraceTest, BestNormalizeTypeFollowsWhatTheTraceHolds ) {
	KineticTrace k( 1, 0 );
	EXPECT_EQ( NT_None, k.getSigmaBestNormalizeTypeAvailable() );
	k.properties.putD( "sigmaAvgAFit", 1 );
	EXPECT_EQ( NT_SigmaAvgAFit, k.getSigmaBestNormalizeTypeAvailable() );
	k.properties.putD( "sigmaAvgAFitFamily", 1 );
	EXPECT_EQ( NT_SigmaAvgAFitFamily, k.getSigmaBestNormalizeTypeAvailable() );
	k.properties.putD( "sigmaAvgExternal", 1 );
	EXPECT_EQ( NT_SigmaAvgExternal, k.getSigmaBestNormalizeTypeAvailable() );
	double v = 1, s = 1;
	k.add( 0, &v, nullptr, &s );
	EXPECT_EQ( NT_Sigma, k.getSigmaBestNormalizeTypeAvailable() );
}

TEST_F( TraceTest, BoundsOverTimesValuesRangesAndCoordinates ) {
	KineticTrace k;
	k.init( 2, 0, 0, 1 );
	k.rowCoords[0] = 450;
	k.rowCoords[1] = 300;
	const double times[4] = { 0.0, 0.5, 2.0, 3.0 };
	for ( int i = 0; i < 4; i++ ) {
		double v[2] = { (double)i, -(double)i * i }, d[2] = { 10.0 * i, 0.0 };
		k.add( times[i], v, d );
	}
	double tmin, tmax, vmin, vmax;
	EXPECT_EQ( 1, k.getBounds( tmin, tmax, vmin, vmax, 1 ) );
	EXPECT_EQ( 0.0, tmin );
	EXPECT_EQ( 3.0, tmax );
	EXPECT_EQ( -9.0, vmin );
	EXPECT_EQ( 3.0, vmax );
	double mn, mx;
	EXPECT_EQ( 1, k.getBoundsForRow( 0, mn, mx, 1 ) );
	EXPECT_EQ( 0.0, mn );
	EXPECT_EQ( 3.0, mx );
	EXPECT_EQ( 1, k.getBoundsForRange( 0, mn, mx, 0.5, 2.0, 1, 0 ) );
	EXPECT_EQ( 1.0, mn );
	EXPECT_EQ( 2.0, mx );
	EXPECT_EQ( 1, k.getBoundsForRange( -1, mn, mx, 0.5 + 1e-17, 2.0 - 1e-17, 1,
	                                   0 ) ); // ends within 2^-52
	EXPECT_EQ( -4.0, mn );
	EXPECT_EQ( 2.0, mx );
	EXPECT_EQ( 1, k.getBoundsForRange( 0, mn, mx, 0.0, 3.0, 1, 1 ) );
	EXPECT_EQ( 30.0, mx );
	EXPECT_EQ( 0, k.getBoundsForRange( 0, mn, mx, 0.6, 1.9, 1, 0 ) );
	EXPECT_EQ( 1, k.getBoundsRowCoords( mn, mx, 1 ) );
	EXPECT_EQ( 300.0, mn );
	EXPECT_EQ( 450.0, mx );
	EXPECT_EQ( 1, k.getMinNonzeroTime( mn, 1 ) );
	EXPECT_EQ( 0.5, mn );
	EXPECT_EQ( 0.5, k.getMinStepSize() );

	KineticTrace empty;
	EXPECT_EQ( 0, empty.getBounds( tmin, tmax, vmin, vmax, 1 ) );
	EXPECT_EQ( DBL_MAX, tmin );
	EXPECT_EQ( -DBL_MAX, vmax );
	EXPECT_EQ( 0, empty.getBoundsRowCoords( mn, mx, 1 ) );
	EXPECT_EQ( 0, empty.getBoundsForRange( -1, mn, mx, 0, 1, 1, 0 ) );
	EXPECT_EQ( DBL_MAX, empty.getMinStepSize() );
}

TEST_F( TraceTest, SameTimeEntries ) {
	KineticTrace a( 1, 0 ), b( 2, 0 );
	double v[2] = { 0, 0 };
	for ( int i = 0; i < 3; i++ ) {
		a.add( i * 0.1, v );
		b.add( i * 0.1, v );
	}
	EXPECT_EQ( 1, a.sameTimeEntries( b ) );
	b.time[2] += 1e-12;
	EXPECT_EQ( 0, a.sameTimeEntries( b ) );
	b.add( 1.0, v );
	EXPECT_EQ( 0, a.sameTimeEntries( b ) );
}

// ---------------------------------------------------------------- binary block

template <class T> static void put( std::string& s, T v ) {
	s.append( (const char*)&v, sizeof( T ) );
}

template <class T> static void putSwapped( std::string& s, T v ) {
	char b[sizeof( T )];
	memcpy( b, &v, sizeof( T ) );
	for ( size_t i = 0; i < sizeof( T ); i++ )
		s.push_back( b[sizeof( T ) - 1 - i] );
}

TEST_F( TraceTest, BinaryBlockHasTheExactLayout ) {
	KineticTrace k;
	k.init( 2, 0, 1, 1 );
	k.rowCoords[0] = 400;
	k.rowCoords[1] = 410;
	double v0[2] = { 1, 2 }, v1[2] = { 3, 4 }, s0[2] = { 0.1, 0.2 }, s1[2] = { 0.3, 0.4 };
	k.add( 0.0, v0, nullptr, s0 );
	k.add( 0.5, v1, nullptr, s1 );
	k.properties.putS( "desc", "two rows" );

	FILE* f = tmpfile();
	ASSERT_EQ( 1, k.saveBinary( f ) );
	std::string written = fileBytes( f );
	fclose( f );

	std::string expected;
	for ( int v : { 20100919, 2, 2, 1, 1 } )
		put( expected, v );
	for ( double v : { 0.0, 0.5, 1.0, 2.0, 3.0, 4.0, 0.1, 0.2, 0.3, 0.4, 400.0, 410.0 } )
		put( expected, v );
	FILE* p = tmpfile();
	zHashTableSave( k.properties, p );
	expected += fileBytes( p );
	fclose( p );
	EXPECT_EQ( expected, written );

	FILE* r = fileWith( written );
	KineticTrace back;
	ASSERT_EQ( 1, back.loadBinary( r, 0 ) );
	EXPECT_EQ( EOF, fgetc( r ) ); // the whole block was read
	fclose( r );
	EXPECT_EQ( 2, back.rows );
	EXPECT_EQ( 2, back.cols );
	EXPECT_EQ( 2, back.colCapacity );
	EXPECT_EQ( 4.0, back.getColPtr( 1 )[1] );
	EXPECT_EQ( 0.3, back.getSigma( 1, 0, NT_Sigma, 0 ) );
	EXPECT_EQ( 410.0, back.rowCoords[1] );
	EXPECT_EQ( 0.0, back.getDerivColPtr( 1 )[0] );
	EXPECT_STREQ( "two rows", back.properties.getS( "desc" ) );
}

TEST_F( TraceTest, OlderBlocksLoad ) {
	// 20100106: rows, cols, hasSigma; then properties.
	std::string propBlock;
	{
		KineticTrace tmp;
		tmp.properties.putI( "n", 3 );
		FILE* p = tmpfile();
		zHashTableSave( tmp.properties, p );
		propBlock = fileBytes( p );
		fclose( p );
	}
	std::string b1;
	for ( int v : { 20100106, 1, 2, 1 } )
		put( b1, v );
	for ( double v : { 0.0, 1.0, 5.0, 6.0, 0.5, 0.25 } )
		put( b1, v );
	b1 += propBlock;
	FILE* f1 = fileWith( b1 );
	KineticTrace k1;
	ASSERT_EQ( 1, k1.loadBinary( f1, 0 ) );
	fclose( f1 );
	EXPECT_EQ( 6.0, k1.getColPtr( 1 )[0] );
	EXPECT_EQ( 0.25, k1.getSigma( 1, 0, NT_Sigma, 0 ) );
	EXPECT_EQ( nullptr, k1.rowCoords );
	EXPECT_EQ( 3, k1.properties.getI( "n" ) );

	// 20090324: rows, cols, no sigma; an empty trace takes no capacity (its
	// first point grows it).
	std::string b2;
	for ( int v : { 20090324, 3, 0 } )
		put( b2, v );
	b2 += propBlock;
	FILE* f2 = fileWith( b2 );
	KineticTrace k2;
	ASSERT_EQ( 1, k2.loadBinary( f2, 0 ) );
	fclose( f2 );
	EXPECT_EQ( 3, k2.rows );
	EXPECT_EQ( 0, k2.cols );
	EXPECT_EQ( 0, k2.colCapacity );
	EXPECT_EQ( nullptr, k2.sigma );
	double three[3] = { 1, 2, 3 };
	k2.add( 0.5, three );
	EXPECT_EQ( 1024, k2.colCapacity );
	EXPECT_EQ( 3.0, k2.getColPtr( 0 )[2] );

	// 20081016 written on a machine of the other byte order: description
	// bytes without a terminator, no properties block.
	std::string b3;
	putSwapped( b3, 20081016 );
	putSwapped( b3, 4 );
	b3 += "abcd";
	putSwapped( b3, 1 );
	putSwapped( b3, 2 );
	for ( double v : { 0.0, 2.0, 7.0, 8.0 } )
		putSwapped( b3, v );
	b3 += "NEXT";
	FILE* f3 = fileWith( b3 );
	KineticTrace k3;
	ASSERT_EQ( 1, k3.loadBinary( f3, 1 ) );
	char next[5] = { 0 };
	EXPECT_EQ( 4u, fread( next, 1, 4, f3 ) ); // the block ends with its values
	fclose( f3 );
	EXPECT_STREQ( "NEXT", next );
	EXPECT_EQ( 2.0, k3.time[1] );
	EXPECT_EQ( 8.0, k3.getColPtr( 1 )[0] );
	EXPECT_STREQ( "abcd", k3.properties.getS( "desc" ) );
	EXPECT_EQ( 1, k3.properties.numRecords );
}

TEST_F( TraceTest, BadBlocksReturnZeroAndKeepTheTrace ) {
	std::vector<std::string> blocks;
	std::string unknown;
	put( unknown, 20200101 );
	blocks.push_back( unknown );
	std::string negative;
	for ( int v : { 20100919, -1, 2, 0, 0 } )
		put( negative, v );
	blocks.push_back( negative );
	std::string huge;
	for ( int v : { 20100919, 100000, 100000, 1, 0 } )
		put( huge, v );
	blocks.push_back( huge );
	std::string tooLong;
	for ( int v : { 20100919, 2, 50, 0, 0 } )
		put( tooLong, v );
	for ( int i = 0; i < 20; i++ )
		put( tooLong, 1.0 );
	blocks.push_back( tooLong );
	std::string badFlag;
	for ( int v : { 20100919, 1, 1, 7, 0 } )
		put( badFlag, v );
	put( badFlag, 0.0 );
	put( badFlag, 0.0 );
	blocks.push_back( badFlag );
	std::string badDesc;
	for ( int v : { 20081016, 1 << 30 } )
		put( badDesc, v );
	blocks.push_back( badDesc );
	std::string noProperties;
	for ( int v : { 20100919, 1, 1, 0, 0 } )
		put( noProperties, v );
	put( noProperties, 0.0 );
	put( noProperties, 5.0 );
	blocks.push_back( noProperties );
	std::string truncated = noProperties.substr( 0, 5 * 4 + 4 );
	blocks.push_back( truncated );

	for ( size_t i = 0; i < blocks.size(); i++ ) {
		KineticTrace k( 1, 0 );
		double v = 42.0;
		k.add( 3.0, &v );
		k.properties.putI( "keep", 1 );
		FILE* f = fileWith( blocks[i] );
		EXPECT_EQ( 0, k.loadBinary( f, 0 ) ) << i;
		fclose( f );
		EXPECT_EQ( 1, k.cols ) << i;
		EXPECT_EQ( 42.0, k.getColPtr( 0 )[0] ) << i;
		EXPECT_EQ( 1, k.properties.getI( "keep" ) ) << i;
	}
}

// A stream over bytes that cannot seek (a pipe), so the reader cannot tell
// its length; the caller closes it.
static FILE* pipeWith( const std::string& bytes ) {
	int fds[2];
	if ( pipe( fds ) != 0 ) return nullptr;
	EXPECT_LT( bytes.size(), 4096u ); // fits the pipe's buffer: no writer thread
	EXPECT_EQ( (ssize_t)bytes.size(), write( fds[1], bytes.data(), bytes.size() ) );
	close( fds[1] );
	return fdopen( fds[0], "rb" );
}

// Blocks minimised from what the fuzzer found. Rows without points once took
// room for 1,024 points each (a 24-byte block asked for 6 GiB), and on a
// stream of unknown length a count was allowed 2^28 elements per array
// before a byte of them was read. Now a trace holds exactly the points
// present, and the arrays grow only with the bytes that arrive.
TEST_F( TraceTest, BlocksTakeNoRoomBeyondThePointsTheyHold ) {
	std::string emptyTable;
	{
		KineticTrace tmp;
		FILE* p = tmpfile();
		zHashTableSave( tmp.properties, p );
		emptyTable = fileBytes( p );
		fclose( p );
	}
	struct Loads {
		const char* what;
		std::vector<int> head;
	} loads[] = {
	    { "2^18 - 1 rows without points, sigma", { 20100919, 262143, 0, 1, 0 } },
	    { "2^18 - 1 rows without points (20090324)", { 20090324, 262143, 0 } },
	    { "2^28 - 1 rows without points", { 20100106, ( 1 << 28 ) - 1, 0, 0 } },
	};
	for ( const Loads& c : loads ) {
		SCOPED_TRACE( c.what );
		std::string b;
		for ( int v : c.head )
			put( b, v );
		b += emptyTable;
		for ( int pipe = 0; pipe < 2; pipe++ ) {
			FILE* f = pipe ? pipeWith( b ) : fileWith( b );
			ASSERT_TRUE( f );
			KineticTrace k;
			EXPECT_EQ( 1, k.loadBinary( f, 0 ) ) << pipe;
			fclose( f );
			EXPECT_EQ( c.head[1], k.rows );
			EXPECT_EQ( 0, k.cols );
			EXPECT_EQ( 0, k.colCapacity );
		}
	}

	struct Refusals {
		const char* what;
		std::vector<int> head;
	} refusals[] = {
	    { "2^28 rows without points: beyond int indexing of bytes", { 20100106, 1 << 28, 0, 0 } },
	    { "2^27 points announced, two present", { 20100919, 1, 1 << 27, 1, 1 } },
	    { "2^28 elements announced, two present", { 20100919, 2048, 131072, 0, 0 } },
	    { "2^28 - 1 row coordinates announced, two present", { 20100919, ( 1 << 28 ) - 1, 0, 0, 1 } },
	};
	for ( const Refusals& c : refusals ) {
		SCOPED_TRACE( c.what );
		std::string b;
		for ( int v : c.head )
			put( b, v );
		put( b, 0.0 );
		put( b, 1.0 );
		for ( int pipe = 0; pipe < 2; pipe++ ) {
			FILE* f = pipe ? pipeWith( b ) : fileWith( b );
			ASSERT_TRUE( f );
			KineticTrace k( 1, 0 );
			double v = 42.0;
			k.add( 3.0, &v );
			EXPECT_EQ( 0, k.loadBinary( f, 0 ) ) << pipe;
			fclose( f );
			EXPECT_EQ( 1, k.cols );
			EXPECT_EQ( 42.0, k.getColPtr( 0 )[0] );
		}
	}

	// A whole block read from a pipe gives the same trace as from a file.
	KineticTrace src;
	src.init( 2, 0, 1, 1 );
	double v0[2] = { 1, 2 }, s0[2] = { 0.5, 0.25 };
	src.add( 0.0, v0, nullptr, s0 );
	src.add( 1.0, v0, nullptr, s0 );
	FILE* w = tmpfile();
	ASSERT_EQ( 1, src.saveBinary( w ) );
	std::string block = fileBytes( w );
	fclose( w );
	FILE* f = pipeWith( block );
	KineticTrace k;
	ASSERT_EQ( 1, k.loadBinary( f, 0 ) );
	fclose( f );
	EXPECT_EQ( 2, k.cols );
	EXPECT_EQ( 2, k.colCapacity );
	EXPECT_EQ( 0.25, k.getSigma( 1, 1, NT_Sigma, 0 ) );
}

// ---------------------------------------------------------------- text file

TEST_F( TraceTest, TextFileWritesPointsOrAnInterpolatedCourse ) {
	KineticTrace k( 2, 0 );
	double v0[2] = { 1, 10 }, v1[2] = { 2, 20 }, d[2] = { 1, 10 };
	k.add( 0.0, v0, d );
	k.add( 1.0, v1, d );
	ASSERT_EQ( 1, k.saveText( "trace.txt", -1, 0.0 ) );
	char line[64];
	std::string expected;
	const double rowsOut[2][2] = { { 1, 2 }, { 10, 20 } };
	for ( int r = 0; r < 2; r++ ) {
		for ( int i = 0; i < 2; i++ ) {
			char t[32], v[32];
			snprintf( t, sizeof( t ), "%g", (double)i );
			snprintf( v, sizeof( v ), "%g", rowsOut[r][i] );
			snprintf( line, sizeof( line ), "%15s%15s\n", t, v );
			expected += line;
		}
		expected += "\n\n";
	}
	EXPECT_EQ( expected, testReadFile( "trace.txt" ) );

	ASSERT_EQ( 1, k.saveText( "row1.txt", 1, 0.25 ) );
	std::string course = testReadFile( "row1.txt" );
	EXPECT_EQ( 0u, course.find( "              0             10\n" ) );
	EXPECT_NE( std::string::npos, course.find( "           0.25           12.5\n" ) );
	EXPECT_NE( std::string::npos,
	           course.find( "              1             20\n\n\n" ) ); // last time included
	EXPECT_EQ( 5 * 31 + 2u, course.size() );

	KineticTrace empty( 1, 0 );
	empty.saveText( "empty.txt", -1, 0.0 );
	EXPECT_EQ( "\n\n", testReadFile( "empty.txt" ) );
	EXPECT_EQ( 0, k.saveText( "no/such/folder/x.txt", -1, 0.0 ) );
}
