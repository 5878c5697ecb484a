// vek_fitsetup: what a mechanism fit works on, built from the model before
// the fit is handed to a worker (not built yet: the fit road's set-up).
#ifndef VEK_FITSETUP_H
#define VEK_FITSETUP_H

#include "fitdata.h"
#include "kineticbase_trace.h"
#include "ztl.h"

class KineticSystem;

// Fills fit and system for a mechanism fit over the domain (1 the series of
// experimentSelected with its partners, 2 every experiment not excluded
// from global fits, anything else nothing) and returns the number of fitted
// observables; list receives their normalisation types.
int setupFitDataForModelFit( FitData& fit, KineticSystem& system, int domain, ZTLVec<normalizeType>& list );

// 1 when some experiment of the system has "amplitudesSVD" (the Jacobian's
// copy of the system then needs the measured data).
int jacobianCalculationNeedsExperimentData( KineticSystem* system );

#endif
