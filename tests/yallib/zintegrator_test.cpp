// Stiff integrator: closed forms (decay, a reversible pair), Robertson's
// stiff problem against its published reference, and the drivers' rules
// (landing on the end, rejections, failures, intervals that end at once).
#include "zintegrator.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

// ---------------------------------------------------------------- problems

struct Counts {
	int f = 0; // derivative calls
	int j = 0; // Jacobian calls
};

// y' = -k y.
struct Decay {
	double k;
	Counts calls;
};
static int decayF( double, double* y, double* dydx, void* u ) {
	Decay* p = (Decay*)u;
	p->calls.f++;
	dydx[0] = -p->k * y[0];
	return 0;
}
static int decayJ( double, double*, double* dfdy, double* dfdx, void* u ) {
	Decay* p = (Decay*)u;
	p->calls.j++;
	dfdy[0] = -p->k;
	dfdx[0] = 0.0;
	return 0;
}

// A = B with forward rate kf and reverse rate kr.
struct Pair {
	double kf, kr;
};
static int pairF( double, double* y, double* dydx, void* u ) {
	Pair* p = (Pair*)u;
	double net = p->kf * y[0] - p->kr * y[1];
	dydx[0] = -net;
	dydx[1] = net;
	return 0;
}
static int pairJ( double, double*, double* dfdy, double* dfdx, void* u ) {
	Pair* p = (Pair*)u;
	// Column by column: dfdy[j * 2 + i] = df_i / dy_j.
	dfdy[0] = -p->kf;
	dfdy[1] = p->kf;
	dfdy[2] = p->kr;
	dfdy[3] = -p->kr;
	dfdx[0] = dfdx[1] = 0.0;
	return 0;
}

// Robertson: A -> B (0.04), B + B -> C + B (3e7), B + C -> A + C (1e4).
static int robertsonF( double, double* y, double* dydx, void* ) {
	double a = 0.04 * y[0], b = 1e4 * y[1] * y[2], c = 3e7 * y[1] * y[1];
	dydx[0] = -a + b;
	dydx[1] = a - b - c;
	dydx[2] = c;
	return 0;
}
static int robertsonJ( double, double* y, double* dfdy, double* dfdx, void* ) {
	dfdy[0] = -0.04; // column A
	dfdy[1] = 0.04;
	dfdy[2] = 0.0;
	dfdy[3] = 1e4 * y[2]; // column B
	dfdy[4] = -1e4 * y[2] - 6e7 * y[1];
	dfdy[5] = 6e7 * y[1];
	dfdy[6] = 1e4 * y[1]; // column C
	dfdy[7] = -1e4 * y[1];
	dfdy[8] = 0.0;
	dfdx[0] = dfdx[1] = dfdx[2] = 0.0;
	return 0;
}

// Non-autonomous closed forms, df/dx not 0: each with its solution through
// (x0, y0).
struct Forced {
	const char* name;
	double ( *f )( double x, double y );
	double ( *fx )( double x );                          // df/dx; df/dy is -1 for both
	double ( *exact )( double x, double x0, double y0 ); // solution through (x0, y0)
	Counts calls;
};
// y' = x - y: y = x - 1 + (y0 - x0 + 1) e^(x0 - x).
static double rampF( double x, double y ) {
	return x - y;
}
static double rampFx( double ) {
	return 1.0;
}
static double rampExact( double x, double x0, double y0 ) {
	return x - 1.0 + ( y0 - x0 + 1.0 ) * exp( x0 - x );
}
// y' = -y + sin x: y = (sin x - cos x) / 2 + c e^-x.
static double sineF( double x, double y ) {
	return -y + sin( x );
}
static double sineFx( double x ) {
	return cos( x );
}
static double sineExact( double x, double x0, double y0 ) {
	double c = ( y0 - 0.5 * ( sin( x0 ) - cos( x0 ) ) ) * exp( x0 );
	return 0.5 * ( sin( x ) - cos( x ) ) + c * exp( -x );
}
static int forcedF( double x, double* y, double* dydx, void* u ) {
	Forced* p = (Forced*)u;
	p->calls.f++;
	dydx[0] = p->f( x, y[0] );
	return 0;
}
static int forcedJ( double x, double*, double* dfdy, double* dfdx, void* u ) {
	Forced* p = (Forced*)u;
	p->calls.j++;
	dfdy[0] = -1.0;
	dfdx[0] = p->fx( x );
	return 0;
}
static Forced forcedCases[] = { { "y' = x - y", rampF, rampFx, rampExact, {} },
                                { "y' = -y + sin x", sineF, sineFx, sineExact, {} } };

// One stepper call of exactly hs from the integrator's state: tolerances so
// loose that the first trial is always accepted.
static void fixedStep( ZIntegratorRosenbrockStifflyStable& integ, double hs ) {
	integ.h = hs;
	double hnext = 0.0;
	integ.derivs( integ.x, integ.y, integ.dydx, integ.user );
	ASSERT_EQ( zintegratorOK, integ.stepper( hnext ) );
}

// ---------------------------------------------------------------- closed forms

TEST( RosenbrockClosedForm, DecayErrorShrinksWithTheTolerance ) {
	double previous = 1.0;
	for ( double rtol : { 1e-4, 1e-6, 1e-8, 1e-10 } ) {
		Decay p{ 1.0, {} };
		double y0 = 1.0;
		ZIntegratorRosenbrockStifflyStable integ( 1, &y0, 0.0, 5.0, rtol * 1e-3, rtol, 1e-3, 0, decayF,
		                                          decayJ, &p );
		int status;
		while ( ( status = integ.evolve() ) == 0 ) {
		}
		ASSERT_EQ( 2, status );
		EXPECT_EQ( 5.0, integ.x );
		double err = fabs( integ.y[0] - exp( -5.0 ) ) / exp( -5.0 );
		EXPECT_LT( err, 100.0 * rtol ) << rtol;
		EXPECT_LT( err, previous ) << rtol;
		previous = err;
	}
}

TEST( RosenbrockClosedForm, ReversiblePairFollowsItsExponential ) {
	struct Case {
		double kf, kr;
	} cases[] = { { 3.0, 1.0 }, { 1e4, 1e3 } };
	for ( const Case& c : cases ) {
		double previous = 1.0;
		for ( double rtol : { 1e-5, 1e-7, 1e-9 } ) {
			Pair p{ c.kf, c.kr };
			double y0[2] = { 1.0, 0.0 };
			ZIntegratorRosenbrockStifflyStable integ( 2, y0, 0.0, 0.0, 1e-14, rtol, 1e-6, 0, pairF, pairJ,
			                                          &p );
			double worst = 0.0;
			const double relax = c.kf + c.kr, aEq = c.kr / relax;
			double t = 0.0;
			for ( int k = 1; k <= 40; k++ ) {
				double target = k * 4.0 / relax / 40.0 * 2.0;
				ASSERT_EQ( zintegratorOK, integ.step( target - t ) );
				t = target;
				double a = aEq + ( 1.0 - aEq ) * exp( -relax * integ.x );
				worst = fmax( worst, fabs( integ.y[0] - a ) );
				EXPECT_NEAR( 1.0, integ.y[0] + integ.y[1], 1e-12 ); // A + B conserved
			}
			EXPECT_NEAR( 8.0 / relax, integ.x, 1e-12 );
			EXPECT_LT( worst, 1000.0 * rtol ) << c.kf << " " << rtol;
			EXPECT_LT( worst, previous ) << c.kf << " " << rtol;
			previous = worst;
		}
	}
}

// The terms in df/dx: the adaptive solution follows the closed form.
TEST( RosenbrockClosedForm, NonAutonomousProblemsFollowTheirSolutions ) {
	for ( Forced c : forcedCases ) {
		SCOPED_TRACE( c.name );
		double previous = 1.0;
		for ( double rtol : { 1e-5, 1e-7, 1e-9 } ) {
			double y0 = 1.0;
			ZIntegratorRosenbrockStifflyStable integ( 1, &y0, 0.0, 0.0, rtol * 1e-2, rtol, 1e-3, 0, forcedF,
			                                          forcedJ, &c );
			double worst = 0.0, t = 0.0;
			for ( int k = 1; k <= 20; k++ ) {
				ASSERT_EQ( zintegratorOK, integ.step( 0.5 * k - t ) );
				t = 0.5 * k;
				worst = fmax( worst, fabs( integ.y[0] - c.exact( integ.x, 0.0, 1.0 ) ) );
			}
			EXPECT_LT( worst, 100.0 * rtol ) << rtol;
			EXPECT_LT( worst, previous ) << rtol;
			previous = worst;
		}
	}
}

// Fixed steps: halving the step divides the error of one step by about 2^5
// and the error over a fixed interval by about 2^4 (a method of order four).
TEST( RosenbrockClosedForm, OrderOfConvergenceIsFour ) {
	for ( Forced c : forcedCases ) {
		SCOPED_TRACE( c.name );
		std::vector<double> local, global;
		for ( double hs : { 0.2, 0.1, 0.05, 0.025 } ) {
			const double x0 = 0.3, y0 = 0.7;
			double y = y0;
			ZIntegratorRosenbrockStifflyStable one( 1, &y, x0, 10.0, 1e6, 1e6, hs, 0, forcedF, forcedJ, &c );
			fixedStep( one, hs );
			EXPECT_DOUBLE_EQ( x0 + hs, one.x );
			local.push_back( fabs( one.y[0] - c.exact( one.x, x0, y0 ) ) );

			ZIntegratorRosenbrockStifflyStable run( 1, &y, x0, 10.0, 1e6, 1e6, hs, 0, forcedF, forcedJ, &c );
			int steps = (int)lround( 2.0 / hs );
			for ( int k = 0; k < steps; k++ )
				fixedStep( run, hs );
			EXPECT_NEAR( x0 + 2.0, run.x, 1e-12 );
			global.push_back( fabs( run.y[0] - c.exact( run.x, x0, y0 ) ) );
		}
		for ( size_t k = 1; k < local.size(); k++ ) {
			double localOrder = log2( local[k - 1] / local[k] ),
			       globalOrder = log2( global[k - 1] / global[k] );
			EXPECT_GT( localOrder, 4.6 ) << k;
			EXPECT_LT( localOrder, 5.6 ) << k;
			EXPECT_GT( globalOrder, 3.6 ) << k;
			EXPECT_LT( globalOrder, 4.6 ) << k;
		}
	}
}

// ---------------------------------------------------------------- Robertson

TEST( RosenbrockRobertson, MatchesTheReferenceAtForty ) {
	double y0[3] = { 1.0, 0.0, 0.0 };
	ZIntegratorRosenbrockStifflyStable integ( 3, y0, 0.0, 40.0, 1e-16, 1e-10, 1e-8, 1, robertsonF, robertsonJ,
	                                          nullptr );
	ASSERT_EQ( zintegratorAtEnd, integ.integrate() );
	EXPECT_EQ( 40.0, integ.x );
	const double ref[3] = { 0.7158270687193, 9.185534764529e-06, 0.2841637457462 };
	for ( int i = 0; i < 3; i++ )
		EXPECT_NEAR( ref[i], integ.y[i], 1e-6 * ref[i] ) << i;
	// A + B + C = 1 at every recorded step.
	for ( int s = 0; s < integ.outCount; s++ ) {
		const double* y = integ.outY + s * 3;
		EXPECT_NEAR( 1.0, y[0] + y[1] + y[2], 1e-12 ) << integ.outX[s];
	}
	EXPECT_EQ( 0.0, integ.outX[0] );
	EXPECT_EQ( 40.0, integ.outX[integ.outCount - 1] );
}

TEST( RosenbrockRobertson, ConservesMassOutToLongTimes ) {
	double y0[3] = { 1.0, 0.0, 0.0 };
	ZIntegratorRosenbrockStifflyStable integ( 3, y0, 0.0, 0.0, 1e-14, 1e-8, 1e-6, 0, robertsonF, robertsonJ,
	                                          nullptr );
	double t = 0.0;
	for ( int k = -5; k <= 11; k++ ) {
		double target = pow( 10.0, k );
		ASSERT_EQ( zintegratorOK, integ.step( target - t ) ) << target;
		t = target;
		EXPECT_NEAR( 1.0, integ.y[0] + integ.y[1] + integ.y[2], 1e-10 ) << target;
		for ( int i = 0; i < 3; i++ )
			EXPECT_GT( integ.y[i], -1e-12 ) << target;
	}
	EXPECT_LT( integ.y[0], 1e-6 ); // almost all of A is gone by 1e11
	EXPECT_GT( integ.y[2], 0.999 );
}

// A first trial far too long for the stiff start (1e5) meets values that are
// not finite; the stepper retries smaller instead of giving up at the start.
TEST( RosenbrockRobertson, AFirstTrialThatOverflowsIsRetriedSmaller ) {
	double y0[3] = { 1.0, 0.0, 0.0 };
	ZIntegratorRosenbrockStifflyStable integ( 3, y0, 0.0, 1e8, 1e-7, 1e-7, 1e5, 1, robertsonF, robertsonJ,
	                                          nullptr );
	integ.firstCall = 0;
	ASSERT_EQ( zintegratorOK, integ.evolve() );
	EXPECT_GT( integ.rejectedSteps, 0 );
	EXPECT_GT( integ.x, 0.0 );
	for ( int i = 0; i < 3; i++ )
		EXPECT_TRUE( std::isfinite( integ.y[i] ) ) << i;
	EXPECT_NEAR( 1.0, integ.y[0] + integ.y[1] + integ.y[2], 1e-12 );
	int status;
	while ( ( status = integ.evolve() ) == zintegratorOK ) {
	}
	EXPECT_EQ( zintegratorAtEnd, status );
	EXPECT_EQ( 1e8, integ.x );
	EXPECT_NEAR( 1.0, integ.y[0] + integ.y[1] + integ.y[2], 1e-12 );
}

// ---------------------------------------------------------------- drivers

TEST( IntegratorDrivers, AnIntervalWithoutLengthIsAtItsEnd ) {
	Decay p{ 1.0, {} };
	double y0 = 1.0;
	ZIntegratorRosenbrockStifflyStable integ( 1, &y0, 2.0, 2.0, 1e-8, 1e-6, 0.1, 1, decayF, decayJ, &p );
	EXPECT_EQ( zintegratorAtEnd, integ.evolve() );
	EXPECT_EQ( 0, p.calls.f );
	EXPECT_EQ( 0, p.calls.j );
	EXPECT_EQ( zintegratorAtEnd, integ.integrate() ); // records the start and takes no step
	EXPECT_EQ( 2.0, integ.x );
	EXPECT_EQ( 1, integ.outCount );
}

// The least step is the caller's to set in its own time scale: y' = -k y
// with k = 20 / T over [0, T] takes the same steps at every T from 1e-20 to
// 1e20 with a least step of 2^-50 T, and ends at exp(-20) to its absolute
// tolerance. With the default least step of 2^-50 the whole interval of
// 1e-20 is a gap too small to step, closed without a step: y stays at 1.
TEST( IntegratorDrivers, ALeastStepInTheCallersTimeScaleTakesTheSameStepsAtEveryScale ) {
	int stepsAtOne = -1;
	for ( double T : { 1.0, 1e-20, 1e-10, 1e10, 1e20 } ) {
		SCOPED_TRACE( T );
		Decay p{ 20.0 / T, {} };
		double y0 = 1.0;
		ZIntegratorRosenbrockStifflyStable integ( 1, &y0, 0.0, T, 1e-12, 1e-8, T / 1000, 0, decayF, decayJ,
		                                          &p );
		integ.leastStep = 8.881784197001252e-16 * T;
		ASSERT_EQ( zintegratorAtEnd, integ.integrate() );
		EXPECT_EQ( T, integ.x );
		EXPECT_NEAR( exp( -20.0 ), integ.y[0], 1e-12 ); // the absolute tolerance
		if ( T == 1.0 ) stepsAtOne = integ.acceptedSteps;
		EXPECT_EQ( stepsAtOne, integ.acceptedSteps );
	}
	Decay p{ 20.0 / 1e-20, {} };
	double y0 = 1.0;
	ZIntegratorRosenbrockStifflyStable fixed( 1, &y0, 0.0, 1e-20, 1e-12, 1e-8, 1e-23, 0, decayF, decayJ, &p );
	EXPECT_EQ( 8.881784197001252e-16, fixed.leastStep );
	EXPECT_EQ( zintegratorAtEnd, fixed.integrate() );
	EXPECT_EQ( 0, fixed.acceptedSteps );
	EXPECT_EQ( 1.0, fixed.y[0] );
}

TEST( IntegratorDrivers, AnEndBehindTheStartEndsAtOnce ) {
	Decay p{ 1.0, {} };
	double y0 = 1.0;
	ZIntegratorRosenbrockStifflyStable integ( 1, &y0, 5.0, 4.5, 1e-8, 1e-6, 0.1, 1, decayF, decayJ, &p );
	EXPECT_EQ( zintegratorAtEnd, integ.evolve() );
	EXPECT_EQ( zintegratorAtEnd, integ.integrate() );
	EXPECT_EQ( 5.0, integ.x );
	EXPECT_EQ( 1.0, integ.y[0] );
	EXPECT_EQ( 0, p.calls.j );
}

TEST( IntegratorDrivers, EvolveRecordsTheStartLandsOnTheEndThenReportsIt ) {
	Decay p{ 1.0, {} };
	double y0 = 1.0;
	ZIntegratorRosenbrockStifflyStable integ( 1, &y0, 0.0, 1.0, 1e-10, 1e-8, 0.01, 1, decayF, decayJ, &p );
	EXPECT_EQ( zintegratorOK, integ.evolve() ); // the start point only
	EXPECT_EQ( 0.0, integ.x );
	EXPECT_EQ( 1, integ.outCount );
	EXPECT_EQ( 0, p.calls.j );
	int steps = 0;
	while ( integ.x < 1.0 ) {
		ASSERT_EQ( zintegratorOK, integ.evolve() );
		steps++;
	}
	EXPECT_EQ( 1.0, integ.x ); // exactly
	EXPECT_EQ( zintegratorAtEnd, integ.evolve() );
	EXPECT_EQ( steps + 1, integ.outCount );
	for ( int s = 1; s < integ.outCount; s++ ) {
		EXPECT_GT( integ.outX[s], integ.outX[s - 1] );
		EXPECT_NEAR( exp( -integ.outX[s] ), integ.outY[s], 1e-7 );
		EXPECT_NEAR( -integ.outY[s], integ.outDydx[s], 1e-15 );
	}
	EXPECT_EQ( 1.0, integ.outX[integ.outCount - 1] );
}

TEST( IntegratorDrivers, AfterARejectionTheNextStepIsNoLarger ) {
	Decay p{ 1.0, {} };
	double y0 = 1.0;
	// A first trial of 50 time constants is far too long.
	ZIntegratorRosenbrockStifflyStable integ( 1, &y0, 0.0, 100.0, 1e-12, 1e-9, 50.0, 0, decayF, decayJ, &p );
	decayF( integ.x, integ.y, integ.dydx, &p );
	double hnext = 0.0;
	ASSERT_EQ( zintegratorOK, integ.stepper( hnext ) );
	EXPECT_GT( integ.rejectedSteps, 0 );
	EXPECT_EQ( 1, p.calls.j ); // one Jacobian for all trials of the step
	double taken = integ.x;
	EXPECT_LT( taken, 50.0 );
	EXPECT_LE( hnext, taken );
	EXPECT_EQ( 0, integ.rejected );
}

TEST( IntegratorDrivers, StepAdvancesToTheTargetAndIgnoresNonPositiveSteps ) {
	Decay p{ 2.0, {} };
	double y0 = 3.0;
	ZIntegratorRosenbrockStifflyStable integ( 1, &y0, 0.0, 0.0, 1e-12, 1e-9, 1e-4, 1, decayF, decayJ, &p );
	EXPECT_EQ( zintegratorOK, integ.step( 0.0 ) );
	EXPECT_EQ( zintegratorOK, integ.step( -1.0 ) );
	EXPECT_EQ( 0.0, integ.x );
	EXPECT_EQ( 3.0, integ.y[0] );
	EXPECT_EQ( 0, p.calls.j );
	double t = 0.0;
	for ( double target : { 0.1, 0.35, 0.7, 1.3 } ) {
		ASSERT_EQ( zintegratorOK, integ.step( target - t ) );
		t = target;
		EXPECT_DOUBLE_EQ( target, integ.x );
		EXPECT_NEAR( 3.0 * exp( -2.0 * target ), integ.y[0], 1e-8 );
	}
	EXPECT_EQ( 6, integ.outCount ); // one record per call
}

TEST( IntegratorDrivers, IntegrateStopsAtTheStepLimit ) {
	Decay p{ 1.0, {} };
	double y0 = 1.0;
	ZIntegratorRosenbrockStifflyStable integ( 1, &y0, 0.0, 1e6, 1e-12, 1e-10, 1e-3, 1, decayF, decayJ, &p );
	integ.maxSteps = 5;
	EXPECT_EQ( zintegratorMaxSteps, integ.integrate() );
	EXPECT_EQ( zintegratorMaxSteps, integ.status );
	EXPECT_EQ( 6, integ.outCount ); // the start and five steps
	EXPECT_LT( integ.x, 1e6 );
}

static int nanF( double, double*, double* dydx, void* ) {
	dydx[0] = NAN;
	return 0;
}

TEST( IntegratorDrivers, NoAcceptableStepGivesThreeAndKeepsTheState ) {
	Decay p{ 1.0, {} };
	double y0 = 1.0;
	ZIntegratorRosenbrockStifflyStable integ( 1, &y0, 1.0, 2.0, 1e-8, 1e-6, 0.1, 0, nanF, decayJ, &p );
	integ.firstCall = 0;
	EXPECT_EQ( zintegratorUnderflow, integ.evolve() );
	EXPECT_EQ( zintegratorUnderflow, integ.status );
	EXPECT_EQ( 1.0, integ.x );
	EXPECT_EQ( 1.0, integ.y[0] );
}

static int noF( double, double*, double*, void* ) {
	return 0;
}
static int noJ( double, double*, double*, double*, void* ) {
	return 0;
}

TEST( IntegratorDrivers, NoVariablesIsRejectedWithThree ) {
	ZIntegratorRosenbrockStifflyStable integ( 0, nullptr, 0.0, 1.0, 1e-8, 1e-6, 0.1, 0, noF, noJ, nullptr );
	integ.firstCall = 0;
	EXPECT_EQ( zintegratorUnderflow, integ.evolve() );
	EXPECT_EQ( 0.0, integ.x );
}

static int singularJ( double, double*, double* dfdy, double* dfdx, void* ) {
	dfdy[0] = 8.0; // 1 / (0.25 h) for h = 0.5: the iteration matrix is 0
	dfdx[0] = 0.0;
	return 0;
}

TEST( IntegratorDrivers, ASingularIterationMatrixReachesTheCaller ) {
	Decay p{ 1.0, {} };
	double y0 = 1.0;
	ZIntegratorRosenbrockStifflyStable integ( 1, &y0, 0.0, 10.0, 1e-8, 1e-6, 0.5, 0, decayF, singularJ, &p );
	integ.firstCall = 0;
	testing::internal::CaptureStdout();
	int thrown = 0;
	try {
		integ.evolve();
	} catch ( int code ) {
		thrown = code;
	}
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ( 1, thrown );
	EXPECT_EQ( 0u, out.find( "ERROR: Singular matrix in LUdcmp" ) );
	EXPECT_EQ( 0.0, integ.x );
}

TEST( IntegratorDrivers, LoadYSetsOneVariable ) {
	double y0[2] = { 1.0, 2.0 };
	ZIntegratorRosenbrockStifflyStable integ( 2, y0, 0.0, 1.0, 1e-8, 1e-6, 0.1, 0, pairF, pairJ, nullptr );
	integ.loadY( 1, 5.0 );
	EXPECT_EQ( 1.0, integ.y[0] );
	EXPECT_EQ( 5.0, integ.y[1] );
	EXPECT_EQ( 2.0, y0[1] ); // the start state was copied
}

static int nanJ( double, double*, double* dfdy, double* dfdx, void* ) {
	dfdy[0] = NAN;
	dfdx[0] = 0.0;
	return 0;
}

// An iteration matrix that is not finite is a rejected trial, not a throw:
// with no finite trial at any size the stepper ends with underflow.
TEST( IntegratorDrivers, ANonFiniteJacobianIsUnderflowNotAThrow ) {
	Decay p{ 1.0, {} };
	double y0 = 1.0;
	ZIntegratorRosenbrockStifflyStable integ( 1, &y0, 1.0, 2.0, 1e-8, 1e-6, 0.1, 0, decayF, nanJ, &p );
	integ.firstCall = 0;
	EXPECT_EQ( zintegratorUnderflow, integ.evolve() );
	EXPECT_EQ( 1.0, integ.x );
	EXPECT_EQ( 1.0, integ.y[0] );
	EXPECT_GT( integ.rejectedSteps, 0 );
}

// y1' = y2, y2' = -y1: the solution never settles, so the error keeps the
// step near 1.
static int oscF( double, double* y, double* dydx, void* ) {
	dydx[0] = y[1];
	dydx[1] = -y[0];
	return 0;
}
static int oscJ( double, double*, double* dfdy, double* dfdx, void* ) {
	dfdy[0] = 0.0; // column 1
	dfdy[1] = -1.0;
	dfdy[2] = 1.0; // column 2
	dfdy[3] = 0.0;
	dfdx[0] = dfdx[1] = 0.0;
	return 0;
}

// Far from 0 a step of the size the error asks for does not move x at all:
// the drivers end with underflow instead of stepping in place for ever.
TEST( IntegratorDrivers, AStepThatCannotMoveXIsUnderflow ) {
	double y0[2] = { 1.0, 0.0 };
	ZIntegratorRosenbrockStifflyStable integ( 2, y0, 1e124, 0.0, 1e-10, 1e-8, 0.1, 0, oscF, oscJ, nullptr );
	EXPECT_EQ( zintegratorUnderflow, integ.step( 1e123 ) );
	EXPECT_EQ( zintegratorUnderflow, integ.status );
	EXPECT_EQ( 1e124, integ.x );
	EXPECT_EQ( 1.0, integ.y[0] );
	EXPECT_EQ( 0, integ.acceptedSteps );

	// Started with a step that moves x, the error soon asks for steps that do not.
	ZIntegratorRosenbrockStifflyStable late( 2, y0, 1e17, 0.0, 1e-10, 1e-8, 100.0, 0, oscF, oscJ, nullptr );
	EXPECT_EQ( zintegratorUnderflow, late.step( 1e20 ) );
	EXPECT_LT( late.acceptedSteps + late.rejectedSteps, 100 );
	EXPECT_LT( late.x, 1e17 + 1e20 );
}

// step() has a budget of maxSteps steps per call, like integrate().
TEST( IntegratorDrivers, StepStopsAtTheStepLimit ) {
	Decay p{ 1.0, {} };
	double y0 = 1.0;
	ZIntegratorRosenbrockStifflyStable integ( 1, &y0, 0.0, 0.0, 1e-12, 1e-10, 1e-3, 1, decayF, decayJ, &p );
	integ.maxSteps = 5;
	EXPECT_EQ( zintegratorMaxSteps, integ.step( 1e6 ) );
	EXPECT_EQ( zintegratorMaxSteps, integ.status );
	EXPECT_EQ( 5, integ.acceptedSteps );
	EXPECT_LT( integ.x, 1e6 );
	EXPECT_NEAR( exp( -integ.x ), integ.y[0], 1e-9 );
	integ.maxSteps = 100000; // a new call has its own budget
	EXPECT_EQ( zintegratorOK, integ.step( 10.0 - integ.x ) );
	EXPECT_DOUBLE_EQ( 10.0, integ.x );
}

// An interval without end (a step's duration read as infinity) makes a
// first trial step of infinite length, whose every tenth is infinite again:
// each driver reports no acceptable step at once, tries no step and keeps
// the state (an allowance of trials would only turn a loop without end into
// a 5).
TEST( IntegratorDrivers, AnEndlessIntervalHasNoAcceptableStep ) {
	const double endless = INFINITY;
	for ( const char* driver : { "evolve", "step", "integrate" } ) {
		SCOPED_TRACE( driver );
		Decay p{ 1.0, {} };
		double y0 = 1.0;
		long long left = 1000;
		ZIntegratorRosenbrockStifflyStable integ( 1, &y0, 0.0, endless, 1e-8, 1e-6, endless / 1000.0, 0,
		                                          decayF, decayJ, &p );
		integ.trialsLeft = &left;
		integ.firstCall = 0;
		int status = !strcmp( driver, "evolve" ) ? integ.evolve()
		             : !strcmp( driver, "step" ) ? integ.step( endless )
		                                         : integ.integrate();
		EXPECT_EQ( zintegratorUnderflow, status );
		EXPECT_EQ( 1000, left );
		EXPECT_EQ( 0, integ.acceptedSteps + integ.rejectedSteps );
		EXPECT_EQ( 0.0, integ.x );
		EXPECT_EQ( 1.0, integ.y[0] );
	}
}

// Integrators that share an allowance of trial steps draw on it together:
// each trial (accepted or rejected) spends one. Once it is spent, every
// driver gives 5 and tries no further step, keeping the last accepted state
// (which still follows the closed form).
TEST( IntegratorDrivers, TrialsDrawOnASharedAllowance ) {
	const long long allowance = 1000;
	for ( const char* driver : { "evolve", "step", "integrate" } ) {
		SCOPED_TRACE( driver );
		Decay p{ 1.0, {} };
		double y0 = 1.0;
		long long left = allowance;
		ZIntegratorRosenbrockStifflyStable first( 1, &y0, 0.0, 2.0, 1e-12, 1e-10, 1e-3, 0, decayF, decayJ,
		                                          &p );
		first.trialsLeft = &left;
		ASSERT_EQ( zintegratorAtEnd, first.integrate() );
		int firstTrials = first.acceptedSteps + first.rejectedSteps;
		EXPECT_GT( firstTrials, 5 );
		EXPECT_EQ( allowance - firstTrials, left );

		// An oscillation over a long interval needs far more than what is left.
		double start[2] = { 1.0, 0.0 };
		ZIntegratorRosenbrockStifflyStable second( 2, start, 0.0, 1e6, 1e-10, 1e-8, 1e-3, 0, oscF, oscJ,
		                                           nullptr );
		second.trialsLeft = &left;
		second.firstCall = 0;
		int status = zintegratorOK;
		if ( !strcmp( driver, "evolve" ) ) {
			while ( status == zintegratorOK )
				status = second.evolve();
		} else if ( !strcmp( driver, "step" ) )
			status = second.step( 1e6 );
		else
			status = second.integrate();
		EXPECT_EQ( zintegratorBudgetSpent, status );
		EXPECT_EQ( zintegratorBudgetSpent, second.status );
		EXPECT_EQ( 0, left );
		int secondTrials = second.acceptedSteps + second.rejectedSteps;
		EXPECT_EQ( allowance - firstTrials, secondTrials );
		EXPECT_GT( second.x, 1.0 );
		EXPECT_NEAR( cos( second.x ), second.y[0], 1e-5 );
		EXPECT_NEAR( -sin( second.x ), second.y[1], 1e-5 );

		double x = second.x, y = second.y[0];
		EXPECT_EQ( zintegratorBudgetSpent, second.step( 1.0 ) );
		EXPECT_EQ( x, second.x );
		EXPECT_EQ( y, second.y[0] );
		EXPECT_EQ( secondTrials, second.acceptedSteps + second.rejectedSteps );
	}
}

// A gap to the target too small to step (one unit of rounding of x) is
// closed without a step; a few units are stepped, landing on the target.
TEST( IntegratorDrivers, AGapWithinRoundingOfTheTargetIsClosedWithoutAStep ) {
	Decay p{ 1e-12, {} };
	double y0 = 1.0;
	ZIntegratorRosenbrockStifflyStable integ( 1, &y0, 1e11, 0.0, 1e-12, 1e-10, 1.0, 0, decayF, decayJ, &p );
	double target = nextafter( 1e11, 2e11 );
	EXPECT_EQ( zintegratorOK, integ.step( target - integ.x ) );
	EXPECT_EQ( target, integ.x );
	EXPECT_EQ( 0, integ.acceptedSteps );
	EXPECT_EQ( 1.0, integ.y[0] );

	for ( int k = 0; k < 3; k++ )
		target = nextafter( target, 2e11 );
	EXPECT_EQ( zintegratorOK, integ.step( target - integ.x ) );
	EXPECT_EQ( target, integ.x );
	EXPECT_EQ( 1, integ.acceptedSteps );
	EXPECT_LT( integ.y[0], 1.0 );
}

// ---------------------------------------------------------------- negative values

// y' = -1 from y = 1: the exact course crosses 0 at x = 1. A linear course
// has no local error, so only the watch on negative values stops a step.
static int fallF( double, double*, double* dydx, void* u ) {
	( (Counts*)u )->f++;
	dydx[0] = -1.0;
	return 0;
}
static int fallJ( double, double*, double* dfdy, double* dfdx, void* ) {
	dfdy[0] = 0.0;
	dfdx[0] = 0.0;
	return 0;
}

// With rejectNegative no step takes y below -atol: the steps that would are
// rejected and retried smaller, until no step can move (3), with y between
// -atol and 0 (kept as it is, not clipped). Without it, y follows the line.
TEST( RosenbrockNegative, NoStepTakesAVariableBelowTheAbsoluteTolerance ) {
	const double atol = 1e-6;
	for ( int watch : { 1, 0 } ) {
		SCOPED_TRACE( watch );
		Counts calls;
		double y0[1] = { 1.0 };
		ZIntegratorRosenbrockStifflyStable integ( 1, y0, 0.0, 2.0, atol, 1e-6, 0.3, 0, fallF, fallJ, &calls );
		integ.firstCall = 0;
		integ.rejectNegative = watch;
		int status = zintegratorOK;
		while ( status == zintegratorOK ) {
			status = integ.evolve();
			ASSERT_TRUE( !watch || integ.y[0] >= -atol ) << integ.x;
			EXPECT_NEAR( 1.0 - integ.x, integ.y[0], 1e-12 ) << integ.x; // a linear course
		}
		if ( watch ) {
			EXPECT_EQ( zintegratorUnderflow, status );
			EXPECT_GT( integ.negativeSteps, 0 );
			EXPECT_EQ( integ.negativeSteps, integ.rejectedSteps );
			EXPECT_LT( integ.y[0], 0.0 );
			EXPECT_NEAR( 1.0, integ.x, 2.0 * atol );
		} else {
			EXPECT_EQ( zintegratorAtEnd, status );
			EXPECT_EQ( 2.0, integ.x );
			EXPECT_EQ( 0, integ.negativeSteps );
		}
	}
}

// A course that never goes negative takes the same steps, bit for bit, with
// the watch on negative values and without it.
TEST( RosenbrockNegative, ACourseThatStaysPositiveIsUnchanged ) {
	double y0[3] = { 1.0, 0.0, 0.0 };
	ZIntegratorRosenbrockStifflyStable plain( 3, y0, 0.0, 40.0, 1e-12, 1e-8, 1e-6, 1, robertsonF, robertsonJ,
	                                          nullptr );
	ZIntegratorRosenbrockStifflyStable watched( 3, y0, 0.0, 40.0, 1e-12, 1e-8, 1e-6, 1, robertsonF,
	                                            robertsonJ, nullptr );
	watched.rejectNegative = 1;
	ASSERT_EQ( zintegratorAtEnd, plain.integrate() );
	ASSERT_EQ( zintegratorAtEnd, watched.integrate() );
	ASSERT_EQ( plain.outCount, watched.outCount );
	EXPECT_EQ( 0, watched.negativeSteps );
	EXPECT_EQ( 0, memcmp( plain.outX, watched.outX, sizeof( double ) * plain.outCount ) );
	EXPECT_EQ( 0, memcmp( plain.outY, watched.outY, sizeof( double ) * 3 * plain.outCount ) );
	EXPECT_EQ( 0, memcmp( plain.outDydx, watched.outDydx, sizeof( double ) * 3 * plain.outCount ) );
	for ( int k = 0; k < 3 * plain.outCount; k++ )
		ASSERT_GE( plain.outY[k], 0.0 ) << k / 3;
}

// ---------------------------------------------------------------- evaluations of f

// An accepted step costs six evaluations of f (five stages and the new
// point), a rejected trial five: the driver takes f at its start from the
// stepper, which evaluated it there. A state written between calls is
// evaluated afresh, and the step from it is the step a new integrator there
// takes.
TEST( IntegratorDrivers, FIsEvaluatedOncePerStageAndAtTheNewPoint ) {
	Decay d{ 3.0, {} };
	double y0[1] = { 1.0 };
	ZIntegratorRosenbrockStifflyStable integ( 1, y0, 0.0, 10.0, 1e-9, 1e-9, 1e-3, 0, decayF, decayJ, &d );
	integ.firstCall = 0;
	for ( int k = 0; k < 20; k++ )
		ASSERT_EQ( zintegratorOK, integ.evolve() );
	EXPECT_EQ( 1 + 6 * integ.acceptedSteps + 5 * integ.rejectedSteps, d.calls.f );

	integ.y[0] = 2.0; // written directly, as the kinetic wrapper does
	Decay fresh{ 3.0, {} };
	double y1[1] = { 2.0 };
	ZIntegratorRosenbrockStifflyStable other( 1, y1, integ.x, 10.0, 1e-9, 1e-9, integ.h, 0, decayF, decayJ,
	                                          &fresh );
	other.firstCall = 0;
	int before = d.calls.f;
	ASSERT_EQ( zintegratorOK, integ.evolve() );
	ASSERT_EQ( zintegratorOK, other.evolve() );
	EXPECT_EQ( fresh.calls.f, d.calls.f - before ); // the same evaluations, the start one included
	EXPECT_EQ( other.x, integ.x );
	EXPECT_EQ( other.y[0], integ.y[0] );
	EXPECT_EQ( other.dydx[0], integ.dydx[0] );
}
