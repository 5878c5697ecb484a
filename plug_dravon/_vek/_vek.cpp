// _vek: the kinetics plugin's shell.
#include "_vek.h"

#include "vek_options.h"
#include "vek_selfmodel.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "zplatform.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

#include <string>

DravonSystem kSystem;
ProjectData projectData;
ZHashTable projectOptions( 64 );
FitData globalFit;
ThermodynamicCycles kSystemCycles;
PathConstraints kSystemPaths;

int gMultiThreaded = 1;
int gRefitCount = 0;
int experimentSelected = 0;

// The model, experiment and global-fit panels are not built yet; the
// callers already ask for them at the right moments.
void clearModelUI() {}
void createModelUI() {}
void globalFitToModelUICreate() {}

namespace vek {

void startup() {
	if ( gMultiThreaded ) {
		int processors = zplatformGetNumProcessors();
		int threads = threadPoolSizeForProcessors( processors );
		trace( "num processors = %d\n", processors );
		trace( "will init %d threads\n", threads );
		if ( !g_pThreadPool ) g_pThreadPool = new ThreadPool();
		g_pThreadPool->alloc( threads );
	}
	setDefaultProjectOptions( 1, 0 );
	setMainOptions( options );
	loadUserProgramOptions();
}

void shutdown() {
	saveUserProgramOptions();
	if ( gMultiThreaded && g_pThreadPool ) {
		// The destructor stops the workers: a running task finishes first.
		delete g_pThreadPool;
		g_pThreadPool = nullptr;
	}
}

int update() {
	// A simulation rewrites series members' mixing steps and observables, which
	// the measured traces are rebuilt from: that waits for a frame without one.
	// Only this function submits "simulate", so none starts before the rebuild.
	int simulating = g_pThreadPool && g_pThreadPool->taskCount( "simulate", nullptr, nullptr ) > 0;
	int anyDirty = 0;
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		DravonExperiment* e = static_cast<DravonExperiment*>( kSystem.experiments.items[i] );
		if ( e->measuredRefsDirty && !simulating ) e->measuredCreateFromMixstepDataRefs( &projectData, 1 );
		if ( kSystem.simulationStatusGet( e ) == KSS_DIRTY ) anyDirty = 1;
	}
	if ( anyDirty && Vek_threadPool ) TP_REQUEST_simulate( &kSystem );
	int collected = 0;
	for ( int i = 0; i < kSystem.experiments.count; i++ )
		collected += kSystem.simulationStatusTake( kSystem.experiments.items[i] );
	return collected;
}

} // namespace vek

// "Vek_SpectraSelfModelComplete" (spectraInfo, serial): a self-modelling run
// ended on a worker. Only the live run's numbers are taken; its spectra and
// concentrations become the collections "Postulated Spectra" and
// "Postulated Concentrations", and the run ends.
static void handleVek_SpectraSelfModelComplete( ZHashTable* msg ) {
	if ( !spectraSelfModelAcceptCompletion( msg ) ) return;
	spectraSelfModelToRepo( projectData, g_SpectraInfo );
	gSpectraSelfModelActive = 0;
}

static ZMsgRegister registerSpectraSelfModelComplete( "Vek_SpectraSelfModelComplete",
                                                      handleVek_SpectraSelfModelComplete );
