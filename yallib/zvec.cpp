// Geometry value types: the matrix algorithms (inverses, ortho-normalisation,
// pivot), the shared constants, the quaternion and the transform builders.
// Matrices are column-major: element (row, col) of order n is m[n·col + row].
//
// Sections: constants, order 2, order 3, order 4, quaternion, transforms.
#include "zvec.h"

#include <cmath>

// ==== constants ==============================================================

#define ZVEC3_DEFINE_CONSTANTS( V )                                                                          \
	const V V::Origin( 0, 0, 0 );                                                                            \
	const V V::XAxis( 1, 0, 0 );                                                                             \
	const V V::YAxis( 0, 1, 0 );                                                                             \
	const V V::ZAxis( 0, 0, 1 );                                                                             \
	const V V::XAxisMinus( -1, 0, 0 );                                                                       \
	const V V::YAxisMinus( 0, -1, 0 );                                                                       \
	const V V::ZAxisMinus( 0, 0, -1 )

ZVEC3_DEFINE_CONSTANTS( SVec3 );
ZVEC3_DEFINE_CONSTANTS( IVec3 );
ZVEC3_DEFINE_CONSTANTS( FVec3 );
ZVEC3_DEFINE_CONSTANTS( DVec3 );

#undef ZVEC3_DEFINE_CONSTANTS

const FMat3 FMat3::Identity;
const DMat3 DMat3::Identity;
const FMat4 FMat4::Identity;
const DMat4 DMat4::Identity;

// ==== order 2 ================================================================

namespace {

// (m11, −m10, −m01, m00)/d in storage order; unchanged when |d| < 1e-8.
template <class M> int inverse2( M& a ) {
	// The 2 × 2 inverse swaps the diagonal, negates the off-diagonal and divides by d. For
	// example, storage [2, 0, 0, 4] has d = 8 and becomes [0.5, 0, 0, 0.25].
	auto d = a.determinant();
	if ( std::fabs( d ) < 1e-8 ) return 0;
	// All four are copied before any write, because m[0] is still needed for the new m[3] after
	// m[0] has been overwritten.
	auto m0 = a.m[0], m1 = a.m[1], m2 = a.m[2], m3 = a.m[3];
	a.m[0] = m3 / d;
	a.m[1] = -m1 / d;
	a.m[2] = -m2 / d;
	a.m[3] = m0 / d;
	return 1;
}

} // namespace

int FMat2::inverse() {
	return inverse2( *this );
}
int DMat2::inverse() {
	return inverse2( *this );
}

// ==== order 3 ================================================================

template <class D, class T, class V> T ZMat3Base<D, T, V>::determinant() const {
	const ZMat3Base& a = *this;
	// Cofactor expansion along row 0.
	return a( 0, 0 ) * ( a( 1, 1 ) * a( 2, 2 ) - a( 1, 2 ) * a( 2, 1 ) ) -
	       a( 0, 1 ) * ( a( 1, 0 ) * a( 2, 2 ) - a( 1, 2 ) * a( 2, 0 ) ) +
	       a( 0, 2 ) * ( a( 1, 0 ) * a( 2, 1 ) - a( 1, 1 ) * a( 2, 0 ) );
}

template <class D, class T, class V> void ZMat3Base<D, T, V>::adjoint() {
	// The copy is needed because r is written in place while a is still being read.
	const ZMat3Base a = *this;
	ZMat3Base& r = *this;
	// r(i, j) is the cofactor of a(j, i)
	for ( int i = 0; i < 3; i++ ) {
		for ( int j = 0; j < 3; j++ ) {
			// Taking the rows and columns in cyclic order gives each cofactor its sign without a
			// (−1)^(i+j) factor. For i = 0, j = 1 this yields a(2,1)·a(0,2) − a(2,2)·a(0,1), the
			// signed cofactor of a(1,0).
			int r0 = ( j + 1 ) % 3, r1 = ( j + 2 ) % 3;
			int c0 = ( i + 1 ) % 3, c1 = ( i + 2 ) % 3;
			r( i, j ) = a( r0, c0 ) * a( r1, c1 ) - a( r0, c1 ) * a( r1, c0 );
		}
	}
}

template <class D, class T, class V> int ZMat3Base<D, T, V>::inverse() {
	T d = determinant();
	// a negative determinant fails like a singular matrix
	if ( !( d >= D::minInverseDet ) ) return 0;
	// The adjugate divided by the determinant is the inverse.
	adjoint();
	this->div( d );
	return 1;
}

template <class D, class T, class V> void ZMat3Base<D, T, V>::orthoNormalize() {
	// Column 2 as given is discarded; w = u × col 1 and t = w × u rebuild a right-handed frame.
	// When column 1 is parallel to column 0, w stays zero, since normalize leaves zero vectors,
	// and so do columns 1 and 2.
	V u = col( 0 );
	u.normalize();
	V w = u.cross( col( 1 ) );
	w.normalize();
	V t = w.cross( u );
	t.normalize();
	setCol( 0, u );
	setCol( 1, t );
	setCol( 2, w );
}

// Built so that this × x equals v × x for any x.
template <class D, class T, class V> void ZMat3Base<D, T, V>::skewSymetric( const V& v ) {
	ZMat3Base& a = *this;
	a( 0, 0 ) = 0;
	a( 0, 1 ) = -v.z;
	a( 0, 2 ) = v.y;
	a( 1, 0 ) = v.z;
	a( 1, 1 ) = 0;
	a( 1, 2 ) = -v.x;
	a( 2, 0 ) = -v.y;
	a( 2, 1 ) = v.x;
	a( 2, 2 ) = 0;
}

// Explicit instantiation makes these out-of-line members available to other files for the float
// and double matrices.
template struct ZMat3Base<FMat3, float, FVec3>;
template struct ZMat3Base<DMat3, double, DVec3>;

// ==== order 4 ================================================================

template <class D, class T, class V2, class V3, class V4, class M3>
void ZMat4Base<D, T, V2, V3, V4, M3>::set( const M3& m3, const V3& t ) {
	// Row 3 is zeroed in columns 0 to 2 as the loop goes; column 3 then takes t and 1.
	ZMat4Base& a = *this;
	for ( int i = 0; i < 3; i++ ) {
		for ( int j = 0; j < 3; j++ )
			a( i, j ) = m3( i, j );
		a( 3, i ) = 0;
	}
	a( 0, 3 ) = t.x;
	a( 1, 3 ) = t.y;
	a( 2, 3 ) = t.z;
	a( 3, 3 ) = 1;
}

template <class D, class T, class V2, class V3, class V4, class M3>
int ZMat4Base<D, T, V2, V3, V4, M3>::inverse() {
	const ZMat4Base& a = *this;
	ZMat4Base result;
	// Each column k of the inverse solves a·x = e_k on a fresh copy of a, so the elimination runs
	// four times. The answer goes into result, and *this, which a aliases, stays intact until the
	// end.
	for ( int k = 0; k < 4; k++ ) {
		// augmented system [a | e_k]
		T s[4][5];
		for ( int i = 0; i < 4; i++ ) {
			for ( int j = 0; j < 4; j++ )
				s[i][j] = a( i, j );
			s[i][4] = i == k ? 1 : 0;
		}
		for ( int c = 0; c < 4; c++ ) {
			// Partial pivoting: the row with the largest magnitude in column c is moved up.
			int p = c;
			for ( int r = c + 1; r < 4; r++ ) {
				if ( std::fabs( s[r][c] ) > std::fabs( s[p][c] ) ) p = r;
			}
			// Only an exactly zero pivot counts as singular; a tiny pivot is divided by.
			if ( s[p][c] == 0 ) {
				this->identity();
				return 0;
			}
			if ( p != c ) {
				for ( int j = 0; j < 5; j++ ) {
					T t = s[c][j];
					s[c][j] = s[p][j];
					s[p][j] = t;
				}
			}
			for ( int r = c + 1; r < 4; r++ ) {
				T f = s[r][c] / s[c][c];
				// Columns before c are already zero in these rows, so elimination starts at c.
				for ( int j = c; j < 5; j++ )
					s[r][j] -= f * s[c][j];
			}
		}
		if ( s[3][3] == 0 ) {
			this->identity();
			return 0;
		}
		T x[4];
		// Back substitution from the last row up, using the x values already solved below.
		for ( int r = 3; r >= 0; r-- ) {
			T sum = s[r][4];
			for ( int j = r + 1; j < 4; j++ )
				sum -= s[r][j] * x[j];
			x[r] = sum / s[r][r];
		}
		for ( int r = 0; r < 4; r++ )
			result( r, k ) = x[r];
	}
	*this = result;
	return 1;
}

template <class D, class T, class V2, class V3, class V4, class M3>
void ZMat4Base<D, T, V2, V3, V4, M3>::orthoNormalize() {
	ZMat4Base& a = *this;
	// The translation column and the bottom row are left untouched; only the upper-left 3 × 3 is
	// rebuilt.
	M3 r;
	for ( int i = 0; i < 3; i++ ) {
		for ( int j = 0; j < 3; j++ )
			r( i, j ) = a( i, j );
	}
	r.orthoNormalize();
	for ( int i = 0; i < 3; i++ ) {
		for ( int j = 0; j < 3; j++ )
			a( i, j ) = r( i, j );
	}
}

template <class D, class T, class V2, class V3, class V4, class M3>
void ZMat4Base<D, T, V2, V3, V4, M3>::pivot( const V3& axis, T angle ) {
	// m[12..15] is column 3 (the translation and w). It is saved, zeroed for the product and
	// written back, so the rotation, multiplied on the right, turns the object about its own axes.
	T keep[4];
	for ( int i = 0; i < 4; i++ ) {
		keep[i] = m[12 + i];
		m[12 + i] = 0;
	}
	this->cat( rotate3D( axis, angle ) );
	for ( int i = 0; i < 4; i++ )
		m[12 + i] = keep[i];
}

template struct ZMat4Base<FMat4, float, FVec2, FVec3, FVec4, FMat3>;
template struct ZMat4Base<DMat4, double, DVec2, DVec3, DVec4, DMat3>;

// a[i / 4][i % 4] goes to m[i], so each inner array is a column. a[3][0] lands in m[12], element
// (0, 3).
FMat4::FMat4( const double a[4][4] ) {
	for ( int i = 0; i < 16; i++ )
		m[i] = (float)a[i / 4][i % 4];
}

DMat4::DMat4( const FMat4& f ) {
	for ( int i = 0; i < 16; i++ )
		m[i] = f.m[i];
}

// ==== quaternion =============================================================

FQuat::FQuat( const FMat4& m ) {
	// With a positive trace t, w = √(t + 1)/2. The identity gives t = 3, r = 2, w = 1, f = 0.25
	// and x = y = z = 0.
	float t = m( 0, 0 ) + m( 1, 1 ) + m( 2, 2 );
	if ( t > 0 ) {
		float r = std::sqrt( t + 1 );
		w = r / 2;
		float f = 0.5f / r;
		x = ( m( 2, 1 ) - m( 1, 2 ) ) * f;
		y = ( m( 0, 2 ) - m( 2, 0 ) ) * f;
		z = ( m( 1, 0 ) - m( 0, 1 ) ) * f;
		return;
	}
	// Otherwise i is the largest diagonal element. For 180° about x, diag (1, −1, −1) gives i = 0,
	// r = 2, x = 1, and y, z and w are 0.
	int i = m( 0, 0 ) < m( 1, 1 ) ? 1 : 0;
	if ( m( 2, 2 ) > m( i, i ) ) i = 2;
	int j = ( i + 1 ) % 3, k = ( i + 2 ) % 3;
	float r = std::sqrt( m( i, i ) - ( m( j, j ) + m( k, k ) ) + 1 );
	// f = 0 avoids a division by zero when r is 0.
	float f = r == 0 ? 0 : 0.5f / r;
	float c[3];
	c[i] = r / 2;
	c[j] = ( m( j, i ) + m( i, j ) ) * f;
	c[k] = ( m( k, i ) + m( i, k ) ) * f;
	x = c[0];
	y = c[1];
	z = c[2];
	w = ( m( k, j ) - m( j, k ) ) * f;
}

// The result is a unit quaternion only when the axis has length 1.
void FQuat::fromAxisAngle( const FVec3& axis, float angle ) {
	float s = std::sin( angle / 2 );
	x = axis.x * s;
	y = axis.y * s;
	z = axis.z * s;
	w = std::cos( angle / 2 );
}

void FQuat::mul( const FQuat& q ) {
	// Hamilton product this·q, each component computed before any is stored.
	float nx = w * q.x + x * q.w + y * q.z - z * q.y;
	float ny = w * q.y - x * q.z + y * q.w + z * q.x;
	float nz = w * q.z + x * q.y - y * q.x + z * q.w;
	float nw = w * q.w - x * q.x - y * q.y - z * q.z;
	x = nx;
	y = ny;
	z = nz;
	w = nw;
}

FMat4 FQuat::mat() const {
	// r starts as the identity, so the fourth row and column stay (0, 0, 0, 1).
	FMat4 r;
	r( 0, 0 ) = 1 - 2 * ( y * y + z * z );
	r( 0, 1 ) = 2 * ( x * y - z * w );
	r( 0, 2 ) = 2 * ( x * z + y * w );
	r( 1, 0 ) = 2 * ( x * y + z * w );
	r( 1, 1 ) = 1 - 2 * ( x * x + z * z );
	r( 1, 2 ) = 2 * ( y * z - x * w );
	r( 2, 0 ) = 2 * ( x * z - y * w );
	r( 2, 1 ) = 2 * ( y * z + x * w );
	r( 2, 2 ) = 1 - 2 * ( x * x + y * y );
	return r;
}

void FQuat::normalize() {
	float m = mag();
	x /= m;
	y /= m;
	z /= m;
	w /= m;
}

void FQuat::toAxisAngle( FVec3& axis, float& angle ) {
	normalize();
	// rounding can leave |w| a hair above 1 after normalising; acos and sqrt
	// would then give not-a-number
	float cw = w > 1 ? 1 : ( w < -1 ? -1 : w );
	angle = 2 * std::acos( cw );
	float s = std::sqrt( 1 - cw * cw );
	// Near angle 0 (or 2π) the sine vanishes; the vector part is then used undivided. The identity
	// quaternion gives angle 0 and axis (0, 0, 0).
	if ( std::fabs( s ) < 0.0005f ) s = 1;
	axis = FVec3( x / s, y / s, z / s );
}

void FQuat::fromEulerAngles( float a, float b, float c ) {
	FQuat qy, qz;
	// this is set to qx first; each mul multiplies on the right, giving qx·qy·qz.
	fromAxisAngle( FVec3::XAxis, a );
	qy.fromAxisAngle( FVec3::YAxis, b );
	qz.fromAxisAngle( FVec3::ZAxis, c );
	mul( qy );
	mul( qz );
}

// ==== transforms =============================================================

namespace {

// The rotation about axis with cosine c and sine s in the upper-left 3 × 3 of
// an identity; the axis is normalised when its length is above 0.
template <class M, class V, class T> M axisAngle( const V& axis, T c, T s ) {
	T ax = axis.x, ay = axis.y, az = axis.z;
	// A zero axis skips the division; every off-diagonal term is then 0 and the 3 × 3 becomes c·I,
	// which is zero at a quarter turn.
	T len = std::sqrt( ax * ax + ay * ay + az * az );
	if ( len > 0 ) {
		ax /= len;
		ay /= len;
		az /= len;
	}
	T k = 1 - c;
	// M's default is the identity, so a 4 × 4 keeps its fourth row and column.
	M r;
	r( 0, 0 ) = k * ax * ax + c;
	r( 0, 1 ) = k * ax * ay - s * az;
	r( 0, 2 ) = k * ax * az + s * ay;
	r( 1, 0 ) = k * ax * ay + s * az;
	r( 1, 1 ) = k * ay * ay + c;
	r( 1, 2 ) = k * ay * az - s * ax;
	r( 2, 0 ) = k * ax * az - s * ay;
	r( 2, 1 ) = k * ay * az + s * ax;
	r( 2, 2 ) = k * az * az + c;
	return r;
}

// Diagonal (v.x, v.y, v.z) on the identity.
template <class M, class V> M scaleMatrix( const V& v ) {
	M r;
	r( 0, 0 ) = v.x;
	r( 1, 1 ) = v.y;
	r( 2, 2 ) = v.z;
	return r;
}

// Identity with the first values of the last column set.
template <class M, class T> M translateMatrix( int n, T x, T y, T z ) {
	// n selects the last column; for n = 3, x and y go into column 2 and z is ignored.
	M r;
	r( 0, n - 1 ) = x;
	r( 1, n - 1 ) = y;
	if ( n == 4 ) r( 2, n - 1 ) = z;
	return r;
}

} // namespace

FMat4 rotate3D( const FVec3& axis, float angle ) {
	return axisAngle<FMat4>( axis, std::cos( angle ), std::sin( angle ) );
}
DMat4 rotate3D( const DVec3& axis, double angle ) {
	return axisAngle<DMat4>( axis, std::cos( angle ), std::sin( angle ) );
}
FMat4 rotate3D( const FVec3& axis, const FVec3& cs ) {
	return axisAngle<FMat4>( axis, cs.x, cs.y );
}
DMat3 rotate3D_3x3( const DVec3& axis, double angle ) {
	return axisAngle<DMat3>( axis, std::cos( angle ), std::sin( angle ) );
}
// the cosine and sine are taken in double precision
FMat3 rotate3D_3x3( const FVec3& axis, float angle ) {
	return axisAngle<FMat3>( axis, (float)std::cos( (double)angle ), (float)std::sin( (double)angle ) );
}

FMat3 rotate3D_3x3_EulerAirplane( float a, float b, float c ) {
	// cat multiplies on the right, giving Ry(a)·Rx(b)·Rz(c).
	FMat3 r = rotate3D_3x3( FVec3::YAxis, a );
	r.cat( rotate3D_3x3( FVec3::XAxis, b ) );
	r.cat( rotate3D_3x3( FVec3::ZAxis, c ) );
	return r;
}

void mat3ToEulerAirplane( const FMat3& m, float& a, float& b, float& c ) {
	// For that product, m(1,2) = −sin b, the row-1 entries are cos b·sin c and cos b·cos c, and
	// column 2 holds sin a·cos b and cos a·cos b. The atan2 results are exact while cos b > 0; b
	// lies in [−π/2, π/2].
	a = std::atan2( m( 0, 2 ), m( 2, 2 ) );
	b = std::asin( -m( 1, 2 ) );
	c = std::atan2( m( 1, 0 ), m( 1, 1 ) );
}

FMat4 rotate3D_EulerAnglesMax( float a, float b, float c ) {
	float ca = std::cos( a ), sa = std::sin( a );
	float cb = std::cos( b ), sb = std::sin( b );
	float cc = std::cos( c ), sc = std::sin( c );
	FMat4 r;
	r( 0, 0 ) = ca * cb;
	r( 1, 0 ) = sb;
	r( 2, 0 ) = sa * cb;
	r( 0, 1 ) = sa * sc - ca * sb * cc;
	r( 1, 1 ) = cb * cc;
	r( 2, 1 ) = ca * sc - sa * sb * cc;
	r( 0, 2 ) = sa * cc + ca * sb * sc;
	r( 1, 2 ) = -cb * sc;
	r( 2, 2 ) = ca * cc + sa * sb * sc;
	// Column 0 is already of unit length, so orthoNormalize keeps it as it is and only rebuilds
	// columns 1 and 2.
	r.orthoNormalize();
	return r;
}

void mat4ToEulerAnglesMax( const FMat4& m, float& a, float& b, float& c ) {
	// Reads back from column 0 (cos a·cos b, sin b, sin a·cos b) and from row 1, as built above.
	a = std::atan2( m( 2, 0 ), m( 0, 0 ) );
	b = std::asin( m( 1, 0 ) );
	c = std::atan2( -m( 1, 2 ), m( 1, 1 ) );
}

FMat4 scale3D( const FVec3& v ) {
	return scaleMatrix<FMat4>( v );
}
DMat4 scale3D( const DVec3& v ) {
	return scaleMatrix<DMat4>( v );
}
FMat3 scale3D_3x3( const FVec3& v ) {
	return scaleMatrix<FMat3>( v );
}
DMat3 scale3D_3x3( const DVec3& v ) {
	return scaleMatrix<DMat3>( v );
}
FMat4 trans3D( float x, float y, float z ) {
	return translateMatrix<FMat4>( 4, x, y, z );
}
FMat4 trans3D( const FVec3& v ) {
	return translateMatrix<FMat4>( 4, v.x, v.y, v.z );
}
DMat4 trans3D( double x, double y, double z ) {
	return translateMatrix<DMat4>( 4, x, y, z );
}
DMat4 trans3D( const DVec3& v ) {
	return translateMatrix<DMat4>( 4, v.x, v.y, v.z );
}
FMat3 trans2D_3x3( float x, float y ) {
	// z is passed as 0 and unused for order 3.
	return translateMatrix<FMat3>( 3, x, y, 0.0f );
}
FMat3 trans2D_3x3( const FVec2& v ) {
	return translateMatrix<FMat3>( 3, v.x, v.y, 0.0f );
}
DMat3 trans2D_3x3( double x, double y ) {
	return translateMatrix<DMat3>( 3, x, y, 0.0 );
}
DMat3 trans2D_3x3( const DVec2& v ) {
	return translateMatrix<DMat3>( 3, v.x, v.y, 0.0 );
}

FMat3 orientFromHomogenous( const FMat4& m ) {
	FMat3 r;
	// Keeps the upper-left 3 × 3 and drops the translation column and the bottom row.
	for ( int i = 0; i < 3; i++ ) {
		for ( int j = 0; j < 3; j++ )
			r( i, j ) = m( i, j );
	}
	return r;
}
