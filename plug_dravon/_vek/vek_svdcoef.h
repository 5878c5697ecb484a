// vek_svdcoef: the coefficients of transformed (SVD amplitude) observables.
//
// Each SVD amplitude j of an experiment is fitted as a weighted sum of the
// experiment's plotted observables without a known spectrum; the weights are
// system parameters named by svdCoefficientName( id, j + 1, term ). They enter
// linearly, so fits hold them fixed and they are solved here by linear least
// squares against the measured amplitudes after each simulation.
//
// Coefficient matrix: zmatF64, one row per SVD amplitude and one column per
// term. Nothing here keeps state or takes a lock.
#ifndef VEK_SVDCOEF_H
#define VEK_SVDCOEF_H

class KineticExperiment;
class KineticSystem;
class ZMat;
struct FitData;

// The coefficients by least squares from the current simulation; result is
// emptied first and stays empty when there is nothing to solve.
void solveAmplitudeCoefficients( KineticExperiment* exp, ZMat& result );
// Reads (get) or writes (set) every element (j, i) as the parameter of amplitude
// j + 1 and term i + 1. set also writes the current value of a fit's parameter
// of that name when fd holds one. 1, or 0 (nothing written by set) when a
// name is not in the system's parameter table.
int getAmplitudeCoefficients( KineticExperiment* exp, ZMat& coefs );
int setAmplitudeCoefficients( KineticExperiment* exp, ZMat& coefs, FitData* fd );

// Solves and sets the amplitude coefficients of one experiment; fd may be
// null. Returns 1 when coefficients were updated.
int updateSVDAmplitudeCoefficients( KineticExperiment* exp, FitData* fd );
// The same for every master experiment of the system with SVD amplitudes;
// simulates the system again when one was updated. Returns 1 then.
int updateSVDAmplitudeCoefficients( KineticSystem* system, FitData* fd );

#endif
