// vek_fitstats: what is left to do when the solver has finished — sigma of
// the data, the goodness-of-fit probability, the chi-square multiplier of
// the 95 % joint confidence region, covariance, best-fit values and errors,
// and the evaluation of the result (the drawn curve of a closed-form fit
// with its exponential terms in order, or a fresh simulation of the model)
// — and the evaluation of a fit at its starting values.
//
// A quantity that cannot be computed is left out, never stored infinite:
// with fewer than two data points sigma is 0 and errors scaled by it are 0
// (the errors' "not computable"); a confidence multiplier that would be
// infinite is absent.
#include "vek_fitstats.h"

#include "kineticbase.h"
#include "specfunc.h"
#include "vek_fitfuncs.h"
#include "vek_fitresidual.h"
#include "vek_runsettings.h"
#include "vek_svdcoef.h"
#include "ztrace.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <utility>
#include <vector>

// Points of a drawn curve.
static const int kCurvePoints = 200;

static bool isAnalytic( int type ) {
	return type >= 1 && type <= 12;
}

// Calls fn( experiment, context, observable, index, j ) for every point the
// residual compares (index in the data trace, j counted from the fit
// window's first point), in residual order: each experiment its own number
// of entries, so that a stale count left in a context is never walked. An
// experiment whose entries come from its spectral residuals calls
// spectral( context, n ) instead.
template <class Fn, class Spectral>
static void forResidualPoints( FitData& fd, Fn&& fn, Spectral&& spectral ) {
	KineticSystem* sys = fd.fitSystem;
	int offset = 0;
	for ( int x = 0; sys && x < sys->experiments.count; x++ ) {
		KineticExperiment* e = sys->experiments.items[x];
		fitDataContext& ctx = e->fitContext;
		int n = experimentResidualPoints( e, offset, fd.nDataPointsToFit );
		if ( ctx.spectralResiduals )
			spectral( ctx, n );
		else
			forEachResidualPoint( e, n, [&]( int l, int j, int index, int ) { fn( e, ctx, l, index, j ); } );
		offset += n;
	}
}

// 1 when every fitted observable is unweighted (none counts as unweighted).
static int allUnweighted( FitData& fd ) {
	int all = 1;
	forResidualPoints(
	    fd,
	    [&]( KineticExperiment*, fitDataContext& ctx, int l, int, int ) {
		    if ( getEffectiveNormalizeType( &fd, ctx.dataTrace[l] ) != NT_None ) all = 0;
	    },
	    []( fitDataContext&, int ) {} );
	return all;
}

double postFitComputeSigma( FitData& fd ) {
	int N = fd.nDataPointsToFit;
	fd.properties.putS( "errorsScaledBySigma", nullptr );
	if ( allUnweighted( fd ) ) {
		if ( N - 1 <= 0 ) {
			// No spread can be estimated from one point: sigma and the errors
			// scaled by it are not computable.
			fd.sigma = 0;
			trace( "sigma: not computable from %d data point(s)\n", N );
			return 0.0;
		}
		fd.sigma = sqrt( 1.0 / ( N - 1 ) ) * sqrt( fd.chi2 );
		fd.properties.putI( "errorsScaledBySigma", 1 );
		return fd.sigma;
	}

	// Weighted data: sigma is the spread of the raw (unweighted) residuals.
	double sum = 0;
	int count = 0;
	forResidualPoints(
	    fd,
	    [&]( KineticExperiment* e, fitDataContext& ctx, int i, int t, int j ) {
		    KineticTrace* d = ctx.dataTrace[i];
		    KineticTrace* ev = ctx.evalTrace[i];
		    double y = d->data[(size_t)t * d->rows + ctx.dataSignal[i]], m;
		    if ( fd.fitFuncType == FT_MODEL ) {
			    m = e->getTraceOCSLERP( d->time[t], i, isEquilibriumOrPulseChase( e ) );
		    } else {
			    assert( ev && j < ev->cols && "curve at every fitted point" );
			    m = ev->data[(size_t)j * ev->rows];
		    }
		    sum += ( m - y ) * ( m - y );
		    count++;
	    },
	    [&]( fitDataContext& ctx, int n ) {
		    for ( int k = 0; k < n; k++ )
			    sum += ctx.spectralResiduals[k] * ctx.spectralResiduals[k];
		    count += n;
	    } );
	if ( count != N ) {
		// Data traces shorter than the counts of the set-up: the spread is
		// that of the points there are.
		trace( "sigma: %d of %d data points compared.\n", count, N );
		N = count;
	}
	printf( "sigma: sse=%g, ndata=%d\n", sum, N );
	if ( N - 1 <= 0 ) {
		fd.sigma = 0;
		trace( "sigma: not computable from %d data point(s)\n", N );
	} else {
		fd.sigma = sqrt( sum / ( N - 1 ) );
	}
	return 1.0;
}

void postFitStatistics( FitData& fd, int nFitted ) {
	fd.properties.putS( "BW_chi2mult", nullptr );
	fd.properties.putS( "NR_chi2mult", nullptr );
	fd.properties.putS( "AIC", nullptr );
	int nu = fd.degreesOfFreedom;
	if ( !( fd.chi2 >= 0 ) || nu <= 0 ) return;
	fd.gammaQ = specGammaQ( 0.5 * nu, 0.5 * fd.chi2 );
	trace( "gammaQ for the fit (%s) is %g\n", "NR3", fd.gammaQ );
	if ( nFitted <= 0 ) return;
	// The 95 % quantile of F(nFitted, nu): x with I_x(nFitted/2, nu/2) = 0.95,
	// F = nu x / (nFitted (1 - x)).
	double F = specFDistQuantile( nFitted, nu, 0.95 );
	if ( !std::isfinite( F ) ) return;
	fd.properties.putD( "BW_chi2mult", 1.0 + (double)nFitted / nu * F );
}

// ---------------------------------------------------------------- the errors' Jacobian
//
// The solver's own Jacobian steers it: one-sided differences a tenth of each
// value wide. Its last one is no measure of the errors: in a flat, curved
// valley (parameters correlated to 0.99 and beyond) the curvature that a
// one-sided step takes in shifts the small singular values of J, and with
// them the errors, by a factor of two. The errors rest on central
// differences instead: their error is of the second order in the step (a
// hundredth: some 1e-4 of a column where a one-sided step of a tenth was off
// by half), and a step that size keeps the integrator's noise (its
// tolerance, relative, over the step) far below that.

static const double kCovarianceStep = 1e-2; // in ln k, or relative to the value

int postFitCovarianceJacobian( FitData& fd, const double* p, double* J ) {
	const int n = fd.paramCount( -1, 1, 0 ), N = fd.nDataPointsToFit;
	if ( n <= 0 || N <= 0 || fd.fitFuncType != FT_MODEL ) return 0;
	std::vector<double> q( p, p + n ), up( (size_t)N ), down( (size_t)N ), at, column( (size_t)N * n );
	auto residuals = [&]( std::vector<double>& e ) {
		if ( func_model_piecewise( q.data(), &fd, e.data() ) ) return 0;
		for ( double v : e )
			if ( !std::isfinite( v ) ) return 0;
		return 1;
	};
	int ok = 1;
	for ( int c = 0; c < n && ok; c++ ) {
		ParamInfo* pi = fd.paramByFitIndex( c );
		assert( pi && "a parameter at every fit index" );
		const int logRate = fd.isLogRate( *pi );
		double h = logRate ? kCovarianceStep : kCovarianceStep * fabs( p[c] );
		if ( !( h > 0.0 ) ) h = runSettings().Vek_fitMinParamDelta;
		// One-sided into the box where a step would leave it (in a box
		// narrower than two steps, all the way to its farther side).
		int forward = 1, backward = 1;
		if ( pi->constraint == CT_BOUNDED && pi->lowerBound < pi->upperBound ) {
			const double roomUp = pi->upperBound - p[c], roomDown = p[c] - pi->lowerBound;
			forward = roomUp >= h;
			backward = roomDown >= h;
			if ( !forward && !backward ) {
				forward = roomUp >= roomDown;
				backward = !forward;
				h = forward ? roomUp : roomDown;
			}
		}
		if ( !( h > 0.0 ) ) {
			ok = 0; // a vector outside its box: no difference to take
			break;
		}
		if ( ( !forward || !backward ) && at.empty() ) {
			at.resize( (size_t)N );
			q.assign( p, p + n );
			ok = residuals( at );
			if ( !ok ) break;
		}
		q.assign( p, p + n );
		q[c] = p[c] + ( forward ? h : 0.0 );
		ok = forward ? residuals( up ) : 1;
		if ( !forward ) up = at;
		q[c] = p[c] - ( backward ? h : 0.0 );
		if ( ok ) ok = backward ? residuals( down ) : 1;
		if ( !backward ) down = at;
		const double width = ( forward ? h : 0.0 ) + ( backward ? h : 0.0 );
		for ( int r = 0; r < N && ok; r++ )
			column[(size_t)r * n + c] = ( up[r] - down[r] ) / width;
	}
	if ( !ok ) {
		trace( "errors: a simulation near the best fit failed; the errors rest on the solver's last "
		       "Jacobian\n" );
		return 0;
	}
	memcpy( J, column.data(), sizeof( double ) * column.size() );
	return 1;
}

void postFitGetBestFitValuesAndErrors( double* p, FitData& fd, double scale, const double* equalityRows,
                                       int equalityCount ) {
	if ( fd.jacobianCopy ) fd.computeCovarFromJacobian( p, fd.jacobianCopy, 1, equalityRows, equalityCount );
	fd.updateParamsFromParamVector( p );
	int n = fd.paramCount( -1, 1, 0 );
	if ( fd.covarianceSize() == n ) {
		fd.updateParamErrorsFromCovar( scale );
		return;
	}
	// No covariance for these parameters: their errors are not computable.
	for ( int i = 0; i < fd.paramCountAll(); i++ )
		fd.paramByOrder( i )->stdErr = 0;
	fd.computeRatioParamValues();
}

void postFitEvaluate( FitData& fd, fitDataContextSingle& single ) {
	if ( isAnalytic( fd.fitFuncType ) ) {
		evaluateFitFunction( fd, &single );
		sortRates( fd );
		return;
	}
	postFitSimulateModel( fd );
}

void postFitSimulateModel( FitData& fd ) {
	if ( fd.fitFuncType != FT_MODEL || !fd.fitSystem ) return;
	KineticSystem* sys = fd.fitSystem;
	fd.copyBestFitValuesToKineticSystem( *sys );
	{
		PMutexLock guard( sys->simulationLock );
		if ( !sys->vmd ) sys->compile();
		sys->simulate( 1, -1 );
	}
	updateSVDAmplitudeCoefficients( sys, &fd );
}

void evaluateFitFunction( FitData& fd, fitDataContextSingle* single ) {
	if ( !single || !isAnalytic( fd.fitFuncType ) || !single->evalTrace ) return;
	// The curve is made aside and moved in under the trace lock of the
	// fit system's first experiment, which the plots take to draw it.
	KineticTrace* ev = single->evalTrace;
	KineticTrace curve( 1, kCurvePoints );
	single->evalTrace = &curve;
	single->evaluateMode = 1;
	double* p = nullptr;
	if ( fd.createParamVectorFromParams( p, 1 ) > 0 ) fitFuncs[fd.fitFuncType]( p, single, nullptr );
	single->evaluateMode = 0;
	single->evalTrace = ev;
	free( p );
	// The curve's time axis starts where the fitted mixing step starts.
	KineticSystem* sys = fd.fitSystem;
	KineticExperiment* first = sys && sys->experiments.count > 0 ? sys->experiments.items[0] : nullptr;
	if ( first ) {
		int m = first->mixstepDomain;
		if ( m >= 0 && m < first->mixstepCount ) {
			double start, end, dilution;
			first->mixstepInfo( m, start, end, dilution );
			for ( int k = 0; k < curve.cols; k++ )
				curve.time[k] += start;
		}
	}
	PMutexLock guard( first ? &first->tracesLock : nullptr );
	ev->copy( curve );
}

// Swaps rows a and b and columns a and b of a square covariance matrix of
// floats or doubles; nothing when either index lies outside it.
template <class T> static void swapRowsAndColumns( ZMat& c, int a, int b, T& ( ZMat::*at )(int, int)) {
	for ( int k = 0; k < c.cols; k++ )
		std::swap( ( c.*at )( a, k ), ( c.*at )( b, k ) );
	for ( int k = 0; k < c.rows; k++ )
		std::swap( ( c.*at )( k, a ), ( c.*at )( k, b ) );
}
static void swapCovariance( ZMat& c, int a, int b ) {
	if ( a == b || a < 0 || b < 0 || a >= c.rows || b >= c.rows || a >= c.cols || b >= c.cols ) return;
	if ( c.type == zmatF64 )
		swapRowsAndColumns( c, a, b, &ZMat::getD );
	else if ( c.type == zmatF32 )
		swapRowsAndColumns( c, a, b, &ZMat::getF );
}

void sortRates( FitData& fd ) {
	int n;
	switch ( fd.fitFuncType ) {
	case 3:
	case 7:
		n = 2;
		break;
	case 4:
	case 8:
		n = 3;
		break;
	case 5:
		n = 4;
		break;
	default:
		return;
	}
	if ( fd.paramCountAll() < 2 * n ) return;
	// Term k: amplitude at order 2k, rate at 2k + 1.
	for ( int i = 0; i < n - 1; i++ )
		for ( int j = i + 1; j < n; j++ ) {
			ParamInfo* rateI = fd.paramByOrder( 2 * i + 1 );
			ParamInfo* rateJ = fd.paramByOrder( 2 * j + 1 );
			if ( !( rateJ->bestFitValue > rateI->bestFitValue ) ) continue;
			ParamInfo* ampI = fd.paramByOrder( 2 * i );
			ParamInfo* ampJ = fd.paramByOrder( 2 * j );
			// The names keep their fit indices, so the covariance follows the
			// values: its rows and columns swap with the terms.
			swapCovariance( fd.covariance, ampI->fitIndex, ampJ->fitIndex );
			swapCovariance( fd.covariance, rateI->fitIndex, rateJ->fitIndex );
			fd.swapParamDataPreservingNames( *ampI, *ampJ );
			fd.swapParamDataPreservingNames( *rateI, *rateJ );
		}
}

double evaluateFitFunctionAtInitialParamGuesses( FitData& fd, KineticTrace* trace ) {
	int N = fd.nDataPointsToFit, type = fd.fitFuncType;
	KineticSystem* sys = fd.fitSystem;
	if ( !( isAnalytic( type ) || type == FT_MODEL ) || !sys || sys->experiments.count < 1 ) {
		::trace( "No fit to evaluate at its starting values (type %d).\n", type );
		return 0.0;
	}
	if ( N <= 0 ) return fd.chi2 = 0.0;
	double* p = nullptr;
	int nFree = fd.createParamVectorFromParams( p, 0 );
	std::vector<double> e( (size_t)N, 0.0 );
	if ( type == FT_MODEL ) {
		if ( func_model_piecewise( p, &fd, e.data() ) == FIT_STOPPED_SHORT ) {
			// No model past where the simulation ended: no sum to give.
			free( p );
			return fd.chi2 = HUGE_VAL;
		}
	} else {
		fitDataContext& ctx = sys->experiments.items[0]->fitContext;
		int fitted = 0;
		for ( int i = 0; i < FDC_FITOBSERVABLES_MAX; i++ )
			fitted |= ctx.fitObservable[i];
		if ( !fitted ) {
			::trace( "No observable to evaluate at the starting values.\n" );
			free( p );
			return 0.0;
		}
		fitDataContextSingle view( ctx, N, &fd );
		if ( trace ) view.evalTrace = trace;
		if ( nFree > 0 ) fitFuncs[type]( p, &view, e.data() );
	}
	fd.chi2 = sum_squares( e.data(), N );
	free( p );
	return fd.chi2;
}

double sum_squares( double* a, int n ) {
	double s = 0;
	for ( int k = 0; k < n; k++ )
		s += a[k] * a[k];
	return s;
}
