// vek_compspectra: the component spectra of fits to time-resolved spectra.
//
// Measured spectra D (times x wavelengths) are modelled as the simulated
// amplitudes of the absorbing (plotted, plain) observables times their
// spectra: D ~ C_u S_u + C_k S_k, where S_k are spectra the user assigned to
// observables and S_u are solved here by linear least squares, free or
// non-negative, per experiment or jointly for experiments that share their
// observables and wavelengths. During a fit of the whole spectra the model
// residuals are written into the fit's residual vector.
//
// Options (integer keys of globalFit's property table, read at each call):
// "fitSpectraTotal3D" (0), "fitSpectraComponentsPerExperiment" (0),
// "fitSpectraAllowNegativeAbsorbance" (1). Nothing persists between calls
// but each experiment's fitContext.spectralResiduals. The repository read is
// the global projectData; no lock of its own is taken, and the caller must
// not hold the system's simulationLock (the SVD amplitude path simulates).
#ifndef VEK_COMPSPECTRA_H
#define VEK_COMPSPECTRA_H

#include "ztl.h"

#include <string>

class KineticExperiment;
class KineticSystem;
class ZMat;
struct KineticTrace;

// Solves the component spectra of the spectral experiments of a fit's system
// after a simulation and writes their residuals (data minus model when
// dataMinusModel is set) at each experiment's place in residuals. Without
// "fitSpectraTotal3D" it solves the SVD amplitude coefficients instead.
// Returns 1 on success, 0 when the spectra could not be solved.
int solveLinearSystemsForSpectra( KineticSystem* system, double* residuals, int dataMinusModel );

// Appends the component spectra (one matrix, observables x wavelengths, when
// solved jointly, else one per experiment that has spectral data and
// absorbing observables). A rejected joint check leaves its reason in error
// and solves per experiment. With residuals (and offsets, one per
// experiment) also writes each experiment's residuals, time-major, from its
// offset, when they fit its "nDataPointsToFit". Returns 1, or 0 when no
// experiment could be solved.
int solveForComponentSpectra( ZTLVec<KineticExperiment*>& exps, int joint, ZTLPVec<ZMat>& spectra,
                              std::string& error, double* residuals, ZTLVec<int>* offsets,
                              int dataMinusModel );

// 1 when the experiments can share one set of spectra: the same marked
// observables in the same order, assigned spectra on the same observables,
// the same wavelengths; else 0 with the reason in error.
int validateForSimultaneousFit( ZTLVec<ZTLPVec<char>*>& names, ZTLVec<ZMat*>& knownSpectra,
                                ZTLVec<KineticTrace*>& data, std::string& error );

// X (n x p) with column j = argmin |A x - B_j| over x >= 0.
void nonNegativeLeastSquaresSolve( ZMat& A, ZMat& X, ZMat& B );
// The rows of every matrix stacked into the first (narrower ones padded with
// 0); the others are deleted and the vector keeps one element.
void concatMatrices( ZTLVec<ZMat*>& mats );
// True when every element of the row is 0 (NaN is not); true without columns.
bool zmatF64IsZeroRow( ZMat& m, int row );
// New trace of the simulated rows of the marked plain observables, in order
// (no rows when none is marked).
KineticTrace* getAbsorbingObservableAmplitudes( KineticExperiment* e );

#endif
