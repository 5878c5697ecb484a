// Tests of the plugin shell: start-up and shutdown, the frame update's
// simulation status cycle read frame by frame (a recording "simulate"
// request and simulations run by the test at chosen frames), the edit
// handlers, the keyboard shortcuts through the real dispatch (the plugin view
// and the host's key routing), and one run on the real worker pool with
// edits during simulation.
#include "_vek.h"
#include "_vek_project.h"
#include "glwindow.h"
#include "host.h"
#include "queuedmessages.h"
#include "ui_controlpanel.h"
#include "vek_chiscape_data.h"
#include "chiscapefixture.h"
#include "vek_options.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "zglfont.h"
#include "zhostglobals.h"
#include "zuifixture.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

// ---------------------------------------------------------------- the world outside, by hooks

struct FakeWorld {
	double now = 100;        // the clock
	double lastActivity = 0; // the latest input
	int processors = 2;      // the processor count
	int sleeps = 0;          // idle sleeps asked for
	int lastSleepMs = 0;     // their length
	int requests = 0;        // "simulate" requests
	int queueOnRequest = 1;  // a request queues the dirty experiments, as the pool's does
} world;

double fakeNow() {
	return world.now;
}
double fakeActivity() {
	return world.lastActivity;
}
int fakeProcessors() {
	return world.processors;
}
void fakeSleep( int ms ) {
	world.sleeps++;
	world.lastSleepMs = ms;
}
int fakeRequest( DravonSystem* s ) {
	world.requests++;
	if ( world.queueOnRequest ) s->simulationStatusQueueDirty();
	return 1;
}

// Every queued message, oldest first (the caller owns them).
std::vector<ZHashTable*> takeQueued() {
	std::vector<ZHashTable*> out;
	while ( ZHashTable* m = zMsgDequeue() )
		out.push_back( m );
	return out;
}
void freeAll( std::vector<ZHashTable*>& v ) {
	for ( ZHashTable* m : v )
		delete m;
	v.clear();
}
int countType( const std::vector<ZHashTable*>& v, const char* type ) {
	int n = 0;
	for ( ZHashTable* m : v )
		n += m->isS( "type", type );
	return n;
}

class VekShell : public ZUITree {
  public:
	ZUI* root = nullptr;

	void SetUp() override {
		ZUITree::SetUp();
		world = FakeWorld();
		vek::hooks.now = fakeNow;
		vek::hooks.lastActivity = fakeActivity;
		vek::hooks.processors = fakeProcessors;
		vek::hooks.sleepMs = fakeSleep;
		vek::hooks.requestSimulate = fakeRequest;
		gMultiThreaded = 0;
		clearSystem();
		projectOptions.clear();
		gLastModelFitDirty = 0;
		gChiScapeData.settingsChanged = 0;
		gFirstSimulation = 0;
		gTwiddling = 0;
		gAnimating = 0;
		experimentSelected = -1;
		vek::resetFrameState();
		options.putS( "Vek_lastMecLoaded", nullptr );
		options.putS( "Vek_lastMecLoadedRemoved", nullptr );
		root = makeRoot( 800, 600 );
		for ( const char* name :
		      { "vekZUI", "totalSSEValue", "fitResultPanel", "fitStatus", "chiscapeStatus2" } )
			make<ZUIRecorder>( name, root );
		ZUI* plugins = make<ZUI>( "pluginPanel", root, "ZUIPluginView" );
		plugins->putS( "plugin", "vek" );
		plugins->w = 390, plugins->h = 600, plugins->x = 410;
		gUIPanel = ZUI::zuiFindByName( "vekZUI" );
		gPluginPanel = plugins;
	}
	void TearDown() override {
		gUIPanel = gPluginPanel = nullptr;
		clearSystem();
		vek::hooks = vek::defaultHooks();
		gMultiThreaded = 1;
		ZUITree::TearDown();
	}

	static void clearSystem() {
		PMutexLock guard( kSystem.simulationLock );
		kSystem.clear();
	}

	// A mechanism A = B with n master experiments, each with A at 1; the
	// last one gets series members when members > 0.
	static void buildSystem( int masters, int members = 0 ) {
		PMutexLock guard( kSystem.simulationLock );
		kSystem.clear();
		ASSERT_EQ( 1, kSystem.reactionsAddByFullText( "A = B" ) );
		for ( int i = 0; i < masters; i++ )
			kSystem.newExperiment();
		for ( int m = 0; m < members; m++ )
			kSystem.addSeriesExperiment( masters - 1, kSystem.reagentFindByName( "A" ), 0, 0 );
		kSystem.allocParameterInfo( nullptr );
		kSystem.paramSetReactionRate( 0, 2.0 );
		kSystem.paramSetReactionRate( 1, 1.0 );
		for ( int i = 0; i < kSystem.experiments.count; i++ ) {
			kSystem.paramSetIC( i, kSystem.reagentFindByName( "A" ), 1.0 );
			kSystem.paramSetIC( i, kSystem.reagentFindByName( "B" ), 0.0 );
		}
		kSystem.compile();
	}

	static int status( int i ) { return kSystem.simulationStatusGet( kSystem.experiments.items[i] ); }
	static std::vector<int> statuses() {
		std::vector<int> s;
		for ( int i = 0; i < kSystem.experiments.count; i++ )
			s.push_back( status( i ) );
		return s;
	}
	// What a worker does with the queued experiments.
	static void simulateQueued() {
		PMutexLock guard( kSystem.simulationLock );
		kSystem.simulate( 0, -1 );
	}
	// Delivers a message written as text at once (its handler's own queued
	// messages stay queued).
	static void now( const char* text ) {
		ZHashTable* m = new ZHashTable( 16 );
		m->putEncoded( text );
		zMsgDispatchNow( m );
	}
};

// ---------------------------------------------------------------- start-up and shutdown

class VekShellStartup : public VekShell {
  public:
	void SetUp() override {
		VekShell::SetUp();
		// The real interface file replaces the stand-in widgets.
		for ( const char* name :
		      { "vekZUI", "totalSSEValue", "fitResultPanel", "fitStatus", "chiscapeStatus2" } )
			ZUI::zuiFindByName( name )->die();
		ZUI::zuiGarbageCollect();
		options.putS( "pluginPath_vek", VEK_CORE_DIR "/_vek" );
		zglFontSetTTFSearchPaths( VEK_CORE_DIR "/" );
		options.putS( "-f", nullptr );
		options.putS( "-t", nullptr );
		testGLWindow();
	}
	void TearDown() override {
		options.putS( "-f", nullptr );
		VekShell::TearDown();
	}
	// startup, then every message it queued (owned by the caller).
	std::vector<ZHashTable*> start() {
		drain();
		vek::startup();
		return takeQueued();
	}
	void stop() {
		vek::shutdown();
		frame( 1 ); // the interface dies
		ZUI::zuiGarbageCollect();
		drain();
	}
};

TEST_F( VekShellStartup, StartupAndShutdownTwiceInOneProcess ) {
	for ( int round = 0; round < 2; round++ ) {
		SCOPED_TRACE( round );
		gMultiThreaded = 1;
		world.processors = 1;
		std::vector<ZHashTable*> q = start();
		ASSERT_NE( nullptr, g_pThreadPool );
		EXPECT_EQ( 4, g_pThreadPool->threads.count ) << "4 x processors";
		ASSERT_NE( nullptr, gUIPanel ) << "_vek.zui declares vekZUI";
		EXPECT_EQ( gUIPanel, ZUI::zuiFindByName( "vekZUI" ) );
		for ( const char* name :
		      { "vekTutorial", "fitResultPanel", "totalSSEValue", "fitStatus", "chiscapeStatus2",
		        "modelFilename", "reactionDisplay", "reactionUpdateButton", "viewChiScape",
		        "vekZUIScrollable", "projectContainerPanel", "vekFreeEnergyDialog", "styleVekTwiddler",
		        "experimentsTabPanel", "experimentsTabs", "experimentControls", "vekMinimalUI" } )
			EXPECT_NE( nullptr, ZUI::zuiFindByName( name ) ) << name;
		EXPECT_EQ( 1, countType( q, "Vek_NewProject" ) );
		int placed = 0;
		for ( ZHashTable* m : q )
			if ( m->isS( "type", "ZUISet" ) && m->isS( "toZUI", "pluginPanel" ) )
				placed +=
				    m->isS( "val", "410" ) || std::string( m->getS( "val", "" ) ).rfind( "W 410 - ", 0 ) == 0;
		EXPECT_EQ( 2, placed )
		    << "the plot area starts 410 pixels from the left and ends at the host's column";
		freeAll( q );
		stop();
		EXPECT_EQ( nullptr, g_pThreadPool );
		EXPECT_EQ( nullptr, ZUI::zuiFindByName( "vekZUI" ) );
		EXPECT_EQ( nullptr, gUIPanel );
	}
}

TEST_F( VekShellStartup, PoolSizeFollowsTheProcessorCount ) {
	struct Case {
		int processors, threads;
	} cases[] = { { 7, 28 }, { 8, 29 }, { 1, 4 } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.processors );
		gMultiThreaded = 1;
		world.processors = c.processors;
		std::vector<ZHashTable*> q = start();
		ASSERT_NE( nullptr, g_pThreadPool );
		EXPECT_EQ( c.threads, g_pThreadPool->threads.count );
		freeAll( q );
		stop();
	}
}

// The project opened at start: "-f", else the remembered one; a file that
// is missing gives a new project and leaves the remembered name alone.
TEST_F( VekShellStartup, StartupProjectChoice ) {
	const std::string existing = "present.mec";
	FILE* f = fopen( existing.c_str(), "w" );
	ASSERT_NE( nullptr, f );
	fclose( f );
	struct Case {
		const char* dashF;      // "-f" value, or null
		const char* remembered; // Vek_lastMecLoaded, or null
		const char* opened;     // the filespec of Vek_Open, or null for a new project
		bool movedAside;        // Vek_lastMecLoaded moved to Vek_lastMecLoadedRemoved
	} cases[] = {
	    { "present.mec", nullptr, "present.mec", false }, { "missing.mec", nullptr, nullptr, false },
	    { nullptr, "present.mec", "present.mec", true },  { nullptr, "missing.mec", nullptr, false },
	    { "missing.mec", "present.mec", nullptr, false }, { nullptr, nullptr, nullptr, false },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( std::string( c.dashF ? c.dashF : "-" ) + " " + ( c.remembered ? c.remembered : "-" ) );
		options.putS( "-f", c.dashF );
		options.putS( "Vek_lastMecLoaded", c.remembered );
		options.putS( "Vek_lastMecLoadedRemoved", nullptr );
		// The user's saved options would replace the ones under test.
		removeUserProgramOptions();
		std::vector<ZHashTable*> q = start();
		std::vector<ZHashTable*> opens;
		for ( ZHashTable* m : q )
			if ( m->isS( "type", "Vek_Open" ) ) opens.push_back( m );
		if ( c.opened ) {
			ASSERT_EQ( 1u, opens.size() );
			EXPECT_STREQ( c.opened, opens[0]->getS( "filespec", "" ) );
			EXPECT_EQ( 0, countType( q, "Vek_NewProject" ) );
		} else {
			EXPECT_EQ( 0u, opens.size() );
			EXPECT_EQ( 1, countType( q, "Vek_NewProject" ) );
		}
		EXPECT_EQ( c.movedAside, options.has( "Vek_lastMecLoadedRemoved" ) );
		if ( c.movedAside ) {
			EXPECT_FALSE( options.has( "Vek_lastMecLoaded" ) );
		}
		freeAll( q );
		stop();
	}
	unlink( existing.c_str() );
}

// A start-up path with a quote, a message separator and 600 bytes reaches
// "Vek_Open" whole, as one value, and queues nothing of its own.
TEST_F( VekShellStartup, AnUnusualStartupPathArrivesAsOneFilespec ) {
	std::string path = "d'it;type=QuitApp;";
	mkdir( path.c_str(), 0755 );
	while ( path.size() < 500 ) {
		path += "/" + std::string( 100, 'x' );
		mkdir( path.c_str(), 0755 );
	}
	path += "/it's;type=QuitApp;" + std::string( 600 - path.size() - 23, 'y' ) + ".mec";
	ASSERT_EQ( 600u, path.size() );
	FILE* f = fopen( path.c_str(), "w" );
	ASSERT_NE( nullptr, f );
	fclose( f );
	options.putS( "-f", path.c_str() );
	std::vector<ZHashTable*> q = start();
	ASSERT_EQ( 1, countType( q, "Vek_Open" ) );
	for ( ZHashTable* m : q )
		if ( m->isS( "type", "Vek_Open" ) ) {
			EXPECT_EQ( path, m->getS( "filespec", "" ) );
		}
	EXPECT_EQ( 0, countType( q, "QuitApp" ) );
	freeAll( q );
	stop();
	system( "rm -rf \"d'it;type=QuitApp;\"" );
}

// ---------------------------------------------------------------- the frame update

// One master, its status read frame by frame: an edit (1), the request
// (2), the worker at a chosen frame (3, 4), the frame that takes it back (0).
TEST_F( VekShell, StatusCycleFrameByFrame ) {
	buildSystem( 1 );
	vek::update(); // the first frame reads the palette
	now( "type=Vek_ModelDirty exp=0" );
	EXPECT_EQ( std::vector<int>{ 1 }, statuses() );
	vek::update();
	EXPECT_EQ( 1, world.requests );
	EXPECT_EQ( std::vector<int>{ 2 }, statuses() ) << "queued by the request";
	vek::update();
	EXPECT_EQ( 1, world.requests ) << "a queued master is not requested again";
	EXPECT_EQ( 0, vek::updateConsumed );
	simulateQueued();
	EXPECT_EQ( std::vector<int>{ 4 }, statuses() );
	vek::update();
	EXPECT_EQ( 1, vek::updateConsumed );
	EXPECT_EQ( std::vector<int>{ 0 }, statuses() );
	EXPECT_GT( kSystem.experiments.items[0]->traceC.cols, 2 );
	vek::update();
	EXPECT_EQ( 0, vek::updateConsumed ) << "taken once";
	EXPECT_EQ( 1, world.requests );
}

// A master and its two series members: the members are simulated with the
// master and each is taken back once; an edit while simulating stays dirty.
TEST_F( VekShell, SeriesMembersAreTakenWithTheirMasterAndEditsDuringASimulationStay ) {
	buildSystem( 1, 2 );
	ASSERT_EQ( 3, kSystem.experiments.count );
	now( "type=Vek_ModelDirty exp=2" );
	EXPECT_EQ( ( std::vector<int>{ 1, 1, 1 } ), statuses() ) << "the whole series";
	drain();
	vek::update();
	EXPECT_EQ( 1, world.requests ) << "one request for the series";
	simulateQueued();
	EXPECT_EQ( ( std::vector<int>{ 4, 4, 4 } ), statuses() );
	vek::update();
	EXPECT_EQ( 3, vek::updateConsumed );
	std::vector<ZHashTable*> q = queuedOf( "Vek_ResidualPlotUpdate" );
	ASSERT_EQ( 3u, q.size() );
	for ( ZHashTable* m : q )
		EXPECT_EQ( 0, m->getI( "expIndex", -1 ) ) << "members update their master's residual plot";
	freeAll( q );

	// Marked dirty while "simulating": stays dirty after the run.
	now( "type=Vek_ModelDirty exp=0" );
	vek::update();
	{
		PMutexLock guard( kSystem.statusLock );
		for ( int i = 0; i < 3; i++ )
			kSystem.simulationStatusBeginLocked( kSystem.experiments.items[i], 0 );
	}
	now( "type=Vek_ModelDirty exp=0" );
	for ( int i = 0; i < 3; i++ )
		kSystem.simulationStatusEnd( kSystem.experiments.items[i] );
	EXPECT_EQ( ( std::vector<int>{ 1, 1, 1 } ), statuses() );
	vek::update();
	EXPECT_EQ( 0, vek::updateConsumed );
	EXPECT_EQ( 3, world.requests - 0 ) << "requested again";
}

// The update's edge cases.
TEST_F( VekShell, NoExperimentsShowsZeroNeverRequestsAndIdles ) {
	world.lastActivity = world.now - 10;
	vek::update();
	EXPECT_EQ( 0, world.requests );
	EXPECT_EQ( 1, world.sleeps );
	EXPECT_EQ( 100, world.lastSleepMs );
	EXPECT_EQ( 1, gIdling );
	std::string total = ZUI::zuiFindByName( "totalSSEValue" )->getS( "text", "" );
	EXPECT_EQ( "0 ", total.substr( 0, 2 ) ) << total;
}

// A master whose observable does not compile stays dirty and is never
// requested; one whose concentrations are all 0, or a titration over 0 .. 0,
// is simulated as any other (left dirty it kept showing its earlier curve).
TEST_F( VekShell, OnlyAMasterThatCannotBeSimulatedStaysDirtyAndIsNeverRequested ) {
	enum { BAD_OBSERVABLE, ALL_ZERO, TITRATION_OVER_ZERO };
	struct Case {
		int kind;
		const char* what;
		int requests, status; // after a frame, the worker's run and a frame
	} cases[] = { { BAD_OBSERVABLE, "an observable that does not compile", 0, KSS_DIRTY },
	              { ALL_ZERO, "every concentration 0", 1, KSS_IDLE },
	              { TITRATION_OVER_ZERO, "a titration over 0 .. 0", 1, KSS_IDLE } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		buildSystem( 1 );
		world.requests = 0;
		KineticExperiment* e = kSystem.experiments.items[0];
		if ( c.kind == BAD_OBSERVABLE ) {
			e->observableErrorResize();
			if ( e->observableError.count == 0 ) {
				e->observableInstructions.add( strdup( "nonsense +" ) );
				e->observableErrorResize();
			}
			e->observableError.items[0] = 1;
		} else if ( c.kind == ALL_ZERO ) {
			kSystem.paramSetIC( 0, kSystem.reagentFindByName( "A" ), 0.0 );
		} else {
			e->properties.putI( "isEquilibrium", 1 );
			e->properties.putD( "eqStart", 0.0 );
			e->properties.putD( "eqEnd", 0.0 );
			e->properties.putI( "eqSteps", 5 );
		}
		ASSERT_EQ( c.kind != BAD_OBSERVABLE, e->reagentsEmpty() ) << "what was taken for no reagents";
		now( "type=Vek_ModelDirty exp=-1" );
		vek::update();
		simulateQueued();
		vek::update();
		EXPECT_EQ( c.requests, world.requests );
		EXPECT_EQ( std::vector<int>{ c.status }, statuses() );
	}
}

// Every initial concentration of an experiment typed to 0 (A = B with A
// set to 0 in the field, which writes the value and sends its messages):
// the experiment is simulated at once, and as the model is then 0
// everywhere, its Experiment Chi2 and the Total SSE are the sum of the
// squares of its 41 data points, worked out here.
TEST_F( VekShell, AllInitialConcentrationsAtZeroAreSimulatedAndTheSumsFollow ) {
	buildSystem( 1 );
	KineticExperiment* e = kSystem.experiments.items[0];
	{
		PMutexLock guard( kSystem.simulationLock );
		e->observableInstructions.add( strdup( "A" ) );
		e->observableErrorResize();
		e->mixsteps[0].duration = 4.0;
		kSystem.compile();
	}
	KineticTrace* data = new KineticTrace( 1, 42 );
	double sumOfSquares = 0;
	for ( int k = 0; k <= 40; k++ ) {
		double t = 0.1 * k, y = 0.2 + 0.3 * exp( -t ) + 0.01 * k;
		data->add( t, &y );
		sumOfSquares += y * y;
	}
	e->measured.add( data );
	e->ownsMeasured = 1;
	auto simulateOnce = [&]() {
		for ( double t = 1; t <= 2; t++ )
			frame( t ); // the messages, then those they queue
		vek::update();
		EXPECT_EQ( ( std::vector<int>{ 2 } ), statuses() ) << "requested";
		simulateQueued();
		vek::update();
		EXPECT_EQ( ( std::vector<int>{ 0 } ), statuses() ) << "taken";
	};
	zMsgQueue( "type=Vek_ExpValueEdited exp=0" );
	simulateOnce();
	const double before = e->getSeriesSSE();
	EXPECT_GT( fabs( before - sumOfSquares ), 0.1 ) << "A starting at 1 is not the zero model";

	kSystem.paramSetIC( 0, kSystem.reagentFindByName( "A" ), 0.0 );
	zMsgQueue( "type=Vek_InitialConcEdit ex=0 ic=0 ms=0 fitUI=1; type=Vek_ExpValueEdited exp=0" );
	simulateOnce();
	EXPECT_NEAR( sumOfSquares, e->getSeriesSSE(), 1e-12 * sumOfSquares );
	char sum[64];
	snprintf( sum, sizeof( sum ), "%g", sumOfSquares );
	EXPECT_EQ( std::string( sum ) + " None", ZUI::zuiFindByName( "totalSSEValue" )->getS( "text", "" ) );
	EXPECT_EQ( std::string( "Experiment Chi2: " ) + sum + " None",
	           ZUI::zuiFindByName( "Vek_ExperimentPlotSSE0" )->getS( "text", "" ) );
}

TEST_F( VekShell, ChangingSmoothingMarksEverythingAndSkipsTheFrame ) {
	buildSystem( 2 );
	vek::update();
	Vek_simSmoothing3 = 1;
	vek::update();
	EXPECT_EQ( 0, world.requests ) << "nothing else this frame";
	std::vector<ZHashTable*> q = queuedOf( "Vek_ModelDirty" );
	ASSERT_EQ( 1u, q.size() );
	EXPECT_EQ( -1, q[0]->getI( "exp", 0 ) );
	freeAll( q );
	Vek_simSmoothing3 = 0;
}

// A frame that sleeps leaves the plot area undrawn; every other frame marks
// it for drawing. A simulation finished while the user is quiet (typed an
// observable, then waited) is drawn in the frame that takes it.
TEST_F( VekShell, IdleSleepOnlyWhenNothingHappens ) {
	buildSystem( 1 );
	struct Case {
		const char* what;
		int dirty, simulated, animating;
		double sinceActivity;
		int sleeps;
	} cases[] = {
	    { "quiet for 10 s", 0, 0, 0, 10, 1 }, { "input 2 s ago", 0, 0, 0, 2, 0 },
	    { "input 3 s ago", 0, 0, 0, 3, 0 },   { "an experiment busy", 1, 0, 0, 10, 0 },
	    { "an animation", 0, 0, 1, 10, 0 },   { "a simulation taken after 10 quiet seconds", 0, 1, 0, 10, 0 },
	};
	vek::update(); // the first frame reads the palette and shows the total
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		world.sleeps = 0;
		world.queueOnRequest = 0;
		if ( c.dirty ) kSystem.simulationStatusMarkDirty( kSystem.experiments.items[0] );
		if ( c.simulated ) {
			kSystem.simulationStatusMarkDirty( kSystem.experiments.items[0] );
			kSystem.simulationStatusQueueDirty();
			simulateQueued();
			ASSERT_EQ( std::vector<int>{ 4 }, statuses() );
		}
		gAnimating = c.animating;
		world.lastActivity = world.now - c.sinceActivity;
		ZUI::dirtyRectCount = 0;
		vek::update();
		EXPECT_EQ( c.sleeps, world.sleeps );
		EXPECT_EQ( c.sleeps, gIdling );
		EXPECT_EQ( c.sleeps, ZUI::dirtyRectCount == 0 ) << "the plot area is drawn unless the frame sleeps";
		if ( c.simulated ) {
			EXPECT_EQ( std::vector<int>{ 0 }, statuses() ) << "taken in this frame";
		}
		PMutexLock guard( kSystem.statusLock );
		kSystem.experiments.items[0]->simulationStatus = KSS_IDLE;
	}
	gAnimating = 0;
}

TEST_F( VekShell, MixedNormalisationsShowMixedSigma ) {
	buildSystem( 2 );
	vek::update();
	std::string one = ZUI::zuiFindByName( "totalSSEValue" )->getS( "text", "" );
	EXPECT_EQ( std::string::npos, one.find( "Mixed Sigma" ) );
	kSystem.experiments.items[0]->normalizeTypes.add( (normalizeType)1 );
	kSystem.experiments.items[1]->normalizeTypes.add( (normalizeType)2 );
	vek::update();
	std::string two = ZUI::zuiFindByName( "totalSSEValue" )->getS( "text", "" );
	EXPECT_NE( std::string::npos, two.find( "Mixed Sigma" ) ) << two;
}

TEST_F( VekShell, GreyLevelsMirrorThePalette ) {
	ZUI::colorPaletteHash.putU( "plotBackground", 0x404040ffu );
	ZUI::colorPaletteHash.putU( "plotAxisColor", 0xc0c0c0ffu );
	vek::update();
	EXPECT_EQ( 0x40, Vek_plotBackground ) << "the first frame reads the palette";
	EXPECT_EQ( 0xc0, Vek_plotAxis );
	Vek_plotBackground = 255;
	Vek_plotAxis = 0;
	vek::update();
	EXPECT_EQ( 0xffffffffu, ZUI::colorPaletteLookup( "plotBackground" ) );
	EXPECT_EQ( 0x000000ffu, ZUI::colorPaletteLookup( "plotAxisColor" ) );
}

TEST_F( VekShell, GuardOptionComesBackAfterTheFirstQuietFrame ) {
	buildSystem( 1 );
	options.putS( "Vek_lastMecLoaded", "project.mec" );
	now( "type=Vek_ModelDirty exp=-1 modelLoad=1" );
	EXPECT_FALSE( options.has( "Vek_lastMecLoaded" ) ) << "moved aside while the load is first simulated";
	EXPECT_EQ( 1, gFirstSimulation );
	vek::update();
	EXPECT_FALSE( options.has( "Vek_lastMecLoaded" ) ) << "still busy";
	simulateQueued();
	vek::update(); // takes it back: busy when the frame began
	vek::update();
	EXPECT_STREQ( "project.mec", options.getS( "Vek_lastMecLoaded", "" ) );
	EXPECT_EQ( 0, gFirstSimulation );
}

// A master with a transformed (SVD amplitude) observable: its first finished
// simulation solves the coefficients and asks for one more; the second is
// taken back and the flag goes, so it never re-simulates for ever.
TEST_F( VekShell, TransformedObservablesSolveTheirCoefficientsOnceThenSettle ) {
	buildSystem( 1 );
	KineticExperiment* e = kSystem.experiments.items[0];
	{
		PMutexLock guard( kSystem.simulationLock );
		e->observableInstructions.add( strdup( "A*svd_111" ) );
		kSystem.allocParameterInfo( nullptr );
		kSystem.paramSetIC( 0, kSystem.reagentFindByName( "A" ), 1.0 );
		kSystem.compile();
		kSystem.simulate( 1, -1 );
	}
	auto setStatus = [&]( int s ) {
		PMutexLock guard( kSystem.statusLock );
		e->simulationStatus = s;
	};
	setStatus( KSS_SIMULATED );
	vek::update();
	EXPECT_EQ( KSS_QUEUED, status( 0 ) ) << "dirty again and requested in the same frame";
	EXPECT_EQ( 1, world.requests );
	EXPECT_EQ( 1, e->properties.getI( "svdCoefsUpdated", 0 ) );
	EXPECT_EQ( 0, vek::updateConsumed );
	setStatus( KSS_SIMULATED );
	vek::update();
	EXPECT_EQ( KSS_IDLE, status( 0 ) );
	EXPECT_FALSE( e->properties.has( "svdCoefsUpdated" ) );
	EXPECT_EQ( 1, vek::updateConsumed );
	int requests = world.requests;
	for ( int f = 0; f < 3; f++ )
		vek::update();
	EXPECT_EQ( KSS_IDLE, status( 0 ) );
	EXPECT_EQ( requests, world.requests ) << "settled";
}

// A master left queued with no "simulate" task to reach it (a request
// refused while two tasks ran past it) is asked for again, not left for ever.
TEST_F( VekShell, AQueuedMasterWithoutATaskIsRequestedAgain ) {
	buildSystem( 1 );
	g_pThreadPool = new ThreadPool();
	g_pThreadPool->alloc( 2 );
	{
		PMutexLock guard( kSystem.statusLock );
		kSystem.experiments.items[0]->simulationStatus = KSS_QUEUED;
	}
	vek::update();
	EXPECT_EQ( 1, world.requests );
	delete g_pThreadPool;
	g_pThreadPool = nullptr;
	fitRequest.store( 0 );
}

// One run on the real worker pool: edits keep arriving while simulations
// run; every frame goes through the plugin view's update. Once the edits
// stop, the frames take every simulation back and all end idle.
TEST_F( VekShell, RealPoolRunWithEditsDuringSimulation ) {
	buildSystem( 3, 2 );
	g_pThreadPool = new ThreadPool();
	g_pThreadPool->alloc( 4 );
	vek::hooks.requestSimulate = TP_REQUEST_simulate;
	const char* edits[] = { "type=Vek_ExpValueEdited exp=2", "type=Vek_ModelValueEdited",
	                        "type=Vek_ExpValueEdited exp=0", "type=Vek_ModelDirty exp=3" };
	int consumed = 0;
	for ( int f = 0; f < 60; f++ ) {
		now( edits[f % 4] );
		frame( f );
		consumed += vek::updateConsumed;
	}
	auto allIdle = []() {
		PMutexLock guard( kSystem.statusLock );
		for ( int i = 0; i < kSystem.experiments.count; i++ )
			if ( kSystem.experiments.items[i]->simulationStatus != KSS_IDLE ) return false;
		return true;
	};
	// Bounded: the last simulations finish on the workers.
	for ( int f = 0; f < 20000 && !allIdle(); f++ ) {
		frame( 100 + f );
		consumed += vek::updateConsumed;
		if ( !allIdle() ) usleep( 1000 );
	}
	std::string left;
	for ( int st : statuses() )
		left += std::to_string( st ) + " ";
	EXPECT_TRUE( allIdle() ) << "statuses " << left << "tasks "
	                         << g_pThreadPool->taskCount( "simulate", nullptr, nullptr );
	EXPECT_GE( consumed, kSystem.experiments.count );
	for ( int i = 0; i < kSystem.experiments.count; i++ )
		EXPECT_GT( kSystem.experiments.items[i]->traceC.cols, 2 ) << i;
	delete g_pThreadPool;
	g_pThreadPool = nullptr;
	fitRequest.store( 0 );
}

// ---------------------------------------------------------------- edit messages

TEST_F( VekShell, EditedAndTwiddledMessagesChooseTheExperiment ) {
	struct Case {
		const char* msg;
		int continuousSim;
		int exp;       // the Vek_ModelDirty queued
		int twiddling; // gTwiddling after
	} cases[] = {
	    { "type=Vek_ExpValueEdited allExperiments=1 exp=1", 0, -1, 0 },
	    { "type=Vek_ExpValueEdited exp=1", 0, 1, 0 },
	    { "type=Vek_ExpValueEdited", 0, 2, 0 },
	    { "type=Vek_ExpValueEdited exp=1", 1, 1, 0 },
	    { "type=Vek_ExpValueTwiddled allExperiments=1", 0, -2, 1 },
	    { "type=Vek_ExpValueTwiddled exp=1", 0, -2, 1 },
	    { "type=Vek_ExpValueTwiddled", 0, -2, 1 },
	    { "type=Vek_ExpValueTwiddled allExperiments=1", 1, -1, 1 },
	    { "type=Vek_ExpValueTwiddled exp=1", 1, 1, 1 },
	    { "type=Vek_ExpValueTwiddled", 1, 2, 1 },
	    { "type=Vek_ModelValueEdited", 0, -1, 0 },
	    { "type=Vek_ModelValueEdited", 1, -1, 0 },
	    { "type=Vek_ModelValueTwiddled", 0, -2, 1 },
	    { "type=Vek_ModelValueTwiddled", 1, -1, 1 },
	};
	experimentSelected = 2;
	for ( const Case& c : cases ) {
		SCOPED_TRACE( std::string( c.msg ) + " continuousSim=" + std::to_string( c.continuousSim ) );
		drain();
		gTwiddling = 1 - c.twiddling;
		projectOptions.putI( "continuousSim", c.continuousSim );
		now( c.msg );
		std::vector<ZHashTable*> q = queuedOf( "Vek_ModelDirty" );
		ASSERT_EQ( 1u, q.size() );
		EXPECT_EQ( c.exp, q[0]->getI( "exp", 99 ) );
		EXPECT_EQ( c.twiddling, gTwiddling );
		freeAll( q );
	}
}

TEST_F( VekShell, ModelDirtyMarksAndFlags ) {
	struct Case {
		const char* msg;
		std::vector<int> statuses; // after, from all idle
		int fitDirty, chiscapeDirty, firstSimulation;
	} cases[] = {
	    { "type=Vek_ModelDirty exp=-1", { 1, 1, 1, 1 }, 1, 1, 0 },
	    { "type=Vek_ModelDirty exp=1", { 0, 1, 1, 1 }, 1, 1, 0 },
	    { "type=Vek_ModelDirty exp=3", { 0, 1, 1, 1 }, 1, 1, 0 },
	    { "type=Vek_ModelDirty exp=0", { 1, 0, 0, 0 }, 1, 1, 0 },
	    { "type=Vek_ModelDirty exp=-2", { 0, 0, 0, 0 }, 1, 1, 0 },
	    { "type=Vek_ModelDirty", { 0, 0, 0, 0 }, 1, 1, 0 },
	    { "type=Vek_ModelDirty exp=-1 copyFit=1", { 1, 1, 1, 1 }, 0, 1, 0 },
	    { "type=Vek_ModelDirty exp=-1 modelLoad=1", { 1, 1, 1, 1 }, 0, 0, 1 },
	    { "type=Vek_ModelDirty exp=-2 modelLoad=1", { 0, 0, 0, 0 }, 0, 0, 0 },
	    { "type=Vek_ModelDirty exp=-1 modelLoad=1 copyFit=1", { 1, 1, 1, 1 }, 0, 0, 1 },
	    // Outside the list: nothing marked, nothing flagged.
	    { "type=Vek_ModelDirty exp=-3", { 0, 0, 0, 0 }, 0, 0, 0 },
	    { "type=Vek_ModelDirty exp=4", { 0, 0, 0, 0 }, 0, 0, 0 },
	    { "type=Vek_ModelDirty exp=400", { 0, 0, 0, 0 }, 0, 0, 0 },
	};
	buildSystem( 2, 2 );                 // masters 0 and 1; 2 and 3 are members of 1
	lastModelFit.fitFuncType = FT_MODEL; // a model fit the settings can differ from
	chiscapeBase( gChiScapeData );       // a ChiScape result the settings can differ from
	chiscapeBoundarySet( gChiScapeData, "k+1", { { 1, 5 }, { 2, 6 } } );
	for ( const auto& c : cases ) {
		SCOPED_TRACE( c.msg );
		{
			PMutexLock guard( kSystem.statusLock );
			for ( int i = 0; i < kSystem.experiments.count; i++ )
				kSystem.experiments.items[i]->simulationStatus = KSS_IDLE;
		}
		gLastModelFitDirty = 0;
		gChiScapeData.settingsChanged = 0;
		gFirstSimulation = 0;
		drain();
		now( c.msg );
		EXPECT_EQ( c.statuses, statuses() );
		EXPECT_EQ( c.fitDirty, gLastModelFitDirty );
		EXPECT_EQ( c.chiscapeDirty, gChiScapeData.settingsChanged );
		EXPECT_EQ( c.firstSimulation, gFirstSimulation );
		std::vector<ZHashTable*> q = queuedOf( "ZUISet" );
		int fitText = 0, chiscapeText = 0;
		for ( ZHashTable* m : q ) {
			fitText += m->isS( "toZUI", "fitStatus" ) &&
			           m->isS( "val", "Settings have changed since this fit was computed." );
			chiscapeText += m->isS( "toZUI", "chiscapeStatus2" ) &&
			                m->isS( "val", "Settings have changed since ChiScape was computed." );
		}
		EXPECT_EQ( c.fitDirty, fitText );
		EXPECT_EQ( c.chiscapeDirty, chiscapeText );
		freeAll( q );
	}

	// Without a ChiScape result an edit leaves its flag and tells nothing of
	// a result that does not exist.
	gChiScapeData.clear();
	gChiScapeData.settingsChanged = 0;
	drain();
	now( "type=Vek_ModelDirty exp=-1" );
	EXPECT_EQ( 0, gChiScapeData.settingsChanged );
	{
		std::vector<ZHashTable*> q = queuedOf( "ZUISet" );
		for ( ZHashTable* m : q )
			EXPECT_FALSE( m->isS( "toZUI", "chiscapeStatus2" ) ) << m->getS( "val", "" );
		freeAll( q );
	}

	// Before any model fit an edit flags the settings but tells nothing of a
	// fit that does not exist.
	lastModelFit.fitFuncType = FT_NONE;
	gLastModelFitDirty = 0;
	drain();
	now( "type=Vek_ModelDirty exp=-1" );
	EXPECT_EQ( 1, gLastModelFitDirty );
	std::vector<ZHashTable*> q = queuedOf( "ZUISet" );
	for ( ZHashTable* m : q )
		EXPECT_FALSE( m->isS( "toZUI", "fitStatus" ) ) << m->getS( "val", "" );
	freeAll( q );
}

// ---------------------------------------------------------------- keyboard shortcuts

// Each key through the real dispatch (the plugin view hands it to the
// plugin): what it queues and whether it is marked used.
TEST_F( VekShell, ShortcutTable ) {
	buildSystem( 2 );
	struct Case {
		const char* key;
		std::vector<std::string> queued; // types, in order
		int used;
	} cases[] = {
	    { "ctrl_B", { "Vek_ToggleBoldFonts" }, 1 },
	    { "ctrl_F", { "Vek_ToggleFontColor" }, 1 },
	    { "ctrl_a", { "Vek_ModelDirty" }, 1 },
	    { "ctrl_b", { "Vek_ExpViewRebuild" }, 1 },
	    { "ctrl_d", { "Vek_ToggleUI" }, 1 },
	    { "ctrl_e", { "Vek_ExpViewRebuild", "Vek_UpdateChi2Computation" }, 1 },
	    { "ctrl_r", {}, 0 },
	    { "ctrl_s", { "Vek_Save" }, 1 },
	    { "ctrl_t", { "Vek_ExpViewRebuild" }, 1 },
	    { "ctrl_x", {}, 0 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.key );
		drain();
		ZHashTable* m = new ZHashTable( 8 );
		m->putS( "type", "KeyDown" );
		m->putS( "which", c.key );
		zMsgQueue( m );
		ZHashTable* seen = zMsgDequeue();
		ZUI::zuiDispatchTree( seen );
		EXPECT_EQ( c.used, seen->getI( "__used__", 0 ) );
		delete seen;
		std::vector<std::string> types;
		for ( ZHashTable* q : takeQueued() ) {
			types.push_back( q->getS( "type", "" ) );
			delete q;
		}
		EXPECT_EQ( c.queued, types );
	}
}

// Hands a key to the plugin; 1 when it was marked used.
int key( const char* which ) {
	ZHashTable m( 8 );
	m.putS( "type", "KeyDown" );
	m.putS( "which", which );
	vek::handleMsg( &m );
	return m.getI( "__used__", 0 );
}

TEST_F( VekShell, ShortcutTogglesAndReopen ) {
	buildSystem( 2 );
	for ( int expected : { 0, 1 } ) {
		key( "ctrl_b" );
		for ( int i = 0; i < 2; i++ )
			EXPECT_EQ( expected,
			           kSystem.experiments.items[i]->properties.getI( "displayObservableSSE", -1 ) );
	}
	for ( int expected : { 1, 0 } ) {
		key( "ctrl_t" );
		for ( int i = 0; i < 2; i++ )
			EXPECT_EQ( expected, kSystem.experiments.items[i]->properties.getI( "plotSimSteps", -1 ) );
	}
	drain();

	// Reopen: nothing without a saved name; the file as one value when it
	// exists; the minimal interface again when it shows. Never marked used.
	EXPECT_EQ( 0, key( "ctrl_r" ) );
	EXPECT_EQ( 0u, takeQueued().size() );
	const char* file = "reopen 'me';type=QuitApp;.mec";
	FILE* f = fopen( file, "w" );
	ASSERT_NE( nullptr, f );
	fclose( f );
	kSystem.properties.putS( "filename", file );
	EXPECT_EQ( 0, key( "ctrl_r" ) );
	std::vector<ZHashTable*> q = takeQueued();
	ASSERT_EQ( 1u, q.size() );
	EXPECT_TRUE( q[0]->isS( "type", "Vek_Open" ) );
	EXPECT_STREQ( file, q[0]->getS( "filespec", "" ) );
	freeAll( q );
	gUIPanel->hidden = 1;
	key( "ctrl_r" );
	q = takeQueued();
	ASSERT_EQ( 2u, q.size() );
	EXPECT_TRUE( q[1]->isS( "type", "Vek_ToggleUI" ) );
	EXPECT_EQ( 1, q[1]->getI( "minimal", 0 ) );
	freeAll( q );
	gUIPanel->hidden = 0;
	unlink( file );

	// The minimal interface needs experiments.
	clearSystem();
	EXPECT_EQ( 1, key( "ctrl_d" ) );
	EXPECT_EQ( 0u, takeQueued().size() );
}

// The host hands keys to the plugin before the widget tree, so that a modal
// dialog (the minimal interface is one) does not keep the shortcuts from it,
// and the plugin view does not hand the same key over a second time.
TEST_F( VekShell, HostRoutesKeysToThePluginPastAModalDialog ) {
	buildSystem( 1 );
	ZUI* dialog = make<ZUIRecorder>( "dialog", root );
	dialog->modal( 1 );
	for ( int routed : { 0, 1 } ) {
		SCOPED_TRACE( routed );
		snprintf( curPlugin, PLUGIN_NAME_SIZE, "%s", routed ? "vek" : "" );
		drain();
		ZHashTable* m = new ZHashTable( 8 );
		m->putS( "type", "KeyDown" );
		m->putS( "which", "ctrl_a" );
		defaultDispatch( m );
		delete m;
		EXPECT_EQ( (size_t)routed, countOf( "Vek_ModelDirty" ) );
	}
	dialog->modal( 0 );
	drain();
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "KeyDown" );
	m->putS( "which", "ctrl_a" );
	defaultDispatch( m );
	delete m;
	EXPECT_EQ( 1u, countOf( "Vek_ModelDirty" ) ) << "once, not again by the plugin view";
	curPlugin[0] = 0;
}

} // namespace
