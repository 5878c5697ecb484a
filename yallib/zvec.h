// Geometry value types: rectangles, vectors of two to four components,
// square matrices of order 2, 3 and 4, and the quaternion FQuat with the
// builders of rotation, scale and translation matrices.
//
// Invariants: every type is a plain record copied by value, with no heap
// storage and no virtual operations. Matrices are stored column by column:
// the element in row i and column j of an order-n matrix is m[n·j + i], and a
// matrix is applied to column vectors (matrix × v). A default-constructed
// matrix is the identity, a default vector is zero, a default quaternion is
// the identity rotation (0, 0, 0, 1). Operations change the object in place
// unless they return a value.
//
// Sections: rectangles, vectors, matrices, quaternion and transforms.
#ifndef ZVEC_H
#define ZVEC_H

#include <cmath>

// ==== rectangles =============================================================

// x, y is the corner with the smaller coordinates; w <= 0 means empty.
template <class T> struct ZRectT {
	T x; // left edge
	T y; // lower edge
	T w; // width
	T h; // height

	constexpr ZRectT() : x( 0 ), y( 0 ), w( 0 ), h( 0 ) {}
	constexpr ZRectT( T _x, T _y, T _w, T _h ) : x( _x ), y( _y ), w( _w ), h( _h ) {}

	// smallest rectangle holding both; nothing changes when either is empty
	void unionRect( const ZRectT& r ) {
		if ( w <= 0 || r.w <= 0 ) return;
		T nx = x < r.x ? x : r.x, ny = y < r.y ? y : r.y;
		w = atLeast0( maxOf( x + w, r.x + r.w ) - nx );
		h = atLeast0( maxOf( y + h, r.y + r.h ) - ny );
		x = nx;
		y = ny;
	}
	// moves the lower-left corner out to the point; right and top edges stay
	void unionPoint( T px, T py ) {
		T nx = x < px ? x : px, ny = y < py ? y : py;
		w = atLeast0( x + w - nx );
		h = atLeast0( y + h - ny );
		x = nx;
		y = ny;
	}
	void clipTo( const ZRectT& r ) {
		T nx = maxOf( x, r.x ), ny = maxOf( y, r.y );
		w = atLeast0( minOf( x + w, r.x + r.w ) - nx );
		h = atLeast0( minOf( y + h, r.y + r.h ) - ny );
		x = nx;
		y = ny;
	}
	void deltaSize( T dw, T dh ) {
		w = atLeast0( w + dw );
		h = atLeast0( h + dh );
	}

  private:
	static T maxOf( T a, T b ) { return a > b ? a : b; }
	static T minOf( T a, T b ) { return a < b ? a : b; }
	static T atLeast0( T a ) { return a < 0 ? 0 : a; }
};

struct IRect : ZRectT<int> {
	using ZRectT::ZRectT;
};
struct FRect : ZRectT<float> {
	using ZRectT::ZRectT;
};
struct DRect : ZRectT<double> {
	using ZRectT::ZRectT;
};

// ==== vectors ================================================================

// Operations shared by the 2-D vectors; D is the vector type, T its number
// type and R the type of its length.
template <class D, class T, class R> struct ZVec2Base {
	T x;
	T y;

	constexpr ZVec2Base() : x( 0 ), y( 0 ) {}
	constexpr ZVec2Base( T _x, T _y ) : x( _x ), y( _y ) {}

	D operator+( const D& o ) const { return D( T( x + o.x ), T( y + o.y ) ); }
	D operator-( const D& o ) const { return D( T( x - o.x ), T( y - o.y ) ); }
	D operator-() const { return D( T( -x ), T( -y ) ); }
	D operator*( T s ) const { return D( T( x * s ), T( y * s ) ); }
	D operator/( T s ) const { return D( T( x / s ), T( y / s ) ); }
	D& operator+=( const D& o ) { return self() = *this + o; }
	D& operator-=( const D& o ) { return self() = *this - o; }
	D& operator*=( T s ) { return self() = *this * s; }
	bool operator==( const D& o ) const { return x == o.x && y == o.y; }
	bool operator!=( const D& o ) const { return !( *this == o ); }

	T dot( const D& o ) const { return T( x * o.x + y * o.y ); }
	R mag() const { return R( std::sqrt( R( x ) * R( x ) + R( y ) * R( y ) ) ); }
	// this becomes the component of v along this (integer types truncate the factor)
	void project( const D& v ) {
		T d = dot( self() );
		if ( d == 0 ) return;
		T f = T( dot( v ) / d );
		self() = self() * f;
	}

  protected:
	D& self() { return static_cast<D&>( *this ); }
	const D& self() const { return static_cast<const D&>( *this ); }
};

// Operations shared by the 3-D vectors.
template <class D, class T, class R> struct ZVec3Base {
	T x;
	T y;
	T z;

	constexpr ZVec3Base() : x( 0 ), y( 0 ), z( 0 ) {}
	constexpr ZVec3Base( T _x, T _y, T _z ) : x( _x ), y( _y ), z( _z ) {}

	D operator+( const D& o ) const { return D( T( x + o.x ), T( y + o.y ), T( z + o.z ) ); }
	D operator-( const D& o ) const { return D( T( x - o.x ), T( y - o.y ), T( z - o.z ) ); }
	D operator-() const { return D( T( -x ), T( -y ), T( -z ) ); }
	D operator*( T s ) const { return D( T( x * s ), T( y * s ), T( z * s ) ); }
	D operator/( T s ) const { return D( T( x / s ), T( y / s ), T( z / s ) ); }
	D& operator+=( const D& o ) { return self() = *this + o; }
	D& operator-=( const D& o ) { return self() = *this - o; }
	D& operator*=( T s ) { return self() = *this * s; }
	bool operator==( const D& o ) const { return x == o.x && y == o.y && z == o.z; }
	bool operator!=( const D& o ) const { return !( *this == o ); }

	T dot( const D& o ) const { return T( x * o.x + y * o.y + z * o.z ); }
	D cross( const D& o ) const {
		return D( T( y * o.z - z * o.y ), T( z * o.x - x * o.z ), T( x * o.y - y * o.x ) );
	}
	R mag() const { return R( std::sqrt( R( x ) * R( x ) + R( y ) * R( y ) + R( z ) * R( z ) ) ); }
	// divides by the length; a zero vector stays as it is
	void normalize() {
		R m = mag();
		if ( m > 0 ) self() = self() / T( m );
	}
	void project( const D& v ) {
		T d = dot( self() );
		if ( d == 0 ) return;
		T f = T( dot( v ) / d );
		self() = self() * f;
	}
	// squared distance (no root)
	static T dist( const D& a, const D& b ) {
		D d = a - b;
		return d.dot( d );
	}
	// distance (with root)
	static R dist2( const D& a, const D& b ) { return ( a - b ).mag(); }

  protected:
	D& self() { return static_cast<D&>( *this ); }
	const D& self() const { return static_cast<const D&>( *this ); }
};

// Operations shared by the 4-D vectors.
template <class D, class T, class R> struct ZVec4Base {
	T x;
	T y;
	T z;
	T w;

	constexpr ZVec4Base() : x( 0 ), y( 0 ), z( 0 ), w( 0 ) {}
	constexpr ZVec4Base( T _x, T _y, T _z, T _w ) : x( _x ), y( _y ), z( _z ), w( _w ) {}

	D operator+( const D& o ) const { return D( x + o.x, y + o.y, z + o.z, w + o.w ); }
	D operator-( const D& o ) const { return D( x - o.x, y - o.y, z - o.z, w - o.w ); }
	D operator*( T s ) const { return D( x * s, y * s, z * s, w * s ); }
	bool operator==( const D& o ) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
	bool operator!=( const D& o ) const { return !( *this == o ); }
	T dot( const D& o ) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
	R mag() const {
		return R( std::sqrt( R( x ) * R( x ) + R( y ) * R( y ) + R( z ) * R( z ) + R( w ) * R( w ) ) );
	}
};

// Reflection shared by the floating 2-D vectors: this becomes 2p − this, p
// being the projection of this onto axis (a zero axis gives −this).
template <class D> void zvecReflectAbout( D& v, const D& axis ) {
	D p = axis;
	p.project( v );
	v = p * 2 - v;
}

struct FVec3;

struct SVec2 : ZVec2Base<SVec2, short, double> {
	using ZVec2Base::ZVec2Base;
};
struct IVec2 : ZVec2Base<IVec2, int, double> {
	using ZVec2Base::ZVec2Base;
};
struct FVec2 : ZVec2Base<FVec2, float, float> {
	using ZVec2Base::ZVec2Base;
	FVec2& operator=( const FVec3& v ); // copies x and y
	void reflectAbout( const FVec2& axis ) { zvecReflectAbout( *this, axis ); }
};
struct DVec2 : ZVec2Base<DVec2, double, double> {
	using ZVec2Base::ZVec2Base;
	void reflectAbout( const DVec2& axis ) { zvecReflectAbout( *this, axis ); }
};

// The constants of the 3-D vector types: origin, axes and negative axes.
#define ZVEC3_CONSTANTS( V ) static const V Origin, XAxis, YAxis, ZAxis, XAxisMinus, YAxisMinus, ZAxisMinus

struct SVec3 : ZVec3Base<SVec3, short, double> {
	using ZVec3Base::ZVec3Base;
	ZVEC3_CONSTANTS( SVec3 );
};
struct IVec3 : ZVec3Base<IVec3, int, double> {
	using ZVec3Base::ZVec3Base;
	ZVEC3_CONSTANTS( IVec3 );
};
struct FVec3 : ZVec3Base<FVec3, float, float> {
	using ZVec3Base::ZVec3Base;
	ZVEC3_CONSTANTS( FVec3 );
	void abs() {
		x = std::fabs( x );
		y = std::fabs( y );
		z = std::fabs( z );
	}
};
struct DVec3 : ZVec3Base<DVec3, double, double> {
	using ZVec3Base::ZVec3Base;
	ZVEC3_CONSTANTS( DVec3 );
	void abs() {
		x = std::fabs( x );
		y = std::fabs( y );
		z = std::fabs( z );
	}
};

#undef ZVEC3_CONSTANTS

inline FVec2& FVec2::operator=( const FVec3& v ) {
	x = v.x;
	y = v.y;
	return *this;
}

struct FVec4 : ZVec4Base<FVec4, float, float> {
	using ZVec4Base::ZVec4Base;
};
struct DVec4 : ZVec4Base<DVec4, double, double> {
	using ZVec4Base::ZVec4Base;
};

// ==== matrices ===============================================================

// Storage shared by the square matrices of order N: m[N·col + row].
template <class D, class T, int N> struct ZMatBase {
	T m[N * N]; // elements column by column

	// the identity
	constexpr ZMatBase() : m() {
		for ( int i = 0; i < N; i++ )
			m[N * i + i] = 1;
	}
	// copies N·N elements in storage order (both forms)
	explicit ZMatBase( const T a[N][N] ) {
		for ( int i = 0; i < N * N; i++ )
			m[i] = a[i / N][i % N];
	}
	explicit ZMatBase( const T* a ) {
		for ( int i = 0; i < N * N; i++ )
			m[i] = a[i];
	}

	T operator()( int row, int col ) const { return m[N * col + row]; }
	T& operator()( int row, int col ) { return m[N * col + row]; }

	void add( const D& o ) {
		for ( int i = 0; i < N * N; i++ )
			m[i] += o.m[i];
	}
	void sub( const D& o ) {
		for ( int i = 0; i < N * N; i++ )
			m[i] -= o.m[i];
	}
	void mul( T s ) {
		for ( int i = 0; i < N * N; i++ )
			m[i] *= s;
	}
	void div( T s ) {
		for ( int i = 0; i < N * N; i++ )
			m[i] /= s;
	}
	void identity() { *this = ZMatBase(); }
	void transpose() {
		for ( int r = 0; r < N; r++ ) {
			for ( int c = r + 1; c < N; c++ ) {
				T t = ( *this )( r, c );
				( *this )( r, c ) = ( *this )( c, r );
				( *this )( c, r ) = t;
			}
		}
	}
	// this = this × o (the argument on the right)
	void cat( const D& o ) {
		ZMatBase r;
		for ( int i = 0; i < N; i++ ) {
			for ( int j = 0; j < N; j++ ) {
				T s = 0;
				for ( int k = 0; k < N; k++ )
					s += ( *this )( i, k ) * o( k, j );
				r( i, j ) = s;
			}
		}
		*this = r;
	}
};

struct FMat2 : ZMatBase<FMat2, float, 2> {
	using ZMatBase::mul;
	using ZMatBase::ZMatBase;
	void mul( const FMat2& o ) { cat( o ); }
	float determinant() const { return m[0] * m[3] - m[2] * m[1]; }
	int inverse(); // 0 and unchanged when |det| < 1e-8
};
struct DMat2 : ZMatBase<DMat2, double, 2> {
	using ZMatBase::mul;
	using ZMatBase::ZMatBase;
	void mul( const DMat2& o ) { cat( o ); }
	double determinant() const { return m[0] * m[3] - m[2] * m[1]; }
	int inverse();
};

// Operations of the order-3 matrices; V is the matching 3-vector.
template <class D, class T, class V> struct ZMat3Base : ZMatBase<D, T, 3> {
	using ZMatBase<D, T, 3>::ZMatBase;
	using ZMatBase<D, T, 3>::mul;
	using ZMatBase<D, T, 3>::m;

	V mul( const V& v ) const {
		return V( m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
		          m[2] * v.x + m[5] * v.y + m[8] * v.z );
	}
	V col( int c ) const { return V( m[3 * c], m[3 * c + 1], m[3 * c + 2] ); }
	void setCol( int c, const V& v ) {
		m[3 * c] = v.x;
		m[3 * c + 1] = v.y;
		m[3 * c + 2] = v.z;
	}
	T determinant() const;
	void adjoint();                  // classical adjugate (transpose of the cofactors)
	int inverse();                   // fails unless det >= D::minInverseDet
	void orthoNormalize();           // keeps column 0's direction, rebuilds 1 and 2
	void skewSymetric( const V& v ); // the cross-product matrix of v
};

struct FMat3 : ZMat3Base<FMat3, float, FVec3> {
	using ZMat3Base::ZMat3Base;
	static constexpr float minInverseDet = 0.001f;
	static const FMat3 Identity;
};
struct DMat3 : ZMat3Base<DMat3, double, DVec3> {
	using ZMat3Base::ZMat3Base;
	static constexpr double minInverseDet = 0.0001;
	static const DMat3 Identity;
};

// Operations of the order-4 matrices; V2, V3, V4 the vectors, M3 the order-3 matrix.
template <class D, class T, class V2, class V3, class V4, class M3> struct ZMat4Base : ZMatBase<D, T, 4> {
	using ZMatBase<D, T, 4>::ZMatBase;
	using ZMatBase<D, T, 4>::mul;
	using ZMatBase<D, T, 4>::m;

	ZMat4Base() = default;
	// upper-left 3 × 3 from m3, fourth column (t, 1)
	ZMat4Base( const M3& m3, const V3& t ) { set( m3, t ); }
	void set( const M3& m3, const V3& t );

	V4 mul( const V4& v ) const {
		T r[4];
		for ( int i = 0; i < 4; i++ )
			r[i] = m[i] * v.x + m[4 + i] * v.y + m[8 + i] * v.z + m[12 + i] * v.w;
		return V4( r[0], r[1], r[2], r[3] );
	}
	// v as a point (z = 0 for 2-vectors, w = 1), no perspective divide
	V3 mul( const V3& v ) const {
		V4 r = mul( V4( v.x, v.y, v.z, 1 ) );
		return V3( r.x, r.y, r.z );
	}
	V2 mul( const V2& v ) const {
		V4 r = mul( V4( v.x, v.y, 0, 1 ) );
		return V2( r.x, r.y );
	}
	// p = matrix × p in place; out = matrix × in (arrays of 4)
	void mul( T* p ) const { mul( p, p ); }
	void mul( const T* in, T* out ) const {
		V4 r = mul( V4( in[0], in[1], in[2], in[3] ) );
		out[0] = r.x;
		out[1] = r.y;
		out[2] = r.z;
		out[3] = r.w;
	}
	int inverse();                         // Gaussian elimination; identity and 0 when singular
	void orthoNormalize();                 // on the upper-left 3 × 3
	void pivot( const V3& axis, T angle ); // turn about its own axis, position kept
};

struct DMat4;

struct FMat4 : ZMat4Base<FMat4, float, FVec2, FVec3, FVec4, FMat3> {
	using ZMat4Base::ZMat4Base;
	FMat4() = default;
	explicit FMat4( const double a[4][4] ); // element by element, storage order
	static const FMat4 Identity;
};
struct DMat4 : ZMat4Base<DMat4, double, DVec2, DVec3, DVec4, DMat3> {
	using ZMat4Base::ZMat4Base;
	DMat4() = default;
	explicit DMat4( const FMat4& f );
	static const DMat4 Identity;
};

// ==== quaternion and transforms ==============================================

struct FQuat {
	float x; // vector part
	float y;
	float z;
	float w; // scalar part

	constexpr FQuat() : x( 0 ), y( 0 ), z( 0 ), w( 1 ) {}
	constexpr FQuat( float _x, float _y, float _z, float _w ) : x( _x ), y( _y ), z( _z ), w( _w ) {}
	explicit FQuat( const FMat4& m ); // the rotation of the upper-left 3 × 3

	// (axis·sin(angle/2), cos(angle/2)); the axis is used as given
	void fromAxisAngle( const FVec3& axis, float angle );
	// this = this q (Hamilton product)
	void mul( const FQuat& q );
	// rotation matrix of the quaternion as it is (not normalised)
	FMat4 mat() const;
	void conjugate() {
		x = -x;
		y = -y;
		z = -z;
	}
	float mag() const { return std::sqrt( x * x + y * y + z * z + w * w ); }
	void normalize();
	// normalises this; angle = 2 acos(w), axis = (x, y, z)/sin(angle/2)
	void toAxisAngle( FVec3& axis, float& angle );
	// this = qx qy qz about the x, y and z axes
	void fromEulerAngles( float a, float b, float c );
};

// Rotation by angle about axis (normalised when its length is above 0).
FMat4 rotate3D( const FVec3& axis, float angle );
DMat4 rotate3D( const DVec3& axis, double angle );
FMat4 rotate3D( const FVec3& axis, const FVec3& cs ); // cs.x = cosine, cs.y = sine
DMat3 rotate3D_3x3( const DVec3& axis, double angle );
FMat3 rotate3D_3x3( const FVec3& axis, float angle );

// Ry(a) Rx(b) Rz(c), and back
FMat3 rotate3D_3x3_EulerAirplane( float a, float b, float c );
void mat3ToEulerAirplane( const FMat3& m, float& a, float& b, float& c );
FMat4 rotate3D_EulerAnglesMax( float a, float b, float c );
void mat4ToEulerAnglesMax( const FMat4& m, float& a, float& b, float& c );

FMat4 scale3D( const FVec3& v );
DMat4 scale3D( const DVec3& v );
FMat3 scale3D_3x3( const FVec3& v );
DMat3 scale3D_3x3( const DVec3& v );
FMat4 trans3D( float x, float y, float z );
FMat4 trans3D( const FVec3& v );
DMat4 trans3D( double x, double y, double z );
DMat4 trans3D( const DVec3& v );
FMat3 trans2D_3x3( float x, float y );
FMat3 trans2D_3x3( const FVec2& v );
DMat3 trans2D_3x3( double x, double y );
DMat3 trans2D_3x3( const DVec2& v );
FMat3 orientFromHomogenous( const FMat4& m );

#endif
