// Fuzz target: a project file, binary or the older text format, opened as
// the program opens one (modelLoad on a file holding the bytes) over an
// open project. A refused file must leave the open project exactly as it
// was (its options, tuning variables, repository, mechanism, fits, ChiScape
// analysis, measured traces and names: projectstate.h); a loaded one holds
// no node position that is not finite, its model fit works on the fit
// system with its contexts set up or on none, and the open project is then
// opened again for the next input. The last model fit's system is simulated only
// briefly (see fuzzsim.h).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "_vek.h"
#include "_vek_project.h"
#include "_vek_projectfile.h"
#include "fuzzsim.h"
#include "projectstate.h"
#include "vek_chiscape_data.h"
#include "view_modelgraph.h"
#include "zmsg.h"

static std::string tempPath( const char* pattern ) {
	std::string name = pattern;
	int fd = mkstemp( &name[0] );
	if ( fd < 0 ) abort();
	close( fd );
	return name;
}

static void briefSimulation( KineticSystem& s ) {
	fuzzSimulateBriefly( s );
}

static void drainMessages() {
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

// The project open under every input: two experiments of A = B with their
// data in the repository and a global fit of two rates, saved and opened
// as a user's project is.
static const std::string& openProjectPath() {
	static std::string path;
	if ( !path.empty() ) return path;
	std::string text = tempPath( "/tmp/project_file_fuzz_open_XXXXXX" );
	FILE* f = fopen( text.c_str(), "wb" );
	if ( !f ) abort();
	fputs( "model {\n reactions {\n  A = B\n }\n kplus {\n  2\n }\n kminus {\n  0.5\n }\n}\n"
	       "experiment {\n name = E1\n duration = 3\n initial_concentrations {\n  A = 1\n }\n"
	       " observables {\n  S1 = A\n }\n}\n"
	       "experiment {\n name = E2\n duration = 3\n initial_concentrations {\n  A = 2\n }\n"
	       " observables {\n  S1 = A\n }\n}\n"
	       "empirical_data {\n exp = E1\n obs = S1\n cnt = 3\n data {\n  0, 1\n  1, 0.5\n  2, 0.3\n }\n}\n"
	       "empirical_data {\n exp = E2\n obs = S1\n cnt = 3\n data {\n  0, 2\n  1, 1\n  2, 0.6\n }\n}\n"
	       "end_text_segment\n",
	       f );
	fclose( f );
	if ( !modelLoad( text.c_str() ) ) abort();
	globalFit.addParameter( "k+1", 2.5, PI_REACTION_RATE, CT_POSITIVE )->fitIndex = 0;
	globalFit.addParameter( "k-1", 0.5, PI_REACTION_RATE, CT_POSITIVE )->fitIndex = 1;
	path = tempPath( "/tmp/project_file_fuzz_open_XXXXXX" );
	if ( !modelSave( path.c_str() ) ) abort();
	unlink( text.c_str() );
	return path;
}

static void openTheProject() {
	if ( !modelLoad( openProjectPath().c_str() ) ) abort();
	kSystem.properties.putS( "filename", openProjectPath().c_str() );
	drainMessages();
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 65536 ) return 0;
	projectFileHooks.simulateFitSystem = briefSimulation;
	static std::string input = tempPath( "/tmp/project_file_fuzz_XXXXXX" );
	static int opened = 0;
	if ( !opened ) {
		openTheProject();
		opened = 1;
	}
	FILE* f = fopen( input.c_str(), "wb" );
	if ( !f ) abort();
	fwrite( data, 1, size, f );
	fclose( f );
	std::string before = projectFingerprint();
	if ( before.empty() ) abort();
	bool ok = modelLoad( input.c_str() );
	if ( ok ) {
		// A loaded project holds no node position or pan that is not a number.
		if ( modelViewDropNonFinitePositions( kSystem.properties ) ) abort();
		// A model fit read from the file works on the program's own fit
		// system with its contexts set up, holding experiments of the model,
		// or on none, its contexts not ready.
		if ( globalFit.fitSystem ) {
			if ( globalFit.fitSystem != &fitSystem || !globalFit.contextsReady ) abort();
			for ( int i = 0; i < fitSystem.experiments.count; i++ )
				if ( !kSystem.getExperimentById( fitSystem.experiments.items[i]->id ) ) abort();
		} else if ( globalFit.fitFuncType == FT_MODEL && globalFit.contextsReady ) {
			abort();
		}
		drainMessages();
		openTheProject();
	} else {
		// A refused file changes nothing.
		if ( projectFingerprint() != before ) abort();
		if ( kSystem.experiments.count != 2 || projectData.traces.count != 2 || !modelValid ) abort();
	}
	drainMessages();
	return 0;
}
