// vek_fitcontext: the fit context of every experiment of a fit — which
// observables take part, which data trace and row hold their data, and the
// run of data points inside the experiment's fit window — and the count of
// all points (the length of the residual vector).
//
// The window of an experiment: the span of its simulated observables (or of
// the measured data when there are none), narrowed to one mixing step when
// the experiment's data cover one step, then to the user's fit range.
// Points within timeMargin of either end (1e-9 of the end's time, a few
// single-precision ulps of it for times read in single precision) belong
// to the window; the end is open only for a mixing step that another step
// follows, and a point within the margin of an open end is the next
// step's. The selected times must run one way (non-decreasing, or strictly
// decreasing).
//
// fitDataContext::setupFitForExperiment is defined here (the context is the
// engine's record, the set-up needs the repository and the global fit).
#ifndef VEK_FITCONTEXT_H
#define VEK_FITCONTEXT_H

#include "fitdata.h"

// The text of the box about badly ordered data times.
extern const char* vekNonMonotonicDataText;

// Sets up the contexts of the first maxExperiments experiments of
// fd.fitSystem (9999 for all), counts the points, creates the default
// parameters when fd has none and marks the contexts ready. Returns 0 on
// failure, else the number of parameters of fd.
int setupExpFitDataContexts( FitData& fd, int maxExperiments );

#endif
