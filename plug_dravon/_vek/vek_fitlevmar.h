// vek_fitlevmar: one prepared fit solved by Levenberg-Marquardt —
// unconstrained, with box constraints, or with box constraints and the
// linear equality rows of thermodynamic cycles and reaction paths — and its
// outcome written back into the fit record.
#ifndef VEK_FITLEVMAR_H
#define VEK_FITLEVMAR_H

#include "fitdata.h"

// Runs the fit; results and the keys "fitReturnValue", "fitStopStatus",
// "fitStopReason" (and the equilibrium products) are in the record.
void fitLevmar( FitData& fitData );

// The largest step of a rate fitted as ln k, in ln units (a factor of ten);
// tests lift it to compare a fit with and without it.
extern double levmarLogRateStep;
// The solver's residual and Jacobian callbacks.
void levmarFuncAdapt( double* p, double* hx, double* e, int n, int N, void* userData );
void levmarJacoAdapt( double* p, double* jac, int n, int N, void* userData );
// The result steps after a run, as one call. equalityRows (equalityCount x
// n, row-major) are the equality constraints the run held: the degrees of
// freedom count them and the covariance is that of the constrained problem.
void levmarResultsToFitData( double* p, double* info, FitData& fitData, fitDataContextSingle& view,
                             const double* equalityRows = nullptr, int equalityCount = 0 );
// The text stored under "fitStopReason" for the solver's stop reason
// (1 small gradient, 2 small step, 3 iteration limit, ...).
const char* levmarStopReasonText( int reason );
// 1 when a trial point lies next to the result p (n solver values): the
// root mean square of the parameters' relative differences is at most
// 1e-4. A rate fitted as ln k differs by its difference in ln k (a relative
// one in k); any other parameter by its difference over its result's size
// (its start's when the result is 0; a parameter at 0 in both differs by
// any difference). logRate (n flags, or null) marks the ln k parameters.
// The judgement is the same in any unit of the parameters.
int levmarTrialNextToResult( const double* trial, const double* p, const double* start,
                             const unsigned char* logRate, int n );
// Prints a row-major matrix on the standard output.
void printRowMajor( const double* values, int rows, int cols );

#endif
