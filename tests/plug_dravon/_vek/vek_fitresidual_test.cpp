// The mechanism fit's residual and Jacobian: hand values of the residuals
// under experiment weights and every normalize type (a table), the
// finite-difference step rules read back from a model quadratic in its
// parameter (a fraction of the value at every size, never below the least
// fraction, the least step itself at 0, into the box at a bound), the
// secant column of a root-transformed parameter at 0, the overflow and stop results, and the Jacobian of a
// two- experiment fit against central differences in every solver transform.
#include "vek_fitfuncs.h"

#include "kineticbase_util.h"
#include "modelfit.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

struct Residual : ::testing::Test {
	void SetUp() override { resetFitSettings(); }
	void TearDown() override { resetFitSettings(); }
};

// A model that does not move: A = B with both rates 0, A0 = 1, observed as
// cc * A (an observable constant cc, the one free parameter): m = cc.
struct StillModel {
	ModelFit f;
	std::vector<double> q;
	explicit StillModel( int experiments = 1, const char* observable = "cc*A" ) {
		EXPECT_EQ( 1, f.build( "A = B", experiments ) );
		for ( int i = 0; i < experiments; i++ )
			f.observe( i, observable );
		f.table();
		f.value( "k+1" ).value = 0;
		f.value( "k-1" ).value = 0;
		f.value( "cc" ).value = 2;
		for ( int i = 0; i < experiments; i++ )
			f.src.ic( i, 0, "A", 1.0 );
	}
	// Only cc is fitted, with the given constraint.
	void prepare( double cc = 2, int constraint = CT_NONE ) {
		f.fd.addParameter( "cc", cc, PI_OBS_CONST, constraint );
		EXPECT_EQ( 1, f.prepare() );
		double* x = nullptr;
		ASSERT_EQ( 1, f.fd.createParamVectorFromParams( x, 0 ) );
		q.assign( x, x + 1 );
		::free( x );
	}
	std::vector<double> residuals( int* result = nullptr ) {
		std::vector<double> e( (size_t)f.fd.nDataPointsToFit, NAN );
		int r = func_model_piecewise( q.data(), &f.fd, e.data() );
		if ( result ) *result = r;
		return e;
	}
	std::vector<double> jacobian( int* result = nullptr ) {
		std::vector<double> e( (size_t)f.fd.nDataPointsToFit ), J( (size_t)f.fd.nDataPointsToFit, NAN );
		int r = combined_model( q.data(), &f.fd, e.data(), J.data() );
		if ( result ) *result = r;
		return J;
	}
};

TEST_F( Residual, ExperimentWeightsScaleOnlyWithSeveralExperiments ) {
	StillModel two( 2 );
	two.f.data( 0, 0, { 0, 1 }, { 1, 3 } );
	two.f.data( 1, 0, { 0, 1 }, { 1, 3 } );
	two.f.src.e( 0 ).properties.putD( "fitWeight", 4.0 );
	two.f.src.e( 1 ).properties.putD( "fitWeight", 1.0 );
	two.prepare();
	two.f.fd.residualsDataMinusModel = 1;
	std::vector<double> want = { -2, 2, -1, 1 }; // (y - m) * w, m = 2
	EXPECT_EQ( want, two.residuals() );
	EXPECT_EQ( 1, two.f.fd.fnCallCount );

	StillModel one( 1 );
	one.f.data( 0, 0, { 0, 1 }, { 1, 3 } );
	one.f.src.e( 0 ).properties.putD( "fitWeight", 4.0 );
	one.prepare();
	one.f.fd.residualsDataMinusModel = 1;
	std::vector<double> plain = { -1, 1 };
	EXPECT_EQ( plain, one.residuals() );
	one.f.fd.residualsDataMinusModel = 0;
	std::vector<double> flipped = { 1, -1 };
	EXPECT_EQ( flipped, one.residuals() );
}

// Per-point sigmas of 0 and not a number take the mean of their nearest
// usable neighbours: the same data in units S = 1e-3, 1 and 1e3 (values,
// the model cc and the sigmas times S) give the same weighted residuals and
// Jacobian, by hand: m - y = S * {1, -1, -2, 0} over sigmas
// S * {0.5, 1.25, 1.25, 2}.
TEST_F( Residual, SigmasOfZeroWeighAlikeAtEveryUnit ) {
	for ( double S : { 1e-3, 1.0, 1e3 } ) {
		SCOPED_TRACE( S );
		StillModel m;
		m.f.data( 0, 0, { 0, 0.25, 0.5, 0.75 }, { S, 3 * S, 4 * S, 2 * S }, { 0.5 * S, 0.0, NAN, 2 * S } );
		m.prepare( 2 * S );
		m.f.fd.forceHomogenousNormalization = 1;
		m.f.fd.normalizeType = NT_Sigma;
		std::vector<double> r = m.residuals();
		std::vector<double> want = { 2, -0.8, -1.6, 0 };
		ASSERT_EQ( want.size(), r.size() );
		for ( size_t i = 0; i < want.size(); i++ )
			EXPECT_NEAR( want[i], r[i], 1e-9 ) << i;
		// d r / d cc = 1 / sigma: times S it is the same at every unit.
		std::vector<double> J = m.jacobian();
		std::vector<double> wantJ = { 2, 0.8, 0.8, 0.5 };
		ASSERT_EQ( wantJ.size(), J.size() );
		for ( size_t i = 0; i < wantJ.size(); i++ )
			EXPECT_NEAR( wantJ[i], J[i] * S, 1e-6 ) << i;
	}
}

struct NormalizeCase {
	const char* what;
	int traceType;   // "sigmaNormalizeTypeForFit" of the data, -2: not set
	int force;       // forceHomogenousNormalization
	int fitType;     // the FitData's normalizeType
	int whichFitter; // Vek_fitWhichFitter
	int withSigma;   // the data carry sigmas 0.5 and 2
	double r0, r1;   // residuals of m - y = 1 and -1
};

TEST_F( Residual, EveryNormalizeTypeDividesAsItSays ) {
	const double avg = ( 0.5 + 2.0 ) / 2;
	NormalizeCase cases[] = {
	    { "None", NT_None, 0, 0, 1, 1, 1, -1 },
	    { "Sigma: per point", NT_Sigma, 0, 0, 1, 1, 1 / 0.5, -1 / 2.0 },
	    { "SigmaAvg: the mean sigma", NT_SigmaAvg, 0, 0, 1, 1, 1 / avg, -1 / avg },
	    { "SigmaAvgExternal", NT_SigmaAvgExternal, 0, 0, 1, 1, 1 / 4.0, -1 / 4.0 },
	    { "SigmaAvgAFit", NT_SigmaAvgAFit, 0, 0, 1, 1, 1 / 5.0, -1 / 5.0 },
	    { "SigmaAvgAFitFamily", NT_SigmaAvgAFitFamily, 0, 0, 1, 1, 1 / 8.0, -1 / 8.0 },
	    { "MaxData: the largest value", NT_MaxData, 0, 0, 1, 1, 1 / 3.0, -1 / 3.0 },
	    { "unset: the best available is Sigma", -2, 0, 0, 1, 1, 2, -0.5 },
	    { "unset without sigmas: the first stored type", -2, 0, 0, 1, 0, 1 / 4.0, -1 / 4.0 },
	    { "forced homogenous: the fit's own type", NT_Sigma, 1, NT_SigmaAvgAFit, 1, 1, 0.2, -0.2 },
	    { "another fitter: the fit's own type", NT_Sigma, 0, NT_None, 2, 1, 1, -1 },
	};
	for ( auto& c : cases ) {
		StillModel m;
		KineticTrace& d = c.withSigma ? m.f.data( 0, 0, { 0, 1 }, { 1, 3 }, { 0.5, 2 } )
		                              : m.f.data( 0, 0, { 0, 1 }, { 1, 3 } );
		d.properties.putD( "sigmaAvgExternal", 4 );
		d.properties.putD( "sigmaAvgAFit", 5 );
		d.properties.putD( "sigmaAvgAFitFamily", 8 );
		if ( c.traceType != -2 ) d.properties.putI( "sigmaNormalizeTypeForFit", c.traceType );
		m.prepare();
		m.f.fd.forceHomogenousNormalization = c.force;
		m.f.fd.normalizeType = c.fitType;
		Vek_fitWhichFitter = c.whichFitter;
		std::vector<double> r = m.residuals();
		EXPECT_DOUBLE_EQ( c.r0, r[0] ) << c.what;
		EXPECT_DOUBLE_EQ( c.r1, r[1] ) << c.what;
		Vek_fitWhichFitter = 1;
	}
}

TEST_F( Residual, StopRequestLeavesEverythingUntouched ) {
	StillModel m;
	m.f.data( 0, 0, { 0, 1 }, { 1, 3 } );
	m.prepare();
	fitRequest = 1;
	int result = 0;
	std::vector<double> e = m.residuals( &result );
	EXPECT_EQ( -1, result );
	EXPECT_TRUE( std::isnan( e[0] ) && std::isnan( e[1] ) );
	EXPECT_EQ( 0, m.f.fd.fnCallCount );
	std::vector<double> J( 2, 7.0 );
	EXPECT_EQ( -1, jac_model_piecewise( m.q.data(), &m.f.fd, J.data() ) );
	EXPECT_EQ( 7.0, J[0] );
	EXPECT_EQ( 0, m.f.fd.jacCallCount );
}

TEST_F( Residual, RunawayTrialValueIsAnOverflow ) {
	StillModel m;
	m.f.data( 0, 0, { 0, 1 }, { 1, 3 } );
	m.prepare();
	m.q[0] = 2e15;
	testing::internal::CaptureStdout();
	int result = 0;
	std::vector<double> e = m.residuals( &result );
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ( 16, result );
	EXPECT_NE( std::string::npos, out.find( "Overflow: cc trial value of 2e+15 rejected." ) ) << out;
	EXPECT_DOUBLE_EQ( 2e15 - 1, e[0] ); // the residuals are written all the same
	m.q[0] = 1e15;                      // not above the limit
	EXPECT_EQ( 0, ( m.residuals( &result ), result ) );
}

// A simulation that stops short (a trial budget too small for it) fails the
// evaluation: the residual function and the Jacobian write nothing and name
// the experiment and the time its simulation reached in the record; with
// the default budget both evaluate. The time reached is that of the last
// point the fit system's simulation stored.
TEST_F( Residual, ASimulationThatStopsShortFailsTheEvaluationAndWritesNothing ) {
	struct Case {
		const char* what;
		long long fitBudget, jacBudget; // trial budgets of the fit's two systems
		int residual, jacobian;         // the results
	} cases[] = {
	    { "both complete", KineticSystem::defaultSimulationTrialBudget,
	      KineticSystem::defaultSimulationTrialBudget, 0, 0 },
	    { "the trial point's simulation stops short", 3, KineticSystem::defaultSimulationTrialBudget,
	      FIT_STOPPED_SHORT, FIT_STOPPED_SHORT },
	    { "a difference step's simulation stops short", KineticSystem::defaultSimulationTrialBudget, 3, 0,
	      FIT_STOPPED_SHORT },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ModelFit f;
		ASSERT_EQ( 1, f.build( "A = B", 1, 2.0 ) );
		f.observe( 0, "A" );
		f.table();
		f.src.e( 0 ).properties.putS( "name", "Experiment 3" );
		f.value( "k+1" ).value = 1.5;
		f.value( "k-1" ).value = 0.5;
		f.src.ic( 0, 0, "A", 1.0 );
		f.sampled( 0, 0, 5, 2.0, []( double t ) { return exp( -t ); } );
		ASSERT_GT( f.prepare(), 0 );
		f.fixKind( PI_INIT_COND );
		f.fd.fitSystem->simulationTrialBudget = c.fitBudget;
		f.fd.jacSystem->simulationTrialBudget = c.jacBudget;
		double* x = nullptr;
		const int n = f.fd.createParamVectorFromParams( x, 0 );
		ASSERT_EQ( 2, n );
		std::vector<double> q( x, x + n );
		::free( x );
		const int N = f.fd.nDataPointsToFit;
		std::vector<double> e( (size_t)N, NAN ), J( (size_t)N * n, NAN );
		testing::internal::CaptureStdout();
		const int residual = func_model_piecewise( q.data(), &f.fd, e.data() );
		const std::string afterResidual = f.fd.properties.getS( "fitSimulationStoppedShort", "" );
		const int jacobian = jac_model_piecewise( q.data(), &f.fd, J.data() );
		std::string log = testing::internal::GetCapturedStdout();
		EXPECT_EQ( c.residual, residual );
		EXPECT_EQ( c.jacobian, jacobian );
		for ( int r = 0; r < N; r++ )
			EXPECT_EQ( residual == 0, std::isfinite( e[(size_t)r] ) ) << r;
		KineticTrace& reached = f.fitExp( 0 ).traceC;
		ASSERT_GT( reached.cols, 0 );
		if ( residual ) {
			EXPECT_EQ( "the simulation of Experiment 3 stopped short at t = " +
			               kineticFormat( "%g", reached.time[reached.cols - 1] ) +
			               " of 2: the simulation's budget of trial steps is spent",
			           afterResidual );
			EXPECT_LT( reached.time[reached.cols - 1], 2.0 );
			EXPECT_NE( std::string::npos, log.find( "fit: the trial point is not used: " + afterResidual ) )
			    << log;
		} else {
			EXPECT_EQ( "", afterResidual );
			EXPECT_EQ( 2.0, reached.time[reached.cols - 1] );
		}
		if ( jacobian && !residual ) {
			std::string why = f.fd.properties.getS( "fitSimulationStoppedShort", "" );
			EXPECT_EQ( 0u, why.find( "the simulation of Experiment 3 stopped short at t = " ) ) << why;
			EXPECT_NE( std::string::npos, log.find( "fit: the Jacobian's difference step is not used: " ) )
			    << log;
		}
		if ( !jacobian ) {
			for ( double v : J )
				EXPECT_TRUE( std::isfinite( v ) );
		}
	}
}

// Counts that do not match the fit (an experiment's count read back from a
// project, a context longer than its data) never write past the vectors.
TEST_F( Residual, MismatchedCountsStayInsideTheVectors ) {
	StillModel m;
	m.f.data( 0, 0, { 0, 1 }, { 1, 3 } );
	m.prepare();
	m.f.fitExp( 0 ).properties.putI( "nDataPointsToFit", 100 );
	m.f.fitExp( 0 ).fitContext.nPoints[0] = 50;
	int result = -2;
	std::vector<double> e = m.residuals( &result );
	EXPECT_EQ( 0, result );
	std::vector<double> want = { 1, -1 };
	EXPECT_EQ( want, e );
	std::vector<double> J = m.jacobian( &result );
	EXPECT_EQ( 0, result );
	EXPECT_NEAR( 1.0, J[0], 1e-9 );
	EXPECT_NEAR( 1.0, J[1], 1e-9 );
}

// Inside ChiScape an experiment simulated into more than 4096 points is an
// overflow: a Lotka-Volterra oscillator integrated tightly gives thousands.
TEST_F( Residual, LongTraceDuringChiScapeIsAnOverflow ) {
	ModelFit f;
	ASSERT_EQ( 1, f.build( "A + X = X + X\nX + Y = Y + Y\nY = Z", 1, 500.0 ) );
	f.observe( 0, "X" );
	f.table();
	const double k[6] = { 0.01, 1e-9, 1.0, 1e-9, 1.0, 1e-9 };
	for ( int j = 0; j < 6; j++ )
		f.src.rate( j, k[j] );
	f.src.ic( 0, 0, "A", 100.0 );
	f.src.ic( 0, 0, "X", 0.5 );
	f.src.ic( 0, 0, "Y", 0.5 );
	f.src.e( 0 ).properties.putD( "integratorErrorTolerance", 1e-11 );
	f.data( 0, 0, { 0, 100, 200 }, { 0.5, 0.5, 0.5 } );
	f.fd.addParameter( "k+1", 0.01, PI_REACTION_RATE, CT_NONE );
	ASSERT_EQ( 1, f.prepare() );
	ASSERT_GT( f.fitExp( 0 ).traceOC.cols, 4096 );
	double* x = nullptr;
	ASSERT_EQ( 1, f.fd.createParamVectorFromParams( x, 0 ) );
	std::vector<double> e( 3 );
	EXPECT_EQ( 0, func_model_piecewise( x, &f.fd, e.data() ) );
	gComputingChiScape = true;
	testing::internal::CaptureStdout();
	EXPECT_EQ( 16, func_model_piecewise( x, &f.fd, e.data() ) );
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE( std::string::npos, out.find( ">>> trialExp cols is" ) ) << out;
	EXPECT_NE( std::string::npos, out.find( "Overflow: maxCols exceeded for current paramset." ) ) << out;
	::free( x );
}

TEST_F( Residual, MatrixHelpersAreRowMajor ) {
	double a[6] = {};
	matrix_set( 1, a, 3, 2, 5.0 );
	EXPECT_EQ( 5.0, a[5] );
	EXPECT_EQ( 5.0, matrix_get( 1, a, 3, 2 ) );
	testing::internal::CaptureStdout();
	double J[4] = { 1, 2.5, -3, 1e-7 };
	print_jacobian( J, 2, 2 );
	EXPECT_EQ( "1         2.5       \n-3        1e-07     \n", testing::internal::GetCapturedStdout() );
}

// ---------------------------------------------------------------- the step rules

// With m = cc^2 (A held at 1) the backward difference over the step h is
// exactly (v^2 - (v - h)^2) / h = 2v - h, so each column shows its step.
struct StepCase {
	const char* what;
	double v;
	int smallRateScaling, refits;
	double minDelta;
	double h;           // expected step
	int refinementPass; // the driver's refinement pass of the run
	double lo, hi;      // the parameter's box (bounded when lo < hi)
};

TEST_F( Residual, FiniteDifferenceStepRules ) {
	const double s = (double)0.1f; // the scale as the float variable holds it
	StepCase cases[] = {
	    { "small value: the same fraction of it", 0.01, 1, 0, 1e-4, s * 0.01, 0, 0, 0 },
	    { "tiny rate: the same fraction of it", 2e-5, 1, 0, 1e-4, s * 2e-5, 0, 0, 0 },
	    { "tiny rate without small-rate scaling: up by the scale", 2e-5, 0, 0, 1e-4, -s, 0, 0, 0 },
	    { "large value moves down by a fraction", 5, 1, 0, 1e-4, s * 5, 0, 0, 0 },
	    { "negative value: a fraction of it, toward 0", -3, 1, 0, 1e-4, s * -3, 0, 0, 0 },
	    { "negative value without small-rate scaling: up by the scale", -3, 0, 0, 1e-4, -s, 0, 0, 0 },
	    { "first refit: a tenth", 5, 1, 1, 1e-4, s / 10 * 5, 0, 0, 0 },
	    { "later refits: a hundredth at most", 5, 1, 7, 1e-4, s / 100 * 5, 0, 0, 0 },
	    { "step below the least fraction: raised to it", 2e-5, 1, 2, 0.01, 0.01 * 2e-5, 0, 0, 0 },
	    { "a value at 0: up by the minimum", 0, 1, 0, 1e-4, -1e-4, 0, 0, 0 },
	    { "a value too small to scale from: up by the minimum", 1e-320, 1, 0, 1e-4, -1e-4, 0, 0, 0 },
	    { "first refinement pass: a tenth", 5, 1, 0, 1e-4, s / 10 * 5, 1, 0, 0 },
	    { "second refinement pass: a hundredth", 5, 1, 0, 1e-4, s / 100 * 5, 2, 0, 0 },
	    { "refinement after a refit: a hundredth", 5, 1, 1, 1e-4, s / 100 * 5, 1, 0, 0 },
	    { "refinement after a second refit: still a hundredth", 5, 1, 2, 1e-4, s / 100 * 5, 1, 0, 0 },
	    { "on its upper bound: stepped down into the box", -0.5, 1, 0, 1e-4, s * 0.5, 0, -1, -0.5 },
	    { "on its lower bound: stepped up into the box", 5, 1, 0, 1e-4, -s * 5, 0, 5, 10 },
	    { "at 0 on a lower bound of 0: up", 0, 1, 0, 1e-4, -1e-4, 0, 0, 10 },
	};
	for ( auto& c : cases ) {
		StillModel m( 1, "cc*cc*A" );
		m.f.data( 0, 0, { 0, 0.5, 1 }, { 1, 2, 3 } );
		m.prepare( c.v, c.lo < c.hi ? CT_BOUNDED : CT_NONE );
		m.f.param( "cc" ).lowerBound = c.lo;
		m.f.param( "cc" ).upperBound = c.hi;
		Vek_fitSmallRateScaling = c.smallRateScaling;
		gRefitCount = c.refits;
		m.f.fd.refinementPass = c.refinementPass;
		Vek_fitMinParamDelta = c.minDelta;
		KineticExperiment& jacExp = *m.f.fd.jacSystem->experiments.items[0];
		jacExp.traceOC.clear();
		std::vector<double> J = m.jacobian();
		for ( int k = 0; k < 3; k++ )
			EXPECT_NEAR( 2 * c.v - c.h, J[k], 1e-9 * fabs( c.v ) + 1e-12 ) << c.what;
		// Every step moves the value: the Jacobian system is simulated.
		EXPECT_GT( jacExp.traceOC.cols, 0 ) << c.what;
		EXPECT_EQ( c.v, m.f.param( "cc" ).bestFitValue ) << c.what; // left as found
		EXPECT_EQ( 1, m.f.fd.jacCallCount ) << c.what;
		resetFitSettings();
	}
}

// A parameter solved as a root (v = q^2, or -q^2) sitting at q = 0 has no
// slope there; its column is the secant in q over the step, never zero. With
// m = v^2 = q^4 and a step of the whole scale s (no small-rate shrinking at
// 0; up for the positive root, down for the negative one, so that the value
// keeps its sign) the secant from q = 0 to the root of s is s^1.5 for both.
TEST_F( Residual, RootTransformedParameterAtZeroGetsASecantColumn ) {
	const double s = (double)0.1f;
	for ( int constraint : { CT_POSITIVE, CT_NEGATIVE } ) {
		StillModel m( 1, "cc*cc*A" );
		m.f.data( 0, 0, { 0, 0.5, 1 }, { 1, 2, 3 } );
		m.prepare( 0.0, constraint );
		ASSERT_EQ( 0.0, m.q[0] );
		std::vector<double> J = m.jacobian();
		for ( int k = 0; k < 3; k++ )
			EXPECT_NEAR( pow( s, 1.5 ), J[k], 1e-12 ) << constraint;
	}
}

TEST_F( Residual, ObservableConstantAnExperimentLacksGivesZeroRows ) {
	ModelFit f;
	ASSERT_EQ( 1, f.build( "A = B", 2 ) );
	f.observe( 0, "cc*A" );
	f.observe( 1, "A" );
	f.table();
	f.value( "k+1" ).value = 0;
	f.value( "k-1" ).value = 0;
	f.value( "cc" ).value = 2;
	f.src.ic( 0, 0, "A", 1.0 );
	f.src.ic( 1, 0, "A", 1.0 );
	f.data( 0, 0, { 0, 1 }, { 1, 3 } );
	f.data( 1, 0, { 0, 1 }, { 1, 3 } );
	f.fd.addParameter( "cc", 2, PI_OBS_CONST, CT_NONE );
	ASSERT_EQ( 1, f.prepare() );
	double* x = nullptr;
	ASSERT_EQ( 1, f.fd.createParamVectorFromParams( x, 0 ) );
	std::vector<double> e( 4 ), J( 4, NAN );
	EXPECT_EQ( 0, combined_model( x, &f.fd, e.data(), J.data() ) );
	::free( x );
	EXPECT_NEAR( 1.0, J[0], 1e-9 ); // d (cc A) / d cc = A
	EXPECT_NEAR( 1.0, J[1], 1e-9 );
	EXPECT_EQ( 0.0, J[2] );
	EXPECT_EQ( 0.0, J[3] );
}

// ---------------------------------------------------------------- against central differences

// A = B over two experiments (weights 4 and 1, per-point sigmas in one),
// observed as A and as cc * B + dd, with every solver transform: a log-fitted
// bounded rate, a rate and cc held as square roots, dd as the root of a
// negative value, and a plain initial concentration.
TEST_F( Residual, ModelJacobianMatchesCentralDifferences ) {
	ModelFit f;
	ASSERT_EQ( 1, f.build( "A = B", 2, 2.0 ) );
	for ( int i = 0; i < 2; i++ ) {
		f.observe( i, "A" );
		f.observe( i, "cc*B+dd" );
	}
	f.table();
	f.value( "k+1" ).value = 1.5;
	f.value( "k-1" ).value = 0.5;
	f.value( "cc" ).value = 2;
	f.value( "dd" ).value = -0.5;
	f.src.ic( 0, 0, "A", 1.0 );
	f.src.ic( 1, 0, "A", 0.6 );
	f.src.ic( 1, 0, "B", 0.2 );
	std::vector<double> times, ones, sigmas;
	for ( int k = 0; k <= 20; k++ ) {
		times.push_back( 0.1 * k );
		ones.push_back( 0.3 );
		sigmas.push_back( 0.5 + 0.05 * k );
	}
	f.data( 0, 0, times, ones, sigmas );
	f.data( 0, 1, times, ones );
	f.data( 1, 0, times, ones );
	f.data( 1, 1, times, ones );
	f.src.e( 0 ).properties.putD( "fitWeight", 4 );
	ASSERT_EQ( 8, f.prepare() ); // the default list: 2 rates, 2 constants, 4 concentrations
	f.fd.logRateParams = 1;
	f.param( "k+1" ).constraint = CT_BOUNDED;
	f.param( "k-1" ).constraint = CT_POSITIVE;
	f.param( "cc" ).constraint = CT_POSITIVE;
	f.param( "dd" ).constraint = CT_NEGATIVE;
	f.param( "A_e0_m0" ).constraint = CT_NONE;
	f.param( "B_e0_m0" ).constraint = CT_FIXED;
	f.param( "A_e1_m0" ).constraint = CT_FIXED;
	f.param( "B_e1_m0" ).constraint = CT_FIXED;
	Vek_fitFiniteDiffScale = 0.01f;
	Vek_fitSmallRateScaling = 0;
	Vek_fitMinParamDelta = 1e-9;

	double* x = nullptr;
	const int n = f.fd.createParamVectorFromParams( x, 0 );
	ASSERT_EQ( 5, n );
	std::vector<double> q( x, x + n );
	::free( x );
	const int N = f.fd.nDataPointsToFit;
	ASSERT_EQ( 84, N );
	std::vector<double> e( N ), J( (size_t)N * n ), ep( N ), em( N );
	ASSERT_EQ( 0, combined_model( q.data(), &f.fd, e.data(), J.data() ) );
	for ( int i = 0; i < n; i++ ) {
		const double d = 1e-4 * ( fabs( q[i] ) > 1 ? fabs( q[i] ) : 1 );
		std::vector<double> qp = q, qm = q;
		qp[i] += d;
		qm[i] -= d;
		ASSERT_EQ( 0, func_model_piecewise( qp.data(), &f.fd, ep.data() ) );
		ASSERT_EQ( 0, func_model_piecewise( qm.data(), &f.fd, em.data() ) );
		double scale = 0, worst = 0;
		for ( int k = 0; k < N; k++ ) {
			const double central = ( ep[k] - em[k] ) / ( 2 * d );
			scale = fmax( scale, fabs( central ) );
			worst = fmax( worst, fabs( central - J[(size_t)k * n + i] ) );
		}
		EXPECT_GT( scale, 1e-3 ) << f.fd.paramByFitIndex( i )->name;
		// Backward differences over 1 % of the value: first-order accurate.
		EXPECT_LT( worst, 0.02 * scale ) << f.fd.paramByFitIndex( i )->name;
	}
}

} // namespace
