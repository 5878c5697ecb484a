// kineticbase_trace: KineticTrace. See kineticbase_trace.h for the layout and
// the invariants.
//
// Sections: arrays | construction | copies and splices | reading by time |
// fits | statistics and bounds | binary block | text file.
#include "kineticbase_trace.h"

#include "zendian.h"
#include "zfiles.h"
#include "zintegrator.h"
#include "ztmpstr.h"

#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <string>
#include <vector>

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

// The piece of interval i at t: the last value at or past the last point, a
// line at equal times, else the piece the fit chose (see fitPiece), in
// u = (t - t_i) / h. Before the first point the polynomials are extended; a
// relaxation piece (whose extension grows without bound) holds its start
// value.
double KineticTrace::elemPiece( int i, int row, double t ) {
	double y0 = data[(size_t)i * rows + row];
	if ( i >= cols - 1 ) return y0;
	double h = time[i + 1] - time[i];
	if ( h == 0.0 ) return lerpAt( *this, i, row, t );
	double y1 = data[(size_t)( i + 1 ) * rows + row], D = y1 - y0;
	const double* c = (const double*)polyMat.items[row]->elemPtr( 0, i );
	double u = ( t - time[i] ) / h, v;
	switch ( (int)c[tracePieceKindRow] ) {
	case tracePieceQuintic:
		v = c[0] + u * ( c[1] + u * ( c[2] + u * ( c[3] + u * ( c[4] + u * c[5] ) ) ) );
		break;
	case tracePieceRelaxStart:
		v = u <= 0.0 ? y0 : c[0] + c[1] * u + c[2] * exp( -c[3] * u );
		break;
	case tracePieceRelaxEnd:
		v = u <= 0.0 ? y0 : c[0] + c[1] * ( 1.0 - u ) + c[2] * exp( -c[3] * ( 1.0 - u ) );
		break;
	case tracePieceTension:
		v = u <= 0.0 ? y0 : c[0] + c[1] * exp( -c[3] * u ) + c[2] * exp( -c[3] * ( 1.0 - u ) );
		break;
	default: // cubic
		v = y0 + u * D + u * ( 1.0 - u ) * ( ( 1.0 - u ) * ( c[0] - D ) + u * ( D - c[1] ) );
		break;
	}
	if ( c[tracePieceMonotoneRow] != 0.0 && u >= 0.0 )
		v = D > 0.0 ? fmin( fmax( v, y0 ), y1 ) : fmin( fmax( v, y1 ), y0 );
	return v;
}

double KineticTrace::getElemSLERP( double t, int row ) {
	if ( rows == 0 || cols == 0 ) return 0.0;
	assert( row >= 0 && row < rows );
	if ( !rowMatches( row, tracePieceRows, cols - 1 ) ) return getElemLERP( t, row );
	return elemPiece( search( t ), row, t );
}

// Every row at t: rows with fitted pieces read them, the others (and every
// row of a trace never fitted) linearly.
void KineticTrace::getColSLERP( double t, double* dest ) {
	if ( polyMat.count == 0 ) {
		getColLERP( t, dest );
		return;
	}
	assert( cols > 0 );
	int i = search( t );
	for ( int r = 0; r < rows; r++ )
		dest[r] = rowMatches( r, tracePieceRows, cols - 1 ) ? elemPiece( i, r, t ) : lerpAt( *this, i, r, t );
}

double KineticTrace::getElemCubic( double t, int row ) {
	return getElemSLERP( t, row );
}

void KineticTrace::getColCubic( double t, double* dest ) {
	getColSLERP( t, dest );
}

// ---------------------------------------------------------------- fits
//
// Each interval gets one piece through its two values with its two end
// slopes (the integrator's derivatives times the interval's length h: s0 and
// s1; D = y1 - y0 the rise). In order of preference:
//
// 1. The quintic that also takes the second derivatives at both ends, each
//    estimated from the quintic through the values and slopes of that point
//    and its two neighbours. Accurate to the sixth order where the
//    integrator resolved the course; taken only where its Bezier control
//    points show it keeps the shape: on a monotone interval (both slopes go
//    the way of the rise) they rise (or fall) monotonically, so the piece
//    does and stays between the two values; on an interval that turns they
//    stay within the hull of the cubic of step 4 (the hull of y0,
//    y0 + s0 / 3, y1 - s1 / 3 and y1).
// 2. A relaxation A + B u + C exp(-k u) (or mirrored, in 1 - u) where one
//    end is steeper than the rise and the other flatter, by enough that
//    k >= 1: the course of a fast relaxation with a slow drift, which is
//    what a stiff mechanism gives across a step the integrator took over a
//    transient it had damped. Its slope runs monotonically from s0 to s1.
// 3. On a monotone interval, the cubic Hermite piece where it stays monotone
//    (the region of Fritsch and Carlson), else A + C0 exp(-k u) + C1 exp(-k
//    (1 - u)) with the same end slopes: steep at both ends and flat between,
//    as across a step over a transient whose end point is still relaxing.
//    Its slope is a sum of two exponentials that is positive at both ends
//    and has no turn between them, so it stays monotone.
// 4. On an interval that turns, the cubic Hermite piece with both slopes cut
//    to three times the larger of |D| and the smaller |slope|: a turn the
//    integrator resolved has slopes of like size and is kept, a steep slope
//    next to a flat one is cut, so the piece neither shoots out nor dips
//    beyond the interval's own variation.
// With cubicOnly, the cubic alone: on a monotone interval whose cubic would
// not stay monotone each slope is cut to three times the rise (inside the
// region).

namespace {

// 1 when the cubic Hermite piece with end slopes a and b, in units of the
// rise (both at least 0), is monotone: the region of Fritsch and Carlson.
int cubicStaysMonotone( double a, double b ) {
	if ( a + b - 2.0 <= 0.0 || 2.0 * a + b - 3.0 <= 0.0 || a + 2.0 * b - 3.0 <= 0.0 ) return 1;
	double c = 2.0 * a + b - 3.0;
	return a - c * c / ( 3.0 * ( a + b - 2.0 ) ) >= 0.0;
}

double clampMagnitude( double v, double cap ) {
	return v > cap ? cap : v < -cap ? -cap : v;
}

// The slopes of the cubic piece into s0, s1: cut as step 4 (and cubicOnly)
// cut them.
void cubicSlopes( double D, double& s0, double& s1, int monotone ) {
	if ( monotone ) {
		if ( !cubicStaysMonotone( s0 / D, s1 / D ) ) {
			s0 = fmin( s0 / D, 3.0 ) * D;
			s1 = fmin( s1 / D, 3.0 ) * D;
		}
		return;
	}
	double cap = 3.0 * fmax( fabs( D ), fmin( fabs( s0 ), fabs( s1 ) ) );
	s0 = clampMagnitude( s0, cap );
	s1 = clampMagnitude( s1, cap );
}

// Step 1: the quintic from y0, y1, s0, s1 and the second derivatives c0, c1
// (times h^2), when its control points pass; coef[0..5] its coefficients in
// u. lo and hi bound the control points of a turning interval.
int quinticPiece( double y0, double y1, double s0, double s1, double c0, double c1, int monotone, double lo,
                  double hi, double* coef ) {
	if ( !isfinite( c0 ) || !isfinite( c1 ) ) return 0;
	// A hull of one value holds only the constant, which step 4 reads
	// exactly; a quintic whose control points merely round onto it reads a
	// unit of rounding off.
	if ( !monotone && !( hi > lo ) ) return 0;
	const double b[6] = {
	    y0, y0 + s0 / 5.0, y0 + 2.0 * s0 / 5.0 + c0 / 20.0, y1 - 2.0 * s1 / 5.0 + c1 / 20.0, y1 - s1 / 5.0,
	    y1 };
	for ( int k = 0; k < 5; k++ ) {
		if ( monotone ) {
			if ( !( ( b[k + 1] - b[k] ) * ( y1 - y0 ) >= 0.0 ) ) return 0;
		} else if ( !( b[k + 1] >= lo && b[k + 1] <= hi ) )
			return 0;
	}
	double r0 = y1 - ( y0 + s0 + c0 / 2.0 ), r1 = s1 - ( s0 + c0 ), r2 = c1 - c0;
	coef[0] = y0;
	coef[1] = s0;
	coef[2] = c0 / 2.0;
	coef[3] = 10.0 * r0 - 4.0 * r1 + r2 / 2.0;
	coef[4] = -15.0 * r0 + 7.0 * r1 - r2;
	coef[5] = 6.0 * r0 - 3.0 * r1 + r2 / 2.0;
	return 1;
}

// The root of a function F increasing over [lo, hi] (F(lo) <= 0 <= F(hi))
// from a guess: Newton steps, a halving of the bracket wherever a step would
// leave it. f(x, F, F') evaluates it.
template <class Fn> double increasingRoot( Fn f, double lo, double hi, double x ) {
	for ( int it = 0; it < 100; it++ ) {
		if ( !( x > lo && x < hi ) ) x = 0.5 * ( lo + hi );
		double value, slope;
		f( x, value, slope );
		if ( value == 0.0 ) return x;
		if ( value < 0.0 )
			lo = x;
		else
			hi = x;
		double next = x - value / slope;
		if ( !( next > lo && next < hi ) ) next = 0.5 * ( lo + hi );
		if ( fabs( next - x ) <= 1e-15 * fabs( x ) || hi - lo <= 1e-15 * hi ) return next;
		x = next;
	}
	return x;
}

// Step 2: the relaxation A + B u + C exp(-k u) through y0 (u = 0) and y1 with
// slopes s0 and s1, when s0 is the steeper end and k >= 1; coef[0..3] = A, B,
// C, k. Its slopes satisfy (s1 - D) / (s0 - D) = g(k) = (1 - E - k E) / (1 - E
// - k) with E = exp(-k), which rises from -1 (k = 0) to 0 (k without bound).
int relaxationPiece( double y0, double y1, double s0, double s1, double* coef ) {
	double D = y1 - y0, ratio = ( s1 - D ) / ( s0 - D );
	const double least = 1.0;
	auto g = []( double k, double& value, double& slope ) {
		double E = exp( -k ), rise = -expm1( -k ), num = rise - k * E, den = rise - k;
		value = num / den;
		slope = ( k * E * den - num * ( E - 1.0 ) ) / ( den * den );
	};
	double atLeast, slope;
	g( least, atLeast, slope );
	if ( !( ratio < 0.0 && ratio >= atLeast ) ) return 0;
	// g is about -1 / (k - 1) for large k.
	double guess = 1.0 - 1.0 / ratio, hi = 2.0 * guess + 2.0, value;
	for ( g( hi, value, slope ); value < ratio && hi < 1e300; g( hi, value, slope ) )
		hi *= 2.0;
	double k = increasingRoot(
	    [&]( double x, double& v, double& d ) {
		    g( x, v, d );
		    v -= ratio;
	    },
	    least, hi, guess );
	double rise = -expm1( -k ); // 1 - E
	double C = ( s0 - D ) / ( rise - k );
	double B = D + C * rise;
	if ( !isfinite( C ) || !isfinite( B ) ) return 0;
	coef[0] = y0 - C;
	coef[1] = B;
	coef[2] = C;
	coef[3] = k;
	return 1;
}

// Step 3's steep ends: A + C0 exp(-k u) + C1 exp(-k (1 - u)) through y0 and
// y1 with slopes s0 and s1 (both the rise's sign, s0 + s1 > 2 D);
// coef[0..3] = A, C0, C1, k. With E = exp(-k) the rise is D = (1 - E) (C1 -
// C0) and s0 + s1 = k (1 + E) (C1 - C0), so tanh(k / 2) / (k / 2) = 2 D / (s0
// + s1), which falls from 1 (k = 0) towards 0.
int tensionPiece( double y0, double y1, double s0, double s1, double* coef ) {
	double D = y1 - y0, rho = 2.0 * D / ( s0 + s1 );
	if ( !( rho > 0.0 && rho < 1.0 ) ) return 0;
	// tanh(x) / x is rho at x = k / 2, below it at 2 / rho; about 1 / x for large x.
	double x = increasingRoot(
	    [rho]( double z, double& v, double& d ) {
		    double th = tanh( z );
		    v = rho - th / z;
		    d = ( th - z * ( 1.0 - th * th ) ) / ( z * z );
	    },
	    0.0, 2.0 / rho, 1.0 / rho );
	double k = 2.0 * x, E = exp( -k ), q = k * ( 1.0 - E * E );
	double C0 = -( s0 - s1 * E ) / q, C1 = ( s1 - s0 * E ) / q;
	if ( !isfinite( C0 ) || !isfinite( C1 ) ) return 0;
	coef[0] = y0 - C0 - C1 * E;
	coef[1] = C0;
	coef[2] = C1;
	coef[3] = k;
	return 1;
}

} // namespace

// The piece of one interval into coef (tracePieceRows entries).
static void fitPiece( double y0, double y1, double s0, double s1, double c0, double c1, int cubicOnly,
                      double* coef ) {
	for ( int k = 0; k < tracePieceRows; k++ )
		coef[k] = 0.0;
	double D = y1 - y0;
	int monotone = D != 0.0 && s0 * D >= 0.0 && s1 * D >= 0.0;
	// Rounding aside, every piece of a monotone interval stays between its
	// values; the read holds it there exactly.
	coef[tracePieceMonotoneRow] = monotone;
	double cs0 = s0, cs1 = s1;
	cubicSlopes( D, cs0, cs1, monotone );
	if ( !cubicOnly ) {
		// The hull of the cubic's control points, y0, y0 + s0 / 3, y1 - s1 / 3, y1.
		double lo = fmin( fmin( y0, y1 ), fmin( y0 + cs0 / 3.0, y1 - cs1 / 3.0 ) );
		double hi = fmax( fmax( y0, y1 ), fmax( y0 + cs0 / 3.0, y1 - cs1 / 3.0 ) );
		if ( quinticPiece( y0, y1, s0, s1, c0, c1, monotone, lo, hi, coef ) ) {
			coef[tracePieceKindRow] = tracePieceQuintic;
			return;
		}
		if ( fabs( s0 - D ) > fabs( s1 - D ) && relaxationPiece( y0, y1, s0, s1, coef ) ) {
			coef[tracePieceKindRow] = tracePieceRelaxStart;
			return;
		}
		// Mirrored: from y1 back to y0 in 1 - u, with the slopes reversed.
		if ( fabs( s1 - D ) > fabs( s0 - D ) && relaxationPiece( y1, y0, -s1, -s0, coef ) ) {
			coef[tracePieceKindRow] = tracePieceRelaxEnd;
			return;
		}
	}
	if ( monotone && !cubicOnly && !cubicStaysMonotone( s0 / D, s1 / D ) &&
	     tensionPiece( y0, y1, s0, s1, coef ) ) {
		coef[tracePieceKindRow] = tracePieceTension;
		return;
	}
	for ( int k = 0; k < tracePieceKindRow; k++ )
		coef[k] = 0.0;
	coef[0] = cs0;
	coef[1] = cs1;
	coef[tracePieceKindRow] = tracePieceCubic;
}

// The second derivative at every point of row r into second (NaN where it
// cannot be estimated): at point m, that of the quintic through the values
// and slopes of m and its two neighbours (the first three or the last three
// at the ends), in sigma = (t - t_m) / H with H the span of the three.
static void secondDerivatives( KineticTrace& k, std::vector<double>& second ) {
	int n = k.cols;
	second.assign( (size_t)n * k.rows, NAN );
	if ( n < 3 ) return;
	double a[36], rhs[6], x[6];
	ZDenseLU<6> lu( 6 );
	for ( int m = 0; m < n; m++ ) {
		int p = m == 0 ? 0 : m == n - 1 ? n - 3 : m - 1;
		double H = k.time[p + 2] - k.time[p];
		if ( !( k.time[p + 1] > k.time[p] && k.time[p + 2] > k.time[p + 1] && isfinite( H ) ) ) continue;
		for ( int q = 0; q < 3; q++ ) {
			double o = ( k.time[p + q] - k.time[m] ) / H;
			double* value = a + q * 6;
			double* slope = a + ( q + 3 ) * 6;
			double pw = 1.0;
			slope[0] = 0.0;
			for ( int j = 0; j < 6; j++ ) {
				value[j] = pw;
				if ( j < 5 ) slope[j + 1] = ( j + 1 ) * pw;
				pw *= o;
			}
		}
		lu.decompose( a );
		for ( int r = 0; r < k.rows; r++ ) {
			double ym = k.data[(size_t)m * k.rows + r];
			for ( int q = 0; q < 3; q++ ) {
				rhs[q] = k.data[(size_t)( p + q ) * k.rows + r] - ym;
				rhs[q + 3] = k.derivs[(size_t)( p + q ) * k.rows + r] * H;
			}
			lu.solve( rhs, x );
			second[(size_t)m * k.rows + r] = 2.0 * x[2] / ( H * H );
		}
	}
}

// One tracePieceRows x (cols - 1) matrix per row (0 x 0, skipped, for a
// derivative-only row); none without derivatives or with fewer than two
// points.
void KineticTrace::fitPieces( int cubicOnly ) {
	polyMat.clear();
	if ( !derivs || cols < 2 ) return;
	for ( int r = 0; r < rows; r++ ) {
		int derivOnly = properties.getI( ZTmpStr( "row%d_derivative_only", r ), 0 );
		polyMat.add( derivOnly ? new ZMat() : new ZMat( tracePieceRows, cols - 1, zmatF64 ) );
	}
	std::vector<double> second;
	if ( !cubicOnly ) secondDerivatives( *this, second );
	for ( int r = 0; r < rows; r++ ) {
		ZMat& m = *polyMat.items[r];
		if ( m.rows != tracePieceRows ) continue;
		for ( int i = 0; i <= cols - 2; i++ ) {
			double h = time[i + 1] - time[i];
			size_t at = (size_t)i * rows + r, next = at + rows;
			double c0 = cubicOnly ? NAN : second[at] * h * h, c1 = cubicOnly ? NAN : second[next] * h * h;
			fitPiece( data[at], data[next], derivs[at] * h, derivs[next] * h, c0, c1, cubicOnly,
			          (double*)m.elemPtr( 0, i ) ); // column i holds the piece of interval i
		}
	}
}

void KineticTrace::polyFit() {
	fitPieces( traceSmoothingCubic() );
}

void KineticTrace::cubicFit() {
	fitPieces( 1 );
}

void KineticTrace::unfitRow( int row ) {
	assert( row >= 0 && row < rows );
	if ( row < polyMat.count ) polyMat.set( row, new ZMat() );
}

void KineticTrace::derivsFromValues( int row, int first, int end ) {
	assert( derivs && row >= 0 && row < rows && first >= 0 && end <= cols );
	const int width = 5;
	for ( int j = first; j < end; j++ ) {
		// The window of (up to) five points around j inside [first, end).
		int a = j - width / 2;
		if ( a + width > end ) a = end - width;
		if ( a < first ) a = first;
		int b = a + width < end ? a + width : end;
		// The slope of the Lagrange polynomial through points a..b-1 at t_j.
		double tj = time[j], slope = 0.0;
		for ( int m = a; m < b; m++ ) {
			double w;
			if ( m == j ) {
				w = 0.0;
				for ( int k = a; k < b; k++ )
					if ( k != j ) w += 1.0 / ( tj - time[k] );
			} else {
				w = 1.0 / ( time[m] - tj );
				for ( int k = a; k < b; k++ )
					if ( k != m && k != j ) w *= ( tj - time[k] ) / ( time[m] - time[k] );
			}
			slope += w * data[(size_t)m * rows + row];
		}
		derivs[(size_t)j * rows + row] = isfinite( slope ) ? slope : 0.0;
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

int sigmaIsUsable( double s ) {
	return s != 0.0 && !std::isnan( s );
}

int sigmaFillGaps( std::vector<double>& s ) {
	std::vector<double> before( s.size(), 0.0 );
	double last = 0.0;
	for ( size_t i = 0; i < s.size(); i++ ) {
		before[i] = last;
		if ( sigmaIsUsable( s[i] ) ) last = fabs( s[i] );
	}
	if ( last == 0.0 ) return s.empty() ? 0 : -1;
	int filled = 0;
	double after = 0.0;
	for ( size_t i = s.size(); i-- > 0; ) {
		if ( sigmaIsUsable( s[i] ) ) {
			after = fabs( s[i] );
			continue;
		}
		double b = before[i];
		s[i] = b == 0.0 ? after : after == 0.0 ? b : b / 2 + after / 2;
		filled++;
	}
	return filled;
}

// Mean of row's usable sigmas over points [start, end); dflt when the range
// holds none.
static double meanSigma( const KineticTrace& k, int row, int start, int end, double dflt ) {
	if ( start < 0 ) start = 0;
	if ( end > k.cols ) end = k.cols;
	double sum = 0.0;
	int n = 0;
	for ( int t = start; t < end; t++ ) {
		double s = k.sigma[(size_t)t * k.rows + row];
		if ( !sigmaIsUsable( s ) ) continue;
		sum += s;
		n++;
	}
	return n ? sum / n : dflt;
}

double KineticTrace::getSigma( int timeIndex, int row, int type, double dflt ) {
	double result = dflt;
	switch ( type ) {
	case NT_Sigma:
		if ( sigma ) {
			assert( timeIndex >= 0 && timeIndex < cols && row >= 0 && row < rows );
			double s = sigma[(size_t)timeIndex * rows + row];
			// Without a usable sigma of its own, a point takes its neighbours'.
			if ( !sigmaIsUsable( s ) ) getSigmasOfRow( row, timeIndex, 1, &s, 0.0 );
			if ( s != 0.0 ) result = s;
		}
		break;
	case NT_SigmaAvg:
		if ( sigma ) result = meanSigma( *this, row, timeIndex, cols, dflt );
		break;
	case NT_SigmaAvgExternal:
	case NT_SigmaAvgAFit:
	case NT_SigmaAvgAFitFamily:
		if ( properties.has( sigmaKeyFor( type ) ) ) {
			double s = properties.getD( sigmaKeyFor( type ), dflt );
			if ( sigmaIsUsable( s ) ) result = s;
		}
		break;
	case NT_MaxData: {
		double top = -DBL_MAX;
		for ( int t = 0; t < cols; t++ )
			top = fmax( top, data[(size_t)t * rows + row] );
		if ( cols > 0 && sigmaIsUsable( top ) ) result = top;
		break;
	}
	}
	// Only a default of 0 reads as 1.0 (no division).
	return result == 0.0 ? 1.0 : result;
}

int KineticTrace::getSigmasOfRow( int row, int start, int count, double* out, double dflt ) {
	assert( !sigma || ( row >= 0 && row < rows ) );
	std::vector<double> s( sigma ? (size_t)cols : 0 );
	for ( size_t t = 0; t < s.size(); t++ )
		s[t] = sigma[t * rows + row];
	const int any = !s.empty() && sigmaFillGaps( s ) >= 0;
	for ( int j = 0; j < count; j++ ) {
		const int t = start + j;
		out[j] = any && t >= 0 && t < cols ? s[(size_t)t] : dflt;
	}
	return any;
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
	std::string reason;
	return saveText( fileName, row, step, reason );
}

int KineticTrace::saveText( const char* fileName, int row, double step, std::string& reason ) {
	if ( !fileName ) {
		reason = "No file name was given.";
		return 0;
	}
	return writeFileWhole(
	    fileName, [&]( FILE* f ) { return writeText( f, row, step ); }, reason );
}

int KineticTrace::writeText( FILE* f, int row, double step ) {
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
	return !ferror( f );
}
