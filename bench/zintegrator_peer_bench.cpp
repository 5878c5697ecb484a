// Our simulation beside Boost.Odeint's rosenbrock4 on the same rate equations:
// Robertson's problem to 1e11 (100 output times, log-spaced from 1e-5), an
// enzyme mechanism E + S = ES = EP = E + P over 1,000 output times, and the
// 30-species chain of tests/data/kinetic_chain30.txt over 1,000 output times.
//
// Ours runs as the application runs it: the experiment is simulated through
// KineticSystem::simulate with adaptive output at the tolerance 1e-8, and the
// values at the output times are read from the stored trace through its smooth
// interpolation. The peer integrates the same compiled rate code (derivative
// and Jacobian) with rosenbrock4's controlled stepper and dense output at
// rtol 1e-6, atol 1e-10, observing the output times. Both are timed in one
// loop, interleaved (the order alternates). The error of each is the largest
// difference at the output times from a reference (rosenbrock4 at rtol 1e-12,
// atol 1e-20), relative to the largest concentration. A table follows the run.
#include "../tests/simsystem.h"
#include "integratorpeer.h"
#include "kineticbase.h"
#include "kineticbase_vm.h"
#include "zmat.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace integratorpeer;

// One experiment of a mechanism, compiled, with its output times.
struct Case {
	std::string name;
	SimSystem m;
	std::vector<double> times;
	std::vector<double> P; // the rate code's P vector, as the simulation builds it
	int n = 0;
	int ok = 0;
};

// Values at the output times, time after time (n each).
typedef std::vector<double> Table;

void runOurs( Case& c, Table& out ) {
	c.m.simulate( 1, -1 );
	KineticTrace& t = c.m.e().traceC;
	out.resize( c.times.size() * c.n );
	for ( size_t k = 0; k < c.times.size(); k++ )
		t.getColSLERP( c.times[k], out.data() + k * c.n );
}

void runPeer( Case& c, double rtol, double atol, Table& out ) {
	KineticVMCodeD* vmd = c.m.s.vmd;
	vmd->regLoadP( c.P.data() );
	std::vector<double> work( (size_t)c.n * c.n );
	Vec x( c.n );
	int count = 0;
	KineticParameterInfo* ic = c.m.s.paramGet( PI_INIT_COND, &count, 0, 0 );
	for ( int i = 0; i < c.n; i++ )
		x[i] = ic[i].value;
	out.resize( c.times.size() * c.n );
	size_t k = 0;
	std::vector<double> times = c.times;
	double t0 = 0.0;
	if ( times.front() > 0.0 ) times.insert( times.begin(), 0.0 );
	const size_t skip = times.size() - c.times.size();
	size_t seen = 0;
	auto observe = [&]( const Vec& y, double ) {
		if ( seen++ < skip ) return;
		for ( int i = 0; i < c.n; i++ )
			out[k * c.n + i] = y[i];
		k++;
	};
	const double dt0 = ( c.times.back() - t0 ) * 1e-9;
	odeint::integrate_times( odeint::make_dense_output( atol, rtol, odeint::rosenbrock4<double>() ),
	                         std::make_pair( PeerRhs{ vmd }, PeerJac{ vmd, &work } ), x, times.begin(),
	                         times.end(), dt0, observe );
}

// Largest difference from the reference, relative to the largest concentration.
double worstError( const Table& got, const Table& ref ) {
	double worst = 0.0, scale = 0.0;
	for ( size_t i = 0; i < ref.size(); i++ ) {
		worst = std::max( worst, std::fabs( got[i] - ref[i] ) );
		scale = std::max( scale, std::fabs( ref[i] ) );
	}
	return scale > 0.0 ? worst / scale : worst;
}

std::vector<std::unique_ptr<Case>>& cases() {
	static std::vector<std::unique_ptr<Case>> list;
	return list;
}

// Builds a case: mechanism, rates in reaction order, start concentrations.
Case* makeCase( const std::string& name, const std::string& mechanism, const std::vector<double>& rates,
                const std::vector<std::pair<const char*, double>>& start, double duration,
                const std::vector<double>& times ) {
	cases().emplace_back( new Case );
	Case& c = *cases().back();
	c.name = name;
	c.times = times;
	if ( !c.m.build( mechanism.c_str() ) ) return &c;
	c.m.e().mixsteps[0].duration = duration;
	c.m.e().properties.putD( "integratorErrorTolerance", 1e-8 );
	c.m.rebuild();
	for ( size_t k = 0; k < rates.size() && (int)k < c.m.s.reactionCount(); k++ )
		c.m.rate( (int)k, rates[k] );
	for ( auto& s : start )
		c.m.ic( 0, 0, s.first, s.second );
	c.m.compile();
	c.n = c.m.e().reagentCount();
	ZMat Q, P;
	c.m.s.getQ( Q );
	c.m.s.getP( Q, 0, P, 0 );
	c.P.assign( (double*)P.data, (double*)P.data + c.m.s.vmd->pCount );
	c.ok = 1;
	return &c;
}

void buildCases() {
	makeCase( "Robertson 1e11", kRobertson, robertsonRates(), { { "A", 1.0 } }, 1e11, robertsonTimes() );
	makeCase( "enzyme E+S=ES=EP=E+P", kEnzyme, enzymeRates(), { { "E", 1e-6 }, { "S", 1e-4 } }, 5.0,
	          evenTimes( 5.0, 1000 ) );
	makeCase( "chain of 30", chainMechanism(), chainRates(), { { "S1", 1.0 } }, 50.0,
	          evenTimes( 50.0, 1000 ) );
}

struct Row {
	double oursUs, peerUs, oursErr, peerErr;
	int points;
};
std::map<std::string, Row>& table() {
	static std::map<std::string, Row> rows;
	return rows;
}

void compare( benchmark::State& state, Case* c ) {
	if ( !c->ok ) {
		state.SkipWithError( "the mechanism did not build" );
		return;
	}
	Table reference, ours, peer;
	runPeer( *c, 1e-12, 1e-20, reference );
	typedef std::chrono::steady_clock Clock;
	double oursS = 0.0, peerS = 0.0;
	long runs = 0;
	for ( auto _ : state ) {
		const bool oursFirst = runs % 2 == 0;
		for ( int k = 0; k < 2; k++ ) {
			const auto t0 = Clock::now();
			if ( ( k == 0 ) == oursFirst ) {
				runOurs( *c, ours );
				oursS += std::chrono::duration<double>( Clock::now() - t0 ).count();
			} else {
				runPeer( *c, 1e-6, 1e-10, peer );
				peerS += std::chrono::duration<double>( Clock::now() - t0 ).count();
			}
		}
		runs++;
	}
	Row r;
	r.oursUs = 1e6 * oursS / runs;
	r.peerUs = 1e6 * peerS / runs;
	r.oursErr = worstError( ours, reference );
	r.peerErr = worstError( peer, reference );
	r.points = c->m.e().traceC.cols;
	table()[c->name] = r;
	state.counters["ours_us"] = r.oursUs;
	state.counters["rosenbrock4_us"] = r.peerUs;
	state.counters["ratio"] = r.oursUs / r.peerUs;
	state.counters["ours_err"] = r.oursErr;
	state.counters["rosenbrock4_err"] = r.peerErr;
	state.counters["points"] = r.points;
}

void printTable() {
	printf( "\n%-22s %10s %10s %7s %10s %10s %7s\n", "problem", "ours us", "rb4 us", "ratio", "ours err",
	        "rb4 err", "points" );
	for ( auto& c : cases() ) {
		if ( !table().count( c->name ) ) continue;
		const Row& r = table()[c->name];
		printf( "%-22s %10.1f %10.1f %7.2f %10.2e %10.2e %7d\n", c->name.c_str(), r.oursUs, r.peerUs,
		        r.oursUs / r.peerUs, r.oursErr, r.peerErr, r.points );
	}
}

} // namespace

int main( int argc, char** argv ) {
	buildCases();
	for ( auto& c : cases() ) {
		Case* p = c.get();
		benchmark::RegisterBenchmark( c->name.c_str(), [p]( benchmark::State& s ) {
			compare( s, p );
		} )->Unit( benchmark::kMicrosecond );
	}
	benchmark::Initialize( &argc, argv );
	if ( benchmark::ReportUnrecognizedArguments( argc, argv ) ) return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	printTable();
	return 0;
}
