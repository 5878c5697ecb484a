// A project in kSystem for the fit road's tests: a mechanism, experiments
// with observables, plot flags and measured data, series with scale factors,
// the reset of every global the fit road reads, and the global fit of it
// prepared as the fit panel prepares one.
#ifndef VEK_TESTS_FITPROJECT_H
#define VEK_TESTS_FITPROJECT_H

#include "_vek.h"
#include "modelfit.h"
#include "vek_exp.h"
#include "vek_fitsetup.h"
#include "vek_series.h"
#include "zmsg.h"
#include "ztmpstr.h"

#include <string.h>

#include <functional>
#include <memory>
#include <vector>

struct FitProject {
	// Empties kSystem, fitSystem, the fit records and the selection.
	static void reset() {
		resetFitSettings();
		globalFit.clear();
		// The weighting choice is the user's option and survives clear().
		globalFit.forceHomogenousNormalization = 0;
		lastModelFit.clear();
		repoFit.clear();
		stdErrBoundFits.clear( true );
		{
			PMutexLock guard( fitSystem.simulationLock );
			fitSystem.clear();
		}
		{
			PMutexLock guard( kSystem.simulationLock );
			kSystem.clear();
		}
		projectOptions.clear();
		experimentSelected = -1;
		gLastFitDomain = 0;
		gLastModelFitDirty = 0;
	}
	// The mechanism, 1 when it parsed.
	static int mechanism( const char* text ) {
		PMutexLock guard( kSystem.simulationLock );
		return kSystem.reactionsAddByFullText( text ) == 1;
	}
	// A new master with the observable expressions, each plotted.
	static KineticExperiment* experiment( std::vector<const char*> observables, double duration = 1.0 ) {
		KineticExperiment* e;
		{
			PMutexLock guard( kSystem.simulationLock );
			e = kSystem.newExperiment();
		}
		e->mixsteps[0].duration = duration;
		for ( size_t i = 0; i < observables.size(); i++ ) {
			e->observableInstructions.add( strdup( observables[i] ) );
			e->properties.putI( ZTmpStr( "obs%d-plot", (int)i ), 1 );
		}
		return e;
	}
	// Builds kSystem's parameter table (after the observables).
	static void table() {
		PMutexLock guard( kSystem.simulationLock );
		kSystem.allocParameterInfo( nullptr );
		kSystem.compile();
	}
	// Simulates every experiment of kSystem (a fit's copies need their
	// simulated observables, as the frame update leaves them).
	static void simulate() {
		PMutexLock guard( kSystem.simulationLock );
		kSystem.compile();
		kSystem.simulate( 1, -1 );
	}
	// Measured data of slot: n points of f over [0, duration], with a sigma
	// per point when sigma > 0.
	static KineticTrace* data( KineticExperiment* e, int slot, int n, double duration,
	                           std::function<double( double )> f, double sigma = 0 ) {
		while ( e->measured.count <= slot )
			e->measured.add( nullptr );
		e->ownsMeasured = 1;
		delete e->measured.items[slot];
		KineticTrace* t = new KineticTrace( 1, n + 1 );
		for ( int k = 0; k < n; k++ ) {
			double time = n > 1 ? duration * k / ( n - 1 ) : 0.0, v = f( time );
			t->add( time, &v, nullptr, sigma > 0 ? &sigma : nullptr );
		}
		e->measured.items[slot] = t;
		return t;
	}
	static KineticTrace* flat( KineticExperiment* e, int slot, double sigma = 0 ) {
		return data(
		    e, slot, 5, 1.0, []( double ) { return 1.0; }, sigma );
	}
	static int index( KineticExperiment* e ) { return e->getExperimentIndex(); }
	// Experiment exp starts from its first species at 1 and the others at 0,
	// every start concentration held by a fit.
	static void startHeld( int exp ) {
		int count = 0;
		KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, exp, 0 );
		for ( int i = 0; i < count; i++ ) {
			ic[i].value = i == 0 ? 1.0 : 0.0;
			ic[i].fitFlag = 0;
		}
	}
	// globalFit set up on fitSystem for every experiment of kSystem, and
	// fitSystem given kSystem's parameter values and compiled, as the fit
	// panel prepares a global fit: the number of fitted observables (when
	// none, fitSystem stays as the set-up left it).
	static int prepareFit() {
		ZTLVec<normalizeType> list;
		int fitted = setupFitDataForModelFit( globalFit, fitSystem, 2, list );
		if ( fitted <= 0 ) return fitted;
		ZHashTable saved( 64 );
		kSystem.saveParameterInfo( saved );
		PMutexLock guard( fitSystem.simulationLock );
		fitSystem.allocParameterInfo( &saved );
		fitSystem.compile();
		return fitted;
	}
	// The Jacobian's own compiled copy of fitSystem (with its experiments'
	// data when withData), set as globalFit's; the caller owns it.
	static std::unique_ptr<DravonSystem> jacobian( int withData = 0 ) {
		std::unique_ptr<DravonSystem> jac( new DravonSystem() );
		jac->copy( fitSystem, 1, withData );
		jac->compile();
		globalFit.jacSystem = jac.get();
		return jac;
	}
};

#endif
