// Array routines behind VectorN, IntVectorN and MatrixN (see the header for
// the storage conventions). Searches keep the first element on ties because
// every comparison is strict.
#include "matrixn_util.h"

#include <cassert>
#include <cmath>
#include <cstdio>

// ==== fills ==================================================================

void vector_fill( double* v, int n, double x ) {
	for ( int i = 0; i < n; i++ )
		v[i] = x;
}

void ivector_fill( int* v, int n, int x ) {
	for ( int i = 0; i < n; i++ )
		v[i] = x;
}

void matrix_fill( double** m, int nr, int nc, double x ) {
	for ( int i = 0; i < nr; i++ )
		vector_fill( m[i], nc, x );
}

void vector_fill_from_array( double* dst, int n, const double* src ) {
	for ( int i = 0; i < n; i++ )
		dst[i] = src[i];
}

void ivector_fill_from_array( int* dst, int n, const int* src ) {
	for ( int i = 0; i < n; i++ )
		dst[i] = src[i];
}

void matrix_fill_from_array( double** dst, int nr, int nc, double** src ) {
	for ( int i = 0; i < nr; i++ )
		vector_fill_from_array( dst[i], nc, src[i] );
}

// Each element is computed from x_0 instead of summing steps, so rounding does not build up. For
// example, n = 5 from 0 to 1 gives step 0.25 and 0, 0.25, 0.5, 0.75, 1; the last value is
// (n−1)·step + x_0, which can differ from x_1 by rounding.
void vector_fill_equal_spaced( double* v, int n, double x_0, double x_1 ) {
	double step = ( x_1 - x_0 ) / ( n - 1 );
	for ( int i = 0; i < n; i++ )
		v[i] = i * step + x_0;
}

void vector_fill_equal_log_spaced( double* v, int n, double x_0, double x_1 ) {
	assert( x_0 > 0.0 );
	assert( x_1 > 0.0 );
	// The points are equally spaced in ln v. For example, x_0 = 1, x_1 = 100 and n = 3 give step
	// ln 10 and the values 1, 10, 100.
	double step = log( x_1 / x_0 ) / ( n - 1 );
	for ( int i = 0; i < n; i++ )
		v[i] = x_0 * exp( i * step );
}

void ivector_fill_incremented( int* v, int n, int start, int step ) {
	for ( int i = 0; i < n; i++ )
		v[i] = start + i * step;
}

void matrix_fill_identity( double** m, int n ) {
	for ( int i = 0; i < n; i++ ) {
		// The row is cleared before its diagonal is set, so earlier contents never leak through;
		// each row must hold at least n entries.
		vector_fill( m[i], n, 0.0 );
		m[i][i] = 1.0;
	}
}

void matrix_fill_symmetric_from_below( double** m, int n ) {
	// Only j < i is visited, so each lower element m[i][j] overwrites its mirror m[j][i] once, and
	// the diagonal is left alone.
	for ( int i = 0; i < n; i++ ) {
		for ( int j = 0; j < i; j++ )
			m[j][i] = m[i][j];
	}
}

void matrix_fill_symmetric_from_above( double** m, int n ) {
	// Only j > i is visited, so the upper triangle is the source and the diagonal is untouched.
	for ( int i = 0; i < n; i++ ) {
		for ( int j = i + 1; j < n; j++ )
			m[j][i] = m[i][j];
	}
}

// ==== scaling ================================================================

void vector_scale( double* v, int n, double s ) {
	for ( int i = 0; i < n; i++ )
		v[i] *= s;
}

void ivector_scale( int* v, int n, int s ) {
	for ( int i = 0; i < n; i++ )
		v[i] *= s;
}

void matrix_scale( double** m, int nr, int nc, double s ) {
	for ( int i = 0; i < nr; i++ )
		vector_scale( m[i], nc, s );
}

// ==== searches ===============================================================

namespace {

// Scans count values given by at(k); strict comparisons keep the first
// occurrence. Outputs get 0.0 and 0 when nothing is scanned.
template <class At> bool scanMinMax( int count, At at, double* min, int* imin, double* max, int* imax ) {
	// These zeros are what the outputs receive when count is 0, since the loop and the first read
	// are both skipped.
	double lo = 0.0, hi = 0.0;
	int ilo = 0, ihi = 0;
	if ( count > 0 ) {
		lo = hi = at( 0 );
		for ( int k = 1; k < count; k++ ) {
			double x = at( k );
			// The two tests are separate rather than else-if, so one value can update both ends.
			// Because they are strict, the values 3, 1, 1 give imin = 1, not 2.
			if ( x < lo ) {
				lo = x;
				ilo = k;
			}
			if ( x > hi ) {
				hi = x;
				ihi = k;
			}
		}
	}
	if ( min ) *min = lo;
	if ( imin ) *imin = ilo;
	if ( max ) *max = hi;
	if ( imax ) *imax = ihi;
	// The caller learns whether the outputs describe real data or the zero defaults.
	return count > 0;
}

} // namespace

// v[0] is the starting candidate, and the strict < keeps the earlier index on a tie. For example,
// v = {1, 3} with x = 2 gives 0. With n of 0 or less nothing is read and 0 is returned.
int vector_find_index_of_nearest( double* v, int n, double x ) {
	int best = 0;
	for ( int i = 1; i < n; i++ ) {
		if ( fabs( v[i] - x ) < fabs( v[best] - x ) ) best = i;
	}
	return best;
}

bool vector_find_min_max( double* v, int n, double* min, int* imin, double* max, int* imax ) {
	return scanMinMax(
	    n, [v]( int k ) { return v[k]; }, min, imin, max, imax );
}

void matrix_find_min_max( double** m, int nr, int nc, double* min, int* imin_row, int* imin_col, double* max,
                          int* imax_row, int* imax_col ) {
	// One scan over the elements row by row; a flat index k is row k/nc.
	int count = ( nr > 0 && nc > 0 ) ? nr * nc : 0;
	// The flat indices go to locals rather than the caller's pointers, so row and column can be
	// split out below even when those pointers are null.
	int ilo = 0, ihi = 0;
	scanMinMax(
	    count, [m, nc]( int k ) { return m[k / nc][k % nc]; }, min, &ilo, max, &ihi );
	// A flat index splits as row k/nc and column k%nc. With nc = 3, k = 4 gives row 1, column 1.
	if ( imin_row ) *imin_row = count ? ilo / nc : 0;
	if ( imin_col ) *imin_col = count ? ilo % nc : 0;
	if ( imax_row ) *imax_row = count ? ihi / nc : 0;
	if ( imax_col ) *imax_col = count ? ihi % nc : 0;
}

bool matrix_row_find_min_max( double** m, int nr, int nc, int irow, double* min, int* imin, double* max,
                              int* imax ) {
	(void)nr;
	// The row pointer is read only when the row has columns; otherwise the scanner never calls the
	// lambda.
	double* row = nc > 0 ? m[irow] : nullptr;
	return scanMinMax(
	    nc, [row]( int k ) { return row[k]; }, min, imin, max, imax );
}

bool matrix_column_find_min_max( double** m, int nr, int nc, int icol, double* min, int* imin, double* max,
                                 int* imax ) {
	(void)nc;
	// icol is used as given for every row; nc is not consulted.
	return scanMinMax(
	    nr, [m, icol]( int k ) { return m[k][icol]; }, min, imin, max, imax );
}

// ==== products and differences ===============================================

void matrix_times_vector( double** a, double* x, double* y, int n ) {
	// y[i] is written while x is still read for later rows, so y must not share storage with x.
	for ( int i = 0; i < n; i++ ) {
		double sum = 0.0;
		for ( int j = 0; j < n; j++ )
			sum += a[i][j] * x[j];
		y[i] = sum;
	}
}

// c is written while a and b are still read, so c must be a separate matrix from both.
void matrix_times_matrix( double** a, double** b, double** c, int n ) {
	for ( int i = 0; i < n; i++ ) {
		for ( int j = 0; j < n; j++ ) {
			double sum = 0.0;
			for ( int k = 0; k < n; k++ )
				sum += a[i][k] * b[k][j];
			c[i][j] = sum;
		}
	}
}

void vector_subtract( double* a, double* b, double* c, int n ) {
	for ( int i = 0; i < n; i++ )
		c[i] = a[i] - b[i];
}

void matrix_subtract( double** a, double** b, double** c, int nr, int nc ) {
	for ( int i = 0; i < nr; i++ )
		vector_subtract( a[i], b[i], c[i], nc );
}

// ==== text dumps =============================================================

namespace {

// One element per line, "," after every element but the last.
template <class T> void dumpVector( FILE* f, const char* name, const T* v, int n, const char* format ) {
	// The header line is written only when a name is given, so a null name gives the bare values.
	if ( name ) fprintf( f, "%s[%d]=\n", name, n );
	for ( int i = 0; i < n; i++ ) {
		fprintf( f, format, v[i] );
		if ( i < n - 1 ) fprintf( f, "," );
		fprintf( f, "\n" );
	}
}

} // namespace

void vector_fprintf( FILE* f, const char* name, double* v, int n ) {
	dumpVector( f, name, v, n, "%.8e" );
}
void ivector_fprintf( FILE* f, const char* name, int* v, int n ) {
	dumpVector( f, name, v, n, "%d" );
}

void matrix_fprintf( FILE* f, const char* name, double** m, int nr, int nc ) {
	if ( name ) fprintf( f, "%s[%d][%d]=\n", name, nr, nc );
	for ( int i = 0; i < nr; i++ ) {
		for ( int j = 0; j < nc; j++ ) {
			// Values in a row are separated by commas and each row ends with a newline, so there
			// is no trailing comma.
			if ( j > 0 ) fprintf( f, "," );
			fprintf( f, "%.8e", m[i][j] );
		}
		fprintf( f, "\n" );
	}
}

// ==== zero checks ============================================================

void vector_check_zero( double* v, int n, double warn_tol, double fail_tol ) {
	for ( int i = 0; i < n; i++ ) {
		// The fail test is reached only for values already above warn_tol. Under NDEBUG the assert
		// does nothing, so only the warning remains.
		if ( fabs( v[i] ) > warn_tol ) {
			printf( "warning: v[%d] = %g\n", i, v[i] );
			if ( fabs( v[i] ) > fail_tol ) assert( 0 && "vector element not zero." );
		}
	}
}

void matrix_check_zero( double** m, int nr, int nc, double warn_tol, double fail_tol ) {
	for ( int i = 0; i < nr; i++ ) {
		for ( int j = 0; j < nc; j++ ) {
			if ( fabs( m[i][j] ) > warn_tol ) {
				printf( "warning: m[%d][%d] = %g\n", i, j, m[i][j] );
				if ( fabs( m[i][j] ) > fail_tol ) assert( 0 && "matrix element not zero." );
			}
		}
	}
}
