// The automatic test on the real program: a project of A = B over two
// experiments (A0 = 1 and 2), A measured without noise from the closed form
// at k+1 = 1.5, k-1 = 0.5, the model starting from 1 and 1, is built and
// saved; the program (a copy of this one in a temporary application folder
// with a temporary HOME, under a virtual X server) runs "-t" with "-f" on
// a copy of it in a folder whose name holds a blank and a quote. It must
// end with status 0 after writing the global report and one report per
// experiment, each with the header lines and the rates within tolerance of
// the true ones. An output folder that cannot be written makes it end
// non-zero. A project whose first experiment holds one point for two free
// rates: that experiment's fit cannot be computed, which the run says on
// the standard error; it goes on with the other fits and ends by itself
// with status 1. A project whose simulation stops short (near its start,
// and after many steps): its fit is not computed, and the run says which
// experiment stopped short, where and why.
// The same text project at durations of seconds to weeks fits every point
// to each experiment's end and the same chi2. Under a file-size limit the
// saves and reports that do not fit are refused and the run says why.
#include "autotestrun.h"

#include "chiscapefixture.h"
#include "fitproject.h"
#include "oscillatorproject.h"
#include "vek_chiscape_data.h"
#include "vek_vars.h"
#include "vek_fit.h"
#include "firstorder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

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

// Builds the project in kSystem and saves it to path; withChiScape: with a
// small ChiScape result (samples of k+1 around its true value) and a grid
// of three steps a side, so that "-t" runs ChiScape on it in a short time.
void saveProject( const std::string& path, bool withChiScape = false ) {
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
		// The ChiScape project's data carry a small deterministic scatter: on
		// exact data every bound would collapse onto the best fit.
		double a = a0[i], scatter = withChiScape ? 0.01 : 0.0;
		ASSERT_EQ( 1, autotestrun::attachData( exps[(size_t)i], 41, 4.0, 0.01, [a, scatter]( double t ) {
			           return firstOrderA( kTrue[0], kTrue[1], a, 0.0, t ) + scatter * sin( 37 * t );
		           } ) );
	}
	kSystem.paramSetReactionRate( 0, 1.0 );
	kSystem.paramSetReactionRate( 1, 1.0 );
	FitProject::simulate();
	gChiScapeData.clear();
	if ( withChiScape ) {
		ChiScapeData& cs = gChiScapeData;
		cs.FitData::clear();
		ParamInfo* kp = cs.addParameter( "k+1", kTrue[0], 1, CT_POSITIVE );
		ParamInfo* km = cs.addParameter( "k-1", kTrue[1], 1, CT_POSITIVE );
		kp->fitIndex = 0, km->fitIndex = 1;
		for ( ParamInfo* p : { kp, km } )
			cs.paramsByFitIndex.bputP( &p->fitIndex, sizeof( int ), p );
		cs.chi2 = cs.chi2min = cs.chi2max = 1e-6;
		cs.settingsChanged = 0;
		chiscapeBoundarySet( cs, "k+1", { { 1.4, 2e-6 }, { 1.5, 1e-6 }, { 1.6, 2e-6 } } );
		Vek_chiscapeGridSteps = 3;
	}
	ASSERT_EQ( 1, modelSave( path.c_str() ) );
	gChiScapeData.clear();
	FitProject::reset();
	projectData.clear();
}

// The rows of a ChiScape table's boundary block ("k+1-MIN", "k+1-MAX", ...)
// to their numbers.
std::map<std::string, std::vector<double>> boundaryRows( const std::string& text ) {
	std::map<std::string, std::vector<double>> out;
	size_t at = text.find( "PARAM-BOUNDARIES" );
	if ( at == std::string::npos ) return out;
	std::istringstream in( text.substr( at ) );
	std::string line;
	std::getline( in, line );
	while ( std::getline( in, line ) && !line.empty() ) {
		std::istringstream w( line );
		std::string name, field;
		if ( !( w >> name ) ) continue;
		std::vector<double>& row = out[name];
		while ( w >> field )
			row.push_back( atof( field.c_str() ) );
	}
	return out;
}

// The smoke stage's project maker: in this role the program saves the
// project with its ChiScape result to VEK_SMOKE_PROJECT and ends.
constexpr const char* kSmokeRole = "smoke-chiscape-project";

} // namespace

TEST( AutotestProject, SmokeRole ) {
	if ( e2e::role() != kSmokeRole ) GTEST_SKIP() << "the smoke stage's project maker";
	std::string path = e2e::env( "VEK_SMOKE_PROJECT" );
	ASSERT_FALSE( path.empty() );
	saveProject( path, true );
}

namespace {} // namespace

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

// "-t" on a project whose first experiment has a single data point for the
// two free rates: its fit cannot be computed. The run names that fit and
// the reason on the standard error, writes the other reports and ends by
// itself (not by its time limit) with status 1.
TEST( AutotestEndToEnd, AFitThatCannotBeComputedIsNamedAndTheRunEndsWithStatus1 ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( system( "command -v xvfb-run >/dev/null" ) != 0 ) GTEST_SKIP() << "needs xvfb-run";
	autotestrun::Runner runner( VEK_CORE_DIR );
	ASSERT_EQ( "", runner.error );
	std::string project = runner.app.root + "/one point.mec", out = runner.app.root + "/out";
	ASSERT_EQ( 0, mkdir( out.c_str(), 0755 ) );
	FitProject::reset();
	ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
	KineticExperiment* lone = autotestrun::master( "A", 4.0 );
	KineticExperiment* full = autotestrun::master( "A", 4.0 );
	FitProject::table();
	{
		KineticTrace* t = new KineticTrace( 1, 2 );
		double v = 0.6, sigma = 0.01;
		t->add( 1.0, &v, nullptr, &sigma );
		projectData.add( t );
		DravonExperiment* d = static_cast<DravonExperiment*>( lone );
		ASSERT_EQ( 1, d->mixstepDataRefsSet( t, 0, 0, nullptr ) );
		d->measuredCreateFromMixstepDataRefs( &projectData, 1 );
		lone->fitContext.fitObservable[0] = 1;
	}
	ASSERT_EQ( 1, autotestrun::attachData( full, 41, 4.0, 0.01, []( double t ) {
		           return firstOrderA( kTrue[0], kTrue[1], t );
	           } ) );
	FitProject::simulate();
	ASSERT_EQ( 1, modelSave( project.c_str() ) );
	FitProject::reset();
	projectData.clear();

	// The time limit is far beyond the run's own end: a run that waited for
	// the fit would end by it, with status 2.
	std::string log;
	int status = runner.run(
	    { "-t", "-f=" + project, "-o=" + out, "-c=levmar_gsl", "-skipcs", "-timeout=60" }, 300, log );
	EXPECT_EQ( 1, status ) << log;
	EXPECT_NE( std::string::npos, log.find( "Automatic test: the fit of experiment 1 of '" + project +
	                                        "' was not computed: parameter count is invalid for data set." ) )
	    << log;
	EXPECT_FALSE( e2e::readAll( out + "/one point_global.out" ).empty() ) << log;
	EXPECT_TRUE( e2e::readAll( out + "/one point_1.out" ).empty() );
	EXPECT_FALSE( e2e::readAll( out + "/one point_2.out" ).empty() ) << log;
}

namespace {

// "-t" on the saved project whose experiment 1 stops short: the run says on
// the standard error that the fit was not computed because that simulation
// stopped short, where (its end) and why (the text after it), never the
// parameter count; it ends by itself with status 1, that report not written.
void expectStoppedShortRun( autotestrun::Runner& runner, const std::string& project, const std::string& out,
                            const std::string& report, const std::string& endAndWhy ) {
	std::string log;
	int status = runner.run(
	    { "-t", "-f=" + project, "-o=" + out, "-c=levmar_gsl", "-skipcs", "-timeout=120" }, 300, log );
	EXPECT_EQ( 1, status ) << log;
	const std::string said = "Automatic test: the fit of experiment 1 of '" + project +
	                         "' was not computed: the simulation of Experiment 1 stopped short at t = ";
	const size_t at = log.find( said );
	ASSERT_NE( std::string::npos, at ) << log;
	EXPECT_NE( std::string::npos, log.find( endAndWhy, at ) ) << log;
	EXPECT_EQ( std::string::npos, log.find( "parameter count" ) ) << log;
	EXPECT_TRUE( e2e::readAll( out + report ).empty() );
}

} // namespace

// "-t" on a project whose experiment's simulation stops short near its
// start: a runaway typed as A + A = B with k+1 = -1000 from A = 1, which
// blows up at t = 5e-4 of 4, before the second of the 41 data points. The
// fit's window ends there, with one point for two free rates. The run says
// on the standard error that the fit was not computed because that
// simulation stopped short, where and why (it said the parameter count was
// invalid), and ends by itself with status 1, the report not written.
TEST( AutotestEndToEnd, AFitWhoseSimulationStopsShortAtItsStartSaysSoAndNotTheParameterCount ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( system( "command -v xvfb-run >/dev/null" ) != 0 ) GTEST_SKIP() << "needs xvfb-run";
	autotestrun::Runner runner( VEK_CORE_DIR );
	ASSERT_EQ( "", runner.error );
	std::string project = runner.app.root + "/runaway.mec", out = runner.app.root + "/out";
	ASSERT_EQ( 0, mkdir( out.c_str(), 0755 ) );
	FitProject::reset();
	ASSERT_TRUE( FitProject::mechanism( "A + A = B" ) );
	KineticExperiment* e = autotestrun::master( "A", 4.0 );
	FitProject::table();
	kSystem.paramSetReactionRate( 0, -1000.0 );
	kSystem.paramSetReactionRate( 1, 0.5 );
	{
		int count = 0;
		KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, 0, 0 );
		for ( int j = 0; j < count; j++ ) {
			ic[j].value = !strcmp( kSystem.reagents.items[j], "A" ) ? 1.0 : 0.0;
			ic[j].fitFlag = 0;
		}
	}
	ASSERT_EQ( 1, autotestrun::attachData( e, 41, 4.0, 0.01, []( double t ) { return exp( -t ); } ) );
	FitProject::simulate();
	ASSERT_EQ( 1, kSystem.simulationStoppedShortGet( e ) ) << "the fixture stops short";
	ASSERT_EQ( 1, modelSave( project.c_str() ) );
	FitProject::reset();
	projectData.clear();

	expectStoppedShortRun( runner, project, out, "/runaway_1.out",
	                       " of 4: the step size became negligible. Its report is not written.\n" );
}

// "-t" on a project whose one experiment cannot be simulated to its end: a
// predator-prey oscillation (A + X = 2 X, X + Y = 2 Y, Y = B, with A in
// large excess) over 10^6 time units takes more steps than one integration
// may. Its fit is not computed: the run says which experiment's simulation
// stopped short, where and why, on the standard error, and ends by itself
// with status 1, its report not written.
TEST( AutotestEndToEnd, AFitWhoseSimulationStopsShortIsNamedAndTheRunEndsWithStatus1 ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( system( "command -v xvfb-run >/dev/null" ) != 0 ) GTEST_SKIP() << "needs xvfb-run";
	autotestrun::Runner runner( VEK_CORE_DIR );
	ASSERT_EQ( "", runner.error );
	std::string project = runner.app.root + "/oscillator.mec", out = runner.app.root + "/out";
	ASSERT_EQ( 0, mkdir( out.c_str(), 0755 ) );
	KineticExperiment* e = autotestrun::oscillatorProject();
	ASSERT_TRUE( e );
	FitProject::simulate();
	ASSERT_EQ( 1, kSystem.simulationStoppedShortGet( e ) ) << "the fixture stops short";
	ASSERT_EQ( 1, modelSave( project.c_str() ) );
	FitProject::reset();
	projectData.clear();

	expectStoppedShortRun( runner, project, out, "/oscillator_1.out",
	                       " of 1e+06: the step budget ran out. Its report is not written.\n" );
}

// "-t" without "-skipcs" on a project that holds a ChiScape result: the
// analysis runs again, the project is saved and reopened, the ChiScape table
// is written with the bounds of each fitted rate around its true value, then
// the fits; the program ends by itself with status 0.
TEST( AutotestEndToEnd, RunsChiScapeOnAProjectThatHoldsOneAndWritesItsTable ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( system( "command -v xvfb-run >/dev/null" ) != 0 ) GTEST_SKIP() << "needs xvfb-run";
	autotestrun::Runner runner( VEK_CORE_DIR );
	ASSERT_EQ( "", runner.error );
	std::string project = runner.app.root + "/scape.mec", out = runner.app.root + "/out";
	saveProject( project, true );
	ASSERT_EQ( 0, mkdir( out.c_str(), 0755 ) );

	std::string log;
	int status =
	    runner.run( { "-t", "-f=" + project, "-o=" + out, "-c=levmar_gsl", "-timeout=240" }, 300, log );
	ASSERT_EQ( 0, status ) << log;
	std::string table = e2e::readAll( out + "/scape_chiscape.out" );
	EXPECT_NE( std::string::npos, table.find( "\nConfig      : levmar_gsl\n" ) ) << table;
	std::map<std::string, std::vector<double>> rows = boundaryRows( table );
	for ( int k = 0; k < 2; k++ ) {
		std::string name = k == 0 ? "k+1" : "k-1";
		SCOPED_TRACE( name );
		std::vector<double> lo = rows[name + "-MIN"], hi = rows[name + "-MAX"];
		ASSERT_FALSE( lo.empty() || hi.empty() ) << table;
		EXPECT_LT( lo[0], kTrue[k] ) << table;
		EXPECT_GT( hi[0], kTrue[k] ) << table;
		EXPECT_GT( lo[0], 0.8 * kTrue[k] ) << table;
		EXPECT_LT( hi[0], 1.2 * kTrue[k] ) << table;
	}
	for ( const char* name : { "scape_global.out", "scape_1.out", "scape_2.out" } )
		EXPECT_FALSE( e2e::readAll( out + "/" + name ).empty() ) << name << "\n" << log;
}

// "-t" on a FIFO nobody writes (once a run that never ended, its time
// limit armed only after the load), "-t" with a time limit that is not a
// number and "-t" with a configuration the program does not know (once a
// run that ended with status 0 and reports of a fitter it did not have):
// each run ends by itself at once, not by the outer limit, with status 1
// and its reason on the standard error; none loads a project (the last two,
// a valid one, are not even opened).
TEST( AutotestEndToEnd, AFifoABadTimeLimitOrAnUnknownConfigurationEndsTheRunAtOnceSayingWhy ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( system( "command -v xvfb-run >/dev/null" ) != 0 ) GTEST_SKIP() << "needs xvfb-run";
	autotestrun::Runner runner( VEK_CORE_DIR );
	ASSERT_EQ( "", runner.error );
	std::string fifo = runner.app.root + "/pipe.mec", project = runner.app.root + "/small.txt";
	ASSERT_EQ( 0, mkfifo( fifo.c_str(), 0644 ) );
	{
		FILE* f = fopen( project.c_str(), "w" );
		ASSERT_NE( nullptr, f );
		fputs( "model {\n reactions {\n  A = B\n }\n}\n", f );
		fclose( f );
	}
	struct Case {
		std::vector<std::string> args;
		std::string said; // a line of the standard error
	} cases[] = {
	    { { "-t", "-f=" + fifo, "-c=levmar_gsl", "-timeout=60" },
	      "\nAutomatic test: the project file '" + fifo +
	          "' could not be read: it is a FIFO (a named pipe), not a regular file. Nothing was fitted.\n" },
	    { { "-t", "-f=" + project, "-c=levmar_gsl", "-timeout=nan" },
	      "\nAutomatic test: the time limit \"-timeout=nan\" is not a positive number of seconds. "
	      "Nothing was run.\n" },
	    { { "-t", "-f=" + project, "-c=bogus", "-timeout=60" },
	      "\nAutomatic test: the configuration \"-c=bogus\" is not known: a name beginning with \"levmar\" "
	      "selects the Levenberg-Marquardt fitter. Nothing was run.\n" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.args[1] + " " + c.args[3] );
		std::string log;
		int status = runner.run( c.args, 120, log );
		EXPECT_EQ( 1, status ) << log;
		EXPECT_NE( std::string::npos, log.find( c.said ) ) << log;
		EXPECT_EQ( std::string::npos, log.find( "modelValid = " ) ) << "no project was loaded\n" << log;
	}
}

// The options as a user mistypes them: "-timout" for "-timeout" (once a
// run without a time limit that ended with status 0), an option the
// program does not know, and "-f FILE" with a blank for the "=" (once
// "nothing was fitted in ''"): each run ends by itself at once with status
// 1 and one line naming the option and the options the run knows; none
// reads the project, and the project is left as it was.
TEST( AutotestEndToEnd, AMistypedOptionOrOneWithoutItsValueEndsTheRunAtOnceNamingIt ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( system( "command -v xvfb-run >/dev/null" ) != 0 ) GTEST_SKIP() << "needs xvfb-run";
	autotestrun::Runner runner( VEK_CORE_DIR );
	ASSERT_EQ( "", runner.error );
	std::string project = runner.app.root + "/smoke.txt", out = runner.app.root;
	const std::string text = "model {\n reactions {\n  A = B\n }\n}\n";
	{
		FILE* f = fopen( project.c_str(), "w" );
		ASSERT_NE( nullptr, f );
		fputs( text.c_str(), f );
		fclose( f );
	}
	const std::string knows =
	    ". The run knows -t, -f=FILE, -o=FOLDER, -c=NAME, -skipcs, -timeout=S. Nothing was run.\n";
	struct Case {
		std::vector<std::string> args;
		std::string said; // a line of the standard error
	} cases[] = {
	    { { "-t", "-f=" + project, "-o=" + out, "-c=levmar_gsl", "-skipcs", "-timout=0.01" },
	      "\nAutomatic test: the option \"-timout\" is not known" + knows },
	    { { "-t", "-f=" + project, "-c=levmar_gsl", "-bogus", "-timeout=60" },
	      "\nAutomatic test: the option \"-bogus\" is not known" + knows },
	    { { "-t", "-f", project, "-c=levmar_gsl", "-skipcs", "-timeout=60" },
	      "\nAutomatic test: the option \"-f\" is written without its value: it takes -f=FILE" + knows },
	};
	for ( const Case& c : cases ) {
		std::string all;
		for ( const std::string& a : c.args )
			all += a + " ";
		SCOPED_TRACE( all );
		std::string log;
		int status = runner.run( c.args, 120, log );
		EXPECT_EQ( 1, status ) << log;
		EXPECT_NE( std::string::npos, log.find( c.said ) ) << log;
		EXPECT_EQ( std::string::npos, log.find( "modelValid = " ) ) << "no project was loaded\n" << log;
		EXPECT_EQ( std::string::npos, log.find( "nothing was fitted" ) ) << log;
		EXPECT_EQ( text, e2e::readAll( project ) );
	}
}

// Without "-f" the run opens the project used last (here the one the run
// before opened) and says so on the standard error before it runs.
TEST( AutotestEndToEnd, WithoutAProjectNamedTheRunSaysItOpensTheOneUsedLast ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( system( "command -v xvfb-run >/dev/null" ) != 0 ) GTEST_SKIP() << "needs xvfb-run";
	autotestrun::Runner runner( VEK_CORE_DIR );
	ASSERT_EQ( "", runner.error );
	std::string project = runner.app.root + "/last.txt";
	{
		FILE* f = fopen( project.c_str(), "w" );
		ASSERT_NE( nullptr, f );
		fputs( "model {\n reactions {\n  A = B\n }\n}\n", f );
		fclose( f );
	}
	// Nothing to fit: each run reads the project and ends with status 1.
	const std::string nothing = "Automatic test: nothing was fitted in '" + project + "'";
	std::string log;
	EXPECT_EQ( 1,
	           runner.run( { "-t", "-f=" + project, "-c=levmar_gsl", "-skipcs", "-timeout=60" }, 120, log ) )
	    << log;
	ASSERT_NE( std::string::npos, log.find( nothing ) ) << log;
	EXPECT_EQ( std::string::npos, log.find( "no -f=FILE was given" ) ) << log;

	EXPECT_EQ( 1, runner.run( { "-t", "-c=levmar_gsl", "-skipcs", "-timeout=60" }, 120, log ) ) << log;
	size_t said = log.find( "\nAutomatic test: no -f=FILE was given: the run opens the project used last, '" +
	                        project + "'.\n" );
	ASSERT_NE( std::string::npos, said ) << log;
	size_t loaded = log.find( "modelValid = " );
	EXPECT_NE( std::string::npos, loaded ) << log;
	EXPECT_LT( said, loaded ) << "said before the project is read";
	EXPECT_NE( std::string::npos, log.find( nothing, said ) ) << log;
}

namespace {

// A text project of the triangle A = B, B = C, C = A, all rates 1 at the
// start, without fit options; A and B measured (41 points over 4 time
// units, from A0 = 1) from rates whose cycle product is 2 (k+1 = 2, the
// others 1), which detailed balance forbids. Integrated here by the
// classical Runge-Kutta method with a step of 1e-3.
std::string triangleProject() {
	const double kp[3] = { 2, 1, 1 }, km[3] = { 1, 1, 1 };
	auto rates = [&]( const double c[3], double d[3] ) {
		double f[3];
		for ( int i = 0; i < 3; i++ )
			f[i] = kp[i] * c[i] - km[i] * c[( i + 1 ) % 3]; // net flux of step i: species i to i + 1
		for ( int i = 0; i < 3; i++ )
			d[i] = f[( i + 2 ) % 3] - f[i];
	};
	std::string a = "\tdata {\n", b = "\tdata {\n";
	double c[3] = { 1, 0, 0 }, t = 0;
	const double h = 1e-3;
	for ( int k = 0; k <= 40; k++ ) {
		const double until = 0.1 * k;
		while ( t < until - h / 2 ) {
			double k1[3], k2[3], k3[3], k4[3], y[3];
			rates( c, k1 );
			for ( int i = 0; i < 3; i++ )
				y[i] = c[i] + h / 2 * k1[i];
			rates( y, k2 );
			for ( int i = 0; i < 3; i++ )
				y[i] = c[i] + h / 2 * k2[i];
			rates( y, k3 );
			for ( int i = 0; i < 3; i++ )
				y[i] = c[i] + h * k3[i];
			rates( y, k4 );
			for ( int i = 0; i < 3; i++ )
				c[i] += h / 6 * ( k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i] );
			t += h;
		}
		char line[96];
		snprintf( line, sizeof( line ), "\t\t%.3f, %.9f\n", until, c[0] );
		a += line;
		snprintf( line, sizeof( line ), "\t\t%.3f, %.9f\n", until, c[1] );
		b += line;
	}
	return "model {\n\treactions {\n\t\tA = B\n\t\tB = C\n\t\tC = A\n\t}\n"
	       "\tkplus {\n\t\t1\n\t\t1\n\t\t1\n\t}\n\tkminus {\n\t\t1\n\t\t1\n\t\t1\n\t}\n}\n"
	       "experiment {\n\tname = 'E1'\n\tduration = 4\n\tinitial_concentrations {\n\t\tA = 1\n\t}\n"
	       "\tobservables {\n\t\tS1 = A\n\t\tS2 = B\n\t}\n}\n"
	       "empirical_data {\n\texp = 'E1'\n\tobs = S1\n\tcnt = 41\n" +
	       a + "\t}\n}\nempirical_data {\n\texp = 'E1'\n\tobs = S2\n\tcnt = 41\n" + b + "\t}\n}\n";
}

} // namespace

// "-t" started in a folder of the user's with a relative "-f" and no "-o"
// on a text project without fit options whose mechanism is a thermodynamic
// cycle: the project is read from that folder, the report is written there
// (not in the program's folder), and the fit runs with the options the
// window gives such a project: cycle constraints on, so the fitted rates'
// cycle product is 1 (detailed balance), not the 2 of the data; the report
// lists them.
TEST( AutotestEndToEnd, ARelativeTextProjectFitsInTheCallersFolderWithTheWindowsDefaults ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( system( "command -v xvfb-run >/dev/null" ) != 0 ) GTEST_SKIP() << "needs xvfb-run";
	autotestrun::Runner runner( VEK_CORE_DIR );
	ASSERT_EQ( "", runner.error );
	runner.workingFolder = runner.app.root + "/user";
	ASSERT_EQ( 0, mkdir( runner.workingFolder.c_str(), 0755 ) );
	{
		FILE* f = fopen( ( runner.workingFolder + "/triangle.txt" ).c_str(), "w" );
		ASSERT_NE( nullptr, f );
		fputs( triangleProject().c_str(), f );
		fclose( f );
	}
	std::string log;
	int status =
	    runner.run( { "-t", "-f=triangle.txt", "-c=levmar_gsl", "-skipcs", "-timeout=120" }, 200, log );
	ASSERT_EQ( 0, status ) << log;
	std::string text = e2e::readAll( runner.workingFolder + "/triangle_1.out" );
	ASSERT_FALSE( text.empty() ) << log;
	EXPECT_FALSE( e2e::fileExists( runner.app.root + "/triangle_1.out" ) ) << "not in the program's folder";
	EXPECT_EQ( 0u, text.find( std::string( 85, '-' ) + "\nFit results exported from file '" +
	                          runner.workingFolder + "/triangle.txt'.\n" ) )
	    << text;
	EXPECT_NE( std::string::npos,
	           text.find( "\nLevmar Box  : 1.\nLevmar Ln   : 1.\nLevmar Cycle: 1.\n  1: " ) )
	    << text;
	std::map<std::string, double> k = reportedRates( text );
	ASSERT_EQ( 6u, k.size() ) << text;
	double product = k["k+1"] * k["k+2"] * k["k+3"] / ( k["k-1"] * k["k-2"] * k["k-3"] );
	EXPECT_NEAR( 1.0, product, 1e-3 ) << text;
}

namespace {

// The names in a folder, sorted.
std::vector<std::string> entries( const std::string& folder ) {
	std::vector<std::string> names;
	if ( DIR* d = opendir( folder.c_str() ) ) {
		while ( dirent* e = readdir( d ) )
			if ( strcmp( e->d_name, "." ) && strcmp( e->d_name, ".." ) ) names.push_back( e->d_name );
		closedir( d );
	}
	std::sort( names.begin(), names.end() );
	return names;
}

// A report's value after "name : ", or NAN when it has none.
double reportedValue( const std::string& text, const std::string& name ) {
	size_t at = text.find( "\n" + name );
	if ( at == std::string::npos ) return NAN;
	size_t colon = text.find( ':', at );
	return colon == std::string::npos ? NAN : atof( text.c_str() + colon + 1 );
}

} // namespace

// The same experiments at time scales of seconds to weeks: every fit takes
// all 82 points, the last of each experiment at its end included, and
// reaches the same chi2 and the same rates in units of the duration. So do
// steps of 0.1 and 0.2 s, whose end the file's single precision rounds
// 7.5e-9 s before its last point.
TEST( AutotestEndToEnd, EveryPointToTheEndIsFittedAtAnyTimeScale ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( system( "command -v xvfb-run >/dev/null" ) != 0 ) GTEST_SKIP() << "needs xvfb-run";
	autotestrun::Runner runner( VEK_CORE_DIR );
	ASSERT_EQ( "", runner.error );
	double chi = NAN;
	struct {
		const char* name;
		double duration;
		std::vector<double> steps;
	} runs[] = { { "scaled4", 4.0, {} },
	             { "scaled100", 100.0, {} },
	             { "scaled10000", 1e4, {} },
	             { "scaled1000000", 1e6, {} },
	             { "stepped", 0.3, { 0.1, 0.2 } } };
	for ( auto& r : runs ) {
		double duration = r.duration;
		SCOPED_TRACE( r.name );
		std::string name = r.name;
		std::string project = runner.app.root + "/" + name + ".txt";
		e2e::writeAtomically( project, scaledFirstOrderTextProject( duration, r.steps ) );
		std::string log;
		int status = runner.run(
		    { "-t", "-f=" + project, "-o=" + runner.app.root, "-c=levmar_gsl", "-skipcs", "-timeout=120" },
		    200, log );
		ASSERT_EQ( 0, status ) << log;
		std::string text = e2e::readAll( runner.app.root + "/" + name + "_global.out" );
		EXPECT_EQ( 82, reportedValue( text, "Data Points" ) ) << text;
		double c = reportedValue( text, "Chi             " );
		ASSERT_TRUE( c > 0 ) << text;
		if ( std::isnan( chi ) ) chi = c;
		EXPECT_NEAR( chi, c, 2e-4 * chi + 1e-5 ) << text;
		std::map<std::string, double> k = reportedRates( text );
		EXPECT_NEAR( 8.0, k["k+1"] * duration, 0.01 ) << text;
		EXPECT_NEAR( 2.0, k["k-1"] * duration, 0.01 ) << text;
	}
}

// "-t" under a file-size limit of 1 KB with the signal of a write past it
// at its default: the program keeps running, so a save or report that does
// not fit is refused as any failed write is. With ChiScape, the project's
// save after the analysis fails: the run says so naming the cause, ends
// with status 1 and leaves the project as it was; without it, every report
// fails the same way. No temporary file is left behind.
TEST( AutotestEndToEnd, AWritePastTheFileSizeLimitIsRefusedAndTheRunEndsSayingWhy ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( system( "command -v xvfb-run >/dev/null" ) != 0 ) GTEST_SKIP() << "needs xvfb-run";
	autotestrun::Runner runner( VEK_CORE_DIR );
	ASSERT_EQ( "", runner.error );
	std::string folder = runner.app.root + "/projects", project = folder + "/limited.mec";
	ASSERT_EQ( 0, mkdir( folder.c_str(), 0755 ) );
	saveProject( project, true );
	const std::string before = e2e::readAll( project );
	ASSERT_GT( before.size(), 1024u );
	std::string out = runner.app.root + "/out";
	ASSERT_EQ( 0, mkdir( out.c_str(), 0755 ) );
	const std::string limit = std::string( autotestrun::kFileLimit ) + "=1024";

	std::string log;
	int status = runner.run( { "-t", "-f=" + project, "-o=" + out, "-c=levmar_gsl", "-timeout=240" }, 300,
	                         log, limit );
	EXPECT_EQ( 1, status ) << log;
	EXPECT_NE( std::string::npos, log.find( "File too large" ) ) << log;
	EXPECT_EQ( before, e2e::readAll( project ) ) << "the project stays as it was";

	status = runner.run( { "-t", "-f=" + project, "-o=" + out, "-c=levmar_gsl", "-skipcs", "-timeout=240" },
	                     300, log, limit );
	EXPECT_EQ( 1, status ) << log;
	for ( const char* name : { "limited_global.out", "limited_1.out", "limited_2.out" } )
		EXPECT_NE( std::string::npos,
		           log.find( "Automatic test: the report '" + out + "/" + name + "' was not written.  " ) )
		    << name << "\n"
		    << log;
	EXPECT_NE( std::string::npos, log.find( "File too large" ) ) << log;
	EXPECT_EQ( std::vector<std::string>{ "limited.mec" }, entries( folder ) );
	EXPECT_EQ( std::vector<std::string>{}, entries( out ) );
}
