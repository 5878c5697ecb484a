#ifndef UI_SPECTRALRESULTS_H
#define UI_SPECTRALRESULTS_H
class KineticSystem;
class DravonExperiment;

// Postulated and reconstructed spectra after a spectral fit (quiet: no box).
void updateSpectralFitResults( KineticSystem& system, int quiet );
// The transformed-observable overlays of one master experiment's plot.
void setTransformedPlotOverlays( DravonExperiment* experiment );

#endif
