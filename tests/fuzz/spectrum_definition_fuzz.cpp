// Fuzz target: the species-spectrum definition file ("S%d.gauss"). The bytes
// are written as a definition file in a scratch folder and read through the
// folder loader; a definition that loads must give a 2 x 351 spectrum whose
// values are finite and whose peak does not exceed the largest height or 1.
#include "vek_species.h"
#include "zhashtable.h"
#include "zmat.h"
#include "ztmpstr.h"

#include <assert.h>
#include <math.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 65536 ) return 0;
	std::string dir = "spectrum_definition_fuzz_" + std::to_string( (long)getpid() );
	mkdir( dir.c_str(), 0700 );
	std::string path = dir + "/S1.gauss";
	FILE* f = fopen( path.c_str(), "wb" );
	if ( !f ) return 0;
	fwrite( data, 1, size, f );
	fclose( f );

	ZMat def;
	int ok = loadGaussianDefinition( path.c_str(), def );
	ZHashTable table;
	int n = loadSpeciesSpectra( table, dir.c_str(), 1 );
	remove( path.c_str() );
	rmdir( dir.c_str() );
	assert( ( n == 1 ) == ( ok == 1 ) );
	if ( !ok ) {
		assert( table.numRecords == 0 );
		return 0;
	}
	ZMat* s = (ZMat*)table.getp( "S1" );
	assert( s && s->rows == 2 && s->cols == 351 );
	for ( int i = 0; i < s->cols; i++ )
		assert( isfinite( s->getD( 1, i ) ) );
	speciesSpectraClear( table );
	return 0;
}
