// VectorN, IntVectorN, MatrixN and their array routines: storage layout,
// ownership, fills, searches, products, dumps and zero checks.
#include "matrixn.h"
#include "matrixn_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>

namespace {

// Runs a dump into a temporary file and returns what it wrote.
template <class F> std::string dumpText( F dump ) {
	// Writes to an anonymous temporary file, rewinds it and reads it back character by character.
	FILE* f = tmpfile();
	dump( f );
	rewind( f );
	std::string s;
	int c;
	while ( ( c = fgetc( f ) ) != EOF )
		s += (char)c;
	fclose( f );
	return s;
}

} // namespace

TEST( MatrixNStorage, RowPointersIndexOneContiguousBlockInRowOrder ) {
	MatrixN m( 3, 4 );
	EXPECT_EQ( 12, m.n_total );
	// Row i starts cols*i doubles into the block, so (1,2) is block[1*4+2] = 6 and (2,3) is
	// block[11].
	for ( int i = 0; i < 3; i++ )
		EXPECT_EQ( m.block + 4 * i, m.m[i] );
	for ( int k = 0; k < 12; k++ )
		m.block[k] = k;
	EXPECT_EQ( 6.0, m( 1, 2 ) );
	EXPECT_EQ( 11.0, m.m[2][3] );
}

TEST( MatrixNStorage, EmptyObjectsAndZeroSizes ) {
	VectorN e;
	EXPECT_EQ( 0, e.n );
	EXPECT_EQ( nullptr, e.v );
	MatrixN em;
	EXPECT_EQ( nullptr, em.block );
	EXPECT_EQ( nullptr, em.m );

	// A zero-length vector reports no extremes: the call returns false and sets every output,
	// preset to 9, to 0.
	VectorN v( 0 );
	EXPECT_EQ( 0, v.n );
	v.fill( 3.0 );
	double mn = 9, mx = 9;
	int imn = 9, imx = 9;
	EXPECT_FALSE( v.find_min_max( &mn, &imn, &mx, &imx ) );
	EXPECT_EQ( 0.0, mn );
	EXPECT_EQ( 0.0, mx );
	EXPECT_EQ( 0, imn );
	EXPECT_EQ( 0, imx );
	EXPECT_EQ( "z[0]=\n", dumpText( [&]( FILE* f ) { v.fprintf( f, "z" ); } ) );
}

TEST( MatrixNStorage, NegativeSizeFailsLikeAnImpossibleAllocation ) {
	VectorN v;
	// Negative sizes fail with bad_alloc instead of making an object with a negative count.
	EXPECT_THROW( v.alloc( -1 ), std::bad_alloc );
	MatrixN m;
	EXPECT_THROW( m.alloc( -2, 3 ), std::bad_alloc );
	IntVectorN iv;
	EXPECT_THROW( iv.alloc( -5 ), std::bad_alloc );
}

TEST( MatrixNStorage, CopiesOwnSeparateStorage ) {
	VectorN v( 3 );
	v.fill( 1.0 );
	VectorN c( v );
	c[1] = 5.0;
	EXPECT_EQ( 1.0, v[1] );
	VectorN a;
	a = v;
	a[0] = 7.0;
	EXPECT_EQ( 1.0, v[0] );
	a = a; // self-assignment keeps the values
	EXPECT_EQ( 7.0, a[0] );
	EXPECT_EQ( 3, a.n );

	MatrixN m( 2, 2 );
	m.fill( 2.0 );
	MatrixN mc( m ), ma;
	ma = m;
	mc( 0, 1 ) = 9.0;
	ma( 1, 0 ) = 8.0;
	EXPECT_EQ( 2.0, m( 0, 1 ) );
	EXPECT_EQ( 2.0, m( 1, 0 ) );
	// A copied matrix rebuilds its row pointers over its own block instead of keeping the
	// source's.
	EXPECT_EQ( mc.block + 2, mc.m[1] ); // the copy's rows point into its own block

	IntVectorN iv;
	const int src[] = { 4, 5, 6 };
	iv.init_from_array( src, 3 );
	IntVectorN ic( iv );
	ic[2] = 0;
	EXPECT_EQ( 6, iv[2] );
}

TEST( MatrixNFills, SpacedAndIncrementedFills ) {
	VectorN v( 5 );
	// Both ends are included, so the step is (1-0)/(5-1) = 0.25.
	v.fill_equal_spaced( 0.0, 1.0 );
	const double lin[] = { 0, 0.25, 0.5, 0.75, 1 };
	for ( int i = 0; i < 5; i++ )
		EXPECT_DOUBLE_EQ( lin[i], v[i] );
	VectorN g( 3 );
	// Log spacing gives a constant ratio: 1, 10, 100 has the ratio 10.
	g.fill_equal_log_spaced( 1.0, 100.0 );
	EXPECT_NEAR( 1.0, g[0], 1e-12 );
	EXPECT_NEAR( 10.0, g[1], 1e-12 );
	EXPECT_NEAR( 100.0, g[2], 1e-12 );
	IntVectorN iv( 4 );
	// Starting at 42 with step -7 gives 42, 35, 28, 21, and scaling by 2 makes the first 84.
	iv.fill_incremented( 42, -7 );
	EXPECT_EQ( 21, iv[3] );
	iv.scale( 2 );
	EXPECT_EQ( 84, iv[0] );
}

TEST( MatrixNFills, SymmetricFillsCopyOneTriangleOverTheOther ) {
	double init[3][3] = { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } };
	double* rows[3] = { init[0], init[1], init[2] };
	MatrixN below( 3, 3 ), above( 3, 3 );
	below.fill_from_array( rows );
	above.fill_from_array( rows );
	// "From below" copies the lower triangle over the upper, so (0,1) takes (1,0) = 4; "from
	// above" does the reverse, so (1,0) takes (0,1) = 2.
	below.fill_symmetric_from_below();
	above.fill_symmetric_from_above();
	const double wantBelow[3][3] = { { 1, 4, 7 }, { 4, 5, 8 }, { 7, 8, 9 } };
	const double wantAbove[3][3] = { { 1, 2, 3 }, { 2, 5, 6 }, { 3, 6, 9 } };
	for ( int i = 0; i < 3; i++ ) {
		for ( int j = 0; j < 3; j++ ) {
			EXPECT_EQ( wantBelow[i][j], below( i, j ) );
			EXPECT_EQ( wantAbove[i][j], above( i, j ) );
		}
	}
	below.fill_identity();
	EXPECT_EQ( 1.0, below( 2, 2 ) );
	EXPECT_EQ( 0.0, below( 2, 1 ) );
	below.scale( 3.0 );
	EXPECT_EQ( 3.0, below( 1, 1 ) );
}

TEST( MatrixNSearch, FirstOccurrenceWinsTies ) {
	VectorN v;
	const double vals[] = { 3, 1, 1, 3 };
	v.init_from_array( vals, 4 );
	double mn, mx;
	int imn, imx;
	// Minimum 1 occurs at indices 1 and 2, maximum 3 at 0 and 3; the earlier index is reported
	// each time.
	EXPECT_TRUE( v.find_min_max( &mn, &imn, &mx, &imx ) );
	EXPECT_EQ( 1.0, mn );
	EXPECT_EQ( 1, imn );
	EXPECT_EQ( 3.0, mx );
	EXPECT_EQ( 0, imx );
	EXPECT_TRUE( v.find_min_max( nullptr, nullptr, &mx, nullptr ) ); // null outputs are skipped
	// 1.4 is 0.4 from the 1 at index 1; 2.0 is 1 away from both 3 and 1, so index 0 stays.
	EXPECT_EQ( 1, v.find_index_of_nearest( 1.4 ) );
	EXPECT_EQ( 0, v.find_index_of_nearest( 2.0 ) ); // 3 and 1 tie: the first stays

	MatrixN m( 2, 2 );
	m.fill( 4.0 );
	int r0 = 9, c0 = 9, r1 = 9, c1 = 9;
	// Every element ties in a constant matrix, so both searches report (0,0).
	m.find_min_max( &mn, &r0, &c0, &mx, &r1, &c1 );
	EXPECT_EQ( 0, r0 );
	EXPECT_EQ( 0, c0 );
	EXPECT_EQ( 0, r1 );
	EXPECT_EQ( 0, c1 );
}

TEST( MatrixNSearch, MatrixRowAndColumnSearches ) {
	double init[2][3] = { { 5, -1, 7 }, { 2, 9, -3 } };
	double* rows[2] = { init[0], init[1] };
	MatrixN m( 2, 3 );
	m.fill_from_array( rows );
	double mn, mx;
	int r0, c0, r1, c1;
	// Minimum -3 sits at (1,2) and maximum 9 at (1,1); row 0 {5,-1,7} gives indices 1 and 2,
	// column 2 {7,-3} gives 1 and 0.
	m.find_min_max( &mn, &r0, &c0, &mx, &r1, &c1 );
	EXPECT_EQ( -3.0, mn );
	EXPECT_EQ( 1, r0 );
	EXPECT_EQ( 2, c0 );
	EXPECT_EQ( 9.0, mx );
	EXPECT_EQ( 1, r1 );
	EXPECT_EQ( 1, c1 );
	int imn, imx;
	EXPECT_TRUE( m.row_find_min_max( 0, &mn, &imn, &mx, &imx ) );
	EXPECT_EQ( 1, imn );
	EXPECT_EQ( 2, imx );
	EXPECT_TRUE( m.column_find_min_max( 2, &mn, &imn, &mx, &imx ) );
	EXPECT_EQ( -3.0, mn );
	EXPECT_EQ( 1, imn );
	EXPECT_EQ( 0, imx );
}

TEST( MatrixNProducts, ProductsAndDifferencesByHand ) {
	double a[2][2] = { { 1, 2 }, { 3, 4 } };
	double b[2][2] = { { 5, 6 }, { 7, 8 } };
	double c[2][2];
	double* ar[2] = { a[0], a[1] };
	double* br[2] = { b[0], b[1] };
	double* cr[2] = { c[0], c[1] };
	// [1 2;3 4] times [5 6;7 8] is [19 22;43 50] by row-into-column sums.
	matrix_times_matrix( ar, br, cr, 2 );
	EXPECT_EQ( 19, c[0][0] );
	EXPECT_EQ( 22, c[0][1] );
	EXPECT_EQ( 43, c[1][0] );
	EXPECT_EQ( 50, c[1][1] );
	double x[2] = { 1, -1 }, y[2];
	matrix_times_vector( ar, x, y, 2 );
	EXPECT_EQ( -1, y[0] );
	EXPECT_EQ( -1, y[1] );
	// The second argument is subtracted from the first: c[1][1] = 8 - 4.
	matrix_subtract( br, ar, cr, 2, 2 );
	EXPECT_EQ( 4, c[1][1] );
	double d[2];
	// y - x is (-1-1, -1+1) = (-2, 0).
	vector_subtract( y, x, d, 2 );
	EXPECT_EQ( -2, d[0] );
	EXPECT_EQ( 0, d[1] );
}

TEST( MatrixNDumps, TextFormats ) {
	VectorN v;
	const double vals[] = { 1, 2 };
	v.init_from_array( vals, 2 );
	// Values print in %.8e style, separated by ",\n" with none after the last; a null name drops
	// the "x[2]=" heading.
	EXPECT_EQ( "x[2]=\n1.00000000e+00,\n2.00000000e+00\n",
	           dumpText( [&]( FILE* f ) { v.fprintf( f, "x" ); } ) );
	EXPECT_EQ( "1.00000000e+00,\n2.00000000e+00\n", dumpText( [&]( FILE* f ) { v.fprintf( f, nullptr ); } ) );

	IntVectorN iv( 3 );
	iv.fill_incremented( 1, 1 );
	EXPECT_EQ( "k[3]=\n1,\n2,\n3\n", dumpText( [&]( FILE* f ) { iv.fprintf( f, "k" ); } ) );

	MatrixN m( 2, 2 );
	m.fill_identity();
	EXPECT_EQ( "M[2][2]=\n1.00000000e+00,0.00000000e+00\n0.00000000e+00,1.00000000e+00\n",
	           dumpText( [&]( FILE* f ) { m.fprintf( f, "M" ); } ) );
	MatrixN noCols( 2, 0 );
	// A matrix with no columns still prints one empty line per row after its heading.
	EXPECT_EQ( "n[2][0]=\n\n\n", dumpText( [&]( FILE* f ) { noCols.fprintf( f, "n" ); } ) );
}

TEST( MatrixNZeroCheck, WarnsAboveTheFirstToleranceOnly ) {
	VectorN v( 3 );
	v.fill( 0.0 );
	v[1] = 1e-6;
	testing::internal::CaptureStdout();
	// 1e-6 is above the first tolerance 1e-8, so a warning prints, but it is below 1e-3, so the
	// call returns.
	v.check_zero( 1e-8, 1e-3 );
	EXPECT_EQ( "warning: v[1] = 1e-06\n", testing::internal::GetCapturedStdout() );

	MatrixN m( 2, 2 );
	m.fill( 0.0 );
	m( 1, 0 ) = -2e-6;
	testing::internal::CaptureStdout();
	m.check_zero( 1e-8, 1e-3 );
	EXPECT_EQ( "warning: m[1][0] = -2e-06\n", testing::internal::GetCapturedStdout() );
}

using MatrixNDeathTest = ::testing::Test;

TEST_F( MatrixNDeathTest, BrokenPreconditionsAreFatalAssertions ) {
	VectorN v( 2 );
	v.fill( 0.0 );
	// Each broken precondition exits with code 1 and prints the failed condition, which the
	// pattern matches.
	EXPECT_EXIT( v[2] = 1.0, ::testing::ExitedWithCode( 1 ), "i < n" );
	EXPECT_EXIT( v[-1] = 1.0, ::testing::ExitedWithCode( 1 ), "i >= 0" );
	MatrixN m( 2, 3 );
	EXPECT_EXIT( m( 2, 0 ) = 1.0, ::testing::ExitedWithCode( 1 ), "i < n_rows" );
	EXPECT_EXIT( m( 0, 3 ) = 1.0, ::testing::ExitedWithCode( 1 ), "j < n_cols" );
	EXPECT_EXIT( m.fill_identity(), ::testing::ExitedWithCode( 1 ), "n_rows == n_cols" );
	EXPECT_EXIT( m.row_find_min_max( 2, nullptr, nullptr, nullptr, nullptr ), ::testing::ExitedWithCode( 1 ),
	             "irow < n_rows" );
	EXPECT_EXIT( v.fill_equal_log_spaced( 0.0, 1.0 ), ::testing::ExitedWithCode( 1 ), "x_0 > 0.0" );
	v[0] = 1.0;
	// 1.0 exceeds the second tolerance 1e-3, so the check ends the process instead of warning.
	EXPECT_EXIT( v.check_zero( 1e-8, 1e-3 ), ::testing::ExitedWithCode( 1 ), "vector element not zero." );
}
