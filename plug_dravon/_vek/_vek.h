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
#ifndef VEK_SHELL_H
#define VEK_SHELL_H

#include "vek_globals.h"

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

// 1 while a fit task is pending or running on the pool.
int fitRunning();

} // namespace vek

#endif
