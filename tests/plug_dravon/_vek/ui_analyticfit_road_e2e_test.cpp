// End to end: an analytic fit and its export in the real program, by mouse
// and keyboard only (the road driver of roaddriver_e2e.h: the program "vek"
// as built in a temporary application folder with a fresh HOME under a
// virtual X server of 1280 x 1024, X input events, the chooser answered by
// the scripted one).
//
// The project: A = B with one experiment observing A, whose data are
// 0.2 + 0.8 exp(-2.5 t) with a fixed pseudo-noise. The road: Open it; tick
// the Experiments and Fit sections; the observable's "aFit", "1 exponential",
// "Measured data", "Fit": the result shows with its Export beside it and
// none of the model fit's actions; the rate comes back within its error of
// 2.5. Export, the chooser answered with a file: the report is there, its
// "chi = " block and parameter table those the panel shows, and beside it
// the data, the fitted function and (with python and its plotting library)
// the figure. Export again, the chooser cancelled: nothing is written. Export
// a third time: the chooser opens in the folder of the first answer.
// Then the repository: Import the same data, select its row, "aFit", "Fit":
// the repository's result shows with its own Export, which writes the
// report of the repository's fit. alt+x ends with status 0.
//
// Every step saves a screenshot in the test's run folder ("analyticroad/").
// Every wait is a condition with a generous bound.
#include "roaddriver_e2e.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// The truth: A(t) = kC + kA exp(-kB t), with a fixed noise of sd kNoise.
const double kA = 0.8, kB = 2.5, kC = 0.2, kNoise = 0.004;

std::vector<std::pair<double, double>> points() {
	std::mt19937 rng( 85 );
	std::normal_distribution<double> noise( 0.0, kNoise );
	std::vector<std::pair<double, double>> out;
	for ( int i = 0; i <= 60; i++ ) {
		double t = 0.05 * i;
		out.push_back( { t, kC + kA * exp( -kB * t ) + noise( rng ) } );
	}
	return out;
}

// The older text project: A = B, one experiment of 3 s observing A, its data.
std::string project() {
	std::string out = "model {\n reactions {\n  A = B\n }\n kplus {\n  2\n }\n kminus {\n  0.5\n }\n}\n"
	                  "experiment {\n name = E1\n duration = 3\n initial_concentrations {\n  A = 1\n }\n"
	                  " observables {\n  S1 = A\n }\n}\n"
	                  "empirical_data {\n exp = E1\n obs = S1\n cnt = 61\n data {\n";
	for ( const auto& p : points() ) {
		char line[64];
		snprintf( line, sizeof( line ), "  %g, %.9g\n", p.first, p.second );
		out += line;
	}
	return out + " }\n}\nend_text_segment\n";
}

// The same data as a file to import: a time column and one signal.
std::string dataFile() {
	std::string out = "time\tS1\n";
	for ( const auto& p : points() ) {
		char line[64];
		snprintf( line, sizeof( line ), "%g\t%.9g\n", p.first, p.second );
		out += line;
	}
	return out;
}

// The names of the files in folder.
std::set<std::string> filesIn( const std::string& folder ) {
	std::set<std::string> out;
	if ( DIR* d = opendir( folder.c_str() ) ) {
		while ( dirent* f = readdir( d ) )
			if ( f->d_name[0] != '.' ) out.insert( f->d_name );
		closedir( d );
	}
	return out;
}

// The panel's parameter table: name -> value and error texts.
std::map<std::string, std::pair<std::string, std::string>> panelTable( const road::Layout& l,
                                                                       const std::string& name ) {
	std::map<std::string, std::pair<std::string, std::string>> out;
	std::vector<std::string> cells;
	for ( const road::Widget* w : l.under( l.byName( name ) ) )
		if ( w->cls == "ZUIText" ) cells.push_back( w->text );
	for ( size_t i = 0; i + 2 < cells.size(); i += 3 )
		out[cells[i]] = { cells[i + 1], cells[i + 2] };
	return out;
}

// The number after "key" in text (NAN when it is not there).
double numberAfter( const std::string& text, const std::string& key ) {
	size_t at = text.find( key );
	return at == std::string::npos ? NAN : atof( text.c_str() + at + key.size() );
}

// The report's lines from the one that begins with head to the first empty line.
std::vector<std::string> blockFrom( const std::string& text, const std::string& head ) {
	std::vector<std::string> out;
	size_t at = text.find( "\n" + head );
	if ( at == std::string::npos ) return out;
	for ( size_t b = at + 1; b < text.size(); ) {
		size_t e = text.find( '\n', b );
		std::string line = text.substr( b, e == std::string::npos ? std::string::npos : e - b );
		if ( line.empty() ) break;
		out.push_back( line );
		if ( e == std::string::npos ) break;
		b = e + 1;
	}
	return out;
}

// Checks the report against the panel: its "chi = " line the panel's Chi2
// and Sigma (from the result's text), its table of Param, Value and StdErr
// the panel's parameters, value and error.
void expectReportIsThePanels( const std::string& report, const std::string& resultText,
                              const std::map<std::string, std::pair<std::string, std::string>>& table ) {
	const double chi2 = numberAfter( resultText, "Chi2       = " );
	const double sigma = numberAfter( resultText, "Sigma     = " );
	ASSERT_TRUE( chi2 > 0 && sigma > 0 ) << resultText;
	// The report prints them with six decimals, the panel with six
	// significant digits.
	const double chi = numberAfter( report, "\nchi = " );
	EXPECT_NEAR( sqrt( chi2 ), chi, 1e-5 * sqrt( chi2 ) + 6e-7 ) << report;
	EXPECT_NEAR( sigma, numberAfter( report, "  sigma = " ), 1e-5 * sigma + 6e-7 ) << report;
	std::vector<std::string> rows = blockFrom( report, "Param\tValue\tStdErr" );
	ASSERT_EQ( table.size() + 1, rows.size() ) << report;
	for ( size_t i = 1; i < rows.size(); i++ ) {
		std::vector<std::string> cell;
		for ( size_t b = 0;; ) {
			size_t t = rows[i].find( '\t', b );
			cell.push_back( rows[i].substr( b, t == std::string::npos ? std::string::npos : t - b ) );
			if ( t == std::string::npos ) break;
			b = t + 1;
		}
		ASSERT_EQ( 3u, cell.size() ) << rows[i];
		auto shown = table.find( cell[0] );
		ASSERT_TRUE( shown != table.end() ) << cell[0] << " is not in the panel";
		const double v = atof( shown->second.first.c_str() ), e = atof( shown->second.second.c_str() );
		// The panel shows six significant digits; the report a value with
		// the digits its error supports (down to the error's second).
		EXPECT_NEAR( v, atof( cell[1].c_str() ), 0.05 * e + 1e-5 * fabs( v ) ) << cell[0];
		EXPECT_NEAR( e, atof( cell[2].c_str() ), 1e-5 * fabs( e ) ) << cell[0];
	}
}

// python3 with its plotting library, as the program's plotting bridge runs it.
bool figuresCanBeMade() {
	return e2e::run( "python3 -c 'import matplotlib' >/dev/null 2>&1" ) == 0;
}

} // namespace

TEST( VekAnalyticFitRoad, Driver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	road::Vek vek;
	road::Layout l;
	ASSERT_TRUE( road::startPastTutorial( vek, l, "openProject" ) );
	road::Picture pic;
	const bool figures = figuresCanBeMade();
	const std::string out = vek.dir + "/out";
	ASSERT_EQ( 0, mkdir( out.c_str(), 0755 ) );

	// ---- Open the project
	ASSERT_TRUE( road::openProject( vek, l, vek.dir + "/data/decay.txt",
	                                []( const road::Layout& l ) {
		                                const road::Widget* r = l.byName( "reactionDisplay" );
		                                return r && r->text.find( "A = B" ) != std::string::npos;
	                                } ) )
	    << "the project opens";
	ASSERT_TRUE( vek.layout( l ) );
	// A section the project keeps closed is ticked open.
	for ( auto section : { std::make_pair( "toggleExperimentEditor", "Exp0Obs0aFit" ),
	                       std::make_pair( "toggleDataFitEditor", "performModelFit2" ) } ) {
		ASSERT_TRUE( vek.layout( l ) );
		const road::Widget* box = l.byName( section.first );
		if ( !box || !box->has( 's' ) ) {
			ASSERT_TRUE( vek.tickSection( l, section.first, section.second, false ) ) << l.text();
		}
	}

	// ---- the analytic fit of the experiment's data
	ASSERT_TRUE( vek.press( "Exp0Obs0aFit" ) );
	ASSERT_TRUE(
	    vek.waitLayout( l, []( const road::Layout& l ) { return l.shown( "performAnalyticFit" ); } ) )
	    << "aFit opens the observable's fit options\n"
	    << l.text();
	for ( const char* choice : { "ft2", "dt2" } ) {
		ASSERT_TRUE( vek.press( choice ) ) << choice;
		ASSERT_TRUE( vek.waitFlag( l, choice, 's' ) ) << choice << "\n" << l.text();
	}
	ASSERT_TRUE( vek.press( "performAnalyticFit" ) );
	ASSERT_TRUE( vek.waitLayout(
	    l,
	    []( const road::Layout& l ) {
		    const road::Widget* r = l.byName( "aFitResults0" );
		    const road::Widget* b = l.byName( "exportAnalyticFit" );
		    return r && r->text.find( "Chi2" ) != std::string::npos && b && !b->has( 'd' ) &&
		           l.byName( "lmParamTable0a" );
	    },
	    300 ) )
	    << "the fit's result shows with its Export, enabled\n"
	    << l.text() << vek.output();
	for ( const char* action : { "acceptFit", "refineFit", "exportFit", "discardFit" } )
		EXPECT_FALSE( l.shown( action ) ) << action << ": the model fit's action beside an analytic result\n"
		                                  << l.text();
	const std::string resultText = l.byName( "aFitResults0" )->text;
	const auto table = panelTable( l, "lmParamTable0a" );
	ASSERT_TRUE( table.count( "b1" ) ) << l.text();
	{
		const double b = atof( table.at( "b1" ).first.c_str() ), se = atof( table.at( "b1" ).second.c_str() );
		EXPECT_GT( se, 0 );
		EXPECT_LE( fabs( b - kB ), 3 * se + 1e-3 * kB ) << "the rate within its error of the truth";
	}
	ASSERT_TRUE( vek.scrollIntoView( "exportAnalyticFit" ) );
	ASSERT_TRUE( vek.layout( l ) );
	const road::Widget exportButton = *l.byName( "exportAnalyticFit" );
	EXPECT_TRUE( vek.waitPicture( "analytic-result", pic,
	                              [&]( const road::Picture& p ) {
		                              return p.count( exportButton, []( int r, int g, int b ) {
			                              return r + g + b < 200;
		                              } ) > 10;
	                              } ) )
	    << "the Export button is drawn with its text";
	e2e::writeAtomically( vek.dir + "/layout-analytic.txt", l.text() );

	// ---- Export: the chooser answered
	const std::string report = out + "/decay fit.txt";
	vek.answerChooser( report );
	ASSERT_EQ( 0, vek.click( exportButton ) );
	const std::string eps = out + "/decay fit.eps";
	ASSERT_TRUE( e2e::waitFor(
	    [&]() {
		    return road::nonEmpty( report ) && road::nonEmpty( out + "/decay fit.data.txt" ) &&
		           road::nonEmpty( out + "/decay fit.fn.txt" ) && ( !figures || road::nonEmpty( eps ) );
	    },
	    120 ) )
	    << "the report, the data, the fitted function" << ( figures ? " and the figure" : "" ) << "\n"
	    << vek.chooserRequests() << vek.output();
	EXPECT_NE( std::string::npos, vek.chooserRequests().find( "--save" ) ) << vek.chooserRequests();
	const std::string text = e2e::readAll( report );
	EXPECT_NE( std::string::npos, text.find( "Fit Function : 1 exponential.\n" ) ) << text;
	EXPECT_NE( std::string::npos, text.find( "Data to fit  : Empirical Data.\n" ) ) << text;
	EXPECT_NE( std::string::npos, text.find( "Experiment   : Exp1 (id=" ) ) << text;
	EXPECT_EQ( std::string::npos, text.find( "Fit to Model" ) ) << text;
	expectReportIsThePanels( text, resultText, table );
	if ( figures ) {
		EXPECT_EQ( "%!PS", e2e::readAll( eps ).substr( 0, 4 ) ) << "an EPS figure";
		EXPECT_TRUE( road::nonEmpty( out + "/decay fit.png" ) ) << "its picture beside it";
	} else
		printf( "python3 with matplotlib is not there: the figure is not checked\n" );
	EXPECT_TRUE( vek.waitPicture( "exported", pic, []( const road::Picture& ) { return true; } ) );
	EXPECT_FALSE( road::boxButtonOf( l, "Failed Export", "OK" ) ) << l.text();

	// ---- Export again, the chooser cancelled: nothing is written. The
	// third Export shows the program went on; its chooser opens in the
	// folder of the first answer.
	const std::set<std::string> before = filesIn( out );
	const std::string reportBytes = e2e::readAll( report );
	auto requests = [&]() {
		std::string r = vek.chooserRequests();
		return (size_t)std::count( r.begin(), r.end(), '\n' );
	};
	const size_t asked = requests();
	ASSERT_EQ( 0, vek.click( exportButton ) ); // no answer left: the chooser cancels
	ASSERT_TRUE( e2e::waitFor( [&]() { return requests() == asked + 1; }, 120 ) ) << vek.chooserRequests();
	// The program waits for its chooser: a section's box flipped shows it
	// has gone on, and the next answer is not taken by the cancelled one.
	ASSERT_TRUE( vek.scrollIntoView( "toggleChiScapeEditor" ) );
	ASSERT_TRUE( vek.layout( l ) );
	const bool chiscapeOpen = l.byName( "toggleChiScapeEditor" )->has( 's' );
	ASSERT_EQ( 0, vek.click( *l.byName( "toggleChiScapeEditor" ) ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             [&]( const road::Layout& l ) {
		                             const road::Widget* b = l.byName( "toggleChiScapeEditor" );
		                             return b && b->has( 's' ) != chiscapeOpen;
	                             } ) )
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "cancelled", pic, []( const road::Picture& ) { return true; } ) );
	const std::string second = out + "/second.txt";
	vek.answerChooser( second );
	ASSERT_TRUE( vek.press( "exportAnalyticFit" ) );
	ASSERT_TRUE( e2e::waitFor(
	    [&]() { return road::nonEmpty( second ) && road::nonEmpty( out + "/second.fn.txt" ); }, 120 ) )
	    << vek.chooserRequests() << vek.output();
	std::set<std::string> after = filesIn( out );
	for ( const std::string& name : before )
		after.erase( name );
	for ( const std::string& name : after )
		EXPECT_EQ( 0u, name.rfind( "second.", 0 ) ) << name << ": written by the cancelled Export?";
	EXPECT_EQ( reportBytes, e2e::readAll( report ) ) << "the first report is as it was";
	{
		std::string r = vek.chooserRequests();
		std::string last = r.substr( r.rfind( '\n', r.size() - 2 ) + 1 );
		EXPECT_NE( std::string::npos, last.find( "--filename=" + out + "/" ) ) << "the folder remembered\n"
		                                                                       << r;
	}

	// ---- the repository's data: Import, select the row, aFit, Fit, Export
	ASSERT_TRUE( vek.scrollIntoView( "repoImport" ) );
	ASSERT_TRUE( vek.layout( l ) );
	vek.answerChooser( vek.dir + "/data/decay data.txt" );
	ASSERT_EQ( 0, vek.click( *l.byName( "repoImport" ) ) );
	ASSERT_TRUE(
	    vek.waitLayout( l, []( const road::Layout& l ) { return l.seen( "mapperImportButton2" ); } ) )
	    << l.text() << vek.chooserRequests();
	ASSERT_EQ( 0, vek.click( *l.byName( "mapperImportButton2" ) ) );
	ASSERT_TRUE(
	    vek.waitLayout( l, []( const road::Layout& l ) { return !l.shown( "mapperImportButton2" ); } ) )
	    << l.text();
	// The project's own data have a row too: the import's row names its file.
	auto importedRow = []( const road::Layout& l ) -> std::string {
		const road::Widget* list = l.byName( "dataList" );
		if ( !list ) return "";
		for ( const road::Widget* w : l.under( list ) ) {
			if ( w->depth != list->depth + 1 || w->cls != "ZUIPanel" ) continue;
			for ( const road::Widget* c : l.under( w ) )
				if ( c->text.find( "decay data.txt" ) != std::string::npos ) return w->name;
		}
		return "";
	};
	// The list settled: a row's name lasts until the list is made again.
	ASSERT_TRUE(
	    vek.waitLayout( l, [&]( const road::Layout& l ) { return l.settled && !importedRow( l ).empty(); } ) )
	    << "the imported data has a repository row\n"
	    << l.text();
	const std::string rowName = importedRow( l );
	ASSERT_TRUE( vek.press( rowName ) );
	ASSERT_TRUE( vek.press( "repoFit" ) );
	ASSERT_TRUE(
	    vek.waitLayout( l, []( const road::Layout& l ) { return l.shown( "rd_performAnalyticFit" ); } ) )
	    << "aFit opens the repository's fitting panel\n"
	    << l.text();
	if ( !l.byName( "rd_ft2" )->has( 's' ) ) {
		ASSERT_TRUE( vek.press( "rd_ft2" ) );
		ASSERT_TRUE( vek.waitFlag( l, "rd_ft2", 's' ) ) << l.text();
	}
	ASSERT_TRUE( vek.press( "rd_performAnalyticFit" ) );
	ASSERT_TRUE( vek.waitLayout(
	    l,
	    []( const road::Layout& l ) {
		    const road::Widget* r = l.byName( "rFitResults0" );
		    const road::Widget* b = l.byName( "rd_exportAnalyticFit" );
		    return r && r->text.find( "Chi2" ) != std::string::npos && b && !b->has( 'd' ) &&
		           l.byName( "lmParamTable0r" );
	    },
	    300 ) )
	    << "the repository fit's result shows with its Export, enabled\n"
	    << l.text() << vek.output();
	const std::string repoText = l.byName( "rFitResults0" )->text;
	const auto repoTable = panelTable( l, "lmParamTable0r" );
	ASSERT_TRUE( vek.scrollIntoView( "rd_exportAnalyticFit" ) );
	ASSERT_TRUE( vek.layout( l ) );
	EXPECT_TRUE( vek.waitPicture( "repository-result", pic, []( const road::Picture& ) { return true; } ) );
	const std::string repoReport = out + "/repository.txt";
	vek.answerChooser( repoReport );
	ASSERT_EQ( 0, vek.click( *l.byName( "rd_exportAnalyticFit" ) ) );
	ASSERT_TRUE( e2e::waitFor(
	    [&]() {
		    return road::nonEmpty( repoReport ) && road::nonEmpty( out + "/repository.fn.txt" ) &&
		           ( !figures || road::nonEmpty( out + "/repository.eps" ) );
	    },
	    120 ) )
	    << vek.chooserRequests() << vek.output();
	const std::string repoWritten = e2e::readAll( repoReport );
	EXPECT_NE( std::string::npos, repoWritten.find( "Experiment   : (None - Fitting Repository Data)\n" ) )
	    << repoWritten;
	expectReportIsThePanels( repoWritten, repoText, repoTable );
	EXPECT_TRUE( vek.waitPicture( "repository-exported", pic, []( const road::Picture& ) { return true; } ) );

	EXPECT_TRUE( road::quitsWithStatus0( vek ) );
}

// The test: the application folder (the program as built, the shipped core
// folder, the scripted chooser, a fresh HOME), the project and the data
// file, then the driver under a virtual X server of its own at 1280 x 1024.
TEST( VekAnalyticFitRoad, AnAnalyticFitIsExportedByItsOwnButtonAndACancelWritesNothing ) {
	ROAD_SKIP_UNLESS_PLAIN_TEST_ROLE();
	std::string dir, shots;
	ASSERT_TRUE( road::makeAppFolder( "/tmp/vekanalyticroad", "analyticroad", dir, shots ) );
	e2e::writeAtomically( dir + "/data/decay.txt", project() );
	e2e::writeAtomically( dir + "/data/decay data.txt", dataFile() );
	// The figures are drawn by the system's python, as the figure tests
	// find it: /usr/bin first on the PATH the driver and the program get.
	const std::string path = e2e::env( "PATH" );
	setenv( "PATH", ( "/usr/bin:" + path ).c_str(), 1 );
	road::runDriverAndTidy( dir, shots, "VekAnalyticFitRoad.Driver" );
	setenv( "PATH", path.c_str(), 1 );
}
