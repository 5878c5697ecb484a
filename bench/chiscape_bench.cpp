// ChiScape runs on two mechanism fits to noisy time courses.
//
//   Grid/A+B=C=D/50: A + B = C = D (four rate constants; four experiments
//   of a concentration series, A0 = 1, B0 = 0.5, 1, 2, 4, 201 points on
//   0-15 s, signal C + 0.6 D). One pair grid (k+1 x k-1, the two other
//   constants refitted at each node) at 50 steps per side, grown
//   sequentially as one grid task grows it: up to 2,500 refits. Counter:
//   refits per second.
//   Full/E+S=ES=EP=E+P/workers:N: E + S = ES = EP = E + P (six rate
//   constants; eight experiments, E0 = 1 uM, S0 = 2 ... 100 uM, 100 points
//   on 0-2 s, signal ES + EP). A whole run: the boundary of every constant
//   and the 15 pair grids at 10 steps. N = 1 runs sequentially; N > 1 hands
//   the sub-tasks to a pool of N workers (the driver waits on the calling
//   thread). Counters: refits, refits per second, and (N > 1) the parallel
//   efficiency T1 / (N TN) against the sequential run of the same process.
//   One pair's grid grows on one worker, so the longest grid (k+1 x k-1 here)
//   bounds the run from below once the workers outnumber the long grids.
//   Bounds/A=B,B+C=D: A = B, B + C = D (four rate constants; two
//   experiments, A0 = 1, C0 = 0.5 and 2, 51 points on 0-10 s, signal B,
//   noise of standard deviation 0.002; each constant's interval is 2-4 %
//   of its value at 1.2 x best chi2). A run without grids, sequential: the
//   boundary of every constant searched to 1.5 x best chi2 with the colour
//   boundary at 1.2. Counters: refits (every sample the run refitted, kept
//   or not), samples kept, seconds; then, outside the timing, each bound at
//   1.2 and 1.5 against the profile-likelihood bound (every other constant
//   refitted at each held value, the crossing bisected here): the largest
//   miss at each threshold in % of the bound's distance from the best-fit
//   value.
//
// The data are the truth simulated at the integrator tolerance 1e-12 with
// Gaussian noise of 1 % of each experiment's largest signal (fixed seed;
// Bounds: of the standard deviation given); the fits use the program's
// default settings.
#include "../tests/simsystem.h"
#include "fitdata.h"
#include "kineticbase.h"
#include "vek_chiscape_data.h"
#include "vek_fit.h"
#include "vek_fitcontext.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "zmsg.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Experiment {
	std::vector<double> c0, times, data;
};

struct Problem {
	std::string mechanism, observable;
	std::vector<std::string> species;
	std::vector<double> truth;
	std::vector<Experiment> exps;
};

std::vector<double> grid( double end, int n ) {
	std::vector<double> t( (size_t)n );
	for ( int k = 0; k < n; k++ )
		t[(size_t)k] = end * k / ( n - 1 );
	return t;
}

Problem bimolecularPair() {
	Problem pr;
	pr.mechanism = "A + B = C\nC = D";
	pr.species = { "A", "B", "C", "D" };
	pr.observable = "C+0.6*D";
	pr.truth = { 1.0, 0.5, 0.3, 0.1 };
	for ( double b0 : { 0.5, 1.0, 2.0, 4.0 } )
		pr.exps.push_back( { { 1.0, b0, 0.0, 0.0 }, grid( 15.0, 201 ), {} } );
	return pr;
}

Problem reversibleThenBinding() {
	Problem pr;
	pr.mechanism = "A = B\nB + C = D";
	pr.species = { "A", "B", "C", "D" };
	pr.observable = "B";
	pr.truth = { 1.0, 0.3, 1.0, 0.1 };
	for ( double c0 : { 0.5, 2.0 } )
		pr.exps.push_back( { { 1.0, 0.0, c0, 0.0 }, grid( 10.0, 51 ), {} } );
	return pr;
}

Problem enzyme() {
	Problem pr;
	pr.mechanism = "E + S = ES\nES = EP\nEP = E + P";
	pr.species = { "E", "S", "ES", "EP", "P" };
	pr.observable = "ES+EP";
	pr.truth = { 1.0, 30.0, 20.0, 4.0, 6.0, 3.0 };
	for ( double s0 : { 2.0, 5.0, 10.0, 20.0, 40.0, 60.0, 80.0, 100.0 } )
		pr.exps.push_back( { { 1.0, s0, 0.0, 0.0, 0.0 }, grid( 2.0, 100 ), {} } );
	return pr;
}

// The program's system of a problem at rate constants k; every initial
// concentration held fixed.
void buildSystem( SimSystem& m, const Problem& pr, const std::vector<double>& k, double tolerance ) {
	int n = (int)pr.exps.size();
	m.build( pr.mechanism.c_str(), n );
	for ( int i = 0; i < n; i++ ) {
		KineticExperiment& e = m.e( i );
		e.mixsteps[0].duration = pr.exps[(size_t)i].times.back();
		e.observableInstructions.add( strdup( pr.observable.c_str() ) );
		if ( tolerance > 0 ) e.properties.putD( "integratorErrorTolerance", tolerance );
	}
	m.rebuild();
	for ( size_t r = 0; r < k.size(); r++ )
		m.rate( (int)r, k[r] );
	for ( int i = 0; i < n; i++ )
		for ( size_t c = 0; c < pr.species.size(); c++ )
			m.ic( i, 0, pr.species[c].c_str(), pr.exps[(size_t)i].c0[c] );
	for ( int i = 0; i < m.s.paramInfo.count; i++ )
		if ( m.s.paramInfo.items[i].type == PI_INIT_COND ) m.s.paramInfo.items[i].fitFlag = 0;
	m.compile();
}

// sigma: the noise's standard deviation; 0: 1 % of each experiment's
// largest signal.
void makeData( Problem& pr, unsigned seed, double sigma = 0 ) {
	SimSystem m;
	buildSystem( m, pr, pr.truth, 1e-12 );
	m.simulate( 1, -1 );
	std::mt19937 gen( seed );
	std::normal_distribution<double> normal( 0.0, 1.0 );
	for ( size_t i = 0; i < pr.exps.size(); i++ ) {
		Experiment& x = pr.exps[i];
		double top = 0;
		x.data.clear();
		for ( double t : x.times ) {
			x.data.push_back( m.e( (int)i ).getTraceOCSLERP( t, 0, 0 ) );
			top = std::max( top, fabs( x.data.back() ) );
		}
		for ( double& v : x.data )
			v += ( sigma > 0 ? sigma : 0.01 * top ) * normal( gen );
	}
}

// A fit of the problem from the truth, run to its best.
struct BestFit {
	SimSystem m;
	KineticSystem jac;
	FitData fd;
	explicit BestFit( const Problem& pr ) {
		buildSystem( m, pr, pr.truth, 0 );
		for ( size_t i = 0; i < pr.exps.size(); i++ ) {
			const Experiment& x = pr.exps[i];
			KineticTrace* t = new KineticTrace( 1, (int)x.times.size() );
			for ( size_t p = 0; p < x.times.size(); p++ )
				t->add( x.times[p], &x.data[p] );
			m.e( (int)i ).measured.add( t );
			m.e( (int)i ).fitContext.fitObservable[0] = 1;
		}
		m.simulate( 1, -1 ); // the observables get their rows
		jac.copy( m.s, 1, 0 );
		jac.compile();
		fd.fitFuncType = FT_MODEL;
		fd.dataToFit = DT_EMPIRICAL;
		fd.fitSystem = &m.s;
		fd.jacSystem = &jac;
		setupExpFitDataContexts( fd, 9999 );
		fit( fd, 0, nullptr );
	}
	~BestFit() { fd.fitSystem = fd.jacSystem = nullptr; }
};

void quiet() {
	while ( ZHashTable* msg = zMsgDequeue() )
		delete msg;
}

// Fits in every boundary set and grid of the analysis.
long refitsOf( ChiScapeData& cs ) {
	long n = 0;
	for ( int i = 0; i < cs.boundarySets.size; i++ )
		if ( cs.boundarySets.getKey( i ) ) n += ( (FitSet*)cs.boundarySets.getValp( i ) )->fitCount - 1;
	for ( int i = 0; i < cs.gridSets.size; i++ )
		if ( cs.gridSets.getKey( i ) ) n += ( (GridSet*)cs.gridSets.getValp( i ) )->gridFits.fitCount - 1;
	return n;
}

void GridOfOnePair( benchmark::State& state ) {
	Problem pr = bimolecularPair();
	makeData( pr, 7 );
	BestFit best( pr );
	Vek_threadPool = 0;
	Vek_chiscapeSampleInterior = 0;
	gComputingChiScape = true; // refits queue nothing
	ChiScapeData& cs = gChiScapeData;
	for ( auto _ : state ) {
		state.PauseTiming();
		cs.clear();
		cs.copy( best.fd, nullptr, nullptr, false );
		cs.settingsChanged = 0;
		for ( const char* name : { "k+1", "k-1" } ) {
			double lower, upper;
			chiscapeParamRange( name, cs.paramByName( name )->bestFitValue, 0, cs.userBounds, lower, upper );
			cs.boundarySets.putP( name, cs.computeBoundaryFitSet( name, lower, upper, 1.5 ) );
		}
		state.ResumeTiming();
		auto t0 = std::chrono::steady_clock::now();
		GridSet* g = cs.computeGridFitSet( "k+1", "k-1", (int)state.range( 0 ), nullptr );
		double s = std::chrono::duration<double>( std::chrono::steady_clock::now() - t0 ).count();
		long fits = g ? g->gridFits.fitCount - 1 : 0;
		state.counters["refits"] = (double)fits;
		state.counters["refits_per_s"] = fits / s;
		state.counters["seconds"] = s;
	}
	cs.clear();
	gComputingChiScape = false;
	Vek_threadPool = 1;
	Vek_chiscapeSampleInterior = 1;
	quiet();
}

double sequentialSeconds = 0; // the 1-worker run of this process

void FullRun( benchmark::State& state ) {
	int workers = (int)state.range( 0 );
	Problem pr = enzyme();
	makeData( pr, 11 );
	BestFit best( pr );
	best.fd.properties.putI( "gridsample", 1 );
	Vek_chiscapeGridSteps = 10;
	Vek_threadPool = workers > 1;
	if ( workers > 1 ) {
		g_pThreadPool = new ThreadPool;
		g_pThreadPool->alloc( workers );
	}
	ChiScapeData& cs = gChiScapeData;
	for ( auto _ : state ) {
		state.PauseTiming();
		cs.clear();
		fitRequest = 0;
		quiet();
		state.ResumeTiming();
		auto t0 = std::chrono::steady_clock::now();
		cs.computeChiScape( best.fd, 1 / 1.5 );
		double s = std::chrono::duration<double>( std::chrono::steady_clock::now() - t0 ).count();
		long fits = refitsOf( cs );
		state.counters["refits"] = (double)fits;
		state.counters["refits_per_s"] = fits / s;
		state.counters["seconds"] = s;
		if ( workers == 1 ) sequentialSeconds = s;
		if ( workers > 1 && sequentialSeconds > 0 )
			state.counters["efficiency"] = sequentialSeconds / ( workers * s );
	}
	if ( g_pThreadPool ) {
		delete g_pThreadPool;
		g_pThreadPool = nullptr;
	}
	cs.clear();
	Vek_threadPool = 1;
	quiet();
}

// The profile chi2 of a parameter held at v: every other parameter refitted
// from its best-fit value.
double profileChi2( FitData& best, const char* name, double v ) {
	FitData f( best );
	f.copyBestFitValuesToInitialValues();
	ParamInfo* p = f.paramByName( name );
	p->constraint = CT_FIXED;
	p->initialValue = p->bestFitValue = v;
	fit( f, 0, nullptr );
	return f.chi2;
}

// Where the profile crosses limit on one side (side -1 or 1) of the best
// value b: stepped out by doubling steps, then bisected to 1e-4 of the
// distance from b.
double profileCrossing( FitData& best, const char* name, double b, double limit, int side ) {
	double step = 0.01 * fabs( b ), in = b, out = b + side * step;
	while ( profileChi2( best, name, out ) <= limit && step < 100 * fabs( b ) ) {
		in = out;
		step *= 2;
		out = b + side * step;
	}
	while ( fabs( out - in ) > 1e-4 * fabs( in - b ) + 1e-15 ) {
		double mid = ( in + out ) / 2;
		( profileChi2( best, name, mid ) <= limit ? in : out ) = mid;
	}
	return ( in + out ) / 2;
}

void BoundsRun( benchmark::State& state ) {
	Problem pr = reversibleThenBinding();
	makeData( pr, 5, 0.002 );
	BestFit best( pr );
	Vek_threadPool = 0;
	Vek_chiscapeColorBoundary = 1 / 1.2;
	ChiScapeData& cs = gChiScapeData;
	for ( auto _ : state ) {
		state.PauseTiming();
		cs.clear();
		fitRequest = 0;
		quiet();
		state.ResumeTiming();
		long before = chiscapeRefitCount();
		auto t0 = std::chrono::steady_clock::now();
		cs.computeChiScape( best.fd, 1 / 1.5 );
		double s = std::chrono::duration<double>( std::chrono::steady_clock::now() - t0 ).count();
		state.counters["refits"] = (double)( chiscapeRefitCount() - before );
		state.counters["kept"] = (double)refitsOf( cs );
		state.counters["seconds"] = s;
	}
	// The bounds against the profile likelihood.
	for ( double ratio : { 1.2, 1.5 } ) {
		double worst = 0, limit = ratio * cs.chi2;
		for ( int i = 0; i < cs.paramCountAll(); i++ ) {
			ParamInfo* p = cs.paramByOrder( i );
			if ( !p->usedByFit() ) continue;
			for ( int side : { -1, 1 } ) {
				double b = p->bestFitValue;
				double truth = profileCrossing( best.fd, p->name, b, limit, side );
				ChiScapeBound got = cs.paramBoundForChi2Threshold( p->name, limit, side > 0, false, false );
				worst = std::max( worst, 100 * fabs( got.value - truth ) / fabs( truth - b ) );
				fprintf( stderr, "%s at %g x best chi2, side %+d: best %g, profile %g, bound %g%s\n", p->name,
				         ratio, side, b, truth, got.value, got.crossed ? "" : " (not reached)" );
			}
		}
		state.counters[ratio < 1.3 ? "miss_pct_1.2" : "miss_pct_1.5"] = worst;
	}
	cs.clear();
	Vek_threadPool = 1;
	Vek_chiscapeColorBoundary = 0.9;
	quiet();
}

} // namespace

BENCHMARK( BoundsRun )->Name( "Bounds/A=B,B+C=D" )->Iterations( 1 )->Unit( benchmark::kSecond );
BENCHMARK( GridOfOnePair )->Name( "Grid/A+B=C=D" )->Arg( 50 )->Iterations( 1 )->Unit( benchmark::kSecond );
BENCHMARK( FullRun )
    ->Name( "Full/E+S=ES=EP=E+P/workers" )
    ->Arg( 1 )
    ->Arg( 2 )
    ->Arg( 4 )
    ->Arg( 8 )
    ->Iterations( 1 )
    ->Unit( benchmark::kSecond );

BENCHMARK_MAIN();
