// vek_fitparams: the default parameters of a fit without parameters.
//
// For the mechanism model: every rate constant (with at most one dependence
// coefficient each), every observable constant and every initial
// concentration of the fit's system, constrained by the user's marks and the
// solver options, initial concentrations with bounds a percentage around
// their values. For an analytic family: its named parameters in the order
// its functions read them, started from automatic guesses (the exponential
// families) or from rules over the fitted observable's data. A rate guess is
// K over a time span, K = 4.199999999999999; a window of a single point
// counts as a span of 1 so that no start is infinite.
#ifndef VEK_FITPARAMS_H
#define VEK_FITPARAMS_H

#include "fitdata.h"

class VectorN;

// The double just below 4.2.
#define VEK_RATE_GUESS_K 4.199999999999999

// Clears fd's parameters and creates the default list for fd.fitFuncType;
// returns the number of parameters.
int initFitParams( FitData& fd, float spanScale );
// Automatic starting rates and amplitudes for the families 1 to 8 (both
// vectors of numExps + 1 entries; zeros for other types).
void guessInitialParams( int fitFuncType, KineticTrace* data, int first, int last, int signal, VectorN& rates,
                         VectorN& amplitudes );
// Exponential terms and linear term of a family.
void getNumExponentials( int fitFuncType, int* numExps, bool* hasLinear );

#endif
