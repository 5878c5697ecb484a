// vek_selfmodel: self-modelling of time-resolved spectra.
//
// The SVD of the data (an amplitude collection U and a basis-spectra
// collection Vt in the repository) gives D ~ U S Vt; any invertible k x k
// transform T gives spectra T Vt and concentrations D (T Vt)+. A quasi-Newton
// search over T minimises a penalty that prefers non-negative spectra and
// concentrations, short spectral curves and a well-conditioned spectra
// matrix.
//
// One run at a time: the preparation (main thread) fills the single record
// g_SpectraInfo and gives it a new run serial number; the task "spectraModel"
// minimises on a worker, writing only the record, and queues
// "Vek_SpectraSelfModelComplete" with the record as the pointer record
// "spectraInfo" and the number "serial"; the shell's handler accepts the
// message only when both name the live run (spectraSelfModelAcceptCompletion;
// a text under "spectraInfo" never does), stores the result and ends the run.
// While a run is active (gSpectraSelfModelActive) a new preparation is
// refused, so the worker's record is never cleared under it.
#ifndef VEK_SELFMODEL_H
#define VEK_SELFMODEL_H

#include "quasinewton.h"

#include <atomic>

class ZMat;
class ZHashTable;
class ProjectData;

// The working record of one self-modelling run (owns every matrix and array).
struct SpectraInfo {
	ZMat* spectraDenoised; // T x W: U_k S_k Vt_k, the data rebuilt from k components
	ZMat* Vt;              // k x W: the chosen basis spectra, one per row
	double* wavelengths;   // W values: the entry axis of the first basis spectrum
	double* times;         // T values: the entry axis of the first amplitude vector
	ZMat* lastX;           // k x k: the transform of the last penalty evaluation
	double dataMin;        // smallest element of spectraDenoised (1e100 when empty)
	double dataSize;       // largest magnitude of spectraDenoised (0 when empty: taken as 1)
	ZMat* spectra;         // k x W: lastX Vt
	ZMat* concentrations;  // T x k: spectraDenoised spectra+
	double penalty;        // the penalty of the last evaluation
	int serial;            // the run serial number given by the preparation (0: none yet)

	SpectraInfo();
	~SpectraInfo();
	SpectraInfo( const SpectraInfo& ) = delete;
	SpectraInfo& operator=( const SpectraInfo& ) = delete;
	void clear(); // deletes everything, pointers null, penalty 0 (serial kept)
};

extern SpectraInfo g_SpectraInfo;                  // the one record
extern std::atomic<int> gSpectraSelfModelActive;   // 1 from submission until the result is taken
extern std::atomic<unsigned char> gAbortSelfModel; // set by a penalty that met an invalid point

// The penalty and its gradient for the minimiser; x holds the k x k
// transform in column order.
struct NR3MinimizerContext {
	SpectraInfo* sp; // the record (not owned)

	explicit NR3MinimizerContext( SpectraInfo* info ) : sp( info ) {}
	// The penalty of x; stores lastX, spectra, concentrations and penalty.
	double operator()( const MinVector& x );
	// Central differences (step 0.1) at x, which must be the point of the
	// last evaluation; leaves the record describing x.
	void df( const MinVector& x, MinVector& g );
};

// The penalty of transform x (k x k, column order) without touching the
// record; spectra and concentrations receive the matrices when given.
double spectraSelfModelPenalty( SpectraInfo& sp, const double* x, ZMat* spectra, ZMat* concentrations );

// Sum of the squares of the negative elements (zmatF64).
double sseNegatives( ZMat& m );
// Total length of the spectral curves (rows) over the wavelengths: the sum
// of sqrt(dy^2 + dlambda^2); 0 with fewer than two wavelengths.
double getSpectraLen( ZMat& spectra, const double* wavelengths );

// Clears g_SpectraInfo and fills it from the collections: k = the leading
// basis spectra with "plot" set. Returns the record, or null with a message
// box queued when a run is active, a collection is missing, empty or of
// traces that do not fit together, or k is 0.
SpectraInfo* prepareSpectraForSelfModel( ProjectData& data, int vtId, int uId );
// The minimisation from the identity; the record keeps the last evaluation.
void spectraSelfModelNR3( SpectraInfo* si );
// spectraSelfModelNR3, then the completion message.
void spectraSelfModel( SpectraInfo* si );

// Argument record of "spectraModel".
struct SpectraTaskArgs {
	SpectraInfo* info; // the record (not owned)
	int ran;           // set when the task body ran
};
// Submits "spectraModel" to g_pThreadPool and marks the run active. 1, or 0
// when there is no pool or it refused.
int TP_REQUEST_spectraModel( SpectraInfo* info );
void TP_EXECUTE_spectraModel( void* record );
// Preparation and submission together; 1 when a run started, else 0 (the
// preparation's message, or one saying that the run could not start).
int requestSpectraSelfModel( ProjectData& data, int vtId, int uId );

// 1 when the completion message names the live run (the record as a pointer
// record and its serial number, and a run active); else 0 with a trace line.
int spectraSelfModelAcceptCompletion( ZHashTable* msg );
// Stores the record's spectra (rows, over the wavelengths) and
// concentrations (columns, over the times) as the repository collections
// "Postulated Spectra" and "Postulated Concentrations". 1, or 0 when the
// record holds no result.
int spectraSelfModelToRepo( ProjectData& data, SpectraInfo& si );

#endif
