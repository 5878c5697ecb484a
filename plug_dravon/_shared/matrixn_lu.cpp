// Direct solvers for small dense and banded systems (see the header for the
// factor layout). Sums are subtracted term by term in increasing index order,
// and each column is scaled by the reciprocal of its pivot, computed once.
//
// Sections: dense LU, tridiagonal, banded, self-check.
#include "matrixn_lu.h"

#include "matrixn.h"
#include "matrixn_util.h"

#include <cassert>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <utility>

// ==== dense LU ===============================================================

namespace {

// The two elimination steps shared by both dense factorisations: complete U's
// column i (rows k <= i), then update the rows below the diagonal.
void luEliminateColumn( double** a, int i, int n ) {
	// Doolittle form, one column per call: for k <= i, a[k][i] becomes U[k][i] = A[k][i] − sum
	// over j < k of L[k][j]·U[j][i]. Rows run downwards because each row needs U[j][i] for j < k,
	// finished earlier in this same loop.
	for ( int k = 0; k <= i; k++ ) {
		for ( int j = 0; j < k; j++ )
			a[k][i] -= a[k][j] * a[j][i];
	}
	// Rows below the diagonal get the same sum, but only over j < i; luScaleBelowPivot then
	// divides them by U[i][i], which turns them into L[k][i]. L's unit diagonal is implied and
	// never stored.
	for ( int k = i + 1; k < n; k++ ) {
		for ( int j = 0; j < i; j++ )
			a[k][i] -= a[k][j] * a[j][i];
	}
}

void luScaleBelowPivot( double** a, int i, int n, const char* routine ) {
	double p = a[i][i];
	// Only an exactly zero pivot throws, with code 1; a tiny nonzero pivot passes and is divided
	// by.
	if ( p == 0.0 ) throw MatrixN_Exception{ 1, std::string( "Division by zero in " ) + routine + "." };
	double r = 1.0 / p;
	for ( int k = i + 1; k < n; k++ )
		a[k][i] = a[k][i] * r;
}

} // namespace

// Overwrites a with U on and above the diagonal and L below it; without interchanges a zero
// leading pivot, such as a[0][0] == 0, throws even when a is invertible.
void matrix_lu_nopivot_decompose( double** a, int n ) {
	for ( int i = 0; i < n; i++ ) {
		luEliminateColumn( a, i, n );
		luScaleBelowPivot( a, i, n, "matrix_lu_nopivot_decompose" );
	}
}

void matrix_lu_decompose( double** a, int* piv, int n ) {
	for ( int i = 0; i < n; i++ ) {
		// earlier interchanges reach this column only now
		for ( int j = 0; j < i; j++ )
			std::swap( a[j][i], a[piv[j]][i] );
		luEliminateColumn( a, i, n );
		int r = i;
		// Partial pivoting: the largest |a[k][i]| among rows i..n−1 wins, and the strict > keeps
		// the earlier row on ties, so r stays i unless some row is larger.
		if ( i + 1 < n ) {
			for ( int k = i + 1; k < n; k++ ) {
				if ( fabs( a[k][i] ) > fabs( a[r][i] ) ) r = k;
			}
		}
		// piv[i] records one interchange of rows i and r, replayed in order, and is not a
		// permutation. Example: A = [[1,2],[3,4]] gives piv = {1,1}, L = [[1,0],[1/3,1]] and U =
		// [[3,4],[0,2/3]]; L·U = [[3,4],[1,2]], A with its rows swapped.
		piv[i] = r;
		// Only columns 0..i are swapped now; columns to the right receive the swap when their own
		// turn comes at the top of the loop.
		for ( int j = 0; j <= i; j++ )
			std::swap( a[i][j], a[r][j] );
		luScaleBelowPivot( a, i, n, "matrix_lu_decompose" );
	}
}

// Solves L·U·x = b in place: forward substitution with the unit L needs no division, then each
// b[k] is divided by U[k][k] and at once removed from all earlier rows, working by columns.
void matrix_lu_nopivot_backsub( double** a, double* b, int n ) {
	for ( int i = 0; i < n - 1; i++ ) {
		for ( int k = i + 1; k < n; k++ )
			b[k] -= b[i] * a[k][i];
	}
	for ( int k = n - 1; k >= 1; k-- ) {
		b[k] = b[k] / a[k][k];
		for ( int j = 0; j < k; j++ )
			b[j] -= b[k] * a[j][k];
	}
	b[0] = b[0] / a[0][0];
}

// The recorded interchanges are replayed on b in the order the factorisation made them; a and piv
// must come from one matrix_lu_decompose call.
void matrix_lu_backsub( double** a, int* piv, double* b, int n ) {
	for ( int i = 0; i < n; i++ )
		std::swap( b[i], b[piv[i]] );
	matrix_lu_nopivot_backsub( a, b, n );
}

// a is overwritten by its factors. After one factorisation, column i of ainv is the solution for
// the i-th unit vector. A zero pivot throws before ainv is written.
void matrix_lu_inverse( double** a, double** ainv, int n ) {
	// The temporaries release themselves, also when the factorisation throws.
	VectorN work( n );
	IntVectorN piv( n );
	matrix_lu_decompose( a, piv.v, n );
	for ( int i = 0; i < n; i++ ) {
		work.fill( 0.0 );
		work[i] = 1.0;
		matrix_lu_backsub( a, piv.v, work.v, n );
		for ( int k = 0; k < n; k++ )
			ainv[k][i] = work[k];
	}
}

// ==== tridiagonal ============================================================

void matrix_lu_tridiagonal_solve( const double* a, const double* b, const double* c, const double* d,
                                  double* x, int n ) {
	// Row i reads a[i]·x[i−1] + b[i]·x[i] + c[i]·x[i+1] = d[i], so a[0] and c[n−1] never affect x.
	// The elimination has no pivoting and needs every denominator nonzero, which diagonal
	// dominance provides. The inputs stay unchanged.
	VectorN cp( n ), dp( n );
	assert( b[0] != 0.0 );
	cp.v[0] = c[0] / b[0];
	dp.v[0] = d[0] / b[0];
	for ( int i = 1; i < n; i++ ) {
		double denom = b[i] - cp.v[i - 1] * a[i];
		assert( denom != 0.0 );
		dp.v[i] = ( d[i] - a[i] * dp.v[i - 1] ) / denom;
		cp.v[i] = c[i] / denom;
	}
	// The last row has no right neighbour, so x[n−1] is dp[n−1] itself.
	x[n - 1] = dp.v[n - 1];
	for ( int i = n - 2; i >= 0; i-- )
		x[i] = dp.v[i] - cp.v[i] * x[i + 1];
}

// ==== banded =================================================================

int band_min( int a, int b ) {
	return a < b ? a : b;
}
int band_max( int a, int b ) {
	return a > b ? a : b;
}

bool banded_check_indices( int i, int j, int nr, int bw ) {
	// A band of half-width bw holds the j with |i − j| <= bw inside the matrix; for nr = 5 and bw
	// = 1, row 0 allows j = 0..1 and row 4 allows j = 3..4.
	bool ok = band_max( 0, i - bw ) <= j && j <= band_min( nr - 1, i + bw );
	assert( ok );
	return ok;
}

// Gives the same factors as matrix_lu_nopivot_decompose, but each sum starts at max(0, j−bw−1).
// That relies on every entry farther than bw from the diagonal being zero on entry; such entries
// then stay zero in L and U. The cost falls to about nr·bw² operations.
void matrix_lu_banded_decompose( double** a, int nr, int bw ) {
	for ( int j = 0; j < nr; j++ ) {
		int lo = band_max( 0, j - bw - 1 );
		for ( int r = lo; r <= j; r++ ) {
			for ( int k = lo; k < r; k++ )
				a[r][j] -= a[r][k] * a[k][j];
		}
		double p = a[j][j];
		// A zero pivot throws with code 1, as in the dense routine.
		if ( p == 0.0 ) throw MatrixN_Exception{ 1, "Division by zero in matrix_lu_banded_decompose." };
		double rp = 1.0 / p;
		// Column j of L has nonzeros only in rows j+1..j+bw.
		int hi = band_min( nr, j + bw + 1 );
		for ( int r = j + 1; r < hi; r++ ) {
			for ( int k = band_max( 0, r - bw - 1 ); k < j; k++ )
				a[r][j] -= a[r][k] * a[k][j];
			a[r][j] = a[r][j] * rp;
		}
	}
}

// A must come from matrix_lu_banded_decompose with the same bw. Forward then back substitution
// each touch at most bw+1 entries per row; a zero diagonal is caught only by the assert.
void matrix_lu_banded_backsub( double** A, double* b, int nr, int bw ) {
	for ( int i = 0; i < nr; i++ ) {
		for ( int k = band_max( 0, i - bw - 1 ); k < i; k++ )
			b[i] -= A[i][k] * b[k];
	}
	for ( int i = nr - 1; i >= 0; i-- ) {
		int hi = band_min( nr, i + bw + 1 );
		for ( int k = i + 1; k < hi; k++ )
			b[i] -= A[i][k] * b[k];
		assert( A[i][i] != 0.0 );
		b[i] = b[i] / A[i][i];
	}
}

// ==== self-check =============================================================

double randf() {
	// rand() never exceeds RAND_MAX, which with a 32-bit int is at most 2147483647, so results lie
	// in [0, 1].
	return (double)rand() / 2147483647.0;
}
int randi( int n ) {
	return (int)floor( n * (double)rand() / 2147483647.0 );
}

namespace {

double randSpread() {
	// Values spread over [−50, 50], used as matrix and solution entries.
	return randf() * 100.0 - 50.0;
}

// A sub-check's heading goes to the standard output and to f.
void heading( FILE* f, const char* format, ... ) __attribute__( ( format( printf, 2, 3 ) ) );
void heading( FILE* f, const char* format, ... ) {
	// The heading is formatted once into 128 bytes, so longer text is cut and both streams receive
	// the same text.
	char text[128];
	va_list args;
	va_start( args, format );
	vsnprintf( text, sizeof text, format, args );
	va_end( args );
	fputs( text, stdout );
	fputs( text, f );
}

void dumpV( FILE* f, bool verbose, const char* name, VectorN& v ) {
	if ( verbose ) v.fprintf( f, name );
}

void dumpM( FILE* f, bool verbose, const char* name, MatrixN& m ) {
	if ( verbose ) m.fprintf( f, name );
}

// A has entries in [0, 1]. L takes the strict lower part of LU with 1 on its diagonal, and U the
// rest. L·U − A is then checked against zero.
void checkLuNopivot( FILE* f, int pass, int size, bool verbose ) {
	heading( f, "LU test lu_nopivot %d (size=%d):\n", pass, size );
	MatrixN A( size, size ), LU, L( size, size ), U( size, size ), P( size, size ), E( size, size );
	for ( int k = 0; k < A.n_total; k++ )
		A.block[k] = randf();
	LU = A;
	matrix_lu_nopivot_decompose( LU.m, size );
	L.fill( 0.0 );
	U.fill( 0.0 );
	for ( int i = 0; i < size; i++ ) {
		for ( int j = 0; j < size; j++ ) {
			if ( j < i )
				L.m[i][j] = LU.m[i][j];
			else
				U.m[i][j] = LU.m[i][j];
		}
		L.m[i][i] = 1.0;
	}
	matrix_times_matrix( L.m, U.m, P.m, size );
	matrix_subtract( P.m, A.m, E.m, size, size );
	dumpM( f, verbose, "A", A );
	dumpM( f, verbose, "L", L );
	dumpM( f, verbose, "U", U );
	dumpM( f, verbose, "L*U", P );
	dumpM( f, verbose, "L*U-A", E );
	E.check_zero( 1e-10, 1e-7 );
	fprintf( f, "\n" );
}

// The solution x0 is fixed first and b = A·x0 is built from it, so the error is known exactly as
// the solved x minus x0.
void checkLuPivot( FILE* f, int pass, int size, bool verbose ) {
	heading( f, "LU test lu_pivot %d (size=%d) :\n", pass, size );
	MatrixN A( size, size ), PLU;
	VectorN x0( size ), b( size ), x( size ), err( size );
	IntVectorN piv( size );
	for ( int k = 0; k < A.n_total; k++ )
		A.block[k] = randSpread();
	for ( int k = 0; k < size; k++ )
		x0.v[k] = randSpread();
	matrix_times_vector( A.m, x0.v, b.v, size );
	PLU = A;
	x = b;
	matrix_lu_decompose( PLU.m, piv.v, size );
	matrix_lu_backsub( PLU.m, piv.v, x.v, size );
	vector_subtract( x.v, x0.v, err.v, size );
	dumpM( f, verbose, "A", A );
	dumpV( f, verbose, "x_0", x0 );
	dumpV( f, verbose, "b", b );
	dumpM( f, verbose, "PLU", PLU );
	if ( verbose ) piv.fprintf( f, "pivot" );
	dumpV( f, verbose, "x_solved", x );
	dumpV( f, verbose, "error", err );
	err.check_zero( 1e-10, 1e-8 );
	fprintf( f, "\n" );
}

// The inverse is checked from both sides; A stays intact because only its copy work is factorised.
void checkInverse( FILE* f, int pass, int size, bool verbose ) {
	heading( f, "LU test inverse %d (size=%d) :\n", pass, size );
	MatrixN A( size, size ), work, inv( size, size ), P( size, size ), I( size, size ), E1( size, size ),
	    E2( size, size );
	for ( int k = 0; k < A.n_total; k++ )
		A.block[k] = randSpread();
	work = A;
	matrix_lu_inverse( work.m, inv.m, size );
	I.fill_identity();
	matrix_times_matrix( A.m, inv.m, P.m, size );
	matrix_subtract( P.m, I.m, E1.m, size, size );
	matrix_times_matrix( inv.m, A.m, P.m, size );
	matrix_subtract( P.m, I.m, E2.m, size, size );
	dumpM( f, verbose, "A", A );
	dumpM( f, verbose, "inv(A)", inv );
	dumpM( f, verbose, "A*inv(A)-I", E1 );
	dumpM( f, verbose, "inv(A)*A-I", E2 );
	E1.check_zero( 1e-11, 1e-8 );
	E2.check_zero( 1e-11, 1e-8 );
	fprintf( f, "\n" );
}

// Each b[i] is at least 200 while |a[i]| + |c[i]| is at most 100, so the system is diagonally
// dominant and every denominator stays nonzero.
void checkTridiagonal( FILE* f, int pass, int size, bool verbose ) {
	heading( f, "LU test tridiagonal %d (size=%d) :\n", pass, size );
	VectorN a( size ), b( size ), c( size ), x0( size ), d( size ), x( size ), err( size );
	for ( int i = 0; i < size; i++ ) {
		a.v[i] = randSpread();
		b.v[i] = randf() * 100.0 + 200.0;
		c.v[i] = randSpread();
		x0.v[i] = randSpread();
	}
	// d is built with the solver's own convention: a[i] multiplies x0[i−1] and c[i] multiplies
	// x0[i+1].
	for ( int i = 0; i < size; i++ ) {
		double sum = b.v[i] * x0.v[i];
		if ( i > 0 ) sum += a.v[i] * x0.v[i - 1];
		if ( i < size - 1 ) sum += c.v[i] * x0.v[i + 1];
		d.v[i] = sum;
	}
	matrix_lu_tridiagonal_solve( a.v, b.v, c.v, d.v, x.v, size );
	vector_subtract( x.v, x0.v, err.v, size );
	dumpV( f, verbose, "a", a );
	dumpV( f, verbose, "b", b );
	dumpV( f, verbose, "c", c );
	dumpV( f, verbose, "x0", x0 );
	dumpV( f, verbose, "d", d );
	dumpV( f, verbose, "x_solved", x );
	dumpV( f, verbose, "error", err );
	err.check_zero( 1e-13, 1e-10 );
	fprintf( f, "\n" );
}

// Banded and full factors of the same matrix are compared entry by entry, including the zeros
// outside the band, and then the banded solve is checked against the known x.
void checkBanded( FILE* f, int pass, int nr, int bw, bool verbose ) {
	heading( f, "LU test banded %d (nr=%d, bw=%d):\n", pass, nr, bw );
	MatrixN A( nr, nr ), full, banded, E( nr, nr );
	VectorN x( nr ), b( nr ), sol, err( nr );
	A.fill( 0.0 );
	for ( int i = 0; i < nr; i++ ) {
		for ( int j = band_max( 0, i - bw ); j <= band_min( nr - 1, i + bw ); j++ ) {
			banded_check_indices( i, j, nr, bw );
			A.m[i][j] = randSpread();
		}
	}
	for ( int i = 0; i < nr; i++ )
		x.v[i] = randSpread();
	matrix_times_vector( A.m, x.v, b.v, nr );
	full = A;
	banded = A;
	matrix_lu_nopivot_decompose( full.m, nr );
	matrix_lu_banded_decompose( banded.m, nr, bw );
	matrix_subtract( banded.m, full.m, E.m, nr, nr );
	sol = b;
	matrix_lu_banded_backsub( banded.m, sol.v, nr, bw );
	vector_subtract( sol.v, x.v, err.v, nr );
	dumpM( f, verbose, "A", A );
	dumpV( f, verbose, "b", b );
	dumpV( f, verbose, "x", x );
	dumpM( f, verbose, "Full LU decomposition", full );
	dumpM( f, verbose, "Banded LU decomposition", banded );
	dumpV( f, verbose, "error", err );
	E.check_zero( 1e-10, 1e-8 );
	err.check_zero( 1e-10, 1e-8 );
	fprintf( f, "\n" );
}

// Copies and assignments are always built; they are printed only when verbose.
void checkMisc( FILE* f, int size, bool verbose ) {
	heading( f, "Assignment/copy constructor test\n" );
	VectorN v0( size );
	v0.fill_equal_spaced( 0.0, 7.0 );
	VectorN v1( v0 ), v2;
	v2 = v1;
	IntVectorN iv0( size );
	iv0.fill_incremented( 42, -7 );
	IntVectorN iv1( iv0 ), iv2;
	iv2 = iv1;
	MatrixN m0( size, size );
	for ( int i = 0; i < size; i++ )
		vector_fill_equal_spaced( m0.m[i], size, i, 10.0 );
	MatrixN m1( m0 ), m2;
	m2 = m1;
	if ( !verbose ) return;
	v0.fprintf( f, "v0" );
	v1.fprintf( f, "v1" );
	v2.fprintf( f, "v2" );
	// Self-assignment exercises the this == &src guards; v2 must print unchanged.
	v2 = v2;
	v2.fprintf( f, "v2" );
	iv0.fprintf( f, "iv0" );
	iv1.fprintf( f, "iv1" );
	iv2.fprintf( f, "iv2" );
	iv2 = iv2;
	iv2.fprintf( f, "iv2" );
	m0.fprintf( f, "m0" );
	m1.fprintf( f, "m1" );
	m2.fprintf( f, "m2" );
	m2 = m2;
	m2.fprintf( f, "m2" );
}

} // namespace

// In quick mode only the pivoted, tridiagonal and bw = 4 banded checks run; the full mode adds the
// unpivoted and inverse checks, repeats the tridiagonal check 10 × count times, and runs the
// banded check for every bw from 0 to floor(sqrt(size)).
void matrix_lu_test( FILE* f, int count, int size, bool verbose, bool quick ) {
	if ( quick ) {
		for ( int p = 0; p < count; p++ )
			checkLuPivot( f, p, size, verbose );
		for ( int p = 0; p < count; p++ )
			checkTridiagonal( f, p, size * size, verbose );
		for ( int p = 0; p < count; p++ )
			checkBanded( f, p, size / 2, 4, verbose );
	} else {
		for ( int p = 0; p < count; p++ )
			checkLuNopivot( f, p, size, verbose );
		for ( int p = 0; p < count; p++ )
			checkLuPivot( f, p, size, verbose );
		for ( int p = 0; p < count; p++ )
			checkInverse( f, p, size, verbose );
		for ( int p = 0; p < 10 * count; p++ )
			checkTridiagonal( f, p, size * size, verbose );
		// For example, size = 16 gives bw = 0..4 on matrices of nr = 8 rows.
		int bwMax = (int)floor( sqrt( (double)size ) );
		for ( int bw = 0; bw <= bwMax; bw++ ) {
			for ( int p = 0; p < count; p++ )
				checkBanded( f, p, size / 2, bw, verbose );
		}
	}
	checkMisc( f, size, verbose );
}
