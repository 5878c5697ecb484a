// kineticbase: the kinetic simulation engine, one include for all of it.
//
// KineticSystem (a mechanism: reagents, reactions, parameter table,
// experiments, locks), KineticExperiment (mixing steps, observables,
// traces), KineticTrace (time courses) and the parameter records.
#ifndef KINETICBASE_H
#define KINETICBASE_H

#include "fitdata.h"
#include "kineticbase_experiment.h"
#include "kineticbase_param.h"
#include "kineticbase_system.h"
#include "kineticbase_trace.h"

#endif
