// kineticbase_experiment: KineticExperiment's lifecycle, mixing steps,
// queries, copies and dump.
//
// An experiment never shares a trace it owns: copies are deep (measured
// traces are shared only with an experiment that does not own them, and fit
// evaluation traces are duplicated), and moves between steps go through
// Mixstep::steal, which empties its source. A mixing-step edit is refused,
// not carried out halfway, when it would break the step limit.
//
// Sections: lifecycle | mixing steps | queries | copies | dump.
#include "kineticbase_experiment.h"

#include "kineticbase_system.h"
#include "kineticbase_util.h"
#include "zmat.h"
#include "ztrace.h"

#include <assert.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

// Moves every element of src into dst (whose own elements are deleted);
// src is left empty.
template <class T> static void ztlMoveInto( ZTLPVec<T>& dst, ZTLPVec<T>& src ) {
	// Moving a vector into itself would delete its elements and then take over the freed buffer,
	// so it is a no-op.
	if ( &dst == &src ) return;
	// Releases dst's own elements before dst takes over src's buffer; the buffer fields are then
	// copied, not the elements.
	dst.clear();
	dst.count = src.count;
	dst.alloc = src.alloc;
	dst.grow = src.grow;
	dst.items = src.items;
	// src gives up the buffer without deleting anything, so the items now owned by dst are not
	// freed twice when src is cleared or destroyed.
	src.count = src.alloc = 0;
	src.grow = 100;
	src.items = nullptr;
}

// =====================================================================
// LIFECYCLE
// =====================================================================

void KineticExperiment::Mixstep::clear() {
	// A cleared step has no id (-1) and a neutral duration and dilution of 1; its data references
	// and traces are dropped.
	id = -1;
	duration = 1.0;
	dilution = 1.0;
	dataRefs.clear();
	traceOC.clear();
	traceOCExtra.clear();
}

void KineticExperiment::Mixstep::steal( Mixstep& src ) {
	// Without this guard a step stealing from itself would clear its own contents first and end up
	// empty.
	if ( &src == this ) return;
	// The destination's old traces are released first, so they are not lost when src's lists take
	// their place.
	clear();
	// The scalars are copied and stay set in src; only its lists and trace are moved out.
	id = src.id;
	duration = src.duration;
	dilution = src.dilution;
	ztlMoveInto( dataRefs, src.dataRefs );
	traceOC.stealOwnershipFrom( src.traceOC );
	ztlMoveInto( traceOCExtra, src.traceOCExtra );
}

KineticExperiment::KineticExperiment( KineticSystem* sys )
    : system( nullptr ), id( 0 ), simulationStatus( KSS_IDLE ), simulationStoppedShort( 0 ),
      codeOC( nullptr ), codeOD( nullptr ), codeOG( nullptr ), ownsMeasured( 1 ), observableConstants( 64 ),
      properties( 64 ) {
	// fitContext is zeroed before clearEvalTraces runs, so that call starts from empty fields.
	memset( (void*)&fitContext, 0, sizeof( fitContext ) );
	fitContext.clearEvalTraces();
	properties.setThreadSafe( 1 );
	// clear sets system to null and reads ownsMeasured through measuredClear, so system is
	// assigned only after it and ownsMeasured is set again.
	clear( 0 );
	ownsMeasured = 1;
	system = sys;
	// Ids come from the system's counter, so experiments of one system get distinct ids in
	// creation order; without a system the id stays 0.
	if ( sys ) id = sys->nextExperimentId++;
}

KineticExperiment::~KineticExperiment() {
	clear( 0 );
	fitContext.clearEvalTraces();
}

// The base hooks do nothing; the driver's simulate ends the status of an experiment that runs
// them.
void KineticExperiment::simulateEquilibriumDravon( KineticVMCodeD*, double* ) {}

void KineticExperiment::simulatePulseChaseDravon( KineticVMCodeD*, double* ) {}

// Reports success without reading its argument.
int KineticExperiment::loadTitrationProfile( char* ) {
	return 1;
}

void KineticExperiment::clear( int keepMeasured ) {
	system = nullptr;

	// A fraction of each step's length; mixstepLead multiplies it by the step's length to get the
	// lead before the next mixing.
	mixstepDilutionTime = 1e-10;
	mixstepDomain = -1;
	slaveToExperimentId = mixstepIndexForSeries = reagentIndexForSeries = -1;
	nextMixstepId = 1;
	// One step remains, step 0, with a neutral duration and dilution; nextMixstepId is 1, so the
	// next added step gets id 1.
	mixstepCount = 1;
	measuredRefsDirty = 0;
	mixsteps[0].id = 0;
	mixsteps[0].duration = 1.0;
	mixsteps[0].dilution = 1.0;

	equilibriumExperiment = 0;
	traceC.clear();
	traceG.clear();
	observableInstructions.clear();
	observableError.clear();
	traceOC.clear();
	releaseCompiledCode();

	// copy passes 1 here when measured traces are not copied, so the experiment keeps its own.
	if ( !keepMeasured ) measuredClear();

	titrationTrace.clear();
	renderMeasured.clear();
	renderTraceG.clear();
	renderTraceC.clear();
	renderTraceOC.clear();
}

void KineticExperiment::measuredClear() {
	// Traces are deleted only when owned; otherwise the pointers are dropped and the traces stay
	// with the experiment that owns them.
	if ( ownsMeasured ) {
		for ( int i = 0; i < measured.count; i++ )
			delete measured.items[i];
	}
	measured.clear();
}

// =====================================================================
// QUERIES OF THE SYSTEM
// =====================================================================

int KineticExperiment::reactionCount() {
	// Without a system an experiment has no reactions, and likewise no reagents below.
	return system ? system->reactions.count : 0;
}

int KineticExperiment::reagentCount() {
	return system ? system->reagents.count : 0;
}

int KineticExperiment::getExperimentIndex() {
	// A linear search by pointer; an experiment with no system, or not in its system's list, trips
	// the assert and gives -1 when asserts are off.
	if ( system ) {
		for ( int i = 0; i < system->experiments.count; i++ ) {
			if ( system->experiments.items[i] == this ) return i;
		}
	}
	assert( 0 );
	return -1;
}

// =====================================================================
// MIXING STEPS
// =====================================================================

int KineticExperiment::newMixstep( double*, double dilution, double duration ) {
	// At the limit nothing changes and 0 is returned; the first argument is never read.
	if ( mixstepCount >= MAX_MIX_STEPS ) {
		trace( "newMixstep: an experiment holds at most %d mixing steps; no step added\n", MAX_MIX_STEPS );
		return 0;
	}
	Mixstep& s = mixsteps[mixstepCount];
	s.dilution = dilution;
	s.duration = duration;
	// Ids only grow and are not reused: with steps of ids 0, 1 and 2, deleting step 1 and adding
	// one gives the new step id 3.
	s.id = nextMixstepId++;
	mixstepCount++;
	return 1;
}

void KineticExperiment::delMixstep( int mixstep ) {
	if ( mixstepCount == 0 ) return;
	assert( mixstep >= 0 && mixstep < mixstepCount );
	assert( mixstep != mixstepIndexForSeries );
	// The removed step's traces go first; each later step then moves down one slot, e.g. with four
	// steps and step 1 removed, 1 takes 2 and 2 takes 3, and slot 3 is left emptied by steal.
	mixsteps[mixstep].clear();
	for ( int i = mixstep; i < mixstepCount - 1; i++ )
		mixsteps[i].steal( mixsteps[i + 1] );
	// Removing step 0 moves step 1's dilution into slot 0, so it is reset here.
	if ( mixstep < mixstepCount - 1 ) mixsteps[0].dilution = 1.0; // the first step never dilutes
	// The series index moves with its step so it still names the same one.
	if ( mixstepIndexForSeries > mixstep ) mixstepIndexForSeries--;
	mixstepCount--;
	// A domain index that named the old last step now names the new last step.
	if ( mixstepDomain >= mixstepCount ) mixstepDomain--;
	measuredRefsDirty = 1;
}

void KineticExperiment::mixstepInfo( int mixstep, double& start, double& end, double& dilution ) {
	assert( mixstep < mixstepCount );
	// The start is the sum of the earlier durations: with durations 2, 3 and 5, step 2 runs from 5
	// to 10.
	start = 0.0;
	for ( int i = 0; i < mixstep; i++ )
		start += mixsteps[i].duration;
	end = start + mixsteps[mixstep].duration;
	dilution = mixsteps[mixstep].dilution;
}

double KineticExperiment::mixstepLead( double start, double end ) const {
	// Four units of rounding at end keep the lead above the spacing of doubles there: for a step
	// from 0 to 1 with mixstepDilutionTime 1e-10 the lead is 1e-10, while the rounding floor is
	// about 8.9e-16.
	const double rounding = 4.0 * 2.220446049250313e-16 * fabs( end );
	return fmax( mixstepDilutionTime * ( end - start ), rounding ); // a NaN share gives the rounding
}

double KineticExperiment::mixstepLead( int mixstep ) {
	// The last step has no mixing after it, hence no lead.
	if ( mixstep >= mixstepCount - 1 ) return 0.0;
	double start, end, dilution;
	mixstepInfo( mixstep, start, end, dilution );
	return mixstepLead( start, end );
}

void KineticExperiment::mixstepSetDuration( int mixstep, double duration ) {
	// The bound is the step limit, not mixstepCount, so a slot not yet in use can be set.
	assert( mixstep >= 0 && mixstep < MAX_MIX_STEPS );
	mixsteps[mixstep].duration = duration;
	measuredRefsDirty = 1;
	if ( !system ) return;
	// Only direct slaves (slaveToExperimentId equal to this id) follow the change; a slave of a
	// slave is not visited.
	for ( int i = 0; i < system->experiments.count; i++ ) {
		KineticExperiment* e = system->experiments.items[i];
		if ( e == this || e->slaveToExperimentId != id ) continue;
		e->mixsteps[mixstep].duration = duration;
		e->measuredRefsDirty = 1;
	}
}

void KineticExperiment::mixstepSetDilution( int mixstep, double dilution ) {
	assert( mixstep >= 0 && mixstep < MAX_MIX_STEPS );
	// Slaves follow as for duration, but measuredRefsDirty is not set here.
	mixsteps[mixstep].dilution = dilution;
	if ( !system ) return;
	for ( int i = 0; i < system->experiments.count; i++ ) {
		KineticExperiment* e = system->experiments.items[i];
		if ( e != this && e->slaveToExperimentId == id ) e->mixsteps[mixstep].dilution = dilution;
	}
}

int KineticExperiment::getReagentFixedMatrix( ZMat& out, ZTLVec<int>* skip ) {
	// Without a system the count is 0 and the loop never reaches system.
	int reagents = reagentCount();
	out.alloc( reagents, mixstepCount, zmatS32 );
	int any = 0;
	for ( int r = 0; r < reagents; r++ ) {
		if ( skip && r < skip->count && skip->items[r] ) continue;
		const char* name = system->reagents.items[r];
		for ( int m = 0; m < mixstepCount; m++ ) {
			// A reagent is fixed in step m when "fixedReagentMix<m><name>" exists at all or
			// "purgeReagentMix<m><name>Hold" is nonzero: reagent A in step 1 is looked up as
			// "fixedReagentMix1A".
			if ( properties.has( kineticFormat( "fixedReagentMix%d%s", m, name ).c_str() ) ||
			     properties.getI( kineticFormat( "purgeReagentMix%d%sHold", m, name ).c_str(), 0 ) ) {
				out.getI( r, m ) = 1;
				any = 1;
			}
		}
	}
	return any;
}

// =====================================================================
// OBSERVABLES AND OTHER QUERIES
// =====================================================================

int KineticExperiment::observableCount() {
	// An equilibrium experiment adds one observable per reagent after those given by instructions.
	return observableInstructions.count + ( equilibriumExperiment ? reagentCount() : 0 );
}

void KineticExperiment::observableErrorResize() {
	observableError.setCount( observableCount() );
}

int KineticExperiment::observableInstructionsValid() {
	int count = observableCount();
	// The error list must have been resized by observableErrorResize since the count last changed.
	assert( count == observableError.count );
	for ( int i = 0; i < count; i++ ) {
		if ( observableError.items[i] ) return 0;
	}
	return 1;
}

int KineticExperiment::reagentsEmpty() {
	if ( properties.getI( "isEquilibrium", 0 ) ) {
		double start = properties.getD( "eqStart", 0.0 ), end = properties.getD( "eqEnd", 0.0 );
		double step = properties.getD( "eqStep", 0.0 );
		// A zero eqStep falls back to the integer eqSteps: eqStart 0, eqEnd 10, eqStep 0, eqSteps
		// 5 gives step 5, so the experiment is not empty.
		if ( step == 0.0 ) step = properties.getI( "eqSteps", 0 );
		return ( start == 0.0 && end == 0.0 ) || step == 0.0;
	}
	int e = getExperimentIndex(), icCount = 0, allZero = 1;
	for ( int i = 0; i < system->paramInfo.count; i++ ) {
		KineticParameterInfo& p = system->paramInfo.items[i];
		if ( p.type != PI_INIT_COND || p.experiment != e || p.mixstep != 0 ) continue;
		icCount++;
		if ( p.value != 0.0 ) allZero = 0;
	}
	// One step-0 initial condition per reagent is required; the experiment is empty when every one
	// is 0.
	assert( icCount == system->reagentCount() );
	return allZero;
}

int KineticExperiment::getObservableConstantsForExperiment( ZTLVec<KineticParameterInfo*>& out ) {
	out.setCount( 0 );
	if ( !system ) return 0;
	for ( int i = 0; i < system->paramInfo.count; i++ ) {
		KineticParameterInfo& p = system->paramInfo.items[i];
		// Only constants at mixstep 0 whose name is a key of this experiment's observableConstants
		// table are listed.
		if ( p.type == PI_OBS_CONST && p.mixstep == 0 && observableConstants.has( p.name ) ) out.add( &p );
	}
	return out.count;
}

// The step whose span holds absolute time t: the first that reaches t with
// its last simulated point (its end less its lead), else the last. A time
// after that point and before the step's end, in the interval given to the
// dilution, is the next step's: a point on a boundary that the sum of the
// durations puts a unit of rounding away reads the state after the mixing.
// Its start goes to start.
int KineticExperiment::stepAt( double t, double& start ) {
	double begin = 0.0, end = 0.0;
	int m = 0;
	for ( ; m < mixstepCount; m++ ) {
		end = begin + mixsteps[m].duration;
		// With durations 1 and 2 and lead 1e-10, t = 1 − 2e-10 is step 0, while t = 1 − 1e-16
		// falls in the lead and goes to step 1 with start 1; the last step takes any t below the
		// total.
		if ( m < mixstepCount - 1 ? t <= end - mixstepLead( begin, end ) : end > t ) break;
		begin = end;
	}
	// A time at or past the total end stays with the last step; begin already holds its start.
	if ( m == mixstepCount ) m = mixstepCount - 1;
	start = end - mixsteps[m].duration;
	return m;
}

// A time in the lead before step m's start (m > 0) reads the step's first
// point, the state after the mixing.
static double timeInStep( int m, double t, double start ) {
	// With step 1 starting at 1, t = 1 − 1e-16 reads time 0 of step 1.
	return m > 0 && t < start ? 0.0 : t - start;
}

double KineticExperiment::getTraceOCSLERP( double t, int obs, int useWholeTrace ) {
	// The whole trace uses absolute time; a per-step trace uses time from its step's start.
	if ( useWholeTrace || mixstepCount == 1 ) return traceOC.getElemSLERP( t, obs );
	// -1 is the answer when there are no steps.
	if ( mixstepCount < 1 ) return -1.0;
	double start;
	int m = stepAt( t, start );
	return mixsteps[m].traceOC.getElemSLERP( timeInStep( m, t, start ), obs );
}

double KineticExperiment::getTraceOCExtraSLERP( int extra, double t, int obs ) {
	if ( mixstepCount < 1 || extra < 0 ) return -1.0;
	if ( mixstepCount == 1 ) {
		// A negative or out-of-range extra index, or an empty slot, gives -1.
		if ( extra >= traceOCExtra.count || !traceOCExtra.items[extra] ) return -1.0;
		return traceOCExtra.items[extra]->getElemSLERP( t, obs );
	}
	double start;
	int m = stepAt( t, start );
	ZTLPVec<KineticTrace>& extras = mixsteps[m].traceOCExtra;
	if ( extra >= extras.count || !extras.items[extra] ) return -1.0;
	return extras.items[extra]->getElemSLERP( timeInStep( m, t, start ), obs );
}

// =====================================================================
// COPIES
// =====================================================================

void KineticExperiment::copyMixstepLayout( const KineticExperiment& src ) {
	// Only the scalars of every slot up to the limit are copied; traces and data references are
	// left alone.
	mixstepCount = src.mixstepCount;
	mixstepDilutionTime = src.mixstepDilutionTime;
	mixstepDomain = src.mixstepDomain;
	for ( int m = 0; m < MAX_MIX_STEPS; m++ ) {
		mixsteps[m].id = src.mixsteps[m].id;
		mixsteps[m].duration = src.mixsteps[m].duration;
		mixsteps[m].dilution = src.mixsteps[m].dilution;
	}
	equilibriumExperiment = src.equilibriumExperiment;
}

void KineticExperiment::copy( KineticExperiment& src, int copyMeasured, int copyFitData ) {
	// A self-copy would clear the source before reading it.
	if ( &src == this ) return;
	clear( copyMeasured ? 0 : 1 );

	// Set after clear, which nulls system.
	system = src.system;
	copyMixstepLayout( src );
	nextMixstepId = src.nextMixstepId;
	// The copy carries the source's id, so both answer to it.
	id = src.id;
	slaveToExperimentId = src.slaveToExperimentId;
	mixstepIndexForSeries = src.mixstepIndexForSeries;
	reagentIndexForSeries = src.reagentIndexForSeries;
	copySimulatedTraces( src );
	for ( int i = 0; i < src.observableInstructions.count; i++ ) {
		const char* text = src.observableInstructions.items[i];
		// Each instruction's text is duplicated, so the two experiments never share a string.
		observableInstructions.add( text ? strdup( text ) : nullptr );
	}
	observableError = src.observableError;

	if ( copyMeasured ) {
		// The ownership flag follows the source: owned traces are copied one by one, unowned ones
		// stay shared pointers, since they belong elsewhere.
		ownsMeasured = src.ownsMeasured;
		measured.setCount( src.measured.count );
		for ( int i = 0; i < src.measured.count; i++ ) {
			KineticTrace* t = src.measured.items[i];
			if ( t && ownsMeasured ) {
				KineticTrace* own = new KineticTrace;
				own->copy( *t );
				t = own;
			}
			measured.items[i] = t;
		}
		for ( int m = 0; m < MAX_MIX_STEPS; m++ )
			mixsteps[m].dataRefs.copy( src.mixsteps[m].dataRefs );
		measuredRefsDirty = src.measuredRefsDirty;
	}

	if ( copyFitData ) {
		fitContext.copyValuesFrom( src.fitContext );
		fitData.copy( src.fitData, nullptr, nullptr, false );
	}

	{
		// weightingProfile is copied under this experiment's weightingLock.
		PMutexLock guard( weightingLock );
		weightingProfile.copy( src.weightingProfile );
	}
	kineticCopyTable( properties, src.properties );
	kineticCopyTable( observableConstants, src.observableConstants );
}

// Deep copies of the traces of src into dst, slot by slot (null stays null).
template <class List> static void copyTraceList( ZTLPVec<KineticTrace>& dst, List& src ) {
	// Clearing deletes the list's old traces before the new copies go in.
	dst.clear();
	for ( int i = 0; i < src.count; i++ ) {
		KineticTrace* t = nullptr;
		if ( src.items[i] ) {
			t = new KineticTrace;
			t->copy( *src.items[i] );
		}
		dst.add( t );
	}
}

void KineticExperiment::copyRenderVariables() {
	{
		// The simulated traces may be replaced by a simulation, so they are snapshotted under
		// tracesLock; the measured ones are copied without it.
		PMutexLock guard( tracesLock );
		renderTraceC.copy( traceC );
		renderTraceOC.copy( traceOC );
		copyTraceList( renderTraceG, traceG );
	}
	copyTraceList( renderMeasured, measured );
}

// A simulation on another thread may be replacing src's traces: they are
// copied under src's tracesLock, then moved in under this experiment's, so
// the two locks are never held together.
void KineticExperiment::copySimulatedTraces( KineticExperiment& src ) {
	// Local copies hold src's traces between the two locked sections.
	KineticTrace c, oc, stepOC[MAX_MIX_STEPS];
	{
		PMutexLock guard( src.tracesLock );
		c.copy( src.traceC );
		oc.copy( src.traceOC );
		for ( int m = 0; m < MAX_MIX_STEPS; m++ )
			stepOC[m].copy( src.mixsteps[m].traceOC );
	}
	// A move leaves the trace's property table behind; it is copied after.
	auto move = []( KineticTrace& dst, KineticTrace& from ) {
		dst.stealOwnershipFrom( from );
		dst.properties.copyFrom( from.properties );
	};
	// This lock is taken only after src's is released.
	PMutexLock guard( tracesLock );
	move( traceC, c );
	move( traceOC, oc );
	for ( int m = 0; m < MAX_MIX_STEPS; m++ )
		move( mixsteps[m].traceOC, stepOC[m] );
}

// =====================================================================
// DUMP
// =====================================================================

void KineticExperiment::dump() {
	std::string name = kineticTableText( properties, "name", "(unnamed)" );
	trace( "KineticExperiment: %X, id=%d, %s\n", (unsigned)(uintptr_t)this, id, name.c_str() );
	trace( "\tid: %d\n", id );
	trace( "\tslaveToExperimentId: %d\n", slaveToExperimentId );
	trace( "\treagentIndexForSeries, mixstepIndexForSeries = %d, %d\n", reagentIndexForSeries,
	       mixstepIndexForSeries );
	trace( "\tequilibriumExperiment: %d\n", equilibriumExperiment );
	trace( "\tDravon isEquilibrium: %d\n", properties.getI( "isEquilibrium", 0 ) );
	trace( "\tDravon isPulseChase: %d\n", properties.getI( "isPulseChase", 0 ) );
	trace( "\tmixstepDilutionTime: %g\n", mixstepDilutionTime );
	trace( "\tmixstepDomain: %d\n", mixstepDomain );
	trace( "\tmixstepCount: %d\n", mixstepCount );
	for ( int m = 0; m < mixstepCount; m++ ) {
		trace( "\t\t%d: id(%d) dilution(%g) duration(%g)\n", m, mixsteps[m].id, mixsteps[m].dilution,
		       mixsteps[m].duration );
	}
	trace( "\tObservable Instructions:\n" );
	for ( int i = 0; i < observableInstructions.count; i++ ) {
		const char* text = observableInstructions.items[i];
		// An instruction with no error entry prints error 0.
		trace( "\t\t%s : error=%d\n", text ? text : "",
		       i < observableError.count ? observableError.items[i] : 0 );
	}
	trace( "\tMeasured: (count=%d)\n", measured.count );
	for ( int i = 0; i < measured.count; i++ ) {
		KineticTrace* t = measured.items[i];
		// A null slot prints 0 entries.
		trace( "\t\t%d: [KineticTrace %X] %d entries\n", i, (unsigned)(uintptr_t)t, t ? t->cols : 0 );
	}
}
