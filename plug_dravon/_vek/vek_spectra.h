// vek_spectra: composite spectra and the singular value decomposition of
// time-resolved spectra.
//
// Time-resolved spectra are modelled as amplitudes (times x species) times
// species spectra (species x wavelengths). A spectra matrix is a zmatF64 with
// one row per time and one column per wavelength. The decomposition is thin:
// an R x C matrix gives U (R x m), m = min(R, C) singular values and Vt
// (m x C), never a square R x R or C x C factor.
//
// Every matrix and trace returned is new and the caller's. Nothing here keeps
// state; the tuning variables Vek_spectraDiffEnding,
// Vek_spectraSingularValCutoff and Vek_spectraMaxComponents are read at each
// call.
#ifndef VEK_SPECTRA_H
#define VEK_SPECTRA_H

#include "ztl.h"

#include <string>

class ZMat;
class ProjectData;
class DravonExperiment;
struct KineticTrace;

// Thin SVD of a zmatF64 matrix: A = U diag(W) Vt with W descending (a column
// of m values). 1, or 0 with the three empty for an empty matrix or one with
// a value that is not finite.
int spectraThinSVD( ZMat& A, ZMat& U, ZMat& W, ZMat& Vt );

// Difference spectra in place: the reference row (the last when
// Vek_spectraDiffEnding is set, else the first) is subtracted from every other
// row and then set to 0.
void differenceSpectra( ZMat& m );

// nT x W model spectra: the amplitudes (one row per spectrum) interpolated at
// the times, times the spectra traces stacked (all of one entry count).
// Difference spectra when diff is set. Null (trace line) when the amplitude
// rows and the spectra differ in number.
ZMat* compositeSpectra( KineticTrace& amplitudes, ZTLVec<KineticTrace*>& spectra, int diff,
                        const double* times, int nT );

// Trace of one row per matrix row over the wavelengths; rowCoords = the times.
KineticTrace* zmatSpectraToKineticTrace( ZMat& m, const double* times, const double* wavelengths );

// Synthetic nT x W spectra of the experiment's simulation: the species spectra
// come from the assigned spectra, else the definition files in the folder
// named by source (empty: none), else the templates; source then names the
// source used ("User-Assigned Spectra", "Gaussian Definitions", "Program
// Defaults"). Each element gets noise times a normal deviate. Null (trace
// line) when no spectra could be had or when nT < 2 or the spectra have a
// single wavelength. composite and species (when given) receive the
// composite trace and the species spectra trace on success.
ZMat* genCompositeSpectra( ProjectData& data, DravonExperiment& exp, double t0, double t1, int nT,
                           double noise, int diff, std::string& source, KineticTrace** composite,
                           KineticTrace** species );

// The least singular value that counts as a component of the spectra matrix:
// Vek_spectraSingularValCutoff times the largest magnitude in the matrix. The
// cut-off is thus read in units of the data's own peak: for absorbances that
// peak near 1 it is the value itself, and the same spectra in any unit of
// signal (absorbance changes of 1e-5, counts of 1e3) keep the same
// components. Singular values scale with the data as this does; a fraction of
// the largest singular value would also do that, but it would drop a weak,
// real component that lies well above the noise.
double spectraComponentThreshold( ZMat& data );

// Decomposes the spectra matrix (rows over the times, columns over the
// wavelengths). Prints "Singular Value %d = %g" for each counted value and
// the first below spectraComponentThreshold (or the first that is 0), at
// most Vek_spectraMaxComponents; k is the count kept, 0 for a matrix of
// zeros. Results (each optional but the singular values): amplitudes, k
// rows over the times; all m singular values as an m x 1 matrix; basis
// spectra, k rows over the wavelengths ("vsWavelength" 1); reconstruction
// U diag(w) Vt, one row per time over the wavelengths. Returns k, or -1 when
// the decomposition failed (nothing made).
int decompSpectra( ZMat& data, const double* times, const double* wavelengths, KineticTrace** amplitudes,
                   ZMat** singularValues, KineticTrace** basis, KineticTrace** reconstruction );

// Writes the rows x cols values (row order) as lines of "%g\t" into the file
// (written whole, zfiles), or into the trace log when path is null. 0 when
// the file cannot be written (it keeps what it held).
int printMat( const char* path, const double* values, int rows, int cols );

#endif
