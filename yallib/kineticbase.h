// kineticbase: the kinetic simulation engine, one include for all of it.
//
// KineticSystem (a mechanism: reagents, reactions, parameter table,
// experiments, locks), KineticExperiment (mixing steps, observables,
// traces), KineticTrace (time courses), the parameter records and the
// register machine with its compiled rate and observable code.
#ifndef KINETICBASE_H
#define KINETICBASE_H

#include "fitdata.h"
#include "kineticbase_experiment.h"
#include "kineticbase_obs.h"
#include "kineticbase_param.h"
#include "kineticbase_system.h"
#include "kineticbase_sim.h"
#include "kineticbase_trace.h"
#include "kineticbase_vm.h"

#endif
