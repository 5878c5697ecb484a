// kineticbase_stubs: placeholders for engine facilities that are not built yet.
//
// Every definition here stands in for a facility still to come (the binary
// blocks of systems and experiments, and the compiled observable code). Each
// is replaced, and removed from this file, when its facility lands. Until
// then no observable code exists, so its release function only checks that,
// and the block functions refuse (0) without touching the file.
#include "kineticbase_experiment.h"
#include "kineticbase_system.h"

#include <assert.h>

// Binary blocks ---------------------------------------------------------------

int KineticSystem::loadBinary( FILE* ) {
	return 0;
}

int KineticSystem::saveBinary( FILE* ) {
	return 0;
}

int KineticExperiment::loadBinary( FILE*, int ) {
	return 0;
}

int KineticExperiment::saveBinary( FILE* ) {
	return 0;
}

// Observable code (nothing compiles it yet, so nothing is ever allocated) -----

void KineticExperiment::releaseCompiledCode() {
	assert( !codeOC && !codeOD && !codeOG );
}
