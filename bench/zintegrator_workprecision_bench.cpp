// Work against precision: our simulation beside Boost.Odeint's rosenbrock4
// on four problems, each run at several tolerances, with the time of each
// run and the error it achieves.
//
// Problems: Robertson's problem to 1e11 (100 output times, log-spaced from
// 1e-5), the enzyme mechanism E + S = ES = EP = E + P over 5 s (1,000 output
// times), a series of 20 such experiments whose start substrate runs from
// 1e-5 to 2e-4 (simulated together, 200 output times each) and the
// 30-species chain of tests/data/kinetic_chain30.txt over 50 s (1,000 output
// times).
//
// Ours runs as the application runs it: KineticSystem::simulate with adaptive
// output at the tolerances 1e-6, 1e-8, 1e-10 and 1e-12, the values at the
// output times read from the stored traces by their smooth interpolation.
// The peer integrates the same compiled rate code (derivative and Jacobian)
// with rosenbrock4's controlled stepper and dense output at rtol 1e-4 to
// 1e-11 with atol = rtol x the largest start concentration (our convention of
// one tolerance). The error of a run is the largest difference at the output
// times from a reference the benchmark computes first (rosenbrock4 at rtol
// 1e-13), relative to the largest concentration of the problem.
//
// Times are CPU times (one thread). Two tables follow the runs:
// - work-precision: every run's time and error, and for each problem the
//   ratio of our time to the peer's at equal error, the peer's time
//   interpolated (log-log) along its curve at each of our errors inside the
//   peer's range;
// - per step: microseconds per accepted step of the simulation and of the
//   bare integrator (ZIntegratorRosenbrockStifflyStable over the same rate
//   code, driven by step(dx) over the output times) at the tolerance 1e-8.
#include "../tests/simsystem.h"
#include "integratorpeer.h"
#include "kineticbase.h"
#include "kineticbase_vm.h"
#include "zintegrator.h"
#include "zmat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace integratorpeer;

const double ourTolerances[] = { 1e-6, 1e-8, 1e-10, 1e-12 };
const double peerTolerances[] = { 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10, 1e-11 };

// One mechanism with one or more experiments, compiled, and the output times.
struct Problem {
	std::string name;
	SimSystem m;
	std::vector<double> times;
	std::vector<std::vector<double>> P;  // per experiment: the rate code's P vector
	std::vector<std::vector<double>> C0; // per experiment: start concentrations
	double scale = 0.0;                  // the largest start concentration
	int n = 0;
	int ok = 0;
};

// Values at the output times: experiment after experiment, time after time, n each.
typedef std::vector<double> Table;

void setTolerance( Problem& p, double tol ) {
	for ( int i = 0; i < p.m.s.experiments.count; i++ )
		p.m.e( i ).properties.putD( "integratorErrorTolerance", tol );
}

// Our run; returns the accepted steps (stored points less the start of each experiment).
long runOurs( Problem& p, Table& out ) {
	p.m.simulate( 1, -1 );
	const int E = p.m.s.experiments.count, T = (int)p.times.size();
	out.resize( (size_t)E * T * p.n );
	long steps = 0;
	for ( int i = 0; i < E; i++ ) {
		KineticTrace& t = p.m.e( i ).traceC;
		steps += t.cols - 1;
		for ( int k = 0; k < T; k++ )
			t.getColSLERP( p.times[k], out.data() + ( (size_t)i * T + k ) * p.n );
	}
	return steps;
}

void runPeer( Problem& p, double rtol, double atol, Table& out ) {
	KineticVMCodeD* vmd = p.m.s.vmd;
	std::vector<double> work( (size_t)p.n * p.n );
	const int E = p.m.s.experiments.count, T = (int)p.times.size();
	out.resize( (size_t)E * T * p.n );
	std::vector<double> times = p.times;
	if ( times.front() > 0.0 ) times.insert( times.begin(), 0.0 );
	const size_t skip = times.size() - p.times.size();
	for ( int e = 0; e < E; e++ ) {
		vmd->regLoadP( p.P[e].data() );
		Vec x( p.n );
		for ( int i = 0; i < p.n; i++ )
			x[i] = p.C0[e][i];
		size_t k = 0, seen = 0;
		double* dest = out.data() + (size_t)e * T * p.n;
		auto observe = [&]( const Vec& y, double ) {
			if ( seen++ < skip ) return;
			for ( int i = 0; i < p.n; i++ )
				dest[k * p.n + i] = y[i];
			k++;
		};
		const double dt0 = times.back() * 1e-9;
		odeint::integrate_times( odeint::make_dense_output( atol, rtol, odeint::rosenbrock4<double>() ),
		                         std::make_pair( PeerRhs{ vmd }, PeerJac{ vmd, &work } ), x, times.begin(),
		                         times.end(), dt0, observe );
	}
}

// The bare integrator's callbacks over the rate code.
int bareD( double, double* y, double* dydx, void* u ) {
	( (KineticVMCodeD*)u )->execute_D( y, dydx );
	return 0;
}
int bareJ( double, double* y, double* dfdy, double* dfdx, void* u ) {
	KineticVMCodeD* vmd = (KineticVMCodeD*)u;
	vmd->execute_dD_dC( y, dfdy );
	for ( int i = 0; i < vmd->reagentCount; i++ )
		dfdx[i] = 0.0;
	return 0;
}

// The bare integrator at our tolerance convention, driven by step(dx) over
// the output times; returns the accepted steps.
long runBare( Problem& p, double tol ) {
	KineticVMCodeD* vmd = p.m.s.vmd;
	long steps = 0;
	for ( size_t e = 0; e < p.P.size(); e++ ) {
		vmd->regLoadP( p.P[e].data() );
		double largest = *std::max_element( p.C0[e].begin(), p.C0[e].end() );
		const double tEnd = p.times.back();
		ZIntegratorRosenbrockStifflyStable integ( p.n, p.C0[e].data(), 0.0, tEnd, tol * largest, tol,
		                                          tEnd / 1000.0, 0, bareD, bareJ, vmd );
		for ( double t : p.times )
			if ( t > integ.x ) integ.step( t - integ.x );
		steps += integ.acceptedSteps;
	}
	return steps;
}

// Largest difference from the reference, relative to the problem's scale.
double worstError( const Table& got, const Table& ref, double scale ) {
	double worst = 0.0;
	for ( size_t i = 0; i < ref.size(); i++ )
		worst = std::max( worst, std::fabs( got[i] - ref[i] ) );
	return worst / scale;
}

std::vector<std::unique_ptr<Problem>>& problems() {
	static std::vector<std::unique_ptr<Problem>> list;
	return list;
}

// Builds a problem: mechanism, rates in reaction order, one experiment per
// entry of starts.
Problem* makeProblem( const std::string& name, const std::string& mechanism, const std::vector<double>& rates,
                      const std::vector<std::vector<std::pair<const char*, double>>>& starts, double duration,
                      const std::vector<double>& times ) {
	problems().emplace_back( new Problem );
	Problem& p = *problems().back();
	p.name = name;
	p.times = times;
	const int E = (int)starts.size();
	if ( !p.m.build( mechanism.c_str(), E ) ) return &p;
	for ( int e = 0; e < E; e++ )
		p.m.e( e ).mixsteps[0].duration = duration;
	p.m.rebuild();
	for ( size_t k = 0; k < rates.size() && (int)k < p.m.s.reactionCount(); k++ )
		p.m.rate( (int)k, rates[k] );
	for ( int e = 0; e < E; e++ )
		for ( auto& s : starts[e] )
			p.m.ic( e, 0, s.first, s.second );
	p.m.compile();
	p.n = p.m.e().reagentCount();
	ZMat Q;
	p.m.s.getQ( Q );
	for ( int e = 0; e < E; e++ ) {
		ZMat P;
		p.m.s.getP( Q, e, P, 0 );
		p.P.emplace_back( (double*)P.data, (double*)P.data + p.m.s.vmd->pCount );
		int count = 0;
		KineticParameterInfo* ic = p.m.s.paramGet( PI_INIT_COND, &count, e, 0 );
		std::vector<double> c0( (size_t)p.n );
		for ( int i = 0; i < p.n; i++ ) {
			c0[i] = ic[i].value;
			p.scale = std::max( p.scale, c0[i] );
		}
		p.C0.push_back( c0 );
	}
	p.ok = 1;
	return &p;
}

void buildProblems() {
	makeProblem( "Robertson 1e11", kRobertson, robertsonRates(), { { { "A", 1.0 } } }, 1e11,
	             robertsonTimes() );
	makeProblem( "enzyme", kEnzyme, enzymeRates(), { { { "E", 1e-6 }, { "S", 1e-4 } } }, 5.0,
	             evenTimes( 5.0, 1000 ) );
	std::vector<std::vector<std::pair<const char*, double>>> series;
	for ( int e = 0; e < 20; e++ )
		series.push_back( { { "E", 1e-6 }, { "S", 1e-5 * ( e + 1 ) } } );
	makeProblem( "enzyme series of 20", kEnzyme, enzymeRates(), series, 5.0, evenTimes( 5.0, 200 ) );
	makeProblem( "chain of 30", chainMechanism(), chainRates(), { { { "S1", 1.0 } } }, 50.0,
	             evenTimes( 50.0, 1000 ) );
}

// Results, by problem.
struct Point {
	double tol, us, err;
};
struct Results {
	Table reference;
	std::vector<Point> ours, peer;
	double oursStepUs = 0.0, bareStepUs = 0.0;
	long oursSteps = 0, bareSteps = 0;
};
// One point per tolerance (a benchmark runs its function more than once).
void record( std::vector<Point>& list, double tol, double err ) {
	for ( Point& pt : list )
		if ( pt.tol == tol ) {
			pt.err = err;
			return;
		}
	list.push_back( { tol, 0.0, err } );
}

std::map<std::string, Results>& results() {
	static std::map<std::string, Results> r;
	return r;
}

Table& reference( Problem& p ) {
	Results& r = results()[p.name];
	if ( r.reference.empty() ) runPeer( p, 1e-13, 1e-13 * p.scale * 1e-3, r.reference );
	return r.reference;
}

// curve: a point of the work-precision curve (else a per-step run).
void oursAt( benchmark::State& state, Problem* p, double tol, int curve ) {
	if ( !p->ok ) {
		state.SkipWithError( "the mechanism did not build" );
		return;
	}
	Table& ref = reference( *p );
	setTolerance( *p, tol );
	Table out;
	long steps = 0;
	for ( auto _ : state )
		steps = runOurs( *p, out );
	const double err = worstError( out, ref, p->scale );
	state.counters["err"] = err;
	state.counters["steps"] = (double)steps;
	if ( curve ) record( results()[p->name].ours, tol, err );
}

void peerAt( benchmark::State& state, Problem* p, double tol ) {
	if ( !p->ok ) {
		state.SkipWithError( "the mechanism did not build" );
		return;
	}
	Table& ref = reference( *p );
	Table out;
	for ( auto _ : state )
		runPeer( *p, tol, tol * p->scale, out );
	const double err = worstError( out, ref, p->scale );
	state.counters["err"] = err;
	record( results()[p->name].peer, tol, err );
}

void bareAt( benchmark::State& state, Problem* p, double tol ) {
	if ( !p->ok ) {
		state.SkipWithError( "the mechanism did not build" );
		return;
	}
	long steps = 0;
	for ( auto _ : state )
		steps = runBare( *p, tol );
	state.counters["steps"] = (double)steps;
}

// Collects the mean CPU time of each run (microseconds) into the results:
// each run is one thread, and on a shared machine its CPU time is steadier
// than the time on the clock.
class Collector : public benchmark::ConsoleReporter {
  public:
	void ReportRuns( const std::vector<Run>& runs ) override {
		ConsoleReporter::ReportRuns( runs );
		for ( const Run& run : runs ) {
			if ( run.error_occurred || run.iterations == 0 ) continue;
			const double us = run.GetAdjustedCPUTime() * timeUnitFactor( run.time_unit );
			const std::string name = run.benchmark_name();
			for ( auto& p : problems() ) {
				Results& r = results()[p->name];
				const std::string prefix = p->name + "/";
				if ( name.compare( 0, prefix.size(), prefix ) ) continue;
				const std::string rest = name.substr( prefix.size() );
				auto fill = [&]( std::vector<Point>& list, const char* kind ) {
					for ( Point& pt : list ) {
						char label[64];
						snprintf( label, sizeof( label ), "%s/%g", kind, pt.tol );
						if ( rest == label ) pt.us = us;
					}
				};
				fill( r.ours, "ours" );
				fill( r.peer, "rosenbrock4" );
				if ( rest == "ours_steps/1e-08" ) {
					r.oursStepUs = us / run.counters.at( "steps" ).value;
					r.oursSteps = (long)run.counters.at( "steps" ).value;
				}
				if ( rest == "bare_steps/1e-08" ) {
					r.bareStepUs = us / run.counters.at( "steps" ).value;
					r.bareSteps = (long)run.counters.at( "steps" ).value;
				}
			}
		}
	}

  private:
	static double timeUnitFactor( benchmark::TimeUnit unit ) {
		switch ( unit ) {
		case benchmark::kNanosecond:
			return 1e-3;
		case benchmark::kMicrosecond:
			return 1.0;
		case benchmark::kMillisecond:
			return 1e3;
		default:
			return 1e6;
		}
	}
};

// The peer's time at error err, interpolated log-log along its curve (its
// points sorted by error); a negative value when err lies outside it.
double peerTimeAt( std::vector<Point> peer, double err ) {
	std::sort( peer.begin(), peer.end(), []( const Point& a, const Point& b ) { return a.err < b.err; } );
	for ( size_t i = 0; i + 1 < peer.size(); i++ ) {
		const Point &a = peer[i], &b = peer[i + 1];
		if ( err < a.err || err > b.err || a.err <= 0.0 || a.us <= 0.0 || b.us <= 0.0 ) continue;
		if ( a.err == b.err ) return std::min( a.us, b.us );
		const double u = ( std::log( err ) - std::log( a.err ) ) / ( std::log( b.err ) - std::log( a.err ) );
		return std::exp( std::log( a.us ) + u * ( std::log( b.us ) - std::log( a.us ) ) );
	}
	return -1.0;
}

void printTables() {
	printf( "\nwork-precision (time per simulation, error relative to the largest concentration)\n" );
	for ( auto& p : problems() ) {
		if ( !results().count( p->name ) ) continue;
		Results& r = results()[p->name];
		printf( "\n%s\n  %-12s %10s %12s %10s\n", p->name.c_str(), "run", "tol", "time us", "error" );
		for ( const Point& pt : r.ours )
			printf( "  %-12s %10.0e %12.1f %10.2e\n", "ours", pt.tol, pt.us, pt.err );
		for ( const Point& pt : r.peer )
			printf( "  %-12s %10.0e %12.1f %10.2e\n", "rosenbrock4", pt.tol, pt.us, pt.err );
		for ( const Point& pt : r.ours ) {
			const double peerUs = peerTimeAt( r.peer, pt.err );
			if ( peerUs > 0.0 )
				printf( "  at error %.2e (our tol %.0e): ours / rosenbrock4 = %.2f\n", pt.err, pt.tol,
				        pt.us / peerUs );
			else
				printf( "  at error %.2e (our tol %.0e): outside rosenbrock4's range\n", pt.err, pt.tol );
		}
	}
	printf( "\nper accepted step at the tolerance 1e-8\n  %-22s %12s %8s %12s %8s %7s\n", "problem",
	        "sim us/step", "steps", "bare us/step", "steps", "ratio" );
	for ( auto& p : problems() ) {
		if ( !results().count( p->name ) ) continue;
		Results& r = results()[p->name];
		if ( r.bareStepUs <= 0.0 ) continue;
		printf( "  %-22s %12.3f %8ld %12.3f %8ld %7.2f\n", p->name.c_str(), r.oursStepUs, r.oursSteps,
		        r.bareStepUs, r.bareSteps, r.oursStepUs / r.bareStepUs );
	}
}

} // namespace

int main( int argc, char** argv ) {
	buildProblems();
	for ( auto& owned : problems() ) {
		Problem* p = owned.get();
		for ( double tol : ourTolerances ) {
			char name[128];
			snprintf( name, sizeof( name ), "%s/ours/%g", p->name.c_str(), tol );
			benchmark::RegisterBenchmark( name, [p, tol]( benchmark::State& s ) {
				oursAt( s, p, tol, 1 );
			} )->Unit( benchmark::kMicrosecond );
		}
		for ( double tol : peerTolerances ) {
			char name[128];
			snprintf( name, sizeof( name ), "%s/rosenbrock4/%g", p->name.c_str(), tol );
			benchmark::RegisterBenchmark( name, [p, tol]( benchmark::State& s ) {
				peerAt( s, p, tol );
			} )->Unit( benchmark::kMicrosecond );
		}
		char name[128];
		snprintf( name, sizeof( name ), "%s/ours_steps/%g", p->name.c_str(), 1e-8 );
		benchmark::RegisterBenchmark( name, [p]( benchmark::State& s ) {
			oursAt( s, p, 1e-8, 0 );
		} )->Unit( benchmark::kMicrosecond );
		snprintf( name, sizeof( name ), "%s/bare_steps/%g", p->name.c_str(), 1e-8 );
		benchmark::RegisterBenchmark( name, [p]( benchmark::State& s ) {
			bareAt( s, p, 1e-8 );
		} )->Unit( benchmark::kMicrosecond );
	}
	benchmark::Initialize( &argc, argv );
	if ( benchmark::ReportUnrecognizedArguments( argc, argv ) ) return 1;
	Collector reporter;
	benchmark::RunSpecifiedBenchmarks( &reporter );
	benchmark::Shutdown();
	printTables();
	return 0;
}
