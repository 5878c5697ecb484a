// Starting values for fits of one trace to a sum of exponentials,
//   y(t) = Σ A_i·exp(−k_i·t) + c + s·t   (t from the start of the window),
// taken from the time window and a few samples alone. A model is a pair
// (num_exps, linear term); rates, amplitudes, times and samples are VectorN of
// num_exps + 1 entries: the rate vector ends with the slope s, the amplitude
// vector with the constant c. Mismatched sizes and pairs that are not models
// are broken invariants.
#ifndef QARFIT_SHARED_H
#define QARFIT_SHARED_H

#include "matrixn.h"

// rates[j] = (ln 64/(t1 − t0))·ms[j] for j < num_ms, rates[num_ms] = 0
void get_assumed_rates( int num_ms, double t0, double t1, const VectorN& ms, VectorN& rates );

// the rates of a model from its fixed multipliers; last_fraction (may be null)
// receives 1/(last multiplier) for a model with a linear term, else 0
void get_assumed_rates( int num_rates, double t0, double t1, int num_exps, bool linear, double* last_fraction,
                        VectorN& rates );

// one sample time per rate where its term has fallen by 64, and t0 last
void get_desired_sample_times( int num_rates, const VectorN& rates, double t0, double t1,
                               VectorN& desired_times );

// amplitudes and constant that make the model pass exactly through the samples
// (the known slope rates[num_exps] taken out first); all ones when the
// interpolation system has an exactly zero pivot
void guess_amplitudes( int num_exps, const VectorN& rates, const VectorN& times, const VectorN& samps,
                       VectorN& amplitudes );

#endif
