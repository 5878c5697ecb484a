// Levenberg-Marquardt driver shared by the three entry points (see levmar.h).
//
// The run works on solver variables q: q = p / dscl with diagonal scaling, else
// q = p. Each iteration solves the damped normal equations (JtJ + mu D) dq =
// Jt e, D the largest diagonal of JtJ met so far (so the damping acts alike on
// parameters of any scale), over the feasible set when there are constraints
// (levmar_constraints.cpp). mu keeps the step inside a trust region whose radius
// follows the ratio of the actual to the predicted reduction (see iterate).
// With largest steps given, each step also stays within them: they raise
// mu as a smaller region would, and the step programme runs on the box they
// draw around q (see searchDamping).
// The Jacobian is always evaluated at the accepted point, so the caller's
// Jacobian callback has last seen the final parameters whenever the run ends
// after an accepted step. Nothing here is static: runs are re-entrant.
//
// Sections:
//   1. work area
//   2. evaluations
//   3. the iteration
//   4. entry points and argument checks
#include "levmar.h"
#include "levmar_constraints.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kEps = std::numeric_limits<double>::epsilon();

typedef Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> RowMajorMap;

// =========================================================================
// 1. Work area
// =========================================================================

// Hands out buffers from the caller's work area while they fit into its stated
// size, and from one block of its own for the rest.
struct WorkPlan {
	double* ext;             // caller's area, or null
	size_t extCap;           // its size in doubles
	std::vector<double> own; // what did not fit

	void assign( double** const* ptrs, const size_t* sizes, int count ) {
		size_t extUsed = 0, ownNeed = 0;
		std::vector<int> inExt( count );
		for ( int i = 0; i < count; i++ ) {
			inExt[i] = ext && extUsed + sizes[i] <= extCap;
			if ( inExt[i] )
				extUsed += sizes[i];
			else
				ownNeed += sizes[i];
		}
		own.assign( ownNeed, 0.0 );
		extUsed = 0;
		size_t ownUsed = 0;
		for ( int i = 0; i < count; i++ ) {
			if ( inExt[i] )
				*ptrs[i] = ext + extUsed, extUsed += sizes[i];
			else
				*ptrs[i] = own.data() + ownUsed, ownUsed += sizes[i];
		}
	}
};

// =========================================================================
// 2. Evaluations
// =========================================================================

// A parameter whose damping scale is below this share of the largest is
// held by the box of its largest step, not by the damping.
const double kBoxHeld = 1e-12;

// One run: the problem, its buffers and its counters.
struct Run {
	LevmarFunc func;         // residual callback
	LevmarJacf jacf;         // Jacobian callback
	void* adata;             // callback data
	const double* x;         // measurements (N) or null
	int n, N;                // parameters, measurements
	const double* scale;     // dscl (n) or null
	LmcConstraints cons;     // constraints in solver units
	bool constrained;        // cons has a finite bound or an equality
	VectorXd maxStep;        // largest step of each parameter in solver units (n), or empty
	LmcConstraints near;     // cons within maxStep of the point of the last step
	LmcConstraints unitCons; // cons in the variables of unit Jacobian columns (gradientMeasure)
	double errorScale = 0.0; // the small-error test's scale (errorScaleAt)

	double* e;                // error vector (N)
	double* hx;               // prediction vector (N)
	double* jac;              // Jacobian (N x n, row-major, solver units)
	double* jtj;              // JtJ (n x n)
	double* jte;              // Jt e (n)
	double* pCall;            // parameters handed to the callbacks (n, caller units)
	VectorXd dscale;          // damping scale (n): the largest diagonal of JtJ so far
	MatrixXd H;               // damped system (n x n)
	Eigen::LLT<MatrixXd> llt; // its factors
	VectorXd work;            // n
	VectorXd qTry;            // n: a step's end before it is handed out

	int nfev = 0, njev = 0, nsolve = 0;

	void toCaller( const VectorXd& q ) {
		for ( int i = 0; i < n; i++ )
			pCall[i] = scale ? q[i] * scale[i] : q[i];
	}

	// Squared error at q into F; false when it is not finite.
	bool evalError( const VectorXd& q, double& F ) {
		toCaller( q );
		e[0] = LEVMAR_E_MARKER;
		func( pCall, hx, e, n, N, adata );
		nfev++;
		if ( e[0] == LEVMAR_E_MARKER ) {
			for ( int i = 0; i < N; i++ )
				e[i] = ( x ? x[i] : 0.0 ) - hx[i];
		}
		double sum = 0.0;
		for ( int i = 0; i < N; i++ )
			sum += e[i] * e[i];
		F = sum;
		return std::isfinite( F );
	}

	// Jacobian at q, then JtJ and Jt e (e must belong to q); false when not finite.
	bool evalJacobian( const VectorXd& q ) {
		toCaller( q );
		jacf( pCall, jac, n, N, adata );
		njev++;
		RowMajorMap J( jac, N, n );
		if ( scale ) {
			for ( int j = 0; j < n; j++ )
				J.col( j ) *= scale[j];
		}
		Eigen::Map<MatrixXd> JtJ( jtj, n, n );
		JtJ.setZero();
		JtJ.selfadjointView<Eigen::Lower>().rankUpdate( J.transpose() );
		JtJ.triangularView<Eigen::StrictlyUpper>() = JtJ.transpose();
		Eigen::Map<VectorXd>( jte, n ).noalias() = J.transpose() * Eigen::Map<const VectorXd>( e, N );
		for ( int j = 0; j < n; j++ )
			if ( !std::isfinite( jtj[j * n + j] ) || !std::isfinite( jte[j] ) ) return false;
		return true;
	}

	// The gradient test's measure at q with squared error F (Jt e of q): the
	// largest cosine of the angle between the error vector and a Jacobian
	// column, |J_j . e| / (|J_j| |e|), with the gradient projected on the
	// constraints first. The projection is made in the variables whose
	// columns have unit length (q_j |J_j|), so that the measure, like the
	// cosine itself, is the same whatever the units of the data and of each
	// parameter. 0 at an exact fit (e = 0). A column of zeros has no angle:
	// its gradient is 0, and its variable is scaled by its damping scale.
	double gradientMeasure( const VectorXd& q, double F ) {
		if ( !( F > 0.0 ) ) return 0.0;
		const double norm = std::sqrt( F );
		Eigen::Map<const VectorXd> g( jte, n );
		VectorXd c( n ); // column lengths
		for ( int j = 0; j < n; j++ ) {
			const double d = jtj[j * n + j];
			c[j] = d > 0.0 ? std::sqrt( d ) : std::sqrt( dscale[j] );
		}
		const VectorXd gs = g.cwiseQuotient( c );
		if ( !constrained ) return gs.lpNorm<Eigen::Infinity>() / norm;
		// The constraints in the scaled variables s = c q: bounds times c, the
		// columns of A divided by c.
		unitCons.lb = cons.lb.cwiseProduct( c );
		unitCons.ub = cons.ub.cwiseProduct( c );
		unitCons.A = cons.A * c.cwiseInverse().asDiagonal();
		unitCons.b = cons.b;
		return lmcStationarity( unitCons, gs, q.cwiseProduct( c ) ) / norm;
	}

	// The small-error test's scale with squared error F at the start: the
	// mean square of the measurements, |x|^2 / N, or without them (x null
	// or zero) the start's mean squared error, F / N: eps3 weighs the squared
	// error against the square of a typical measurement, so that with
	// measurements of the order of 1 the test stops where an absolute one did.
	double errorScaleAt( double F ) const {
		double sum = 0.0;
		for ( int i = 0; x && i < N; i++ )
			sum += x[i] * x[i];
		if ( !( sum > 0.0 ) || !std::isfinite( sum ) ) sum = F;
		return sum / N;
	}

	// Predicted reduction of the squared error by the step dq (linear model).
	double predictedReduction( const VectorXd& dq ) {
		Eigen::Map<const MatrixXd> JtJ( jtj, n, n );
		Eigen::Map<const VectorXd> g( jte, n );
		work.noalias() = JtJ * dq;
		return 2.0 * dq.dot( g ) - dq.dot( work );
	}

	// 1 when the damping cannot hold parameter j to its largest step: its
	// damping scale (its largest curvature so far) is below kBoxHeld of the
	// largest one, so the damping that would hold it would stop all the
	// others (a logarithm next to 0, whose curvature scales with the value
	// squared). Such a parameter is held by the box of its largest step
	// around q instead (see searchDamping).
	bool heldByBox( int j ) const {
		return maxStep.size() && std::isfinite( maxStep[j] ) && dscale[j] <= kBoxHeld * dscale.maxCoeff();
	}
	bool anyHeldByBox() const {
		for ( int j = 0; j < n && maxStep.size(); j++ )
			if ( heldByBox( j ) ) return true;
		return false;
	}

	// 1 when steps are solved as a programme over a feasible set: with
	// constraints or a box of largest steps.
	bool programmed() const { return constrained || maxStep.size() > 0; }

	// Damped step from q: (JtJ + mu D) dq = Jt e with D the damping scale
	// (dscale), over the feasible set when constrained, within the largest
	// steps when there are any; work keeps dq and H the system (for
	// newtonTerm). False when the system is not positive definite; qNew is
	// left as it was then.
	bool step( const VectorXd& q, double mu, VectorXd& qNew ) {
		H = Eigen::Map<const MatrixXd>( jtj, n, n );
		for ( int j = 0; j < n; j++ )
			H( j, j ) += mu * dscale[j];
		Eigen::Map<const VectorXd> g( jte, n );
		if ( anyHeldByBox() ) {
			// The bounds of the parameters the box holds drawn in to their
			// largest steps around q (q lies inside the bounds, so the box
			// holds q and d = 0 stays feasible).
			near.lb = cons.lb;
			near.ub = cons.ub;
			for ( int j = 0; j < n; j++ ) {
				if ( !heldByBox( j ) ) continue;
				near.lb[j] = std::max( cons.lb[j], q[j] - maxStep[j] );
				near.ub[j] = std::min( cons.ub[j], q[j] + maxStep[j] );
			}
			if ( !lmcTakeStep( near, H, g, q, qTry, nsolve ) ) return false;
			work = qTry - q;
		} else if ( constrained ) {
			if ( !lmcTakeStep( cons, H, g, q, qTry, nsolve ) ) return false;
			work = qTry - q;
		} else {
			llt.compute( H );
			if ( llt.info() != Eigen::Success ) return false;
			nsolve++;
			work = g;
			llt.solveInPlace( work );
			qTry = q + work;
		}
		if ( !qTry.allFinite() ) return false;
		qNew = qTry;
		return true;
	}

	// -(d|dq|_D / d mu) / |dq|_D for the last step (of the unconstrained
	// system): the term of the Newton correction of mu towards a step length.
	// 0 when it cannot be formed. Uses up work.
	double newtonTerm() {
		if ( programmed() ) {
			llt.compute( H );
			if ( llt.info() != Eigen::Success ) return 0.0;
		}
		const double norm = scaledNorm( work );
		if ( !( norm > 0.0 ) ) return 0.0;
		work = dscale.cwiseProduct( work ) / norm;
		llt.matrixL().solveInPlace( work );
		return work.squaredNorm();
	}

	// The damping scale follows each parameter's largest curvature so far, the
	// diagonal of JtJ (a parameter without any gets the largest of the others,
	// or 1), so that the damping acts alike on parameters of any scale.
	void updateScale() {
		const double md = maxDiagonal();
		for ( int j = 0; j < n; j++ ) {
			const double d = jtj[j * n + j] > 0.0 ? jtj[j * n + j] : ( md > 0.0 ? md : 1.0 );
			dscale[j] = std::max( dscale[j], d );
		}
	}

	// Norm of v in the damping scale: sqrt(sum D_j v_j^2).
	double scaledNorm( const VectorXd& v ) const {
		double sum = 0.0;
		for ( int j = 0; j < n; j++ )
			sum += dscale[j] * v[j] * v[j];
		return std::sqrt( sum );
	}
	// The same of a - b.
	double scaledDistance( const VectorXd& a, const VectorXd& b ) const {
		double sum = 0.0;
		for ( int j = 0; j < n; j++ )
			sum += dscale[j] * ( a[j] - b[j] ) * ( a[j] - b[j] );
		return std::sqrt( sum );
	}

	double maxDiagonal() const {
		double m = 0.0;
		for ( int j = 0; j < n; j++ )
			m = std::max( m, jtj[j * n + j] );
		return m;
	}

	// Covariance in caller units (n x n row-major) at q with squared error F.
	void covariance( const VectorXd& q, double F, double* covar ) const {
		Eigen::Map<const MatrixXd> JtJ( jtj, n, n );
		const MatrixXd Z = constrained ? lmcFreeBasis( cons, q ) : MatrixXd::Identity( n, n );
		MatrixXd C = MatrixXd::Zero( n, n );
		int rank = 0;
		if ( Z.cols() > 0 ) {
			// Pseudo-inverse of the reduced JtJ after scaling it to a unit diagonal, so
			// that parameters of very different magnitude keep their precision.
			const MatrixXd M = Z.transpose() * JtJ * Z;
			VectorXd d = M.diagonal().cwiseMax( 0.0 ).cwiseSqrt();
			for ( int i = 0; i < d.size(); i++ )
				d[i] = d[i] > 0.0 ? 1.0 / d[i] : 0.0;
			Eigen::SelfAdjointEigenSolver<MatrixXd> es( d.asDiagonal() * M * d.asDiagonal() );
			const VectorXd& ev = es.eigenvalues();
			const double cut = ev.cwiseAbs().maxCoeff() * kEps * Z.cols();
			VectorXd inv = VectorXd::Zero( ev.size() );
			for ( int i = 0; i < ev.size(); i++ )
				if ( ev[i] > cut ) inv[i] = 1.0 / ev[i], rank++;
			const MatrixXd V = Z * d.asDiagonal() * es.eigenvectors();
			C = V * inv.asDiagonal() * V.transpose();
		}
		const double s2 = N > rank ? F / ( N - rank ) : std::numeric_limits<double>::quiet_NaN();
		for ( int i = 0; i < n; i++ )
			for ( int j = 0; j < n; j++ )
				covar[i * n + j] = C( i, j ) * s2 * ( scale ? scale[i] * scale[j] : 1.0 );
	}
};

// =========================================================================
// 3. The iteration
// =========================================================================

struct Options {
	double tau, eps1, eps2, eps3;
};

// The tests of convergence at an accepted point (or the start) with squared
// error F and gradient measure gradNorm: a small gradient, the error vector
// next to orthogonal to every Jacobian column (within the constraints), or a
// small error against the problem's own scale (the data, else the start's
// error). Both are relative, so the same problem in other units of the data
// and of the parameters stops at the same point. 0 when neither holds.
int convergedReason( const Run& r, const Options& o, double F, double gradNorm ) {
	if ( gradNorm <= o.eps1 ) return LEVMAR_STOP_GRADIENT;
	if ( F <= o.eps3 * r.errorScale ) return LEVMAR_STOP_SMALL_ERROR;
	return 0;
}

// The step whose length in the damping scale is delta (within a tenth), or
// the undamped step when that is shorter: mu (in: the last damping, out: the
// damping found) by safeguarded Newton corrections between a lower and an
// upper bound. False when no damped system could be solved.
bool searchRegionDamping( Run& r, const VectorXd& q, double delta, double& mu, VectorXd& qNew ) {
	bool have = r.step( q, 0.0, qNew );
	double pnorm = have ? r.scaledDistance( qNew, q ) : kInf;
	if ( have && pnorm <= 1.1 * delta ) {
		mu = 0.0;
		return true;
	}
	double newton = have ? r.newtonTerm() : 0.0;
	double lower = newton > 0.0 ? ( ( pnorm - delta ) / delta ) / newton : 0.0;
	if ( !std::isfinite( lower ) ) lower = 0.0;
	double gnorm = 0.0; // |D^-1/2 Jt e|
	for ( int j = 0; j < r.n; j++ )
		gnorm += r.jte[j] * r.jte[j] / r.dscale[j];
	gnorm = std::sqrt( gnorm );
	double upper = gnorm / delta;
	if ( !( upper > 0.0 ) || !std::isfinite( upper ) )
		upper = std::numeric_limits<double>::min() / std::min( delta, 0.1 );
	mu = std::min( std::max( mu, lower ), upper );
	if ( mu == 0.0 ) mu = std::isfinite( pnorm ) && pnorm > 0.0 ? gnorm / pnorm : upper;
	double fpPrevious = kInf;
	have = false;
	for ( int it = 0; it < 10; it++ ) {
		if ( !( mu > 0.0 ) ) mu = std::max( std::numeric_limits<double>::min(), 1e-3 * upper );
		if ( !r.step( q, mu, qNew ) ) {
			// Not positive definite: the damping must be larger.
			lower = mu;
			mu = std::min( 10.0 * mu, upper > mu ? upper : 10.0 * mu );
			continue;
		}
		have = true;
		pnorm = r.scaledDistance( qNew, q );
		const double fp = pnorm - delta;
		if ( std::fabs( fp ) <= 0.1 * delta || ( lower == 0.0 && fp <= fpPrevious && fpPrevious < 0.0 ) )
			break;
		newton = r.newtonTerm();
		if ( !( newton > 0.0 ) ) break;
		fpPrevious = fp;
		const double correction = ( fp / delta ) / newton;
		if ( fp > 0.0 )
			lower = std::max( lower, mu );
		else
			upper = std::min( upper, mu );
		mu = std::max( lower, mu + correction );
	}
	return have;
}

// The largest of |dq_j| / maxStep_j: 1 for a step that the largest steps
// hold back. With q given, only over the parameters the damping holds (see
// searchDamping).
double stepRatio( const Run& r, const VectorXd& dq, const VectorXd* q = nullptr ) {
	double ratio = 0.0;
	for ( int j = 0; j < r.n; j++ ) {
		if ( q && r.heldByBox( j ) ) continue;
		ratio = std::max( ratio, std::fabs( dq[j] ) / r.maxStep[j] );
	}
	return ratio;
}

// A step component beyond this share of its largest step is too long.
const double kHeld = 1.0;

// The damped step from q within the largest steps: mu (in: the damping of
// the step qNew, out: the damping found) raised until no parameter that
// the damping holds is held back by its largest step, to the least such
// damping within a tenth of the longest change allowed. False when no
// damped system could be solved.
bool limitDamping( Run& r, const VectorXd& q, double& mu, VectorXd& qNew ) {
	double ratio = stepRatio( r, qNew - q, &q );
	if ( ratio <= kHeld ) return true;
	// Tenfold rises from mu until a step keeps within them; lo keeps the
	// last damping whose step did not.
	VectorXd trial( r.n );
	double lo = mu, hi = mu;
	bool within = false;
	for ( int it = 0; it < 80 && !within; it++ ) {
		hi = hi > 0.0 ? 10.0 * hi : 1e-8;
		if ( !r.step( q, hi, trial ) ) {
			lo = hi;
			continue;
		}
		ratio = stepRatio( r, trial - q, &q );
		if ( ratio <= kHeld )
			within = true;
		else
			lo = hi;
	}
	if ( !within ) return false;
	qNew = trial;
	// Halves of the interval (in the logarithm of mu) down to the least
	// damping that keeps within them.
	for ( int it = 0; it < 30 && ratio < 0.9 * kHeld; it++ ) {
		const double mid = lo > 0.0 ? std::sqrt( lo * hi ) : 0.01 * hi;
		if ( !r.step( q, mid, trial ) ) {
			lo = mid;
			continue;
		}
		const double midRatio = stepRatio( r, trial - q, &q );
		if ( midRatio <= kHeld ) {
			hi = mid;
			ratio = midRatio;
			qNew = trial;
		} else {
			lo = mid;
		}
	}
	mu = hi;
	return true;
}

// The step whose length in the damping scale is delta (within a tenth), or
// the undamped step when that is shorter, and within the largest steps when
// there are any: mu (in: the last damping, out: the damping found).
//
// The largest steps raise the damping, as a smaller region would: a step
// they hold back is still a damped step, between the Gauss-Newton step and
// the gradient. (Cut to them coordinate by coordinate instead, a step is
// shorter than the region, no damping is sought for it, and the undamped
// step cut to the largest steps follows the directions the data hardly fix,
// a rate the data stop depending on, say, by the largest step each time.)
// A parameter of next to no curvature is the exception (a logarithm next
// to 0: the data hardly depend on it): no damping that leaves the others
// free could hold it; it is cut to its largest step by the box around q,
// and the damping is found for the rest.
bool searchDamping( Run& r, const VectorXd& q, double delta, double& mu, VectorXd& qNew ) {
	if ( !searchRegionDamping( r, q, delta, mu, qNew ) ) return false;
	return r.maxStep.size() == 0 || limitDamping( r, q, mu, qNew );
}

// Runs from q (feasible) and returns the iteration count or -1; p receives the
// final parameters in caller units.
//
// The damping is that of a trust region: each step solves (JtJ + mu D) dq =
// Jt e with D the damping scale, so every parameter is damped in proportion to
// its own curvature and the run does not depend on the parameters' units; mu
// is chosen so that the step's length in that scale, |dq|_D, stays within the
// region's radius delta. tau sets the first radius (a larger tau, a smaller
// region: more damping) and the first guess of mu. After each trial the
// radius follows the ratio rho of the actual to the predicted reduction: it
// shrinks when rho <= 1/4, grows to twice the step when rho >= 3/4, and the
// step is accepted when rho >= 1e-4.
int iterate( Run& r, VectorXd& q, int itmax, const Options& o, double* info, double* covar, double* p ) {
	double F = 0.0, gradNorm = 0.0, stepNorm2 = 0.0, mu = 0.0, delta = 0.0;
	int k = 0, reason = 0;
	bool haveJacobian = false, first = true;
	bool lastInvalid = false; // the last trial's error was not finite
	bool settled = false;     // the last accepted step gained next to nothing
	double F0 = 0.0;
	r.dscale = VectorXd::Zero( r.n );
	r.H.resize( r.n, r.n );
	r.work.resize( r.n );
	r.qTry.resize( r.n );

	if ( !r.evalError( q, F ) ) {
		reason = LEVMAR_STOP_INVALID;
	} else if ( !r.evalJacobian( q ) ) {
		reason = LEVMAR_STOP_INVALID;
	} else {
		haveJacobian = true;
		r.updateScale();
		r.errorScale = r.errorScaleAt( F );
		gradNorm = r.gradientMeasure( q, F );
		// The largest damping term starts at tau times the largest diagonal element.
		const double md = r.maxDiagonal();
		mu = md > 0.0 ? o.tau * md / r.dscale.maxCoeff() : o.tau;
		reason = convergedReason( r, o, F, gradNorm );
	}
	F0 = F;

	VectorXd qNew( r.n ), dq( r.n );
	while ( reason == 0 ) {
		if ( k >= itmax ) {
			reason = LEVMAR_STOP_ITMAX;
			break;
		}
		k++;
		if ( first ) {
			// The first region: 0.01 / tau times the parameters' own size in the
			// damping scale (a hundred times with the default tau).
			const double size = r.scaledNorm( q ), reach = 0.01 / std::max( o.tau, kEps );
			delta = size > 0.0 ? reach * size : reach;
			first = false;
		}
		const bool ok = searchDamping( r, q, delta, mu, qNew );
		if ( !ok ) {
			reason = LEVMAR_STOP_SINGULAR;
			break;
		}
		dq = qNew - q;
		const double predicted = r.predictedReduction( dq );
		const double pnorm = r.scaledNorm( dq );
		stepNorm2 = dq.squaredNorm();
		// A step small against the parameters (in the damping scale, so that a
		// parameter of small curvature counts as much as one of large) that
		// also gains next to nothing: the run is at the minimum. (Not after a
		// trial that was not finite: then the smaller step is tried first.)
		// So is a step that gains next to nothing after an accepted step that
		// gained next to nothing, as predicted and as found.
		// (Nor a step the largest steps held back: it changes a parameter by
		// nearly its largest step, however little that weighs in the scale.)
		const bool heldBack = r.maxStep.size() && stepRatio( r, dq ) >= 0.5;
		if ( !lastInvalid && !heldBack && predicted <= o.eps2 * F &&
		     ( settled || pnorm <= o.eps2 * r.scaledNorm( q ) ) ) {
			reason = LEVMAR_STOP_STEP;
			break;
		}
		if ( dq.norm() >= ( q.norm() + 1.0 ) / kEps ) {
			reason = LEVMAR_STOP_SINGULAR; // absurdly large: the system is numerically singular
			break;
		}
		double Fnew;
		if ( !r.evalError( qNew, Fnew ) ) {
			// A trial point whose error is not finite (a model that overflows
			// there) is rejected like one that does not reduce the error, with the
			// region cut to a tenth. Once the step is too small to change q, no
			// finite trial remains.
			if ( dq.norm() <= kEps * q.norm() ) {
				reason = LEVMAR_STOP_INVALID;
				break;
			}
			delta = std::min( 0.1 * delta, pnorm );
			mu *= 10.0;
			lastInvalid = true;
			continue;
		}
		lastInvalid = false;
		const double actual = F - Fnew;
		const double rho = predicted > 0.0 ? actual / predicted : -1.0;
		if ( rho <= 0.25 ) {
			// Shrink the region; after a step that made things worse, by the
			// factor a quadratic along the step suggests (at least a tenth).
			const double slope = -( predicted - mu * pnorm * pnorm ); // -(Jt e)' dq
			double t = actual >= 0.0 ? 0.5 : 0.5 * slope / ( slope + 0.5 * actual );
			if ( Fnew >= 100.0 * F || !( t >= 0.1 ) ) t = 0.1;
			delta = t * std::min( delta, pnorm / 0.1 );
			mu /= t;
		} else if ( mu == 0.0 || rho >= 0.75 ) {
			delta = 2.0 * pnorm;
			mu *= 0.5;
		}
		if ( rho >= 1e-4 ) {
			// Gained no more than eps2 relative, as predicted and as found, by a
			// step the model describes.
			settled = actual <= o.eps2 * F && predicted <= o.eps2 * F && rho <= 2.0;
			q = qNew;
			F = Fnew;
			if ( !r.evalJacobian( q ) ) {
				haveJacobian = false;
				reason = LEVMAR_STOP_INVALID;
				break;
			}
			r.updateScale();
			gradNorm = r.gradientMeasure( q, F );
			reason = convergedReason( r, o, F, gradNorm );
		} else if ( !( delta > kEps * r.scaledNorm( q ) ) || !std::isfinite( mu ) ) {
			reason = LEVMAR_STOP_NO_REDUCTION; // the region has shrunk to nothing
		}
	}

	for ( int i = 0; i < r.n; i++ )
		p[i] = r.scale ? q[i] * r.scale[i] : q[i];
	if ( info ) {
		// The largest damping term relative to the largest diagonal element.
		const double md = haveJacobian ? r.maxDiagonal() : 0.0;
		const double damp = mu * ( r.dscale.size() ? r.dscale.maxCoeff() : 0.0 );
		info[LEVMAR_INFO_ERR0] = F0;
		info[LEVMAR_INFO_ERR] = F;
		info[LEVMAR_INFO_GRAD] = gradNorm;
		info[LEVMAR_INFO_STEP] = stepNorm2;
		info[LEVMAR_INFO_MU] = md > 0.0 ? damp / md : mu;
		info[LEVMAR_INFO_ITER] = k;
		info[LEVMAR_INFO_REASON] = reason;
		info[LEVMAR_INFO_NFEV] = r.nfev;
		info[LEVMAR_INFO_NJEV] = r.njev;
		info[LEVMAR_INFO_NSOLVE] = r.nsolve;
	}
	if ( covar ) {
		if ( haveJacobian && reason != LEVMAR_STOP_INVALID )
			r.covariance( q, F, covar );
		else
			for ( int i = 0; i < r.n * r.n; i++ )
				covar[i] = std::numeric_limits<double>::quiet_NaN();
	}
	return ( reason == LEVMAR_STOP_SINGULAR || reason == LEVMAR_STOP_INVALID ) ? -1 : k;
}

// =========================================================================
// 4. Entry points and argument checks
// =========================================================================

// Argument error: a line on stderr, info cleared, -1.
int refuse( const char* who, const char* what, double* info ) {
	fprintf( stderr, "%s: %s\n", who, what );
	if ( info )
		for ( int i = 0; i < LM_INFO_SZ; i++ )
			info[i] = 0.0;
	return -1;
}

// Common checks; fills o. Returns 1, or 0 after refusing.
int checkCommon( const char* who, LevmarFunc func, LevmarJacf jacf, const double* p, int n, int N, int nFree,
                 int itmax, const double* opts, double* info, Options& o ) {
	if ( !func || !jacf || !p ) {
		refuse( who, "missing callback or parameter vector", info );
		return 0;
	}
	if ( n < 1 ) {
		refuse( who, "no parameters to fit", info );
		return 0;
	}
	if ( N < 1 ) {
		refuse( who, "no measurements", info );
		return 0;
	}
	if ( N < nFree ) {
		refuse( who, "fewer measurements than free parameters", info );
		return 0;
	}
	if ( itmax < 0 ) {
		refuse( who, "negative iteration limit", info );
		return 0;
	}
	o = { LEVMAR_DEFAULT_TAU, LEVMAR_DEFAULT_EPS1, LEVMAR_DEFAULT_EPS2, LEVMAR_DEFAULT_EPS3 };
	if ( opts ) o = { opts[0], opts[1], opts[2], opts[3] };
	const double v[4] = { o.tau, o.eps1, o.eps2, o.eps3 };
	for ( double d : v )
		if ( !( d >= 0.0 ) || !std::isfinite( d ) ) {
			refuse( who, "options must be finite and not negative", info );
			return 0;
		}
	return 1;
}

// 1 when v is null or holds n positive finite values.
int allPositive( const double* v, int n ) {
	for ( int i = 0; v && i < n; i++ )
		if ( !( v[i] > 0.0 ) || !std::isfinite( v[i] ) ) return 0;
	return 1;
}

// Bounds into solver units; 0 after refusing.
int setBounds( const char* who, Run& r, const double* lb, const double* ub, double* info ) {
	r.cons.lb = VectorXd::Constant( r.n, -kInf );
	r.cons.ub = VectorXd::Constant( r.n, kInf );
	for ( int i = 0; i < r.n; i++ ) {
		const double s = r.scale ? r.scale[i] : 1.0;
		if ( lb ) r.cons.lb[i] = lb[i] / s;
		if ( ub ) r.cons.ub[i] = ub[i] / s;
		if ( std::isnan( r.cons.lb[i] ) || std::isnan( r.cons.ub[i] ) || r.cons.lb[i] > r.cons.ub[i] ||
		     r.cons.lb[i] == kInf || r.cons.ub[i] == -kInf ) {
			refuse( who, "a lower bound exceeds its upper bound", info );
			return 0;
		}
	}
	return 1;
}

// Largest steps into solver units (none when every one is infinite); 0
// after refusing.
int setMaxStep( const char* who, Run& r, const double* maxStep, double* info ) {
	r.maxStep.resize( 0 );
	if ( !maxStep ) return 1;
	bool any = false;
	for ( int i = 0; i < r.n; i++ ) {
		if ( !( maxStep[i] > 0.0 ) ) {
			refuse( who, "largest steps must be positive", info );
			return 0;
		}
		any = any || maxStep[i] < kInf;
	}
	if ( !any ) return 1;
	r.maxStep.resize( r.n );
	for ( int i = 0; i < r.n; i++ )
		r.maxStep[i] = r.scale ? maxStep[i] / r.scale[i] : maxStep[i];
	return 1;
}

void initRun( Run& r, LevmarFunc func, LevmarJacf jacf, void* adata, const double* x, int n, int N ) {
	r.func = func;
	r.jacf = jacf;
	r.adata = adata;
	r.x = x;
	r.n = n;
	r.N = N;
	r.scale = nullptr;
	r.cons.A.resize( 0, n );
	r.cons.b.resize( 0 );
	r.constrained = false;
}

// Lays out the buffers in the caller's area of extCap doubles and runs.
int runWith( Run& r, VectorXd& q, int itmax, const Options& o, double* info, double* work, size_t extCap,
             double* covar, double* p ) {
	const size_t n = r.n, N = r.N;
	double** const ptrs[] = { &r.e, &r.hx, &r.jac, &r.jtj, &r.jte, &r.pCall };
	const size_t sizes[] = { N, N, N * n, n * n, n, n };
	WorkPlan plan{ work, work ? extCap : 0, {} };
	plan.assign( ptrs, sizes, 6 );
	return iterate( r, q, itmax, o, info, covar, p );
}

} // namespace

int dlevmar_der( LevmarFunc func, LevmarJacf jacf, double* p, const double* x, int n, int N, int itmax,
                 const double* opts, double* info, double* work, double* covar, void* adata,
                 const double* maxStep ) {
	Options o;
	if ( !checkCommon( "dlevmar_der", func, jacf, p, n, N, n, itmax, opts, info, o ) ) return -1;
	Run r;
	initRun( r, func, jacf, adata, x, n, N );
	r.cons.lb = VectorXd::Constant( n, -kInf );
	r.cons.ub = VectorXd::Constant( n, kInf );
	if ( !setMaxStep( "dlevmar_der", r, maxStep, info ) ) return -1;
	VectorXd q = Eigen::Map<const VectorXd>( p, n );
	return runWith( r, q, itmax, o, info, work, 2 * (size_t)N + (size_t)n * ( 4 + N + n ), covar, p );
}

int dlevmar_bc_der( LevmarFunc func, LevmarJacf jacf, double* p, const double* x, int n, int N,
                    const double* lb, const double* ub, const double* dscl, int itmax, const double* opts,
                    double* info, double* work, double* covar, void* adata, const double* maxStep ) {
	const char* who = "dlevmar_bc_der";
	Options o;
	if ( !checkCommon( who, func, jacf, p, n, N, n, itmax, opts, info, o ) ) return -1;
	if ( !allPositive( dscl, n ) ) return refuse( who, "scale factors must be positive and finite", info );
	Run r;
	initRun( r, func, jacf, adata, x, n, N );
	r.scale = dscl;
	if ( !setBounds( who, r, lb, ub, info ) ) return -1;
	r.constrained = lmcAny( r.cons ) != 0;
	if ( !setMaxStep( who, r, maxStep, info ) ) return -1;
	VectorXd q( n );
	for ( int i = 0; i < n; i++ )
		q[i] = dscl ? p[i] / dscl[i] : p[i];
	lmcMakeFeasible( r.cons, q );
	return runWith( r, q, itmax, o, info, work, 2 * (size_t)N + (size_t)n * ( 4 + N + n ), covar, p );
}

int dlevmar_blec_der( LevmarFunc func, LevmarJacf jacf, double* p, const double* x, int n, int N,
                      const double* lb, const double* ub, const double* A, const double* b, int k,
                      const double* wghts, int itmax, const double* opts, double* info, double* work,
                      double* covar, void* adata, const double* maxStep ) {
	const char* who = "dlevmar_blec_der";
	Options o;
	if ( k < 1 || !A || !b ) return refuse( who, "no equality constraints given", info );
	if ( k > n ) return refuse( who, "more equality constraints than parameters", info );
	if ( !checkCommon( who, func, jacf, p, n, N, n - k, itmax, opts, info, o ) ) return -1;
	if ( !allPositive( wghts, n ) ) return refuse( who, "weights must be positive and finite", info );
	Run r;
	initRun( r, func, jacf, adata, x, n, N );
	if ( !setBounds( who, r, lb, ub, info ) ) return -1;
	r.cons.A =
	    Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>( A, k, n );
	r.cons.b = Eigen::Map<const VectorXd>( b, k );
	if ( !r.cons.A.allFinite() || !r.cons.b.allFinite() )
		return refuse( who, "constraint matrix or right-hand side not finite", info );
	Eigen::ColPivHouseholderQR<MatrixXd> qr( r.cons.A.rowwise().normalized().transpose() );
	if ( qr.rank() < k ) return refuse( who, "equality constraints are linearly dependent", info );
	r.constrained = true;
	if ( !setMaxStep( who, r, maxStep, info ) ) return -1;
	VectorXd q = Eigen::Map<const VectorXd>( p, n );
	if ( !lmcMakeFeasible( r.cons, q ) )
		return refuse( who, "no parameter vector meets both the bounds and the equality constraints", info );
	const size_t m = n - k;
	const size_t cap = 2 * ( (size_t)N + n ) + m * ( N + 2 * n - k + 4 );
	return runWith( r, q, itmax, o, info, work, cap, covar, p );
}
