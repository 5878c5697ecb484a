// zmat_unitsvd: the singular value decomposition of a Jacobian with its
// columns scaled to unit length, as the fit judges the directions its data
// determine: for the errors of the parameters (their covariance) and for
// the gain a step from a closed-form fit's start would make. On unit
// columns neither depends on the units of a parameter (a rate's column of
// 1e-6 beside amplitudes' of 1 keeps its direction), and a singular value
// at most unitSvdRankCut times the largest is a direction the data do not
// determine, whatever the units.
#ifndef ZMAT_UNITSVD_H
#define ZMAT_UNITSVD_H

#include <Eigen/Dense>

// The share of the largest singular value at or below which one counts as 0.
constexpr double unitSvdRankCut = 1e-8;

// The SVD of J with each column divided by its length (options as Eigen's:
// ComputeThinU, ComputeThinV); the reciprocal lengths into inverseNorm, 0
// for a column of zeros, which stays one and has no direction at all.
inline Eigen::JacobiSVD<Eigen::MatrixXd> unitColumnSVD( const Eigen::MatrixXd& J, unsigned options,
                                                        Eigen::VectorXd& inverseNorm ) {
	inverseNorm.resize( J.cols() );
	for ( Eigen::Index c = 0; c < J.cols(); c++ ) {
		const double norm = J.col( c ).norm();
		inverseNorm[c] = norm > 0.0 ? 1.0 / norm : 0.0;
	}
	return Eigen::JacobiSVD<Eigen::MatrixXd>( J * inverseNorm.asDiagonal(), options );
}

// 1 when singular value i of sv (in descending order) counts: above
// unitSvdRankCut times the largest.
inline bool unitSvdCounts( const Eigen::VectorXd& sv, Eigen::Index i ) {
	return sv[i] > unitSvdRankCut * sv[0];
}

#endif
