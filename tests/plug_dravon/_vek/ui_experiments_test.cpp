// Tests of the experiment editor: the build as a table of projects (the list
// commands, tabs, panels, the section builders in order through recording
// stand-ins, the group switches), new, copy and delete (refused during a fit,
// series re-mastered with their scale and offset constants, the selection
// after a deletion) each while the worker pool simulates the same system,
// and the experiment-wide settings: selection, integrator tolerance,
// exclusion from global fits and the description.
#include "ui_experiments.h"

#include "_vek.h"
#include "_vek_project.h"
#include "kineticbase_util.h"
#include "queuedmessages.h"
#include "ui_chiscape.h"
#include "ui_controlpanel.h"
#include "ui_expconc.h"
#include "ui_expsections.h"
#include "vek_chiscape_data.h"
#include "vek_series.h"
#include "vek_threadpool.h"
#include "waituntil.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "zui_texteditor.h"
#include "zuifixture.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

// ---------------------------------------------------------------- recording builders

std::vector<std::string> calls;

std::string call( const char* what, int i ) {
	return std::string( what ) + "(" + std::to_string( i ) + ")";
}
void recPlotOptions( ZUI*, int i ) {
	calls.push_back( call( "plotOptions", i ) );
}
void recFitWeight( ZUI*, int i ) {
	calls.push_back( call( "fitWeightField", i ) );
}
void recSingleMolecule( ZUI*, int i ) {
	calls.push_back( call( "singleMolecule", i ) );
}
void recMixsteps( ZUI*, int i ) {
	calls.push_back( call( "mixsteps", i ) );
}
void recTitration( ZUI*, int i ) {
	calls.push_back( call( "titration", i ) );
}
void recExportSim( ZUI*, int i ) {
	calls.push_back( call( "exportSimPanel", i ) );
}
void recGenData( ZUI*, int i ) {
	calls.push_back( call( "genDataPanel", i ) );
}
void recEndpoint( ZUI*, int i ) {
	calls.push_back( call( "endpointPanel", i ) );
}
void recObservables( ZUI*, int i ) {
	calls.push_back( call( "observables", i ) );
}
// A plot panel holding its plot, as the plot panel's builder makes them.
ZUI* recPlotPanel( KineticExperiment*, int i, int withMaximize ) {
	calls.push_back( call( "plotPanel", i ) );
	EXPECT_EQ( 1, withMaximize );
	ZUI* panel = ZUI::factory( ZTmpStr( "Vek_ExperimentPlotPanel%d", i ), "ZUIPanel" );
	ZUI* plot = ZUI::factory( ZTmpStr( "Vek_ExperimentPlot%d", i ), "ZUIPanel" );
	plot->putS( "panelColor", "plotBackground" );
	plot->attachTo( panel );
	return panel;
}

void noScroll( int ) {}
void nothing() {}
void noFitResults( FitData& ) {}
std::vector<int> resets; // resetDatafit's arguments
void recResetDatafit( int all ) {
	resets.push_back( all );
}

// The builder calls of one master i, in panel order.
std::vector<std::string> masterCalls( int i, bool equilibrium ) {
	std::vector<std::string> c = { call( "plotOptions", i ), call( "fitWeightField", i ),
	                               call( "singleMolecule", i ), call( "mixsteps", i ) };
	if ( equilibrium ) c.push_back( call( "titration", i ) );
	for ( const char* s : { "exportSimPanel", "genDataPanel", "endpointPanel", "observables", "plotPanel" } )
		c.push_back( call( s, i ) );
	return c;
}

// Every queued message, oldest first (owned by the caller).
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
// The queued messages' text forms.
std::vector<std::string> queuedTexts() {
	std::vector<ZHashTable*> q = takeQueued();
	std::vector<std::string> out;
	for ( ZHashTable* m : q )
		out.push_back( zuiMsgText( m ) );
	freeAll( q );
	return out;
}
int countWith( const std::vector<std::string>& texts, std::vector<std::string> fragments ) {
	int n = 0;
	for ( const std::string& t : texts ) {
		bool all = true;
		for ( const std::string& f : fragments )
			all = all && t.find( f ) != std::string::npos;
		n += all;
	}
	return n;
}

// ---------------------------------------------------------------- a fit task held on the pool

// A task named "fit" that runs until released: while it lives a fit is live.
struct HeldFit {
	std::mutex m;
	std::condition_variable cv;
	bool started = false, released = false;
	static void run( void* arg ) {
		HeldFit* h = static_cast<HeldFit*>( arg );
		std::unique_lock<std::mutex> lock( h->m );
		h->started = true;
		h->cv.notify_all();
		h->cv.wait( lock, [h] { return h->released; } );
	}
	static void keep( void* ) {}
	void release() {
		std::lock_guard<std::mutex> lock( m );
		released = true;
		cv.notify_all();
	}
};

// ---------------------------------------------------------------- the fixture

class ExperimentEditor : public ZUITree {
  public:
	ZUI* root = nullptr;
	ZUI* plots = nullptr;

	void SetUp() override {
		ZUITree::SetUp();
		calls.clear();
		resets.clear();
		ExperimentEditorBuilders b;
		b.plotOptions = recPlotOptions;
		b.fitWeightField = recFitWeight;
		b.singleMolecule = recSingleMolecule;
		b.mixsteps = recMixsteps;
		b.titration = recTitration;
		b.exportSimPanel = recExportSim;
		b.genDataPanel = recGenData;
		b.endpointPanel = recEndpoint;
		b.observables = recObservables;
		b.plotPanel = recPlotPanel;
		experimentEditorBuilders = b;
		ControlPanelBuilders c = defaultControlPanelBuilders();
		c.chiscapeListCreate = noScroll;
		c.viewDataCreate = noScroll;
		c.viewModelCSCreate = nothing;
		c.plotsLayout = nothing;
		c.updateModelFitResults = noFitResults;
		c.resetDatafit = recResetDatafit;
		c.viewModelRemove = nothing;
		c.viewDataRemove = nothing;
		c.chiscapeListRemove = nothing;
		controlPanelBuilders = c;

		root = makeRoot( 800, 600 );
		ZUI* tabPanel = make<ZUI>( "experimentsTabPanel", root, "ZUIPanel" );
		make<ZUI>( "experimentsTabs", tabPanel, "ZUIPanel" );
		make<ZUI>( "experimentControls", tabPanel, "ZUIPanel" );
		for ( const char* name : { "newExp", "copyExp", "delExp", "computeChiScape", "computeChiScape2" } )
			make<ZUI>( name, root, "ZUIButton" );
		make<ZUI>( "plotSingleExp", root, "ZUICheck" );
		make<ZUI>( "ratesDynamicTablePanel", root, "ZUIPanel" );
		plots = make<ZUI>( "pluginPanel", root, "ZUIPanel" );
		gPluginPanel = plots;

		clearSystem();
		projectOptions.clear();
		experimentSelected = -1;
		modelValid = 1;
		bDisplayChiscape = 0;
		gChiScapeData.clear();
	}
	void TearDown() override {
		stopPool();
		viewExperimentsRemove();
		experimentEditorBuilders = defaultExperimentEditorBuilders();
		controlPanelBuilders = defaultControlPanelBuilders();
		gPluginPanel = nullptr;
		clearSystem();
		projectOptions.clear();
		experimentSelected = -1;
		modelValid = 0;
		ZUITree::TearDown();
	}

	static void clearSystem() {
		PMutexLock guard( kSystem.simulationLock );
		kSystem.clear();
	}

	// ---- building projects (each under the simulation lock)

	// The mechanism A = B, rates 2 and 1.
	static void mechanism() {
		PMutexLock guard( kSystem.simulationLock );
		kSystem.clear();
		ASSERT_EQ( 1, kSystem.reactionsAddByFullText( "A = B" ) );
	}
	// A master with the observable "B" and `members` - 1 further series
	// members (a concentration series of A); returns the master's index.
	static int addMaster( int members = 1 ) {
		PMutexLock guard( kSystem.simulationLock );
		KineticExperiment* e = kSystem.newExperiment();
		e->observableInstructions.add( strdup( "B" ) );
		e->observableErrorResize();
		e->mixsteps[0].duration = 5.0;
		int index = kSystem.experiments.count - 1;
		for ( int m = 1; m < members; m++ )
			kSystem.addSeriesExperiment( index, kSystem.reagentFindByName( "A" ), 0, 0 );
		return index;
	}
	// Names, parameter table with A at 1 everywhere, compiled code.
	static void finish() {
		renameExperiments( kSystem );
		PMutexLock guard( kSystem.simulationLock );
		kSystem.allocParameterInfo( nullptr );
		kSystem.paramSetReactionRate( 0, 2.0 );
		kSystem.paramSetReactionRate( 1, 1.0 );
		for ( int i = 0; i < kSystem.experiments.count; i++ )
			kSystem.paramSetIC( i, kSystem.reagentFindByName( "A" ), 1.0 + i );
		kSystem.compile();
	}
	// The series constants of the master switched on, each member's given
	// its own value: scale 10 * ordinal + member, offset 100 * ordinal + member.
	static void seriesConstants( int master ) {
		KineticExperiment* e = kSystem.experiments.items[master];
		ASSERT_EQ( 0, setSeriesScaling( e, 1 ) );
		ASSERT_EQ( 0, setSeriesOffset( e, 1 ) );
		PMutexLock guard( kSystem.simulationLock );
		kSystem.allocParameterInfo( nullptr );
		kSystem.compile();
		int o = e->getMasterExperimentOrdinal( nullptr );
		ZTLVec<KineticExperiment*> series;
		e->getSeries( series, 1 );
		for ( int s = 0; s < series.count; s++ ) {
			const char* suffix = getExperimentSeriesSuffix( s );
			KineticParameterInfo* scale = kSystem.paramGetByName( ZTmpStr( "scale_%d%s", o, suffix ) );
			KineticParameterInfo* offset = kSystem.paramGetByName( ZTmpStr( "offset_%d%s", o, suffix ) );
			ASSERT_TRUE( scale && offset ) << o << suffix;
			scale->value = 10.0 * o + s;
			offset->value = 100.0 * o + s;
		}
	}
	static double param( const char* name ) {
		KineticParameterInfo* p = kSystem.paramGetByName( name );
		return p ? p->value : NAN;
	}
	static std::string name( int i ) {
		return kineticTableText( kSystem.experiments.items[i]->properties, "name", "" );
	}

	// ---- the pool simulating kSystem

	void startPool() {
		gMultiThreaded = 1;
		g_pThreadPool = new ThreadPool();
		g_pThreadPool->alloc( 2 );
	}
	void stopPool() {
		if ( !g_pThreadPool ) return;
		waitPoolIdle();
		delete g_pThreadPool;
		g_pThreadPool = nullptr;
		fitRequest.store( 0 );
	}
	static void waitPoolIdle() {
		ASSERT_TRUE( waitUntil( [] { return g_pThreadPool->taskCount( nullptr, nullptr, nullptr ) == 0; } ) );
	}
	// Every experiment dirty and a "simulate" task on its way; returns once
	// the task has taken the experiments (the command that follows meets it
	// simulating or just done).
	static void simulateAll() {
		kSystem.simulationStatusMarkDirty( nullptr );
		ASSERT_EQ( 1, TP_REQUEST_simulate( &kSystem ) );
		ASSERT_TRUE( waitUntil(
		    [] { return kSystem.simulationStatusGet( kSystem.experiments.items[0] ) != KSS_QUEUED; } ) );
	}

	// ---- messages

	// Delivers a message written as text at once (what it queues stays queued).
	static void now( const char* text ) {
		ZHashTable* m = new ZHashTable( 16 );
		m->putEncoded( text );
		zMsgDispatchNow( m );
	}

	// ---- the built editor

	static std::vector<std::string> tabTexts() {
		std::vector<std::string> out;
		ZUI* tabs = ZUI::zuiFindByName( "experimentsTabs" );
		for ( ZUI* c = tabs->headChild; c; c = c->nextSibling )
			out.push_back( c->getS( "text", "" ) );
		return out;
	}
	static int flag( const char* widget, const char* key ) {
		ZUI* z = ZUI::zuiFindByName( widget );
		return z ? z->getI( key, 0 ) : -1;
	}
};

// ---------------------------------------------------------------- the build

TEST_F( ExperimentEditor, BuildAsATableOfProjects ) {
	struct Case {
		const char* what;
		std::vector<int> masters; // series size of each master
		std::vector<int> equilibrium, pulseChase;
		int dataOn; // a master whose hasObservableData is set, or -1
		int selected;
		// expected
		int newDisabled, copyDisabled, delDisabled, chiscapeDisabled, tabPanelHidden;
		std::vector<std::string> tabs;
		std::vector<int> panels;   // experiment indexes that get a panel
		int visiblePanel;          // -1 none
		std::vector<int> seriesOn; // panels whose series checks are enabled
	} cases[] = {
	    { "no experiments", {}, {}, {}, -1, -1, 0, 1, 1, 1, 1, {}, {}, -1, {} },
	    { "one", { 1 }, {}, {}, 0, -1, 0, 0, 0, 0, 0, { "1" }, { 0 }, 0, {} },
	    { "a five-member series", { 5 }, {}, {}, -1, 0, 0, 0, 0, 0, 0, { "1" }, { 0 }, 0, { 0 } },
	    { "an equilibrium and a pulse-chase experiment",
	      { 1, 1 },
	      { 0 },
	      { 1 },
	      1,
	      1,
	      0,
	      0,
	      0,
	      0,
	      0,
	      { "1", "2" },
	      { 0, 1 },
	      1,
	      {} },
	    { "a series between two masters",
	      { 1, 3, 1 },
	      {},
	      {},
	      -1,
	      4,
	      0,
	      0,
	      0,
	      0,
	      0,
	      { "1", "2", "3" },
	      { 0, 1, 4 },
	      4,
	      { 1 } },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		viewExperimentsRemove();
		mechanism();
		std::vector<int> masterIndex;
		for ( int members : c.masters )
			masterIndex.push_back( addMaster( members ) );
		for ( int k : c.equilibrium )
			kSystem.experiments.items[masterIndex[(size_t)k]]->properties.putI( "isEquilibrium", 1 );
		for ( int k : c.pulseChase )
			kSystem.experiments.items[masterIndex[(size_t)k]]->properties.putI( "isPulseChase", 1 );
		if ( c.dataOn >= 0 )
			kSystem.experiments.items[masterIndex[(size_t)c.dataOn]]->properties.putI( "hasObservableData",
			                                                                           1 );
		finish();
		experimentSelected = c.selected;
		calls.clear();
		drain();

		viewExperimentsCreate();

		EXPECT_EQ( c.newDisabled, flag( "newExp", "disabled" ) );
		EXPECT_EQ( c.copyDisabled, flag( "copyExp", "disabled" ) );
		EXPECT_EQ( c.delDisabled, flag( "delExp", "disabled" ) );
		EXPECT_EQ( c.chiscapeDisabled, flag( "computeChiScape", "disabled" ) );
		EXPECT_EQ( c.chiscapeDisabled, flag( "computeChiScape2", "disabled" ) );
		EXPECT_EQ( c.tabPanelHidden, flag( "experimentsTabPanel", "hidden" ) );
		EXPECT_EQ( c.tabs, tabTexts() );

		std::vector<std::string> expectedCalls;
		for ( int i : c.panels ) {
			bool eq = kSystem.experiments.items[i]->properties.getI( "isEquilibrium", 0 ) != 0;
			std::vector<std::string> m = masterCalls( i, eq );
			expectedCalls.insert( expectedCalls.end(), m.begin(), m.end() );
			ZUI* panel = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPanel%d", i ) );
			ASSERT_NE( nullptr, panel ) << i;
			EXPECT_EQ( i == c.visiblePanel ? 0 : 1, panel->hidden ) << i;
			EXPECT_EQ( i == c.visiblePanel ? 1 : 0,
			           flag( ZTmpStr( "Vek_ExperimentTabButton%d", i ), "selected" ) );
			EXPECT_TRUE( panel->isS( "group", "experimentPanels" ) );
			EXPECT_EQ( panel->parent, ZUI::zuiFindByName( "experimentControls" ) );
			ZUI* plot = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPlotPanel%d", i ) );
			ASSERT_NE( nullptr, plot );
			EXPECT_EQ( plots, plot->parent ) << "the plot panel sits in the plot area";
			bool seriesOn = std::find( c.seriesOn.begin(), c.seriesOn.end(), i ) != c.seriesOn.end();
			EXPECT_EQ( seriesOn ? 0 : 1, flag( ZTmpStr( "seriesScaling%d", i ), "disabled" ) ) << i;
			EXPECT_EQ( seriesOn ? 0 : 1, flag( ZTmpStr( "seriesOffset%d", i ), "disabled" ) ) << i;
			ZUI* tab = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentTabButton%d", i ) );
			EXPECT_NE( std::string::npos,
			           std::string( tab->getS( "sendMsgOnSelect", "" ) )
			               .find( ZTmpStr( "type=Vek_ExperimentSelect expNum=%d", i ).s ) );
		}
		EXPECT_EQ( expectedCalls, calls );
		// Series members get no widgets of their own.
		for ( int i = 0; i < kSystem.experiments.count; i++ ) {
			if ( kSystem.experiments.items[i]->slaveToExperimentId != -1 ) {
				EXPECT_EQ( nullptr, ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPanel%d", i ) ) );
			}
		}

		std::vector<std::string> q = queuedTexts();
		int d = c.dataOn < 0 ? 1 : 0;
		EXPECT_EQ( 1, countWith( q, { "toZUIGroup=SSEDisplay", "key=hidden", ZTmpStr( "val=%d", d ).s } ) );
		EXPECT_EQ( 1, countWith( q, { "toZUIGroup=multifit", "key=disabled", ZTmpStr( "val=%d", d ).s } ) );
		EXPECT_EQ( 1, countWith( q, { "toZUIGroup=chiScape", "key=hidden", "val=0" } ) );
		EXPECT_EQ( 1, countWith( q, { "toZUIGroup=chiScapeHasData", "val=1" } ) );
		EXPECT_EQ( 1, countWith( q, { "toZUIGroup=chiScapePlotListUI", "val=1" } ) );
		EXPECT_EQ( 1, countWith( q, { "toZUIGroup=chiScapeView", "val=1" } ) );
		EXPECT_EQ( 1, countWith( q, { "toZUI=computeChiScape2", "key=disabled",
		                              ZTmpStr( "val=%d", c.chiscapeDisabled ).s } ) );
		for ( const char* w : { "displayAFitGuesses", "devOnlyFittingOptions", "nlchi2" } )
			EXPECT_EQ( 1, countWith( q, { ZTmpStr( "toZUI=%s", w ).s, "key=hidden", "val=1" } ) ) << w;
		EXPECT_EQ( 1, countWith( q, { "toZUI=holdFixedUI", "key=hidden", "val=0" } ) );
	}
}

// With 256 experiments New and Copy are off, Delete on; the tolerance
// defaults follow the experiment's kind.
TEST_F( ExperimentEditor, BuildAtTheLimitAndToleranceDefaults ) {
	mechanism();
	int eq = addMaster();
	kSystem.experiments.items[eq]->properties.putI( "isEquilibrium", 1 );
	addMaster( 5 );
	while ( kSystem.experiments.count < VEK_MAX_EXPERIMENTS )
		addMaster();
	finish();
	viewExperimentsCreate();
	EXPECT_EQ( 1, flag( "newExp", "disabled" ) );
	EXPECT_EQ( 1, flag( "copyExp", "disabled" ) );
	EXPECT_EQ( 0, flag( "delExp", "disabled" ) );
	EXPECT_EQ( 0, flag( "experimentsTabPanel", "hidden" ) );
	std::vector<std::string> tabs = tabTexts();
	ASSERT_EQ( (size_t)VEK_MAX_EXPERIMENTS - 4, tabs.size() );
	EXPECT_EQ( "252", tabs.back() );
	EXPECT_EQ( 1e-4, kSystem.experiments.items[0]->properties.getD( "integratorErrorTolerance", 0 ) );
	EXPECT_EQ( 1e-8, kSystem.experiments.items[1]->properties.getD( "integratorErrorTolerance", 0 ) );
	ZUI* field = ZUI::zuiFindByName( "integratorErrorTol0" );
	ASSERT_NE( nullptr, field );
	EXPECT_EQ( 1e-4, field->getD( "val", 0 ) );
	EXPECT_EQ( 1e-12, field->getD( "rangeLow", 0 ) );
	EXPECT_TRUE( field->isS( "sendMsgOnEditComplete", "type=Vek_IntegratorErrorTolerance" ) );

	// The project's default applies where it is set; a stored value stays.
	viewExperimentsRemove();
	projectOptions.putD( "integratorErrorTolerance", 1e-6 );
	kSystem.experiments.items[6]->properties.putD( "integratorErrorTolerance", 3e-9 );
	kSystem.experiments.items[7]->properties.putS( "integratorErrorTolerance", nullptr );
	viewExperimentsCreate();
	EXPECT_EQ( 3e-9, kSystem.experiments.items[6]->properties.getD( "integratorErrorTolerance", 0 ) );
	EXPECT_EQ( 1e-6, kSystem.experiments.items[7]->properties.getD( "integratorErrorTolerance", 0 ) );

	// New and Copy refuse past the limit whatever sends them.
	experimentSelected = 7;
	drain();
	now( "type=Vek_NewExperiment" );
	now( "type=Vek_CopyExperiment" );
	EXPECT_EQ( VEK_MAX_EXPERIMENTS, kSystem.experiments.count );
	EXPECT_EQ( 0u, countOf( "Vek_ModelDirty" ) );

	// The concentration table's series edits meet the same limit: a master
	// without members may not grow a series of two.
	KineticExperiment* master = kSystem.experiments.items[7];
	EXPECT_EQ( 0, expContentSeriesLimitRefused( master, 1 ) );
	EXPECT_EQ( 1, expContentSeriesLimitRefused( master, 2 ) );
}

TEST_F( ExperimentEditor, RemoveKillsEveryWidgetAndRebuildRestoresThem ) {
	mechanism();
	addMaster();
	addMaster( 3 );
	finish();
	viewExperimentsCreate();
	for ( const char* n : { "Vek_ExperimentPanel1", "Vek_ExperimentTabButton1", "Vek_ExperimentPlotPanel1",
	                        "Vek_ExperimentDesc1", "integratorErrorTol1", "seriesScaling1" } )
		EXPECT_NE( nullptr, ZUI::zuiFindByName( n ) ) << n;
	now( "type=Vek_ExpViewRebuild" );
	EXPECT_NE( nullptr, ZUI::zuiFindByName( "Vek_ExperimentPanel1" ) );
	EXPECT_EQ( 2u, tabTexts().size() ) << "no tab twice after a rebuild";
	// A list emptied before its editor came down leaves nothing behind.
	clearSystem();
	viewExperimentsRemove();
	for ( const char* n : { "Vek_ExperimentPanel0", "Vek_ExperimentPanel1", "Vek_ExperimentTabButton1",
	                        "Vek_ExperimentPlotPanel1", "Vek_ExperimentDesc1" } )
		EXPECT_EQ( nullptr, ZUI::zuiFindByName( n ) ) << n;
}

// A command that takes series members out of the list before the editor
// comes down (a series cut to one value, a mechanism without the series'
// reagent) moves the masters after the series to lower indexes: the widgets
// of their old indexes, past the new end with a gap before them, go too.
// Else the editor shows a tab of an experiment that is gone, and a project
// opened next builds a plot panel under the name that a leftover holds (a
// fatal assertion).
TEST_F( ExperimentEditor, WidgetsPastAGapGoWhenTheListShrinks ) {
	const std::string saved = "expviews-gap.mec";
	const char* families[] = { "Vek_ExperimentPlotPanel%d", "Vek_ExperimentPanel%d",
	                           "Vek_ExperimentTabButton%d" };
	struct Case {
		const char* what;
		void ( *shrink )( ExperimentEditor& );
	} cases[] = {
	    { "the series cut to one value",
	      []( ExperimentEditor& ) {
		      now( ZTmpStr( "type=Vek_InitialConcSeriesEdit exp=0 which=%d seriesCount=1 val0=1",
		                    kSystem.reagentFindByName( "A" ) ) );
	      } },
	    { "the mechanism made again without the series' reagent",
	      []( ExperimentEditor& t ) {
		      t.make<ZUI>( "reactionText", t.root, "ZUIPanel" )->putS( "text", "B = C" );
		      now( "type=Vek_ReactionsUpdate" );
	      } },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		viewExperimentsRemove();
		if ( ZUI* old = ZUI::zuiFindByName( "reactionText" ) ) old->die();
		mechanism();
		addMaster( 3 ); // 0, its members 1 and 2
		addMaster();    // 3
		finish();
		experimentSelected = 0;
		viewExperimentsCreate();
		ASSERT_EQ( 1, modelSave( saved.c_str() ) );
		drain();

		c.shrink( *this );
		ASSERT_EQ( 2, kSystem.experiments.count );
		EXPECT_EQ( ( std::vector<std::string>{ "1", "2" } ), tabTexts() );
		for ( int i = 0; i < 4; i++ )
			for ( const char* f : families )
				EXPECT_EQ( i < 2, ZUI::zuiFindByName( ZTmpStr( f, i ) ) != nullptr ) << ZTmpStr( f, i ).s;
		drain();

		// The project saved before, its second master at 3 again.
		// Confirmed, as the question's OK sends it: the shrink was an edit.
		ZHashTable* open = new ZHashTable( 8 );
		open->putS( "type", "Vek_Open" );
		open->putS( "filespec", saved.c_str() );
		open->putI( "confirmed", 1 );
		zMsgDispatchNow( open );
		ASSERT_EQ( 4, kSystem.experiments.count );
		EXPECT_EQ( ( std::vector<std::string>{ "1", "2" } ), tabTexts() );
		for ( const char* f : families )
			EXPECT_NE( nullptr, ZUI::zuiFindByName( ZTmpStr( f, 3 ) ) ) << f;
		drain();
	}
	remove( saved.c_str() );
}

// The observable options panel ("aFit") lives under its row while shown and
// goes back to the experiment section whenever the editor comes down: a
// rebuild after it was closed (another experiment selected, a model edit)
// must not take it with the row, or every later "aFit" finds no panel.
TEST_F( ExperimentEditor, ARebuildKeepsTheObservableOptionsPanel ) {
	mechanism();
	addMaster();
	finish();
	ZUI* home = make<ZUI>( "experimentSectionBody", root, "ZUIPanel" );
	make<ZUI>( "observableOptionsPanel", home, "ZUIPanel" );
	experimentEditorBuilders.observables = expObservablesSectionCreate; // the row builder that moves it
	experimentSelected = 0;
	auto options = [] { return ZUI::zuiFindByName( "observableOptionsPanel" ); };
	auto underRow = [&] {
		ZUI* panel = ZUI::zuiFindByName( "Vek_ExperimentPanel0" );
		for ( ZUI* p = options() ? options()->parent : nullptr; p; p = p->parent )
			if ( p == panel ) return true;
		return false;
	};
	// Shown for row 0, as "aFit" leaves it before its rebuild.
	options()->putI( "whichObservable", 0 );
	options()->putI( "hidden", 0 );
	viewExperimentsCreate();
	ASSERT_TRUE( underRow() ) << "shown, it sits under its row";
	// Closed ("Back"), then the editor is built again, twice.
	options()->putI( "hidden", 1 );
	for ( int round = 0; round < 2; round++ ) {
		now( "type=Vek_ExpViewRebuild" );
		ASSERT_NE( nullptr, options() ) << "round " << round << ": the panel outlives the rows";
		EXPECT_EQ( home, options()->parent ) << round;
	}
	// Shown again: the next build puts it under its row again.
	options()->putI( "hidden", 0 );
	now( "type=Vek_ExpViewRebuild" );
	EXPECT_TRUE( underRow() );
	// Taken down while shown, it is kept as well.
	viewExperimentsRemove();
	ASSERT_NE( nullptr, options() );
	EXPECT_EQ( home, options()->parent );
}

// ---------------------------------------------------------------- new, copy, delete

TEST_F( ExperimentEditor, ListCommandsDoNothingWhileAFitIsLive ) {
	mechanism();
	addMaster( 2 );
	finish();
	experimentSelected = 0;
	startPool();
	HeldFit held;
	ASSERT_EQ( 1, g_pThreadPool->setTask( "fit", HeldFit::run, &held, HeldFit::keep, 0 ) );
	{
		std::unique_lock<std::mutex> lock( held.m );
		held.cv.wait( lock, [&] { return held.started; } );
	}
	drain();
	for ( const char* m :
	      { "type=Vek_NewExperiment", "type=Vek_CopyExperiment", "type=Vek_DeleteExperiment" } ) {
		SCOPED_TRACE( m );
		now( m );
		EXPECT_EQ( 2, kSystem.experiments.count );
		EXPECT_EQ( 0, experimentSelected );
		EXPECT_EQ( 0u, takeQueued().size() );
	}
	held.release();
	waitPoolIdle();
	now( "type=Vek_NewExperiment" );
	EXPECT_EQ( 3, kSystem.experiments.count ) << "once the fit is over";
}

TEST_F( ExperimentEditor, NewExperimentWhileThePoolSimulates ) {
	struct Case {
		int masters;
		int index; // of the new experiment
		const char* tab;
	} cases[] = { { 0, 0, "1" }, { 2, 3, "3" } };
	startPool();
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.masters );
		viewExperimentsRemove();
		mechanism();
		for ( int k = 0; k < c.masters; k++ )
			addMaster( k + 1 );
		finish();
		if ( c.masters ) simulateAll();
		drain();
		now( "type=Vek_NewExperiment" );
		waitPoolIdle();
		ASSERT_EQ( c.index + 1, kSystem.experiments.count );
		EXPECT_EQ( c.index, experimentSelected );
		EXPECT_EQ( -1, kSystem.experiments.items[c.index]->slaveToExperimentId );
		EXPECT_EQ( std::string( "Experiment " ) + c.tab, name( c.index ) );
		ZUI* tab = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentTabButton%d", c.index ) );
		ASSERT_NE( nullptr, tab );
		EXPECT_TRUE( tab->isS( "text", c.tab ) );
		EXPECT_NE( nullptr, kSystem.vmd ) << "compiled";
		std::vector<std::string> q = queuedTexts();
		EXPECT_EQ( 1, countWith( q, { "type=ZUISet", "key=selected", "val=1",
		                              ZTmpStr( "toZUI=Vek_ExperimentTabButton%d", c.index ).s } ) );
		EXPECT_EQ( 1, countWith( q, { "type=Vek_ModelDirty", ZTmpStr( "exp=%d", c.index ).s } ) );
	}
}

// A series copied whole: its copy is one new master with members, every
// scale and offset constant keeps its value under the new series number,
// suffixes past "z" included; the original keeps its own.
TEST_F( ExperimentEditor, CopyRemastersTheSeriesAndKeepsItsConstants ) {
	struct Case {
		const char* what;
		int members;                      // of the copied series (the second master)
		std::vector<const char*> checked; // suffixes checked
	} cases[] = {
	    { "three members", 3, { "a", "b", "c" } },
	    { "past z", 28, { "a", "z", "aa", "bb" } },
	};
	startPool();
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		viewExperimentsRemove();
		mechanism();
		addMaster();
		int master = addMaster( c.members );
		finish();
		seriesConstants( master );
		experimentSelected = master;
		int before = kSystem.experiments.count;
		simulateAll();
		drain();
		resets.clear();

		now( "type=Vek_CopyExperiment" );
		waitPoolIdle();

		ASSERT_EQ( before + c.members, kSystem.experiments.count );
		int copy = before;
		EXPECT_EQ( copy, experimentSelected );
		KineticExperiment* m = kSystem.experiments.items[copy];
		EXPECT_EQ( -1, m->slaveToExperimentId );
		for ( int s = 1; s < c.members; s++ )
			EXPECT_EQ( m->id, kSystem.experiments.items[copy + s]->slaveToExperimentId ) << s;
		EXPECT_EQ( 3, m->getMasterExperimentOrdinal( nullptr ) );
		EXPECT_EQ( "Experiment 3a", name( copy ) );
		EXPECT_EQ( ( std::vector<std::string>{ "1", "2", "3" } ), tabTexts() ) << "one tab for the copy";
		EXPECT_EQ( ( std::vector<int>{ 1, 1 } ), resets ) << "its own reset, then the teardown's";
		for ( const char* suffix : c.checked ) {
			int s = suffix[1] ? 26 * ( (int)strlen( suffix ) - 1 ) + ( suffix[0] - 'a' ) : suffix[0] - 'a';
			EXPECT_EQ( 20.0 + s, param( ZTmpStr( "scale_3%s", suffix ) ) ) << suffix;
			EXPECT_EQ( 200.0 + s, param( ZTmpStr( "offset_3%s", suffix ) ) ) << suffix;
			EXPECT_EQ( 20.0 + s, param( ZTmpStr( "scale_2%s", suffix ) ) ) << "the original keeps " << suffix;
			EXPECT_EQ( 200.0 + s, param( ZTmpStr( "offset_2%s", suffix ) ) ) << suffix;
			std::string expr = kSystem.experiments.items[copy + s]->observableInstructions.items[0];
			EXPECT_NE( std::string::npos, expr.find( std::string( "scale_3" ) + suffix ) ) << expr;
			EXPECT_NE( std::string::npos, expr.find( std::string( "offset_3" ) + suffix ) ) << expr;
			EXPECT_EQ( std::string::npos, expr.find( "_2" ) ) << expr;
		}
		EXPECT_EQ( 1u, countOf( "Vek_ModelDirty" ) );
	}
}

// Copy of an experiment without series constants, and of a member (its
// whole series is copied).
TEST_F( ExperimentEditor, CopyOfAPlainExperimentAndFromAMember ) {
	mechanism();
	int first = addMaster();
	addMaster( 2 );
	finish();
	kSystem.experiments.items[first]->properties.putS( "desc", "kept" );
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.paramSetIC( first, kSystem.reagentFindByName( "A" ), 7.5 );
	}
	experimentSelected = first;
	now( "type=Vek_CopyExperiment" );
	ASSERT_EQ( 4, kSystem.experiments.count );
	EXPECT_EQ( 3, experimentSelected );
	EXPECT_EQ( "Experiment 3", name( 3 ) );
	EXPECT_EQ( "kept", kineticTableText( kSystem.experiments.items[3]->properties, "desc", "" ) );
	EXPECT_EQ( 7.5, kSystem.paramGetIC( 3, kSystem.reagentFindByName( "A" ) ) )
	    << "initial conditions copied";
	experimentSelected = 2; // a member of the second series
	now( "type=Vek_CopyExperiment" );
	ASSERT_EQ( 6, kSystem.experiments.count );
	EXPECT_EQ( 4, experimentSelected );
	EXPECT_EQ( kSystem.experiments.items[4]->id, kSystem.experiments.items[5]->slaveToExperimentId );
	EXPECT_EQ( "Experiment 4b", name( 5 ) );
}

// Deleting a series: the series after it keep their constants' values
// under their new numbers, and the selection falls on the nearest master
// at or before it.
TEST_F( ExperimentEditor, DeleteKeepsTheFollowingConstantsAndSelectsTheNearestMaster ) {
	startPool();
	// Masters: 0 (series of 2), 2 (series of 3, constants), 5 (single), 6 (series of 2, constants).
	mechanism();
	addMaster( 2 );
	int second = addMaster( 3 );
	addMaster();
	int fourth = addMaster( 2 );
	finish();
	seriesConstants( second );
	seriesConstants( fourth );
	experimentSelected = 0;
	simulateAll();
	drain();

	now( "type=Vek_DeleteExperiment" );
	waitPoolIdle();

	ASSERT_EQ( 6, kSystem.experiments.count );
	EXPECT_EQ( 0, experimentSelected );
	EXPECT_EQ( "Experiment 1a", name( 0 ) );
	for ( int s = 0; s < 3; s++ ) {
		const char* suffix = getExperimentSeriesSuffix( s );
		EXPECT_EQ( 20.0 + s, param( ZTmpStr( "scale_1%s", suffix ) ) ) << suffix;
		EXPECT_EQ( 200.0 + s, param( ZTmpStr( "offset_1%s", suffix ) ) ) << suffix;
	}
	for ( int s = 0; s < 2; s++ ) {
		const char* suffix = getExperimentSeriesSuffix( s );
		EXPECT_EQ( 40.0 + s, param( ZTmpStr( "scale_3%s", suffix ) ) ) << suffix;
		EXPECT_EQ( 400.0 + s, param( ZTmpStr( "offset_3%s", suffix ) ) ) << suffix;
		std::string expr = kSystem.experiments.items[4 + s]->observableInstructions.items[0];
		EXPECT_NE( std::string::npos, expr.find( std::string( "scale_3" ) + suffix ) ) << expr;
	}
	EXPECT_TRUE( isnan( param( "scale_4a" ) ) ) << "no constant of a series that is gone";
	EXPECT_EQ( 1u, countOf( "Vek_ModelDirty" ) );

	struct Case {
		const char* what;
		int selected, count, selectedAfter;
	} cases[] = {
	    // Now: 0 (series of 3), 3 (single), 4 (series of 2).
	    { "the last master: back to the one before it, past no member", 4, 4, 3 },
	    { "the last one left but one", 3, 3, 0 },
	    { "the only master", 0, 0, -1 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		experimentSelected = c.selected;
		simulateAll();
		now( "type=Vek_DeleteExperiment" );
		waitPoolIdle();
		EXPECT_EQ( c.count, kSystem.experiments.count );
		EXPECT_EQ( c.selectedAfter, experimentSelected );
	}
	EXPECT_EQ( 1, flag( "experimentsTabPanel", "hidden" ) );
	drain();
	now( "type=Vek_DeleteExperiment" );
	EXPECT_EQ( 0u, takeQueued().size() ) << "nothing to delete";
}

TEST_F( ExperimentEditor, CopyScaleAndOffsetParamsStopsAtTheFirstMissingSuffix ) {
	ZHashTable table( 16 );
	SavedKineticParameterInfo a = { 1.5, 0, 1 }, b = { 2.5, 0, 0 }, d = { 9.0, 0, 0 };
	table.putB( "scale_2a", &a, (int)sizeof( a ) );
	table.putB( "offset_2b", &b, (int)sizeof( b ) );
	table.putB( "scale_2d", &d, (int)sizeof( d ) ); // after the gap at "c"
	copyScaleAndOffsetParams( table, 2, 5 );
	SavedKineticParameterInfo out = {};
	int len = (int)sizeof( out );
	ASSERT_TRUE( table.bgetb( "scale_5a", -1, nullptr, nullptr, 0, &out, &len ) );
	EXPECT_EQ( 1.5, out.value );
	EXPECT_EQ( 1, out.fitFlag );
	len = (int)sizeof( out );
	ASSERT_TRUE( table.bgetb( "offset_5b", -1, nullptr, nullptr, 0, &out, &len ) );
	EXPECT_EQ( 2.5, out.value );
	EXPECT_FALSE( table.has( "offset_5a" ) );
	EXPECT_FALSE( table.has( "scale_5d" ) );
	EXPECT_TRUE( table.has( "scale_2a" ) ) << "the source stays";
}

// ---------------------------------------------------------------- select and settings

TEST_F( ExperimentEditor, SelectTakesMastersOnly ) {
	mechanism();
	addMaster();
	addMaster( 3 );
	finish();
	viewExperimentsCreate();
	ZUI* single = ZUI::zuiFindByName( "plotSingleExp" );
	struct Case {
		const char* msg;
		int single;
		int selectedAfter;
		int flowMessages, resetsAfter, maximize;
	} cases[] = {
	    { "type=Vek_ExperimentSelect expNum=1", 0, 1, 2, 1, 0 },
	    { "type=Vek_ExperimentSelect expNum=1", 1, 1, 2, 1, 1 },
	    { "type=Vek_ExperimentSelect expNum=0", 0, 0, 2, 2, 0 },
	    { "type=Vek_ExperimentSelect expNum=2", 0, 0, 0, 2, 0 }, // a member
	    { "type=Vek_ExperimentSelect expNum=4", 0, 0, 0, 2, 0 },
	    { "type=Vek_ExperimentSelect expNum=-1", 0, 0, 0, 2, 0 },
	    { "type=Vek_ExperimentSelect expNum=1x", 0, 0, 0, 2, 0 },
	    { "type=Vek_ExperimentSelect", 0, 0, 0, 2, 0 },
	};
	experimentSelected = 0;
	drain();
	resets.clear();
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.msg );
		single->putI( "selected", c.single );
		now( c.msg );
		EXPECT_EQ( c.selectedAfter, experimentSelected );
		EXPECT_EQ( (size_t)c.resetsAfter, resets.size() );
		std::vector<std::string> q = queuedTexts();
		EXPECT_EQ( c.flowMessages, countWith( q, { "toZUI=flowView" } ) );
		if ( c.flowMessages ) {
			EXPECT_EQ( 1, countWith( q, { "toZUI=flowView", "key=experiment",
			                              ZTmpStr( "val=%d", c.selectedAfter ).s } ) );
		}
		EXPECT_EQ( c.maximize, countWith( q, { "type=Vek_MaximizePlot", "plotType=0",
		                                       ZTmpStr( "id=%d", kSystem.experiments.items[1]->id ).s } ) );
	}
	EXPECT_EQ( ( std::vector<int>{ 0, 0 } ), resets ) << "a change of selection resets the data fit";
}

TEST_F( ExperimentEditor, IntegratorTolerance ) {
	mechanism();
	addMaster( 2 );
	finish();
	viewExperimentsCreate();
	experimentSelected = 0;
	KineticExperiment* e = kSystem.experiments.items[0];
	struct Case {
		const char* msg;
		double stored; // afterwards
		int dirty;     // "Vek_ModelDirty exp=0" queued
	} cases[] = {
	    { "type=Vek_IntegratorErrorTolerance val=1e-08", 1e-8, 0 }, // the default the build stored
	    { "type=Vek_IntegratorErrorTolerance val=2.5e-10", 2.5e-10, 1 },
	    { "type=Vek_IntegratorErrorTolerance val=2.5e-10", 2.5e-10, 0 },
	    { "type=Vek_IntegratorErrorTolerance val=nan", 2.5e-10, 0 },
	    { "type=Vek_IntegratorErrorTolerance val=inf", 2.5e-10, 0 },
	    { "type=Vek_IntegratorErrorTolerance val=abc", 2.5e-10, 0 },
	    { "type=Vek_IntegratorErrorTolerance", 2.5e-10, 0 },
	    { "type=Vek_IntegratorErrorTolerance val=1e-6", 1e-6, 1 },
	};
	drain();
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.msg );
		now( c.msg );
		EXPECT_EQ( c.stored, e->properties.getD( "integratorErrorTolerance", 0 ) );
		std::vector<std::string> q = queuedTexts();
		EXPECT_EQ( c.dirty, countWith( q, { "type=Vek_ModelDirty", "exp=0" } ) );
		EXPECT_EQ( (size_t)c.dirty, q.size() );
	}
	// From the field as the user leaves it: a table value.
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "Vek_IntegratorErrorTolerance" );
	m->putD( "val", 3e-7 );
	zMsgDispatchNow( m );
	EXPECT_EQ( 3e-7, e->properties.getD( "integratorErrorTolerance", 0 ) );
	EXPECT_EQ( 1u, countOf( "Vek_ModelDirty" ) );
	// Nothing selected: nothing stored.
	experimentSelected = -1;
	now( "type=Vek_IntegratorErrorTolerance val=1e-9" );
	EXPECT_EQ( 3e-7, e->properties.getD( "integratorErrorTolerance", 0 ) );
	EXPECT_EQ( 0u, takeQueued().size() );
}

TEST_F( ExperimentEditor, ExclusionCoversTheSeriesAndColoursThePlot ) {
	mechanism();
	addMaster();
	int series = addMaster( 3 );
	int eq = addMaster( 2 );
	kSystem.experiments.items[eq]->properties.putI( "isEquilibrium", 1 );
	finish();
	viewExperimentsCreate();
	drain();
	struct Case {
		int selected, val;
		std::vector<int> excluded; // indexes with excludeFromGlobalFits set afterwards
		const char* colour;        // of the selected plot
	} cases[] = {
	    { series, 1, { 1, 2, 3 }, "expGraphBackgroundExcluded" },
	    { eq, 1, { 1, 2, 3, 4 }, "expGraphBackgroundExcluded" }, // an equilibrium master counts alone
	    { series, 0, { 4 }, "plotBackground" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.selected );
		experimentSelected = c.selected;
		now( ZTmpStr( "type=Vek_ExcludeFromGlobalFits val=%d", c.val ) );
		std::vector<int> excluded;
		for ( int i = 0; i < kSystem.experiments.count; i++ )
			if ( kSystem.experiments.items[i]->properties.getI( "excludeFromGlobalFits", 0 ) )
				excluded.push_back( i );
		EXPECT_EQ( c.excluded, excluded );
		ZUI* plot = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPlot%d", c.selected ) );
		ASSERT_NE( nullptr, plot );
		EXPECT_TRUE( plot->isS( "panelColor", c.colour ) ) << plot->getS( "panelColor", "" );
		EXPECT_EQ( 0u, takeQueued().size() );
	}
	// The check shows the stored state after a rebuild.
	viewExperimentsRemove();
	experimentSelected = eq;
	viewExperimentsCreate();
	ZUI* panel = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPanel%d", eq ) );
	ZUI* check = nullptr;
	std::vector<ZUI*> stack = { panel };
	while ( !stack.empty() && !check ) {
		ZUI* z = stack.back();
		stack.pop_back();
		if ( z->isS( "text", "Exclude from Global Fitting" ) ) check = z;
		for ( ZUI* k = z->headChild; k; k = k->nextSibling )
			stack.push_back( k );
	}
	ASSERT_NE( nullptr, check );
	EXPECT_EQ( 1, check->getI( "selected", 0 ) );
}

// A description that looks like messages is stored as it stands, shown as it
// stands after a rebuild, and queues nothing.
TEST_F( ExperimentEditor, DescriptionStoredUnchanged ) {
	mechanism();
	addMaster();
	addMaster();
	finish();
	experimentSelected = 1;
	viewExperimentsCreate();
	const std::string text = "it's \"quoted\" \\ back; type=QuitApp; ;type=QuitApp;\nline 2 ' \\'";
	ZUITextEditor* editor = (ZUITextEditor*)ZUI::zuiFindByName( "Vek_ExperimentDesc1" );
	ASSERT_NE( nullptr, editor );
	EXPECT_TRUE( editor->isS( "sendMsg", "type=Vek_ExperimentDescEdit" ) );
	editor->putS( "text", text.c_str() );
	drain();
	editor->sendMsg( nullptr, 0 ); // the end of an edit, as the editor reports it
	std::vector<ZHashTable*> q = takeQueued();
	ASSERT_EQ( 1u, q.size() );
	zMsgDispatchNow( q[0] );
	EXPECT_EQ( text, kineticTableText( kSystem.experiments.items[1]->properties, "desc", "" ) );
	EXPECT_EQ( "", kineticTableText( kSystem.experiments.items[0]->properties, "desc", "" ) );
	EXPECT_EQ( 0u, takeQueued().size() ) << "nothing queued";
	now( "type=Vek_ExpViewRebuild" );
	drain();
	editor = (ZUITextEditor*)ZUI::zuiFindByName( "Vek_ExperimentDesc1" );
	ASSERT_NE( nullptr, editor );
	EXPECT_EQ( text, std::string( editor->getS( "text", "" ) ) );
	// A message without text empties it.
	now( "type=Vek_ExperimentDescEdit" );
	EXPECT_EQ( "", kineticTableText( kSystem.experiments.items[1]->properties, "desc", "" ) );
}

} // namespace
