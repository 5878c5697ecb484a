// _vek: the kinetics plugin's shell and its global state.
//
// The globals live for the whole run, constructed by static initialisers.
// The hooks run on the main thread: startup and shutdown when the host
// switches plugins, update once per frame.
#ifndef VEK_SHELL_H
#define VEK_SHELL_H

#include "fitdata.h"
#include "vek_cycles.h"
#include "vek_data.h"
#include "vek_exp.h"

extern DravonSystem kSystem;              // the current mechanism with its experiments
extern ProjectData projectData;           // the data repository
extern ZHashTable projectOptions;         // the per-project options (64 slots), saved in each project
extern FitData globalFit;                 // the global fit record of the current mechanism
extern ThermodynamicCycles kSystemCycles; // the thermodynamic cycles of kSystem
extern PathConstraints kSystemPaths;      // the user's reaction paths of kSystem

extern int gMultiThreaded;     // 1: the worker pool exists and long work runs on it
extern int gRefitCount;        // the number of the current refit of a model fit (0: the first fit)
extern int experimentSelected; // index of the experiment shown

// Tear down and rebuild the model and experiment panels; rebuild the panel
// of the global fit. The panels are not built yet: these do nothing.
void clearModelUI();
void createModelUI();
void globalFitToModelUICreate();

namespace vek {

// Creates the worker pool (when gMultiThreaded is set), sized by the
// processor count; then the default project options, the start-up copy of
// the options and the user's program options.
void startup();
// Saves the user's program options; stops and frees the worker pool.
void shutdown();
// Once per frame: rebuilds the measured traces of every experiment whose
// references changed, submits "simulate" when some experiment is dirty and
// Vek_threadPool is set, and collects the simulated experiments. Returns
// how many experiments were collected.
int update();

} // namespace vek

#endif
