// Levenberg-Marquardt solver on the certified NIST problems, from both starting
// points: time per fit, with the iterations, residual and Jacobian evaluations,
// stop reason and agreeing digits of the result as counters.
#include "levmar.h"

#include "../tests/nist_problems.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Fixed options shared by every fit: an initial damping scale of 1e-3 and very small stopping
// thresholds, so the solver keeps going long after a typical stop and the digits counter shows how
// far it gets.
const double kOpts[LM_OPTS_SZ] = { 1e-3, 1e-20, 1e-15, 1e-32 };

void fitNist( benchmark::State& state, NistProblem pr, int start ) {
	const int n = pr.nParams, N = (int)pr.x.size();
	// Workspace sized for a Jacobian fit with n parameters and N points, allocated once and reused
	// by every timed fit.
	std::vector<double> work( 2 * N + n * ( 4 + N + n ) );
	std::vector<double> p;
	double info[LM_INFO_SZ] = { 0 };
	for ( auto _ : state ) {
		// Each iteration restarts from the chosen NIST start, not from the previous result; after
		// the loop p holds the last fit.
		p = start == 1 ? pr.start1 : pr.start2;
		const int ret = dlevmar_der( nist::residual, nist::jacobian, p.data(), pr.y.data(), n, N, 5000, kOpts,
		                             info, work.data(), nullptr, &pr );
		benchmark::DoNotOptimize( ret );
	}
	// The worst parameter decides, and 17 digits is the ceiling.
	double lre = 17.0;
	for ( int i = 0; i < n; i++ )
		lre = std::min( lre, nist::lre( p[i], pr.certified[i] ) );
	state.counters["iter"] = info[LEVMAR_INFO_ITER];
	state.counters["fev"] = info[LEVMAR_INFO_NFEV];
	state.counters["jev"] = info[LEVMAR_INFO_NJEV];
	state.counters["reason"] = info[LEVMAR_INFO_REASON];
	state.counters["digits"] = lre;
}

int registerAll() {
	for ( const std::string& name : nist::datasetNames() ) {
		NistProblem pr;
		std::string err;
		if ( !nist::load( nist::pathOf( VEK_TEST_DATA_DIR, name ), pr, err ) ) {
			fprintf( stderr, "%s\n", err.c_str() );
			continue;
		}
		// Each dataset gives two benchmarks, one per certified start, and each holds its own copy
		// of the problem.
		for ( int start : { 1, 2 } )
			benchmark::RegisterBenchmark( ( name + "/start" + std::to_string( start ) ).c_str(), fitNist, pr,
			                              start )
			    ->Unit( benchmark::kMicrosecond );
	}
	return 0;
}

const int registered = registerAll();

} // namespace

BENCHMARK_MAIN();
