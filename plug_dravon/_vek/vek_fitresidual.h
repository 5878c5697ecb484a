// vek_fitresidual: what the mechanism fit's residual shares with the driver.
#ifndef VEK_FITRESIDUAL_H
#define VEK_FITRESIDUAL_H

// "fitSpectraTotal3D" of the global fit (whole-spectrum fitting). Fits on
// several workers ask at once, and a plain property table's getters are not
// safe for concurrent readers, so the reads share one lock.
int wholeSpectrumFitOn();
// Any integer option of the global fit's table, read under the same lock.
int globalFitOptionI( const char* key, int dflt );

#endif
