// vek_svdcoef: the coefficients of transformed (SVD amplitude) observables.
#ifndef VEK_SVDCOEF_H
#define VEK_SVDCOEF_H

class KineticExperiment;
class KineticSystem;
struct FitData;

// Solves and sets the amplitude coefficients of one experiment; fd may be
// null. Returns 1 when coefficients were updated.
int updateSVDAmplitudeCoefficients( KineticExperiment* exp, FitData* fd );
// The same for every master experiment of the system with SVD amplitudes;
// simulates the system again when one was updated. Returns 1 then.
int updateSVDAmplitudeCoefficients( KineticSystem* system, FitData* fd );

#endif
