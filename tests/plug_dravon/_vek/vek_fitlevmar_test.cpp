// The Levenberg-Marquardt bridge: the solver variant of every combination
// of box, cycle and path constraints for model and closed-form fits (a
// table, told apart by a bound the data would cross and by the equilibrium
// products of the equality runs), a cycle-constrained fit whose rates keep
// detailed balance to rounding, every refused constraint system queued as a
// fit-error box (and the fall-back inside ChiScape), the outcome keys after
// a failed run, an overflowing last evaluation, too many parameters, rates
// at 0 (started there or driven onto their bound) that move off it to the
// known minimum, also in log parameters (or say they did not converge),
// and simulations that stop short: failed evaluations, never a result;
// the errors of a cycle-constrained fit in molar down to picomolar written
// in molar, against the problem with the cycle eliminated by hand.
#include "vek_fitlevmar.h"

#include "modelfit.h"
#include "vek_fit.h"
#include "ui_fitresults.h"
#include "vek_fitfuncs.h"
#include "zmsg.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

namespace {

void drainQueue() {
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

// The texts of the queued "Vek_MessageBox" messages (each checked for the
// fit-error title and colour), the rest of the queue dropped.
std::vector<std::string> queuedFitErrorBoxes() {
	std::vector<std::string> out;
	while ( ZHashTable* m = zMsgDequeue() ) {
		if ( !strcmp( m->getS( "type", "" ), "Vek_MessageBox" ) ) {
			EXPECT_STREQ( "Fit Error", m->getS( "msgTitle", "" ) );
			EXPECT_EQ( 1, m->getI( "errColor", 0 ) );
			out.push_back( m->getS( "msgText", "" ) );
		}
		delete m;
	}
	return out;
}

struct Bridge : ::testing::Test {
	void SetUp() override {
		resetFitSettings();
		drainQueue();
	}
	void TearDown() override {
		resetFitSettings();
		kSystemCycles.clear();
		kSystemPaths.clear();
		drainQueue();
	}
};

// The triangle A = B = C = A, rates in detailed balance ((2/1)(1/2)(1/1) =
// 1), observed as A and B in two experiments (A0 = 1; B0 = 1); the fit
// starts from rates off by up to 3x whose product is 6. Initial
// concentrations are held fixed; the rate constants are bounded.
struct Triangle {
	ModelFit f;
	static constexpr double truth[6] = { 2, 1, 1, 2, 1, 1 };
	static constexpr double start[6] = { 1, 2, 2, 1, 3, 0.5 };

	Triangle() {
		EXPECT_EQ( 1, f.build( "A = B\nB = C\nC = A", 2, 3.0 ) );
		for ( int i = 0; i < 2; i++ ) {
			f.observe( i, "A" );
			f.observe( i, "B" );
		}
		f.table();
		setRates( truth );
		f.src.ic( 0, 0, "A", 1.0 );
		f.src.ic( 1, 0, "B", 1.0 );
		f.src.compile();
		f.src.simulate( 1, -1 );
		for ( int i = 0; i < 2; i++ )
			for ( int slot = 0; slot < 2; slot++ )
				f.sampleSource( i, slot, 31, 3.0 );
		setRates( start );
	}
	void setRates( const double* k ) {
		for ( int j = 0; j < 6; j++ )
			f.src.rate( j, k[j] );
	}
	// Sets up the fit; every rate bounded, concentrations fixed; the cycles
	// and the paths of `paths` built for the mechanism.
	void prepare( const char* paths = "" ) {
		ASSERT_GT( f.prepare(), 0 );
		f.constrainKind( PI_REACTION_RATE, CT_BOUNDED );
		f.fixKind( PI_INIT_COND );
		kSystemCycles.init( f.src.s );
		f.src.s.properties.putS( "pathConstraintsReactionText", paths );
		kSystemPaths.init( f.src.s, 1 );
		kSystemPaths.computePathsEqProduct( nullptr, 1 );
	}
	double k( int j ) { return f.param( PathConstraints::rateName( j ) ).bestFitValue; }
	double cycleProduct() { return k( 0 ) / k( 1 ) * k( 2 ) / k( 3 ) * k( 4 ) / k( 5 ); }
	void run() { fitUsingSelectedFitter( f.fd ); }
};
constexpr double Triangle::truth[6];
constexpr double Triangle::start[6];

// Whether a trial that stopped short lies next to the result, for the same
// parameters in other units: a plain parameter's values times u, a rate
// fitted as ln k shifted by ln u. The truth is the root mean square of the
// relative differences against 1e-4, worked out by hand per case.
TEST( LevmarTrialNearResult, TheSameJudgementInAnyUnit ) {
	struct Case {
		const char* what;
		std::vector<double> p, trial, start; // in unit 1; k for a log rate
		std::vector<unsigned char> logRate;
		int near;
	} cases[] = {
	    { "both 5e-5 off", { 1, 3 }, { 1 + 5e-5, 3 * ( 1 - 5e-5 ) }, { 1, 1 }, { 0, 0 }, 1 },
	    { "one 1.2e-4, one 0: rms 8.5e-5", { 2, 5 }, { 2 * ( 1 + 1.2e-4 ), 5 }, { 1, 1 }, { 0, 0 }, 1 },
	    { "one 1.5e-4, one 0: rms 1.06e-4", { 2, 5 }, { 2 * ( 1 + 1.5e-4 ), 5 }, { 1, 1 }, { 0, 0 }, 0 },
	    { "a small parameter twice its value", { 1e-9 }, { 2e-9 }, { 1e-9 }, { 0 }, 0 },
	    { "a large one next to a small one far off", { 1e6, 1e-3 }, { 1e6, 2e-3 }, { 1, 1 }, { 0, 0 }, 0 },
	    { "a result at 0: measured by the start", { 0, 1 }, { 1e-5, 1 }, { 0.1, 1 }, { 0, 0 }, 1 },
	    { "0 at the result and the start", { 0 }, { 1e-30 }, { 0 }, { 0 }, 0 },
	    { "ln k 5e-5 off", { 2 }, { 2 * exp( 5e-5 ) }, { 1 }, { 1 }, 1 },
	    { "ln k 5e-4 off", { 2 }, { 2 * exp( 5e-4 ) }, { 1 }, { 1 }, 0 },
	    { "ln k near 1: 5e-4 off", { 1.0001 }, { 1.0001 * exp( 5e-4 ) }, { 1 }, { 1 }, 0 },
	};
	for ( const Case& c : cases ) {
		for ( double u : { 1e-12, 1e-6, 1.0, 1e3, 1e12 } ) {
			SCOPED_TRACE( testing::Message() << c.what << ", unit " << u );
			const size_t n = c.p.size();
			std::vector<double> p( n ), trial( n ), start( n );
			for ( size_t i = 0; i < n; i++ ) {
				if ( c.logRate[i] ) {
					p[i] = log( c.p[i] * u ), trial[i] = log( c.trial[i] * u ),
					start[i] = log( c.start[i] * u );
				} else {
					p[i] = c.p[i] * u, trial[i] = c.trial[i] * u, start[i] = c.start[i] * u;
				}
			}
			EXPECT_EQ( c.near, levmarTrialNextToResult( trial.data(), p.data(), start.data(),
			                                            c.logRate.data(), (int)n ) );
		}
	}
	// The trial itself, and a difference that is not a number.
	const double p[2] = { 3, 4 }, bad[2] = { NAN, 4 };
	EXPECT_EQ( 1, levmarTrialNextToResult( p, p, p, nullptr, 2 ) );
	EXPECT_EQ( 0, levmarTrialNextToResult( bad, p, p, nullptr, 2 ) );
}

TEST_F( Bridge, CycleConstrainedFitKeepsDetailedBalanceToRounding ) {
	Triangle t;
	t.prepare();
	Vek_fitLevmarBox = Vek_fitLevmarCycle = 1;
	Vek_fitLevmarLn = 0; // the bridge turns ln k on for the equality rows
	testing::internal::CaptureStdout();
	t.run();
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE( std::string::npos, out.find( "fitted as logarithms" ) ) << out;
	EXPECT_EQ( 1, t.f.fd.logRateParams );
	EXPECT_GE( t.f.fd.properties.getI( "fitReturnValue", -2 ), 0 );
	EXPECT_NEAR( 1.0, t.cycleProduct(), 1e-12 );
	EXPECT_STREQ( "1.00", t.f.fd.properties.getS( "cycleEqProduct", "" ) );
	for ( int j = 0; j < 6; j++ )
		EXPECT_NEAR( Triangle::truth[j], t.k( j ), 2e-3 * Triangle::truth[j] ) << j;
	EXPECT_TRUE( queuedFitErrorBoxes().empty() );
}

struct VariantCase {
	const char* what;
	int box, cycle, linear;
	bool bounded;      // the bound on k-3 holds (a constrained solver ran)
	bool cycleProduct; // "cycleEqProduct" written
	bool pathProduct;  // "pathEqProduct" written
	bool combined;     // the combined system printed
};

// k-3 is bounded above by 0.8 while the data want 1: an unconstrained run
// crosses the bound, a box-constrained one stops on it. The path A = B has
// target 2, the value of the data.
TEST_F( Bridge, VariantOfEveryModelCombination ) {
	VariantCase cases[] = {
	    { "no constraints: unconstrained", 0, 0, 0, false, false, false, false },
	    { "cycle without box: unconstrained", 0, 1, 0, false, false, false, false },
	    { "paths and cycle without box: unconstrained", 0, 1, 1, false, false, false, false },
	    { "box alone: bounds", 1, 0, 0, true, false, false, false },
	    { "box and cycle: equality rows", 1, 1, 0, true, true, false, false },
	    { "box and paths: equality rows", 1, 0, 1, true, false, true, false },
	    { "box, cycle and paths: combined rows", 1, 1, 1, true, true, true, true },
	};
	for ( auto& c : cases ) {
		Triangle t;
		t.f.src.s.properties.putD( "EQPATH:A=B", 2.0 );
		t.prepare( "PATH:\nA = B\n" );
		t.f.fd.properties.putD( "k-3U", 0.8 );
		Vek_fitLevmarBox = c.box;
		Vek_fitLevmarCycle = c.cycle;
		Vek_fitLevmarLinear = c.linear;
		testing::internal::CaptureStdout();
		t.run();
		std::string out = testing::internal::GetCapturedStdout();
		EXPECT_GE( t.f.fd.properties.getI( "fitReturnValue", -2 ), 0 ) << c.what;
		if ( c.bounded ) {
			EXPECT_LE( t.k( 5 ), 0.8 * ( 1 + 1e-12 ) ) << c.what;
		} else {
			EXPECT_NEAR( 1.0, t.k( 5 ), 2e-3 ) << c.what;
		}
		EXPECT_EQ( c.cycleProduct, t.f.fd.properties.has( "cycleEqProduct" ) ) << c.what;
		EXPECT_EQ( c.pathProduct, t.f.fd.properties.has( "pathEqProduct" ) ) << c.what;
		if ( c.pathProduct ) {
			EXPECT_STREQ( "2.00", t.f.fd.properties.getS( "pathEqProduct", "" ) ) << c.what;
		}
		EXPECT_EQ( c.combined, out.find( "combined constraint system:" ) != std::string::npos ) << c.what;
		EXPECT_TRUE( queuedFitErrorBoxes().empty() ) << c.what;
		resetFitSettings();
	}
}

// A closed-form fit never uses bounds: its bounded offset crosses its bound
// under every switch.
TEST_F( Bridge, ClosedFormFitIsAlwaysUnconstrained ) {
	for ( int box = 0; box <= 1; box++ ) {
		ModelFit f;
		ASSERT_EQ( 1, f.oneExponential( 41 ) );
		ASSERT_EQ( 3, setupExpFitDataContexts( f.fd, 9999 ) );
		f.param( "C" ).constraint = CT_BOUNDED;
		f.fd.properties.putD( "CU", 0.1 );
		Vek_fitLevmarBox = Vek_fitLevmarCycle = Vek_fitLevmarLinear = box;
		fitUsingSelectedFitter( f.fd );
		EXPECT_NEAR( 0.5, f.param( "C" ).bestFitValue, 1e-5 ) << box;
		EXPECT_NEAR( 2.0, f.param( "A1" ).bestFitValue, 1e-5 ) << box;
		EXPECT_NEAR( 1.5, f.param( "b1" ).bestFitValue, 1e-5 ) << box;
		EXPECT_EQ( 0, f.fd.logRateParams ) << box;
		resetFitSettings();
	}
}

// ---------------------------------------------------------------- refused constraint systems

struct RefusalCase {
	const char* what;
	const char* mechanism;
	const char* paths;
	int cycle, linear;
	int freeRates;           // the first rates free (bounded), the others fixed; -1: all free
	int firstRateConstraint; // constraint of rate 0 (CT_BOUNDED normally)
	const char* text;
};

const char* cycleText =
    "There was a problem setting up the linear equality constraints for thermodynamic cycles.  "
    "Ensure you are fitting enough parameters to warrant these constraints.";
const char* pathText =
    "There was a problem setting up the linear equality constraints for equilibrium products.  "
    "Ensure you are fitting enough parameters to warrant these constraints.";
const char* tooManyText = "The constraints for cycles and paths when taken together are more than the number "
                          "of parameters being fit.  "
                          "Try removing one or more user-edited path contraints to perform this fit, or "
                          "allow more parameters to be "
                          "fit.";
const char* dependentText =
    "The constraints for cycles and paths are not linearly independent.  Try removing one "
    "or more user-edited path contraints to perform this fit.";

RefusalCase refusals[] = {
    { "no cycle in the mechanism", "A = B\nB = C", "", 1, 0, -1, CT_BOUNDED, cycleText },
    { "no path given", "A = B\nB = C\nC = A", "", 0, 1, -1, CT_BOUNDED, pathText },
    { "more rows than free rates", "A = B\nB = C\nC = A", "PATH:\nA = B\n", 1, 1, 1, CT_BOUNDED,
      tooManyText },
    { "the path repeats the cycle", "A = B\nB = C\nC = A", "PATH:\nA = B\nB = C\nC = A\n", 1, 1, -1,
      CT_BOUNDED, dependentText },
    { "a constrained rate not solved as ln k", "A = B\nB = C\nC = A", "", 1, 0, -1, CT_POSITIVE, nullptr },
};

struct SmallFit {
	ModelFit f;
	explicit SmallFit( const RefusalCase& c ) {
		EXPECT_EQ( 1, f.build( c.mechanism, 1, 2.0 ) );
		f.observe( 0, "A" );
		f.table();
		f.src.ic( 0, 0, "A", 1.0 );
		f.sampled( 0, 0, 21, 2.0, []( double t ) { return 0.5 + 0.5 * exp( -t ); } );
		EXPECT_GT( f.prepare(), 0 );
		f.fixKind( PI_INIT_COND );
		int rate = 0;
		for ( int i = 0; i < f.fd.paramCountAll(); i++ ) {
			ParamInfo* p = f.fd.paramByOrder( i );
			if ( p->type != PI_REACTION_RATE ) continue;
			p->constraint = ( c.freeRates < 0 || rate < c.freeRates ) ? CT_BOUNDED : CT_FIXED;
			if ( rate == 0 ) p->constraint = c.firstRateConstraint;
			p->bestFitValue = 42; // a value the refused fit must leave alone
			rate++;
		}
		kSystemCycles.init( f.src.s );
		f.src.s.properties.putS( "pathConstraintsReactionText", c.paths );
		kSystemPaths.init( f.src.s, 1 );
		kSystemPaths.computePathsEqProduct( nullptr, 1 );
		Vek_fitLevmarBox = 1;
		Vek_fitLevmarCycle = c.cycle;
		Vek_fitLevmarLinear = c.linear;
	}
};

TEST_F( Bridge, UnusableConstraintsAreRefusedWithAQueuedBox ) {
	for ( auto& c : refusals ) {
		SmallFit s( c );
		testing::internal::CaptureStdout();
		fitUsingSelectedFitter( s.f.fd );
		std::string out = testing::internal::GetCapturedStdout();
		EXPECT_FALSE( s.f.fd.properties.has( "fitReturnValue" ) ) << c.what;
		EXPECT_EQ( 0, s.f.fd.fnCallCount ) << c.what;
		EXPECT_EQ( 42, s.f.param( "k+1" ).bestFitValue ) << c.what;
		std::vector<std::string> boxes = queuedFitErrorBoxes();
		ASSERT_EQ( 1u, boxes.size() ) << c.what;
		if ( c.text ) {
			EXPECT_EQ( c.text, boxes[0] ) << c.what;
		} else {
			EXPECT_NE( std::string::npos, boxes[0].find( "logarithms of the rate constants" ) ) << c.what;
		}
		EXPECT_NE( std::string::npos, out.find( "ERROR" ) ) << c.what;
		resetFitSettings();
		kSystemCycles.clear();
		kSystemPaths.clear();
	}
}

TEST_F( Bridge, InsideChiScapeUnusableConstraintsFallBackToTheBox ) {
	for ( auto& c : refusals ) {
		SmallFit s( c );
		gComputingChiScape = true;
		testing::internal::CaptureStdout();
		fitUsingSelectedFitter( s.f.fd );
		std::string out = testing::internal::GetCapturedStdout();
		EXPECT_GE( s.f.fd.properties.getI( "fitReturnValue", -2 ), 0 ) << c.what;
		EXPECT_NE( std::string::npos, out.find( "(chiscape)" ) ) << c.what;
		EXPECT_FALSE( s.f.fd.properties.has( "cycleEqProduct" ) ) << c.what;
		EXPECT_TRUE( queuedFitErrorBoxes().empty() ) << c.what;
		resetFitSettings();
		kSystemCycles.clear();
		kSystemPaths.clear();
	}
}

// ---------------------------------------------------------------- outcomes

// A = B in two experiments, the second weighted (after the set-up, which
// refuses such a weight) by a negative "fitWeight": its residuals are not
// numbers from the start, so the solver fails.
TEST_F( Bridge, FailedRunLeavesTheParametersAsTheyWere ) {
	ModelFit f;
	ASSERT_EQ( 1, f.build( "A = B", 2, 2.0 ) );
	for ( int i = 0; i < 2; i++ ) {
		f.observe( i, "A" );
		f.sampled( i, 0, 11, 2.0, []( double t ) { return exp( -t ); } );
	}
	f.table();
	f.src.ic( 0, 0, "A", 1.0 );
	f.src.ic( 1, 0, "A", 1.0 );
	ASSERT_GT( f.prepare(), 0 );
	f.fitExp( 1 ).properties.putD( "fitWeight", -1.0 );
	f.fixKind( PI_INIT_COND );
	f.param( "k+1" ).bestFitValue = 7;
	f.param( "k+1" ).bestFitValueLast = 8;
	fitUsingSelectedFitter( f.fd );
	EXPECT_EQ( -1, f.fd.properties.getI( "fitReturnValue", 0 ) );
	EXPECT_STREQ( "ERROR, see console.", f.fd.properties.getS( "fitStopReason", "" ) );
	EXPECT_EQ( 7, f.param( "k+1" ).bestFitValue );
	EXPECT_EQ( 8, f.param( "k+1" ).bestFitValueLast );
	EXPECT_EQ( nullptr, f.fd.jacobianCopy );
}

// C = D holds nothing, so its rate constant moves no observable; started
// above 1e15 it makes every evaluation an overflow that still delivers its
// residuals, and the fit of A = B goes on.
TEST_F( Bridge, OverflowingLastEvaluationIsMarked ) {
	for ( int runaway = 0; runaway <= 1; runaway++ ) {
		ModelFit f;
		ASSERT_EQ( 1, f.build( "A = B\nC = D", 1, 2.0 ) );
		f.observe( 0, "A" );
		f.table();
		f.src.ic( 0, 0, "A", 1.0 );
		f.src.rate( 0, 1.0 );
		f.src.rate( 1, 1.0 );
		f.src.rate( 2, runaway ? 2e15 : 1.0 );
		f.sampled( 0, 0, 21, 2.0, []( double t ) { return 0.5 + 0.5 * exp( -3 * t ); } );
		ASSERT_GT( f.prepare(), 0 );
		f.fixKind( PI_INIT_COND );
		f.param( "k-2" ).constraint = CT_FIXED;
		testing::internal::CaptureStdout();
		fitUsingSelectedFitter( f.fd );
		testing::internal::GetCapturedStdout();
		EXPECT_GE( f.fd.properties.getI( "fitReturnValue", -2 ), 0 ) << runaway;
		EXPECT_EQ( runaway, f.fd.properties.getI( "fitOverflow", 0 ) ) << runaway;
		EXPECT_NEAR( 1.5, f.param( "k+1" ).bestFitValue, 1e-3 ) << runaway;
	}
}

// A closed-form fit (one exponential) of 2 e^(-1.5 t) + 0.5 + 0.01 sin(7 t)
// at 41 points over 4 s whose run ends where it started: with no iteration
// allowed, or on the test of a small |e|^2 that holds at the start. From
// the default guesses, which are not the minimum, that is no result: the
// run fails, says so, and leaves the parameters and no statistics. From
// the minimum itself (the guesses set to an earlier tight fit's result)
// it is the result. A data point that is not a number fails the run on an
// evaluation that is not finite.
TEST_F( Bridge, AClosedFormFitThatEndsAtItsStartIsAResultOnlyAtTheMinimum ) {
	struct Case {
		const char* what;
		int itmax;
		double tol3;
		int fromMinimum;
		double nanAt;        // a data point made NaN at this time, or -1
		const char* failure; // nullptr: a result
	} cases[] = {
	    { "no iteration", 0, 1e-12, 0, -1,
	      "the fit stopped at its starting values (max iterations), which are not the minimum" },
	    { "small |e|^2 at the start", 500, 1e3, 0, -1,
	      "the fit stopped at its starting values (small |e|), which are not the minimum" },
	    { "no iteration from the minimum", 0, 1e-12, 1, -1, nullptr },
	    { "small |e|^2 at the minimum", 500, 1e3, 1, -1, nullptr },
	    { "a data point not a number", 500, 1e-12, 0, 2.0,
	      "the solver failed on an evaluation that was not finite" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		resetFitSettings();
		ModelFit f;
		ASSERT_EQ( 1, f.build( "A = B", 1, 4.0 ) );
		f.observe( 0, "A" );
		f.table();
		f.sampled( 0, 0, 41, 4.0, [&c]( double t ) {
			return t == c.nanAt ? NAN : 2 * exp( -1.5 * t ) + 0.5 + 0.01 * sin( 7 * t );
		} );
		f.src.compile();
		f.src.simulate( 1, -1 );
		f.fd.fitSystem = &f.src.s;
		f.fd.fitFuncType = 2;
		f.fd.dataToFit = DT_EMPIRICAL;
		ASSERT_EQ( 3, setupExpFitDataContexts( f.fd, 9999 ) );
		if ( c.fromMinimum ) {
			Vek_fitLevmarTol1 = Vek_fitLevmarTol2 = 1e-15;
			fitUsingSelectedFitter( f.fd );
			ASSERT_GE( f.fd.properties.getI( "fitReturnValue", -1 ), 0 );
			f.fd.copyBestFitValuesToInitialValues();
			resetFitSettings();
		}
		std::vector<double> start;
		for ( const char* name : { "A1", "b1", "C" } ) {
			f.param( name ).bestFitValue = f.param( name ).initialValue;
			start.push_back( f.param( name ).initialValue );
		}
		Vek_fitLevmarMaxIter = c.itmax;
		Vek_fitLevmarTol3 = c.tol3;
		testing::internal::CaptureStdout();
		fitUsingSelectedFitter( f.fd );
		testing::internal::GetCapturedStdout();
		if ( c.failure ) {
			EXPECT_EQ( -1, f.fd.properties.getI( "fitReturnValue", 0 ) );
			EXPECT_STREQ( c.failure, f.fd.properties.getS( "fitFailure", "" ) );
			EXPECT_EQ( 0.0, f.fd.chi2 );
			EXPECT_EQ( 0, f.fd.covariance.rows );
			EXPECT_EQ( 0.0, f.param( "b1" ).stdErr );
		} else {
			EXPECT_EQ( 0, f.fd.properties.getI( "fitReturnValue", -1 ) );
			EXPECT_FALSE( f.fd.properties.has( "fitFailure" ) );
			EXPECT_GT( f.fd.chi2, 0.0 );
			EXPECT_GT( f.param( "b1" ).stdErr, 0.0 );
			EXPECT_NEAR( 1.5, f.param( "b1" ).bestFitValue, 0.01 );
		}
		// Where it started (b1 back from its root).
		EXPECT_EQ( start[0], f.param( "A1" ).bestFitValue );
		EXPECT_DOUBLE_EQ( start[1], f.param( "b1" ).bestFitValue );
		EXPECT_EQ( start[2], f.param( "C" ).bestFitValue );
		f.releaseSystems();
	}
}

TEST_F( Bridge, MoreParametersThanPointsRunsNothing ) {
	ModelFit f;
	ASSERT_EQ( 1, f.build( "A = B\nB = C", 1, 1.0 ) );
	f.observe( 0, "A" );
	f.table();
	f.src.ic( 0, 0, "A", 1.0 );
	f.data( 0, 0, { 0, 1 }, { 1, 0.5 } );
	ASSERT_GT( f.prepare(), 0 );
	f.fixKind( PI_INIT_COND );
	fitUsingSelectedFitter( f.fd ); // four rates, two points
	EXPECT_FALSE( f.fd.properties.has( "fitReturnValue" ) );
	EXPECT_FALSE( f.fd.properties.has( "fitStopReason" ) );
	EXPECT_EQ( 0, f.fd.fnCallCount );
}

// ---------------------------------------------------------------- sigma

// A = B = C observed as B with a sigma at every point (weighted: sigma is
// the spread of the raw residuals at the best fit). Runs cut short at
// several iteration limits: some end on a rejected trial. Sigma
// must still be that of the stored best-fit rate constants, worked out here
// from a fresh simulation of the source system at those values.
TEST_F( Bridge, WeightedSigmaIsThatOfTheBestFitParameters ) {
	const double truth[4] = { 2, 1, 1, 0.5 };
	const char* names[4] = { "k+1", "k-1", "k+2", "k-2" };
	for ( int maxIter = 5; maxIter <= 40; maxIter += 5 ) {
		ModelFit f;
		ASSERT_EQ( 1, f.build( "A = B\nB = C", 1, 3.0 ) );
		f.observe( 0, "B" );
		f.table();
		for ( int r = 0; r < 4; r++ )
			f.src.rate( r, truth[r] );
		f.src.ic( 0, 0, "A", 1.0 );
		f.src.compile();
		f.src.simulate( 1, -1 );
		std::vector<double> t, y, sg;
		for ( int k = 0; k < 31; k++ ) {
			t.push_back( 3.0 * k / 30 );
			y.push_back( f.src.e( 0 ).getTraceOCSLERP( t.back(), 0, 0 ) + ( k % 2 ? 0.02 : -0.02 ) );
			sg.push_back( 0.001 * ( 1 + k * k ) );
		}
		f.data( 0, 0, t, y, sg );
		for ( int r = 0; r < 4; r++ )
			f.src.rate( r, ( r % 2 ? 1.0 / 3 : 3.0 ) * truth[r] ); // forward 3x, backward a third
		ASSERT_GT( f.prepare(), 0 );
		f.fixKind( PI_INIT_COND );
		Vek_fitLevmarMaxIter = maxIter;
		testing::internal::CaptureStdout();
		fitUsingSelectedFitter( f.fd );
		testing::internal::GetCapturedStdout();
		ASSERT_GE( f.fd.properties.getI( "fitReturnValue", -2 ), 0 ) << maxIter;
		ASSERT_FALSE( f.fd.properties.has( "errorsScaledBySigma" ) ) << maxIter;

		for ( int r = 0; r < 4; r++ )
			f.src.rate( r, f.param( names[r] ).bestFitValue );
		f.src.compile();
		f.src.simulate( 1, -1 );
		double sse = 0;
		for ( size_t k = 0; k < t.size(); k++ ) {
			double m = f.src.e( 0 ).getTraceOCSLERP( t[k], 0, 0 ) - y[k];
			sse += m * m;
		}
		EXPECT_NEAR( sqrt( sse / ( t.size() - 1 ) ), f.fd.sigma, 1e-9 ) << maxIter;
		resetFitSettings();
	}
}

// ---------------------------------------------------------------- a stop during a run

// A one-exponential fit (A, b, C; b solved as its root) whose residual
// function is replaced for one test: the parameter values of every call are
// kept, and at call `stopAt` the stand-in raises the stop request as a model
// fit would see it between experiments.
struct StoppedLine {
	enum Mode { FILL_ZEROS, WRITE_NOTHING };
	static int calls, stopAt;
	static Mode mode;
	static std::vector<std::vector<double>> seen;
	static int residual( const double* p, void* view, double* e ) {
		calls++;
		seen.push_back( { p[0], p[1] * p[1], p[2] } );
		if ( calls == stopAt ) {
			fitRequest = 1;
			if ( mode == WRITE_NOTHING ) return 16;
			// Entries a stopped fill never reached hold whatever was there:
			// zeros, which would look like a perfect fit.
			for ( int k = 0; e && k < 41; k++ )
				e[k] = 0;
			return 0;
		}
		return func_exp1( p, view, e );
	}

	ModelFit f;
	FitFunc saved;
	StoppedLine( int at, Mode m ) : saved( fitFuncs[2] ) {
		calls = 0;
		stopAt = at;
		mode = m;
		seen.clear();
		EXPECT_EQ( 1, f.oneExponential( 41 ) );
		EXPECT_EQ( 3, setupExpFitDataContexts( f.fd, 9999 ) );
		EXPECT_EQ( 41, f.fd.nDataPointsToFit );
		f.param( "A1" ).initialValue = 1;
		f.param( "b1" ).initialValue = 0.2;
		f.param( "C" ).initialValue = 0;
		fitFuncs[2] = residual;
	}
	~StoppedLine() { fitFuncs[2] = saved; }
};
int StoppedLine::calls, StoppedLine::stopAt;
StoppedLine::Mode StoppedLine::mode;
std::vector<std::vector<double>> StoppedLine::seen;

// The evaluation that saw the stop is never taken as a step: the result is
// a point evaluated before it.
TEST_F( Bridge, StopMidFillIsNeverTakenAsAStep ) {
	StoppedLine s( 3, StoppedLine::FILL_ZEROS );
	Vek_fitLevmarMaxIter = 5;
	testing::internal::CaptureStdout();
	fitUsingSelectedFitter( s.f.fd );
	testing::internal::GetCapturedStdout();
	ASSERT_GE( (int)StoppedLine::seen.size(), 3 );
	std::vector<double> result = { s.f.param( "A1" ).bestFitValue, s.f.param( "b1" ).bestFitValue,
	                               s.f.param( "C" ).bestFitValue };
	EXPECT_NE( StoppedLine::seen[2], result );
	EXPECT_TRUE( result == StoppedLine::seen[0] || result == StoppedLine::seen[1] )
	    << result[0] << " " << result[1] << " " << result[2];
}

// Once stopped, every further trial is rejected and the run reaches its
// iteration limit: the reason stored is still the stop.
TEST_F( Bridge, StopThatRunsIntoTheIterationLimitIsReportedAsAStop ) {
	StoppedLine s( 3, StoppedLine::WRITE_NOTHING );
	Vek_fitLevmarMaxIter = 5;
	testing::internal::CaptureStdout();
	fitUsingSelectedFitter( s.f.fd );
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE( std::string::npos, out.find( "for reason 3 " ) ) << out;
	EXPECT_STREQ( "USER abort or timeout", s.f.fd.properties.getS( "fitStopReason", "" ) );
}

// ---------------------------------------------------------------- errors of a constrained fit

// The triangle of the cycle's fault: A = B, B = C, C = A at rates 5, 2, 3,
// 1, 0.5, 3.75 (cycle product 1), A and B observed at 101 points over 2 s
// from A = 1, with a fixed pseudo-random scatter of spread 0.005 and that
// sigma at every point. The errors of a fit are checked against those of
// the problem with its constraints eliminated by hand: the free logarithms
// u of the rate constants, ln k = ln k^ + T u, differentiated here by
// central differences of fresh simulations, covariance (Jr' Jr)^-1 in u,
// T (Jr' Jr)^-1 T' in ln k, k^2 times that in k. Error = 2 standard errors.
struct ScatteredTriangle {
	ModelFit f;
	std::vector<double> times, values[2];
	static constexpr double sigma = 0.005;
	static constexpr double truth[6] = { 5, 2, 3, 1, 0.5, 3.75 };

	ScatteredTriangle() {
		EXPECT_EQ( 1, f.build( "A = B\nB = C\nC = A", 1, 2.0 ) );
		f.observe( 0, "A" );
		f.observe( 0, "B" );
		f.table();
		f.src.ic( 0, 0, "A", 1.0 );
		for ( int j = 0; j < 6; j++ )
			f.src.rate( j, truth[j] );
		f.src.compile();
		f.src.simulate( 1, -1 );
		std::mt19937 bits( 2024 );
		for ( int k = 0; k <= 100; k++ )
			times.push_back( 0.02 * k );
		for ( int slot = 0; slot < 2; slot++ )
			for ( double t : times ) {
				// Uniform on [-sqrt 3, sqrt 3] sigma: spread sigma.
				const double u = (double)bits() / 4294967296.0;
				values[slot].push_back( f.src.e().getTraceOCSLERP( t, slot, 0 ) +
				                        sigma * sqrt( 3.0 ) * ( 2 * u - 1 ) );
			}
		const std::vector<double> sigmas( times.size(), sigma );
		for ( int slot = 0; slot < 2; slot++ )
			f.data( 0, slot, times, values[slot], sigmas );
	}
	// The weighted residuals of the source system at rates k.
	Eigen::VectorXd residuals( const double* k ) {
		for ( int j = 0; j < 6; j++ )
			f.src.rate( j, k[j] );
		f.src.simulate( 1, -1 );
		Eigen::VectorXd r( 2 * times.size() );
		for ( int slot = 0; slot < 2; slot++ )
			for ( size_t i = 0; i < times.size(); i++ )
				r[slot * times.size() + i] =
				    ( f.src.e().getTraceOCSLERP( times[i], slot, 0 ) - values[slot][i] ) / sigma;
		return r;
	}
	// Two standard errors of each rate at k with the free directions T
	// (6 x m) of ln k.
	std::vector<double> eliminatedErrors( const double* k, const Eigen::MatrixXd& T ) {
		const int m = (int)T.cols();
		const double d = 1e-5;
		Eigen::MatrixXd J( 2 * times.size(), m );
		for ( int c = 0; c < m; c++ ) {
			double up[6], down[6];
			for ( int j = 0; j < 6; j++ ) {
				up[j] = k[j] * exp( d * T( j, c ) );
				down[j] = k[j] * exp( -d * T( j, c ) );
			}
			J.col( c ) = ( residuals( up ) - residuals( down ) ) / ( 2 * d );
		}
		const Eigen::MatrixXd Cu = ( J.transpose() * J ).inverse();
		const Eigen::MatrixXd Cln = T * Cu * T.transpose();
		std::vector<double> out;
		for ( int j = 0; j < 6; j++ )
			out.push_back( 2 * k[j] * sqrt( Cln( j, j ) ) );
		return out;
	}
};
constexpr double ScatteredTriangle::truth[6];

struct ConstrainedErrorCase {
	const char* what;
	int cycle, path;
	int held; // equality rows
};

TEST_F( Bridge, ConstrainedFitErrorsAndDegreesOfFreedomAreThoseOfTheConstrainedProblem ) {
	const ConstrainedErrorCase cases[] = {
	    { "box only: unconstrained errors", 0, 0, 0 },
	    { "cycle", 1, 0, 1 },
	    { "cycle and the path A = B of target 2.5", 1, 1, 2 },
	};
	for ( const ConstrainedErrorCase& c : cases ) {
		SCOPED_TRACE( c.what );
		resetFitSettings();
		ScatteredTriangle t;
		ASSERT_GT( t.f.prepare(), 0 );
		t.f.constrainKind( PI_REACTION_RATE, CT_BOUNDED );
		t.f.fixKind( PI_INIT_COND );
		kSystemCycles.init( t.f.src.s );
		t.f.src.s.properties.putS( "pathConstraintsReactionText", c.path ? "PATH:\nA = B\n" : "" );
		t.f.src.s.properties.putD( "EQPATH:A=B", 2.5 );
		kSystemPaths.init( t.f.src.s, 1 );
		kSystemPaths.computePathsEqProduct( nullptr, 1 );
		Vek_fitLevmarBox = 1;
		Vek_fitLevmarCycle = c.cycle;
		Vek_fitLevmarLinear = c.path;
		Vek_fitFiniteDiffScale = 0.01f; // a close Jacobian: the comparison is of the formula
		testing::internal::CaptureStdout();
		fitUsingSelectedFitter( t.f.fd );
		testing::internal::GetCapturedStdout();
		ASSERT_GE( t.f.fd.properties.getI( "fitReturnValue", -2 ), 0 );
		double k[6];
		for ( int j = 0; j < 6; j++ )
			k[j] = t.f.param( PathConstraints::rateName( j ) ).bestFitValue;
		if ( c.cycle ) {
			EXPECT_NEAR( 1.0, k[0] * k[2] * k[4] / ( k[1] * k[3] * k[5] ), 1e-9 );
		}
		if ( c.path ) {
			EXPECT_NEAR( 2.5, k[0] / k[1], 1e-9 );
		}

		// Free directions of ln k (order k+1, k-1, k+2, k-2, k+3, k-3).
		Eigen::MatrixXd T;
		if ( c.held == 0 ) {
			T = Eigen::MatrixXd::Identity( 6, 6 );
		} else if ( c.held == 1 ) { // ln k-3 = ln k+1 - ln k-1 + ln k+2 - ln k-2 + ln k+3
			T = Eigen::MatrixXd::Zero( 6, 5 );
			for ( int j = 0; j < 5; j++ )
				T( j, j ) = 1;
			T.row( 5 ) << 1, -1, 1, -1, 1;
		} else { // u = ln k+1, ln k+2, ln k-2, ln k+3; ln k-1 = ln k+1 - ln 2.5
			T = Eigen::MatrixXd::Zero( 6, 4 );
			T( 0, 0 ) = T( 1, 0 ) = 1;
			T( 2, 1 ) = T( 3, 2 ) = T( 4, 3 ) = 1;
			T.row( 5 ) << 0, 1, -1, 1; // ln k-3 = ln k+2 - ln k-2 + ln k+3 + ln 2.5
		}
		std::vector<double> expected = t.eliminatedErrors( k, T );
		for ( int j = 0; j < 6; j++ ) {
			const char* name = PathConstraints::rateName( j );
			EXPECT_NEAR( expected[j], t.f.param( name ).stdErr, 0.03 * expected[j] ) << name;
		}
		const int N = 202;
		EXPECT_EQ( N, t.f.fd.nDataPointsToFit );
		EXPECT_EQ( N - 6 + c.held, t.f.fd.degreesOfFreedom );
		kSystemCycles.clear();
		kSystemPaths.clear();
	}
}

// ---------------------------------------------------------------- errors in a flat valley

// A global fit of a series of three, E + S = ES, ES = E + P made from k+1 10,
// k-1 1, k+2 5 (k-2 0, held) with E 1 and S 0.1, 0.2 and 0.4, observed as P
// at 201 points over five time units with Gaussian noise of 0.005 (weighted
// by it, or not): a flat, curved valley, where the correlation of the rates
// passes 0.99. Errors are checked against an independent Jacobian at the
// fit's own optimum: central differences of fresh simulations at the
// tolerance 1e-12, a step of 1e-4 in ln k, covariance (J' J)^-1 scaled as
// the program scales it (by the spread of the residuals for unweighted
// data), two standard errors in k. The solver's last Jacobian (one-sided, a
// tenth of each rate wide) made them half as large, and they moved with the
// difference step.
struct FlatValley {
	ModelFit f;
	std::vector<double> times, values[3];
	const int weighted;
	static constexpr double noise = 0.005;
	static constexpr double s0[3] = { 0.1, 0.2, 0.4 };
	static constexpr const char* rates[3] = { "k+1", "k-1", "k+2" };

	FlatValley( int weightedIn, unsigned seed ) : weighted( weightedIn ) {
		EXPECT_EQ( 1, f.build( "E + S = ES\nES = E + P", 3, 5.0 ) );
		for ( int i = 0; i < 3; i++ )
			f.observe( i, "P" );
		f.table();
		const double truth[4] = { 10, 1, 5, 0 };
		for ( int r = 0; r < 4; r++ )
			f.src.rate( r, truth[r] );
		for ( int i = 0; i < 3; i++ ) {
			f.src.ic( i, 0, "E", 1.0 );
			f.src.ic( i, 0, "S", s0[i] );
		}
		setTolerance( 1e-12 );
		f.src.compile();
		f.src.simulate( 1, -1 );
		std::mt19937 bits( seed );
		std::normal_distribution<double> normal( 0.0, noise );
		for ( int k = 0; k <= 200; k++ )
			times.push_back( 0.025 * k );
		for ( int i = 0; i < 3; i++ ) {
			for ( double t : times )
				values[i].push_back( f.src.e( i ).getTraceOCSLERP( t, 0, 0 ) + normal( bits ) );
			f.data( i, 0, times, values[i],
			        weighted ? std::vector<double>( times.size(), noise ) : std::vector<double>() );
		}
		setTolerance( 0.0 ); // the fit's own default
	}
	void setTolerance( double tol ) {
		for ( int i = 0; i < 3; i++ ) {
			if ( tol > 0.0 )
				f.src.e( i ).properties.putD( "integratorErrorTolerance", tol );
			else
				f.src.e( i ).properties.putS( "integratorErrorTolerance", nullptr );
		}
	}
	// The residuals of the source system at rates k, simulated at 1e-12.
	Eigen::VectorXd residuals( const double* k ) {
		for ( int j = 0; j < 3; j++ )
			f.src.rate( j, k[j] );
		setTolerance( 1e-12 );
		f.src.simulate( 1, -1 );
		setTolerance( 0.0 );
		Eigen::VectorXd r( 3 * times.size() );
		for ( int i = 0; i < 3; i++ )
			for ( size_t q = 0; q < times.size(); q++ )
				r[i * times.size() + q] = ( f.src.e( i ).getTraceOCSLERP( times[q], 0, 0 ) - values[i][q] ) /
				                          ( weighted ? noise : 1.0 );
		return r;
	}
	// Two standard errors of each rate at k, and the correlation of k+1 and k-1.
	std::vector<double> independentErrors( const double* k, double& correlation ) {
		const double d = 1e-4;
		Eigen::MatrixXd J( 3 * times.size(), 3 );
		for ( int c = 0; c < 3; c++ ) {
			double up[3] = { k[0], k[1], k[2] }, down[3] = { k[0], k[1], k[2] };
			up[c] *= exp( d );
			down[c] *= exp( -d );
			J.col( c ) = ( residuals( up ) - residuals( down ) ) / ( 2 * d );
		}
		const Eigen::VectorXd r = residuals( k );
		const double scale = weighted ? 1.0 : sqrt( r.squaredNorm() / ( r.size() - 1 ) );
		const Eigen::MatrixXd C = ( J.transpose() * J ).inverse();
		correlation = C( 0, 1 ) / sqrt( C( 0, 0 ) * C( 1, 1 ) );
		std::vector<double> out;
		for ( int j = 0; j < 3; j++ )
			out.push_back( 2 * k[j] * sqrt( C( j, j ) ) * scale );
		return out;
	}
};
constexpr double FlatValley::s0[3];
constexpr const char* FlatValley::rates[3];

struct FlatValleyCase {
	const char* what;
	int weighted;
	unsigned seed;
	float differenceScale; // Vek_fitFiniteDiffScale
};

TEST_F( Bridge, ErrorsInAFlatValleyAreThoseOfAnIndependentJacobian ) {
	const FlatValleyCase cases[] = {
	    { "unweighted", 0, 3, 0.1f },
	    { "unweighted, the widest difference step", 0, 3, 0.3f },
	    { "weighted", 1, 1, 0.1f },
	};
	for ( const FlatValleyCase& c : cases ) {
		SCOPED_TRACE( c.what );
		resetFitSettings();
		FlatValley v( c.weighted, c.seed );
		ASSERT_GT( v.f.prepare(), 0 );
		v.f.fixKind( PI_INIT_COND );
		v.f.constrainKind( PI_REACTION_RATE, CT_BOUNDED );
		v.f.param( "k-2" ).constraint = CT_FIXED;
		Vek_fitLevmarBox = 1;
		Vek_fitLevmarLn = 1;
		Vek_fitFiniteDiffScale = c.differenceScale;
		testing::internal::CaptureStdout();
		fitUsingSelectedFitter( v.f.fd );
		testing::internal::GetCapturedStdout();
		ASSERT_GE( v.f.fd.properties.getI( "fitReturnValue", -2 ), 0 );
		double k[3], correlation = 0.0;
		for ( int j = 0; j < 3; j++ )
			k[j] = v.f.param( FlatValley::rates[j] ).bestFitValue;
		std::vector<double> expected = v.independentErrors( k, correlation );
		EXPECT_GT( fabs( correlation ), 0.98 ) << "a flat valley";
		for ( int j = 0; j < 3; j++ ) {
			const char* name = FlatValley::rates[j];
			EXPECT_NEAR( expected[j], v.f.param( name ).stdErr, 0.03 * expected[j] ) << name;
		}
	}
}

// ---------------------------------------------------------------- errors of a cycle in every unit

// The cycle A + B = C, C = D, D = A + B at k+1 2, k-1 1, k+2 1, k-2 0.5,
// k+3 0.5, k-3 2 (cycle product 1) in three experiments of 2 time units
// (A 1 and B 1; A 1 and B 2; C 1), C and D observed at 41 points each with
// seeded Gaussian noise of 0.01, made once in the unit 1; written with
// every concentration and signal multiplied by Cf (k+1 and k-3 divided by
// it). Fitted with the cycle held, rates as ln k, from rates off by half.
struct CycleInUnits {
	ModelFit f;
	const double Cf;
	std::vector<double> times;
	static constexpr double truth[6] = { 2, 1, 1, 0.5, 0.5, 2 };
	static constexpr double starts[3][3] = { { 1, 1, 0 }, { 1, 2, 0 }, { 0, 0, 1 } }; // A, B, C
	// Rate j in the units of Cf: the second-order ones (k+1, k-3) over Cf.
	static double inUnits( int j, double k, double Cf ) { return j == 0 || j == 5 ? k / Cf : k; }
	static const std::vector<double>& data( int i, int slot ) {
		static const std::vector<std::vector<double>> values = [] {
			ModelFit m;
			EXPECT_EQ( 1, m.build( "A + B = C\nC = D\nD = A + B", 3, 2.0 ) );
			for ( int i = 0; i < 3; i++ ) {
				m.observe( i, "C" );
				m.observe( i, "D" );
			}
			m.table();
			for ( int i = 0; i < 3; i++ ) {
				m.src.ic( i, 0, "A", starts[i][0] );
				m.src.ic( i, 0, "B", starts[i][1] );
				m.src.ic( i, 0, "C", starts[i][2] );
				m.src.e( i ).properties.putD( "integratorErrorTolerance", 1e-12 );
			}
			for ( int j = 0; j < 6; j++ )
				m.src.rate( j, truth[j] );
			m.src.compile();
			m.src.simulate( 1, -1 );
			std::mt19937 gen( 841 );
			std::normal_distribution<double> normal( 0.0, 0.01 );
			std::vector<std::vector<double>> v;
			for ( int i = 0; i < 3; i++ )
				for ( int slot = 0; slot < 2; slot++ ) {
					v.emplace_back();
					for ( int k = 0; k <= 40; k++ )
						v.back().push_back( m.src.e( i ).getTraceOCSLERP( 0.05 * k, slot, 0 ) +
						                    normal( gen ) );
				}
			return v;
		}();
		return values[(size_t)( 2 * i + slot )];
	}

	explicit CycleInUnits( double CfIn ) : Cf( CfIn ) {
		EXPECT_EQ( 1, f.build( "A + B = C\nC = D\nD = A + B", 3, 2.0 ) );
		for ( int i = 0; i < 3; i++ ) {
			f.observe( i, "C" );
			f.observe( i, "D" );
		}
		f.table();
		for ( int k = 0; k <= 40; k++ )
			times.push_back( 0.05 * k );
		for ( int i = 0; i < 3; i++ ) {
			f.src.ic( i, 0, "A", starts[i][0] * Cf );
			f.src.ic( i, 0, "B", starts[i][1] * Cf );
			f.src.ic( i, 0, "C", starts[i][2] * Cf );
			for ( int slot = 0; slot < 2; slot++ ) {
				std::vector<double> v = data( i, slot );
				for ( double& x : v )
					x *= Cf;
				f.data( i, slot, times, v );
			}
		}
		for ( int j = 0; j < 6; j++ )
			f.src.rate( j, inUnits( j, ( j % 2 ? 2.0 : 0.5 ) * truth[j], Cf ) );
	}
	// The residuals of the source system at rates k (in the units of Cf),
	// simulated at the tolerance 1e-12.
	Eigen::VectorXd residuals( const double* k ) {
		for ( int j = 0; j < 6; j++ )
			f.src.rate( j, k[j] );
		for ( int i = 0; i < 3; i++ )
			f.src.e( i ).properties.putD( "integratorErrorTolerance", 1e-12 );
		f.src.simulate( 1, -1 );
		for ( int i = 0; i < 3; i++ )
			f.src.e( i ).properties.putS( "integratorErrorTolerance", nullptr );
		const size_t n = times.size();
		Eigen::VectorXd r( 6 * n );
		for ( int i = 0; i < 3; i++ )
			for ( int slot = 0; slot < 2; slot++ )
				for ( size_t q = 0; q < n; q++ )
					r[( 2 * i + slot ) * n + q] =
					    f.src.e( i ).getTraceOCSLERP( times[q], slot, 0 ) - Cf * data( i, slot )[q];
		return r;
	}
	// Two standard errors of each rate at k with the cycle eliminated by
	// hand: u the free logarithms, ln k-3 = ln k+1 - ln k-1 + ln k+2 - ln k-2
	// + ln k+3; J by central differences of 1e-5 in u, (Jr' Jr)^-1 by Eigen,
	// in ln k T (Jr' Jr)^-1 T', in k times k^2; sigma^2 = SSE / (N - 1).
	std::vector<double> eliminatedErrors( const double* k ) {
		Eigen::MatrixXd T = Eigen::MatrixXd::Zero( 6, 5 );
		for ( int j = 0; j < 5; j++ )
			T( j, j ) = 1;
		T.row( 5 ) << 1, -1, 1, -1, 1;
		const double d = 1e-5;
		Eigen::MatrixXd J( 6 * times.size(), 5 );
		for ( int c = 0; c < 5; c++ ) {
			double up[6], down[6];
			for ( int j = 0; j < 6; j++ ) {
				up[j] = k[j] * exp( d * T( j, c ) );
				down[j] = k[j] * exp( -d * T( j, c ) );
			}
			J.col( c ) = ( residuals( up ) - residuals( down ) ) / ( 2 * d );
		}
		const Eigen::VectorXd r = residuals( k );
		const double sigma = sqrt( r.squaredNorm() / ( r.size() - 1 ) );
		const Eigen::MatrixXd Cln = T * ( J.transpose() * J ).inverse() * T.transpose();
		std::vector<double> out;
		for ( int j = 0; j < 6; j++ )
			out.push_back( 2 * sigma * k[j] * sqrt( Cln( j, j ) ) );
		return out;
	}
};
constexpr double CycleInUnits::truth[6];
constexpr double CycleInUnits::starts[3][3];

// The errors of a fit with the cycle held, the derived k-3's among them,
// follow the units: in molar, micromolar, nanomolar and picomolar written
// in molar, each is within 1 % of the error of the problem with the cycle
// eliminated by hand in the same units, and in the units of the first row
// the same as the first row's (0.5 %). Held as floats, the covariance of
// nanomolar in molar was cut at 3.4e38 and k-3's error read 1.09e8 where
// micromolar's 1.37e5 gives 1.37e8.
TEST_F( Bridge, CycleErrorsFollowTheUnitsOfConcentration ) {
	std::vector<double> first;
	for ( double Cf : { 1.0, 1e-6, 1e-9, 1e-12 } ) {
		SCOPED_TRACE( ::testing::Message() << "Cf = " << Cf );
		resetFitSettings();
		CycleInUnits u( Cf );
		ASSERT_GT( u.f.prepare(), 0 );
		u.f.constrainKind( PI_REACTION_RATE, CT_BOUNDED );
		u.f.fixKind( PI_INIT_COND );
		kSystemCycles.init( u.f.src.s );
		Vek_fitLevmarBox = 1;
		Vek_fitLevmarCycle = 1;
		testing::internal::CaptureStdout();
		fitUsingSelectedFitter( u.f.fd );
		testing::internal::GetCapturedStdout();
		ASSERT_GE( u.f.fd.properties.getI( "fitReturnValue", -2 ), 0 );
		double k[6];
		for ( int j = 0; j < 6; j++ )
			k[j] = u.f.param( PathConstraints::rateName( j ) ).bestFitValue;
		EXPECT_NEAR( 1.0, k[0] * k[2] * k[4] / ( k[1] * k[3] * k[5] ), 1e-9 );
		const std::vector<double> expected = u.eliminatedErrors( k );
		std::vector<double> errors;
		for ( int j = 0; j < 6; j++ ) {
			const char* name = PathConstraints::rateName( j );
			const double e = u.f.param( name ).stdErr;
			EXPECT_NEAR( 1.0, e / expected[j], 0.01 ) << name;
			errors.push_back( CycleInUnits::inUnits( j, e, 1 / Cf ) ); // in the unit 1
		}
		if ( first.empty() ) first = errors;
		for ( int j = 0; j < 6; j++ )
			EXPECT_NEAR( 1.0, errors[(size_t)j] / first[(size_t)j], 5e-3 ) << PathConstraints::rateName( j );
		kSystemCycles.clear();
	}
}

// ---------------------------------------------------------------- a parameter at 0

// Rates that start at 0 (or are driven onto their bound of 0 on the way)
// leave it: their finite-difference column is never zero, so the fit does
// not stop there as converged. Truth by construction: the closed form
// A = exp(-t) of A -> B with k = 1, and the triangle of noise-free data
// simulated at its true rates (chi2 0 there, so the minimum is the truth).
struct ZeroStartCase {
	const char* what;
	int triangle; // the triangle (else A -> B)
	int box;      // Vek_fitLevmarBox (bounded rates, solved as they are), else rates as roots
	double tol;   // relative tolerance on every rate
};

TEST_F( Bridge, RateAtZeroMovesOffItAndTheFitReachesTheMinimum ) {
	const ZeroStartCase cases[] = {
	    { "A -> B, k bounded, starting at 0", 0, 1, 1e-5 },
	    { "A -> B, k as a root, starting at 0", 0, 0, 1e-5 },
	    { "triangle, bounded rates: k+3 is driven onto 0 on the way", 1, 1, 1e-5 },
	};
	const double truth[6] = { 5, 2, 3, 1, 0.5, 3.75 };
	const double start[6] = { 2, 1, 1, 1, 1, 1 };
	for ( const ZeroStartCase& c : cases ) {
		SCOPED_TRACE( c.what );
		resetFitSettings();
		ModelFit f;
		ASSERT_EQ( 1, f.build( c.triangle ? "A = B\nB = C\nC = A" : "A = B", 1, c.triangle ? 2.0 : 4.0 ) );
		f.observe( 0, "A" );
		if ( c.triangle ) f.observe( 0, "B" );
		f.table();
		f.src.ic( 0, 0, "A", 1.0 );
		const int rates = c.triangle ? 6 : 2;
		if ( c.triangle ) {
			for ( int j = 0; j < 6; j++ )
				f.src.rate( j, truth[j] );
			f.src.compile();
			f.src.simulate( 1, -1 );
			f.sampleSource( 0, 0, 101, 2.0 );
			f.sampleSource( 0, 1, 101, 2.0 );
			for ( int j = 0; j < 6; j++ )
				f.src.rate( j, start[j] );
		} else {
			f.src.rate( 0, 0.0 );
			f.src.rate( 1, 0.0 );
			f.sampled( 0, 0, 41, 4.0, []( double t ) { return exp( -t ); } );
		}
		ASSERT_GT( f.prepare(), 0 );
		f.fixKind( PI_INIT_COND );
		f.constrainKind( PI_REACTION_RATE, c.box ? CT_BOUNDED : CT_POSITIVE );
		if ( !c.triangle ) f.param( "k-1" ).constraint = CT_FIXED;
		Vek_fitLevmarBox = c.box;
		testing::internal::CaptureStdout();
		fitUsingSelectedFitter( f.fd );
		testing::internal::GetCapturedStdout();
		const double* want = c.triangle ? truth : nullptr;
		for ( int j = 0; j < ( c.triangle ? rates : 1 ); j++ ) {
			const double k = f.param( PathConstraints::rateName( j ) ).bestFitValue;
			const double w = want ? want[j] : 1.0;
			EXPECT_NEAR( w, k, c.tol * w ) << PathConstraints::rateName( j );
		}
		EXPECT_LT( f.fd.chi2, 1e-10 );
		std::string reason = f.fd.properties.getS( "fitStopReason", "" );
		EXPECT_TRUE( reason == levmarStopReasonText( 1 ) || reason == levmarStopReasonText( 2 ) ||
		             reason == levmarStopReasonText( 6 ) )
		    << reason;
	}
}

// ---------------------------------------------------------------- simulations that stop short

// A = B observed as A over [0, 2] from A0 = 1 with k-1 = 0.5 held: the data
// are the closed form at k+1 = truth plus a fixed wiggle, and only k+1 is
// fitted, from `start`. The faster A falls, the more trial steps its
// simulation takes (counted here by the budget that just suffices), so a
// budget between two rates' counts lets the slower one's simulation reach
// the end and stops the faster one's short.
struct StopShortFit {
	ModelFit f;
	StopShortFit( double start, double truth ) {
		EXPECT_EQ( 1, f.build( "A = B", 1, 2.0 ) );
		f.observe( 0, "A" );
		f.table();
		f.src.e( 0 ).properties.putS( "name", "Experiment 1" );
		f.src.ic( 0, 0, "A", 1.0 );
		f.src.rate( 0, start );
		f.src.rate( 1, 0.5 );
		const double s = truth + 0.5, ae = 0.5 / s;
		f.sampled( 0, 0, 21, 2.0,
		           [s, ae]( double t ) { return ae + ( 1 - ae ) * exp( -s * t ) + 0.005 * sin( 9 * t ); } );
		EXPECT_GT( f.prepare(), 0 );
		f.fixKind( PI_INIT_COND );
		f.param( "k-1" ).constraint = CT_FIXED;
	}
	void budgets( long long fit, long long jacobian ) {
		f.fd.fitSystem->simulationTrialBudget = fit;
		f.fd.jacSystem->simulationTrialBudget = jacobian;
	}
	// The smallest budget with which the simulation at k+1 = k reaches its end.
	static long long trialsNeeded( double k ) {
		long long lo = 1, hi = 1000;
		while ( lo < hi ) {
			const long long mid = ( lo + hi ) / 2;
			SimSystem m;
			m.build( "A = B" );
			m.e().mixsteps[0].duration = 2.0;
			m.rebuild();
			m.rate( 0, k );
			m.rate( 1, 0.5 );
			m.ic( 0, 0, "A", 1.0 );
			m.compile();
			m.s.simulationTrialBudget = mid;
			testing::internal::CaptureStdout();
			m.simulate( 1, -1 );
			testing::internal::GetCapturedStdout();
			if ( m.s.simulationStoppedShortGet( &m.e() ) )
				lo = mid + 1;
			else
				hi = mid;
		}
		return lo;
	}
};

// A trial whose simulation stops short is a failed evaluation, never a
// residual of values held past the end. A start (or a Jacobian at it) that
// stops short fails the run at once; a fit whose minimum lies where the
// simulations stop short does not end there as converged but fails with the
// reason; a fit that meets such a trial on the way past its minimum
// converges to the minimum that the same fit finds without a budget. A
// failed run gives back the start and names the experiment and the time
// reached.
TEST_F( Bridge, ASimulationThatStopsShortIsAFailedEvaluation ) {
	const long long def = KineticSystem::defaultSimulationTrialBudget;
	const long long atStart = StopShortFit::trialsNeeded( 1.0 ), slow = StopShortFit::trialsNeeded( 0.3 );
	const long long fast = StopShortFit::trialsNeeded( 1.2 ), truthOne = StopShortFit::trialsNeeded( 1.0 );
	ASSERT_LT( slow + 1, fast ) << "the budgets below lie between the two";
	struct Case {
		const char* what;
		double start, truth;
		long long fitBudget, jacBudget;
		const char* reason; // how the reason of a failed run begins; null: converged
		int fn, jac;        // residual and Jacobian evaluations of a failed run (-1: any)
	} cases[] = {
	    { "the start stops short", 1.0, 1.2, atStart - 1, def,
	      "the simulation of Experiment 1 stopped short at t = ", 1, 0 },
	    { "the Jacobian at the start stops short", 1.0, 1.2, def, 3,
	      "the simulation of Experiment 1 stopped short at t = ", 1, 1 },
	    // (The run ends on a step or on no finite trial left: either way it fails.)
	    { "the minimum lies where simulations stop short", 0.3, 1.2, ( slow + fast ) / 2, ( slow + fast ) / 2,
	      "", -1, -1 },
	    { "a trial past the minimum stops short", 0.05, 1.0, truthOne + 4, truthOne + 4, nullptr, -1, -1 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		resetFitSettings();
		StopShortFit x( c.start, c.truth );
		x.budgets( c.fitBudget, c.jacBudget );
		testing::internal::CaptureStdout();
		fitUsingSelectedFitter( x.f.fd );
		std::string log = testing::internal::GetCapturedStdout();
		const std::string reason = x.f.fd.properties.getS( "fitStopReason", "" );
		if ( c.reason ) {
			EXPECT_EQ( -1, x.f.fd.properties.getI( "fitReturnValue", 0 ) );
			EXPECT_EQ( 0u, reason.find( c.reason ) ) << reason;
			EXPECT_NE( std::string::npos,
			           reason.find( "the simulation of Experiment 1 stopped short at t = " ) )
			    << reason;
			EXPECT_NE( std::string::npos, reason.find( " of 2" ) ) << reason;
			EXPECT_EQ( reason, x.f.fd.properties.getS( "fitSimulationStoppedShort", "" ) );
			EXPECT_EQ( c.start, x.f.param( "k+1" ).bestFitValue ) << "the start is given back";
			if ( c.fn >= 0 ) {
				EXPECT_EQ( c.fn, x.f.fd.fnCallCount );
				EXPECT_EQ( c.jac, x.f.fd.jacCallCount );
			}
			continue;
		}
		EXPECT_NE( std::string::npos,
		           log.find( "fit: the trial point is not used: the simulation of Experiment 1 "
		                     "stopped short at t = " ) )
		    << "the case meets a trial that stops short";
		ASSERT_GE( x.f.fd.properties.getI( "fitReturnValue", -1 ), 0 ) << reason;
		EXPECT_FALSE( x.f.fd.properties.has( "fitSimulationStoppedShort" ) );
		EXPECT_EQ( 0, x.f.fd.fitSystem->simulationStoppedShortGet( &x.f.fitExp( 0 ) ) )
		    << "the result's own simulation reached the end";
		StopShortFit free( c.start, c.truth );
		testing::internal::CaptureStdout();
		fitUsingSelectedFitter( free.f.fd );
		testing::internal::GetCapturedStdout();
		// The same minimum to the precision of a single pass whose differences
		// span a tenth of the rate: two routes to it end some 2e-5 apart in
		// k+1, a few parts in a million of chi-square.
		EXPECT_NEAR( free.f.param( "k+1" ).bestFitValue, x.f.param( "k+1" ).bestFitValue, 5e-5 );
		EXPECT_NEAR( 1.0, x.f.fd.chi2 / free.f.fd.chi2, 1e-5 );
		EXPECT_NEAR( c.truth, x.f.param( "k+1" ).bestFitValue, 0.02 * c.truth );
	}
}

// The triangle A = B = C = A with bounds, cycle rows and log parameters (the
// window's defaults), fitted as the user's fit runs (refined) to noise-free
// data: chi2 is 0 at the true rates, so the constrained minimum is the truth.
// From 2, 1, 1, 1, k+3, 1 the fit reaches the truth whether k+3 starts at 0
// (from the least difference step), at 1e-15 (the least value of a log rate
// that starts at 1) or just above it, with the cycle row or without: each
// step moves a log rate by a factor of ten at most, so a rate near 0 can no
// longer jump onto a plateau of the model that looks like a minimum. A rate
// the data do not depend on at all (D = E with neither present) started at
// 1e-15 stays there: a start of 1e-15 is the rate's own size, in units where
// rates are that small (its least value lies 1e-15 below it), so the fit (to
// data with a little scatter, so that it ends on a test of convergence) says
// nothing of a least value. Started at 1 and held below 1e-14 by the user's
// upper bound, it ends within a hundred times of its least value, 1e-15,
// and the fit says it did not converge: it could as well be 0.
TEST_F( Bridge, LogFitFromARateAtZeroReachesTheMinimumOrSaysItDidNot ) {
	const double truth[6] = { 5, 2, 3, 1, 0.5, 3.75 };
	struct Case {
		const char* what;
		double k3;           // the start of k+3; the others start at 2, 1, 1, 1, -, 1
		int cycle;           // the cycle row is on
		int idle;            // D = E joins the mechanism, k+4 starting at 1e-15 (2: at 1, below 1e-14)
		const char* atFloor; // null: the fit reaches the truth
	} cases[] = {
	    { "k+3 starts at 0", 0.0, 1, 0, nullptr },
	    { "k+3 starts at 1e-15", 1e-15, 1, 0, nullptr },
	    { "k+3 starts at 1e-13", 1e-13, 1, 0, nullptr },
	    { "k+3 starts at 1e-12", 1e-12, 1, 0, nullptr },
	    { "k+3 starts at 1e-10", 1e-10, 1, 0, nullptr },
	    { "k+3 starts at 1e-15, no cycle row", 1e-15, 0, 0, nullptr },
	    { "a rate the data ignore starts at 1e-15", 1.0, 1, 1, nullptr },
	    { "a rate the data ignore, held below 1e-14, is next to its least value", 1.0, 1, 2, "k+4" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		resetFitSettings();
		ModelFit f;
		ASSERT_EQ( 1, f.build( c.idle ? "A = B\nB = C\nC = A\nD = E" : "A = B\nB = C\nC = A", 1, 2.0 ) );
		f.observe( 0, "A" );
		f.observe( 0, "B" );
		f.table();
		f.src.ic( 0, 0, "A", 1.0 );
		for ( int j = 0; j < 6; j++ )
			f.src.rate( j, truth[j] );
		f.src.compile();
		f.src.simulate( 1, -1 );
		for ( int slot = 0; slot < 2; slot++ ) {
			// With the rate the data ignore, the data carry a little scatter,
			// so that the run ends on a test of convergence, not at chi2 0.
			const double scatter = c.idle ? 0.01 : 0.0;
			f.sampled( 0, slot, 101, 2.0, [&]( double t ) {
				return f.src.e( 0 ).getTraceOCSLERP( t, slot, 0 ) + scatter * sin( 37 * t + slot );
			} );
		}
		const double start[8] = { 2, 1, 1, 1, c.k3, 1, c.idle == 2 ? 1.0 : 1e-15, 1 };
		for ( int j = 0; j < ( c.idle ? 8 : 6 ); j++ )
			f.src.rate( j, start[j] );
		ASSERT_GT( f.prepare(), 0 );
		f.fixKind( PI_INIT_COND );
		f.constrainKind( PI_REACTION_RATE, CT_BOUNDED );
		if ( c.idle == 2 ) f.fd.properties.putD( "k+4U", 1e-14 ); // the user's upper bound
		kSystemCycles.init( f.src.s );
		Vek_fitLevmarBox = Vek_fitLevmarLn = 1;
		Vek_fitLevmarCycle = c.cycle;
		testing::internal::CaptureStdout();
		fit( f.fd, 0, nullptr, 1 );
		std::string log = testing::internal::GetCapturedStdout();
		ASSERT_GE( f.fd.properties.getI( "fitReturnValue", -1 ), 0 );
		const std::string reason = f.fd.properties.getS( "fitStopReason", "" );
		if ( c.atFloor ) {
			EXPECT_STREQ( c.atFloor, f.fd.properties.getS( "fitLogRateAtFloor", "" ) );
			EXPECT_EQ( 0u, reason.find( std::string( c.atFloor ) + " ended next to 1e-15" ) ) << reason;
			EXPECT_LT( f.param( "k+4" ).bestFitValue, 1e-13 );
		} else {
			if ( c.k3 == 0 ) {
				EXPECT_NE( std::string::npos,
				           log.find( "k+3 starts at 0, which its logarithm cannot hold; it starts "
				                     "from 0.0001" ) )
				    << log;
			}
			EXPECT_FALSE( f.fd.properties.has( "fitLogRateAtFloor" ) );
			EXPECT_TRUE( reason == levmarStopReasonText( 1 ) || reason == levmarStopReasonText( 2 ) ||
			             reason == levmarStopReasonText( 6 ) )
			    << reason;
		}
		for ( int j = 0; j < 6 && !c.idle; j++ ) {
			const char* name = PathConstraints::rateName( j );
			EXPECT_NEAR( truth[j], f.param( name ).bestFitValue, 1e-5 * truth[j] ) << name;
		}
		if ( !c.idle ) {
			EXPECT_LT( f.fd.chi2, 1e-10 );
		} else if ( c.idle == 1 ) {
			EXPECT_NEAR( 1e-15, f.param( "k+4" ).bestFitValue, 1e-24 );
		}
		kSystemCycles.clear();
	}
}

// A + B = C fitted in log parameters to the same data in two units: A0 =
// B0 = 1 with k+1 = 1 and k-1 = 0.3 over 2 s (observed as A), and the same
// in units of concentration 1e15 times smaller and of time 10 times larger:
// A0 = B0 = 1e15, k+1 = 1e-16, k-1 = 0.03 over 20 (observed as A times
// 0.000000000000001, so the data are the same numbers). The second-order rate of 1e-16 lies below
// 1e-15, yet the fit reaches it as it reaches 1: a log rate's least value
// follows its start.
TEST_F( Bridge, LogRatesAreFittedAlikeInUnitsWhereTheyAreBelow1e15 ) {
	struct Unit {
		double conc, time;
		const char* observable;
	} units[] = { { 1.0, 1.0, "A" }, { 1e15, 10.0, "A*0.000000000000001" } };
	for ( const Unit& u : units ) {
		SCOPED_TRACE( u.observable );
		resetFitSettings();
		ModelFit f;
		ASSERT_EQ( 1, f.build( "A + B = C", 1, 2.0 * u.time ) );
		f.observe( 0, u.observable );
		f.table();
		f.src.ic( 0, 0, "A", u.conc );
		f.src.ic( 0, 0, "B", u.conc );
		const double k1 = 1.0 / ( u.conc * u.time ), k2 = 0.3 / u.time;
		f.src.rate( 0, k1 );
		f.src.rate( 1, k2 );
		f.src.compile();
		f.src.simulate( 1, -1 );
		f.sampled( 0, 0, 41, 2.0 * u.time,
		           [&]( double t ) { return f.src.e( 0 ).getTraceOCSLERP( t, 0, 0 ); } );
		f.src.rate( 0, 2 * k1 );
		f.src.rate( 1, 0.5 / u.time );
		ASSERT_GT( f.prepare(), 0 );
		f.fixKind( PI_INIT_COND );
		f.constrainKind( PI_REACTION_RATE, CT_BOUNDED );
		Vek_fitLevmarBox = Vek_fitLevmarLn = 1;
		testing::internal::CaptureStdout();
		fit( f.fd, 0, nullptr, 1 );
		testing::internal::GetCapturedStdout();
		ASSERT_GE( f.fd.properties.getI( "fitReturnValue", -1 ), 0 );
		EXPECT_NEAR( k1, f.param( "k+1" ).bestFitValue, 1e-5 * k1 );
		EXPECT_NEAR( k2, f.param( "k-1" ).bestFitValue, 1e-5 * k2 );
		EXPECT_LT( f.fd.chi2, 1e-10 );
		EXPECT_FALSE( f.fd.properties.has( "fitLogRateAtFloor" ) );
	}
}

// A bounded series offset is in the signal's units: the same decay with an
// offset of 0.05 in signals of size 1, 1e4 (counts) and 1e-4, fitted within
// the default bounds of the offset (0.1 of the data's size), gives the
// offset and the amplitude in each unit: 0.05 and 2 times the unit.
TEST_F( Bridge, ABoundedOffsetReachesTheDataOffsetInAnyUnitOfSignal ) {
	for ( double unit : { 1.0, 1e4, 1e-4 } ) {
		SCOPED_TRACE( unit );
		resetFitSettings();
		ModelFit f;
		ASSERT_EQ( 1, f.build( "A = B", 1, 4.0 ) );
		f.observe( 0, "c*A+offset_1a" );
		f.table();
		f.src.ic( 0, 0, "A", 1.0 );
		f.src.rate( 0, 1.5 );
		f.src.rate( 1, 0.0 );
		f.value( "c" ).value = unit;
		f.sampled( 0, 0, 41, 4.0, [&]( double t ) { return unit * ( 2 * exp( -1.5 * t ) + 0.05 ); } );
		ASSERT_GT( f.prepare(), 0 );
		f.fixKind( PI_INIT_COND );
		f.fixKind( PI_REACTION_RATE );
		f.param( "c" ).constraint = CT_NONE;
		f.param( "offset_1a" ).constraint = CT_BOUNDED;
		Vek_fitLevmarBox = 1;
		testing::internal::CaptureStdout();
		fit( f.fd, 0, nullptr );
		testing::internal::GetCapturedStdout();
		ASSERT_GE( f.fd.properties.getI( "fitReturnValue", -1 ), 0 );
		EXPECT_NEAR( 0.05 * unit, f.param( "offset_1a" ).bestFitValue, 1e-6 * unit );
		EXPECT_NEAR( 2 * unit, f.param( "c" ).bestFitValue, 1e-6 * unit );
		// The default bounds: 0.1 of the data's size, 2.05 times the unit.
		EXPECT_NEAR( -0.205 * unit, f.param( "offset_1a" ).lowerBound, 1e-9 * unit );
		EXPECT_NEAR( 0.205 * unit, f.param( "offset_1a" ).upperBound, 1e-9 * unit );
	}
}

TEST_F( Bridge, PrintRowMajorLayout ) {
	double v[4] = { 1, 2.5, -3, 4 };
	testing::internal::CaptureStdout();
	printRowMajor( v, 2, 2 );
	printRowMajor( v, 2, 0 );
	EXPECT_EQ( "1 2.5 \n-3 4 \n\n\n", testing::internal::GetCapturedStdout() );
}

} // namespace

namespace {

// ---------------------------------------------------------------- log rates started far off

// Chi-square of a prepared model fit (solver vector x: rate constants as
// ln k) by the fit's own residual function.
double chi2At( FitData& fd, const std::vector<double>& x ) {
	std::vector<double> e( (size_t)fd.nDataPointsToFit );
	if ( fitFuncs[FT_MODEL]( x.data(), &fd, e.data() ) ) return INFINITY;
	double sum = 0;
	for ( double v : e )
		sum += v * v;
	return sum;
}

// A minimiser of its own: Marquardt's method (the damping multiplied or
// divided by ten after each trial, scaled by the diagonal of JtJ) on a
// Jacobian of central differences, each value kept inside [lo, hi]. Returns
// the least chi-square it reached from x.
double marquardtMinimum( FitData& fd, std::vector<double> x, double lo, double hi ) {
	const int n = (int)x.size(), N = fd.nDataPointsToFit;
	auto residuals = [&]( const std::vector<double>& at, Eigen::VectorXd& r ) {
		r.resize( N );
		return fitFuncs[FT_MODEL]( at.data(), &fd, r.data() ) == 0;
	};
	Eigen::VectorXd r, rp, rm;
	if ( !residuals( x, r ) ) return INFINITY;
	double F = r.squaredNorm(), lambda = 1e-3;
	for ( int it = 0; it < 200 && lambda < 1e12; it++ ) {
		Eigen::MatrixXd J( N, n );
		for ( int j = 0; j < n; j++ ) {
			const double h = 1e-4;
			std::vector<double> xp = x, xm = x;
			xp[(size_t)j] += h;
			xm[(size_t)j] -= h;
			if ( !residuals( xp, rp ) || !residuals( xm, rm ) ) return F;
			J.col( j ) = ( rp - rm ) / ( 2 * h );
		}
		const Eigen::MatrixXd JtJ = J.transpose() * J;
		const Eigen::VectorXd g = J.transpose() * r;
		for ( ;; ) {
			Eigen::MatrixXd A = JtJ;
			A.diagonal() *= 1 + lambda;
			const Eigen::VectorXd d = A.ldlt().solve( -g );
			std::vector<double> xt = x;
			for ( int j = 0; j < n; j++ )
				xt[(size_t)j] = std::min( hi, std::max( lo, x[(size_t)j] + d[j] ) );
			Eigen::VectorXd rt;
			const double Ft = residuals( xt, rt ) ? rt.squaredNorm() : INFINITY;
			if ( Ft < F ) {
				const double gain = F - Ft;
				x = xt, r = rt, F = Ft;
				lambda = std::max( lambda / 10, 1e-12 );
				if ( gain <= 1e-10 * F ) return F;
				break;
			}
			lambda *= 10;
			if ( lambda >= 1e12 ) return F;
		}
	}
	return F;
}

// E + S = ES = EP = E + P observed as ES + EP in experiments with E0 = 1
// and S0 from 2 to 100, with Gaussian noise of 1 % of each trace's largest
// value and that as every point's sigma; rate constants bounded, fitted as
// ln k, started three times off the rates that made the data (forward ones
// above, backward ones below).
struct EnzymeInLogs {
	ModelFit f;
	static constexpr double truth[6] = { 100, 50, 300, 10, 200, 0.5 };
	EnzymeInLogs( const double* start, int experiments, int points ) {
		const double s0[4] = { 2, 10, 40, 100 };
		const double duration = 2.0;
		EXPECT_EQ( 1, f.build( "E + S = ES\nES = EP\nEP = E + P", experiments, duration ) );
		for ( int i = 0; i < experiments; i++ ) {
			f.observe( i, "ES+EP" );
			f.src.e( i ).properties.putD( "integratorErrorTolerance", 1e-12 );
		}
		f.table();
		for ( int r = 0; r < 6; r++ )
			f.src.rate( r, truth[r] );
		for ( int i = 0; i < experiments; i++ ) {
			f.src.ic( i, 0, "E", 1.0 );
			f.src.ic( i, 0, "S", s0[i % 4] );
		}
		f.src.compile();
		f.src.simulate( 1, -1 );
		std::mt19937 gen( 21 );
		std::normal_distribution<double> normal( 0.0, 1.0 );
		for ( int i = 0; i < experiments; i++ ) {
			std::vector<double> t, y, sigma;
			double top = 0;
			for ( int k = 0; k < points; k++ ) {
				t.push_back( duration * k / ( points - 1 ) );
				y.push_back( f.src.e( i ).getTraceOCSLERP( t.back(), 0, 0 ) );
				top = std::max( top, fabs( y.back() ) );
			}
			for ( double& v : y ) {
				v += 0.01 * top * normal( gen );
				sigma.push_back( 0.01 * top );
			}
			f.data( i, 0, t, y, sigma );
			f.src.e( i ).properties.putS( "integratorErrorTolerance", nullptr );
		}
		for ( int r = 0; r < 6; r++ )
			f.src.rate( r, start[r] );
		EXPECT_GT( f.prepare(), 0 );
		f.fixKind( PI_INIT_COND );
		f.constrainKind( PI_REACTION_RATE, CT_BOUNDED );
	}
	// The solver vector of the rates v (ln k) after setting the fit up as
	// the solver sees it.
	std::vector<double> logs( const double* v ) {
		f.fd.logRateParams = 1;
		f.fd.residualsDataMinusModel = 1;
		double* p = nullptr;
		const int n = f.fd.createParamVectorFromParams( p, 0 );
		::free( p );
		std::vector<double> x( (size_t)n );
		for ( int j = 0; j < n; j++ )
			x[(size_t)j] = log( v[j] );
		return x;
	}
};
constexpr double EnzymeInLogs::truth[6];

// The fit the user runs (refined, log parameters, bounds) started three
// times off reaches at least the minimum that the same fit reaches without
// the largest step of a log rate, and the minimum that a minimiser of its
// own finds from the truth and from that start: within 2 %, the accuracy
// of the fit's Jacobian of differences, and close to the chi-square of the
// rates that made the data (the minimum lies below it). Cut to a factor of ten rate by rate,
// undamped steps walked k+2 up to 1e7 and k-2 down to 1e-13, where the
// data hardly depend on them, and stopped 13 % above the minimum as
// converged. No rate ends next to an end of its box.
TEST_F( Bridge, LogFitStartedFarOffReachesTheMinimum ) {
	const double* truth = EnzymeInLogs::truth;
	double start[6];
	for ( int r = 0; r < 6; r++ )
		start[r] = r % 2 ? truth[r] / 3 : 3 * truth[r];
	double least = INFINITY, atTruth = 0;
	{
		EnzymeInLogs e( truth, 4, 50 );
		atTruth = chi2At( e.f.fd, e.logs( truth ) );
		for ( const double* from : { truth, (const double*)start } )
			least = std::min( least, marquardtMinimum( e.f.fd, e.logs( from ), log( 1e-15 ), log( 1e15 ) ) );
	}
	ASSERT_LE( least, atTruth );
	// The same fit without the largest step of a log rate.
	double unlimited = 0;
	{
		resetFitSettings();
		EnzymeInLogs e( start, 4, 50 );
		Vek_fitLevmarBox = Vek_fitLevmarLn = 1;
		const double step = levmarLogRateStep;
		levmarLogRateStep = INFINITY;
		testing::internal::CaptureStdout();
		fit( e.f.fd, 0, nullptr, 1 );
		testing::internal::GetCapturedStdout();
		levmarLogRateStep = step;
		unlimited = e.f.fd.chi2;
	}
	resetFitSettings();
	EnzymeInLogs e( start, 4, 50 );
	Vek_fitLevmarBox = Vek_fitLevmarLn = 1;
	testing::internal::CaptureStdout();
	fit( e.f.fd, 0, nullptr, 1 );
	testing::internal::GetCapturedStdout();
	ASSERT_GE( e.f.fd.properties.getI( "fitReturnValue", -1 ), 0 );
	EXPECT_LE( e.f.fd.chi2, unlimited * ( 1 + 1e-6 ) );
	EXPECT_LE( e.f.fd.chi2, 1.02 * least );
	EXPECT_LE( e.f.fd.chi2, 1.01 * atTruth );
	EXPECT_FALSE( e.f.fd.properties.has( "fitLogRateAtFloor" ) );
	EXPECT_FALSE( e.f.fd.properties.has( "fitLogRateAtCeiling" ) );
	for ( int r = 0; r < 6; r++ ) {
		const double k = e.f.param( PathConstraints::rateName( r ) ).bestFitValue;
		EXPECT_GT( k, truth[r] / 100 ) << PathConstraints::rateName( r );
		EXPECT_LT( k, truth[r] * 100 ) << PathConstraints::rateName( r );
	}
}

// A = B observed as A, whose data sit at the equilibrium (a quarter) after
// the first point, fitted in log parameters from rates next to the upper
// end of their box (3e14 and 1e14), where the data no longer depend on
// them: the fit ends there, says so as it says of a rate at 1e-15, and is
// reported as not converged.
TEST_F( Bridge, LogFitThatEndsAtTheUpperEndOfTheBoxSaysItDidNotConverge ) {
	ModelFit f;
	ASSERT_EQ( 1, f.build( "A = B", 1, 1.0 ) );
	f.observe( 0, "A" );
	f.table();
	f.src.ic( 0, 0, "A", 1.0 );
	f.sampled( 0, 0, 41, 1.0, []( double t ) { return t > 0 ? 0.25 + 0.001 * sin( 50 * t ) : 1.0; } );
	f.src.rate( 0, 3e14 );
	f.src.rate( 1, 1e14 );
	ASSERT_GT( f.prepare(), 0 );
	f.fixKind( PI_INIT_COND );
	f.constrainKind( PI_REACTION_RATE, CT_BOUNDED );
	Vek_fitLevmarBox = Vek_fitLevmarLn = 1;
	testing::internal::CaptureStdout();
	fit( f.fd, 0, nullptr, 1 );
	testing::internal::GetCapturedStdout();
	ASSERT_GE( f.fd.properties.getI( "fitReturnValue", -1 ), 0 );
	EXPECT_STREQ( "k+1, k-1", f.fd.properties.getS( "fitLogRateAtCeiling", "" ) );
	EXPECT_FALSE( f.fd.properties.has( "fitLogRateAtFloor" ) );
	const std::string reason = f.fd.properties.getS( "fitStopReason", "" );
	EXPECT_EQ( 0u, reason.find( "k+1, k-1 ended next to 1e15" ) ) << reason;
	EXPECT_GT( f.param( "k+1" ).bestFitValue, 1e13 );
	EXPECT_EQ( "rate at 1e15", fitNotConvergedNote( f.fd, nullptr ) );
}

} // namespace
