// _vek: the kinetics plugin's shell and its global state.
//
// The globals live for the whole run, constructed by static initialisers.
// The hooks run on the main thread: startup and shutdown when the host
// switches plugins, update once per frame.
//
// The plugin registers itself with the host as "vek" from this file's
// static initialisers. The plugin view widget calls update once per frame
// and hands every message it receives to handleMsg before the toolkit
// routes it. Every edit of the model anywhere ends in "Vek_ModelDirty",
// which marks experiments dirty (status 1); update asks the pool to
// simulate them and takes each one back once it is simulated (4 -> 0),
// refreshing its sums of squares, legend and plots.

// The thread contract of the plugin. Every worker task and every panel
// follows it.
// - Settings: a run (simulate, fit, ChiScape, self-modelling) reads its
//   settings from a copy taken on the main thread when it is requested
//   (RunSettings, vek_runsettings.h, in the task's argument record, as in
//   ChiScapeTaskArgs and FitTaskArgs); its code reads runSettings(), never a
//   tuning variable or globalFit's table. A SetVar, a value field or a
//   project load during the run changes the next run only.
// - Results reach the main thread only by completion messages, which the
//   handler checks against the live run before it takes anything (as
//   spectraSelfModelAcceptCompletion does). Panels read globalFit only after
//   its completion, and nothing writes globalFit's table while a run of it
//   is live. A model fit's worker owns globalFit from the request's
//   hand-over until its completion is handled (modelFitOnWorker,
//   ui_modelfit.h); handlers that would touch it wait or are refused.
// - No pointer into a structure a worker may free is kept across frames:
//   panels look up again each frame, and value fields are rebuilt with the
//   parameter table (as vek_series.cpp does). ChiScape sets are copied under
//   their locks (vek_chiscape_data.h).
// - The repository (projectData) has no lock: it is edited on the main
//   thread only and never while a fit or ChiScape run is live
//   (projectDataEditable, vek_data.h); every editing entry point asks first.
// - Series expressions and everything a simulation reads of kSystem change
//   only under kSystem.simulationLock.
// - Lock order, outer first: a system's simulationLock, then its statusLock
//   or an experiment's tracesLock; a ChiScape table lock (boundaryLock or
//   gridLock, never both), then a set's mutex. Leaves, under which no other
//   lock is taken: the pool's taskListMutex (no task runs under it), the
//   ChiScape sub-task counters and extremaLock, the message queue and the
//   trace log.
#ifndef VEK_SHELL_H
#define VEK_SHELL_H

#include "vek_globals.h"

#include <string>

class DravonSystem;

// Tear down and rebuild the generated interface (ui_controlpanel.h); the
// panel of the global fit (ui_modelfit.h).
void clearModelUI();
void createModelUI();
void globalFitToModelUICreate();

namespace vek {

// Brings the plugin up: the worker pool (when gMultiThreaded is set), an
// empty project, the program options, textures and fonts, "_vek.zui", the
// generated interface, and the start-up project.
void startup();
// Takes it down: the pool, the interface, the textures; writes the user's
// program options.
void shutdown();
// Once per frame (see the source): takes finished simulations, recomputes
// the sums of squares, requests simulations of dirty masters, shows the
// total and sleeps when idle.
void update();
// Every message, before the widget toolkit: the keyboard shortcuts.
void handleMsg( ZHashTable* msg );

// What update and startup ask of the outside world, replaceable by tests.
struct Hooks {
	double ( *now )();                           // the clock, seconds
	int ( *processors )();                       // the processor count
	double ( *lastActivity )();                  // time of the latest key or mouse event, seconds
	void ( *sleepMs )( int ms );                 // the idle sleep
	int ( *requestSimulate )( DravonSystem* s ); // the "simulate" task request
};
extern Hooks hooks;
// The hooks of the real program.
Hooks defaultHooks();

// Forgets what the frame update and the shortcuts remember between frames
// (start-up calls it).
void resetFrameState();

// Experiments taken back by the latest update (status 4 -> 0).
extern int updateConsumed;

// The width instruction of the plot view ("pluginPanel") when a panel of
// leftWidth pixels lies at its left: the window's width less that panel and
// less the host's column at the right (its own width instruction).
std::string pluginViewWidth( int leftWidth );

// 1 while a fit task is pending or running on the pool.
int fitRunning();

// 1 when the frame update simulates the master e once it is dirty: its
// observables compile and it has species. Concentrations that are all 0, or
// a titration over 0 .. 0, are simulated as any others: left dirty, the
// experiment would go on showing the curve and the sums it had before.
int masterSimulates( KineticExperiment* e );

} // namespace vek

#endif
