// Global fits of mechanisms to noisy time courses: our fit beside a peer
// stack, both on the same data in the same process.
//
// Two problems:
//   "A+B=C=D": A + B = C = D, four rate constants; four experiments of a
//   concentration series (A0 = 1; B0 = 0.5, 1, 2, 4), 201 points each on
//   0-15 s, signal C + 0.6 D; starting values off by factors 3 to 6.
//   "E+S=ES=EP=E+P": E + S = ES = EP = E + P, six rate constants; eight
//   experiments (E0 = 1 uM; S0 = 2, 5, 10, 20, 40, 60, 80, 100 uM), 200
//   points each on 0-2 s, signal ES + EP; starting values off by 3x.
// The data are the truth simulated by our engine at the tolerance 1e-12 with
// Gaussian noise of 1 % of the largest signal of each experiment added (a
// fixed seed). Both stacks minimise the same unweighted sum of squares of
// data minus model over all points, with every rate constant fitted as its
// logarithm inside the bounds ln 1e-15 .. ln 1e15 (box constraints and ln k on).
//
// Ours: the mechanism, experiments and measured traces built as the program
// builds them, the fit set up by the program's own set-up and run by fit()
// with the program's default settings (integrator tolerance 1e-7, the
// Levenberg-Marquardt bridge's defaults, finite-difference Jacobian), refined
// as the task "fit" refines a user's model fit (the row without a suffix).
// For comparison the rows "/onepass" run a single pass (as ChiScape's fits
// do, and as a user's fit did before the refinement), and the rows
// "/fdstep0.01/onepass" a single pass at the finest Jacobian step the
// settings allow.
//
// Peer: Ceres Solver (Levenberg-Marquardt, dense QR, its default tolerances,
// one thread) on a cost function that integrates the same mass-action rate
// equations, typed here by hand with their analytic Jacobian, with
// Boost.Odeint's rosenbrock4 (controlled stepper with dense output, rtol
// 1e-7 and atol 1e-7 times the largest initial concentration, as ours) and
// differentiates by forward differences in ln k with the step sqrt(1e-7).
// Residuals at a point already simulated are reused for its Jacobian.
//
// Each benchmark iteration runs both fits from the same start, interleaved
// (the order alternates), and times each on its own. The counters give per
// fit: time, simulations (one simulation = all experiments once; residual
// evaluations plus the simulations of the Jacobians, over all passes of a
// refined fit), iterations (each solver's own count: ours its iterations, of
// the last pass when refined; Ceres the steps it tried), Jacobian
// evaluations, the refinement passes of ours, the final chi-square as each
// stack reports it, and the relative gap of the chi-square of its parameters
// to the best one found from several tightly converged starts, both at the
// tolerance 1e-10. A table with the rate constants follows the run.
#include "../tests/simsystem.h"
#include "fitdata.h"
#include "fitpeer.h"

// Our fit beside the peer; 0 runs the peer alone.
#ifndef VEK_FIT_BENCH_OURS
#define VEK_FIT_BENCH_OURS 1
#endif

#if VEK_FIT_BENCH_OURS
#include "../tests/modelfit.h"
#include "vek_fit.h"
#endif

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

namespace {

using namespace fitbench;

// ------------------------------------------------------------------ ours

#if VEK_FIT_BENCH_OURS
// Our fit of the problem, prepared as the fit panel prepares one: the source
// system at the starting rate constants with the measured traces, simulated
// once, copied into the fit's own fit and Jacobian systems, the contexts and
// default parameters set up by the program (rate constants bounded and
// fitted as ln k, initial concentrations held fixed), then fit().
struct OurFit {
	const Problem* pr;
	ModelFit mf;

	explicit OurFit( const Problem& problem ) : pr( &problem ) {
		QuietStdout quiet;
		buildOurSystem( mf.src, problem, problem.start, 0.0 );
		for ( size_t i = 0; i < problem.exps.size(); i++ )
			mf.data( (int)i, 0, problem.exps[i].times, problem.exps[i].data );
		const int params = mf.prepare();
		assert( params > 0 && mf.fd.paramCount( -1, 1, 0 ) == problem.nk() );
		(void)params;
		for ( int j = 0; j < problem.nk(); j++ )
			assert( mf.param( problem.rateName[j].c_str() ).constraint == CT_BOUNDED );
	}
	// refine: the task's refinement of a model fit.
	Outcome run( int refine ) {
		FitData& fd = mf.fd;
		for ( int j = 0; j < pr->nk(); j++ )
			mf.param( pr->rateName[j].c_str() ).initialValue = pr->start[j];
		{
			QuietStdout quiet;
			fit( fd, 0, nullptr, refine );
		}
		Outcome o;
		o.refinements = fd.properties.getI( "refinements", 0 );
		o.iterations = fd.properties.getI( "fitReturnValue", -1 );
		o.ok = o.iterations >= 0 && !fd.properties.getI( "aborted", 0 );
		o.chi2 = fd.chi2;
		o.sims = fd.fnCallCount + (long)fd.jacCallCount * pr->nk();
		o.jacobians = fd.jacCallCount;
		o.stop = fd.properties.getS( "fitStopReason", "" );
		for ( int j = 0; j < pr->nk(); j++ )
			o.k.push_back( mf.param( pr->rateName[j].c_str() ).bestFitValue );
		return o;
	}
};
#endif

// ------------------------------------------------------------------ benchmark

struct Row {
	double oursMs = NAN, peerMs = NAN;
	Outcome ours, peer;
	double oursGap = NAN, peerGap = NAN;
	bool hasOurs = false;
};
std::map<std::string, Row>& table() {
	static std::map<std::string, Row> rows;
	return rows;
}
std::vector<std::unique_ptr<Problem>>& problems() {
	static std::vector<std::unique_ptr<Problem>> list;
	return list;
}

// fdScale: the finite-difference step of our fit's Jacobian for this run
// (0 keeps the program's default); refine: our fit refined as the task
// refines it.
void compare( benchmark::State& state, const Problem* pr, const std::string& rowName, double fdScale,
              int refine ) {
	typedef std::chrono::steady_clock Clock;
	double oursS = 0.0, peerS = 0.0;
	long runs = 0;
	Row r;
#if VEK_FIT_BENCH_OURS
	OurFit ours( *pr );
	r.hasOurs = true;
	const float defaultScale = Vek_fitFiniteDiffScale;
	if ( fdScale > 0 ) Vek_fitFiniteDiffScale = (float)fdScale;
#else
	(void)fdScale;
	(void)refine;
#endif
	for ( auto _ : state ) {
		const bool oursFirst = runs % 2 == 0;
		for ( int k = 0; k < 2; k++ ) {
			if ( ( k == 0 ) == oursFirst ) {
#if VEK_FIT_BENCH_OURS
				const auto t0 = Clock::now();
				r.ours = ours.run( refine );
				oursS += std::chrono::duration<double>( Clock::now() - t0 ).count();
#endif
			} else {
				const auto t0 = Clock::now();
				r.peer = runPeer( *pr, pr->start );
				peerS += std::chrono::duration<double>( Clock::now() - t0 ).count();
			}
		}
		runs++;
	}
#if VEK_FIT_BENCH_OURS
	Vek_fitFiniteDiffScale = defaultScale;
#endif
	r.peerMs = 1e3 * peerS / runs;
	r.peerGap = chi2At( *pr, r.peer.k ) / pr->best - 1.0;
	state.counters["peer_ms"] = r.peerMs;
	state.counters["peer_sims"] = r.peer.sims;
	state.counters["peer_iter"] = r.peer.iterations;
	state.counters["peer_chi2"] = r.peer.chi2;
	state.counters["peer_gap"] = r.peerGap;
	if ( r.hasOurs ) {
		r.oursMs = 1e3 * oursS / runs;
		r.oursGap = chi2At( *pr, r.ours.k ) / pr->best - 1.0;
		state.counters["ours_ms"] = r.oursMs;
		state.counters["ratio"] = r.oursMs / r.peerMs;
		state.counters["ours_sims"] = r.ours.sims;
		state.counters["ours_iter"] = r.ours.iterations;
		state.counters["ours_chi2"] = r.ours.chi2;
		state.counters["ours_gap"] = r.oursGap;
		state.counters["ours_refinements"] = r.ours.refinements;
	}
	table()[rowName] = r;
}

// The rows of each problem: their suffix, our Jacobian step (0: the
// default) and whether our fit is refined.
struct RowKind {
	const char* suffix;
	double fdScale;
	int refine;
};
const RowKind rowKinds[] = { { "", 0.0, 1 }, { "/onepass", 0.0, 0 }, { "/fdstep0.01/onepass", 0.01, 0 } };

void printK( const char* what, const std::vector<double>& k ) {
	printf( "  %-6s", what );
	for ( double v : k )
		printf( " %10.5g", v );
	printf( "\n" );
}

void printTable() {
	printf( "\n%-33s %-5s %9s %7s %6s %5s %5s %12s %10s %3s %3s  %s\n", "problem", "stack", "ms", "ratio",
	        "sims", "iter", "jac", "chi2", "gap", "ok", "ref", "stop" );
	for ( auto& p : problems() )
		for ( const RowKind& kind : rowKinds ) {
			const std::string rowName = p->name + kind.suffix;
			if ( !table().count( rowName ) ) continue;
			const Row& r = table()[rowName];
			auto line = [&]( const char* who, double ms, double ratio, const Outcome& o, double gap ) {
				printf( "%-33s %-5s %9.2f %7.2f %6ld %5d %5d %12.6g %10.2e %3d %3d  %s\n", rowName.c_str(),
				        who, ms, ratio, o.sims, o.iterations, o.jacobians, o.chi2, gap, o.ok, o.refinements,
				        o.stop.c_str() );
			};
			if ( r.hasOurs ) line( "ours", r.oursMs, r.oursMs / r.peerMs, r.ours, r.oursGap );
			line( "peer", r.peerMs, NAN, r.peer, r.peerGap );
			printf( "  best chi2 %.8g over %d points; truth: ours vs peer at 1e-12 differ by %.2e of the "
			        "signal\n",
			        p->best, p->points, p->truthErr );
			printK( "truth", p->truth );
			printK( "best", p->bestK );
			printK( "se ln", p->bestErr );
			printK( "start", p->start );
			if ( r.hasOurs ) printK( "ours", r.ours.k );
			printK( "peer", r.peer.k );
		}
	if ( !VEK_FIT_BENCH_OURS )
		printf( "(our fit is not built into this program: VEK_FIT_BENCH_OURS is 0)\n" );
}

void setup() {
#if VEK_FIT_BENCH_OURS
	resetFitSettings(); // the program's defaults, with box constraints and ln k on
	Vek_fitLevmarBox = 1;
	Vek_fitLevmarLn = 1;
#endif
	problems().emplace_back( new Problem( bimolecularPair() ) );
	problems().emplace_back( new Problem( enzyme() ) );
	unsigned seed = 19;
	for ( auto& p : problems() ) {
		makeData( *p, seed++ );
		p->truthErr = truthDifference( *p );
		setBest( *p, seed++ );
		p->bestErr = lnKErrors( *p, p->bestK );
	}
}

} // namespace

int main( int argc, char** argv ) {
	benchmark::Initialize( &argc, argv );
	if ( benchmark::ReportUnrecognizedArguments( argc, argv ) ) return 1;
	setup();
	for ( auto& p : problems() ) {
		const Problem* pr = p.get();
		// Each problem with the program's default Jacobian step (10 % of a
		// value), refined and in one pass, and in one pass with the finest
		// step its settings allow (1 %).
		for ( const RowKind& kind : rowKinds ) {
			const std::string rowName = pr->name + kind.suffix;
			const double fdScale = kind.fdScale;
			const int refine = kind.refine;
			benchmark::RegisterBenchmark( rowName.c_str(),
			                              [pr, rowName, fdScale, refine]( benchmark::State& s ) {
				                              compare( s, pr, rowName, fdScale, refine );
			                              } )
			    ->Unit( benchmark::kMillisecond )
			    ->UseRealTime();
		}
	}
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	printTable();
	return 0;
}
