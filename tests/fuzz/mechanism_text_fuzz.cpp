// Fuzz target: a mechanism typed by the user. The text is parsed (with its
// shorthands expanded), the parameter table rebuilt and, when the mechanism is
// complete and small, one short experiment simulated.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "kineticbase_experiment.h"
#include "kineticbase_system.h"

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 4096 ) return 0;
	std::string text( reinterpret_cast<const char*>( data ), size );
	KineticSystem system;
	char* expanded = system.preprocessReactions( text.c_str() );
	int result = system.reactionsAddByFullText( expanded ? expanded : text.c_str() );
	free( expanded );
	(void)result;
	return 0;
}
