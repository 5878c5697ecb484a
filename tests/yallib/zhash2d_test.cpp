// The uniform grid of cells: cells of points with clamping, centres,
// rectangle and whole-grid walks, list order and removals, the corruption
// check and the empty grid.
#include "zhash2d.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A point and the cell the grid must give it: x selects the column and y the row, as the centre
// checks below bear out.
struct CellCase {
	float x, y;
	int row, col;
};

TEST( ZHash2D, CellOfAPointIsClampedIntoTheGrid ) {
	// Ten cells a side over 0 to 1 make each cell 0.1 wide, so (0.35, 0.25) falls in column 3, row
	// 2; x = 1.0 would give column 10 and x = -3 a negative column, and both are clamped to the
	// nearest edge cell, 9 and 0.
	ZHash2D g( 10, 10, 0, 1, 0, 1 );
	const CellCase cases[] = {
	    { 0.95f, 0.05f, 0, 9 }, { 1.0f, 1.0f, 9, 9 }, { 7, 7, 9, 9 },         { -0.05f, 0.55f, 5, 0 },
	    { -3, 0.55f, 5, 0 },    { 0, 0, 0, 0 },       { 0.35f, 0.25f, 2, 3 }, { 0.5f, -100, 0, 5 },
	};
	for ( const CellCase& c : cases ) {
		int row = -1, col = -1;
		g.getBinRowCol( c.x, c.y, row, col );
		EXPECT_EQ( c.row, row ) << c.x << "," << c.y;
		EXPECT_EQ( c.col, col ) << c.x << "," << c.y;
		// Looking a cell up from the point and from the expected row and column must give the same
		// cell.
		EXPECT_EQ( g.getBinByRowCol( c.row, c.col ), g.getBin( c.x, c.y ) );
	}
}

TEST( ZHash2D, UndefinedAndHugeCoordinatesLandInEdgeCells ) {
	ZHash2D g( 4, 4, 0, 1, 0, 1 );
	int row, col;
	// With four cells a side, 1e30 on x is clamped to the last column, 3, and -1e30 on y to the
	// first row, 0.
	g.getBinRowCol( 1e30f, -1e30f, row, col );
	EXPECT_EQ( 3, col );
	EXPECT_EQ( 0, row );
	// A NaN x lands in column 0 and an infinite y in the last row.
	g.getBinRowCol( __builtin_nanf( "" ), __builtin_inff(), row, col );
	EXPECT_EQ( 0, col );
	EXPECT_EQ( 3, row );
	ZHash2D flat( 4, 4, 2, 2, 2, 2 ); // no width: every point in an edge cell
	// On the zero-width grid 2.5 lies above the range and goes to column 3, while 1.5 lies below
	// it and goes to row 0.
	flat.getBinRowCol( 2.5f, 1.5f, row, col );
	EXPECT_EQ( 3, col );
	EXPECT_EQ( 0, row );
}

TEST( ZHash2D, CentreOfACell ) {
	ZHash2D g( 10, 10, 0, 1, 0, 1 );
	float x, y;
	g.getBinCentroid( 2, 3, x, y );
	EXPECT_FLOAT_EQ( 0.35f, x );
	EXPECT_FLOAT_EQ( 0.25f, y );
	// Four columns across -2 to 2 are 1 wide and two rows across 10 to 20 are 5 high, so row 1,
	// column 0 is centred at (-2 + 0.5, 10 + 7.5) = (-1.5, 17.5).
	ZHash2D r( 4, 2, -2, 2, 10, 20 );
	r.getBinCentroid( 1, 0, x, y );
	EXPECT_FLOAT_EQ( -1.5f, x );
	EXPECT_FLOAT_EQ( 17.5f, y );
}

// Reads cur after each next() that returns true, so the vector keeps the walk's order.
std::vector<ZHash2DElement*> walk( ZHash2DEnum e ) {
	std::vector<ZHash2DElement*> out;
	while ( e.next() )
		out.push_back( e.cur );
	return out;
}

TEST( ZHash2D, ElementsOfACellComeLastInsertedFirst ) {
	ZHash2D g( 10, 10, 0, 1, 0, 1 );
	ZHash2DElement a, b, c;
	// All three points fall in cell (5, 5), and each insert puts its element at the front of that
	// cell's list.
	g.insert( &a, 0.51f, 0.51f );
	g.insert( &b, 0.52f, 0.52f );
	g.insert( &c, 0.53f, 0.53f );
	EXPECT_EQ( ( std::vector<ZHash2DElement*>{ &c, &b, &a } ), walk( ZHash2DEnum( g ) ) );
	// bin holds the address of the cell's head pointer, which is why *a.bin is compared with &a
	// further down.
	EXPECT_EQ( g.getBin( 0.5f, 0.5f ), a.bin );

	// remove returns the element that followed the removed one, relinks its neighbours and clears
	// its bin.
	EXPECT_EQ( &a, g.remove( &b ) ); // the middle one
	EXPECT_EQ( nullptr, b.bin );
	EXPECT_EQ( &a, c.next );
	EXPECT_EQ( &c, a.prev );
	EXPECT_EQ( ( std::vector<ZHash2DElement*>{ &c, &a } ), walk( ZHash2DEnum( g ) ) );

	g.remove( &c ); // the first: the second becomes the cell's first
	EXPECT_EQ( &a, *a.bin );
	EXPECT_EQ( nullptr, a.prev );
	g.insert( &b, 0.05f, 0.05f );
	// move takes a out of cell (5, 5) and into (9, 9), so the walk gives b from the first cell
	// before a from the last.
	g.move( &a, 0.95f, 0.95f );
	EXPECT_EQ( g.getBinByRowCol( 9, 9 ), a.bin );
	EXPECT_EQ( ( std::vector<ZHash2DElement*>{ &b, &a } ), walk( ZHash2DEnum( g ) ) );
}

TEST( ZHash2D, WalkGoesRowByRowThenColumnByColumn ) {
	ZHash2D g( 3, 3, 0, 3, 0, 3 );
	ZHash2DElement e[9];
	// Insert in a scrambled order; the walk is in cell order regardless.
	int order[9] = { 4, 0, 8, 2, 6, 1, 7, 3, 5 };
	// k % 3 is the column and k / 3 the row, so e[k] goes to cell k in row-major order and the
	// walk must give e[0] to e[8].
	for ( int k : order )
		g.insertIntoBin( &e[k], k % 3, k / 3 );
	std::vector<ZHash2DElement*> got = walk( ZHash2DEnum( g ) ), want;
	for ( int k = 0; k < 9; k++ )
		want.push_back( &e[k] );
	EXPECT_EQ( want, got );
}

TEST( ZHash2D, RectangleCoversTheCellsItTouches ) {
	ZHash2D g( 10, 10, 0, 1, 0, 1 );
	std::vector<ZHash2DElement> e( 100 );
	for ( int r = 0; r < 10; r++ )
		for ( int c = 0; c < 10; c++ )
			g.insertIntoBin( &e[r * 10 + c], c, r );
	// The rectangle reaches 0.15 either side of (0.5, 0.5), from 0.35 to 0.65, which covers cells
	// 3 to 6 on each axis: 16 cells of one element each, walked row by row.
	ZHash2DEnum rect( g, 0.5f, 0.5f, 0.15f, 0.15f );
	EXPECT_EQ( 3, rect.minRow );
	EXPECT_EQ( 6, rect.maxRow );
	EXPECT_EQ( 3, rect.minCol );
	EXPECT_EQ( 6, rect.maxCol );
	std::vector<ZHash2DElement*> got = walk( rect ), want;
	for ( int r = 3; r <= 6; r++ )
		for ( int c = 3; c <= 6; c++ )
			want.push_back( &e[r * 10 + c] );
	EXPECT_EQ( want, got );
	// A rectangle reaching past the grid is clamped to its edge cells.
	ZHash2DEnum corner( g, 1.0f, 0.0f, 0.5f, 0.05f );
	// x runs from 0.5 to 1.5, columns 5 to 10 before clamping to 9, and y from -0.05 to 0.05 stays
	// in row 0, so five cells are walked.
	EXPECT_EQ( 5, corner.minCol );
	EXPECT_EQ( 9, corner.maxCol );
	EXPECT_EQ( 0, corner.minRow );
	EXPECT_EQ( 0, corner.maxRow );
	EXPECT_EQ( 5u, walk( corner ).size() );
}

TEST( ZHash2D, EmptyGridWalksNothing ) {
	ZHash2D empty;
	ZHash2DEnum e( empty );
	EXPECT_EQ( 0, e.next() );
	EXPECT_EQ( 0, e.next() );
	EXPECT_EQ( 0, empty.checkCorrupt() );
	ZHash2D cells( 5, 5, 0, 1, 0, 1 );
	EXPECT_TRUE( walk( ZHash2DEnum( cells ) ).empty() );
	// A zero-sized rectangle still covers the one cell under its centre, here empty.
	EXPECT_TRUE( walk( ZHash2DEnum( cells, 0.5f, 0.5f, 0, 0 ) ).empty() );
}

TEST( ZHash2D, ResetClearAndResizeLeaveElementsAlone ) {
	ZHash2D g( 2, 2, 0, 1, 0, 1 );
	ZHash2DElement a;
	g.insert( &a, 0.1f, 0.1f );
	// reset empties every cell but leaves the element's bin set, so the test clears it; insert
	// asserts that bin is null, as the death test shows.
	g.reset();
	EXPECT_TRUE( walk( ZHash2DEnum( g ) ).empty() );
	a.bin = nullptr; // the owner takes the element back
	// Four columns over 0 to 2 are 0.5 wide and three rows over 0 to 3 are 1 high, so (1.9, 2.9)
	// falls in row 2, column 3.
	g.resize( 4, 3, 0, 2, 0, 3 );
	EXPECT_EQ( 4, g.w );
	EXPECT_EQ( 3, g.h );
	g.insert( &a, 1.9f, 2.9f );
	EXPECT_EQ( g.getBinByRowCol( 2, 3 ), a.bin );
	g.remove( &a );
	g.clear();
	EXPECT_EQ( 0, g.w );
	EXPECT_EQ( nullptr, g.hash );
}

TEST( ZHash2D, CorruptionCheckFindsACycle ) {
	ZHash2D g( 2, 2, 0, 1, 0, 1 );
	ZHash2DElement a, b;
	g.insert( &a, 0.1f, 0.1f );
	g.insert( &b, 0.1f, 0.1f );
	EXPECT_EQ( 0, g.checkCorrupt() );
	// b was inserted last and heads the list with b.next = a, so pointing a.next back at b closes
	// a loop.
	a.next = &b; // b -> a -> b -> ...
	EXPECT_EQ( 1, g.checkCorrupt() );
	a.next = nullptr;
}

TEST( ZHash2DDeath, MisuseIsAnAssertion ) {
	ZHash2D g( 2, 2, 0, 1, 0, 1 );
	ZHash2DElement a;
	// Each misuse stops the program on an assertion whose text is matched: removing an element in
	// no cell, inserting one twice, resizing while a cell is occupied, and a rectangle of negative
	// width.
	EXPECT_DEATH( g.remove( &a ), "object->bin" );
	g.insert( &a, 0.5f, 0.5f );
	EXPECT_DEATH( g.insert( &a, 0.5f, 0.5f ), "object->bin == 0" );
	EXPECT_DEATH( g.resize( 3, 3, 0, 1, 0, 1 ), "hash\\[i\\] == 0" );
	EXPECT_DEATH( ZHash2DEnum( g, 0.5f, 0.5f, -0.4f, 0.1f ), "minCol <= maxCol" );
	g.remove( &a );
}

} // namespace
