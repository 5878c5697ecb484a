// Where a logarithmic time axis starts: three decades below the end of its
// window, the same window written in other units of time starting at the
// same fraction of it; a user's start kept (an older integer included), and
// given up for a drawn curve only where it lies at or above the window's
// end; the window of an experiment (all steps, the shown step, an
// equilibrium titration's last value).
#include "vek_logaxis.h"

#include "kineticbase.h"
#include "simsystem.h"

#include <gtest/gtest.h>

#include <math.h>

namespace {

TEST( LogTimeAxis, ThreeDecadesBelowTheWindowsEndInEveryUnit ) {
	struct Case {
		const char* what;
		double end;   // the window's end in the unit
		double start; // 10^start, by hand
	} cases[] = {
	    { "1 time unit, as before", 1, 1e-3 }, { "100 ms in ms", 100, 0.1 },    { "100 ms in s", 0.1, 1e-4 },
	    { "100 us in s", 1e-4, 1e-7 },         { "100 ps in s", 1e-10, 1e-13 }, { "a day in s", 86400, 86.4 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		double x0 = logTimeWindowStart( c.end );
		EXPECT_NEAR( c.start, pow( 10.0, x0 ), 1e-12 * c.start );
		EXPECT_NEAR( 1e-3, pow( 10.0, x0 ) / c.end, 1e-15 ) << "the same fraction of every window";
	}
	for ( double bad : { 0.0, -1.0, (double)NAN, HUGE_VAL } )
		EXPECT_EQ( -3.0, logTimeWindowStart( bad ) ) << bad;
	// The editor's range holds the start of any of these windows.
	EXPECT_LE( kLogTimeExponentLow, logTimeWindowStart( 1e-15 ) );
	EXPECT_GE( kLogTimeExponentHigh, logTimeWindowStart( 1e17 ) );
}

struct Experiments : ::testing::Test {
	SimSystem sim;
	void SetUp() override {
		ASSERT_EQ( 1, sim.build( "A = B", 1 ) );
		sim.e().mixsteps[0].duration = 2e-6;
		sim.addMixstep( 0, 1, 3e-6 );
	}
	KineticExperiment& e() { return sim.e(); }
};

TEST_F( Experiments, TheWindowIsTheShownPart ) {
	EXPECT_DOUBLE_EQ( 5e-6, expLogTimeWindowEnd( e() ) ) << "both steps";
	e().mixstepDomain = 1;
	EXPECT_DOUBLE_EQ( 3e-6, expLogTimeWindowEnd( e() ) ) << "the second step alone";
	// An equilibrium experiment showing its titration: its last value after
	// the titration step's start.
	e().properties.putI( "isEquilibrium", 1 );
	e().mixstepIndexForSeries = 1;
	e().traceOC.init( 1, 4, 0, 0 );
	double v = 0;
	for ( double t : { 2e-6, 4e-6, 9e-6 } )
		e().traceOC.add( t, &v );
	EXPECT_NEAR( 7e-6, expLogTimeWindowEnd( e() ), 1e-20 );
}

TEST_F( Experiments, WithoutAChoiceTheAxisFollowsItsWindow ) {
	EXPECT_FALSE( expLogTimeUserStart( e(), nullptr ) );
	EXPECT_NEAR( log10( 5e-6 ) - 3, expLogTimeStart( e() ), 1e-12 );
	// The same experiment in microseconds: the same picture, three decades.
	e().mixsteps[0].duration = 2;
	e().mixsteps[1].duration = 3;
	EXPECT_NEAR( log10( 5.0 ) - 3, expLogTimeStart( e() ), 1e-12 );
}

TEST_F( Experiments, AUsersStartIsKept ) {
	struct Case {
		const char* what;
		double stored;
		double axis;  // expLogTimeStart
		double curve; // expLogTimeStartFor a window of 5e-6
	} cases[] = {
	    { "below the window", -12, -12, -12 },
	    // A project written before holds -3 on every experiment it showed:
	    // its axis stays as it was; a curve is drawn inside the window.
	    { "above the window", -3, -3, log10( 5e-6 ) - 3 },
	    { "at the window's end", log10( 5e-6 ), log10( 5e-6 ), log10( 5e-6 ) - 3 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		e().properties.putD( "minLogscaleExponentX", c.stored );
		double v = 0;
		EXPECT_TRUE( expLogTimeUserStart( e(), &v ) );
		EXPECT_EQ( c.stored, v );
		EXPECT_EQ( c.axis, expLogTimeStart( e() ) );
		EXPECT_NEAR( c.curve, expLogTimeStartFor( e(), 5e-6 ), 1e-12 );
	}
	e().properties.putI( "minLogscaleExponentX", -2 ); // an older integer
	EXPECT_EQ( -2.0, expLogTimeStart( e() ) );
	e().properties.putS( "minLogscaleExponentX", "nan" );
	EXPECT_NEAR( log10( 5e-6 ) - 3, expLogTimeStart( e() ), 1e-12 ) << "not a number is no choice";
}

} // namespace
