// vek_globals: the plugin's global objects and plain global state.
//
// The objects are defined in _vek.cpp in the order listed (static
// initialisation constructs them in that order and destroys them in reverse
// at exit); each lives for the whole run: a new project clears them, never
// replaces them. fitSystem and repoSystem are systems of their own and never
// share kSystem's experiments. Everything here is read and written on the
// main thread, except the experiments' simulation status, which is read and
// written only under kSystem.statusLock.
#ifndef VEK_GLOBALS_H
#define VEK_GLOBALS_H

#include "fitdata.h"
#include "fitset.h"
#include "vek_cycles.h"
#include "vek_data.h"
#include "vek_exp.h"

class ZUI;

// ---------------------------------------------------------------- objects
extern DravonSystem kSystem;              // the mechanism being edited, with all its experiments
extern ZHashTable projectOptions;         // the options of the open project (64 slots)
extern ProjectData projectData;           // the data repository
extern ThermodynamicCycles kSystemCycles; // the thermodynamic cycles of kSystem
extern PathConstraints kSystemPaths;      // the user's reaction paths of kSystem
extern FitData globalFit;       // the running or last fit of the mechanism or of an experiment's data
extern DravonSystem fitSystem;  // the copy of kSystem a model fit works on
extern FitData repoFit;         // analytic fits of repository data
extern DravonSystem repoSystem; // the system repository fits use
extern FitData lastModelFit;    // the last completed model fit kept with the project
extern FitSet stdErrBoundFits;  // fits at the standard-error bounds

// ---------------------------------------------------------------- limits
// The most experiments (masters and series members) a system holds.
enum { VEK_MAX_EXPERIMENTS = 256 };

// ---------------------------------------------------------------- plain state
extern int experimentSelected; // index of the experiment shown in the experiment editor; -1 none
extern int gLastModelFitDirty; // 1 when the mechanism or settings changed after lastModelFit was computed
extern int gLastFitDomain;     // domain of the last model fit: 1 the selected series, 2 all experiments
extern double totalSSE;        // sum over masters of the series sum of squares, recomputed every frame
extern int gTwiddling;         // 1 while the user drags a value, 0 once the edit ends
extern int gIdling;            // 1 in a frame in which update slept
extern int
    gFirstSimulation;  // set when a loaded project is first marked dirty; cleared by the first quiet frame
extern int gAnimating; // set while a spectra animation runs; update never sleeps then
extern int gMultiThreaded; // 1: start-up creates the worker pool
extern int gRefitCount;    // the number of the current refit of a model fit (0: the first fit)
extern int gAutotest;      // 1 while the automatic test ("-t") drives the program

// The shared text buffer for copies out of property tables: resetGBufLen()
// sets gBufLen back to the buffer's size and returns its address; callers
// call it right before each copy. A copy never writes past GBUF_SIZE bytes;
// texts of unbounded length (a mechanism, a path) use owned strings instead.
enum { GBUF_SIZE = 16384 };
extern char gBuf[GBUF_SIZE];
extern int gBufLen;
int* resetGBufLen();

// Texture names of "chevron2.png", "symbols_lowercase.png" and
// "symbol_fixed.png" (0 while not loaded).
extern unsigned chevronTex, ratioGroupTex, fixedConstantTex;

extern ZUI* gPluginPanel; // the host's "pluginPanel", the plot area; null while the plugin is down
extern ZUI* gUIPanel;     // the plugin's root "vekZUI"; hidden while the minimal interface shows

// The text of the box that reports a file that cannot be written.
extern const char* const saveErrorMsg;

#endif
