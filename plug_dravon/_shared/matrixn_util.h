// Array routines behind VectorN, IntVectorN and MatrixN.
//
// Every routine works on bare storage with explicit sizes: a vector is a
// pointer and a count, a matrix is an array of row pointers (m[i][j] is row i,
// column j) with its row and column counts. Nothing here allocates or keeps
// state. Searches scan in ascending index order (row by row for matrices) and
// keep the first element on ties; sums start from 0.0 and run upward.
#ifndef MATRIXN_UTIL_H
#define MATRIXN_UTIL_H

#include <cstdio>

// ---- fills ---------------------------------------------------------------
void vector_fill( double* v, int n, double x );
void ivector_fill( int* v, int n, int x );
void matrix_fill( double** m, int nr, int nc, double x );

void vector_fill_from_array( double* dst, int n, const double* src );
void ivector_fill_from_array( int* dst, int n, const int* src );
void matrix_fill_from_array( double** dst, int nr, int nc, double** src );

// v[i] = x_0 + i·(x_1 - x_0)/(n - 1)
void vector_fill_equal_spaced( double* v, int n, double x_0, double x_1 );
// v[i] = x_0·exp(i·ln(x_1/x_0)/(n - 1)); both bounds must be positive
void vector_fill_equal_log_spaced( double* v, int n, double x_0, double x_1 );
// v[i] = start + i·step
void ivector_fill_incremented( int* v, int n, int start, int step );

void matrix_fill_identity( double** m, int n );
// copy the lower triangle over the upper one
void matrix_fill_symmetric_from_below( double** m, int n );
// copy the upper triangle over the lower one
void matrix_fill_symmetric_from_above( double** m, int n );

// ---- scaling -------------------------------------------------------------
void vector_scale( double* v, int n, double s );
void ivector_scale( int* v, int n, int s );
void matrix_scale( double** m, int nr, int nc, double s );

// ---- searches (null output pointers are skipped) -------------------------
int vector_find_index_of_nearest( double* v, int n, double x );
bool vector_find_min_max( double* v, int n, double* min, int* imin, double* max, int* imax );
void matrix_find_min_max( double** m, int nr, int nc, double* min, int* imin_row, int* imin_col, double* max,
                          int* imax_row, int* imax_col );
bool matrix_row_find_min_max( double** m, int nr, int nc, int irow, double* min, int* imin, double* max,
                              int* imax );
bool matrix_column_find_min_max( double** m, int nr, int nc, int icol, double* min, int* imin, double* max,
                                 int* imax );

// ---- products and differences (square n×n where a single n is given) -----
void matrix_times_vector( double** a, double* x, double* y, int n );
void matrix_times_matrix( double** a, double** b, double** c, int n );
void vector_subtract( double* a, double* b, double* c, int n );
void matrix_subtract( double** a, double** b, double** c, int nr, int nc );

// ---- text dumps ----------------------------------------------------------
void vector_fprintf( FILE* f, const char* name, double* v, int n );
void ivector_fprintf( FILE* f, const char* name, int* v, int n );
void matrix_fprintf( FILE* f, const char* name, double** m, int nr, int nc );

// ---- zero checks: warn above warn_tol, fatal above fail_tol --------------
void vector_check_zero( double* v, int n, double warn_tol, double fail_tol );
void matrix_check_zero( double** m, int nr, int nc, double warn_tol, double fail_tol );

#endif
