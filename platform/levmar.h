// Levenberg-Marquardt least squares with an analytic Jacobian.
//
// Three entry points share one damped Gauss-Newton driver (levmar.cpp):
//   dlevmar_der       unconstrained;
//   dlevmar_bc_der    box constraints lb <= p <= ub (optional diagonal scaling);
//   dlevmar_blec_der  box constraints plus k linear equalities A p = b.
// Invariants the solver keeps:
//   - it is re-entrant: all state lives in the call (caller's work area, or its
//     own allocation); any number of fits may run at once on different threads;
//   - every iterate it evaluates lies inside the box and, for dlevmar_blec_der,
//     on A p = b to rounding; a start outside is first moved to the nearest
//     feasible point;
//   - it never writes beyond the work-area sizes stated below;
//   - on return p holds the last accepted parameters, also after a stop for an
//     invalid (NaN or Inf) evaluation; after an argument error p is untouched.
//
// Residual callback, error-vector form: func( p, hx, e, n, N, adata ) gets the
// parameters p (n values) and two output vectors of N values, the prediction hx
// and the error e. Before every evaluation the solver writes LEVMAR_E_MARKER into
// e[0]. A callback that overwrites it hands its e over as the error vector (the
// error is the sum of squares of e); a callback that leaves it lets the solver
// form e = x - hx from the measurement vector x (zero when x is null). The
// Jacobian callback jacf( p, jac, n, N, adata ) writes d hx / d p, N rows of n
// values, row-major. A trial point whose error is not finite (a model that
// overflows there) is rejected like a step that does not reduce the error: the
// damping rises and the run goes on. The run ends with stop reason 7 only when
// the error at the start or the Jacobian at an accepted point is not finite,
// or when no finite trial remains before the step stops changing the
// parameters; a callback that wants the run to end sets hx[0] (or jac[0]) to
// NaN from then on and leaves e untouched.
//
// Scale: every stopping test is relative (eps1 a cosine, eps2 a share of the
// error and of the parameters, eps3 a share of the data's or the start's
// mean square), and the damping follows each parameter's own curvature, so
// the same problem written in other units of the data and of each parameter
// takes the same steps (to rounding) and stops at the same point, for the
// same reason. A start away from the minimum never meets a test of
// convergence.
//
// Largest steps (maxStep, the last argument of every entry point; null for
// none): n positive values, infinite ones allowed; no step of the run
// changes p[i] by more than maxStep[i]. For a parameter whose model the
// linearisation describes only over steps of a known size (a logarithm,
// say: its Jacobian column and its curvature scale with the value, so near
// 0 the trust region alone lets it jump by tens), whatever its curvature.
//
// Work areas (doubles; null lets the solver allocate):
//   dlevmar_der, dlevmar_bc_der:  2N + n(4 + N + n)
//   dlevmar_blec_der:             2(N + n) + (n - k)(N + 2n - k + 4)
// Whatever the solver needs beyond the area given, it allocates itself.
#pragma once

// Residual callback (error-vector form, see above).
typedef void ( *LevmarFunc )( double* p, double* hx, double* e, int n, int N, void* adata );
// Jacobian callback: N x n row-major derivatives of the prediction.
typedef void ( *LevmarJacf )( double* p, double* jac, int n, int N, void* adata );

// The value written into e[0] before every residual evaluation.
#define LEVMAR_E_MARKER 12345.12345

// Sizes and indices of the options vector (opts) and the information vector (info).
enum {
	LM_OPTS_SZ = 4,
	LM_INFO_SZ = 10,
};
enum LevmarOpt {
	LEVMAR_OPT_TAU = 0,  // initial damping: the first step starts from mu0 = tau * largest diagonal
	                     // element of JtJ and reaches at most 0.01 / tau times |p| (in the damping
	                     // scale): a larger tau damps the start more
	LEVMAR_OPT_EPS1 = 1, // stop when the error vector is next to orthogonal to every Jacobian
	                     // column: the largest cosine of their angle, |J_j . e| / (|J_j| |e|),
	                     // <= eps1; with constraints, of the gradient projected on them in the
	                     // variables whose columns have unit length (an exact fit, e = 0, meets it)
	LEVMAR_OPT_EPS2 = 2, // stop when a step, damped per parameter, would gain no more than
	                     // eps2 * |e|^2 and is small, |dp| <= eps2 * |p| in the damping scale (so
	                     // a badly scaled run cannot stop early), or follows an accepted step that
	                     // gained no more than that, as predicted and as found
	LEVMAR_OPT_EPS3 = 3, // stop when |e|^2 <= eps3 |x|^2 / N (the mean square of the data, so
	                     // data of the order of 1 meet it where |e|^2 <= eps3 would); without
	                     // measurements (x null or zero), when |e|^2 <= eps3 |e0|^2 / N, e0 the
	                     // error at the start, which a start away from an exact fit never meets
};
enum LevmarInfo {
	LEVMAR_INFO_ERR0 = 0,   // |e|^2 at the (feasible) start
	LEVMAR_INFO_ERR = 1,    // |e|^2 at the final parameters
	LEVMAR_INFO_GRAD = 2,   // final gradient measure, the largest cosine that eps1 bounds
	LEVMAR_INFO_STEP = 3,   // |dp|^2 of the last step computed
	LEVMAR_INFO_MU = 4,     // final largest damping term divided by the largest diagonal element of JtJ
	LEVMAR_INFO_ITER = 5,   // iterations (damped linear steps tried)
	LEVMAR_INFO_REASON = 6, // stop reason, LevmarStop
	LEVMAR_INFO_NFEV = 7,   // residual evaluations
	LEVMAR_INFO_NJEV = 8,   // Jacobian evaluations
	LEVMAR_INFO_NSOLVE = 9, // linear systems solved
};
// Stop reasons (info[LEVMAR_INFO_REASON]).
enum LevmarStop {
	LEVMAR_STOP_NONE = 0,         // argument error: no run
	LEVMAR_STOP_GRADIENT = 1,     // small gradient: |Jt e| small against |J_j| |e|
	LEVMAR_STOP_STEP = 2,         // small step |dp|
	LEVMAR_STOP_ITMAX = 3,        // iteration limit reached
	LEVMAR_STOP_SINGULAR = 4,     // singular system, or an absurdly large step
	LEVMAR_STOP_NO_REDUCTION = 5, // damping grew without bound (the step region shrank to
	                              // nothing): no reduction possible
	LEVMAR_STOP_SMALL_ERROR = 6,  // small |e|^2 against the data's (or the start's) mean square
	LEVMAR_STOP_INVALID = 7,      // error or Jacobian not finite
};

// Default options used when opts is null (the program's own defaults).
#define LEVMAR_DEFAULT_TAU 1e-4
#define LEVMAR_DEFAULT_EPS1 1e-8
#define LEVMAR_DEFAULT_EPS2 1e-8
#define LEVMAR_DEFAULT_EPS3 1e-12

// Every entry point returns the number of iterations, or -1 after a stop for
// reason 4 or 7 and for argument errors (which also print a line on stderr).
// p: n parameters (in: start, out: result); x: N measurements or null (zero);
// opts: LM_OPTS_SZ values or null (defaults); info: LM_INFO_SZ values or null;
// work: see the sizes above, or null; covar: n x n row-major output or null,
// the covariance sigma^2 (JtJ)^+ at the result with sigma^2 = |e|^2 / (N - rank),
// parameters held on a bound or by the equalities counted as fixed.

int dlevmar_der( LevmarFunc func, LevmarJacf jacf, double* p, const double* x, int n, int N, int itmax,
                 const double* opts, double* info, double* work, double* covar, void* adata,
                 const double* maxStep = nullptr );

// lb, ub: n bounds each, or null for none on that side (infinite entries allowed).
// dscl: n positive scale factors or null; the solver works on p[i] / dscl[i]
// (maxStep stays in the units of p).
int dlevmar_bc_der( LevmarFunc func, LevmarJacf jacf, double* p, const double* x, int n, int N,
                    const double* lb, const double* ub, const double* dscl, int itmax, const double* opts,
                    double* info, double* work, double* covar, void* adata, const double* maxStep = nullptr );

// A: k x n row-major, b: k values; k >= 1, A of full row rank, N >= n - k.
// wghts: n positive values or null. The bounds are held exactly, so the weights
// have no effect on the result; they are checked and otherwise ignored.
int dlevmar_blec_der( LevmarFunc func, LevmarJacf jacf, double* p, const double* x, int n, int N,
                      const double* lb, const double* ub, const double* A, const double* b, int k,
                      const double* wghts, int itmax, const double* opts, double* info, double* work,
                      double* covar, void* adata, const double* maxStep = nullptr );
