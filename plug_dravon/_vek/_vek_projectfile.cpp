// _vek_projectfile: the binary project file's body (see _vek_projectfile.h).
//
// Sections: versions and trailer; writer; reader.
#include "_vek_projectfile.h"

#include "_vek.h"
#include "kineticbase_blockio.h"
#include "ui_spectralresults.h"
#include "vek_chiscape_data.h"
#include "vek_options.h"
#include "view_expdraw.h"
#include "zendian.h"
#include "zhashtable.h"
#include "ztrace.h"
#include "zvars.h"

#include <string.h>

#include <string>
#include <vector>

// =====================================================================
// VERSIONS AND TRAILER
// =====================================================================

// The layouts the reader knows, oldest first.
enum {
	V20081016 = 20081016, // variables; system; ChiScape
	V20090128 = 20090128, // + last model fit
	V20090130 = 20090130, // + its flags by position
	V20090629 = 20090629, // + repository; a flag before the system
	V20110224 = 20110224, // flags by experiment id
	V20141021 = 20141021, // + global fit
};

int projectFileVersionKnown( int version ) {
	switch ( version ) {
	case V20081016:
	case V20090128:
	case V20090130:
	case V20090629:
	case V20110224:
	case V20141021:
		return 1;
	default:
		return 0;
	}
}

const char* projectFileTrailer() {
	static std::string text;
	text = std::string( "\n// File saved by Vek " ) + getVersionString() + ". \n\n";
	return text.c_str();
}

static void simulateCompletely( KineticSystem& system ) {
	PMutexLock guard( system.simulationLock );
	system.simulate( 1, -1 );
}

ProjectFileHooks defaultProjectFileHooks() {
	ProjectFileHooks h;
	h.simulateFitSystem = simulateCompletely;
	return h;
}

ProjectFileHooks projectFileHooks = defaultProjectFileHooks();

// =====================================================================
// WRITER
// =====================================================================

// The named variables as plain numbers by name. The registry itself holds
// pointers to the program's records, which have no business in a file.
static void namedVariableValues( ZHashTable& out ) {
	int cursor = -1;
	ZVarPtr* v = nullptr;
	while ( zVarsEnum( cursor, v ) )
		if ( v && v->name ) out.putD( v->name, v->getDouble() );
}

static int writeI32( FILE* f, int v ) {
	return kineticWriteI32( f, v );
}

int saveBinary( FILE* file ) {
	char versionText[ProjectFile_VersionTextBytes];
	memset( versionText, 0, sizeof( versionText ) );
	strncpy( versionText, getVersionString(), sizeof( versionText ) - 1 );
	if ( !writeI32( file, ProjectFile_Magic ) ||
	     fwrite( versionText, 1, sizeof( versionText ), file ) != sizeof( versionText ) ||
	     !saveBinaryCompatData( file ) || !writeI32( file, Dravon_Version ) )
		return 0;

	syncProjectOptionsToAppState();
	if ( !zHashTableSave( projectOptions, file ) ) return 0;

	ZHashTable vars( 64 );
	namedVariableValues( vars );
	int haveVars = vars.numRecords > 0;
	if ( !writeI32( file, haveVars ) || ( haveVars && !zHashTableSave( vars, file ) ) ) return 0;

	int haveData = projectData.traces.count > 0;
	if ( !writeI32( file, haveData ) ) return 0;
	if ( haveData && !projectData.saveBinary( file ) ) return 0;

	int haveSystem = kSystem.reagentCount() > 0;
	if ( !writeI32( file, haveSystem ) ) return 0;
	if ( haveSystem && !kSystem.saveBinary( file ) ) return 0;

	if ( !writeI32( file, 1 ) || !globalFit.saveBinary( file ) ) return 0;

	int haveChiScape = gChiScapeData.containsData() ? 1 : 0;
	if ( !writeI32( file, haveChiScape ) || ( haveChiScape && !gChiScapeData.saveBinary( file ) ) ) return 0;

	int haveLastFit = lastModelFit.fitFuncType == FT_MODEL;
	if ( !writeI32( file, haveLastFit ) ) return 0;
	if ( !haveLastFit ) return 1;
	if ( !writeI32( file, gLastModelFitDirty ) ) return 0;
	// The contexts are not set up in a loaded fit: the file says so, and the
	// fit kept in memory stays as it is.
	int ready = lastModelFit.contextsReady;
	lastModelFit.contextsReady = 0;
	int ok = lastModelFit.saveBinary( file );
	lastModelFit.contextsReady = ready;
	if ( !ok ) return 0;
	KineticSystem* fs = lastModelFit.fitSystem;
	int n = fs ? fs->experiments.count : 0;
	if ( !writeI32( file, n ) ) return 0;
	for ( int i = 0; i < n; i++ ) {
		KineticExperiment* e = fs->experiments.items[i];
		if ( !writeI32( file, e->id ) || !writeI32( file, FDC_FITOBSERVABLES_MAX ) ) return 0;
		for ( int k = 0; k < FDC_FITOBSERVABLES_MAX; k++ )
			if ( !writeI32( file, e->fitContext.fitObservable[k] ) ) return 0;
	}
	return 1;
}

// =====================================================================
// READER
// =====================================================================

namespace {

struct BodyReader {
	KineticBlockReader in;
	int version;

	BodyReader( FILE* f, int swap, int v ) : in( f, swap ), version( v ) {}

	// A flag before a block.
	int flag( int& v ) { return in.i32( v ); }

	// m flags of one record: the first 32 go to out (when given), the rest
	// are read and dropped.
	int flags( int* out ) {
		int m = 0;
		if ( !in.count( m, 4 ) ) return 0;
		for ( int k = 0; k < m; k++ ) {
			int f = 0;
			if ( !in.i32( f ) ) return 0;
			if ( out && k < FDC_FITOBSERVABLES_MAX ) out[k] = f;
		}
		return 1;
	}

	// Records by position (20090130, 20090629): when n matches the system's
	// experiment count the flags go to the experiments in order (each
	// experiment first given to perExperiment when set); otherwise all are
	// read and dropped. matched tells which.
	int flagsByPosition( KineticSystem& system, int& matched,
	                     void ( *perExperiment )( KineticExperiment* ) ) {
		int n = 0;
		if ( !in.count( n, 4 ) ) return 0;
		matched = n == system.experiments.count;
		for ( int i = 0; i < n; i++ ) {
			KineticExperiment* e = matched ? system.experiments.items[i] : nullptr;
			if ( e && perExperiment ) perExperiment( e );
			if ( !flags( e ? e->fitContext.fitObservable : nullptr ) ) return 0;
		}
		return 1;
	}
};

void overlaysOf( KineticExperiment* e ) {
	setTransformedPlotOverlays( static_cast<DravonExperiment*>( e ) );
}

// A new system owned by the last model fit, holding kSystem's mechanism.
DravonSystem* newLastFitSystem( int withExperiments ) {
	DravonSystem* fs = new DravonSystem;
	lastModelFit.fitSystem = fs;
	lastModelFit.jacSystem = nullptr;
	lastModelFit.ownsSystems = true;
	fs->copy( kSystem, withExperiments, 0 );
	return fs;
}

// The last model fit of every version from 20090128 (its flag was set).
int readLastModelFit( BodyReader& r, int swap ) {
	lastModelFit.clear();
	if ( !r.in.i32( gLastModelFitDirty ) ) return 0;
	if ( !lastModelFit.loadBinary( r.in.file, swap ) ) return 0;
	int v = r.version;

	if ( v == V20090128 || v == V20090130 ) {
		DravonSystem* fs = newLastFitSystem( 1 );
		fs->compile();
		lastModelFit.copyBestFitValuesToKineticSystem( *fs );
		projectFileHooks.simulateFitSystem( *fs );
		int matched = 0;
		if ( v == V20090130 && !r.flagsByPosition( *fs, matched, nullptr ) ) return 0;
		return 1;
	}

	if ( v == V20090629 ) {
		DravonSystem* fs = newLastFitSystem( 1 );
		fs->compile();
		lastModelFit.copyBestFitValuesToKineticSystem( *fs );
		int matched = 0;
		if ( !r.flagsByPosition( *fs, matched, overlaysOf ) ) return 0;
		if ( !gLastModelFitDirty && matched )
			projectFileHooks.simulateFitSystem( *fs );
		else
			lastModelFit.clear();
		return 1;
	}

	// 20110224 and 20141021: records by experiment id.
	DravonSystem* fs = newLastFitSystem( 0 );
	int n = 0;
	if ( !r.in.count( n, 8 ) ) return 0;
	int missing = 0, masters = 0;
	for ( int i = 0; i < n; i++ ) {
		int id = 0;
		if ( !r.in.i32( id ) ) return 0;
		KineticExperiment* src = kSystem.getExperimentById( id );
		int flags[FDC_FITOBSERVABLES_MAX] = { 0 };
		if ( !r.flags( src ? flags : nullptr ) ) return 0;
		if ( !src ) {
			trace( "ERROR: lastModelFit contains experiment id %d not found in kSystem!\n", id );
			missing = 1;
			continue;
		}
		if ( fs->getExperimentById( id ) ) continue; // a repeated id is taken once
		KineticExperiment* e = fs->copyExperiment( src, 0, 0 );
		memcpy( e->fitContext.fitObservable, flags, sizeof( flags ) );
		if ( e->slaveToExperimentId == -1 ) masters++;
	}
	if ( missing ) {
		lastModelFit.clear();
		removeExperimentPlotOverlays();
		return 1;
	}
	ZHashTable saved( 64 );
	kSystem.saveParameterInfo( saved );
	fs->allocParameterInfo( &saved );
	fs->compile();
	lastModelFit.copyBestFitValuesToKineticSystem( *fs );
	projectFileHooks.simulateFitSystem( *fs );
	gLastFitDomain = masters > 1 ? 2 : 1;
	for ( int i = 0; i < fs->experiments.count; i++ ) {
		DravonExperiment* e = static_cast<DravonExperiment*>( fs->experiments.items[i] );
		if ( v == V20141021 ) e->measuredCreateFromMixstepDataRefs( &projectData, 1 );
		setTransformedPlotOverlays( e );
	}
	return 1;
}

} // namespace

int loadBinary( FILE* file ) {
	char versionText[ProjectFile_VersionTextBytes + 1];
	if ( fread( versionText, 1, ProjectFile_VersionTextBytes, file ) != ProjectFile_VersionTextBytes )
		return 0;
	versionText[ProjectFile_VersionTextBytes] = 0;
	trace( "Loading file saved with version %s\n", versionText );

	int swap = 0, pointerSize = 0;
	if ( !loadBinaryCompatData( file, swap, pointerSize ) ) return 0;
	projectOptions.clear();
	setDefaultProjectOptions( 0, 0 );
	int version = 0;
	{
		KineticBlockReader in( file, swap );
		if ( !in.i32( version ) ) return 0;
	}
	if ( !projectFileVersionKnown( version ) ) {
		trace( "ERROR: Invalid Dravon_Version encountered in loadBinary()\n" );
		return 0;
	}
	BodyReader r( file, swap, version );
	ZHashTable options( 64 );
	if ( !r.in.table( options ) ) return 0;
	dropBinaryRecords( options );
	projectOptions.copyFrom( options );
	applyProjectOptions( projectOptions );

	int present = 0;
	if ( !r.flag( present ) ) return 0;
	if ( present ) {
		ZHashTable vars( 64 ); // named variables are stored, never restored
		if ( !r.in.table( vars ) ) return 0;
	}

	if ( version >= V20090629 ) {
		if ( !r.flag( present ) ) return 0;
		if ( present && !projectData.loadBinary( file ) ) return 0;
		if ( !r.flag( present ) ) return 0;
	} else {
		present = 1;
	}
	if ( present && !kSystem.loadBinary( file ) ) return 0;

	if ( version == V20141021 ) {
		if ( !r.flag( present ) ) return 0;
		globalFit.clear();
		if ( present && !globalFit.loadBinary( file, swap ) ) return 0;
	}

	if ( !r.flag( present ) ) return 0;
	if ( present && !gChiScapeData.loadBinary( file ) ) return 0;

	if ( version >= V20090128 ) {
		if ( !r.flag( present ) ) return 0;
		if ( present && !readLastModelFit( r, swap ) ) return 0;
	}

	if ( version >= V20090130 ) renameExperiments( kSystem );
	return 1;
}
