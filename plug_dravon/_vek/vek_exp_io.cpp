// vek_exp_io: the plugin's system and experiment blocks.
//
// System block: the compatibility header, int32 version (20091208), then the
// engine's system block, whose experiments are written and read through the
// experiment block below. Older versions: 20090701 (the same wrapper; the
// experiments borrowed repository traces by id) and anything up to 20090700
// (no wrapper at all: the engine's block alone, its experiments owning their
// measured traces).
//
// Experiment block: int32 version (20091208), then the engine's experiment
// block, which carries the data references and no measured traces. Older
// versions: 20090701 (the engine's block with ownsMeasured 0, then int32 n
// and n repository trace ids) and anything up to 20090700 (the engine's
// block alone).
//
// Loading an older block ends with the experiments' data in the repository
// and references in their steps. A block that cannot be read, or whose
// content breaks these rules, is refused: the reader returns 0 and the
// system is left empty.
#include "_vek.h"
#include "kineticbase_blockio.h"
#include "vek_exp.h"
#include "zendian.h"
#include "ztrace.h"

#include <string>

namespace {
enum {
	DravonV20090700 = 20090700, // the last version without the plugin's header
	DravonV20090701 = 20090701, // experiments borrowing repository traces by id
};

// The repository the system block being read goes with: the traces an
// experiment of 20090701 borrows by id are looked up there.
ProjectData* readingRepository = &projectData;

struct ReadingRepositoryScope {
	ProjectData* before;
	explicit ReadingRepositoryScope( ProjectData& data ) : before( readingRepository ) {
		readingRepository = &data;
	}
	~ReadingRepositoryScope() { readingRepository = before; }
};
} // namespace

// =====================================================================
// EXPERIMENT BLOCK
// =====================================================================

int DravonExperiment::saveBinary( FILE* file ) {
	{
		PMutexLock guard( measuredLock );
		measuredClear();
	}
	int ok = kineticWriteI32( file, DravonExperiment_Version ) && KineticExperiment::saveBinary( file );
	measuredCreateFromMixstepDataRefs( &projectData, 1 );
	return ok;
}

// 20090701: the engine block must not own measured traces; the ids that
// follow it name the repository traces the measured list borrows. The block
// is checked on a scratch experiment first, so a refusal leaves this one as
// it was.
static int loadV20090701( DravonExperiment& e, FILE* file, int swap ) {
	long at = ftell( file );
	if ( at < 0 ) return 0;
	{
		KineticExperiment scratch( nullptr );
		if ( !scratch.loadBinary( file, swap ) ) return 0;
		if ( scratch.ownsMeasured || scratch.measured.count ) {
			trace( "ERROR: an experiment block of version %d owns measured data; the block is refused\n",
			       DravonV20090701 );
			return 0;
		}
	}
	KineticBlockReader r( file, swap );
	int n = 0;
	if ( !r.count( n, 4 ) ) return 0;
	ZTLVec<int> ids;
	ids.setCount( n );
	for ( int i = 0; i < n; i++ )
		if ( !r.i32( ids.items[i] ) ) return 0;
	long end = ftell( file );

	if ( fseek( file, at, SEEK_SET ) || !e.KineticExperiment::loadBinary( file, swap ) ||
	     fseek( file, end, SEEK_SET ) )
		return 0;
	PMutexLock guard( e.measuredLock );
	e.measuredClear();
	e.ownsMeasured = 0;
	e.measured.setCount( n );
	for ( int i = 0; i < n; i++ )
		e.measured.items[i] =
		    ids.items[i] == -1 ? nullptr : readingRepository->getTraceFromId( ids.items[i] );
	return 1;
}

static int loadBlock( DravonExperiment& e, FILE* file, int swap, int& v ) {
	KineticBlockReader r( file, swap );
	if ( !r.i32( v ) ) return 0;

	if ( v <= DravonV20090700 ) {
		if ( fseek( file, -4, SEEK_CUR ) ) return 0;
		if ( !e.KineticExperiment::loadBinary( file, swap ) ) return 0;
		// Traces in the list now came from the block itself: they are ours.
		if ( e.measured.count ) e.ownsMeasured = 1;
		return 1;
	}
	if ( v == DravonExperiment_Version ) return e.KineticExperiment::loadBinary( file, swap );
	if ( v == DravonV20090701 ) return loadV20090701( e, file, swap );

	trace( "Bad version in DravonExperiment::loadBinary!\n" );
	return 0;
}

// Binary properties (which no writer of experiments makes) are dropped
// before anything reads a number from the table.
int DravonExperiment::loadBinary( FILE* file, int swap ) {
	int version = 0;
	if ( !loadBlock( *this, file, swap, version ) ) return 0;
	if ( dropBinaryRecords( properties ) )
		trace( "WARNING: binary properties of an experiment were dropped.\n" );
	if ( version == DravonExperiment_Version && properties.has( "titrationProfile" ) ) {
		char path[1024];
		int len = sizeof( path );
		properties.getS( "titrationProfile", "", path, &len );
		if ( !loadTitrationProfile( path ) ) properties.putS( "titrationProfile", nullptr );
	}
	return 1;
}

// =====================================================================
// SYSTEM BLOCK
// =====================================================================

int DravonSystem::saveBinary( FILE* file ) {
	return saveBinaryCompatData( file ) && kineticWriteI32( file, DravonSystem_Version ) &&
	       KineticSystem::saveBinary( file );
}

int DravonSystem::loadBinary( FILE* file ) {
	return loadBinaryWithRepository( file, projectData );
}

int DravonSystem::loadBinaryWithRepository( FILE* file, ProjectData& data ) {
	ReadingRepositoryScope reading( data );
	long at = ftell( file );
	int swap = 0, pointerSize = 0;
	if ( !loadBinaryCompatData( file, swap, pointerSize ) ) return 0;
	KineticBlockReader r( file, swap );
	int v = 0;
	if ( !r.i32( v ) ) return 0;

	int ok = 0;
	if ( v <= DravonV20090700 ) {
		ok = at >= 0 && !fseek( file, at, SEEK_SET ) && KineticSystem::loadBinary( file ) &&
		     importDataFromSystem( this, &data ) && convertMeasuredToRefsByMixstep( this, &data );
	} else if ( v == DravonV20090701 ) {
		ok = KineticSystem::loadBinary( file ) && convertMeasuredToRefsByMixstep( this, &data );
	} else if ( v == DravonSystem_Version ) {
		ok = KineticSystem::loadBinary( file );
	} else {
		trace( "Bad version read in DravonSystem::loadBinary!\n" );
		return 0;
	}
	if ( !ok ) clear();
	return ok;
}
