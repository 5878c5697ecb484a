// vek_runsettings: run settings copied at request time (see the header).
#include "vek_runsettings.h"

#include "_vek.h"

#include <mutex>

// The settings of the run on this thread, null outside a scope.
static thread_local const RunSettings* current = nullptr;

RunSettings runSettingsNow() {
	RunSettings s;
#define VEK_COPY_RUN_SETTING( type, name, initial, bounded, lo, hi ) s.name = name;
	VEK_TUNING_VARIABLES( VEK_COPY_RUN_SETTING )
#undef VEK_COPY_RUN_SETTING
	// Engine code called outside a run (tests running fits on threads of
	// their own) may copy at once from several threads, and a table's getter
	// may free its conversion buffer: the reads share one lock.
	static std::mutex tableLock;
	std::lock_guard<std::mutex> guard( tableLock );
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
