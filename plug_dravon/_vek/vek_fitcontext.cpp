// vek_fitcontext: per-experiment fit contexts (see the header).
#include "vek_fitcontext.h"

#include "_vek.h"
#include "kineticbase.h"
#include "vek_fitparams.h"
#include "vek_exp.h"
#include "vek_fitresidual.h"
#include "vek_vars.h"
#include "vek_msgbox.h"
#include "ztrace.h"

#include <math.h>
#include <stdio.h>

#include <cmath>

const char* vekNonMonotonicDataText =
    "Some of the data you attempted to fit contains time values that are not monotonically increasing or "
    "decreasing.\n\nThis data cannot be fit.  Try reimporting your original data, or setting a user-defined "
    "fit range.";

// Whole-spectrum fitting applies to this experiment.
static int isSpectral( KineticExperiment* e ) {
	return isSpectralExperiment( e, wholeSpectrumFitOn() );
}

// The spectrum of a spectral experiment, or null when its id names no trace.
static KineticTrace* spectrumOf( KineticExperiment* e ) {
	return projectData.getTraceFromId( e->properties.getI( "spectralData", -1 ) );
}

static KineticTrace* measuredTrace( KineticExperiment* e, int i ) {
	return i < e->measured.count ? e->measured.items[i] : nullptr;
}

// 1 when the selected times all run one way: non-decreasing when the first
// change is upward, else strictly decreasing.
static int timesMonotonic( const double* t, int n ) {
	if ( n < 3 ) return 1;
	int increasing = 0;
	for ( int k = 1; k < n; k++ ) {
		if ( t[k] != t[k - 1] ) {
			increasing = t[k] > t[k - 1];
			break;
		}
	}
	for ( int k = 1; k < n; k++ ) {
		if ( increasing ? !( t[k] >= t[k - 1] ) : !( t[k] < t[k - 1] ) ) return 0;
	}
	return 1;
}

int fitDataContext::setupFitForExperiment( int typeOfDataToFit, KineticExperiment* e ) {
	int spectral = isSpectral( e );
	nObservables = e->traceOC.rows;
	int sum = 0, spectrumCounted = 0;
	// A refused experiment fits no point: counts written before the refusal
	// are not left behind for a later walk over the context.
	auto refuse = [&]() {
		for ( int i = 0; i < nObservables && i < FDC_FITOBSERVABLES_MAX; i++ )
			if ( fitObservable[i] ) nPoints[i] = 0;
		return 0;
	};
	for ( int i = 0; i < nObservables && i < FDC_FITOBSERVABLES_MAX; i++ ) {
		if ( !fitObservable[i] ) continue;

		// 1. The data.
		if ( typeOfDataToFit == DT_SIMULATED ) {
			nPoints[i] = e->traceOC.cols;
			dataTrace[i] = &e->traceOC;
			dataSignal[i] = i;
		} else if ( spectral ) {
			spectralResiduals = nullptr;
			KineticTrace* spectrum = spectrumOf( e );
			if ( !spectrum ) {
				trace( "Datafit ERROR: the spectral data of experiment %d is not in the data repository!\n",
				       e->id );
				return refuse();
			}
			nPoints[i] = spectrum->rows * spectrum->cols;
			firstPoint[i] = 0;
			dataTrace[i] = spectrum;
			dataSignal[i] = 0;
		} else {
			KineticTrace* m = measuredTrace( e, i );
			if ( !m || m->cols < 1 ) {
				trace( "Datafit ERROR: All observables selected for fit must have data!\n" );
				return refuse();
			}
			nPoints[i] = m->cols;
			dataTrace[i] = m;
			dataSignal[i] = 0;
		}

		// 2. The natural window.
		double S, E;
		if ( e->traceOC.cols > 0 && e->traceOC.time[0] >= 0 ) {
			tStart = S = e->traceOC.time[0];
			tEnd = E = e->traceOC.time[e->traceOC.cols - 1];
		} else {
			assert( typeOfDataToFit == DT_EMPIRICAL && "no traceOC time for DT_SIMULATED fit!" );
			KineticTrace* m = measuredTrace( e, i );
			if ( m && m->cols > 0 ) {
				S = m->time[0];
				tStart = trunc( S );
				tEnd = E = m->time[m->cols - 1];
			} else {
				tStart = S = -1;
				tEnd = E = 0;
			}
		}

		// 3. The mixing step the data cover.
		int closedEnd = 1;
		int m = e->mixstepDomain;
		if ( m >= 0 && m < e->mixstepCount ) {
			double start = 0, total = 0;
			for ( int k = 0; k < e->mixstepCount; k++ ) {
				if ( k < m ) start += e->mixsteps[k].duration;
				total += e->mixsteps[k].duration;
			}
			double end = start + e->mixsteps[m].duration;
			tStart = S = start;
			tEnd = E = end < total ? end : total;
			if ( e->equilibriumExperiment && m == e->mixstepIndexForSeries ) {
				tStart = S = start;
				tEnd = E = start + e->properties.getD( "eqEnd", 0.0 );
			}
			closedEnd = e->mixstepCount == 1 || m == e->mixstepCount - 1;
		}

		// 4. The user's range.
		double begin = e->properties.getD( "fitTimeBegin", 0.0 );
		if ( !( S > begin ) ) S = begin;
		double U = e->properties.getD( "fitTimeEnd", E );

		// 5. A whole spectrum counts all its points, once per experiment: the
		// spectral residual writes one block for the experiment however many
		// of its observables are fitted, and counting it again would add
		// points that are always 0 to the degrees of freedom.
		if ( spectral && typeOfDataToFit != DT_SIMULATED ) {
			if ( !spectrumCounted ) sum += nPoints[i];
			spectrumCounted = 1;
			continue;
		}

		// 6. The first point. The window's ends hold within a margin of the
		// experiment's own time scale and of the precision its times were
		// stored with (timeMargin), so the same experiment takes the same
		// points in any unit of time.
		KineticTrace* d = dataTrace[i];
		int single = timesSinglePrecision( *e, d );
		int n = nPoints[i];
		int first = n;
		double startMargin = timeMargin( S, single );
		for ( int j = 0; j < n; j++ ) {
			if ( d->time[j] >= S || fabs( d->time[j] - S ) <= startMargin ) {
				first = j;
				break;
			}
		}
		firstPoint[i] = first;

		// 7. The end: a closed end takes the points within the margin past
		// it; an open one (a mixing step's end) leaves those within the
		// margin before it to the next step, whose start is there.
		double L = U < E ? U : E;
		double endMargin = timeMargin( L, single );
		int end = n;
		for ( int j = first; j < n; j++ ) {
			bool past = ( closedEnd || E > U ) ? d->time[j] - L > endMargin : L - d->time[j] <= endMargin;
			if ( past ) {
				end = j;
				break;
			}
		}
		nPoints[i] = end - first;

		// 8. Something to fit.
		if ( nPoints[i] <= 0 ) {
			trace( "DATAFIT Error: mixstep selection for datafit includes 0 datapoints!\n" );
			return refuse();
		}

		// 9. Times that run one way. The box is queued: this may run on a worker.
		if ( !timesMonotonic( d->time + first, nPoints[i] ) ) {
			trace( "Datafit ERROR: data time is not monotonically increasing!\n" );
			vekQueueMessageBox( "Fitting Error", vekNonMonotonicDataText );
			return refuse();
		}

		sum += nPoints[i];
	}
	e->properties.putI( "Vek_fitUseSLERP", Vek_fitUseSLERP );
	return sum > 0 ? sum : refuse();
}

// 1 when the experiment's "fitWeight" (used with two or more experiments)
// is a number the residual can take the root of; otherwise a trace line and
// a queued box (this may run on a worker), and 0.
static int fitWeightUsable( KineticExperiment* e, int experimentCount ) {
	if ( experimentCount < 2 || !e->properties.has( "fitWeight" ) ) return 1;
	double w = e->properties.getD( "fitWeight", 1.0 );
	if ( std::isfinite( w ) && w >= 0 ) return 1;
	char text[256];
	snprintf( text, sizeof( text ),
	          "The fit weight of experiment %d is %g.  A weight must be a finite number of 0 or more; 1 "
	          "weights the experiment like the others.",
	          e->id, w );
	trace( "Datafit ERROR: %s\n", text );
	vekQueueMessageBox( "Fitting Error", text );
	return 0;
}

int setupExpFitDataContexts( FitData& fd, int maxExperiments ) {
	assert( fd.fitFuncType > FT_NONE && "fd.fitFuncType > FT_NONE" );
	assert( fd.fitSystem );
	fd.nDataPointsToFit = 0;
	KineticSystem& sys = *fd.fitSystem;
	for ( int i = 0; i < sys.experiments.count && i < maxExperiments; i++ ) {
		KineticExperiment* e = sys.experiments.items[i];
		if ( !fitWeightUsable( e, sys.experiments.count ) ) return 0;
		int n = e->fitContext.setupFitForExperiment( fd.dataToFit, e );
		// A whole-spectrum experiment without its spectrum cannot be fitted at
		// all, whatever kind of experiment it is.
		if ( fd.dataToFit == DT_EMPIRICAL && isSpectral( e ) && !spectrumOf( e ) ) return 0;
		if ( n == 0 && !isEquilibriumOrPulseChase( e ) ) return 0;
		e->properties.putI( "nDataPointsToFit", n );
		if ( fd.jacSystem && i < fd.jacSystem->experiments.count )
			fd.jacSystem->experiments.items[i]->properties.putI( "nDataPointsToFit", n );
		fd.nDataPointsToFit += n;
	}
	if ( fd.paramCountAll() == 0 ) initFitParams( fd, 1.0f );
	fd.contextsReady = 1;
	return fd.paramCountAll();
}
