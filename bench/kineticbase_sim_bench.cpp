// One experiment of a 20-species network (25 reversible steps, 50
// reactions, mixed first and second order; tests/data/kinetic_network20.txt)
// simulated end to end through KineticSystem::simulate: parameter vectors,
// integration of the mixing steps, the trace fit and the status protocol.
// The time per iteration is the time per simulation. Variants: adaptive
// output and 100 samples per step, one mixing step and two with dilution.
// Counters: stored points per simulation.
#include "../tests/simsystem.h"
#include "../tests/testfiles.h"
#include "kineticbase.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The network with one experiment of `steps` mixing steps of 1.0 each; the
// first five species start at 1.0 (every later step adds X1 again).
struct Network {
	SimSystem m;
	int ok = 0;

	explicit Network( int steps ) {
		std::string text = testReadFile( VEK_TEST_DATA_DIR "/kinetic_network20.txt" );
		if ( text.empty() || !m.build( text.c_str() ) ) return;
		for ( int k = 1; k < steps; k++ )
			m.addMixstep( 0, 0.5, 1.0 );
		m.rebuild();
		for ( int i = 0; i < m.s.reactionCount(); i++ )
			m.rate( i, i % 2 ? 0.5 + 0.1 * ( i % 7 ) : 5.0 + ( i % 5 ) );
		static const char* start[] = { "X1", "X2", "X3", "X4", "X5" };
		for ( const char* name : start )
			m.ic( 0, 0, name, 1.0 );
		for ( int k = 1; k < steps; k++ )
			m.ic( 0, k, "X1", 1.0 );
		m.compile();
		ok = 1;
	}
};

void simulateNetwork( benchmark::State& state, int steps, int samples ) {
	Network net( steps );
	if ( !net.ok ) {
		state.SkipWithError( "cannot read tests/data/kinetic_network20.txt" );
		return;
	}
	for ( auto _ : state ) {
		net.m.simulate( 1, samples );
		benchmark::DoNotOptimize( net.m.e().traceC.data );
	}
	state.counters["points"] = net.m.e().traceC.cols;
	state.SetItemsProcessed( state.iterations() );
}

void BM_Network20Adaptive( benchmark::State& state ) {
	simulateNetwork( state, 1, -1 );
}
void BM_Network20Sampled100( benchmark::State& state ) {
	simulateNetwork( state, 1, 100 );
}
void BM_Network20TwoStepsAdaptive( benchmark::State& state ) {
	simulateNetwork( state, 2, -1 );
}

BENCHMARK( BM_Network20Adaptive )->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_Network20Sampled100 )->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_Network20TwoStepsAdaptive )->Unit( benchmark::kMicrosecond );

} // namespace

BENCHMARK_MAIN();
