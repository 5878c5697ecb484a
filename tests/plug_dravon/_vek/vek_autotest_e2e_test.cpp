// The automatic test on the real program: a project of A = B over two
// experiments (A0 = 1 and 2), A measured without noise from the closed form
// at k+1 = 1.5, k-1 = 0.5, the model starting from 1 and 1, is built and
// saved; the program (a copy of this one in a temporary application folder
// with a temporary HOME, under a virtual X server) runs "-t" with "-f" on
// a copy of it in a folder whose name holds a blank and a quote. It must
// end with status 0 after writing the global report and one report per
// experiment, each with the header lines and the rates within tolerance of
// the true ones. An output folder that cannot be written makes it end
// non-zero.
#include "autotestrun.h"

#include "fitproject.h"
#include "vek_fit.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A = B from A0 = a: A(t) = a (Ae + (1 - Ae) exp(-(k1 + k2) t)), Ae = k2 / (k1 + k2).
double firstOrderA( double a, double k1, double k2, double t ) {
	double ae = k2 / ( k1 + k2 );
	return a * ( ae + ( 1 - ae ) * exp( -( k1 + k2 ) * t ) );
}

const double kTrue[2] = { 1.5, 0.5 };

// The rates of a report's summary block, by name.
std::map<std::string, double> reportedRates( const std::string& text ) {
	std::map<std::string, double> out;
	std::istringstream in( text.substr( std::min( text.size(), text.find( "RATE-CONSTANTS\n" ) ) ) );
	std::string line;
	std::getline( in, line );
	while ( std::getline( in, line ) && !line.empty() ) {
		std::istringstream w( line );
		std::string name, value;
		if ( w >> name >> value ) out[name] = atof( value.c_str() );
	}
	return out;
}

// Builds the project in kSystem and saves it to path.
void saveProject( const std::string& path ) {
	FitProject::reset();
	ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
	const double a0[2] = { 1.0, 2.0 };
	std::vector<KineticExperiment*> exps;
	for ( int i = 0; i < 2; i++ )
		exps.push_back( autotestrun::master( "A", 4.0 ) );
	FitProject::table();
	for ( int i = 0; i < 2; i++ ) {
		int count = 0;
		KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, i, 0 );
		for ( int j = 0; j < count; j++ ) {
			ic[j].value = j == kSystem.reagentFindByName( "A" ) ? a0[i] : 0.0;
			ic[j].fitFlag = 0;
		}
		double a = a0[i];
		ASSERT_EQ( 1, autotestrun::attachData( exps[(size_t)i], 41, 4.0, 0.01, [a]( double t ) {
			           return firstOrderA( a, kTrue[0], kTrue[1], t );
		           } ) );
	}
	kSystem.paramSetReactionRate( 0, 1.0 );
	kSystem.paramSetReactionRate( 1, 1.0 );
	FitProject::simulate();
	ASSERT_EQ( 1, modelSave( path.c_str() ) );
	FitProject::reset();
	projectData.clear();
}

} // namespace

AUTOTEST_PROGRAM_ROLE()

TEST( AutotestEndToEnd, FitsTheSavedProjectAndWritesEveryReport ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( system( "command -v xvfb-run >/dev/null" ) != 0 ) GTEST_SKIP() << "needs xvfb-run";
	autotestrun::Runner runner( VEK_CORE_DIR );
	ASSERT_EQ( "", runner.error );
	std::string projects = runner.app.root + "/my 'projects'";
	ASSERT_EQ( 0, mkdir( projects.c_str(), 0755 ) );
	std::string project = projects + "/first order.mec";
	saveProject( project );
	std::string out = runner.app.root + "/out";
	ASSERT_EQ( 0, mkdir( out.c_str(), 0755 ) );

	std::string log;
	int status = runner.run(
	    { "-t", "-f=" + project, "-o=" + out, "-c=levmar_gsl", "-skipcs", "-timeout=240" }, 300, log );
	ASSERT_EQ( 0, status ) << log;
	for ( const char* name : { "first order_global.out", "first order_1.out", "first order_2.out" } ) {
		SCOPED_TRACE( name );
		std::string text = e2e::readAll( out + "/" + name );
		ASSERT_FALSE( text.empty() ) << log;
		EXPECT_EQ( 0u, text.find( std::string( 85, '-' ) + "\nFit results exported from file '" + project +
		                          "'.\n" ) )
		    << text;
		for ( const char* line :
		      { "\nUTC Time: ", "\nVersion : ", "\nBuild       : TESSALY\n", "\nConfig      : levmar_gsl\n",
		        "\nFitter      : Levmar.\n", "\nData to fit  : Empirical Data.\n",
		        "\nFit Function : Fit to Model.\n", "\nRATE-CONSTANTS\n", "\nCovariance Matrix\n" } )
			EXPECT_NE( std::string::npos, text.find( line ) ) << line << "\n" << text;
		std::map<std::string, double> rates = reportedRates( text );
		ASSERT_EQ( 2u, rates.size() ) << text;
		EXPECT_NEAR( kTrue[0], rates["k+1"], 0.01 * kTrue[0] ) << text;
		EXPECT_NEAR( kTrue[1], rates["k-1"], 0.01 * kTrue[1] ) << text;
	}
	EXPECT_NE( std::string::npos, e2e::readAll( out + "/first order_global.out" )
	                                  .find( "Fit Domain   : 2 observable(s) over 2 experiment(s).\n" ) );
	EXPECT_NE( std::string::npos, e2e::readAll( out + "/first order_2.out" )
	                                  .find( "Fit Domain   : 1 observable(s) over 1 experiment(s).\n" ) );

	// An output folder that does not exist: every report fails, non-zero.
	status = runner.run( { "-t", "-f=" + project, "-o=" + runner.app.root + "/no/such/folder",
	                       "-c=levmar_gsl", "-skipcs", "-timeout=240" },
	                     300, log );
	EXPECT_NE( 0, status ) << log;
	EXPECT_NE( 124, status ) << "ended by itself, not by the outer limit: " << log;
}
