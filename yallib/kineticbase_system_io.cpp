// kineticbase_system_io: the kinetic system block of project files.
//
// Layout, in the writer's byte order: the compatibility header; int32
// version (20151029); the property table (which carries the mechanism text);
// int32 nextExperimentId; int32 experiment count and one experiment block
// per experiment in list order; the saved parameter table, a property table
// of 16-byte records {double value, int32 group, int32 fitFlag} keyed by
// parameter. Reactions, parameter records and compiled code are not stored:
// the reader parses the mechanism again, rebuilds the parameter table from
// the saved values and compiles, so every load follows the current rules.
// A loaded system holds nothing the simulation asserts on: a mechanism that
// parsed completely, series that take each experiment once, and slaves on
// their masters' mixing steps.
// Versions 20081016 and 20090225 share the layout and are converted.
//
// Invariant kept here: a load either completes, leaving a compiled system
// holding the file's contents, or returns 0 with the system as it was (a
// header, version or table the reader refuses) or cleanly empty (anything
// refused after the reading of the system began); never half-filled.
//
// Sections: saving | loading: checks and conversions | loading.
#include "kineticbase_system.h"

#include "kineticbase_blockio.h"
#include "kineticbase_experiment.h"
#include "kineticbase_util.h"
#include "ztrace.h"

#include <string.h>

#include <string>
#include <vector>

namespace {
enum {
	SysV20081016 = 20081016, // flow-view positions stored per reaction pair
	SysV20090225 = 20090225, // initial concentrations not fitted
};
}

// =====================================================================
// SAVING
// =====================================================================

int KineticSystem::saveBinary( FILE* file ) {
	int ok = saveBinaryCompatData( file ) && kineticWriteI32( file, KineticSystem_Version ) &&
	         zHashTableSave( properties, file ) && kineticWriteI32( file, nextExperimentId ) &&
	         kineticWriteI32( file, experiments.count );
	for ( int i = 0; ok && i < experiments.count; i++ )
		ok = experiments.items[i]->saveBinary( file );
	ZHashTable saved( 64 );
	saveParameterInfo( saved );
	return ok && zHashTableSave( saved, file );
}

// =====================================================================
// LOADING: CHECKS AND CONVERSIONS
// =====================================================================

static int knownSystemVersion( int v ) {
	return v == SysV20081016 || v == SysV20090225 || v == KineticSystem_Version;
}

// Every record of a saved parameter table must be a 16-byte binary record;
// with swap set each is turned into this machine's byte order.
static int checkSavedParameters( ZHashTable& saved, int swap ) {
	for ( int i = 0; i < saved.size; i++ ) {
		if ( !saved.getKey( i ) ) continue;
		int len = 0;
		void* value = saved.getValb( i, &len );
		if ( saved.getType( i ) != zhBIN || len != (int)sizeof( SavedKineticParameterInfo ) || !value )
			return 0;
		if ( swap ) {
			SavedKineticParameterInfo rec;
			memcpy( &rec, value, sizeof( rec ) );
			rec.byteSwap();
			memcpy( value, &rec, sizeof( rec ) );
		}
	}
	return 1;
}

// Stores the record under `from` also under `to` (when there is one).
static void copySaved( ZHashTable& saved, const std::string& from, const std::string& to ) {
	int len = 0;
	void* value = saved.bgetb( from.c_str(), -1, &len );
	if ( value && len == (int)sizeof( SavedKineticParameterInfo ) ) saved.putB( to.c_str(), value, len );
}

// The charge coefficient's name: the rate name with z for its letter k.
static std::string chargeName( const std::string& rateName ) {
	return "z" + rateName.substr( 1 );
}

// Older key forms of the saved parameters, copied to the current ones (the
// old keys stay): voltage pairs by rate name, then every coefficient from
// the rate name to the reaction's order-free unique key.
static void convertSavedKeys( KineticSystem& s, ZHashTable& saved ) {
	for ( int i = 0; i < s.reactionCount(); i++ ) {
		std::string r = KineticSystem::reactionGetRateName( i );
		copySaved( saved, r + "_Vamplitude", r + "_Vo" );
		copySaved( saved, r + "_Vcharge", chargeName( r ) );
	}
	for ( int i = 0; i < s.reactionCount(); i++ ) {
		std::string r = KineticSystem::reactionGetRateName( i );
		std::string u = s.reactionGetUniqueString( i );
		copySaved( saved, r + "_To", u + "_To" );
		copySaved( saved, r + "_Ea", u + "_Ea" );
		copySaved( saved, r + "_Vo", u + "_Vo" );
		copySaved( saved, chargeName( r ), u + "_z" );
	}
}

// Version 20081016 kept the flow view's positions per reaction pair; they
// move to the index of the pair's forward reaction. Walking downward reads
// every value before it can be overwritten.
static void convertPairPositions( KineticSystem& s ) {
	for ( int n = s.reactionCount() - 2; n >= 0; n -= 2 ) {
		for ( const char* axis : { "x", "y" } ) {
			float v = s.properties.getF( kineticFormat( "react-%d-%s", n / 2, axis ).c_str(), 0.0f );
			s.properties.putF( kineticFormat( "react-%d-%s", n, axis ).c_str(), v );
			s.properties.putS( kineticFormat( "react-%d-%s", n + 1, axis ).c_str(), nullptr );
		}
	}
}

// 1 when the series of the experiments just read take each experiment once:
// the parameter table gives each series member its records by walking every
// master's series, and the simulation asserts on an experiment left out (a
// slave of a slave) or taken twice (a slave of two masters sharing an id).
static int seriesTakeEachExperimentOnce( KineticSystem& s ) {
	std::vector<int> taken( (size_t)s.experiments.count, 0 );
	ZTLVec<KineticExperiment*> series;
	for ( int i = 0; i < s.experiments.count; i++ ) {
		KineticExperiment* e = s.experiments.items[i];
		if ( !e->isSeriesMaster() ) continue;
		e->getSeries( series, 1 );
		for ( int k = 0; k < series.count; k++ )
			taken[(size_t)series.items[k]->getExperimentIndex()]++;
	}
	for ( int n : taken )
		if ( n != 1 ) return 0;
	return 1;
}

// A slave simulates on its master's mixing steps (the parameter table holds
// a slave's initial concentrations by its master's steps), as every edit
// keeps it: a slave whose stored steps differ takes its master's (and a next
// step id above them).
static void slavesFollowTheirMasters( KineticSystem& s ) {
	for ( int i = 0; i < s.experiments.count; i++ ) {
		KineticExperiment* e = s.experiments.items[i];
		KineticExperiment* master = e->getSeriesMaster();
		if ( master == e ) continue;
		int same = e->mixstepCount == master->mixstepCount;
		for ( int m = 0; same && m < e->mixstepCount; m++ )
			same = e->mixsteps[m].id == master->mixsteps[m].id;
		if ( same ) continue;
		trace( "KineticSystem::loadBinary: experiment %d does not have the mixing steps of its master %d; it "
		       "takes them\n",
		       e->id, master->id );
		e->copyMixstepLayout( *master );
		if ( e->nextMixstepId < master->nextMixstepId ) e->nextMixstepId = master->nextMixstepId;
	}
}

// The experiments just read must fit the mechanism and each other: a series
// reagent names one of its reagents, each experiment belongs to one series,
// and slaves share their master's steps. Ids stay below nextExperimentId.
static int experimentsFitSystem( KineticSystem& s ) {
	for ( int i = 0; i < s.experiments.count; i++ ) {
		KineticExperiment* e = s.experiments.items[i];
		if ( e->reagentIndexForSeries >= s.reagentCount() ) return 0;
		if ( e->id >= s.nextExperimentId ) s.nextExperimentId = e->id + 1;
	}
	if ( !seriesTakeEachExperimentOnce( s ) ) return 0;
	slavesFollowTheirMasters( s );
	return 1;
}

// =====================================================================
// LOADING
// =====================================================================

int KineticSystem::loadBinary( FILE* file ) {
	int swap = 0, pointerSize = 0;
	if ( !loadBinaryCompatData( file, swap, pointerSize ) ) return 0;
	KineticBlockReader reader( file, swap );
	int version = 0;
	if ( !reader.i32( version ) || !knownSystemVersion( version ) ) return 0;
	ZHashTable stored( 64 );
	if ( !reader.table( stored ) ) return 0;

	// From here on the system is rebuilt; a refusal leaves it empty.
	clear();
	properties.copyFrom( stored );
	int ok = 0;
	do {
		// A mechanism typed with a shorthand is restored from what was typed,
		// read in full whatever its length.
		// A mechanism that does not parse completely (or a shorthand that no
		// longer expands) is refused: what parsed of it is no mechanism.
		int typed = stored.has( "preprocessReactionsInputText" );
		const char* key = typed ? "preprocessReactionsInputText" : "reactionText";
		if ( reactionsAddByFullText( kineticTableText( stored, key, "" ).c_str() ) != 1 ) {
			trace( "KineticSystem::loadBinary: the stored mechanism does not parse; the system is not "
			       "loaded\n" );
			break;
		}
		if ( typed && !properties.has( "preprocessReactionsInputText" ) ) {
			trace( "KineticSystem::loadBinary: the stored shorthand does not expand; the system is not "
			       "loaded\n" );
			break;
		}
		if ( version == SysV20081016 ) convertPairPositions( *this );

		int storedNextId = 0, count = 0;
		if ( !reader.i32( storedNextId ) || storedNextId < 0 || !reader.count( count, 4 ) ) break;
		nextExperimentId = storedNextId;
		int read = 0;
		for ( ; read < count; read++ )
			if ( !newExperiment()->loadBinary( file, swap ) ) break;
		if ( read < count ) break;
		nextExperimentId = storedNextId;
		if ( !experimentsFitSystem( *this ) ) break;

		ZHashTable saved( 64 );
		if ( !reader.table( saved ) || !checkSavedParameters( saved, swap ) ) break;
		convertSavedKeys( *this, saved );
		allocParameterInfo( &saved );
		if ( version == SysV20081016 || version == SysV20090225 ) {
			for ( int i = 0; i < paramInfo.count; i++ )
				if ( paramInfo.items[i].type == PI_INIT_COND ) paramInfo.items[i].fitFlag = 0;
		}
		ok = 1;
	} while ( 0 );

	if ( !ok ) {
		clear();
		return 0;
	}
	compile();
	return 1;
}
