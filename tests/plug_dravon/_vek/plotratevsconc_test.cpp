// The rate and amplitude figure script run through the plotting bridge on
// a fit report's series summary written with the report's formats (member
// blocks first, then "Series Summary:" and its table): the rate and the
// amplitude figures each give exit status 0, an EPS with its header and a
// PNG beside it that is not blank; a report without a summary or without
// the parameters asked for gives a non-zero status and no figure; an error
// that is no value ("n/a") draws no bar.
#include "figurecheck.h"
#include "vek_plotbridge.h"
#include "zbitmapdesc.h"
#include "zgraphfile.h"
#include "zhostglobals.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

struct Script : ::testing::Test {
	std::string dir;
	char oldPlugin[PLUGIN_NAME_SIZE];
	void SetUp() override {
		char cwd[1024];
		ASSERT_TRUE( getcwd( cwd, sizeof( cwd ) ) );
		std::string pattern = std::string( cwd ) + "/rvcXXXXXX";
		std::vector<char> buf( pattern.begin(), pattern.end() );
		buf.push_back( 0 );
		ASSERT_TRUE( mkdtemp( buf.data() ) );
		dir = buf.data();
		memcpy( oldPlugin, curPlugin, sizeof( oldPlugin ) );
		snprintf( curPlugin, sizeof( curPlugin ), "_vek" );
		options.putS( "pluginPath__vek", VEK_CORE_DIR "/_vek" );
		pythonPath.clear();
		pythonInitialized = pythonAvailable = 1;
	}
	void TearDown() override {
		options.putS( "pluginPath__vek", nullptr );
		memcpy( curPlugin, oldPlugin, sizeof( oldPlugin ) );
		pythonInitialized = pythonAvailable = 0;
	}
	// A series report of a two-exponential fit over four concentrations;
	// with noError, the first member's b1 has an error that is no value
	// ("n/a", as the report writes it).
	std::string report( int withSummary, bool noError = false ) {
		std::string path = dir + ( withSummary ? noError ? "/noerror.txt" : "/series.txt" : "/single.txt" );
		FILE* f = fopen( path.c_str(), "w" );
		const char* names[] = { "A1", "b1", "A2", "b2", "C" };
		const double conc[] = { 4, 1, 2, 8 };
		fprintf( f, "Total Chi2   : %g\n", 0.01 );
		fprintf( f, "Experiment   : Exp%d (id=%d)\n\n", 1, 0 );
		std::string summary;
		char cell[64];
		for ( int m = 0; m < 4; m++ ) {
			fprintf( f, "%s\n", std::string( 86, '-' ).c_str() );
			fprintf( f, "%s %g\n", "Concentration", conc[m] );
			fprintf( f, "chi = %f, chisq/dof = %f  sigma = %f\n\n", 0.1, 0.01, 0.1 );
			fprintf( f, "%s\t%s\t%s\n", "Param", "Value", "StdErr" );
			if ( m == 0 ) summary = "\n" + std::string( 86, '-' ) + "\nSeries Summary:\n\nConc\t";
			if ( m == 0 )
				for ( const char* n : names )
					summary += std::string( n ) + "\tsigma\t";
			if ( m == 0 ) summary += "\n";
			snprintf( cell, sizeof( cell ), "%g\t", conc[m] );
			summary += cell;
			for ( int k = 0; k < 5; k++ ) {
				double v = ( k % 2 ? 0.5 : 1.0 ) * ( k + 1 ) * ( 1 + conc[m] ), e = 0.05 * v;
				char error[32];
				snprintf( error, sizeof( error ), noError && m == 0 && k == 1 ? "n/a" : "%g", e );
				fprintf( f, "%s\t%g\t%s\n", names[k], v, error );
				snprintf( cell, sizeof( cell ), "%g\t%s%c", v, error, k == 4 ? '\n' : '\t' );
				summary += cell;
			}
			fprintf( f, "\nCovariance Matrix:\n\n\t\n\n" );
		}
		if ( withSummary ) fprintf( f, "%s", summary.c_str() );
		fclose( f );
		return path;
	}
	static bool exists( const std::string& p ) {
		struct stat st;
		return stat( p.c_str(), &st ) == 0 && st.st_size > 0;
	}
	static std::string head( const std::string& p, size_t n ) {
		std::ifstream in( p, std::ios::binary );
		std::string s( n, '\0' );
		in.read( &s[0], (std::streamsize)n );
		s.resize( (size_t)in.gcount() );
		return s;
	}
	// The number of distinct colours of the PNG (a blank figure has one).
	static size_t colours( const std::string& png ) {
		ZBitmapDesc bm;
		if ( !zGraphFileLoad( png.c_str(), &bm ) ) return 0;
		std::set<unsigned> seen;
		for ( int y = 0; y < bm.h; y++ )
			for ( int x = 0; x < bm.w; x++ ) {
				const unsigned char* p = bm.bits + ( (size_t)y * bm.memW + x ) * bm.d;
				unsigned c = 0;
				for ( int k = 0; k < bm.d && k < 3; k++ )
					c = c << 8 | p[k];
				seen.insert( c );
			}
		return seen.size();
	}
};

TEST_F( Script, RateAndAmplitudeFigures ) {
	std::string text = report( 1 );
	struct Case {
		const char* eps;
		const char* yLabel;
		const char* column;
		const char* flag;
	} cases[] = {
	    { "/fit.rate.eps", "Rate", "b", "1" },
	    { "/fit.amp.eps", "Amplitude", "a", "1" },
	    { "/fit.plain.eps", "Rate (1/s)", "b", "0" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.eps );
		std::string eps = dir + c.eps;
		std::string png = eps.substr( 0, eps.size() - 4 ) + ".png";
		ASSERT_EQ( 0,
		           plotRateVsConc( text.c_str(), eps.c_str(), "Concentration", c.yLabel, c.column, c.flag ) );
		EXPECT_EQ( "%!PS-Adobe-3.0 EPSF-3.0", head( eps, 23 ) );
		ASSERT_TRUE( exists( png ) );
		EXPECT_GT( colours( png ), 10u ) << "the figure is not blank";
	}
}

TEST_F( Script, AReportWithoutTheSeriesOrTheParametersFails ) {
	struct Case {
		std::string text;
		const char* column;
	} cases[] = {
	    { report( 0 ), "b" }, // a single experiment's report: no summary
	    { report( 1 ), "k" }, // no parameter of that letter
	    { dir + "/missing.txt", "b" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.text + " " + c.column );
		std::string eps = dir + "/none.eps";
		EXPECT_NE( 0, plotRateVsConc( c.text.c_str(), eps.c_str(), "Concentration", "Rate", c.column, "1" ) );
		EXPECT_FALSE( exists( eps ) );
		EXPECT_FALSE( exists( dir + "/none.png" ) );
	}
}

// An error that is no value ("n/a" in the summary) leaves its point
// without an error bar: the first member's (at 4, third in ascending
// order) b1 keeps its value and its place on the curve, its bar's ends are
// not drawn, and every other point keeps its bar. The inspecting
// interpreter reads each curve as its data line and its bar's lower and
// upper ends.
TEST_F( Script, AnErrorThatIsNoValueHasNoBar ) {
	std::string text = report( 1, true ), eps = dir + "/noerror.rate.eps";
	pythonPath = figureProbeInterpreter( dir + "/probe" );
	ASSERT_EQ( 0, plotRateVsConc( text.c_str(), eps.c_str(), "Concentration", "Rate", "b", "1" ) );
	pythonPath.clear();
	EXPECT_TRUE( exists( eps.substr( 0, eps.size() - 4 ) + ".png" ) );
	FigureFacts figure( dir + "/probe", 0 );
	ASSERT_EQ( "6", figure.text( "0.lines" ) ) << "b1 and b2, each a line and its bar's two ends";
	const double conc[4] = { 1, 2, 4, 8 };
	for ( int curve = 0; curve < 2; curve++ ) {
		SCOPED_TRACE( curve ? "b2" : "b1" );
		const int line = 3 * curve;
		EXPECT_EQ( std::vector<double>( conc, conc + 4 ),
		           figure.numbers( "0.linex." + std::to_string( line ) ) );
		const std::vector<double> y = figure.numbers( "0.liney." + std::to_string( line ) );
		ASSERT_EQ( 4u, y.size() );
		for ( int end = 1; end <= 2; end++ ) {
			const std::vector<double> bar = figure.numbers( "0.liney." + std::to_string( line + end ) );
			ASSERT_EQ( 4u, bar.size() );
			for ( int i = 0; i < 4; i++ ) {
				const double v = ( curve ? 2.0 : 1.0 ) * ( 1 + conc[i] ), e = 0.05 * v;
				EXPECT_EQ( v, y[(size_t)i] ) << i;
				if ( curve == 0 && i == 2 )
					EXPECT_TRUE( std::isnan( bar[(size_t)i] ) ) << "no bar at 4: " << bar[(size_t)i];
				else
					EXPECT_NEAR( end == 1 ? v - e : v + e, bar[(size_t)i], 1e-9 * v ) << i;
			}
		}
	}
}

} // namespace
