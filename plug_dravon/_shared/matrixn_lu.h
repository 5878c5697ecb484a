// Direct solvers for small dense and banded systems, in place on row-pointer
// matrices (MatrixN::m) and plain double arrays.
//
// After a successful factorisation of an n×n matrix the strict lower triangle
// holds the multipliers of L (unit diagonal, not stored) and the diagonal and
// upper triangle hold U. The pivoting form records its row interchanges in a
// list of n ints: entry i is the row exchanged with row i at step i, applied in
// increasing i (P·A = L·U); the last entry is always n − 1. An exactly zero
// pivot throws MatrixN_Exception; a tiny one is accepted.
#ifndef MATRIXN_LU_H
#define MATRIXN_LU_H

#include <cstdio>
#include <string>

struct MatrixN_Exception {
	int code;        // 1 for every throw of the solvers
	std::string msg; // what went wrong
};

// ---- dense LU ------------------------------------------------------------
void matrix_lu_nopivot_decompose( double** a, int n );
void matrix_lu_nopivot_backsub( double** a, double* b, int n );
void matrix_lu_decompose( double** a, int* piv, int n );
void matrix_lu_backsub( double** a, int* piv, double* b, int n );
// factorises a (overwriting it) and writes its inverse into ainv
void matrix_lu_inverse( double** a, double** ainv, int n );

// ---- tridiagonal: sub-diagonal a, diagonal b, super-diagonal c, right side d
void matrix_lu_tridiagonal_solve( const double* a, const double* b, const double* c, const double* d,
                                  double* x, int n );

// ---- banded (half bandwidth bw; zeros required outside the band) ---------
int band_min( int a, int b );
int band_max( int a, int b );
bool banded_check_indices( int i, int j, int nr, int bw );
void matrix_lu_banded_decompose( double** a, int nr, int bw );
void matrix_lu_banded_backsub( double** a, double* b, int nr, int bw );

// ---- self-check on random systems ----------------------------------------
void matrix_lu_test( FILE* f, int count, int size, bool verbose, bool quick );
double randf();
int randi( int n );

#endif
