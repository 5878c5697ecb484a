// vek_fitoptions: the global fit's options as the residuals read them, and
// which experiments a fit compares over their whole trace or as spectra.
// A leaf: the mechanism residual (vek_fitresidual), the component spectra
// (vek_compspectra) and the fit set-up all ask here, and none of them is
// needed to answer.
#ifndef VEK_FITOPTIONS_H
#define VEK_FITOPTIONS_H

class KineticExperiment;

// "fitSpectraTotal3D" of the global fit (whole-spectrum fitting), as the
// run on the calling thread copied it when it was requested (runSettings):
// a worker never reads globalFit's table, which the main thread writes.
int wholeSpectrumFitOn();
// One of the run options of the global fit's table ("fitSpectraTotal3D",
// "fitSpectraAllowNegativeAbsorbance", "fitSpectraComponentsPerExperiment"),
// from the run's copy; another key is a programming error (dflt unused but
// kept for the callers' defaults, which the copy also applies).
int globalFitOptionI( const char* key, int dflt );

// An equilibrium or pulse-chase experiment: compared over its whole trace.
int isEquilibriumOrPulseChase( KineticExperiment* e );
// Fitted as a whole spectrum (wholeSpectrum: wholeSpectrumFitOn()): its
// entries come from the spectral part of the fit.
int isSpectralExperiment( KineticExperiment* e, int wholeSpectrum );

#endif
