// The text export of simulations and fits, read back against the traces
// it was given and against closed forms: A -> B with k = 1 from A = 1
// gives A(t) = exp(-t), so data exp(-t) + 0.01 leave unweighted residuals
// of 0.01 and, with sigma 0.005 per point, weighted residuals of 2. Cases:
// the file family (no data; shared and separate time columns; series and
// experiment headers; tabs on and off; padding; "exportName"; sigma; the
// header switch; the bounds and SVD files removed when not asked for), an
// unopenable file stopping the family with the box, the analytic-fit
// export, and the figure made by the shipped script from the files written
// (exit 0, an EPS header, a PNG that is not blank).
#include "chiscapefixture.h"
#include "figurecheck.h"
#include "importedtrace.h"
#include "queuedmessages.h"
#include "simsystem.h"
#include "tuningvars.h"

#include "_vek.h"
#include "kineticbase.h"
#include "kineticbase_util.h"
#include "ui_chiscapebounds.h"
#include "vek_chiscape_data.h"
#include "fitset.h"
#include "vek_exp.h"
#include "vek_globals.h"
#include "vek_plotbridge.h"
#include "vek_textexport.h"
#include "vek_vars.h"
#include "view_expdraw.h"
#include "wholeexport.h"
#include "zbitmapdesc.h"
#include "zfiles.h"
#include "zgraphfile.h"
#include "zhostglobals.h"
#include "zmsg.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readFile( const std::string& path ) {
	std::ifstream in( path, std::ios::binary );
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

bool exists( const std::string& path ) {
	struct stat st;
	return stat( path.c_str(), &st ) == 0;
}

std::vector<std::string> linesOf( const std::string& text ) {
	std::vector<std::string> out;
	std::stringstream s( text );
	for ( std::string line; std::getline( s, line ); )
		out.push_back( line );
	return out;
}

std::vector<std::string> words( const std::string& line ) {
	std::vector<std::string> out;
	std::stringstream s( line );
	for ( std::string w; s >> w; )
		out.push_back( w );
	return out;
}

// The cells of a padded line (exportCellWidth characters each), blanks trimmed.
std::vector<std::string> padded( const std::string& line ) {
	std::vector<std::string> out;
	const size_t w = (size_t)exportCellWidth;
	for ( size_t i = 0; i < line.size(); i += w ) {
		std::string c = line.substr( i, w );
		while ( !c.empty() && c.back() == ' ' )
			c.pop_back();
		out.push_back( c );
	}
	return out;
}

// A folder of its own below the working folder.
std::string freshFolder( const char* stem ) {
	char cwd[1024];
	if ( !getcwd( cwd, sizeof( cwd ) ) ) return ".";
	std::string pattern = std::string( cwd ) + "/" + stem + "XXXXXX";
	std::vector<char> buf( pattern.begin(), pattern.end() );
	buf.push_back( 0 );
	return mkdtemp( buf.data() ) ? std::string( buf.data() ) : std::string( "." );
}

class TextExport : public ::testing::Test {
  public:
	SimSystemT<DravonSystem> sim;
	std::string dir;

	void SetUp() override {
		resetTuningVariables();
		Vek_simExportUseTabs = 0; // padded cells unless a case asks for tabs
		Vek_simExportN = 10;
		pythonInitialized = 1; // no figure unless a case asks for one
		pythonAvailable = 0;
		while ( ZHashTable* m = zMsgDequeue() )
			delete m;
		dir = freshFolder( "export" );
	}
	void TearDown() override {
		while ( ZHashTable* m = zMsgDequeue() )
			delete m;
		pythonInitialized = pythonAvailable = 0;
	}

	// A -> B (k = 1, no way back), A = 1 at the start, over [0, 4]; the
	// observables given, each plotted.
	KineticExperiment& build( std::vector<const char*> observables, int experiments = 1 ) {
		EXPECT_EQ( 1, sim.build( "A = B", experiments ) );
		for ( int i = 0; i < experiments; i++ ) {
			sim.e( i ).mixsteps[0].duration = 4.0;
			for ( const char* o : observables )
				sim.e( i ).observableInstructions.add( strdup( o ) );
			for ( size_t k = 0; k < observables.size(); k++ )
				sim.e( i ).properties.putI( kineticFormat( "obs%d-plot", (int)k ).c_str(), 1 );
			sim.e( i ).properties.putS( "name", kineticFormat( "Experiment %d", i + 1 ).c_str() );
		}
		finish();
		return sim.e( 0 );
	}
	// The parameter table rebuilt after a change of experiments or steps:
	// k = 1 forward, 0 back, A = 1 in the first step of every experiment.
	void finish() {
		sim.rebuild();
		sim.rate( 0, 1.0 );
		sim.rate( 1, 0.0 );
		for ( int i = 0; i < sim.s.experiments.count; i++ )
			sim.ic( i, 0, "A", 1.0 );
		sim.compile();
	}
	// Measured data of observable slot: exp(-t) + offset at the times.
	KineticTrace& data( KineticExperiment& e, int slot, std::vector<double> times, double offset = 0.01,
	                    double sigma = 0 ) {
		while ( e.measured.count <= slot )
			e.measured.add( nullptr );
		delete e.measured.items[slot];
		KineticTrace* t = new KineticTrace( 1, (int)times.size() + 1 );
		for ( double x : times ) {
			double v = exp( -x ) + offset;
			t->add( x, &v, nullptr, sigma > 0 ? &sigma : nullptr );
		}
		e.measured.items[slot] = t;
		e.ownsMeasured = 1;
		return *t;
	}
	std::string base() { return dir + "/run-sim.txt"; }
	std::string file( const char* ext ) { return dir + "/run-sim" + ext; }
	int run( KineticExperiment& e ) { return exportDravonSimulation( &e, base().c_str(), "" ); }
	// The boxes queued so far, a line "title: text" each (taken off the queue).
	static std::string boxesSaid() {
		std::string said;
		for ( ZHashTable* m : queuedOf( "Vek_MessageBox" ) ) {
			QueuedBox b;
			readQueuedBox( m, b );
			said += b.title + ": " + b.text + "\n";
			delete m;
		}
		return said;
	}
};

// ---------------------------------------------------------------- the file family

TEST_F( TextExport, WithoutDataOnlyTheSimulationAndItsDescriptionAreWritten ) {
	KineticExperiment& e = build( { "A", "B" } );
	// Stale files of an earlier export go.
	for ( const char* ext : { ".res.txt", ".csbounds.txt", ".svd.txt" } )
		std::ofstream( file( ext ) ) << "old\n";
	EXPECT_EQ( 1, run( e ) );
	for ( const char* ext : { ".data.txt", ".res.txt", ".resu.txt", ".csbounds.txt", ".svd.txt" } )
		EXPECT_FALSE( exists( file( ext ) ) ) << ext;
	ASSERT_TRUE( exists( file( ".txt" ) ) );
	EXPECT_EQ( "Experiment 1  exported from file ''.\n\n", readFile( file( ".info.txt" ) ) );
	// Vek_simExportN + 1 points from 0 to 4, one time column, A = exp(-t), B = 1 - A.
	std::vector<std::string> lines = linesOf( readFile( file( ".txt" ) ) );
	ASSERT_EQ( 12u, lines.size() );
	EXPECT_EQ( ( std::vector<std::string>{ "Time", "S0", "S1" } ), words( lines[0] ) );
	for ( int k = 0; k <= 10; k++ ) {
		std::vector<std::string> w = words( lines[(size_t)k + 1] );
		ASSERT_EQ( 3u, w.size() );
		double t = atof( w[0].c_str() );
		EXPECT_NEAR( 0.4 * k, t, 1e-5 );
		EXPECT_NEAR( exp( -t ), atof( w[1].c_str() ), 2e-4 );
		EXPECT_NEAR( 1 - exp( -t ), atof( w[2].c_str() ), 2e-4 );
	}
	EXPECT_EQ( 0u, countOf( "Vek_MessageBox" ) );
}

// A decay of 1e-9 read back through the text import: the curve, not zeros.
TEST_F( TextExport, ASmallDecayReadsBackThroughTheImport ) {
	KineticExperiment& e = build( { "A" } );
	sim.ic( 0, 0, "A", 1e-9 );
	sim.compile();
	ASSERT_EQ( 1, run( e ) );
	std::string text = readFile( file( ".txt" ) );
	ProjectData back;
	KineticTrace* t = nullptr;
	ASSERT_TRUE( importOneTrace( text, back, t ) );
	ASSERT_TRUE( t );
	ASSERT_EQ( 11, t->cols ) << text;
	for ( int k = 0; k < t->cols; k++ ) {
		EXPECT_NEAR( 0.4 * k, t->time[k], 1e-12 );
		EXPECT_NEAR( 1e-9 * exp( -t->time[k] ), t->data[k], 1e-9 * 2e-4 ) << text;
	}
}

TEST_F( TextExport, DataAndResidualsAgainstTheClosedForm ) {
	KineticExperiment& e = build( { "A", "A", "A" } );
	data( e, 0, { 0.5, 1, 2 } );
	data( e, 1, { 0.5, 1, 2 } );            // the same times: no time column of its own
	data( e, 2, { 0.25, 3 }, 0.01, 0.005 ); // other times: a time column of its own
	EXPECT_EQ( 1, run( e ) );
	std::vector<std::string> lines = linesOf( readFile( file( ".data.txt" ) ) );
	ASSERT_EQ( 4u, lines.size() );
	EXPECT_EQ( ( std::vector<std::string>{ "Time", "S0", "S1", "Time", "S2" } ), words( lines[0] ) );
	// The measured values as given; the shorter column padded with NaN.
	// The measured values as given, to ten digits (exp(-t) + 0.01 by hand);
	// the shorter column padded with NaN.
	EXPECT_EQ( ( std::vector<std::string>{ "0.5", "0.6165306597", "0.6165306597", "0.25", "0.7888007831" } ),
	           padded( lines[1] ) );
	EXPECT_EQ( ( std::vector<std::string>{ "2", "0.1453352832", "0.1453352832", "NaN", "NaN" } ),
	           padded( lines[3] ) );
	// Unweighted residuals: data minus exp(-t), 0.01 everywhere.
	for ( const char* ext : { ".resu.txt", ".res.txt" } ) {
		std::vector<std::string> r = linesOf( readFile( file( ext ) ) );
		ASSERT_EQ( 4u, r.size() ) << ext;
		for ( size_t k = 1; k < r.size(); k++ ) {
			std::vector<std::string> w = padded( r[k] );
			ASSERT_EQ( 5u, w.size() ) << r[k];
			for ( size_t c : { (size_t)1, (size_t)2 } )
				EXPECT_NEAR( 0.01, atof( w[c].c_str() ), 1e-4 ) << ext << " row " << k;
			if ( w[4] != "NaN" ) {
				// The sigma-carrying column is weighted by its sigma in ".res.txt".
				double expect = std::string( ext ) == ".res.txt" ? 2.0 : 0.01;
				EXPECT_NEAR( expect, atof( w[4].c_str() ), expect * 1e-2 ) << ext << " row " << k;
			}
		}
	}
}

struct HeaderCase {
	const char* name;
	int experiments;   // masters (plotted combined when more than one)
	int seriesMembers; // members per master (1: no series)
	int tabs;
	int header;
	const char* exportName; // stored on the first data trace, or null
	std::vector<std::string> expectHeader;
};

class TextExportHeaders : public TextExport, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P( TextExportHeaders, HeaderLinesAndCells ) {
	const HeaderCase& c = GetParam();
	Vek_simExportUseTabs = c.tabs;
	Vek_simExportHeader = c.header;
	KineticExperiment& first = build( { "A" }, c.experiments );
	for ( int i = 0; i < c.experiments; i++ ) {
		KineticExperiment& e = sim.e( i );
		if ( c.experiments > 1 ) e.properties.putI( "plotCombined", 1 );
		data( e, 0, { 1, 2 } );
	}
	if ( c.seriesMembers > 1 ) {
		for ( int m = 1; m < c.seriesMembers; m++ ) {
			KineticExperiment* s = sim.s.copyExperiment( &first, 1, 1 );
			s->slaveToExperimentId = first.id;
		}
		finish();
	}
	if ( c.exportName ) first.measured.items[0]->properties.putS( "exportName", c.exportName );
	ASSERT_EQ( 1, run( first ) );
	std::string text = readFile( file( ".data.txt" ) );
	std::vector<std::string> lines = linesOf( text );
	size_t headerLines = c.expectHeader.size();
	ASSERT_EQ( headerLines + 2, lines.size() ) << text;
	for ( size_t i = 0; i < headerLines; i++ )
		EXPECT_EQ( c.expectHeader[i], lines[i] ) << c.name << " line " << i;
	std::string row = lines[headerLines];
	if ( c.tabs ) {
		// Every cell ends in a tab; no blank anywhere.
		EXPECT_EQ( std::string::npos, row.find( ' ' ) );
		EXPECT_EQ( '\t', row.back() );
	} else {
		EXPECT_EQ( 0u, row.size() % exportCellWidth );
		EXPECT_EQ( std::string::npos, row.find( '\t' ) );
	}
}

std::string cells( std::vector<const char*> list ) {
	std::string out;
	for ( const char* c : list ) {
		std::string s = c;
		s.append( exportCellWidth - s.size(), ' ' );
		out += s;
	}
	return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextExportHeaders,
    ::testing::Values(
        HeaderCase{ "single", 1, 1, 0, 1, nullptr, { cells( { "Time", "S0" } ) } },
        HeaderCase{ "tabs", 1, 1, 1, 1, nullptr, { "Time\tS0\t" } },
        HeaderCase{ "no header", 1, 1, 0, 0, nullptr, {} },
        HeaderCase{ "export name", 1, 1, 0, 1, "A (uM)", { cells( { "Time", "A (uM)" } ) } },
        HeaderCase{ "series",
                    1,
                    2,
                    0,
                    1,
                    nullptr,
                    { cells( { "", "Series1", "Series2" } ), cells( { "Time", "S0", "S0" } ) } },
        HeaderCase{ "experiments",
                    2,
                    1,
                    0,
                    1,
                    nullptr,
                    { cells( { "", "Experiment1", "Experiment2" } ), cells( { "Time", "S0", "S0" } ) } },
        HeaderCase{ "experiments, tabs",
                    2,
                    1,
                    1,
                    1,
                    nullptr,
                    { "\tExperiment1\tExperiment2\t", "Time\tS0\tS0\t" } } ),
    []( const ::testing::TestParamInfo<HeaderCase>& i ) {
	    std::string n = i.param.name;
	    for ( char& ch : n )
		    if ( !isalnum( (unsigned char)ch ) ) ch = '_';
	    return n;
    } );

TEST_F( TextExport, SigmaColumnsAndTheSigmaLine ) {
	Vek_simExportDataSigma = 1;
	KineticExperiment& e = build( { "A" } );
	KineticTrace& t = data( e, 0, { 1, 2 }, 0.0, 0.25 );
	t.properties.putS( "sigmaAvgExternal", "0.5" );
	ASSERT_EQ( 1, run( e ) );
	std::vector<std::string> lines = linesOf( readFile( file( ".data.txt" ) ) );
	ASSERT_EQ( 4u, lines.size() );
	EXPECT_EQ( cells( { "Sigma", "0.5", "*" } ), lines[0] );
	EXPECT_EQ( cells( { "Time", "S0", "sigma" } ), lines[1] );
	EXPECT_EQ( cells( { "1", "0.3678794412", "0.25" } ), lines[2] );
	EXPECT_EQ( cells( { "2", "0.1353352832", "0.25" } ), lines[3] );
}

TEST_F( TextExport, ASelectedMixingStepShiftsTheDataTimes ) {
	KineticExperiment& e = build( { "A" } );
	sim.addMixstep( 0, 1.0, 2.0 );
	e.mixstepDomain = 1; // the second step starts at 4
	finish();
	data( e, 0, { 4.5, 5 } );
	ASSERT_EQ( 1, run( e ) );
	std::vector<std::string> lines = linesOf( readFile( file( ".data.txt" ) ) );
	ASSERT_EQ( 3u, lines.size() );
	EXPECT_EQ( "0.5", padded( lines[1] )[0] );
	EXPECT_EQ( "1", padded( lines[2] )[0] );
	EXPECT_EQ( "Experiment 1 Mixstep 2 exported from file ''.\n\n", readFile( file( ".info.txt" ) ) );
}

TEST_F( TextExport, AnUnopenableFileStopsTheFamilyWithTheBox ) {
	KineticExperiment& e = build( { "A" } );
	data( e, 0, { 1, 2 } );
	// A folder where ".res.txt" would go: it cannot be opened for writing.
	mkdir( file( ".res.txt" ).c_str(), 0755 );
	EXPECT_EQ( 0, run( e ) );
	EXPECT_TRUE( exists( file( ".data.txt" ) ) );
	for ( const char* ext : { ".resu.txt", ".txt", ".info.txt" } )
		EXPECT_FALSE( exists( file( ext ) ) ) << ext;
	std::vector<ZHashTable*> boxes = queuedOf( "Vek_MessageBox" );
	ASSERT_EQ( 1u, boxes.size() );
	QueuedBox box;
	ASSERT_TRUE( readQueuedBox( boxes[0], box ) );
	EXPECT_EQ( "Failed Export", box.title );
	EXPECT_EQ( std::string( saveErrorMsg ) + "\n\n'" + file( ".res.txt" ) +
	               "' cannot be written: it is a folder, not a file.",
	           box.text );
	for ( ZHashTable* m : boxes )
		delete m;
}

// Under a file-size limit of half of the simulation file, over an older
// family and into an empty folder: the data, residual and description files
// (smaller than the limit) are written whole, the simulation file is
// refused with the box naming the cause and keeps its older content.
TEST_F( TextExport, UnderAFileSizeLimitEachFileIsWholeOrRefused ) {
	KineticExperiment& e = build( { "A" } );
	std::vector<double> times;
	for ( int i = 1; i <= 100; i++ )
		times.push_back( 0.03125 * i );
	data( e, 0, times );
	Vek_simExportN = 400;
	checkWholeOrRefused( dir + "/limit", [&]( const std::string& folder ) {
		std::string said = exportDravonSimulation( &e, ( folder + "/run-sim.txt" ).c_str(), "" )
		                       ? ""
		                       : "the export failed\n";
		return said + boxesSaid();
	} );
}

// The lines added to an option file keep its lines; under a file-size
// limit the file is as it was, the cause named, no temporary file left.
TEST_F( TextExport, AppendingToAFileWritesItWholeOrLeavesItAsItWas ) {
	std::string cfg = dir + "/opts.cfg";
	std::string reason;
	ASSERT_EQ( 1, appendFileWhole( cfg, "font_size 12\n", reason ) ) << reason;
	ASSERT_EQ( 1, appendFileWhole( cfg, "plot_residuals 1\n", reason ) ) << reason;
	EXPECT_EQ( "font_size 12\nplot_residuals 1\n", readFile( cfg ) );
	std::string more( 100, 'x' );
	std::string said = wholeExportUnderLimit( 64, [&]() -> std::string {
		std::string why;
		return appendFileWhole( cfg, more + "\n", why ) ? "appended" : why;
	} );
	EXPECT_EQ( "'" + cfg + "' could not be written: File too large.  The file there is as it was.", said );
	EXPECT_EQ( "font_size 12\nplot_residuals 1\n", readFile( cfg ) );
	EXPECT_EQ( ( std::map<std::string, std::string>{ { "opts.cfg", "font_size 12\nplot_residuals 1\n" } } ),
	           wholeExportFiles( dir ) );
	// What is not a file is refused before anything is written.
	EXPECT_EQ( 0, appendFileWhole( dir, "x\n", reason ) );
	EXPECT_NE( std::string::npos, reason.find( "folder" ) ) << reason;
}

TEST_F( TextExport, BoundsAndSVDFilesAreRemovedWhenNothingIsAskedOrFound ) {
	KineticExperiment& e = build( { "A" } );
	for ( int asked : { 0, 1 } ) {
		Vek_PlotChiScapeBoundsTraces = asked; // asked, but no ChiScape analysis holds fits
		for ( const char* ext : { ".csbounds.txt", ".svd.txt" } )
			std::ofstream( file( ext ) ) << "old\n";
		EXPECT_EQ( 1, run( e ) );
		EXPECT_FALSE( exists( file( ".csbounds.txt" ) ) ) << asked;
		EXPECT_FALSE( exists( file( ".svd.txt" ) ) ) << asked;
	}
}

TEST_F( TextExport, AnOptionFileSendsTheTextFilesBesideIt ) {
	KineticExperiment& e = build( { "A" } );
	data( e, 0, { 1, 2 } );
	std::string cfgFolder = dir + "/Text & cfg files";
	mkdir( cfgFolder.c_str(), 0755 );
	std::string cfg = cfgFolder + "/run-sim.cfg";
	std::ofstream( cfg ) << "font_size 12\n";
	ASSERT_EQ( 1, exportDravonSimulation( &e, base().c_str(), cfg.c_str() ) );
	EXPECT_TRUE( exists( dir + "/Histograms" ) );
	EXPECT_TRUE( exists( cfgFolder + "/run-sim.data.txt" ) );
	EXPECT_TRUE( exists( cfgFolder + "/run-sim.txt" ) );
	EXPECT_FALSE( exists( file( ".data.txt" ) ) );
	// Without python nothing is appended to the option file.
	EXPECT_EQ( "font_size 12\n", readFile( cfg ) );
}

TEST_F( TextExport, TheFitsWithinTheChiScapeBoundsAgainstTheClosedForm ) {
	// Bounds at 1.2 x the best chi2 of 5: k+1 from 1.6 to 4 (k-1 = 3 there),
	// k-1 from 2.9 to 3 (k+1 = 2 there).
	projectOptions.clear();
	chiscapeBase( gChiScapeData );
	chiscapeBoundarySet( gChiScapeData, "k+1", { { 1, 9 }, { 1.6, 5.4 }, { 2, 5 }, { 4, 5.8 } } );
	chiscapeBoundarySet( gChiScapeData, "k-1", { { 2.9, 5.1 }, { 3, 5 }, { 6, 8 } } );
	projectOptions.putD( "chiscapeColorBoundary", 1.2 );
	Vek_PlotChiScapeBoundsTraces = 1;
	KineticExperiment& e = build( { "A" } );
	ASSERT_EQ( 1, run( e ) );
	// The fits the bounds name, in their order (they belong to the analysis).
	std::vector<std::pair<double, double>> rates;
	{
		FitSet set;
		getFitsWithinCurrentChiScapeBounds( set );
		for ( int i = 0; i < set.fitCount; i++ )
			rates.push_back( { set.ppFitData[i]->paramByName( "k+1" )->bestFitValue,
			                   set.ppFitData[i]->paramByName( "k-1" )->bestFitValue } );
		set.fitCount = 0;
	}
	gChiScapeData.clear();
	projectOptions.clear();
	std::set<std::pair<double, double>> distinct( rates.begin(), rates.end() );
	EXPECT_GE( distinct.size(), 3u ); // fits of both sets, at more than one rate
	std::vector<std::string> lines = linesOf( readFile( file( ".csbounds.txt" ) ) );
	ASSERT_EQ( 12u, lines.size() ); // the titles and Vek_simExportN + 1 rows
	// One time column shared by the fits, each named for its observable and member.
	std::vector<std::string> titles = words( lines[0] );
	ASSERT_EQ( rates.size() + 1, titles.size() );
	EXPECT_EQ( "Time", titles[0] );
	// A = B from A = 1: A(t) = (k- + k+ exp(-(k+ + k-) t)) / (k+ + k-).
	for ( size_t c = 1; c < titles.size(); c++ ) {
		EXPECT_EQ( "S0a", titles[c] );
		double kp = rates[c - 1].first, km = rates[c - 1].second;
		for ( size_t k = 1; k < lines.size(); k++ ) {
			std::vector<std::string> w = words( lines[k] );
			double t = atof( w[0].c_str() ), a = atof( w[c].c_str() );
			EXPECT_NEAR( ( km + kp * exp( -( kp + km ) * t ) ) / ( kp + km ), a, 1e-3 ) << c << " " << t;
		}
	}
}

TEST_F( TextExport, TheSVDAmplitudesFitIsWrittenOnlyWhenShown ) {
	// One plain observable and one transformed (a weighted sum fitted to the
	// first SVD amplitude); the fitted amplitude is the overlay after it.
	KineticExperiment& e = build( { "A", "svd_111*A" } );
	e.properties.putI( "plotTransformedObservables", 2 );
	KineticTrace* overlay = new KineticTrace( 1, 4 );
	for ( double t : { 0.5, 1.0, 2.0 } ) {
		double v = 10 * t + 1;
		overlay->add( t, &v );
	}
	setExperimentPlotOverlay( e.id, 1, overlay );
	for ( int shown : { 1, 0 } ) {
		Vek_PlotBestModelFit = shown;
		ASSERT_EQ( 1, run( e ) );
		EXPECT_EQ( shown == 1, exists( file( ".svd.txt" ) ) ) << shown;
		if ( shown ) {
			EXPECT_EQ( cells( { "Time", "S1" } ) + "\n" + cells( { "0.5", "6" } ) + "\n" +
			               cells( { "1", "11" } ) + "\n" + cells( { "2", "21" } ) + "\n",
			           readFile( file( ".svd.txt" ) ) );
		}
	}
	clearExperimentPlotOverlays();
}

// ---------------------------------------------------------------- pulse-chase and equilibrium

// A + B = C (kp forward, km back) carried from (a, b, c) over T by the
// classical fourth-order Runge-Kutta rule in steps of 1e-4: an integration
// of its own, far finer than the error the checks allow.
void bindingRK4( double kp, double km, double& a, double& b, double& c, double T ) {
	int n = (int)ceil( T / 1e-4 );
	double h = T / n;
	auto rate = [&]( double A, double B, double C ) { return kp * A * B - km * C; };
	for ( int i = 0; i < n; i++ ) {
		double k1 = rate( a, b, c );
		double k2 = rate( a - h / 2 * k1, b - h / 2 * k1, c + h / 2 * k1 );
		double k3 = rate( a - h / 2 * k2, b - h / 2 * k2, c + h / 2 * k2 );
		double k4 = rate( a - h * k3, b - h * k3, c + h * k3 );
		double d = h / 6 * ( k1 + 2 * k2 + 2 * k3 + k4 );
		a -= d, b -= d, c += d;
	}
}

// C at equilibrium of A + B = C with totals A0, B0 and Kd = km / kp.
double boundAtEquilibrium( double A0, double B0, double Kd ) {
	double S = A0 + B0 + Kd;
	return 2.0 * A0 * B0 / ( S + sqrt( S * S - 4.0 * A0 * B0 ) );
}

// The rows of a written table as numbers (its header lines left out).
std::vector<std::vector<double>> numberRows( const std::string& text ) {
	std::vector<std::vector<double>> rows;
	for ( const std::string& line : linesOf( text ) ) {
		std::vector<std::string> w = words( line );
		std::vector<double> row;
		for ( const std::string& x : w ) {
			char* end = nullptr;
			double v = strtod( x.c_str(), &end );
			if ( end == x.c_str() || *end ) break;
			row.push_back( v );
		}
		if ( !w.empty() && row.size() == w.size() ) rows.push_back( row );
	}
	return rows;
}

// A + B = C (k+ 10, k- 1), a pulse of A = B = 1 for 1 s, then a chase that
// dilutes by half for 0.1 s, observable ">C": the export holds the curve
// the plot shows, C after the chase from each pulse time (0.1595 at 0
// rising to 0.3496), flat through the chase step, not the plain time course
// (0 to 0.729) that the master alone simulates.
TEST_F( TextExport, APulseChaseExportsTheChasedCurve ) {
	const double kp = 10, km = 1, dilution = 0.5, chase = 0.1;
	ASSERT_EQ( 1, sim.build( "A + B = C" ) );
	KineticExperiment& m = sim.e( 0 );
	m.mixsteps[0].duration = 1.0;
	sim.addMixstep( 0, dilution, chase );
	m.properties.putI( "isPulseChase", 1 );
	m.properties.putS( "name", "Experiment 1" );
	m.observableInstructions.add( strdup( ">C" ) );
	m.properties.putI( "obs0-plot", 1 );
	ASSERT_TRUE( sim.s.addSeriesExperiment( 0, -1, 1, 0 ) );
	sim.rebuild();
	sim.rate( 0, kp );
	sim.rate( 1, km );
	sim.ic( 0, 0, "A", 1.0 );
	sim.ic( 0, 0, "B", 1.0 );
	sim.compile();
	ASSERT_EQ( 1, run( m ) );
	auto chased = [&]( double t ) {
		double a = 1, b = 1, c = 0;
		bindingRK4( kp, km, a, b, c, t );
		a *= dilution, b *= dilution, c *= dilution;
		bindingRK4( kp, km, a, b, c, chase );
		return c;
	};
	std::string text = readFile( file( ".txt" ) );
	std::vector<std::vector<double>> rows = numberRows( text );
	ASSERT_EQ( 22u, rows.size() ) << text; // Vek_simExportN + 1 points in each of the two steps
	EXPECT_NEAR( 0.15950, rows.front()[1], 5e-5 ) << text;
	EXPECT_NEAR( 0.34956, rows.back()[1], 5e-5 ) << text;
	for ( const std::vector<double>& r : rows ) {
		ASSERT_EQ( 2u, r.size() );
		// Between the pulse times the plot draws straight lines, and so
		// does the export: the check allows for that.
		EXPECT_NEAR( chased( fmin( r[0], 1.0 ) ), r[1], 2e-3 ) << "time " << r[0];
	}
}

// A = 1 titrated with B from 0.1 to 10 in 10 points: the export writes the
// ten equilibria the titration computed (the closed-form quadratic), not 200
// values interpolated between them, on the titrant's axis, titled so; also
// after a first mixing step (A = 2, B = 1, then half diluted: totals A = 1,
// B = 0.5 + the titrant), where the titration step's start comes off the
// axis. The data table shares that axis.
TEST_F( TextExport, AnEquilibriumExportsOnlyTheComputedEquilibria ) {
	const double kon = 1e4, Kd = 0.5;
	for ( int steps : { 1, 2 } ) {
		SCOPED_TRACE( steps );
		SimSystemT<DravonSystem> t;
		ASSERT_EQ( 1, t.build( "A + B = C" ) );
		KineticExperiment& m = t.e( 0 );
		if ( steps == 2 ) t.addMixstep( 0, 0.5, 1.0 );
		m.properties.putI( "isEquilibrium", 1 );
		m.properties.putS( "name", "Experiment 1" );
		m.properties.putD( "eqStart", 0.1 );
		m.properties.putD( "eqEnd", 10.0 );
		m.properties.putI( "eqSteps", 10 );
		m.observableInstructions.add( strdup( "C" ) );
		m.properties.putI( "obs0-plot", 1 );
		ASSERT_TRUE( t.s.addSeriesExperiment( 0, t.reagent( "B" ), steps - 1, 0 ) );
		t.rebuild();
		t.rate( 0, kon );
		t.rate( 1, kon * Kd );
		if ( steps == 1 ) {
			t.ic( 1, 0, "A", 1.0 ); // the titrating member's own step
		} else {
			t.ic( 0, 0, "A", 2.0 );
			t.ic( 0, 0, "B", 1.0 );
		}
		t.compile();
		double start = steps == 1 ? 0.0 : 1.0;
		data( m, 0, { start + 0.5, start + 2.0 } );
		ASSERT_EQ( 1, run( m ) );
		std::string text = readFile( file( ".txt" ) );
		std::vector<std::string> lines = linesOf( text );
		ASSERT_FALSE( lines.empty() );
		EXPECT_EQ( ( std::vector<std::string>{ "Conc(B)", "S0" } ), words( lines[0] ) );
		std::vector<std::vector<double>> rows = numberRows( text );
		ASSERT_EQ( 10u, rows.size() ) << text;
		for ( int i = 0; i < 10; i++ ) {
			double b = 0.1 + 1.1 * i;
			EXPECT_NEAR( b, rows[(size_t)i][0], 1e-12 ) << text;
			double total = steps == 1 ? b : 0.5 + b;
			EXPECT_NEAR( boundAtEquilibrium( 1.0, total, Kd ), rows[(size_t)i][1], 1e-6 ) << "B " << b;
		}
		std::string dataText = readFile( file( ".data.txt" ) );
		EXPECT_EQ( "Conc(B)", words( linesOf( dataText )[0] )[0] ) << dataText;
		std::vector<std::vector<double>> points = numberRows( dataText );
		ASSERT_EQ( 2u, points.size() ) << dataText;
		EXPECT_NEAR( 0.5, points[0][0], 1e-12 );
		EXPECT_NEAR( 2.0, points[1][0], 1e-12 );
	}
}

// ---------------------------------------------------------------- table pieces//
// ---------------------------------------------------------------- table pieces

TEST_F( TextExport, PrintTracesListsPlainColumns ) {
	KineticTrace a( 1, 4 ), b( 1, 4 );
	for ( double t : { 0.0, 1.0, 2.0 } ) {
		double v = 10 * t;
		a.add( t, &v );
		if ( t < 2 ) b.add( t, &v );
	}
	ZTLVec<KineticTrace*> list;
	list.add( &a );
	list.add( &b );
	std::string path = dir + "/plain.txt";
	FILE* f = fopen( path.c_str(), "w" );
	ASSERT_TRUE( f );
	int ok = 0;
	EXPECT_EQ( 2, printTraces( list, f, 0, &ok ) );
	fclose( f );
	EXPECT_EQ( 1, ok );
	// The shorter trace has other times: a time column of its own, padded.
	EXPECT_EQ( cells( { "Time", "S0", "Time", "S1" } ) + "\n" + cells( { "0", "0", "0", "0" } ) + "\n" +
	               cells( { "1", "10", "1", "10" } ) + "\n" + cells( { "2", "20", "NaN", "NaN" } ) + "\n",
	           readFile( path ) );
}

// Every number reads back to at least nine significant digits, small and
// large alike, and the values that are not finite in the words the text
// import takes back; a cell is never glued to the next.
TEST_F( TextExport, NumbersReadBackToNineDigits ) {
	TableBuilder t;
	struct {
		double v;
		const char* text;
	} cases[] = {
	    { M_PI, "3.141592654" },
	    { 123456789.0, "123456789" },
	    { 1e-9, "1e-09" },
	    { 1.234567891e-300, "1.234567891e-300" },
	    { -1.234567891e-300, "-1.234567891e-300" },
	    { 6.02e23, "6.02e+23" },
	    { -0.5, "-0.5" },
	    { NAN, "NaN" },
	    { -NAN, "NaN" },
	    { INFINITY, "inf" },
	    { -INFINITY, "-inf" },
	};
	for ( auto& c : cases ) {
		SCOPED_TRACE( c.text );
		std::string cell = t.number( c.v );
		EXPECT_EQ( (size_t)exportCellWidth, cell.size() );
		EXPECT_EQ( ' ', cell.back() );
		EXPECT_EQ( c.text, words( cell )[0] );
		double back = atof( c.text );
		if ( std::isfinite( c.v ) ) {
			EXPECT_NEAR( c.v, back, 1e-9 * fabs( c.v ) );
		}
	}
	t.useTabs = 1;
	EXPECT_EQ( "-0.5\t", t.number( -0.5 ) );
	t.useTabs = 0;
	// A name longer than a cell still ends in a blank.
	EXPECT_EQ( "a-name-longer-than-a-cell ", t.cell( "a-name-longer-than-a-cell" ) );
}

TEST_F( TextExport, SimpleNameDropsTheSeriesLetter ) {
	KineticExperiment& e = build( { "A" } );
	// Alone, the name stays whole; a series member's loses its letter.
	e.properties.putS( "name", "Run 3b" );
	EXPECT_EQ( "Run 3b", simpleExperimentName( &e ) );
	e.properties.putS( "name", nullptr );
	EXPECT_EQ( "(Unknown)", simpleExperimentName( &e ) );
	KineticExperiment* member = sim.s.copyExperiment( &e, 1, 0 );
	member->slaveToExperimentId = e.id;
	member->properties.putS( "name", "Run 3b" );
	EXPECT_EQ( "Run 3", simpleExperimentName( member ) );
	// A name the user gave keeps its last letter, in a series too.
	for ( const char* name : { "Osc", "Run two", "Zero" } ) {
		member->properties.putS( "name", name );
		EXPECT_EQ( name, simpleExperimentName( member ) );
	}
}

// ---------------------------------------------------------------- analytic fit

TEST_F( TextExport, AnalyticFitExportWritesFittedObservablesOnly ) {
	KineticExperiment& e = build( { "A", "B" } );
	data( e, 0, { 1, 2 } );
	data( e, 1, { 1, 2 } );
	e.fitContext.fitObservable[0] = 1;
	e.fitContext.fitObservable[1] = 0;
	KineticTrace* ev = new KineticTrace( 1, 4 );
	for ( double t : { 1.0, 1.5, 2.0 } ) {
		double v = 2 * t;
		ev->add( t, &v );
	}
	e.fitContext.evalTrace[0] = ev;
	std::string basePath = dir + "/fit.txt";
	ASSERT_EQ( 1, exportDravonAnalyticFit( &e, basePath.c_str(), ( dir + "/fit.eps" ).c_str() ) );
	std::vector<std::string> d = linesOf( readFile( dir + "/fit.data.txt" ) );
	ASSERT_EQ( 3u, d.size() );
	EXPECT_EQ( ( std::vector<std::string>{ "Time", "S0" } ), words( d[0] ) );
	std::vector<std::string> fn = linesOf( readFile( dir + "/fit.fn.txt" ) );
	ASSERT_EQ( 4u, fn.size() );
	EXPECT_EQ( cells( { "1.5", "3" } ), fn[2] );
	e.fitContext.clearEvalTraces();
}

// ---------------------------------------------------------------- the figure

class Figures : public TextExport {
  public:
	std::string oldPath;
	void SetUp() override {
		TextExport::SetUp();
		snprintf( curPlugin, sizeof( curPlugin ), "_vek" );
		options.putS( "pluginPath__vek", VEK_CORE_DIR "/_vek" );
		// The system interpreter, which holds the plotting library.
		const char* p = getenv( "PATH" );
		oldPath = p ? p : "";
		setenv( "PATH", ( "/usr/bin:" + oldPath ).c_str(), 1 );
		pythonPath.clear();
		pythonInitialized = 1;
		pythonAvailable = 1;
	}
	void TearDown() override {
		setenv( "PATH", oldPath.c_str(), 1 );
		TextExport::TearDown();
	}
};

TEST_F( Figures, TheSimulationExportDrawsItsFigureFromTheFilesWritten ) {
	KineticExperiment& e = build( { "A", "B" } );
	data( e, 0, { 0.5, 1, 2, 3 } );
	e.properties.putI( "plotResiduals", 1 );
	std::string cfgFolder = dir + "/Text & cfg files";
	mkdir( cfgFolder.c_str(), 0755 );
	std::string cfg = cfgFolder + "/run-sim.cfg";
	std::ofstream( cfg ) << "fontserif 1\nfont_size 11\nlinewidth 1.5\nx_label Time \"t\" ;type=QuitApp;\n";
	ASSERT_EQ( 1, exportDravonSimulation( &e, base().c_str(), cfg.c_str() ) );
	EXPECT_TRUE( epsHeader( file( ".eps" ) ) );
	EXPECT_TRUE( pngNotBlank( file( ".png" ) ) );
	// The lines the figure reads, after the dialog's.
	std::string text = readFile( cfg );
	EXPECT_NE( std::string::npos, text.find( "plot_residuals 1\nnorm_residuals 1\n" ) );
	EXPECT_NE( std::string::npos, text.find( "data_indices 0\n" ) ); // observable 1 has no data
	EXPECT_EQ( 0u, countOf( "Vek_MessageBox" ) );
}

TEST_F( Figures, TheAnalyticFitFigure ) {
	KineticExperiment& e = build( { "A" } );
	data( e, 0, { 1, 2, 3 } );
	e.fitContext.fitObservable[0] = 1;
	KineticTrace* ev = new KineticTrace( 1, 4 );
	for ( double t : { 1.0, 2.0, 3.0 } ) {
		double v = exp( -t );
		ev->add( t, &v );
	}
	e.fitContext.evalTrace[0] = ev;
	std::string eps = dir + "/fit.eps";
	ASSERT_EQ( 1, exportDravonAnalyticFit( &e, ( dir + "/fit.txt" ).c_str(), eps.c_str() ) );
	EXPECT_TRUE( epsHeader( eps ) );
	EXPECT_TRUE( pngNotBlank( dir + "/fit.png" ) );
	e.fitContext.clearEvalTraces();
}

// The figure's log time axis starts where the plot's does: three decades
// below the end of the experiment's window without a start of the user's
// (the same fraction of 4 s, of 4 ms and of 4 ps written in s), at the
// user's start when one is stored, nowhere without a log axis. A stand-in
// script records the start it is given (to the one decimal it is sent
// with).
TEST_F( Figures, TheFiguresLogTimeAxisStartsAsThePlotsDoes ) {
	std::string plugin = dir + "/plugin";
	ASSERT_EQ( 0, mkdir( plugin.c_str(), 0755 ) );
	ASSERT_EQ( 0, mkdir( ( plugin + "/python" ).c_str(), 0755 ) );
	std::ofstream( plugin + "/python/plotExperiment.py" )
	    << "import os, sys\n"
	       "here = os.path.dirname(os.path.abspath(__file__))\n"
	       "open(os.path.join(here, 'start.txt'), 'w').write(sys.argv[7])\n"
	       "for p in (sys.argv[1], os.path.splitext(sys.argv[1])[0] + '.png'):\n"
	       "    open(p, 'w').write('figure')\n";
	options.putS( "pluginPath__vek", plugin.c_str() );
	KineticExperiment& e = build( { "A" } );
	struct Case {
		const char* what;
		double duration;
		int logX;
		const char* stored; // the user's start, or null
		double start;
	} cases[] = {
	    { "4 s", 4, 1, nullptr, log10( 4.0 ) - 3 },
	    { "4 ms in s", 4e-3, 1, nullptr, log10( 4e-3 ) - 3 },
	    { "4 ps in s", 4e-12, 1, nullptr, log10( 4e-12 ) - 3 },
	    { "the user's start", 4e-12, 1, "-3", -3 },
	    { "no log axis", 4, 0, nullptr, -99 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		e.mixsteps[0].duration = c.duration;
		e.properties.putI( "plotLogX", c.logX );
		if ( c.stored ) e.properties.putS( "minLogscaleExponentX", c.stored );
		unlink( ( plugin + "/python/start.txt" ).c_str() );
		ASSERT_EQ( 1, exportDravonSimulation( &e, base().c_str(), "" ) ) << boxesSaid();
		std::string sent = readFile( plugin + "/python/start.txt" );
		ASSERT_FALSE( sent.empty() );
		EXPECT_NEAR( c.start, atof( sent.c_str() ), 0.05 + 1e-9 ) << sent;
	}
}

// Under a file-size limit of half of the figure's EPS, then of its PNG,
// over an older export and into an empty folder: the simulation export's
// and the analytic-fit export's figures are put in place whole or not at
// all, their two files together, with one box naming the figure and the
// cause; the text files before them are written whole.
TEST_F( Figures, UnderAFileSizeLimitEachFigureIsWholeOrRefused ) {
	ShippedFigureScripts scripts;
	KineticExperiment& e = build( { "A", "B" } );
	data( e, 0, { 0.5, 1, 2, 3 } );
	e.fitContext.fitObservable[0] = 1;
	KineticTrace* ev = new KineticTrace( 1, 4 );
	for ( double t : { 0.5, 1.0, 2.0, 3.0 } ) {
		double v = exp( -t );
		ev->add( t, &v );
	}
	e.fitContext.evalTrace[0] = ev;
	struct Case {
		const char* what;
		const char* cut;
		std::function<int( const std::string& folder )> run;
	} cases[] = {
	    { "the simulation's EPS", "run-sim.eps",
	      [&]( const std::string& folder ) {
		      return exportDravonSimulation( &e, ( folder + "/run-sim.txt" ).c_str(), "" );
	      } },
	    { "the simulation's PNG", "run-sim.png",
	      [&]( const std::string& folder ) {
		      return exportDravonSimulation( &e, ( folder + "/run-sim.txt" ).c_str(), "" );
	      } },
	    { "the analytic fit's EPS", "fit.eps",
	      [&]( const std::string& folder ) {
		      return exportDravonAnalyticFit( &e, ( folder + "/fit.txt" ).c_str(),
		                                      ( folder + "/fit.eps" ).c_str() );
	      } },
	    { "the analytic fit's PNG", "fit.png",
	      [&]( const std::string& folder ) {
		      return exportDravonAnalyticFit( &e, ( folder + "/fit.txt" ).c_str(),
		                                      ( folder + "/fit.eps" ).c_str() );
	      } },
	};
	int n = 0;
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		checkWholeOrRefused(
		    dir + "/limit" + std::to_string( n++ ),
		    [&]( const std::string& folder ) {
			    int done = c.run( folder );
			    std::string said = boxesSaid();
			    if ( done != said.empty() ) said += "FAULT: the export's answer and its boxes disagree\n";
			    return said;
		    },
		    c.cut );
	}
	e.fitContext.clearEvalTraces();
}

TEST_F( Figures, AFailedFigureIsReportedAndTheTextFilesStay ) {
	options.putS( "pluginPath__vek", ( dir + "/noplugin" ).c_str() ); // no scripts there
	KineticExperiment& e = build( { "A" } );
	EXPECT_EQ( 0, run( e ) );
	EXPECT_TRUE( exists( file( ".txt" ) ) );
	EXPECT_EQ( 1u, countOf( "Vek_MessageBox" ) );
	options.putS( "pluginPath__vek", VEK_CORE_DIR "/_vek" );
}

} // namespace
