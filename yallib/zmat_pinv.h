// zmat_pinv: the Moore-Penrose pseudo-inverse of a matrix through its SVD.
//
// A = U diag(w) V^T gives P = V diag(w+) U^T with w+ = 1/w for singular
// values above the SVD's default threshold (0.5 sqrt(m + n + 1) w_max eps)
// and 0 for the rest, which at rounding level are zeros the arithmetic did
// not reach. Used by the spectral solvers.
#ifndef ZMAT_PINV_H
#define ZMAT_PINV_H

class ZMat;

// P (cols x rows, zmatF64) = the pseudo-inverse of A (any element type, read
// as double). Returns the ratio of the largest to the smallest singular
// value over all of them (infinite when one is 0, or when the decomposition
// fails, P then all zeros).
double zmatPseudoInverseViaSVD( ZMat& A, ZMat& P );

#endif
