// Feasible sets of the constrained Levenberg-Marquardt runs (see the header for
// the invariants). Sections:
//   1. null-space bases of the active constraints
//   2. the step programme (primal active-set method)
//   3. feasible start, stationarity, free basis
#include "levmar_constraints.h"

#include <algorithm>
#include <cmath>
#include <limits>

using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kEps = std::numeric_limits<double>::epsilon();

// =========================================================================
// 1. Null-space bases
// =========================================================================

// Basis of the directions s with A s = 0 and s_i = 0 for every held i. With no
// equality and nothing held the basis is the identity, flagged instead of built.
struct NullBasis {
	MatrixXd Z;    // n x m orthonormal columns (unused when identity)
	bool identity; // Z would be the n x n identity
};

void nullBasis( const MatrixXd& A, const std::vector<signed char>& held, NullBasis& nb ) {
	const int n = (int)held.size();
	int nHeld = 0;
	for ( signed char h : held )
		nHeld += h != LMC_FREE;
	nb.identity = false;
	if ( A.rows() == 0 ) {
		if ( nHeld == 0 ) {
			nb.identity = true;
			return;
		}
		nb.Z = MatrixXd::Zero( n, n - nHeld );
		for ( int i = 0, j = 0; i < n; i++ )
			if ( held[i] == LMC_FREE ) nb.Z( i, j++ ) = 1.0;
		return;
	}
	// Rows are normalised so that the rank decision does not depend on their scale.
	MatrixXd Ct( n, A.rows() + nHeld );
	Ct.leftCols( A.rows() ) = A.rowwise().normalized().transpose();
	int col = (int)A.rows();
	for ( int i = 0; i < n; i++ ) {
		if ( held[i] == LMC_FREE ) continue;
		Ct.col( col ).setZero();
		Ct( i, col++ ) = 1.0;
	}
	Eigen::ColPivHouseholderQR<MatrixXd> qr( Ct );
	const int r = (int)qr.rank();
	MatrixXd Q = qr.householderQ();
	nb.Z = Q.rightCols( n - r );
}

// s minimises 1/2 s'Hs - r's over the span of the basis. 0 when the reduced
// matrix is not positive definite.
int reducedSolve( const MatrixXd& H, const VectorXd& r, const NullBasis& nb, VectorXd& s, int& nSolves ) {
	if ( nb.identity ) {
		Eigen::LLT<MatrixXd> llt( H );
		nSolves++;
		if ( llt.info() != Eigen::Success ) return 0;
		s = llt.solve( r );
	} else if ( nb.Z.cols() == 0 ) {
		s = VectorXd::Zero( H.rows() );
		return 1;
	} else {
		MatrixXd M = nb.Z.transpose() * H * nb.Z;
		Eigen::LLT<MatrixXd> llt( M );
		nSolves++;
		if ( llt.info() != Eigen::Success ) return 0;
		s = nb.Z * llt.solve( nb.Z.transpose() * r );
	}
	return s.allFinite() ? 1 : 0;
}

// =========================================================================
// 2. The step programme
// =========================================================================

// Minimises 1/2 d'Hd - g'd subject to A d = 0 and l <= d <= u, where l <= 0 <= u
// so that d = 0 is feasible. Primal active-set method: the working set holds the
// bounds met so far; each pass minimises over the working set's null space, stops
// at the first bound in the way, and drops a bound whose multiplier has the wrong
// sign. held receives each variable's final state.
int boxEqQP( const MatrixXd& H, const VectorXd& g, const MatrixXd& A, const VectorXd& l, const VectorXd& u,
             VectorXd& d, std::vector<signed char>& held, int& nSolves ) {
	const int n = (int)g.size();
	d = VectorXd::Zero( n );
	held.assign( n, LMC_FREE );
	for ( int i = 0; i < n; i++ ) {
		if ( l[i] >= 0.0 && u[i] <= 0.0 )
			held[i] = LMC_FIXED;
		else if ( l[i] >= 0.0 )
			held[i] = LMC_LOWER;
		else if ( u[i] <= 0.0 )
			held[i] = LMC_UPPER;
	}
	const int maxPasses = 5 * ( n + (int)A.rows() ) + 20;
	NullBasis nb;
	VectorXd s;
	for ( int pass = 0; pass < maxPasses; pass++ ) {
		nullBasis( A, held, nb );
		const VectorXd r = g - H * d;
		if ( !reducedSolve( H, r, nb, s, nSolves ) ) return 0;

		// Longest fraction of s that stays inside the bounds.
		double alpha = 1.0;
		int block = -1;
		signed char blockSide = LMC_FREE;
		for ( int i = 0; i < n; i++ ) {
			if ( held[i] != LMC_FREE ) continue;
			if ( s[i] < 0.0 && l[i] > -kInf ) {
				double t = std::max( 0.0, ( l[i] - d[i] ) / s[i] );
				if ( t < alpha ) alpha = t, block = i, blockSide = LMC_LOWER;
			} else if ( s[i] > 0.0 && u[i] < kInf ) {
				double t = std::max( 0.0, ( u[i] - d[i] ) / s[i] );
				if ( t < alpha ) alpha = t, block = i, blockSide = LMC_UPPER;
			}
		}
		d += alpha * s;
		for ( int i = 0; i < n; i++ ) {
			if ( held[i] == LMC_FREE )
				d[i] = std::min( std::max( d[i], l[i] ), u[i] );
			else if ( held[i] == LMC_UPPER )
				d[i] = u[i];
			else
				d[i] = l[i];
		}
		if ( block >= 0 ) {
			held[block] = blockSide;
			d[block] = blockSide == LMC_LOWER ? l[block] : u[block];
			continue;
		}

		// At the minimum over the working set: Hd - g = A'lambda + sum mu_i sigma_i e_i,
		// sigma = +1 on a lower bound and -1 on an upper one; every mu must be >= 0.
		std::vector<int> idx;
		for ( int i = 0; i < n; i++ )
			if ( held[i] == LMC_LOWER || held[i] == LMC_UPPER ) idx.push_back( i );
		if ( idx.empty() ) return 1;
		const VectorXd w = H * d - g;
		VectorXd mu( idx.size() );
		if ( A.rows() == 0 ) {
			for ( size_t j = 0; j < idx.size(); j++ )
				mu[j] = held[idx[j]] == LMC_LOWER ? w[idx[j]] : -w[idx[j]];
		} else {
			int nFixed = 0;
			for ( signed char h : held )
				nFixed += h == LMC_FIXED;
			MatrixXd G = MatrixXd::Zero( n, A.rows() + idx.size() + nFixed );
			G.leftCols( A.rows() ) = A.transpose();
			int col = (int)A.rows();
			for ( int i : idx )
				G( i, col++ ) = held[i] == LMC_LOWER ? 1.0 : -1.0;
			for ( int i = 0; i < n; i++ )
				if ( held[i] == LMC_FIXED ) G( i, col++ ) = 1.0;
			VectorXd sol = G.colPivHouseholderQr().solve( w );
			mu = sol.segment( A.rows(), idx.size() );
		}
		const double tol = 64.0 * kEps * ( g.lpNorm<Eigen::Infinity>() + w.lpNorm<Eigen::Infinity>() );
		int worst = -1;
		double worstMu = -tol;
		for ( size_t j = 0; j < idx.size(); j++ )
			if ( mu[j] < worstMu ) worstMu = mu[j], worst = (int)j;
		if ( worst < 0 ) return 1;
		held[idx[worst]] = LMC_FREE;
	}
	return 1; // pass limit (degenerate cycling): d is feasible and lowers the model
}

// Lower and upper limits on d for a step from q.
void stepLimits( const LmcConstraints& c, const VectorXd& q, VectorXd& l, VectorXd& u ) {
	l = c.lb - q;
	u = c.ub - q;
	for ( int i = 0; i < q.size(); i++ ) {
		if ( q[i] <= c.lb[i] ) l[i] = 0.0;
		if ( q[i] >= c.ub[i] ) u[i] = 0.0;
	}
}

// Projection onto the affine set A q = b (A of full row rank).
struct AffineProjector {
	MatrixXd Q1; // n x k orthonormal basis of the row space of A
	MatrixXd R;  // k x k upper triangular, A' = Q1 R
	const LmcConstraints* c;

	explicit AffineProjector( const LmcConstraints& cs ) : c( &cs ) {
		const int n = (int)cs.A.cols(), k = (int)cs.A.rows();
		Eigen::HouseholderQR<MatrixXd> qr( cs.A.transpose() );
		Q1 = qr.householderQ() * MatrixXd::Identity( n, k );
		R = qr.matrixQR().topRows( k ).triangularView<Eigen::Upper>();
	}
	VectorXd project( const VectorXd& y ) const {
		VectorXd z = R.transpose().triangularView<Eigen::Lower>().solve( c->A * y - c->b );
		return y - Q1 * z;
	}
};

VectorXd clampToBox( const LmcConstraints& c, const VectorXd& y ) {
	return y.cwiseMax( c.lb ).cwiseMin( c.ub );
}

} // namespace

// =========================================================================
// 3. Feasible start, stationarity, free basis
// =========================================================================

int lmcAny( const LmcConstraints& c ) {
	if ( c.A.rows() > 0 ) return 1;
	for ( int i = 0; i < c.lb.size(); i++ )
		if ( c.lb[i] > -kInf || c.ub[i] < kInf ) return 1;
	return 0;
}

int lmcMakeFeasible( const LmcConstraints& c, VectorXd& q ) {
	if ( c.A.rows() == 0 ) {
		q = clampToBox( c, q );
		return 1;
	}
	const AffineProjector aff( c );
	VectorXd x = aff.project( q );
	// Every tolerance here is judged at the size of the values, never
	// against an absolute one: with parameters of 1e-12 a miss of 1e-10 is
	// no rounding, however small it is. The smallest normal number keeps an
	// all-zero problem exact.
	const double tiny = std::numeric_limits<double>::min();
	const double scale = std::max(
	    { q.lpNorm<Eigen::Infinity>(), x.lpNorm<Eigen::Infinity>(), c.b.lpNorm<Eigen::Infinity>(), tiny } );
	VectorXd y = x;
	if ( clampToBox( c, x ) != x ) {
		// Dykstra's alternating projections converge to the projection of q onto the
		// intersection of the box and the affine set.
		VectorXd pBox = VectorXd::Zero( q.size() ), pAff = VectorXd::Zero( q.size() );
		x = q;
		for ( int it = 0; it < 20000; it++ ) {
			y = clampToBox( c, x + pBox );
			pBox = x + pBox - y;
			VectorXd xn = aff.project( y + pAff );
			pAff = y + pAff - xn;
			const double gap = ( xn - y ).lpNorm<Eigen::Infinity>();
			const double move = ( xn - x ).lpNorm<Eigen::Infinity>();
			x = xn;
			if ( gap <= 1e-15 * scale && move <= 1e-15 * scale ) break;
		}
		y = clampToBox( c, x );
	}
	// Polish: hold the coordinates that sit on a bound exactly and meet the
	// equalities with the least change of the others.
	std::vector<int> onBound;
	for ( int i = 0; i < y.size(); i++ )
		if ( y[i] <= c.lb[i] || y[i] >= c.ub[i] ) onBound.push_back( i );
	MatrixXd C( c.A.rows() + onBound.size(), y.size() );
	VectorXd rhs( C.rows() );
	C.topRows( c.A.rows() ) = c.A;
	rhs.head( c.A.rows() ) = c.b;
	for ( size_t j = 0; j < onBound.size(); j++ ) {
		const int i = onBound[j];
		C.row( c.A.rows() + j ).setZero();
		C( c.A.rows() + j, i ) = 1.0;
		rhs[c.A.rows() + j] = y[i];
	}
	VectorXd z = y - C.completeOrthogonalDecomposition().solve( C * y - rhs );
	for ( int i : onBound )
		z[i] = y[i];
	const VectorXd inBox = clampToBox( c, z );
	// The point found is feasible when it misses the box and the rows by no
	// more than rounding at its own size (not the start's, which may be far
	// larger than every feasible point).
	const double tol =
	    1e-9 * std::max( { inBox.lpNorm<Eigen::Infinity>(), z.lpNorm<Eigen::Infinity>(), tiny } );
	if ( ( inBox - z ).lpNorm<Eigen::Infinity>() > tol ) return 0;
	const double rowTol =
	    tol * ( 1.0 + c.A.lpNorm<Eigen::Infinity>() ) + 1e-9 * c.b.lpNorm<Eigen::Infinity>();
	if ( ( c.A * inBox - c.b ).lpNorm<Eigen::Infinity>() > rowTol ) return 0;
	q = inBox;
	return 1;
}

int lmcTakeStep( const LmcConstraints& c, const MatrixXd& H, const VectorXd& g, const VectorXd& q,
                 VectorXd& qNew, int& nSolves ) {
	VectorXd l, u, d;
	stepLimits( c, q, l, u );
	std::vector<signed char> held;
	if ( !boxEqQP( H, g, c.A, l, u, d, held, nSolves ) ) return 0;
	qNew = q + d;
	for ( int i = 0; i < q.size(); i++ ) {
		if ( held[i] == LMC_LOWER || held[i] == LMC_FIXED )
			qNew[i] = c.lb[i];
		else if ( held[i] == LMC_UPPER )
			qNew[i] = c.ub[i];
		else
			qNew[i] = std::min( std::max( qNew[i], c.lb[i] ), c.ub[i] );
	}
	return 1;
}

double lmcStationarity( const LmcConstraints& c, const VectorXd& g, const VectorXd& q ) {
	const int n = (int)q.size();
	VectorXd l = VectorXd::Constant( n, -kInf ), u = VectorXd::Constant( n, kInf );
	bool any = c.A.rows() > 0;
	for ( int i = 0; i < n; i++ ) {
		if ( q[i] <= c.lb[i] ) l[i] = 0.0, any = true;
		if ( q[i] >= c.ub[i] ) u[i] = 0.0, any = true;
	}
	if ( !any ) return g.lpNorm<Eigen::Infinity>();
	// Projection of g on the tangent cone: the step programme with H = I.
	VectorXd d;
	std::vector<signed char> held;
	int nSolves = 0;
	boxEqQP( MatrixXd::Identity( n, n ), g, c.A, l, u, d, held, nSolves );
	return d.lpNorm<Eigen::Infinity>();
}

MatrixXd lmcFreeBasis( const LmcConstraints& c, const VectorXd& q ) {
	const int n = (int)q.size();
	std::vector<signed char> held( n, LMC_FREE );
	for ( int i = 0; i < n; i++ )
		if ( q[i] <= c.lb[i] || q[i] >= c.ub[i] ) held[i] = LMC_FIXED;
	NullBasis nb;
	nullBasis( c.A, held, nb );
	if ( nb.identity ) return MatrixXd::Identity( n, n );
	return nb.Z;
}
