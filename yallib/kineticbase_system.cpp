// kineticbase_system: lifecycle, experiments, series, reagents, extra traces
// and the simulation status protocol of KineticSystem.
//
// The system owns everything it lists; an experiment is deleted only through
// its system (clear, delExperiment, delSeriesExperiments). Operations that
// make experiments always go through the virtual newExperiment, so a
// subclass's experiment class is used everywhere. Structural edits take no
// lock themselves: their callers hold simulationLock. The status protocol
// below is the only code that touches simulationStatus, always under
// statusLock, as is simulationStoppedShort.
//
// Sections: lifecycle | experiments | series | reagents | extra traces |
// status protocol | dump.
#include "kineticbase_system.h"

#include "kineticbase_experiment.h"
#include "kineticbase_obs.h"
#include "kineticbase_util.h"
#include "zmat.h"
#include "ztrace.h"

#include <assert.h>
#include <stdint.h>
#include <string.h>
#include <vector>

// =====================================================================
// LIFECYCLE
// =====================================================================

KineticSystem::KineticSystem()
    : fixedReagentFlags( nullptr ), nextExperimentId( 0 ), properties( 64 ), vmd( nullptr ), vmh( nullptr ),
      simulationTrialBudget( defaultSimulationTrialBudget ) {
	// The property table takes its own lock, so it can be read and written without simulationLock;
	// in the lock order that lock is a leaf.
	properties.setThreadSafe( 1 );
	// Starts from the same empty state clear leaves, with the parameter table, properties and
	// compiled code all empty.
	clear();
}

KineticSystem::~KineticSystem() {
	// Deletes every owned experiment through its virtual destructor, then the compiled code.
	clear();
}

KineticExperiment* KineticSystem::newExperiment() {
	// The experiment already has an id when it comes back from here: copyExperiment and
	// addSeriesExperiment read it as the fresh id before copying over it.
	KineticExperiment* e = new KineticExperiment( this );
	experiments.add( e );
	return e;
}

void KineticSystem::clear() {
	reagents.clear();
	reactions.clear();
	experiments.clear(); // each through its virtual destructor
	// Once no experiment is left, ids start again from 0.
	nextExperimentId = 0;
	paramInfo.clear();
	properties.clear();
	releaseCompiledCode();
}

void KineticSystem::copy( KineticSystem& src, int withExperiments, int withMeasured ) {
	// Copying onto itself would clear src before reading it.
	if ( &src == this ) return;
	clear();
	for ( int i = 0; i < src.reagents.count; i++ )
		reagents.add( strdup( src.reagents.items[i] ) );
	reactions = src.reactions;
	if ( withExperiments ) {
		int largestId = -1;
		for ( int i = 0; i < src.experiments.count; i++ ) {
			KineticExperiment* from = src.experiments.items[i];
			KineticExperiment* e = newExperiment();
			e->copy( *from, withMeasured, 1 );
			// The experiment must point at its new owner whatever copy left in system.
			e->system = this;
			e->id = from->id;
			// The copy holds from's simulated traces, so it also takes their stopped-short mark.
			takeStoppedShortMark( e, from );
			if ( e->id > largestId ) largestId = e->id;
		}
		// Keeps every id below nextExperimentId: source ids 0, 3 and 5 give 6; an empty source
		// gives 0.
		nextExperimentId = largestId + 1;
	}
	// Compiled code is not copied: clear released it, so vmd and vmh stay null until the next
	// compile.
	kineticCopyTable( properties, src.properties );
	paramInfo = src.paramInfo;
	simulationTrialBudget = src.simulationTrialBudget;
}

// =====================================================================
// EXPERIMENTS
// =====================================================================

KineticExperiment* KineticSystem::getExperimentById( int id ) {
	for ( int i = 0; i < experiments.count; i++ ) {
		if ( experiments.items[i]->id == id ) return experiments.items[i];
	}
	// A missing id gives null; lookups are linear in the experiment count.
	return nullptr;
}

KineticExperiment* KineticSystem::copyExperiment( KineticExperiment* src, int keepNewId, int withMeasured ) {
	KineticExperiment* e = newExperiment();
	// Saved before copy overwrites the experiment's fields with src's.
	int freshId = e->id;
	e->copy( *src, withMeasured, 1 );
	e->system = this;
	takeStoppedShortMark( e, src );
	if ( keepNewId )
		e->id = freshId;
	else {
		e->id = src->id;
		int largestId = -1;
		for ( int i = 0; i < experiments.count; i++ ) {
			// Scans the list, which now holds e with src's id: ids 0, 1, 2 plus a fresh 3 replaced
			// by 1 give a largest of 2 and a nextExperimentId of 3.
			if ( experiments.items[i]->id > largestId ) largestId = experiments.items[i]->id;
		}
		nextExperimentId = largestId + 1;
	}
	return e;
}

// Deletes the experiment with id masterId and every experiment that names it
// as master; the list closes up in order.
void KineticSystem::delExperimentsById( int masterId ) {
	// Walks backwards so that del(i), which closes the list up, never skips the entry that moves
	// into slot i.
	for ( int i = experiments.count - 1; i >= 0; i-- ) {
		KineticExperiment* e = experiments.items[i];
		if ( e->id == masterId || e->slaveToExperimentId == masterId ) experiments.del( i );
	}
}

void KineticSystem::delExperiment( KineticExperiment* experiment ) {
	if ( !experiment ) return;
	// Deleting a slave goes through its master, so the whole series goes, the master included.
	delExperimentsById( experiment->getSeriesMaster()->id );
}

void KineticSystem::delExperiment( int index ) {
	assert( index >= 0 && index < experiments.count );
	delExperiment( experiments.items[index] );
}

// =====================================================================
// SERIES
// =====================================================================

void KineticSystem::delSeriesExperiments( int index ) {
	assert( index >= 0 && index < experiments.count );
	// Passing a slave's index works on its master's series.
	KineticExperiment* master = experiments.items[index]->getSeriesMaster();
	for ( int i = experiments.count - 1; i >= 0; i-- ) {
		KineticExperiment* e = experiments.items[i];
		// The master is kept and its id stays readable on every pass, since only slaves are
		// removed.
		if ( e != master && e->slaveToExperimentId == master->id ) experiments.del( i );
	}
	// The master is left as an ordinary experiment, with no series reagent, mixing step or type.
	master->reagentIndexForSeries = -1;
	master->mixstepIndexForSeries = -1;
	master->properties.putS( "seriesType", nullptr );
}

KineticExperiment* KineticSystem::addSeriesExperiment( int masterIndex, int reagent, int mixstep, int type ) {
	assert( masterIndex >= 0 && masterIndex < experiments.count );
	KineticExperiment* master = experiments.items[masterIndex]->getSeriesMaster();
	int currentSeriesType = master->properties.getI( "seriesType", -1 );
	// A series has one type: the first slave sets it and later slaves must match.
	assert( currentSeriesType == -1 || currentSeriesType == type );
	master->properties.putI( "seriesType", type );

	KineticExperiment* slave = newExperiment();
	int freshId = slave->id;
	// The slave copies the master without measured data; its fresh id is restored right after.
	slave->copy( *master, 0, 1 );
	slave->system = this;
	slave->id = freshId;
	slave->slaveToExperimentId = master->id;
	// An argument of -1 leaves that series index of both master and slave as it was.
	if ( reagent != -1 ) master->reagentIndexForSeries = slave->reagentIndexForSeries = reagent;
	if ( mixstep != -1 ) master->mixstepIndexForSeries = slave->mixstepIndexForSeries = mixstep;
	return slave;
}

int KineticSystem::getMasterExperiments( ZTLVec<KineticExperiment*>& list, int plottedOnly ) {
	// The list is appended to, not cleared; only the entries added by this call are counted.
	int appended = 0;
	for ( int i = 0; i < experiments.count; i++ ) {
		KineticExperiment* e = experiments.items[i];
		if ( !e->isSeriesMaster() ) continue;
		// An experiment without "expPlot" counts as plotted.
		if ( plottedOnly && !e->properties.getI( "expPlot", 1 ) ) continue;
		list.add( e );
		appended++;
	}
	return appended;
}

void KineticSystem::copyInitialConditions( KineticExperiment* from, KineticExperiment* to ) {
	static const int kinds[] = { PI_INIT_COND,     PI_VOLTAGE,          PI_VOLTAGE_COEF,
	                             PI_TEMPERATURE,   PI_TEMPERATURE_COEF, PI_PRESSURE,
	                             PI_PRESSURE_COEF, PI_SOLVENTCONC,      PI_SOLVENTCONC_COEF };
	// Parameter records name their experiment by list index, not by id.
	int f = from->getExperimentIndex(), t = to->getExperimentIndex();
	for ( int kind : kinds ) {
		// The records of each experiment in table order (they stand together,
		// but the pairing does not rely on it).
		std::vector<KineticParameterInfo*> source, target;
		for ( int i = 0; i < paramInfo.count; i++ ) {
			KineticParameterInfo& p = paramInfo.items[i];
			if ( p.type != kind ) continue;
			if ( p.experiment == f ) source.push_back( &p );
			if ( p.experiment == t ) target.push_back( &p );
		}
		// A kind the source has no records of leaves the target's values untouched.
		if ( source.empty() ) continue;
		assert( target.size() == source.size() );
		// Records are paired by their order within each experiment: the k-th source record gives
		// its value to the k-th target record.
		for ( size_t k = 0; k < source.size(); k++ )
			target[k]->value = source[k]->value;
	}
}

// =====================================================================
// REAGENTS
// =====================================================================

void KineticSystem::reagentsSet( ZTLPVec<char>& names ) {
	// Maps old reagent index to new index, or -1 when the name is gone: old A, B, C and new C, A
	// give 1, -1, 0. With duplicate names the first match wins.
	std::vector<int> map( (size_t)reagents.count, -1 );
	for ( int i = 0; i < reagents.count; i++ ) {
		for ( int j = 0; j < names.count; j++ ) {
			if ( names.items[j] && !strcmp( reagents.items[i], names.items[j] ) ) {
				map[(size_t)i] = j;
				break;
			}
		}
	}

	// Decide per master first (by id): deleting slaves moves the list.
	std::vector<int> dissolve, remapIds, remapTo;
	for ( int i = 0; i < experiments.count; i++ ) {
		KineticExperiment* e = experiments.items[i];
		int r = e->reagentIndexForSeries;
		if ( !e->isSeriesMaster() || r == -1 ) continue;
		// A series index outside the old list counts as a vanished reagent.
		int to = r >= 0 && r < reagents.count ? map[(size_t)r] : -1;
		if ( to == -1 )
			dissolve.push_back( e->id );
		else if ( to != r ) {
			remapIds.push_back( e->id );
			remapTo.push_back( to );
		}
	}
	for ( int id : dissolve ) {
		// The master is still there, because delSeriesExperiments removes only slaves, and no
		// master is a slave.
		KineticExperiment* master = getExperimentById( id );
		delSeriesExperiments( master->getExperimentIndex() );
	}
	for ( size_t k = 0; k < remapIds.size(); k++ ) {
		ZTLVec<KineticExperiment*> series;
		getExperimentById( remapIds[k] )->getSeries( series, 1 );
		// Every experiment the series returns gets the new index, since addSeriesExperiment gives
		// master and slaves the same reagentIndexForSeries.
		for ( int i = 0; i < series.count; i++ )
			series.items[i]->reagentIndexForSeries = remapTo[k];
	}

	reagents.clear();
	for ( int j = 0; j < names.count; j++ )
		reagents.add( strdup( names.items[j] ? names.items[j] : "" ) );
}

int KineticSystem::reagentsGetFixedFlag( ZTLVec<int>& flags ) {
	flags.setCount( reagents.count );
	for ( int r = 0; r < reagents.count; r++ )
		flags.items[r] = 1;
	for ( int i = 0; i < experiments.count; i++ ) {
		KineticExperiment* e = experiments.items[i];
		if ( !e->isSeriesMaster() ) continue;
		ZMat fixed;
		if ( !e->getReagentFixedMatrix( fixed, nullptr ) ) {
			for ( int r = 0; r < reagents.count; r++ )
				flags.items[r] = 0;
			// One master whose matrix cannot be built clears every flag.
			return 0;
		}
		for ( int r = 0; r < reagents.count; r++ ) {
			for ( int m = 0; m < fixed.cols; m++ ) {
				if ( !fixed.getI( r, m ) ) flags.items[r] = 0;
			}
		}
	}
	// Counts the fixed reagents: three reagents with only reagent 1 fixed everywhere give flags 0,
	// 1, 0 and return 1. With no masters every reagent is counted.
	int set = 0;
	for ( int r = 0; r < reagents.count; r++ )
		set += flags.items[r] ? 1 : 0;
	return set;
}

// =====================================================================
// EXTRA TRACES
// =====================================================================

// The extra traces are further observable courses, read like traceOC
// (getTraceOCExtraSLERP): an experiment takes over the other experiment's
// observable trace, and per mixing step that step's observable trace.
void KineticSystem::stealTracesToExtra( KineticSystem& other ) {
	// Experiments are paired by list position, so other must list them in the same order.
	assert( other.experiments.count >= experiments.count );
	for ( int i = 0; i < experiments.count; i++ ) {
		KineticExperiment* e = experiments.items[i];
		KineticExperiment* o = other.experiments.items[i];
		KineticTrace* t = new KineticTrace;
		t->stealOwnershipFrom( o->traceOC );
		// Each call adds one more extra trace, so repeated calls pile up until clearExtraTraces.
		e->traceOCExtra.add( t );
		// Per-step extra traces are kept only for experiments of two or more mixing steps.
		if ( e->mixstepCount < 2 ) continue;
		for ( int m = 0; m < e->mixstepCount; m++ ) {
			KineticTrace* s = new KineticTrace;
			s->stealOwnershipFrom( o->mixsteps[m].traceOC );
			e->mixsteps[m].traceOCExtra.add( s );
		}
	}
}

void KineticSystem::clearExtraTraces() {
	for ( int i = 0; i < experiments.count; i++ ) {
		KineticExperiment* e = experiments.items[i];
		e->traceOCExtra.clear();
		// Clears every slot, not only the first mixstepCount, so no trace outlives a change of
		// that count.
		for ( int m = 0; m < MAX_MIX_STEPS; m++ )
			e->mixsteps[m].traceOCExtra.clear();
	}
}

// =====================================================================
// SIMULATION STATUS PROTOCOL
// =====================================================================

int KineticSystem::simulationStatusGet( KineticExperiment* e ) {
	PMutexLock guard( statusLock );
	// The background simulation changes the status, so even a read takes the lock.
	return e->simulationStatus;
}

void KineticSystem::simulationStatusMarkDirty( KineticExperiment* e ) {
	PMutexLock guard( statusLock );
	if ( e ) {
		// A non-null e marks only that experiment; null marks them all.
		e->simulationStatus = KSS_DIRTY;
		return;
	}
	for ( int i = 0; i < experiments.count; i++ )
		experiments.items[i]->simulationStatus = KSS_DIRTY;
}

int KineticSystem::simulationStatusQueueDirty() {
	PMutexLock guard( statusLock );
	int queued = 0;
	for ( int i = 0; i < experiments.count; i++ ) {
		KineticExperiment* e = experiments.items[i];
		if ( e->simulationStatus != KSS_DIRTY ) continue;
		e->simulationStatus = KSS_QUEUED;
		queued++;
	}
	return queued;
}

int KineticSystem::simulationStatusBeginLocked( KineticExperiment* e, int force ) {
	// With force, any status is taken over, even a running simulation's.
	if ( !force && e->simulationStatus != KSS_QUEUED ) return 0;
	e->simulationStatus = KSS_SIMULATING;
	// Clears the previous stopped-short mark, so a mark always describes the latest run.
	e->simulationStoppedShort = 0;
	e->stoppedShortWhere.clear();
	e->stoppedShortWhy.clear();
	return 1;
}

void KineticSystem::simulationStatusEnd( KineticExperiment* e ) {
	PMutexLock guard( statusLock );
	// An experiment made dirty during its run keeps that status, so its results are not offered
	// and the next queue request picks it up again.
	if ( e->simulationStatus == KSS_SIMULATING ) e->simulationStatus = KSS_SIMULATED;
}

int KineticSystem::simulationStatusTake( KineticExperiment* e ) {
	PMutexLock guard( statusLock );
	// Results can be taken only once; a second call, or one during a run, returns 0.
	if ( e->simulationStatus != KSS_SIMULATED ) return 0;
	e->simulationStatus = KSS_IDLE;
	return 1;
}

void KineticSystem::simulationStoppedShortMark( KineticExperiment* e, const char* where, const char* why ) {
	PMutexLock guard( statusLock );
	e->simulationStoppedShort = 1;
	// Null texts are stored as "".
	e->stoppedShortWhere = where ? where : "";
	e->stoppedShortWhy = why ? why : "";
}

int KineticSystem::simulationStoppedShortGet( KineticExperiment* e ) {
	PMutexLock guard( statusLock );
	return e->simulationStoppedShort;
}

std::string KineticSystem::simulationStoppedShortWhere( KineticExperiment* e ) {
	PMutexLock guard( statusLock );
	// A stored text is returned only while the mark stands.
	return e->simulationStoppedShort ? e->stoppedShortWhere : std::string();
}

void KineticSystem::takeStoppedShortMark( KineticExperiment* e, KineticExperiment* from ) {
	KineticSystem* owner = from->system;
	// An experiment with no system is read directly, without a lock.
	if ( !owner ) {
		if ( from->simulationStoppedShort )
			simulationStoppedShortMark( e, from->stoppedShortWhere.c_str(), from->stoppedShortWhy.c_str() );
		return;
	}
	if ( !owner->simulationStoppedShortGet( from ) ) return;
	// The texts are copied out under the owner's lock before this system's lock is taken. The two
	// locks are never held together, even when owner is this system.
	std::string where = owner->simulationStoppedShortWhere( from ),
	            why = owner->simulationStoppedShortWhy( from );
	simulationStoppedShortMark( e, where.c_str(), why.c_str() );
}

std::string KineticSystem::simulationStoppedShortWhy( KineticExperiment* e ) {
	PMutexLock guard( statusLock );
	return e->simulationStoppedShort ? e->stoppedShortWhy : std::string();
}

// =====================================================================
// DUMP
// =====================================================================

void KineticSystem::dump() {
	trace( "===================================== KineticSystem::dump()\n" );
	// The address is printed only to tell systems apart in the trace.
	trace( "KineticSystem [%X]\n", (unsigned)(uintptr_t)this );
	trace( "\tReaction Text: %s\n", kineticTableText( properties, "reactionText", "(none)" ).c_str() );
	for ( int i = 0; i < reactions.count; i++ )
		trace( "Reaction %d: %s\n", i, reactionGetString( i ) );
	for ( int i = 0; i < paramInfo.count; i++ ) {
		trace( "\n" );
		paramInfo.items[i].dump( this );
	}
	for ( int i = 0; i < experiments.count; i++ ) {
		trace( "\n" );
		KineticExperiment* e = experiments.items[i];
		e->dump();
		// Each experiment's observable code is listed under its list index, as "exp" plus the
		// index.
		if ( e->codeOC ) e->codeOC->disassemble( kineticFormat( "exp%d", i ).c_str() );
	}
}
