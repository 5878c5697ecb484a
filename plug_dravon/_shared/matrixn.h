// VectorN, IntVectorN and MatrixN: owned arrays of doubles and ints.
//
// Each object owns its storage and is either empty (counts 0, pointers null)
// or holds exactly its count of elements. A MatrixN keeps its values in one
// contiguous block in row order and an array of row pointers into it:
// m[i] == block + i·n_cols, so m[i][j] is row i, column j, and the row-pointer
// array is what the routines of matrixn_util and matrixn_lu take. Copies are
// deep. Element access checks its index by assertion.
#ifndef MATRIXN_H
#define MATRIXN_H

#include <cassert>
#include <cstdio>

struct VectorN {
	int n;     // element count
	double* v; // n doubles, owned; null when empty

	VectorN() { clear(); }
	explicit VectorN( int size ) {
		clear();
		alloc( size );
	}
	VectorN( const VectorN& src );
	VectorN& operator=( const VectorN& src );
	~VectorN() { destroy(); }

	void clear() {
		n = 0;
		v = nullptr;
	}
	void destroy();
	void alloc( int size );
	void init_from_array( const double* p, int size );
	void fill_from_array( const double* p );

	double operator[]( int i ) const {
		assert( i >= 0 );
		assert( i < n );
		return v[i];
	}
	double& operator[]( int i ) {
		assert( i >= 0 );
		assert( i < n );
		return v[i];
	}

	void fill( double x );
	void fill_equal_spaced( double x_0, double x_1 );
	void fill_equal_log_spaced( double x_0, double x_1 );
	void scale( double s );
	int find_index_of_nearest( double x );
	bool find_min_max( double* min, int* imin, double* max, int* imax );
	void fprintf( FILE* f, const char* name );
	void check_zero( double warn_tol, double fail_tol );
};

struct IntVectorN {
	int n;  // element count
	int* v; // n ints, owned; null when empty

	IntVectorN() { clear(); }
	explicit IntVectorN( int size ) {
		clear();
		alloc( size );
	}
	IntVectorN( const IntVectorN& src );
	IntVectorN& operator=( const IntVectorN& src );
	~IntVectorN() { destroy(); }

	void clear() {
		n = 0;
		v = nullptr;
	}
	void destroy();
	void alloc( int size );
	void init_from_array( const int* p, int size );
	void fill_from_array( const int* p );

	int operator[]( int i ) const {
		assert( i >= 0 );
		assert( i < n );
		return v[i];
	}
	int& operator[]( int i ) {
		assert( i >= 0 );
		assert( i < n );
		return v[i];
	}

	void fill( int x );
	void fill_incremented( int start, int step );
	void scale( int s );
	void fprintf( FILE* f, const char* name );
};

struct MatrixN {
	int n_rows;    // row count
	int n_cols;    // column count
	int n_total;   // n_rows × n_cols
	double* block; // n_total doubles in row order, owned; null when empty
	double** m;    // n_rows pointers into block (m[i] = block + i·n_cols), owned

	MatrixN() { clear(); }
	MatrixN( int rows, int cols ) {
		clear();
		alloc( rows, cols );
	}
	MatrixN( const MatrixN& src );
	MatrixN& operator=( const MatrixN& src );
	~MatrixN() { destroy(); }

	void clear() {
		n_rows = n_cols = n_total = 0;
		block = nullptr;
		m = nullptr;
	}
	void destroy();
	void alloc( int rows, int cols );
	// copies n_rows × n_cols values read as p[i][j]
	void fill_from_array( double** p );

	double operator()( int i, int j ) const {
		assert( i < n_rows );
		assert( j < n_cols );
		return m[i][j];
	}
	double& operator()( int i, int j ) {
		assert( i < n_rows );
		assert( j < n_cols );
		return m[i][j];
	}

	void fill( double x );
	void fill_identity();
	void fill_symmetric_from_below();
	void fill_symmetric_from_above();
	void scale( double s );
	void find_min_max( double* min, int* imin_row, int* imin_col, double* max, int* imax_row, int* imax_col );
	bool row_find_min_max( int irow, double* min, int* imin, double* max, int* imax );
	bool column_find_min_max( int icol, double* min, int* imin, double* max, int* imax );
	void fprintf( FILE* f, const char* name );
	void check_zero( double warn_tol, double fail_tol );
};

#endif
