// vek_fitparams: default fit parameters and starting guesses (see the
// header).
#include "vek_fitparams.h"

#include "_vek.h"
#include "kineticbase.h"
#include "matrixn.h"
#include "qarfit_shared.h"
#include "vek_runsettings.h"
#include "ztrace.h"

#include <ctype.h>
#include <math.h>
#include <string.h>

// Families 2 to 5 carry one to four exponentials without a line, 6 to 8 carry one to three plus a
// line, and 1 is the line alone; any other type gives 0 and no line. A null out-pointer is
// skipped.
void getNumExponentials( int fitFuncType, int* numExps, bool* hasLinear ) {
	static const int exps[9] = { 0, 0, 1, 2, 3, 4, 1, 2, 3 };
	bool lin = fitFuncType == 1 || ( fitFuncType >= 6 && fitFuncType <= 8 );
	int n = fitFuncType >= 1 && fitFuncType <= 8 ? exps[fitFuncType] : 0;
	if ( numExps ) *numExps = n;
	if ( hasLinear ) *hasLinear = lin;
}

// Time of index t, -1 outside the trace.
static double timeAt( KineticTrace* d, int t ) {
	return d && t >= 0 && t < d->cols ? d->time[t] : -1.0;
}

// Points are the columns of the trace: the values of one time point lie together, rows signals
// wide, so signal s of point t sits at t * rows + s; outside the trace the value is 0.
static double valueAt( KineticTrace* d, int t, int signal ) {
	return d && t >= 0 && t < d->cols ? d->data[(size_t)t * d->rows + signal] : 0.0;
}

// The data of the signal interpolated at time t.
static double interp( KineticTrace* d, double t, int signal ) {
	if ( !d || d->cols == 0 ) return 0.0;
	// The run setting Vek_fitUseSLERP chooses between the two interpolations; an empty or missing
	// trace gives 0.
	return runSettings().Vek_fitUseSLERP ? d->getElemSLERP( t, signal ) : d->getElemLERP( t, signal );
}

// A window of one point has no span: the guesses use 1 instead, so that no
// rate or slope starts infinite.
static double usableSpan( double span ) {
	return span != 0.0 && std::isfinite( span ) ? span : 1.0;
}

void guessInitialParams( int type, KineticTrace* data, int first, int last, int signal, VectorN& rates,
                         VectorN& amplitudes ) {
	// Types outside 1 to 8 get all-zero vectors and no guessing.
	if ( type > 8 || type < 1 ) {
		for ( int i = 0; i < rates.n; i++ )
			rates[i] = 0;
		for ( int i = 0; i < amplitudes.n; i++ )
			amplitudes[i] = 0;
		return;
	}
	double t0 = timeAt( data, first ), t1 = timeAt( data, last );
	double yEnd = valueAt( data, last, signal );
	int numExps;
	bool hasLinear;
	getNumExponentials( type, &numExps, &hasLinear );
	assert( rates.n == ( numExps + 1 ) && "rates.n == (numExps+1)" );
	assert( amplitudes.n == ( numExps + 1 ) && "amplitudes.n == (numExps+1)" );
	double span = usableSpan( t1 - t0 );
	double r = 0;
	// The rates are guessed over [0, span] relative to the window start; r comes back as a
	// fraction of the span, used below as the start of the line's slope.
	get_assumed_rates( numExps + 1, 0, span, numExps, hasLinear, &r, rates );
	VectorN times( numExps + 1 ), values( numExps + 1 );
	get_desired_sample_times( numExps + 1, rates, 0, span, times );
	for ( int k = 0; k <= numExps; k++ ) {
		// Sample times are scaled by Vek_fitSampleFudge and read from t0 on.
		times[k] *= runSettings().Vek_fitSampleFudge;
		values[k] = interp( data, t0 + times[k], signal );
	}
	double slope = 0;
	// Slope from the point at fraction r to the window's last value: with t0 = 0, span = 10 and r
	// = 0.5 it is (yEnd - value at 5) / 5; when tr falls at or past the end it is 0.
	if ( hasLinear ) {
		double tr = r * span + t0;
		double v = interp( data, tr, signal );
		double d = t0 + span - tr;
		slope = d > 0 ? ( yEnd - v ) / d : 0;
	}
	// The last rate slot holds the line's slope (0 without a line), set before guess_amplitudes
	// reads the rates.
	rates[numExps] = slope;
	guess_amplitudes( numExps, rates, times, values, amplitudes );
}

// 1 when the name holds "svd_" followed by a digit.
static int isSvdName( const char* name ) {
	// Every occurrence is tried, so "a_svd_x_svd_2" matches on its second "svd_".
	for ( const char* p = strstr( name, "svd_" ); p; p = strstr( p + 1, "svd_" ) )
		if ( isdigit( (unsigned char)p[4] ) ) return 1;
	return 0;
}

// 1 when the name holds "offset_", digits and a lower-case letter.
static int isOffsetName( const char* name ) {
	// "offset_12b" matches; "offset_", "offset_b" and "offset_12" at the end of the name do not.
	for ( const char* p = strstr( name, "offset_" ); p; p = strstr( p + 1, "offset_" ) ) {
		const char* q = p + 7;
		if ( !isdigit( (unsigned char)*q ) ) continue;
		while ( isdigit( (unsigned char)*q ) )
			q++;
		if ( *q >= 'a' && *q <= 'z' ) return 1;
	}
	return 0;
}

// Adds a parameter named by the user's model; a name longer than a fit
// parameter can hold is left out (its value then stays as it is) with a
// trace line, never a broken record.
static ParamInfo* addModelParameter( FitData& fd, const char* name, double value, int type, int constraint ) {
	if ( strlen( name ) >= PARAMNAME_MAXLEN ) {
		trace( "Datafit: the parameter name %s is longer than %d characters; it is not fitted\n", name,
		       PARAMNAME_MAXLEN - 1 );
		return nullptr;
	}
	// A name already in the record also returns null, so its first value and constraint stay.
	if ( fd.paramByName( name ) ) return nullptr;
	return fd.addParameter( name, value, type, constraint );
}

static void addModelParams( FitData& fd ) {
	KineticSystem& sys = *fd.fitSystem->experiments.items[0]->system;
	// Free parameters are boxed only when the Levenberg-Marquardt fitter (1) runs with box
	// constraints; otherwise they are kept positive.
	int freeConstraint = ( runSettings().Vek_fitWhichFitter == 1 && runSettings().Vek_fitLevmarBox )
	                         ? CT_BOUNDED
	                         : CT_POSITIVE;

	// Rate constants, then at most one dependence coefficient per rate.
	int rateCount = 0;
	for ( int i = 0; i < sys.paramInfo.count; i++ ) {
		KineticParameterInfo& k = sys.paramInfo.items[i];
		if ( k.type != PI_REACTION_RATE ) continue;
		// Group 1 marks a rate the user fixed.
		addModelParameter( fd, k.name, k.value, PI_REACTION_RATE, k.group == 1 ? CT_FIXED : freeConstraint );
		rateCount++;
	}
	for ( int r = 0; r < rateCount; r++ ) {
		// Only the first of the four coefficient types a rate depends on is added (types 3 to 6);
		// the fourth is left unconstrained unless fixed.
		for ( int d = 0; d < 4; d++ ) {
			int coefType = KineticSystem::rateDependCoefTypes[d];
			if ( !sys.isRateDependent( r, coefType, 0 ) ) continue;
			KineticParameterInfo* kpi = sys.paramGetRateCoefs( r, coefType );
			assert( kpi && "kpi" );
			int c = kpi->group == 1 ? CT_FIXED : ( d == 3 ? CT_NONE : freeConstraint );
			addModelParameter( fd, kpi->name, kpi->value, 3 + d, c );
			break;
		}
	}
	fd.setupParamRatioConstraintsFromSystem( sys );

	// Observable constants.
	KineticSystem& fitSys = *fd.fitSystem;
	for ( int i = 0; i < fitSys.paramInfo.count; i++ ) {
		KineticParameterInfo& k = fitSys.paramInfo.items[i];
		if ( k.type != PI_OBS_CONST ) continue;
		int c;
		// Observable constants not marked for fitting, and "svd_" ones, stay fixed; offsets may be
		// negative, so they are unconstrained unless the box mode bounds them.
		if ( k.fitFlag == 0 || isSvdName( k.name ) )
			c = CT_FIXED;
		else if ( isOffsetName( k.name ) )
			c = freeConstraint == CT_BOUNDED ? CT_BOUNDED : CT_NONE;
		else
			c = freeConstraint;
		addModelParameter( fd, k.name, k.value, PI_OBS_CONST, c );
	}

	// Initial concentrations of every series member and mixing step, with
	// bounds a percentage around their values.
	double p = projectOptions.getD( "fitConcentrationBoundaryPercent", 5.0 ) / 100.0;
	char name[256], key[300];
	// Slaves are skipped here and reached through their master's series.
	for ( int ei = 0; ei < sys.experiments.count; ei++ ) {
		KineticExperiment* master = sys.experiments.items[ei];
		if ( master->slaveToExperimentId != -1 ) continue;
		ZTLVec<KineticExperiment*> series;
		master->getSeries( series, 1 );
		for ( int s = 0; s < series.count; s++ ) {
			KineticExperiment* member = series.items[s];
			int memberIndex = member->getExperimentIndex();
			for ( int m = 0; m < member->mixstepCount; m++ ) {
				int count = 0;
				KineticParameterInfo* ic = sys.paramGet( PI_INIT_COND, &count, memberIndex, m );
				for ( int j = 0; ic && j < count; j++ ) {
					// Each member and mixing step gets its own copy, e.g. condition "A" of
					// experiment id 3, mixing step id 1 becomes "A_e3_m1", with bounds under
					// "A_e3_m1L" and "A_e3_m1U"; at the default 5 %, a value of 2 gets 1.9 and
					// 2.1.
					snprintf( name, sizeof( name ), "%s_e%d_m%d", ic[j].name, member->id,
					          member->mixsteps[m].id );
					ParamInfo* pi = addModelParameter( fd, name, ic[j].value, 7,
					                                   ic[j].fitFlag == 0 ? CT_FIXED : freeConstraint );
					// A parameter not added (too long a name or a duplicate) gets no bounds.
					if ( !pi ) continue;
					snprintf( key, sizeof( key ), "%sL", name );
					fd.properties.putD( key, ic[j].value * ( 1 - p ) );
					snprintf( key, sizeof( key ), "%sU", name );
					fd.properties.putD( key, ic[j].value * ( 1 + p ) );
				}
			}
		}
	}
}

int initFitParams( FitData& fd, float spanScale ) {
	assert( fd.fitSystem && fd.fitSystem->experiments.count > 0 );
	KineticExperiment* e0 = fd.fitSystem->experiments.items[0];
	fitDataContext& ctx = e0->fitContext;
	int obs = -1;
	// The first fitted observable of the first experiment defines the data window all rules read.
	for ( int i = 0; i < FDC_FITOBSERVABLES_MAX; i++ )
		if ( ctx.fitObservable[i] ) {
			obs = i;
			break;
		}
	assert( obs != -1 && "fitObservable != -1" );
	int first = ctx.firstPoint[obs], last = first + ctx.nPoints[obs] - 1;
	KineticTrace* data = ctx.dataTrace[obs];
	int signal = ctx.dataSignal[obs];
	double t0 = timeAt( data, first ), t1 = timeAt( data, last );
	int type = fd.fitFuncType;
	double y0 = 0, y1 = 0;
	// The model fit reads no end values here.
	if ( type != FT_MODEL ) {
		y0 = valueAt( data, first, signal );
		y1 = valueAt( data, last, signal );
	}

	fd.clearParams();
	int numExps = 0;
	if ( type >= 2 && type <= 8 ) {
		static const int exps[9] = { 0, 0, 1, 2, 3, 4, 1, 2, 3 };
		numExps = exps[type];
	}
	VectorN rates( numExps + 1 ), amps( numExps + 1 );
	for ( int i = 0; i <= numExps; i++ )
		rates[i] = amps[i] = 0;
	// Automatic guesses replace the rules below only when Vek_fitLuGuesses is on and the family is
	// 1 to 8.
	bool guesses = runSettings().Vek_fitLuGuesses && type <= 8 && type >= 1;
	if ( guesses ) guessInitialParams( type, data, first, last, signal, rates, amps );

	// spanScale stretches the window's length before any rule uses it.
	double span = usableSpan( ( t1 - t0 ) * spanScale );
	auto v = [&]( double x ) { return interp( data, t0 + x, signal ); };
	const double K = VEK_RATE_GUESS_K;
	char nm[24];

	switch ( type ) {
	case 1:
		fd.addParameter( "b", guesses ? rates[0] : 0, 1, CT_NONE );
		fd.addParameter( "C", guesses ? amps[0] : 0, 0, CT_NONE );
		break;
	case 2:
	case 3:
	case 4:
	case 5: {
		// Rules: samples at span/6 (two terms), span/8 and span/3 (three),
		// span/8, span/3 and span/2 (four); the last term's rate is K/span.
		double div[4] = { 1, 1, 1, 1 };
		if ( numExps == 2 ) div[0] = 6;
		if ( numExps == 3 ) div[0] = 8, div[1] = 3;
		if ( numExps == 4 ) div[0] = 8, div[1] = 3, div[2] = 2;
		double prev = y0;
		for ( int k = 0; k < numExps; k++ ) {
			bool lastTerm = k == numExps - 1;
			// Example, three terms, span 24: samples at 3 and 8 and the last point y1; A1 = y0 -
			// v(3), A2 = v(3) - v(8), A3 = v(8) - y1, rates K/3 ≈ 1.4, K/8 ≈ 0.525 and K/24 =
			// 0.175. With one term (type 2) the only term takes y1 and K/span.
			double sample = lastTerm ? y1 : v( span / div[k] );
			double A = guesses ? amps[k] : prev - sample;
			double b = guesses ? rates[k] : K / ( lastTerm ? span : span / div[k] );
			snprintf( nm, sizeof( nm ), "A%d", k + 1 );
			fd.addParameter( nm, A, 0, CT_NONE );
			snprintf( nm, sizeof( nm ), "b%d", k + 1 );
			fd.addParameter( nm, b, 1, CT_POSITIVE );
			prev = sample;
		}
		// The offset starts at the window's last value.
		fd.addParameter( "C", guesses ? amps[numExps] : y1, 0, CT_NONE );
		break;
	}
	case 6:
	case 7:
	case 8: {
		// Bursts: exponentials sampled at span/4 (one), span/10 and span/3
		// (two), span/10, span/3 and span/2 (three), then a line.
		double div[3] = { 4, 1, 1 };
		if ( numExps == 2 ) div[0] = 10, div[1] = 3;
		if ( numExps == 3 ) div[0] = 10, div[1] = 3, div[2] = 2;
		double prev = y0, sample = y0;
		for ( int k = 0; k < numExps; k++ ) {
			sample = v( span / div[k] );
			snprintf( nm, sizeof( nm ), "A%d", k + 1 );
			fd.addParameter( nm, guesses ? amps[k] : prev - sample, 0, CT_NONE );
			snprintf( nm, sizeof( nm ), "b%d", k + 1 );
			fd.addParameter( nm, guesses ? rates[k] : K / ( span / div[k] ), 1, CT_POSITIVE );
			prev = sample;
		}
		// The line runs through the last sample and the window's end and is extrapolated back to 0
		// for C: one term, span 8, gives slope (y1 - v(2)) / 6 and C = v(2) - 2 * slope.
		double tLast = span / div[numExps - 1];
		double rest = span - tLast;
		double slope = ( y1 - sample ) / ( rest != 0 ? rest : 1.0 );
		snprintf( nm, sizeof( nm ), "b%d", numExps + 1 );
		fd.addParameter( nm, guesses ? rates[numExps] : slope, 1, CT_NONE );
		fd.addParameter( "C", guesses ? amps[numExps] : sample - tLast * slope, 0, CT_NONE );
		break;
	}
	case 9:
		// Polynomial coefficients start at 1 and the constant at the first value.
		for ( int k = 1; k <= runSettings().Vek_fitPolynomialDegree; k++ ) {
			snprintf( nm, sizeof( nm ), "a%d", k );
			fd.addParameter( nm, 1.0, 0, CT_NONE );
		}
		fd.addParameter( "c", y0, 0, CT_NONE );
		break;
	case 10:
	case 11:
	case 12:
		// Amplitude is the window's change, Kd starts at 1; type 11 adds E at 1, type 12 adds n at
		// 2, and c starts at the first value.
		fd.addParameter( "a", y1 - y0, 0, CT_NONE );
		fd.addParameter( "Kd", 1.0, 1, CT_POSITIVE );
		if ( type == 11 ) fd.addParameter( "E", 1.0, 1, CT_POSITIVE );
		if ( type == 12 ) fd.addParameter( "n", 2.0, 0, CT_NONE );
		fd.addParameter( "c", y0, 0, CT_NONE );
		break;
	case FT_MODEL:
		addModelParams( fd );
		break;
	// Other types add nothing, so the count returned is that of the cleared record.
	default:
		break;
	}
	return fd.paramCountAll();
}
