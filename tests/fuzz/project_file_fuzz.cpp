// Fuzz target: a project file, binary or the older text format, opened as
// the program opens one (modelLoad on a file holding the bytes). A refused
// file must leave the project empty, a loaded one no node position that is
// not finite; the last model fit's system is simulated only briefly (see
// fuzzsim.h).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "_vek.h"
#include "_vek_project.h"
#include "_vek_projectfile.h"
#include "fuzzsim.h"
#include "vek_chiscape_data.h"
#include "view_modelgraph.h"
#include "zmsg.h"

static std::string projectPath() {
	static std::string path;
	if ( path.empty() ) {
		char name[] = "/tmp/project_file_fuzz_XXXXXX";
		int fd = mkstemp( name );
		if ( fd < 0 ) abort();
		close( fd );
		path = name;
	}
	return path;
}

static void briefSimulation( KineticSystem& s ) {
	fuzzSimulateBriefly( s );
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 65536 ) return 0;
	projectFileHooks.simulateFitSystem = briefSimulation;
	FILE* f = fopen( projectPath().c_str(), "wb" );
	if ( !f ) abort();
	fwrite( data, 1, size, f );
	fclose( f );
	bool ok = modelLoad( projectPath().c_str() );
	// A loaded project holds no node position or pan that is not a number.
	if ( ok && modelViewDropNonFinitePositions( kSystem.properties ) ) abort();
	if ( !ok ) {
		if ( kSystem.experiments.count || kSystem.reagentCount() || projectData.traces.count ||
		     gChiScapeData.containsData() || lastModelFit.fitFuncType != FT_NONE || modelValid )
			abort();
	}
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
	return 0;
}
