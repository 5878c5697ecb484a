// zmat_nr3: dense linear solvers A x = b over double matrices.
//
// A solver views its matrix row-major: over a ZMat it either copies the
// column-major matrix into `transposed` (colMajor 1; the copy read row by row
// is the matrix) or reads the ZMat's own buffer row by row (colMajor 0); over
// a plain array it reads the caller's row-major doubles in place. Each
// decomposition works on a copy, so the viewed doubles are never changed and
// may be rewritten between decompositions.
//
// Every solver has one shape: construct over the matrix, decompose(), then
// solve( b, x ) any number of times; solving without a successful
// decompose() is a broken invariant. Errors of the decompositions are
// printed and thrown as int 1 (see nr3_decomp.h): the LU's and QR's reach
// the caller, the SVD's decompose() catches them and returns 0.
#ifndef ZMAT_NR3_H
#define ZMAT_NR3_H

#include "nr3_decomp.h"
#include "zmat.h"

class ZMatLinEqSolver {
  public:
	double* data;    // the matrix's doubles, row-major; not owned
	int rows;        // m
	int cols;        // n
	ZMat transposed; // row-major copy of a column-major source; empty otherwise

	ZMatLinEqSolver() : data( nullptr ), rows( 0 ), cols( 0 ) {}
	virtual ~ZMatLinEqSolver() {}
	virtual int decompose() = 0;                   // 1 on success
	virtual int solve( double* b, double* x ) = 0; // 1
};

class ZMatLinEqSolver_NR3 : public ZMatLinEqSolver {
  public:
	int colMajor;           // always 0 after construction: data is read row-major
	NRmatrix<double> nrMat; // row-pointer view of rows x cols over data

	// mat must be zmatF64; colMajor non-zero reads it as the column-major matrix it is.
	ZMatLinEqSolver_NR3( ZMat& mat, int colMajor );
	// a: rows x cols doubles, row-major, used in place; colMajor must be 0.
	ZMatLinEqSolver_NR3( double* a, int rows, int cols, int colMajor );
	virtual ~ZMatLinEqSolver_NR3() {}

  private:
	ZMatLinEqSolver_NR3( const ZMatLinEqSolver_NR3& ) = delete;
	ZMatLinEqSolver_NR3& operator=( const ZMatLinEqSolver_NR3& ) = delete;
};

// LU decomposition with partial pivoting of a square matrix. decompose()
// throws for a matrix with an all-zero row ("Singular matrix in LUdcmp").
class ZMatLUSolver_NR3 : public ZMatLinEqSolver_NR3 {
  public:
	LUdcmp* lu; // factors and row permutation; null until decomposed

	ZMatLUSolver_NR3( ZMat& mat, int colMajor ) : ZMatLinEqSolver_NR3( mat, colMajor ), lu( nullptr ) {}
	ZMatLUSolver_NR3( double* a, int rows, int cols, int colMajor )
	    : ZMatLinEqSolver_NR3( a, rows, cols, colMajor ), lu( nullptr ) {}
	virtual ~ZMatLUSolver_NR3();
	virtual int decompose();
	virtual int solve( double* b, double* x ); // b and x may be the same array
};

// Singular value decomposition of an m x n matrix; least-squares and
// minimum-norm solutions.
class ZMatSVDSolver_NR3 : public ZMatLinEqSolver_NR3 {
  public:
	SVD* svd; // U, w, V and the threshold; null until decomposed

	ZMatSVDSolver_NR3( ZMat& mat, int colMajor ) : ZMatLinEqSolver_NR3( mat, colMajor ), svd( nullptr ) {}
	ZMatSVDSolver_NR3( double* a, int rows, int cols, int colMajor )
	    : ZMatLinEqSolver_NR3( a, rows, cols, colMajor ), svd( nullptr ) {}
	virtual ~ZMatSVDSolver_NR3();
	virtual int decompose();                    // 0 when the decomposition failed
	virtual int solve( double* b, double* x );  // b: m values, x: n values
	int solveMat( ZMat& B, ZMat& X );           // A X = B column by column
	int rank();                                 // values above the default threshold
	void zmatGet( ZMat& U, ZMat& W, ZMat& Vt ); // A = U diag(W) Vt, W descending
};

// Householder QR decomposition of a square matrix.
class ZMatQRSolver_NR3 : public ZMatLinEqSolver_NR3 {
  public:
	QRdcmp* qr; // Q transposed, R and the singular flag; null until decomposed

	ZMatQRSolver_NR3( ZMat& mat, int colMajor ) : ZMatLinEqSolver_NR3( mat, colMajor ), qr( nullptr ) {}
	ZMatQRSolver_NR3( double* a, int rows, int cols, int colMajor )
	    : ZMatLinEqSolver_NR3( a, rows, cols, colMajor ), qr( nullptr ) {}
	virtual ~ZMatQRSolver_NR3();
	virtual int decompose();
	virtual int solve( double* b, double* x ); // throws "attempting solve in a singular QR"
	int solveMat( ZMat& B, ZMat& X );
};

// SVD of a zmatF64 matrix in one call; A is not changed. Returns 1; when the
// decomposition fails returns 0 and leaves U, W and Vt empty.
int zmatSVD_NR3( ZMat& A, ZMat& U, ZMat& W, ZMat& Vt );

void copyNRMatToZMat( NRmatrix<double>& src, ZMat& z );
void dump_nrmat( NRmatrix<double>& src );

#endif
