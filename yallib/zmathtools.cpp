// Free mathematical routines (see the header for the conventions).
//
// Sections: integers and angles, statistics, correlation and regression,
// Fourier power, curves and grids, geometry, hull and polygons, rotation
// arrays.
#include "zmathtools.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Two pi in double and float; the degree conversions and the angle normalisers step by these
// turns.
const double TWO_PI_D = 6.283185307179586;
const float TWO_PI_F = 6.2831855f;

} // namespace

// ==== integers and angles ====================================================

int zmathIsPow2( int x ) {
	// u & (u - 1) clears the lowest set bit, so it is zero only when at most one bit is set; 0 and
	// INT_MIN therefore also give 1.
	unsigned u = (unsigned)x;
	return ( u & ( u - 1u ) ) == 0u ? 1 : 0;
}

int zmathNextPow2( int x ) {
	// Results start at 2: inputs below 3, zero and negatives included, give 2. Inputs above 2^30
	// give 0 because the next power, 2^31, does not fit an int. Example: x = 5 doubles p from 2 to
	// 4 to 8.
	if ( x < 3 ) return 2;
	if ( x > ( 1 << 30 ) ) return 0;
	int p = 2;
	while ( p < x )
		p <<= 1;
	return p;
}

double zmathDegToRadD( double x ) {
	return x / 360.0 * TWO_PI_D;
}
float zmathDegToRadF( float x ) {
	return x / 360.0f * TWO_PI_F;
}
double zmathRadToDegD( double x ) {
	return x / TWO_PI_D * 360.0;
}
float zmathRadToDegF( float x ) {
	return x / TWO_PI_F * 360.0f;
}

int zmathRoundToInt( double x ) {
	// Halves round upward, negatives too: 2.5 gives 3, and -2.5 gives floor -3 plus 1, i.e. -2.
	double f = floor( x );
	return x - f >= 0.5 ? (int)f + 1 : (int)f;
}

int zmathRoundToInt( float x ) {
	float f = floorf( x );
	return x - f >= 0.5f ? (int)f + 1 : (int)f;
}

namespace {

// The normalising loops step by one turn. An angle so large that a step no
// longer changes it would loop for ever, and a huge one for very long, so
// such angles are first reduced with fmod; infinities and NaN give NaN.
template <class T> bool angleReduce( T& a, T twoPi ) {
	if ( !std::isfinite( a ) ) {
		a = T( NAN );
		return false;
	}
	// Below this bound the loops take at most about 100000 steps; above it fmod leaves a value
	// within one turn of zero, keeping its sign.
	if ( std::fabs( a ) > twoPi * T( 100000 ) ) a = T( fmod( (double)a, (double)twoPi ) );
	return true;
}

template <class T> T angleSubtractThenAdd( T a, T twoPi ) {
	if ( !angleReduce( a, twoPi ) ) return a;
	// The result lies in [0, 2π], and a value of exactly one turn stays one turn. Example: -1
	// rises once to 2π - 1 ≈ 5.2832.
	while ( a > twoPi )
		a -= twoPi;
	while ( a < 0 )
		a += twoPi;
	return a;
}

} // namespace

double zmathAngleNormalizeD( double a ) {
	return angleSubtractThenAdd( a, TWO_PI_D );
}
float zmathAngleNormalizeF( float a ) {
	return angleSubtractThenAdd( a, TWO_PI_F );
}

float zmathAngleNormalize( float a ) {
	if ( !angleReduce( a, TWO_PI_F ) ) return a;
	// Same range as zmathAngleNormalizeF with the loops in the other order; a value raised from
	// below 0 ends below one turn, so the second loop then does nothing.
	while ( a < 0 )
		a += TWO_PI_F;
	while ( a > TWO_PI_F )
		a -= TWO_PI_F;
	return a;
}

// ==== statistics =============================================================

int doubleCompare( const void* a, const void* b ) {
	// The sign of the difference gives the order; a NaN compares equal to everything.
	double d = *(const double*)a - *(const double*)b;
	return d < 0 ? -1 : ( d > 0 ? 1 : 0 );
}

int floatCompare( const void* a, const void* b ) {
	float d = *(const float*)a - *(const float*)b;
	return d < 0 ? -1 : ( d > 0 ? 1 : 0 );
}

int intCompare( const void* a, const void* b ) {
	// Subtracting as unsigned avoids signed overflow; the wrapped difference converted back has
	// the right sign whenever the true difference fits in an int.
	return (int)( (unsigned)*(const int*)a - (unsigned)*(const int*)b );
}

int intCompareDescending( const void* a, const void* b ) {
	// Arguments are swapped, which puts the largest first.
	return (int)( (unsigned)*(const int*)b - (unsigned)*(const int*)a );
}

namespace {

// E: element type, W: work (sort) type, R: result type. The median is formed
// in R, the mean and deviation are accumulated in double.
template <class E, class W, class R>
void statsT( E* x, W* work, int n, R* mean, R* median, R* stddev, int ( *cmp )( const void*, const void* ) ) {
	// Empty input yields zeros for every requested result.
	assert( n >= 0 );
	if ( n == 0 ) {
		if ( mean ) *mean = 0;
		if ( median ) *median = 0;
		if ( stddev ) *stddev = 0;
		return;
	}
	// A given work buffer is always filled and sorted, even when no median is asked for, so the
	// caller gets the sorted values; without one, a temporary vector serves the median.
	if ( median || work ) {
		std::vector<W> temp;
		W* w = work;
		if ( !w ) {
			temp.resize( n );
			w = temp.data();
		}
		for ( int i = 0; i < n; i++ )
			w[i] = W( x[i] );
		qsort( w, n, sizeof( W ), cmp );
		// Even counts average the two middle values: 3, 1, 2, 4 sorts to 1, 2, 3, 4 and gives (2 +
		// 3) * 0.5 = 2.5.
		if ( median ) {
			*median = ( n % 2 ) ? R( w[n / 2] ) : ( R( w[n / 2 - 1] ) + R( w[n / 2] ) ) * R( 0.5 );
		}
	}
	if ( mean || stddev ) {
		double sum = 0.0;
		for ( int i = 0; i < n; i++ )
			sum += (double)x[i];
		double m = sum / n;
		if ( mean ) *mean = R( m );
		// The sample deviation divides by n - 1; a single value divides by 1 instead, which gives
		// 0. Example: 1, 2, 3 has mean 2 and squares summing to 2, so the deviation is sqrt(2 / 2)
		// = 1.
		if ( stddev ) {
			double ss = 0.0;
			for ( int i = 0; i < n; i++ )
				ss += ( x[i] - m ) * ( x[i] - m );
			*stddev = R( n > 1 ? sqrt( ss / ( n - 1 ) ) : sqrt( ss ) );
		}
	}
}

} // namespace

void zmathStatsD( double* x, double* work, int n, double* mean, double* median, double* stddev ) {
	statsT( x, work, n, mean, median, stddev, doubleCompare );
}
void zmathStatsF( float* x, float* work, int n, float* mean, float* median, float* stddev ) {
	statsT( x, work, n, mean, median, stddev, floatCompare );
}
void zmathStatsI( int* x, int* work, int n, float* mean, float* median, float* stddev ) {
	statsT( x, work, n, mean, median, stddev, intCompare );
}
// Byte and short inputs are widened into int work so one comparator serves every integer kind; the
// work array must hold n ints.
void zmathStatsUB( unsigned char* x, int* work, int n, float* mean, float* median, float* stddev ) {
	statsT( x, work, n, mean, median, stddev, intCompare );
}
void zmathStatsSB( signed char* x, int* work, int n, float* mean, float* median, float* stddev ) {
	statsT( x, work, n, mean, median, stddev, intCompare );
}
void zmathStatsUS( unsigned short* x, int* work, int n, float* mean, float* median, float* stddev ) {
	statsT( x, work, n, mean, median, stddev, intCompare );
}
void zmathStatsSS( short* x, int* work, int n, float* mean, float* median, float* stddev ) {
	statsT( x, work, n, mean, median, stddev, intCompare );
}

double zmathMedianI( int* h, int n, int total ) {
	// h is a histogram; the result is the fractional bin position where the running count first
	// reaches half the total, with bin i spanning i to i + 1.
	if ( n <= 0 ) return 0.0;
	double all = total;
	// total -1 asks for the total to be summed from h; any other value is used as given.
	if ( total == -1 ) {
		all = 0.0;
		for ( int i = 0; i < n; i++ )
			all += h[i];
	}
	double half = all * 0.5;
	double sum = 0.0;
	for ( int i = 0; i < n; i++ ) {
		sum += h[i];
		// Interpolates inside the bin that crosses half. Example: h = {1, 3} gives half 2; bin 1
		// ends at 4, so the result is 1 + (2 - 1) / 3 ≈ 1.33.
		if ( sum >= half ) return i + ( half - ( sum - h[i] ) ) / h[i];
	}
	return 0.0;
}

double zmathEnclosedMean( int* h, int n, int center, double fraction ) {
	if ( n < 1 ) return 0.0;
	assert( center >= 0 && center < n );
	// 64-bit sums: the counts of a large histogram times bin indices overflow int
	long long total = 0;
	for ( int i = 0; i < n; i++ )
		total += h[i];
	// The window around center grows one bin to each side per step, clipped at the ends, until its
	// count exceeds fraction of the total; the result is the count-weighted mean bin index inside
	// it. Example: h = {1, 2, 1}, center 1, fraction 0.5: threshold 2, the first step gives count
	// 4 and weighted sum 4, so 1.0.
	long long threshold = (long long)( total * fraction );
	long long count = h[center];
	long long weighted = (long long)center * h[center];
	for ( int j = 1; j < n; j++ ) {
		if ( center - j >= 0 ) {
			count += h[center - j];
			weighted += (long long)( center - j ) * h[center - j];
		}
		if ( center + j < n ) {
			count += h[center + j];
			weighted += (long long)( center + j ) * h[center + j];
		}
		if ( count > threshold ) return (double)weighted / (double)count;
	}
	// Reached when the window never exceeds the threshold, e.g. for fraction 1 or more, and
	// whenever n is 1, since the loop then does not run.
	return 0.0;
}

// ==== correlation and regression =============================================

namespace {

template <class E, class S> S pearsonT( E* x, E* y, int n ) {
	// One pass of raw sums; the correlation is (n Σxy - Σx Σy) / sqrt((n Σyy - (Σy)²)(n Σxx -
	// (Σx)²)), so constant x or y makes the denominator zero.
	S sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
	for ( int i = 0; i < n; i++ ) {
		S a = S( x[i] ), b = S( y[i] );
		sx += a;
		sy += b;
		sxx += a * a;
		syy += b * b;
		sxy += a * b;
	}
	S nn = S( n );
	return ( nn * sxy - sx * sy ) / std::sqrt( ( nn * syy - sy * sy ) * ( nn * sxx - sx * sx ) );
}

} // namespace

double zmathPearsonI( int* x, int* y, int n ) {
	// Integer inputs are converted to double before multiplying, so products of large ints do not
	// overflow.
	return pearsonT<int, double>( x, y, n );
}
double zmathPearsonD( double* x, double* y, int n ) {
	return pearsonT<double, double>( x, y, n );
}
float zmathPearsonF( float* x, float* y, int n ) {
	// The float version sums in float throughout.
	return pearsonT<float, float>( x, y, n );
}

bool zmathLinearRegression2f( FVec2* p, int n, float& intercept, float& slope, float& r ) {
	float sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
	for ( int i = 0; i < n; i++ ) {
		sx += p[i].x;
		sy += p[i].y;
		sxx += p[i].x * p[i].x;
		syy += p[i].y * p[i].y;
		sxy += p[i].x * p[i].y;
	}
	// Besides needing points, this rejects data whose x or y values sum to zero, such as x = -1
	// and 1, or whose squares sum to zero.
	if ( !( n > 0 && syy != 0 && sy != 0 && sx != 0 && sxx != 0 ) ) return false;
	float fn = (float)n;
	// Least-squares fit. Example: (1, 2) and (2, 4) give sums 3, 6, 5, 10 for x, y, xx, xy, so
	// slope (20 - 18) / (10 - 9) = 2, intercept 3 - 2 * 1.5 = 0, and r = 1.
	slope = ( fn * sxy - sx * sy ) / ( fn * sxx - sx * sx );
	intercept = sy / fn - slope * sx / fn;
	r = ( fn * sxy - sx * sy ) / ( std::sqrt( fn * syy - sy * sy ) * std::sqrt( fn * sxx - sx * sx ) );
	return true;
}

double zmathMaxVecD( double* p, int n, int stride ) {
	assert( n >= 0 );
	double best = -1.7976931348623157e308;
	// stride is in bytes; each value is copied out with memcpy, so it need not be aligned. With n
	// = 0 the starting value is returned.
	const char* base = (const char*)p;
	for ( int i = 0; i < n; i++ ) {
		double v;
		memcpy( &v, base + (long long)i * stride, sizeof v );
		if ( v > best ) best = v;
	}
	return best;
}

// ==== Fourier power ==========================================================

namespace {

// The table is shared by all calls; a call with a different n frees and rebuilds it, so
// alternating sizes rebuild it every time.
float* lookup = nullptr; // n/2 rows of n (cos, sin) pairs, owned
int lastTimeCount = 0;   // the n the table was built for

} // namespace

void zmathFourierPower( float* x, int n, float* power ) {
	if ( n < 2 ) return;
	int rows = n / 2;
	if ( !lookup || n != lastTimeCount ) {
		delete[] lookup;
		lookup = new float[(size_t)rows * n * 2];
		lastTimeCount = n;
		// Entry (k, t) holds the cos and sin of 2π k t / n: c grows by 2π per row and s by 1/n per
		// column, both accumulated in float.
		float step = 1.0f / (float)n;
		float c = 0.0f;
		for ( int k = 0; k < rows; k++ ) {
			float s = 0.0f;
			for ( int t = 0; t < n; t++ ) {
				float* e = lookup + ( (size_t)k * n + t ) * 2;
				e[0] = std::cos( c * s );
				e[1] = std::sin( c * s );
				s += step;
			}
			c += TWO_PI_F;
		}
	}
	// power[k] is the squared magnitude of the k-th discrete Fourier sum for k from 0 to n/2 - 1,
	// so power must hold n/2 floats; n below 2 writes nothing.
	for ( int k = 0; k < rows; k++ ) {
		float re = 0.0f, im = 0.0f;
		const float* e = lookup + (size_t)k * n * 2;
		for ( int t = 0; t < n; t++ ) {
			re += x[t] * e[2 * t];
			im += x[t] * e[2 * t + 1];
		}
		power[k] = re * re + im * im;
	}
}

// ==== curves and grids =======================================================

float zmathSigmoid( float x ) {
	// Logistic curve: 0.5 at x = 0, tending to 0 below and 1 above.
	return 1.0f / ( std::exp( -x ) + 1.0f );
}

float zmathSigmoidFittedCurve( float x, float x0, float y0, float x1, float y1, float frac, float k ) {
	float dx = x1 - x0, dy = y1 - y0;
	// xc lies frac of the way from x0 to x1 and w is its distance to the nearer end, so k sets
	// steepness relative to that half-width. Example: x0 = 0, x1 = 10, frac 0.3 gives xc = 3 and w
	// = 3.
	float xc = frac * dx + x0;
	float w = std::fmin( std::fabs( dx * frac ), std::fabs( dx * ( 1.0f - frac ) ) );
	float e = std::exp( -( ( x - xc ) * k / w ) );
	return ( y0 + dy / 2.0f ) + ( dy / 2.0f ) * 1.0f / ( e + 1.0f );
}

float zmathBumpFunction( float x, float y, float a, float cx, float cy, float k ) {
	// Gaussian bump of height a at (cx, cy); k scales the y direction, so k > 1 narrows it in y.
	return a * std::exp( -( ( x - cx ) * ( x - cx ) + k * ( y - cy ) * ( y - cy ) ) );
}

void zmath2DCubicSpline( FVec3 p0, FVec3 p1, FVec3 p2, FVec3 p3, FVec2* c ) {
	// Only x and y of each point are used. The four coefficients are fixed combinations whose sum
	// equals p0: a's weights add to 2 - 9 + 12 - 4 = 1, and those of b, d and e each add to 0.
	FVec2 a( p0.x, p0.y ), b( p1.x, p1.y ), d( p2.x, p2.y ), e( p3.x, p3.y );
	c[0] = a * 2 - b * 2 + d + e;
	c[1] = b * 9 - a * 9 - d * 5 - e * 4;
	c[2] = a * 12 - b * 12 + d * 8 + e * 5;
	c[3] = b * 5 - a * 4 - d * 4 - e * 2;
}

void zmathDiffusion( float* src, float* dst, int w, int h, float rate ) {
	if ( w <= 0 || h <= 0 ) return;
	// dst starts as a copy and both passes read differences from src, so the vertical pass does
	// not see the horizontal pass's changes.
	memcpy( dst, src, sizeof( float ) * (size_t)w * h );
	// One buffer of the longer side's length serves both passes.
	std::vector<float> f( w > h ? w : h );
	for ( int y = 0; y < h; y++ ) {
		const float* row = src + (size_t)y * w;
		float* out = dst + (size_t)y * w;
		for ( int x = 0; x < w - 1; x++ )
			f[x] = row[x + 1] - row[x];
		// f[x] - f[x - 1] is the second difference row[x+1] - 2 row[x] + row[x-1]; the first and
		// last columns keep their values in this pass. Example: row 0, 0, 1, 0, 0 with rate 0.25
		// becomes 0, 0.25, 0.5, 0.25, 0.
		for ( int x = 1; x < w - 1; x++ )
			out[x] = ( f[x] - f[x - 1] ) * rate + out[x];
	}
	for ( int x = 0; x < w; x++ ) {
		for ( int y = 0; y < h - 1; y++ )
			f[y] = src[(size_t)( y + 1 ) * w + x] - src[(size_t)y * w + x];
		for ( int y = 1; y < h - 1; y++ ) {
			float& out = dst[(size_t)y * w + x];
			out = ( f[y] - f[y - 1] ) * rate + out;
		}
	}
}

// ==== geometry ===============================================================

DVec2 zmathWorldCoordToNormalizedScreenD( DMat4& m, DVec3 p ) {
	DVec4 v = m.mul( DVec4( p.x, p.y, p.z, 1.0 ) );
	// Divides by w for the perspective and maps -1..1 to 0..1 on both axes.
	return DVec2( ( v.x / v.w + 1.0 ) * 0.5, ( v.y / v.w + 1.0 ) * 0.5 );
}

FVec2 zmathWorldCoordToNormalizedScreenF( FMat4& m, FVec3 p ) {
	FVec4 v = m.mul( FVec4( p.x, p.y, p.z, 1.0f ) );
	return FVec2( ( v.x / v.w + 1.0f ) * 0.5f, ( v.y / v.w + 1.0f ) * 0.5f );
}

FVec3 zmathLinePlaneIntersect( FVec3 q, FVec3 nrm, FVec3 a, FVec3 b ) {
	FVec3 dir = b - a;
	// The plane passes through q with normal nrm; the line is a + t(b - a) with t not limited to
	// 0..1, so the point may lie beyond a or b. A line nearly parallel to the plane returns the
	// origin.
	float den = dir.dot( nrm );
	if ( std::fabs( den ) > 1.1920929e-7f ) return a + dir * ( ( q - a ).dot( nrm ) / den );
	return FVec3::Origin;
}

namespace {

template <class V> V& atStride( V* base, int i, int stride ) {
	// Steps i * stride bytes, so arrays of larger structs can be walked by their FVec3 member.
	return *(V*)( (char*)base + (long long)i * stride );
}

float det3( const float m[3][3] ) {
	// Cofactor expansion along the first row.
	return m[0][0] * ( m[1][1] * m[2][2] - m[1][2] * m[2][1] ) -
	       m[0][1] * ( m[1][0] * m[2][2] - m[1][2] * m[2][0] ) +
	       m[0][2] * ( m[1][0] * m[2][1] - m[1][1] * m[2][0] );
}

} // namespace

FVec3 zmathClosestApproach( int n, FVec3* a, int a_stride, FVec3* d, int d_stride ) {
	float A[3][3] = { { (float)n, 0, 0 }, { 0, (float)n, 0 }, { 0, 0, (float)n } };
	float rhs[3] = { 0, 0, 0 };
	for ( int i = 0; i < n; i++ ) {
		FVec3& di = atStride( d, i, d_stride );
		const FVec3& ai = atStride( a, i, a_stride );
		// Directions are normalised in place, so the caller's d array is changed; a zero direction
		// stays zero, and its line then counts as the point a_i.
		if ( di.mag() > 0 ) di = di / di.mag();
		float dv[3] = { di.x, di.y, di.z };
		for ( int r = 0; r < 3; r++ ) {
			for ( int c = 0; c < 3; c++ )
				A[r][c] -= dv[r] * dv[c];
		}
		// t = (I - d dᵀ) a. Example: the x-axis through the origin and a z-parallel line through
		// (0, 1, 0) give A = diag(1, 2, 1) and rhs (0, 1, 0), so p = (0, 0.5, 0).
		FVec3 t = ai - di * di.dot( ai );
		rhs[0] += t.x;
		rhs[1] += t.y;
		rhs[2] += t.z;
	}
	// Cramer's rule: replace one column at a time by the right side
	float det = det3( A );
	float p[3];
	for ( int c = 0; c < 3; c++ ) {
		float M[3][3];
		memcpy( M, A, sizeof M );
		for ( int r = 0; r < 3; r++ )
			M[r][c] = rhs[r];
		p[c] = det3( M ) / det;
	}
	return FVec3( p[0], p[1], p[2] );
}

float zmathPointPlaneCollF( FVec3& p, FVec3& q, FVec3& nrm ) {
	// Depth of p behind the plane through q with normal nrm: positive when p lies on the side nrm
	// points away from, 0 otherwise.
	float s = ( p - q ).dot( nrm );
	return s < 0 ? -s : 0.0f;
}

double zmathPointPlaneCollD( DVec3& p, DVec3& q, DVec3& nrm ) {
	double s = ( p - q ).dot( nrm );
	return s < 0 ? -s : 0.0;
}

double zmathSpherePolyCollD( DVec3& c, DVec3& q, DVec3& nrm, double r, int n, DVec3* e, DVec3* en,
                             DVec3& out_normal ) {
	// s is the centre's distance from the plane minus r; contact needs -2r < s < 0, i.e. the
	// sphere straddles the plane.
	double s = ( c - q ).dot( nrm ) - r;
	if ( !( -2.0 * r < s && s < 0.0 ) ) return 0.0;
	int edge = -1;
	for ( int i = 0; i < n; i++ ) {
		double m = ( c - e[i] ).dot( en[i] );
		// A centre more than r outside any edge misses the polygon; a centre outside an edge but
		// within r marks that edge, and the last such edge is kept.
		if ( m < -r ) return 0.0;
		if ( m < 0 ) edge = i;
	}
	// With no marked edge the contact is with the face: the plane normal is reported and s is
	// returned as a negative depth.
	if ( edge < 0 ) {
		out_normal = nrm;
		return s;
	}
	DVec3 u = c - e[edge];
	DVec3 g = e[( edge + 1 ) % n] - e[edge];
	g.normalize();
	// Edge contact: w is the part of c - e[edge] perpendicular to the edge toward e[edge + 1],
	// wrapping to e[0]; its length minus r is returned and its direction becomes the normal.
	DVec3 w = u - g * u.dot( g );
	double len = w.mag();
	out_normal = w / len;
	return len - r;
}

FVec3 zmathPointToLineSegment( FVec3 a, FVec3 d, FVec3 p ) {
	// Returns the vector from the nearest point of the segment a to a + d onto p, with the
	// projection clamped to the ends. Example: a = 0, d = (2, 0, 0), p = (1, 1, 0) gives t = 0.5
	// and (0, 1, 0).
	float t = ( p - a ).dot( d ) / d.dot( d );
	if ( t < 0 ) return p - a;
	if ( t > 1 ) return p - ( a + d );
	return p - ( a + d * t );
}

float zmathDistancePointToLine( FVec3 a, FVec3 b, FVec3 p ) {
	FVec3 ab = b - a;
	// Distance to the infinite line through a and b: the parallelogram area |ab × (a - p)| divided
	// by the base length.
	return ab.cross( a - p ).mag() / ab.mag();
}

int zmathCircleFromPoints( FVec2* p, FVec2& center, float& radius ) {
	// The centre lies on both perpendicular bisectors, mid01 + s·n01 and mid12 + u·n12; M holds
	// n01 and n12, and s comes from its inverse. M is singular when the points are collinear,
	// since the two normals are then parallel.
	FVec2 mid01 = ( p[0] + p[1] ) * 0.5f;
	FVec2 mid12 = ( p[1] + p[2] ) * 0.5f;
	FVec2 n01( -( p[1].y - p[0].y ), p[1].x - p[0].x );
	FVec2 n12( -( p[2].y - p[1].y ), p[2].x - p[1].x );
	FMat2 M;
	M.m[0] = n01.x;
	M.m[1] = n01.y;
	M.m[2] = n12.x;
	M.m[3] = n12.y;
	if ( !M.inverse() ) return 0;
	FVec2 delta = mid12 - mid01;
	float s = M( 0, 0 ) * delta.x + M( 0, 1 ) * delta.y;
	center = mid01 + n01 * s;
	radius = ( center - p[0] ).mag();
	return 1;
}

// ==== hull and polygons ======================================================

int pointCompare( const void* a, const void* b ) {
	// Orders by x, then by y; the hull relies on this order.
	const FVec2* p = (const FVec2*)a;
	const FVec2* q = (const FVec2*)b;
	if ( p->x < q->x ) return -1;
	if ( p->x > q->x ) return 1;
	if ( p->y < q->y ) return -1;
	if ( p->y > q->y ) return 1;
	return 0;
}

namespace {

// > 0 when c lies left of the line from a to b
float isLeft( const FVec2& a, const FVec2& b, const FVec2& c ) {
	// Twice the signed area of triangle a, b, c: zero when collinear, negative when c lies to the
	// right.
	return ( b.x - a.x ) * ( c.y - a.y ) - ( c.x - a.x ) * ( b.y - a.y );
}

} // namespace

int zmathConvexHull2D( FVec2* p, int n, FVec2* hull ) {
	assert( n >= 1 );
	// The sort reorders the caller's points. hull receives a closed polygon with its first point
	// repeated at the end, so it needs room for n + 1 points.
	qsort( p, n, sizeof( FVec2 ), pointCompare );
	int top = -1;
	const int minmin = 0, maxmax = n - 1;
	// minmax is the last point with the smallest x, which has the largest y among them; maxmin
	// below is the first point with the largest x.
	int minmax = 0;
	while ( minmax + 1 < n && p[minmax + 1].x == p[0].x )
		minmax++;
	// When all points share one x, the hull is the vertical segment, given as min, max (when
	// distinct), min; a single point gives 2 entries.
	if ( minmax == n - 1 ) {
		hull[++top] = p[minmin];
		if ( p[minmax].y != p[minmin].y ) hull[++top] = p[minmax];
		hull[++top] = p[minmin];
		return top + 1;
	}
	int maxmin = n - 1;
	while ( maxmin - 1 >= 0 && p[maxmin - 1].x == p[n - 1].x )
		maxmin--;

	// lower chain
	hull[++top] = p[minmin];
	for ( int i = minmax + 1; i <= maxmin; i++ ) {
		// Points on or left of the line minmin to maxmin lie above the lower chain and are
		// skipped; the while pops points that do not make a strict left turn, which keeps the
		// chain counterclockwise.
		if ( i < maxmin && isLeft( p[minmin], p[maxmin], p[i] ) >= 0 ) continue;
		while ( top > 0 && isLeft( hull[top - 1], hull[top], p[i] ) <= 0 )
			top--;
		hull[++top] = p[i];
	}
	// Adds the top point of the right-hand vertical edge when several points share the largest x.
	if ( maxmax != maxmin ) hull[++top] = p[maxmax];

	// upper chain
	int bottom = top;
	// The same walk runs back from right to left against the line maxmax to minmax. Example:
	// square (0,0), (0,1), (1,0), (1,1) gives (0,0), (1,0), (1,1), (0,1), (0,0) and returns 5.
	for ( int i = maxmin - 1; i >= minmax; i-- ) {
		if ( i > minmax && isLeft( p[maxmax], p[minmax], p[i] ) >= 0 ) continue;
		while ( top > bottom && isLeft( hull[top - 1], hull[top], p[i] ) <= 0 )
			top--;
		hull[++top] = p[i];
	}
	if ( minmax != minmin ) hull[++top] = p[minmin];
	return top + 1;
}

int zmathAreaConvex2DPolygonI( IVec2* p, int n ) {
	// Shoelace sum in 64-bit; the absolute value makes the winding direction irrelevant and the
	// halving truncates: triangle (0,0), (1,0), (0,1) has doubled area 1 and returns 0.
	long long sum = 0;
	for ( int i = 0; i < n; i++ ) {
		const IVec2& a = p[i];
		const IVec2& b = p[( i + 1 ) % n];
		sum += (long long)a.x * b.y - (long long)b.x * a.y;
	}
	return (int)( ( sum < 0 ? -sum : sum ) / 2 );
}

int zmathLineSegmentIntersect( float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                               float& ix, float& iy ) {
	float dx = x2 - x1, dy = y2 - y1;
	float den = dx * ( y4 - y3 ) - dy * ( x4 - x3 );
	// Parallel or collinear segments return 0.
	if ( den == 0 ) return 0;
	// t is the position along the second segment and s along the first; both must lie strictly
	// inside 0..1, so segments that only touch at an end do not count. Example: (0,0)-(2,2)
	// against (0,2)-(2,0): den = -8 and s = t = 0.5, giving (1, 1).
	float t = -( dx * ( y3 - y1 ) - dy * ( x3 - x1 ) ) / den;
	float s = ( ( x3 - x1 ) * ( y4 - y3 ) - ( y3 - y1 ) * ( x4 - x3 ) ) / den;
	if ( !( t > 0 && t < 1 && s > 0 && s < 1 ) ) return 0;
	ix = x1 + s * dx;
	iy = y1 + s * dy;
	return 1;
}

int zmathLineLineIntersect( FVec2 p1, FVec2 d1, FVec2 p2, FVec2 d2, float& t1, float& t2 ) {
	float det = d1.x * d2.y - d1.y * d2.x;
	// The near-parallel test is absolute on the cross product d1 × d2, so it depends on the
	// lengths of d1 and d2.
	if ( std::fabs( det ) < 1e-8f ) return 0;
	FVec2 delta = p1 - p2;
	// parameters of the meeting point on each line: p1 + t1·d1 = p2 + t2·d2
	t1 = ( d2.x * delta.y - d2.y * delta.x ) / det;
	// Example: p1 = (0,0), d1 = (1,0), p2 = (2,-1), d2 = (0,1) give det 1, delta (-2, 1), t1 = 2
	// and t2 = 1, meeting at (2, 0).
	t2 = ( d1.x * delta.y - d1.y * delta.x ) / det;
	return 1;
}

void zmathTransformVectorArray( float* src, float* dst, float* m, int n, int src_stride, int dst_stride ) {
	for ( int i = 0; i < n; i++ ) {
		const float* s = (const float*)( (const char*)src + (long long)i * src_stride );
		float* d = (float*)( (char*)dst + (long long)i * dst_stride );
		// m is read as a 4x4 with the translation in m[12..14] and applied to a point with w = 1
		// and no divide. x, y and z are read before writing, so src and dst may be the same array
		// with the same byte strides.
		float x = s[0], y = s[1], z = s[2];
		d[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
		d[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
		d[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
	}
}

// ==== rotation arrays ========================================================

namespace {

template <class M> M odeToMat4( const double* R, const double* pos ) {
	M m;
	for ( int i = 0; i < 3; i++ ) {
		for ( int j = 0; j < 3; j++ )
			m( i, j ) = R[4 * i + j];
		m( i, 3 ) = pos[i];
	}
	return m;
}

template <class M> void mat4ToOde( const M& m, double* R ) {
	for ( int i = 0; i < 3; i++ ) {
		for ( int j = 0; j < 3; j++ )
			R[4 * i + j] = m( i, j );
		// The fourth entry of each R row is written as 0.
		R[4 * i + 3] = 0.0;
	}
}

// The nine rotation entries of the quaternion x, y, z, w in storage order.
void quatRotationEntries( const float* q, float e[9] ) {
	// The diagonal uses the 1 - 2(...) form, which equals a rotation only for a unit quaternion.
	float x = q[0], y = q[1], z = q[2], w = q[3];
	e[0] = 1 - 2 * ( y * y + z * z );
	e[1] = 2 * x * y - 2 * z * w;
	e[2] = 2 * x * z + 2 * y * w;
	e[3] = 2 * x * y + 2 * z * w;
	e[4] = 1 - 2 * ( x * x + z * z );
	e[5] = 2 * y * z - 2 * x * w;
	e[6] = 2 * x * z - 2 * y * w;
	e[7] = 2 * y * z + 2 * x * w;
	e[8] = 1 - 2 * ( x * x + y * y );
}

} // namespace

DMat4 zmathODERotPosToDMat4( double* R, double* pos ) {
	return odeToMat4<DMat4>( R, pos );
}
FMat4 zmathODERotPosToFMat4( double* R, double* pos ) {
	return odeToMat4<FMat4>( R, pos );
}
void zmathDMat4ToODE( DMat4& m, double* R ) {
	mat4ToOde( m, R );
}
void zmathFMat4ToODE( FMat4& m, double* R ) {
	mat4ToOde( m, R );
}

FQuat zmathODEQuatToFQaut( double* q ) {
	// q[0] is passed as the last constructor argument and q[1..3] as the first three.
	return FQuat( (float)q[1], (float)q[2], (float)q[3], (float)q[0] );
}

void zmathQuatPosToMat4( float* q, float* pos, FMat4& m ) {
	float e[9];
	quatRotationEntries( q, e );
	for ( int k = 0; k < 3; k++ ) {
		// The nine entries fill the first three slots of each group of four in storage order, with
		// each group's fourth set to 0; pos then fills m[12..14] and m[15] = 1.
		for ( int i = 0; i < 3; i++ )
			m.m[4 * k + i] = e[3 * k + i];
		m.m[4 * k + 3] = 0;
	}
	m.m[12] = pos[0];
	m.m[13] = pos[1];
	m.m[14] = pos[2];
	m.m[15] = 1;
}

void zmathQuatToMat3( float* q, FMat3& m ) {
	// All nine entries go to m.m in the same storage order.
	quatRotationEntries( q, m.m );
}

// Both bodies are empty: no floating-point exception state is changed.
void zmathActivateFPExceptions() {}
void zmathDeactivateFPExceptions() {}
