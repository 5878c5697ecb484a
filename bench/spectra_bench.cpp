// Benchmarks of the spectral analysis: the thin decomposition of spectra
// matrices (2000 x 500 and 20,000 x 500) beside the two SVD routines it
// could stand on (Eigen's divide-and-conquer BDCSVD on the matrix itself,
// and LAPACK's dgesdd, linked here only for the comparison), and one
// spectral residual evaluation of 8 experiments x 200 times x 300
// wavelengths with 4 components, free and non-negative.
#include "_vek.h"
#include "eigen_svd.h"
#include "../tests/simsystem.h"
#include "vek_compspectra.h"
#include "vek_spectra.h"
#include "vek_vars.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>

#include <random>
#include <vector>

// LAPACK's Fortran routine: every argument is passed by pointer, and the name carries the trailing
// underscore.
extern "C" void dgesdd_( const char* jobz, const int* m, const int* n, double* a, const int* lda, double* s,
                         double* u, const int* ldu, double* vt, const int* ldvt, double* work,
                         const int* lwork, int* iwork, int* info );

namespace {

// Smooth two-component spectra plus noise: the kind of matrix decomposed.
ZMat spectraMatrix( int rows, int cols ) {
	// A fixed seed makes every benchmark decompose the same matrix.
	std::mt19937 gen( 17 );
	std::normal_distribution<double> noise( 0.0, 1e-3 );
	ZMat m( rows, cols, zmatF64 );
	for ( int c = 0; c < cols; c++ )
		for ( int r = 0; r < rows; r++ ) {
			double t = r / (double)rows, w = c / (double)cols;
			// Two Gaussian bands centred at w = 0.3 and 0.7: the first decays as exp(-3t) while
			// the second grows by the same amount.
			m.getD( r, c ) = exp( -3 * t ) * exp( -40 * ( w - 0.3 ) * ( w - 0.3 ) ) +
			                 ( 1 - exp( -3 * t ) ) * exp( -30 * ( w - 0.7 ) * ( w - 0.7 ) ) + noise( gen );
		}
	return m;
}

void BM_DecompSpectra( benchmark::State& state ) {
	const int rows = (int)state.range( 0 ), cols = 500;
	ZMat m = spectraMatrix( rows, cols );
	std::vector<double> t( rows ), w( cols );
	for ( int i = 0; i < rows; i++ )
		t[i] = i;
	for ( int i = 0; i < cols; i++ )
		w[i] = 300 + i;
	// A global setting is changed for the run and restored afterwards, so other benchmarks see the
	// old value.
	int saved = Vek_spectraMaxComponents;
	Vek_spectraMaxComponents = 1; // one printed line per call
	for ( auto _ : state ) {
		KineticTrace *U = nullptr, *Vt = nullptr;
		ZMat* S = nullptr;
		benchmark::DoNotOptimize( decompSpectra( m, t.data(), w.data(), &U, &S, &Vt, nullptr ) );
		// The outputs returned through the pointers are deleted each iteration, so memory does not
		// grow with the loop.
		delete U;
		delete Vt;
		delete S;
	}
	Vek_spectraMaxComponents = saved;
}
BENCHMARK( BM_DecompSpectra )->Arg( 2000 )->Arg( 20000 )->Unit( benchmark::kMillisecond );

void BM_EigenBDCSVDThin( benchmark::State& state ) {
	const int rows = (int)state.range( 0 );
	ZMat m = spectraMatrix( rows, 500 );
	// Views the matrix's buffer as a column-major Eigen matrix without copying it.
	Eigen::Map<Eigen::MatrixXd> a( (double*)m.data, m.rows, m.cols );
	for ( auto _ : state ) {
		Eigen::BDCSVD<Eigen::MatrixXd> svd( a, Eigen::ComputeThinU | Eigen::ComputeThinV );
		benchmark::DoNotOptimize( svd.singularValues().data() );
	}
}
BENCHMARK( BM_EigenBDCSVDThin )->Arg( 2000 )->Arg( 20000 )->Unit( benchmark::kMillisecond );

void BM_LapackDgesddThin( benchmark::State& state ) {
	// k = cols gives the thin factors: U is rows x 500 and Vt is 500 x 500.
	const int rows = (int)state.range( 0 ), cols = 500, k = cols;
	ZMat m = spectraMatrix( rows, cols );
	std::vector<double> a( (double*)m.data, (double*)m.data + (size_t)rows * cols ), s( k ),
	    u( (size_t)rows * k ), vt( (size_t)k * cols );
	std::vector<int> iwork( 8 * k );
	// A call with lwork = -1 only returns the optimal workspace size, in query.
	int lwork = -1, info = 0;
	double query = 0;
	dgesdd_( "S", &rows, &cols, a.data(), &rows, s.data(), u.data(), &rows, vt.data(), &k, &query, &lwork,
	         iwork.data(), &info );
	lwork = (int)query;
	std::vector<double> work( lwork );
	for ( auto _ : state ) {
		// The restoring copy is excluded from the timing, so only the decomposition is measured.
		state.PauseTiming();
		memcpy( a.data(), m.data, sizeof( double ) * a.size() ); // dgesdd destroys its input
		state.ResumeTiming();
		dgesdd_( "S", &rows, &cols, a.data(), &rows, s.data(), u.data(), &rows, vt.data(), &k, work.data(),
		         &lwork, iwork.data(), &info );
		benchmark::DoNotOptimize( s.data() );
	}
}
BENCHMARK( BM_LapackDgesddThin )->Arg( 2000 )->Arg( 20000 )->Unit( benchmark::kMillisecond );

// 8 experiments, each with 4 absorbing observables simulated at 200 times
// and measured spectra over 300 wavelengths.
struct SpectralFit {
	SimSystemT<DravonSystem> sim;
	std::vector<double> residuals;

	SpectralFit() {
		const int E = 8, T = 200, W = 300, K = 4;
		// The shared project data is cleared, so the spectra added below get fresh handles; the
		// destructor clears it again.
		projectData.clear();
		sim.build( "A = B\nB = C\nC = D", E );
		const char* names[K] = { "A", "B", "C", "D" };
		for ( int x = 0; x < E; x++ ) {
			KineticExperiment& e = sim.e( x );
			for ( int j = 0; j < K; j++ ) {
				e.observableInstructions.add( strdup( names[j] ) );
				e.properties.putI( ZTmpStr( "obs%d-plot", j ), 1 );
			}
			double k = 1.0 + 0.2 * x;
			e.traceOC.init( K, T, 0, 0 );
			for ( int r = 0; r < T; r++ ) {
				double t = 0.05 * r,
				       v[K] = { exp( -k * t ), k * t * exp( -k * t ), 0.5 * ( 1 - exp( -k * t ) ),
				                0.5 * ( 1 - exp( -0.5 * k * t ) ) };
				e.traceOC.add( t, v );
			}
			KineticTrace* sp = new KineticTrace;
			sp->init( T, W, 0, 1 );
			// cols is set directly because the columns are filled in place, not through add.
			sp->cols = W;
			for ( int c = 0; c < W; c++ ) {
				sp->time[c] = 350 + c;
				for ( int r = 0; r < T; r++ ) {
					double sum = 0;
					for ( int j = 0; j < K; j++ )
						sum += e.traceOC.data[(size_t)r * K + j] *
						       exp( -0.5 * pow( ( c - 60.0 * j - 40 ) / 30, 2 ) );
					// Each spectral column holds the T times of one wavelength, plus a small
					// deterministic ripple in place of noise.
					sp->data[(size_t)c * T + r] = sum + 1e-3 * sin( 0.37 * r * c );
				}
			}
			for ( int r = 0; r < T; r++ )
				sp->rowCoords[r] = 0.05 * r;
			e.properties.putI( "spectralData", projectData.add( sp ) );
			e.properties.putI( "nDataPointsToFit", T * W );
		}
		residuals.assign( (size_t)E * T * W, 0.0 );
	}
	~SpectralFit() { projectData.clear(); }
};

void BM_SpectralResidual( benchmark::State& state ) {
	SpectralFit f;
	// The global fit properties are cleared before and after, so neither setting leaks into other
	// benchmarks.
	globalFit.properties.clear();
	globalFit.properties.putI( "fitSpectraTotal3D", 1 );
	// Argument 1 forbids negative absorbance (the non-negative case) and 0 allows it.
	globalFit.properties.putI( "fitSpectraAllowNegativeAbsorbance", state.range( 0 ) ? 0 : 1 );
	for ( auto _ : state ) {
		solveLinearSystemsForSpectra( &f.sim.s, f.residuals.data(), 1 );
		benchmark::DoNotOptimize( f.residuals.data() );
	}
	globalFit.properties.clear();
	state.SetLabel( state.range( 0 ) ? "non-negative" : "free" );
}
BENCHMARK( BM_SpectralResidual )->Arg( 0 )->Arg( 1 )->Unit( benchmark::kMillisecond );

} // namespace

BENCHMARK_MAIN();
