// The fit driver and the task "fit": noise-free data give back the true
// parameters (exp1; A = B against its closed form; A + B = C over two
// experiments against the closed form of the second-order approach to
// equilibrium); the completion message as a table; valid=0 whenever no
// solver ran; a stop ends a running fit as aborted; one fit or ChiScape run
// at a time; four model fits on four workers at once; the task's refinement
// of a model fit (the enzyme problem of the fit benchmark reaches the
// chi-square and rates of an independent fine-step fit; a fit converged on
// its first pass gets one confirming pass; a stop in the second pass, or a
// failed second pass, keeps the first pass's result; one completion
// message); a fit of SVD amplitudes of exact data converges in a few
// iterations; the same project in units of time from 1e-6 to 1e6 fits to
// the minimum of an independent fine-step fit, in about as many Jacobians;
// A + B = C in units of concentration from 1e-9 to 1e3 and of time from
// 1e-11 to 1e9 fits to the minimum of its closed form from a far start; the
// errors of A + B = C with a premix and a mixing step in micromolar to
// picomolar written in molar, milliseconds and picoseconds, against those
// of its closed forms computed apart.
#include "vek_fit.h"

#include "fitproject.h"
#include "levmar.h"
#include "kineticbase_util.h"
#include "modelfit.h"
#include "vek_fitlevmar.h"
#include "vek_fitsetup.h"
#include "vek_paths.h"
#include "vek_svdcoef.h"
#include "vek_threadpool.h"
#include "zmsg.h"
#include "ztrace.h"
#include "firstorder.h"
#include "secondorder.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

void drainQueue() {
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

// The queued messages of one type, the others dropped.
std::vector<std::unique_ptr<ZHashTable>> queued( const char* type ) {
	std::vector<std::unique_ptr<ZHashTable>> out;
	while ( ZHashTable* m = zMsgDequeue() ) {
		if ( !strcmp( m->getS( "type", "" ), type ) )
			out.emplace_back( m );
		else
			delete m;
	}
	return out;
}

struct Driver : ::testing::Test {
	void SetUp() override {
		resetFitSettings();
		drainQueue();
	}
	void TearDown() override {
		resetFitSettings();
		drainQueue();
	}
};

// A = B in two experiments observed in A (21 points each of the closed form
// for k+1 = 1.5, k-1 = 0.5, plus wiggle 0.01 sin(7t)), the fit started from
// 0.5 and 1.5 with the start concentrations fixed.
void twoExperimentsReady( ModelFit& f ) {
	ASSERT_EQ( 1, f.build( "A = B", 2, 4.0 ) );
	for ( int i = 0; i < 2; i++ )
		f.observe( i, "A" );
	f.table();
	for ( int i = 0; i < 2; i++ ) {
		f.src.ic( i, 0, "A", 1.0 );
		f.sampled( i, 0, 21, 4.0,
		           []( double t ) { return firstOrderA( 1.5, 0.5, t ) + 0.01 * sin( 7 * t ); } );
	}
	f.src.rate( 0, 0.5 );
	f.src.rate( 1, 1.5 );
	ASSERT_GT( f.prepare(), 0 );
	f.fixKind( PI_INIT_COND );
}

// A = B, true k+1 = 1.5 and k-1 = 0.5, data from the closed form (plus
// wiggle sin(7t)), the fit started from 0.5 and 1.5.
struct FirstOrder {
	ModelFit f;
	explicit FirstOrder( int points = 41, double wiggle = 0.0 ) { arrange( f, points, wiggle ); }
	static void arrange( ModelFit& f, int points, double wiggle ) {
		EXPECT_EQ( 1, f.build( "A = B", 1, 4.0 ) );
		f.observe( 0, "A" );
		f.table();
		f.src.ic( 0, 0, "A", 1.0 );
		f.src.rate( 0, 0.5 );
		f.src.rate( 1, 1.5 );
		f.sampled( 0, 0, points, 4.0,
		           [wiggle]( double t ) { return firstOrderA( 1.5, 0.5, t ) + wiggle * sin( 7 * t ); } );
		EXPECT_GT( f.prepare(), 0 );
		f.fixKind( PI_INIT_COND );
	}
};

TEST_F( Driver, FirstOrderDataGiveBackTheRates ) {
	FirstOrder m;
	fit( m.f.fd, 1, "domain=2 refit=0" );
	EXPECT_NEAR( 1.5, m.f.param( "k+1" ).bestFitValue, 1e-4 );
	EXPECT_NEAR( 0.5, m.f.param( "k-1" ).bestFitValue, 1e-4 );
	EXPECT_EQ( 0, m.f.fd.isFitting );
	EXPECT_EQ( 0, m.f.fd.properties.getI( "aborted", -1 ) );
	EXPECT_TRUE( m.f.fd.properties.has( "fitStartTime" ) );
	EXPECT_GE( m.f.fd.properties.getD( "fitTime", -1 ), 0.0 );
	EXPECT_GT( m.f.fd.fnCallCount, 0 );
	EXPECT_GT( m.f.fd.jacCallCount, 0 );
	auto done = queued( "Vek_DataFitComplete" );
	ASSERT_EQ( 1u, done.size() );
	EXPECT_EQ( 1, done[0]->getI( "valid", -1 ) );
	EXPECT_EQ( 0, done[0]->getI( "aborted", -1 ) );
	EXPECT_EQ( 0, done[0]->getI( "analytic", -1 ) );
	EXPECT_EQ( 2, done[0]->getI( "domain", -1 ) );
	EXPECT_EQ( 0, done[0]->getI( "refit", -1 ) );
}

// A + B = C from A0 = a, B0 = b, C0 = 0: x = C solves dx/dt = k1 (a - x)(b -
// x) - k2 x = k1 (x - r1)(x - r2) with r1 < r2 the roots, so x(t) = r1 r2 (1
// - E) / (r2 - r1 E), E = exp(-k1 (r2 - r1) t).
double secondOrderC( double k1, double k2, double a, double b, double t ) {
	double B = k1 * ( a + b ) + k2, disc = sqrt( B * B - 4 * k1 * k1 * a * b );
	double r1 = ( B - disc ) / ( 2 * k1 ), r2 = ( B + disc ) / ( 2 * k1 );
	double E = exp( -k1 * ( r2 - r1 ) * t );
	return r1 * r2 * ( 1 - E ) / ( r2 - r1 * E );
}

TEST_F( Driver, SecondOrderDataOverTwoExperimentsGiveBackTheRates ) {
	const double k1 = 2.0, k2 = 0.5;
	const double a[2] = { 1.0, 2.0 }, b[2] = { 0.5, 1.5 };
	ModelFit f;
	ASSERT_EQ( 1, f.build( "A + B = C", 2, 3.0 ) );
	for ( int i = 0; i < 2; i++ )
		f.observe( i, "C" );
	f.table();
	for ( int i = 0; i < 2; i++ ) {
		f.src.ic( i, 0, "A", a[i] );
		f.src.ic( i, 0, "B", b[i] );
		double ai = a[i], bi = b[i];
		f.sampled( i, 0, 61, 3.0, [&]( double t ) { return secondOrderC( k1, k2, ai, bi, t ); } );
	}
	f.src.rate( 0, k1 * 3 ); // starts off by 3x
	f.src.rate( 1, k2 / 3 );
	ASSERT_GT( f.prepare(), 0 );
	f.fixKind( PI_INIT_COND );
	fit( f.fd, 0, nullptr );
	EXPECT_NEAR( k1, f.param( "k+1" ).bestFitValue, 1e-4 * k1 );
	EXPECT_NEAR( k2, f.param( "k-1" ).bestFitValue, 1e-4 * k2 );
	EXPECT_LT( f.fd.chi2, 1e-8 );
	EXPECT_TRUE( queued( "Vek_DataFitComplete" ).empty() ); // notify 0
}

// A closed-form fit (one exponential): the parameters of the curve, and the
// message marks it analytic.
TEST_F( Driver, ExponentialDataGiveBackTheCurve ) {
	ModelFit f;
	ASSERT_EQ( 1, f.oneExponential( 81 ) );
	fit( f.fd, 1, nullptr );
	EXPECT_NEAR( 2.0, f.param( "A1" ).bestFitValue, 1e-6 );
	EXPECT_NEAR( 1.5, f.param( "b1" ).bestFitValue, 1e-6 );
	EXPECT_NEAR( 0.5, f.param( "C" ).bestFitValue, 1e-6 );
	EXPECT_EQ( &f.src.s, f.fd.fitSystem ); // the caller's system stays
	auto done = queued( "Vek_DataFitComplete" );
	ASSERT_EQ( 1u, done.size() );
	EXPECT_EQ( 1, done[0]->getI( "valid", -1 ) );
	EXPECT_EQ( 1, done[0]->getI( "analytic", -1 ) );
	f.fd.fitSystem = nullptr;
}

// The record fitted may be the experiment's own (the closed-form panels fit
// it in place): it keeps its system.
TEST_F( Driver, ClosedFormFitOfTheExperimentsOwnRecord ) {
	ModelFit f;
	ASSERT_EQ( 1, f.build( "A = B", 1, 4.0 ) );
	f.observe( 0, "A" );
	f.table();
	f.sampled( 0, 0, 81, 4.0, []( double t ) { return 2 * exp( -1.5 * t ) + 0.5; } );
	f.src.compile();
	f.src.simulate( 1, -1 );
	FitData& own = f.src.e( 0 ).fitData;
	own.fitSystem = &f.src.s;
	own.fitFuncType = 2;
	own.dataToFit = DT_EMPIRICAL;
	fit( own, 0, nullptr );
	EXPECT_EQ( &f.src.s, own.fitSystem );
	ASSERT_NE( nullptr, own.paramByName( "b1" ) );
	EXPECT_NEAR( 1.5, own.paramByName( "b1" )->bestFitValue, 1e-6 );
	own.fitSystem = nullptr;
}

// A series of three: each member fitted on its own with the same function;
// the record takes the last member's parameters and the summed chi-square.
// The data hold a second, fast term, so no member fits exactly.
TEST_F( Driver, ClosedFormSeriesFitsEachMemberAndSumsChiSquare ) {
	ModelFit f;
	const double amp[3] = { 1, 2, 3 };
	ASSERT_EQ( 1, f.closedFormSeries(
	                  4.0, 2, []( int ) { return 41; },
	                  [&]( int i, double t ) { return amp[i] * exp( -t ) + 0.2 * exp( -5 * t ); } ) );
	fit( f.fd, 0, nullptr );
	double sum = 0;
	for ( int i = 0; i < 3; i++ ) {
		FitData& member = f.src.e( i ).fitData;
		EXPECT_GT( member.chi2, 0.0 ) << i;
		EXPECT_TRUE( member.properties.has( "fitReturnValue" ) ) << i;
		ParamInfo* a1 = member.paramByName( "A1" );
		ASSERT_NE( nullptr, a1 ) << i;
		EXPECT_NEAR( amp[i], a1->bestFitValue, 0.2 ) << i;
		EXPECT_EQ( &f.src.s, member.fitSystem ) << i;
		sum += member.chi2;
	}
	EXPECT_DOUBLE_EQ( sum, f.fd.chi2 );
	EXPECT_EQ( f.src.e( 2 ).fitData.paramByName( "A1" )->bestFitValue, f.param( "A1" ).bestFitValue );
	EXPECT_EQ( f.src.e( 2 ).fitData.paramByName( "b1" )->bestFitValue, f.param( "b1" ).bestFitValue );
	EXPECT_EQ( &f.src.s, f.fd.fitSystem );
	f.releaseSystems();
}

// A series of three two-exponential curves whose contexts the caller set up
// over the whole series (as the fitting panels do): the master is fitted
// on its own points alone, like every other member, and each gives back
// the curve's rates.
TEST_F( Driver, ClosedFormSeriesFitsTheMasterOnItsOwnPointsWhenTheContextsAreReady ) {
	ModelFit f;
	ASSERT_EQ( 1, f.closedFormSeries(
	                  10.0, 3, []( int ) { return 41; },
	                  []( int i, double t ) {
		                  return ( i + 1 ) * ( 0.8 * exp( -3 * t ) + 0.5 * exp( -0.4 * t ) ) + 0.2;
	                  } ) );
	ASSERT_GT( setupExpFitDataContexts( f.fd, 9999 ), 0 );
	ASSERT_EQ( 123, f.fd.nDataPointsToFit );
	fit( f.fd, 0, nullptr );
	for ( int i = 0; i < 3; i++ ) {
		FitData& member = f.src.e( i ).fitData;
		EXPECT_EQ( 41, member.nDataPointsToFit ) << i;
		ParamInfo *b1 = member.paramByName( "b1" ), *b2 = member.paramByName( "b2" );
		ASSERT_TRUE( b1 && b2 ) << i;
		double fast = std::max( b1->bestFitValue, b2->bestFitValue );
		double slow = std::min( b1->bestFitValue, b2->bestFitValue );
		EXPECT_NEAR( 3.0, fast, 1e-5 ) << i;
		EXPECT_NEAR( 0.4, slow, 1e-6 ) << i;
		EXPECT_LT( member.chi2, 1e-12 ) << i;
	}
	f.releaseSystems();
}

// A series of three exponential decays whose record holds the chi-square
// of an earlier fit. A member that gets no result adds nothing to the sum
// and makes the series invalid: first no solver at all, then only the
// middle member, which has fewer points than parameters, then only the
// middle member, one of whose points is not a number: the completion names
// the member and how its run failed.
TEST_F( Driver, ClosedFormSeriesWithAFailedMemberAddsNoOldChiSquareAndIsInvalid ) {
	struct Case {
		const char* what;
		int noSolver, fewPoints, notANumber;
		const char* reason;
	} cases[] = {
	    { "no solver", 1, 0, 0, "the solver failed" },
	    { "the middle member has two points", 0, 1, 0, "the solver failed" },
	    { "a point of the middle member is not a number", 0, 0, 1,
	      "member 2 of the series: the solver failed on an evaluation that was not finite" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ModelFit f;
		ASSERT_EQ( 1, f.closedFormSeries(
		                  4.0, 2, [&]( int i ) { return c.fewPoints && i == 1 ? 2 : 41; },
		                  [&]( int i, double t ) {
			                  return c.notANumber && i == 1 && t == 2.0 ? NAN : ( i + 1 ) * exp( -t ) + 0.5;
		                  } ) );
		f.fd.chi2 = 1000; // an earlier fit's
		if ( c.noSolver ) Vek_fitWhichFitter = 0;
		testing::internal::CaptureStdout();
		fit( f.fd, 1, nullptr );
		testing::internal::GetCapturedStdout();
		EXPECT_LT( f.fd.chi2, 1e-8 ); // noise-free members fit exactly
		auto done = queued( "Vek_DataFitComplete" );
		ASSERT_EQ( 1u, done.size() );
		EXPECT_EQ( 0, done[0]->getI( "valid", -1 ) );
		EXPECT_STREQ( c.reason, done[0]->getS( "reason", "" ) );
		f.releaseSystems();
		resetFitSettings();
	}
}

// ---------------------------------------------------------------- valid=0 whenever no solver ran

struct NoSolverCase {
	const char* what;
	std::function<void( FirstOrder& )> arrange;
	bool abortedByProgram; // "type=Vek_FitAbortedByProgram" queued
};

TEST_F( Driver, EveryFitWithoutASolverRunReportsInvalid ) {
	NoSolverCase cases[] = {
	    { "selector 0", []( FirstOrder& ) { Vek_fitWhichFitter = 0; }, false },
	    { "selector 2", []( FirstOrder& ) { Vek_fitWhichFitter = 2; }, false },
	    { "every parameter fixed", []( FirstOrder& m ) { m.f.fixKind( PI_REACTION_RATE ); }, false },
	    { "refused constraints", []( FirstOrder& ) { Vek_fitLevmarBox = Vek_fitLevmarCycle = 1; }, false },
	    { "whole-spectrum fit without its spectrum",
	      []( FirstOrder& m ) {
		      globalFit.properties.putI( "fitSpectraTotal3D", 1 );
		      m.f.fitExp( 0 ).properties.putI( "spectralData", 5 );
		      m.f.fd.contextsReady = 0; // the set-up runs again and misses the spectrum
	      },
	      true },
	};
	for ( auto& c : cases ) {
		FirstOrder m;
		m.f.constrainKind( PI_REACTION_RATE, CT_BOUNDED );
		c.arrange( m );
		drainQueue();
		testing::internal::CaptureStdout();
		fit( m.f.fd, 1, nullptr );
		std::string out = testing::internal::GetCapturedStdout();
		EXPECT_NE( std::string::npos, out.find( "Fit not computed" ) ) << c.what;
		EXPECT_EQ( 0, m.f.fd.fnCallCount ) << c.what;
		std::vector<std::string> types;
		int valid = -1;
		while ( ZHashTable* msg = zMsgDequeue() ) {
			types.push_back( msg->getS( "type", "" ) );
			if ( types.back() == "Vek_DataFitComplete" ) valid = msg->getI( "valid", -1 );
			delete msg;
		}
		EXPECT_EQ( 0, valid ) << c.what;
		EXPECT_EQ( c.abortedByProgram,
		           std::find( types.begin(), types.end(), "Vek_FitAbortedByProgram" ) != types.end() )
		    << c.what;
		resetFitSettings();
	}
}

TEST_F( Driver, NoMessageWithoutNotifyOrDuringChiScape ) {
	for ( int chiscape = 0; chiscape <= 1; chiscape++ ) {
		FirstOrder m;
		gComputingChiScape = chiscape;
		fit( m.f.fd, chiscape, nullptr ); // notify 0 alone, or 1 inside ChiScape
		EXPECT_TRUE( queued( "Vek_DataFitComplete" ).empty() ) << chiscape;
		EXPECT_EQ( 0, m.f.fd.properties.getI( "aborted", -1 ) ) << chiscape;
		EXPECT_TRUE( m.f.fd.properties.has( "fitTime" ) ) << chiscape;
		resetFitSettings();
	}
}

// ---------------------------------------------------------------- a failed run

// A = B in two experiments fitted once with success; then the second
// experiment's residuals are made not numbers (a negative weight), so the
// next run fails from its first evaluation and puts the parameters back.
// That run is not valid and leaves none of the first run's statistics.
TEST_F( Driver, FailedRunIsInvalidAndLeavesNoOldStatistics ) {
	ModelFit f;
	ASSERT_NO_FATAL_FAILURE( twoExperimentsReady( f ) );
	testing::internal::CaptureStdout();
	fit( f.fd, 1, nullptr );
	auto first = queued( "Vek_DataFitComplete" );
	ASSERT_EQ( 1u, first.size() );
	ASSERT_EQ( 1, first[0]->getI( "valid", -1 ) );
	ASSERT_GT( f.fd.chi2, 0 );
	ASSERT_GT( f.fd.sigma, 0 );
	ASSERT_GT( f.fd.degreesOfFreedom, 0 );
	ASSERT_EQ( 2, f.fd.covariance.rows );
	ASSERT_GT( f.param( "k+1" ).stdErr, 0 );

	f.fitExp( 1 ).properties.putD( "fitWeight", -1.0 );
	double k1 = f.param( "k+1" ).bestFitValue;
	fit( f.fd, 1, nullptr );
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ( -1, f.fd.properties.getI( "fitReturnValue", 0 ) );
	EXPECT_STREQ( "ERROR, see console.", f.fd.properties.getS( "fitStopReason", "" ) );
	EXPECT_EQ( k1, f.param( "k+1" ).bestFitValue );
	auto done = queued( "Vek_DataFitComplete" );
	ASSERT_EQ( 1u, done.size() );
	EXPECT_EQ( 0, done[0]->getI( "valid", -1 ) );
	EXPECT_EQ( 0, done[0]->getI( "aborted", -1 ) );
	EXPECT_NE( std::string::npos, out.find( "the solver failed" ) );
	EXPECT_EQ( 0.0, f.fd.chi2 );
	EXPECT_EQ( 0.0, f.fd.sigma );
	EXPECT_EQ( 0.0, f.fd.gammaQ );
	EXPECT_EQ( 0, f.fd.degreesOfFreedom );
	EXPECT_EQ( 0, f.fd.covariance.rows );
	EXPECT_EQ( 0.0, f.param( "k+1" ).stdErr );
	EXPECT_EQ( 0.0, f.param( "k-1" ).stdErr );
	EXPECT_FALSE( f.fd.properties.has( "BW_chi2mult" ) );
	EXPECT_FALSE( f.fd.properties.has( "errorsScaledBySigma" ) );
}

// ---------------------------------------------------------------- the completion message

TEST_F( Driver, CompletionTextIsParsedIntoTheMessageAndCannotAddOne ) {
	FirstOrder m;
	fit( m.f.fd, 1, "type=Vek_Evil valid=7 refinements=9 __countdown__=100 note='a;type=Vek_Other' x=1" );
	std::vector<std::unique_ptr<ZHashTable>> all;
	while ( ZHashTable* msg = zMsgDequeue() )
		all.emplace_back( msg );
	ASSERT_EQ( 1u, all.size() );
	EXPECT_STREQ( "Vek_DataFitComplete", all[0]->getS( "type", "" ) );
	EXPECT_EQ( 1, all[0]->getI( "valid", -1 ) );
	EXPECT_FALSE( all[0]->has( "__countdown__" ) );
	EXPECT_FALSE( all[0]->has( "refinements" ) ); // the driver's key; this fit was not refined
	EXPECT_STREQ( "a;type=Vek_Other", all[0]->getS( "note", "" ) );
	EXPECT_EQ( 1, all[0]->getI( "x", -1 ) );
}

TEST_F( Driver, LongCompletionTextIsCutTo255WithATraceLine ) {
	for ( int length : { 255, 256, 1000 } ) {
		FirstOrder m( 5 );
		std::string text = "k=" + std::string( length - 2, 'v' );
		testing::internal::CaptureStdout();
		fit( m.f.fd, 1, text.c_str() );
		std::string out = testing::internal::GetCapturedStdout();
		auto done = queued( "Vek_DataFitComplete" );
		ASSERT_EQ( 1u, done.size() ) << length;
		EXPECT_EQ( 253u, strlen( done[0]->getS( "k", "" ) ) ) << length;
		EXPECT_EQ( length >= 256, out.find( "cut to 255" ) != std::string::npos ) << length;
	}
}

// ---------------------------------------------------------------- stopping

// The fit runs on its own thread and blocks in its first simulation on the
// fit system's lock, which the test holds; the stop request comes before the
// lock is released, so the fit sees it at its next evaluation at the latest.
TEST_F( Driver, StopEndsARunningFitAsAborted ) {
	FirstOrder m;
	std::thread worker;
	{
		PMutexLock hold( m.f.fd.fitSystem->simulationLock );
		worker = std::thread( [&] { fit( m.f.fd, 1, "from=stop" ); } );
		TP_REQUEST_fit( nullptr, nullptr ); // only raises the flag
		EXPECT_EQ( 1, (int)fitRequest );
	}
	worker.join();
	EXPECT_EQ( 1, m.f.fd.properties.getI( "aborted", -1 ) );
	EXPECT_STREQ( "USER abort or timeout", m.f.fd.properties.getS( "fitStopReason", "" ) );
	auto done = queued( "Vek_DataFitComplete" );
	ASSERT_EQ( 1u, done.size() );
	EXPECT_EQ( 1, done[0]->getI( "aborted", -1 ) );
	EXPECT_STREQ( "stop", done[0]->getS( "from", "" ) );
}

// ---------------------------------------------------------------- refinement

// The enzyme problem of the fit benchmark: E + S = ES = EP = E + P, eight
// experiments (E0 = 1, S0 = 2 to 100) of 200 points over 2 s, signal
// ES + EP. The data are the truth simulated at the tolerance 1e-12 with
// Gaussian noise of 1 % of each experiment's largest signal (the benchmark's
// seed); the rate constants are bounded and fitted as ln k, the initial
// concentrations held.
const double enzymeTruth[6] = { 1.0, 30.0, 20.0, 4.0, 6.0, 3.0 };
const double enzymeStart[6] = { 3.0, 10.0, 60.0, 4.0 / 3, 18.0, 1.0 };
const char* const enzymeRates[6] = { "k+1", "k-1", "k+2", "k-2", "k+3", "k-3" };

struct Enzyme {
	ModelFit f;
	explicit Enzyme( const double* start ) {
		const double s0[8] = { 2, 5, 10, 20, 40, 60, 80, 100 };
		EXPECT_EQ( 1, f.build( "E + S = ES\nES = EP\nEP = E + P", 8, 2.0 ) );
		for ( int i = 0; i < 8; i++ ) {
			f.observe( i, "ES+EP" );
			f.src.e( i ).properties.putD( "integratorErrorTolerance", 1e-12 );
		}
		f.table();
		for ( int r = 0; r < 6; r++ )
			f.src.rate( r, enzymeTruth[r] );
		for ( int i = 0; i < 8; i++ ) {
			f.src.ic( i, 0, "E", 1.0 );
			f.src.ic( i, 0, "S", s0[i] );
		}
		for ( int i = 0; i < f.src.s.paramInfo.count; i++ )
			if ( f.src.s.paramInfo.items[i].type == PI_INIT_COND ) f.src.s.paramInfo.items[i].fitFlag = 0;
		f.src.compile();
		f.src.simulate( 1, -1 );
		std::mt19937 gen( 21 );
		std::normal_distribution<double> normal( 0.0, 1.0 );
		for ( int i = 0; i < 8; i++ ) {
			std::vector<double> t, y;
			double top = 0;
			for ( int k = 0; k < 200; k++ ) {
				t.push_back( 2.0 * k / 199 );
				y.push_back( f.src.e( i ).getTraceOCSLERP( t.back(), 0, 0 ) );
				top = std::max( top, fabs( y.back() ) );
			}
			for ( double& v : y )
				v += 0.01 * top * normal( gen );
			f.data( i, 0, t, y );
			f.src.e( i ).properties.putS( "integratorErrorTolerance", nullptr ); // the fit's own default
		}
		for ( int r = 0; r < 6; r++ )
			f.src.rate( r, start[r] );
		EXPECT_GT( f.prepare(), 0 );
		EXPECT_EQ( 6, f.fd.paramCount( -1, 1, 0 ) );
	}
	double k( int r ) { return f.param( enzymeRates[r] ).bestFitValue; }
};

// With the default Jacobian step (a tenth of each value) a single pass of
// this fit stalls far above the minimum; the task refines it to the
// chi-square of an independent fit from the truth with a step a hundred times
// finer, tight tolerances and many iterations, and to its rates within their
// standard errors.
TEST_F( Driver, EnzymeFitIsRefinedToTheBestChiSquareAndRates ) {
	Vek_fitLevmarBox = Vek_fitLevmarLn = 1;
	testing::internal::CaptureStdout();
	Enzyme best( enzymeTruth );
	Vek_fitFiniteDiffScale = 0.01f;
	gRefitCount = 1;
	Vek_fitLevmarTol1 = Vek_fitLevmarTol2 = 1e-14;
	Vek_fitLevmarMaxIter = 1000;
	fit( best.f.fd, 0, nullptr );
	resetFitSettings();
	Vek_fitLevmarBox = Vek_fitLevmarLn = 1;

	Enzyme e( enzymeStart );
	TP_REQUEST_fit( &e.f.fd, "from=enzyme" ); // no pool: the task runs here
	testing::internal::GetCapturedStdout();
	ASSERT_GE( best.f.fd.properties.getI( "fitReturnValue", -1 ), 0 ); // the independent fit ran
	auto done = queued( "Vek_DataFitComplete" );
	ASSERT_EQ( 1u, done.size() );
	EXPECT_EQ( 1, done[0]->getI( "valid", -1 ) );
	EXPECT_EQ( 0, done[0]->getI( "aborted", -1 ) );
	EXPECT_STREQ( "enzyme", done[0]->getS( "from", "" ) );
	const int refinements = e.f.fd.properties.getI( "refinements", -1 );
	EXPECT_GE( refinements, 1 );
	EXPECT_LE( refinements, 2 );
	EXPECT_EQ( refinements, done[0]->getI( "refinements", -1 ) );
	EXPECT_NEAR( 1.0, e.f.fd.chi2 / best.f.fd.chi2, 1e-5 );
	for ( int r = 0; r < 6; r++ ) {
		const double se = best.f.param( enzymeRates[r] ).stdErr / 2; // stdErr holds two of them
		ASSERT_GT( se, 0 ) << enzymeRates[r];
		EXPECT_NEAR( best.k( r ), e.k( r ), se ) << enzymeRates[r];
		EXPECT_EQ( enzymeStart[r], e.f.param( enzymeRates[r] ).initialValue ) << enzymeRates[r];
	}
}

// A = B whose data carry a small wiggle: the fit ends on the solver's
// small-step or small-gradient test, and with the default step a little
// short of the minimum, which each refinement pass still improves.
struct WigglyFirstOrder : FirstOrder {
	WigglyFirstOrder() : FirstOrder( 41, 0.01 ) {}
};

// Fits whose first pass is already at the minimum. The noise-free closed
// form of A = B: with the default tolerances the solver ends on the vanishing
// residual ("small |e|"), an exact fit that is not refined; with the residual
// test off it ends on its step test where the residual is the simulation's
// own error (chi-square 1e-17), and the one or two passes of the refinement
// move the parameters by nothing and chi-square only within that error (a
// finer difference step may find it a little lower: the gradient, weighed
// against a residual that small, is not small, where an absolute test took
// it for zero). A scale factor of that closed form
// fitted to wiggly data: the model is linear in it, so the finite difference
// is exact and the first pass lands on the minimum, which one confirming
// pass keeps. Each queues one message.
TEST_F( Driver, FitConvergedOnTheFirstPassGetsOneConfirmingPass ) {
	struct Case {
		const char* what;
		std::function<void( ModelFit& )> build; // prepares the fit
		double tol3;
		int refinements, refinementsAtMost; // the passes the refinement runs
		double chi2Agrees;                  // the refined chi-square against the single pass's, relative
	};
	auto closedForm = []( ModelFit& f ) { FirstOrder::arrange( f, 41, 0.0 ); };
	auto scaleFactor = []( ModelFit& f ) {
		f.build( "A = B", 1, 4.0 );
		f.observe( 0, "cc*A" );
		f.table();
		f.src.ic( 0, 0, "A", 1.0 );
		f.src.rate( 0, 1.5 );
		f.src.rate( 1, 0.5 );
		f.value( "cc" ).value = 1;
		f.sampled( 0, 0, 41, 4.0,
		           []( double t ) { return 2 * firstOrderA( 1.5, 0.5, t ) + 0.01 * sin( 7 * t ); } );
		EXPECT_GT( f.prepare(), 0 );
		f.fixKind( PI_INIT_COND );
		f.fixKind( PI_REACTION_RATE );
	};
	Case cases[] = {
	    { "closed form, default tolerances", closedForm, 1e-12, 0, 0, 1e-6 },
	    { "closed form, no residual test", closedForm, 0.0, 1, 2, 1e-3 },
	    { "scale factor of wiggly data", scaleFactor, 1e-12, 1, 1, 1e-6 },
	};
	for ( auto& c : cases ) {
		Vek_fitLevmarTol3 = c.tol3;
		ModelFit once, refined;
		c.build( once );
		c.build( refined );
		testing::internal::CaptureStdout();
		fit( once.fd, 0, nullptr ); // a single pass
		TP_REQUEST_fit( &refined.fd, "domain=2 refit=0" );
		testing::internal::GetCapturedStdout();
		EXPECT_FALSE( once.fd.properties.has( "refinements" ) ) << c.what;
		const int refinements = refined.fd.properties.getI( "refinements", -1 );
		EXPECT_GE( refinements, c.refinements ) << c.what;
		EXPECT_LE( refinements, c.refinementsAtMost ) << c.what;
		auto done = queued( "Vek_DataFitComplete" );
		ASSERT_EQ( 1u, done.size() ) << c.what;
		EXPECT_EQ( 1, done[0]->getI( "valid", -1 ) ) << c.what;
		EXPECT_EQ( 0, done[0]->getI( "aborted", -1 ) ) << c.what;
		EXPECT_EQ( refinements, done[0]->getI( "refinements", -1 ) ) << c.what;
		EXPECT_EQ( 2, done[0]->getI( "domain", -1 ) ) << c.what;
		for ( int i = 0; i < once.fd.paramCountAll(); i++ ) {
			ParamInfo* p = once.fd.paramByOrder( i );
			ParamInfo& q = refined.param( p->name );
			EXPECT_NEAR( p->bestFitValue, q.bestFitValue, 1e-9 * fabs( p->bestFitValue ) )
			    << c.what << p->name;
			EXPECT_EQ( p->initialValue, q.initialValue ) << c.what << p->name; // the caller's start stays
		}
		EXPECT_NEAR( once.fd.chi2, refined.fd.chi2, c.chi2Agrees * once.fd.chi2 ) << c.what;
		resetFitSettings();
	}
	// Against the closed forms: the rates, and the least-squares scale.
	ModelFit rates, scale;
	closedForm( rates );
	scaleFactor( scale );
	testing::internal::CaptureStdout();
	fit( rates.fd, 0, nullptr, 1 );
	fit( scale.fd, 0, nullptr, 1 );
	testing::internal::GetCapturedStdout();
	EXPECT_NEAR( 1.5, rates.param( "k+1" ).bestFitValue, 1e-5 );
	EXPECT_NEAR( 0.5, rates.param( "k-1" ).bestFitValue, 1e-5 );
	double ya = 0, aa = 0;
	for ( int k = 0; k < 41; k++ ) {
		const double t = 4.0 * k / 40, a = firstOrderA( 1.5, 0.5, t );
		ya += ( 2 * a + 0.01 * sin( 7 * t ) ) * a;
		aa += a * a;
	}
	EXPECT_NEAR( ya / aa, scale.param( "cc" ).bestFitValue, 1e-6 );
}

// The refinements a refit leaves: a fit divides the step at most twice, a
// refit (the Refine button) has divided it once already, a second refit
// twice, which is as far as it goes; inside ChiScape a fit is never refined.
TEST_F( Driver, RefitsLeaveFewerRefinementsAndChiScapeNone ) {
	struct Case {
		int refitCount, chiscape, refinements; // -1: not refined, no key
	} cases[] = { { 0, 0, 2 }, { 1, 0, 1 }, { 2, 0, 0 }, { 5, 0, 0 }, { 0, 1, -1 } };
	for ( auto& c : cases ) {
		WigglyFirstOrder m;
		gRefitCount = c.refitCount;
		gComputingChiScape = c.chiscape;
		testing::internal::CaptureStdout();
		fit( m.f.fd, 1, nullptr, 1 );
		testing::internal::GetCapturedStdout();
		EXPECT_EQ( c.refinements, m.f.fd.properties.getI( "refinements", -1 ) ) << c.refitCount << c.chiscape;
		EXPECT_EQ( c.refitCount, gRefitCount ); // the refit count stays the user's
		auto done = queued( "Vek_DataFitComplete" );
		EXPECT_EQ( c.chiscape ? 0u : 1u, done.size() ) << c.refitCount;
		if ( !done.empty() ) {
			EXPECT_EQ( c.refinements, done[0]->getI( "refinements", -1 ) ) << c.refitCount;
		}
		resetFitSettings();
	}
}

// A trace log that hands every line to a function: the fit's trace lines
// mark where it stands, so the function acts on the fit's own thread at a
// known point of a pass.
struct TraceHook {
	std::function<void( const std::string& )> onLine;
	FILE *log = nullptr, *saved = nullptr;
	static ssize_t write( void* cookie, const char* text, size_t size ) {
		static_cast<TraceHook*>( cookie )->onLine( std::string( text, size ) );
		return (ssize_t)size;
	}
	explicit TraceHook( std::function<void( const std::string& )> f ) : onLine( std::move( f ) ) {
		cookie_io_functions_t io = { nullptr, write, nullptr, nullptr };
		log = fopencookie( this, "w", io );
		PMutexLock lock( traceMutex );
		saved = traceFile;
		traceFile = log;
	}
	~TraceHook() {
		{
			PMutexLock lock( traceMutex );
			traceFile = saved;
		}
		fclose( log );
	}
};

bool has( const std::string& line, const char* text ) {
	return line.find( text ) != std::string::npos;
}

// The stop request, as the stop button raises it, at the third residual
// evaluation of the first refinement pass (Vek_fitVerbose traces each).
TEST_F( Driver, StopInTheSecondPassKeepsTheFirstPassResult ) {
	WigglyFirstOrder once, stopped;
	testing::internal::CaptureStdout();
	fit( once.f.fd, 0, nullptr ); // the first pass alone
	Vek_fitVerbose = 1;
	int refining = 0, seen = 0;
	{
		TraceHook stop( [&]( const std::string& line ) {
			if ( has( line, "Refining the fit" ) )
				refining = 1;
			else if ( refining && has( line, "model_piecewise" ) && ++seen == 3 )
				TP_REQUEST_fit( nullptr, nullptr );
		} );
		TP_REQUEST_fit( &stopped.f.fd, "from=stop" );
	}
	testing::internal::GetCapturedStdout();
	EXPECT_EQ( 3, seen ); // stopped at the third evaluation, nothing evaluated after it
	FitData& fd = stopped.f.fd;
	EXPECT_EQ( 1, fd.properties.getI( "aborted", -1 ) );
	EXPECT_STREQ( "USER abort or timeout", fd.properties.getS( "fitStopReason", "" ) );
	EXPECT_EQ( 0, fd.properties.getI( "refinements", -1 ) );
	auto done = queued( "Vek_DataFitComplete" );
	ASSERT_EQ( 1u, done.size() );
	EXPECT_EQ( 1, done[0]->getI( "aborted", -1 ) );
	EXPECT_EQ( 1, done[0]->getI( "valid", -1 ) );
	EXPECT_EQ( 0, done[0]->getI( "refinements", -1 ) );
	EXPECT_STREQ( "stop", done[0]->getS( "from", "" ) );
	// The first pass's values, errors and statistics, as the pass alone left them.
	for ( const char* name : { "k+1", "k-1" } ) {
		EXPECT_EQ( once.f.param( name ).bestFitValue, stopped.f.param( name ).bestFitValue ) << name;
		EXPECT_EQ( once.f.param( name ).stdErr, stopped.f.param( name ).stdErr ) << name;
		EXPECT_EQ( once.f.param( name ).initialValue, stopped.f.param( name ).initialValue ) << name;
	}
	EXPECT_EQ( once.f.fd.chi2, fd.chi2 );
	EXPECT_EQ( once.f.fd.sigma, fd.sigma );
	EXPECT_EQ( once.f.fd.degreesOfFreedom, fd.degreesOfFreedom );
	for ( const char* key : { "fitReturnValue", "fitStopStatus", "errorsScaledBySigma", "BW_chi2mult" } )
		EXPECT_STREQ( once.f.fd.properties.getS( key, "none" ), fd.properties.getS( key, "none" ) ) << key;
	ASSERT_EQ( 2, fd.covariance.rows );
	EXPECT_EQ( once.f.fd.covarianceAt( 0, 1 ), fd.covarianceAt( 0, 1 ) );
	// The fit system shows the model at those values.
	for ( double t : { 0.3, 1.0, 3.5 } )
		EXPECT_NEAR( firstOrderA( once.f.param( "k+1" ).bestFitValue, once.f.param( "k-1" ).bestFitValue, t ),
		             stopped.f.fitExp( 0 ).getTraceOCSLERP( t, 0, 0 ), 1e-5 )
		    << t;
}

// A refinement pass that fails (its residuals turn into not-numbers: the
// second experiment's weight made negative as the pass begins) is undone: a
// good first pass stays a valid fit with its values and statistics.
TEST_F( Driver, FailedRefinementKeepsTheFirstPassAsAValidFit ) {
	ModelFit once, failing;
	twoExperimentsReady( once );
	twoExperimentsReady( failing );
	testing::internal::CaptureStdout();
	fit( once.fd, 0, nullptr );
	{
		TraceHook poison( [&]( const std::string& line ) {
			if ( has( line, "Refining the fit" ) ) failing.fitExp( 1 ).properties.putD( "fitWeight", -1.0 );
		} );
		TP_REQUEST_fit( &failing.fd, nullptr );
	}
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_TRUE( has( out, "The refinement failed" ) );
	auto done = queued( "Vek_DataFitComplete" );
	ASSERT_EQ( 1u, done.size() );
	EXPECT_EQ( 1, done[0]->getI( "valid", -1 ) );
	EXPECT_EQ( 0, done[0]->getI( "aborted", -1 ) );
	EXPECT_EQ( 0, done[0]->getI( "refinements", -1 ) );
	for ( const char* name : { "k+1", "k-1" } ) {
		EXPECT_EQ( once.param( name ).bestFitValue, failing.param( name ).bestFitValue ) << name;
		EXPECT_EQ( once.param( name ).stdErr, failing.param( name ).stdErr ) << name;
	}
	EXPECT_EQ( once.fd.chi2, failing.fd.chi2 );
	EXPECT_GT( failing.fd.chi2, 0.0 );
	for ( const char* key : { "fitReturnValue", "fitStopReason", "fitStopStatus", "errorsScaledBySigma" } )
		EXPECT_STREQ( once.fd.properties.getS( key, "none" ), failing.fd.properties.getS( key, "none" ) )
		    << key;
}

// The fit a user asks for (the task without workers, so refined), whose
// simulation stops short at its start (the fit systems' trial budget is
// too small for it): the completion says the fit is not valid and why, in
// the words of the record's stop reason, and the start is given back.
TEST_F( Driver, AFitWhoseSimulationStopsShortIsInvalidAndSaysWhere ) {
	ModelFit f;
	ASSERT_NO_FATAL_FAILURE( twoExperimentsReady( f ) );
	f.fitExp( 1 ).properties.putS( "name", "Experiment 2" );
	f.fd.fitSystem->simulationTrialBudget = 5;
	const double k1 = f.param( "k+1" ).bestFitValue;
	testing::internal::CaptureStdout();
	TP_REQUEST_fit( &f.fd, nullptr );
	std::string out = testing::internal::GetCapturedStdout();
	auto done = queued( "Vek_DataFitComplete" );
	ASSERT_EQ( 1u, done.size() );
	EXPECT_EQ( 0, done[0]->getI( "valid", -1 ) );
	EXPECT_EQ( 0, done[0]->getI( "aborted", -1 ) );
	const std::string reason = done[0]->getS( "reason", "" );
	KineticTrace& reached = f.fitExp( 0 ).traceC;
	ASSERT_GT( reached.cols, 0 );
	EXPECT_EQ( "the simulation of experiment " + std::to_string( f.fitExp( 0 ).id ) +
	               " stopped short at t = " + kineticFormat( "%g", reached.time[reached.cols - 1] ) +
	               " of 4: the simulation's budget of trial steps is spent",
	           reason )
	    << "the first experiment that stopped short, by its id when it has no name";
	EXPECT_EQ( reason, f.fd.properties.getS( "fitStopReason", "" ) );
	EXPECT_TRUE( has( out, ( "Fit not computed: " + reason ).c_str() ) ) << out;
	EXPECT_EQ( k1, f.param( "k+1" ).bestFitValue );
}

// A fit set up from a simulation that stopped short near its start: its
// window of data ends where the simulation did, so it holds fewer points
// than free rates. The completion, the record and the trace line say which
// simulation stopped short, where and why; never that the parameter count
// is invalid (which they said). The simulations: a runaway a user typed (A
// + A = B with k+1 = -1000 from A = 1 blows up at t = 5e-4 of 4, where no
// step moves the time any more), and one whose trial budget is spent.
TEST_F( Driver, AFitSetUpFromASimulationThatStoppedShortSaysSoAndNotTheParameterCount ) {
	struct Case {
		const char* what;
		const char* mechanism;
		double k1, k2;
		long long budget;
		const char* why;
	} cases[] = {
	    { "a runaway", "A + A = B", -1000.0, 0.5, KineticSystem::defaultSimulationTrialBudget,
	      "the step size became negligible" },
	    { "a spent trial budget", "A = B", 0.5, 1.5, 3, "the simulation's budget of trial steps is spent" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ModelFit f;
		ASSERT_EQ( 1, f.build( c.mechanism, 1, 4.0 ) );
		f.observe( 0, "A" );
		f.table();
		f.src.ic( 0, 0, "A", 1.0 );
		f.src.rate( 0, c.k1 );
		f.src.rate( 1, c.k2 );
		f.sampled( 0, 0, 41, 4.0, []( double t ) { return firstOrderA( 1.5, 0.5, t ); } );
		f.src.s.simulationTrialBudget = c.budget;
		testing::internal::CaptureStdout();
		ASSERT_GT( f.prepare(), 0 );
		f.fixKind( PI_INIT_COND );
		ASSERT_EQ( 1, f.src.s.simulationStoppedShortGet( &f.src.e( 0 ) ) ) << "the fixture stops short";
		KineticTrace& reached = f.src.e( 0 ).traceC;
		ASSERT_GT( reached.cols, 0 );
		ASSERT_LT( reached.time[reached.cols - 1], 0.1 ) << "before the second data point";
		ASSERT_LT( f.fd.nDataPointsToFit, f.fd.paramCount( -1, 1, 0 ) );
		drainQueue();
		fit( f.fd, 1, nullptr );
		std::string out = testing::internal::GetCapturedStdout();
		auto done = queued( "Vek_DataFitComplete" );
		ASSERT_EQ( 1u, done.size() );
		EXPECT_EQ( 0, done[0]->getI( "valid", -1 ) );
		const std::string reason = done[0]->getS( "reason", "" );
		EXPECT_EQ( "the simulation of experiment " + std::to_string( f.src.e( 0 ).id ) +
		               " stopped short at t = " + kineticFormat( "%g", reached.time[reached.cols - 1] ) +
		               " of 4: " + c.why,
		           reason );
		EXPECT_EQ( reason, f.fd.properties.getS( "fitNotComputed", "" ) );
		EXPECT_TRUE( has( out, ( " ** Fit not computed: " + reason + "." ).c_str() ) ) << out;
		EXPECT_FALSE( has( out, "parameter count" ) ) << out;
	}
}

// ---------------------------------------------------------------- the pool

struct Pool : Driver {
	void SetUp() override {
		Driver::SetUp();
		g_pThreadPool = new ThreadPool();
		g_pThreadPool->alloc( 4 );
		fitRequest = 0; // starting the pool stops whatever ran before
	}
	void TearDown() override {
		delete g_pThreadPool;
		g_pThreadPool = nullptr;
		Driver::TearDown();
	}
	// Until no task of that name is pending or running.
	static void waitForNoTask( const char* name ) {
		while ( g_pThreadPool->taskCount( name, nullptr, nullptr ) )
			std::this_thread::yield();
	}
};

// A stand-in for a ChiScape run: a task named "chiscape" that holds until
// the test lets it go and then reads the stop request.
struct FakeChiScape {
	std::atomic<int> started{ 0 }, release{ 0 }, requestSeen{ -1 };
	static void run( void* arg ) {
		FakeChiScape* c = static_cast<FakeChiScape*>( arg );
		c->started = 1;
		while ( !c->release )
			std::this_thread::yield();
		c->requestSeen = (int)fitRequest;
	}
	// Starts this stand-in on the pool, then the fit of m, and returns once
	// the fit task runs (waiting for this one to end).
	void startThenFit( FirstOrder& m, const char* msgAppend ) {
		ASSERT_EQ( 1, g_pThreadPool->setTask( "chiscape", run, this, nullptr, 0 ) );
		while ( !started )
			std::this_thread::yield();
		TP_REQUEST_fit( &m.f.fd, msgAppend );
		int active = 0;
		while ( g_pThreadPool->taskCount( "fit", nullptr, &active ), active == 0 )
			std::this_thread::yield();
	}
};

TEST_F( Pool, FitTaskWaitsForARunningChiScapeAndThenClearsTheRequest ) {
	FakeChiScape chiscape;
	FirstOrder m;
	chiscape.startThenFit( m, "which=pooled" );
	EXPECT_EQ( 1, (int)fitRequest );
	// The fit task has started; it must not clear the request while the
	// ChiScape run is active.
	chiscape.release = 1;
	waitForNoTask( "chiscape" );
	waitForNoTask( "fit" );
	EXPECT_EQ( 1, chiscape.requestSeen.load() );
	EXPECT_EQ( 0, (int)fitRequest ); // cleared by the fit once alone
	auto done = queued( "Vek_DataFitComplete" );
	ASSERT_EQ( 1u, done.size() );
	EXPECT_EQ( 1, done[0]->getI( "valid", -1 ) );
	EXPECT_EQ( 0, done[0]->getI( "aborted", -1 ) );
	EXPECT_STREQ( "pooled", done[0]->getS( "which", "" ) );
	EXPECT_EQ( m.f.fd.properties.getI( "refinements", -1 ), done[0]->getI( "refinements", -2 ) );
	EXPECT_NEAR( 1.5, m.f.param( "k+1" ).bestFitValue, 1e-4 );
}

// The program closes while a fit waits for a ChiScape run: the stop that
// closing raises stays, so the fit ends at once instead of running whole
// before the workers are joined.
TEST_F( Pool, ClosingWhileAFitWaitsKeepsTheStopRequest ) {
	FakeChiScape chiscape;
	FirstOrder m;
	chiscape.startThenFit( m, "which=closing" );
	std::thread closing( []() { g_pThreadPool->free(); } );
	for ( int stopping = 0; !stopping; ) {
		ThreadPoolTaskListLock lock( *g_pThreadPool );
		stopping = g_pThreadPool->shuttingDown;
	}
	chiscape.release = 1;
	closing.join();
	EXPECT_EQ( 1, (int)fitRequest );
	auto done = queued( "Vek_DataFitComplete" );
	ASSERT_EQ( 1u, done.size() );
	EXPECT_EQ( 1, done[0]->getI( "aborted", -1 ) );
}

// A second request stops the first fit, which reports aborted, and runs
// after it to the end.
TEST_F( Pool, SecondRequestStopsTheFirstFitAndRunsAfterIt ) {
	FirstOrder first, second;
	std::unique_ptr<PMutexLock> hold( new PMutexLock( first.f.fd.fitSystem->simulationLock ) );
	TP_REQUEST_fit( &first.f.fd, "which=first" );
	// The first fit clears the request once it runs alone: it is then past
	// its wait (and held in its first simulation).
	while ( fitRequest )
		std::this_thread::yield();
	TP_REQUEST_fit( &second.f.fd, "which=second" );
	hold.reset();
	waitForNoTask( "fit" );
	auto done = queued( "Vek_DataFitComplete" );
	ASSERT_EQ( 2u, done.size() );
	EXPECT_STREQ( "first", done[0]->getS( "which", "" ) );
	EXPECT_EQ( 1, done[0]->getI( "aborted", -1 ) );
	EXPECT_STREQ( "second", done[1]->getS( "which", "" ) );
	EXPECT_EQ( 0, done[1]->getI( "aborted", -1 ) );
	EXPECT_NEAR( 1.5, second.f.param( "k+1" ).bestFitValue, 1e-4 );
}

// Four model fits at once, one per worker, as ChiScape runs its fits.
TEST_F( Pool, FourModelFitsOnFourWorkersAtOnce ) {
	std::vector<std::unique_ptr<FirstOrder>> fits;
	for ( int i = 0; i < 4; i++ )
		fits.emplace_back( new FirstOrder );
	std::atomic<int> ready{ 0 };
	struct Job {
		FitData* fd;
		std::atomic<int>* ready;
	};
	std::vector<Job> jobs;
	for ( auto& f : fits )
		jobs.push_back( { &f->f.fd, &ready } );
	auto run = []( void* arg ) {
		Job* job = static_cast<Job*>( arg );
		// All four start together.
		job->ready->fetch_add( 1 );
		while ( job->ready->load() < 4 )
			std::this_thread::yield();
		fit( *job->fd, 0, nullptr );
	};
	for ( auto& job : jobs )
		ASSERT_EQ( 1, g_pThreadPool->setTask( "computeGridFitSet", run, &job, nullptr, 0 ) );
	waitForNoTask( "computeGridFitSet" );
	for ( auto& f : fits ) {
		EXPECT_NEAR( 1.5, f->f.param( "k+1" ).bestFitValue, 1e-4 );
		EXPECT_NEAR( 0.5, f->f.param( "k-1" ).bestFitValue, 1e-4 );
	}
}

// ---------------------------------------------------------------- settings of a run

// A "SetVar" message as the variable editor sends it.
void setVar( const char* name, double value ) {
	ZHashTable* msg = new ZHashTable();
	msg->putS( "type", "SetVar" );
	msg->putS( "key", name );
	msg->putD( "val", value );
	zMsgDispatchNow( msg );
}

// What a fit gave: enough to tell two runs apart bit for bit.
struct Outcome {
	double k1, k2, chi2;
	int fn, jac;
	bool operator==( const Outcome& o ) const {
		return k1 == o.k1 && k2 == o.k2 && chi2 == o.chi2 && fn == o.fn && jac == o.jac;
	}
};

Outcome outcomeOf( FirstOrder& m ) {
	return { m.f.param( "k+1" ).bestFitValue, m.f.param( "k-1" ).bestFitValue, m.f.fd.chi2,
	         m.f.fd.fnCallCount, m.f.fd.jacCallCount };
}

// The variables the residual and the Jacobian read on every evaluation,
// and values that change the course of this fit.
const std::pair<const char*, double> changedSettings[] = {
    { "Vek_fitFiniteDiffScale", 0.3 },
    { "Vek_fitSmallRateScaling", 0 },
    { "Vek_fitMinParamDelta", 0.01 },
    { "Vek_fitLevmarMaxIter", 5 },
};

Outcome referenceFit( bool changed ) {
	resetFitSettings();
	if ( changed )
		for ( auto& c : changedSettings )
			setVar( c.first, c.second );
	FirstOrder m;
	fit( m.f.fd, 0, nullptr );
	Outcome o = outcomeOf( m );
	resetFitSettings();
	return o;
}

// SetVar while a fit works (blocked in its first simulation, past its wait):
// that fit ends exactly as one run with the settings it was requested
// with, and the next fit exactly as one run with the new settings.
TEST_F( Pool, SetVarDuringAFitChangesOnlyTheNextFit ) {
	const Outcome before = referenceFit( false ), after = referenceFit( true );
	ASSERT_FALSE( before == after ) << "the changed settings must change this fit";

	FirstOrder running;
	{
		PMutexLock hold( running.f.fd.fitSystem->simulationLock );
		TP_REQUEST_fit( &running.f.fd, "which=running" );
		while ( fitRequest ) // cleared once the fit runs alone, then it meets the held lock
			std::this_thread::yield();
		for ( auto& c : changedSettings )
			setVar( c.first, c.second );
	}
	waitForNoTask( "fit" );
	EXPECT_TRUE( outcomeOf( running ) == before );

	FirstOrder next;
	TP_REQUEST_fit( &next.f.fd, "which=next" );
	waitForNoTask( "fit" );
	EXPECT_TRUE( outcomeOf( next ) == after );
	EXPECT_EQ( 2u, queued( "Vek_DataFitComplete" ).size() );
}

// Every tuning variable set over and over from the main thread while a fit
// works on a worker (ThreadSanitizer watches): the fit reads only its copy
// and ends as a fit with the start values. The threads meet on the fit
// being past its wait, and the storm lasts until the pool counts no fit.
TEST_F( Pool, SetVarStormDuringAFit ) {
	const Outcome before = referenceFit( false );
	FirstOrder running;
	{
		PMutexLock hold( running.f.fd.fitSystem->simulationLock );
		TP_REQUEST_fit( &running.f.fd, "which=storm" );
		while ( fitRequest )
			std::this_thread::yield();
	}
	int rounds = 0;
	while ( g_pThreadPool->taskCount( "fit", nullptr, nullptr ) || rounds < 50 ) {
		for ( int i = 0; i < vekTuningVariableCount; i++ ) {
			const VekTuningVariable& v = vekTuningVariables[i];
			double other = v.bounded ? ( rounds % 2 ? v.min : v.max ) : v.initial + 1 + rounds % 2;
			setVar( v.name, other );
		}
		Vek_simSmoothing3 = rounds % 2;
		globalFit.properties.putI( "fitSpectraTotal3D", rounds % 2 );
		rounds++;
	}
	Vek_simSmoothing3 = 0;
	for ( int i = 0; i < vekTuningVariableCount; i++ )
		setVar( vekTuningVariables[i].name, vekTuningVariables[i].initial );
	EXPECT_TRUE( outcomeOf( running ) == before );
	auto done = queued( "Vek_DataFitComplete" );
	ASSERT_EQ( 1u, done.size() );
	EXPECT_EQ( 1, done[0]->getI( "valid", -1 ) );
}

// ---------------------------------------------------------------- a fit of SVD amplitudes

// A -> B (k = 1, A = 1 at the start) seen as two SVD amplitude vectors of
// exact data, u1 = 0.7 A + 0.3 B and u2 = 0.2 A - 0.5 B over 4 s; the fit
// of k, started from 0.6, runs on the transformed observables, whose
// amplitude coefficients the residual solves anew at every evaluation. A
// zero-residual problem: Gauss-Newton converges within a few iterations
// once the Jacobian is the derivative of that same model.
TEST_F( Driver, SvdAmplitudeFitOfExactDataConvergesInAFewIterations ) {
	FitProject::reset();
	projectData.clear();
	ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
	KineticExperiment* e = FitProject::experiment( { "A", "B" }, 4.0 );
	FitProject::table();
	FitProject::startHeld( 0 );
	int count = 0;
	KineticParameterInfo* rates = kSystem.paramGet( PI_REACTION_RATE, &count, -1, -1 );
	ASSERT_EQ( 2, count );
	rates[1].group = 1; // k-1 held at 0: A -> B
	kSystem.paramSetReactionRate( 0, 0.6 );
	kSystem.paramSetReactionRate( 1, 0.0 );
	ZTLVec<KineticTrace*> amplitudes;
	const double weights[2][2] = { { 0.7, 0.3 }, { 0.2, -0.5 } };
	for ( int j = 0; j < 2; j++ ) {
		KineticTrace* kt = new KineticTrace( 1, 101 );
		for ( int k = 0; k <= 100; k++ ) {
			const double t = 0.04 * k, a = exp( -t ), y = weights[j][0] * a + weights[j][1] * ( 1 - a );
			kt->add( t, &y );
		}
		kt->properties.putD( "singularValue", 1.0 );
		kt->properties.putI( "plot", 1 );
		amplitudes.add( kt );
	}
	TraceCollection* amps = projectData.addAsCollection( amplitudes );
	DravonExperiment* de = static_cast<DravonExperiment*>( e );
	{
		// As the assignment of the amplitudes to the experiment does it.
		ZHashTable saved( 64 );
		kSystem.saveParameterInfo( saved );
		PMutexLock guard( kSystem.simulationLock );
		testing::internal::CaptureStdout();
		de->createTransformedObservables( *amps, projectData );
		testing::internal::GetCapturedStdout();
		de->measuredCreateFromMixstepDataRefs( &projectData, 1 );
		kSystem.allocParameterInfo( &saved );
		kSystem.compile();
		kSystem.simulate( 1, -1 );
		updateSVDAmplitudeCoefficients( e, nullptr );
		kSystem.simulate( 1, -1 );
	}
	ASSERT_EQ( 4, e->observableInstructions.count );
	for ( int slot = 2; slot < 4; slot++ )
		e->properties.putI( ZTmpStr( "obs%d-plot", slot ), 1 );

	// The fit as the fit panel prepares it.
	ASSERT_EQ( 2, FitProject::prepareFit() );
	std::unique_ptr<DravonSystem> jac =
	    FitProject::jacobian( jacobianCalculationNeedsExperimentData( &fitSystem ) );
	ASSERT_GT( setupExpFitDataContexts( globalFit, 9999 ), 0 );
	ASSERT_EQ( 1, globalFit.paramCount( -1, 1, 0 ) ); // k+1 alone; the coefficients are solved

	testing::internal::CaptureStdout();
	fit( globalFit, 0, nullptr, 1 );
	testing::internal::GetCapturedStdout();
	EXPECT_NEAR( 1.0, globalFit.paramByName( "k+1" )->bestFitValue, 1e-5 );
	EXPECT_LT( globalFit.chi2, 1e-10 );
	double iterations = -1;
	ASSERT_EQ( 1, sscanf( globalFit.properties.getS( "fitStopStatus", "" ), "iter:%lf", &iterations ) );
	EXPECT_LE( iterations, 10 );
	const std::string reason = globalFit.properties.getS( "fitStopReason", "" );
	EXPECT_TRUE( reason == levmarStopReasonText( 1 ) || reason == levmarStopReasonText( 2 ) ||
	             reason == levmarStopReasonText( 6 ) )
	    << reason;
	globalFit.jacSystem = nullptr;
	FitProject::reset();
	projectData.clear();
}

// ---------------------------------------------------------------- the unit of time

// The fit made ready with the start concentrations held: the rates alone
// are fitted, count of them.
void prepareRatesOnly( ModelFit& f, int count ) {
	EXPECT_GT( f.prepare(), 0 );
	f.fixKind( PI_INIT_COND );
	EXPECT_EQ( count, f.fd.paramCount( -1, 1, 0 ) );
}

// One fit of f from its start, its trace on stdout swallowed.
void fitQuietly( ModelFit& f ) {
	testing::internal::CaptureStdout();
	fit( f.fd, 0, nullptr, 1 );
	testing::internal::GetCapturedStdout();
}

// A project measured in a unit of time: the same data with every time
// multiplied by F and every rate constant (the truth and the start) divided
// by F. The data are made once, in the unit F = 1: the simulation at the
// true rates plus Gaussian noise (seeded, sigma 0.01), so every unit sees
// the same numbers. The start concentrations are held; the rates are fitted
// as the user's fit does, refined.
struct UnitProject {
	const char* what;
	const char* mechanism;
	int observables;           // A, then C
	double first;              // a first mixing step of this duration, not fitted (0: none)
	double duration;           // the fitted step's duration
	int points;                // data points of each observable over the fitted step
	std::vector<double> truth; // rate constants, k+1, k-1, k+2, ...
	std::vector<double> start;
};

struct UnitFit {
	ModelFit f;
	// The project p in the unit F, its data values those of `values`
	// (observable by observable) or, when empty, made here and stored there.
	UnitFit( const UnitProject& p, double F, std::vector<std::vector<double>>& values ) {
		const int steps = p.first > 0 ? 2 : 1;
		EXPECT_EQ( 1, f.build( p.mechanism, 1, ( steps == 2 ? p.first : p.duration ) * F ) );
		if ( steps == 2 ) f.src.addMixstep( 0, 0.5, p.duration * F ); // the state halved
		f.observe( 0, "A" );
		if ( p.observables == 2 ) f.observe( 0, "C" );
		f.table();
		f.src.ic( 0, 0, "A", 1.0 );
		if ( steps == 2 ) {
			f.src.ic( 0, 1, "A", 1.0 ); // and A added
			f.src.e( 0 ).mixstepDomain = 1;
		}
		const double begin = steps == 2 ? p.first : 0.0;
		std::vector<double> times;
		for ( int k = 0; k < p.points; k++ )
			times.push_back( begin + p.duration * k / ( p.points - 1 ) );
		if ( values.empty() ) {
			for ( size_t r = 0; r < p.truth.size(); r++ )
				f.src.rate( (int)r, p.truth[r] );
			f.src.compile();
			f.src.simulate( 1, -1 );
			std::mt19937 gen( 58 );
			std::normal_distribution<double> normal( 0.0, 0.01 );
			values.resize( (size_t)p.observables );
			for ( int l = 0; l < p.observables; l++ )
				for ( double t : times )
					values[(size_t)l].push_back( f.src.e( 0 ).getTraceOCSLERP( t, l, 0 ) + normal( gen ) );
		}
		for ( double& t : times )
			t *= F;
		for ( int l = 0; l < p.observables; l++ )
			f.data( 0, l, times, values[(size_t)l] );
		for ( size_t r = 0; r < p.start.size(); r++ )
			f.src.rate( (int)r, p.start[r] / F );
		prepareRatesOnly( f, (int)p.truth.size() );
	}
	void run() { fitQuietly( f ); }
	double k( int r ) { return f.param( PathConstraints::rateName( r ) ).bestFitValue; }
};

// The fit reaches the same minimum whatever the unit of time: from F = 1e-6
// to 1e6 the same chi-square (1e-4 relative) and the same rates times F
// (1e-3 relative), which are those of an independent fit in the unit 1 with
// a difference step ten times finer and a least step of 1e-9 at tight
// tolerances. With a difference step that did not follow the size of the
// rates (an absolute step below the scale), rates near 1e-3 and below were
// differenced over many times their own size and the fit stopped far above
// its minimum, reporting convergence. The second project is fitted over its
// second mixing step alone (A = B, the state halved and A added at t1).
// Every unit takes at most twice the Jacobians of the unit 1 (which runs
// first).
TEST_F( Driver, FitReachesTheSameMinimumInEveryUnitOfTime ) {
	const UnitProject projects[] = {
	    { "A = B = C observed as A and C",
	      "A = B\nB = C",
	      2,
	      0,
	      4.0,
	      61,
	      { 2, 0.5, 1, 0.25 },
	      { 1, 1, 1, 1 } },
	    { "A = B, second mixing step alone", "A = B", 1, 1.0, 3.0, 41, { 1.5, 0.5 }, { 0.5, 1.5 } },
	};
	const double units[] = { 1, 1e-6, 1e-3, 1e3, 1e6 };
	for ( const UnitProject& p : projects ) {
		SCOPED_TRACE( p.what );
		std::vector<std::vector<double>> values;
		resetFitSettings();
		UnitFit reference( p, 1.0, values );
		Vek_fitFiniteDiffScale = 0.01f;
		Vek_fitMinParamDelta = 1e-9;
		Vek_fitLevmarTol1 = Vek_fitLevmarTol2 = 1e-14;
		Vek_fitLevmarMaxIter = 1000;
		reference.run();
		resetFitSettings();
		ASSERT_GE( reference.f.fd.properties.getI( "fitReturnValue", -1 ), 0 );
		int jacobians = 0; // of the unit 1
		for ( double F : units ) {
			SCOPED_TRACE( "F = " + std::to_string( F ) );
			UnitFit u( p, F, values );
			u.run();
			ASSERT_GE( u.f.fd.properties.getI( "fitReturnValue", -1 ), 0 );
			EXPECT_NEAR( 1.0, u.f.fd.chi2 / reference.f.fd.chi2, 1e-4 )
			    << u.f.fd.properties.getS( "fitStopReason", "" );
			for ( size_t r = 0; r < p.truth.size(); r++ )
				EXPECT_NEAR( 1.0, u.k( (int)r ) * F / reference.k( (int)r ), 1e-3 )
				    << PathConstraints::rateName( (int)r );
			if ( F == 1 ) jacobians = u.f.fd.jacCallCount;
			EXPECT_LE( u.f.fd.jacCallCount, 2 * jacobians );
		}
	}
}

// ---------------------------------------------------------------- the units of concentration and time

// A + B = C observed as C, from A0 = 2 and B0 = 1 (C0 = 0), true k+1 = 1 and
// k-1 = 0.5: 41 points over [0, 4] of the closed form plus seeded Gaussian
// noise of sd 1e-3, made once in the unit 1. Written with concentrations
// and signals multiplied by Cf and times by T: k+1 becomes k+1 / (Cf T),
// k-1 becomes k-1 / T, and chi-square Cf^2 times. The fit starts from
// k+1 a hundredth of its true value and k-1 twice its own (the rates as
// the user's fit solves them by default, the start concentrations held).
struct SecondOrderUnits {
	static constexpr double kA0 = 2.0, kB0 = 1.0, kPlus = 1.0, kMinus = 0.5, kDuration = 4.0;
	static constexpr int kPoints = 41;
	static std::vector<double> times() {
		std::vector<double> t;
		for ( int k = 0; k < kPoints; k++ )
			t.push_back( kDuration * k / ( kPoints - 1 ) );
		return t;
	}
	static const std::vector<double>& data() {
		static const std::vector<double> values = [] {
			std::vector<double> v;
			std::mt19937 gen( 77 );
			std::normal_distribution<double> normal( 0.0, 1e-3 );
			for ( double t : times() )
				v.push_back( secondOrderC( kPlus, kMinus, kA0, kB0, t ) + normal( gen ) );
			return v;
		}();
		return values;
	}

	ModelFit f;
	SecondOrderUnits( double Cf, double T ) {
		EXPECT_EQ( 1, f.build( "A + B = C", 1, kDuration * T ) );
		f.observe( 0, "C" );
		f.table();
		f.src.ic( 0, 0, "A", kA0 * Cf );
		f.src.ic( 0, 0, "B", kB0 * Cf );
		std::vector<double> t = times(), v = data();
		for ( double& x : t )
			x *= T;
		for ( double& x : v )
			x *= Cf;
		f.data( 0, 0, t, v );
		f.src.rate( 0, 0.01 * kPlus / ( Cf * T ) );
		f.src.rate( 1, 2.0 * kMinus / T );
		prepareRatesOnly( f, 2 );
	}
	void run() { fitQuietly( f ); }
};

// The least-squares minimum of the closed form in the unit 1 (k+1, k-1 and
// the squared error), solved to the limits of double with central
// differences: the truth the fits are held to.
struct ClosedFormMinimum {
	double kPlus, kMinus, chi2;
};
ClosedFormMinimum secondOrderMinimum() {
	struct Data {
		std::vector<double> t = SecondOrderUnits::times();
		const std::vector<double>& y = SecondOrderUnits::data();
	} d;
	auto model = []( double* p, double* hx, double*, int, int N, void* a ) {
		const Data* d = static_cast<const Data*>( a );
		for ( int i = 0; i < N; i++ )
			hx[i] = secondOrderC( p[0], p[1], SecondOrderUnits::kA0, SecondOrderUnits::kB0, d->t[(size_t)i] );
	};
	auto jac = []( double* p, double* J, int, int N, void* a ) {
		const Data* d = static_cast<const Data*>( a );
		for ( int i = 0; i < N; i++ )
			for ( int j = 0; j < 2; j++ ) {
				double up[2] = { p[0], p[1] }, down[2] = { p[0], p[1] };
				const double h = 1e-5 * p[j];
				up[j] += h, down[j] -= h;
				const double A = SecondOrderUnits::kA0, B = SecondOrderUnits::kB0, t = d->t[(size_t)i];
				J[2 * i + j] =
				    ( secondOrderC( up[0], up[1], A, B, t ) - secondOrderC( down[0], down[1], A, B, t ) ) /
				    ( 2 * h );
			}
	};
	double p[2] = { 0.5, 1.0 }, info[LM_INFO_SZ];
	const double opts[LM_OPTS_SZ] = { 1e-3, 1e-15, 1e-15, 0 };
	EXPECT_GE(
	    dlevmar_der( model, jac, p, d.y.data(), 2, (int)d.y.size(), 1000, opts, info, nullptr, nullptr, &d ),
	    0 );
	return { p[0], p[1], info[LEVMAR_INFO_ERR] };
}

// The same data in every unit of concentration and signal (1e-9 to 1e3)
// and of time (1e-11 to 1e9) fit to the same minimum: chi-square Cf^2 times
// the closed form's (1e-4 relative), the rates scaled (1e-3 relative), from
// a start a hundred times off. With absolute stopping tests the small
// concentrations stopped at their start with "small gradient" (in nanomolar
// written in micromolar units, Cf = 1e-3: k+1 = 11700 per micromolar
// second where it is 1000); the short times left the rates short of their
// minimum. Both with the rates solved as roots (unconstrained) and as ln k
// within bounds (the box-constrained solver), where they lie inside the
// range ln k can hold.
TEST_F( Driver, SecondOrderFitReachesTheSameMinimumInEveryUnitOfConcentrationAndTime ) {
	const ClosedFormMinimum best = secondOrderMinimum();
	ASSERT_NEAR( best.kPlus, SecondOrderUnits::kPlus, 0.05 );
	ASSERT_NEAR( best.kMinus, SecondOrderUnits::kMinus, 0.05 );
	struct Units {
		double Cf, T;
	};
	const Units rows[] = {
	    { 1, 1 },       { 1e-3, 1 },   { 1e-6, 1 },    { 1e-9, 1 },  { 1e3, 1 },   { 1, 1e-9 },
	    { 1, 1e-6 },    { 1, 1e-3 },   { 1, 1e3 },     { 1, 1e6 },   { 1, 1e9 },   { 1e-9, 1e9 },
	    { 1e-6, 1e-6 }, { 1e3, 1e-9 }, { 1e-9, 1e-9 }, { 1e3, 1e9 }, { 1, 1e-11 }, { 1e-9, 1e-11 },
	};
	for ( int logRates : { 0, 1 } ) {
		for ( const Units& u : rows ) {
			// A rate solved as ln k lives within 1e-15 .. 1e15.
			const double kPlus = SecondOrderUnits::kPlus / ( u.Cf * u.T ),
			             kMinus = SecondOrderUnits::kMinus / u.T;
			if ( logRates && ( kPlus > 1e12 || kMinus > 1e12 || kPlus < 1e-12 || kMinus < 1e-12 ) ) continue;
			SCOPED_TRACE( ::testing::Message() << ( logRates ? "ln k within bounds" : "roots" )
			                                   << ", Cf = " << u.Cf << ", T = " << u.T );
			resetFitSettings();
			Vek_fitLevmarBox = Vek_fitLevmarLn = logRates;
			SecondOrderUnits s( u.Cf, u.T );
			ASSERT_EQ( logRates ? CT_BOUNDED : CT_POSITIVE, s.f.param( "k+1" ).constraint );
			s.run();
			ASSERT_EQ( logRates, s.f.fd.logRateParams );
			ASSERT_GE( s.f.fd.properties.getI( "fitReturnValue", -1 ), 0 );
			const std::string reason = s.f.fd.properties.getS( "fitStopReason", "" );
			EXPECT_NEAR( 1.0, s.f.fd.chi2 / ( u.Cf * u.Cf * best.chi2 ), 1e-4 ) << reason;
			EXPECT_NEAR( 1.0, s.f.param( "k+1" ).bestFitValue * u.Cf * u.T / best.kPlus, 1e-3 ) << reason;
			EXPECT_NEAR( 1.0, s.f.param( "k-1" ).bestFitValue * u.T / best.kMinus, 1e-3 ) << reason;
		}
	}
}

// The project of mixing steps in the unit of time F: A = B (true k+1 = 3,
// k-1 = 1), experiment 1 in steps of 0.1, 0.2 and 0.3 (the second halves the
// mixture and adds A at 1, the third adds B at 0.5), experiment 2 in two
// steps of 0.3 (the second adds A at 1). Each fits its second step
// (mixstepDomain 1), observed as A at a point every 0.01 over the whole
// experiment, every boundary included: the closed form of each step from
// the state the step before reached, plus Gaussian noise (seeded, sigma
// 0.01) drawn once. The rates start at 1 and 0.5 (divided by F).
struct MixingStepFit {
	ModelFit f;
	static constexpr double k1 = 3.0, k2 = 1.0;
	struct Layout {
		std::vector<int> ends;              // each step's end, in hundredths
		std::vector<double> dilution, a, b; // each step's dilution and the A and B it adds
	};
	static const Layout& layout( int i ) {
		static const Layout layouts[2] = {
		    { { 10, 30, 60 }, { 1.0, 0.5, 1.0 }, { 1.0, 1.0, 0.0 }, { 0.0, 0.0, 0.5 } },
		    { { 30, 60 }, { 1.0, 1.0 }, { 1.0, 1.0 }, { 0.0, 0.0 } } };
		return layouts[i];
	}
	// A at hundredth k of experiment i, in the unit 1, for the rates ka and
	// kb: a point on a boundary reads the state after the mixing.
	static double exactA( int i, int k, double ka = k1, double kb = k2 ) {
		const Layout& L = layout( i );
		double a = 0.0, b = 0.0;
		int start = 0;
		for ( size_t s = 0; s < L.ends.size(); s++ ) {
			double a0 = a * L.dilution[s] + L.a[s], b0 = b * L.dilution[s] + L.b[s];
			if ( k < L.ends[s] || s + 1 == L.ends.size() )
				return firstOrderA( ka, kb, a0, b0, ( k - start ) / 100.0 );
			a = firstOrderA( ka, kb, a0, b0, ( L.ends[s] - start ) / 100.0 );
			b = a0 + b0 - a;
			start = L.ends[s];
		}
		return NAN;
	}
	MixingStepFit( double F, std::vector<std::vector<double>>& values ) {
		EXPECT_EQ( 1, f.build( "A = B", 2, 0.1 * F ) );
		for ( int i = 0; i < 2; i++ ) {
			const Layout& L = layout( i );
			f.src.e( i ).mixsteps[0].duration = L.ends[0] / 100.0 * F;
			for ( size_t s = 1; s < L.ends.size(); s++ )
				f.src.addMixstep( i, L.dilution[s], ( L.ends[s] - L.ends[s - 1] ) / 100.0 * F );
			f.observe( i, "A" );
		}
		f.table();
		if ( values.empty() ) {
			std::mt19937 gen( 77 );
			std::normal_distribution<double> normal( 0.0, 0.01 );
			values.resize( 2 );
			for ( int i = 0; i < 2; i++ )
				for ( int k = 0; k <= 60; k++ )
					values[(size_t)i].push_back( exactA( i, k ) + normal( gen ) );
		}
		for ( int i = 0; i < 2; i++ ) {
			const Layout& L = layout( i );
			for ( size_t s = 0; s < L.ends.size(); s++ ) {
				f.src.ic( i, (int)s, "A", L.a[s] );
				f.src.ic( i, (int)s, "B", L.b[s] );
			}
			f.src.e( i ).mixstepDomain = 1;
			std::vector<double> times;
			for ( int k = 0; k <= 60; k++ )
				times.push_back( k / 100.0 * F );
			f.data( i, 0, times, values[(size_t)i] );
		}
		f.src.rate( 0, 1.0 / F );
		f.src.rate( 1, 0.5 / F );
		prepareRatesOnly( f, 2 );
	}
	void run() { fitQuietly( f ); }
	double k( int r ) { return f.param( PathConstraints::rateName( r ) ).bestFitValue; }
	// The sum of squares of the closed forms at the points each experiment
	// fits: the second step of each, its start included (experiment 1: 0.1
	// up to the end at 0.3, which is the next step's; experiment 2: 0.3 to
	// its end at 0.6).
	static double sumOfSquares( const std::vector<std::vector<double>>& values, double ka, double kb ) {
		double sum = 0.0;
		for ( int i = 0; i < 2; i++ ) {
			const int first = layout( i ).ends[0], last = i == 0 ? layout( i ).ends[1] - 1 : 60;
			for ( int k = first; k <= last; k++ ) {
				double r = values[(size_t)i][(size_t)k] - exactA( i, k, ka, kb );
				sum += r * r;
			}
		}
		return sum;
	}
	// The minimum of sumOfSquares, by Gauss-Newton on the closed forms
	// (differences of 1e-7 of each rate, halving a step that does not lower
	// the sum), from the truth.
	static void closedFormMinimum( const std::vector<std::vector<double>>& values, double& ka, double& kb,
	                               double& sum ) {
		ka = k1, kb = k2;
		sum = sumOfSquares( values, ka, kb );
		for ( int iteration = 0; iteration < 100; iteration++ ) {
			double JtJ[3] = { 0, 0, 0 }, Jtr[2] = { 0, 0 }; // aa, ab, bb
			const double ha = 1e-7 * ka, hb = 1e-7 * kb;
			for ( int i = 0; i < 2; i++ ) {
				const int first = layout( i ).ends[0], last = i == 0 ? layout( i ).ends[1] - 1 : 60;
				for ( int k = first; k <= last; k++ ) {
					double m = exactA( i, k, ka, kb ), r = values[(size_t)i][(size_t)k] - m;
					double da = ( exactA( i, k, ka + ha, kb ) - m ) / ha,
					       db = ( exactA( i, k, ka, kb + hb ) - m ) / hb;
					JtJ[0] += da * da, JtJ[1] += da * db, JtJ[2] += db * db;
					Jtr[0] += da * r, Jtr[1] += db * r;
				}
			}
			double det = JtJ[0] * JtJ[2] - JtJ[1] * JtJ[1];
			double sa = ( JtJ[2] * Jtr[0] - JtJ[1] * Jtr[1] ) / det,
			       sb = ( JtJ[0] * Jtr[1] - JtJ[1] * Jtr[0] ) / det;
			for ( double step = 1.0; step > 1e-6; step *= 0.5 ) {
				double next = sumOfSquares( values, ka + step * sa, kb + step * sb );
				if ( next <= sum ) {
					ka += step * sa, kb += step * sb, sum = next;
					break;
				}
			}
		}
	}
};

// The project of mixing steps reaches the same minimum in every unit of time
// from F = 1e-11 to 1e9: the same chi-square (1e-4 relative) and the same
// rates times F (2e-4 relative) as a fit in the unit 1 with a difference
// step ten times finer at tight tolerances, which is the minimum of the
// closed forms (found by Gauss-Newton on them, with the point at the start
// of each fitted step read after the mixing). (At F = 1e-11 the solver's
// small-gradient test, which is absolute, ends the fit 1e-4 short of it in
// the rates.) With a lead of a fixed 1e-10 time units at the end of each
// step, the first step of experiment 1 was all lead at F = 1e-9 and below
// (chi-square 27 and 877 times the minimum), each step lost 1e-3 of its time
// at 1e-6 (rates 2.7e-4 and 8.4e-4 off), and at 1e9 the lead was lost to the
// rounding of the boundaries, so the point at the start of each fitted step
// read the state before the mixing (chi-square 257 times the minimum).
TEST_F( Driver, MixingStepsReachTheSameMinimumInEveryUnitOfTime ) {
	std::vector<std::vector<double>> values;
	MixingStepFit reference( 1.0, values );
	Vek_fitFiniteDiffScale = 0.01f;
	Vek_fitMinParamDelta = 1e-9;
	Vek_fitLevmarTol1 = Vek_fitLevmarTol2 = 1e-14;
	Vek_fitLevmarMaxIter = 1000;
	reference.run();
	resetFitSettings();
	ASSERT_GE( reference.f.fd.properties.getI( "fitReturnValue", -1 ), 0 );
	double ka, kb, sum;
	MixingStepFit::closedFormMinimum( values, ka, kb, sum );
	EXPECT_NEAR( 1.0, reference.k( 0 ) / ka, 1e-5 );
	EXPECT_NEAR( 1.0, reference.k( 1 ) / kb, 1e-5 );
	EXPECT_NEAR( 1.0, reference.f.fd.chi2 / sum, 1e-8 );
	const double units[] = { 1, 1e-11, 1e-9, 1e-6, 1e-3, 1e3, 1e5, 1e6, 1e9 };
	for ( double F : units ) {
		SCOPED_TRACE( ::testing::Message() << "F = " << F );
		MixingStepFit u( F, values );
		u.run();
		ASSERT_GE( u.f.fd.properties.getI( "fitReturnValue", -1 ), 0 );
		EXPECT_NEAR( 1.0, u.f.fd.chi2 / reference.f.fd.chi2, 1e-4 )
		    << u.f.fd.properties.getS( "fitStopReason", "" );
		for ( int r = 0; r < 2; r++ )
			EXPECT_NEAR( 1.0, u.k( r ) * F / reference.k( r ), 2e-4 ) << PathConstraints::rateName( r );
	}
}

// ---------------------------------------------------------------- the errors in every unit

// A + B = C over two experiments, each a premix of 0.5 time units (A at 1
// with B at 0.5, or both at 1) and a mixing step of 2 that halves it and
// adds B at 1 (or A at 0.5), observed as C at 50 points of the mixing step,
// which is fitted: the closed form of each step from the state the step
// before reached (true k+1 = 1.5, k-1 = 0.5) plus seeded Gaussian noise of
// sd 0.01, made once in the unit 1. Written with concentrations and signal
// multiplied by Cf and times by T; the fit starts from k+1 half and k-1
// twice their true values.
struct PremixFit {
	static constexpr double kPlus = 1.5, kMinus = 0.5, kPremix = 0.5, kStep = 2.0;
	static constexpr int kPoints = 50;
	struct Start {
		double a, b, addA, addB;
	};
	static Start start( int i ) {
		static const Start starts[2] = { { 1.0, 0.5, 0.0, 1.0 }, { 1.0, 1.0, 0.5, 0.0 } };
		return starts[i];
	}
	// Time of point k from the start of the mixing step, in the unit 1.
	static double time( int k ) { return kStep * ( k + 1 ) / kPoints; }
	// C of experiment i at time t of its mixing step, in the unit 1.
	static double exactC( int i, double t, double k1 = kPlus, double k2 = kMinus ) {
		const Start s = start( i );
		const double x = secondOrderX( k1, k2, s.a, s.b, 0.0, kPremix );
		const double a = 0.5 * ( s.a - x ) + s.addA, b = 0.5 * ( s.b - x ) + s.addB, c = 0.5 * x;
		return c + secondOrderX( k1, k2, a, b, c, t );
	}
	static const std::vector<double>& data( int i ) {
		static const std::vector<std::vector<double>> values = [] {
			std::vector<std::vector<double>> v( 2 );
			std::mt19937 gen( 84 );
			std::normal_distribution<double> normal( 0.0, 0.01 );
			for ( int e = 0; e < 2; e++ )
				for ( int k = 0; k < kPoints; k++ )
					v[(size_t)e].push_back( exactC( e, time( k ) ) + normal( gen ) );
			return v;
		}();
		return values[(size_t)i];
	}

	ModelFit f;
	PremixFit( double Cf, double T ) {
		EXPECT_EQ( 1, f.build( "A + B = C", 2, kPremix * T ) );
		for ( int i = 0; i < 2; i++ ) {
			f.src.addMixstep( i, 0.5, kStep * T );
			f.observe( i, "C" );
		}
		f.table();
		for ( int i = 0; i < 2; i++ ) {
			const Start s = start( i );
			f.src.ic( i, 0, "A", s.a * Cf );
			f.src.ic( i, 0, "B", s.b * Cf );
			f.src.ic( i, 1, "A", s.addA * Cf );
			f.src.ic( i, 1, "B", s.addB * Cf );
			f.src.e( i ).mixstepDomain = 1;
			std::vector<double> t, v;
			for ( int k = 0; k < kPoints; k++ ) {
				t.push_back( ( kPremix + time( k ) ) * T );
				v.push_back( data( i )[(size_t)k] * Cf );
			}
			f.data( i, 0, t, v );
		}
		f.src.rate( 0, 0.5 * kPlus / ( Cf * T ) );
		f.src.rate( 1, 2.0 * kMinus / T );
		prepareRatesOnly( f, 2 );
	}
	void run() { fitQuietly( f ); }
};

// The least-squares rates of the closed forms in the unit 1 and their
// errors as the program defines them, computed apart from it: Gauss-Newton
// from the truth to the minimum, there the Jacobian by central differences
// (1e-6 of each rate) and (J' J)^-1 by Eigen, sigma^2 = SSE / (N - 1), the
// error twice the standard error sigma sqrt((J' J)^-1_ii).
struct PremixTruth {
	double k[2], error[2];
};
PremixTruth premixTruth() {
	static const int N = 2 * PremixFit::kPoints;
	auto residuals = []( const double* k ) {
		Eigen::VectorXd r( N );
		for ( int i = 0; i < 2; i++ )
			for ( int q = 0; q < PremixFit::kPoints; q++ )
				r[i * PremixFit::kPoints + q] = PremixFit::exactC( i, PremixFit::time( q ), k[0], k[1] ) -
				                                PremixFit::data( i )[(size_t)q];
		return r;
	};
	auto jacobian = [&]( const double* k ) {
		Eigen::MatrixXd J( N, 2 );
		for ( int c = 0; c < 2; c++ ) {
			double up[2] = { k[0], k[1] }, down[2] = { k[0], k[1] };
			const double h = 1e-6 * k[c];
			up[c] += h, down[c] -= h;
			J.col( c ) = ( residuals( up ) - residuals( down ) ) / ( 2 * h );
		}
		return J;
	};
	PremixTruth t = { { PremixFit::kPlus, PremixFit::kMinus }, { 0, 0 } };
	for ( int iteration = 0; iteration < 50; iteration++ ) {
		const Eigen::MatrixXd J = jacobian( t.k );
		const Eigen::Vector2d step = ( J.transpose() * J ).ldlt().solve( -J.transpose() * residuals( t.k ) );
		t.k[0] += step[0], t.k[1] += step[1];
	}
	const Eigen::MatrixXd J = jacobian( t.k );
	const Eigen::Matrix2d C = ( J.transpose() * J ).inverse();
	const double sigma = sqrt( residuals( t.k ).squaredNorm() / ( N - 1 ) );
	for ( int c = 0; c < 2; c++ )
		t.error[c] = 2 * sigma * sqrt( C( c, c ) );
	return t;
}

// The errors follow the units of their parameters, whatever their size: the
// same data in micromolar, nanomolar and picomolar written in molar, in
// milliseconds and picoseconds, give k+1 and k-1 and their errors scaled
// by the units (k+1 by 1 / (Cf T), k-1 by 1 / T), the errors within 0.5 %
// of the independent ones; and the covariance the report prints is the one
// the errors come from, 4 sigma^2 (J' J)^-1_ii = error^2, beyond the range
// of a float in picomolar (about 1e46). Held as floats, a covariance cut at
// 3.4e38 gave k+1 in picomolar an error 1.4e5 for 2.1e10.
TEST_F( Driver, ErrorsFollowTheUnitsOfTheirParametersWhateverTheirSize ) {
	const PremixTruth truth = premixTruth();
	ASSERT_NEAR( PremixFit::kPlus, truth.k[0], 0.1 );
	ASSERT_NEAR( PremixFit::kMinus, truth.k[1], 0.1 );
	struct Units {
		double Cf, T;
	};
	const Units rows[] = { { 1, 1 },     { 1e-6, 1 },     { 1e-9, 1e3 }, { 1e-9, 1e12 },
	                       { 1e-12, 1 }, { 1e-12, 1e-3 }, { 1e3, 1e-3 } };
	for ( int logRates : { 0, 1 } ) {
		for ( const Units& u : rows ) {
			// A bounded rate lies below 1e15 (its default upper bound).
			if ( logRates && PremixFit::kPlus / ( u.Cf * u.T ) > 1e14 ) continue;
			SCOPED_TRACE( ::testing::Message() << ( logRates ? "ln k within bounds" : "roots" )
			                                   << ", Cf = " << u.Cf << ", T = " << u.T );
			resetFitSettings();
			Vek_fitLevmarBox = Vek_fitLevmarLn = logRates;
			PremixFit p( u.Cf, u.T );
			p.run();
			ASSERT_GE( p.f.fd.properties.getI( "fitReturnValue", -1 ), 0 );
			const double scale[2] = { u.Cf * u.T, u.T };
			const char* names[2] = { "k+1", "k-1" };
			for ( int c = 0; c < 2; c++ ) {
				const ParamInfo& k = p.f.param( names[c] );
				EXPECT_NEAR( 1.0, k.bestFitValue * scale[c] / truth.k[c], 1e-3 ) << names[c];
				EXPECT_NEAR( 1.0, k.stdErr * scale[c] / truth.error[c], 5e-3 ) << names[c];
				ASSERT_EQ( 2, p.f.fd.covarianceSize() );
				const double variance = p.f.fd.covarianceAt( k.fitIndex, k.fitIndex );
				EXPECT_NEAR( 1.0, 4 * p.f.fd.sigma * p.f.fd.sigma * variance / ( k.stdErr * k.stdErr ), 1e-9 )
				    << names[c];
			}
			if ( u.Cf == 1e-12 && u.T == 1 ) {
				EXPECT_GT( p.f.fd.covarianceAt( 0, 0 ), 1e40 ) << "beyond the range of a float";
			}
		}
	}
}

} // namespace
