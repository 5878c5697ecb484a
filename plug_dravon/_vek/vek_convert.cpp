// vek_convert: trace and matrix conversions (see the header for the
// orientation flag and ownership).
#include "vek_convert.h"

#include "kineticbase_trace.h"
#include "vek_data.h"
#include "zmat.h"

#include <math.h>
#include <string.h>

// A new trace of the given rows with exactly `entries` entries, each at
// coordinate 0 with value 0.
static KineticTrace* newZeroTrace( int rows, int entries ) {
	// cols is set here so that every one of the `entries` entries counts as present; a negative
	// count gives a trace with no entries.
	KineticTrace* kt = new KineticTrace( rows, entries );
	kt->cols = entries > 0 ? entries : 0;
	if ( kt->cols ) {
		// Values are stored entry by entry (entry k's rows start at data[k * rows]), so the data
		// block is cols * rows doubles.
		memset( kt->time, 0, sizeof( double ) * (size_t)kt->cols );
		if ( rows ) memset( kt->data, 0, sizeof( double ) * (size_t)kt->cols * rows );
	}
	return kt;
}

KineticTrace* ZMatWithTimeToKineticTrace( ZMat& m, int axisRow ) {
	assert( axisRow >= 0 && axisRow < m.rows );
	// Example: a 3 x 5 matrix with axisRow 1 gives a trace of 2 rows and 5 entries. Matrix row 0
	// becomes trace row 0, and matrix row 2 becomes trace row 1.
	KineticTrace* kt = newZeroTrace( m.rows - 1, m.cols );
	for ( int t = 0; t < m.cols; t++ ) {
		kt->time[t] = m.fetchD( axisRow, t );
		for ( int r = 0; r < m.rows; r++ ) {
			if ( r == axisRow ) continue;
			// Rows below the axis row keep their index, and rows after it move up by one to close
			// the gap.
			kt->set( t, r < axisRow ? r : r - 1, m.fetchD( r, t ) );
		}
	}
	return kt;
}

KineticTrace* ZMatToKineticTrace( ZMat& m, const double* axis, int rowsAlongAxis, int b, int c ) {
	// Example: with rowsAlongAxis set and a 4 x 3 matrix, b and c below 1 become 3 curves and 4
	// entries.
	if ( b < 1 ) b = rowsAlongAxis ? m.cols : m.rows;
	if ( c < 1 ) c = rowsAlongAxis ? m.rows : m.cols;
	KineticTrace* kt = newZeroTrace( b, c );
	if ( rowsAlongAxis ) {
		// Both bounds apply, so a b or c larger than the matrix leaves the extra entries and
		// curves at zero. axis must hold at least min(m.rows, c) values.
		for ( int i = 0; i < m.rows && i < c; i++ ) {
			kt->time[i] = axis[i];
			for ( int j = 0; j < m.cols && j < b; j++ )
				kt->set( i, j, m.fetchD( i, j ) );
		}
	} else {
		for ( int j = 0; j < m.cols && j < c; j++ ) {
			kt->time[j] = axis[j];
			for ( int i = 0; i < m.rows && i < b; i++ )
				kt->set( j, i, m.fetchD( i, j ) );
		}
	}
	return kt;
}

// axis must hold one value per trace entry: in.rows values when perColumn is set, otherwise
// in.cols values.
void ZMatToKineticTraceVec( ZMat& in, const double* axis, ZTLVec<KineticTrace*>& vec, int perColumn ) {
	assert( in.type == zmatF64 );
	if ( perColumn ) {
		for ( int j = 0; j < in.cols; j++ ) {
			KineticTrace* kt = newZeroTrace( 1, in.rows );
			for ( int i = 0; i < in.rows; i++ )
				kt->set( i, 0, axis[i], in.getD( i, j ), nullptr );
			vec.add( kt );
		}
	} else {
		for ( int i = 0; i < in.rows; i++ ) {
			KineticTrace* kt = newZeroTrace( 1, in.cols );
			for ( int j = 0; j < in.cols; j++ )
				kt->set( j, 0, axis[j], in.getD( i, j ), nullptr );
			vec.add( kt );
		}
	}
}

// Writes the value of trace row `row` at entry k into matrix row `mrow` (or
// its transpose) of `out`.
static void putTraceRow( KineticTrace& kt, int row, ZMat& out, int mrow, int entriesAlongRows,
                         const double* axis, int entries ) {
	for ( int k = 0; k < entries; k++ ) {
		// With no axis, the stored value is read directly. With an axis, the row is interpolated
		// at axis[k].
		double v = axis ? kt.getElemSLERP( axis[k], row ) : kt.data[(size_t)k * kt.rows + row];
		if ( entriesAlongRows )
			out.putD( k, mrow, v );
		else
			out.putD( mrow, k, v );
	}
}

ZMat* KineticTraceToZMat( KineticTrace& kt, int entriesAlongRows, const double* axis, int n, int firstRow,
                          int rowLimit ) {
	// Example: a trace of 5 rows with firstRow 2 and the default rowLimit gives last 5 and nRows
	// 3. A firstRow at or past last gives a matrix with no trace rows.
	int last = rowLimit < kt.rows ? rowLimit : kt.rows;
	int nRows = last - firstRow > 0 ? last - firstRow : 0;
	int entries = axis ? n : kt.cols;
	ZMat* out = new ZMat;
	if ( entriesAlongRows )
		out->alloc( entries, nRows, zmatF64 );
	else
		out->alloc( nRows, entries, zmatF64 );
	for ( int r = 0; r < nRows; r++ )
		putTraceRow( kt, firstRow + r, *out, r, entriesAlongRows, axis, entries );
	return out;
}

ZMat* KineticTraceVecToZMat( ZTLVec<KineticTrace*>& vec, int entriesAlongRows, const double* axis, int n ) {
	// With no axis, or n <= 0, entries are copied as stored, so every trace must have the same
	// entry count.
	int timeCount = axis && n > 0 ? n : 0;
	int totalRows = 0, cols = -1;
	for ( int i = 0; i < vec.count; i++ ) {
		KineticTrace* kt = vec.items[i];
		if ( !kt ) continue;
		if ( cols < 0 ) cols = kt->cols;
		assert( timeCount != 0 || kt->cols == cols );
		totalRows += kt->rows;
	}
	// The entry count comes from the first non-null trace. A vector holding only nulls gives 0
	// entries.
	int entries = timeCount ? timeCount : ( cols < 0 ? 0 : cols );
	ZMat* out = new ZMat;
	if ( entriesAlongRows )
		out->alloc( entries, totalRows, zmatF64 );
	else
		out->alloc( totalRows, entries, zmatF64 );
	// mrow keeps counting across traces, so their rows stack in vector order.
	int mrow = 0;
	for ( int i = 0; i < vec.count; i++ ) {
		KineticTrace* kt = vec.items[i];
		if ( !kt ) continue;
		for ( int r = 0; r < kt->rows; r++ )
			putTraceRow( *kt, r, *out, mrow++, entriesAlongRows, timeCount ? axis : nullptr, entries );
	}
	return out;
}

ZMat* TraceCollectionToZMat( ProjectData& pd, TraceCollection& tc, int count ) {
	ZTLVec<KineticTrace*> traces;
	pd.getTracesFromCollection( tc, traces );
	assert( count <= traces.count );
	// The entry count comes from the first trace. Only row 0 of each trace is read, at data[k *
	// rows].
	int entries = count > 0 ? traces.items[0]->cols : 0;
	ZMat* out = new ZMat;
	out->alloc( count, entries, zmatF64 );
	for ( int r = 0; r < count; r++ ) {
		KineticTrace* kt = traces.items[r];
		assert( kt->cols >= entries && kt->rows >= 1 );
		for ( int k = 0; k < entries; k++ )
			out->putD( r, k, kt->data[(size_t)k * kt->rows] );
	}
	return out;
}

void colVecToDiagMat( ZMat& v, ZMat& d ) {
	int n = v.rows;
	// A d that is already n x n is not reallocated, so its off-diagonal values stay as they were.
	if ( d.rows != n || d.cols != n ) d.alloc( n, n, v.type );
	for ( int r = 0; r < n; r++ )
		d.putD( r, r, v.fetchD( r, 0 ) );
}

// Copies row `row` of src with all its entries into the one-row trace dst.
static void copyRowInto( KineticTrace& src, int row, KineticTrace& dst ) {
	// Resetting cols makes add write from entry 0, replacing anything dst held before.
	dst.cols = 0;
	for ( int t = 0; t < src.cols; t++ )
		dst.add( src.time[t], &src.data[(size_t)t * src.rows + row] );
}

int kineticTraceSplit( KineticTrace& kt, ZTLVec<KineticTrace*>& vec, int append ) {
	for ( int i = 0; i < kt.rows; i++ ) {
		if ( append ) {
			KineticTrace* one = new KineticTrace( 1, kt.cols );
			copyRowInto( kt, i, *one );
			vec.add( one );
			continue;
		}
		// Without append, an existing non-null slot i is overwritten in place. A missing or null
		// slot gets a new trace, and the vector grows as needed.
		if ( i < vec.count && vec.items[i] ) {
			assert( vec.items[i]->rows == 1 );
			copyRowInto( kt, i, *vec.items[i] );
		} else {
			if ( vec.count <= i ) vec.setCount( i + 1 );
			KineticTrace* one = new KineticTrace( 1, kt.cols );
			copyRowInto( kt, i, *one );
			vec.items[i] = one;
		}
	}
	// This can exceed kt.rows when the vector was already longer.
	return vec.count;
}

KineticTrace* kineticTraceCombine( ZTLVec<KineticTrace*>& traces ) {
	if ( traces.count == 0 ) return new KineticTrace;
	KineticTrace** vec = traces.items;
	int rows = 0;
	for ( int i = 0; i < traces.count; i++ ) {
		// Every trace must share the first trace's time entries, because only vec[0]'s times are
		// copied.
		assert( vec[0]->sameTimeEntries( *vec[i] ) &&
		        "kineticTraceCombine requires all traces to have same time entries!\n" );
		rows += vec[i]->rows;
	}
	KineticTrace* out = newZeroTrace( rows, vec[0]->cols );
	for ( int t = 0; t < out->cols; t++ ) {
		out->time[t] = vec[0]->time[t];
		int r = 0;
		for ( int i = 0; i < traces.count; i++ ) {
			KineticTrace* kt = vec[i];
			for ( int k = 0; k < kt->rows; k++ )
				out->set( t, r++, kt->data[(size_t)t * kt->rows + k] );
		}
	}
	return out;
}

bool allowNegativeObservableConstant( const char* name ) {
	// The lengths 7 and 4 are the prefix lengths, so any name that starts with either prefix
	// matches.
	return !strncmp( name, "offset_", 7 ) || !strncmp( name, "svd_", 4 );
}
