// Default fit parameters: the rules over the data (K over a span), the
// automatic guesses on exact multi-exponential data, the span of a one-point
// window, and the model's rate constants, observable constants and initial
// concentrations with their constraints and bounds.
#include "vek_fitparams.h"

#include "_vek.h"
#include "kineticbase.h"
#include "matrixn.h"
#include "qarfit_shared.h"
#include "simsystem.h"
#include "vek_vars.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// An analytic fit of one experiment whose observable 0 is fitted to data
// y(t) at the given times (the context set by hand).
struct AnalyticFit {
	SimSystem sim;
	KineticTrace* data;
	FitData fd;
	AnalyticFit( int type, const std::vector<double>& times, std::function<double( double )> y ) {
		EXPECT_EQ( 1, sim.build( "A = B", 1 ) );
		data = new KineticTrace( 1, (int)times.size() + 1 );
		for ( double t : times ) {
			double v = y( t );
			data->add( t, &v );
		}
		sim.e().measured.add( data );
		fitDataContext& c = sim.e().fitContext;
		c.fitObservable[0] = 1;
		c.dataTrace[0] = data;
		c.firstPoint[0] = 0;
		c.nPoints[0] = (int)times.size();
		fd.fitFuncType = type;
		fd.fitSystem = &sim.s;
	}
	// Clears the context's pointer to the trace in the destructor body, which runs before the
	// member sim is destroyed.
	~AnalyticFit() { sim.e().fitContext.dataTrace[0] = nullptr; }
	double val( const char* name ) {
		ParamInfo* p = fd.paramByName( name );
		EXPECT_NE( nullptr, p ) << name;
		// A missing parameter yields NAN, so the value check after it fails as well, without a
		// null dereference.
		return p ? p->initialValue : NAN;
	}
	std::vector<std::string> names() {
		std::vector<std::string> out;
		for ( int i = 0; i < fd.paramCountAll(); i++ )
			out.push_back( fd.paramByOrder( i )->name );
		return out;
	}
};

// Returns n evenly spaced times that include both ends; for example, grid(0, 10, 11) gives 0, 1,
// ..., 10. n must be at least 2, because n - 1 is the divisor.
std::vector<double> grid( double t0, double t1, int n ) {
	std::vector<double> t;
	for ( int k = 0; k < n; k++ )
		t.push_back( t0 + ( t1 - t0 ) * k / ( n - 1 ) );
	return t;
}

// Turns Vek_fitLuGuesses off so that initFitParams uses its plain rules, and sets it back to 1
// afterwards for the tests that follow.
struct GuessesOff : ::testing::Test {
	void SetUp() override { Vek_fitLuGuesses = 0; }
	void TearDown() override { Vek_fitLuGuesses = 1; }
};

TEST_F( GuessesOff, RatesAreKOverTheSpan ) {
	// Type 2 has one exponential over a span of 10, which gives three parameters. A1 is the first
	// value minus the last (3 - 2), and C is the last value.
	AnalyticFit one( 2, grid( 0, 10, 11 ), []( double t ) { return 3 - 0.1 * t; } );
	EXPECT_EQ( 3, initFitParams( one.fd, 1.0f ) );
	EXPECT_EQ( 0.41999999999999993, one.val( "b1" ) );
	EXPECT_EQ( 3.0 - 2.0, one.val( "A1" ) );
	EXPECT_NEAR( 2.0, one.val( "C" ), 1e-15 );
	EXPECT_EQ( CT_POSITIVE, one.fd.paramByName( "b1" )->constraint );
	// With two exponentials, the test pins b1 at six times b2 (2.52 against 0.42) and checks the
	// order of the names.
	AnalyticFit two( 3, grid( 0, 10, 11 ), []( double t ) { return 3 - 0.1 * t; } );
	initFitParams( two.fd, 1.0f );
	EXPECT_EQ( 2.5199999999999996, two.val( "b1" ) );
	EXPECT_EQ( 0.41999999999999993, two.val( "b2" ) );
	std::vector<std::string> order = { "A1", "b1", "A2", "b2", "C" };
	EXPECT_EQ( order, two.names() );
	// A straight line: the sample at span/6 splits the amplitudes exactly.
	EXPECT_NEAR( 3.0 - ( 3 - 10.0 / 60 ), two.val( "A1" ), 1e-9 );
}

TEST_F( GuessesOff, BurstAndOtherFamilies ) {
	// In the burst family, b2 takes the line's slope and has no constraint, so a falling line
	// could give a negative b2. The test pins b1 at half of VEK_RATE_GUESS_K for this window.
	AnalyticFit burst( 6, grid( 0, 8, 9 ), []( double t ) { return 1 + 0.5 * t; } );
	initFitParams( burst.fd, 1.0f );
	// A line: the slope is found exactly, C is the intercept.
	EXPECT_NEAR( 0.5, burst.val( "b2" ), 1e-9 );
	EXPECT_NEAR( 1.0, burst.val( "C" ), 1e-9 );
	EXPECT_EQ( VEK_RATE_GUESS_K / 2, burst.val( "b1" ) );
	EXPECT_EQ( CT_NONE, burst.fd.paramByName( "b2" )->constraint );

	// Type 9 names its terms a1 to a3 plus c, and c starts at the first value of the data, y(0) =
	// 2.
	AnalyticFit poly( 9, grid( 0, 1, 5 ), []( double t ) { return 2 + t; } );
	initFitParams( poly.fd, 1.0f );
	std::vector<std::string> order = { "a1", "a2", "a3", "c" };
	EXPECT_EQ( order, poly.names() );
	EXPECT_EQ( 2.0, poly.val( "c" ) );

	// Type 12 uses a, Kd, n and c in that order; with this data the test pins a at 1 and n at 2.
	AnalyticFit hill( 12, grid( 0, 1, 5 ), []( double t ) { return 2 + t; } );
	initFitParams( hill.fd, 1.0f );
	std::vector<std::string> hillOrder = { "a", "Kd", "n", "c" };
	EXPECT_EQ( hillOrder, hill.names() );
	EXPECT_EQ( 1.0, hill.val( "a" ) );
	EXPECT_EQ( 2.0, hill.val( "n" ) );
	AnalyticFit quad( 11, grid( 0, 1, 5 ), []( double t ) { return 2 + t; } );
	initFitParams( quad.fd, 1.0f );
	EXPECT_EQ( CT_POSITIVE, quad.fd.paramByName( "E" )->constraint );
}

// A single point at t = 5 gives a window with zero span. Every parameter of types 1 to 12 must
// still start finite.
TEST_F( GuessesOff, OnePointWindowGivesFiniteStarts ) {
	for ( int type = 1; type <= 12; type++ ) {
		AnalyticFit f( type, { 5.0 }, []( double ) { return 1.0; } );
		initFitParams( f.fd, 1.0f );
		for ( int i = 0; i < f.fd.paramCountAll(); i++ )
			EXPECT_TRUE( std::isfinite( f.fd.paramByOrder( i )->initialValue ) )
			    << type << " " << f.fd.paramByOrder( i )->name;
	}
}

// Runs the same one-point check as the previous test, but with the guess setting left on, and for
// types 1 to 8.
TEST( Guesses, OnePointWindowGivesFiniteStarts ) {
	for ( int type = 1; type <= 8; type++ ) {
		AnalyticFit f( type, { 5.0 }, []( double ) { return 1.0; } );
		initFitParams( f.fd, 1.0f );
		for ( int i = 0; i < f.fd.paramCountAll(); i++ )
			EXPECT_TRUE( std::isfinite( f.fd.paramByOrder( i )->initialValue ) )
			    << type << " " << f.fd.paramByOrder( i )->name;
	}
}

// Exact data made with the rates the guesses assume for the window: the
// starting rates are those rates and the amplitudes come back exactly.
TEST( Guesses, RecoverRatesAndAmplitudesOfExactData ) {
	// Each case lists the amplitudes A1 to An followed by the constant C, so amps has numExps + 1
	// entries.
	struct Case {
		int type;
		std::vector<double> amps; // A1 .. An, then C
	} cases[] = { { 2, { 2.0, 0.5 } }, { 3, { 1.5, -0.7, 0.25 } }, { 4, { 1.0, 0.6, 0.3, 2.0 } } };
	for ( auto& c : cases ) {
		int numExps;
		bool lin;
		getNumExponentials( c.type, &numExps, &lin );
		double span = 20;
		VectorN rates( numExps + 1 );
		double r = 0;
		// Asks for the rates that the guesses assume for a window from 0 to 20. The data is then
		// built from exactly those rates, so b_k must match them to the last bits.
		get_assumed_rates( numExps + 1, 0, span, numExps, lin, &r, rates );
		auto y = [&]( double t ) {
			double s = c.amps[numExps];
			for ( int k = 0; k < numExps; k++ )
				s += c.amps[k] * exp( -rates[k] * t );
			return s;
		};
		// Dense points so that the interpolation between them is exact enough.
		AnalyticFit f( c.type, grid( 0, span, 4001 ), y );
		initFitParams( f.fd, 1.0f );
		for ( int k = 0; k < numExps; k++ ) {
			std::string b = "b" + std::to_string( k + 1 ), a = "A" + std::to_string( k + 1 );
			EXPECT_DOUBLE_EQ( rates[k], f.val( b.c_str() ) ) << c.type;
			EXPECT_NEAR( c.amps[k], f.val( a.c_str() ), 1e-4 ) << c.type << " " << a;
		}
		EXPECT_NEAR( c.amps[numExps], f.val( "C" ), 1e-4 ) << c.type;
	}
}

TEST( Guesses, NumberOfExponentials ) {
	// Each row gives the number of exponentials and whether there is a linear term, by type. For
	// example, type 1 is a plain line and type 6 is one exponential plus a line.
	int want[9][2] = { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 2, 0 }, { 3, 0 },
	                   { 4, 0 }, { 1, 1 }, { 2, 1 }, { 3, 1 } };
	for ( int t = 0; t <= 8; t++ ) {
		int n;
		bool lin;
		getNumExponentials( t, &n, &lin );
		EXPECT_EQ( want[t][0], n ) << t;
		EXPECT_EQ( want[t][1], (int)lin ) << t;
	}
	// n and lin are preset to values that differ from the expected ones, so the checks below show
	// that type 12 overwrites both with 0 and false.
	int n = 7;
	bool lin = true;
	getNumExponentials( 12, &n, &lin );
	EXPECT_EQ( 0, n );
	EXPECT_FALSE( lin );
}

// ---------------------------------------------------------------- the model

struct ModelParams : ::testing::Test {
	SimSystem sim;
	FitData fd;
	void SetUp() override {
		// Builds two reactions. The observable mixes a scale, an offset, an svd term and the
		// constant c, so that each kind of observable constant gets a parameter.
		ASSERT_EQ( 1, sim.build( "A = B\nB = C", 1 ) );
		sim.e().observableInstructions.add( strdup( "A*scale_1a+offset_2a+svd_1+c" ) );
		sim.rebuild();
		sim.e().fitContext.fitObservable[0] = 1;
		fd.fitFuncType = FT_MODEL;
		fd.fitSystem = &sim.s;
		Vek_fitWhichFitter = 1;
	}
	void TearDown() override {
		// Vek_fitLevmarBox and projectOptions are global, so they are reset here.
		// Vek_fitWhichFitter is not reset.
		Vek_fitLevmarBox = 0;
		projectOptions.clear();
	}
	int constraintOf( const char* name ) {
		ParamInfo* p = fd.paramByName( name );
		EXPECT_NE( nullptr, p ) << name;
		return p ? p->constraint : -1;
	}
};

TEST_F( ModelParams, RatesObservableConstantsAndInitialConcentrations ) {
	sim.param( "k+2" )->group = 1; // held fixed in the rate panel
	KineticParameterInfo* ic = sim.s.paramGetByName( "A" );
	ASSERT_NE( nullptr, ic );
	ic->value = 2.0;
	// With a 5 percent boundary, an initial concentration of 2.0 gets the bounds 1.9 and 2.1, as
	// checked below.
	projectOptions.putD( "fitConcentrationBoundaryPercent", 5 );
	initFitParams( fd, 1.0f );
	EXPECT_EQ( CT_FIXED, constraintOf( "k+2" ) );
	EXPECT_EQ( CT_POSITIVE, constraintOf( "k+1" ) );
	EXPECT_EQ( CT_NONE, constraintOf( "offset_2a" ) );
	// svd_1 comes out fixed and c positive, while the offset has no constraint.
	EXPECT_EQ( CT_FIXED, constraintOf( "svd_1" ) );
	EXPECT_EQ( CT_POSITIVE, constraintOf( "c" ) );
	EXPECT_EQ( PI_OBS_CONST, fd.paramByName( "c" )->type );
	char name[64];
	// The name of an initial-concentration parameter is made from the reagent, the experiment id
	// and the id of the first mix step.
	snprintf( name, sizeof( name ), "A_e%d_m%d", sim.e().id, sim.e().mixsteps[0].id );
	ParamInfo* a = fd.paramByName( name );
	ASSERT_NE( nullptr, a );
	EXPECT_EQ( 7, a->type );
	EXPECT_EQ( 2.0, a->initialValue );
	std::string lo = std::string( name ) + "L", hi = std::string( name ) + "U";
	EXPECT_DOUBLE_EQ( 1.9, fd.properties.getD( lo.c_str() ) );
	EXPECT_DOUBLE_EQ( 2.1, fd.properties.getD( hi.c_str() ) );
	// Rate constants are ordered ahead of the other parameters.
	EXPECT_STREQ( "k+1", fd.paramByOrder( 0 )->name );
}

TEST_F( ModelParams, BoxConstraintsMakeFreeParametersBounded ) {
	// With box constraints on, parameters that would otherwise be free or positive become bounded,
	// while those held fixed stay fixed.
	Vek_fitLevmarBox = 1;
	sim.param( "k-1" )->group = 1;
	initFitParams( fd, 1.0f );
	EXPECT_EQ( CT_BOUNDED, constraintOf( "k+1" ) );
	EXPECT_EQ( CT_FIXED, constraintOf( "k-1" ) );
	EXPECT_EQ( CT_BOUNDED, constraintOf( "offset_2a" ) );
	EXPECT_EQ( CT_FIXED, constraintOf( "svd_1" ) );
}

TEST_F( ModelParams, SlaveInitialConcentrationsAppearOnceThroughTheSeries ) {
	int a = sim.reagent( "A" );
	// Adds a series member for reagent A. The rebuild is needed before initFitParams sees the
	// member.
	KineticExperiment* member = sim.s.addSeriesExperiment( 0, a, 0, 0 );
	ASSERT_NE( nullptr, member );
	sim.rebuild();
	initFitParams( fd, 1.0f );
	char name[64];
	snprintf( name, sizeof( name ), "A_e%d_m%d", member->id, member->mixsteps[0].id );
	EXPECT_NE( nullptr, fd.paramByName( name ) );
	// Counts the type-7 parameters. There is one set per experiment, so the master and the member
	// together give twice the reagent count.
	int ics = fd.paramCount( 7, 0, 0 );
	EXPECT_EQ( 2 * sim.s.reagentCount(), ics ); // master and member, each once
}

TEST_F( ModelParams, OverlongNamesAreLeftOutNotBroken ) {
	// A constant whose name is too long gets no parameter, while the shorter constants still do.
	sim.e().observableInstructions.add( strdup( "A*a_constant_with_a_very_long_name_indeed" ) );
	sim.rebuild();
	initFitParams( fd, 1.0f );
	EXPECT_EQ( nullptr, fd.paramByName( "a_constant_with_a_very_long_name_indeed" ) );
	EXPECT_NE( nullptr, fd.paramByName( "c" ) );
}

} // namespace
