// vek_data_io: the repository and collection blocks, the collection text
// export and the repository dump.
//
// Block layouts, numbers in the writer's byte order:
// - repository: the compatibility header; int32 version (20090628); the
//   property table; int32 nextId; int32 trace count and a trace block per
//   trace; int32 collection count and a collection block per collection.
// - collection: int32 version (20090628); the property table; int32 id
//   count and the ids.
// The readers check every count against what the file still holds before
// they allocate, and a repository block is taken whole or not at all: a
// damaged nested trace or collection block fails the load with the
// repository left empty. After a good load every id a collection names is a
// trace's id and no two traces share an id.
//
// Sections: collection block | repository block | text export | dump.
#include "vek_data.h"

#include "kineticbase_blockio.h"
#include "vek_textexport.h"
#include "wexutil.h"
#include "zendian.h"
#include "zfiles.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"

#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

// =====================================================================
// COLLECTION BLOCK
// =====================================================================

int TraceCollection::saveBinary( FILE* file ) {
	int ok = kineticWriteI32( file, TraceCollection_Version ) && zHashTableSave( properties, file ) &&
	         kineticWriteI32( file, traceIds.count );
	for ( int i = 0; ok && i < traceIds.count; i++ )
		ok = kineticWriteI32( file, traceIds.items[i] );
	return ok;
}

int TraceCollection::loadBinary( FILE* file, int swap ) {
	clear();
	KineticBlockReader r( file, swap );
	int version = 0;
	if ( !r.i32( version ) ) return 0;
	if ( version != TraceCollection_Version ) {
		trace( "ERROR: Invalid DataSet_Version encountered in TraceCollection::loadBinary.\n" );
		return 0;
	}
	int count = 0;
	if ( !r.table( properties ) || !r.count( count, 4 ) ) {
		clear();
		return 0;
	}
	traceIds.setCount( count );
	for ( int i = 0; i < count; i++ ) {
		if ( !r.i32( traceIds.items[i] ) ) {
			clear();
			return 0;
		}
	}
	return 1;
}

// =====================================================================
// REPOSITORY BLOCK
// =====================================================================

int ProjectData::saveBinary( FILE* file ) {
	int ok = saveBinaryCompatData( file ) && kineticWriteI32( file, ProjectData_Version ) &&
	         zHashTableSave( properties, file ) && kineticWriteI32( file, nextId ) &&
	         kineticWriteI32( file, traces.count );
	for ( int i = 0; ok && i < traces.count; i++ )
		ok = traces.items[i]->saveBinary( file );
	ok = ok && kineticWriteI32( file, collections.count );
	for ( int i = 0; ok && i < collections.count; i++ )
		ok = collections.items[i]->saveBinary( file );
	return ok;
}

// Smallest blocks a count may announce: a trace block of the oldest version
// (version, description length, rows, points) and a collection block
// (version, the smallest table, the id count).
enum { minTraceBlockBytes = 16, minCollectionBlockBytes = 28 };

// The traces' ids after a load: each trace must carry one of its own, not
// negative and not shared. nextId is raised above every id found (a sound
// file never needs it), so no id is given twice; the counter must leave room
// for the next id.
static int checkIds( ProjectData& d ) {
	if ( d.nextId == INT_MAX ) return 0;
	for ( int i = 0; i < d.traces.count; i++ ) {
		ZHashTable& p = d.traces.items[i]->properties;
		int id = p.getI( "id", -1 );
		if ( !p.has( "id" ) || id < 0 || id == INT_MAX ) {
			trace( "ERROR: a trace without id in ProjectData::loadBinary.\n" );
			return 0;
		}
		for ( int j = 0; j < i; j++ ) {
			if ( d.traces.items[j]->properties.getI( "id", -1 ) == id ) {
				trace( "ERROR: two traces share the id %d in ProjectData::loadBinary.\n", id );
				return 0;
			}
		}
		if ( id >= d.nextId ) d.nextId = id + 1;
	}
	for ( int i = 0; i < d.collections.count; i++ ) {
		int id = d.collections.items[i]->properties.getI( "id", -1 );
		if ( id == INT_MAX ) return 0;
		if ( id >= d.nextId ) d.nextId = id + 1;
	}
	return 1;
}

// Binary records (which no writer of the repository makes) are dropped
// before anything reads a number from the tables; then the ids are checked.
static int dropBinaryAndCheckIds( ProjectData& d ) {
	int dropped = dropBinaryRecords( d.properties );
	for ( int i = 0; i < d.traces.count; i++ )
		dropped += dropBinaryRecords( d.traces.items[i]->properties );
	for ( int i = 0; i < d.collections.count; i++ )
		dropped += dropBinaryRecords( d.collections.items[i]->properties );
	if ( dropped ) trace( "WARNING: %d binary properties of the data repository were dropped.\n", dropped );
	return checkIds( d );
}

// 1 when some collection names an id that no trace has.
static int hasDanglingIds( ProjectData& d ) {
	for ( int c = 0; c < d.collections.count; c++ ) {
		ZTLVec<int>& ids = d.collections.items[c]->traceIds;
		for ( int i = 0; i < ids.count; i++ )
			if ( !d.getTraceFromId( ids.items[i] ) ) return 1;
	}
	return 0;
}

static int readRepository( ProjectData& d, FILE* file, int swap ) {
	KineticBlockReader r( file, swap );
	int version = 0;
	if ( !r.i32( version ) ) return 0;
	if ( version != ProjectData_Version ) {
		trace( "ERROR: Invalid ProjectData_Version encountered in ProjectData::loadBinary.\n" );
		return 0;
	}
	int count = 0;
	if ( !r.table( d.properties ) || !r.i32( d.nextId ) || d.nextId < 0 ) return 0;
	if ( !r.count( count, minTraceBlockBytes ) ) return 0;
	for ( int i = 0; i < count; i++ ) {
		KineticTrace* t = new KineticTrace;
		d.traces.add( t );
		if ( !t->loadBinary( file, swap ) ) return 0;
	}
	if ( !r.count( count, minCollectionBlockBytes ) ) return 0;
	for ( int i = 0; i < count; i++ ) {
		TraceCollection* c = new TraceCollection;
		d.collections.add( c );
		if ( !c->loadBinary( file, swap ) ) return 0;
	}
	return 1;
}

int ProjectData::loadBinary( FILE* file ) {
	if ( !projectDataEditable() ) {
		trace( "ProjectData::loadBinary: refused while a fit or ChiScape run is live.\n" );
		return 0;
	}
	int swap = 0, pointerSize = 0;
	if ( !loadBinaryCompatData( file, swap, pointerSize ) ) return 0;
	clear();
	if ( !readRepository( *this, file, swap ) || !dropBinaryAndCheckIds( *this ) ) {
		trace( "ERROR: the data repository block could not be read; the repository is left empty.\n" );
		clear();
		return 0;
	}
	if ( hasDanglingIds( *this ) ) {
		trace( "WARNING: collections of the data repository named traces that do not exist; "
		       "those entries were dropped.\n" );
		updateCollectionsAfterTraceDelete();
	}
	return 1;
}

// =====================================================================
// TEXT EXPORT
// =====================================================================

int printTable( ZMat& values, ZMat& missing, ZTLPVec<char>& headers, ZTLPVec<char>* sigmaLine,
                const char* path, std::string& reason ) {
	auto write = [&]( FILE* f ) {
		if ( sigmaLine ) {
			for ( int i = 0; i < sigmaLine->count; i++ )
				fprintf( f, "%s\t", sigmaLine->items[i] ? sigmaLine->items[i] : "" );
			fprintf( f, "\n" );
		}
		for ( int i = 0; i < headers.count; i++ )
			fprintf( f, "%s\t", headers.items[i] ? headers.items[i] : "" );
		fprintf( f, "\n" );
		for ( int r = 0; r < values.rows; r++ ) {
			for ( int c = 0; c < values.cols; c++ ) {
				if ( missing.getI( r, c ) )
					fprintf( f, "null\t" );
				else
					fprintf( f, "%s\t", exportNumberText( values.getD( r, c ) ).c_str() );
			}
			fprintf( f, "\n" );
		}
		return !ferror( f );
	};
	return writeFileWhole( path ? path : "", write, reason );
}

static char* textCopy( ZHashTable& table, const char* key, const char* dflt ) {
	char buf[1024];
	int len = sizeof( buf );
	const char* s = table.getS( key, dflt, buf, &len );
	return strdup( s ? s : "" );
}

// Columns of one trace in the table: its rows, and as many sigma columns
// again when it has sigma (its values first, then its sigmas).
static int traceColumns( KineticTrace* t ) {
	if ( !t->properties.getI( "plot", 0 ) ) return 0;
	return t->rows * ( t->sigma ? 2 : 1 );
}

int ProjectData::exportCollectionAsText( int collectionId, const char* path ) {
	std::string reason;
	return exportCollectionAsText( collectionId, path, reason );
}

int ProjectData::exportCollectionAsText( int collectionId, const char* path, std::string& reason ) {
	TraceCollection* coll = getTraceCollectionFromId( collectionId );
	if ( !coll ) {
		reason = "The data collection to export is no longer there.";
		return 0;
	}
	ZHashTable& cp = coll->properties;
	int dims = cp.getI( "dimensions", 0 );
	int svScale = cp.getI( "plotSingularValueScale", 0 );
	ZTLPVec<TraceCollection> groups;
	splitCollectionByTimeBasis( *coll, groups, 1 );

	// Size.
	int rows = 0, cols = 0;
	for ( int g = 0; g < groups.count; g++ ) {
		ZTLVec<KineticTrace*> list;
		getTracesFromCollection( *groups.items[g], list );
		cols++;
		if ( list.count && list.items[0]->cols > rows ) rows = list.items[0]->cols;
		for ( int i = 0; i < list.count; i++ )
			cols += traceColumns( list.items[i] );
	}

	ZMat values( rows, cols, zmatF64 ), missing( rows, cols, zmatS32 );
	ZTLPVec<char> headers, sigmaLine;
	KineticTrace* reference = nullptr;
	if ( dims == 3 && cp.getI( "displayResidual", 0 ) )
		reference = getTraceFromId( cp.getI( "observedSpectraId", -1 ) );

	int c = 0;
	for ( int g = 0; g < groups.count; g++ ) {
		ZTLVec<KineticTrace*> list;
		getTracesFromCollection( *groups.items[g], list );
		KineticTrace* first = list.count ? list.items[0] : nullptr;
		if ( dims == 3 ) {
			headers.add( strdup( "Wavelen/t" ) );
			if ( first && first->rowCoords )
				for ( int r = 0; r < first->rows; r++ )
					headers.add( strdup( exportNumberText( first->rowCoords[r] ).c_str() ) );
		} else {
			const char* axis = cp.getI( "vsWavelength", 0 )      ? "Wavelen"
			                   : cp.getI( "vsConcentration", 0 ) ? "Conc"
			                                                     : "Time";
			headers.add( strdup( axis ) );
		}
		sigmaLine.add( strdup( g == 0 ? "Sigma" : "*" ) );

		int axisLength = first ? first->cols : 0;
		for ( int t = 0; t < rows; t++ ) {
			if ( t < axisLength )
				values.putD( t, c, first->time[t] );
			else
				missing.putI( t, c, 1 );
		}
		c++;

		for ( int i = 0; i < list.count; i++ ) {
			KineticTrace* kt = list.items[i];
			if ( !kt->properties.getI( "plot", 0 ) ) continue;
			if ( dims != 3 ) {
				headers.add( textCopy( kt->properties, "name", "Unknown" ) );
				sigmaLine.add( strdup( exportValueText( kt->properties, "sigmaAvgExternal", "*" ).c_str() ) );
				if ( kt->sigma ) {
					headers.add( strdup( "sigma" ) );
					sigmaLine.add( strdup( "*" ) );
				}
			}
			double f = svScale ? kt->properties.getD( "singularValue", 1.0 ) : 1.0;
			int sigmaAt = c + kt->rows; // the sigma columns follow the value columns
			// The sigmas as getSigma gives them, one pass per row.
			std::vector<std::vector<double>> sigmas( kt->sigma ? (size_t)kt->rows : 0 );
			for ( size_t r = 0; r < sigmas.size(); r++ ) {
				sigmas[r].resize( (size_t)kt->cols );
				if ( kt->cols > 0 ) kt->getSigmasOfRow( (int)r, 0, kt->cols, sigmas[r].data(), 1.0 );
			}
			for ( int t = 0; t < rows; t++ ) {
				for ( int r = 0; r < kt->rows; r++ ) {
					if ( t >= kt->cols ) {
						missing.putI( t, c + r, 1 );
						if ( kt->sigma ) missing.putI( t, sigmaAt + r, 1 );
						continue;
					}
					double v = kt->getColPtr( t )[r];
					if ( reference && t < reference->cols && r < reference->rows )
						v -= reference->getColPtr( t )[r];
					values.putD( t, c + r, v * f );
					if ( kt->sigma ) values.putD( t, sigmaAt + r, sigmas[(size_t)r][(size_t)t] );
				}
			}
			c += traceColumns( kt );
		}
	}
	return printTable( values, missing, headers, dims != 3 ? &sigmaLine : nullptr, path, reason );
}

// =====================================================================
// DUMP
// =====================================================================

void ProjectData::dump() {
	trace( "\n---------------------------------------------------\n" );
	trace( "ProjectData %08X dump, %d collections, %d traces.\n", (unsigned)(uintptr_t)this,
	       collections.count, traces.count );
	for ( int c = 0; c < collections.count; c++ ) {
		TraceCollection* coll = collections.items[c];
		int id = coll->properties.getI( "id", -1 );
		ZUI* panel = ZUI::zuiFindByName( ZTmpStr( "Vek_DataPlotPanel%d", id ) );
		char hidden = panel ? ( panel->getI( "hidden", 0 ) ? '1' : '0' ) : '?';
		trace( "  Collection %08X (id=%d, plot=%d, plothidden=%c), %d traces:\n", (unsigned)(uintptr_t)coll,
		       id, coll->properties.getI( "plot", 0 ), hidden, coll->traceIds.count );
		for ( int i = 0; i < coll->traceIds.count; i++ )
			trace( "    trace %08X  id=%d\n", (unsigned)(uintptr_t)getTraceFromId( coll->traceIds.items[i] ),
			       coll->traceIds.items[i] );
	}
	for ( int i = 0; i < traces.count; i++ ) {
		KineticTrace* t = traces.items[i];
		int id = t->properties.getI( "id", -1 );
		std::string line = ZTmpStr( "  Trace %08X id=%d,  in collections: ", (unsigned)(uintptr_t)t, id ).s;
		for ( int c = 0; c < collections.count; c++ ) {
			ZTLVec<int>& ids = collections.items[c]->traceIds;
			for ( int k = 0; k < ids.count; k++ ) {
				if ( ids.items[k] == id ) {
					line += ZTmpStr( "%d ", collections.items[c]->properties.getI( "id", -1 ) ).s;
					break;
				}
			}
		}
		trace( "%s\n", line.c_str() );
	}
	trace( "\n\n" );
}
