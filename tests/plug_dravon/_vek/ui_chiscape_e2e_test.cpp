// End to end: a two-rate fit of noise-free data (A = B, k+1 = 1.5,
// k-1 = 0.5), started from the panel by its message, runs on a pool of
// workers to "Vek_chiscapeComplete" while the main thread dispatches the
// run's progress messages; the views then hold the children their table
// says and the bounds table one row per fitted rate, around the true values.
#include "zuifixture.h"

#include "_vek.h"
#include "modelfit.h"
#include "queuedmessages.h"
#include "ui_chiscape.h"
#include "vek_chiscape_data.h"
#include "vek_fit.h"
#include "vek_fitcontext.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "zmsg.h"
#include "zui.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>

ZUI_TEST_CLASSES()

namespace {

ModelFit* theModel = nullptr;

// The fit set-up of a global fit, for the model above: the fit system
// mirrors the model's system and the fit works on it.
int modelSetup( FitData& fit, KineticSystem& system ) {
	system.copy( theModel->src.s, 1, 1 );
	system.compile();
	fit.copy( theModel->fd, &system, nullptr, false );
	fit.jacSystem = nullptr; // the panel gives the fit its own
	return setupExpFitDataContexts( fit, 9999 ) >= 0 ? 1 : 0;
}

class EndToEnd : public ZUITree {
  public:
	ModelFit model;
	ZUI* table = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		zMsgMutex = queueLockHook; // workers queue the run's messages
		resetFitSettings();
		gChiScapeData.clear();
		ZUI* root = makeRoot( 1000, 700 );
		ZUI* area = make<ZUI>( "pluginPanel", root, "ZUIPanel" );
		area->w = 1000, area->h = 700;
		table = make<ZUI>( "chiscapeBoundariesTable", root, "ZUIPanel" );
		ASSERT_TRUE( model.build( "A = B", 1, 4.0 ) );
		model.observe( 0, "A" );
		model.table();
		model.src.ic( 0, 0, "A", 1.0 );
		model.src.rate( 0, 1.0 );
		model.src.rate( 1, 1.0 );
		model.sampled( 0, 0, 41, 4.0, []( double t ) { return ( 0.5 + 1.5 * exp( -2 * t ) ) / 2; } );
		model.prepare();
		model.fixKind( PI_INIT_COND );
		fit( model.fd, 0, nullptr );
		kSystem.copy( model.src.s, 1, 1 );
		theModel = &model;
	}
	void TearDown() override {
		if ( g_pThreadPool ) {
			delete g_pThreadPool;
			g_pThreadPool = nullptr;
		}
		chiscapeFitSetup = savedSetup;
		theModel = nullptr;
		gChiScapeData.clear();
		resetHeightFields();
		kSystem.clear();
		fitSystem.clear();
		globalFit.clear();
		bDisplayChiscape = 0;
		chiscapeViewMode = 0;
		Vek_threadPool = 1;
		Vek_chiscapeGridSteps = 10;
		Vek_chiscapeSampleInterior = 1;
		resetFitSettings();
		ZUITree::TearDown();
		zMsgMutex = nullptr;
	}
	int ( *savedSetup )( FitData&, KineticSystem& ) = chiscapeFitSetup;

	// Starts a run by the message and dispatches its messages until its
	// completion has been handled and it has ended (a bounded number of
	// passes, never a time); perPass runs on the main thread between passes.
	bool runToCompletion( const char* startText, const std::function<void()>& perPass ) {
		chiscapeFitSetup = modelSetup;
		Vek_threadPool = 1;
		Vek_chiscapeGridSteps = 3;
		Vek_chiscapeSampleInterior = 0;
		g_pThreadPool = new ThreadPool;
		g_pThreadPool->alloc( 3 );
		fitRequest = 0;
		createChiscapeUI();
		ZHashTable* start = new ZHashTable;
		start->putEncoded( startText );
		zMsgDispatchNow( start );
		bool done = false;
		for ( long pass = 0; pass < 2000000 && !done; pass++ ) {
			zMsgDispatch( 0 );
			perPass();
			done = deliveredWith( { "type=Vek_chiscapeComplete" } ) > 0 && !chiscapeBusy();
			if ( !done ) usleep( 200 );
		}
		return done;
	}
};

TEST_F( EndToEnd, ARunStartedFromThePanelCompletesWithTheBoundsTableFilled ) {
	ASSERT_NEAR( 1.5, model.param( "k+1" ).bestFitValue, 1e-3 );
	ASSERT_NEAR( 0.5, model.param( "k-1" ).bestFitValue, 1e-3 );
	ASSERT_TRUE( runToCompletion( "type=Vek_computeChiScapeBegin gridsample=1 restart=1", [] {} ) );
	for ( int i = 0; i < 4; i++ )
		zMsgDispatch( 0 ); // the table update and the views queued by the handlers
	EXPECT_EQ( 1, gChiScapeData.gridComplete );
	EXPECT_EQ( 2, gChiScapeData.paramsInChiScape() );
	// The views: one surface for the one pair, a 1-D plot per rate, the two
	// pair plots, a normalised plot for the forward rate.
	EXPECT_EQ( 1, ZUI::zuiFindByName( "Vek_ZUIChiscape3D" )->childCount() );
	EXPECT_EQ( 2, ZUI::zuiFindByName( "Vek_ZUIChiscapeChi2" )->childCount() );
	EXPECT_EQ( 2, ZUI::zuiFindByName( "Vek_ZUIChiscape2D" )->childCount() );
	EXPECT_EQ( 1, ZUI::zuiFindByName( "Vek_ZUIChiscapeNorm" )->childCount() );
	// The bounds table: the headers and one row per fitted rate, the bounds
	// around the true values.
	ASSERT_EQ( 9, table->childCount() );
	std::vector<std::string> texts;
	for ( ZUI* t = table->headChild; t; t = t->nextSibling )
		texts.push_back( t->getS( "text", "" ) );
	EXPECT_EQ( "k+1", texts[3] );
	EXPECT_EQ( "k-1", texts[6] );
	EXPECT_LE( atof( texts[4].c_str() ), 1.5 );
	EXPECT_GE( atof( texts[5].c_str() ), 1.5 );
	EXPECT_LE( atof( texts[7].c_str() ), 0.5 );
	EXPECT_GE( atof( texts[8].c_str() ), 0.5 );
	drain();
}

// The run searches the ranges the user set when it started; the panel
// editing the table meanwhile (as the range dialog's fields do) changes the
// next run only, and never races with the workers.
TEST_F( EndToEnd, RangesEditedDuringARunAffectOnlyTheNextRun ) {
	ZHashTable& ub = gChiScapeData.userBounds;
	ub.putI( "enabled", 1 );
	ub.putD( "k+1-MIN", 1.0 );
	ub.putD( "k+1-MAX", 2.0 );
	ub.putD( "k-1-MIN", 0.25 );
	ub.putD( "k-1-MAX", 1.0 );
	int edits = 0;
	ASSERT_TRUE( runToCompletion( "type=Vek_computeChiScapeBegin gridsample=0 restart=1", [&] {
		edits++;
		ub.putD( "k+1-MIN", 0.001 * ( edits % 100 ) );
		ub.putD( "k+1-MAX", 1000.0 + edits );
		ub.putI( "enabled", edits & 1 );
	} ) );
	EXPECT_GT( edits, 0 );
	FitSet* set = gChiScapeData.boundaryFitSet( "k+1" );
	ASSERT_TRUE( set );
	set->sortByValue( "k+1" );
	EXPECT_GE( set->getMinValue(), 1.0 - 1e-12 );
	EXPECT_LE( set->getMaxValue(), 2.0 + 1e-12 );
	drain();
}

} // namespace
