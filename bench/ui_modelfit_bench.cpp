// The model fit road's costs beside the engine's.
//
// - setupFitDataForModelFit over 8 masters of 8-member series (64
//   experiments of A = B, 100 measured points each): the copy of the model
//   and the choice of observables a request makes before a fit.
// - A request through messages to the filled results panel (set-up, the fit
//   run on the calling thread as the pool would run it, completion, the
//   kept copy of the fit and the results tables), beside the engine alone on
//   the same problem (fit() of a record prepared by hand), with the ratio:
//   A = B and A + B = C over two experiments, A and C observed, 61 points
//   each with fixed-seed noise, four rate constants from 1.
// - The standard-error bound fits of that fit (eight fits on the main
//   thread): how long the interface is blocked.
#include "../tests/fitproject.h"
#include "ui_fitresults.h"
#include "ui_modelfit.h"
#include "vek_fit.h"
#include "vek_fitsetup.h"
#include "zui.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <random>

namespace {

// Keeps the engine's trace lines off the benchmark's output.
struct QuietStdout {
	int saved;
	QuietStdout() {
		fflush( stdout );
		saved = dup( 1 );
		int null = open( "/dev/null", O_WRONLY );
		if ( null >= 0 ) dup2( null, 1 ), close( null );
	}
	~QuietStdout() {
		fflush( stdout );
		if ( saved >= 0 ) dup2( saved, 1 ), close( saved );
	}
};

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

const double truth[4] = { 2.0, 0.5, 3.0, 0.2 };

void twoExperimentProject() {
	FitProject::reset();
	FitProject::mechanism( "A = B\nA + B = C" );
	for ( int i = 0; i < 2; i++ )
		FitProject::experiment( { "A", "C" }, 3.0 );
	FitProject::table();
	for ( int r = 0; r < 4; r++ )
		kSystem.paramSetReactionRate( r, truth[r] );
	const double a0[] = { 1.0, 2.0 };
	for ( int i = 0; i < 2; i++ ) {
		int count = 0;
		KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, i, 0 );
		for ( int j = 0; j < count; j++ ) {
			ic[j].value = j == kSystem.reagentFindByName( "A" ) ? a0[i] : 0.0;
			ic[j].fitFlag = 0;
		}
	}
	FitProject::simulate();
	std::mt19937 rng( 1969 );
	std::normal_distribution<double> noise( 0.0, 0.002 );
	for ( int i = 0; i < 2; i++ )
		for ( int slot = 0; slot < 2; slot++ ) {
			KineticExperiment* e = kSystem.experiments.items[i];
			FitProject::data(
			    e, slot, 61, 3.0, [&]( double t ) { return e->getTraceOCSLERP( t, slot, 0 ) + noise( rng ); },
			    0.002 );
		}
	for ( int r = 0; r < 4; r++ )
		kSystem.paramSetReactionRate( r, 1.0 );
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
		if ( m->isS( "type", "Vek_DataFitComplete" ) || m->isS( "type", "Vek_UpdateFitResults" ) )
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

double roadSeconds = 0, engineSeconds = 0;

void BM_RequestToResultsPanel( benchmark::State& state ) {
	QuietStdout quiet;
	panel();
	twoExperimentProject();
	double sum = 0;
	int n = 0;
	for ( auto _ : state ) {
		auto t0 = std::chrono::steady_clock::now();
		send( "type=Vek_PerformModelFit domain=2 alreadyWarnedUserAboutNormalization=1" );
		pumpRoad();
		sum += std::chrono::duration<double>( std::chrono::steady_clock::now() - t0 ).count();
		n++;
	}
	roadSeconds = sum / n;
	state.counters["k+1"] = lastModelFit.paramByName( "k+1" )->bestFitValue;
	FitProject::reset();
}
BENCHMARK( BM_RequestToResultsPanel )->Unit( benchmark::kMillisecond );

void BM_EngineAlone( benchmark::State& state ) {
	QuietStdout quiet;
	twoExperimentProject();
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
			for ( int k = 0; k < 2; k++ )
				fitSys->experiments.items[i]->fitContext.fitObservable[k] = 1;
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
		state.counters["k+1"] = fd.paramByName( "k+1" )->bestFitValue;
		state.ResumeTiming();
	}
	engineSeconds = sum / n;
	FitProject::reset();
}
BENCHMARK( BM_EngineAlone )->Unit( benchmark::kMillisecond );

void BM_StdErrBoundFits( benchmark::State& state ) {
	QuietStdout quiet;
	panel();
	twoExperimentProject();
	send( "type=Vek_PerformModelFit domain=2 alreadyWarnedUserAboutNormalization=1" );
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
