// The ChiScape block in each version the reader accepts (the older ones are
// built here from their layouts), malformed blocks, and the text report's
// sections with hand-computed values.
#include "vek_chiscape_data.h"

#include "_vek.h"
#include "chiscapefixture.h"
#include "fuzzseeds.h"
#include "testfiles.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "zendian.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ChiScapeIoTest : ::testing::Test {
	std::unique_ptr<ChiScapeData> cs{ new ChiScapeData };
	void SetUp() override {
		fitRequest = 0;
		gComputingChiScape = false;
		Vek_chiscapeNormPlotTolerance = 1.1f;
		Vek_chiscapeSSETolerance = 1 / 1.5;
		Vek_chiscapeNonlinearChi2Map = 1;
		projectOptions.clear();
		chiscapeBase( *cs );
	}
	// A small analysis: boundary sets of both rate constants, one complete
	// grid, a plot and user bounds.
	void fill( ChiScapeData& c ) {
		chiscapeBoundarySet( c, "k+1", { { 1, 9 }, { 1.6, 5.4 }, { 2, 5 }, { 4, 5.8 } } );
		chiscapeBoundarySet( c, "k-1", { { 2.9, 5.1 }, { 3, 5 }, { 6, 8 } } );
		chiscapeGrid( c, "k+1", "k-1", 3, 1, 3, 2, 4, []( int r, int c2 ) { return 5.0 + r + c2; } );
		c.userBounds.putI( "enabled", 1 );
		c.userBounds.putD( "k+1-MIN", 0.5 );
		c.plotData.newPlotData( "p", PDT_SCATTER );
		c.boundariesComplete = 1;
		c.gridComplete = 1;
		c.chi2min = 5;
		c.chi2max = 9;
	}
	std::string save( ChiScapeData& c ) {
		return testBlockBytes( [&]( FILE* f ) { EXPECT_EQ( 1, c.saveBinary( f ) ); } );
	}
	int load( ChiScapeData& c, const std::string& bytes ) {
		FILE* f = fileWith( bytes );
		int ok = c.loadBinary( f );
		fclose( f );
		return ok;
	}
};

// Parts of a block, written by the program's own writers.
std::string i32( int v ) {
	int32_t x = v;
	return std::string( (char*)&x, 4 );
}
std::string f64( double v ) {
	return std::string( (char*)&v, 8 );
}
std::string header() {
	return testBlockBytes( []( FILE* f ) { saveBinaryCompatData( f ); } );
}

TEST_F( ChiScapeIoTest, CurrentVersionRoundTrip ) {
	fill( *cs );
	std::unique_ptr<ChiScapeData> back( new ChiScapeData );
	ASSERT_EQ( 1, load( *back, save( *cs ) ) );
	EXPECT_EQ( 0, back->settingsChanged );
	EXPECT_EQ( 5, back->chi2 );
	EXPECT_EQ( 4, back->paramCountAll() );
	ASSERT_TRUE( back->boundaryFitSet( "k+1" ) );
	EXPECT_EQ( 4, back->boundaryFitSet( "k+1" )->fitCount );
	EXPECT_EQ( 3, back->boundaryFitSet( "k-1" )->fitCount );
	GridSet* g = back->gridFitSet( "k-1", "k+1" );
	ASSERT_TRUE( g );
	EXPECT_EQ( 9, g->gridFits.fitCount );
	ASSERT_TRUE( g->fitInCell( 2, 1 ) );
	EXPECT_EQ( 8, g->fitInCell( 2, 1 )->chi2 );
	EXPECT_EQ( 1, back->userBounds.getI( "enabled" ) );
	EXPECT_EQ( 0.5, back->userBounds.getD( "k+1-MIN" ) );
	EXPECT_EQ( 1, back->plotData.plots.count );
	EXPECT_EQ( 1, back->boundariesComplete );
	EXPECT_EQ( 1, back->gridComplete );
	EXPECT_EQ( 5, back->chi2min );
	EXPECT_EQ( 9, back->chi2max );
	// The normalised set is rebuilt: fits within 1.1 x best chi2.
	EXPECT_EQ( 4, back->normalizedSet.fitCount );
}

TEST_F( ChiScapeIoTest, VersionWithoutPlotsLoadsWithAnEmptyPlotList ) {
	fill( *cs );
	std::string bytes = header() + i32( 20110831 ) + testBlockBytes( [&]( FILE* f ) {
		                    cs->FitData::saveBinary( f );
		                    zHashTableSave( cs->userBounds, f );
	                    } );
	bytes += i32( 1 ) + testBlockBytes( [&]( FILE* f ) { cs->boundaryFitSet( "k-1" )->saveBinary( f ); } );
	bytes += i32( 1 ) + testBlockBytes( [&]( FILE* f ) { cs->gridFitSet( "k+1", "k-1" )->saveBinary( f ); } );
	bytes += i32( 1 ) + i32( 0 ) + f64( 4.5 ) + f64( 7 ) + i32( 1 );
	std::unique_ptr<ChiScapeData> back( new ChiScapeData );
	back->plotData.newPlotData( "old", PDT_SCATTER );
	back->plotData.clear(); // the project load clears the analysis first
	ASSERT_EQ( 1, load( *back, bytes ) );
	EXPECT_EQ( 0, back->plotData.plots.count );
	EXPECT_EQ( nullptr, back->boundaryFitSet( "k+1" ) );
	EXPECT_TRUE( back->boundaryFitSet( "k-1" ) );
	EXPECT_TRUE( back->gridFitSet( "k+1", "k-1" ) );
	EXPECT_EQ( 1, back->userBounds.getI( "enabled" ) );
	EXPECT_EQ( 4.5, back->chi2min );
	EXPECT_EQ( 1, back->settingsChanged );
	EXPECT_EQ( 0, back->gridComplete );
}

TEST_F( ChiScapeIoTest, OldestVersionConvertsRateConstantNames ) {
	// Reactions 1 to 10: names k+1 .. k-9, then the older "k+:" and "k-:"
	// for reaction 10 at parameter indexes 18 and 19.
	std::unique_ptr<ChiScapeData> old( new ChiScapeData );
	std::vector<std::string> names;
	for ( int r = 1; r <= 9; r++ ) {
		names.push_back( "k+" + std::to_string( r ) );
		names.push_back( "k-" + std::to_string( r ) );
	}
	names.push_back( "k+:" );
	names.push_back( "k-:" );
	int index = 0;
	for ( auto& n : names ) {
		ParamInfo* p = old->addParameter( n.c_str(), 1, 1, CT_POSITIVE );
		p->fitIndex = index;
		old->paramsByFitIndex.bputP( &p->fitIndex, sizeof( int ), p );
		index++;
	}
	old->chi2 = 2;
	FitSet set;
	set.properties.putS( "paramName1", "k+:" );
	set.properties.putD( "tolerance", 0.5 );
	set.addFit( chiscapeSample( *old, "k+:", 1.5, 2.5 ) );
	GridSet grid;
	grid.gridFits.properties.putS( "paramName1", "k-:" );
	grid.gridFits.properties.putS( "paramName2", "k+2" );
	grid.gridFits.properties.putI( "gridsteps", 2 );
	grid.initSpatialHash( 2, 0, 2, 0, 2 );
	FitData* gf = chiscapeSample( *old, "k-:", 0.5, 3 );
	grid.addFit( gf, 0.5f, 1.0f );
	std::string bytes =
	    header() + i32( 20080609 ) + testBlockBytes( [&]( FILE* f ) { old->FitData::saveBinary( f ); } );
	bytes += i32( 1 ) + testBlockBytes( [&]( FILE* f ) { set.saveBinary( f ); } );
	bytes += i32( 1 ) + testBlockBytes( [&]( FILE* f ) { grid.saveBinary( f ); } );
	bytes += i32( 1 ) + i32( 0 ) + f64( 2 ) + f64( 3 ) + i32( 0 );

	std::unique_ptr<ChiScapeData> back( new ChiScapeData );
	ASSERT_EQ( 1, load( *back, bytes ) );
	EXPECT_TRUE( back->paramByName( "k+10" ) );
	FitSet* s = back->boundaryFitSet( "k+10" );
	ASSERT_TRUE( s );
	EXPECT_STREQ( "k+10", s->properties.getS( "paramName1" ) );
	EXPECT_EQ( 1.5, s->properties.getD( "tolerance" ) );
	GridSet* g = back->gridFitSet( "k-10", "k+2" );
	ASSERT_TRUE( g );
	EXPECT_STREQ( "k-10", g->gridFits.properties.getS( "paramName1" ) );
	EXPECT_TRUE( back->gridSets.has( "k-10 vs k+2" ) ); // a loaded grid is keyed from its first name
	EXPECT_EQ( gf->chi2, g->fitFromCoords( 0.5f, 1.0f )->chi2 );
	EXPECT_EQ( 0, back->userBounds.numRecords );
	EXPECT_EQ( 0, back->plotData.plots.count );
}

TEST_F( ChiScapeIoTest, MalformedBlocksLeaveTheAnalysisEmpty ) {
	fill( *cs );
	std::string good = save( *cs );
	std::unique_ptr<ChiScapeData> back( new ChiScapeData );
	for ( size_t cut = 0; cut < good.size(); cut += 97 ) {
		EXPECT_EQ( 0, load( *back, good.substr( 0, cut ) ) ) << cut;
		EXPECT_FALSE( back->containsData() );
		EXPECT_EQ( 0, back->gridSets.numRecords );
		EXPECT_EQ( 0, back->paramCountAll() );
	}
	std::string badVersion = good;
	badVersion[16] ^= 1;
	EXPECT_EQ( 0, load( *back, badVersion ) );
	std::string fitBlock = testBlockBytes( [&]( FILE* f ) { cs->FitData::saveBinary( f ); } );
	std::string bounds = testBlockBytes( [&]( FILE* f ) { zHashTableSave( cs->userBounds, f ); } );
	std::string absurd = good;
	int32_t huge = 1 << 30;
	memcpy( &absurd[20 + fitBlock.size() + bounds.size()], &huge, 4 );
	EXPECT_EQ( 0, load( *back, absurd ) );
}

TEST_F( ChiScapeIoTest, SetsAndGridsMustNameParametersOfTheFit ) {
	struct Case {
		const char* what;
		void ( *spoil )( ChiScapeData& );
	} cases[] = {
	    { "set without a name",
	      []( ChiScapeData& c ) { c.boundaryFitSet( "k+1" )->properties.putS( "paramName1", nullptr ); } },
	    { "set of a fixed parameter",
	      []( ChiScapeData& c ) { c.boundaryFitSet( "k+1" )->properties.putS( "paramName1", "k+2" ); } },
	    { "set of an unknown parameter",
	      []( ChiScapeData& c ) { c.boundaryFitSet( "k+1" )->properties.putS( "paramName1", "zz" ); } },
	    { "grid without a second name",
	      []( ChiScapeData& c ) {
		      c.gridFitSet( "k+1", "k-1" )->gridFits.properties.putS( "paramName2", nullptr );
	      } },
	    { "grid of one parameter twice",
	      []( ChiScapeData& c ) {
		      c.gridFitSet( "k+1", "k-1" )->gridFits.properties.putS( "paramName2", "k+1" );
	      } },
	    { "a fit lacking a parameter",
	      []( ChiScapeData& c ) {
		      FitData* f = c.boundaryFitSet( "k-1" )->ppFitData[0];
		      f->clearParams();
		      f->addParameter( "k-1", 1, 1, CT_FIXED )->fitIndex = -1;
	      } },
	};
	for ( auto& c : cases ) {
		std::unique_ptr<ChiScapeData> src( new ChiScapeData );
		chiscapeBase( *src );
		fill( *src );
		c.spoil( *src );
		std::unique_ptr<ChiScapeData> back( new ChiScapeData );
		EXPECT_EQ( 0, load( *back, save( *src ) ) ) << c.what;
		EXPECT_FALSE( back->containsData() ) << c.what;
	}
}

TEST_F( ChiScapeIoTest, NoLoadWhileARunIsInProgress ) {
	fill( *cs );
	std::string good = save( *cs );
	std::unique_ptr<ChiScapeData> back( new ChiScapeData );
	gComputingChiScape = true;
	EXPECT_EQ( 0, load( *back, good ) );
	gComputingChiScape = false;
	EXPECT_EQ( 1, load( *back, good ) );
}

TEST_F( ChiScapeIoTest, BlockAtAnOffsetOfALargerFile ) {
	fill( *cs );
	std::string bytes = "some text project\nend_text_segment\n" + save( *cs ) + "trailing";
	FILE* f = fileWith( bytes );
	fseek( f, 35, SEEK_SET );
	std::unique_ptr<ChiScapeData> back( new ChiScapeData );
	EXPECT_EQ( 1, back->loadBinary( f ) );
	fclose( f );
	EXPECT_TRUE( back->boundaryFitSet( "k-1" ) );
}

// ---------------------------------------------------------------- the text report

std::vector<std::string> lines( const std::string& text ) {
	std::vector<std::string> out;
	std::stringstream ss( text );
	std::string l;
	while ( std::getline( ss, l ) )
		out.push_back( l );
	return out;
}

// The index of the first line equal to text at or after from, or -1.
int find( const std::vector<std::string>& ls, const std::string& text, int from = 0 ) {
	for ( int i = from; i < (int)ls.size(); i++ )
		if ( ls[(size_t)i] == text ) return i;
	return -1;
}

std::string trimRight( std::string s ) {
	while ( !s.empty() && s.back() == ' ' )
		s.pop_back();
	return s;
}

TEST_F( ChiScapeIoTest, TextReportSections ) {
	fill( *cs );
	cs->computeNormalizedBoundaryFitSet( 1.1 );
	projectOptions.putD( "chiscapeColorBoundary", 1.2 ); // T = 6
	std::string path = "chiscape_report.txt";
	ASSERT_EQ( 1, cs->saveText( path.c_str() ) );
	std::vector<std::string> ls = lines( testReadFile( path.c_str() ) );
	unlink( path.c_str() );

	EXPECT_EQ( "PARAMCOUNT 2", ls[0] );
	// Numbers to ten significant digits, as every text export writes them.
	EXPECT_EQ( "CHI2THRESH 0.6666666667", ls[1] );
	EXPECT_EQ( "CHI2BOUND 0.8333333333", ls[2] );
	EXPECT_EQ( "CHI2YELLOW 0.8333333333", ls[3] ); // 5 / (5 x 1.2)

	int b = find( ls, "PARAM-BOUNDARIES at minChi2/Chi2 threshold: 0.8333" );
	ASSERT_GE( b, 0 );
	EXPECT_EQ( "parameter    best-fit     lower        upper        not reached",
	           trimRight( ls[(size_t)b + 1] ) );
	// k+1 at chi2 <= 6: 1.6 .. 4 in its set, 1 .. 2 in the grid (chi2 = 5 +
	// row + column); k-1: 2.9 .. 3 in its set, 2 .. 3 in the grid; A0 stays 1.
	// Reached where a fit of the parameter's own set farther out lies above
	// 6: k-1's upper 3 (its 6 at chi2 8), where the bound is the profile's
	// crossing between them, linear in sqrt(chi2 - 5): 3 + 3 / sqrt(3). Its
	// set holds nothing below the lower bounds or above k+1's 4 (its 1 at
	// chi2 9 is no farther out than the grid's 1), and A0 has no set of its
	// own.
	EXPECT_EQ( "k+1          2            1            4            both", trimRight( ls[(size_t)b + 2] ) );
	EXPECT_EQ( "k-1          3            2            4.732050808  lower", trimRight( ls[(size_t)b + 3] ) );
	EXPECT_EQ( "A0           1            1            1            both", trimRight( ls[(size_t)b + 4] ) );

	int w = find( ls, "Fits within minChi2/Chi2 threshold: 0.8333" );
	ASSERT_GE( w, 0 );
	EXPECT_EQ( "k+1          k-1          A0           minChi2/Chi2", trimRight( ls[(size_t)w + 1] ) );
	// Below 6: k+1 at 1.6, 2, 4 and k-1 at 2.9, 3; sorted by k+1.
	EXPECT_EQ( "1.6          3            1            0.9259259259", trimRight( ls[(size_t)w + 2] ) );
	EXPECT_EQ( "", ls[(size_t)w + 7] );

	int t1 = find( ls, "1D TABLES" );
	ASSERT_GT( t1, w );
	EXPECT_EQ( "k+1          minChi2/Chi2", ls[(size_t)t1 + 1] );
	EXPECT_EQ( "1            0.5555555556", trimRight( ls[(size_t)t1 + 2] ) );
	EXPECT_EQ( "4            0.8620689655", trimRight( ls[(size_t)t1 + 5] ) );
	EXPECT_EQ( "", ls[(size_t)t1 + 6] );
	EXPECT_EQ( "k-1          minChi2/Chi2", ls[(size_t)t1 + 7] );

	int t2 = find( ls, "2D TABLES" );
	ASSERT_GT( t2, t1 );
	// The grid (chi2 = 5 + row + column) is complete at 2 x best chi2.
	EXPECT_EQ( "k-1 vs k+1    k+1:[1, 3]    k-1:[2,4]", ls[(size_t)t2 + 3] );
	EXPECT_EQ( 73u, ls[(size_t)t2 + 4].size() );
	EXPECT_EQ( "k-1\\k+1      1            2            3", trimRight( ls[(size_t)t2 + 5] ) );
	EXPECT_EQ( "2            1            0.8333333333 0.7142857143", trimRight( ls[(size_t)t2 + 6] ) );
	EXPECT_EQ( "4            0.7142857143 0.625        0.5555555556", trimRight( ls[(size_t)t2 + 8] ) );

	int n = find( ls, "NORMALIZED FWDRATE TABLES" );
	ASSERT_GT( n, t2 );
	EXPECT_EQ( "Normalized fitted params vs k+1", ls[(size_t)n + 1] );
	EXPECT_EQ( "k+1          k-1          A0", trimRight( ls[(size_t)n + 3] ) );
	// The lowest k+1 within 1.1 x best: 1.6 (normalised 0.4, printed as the value).
	EXPECT_EQ( "1.6          1            1", trimRight( ls[(size_t)n + 4] ) );
	// k-1 has no "+": only an empty line after the k+1 table.
	int afterTable = n + 4 + cs->normalizedSet.fitCount;
	EXPECT_EQ( "", ls[(size_t)afterTable] );
	EXPECT_EQ( "", ls[(size_t)afterTable + 1] );
	EXPECT_EQ( (size_t)afterTable + 2, ls.size() );
}

// The 2-D table's corner names what its rows hold, then its columns, and
// the numbers bear it out: the grid's chi2 is set from each fit's own values
// by a function that is not symmetric, and every cell must be best chi2 /
// chi2 at the row's value of the parameter named first and the column's
// value of the one named second.
TEST_F( ChiScapeIoTest, TheTwoDimensionalTableSaysWhatItsRowsAndColumnsHold ) {
	auto chi2At = []( double kPlus, double kMinus ) { return 5 + ( kPlus - 1 ) + 0.4 * ( kMinus - 10 ); };
	chiscapeBoundarySet( *cs, "k+1", { { 2, 5 } } );
	chiscapeBoundarySet( *cs, "k-1", { { 3, 5 } } );
	// k+1 over 1 .. 3 and k-1 over 10 .. 30, every cell filled (complete).
	GridSet* g = chiscapeGrid( *cs, "k+1", "k-1", 3, 1, 3, 10, 30, []( int, int ) { return 1.0; } );
	for ( int i = 0; i < g->gridFits.fitCount; i++ ) {
		FitData* f = g->gridFits.ppFitData[i];
		f->chi2 = chi2At( f->paramByName( "k+1" )->bestFitValue, f->paramByName( "k-1" )->bestFitValue );
	}
	std::string path = "chiscape_report_2d.txt";
	ASSERT_EQ( 1, cs->saveText( path.c_str() ) );
	std::vector<std::string> ls = lines( testReadFile( path.c_str() ) );
	unlink( path.c_str() );
	int t2 = find( ls, "2D TABLES" );
	ASSERT_GE( t2, 0 );
	int rule = -1;
	for ( int i = t2; i < (int)ls.size() && rule < 0; i++ )
		if ( ls[(size_t)i].compare( 0, 3, "===" ) == 0 ) rule = i;
	ASSERT_GT( rule, t2 );
	ASSERT_GE( (int)ls.size(), rule + 5 );

	std::istringstream head( ls[(size_t)rule + 1] );
	std::string corner;
	head >> corner;
	size_t slash = corner.find( '\\' );
	ASSERT_NE( std::string::npos, slash ) << corner;
	const std::string rows = corner.substr( 0, slash ), columns = corner.substr( slash + 1 );
	EXPECT_EQ( "k-1", rows );
	EXPECT_EQ( "k+1", columns );
	std::vector<double> columnValues;
	for ( double v; head >> v; )
		columnValues.push_back( v );
	ASSERT_EQ( 3u, columnValues.size() );
	for ( int r = 0; r < 3; r++ ) {
		std::istringstream row( ls[(size_t)( rule + 2 + r )] );
		double rowValue = 0;
		ASSERT_TRUE( row >> rowValue );
		for ( int c = 0; c < 3; c++ ) {
			double cell = 0;
			ASSERT_TRUE( row >> cell ) << "row " << r << " column " << c;
			std::map<std::string, double> at = { { rows, rowValue }, { columns, columnValues[(size_t)c] } };
			double want = 5 / chi2At( at["k+1"], at["k-1"] );
			EXPECT_NEAR( want, cell, 1e-4 * want )
			    << "row " << rowValue << " column " << columnValues[(size_t)c];
		}
	}
}

TEST_F( ChiScapeIoTest, ReportPrintsAnUnusableToleranceAsAbsent ) {
	// A stored ratio limit of 0 or -2 gives these reciprocals: the analysis
	// uses 1 / 1.5, and so does the report.
	for ( double tolerance : { 1.0 / 0.0, -0.5 } ) {
		Vek_chiscapeSSETolerance = tolerance;
		std::string path = "chiscape_report3.txt";
		ASSERT_EQ( 1, cs->saveText( path.c_str() ) );
		std::vector<std::string> ls = lines( testReadFile( path.c_str() ) );
		unlink( path.c_str() );
		ASSERT_GE( ls.size(), 2u );
		EXPECT_EQ( "CHI2THRESH 0.6666666667", ls[1] ) << tolerance;
	}
	Vek_chiscapeSSETolerance = 1 / 1.5;
}

TEST_F( ChiScapeIoTest, ReportWithoutGridsAndWithAPerfectGridFit ) {
	chiscapeBoundarySet( *cs, "k+1", { { 2, 5 } } );
	std::string path = "chiscape_report2.txt";
	ASSERT_EQ( 1, cs->saveText( path.c_str() ) );
	std::vector<std::string> ls = lines( testReadFile( path.c_str() ) );
	int t2 = find( ls, "2D TABLES" );
	ASSERT_GE( t2, 0 );
	EXPECT_EQ( "", ls[(size_t)t2 + 1] );
	EXPECT_EQ( "", ls[(size_t)t2 + 2] );
	EXPECT_EQ( "NORMALIZED FWDRATE TABLES", ls[(size_t)t2 + 3] );
	// A grid fit with chi2 0 prints "inf"; an empty cell "NC". The empty
	// corner's neighbours lie above 2 x best chi2, so the grid counts as complete.
	chiscapeGrid( *cs, "k+1", "k-1", 3, 1, 3, 1, 3, []( int r, int c ) {
		if ( r == 2 && c == 2 ) return 0.0;
		if ( r >= 1 && c >= 1 ) return 20.0;
		return r == 0 && c == 0 ? 1.0 : 6.0;
	} );
	GridSet* g = cs->gridFitSet( "k+1", "k-1" );
	g->fitInCell( 0, 0 )->chi2 = 0;
	ASSERT_EQ( 1, cs->saveText( path.c_str() ) );
	std::string text = testReadFile( path.c_str() );
	EXPECT_NE( std::string::npos, text.find( "inf" ) );
	EXPECT_NE( std::string::npos, text.find( "NC" ) );
	unlink( path.c_str() );
	EXPECT_EQ( 0, cs->saveText( "no/such/folder/report.txt" ) );
}

// Seeds of the ChiScape block fuzz target: a flag byte (bit 0: a pipe), then a block.
TEST_F( ChiScapeIoTest, FuzzSeeds ) {
	fill( *cs );
	std::vector<std::pair<std::string, std::string>> seeds;
	seeds.push_back( { "current.bin", std::string( 1, '\0' ) + save( *cs ) } );
	std::unique_ptr<ChiScapeData> empty( new ChiScapeData );
	seeds.push_back( { "empty.bin", std::string( 1, '\1' ) + save( *empty ) } );
	// The views' seed: a scatter record with its matrix shown, beside the
	// complete grid and the data-less record of fill.
	PlotData* scatter = cs->plotData.newPlotData( "scatter", PDT_SCATTER );
	scatter->data.alloc( 4, 3, zmatF64 );
	for ( int j = 0; j < 3; j++ )
		for ( int i = 0; i < 4; i++ )
			scatter->data.putD( i, j, 1 + i + 0.5 * j );
	scatter->props.putI( "plot", 1 );
	seeds.push_back( { "views.bin", std::string( 1, '\0' ) + save( *cs ) } );
	if ( fuzzWriteSeeds( "chiscape_block", seeds ) ) return;
	auto committed = fuzzCommittedSeeds( "chiscape_block" );
	EXPECT_EQ( seeds.size(), committed.size() );
	for ( auto& s : committed ) {
		std::unique_ptr<ChiScapeData> back( new ChiScapeData );
		EXPECT_EQ( 1, load( *back, s.second.substr( 1 ) ) ) << s.first;
	}
}

} // namespace
