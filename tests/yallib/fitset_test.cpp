// Fit sets and grid sets: the capacity rule, sorts, nearest fit, the
// histogram, neighbour proposals, completeness, the lower-edge criterion,
// shadow grids, blocks with the tolerance fix-up, and malformed blocks.
#include "fitset.h"

#include "fitsets.h"
#include "fuzzseeds.h"
#include "zendian.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Tests FitSet, a growable array of fits that sorts by Chi2 or by a named parameter, and GridSet,
// which files fits into a spatial hash over two parameters and answers questions about neighbours,
// completeness and lower edges. Both kinds of set are also saved as binary blocks and loaded back.
// fitK builds a fit whose k+1 best-fit value is k and whose A0 is 2k, with the given chi2, so
// sorts by k+1, A0 or Chi2 give predictable orders. Grids are built through fillGrid, which sets
// paramName1, paramName2 and gridsteps before initSpatialHash and addFit. Block tests write bytes
// with saveBinary, read them with loadBinary, and expect truncated or patched bytes to return 0.
FitData* fitK( double k, double chi2 ) {
	return testFit( { { "k+1", k, 1, CT_FIXED }, { "A0", 2 * k, 7, CT_POSITIVE } }, chi2 );
}

// ---------------------------------------------------------------- FitSet

TEST( FitSet, CapacityStartsAt16AndDoubles ) {
	FitSet s;
	EXPECT_EQ( 16, s.arraySize );
	for ( int i = 0; i < 16; i++ )
		s.addFit( fitK( i, i ) );
	EXPECT_EQ( 16, s.arraySize );
	// The seventeenth fit does not fit in 16 slots, so the capacity doubles to 32 instead of
	// growing by one.
	s.addFit( fitK( 16, 16 ) );
	EXPECT_EQ( 32, s.arraySize );
	EXPECT_EQ( 17, s.fitCount );
	// clear(true) drops the array as well as the fits, so arraySize falls to 0, and the next
	// addFit starts again at 16.
	s.clear( true );
	EXPECT_EQ( 0, s.arraySize );
	EXPECT_EQ( 0, s.fitCount );
	s.addFit( fitK( 1, 1 ) );
	EXPECT_EQ( 16, s.arraySize );
}

TEST( FitSet, AllocFitStartsFromTheBestFitValues ) {
	FitSet s;
	std::unique_ptr<FitData> src( fitK( 3, 1 ) );
	src->paramByName( "A0" )->initialValue = 99;
	// The set owns the copy. Its initial values start from the best-fit values, so A0 is 2 x 3 = 6
	// rather than the 99 set on src, and src keeps its 99.
	FitData* copy = s.allocFit( *src );
	EXPECT_EQ( 1, s.fitCount );
	EXPECT_EQ( copy, s.ppFitData[0] );
	EXPECT_EQ( 6, copy->paramByName( "A0" )->initialValue );
	EXPECT_EQ( 99, src->paramByName( "A0" )->initialValue );
}

TEST( FitSet, SortsByChi2OrByAParameter ) {
	FitSet s;
	double ks[] = { 3, 1, 4, 1.5, 9, 2 };
	double chi[] = { 5, 6, 1, 3, 2, 4 };
	for ( int i = 0; i < 6; i++ )
		s.addFit( fitK( ks[i], chi[i] ) );
	// The chi2 values 5, 6, 1, 3, 2, 4 sort ascending, so position i holds i + 1.
	s.sortByValue( "Chi2" );
	EXPECT_STREQ( "Chi2", s.sortKey );
	for ( int i = 0; i < 6; i++ )
		EXPECT_EQ( i + 1, s.getSortValue( i ) );
	// Among k values 3, 1, 4, 1.5, 9, 2 the minimum is 1 and the maximum is 9; the order must be
	// non-decreasing across the fractional value.
	s.sortByValue( "k+1" );
	EXPECT_EQ( 1, s.getMinValue() );
	EXPECT_EQ( 9, s.getMaxValue() );
	for ( int i = 1; i < 6; i++ )
		EXPECT_LE( s.getSortValue( i - 1 ), s.getSortValue( i ) );
	// A0 is twice k, so the largest A0 is 2 x 9 = 18.
	s.sortByValue( "A0" );
	EXPECT_EQ( 18, s.getMaxValue() );
}

TEST( FitSet, UndefinedValuesSortLast ) {
	FitSet s;
	// The NaN chi2 goes in first, yet it must end up after the defined values 1 and 3.
	s.addFit( fitK( 2, NAN ) );
	s.addFit( fitK( 1, 3 ) );
	s.addFit( fitK( 3, 1 ) );
	s.sortByValue( "Chi2" );
	EXPECT_EQ( 1, s.getSortValue( 0 ) );
	EXPECT_EQ( 3, s.getSortValue( 1 ) );
	EXPECT_TRUE( isnan( s.getSortValue( 2 ) ) );
}

TEST( FitSet, SortingAnEmptySetOnlyStoresTheKey ) {
	FitSet s;
	// With no fits there is no parameter to check the name against, so any key is accepted and
	// stored.
	s.sortByValue( "whatever" );
	EXPECT_STREQ( "whatever", s.sortKey );
}

TEST( FitSetDeath, SortByAnUnknownParameterIsRefused ) {
	FitSet s;
	s.addFit( fitK( 1, 1 ) );
	// With a fit present, an unknown name aborts on an assertion. An empty set aborts in
	// getMinValue, and a blanked sortKey aborts in getSortValue, each with its own message.
	EXPECT_DEATH( s.sortByValue( "k-9" ), "false" );
	FitSet e;
	EXPECT_DEATH( e.getMinValue(), "index out of range" );
	s.sortKey[0] = 0;
	EXPECT_DEATH( s.getSortValue( 0 ), "no sortKey defined" );
}

TEST( FitSet, NearestByValue ) {
	FitSet s;
	// An empty set, and a set that was never sorted, both give nullptr.
	EXPECT_EQ( nullptr, s.getNearestByValue( 1 ) );
	s.addFit( fitK( 1, 0 ) );
	EXPECT_EQ( nullptr, s.getNearestByValue( 1 ) ); // no sort key yet
	s.addFit( fitK( 3, 0 ) );
	s.addFit( fitK( 5, 0 ) );
	s.sortByValue( "k+1" );
	// The k values are 1, 3 and 5. The target 3.9 is 0.9 from 3 and 1.1 from 5, so index 1 wins.
	// Targets beyond either end clamp to the first or last fit.
	EXPECT_EQ( s.ppFitData[1], s.getNearestByValue( 3.9 ) );
	EXPECT_EQ( s.ppFitData[0], s.getNearestByValue( 2 ) ); // 1 and 3 tie: the first wins
	EXPECT_EQ( s.ppFitData[2], s.getNearestByValue( 1e9 ) );
	EXPECT_EQ( s.ppFitData[0], s.getNearestByValue( -1e9 ) );
}

// values are the k+1 values of the fits, n is the number of bins, and bins are the expected
// counts.
struct HistCase {
	std::vector<double> values;
	int n;
	std::vector<int> bins;
};

TEST( FitSet, HistogramByTruncatedWidth ) {
	// width = (last - first) x 1.0001 / n; index = trunc((v - first) / width).
	const HistCase cases[] = {
	    { { 0, 1, 2 }, 2, { 2, 1 } }, { { 0, 1, 2 }, 3, { 1, 1, 1 } },
	    { { 5 }, 4, { 1, 0, 0, 0 } }, { { 0, 0.5, 0.99, 1, 10 }, 10, { 4, 0, 0, 0, 0, 0, 0, 0, 0, 1 } },
	    { { -3, -2, -1 }, 1, { 3 } },
	};
	// Trace of { 0, 1, 2 } into 2 bins: width = 2 x 1.0001 / 2 = 1.0001. 0 goes to bin 0, 1 gives
	// trunc(0.9999) = 0, and 2 gives trunc(1.9998) = 1, so the counts are { 2, 1 }. A single value
	// spans zero width and still lands in bin 0.
	for ( const HistCase& c : cases ) {
		FitSet s;
		for ( double v : c.values )
			s.addFit( fitK( v, 0 ) );
		s.sortByValue( "k+1" );
		// The bins start at -1, so any bin getHistogram fails to write shows up as a mismatch.
		std::vector<int> bins( (size_t)c.n, -1 );
		s.getHistogram( bins.data(), c.n );
		EXPECT_EQ( c.bins, bins ) << c.values.size() << " values into " << c.n;
	}
}

// Ten values evenly from s to 2 s, and four at s x (1, 1.05, 1.5, 2): the
// first fill one bin each of ten; of the second the middle value 1.5 s
// falls short of the second half by the widening, so two bins hold 3 and 1;
// so at every size s from 1e-12 to 1e12 (the same parameter in other units).
TEST( FitSet, HistogramBinsFollowTheValuesAtAnySize ) {
	for ( double s : { 1e-12, 1e-6, 1e-3, 1.0, 1e3, 1e12 } ) {
		SCOPED_TRACE( s );
		FitSet even;
		// The even values are added in descending order, so the bins come from the sort and not
		// from insertion order.
		for ( int i = 9; i >= 0; i-- )
			even.addFit( fitK( s * ( 1 + i / 9.0 ), 0 ) );
		even.sortByValue( "k+1" );
		std::vector<int> bins( 10, -1 );
		even.getHistogram( bins.data(), 10 );
		EXPECT_EQ( std::vector<int>( 10, 1 ), bins );

		FitSet two;
		// Width = s x 1.0001 / 2. The value 1.5 s gives 0.5 / 0.50005, about 0.9999, which
		// truncates to bin 0.
		for ( double v : { 1.0, 1.05, 1.5, 2.0 } )
			two.addFit( fitK( s * v, 0 ) );
		two.sortByValue( "k+1" );
		std::vector<int> halves( 2, -1 );
		two.getHistogram( halves.data(), 2 );
		EXPECT_EQ( std::vector<int>( { 3, 1 } ), halves );
	}
	// Equal values all count in the first bin.
	FitSet same;
	for ( int i = 0; i < 3; i++ )
		same.addFit( fitK( 2e-9, 0 ) );
	same.sortByValue( "k+1" );
	std::vector<int> bins( 4, -1 );
	same.getHistogram( bins.data(), 4 );
	EXPECT_EQ( std::vector<int>( { 3, 0, 0, 0 } ), bins );
}

TEST( FitSet, DumpSortsByItsKey ) {
	FitSet s;
	s.addFit( fitK( 2, 1 ) );
	s.addFit( fitK( 1, 2 ) );
	// dump sorts by the key it is given, so sortKey and the minimum change afterwards. An empty
	// set must also dump without failing.
	s.dump( "k+1" );
	EXPECT_STREQ( "k+1", s.sortKey );
	EXPECT_EQ( 1, s.getMinValue() );
	FitSet empty;
	empty.dump( "Chi2" );
}

// ---------------------------------------------------------------- GridSet

// A steps x steps grid over k+1 and k-1 in [0, 1] (centres at (c + 0.5) /
// steps), filled at every cell for which fill(row, col) is true.
template <class F> void fillGrid( GridSet& g, int steps, F fill, double chi2 = 1 ) {
	// The two names and gridsteps go into gridFits.properties, where the completeness and
	// neighbour checks look for them. initSpatialHash then lays steps x steps cells over [0, 1] on
	// each axis.
	g.gridFits.properties.putS( "paramName1", "k+1" );
	g.gridFits.properties.putS( "paramName2", "k-1" );
	g.gridFits.properties.putI( "gridsteps", steps );
	g.initSpatialHash( steps, 0, 1, 0, 1 );
	for ( int r = 0; r < steps; r++ )
		for ( int c = 0; c < steps; c++ ) {
			if ( !fill( r, c ) ) continue;
			double x = ( c + 0.5 ) / steps, y = ( r + 0.5 ) / steps;
			// x is k+1 and selects the column; y is k-1 and selects the row. Cell (r, c) therefore
			// holds the fit at that cell's centre.
			g.addFit( testFit2( x, y, chi2 ), (float)x, (float)y );
		}
}

TEST( GridSet, CornerFitWithAllNeighboursFullHasNone ) {
	GridSet g;
	fillGrid( g, 10, []( int, int ) { return true; } );
	FitData* corner = g.fitInCell( 0, 0 );
	ASSERT_TRUE( corner );
	FitData* out = nullptr;
	// Every neighbour of the corner is filled, so the call returns false and leaves out at
	// nullptr.
	EXPECT_FALSE( g.hasEmptyNeighbor( corner, &out ) );
	EXPECT_EQ( nullptr, out );
	EXPECT_TRUE( g.isComplete( 1e9 ) ); // 100 fits: complete without looking
}

TEST( GridSet, NeighbourProposalFollowsTheOffsetOrder ) {
	GridSet g;
	fillGrid( g, 10, []( int r, int c ) { return !( ( r == 0 && c == 1 ) || ( r == 1 && c == 0 ) ); } );
	FitData* corner = g.fitInCell( 0, 0 );
	FitData* out = nullptr;
	// Passing nullptr only asks whether an empty neighbour exists. With a pointer, the caller
	// receives a new fit at the empty cell's centre and owns it.
	EXPECT_TRUE( g.hasEmptyNeighbor( corner, nullptr ) );
	ASSERT_TRUE( g.hasEmptyNeighbor( corner, &out ) );
	std::unique_ptr<FitData> proposed( out );
	// (row 0, column 1) comes before (row 1, column 0).
	EXPECT_NEAR( 0.15, proposed->paramByName( "k+1" )->initialValue, 1e-6 );
	EXPECT_NEAR( 0.05, proposed->paramByName( "k-1" )->initialValue, 1e-6 );
	// Every other parameter starts from its best-fit value; the systems are shared.
	EXPECT_EQ( 1, proposed->paramByName( "k+2" )->initialValue );
	EXPECT_FALSE( proposed->ownsSystems );
	// A cell in the middle: (-1, -1) comes first.
	GridSet h;
	// Only the centre cell is filled. Its first offset, (-1, -1), is cell (1, 1), whose centre is
	// 1.5 / 5 = 0.3 on both axes.
	fillGrid( h, 5, []( int r, int c ) { return r == 2 && c == 2; } );
	ASSERT_TRUE( h.hasEmptyNeighbor( h.fitInCell( 2, 2 ), &out ) );
	EXPECT_NEAR( 0.3, out->paramByName( "k+1" )->initialValue, 1e-6 );
	EXPECT_NEAR( 0.3, out->paramByName( "k-1" )->initialValue, 1e-6 );
	delete out;
}

TEST( GridSet, NegativeCentresOfRateConstantsMoveToZero ) {
	GridSet g;
	g.gridFits.properties.putS( "paramName1", "k+1" );
	g.gridFits.properties.putS( "paramName2", "A" );
	g.gridFits.properties.putI( "gridsteps", 4 );
	// Four cells of width 1 cover -0.5 .. 3.5, so the fit at (1, 1) sits in cell (1, 1).
	g.initSpatialHash( 4, -0.5, 3.5, -0.5, 3.5 ); // cell 0 spans -0.5 .. 0.5, centre 0
	FitData* f = testFit( { { "k+1", 1, 1, CT_FIXED }, { "A", 1, 7, CT_FIXED } }, 1 );
	g.addFit( f, 1, 1 );
	// Shift the grid so that column 0's centre is -0.25 (cell -0.75 .. 0.25).
	g.initSpatialHash( 4, -0.75, 3.25, -0.75, 3.25 );
	FitData* out = nullptr;
	// After the re-init the fit is 1 + 0.75 = 1.75 cells in on each axis, so it stays in cell (1,
	// 1). The first offset, (-1, -1), then proposes cell (0, 0), centred at -0.25.
	ASSERT_TRUE( g.hasEmptyNeighbor( f, &out ) );
	EXPECT_EQ( 0, out->paramByName( "k+1" )->initialValue );   // rate constant: 0
	EXPECT_EQ( -0.25, out->paramByName( "A" )->initialValue ); // not a rate constant: kept
	delete out;
}

TEST( GridSet, CompletenessLooksOnlyBelowTheLimit ) {
	GridSet g;
	EXPECT_FALSE( g.isComplete( 10 ) ); // no gridsteps
	g.gridFits.properties.putI( "gridsteps", 3 );
	EXPECT_TRUE( g.isComplete( 10 ) ); // no fits
	GridSet h;
	fillGrid(
	    h, 3, []( int r, int c ) { return r == 1 && c == 1; }, 5.0 );
	// The only fit has chi2 5, below the limit 10, and it has empty neighbours, so the grid is
	// incomplete. With limit 5 no fit is below the limit, so no cell is checked.
	EXPECT_FALSE( h.isComplete( 10 ) );
	EXPECT_TRUE( h.isComplete( 5 ) ); // chi2 5 is not below 5
}

TEST( GridSet, AGridWithoutParameterNamesIsNotComplete ) {
	// Found by the block fuzzer: a stored grid without names.
	GridSet g;
	g.gridFits.properties.putI( "gridsteps", 3 );
	g.initSpatialHash( 3, 0, 1, 0, 1 );
	// The fit is added to gridFits only, without coordinates, while paramName1 and paramName2 are
	// both absent.
	g.gridFits.addFit( testFit2( 0.5, 0.5, 1 ) );
	EXPECT_FALSE( g.isComplete( 10 ) );
	g.gridFits.properties.putS( "paramName1", "k+1" );
	// With only one of the two names set, the grid is still not complete.
	EXPECT_FALSE( g.isComplete( 10 ) );
}

TEST( GridSet, LowerEdgeCriterion ) {
	GridSet edges;
	// Row 0 and column 0 hold the lowest values of k-1 and k+1. All seven edge cells are filled
	// with chi2 1.
	fillGrid(
	    edges, 4, []( int r, int c ) { return r == 0 || c == 0; }, 1.0 );
	EXPECT_TRUE( edges.lowerBoundsDetailCriteria( 2 ) );
	EXPECT_FALSE( edges.lowerBoundsDetailCriteria( 0.5 ) ); // corner above the limit
	GridSet gap;
	// A single empty cell in column 0, at row 3, is enough to fail the criterion.
	fillGrid( gap, 4, []( int r, int c ) { return ( r == 0 || c == 0 ) && !( r == 3 && c == 0 ); } );
	EXPECT_FALSE( gap.lowerBoundsDetailCriteria( 2 ) );
	GridSet none;
	fillGrid( none, 4, []( int r, int c ) { return r > 0 && c > 0; } );
	EXPECT_FALSE( none.lowerBoundsDetailCriteria( 2 ) );
}

TEST( GridSet, FitFromCoordsReturnsTheLatestOfACell ) {
	GridSet g;
	// A 2 x 2 grid splits each axis at 0.5 and starts with no fits.
	fillGrid( g, 2, []( int, int ) { return false; } );
	EXPECT_EQ( nullptr, g.fitFromCoords( 0.1f, 0.1f ) );
	FitData* a = testFit2( 0.1, 0.1, 1 );
	FitData* b = testFit2( 0.2, 0.2, 2 );
	g.addFit( a, 0.1f, 0.1f );
	// The point 0.3 falls in the same cell as the fit at 0.1, so that cell's fit is returned even
	// though it does not sit at 0.3.
	EXPECT_EQ( a, g.fitFromCoords( 0.3f, 0.3f ) );
	g.addFit( b, 0.2f, 0.2f );
	// A second fit in the same cell takes over the lookup from the first.
	EXPECT_EQ( b, g.fitFromCoords( 0.3f, 0.3f ) );
	EXPECT_EQ( nullptr, g.fitFromCoords( 0.9f, 0.9f ) );
}

TEST( GridSet, InitSpatialHashReinsertsTheFits ) {
	GridSet g;
	fillGrid( g, 4, []( int r, int c ) { return r == c; } );
	// With 2 steps, the diagonal centres 0.125, 0.375, 0.625 and 0.875 fall two each into cells
	// (0, 0) and (1, 1). Re-initing keeps all four fits.
	g.initSpatialHash( 2, 0, 1, 0, 1 );
	EXPECT_EQ( 4, g.gridFits.fitCount );
	ASSERT_TRUE( g.fitInCell( 0, 0 ) );
	ASSERT_TRUE( g.fitInCell( 1, 1 ) );
	EXPECT_EQ( nullptr, g.fitInCell( 0, 1 ) );
	EXPECT_EQ( nullptr, g.fitInCell( 5, 0 ) );
	// clearSpatialHash empties the cells but leaves the fits in gridFits.
	g.clearSpatialHash();
	EXPECT_EQ( nullptr, g.fitInCell( 0, 0 ) );
	EXPECT_EQ( 4, g.gridFits.fitCount );
}

TEST( GridSet, ShadowGridKeepsTheBestFitOfEachCell ) {
	GridSet g;
	fillGrid(
	    g, 2, []( int, int ) { return true; }, 5.0 );
	FitSet a, b;
	a.addFit( testFit2( 0.25, 0.25, 1 ) ); // better than the grid's cell (0, 0)
	b.addFit( testFit2( 0.75, 0.25, 9 ) ); // worse than (0, 1)'s 5, but first in
	// For each cell the shadow grid takes the fit with the lowest chi2 among the grid and the two
	// sets, and it copies the grid's parameter names.
	GridSet* shadow = g.createShadowGridWithBoundaryFeatures( &a, &b );
	EXPECT_EQ( a.ppFitData[0], shadow->fitInCell( 0, 0 ) );
	EXPECT_EQ( g.fitInCell( 0, 1 ), shadow->fitInCell( 0, 1 ) ); // 5 replaces 9
	EXPECT_EQ( g.fitInCell( 1, 1 ), shadow->fitInCell( 1, 1 ) );
	EXPECT_STREQ( "k+1", shadow->gridFits.properties.getS( "paramName1" ) );
	// clear(false) runs before delete, and the counts below confirm that a and g still hold their
	// fits.
	shadow->clear( false );
	delete shadow;
	EXPECT_EQ( 1, a.fitCount ); // the fits stayed with their owners
	EXPECT_EQ( 4, g.gridFits.fitCount );
}

// ---------------------------------------------------------------- blocks

std::string setBytes( FitSet& s ) {
	// saveBinary returns 1 on success; the bytes it writes are captured as a string.
	return testBlockBytes( [&]( FILE* f ) { EXPECT_EQ( 1, s.saveBinary( f ) ); } );
}

std::string gridBytes( GridSet& g ) {
	return testBlockBytes( [&]( FILE* f ) { EXPECT_EQ( 1, g.saveBinary( f ) ); } );
}

// The bytes are opened as a FILE and loaded with the given swap flag. The file is closed before
// loadBinary's result is returned.
int loadSet( FitSet& s, const std::string& bytes, int swap = 0 ) {
	FILE* f = fileWith( bytes );
	int ok = s.loadBinary( f, swap );
	fclose( f );
	return ok;
}

int loadGrid( GridSet& g, const std::string& bytes ) {
	FILE* f = fileWith( bytes );
	int ok = g.loadBinary( f, 0 );
	fclose( f );
	return ok;
}

TEST( FitSetBlock, RoundTrip ) {
	FitSet s;
	s.properties.putS( "name", "Bounds: k+1" );
	s.properties.putS( "paramName1", "k+1" );
	s.properties.putD( "tolerance", 1.5 );
	for ( int i = 0; i < 3; i++ )
		s.addFit( fitK( i + 1, 10 - i ) );
	// Sorting before saving puts sortKey into the block, and the loaded fits keep the saved order.
	s.sortByValue( "k+1" );
	FitSet back;
	ASSERT_EQ( 1, loadSet( back, setBytes( s ) ) );
	EXPECT_EQ( 3, back.fitCount );
	EXPECT_STREQ( "k+1", back.sortKey );
	EXPECT_STREQ( "Bounds: k+1", back.properties.getS( "name" ) );
	for ( int i = 0; i < 3; i++ ) {
		EXPECT_EQ( s.ppFitData[i]->chi2, back.ppFitData[i]->chi2 );
		EXPECT_EQ( i + 1, back.ppFitData[i]->paramByName( "k+1" )->bestFitValue );
	}
}

TEST( FitSetBlock, ToleranceBelowOneWasTheAllowedIncrease ) {
	struct {
		bool present;
		double stored, loaded;
	} cases[] = { { true, 0.5, 1.5 }, { true, 1.5, 1.5 }, { false, 0, 1 }, { true, 1.0, 1.0 } };
	// A stored tolerance below 1 has 1 added on load, so 0.5 becomes 1.5. Values of 1 and above
	// are kept, and a missing tolerance loads as 1.
	for ( auto& c : cases ) {
		FitSet s;
		if ( c.present ) s.properties.putD( "tolerance", c.stored );
		FitSet back;
		ASSERT_EQ( 1, loadSet( back, setBytes( s ) ) );
		EXPECT_EQ( c.loaded, back.properties.getD( "tolerance" ) ) << c.stored;
	}
}

TEST( FitSetBlock, SwappedByteOrderLoads ) {
	// A set without fits, written in the other byte order (the table carries
	// its own order).
	FitSet s;
	s.properties.putS( "name", "x" );
	std::string table = testBlockBytes( [&]( FILE* f ) { zHashTableSave( s.properties, f ); } );
	// The block built here is a 4-byte version, the property table, a 4-byte fit count and a
	// 32-byte sort key. The count is zero, so it reads the same in either byte order.
	int32_t v = FitSet_Version, zero = 0;
	byteSwap( &v, 4 );
	std::string bytes( (char*)&v, 4 );
	bytes += table;
	bytes += std::string( (char*)&zero, 4 );
	bytes += std::string( "Chi2" ) + std::string( 28, '\0' );
	FitSet back;
	ASSERT_EQ( 1, loadSet( back, bytes, 1 ) );
	EXPECT_STREQ( "Chi2", back.sortKey );
	EXPECT_EQ( 0, loadSet( back, bytes, 0 ) ); // read in the wrong order the version is wrong
}

TEST( FitSetBlock, MalformedBlocksFailCleanly ) {
	FitSet s;
	s.properties.putS( "name", "n" );
	s.addFit( fitK( 1, 2 ) );
	s.addFit( fitK( 2, 3 ) );
	std::string good = setBytes( s );
	FitSet back;
	// Every seventh prefix of a valid block must fail. Each failure must also drop the fit added
	// just before and all properties, leaving the set empty.
	for ( size_t cut = 0; cut < good.size(); cut += 7 ) {
		back.addFit( fitK( 9, 9 ) );
		EXPECT_EQ( 0, loadSet( back, good.substr( 0, cut ) ) ) << cut;
		EXPECT_EQ( 0, back.fitCount );
		EXPECT_EQ( 0, back.properties.numRecords );
	}
	std::string badVersion = good;
	// Flipping one bit of the first byte makes the version unrecognised.
	badVersion[0] ^= 1;
	EXPECT_EQ( 0, loadSet( back, badVersion ) );
	// An absurd fit count, right after the table.
	std::string table = testBlockBytes( [&]( FILE* f ) { zHashTableSave( s.properties, f ); } );
	std::string absurd = good;
	int32_t huge = 0x7fffffff;
	// The fit count follows the 4-byte version and the table. Both 0x7fffffff and -1 must be
	// refused.
	memcpy( &absurd[4 + table.size()], &huge, 4 );
	EXPECT_EQ( 0, loadSet( back, absurd ) );
	int32_t negative = -1;
	memcpy( &absurd[4 + table.size()], &negative, 4 );
	EXPECT_EQ( 0, loadSet( back, absurd ) );
}

TEST( GridSetBlock, RoundTripRebuildsTheHash ) {
	GridSet g;
	// r != c leaves the diagonal empty, so six of the nine cells hold fits.
	fillGrid( g, 3, []( int r, int c ) { return r != c; } );
	g.lowerBoundsDetailP1.addFit( testFit2( 0.01, 0.5, 3 ) );
	GridSet back;
	ASSERT_EQ( 1, loadGrid( back, gridBytes( g ) ) );
	EXPECT_EQ( 6, back.gridFits.fitCount );
	EXPECT_EQ( 1, back.lowerBoundsDetailP1.fitCount );
	EXPECT_EQ( 0, back.lowerBoundsDetailP2.fitCount );
	// Loading rebuilds the hash, so each cell's occupancy must match the saved grid.
	EXPECT_EQ( 3, back.spatialHash.w );
	for ( int r = 0; r < 3; r++ )
		for ( int c = 0; c < 3; c++ )
			EXPECT_EQ( r != c, back.fitInCell( r, c ) != nullptr ) << r << "," << c;
}

TEST( GridSetBlock, EmptyRangesAreWidened ) {
	GridSet g;
	g.gridFits.properties.putS( "paramName1", "k+1" );
	g.gridFits.properties.putS( "paramName2", "k-1" );
	// Both ranges have zero width, 0.5 .. 0.5 and 2 .. 2. Loading widens each upper bound by
	// 0.001.
	g.initSpatialHash( 2, 0.5f, 0.5f, 2, 2 );
	GridSet back;
	ASSERT_EQ( 1, loadGrid( back, gridBytes( g ) ) );
	EXPECT_EQ( 0.5f, back.spatialHash.x0 );
	EXPECT_EQ( 0.5f + 0.001f, back.spatialHash.x1 );
	EXPECT_EQ( 2.001f, back.spatialHash.y1 );
}

TEST( GridSetBlock, MalformedBlocksFailCleanly ) {
	GridSet g;
	fillGrid( g, 2, []( int, int ) { return true; } );
	std::string good = gridBytes( g );
	GridSet back;
	// Every eleventh prefix must fail, leaving no fits and no hash.
	for ( size_t cut = 0; cut < good.size(); cut += 11 ) {
		EXPECT_EQ( 0, loadGrid( back, good.substr( 0, cut ) ) ) << cut;
		EXPECT_EQ( 0, back.gridFits.fitCount );
		EXPECT_EQ( nullptr, back.spatialHash.hash );
	}
	struct Patch {
		size_t at;
		int32_t value;
		const char* what;
	} patches[] = { { 0, 20080618, "version" },
	                { 20, 5000, "columns" },
	                { 20, -1, "negative columns" },
	                { 20, 3, "columns differ from gridsteps" } };
	// Each patch overwrites four bytes: offset 0 holds the version and offset 20 the column count.
	// A count of 5000, -1, or 3 where gridsteps is 2 must all be refused.
	for ( auto& p : patches ) {
		std::string bad = good;
		memcpy( &bad[p.at], &p.value, 4 );
		EXPECT_EQ( 0, loadGrid( back, bad ) ) << p.what;
	}
	std::string nanBounds = good;
	float nan = NAN;
	// The four bytes at offset 4 hold a float bound, and a NaN bound must be refused.
	memcpy( &nanBounds[4], &nan, 4 );
	EXPECT_EQ( 0, loadGrid( back, nanBounds ) );
}

TEST( GridSetBlock, FitsMissingAGridParameterStayOutOfTheHash ) {
	GridSet g;
	fillGrid( g, 2, []( int, int ) { return false; } );
	// No fit has a parameter named nothere, so the fit added next cannot be placed by its
	// parameters.
	g.gridFits.properties.putS( "paramName2", "nothere" );
	g.addFit( testFit2( 0.1, 0.1, 1 ), 0.1f, 0.1f );
	GridSet back;
	ASSERT_EQ( 1, loadGrid( back, gridBytes( g ) ) );
	EXPECT_EQ( 1, back.gridFits.fitCount );
	// The fit is saved and loaded, but it stays out of the hash. hasEmptyNeighbor therefore
	// reports false for it.
	EXPECT_EQ( nullptr, back.fitInCell( 0, 0 ) );
	EXPECT_FALSE( back.hasEmptyNeighbor( back.gridFits.ppFitData[0], nullptr ) );
}

TEST( GridSetBlock, ParameterNamesStoredAsNumbersAreReadAsText ) {
	// Found by the block fuzzer: two names that are no text were converted in
	// one shared buffer, the first read overwritten by the second.
	GridSet g;
	// The names are stored as the integers 7 and 8 and must read back as the texts "7" and "8".
	// Those match the fit's parameters, so the fit at (0.2, 0.7) lands in row 1, column 0 and has
	// empty neighbours.
	g.gridFits.properties.putI( "paramName1", 7 );
	g.gridFits.properties.putI( "paramName2", 8 );
	g.gridFits.properties.putI( "gridsteps", 2 );
	g.initSpatialHash( 2, 0, 1, 0, 1 );
	g.addFit( testFit( { { "7", 0.2, 1, CT_FIXED }, { "8", 0.7, 1, CT_FIXED } }, 1 ), 0.2f, 0.7f );
	GridSet back;
	ASSERT_EQ( 1, loadGrid( back, gridBytes( g ) ) );
	EXPECT_TRUE( back.fitInCell( 1, 0 ) );
	EXPECT_TRUE( back.hasEmptyNeighbor( back.gridFits.ppFitData[0], nullptr ) );
}

// Seeds of the fuzz target: a selector byte (bit 0: grid, bit 1: swap) and a block.
TEST( FitSetBlock, FuzzSeeds ) {
	// Each seed pairs a file name with one selector byte followed by a block.
	std::vector<std::pair<std::string, std::string>> seeds;
	FitSet s;
	s.properties.putS( "paramName1", "k+1" );
	// A tolerance below 1 lets the seed exercise the adjustment on load.
	s.properties.putD( "tolerance", 0.5 );
	s.addFit( fitK( 1, 2 ) );
	s.sortByValue( "k+1" );
	// Selector 0 loads the block as a FitSet in native byte order; selector 1 loads it as a
	// GridSet.
	seeds.push_back( { "fitset.bin", std::string( 1, '\0' ) + setBytes( s ) } );
	GridSet g;
	fillGrid( g, 3, []( int r, int c ) { return r <= c; } );
	g.lowerBoundsDetailP2.addFit( testFit2( 0.5, 0.01, 2 ) );
	seeds.push_back( { "gridset.bin", std::string( 1, '\1' ) + gridBytes( g ) } );
	// When fuzzWriteSeeds returns true the test stops after writing the seeds. Otherwise the
	// committed seeds must match in number, and each must still load with result 1.
	if ( fuzzWriteSeeds( "fitset_block", seeds ) ) return;
	auto committed = fuzzCommittedSeeds( "fitset_block" );
	EXPECT_EQ( seeds.size(), committed.size() );
	for ( auto& c : committed ) {
		FILE* f = fileWith( c.second.substr( 1 ) );
		FitSet fs;
		GridSet gs;
		int ok = ( c.second[0] & 1 ) ? gs.loadBinary( f, ( c.second[0] >> 1 ) & 1 )
		                             : fs.loadBinary( f, ( c.second[0] >> 1 ) & 1 );
		fclose( f );
		EXPECT_EQ( 1, ok ) << c.first;
	}
}

} // namespace
