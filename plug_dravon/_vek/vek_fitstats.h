// vek_fitstats: what a finished fit leaves for the user — sigma, goodness of
// fit, the confidence multiplier, best-fit values and errors, the fitted
// curve or a fresh simulation — and the evaluation at the starting values.
#ifndef VEK_FITSTATS_H
#define VEK_FITSTATS_H

#include "fitdata.h"

struct KineticTrace;

// Sets fd.sigma; returns the factor for the parameter errors (sigma for
// unweighted data, else 1).
double postFitComputeSigma( FitData& fd );
// gammaQ and "BW_chi2mult".
void postFitStatistics( FitData& fd, int nFitted );
// The Jacobian the errors of a model fit rest on, into J (N x n, row-major,
// as the solver lays it out): central differences of the residuals at the
// final solver vector p, each column from two fresh simulations a step of
// a hundredth either side (in ln k for a rate fitted as its logarithm, else
// relative to the value), one-sided where the step would cross the
// parameter's box. Returns 0, leaving J as it was, when an evaluation fails
// or gives a value that is not finite. Simulates the fit system away from p:
// evaluate it at p afterwards.
int postFitCovarianceJacobian( FitData& fd, const double* p, double* J );
// Covariance, best-fit values and errors from the final solver vector; with
// the equality rows the solver held (k x n, row-major, on the solver values)
// the covariance of the problem constrained by them.
void postFitGetBestFitValuesAndErrors( double* p, FitData& fd, double scale,
                                       const double* equalityRows = nullptr, int equalityCount = 0 );
// The curve of a closed-form fit, or a fresh simulation of the model.
void postFitEvaluate( FitData& fd, fitDataContextSingle& single );
// The model part of it: the fit system simulated at the best-fit values, and
// the amplitude coefficients that follow from them.
void postFitSimulateModel( FitData& fd );
// The 200-point curve of a closed-form fit into the view's evaluation trace.
void evaluateFitFunction( FitData& fd, fitDataContextSingle* single );
// Orders the exponential terms of a closed-form result by decreasing rate.
void sortRates( FitData& fd );
// Sum of squared residuals at the starting values; stored in chi2. A model
// whose simulation stops short there has none: HUGE_VAL, and the record's
// "fitSimulationStoppedShort" says why.
double evaluateFitFunctionAtInitialParamGuesses( FitData& fd, KineticTrace* trace );
// Sum of a[k] squared, 0 for n <= 0.
double sum_squares( double* a, int n );

#endif
