// The ChiScape panel: which of the five views are shown after creation,
// after the view message and after the layout message, for one, two and
// three scanned parameters in every mode; the mode toggle before and after
// complete grids; a mode outside -1..3 refused; the start's refusals (no
// pool or one worker, nothing to fit) with the queued button messages in
// order and the remembered grid flag; box constraints switched off for a
// run, carried by the project options during it and restored by the stop;
// the resume box; pair wrapping; delete refused during a run; the scatter
// plot's checks with the typed name kept out of any message text.
#include "zuifixture.h"

#include "_vek.h"
#include "chiscapemodel.h"
#include "heldworkers.h"
#include "queuedmessages.h"
#include "ui_chiscape.h"
#include "vek_chiscape_data.h"
#include "vek_options.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "zui.h"
#include "zui_plotframe.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

enum { vNorm, v2D, vChi2, v3D, vSingle };

// Every queued message as its text form, oldest first (the queue emptied).
std::vector<std::string> takeQueued() {
	std::vector<std::string> out;
	while ( ZHashTable* m = zMsgDequeue() ) {
		out.push_back( zuiMsgText( m ) );
		delete m;
	}
	return out;
}

std::vector<QueuedBox> takeBoxes() {
	std::vector<QueuedBox> out;
	while ( ZHashTable* m = zMsgDequeue() ) {
		QueuedBox b;
		if ( readQueuedBox( m, b ) ) out.push_back( b );
		delete m;
	}
	return out;
}

void send( const char* text ) {
	ZHashTable* m = new ZHashTable;
	m->putEncoded( text );
	zMsgDispatchNow( m );
}

class Panel : public ZUITree {
  public:
	std::unique_ptr<ChiScapeModel> model;
	ZUI* area = nullptr;

	void SetUp() override {
		ZUITree::SetUp();
		resetFitSettings();
		gChiScapeData.clear();
		chiscapeViewMode = 0;
		bDisplayChiscape = 0;
		chiScapeViewIndex = 0;
		options.putI( "chiscapeCompact", 0 );
		ZUI* root = makeRoot( 1000, 600 );
		area = make<ZUI>( "pluginPanel", root, "ZUIPanel" );
		area->w = 1000, area->h = 600;
	}
	void TearDown() override {
		if ( g_pThreadPool ) {
			delete g_pThreadPool;
			g_pThreadPool = nullptr;
		}
		fitRequest = 0;
		gChiScapeData.clear();
		bDisplayChiscape = 0;
		chiscapeViewMode = 0;
		gChiscapeHeldLevmarBox = -1;
		Vek_fitLevmarBox = 0;
		projectOptions.clear();
		resetFitSettings();
		ZUITree::TearDown();
	}
	// An analysis scanning n = 1, 2 or 3 constants (not run).
	void analysis( int n ) {
		if ( n == 3 )
			model.reset( new ChiScapeModel( "x*A+y*A*A+z",
			                                []( double A ) { return 0.5 + 2 * A - 1.5 * A * A; },
			                                { { "x", 1.0 }, { "y", -0.5 }, { "z", 0.3 } } ) );
		else
			model.reset( new ChiScapeModel( "x*A+y", []( double A ) { return 2 * A + 0.5; },
			                                { { "x", 1.0 }, { "y", 0.3 } } ) );
		if ( n == 1 ) model->m.param( "y" ).constraint = CT_FIXED;
		model->fitInto( gChiScapeData );
		gChiScapeData.properties.putI( "includeNonRateParams", 1 );
		ASSERT_EQ( n, gChiScapeData.paramsInChiScape() );
	}
	static bool shown( int i ) {
		ZUI* v = ZUI::zuiFindByName( chiscapeViewNames[i] );
		EXPECT_TRUE( v ) << chiscapeViewNames[i];
		return v && !v->getI( "hidden", 0 );
	}
};

struct Expect {
	bool norm, twoD, chi2, threeD, single;
};

void expectShown( const Expect& e, const char* when ) {
	SCOPED_TRACE( when );
	EXPECT_EQ( e.norm, Panel::shown( vNorm ) );
	EXPECT_EQ( e.twoD, Panel::shown( v2D ) );
	EXPECT_EQ( e.chi2, Panel::shown( vChi2 ) );
	EXPECT_EQ( e.threeD, Panel::shown( v3D ) );
	EXPECT_EQ( e.single, Panel::shown( vSingle ) );
}

TEST_F( Panel, ViewsShownAfterCreationTheViewMessageAndTheLayoutMessage ) {
	for ( int n : { 1, 2, 3 } )
		for ( int mode : { -1, 0, 1, 2, 3 } ) {
			SCOPED_TRACE( testing::Message() << "n " << n << " mode " << mode );
			gChiScapeData.clear();
			analysis( n );
			bDisplayChiscape = 1;
			chiscapeViewMode = mode;
			int m = mode == 3 ? 1 : mode;
			createChiscapeUI();
			expectShown( { m == 1 && n != 1, m == 1 && n >= 2, m == 0 && n != 1, m != 0 && n >= 2, n == 1 },
			             "creation" );
			send( "type=Vek_viewChiScape display=1" );
			expectShown( { m != 2 && n != 1, m != 2 && n >= 2, m == 0 && n != 1, m != 0 && n >= 2, n == 1 },
			             "view message" );
			// The view message's children: one 3-D view per pair, one 1-D plot per
			// scanned parameter, two pair plots.
			auto* v3 = dynamic_cast<ZUIMultiPlots*>( ZUI::zuiFindByName( chiscapeViewNames[v3D] ) );
			EXPECT_EQ( n * ( n - 1 ) / 2, v3->childCount() );
			EXPECT_EQ( n, ZUI::zuiFindByName( chiscapeViewNames[vChi2] )->childCount() );
			EXPECT_EQ( 2, ZUI::zuiFindByName( chiscapeViewNames[v2D] )->childCount() );
			send( ZTmpStr( "type=Vek_chiscapeViewMode cmd=DisplayLayout mode=%d", mode ) );
			bool mainModes = m == 0 || m == 1;
			expectShown( { mainModes, mainModes && n >= 2, m == 0, m == 1 || m == 2, m == -1 },
			             "layout message" );
			EXPECT_EQ( mode, chiscapeViewMode );
			takeQueued();
		}
	// Without the display switch the view message shows nothing.
	send( "type=Vek_viewChiScape display=0" );
	expectShown( { false, false, false, false, false }, "hidden" );
}

TEST_F( Panel, TheModeToggleSkipsTheSurfaceViewUntilGridsAreComplete ) {
	analysis( 2 );
	createChiscapeUI();
	struct Case {
		int from, gridComplete, to;
	};
	for ( Case c : { Case{ 0, 0, 1 }, Case{ 1, 0, 0 }, Case{ 1, 1, 2 }, Case{ 2, 1, 0 }, Case{ 3, 1, 2 },
	                 Case{ 3, 0, 0 }, Case{ -1, 0, 0 } } ) {
		chiscapeViewMode = c.from;
		gChiScapeData.gridComplete = c.gridComplete;
		send( "type=Vek_chiscapeViewMode cmd=DisplayLayout toggle=1" );
		EXPECT_EQ( c.to, chiscapeViewMode ) << c.from << " " << c.gridComplete;
	}
	gChiScapeData.gridComplete = 0;
}

TEST_F( Panel, AModeOutsideTheViewModesIsRefused ) {
	analysis( 2 );
	bDisplayChiscape = 1;
	createChiscapeUI();
	send( "type=Vek_chiscapeViewMode cmd=DisplayLayout mode=0" );
	for ( const char* text : { "type=Vek_chiscapeViewMode cmd=DisplayLayout mode=4",
	                           "type=Vek_chiscapeViewMode cmd=DisplayLayout mode=-2",
	                           "type=Vek_chiscapeViewMode cmd=DisplayLayout mode=2147483647" } ) {
		send( text );
		EXPECT_EQ( 0, chiscapeViewMode ) << text;
		expectShown( { true, true, true, false, false }, text );
	}
	// Other commands but the side toggle do nothing.
	send( "type=Vek_chiscapeViewMode cmd=unknown mode=2" );
	EXPECT_EQ( 0, chiscapeViewMode );
}

TEST_F( Panel, PairsWrapBothWays ) {
	analysis( 3 );
	bDisplayChiscape = 1;
	createChiscapeUI();
	send( "type=Vek_viewChiScape display=1" );
	ASSERT_EQ( 3, chiScapePairCount );
	send( "type=Vek_viewPrevChiScape" );
	EXPECT_EQ( 2, chiScapeViewIndex );
	send( "type=Vek_viewNextChiScape" );
	EXPECT_EQ( 0, chiScapeViewIndex );
	send( "type=Vek_viewNextChiScape index=7" );
	EXPECT_EQ( 0, chiScapeViewIndex );
	send( "type=Vek_viewNextChiScape index=2" );
	EXPECT_EQ( 2, chiScapeViewIndex );
	// Not shown: nothing moves.
	bDisplayChiscape = 0;
	send( "type=Vek_viewNextChiScape" );
	EXPECT_EQ( 2, chiScapeViewIndex );
}

// ---------------------------------------------------------------- start and stop

const char* const resetTexts[4] = {
    "key=text toZUI=computeChiScape type=ZUISet val=Compute ChiScape 1D",
    "key=text toZUI=computeChiScape2 type=ZUISet val=Compute ChiScape 2D",
    "key=buttonColor toZUI=computeChiScape type=ZUISet val=0xa8a8a8FF",
    "key=buttonColor toZUI=computeChiScape2 type=ZUISet val=0xa8a8a8FF",
};

TEST_F( Panel, AStartWithoutTwoPoolWorkersIsRefused ) {
	analysis( 2 );
	for ( int workers : { 0, 1 } ) {
		if ( workers ) {
			g_pThreadPool = new ThreadPool;
			g_pThreadPool->alloc( workers );
			fitRequest = 0;
		}
		Vek_fitLevmarBox = 1;
		send( "type=Vek_computeChiScapeBegin gridsample=1" );
		std::vector<QueuedBox> boxes = takeBoxes();
		ASSERT_EQ( 1u, boxes.size() ) << workers;
		EXPECT_EQ( "ChiScape Refused", boxes[0].title );
		EXPECT_EQ( 1, Vek_fitLevmarBox );                                             // untouched
		EXPECT_TRUE( gChiScapeData.containsData() || gChiScapeData.paramCountAll() ); // nothing cleared
	}
}

TEST_F( Panel, NoDataToFitResetsTheButtonsAndTheGridFlagIsRemembered ) {
	analysis( 2 );
	g_pThreadPool = new ThreadPool;
	g_pThreadPool->alloc( 2 );
	fitRequest = 0;
	auto saved = chiscapeFitSetup;
	chiscapeFitSetup = []( FitData&, KineticSystem& ) { return 0; };
	for ( const char* start :
	      { "type=Vek_computeChiScapeBegin gridsample=1", "type=Vek_computeChiScapeBegin" } ) {
		SCOPED_TRACE( start );
		Vek_fitLevmarBox = 1;
		send( start );
		std::vector<std::string> q = takeQueued();
		// Restarting empties the result list first.
		auto list = std::find( q.begin(), q.end(), "type=chiscapeListUIUpdate" );
		ASSERT_NE( q.end(), list );
		q.erase( list );
		ASSERT_EQ( 7u, q.size() );
		// The 2-D button turns red (remembered without gridsample), then
		// the buttons are reset in order, then the box.
		EXPECT_EQ( "key=text toZUI=computeChiScape2 type=ZUISet val=STOP Computation", q[0] );
		EXPECT_EQ( "key=buttonColor toZUI=computeChiScape2 type=ZUISet val=0xE47A7AFF", q[1] );
		for ( int i = 0; i < 4; i++ )
			EXPECT_EQ( resetTexts[i], q[(size_t)( 2 + i )] );
		EXPECT_NE( std::string::npos, q[6].find( "msgTitle=ChiScape Aborted" ) );
		EXPECT_NE( std::string::npos, q[6].find( "No data to fit." ) );
		EXPECT_EQ( 1, Vek_fitLevmarBox );
	}
	// A 1-D start turns the 1-D button red.
	send( "type=Vek_computeChiScapeBegin gridsample=0" );
	std::vector<std::string> q = takeQueued();
	ASSERT_FALSE( q.empty() );
	EXPECT_EQ( "key=text toZUI=computeChiScape type=ZUISet val=STOP Computation", q[0] );
	chiscapeFitSetup = saved;
}

// Removes the pending "chiscape" task unrun.
void dropPendingChiscape() {
	ThreadPoolTaskListLock lock( *g_pThreadPool );
	ZTLVec<ThreadPoolTask>& p = g_pThreadPool->pendingTasks;
	for ( int i = 0; i < p.count; i++ )
		if ( !strcmp( p.items[i].name, "chiscape" ) ) {
			p.items[i].freeArg( p.items[i].arg );
			for ( int j = i; j + 1 < p.count; j++ )
				p.items[j] = p.items[j + 1];
			p.count--;
			return;
		}
}

TEST_F( Panel, BoxConstraintsAreOffForTheRunCarriedBySavesAndRestoredByTheStop ) {
	analysis( 2 );
	g_pThreadPool = new ThreadPool;
	g_pThreadPool->alloc( 2 );
	HeldWorkers held;
	for ( int i = 0; i < 2; i++ )
		g_pThreadPool->setTask( "held", HeldWorkers::task, &held, nullptr, 0 );
	held.waitInside( 2 );
	fitRequest = 0;
	auto saved = chiscapeFitSetup;
	chiscapeFitSetup = []( FitData&, KineticSystem& ) { return 1; };
	Vek_fitLevmarBox = 1;
	Vek_fitLevmarCycle = Vek_fitLevmarLinear = 0;
	send( "type=Vek_computeChiScapeBegin gridsample=0 restart=1" );
	ASSERT_TRUE( chiscapeBusy() ); // the run is pending on the held pool
	EXPECT_EQ( 0, Vek_fitLevmarBox );
	// A save during the run stores the user's setting, not the run's 0.
	syncProjectOptionsToAppState();
	EXPECT_EQ( 1, projectOptions.getI( "fitLevmarBox", -1 ) );
	takeQueued();
	// The start button again stops the run and restores the constraints.
	send( "type=Vek_computeChiScapeBegin" );
	EXPECT_EQ( 1, fitRequest.load() );
	EXPECT_EQ( 1, Vek_fitLevmarBox );
	EXPECT_EQ( -1, chiscapeRememberedLevmarBox() );
	std::vector<std::string> q = takeQueued();
	ASSERT_EQ( 4u, q.size() );
	for ( int i = 0; i < 4; i++ )
		EXPECT_EQ( resetTexts[i], q[(size_t)i] );
	dropPendingChiscape();
	held.releaseAll();
	delete g_pThreadPool;
	g_pThreadPool = nullptr;
	chiscapeFitSetup = saved;
	// The completion of a run restores them as well.
	gChiscapeHeldLevmarBox = 1;
	Vek_fitLevmarBox = 0;
	send( "type=Vek_chiscapeComplete" );
	EXPECT_EQ( 1, Vek_fitLevmarBox );
	takeQueued();
}

TEST_F( Panel, DeleteIsRefusedDuringARunAndConfirmedOtherwise ) {
	analysis( 2 );
	gComputingChiScape = true;
	send( "type=Vek_deleteChiScape force=1" );
	gComputingChiScape = false;
	std::vector<std::string> q = takeQueued();
	ASSERT_EQ( 2u, q.size() );
	EXPECT_NE( std::string::npos, q[0].find( "msgTitle=Not Permitted" ) );
	EXPECT_EQ( "display=1 type=Vek_viewChiScape", q[1] );
	EXPECT_EQ( 2, gChiScapeData.paramsInChiScape() ); // kept
	send( "type=Vek_deleteChiScape force=1" );
	EXPECT_EQ( 0, gChiScapeData.paramCountAll() );
	takeQueued();
}

TEST_F( Panel, ScatterPlotChecksKeepTheTypedNameOutOfMessageText ) {
	analysis( 2 );
	make<ZUI>( "genParamScatterPanel", area, "ZUIPanel" );
	const char* names[3] = { "x", "y';type=Vek_deleteChiScape force=1", "x" };
	for ( int i = 0; i < 3; i++ )
		make<ZUI>( ZTmpStr( "scatterParam%d", i + 1 ), area, "ZUIPanel" )->putS( "text", names[i] );
	// Boundaries not complete.
	send( "type=Vek_GenParamScatterPlot" );
	std::vector<QueuedBox> b = takeBoxes();
	ASSERT_EQ( 1u, b.size() );
	EXPECT_EQ( "You must complete at least 1D ChiScape to generate parameter scatter plots.", b[0].text );
	// Boundaries there, parameter 2 unknown: its text arrives as it stands.
	Vek_chiscapeSampleInterior = 0;
	for ( const char* p : { "x", "y" } ) {
		double lo, hi;
		chiscapeParamRange( p, gChiScapeData.paramByName( p )->bestFitValue, 0, gChiScapeData.userBounds, lo,
		                    hi );
		FitSet* set = gChiScapeData.computeBoundaryFitSet( p, lo, hi, 1.5 );
		PMutexLock guard( gChiScapeData.boundaryLock );
		gChiScapeData.boundarySets.putP( p, set );
	}
	gChiScapeData.boundariesComplete = 1;
	send( "type=Vek_GenParamScatterPlot" );
	b = takeBoxes();
	ASSERT_EQ( 1u, b.size() );
	EXPECT_EQ( std::string( "You specified '" ) + names[1] +
	               "' for parameter 2, but that parameter is not included in the ChiScape calculations.",
	           b[0].text );
	EXPECT_EQ( 2, gChiScapeData.paramsInChiScape() ); // the text did nothing
	// Valid names make a plot record.
	ZUI::zuiFindByName( "scatterParam2" )->putS( "text", "y" );
	send( "type=Vek_GenParamScatterPlot" );
	ASSERT_EQ( 1, gChiScapeData.plotData.plots.count );
	EXPECT_EQ( 1, gChiScapeData.plotData.plots.items[0]->props.getI( "plot", 0 ) );
	// The panel switch: toggles, and a missing panel is only traced.
	ZUI* panel = ZUI::zuiFindByName( "genParamScatterPanel" );
	send( "type=Vek_GenParamScatterPanel" );
	EXPECT_EQ( 1, panel->getI( "hidden", 0 ) );
	send( "type=Vek_GenParamScatterPanel" );
	EXPECT_EQ( 0, panel->getI( "hidden", 0 ) );
	panel->die();
	ZUI::zuiGarbageCollect();
	send( "type=Vek_GenParamScatterPanel" );
	takeQueued();
	Vek_chiscapeSampleInterior = 1;
}

TEST_F( Panel, SettingsSwitchesRefuseChangesDuringARun ) {
	analysis( 2 );
	gComputingChiScape = true;
	send( "type=Vek_chiscapeUserBounds val=1" );
	send( "type=Vek_chiscapeNonRateParams val=1" );
	gComputingChiScape = false;
	EXPECT_EQ( 0, gChiScapeData.userBounds.getI( "enabled", 0 ) );
	EXPECT_FALSE( projectOptions.has( "includeNonRateParamsInChiscape" ) );
	send( "type=Vek_chiscapeUserBounds val=1" );
	send( "type=Vek_chiscapeNonRateParams val=1" );
	EXPECT_EQ( 1, gChiScapeData.userBounds.getI( "enabled", 0 ) );
	EXPECT_EQ( 1, projectOptions.getI( "includeNonRateParamsInChiscape", 0 ) );
	for ( const char* t :
	      { "type=Vek_SSEThreshold", "type=Vek_Gridsteps changed=1", "type=Vek_ChiScapeParamMult" } ) {
		send( t );
		EXPECT_EQ( 1u, countOf( "Vek_ModelDirty" ) ) << t;
	}
	send( "type=Vek_Gridsteps changed=0" );
	EXPECT_EQ( 0u, countOf( "Vek_ModelDirty" ) );
}

} // namespace

// The end of a run under the automatic test hands on to the test, which
// saves and reopens the project once the run's task has left the pool: the
// completion itself asks for no save, whatever the project and its file.
TEST_F( Panel, TheEndOfARunUnderTheAutomaticTestHandsOnToTheTest ) {
	char path[] = "chiscapeprojectXXXXXX";
	int fd = mkstemp( path );
	ASSERT_GE( fd, 0 );
	close( fd );
	gAutotest = 1;
	options.putI( "autosave", 1 );
	for ( const char* file : { (const char*)path, "no/such/project.mec", (const char*)nullptr } ) {
		SCOPED_TRACE( file ? file : "no file" );
		kSystem.properties.putS( "filename", file );
		countOf( "" );
		send( "type=Vek_chiscapeComplete" );
		size_t saves = 0, next = 0;
		while ( ZHashTable* m = zMsgDequeue() ) {
			saves += m->isS( "type", "Vek_Save" );
			next += m->isS( "type", "Vek_Autotest" );
			delete m;
		}
		EXPECT_EQ( 0u, saves );
		EXPECT_EQ( 1u, next ) << "the automatic test goes on";
	}
	gAutotest = 0;
	options.putS( "autosave", nullptr );
	kSystem.properties.putS( "filename", nullptr );
	unlink( path );
}
