// One experiment of a 20-species network (25 reversible steps, 50
// reactions, mixed first and second order; tests/data/kinetic_network20.txt)
// simulated end to end through KineticSystem::simulate: parameter vectors,
// integration of the mixing steps, the trace fit and the status protocol.
// The time per iteration is the time per simulation. Variants: adaptive
// output and 100 samples per step, one mixing step and two with dilution.
// Counters: stored points per simulation. Last, what a simulation's trial
// budget costs, and so the most one simulation of a small mechanism may.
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

// What the trial budget costs: an oscillation that never settles (predator
// and prey feeding on a source held fixed) over a span far beyond what a
// run can integrate, with a budget of 50000 trial steps, below the 100000
// steps one mixing step may take, so that every run spends the whole
// budget and stops short. Counters: defaultBudget_s, the seconds that
// spending the system's default budget takes at this rate (the longest a
// small mechanism's simulation can keep a worker busy); reached, the time
// the run got to.
void BM_OscillationSpendsItsTrialBudget( benchmark::State& state ) {
	const long long budget = 50000;
	SimSystem m;
	if ( !m.build( "S + X = X + X\nX + Y = Y + Y\nY = P" ) ) {
		state.SkipWithError( "the mechanism does not parse" );
		return;
	}
	m.e().mixsteps[0].duration = 1e9;
	m.e().properties.putI( "fixedReagentMix0S", 1 );
	m.rebuild();
	for ( int i = 0; i < m.s.reactionCount(); i++ )
		m.rate( i, i % 2 ? 0.0 : 1.0 );
	m.ic( 0, 0, "S", 1.0 );
	m.ic( 0, 0, "X", 0.5 );
	m.ic( 0, 0, "Y", 0.2 );
	m.compile();
	m.s.simulationTrialBudget = budget;
	for ( auto _ : state ) {
		m.simulate( 1, -1 );
		benchmark::DoNotOptimize( m.e().traceC.data );
	}
	KineticTrace& t = m.e().traceC;
	if ( !m.s.simulationStoppedShortGet( &m.e() ) || t.cols > budget + 1 )
		state.SkipWithError( "the run did not stop on its budget" );
	// Inverted rate: elapsed time per default budget's worth of trials.
	double budgets = (double)state.iterations() * budget / KineticSystem::defaultSimulationTrialBudget;
	state.counters["defaultBudget_s"] =
	    benchmark::Counter( budgets, benchmark::Counter::kIsRate | benchmark::Counter::kInvert );
	state.counters["reached"] = t.cols ? t.time[t.cols - 1] : 0.0;
}

BENCHMARK( BM_Network20Adaptive )->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_Network20Sampled100 )->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_Network20TwoStepsAdaptive )->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_OscillationSpendsItsTrialBudget )->Unit( benchmark::kMillisecond );

} // namespace

BENCHMARK_MAIN();
