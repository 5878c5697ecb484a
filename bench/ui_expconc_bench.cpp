// A list of 50 concentrations typed into one experiment's concentration
// field (mechanism A + B = C, observable C): the parse and the series
// restructure (49 new members, parameter table, compile), the rebuild of
// the experiment's mixing-step and observable sections, and the first
// simulation of the 50 members on the worker pool, each in milliseconds.
#include "../tests/inertbuilders.h"
#include "_vek.h"
#include "ui_controlpanel.h"
#include "ui_expsections.h"
#include "vek_threadpool.h"
#include "zmsg.h"
#include "zui.h"
#include "zui_vekvarseries.h"

#include <benchmark/benchmark.h>

#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

// Returns the milliseconds elapsed since t on the steady clock, as a fraction, so sub-millisecond
// phases still add up across iterations.
double msSince( std::chrono::steady_clock::time_point t ) {
	return std::chrono::duration<double, std::milli>( std::chrono::steady_clock::now() - t ).count();
}

// Resets kSystem under the simulation lock to one compiled experiment observing C, with both rate
// constants and one initial concentration set, so every iteration edits the same single-experiment
// system.
void freshSystem() {
	PMutexLock guard( kSystem.simulationLock );
	kSystem.clear();
	kSystem.reactionsAddByFullText( "A + B = C" );
	KineticExperiment* e = kSystem.newExperiment();
	e->observableInstructions.add( strdup( "C" ) );
	renameExperiments( kSystem );
	kSystem.allocParameterInfo( nullptr );
	kSystem.paramSetReactionRate( 0, 1.0 );
	kSystem.paramSetReactionRate( 1, 0.1 );
	kSystem.paramSetIC( 0, 1, 5.0 );
	kSystem.compile();
}

// Reads the statuses under the status lock. It returns true only when every experiment is
// KSS_SIMULATED, and also returns true when there are no experiments.
bool allSimulated() {
	PMutexLock guard( kSystem.statusLock );
	for ( int i = 0; i < kSystem.experiments.count; i++ )
		if ( kSystem.experiments.items[i]->simulationStatus != KSS_SIMULATED ) return false;
	return true;
}

void BM_TypeFiftyConcentrations( benchmark::State& state ) {
	// Swaps in the inert builders for the whole run so the series edit does not build the real
	// control panel; the saved set is put back after the loop.
	ControlPanelBuilders saved = controlPanelBuilders;
	controlPanelBuilders = inertControlPanelBuilders();
	g_pThreadPool = new ThreadPool();
	g_pThreadPool->alloc( 4 );
	std::string text;
	// Builds the typed text "0.500000, 1.000000, …, 25.000000", because std::to_string prints six
	// decimals and 0.5 * 50 = 25.
	for ( int j = 0; j < 50; j++ )
		text += ( j ? ", " : "" ) + std::to_string( 0.5 * ( j + 1 ) );
	double restructure = 0, rebuild = 0, simulate = 0;
	for ( auto _ : state ) {
		freshSystem();
		experimentSelected = 0;
		ZUI* panel = ZUI::factory( "benchPanel", "ZUIPanel" );
		ZUIVarSeries* field = (ZUIVarSeries*)ZUI::factory( nullptr, "ZUIVarSeries" );
		field->attachTo( panel );
		field->putS( "type", "double" );
		field->putD( "rangeLow", 0 );
		field->putD( "rangeHigh", 1e15 );
		// On an edit the field queues this message for experiment 0; the drain loop below
		// dispatches only this type.
		field->putS( "sendMsg", "type=Vek_InitialConcSeriesEdit exp=0 which=0" );
		auto t0 = std::chrono::steady_clock::now();
		ZHashTable typed;
		typed.putS( "type", "ZUIVar_EditCallback" );
		typed.putS( "text", text.c_str() );
		field->handleMsg( &typed );
		// Parse and restructure are timed together; any other queued message is deleted unhandled.
		while ( ZHashTable* m = zMsgDequeue() ) {
			if ( m->isS( "type", "Vek_InitialConcSeriesEdit" ) ) zMsgHandlerOf( m->getS( "type", "" ) )( m );
			delete m;
		}
		restructure += msSince( t0 );
		// Fifty experiments means the original plus 49 new series members.
		if ( kSystem.experiments.count != 50 ) state.SkipWithError( "the series was not made" );

		t0 = std::chrono::steady_clock::now();
		ZUI* editor = ZUI::factory( "benchEditor", "ZUIPanel" );
		expMixstepsSectionCreate( editor, 0 );
		expObservablesSectionCreate( editor, 0 );
		rebuild += msSince( t0 );

		t0 = std::chrono::steady_clock::now();
		{
			// Marks every experiment dirty under the status lock so the next phase times a full
			// simulation of all 50.
			PMutexLock guard( kSystem.statusLock );
			for ( int i = 0; i < kSystem.experiments.count; i++ )
				kSystem.experiments.items[i]->simulationStatus = KSS_DIRTY;
		}
		// Polls by requesting a simulation and sleeping 100 µs. It stops after 100000 tries, and
		// the time is counted whether or not everything finished.
		for ( int tries = 0; tries < 100000 && !allSimulated(); tries++ ) {
			TP_REQUEST_simulate( &kSystem );
			usleep( 100 );
		}
		simulate += msSince( t0 );

		// Drops messages queued during simulation so the next iteration starts with an empty
		// queue.
		while ( ZHashTable* m = zMsgDequeue() )
			delete m;
		panel->die();
		editor->die();
		ZUI::zuiGarbageCollect();
	}
	// Per-iteration averages, here over the fixed five iterations.
	double n = (double)state.iterations();
	state.counters["restructure_ms"] = restructure / n;
	state.counters["rebuild_ms"] = rebuild / n;
	state.counters["simulate50_ms"] = simulate / n;
	delete g_pThreadPool;
	g_pThreadPool = nullptr;
	controlPanelBuilders = saved;
	experimentSelected = -1;
}
BENCHMARK( BM_TypeFiftyConcentrations )->Unit( benchmark::kMillisecond )->Iterations( 5 );

} // namespace

BENCHMARK_MAIN();
