// Linear solvers: matrices rebuilt from their LU, QR and SVD factors,
// solutions cross-checked between the three, and the rules the callers see
// (singular rows, small pivots, thresholds, errors thrown as int).
#include "zmat_nr3.h"

#include <gtest/gtest.h>

#include <math.h>

#include <random>
#include <string>
#include <vector>

// Column-major zmatF64 matrix from row-major values (easier to read here).
static ZMat fromRows( int rows, int cols, std::vector<double> v ) {
	// v must hold rows*cols values in row order, so element (r, c) comes from v[r*cols + c]; for
	// example fromRows( 2, 2, { 1, 2, 3, 5 } ) puts 2 at row 0, column 1.
	ZMat m( rows, cols, zmatF64 );
	for ( int r = 0; r < rows; r++ )
		for ( int c = 0; c < cols; c++ )
			m.getD( r, c ) = v[r * cols + c];
	return m;
}

// A fixed seed makes each test see the same matrix on every run; entries are uniform in [-1, 1)
// and are drawn column by column.
static ZMat randomMatrix( int rows, int cols, unsigned seed ) {
	std::mt19937 gen( seed );
	std::uniform_real_distribution<double> dist( -1.0, 1.0 );
	ZMat m( rows, cols, zmatF64 );
	for ( int c = 0; c < cols; c++ )
		for ( int r = 0; r < rows; r++ )
			m.getD( r, c ) = dist( gen );
	return m;
}

// Returns the largest elementwise gap, or 0 for an empty matrix; the size checks are non-fatal
// EXPECTs, so a mismatch is reported without stopping the test.
static double maxAbsDiff( ZMat& a, ZMat& b ) {
	EXPECT_EQ( a.rows, b.rows );
	EXPECT_EQ( a.cols, b.cols );
	double worst = 0.0;
	for ( int r = 0; r < a.rows; r++ )
		for ( int c = 0; c < a.cols; c++ )
			worst = fmax( worst, fabs( a.getD( r, c ) - b.getD( r, c ) ) );
	return worst;
}

// Runs f, expecting the kit's error: its text on standard output and int 1 thrown.
template <class F> static std::string expectKitError( F f ) {
	// Capture starts before f runs so the kit's printed message is caught; if f returns normally,
	// thrown stays 0 and the EXPECT below fails; exceptions other than int pass through.
	testing::internal::CaptureStdout();
	int thrown = 0;
	try {
		f();
	} catch ( int code ) {
		thrown = code;
	}
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ( 1, thrown );
	return out;
}

// ---------------------------------------------------------------- LU

TEST( LUSolver, SolvesTheRowMajorTwoByTwo ) {
	// Read row by row this is [4 3; 6 3]; with b = (10, 12), 4*1 + 3*2 = 10 and 6*1 + 3*2 = 12, so
	// x = (1, 2).
	double a[4] = { 4, 3, 6, 3 };
	ZMatLUSolver_NR3 lu( a, 2, 2, 0 );
	EXPECT_EQ( 0, lu.colMajor );
	EXPECT_EQ( 1, lu.decompose() );
	double b[2] = { 10, 12 }, x[2];
	EXPECT_EQ( 1, lu.solve( b, x ) );
	EXPECT_NEAR( 1.0, x[0], 1e-14 );
	EXPECT_NEAR( 2.0, x[1], 1e-14 );
	// b and x the same array.
	lu.solve( b, b );
	// Solving in place must give exactly the same values as solving into a separate x.
	EXPECT_EQ( x[0], b[0] );
	EXPECT_EQ( x[1], b[1] );
	// The viewed array is never written.
	EXPECT_EQ( 4.0, a[0] );
	EXPECT_EQ( 6.0, a[2] );
}

TEST( LUSolver, RebuildsTheMatrixFromItsFactors ) {
	for ( int n : { 1, 3, 8 } ) {
		// The seed differs per size, so each n gets its own matrix.
		ZMat A = randomMatrix( n, n, 17u + n );
		ZMatLUSolver_NR3 solver( A, 1 );
		solver.decompose();
		// lu holds U on and above the diagonal and L below it, with L's unit diagonal left
		// implicit.
		const LUdcmp& f = *solver.lu;
		// L U, then the row interchanges undone in reverse order, is A.
		ZMat rebuilt( n, n, zmatF64 );
		for ( int i = 0; i < n; i++ )
			for ( int j = 0; j < n; j++ ) {
				double sum = 0.0;
				// k stops at min(i, j) because L is lower and U upper triangular; at k == i the
				// implicit 1 of L stands in for lu[i][i].
				for ( int k = 0; k <= i && k <= j; k++ )
					sum += ( k == i ? 1.0 : f.lu[i][k] ) * f.lu[k][j];
				rebuilt.getD( i, j ) = sum;
			}
		// indx[k] is the row swapped with row k at step k, so undoing the swaps from the last to
		// the first restores the original row order.
		for ( int k = n - 1; k >= 0; k-- )
			for ( int j = 0; j < n; j++ )
				std::swap( rebuilt.getD( k, j ), rebuilt.getD( f.indx[k], j ) );
		EXPECT_LT( maxAbsDiff( rebuilt, A ), 1e-14 ) << n;
	}
}

TEST( LUSolver, PivotsOnImplicitlyScaledMagnitudes ) {
	// Unscaled pivoting would take row 0 (10 > 1); measured against its own
	// largest element row 0 is tiny (1e-5), so row 1 is the pivot.
	double a[4] = { 10, 1e6, 1, 1 };
	ZMatLUSolver_NR3 lu( a, 2, 2, 0 );
	lu.decompose();
	// indx[0] == 1 shows row 1 was chosen as the first pivot, and d == -1 records the one
	// interchange as the sign of the permutation.
	EXPECT_EQ( 1, lu.lu->indx[0] );
	EXPECT_EQ( -1.0, lu.lu->d );
	// b is A times (1, 1): row 0 gives 10 + 1e6 and row 1 gives 1 + 1 = 2.
	double b[2] = { 10 + 1e6, 2 }, x[2];
	lu.solve( b, x );
	EXPECT_NEAR( 1.0, x[0], 1e-9 );
	EXPECT_NEAR( 1.0, x[1], 1e-12 );
}

TEST( LUSolver, AZeroRowIsSingularAndTheErrorReachesTheCaller ) {
	// The middle row is all zero, so its largest element is 0 and decompose reports a singular
	// matrix.
	double a[9] = { 1, 2, 3, 0, 0, 0, 4, 5, 6 };
	ZMatLUSolver_NR3 lu( a, 3, 3, 0 );
	std::string out = expectKitError( [&] { lu.decompose(); } );
	// find returning 0 means the output begins with this text, followed by the file and line of
	// the error.
	EXPECT_EQ( 0u, out.find( "ERROR: Singular matrix in LUdcmp\n     in file " ) );
	EXPECT_NE( std::string::npos, out.find( " at line " ) );
	// After the throw, no decomposition object is left behind.
	EXPECT_EQ( nullptr, lu.lu );
}

TEST( LUSolver, ADependentRowGetsTheSmallPivotInsteadOfAnError ) {
	// Row 1 is twice row 0; elimination leaves an exact zero pivot, which is replaced by 1e-40
	// rather than raising an error.
	double a[4] = { 1, 2, 2, 4 };
	ZMatLUSolver_NR3 lu( a, 2, 2, 0 );
	EXPECT_EQ( 1, lu.decompose() );
	EXPECT_EQ( 1e-40, fabs( lu.lu->lu[1][1] ) );
	double b[2] = { 1, 1 }, x[2];
	// With b = (1, 1), forward substitution gives (1, -1), and dividing by the 1e-40 pivot gives
	// x[1] = -1e40.
	lu.solve( b, x );
	EXPECT_GT( fabs( x[1] ), 1e30 ); // huge values, not an error
}

TEST( LUSolver, ANonSquareMatrixFailsToSolveWithBadSizes ) {
	ZMat A = randomMatrix( 3, 2, 5u );
	ZMatLUSolver_NR3 lu( A, 1 );
	// Only solve is checked for the size error; the 3-element b does not match this 3 x 2 system.
	lu.decompose();
	double b[3] = { 1, 2, 3 }, x[3];
	std::string out = expectKitError( [&] { lu.solve( b, x ); } );
	EXPECT_EQ( 0u, out.find( "ERROR: LUdcmp::solve bad sizes\n" ) );
}

TEST( LUSolver, RedecomposesAfterTheArrayChanges ) {
	// diag(2, 4) with b = (2, 4) gives x = (1, 1).
	double a[4] = { 2, 0, 0, 4 };
	ZMatLUSolver_NR3 lu( a, 2, 2, 0 );
	lu.decompose();
	double b[2] = { 2, 4 }, x[2];
	lu.solve( b, x );
	EXPECT_EQ( 1.0, x[0] );
	// The solver views the array, so the new values count only after decompose runs again; with
	// the identity, x equals b = (2, 4).
	a[0] = 1;
	a[3] = 1;
	lu.decompose();
	lu.solve( b, x );
	EXPECT_EQ( 2.0, x[0] );
	EXPECT_EQ( 4.0, x[1] );
}

TEST( LUSolverDeath, MisuseIsABrokenInvariant ) {
	double a[4] = { 1, 0, 0, 1 }, b[2] = { 1, 1 }, x[2];
	// A raw array viewed with colMajor 1 ends the process with exit code 1; so does solve before
	// any decompose.
	EXPECT_EXIT( ZMatLUSolver_NR3( a, 2, 2, 1 ), ::testing::ExitedWithCode( 1 ), "!colMajor" );
	ZMatLUSolver_NR3 lu( a, 2, 2, 0 );
	EXPECT_EXIT( lu.solve( b, x ), ::testing::ExitedWithCode( 1 ), "assert failed" );
}

// ---------------------------------------------------------------- views of a ZMat

TEST( SolverView, ColumnMajorZeroReadsTheBufferRowByRow ) {
	// With colMajor 0 the column-major buffer read row by row is A transposed.
	ZMat A = fromRows( 2, 2, { 1, 2, 3, 5 } );
	double b[2] = { 1, 0 }, x[2], xt[2];
	// asIs solves with A itself, while flipped solves with the transpose [1 3; 2 5].
	ZMatLUSolver_NR3 asIs( A, 1 ), flipped( A, 0 );
	asIs.decompose();
	flipped.decompose();
	asIs.solve( b, x );
	flipped.solve( b, xt );
	// A x = b: x = (-5, 3); A^T x = b: x = (-5, 2).
	EXPECT_NEAR( -5.0, x[0], 1e-13 );
	EXPECT_NEAR( 3.0, x[1], 1e-13 );
	EXPECT_NEAR( -5.0, xt[0], 1e-13 );
	EXPECT_NEAR( 2.0, xt[1], 1e-13 );
	// Only the colMajor 1 view fills transposed; the colMajor 0 view leaves it with 0 rows.
	EXPECT_EQ( 2, asIs.transposed.rows );
	EXPECT_EQ( 0, flipped.transposed.rows );
}

// ---------------------------------------------------------------- QR

TEST( QRSolver, RebuildsTheMatrixFromQAndR ) {
	const int n = 6;
	ZMat A = randomMatrix( n, n, 99u );
	ZMatQRSolver_NR3 solver( A, 1 );
	solver.decompose();
	const QRdcmp& f = *solver.qr;
	// A random square matrix gives nonzero diagonals in R, so sing stays false.
	EXPECT_FALSE( f.sing );
	ZMat rebuilt( n, n, zmatF64 ), qtq( n, n, zmatF64 ), id( n, n, zmatF64 );
	zmatIdentity( id );
	for ( int i = 0; i < n; i++ )
		for ( int j = 0; j < n; j++ ) {
			double sum = 0.0, orth = 0.0;
			for ( int k = 0; k < n; k++ ) {
				sum += f.qt[k][i] * f.r[k][j]; // Q = qt transposed
				// orth is the dot product of rows i and j of qt, so qtq is qt qt^T and must equal
				// the identity.
				orth += f.qt[i][k] * f.qt[j][k];
			}
			rebuilt.getD( i, j ) = sum;
			qtq.getD( i, j ) = orth;
			if ( i > j ) {
				// Entries below R's diagonal must be exactly zero, not just small.
				EXPECT_EQ( 0.0, f.r[i][j] );
			}
		}
	EXPECT_LT( maxAbsDiff( rebuilt, A ), 1e-14 );
	EXPECT_LT( maxAbsDiff( qtq, id ), 1e-14 );
}

TEST( QRSolver, ASingularRThrowsAndLeavesQtB ) {
	// With a zero first column, R gets a zero diagonal entry and sing is set during decompose.
	ZMat A = fromRows( 3, 3, { 0, 1, 2, 0, 3, 4, 0, 5, 7 } ); // zero first column
	ZMatQRSolver_NR3 solver( A, 1 );
	solver.decompose();
	EXPECT_TRUE( solver.qr->sing );
	double b[3] = { 1, 2, 3 }, x[3];
	// solve throws only after x already holds Q^T b; the loop below checks this against qt times
	// b.
	std::string out = expectKitError( [&] { solver.solve( b, x ); } );
	EXPECT_EQ( 0u, out.find( "ERROR: attempting solve in a singular QR\n" ) );
	for ( int i = 0; i < 3; i++ ) {
		double qtb = 0.0;
		for ( int j = 0; j < 3; j++ )
			qtb += solver.qr->qt[i][j] * b[j];
		EXPECT_DOUBLE_EQ( qtb, x[i] );
	}
}

// ---------------------------------------------------------------- SVD

// Checks U diag(W) Vt = A, W descending and non-negative, Vt orthogonal.
static void expectValidSVD( ZMat& A, ZMat& U, ZMat& W, ZMat& Vt, double tol ) {
	// The shapes are the thin form, U m x n, W n x 1 and Vt n x n, even when m < n; a failed
	// ASSERT returns only from this helper.
	int m = A.rows, n = A.cols;
	ASSERT_EQ( m, U.rows );
	ASSERT_EQ( n, U.cols );
	ASSERT_EQ( n, W.rows );
	ASSERT_EQ( 1, W.cols );
	ASSERT_EQ( n, Vt.rows );
	ASSERT_EQ( n, Vt.cols );
	for ( int j = 0; j < n; j++ ) {
		EXPECT_GE( W.getD( j, 0 ), 0.0 );
		if ( j ) {
			EXPECT_GE( W.getD( j - 1, 0 ), W.getD( j, 0 ) );
		}
	}
	ZMat D, UD, rebuilt, V, VtV, id( n, n, zmatF64 );
	zmatVectorToDiagonalMatrix( W, D );
	zmatMul( U, D, UD );
	zmatMul( UD, Vt, rebuilt );
	EXPECT_LT( maxAbsDiff( rebuilt, A ), tol );
	// Vt times its transpose must be the identity.
	zmatTranspose( Vt, V );
	zmatMul( Vt, V, VtV );
	zmatIdentity( id );
	EXPECT_LT( maxAbsDiff( VtV, id ), tol );
}

TEST( SVDSolver, RebuildsTheMatrixFromItsFactors ) {
	struct Case {
		int m, n;
	} cases[] = { { 5, 5 }, { 7, 3 }, { 3, 6 }, { 1, 1 } };
	for ( const Case& c : cases ) {
		// keep is a copy of A, used to show the decomposition leaves its input untouched.
		ZMat A = randomMatrix( c.m, c.n, 1000u + c.m * 10 + c.n ), keep( A ), U, W, Vt;
		EXPECT_EQ( 1, zmatSVD_NR3( A, U, W, Vt ) );
		EXPECT_TRUE( A.binaryCompare( keep ) ); // input unchanged
		expectValidSVD( A, U, W, Vt, 1e-13 );
		// When m < n the rank is at most m, so the trailing singular values must be exactly zero.
		for ( int j = c.m; j < c.n; j++ )
			EXPECT_EQ( 0.0, W.getD( j, 0 ) ); // more columns than rows
	}
}

TEST( SVDSolver, ValuesAndRankOfSmallMatrices ) {
	// The columns are e1 and 2 e2, so the singular values are 2 and 1, sorted in descending order.
	ZMat full = fromRows( 3, 2, { 1, 0, 0, 2, 0, 0 } );
	ZMatSVDSolver_NR3 s1( full, 1 );
	ASSERT_EQ( 1, s1.decompose() );
	EXPECT_NEAR( 2.0, s1.svd->w[0], 1e-15 );
	EXPECT_NEAR( 1.0, s1.svd->w[1], 1e-15 );
	EXPECT_EQ( 2, s1.rank() );

	// The only nonzero row is (1, 2), so the rank is 1; the minimum-norm solution lies along (1,
	// 2) with x . (1, 2) = 1, giving (0.2, 0.4).
	ZMat deficient = fromRows( 3, 2, { 1, 2, 0, 0, 0, 0 } );
	ZMatSVDSolver_NR3 s2( deficient, 1 );
	ASSERT_EQ( 1, s2.decompose() );
	EXPECT_EQ( 1, s2.rank() );
	double b[3] = { 1, 0, 0 }, x[2];
	s2.solve( b, x );
	EXPECT_NEAR( 0.2, x[0], 1e-15 ); // minimum norm
	EXPECT_NEAR( 0.4, x[1], 1e-15 );

	// Singular values come out in descending order, so diag(1, 3) gives W = (3, 1).
	ZMat diag = fromRows( 2, 2, { 1, 0, 0, 3 } ), U, W, Vt;
	zmatSVD_NR3( diag, U, W, Vt );
	EXPECT_NEAR( 3.0, W.getD( 0, 0 ), 1e-15 );
	EXPECT_NEAR( 1.0, W.getD( 1, 0 ), 1e-15 );
}

TEST( SVDSolver, DefaultThresholdDecidesTheRank ) {
	// thresh = 0.5 sqrt(m + n + 1) w0 2^-52: for a 2 x 2 with w0 = 1, 2.48e-16.
	struct Case {
		double small;
		int rank;
	} cases[] = { { 1e-14, 2 }, { 3e-16, 2 }, { 2e-16, 1 }, { 0.0, 1 } };
	for ( const Case& c : cases ) {
		ZMat A = fromRows( 2, 2, { 1, 0, 0, c.small } );
		ZMatSVDSolver_NR3 s( A, 1 );
		s.decompose();
		EXPECT_EQ( c.rank, s.rank() ) << c.small;
		EXPECT_DOUBLE_EQ( 0.5 * sqrt( 5.0 ) * ldexp( 1.0, -52 ), s.svd->tsh );
	}
	// A matrix with no columns decomposes successfully and has rank 0.
	ZMat none( 3, 0, zmatF64 );
	ZMatSVDSolver_NR3 s0( none, 1 );
	ASSERT_EQ( 1, s0.decompose() );
	EXPECT_EQ( 0, s0.rank() );
}

TEST( SVDSolver, LeastSquaresMatchesTheNormalEquations ) {
	// Fit y = p0 + p1 t through four points.
	double t[4] = { 0, 1, 2, 3 }, y[4] = { 1, 3, 4, 8 };
	// Column 0 of ones carries the intercept p0, and column 1 carries the slope p1.
	ZMat A( 4, 2, zmatF64 );
	for ( int i = 0; i < 4; i++ ) {
		A.getD( i, 0 ) = 1.0;
		A.getD( i, 1 ) = t[i];
	}
	ZMatSVDSolver_NR3 s( A, 1 );
	s.decompose();
	double p[2];
	s.solve( y, p );
	// Normal equations by hand: [4 6; 6 14] p = [16; 35].
	EXPECT_NEAR( 0.7, p[0], 1e-13 );
	EXPECT_NEAR( 2.2, p[1], 1e-13 );
}

TEST( SVDSolver, SolveMatSolvesColumnByColumn ) {
	// A is 4 x 3, so each of B's three columns gets a least-squares solution of length 3.
	ZMat A = randomMatrix( 4, 3, 7u ), B = randomMatrix( 4, 3, 8u ), X;
	ZMatSVDSolver_NR3 s( A, 1 );
	s.decompose();
	EXPECT_EQ( 1, s.solveMat( B, X ) );
	ASSERT_EQ( 3, X.rows );
	ASSERT_EQ( 3, X.cols );
	for ( int j = 0; j < 3; j++ ) {
		double x[3];
		s.solve( (double*)( B.data + j * B.colStride ), x );
		for ( int i = 0; i < 3; i++ )
			EXPECT_EQ( x[i], X.getD( i, j ) );
	}
}

TEST( SVDSolver, AFailedDecompositionReturnsZeroAndLeavesEmptyResults ) {
	// The NaN makes the SVD fail; U, W and Vt are sized beforehand to show that a failure empties
	// them.
	ZMat A = fromRows( 2, 2, { 1, NAN, 0, 1 } ), U( 2, 2, zmatF64 ), W( 2, 1, zmatF64 ), Vt( 2, 2, zmatF64 );
	testing::internal::CaptureStdout();
	ZMatSVDSolver_NR3 s( A, 1 );
	EXPECT_EQ( 0, s.decompose() );
	EXPECT_EQ( nullptr, s.svd );
	EXPECT_EQ( 0, zmatSVD_NR3( A, U, W, Vt ) );
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ( 0u, out.find( "ERROR: " ) );
	// After the failure, U has type 0 and no data, and W and Vt have 0 rows.
	EXPECT_EQ( 0, U.type );
	EXPECT_EQ( nullptr, U.data );
	EXPECT_EQ( 0, W.rows );
	EXPECT_EQ( 0, Vt.rows );
}

// ---------------------------------------------------------------- cross-checks

TEST( SolverCrossCheck, LUQRAndSVDAgreeOnSquareSystems ) {
	for ( unsigned seed : { 1u, 2u, 3u } ) {
		const int n = 7;
		ZMat A = randomMatrix( n, n, seed ), B = randomMatrix( n, 2, seed + 100 );
		ZMatLUSolver_NR3 lu( A, 1 );
		ZMatQRSolver_NR3 qr( A, 1 );
		ZMatSVDSolver_NR3 svd( A, 1 );
		lu.decompose();
		qr.decompose();
		ASSERT_EQ( 1, svd.decompose() );
		ZMat Xqr, Xsvd, Xlu( n, 2, zmatF64 ), AX;
		for ( int j = 0; j < 2; j++ )
			lu.solve( (double*)( B.data + j * B.colStride ), (double*)( Xlu.data + j * Xlu.colStride ) );
		qr.solveMat( B, Xqr );
		svd.solveMat( B, Xsvd );
		EXPECT_LT( maxAbsDiff( Xlu, Xqr ), 1e-11 ) << seed;
		EXPECT_LT( maxAbsDiff( Xlu, Xsvd ), 1e-11 ) << seed;
		zmatMul( A, Xlu, AX );
		// The residual A X - B checks the LU answer against A directly, not only against the other
		// solvers.
		EXPECT_LT( maxAbsDiff( AX, B ), 1e-12 ) << seed;
	}
}

TEST( SolverCrossCheck, KitMatrixCopyAndDump ) {
	double v[4] = { 1, 2, 3, 4 };
	// The view reads v row by row as [1 2; 3 4], so the copy has 2 at (0, 1) and 3 at (1, 0).
	NRmatrix<double> view( v, 2, 2 );
	ZMat z;
	copyNRMatToZMat( view, z );
	EXPECT_EQ( zmatF64, z.type );
	EXPECT_EQ( 2.0, z.getD( 0, 1 ) );
	EXPECT_EQ( 3.0, z.getD( 1, 0 ) );
	testing::internal::CaptureStdout();
	dump_nrmat( view );
	// Each value is printed with a sign in two-decimal exponent form and followed by a space, with
	// one line per row.
	EXPECT_EQ( "+1.00e+00 +2.00e+00 \n+3.00e+00 +4.00e+00 \n", testing::internal::GetCapturedStdout() );
}
