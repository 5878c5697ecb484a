// A small fixture shared by the simulation tests and benchmark: a mechanism
// typed as text, experiments with mixing steps, a built parameter table,
// values set by name, the compile and a forced simulation under the
// system's simulation lock.
#ifndef SIMSYSTEM_H
#define SIMSYSTEM_H

#include "kineticbase.h"

#include <assert.h>
#include <string.h>

template <class System = KineticSystem> struct SimSystemT {
	System s;

	// Returns 1 when the mechanism parsed completely.
	int build( const char* mechanism, int experiments = 1 ) {
		if ( s.reactionsAddByFullText( mechanism ) != 1 ) return 0;
		for ( int i = 0; i < experiments; i++ )
			s.newExperiment();
		return 1;
	}
	KineticExperiment& e( int i = 0 ) { return *s.experiments.items[i]; }
	int reagent( const char* name ) { return s.reagentFindByName( name ); }

	// Appends mixing steps (after the first) to experiment i.
	void addMixstep( int i, double dilution, double duration ) {
		e( i ).newMixstep( nullptr, dilution, duration );
	}

	// Rebuilds the table and zeroes every initial concentration, so that a
	// test sets exactly what it uses.
	void rebuild() {
		s.allocParameterInfo( nullptr );
		for ( int i = 0; i < s.paramInfo.count; i++ ) {
			if ( s.paramInfo.items[i].type == PI_INIT_COND ) s.paramInfo.items[i].value = 0.0;
		}
	}
	void rate( int reaction, double k ) { s.paramSetReactionRate( reaction, k ); }
	// The initial concentration of a reagent in a mixing step of experiment i.
	void ic( int i, int mixstep, const char* name, double value ) {
		int count = 0;
		KineticParameterInfo* first = s.paramGet( PI_INIT_COND, &count, i, mixstep );
		int r = reagent( name );
		assert( first && r >= 0 && r < count );
		first[r].value = value;
	}
	KineticParameterInfo* param( const char* name ) { return s.paramGetByName( name ); }

	void compile() {
		PMutexLock guard( s.simulationLock );
		s.compile();
	}
	void simulate( int force, int samples ) {
		PMutexLock guard( s.simulationLock );
		s.simulate( force, samples );
	}

	// Concentration of a reagent at stored point j of experiment i.
	double C( int i, int j, const char* name ) { return e( i ).traceC.getColPtr( j )[reagent( name )]; }
	double D( int i, int j, const char* name ) { return e( i ).traceC.getDerivColPtr( j )[reagent( name )]; }
	double T( int i, int j ) { return e( i ).traceC.time[j]; }
};

typedef SimSystemT<> SimSystem;

#endif
