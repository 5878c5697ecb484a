// vek_svdcoef: placeholder until the spectral fit lands. Fits of transformed
// observables are refused when the fit is set up, so nothing is updated.
#include "vek_svdcoef.h"

int updateSVDAmplitudeCoefficients( KineticExperiment*, FitData* ) {
	return 0;
}

int updateSVDAmplitudeCoefficients( KineticSystem*, FitData* ) {
	return 0;
}
