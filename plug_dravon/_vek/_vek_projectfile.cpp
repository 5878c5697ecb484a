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

// A new system owned by the last model fit, holding the mechanism of the
// system read.
DravonSystem* newLastFitSystem( ProjectParts& into, int withExperiments ) {
	DravonSystem* fs = new DravonSystem;
	into.lastFit->fitSystem = fs;
	into.lastFit->jacSystem = nullptr;
	into.lastFit->ownsSystems = true;
	fs->copy( *into.system, withExperiments, 0 );
	return fs;
}

// The complete simulation of the last model fit's system (a trial skips it).
void simulateLastFit( ProjectParts& into, KineticSystem& fs ) {
	if ( into.live ) projectFileHooks.simulateFitSystem( fs );
}

// The last model fit of every version from 20090128 (its flag was set).
int readLastModelFit( BodyReader& r, int swap, ProjectParts& into ) {
	FitData& last = *into.lastFit;
	last.clear();
	if ( !r.in.i32( *into.lastFitDirty ) ) return 0;
	if ( !last.loadBinary( r.in.file, swap ) ) return 0;
	int v = r.version;

	if ( v == V20090128 || v == V20090130 ) {
		DravonSystem* fs = newLastFitSystem( into, 1 );
		fs->compile();
		last.copyBestFitValuesToKineticSystem( *fs );
		simulateLastFit( into, *fs );
		int matched = 0;
		if ( v == V20090130 && !r.flagsByPosition( *fs, matched, nullptr ) ) return 0;
		return 1;
	}

	if ( v == V20090629 ) {
		DravonSystem* fs = newLastFitSystem( into, 1 );
		fs->compile();
		last.copyBestFitValuesToKineticSystem( *fs );
		int matched = 0;
		if ( !r.flagsByPosition( *fs, matched, into.live ? overlaysOf : nullptr ) ) return 0;
		if ( !*into.lastFitDirty && matched )
			simulateLastFit( into, *fs );
		else
			last.clear();
		return 1;
	}

	// 20110224 and 20141021: records by experiment id.
	DravonSystem* fs = newLastFitSystem( into, 0 );
	int n = 0;
	if ( !r.in.count( n, 8 ) ) return 0;
	int missing = 0, masters = 0;
	for ( int i = 0; i < n; i++ ) {
		int id = 0;
		if ( !r.in.i32( id ) ) return 0;
		KineticExperiment* src = into.system->getExperimentById( id );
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
		last.clear();
		if ( into.live ) removeExperimentPlotOverlays();
		return 1;
	}
	ZHashTable saved( 64 );
	into.system->saveParameterInfo( saved );
	fs->allocParameterInfo( &saved );
	fs->compile();
	last.copyBestFitValuesToKineticSystem( *fs );
	simulateLastFit( into, *fs );
	// The domain the fit was asked for, as the file names it; a file that
	// does not goes by the masters the fit holds.
	int domain = last.properties.getI( "fitDomain", 0 );
	*into.lastFitDomain = domain == 1 || domain == 2 ? domain : masters > 1 ? 2 : 1;
	for ( int i = 0; i < fs->experiments.count; i++ ) {
		DravonExperiment* e = static_cast<DravonExperiment*>( fs->experiments.items[i] );
		if ( v == V20141021 ) e->measuredCreateFromMixstepDataRefs( into.data, 1 );
		if ( into.live ) setTransformedPlotOverlays( e );
	}
	return 1;
}

} // namespace

ProjectParts projectGlobals() {
	ProjectParts p;
	p.options = &projectOptions;
	p.data = &projectData;
	p.system = &kSystem;
	p.fit = &globalFit;
	p.chiScape = &gChiScapeData;
	p.lastFit = &lastModelFit;
	p.lastFitDirty = &gLastModelFitDirty;
	p.lastFitDomain = &gLastFitDomain;
	p.live = 1;
	return p;
}

int loadBinary( FILE* file ) {
	ProjectParts into = projectGlobals();
	return loadBinary( file, into );
}

int loadBinary( FILE* file, ProjectParts& into ) {
	char versionText[ProjectFile_VersionTextBytes + 1];
	if ( fread( versionText, 1, ProjectFile_VersionTextBytes, file ) != ProjectFile_VersionTextBytes )
		return 0;
	versionText[ProjectFile_VersionTextBytes] = 0;
	if ( into.live ) trace( "Loading file saved with version %s\n", versionText );

	int swap = 0, pointerSize = 0;
	if ( !loadBinaryCompatData( file, swap, pointerSize ) ) return 0;
	into.options->clear();
	if ( into.live ) setDefaultProjectOptions( 0, 0 );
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
	into.options->copyFrom( options );
	if ( into.live ) applyProjectOptions( *into.options );

	int present = 0;
	if ( !r.flag( present ) ) return 0;
	if ( present ) {
		ZHashTable vars( 64 ); // named variables are stored, never restored
		if ( !r.in.table( vars ) ) return 0;
	}

	if ( version >= V20090629 ) {
		if ( !r.flag( present ) ) return 0;
		if ( present && !into.data->loadBinary( file ) ) return 0;
		if ( !r.flag( present ) ) return 0;
	} else {
		present = 1;
	}
	if ( present && !into.system->loadBinaryWithRepository( file, *into.data ) ) return 0;

	if ( version == V20141021 ) {
		if ( !r.flag( present ) ) return 0;
		into.fit->clear();
		if ( present && !into.fit->loadBinary( file, swap ) ) return 0;
	}

	if ( !r.flag( present ) ) return 0;
	if ( present && !into.chiScape->loadBinary( file ) ) return 0;

	if ( version >= V20090128 ) {
		if ( !r.flag( present ) ) return 0;
		if ( present && !readLastModelFit( r, swap, into ) ) return 0;
	}

	if ( version >= V20090130 ) renameExperiments( *into.system );
	return 1;
}
