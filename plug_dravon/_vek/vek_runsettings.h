// vek_runsettings: the settings a run reads, copied when it is requested.
//
// A run (simulate, fit, ChiScape, self-modelling) never sees its settings
// change under it: a SetVar, a value field or a project load while it works
// changes the next run only. Its request takes a RunSettings copy on the
// main thread (runSettingsNow) into the task's argument record; the task
// body installs that copy for its thread with a RunSettingsScope (ChiScape's
// sub-tasks install their driver's), and the engine code the run calls reads
// runSettings() where it would read a tuning variable or one of the run
// options of globalFit's table. Outside a scope (the main thread, a test
// that calls the engine directly) runSettings() gives the live values.
//
// RunSettings carries every tuning variable of the table in vek_vars.h under
// its own name (the traces' smoothing of the base library among them), so a
// variable added to the table is copied with the others.
#ifndef VEK_RUNSETTINGS_H
#define VEK_RUNSETTINGS_H

#include "kineticbase_trace.h"
#include "vek_vars.h"

struct RunSettings {
#define VEK_RUN_SETTING( type, name, initial, bounded, lo, hi ) type name;
	VEK_TUNING_VARIABLES( VEK_RUN_SETTING )
#undef VEK_RUN_SETTING
	// The run options of globalFit's table.
	int fitSpectraTotal3D;                 // whole-spectrum fitting
	int fitSpectraAllowNegativeAbsorbance; // component spectra may go negative (default 1)
	int fitSpectraComponentsPerExperiment; // component spectra solved per experiment
};

// The current values, read on the main thread (which alone writes them).
RunSettings runSettingsNow();

// While a worker owns globalFit (a model fit of it runs), its table is not
// read: runSettingsNow gives the run options as they were when the hold
// began. The fit road holds from the hand-over until its completion.
void runSettingsHoldGlobalFitOptions( int hold );

// The settings of the run on the calling thread; outside a run's scope a
// copy of the live values made by this call.
const RunSettings& runSettings();

// Installs a run's settings for the calling thread until it goes out of
// scope (the previous ones come back then); the traces' smoothing with them.
// The settings must outlive the scope.
class RunSettingsScope {
  public:
	explicit RunSettingsScope( const RunSettings& settings );
	~RunSettingsScope();
	RunSettingsScope( const RunSettingsScope& ) = delete;
	RunSettingsScope& operator=( const RunSettingsScope& ) = delete;

  private:
	const RunSettings* previous;
	TraceSmoothingScope smoothing;
};

#endif
