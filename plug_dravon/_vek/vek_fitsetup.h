// vek_fitsetup: what a mechanism fit works on, built from the model before
// the fit is handed to a worker.
//
// setupFitDataForModelFit copies the mechanism and parameters of kSystem
// into the fit's system, copies the experiments that take part (the
// selected series, or every experiment not excluded from global fits), and
// marks each observable that is plotted and has data (or stands for a whole
// spectrum) as fitted. The list it fills holds one normalisation type per
// fitted observable, in the order they were enabled.
//
// A series whose members carry scale factors ("scale_<ordinal><suffix>") is
// fitted in two stages: fixSeriesScalingFactors holds every factor for the
// first, unfixSeriesScalingFactorsBySSE frees all but the factor of the
// member the first stage fitted best for the second.
//
// Main thread only, before the fit is submitted; the fit's system is
// changed under its simulation lock. No widget is touched.
#ifndef VEK_FITSETUP_H
#define VEK_FITSETUP_H

#include "fitdata.h"
#include "kineticbase_trace.h"
#include "ztl.h"

class KineticSystem;
class DravonSystem;

// Fills fit and system for a mechanism fit over the domain (1 the series of
// experimentSelected with its partners, 2 every experiment not excluded
// from global fits, anything else nothing) and returns the number of fitted
// observables; list receives their normalisation types.
int setupFitDataForModelFit( FitData& fit, KineticSystem& system, int domain, ZTLVec<normalizeType>& list );

// 1 when name holds "scale_", at least one digit and a lower-case letter.
int isSeriesScaleFactorName( const char* name );

// Holds every series scale factor of the system (fit flag 0); returns how
// many there are.
int fixSeriesScalingFactors( KineticSystem& system );

// For the second stage of a series fit: in every series of the system the
// member with the smallest sum of squares keeps its factor held, every
// other series scale factor is fitted (constraint bounded when the box
// option of the Levenberg-Marquardt fitter is on, else free positive).
// A series without a finite sum below 1e100 takes its first member; a
// factor without a fit parameter is skipped (both with a trace line).
void unfixSeriesScalingFactorsBySSE( DravonSystem& system, FitData& fit );

// A finished model fit read from a project file, made ready to go on as it
// was before the save: system becomes kSystem's mechanism and parameters
// with a copy of each experiment of kept (the system the fit kept, its
// experiments simulated and their fitted observables marked, without data)
// given the data of kSystem's experiment of the same id (its data
// references name projectData's traces); fit works on it with its contexts
// set up and its parameters (the file's) unchanged. Returns 1; 0 when fit
// is not a model fit of measured data, kept names an experiment kSystem
// lacks or the contexts cannot be set up, and fit is then left without a
// system (contexts not ready).
int restoreModelFitSystem( FitData& fit, DravonSystem& system, KineticSystem& kept );

// 1 when some experiment of the system has "amplitudesSVD" (the Jacobian's
// copy of the system then needs the measured data).
int jacobianCalculationNeedsExperimentData( KineticSystem* system );

#endif
