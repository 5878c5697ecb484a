// vek_fitresidual: the residual and Jacobian of a mechanism fit.
//
// The residual function simulates every experiment of the fit's own system
// with the trial parameters and compares each fitted observable with its data
// points, one residual per point:
//   r = s * (m - y) * w / sigma
// m the model interpolated at the data time, y the data, w the square root of
// the experiment's "fitWeight" (only when the system has several
// experiments), sigma from the observable's normalize type, and s = -1 when
// the fit wants data minus model. The Jacobian perturbs one fitted parameter
// at a time in the fit's second system (jacSystem), so the current simulation
// in fitSystem stays valid for every column, and takes backward differences
// of the simulated observables; each column is the derivative of the unsigned
// model term with respect to the solver variable of its parameter.
//
// A simulation that stops short of its experiment's end (its integration
// failed, or its trial budget ran out) holds no model past where it ended:
// an evaluation with one, of the residual or of a Jacobian column, fails
// (FIT_STOPPED_SHORT) with the reason in the fit record's
// "fitSimulationStoppedShort", and writes nothing. The solver takes a trial
// point whose residual failed as one it cannot use.
//
// Residual order: experiments of fitSystem in list order, within one its
// fitted observables in index order, within one observable its points from
// firstPoint on. Each experiment occupies exactly its "nDataPointsToFit"
// entries (written by the context set-up), whatever stale counts its context
// may hold for observables the set-up never reached.
#include "_vek.h"
#include "kineticbase.h"
#include "kineticbase_util.h"
#include "vek_compspectra.h"
#include "vek_exp.h"
#include "vek_fitfuncs.h"
#include "vek_fitresidual.h"
#include "vek_threadpool.h"
#include "vek_runsettings.h"
#include "vek_svdcoef.h"
#include "ztrace.h"

#include <ctype.h>
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <cmath>
#include <vector>

// ---------------------------------------------------------------- shared pieces

int experimentResidualPoints( KineticExperiment* e, int offset, int N ) {
	int n = e->properties.getI( "nDataPointsToFit", 0 );
	if ( n > N - offset ) n = N - offset;
	return n > 0 ? n : 0;
}

// Weight of an experiment's residuals: the root of "fitWeight" when the
// system has two or more experiments.
static double experimentWeight( KineticExperiment* e, int experimentCount ) {
	return experimentCount >= 2 ? sqrt( e->properties.getD( "fitWeight", 1.0 ) ) : 1.0;
}

// How one fitted observable's residuals are divided.
struct ObservableScale {
	int type;      // the effective normalize type
	double sigma0; // the one value of the types other than None and Sigma
	int first;     // type Sigma: the sigmas of the points from the first fitted one
	std::vector<double> sigmas;
};

static ObservableScale observableScale( FitData& fd, fitDataContext& c, int l ) {
	ObservableScale s;
	KineticTrace* d = c.dataTrace[l];
	s.type = getEffectiveNormalizeType( &fd, d );
	s.sigma0 = d->getSigma( c.firstPoint[l], c.dataSignal[l], s.type, 1.0 );
	s.first = c.firstPoint[l];
	// A point's sigma of 0 or not a number takes its neighbours' (in one
	// pass over the observable's points, not a search per point).
	if ( s.type == NT_Sigma && d->sigma && c.nPoints[l] > 0 ) {
		s.sigmas.resize( (size_t)c.nPoints[l] );
		d->getSigmasOfRow( c.dataSignal[l], s.first, c.nPoints[l], s.sigmas.data(), 1.0 );
	}
	return s;
}

static double pointSigma( const ObservableScale& s, KineticTrace* data, int index, int row ) {
	if ( s.type == NT_None ) return 1.0;
	if ( s.type == NT_Sigma ) {
		size_t j = (size_t)( index - s.first );
		return index >= s.first && j < s.sigmas.size() ? s.sigmas[j]
		                                               : data->getSigma( index, row, NT_Sigma, 1.0 );
	}
	return s.sigma0;
}

normalizeType getEffectiveNormalizeType( FitData* fd, KineticTrace* data ) {
	if ( fd->forceHomogenousNormalization || runSettings().Vek_fitWhichFitter >= 2 )
		return (normalizeType)fd->normalizeType;
	int type = data->properties.getI( "sigmaNormalizeTypeForFit", -1 );
	if ( type == NT_Invalid ) type = data->getSigmaBestNormalizeTypeAvailable();
	return (normalizeType)type;
}

void matrix_set( int row, double* a, int cols, int col, double v ) {
	a[(size_t)row * cols + col] = v;
}

double matrix_get( int row, double* a, int cols, int col ) {
	return a[(size_t)row * cols + col];
}

void print_jacobian( double* J, int rows, int cols ) {
	char cell[64];
	for ( int r = 0; r < rows && r < 100; r++ ) {
		for ( int c = 0; c < cols; c++ ) {
			snprintf( cell, sizeof( cell ), "%g", matrix_get( r, J, cols, c ) );
			printf( "%-10s", cell );
		}
		printf( "\n" );
	}
}

// ---------------------------------------------------------------- stopped short

// The name a reader knows an experiment by: its own, but a titration's or a
// chase's partner goes by its master's, without the series letter.
static std::string readerName( KineticExperiment* e ) {
	KineticExperiment* m = e->getSeriesMaster();
	if ( m && m != e &&
	     ( m->properties.getI( "isEquilibrium", 0 ) || m->properties.getI( "isPulseChase", 0 ) ) ) {
		std::string name = experimentNameWithoutSeriesSuffix( m, "" );
		if ( !name.empty() ) return name;
	}
	std::string name = kineticTableText( e->properties, "name", "" );
	return name.empty() ? kineticFormat( "experiment %d", e->id ) : name;
}

std::string simulationStoppedShortReason( KineticSystem& s ) {
	for ( int k = 0; k < s.experiments.count; k++ ) {
		KineticExperiment* x = s.experiments.items[k];
		if ( !s.simulationStoppedShortGet( x ) ) continue;
		std::string where = s.simulationStoppedShortWhere( x ), why = s.simulationStoppedShortWhy( x );
		return "the simulation of " + readerName( x ) + " stopped short" +
		       ( where.empty() ? "" : " " + where ) + ( why.empty() ? "" : ": " + why );
	}
	return "";
}

// 1 when a simulation of s stopped short: the evaluation fails with the
// reason in the record and a trace line of what was evaluated.
static int evaluationStoppedShort( FitData& fd, KineticSystem& s, const char* what ) {
	std::string reason = simulationStoppedShortReason( s );
	if ( reason.empty() ) return 0;
	fd.properties.putS( "fitSimulationStoppedShort", reason.c_str() );
	trace( "fit: %s is not used: %s.\n", what, reason.c_str() );
	return 1;
}

// ---------------------------------------------------------------- residual

int func_model_piecewise( const double* p, void* fitData, double* e ) {
	if ( fitRequest ) return -1;
	FitData& fd = *(FitData*)fitData;
	fd.fnCallCount++;
	assert( fd.fitSystem && "the model fit has its system" );
	KineticSystem& sys = *fd.fitSystem;
	if ( !sys.vmd ) {
		PMutexLock guard( sys.simulationLock );
		sys.compile();
		trace( "*** compiled vmd\n" );
	}
	fd.updateParamsFromParamVector( p );
	fd.copyBestFitValuesToKineticSystem( sys );
	{
		PMutexLock guard( sys.simulationLock );
		sys.simulate( 1, -1 );
	}
	if ( evaluationStoppedShort( fd, sys, "the trial point" ) ) return FIT_STOPPED_SHORT;
	solveLinearSystemsForSpectra( &sys, e, fd.residualsDataMinusModel );

	const double sign = fd.residualsDataMinusModel ? -1.0 : 1.0;
	const int wholeSpectrum = wholeSpectrumFitOn();
	int offset = 0, maxColsExceeded = 0;
	double sse = 0.0;
	for ( int k = 0; k < sys.experiments.count; k++ ) {
		KineticExperiment* x = sys.experiments.items[k];
		int n = experimentResidualPoints( x, offset, fd.nDataPointsToFit );
		if ( isSpectralExperiment( x, wholeSpectrum ) ) {
			offset += n;
			continue;
		}
		if ( fitRequest ) break;
		if ( gComputingChiScape && x->traceOC.cols > 4096 ) {
			trace( ">>> trialExp cols is %d, so will return overflow condition.\n", x->traceOC.cols );
			maxColsExceeded = 1;
			break;
		}
		const double w = experimentWeight( x, sys.experiments.count );
		const int whole = isEquilibriumOrPulseChase( x );
		fitDataContext& c = x->fitContext;
		ObservableScale scale = {};
		int scaleOf = -1;
		forEachResidualPoint( x, n, [&]( int l, int, int index, int row ) {
			if ( l != scaleOf ) scale = observableScale( fd, c, l ), scaleOf = l;
			KineticTrace* d = c.dataTrace[l];
			double t = d->time[index];
			double y = d->data[(size_t)index * d->rows + c.dataSignal[l]];
			double m = x->getTraceOCSLERP( t, l, whole );
			double r = sign * ( m - y ) * w / pointSigma( scale, d, index, c.dataSignal[l] );
			e[offset + row] = r;
			sse += r * r;
		} );
		offset += n;
	}
	if ( runSettings().Vek_fitVerbose ) trace( "model_piecewise: sseErr=%g\n", sse );

	// A parameter that ran away makes the simulation meaningless.
	ParamInfo* largest = nullptr;
	double largestValue = -1e201;
	for ( int i = 0; i < fd.paramCountAll(); i++ ) {
		ParamInfo* pi = fd.paramByOrder( i );
		if ( pi && pi->bestFitValue > largestValue ) largest = pi, largestValue = pi->bestFitValue;
	}
	if ( largest && largestValue > 1e15 ) {
		printf( "Overflow: %s trial value of %g rejected.\n", largest->name, largestValue );
		return 16;
	}
	if ( maxColsExceeded ) {
		trace( "Overflow: maxCols exceeded for current paramset.\n" );
		return 16;
	}
	return 0;
}

// ---------------------------------------------------------------- Jacobian

// The finite-difference step h of a parameter of value v (the Jacobian
// differences the model at v - h). The step follows the size of the value,
// so that the same data in another unit of time (every time multiplied by
// F, every rate divided by F) are differenced over the same fraction of
// every rate and the fit takes the same course: h = s v, where s is
// Vek_fitFiniteDiffScale divided by 10 for each step of `refits` (the refit
// count and the driver's refinement pass together), twice at most. The
// perturbed value v (1 - s) keeps the sign of v and never crosses 0. A step
// is never smaller than Vek_fitMinParamDelta times |v|.
//
// Only a value with no size to scale from gets an absolute step: a value at
// 0, or one so small that s v underflows or v - h is v itself, moves by
// Vek_fitMinParamDelta, so its column is not zero and the solver can move
// it. A root-transformed parameter at 0 moves by the scale s (at least
// Vek_fitMinParamDelta), its column the secant in its solver variable
// (chainFactor). With Vek_fitSmallRateScaling off the older absolute step
// stays: a value below the scale (a negative one too) moves up by the scale
// itself (at least Vek_fitMinParamDelta).
//
// The step goes to the side where the perturbed value stays inside what the
// parameter may take (its box, or its sign for a root-transformed one), so a
// parameter sitting on a bound is differenced into the feasible side.
static double jacobianStep( FitData& fd, const ParamInfo& pi, int refits ) {
	const double v = pi.bestFitValue;
	double s = runSettings().Vek_fitFiniteDiffScale;
	if ( refits > 2 ) refits = 2;
	for ( int r = 0; r < refits; r++ )
		s /= 10.0;
	const double least = runSettings().Vek_fitMinParamDelta;
	const int rootAtZero = ( pi.constraint == CT_POSITIVE || pi.constraint == CT_NEGATIVE ) && v == 0.0;
	double h;
	if ( rootAtZero || ( !runSettings().Vek_fitSmallRateScaling && v < s ) ) {
		h = s > least ? -s : -least;
	} else {
		h = s * v;
		if ( fabs( h ) < least * fabs( v ) ) h = least * v;
		if ( !( fabs( h ) >= DBL_MIN ) || !std::isfinite( h ) || v - h == v ) h = -least;
	}

	// What the parameter may take, in its own units.
	double lo = -INFINITY, hi = INFINITY;
	if ( pi.constraint == CT_POSITIVE ) {
		lo = 0.0;
	} else if ( pi.constraint == CT_NEGATIVE ) {
		hi = 0.0;
	} else if ( pi.constraint == CT_BOUNDED && pi.lowerBound < pi.upperBound ) {
		const int logRate = fd.isLogRate( pi );
		lo = logRate ? exp( pi.lowerBound ) : pi.lowerBound;
		hi = logRate ? exp( pi.upperBound ) : pi.upperBound;
	}
	auto inside = [&]( double x ) { return x >= lo && x <= hi; };
	if ( inside( v ) && !inside( v - h ) && inside( v + h ) ) h = -h;
	return h;
}

// d value / d solver variable q of a parameter: the inverse of the transform
// the solver vector uses (e^q for a log-fitted rate constant, 2q for a
// positive root, -2q for a negative one). A root-transformed parameter at
// q = 0 has no slope there: its factor is the secant over the step h, from
// q to the root of the perturbed value v - h, so that its column is that of
// a finite difference in q and the solver can move it off 0.
static double chainFactor( FitData& fd, ParamInfo& pi, double q, double v, double h ) {
	if ( fd.isLogRate( pi ) ) return exp( q );
	if ( pi.constraint == CT_POSITIVE || pi.constraint == CT_NEGATIVE ) {
		if ( q == 0.0 ) {
			const double qh = sqrt( fabs( v - h ) );
			return qh > 0.0 ? h / ( q - qh ) : 0.0;
		}
		return pi.constraint == CT_POSITIVE ? 2.0 * q : -2.0 * q;
	}
	return 1.0;
}

int jac_model_piecewise( const double* p, void* fitData, double* J ) {
	if ( fitRequest ) return -1;
	FitData& fd = *(FitData*)fitData;
	fd.jacCallCount++;
	assert( fd.fitSystem && fd.jacSystem && "the model fit has both systems" );
	KineticSystem& fitSys = *fd.fitSystem;
	KineticSystem& jacSys = *fd.jacSystem;
	assert( jacSys.experiments.count >= fitSys.experiments.count && "jacSystem mirrors fitSystem" );
	// Every column is a difference from the fit system's simulation: one that
	// stopped short is no model to differ from.
	if ( evaluationStoppedShort( fd, fitSys, "the Jacobian's point" ) ) return FIT_STOPPED_SHORT;
	FitData copy( fd );
	const int N = fd.nDataPointsToFit;
	const int m = fd.paramCount( -1, 1, 0 );
	memset( J, 0, sizeof( double ) * (size_t)N * (size_t)m );
	std::vector<double> spectral;
	const int wholeSpectrum = wholeSpectrumFitOn();
	if ( wholeSpectrum ) spectral.assign( (size_t)N, 0.0 );
	// The spectral residuals at the current point, copied before any
	// perturbed solve: a solve records where it wrote in the experiment's
	// context, which must not turn the current entries into the perturbed ones.
	std::vector<double> currentSpectral;
	if ( wholeSpectrum ) {
		currentSpectral.assign( (size_t)N, 0.0 );
		int offset = 0;
		for ( int k = 0; k < fitSys.experiments.count; k++ ) {
			KineticExperiment* E = fitSys.experiments.items[k];
			const int n = experimentResidualPoints( E, offset, N );
			if ( isSpectralExperiment( E, wholeSpectrum ) && E->fitContext.spectralResiduals )
				memcpy( currentSpectral.data() + offset, E->fitContext.spectralResiduals,
				        sizeof( double ) * (size_t)n );
			offset += n;
		}
	}
	if ( !jacSys.vmd ) {
		PMutexLock guard( jacSys.simulationLock );
		jacSys.compile();
	}
	const int refits = ( gRefitCount > 0 ? gRefitCount : 0 ) + fd.refinementPass;

	for ( int i = 0; i < m; i++ ) {
		ParamInfo* pi = copy.paramByFitIndex( i );
		assert( pi && "a parameter at every fit index" );
		const double v = pi->bestFitValue;
		const double h = jacobianStep( fd, *pi, refits );
		pi->bestFitValue = v - h;
		copy.computeRatioParamValues();
		copy.copyBestFitValuesToKineticSystem( jacSys );
		{
			PMutexLock guard( jacSys.simulationLock );
			jacSys.simulate( 1, -1 );
		}
		if ( evaluationStoppedShort( fd, jacSys, "the Jacobian's difference step" ) ) {
			pi->bestFitValue = v;
			return FIT_STOPPED_SHORT;
		}
		// The perturbed model gets its linear part solved as the residual's
		// does: the component spectra of a whole-spectrum fit, or the
		// amplitude coefficients of transformed observables, which the
		// residual solves anew after every simulation. A column is then the
		// derivative of the model the solver sees (coefficients that follow
		// the rates), not a difference between two sets of coefficients.
		if ( !spectral.empty() )
			solveLinearSystemsForSpectra( &jacSys, spectral.data(), fd.residualsDataMinusModel );
		else
			updateSVDAmplitudeCoefficients( &jacSys, nullptr );
		const double c = chainFactor( fd, *pi, p[i], v, h );

		int offset = 0;
		for ( int k = 0; k < fitSys.experiments.count; k++ ) {
			if ( fitRequest ) {
				pi->bestFitValue = v;
				return -1;
			}
			KineticExperiment* E = fitSys.experiments.items[k];
			KineticExperiment* Ej = jacSys.experiments.items[k];
			int n = experimentResidualPoints( E, offset, N );
			int zero = pi->type == PI_OBS_CONST && !Ej->observableConstants.has( pi->name );
			if ( !zero ) {
				const double w = experimentWeight( E, jacSys.experiments.count );
				const int whole = isEquilibriumOrPulseChase( E );
				const int spectralRows = isSpectralExperiment( E, wholeSpectrum );
				fitDataContext& ctx = E->fitContext;
				if ( spectralRows ) {
					// One row per entry of the experiment's spectral block (its
					// points are elements of the spectrum, not times of a trace).
					// The spectral part writes those residuals unweighted: their
					// derivative carries neither the weight nor a sigma.
					for ( int row = 0; row < n; row++ ) {
						const size_t at = (size_t)( offset + row );
						const double G = spectral.empty() ? 0.0 : ( spectral[at] - currentSpectral[at] ) / h;
						matrix_set( offset + row, J, m, i, c * G );
					}
				} else {
					ObservableScale scale = {};
					int scaleOf = -1;
					forEachResidualPoint( E, n, [&]( int l, int, int index, int row ) {
						if ( l != scaleOf ) scale = observableScale( fd, ctx, l ), scaleOf = l;
						KineticTrace* d = ctx.dataTrace[l];
						double t = d->time[index];
						double G =
						    ( E->getTraceOCSLERP( t, l, whole ) - Ej->getTraceOCSLERP( t, l, whole ) ) / h;
						matrix_set( offset + row, J, m, i,
						            c * G * w / pointSigma( scale, d, index, ctx.dataSignal[l] ) );
					} );
				}
			}
			offset += n;
		}
		pi->bestFitValue = v;
	}
	return 0;
}

int combined_model( const double* p, void* fitData, double* e, double* J ) {
	int result = func_model_piecewise( p, fitData, e );
	if ( result ) return result;
	return jac_model_piecewise( p, fitData, J );
}
