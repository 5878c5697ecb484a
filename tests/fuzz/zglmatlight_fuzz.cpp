// Fuzz target: a lights or materials file. The bytes are read as both kinds
// (each reader checks the whole text before it changes its table), then the
// tables are saved and read back, which must succeed, and emptied for the
// next input.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "zglmatlight.h"

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 65536 ) return 0;
	const char* text = reinterpret_cast<const char*>( data );
	int lights = zglLightLoadText( text, size );
	int materials = zglMaterialLoadText( text, size );
	// What was accepted is written so that it reads back.
	if ( lights && zglLightSaveAll( "fuzz_lights.txt" ) && !zglLightLoad( "fuzz_lights.txt" ) ) abort();
	if ( materials && zglMaterialSaveAll( "fuzz_materials.txt" ) && !zglMaterialLoad( "fuzz_materials.txt" ) )
		abort();
	zglMatLightClear();
	return 0;
}
