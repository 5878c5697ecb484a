// _vek: the kinetics plugin's shell: its registration with the host, the
// global objects, the four hooks and the handlers through which every edit
// marks experiments for simulation.
//
// Sections: GLOBALS, REGISTRATION, START-UP AND SHUTDOWN, FRAME UPDATE,
// KEYBOARD SHORTCUTS, EDIT HANDLERS, OTHER HANDLERS.
#include "_vek.h"

#include "_vek_project.h"
#include "kineticbase_util.h"
#include "ui_chiscape.h"
#include "ui_controlpanel.h"
#include "ui_expplot.h"
#include "ui_modelfit.h"
#include "vek_autotest.h"
#include "vek_chiscape_data.h"
#include "vek_options.h"
#include "vek_plotbridge.h"
#include "vek_selfmodel.h"
#include "vek_svdcoef.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "view_expranges.h"
#include "view_modelgraph.h"
#include "ui_experiments.h"
#include "zglfont.h"
#include "zglfwtools.h"
#include "zglgfiletools.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "zplatform.h"
#include "zplugin.h"
#include "ztime.h"
#include "ztrace.h"
#include "zui.h"
#include "zviewpoint.h"
#include "zwildcard.h"

#include <GL/gl.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

// =====================================================================
// GLOBALS
// =====================================================================

// Constructed in this order, destroyed in reverse at exit.
DravonSystem kSystem;
ZHashTable projectOptions( 64 );
ProjectData projectData;
ThermodynamicCycles kSystemCycles;
PathConstraints kSystemPaths;
FitData globalFit;
DravonSystem fitSystem;
FitData repoFit;
DravonSystem repoSystem;
FitData lastModelFit;
FitSet stdErrBoundFits;

int experimentSelected = -1;
int gLastModelFitDirty = 0;
int gLastFitDomain = 0;
double totalSSE = 0;
int gTwiddling = 0;
int gIdling = 0;
int gFirstSimulation = 0;
int gAnimating = 0;
int gMultiThreaded = 1;
int gRefitCount = 0;
int gAutotest = 0;

char gBuf[GBUF_SIZE];
int gBufLen = GBUF_SIZE;
int* resetGBufLen() {
	gBufLen = GBUF_SIZE;
	return &gBufLen;
}

unsigned chevronTex = 0, ratioGroupTex = 0, fixedConstantTex = 0;
ZUI* gPluginPanel = nullptr;
ZUI* gUIPanel = nullptr;

const char* const saveErrorMsg =
    "The selected filename was not able to be opened for writing.  Please ensure the filename specified is "
    "valid, and that it is not currently in use by another application.  Also ensure that you are attempting "
    "to save to a location for which you have write permissions: this may not be the case for the "
    "installation folder of the software if the software was installed by a different user.";

// =====================================================================
// REGISTRATION
// =====================================================================

static ZHashTable vekPluginProperties( 64 );
static ZPluginRegister vekPluginRegister( "vek", &vekPluginProperties );
static ZPluginExportRegister vekExportName( "name", "vek", &vekPluginProperties );
static ZPluginExportRegister vekExportInterface( "marrowgateInterface", "1", &vekPluginProperties );
static ZPluginExportRegister vekExportStartup( "startup", (void*)vek::startup, &vekPluginProperties );
static ZPluginExportRegister vekExportShutdown( "shutdown", (void*)vek::shutdown, &vekPluginProperties );
static ZPluginExportRegister vekExportUpdate( "update", (void*)vek::update, &vekPluginProperties );
static ZPluginExportRegister vekExportHandleMsg( "handleMsg", (void*)vek::handleMsg, &vekPluginProperties );
static ZPluginExportRegister vekExportMayQuit( "mayQuit", (void*)projectMayQuit, &vekPluginProperties );

namespace vek {

static double realNow() {
	return zTimeNow();
}
static void realSleepMs( int ms ) {
	usleep( (useconds_t)ms * 1000 );
}

Hooks defaultHooks() {
	Hooks h;
	h.now = realNow;
	h.processors = zplatformGetNumProcessors;
	h.lastActivity = zglfwGetLastActivity;
	h.sleepMs = realSleepMs;
	h.requestSimulate = TP_REQUEST_simulate;
	return h;
}

Hooks hooks = defaultHooks();
int updateConsumed = 0;

int fitRunning() {
	return g_pThreadPool && g_pThreadPool->taskCount( "fit", nullptr, nullptr ) > 0;
}

// State of the frame update and the shortcuts; start-up resets it.
namespace {
struct FrameState {
	int lastSimSmoothing3 = 0;     // Vek_simSmoothing3 as the last frame saw it
	int paletteRead = 0;           // the grey levels were read from the palette
	int lastGrey[5] = { 0 };       // the grey levels as last written
	int displayObservableSSE = 1;  // ctrl_b's toggle
	int plotSimSteps = 0;          // ctrl_t's toggle
	std::vector<int> masterStatus; // scratch
};
FrameState frameState;
} // namespace

void resetFrameState() {
	frameState = FrameState();
}

// =====================================================================
// START-UP AND SHUTDOWN
// =====================================================================

// The plugin's folder with a trailing slash ("" when the option is missing).
static std::string pluginFolder() {
	std::string f = options.getS( "pluginPath_vek", "" );
	if ( !f.empty() && f.back() != '/' ) f += '/';
	return f;
}

static unsigned loadTexture( const std::string& folder, const char* name ) {
	std::string path = folder + name;
	if ( !zWildcardFileExists( path.c_str() ) ) {
		trace( "ERROR: texture '%s' not found\n", path.c_str() );
		return 0;
	}
	ZBits bits;
	unsigned tex = zglGenTextureRGBAZBits( path.c_str(), &bits );
	if ( !tex ) return 0;
	if ( bits.bytesPerPixel() == 4 && bits.channelDepthInBits == 8 && bits.data ) {
		glBindTexture( GL_TEXTURE_2D, tex );
		zglMakeMipMapsFromZBits( &bits );
		glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR );
	}
	return tex;
}

// The project to open at start: "-f" (a relative path is taken from the
// folder the program was started in), else Vek_lastMecLoaded. Returns the
// path (empty for none); existing is set when the file exists.
static std::string startupProjectChoice( int& existing ) {
	existing = 0;
	std::string name;
	if ( options.has( "-f" ) ) {
		name = options.getS( "-f", "" );
		if ( name == "*novalue*" ) name.clear();
		if ( !name.empty() ) name = hostCallerPath( name );
		printf( "-f mecfile is: %s\n", name.c_str() );
	} else if ( options.has( "Vek_lastMecLoaded" ) ) {
		name = options.getS( "Vek_lastMecLoaded", "" );
		printf( "Vek_lastMecLoaded mecfile is: %s\n", name.c_str() );
	}
	fflush( stdout );
	existing = !name.empty() && zWildcardFileExists( name.c_str() );
	return name;
}

// Queues "Vek_Open" with the path as one plain value of any length: the
// path never becomes part of a message text.
static void queueOpen( const std::string& path ) {
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "Vek_Open" );
	m->putS( "filespec", path.c_str() );
	zMsgQueue( m );
}

std::string pluginViewWidth( int leftWidth ) {
	ZUI* column = ZUI::zuiFindByName( "hostColumn" );
	std::string columnW = column ? column->getS( "layoutManual_w", "0" ) : "0";
	return std::string( ZTmpStr( "W %d - ", leftWidth ) ) + columnW + " -";
}

// The names of the widgets "_vek.zui" put below the root.
static std::vector<std::string> pluginTopWidgets;

static std::vector<ZUI*> rootChildren() {
	std::vector<ZUI*> out;
	if ( ZUI* root = ZUI::zuiFindByName( "root" ) )
		for ( ZUI* c = root->headChild; c; c = c->nextSibling )
			out.push_back( c );
	return out;
}

void startup() {
	trace( "_vek startup...\n" );
	trace( "%s\n", getVersionString() );
	int processors = hooks.processors();
	trace( "num processors = %d\n", processors );
	if ( gMultiThreaded ) {
		int threads = threadPoolSizeForProcessors( processors );
		trace( "will init %d threads\n", threads );
		if ( !g_pThreadPool ) g_pThreadPool = new ThreadPool();
		g_pThreadPool->alloc( threads );
	}
	resetFrameState();

	modelClear( 1 );
	setDefaultProjectOptions( 1, 0 );
	setMainOptions( options );
	loadUserProgramOptions();
	srand( (unsigned)time( nullptr ) );

	if ( options.getI( "Vek_skipTutorial", 0 ) || options.has( "-t" ) )
		zMsgQueue( "type=ZUIHide toZUI=vekTutorial" );

	std::string folder = pluginFolder();
	chevronTex = loadTexture( folder, "chevron2.png" );
	ratioGroupTex = loadTexture( folder, "symbols_lowercase.png" );
	fixedConstantTex = loadTexture( folder, "symbol_fixed.png" );
	static const struct {
		const char* name;
		float size;
	} fonts[] = { { "verdana8", 8 },   { "verdana10", 10 }, { "verdana12", 12 },
	              { "verdana14", 14 }, { "verdana15", 15 }, { "verdana60", 60 } };
	for ( const auto& f : fonts )
		zglFontLoad( f.name, "verdana.ttf", f.size, 0, 127 );

	// The interpreter's probe runs beside the first frames: the window draws
	// without waiting for it.
	pythonInitializeBegin();

	ZHashTable args( 8 );
	args.putS( "pluginPath", folder.c_str() );
	// The widgets the file puts below the root belong to the plugin: shutdown
	// removes them all, so that the next start builds them afresh.
	std::vector<ZUI*> before = rootChildren();
	ZUI::zuiExecuteFile( ( folder + "_vek.zui" ).c_str(), &args );
	pluginTopWidgets.clear();
	for ( ZUI* z : rootChildren() )
		if ( z->name && std::find( before.begin(), before.end(), z ) == before.end() )
			pluginTopWidgets.push_back( z->name );
	gPluginPanel = ZUI::zuiFindByName( "pluginPanel" );
	gUIPanel = ZUI::zuiFindByName( "vekZUI" );
	zMsgQueue( "type=ZUISet key=layoutManual_x val='%d' toZUI=pluginPanel", 410 );
	zMsgQueueSet( "pluginPanel", "layoutManual_w", pluginViewWidth( 410 ).c_str() );

	createModelUI();

	int existing = 0;
	std::string project = startupProjectChoice( existing );
	// The automatic test checks its options and arms its time limit before
	// the project is read; a run it refuses reads nothing.
	int runRefused = options.has( "-t" ) && !autotestBegin( project );
	// The window goes on without an option it does not take, naming it.
	if ( !options.has( "-t" ) ) autotestNameUnknownOptions();
	if ( runRefused ) {
		gAutotest = 1;
	} else if ( existing ) {
		removeLastMecLoadedOption();
		queueOpen( project );
	} else {
		zMsgQueue( "type=Vek_NewProject no_edit=1" );
	}

	zviewpointReset();
	zviewpointSetPermitScale( 0 );
	zviewpointSetButtons( 'L', 'R' );
	ZUI::zuiBindKey( "escape", "type=Vek_Escape" );

	if ( options.has( "-t" ) && !runRefused ) {
		gAutotest = 1;
		zMsgQueue( "type=Vek_Autotest __countdown__=1" );
	}
}

void shutdown() {
	trace( "begin shutdown...\n" );
	pythonShutdown();
	if ( gMultiThreaded && g_pThreadPool ) {
		// The destructor stops the workers: a running task finishes first.
		fitRequest.store( 1 );
		delete g_pThreadPool;
		g_pThreadPool = nullptr;
		fitRequest.store( 0 );
	}
	zMsgQueue( "type=ZUIDie toZUI=vekZUI" );
	for ( const std::string& name : pluginTopWidgets )
		if ( name != "vekZUI" ) zMsgQueue( "type=ZUIDie toZUI='%s'", escapeQuotes( name.c_str(), 1 ) );
	pluginTopWidgets.clear();
	viewExperimentsRemove();
	viewModelRemove();
	zMsgQueue( "type=ZUISet key=layoutManual_x val='0' toZUI=pluginPanel" );
	zMsgQueue( "type=ZUISet key=layoutManual_w val='W' toZUI=pluginPanel" );
	GLuint textures[3] = { chevronTex, ratioGroupTex, fixedConstantTex };
	for ( GLuint t : textures )
		if ( t ) glDeleteTextures( 1, &t );
	chevronTex = ratioGroupTex = fixedConstantTex = 0;
	gPluginPanel = nullptr;
	gUIPanel = nullptr;
	std::string reason;
	if ( !saveUserProgramOptions( reason ) ) hostSaveFailed( reason );
	trace( "completed plugin shutdown...\n" );
}

// =====================================================================
// FRAME UPDATE
// =====================================================================

// The five grey levels and their palette entries.
static int* const greyVars[5] = { &Vek_plotBackground, &Vek_plotLegend, &Vek_plotAxis, &Vek_plotMajor,
                                  &Vek_plotMinor };
static const char* const greyNames[5] = { "plotBackground", "plotLegendColor", "plotAxisColor",
                                          "plotMajorColor", "plotMinorColor" };

static void updatePlotColours() {
	ZUI::colorPaletteLookup( nullptr ); // the built-in colours first
	if ( !frameState.paletteRead ) {
		frameState.paletteRead = 1;
		for ( int i = 0; i < 5; i++ ) {
			*greyVars[i] = (int)( ZUI::colorPaletteLookup( greyNames[i] ) >> 24 );
			frameState.lastGrey[i] = *greyVars[i];
		}
	}
	for ( int i = 0; i < 5; i++ ) {
		int v = *greyVars[i];
		if ( v == frameState.lastGrey[i] ) continue;
		v = v < 0 ? 0 : v > 255 ? 255 : v;
		unsigned u = (unsigned)v;
		ZUI::colorPaletteHash.putU( greyNames[i], ( u << 24 ) | ( u << 16 ) | ( u << 8 ) | 255u );
		frameState.lastGrey[i] = *greyVars[i];
		ZUI::dirtyAll();
	}
}

static int clampInt( int v, int lo, int hi ) {
	return v < lo ? lo : v > hi ? hi : v;
}

static void updateDrawingSwitches() {
	ZUI::_useDirtyRects = options.getI( "displayOptimize", 0 );
	ZUI::_drawDirtyRects = Vek_UIdirtyRectsDebug;
}

// The plot area is drawn again in every frame in which something may have
// changed: its plots read the global state afresh.
static void dirtyPlotArea() {
	ZUI* panel = ZUI::zuiFindByName( "pluginPanel" );
	if ( !panel ) return;
	float wx = 0, wy = 0;
	panel->getWindowXY( wx, wy );
	int rootW = (int)ZUI::rootW, rootH = (int)ZUI::rootH;
	int x = clampInt( (int)( wx - 0.5f ), 0, rootW );
	int y = clampInt( (int)( wy - 0.5f ), 0, rootH );
	int right = clampInt( x + (int)( panel->w + 1 ), x, rootW );
	int top = clampInt( y + (int)( panel->h + 1 ), y, rootH );
	ZUI::dirtyRectAdd( x, y, right - x, top - y );
}

// The normalisation that computeSSEPerObservable uses: the global fit's when
// its flag is set, else each trace's own (7).
static normalizeType sseNormalization() {
	return (normalizeType)( globalFit.forceHomogenousNormalization ? globalFit.normalizeType : 7 );
}

static std::vector<int> normalizeTypeList( KineticExperiment* e ) {
	std::vector<int> list;
	for ( int k = 0; k < e->normalizeTypes.count; k++ )
		list.push_back( (int)e->normalizeTypes.items[k] );
	return list;
}

// Sums of squares, residual plot, normalisation text and legend of an
// experiment whose simulation was just taken; residualIndex names the plot.
static void refreshExperiment( int i, KineticExperiment* e, int residualIndex ) {
	e->computeSSEPerObservable( sseNormalization(), nullptr );
	zMsgQueue( "type=Vek_ResidualPlotUpdate expIndex=%d", residualIndex );
	std::vector<int> list = normalizeTypeList( e );
	e->properties.putS( "chi2Normalized", getNormalizeTypeString( list.data(), (int)list.size(), nullptr ) );
	updateExperimentLegend( i, 0 );
}

static int statusOf( KineticExperiment* e ) {
	PMutexLock guard( kSystem.statusLock );
	return e->simulationStatus;
}

// A series member: takes a finished simulation back.
static void consumeMember( int i, KineticExperiment* e, int changed ) {
	{
		PMutexLock guard( kSystem.statusLock );
		if ( e->simulationStatus == KSS_SIMULATED ) {
			e->simulationStatus = KSS_IDLE;
			changed = 1;
			updateConsumed++;
		}
	}
	if ( !changed ) return;
	if ( e->properties.getI( "isEquilibrium", 0 ) || e->properties.getI( "isPulseChase", 0 ) ) return;
	KineticExperiment* master = e->getSeriesMaster();
	refreshExperiment( i, e, master ? master->getExperimentIndex() : i );
}

int masterSimulates( KineticExperiment* e ) {
	return e->observableInstructionsValid() && e->reagentCount() > 0;
}

// A master: counts it for simulation when dirty, takes a finished
// simulation back. Returns 1 when it needs simulation.
static int consumeMaster( int i, KineticExperiment* e, int changed, int noSimulateTask ) {
	int needs = 0;
	int status = statusOf( e );
	// A queued master that no "simulate" task will reach (its request was
	// refused while two tasks were running past it) is asked for again.
	int orphaned = status == KSS_QUEUED && noSimulateTask;
	if ( ( status == KSS_DIRTY || orphaned ) && masterSimulates( e ) ) needs = 1;
	if ( status == KSS_SIMULATED ) {
		// Status 4 changes only on this thread, so the coefficients may be
		// solved outside the status lock (which never nests with a trace lock).
		if ( expTransformedCount( *e, nullptr, nullptr ) > 0 ) {
			if ( !e->properties.getI( "svdCoefsUpdated", 0 ) ) {
				{
					PMutexLock sim( kSystem.simulationLock );
					updateSVDAmplitudeCoefficients( e, nullptr );
				}
				e->properties.putI( "svdCoefsUpdated", 1 );
				PMutexLock guard( kSystem.statusLock );
				e->simulationStatus = KSS_DIRTY;
				return 1;
			}
			e->properties.putS( "svdCoefsUpdated", nullptr );
		}
		{
			PMutexLock guard( kSystem.statusLock );
			if ( e->simulationStatus == KSS_SIMULATED ) {
				e->simulationStatus = KSS_IDLE;
				changed = 1;
				updateConsumed++;
			}
		}
		if ( !fitRunning() && !gTwiddling && globalFit.dataToFit == DT_SIMULATED ) {
			ZUI* fitPanel = ZUI::zuiFindByName( "fitResultPanel" );
			if ( fitPanel && !fitPanel->hidden ) zMsgQueue( "type=Vek_PerformAnalyticFit" );
		}
		if ( e->properties.getI( "autoScalePlot", 1 ) ) updateAutoScaleValues( i, 1, 1, 1 );
	}
	if ( changed ) {
		refreshExperiment( i, e, i );
		zMsgQueue( "type=Vek_UpdateEndpoints" );
	}
	totalSSE += e->getSeriesSSE();
	return needs;
}

static void showTotal() {
	std::vector<int> all;
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		std::vector<int> list = normalizeTypeList( kSystem.experiments.items[i] );
		all.insert( all.end(), list.begin(), list.end() );
	}
	int distinct = 0;
	std::string name = getNormalizeTypeString( all.data(), (int)all.size(), &distinct );
	if ( distinct >= 2 ) name = "Mixed Sigma";
	char number[64];
	snprintf( number, sizeof( number ), "%g ", totalSSE );
	std::string text = number + name;
	ZUI* z = ZUI::zuiFindByName( "totalSSEValue" );
	if ( z && text != z->getS( "text", "" ) ) {
		z->putS( "text", text.c_str() );
		z->dirty();
	}
}

void update() {
	updateConsumed = 0;
	if ( Vek_simSmoothing3 != frameState.lastSimSmoothing3 ) {
		zMsgQueue( "type=Vek_ModelDirty exp=-1 resimulate=1" );
		frameState.lastSimSmoothing3 = Vek_simSmoothing3;
		return;
	}
	updatePlotColours();
	updateDrawingSwitches();
	pythonProbeCollect( 0 );
	modelFitProgressUpdate( hooks.now() );

	// A simulation rewrites series members' mixing steps and observables, which
	// the measured traces are rebuilt from: that waits for a frame without one.
	// Only this function submits "simulate", so none starts before the rebuild.
	int simulating = g_pThreadPool && g_pThreadPool->taskCount( "simulate", nullptr, nullptr ) > 0;
	int noSimulateTask = g_pThreadPool && !simulating;
	totalSSE = 0;
	int busy = 0, needSimulation = 0;
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		DravonExperiment* e = static_cast<DravonExperiment*>( kSystem.experiments.items[i] );
		int changed = 0;
		if ( e->measuredRefsDirty && !simulating ) {
			e->measuredCreateFromMixstepDataRefs( &projectData, 1 );
			changed = 1;
		}
		if ( statusOf( e ) != KSS_IDLE ) busy++;
		if ( e->slaveToExperimentId != -1 )
			consumeMember( i, e, changed );
		else
			needSimulation |= consumeMaster( i, e, changed, noSimulateTask );
	}
	if ( needSimulation && Vek_threadPool ) hooks.requestSimulate( &kSystem );
	showTotal();

	if ( !busy && gFirstSimulation ) {
		restoreLastMecLoadedOption();
		gFirstSimulation = 0;
	}

	gIdling = 0;
	int allIdle = 1;
	{
		PMutexLock guard( kSystem.statusLock );
		for ( int i = 0; i < kSystem.experiments.count; i++ )
			if ( kSystem.experiments.items[i]->simulationStatus != KSS_IDLE ) allIdle = 0;
	}
	// A simulation taken in this frame is drawn in this frame, however long
	// the user has been quiet.
	if ( allIdle && !updateConsumed && !gAnimating && !fitRunning() &&
	     hooks.now() - hooks.lastActivity() > 3.0 ) {
		hooks.sleepMs( 100 );
		gIdling = 1;
	} else {
		// An idle frame leaves the plot area as it is, so that nothing is drawn.
		dirtyPlotArea();
	}
}

// =====================================================================
// KEYBOARD SHORTCUTS
// =====================================================================

static int anyExperiment() {
	return kSystem.experiments.count > 0;
}

// Each returns 1 when the key is marked used.
static int keyQueue( const char* text ) {
	zMsgQueue( "%s", text );
	return 1;
}

static int keyToggleSSE() {
	int value = !frameState.displayObservableSSE;
	// The plot settings the keys change are saved with the project.
	for ( int i = 0; i < kSystem.experiments.count; i++ )
		projectStoreI( kSystem.experiments.items[i]->properties, "displayObservableSSE", value, -1 );
	frameState.displayObservableSSE = value;
	zMsgQueue( "type=Vek_ExpViewRebuild" );
	return 1;
}

static int keyToggleUI() {
	if ( !anyExperiment() ) return 1;
	zMsgQueue( "type=Vek_ToggleUI" );
	if ( bDisplayChiscape ) zMsgQueue( "type=Vek_chiscapeViewMode cmd=DisplayLayout __countdown__=1" );
	return 1;
}

static int keyToggleResiduals() {
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		KineticExperiment* e = kSystem.experiments.items[i];
		if ( !e->measuredHasAnyData() ) continue;
		projectStoreI( e->properties, "plotResiduals", !e->properties.getI( "plotResiduals", 0 ), 0 );
	}
	zMsgQueue( "type=Vek_ExpViewRebuild; type=Vek_UpdateChi2Computation" );
	return 1;
}

static int keyReopen() {
	std::string file = kineticTableText( kSystem.properties, "filename", "" );
	if ( file.empty() || !zWildcardFileExists( file.c_str() ) ) return 0;
	queueOpen( file );
	if ( gUIPanel && gUIPanel->hidden ) zMsgQueue( "type=Vek_ToggleUI minimal=1" );
	return 0;
}

static int keyToggleSimSteps() {
	int value = !frameState.plotSimSteps;
	for ( int i = 0; i < kSystem.experiments.count; i++ )
		projectStoreI( kSystem.experiments.items[i]->properties, "plotSimSteps", value, 0 );
	frameState.plotSimSteps = value;
	zMsgQueue( "type=Vek_ExpViewRebuild" );
	return 1;
}

void handleMsg( ZHashTable* msg ) {
	if ( !msg->isS( "type", "KeyDown" ) ) return;
	std::string which = msg->getS( "which", "" );
	int used = 0;
	if ( which == "ctrl_B" )
		used = keyQueue( "type=Vek_ToggleBoldFonts" );
	else if ( which == "ctrl_F" )
		used = keyQueue( "type=Vek_ToggleFontColor" );
	else if ( which == "ctrl_a" )
		used = keyQueue( "type=Vek_ModelDirty exp=-1 resimulate=1" );
	else if ( which == "ctrl_b" )
		used = keyToggleSSE();
	else if ( which == "ctrl_d" )
		used = keyToggleUI();
	else if ( which == "ctrl_e" )
		used = keyToggleResiduals();
	else if ( which == "ctrl_r" )
		used = keyReopen();
	else if ( which == "ctrl_s" )
		used = keyQueue( "type=Vek_Save" );
	else if ( which == "ctrl_t" )
		used = keyToggleSimSteps();
	if ( used ) msg->putS( "__used__", "1" );
}

} // namespace vek

// =====================================================================
// EDIT HANDLERS
// =====================================================================

// "Vek_Shutdown" (exitStatus, 0 by default): the plugin's shutdown, then the
// process ends at once with that status (the host's own shutdown and the
// static destructors do not run; the plugin's options are written and every
// stream is flushed first). A status of 0 becomes 1 when the options could
// not be saved (hostSaveFailed said why).
static void handleVek_Shutdown( ZHashTable* msg ) {
	int status = msg->getI( "exitStatus", 0 );
	vek::shutdown();
	fflush( nullptr );
	_exit( status == 0 && hostSaveFailures ? 1 : status );
}
static ZMsgRegister registerShutdown( "Vek_Shutdown", handleVek_Shutdown );

// "Vek_ModelDirty" (exp: -1 all, n the series of experiment n, -2 none;
// modelLoad; copyFit; resimulate: a simulation asked for again, no edit).
static void handleVek_ModelDirty( ZHashTable* msg ) {
	int exp = msg->getI( "exp", -2 );
	int modelLoad = msg->getI( "modelLoad", 0 ), copyFit = msg->getI( "copyFit", 0 );
	if ( exp < -2 || exp >= kSystem.experiments.count ) {
		trace( "Vek_ModelDirty: no experiment %d (of %d); nothing marked\n", exp, kSystem.experiments.count );
		return;
	}
	int marked = 0;
	if ( exp == -1 ) {
		PMutexLock guard( kSystem.statusLock );
		for ( int i = 0; i < kSystem.experiments.count; i++ )
			kSystem.experiments.items[i]->simulationStatus = KSS_DIRTY;
		marked = kSystem.experiments.count;
	} else if ( exp >= 0 ) {
		ZTLVec<KineticExperiment*> series;
		kSystem.experiments.items[exp]->getSeries( series, 1 );
		PMutexLock guard( kSystem.statusLock );
		for ( int i = 0; i < series.count; i++ )
			series.items[i]->simulationStatus = KSS_DIRTY;
		marked = series.count;
	}
	if ( !modelLoad && !msg->getI( "resimulate", 0 ) ) projectMarkChanged();
	if ( !modelLoad ) {
		if ( !copyFit ) {
			gLastModelFitDirty = 1;
			// Before any model fit there is no fit the settings could differ from.
			if ( lastModelFit.fitFuncType == FT_MODEL )
				zMsgQueue( "type=ZUISet key=text val='Settings have changed since this fit was computed.' "
				           "toZUI=fitStatus" );
		}
		// Only a result held can be out of date: without one the flag and
		// its message stay as they are.
		if ( gChiScapeData.settingsChanged == 0 && gChiScapeData.containsData() ) {
			gChiScapeData.settingsChanged = 1;
			zMsgQueue( "type=ZUISet key=text val='Settings have changed since ChiScape was computed.' "
			           "toZUI=chiscapeStatus2" );
		}
	}
	if ( marked && modelLoad ) {
		removeLastMecLoadedOption();
		gFirstSimulation = 1;
	}
}
static ZMsgRegister registerModelDirty( "Vek_ModelDirty", handleVek_ModelDirty );

// The experiment an edit message names: -1 for all, its "exp", else the
// selected one.
static int editedExperiment( ZHashTable* msg ) {
	if ( msg->getI( "allExperiments", 0 ) ) return -1;
	if ( msg->has( "exp" ) ) return msg->getI( "exp", -2 );
	return experimentSelected;
}

static void handleVek_ExpValueEdited( ZHashTable* msg ) {
	gTwiddling = 0;
	zMsgQueue( "type=Vek_ModelDirty exp=%d", editedExperiment( msg ) );
}
static void handleVek_ExpValueTwiddled( ZHashTable* msg ) {
	gTwiddling = 1;
	int exp = realtimeSimulation() ? editedExperiment( msg ) : -2;
	zMsgQueue( "type=Vek_ModelDirty exp=%d", exp );
}
static void handleVek_ModelValueEdited( ZHashTable* ) {
	gTwiddling = 0;
	zMsgQueue( "type=Vek_ModelDirty exp=-1" );
}
static void handleVek_ModelValueTwiddled( ZHashTable* ) {
	gTwiddling = 1;
	zMsgQueue( "type=Vek_ModelDirty exp=%d", realtimeSimulation() ? -1 : -2 );
}
static ZMsgRegister registerExpValueEdited( "Vek_ExpValueEdited", handleVek_ExpValueEdited );
static ZMsgRegister registerExpValueTwiddled( "Vek_ExpValueTwiddled", handleVek_ExpValueTwiddled );
static ZMsgRegister registerModelValueEdited( "Vek_ModelValueEdited", handleVek_ModelValueEdited );
static ZMsgRegister registerModelValueTwiddled( "Vek_ModelValueTwiddled", handleVek_ModelValueTwiddled );

// =====================================================================
// OTHER HANDLERS
// =====================================================================

// "Vek_SpectraSelfModelComplete" is handled with the repository's commands (ui_repository.cpp).
