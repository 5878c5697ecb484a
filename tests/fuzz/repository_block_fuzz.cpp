// Fuzz target: the data repository block of a project file. The block is
// loaded; a repository that loads is walked as its users walk it (every
// collection's traces, grouped by time axis, bounds) and written again.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "vek_data.h"

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size == 0 || size > 65536 ) return 0;
	FILE* f = fmemopen( const_cast<uint8_t*>( data ), size, "rb" );
	if ( !f ) return 0;
	ProjectData repo;
	int ok = repo.loadBinary( f );
	fclose( f );
	if ( !ok ) return 0;

	for ( int c = 0; c < repo.collections.count; c++ ) {
		TraceCollection& coll = *repo.collections.items[c];
		ZTLVec<KineticTrace*> traces;
		repo.getTracesFromCollection( coll, traces );
		ZTLPVec<TraceCollection> groups;
		repo.splitCollectionByTimeBasis( coll, groups, 1 );
		double tMin = 0, tMax = 0, vMin = 0, vMax = 0;
		repo.getBoundsForCollection( coll, tMin, tMax, vMin, vMax, 1 );
	}
	char* buf = nullptr;
	size_t len = 0;
	FILE* out = open_memstream( &buf, &len );
	if ( out ) {
		repo.saveBinary( out );
		fclose( out );
	}
	free( buf );
	return 0;
}
