// VectorN, IntVectorN and MatrixN: storage management; every other operation
// forwards to the array routine of the same stem in matrixn_util.
#include "matrixn.h"

#include "matrixn_util.h"

#include <new>

namespace {

// A negative size is an impossible allocation, reported like any other.
template <class T> T* newArray( int size ) {
	// new T[0] returns a distinct non-null pointer, so a size of 0 leaves n at 0 with v non-null;
	// vecRelease still frees it.
	if ( size < 0 ) throw std::bad_alloc();
	return new T[size];
}

// The storage of both vector classes: release, allocate, copy n values.
template <class Vec, class T> void vecRelease( Vec& o ) {
	// delete[] on null does nothing, and clear() resets the fields, so releasing twice or
	// releasing an empty object is harmless.
	delete[] o.v;
	o.clear();
}

// The old storage is released before allocating, so a throwing allocation leaves the object empty
// and its destructor stays harmless.
template <class Vec, class T> void vecAlloc( Vec& o, int size ) {
	vecRelease<Vec, T>( o );
	o.v = newArray<T>( size );
	o.n = size;
}

// p must not point into o's own storage, which vecAlloc frees before the copy; the this != &src
// tests in operator= keep that for assignment.
template <class Vec, class T> void vecCopy( Vec& o, const T* p, int size ) {
	vecAlloc<Vec, T>( o, size );
	for ( int i = 0; i < size; i++ )
		o.v[i] = p[i];
}

} // namespace

// ==== VectorN ================================================================

VectorN::VectorN( const VectorN& src ) {
	// clear() comes first because vecCopy releases v, which holds no valid pointer yet in a fresh
	// object.
	clear();
	vecCopy( *this, src.v, src.n );
}

VectorN& VectorN::operator=( const VectorN& src ) {
	if ( this != &src ) vecCopy( *this, src.v, src.n );
	return *this;
}

// Leaves the vector empty and reusable; a later alloc starts from a clean state.
void VectorN::destroy() {
	vecRelease<VectorN, double>( *this );
}
void VectorN::alloc( int size ) {
	// Earlier contents are discarded and the new elements are left uninitialised.
	vecAlloc<VectorN, double>( *this, size );
}
void VectorN::init_from_array( const double* p, int size ) {
	// Unlike fill_from_array, this reallocates to size values first.
	vecCopy( *this, p, size );
}
void VectorN::fill_from_array( const double* p ) {
	// Keeps the current storage and count n; p must hold at least n values.
	vector_fill_from_array( v, n, p );
}
void VectorN::fill( double x ) {
	vector_fill( v, n, x );
}
void VectorN::fill_equal_spaced( double x_0, double x_1 ) {
	vector_fill_equal_spaced( v, n, x_0, x_1 );
}
void VectorN::fill_equal_log_spaced( double x_0, double x_1 ) {
	vector_fill_equal_log_spaced( v, n, x_0, x_1 );
}
void VectorN::scale( double s ) {
	vector_scale( v, n, s );
}
int VectorN::find_index_of_nearest( double x ) {
	return vector_find_index_of_nearest( v, n, x );
}
bool VectorN::find_min_max( double* min, int* imin, double* max, int* imax ) {
	return vector_find_min_max( v, n, min, imin, max, imax );
}
void VectorN::fprintf( FILE* f, const char* name ) {
	vector_fprintf( f, name, v, n );
}
void VectorN::check_zero( double warn_tol, double fail_tol ) {
	vector_check_zero( v, n, warn_tol, fail_tol );
}

// ==== IntVectorN =============================================================

IntVectorN::IntVectorN( const IntVectorN& src ) {
	// clear() comes first for the same reason as in VectorN's copy constructor.
	clear();
	vecCopy( *this, src.v, src.n );
}

IntVectorN& IntVectorN::operator=( const IntVectorN& src ) {
	if ( this != &src ) vecCopy( *this, src.v, src.n );
	return *this;
}

void IntVectorN::destroy() {
	vecRelease<IntVectorN, int>( *this );
}
void IntVectorN::alloc( int size ) {
	vecAlloc<IntVectorN, int>( *this, size );
}
void IntVectorN::init_from_array( const int* p, int size ) {
	vecCopy( *this, p, size );
}

void IntVectorN::fill_from_array( const int* p ) {
	ivector_fill_from_array( v, n, p );
}
void IntVectorN::fill( int x ) {
	ivector_fill( v, n, x );
}
void IntVectorN::fill_incremented( int start, int step ) {
	ivector_fill_incremented( v, n, start, step );
}
void IntVectorN::scale( int s ) {
	ivector_scale( v, n, s );
}
void IntVectorN::fprintf( FILE* f, const char* name ) {
	ivector_fprintf( f, name, v, n );
}

// ==== MatrixN ================================================================

MatrixN::MatrixN( const MatrixN& src ) {
	// clear() is needed because alloc begins with destroy(), which deletes block and m.
	clear();
	alloc( src.n_rows, src.n_cols );
	// Both matrices store their values contiguously in row order, so one copy of n_total values
	// reproduces every row.
	vector_fill_from_array( block, n_total, src.block );
}

MatrixN& MatrixN::operator=( const MatrixN& src ) {
	if ( this == &src ) return *this;
	destroy();
	alloc( src.n_rows, src.n_cols );
	vector_fill_from_array( block, n_total, src.block );
	return *this;
}

void MatrixN::destroy() {
	// delete[] on null pointers does nothing, so an empty matrix can be destroyed again.
	delete[] block;
	delete[] m;
	clear();
}

// Any previous contents are released first; the new values are left uninitialised.
void MatrixN::alloc( int rows, int cols ) {
	destroy();
	if ( rows < 0 || cols < 0 ) throw std::bad_alloc();
	// The product is formed in 64 bits, so 50000 × 50000 = 2.5e9 is caught as above the int range
	// instead of wrapping.
	long long total = (long long)rows * cols;
	if ( total > 0x7fffffff ) throw std::bad_alloc();
	block = newArray<double>( (int)total );
	// If the row-pointer array cannot be allocated, block is freed again and the object stays
	// empty, as destroy() already cleared it.
	try {
		m = newArray<double*>( rows );
	} catch ( ... ) {
		delete[] block;
		block = nullptr;
		throw;
	}
	// The counts are set only after both allocations succeed, so a failed alloc never leaves
	// counts without storage.
	n_rows = rows;
	n_cols = cols;
	n_total = (int)total;
	// With cols == 0 every row pointer equals block; with rows == 0 no pointers are set.
	for ( int i = 0; i < n_rows; i++ )
		m[i] = block + (long long)i * n_cols;
}

void MatrixN::fill_from_array( double** p ) {
	matrix_fill_from_array( m, n_rows, n_cols, p );
}
void MatrixN::fill( double x ) {
	// Whole-matrix fills and scaling run as one vector operation over the contiguous block.
	vector_fill( block, n_total, x );
}

void MatrixN::fill_identity() {
	// Identity and symmetric fills are defined only for square matrices.
	assert( n_rows == n_cols );
	matrix_fill_identity( m, n_rows );
}

void MatrixN::fill_symmetric_from_below() {
	assert( n_rows == n_cols );
	matrix_fill_symmetric_from_below( m, n_rows );
}

void MatrixN::fill_symmetric_from_above() {
	assert( n_rows == n_cols );
	matrix_fill_symmetric_from_above( m, n_rows );
}

void MatrixN::scale( double s ) {
	vector_scale( block, n_total, s );
}

void MatrixN::find_min_max( double* min, int* imin_row, int* imin_col, double* max, int* imax_row,
                            int* imax_col ) {
	matrix_find_min_max( m, n_rows, n_cols, min, imin_row, imin_col, max, imax_row, imax_col );
}

bool MatrixN::row_find_min_max( int irow, double* min, int* imin, double* max, int* imax ) {
	// The row index is checked here, before the row-pointer array is handed on.
	assert( irow >= 0 );
	assert( irow < n_rows );
	return matrix_row_find_min_max( m, n_rows, n_cols, irow, min, imin, max, imax );
}

bool MatrixN::column_find_min_max( int icol, double* min, int* imin, double* max, int* imax ) {
	assert( icol >= 0 );
	assert( icol < n_cols );
	return matrix_column_find_min_max( m, n_rows, n_cols, icol, min, imin, max, imax );
}

void MatrixN::fprintf( FILE* f, const char* name ) {
	matrix_fprintf( f, name, m, n_rows, n_cols );
}
void MatrixN::check_zero( double warn_tol, double fail_tol ) {
	matrix_check_zero( m, n_rows, n_cols, warn_tol, fail_tol );
}
