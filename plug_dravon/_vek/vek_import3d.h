// vek_import3d: three-dimensional spectra (absorbances over times and
// wavelengths) from the lines of a text file into the data repository, and
// their singular value decomposition into amplitude (U) and basis-spectra
// (Vt) collections.
//
// The matrix's first line holds a corner label and the column headers; every
// further line a row header and its values. A corner label beginning with
// "time" means rows of times and columns of wavelengths; any other label
// rows of wavelengths. Headers must be numeric and strictly monotonic; a
// short row or a cell that is not a number fails the whole matrix, and then
// nothing is added. The matrix kept is always times by wavelengths with the
// wavelengths increasing. Main thread: it edits projectData and
// projectOptions; no widget is touched here.
#ifndef VEK_IMPORT3D_H
#define VEK_IMPORT3D_H

#include <string>
#include <vector>

class ZMat;
class ZHashTable;
class ProjectData;
struct ImportLines;

extern const char* importSpectraFormatText;

struct Spectra3dImport {
	std::vector<std::string> titles; // corner label, then the column headers
	int firstLine = -1;              // the block's first and last lines
	int lastLine = -1;
	std::string filename; // the collection's source
	std::string headerText;
	int hasHeader = 0;
	int timeScale = 0; // times are multiplied by 10^-timeScale
};

// Vek_spectraImportTimeScale as it stands.
int importSpectraTimeScale();

// Reads the matrix (times x wavelengths, wavelengths increasing); 0 when it
// does not follow the format, holds a number beyond a double, or its times
// are not finite and strictly ordered after scaling (the outputs then
// undefined).
int readSpectraMatrix( const ImportLines& lines, const Spectra3dImport& in, ZMat& matrix,
                       std::vector<double>& times, std::vector<double>& wavelengths );

// Reads the matrix and adds the spectra trace, its collection and the SVD
// collections to data; 1 and the spectra collection's id, or 0 (nothing
// added).
int importSpectraMatrix( const ImportLines& lines, const Spectra3dImport& in, ProjectData& data,
                         int* collectionIdOut );

// Decomposes a times x wavelengths matrix into the U and Vt collections of
// projectData (with projectOptions' spectralAmplitudesSVD, spectralBasisSVD,
// showRepoTraces and vsWavelenId); 1 and their ids, or 0 when the
// decomposition failed or kept no component (see spectraComponentThreshold).
// Where none is kept nothing is added and the box "No Spectral Components"
// says so.
int decompSpectraToRepo( ZMat& matrix, const double* times, const double* wavelengths, int spectraTraceId,
                         int* idUOut, int* idVtOut );
// The same into the given repository and options table.
int decompSpectraToRepo( ProjectData& data, ZHashTable& options, ZMat& matrix, const double* times,
                         const double* wavelengths, int spectraTraceId, int* idUOut, int* idVtOut );

// Lag-1 autocorrelation of n values (NaN for fewer than 2).
double lag1_autocorrelation( const double* values, int n );

#endif
