// vek_fitoptions: the global fit's options as the residuals read them, and
// which experiments a fit compares over their whole trace or as spectra.
// A leaf: the mechanism residual (vek_fitresidual), the component spectra
// (vek_compspectra) and the fit set-up all ask here, and none of them is
// needed to answer.
#ifndef VEK_FITOPTIONS_H
#define VEK_FITOPTIONS_H

class KineticExperiment;

// "fitSpectraTotal3D" of the global fit (whole-spectrum fitting). Fits on
// several workers ask at once, and a plain property table's getters are not
// safe for concurrent readers, so the reads share one lock.
int wholeSpectrumFitOn();
// Any integer option of the global fit's table, read under the same lock.
int globalFitOptionI( const char* key, int dflt );

// An equilibrium or pulse-chase experiment: compared over its whole trace.
int isEquilibriumOrPulseChase( KineticExperiment* e );
// Fitted as a whole spectrum (wholeSpectrum: wholeSpectrumFitOn()): its
// entries come from the spectral part of the fit.
int isSpectralExperiment( KineticExperiment* e, int wholeSpectrum );

#endif
