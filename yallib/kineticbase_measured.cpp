// kineticbase_measured: an experiment's measured data compared with its
// simulation: the measured-trace queries, synthetic data, the weighting
// profile, the fit context resets, the value range for plots, and the
// weighted residuals and sums of squares per observable.
//
// Invariants kept here:
// - Measured traces have one row; their times are absolute across the
//   mixing steps. A simulated value at such a time comes from the whole
//   observable trace when the experiment has one step (or is an equilibrium
//   or pulse-chase experiment), else from the step whose span holds it.
// - Residuals are divided only by a positive weight: a scale of 0 or less
//   (or NaN) falls back to no weighting; a per-point sigma of 0 (or NaN)
//   takes its neighbours' (KineticTrace::getSigma), and a trace without any
//   usable one is not weighted.
// - computeSSEPerObservable rebuilds its three lists under tracesLock; after
//   it, residualTraces, normalizeTypes and ssePerObservable each hold one
//   entry per row of traceOC.
// - Synthetic data draw their noise from one of 20 fixed seeds per
//   observable, so a series of fakes repeats one of 20 noise sequences.
//
// Sections: measured traces | synthetic data | weighting and fit context |
// value range | sums of squares.
#include "kineticbase_experiment.h"

#include "kineticbase_system.h"
#include "kineticbase_util.h"
#include "zrand.h"

#include <float.h>
#include <math.h>

#include <vector>

static const double measuredEps = 2.220446049250313e-16; // 2^-52

// The measured trace of observable j when it has points, else null.
static KineticTrace* measuredWithPoints( ZTLVec<KineticTrace*>& measured, int j ) {
	if ( j < 0 || j >= measured.count ) return nullptr;
	KineticTrace* t = measured.items[j];
	return t && t->cols > 0 ? t : nullptr;
}

static int isShown( KineticExperiment& e, int obs ) {
	return e.properties.getI( kineticFormat( "obs%d-plot", obs ).c_str(), 0 ) != 0;
}

// The simulated observable `row` at absolute time t: from the whole trace
// when whole is set (or there is one step), else from the step holding t.
// 0.0 for a row the simulation does not have.
static double simulatedAt( KineticExperiment& e, double t, int row, int whole ) {
	if ( row < 0 || row >= e.traceOC.rows ) return 0.0;
	return e.getTraceOCSLERP( t, row, whole );
}

// Start of step m: the sum of the durations before it.
static double stepStart( KineticExperiment& e, int m ) {
	double start = 0.0;
	for ( int i = 0; i < m; i++ )
		start += e.mixsteps[i].duration;
	return start;
}

// The usable span of step m: its duration, less its lead (every step but
// the last).
static double stepSpan( KineticExperiment& e, int m ) {
	return e.mixsteps[m].duration - e.mixstepLead( m );
}

// =====================================================================
// MEASURED TRACES
// =====================================================================

int KineticExperiment::measuredHasAnyData() {
	for ( int i = 0; i < measured.count; i++ )
		if ( measuredWithPoints( measured, i ) ) return 1;
	return 0;
}

int KineticExperiment::measuredDataHasSigma() {
	for ( int i = 0; i < measured.count; i++ ) {
		KineticTrace* t = measuredWithPoints( measured, i );
		if ( t && !t->sigma ) return 0;
	}
	return 1;
}

double KineticExperiment::measuredDuration() {
	double duration = 0.0;
	for ( int i = 0; i < measured.count; i++ ) {
		KineticTrace* t = measured.items[i];
		for ( int k = 0; t && k < t->cols; k++ )
			duration = fmax( duration, t->time[k] );
	}
	return duration;
}

// =====================================================================
// SYNTHETIC DATA
// =====================================================================

void KineticExperiment::measuredCreateFake( int, double sigma ) {
	if ( equilibriumExperiment ) return;
	measuredClear();
	assert( mixstepCount == 1 );
	assert( traceOC.cols > 0 );

	int count = observableCount();
	for ( int i = 0; i < count; i++ )
		measured.add( new KineticTrace( 1, 1024 ) );

	// At least as many values as observables, so a stale simulation with
	// fewer rows reads zeros rather than past its end.
	ZTLVec<double> values;
	values.setCount( traceOC.rows > count ? traceOC.rows : count );
	double t0 = traceOC.time[0], tEnd = traceOC.time[traceOC.cols - 1];
	double step = ( tEnd - t0 ) / 1000.0;
	for ( double t = t0; t < tEnd; t += step ) {
		traceOC.getColSLERP( t, values.items );
		for ( int i = 0; i < count; i++ ) {
			double v = values.items[i] + zrandGaussianF() * sigma;
			measured.items[i]->add( t, &v );
		}
	}
}

void KineticExperiment::measuredCreateFakeForMixsteps( int n, double sigma, double deadTime, int logSpacing,
                                                       double** times, int noiseType, double noiseCycles,
                                                       double noiseAmplitude ) {
	measuredCreateFakeForMixsteps( measured, n, sigma, deadTime, logSpacing, times, noiseType, noiseCycles,
	                               noiseAmplitude );
}

void KineticExperiment::measuredCreateFakeForMixsteps( ZTLVec<KineticTrace*>& traces, int n, double sigma,
                                                       double deadTime, int logSpacing, double** times,
                                                       int noiseType, double noiseCycles,
                                                       double noiseAmplitude ) {
	const double twoPi = 2.0 * M_PI;
	int isEquilibrium = properties.getI( "isEquilibrium", 0 );
	int wholeTrace = isEquilibrium || properties.getI( "isPulseChase", 0 );
	double lastSimTime = traceOC.cols ? traceOC.time[traceOC.cols - 1] : 0.0;
	double minNonzero = DBL_MAX;
	traceOC.getMinNonzeroTime( minNonzero, 1 );
	double logFloor = pow( 10.0, properties.getD( "minLogscaleExponentX", -3.0 ) );

	int count = observableCount();
	for ( int e = 0; e < count; e++ ) {
		if ( !isShown( *this, e ) ) continue;

		double t0 = traceOC.cols ? traceOC.time[0] : -1.0;
		double span = lastSimTime - t0;
		double domainStart = 0.0;
		int firstStep = 0, stepCount = mixstepCount;
		if ( mixstepDomain >= 0 ) {
			assert( mixstepDomain < mixstepCount );
			firstStep = mixstepDomain;
			stepCount = 1;
			domainStart = stepStart( *this, firstStep );
			span = stepSpan( *this, firstStep );
			if ( isEquilibrium && firstStep == mixstepIndexForSeries )
				span = ( lastSimTime - t0 ) - domainStart;
		}
		int severalSteps = stepCount > 1;
		int N = n * stepCount;

		if ( e >= traces.count || !traces.items[e] ) {
			if ( e >= traces.count ) traces.setCount( e + 1 );
			KineticTrace* made = new KineticTrace;
			made->init( 1, N, 1, 0 );
			traces.items[e] = made;
		}
		KineticTrace& trace = *traces.items[e];
		double eps = ( trace.cols ? trace.time[trace.cols - 1] : 0.0 ) / 10000.0;
		if ( eps < measuredEps ) eps = measuredEps;
		int g = trace.insertGapForRange( N, t0, t0 + span, eps );

		for ( int i = 0; i < FDC_FITOBSERVABLES_MAX; i++ )
			fitContext.nPoints[i] = 0;
		zrandSeedFromTime();
		zrandSeed( 1969 + 13 * zrandI( 0, 20 ) );
		trace.properties.putS( "source",
		                       kineticFormat( "Generated: (sigma %.3lf, N=%d)", sigma, N ).c_str() );

		span -= deadTime;
		int phaseSet = 0;
		double phase = 0.0;
		for ( int s = 0; s < stepCount; s++ ) {
			int m = firstStep + s;
			double start = t0 + deadTime, stepLen = span;
			if ( severalSteps ) {
				start = stepStart( *this, m );
				stepLen = stepSpan( *this, m );
				if ( m == 0 ) {
					start += deadTime;
					stepLen -= deadTime;
				}
			}
			double first = start;
			if ( logSpacing && first == 0.0 ) first = fmin( minNonzero, logFloor );
			for ( int k = 0; k < n; k++ ) {
				// One point per step sits at the step's start.
				double frac = n > 1 ? (double)k / ( n - 1 ) : 0.0;
				double t =
				    logSpacing
				        ? pow( 10.0, log10( first ) + frac * ( log10( first + stepLen ) - log10( first ) ) )
				        : start + frac * stepLen;
				int i = g + s * n + k;
				if ( times && times[e] ) t = times[e][i];

				double noise = 0.0;
				if ( sigma != 0.0 ) {
					if ( noiseType == 0 ) {
						noise = zrandGaussianF() * sigma;
					} else if ( noiseType == 1 ) {
						if ( !phaseSet ) {
							phase = zrandD( 0.0, twoPi );
							phaseSet = 1;
						}
						noise = sin( k * twoPi * noiseCycles / n + phase ) * noiseAmplitude +
						        zrandGaussianF() * sigma;
					}
				}
				double sim = simulatedAt( *this, domainStart + t, e, wholeTrace );
				trace.time[i] = t;
				trace.data[(size_t)i * trace.rows] = sim + noise;
				if ( trace.sigma ) trace.sigma[(size_t)i * trace.rows] = sigma;
			}
		}
	}
}

// =====================================================================
// WEIGHTING AND FIT CONTEXT
// =====================================================================

void KineticExperiment::setWeightingProfileExp1( double amplitude, double rate, double baseline ) {
	double tmin = DBL_MAX, tmax = -DBL_MAX;
	for ( int k = 0; k < traceOC.cols; k++ ) {
		tmin = fmin( tmin, traceOC.time[k] );
		tmax = fmax( tmax, traceOC.time[k] );
	}

	PMutexLock guard( weightingLock );
	weightingProfile.clear();
	weightingProfile.init( 1, traceOC.cols ? traceOC.cols : 1024, 0, 0 );
	for ( int k = 0; k < traceOC.cols; k++ )
		weightingProfile.time[k] = traceOC.time[k];
	weightingProfile.cols = traceOC.cols;
	// Times that span nothing (one point, or all equal) give every point the
	// profile's start, amplitude + baseline, rather than 0/0.
	double width = tmax - tmin;
	for ( int k = 0; k < weightingProfile.cols; k++ ) {
		double x = width > 0.0 ? ( weightingProfile.time[k] - tmin ) / width : 0.0;
		weightingProfile.data[k] = amplitude * exp( -rate * x ) + baseline;
	}
	weightingProfile.polyFit();
}

void KineticExperiment::resetFitContext( int alsoSecondFlags ) {
	fitContext.nObservables = 0;
	fitContext.tStart = fitContext.tEnd = 0.0;
	for ( int i = 0; i < FDC_FITOBSERVABLES_MAX; i++ ) {
		fitContext.fitObservable[i] = 0;
		fitContext.nPoints[i] = 0;
		fitContext.firstPoint[i] = 0;
		fitContext.dataTrace[i] = nullptr;
		fitContext.dataSignal[i] = 0;
		if ( alsoSecondFlags ) fitContext.fitObservable2[i] = 0;
	}
	fitContext.clearEvalTraces();
}

void KineticExperiment::enableObservableFit( int obs, int wholeSeries ) {
	assert( obs >= 0 && obs < FDC_FITOBSERVABLES_MAX );
	if ( !wholeSeries ) {
		fitContext.fitObservable[obs] = 1;
		return;
	}
	ZTLVec<KineticExperiment*> series;
	getSeries( series, 0 );
	for ( int i = 0; i < series.count; i++ )
		series.items[i]->fitContext.fitObservable[obs] = 1;
}

// =====================================================================
// VALUE RANGE
// =====================================================================

void KineticExperiment::observablesGetMinMax( double& min, double& max, int includeMeasured, int shownOnly,
                                              int includeDerivatives, int firstObs, int lastObs ) {
	min = 1e300;
	max = -1e300;
	int count = observableCount();
	int last = ( lastObs < 0 || lastObs >= count ) ? count - 1 : lastObs;

	double tStart = 0.0, tEnd = stepStart( *this, mixstepCount );
	if ( mixstepDomain >= 0 ) {
		assert( mixstepDomain < mixstepCount );
		tStart = stepStart( *this, mixstepDomain );
		tEnd = tStart + stepSpan( *this, mixstepDomain );
	}
	if ( properties.getI( "isEquilibrium", 0 ) ) tEnd = traceOC.cols ? traceOC.time[traceOC.cols - 1] : 0.0;

	ZTLVec<KineticExperiment*> series;
	getSeries( series, 0 );
	for ( int s = 0; s < series.count; s++ ) {
		KineticExperiment& x = *series.items[s];
		for ( int j = firstObs; j <= last; j++ ) {
			if ( shownOnly && !isShown( *this, j ) ) continue;
			// A negative j (all rows at once) passes to the trace as it is.
			if ( j >= x.traceOC.rows ) continue;
			x.traceOC.getBoundsForRange( j, min, max, tStart, tEnd, 0, 0 );
			if ( includeDerivatives ) x.traceOC.getBoundsForRange( j, min, max, tStart, tEnd, 0, 1 );
		}
		if ( !includeMeasured || last < firstObs ) continue;
		for ( int j = firstObs < 0 ? 0 : firstObs; j <= last; j++ ) {
			if ( shownOnly && !isShown( *this, j ) ) continue;
			KineticTrace* m = j < x.measured.count ? x.measured.items[j] : nullptr;
			if ( m && m->rows > 0 ) m->getBoundsForRange( 0, min, max, tStart, tEnd, 0, 0 );
		}
	}
	if ( min > 1e299 ) min = 0.0;
	if ( max < -1e299 ) max = 0.0;
}

// =====================================================================
// SUMS OF SQUARES
// =====================================================================

// The weighting type of measured trace m under the requested type: the
// request when it is below 7, else the trace's own choice, else the best
// the trace offers.
static int weightingTypeFor( KineticTrace& m, int requested ) {
	if ( requested < 7 ) return requested;
	int own = m.properties.getI( "sigmaNormalizeTypeForFit", -1 );
	return own == -1 ? m.getSigmaBestNormalizeTypeAvailable() : own;
}

// The scale of types 2 to 6; 0.0 when the trace has none to give.
static double weightingScaleFor( KineticTrace& m, int type ) {
	switch ( type ) {
	case NT_SigmaAvg:
		return m.sigma ? m.getSigmaAvg( 0, 0, m.cols ) : 0.0;
	case NT_SigmaAvgExternal:
		return m.properties.getD( "sigmaAvgExternal", -1.0 );
	case NT_SigmaAvgAFit:
		return m.properties.getD( "sigmaAvgAFit", -1.0 );
	case NT_SigmaAvgAFitFamily:
		return m.properties.getD( "sigmaAvgAFitFamily", -1.0 );
	case NT_MaxData: {
		double top = -DBL_MAX;
		for ( int k = 0; k < m.cols; k++ )
			top = fmax( top, m.data[(size_t)k * m.rows] );
		return top;
	}
	}
	return 0.0;
}

void KineticExperiment::computeSSEPerObservable( normalizeType type, ZTLVec<double>* scales ) {
	PMutexLock guard( tracesLock );
	int R = traceOC.rows;
	ssePerObservable.setCount( R );
	normalizeTypes.setCount( R );
	if ( scales ) scales->setCount( R );

	residualTraces.clear();
	for ( int j = 0; j < R; j++ ) {
		KineticTrace* m = measuredWithPoints( measured, j );
		residualTraces.add( m ? new KineticTrace( 1, m->cols ) : nullptr );
	}

	int whole = properties.getI( "isEquilibrium", 0 );
	for ( int j = 0; j < R; j++ ) {
		ssePerObservable.items[j] = 0.0;
		KineticTrace* m = measuredWithPoints( measured, j );
		if ( !m ) {
			normalizeTypes.items[j] = NT_Invalid;
			continue;
		}

		// Types outside 0 to 6 weight nothing, as None does.
		int t = weightingTypeFor( *m, type );
		if ( t < NT_None || t > NT_MaxData ) t = NT_None;
		double scale = 1.0;
		if ( t >= NT_SigmaAvg ) {
			scale = weightingScaleFor( *m, t );
			if ( !( scale > 0.0 ) ) {
				t = NT_None;
				scale = 1.0;
			}
		}
		if ( t == NT_Sigma && !m->sigma ) t = NT_None;
		normalizeTypes.items[j] = (normalizeType)t;
		if ( scales ) scales->items[j] = scale;

		// A sigma of 0 or not a number takes its neighbours' (as getSigma
		// gives it); a trace without a usable one is divided by nothing.
		std::vector<double> sigmas;
		if ( t == NT_Sigma ) {
			sigmas.resize( (size_t)m->cols );
			m->getSigmasOfRow( 0, 0, m->cols, sigmas.data(), 1.0 );
		}
		KineticTrace& residual = *residualTraces.items[j];
		double sum = 0.0;
		for ( int k = 0; k < m->cols; k++ ) {
			double time = m->time[k];
			double r = m->data[(size_t)k * m->rows] - simulatedAt( *this, time, j, whole );
			if ( t == NT_Sigma ) {
				r /= sigmas[(size_t)k];
			} else if ( t >= NT_SigmaAvg ) {
				r /= scale;
			}
			residual.add( time, &r );
			sum += r * r;
		}
		ssePerObservable.items[j] = sum;
	}
}

double KineticExperiment::getExpSSE() {
	double sum = 0.0;
	for ( int i = 0; i < ssePerObservable.count; i++ )
		sum += ssePerObservable.items[i];
	return sum;
}

double KineticExperiment::getSeriesSSE() {
	ZTLVec<KineticExperiment*> series;
	getSeries( series, 0 );
	double sum = 0.0;
	for ( int i = 0; i < series.count; i++ )
		sum += series.items[i]->getExpSSE();
	return sum;
}
