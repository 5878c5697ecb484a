// A project built in code for the experiment plot tests and benchmark: the
// mechanism "A = B", experiments whose observables are shown, simulated
// traces filled with known values (observable j of series member m at time
// t reads 100 m + 10 j + t, slope 1 + j), measured traces, series members,
// and a clean slate of the globals the plots read.
#ifndef EXPPLOTWORLD_H
#define EXPPLOTWORLD_H

#include "_vek.h"
#include "tuningvars.h"
#include "view_expdraw.h"
#include "ztmpstr.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

namespace expplot {

inline double simValue( int member, int obs, double t ) {
	return 100.0 * member + 10.0 * obs + t;
}

// Empties every global the plots read.
inline void resetWorld() {
	resetTuningVariables();
	kSystem.clear();
	fitSystem.clear();
	projectData.clear();
	projectOptions.clear();
	globalFit.isFitting = 0;
	globalFit.fitFuncType = FT_NONE;
	globalFit.contextsReady = 0;
	globalFit.properties.clear();
	lastModelFit.fitFuncType = FT_NONE;
	lastModelFit.fitSystem = nullptr;
	experimentSelected = -1;
	clearExperimentPlotOverlays();
	expDrawBatchHook = nullptr;
	vek::hooks = vek::defaultHooks();
}

// Fills the simulated observables of e: cols samples evenly over [0, end].
inline void fillSimulation( KineticExperiment& e, int member, int cols, double end ) {
	int nObs = e.observableCount();
	PMutexLock lock( e.tracesLock );
	e.traceOC.init( nObs, cols, 0, 0 );
	std::vector<double> v( nObs ), d( nObs );
	for ( int i = 0; i < cols; i++ ) {
		double t = cols > 1 ? end * i / ( cols - 1 ) : 0.0;
		for ( int j = 0; j < nObs; j++ ) {
			v[j] = simValue( member, j, t );
			d[j] = 1.0 + j;
		}
		e.traceOC.add( t, v.data(), d.data() );
	}
}

// A measured trace of n points over [0, end] for observable j of e (values
// simValue + 0.5).
inline KineticTrace* addMeasured( KineticExperiment& e, int member, int j, int n, double end ) {
	KineticTrace* t = new KineticTrace( 1, n > 0 ? n : 1 );
	for ( int i = 0; i < n; i++ ) {
		double time = n > 1 ? end * i / ( n - 1 ) : 0.0;
		double v = simValue( member, j, time ) + 0.5;
		t->add( time, &v );
	}
	e.ownsMeasured = 1;
	while ( e.measured.count <= j )
		e.measured.add( nullptr );
	delete e.measured.items[j];
	e.measured.items[j] = t;
	return t;
}

// A new master experiment with the given observable expressions (each
// shown), one mixing step of `duration`, simulated with cols samples.
// Returns its index.
inline int addExperiment( const std::vector<const char*>& exprs, double duration = 10.0, int cols = 11 ) {
	if ( kSystem.reagentCount() == 0 ) kSystem.reactionsAddByFullText( "A = B" );
	KineticExperiment* e = kSystem.newExperiment();
	e->mixsteps[0].duration = duration;
	for ( size_t j = 0; j < exprs.size(); j++ ) {
		e->observableInstructions.add( strdup( exprs[j] ) );
		e->properties.putI( ZTmpStr( "obs%d-plot", (int)j ), 1 );
	}
	e->observableErrorResize();
	fillSimulation( *e, 0, cols, duration );
	return kSystem.experiments.count - 1;
}

// Adds `count` series members to master index; returns their indices.
inline std::vector<int> addMembers( int master, int count, int cols = 11 ) {
	std::vector<int> out;
	KineticExperiment* m = kSystem.experiments.items[master];
	for ( int k = 0; k < count; k++ ) {
		KineticExperiment* s = kSystem.newExperiment();
		s->slaveToExperimentId = m->id;
		s->mixsteps[0].duration = m->mixsteps[0].duration;
		for ( int j = 0; j < m->observableInstructions.count; j++ )
			s->observableInstructions.add( strdup( m->observableInstructions.items[j] ) );
		s->observableErrorResize();
		fillSimulation( *s, k + 1, cols, m->mixsteps[0].duration );
		out.push_back( kSystem.experiments.count - 1 );
	}
	return out;
}

} // namespace expplot

#endif
