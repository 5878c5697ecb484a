// vek_convert: moving data between traces (KineticTrace) and matrices (ZMat),
// splitting and joining multi-row traces (the SVD pseudo-inverse that goes
// with them is zmat_pinv's).
//
// A trace has `rows` curves over `cols` entries (times or wavelengths); the
// orientation flag of a matrix conversion says which matrix dimension runs
// along the trace's entry axis: non-zero, matrix row i is entry i and each
// column one trace row; zero, matrix column j is entry j and each matrix row
// one trace row. Every trace and matrix returned is new and the caller's;
// vectors of traces hold borrowed pointers and never delete what they hold.
// Matrices made here are zmatF64. The functions keep no state.
#ifndef VEK_CONVERT_H
#define VEK_CONVERT_H

#include "zmat_pinv.h"
#include "ztl.h"

class ZMat;
struct KineticTrace;
struct TraceCollection;
class ProjectData;

// Trace of m.rows - 1 rows and m.cols entries: entry t at m(axisRow, t), the
// other matrix rows in order become the trace rows.
KineticTrace* ZMatWithTimeToKineticTrace( ZMat& m, int axisRow );

// Trace of b curves and c entries at the axis values (counts below 1 mean
// all of the matrix in that direction); parts beyond the matrix stay 0 at
// coordinate 0.
KineticTrace* ZMatToKineticTrace( ZMat& m, const double* axis, int rowsAlongAxis, int b, int c );

// Appends one new one-row trace per matrix row (flag 0) or column (flag set).
void ZMatToKineticTraceVec( ZMat& in, const double* axis, ZTLVec<KineticTrace*>& vec, int perColumn );

// Matrix of trace rows firstRow .. min(rowLimit, rows) - 1; with axis values
// (count n) each row is resampled by smooth interpolation at them.
ZMat* KineticTraceToZMat( KineticTrace& kt, int entriesAlongRows, const double* axis = nullptr, int n = 0,
                          int firstRow = 0, int rowLimit = 99999 );

// The rows of all traces (null elements skipped) stacked into one matrix.
ZMat* KineticTraceVecToZMat( ZTLVec<KineticTrace*>& vec, int entriesAlongRows, const double* axis = nullptr,
                             int n = 0 );

// count x E matrix: row r is row 0 of the collection's trace r, E the entry
// count of its first trace.
ZMat* TraceCollectionToZMat( ProjectData& pd, TraceCollection& tc, int count );

// d becomes the square diagonal matrix of the column vector v.
void colVecToDiagMat( ZMat& v, ZMat& d );

// One one-row trace per row of kt (see the source for reuse of elements);
// returns the vector's count.
int kineticTraceSplit( KineticTrace& kt, ZTLVec<KineticTrace*>& vec, int append );

// New trace with the rows of all traces (same entries) in order; an empty
// vector gives an empty trace.
KineticTrace* kineticTraceCombine( ZTLVec<KineticTrace*>& vec );

// True for observable constants that may go negative ("offset_", "svd_").
bool allowNegativeObservableConstant( const char* name );

#endif
