// vek_compspectra: placeholder until the spectral fit lands. Fits to whole
// spectra are refused when the fit is set up, so nothing reaches this.
#include "vek_compspectra.h"

int solveLinearSystemsForSpectra( KineticSystem*, double*, int ) {
	return 0;
}
