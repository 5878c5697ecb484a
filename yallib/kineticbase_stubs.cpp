// kineticbase_stubs: placeholders for engine facilities that are not built yet.
//
// Every definition here stands in for a facility still to come (the compiled
// observable code). Each is replaced, and removed from this file, when its
// facility lands. Until then no observable code exists, so its release
// function only checks that.
#include "kineticbase_experiment.h"
#include "kineticbase_system.h"

#include <assert.h>

// Observable code (nothing compiles it yet, so nothing is ever allocated) -----

void KineticExperiment::releaseCompiledCode() {
	assert( !codeOC && !codeOD && !codeOG );
}
