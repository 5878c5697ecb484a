// The plugin's frame update with 100 master experiments, each a series of
// five (500 experiments of the mechanism A = B <=> C): one frame with
// nothing to do, and one frame that takes back 100 finished master
// simulations (microseconds per frame); and, on the real worker pool, the
// time from one "Vek_ModelDirty exp=-1" to every experiment taken back
// (milliseconds: the wait while a rate is dragged with realtime simulation).
#include "_vek.h"
#include "vek_threadpool.h"
#include "zmsg.h"
#include "zplatform.h"

#include <benchmark/benchmark.h>

#include <sched.h>

namespace {

double benchNow() {
	return 0;
}
double benchActivity() {
	return 0; // recent input: the update never sleeps
}
void benchSleep( int ) {}
int noRequest( DravonSystem* ) {
	return 1;
}

// 100 masters of five-member concentration series, simulated once.
void buildSeries() {
	PMutexLock guard( kSystem.simulationLock );
	kSystem.clear();
	kSystem.reactionsAddByFullText( "A = B" );
	kSystem.reactionsAddByFullText( "B = C" );
	int a = kSystem.reagentFindByName( "A" );
	for ( int m = 0; m < 100; m++ ) {
		kSystem.newExperiment();
		int master = kSystem.experiments.count - 1;
		for ( int k = 0; k < 4; k++ )
			kSystem.addSeriesExperiment( master, a, 0, 0 );
	}
	kSystem.allocParameterInfo( nullptr );
	kSystem.paramSetReactionRate( 0, 2.0 );
	kSystem.paramSetReactionRate( 1, 0.5 );
	kSystem.paramSetReactionRate( 2, 1.0 );
	kSystem.paramSetReactionRate( 3, 0.1 );
	for ( int i = 0; i < kSystem.experiments.count; i++ )
		kSystem.paramSetIC( i, a, 1.0 + 0.1 * ( i % 5 ) );
	kSystem.compile();
	kSystem.simulate( 1, -1 );
	for ( int i = 0; i < kSystem.experiments.count; i++ )
		kSystem.experiments.items[i]->simulationStatus = KSS_IDLE;
}

void quietHooks() {
	vek::hooks.now = benchNow;
	vek::hooks.lastActivity = benchActivity;
	vek::hooks.sleepMs = benchSleep;
	vek::hooks.requestSimulate = noRequest;
}

void drainQueue() {
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

void BM_FrameIdle( benchmark::State& state ) {
	quietHooks();
	buildSeries();
	vek::update();
	for ( auto _ : state ) {
		vek::update();
		drainQueue();
	}
	state.counters["experiments"] = kSystem.experiments.count;
}
BENCHMARK( BM_FrameIdle )->Unit( benchmark::kMicrosecond );

void BM_FrameTaking100Simulations( benchmark::State& state ) {
	quietHooks();
	buildSeries();
	vek::update();
	for ( auto _ : state ) {
		state.PauseTiming();
		{
			PMutexLock guard( kSystem.statusLock );
			for ( int i = 0; i < kSystem.experiments.count; i++ )
				if ( kSystem.experiments.items[i]->slaveToExperimentId == -1 )
					kSystem.experiments.items[i]->simulationStatus = KSS_SIMULATED;
		}
		state.ResumeTiming();
		vek::update();
		if ( vek::updateConsumed != 100 ) state.SkipWithError( "not every simulation was taken" );
		state.PauseTiming();
		drainQueue();
		state.ResumeTiming();
	}
}
BENCHMARK( BM_FrameTaking100Simulations )->Unit( benchmark::kMicrosecond );

void BM_ModelDirtyToAllTaken( benchmark::State& state ) {
	quietHooks();
	vek::hooks.requestSimulate = TP_REQUEST_simulate;
	buildSeries();
	g_pThreadPool = new ThreadPool();
	g_pThreadPool->alloc( threadPoolSizeForProcessors( zplatformGetNumProcessors() ) );
	for ( auto _ : state ) {
		ZHashTable* m = new ZHashTable( 8 );
		m->putEncoded( "type=Vek_ModelDirty exp=-1 copyFit=1" );
		zMsgDispatchNow( m );
		int taken = 0;
		while ( taken < kSystem.experiments.count ) {
			vek::update();
			taken += vek::updateConsumed;
			sched_yield();
		}
		drainQueue();
	}
	delete g_pThreadPool;
	g_pThreadPool = nullptr;
}
BENCHMARK( BM_ModelDirtyToAllTaken )->Unit( benchmark::kMillisecond );

} // namespace

BENCHMARK_MAIN();
