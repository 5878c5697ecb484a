// LU, tridiagonal and banded solvers: factors rebuild their matrix, solutions
// agree with an independent dense LU, zero pivots throw.
#include "matrixn.h"
#include "matrixn_lu.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// Fills every element through the contiguous block in storage order, so a seeded generator gives
// the same matrix on every run.
MatrixN randomMatrix( std::mt19937& rng, int n, double lo, double hi ) {
	std::uniform_real_distribution<double> u( lo, hi );
	MatrixN m( n, n );
	for ( int k = 0; k < m.n_total; k++ )
		m.block[k] = u( rng );
	return m;
}

// Copies element by element through the call operator, so the Eigen copy does not depend on how
// MatrixN lays out its storage.
MatrixXd toEigen( const MatrixN& m ) {
	MatrixXd e( m.n_rows, m.n_cols );
	for ( int i = 0; i < m.n_rows; i++ ) {
		for ( int j = 0; j < m.n_cols; j++ )
			e( i, j ) = m( i, j );
	}
	return e;
}

// L (unit lower) times U, both taken from the packed factors.
MatrixXd rebuildFromFactors( const MatrixN& lu ) {
	int n = lu.n_rows;
	MatrixXd L = MatrixXd::Identity( n, n ), U = MatrixXd::Zero( n, n );
	// The packed factors share one matrix: entries below the diagonal belong to L, whose unit
	// diagonal is implied and not stored, and the diagonal and above belong to U; for n=2, lu(1,0)
	// is L's only free entry and lu(0,0), lu(0,1), lu(1,1) form U.
	for ( int i = 0; i < n; i++ ) {
		for ( int j = 0; j < n; j++ ) {
			if ( j < i )
				L( i, j ) = lu( i, j );
			else
				U( i, j ) = lu( i, j );
		}
	}
	return L * U;
}

// Applies the interchange list to the rows of a, in increasing i.
MatrixXd permuteRows( MatrixXd a, const IntVectorN& piv ) {
	// The entries are interchanges made one after another, not a permutation, so they must be
	// replayed in increasing i; piv={1,1} on a 2x2 swaps rows 0 and 1, then swaps row 1 with
	// itself.
	for ( int i = 0; i < piv.n; i++ )
		a.row( i ).swap( a.row( piv[i] ) );
	return a;
}

// Returns the thrown message, or an empty string when nothing was thrown, so comparing with the
// expected text also fails when no exception comes.
std::string throwMessage( void ( *fn )( double**, int ), MatrixN& m ) {
	try {
		fn( m.m, m.n_rows );
	} catch ( MatrixN_Exception e ) {
		EXPECT_EQ( 1, e.code );
		return e.msg;
	}
	return "";
}

} // namespace

TEST( MatrixLU, PivotedFactorsRebuildPermutedMatrixAndSolveLikeDenseLU ) {
	std::mt19937 rng( 7 );
	for ( int n : { 1, 2, 5, 12, 30 } ) {
		MatrixN A = randomMatrix( rng, n, -50, 50 ), lu( A );
		IntVectorN piv( n );
		matrix_lu_decompose( lu.m, piv.v, n );
		// At the last step only row n-1 is left to choose from, so its entry always names that
		// row.
		EXPECT_EQ( n - 1, piv[n - 1] );
		MatrixXd PA = permuteRows( toEigen( A ), piv );
		// The tolerance scales with the norm of PA, so large random entries do not make the check
		// fail.
		EXPECT_LT( ( rebuildFromFactors( lu ) - PA ).norm(), 1e-11 * PA.norm() ) << "n=" << n;

		VectorXd b = VectorXd::Random( n ) * 20.0;
		VectorN x( n );
		for ( int i = 0; i < n; i++ )
			x[i] = b( i );
		matrix_lu_backsub( lu.m, piv.v, x.v, n );
		// The reference is solved from the untouched A by Eigen, independent of the interchanges
		// recorded in piv.
		VectorXd ref = toEigen( A ).partialPivLu().solve( b );
		for ( int i = 0; i < n; i++ )
			EXPECT_NEAR( ref( i ), x[i], 1e-9 * ( 1 + ref.norm() ) ) << "n=" << n;
	}
}

TEST( MatrixLU, UnpivotedFactorsRebuildTheMatrix ) {
	std::mt19937 rng( 11 );
	for ( int n : { 1, 3, 8, 20 } ) {
		MatrixN A = randomMatrix( rng, n, 0, 1 );
		for ( int i = 0; i < n; i++ )
			A( i, i ) += n; // keep the unpivoted pivots away from zero
		MatrixN lu( A );
		matrix_lu_nopivot_decompose( lu.m, n );
		EXPECT_LT( ( rebuildFromFactors( lu ) - toEigen( A ) ).norm(), 1e-12 * n ) << "n=" << n;
		VectorN x( n );
		VectorXd b = VectorXd::LinSpaced( n, -1, 2 );
		for ( int i = 0; i < n; i++ )
			x[i] = b( i );
		matrix_lu_nopivot_backsub( lu.m, x.v, n );
		VectorXd ref = toEigen( A ).partialPivLu().solve( b );
		for ( int i = 0; i < n; i++ )
			EXPECT_NEAR( ref( i ), x[i], 1e-12 );
	}
}

TEST( MatrixLU, ZeroPivotThrowsOnlyWithoutPivoting ) {
	// The zero at (0,0) stops the unpivoted factorisation at its first step, while the pivoted one
	// swaps row 1 up and goes on.
	double init[2][2] = { { 0, 1 }, { 1, 0 } };
	double* rows[2] = { init[0], init[1] };
	MatrixN swapM( 2, 2 );
	swapM.fill_from_array( rows );
	MatrixN a( swapM );
	EXPECT_EQ( "Division by zero in matrix_lu_nopivot_decompose.",
	           throwMessage( matrix_lu_nopivot_decompose, a ) );

	MatrixN b( swapM );
	IntVectorN piv( 2 );
	matrix_lu_decompose( b.m, piv.v, 2 );
	EXPECT_EQ( 1, piv[0] );
	EXPECT_EQ( 1, piv[1] );
}

TEST( MatrixLU, PivotTiesKeepTheFirstRow ) {
	// The first column holds 2, -2 and 2, all of magnitude 2, so the first pivot choice is a
	// three-way tie.
	double init[3][3] = { { 2, 1, 0 }, { -2, 0, 1 }, { 2, 1, 1 } };
	double* rows[3] = { init[0], init[1], init[2] };
	MatrixN m( 3, 3 );
	m.fill_from_array( rows );
	IntVectorN piv( 3 );
	matrix_lu_decompose( m.m, piv.v, 3 );
	EXPECT_EQ( 0, piv[0] );
}

TEST( MatrixLU, OneByOneSystems ) {
	MatrixN m( 1, 1 );
	m( 0, 0 ) = 5.0;
	IntVectorN piv( 1 );
	matrix_lu_decompose( m.m, piv.v, 1 );
	// With the single pivot 5, back substitution gives 10/5 = 2 exactly.
	double b = 10.0;
	matrix_lu_backsub( m.m, piv.v, &b, 1 );
	EXPECT_EQ( 2.0, b );

	MatrixN z( 1, 1 );
	z( 0, 0 ) = 0.0;
	EXPECT_EQ( "Division by zero in matrix_lu_nopivot_decompose.",
	           throwMessage( matrix_lu_nopivot_decompose, z ) );
	// A 1x1 zero has no other row to swap in, so the pivoted factorisation throws as well.
	try {
		matrix_lu_decompose( z.m, piv.v, 1 );
		ADD_FAILURE() << "no throw";
	} catch ( MatrixN_Exception e ) {
		EXPECT_EQ( "Division by zero in matrix_lu_decompose.", e.msg );
	}
}

TEST( MatrixLU, SingularThrowsOnlyOnAnExactZeroAndLeavesThePartialState ) {
	// the second column is twice the first: the second pivot is exactly 0
	double init[2][2] = { { 1, 2 }, { 3, 6 } };
	double* rows[2] = { init[0], init[1] };
	MatrixN m( 2, 2 );
	m.fill_from_array( rows );
	IntVectorN piv( 2 );
	// Presetting -1 shows which interchange entries the failing call wrote before it threw.
	piv.fill( -1 );
	// Row [3,6] wins the first pivot, the multiplier 1/3 is stored at (1,0), and the remaining
	// entry 2 - (1/3)*6 is the zero pivot.
	EXPECT_THROW( matrix_lu_decompose( m.m, piv.v, 2 ), MatrixN_Exception );
	EXPECT_EQ( 1, piv[0] );                   // the first step is complete
	EXPECT_EQ( 1, piv[1] );                   // the failing step's entry is recorded
	EXPECT_DOUBLE_EQ( 1.0 / 3.0, m( 1, 0 ) ); // the first column is scaled

	// a tiny pivot is accepted
	double near[2][2] = { { 1, 2 }, { 1, 2 + 1e-15 } };
	double* nrows[2] = { near[0], near[1] };
	MatrixN t( 2, 2 );
	t.fill_from_array( nrows );
	// The pivot left here is about 1e-15; only an exact zero is refused, with no tolerance.
	EXPECT_NO_THROW( matrix_lu_decompose( t.m, piv.v, 2 ) );
}

TEST( MatrixLU, InverseTimesMatrixIsIdentity ) {
	std::mt19937 rng( 3 );
	for ( int n : { 1, 4, 15 } ) {
		MatrixN A = randomMatrix( rng, n, -50, 50 ), work( A ), inv( n, n );
		// A copy is passed so that A stays available for the products below.
		matrix_lu_inverse( work.m, inv.m, n );
		MatrixXd I = MatrixXd::Identity( n, n );
		EXPECT_LT( ( toEigen( inv ) * toEigen( A ) - I ).norm(), 1e-10 );
		EXPECT_LT( ( toEigen( A ) * toEigen( inv ) - I ).norm(), 1e-10 );
		EXPECT_LT( ( toEigen( inv ) - toEigen( A ).inverse() ).norm(), 1e-10 * toEigen( inv ).norm() );
	}
	MatrixN id( 3, 3 ), out( 3, 3 );
	id.fill_identity();
	matrix_lu_inverse( id.m, out.m, 3 );
	// Factoring and inverting the identity involves no rounding, so the error is exactly zero.
	EXPECT_EQ( 0.0, ( toEigen( out ) - MatrixXd::Identity( 3, 3 ) ).norm() );
	EXPECT_EQ( 0.0, ( toEigen( id ) - MatrixXd::Identity( 3, 3 ) ).norm() );
}

TEST( MatrixLU, TridiagonalSolveMatchesDenseSolve ) {
	std::mt19937 rng( 5 );
	std::uniform_real_distribution<double> u( -50, 50 );
	for ( int n : { 1, 2, 10, 40 } ) {
		VectorN a( n ), b( n ), c( n ), d( n ), x( n );
		MatrixXd dense = MatrixXd::Zero( n, n );
		VectorXd rhs( n );
		for ( int i = 0; i < n; i++ ) {
			a[i] = u( rng );
			// The diagonal lies in [200,300) while the two off-diagonal entries together stay
			// below 100, so no pivot comes near zero.
			b[i] = 200 + u( rng ) + 50;
			c[i] = u( rng );
			d[i] = u( rng );
			rhs( i ) = d[i];
			dense( i, i ) = b[i];
			// a[0] and c[n-1] fall outside the matrix and are left out of the dense copy, so the
			// solver must ignore them.
			if ( i > 0 ) dense( i, i - 1 ) = a[i];
			if ( i < n - 1 ) dense( i, i + 1 ) = c[i];
		}
		matrix_lu_tridiagonal_solve( a.v, b.v, c.v, d.v, x.v, n );
		VectorXd ref = dense.partialPivLu().solve( rhs );
		for ( int i = 0; i < n; i++ )
			EXPECT_NEAR( ref( i ), x[i], 1e-13 ) << "n=" << n;
	}
	// With n=1 only b0 and d0 count: 6/4 = 1.5, and the 99s are ignored.
	double a0 = 99, b0 = 4, c0 = 99, d0 = 6, x0;
	matrix_lu_tridiagonal_solve( &a0, &b0, &c0, &d0, &x0, 1 );
	EXPECT_EQ( 1.5, x0 );
}

TEST( MatrixLU, BandedFactorsEqualFullFactorsAndSolve ) {
	std::mt19937 rng( 9 );
	std::uniform_real_distribution<double> u( -50, 50 );
	const int n = 12;
	// bw=0 keeps only the diagonal, n-1 covers the whole matrix, and n+2 checks that a band wider
	// than the matrix is clamped to it.
	for ( int bw : { 0, 1, 3, n - 1, n + 2 } ) {
		MatrixN A( n, n );
		A.fill( 0.0 );
		for ( int i = 0; i < n; i++ ) {
			// band_max and band_min clamp the columns to the matrix, and each (i,j) they produce
			// must pass the band check.
			for ( int j = band_max( 0, i - bw ); j <= band_min( n - 1, i + bw ); j++ ) {
				EXPECT_TRUE( banded_check_indices( i, j, n, bw ) );
				A( i, j ) = u( rng );
			}
			A( i, i ) += 200; // no pivoting: keep the pivots away from zero
		}
		MatrixN full( A ), banded( A );
		matrix_lu_nopivot_decompose( full.m, n );
		matrix_lu_banded_decompose( banded.m, n, bw );
		// Without interchanges, elimination creates no entries outside the band, so the banded
		// factors must match the full ones.
		EXPECT_LT( ( toEigen( full ) - toEigen( banded ) ).norm(), 1e-12 ) << "bw=" << bw;

		VectorXd b = VectorXd::LinSpaced( n, 3, -4 );
		VectorN x( n );
		for ( int i = 0; i < n; i++ )
			x[i] = b( i );
		matrix_lu_banded_backsub( banded.m, x.v, n, bw );
		VectorXd ref = toEigen( A ).partialPivLu().solve( b );
		for ( int i = 0; i < n; i++ )
			EXPECT_NEAR( ref( i ), x[i], 1e-13 ) << "bw=" << bw;
	}
	MatrixN z( 2, 2 );
	z.fill( 0.0 );
	try {
		matrix_lu_banded_decompose( z.m, 2, 1 );
		ADD_FAILURE() << "no throw";
	} catch ( MatrixN_Exception e ) {
		EXPECT_EQ( "Division by zero in matrix_lu_banded_decompose.", e.msg );
	}
}

TEST( MatrixLU, SelfCheckRunsAndWritesItsHeadings ) {
	// Seeding rand fixes the matrices the self-check builds, so its dumped text can be matched.
	srand( 1 );
	FILE* f = tmpfile();
	testing::internal::CaptureStdout();
	matrix_lu_test( f, 1, 6, true, false );
	matrix_lu_test( f, 1, 6, false, true );
	std::string out = testing::internal::GetCapturedStdout();
	rewind( f );
	std::string text;
	int c;
	while ( ( c = fgetc( f ) ) != EOF )
		text += (char)c;
	fclose( f );
	// Each heading must appear both in the file and on stdout.
	for ( const char* h : { "LU test lu_nopivot 0 (size=6):\n", "LU test lu_pivot 0 (size=6) :\n",
	                        "LU test inverse 0 (size=6) :\n", "LU test tridiagonal 9 (size=36) :\n",
	                        "LU test banded 0 (nr=3, bw=2):\n", "LU test banded 0 (nr=3, bw=4):\n",
	                        "Assignment/copy constructor test\n" } ) {
		EXPECT_NE( std::string::npos, text.find( h ) ) << h;
		EXPECT_NE( std::string::npos, out.find( h ) ) << h;
	}
	EXPECT_NE( std::string::npos, text.find( "L*U-A[6][6]=\n" ) );
	EXPECT_NE( std::string::npos, text.find( "iv0[6]=\n42,\n35,\n" ) );
	double r = randf();
	EXPECT_GE( r, 0.0 );
	EXPECT_LE( r, 1.0 );
	int k = randi( 10 );
	EXPECT_GE( k, 0 );
	EXPECT_LE( k, 10 );
}

using MatrixLUDeathTest = ::testing::Test;

TEST_F( MatrixLUDeathTest, ZeroDivisorsOutsideFactorisationsAreFatal ) {
	double a[2] = { 0, 1 }, b[2] = { 0, 1 }, c[2] = { 1, 0 }, d[2] = { 1, 1 }, x[2];
	// A zero divisor here ends the process with exit code 1 and prints the failed condition,
	// instead of throwing like the factorisations do.
	EXPECT_EXIT( matrix_lu_tridiagonal_solve( a, b, c, d, x, 2 ), ::testing::ExitedWithCode( 1 ),
	             "b\\[0\\] != 0.0" );
	// Column 3 lies 3 away from row 0, beyond bandwidth 1, so the index check fails.
	EXPECT_EXIT( banded_check_indices( 0, 3, 5, 1 ), ::testing::ExitedWithCode( 1 ), "'ok'" );
	MatrixN z( 2, 2 );
	z.fill( 0.0 );
	double rhs[2] = { 1, 1 };
	EXPECT_EXIT( matrix_lu_banded_backsub( z.m, rhs, 2, 1 ), ::testing::ExitedWithCode( 1 ),
	             "A\\[i\\]\\[i\\] != 0.0" );
}
