// zmat_nr3: the LU, SVD and QR solver wrappers. See zmat_nr3.h.
#include "zmat_nr3.h"

#include <stdio.h>

// ---------------------------------------------------------------- base

ZMatLinEqSolver_NR3::ZMatLinEqSolver_NR3( ZMat& mat, int colMajorIn ) : colMajor( 0 ) {
	// Only double matrices are accepted: the buffer is reinterpreted as double below, with no
	// conversion.
	assert( mat.type == zmatF64 );
	rows = mat.rows;
	cols = mat.cols;
	// With colMajorIn set, the solver reads its own transposed copy, so later changes to mat's
	// buffer are not seen; otherwise it reads mat's buffer directly, which must then outlive the
	// solver.
	if ( colMajorIn ) {
		// The transpose's buffer, read row by row, is mat.
		zmatTranspose( mat, transposed );
		data = (double*)transposed.data;
	} else {
		data = (double*)mat.data;
	}
	// nrMat is built over data, so it is set only after data points at its final buffer, the
	// member copy or mat's own.
	nrMat.setView( data, rows, cols );
}

ZMatLinEqSolver_NR3::ZMatLinEqSolver_NR3( double* a, int rowsIn, int colsIn, int colMajorIn )
    : colMajor( 0 ) {
	// The raw-array path has no transposing branch, so only row-major input is allowed here.
	assert( !colMajorIn && "NR3 must be in rowMajor" );
	data = a;
	rows = rowsIn;
	cols = colsIn;
	nrMat.setView( data, rows, cols );
}

// Reallocates X as a zmatF64 matrix of xRows rows and B's column count unless
// it has that shape already, then solves column by column.
static int solveColumns( ZMatLinEqSolver& solver, ZMat& B, ZMat& X, int bRows, int xRows ) {
	assert( B.type == zmatF64 && B.rows == bRows );
	// X keeps its buffer when it already has the target shape and type; otherwise it is
	// reallocated and its contents are discarded.
	if ( X.rows != xRows || X.cols != B.cols || X.type != zmatF64 ) X.alloc( xRows, B.cols, zmatF64 );
	// Each column of B goes to solve() as one run of bRows doubles, colStride bytes after the
	// previous column, and the result goes to the same column of X.
	for ( int j = 0; j < B.cols; j++ )
		solver.solve( (double*)( B.data + j * B.colStride ), (double*)( X.data + j * X.colStride ) );
	return 1;
}

// ---------------------------------------------------------------- LU

ZMatLUSolver_NR3::~ZMatLUSolver_NR3() {
	delete lu;
}

int ZMatLUSolver_NR3::decompose() {
	// The old factors are freed and lu is nulled before the new decomposition, so if LUdcmp throws
	// the pointer is null rather than dangling and the destructor's delete stays valid.
	delete lu;
	lu = nullptr;
	lu = new LUdcmp( nrMat ); // a singular matrix throws through to the caller
	return 1;
}

int ZMatLUSolver_NR3::solve( double* b, double* x ) {
	assert( lu );
	lu->solve( b, rows, x, cols );
	return 1;
}

// ---------------------------------------------------------------- SVD

ZMatSVDSolver_NR3::~ZMatSVDSolver_NR3() {
	delete svd;
}

int ZMatSVDSolver_NR3::decompose() {
	delete svd;
	svd = nullptr;
	// Any exception from the decomposition becomes a 0 return; svd stays null, so a later solve()
	// trips its assert.
	try {
		svd = new SVD( nrMat );
	} catch ( ... ) {
		svd = nullptr;
		return 0;
	}
	return 1;
}

int ZMatSVDSolver_NR3::solve( double* b, double* x ) {
	assert( svd );
	svd->solve( b, rows, x, cols );
	return 1;
}

int ZMatSVDSolver_NR3::solveMat( ZMat& B, ZMat& X ) {
	return solveColumns( *this, B, X, rows, cols );
}

int ZMatSVDSolver_NR3::rank() {
	assert( svd );
	return svd->rank();
}

void ZMatSVDSolver_NR3::zmatGet( ZMat& U, ZMat& W, ZMat& Vt ) {
	assert( svd );
	int m = rows, n = cols;
	// U is the thin m x n factor and is reallocated only when its shape differs; W is always
	// reallocated as an n x 1 column.
	if ( U.rows != m || U.cols != n ) U.alloc( m, n, zmatF64 );
	for ( int i = 0; i < m; i++ )
		for ( int j = 0; j < n; j++ )
			U.putD( i, j, svd->u[i][j] );
	W.alloc( n, 1, zmatF64 );
	for ( int j = 0; j < n; j++ )
		W.putD( j, 0, svd->w[j] );
	// Vt(i, j) = v[j][i]: V is held untransposed by the decomposition and transposed here while
	// copying.
	if ( Vt.rows != n || Vt.cols != n ) Vt.alloc( n, n, zmatF64 );
	for ( int i = 0; i < n; i++ )
		for ( int j = 0; j < n; j++ )
			Vt.putD( i, j, svd->v[j][i] );
}

int zmatSVD_NR3( ZMat& A, ZMat& U, ZMat& W, ZMat& Vt ) {
	// colMajor 1 makes the solver work on a transposed copy, so A's own buffer is left unchanged.
	ZMatSVDSolver_NR3 solver( A, 1 );
	if ( !solver.decompose() ) {
		U.clear();
		W.clear();
		Vt.clear();
		return 0;
	}
	solver.zmatGet( U, W, Vt );
	return 1;
}

// ---------------------------------------------------------------- QR

ZMatQRSolver_NR3::~ZMatQRSolver_NR3() {
	delete qr;
}

int ZMatQRSolver_NR3::decompose() {
	delete qr;
	qr = nullptr;
	// Unlike the SVD path, nothing is caught here; a throw reaches the caller with qr already
	// null.
	qr = new QRdcmp( nrMat );
	return 1;
}

int ZMatQRSolver_NR3::solve( double* b, double* x ) {
	assert( qr );
	qr->solve( b, x );
	return 1;
}

int ZMatQRSolver_NR3::solveMat( ZMat& B, ZMat& X ) {
	return solveColumns( *this, B, X, rows, cols );
}

// ---------------------------------------------------------------- kit matrices

void copyNRMatToZMat( NRmatrix<double>& src, ZMat& z ) {
	// An existing buffer of the same shape is reused; otherwise z is reallocated as zmatF64.
	if ( z.rows != src.nrows() || z.cols != src.ncols() ) z.alloc( src.nrows(), src.ncols(), zmatF64 );
	for ( int i = 0; i < src.nrows(); i++ )
		for ( int j = 0; j < src.ncols(); j++ )
			z.putD( i, j, src[i][j] );
}

void dump_nrmat( NRmatrix<double>& src ) {
	for ( int i = 0; i < src.nrows(); i++ ) {
		for ( int j = 0; j < src.ncols(); j++ )
			printf( "%+3.2le ", src[i][j] );
		printf( "\n" );
	}
}
