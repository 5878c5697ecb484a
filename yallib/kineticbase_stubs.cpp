// kineticbase_stubs: placeholders for engine facilities that are not built yet.
//
// Every definition here stands in for a facility still to come (the binary
// blocks of systems and experiments, and the compiled rate and observable
// code). Each is replaced, and removed from this file, when its facility
// lands. Until then no compiled code exists, so the release functions only
// check that, and the block functions refuse (0) without touching the file.
#include "kineticbase_experiment.h"
#include "kineticbase_system.h"

#include <assert.h>

// Compiled code (nothing compiles yet, so nothing is ever allocated) ----------

// The system compile makes no code until the compilers land; the system
// block's loader calls it at its end all the same.
void KineticSystem::compile() {}

void KineticSystem::releaseCompiledCode() {
	assert( !vmd && !vmh );
}

void KineticExperiment::releaseCompiledCode() {
	assert( !codeOC && !codeOD && !codeOG );
}
