// _vek: the kinetics plugin's shell and its global state.
//
// The globals live for the whole run, constructed by static initialisers.
// The hooks run on the main thread: startup and shutdown when the host
// switches plugins, update once per frame.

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
//   is live.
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
