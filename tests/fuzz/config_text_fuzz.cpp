// Fuzz target: a configuration file. The text is parsed (in place, as the
// loader does) into a table that already holds options; the values are read
// the ways the host reads its options, and every stored key and value must
// keep within its size limit.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "zconfig.h"

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 65536 ) return 0;
	std::vector<char> text( data, data + size );
	text.push_back( 0 );
	ZHashTable table( 16 );
	table.putS( "pluginPath", "plug_dravon" );
	table.putI( "fullscreen", 0 );
	zConfigParse( text.data(), table, size & 1 );

	int count = 0;
	char** keys = table.getKeys( &count );
	for ( int k = 0; k < count; k++ ) {
		if ( strlen( keys[k] ) >= ZCONFIG_KEY_MAX ) abort();
		const char* value = table.getS( keys[k], "" );
		if ( table.getType( keys[k] ) == zhSTR && strlen( value ) >= ZCONFIG_BLOCK_MAX ) abort();
		(void)table.getI( keys[k], 0 );
		(void)table.getD( keys[k], 0.0 );
		delete[] keys[k];
	}
	delete[] keys;
	return 0;
}
