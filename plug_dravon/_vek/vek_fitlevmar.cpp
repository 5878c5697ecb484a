// vek_fitlevmar: one prepared fit solved by Levenberg-Marquardt (see the
// header).
//
// The variant: a closed-form fit, or a model fit without box constraints,
// runs unconstrained; a model fit with box constraints runs within its bounds
// and, when cycles or paths are switched on, also on their equality rows.
// Those rows are linear in the logarithms of the rate constants, so a fit
// that imposes them solves every bounded rate constant as ln k, and refuses
// to run when a constrained free rate constant is solved otherwise. A
// constraint system that cannot be used stops a user's fit with a message
// box (queued: fits run on workers, which never touch widgets); inside a
// ChiScape run the fit falls back to box constraints.
//
// A rate constant solved as ln k cannot start at 0 (ln 0), nor work near the
// least value the transform gives (1e-15 of its start, FitData::logRateFloor,
// so that the same fit in other units of time or concentration goes as far
// below its start): there its column, its gradient and its steps all scale
// with k, so the solver takes it as settled where raising it would lower
// chi-square. A rate at 0 starts from the least difference step of the fit
// (Vek_fitMinParamDelta), where a fit in the rate's own units would first
// probe it; a run that ends, on a test of convergence, with such a rate
// within a hundred times of its least value (below any bound of the user's)
// is reported as not converged ("fitLogRateAtFloor" names the rates): the
// rate could as well be 0, or stuck where raising it would lower
// chi-square. So is a run that ends with one within a hundred times of
// 1e15, the upper end of a log rate's box ("fitLogRateAtCeiling"): the data
// no longer tell the rate from an infinitely fast one.
//
// A step of a rate solved as ln k changes it by a factor of ten at most
// (levmarLogRateStep). The solver damps each parameter by its own curvature,
// and the curvature of ln k scales with k squared: a rate near 0 (one that
// starts at the least difference step, or that a cycle row's feasible start
// pushed down) is hardly damped, and its Gauss-Newton step, the rate's own
// step divided by k, takes its logarithm tens of units in one step (from
// 1e-4 to the bound of 1e15, say), where the linearisation of e^q means
// nothing. Such steps land on the plateaus of the model (the rate so large
// or so small that the data no longer depend on it), where the solver's
// tests see a minimum that is none. The solver keeps a step within the
// factor by damping it more, so that it stays a damped step; cut to the
// factor rate by rate, undamped steps walked a rate the data hardly fix
// onto such a plateau a factor of ten at a time.
//
// A run on equality rows reports the statistics of the constrained problem:
// each row holds one parameter, so the degrees of freedom count the rows and
// the covariance (hence the errors and what follows from them) is that of
// the directions the rows leave free.
//
// The residual callback hands the solver the residual function's error
// vector (data minus model) directly; the Jacobian callback delivers the
// model's derivatives and keeps a copy of the last good Jacobian for the
// covariance. For a model fit that copy steers the solver only: the errors
// rest on central differences at the final vector
// (postFitCovarianceJacobian). An evaluation that fails (a simulation that
// stopped short of its experiment's end, among others) reaches the solver as
// one that is not finite: a trial point is rejected, and a start or an
// accepted point whose evaluation fails ends the run as failed. So does a
// run that ends on a test of convergence right next to a trial that stopped
// short: the rejected trials shrank its steps to nothing, and where it ended
// is no minimum. A run that fails because a simulation stopped short gives
// that as its stop reason and keeps it in "fitSimulationStoppedShort"; no
// other run keeps that key.
//
// A closed-form fit that ends where it started (a test that stopped it
// before its first step, the iteration limit, every trial rejected) is
// shown only when its start is the minimum: when a Gauss-Newton step from
// there would gain no more than the solver's eps2 of chi-square, judged
// with the Jacobian's columns scaled to unit length, so that neither the
// parameters' units nor the signal's decide it. Otherwise the run fails,
// and "fitFailure" says so; a failed run of any fit names its stop there
// too (a singular system, an evaluation that was not finite).
#include "vek_fitlevmar.h"

#include "_vek.h"
#include "kineticbase.h"
#include "levmar.h"
#include "vek_fitfuncs.h"
#include "vek_fitstats.h"
#include "vek_threadpool.h"
#include "vek_runsettings.h"
#include "vek_msgbox.h"
#include "zmat_unitsvd.h"
#include "zmsg.h"
#include "ztrace.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <Eigen/Dense>

// The callback record handed to the solver.
struct LevmarCallbackData {
	int fitFuncType;                       // index into fitFuncs / fitJacs
	void* userData;                        // the FitData (model) or the one-observable view (closed forms)
	double* jacobianCopy;                  // receives every Jacobian the function delivered whole
	int lastResult;                        // result of the last residual evaluation
	int lastJacResult;                     // result of the last Jacobian evaluation
	std::vector<double> stoppedShortTrial; // the last trial point whose simulation stopped short, or empty
};

void levmarFuncAdapt( double* p, double* hx, double* e, int n, int, void* userData ) {
	LevmarCallbackData* cb = (LevmarCallbackData*)userData;
	int result = fitFuncs[cb->fitFuncType]( p, cb->userData, e );
	cb->lastResult = result;
	if ( result == FIT_STOPPED_SHORT ) cb->stoppedShortTrial.assign( p, p + n );
	if ( result ) {
		// (A trial that stopped short has said so; the solver rejects it.)
		if ( result != FIT_STOPPED_SHORT )
			trace( "%d returned during fit, so passing junk to levmar to force-quit.\n", result );
		hx[0] = NAN;
	} else if ( fitRequest ) {
		// Stopped between experiments: what is left of e is not this point's.
		// The solver reads e once it was written, so e carries the junk too.
		hx[0] = NAN;
		e[0] = NAN;
	}
}

void levmarJacoAdapt( double* p, double* jac, int n, int N, void* userData ) {
	LevmarCallbackData* cb = (LevmarCallbackData*)userData;
	int result = fitJacs[cb->fitFuncType]( p, cb->userData, jac );
	cb->lastJacResult = result;
	if ( result ) {
		trace( "%d returned during jac, so passing junk to levmar to force-quit.\n", result );
		jac[0] = NAN;
		return; // the copy keeps the last whole Jacobian
	}
	if ( cb->jacobianCopy ) memcpy( cb->jacobianCopy, jac, sizeof( double ) * (size_t)N * (size_t)n );
}

void printRowMajor( const double* values, int rows, int cols ) {
	for ( int r = 0; r < rows; r++ ) {
		for ( int c = 0; c < cols; c++ )
			printf( "%g ", values[(size_t)r * cols + c] );
		printf( "\n" );
	}
}

// ---------------------------------------------------------------- messages

const char* levmarStopReasonText( int reason ) {
	switch ( reason ) {
	case 1:
		return "small gradient |J^T e|";
	case 2:
		return "small |Dp|";
	case 3:
		return "max iterations";
	case 4:
		return "singular matrix.  Increase mu";
	case 5:
		return "no err reduction. restart with > mu";
	case 6:
		return "small |e|";
	case 7:
		return fitRequest ? "USER abort or timeout" : "NaN or Inf func()";
	default:
		return "unknown";
	}
}

static const char* vekFitErrorCycleText =
    "There was a problem setting up the linear equality constraints for "
    "thermodynamic cycles.  Ensure you are fitting enough parameters to warrant "
    "these constraints.";
static const char* vekFitErrorPathText =
    "There was a problem setting up the linear equality constraints for "
    "equilibrium products.  Ensure you are fitting enough parameters to warrant "
    "these constraints.";
static const char* vekFitErrorTooManyText =
    "The constraints for cycles and paths when taken together are more than the number of parameters being "
    "fit.  Try removing one or more user-edited path contraints to perform this fit, or allow more "
    "parameters "
    "to be fit.";
static const char* vekFitErrorDependentText =
    "The constraints for cycles and paths are not linearly independent.  Try "
    "removing one or more user-edited path contraints to perform this fit.";
static const char* vekFitErrorLogRateText = "The constraints for cycles and paths hold for the logarithms of "
                                            "the rate constants, so every fitted rate "
                                            "constant in a constrained cycle or path must be bounded.  Turn "
                                            "on box constraints for the rate constants, "
                                            "or hold the unbounded ones fixed, to perform this fit.";

// The fit-error box, queued for the main thread.
static void queueFitErrorBox( const char* text ) {
	vekQueueMessageBox( "Fit Error", text );
}

// ---------------------------------------------------------------- constraints

enum { CONSTRAINTS_REFUSED = -1, CONSTRAINTS_FALL_BACK = 0, CONSTRAINTS_READY = 1 };

// A failure of the constraint system: inside ChiScape the trace line and a
// fall-back to box constraints, otherwise the trace line and the box.
static int constraintFailure( const char* chiscapeLine, const char* errorLine, const char* boxText ) {
	if ( gComputingChiScape ) {
		trace( "%s", chiscapeLine );
		return CONSTRAINTS_FALL_BACK;
	}
	trace( "%s", errorLine );
	queueFitErrorBox( boxText );
	return CONSTRAINTS_REFUSED;
}

// The rows of one kind of constraint; 0 when none can be built.
static int constraintRows( PathConstraints& pc, FitData& fd, double*& A, double*& b ) {
	A = b = nullptr;
	if ( !pc.system ) return 0; // never built for a mechanism
	int k = pc.createLinearEqualityConstraintSystem( &fd, A, b );
	if ( k <= 0 ) {
		::free( A );
		::free( b );
		A = b = nullptr;
		return 0;
	}
	return k;
}

// 1 when every free parameter the rows touch is a rate constant solved as its
// logarithm.
static int rowsOnLogRates( FitData& fd, const double* A, int k, int n ) {
	for ( int j = 0; j < n; j++ ) {
		int used = 0;
		for ( int r = 0; r < k && !used; r++ )
			used = A[(size_t)r * n + j] != 0;
		if ( !used ) continue;
		ParamInfo* p = fd.paramByFitIndex( j );
		if ( !p || !fd.isLogRate( *p ) ) return 0;
	}
	return 1;
}

// Builds A (k x n, row-major) and b for the switched-on kinds.
static int buildConstraintSystem( FitData& fd, int n, int cycles, int paths, double*& A, double*& b,
                                  int& k ) {
	A = b = nullptr;
	k = 0;
	double *A1 = nullptr, *b1 = nullptr, *A2 = nullptr, *b2 = nullptr;
	int k1 = 0, k2 = 0;
	if ( cycles ) {
		k1 = constraintRows( kSystemCycles, fd, A1, b1 );
		if ( !k1 )
			return constraintFailure( "ABORT cycle constraint! (chiscape)\n",
			                          "ERROR setting up linear equality constraints for cycles.\n",
			                          vekFitErrorCycleText );
	}
	if ( paths ) {
		k2 = constraintRows( kSystemPaths, fd, A2, b2 );
		if ( !k2 ) {
			::free( A1 );
			::free( b1 );
			return constraintFailure( "ABORT path constraint! (chiscape)\n",
			                          "ERROR setting up linear equality constraints for paths.\n",
			                          vekFitErrorPathText );
		}
	}
	int result = CONSTRAINTS_READY;
	if ( cycles && paths ) {
		k = k1 + k2;
		A = (double*)malloc( sizeof( double ) * (size_t)k * (size_t)n );
		b = (double*)malloc( sizeof( double ) * (size_t)k );
		assert( A && b && "malloc failed in vek_fit_levmar" );
		memcpy( A, A1, sizeof( double ) * (size_t)k1 * n );
		memcpy( A + (size_t)k1 * n, A2, sizeof( double ) * (size_t)k2 * n );
		memcpy( b, b1, sizeof( double ) * k1 );
		memcpy( b + k1, b2, sizeof( double ) * k2 );
		::free( A1 );
		::free( b1 );
		::free( A2 );
		::free( b2 );
		if ( k > n ) {
			result = constraintFailure( "ABORT cycle+path constraint! (chiscape)\n",
			                            "ERROR setting up linear equality constraints for cycles + paths: "
			                            "nLEConstraints > nParamsToFit\n",
			                            vekFitErrorTooManyText );
		} else {
			ZMat rows( k, n, zmatF64 );
			for ( int r = 0; r < k; r++ )
				for ( int j = 0; j < n; j++ )
					rows.putD( r, j, A[(size_t)r * n + j] );
			if ( !matrixIsFullRank( rows ) )
				result =
				    constraintFailure( "ABORT cycle+path constraint! (chiscape)\n",
				                       "ERROR setting up linear equality constraints for cycles + paths: "
				                       "linear dependence\n",
				                       vekFitErrorDependentText );
		}
	} else if ( cycles ) {
		A = A1, b = b1, k = k1;
	} else {
		A = A2, b = b2, k = k2;
	}
	if ( result == CONSTRAINTS_READY && !rowsOnLogRates( fd, A, k, n ) )
		result = constraintFailure( "ABORT constraint on a rate constant not fitted as ln k! (chiscape)\n",
		                            "ERROR: a constrained rate constant is not fitted as ln k.\n",
		                            vekFitErrorLogRateText );
	if ( result != CONSTRAINTS_READY ) {
		::free( A );
		::free( b );
		A = b = nullptr;
		k = 0;
		return result;
	}
	if ( cycles && paths ) {
		trace( "combined constraint system:\n" );
		printRowMajor( A, k, n );
		printRowMajor( b, k, 1 );
	}
	assert( k > 0 && "nLEConstraints is 0" );
	return CONSTRAINTS_READY;
}

// ---------------------------------------------------------------- log rates at 0

// The upper end of a log rate's box (createParamBoundsVectors).
static const double kLogRateCeiling = 1e15;

// Lifts every log rate that starts at 0 (or below) in the solver vector p
// to the least difference step.
static void liftLogRatesFromZero( FitData& fd, double* p, int n ) {
	const double start = runSettings().Vek_fitMinParamDelta;
	for ( int i = 0; i < n; i++ ) {
		ParamInfo* pi = fd.paramByFitIndex( i );
		if ( !pi || !fd.isLogRate( *pi ) || pi->initialValue > 0 ) continue;
		trace( "levmar: %s starts at %g, which its logarithm cannot hold; it starts from %g.\n", pi->name,
		       pi->initialValue, start );
		p[i] = log( start );
	}
}

// The largest step of a log rate in the solver's units: a factor of ten.
double levmarLogRateStep = M_LN10;

// The largest steps of the solver vector (n values): levmarLogRateStep for a log
// rate, none (infinite) for the rest.
static std::vector<double> logRateSteps( FitData& fd, int n ) {
	std::vector<double> out( (size_t)n, INFINITY );
	for ( int i = 0; i < n; i++ ) {
		ParamInfo* pi = fd.paramByFitIndex( i );
		if ( pi && fd.isLogRate( *pi ) ) out[(size_t)i] = levmarLogRateStep;
	}
	return out;
}

// ---------------------------------------------------------------- the run

// How close a trial that stopped short must lie to the result for the run
// to count as blocked: a root mean square relative difference.
static const double kBlockedNear = 1e-4;

int levmarTrialNextToResult( const double* trial, const double* p, const double* start,
                             const unsigned char* logRate, int n ) {
	if ( n < 1 ) return 0;
	double sum = 0.0;
	for ( int i = 0; i < n; i++ ) {
		const double d = trial[i] - p[i];
		if ( d == 0.0 ) continue;
		double size = 1.0; // ln k: a difference is a relative one
		if ( !logRate || !logRate[i] ) size = p[i] != 0.0 ? fabs( p[i] ) : start ? fabs( start[i] ) : 0.0;
		if ( !( size > 0.0 ) ) return 0;
		sum += ( d / size ) * ( d / size );
	}
	return sqrt( sum / n ) <= kBlockedNear; // a NaN is not near
}

// 1 when a run that ended on a test of convergence or of no reduction
// (reason 1, 2 or 5) had a trial next to its result (p, n values, from
// start) whose simulation stopped short: it did not find a minimum there,
// it only ran out of trials it could evaluate (each such trial shrank its
// step).
static int blockedByStoppedShort( FitData& fd, const std::vector<double>& trial, const double* p,
                                  const std::vector<double>& start, int n, int reason ) {
	if ( (int)trial.size() != n || (int)start.size() != n || !( reason == 1 || reason == 2 || reason == 5 ) )
		return 0;
	std::vector<unsigned char> logRate( (size_t)n, 0 );
	for ( int i = 0; i < n; i++ ) {
		ParamInfo* pi = fd.paramByFitIndex( i );
		logRate[(size_t)i] = pi && fd.isLogRate( *pi );
	}
	return levmarTrialNextToResult( trial.data(), p, start.data(), logRate.data(), n );
}

// The view of the first experiment's first fitted observable; for a model
// fit whose first experiment fits nothing (an equilibrium experiment may) an
// empty view, which the model's evaluation does not read.
static fitDataContextSingle firstExperimentView( FitData& fd ) {
	fitDataContext& ctx = fd.fitSystem->experiments.items[0]->fitContext;
	for ( int i = 0; i < FDC_FITOBSERVABLES_MAX; i++ )
		if ( ctx.fitObservable[i] ) return fitDataContextSingle( ctx, fd.nDataPointsToFit, &fd );
	assert( fd.fitFuncType == FT_MODEL && "fitObservable != -1" );
	fitDataContext none;
	memset( &none, 0, sizeof( none ) );
	none.fitObservable[0] = 1;
	return fitDataContextSingle( none, fd.nDataPointsToFit, &fd );
}

// Parameter values (and their last values) to put back: a failed fit puts
// them back, and so does the evaluation before sigma.
struct ParamSnapshot {
	std::vector<double> best, last;
	explicit ParamSnapshot( FitData& fd ) {
		for ( int i = 0; i < fd.paramCountAll(); i++ ) {
			best.push_back( fd.paramByOrder( i )->bestFitValue );
			last.push_back( fd.paramByOrder( i )->bestFitValueLast );
		}
	}
	void restore( FitData& fd ) {
		for ( int i = 0; i < fd.paramCountAll() && i < (int)best.size(); i++ ) {
			fd.paramByOrder( i )->bestFitValue = best[i];
			fd.paramByOrder( i )->bestFitValueLast = last[i];
		}
	}
};

// The log rates that the result p (n solver values) leaves within a hundred
// times of the floor (upper: of the ceiling), their names joined by ", ";
// empty when none.
static std::string logRatesAtEnd( FitData& fd, const double* p, int n, int upper ) {
	std::string names;
	for ( int i = 0; i < n; i++ ) {
		ParamInfo* pi = fd.paramByFitIndex( i );
		if ( !pi || !fd.isLogRate( *pi ) ) continue;
		if ( upper ? !( p[i] > log( kLogRateCeiling / 100 ) )
		           : !( p[i] < log( 100 * FitData::logRateFloor( *pi ) ) ) )
			continue;
		names += ( names.empty() ? "" : ", " ) + std::string( pi->name );
	}
	return names;
}

// ---------------------------------------------------------------- a run that ends at its start

// The share of |e|^2 that a Gauss-Newton step from a point would remove,
// |P e|^2 / |e|^2 with P the projection onto the directions its Jacobian J
// (N x n, row-major) determines, judged with the columns scaled to unit
// length (zmat_unitsvd.h): it depends neither on the parameters' units nor
// on the signal's. 0 when e is 0; 1 when J or e is not finite (nothing
// tells that the point is a minimum).
static double gaussNewtonGain( const std::vector<double>& J, const std::vector<double>& e, int n, int N ) {
	typedef Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> Rows;
	const Eigen::MatrixXd S = Eigen::Map<const Rows>( J.data(), N, n );
	const Eigen::Map<const Eigen::VectorXd> r( e.data(), N );
	if ( !S.allFinite() || !r.allFinite() ) return 1.0;
	const double total = r.squaredNorm();
	if ( !( total > 0.0 ) ) return 0.0;
	Eigen::VectorXd inverseNorm;
	const Eigen::JacobiSVD<Eigen::MatrixXd> svd = unitColumnSVD( S, Eigen::ComputeThinU, inverseNorm );
	const Eigen::VectorXd& sv = svd.singularValues();
	double gained = 0.0;
	for ( Eigen::Index i = 0; i < sv.size(); i++ )
		if ( unitSvdCounts( sv, i ) ) gained += std::pow( svd.matrixU().col( i ).dot( r ), 2 );
	return std::min( 1.0, gained / total );
}

// 1 when a closed-form fit's start p (n values) is no minimum: a
// Gauss-Newton step from there would gain more than eps2 of chi-square.
static int startIsNoMinimum( FitData& fd, fitDataContextSingle& view, double* p, int n, double eps2 ) {
	const int N = fd.nDataPointsToFit;
	std::vector<double> e( (size_t)N ), J( (size_t)N * n );
	if ( fitFuncs[fd.fitFuncType]( p, &view, e.data() ) || fitJacs[fd.fitFuncType]( p, &view, J.data() ) )
		return 1;
	const double gain = gaussNewtonGain( J, e, n, N );
	trace( "levmar: the run ended at its start, where a Gauss-Newton step would gain %g of chi2.\n", gain );
	return gain > std::max( eps2, 1e-14 );
}

// The failure of a run the solver ended with -1 (LevmarStop).
static const char* solverFailureText( int reason ) {
	switch ( reason ) {
	case LEVMAR_STOP_SINGULAR:
		return "the solver failed on a singular system";
	case LEVMAR_STOP_INVALID:
		return "the solver failed on an evaluation that was not finite";
	default:
		return "the solver failed";
	}
}

void levmarResultsToFitData( double* p, double* info, FitData& fd, fitDataContextSingle& view,
                             const double* equalityRows, int equalityCount ) {
	// Each independent equality row holds one free parameter: the fit has
	// that many fewer parameters of its own and that many more degrees of
	// freedom. (The run refused rows that were not independent.)
	const int held = equalityRows && equalityCount > 0 ? equalityCount : 0;
	int nFree = fd.paramCount( -1, 1, 0 ) - held;
	fd.degreesOfFreedom = fd.nDataPointsToFit - nFree;
	fd.chi2 = info[LEVMAR_INFO_ERR];
	{
		// Sigma compares the model with the data, and the model in hand is the
		// one of the last evaluation, often a rejected trial: evaluate it at the
		// final vector first (parameter values and their last values as they
		// were, the rest of the results are written below).
		// The errors of a model fit rest on a Jacobian of their own at the
		// final vector (see postFitCovarianceJacobian), made before that
		// evaluation: it simulates around the vector. Not inside ChiScape,
		// which reads no errors.
		ParamSnapshot values( fd );
		if ( fd.fitFuncType == FT_MODEL && fd.jacobianCopy && !gComputingChiScape && !fitRequest )
			postFitCovarianceJacobian( fd, p, fd.jacobianCopy );
		std::vector<double> scratch( (size_t)( fd.nDataPointsToFit > 0 ? fd.nDataPointsToFit : 1 ) );
		void* userData = fd.fitFuncType == FT_MODEL ? (void*)&fd : (void*)&view;
		fitFuncs[fd.fitFuncType]( p, userData, scratch.data() );
		values.restore( fd );
	}
	double scale = postFitComputeSigma( fd );
	postFitStatistics( fd, nFree );
	if ( fd.fitFuncType < FT_MODEL ) fd.jacobianCopy = view.jacobianCopy;
	postFitGetBestFitValuesAndErrors( p, fd, scale, held ? equalityRows : nullptr, held );
	postFitEvaluate( fd, view );
	// After a stop every trial is rejected, so the run may end on another
	// reason (the iteration limit) first: a stop is reported as such.
	const char* reason =
	    fitRequest ? "USER abort or timeout" : levmarStopReasonText( (int)info[LEVMAR_INFO_REASON] );
	fd.properties.putS( "fitStopReason", reason );
}

// "%3.2lf" of each product, joined by ", ".
static std::string joinedProducts( PathConstraints& pc ) {
	std::string out;
	char buf[64];
	for ( int i = 0; i < pc.products.count; i++ ) {
		snprintf( buf, sizeof( buf ), "%3.2lf", pc.products.items[i] );
		if ( i ) out += ", ";
		out += buf;
	}
	return out;
}

static void storeEqProducts( FitData& fd, PathConstraints& pc, const char* key ) {
	if ( !pc.system ) return;
	pc.computePathsEqProduct( &fd, 0 );
	fd.properties.putS( key, joinedProducts( pc ).c_str() );
	pc.computePathsEqProduct( nullptr, 0 );
}

// The statistics of an earlier fit, removed before a run: a run that fails
// or is refused leaves none behind to be read as its own.
static void clearFitStatistics( FitData& fd ) {
	fd.chi2 = fd.sigma = fd.gammaQ = 0;
	fd.degreesOfFreedom = 0;
	fd.covariance.clear();
	for ( int i = 0; i < fd.paramCountAll(); i++ )
		fd.paramByOrder( i )->stdErr = 0;
	for ( const char* key : { "errorsScaledBySigma", "BW_chi2mult", "NR_chi2mult", "AIC" } )
		fd.properties.putS( key, nullptr );
}

void fitLevmar( FitData& fd ) {
	assert( fd.fitSystem && fd.fitSystem->experiments.count > 0 && "a fit has an experiment" );
	assert( fd.fitFuncType > FT_NONE && fd.fitFuncType <= FT_MODEL && "fitFuncType 1..13" );
	fd.fnCallCount = fd.jacCallCount = 0;
	fd.jacobianCopy = nullptr;
	fd.properties.putS( "fitOverflow", nullptr );
	fd.properties.putS( "fitSimulationStoppedShort", nullptr );
	fd.properties.putS( "fitLogRateAtFloor", nullptr );
	fd.properties.putS( "fitLogRateAtCeiling", nullptr );
	fd.properties.putS( "fitFailure", nullptr );
	clearFitStatistics( fd );
	const int model = fd.fitFuncType == FT_MODEL;
	const RunSettings& rs = runSettings(); // the run's copy, fixed while it works
	const int box = rs.Vek_fitLevmarBox && model;
	const int cycles = box && rs.Vek_fitLevmarCycle, paths = box && rs.Vek_fitLevmarLinear;
	if ( ( cycles || paths ) && !fd.logRateParams ) {
		// The equality rows hold for ln k: bounded rate constants are solved so.
		trace( "levmar: cycle and path constraints hold for ln k, so bounded rate constants are fitted as "
		       "logarithms.\n" );
		fd.logRateParams = 1;
	}

	const int N = fd.nDataPointsToFit;
	double* p = nullptr;
	const int n = fd.createParamVectorFromParams( p, 0 );
	if ( n == 0 ) return;
	if ( n > N ) {
		::free( p );
		return;
	}
	ParamSnapshot before( fd );
	if ( model ) liftLogRatesFromZero( fd, p, n );
	const std::vector<double> start( p, p + n );
	const std::vector<double> maxStep = logRateSteps( fd, n );
	double *lb = nullptr, *ub = nullptr;
	fd.createParamBoundsVectors( lb, ub );
	fd.jacobianCopy = (double*)calloc( (size_t)N * (size_t)n, sizeof( double ) );
	assert( fd.jacobianCopy && "malloc failed in vek_fit_levmar" );

	fitDataContextSingle view = firstExperimentView( fd );
	view.jacobianCopy = fd.jacobianCopy;
	LevmarCallbackData cb = { fd.fitFuncType, &fd, fd.jacobianCopy, 0, 0, {} };
	if ( !model ) {
		KineticExperiment* e0 = fd.fitSystem->experiments.items[0];
		PMutexLock guard( e0->tracesLock );
		KineticTrace*& eval = e0->fitContext.evalTrace[view.observable];
		if ( !eval ) eval = new KineticTrace();
		eval->init( 1, view.nPoints, 0, 0 );
		view.evalTrace = eval;
		cb.userData = &view;
	}

	trace( "levmar options: %d, %d, %d, %d, %g, %g, %g, %g\n", rs.Vek_fitLevmarBox, rs.Vek_fitLevmarLn,
	       rs.Vek_fitLevmarCycle, rs.Vek_fitLevmarLinear, rs.Vek_fitLevmarInitialMu, rs.Vek_fitLevmarTol1,
	       rs.Vek_fitLevmarTol2, rs.Vek_fitLevmarTol3 );

	// The variant: 0 unconstrained, 1 box, 2 box and equality rows.
	int variant = box ? 1 : 0;
	double *A = nullptr, *b = nullptr;
	int k = 0;
	if ( cycles || paths ) {
		int ready = buildConstraintSystem( fd, n, cycles, paths, A, b, k );
		if ( ready == CONSTRAINTS_REFUSED ) variant = -1;
		if ( ready == CONSTRAINTS_READY ) variant = 2;
	}

	if ( variant >= 0 ) {
		double opts[LM_OPTS_SZ] = { rs.Vek_fitLevmarInitialMu, rs.Vek_fitLevmarTol1, rs.Vek_fitLevmarTol2,
		                            rs.Vek_fitLevmarTol3 };
		double info[LM_INFO_SZ] = {};
		size_t workSize = variant == 2 ? 2 * ( (size_t)N + n ) + (size_t)( n - k ) * ( N + 2 * n - k + 4 )
		                               : 2 * (size_t)N + (size_t)n * ( 4 + N + n );
		double* work = (double*)calloc( workSize, sizeof( double ) );
		assert( work && "malloc failed in vek_fit_levmar" );
		int r;
		if ( variant == 0 )
			r = dlevmar_der( levmarFuncAdapt, levmarJacoAdapt, p, nullptr, n, N, rs.Vek_fitLevmarMaxIter,
			                 opts, info, work, nullptr, &cb, maxStep.data() );
		else if ( variant == 1 )
			r = dlevmar_bc_der( levmarFuncAdapt, levmarJacoAdapt, p, nullptr, n, N, lb, ub, nullptr,
			                    rs.Vek_fitLevmarMaxIter, opts, info, work, nullptr, &cb, maxStep.data() );
		else
			r = dlevmar_blec_der( levmarFuncAdapt, levmarJacoAdapt, p, nullptr, n, N, lb, ub, A, b, k,
			                      nullptr, rs.Vek_fitLevmarMaxIter, opts, info, work, nullptr, &cb,
			                      maxStep.data() );
		::free( work );

		trace( "levmar(%d) stopped after %g iterations for reason %g (f:%g, j:%g)\n", r,
		       info[LEVMAR_INFO_ITER], info[LEVMAR_INFO_REASON], info[LEVMAR_INFO_NFEV],
		       info[LEVMAR_INFO_NJEV] );
		char status[128];
		snprintf( status, sizeof( status ), "iter:%g fn:%g jac:%g", info[LEVMAR_INFO_ITER],
		          info[LEVMAR_INFO_NFEV], info[LEVMAR_INFO_NJEV] );
		fd.properties.putS( "fitStopStatus", status );
		fd.properties.putI( "fitReturnValue", r );
		if ( cb.lastResult == 16 ) fd.properties.putI( "fitOverflow", 1 );

		// Failed on an evaluation whose simulation stopped short: no finite
		// error at the start or at an accepted point, or no trial left that
		// could be simulated to the end.
		std::string why = fd.properties.getS( "fitSimulationStoppedShort", "" );
		int stoppedShort = r == -1 && !fitRequest && info[LEVMAR_INFO_REASON] == LEVMAR_STOP_INVALID &&
		                   ( cb.lastResult == FIT_STOPPED_SHORT || cb.lastJacResult == FIT_STOPPED_SHORT ) &&
		                   !why.empty();
		if ( r >= 0 && !fitRequest && !why.empty() &&
		     blockedByStoppedShort( fd, cb.stoppedShortTrial, p, start, n, (int)info[LEVMAR_INFO_REASON] ) ) {
			trace(
			    "levmar: the run ended next to a trial whose simulation stopped short; it is no minimum.\n" );
			why = "no step from the last point could be simulated to its end (" + why + ")";
			fd.properties.putS( "fitSimulationStoppedShort", why.c_str() );
			fd.properties.putI( "fitReturnValue", r = -1 );
			stoppedShort = 1;
		}
		const int stopReason = (int)info[LEVMAR_INFO_REASON];
		std::string atStart;
		if ( r >= 0 && !fitRequest && !model && std::equal( start.begin(), start.end(), p ) &&
		     startIsNoMinimum( fd, view, p, n, rs.Vek_fitLevmarTol2 ) ) {
			// Never shown as a result: the fit did not move from its guesses.
			atStart = std::string( "the fit stopped at its starting values (" ) +
			          levmarStopReasonText( stopReason ) + "), which are not the minimum";
			trace( "levmar: %s.\n", atStart.c_str() );
			fd.properties.putS( "fitFailure", atStart.c_str() );
			fd.properties.putI( "fitReturnValue", r = -1 );
		} else if ( r == -1 && !fitRequest && !stoppedShort ) {
			fd.properties.putS( "fitFailure", solverFailureText( stopReason ) );
		}
		if ( r == -1 && !fitRequest ) {
			// A failed run leaves the parameters as they were before it.
			before.restore( fd );
			fd.properties.putS( "fitStopReason", stoppedShort      ? why.c_str()
			                                     : atStart.empty() ? "ERROR, see console."
			                                                       : atStart.c_str() );
		} else {
			const int converged = info[LEVMAR_INFO_REASON] == LEVMAR_STOP_GRADIENT ||
			                      info[LEVMAR_INFO_REASON] == LEVMAR_STOP_STEP;
			const int look = model && converged && !fitRequest;
			const std::string floor = look ? logRatesAtEnd( fd, p, n, 0 ) : "";
			const std::string ceiling = look ? logRatesAtEnd( fd, p, n, 1 ) : "";
			levmarResultsToFitData( p, info, fd, view, variant == 2 ? A : nullptr, variant == 2 ? k : 0 );
			if ( variant == 2 && model && !gComputingChiScape ) {
				if ( cycles ) storeEqProducts( fd, kSystemCycles, "cycleEqProduct" );
				if ( paths ) storeEqProducts( fd, kSystemPaths, "pathEqProduct" );
			}
			std::string reason;
			if ( !floor.empty() ) {
				trace( "levmar: %s ended next to 1e-15 of its start, the least value of a rate fitted as ln "
				       "k: not converged.\n",
				       floor.c_str() );
				reason = floor +
				         " ended next to 1e-15 of its start, the least value a fit in log parameters gives, "
				         "where it can neither tell a rate from 0 nor move it";
				fd.properties.putS( "fitLogRateAtFloor", floor.c_str() );
			}
			if ( !ceiling.empty() ) {
				trace( "levmar: %s ended next to 1e15, the largest value of a rate fitted as ln k: not "
				       "converged.\n",
				       ceiling.c_str() );
				reason +=
				    ( reason.empty() ? "" : "; " ) + ceiling +
				    " ended next to 1e15, the largest value a fit in log parameters gives, where it can "
				    "neither tell a rate from an infinitely fast one nor move it";
				fd.properties.putS( "fitLogRateAtCeiling", ceiling.c_str() );
			}
			if ( !reason.empty() ) fd.properties.putS( "fitStopReason", reason.c_str() );
		}
		// Trials rejected on the way leave no reason behind.
		if ( !stoppedShort ) fd.properties.putS( "fitSimulationStoppedShort", nullptr );
	}

	::free( p );
	::free( lb );
	::free( ub );
	::free( A );
	::free( b );
	::free( fd.jacobianCopy );
	fd.jacobianCopy = nullptr;
}
