// kineticbase_experiment_io: the experiment block of project files.
//
// Layout written (version 20100504), all numbers in the writer's byte order:
// version; the property table; id, slaveToExperimentId,
// equilibriumExperiment, reagentIndexForSeries, mixstepIndexForSeries,
// nextMixstepId (int32); mixstepDilutionTime (double); mixstepCount and
// mixstepDomain (int32); per step in use its id, duration, dilution and its
// data-reference slots (int32 count; per slot int32 present and, when
// present, dataId, dataStartTime, scale, offset); the observable count and each
// expression as int32 length-plus-one and its bytes with the zero byte;
// ownsMeasured and, when it is set, the measured slot count and per slot the
// number of points followed by the trace's block when that is not 0.
// Older layouts (20081016, 20090310, 20090629, 20091208) and one newer
// (20101112, a trailing matrix that is read and dropped) are read too.
//
// Invariant kept here: a block is read whole into a scratch record and
// checked (versions, counts against what the file still holds, step counts
// and indexes, text lengths and terminators, embedded traces, tables and
// matrices) before the experiment is touched; a block that fails leaves the
// experiment exactly as it was. The writer writes the whole block whether or
// not the observables compiled.
//
// Sections: scratch record | reading | applying | writing.
#include "kineticbase_experiment.h"

#include "kineticbase_blockio.h"
#include "kineticbase_system.h"
#include "zmat.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

typedef KineticExperiment::Mixstep::MixstepDataRef DataRef;

// =====================================================================
// SCRATCH RECORD
// =====================================================================

namespace {

enum {
	ExpV20081016 = 20081016, // no table at the head, no references, no owns word, table last
	ExpV20090310 = 20090310, // as 20081016
	ExpV20090629 = 20090629, // table at the head, owns word, no references
	ExpV20091208 = 20091208, // references of three fields
	ExpV20100504 = 20100504, // references of four fields (written)
	ExpV20101112 = 20101112, // as 20100504 and a matrix, read and dropped
};

// Step ids of 20081016 blocks are made unique in a table of this size; later
// blocks take ids (and a next id) up to stepIdLimit, far above what any
// sequence of edits reaches and far enough below INT_MAX that new steps
// never overflow the next id.
enum { legacyStepIdTable = 128, stepIdLimit = 1 << 30 };

struct LoadedStep {
	int id;
	double duration, dilution;
	std::vector<std::unique_ptr<DataRef>> refs; // null = empty slot
};

struct LoadedExperiment {
	int version = 0;
	ZHashTable properties{ 64 };
	int id = 0, slave = -1, equilibrium = 0, seriesReagent = -1, seriesStep = -1, nextStepId = 1;
	double dilutionTime = 0.0;
	int stepCount = 0, domain = -1;
	LoadedStep steps[MAX_MIX_STEPS];
	int hasRefs = 0;                                     // the steps carry reference slots
	std::vector<std::string> texts;                      // observable expressions
	int hasOwnsWord = 0, owns = 0;                       // the block stores ownsMeasured
	int hasMeasured = 0;                                 // the block holds a measured section
	std::vector<std::unique_ptr<KineticTrace>> measured; // null = empty slot
};

} // namespace

// =====================================================================
// READING
// =====================================================================

static int knownVersion( int v ) {
	return v == ExpV20081016 || v == ExpV20090310 || v == ExpV20090629 || v == ExpV20091208 ||
	       v == ExpV20100504 || v == ExpV20101112;
}

// Fields 3 to 11, each checked against what it indexes. An experiment has
// at least its first step (it holds the initial concentrations).
static int readScalars( KineticBlockReader& r, LoadedExperiment& b ) {
	int ok = r.i32( b.id ) && r.i32( b.slave ) && r.i32( b.equilibrium ) && r.i32( b.seriesReagent ) &&
	         r.i32( b.seriesStep ) && r.i32( b.nextStepId ) && r.f64( b.dilutionTime ) &&
	         r.i32( b.stepCount ) && r.i32( b.domain );
	return ok && b.id >= 0 && b.slave >= -1 && b.seriesReagent >= -1 && b.seriesStep >= -1 &&
	       b.seriesStep < MAX_MIX_STEPS && b.stepCount >= 1 && b.stepCount <= MAX_MIX_STEPS &&
	       b.domain >= -1 && b.domain < b.stepCount;
}

// One reference slot: present flag, then dataId, dataStartTime, scale and (in
// four-field versions) offset.
static int readRef( KineticBlockReader& r, int withOffset, std::unique_ptr<DataRef>& out ) {
	int present = 0;
	if ( !r.i32( present ) ) return 0;
	if ( !present ) return 1;
	out.reset( new DataRef );
	return r.i32( out->dataId ) && r.f64( out->dataStartTime ) && r.f64( out->scale ) &&
	       ( !withOffset || r.f64( out->offset ) );
}

static int readSteps( KineticBlockReader& r, LoadedExperiment& b ) {
	int withOffset = b.version >= ExpV20100504;
	for ( int m = 0; m < b.stepCount; m++ ) {
		LoadedStep& s = b.steps[m];
		if ( !r.i32( s.id ) || !r.f64( s.duration ) || !r.f64( s.dilution ) ) return 0;
		if ( !b.hasRefs ) continue;
		int slots = 0;
		if ( !r.count( slots, 4 ) ) return 0;
		s.refs.resize( (size_t)slots );
		for ( int i = 0; i < slots; i++ )
			if ( !readRef( r, withOffset, s.refs[(size_t)i] ) ) return 0;
	}
	return 1;
}

// Step ids key the parameters of each step, so they become unique in every
// version: walking the steps in order, a step whose id is already taken gets
// the smallest free id from 1 up. 20081016 blocks index a table of 128 ids
// (an id outside 0 to 127 makes the block unusable) and take nextMixstepId
// from the largest id; later blocks keep their own nextMixstepId unless a
// step's id has reached it. An id (or next id) that is negative or leaves no
// room above it makes the block unusable.
static int makeStepIdsUnique( LoadedExperiment& b ) {
	int legacy = b.version == ExpV20081016;
	int limit = legacy ? legacyStepIdTable : stepIdLimit; // ids lie below it, the next id at most on it
	if ( !legacy && ( b.nextStepId < 0 || b.nextStepId > limit ) ) return 0;
	std::vector<int> taken;
	int largest = -1;
	for ( int m = 0; m < b.stepCount; m++ ) {
		int& id = b.steps[m].id;
		if ( id < 0 || id >= limit ) return 0;
		if ( std::find( taken.begin(), taken.end(), id ) != taken.end() ) {
			id = 1;
			while ( std::find( taken.begin(), taken.end(), id ) != taken.end() )
				id++; // at most MAX_MIX_STEPS ids are taken
		}
		taken.push_back( id );
		if ( id > largest ) largest = id;
	}
	if ( legacy )
		b.nextStepId = largest + 1 > 0 ? largest + 1 : 1;
	else if ( b.nextStepId <= largest )
		b.nextStepId = largest + 1;
	return 1;
}

static int readTexts( KineticBlockReader& r, LoadedExperiment& b ) {
	int count = 0;
	if ( !r.count( count, 5 ) ) return 0; // a text record takes at least 5 bytes
	for ( int i = 0; i < count; i++ ) {
		std::string text;
		if ( !r.text( text ) ) return 0;
		// Control characters and bytes outside ASCII become blanks.
		for ( char& c : text ) {
			unsigned char u = (unsigned char)c;
			if ( u < 0x20 || u >= 0x80 ) c = ' ';
		}
		b.texts.push_back( text );
	}
	return 1;
}

// The measured slots: a count, then per slot a point count and, when it is
// not 0, a trace block.
static int readMeasured( KineticBlockReader& r, LoadedExperiment& b ) {
	int slots = 0;
	if ( !r.count( slots, 4 ) ) return 0;
	b.hasMeasured = 1;
	b.measured.resize( (size_t)slots );
	for ( int i = 0; i < slots; i++ ) {
		int points = 0;
		if ( !r.i32( points ) || points < 0 ) return 0;
		if ( !points ) continue;
		b.measured[(size_t)i].reset( new KineticTrace );
		if ( !b.measured[(size_t)i]->loadBinary( r.file, r.swap ) ) return 0;
	}
	return 1;
}

static int readBlock( KineticBlockReader& r, LoadedExperiment& b ) {
	if ( !r.i32( b.version ) || !knownVersion( b.version ) ) return 0;
	int legacy = b.version == ExpV20081016 || b.version == ExpV20090310;
	b.hasRefs = b.version >= ExpV20091208;
	b.hasOwnsWord = !legacy;

	if ( !legacy && !r.table( b.properties ) ) return 0;
	if ( !readScalars( r, b ) || !readSteps( r, b ) ) return 0;
	if ( !makeStepIdsUnique( b ) ) return 0;
	if ( !readTexts( r, b ) ) return 0;

	if ( legacy ) return readMeasured( r, b ) && r.table( b.properties );

	if ( !r.i32( b.owns ) ) return 0;
	if ( b.owns && !readMeasured( r, b ) ) return 0;
	if ( b.version == ExpV20101112 ) {
		int hasMatrix = 0;
		if ( !r.i32( hasMatrix ) ) return 0;
		ZMat dropped;
		if ( hasMatrix && !dropped.loadBin( r.file ) ) return 0;
	}
	return 1;
}

// =====================================================================
// APPLYING
// =====================================================================

// The experiment takes the checked record's contents: clear(0) first (its
// system kept), then every field the block holds.
static void applyBlock( KineticExperiment& e, LoadedExperiment& b ) {
	KineticSystem* system = e.system;
	e.clear( 0 );
	e.system = system;

	e.properties.clear();
	e.properties.copyFrom( b.properties );
	e.id = b.id;
	e.slaveToExperimentId = b.slave;
	e.equilibriumExperiment = b.equilibrium;
	e.reagentIndexForSeries = b.seriesReagent;
	e.mixstepIndexForSeries = b.seriesStep;
	e.nextMixstepId = b.nextStepId;
	e.mixstepDilutionTime = b.dilutionTime;
	e.mixstepCount = b.stepCount;
	e.mixstepDomain = b.domain;

	for ( int m = 0; m < b.stepCount; m++ ) {
		KineticExperiment::Mixstep& step = e.mixsteps[m];
		LoadedStep& s = b.steps[m];
		step.id = s.id;
		step.duration = s.duration;
		step.dilution = s.dilution;
		if ( !b.hasRefs ) continue; // older blocks leave the references alone
		step.dataRefs.clear();
		step.dataRefs.setCount( (int)s.refs.size() );
		for ( size_t i = 0; i < s.refs.size(); i++ )
			step.dataRefs.items[i] = s.refs[i].release();
	}

	for ( const std::string& text : b.texts )
		e.observableInstructions.add( strdup( text.c_str() ) );

	if ( b.hasOwnsWord ) e.ownsMeasured = b.owns;
	if ( b.hasMeasured ) {
		e.measured.setCount( (int)b.measured.size() );
		for ( size_t i = 0; i < b.measured.size(); i++ )
			e.measured.items[i] = b.measured[i].release();
	}
}

int KineticExperiment::loadBinary( FILE* file, int byteSwap ) {
	KineticBlockReader reader( file, byteSwap );
	LoadedExperiment block;
	if ( !readBlock( reader, block ) ) return 0;
	applyBlock( *this, block );
	return 1;
}

// =====================================================================
// WRITING
// =====================================================================

static int writeStep( FILE* f, KineticExperiment::Mixstep& s ) {
	int ok = kineticWriteI32( f, s.id ) && kineticWriteF64( f, s.duration ) &&
	         kineticWriteF64( f, s.dilution ) && kineticWriteI32( f, s.dataRefs.count );
	for ( int i = 0; ok && i < s.dataRefs.count; i++ ) {
		DataRef* ref = s.dataRefs.items[i];
		ok = kineticWriteI32( f, ref ? 1 : 0 );
		if ( ok && ref )
			ok = kineticWriteI32( f, ref->dataId ) && kineticWriteF64( f, ref->dataStartTime ) &&
			     kineticWriteF64( f, ref->scale ) && kineticWriteF64( f, ref->offset );
	}
	return ok;
}

int KineticExperiment::saveBinary( FILE* file ) {
	int ok = kineticWriteI32( file, KineticExperiment_Version ) && zHashTableSave( properties, file ) &&
	         kineticWriteI32( file, id ) && kineticWriteI32( file, slaveToExperimentId ) &&
	         kineticWriteI32( file, equilibriumExperiment ) &&
	         kineticWriteI32( file, reagentIndexForSeries ) &&
	         kineticWriteI32( file, mixstepIndexForSeries ) && kineticWriteI32( file, nextMixstepId ) &&
	         kineticWriteF64( file, mixstepDilutionTime ) && kineticWriteI32( file, mixstepCount ) &&
	         kineticWriteI32( file, mixstepDomain );
	for ( int m = 0; ok && m < mixstepCount; m++ )
		ok = writeStep( file, mixsteps[m] );

	// Every expression is stored as typed, compiled or not.
	ok = ok && kineticWriteI32( file, observableInstructions.count );
	for ( int i = 0; ok && i < observableInstructions.count; i++ ) {
		const char* text = observableInstructions.items[i] ? observableInstructions.items[i] : "";
		int len = (int)strlen( text ) + 1;
		ok = kineticWriteI32( file, len ) && fwrite( text, 1, (size_t)len, file ) == (size_t)len;
	}

	ok = ok && kineticWriteI32( file, ownsMeasured );
	if ( ok && ownsMeasured ) {
		ok = kineticWriteI32( file, measured.count );
		for ( int i = 0; ok && i < measured.count; i++ ) {
			KineticTrace* t = measured.items[i];
			int points = t ? t->cols : 0;
			ok = kineticWriteI32( file, points ) && ( !points || t->saveBinary( file ) );
		}
	}
	return ok;
}
