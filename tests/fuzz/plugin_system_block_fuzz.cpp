// Fuzz target: the plugin's system block as a project file holds it, behind
// the data repository block (old systems borrow repository traces by id).
// The input is a repository block followed by a system block; the repository
// is loaded (whatever the result), then the system under its simulation lock.
// A system that loads rebuilds every experiment's measured traces from its
// references and is written again.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "_vek.h"

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size == 0 || size > 65536 ) return 0;
	FILE* f = fmemopen( const_cast<uint8_t*>( data ), size, "rb" );
	if ( !f ) return 0;
	projectData.clear();
	projectData.loadBinary( f );
	DravonSystem system;
	int ok;
	{
		PMutexLock guard( system.simulationLock );
		ok = system.loadBinary( f );
	}
	fclose( f );
	if ( ok ) {
		for ( int i = 0; i < system.experiments.count; i++ )
			static_cast<DravonExperiment*>( system.experiments.items[i] )
			    ->measuredCreateFromMixstepDataRefs( &projectData, 1 );
		char* buf = nullptr;
		size_t len = 0;
		FILE* out = open_memstream( &buf, &len );
		if ( out ) {
			PMutexLock guard( system.simulationLock );
			system.saveBinary( out );
			fclose( out );
		}
		free( buf );
	}
	projectData.clear();
	return 0;
}
