// vek_species: one absorbance spectrum per species, for synthetic
// time-resolved spectra.
//
// Three sources fill the same species spectra table: the spectra the user
// assigned to observables from the repository, Gaussian band definitions read
// from definition files "S%d.gauss" in a folder, and seven built-in one-band
// templates (also written out as definition files into the user folder).
//
// Species spectra table: keys "S1" .. "Sn", each a pointer record (zhPTR) to
// a 2 x W zmatF64 matrix (row 0 wavelengths in nm, row 1 absorbance) that
// the table's user owns: speciesSpectraClear deletes them. Assigned spectra
// also set "spectraBegin", "spectraEnd" (doubles) and "nWavelengths" (int).
//
// Gaussian definition: a zmatF64 matrix, one row per band and at least three
// columns (centre nm, width = standard deviation nm > 0, peak height); the
// Gaussian grid is 350, 351, ..., 700 nm.
//
// Every source clears the table first; a source that fails leaves it empty.
#ifndef VEK_SPECIES_H
#define VEK_SPECIES_H

#include "ztl.h"

class ZMat;
class ZHashTable;
class ProjectData;
class DravonExperiment;

#define SPECTRA_TEMPLATE_COUNT 7            // built-in one-band templates
#define GAUSSIAN_GRID_FIRST 350.0           // nm
#define GAUSSIAN_GRID_POINTS 351            // 350 .. 700 nm in steps of 1 nm
#define GAUSSIAN_DEFINITION_MAX_BANDS 10000 // a definition file with more bands is not loadable
#define GAUSSIAN_DEFINITION_MAX_VALUE 1e15  // largest |centre|, width and |height| that loads

// The templates: centre, width and height of one band per species.
extern const double gSpectraTemplates[SPECTRA_TEMPLATE_COUNT][3];

// New 2 x 351 spectrum on the Gaussian grid: the sum of the bands, each
// scaled so that its largest grid value is its height; with normalise set a
// sum whose peak exceeds 1 is divided by that peak. The definition must have
// been validated (gaussianDefinitionValid); the caller owns the result.
ZMat* genGaussianPDF( ZMat& definition, int normalise );

// 1 when the matrix is a usable definition: zmatF64, at most
// GAUSSIAN_DEFINITION_MAX_BANDS rows, at least three columns, every centre
// and height a number of magnitude at most GAUSSIAN_DEFINITION_MAX_VALUE and
// every width a number above 0 and at most that. Else 0, the reason in
// *why when given.
int gaussianDefinitionValid( ZMat& definition, const char** why );

// Reads a definition file (the matrix text form) into out. 1, or 0 with a
// trace line and out empty when it cannot be read or is not a valid
// definition.
int loadGaussianDefinition( const char* path, ZMat& out );

// Deletes the matrices of "S%d" and empties the table.
void speciesSpectraClear( ZHashTable& table );

// Fills "S1" .. "Sn" from the first n templates and writes each as
// "S%d.gauss" into the user folder. n, or 0 (trace line, table empty,
// nothing written) when n exceeds the template count.
int genDefaultSpectra( ZHashTable& table, int n );

// Fills "S1" .. "Sn" from "<folder>/S%d.gauss". n, or 0 with the table empty
// when the folder is null or missing or a file does not load.
int loadSpeciesSpectra( ZHashTable& table, const char* folder, int n );

// Fills "S1" .. "Sn" from the spectra assigned to observables 0 .. n-1
// ("observableSpectraId%d" naming a repository trace) and sets the three
// range keys. n + 3, or 0 with the table empty when one has none.
int getAssignedSpectra( ProjectData& data, DravonExperiment& exp, ZHashTable& table, int n );

#endif
