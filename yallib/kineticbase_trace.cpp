// kineticbase_trace: KineticTrace. See kineticbase_trace.h for the layout and
// the invariants.
//
// Sections: arrays | construction | copies and splices | reading by time |
// fits | statistics and bounds | binary block | text file.
#include "kineticbase_trace.h"

#include "zendian.h"
#include "zintegrator.h"
#include "ztmpstr.h"

#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

int Vek_simSmoothing3 = 0;

// The smoothing of the run on this thread, -1 outside a run's scope.
static thread_local int runSmoothing = -1;

int traceSmoothingCubic() {
	return runSmoothing >= 0 ? runSmoothing : Vek_simSmoothing3 != 0;
}

TraceSmoothingScope::TraceSmoothingScope( int cubic ) : previous( runSmoothing ) {
	runSmoothing = cubic != 0;
}

TraceSmoothingScope::~TraceSmoothingScope() {
	runSmoothing = previous;
}

static const double traceEps = 2.220446049250313e-16; // 2^-52

// ---------------------------------------------------------------- arrays

static double* newFilled( size_t n, double v ) {
	double* a = (double*)malloc( sizeof( double ) * ( n ? n : 1 ) );
	assert( a );
	for ( size_t i = 0; i < n; i++ )
		a[i] = v;
	return a;
}

// Grows an array from `from` to `to` entries, the new ones set to v.
static double* growFilled( double* a, size_t from, size_t to, double v ) {
	a = (double*)realloc( a, sizeof( double ) * ( to ? to : 1 ) );
	assert( a );
	for ( size_t i = from; i < to; i++ )
		a[i] = v;
	return a;
}

static double* copyOf( const double* src, size_t n ) {
	if ( !src ) return nullptr;
	double* a = newFilled( n, 0.0 );
	memcpy( a, src, sizeof( double ) * n );
	return a;
}

static void release( double*& a ) {
	free( a );
	a = nullptr;
}

// ---------------------------------------------------------------- construction

KineticTrace::KineticTrace()
    : properties( 64 ), rows( 0 ), cols( 0 ), colCapacity( 0 ), last( 0 ), time( nullptr ),
      rowCoords( nullptr ), data( nullptr ), sigma( nullptr ), derivs( nullptr ) {}

KineticTrace::KineticTrace( int rowsIn, int capacity ) : KineticTrace() {
	init( rowsIn, capacity, 0, 0 );
}

KineticTrace::~KineticTrace() {
	clear();
}

void KineticTrace::init( int rowsIn, int capacity, int withSigma, int withRowCoords ) {
	clear();
	assert( rowsIn >= 0 );
	rows = rowsIn;
	colCapacity = capacity > 0 ? capacity : 1024;
	size_t n = (size_t)rows * colCapacity;
	time = newFilled( (size_t)colCapacity, 0.0 );
	data = newFilled( n, 0.0 );
	derivs = newFilled( n, 0.0 );
	if ( withSigma ) sigma = newFilled( n, 1.0 );
	if ( withRowCoords ) rowCoords = newFilled( (size_t)rows, 0.0 );
}

void KineticTrace::zeroInit( int rowsIn ) {
	init( rowsIn, 1024, 0, 0 );
	cols = 1; // time 0.0, values 0.0
}

void KineticTrace::clear() {
	properties.clear();
	release( time );
	release( rowCoords );
	release( data );
	release( sigma );
	release( derivs );
	polyMat.clear();
	rows = cols = colCapacity = last = 0;
}

// Doubles the capacity (at least 1024); sigma grows with the points.
void KineticTrace::grow( int withSigma ) {
	int cap = colCapacity * 2 > 1023 ? colCapacity * 2 : 1024;
	size_t from = (size_t)rows * colCapacity, to = (size_t)rows * cap;
	time = growFilled( time, (size_t)colCapacity, (size_t)cap, 0.0 );
	data = growFilled( data, from, to, 0.0 );
	derivs = growFilled( derivs, from, to, 0.0 );
	if ( sigma || withSigma ) sigma = sigma ? growFilled( sigma, from, to, 1.0 ) : newFilled( to, 1.0 );
	colCapacity = cap;
}

void KineticTrace::add( double t, const double* values, const double* d, const double* sigmas ) {
	assert( rows > 0 );
	if ( cols == colCapacity ) grow( sigmas != nullptr );
	if ( sigmas && !sigma ) sigma = newFilled( (size_t)rows * colCapacity, 1.0 );
	size_t at = (size_t)cols * rows;
	time[cols] = t;
	memcpy( data + at, values, sizeof( double ) * rows );
	if ( d ) memcpy( derivs + at, d, sizeof( double ) * rows );
	if ( sigmas ) memcpy( sigma + at, sigmas, sizeof( double ) * rows );
	cols++;
}

void KineticTrace::addCol( const double* timeAndValues ) {
	assert( rows > 0 );
	if ( cols == colCapacity ) grow( 0 );
	time[cols] = timeAndValues[0];
	memcpy( data + (size_t)cols * rows, timeAndValues + 1, sizeof( double ) * rows );
	cols++;
}

void KineticTrace::set( int timeIndex, int row, double value ) {
	assert( timeIndex >= 0 && timeIndex < cols );
	assert( row >= 0 && row < rows );
	data[(size_t)timeIndex * rows + row] = value;
}

void KineticTrace::set( int timeIndex, int row, double t, double value, const double* sigmaValue ) {
	set( timeIndex, row, value );
	time[timeIndex] = t;
	if ( sigmaValue ) {
		assert( sigma );
		sigma[(size_t)timeIndex * rows + row] = *sigmaValue;
	}
}

// ---------------------------------------------------------------- copies and
// splices

void KineticTrace::copy( const KineticTrace& src ) {
	if ( this == &src ) return;
	clear();
	properties.copyFrom( src.properties );
	rows = src.rows;
	cols = src.cols;
	colCapacity = src.colCapacity;
	size_t n = (size_t)rows * colCapacity;
	time = copyOf( src.time, (size_t)colCapacity );
	data = copyOf( src.data, n );
	sigma = copyOf( src.sigma, n );
	rowCoords = copyOf( src.rowCoords, (size_t)rows );
	derivs = copyOf( src.derivs, n );
	if ( src.polyMat.count > 0 ) polyFit();
}

void KineticTrace::copyTime( const KineticTrace& src ) {
	int n = src.cols < colCapacity ? src.cols : colCapacity;
	if ( n > 0 ) memcpy( time, src.time, sizeof( double ) * n );
	if ( n > cols ) cols = n;
}

void KineticTrace::copyRange( const KineticTrace& src, double t0, double t1 ) {
	if ( this == &src ) {
		KineticTrace whole;
		whole.copy( src );
		copyRange( whole, t0, t1 );
		return;
	}
	int first = -1, count = 0;
	for ( int i = 0; i < src.cols; i++ ) {
		if ( src.time[i] >= t0 && src.time[i] < t1 ) {
			if ( first < 0 ) first = i;
			count++;
		}
	}
	clear();
	properties.copyFrom( src.properties );
	if ( !count ) return;
	rows = src.rows;
	cols = colCapacity = count;
	last = 0;
	size_t at = (size_t)first * rows, n = (size_t)count * rows;
	time = copyOf( src.time + first, (size_t)count );
	data = copyOf( src.data + at, n );
	if ( src.sigma ) sigma = copyOf( src.sigma + at, n );
	if ( src.rowCoords ) rowCoords = copyOf( src.rowCoords, (size_t)rows );
	if ( src.derivs ) derivs = copyOf( src.derivs + at, n );
	double start = time[0];
	for ( int i = 0; i < cols; i++ )
		time[i] -= start;
}

void KineticTrace::copyRow( const KineticTrace& src, int srcRow, int dstRow, int withTime ) {
	assert( dstRow >= 0 && dstRow < rows );
	assert( srcRow >= 0 && srcRow < src.rows );
	assert( cols == src.cols );
	if ( withTime && cols > 0 ) memmove( time, src.time, sizeof( double ) * cols );
	for ( int t = 0; t < cols; t++ )
		data[(size_t)t * rows + dstRow] = src.data[(size_t)t * src.rows + srcRow];
}

void KineticTrace::copyDerivsToData( int row ) {
	assert( row >= 0 && row < rows );
	if ( derivs )
		for ( int t = 0; t < cols; t++ )
			data[(size_t)t * rows + row] = derivs[(size_t)t * rows + row];
	properties.putI( ZTmpStr( "row%d_derivative_only", row ), 1 );
}

void KineticTrace::stealOwnershipFrom( KineticTrace& src ) {
	if ( this == &src ) return;
	clear();
	rows = src.rows;
	cols = src.cols;
	colCapacity = src.colCapacity;
	last = src.last;
	time = src.time;
	rowCoords = src.rowCoords;
	data = src.data;
	sigma = src.sigma;
	derivs = src.derivs;
	polyMat.count = src.polyMat.count;
	polyMat.alloc = src.polyMat.alloc;
	polyMat.grow = src.polyMat.grow;
	polyMat.items = src.polyMat.items;
	src.time = src.rowCoords = src.data = src.sigma = src.derivs = nullptr;
	src.rows = src.cols = src.colCapacity = src.last = 0;
	src.polyMat.count = src.polyMat.alloc = 0;
	src.polyMat.grow = 100;
	src.polyMat.items = nullptr;
}

int KineticTrace::insertGapForRange( int count, double t0, double t1, double eps ) {
	assert( count >= 0 );
	if ( rows <= 0 ) rows = 1;
	int cap = cols + count;
	size_t n = (size_t)rows * cap;
	double* newTime = newFilled( (size_t)cap, 0.0 );
	double* newData = newFilled( n, 0.0 );
	double* newDerivs = newFilled( n, 0.0 );
	double* newSigma = sigma ? newFilled( n, 1.0 ) : nullptr;

	auto keep = [&]( int from, int to ) {
		newTime[to] = time[from];
		memcpy( newData + (size_t)to * rows, data + (size_t)from * rows, sizeof( double ) * rows );
		if ( newSigma )
			memcpy( newSigma + (size_t)to * rows, sigma + (size_t)from * rows, sizeof( double ) * rows );
	};
	int g = 0;
	while ( g < cols && time[g] < t0 - eps ) {
		keep( g, g );
		g++;
	}
	int kept = 0;
	for ( int i = g; i < cols; i++ )
		if ( time[i] > t1 + eps ) keep( i, g + count + kept++ );

	free( time );
	free( data );
	free( derivs );
	free( sigma );
	time = newTime;
	data = newData;
	derivs = newDerivs;
	sigma = newSigma;
	colCapacity = cap;
	cols = g + count + kept;
	last = 0;
	return g;
}

int KineticTrace::insertRange( const KineticTrace& src, double t0, double t1, double dstStart, double scale,
                               double offset, double eps ) {
	if ( this == &src ) {
		KineticTrace whole;
		whole.copy( src );
		return insertRange( whole, t0, t1, dstStart, scale, offset, eps );
	}
	int h = -1, n = 0;
	for ( int i = 0; i < src.cols; i++ ) {
		if ( src.time[i] >= t0 - eps && src.time[i] < t1 + eps ) {
			if ( h < 0 ) h = i;
			n++;
		}
	}
	if ( rows == 0 ) rows = src.rows;
	assert( rows == src.rows );
	int g = insertGapForRange( n, dstStart, t1 + dstStart - t0, eps );
	int copySigma = sigma && src.sigma;
	for ( int k = 0; k < n; k++ ) {
		size_t to = (size_t)( g + k ) * rows, from = (size_t)( h + k ) * src.rows;
		time[g + k] = src.time[h + k];
		memcpy( data + to, src.data + from, sizeof( double ) * src.rows );
		if ( copySigma ) memcpy( sigma + to, src.sigma + from, sizeof( double ) * src.rows );
	}
	if ( fabs( dstStart - t0 ) > eps )
		for ( int k = 0; k < n; k++ )
			time[g + k] += dstStart - t0;
	if ( !( offset == 0.0 && fabs( scale - 1.0 ) <= eps ) ) {
		for ( int k = 0; k < n; k++ ) {
			size_t at = (size_t)( g + k ) * rows;
			for ( int r = 0; r < src.rows; r++ ) {
				data[at + r] = data[at + r] * scale + offset;
				if ( copySigma ) sigma[at + r] *= scale;
			}
		}
	}
	return g;
}

void KineticTrace::mul( ZMat& a, const KineticTrace& b ) {
	if ( this == &b ) {
		KineticTrace whole;
		whole.copy( b );
		mul( a, whole );
		return;
	}
	assert( a.cols == b.rows + 1 );
	assert( a.type == zmatF64 );
	clear();
	rows = a.rows;
	cols = colCapacity = b.cols;
	last = 0;
	time = copyOf( b.time, (size_t)cols );
	data = newFilled( (size_t)rows * cols, 0.0 );
	for ( int t = 0; t < cols; t++ ) {
		const double* in = b.data + (size_t)t * b.rows;
		for ( int i = 0; i < rows; i++ ) {
			double sum = 0.0;
			for ( int k = 0; k < b.rows; k++ )
				sum += a.getD( i, k ) * in[k];
			data[(size_t)t * rows + i] = sum + a.getD( i, a.cols - 1 );
		}
	}
}

double KineticTrace::scaleData( double factor ) {
	size_t n = (size_t)rows * cols;
	for ( size_t i = 0; i < n; i++ ) {
		data[i] *= factor;
		if ( sigma ) sigma[i] *= factor;
	}
	double scale = properties.getD( "scaleData", 1.0 ) * factor;
	properties.putD( "scaleData", scale );
	return scale;
}

// ---------------------------------------------------------------- reading by
// time

// The last point whose time is <= t (0 before the first point), from `last`.
int KineticTrace::search( double t ) {
	int i = last;
	if ( i < 0 || i >= cols || t < time[i] ) i = 0;
	while ( i + 1 < cols && t >= time[i + 1] )
		i++;
	last = i;
	return i;
}

int KineticTrace::findClosestTimeCol( double t ) {
	assert( cols > 0 );
	return search( t );
}

// Linear interpolation in interval i (constant at or past the last point).
static double lerpAt( const KineticTrace& k, int i, int row, double t ) {
	double y0 = k.data[(size_t)i * k.rows + row];
	if ( i >= k.cols - 1 ) return y0;
	double dt = k.time[i + 1] - k.time[i];
	if ( dt == 0.0 ) return y0;
	double y1 = k.data[(size_t)( i + 1 ) * k.rows + row];
	return y0 + ( t - k.time[i] ) * ( y1 - y0 ) / dt;
}

double KineticTrace::getElemLERP( double t, int row ) {
	if ( rows == 0 || cols == 0 ) return 0.0;
	assert( row >= 0 && row < rows );
	return lerpAt( *this, search( t ), row, t );
}

void KineticTrace::getColLERP( double t, double* dest ) {
	assert( cols > 0 );
	int i = search( t );
	for ( int r = 0; r < rows; r++ )
		dest[r] = lerpAt( *this, i, r, t );
}

// 1 when the fitted matrices exist for every row and row's is coefRows x
// coefCols.
int KineticTrace::rowMatches( int row, int coefRows, int coefCols ) {
	if ( polyMat.count != rows || !polyMat.items[row] ) return 0;
	ZMat& m = *polyMat.items[row];
	return m.rows == coefRows && m.cols == coefCols;
}

double KineticTrace::elemCubicAt( int i, int row, double t ) {
	double y0 = data[(size_t)i * rows + row];
	if ( i >= cols - 1 ) return y0;
	double dt = time[i + 1] - time[i];
	if ( dt == 0.0 ) return lerpAt( *this, i, row, t );
	double y1 = data[(size_t)( i + 1 ) * rows + row];
	ZMat& m = *polyMat.items[row];
	double a = m.getD( 0, i ), b = m.getD( 1, i );
	double u = ( t - time[i] ) / dt;
	return ( 1.0 - u ) * y0 + u * y1 + u * ( 1.0 - u ) * ( ( 1.0 - u ) * a + u * b );
}

double KineticTrace::getElemCubic( double t, int row ) {
	if ( rows == 0 || cols == 0 ) return 0.0;
	assert( row >= 0 && row < rows );
	if ( !rowMatches( row, 2, cols - 1 ) ) return getElemLERP( t, row );
	return elemCubicAt( search( t ), row, t );
}

// Every row at t: rows whose matrices are coefRows x coefCols read through
// `smooth`, the others linearly; no matrices at all read linearly.
void KineticTrace::colSmooth( double t, double* dest, int coefRows, int coefCols,
                              double ( KineticTrace::*smooth )( int, int, double ) ) {
	if ( polyMat.count == 0 ) {
		getColLERP( t, dest );
		return;
	}
	assert( cols > 0 );
	int i = search( t );
	for ( int r = 0; r < rows; r++ )
		dest[r] =
		    rowMatches( r, coefRows, coefCols ) ? ( this->*smooth )( i, r, t ) : lerpAt( *this, i, r, t );
}

void KineticTrace::getColCubic( double t, double* dest ) {
	colSmooth( t, dest, 2, cols - 1, &KineticTrace::elemCubicAt );
}

// The quintic of interval i at t; linear in the last interval, at equal
// times, and constant at or past the last point.
double KineticTrace::elemQuintic( int i, int row, double t ) {
	if ( i >= cols - 1 ) return data[(size_t)i * rows + row];
	if ( i == cols - 2 || time[i + 1] == time[i] || time[i + 2] == time[i + 1] )
		return lerpAt( *this, i, row, t );
	ZMat& m = *polyMat.items[row];
	double s = t - time[i], v = 0.0;
	for ( int k = 5; k >= 0; k-- )
		v = v * s + m.getD( k, i );
	return v;
}

double KineticTrace::getElemSLERP( double t, int row ) {
	if ( traceSmoothingCubic() ) return getElemCubic( t, row );
	if ( rows == 0 || cols == 0 ) return 0.0;
	assert( row >= 0 && row < rows );
	if ( !rowMatches( row, 6, cols - 2 ) ) return getElemLERP( t, row );
	return elemQuintic( search( t ), row, t );
}

void KineticTrace::getColSLERP( double t, double* dest ) {
	if ( traceSmoothingCubic() )
		getColCubic( t, dest );
	else
		colSmooth( t, dest, 6, cols - 2, &KineticTrace::elemQuintic );
}

// ---------------------------------------------------------------- fits

// Replaces the fitted matrices by one per row (0 x 0 for a derivative-only
// row). Returns 0, leaving no matrices, when there are no derivatives.
int KineticTrace::beginFit( int coefRows, int coefCols ) {
	polyMat.clear();
	if ( !derivs ) return 0;
	for ( int r = 0; r < rows; r++ ) {
		int derivOnly = properties.getI( ZTmpStr( "row%d_derivative_only", r ), 0 );
		polyMat.add( derivOnly ? new ZMat() : new ZMat( coefRows, coefCols, zmatF64 ) );
	}
	return 1;
}

void KineticTrace::polyFit() {
	if ( traceSmoothingCubic() ) {
		cubicFit();
		return;
	}
	if ( cols < 3 ) return;
	if ( !beginFit( 6, cols - 2 ) ) return;

	// Values and slopes at the three points of interval i, in s = t - t_i.
	double a[36], rhs[6];
	ZDenseLU<6> lu( 6 ); // allocates nothing per interval
	for ( int i = 0; i <= cols - 3; i++ ) {
		for ( int p = 0; p < 3; p++ ) {
			double s = time[i + p] - time[i];
			double* value = a + p * 6;
			double* slope = a + ( p + 3 ) * 6;
			double pw = 1.0;
			slope[0] = 0.0;
			for ( int k = 0; k < 6; k++ ) {
				value[k] = pw;
				if ( k < 5 ) slope[k + 1] = ( k + 1 ) * pw;
				pw *= s;
			}
		}
		lu.decompose( a );
		for ( int r = 0; r < rows; r++ ) {
			ZMat& m = *polyMat.items[r];
			if ( m.rows != 6 ) continue;
			for ( int p = 0; p < 3; p++ ) {
				rhs[p] = data[(size_t)( i + p ) * rows + r];
				rhs[p + 3] = derivs[(size_t)( i + p ) * rows + r];
			}
			lu.solve( rhs, (double*)m.elemPtr( 0, i ) ); // column i holds c0..c5
		}
	}
}

void KineticTrace::cubicFit() {
	if ( cols < 2 ) return;
	if ( !beginFit( 2, cols - 1 ) ) return;
	for ( int r = 0; r < rows; r++ ) {
		ZMat& m = *polyMat.items[r];
		if ( m.rows != 2 ) continue;
		for ( int i = 0; i <= cols - 2; i++ ) {
			double h = time[i + 1] - time[i];
			double y0 = data[(size_t)i * rows + r], y1 = data[(size_t)( i + 1 ) * rows + r];
			double d = y1 - y0;
			m.getD( 0, i ) = derivs[(size_t)i * rows + r] * h - d;
			m.getD( 1, i ) = d - derivs[(size_t)( i + 1 ) * rows + r] * h;
		}
	}
}

// ---------------------------------------------------------------- statistics
// and bounds

static const char* sigmaKeyFor( int type ) {
	switch ( type ) {
	case NT_SigmaAvgExternal:
		return "sigmaAvgExternal";
	case NT_SigmaAvgAFit:
		return "sigmaAvgAFit";
	case NT_SigmaAvgAFitFamily:
		return "sigmaAvgAFitFamily";
	}
	return nullptr;
}

// Mean of row's sigmas over points [start, end); dflt when the range is empty.
static double meanSigma( const KineticTrace& k, int row, int start, int end, double dflt ) {
	if ( start < 0 ) start = 0;
	if ( end > k.cols ) end = k.cols;
	if ( end <= start ) return dflt;
	double sum = 0.0;
	for ( int t = start; t < end; t++ )
		sum += k.sigma[(size_t)t * k.rows + row];
	return sum / ( end - start );
}

double KineticTrace::getSigma( int timeIndex, int row, int type, double dflt ) {
	double result = dflt;
	switch ( type ) {
	case NT_Sigma:
		if ( sigma ) {
			assert( timeIndex >= 0 && timeIndex < cols && row >= 0 && row < rows );
			result = sigma[(size_t)timeIndex * rows + row];
		}
		break;
	case NT_SigmaAvg:
		if ( sigma ) result = meanSigma( *this, row, timeIndex, cols, dflt );
		break;
	case NT_SigmaAvgExternal:
	case NT_SigmaAvgAFit:
	case NT_SigmaAvgAFitFamily:
		if ( properties.has( sigmaKeyFor( type ) ) ) result = properties.getD( sigmaKeyFor( type ), dflt );
		break;
	case NT_MaxData:
		result = -DBL_MAX;
		for ( int t = 0; t < cols; t++ )
			result = fmax( result, data[(size_t)t * rows + row] );
		break;
	}
	return result == 0.0 ? 1.0 : result;
}

double KineticTrace::getSigmaAvg( int start, int row, int count ) {
	assert( sigma );
	int end = count < 1 ? cols : start + count;
	return meanSigma( *this, row, start, end, 1.0 );
}

int KineticTrace::getSigmaBestNormalizeTypeAvailable() {
	if ( sigma ) return NT_Sigma;
	if ( properties.has( "sigmaAvgExternal" ) ) return NT_SigmaAvgExternal;
	if ( properties.has( "sigmaAvgAFitFamily" ) ) return NT_SigmaAvgAFitFamily;
	if ( properties.has( "sigmaAvgAFit" ) ) return NT_SigmaAvgAFit;
	return NT_None;
}

static void takeIn( double v, double& min, double& max ) {
	if ( v < min ) min = v;
	if ( v > max ) max = v;
}

int KineticTrace::getBounds( double& timeMin, double& timeMax, double& valueMin, double& valueMax,
                             int reset ) {
	if ( reset ) {
		timeMin = valueMin = DBL_MAX;
		timeMax = valueMax = -DBL_MAX;
	}
	for ( int t = 0; t < cols; t++ ) {
		takeIn( time[t], timeMin, timeMax );
		for ( int r = 0; r < rows; r++ )
			takeIn( data[(size_t)t * rows + r], valueMin, valueMax );
	}
	return cols > 0;
}

int KineticTrace::getBoundsForRow( int row, double& min, double& max, int reset ) {
	if ( reset ) {
		min = DBL_MAX;
		max = -DBL_MAX;
	}
	if ( cols > 0 ) assert( row >= 0 && row < rows );
	for ( int t = 0; t < cols; t++ )
		takeIn( data[(size_t)t * rows + row], min, max );
	return cols > 0;
}

int KineticTrace::getBoundsForRange( int row, double& min, double& max, double t0, double t1, int reset,
                                     int useDerivs ) {
	if ( reset ) {
		min = DBL_MAX;
		max = -DBL_MAX;
	}
	if ( row < 0 && rows < 1 ) return 0;
	const double* values = useDerivs ? derivs : data;
	if ( !values ) return 0;
	int first = row < 0 ? 0 : row, end = row < 0 ? rows : row + 1;
	int taken = 0;
	for ( int t = 0; t < cols; t++ ) {
		double tt = time[t];
		if ( !( ( tt >= t0 && tt <= t1 ) || fabs( tt - t0 ) < traceEps || fabs( tt - t1 ) < traceEps ) )
			continue;
		for ( int r = first; r < end; r++ ) {
			takeIn( values[(size_t)t * rows + r], min, max );
			taken = 1;
		}
	}
	return taken;
}

int KineticTrace::getBoundsRowCoords( double& min, double& max, int reset ) {
	if ( !rowCoords ) return 0;
	if ( reset ) {
		min = DBL_MAX;
		max = -DBL_MAX;
	}
	for ( int r = 0; r < rows; r++ )
		takeIn( rowCoords[r], min, max );
	return 1;
}

int KineticTrace::getMinNonzeroTime( double& min, int reset ) {
	if ( reset ) min = DBL_MAX;
	for ( int t = 0; t < cols; t++ )
		if ( time[t] != 0.0 && time[t] < min ) min = time[t];
	return cols > 0;
}

double KineticTrace::getMinStepSize() {
	double min = DBL_MAX;
	for ( int t = 1; t < cols; t++ )
		min = fmin( min, time[t] - time[t - 1] );
	return min;
}

int KineticTrace::sameTimeEntries( const KineticTrace& other ) {
	if ( cols != other.cols ) return 0;
	for ( int t = 0; t < cols; t++ )
		if ( !( fabs( time[t] - other.time[t] ) < traceEps ) ) return 0;
	return 1;
}

// ---------------------------------------------------------------- binary block

static int writeInts( FILE* f, const int* v, int n ) {
	return fwrite( v, sizeof( int ), (size_t)n, f ) == (size_t)n;
}

static int writeDoubles( FILE* f, const double* v, size_t n ) {
	return n == 0 || fwrite( v, sizeof( double ), n, f ) == n;
}

int KineticTrace::saveBinary( FILE* file ) {
	int head[5] = { KineticTrace_Version, rows, cols, sigma ? 1 : 0, rowCoords ? 1 : 0 };
	size_t n = (size_t)rows * cols;
	int ok = writeInts( file, head, 5 ) && writeDoubles( file, time, (size_t)cols ) &&
	         writeDoubles( file, data, n );
	if ( ok && sigma ) ok = writeDoubles( file, sigma, n );
	if ( ok && rowCoords ) ok = writeDoubles( file, rowCoords, (size_t)rows );
	return ok && zHashTableSave( properties, file );
}

static int readInts( FILE* f, int* v, int n, int swap ) {
	return freadEndian( v, 4, (size_t)n, f, swap ) == (size_t)n;
}

// Reads n doubles into a new array of exactly n entries (one when n is 0), or
// returns null after a short read. The array grows with what is read, a
// block of entries at a time, so a count that a stream cannot tell the length
// of (a pipe) never allocates more than the stream delivers.
static double* readDoubleArray( FILE* f, size_t n, int swap ) {
	const size_t block = 1 << 16;
	double* a = nullptr;
	size_t have = 0;
	do {
		size_t part = n - have < block ? n - have : block;
		double* grown = (double*)realloc( a, sizeof( double ) * ( have + part ? have + part : 1 ) );
		assert( grown );
		a = grown;
		if ( part && freadEndian( a + have, 8, part, f, swap ) != part ) {
			free( a );
			return nullptr;
		}
		have += part;
	} while ( have < n );
	return a;
}

// Counts that a block may hold: non-negative, flags 0 or 1, arrays that fit
// in 32-bit element indexing and, when the stream can tell, in what is left
// of it. A trace without points takes no room for its rows.
static int countsFit( FILE* f, int rows, int cols, int hasSigma, int hasRowCoords ) {
	if ( rows < 0 || cols < 0 || ( hasSigma != 0 && hasSigma != 1 ) ||
	     ( hasRowCoords != 0 && hasRowCoords != 1 ) )
		return 0;
	if ( (long long)rows * ( cols > 0 ? cols : 1 ) > INT_MAX / 8 ) return 0;
	long long need = 8LL * ( cols + (long long)rows * cols * ( 1 + hasSigma ) + ( hasRowCoords ? rows : 0 ) );
	long long left = freadBytesLeft( f );
	return left < 0 || need <= left;
}

int KineticTrace::loadBinary( FILE* file, int swap ) {
	int version = 0;
	if ( !readInts( file, &version, 1, swap ) ) return 0;

	int head[4] = { 0, 0, 0, 0 };
	std::string desc;
	int hasDesc = 0; // 20081016 blocks with a description of at least one byte
	switch ( version ) {
	case 20100919:
		if ( !readInts( file, head, 4, swap ) ) return 0;
		break;
	case 20100106:
		if ( !readInts( file, head, 3, swap ) ) return 0;
		break;
	case 20090324:
		if ( !readInts( file, head, 2, swap ) ) return 0;
		break;
	case 20081016: {
		int descLength = 0;
		if ( !readInts( file, &descLength, 1, swap ) || descLength < 0 ) return 0;
		// Read in pieces: the length is checked by the bytes that arrive.
		char piece[4096];
		for ( int left = descLength; left > 0; ) {
			size_t n = left < (int)sizeof( piece ) ? (size_t)left : sizeof( piece );
			if ( fread( piece, 1, n, file ) != n ) return 0;
			desc.append( piece, n );
			left -= (int)n;
		}
		if ( !readInts( file, head, 2, swap ) ) return 0;
		desc.resize( strlen( desc.c_str() ) ); // the text ends at its first zero byte
		hasDesc = descLength > 0;
		break;
	}
	default:
		return 0;
	}

	int rowsIn = head[0], colsIn = head[1], hasSigma = head[2], hasRowCoords = head[3];
	if ( !countsFit( file, rowsIn, colsIn, hasSigma, hasRowCoords ) ) return 0;

	// The arrays hold exactly the points read; the first add grows them.
	KineticTrace in;
	in.rows = rowsIn;
	size_t n = (size_t)rowsIn * colsIn;
	in.time = readDoubleArray( file, (size_t)colsIn, swap );
	in.data = in.time ? readDoubleArray( file, n, swap ) : nullptr;
	int ok = in.time && in.data;
	if ( ok && hasSigma ) ok = ( in.sigma = readDoubleArray( file, n, swap ) ) != nullptr;
	if ( ok && hasRowCoords )
		ok = ( in.rowCoords = readDoubleArray( file, (size_t)rowsIn, swap ) ) != nullptr;
	if ( ok && version != 20081016 ) ok = zHashTableLoad( file, in.properties );
	if ( !ok ) return 0;
	in.cols = in.colCapacity = colsIn;
	in.derivs = newFilled( n, 0.0 );
	if ( hasDesc ) in.properties.putS( "desc", desc.c_str() );

	stealOwnershipFrom( in );
	properties.copyFrom( in.properties );
	last = 0;
	return 1;
}

// ---------------------------------------------------------------- text file

static void writeTextPoint( FILE* f, double t, double v ) {
	char a[64], b[64];
	snprintf( a, sizeof( a ), "%g", t );
	snprintf( b, sizeof( b ), "%g", v );
	fprintf( f, "%15s%15s\n", a, b );
}

int KineticTrace::saveText( const char* fileName, int row, double step ) {
	FILE* f = fopen( fileName, "w" );
	if ( !f ) return 0;
	int first = row < 0 ? 0 : row, end = row < 0 ? rows : row + 1;
	if ( end > rows ) end = rows;
	for ( int r = first; r < end; r++ ) {
		if ( cols > 0 ) {
			if ( step > 0.0 ) {
				// A step too small to move t stops the walk rather than loop forever.
				for ( double t = time[0]; t <= time[cols - 1]; t += step ) {
					writeTextPoint( f, t, getElemSLERP( t, r ) );
					if ( t + step == t ) break;
				}
			} else {
				for ( int i = 0; i < cols; i++ )
					writeTextPoint( f, time[i], data[(size_t)i * rows + r] );
			}
		}
		fputs( "\n\n", f );
	}
	fclose( f );
	return 1;
}
