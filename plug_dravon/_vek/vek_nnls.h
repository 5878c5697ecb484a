// vek_nnls: non-negative least squares, min |A x - b| subject to x >= 0.
//
// The active-set method of Lawson and Hanson: a positive set P grows one
// index at a time (the one whose dual component is largest), the columns of
// P are kept upper triangular in A by Householder reflections applied to A
// and b together, and when a trial solution leaves the feasible region the
// step is cut back and the indices that reach 0 return to the zero set (the
// triangle is repaired with Givens rotations).
//
// Calling convention of the published routine: every scalar by address,
// matrices column-major with a leading dimension, 1-based indices inside
// the routines (the index array returns 1-based column numbers).
//
// nnls_ arguments:
//   a     mda x n, in and destroyed: A (m x n) on entry, Q A on return
//   b     m, in and destroyed: b on entry, Q b on return
//   x     n, out: the solution, every element >= 0
//   rnorm out: the Euclidean norm of the final residual b - A x
//   w     n, out: the dual vector A^T (b - A x), <= 0 outside P, 0 in P
//   zz    m, work
//   index n, out: the indices of P come first (1-based)
//   mode  out: 1 solved; 2 bad dimensions (nothing touched); 3 iteration
//         limit reached (30 n inner passes), the current x returned
#ifndef VEK_NNLS_H
#define VEK_NNLS_H

// The solver itself; returns 0.
int nnls_( double* a, int* mda, int* m, int* n, double* b, double* x, double* rnorm, double* w, double* zz,
           int* index, int* mode );

// Entry point for the rest of the program: calls nnls_ and returns 0
// whatever happened; the caller reads mode.
int nnls_c( double* a, int* mda, int* m, int* n, double* b, double* x, double* rnorm, double* w, double* zz,
            int* index, int* mode );

// Householder reflection: mode 1 constructs it from the vector u (pivot
// element lpivot, active elements l1..m, element stride iue) and applies it,
// mode 2 applies one built before (up and the pivot of u hold it). It is
// applied to ncv vectors of c: element i of vector j (1-based) lies at
// c[(j-1)*icv + (i-1)*ice]. Returns 0.
int h12_( int* mode, int* lpivot, int* l1, int* m, double* u, int* iue, double* up, double* c, int* ice,
          int* icv, int* ncv );

// Givens rotation: cterm, sterm with (c s; -s c)(a b)^T = (sig 0)^T; sig is
// the norm of (a, b). Both 0 gives c = 0, s = 1, sig = 0. Returns 0.
int g1_( double* a, double* b, double* cterm, double* sterm, double* sig );

// x - y, kept out of line so that "x + small - x" is computed in the
// arithmetic of the machine and tells whether small is significant.
double diff_( double* x, double* y );

// |a| with the sign of b.
double d_sign( double* a, double* b );

#endif
