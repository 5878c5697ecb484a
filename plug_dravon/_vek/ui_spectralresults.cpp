// ui_spectralresults: spectral fit results (not built yet).
#include "ui_spectralresults.h"

void updateSpectralFitResults( KineticSystem&, int ) {}
void setTransformedPlotOverlays( DravonExperiment* ) {}
