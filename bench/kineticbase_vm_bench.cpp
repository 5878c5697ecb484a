// Rate (D) and Jacobian (dD/dC) evaluations of compiled rate code, the
// innermost loop of every simulation and fit, for two mechanisms:
// - a 30-species chain S1 = S2 = ... = S30 (29 reversible steps, 58
//   reactions; tests/data/kinetic_chain30.txt);
// - a 20-species network of 25 reversible steps (50 reactions), mixed first
//   and second order (tests/data/kinetic_network20.txt).
// Counters per evaluation: MAC terms run, floating-point operations (each
// term is three multiplications and one addition), and nanoseconds per term.
// items_per_second is evaluations per second. A plain C++ loop over the
// reaction table (the stoichiometric sum) gives a reference for the rates.
#include "../tests/testfiles.h"
#include "kineticbase.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// A compiled mechanism with one experiment, rates and concentrations loaded.
struct Model {
	KineticSystem s;
	KineticVMCodeD* vm = nullptr;
	std::vector<double> c, d, j, k;
	int ok = 0;

	explicit Model( const std::string& text ) {
		if ( text.empty() || s.reactionsAddByFullText( text.c_str() ) != 1 ) return;
		s.newExperiment();
		int n = s.reagents.count, nP = s.reactions.count + 5;
		vm = new KineticVMCodeD( &s, nP, 1 );
		k.resize( (size_t)nP );
		for ( int p = 0; p < nP; p++ )
			k[p] = 0.5 + 0.1 * ( p % 7 );
		vm->regLoadP( k.data() );
		c.resize( (size_t)n );
		for ( int i = 0; i < n; i++ )
			c[i] = 0.2 + 0.05 * ( i % 5 );
		d.resize( (size_t)n );
		j.resize( (size_t)n * n );
		ok = 1;
	}
	~Model() { delete vm; }

	// MAC terms in the blocks of one table.
	long terms( int table, int count ) {
		long t = 0;
		for ( int b = 0; b < count; b++ )
			t += vm->code.items[vm->code.items[table + b]] / 4;
		return t;
	}
};

Model& chain30() {
	static Model m( testReadFile( VEK_TEST_DATA_DIR "/kinetic_chain30.txt" ) );
	return m;
}

Model& net20() {
	static Model m( testReadFile( VEK_TEST_DATA_DIR "/kinetic_network20.txt" ) );
	return m;
}

void report( benchmark::State& state, long terms ) {
	state.SetItemsProcessed( state.iterations() );
	state.counters["terms"] = (double)terms;
	state.counters["flops"] = 4.0 * terms;
	state.counters["ns_per_term"] = benchmark::Counter(
	    (double)terms * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
	    benchmark::Counter::kIs1000 );
}

void rates( benchmark::State& state, Model& m ) {
	if ( !m.ok ) return state.SkipWithError( "mechanism did not parse" );
	for ( auto _ : state ) {
		m.vm->execute_D( m.c.data(), m.d.data() );
		benchmark::DoNotOptimize( m.d.data() );
		benchmark::ClobberMemory();
	}
	report( state, m.terms( m.vm->dTable, m.vm->reagentCount ) );
}

void jacobian( benchmark::State& state, Model& m ) {
	if ( !m.ok ) return state.SkipWithError( "mechanism did not parse" );
	int n = m.vm->reagentCount;
	for ( auto _ : state ) {
		m.vm->execute_dD_dC( m.c.data(), m.j.data() );
		benchmark::DoNotOptimize( m.j.data() );
		benchmark::ClobberMemory();
	}
	report( state, m.terms( m.vm->jacobianTable, n * n ) );
}

// The same rates by a direct loop over the reaction table.
void directRates( benchmark::State& state, Model& m ) {
	if ( !m.ok ) return state.SkipWithError( "mechanism did not parse" );
	const Reaction* x = m.s.reactions.items;
	const int reactions = m.s.reactions.count, n = m.s.reagents.count;
	for ( auto _ : state ) {
		double* d = m.d.data();
		const double* c = m.c.data();
		for ( int i = 0; i < n; i++ )
			d[i] = 0.0;
		for ( int r = 0; r < reactions; r++ ) {
			double rate = m.k[r] * c[x[r].in0] * ( x[r].in1 >= 0 ? c[x[r].in1] : 1.0 );
			d[x[r].in0] -= rate;
			if ( x[r].in1 >= 0 ) d[x[r].in1] -= rate;
			d[x[r].out0] += rate;
			if ( x[r].out1 >= 0 ) d[x[r].out1] += rate;
		}
		benchmark::DoNotOptimize( m.d.data() );
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed( state.iterations() );
}

void BM_Chain30_Rates( benchmark::State& state ) {
	rates( state, chain30() );
}
void BM_Chain30_Jacobian( benchmark::State& state ) {
	jacobian( state, chain30() );
}
void BM_Chain30_DirectRates( benchmark::State& state ) {
	directRates( state, chain30() );
}
void BM_Network20_Rates( benchmark::State& state ) {
	rates( state, net20() );
}
void BM_Network20_Jacobian( benchmark::State& state ) {
	jacobian( state, net20() );
}
void BM_Network20_DirectRates( benchmark::State& state ) {
	directRates( state, net20() );
}

BENCHMARK( BM_Chain30_Rates );
BENCHMARK( BM_Chain30_Jacobian );
BENCHMARK( BM_Chain30_DirectRates );
BENCHMARK( BM_Network20_Rates );
BENCHMARK( BM_Network20_Jacobian );
BENCHMARK( BM_Network20_DirectRates );

} // namespace

BENCHMARK_MAIN();
