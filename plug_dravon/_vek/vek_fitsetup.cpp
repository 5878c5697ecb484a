// vek_fitsetup: the fit set-up (not built yet: nothing to fit).
#include "vek_fitsetup.h"

int setupFitDataForModelFit( FitData&, KineticSystem&, int, ZTLVec<normalizeType>& ) {
	return 0;
}

int jacobianCalculationNeedsExperimentData( KineticSystem* ) {
	return 0;
}
