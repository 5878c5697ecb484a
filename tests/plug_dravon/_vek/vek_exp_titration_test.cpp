// Tests of equilibrium titrations and pulse-chase experiments against
// independent truth: a titrant that does not react reproduces the grid
// (linear, log10, a fixed step with the last point clamped, pH swept
// backwards), a binding equilibrium E + L = EL matches the closed-form
// quadratic at every point (also after a first mixing step with dilution),
// an incremental titration matches the hand-computed carry-forward, a
// profile bends the spacing as computed by hand, a pulse-chase of A -> B
// matches its closed form at the pulse times and between them; and the
// titration profile reader.
#include "_vek.h"
#include "kineticbase_util.h"
#include "simsystem.h"
#include "vek_fitresidual.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

typedef SimSystemT<DravonSystem> DravonSim;

// A scratch folder for profile files, removed with its files.
struct ScratchFolder {
	std::string path;
	std::vector<std::string> files;
	ScratchFolder() {
		char pattern[] = "/tmp/vek_titration_XXXXXX";
		char* made = mkdtemp( pattern );
		EXPECT_TRUE( made );
		path = made ? made : "/tmp";
	}
	~ScratchFolder() {
		for ( const std::string& f : files )
			unlink( f.c_str() );
		rmdir( path.c_str() );
	}
	std::string write( const char* name, const std::string& text ) {
		std::string file = path + "/" + name;
		FILE* f = fopen( file.c_str(), "w" );
		EXPECT_TRUE( f );
		if ( f ) {
			fwrite( text.data(), 1, text.size(), f );
			fclose( f );
		}
		files.push_back( file );
		return file;
	}
};

// A titration series: master 0 with `steps` mixing steps (the last is the
// titration step), slave 1 titrating `titrant` in that step.
struct Titration {
	DravonSim m;
	int steps = 1;

	// Builds the series; the caller then sets rates, concentrations and keys.
	void build( const char* mechanism, const char* titrant, const char* observable, int mixsteps,
	            double dilution ) {
		steps = mixsteps;
		ASSERT_TRUE( m.build( mechanism, 1 ) );
		for ( int k = 1; k < mixsteps; k++ )
			m.addMixstep( 0, dilution, 1.0 );
		master().properties.putI( "isEquilibrium", 1 );
		master().observableInstructions.add( strdup( observable ) );
		ASSERT_TRUE( m.s.addSeriesExperiment( 0, m.reagent( titrant ), mixsteps - 1, 0 ) );
		m.rebuild();
		for ( int r = 0; r < m.s.reactionCount(); r++ )
			m.rate( r, 0.0 );
	}
	DravonExperiment& master() { return static_cast<DravonExperiment&>( m.e( 0 ) ); }
	DravonExperiment& slave() { return static_cast<DravonExperiment&>( m.e( 1 ) ); }
	// As the task "simulate" does: the slave follows its master, then the
	// series is simulated.
	void run() {
		m.compile();
		{
			PMutexLock guard( m.s.simulationLock );
			master().updateSeriesFromMaster();
		}
		m.simulate( 1, -1 );
	}
	// The titration points: the last n columns of the master's curve.
	int first( int n ) { return master().traceOC.cols - n; }
	double t( int j ) { return master().traceOC.time[j]; }
	double v( int j, int row = 0 ) { return master().traceOC.getColPtr( j )[row]; }
	int status( int i ) { return m.s.simulationStatusGet( &m.e( i ) ); }
};

// EL at equilibrium of E + L = EL with totals E0, L0 and Kd.
double boundAtEquilibrium( double E0, double L0, double Kd ) {
	double S = E0 + L0 + Kd;
	return 2.0 * E0 * L0 / ( S + sqrt( S * S - 4.0 * E0 * L0 ) );
}

// E + L = EL (on-rate kon, off-rate kon Kd) titrated with L from 0 to 4 in
// nine points, observing EL, E at E0 in the titration step.
void bindingInNinePoints( Titration& x, double kon, double Kd, double E0 ) {
	x.build( "E + L = EL", "L", "EL", 1, 1.0 );
	x.m.rate( 0, kon );
	x.m.rate( 1, kon * Kd );
	x.m.ic( 1, 0, "E", E0 );
	x.master().properties.putD( "eqStart", 0.0 );
	x.master().properties.putD( "eqEnd", 4.0 );
	x.master().properties.putI( "eqSteps", 9 );
}

// The first n titration points of bindingInNinePoints against the closed
// form: L0 at 0.5 j, EL from the quadratic.
void expectBoundAtEveryPoint( Titration& x, int n, double E0, double Kd ) {
	for ( int j = 0; j < n; j++ ) {
		double L0 = 0.5 * j;
		EXPECT_DOUBLE_EQ( L0, x.t( j ) );
		EXPECT_NEAR( boundAtEquilibrium( E0, L0, Kd ), x.v( j ), 1e-6 ) << "L0 " << L0;
	}
}

// ---------------------------------------------------------------------------
// The grid of titrant values
// ---------------------------------------------------------------------------

// L takes no part in any reaction, so each point's observable L is the
// titrant value itself and its abscissa that value.
TEST( Titration, ANonReactingTitrantReproducesTheGrid ) {
	struct Case {
		const char* what;
		double start, end;
		int steps, stepsExp;
		double step;
		std::vector<double> values;
	} cases[] = {
	    { "linear", 0, 10, 5, 0, 0, { 0, 2.5, 5, 7.5, 10 } },
	    { "eqSteps 1 gives both ends", 2, 6, 1, 0, 0, { 2, 6 } },
	    { "log10", 1, 1000, 4, 1, 0, { 1, 10, 100, 1000 } },
	    { "eqStep with the last point clamped", 0, 10, 0, 0, 3, { 0, 3, 6, 9, 10 } },
	    { "eqStep landing on the end", 1, 2, 0, 0, 0.25, { 1, 1.25, 1.5, 1.75, 2 } },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		Titration x;
		x.build( "E + L = EL", "L", "L", 1, 1.0 );
		x.m.ic( 1, 0, "E", 1.0 );
		x.master().properties.putD( "eqStart", c.start );
		x.master().properties.putD( "eqEnd", c.end );
		x.master().properties.putI( "eqSteps", c.steps );
		x.master().properties.putI( "eqStepsExp", c.stepsExp );
		x.master().properties.putD( "eqStep", c.step );
		x.run();
		int n = (int)c.values.size();
		ASSERT_EQ( n, x.master().traceOC.cols );
		ASSERT_EQ( 1, x.master().traceOC.rows );
		for ( int j = 0; j < n; j++ ) {
			EXPECT_NEAR( c.values[j], x.t( j ), 1e-12 * ( 1 + c.values[j] ) ) << "point " << j;
			EXPECT_NEAR( c.values[j], x.v( j ), 1e-12 * ( 1 + c.values[j] ) ) << "point " << j;
		}
		EXPECT_EQ( KSS_SIMULATED, x.status( 0 ) );
		EXPECT_EQ( KSS_SIMULATED, x.status( 1 ) );
	}
}

// A titrant named "pH" is swept backwards: concentrations 100 .. 0.01
// (micromolar) at abscissae pH 4 .. 8.
TEST( Titration, PHIsSweptBackwardsWithPHAbscissae ) {
	Titration x;
	x.build( "E + pH = EpH", "pH", "pH", 1, 1.0 );
	x.master().properties.putD( "eqStart", 0.01 );
	x.master().properties.putD( "eqEnd", 100 );
	x.master().properties.putI( "eqSteps", 5 );
	x.master().properties.putI( "eqStepsExp", 1 );
	x.run();
	double values[] = { 100, 10, 1, 0.1, 0.01 };
	ASSERT_EQ( 5, x.master().traceOC.cols );
	for ( int j = 0; j < 5; j++ ) {
		EXPECT_NEAR( 4.0 + j, x.t( j ), 1e-12 ) << "point " << j;
		EXPECT_NEAR( values[j], x.v( j ), 1e-12 * values[j] ) << "point " << j;
	}
}

// Points that cannot be computed: a zero or non-finite step, log10 of a
// non-positive end, a count over a million. The run still ends simulated.
TEST( Titration, ABadGridComputesNoPointButEndsSimulated ) {
	struct Case {
		const char* what;
		double start, end, step;
		int steps, stepsExp;
	} cases[] = {
	    { "zero step", 0, 10, 0, 0, 0 },
	    { "not-finite step", 0, 10, NAN, 0, 0 },
	    { "infinite step", 0, 10, INFINITY, 0, 0 },
	    { "step away from the end", 0, 10, -1, 0, 0 },
	    { "log10 of zero", 0, 10, 0, 5, 1 },
	    { "over a million points", 0, 1, 1e-7, 0, 0 },
	    { "a huge count", 0, 1, 0, 2000000, 0 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		Titration x;
		x.build( "E + L = EL", "L", "L", 1, 1.0 );
		x.master().properties.putD( "eqStart", c.start );
		x.master().properties.putD( "eqEnd", c.end );
		x.master().properties.putD( "eqStep", c.step );
		x.master().properties.putI( "eqSteps", c.steps );
		x.master().properties.putI( "eqStepsExp", c.stepsExp );
		x.run();
		EXPECT_EQ( 0, x.master().traceOC.cols );
		EXPECT_EQ( KSS_SIMULATED, x.status( 0 ) );
		EXPECT_EQ( KSS_SIMULATED, x.status( 1 ) );
	}
}

// ---------------------------------------------------------------------------
// Binding equilibria
// ---------------------------------------------------------------------------

TEST( Titration, BindingMatchesTheQuadraticAtEveryPoint ) {
	const double kon = 1e4, Kd = 0.5, E0 = 1.0;
	Titration x;
	bindingInNinePoints( x, kon, Kd, E0 );
	x.run();
	ASSERT_EQ( 9, x.master().traceOC.cols );
	expectBoundAtEveryPoint( x, 9, E0, Kd );
}

// A first mixing step holds E (2) and some L (1) before the titration
// step dilutes the mixture by half and adds the titrant: E0 = 1, L0 = 0.5 +
// value. The titration points follow the master's own time course.
TEST( Titration, BindingAfterAFirstMixingStepWithDilution ) {
	const double kon = 1e4, Kd = 0.2;
	Titration x;
	x.build( "E + L = EL", "L", "EL", 2, 0.5 );
	x.m.rate( 0, kon );
	x.m.rate( 1, kon * Kd );
	x.m.ic( 0, 0, "E", 2.0 );
	x.m.ic( 0, 0, "L", 1.0 );
	x.master().properties.putD( "eqStart", 0.0 );
	x.master().properties.putD( "eqEnd", 3.0 );
	x.master().properties.putI( "eqSteps", 7 );
	x.run();
	ASSERT_GT( x.master().traceOC.cols, 7 ) << "the master's own time course comes first";
	int first = x.first( 7 );
	EXPECT_LT( x.t( first - 1 ), 1.0 );
	for ( int j = 0; j < 7; j++ ) {
		double value = 0.5 * j;
		EXPECT_DOUBLE_EQ( 1.0 + value, x.t( first + j ) ) << "abscissa + the step's start";
		EXPECT_NEAR( boundAtEquilibrium( 1.0, 0.5 + value, Kd ), x.v( first + j ), 1e-6 )
		    << "value " << value;
	}
	EXPECT_EQ( KSS_SIMULATED, x.status( 0 ) );
	EXPECT_EQ( KSS_SIMULATED, x.status( 1 ) );
}

// A -> B (rate k) runs beside the titrant L, which does not react. The first
// mixing step leaves A1 = 2 exp(-k); the titration step (length 1) dilutes
// it by half. Without increments every point starts afresh, so A = A1/2
// exp(-k) everywhere; an incremental titration carries each point's end
// forward, so point i has A = A1/2 exp(-k (i + 1)), while L always reaches
// the titrant value.
TEST( Titration, IncrementalTitrationCarriesThePreviousPointForward ) {
	const double k = 0.7;
	for ( int incremental = 0; incremental <= 1; incremental++ ) {
		SCOPED_TRACE( incremental ? "incremental" : "afresh" );
		Titration x;
		x.build( "A = B\nL = X", "L", "A", 2, 0.5 );
		x.master().observableInstructions.add( strdup( "L" ) );
		x.m.rate( 0, k );
		x.m.ic( 0, 0, "A", 2.0 );
		x.master().properties.putD( "eqStart", 1.0 );
		x.master().properties.putD( "eqEnd", 4.0 );
		x.master().properties.putI( "eqSteps", 4 );
		x.master().properties.putI( "incrementalTitration", incremental );
		x.run();
		ASSERT_EQ( 2, x.master().traceOC.rows );
		int first = x.first( 4 );
		double A1 = 2.0 * exp( -k );
		for ( int i = 0; i < 4; i++ ) {
			double expectA = 0.5 * A1 * exp( -k * ( incremental ? i + 1 : 1 ) );
			EXPECT_NEAR( expectA, x.v( first + i, 0 ), 1e-4 * expectA ) << "point " << i;
			EXPECT_NEAR( 1.0 + i, x.v( first + i, 1 ), 1e-9 ) << "point " << i;
		}
	}
}

// E + L = EL titrated with L at every scale of concentration c from 1e3
// down to 1e-15: E0 = c, L from 0 to 4 c in nine points, Kd = 0.5 c and
// kon = 1e4 / c (the same experiment in another unit of concentration),
// each point over a step of 1e-3 s, in which E and L reach their
// equilibrium to 1e-4 of c, and the step of 1 s a titration takes by
// default. Every point's EL divided by c is the quadratic's at c = 1, to
// the titration's tolerance (1e-5). (With the absolute tolerance floored at
// 2.2e-15 the points of the short step were 1.1e-5 of c off at c = 1e-12
// and 1.2e-3 at 1e-15.)
TEST( Titration, BindingAtEveryScaleOfConcentrationMatchesTheQuadratic ) {
	for ( double duration : { 1e-3, 1.0 } ) {
		for ( double c : { 1.0, 1e3, 1e-3, 1e-6, 1e-9, 1e-12, 1e-15 } ) {
			SCOPED_TRACE( ::testing::Message() << "step " << duration << ", c = " << c );
			Titration x;
			bindingInNinePoints( x, 1e4 / c, 0.5 * c, c );
			x.master().mixsteps[0].duration = duration;
			x.master().properties.putD( "eqEnd", 4.0 * c );
			x.master().properties.putD( "integratorErrorTolerance", 1e-8 );
			x.slave().properties.putD( "integratorErrorTolerance", 1e-8 );
			x.run();
			ASSERT_EQ( 9, x.master().traceOC.cols );
			EXPECT_EQ( 0, x.m.s.simulationStoppedShortGet( &x.slave() ) );
			for ( int j = 0; j < 9; j++ ) {
				double want = boundAtEquilibrium( 1.0, 0.5 * j, 0.5 );
				EXPECT_NEAR( 0.5 * j * c, x.t( j ), 1e-12 * c );
				EXPECT_NEAR( want, x.v( j ) / c, 1e-5 ) << "point " << j;
			}
		}
	}
}

// ---------------------------------------------------------------------------
// Titration profile
// ---------------------------------------------------------------------------

TEST( Titration, AProfileBendsTheSpacingAsComputedByHand ) {
	struct Case {
		const char* what;
		const char* file;
		std::vector<double> values; // titrant values for 0 .. 8 in 5 points
	} cases[] = {
	    { "identity", "0 0\n1 0.5\n2 1\n", { 0, 2, 4, 6, 8 } },
	    // times 0, .5, 1 and values 0, .25, 1 after scaling
	    { "square", "0 0\n1 1\n2 4\n", { 0, 1, 2, 5, 8 } },
	    { "unordered pairs", "2 4 1 1\n0 0 trailing words", { 0, 1, 2, 5, 8 } },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ScratchFolder folder;
		std::string path = folder.write( "profile.txt", c.file );
		Titration x;
		x.build( "E + L = EL", "L", "L", 1, 1.0 );
		ASSERT_EQ( 1, x.master().loadTitrationProfile( (char*)path.c_str() ) );
		EXPECT_STREQ( "TP", x.master().titrationTrace.properties.getS( "name", "" ) );
		EXPECT_STREQ( path.c_str(), x.master().titrationTrace.properties.getS( "source", "" ) );
		x.master().properties.putD( "eqStart", 0.0 );
		x.master().properties.putD( "eqEnd", 8.0 );
		x.master().properties.putI( "eqSteps", 5 );
		x.master().properties.putI( "useTitrationProfile", 1 );
		x.run();
		ASSERT_EQ( 5, x.master().traceOC.cols );
		for ( int j = 0; j < 5; j++ )
			EXPECT_NEAR( c.values[j], x.v( j ), 1e-12 ) << "point " << j;
	}
}

TEST( Titration, AProfileIsIgnoredWhenSwitchedOffOrOverAnEmptyRange ) {
	ScratchFolder folder;
	std::string path = folder.write( "square.txt", "0 0\n1 1\n2 4\n" );
	struct Case {
		const char* what;
		int use;
		double start, end;
		std::vector<double> values;
	} cases[] = {
	    { "switched off", 0, 0, 8, { 0, 2, 4, 6, 8 } },
	    { "empty titrant range", 1, 3, 3, { 3, 3, 3 } },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		Titration x;
		x.build( "E + L = EL", "L", "L", 1, 1.0 );
		ASSERT_EQ( 1, x.master().loadTitrationProfile( (char*)path.c_str() ) );
		x.master().properties.putD( "eqStart", c.start );
		x.master().properties.putD( "eqEnd", c.end );
		x.master().properties.putI( "eqSteps", (int)c.values.size() );
		x.master().properties.putI( "useTitrationProfile", c.use );
		x.run();
		ASSERT_EQ( (int)c.values.size(), x.master().traceOC.cols );
		for ( int j = 0; j < (int)c.values.size(); j++ )
			EXPECT_DOUBLE_EQ( c.values[j], x.v( j ) ) << "point " << j;
	}
}

TEST( TitrationProfile, ReaderKeepsCompletePairsScaledAndInTimeOrder ) {
	struct Case {
		const char* what;
		const char* text;
		std::vector<double> times, values; // empty: an empty profile
	} cases[] = {
	    { "scaled", "10 5\n20 7\n30 9\n", { 0, 0.5, 1 }, { 0, 0.5, 1 } },
	    { "white space and line ends", " 0\n0 \t 1\n\n 1 ", { 0, 1 }, { 0, 1 } },
	    { "a half pair at the end", "0 0\n1 2\n3", { 0, 1 }, { 0, 1 } },
	    { "stops at the first unreadable pair", "0 0\n1 1\nx 5\n2 2\n", { 0, 1 }, { 0, 1 } },
	    { "stops at a non-finite pair", "0 0\n1 1\nnan 3\n2 2\n", { 0, 1 }, { 0, 1 } },
	    { "sorted by time", "1 1\n0 0\n0.5 0.25\n", { 0, 0.5, 1 }, { 0, 0.25, 1 } },
	    { "empty", "", {}, {} },
	    { "no pair", "hello", {}, {} },
	    { "one pair", "1 2\n", {}, {} },
	    { "no time range", "1 2\n1 3\n", {}, {} },
	    { "no value range", "1 2\n2 2\n", {}, {} },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		FILE* f = fmemopen( (void*)c.text, strlen( c.text ), "r" );
		if ( !strlen( c.text ) ) f = fopen( "/dev/null", "r" );
		ASSERT_TRUE( f );
		KineticTrace out;
		int kept = titrationProfileRead( f, out );
		fclose( f );
		ASSERT_EQ( (int)c.times.size(), out.cols );
		if ( c.times.empty() ) {
			EXPECT_EQ( 0, kept );
			continue;
		}
		EXPECT_EQ( (int)c.times.size(), kept );
		ASSERT_EQ( 1, out.rows );
		for ( int j = 0; j < out.cols; j++ ) {
			EXPECT_DOUBLE_EQ( c.times[j], out.time[j] );
			EXPECT_DOUBLE_EQ( c.values[j], out.getColPtr( j )[0] );
		}
	}
}

TEST( TitrationProfile, OnlyARegularFileIsLoadedAndAFailureKeepsTheProfile ) {
	ScratchFolder folder;
	std::string good = folder.write( "good.txt", "0 0\n1 1\n" );
	std::string fifo = folder.path + "/fifo";
	ASSERT_EQ( 0, mkfifo( fifo.c_str(), 0600 ) );
	folder.files.push_back( fifo );
	DravonSim m;
	ASSERT_TRUE( m.build( "A = B" ) );
	DravonExperiment& e = static_cast<DravonExperiment&>( m.e( 0 ) );
	e.properties.putS( "name", "Experiment 12b" );
	ASSERT_EQ( 1, e.loadTitrationProfile( (char*)good.c_str() ) );
	ASSERT_EQ( 2, e.titrationTrace.cols );
	EXPECT_EQ( 0, strncmp( "Exp12b ", e.titrationTrace.properties.getS( "optime", "" ), 7 ) );

	const char* bad[] = { fifo.c_str(), folder.path.c_str(), "/nonexistent/profile.txt" };
	for ( const char* path : bad ) {
		SCOPED_TRACE( path );
		EXPECT_EQ( 0, e.loadTitrationProfile( (char*)path ) );
		EXPECT_EQ( 2, e.titrationTrace.cols ) << "the loaded profile stays";
		EXPECT_STREQ( good.c_str(), e.titrationTrace.properties.getS( "source", "" ) );
	}
	std::string empty = folder.write( "empty.txt", "" );
	EXPECT_EQ( 1, e.loadTitrationProfile( (char*)empty.c_str() ) );
	EXPECT_EQ( 0, e.titrationTrace.cols ) << "a file without pairs switches the profile off";
}

// ---------------------------------------------------------------------------
// Runs that cannot go on, and the status
// ---------------------------------------------------------------------------
// A titration whose run spends the trial budget stops at the point under
// way: the points before it stand and match the quadratic, the slave is
// marked stopped short with a trace line, and both end simulated.
TEST( Titration, ASpentTrialBudgetStopsTheCurveShort ) {
	const double kon = 1e4, Kd = 0.5, E0 = 1.0;
	Titration x;
	bindingInNinePoints( x, kon, Kd, E0 );
	x.m.s.simulationTrialBudget = 120;
	testing::internal::CaptureStdout();
	x.run();
	std::string log = testing::internal::GetCapturedStdout();
	int n = x.master().traceOC.cols;
	EXPECT_GT( n, 0 );
	EXPECT_LT( n, 9 );
	expectBoundAtEveryPoint( x, n, E0, Kd );
	EXPECT_NE( std::string::npos, log.find( "titration: experiment 1 stopped short after " ) ) << log;
	EXPECT_EQ( KSS_SIMULATED, x.status( 0 ) );
	EXPECT_EQ( KSS_SIMULATED, x.status( 1 ) );
	EXPECT_EQ( 1, x.m.s.simulationStoppedShortGet( &x.slave() ) );
	EXPECT_EQ( kineticFormat( "after %d of 9 points", n ), x.m.s.simulationStoppedShortWhere( &x.slave() ) );
	// A fit names the titration by its master, as the plot does.
	x.master().properties.putS( "name", "Experiment 2a" );
	x.slave().properties.putS( "name", "Experiment 2b" );
	EXPECT_EQ( kineticFormat( "the simulation of Experiment 2 stopped short after %d of 9 points: the "
	                          "simulation's budget of trial steps is spent",
	                          n ),
	           simulationStoppedShortReason( x.m.s ) );
}

// A titration point whose integration ends before the end of its step (an
// on-rate that is not a number: no step is acceptable) is no equilibrium:
// the curve stops before it, and the slave is marked stopped short after 0
// points.
TEST( Titration, APointThatDoesNotReachTheEndOfItsStepStopsTheCurve ) {
	Titration x;
	bindingInNinePoints( x, NAN, 0.5, 1.0 );
	testing::internal::CaptureStdout();
	x.run();
	std::string log = testing::internal::GetCapturedStdout();
	EXPECT_EQ( 0, x.master().traceOC.cols );
	EXPECT_NE( std::string::npos,
	           log.find( "titration: experiment 1 stopped short after 0 of 9 points: the "
	                     "integration of the next one did not reach the end of its step" ) )
	    << log;
	EXPECT_EQ( 1, x.m.s.simulationStoppedShortGet( &x.slave() ) );
	EXPECT_EQ( "after 0 of 9 points", x.m.s.simulationStoppedShortWhere( &x.slave() ) );
	EXPECT_EQ( KSS_SIMULATED, x.status( 1 ) );
}

// A titration step that is not the series step, and a slave whose master
// is gone, end the run with both experiments simulated instead of ending
// the program.
TEST( Titration, ARunThatCannotGoOnEndsSimulated ) {
	{
		Titration x;
		x.build( "E + L = EL", "L", "L", 1, 1.0 );
		x.master().properties.putI( "eqSteps", 3 );
		x.master().properties.putD( "eqEnd", 1.0 );
		x.slave().mixstepIndexForSeries = 3;
		x.run();
		EXPECT_EQ( 0, x.master().traceOC.cols );
		EXPECT_EQ( KSS_SIMULATED, x.status( 0 ) );
		EXPECT_EQ( KSS_SIMULATED, x.status( 1 ) );
	}
	{
		Titration x;
		x.build( "E + L = EL", "L", "L", 1, 1.0 );
		x.master().properties.putI( "eqSteps", 3 );
		x.slave().slaveToExperimentId = 99;
		x.run();
		EXPECT_EQ( KSS_SIMULATED, x.status( 1 ) );
	}
}

// A slave without observables changes nothing (the driver ends its status).
TEST( Titration, ASlaveWithoutObservablesChangesNothing ) {
	Titration x;
	x.build( "E + L = EL", "L", "L", 1, 1.0 );
	x.master().properties.putI( "eqSteps", 3 );
	x.master().properties.putD( "eqEnd", 1.0 );
	x.m.compile();
	x.slave().observableInstructions.clear();
	x.slave().properties.putI( "isEquilibrium", 1 );
	{
		PMutexLock guard( x.m.s.simulationLock );
		x.m.s.simulate( 1, -1 );
	}
	EXPECT_EQ( 0, x.master().traceOC.cols );
	EXPECT_EQ( 0, x.slave().traceC.cols );
}

// An experiment whose master hook marks the master dirty, as an edit on the
// main thread would while the titration runs: the slave ends simulated, the
// master stays dirty.
struct DirtyingExperiment : DravonExperiment {
	explicit DirtyingExperiment( KineticSystem* s ) : DravonExperiment( s ) {}
	void simulateEquilibriumDravon( KineticVMCodeD* code, double* params ) override {
		DravonExperiment::simulateEquilibriumDravon( code, params );
		if ( slaveToExperimentId < 0 ) system->simulationStatusMarkDirty( this );
	}
};
struct DirtyingSystem : DravonSystem {
	KineticExperiment* newExperiment() override {
		KineticExperiment* e = new DirtyingExperiment( this );
		e->ownsMeasured = 0;
		experiments.add( e );
		return e;
	}
};

TEST( Titration, AMasterMadeDirtyMeanwhileStaysDirty ) {
	SimSystemT<DirtyingSystem> m;
	ASSERT_TRUE( m.build( "E + L = EL" ) );
	m.e( 0 ).properties.putI( "isEquilibrium", 1 );
	m.e( 0 ).properties.putI( "eqSteps", 3 );
	m.e( 0 ).properties.putD( "eqEnd", 1.0 );
	m.e( 0 ).observableInstructions.add( strdup( "L" ) );
	ASSERT_TRUE( m.s.addSeriesExperiment( 0, m.reagent( "L" ), 0, 0 ) );
	m.rebuild();
	m.compile();
	m.simulate( 1, -1 );
	EXPECT_EQ( 3, m.e( 0 ).traceOC.cols );
	EXPECT_EQ( KSS_DIRTY, m.s.simulationStatusGet( &m.e( 0 ) ) );
	EXPECT_EQ( KSS_SIMULATED, m.s.simulationStatusGet( &m.e( 1 ) ) );
}

// ---------------------------------------------------------------------------
// Pulse-chase
// ---------------------------------------------------------------------------

// A pulse-chase series of A -> B (rate k): the master's pulse step (A = 1 at
// time 0, length 2) and chase step (length T, dilution d); the slave chases
// with buffer. Observable 0 is the chase observable ">B", observable 1 the
// plain "B".
struct PulseChase {
	DravonSim m;
	double k = 1.3, T = 0.4, d = 0.5;

	void build( int pulseSteps ) {
		ASSERT_TRUE( m.build( "A = B" ) );
		if ( pulseSteps ) {
			m.e( 0 ).mixsteps[0].duration = 2.0;
			m.addMixstep( 0, d, T );
		} else
			m.e( 0 ).mixsteps[0].duration = T;
		m.e( 0 ).properties.putI( "isPulseChase", 1 );
		m.e( 0 ).observableInstructions.add( strdup( ">B" ) );
		m.e( 0 ).observableInstructions.add( strdup( "B" ) );
		ASSERT_TRUE( m.s.addSeriesExperiment( 0, -1, m.e( 0 ).mixstepCount - 1, 0 ) );
		m.rebuild();
		m.rate( 0, k );
		m.rate( 1, 0.0 );
		m.ic( 0, 0, "A", 1.0 );
		m.compile();
		m.simulate( 1, -1 );
	}
	KineticTrace& oc() { return m.e( 0 ).traceOC; }
};

TEST( PulseChase, EachPulseTimeGivesTheChasedClosedForm ) {
	PulseChase x;
	x.build( 1 );
	KineticTrace& oc = x.oc();
	ASSERT_EQ( 2, oc.rows );
	int pulses = 0;
	double last = 0.0;
	for ( int j = 0; j < oc.cols; j++ ) {
		double t = oc.time[j];
		if ( t < 2.0 ) {
			pulses++;
			double A = exp( -x.k * t ), B = 1.0 - A;
			double expected = x.d * B + x.d * A * ( 1.0 - exp( -x.k * x.T ) );
			EXPECT_NEAR( expected, oc.getColPtr( j )[0], 1e-5 ) << "pulse time " << t;
			EXPECT_NEAR( B, oc.getColPtr( j )[1], 1e-5 ) << "the plain observable stays the time course";
			last = oc.getColPtr( j )[0];
		} else
			EXPECT_EQ( last, oc.getColPtr( j )[0] ) << "flat after the chase begins, time " << t;
	}
	EXPECT_GT( pulses, 3 );
	EXPECT_LT( pulses, oc.cols );
	EXPECT_EQ( KSS_SIMULATED, x.m.s.simulationStatusGet( &x.m.e( 0 ) ) );
	EXPECT_EQ( KSS_SIMULATED, x.m.s.simulationStatusGet( &x.m.e( 1 ) ) );
}

// Between the pulse times both observables read as close to their closed
// forms as the points (read linearly, the chase was 1.5e-4 off, the plain
// observable 5e-4): the chase observable with slopes from its chased values,
// the plain one with the simulation's own, flat after the chase begins.
TEST( PulseChase, ReadsBetweenThePulseTimesFollowTheClosedForms ) {
	PulseChase x;
	x.build( 1 );
	KineticExperiment& e = x.m.e( 0 );
	KineticTrace& oc = x.oc();
	auto chased = [&]( double t ) {
		double A = exp( -x.k * t );
		return x.d * ( 1.0 - A ) + x.d * A * ( 1.0 - exp( -x.k * x.T ) );
	};
	auto plain = [&]( double t ) { return 1.0 - exp( -x.k * t ); };
	double points[2] = { 0, 0 }, reads[2] = { 0, 0 }, lastPulse = 0.0;
	for ( int j = 0; j < oc.cols && oc.time[j] < 2.0; j++ ) {
		points[0] = fmax( points[0], fabs( oc.getColPtr( j )[0] - chased( oc.time[j] ) ) );
		points[1] = fmax( points[1], fabs( oc.getColPtr( j )[1] - plain( oc.time[j] ) ) );
		lastPulse = oc.time[j];
	}
	for ( int q = 0; q <= 1000; q++ ) {
		double t = lastPulse * q / 1000;
		reads[0] = fmax( reads[0], fabs( e.getTraceOCSLERP( t, 0, 1 ) - chased( t ) ) );
		reads[1] = fmax( reads[1], fabs( e.getTraceOCSLERP( t, 1, 1 ) - plain( t ) ) );
	}
	for ( int r = 0; r < 2; r++ ) {
		EXPECT_LT( points[r], 1e-6 ) << r;
		EXPECT_LE( reads[r], 3.0 * points[r] + 1e-9 ) << r << ": points " << points[r];
	}
	for ( double t = lastPulse; t < 2.0 + x.T; t += 0.01 )
		EXPECT_DOUBLE_EQ( oc.getColPtr( oc.cols - 1 )[0], e.getTraceOCSLERP( t, 0, 1 ) )
		    << "flat after the last pulse, time " << t;
}

TEST( PulseChase, AMasterWithoutPointsBeforeTheChaseKeepsItsObservables ) {
	PulseChase x;
	x.build( 0 ); // the chase step is the first: no pulse time before it
	KineticTrace& oc = x.oc();
	KineticTrace& c = x.m.e( 0 ).traceC;
	ASSERT_GT( oc.cols, 2 );
	int B = x.m.reagent( "B" );
	for ( int j = 0; j < oc.cols; j++ )
		EXPECT_DOUBLE_EQ( c.getColPtr( j )[B], oc.getColPtr( j )[0] ) << "time " << oc.time[j];
	EXPECT_EQ( KSS_SIMULATED, x.m.s.simulationStatusGet( &x.m.e( 1 ) ) );
}
// A chase run that spends the trial budget stops at the chase under way:
// the pulse times before it hold their chased closed form, those after it
// the master's own time course, the slave is marked stopped short with a
// trace line, and both end simulated.
TEST( PulseChase, ASpentTrialBudgetStopsTheChasesShort ) {
	PulseChase x;
	x.m.s.simulationTrialBudget = 80;
	testing::internal::CaptureStdout();
	x.build( 1 );
	std::string log = testing::internal::GetCapturedStdout();
	EXPECT_NE( std::string::npos, log.find( "pulse-chase: experiment 1 stopped short after " ) ) << log;
	EXPECT_EQ( 0, x.m.s.simulationStoppedShortGet( &x.m.e( 0 ) ) ) << log;
	EXPECT_EQ( 1, x.m.s.simulationStoppedShortGet( &x.m.e( 1 ) ) );
	const std::string where = x.m.s.simulationStoppedShortWhere( &x.m.e( 1 ) );
	EXPECT_EQ( KSS_SIMULATED, x.m.s.simulationStatusGet( &x.m.e( 0 ) ) );
	EXPECT_EQ( KSS_SIMULATED, x.m.s.simulationStatusGet( &x.m.e( 1 ) ) );
	KineticTrace& oc = x.oc();
	auto chased = [&]( double t ) {
		double A = exp( -x.k * t );
		return x.d * ( 1.0 - A ) + x.d * A * ( 1.0 - exp( -x.k * x.T ) );
	};
	int pulses = 0;
	while ( pulses < oc.cols && oc.time[pulses] < 2.0 )
		pulses++;
	int stop = 0;
	while ( stop < pulses && fabs( chased( oc.time[stop] ) - oc.getColPtr( stop )[0] ) < 1e-5 )
		stop++;
	EXPECT_GT( stop, 0 );
	EXPECT_LT( stop, pulses );
	EXPECT_EQ( kineticFormat( "after %d of %d chases", stop, pulses ), where );
	for ( int j = stop; j < pulses; j++ ) {
		double B = 1.0 - exp( -x.k * oc.time[j] );
		EXPECT_NEAR( B, oc.getColPtr( j )[0], 1e-5 ) << "time " << oc.time[j];
	}
}

TEST( PulseChase, AMissingMasterEndsTheRunSimulated ) {
	DravonSim m;
	ASSERT_TRUE( m.build( "A = B" ) );
	m.e( 0 ).properties.putI( "isPulseChase", 1 );
	m.e( 0 ).observableInstructions.add( strdup( ">B" ) );
	ASSERT_TRUE( m.s.addSeriesExperiment( 0, -1, 0, 0 ) );
	m.rebuild();
	m.compile();
	m.e( 1 ).slaveToExperimentId = 42;
	m.simulate( 1, -1 );
	EXPECT_EQ( KSS_SIMULATED, m.s.simulationStatusGet( &m.e( 1 ) ) );
}

} // namespace
