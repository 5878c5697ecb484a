// What the errors of a model fit cost: the Jacobian they rest on (central
// differences of fresh simulations at the best fit, two per fitted
// parameter: postFitCovarianceJacobian) beside the whole fit that ends with
// it, on the fit benchmarks' problems ("A+B=C=D", four rate constants, four
// experiments; "E+S=ES=EP=E+P", six rate constants, eight experiments; see
// enzymeproblem.h), fitted as the fit task fits a user's model fit (refined,
// the program's default settings).
//
// Rows: <problem>/fit, the whole fit from the benchmark's start;
// <problem>/errorsJacobian, the errors' Jacobian alone at the best fit.
// Counters: sims, the simulations of each (all experiments once); share, the
// errors' Jacobian's part of the fit's time (on the fit row, from the two
// timings).
#include "../tests/modelfit.h"
#include "enzymeproblem.h"
#include "vek_fit.h"
#include "vek_fitstats.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace fitbench;

struct Fitted {
	Problem pr;
	ModelFit mf;
	explicit Fitted( Problem problem ) : pr( problem ) {
		makeData( pr, 7 );
		QuietStdout quiet;
		buildOurSystem( mf.src, pr, pr.start, 0.0 );
		for ( size_t i = 0; i < pr.exps.size(); i++ )
			mf.data( (int)i, 0, pr.exps[i].times, pr.exps[i].data );
		mf.prepare();
	}
	void start() {
		for ( int j = 0; j < pr.nk(); j++ )
			mf.param( pr.rateName[j].c_str() ).initialValue = pr.start[j];
	}
};

std::map<std::string, double>& seconds() {
	static std::map<std::string, double> s;
	return s;
}

void BM_Fit( benchmark::State& state, Problem ( *make )() ) {
	resetFitSettings();
	Fitted f( make() );
	long sims = 0;
	double total = 0.0;
	for ( auto _ : state ) {
		f.start();
		auto t0 = std::chrono::steady_clock::now();
		{
			QuietStdout quiet;
			fit( f.mf.fd, 0, nullptr, 1 );
		}
		total += std::chrono::duration<double>( std::chrono::steady_clock::now() - t0 ).count();
		sims = f.mf.fd.fnCallCount + (long)f.mf.fd.jacCallCount * f.pr.nk();
	}
	state.counters["sims"] = (double)sims;
	seconds()[f.pr.name + "/fit"] = total / state.iterations();
	auto jac = seconds().find( f.pr.name + "/errorsJacobian" );
	if ( jac != seconds().end() ) state.counters["share"] = jac->second / ( total / state.iterations() );
}

void BM_ErrorsJacobian( benchmark::State& state, Problem ( *make )() ) {
	resetFitSettings();
	Fitted f( make() );
	f.start();
	{
		QuietStdout quiet;
		fit( f.mf.fd, 0, nullptr, 1 );
	}
	FitData& fd = f.mf.fd;
	double* p = nullptr;
	const int n = fd.createParamVectorFromParams( p, 1 );
	std::vector<double> J( (size_t)fd.nDataPointsToFit * n );
	double total = 0.0;
	int ok = 1;
	for ( auto _ : state ) {
		auto t0 = std::chrono::steady_clock::now();
		{
			QuietStdout quiet;
			ok = postFitCovarianceJacobian( fd, p, J.data() ) && ok;
		}
		total += std::chrono::duration<double>( std::chrono::steady_clock::now() - t0 ).count();
	}
	free( p );
	if ( !ok ) state.SkipWithError( "a simulation near the best fit failed" );
	state.counters["sims"] = 2.0 * n;
	seconds()[f.pr.name + "/errorsJacobian"] = total / state.iterations();
}

int registerAll() {
	for ( Problem ( *make )() : { &bimolecularPair, &enzyme } ) {
		std::string name = make().name;
		benchmark::RegisterBenchmark( ( name + "/errorsJacobian" ).c_str(), BM_ErrorsJacobian, make )
		    ->Unit( benchmark::kMillisecond );
		benchmark::RegisterBenchmark( ( name + "/fit" ).c_str(), BM_Fit, make )
		    ->Unit( benchmark::kMillisecond )
		    ->Iterations( 3 );
	}
	return 0;
}
[[maybe_unused]] const int registered = registerAll();

} // namespace

BENCHMARK_MAIN();
