// Geometry value types: rectangles, vectors, matrix identities (inverse times
// matrix is the identity, adjugate, ortho-normalisation), quaternions and the
// rotation builders (round trips between quaternions, matrices and angles).
#include "zvec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Matches π to float precision, which is enough for the half and quarter turns built below.
const float PI_F = 3.14159265f;

template <class M> void expectMatNear( const M& a, const M& b, double tol ) {
	// The element count comes from the size of the m array: 4 for an order-2 matrix, 9 for order 3
	// and 16 for order 4.
	const int n = sizeof( a.m ) / sizeof( a.m[0] );
	for ( int i = 0; i < n; i++ )
		EXPECT_NEAR( a.m[i], b.m[i], tol ) << "element " << i;
}

template <class V> void expectVec3Near( const V& a, const V& b, double tol ) {
	EXPECT_NEAR( a.x, b.x, tol );
	EXPECT_NEAR( a.y, b.y, tol );
	EXPECT_NEAR( a.z, b.z, tol );
}

// a is taken by value, so this returns a after cat(b) and leaves both arguments unchanged.
FMat4 matProduct( FMat4 a, const FMat4& b ) {
	a.cat( b );
	return a;
}

} // namespace

// ==== rectangles =============================================================

TEST( ZRect, UnionPointMovesOnlyTheLowerCorner ) {
	IRect r( 0, 0, 10, 10 );
	// The point at x 20 is right of the rectangle, but the width stays 10; the point at x -5 moves
	// x to -5 and grows w to 15, keeping the right edge at 10.
	r.unionPoint( 20, 5 );
	EXPECT_EQ( 0, r.x );
	EXPECT_EQ( 10, r.w );
	EXPECT_EQ( 10, r.h );
	r.unionPoint( -5, 5 );
	EXPECT_EQ( -5, r.x );
	EXPECT_EQ( 0, r.y );
	EXPECT_EQ( 15, r.w );
	EXPECT_EQ( 10, r.h );
}

TEST( ZRect, UnionClipAndResize ) {
	FRect a( 0, 0, 4, 4 ), empty( 10, 10, 0, 5 );
	// A rectangle with zero width adds nothing to a union, and as the target it stays empty where
	// it was.
	a.unionRect( empty );
	EXPECT_EQ( 4.0f, a.w );
	empty.unionRect( a );
	EXPECT_EQ( 0.0f, empty.w );
	EXPECT_EQ( 10.0f, empty.x );
	// The union of (0,0,4,4) and (2,-1,5,2) spans x 0 to 7 and y -1 to 4, which gives w 7 and h 5.
	a.unionRect( FRect( 2, -1, 5, 2 ) );
	EXPECT_EQ( 0.0f, a.x );
	EXPECT_EQ( -1.0f, a.y );
	EXPECT_EQ( 7.0f, a.w );
	EXPECT_EQ( 5.0f, a.h );

	DRect c( 0, 0, 4, 4 );
	// The overlap of (0,0,4,4) and (2,1,10,2) spans x 2 to 4 and y 1 to 3, which gives (2,1,2,2).
	c.clipTo( DRect( 2, 1, 10, 2 ) );
	EXPECT_EQ( 2.0, c.x );
	EXPECT_EQ( 1.0, c.y );
	EXPECT_EQ( 2.0, c.w );
	EXPECT_EQ( 2.0, c.h );
	IRect d( 0, 0, 4, 4 );
	// With no overlap, the rectangle moves to the other rectangle's corner and its size becomes
	// zero.
	d.clipTo( IRect( 10, 20, 3, 3 ) ); // disjoint
	EXPECT_EQ( 10, d.x );
	EXPECT_EQ( 20, d.y );
	EXPECT_EQ( 0, d.w );
	EXPECT_EQ( 0, d.h );
	// The height 0 - 5 does not go below 0.
	d.deltaSize( 3, -5 );
	EXPECT_EQ( 3, d.w );
	EXPECT_EQ( 0, d.h );
}

// ==== vectors ================================================================

TEST( ZVecVectors, LengthsDistancesProjectionsReflections ) {
	// For the 3-4-5 triangle, dist gives 25 and dist2 gives 5.
	EXPECT_EQ( 25.0f, FVec3::dist( FVec3( 0, 0, 0 ), FVec3( 3, 4, 0 ) ) );
	EXPECT_EQ( 5.0f, FVec3::dist2( FVec3( 0, 0, 0 ), FVec3( 3, 4, 0 ) ) );
	EXPECT_EQ( 5.0, IVec2( 3, 4 ).mag() );
	EXPECT_EQ( 13.0, SVec3( 3, 4, 12 ).mag() );
	EXPECT_EQ( 2.0f, FVec4( 1, 1, 1, 1 ).mag() );

	IVec2 i( 2, 0 );
	// The vector becomes the projection of the argument onto it: (10 / 4) · (2, 0), and with the
	// integer division this is 2 · (2, 0) = (4, 0).
	i.project( IVec2( 5, 3 ) );
	EXPECT_EQ( 4, i.x ); // 10/4 truncates to 2
	EXPECT_EQ( 0, i.y );
	SVec2 zero;
	// Projecting onto a zero vector leaves it zero.
	zero.project( SVec2( 5, 3 ) );
	EXPECT_EQ( 0, zero.x );
	FVec3 f( 0, 2, 0 );
	f.project( FVec3( 1, 3, 5 ) );
	expectVec3Near( FVec3( 0, 3, 0 ), f, 1e-6 );

	FVec2 r( 1, 2 );
	// Reflecting about the x axis flips y; reflecting about the zero vector negates both parts.
	r.reflectAbout( FVec2( 1, 0 ) );
	EXPECT_EQ( 1.0f, r.x );
	EXPECT_EQ( -2.0f, r.y );
	DVec2 q( 1, 2 );
	q.reflectAbout( DVec2( 0, 0 ) );
	EXPECT_EQ( -1.0, q.x );
	EXPECT_EQ( -2.0, q.y );

	FVec2 two( 9, 9 );
	// Assigning a three-part vector to a two-part one keeps x and y.
	two = FVec3( 1, 2, 3 );
	EXPECT_EQ( 1.0f, two.x );
	EXPECT_EQ( 2.0f, two.y );
	DVec3 a( -1, 2, -3 );
	a.abs();
	expectVec3Near( DVec3( 1, 2, 3 ), a, 0 );
}

TEST( ZVecVectors, Constants ) {
	expectVec3Near( FVec3( 0, 0, 0 ), FVec3::Origin, 0 );
	expectVec3Near( DVec3( 0, 1, 0 ), DVec3::YAxis, 0 );
	EXPECT_EQ( -1, IVec3::ZAxisMinus.z );
	EXPECT_EQ( -1, SVec3::XAxisMinus.x );
	EXPECT_EQ( FVec3( 1, 0, 0 ), FVec3::XAxis );
	expectMatNear( FMat4(), FMat4::Identity, 0 );
	expectMatNear( DMat3(), DMat3::Identity, 0 );
	EXPECT_EQ( 1.0, DMat4::Identity.m[15] );
	EXPECT_EQ( 0.0f, FMat3::Identity.m[1] );
}

// ==== matrices ===============================================================

TEST( ZVecMatrices, OrderTwoProductAndInverse ) {
	const float fa[] = { 1, 2, 3, 4 }, fb[] = { 5, 6, 7, 8 };
	FMat2 f( fa );
	f.mul( FMat2( fb ) );
	// Read column by column, this is f × b: the first column is 5·(1,2) + 6·(3,4) = (23,34), and
	// the second is 7·(1,2) + 8·(3,4) = (31,46).
	const float want[] = { 23, 34, 31, 46 };
	for ( int i = 0; i < 4; i++ )
		EXPECT_EQ( want[i], f.m[i] );
	const double da[] = { 1, 2, 3, 4 }, db[] = { 5, 6, 7, 8 };
	DMat2 d( da );
	d.mul( DMat2( db ) );
	for ( int i = 0; i < 4; i++ )
		EXPECT_EQ( want[i], d.m[i] );

	DMat2 m( da ), inv( da );
	// inverse returns 1 on success, and the inverse times the original gives the identity within
	// 1e-15.
	EXPECT_EQ( 1, inv.inverse() );
	inv.mul( m );
	expectMatNear( DMat2(), inv, 1e-15 );
	const float singular[] = { 1, 2, 2, 4 };
	FMat2 s( singular );
	// The second row is twice the first, so the determinant is 0; inverse returns 0 and leaves
	// every element unchanged.
	EXPECT_EQ( 0, s.inverse() );
	for ( int i = 0; i < 4; i++ )
		EXPECT_EQ( singular[i], s.m[i] );
}

TEST( ZVecMatrices, OrderThreeInverseAdjugateAndDeterminant ) {
	const double rows[3][3] = { { 2, 0, 1 }, { 1, 3, 0 }, { 0, 1, 4 } }; // storage order
	DMat3 a( rows );
	EXPECT_EQ( 1.0, a( 2, 0 ) ); // the two-dimensional form is read in storage order
	double det = a.determinant();
	// Row by row: 2·(3·4 − 0·1) − 0 + 1·(1·1 − 3·0) = 25.
	EXPECT_NEAR( 25.0, det, 1e-12 );
	// The adjugate times the matrix equals the determinant times the identity, so detI is the
	// identity scaled by 25.
	DMat3 adj( a );
	adj.adjoint();
	adj.cat( a );
	DMat3 detI;
	detI.mul( det );
	expectMatNear( detI, adj, 1e-12 );

	DMat3 inv( a );
	EXPECT_EQ( 1, inv.inverse() );
	inv.cat( a );
	expectMatNear( DMat3(), inv, 1e-14 );

	FMat3 id;
	EXPECT_EQ( 1, id.inverse() );
	expectMatNear( FMat3(), id, 0 );
	FMat3 reflect;
	reflect( 0, 0 ) = -1;
	EXPECT_NEAR( -1.0f, reflect.determinant(), 0 );
	EXPECT_EQ( 0, reflect.inverse() );
	EXPECT_EQ( -1.0f, reflect( 0, 0 ) ); // unchanged
	FMat3 small;
	small.mul( 0.09f ); // det 0.000729 is below the single-precision bound
	EXPECT_EQ( 0, small.inverse() );
	DMat3 smallD;
	smallD.mul( 0.09 ); // but above the double-precision one
	EXPECT_EQ( 1, smallD.inverse() );
}

TEST( ZVecMatrices, OrderThreeSkewTransposeAndProducts ) {
	FVec3 v( 1, -2, 3 ), u( 0.5f, 4, -1 );
	FMat3 k;
	k.skewSymetric( v );
	// The skew matrix of v turns a product with u into the cross product v × u.
	expectVec3Near( v.cross( u ), k.mul( u ), 1e-6 );
	FMat3 t( k );
	// A skew matrix plus its transpose is zero; subtracting k from that zero and halving gives
	// -k/2.
	t.transpose();
	t.add( k );
	FMat3 zero;
	zero.mul( 0 );
	expectMatNear( zero, t, 0 );
	t.sub( k );
	t.div( 2 );
	EXPECT_EQ( k( 1, 0 ) / -2, t( 1, 0 ) );
}

TEST( ZVecMatrices, OrthoNormalizeKeepsTheFirstColumnsDirection ) {
	FMat3 m;
	m.setCol( 0, FVec3( 2, 0, 0 ) );
	m.setCol( 1, FVec3( 1, 1, 0 ) );
	m.setCol( 2, FVec3( 5, 5, 5 ) );
	// Gram-Schmidt on these columns gives (1,0,0) from (2,0,0), then (0,1,0) from (1,1,0), then
	// (0,0,1), which is the identity.
	m.orthoNormalize();
	expectMatNear( FMat3(), m, 1e-7 );

	// A fixed seed keeps the random matrix the same on every run.
	std::mt19937 rng( 2 );
	std::uniform_real_distribution<float> u( -1, 1 );
	DMat4 d;
	for ( int i = 0; i < 3; i++ ) {
		for ( int j = 0; j < 3; j++ )
			d( i, j ) = u( rng );
	}
	d( 0, 3 ) = 7;
	DVec3 c0( d( 0, 0 ), d( 1, 0 ), d( 2, 0 ) );
	d.orthoNormalize();
	// Every pair of the upper 3×3 columns must have a dot product of 1 with itself and 0 with the
	// others.
	for ( int i = 0; i < 3; i++ ) {
		for ( int j = 0; j < 3; j++ ) {
			double dot = 0;
			for ( int k = 0; k < 3; k++ )
				dot += d( k, i ) * d( k, j );
			EXPECT_NEAR( i == j ? 1.0 : 0.0, dot, 1e-12 );
		}
	}
	EXPECT_EQ( 7.0, d( 0, 3 ) ); // the fourth column is untouched
	EXPECT_EQ( 1.0, d( 3, 3 ) );
	c0.normalize();
	expectVec3Near( c0, DVec3( d( 0, 0 ), d( 1, 0 ), d( 2, 0 ) ), 1e-12 );
}

TEST( ZVecMatrices, OrderFourInverseTimesMatrixIsIdentity ) {
	std::mt19937 rng( 4 );
	std::uniform_real_distribution<double> u( -3, 3 );
	// A fixed seed gives 20 matrices that are the same on every run; each must invert, and the
	// inverse must give the identity from either side.
	for ( int rep = 0; rep < 20; rep++ ) {
		DMat4 m;
		for ( int i = 0; i < 16; i++ )
			m.m[i] = u( rng );
		DMat4 inv( m );
		ASSERT_EQ( 1, inv.inverse() );
		DMat4 p( inv );
		p.cat( m );
		expectMatNear( DMat4(), p, 1e-10 );
		p = m;
		p.cat( inv );
		expectMatNear( DMat4(), p, 1e-10 );
	}
	FMat4 rigid = trans3D( 1.0f, -2.0f, 3.0f );
	rigid.cat( rotate3D( FVec3( 1, 1, 0 ), 0.7f ) );
	FMat4 inv( rigid );
	ASSERT_EQ( 1, inv.inverse() );
	expectMatNear( FMat4(), matProduct( inv, rigid ), 1e-6 );

	// The second row is twice the first, so this matrix is singular; the 4×4 inverse returns 0 and
	// leaves the identity in the matrix.
	const float singular[16] = { 1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 5, 5, 5 };
	FMat4 s( singular );
	EXPECT_EQ( 0, s.inverse() );
	expectMatNear( FMat4(), s, 0 );
}

TEST( ZVecMatrices, OrderFourVectorsPointsAndConversions ) {
	FMat4 t = trans3D( FVec3( 1, 2, 3 ) );
	// A three-part vector is moved as a point by the translation, and so is a two-part one.
	FVec3 p = t.mul( FVec3( 1, 1, 1 ) );
	expectVec3Near( FVec3( 2, 3, 4 ), p, 0 );
	FVec2 p2 = t.mul( FVec2( 1, 1 ) );
	EXPECT_EQ( 2.0f, p2.x );
	EXPECT_EQ( 3.0f, p2.y );
	FVec4 v = t.mul( FVec4( 1, 1, 1, 0 ) ); // a direction is not moved
	EXPECT_EQ( 1.0f, v.x );
	float arr[4] = { 0, 0, 0, 1 }, out[4];
	// out[2] = 0 + 3 × 1 = 3; the one-argument form overwrites arr in place.
	t.mul( arr, out );
	EXPECT_EQ( 3.0f, out[2] );
	t.mul( arr );
	EXPECT_EQ( 1.0f, arr[0] );

	DMat3 r3 = rotate3D_3x3( DVec3( 0, 0, 1 ), 0.5 );
	// The rotation fills the upper 3×3, the vector fills the fourth column, and the bottom row is
	// 0 0 0 1.
	DMat4 rt( r3, DVec3( 4, 5, 6 ) );
	EXPECT_EQ( 5.0, rt( 1, 3 ) );
	EXPECT_EQ( 0.0, rt( 3, 0 ) );
	EXPECT_EQ( 1.0, rt( 3, 3 ) );
	expectVec3Near( r3.mul( DVec3( 1, 2, 3 ) ) + DVec3( 4, 5, 6 ), rt.mul( DVec3( 1, 2, 3 ) ), 1e-15 );

	double d44[4][4] = { { 1, 2, 3, 4 }, { 5, 6, 7, 8 }, { 9, 10, 11, 12 }, { 13, 14, 15, 16 } };
	// The rows are copied in storage order, so m[4] is 5, the first entry of the second row.
	FMat4 f( d44 );
	EXPECT_EQ( 5.0f, f.m[4] );
	DMat4 back( f );
	EXPECT_EQ( 16.0, back.m[15] );
	// The 3×3 keeps the matching upper entries, so o(1,2) reads the same 10 as f.
	FMat3 o = orientFromHomogenous( f );
	EXPECT_EQ( 10.0f, o( 1, 2 ) );
}

TEST( ZVecMatrices, PivotTurnsTheOrientationAndKeepsThePosition ) {
	FMat4 m = trans3D( 5.0f, 6.0f, 7.0f );
	m.cat( rotate3D( FVec3( 0, 1, 0 ), 0.3f ) );
	FMat4 want = m;
	want.cat( rotate3D( FVec3( 1, 0, 0 ), 0.4f ) );
	// Pivoting equals appending the rotation with cat, and it keeps the translation in the fourth
	// column.
	m.pivot( FVec3( 1, 0, 0 ), 0.4f );
	expectMatNear( want, m, 1e-6 );
	EXPECT_EQ( 5.0f, m( 0, 3 ) );
}

// ==== quaternions and transforms =============================================

TEST( ZVecQuat, SpecimenRotations ) {
	FQuat q;
	// A zero angle gives w 1 with no vector part, which is the identity matrix.
	q.fromAxisAngle( FVec3::XAxis, 0 );
	EXPECT_EQ( 0.0f, q.x );
	EXPECT_EQ( 1.0f, q.w );
	expectMatNear( FMat4(), q.mat(), 0 );
	q.fromAxisAngle( FVec3( 0, 0, 1 ), PI_F / 2 );
	// A quarter turn about z takes x to y.
	expectVec3Near( FVec3( 0, 1, 0 ), q.mat().mul( FVec3( 1, 0, 0 ) ), 1e-6 );
	FVec3 axis( 9, 9, 9 );
	float angle = 9;
	FQuat id;
	// The identity quaternion gives angle 0 and a zero axis, overwriting both 9s.
	id.toAxisAngle( axis, angle );
	EXPECT_EQ( 0.0f, angle );
	expectVec3Near( FVec3( 0, 0, 0 ), axis, 0 );
}

TEST( ZVecQuat, ProductIsTheMatrixProduct ) {
	FQuat q1, q2;
	q1.fromAxisAngle( FVec3( 0, 0, 1 ), PI_F / 2 );
	q2.fromAxisAngle( FVec3( 1, 0, 0 ), PI_F / 2 );
	FQuat p = q1;
	// The quaternion product must give the same matrix as the product of the two matrices, in the
	// same order.
	p.mul( q2 );
	expectMatNear( matProduct( q1.mat(), q2.mat() ), p.mat(), 1e-6 );

	std::mt19937 rng( 8 );
	std::uniform_real_distribution<float> u( -1, 1 );
	for ( int rep = 0; rep < 20; rep++ ) {
		FQuat a, b;
		// The axes are random and not of unit length, so the quaternions are normalised before the
		// comparison.
		a.fromAxisAngle( FVec3( u( rng ), u( rng ), u( rng ) ) / 1.8f, 3 * u( rng ) );
		b.fromAxisAngle( FVec3( u( rng ), u( rng ), u( rng ) ) / 1.8f, 3 * u( rng ) );
		a.normalize();
		b.normalize();
		FQuat ab = a;
		ab.mul( b );
		expectMatNear( matProduct( a.mat(), b.mat() ), ab.mat(), 1e-5 );
		FQuat inv = a;
		// The conjugate of a unit quaternion times the quaternion itself gives the identity.
		inv.conjugate();
		inv.mul( a );
		expectMatNear( FMat4(), inv.mat(), 1e-5 );
	}
}

TEST( ZVecQuat, MatrixAndAxisAngleRoundTrips ) {
	std::mt19937 rng( 6 );
	std::uniform_real_distribution<float> u( -1, 1 );
	for ( int rep = 0; rep < 200; rep++ ) {
		FVec3 axis( u( rng ), u( rng ), u( rng ) );
		axis.normalize();
		float angle = 3.1f * ( u( rng ) + 1 ); // 0 … 6.2: every branch of the matrix form
		FQuat q;
		q.fromAxisAngle( axis, angle );
		expectMatNear( rotate3D( axis, angle ), q.mat(), 2e-6 );
		FQuat back( q.mat() );
		// q and -q give the same rotation, so the rebuilt quaternion is compared after flipping it
		// to match q's sign.
		float sign = back.w * q.w + back.x * q.x + back.y * q.y + back.z * q.z < 0 ? -1.0f : 1.0f;
		EXPECT_NEAR( q.x, sign * back.x, 1e-5 );
		EXPECT_NEAR( q.y, sign * back.y, 1e-5 );
		EXPECT_NEAR( q.z, sign * back.z, 1e-5 );
		EXPECT_NEAR( q.w, sign * back.w, 1e-5 );
		FVec3 a2;
		float t2;
		FQuat copy = q;
		copy.toAxisAngle( a2, t2 );
		// Near 0 and 2π the axis is not well defined, so only angles away from them are compared.
		if ( angle > 0.01f && angle < 6.27f ) {
			EXPECT_NEAR( angle, t2, 2e-3 );
			expectVec3Near( axis, a2, 2e-3 );
		}
	}
	// the four branches of the matrix form, each axis a half turn
	for ( FVec3 axis : { FVec3::XAxis, FVec3::YAxis, FVec3::ZAxis } ) {
		FQuat q;
		q.fromAxisAngle( axis, PI_F );
		FQuat back( q.mat() );
		// For a half turn the rebuilt quaternion lies along the axis, with either sign.
		EXPECT_NEAR( 1.0f, fabsf( back.x * axis.x + back.y * axis.y + back.z * axis.z ), 1e-6 );
	}
}

TEST( ZVecQuat, EulerAnglesAreTheAxisProduct ) {
	FQuat q;
	// The result must match the product of rotations about x, then y, then z.
	q.fromEulerAngles( 0.3f, -0.5f, 1.1f );
	FMat4 want = rotate3D( FVec3::XAxis, 0.3f );
	want.cat( rotate3D( FVec3::YAxis, -0.5f ) );
	want.cat( rotate3D( FVec3::ZAxis, 1.1f ) );
	expectMatNear( want, q.mat(), 1e-6 );
	// (3, 4) has length 5, so normalising makes y 3 / 5 = 0.6.
	FQuat n( 0, 3, 0, 4 );
	EXPECT_EQ( 5.0f, n.mag() );
	n.normalize();
	EXPECT_NEAR( 0.6f, n.y, 1e-7 );
}

TEST( ZVecTransforms, AxisAngleMatrices ) {
	// Only the axis's direction counts, so (0,0,1) and (0,0,2) give the same matrix.
	expectMatNear( rotate3D( FVec3( 0, 0, 1 ), 0.8f ), rotate3D( FVec3( 0, 0, 2 ), 0.8f ), 1e-7 );
	// A zero axis leaves cos 0.8 on the 3×3 diagonal and 1 at (3,3).
	FMat4 z = rotate3D( FVec3( 0, 0, 0 ), 0.8f );
	float c = cosf( 0.8f );
	for ( int i = 0; i < 3; i++ ) {
		for ( int j = 0; j < 3; j++ )
			EXPECT_NEAR( i == j ? c : 0.0f, z( i, j ), 1e-7 );
	}
	EXPECT_EQ( 1.0f, z( 3, 3 ) );
	// This form takes the cosine and the sine of the angle in place of the angle itself.
	FMat4 cs = rotate3D( FVec3( 1, 2, 3 ), FVec3( cosf( 0.4f ), sinf( 0.4f ), 0 ) );
	expectMatNear( rotate3D( FVec3( 1, 2, 3 ), 0.4f ), cs, 1e-7 );
	DMat4 d = rotate3D( DVec3( 1, 2, 3 ), 0.4 );
	DMat3 d3 = rotate3D_3x3( DVec3( 1, 2, 3 ), 0.4 );
	FMat3 f3 = rotate3D_3x3( FVec3( 1, 2, 3 ), 0.4f );
	for ( int i = 0; i < 3; i++ ) {
		for ( int j = 0; j < 3; j++ ) {
			EXPECT_EQ( d( i, j ), d3( i, j ) );
			EXPECT_NEAR( d3( i, j ), f3( i, j ), 1e-7 );
		}
	}
	// a rotation keeps its axis and is orthonormal
	expectVec3Near( DVec3( 1, 2, 3 ), d3.mul( DVec3( 1, 2, 3 ) ), 1e-14 );
	DMat3 t( d3 );
	t.transpose();
	t.cat( d3 );
	expectMatNear( DMat3(), t, 1e-15 );
}

TEST( ZVecTransforms, AirplaneEulerAnglesRoundTrip ) {
	const float angles[][3] = {
	    { 0.3f, 0.2f, -0.4f }, { -3.0f, 1.4f, 2.9f }, { 2.0f, -1.2f, -3.1f }, { 0, 0, 0 } };
	for ( const auto& e : angles ) {
		// The result must match rotations about y, then x, then z, and the three angles must come
		// back out of the matrix.
		FMat3 m = rotate3D_3x3_EulerAirplane( e[0], e[1], e[2] );
		FMat3 want = rotate3D_3x3( FVec3::YAxis, e[0] );
		want.cat( rotate3D_3x3( FVec3::XAxis, e[1] ) );
		want.cat( rotate3D_3x3( FVec3::ZAxis, e[2] ) );
		expectMatNear( want, m, 1e-6 );
		float a, b, c;
		mat3ToEulerAirplane( m, a, b, c );
		EXPECT_NEAR( e[0], a, 1e-5 );
		EXPECT_NEAR( e[1], b, 1e-5 );
		EXPECT_NEAR( e[2], c, 1e-5 );
	}
}

TEST( ZVecTransforms, MaxEulerAnglesGiveARotationWithTheFirstColumnKept ) {
	const float a = 0.4f, b = -0.3f, c = 0.9f;
	FMat4 m = rotate3D_EulerAnglesMax( a, b, c );
	// The first column is (cos a · cos b, sin b, sin a · cos b).
	EXPECT_NEAR( cosf( a ) * cosf( b ), m( 0, 0 ), 1e-6 );
	EXPECT_NEAR( sinf( b ), m( 1, 0 ), 1e-6 );
	EXPECT_NEAR( sinf( a ) * cosf( b ), m( 2, 0 ), 1e-6 );
	FMat4 t( m );
	t.transpose();
	expectMatNear( FMat4(), matProduct( t, m ), 1e-6 );
	float ra, rb, rc;
	mat4ToEulerAnglesMax( m, ra, rb, rc );
	EXPECT_NEAR( a, ra, 1e-5 );
	EXPECT_NEAR( b, rb, 1e-5 );
	// The third angle must equal atan2(-m(1,2), m(1,1)) exactly.
	EXPECT_NEAR( atan2f( -m( 1, 2 ), m( 1, 1 ) ), rc, 0 );
}

TEST( ZVecTransforms, ScalesAndTranslations ) {
	FMat4 s = scale3D( FVec3( 2, 3, 4 ) );
	expectVec3Near( FVec3( 2, 3, 4 ), s.mul( FVec3( 1, 1, 1 ) ), 0 );
	DMat3 s3 = scale3D_3x3( DVec3( 2, 3, 4 ) );
	EXPECT_EQ( 4.0, s3( 2, 2 ) );
	EXPECT_EQ( 2.0, scale3D( DVec3( 2, 3, 4 ) ).m[0] );
	EXPECT_EQ( 3.0f, scale3D_3x3( FVec3( 2, 3, 4 ) ).m[4] );
	DMat4 t = trans3D( DVec3( 1, 2, 3 ) );
	// The translation sits in m[12] to m[14]; in the 2D 3×3 form it sits in m[6] and m[7], with 1
	// in m[8].
	EXPECT_EQ( 3.0, t.m[14] );
	EXPECT_EQ( 2.0, trans3D( 1.0, 2.0, 3.0 ).m[13] );
	FMat3 t2 = trans2D_3x3( FVec2( 5, 6 ) );
	EXPECT_EQ( 5.0f, t2.m[6] );
	EXPECT_EQ( 6.0f, t2.m[7] );
	EXPECT_EQ( 1.0f, t2.m[8] );
	EXPECT_EQ( 6.0f, trans2D_3x3( 5.0f, 6.0f ).m[7] );
	EXPECT_EQ( 5.0, trans2D_3x3( DVec2( 5, 6 ) ).m[6] );
	EXPECT_EQ( 6.0, trans2D_3x3( 5.0, 6.0 ).m[7] );
}
