// kineticbase_trace: KineticTrace, one time course of the kinetic engine.
//
// A trace holds `rows` signals at `cols` time points. The values of one time
// point are contiguous: element (row r, time index t) is data[t * rows + r];
// `sigma` and `derivs`, when present, have the same shape. The arrays hold
// `colCapacity` points, of which the first `cols` are in use.
//
// Invariants kept here:
// - Every producer stores times in ascending order; searches and fits rely on
// it.
// - `sigma` (when present) always holds as many points as `time` and `data`:
//   every growth path grows it too, new entries 1.0. New time, data and
//   derivative entries are 0.0.
// - `polyMat` is empty or holds `rows` matrices, one per row: tracePieceRows
//   x (cols - 1) after a fit, 0 x 0 for a derivative-only row. Column i
//   describes the piece of interval i (from time[i] to time[i + 1]): its
//   coefficients and, in row tracePieceKindRow, its kind. Changing points
//   does not refit; a reader whose matrices do not match the points reads
//   linearly instead.
// - A piece runs through both end values with both end slopes (the stored
//   derivatives; cut where they would make it overshoot). Where the values
//   and both end slopes rise (or fall) together it rises (or falls)
//   monotonically, so a smooth read never leaves the range of the two
//   values; where it turns, it stays within a few times the interval's own
//   variation.
// - A read by time moves the cached index `last`, so even readers need the
//   owner's lock when a trace is shared between threads.
//
// Sections: construction | copies and splices | reading by time | fits |
// statistics and bounds | files.
#ifndef KINETICBASE_TRACE_H
#define KINETICBASE_TRACE_H

#include "zhashtable.h"
#include "zmat.h"
#include "ztl.h"

#include <stdio.h>

#include <string>
#include <vector>

// Tuning variable: non-zero makes the smooth interpolation of polyFit cubic
// Hermite pieces alone (their slopes cut where a cubic would overshoot)
// instead of the pieces of higher order and of the shapes of relaxation that
// keep the integrator's slopes (see the fits in the .cpp). A plain global (0)
// until the plugin registers it by name. Traces read it through
// traceSmoothingCubic().
extern int Vek_simSmoothing3;

// The smoothing the calling thread uses: while a TraceSmoothingScope stands
// on it, the value the scope was given (a run's copy, taken when the run was
// requested, so that the variable may change while the run works); else
// Vek_simSmoothing3 itself.
int traceSmoothingCubic();
struct TraceSmoothingScope {
	int previous; // the thread's value before the scope (-1: none)
	explicit TraceSmoothingScope( int cubic );
	~TraceSmoothingScope();
	TraceSmoothingScope( const TraceSmoothingScope& ) = delete;
	TraceSmoothingScope& operator=( const TraceSmoothingScope& ) = delete;
};

// The pieces of the smooth interpolation: rows of a column of polyMat, the
// row that holds the kind, the row that holds 1 for a monotone interval
// (whose reads are held between its two values, rounding included), and the
// kinds (see the fits in the .cpp).
enum { tracePieceRows = 8, tracePieceKindRow = 6, tracePieceMonotoneRow = 7 };
enum {
	tracePieceCubic = 0,
	tracePieceQuintic = 1,
	tracePieceRelaxStart = 2,
	tracePieceRelaxEnd = 3,
	tracePieceTension = 4,
};

// Version word of the trace's binary block.
enum { KineticTrace_Version = 20100919 };

// How a standard deviation is found (shared with the fitting code).
enum normalizeType {
	NT_Invalid = -1,
	NT_None = 0,
	NT_Sigma = 1,              // per element
	NT_SigmaAvg = 2,           // mean of the stored sigmas
	NT_SigmaAvgExternal = 3,   // property "sigmaAvgExternal"
	NT_SigmaAvgAFit = 4,       // property "sigmaAvgAFit"
	NT_SigmaAvgAFitFamily = 5, // property "sigmaAvgAFitFamily"
	NT_MaxData = 6,            // largest value of the row
};

// 1 for a sigma that gives a scale: neither 0 nor not a number.
int sigmaIsUsable( double sigma );
// Sigmas in order whose value is 0 or not a number take the mean of the
// nearest usable sigmas before and after them (their sizes), the one side's
// at an end. Returns how many were so taken; -1 when none is usable
// (nothing changed).
int sigmaFillGaps( std::vector<double>& sigmas );

struct KineticTrace {
	ZHashTable properties; // free-form keys ("desc", "scaleData", "sigmaAvg...",
	                       // "row%d_derivative_only")
	int rows;              // number of signals
	int cols;              // number of time points in use
	int colCapacity;       // number of time points the arrays hold
	int last;              // index found by the latest search by time; searches start here
	double* time;          // colCapacity times
	double* rowCoords;     // rows coordinates (e.g. wavelengths), or null
	double* data;          // rows x colCapacity values, one time point after another
	double* sigma;         // same shape as data, or null
	double* derivs;        // same shape as data (time derivatives), or null
	ZTLPVec<ZMat> polyMat; // interpolation coefficients, one zmatF64 per row (see above)

	// Construction ------------------------------------------------------------
	KineticTrace();
	KineticTrace( int rows, int capacity ); // capacity <= 0 means 1024
	~KineticTrace();
	KineticTrace( const KineticTrace& ) = delete;
	KineticTrace& operator=( const KineticTrace& ) = delete;

	void init( int rows, int capacity, int withSigma, int withRowCoords );
	void zeroInit( int rows ); // one point at time 0.0, all values 0.0
	void clear();

	// Appends a point; values, derivs and sigmas hold `rows` numbers each
	// (derivs and sigmas may be null).
	void add( double t, const double* values, const double* derivs = nullptr,
	          const double* sigmas = nullptr );
	void addCol( const double* timeAndValues ); // time, then `rows` values
	void set( int timeIndex, int row, double value );
	void set( int timeIndex, int row, double t, double value, const double* sigmaValue );
	double* getColPtr( int timeIndex ) { return data + (size_t)timeIndex * rows; }
	double* getLastColPtr() { return getColPtr( cols - 1 ); }
	double* getDerivColPtr( int timeIndex ) { return derivs + (size_t)timeIndex * rows; }

	// Copies and splices ------------------------------------------------------
	void copy( const KineticTrace& src );
	void copyTime( const KineticTrace& src );
	void copyRange( const KineticTrace& src, double t0,
	                double t1 ); // points t0 <= t < t1, shifted to start at 0
	void copyRow( const KineticTrace& src, int srcRow, int dstRow, int withTime );
	void copyDerivsToData( int row );
	void stealOwnershipFrom( KineticTrace& src );
	// Room for count points covering [t0, t1]; points inside [t0 - eps, t1 + eps]
	// are dropped. Returns the index of the first new point.
	int insertGapForRange( int count, double t0, double t1, double eps );
	// Copies the points of src in [t0, t1] to start at dstStart, each value
	// scaled and offset. Returns the index of the first inserted point.
	int insertRange( const KineticTrace& src, double t0, double t1, double dstStart, double scale,
	                 double offset, double eps );
	// This trace becomes a * (b's values with a 1 appended), point by point.
	void mul( ZMat& a, const KineticTrace& b );
	double scaleData( double factor ); // returns the new "scaleData"

	// Reading by time -----------------------------------------------------------
	int findClosestTimeCol( double t );
	double getElemLERP( double t, int row );
	void getColLERP( double t, double* dest );
	// The smooth read: the fitted piece of the interval holding t (linear
	// without a matching fit, the last value at or past the last point).
	double getElemSLERP( double t, int row );
	void getColSLERP( double t, double* dest );
	// The same reads (the fit decides the pieces).
	double getElemCubic( double t, int row );
	void getColCubic( double t, double* dest );

	// Fits
	// ------------------------------------------------------------------------
	// The pieces of the smooth interpolation from the values and derivatives
	// (cubic pieces only while traceSmoothingCubic() is set).
	void polyFit();
	void cubicFit(); // cubic pieces only
	// Row reads linearly until the next fit (when the trace has pieces).
	void unfitRow( int row );
	// For a row whose values carry no derivatives: the derivative at each
	// point of [first, end) becomes the slope there of the polynomial through
	// the values of the (up to) five nearest points of that range (0.0 for a
	// range of one point). Requires derivs.
	void derivsFromValues( int row, int first, int end );

	// Statistics and bounds
	// -------------------------------------------------------
	// The sigma of one element under a normalizeType. A sigma of 0 or not a
	// number gives no scale, whatever the signal's unit: a stored one takes
	// the mean of the nearest usable sigmas before and after it in its row
	// (the one side's at an end); the mean of the stored sigmas counts the
	// usable ones; a type whose value is 0 or not a number, like a row or
	// trace without any usable sigma, gives dflt, as a type the trace lacks
	// does (a dflt of 0 reads as 1.0).
	double getSigma( int timeIndex, int row, int type, double dflt );
	// Type NT_Sigma for count points from start at once (as getSigma gives
	// each, in one pass): points outside the trace, and every point when the
	// row holds no usable sigma, get dflt. 1 when the row holds a usable
	// sigma.
	int getSigmasOfRow( int row, int start, int count, double* out, double dflt );
	// The mean of the usable sigmas; 1.0 over a range without one.
	double getSigmaAvg( int start, int row, int count );
	int getSigmaBestNormalizeTypeAvailable();
	int getBounds( double& timeMin, double& timeMax, double& valueMin, double& valueMax, int reset );
	int getBoundsForRow( int row, double& min, double& max, int reset );
	int getBoundsForRange( int row, double& min, double& max, double t0, double t1, int reset,
	                       int useDerivs );
	int getBoundsRowCoords( double& min, double& max, int reset );
	int getMinNonzeroTime( double& min, int reset );
	double getMinStepSize();
	int sameTimeEntries( const KineticTrace& other );

	// Files
	// -------------------------------------------------------------------------
	int saveBinary( FILE* file );
	// Reads a block (the current and three older versions); the arrays then
	// hold exactly the points read (colCapacity == cols). Returns 0, with
	// this trace unchanged, for an unknown version or a block whose counts do
	// not fit what the file holds; nothing is allocated beyond what arrives.
	int loadBinary( FILE* file, int swap );
	// Two columns (time, value) of one row (all rows when row < 0), each row
	// followed by two blank lines; step > 0 samples every step. The file is
	// written whole (writeFileWhole): 1 when it is there, else 0 with the
	// reason naming the cause and the file that was there kept as it was.
	int saveText( const char* fileName, int row, double step );
	int saveText( const char* fileName, int row, double step, std::string& reason );

  private:
	int writeText( FILE* f, int row, double step ); // 0 when a write fails
	int search( double t );
	void grow( int withSigma );
	int rowMatches( int row, int coefRows, int coefCols );
	double elemPiece( int i, int row, double t );
	void fitPieces( int cubicOnly );
};

#endif
