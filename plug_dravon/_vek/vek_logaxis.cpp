// vek_logaxis: where a logarithmic time axis starts (see vek_logaxis.h).
#include "vek_logaxis.h"

#include "kineticbase.h"

#include <math.h>

const double kLogTimeDecades = 3.0;
const double kLogTimeExponentLow = -30.0;
const double kLogTimeExponentHigh = 30.0;

static const char* const kUserStartKey = "minLogscaleExponentX";

// Example: windowEnd 0.1 gives log10 0.1 - 3 = -4. A zero, negative, NaN or infinite end gives -3.
double logTimeWindowStart( double windowEnd ) {
	if ( !( windowEnd > 0 ) || !isfinite( windowEnd ) ) return -kLogTimeDecades;
	return log10( windowEnd ) - kLogTimeDecades;
}

double expLogTimeWindowEnd( KineticExperiment& e ) {
	int d = e.mixstepDomain;
	int stepShown = d >= 0 && d < e.mixstepCount;
	// For the equilibrium series, the window ends at traceOC's last time, measured from the shown
	// step's start t0, or from 0 when no step is shown. An empty traceOC falls back to the
	// durations below.
	if ( e.properties.getI( "isEquilibrium", 0 ) && d == e.mixstepIndexForSeries ) {
		PMutexLock lock( e.tracesLock );
		if ( e.traceOC.rows > 0 ) {
			double t0 = 0.0, end, dilution;
			if ( stepShown ) e.mixstepInfo( d, t0, end, dilution );
			return e.traceOC.cols ? e.traceOC.time[e.traceOC.cols - 1] - t0 : 0.0;
		}
	}
	return stepShown ? e.mixsteps[d].duration : e.simulationDuration();
}

int expLogTimeUserStart( KineticExperiment& e, double* exponent ) {
	if ( !e.properties.has( kUserStartKey ) ) return 0;
	double v = e.properties.getD( kUserStartKey, -kLogTimeDecades );
	if ( !isfinite( v ) ) return 0;
	if ( exponent ) *exponent = v;
	return 1;
}

double expLogTimeStart( KineticExperiment& e ) {
	double v;
	if ( expLogTimeUserStart( e, &v ) ) return v;
	return logTimeWindowStart( expLogTimeWindowEnd( e ) );
}

double expLogTimeStartFor( KineticExperiment& e, double span ) {
	double v;
	// Example: span 100 has log10 of 2. A user start of -5 is kept; a user start of 3 gives 2 - 3
	// = -1 instead.
	if ( expLogTimeUserStart( e, &v ) && span > 0 && v < log10( span ) ) return v;
	return logTimeWindowStart( span );
}
