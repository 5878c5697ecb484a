// Fuzz target: the kinetic system block of project files (the compatibility
// header, the mechanism, the experiments, the saved parameters). A loaded
// system is simulated briefly, written and read back: the second reading
// must succeed and write the same bytes.
#include "fuzzsim.h"
#include "fuzzstream.h"
#include "kineticbase.h"

#include <assert.h>
#include <stdlib.h>

static std::string savedSystem( KineticSystem& s ) {
	char* saved = nullptr;
	size_t size = 0;
	FILE* out = open_memstream( &saved, &size );
	assert( out );
	assert( s.saveBinary( out ) );
	fclose( out );
	std::string bytes( saved, size );
	free( saved );
	return bytes;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 32768 ) return 0;
	KineticSystem s;
	FuzzStreamBytes bytes = { data, size, 0 };
	FILE* f = fuzzStreamOpen( bytes, 1 );
	int ok = s.loadBinary( f );
	fclose( f );
	if ( !ok ) return 0;
	assert( s.vmd && "a loaded system is compiled" );

	std::string block = savedSystem( s );
	KineticSystem t;
	FuzzStreamBytes back = { (const uint8_t*)block.data(), block.size(), 0 };
	FILE* in = fuzzStreamOpen( back, 1 );
	assert( t.loadBinary( in ) && "a system reads back what it wrote" );
	fclose( in );
	assert( savedSystem( t ) == block );

	fuzzSimulateBriefly( s );
	return 0;
}
