// vek_runsettings: run settings copied at request time (see the header).
#include "vek_runsettings.h"

#include "_vek.h"

#include <atomic>
#include <mutex>

// The settings of the run on this thread, null outside a scope.
static thread_local const RunSettings* current = nullptr;

// The run options of globalFit's table while a worker owns it.
static std::atomic<int> optionsHeld( 0 );
static int heldOptions[3];
// Engine code called outside a run (tests running fits on threads of their
// own) may copy at once from several threads, and a table's getter may free
// its conversion buffer: the reads share one lock.
static std::mutex tableLock;

void runSettingsHoldGlobalFitOptions( int hold ) {
	std::lock_guard<std::mutex> guard( tableLock );
	if ( hold && !optionsHeld ) {
		heldOptions[0] = globalFit.properties.getI( "fitSpectraTotal3D", 0 );
		heldOptions[1] = globalFit.properties.getI( "fitSpectraAllowNegativeAbsorbance", 1 );
		heldOptions[2] = globalFit.properties.getI( "fitSpectraComponentsPerExperiment", 0 );
	}
	optionsHeld = hold ? 1 : 0;
}

RunSettings runSettingsNow() {
	RunSettings s;
#define VEK_COPY_RUN_SETTING( type, name, initial, bounded, lo, hi ) s.name = name;
	VEK_TUNING_VARIABLES( VEK_COPY_RUN_SETTING )
#undef VEK_COPY_RUN_SETTING
	std::lock_guard<std::mutex> guard( tableLock );
	if ( optionsHeld ) {
		s.fitSpectraTotal3D = heldOptions[0];
		s.fitSpectraAllowNegativeAbsorbance = heldOptions[1];
		s.fitSpectraComponentsPerExperiment = heldOptions[2];
		return s;
	}
	s.fitSpectraTotal3D = globalFit.properties.getI( "fitSpectraTotal3D", 0 );
	s.fitSpectraAllowNegativeAbsorbance = globalFit.properties.getI( "fitSpectraAllowNegativeAbsorbance", 1 );
	s.fitSpectraComponentsPerExperiment = globalFit.properties.getI( "fitSpectraComponentsPerExperiment", 0 );
	return s;
}

const RunSettings& runSettings() {
	if ( current ) return *current;
	static thread_local RunSettings live;
	live = runSettingsNow();
	return live;
}

RunSettingsScope::RunSettingsScope( const RunSettings& settings )
    : previous( current ), smoothing( settings.Vek_simSmoothing3 ) {
	current = &settings;
}

RunSettingsScope::~RunSettingsScope() {
	current = previous;
}
