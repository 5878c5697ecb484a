// Fuzz target: a mechanism typed by the user. The text is parsed (with its
// shorthands expanded) and, when the mechanism is complete and not too large,
// the parameter table is rebuilt as an edit rebuilds it: once from nothing
// with an experiment present, then again over the table just built (the
// values kept through the saved state), and the rate code compiled.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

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
	if ( result != 1 || system.reactionCount() > 200 || system.reagentCount() > 100 ) return 0;
	system.newExperiment();
	system.allocParameterInfo( nullptr );
	int count = system.paramInfo.count;
	system.allocParameterInfo( nullptr );
	if ( system.paramInfo.count != count ) abort(); // a rebuild over itself changed the table's size
	for ( int i = 0; i < system.paramInfo.count; i++ ) {
		KineticParameterInfo& p = system.paramInfo.items[i];
		if ( strnlen( p.name, KPI_NAME_SIZE ) >= KPI_NAME_SIZE ) abort(); // a name runs past its field
	}
	system.compile();
	return 0;
}
