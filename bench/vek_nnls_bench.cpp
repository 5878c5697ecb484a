// Non-negative least squares and the SVD pseudo-inverse on the shapes of a
// spectral residual: 200 x 5 and 2000 x 20 (wavelengths by components).
#include "vek_convert.h"
#include "vek_nnls.h"
#include "zmat.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// A is m x n stored column by column, element (i, j) at j*m + i, and b has m entries.
struct Problem {
	int m, n;
	std::vector<double> A, b;
};

Problem makeProblem( int m, int n ) {
	// A fixed seed gives every run the same A and b.
	std::mt19937 rng( 2024 );
	std::uniform_real_distribution<double> u( 0.0, 1.0 );
	std::normal_distribution<double> g( 0.0, 0.05 );
	Problem p{ m, n, std::vector<double>( (size_t)m * n ), std::vector<double>( m, 0.0 ) };
	for ( double& e : p.A )
		e = u( rng );
	// Half the true components are 0, so the constraint is active.
	for ( int j = 0; j < n; j++ ) {
		// The true solution has xj = 1 + j for even j and 0 for odd j; for n = 5 that is 1, 0, 3,
		// 0, 5.
		double xj = ( j % 2 ) ? 0.0 : 1.0 + j;
		for ( int i = 0; i < m; i++ )
			p.b[i] += p.A[(size_t)j * m + i] * xj;
	}
	for ( double& e : p.b )
		e += g( rng );
	return p;
}

void BM_Nnls( benchmark::State& state ) {
	Problem p = makeProblem( (int)state.range( 0 ), (int)state.range( 1 ) );
	std::vector<double> a, b, x( p.n ), w( p.n ), zz( p.m );
	std::vector<int> index( p.n );
	for ( auto _ : state ) {
		// a and b are restored before each call, so every iteration starts from the same inputs
		// whatever nnls_c leaves in them.
		a = p.A;
		b = p.b;
		int mda = p.m, m = p.m, n = p.n, mode = 0;
		double rnorm = 0;
		nnls_c( a.data(), &mda, &m, &n, b.data(), x.data(), &rnorm, w.data(), zz.data(), index.data(),
		        &mode );
		benchmark::DoNotOptimize( rnorm );
	}
}
BENCHMARK( BM_Nnls )->Args( { 200, 5 } )->Args( { 2000, 20 } );

void BM_PseudoInverse( benchmark::State& state ) {
	Problem p = makeProblem( (int)state.range( 0 ), (int)state.range( 1 ) );
	// A is copied once before the loop; each iteration recomputes the pseudo-inverse into the same
	// P.
	ZMat A( p.m, p.n, zmatF64 ), P;
	A.copyDataD( p.A.data() );
	for ( auto _ : state ) {
		double ratio = zmatPseudoInverseViaSVD( A, P );
		benchmark::DoNotOptimize( ratio );
	}
}
BENCHMARK( BM_PseudoInverse )->Args( { 200, 5 } )->Args( { 2000, 20 } );

} // namespace

BENCHMARK_MAIN();
