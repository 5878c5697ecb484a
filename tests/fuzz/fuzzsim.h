// Shared by the targets of the experiment and system blocks: a loaded
// system's brief simulation, and the bytes an experiment writes.
#ifndef FUZZSIM_H
#define FUZZSIM_H

#include "kineticbase.h"

#include <assert.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

// 1 when every experiment's mixing steps have times a short integration
// covers and every parameter a modest value. Durations, rates and
// concentrations beyond these are left out: they make the stiff integrator
// take steps without end, and its step budget is its own facility's work.
inline int fuzzTimesAreBrief( KineticSystem& s ) {
	const double span = 1e3, value = 1e3;
	for ( int i = 0; i < s.paramInfo.count; i++ ) {
		double v = s.paramInfo.items[i].value;
		if ( !isfinite( v ) || fabs( v ) > value ) return 0;
	}
	for ( int i = 0; i < s.experiments.count; i++ ) {
		KineticExperiment* e = s.experiments.items[i];
		if ( !isfinite( e->mixstepDilutionTime ) || fabs( e->mixstepDilutionTime ) > span ) return 0;
		for ( int m = 0; m < e->mixstepCount; m++ ) {
			const KineticExperiment::Mixstep& step = e->mixsteps[m];
			if ( !isfinite( step.duration ) || fabs( step.duration ) > span ) return 0;
			if ( !isfinite( step.dilution ) || fabs( step.dilution ) > span ) return 0;
		}
	}
	return 1;
}

// Rebuilds nothing: simulates the (compiled) system once, a few samples per
// step, when its mechanism is small and its times brief.
inline void fuzzSimulateBriefly( KineticSystem& s ) {
	if ( !s.vmd || s.reactions.count > 16 || s.experiments.count > 8 || !fuzzTimesAreBrief( s ) ) return;
	PMutexLock guard( s.simulationLock );
	s.simulate( 1, 4 );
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
