// Tests of the non-negative least-squares solver against independent truth:
// closed-form small cases, the Kuhn-Tucker conditions, the unconstrained
// solution, and exhaustive enumeration of active sets.
#include "vek_nnls.h"

#include <gtest/gtest.h>

#include <math.h>
#include <random>
#include <vector>

namespace {

// One problem with its column-major A (leading dimension m) and b; solve()
// runs the solver on copies so the originals stay for checking.
struct Problem {
	int m, n;
	std::vector<double> A, b;
	std::vector<double> x, w;
	std::vector<int> index;
	double rnorm = -1;
	int mode = -1;

	Problem( int m_, int n_ ) : m( m_ ), n( n_ ), A( (size_t)m_ * n_ ), b( m_ ) {}
	double& a( int i, int j ) { return A[(size_t)j * m + i]; }
	void solve() {
		std::vector<double> ac( A ), bc( b ), zz( m );
		x.assign( n, -7 );
		w.assign( n, -7 );
		index.assign( n, 0 );
		int mda = m;
		nnls_c( ac.data(), &mda, &m, &n, bc.data(), x.data(), &rnorm, w.data(), zz.data(), index.data(),
		        &mode );
	}
	std::vector<double> residual( const std::vector<double>& xv ) {
		std::vector<double> r( b );
		for ( int j = 0; j < n; j++ )
			for ( int i = 0; i < m; i++ )
				r[i] -= a( i, j ) * xv[j];
		return r;
	}
	double norm( const std::vector<double>& v ) {
		double s = 0;
		for ( double e : v )
			s += e * e;
		return sqrt( s );
	}
};

Problem randomProblem( std::mt19937& rng, int m, int n ) {
	std::normal_distribution<double> g( 0.0, 1.0 );
	Problem p( m, n );
	for ( double& e : p.A )
		e = g( rng );
	for ( double& e : p.b )
		e = g( rng );
	return p;
}

// Unconstrained least squares over the columns in cols, by the normal
// equations and Gaussian elimination with partial pivoting; 0 when singular.
int lsOnColumns( Problem& p, const std::vector<int>& cols, std::vector<double>& out ) {
	int k = (int)cols.size();
	std::vector<double> N( (size_t)k * ( k + 1 ), 0.0 );
	for ( int r = 0; r < k; r++ ) {
		for ( int c = 0; c < k; c++ )
			for ( int i = 0; i < p.m; i++ )
				N[r * ( k + 1 ) + c] += p.a( i, cols[r] ) * p.a( i, cols[c] );
		for ( int i = 0; i < p.m; i++ )
			N[r * ( k + 1 ) + k] += p.a( i, cols[r] ) * p.b[i];
	}
	for ( int c = 0; c < k; c++ ) {
		int piv = c;
		for ( int r = c + 1; r < k; r++ )
			if ( fabs( N[r * ( k + 1 ) + c] ) > fabs( N[piv * ( k + 1 ) + c] ) ) piv = r;
		if ( fabs( N[piv * ( k + 1 ) + c] ) < 1e-12 ) return 0;
		for ( int e = 0; e <= k; e++ )
			std::swap( N[c * ( k + 1 ) + e], N[piv * ( k + 1 ) + e] );
		for ( int r = 0; r < k; r++ ) {
			if ( r == c ) continue;
			double f = N[r * ( k + 1 ) + c] / N[c * ( k + 1 ) + c];
			for ( int e = c; e <= k; e++ )
				N[r * ( k + 1 ) + e] -= f * N[c * ( k + 1 ) + e];
		}
	}
	out.assign( p.n, 0.0 );
	for ( int r = 0; r < k; r++ )
		out[cols[r]] = N[r * ( k + 1 ) + k] / N[r * ( k + 1 ) + r];
	return 1;
}

TEST( NnlsEdgeCases, OneColumnPointingAgainstBGivesZero ) {
	Problem p( 3, 1 );
	p.A = { 1, 2, 2 };
	p.b = { -1, -2, -2 };
	p.solve();
	EXPECT_EQ( 1, p.mode );
	EXPECT_EQ( 0.0, p.x[0] );
	EXPECT_NEAR( 3.0, p.rnorm, 1e-14 );
}

TEST( NnlsEdgeCases, IdentityClipsTheNegativeComponent ) {
	Problem p( 3, 3 );
	for ( int i = 0; i < 3; i++ )
		p.a( i, i ) = 1;
	p.b = { 1, -2, 3 };
	p.solve();
	EXPECT_EQ( 1, p.mode );
	EXPECT_NEAR( 1.0, p.x[0], 1e-14 );
	EXPECT_EQ( 0.0, p.x[1] );
	EXPECT_NEAR( 3.0, p.x[2], 1e-14 );
	EXPECT_NEAR( 2.0, p.rnorm, 1e-14 );
	EXPECT_NEAR( -2.0, p.w[1], 1e-14 ); // dual of the clipped column: A^T r
}

TEST( NnlsEdgeCases, BadDimensionsLeaveOutputsAlone ) {
	struct Case {
		int m, n, mda;
	} cases[] = { { 0, 2, 1 }, { 2, 0, 2 }, { -1, 2, 1 }, { 3, 2, 2 } };
	for ( const Case& c : cases ) {
		double a[8] = { 1, 2, 3, 4, 5, 6, 7, 8 }, b[4] = { 1, 1, 1, 1 }, x[4] = { 9, 9, 9, 9 },
		       w[4] = { 8, 8, 8, 8 };
		double zz[4], rnorm = 5;
		int index[4] = { 0, 0, 0, 0 }, mode = 0, m = c.m, n = c.n, mda = c.mda;
		nnls_c( a, &mda, &m, &n, b, x, &rnorm, w, zz, index, &mode );
		EXPECT_EQ( 2, mode ) << c.m << " " << c.n << " " << c.mda;
		EXPECT_EQ( 9.0, x[0] );
		EXPECT_EQ( 8.0, w[0] );
		EXPECT_EQ( 5.0, rnorm );
	}
}

TEST( NnlsHelpers, GivensAndSign ) {
	double a = 3, b = 4, c, s, sig;
	g1_( &a, &b, &c, &s, &sig );
	EXPECT_NEAR( 5.0, sig, 1e-15 );
	EXPECT_NEAR( 0.0, -s * a + c * b, 1e-15 );
	EXPECT_NEAR( sig, c * a + s * b, 1e-15 );
	a = 0, b = 0;
	g1_( &a, &b, &c, &s, &sig );
	EXPECT_EQ( 0.0, c );
	EXPECT_EQ( 1.0, s );
	EXPECT_EQ( 0.0, sig );
	double p = -2, q = 1, r = 2, t = -0.0;
	EXPECT_EQ( 2.0, d_sign( &p, &q ) );
	EXPECT_EQ( -2.0, d_sign( &r, &p ) );
	EXPECT_EQ( 2.0, d_sign( &p, &t ) ); // -0.0 compares >= 0: the published sign transfer
}

TEST( NnlsHelpers, HouseholderMapsAVectorOntoItsPivot ) {
	double u[4] = { 1, 2, 2, 4 }; // norm 5
	double c[4] = { 1, 2, 2, 4 };
	double up;
	int mode = 1, piv = 1, l1 = 2, m = 4, one = 1;
	h12_( &mode, &piv, &l1, &m, u, &one, &up, c, &one, &one, &one );
	EXPECT_NEAR( 5.0, fabs( c[0] ), 1e-14 );
	for ( int i = 1; i < 4; i++ )
		EXPECT_NEAR( 0.0, c[i], 1e-14 );
	// Mode 2 applies the same reflection to another vector, keeping its norm.
	double d[4] = { 0, 1, 0, 0 };
	mode = 2;
	h12_( &mode, &piv, &l1, &m, u, &one, &up, d, &one, &one, &one );
	EXPECT_NEAR( 1.0, d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3], 1e-14 );
}

// Kuhn-Tucker conditions: x >= 0; the gradient A^T(b - A x) is 0 where x > 0
// and <= 0 where x = 0; rnorm is the norm of the true residual.
TEST( NnlsProperties, KuhnTuckerConditionsOnRandomProblems ) {
	std::mt19937 rng( 12345 );
	struct Shape {
		int m, n;
	} shapes[] = { { 10, 3 }, { 20, 8 }, { 8, 8 }, { 5, 9 }, { 50, 12 }, { 3, 1 } };
	for ( const Shape& sh : shapes ) {
		for ( int rep = 0; rep < 40; rep++ ) {
			Problem p = randomProblem( rng, sh.m, sh.n );
			p.solve();
			ASSERT_EQ( 1, p.mode );
			std::vector<double> r = p.residual( p.x );
			EXPECT_NEAR( p.norm( r ), p.rnorm, 1e-10 * ( 1 + p.norm( p.b ) ) );
			double scale = 1e-9 * ( 1 + p.norm( p.b ) ) * sqrt( (double)sh.m );
			for ( int j = 0; j < sh.n; j++ ) {
				EXPECT_GE( p.x[j], 0.0 );
				double g = 0;
				for ( int i = 0; i < sh.m; i++ )
					g += p.a( i, j ) * r[i];
				if ( p.x[j] > 0 )
					EXPECT_NEAR( 0.0, g, scale ) << "m=" << sh.m << " n=" << sh.n << " j=" << j;
				else
					EXPECT_LE( g, scale ) << "m=" << sh.m << " n=" << sh.n << " j=" << j;
			}
		}
	}
}

TEST( NnlsProperties, NonNegativeUnconstrainedSolutionIsReturned ) {
	std::mt19937 rng( 777 );
	std::uniform_real_distribution<double> u( 0.5, 3.0 );
	std::normal_distribution<double> g( 0.0, 1.0 );
	for ( int rep = 0; rep < 30; rep++ ) {
		int m = 12, n = 4;
		Problem p( m, n );
		for ( double& e : p.A )
			e = g( rng );
		std::vector<double> xt( n );
		for ( double& e : xt )
			e = u( rng );
		// b = A xt plus a residual orthogonal to nothing in particular: the
		// unconstrained optimum then stays positive for small noise.
		for ( int i = 0; i < m; i++ ) {
			p.b[i] = 0.01 * g( rng );
			for ( int j = 0; j < n; j++ )
				p.b[i] += p.a( i, j ) * xt[j];
		}
		std::vector<int> all = { 0, 1, 2, 3 };
		std::vector<double> xls;
		ASSERT_TRUE( lsOnColumns( p, all, xls ) );
		for ( double e : xls )
			ASSERT_GT( e, 0.0 );
		p.solve();
		ASSERT_EQ( 1, p.mode );
		for ( int j = 0; j < n; j++ )
			EXPECT_NEAR( xls[j], p.x[j], 1e-10 );
		// Every column is in the positive set: the index array lists them all.
		std::vector<int> seen( n + 1, 0 );
		for ( int k = 0; k < n; k++ )
			seen[p.index[k]]++;
		for ( int j = 1; j <= n; j++ )
			EXPECT_EQ( 1, seen[j] );
	}
}

// The optimum is the unconstrained solution over some support S with all
// components positive there; enumerating every S finds it independently.
TEST( NnlsProperties, AgreesWithExhaustiveActiveSetEnumeration ) {
	std::mt19937 rng( 4242 );
	struct Shape {
		int m, n;
	} shapes[] = { { 6, 3 }, { 8, 4 }, { 10, 5 }, { 4, 4 } };
	for ( const Shape& sh : shapes ) {
		for ( int rep = 0; rep < 50; rep++ ) {
			Problem p = randomProblem( rng, sh.m, sh.n );
			double best = p.norm( p.b );
			std::vector<double> bestX( sh.n, 0.0 );
			for ( int mask = 1; mask < ( 1 << sh.n ); mask++ ) {
				std::vector<int> cols;
				for ( int j = 0; j < sh.n; j++ )
					if ( mask & ( 1 << j ) ) cols.push_back( j );
				std::vector<double> xs;
				if ( !lsOnColumns( p, cols, xs ) ) continue;
				bool feasible = true;
				for ( int j : cols )
					feasible = feasible && xs[j] > 0;
				if ( !feasible ) continue;
				double rn = p.norm( p.residual( xs ) );
				if ( rn < best ) {
					best = rn;
					bestX = xs;
				}
			}
			p.solve();
			ASSERT_EQ( 1, p.mode );
			EXPECT_NEAR( best, p.rnorm, 1e-10 );
			for ( int j = 0; j < sh.n; j++ )
				EXPECT_NEAR( bestX[j], p.x[j], 1e-8 );
		}
	}
}

TEST( NnlsProperties, LeadingDimensionLargerThanRows ) {
	// The same problem stored with padding rows gives the same answer.
	Problem p( 3, 3 );
	for ( int i = 0; i < 3; i++ )
		p.a( i, i ) = 1;
	p.b = { 1, -2, 3 };
	std::vector<double> padded( 5 * 3, 99.0 );
	for ( int j = 0; j < 3; j++ )
		for ( int i = 0; i < 3; i++ )
			padded[j * 5 + i] = p.a( i, j );
	std::vector<double> b( p.b ), x( 3 ), w( 3 ), zz( 3 );
	std::vector<int> idx( 3 );
	int mda = 5, m = 3, n = 3, mode = 0;
	double rnorm = 0;
	nnls_c( padded.data(), &mda, &m, &n, b.data(), x.data(), &rnorm, w.data(), zz.data(), idx.data(), &mode );
	EXPECT_EQ( 1, mode );
	EXPECT_NEAR( 1.0, x[0], 1e-14 );
	EXPECT_EQ( 0.0, x[1] );
	EXPECT_NEAR( 3.0, x[2], 1e-14 );
	EXPECT_NEAR( 2.0, rnorm, 1e-14 );
}

} // namespace
