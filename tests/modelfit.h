// A mechanism fit prepared for tests the way the fit panel prepares one: a
// source system (mechanism, experiments with observables, rate constants,
// initial concentrations and measured data), simulated once so that its
// observables have rows, and a FitData that owns its fit and Jacobian copies
// of it with the contexts set up. Also the reset of every setting a fit reads.
#ifndef MODELFIT_H
#define MODELFIT_H

#include "_vek.h"
#include "fitdata.h"
#include "kineticbase.h"
#include "simsystem.h"
#include "tuningvars.h"
#include "vek_fitcontext.h"
#include "vek_threadpool.h"
#include "vek_vars.h"

#include <string.h>

#include <cmath>
#include <functional>
#include <vector>

// Puts every tuning variable and process-wide flag a fit reads back to its
// start value.
inline void resetFitSettings() {
	resetTuningVariables();
	gRefitCount = 0;
	fitRequest = 0;
	gComputingChiScape = false;
	globalFit.properties.clear();
}

struct ModelFit {
	SimSystem src;
	FitData fd;

	// The mechanism with `experiments` one-step experiments of `duration`.
	int build( const char* mechanism, int experiments = 1, double duration = 1.0 ) {
		if ( !src.build( mechanism, experiments ) ) return 0;
		for ( int i = 0; i < experiments; i++ )
			src.e( i ).mixsteps[0].duration = duration;
		return 1;
	}
	int reagent( const char* name ) { return src.reagent( name ); }
	void observe( int experiment, const char* text ) {
		src.e( experiment ).observableInstructions.add( strdup( text ) );
	}
	// Builds the parameter table (after the observables); then set values.
	void table() { src.rebuild(); }
	KineticParameterInfo& value( const char* name ) {
		KineticParameterInfo* p = src.param( name );
		assert( p );
		return *p;
	}
	// Measured data of an observable (sigmas optional); the observable is fitted.
	KineticTrace& data( int experiment, int slot, const std::vector<double>& times,
	                    const std::vector<double>& values, const std::vector<double>& sigmas = {} ) {
		KineticExperiment& e = src.e( experiment );
		while ( e.measured.count <= slot )
			e.measured.add( nullptr );
		delete e.measured.items[slot];
		KineticTrace* t = new KineticTrace( 1, (int)times.size() + 1 );
		for ( size_t k = 0; k < times.size(); k++ )
			t->add( times[k], &values[k], nullptr, sigmas.empty() ? nullptr : &sigmas[k] );
		e.measured.items[slot] = t;
		e.fitContext.fitObservable[slot] = 1;
		return *t;
	}
	// Data sampled from a function of time at n points over [0, duration].
	KineticTrace& sampled( int experiment, int slot, int n, double duration,
	                       std::function<double( double )> f ) {
		std::vector<double> t, v;
		for ( int k = 0; k < n; k++ ) {
			t.push_back( duration * k / ( n - 1 ) );
			v.push_back( f( t.back() ) );
		}
		return data( experiment, slot, t, v );
	}
	// n samples over [0, duration] of the source's own simulated observable
	// (simulate the source first) as the observable's data.
	KineticTrace& sampleSource( int experiment, int slot, int n, double duration ) {
		return sampled( experiment, slot, n, duration,
		                [&]( double t ) { return src.e( experiment ).getTraceOCSLERP( t, slot, 0 ); } );
	}
	// The closed-form fixture: one experiment of A = B over [0, 4] whose A
	// is measured at n points of 2 exp(-1.5 t) + 0.5, simulated, with fd set
	// for a one-exponential fit of it on the source system.
	int oneExponential( int n ) {
		if ( !build( "A = B", 1, 4.0 ) ) return 0;
		observe( 0, "A" );
		table();
		sampled( 0, 0, n, 4.0, []( double t ) { return 2 * exp( -1.5 * t ) + 0.5; } );
		src.compile();
		src.simulate( 1, -1 );
		fd.fitSystem = &src.s;
		fd.fitFuncType = 2;
		fd.dataToFit = DT_EMPIRICAL;
		return 1;
	}
	// A = B in a series of three observing A over [0, duration], member i
	// measured at points(i) samples of curve(i, t) (and starting with A at
	// startA(i) when given), simulated, with fd set for a closed-form fit of
	// the function type on the source system.
	int closedFormSeries( double duration, int type, std::function<int( int )> points,
	                      std::function<double( int, double )> curve,
	                      std::function<double( int )> startA = nullptr ) {
		if ( !build( "A = B", 1, duration ) ) return 0;
		observe( 0, "A" );
		src.s.addSeriesExperiment( 0, reagent( "A" ), 0, 0 );
		src.s.addSeriesExperiment( 0, reagent( "A" ), 0, 0 );
		table();
		for ( int i = 0; i < 3; i++ ) {
			if ( startA ) src.ic( i, 0, "A", startA( i ) );
			sampled( i, 0, points( i ), duration, [&curve, i]( double t ) { return curve( i, t ); } );
		}
		src.compile();
		src.simulate( 1, -1 );
		fd.fitSystem = &src.s;
		fd.fitFuncType = type;
		fd.dataToFit = DT_EMPIRICAL;
		return 1;
	}
	// Lets go of the source system in fd and in every experiment's own record.
	void releaseSystems() {
		fd.fitSystem = nullptr;
		for ( int i = 0; i < src.s.experiments.count; i++ )
			src.e( i ).fitData.fitSystem = nullptr;
	}
	// Simulates the source, copies it into the fit's own two systems and sets
	// up the contexts (default parameters when fd has none). Returns the
	// set-up's result.
	int prepare() {
		src.compile();
		src.simulate( 1, -1 );
		FitData base;
		base.fitSystem = &src.s;
		fd.fitFuncType = FT_MODEL;
		fd.dataToFit = DT_EMPIRICAL;
		fd.setupKineticSystems( &base, new KineticSystem, new KineticSystem, true );
		base.fitSystem = nullptr;
		return setupExpFitDataContexts( fd, 9999 );
	}
	ParamInfo& param( const char* name ) {
		ParamInfo* p = fd.paramByName( name );
		assert( p );
		return *p;
	}
	KineticExperiment& fitExp( int i ) { return *fd.fitSystem->experiments.items[i]; }
	// Holds every parameter of a kind fixed.
	void fixKind( int type ) {
		for ( int i = 0; i < fd.paramCountAll(); i++ )
			if ( fd.paramByOrder( i )->type == type ) fd.paramByOrder( i )->constraint = CT_FIXED;
	}
	void constrainKind( int type, int constraint ) {
		for ( int i = 0; i < fd.paramCountAll(); i++ )
			if ( fd.paramByOrder( i )->type == type ) fd.paramByOrder( i )->constraint = constraint;
	}
};

#endif
