// The model fit road's costs beside the engine's and beside a peer stack.
//
// - setupFitDataForModelFit over 8 masters of 8-member series (64
//   experiments of A = B, 100 measured points each): the copy of the model
//   and the choice of observables a request makes before a fit.
// The rest runs on the fit benchmarks' enzyme problem (E + S = ES = EP =
// E + P, eight experiments of a substrate series, 200 noisy points each, six
// rate constants started 3x off; see enzymeproblem.h), loaded into the
// program's project as a user would have it:
// - A request through messages to the filled results panel (set-up, the fit
//   run on the calling thread as the pool would run it, completion, the
//   kept copy of the fit and the results tables), beside the engine alone on
//   the same problem (fit() of a record prepared by hand), with the ratio.
// - The standard-error bound fits of that fit (twelve fits on the main
//   thread): how long the interface is blocked.
// - The refine road: the default fit, then Refine twice (the Jacobian step a
//   tenth of the last each time), its total time beside the peer's fit
//   (Ceres with odeint, fitpeer.h) from the same start, interleaved, and the
//   gap of each result's chi-square to the best one of tightly converged fits.
#include "../tests/fitproject.h"
#include "fitpeer.h"
#include "ui_fitresults.h"
#include "ui_modelfit.h"
#include "vek_fit.h"
#include "vek_fitsetup.h"
#include "zui.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using fitbench::QuietStdout;

void seriesProject( int masters, int members ) {
	FitProject::reset();
	FitProject::mechanism( "A = B" );
	for ( int m = 0; m < masters; m++ ) {
		FitProject::experiment( { "A" } );
		int master = kSystem.experiments.count - 1;
		PMutexLock guard( kSystem.simulationLock );
		for ( int k = 1; k < members; k++ )
			kSystem.addSeriesExperiment( master, 0, 0, 0 );
	}
	FitProject::table();
	for ( int i = 0; i < kSystem.experiments.count; i++ )
		FitProject::data( kSystem.experiments.items[i], 0, 100, 1.0, []( double t ) { return exp( -t ); } );
}

void BM_SetupFitDataForModelFit( benchmark::State& state ) {
	seriesProject( 8, 8 );
	ZTLVec<normalizeType> list;
	for ( auto _ : state ) {
		int n = setupFitDataForModelFit( globalFit, fitSystem, 2, list );
		benchmark::DoNotOptimize( n );
	}
	state.counters["experiments"] = fitSystem.experiments.count;
	FitProject::reset();
}
BENCHMARK( BM_SetupFitDataForModelFit )->Unit( benchmark::kMicrosecond );

// The enzyme problem with its data and best fit, once.
const fitbench::Problem& enzyme() {
	static fitbench::Problem* pr = nullptr;
	if ( !pr ) {
		QuietStdout quiet;
		pr = new fitbench::Problem( fitbench::enzyme() );
		fitbench::makeData( *pr, 20 );
		fitbench::setBest( *pr, 21 );
	}
	return *pr;
}

// The problem as the program's project: one master per experiment with the
// problem's signal observed and its data measured, initial concentrations
// held, the rate constants at the start; fits bounded and in ln k.
void enzymeProject() {
	const fitbench::Problem& pr = enzyme();
	FitProject::reset();
	Vek_fitLevmarBox = 1;
	Vek_fitLevmarLn = 1;
	FitProject::mechanism( pr.mechanism.c_str() );
	for ( const fitbench::Experiment& x : pr.exps )
		FitProject::experiment( { pr.observable.c_str() }, x.times.back() );
	FitProject::table();
	for ( int r = 0; r < pr.nk(); r++ )
		kSystem.paramSetReactionRate( r, pr.start[r] );
	for ( size_t i = 0; i < pr.exps.size(); i++ ) {
		const fitbench::Experiment& x = pr.exps[i];
		int count = 0;
		KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, (int)i, 0 );
		for ( int j = 0; j < count; j++ ) {
			ic[j].value = 0.0;
			ic[j].fitFlag = 0;
		}
		for ( size_t c = 0; c < pr.species.size(); c++ )
			ic[kSystem.reagentFindByName( pr.species[c].c_str() )].value = x.c0[c];
		size_t k = 0;
		FitProject::data( kSystem.experiments.items[i], 0, (int)x.times.size(), x.times.back(),
		                  [&]( double ) { return x.data[k++]; } );
	}
	FitProject::simulate();
}

// The fit panel's widgets, once.
void panel() {
	static int loaded = 0;
	if ( loaded ) return;
	loaded = 1;
	ZUI::zuiExecuteFile( VEK_TEST_DATA_DIR "/../../core/_vek/ui_fit.zui" );
	ZUI::zuiExecuteFile( VEK_TEST_DATA_DIR "/../../core/_vek/ui_fitroad.zui" );
}

// Dispatches the road's queued messages until none is left; drops the others.
void pumpRoad() {
	while ( ZHashTable* m = zMsgDequeue() ) {
		if ( m->isS( "type", "Vek_DataFitComplete" ) || m->isS( "type", "Vek_UpdateFitResults" ) ||
		     m->isS( "type", "Vek_PerformModelFit" ) )
			zMsgDispatchNow( m );
		else
			delete m;
	}
}

void send( const char* text ) {
	ZHashTable* m = new ZHashTable( 16 );
	m->putEncoded( text );
	zMsgDispatchNow( m );
}

const char* const kRequest = "type=Vek_PerformModelFit domain=2 alreadyWarnedUserAboutNormalization=1";

// The fitted rate constants of globalFit in the problem's order.
std::vector<double> fittedRates( const fitbench::Problem& pr ) {
	std::vector<double> k;
	for ( const std::string& name : pr.rateName )
		k.push_back( globalFit.paramByName( name.c_str() )->bestFitValue );
	return k;
}

double roadSeconds = 0, engineSeconds = 0;

void BM_RequestToResultsPanel( benchmark::State& state ) {
	panel();
	enzymeProject();
	QuietStdout quiet;
	double sum = 0;
	int n = 0;
	for ( auto _ : state ) {
		auto t0 = std::chrono::steady_clock::now();
		send( kRequest );
		pumpRoad();
		sum += std::chrono::duration<double>( std::chrono::steady_clock::now() - t0 ).count();
		n++;
	}
	roadSeconds = sum / n;
	state.counters["chi2"] = lastModelFit.chi2;
	state.counters["gap"] = fitbench::chi2At( enzyme(), fittedRates( enzyme() ) ) / enzyme().best - 1.0;
	FitProject::reset();
}
BENCHMARK( BM_RequestToResultsPanel )->Unit( benchmark::kMillisecond );

void BM_EngineAlone( benchmark::State& state ) {
	enzymeProject();
	QuietStdout quiet;
	double sum = 0;
	int n = 0;
	for ( auto _ : state ) {
		state.PauseTiming();
		FitData fd;
		fd.fitFuncType = FT_MODEL;
		fd.dataToFit = DT_EMPIRICAL;
		DravonSystem* fitSys = new DravonSystem();
		DravonSystem* jacSys = new DravonSystem();
		fitSys->copy( kSystem, 1, 1 );
		for ( int i = 0; i < fitSys->experiments.count; i++ )
			fitSys->experiments.items[i]->fitContext.fitObservable[0] = 1;
		fitSys->compile();
		jacSys->copy( *fitSys, 1, 0 );
		jacSys->compile();
		fd.fitSystem = fitSys;
		fd.jacSystem = jacSys;
		fd.ownsSystems = true;
		setupExpFitDataContexts( fd, 9999 );
		state.ResumeTiming();
		auto t0 = std::chrono::steady_clock::now();
		fit( fd, 0, nullptr, 1 );
		sum += std::chrono::duration<double>( std::chrono::steady_clock::now() - t0 ).count();
		n++;
		state.PauseTiming();
		state.counters["chi2"] = fd.chi2;
		state.ResumeTiming();
	}
	engineSeconds = sum / n;
	FitProject::reset();
}
BENCHMARK( BM_EngineAlone )->Unit( benchmark::kMillisecond );

void BM_StdErrBoundFits( benchmark::State& state ) {
	panel();
	enzymeProject();
	QuietStdout quiet;
	send( kRequest );
	pumpRoad();
	for ( auto _ : state ) {
		stdErrBoundFits.clear( true );
		updateStdErrBoundaries();
	}
	state.counters["fits"] = stdErrBoundFits.fitCount;
	stdErrBoundFits.clear( true );
	FitProject::reset();
}
BENCHMARK( BM_StdErrBoundFits )->Unit( benchmark::kMillisecond );

// The default fit and two refinements through the panel's messages, beside
// the peer's fit from the same start; the order alternates.
void BM_RefineRoadBesidePeer( benchmark::State& state ) {
	panel();
	enzymeProject();
	const fitbench::Problem& pr = enzyme();
	double oursS = 0, peerS = 0;
	long runs = 0;
	std::vector<double> ours;
	fitbench::Outcome peer;
	for ( auto _ : state ) {
		for ( int k = 0; k < 2; k++ ) {
			const auto t0 = std::chrono::steady_clock::now();
			if ( ( k == 0 ) == ( runs % 2 == 0 ) ) {
				QuietStdout quiet;
				send( kRequest );
				pumpRoad();
				send( "type=Vek_RefineFit" );
				pumpRoad();
				send( "type=Vek_RefineFit" );
				pumpRoad();
				oursS += std::chrono::duration<double>( std::chrono::steady_clock::now() - t0 ).count();
				ours = fittedRates( pr );
			} else {
				peer = fitbench::runPeer( pr, pr.start );
				peerS += std::chrono::duration<double>( std::chrono::steady_clock::now() - t0 ).count();
			}
		}
		runs++;
	}
	state.counters["ours_ms"] = 1e3 * oursS / runs;
	state.counters["peer_ms"] = 1e3 * peerS / runs;
	state.counters["ratio"] = oursS / peerS;
	state.counters["ours_gap"] = fitbench::chi2At( pr, ours ) / pr.best - 1.0;
	state.counters["peer_gap"] = fitbench::chi2At( pr, peer.k ) / pr.best - 1.0;
	state.counters["refits"] = gRefitCount;
	FitProject::reset();
}
BENCHMARK( BM_RefineRoadBesidePeer )->Unit( benchmark::kMillisecond )->UseRealTime();

} // namespace

int main( int argc, char** argv ) {
	benchmark::Initialize( &argc, argv );
	benchmark::RunSpecifiedBenchmarks();
	if ( roadSeconds > 0 && engineSeconds > 0 )
		printf( "request to results panel / engine alone: %.3f (%.2f ms / %.2f ms)\n",
		        roadSeconds / engineSeconds, roadSeconds * 1e3, engineSeconds * 1e3 );
	benchmark::Shutdown();
	return 0;
}
