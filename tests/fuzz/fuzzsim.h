// Shared by the targets of the experiment and system blocks: a loaded
// system's brief simulation with the checks of what it promises, and the
// bytes an experiment writes.
#ifndef FUZZSIM_H
#define FUZZSIM_H

#include "kineticbase.h"

#include <assert.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

// The trial steps a fuzzed experiment's simulation may take: enough for a
// brief experiment of a small mechanism to reach its end, few enough to
// keep an input quick whatever its durations, rates and tolerances.
const long long fuzzTrialBudget = 5000;

// The values a simulation promises, whatever it was given: every
// experiment ends simulated, its stored times ascend strictly and number
// at most `samples` per mixing step, and an ordinary experiment (positive,
// finite durations and dilution time) that is not marked stopped short ends
// at the sum of its durations.
inline void fuzzCheckSimulated( KineticSystem& s, int samples ) {
	for ( int i = 0; i < s.experiments.count; i++ ) {
		KineticExperiment* e = s.experiments.items[i];
		if ( s.simulationStatusGet( e ) != KSS_SIMULATED ) abort();
		int special = e->properties.getI( "isEquilibrium", 0 ) || e->properties.getI( "isPulseChase", 0 );
		if ( special ) continue; // the plugin's hooks keep their own traces
		KineticTrace& t = e->traceC;
		if ( t.cols > samples * e->mixstepCount ) abort();
		for ( int j = 1; j < t.cols; j++ )
			if ( !( t.time[j] > t.time[j - 1] ) ) abort();
		double end = 0.0;
		double dilutionTime = e->mixstepDilutionTime;
		int plain = e->reagentCount() > 0 && dilutionTime >= 0.0 && isfinite( dilutionTime );
		for ( int m = 0; m < e->mixstepCount; m++ ) {
			double d = e->mixsteps[m].duration;
			plain = plain && d > 0.0 && isfinite( d );
			end += d;
		}
		if ( !plain || !isfinite( end ) || s.simulationStoppedShortGet( e ) ) continue;
		if ( t.cols < 1 || fabs( t.time[t.cols - 1] - end ) > 8.0 * 2.220446049250313e-16 * end + 1e-300 )
			abort();
	}
}

// Rebuilds nothing: simulates the (compiled) system once, a few samples per
// step, when its mechanism is small, with the trial budget above, then
// checks what the simulation promises.
inline void fuzzSimulateBriefly( KineticSystem& s ) {
	if ( !s.vmd || s.reactions.count > 16 || s.experiments.count > 8 ) return;
	const int samples = 4;
	s.simulationTrialBudget = fuzzTrialBudget;
	{
		PMutexLock guard( s.simulationLock );
		s.simulate( 1, samples );
	}
	fuzzCheckSimulated( s, samples );
}

// The bytes an experiment's block writes.
inline std::string fuzzSavedExperiment( KineticExperiment& e ) {
	char* saved = nullptr;
	size_t size = 0;
	FILE* out = open_memstream( &saved, &size );
	assert( out );
	assert( e.saveBinary( out ) );
	fclose( out );
	std::string bytes( saved, size );
	free( saved );
	return bytes;
}

#endif
