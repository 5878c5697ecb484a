// kineticbase_driver: KineticSystem::compile and KineticSystem::simulate, the
// road from a built mechanism to simulated experiments.
//
// Invariants kept here:
// - The caller of simulate holds simulationLock for the whole call (no
//   structural edit and no second simulation of this system meanwhile), so
//   the system's rate code serves this simulation alone.
// - statusLock is held only around each experiment's status test, its
//   reading of Q and its move to simulating; never during an integration,
//   so edits can mark experiments dirty while a simulation runs. An
//   experiment made dirty meanwhile stays dirty (the end of its simulation
//   moves only a simulating status to simulated).
// - Every experiment that the driver moves to simulating leaves it: one
//   whose simulation throws or does not end its status (the equilibrium and
//   pulse-chase hooks of a class that does not override them) is ended here,
//   and fixedReagentFlags is back to null when simulate returns,
//   however it returns. Every lock is taken through a scope guard.
// - Each experiment's simulation has a bounded cost (the system's
//   simulationTrialBudget); one that ends before the experiment's end, or
//   throws, leaves the experiment marked stopped short.
#include "kineticbase_experiment.h"
#include "kineticbase_system.h"
#include "kineticbase_vm.h"
#include "zmat.h"
#include "ztrace.h"

#include <assert.h>

void KineticSystem::compile() {
	releaseCompiledCode();
	int observableConstants = 0;
	for ( int i = 0; i < paramInfo.count; i++ ) {
		KineticParameterInfo& p = paramInfo.items[i];
		if ( p.type == PI_OBS_CONST && p.mixstep == 0 ) observableConstants++;
	}
	int nP = observableConstants + reactions.count + 5; // then VOLT, TEMP, PRES, SCONC, CONC
	vmd = new KineticVMCodeD( this, nP, 1 );
	for ( int i = 0; i < experiments.count; i++ )
		experiments.items[i]->compileOC();
}

namespace {

// Points the system's fixedReagentFlags at a vector of its own for the
// length of one simulate call.
struct FixedReagentFlagsScope {
	KineticSystem& s;
	ZTLVec<int> flags; // 1 per reagent held fixed in every step of every master

	explicit FixedReagentFlagsScope( KineticSystem& sys ) : s( sys ) {
		s.fixedReagentFlags = s.reagentsGetFixedFlag( flags ) ? &flags : nullptr;
	}
	~FixedReagentFlagsScope() { s.fixedReagentFlags = nullptr; }
	FixedReagentFlagsScope( const FixedReagentFlagsScope& ) = delete;
	FixedReagentFlagsScope& operator=( const FixedReagentFlagsScope& ) = delete;
};

} // namespace

void KineticSystem::simulate( int force, int samples ) {
	assert( vmd && "the system is compiled" );
	FixedReagentFlagsScope fixedScope( *this );
	for ( int i = 0; i < experiments.count; i++ ) {
		KineticExperiment* e = experiments.items[i];
		ZMat Q;
		{
			PMutexLock guard( statusLock );
			if ( !simulationStatusBeginLocked( e, force ) ) continue;
			getQ( Q );
		}
		try {
			ZMat P;
			getP( Q, i, P, 0 );
			double* p = (double*)P.data;
			if ( e->properties.getI( "isEquilibrium", 0 ) )
				e->simulateEquilibriumDravon( vmd, p );
			else if ( e->properties.getI( "isPulseChase", 0 ) )
				e->simulatePulseChaseDravon( vmd, p );
			else
				e->simulate( vmd, p, samples );
		} catch ( ... ) {
			trace( "simulate: the simulation of experiment %d failed; its traces hold what was stored\n",
			       e->id );
			simulationStoppedShortMark( e, "when its integration failed" );
		}
		// Each simulation ends its own status; this catches one that did not
		// (a hook without an override, a throw). Only a status still at
		// simulating moves, so a dirty mark made meanwhile stands.
		simulationStatusEnd( e );
	}
}
