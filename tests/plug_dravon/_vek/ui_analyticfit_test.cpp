// Analytic fits driven by their messages: the set-up from the panels'
// buttons (function and data type, the selected series copied with their
// ids, repository traces as a master and series members with their
// concentrations), the request (refused during a fit by the main thread's
// state, the switched-off pool, nothing to fit), the repository's fitting
// panel, the polynomial degree, and the guesses dialog whose evaluation is
// checked against the closed form. Through the worker pool noise-free
// two-exponential data give back the true rates, repository data and
// experiment data alike, and a noisy trace gives the same values in every
// unit of signal and time; the experiment's plot draws a frame at every
// evaluation of the running fit (ThreadSanitizer watches this program: it
// starts a ThreadPool and std::thread). Each result's Export shows with its
// result only, is disabled while a fit runs, and writes its own fit's report
// (the repository's one apart from the project's experiment of the same id)
// after the save chooser, which then opens in the folder last chosen.
#include "ui_analyticfit.h"

#include "_vek_project.h"
#include "filedialog_native.h"
#include "fitproject.h"
#include "glwindow.h"
#include "levmar.h"
#include "queuedmessages.h"
#include "ui_modelfit.h"
#include "vek_fit.h"
#include "vek_fitfuncs.h"
#include "vek_plotbridge.h"
#include "vek_threadpool.h"
#include "view_datalist.h"
#include "view_expdraw.h"
#include "waituntil.h"
#include "zui_list.h"
#include "zuifixture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

// The noise-free data: two exponentials and a constant.
const double kA1 = 2.0, kB1 = 3.0, kA2 = 1.0, kB2 = 0.4, kC = 0.5;
double twoExp( double t ) {
	return kA1 * exp( -kB1 * t ) + kA2 * exp( -kB2 * t ) + kC;
}

struct AnalyticFit : ZUITree {
	ZUI* root = nullptr;
	std::vector<ZHashTable*> others; // messages the pump did not dispatch, oldest first

	void SetUp() override {
		ZUITree::SetUp();
		zMsgMutex = queueLockHook;
		FitProject::reset();
		repoFitCompleted();
		projectData.clear();
		userDirectedFit.clear();
		modelValid = 1;
		Vek_threadPool = 1;
		root = makeRoot( 800, 600 );
		for ( const char* file : { "ui_fit.zui", "ui_expcontent.zui", "ui_repository.zui", "ui_fitroad.zui",
		                           "ui_analyticfit.zui" } )
			ASSERT_EQ( 1, ZUI::zuiExecuteFile( ZTmpStr( "%s/_vek/%s", VEK_CORE_DIR, file ) ) ) << file;
		for ( const char* name : { "ft1", "ft12", "dt1", "dt2", "rd_ft1", "rd_ft12", "performAnalyticFit",
		                           "stopSingleFit", "rd_performAnalyticFit", "rd_stopSingleFit",
		                           "rawDataFittingPanel", "rd_fitResultsContainer_analytic", "dataList" } )
			ASSERT_TRUE( ZUI::zuiFindByName( name ) ) << name;
	}
	void TearDown() override {
		if ( g_pThreadPool ) {
			delete g_pThreadPool;
			g_pThreadPool = nullptr;
		}
		clearOthers();
		drain();
		repoFitCompleted();
		globalFitHandedToWorker( 0 );
		userDirectedFit.clear();
		delete analyticFitEval;
		analyticFitEval = nullptr;
		repoFit.clear();
		{
			PMutexLock guard( repoSystem.simulationLock );
			repoSystem.clear();
		}
		FitProject::reset();
		projectData.clear();
		zMsgMutex = nullptr;
		ZUITree::TearDown();
	}
	void clearOthers() {
		for ( ZHashTable* m : others )
			delete m;
		others.clear();
	}
	static void send( const char* text ) {
		ZHashTable* m = new ZHashTable( 16 );
		m->putEncoded( text );
		zMsgDispatchNow( m );
	}
	// Dispatches the queued messages of the analytic fits and the fit road
	// (and what they queue) until none is left; the others go to `others`.
	void pump() {
		static const char* const road[] = {
		    "Vek_PerformAnalyticFit",      "Vek_DataFitComplete",    "Vek_UpdateFitResults",
		    "Vek_FitAbortedByProgram",     "Vek_UpdateAnalyticFit",  "Vek_DisplayAnalyticFitGuesses",
		    "Vek_EvaluateAnalyticGuesses", "Vek_ShowRawDataFitting", "Vek_PolynomialDegree" };
		while ( ZHashTable* m = zMsgDequeue() ) {
			bool mine = false;
			for ( const char* t : road )
				mine = mine || m->isS( "type", t );
			if ( mine )
				zMsgDispatchNow( m );
			else
				others.push_back( m );
		}
	}
	// Moves the queued messages to `others`; 1 when one of the type is among them.
	int holdQueued( const char* type ) {
		while ( ZHashTable* m = zMsgDequeue() )
			others.push_back( m );
		for ( ZHashTable* m : others )
			if ( m->isS( "type", type ) ) return 1;
		return 0;
	}
	int countOthers( const char* type ) {
		int n = 0;
		for ( ZHashTable* m : others )
			n += m->isS( "type", type );
		return n;
	}
	std::vector<std::string> boxes() {
		std::vector<std::string> out;
		for ( ZHashTable* m : others ) {
			if ( m->isS( "type", "zuiDialogOpen" ) ) out.push_back( m->getS( "title", "" ) );
			if ( m->isS( "type", "Vek_MessageBox" ) ) out.push_back( m->getS( "msgTitle", "" ) );
		}
		return out;
	}
	// Dispatches the held messages of the type (the others stay held).
	void dispatchHeld( const char* type ) {
		std::vector<ZHashTable*> keep;
		for ( ZHashTable* m : others ) {
			if ( m->isS( "type", type ) )
				zMsgDispatchNow( m );
			else
				keep.push_back( m );
		}
		others = keep;
	}
	// Dispatches the held messages and the queue, in order, until nothing
	// is left that the fits, their panels' widgets (shows, hides, texts) or
	// the exports take; the rest stays held.
	void settle() {
		static const char* const taken[] = { "Vek_PerformAnalyticFit",
		                                     "Vek_DataFitComplete",
		                                     "Vek_UpdateFitResults",
		                                     "Vek_FitAbortedByProgram",
		                                     "Vek_UpdateAnalyticFit",
		                                     "Vek_DisplayAnalyticFitGuesses",
		                                     "Vek_EvaluateAnalyticGuesses",
		                                     "Vek_ShowRawDataFitting",
		                                     "Vek_PolynomialDegree",
		                                     "ZUIShow",
		                                     "ZUIHide",
		                                     "ZUISet",
		                                     "Vek_ExportFitResultsAs",
		                                     "Vek_ExportFitResults" };
		std::vector<ZHashTable*> todo = others, keep;
		others.clear();
		for ( ;; ) {
			while ( ZHashTable* m = zMsgDequeue() )
				todo.push_back( m );
			if ( todo.empty() ) break;
			ZHashTable* m = todo.front();
			todo.erase( todo.begin() );
			bool mine = false;
			for ( const char* t : taken )
				mine = mine || m->isS( "type", t );
			if ( mine )
				zMsgDispatchNow( m );
			else
				keep.push_back( m );
		}
		others = keep;
	}
	// "hidden" (it or a panel it lies in), "disabled" or "shown" (and
	// enabled).
	static std::string state( const char* name ) {
		ZUI* z = w( name );
		if ( !z ) return "missing";
		for ( ZUI* p = z; p; p = p->parent )
			if ( p->getI( "hidden", 0 ) ) return "hidden";
		return z->getI( "disabled", 0 ) ? "disabled" : "shown";
	}
	static ZUI* w( const char* name ) { return ZUI::zuiFindByName( name ); }
	static int hidden( const char* name ) { return w( name )->getI( "hidden", 0 ); }
	static void select( const char* name, int on = 1 ) { w( name )->putI( "selected", on ); }
	static void clearChoices() {
		for ( int n = 1; n <= 12; n++ ) {
			select( ZTmpStr( "ft%d", n ), 0 );
			select( ZTmpStr( "rd_ft%d", n ), 0 );
		}
		select( "dt1", 0 );
		select( "dt2", 0 );
	}
	static ZUIList* list() { return (ZUIList*)w( "dataList" ); }

	// A repository trace of f at n points over [0, end] with the properties.
	static KineticTrace* repoTrace( int n, double end, double ( *f )( double ), const char* props ) {
		KineticTrace* t = new KineticTrace( 1, n );
		for ( int k = 0; k < n; k++ ) {
			double time = end * k / ( n - 1 ), v = f( time );
			t->add( time, &v );
		}
		if ( props ) t->properties.putEncoded( props );
		projectData.add( t );
		return t;
	}
	// A collection of the traces, selected in the list (its row, or the
	// row of the trace `traceRow` when >= 0).
	static TraceCollection* selectCollection( std::vector<KineticTrace*> traces, int traceRow = -1 ) {
		ZTLVec<KineticTrace*> v;
		for ( KineticTrace* t : traces )
			v.add( t );
		// The traces are in the repository already: the collection names them.
		TraceCollection* c = new TraceCollection;
		for ( KineticTrace* t : traces )
			c->traceIds.add( t->properties.getI( "id", -1 ) );
		projectData.add( c );
		list()->reset();
		ListItem* row = list()->addItem( c, REPO_ROW_COLLECTION );
		ListItem* chosen = row;
		for ( size_t i = 0; i < traces.size(); i++ ) {
			ListItem* r = list()->addItem( traces[i], REPO_ROW_TRACE, row->itemId );
			if ( (int)i == traceRow ) chosen = r;
		}
		list()->setSelectedListItem( chosen, 0 );
		return c;
	}

	// A = B with one master observed in A and B over [0, 10], `members`
	// series members in A, A measured as the two exponentials (101 points).
	static KineticExperiment* experimentData( int members = 0 ) {
		EXPECT_TRUE( FitProject::mechanism( "A = B" ) );
		KineticExperiment* e = FitProject::experiment( { "A", "B" }, 10.0 );
		for ( int m = 0; m < members; m++ ) {
			PMutexLock guard( kSystem.simulationLock );
			kSystem.addSeriesExperiment( 0, kSystem.reagentFindByName( "A" ), 0, 0 );
		}
		FitProject::table();
		FitProject::data( e, 0, 101, 10.0, twoExp );
		FitProject::simulate();
		experimentSelected = 0;
		w( "observableOptionsPanel" )->putI( "whichObservable", 0 );
		return e;
	}
};

// ---------------------------------------------------------------- set-up

TEST_F( AnalyticFit, FunctionAndDataTypeFromTheButtons ) {
	experimentData();
	struct Case {
		std::vector<const char*> selected;
		int funcType, dataType;
	} cases[] = {
	    { {}, 0, DT_SIMULATED },
	    { { "ft7", "ft3" }, 3, DT_SIMULATED },
	    { { "ft12", "dt2" }, 12, DT_EMPIRICAL },
	    { { "ft1", "dt1", "dt2" }, 1, DT_SIMULATED },
	    { { "rd_ft5" }, 0, DT_SIMULATED }, // the repository's buttons are not the panel's
	};
	for ( const Case& c : cases ) {
		clearChoices();
		for ( const char* name : c.selected )
			select( name );
		FitData fit;
		fit.fitSystem = &fitSystem;
		fit.addParameter( "old", 1, 0, CT_NONE );
		fit.contextsReady = 1;
		setupFitDataForAnalyticFit( fit, nullptr );
		EXPECT_EQ( c.funcType, fit.fitFuncType ) << c.selected.size();
		EXPECT_EQ( c.dataType, fit.dataToFit ) << c.selected.size();
		EXPECT_EQ( 0, fit.paramCountAll() );
		EXPECT_EQ( 0, fit.contextsReady );
		fit.fitSystem = nullptr;
	}
}

TEST_F( AnalyticFit, TheSelectedSeriesIsCopiedWithItsIdsAndTheChosenObservable ) {
	experimentData( 2 );
	w( "observableOptionsPanel" )->putI( "whichObservable", 1 );
	experimentSelected = 2; // a member: the whole series is taken
	globalFit.fitSystem = &fitSystem;
	setupFitDataForAnalyticFit( globalFit, nullptr );
	ASSERT_EQ( 3, fitSystem.experiments.count );
	for ( int i = 0; i < 3; i++ ) {
		KineticExperiment* c = fitSystem.experiments.items[i];
		EXPECT_EQ( kSystem.experiments.items[i]->id, c->id );
		EXPECT_EQ( 0, c->fitContext.fitObservable[0] ) << i;
		EXPECT_EQ( 1, c->fitContext.fitObservable[1] ) << i;
	}
	EXPECT_EQ( kSystem.reactionCount(), fitSystem.reactionCount() );
}

TEST_F( AnalyticFit, RepositoryTracesBecomeAMasterAndSeriesMembers ) {
	KineticTrace* a = repoTrace( 11, 5.0, twoExp, "concentration=1.5 source=runs.txt" );
	KineticTrace* b = repoTrace( 21, 8.0, twoExp, "concentration=3" );
	KineticTrace* c = repoTrace( 11, 6.0, twoExp, nullptr ); // no concentration
	TraceCollection* coll = selectCollection( { a, b, c } );
	coll->properties.putEncoded( "concSeries=1 logX=1 fitTimeBegin=0.5 fitTimeEnd=7" );
	select( "rd_ft2" );
	repoFit.fitSystem = &repoSystem;
	repo_setupFitDataForAnalyticFit( repoFit );
	EXPECT_EQ( 2, repoFit.fitFuncType );
	EXPECT_EQ( DT_EMPIRICAL, repoFit.dataToFit );
	ASSERT_EQ( 3, repoSystem.experiments.count );
	KineticExperiment* master = repoSystem.experiments.items[0];
	char name[64];
	int length = (int)sizeof( name );
	EXPECT_STREQ( "runs.txt", master->properties.getS( "name", "", name, &length ) );
	EXPECT_EQ( 1, master->properties.getI( "concSeries", 0 ) );
	EXPECT_EQ( 1, master->properties.getI( "plotLogX", 0 ) );
	EXPECT_EQ( 0.5, master->properties.getD( "fitTimeBegin", 0 ) );
	EXPECT_EQ( 7.0, master->properties.getD( "fitTimeEnd", 0 ) )
	    << "the smaller of the end and the last time";
	EXPECT_EQ( 7.0, master->mixsteps[0].duration );
	const double series[] = { 1.5, 3.0, -1.0 };
	KineticTrace* data[] = { a, b, c };
	for ( int i = 0; i < 3; i++ ) {
		KineticExperiment* e = repoSystem.experiments.items[i];
		EXPECT_EQ( i == 0 ? -1 : master->id, e->slaveToExperimentId ) << i;
		EXPECT_EQ( 0, e->ownsMeasured ) << i;
		ASSERT_EQ( 1, e->measured.count ) << i;
		EXPECT_EQ( data[i], e->measured.items[0] ) << "the repository's trace, borrowed";
		EXPECT_EQ( 1, e->fitContext.fitObservable[0] ) << i;
		ASSERT_NE( nullptr, e->getSeriesParameterInfo() ) << i;
		EXPECT_EQ( series[i], e->getSeriesParameterInfo()->value ) << i;
	}
}

TEST_F( AnalyticFit, ASingleTraceWithoutConcentrationStartsAtMinusOne ) {
	KineticTrace* a = repoTrace( 11, 5.0, twoExp, nullptr );
	KineticTrace* b = repoTrace( 11, 9.0, twoExp, "concentration=2" );
	TraceCollection* coll = selectCollection( { a, b }, 0 ); // the row of a
	coll->properties.putEncoded( "logX=1" );
	clearChoices();
	repoFit.fitSystem = &repoSystem;
	repo_setupFitDataForAnalyticFit( repoFit );
	EXPECT_EQ( 0, repoFit.fitFuncType ) << "no button selected";
	ASSERT_EQ( 1, repoSystem.experiments.count );
	KineticExperiment* e = repoSystem.experiments.items[0];
	EXPECT_EQ( a, e->measured.items[0] );
	EXPECT_EQ( 1, e->properties.getI( "plotLogX", 0 ) ) << "the settings of the row's collection";
	EXPECT_EQ( 5.0, e->properties.getD( "fitTimeEnd", 0 ) );
	int count = 0;
	KineticParameterInfo* ic = repoSystem.paramGet( PI_INIT_COND, &count, 0, 0 );
	ASSERT_TRUE( ic && count > 0 );
	EXPECT_EQ( -1.0, ic[0].value );

	list()->reset(); // no selection: nothing is set up
	repo_setupFitDataForAnalyticFit( repoFit );
	EXPECT_EQ( 0, repoSystem.experiments.count );
}

// ---------------------------------------------------------------- the request

TEST_F( AnalyticFit, SwitchedOffPoolRestoresThePanelWithABox ) {
	experimentData();
	select( "ft2" );
	select( "dt2" );
	Vek_threadPool = 0;
	send( "type=Vek_PerformAnalyticFit" );
	pump();
	EXPECT_EQ( 0, hidden( "performAnalyticFit" ) );
	EXPECT_EQ( 1, hidden( "stopSingleFit" ) );
	EXPECT_EQ( 0, w( "performModelFit1" )->getI( "disabled", 0 ) );
	EXPECT_EQ( std::vector<std::string>{ "Background Tasks Off" }, boxes() );
	EXPECT_EQ( 0, countOthers( "Vek_DataFitComplete" ) );
	EXPECT_EQ( 0, modelFitOnWorker() );
}

TEST_F( AnalyticFit, NothingToFitIsAbortedBeforeTheEngine ) {
	experimentData();
	struct Case {
		const char* request;
		const char* button;
	} cases[] = {
	    { "type=Vek_PerformAnalyticFit", nullptr },         // no function chosen
	    { "type=Vek_PerformAnalyticFit repo=1", "rd_ft2" }, // no repository selection
	};
	for ( const Case& c : cases ) {
		clearChoices();
		if ( c.button ) select( c.button );
		others.clear();
		send( c.request );
		holdQueued( "Vek_FitAbortedByProgram" );
		EXPECT_EQ( 1, countOthers( "Vek_FitAbortedByProgram" ) ) << c.request;
		EXPECT_EQ( 0, hidden( "rd_performAnalyticFit" ) ) << c.request;
		EXPECT_EQ( 1, hidden( "rd_stopSingleFit" ) ) << c.request;
		EXPECT_EQ( 0, modelFitOnWorker() + repoFitOnWorker() ) << c.request;
		clearOthers();
	}
}

TEST_F( AnalyticFit, ARequestDuringAFitIsIgnoredUntilItsCompletion ) {
	// Without a pool the fit runs inside the request; its completion stays
	// queued, and until it is handled every request is refused.
	KineticTrace* a = repoTrace( 41, 10.0, twoExp, nullptr );
	selectCollection( { a } );
	select( "rd_ft2" );
	send( "type=Vek_PerformAnalyticFit repo=1" );
	EXPECT_EQ( 1, repoFitOnWorker() );
	EXPECT_EQ( 0, hidden( "rd_stopSingleFit" ) );
	experimentData();
	select( "ft2" );
	select( "dt2" );
	for ( const char* request : { "type=Vek_PerformAnalyticFit repo=1", "type=Vek_PerformAnalyticFit",
	                              "type=Vek_PerformModelFit domain=1" } ) {
		send( request );
		EXPECT_EQ( 1, holdQueued( "Vek_DataFitComplete" ) );
		EXPECT_EQ( 1, countOthers( "Vek_DataFitComplete" ) ) << request << ": refused";
	}
	EXPECT_EQ( 0, modelFitOnWorker() );
	dispatchHeld( "Vek_DataFitComplete" );
	EXPECT_EQ( 0, repoFitOnWorker() );
	EXPECT_EQ( 1, hidden( "rd_stopSingleFit" ) );
	clearOthers();
	send( "type=Vek_PerformAnalyticFit" );
	EXPECT_EQ( 1, modelFitOnWorker() ) << "accepted once the first completed";
	holdQueued( "Vek_DataFitComplete" );
	dispatchHeld( "Vek_DataFitComplete" );
	EXPECT_EQ( 0, modelFitOnWorker() );
}

TEST_F( AnalyticFit, PolynomialDegreeRefitsOnlyWhileThePolynomialIsChosen ) {
	struct Case {
		const char* button;
		const char* msg;
		int degree, refits;
	} cases[] = {
	    { "ft2", "type=Vek_PolynomialDegree val=4", 4, 0 },
	    { "ft9", "type=Vek_PolynomialDegree val=5", 5, 1 },
	    { "ft9", "type=Vek_PolynomialDegree val=2 repo=1", 2, 0 },
	    { "rd_ft9", "type=Vek_PolynomialDegree val=3 repo=1", 3, 1 },
	};
	for ( const Case& c : cases ) {
		clearChoices();
		select( c.button );
		send( c.msg );
		EXPECT_EQ( c.degree, Vek_fitPolynomialDegree ) << c.msg;
		EXPECT_EQ( (size_t)c.refits, countOf( "Vek_PerformAnalyticFit" ) ) << c.msg;
	}
}

TEST_F( AnalyticFit, TheRepositoryFittingPanelShowsAndHides ) {
	struct Case {
		const char* msg;
		int hiddenAfter;
	} cases[] = {
	    { "type=Vek_ShowRawDataFitting set=1", 0 },    { "type=Vek_ShowRawDataFitting toggle=1", 1 },
	    { "type=Vek_ShowRawDataFitting toggle=1", 0 }, { "type=Vek_ShowRawDataFitting set=0", 1 },
	    { "type=Vek_ShowRawDataFitting", 0 },
	};
	for ( const Case& c : cases ) {
		{
			PMutexLock guard( repoSystem.simulationLock );
			repoSystem.newExperiment();
		}
		ZUI::factory( nullptr, "ZUIText" )->attachTo( w( "rd_fitResultsContainer_analytic" ) );
		w( "rd_fitResultTitle" )->putS( "text", "Fit Results" );
		others.clear();
		send( c.msg );
		holdQueued( "ZUIHide" );
		EXPECT_EQ( c.hiddenAfter, hidden( "rawDataFittingPanel" ) ) << c.msg;
		EXPECT_STREQ( c.hiddenAfter ? "aFit" : "Back", w( "repoFit" )->getS( "text", "" ) ) << c.msg;
		EXPECT_EQ( !c.hiddenAfter, w( "repoFit" )->getI( "selected", 0 ) ) << c.msg;
		EXPECT_EQ( c.hiddenAfter, repoSystem.experiments.count == 0 ) << c.msg;
		EXPECT_EQ( c.hiddenAfter, w( "rd_fitResultsContainer_analytic" )->headChild == nullptr ) << c.msg;
		EXPECT_EQ( c.hiddenAfter, countOthers( "ZUIHide" ) ) << c.msg;
		clearOthers();
	}
}

// ---------------------------------------------------------------- guesses

TEST_F( AnalyticFit, GuessesEvaluateToTheFamilyInClosedForm ) {
	experimentData();
	select( "ft2" );
	select( "dt2" );
	send( "type=Vek_UpdateAnalyticFit" );
	EXPECT_EQ( 0u, countOf( "Vek_EvaluateAnalyticGuesses" ) ) << "no dialog: nothing";
	send( "type=Vek_DisplayAnalyticFitGuesses" );
	pump();
	ZUI* panel = w( "analyticFitGuesses" );
	ASSERT_NE( nullptr, panel );
	EXPECT_EQ( std::vector<std::string>{ "Analytic Fit Guesses" }, boxes() );
	EXPECT_EQ( 2, panel->getI( "fitFuncType", 0 ) );
	EXPECT_EQ( DT_EMPIRICAL, panel->getI( "fitDataType", 0 ) );
	std::vector<std::string> names;
	for ( ZUI* c = panel->headChild; c; c = c->nextSibling )
		if ( c->isS( "class", "ZUIText" ) ) names.push_back( c->getS( "text", "" ) );
	EXPECT_EQ( ( std::vector<std::string>{ "A1", "b1", "C" } ), names );

	const double A = 1.5, b = 0.7, C = 0.2;
	userDirectedFit.paramByName( "A1" )->initialValue = A;
	userDirectedFit.paramByName( "b1" )->initialValue = b;
	userDirectedFit.paramByName( "C" )->initialValue = C;
	send( "type=Vek_EvaluateAnalyticGuesses" );
	ASSERT_NE( nullptr, analyticFitEval );
	ASSERT_EQ( 101, analyticFitEval->cols );
	double sse = 0;
	for ( int k = 0; k < 101; k++ ) {
		double t = 10.0 * k / 100, model = A * exp( -b * t ) + C;
		EXPECT_NEAR( t, analyticFitEval->time[k], 1e-12 );
		EXPECT_NEAR( model, analyticFitEval->data[k], 1e-7 * model ) << k;
		sse += ( model - twoExp( t ) ) * ( model - twoExp( t ) );
	}
	EXPECT_NEAR( sse, analyticFitChi2, 1e-6 * sse );

	// Another function: the dialog is rebuilt on the new parameters.
	clearOthers();
	drain();
	select( "ft2", 0 );
	select( "ft3" );
	send( "type=Vek_UpdateAnalyticFit" );
	pump();
	EXPECT_EQ( 3, panel->getI( "fitFuncType", 0 ) );
	int fields = 0;
	for ( ZUI* c = panel->headChild; c; c = c->nextSibling )
		fields += c->isS( "class", "ZUIVar" );
	EXPECT_EQ( 5, fields );
	EXPECT_TRUE( boxes().empty() ) << "the open dialog is reused";

	// Left alone: a message of the repository's buttons, and every guesses
	// message while a worker owns the fit system.
	drain();
	send( "type=Vek_UpdateAnalyticFit repo=0" );
	EXPECT_EQ( 0u, countOf( "Vek_EvaluateAnalyticGuesses" ) );
	const int type = userDirectedFit.fitFuncType;
	const double chi2 = analyticFitChi2;
	globalFitHandedToWorker( 1 );
	select( "ft3", 0 );
	select( "ft4" );
	for ( const char* msg : { "type=Vek_UpdateAnalyticFit", "type=Vek_DisplayAnalyticFitGuesses",
	                          "type=Vek_EvaluateAnalyticGuesses" } ) {
		send( msg );
		EXPECT_EQ( type, userDirectedFit.fitFuncType ) << msg;
		EXPECT_EQ( chi2, analyticFitChi2 ) << msg;
		EXPECT_EQ( 0u, countOf( "Vek_EvaluateAnalyticGuesses" ) ) << msg;
	}
	globalFitHandedToWorker( 0 );
}

// ---------------------------------------------------------------- through the pool

// The fit's parameters against the two exponentials (fast term first).
void expectTrueRates( FitData& fit ) {
	ASSERT_EQ( 3, fit.fitFuncType );
	struct Expect {
		const char* name;
		double value;
	} expected[] = { { "A1", kA1 }, { "b1", kB1 }, { "A2", kA2 }, { "b2", kB2 }, { "C", kC } };
	for ( const Expect& x : expected ) {
		ParamInfo* p = fit.paramByName( x.name );
		ASSERT_NE( nullptr, p ) << x.name;
		EXPECT_NEAR( x.value, p->bestFitValue, 1e-5 * fabs( x.value ) ) << x.name;
	}
}

TEST_F( AnalyticFit, RepositoryTwoExponentialsGiveBackTheTrueRatesThroughThePool ) {
	KineticTrace* a = repoTrace( 201, 10.0, twoExp, nullptr );
	selectCollection( { a } );
	clearChoices();
	select( "rd_ft3" );
	g_pThreadPool = new ThreadPool();
	g_pThreadPool->alloc( 2 );
	send( "type=Vek_PerformAnalyticFit repo=1" );
	ASSERT_TRUE( waitUntil( [&] { return holdQueued( "Vek_DataFitComplete" ) == 1; } ) );
	dispatchHeld( "Vek_DataFitComplete" );
	EXPECT_EQ( 0, repoFitOnWorker() );
	expectTrueRates( repoFit );
}

// A fit of the two exponentials that ends without converging says so on
// its panel, the repository's and the experiment's alike (the fit runs on
// the main thread, no pool being there). One that stops at its guesses
// (no iteration allowed) has no result: the panel's status line says why.
// One that stops at its iteration limit shows its result with that note.
// A fit that converges clears the status line.
TEST_F( AnalyticFit, AFitThatDoesNotConvergeSaysSoOnItsPanel ) {
	const char* atStart = "Fit not computed: the fit stopped at its starting values (max iterations), which "
	                      "are not the minimum.";
	const char* limit = "Not converged: stopped at the iteration limit\n";
	struct Case {
		const char* what;
		int repo, itmax;
		const char* status;
		int shown;
		const char* note; // in the result's text, or nullptr for none
	} cases[] = {
	    { "repository, no iteration", 1, 0, atStart, 0, nullptr },
	    { "repository, the iteration limit", 1, 2, "", 1, limit },
	    { "repository, no iteration again", 1, 0, atStart, 0, nullptr },
	    { "repository, converged", 1, 500, "", 1, nullptr },
	    { "experiment, no iteration", 0, 0, atStart, 0, nullptr },
	    { "experiment, the iteration limit", 0, 2, "", 1, limit },
	};
	KineticTrace* a = repoTrace( 101, 10.0, twoExp, nullptr );
	selectCollection( { a } );
	experimentData();
	clearChoices();
	select( "rd_ft3" );
	select( "ft3" );
	select( "dt2" );
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		Vek_fitLevmarMaxIter = c.itmax;
		send( c.repo ? "type=Vek_PerformAnalyticFit repo=1" : "type=Vek_PerformAnalyticFit" );
		pump();
		const char* P = c.repo ? "rd_" : "";
		EXPECT_STREQ( c.status, w( ZTmpStr( "%sfitStatus", P ) )->getS( "text", "?" ) );
		EXPECT_EQ( !c.shown, hidden( ZTmpStr( "%sfitResultPanel", P ) ) );
		if ( c.shown ) {
			const std::string text = w( c.repo ? "rFitResults0" : "aFitResults0" )->getS( "text", "" );
			EXPECT_EQ( c.note != nullptr, text.find( limit ) != std::string::npos ) << text;
		}
	}
	EXPECT_EQ( 0, repoFitOnWorker() );
	EXPECT_EQ( 0, modelFitOnWorker() );
}

// ---------------------------------------------------------------- other units of signal and time

// y = 0.6 e^(-5t) + 0.4 e^(-0.5t) + 0.1 at 101 points over 10 s plus a fixed
// pseudo-noise of sd 0.005 (seeded), in the unit 1.
struct TwoExpTrace {
	std::vector<double> t, y;
	TwoExpTrace() {
		std::mt19937 gen( 78 );
		std::normal_distribution<double> noise( 0.0, 0.005 );
		for ( int k = 0; k <= 100; k++ ) {
			t.push_back( 0.1 * k );
			y.push_back( 0.6 * exp( -5 * t.back() ) + 0.4 * exp( -0.5 * t.back() ) + 0.1 + noise( gen ) );
		}
	}
};

// The least-squares minimum of A1 e^(-b1 t) + A2 e^(-b2 t) + C through the
// trace in the unit 1 (A1, b1, A2, b2, C: the fast term first), solved to
// the limits of double with the analytic Jacobian of the plain model.
std::vector<double> twoExpMinimum( const TwoExpTrace& d ) {
	auto model = []( double* p, double* hx, double*, int, int N, void* a ) {
		const TwoExpTrace* d = static_cast<const TwoExpTrace*>( a );
		for ( int i = 0; i < N; i++ )
			hx[i] = p[0] * exp( -p[1] * d->t[i] ) + p[2] * exp( -p[3] * d->t[i] ) + p[4];
	};
	auto jac = []( double* p, double* J, int, int N, void* a ) {
		const TwoExpTrace* d = static_cast<const TwoExpTrace*>( a );
		for ( int i = 0; i < N; i++ ) {
			const double t = d->t[i], e1 = exp( -p[1] * t ), e2 = exp( -p[3] * t );
			double* row = J + 5 * i;
			row[0] = e1, row[1] = -p[0] * t * e1, row[2] = e2, row[3] = -p[2] * t * e2, row[4] = 1;
		}
	};
	std::vector<double> p = { 0.5, 4.0, 0.5, 0.4, 0.0 };
	double info[LM_INFO_SZ];
	const double opts[LM_OPTS_SZ] = { 1e-3, 1e-15, 1e-15, 0 };
	EXPECT_GE( dlevmar_der( model, jac, p.data(), d.y.data(), 5, (int)d.y.size(), 1000, opts, info, nullptr,
	                        nullptr, const_cast<TwoExpTrace*>( &d ) ),
	           0 );
	p.push_back( info[LEVMAR_INFO_ERR] );
	return p;
}

// The repository's "2 exponentials" of the trace written with the signal
// multiplied by S (1e-9 to 1e3) and the times by T (1e-9 to 1e9), each fitted
// from the family's own guesses through the pool: the values of the minimum
// in the unit 1 in the new units (amplitudes and offset times S, rates
// divided by T, chi-square times S^2), to 1e-5. With absolute stopping
// tests the small signals ended at their start ("small |e|", the guesses
// shown as the result) and the short times stopped with the rates short of
// the minimum.
TEST_F( AnalyticFit, RepositoryTwoExponentialsGiveTheSameValuesInEveryUnitOfSignalAndTime ) {
	const TwoExpTrace d;
	const std::vector<double> best = twoExpMinimum( d );
	ASSERT_NEAR( 5.0, best[1], 0.3 );
	ASSERT_NEAR( 0.5, best[3], 0.03 );
	struct Units {
		double S, T;
	};
	const Units rows[] = {
	    { 1, 1 },    { 1e-9, 1 }, { 1e-7, 1 }, { 1e-4, 1 },   { 1e3, 1 },     { 1, 1e-9 },
	    { 1, 1e-6 }, { 1, 1e4 },  { 1, 1e9 },  { 1e-9, 1e9 }, { 1e-9, 1e-9 }, { 1e3, 1e-9 },
	};
	g_pThreadPool = new ThreadPool();
	g_pThreadPool->alloc( 2 );
	for ( const Units& u : rows ) {
		SCOPED_TRACE( ::testing::Message() << "S = " << u.S << ", T = " << u.T );
		projectData.clear();
		KineticTrace* trace = new KineticTrace( 1, (int)d.t.size() );
		for ( size_t k = 0; k < d.t.size(); k++ ) {
			const double v = u.S * d.y[k];
			trace->add( u.T * d.t[k], &v );
		}
		projectData.add( trace );
		selectCollection( { trace } );
		clearChoices();
		select( "rd_ft3" );
		send( "type=Vek_PerformAnalyticFit repo=1" );
		ASSERT_TRUE( waitUntil( [&] { return holdQueued( "Vek_DataFitComplete" ) == 1; } ) );
		dispatchHeld( "Vek_DataFitComplete" );
		clearOthers();
		ASSERT_EQ( 0, repoFitOnWorker() );
		ASSERT_GE( repoFit.properties.getI( "fitReturnValue", -1 ), 0 );
		const std::string reason = repoFit.properties.getS( "fitStopReason", "" );
		const double expect[5] = { u.S * best[0], best[1] / u.T, u.S * best[2], best[3] / u.T,
		                           u.S * best[4] };
		const char* names[5] = { "A1", "b1", "A2", "b2", "C" };
		for ( int j = 0; j < 5; j++ ) {
			ParamInfo* p = repoFit.paramByName( names[j] );
			ASSERT_NE( nullptr, p ) << names[j];
			EXPECT_NEAR( 1.0, p->bestFitValue / expect[j], 1e-5 ) << names[j] << ", " << reason;
		}
		EXPECT_NEAR( 1.0, repoFit.chi2 / ( u.S * u.S * best[5] ), 1e-6 ) << reason;
	}
}

// The closed form of the fit, made to meet the test's thread at every
// evaluation: each call waits until the frame of the call before it was
// drawn, then computes while the next frame draws.
std::mutex handMutex;
std::condition_variable handChanged;
int handCalls = 0, handFrames = 0;
bool handStop = false;
FitFunc handReal = nullptr;

int handshakeFunc( const double* p, void* single, double* e ) {
	{
		std::unique_lock<std::mutex> lock( handMutex );
		handChanged.wait( lock, [] { return handFrames >= handCalls || handStop; } );
		handCalls++;
	}
	handChanged.notify_all();
	return handReal( p, single, e );
}

TEST_F( AnalyticFit, APlotFrameAtEveryEvaluationOfARunningFitGivesBackTheTrueRates ) {
	experimentData();
	select( "ft3" );
	select( "dt2" );
	ASSERT_TRUE( testGLWindow() );
	handCalls = handFrames = 0;
	handStop = false;
	handReal = fitFuncs[3];
	fitFuncs[3] = handshakeFunc;
	// However the test ends, the worker is let go and the table restored.
	struct Release {
		~Release() {
			{
				std::lock_guard<std::mutex> lock( handMutex );
				handStop = true;
			}
			handChanged.notify_all();
			if ( handReal ) fitFuncs[3] = handReal;
		}
	} release;
	g_pThreadPool = new ThreadPool();
	g_pThreadPool->alloc( 2 );
	send( "type=Vek_PerformAnalyticFit" );
	int frames = 0;
	for ( ;; ) {
		bool done = false;
		ASSERT_TRUE( waitUntil( [&] {
			{
				std::lock_guard<std::mutex> lock( handMutex );
				if ( handCalls > handFrames ) return true;
			}
			done = holdQueued( "Vek_DataFitComplete" );
			return done;
		} ) );
		if ( done ) break;
		viewExperimentPlotCallback( 0 );
		frames++;
		{
			std::lock_guard<std::mutex> lock( handMutex );
			handFrames++;
		}
		handChanged.notify_all();
	}
	{
		std::lock_guard<std::mutex> lock( handMutex );
		EXPECT_EQ( handCalls, frames ) << "one frame per evaluation";
	}
	EXPECT_GT( frames, 5 );
	dispatchHeld( "Vek_DataFitComplete" );
	EXPECT_EQ( 0, modelFitOnWorker() );
	expectTrueRates( globalFit );
	viewExperimentPlotCallback( 0 );
	glFinish();
	EXPECT_EQ( (GLenum)GL_NO_ERROR, glGetError() );
}

} // namespace

// ---------------------------------------------------------------- the result's export

namespace {

std::string fileText( const std::string& path ) {
	std::ifstream in( path );
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

// The value of the parameter in the report's table of Param, Value and
// StdErr ("" when it is not there).
std::string reportValue( const std::string& report, const char* name ) {
	size_t at = report.find( std::string( "\n" ) + name + "\t" );
	if ( at == std::string::npos ) return "";
	at += strlen( name ) + 2;
	return report.substr( at, report.find( '\t', at ) - at );
}

// The model fit's actions, which no analytic result shows.
const char* const kModelActions[] = { "acceptFit", "refineFit", "exportFit", "discardFit" };

} // namespace

// Each analytic result's Export shows with its result, enabled once the fit
// holds one and while no fit runs; the model fit's actions never show
// beside an analytic result; a reset hides the Export again.
TEST_F( AnalyticFit, EachResultsExportShowsWithItsResultAndNotWhileAFitRuns ) {
	const int savedIterations = Vek_fitLevmarMaxIter;
	KineticTrace* a = repoTrace( 101, 10.0, twoExp, nullptr );
	selectCollection( { a } );
	send( "type=Vek_ShowRawDataFitting set=1" ); // the repository's fitting panel open
	experimentData();
	clearChoices();
	for ( const char* b : { "ft3", "dt2", "rd_ft3" } )
		select( b );
	for ( const char* name : { "exportAnalyticFit", "rd_exportAnalyticFit" } )
		EXPECT_EQ( "hidden", state( name ) ) << name << " before a fit";
	EXPECT_STREQ( "fitResultActions", w( "exportAnalyticFit" )->getS( "group", "" ) );
	EXPECT_STREQ( "rd_fitResultActions", w( "rd_exportAnalyticFit" )->getS( "group", "" ) );

	struct Step {
		const char* what;
		const char* request; // nullptr: resetDatafit( 1 )
		int iterations;
		const char* whileRunning[2]; // the experiment's Export, the repository's, before the completion
		const char* after[2];        // once the completion and the results are handled
	} steps[] = {
	    { "the experiment's fit",
	      "type=Vek_PerformAnalyticFit",
	      500,
	      { "hidden", "hidden" },
	      { "shown", "hidden" } },
	    { "the repository's fit",
	      "type=Vek_PerformAnalyticFit repo=1",
	      500,
	      { "disabled", "hidden" },
	      { "shown", "shown" } },
	    { "the experiment's fit again",
	      "type=Vek_PerformAnalyticFit",
	      500,
	      { "disabled", "disabled" },
	      { "shown", "shown" } },
	    { "an experiment's fit not computed",
	      "type=Vek_PerformAnalyticFit",
	      0,
	      { "disabled", "disabled" },
	      { "hidden", "shown" } },
	    { "the reset", nullptr, 500, { "hidden", "hidden" }, { "hidden", "hidden" } },
	};
	for ( const Step& s : steps ) {
		SCOPED_TRACE( s.what );
		Vek_fitLevmarMaxIter = s.iterations;
		if ( s.request ) {
			// Without a pool the fit runs inside the request; its
			// completion waits in the queue.
			send( s.request );
			ASSERT_EQ( 1, holdQueued( "Vek_DataFitComplete" ) );
			EXPECT_EQ( s.whileRunning[0], state( "exportAnalyticFit" ) );
			EXPECT_EQ( s.whileRunning[1], state( "rd_exportAnalyticFit" ) );
			EXPECT_EQ( 1, w( "exportAnalyticFit" )->getI( "disabled", 0 ) ) << "no export while a fit runs";
			EXPECT_EQ( 1, w( "rd_exportAnalyticFit" )->getI( "disabled", 0 ) );
		} else {
			resetDatafit( 1 );
			EXPECT_EQ( "hidden", state( "exportAnalyticFit" ) ) << "hidden at once";
		}
		settle();
		EXPECT_EQ( s.after[0], state( "exportAnalyticFit" ) );
		EXPECT_EQ( s.after[1], state( "rd_exportAnalyticFit" ) );
		for ( const char* action : kModelActions )
			EXPECT_EQ( "hidden", state( action ) ) << action << " beside an analytic result";
		clearOthers();
	}
	Vek_fitLevmarMaxIter = savedIterations;
}

// The experiment's Export writes the analytic fit of the experiment's data
// (globalFit), the repository's that of the repository's data (repoFit),
// each after the save chooser's answer; the next chooser opens in the
// folder of that answer (a file not there before); a cancel writes nothing;
// a request while a fit runs is refused with one box and asks for no file.
// The repository's experiment has the id of the project's experiment: its
// report still names no experiment of the project.
TEST_F( AnalyticFit, EachExportWritesItsOwnFitsReportAfterTheChooser ) {
	const int savedInitialized = pythonInitialized, savedAvailable = pythonAvailable;
	pythonInitialized = 1;
	pythonAvailable = 0; // the figures are the road's; here the texts
	char tmpl[] = "exportXXXXXX";
	ASSERT_TRUE( mkdtemp( tmpl ) );
	char cwd[4096];
	ASSERT_TRUE( getcwd( cwd, sizeof( cwd ) ) );
	const std::string folder = std::string( cwd ) + "/" + tmpl;
	zFileDialogScriptClear();
	zFileDialogSetBackend( zFileDialogScripted );

	KineticTrace* a = repoTrace(
	    101, 10.0, []( double t ) { return 1.5 * exp( -0.8 * t ) + 0.2; }, nullptr );
	selectCollection( { a } );
	send( "type=Vek_ShowRawDataFitting set=1" );
	KineticExperiment* e = experimentData();
	clearChoices();
	for ( const char* b : { "ft3", "dt2", "rd_ft2" } )
		select( b );
	for ( const char* request : { "type=Vek_PerformAnalyticFit", "type=Vek_PerformAnalyticFit repo=1" } ) {
		send( request );
		settle();
	}
	ASSERT_EQ( "shown", state( "exportAnalyticFit" ) );
	ASSERT_EQ( "shown", state( "rd_exportAnalyticFit" ) );
	ASSERT_EQ( 1, repoSystem.experiments.count );
	ASSERT_EQ( e->id, repoSystem.experiments.items[0]->id ) << "the two systems number alike";

	struct Case {
		const char* button;
		const char* file;
		FitData* fit;
		std::string experiment;
		const char* function;
		std::vector<const char*> params;
	} cases[] = {
	    { "exportAnalyticFit",
	      "experiment.txt",
	      &globalFit,
	      "Experiment   : Exp1 (id=" + std::to_string( e->id ) + ")\n",
	      "Fit Function : 2 exponentials.\n",
	      { "A1", "b1", "A2", "b2", "C" } },
	    { "rd_exportAnalyticFit",
	      "repository.txt",
	      &repoFit,
	      "Experiment   : (None - Fitting Repository Data)\n",
	      "Fit Function : 1 exponential.\n",
	      { "A1", "b1", "C" } },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.button );
		const std::string path = folder + "/" + c.file;
		size_t asked = zFileDialogScriptRequests.size();
		zFileDialogScriptPush( 1, { path }, 1 );
		send( w( c.button )->getS( "sendMsg", "" ) );
		settle();
		ASSERT_EQ( asked + 1, zFileDialogScriptRequests.size() ) << "the chooser is asked";
		EXPECT_EQ( 0, zFileDialogScriptRequests.back().isOpen ) << "to save";
		const std::string report = fileText( path );
		ASSERT_FALSE( report.empty() ) << path;
		EXPECT_NE( std::string::npos, report.find( c.experiment ) ) << report;
		EXPECT_NE( std::string::npos, report.find( c.function ) ) << report;
		EXPECT_NE( std::string::npos, report.find( "\nchi = " ) ) << report;
		EXPECT_EQ( std::string::npos, report.find( "Fit to Model" ) ) << report;
		for ( const char* name : c.params ) {
			ParamInfo* p = c.fit->paramByName( name );
			ASSERT_NE( nullptr, p ) << name;
			EXPECT_NEAR( p->bestFitValue, atof( reportValue( report, name ).c_str() ),
			             1e-5 * fabs( p->bestFitValue ) + 1e-12 )
			    << name << "\n"
			    << report;
		}
		for ( const char* ext : { ".data.txt", ".fn.txt" } ) {
			std::string beside = path.substr( 0, path.size() - 4 ) + ext;
			EXPECT_FALSE( fileText( beside ).empty() ) << beside;
		}
		EXPECT_TRUE( boxes().empty() );
		// The next chooser opens in the folder of this one's answer.
		zFileDialogScriptPush( 0, {}, 0 );
		send( w( c.button )->getS( "sendMsg", "" ) );
		settle();
		ASSERT_EQ( asked + 2, zFileDialogScriptRequests.size() );
		std::string start = zFileDialogScriptRequests.back().folder;
		while ( start.size() > 1 && start.back() == '/' )
			start.pop_back();
		EXPECT_EQ( folder, start );
	}
	// The cancels above wrote nothing beside the two exports' files.
	int count = 0;
	if ( DIR* d = opendir( folder.c_str() ) ) {
		while ( dirent* f = readdir( d ) )
			count += f->d_name[0] != '.';
		closedir( d );
	}
	EXPECT_EQ( 6, count ) << "two reports, their data and fitted functions";

	// While a fit runs the Export is refused with one box and no chooser.
	size_t asked = zFileDialogScriptRequests.size();
	globalFitHandedToWorker( 1 );
	for ( const char* button : { "exportAnalyticFit", "rd_exportAnalyticFit" } ) {
		clearOthers();
		send( w( button )->getS( "sendMsg", "" ) );
		settle();
		EXPECT_EQ( std::vector<std::string>{ "Failed Export" }, boxes() ) << button;
	}
	globalFitHandedToWorker( 0 );
	EXPECT_EQ( asked, zFileDialogScriptRequests.size() );

	zFileDialogSetBackend( nullptr );
	zFileDialogScriptClear();
	pythonInitialized = savedInitialized;
	pythonAvailable = savedAvailable;
	globalFit.fitSystem = nullptr;
	system( ( "rm -rf '" + folder + "'" ).c_str() );
}
