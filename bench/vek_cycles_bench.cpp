// Cycle finding and the cycle set of a mechanism, as rebuilt on the main
// thread after every mechanism edit. Mechanisms: ladders of 2 to 12 squares
// (states 2(n+1), steps 3n+1, n independent cycles) and two 20-state ones:
// the mixed first- and second-order network of tests/data/kinetic_network20.txt
// and a random connected mechanism of 30 unimolecular steps; then random
// 20-state mechanisms of 33, 36 and 40 steps. "findCycles"
// times the enumeration of every cycle of the cycle-detect graph; "cycleSet"
// the whole rebuild (graph, cycles, ligand balance, independent set, marks,
// texts). Counters: cycles found and cycles accepted.
#include "../tests/testfiles.h"
#include "kineticbase.h"
#include "vek_cycles.h"
#include "vek_mechgraph.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <set>
#include <string>

namespace {

std::string ladder( int squares ) {
	// Two rails T0..Tn and B0..Bn joined by rungs Ti = Bi.
	std::string text;
	for ( int i = 0; i <= squares; i++ ) {
		std::string t = "T" + std::to_string( i ), b = "B" + std::to_string( i );
		text += t + " = " + b + "\n";
		if ( i < squares ) {
			text += t + " = T" + std::to_string( i + 1 ) + "\n";
			text += b + " = B" + std::to_string( i + 1 ) + "\n";
		}
	}
	return text;
}

std::string randomMechanism( int states, int steps ) {
	std::mt19937 rng( 20 );
	std::set<std::pair<int, int>> pairs;
	for ( int v = 1; v < states; v++ )
		pairs.insert( { (int)( rng() % v ), v } );
	while ( (int)pairs.size() < steps ) {
		int a = (int)( rng() % states ), b = (int)( rng() % states );
		if ( a != b && !pairs.count( { b, a } ) ) pairs.insert( { a, b } );
	}
	std::string text;
	for ( auto& p : pairs )
		text += "S" + std::to_string( p.first ) + " = S" + std::to_string( p.second ) + "\n";
	return text;
}

std::string mechanismOf( int kind ) {
	if ( kind >= 100 ) return randomMechanism( 20, kind - 100 );
	if ( kind >= 2 ) return ladder( kind );
	if ( kind == 0 ) return testReadFile( VEK_TEST_DATA_DIR "/kinetic_network20.txt" );
	return randomMechanism( 20, 30 );
}

void findCycles( benchmark::State& state ) {
	KineticSystem s;
	if ( s.reactionsAddByFullText( mechanismOf( (int)state.range( 0 ) ).c_str() ) != 1 ) {
		state.SkipWithError( "mechanism" );
		return;
	}
	std::unique_ptr<VekPropertyGraph> g( parseKineticSystemToCycleDetectGraph( s ) );
	int found = 0;
	for ( auto _ : state ) {
		std::unique_ptr<ZTLPVec<VekNodeList>> all( g->findCycles() );
		found = all->count;
		benchmark::DoNotOptimize( found );
	}
	state.counters["cycles"] = found;
	state.counters["steps"] = s.reactions.count / 2;
}

void cycleSet( benchmark::State& state ) {
	KineticSystem s;
	if ( s.reactionsAddByFullText( mechanismOf( (int)state.range( 0 ) ).c_str() ) != 1 ) {
		state.SkipWithError( "mechanism" );
		return;
	}
	int accepted = 0;
	for ( auto _ : state ) {
		ThermodynamicCycles c;
		c.init( s );
		accepted = c.paths.count;
	}
	state.counters["accepted"] = accepted;
	state.counters["steps"] = s.reactions.count / 2;
}

// Arguments: 0 the network file, 1 the random mechanism, 2..12 ladder
// squares, 100 + s a random 20-state mechanism of s steps (where the rebuild
// stops being interactive).
BENCHMARK( findCycles )
    ->DenseRange( 0, 12 )
    ->Arg( 133 )
    ->Arg( 136 )
    ->Arg( 140 )
    ->Unit( benchmark::kMillisecond );
BENCHMARK( cycleSet )
    ->DenseRange( 0, 12 )
    ->Arg( 133 )
    ->Arg( 136 )
    ->Arg( 140 )
    ->Unit( benchmark::kMillisecond );

} // namespace

BENCHMARK_MAIN();
