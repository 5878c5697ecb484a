// vek_spectra_eigen: an Eigen view of a zmatF64 matrix for the linear algebra
// of the spectral code (a ZMat keeps its elements in column order, as an
// Eigen matrix does).
#ifndef VEK_SPECTRA_EIGEN_H
#define VEK_SPECTRA_EIGEN_H

#include "eigen_svd.h"
#include "zmat.h"

typedef Eigen::Map<Eigen::MatrixXd> MapMat;

// The matrix's own elements, not a copy; m must be zmatF64.
inline MapMat mapOf( ZMat& m ) {
	assert( m.type == zmatF64 );
	return MapMat( (double*)m.data, m.rows, m.cols );
}

#endif
