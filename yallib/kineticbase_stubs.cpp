// kineticbase_stubs: placeholders for engine facilities that are not built yet.
//
// Every definition here stands in for a facility still to come (the system
// compile). Each is replaced, and removed from this file, when its facility
// lands.
#include "kineticbase_experiment.h"
#include "kineticbase_system.h"

// The system compile makes no code until the compile step lands; the system
// block's loader calls it at its end all the same.
void KineticSystem::compile() {}
