// The SVD pseudo-inverse against the four Penrose conditions on random
// full-rank and rank-deficient matrices, and the ratio of the extreme
// singular values on matrices whose singular values are known.
#include "zmat_pinv.h"

#include "zmat.h"

#include <gtest/gtest.h>

#include <math.h>
#include <random>

namespace {

ZMat mul( ZMat& a, ZMat& b ) {
	ZMat c( a.rows, b.cols, zmatF64 );
	for ( int i = 0; i < a.rows; i++ )
		for ( int j = 0; j < b.cols; j++ ) {
			double s = 0;
			for ( int k = 0; k < a.cols; k++ )
				s += a.getD( i, k ) * b.getD( k, j );
			c.putD( i, j, s );
		}
	return c;
}

ZMat transpose( ZMat& a ) {
	ZMat t( a.cols, a.rows, zmatF64 );
	for ( int i = 0; i < a.rows; i++ )
		for ( int j = 0; j < a.cols; j++ )
			t.putD( j, i, a.getD( i, j ) );
	return t;
}

double maxDiff( ZMat& a, ZMat& b ) {
	double d = 0;
	for ( int i = 0; i < a.rows; i++ )
		for ( int j = 0; j < a.cols; j++ )
			d = fmax( d, fabs( a.getD( i, j ) - b.getD( i, j ) ) );
	return d;
}

void expectPenrose( ZMat& A, ZMat& P, double tol ) {
	ZMat AP = mul( A, P ), PA = mul( P, A );
	ZMat APA = mul( AP, A ), PAP = mul( PA, P );
	ZMat APt = transpose( AP ), PAt = transpose( PA );
	EXPECT_LT( maxDiff( APA, A ), tol );  // A P A = A
	EXPECT_LT( maxDiff( PAP, P ), tol );  // P A P = P
	EXPECT_LT( maxDiff( AP, APt ), tol ); // A P symmetric
	EXPECT_LT( maxDiff( PA, PAt ), tol ); // P A symmetric
}

TEST( ConvertPseudoInverse, IdentityGivesIdentityAndRatioOne ) {
	ZMat I( 4, 4, zmatF64 ), P;
	zmatIdentity( I );
	EXPECT_NEAR( 1.0, zmatPseudoInverseViaSVD( I, P ), 1e-15 );
	EXPECT_LT( maxDiff( I, P ), 1e-15 );
}

TEST( ConvertPseudoInverse, PenroseConditionsOnRandomMatrices ) {
	std::mt19937 rng( 99 );
	std::normal_distribution<double> g( 0.0, 1.0 );
	struct Shape {
		int m, n, rank;
	} shapes[] = { { 6, 4, 4 }, { 10, 3, 3 }, { 5, 5, 5 }, { 8, 5, 2 }, { 6, 6, 3 }, { 7, 4, 1 } };
	for ( const Shape& s : shapes ) {
		for ( int rep = 0; rep < 10; rep++ ) {
			// A = L R with L m x rank and R rank x n has exactly that rank.
			ZMat L( s.m, s.rank, zmatF64 ), R( s.rank, s.n, zmatF64 );
			for ( int i = 0; i < s.m; i++ )
				for ( int j = 0; j < s.rank; j++ )
					L.putD( i, j, g( rng ) );
			for ( int i = 0; i < s.rank; i++ )
				for ( int j = 0; j < s.n; j++ )
					R.putD( i, j, g( rng ) );
			ZMat A = mul( L, R ), P;
			double ratio = zmatPseudoInverseViaSVD( A, P );
			ASSERT_EQ( s.n, P.rows );
			ASSERT_EQ( s.m, P.cols );
			expectPenrose( A, P, 1e-9 );
			if ( s.rank == s.n ) {
				EXPECT_TRUE( std::isfinite( ratio ) );
				EXPECT_GE( ratio, 1.0 );
			} else {
				EXPECT_GT( ratio, 1e10 ); // a zero singular value: huge or infinite
			}
		}
	}
}

TEST( ConvertPseudoInverse, RatioOfExtremeSingularValues ) {
	ZMat D( 3, 2, zmatF64 ), P;
	D.putD( 0, 0, 4 );
	D.putD( 1, 1, -0.5 );
	EXPECT_NEAR( 8.0, zmatPseudoInverseViaSVD( D, P ), 1e-12 );
	EXPECT_NEAR( 0.25, P.getD( 0, 0 ), 1e-15 );
	EXPECT_NEAR( -2.0, P.getD( 1, 1 ), 1e-14 );
	ZMat Z( 2, 2, zmatF64 );
	Z.putD( 0, 0, 1 );
	EXPECT_TRUE( std::isinf( zmatPseudoInverseViaSVD( Z, P ) ) );
	EXPECT_NEAR( 1.0, P.getD( 0, 0 ), 1e-15 );
	EXPECT_EQ( 0.0, P.getD( 1, 1 ) );
}

} // namespace
