// Feasible sets of the constrained Levenberg-Marquardt runs: bounds lb <= q <= ub
// and linear equalities A q = b, all in the solver's own (possibly scaled) units.
//
// Invariants:
//   - a point handed out by lmcMakeFeasible or lmcTakeStep lies inside the box
//     exactly (coordinates on a bound carry the bound's own value) and on
//     A q = b to rounding;
//   - a step is the minimiser of the damped quadratic model over the feasible
//     set (a strictly convex quadratic programme solved by a primal active-set
//     method in a null-space basis), so it never leaves the set and its
//     predicted reduction is positive whenever it is not zero.
#pragma once

#include <Eigen/Dense>
#include <vector>

// Constraint set of one run.
struct LmcConstraints {
	Eigen::VectorXd lb; // lower bounds (n), -inf where none
	Eigen::VectorXd ub; // upper bounds (n), +inf where none
	Eigen::MatrixXd A;  // equality rows (k x n), k may be 0
	Eigen::VectorXd b;  // equality right-hand sides (k)
};

// Whether a variable is held by a bound inside the step programme.
enum LmcHeld : signed char {
	LMC_FREE = 0,  // may move
	LMC_LOWER = 1, // held on its lower bound
	LMC_UPPER = 2, // held on its upper bound
	LMC_FIXED = 3, // lower bound equals upper bound
};

// 1 when some bound is finite or some equality is present.
int lmcAny( const LmcConstraints& c );

// Moves q to the nearest feasible point. Returns 1, or 0 (q unchanged) when the
// box and the equalities have no common point.
int lmcMakeFeasible( const LmcConstraints& c, Eigen::VectorXd& q );

// Step of the damped model: minimises 1/2 d'Hd - g'd over the d with q + d
// feasible (H = JtJ + mu I, g = Jt e), writes qNew = q + d (bound coordinates
// exact). Returns 1, or 0 when a reduced system is not positive definite.
// nSolves counts the linear systems solved.
int lmcTakeStep( const LmcConstraints& c, const Eigen::MatrixXd& H, const Eigen::VectorXd& g,
                 const Eigen::VectorXd& q, Eigen::VectorXd& qNew, int& nSolves );

// Largest magnitude of the gradient g projected on the cone of feasible
// directions at q (|g|inf without constraints). Zero at a constrained optimum.
double lmcStationarity( const LmcConstraints& c, const Eigen::VectorXd& g, const Eigen::VectorXd& q );

// Orthonormal basis (n x m) of the directions that keep the equalities and the
// coordinates sitting on a bound at q; the identity without constraints.
Eigen::MatrixXd lmcFreeBasis( const LmcConstraints& c, const Eigen::VectorXd& q );
