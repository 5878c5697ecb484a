// vek_compspectra: the component spectra of fits to time-resolved spectra.
#ifndef VEK_COMPSPECTRA_H
#define VEK_COMPSPECTRA_H

class KineticSystem;

// Solves the component spectra of the spectral experiments of a fit's system
// after a simulation and writes their residuals (data minus model when
// dataMinusModel is set) at each experiment's place in residuals. Returns 1
// on success, 0 when the spectra could not be solved.
int solveLinearSystemsForSpectra( KineticSystem* system, double* residuals, int dataMinusModel );

#endif
