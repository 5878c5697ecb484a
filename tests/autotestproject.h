// A project for the automatic test, built in kSystem: masters observing
// one expression each, with their measured data in the repository (as a
// saved project keeps it) and a sigma per point.
#ifndef VEK_TESTS_AUTOTESTPROJECT_H
#define VEK_TESTS_AUTOTESTPROJECT_H

#include "_vek.h"
#include "_vek_project.h"
#include "vek_exp.h"

#include <string.h>

namespace autotestrun {

// A new master of kSystem observing `observable` (plotted), one step of
// `duration`.
inline KineticExperiment* master( const char* observable, double duration ) {
	KineticExperiment* e;
	{
		PMutexLock guard( kSystem.simulationLock );
		e = kSystem.newExperiment();
	}
	e->mixsteps[0].duration = duration;
	e->observableInstructions.add( strdup( observable ) );
	e->properties.putI( "obs0-plot", 1 );
	return e;
}

// Puts the data of slot 0 of experiment e into the repository and refers e
// to it: n points of f over [0, duration] with the sigma.
template <class F> inline int attachData( KineticExperiment* e, int n, double duration, double sigma, F f ) {
	KineticTrace* t = new KineticTrace( 1, n + 1 );
	for ( int k = 0; k < n; k++ ) {
		double time = duration * k / ( n - 1 ), v = f( time );
		t->add( time, &v, nullptr, &sigma );
	}
	projectData.add( t );
	DravonExperiment* d = static_cast<DravonExperiment*>( e );
	if ( d->mixstepDataRefsSet( t, 0, 0, nullptr ) != 1 ) return 0;
	d->measuredCreateFromMixstepDataRefs( &projectData, 1 );
	e->fitContext.fitObservable[0] = 1;
	return 1;
}

} // namespace autotestrun

#endif
