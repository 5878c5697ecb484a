// From a data file to fitted rates, through messages only: a text file of a
// first-order approach to equilibrium (A = B, k+1 = 2, k-1 = 0.5, closed
// form) imported through the import dialog, listed in the repository,
// its trace dropped on the experiment's observable, the next frame's update,
// the model fitted on the worker pool and the fit copied to the model: the rates come back.
// (ThreadSanitizer watches this program: the fit runs on a ThreadPool.)
#include "_vek.h"
#include "_vek_project.h"
#include "fitproject.h"
#include "queuedmessages.h"
#include "ui_modelfit.h"
#include "vek_data.h"
#include "vek_exp.h"
#include "vek_globals.h"
#include "vek_threadpool.h"
#include "view_datalist.h"
#include "waituntil.h"
#include "zui_list.h"
#include "zuifixture.h"
#include "firstorder.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

ZUI_TEST_CLASSES()

extern void ( *assignQuestionHook )( const char* title, const char* text, const char* yesMsg );

namespace {

void noQuestion( const char*, const char*, const char* ) {
	ADD_FAILURE() << "the drop asked a question";
}

struct ImportToFit : ZUITree {
	ZUI* root = nullptr;
	ZUIList* list = nullptr;

	void SetUp() override {
		ZUITree::SetUp();
		zMsgMutex = queueLockHook;
		FitProject::reset();
		projectData.clear();
		modelValid = 1;
		Vek_threadPool = 1;
		assignQuestionHook = noQuestion;
		root = makeRoot( 800, 600 );
		list = (ZUIList*)make<ZUI>( "dataList", root, "ZUIList" );
		for ( const char* file : { "dlg_import.zui", "ui_fit.zui", "ui_fitroad.zui" } )
			ASSERT_EQ( 1, ZUI::zuiExecuteFile( ( std::string( VEK_CORE_DIR "/_vek/" ) + file ).c_str() ) );
	}
	void TearDown() override {
		delete g_pThreadPool;
		g_pThreadPool = nullptr;
		viewDataRemove();
		drain();
		projectData.clear();
		FitProject::reset();
		assignQuestionHook = nullptr;
		zMsgMutex = nullptr;
		ZUITree::TearDown();
	}
	static void send( ZHashTable* m ) { zMsgDispatchNow( m ); }
	static void send( const char* text ) {
		ZHashTable* m = new ZHashTable( 16 );
		m->putEncoded( text );
		zMsgDispatchNow( m );
	}
	// Dispatches the queued messages of the types given (and what they
	// queue); drops the others.
	static void pump( std::vector<std::string> types ) {
		for ( int guard = 0; guard < 1000; guard++ ) {
			ZHashTable* m = zMsgDequeue();
			if ( !m ) return;
			bool mine = false;
			for ( const std::string& t : types )
				mine = mine || m->isS( "type", t.c_str() );
			if ( mine )
				zMsgDispatchNow( m );
			else
				delete m;
		}
	}
	ListItem* rowOf( void* user ) {
		for ( ListItem* i : list->items )
			if ( i->userItem == user ) return i;
		return nullptr;
	}
};

TEST_F( ImportToFit, ImportedTraceDroppedFittedAndTheRatesComeBack ) {
	// The file: a title line, a header, 41 points on 0..4 s.
	FILE* f = fopen( "approach.txt", "w" );
	ASSERT_NE( f, nullptr );
	fprintf( f, "A = B, k+1 = 2, k-1 = 0.5\ntime A\n" );
	for ( int i = 0; i <= 40; i++ )
		fprintf( f, "%g %.12g\n", 0.1 * i, firstOrderA( 2.0, 0.5, 0.1 * i ) );
	fclose( f );

	// The model: A = B starting far from the truth, A0 = 1 held.
	ASSERT_TRUE( FitProject::mechanism( "A = B" ) );
	FitProject::experiment( { "A" }, 4.0 );
	FitProject::table();
	kSystem.paramSetReactionRate( 0, 0.5 );
	kSystem.paramSetReactionRate( 1, 1.5 );
	int count = 0;
	KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, 0, 0 );
	for ( int i = 0; i < count; i++ ) {
		ic[i].value = i == kSystem.reagentFindByName( "A" ) ? 1.0 : 0.0;
		ic[i].fitFlag = 0;
	}
	FitProject::simulate();
	experimentSelected = 0;

	// Import through the dialog's messages, then the list.
	ZHashTable* begin = new ZHashTable( 8 );
	begin->putS( "type", "Vek_BeginImportData2" );
	begin->putS( "filespec", "approach.txt" );
	send( begin );
	drain();
	send( "type=Vek_FinishImportData2 showDataPlot=1" );
	pump( { "Vek_UpdateProjectDataList", "ZUISet", "ZUIList_ShowChildren" } );
	ASSERT_EQ( projectData.collections.count, 1 );
	KineticTrace* imported =
	    projectData.getTraceFromId( projectData.collections.items[0]->traceIds.items[0] );
	ASSERT_NE( imported, nullptr );
	ListItem* row = rowOf( imported );
	ASSERT_NE( row, nullptr ) << "the imported trace is listed";

	// The drop on the experiment's observable assigns it.
	ZUI* target = make<ZUI>( "obsDrop0", root );
	target->putI( "observableIndex", 0 );
	ZHashTable* drop = new ZHashTable( 8 );
	drop->putS( "type", "Vek_RepoDataDragAcceptHandler" );
	drop->putS( "zuiAccept", "obsDrop0" );
	drop->putL( "dragAcceptObject", (long long)(intptr_t)row );
	send( drop );
	pump( { "Vek_AssignData", "ZUISet" } );
	vek::update(); // the frame rebuilds the measured traces from the new reference
	KineticExperiment* e = kSystem.experiments.items[0];
	ASSERT_GE( e->measured.count, 1 );
	ASSERT_NE( e->measured.items[0], nullptr ) << "the experiment measures the file's data";
	EXPECT_EQ( 41, e->measured.items[0]->cols );

	// The fit on the pool, then copied to the model.
	g_pThreadPool = new ThreadPool();
	g_pThreadPool->alloc( 2 );
	send( "type=Vek_PerformModelFit domain=2" );
	ASSERT_EQ( 1, modelFitOnWorker() );
	ZHashTable* done = nullptr;
	ASSERT_TRUE( waitUntil(
	    [&] {
		    for ( ZHashTable* m : queuedOf( "Vek_DataFitComplete" ) ) {
			    if ( done )
				    delete m;
			    else
				    done = m;
		    }
		    return done != nullptr;
	    },
	    600 ) );
	EXPECT_EQ( 1, done->getI( "valid", 0 ) );
	EXPECT_EQ( 0, done->getI( "aborted", -1 ) );
	zMsgDispatchNow( done );
	pump( { "Vek_UpdateFitResults" } );
	send( "type=Vek_CopyFitToModel" );
	pump( {} );
	EXPECT_NEAR( 2.0, kSystem.paramGetReactionRate( 0 ), 2e-3 );
	EXPECT_NEAR( 0.5, kSystem.paramGetReactionRate( 1 ), 1e-3 );
	EXPECT_EQ( 0, modelFitOnWorker() );
	remove( "approach.txt" );
}

} // namespace
