// ChiScape bounds against a straight-line fit, whose chi-square profile is
// known in closed form: the table, the bounds file, the report and the
// bounding fits agree with each other and with the closed-form bounds
// (within 2 % of their distance from the best-fit value) at the colour
// boundary and at the search's limit; a bound the scan did not reach (the
// limit not crossed beyond it) is marked so by every reader. The colour-boundary message's
// threshold; the range dialog's listing rules by group, kept versus default
// values and the cap; ranges that cannot be searched refused in the dialog
// and at the start.
// The export with a stub interpreter recording its argument vectors: the
// text files read back, each figure's arguments, a figure not made ending
// the export with one box and the older figures, paths with quotes, a
// backslash and a message text travelling unchanged with nothing else
// queued; the files under a file-size limit, the figures drawn by the
// shipped scripts.
#include "zuifixture.h"

#include "_vek.h"
#include "chiscapefixture.h"
#include "chiscapemodel.h"
#include "dlg_chiscaperange.h"
#include "figurecheck.h"
#include "simsystem.h"
#include "queuedmessages.h"
#include "ui_chiscapebounds.h"
#include "vek_chiscape_data.h"
#include "vek_plotbridge.h"
#include "vek_threadpool.h"
#include "ui_chiscape.h"
#include "vek_vars.h"
#include "wholeexport.h"
#include "wexutil.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "zui.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

void send( const char* text ) {
	ZHashTable* m = new ZHashTable;
	m->putEncoded( text );
	zMsgDispatchNow( m );
}

class Bounds : public ZUITree {
  public:
	std::unique_ptr<ChiScapeModel> model;
	ZUI* table = nullptr;
	ZUI* note = nullptr; // says what a bound not reached is marked with
	void SetUp() override {
		ZUITree::SetUp();
		resetFitSettings();
		gChiScapeData.clear();
		projectOptions.clear();
		Vek_chiscapeSampleInterior = 0;
		Vek_chiscapeSearchMultiple = 1.25f;
		ZUI* root = makeRoot( 800, 600 );
		table = make<ZUI>( "chiscapeBoundariesTable", root, "ZUIPanel" );
		note = make<ZUI>( "chiscapeBoundsNote", root, "ZUIText" );
	}
	void TearDown() override {
		gChiScapeData.clear();
		projectOptions.clear();
		Vek_chiscapeSampleInterior = 1;
		Vek_chiscapeColorBoundary = 0.9;
		resetFitSettings();
		ZUITree::TearDown();
	}
	// The straight line fitted, both constants searched to the ratio limit
	// with the colour boundary at the ratio c (the limit when 0).
	void searched( double limit, double c = 0 ) {
		if ( c == 0 ) c = limit;
		model.reset( new ChiScapeModel( "x*A+y", []( double A ) { return 2 * A + 0.5; },
		                                { { "x", 1.0 }, { "y", 0.3 } } ) );
		model->fitInto( gChiScapeData );
		gChiScapeData.properties.putI( "includeNonRateParams", 1 );
		Vek_chiscapeColorBoundary = 1 / c;
		for ( const char* p : { "x", "y" } ) {
			double lo, hi;
			chiscapeParamRange( p, gChiScapeData.paramByName( p )->bestFitValue, 0, gChiScapeData.userBounds,
			                    lo, hi );
			FitSet* set = gChiScapeData.computeBoundaryFitSet( p, lo, hi, limit );
			PMutexLock guard( gChiScapeData.boundaryLock );
			gChiScapeData.boundarySets.putP( p, set );
		}
		projectOptions.putD( "chiscapeColorBoundary", c );
	}
	std::vector<std::string> tableTexts() {
		std::vector<std::string> out;
		for ( ZUI* t = table->headChild; t; t = t->nextSibling )
			out.push_back( t->getS( "text", "" ) );
		return out;
	}
};

// Searched to 1.5 x best chi2 with the colour boundary at 1.2 (the
// interval is about 5 % of x), then read at the colour boundary and at the
// limit (the field edited to it): every reader gives the closed-form bound.
TEST_F( Bounds, AStraightLinesBoundsAgreeWithTheClosedForm ) {
	searched( 1.5, 1.2 );
	LinearLeastSquares ls( model->a, model->d,
	                       { []( double A ) { return A; }, []( double ) { return 1.0; } } );
	const char* names[2] = { "x", "y" };
	for ( double c : { 1.2, 1.5 } ) {
		SCOPED_TRACE( testing::Message() << "colour boundary " << c );
		if ( c != 1.2 ) {
			// The panel's field edited to the search's limit.
			Vek_chiscapeColorBoundary = 1 / c;
			char msg[96];
			snprintf( msg, sizeof( msg ), "type=Vek_UpdateColorBoundaries val=%.17g", 1 / c );
			send( msg );
			drain();
		}
		double limit = c * gChiScapeData.chi2;
		EXPECT_DOUBLE_EQ( limit, chiscapeBoundsLimit() );

		send( "type=Vek_UpdateChiScapeBoundaryTable" );
		std::vector<std::string> texts = tableTexts();
		ASSERT_EQ( 9u, texts.size() );
		EXPECT_EQ( "Parameter", texts[0] );
		EXPECT_EQ( "Lower Bound", texts[1] );
		EXPECT_EQ( "Upper Bound", texts[2] );
		EXPECT_STREQ( "", note->getS( "text", "?" ) ) << "every bound was reached";

		FILE* f = tmpfile();
		ASSERT_TRUE( f );
		ASSERT_EQ( 1, exportChiScapeBoundaryTable( f ) );
		rewind( f );
		std::map<std::string, std::string> file;
		char line[256];
		while ( fgets( line, sizeof( line ), f ) ) {
			char key[64], value[64];
			int open;
			if ( sscanf( line, "%63[^\t]\t%63[^\t]\t%d", key, value, &open ) == 3 ) {
				file[key] = value;
				EXPECT_EQ( 0, open ) << key << ": reached";
			}
		}
		fclose( f );

		const char* path = "straight_line_report.txt";
		ASSERT_EQ( 1, gChiScapeData.saveText( path ) );
		std::map<std::string, std::vector<double>> report; // best-fit, lower, upper
		std::ifstream in( path );
		for ( std::string l; std::getline( in, l ); ) {
			std::istringstream words( l );
			std::string name, mark;
			double best, lo, hi;
			if ( ( words >> name >> best >> lo >> hi >> mark ) && ( name == "x" || name == "y" ) &&
			     !report.count( name ) ) {
				report[name] = { best, lo, hi };
				EXPECT_EQ( "-", mark ) << name << ": both reached";
			}
		}
		in.close();
		unlink( path );

		FitSet bounding;
		getFitsWithinCurrentChiScapeBounds( bounding );
		EXPECT_EQ( 4, bounding.fitCount );

		for ( int i = 0; i < 2; i++ ) {
			SCOPED_TRACE( names[i] );
			// The closed form: chi2min + (p - p^)^2 / var reaches the limit.
			double half = sqrt( ( limit - ls.chi2min ) * ls.inv[(size_t)( i * 3 )] );
			double trueLo = ls.coef[(size_t)i] - half, trueHi = ls.coef[(size_t)i] + half;
			double lo, hi;
			FitData *fLo = nullptr, *fHi = nullptr;
			int loReached, hiReached;
			chiscapeParamBounds( names[i], lo, hi, &fLo, &fHi, &loReached, &hiReached );
			EXPECT_NEAR( trueLo, lo, 0.02 * half );
			EXPECT_NEAR( trueHi, hi, 0.02 * half );
			EXPECT_EQ( 1, loReached );
			EXPECT_EQ( 1, hiReached );
			// The table row, the file and the report say the same.
			EXPECT_EQ( names[i], texts[(size_t)( 3 + 3 * i )] );
			EXPECT_EQ( formatFloat( lo, 3, 'g', 0, 1 ), texts[(size_t)( 4 + 3 * i )] );
			EXPECT_EQ( formatFloat( hi, 3, 'g', 0, 1 ), texts[(size_t)( 5 + 3 * i )] );
			// The file and the report hold the bounds to ten digits: they read
			// back to nine.
			EXPECT_NEAR( lo, atof( file[std::string( names[i] ) + "-MIN"].c_str() ), 1e-9 * fabs( lo ) );
			EXPECT_NEAR( hi, atof( file[std::string( names[i] ) + "-MAX"].c_str() ), 1e-9 * fabs( hi ) );
			ASSERT_EQ( 3u, report[names[i]].size() );
			EXPECT_NEAR( lo, report[names[i]][1], 1e-9 * fabs( lo ) );
			EXPECT_NEAR( hi, report[names[i]][2], 1e-9 * fabs( hi ) );
			// The bounding fits (the bound traces) lie at the bounds too.
			ASSERT_TRUE( fLo && fHi );
			EXPECT_EQ( fLo, bounding.ppFitData[2 * i] );
			EXPECT_EQ( fHi, bounding.ppFitData[2 * i + 1] );
			EXPECT_NEAR( trueLo, fLo->paramByName( names[i] )->bestFitValue, 0.02 * half );
			EXPECT_NEAR( trueHi, fHi->paramByName( names[i] )->bestFitValue, 0.02 * half );
			EXPECT_LE( fLo->chi2, limit );
			EXPECT_LE( fHi->chi2, limit );
		}
		bounding.fitCount = 0; // the fits are the analysis's
	}
	drain();
}

// One constant, the line's slope x with its intercept held at 0.5, whose
// chi2 profile is chi2min + (x - x^)^2 S (S the sum of A^2) exactly. The
// scan range's lower end lies inside the interval at the limit: the search
// stops there with the limit not crossed, and the table, the bounds file
// and the report all mark that bound not reached; the range reaches far
// above the interval: the upper bound is reached and lies at the
// closed-form bound (within 2 % of its distance from the best-fit value).
TEST_F( Bounds, ABoundInsideTheRangeSearchedIsMarkedNotReached ) {
	const double c = 1.2;
	model.reset( new ChiScapeModel( "x*A+y", []( double A ) { return 2 * A + 0.5; },
	                                { { "x", 1.0 }, { "y", 0.5 } } ) );
	model->m.param( "y" ).constraint = CT_FIXED;
	model->fitInto( gChiScapeData );
	gChiScapeData.properties.putI( "includeNonRateParams", 1 );
	// The closed form, from the data alone.
	double s = 0, sad = 0;
	for ( size_t k = 0; k < model->a.size(); k++ )
		s += model->a[k] * model->a[k], sad += model->a[k] * ( model->d[k] - 0.5 );
	double xhat = sad / s, chi2min = 0;
	for ( size_t k = 0; k < model->a.size(); k++ )
		chi2min += pow( model->d[k] - xhat * model->a[k] - 0.5, 2 );
	ASSERT_NEAR( xhat, gChiScapeData.paramByName( "x" )->bestFitValue, 1e-6 * xhat );
	ASSERT_NEAR( chi2min, gChiScapeData.chi2, 1e-6 * chi2min );
	double half = sqrt( ( c - 1 ) * chi2min / s );
	double trueLo = xhat - half, trueHi = xhat + half;

	// The range from half way to the lower bound up to 10 x.
	Vek_chiscapeSearchMultMin = ( xhat - half / 2 ) / xhat;
	double lower, upper;
	chiscapeParamRange( "x", xhat, 0, gChiScapeData.userBounds, lower, upper );
	Vek_chiscapeSearchMultMin = 0.001;
	ASSERT_GT( lower, trueLo );
	FitSet* set = gChiScapeData.computeBoundaryFitSet( "x", lower, upper, c );
	{
		PMutexLock guard( gChiScapeData.boundaryLock );
		gChiScapeData.boundarySets.putP( "x", set );
	}
	projectOptions.putD( "chiscapeColorBoundary", c );
	Vek_chiscapeColorBoundary = 1 / c;

	double lo, hi;
	int loReached, hiReached;
	chiscapeParamBounds( "x", lo, hi, nullptr, nullptr, &loReached, &hiReached );
	EXPECT_DOUBLE_EQ( lower, lo ) << "the search stopped at the range's end";
	EXPECT_EQ( 0, loReached );
	EXPECT_EQ( 1, hiReached );
	EXPECT_NEAR( trueHi, hi, 0.02 * half );

	// The table.
	send( "type=Vek_UpdateChiScapeBoundaryTable" );
	std::vector<std::string> texts = tableTexts();
	ASSERT_EQ( 6u, texts.size() );
	EXPECT_EQ( "x", texts[3] );
	EXPECT_EQ( std::string( "< " ) + formatFloat( lo, 3, 'g', 0, 1 ), texts[4] );
	EXPECT_EQ( formatFloat( hi, 3, 'g', 0, 1 ), texts[5] );
	EXPECT_STREQ( chiscapeOpenBoundNote, note->getS( "text", "" ) );

	// The bounds file: the third column says which bound was not reached.
	FILE* f = tmpfile();
	ASSERT_TRUE( f );
	ASSERT_EQ( 1, exportChiScapeBoundaryTable( f ) );
	rewind( f );
	std::map<std::string, int> open;
	char line[256];
	while ( fgets( line, sizeof( line ), f ) ) {
		char key[64];
		double value;
		int flag;
		if ( sscanf( line, "%63[^\t]\t%lf\t%d", key, &value, &flag ) == 3 ) open[key] = flag;
	}
	fclose( f );
	EXPECT_EQ( ( std::map<std::string, int>{ { "x-MIN", 1 }, { "x-MAX", 0 } } ), open );

	// The report.
	const char* path = "not_reached_report.txt";
	ASSERT_EQ( 1, gChiScapeData.saveText( path ) );
	std::ifstream in( path );
	std::string row;
	for ( std::string l; std::getline( in, l ); )
		if ( l.compare( 0, 2, "x " ) == 0 ) {
			row = l;
			break;
		}
	in.close();
	unlink( path );
	std::istringstream words( row );
	std::string name, mark;
	double best, rLo, rHi;
	ASSERT_TRUE( words >> name >> best >> rLo >> rHi >> mark ) << row;
	EXPECT_EQ( "lower", mark );
	EXPECT_NEAR( lo, rLo, 1e-9 * lo );
	EXPECT_NEAR( hi, rHi, 1e-9 * hi );
	drain();
}

// One result, four readers: the table on the panel, the bounds file and the
// exported report give the same bounds, worked out by hand, and the
// bounding fits are the extreme fits at or below the limit, the grid's
// included. The panel's colour-boundary field says 0.8 (c = 1.25) while the
// stored option still says 1.2: both readers go by the field. Best chi2 5,
// limit 6.25: k+1 reaches 1.6 (chi2 5.4) and 4 (5.8) in its set and 1 (5.0)
// in the grid; k-1 reaches 2.9 (5.1) and 3 in its set and 2 (5.0) in the
// grid; A0 stays 1. Where the parameter's own set brackets the limit the
// bound is its profile's crossing, linear in sqrt(chi2 - 5): k+1's upper
// between 4 (5.8) and 5 (7), k-1's between 3 (5) and 6 (8); the lower
// crossings lie inside the grid's 1 and 2, which stay the bounds. Which
// bounds the scan reached, by hand: a bound is reached when a fit of its
// own set farther out lies above 6.25. The two upper bounds are; the lower
// bounds lie at the grid's edge and A0 was never moved: those are not, and
// each reader says so ("<"/">" in the table, 1 in the file's third column,
// the report's "not reached" column).
TEST_F( Bounds, TheTableTheFilesAndTheReportGiveTheSameBounds ) {
	chiscapeBase( gChiScapeData );
	chiscapeBoundarySet( gChiScapeData, "k+1", { { 1.4, 9 }, { 1.6, 5.4 }, { 2, 5 }, { 4, 5.8 }, { 5, 7 } } );
	chiscapeBoundarySet( gChiScapeData, "k-1", { { 2.9, 5.1 }, { 3, 5 }, { 6, 8 } } );
	// k+1 = 1 + column, k-1 = 2 + row; chi2 = 5 + row + column.
	chiscapeGrid( gChiScapeData, "k+1", "k-1", 3, 1, 3, 2, 4, []( int r, int c ) { return 5.0 + r + c; } );
	projectOptions.putD( "chiscapeColorBoundary", 1.2 );
	Vek_chiscapeColorBoundary = 0.8;
	struct Truth {
		double lo, hi;
		double hiFit; // the bounding fit's value at the upper bound
		int loReached, hiReached;
		const char* loText; // as the table shows them
		const char* hiText;
		const char* notReached; // the report's last column
	};
	const double s = sqrt( 1.25 ), s4 = sqrt( 0.8 ), s5 = sqrt( 2.0 ), s6 = sqrt( 3.0 );
	const std::map<std::string, Truth> truth = {
	    { "k+1", { 1, 4 + ( s - s4 ) / ( s5 - s4 ), 4, 0, 1, "< 1", "4.43", "lower" } },
	    { "k-1", { 2, 3 + 3 * s / s6, 3, 0, 1, "< 2", "4.94", "lower" } },
	    { "A0", { 1, 1, 1, 0, 0, "< 1", "> 1", "both" } } };

	send( "type=Vek_UpdateChiScapeBoundaryTable" );
	std::vector<std::string> texts = tableTexts();
	ASSERT_EQ( 12u, texts.size() );
	for ( size_t row = 1; row < 4; row++ ) {
		const std::string& name = texts[3 * row];
		ASSERT_TRUE( truth.count( name ) ) << name;
		EXPECT_EQ( truth.at( name ).loText, texts[3 * row + 1] ) << name;
		EXPECT_EQ( truth.at( name ).hiText, texts[3 * row + 2] ) << name;
	}
	EXPECT_STREQ( chiscapeOpenBoundNote, note->getS( "text", "" ) );

	FILE* f = tmpfile();
	ASSERT_TRUE( f );
	ASSERT_EQ( 1, exportChiScapeBoundaryTable( f ) );
	rewind( f );
	std::map<std::string, double> file;
	std::map<std::string, int> fileOpen; // the third column
	char line[256];
	while ( fgets( line, sizeof( line ), f ) ) {
		char key[64];
		double value;
		int open;
		if ( sscanf( line, "%63[^\t]\t%lf\t%d", key, &value, &open ) == 3 )
			file[key] = value, fileOpen[key] = open;
	}
	fclose( f );

	FitSet bounding;
	getFitsWithinCurrentChiScapeBounds( bounding );
	ASSERT_EQ( 6, bounding.fitCount );

	// The report, through the export's message (no interpreter: the text only).
	projectOptions.putD( "chiscapeColorBoundary", 1.2 ); // stale again
	std::string simPath = options.getS( "Vek_outputSimPath", "" );
	pythonInitialized = 1;
	pythonAvailable = 0;
	ZHashTable* m = new ZHashTable;
	m->putS( "type", "Vek_exportChiScape" );
	m->putS( "filespec", "bounds_report.txt" );
	zMsgDispatchNow( m );
	pythonInitialized = 0;
	options.putS( "Vek_outputSimPath", simPath.c_str() );
	std::ifstream in( "bounds_report.txt" );
	std::map<std::string, std::pair<double, double>> report;
	std::map<std::string, std::string> reportOpen;
	std::string threshold;
	for ( std::string l; std::getline( in, l ); ) {
		const std::string head = "PARAM-BOUNDARIES at minChi2/Chi2 threshold: ";
		if ( l.compare( 0, head.size(), head ) != 0 ) continue;
		threshold = l.substr( head.size() );
		std::getline( in, l ); // the column titles
		while ( std::getline( in, l ) && !l.empty() ) {
			std::istringstream row( l );
			std::string name, open;
			double best, lower, upper;
			if ( row >> name >> best >> lower >> upper >> open )
				report[name] = { lower, upper }, reportOpen[name] = open;
		}
	}
	in.close();
	unlink( "bounds_report.txt" );
	EXPECT_EQ( 0.8, atof( threshold.c_str() ) );

	int k = 0;
	for ( const char* name : { "k+1", "k-1", "A0" } ) { // the analysis's parameter order
		SCOPED_TRACE( name );
		const Truth& t = truth.at( name );
		double lo = t.lo, hi = t.hi;
		// Written to ten significant digits.
		EXPECT_NEAR( lo, file[std::string( name ) + "-MIN"], 1e-9 * lo );
		EXPECT_NEAR( hi, file[std::string( name ) + "-MAX"], 1e-9 * hi );
		EXPECT_EQ( !t.loReached, fileOpen[std::string( name ) + "-MIN"] );
		EXPECT_EQ( !t.hiReached, fileOpen[std::string( name ) + "-MAX"] );
		ASSERT_TRUE( report.count( name ) );
		EXPECT_NEAR( lo, report[name].first, 1e-9 * lo );
		EXPECT_NEAR( hi, report[name].second, 1e-9 * hi );
		EXPECT_EQ( t.notReached, reportOpen[name] );
		// The bounding fits: the extreme fit at or below the limit of each side.
		EXPECT_EQ( lo, bounding.ppFitData[k]->paramByName( name )->bestFitValue );
		EXPECT_EQ( t.hiFit, bounding.ppFitData[k + 1]->paramByName( name )->bestFitValue );
		EXPECT_LE( bounding.ppFitData[k]->chi2, 6.25 );
		k += 2;
	}
	bounding.fitCount = 0; // the fits are the analysis's
	drain();
}

TEST_F( Bounds, TheTableIsEmptyWithoutData ) {
	make<ZUI>( nullptr, table, "ZUIText" );
	send( "type=Vek_UpdateChiScapeBoundaryTable" );
	EXPECT_EQ( 0, table->childCount() );
	EXPECT_EQ( 1, exportChiScapeBoundaryTable( tmpfile() ) ); // the header alone
	EXPECT_EQ( 0, exportChiScapeBoundaryTable( nullptr ) );
}

TEST_F( Bounds, ColourBoundaryChangesOnlyBeyondItsThreshold ) {
	projectOptions.putD( "chiscapeColorBoundary", 1.25 ); // 1 / c = 0.8
	send( "type=Vek_UpdateColorBoundaries val=0.8009" );
	EXPECT_DOUBLE_EQ( 1.25, projectOptions.getD( "chiscapeColorBoundary" ) );
	send( "type=Vek_UpdateColorBoundaries val=0.5" );
	EXPECT_DOUBLE_EQ( 2, projectOptions.getD( "chiscapeColorBoundary" ) );
	for ( const char* bad : { "type=Vek_UpdateColorBoundaries val=0", "type=Vek_UpdateColorBoundaries val=-1",
	                          "type=Vek_UpdateColorBoundaries val=abc" } ) {
		send( bad );
		EXPECT_DOUBLE_EQ( 2, projectOptions.getD( "chiscapeColorBoundary" ) ) << bad;
	}
}

// ---------------------------------------------------------------- export

std::string readFile( const std::string& path ) {
	std::ifstream in( path, std::ios::binary );
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

void writeFile( const std::string& path, const std::string& text, int mode = 0644 ) {
	std::ofstream( path, std::ios::binary ) << text;
	chmod( path.c_str(), (mode_t)mode );
}

bool exists( const std::string& path ) {
	struct stat st;
	return stat( path.c_str(), &st ) == 0;
}

// A stub interpreter: each call's argument vector, NUL-separated, goes to
// "call.<n>" beside it; it writes the figure it is handed ("eps of <mode>"
// and "png of <mode>"), says the file "say.<n>" on its standard error and
// exits with the status in the file "status.<n>", else in "status".
const char* kStub = "#!/bin/sh\n"
                    "d=$(dirname \"$0\")\n"
                    "n=$(ls \"$d\" | grep -c '^call\\.')\n"
                    "printf '%s\\0' \"$@\" > \"$d/call.$n\"\n"
                    "printf 'eps of %s\\n' \"$4\" > \"$2\"\n"
                    "printf 'png of %s\\n' \"$4\" > \"${2%.eps}.png\"\n"
                    "[ -e \"$d/say.$n\" ] && cat \"$d/say.$n\" >&2\n"
                    "[ -e \"$d/status.$n\" ] && exit $(cat \"$d/status.$n\")\n"
                    "exit $(cat \"$d/status\")\n";

// The export of a straight-line analysis into a temporary folder whose
// name holds quotes, a backslash, blanks and a message text.
class Export : public Bounds {
  public:
	std::string dir, stub, target;
	char oldPlugin[PLUGIN_NAME_SIZE];
	std::string oldSimPath;
	void SetUp() override {
		Bounds::SetUp();
		char cwd[1024];
		ASSERT_TRUE( getcwd( cwd, sizeof( cwd ) ) );
		std::string pattern = std::string( cwd ) + "/exportXXXXXX";
		std::vector<char> buf( pattern.begin(), pattern.end() );
		buf.push_back( 0 );
		ASSERT_TRUE( mkdtemp( buf.data() ) );
		dir = buf.data();
		memcpy( oldPlugin, curPlugin, sizeof( oldPlugin ) );
		snprintf( curPlugin, sizeof( curPlugin ), "_vek" );
		options.putS( "pluginPath__vek", ( dir + "/plugin" ).c_str() );
		oldSimPath = options.getS( "Vek_outputSimPath", "" );
		mkdir( ( dir + "/plugin" ).c_str(), 0755 );
		mkdir( ( dir + "/plugin/python" ).c_str(), 0755 );
		writeFile( dir + "/plugin/python/plotChiscape.py", "" );
		stub = dir + "/stub";
		mkdir( stub.c_str(), 0755 );
		writeFile( stub + "/python", kStub, 0755 );
		status( 0 );
		target = dir + "/it's \"q\" a\\b;type=QuitApp;";
		ASSERT_EQ( 0, mkdir( target.c_str(), 0755 ) );
		pythonPath = stub + "/";
		pythonInitialized = pythonAvailable = 1;
		searched( 1.2 );
		while ( ZHashTable* m = zMsgDequeue() )
			delete m;
	}
	void TearDown() override {
		pythonPath.clear();
		pythonInitialized = pythonAvailable = 0;
		memcpy( curPlugin, oldPlugin, sizeof( oldPlugin ) );
		options.putS( "pluginPath__vek", nullptr );
		options.putS( "Vek_outputSimPath", oldSimPath.c_str() );
		std::string cmd = "rm -rf '" + dir + "'";
		EXPECT_EQ( 0, system( cmd.c_str() ) );
		Bounds::TearDown();
	}
	void status( int s ) { writeFile( stub + "/status", std::to_string( s ) + "\n" ); }
	// The message with the path as a table value, dispatched now.
	void exportTo( const std::string& filespec ) {
		ZHashTable* m = new ZHashTable;
		m->putS( "type", "Vek_exportChiScape" );
		m->putS( "filespec", filespec.c_str() );
		zMsgDispatchNow( m );
	}
	std::vector<std::string> call( int n ) {
		std::string raw = readFile( stub + "/call." + std::to_string( n ) );
		std::vector<std::string> out;
		size_t a = 0;
		for ( size_t b; ( b = raw.find( '\0', a ) ) != std::string::npos; a = b + 1 )
			out.push_back( raw.substr( a, b - a ) );
		return out;
	}
	// What saveText writes for the analysis now.
	std::string expectedText() {
		std::string path = dir + "/expected.txt";
		EXPECT_EQ( 1, gChiScapeData.saveText( path.c_str() ) );
		return readFile( path );
	}
	// Every queued message taken out: the boxes, and the other types.
	std::vector<QueuedBox> boxes( std::vector<std::string>& others ) {
		std::vector<QueuedBox> out;
		while ( ZHashTable* m = zMsgDequeue() ) {
			QueuedBox b;
			if ( readQueuedBox( m, b ) )
				out.push_back( b );
			else
				others.push_back( m->getS( "type", "" ) );
			delete m;
		}
		return out;
	}
};

TEST_F( Export, TextFilesAndFiguresTravelAsArgumentVectors ) {
	std::string filespec = target + "/run.txt";
	exportTo( filespec );
	std::vector<std::string> others;
	EXPECT_TRUE( boxes( others ).empty() );
	EXPECT_EQ( std::vector<std::string>{}, others );

	std::string text = target + "/Text & cfg files/run.txt";
	ASSERT_TRUE( exists( text ) );
	EXPECT_EQ( expectedText(), readFile( text ) );
	EXPECT_FALSE( exists( filespec ) );

	// The palette: 256 rows of three components in [0, 1].
	std::istringstream palette( readFile( target + "/Text & cfg files/run.palette.txt" ) );
	std::string row;
	int rows = 0;
	while ( std::getline( palette, row ) ) {
		double r, g, b;
		ASSERT_EQ( 3, sscanf( row.c_str(), "%lf,%lf,%lf", &r, &g, &b ) ) << row;
		for ( double v : { r, g, b } ) {
			EXPECT_GE( v, 0 );
			EXPECT_LE( v, 1 );
		}
		rows++;
	}
	EXPECT_EQ( 256, rows );

	// Three figures, each {script, eps, text, mode, palette} unchanged, the
	// figure drawn under a temporary name beside its own and then put in place.
	const std::string script = dir + "/plugin/python/plotChiscape.py";
	const std::vector<std::vector<std::string>> want = {
	    { script, target + "/", text, "1d", "default" },
	    { script, target + "/", text, "contourf256", "default" },
	    { script, target + "/", text, "normrates", "default" },
	};
	const char* names[] = { "1d", "contourf", "normfwd" };
	for ( int i = 0; i < 3; i++ ) {
		std::vector<std::string> got = call( i );
		ASSERT_EQ( 5u, got.size() );
		EXPECT_EQ( 0u, got[1].find( target + "/.vek-save-" ) ) << got[1];
		got[1] = target + "/";
		EXPECT_EQ( want[(size_t)i], got ) << i;
		std::string figure = target + "/run." + names[i];
		EXPECT_EQ( "eps of " + want[(size_t)i][3] + "\n", readFile( figure + ".eps" ) );
		EXPECT_EQ( "png of " + want[(size_t)i][3] + "\n", readFile( figure + ".png" ) );
	}
	EXPECT_FALSE( exists( stub + "/call.3" ) );
}

// A figure that is not made ends the export with one box naming the file
// and the cause as the script met it: no later figure is drawn, and every
// figure keeps its older files (the first, made, is not put in place
// alone); the text files stay written.
TEST_F( Export, AFigureNotMadeEndsTheExportWithOneBoxAndTheOlderFigures ) {
	const char* names[] = { "1d", "contourf", "normfwd" };
	for ( const char* n : names )
		for ( const char* ext : { ".eps", ".png" } )
			writeFile( target + "/run." + n + ext, std::string( "older " ) + n + ext );
	writeFile( stub + "/status.1", "1\n" );
	writeFile( stub + "/say.1", "figure not written: png: No space left on device\n" );
	std::string filespec = target + "/run.txt";
	exportTo( filespec );
	std::vector<std::string> others;
	std::vector<QueuedBox> got = boxes( others );
	EXPECT_EQ( std::vector<std::string>{}, others );
	ASSERT_EQ( 1u, got.size() );
	EXPECT_EQ( "Export ChiScape", got[0].title );
	EXPECT_EQ(
	    "The contour figure could not be made:\n" + target + "/run.contourf.eps\n\n'" + target +
	        "/run.contourf.png' could not be written: No space left on device.  The file there is as it "
	        "was.",
	    got[0].text );
	EXPECT_FALSE( exists( stub + "/call.2" ) ) << "no figure after the one not made";
	for ( const char* n : names )
		for ( const char* ext : { ".eps", ".png" } )
			EXPECT_EQ( std::string( "older " ) + n + ext, readFile( target + "/run." + n + ext ) )
			    << n << ext;
	std::string text = target + "/Text & cfg files/run.txt";
	EXPECT_EQ( expectedText(), readFile( text ) );
	EXPECT_TRUE( exists( target + "/Text & cfg files/run.palette.txt" ) );
	std::vector<std::string> left;
	for ( const auto& f : wholeExportFiles( target ) )
		if ( f.first.find( ".vek-save-" ) != std::string::npos ) left.push_back( f.first );
	EXPECT_EQ( std::vector<std::string>{}, left ) << "no temporary file left";
}

TEST_F( Export, WithoutTheInterpreterOnlyTheTextIsWrittenWhereChosen ) {
	pythonAvailable = 0;
	std::string filespec = target + "/run.txt";
	exportTo( filespec );
	std::vector<std::string> others;
	EXPECT_TRUE( boxes( others ).empty() );
	EXPECT_EQ( std::vector<std::string>{}, others );
	EXPECT_EQ( expectedText(), readFile( filespec ) );
	EXPECT_FALSE( exists( target + "/Text & cfg files" ) );
	EXPECT_FALSE( exists( stub + "/call.0" ) );
}

TEST_F( Export, AnUnwritableTextIsReportedAndNoFigureIsMade ) {
	std::string filespec = target + "/missing/run.txt";
	exportTo( filespec );
	std::vector<std::string> others;
	std::vector<QueuedBox> got = boxes( others );
	EXPECT_EQ( std::vector<std::string>{}, others );
	ASSERT_EQ( 1u, got.size() );
	std::string text = target + "/missing/Text & cfg files/run.txt";
	EXPECT_EQ( "The ChiScape text could not be written:\n" + text +
	               "\n\nNo new file can be made in the folder '" + target +
	               "/missing/Text & cfg files/': No such file or directory.",
	           got[0].text );
	EXPECT_FALSE( exists( stub + "/call.0" ) );
	exportTo( "" ); // nothing chosen: nothing happens
	EXPECT_TRUE( boxes( others ).empty() );
}

// Under a file-size limit of half of the text, or of the palette, over
// older files and into an empty folder: the text and the palette are
// written whole or refused with a box naming the cause, the older files
// kept byte for byte, and no figure is drawn from a text that was not
// written nor the contour figure without its palette.
TEST_F( Export, UnderAFileSizeLimitTheFilesAreWholeOrRefusedAndNoFigureReadsACutText ) {
	std::string expected = expectedText();
	auto run = [&]( const std::string& folder ) {
		for ( int i = 0; i < 4; i++ )
			unlink( ( stub + "/call." + std::to_string( i ) ).c_str() );
		exportTo( folder + "/run.txt" );
		std::vector<std::string> others;
		std::string said;
		for ( const QueuedBox& b : boxes( others ) )
			said += b.title + ": " + b.text + "\n";
		std::string text = folder + "/Text & cfg files/run.txt";
		if ( exists( stub + "/call.0" ) && readFile( text ) != expected )
			said += "FAULT: a figure was drawn from a text that was not written\n";
		for ( int i = 0; i < 4; i++ )
			if ( exists( stub + "/call." + std::to_string( i ) ) && call( i )[3] == "contourf256" &&
			     said.find( "palette" ) != std::string::npos )
				said += "FAULT: the contour figure was drawn without its palette\n";
		return said;
	};
	int n = 0;
	for ( const char* cut : { "Text & cfg files/run.txt", "Text & cfg files/run.palette.txt" } ) {
		SCOPED_TRACE( cut );
		checkWholeOrRefused( target + "/limit" + std::to_string( n++ ), run, cut );
	}
}

// The same with the shipped scripts drawing the figures, under a file-size
// limit of half of the first figure's EPS (the largest here): the text and
// the palette are written, no figure is put in place, with one box naming
// the figure and the cause.
TEST_F( Export, UnderAFileSizeLimitTheFiguresAreWholeOrRefusedTogether ) {
	ShippedFigureScripts scripts;
	auto run = [&]( const std::string& folder ) {
		exportTo( folder + "/run.txt" );
		std::vector<std::string> others;
		std::vector<QueuedBox> got = boxes( others );
		std::string said;
		for ( const QueuedBox& b : got )
			said += b.title + ": " + b.text + "\n";
		if ( got.size() > 1 ) said += "FAULT: more than one box\n";
		return said;
	};
	checkWholeOrRefused( target + "/figures", run, "run.1d.eps" );
}

// ---------------------------------------------------------------- range dialog

class RangeDialog : public ZUITree {
  public:
	SimSystemT<DravonSystem> sim;
	ZUI* dialogTable = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		gChiScapeData.clear();
		gChiScapeData.userBounds.clear();
		projectOptions.clear();
		ZUI* root = makeRoot( 800, 600 );
		ZUI* dialog = make<ZUI>( "vekChiscapeRangesDialog", root, "ZUIPanel" );
		dialogTable = make<ZUI>( "dialogTable", dialog, "ZUIPanel" );
		make<ZUI>( "chi2Multiples", dialog, "ZUIPanel" );
		ASSERT_TRUE( sim.build( "A = B\nB = C\nC = D" ) );
		sim.rebuild();
		kSystem.copy( sim.s, 1, 1 );
	}
	void TearDown() override {
		chiscapeRangesClear(); // the fields first: they point into the table
		kSystem.clear();
		gChiScapeData.clear();
		projectOptions.clear();
		ZUITree::TearDown();
	}
	KineticParameterInfo* rate( const char* name ) {
		KineticParameterInfo* p = kSystem.paramGetByName( name );
		EXPECT_TRUE( p ) << name;
		return p;
	}
	std::vector<std::string> listed() {
		std::vector<ChiscapeRangeRow> rows( 32 );
		int n = chiscapeRangeDialogRows( rows.data(), 32, 0 );
		std::vector<std::string> out;
		for ( int i = 0; i < n; i++ )
			out.push_back( rows[(size_t)i].name );
		return out;
	}
};

TEST_F( RangeDialog, EachGroupShowsItsFirstRateGroupOneNone ) {
	struct Case {
		std::map<std::string, int> groups;
		std::vector<std::string> want;
	};
	const Case cases[] = {
	    { {}, { "k+1", "k-1", "k+2", "k-2", "k+3", "k-3" } },                             // group 0: all
	    { { { "k+1", 1 }, { "k-2", 1 } }, { "k-1", "k+2", "k+3", "k-3" } },               // group 1: none
	    { { { "k+1", 3 }, { "k-1", 3 }, { "k+3", 3 } }, { "k+1", "k+2", "k-2", "k-3" } }, // first of 3
	    { { { "k-1", 100 }, { "k+2", 100 }, { "k-3", 127 } }, { "k+1", "k-1", "k-2", "k+3", "k-3" } },
	};
	for ( const Case& c : cases ) {
		for ( int i = 0; i < kSystem.paramInfo.count; i++ )
			kSystem.paramInfo.items[i].group = 0;
		for ( auto& g : c.groups )
			rate( g.first.c_str() )->group = g.second;
		EXPECT_EQ( c.want, listed() );
	}
	std::vector<ChiscapeRangeRow> rows( 2 );
	EXPECT_EQ( 2, chiscapeRangeDialogRows( rows.data(), 2, 0 ) ); // the cap
}

// Under voltage dependence each rate k has the pair {k_Vo, z}: a rate whose
// z is not 0 is left out, and its z (the pair's second record) is listed
// in its place when non-rate parameters are included and it is fitted; the
// pair's first record, the voltage and the temperature never are.
TEST_F( RangeDialog, DependentRatesGiveWayToTheirCoefficients ) {
	kSystem.properties.putI( "rateDependType", 0 );
	kSystem.allocParameterInfo( nullptr );
	struct Case {
		std::map<std::string, double> z; // coefficients set
		int nonRate;
		const char* unfitted; // a coefficient held fixed, or null
		std::vector<std::string> want;
	};
	const std::vector<std::string> all = { "k+1", "k-1", "k+2", "k-2", "k+3", "k-3" };
	const Case cases[] = {
	    { {}, 0, nullptr, all },
	    { {}, 1, nullptr, all }, // z = 0: nothing depends
	    { { { "z+1", 1 } }, 0, nullptr, { "k-1", "k+2", "k-2", "k+3", "k-3" } },
	    { { { "z+1", 1 } }, 1, nullptr, { "k-1", "k+2", "k-2", "k+3", "k-3", "z+1" } },
	    { { { "z+1", 1 }, { "z-3", -0.5 } }, 1, nullptr, { "k-1", "k+2", "k-2", "k+3", "z+1", "z-3" } },
	    { { { "z+1", 1 } }, 1, "z+1", { "k-1", "k+2", "k-2", "k+3", "k-3" } },
	};
	for ( const Case& c : cases ) {
		for ( int i = 0; i < kSystem.paramInfo.count; i++ ) {
			KineticParameterInfo& p = kSystem.paramInfo.items[i];
			if ( p.type == PI_VOLTAGE_COEF && p.name[0] == 'z' ) p.value = 0;
			p.fitFlag = p.type == PI_INIT_COND ? 0 : 1;
		}
		for ( auto& z : c.z )
			rate( z.first.c_str() )->value = z.second;
		if ( c.unfitted ) rate( c.unfitted )->fitFlag = 0;
		std::vector<ChiscapeRangeRow> rows( 32 );
		int n = chiscapeRangeDialogRows( rows.data(), 32, c.nonRate );
		std::vector<std::string> got;
		for ( int i = 0; i < n; i++ ) {
			got.push_back( rows[(size_t)i].name );
			auto z = c.z.find( got.back() );
			if ( z != c.z.end() ) {
				EXPECT_DOUBLE_EQ( z->second, rows[(size_t)i].value );
			}
		}
		EXPECT_EQ( c.want, got ) << "case " << ( &c - cases );
	}
}

TEST_F( RangeDialog, RememberedValuesAreKeptAndDefaultsRestoreThem ) {
	rate( "k+1" )->value = 2;
	rate( "k-1" )->value = 1e14;
	send( "type=Vek_chiscapeSetParamBounds" );
	ZHashTable& ub = gChiScapeData.userBounds;
	EXPECT_DOUBLE_EQ( 2 * Vek_chiscapeSearchMultMax, ub.getD( "k+1-MAX" ) );
	EXPECT_DOUBLE_EQ( 2 * Vek_chiscapeSearchMultMin, ub.getD( "k+1-MIN" ) );
	EXPECT_DOUBLE_EQ( 1e14, ub.getD( "k-1-MAX" ) ); // capped
	// Headers plus three widgets per listed rate.
	EXPECT_EQ( 3 + 3 * 6, dialogTable->childCount() );
	ub.putD( "k+1-MAX", 5 );
	ub.putI( "enabled", 1 );
	send( "type=Vek_chiscapeSetParamBounds" );
	EXPECT_DOUBLE_EQ( 5, ub.getD( "k+1-MAX" ) );
	send( "type=Vek_chiscapeSetParamBounds defaults=1" );
	EXPECT_DOUBLE_EQ( 2 * Vek_chiscapeSearchMultMax, ub.getD( "k+1-MAX" ) );
	EXPECT_EQ( 1, ub.getI( "enabled" ) ); // kept
	// During a run the dialog is not rebuilt.
	ub.putD( "k+1-MAX", 5 );
	gComputingChiScape = true;
	send( "type=Vek_chiscapeSetParamBounds defaults=1" );
	gComputingChiScape = false;
	EXPECT_DOUBLE_EQ( 5, ub.getD( "k+1-MAX" ) );
	drain();
}

// Ranges that cannot be searched, with the sentence that says why.
TEST( RangeProblem, EmptyRangesAndRatesNotAboveZeroAreNamed ) {
	struct Case {
		double lower, upper;
		int rate;
		const char* want; // "" when usable
	} cases[] = {
	    { 0.002, 20, 1, "" },
	    { -3, -1, 0, "" }, // a constant may be negative
	    { 0, 0, 1, "The range of k+1, 0 to 0, is empty: its minimum must lie below its maximum." },
	    { 2, 2, 0, "The range of k+1, 2 to 2, is empty: its minimum must lie below its maximum." },
	    { 5, 1, 1, "The range of k+1, 5 to 1, is empty: its minimum must lie below its maximum." },
	    { 0, 3, 1,
	      "The range of the rate constant k+1 starts at 0: a rate constant's range must lie above 0." },
	    { -1, 3, 1,
	      "The range of the rate constant k+1 starts at -1: a rate constant's range must lie above 0." },
	    { NAN, 3, 0, "The range of k+1 is not a pair of numbers." },
	    { 1, INFINITY, 0, "The range of k+1 is not a pair of numbers." },
	};
	for ( const Case& c : cases )
		EXPECT_EQ( c.want, chiscapeRangeProblem( "k+1", c.lower, c.upper, c.rate ) )
		    << c.lower << " " << c.upper << " " << c.rate;
}

// The dialog's fields: an edit that would leave an empty range, or a rate's
// range not above 0, takes the field's last usable value back with a box
// saying why; a usable edit stays and becomes the last usable value.
TEST_F( RangeDialog, AnEditThatEmptiesARangeIsRefusedWithItsReason ) {
	rate( "k+1" )->value = 2; // defaults 0.002 .. 20
	send( "type=Vek_chiscapeSetParamBounds" );
	ZHashTable& ub = gChiScapeData.userBounds;
	struct Case {
		const char* field; // k+1's minimum or maximum
		const char* typed;
		double min, max; // the range afterwards
		const char* box; // the start of the box's text, or null
	} cases[] = {
	    { "chiscapeRangeMin0", "1", 1, 20, nullptr },
	    { "chiscapeRangeMin0", "0", 1, 20, "The range of the rate constant k+1 starts at 0" },
	    { "chiscapeRangeMin0", "2", 2, 20, nullptr },
	    // The maximum's field holds at least the value, 2: an empty range.
	    { "chiscapeRangeMax0", "1", 2, 20, "The range of k+1, 2 to 2, is empty" },
	    { "chiscapeRangeMax0", "7", 2, 7, nullptr },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( testing::Message() << c.field << " typed " << c.typed );
		ZUI* field = ZUI::zuiFindByName( c.field );
		ASSERT_TRUE( field );
		zuiVarTyped( c.field, c.typed );
		// The field's report dispatched (the check), the boxes taken out.
		std::vector<QueuedBox> boxes;
		for ( int n = 0; n < 100; n++ ) {
			ZHashTable* m = zMsgDequeue();
			if ( !m ) break;
			QueuedBox b;
			if ( readQueuedBox( m, b ) ) {
				boxes.push_back( b );
				delete m;
			} else {
				zMsgDispatchNow( m ); // frees it
			}
		}
		EXPECT_DOUBLE_EQ( c.min, ub.getD( "k+1-MIN" ) );
		EXPECT_DOUBLE_EQ( c.max, ub.getD( "k+1-MAX" ) );
		if ( c.box ) {
			ASSERT_EQ( 1u, boxes.size() );
			EXPECT_EQ( "ChiScape Range", boxes[0].title );
			EXPECT_EQ( 0u, boxes[0].text.find( c.box ) ) << boxes[0].text;
		} else {
			EXPECT_TRUE( boxes.empty() );
		}
	}
}

// A start with Bounds ticked is refused while a listed range cannot be
// searched (the 0 .. 0 a project without multiples used to offer): the box
// names the parameter and why, nothing of the result is touched, the
// buttons are reset; usable ranges, or Bounds not ticked, pass.
TEST_F( RangeDialog, AStartWithARangeThatCannotBeSearchedIsRefused ) {
	struct Pool {
		int ( *setup )( FitData&, KineticSystem& ) = chiscapeFitSetup;
		Pool() {
			g_pThreadPool = new ThreadPool;
			g_pThreadPool->alloc( 2 );
			fitRequest = 0;
			// A start that passes the check stops at the fit set-up.
			chiscapeFitSetup = []( FitData&, KineticSystem& ) { return 0; };
		}
		~Pool() {
			chiscapeFitSetup = setup;
			delete g_pThreadPool;
			g_pThreadPool = nullptr;
		}
	} pool;
	chiscapeBase( gChiScapeData );
	const int params = gChiScapeData.paramCountAll();
	ZHashTable& ub = gChiScapeData.userBounds;
	struct Case {
		int enabled;
		double kMin, kMax;   // k+1's range
		const char* refusal; // the start of the reason, or null
	} cases[] = {
	    { 1, 0, 0, "The range of k+1, 0 to 0, is empty" },
	    { 1, 0, 4, "The range of the rate constant k+1 starts at 0" },
	    { 1, 0.5, 4, nullptr },
	    { 0, 0, 0, nullptr },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( testing::Message() << c.enabled << " " << c.kMin << " " << c.kMax );
		ub.putI( "enabled", c.enabled );
		ub.putD( "k+1-MIN", c.kMin );
		ub.putD( "k+1-MAX", c.kMax );
		send( "type=Vek_computeChiScapeBegin gridsample=0 forceResume=1" );
		std::vector<QueuedBox> boxes;
		while ( ZHashTable* m = zMsgDequeue() ) {
			QueuedBox b;
			if ( readQueuedBox( m, b ) ) boxes.push_back( b );
			delete m;
		}
		ASSERT_EQ( 1u, boxes.size() );
		if ( c.refusal ) {
			EXPECT_EQ( "ChiScape Refused", boxes[0].title );
			EXPECT_EQ( 0u, boxes[0].text.find( c.refusal ) ) << boxes[0].text;
			EXPECT_NE( std::string::npos, boxes[0].text.find( "untick Bounds" ) );
		} else {
			EXPECT_EQ( "ChiScape Aborted", boxes[0].title ) << "past the check, to the fit set-up";
		}
		EXPECT_EQ( params, gChiScapeData.paramCountAll() ) << "the result is kept";
	}
}

} // namespace
