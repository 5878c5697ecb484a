// Tests of the control panel's build and sync: the order of the builders
// (recording stand-ins), the sync table row by row through real dispatch, a
// file name that looks like messages shown as it stands, the scroll command
// and the two style toggles. Through the input layer: the sections, the
// ChiScape view and settings after Save, New and Open, the confirmations
// declined by Cancel and by the Escape key.
#include "ui_controlpanel.h"

#include "_vek.h"
#include "_vek_project.h"
#include "chiscapefixture.h"
#include "controlpanelinput.h"
#include "filedialog_native.h"
#include "namedinfiles.h"
#include "queuedmessages.h"
#include "ui_plotgrid.h"
#include "ui_chiscape.h"
#include "view_datalist.h"
#include "vek_chiscape_data.h"
#include "vek_options.h"
#include "vek_runsettings.h"
#include "vek_exp.h"
#include "vek_vars.h"
#include "zhostglobals.h"
#include "zui_var.h"
#include "ztmpstr.h"
#include "zwildcard.h"
#include "zuifixture.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

std::vector<std::string> calls;

void recChiscapeList( int y ) {
	calls.push_back( "chiscapeListCreate(" + std::to_string( y ) + ")" );
}
void recViewData( int y ) {
	calls.push_back( "viewDataCreate(" + std::to_string( y ) + ")" );
}
void recViewExperiments() {
	calls.push_back( "viewExperimentsCreate" );
}
void recViewModelCS() {
	calls.push_back( "viewModelCSCreate" );
}
void recPlotsLayout() {
	calls.push_back( "plotsLayout" );
}
void recModelFitResults( FitData& ) {
	calls.push_back( "updateModelFitResults" );
}
void recResetDatafit( int all ) {
	calls.push_back( "resetDatafit(" + std::to_string( all ) + ")" );
}
void recExperimentsRemove() {
	calls.push_back( "viewExperimentsRemove" );
}
void recModelRemove() {
	calls.push_back( "viewModelRemove" );
}
void recDataRemove() {
	calls.push_back( "viewDataRemove" );
}
void recChiscapeListRemove() {
	calls.push_back( "chiscapeListRemove" );
}

class ControlPanel : public ZUITree {
  public:
	ZUI* root = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		calls.clear();
		ControlPanelBuilders b;
		b.chiscapeListCreate = recChiscapeList;
		b.viewDataCreate = recViewData;
		b.viewExperimentsCreate = recViewExperiments;
		b.viewModelCSCreate = recViewModelCS;
		b.plotsLayout = recPlotsLayout;
		b.updateModelFitResults = recModelFitResults;
		b.resetDatafit = recResetDatafit;
		b.viewExperimentsRemove = recExperimentsRemove;
		b.viewModelRemove = recModelRemove;
		b.viewDataRemove = recDataRemove;
		b.chiscapeListRemove = recChiscapeListRemove;
		controlPanelBuilders = b;
		root = makeRoot( 800, 600 );
		clearSystem();
		projectOptions.clear();
		experimentSelected = -1;
		bDisplayChiscape = 0;
		lastModelFit.fitFuncType = FT_NONE;
		modelValid = 0;
	}
	void TearDown() override {
		controlPanelBuilders = defaultControlPanelBuilders();
		clearSystem();
		projectOptions.clear();
		ZUITree::TearDown();
	}
	static void clearSystem() {
		PMutexLock guard( kSystem.simulationLock );
		kSystem.clear();
	}
	// Delivers a message written as text at once.
	static void now( const char* text ) {
		ZHashTable* m = new ZHashTable( 16 );
		m->putEncoded( text );
		zMsgDispatchNow( m );
	}
	static void twoExperiments() {
		PMutexLock guard( kSystem.simulationLock );
		kSystem.reactionsAddByFullText( "A = B" );
		kSystem.newExperiment();
		kSystem.newExperiment();
	}
};

TEST_F( ControlPanel, CreateBuildsInOrderAndSelectsTheFirstExperiment ) {
	struct Case {
		const char* what;
		int experiments, selected, chiscapeShown, modelFit;
		std::vector<std::string> calls;
		int selects; // Vek_ExperimentSelect queued, with expNum
		int selectedAfter;
	} cases[] = {
	    { "no experiments",
	      0,
	      -1,
	      0,
	      1,
	      { "chiscapeListCreate(0)", "viewDataCreate(0)", "viewExperimentsCreate", "viewModelCSCreate",
	        "plotsLayout" },
	      0,
	      -1 },
	    { "none selected",
	      2,
	      -1,
	      0,
	      0,
	      { "chiscapeListCreate(0)", "viewDataCreate(0)", "viewExperimentsCreate", "viewModelCSCreate",
	        "plotsLayout" },
	      1,
	      0 },
	    { "second selected, a model fit, ChiScape shown",
	      2,
	      1,
	      1,
	      1,
	      { "chiscapeListCreate(0)", "viewDataCreate(0)", "viewExperimentsCreate", "viewModelCSCreate",
	        "plotsLayout", "updateModelFitResults" },
	      1,
	      1 },
	    { "a stale selection",
	      2,
	      7,
	      0,
	      0,
	      { "chiscapeListCreate(0)", "viewDataCreate(0)", "viewExperimentsCreate", "viewModelCSCreate",
	        "plotsLayout" },
	      1,
	      0 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		clearSystem();
		if ( c.experiments ) twoExperiments();
		calls.clear();
		drain();
		experimentSelected = c.selected;
		bDisplayChiscape = c.chiscapeShown;
		lastModelFit.fitFuncType = c.modelFit ? FT_MODEL : FT_NONE;
		createModelUI();
		EXPECT_EQ( c.calls, calls );
		EXPECT_EQ( c.selectedAfter, experimentSelected );
		EXPECT_EQ( 0, bDisplayChiscape );
		std::vector<ZHashTable*> q;
		while ( ZHashTable* m = zMsgDequeue() )
			q.push_back( m );
		int selects = 0, boundary = 0, chiscapeOff = 0;
		for ( ZHashTable* m : q ) {
			if ( m->isS( "type", "Vek_ExperimentSelect" ) ) {
				selects++;
				EXPECT_EQ( c.selectedAfter, m->getI( "expNum", -9 ) );
			}
			boundary += m->isS( "type", "Vek_UpdateChiScapeBoundaryTable" );
			chiscapeOff += m->isS( "type", "Vek_viewChiScape" ) && m->getI( "display", 1 ) == 0;
			delete m;
		}
		EXPECT_EQ( c.selects, selects );
		EXPECT_EQ( 1, boundary ) << "the ChiScape table shows the project's result, experiments or not";
		EXPECT_EQ( c.chiscapeShown, chiscapeOff );
	}
	lastModelFit.fitFuncType = FT_NONE;
}

TEST_F( ControlPanel, ClearTearsDownInOrderAndKeepsTheToggles ) {
	ZUI* toggle = make<ZUIRecorder>( "toggleModelEditor", root );
	toggle->putI( "selected", 0 );
	clearModelUI();
	EXPECT_EQ( ( std::vector<std::string>{ "resetDatafit(1)", "viewExperimentsRemove", "viewModelRemove",
	                                       "viewDataRemove", "chiscapeListRemove" } ),
	           calls );
	EXPECT_EQ( 0, projectOptions.getI( "uiSection_Model", 1 ) )
	    << "the interface state goes into the project";
	std::vector<ZHashTable*> q = queuedOf( "ZUIHide" );
	ASSERT_EQ( 1u, q.size() );
	EXPECT_TRUE( q[0]->isS( "toZUI", "vekFreeEnergyDialog" ) );
	for ( ZHashTable* m : q )
		delete m;
}

// Every row of the sync: the widget, the key, the value it shows after one
// frame (rows set through messages need the frame; the others are set at
// once).
TEST_F( ControlPanel, SyncTableRowByRow ) {
	struct Row {
		const char* widget;
		const char* key;
		std::string expected;
		bool atOnce;
	};
	kSystem.properties.putI( "visualizeModel", 0 );
	kSystem.properties.putI( "modelFitIcons", 1 );
	kSystem.properties.putI( "displayFlowZUIs", 0 );
	kSystem.properties.putI( "modelRepeatReactionUI", 1 );
	kSystem.properties.putS( "reactionText", "A = B" );
	modelValid = 1;
	projectOptions.putI( "uiSection_Model", 0 );
	projectOptions.putI( "includeNonRateParamsInChiscape", 1 );
	projectOptions.putD( "chiscapeColorBoundary", 1.25 );
	projectOptions.putI( "continuousSim", 1 );
	projectOptions.putI( "DataRepoPlotSingle", 1 );
	projectOptions.putI( "rateDependencyDisplay", 1 );
	projectOptions.putI( "showRepoTraces", 1 );
	projectOptions.putI( "repoShowSpectra3d", 0 );
	options.putI( "chiscapeGrayscale", 1 );
	options.putI( "displayOptimize", 1 );
	gChiScapeData.userBounds.putI( "enabled", 1 );
	Vek_PlotStdErrBoundsTraces = 1;
	std::vector<Row> rows = {
	    { "modelVisual", "selected", "0", false },
	    { "modelFitIcons", "selected", "1", false },
	    { "modelValues", "selected", "0", false },
	    { "modelRepeatReactionUI", "selected", "1", false },
	    { "modelFilename", "text", "<none>", true },
	    { "reactionDisplay", "text", "A = B", true },
	    { "resetLayout", "disabled", "0", false },
	    { "clearModel", "disabled", "0", false },
	    { "toggleProjectEditor", "selected", "1", true },
	    { "toggleModelEditor", "selected", "0", true },
	    { "toggleDataRepository", "selected", "1", true },
	    { "useParamBounds", "selected", "1", true },
	    { "nonRateParams", "selected", "1", true },
	    { "chiscapeSolid", "selected", "0", true },
	    { "chiscapeGrayscale", "selected", "1", true },
	    { "plotChiScapeBoundTraces", "selected", "0", true },
	    { "plotStdErrBoundTraces", "selected", "1", true },
	    { "plotBestModelFit", "selected", "1", true },
	    { "plotSingleExp", "selected", "0", true },
	    { "plotSingleData", "selected", "1", true },
	    { "continuousSim", "selected", "1", true },
	    { "displayOptimize", "selected", "1", true },
	    { "rateBoundariesDisplay", "selected", "0", true },
	    { "rateDependencyDisplay", "selected", "1", true },
	    { "repoShowData2d", "selected", "1", false },
	    { "repoShowSpectra3d", "selected", "0", false },
	    { "repoShowSpectraFits", "selected", "1", false },
	};
	for ( const Row& r : rows )
		make<ZUIRecorder>( r.widget, root )->putS( r.key, "unset" );
	ZUI* traceA = make<ZUIRecorder>( "repoTraceA", root );
	ZUI* traceB = make<ZUIRecorder>( "repoTraceB", root );
	traceA->putS( "group", "repoTraceChecks" );
	traceB->putS( "group", "repoTraceChecks" );
	ZUI* shownWhenVisualizing = make<ZUIRecorder>( "flowView", root );
	shownWhenVisualizing->putS( "group", "visualizeModelGroup" );
	const char* bound[] = { "chiscapeSSEThreshold", "chiscapeGridRes", "chiscapeMaxParamMult",
	                        "chiscapeMinParamMult", "paramBoundsThreshold" };
	void* addresses[] = { &Vek_chiscapeSSETolerance, &Vek_chiscapeGridSteps, &Vek_chiscapeSearchMultMax,
	                      &Vek_chiscapeSearchMultMin, &Vek_chiscapeColorBoundary };
	for ( const char* b : bound )
		make<ZUIRecorder>( b, root );

	syncUIToModelState();
	for ( const Row& r : rows ) {
		SCOPED_TRACE( r.widget );
		std::string now = ZUI::zuiFindByName( r.widget )->getS( r.key, "" );
		if ( r.atOnce )
			EXPECT_EQ( r.expected, now );
		else
			EXPECT_EQ( "unset", now ) << "set by a message, at the next dispatch";
	}
	for ( int i = 0; i < 5; i++ )
		EXPECT_EQ( addresses[i], ZUI::zuiFindByName( bound[i] )->getp( "valPtr", nullptr ) ) << bound[i];
	EXPECT_DOUBLE_EQ( 0.8, Vek_chiscapeColorBoundary ) << "1 / chiscapeColorBoundary";

	frame( 1 );
	for ( const Row& r : rows ) {
		SCOPED_TRACE( r.widget );
		ZUI* z = ZUI::zuiFindByName( r.widget );
		std::string shown = !strcmp( r.key, "text" ) ? std::string( z->getS( r.key, "" ) )
		                                             : std::to_string( z->getI( r.key, -1 ) );
		EXPECT_EQ( r.expected, shown );
	}
	EXPECT_EQ( 1, traceA->getI( "selected", 0 ) );
	EXPECT_EQ( 1, traceB->getI( "selected", 0 ) );
	EXPECT_EQ( 1, shownWhenVisualizing->hidden ) << "visualizeModel 0 hides the group";

	options.putS( "chiscapeGrayscale", nullptr );
	options.putS( "displayOptimize", nullptr );
	gChiScapeData.userBounds.putS( "enabled", nullptr );
	Vek_PlotStdErrBoundsTraces = 0;
	Vek_chiscapeColorBoundary = 0.9;
}

// A file name or mechanism that looks like messages is shown as it stands
// and never becomes a message.
TEST_F( ControlPanel, UnusualNamesAreShownUnchangedAndQueueNothing ) {
	const std::string name = "C:\\data\\it's \"my\";type=QuitApp; file.mec";
	const std::string mechanism = "A = B;type=QuitApp;' \"";
	kSystem.properties.putS( "filename", name.c_str() );
	kSystem.properties.putS( "preprocessReactionsInputText", mechanism.c_str() );
	ZUI* file = make<ZUIRecorder>( "modelFilename", root );
	ZUI* reactions = make<ZUIRecorder>( "reactionDisplay", root );
	syncUIToModelState();
	EXPECT_EQ( name, file->getS( "text", "" ) );
	EXPECT_EQ( mechanism, reactions->getS( "text", "" ) );
	frame( 1 );
	frame( 2 );
	EXPECT_EQ( name, file->getS( "text", "" ) );
	EXPECT_EQ( mechanism, reactions->getS( "text", "" ) );
	EXPECT_EQ( 0, deliveredWith( { "QuitApp" } ) );
	EXPECT_EQ( 0, deliveredWith( { "modelFilename" } ) ) << "no message carries the name";
}

TEST_F( ControlPanel, ScrollBringsAWidgetToTheTop ) {
	ZUI* scrollable = make<ZUIRecorder>( "vekZUIScrollable", root );
	ZUI* project = make<ZUIRecorder>( "projectContainerPanel", root );
	ZUI* section = make<ZUIRecorder>( "fitSection", scrollable );
	project->h = 40;
	section->y = 100, section->h = 60;
	scrollable->scrollY = 5;
	now( "type=Vek_ZuiControlPanelTop zui=fitSection" );
	// The section's window y includes the scroll so far (105):
	// 600 - (105 + 60) - 50 - 40 = 345 added to 5.
	EXPECT_FLOAT_EQ( 350, scrollable->scrollY );
	now( "type=Vek_ZuiControlPanelTop zui=fitSection" );
	EXPECT_FLOAT_EQ( 350, scrollable->scrollY ) << "already at the top";
	now( "type=Vek_ZuiControlPanelTop zui=noSuchWidget" );
	EXPECT_FLOAT_EQ( 350, scrollable->scrollY );
}

TEST_F( ControlPanel, StyleTogglesTwice ) {
	ZUI* style = make<ZUIRecorder>( "styleVekTwiddler", root );
	struct Case {
		const char* start;
		const char* first;
		const char* second;
	} fonts[] = { { "controls", "verbold", "controls" }, { "other", "verbold", "controls" } };
	for ( const Case& c : fonts ) {
		SCOPED_TRACE( c.start );
		style->putS( "font", c.start );
		now( "type=Vek_ToggleBoldFonts" );
		EXPECT_STREQ( c.first, style->getS( "font", "" ) );
		now( "type=Vek_ToggleBoldFonts" );
		EXPECT_STREQ( c.second, style->getS( "font", "" ) );
	}
	EXPECT_EQ( 4u, countOf( "ZUIStyleChanged" ) );

	style->putS( "varTextColor", "darkGreenText" );
	const char* colours[] = { "yellowText", "darkGreenText" };
	for ( const char* colour : colours ) {
		calls.clear();
		now( "type=Vek_ToggleFontColor" );
		EXPECT_STREQ( colour, style->getS( "varTextColor", "" ) );
		EXPECT_STREQ( colour, style->getS( "varTextColorEditMode", "" ) );
		ASSERT_FALSE( calls.empty() );
		EXPECT_EQ( "resetDatafit(1)", calls.front() ) << "torn down";
		EXPECT_EQ( "plotsLayout", calls.back() ) << "and built again";
	}
	style->die();
	drain();
	now( "type=Vek_ToggleBoldFonts" );
	EXPECT_EQ( 0u, countOf( "ZUIStyleChanged" ) ) << "nothing without the style";
}

// ---------------------------------------------------------------- the real panel by input

// The sections are taller than the window; the wheel from the window
// library and a right drag scroll them, the wheel to the last section.
TEST_F( ControlPanelInput, TheWheelAndARightDragScrollTheSections ) {
	world();
	ZUI* scrollable = find( "vekZUIScrollable" );
	ZUI* repository = find( "repositoryContainerPanel" );
	ASSERT_TRUE( scrollable && repository );
	float max = scrollable->getF( "maxScrollY" );
	EXPECT_GT( max, 400 ) << "the sections reach beyond the window";
	int x = 0, y = 0;
	float wx = 0, wy = 0;
	scrollable->getWindowXY( wx, wy );
	// Over the panel's margin right of the sections, below the title: no
	// control of a section (a check box takes a right click) is under it,
	// wherever the sections are scrolled.
	x = (int)( wx + scrollable->w - 2 );
	y = (int)( wy + scrollable->h / 2 );
	moveTo( x, y );
	int rx = 0, ry = 0;
	EXPECT_FALSE( centreOf( repository, rx, ry ) ) << "the repository starts below the window";

	struct Notch {
		double notches;
		float scrollY;
	} notches[] = { { 1, 80 }, { 1, 160 }, { -1, 80 }, { -1, 0 }, { -1, 0 } };
	for ( const Notch& n : notches ) {
		wheel( n.notches );
		EXPECT_FLOAT_EQ( n.scrollY, scrollable->scrollY ) << n.notches;
	}
	int guard = 0;
	while ( scrollable->scrollY < max && guard++ < 100 )
		wheel( 1 );
	float end = scrollable->scrollY;
	EXPECT_GE( end, max );
	EXPECT_LT( end, max + 80 );
	wheel( 1 );
	EXPECT_FLOAT_EQ( end, scrollable->scrollY ) << "the end of the range holds";
	repository->getWindowXY( wx, wy );
	EXPECT_GE( wy, 0 ) << "the last section is in the window";

	// A right drag 30 pixels down moves the sections down by as much.
	button( 1, 1 );
	dragTo( x, y - 30, 3 );
	EXPECT_FLOAT_EQ( end - 30, scrollable->scrollY );
	button( 1, 0 );
	moveTo( x, y - 60 );
	EXPECT_FLOAT_EQ( end - 30, scrollable->scrollY ) << "released: the pointer no longer scrolls";
}

// On a slow frame the pointer can reach a rate field and press in the same
// frame: the press goes out at once, the motion at the frame's input step
// after it. The release still opens the field's editor, the value unchanged.
TEST_F( ControlPanelInput, APressInTheFrameThePointerArrivedOpensTheRatesEditor ) {
	world();
	ZUI* rate = find( "ReactionRate0-0" );
	int x = 0, y = 0;
	ASSERT_TRUE( centreOf( rate, x, y ) );
	moveTo( 5, 5 );
	zMouseMsgX = zMouseMsgRealX = x; // the motion handler's work, no frame step yet
	zMouseMsgY = zMouseMsgRealY = y;
	zMouseMsgMoved = 1;
	zMouseMsgButtonHandler( 0, 1 );
	zMouseMsgUpdate();
	step();
	button( 0, 0 );
	step();
	ZUI* editor = rate->headChild;
	ASSERT_TRUE( editor );
	EXPECT_EQ( 1, rate->getI( "inEditMode" ) );
	EXPECT_EQ( 0, editor->hidden ) << "the editor shows";
	EXPECT_DOUBLE_EQ( 2.0, kSystem.paramGetReactionRate( 0 ) );
}

// A widget a user can see: neither it nor any of its ancestors is hidden.
bool shownInTree( ZUI* z ) {
	for ( ; z; z = z->parent )
		if ( z->hidden ) return false;
	return true;
}

// A ChiScape result as a run leaves it, k+1 and k-1 scanned (with the
// initial concentrations when nonRates: three pairs), taken in by the
// program over four frames.
void chiscapeResultArrives( ControlPanelInput& t, int nonRates ) {
	chiscapeBase( gChiScapeData );
	if ( nonRates ) gChiScapeData.properties.putI( "includeNonRateParams", 1 );
	chiscapeBoundarySet( gChiScapeData, "k+1", { { 1.5, 5.5 }, { 2, 5 }, { 3, 6 } } );
	chiscapeBoundarySet( gChiScapeData, "k-1", { { 2.5, 5.5 }, { 3, 5 }, { 4, 6 } } );
	gChiScapeData.boundariesComplete = 1;
	ControlPanelInput::now( "type=Vek_chiscapeInitialized" );
	t.steps( 4 );
}

// A ChiScape result keeps the switch that shows it within reach: while the
// view is shown, after "Hide ChiScape", and after the project is saved and
// opened again; the pair buttons follow the view.
TEST_F( ControlPanelInput, TheChiScapeViewSwitchIsReachableWhileThereIsAResult ) {
	world();
	now( "type=ZUISet key=selected val=1 toZUI=toggleChiScapeEditor" ); // the section open
	ZUI* view = find( "viewChiScape" );
	ZUI* nextPair = find( "chiscapeNextPair" );
	ASSERT_TRUE( view && nextPair );
	for ( int i = 0; i < 3; i++ )
		step();
	EXPECT_FALSE( shownInTree( view ) ) << "no result, nothing to show";

	// A result as a run leaves it: two scanned rate constants.
	chiscapeResultArrives( *this, 0 );
	EXPECT_EQ( 1, bDisplayChiscape );
	EXPECT_TRUE( shownInTree( view ) );
	EXPECT_STREQ( "Hide ChiScape", view->getS( "text", "" ) );
	EXPECT_TRUE( shownInTree( nextPair ) );

	// "Hide ChiScape": the switch stays, reading "View ChiScape".
	now( view->getS( "sendMsg", "" ) );
	for ( int i = 0; i < 3; i++ )
		step();
	EXPECT_EQ( 0, bDisplayChiscape );
	EXPECT_TRUE( shownInTree( view ) );
	EXPECT_STREQ( "View ChiScape", view->getS( "text", "" ) );
	EXPECT_FALSE( shownInTree( nextPair ) ) << "the pair buttons go with the view";
	now( view->getS( "sendMsg", "" ) );
	for ( int i = 0; i < 3; i++ )
		step();
	EXPECT_EQ( 1, bDisplayChiscape );
	EXPECT_TRUE( shownInTree( nextPair ) );

	// Saved and opened again (the view shown when it was saved): it opens
	// shown, and the switch hides it.
	std::string path = "chiscape view.mec";
	ASSERT_EQ( 1, modelSave( path.c_str() ) );
	openProject( path, 6 );
	unlink( path.c_str() );
	ASSERT_TRUE( gChiScapeData.containsData() );
	EXPECT_EQ( 1, bDisplayChiscape );
	view = find( "viewChiScape" );
	EXPECT_TRUE( shownInTree( view ) );
	EXPECT_STREQ( "Hide ChiScape", view->getS( "text", "" ) );
	EXPECT_STREQ( "buttonRed", view->getS( "buttonColor", "" ) );
	EXPECT_TRUE( shownInTree( find( "chiscapeNextPair" ) ) );
	now( view->getS( "sendMsg", "" ) );
	for ( int i = 0; i < 3; i++ )
		step();
	EXPECT_EQ( 0, bDisplayChiscape );
	EXPECT_STREQ( "View ChiScape", view->getS( "text", "" ) );
	EXPECT_FALSE( shownInTree( find( "chiscapeNextPair" ) ) );
	drain();
	gChiScapeData.clear();
}

// An Open cancelled in the chooser, or refused (a path that does not
// exist), leaves the project's ChiScape view as it was: shown, its switch
// reading "Hide ChiScape"; the refused path says why in a box.
TEST_F( ControlPanelInput, AnOpenCancelledOrRefusedKeepsTheChiScapeViewShown ) {
	world();
	now( "type=ZUISet key=selected val=1 toZUI=toggleChiScapeEditor" ); // the section open
	steps( 3 );
	chiscapeResultArrives( *this, 0 );
	ZUI* view = find( "viewChiScape" );
	ASSERT_TRUE( view );
	ASSERT_EQ( 1, bDisplayChiscape );

	zFileDialogSetBackend( zFileDialogScripted );
	zFileDialogScriptClear();
	zFileDialogScriptPush( 0, {}, 0 ); // the user cancels the chooser
	now( "type=Vek_Open" );
	steps( 4 );
	EXPECT_EQ( 1u, zFileDialogScriptRequests.size() ) << "the chooser was asked";
	zFileDialogSetBackend( nullptr );
	zFileDialogScriptClear();
	EXPECT_EQ( 1, bDisplayChiscape ) << "after a cancelled Open";
	EXPECT_STREQ( "Hide ChiScape", view->getS( "text", "" ) );

	ZHashTable open( 8 );
	open.putS( "type", "Vek_Open" );
	open.putS( "filespec", "no such project.mec" );
	now( open );
	std::vector<std::string> boxes;
	for ( const std::string& m : queued() )
		if ( m.find( "msgTitle=File Error" ) != std::string::npos ) boxes.push_back( m );
	ASSERT_EQ( 1u, boxes.size() ) << "a path that does not exist says so";
	EXPECT_NE( std::string::npos, boxes[0].find( "cannot be opened: No such file or directory." ) )
	    << boxes[0];
	steps( 4 );
	EXPECT_EQ( 1, bDisplayChiscape ) << "after a refused Open";
	EXPECT_STREQ( "Hide ChiScape", view->getS( "text", "" ) );
	EXPECT_TRUE( gChiScapeData.containsData() );
	now( "type=Vek_viewChiScape display=0" );
	drain();
	gChiScapeData.clear();
}

// The ChiScape view opens as it was saved, through Save, New Project and
// Open: hidden, or shown with its layout (the 1-D curves, the 2-D layout)
// and its pair, the pair and layout buttons with it. A file saved without
// the view's options (an older one) opens with the view hidden, as before.
TEST_F( ControlPanelInput, TheChiScapeViewOpensAsItWasSaved ) {
	world();
	now( "type=ZUISet key=selected val=1 toZUI=toggleChiScapeEditor" );
	struct Case {
		const char* what;
		int shown, mode, pair; // as saved
		bool withoutOptions;   // the view's options taken out before the save
	} cases[] = {
	    { "hidden", 0, 0, 0, false },
	    { "1-D curves", 1, 0, 0, false },
	    { "2-D layout on its third pair", 1, 1, 2, false },
	    { "a file without the view's options", 1, 1, 2, true },
	};
	const std::string path = "chiscape opens as saved.mec";
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		// A result of three scanned parameters (three pairs), as a run leaves it.
		gChiScapeData.clear(); // the result the last case opened
		chiscapeResultArrives( *this, 1 );
		ASSERT_EQ( 3, chiScapePairCount );
		now( std::string( ZTmpStr( "type=Vek_chiscapeViewMode cmd=DisplayLayout mode=%d", c.mode ) ) );
		now( std::string( ZTmpStr( "type=Vek_viewNextChiScape index=%d", c.pair ) ) );
		if ( !c.shown ) now( find( "viewChiScape" )->getS( "sendMsg", "" ) );
		for ( int i = 0; i < 3; i++ )
			step();
		ASSERT_EQ( c.shown, bDisplayChiscape );
		if ( c.withoutOptions )
			for ( const char* key : { "chiscapeViewShown", "chiscapeViewMode", "chiscapeViewPair" } )
				projectOptions.putS( key, nullptr );

		saveAs( path );
		ASSERT_TRUE( zWildcardFileExists( path.c_str() ) );
		newProject();
		EXPECT_FALSE( gChiScapeData.containsData() );
		openProject( path, 6 );
		remove( path.c_str() );
		ASSERT_TRUE( gChiScapeData.containsData() );

		int shown = c.shown && !c.withoutOptions;
		ZUI* view = find( "viewChiScape" );
		EXPECT_EQ( shown, bDisplayChiscape );
		EXPECT_TRUE( shownInTree( view ) );
		EXPECT_STREQ( shown ? "Hide ChiScape" : "View ChiScape", view->getS( "text", "" ) );
		for ( const char* button : { "chiscapePrevPair", "chiscapeNextPair", "chiscapeLayout" } )
			EXPECT_EQ( (bool)shown, shownInTree( find( button ) ) ) << button;
		if ( shown ) {
			EXPECT_EQ( c.mode, chiscapeViewMode );
			EXPECT_EQ( c.pair, chiScapeViewIndex );
			// The 1-D curves, or the 2-D layout's surfaces.
			EXPECT_EQ( c.mode == 0, shownInTree( find( chiscapeViewNames[2] ) ) );
			EXPECT_EQ( c.mode == 1, shownInTree( find( chiscapeViewNames[3] ) ) );
			// Every view shown has its plots laid out to be seen.
			for ( const char* name : chiscapeViewNames ) {
				ZUI* v = find( name );
				if ( !shownInTree( v ) ) continue;
				for ( ZUI* plot = v->headChild; plot; plot = plot->nextSibling )
					EXPECT_TRUE( plot->w > 20 && plot->h > 20 )
					    << name << " holds a plot of " << plot->w << " x " << plot->h;
			}
		}
		now( "type=Vek_viewChiScape display=0" );
		drain();
	}
	gChiScapeData.clear();
	chiscapeViewMode = 0;
	chiScapeViewIndex = 0;
}

// The ChiScape settings' fields show the value a run uses: a typed value a
// run would replace (a tolerance or a multiple of 0 or less, grid steps
// below 2) is raised to the field's lowest usable value, text that is no
// number is refused; each typed text, completed as the field's editor
// completes it, leaves the field's value equal to what the run reads.
TEST_F( ControlPanelInput, TheChiScapeSettingsShowWhatARunUses ) {
	world();
	auto used = []( const char* field ) -> double {
		if ( !strcmp( field, "chiscapeSSEThreshold" ) )
			return chiscapeSSETolerance( runSettingsNow().Vek_chiscapeSSETolerance, true );
		if ( !strcmp( field, "chiscapeGridRes" ) ) return chiscapeGridSteps( true );
		if ( !strcmp( field, "chiscapeMaxParamMult" ) ) return chiscapeSearchMultMax( true );
		return chiscapeSearchMultMin( true );
	};
	struct Case {
		const char* field;
		const char* typed;
		double shown; // the field's value afterwards, which a run uses
	} cases[] = {
	    { "chiscapeSSEThreshold", "0.5", 0.5 },
	    { "chiscapeSSEThreshold", "-5", 0.001 },
	    { "chiscapeSSEThreshold", "0", 0.001 },
	    { "chiscapeSSEThreshold", "abc", 0.001 },
	    { "chiscapeGridRes", "12", 12 },
	    { "chiscapeGridRes", "-5", 2 },
	    { "chiscapeGridRes", "1", 2 },
	    { "chiscapeMaxParamMult", "20", 20 },
	    { "chiscapeMaxParamMult", "-5", 1 },
	    { "chiscapeMaxParamMult", "0.5", 1 },
	    { "chiscapeMinParamMult", "0.01", 0.01 },
	    { "chiscapeMinParamMult", "-5", 1e-12 },
	    { "chiscapeMinParamMult", "0", 1e-12 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( testing::Message() << c.field << " typed " << c.typed );
		ZUIVar* field = dynamic_cast<ZUIVar*>( find( c.field ) );
		ASSERT_TRUE( field );
		zuiVarTyped( c.field, c.typed );
		step();
		EXPECT_DOUBLE_EQ( c.shown, field->getDouble() );
		EXPECT_DOUBLE_EQ( c.shown, atof( field->getDoubleStr() ) );
		EXPECT_DOUBLE_EQ( field->getDouble(), used( c.field ) );
	}
	resetChiScapeSettings();
	drain();
}

// Every confirmation offers the choice its text does: OK and Cancel. For
// each, Cancel (clicked) and Escape (the key pressed through the input
// layer) close the box and keep what it would remove; OK removes it.
TEST_F( ControlPanelInput, ConfirmationsAreDeclinedByCancelAndEscape ) {
	struct Case {
		const char* title;
		std::function<void()> setUp; // what the box would remove, in place
		const char* ask;
		std::function<bool()> kept;
	} cases[] = {
	    { "Confirm Delete",
	      [] {
		      chiscapeBase( gChiScapeData );
		      chiscapeBoundarySet( gChiScapeData, "k+1", { { 1.5, 5.5 }, { 2, 5 }, { 3, 6 } } );
	      },
	      "type=Vek_deleteChiScape", [] { return gChiScapeData.containsData(); } },
	    { "Delete Data",
	      [] {
		      // The experiment reads the repository's trace: deleting it asks.
		      double start = 0;
		      TraceCollection* c = projectData.collections.items[0];
		      ( (DravonExperiment*)kSystem.experiments.items[0] )
		          ->mixstepDataRefsSet( projectData.getTraceFromId( c->traceIds.items[0] ), 0, 0, &start );
		      setSelectedCollection( c, 1 );
	      },
	      "type=Vek_DeleteRawData", [] { return projectData.traces.count == 1; } },
	    { "Clear Model and Experiments?", [] {}, "type=Vek_ClearModel",
	      [] { return kSystem.experiments.count == 1; } },
	};
	enum Answer { cancel, escape, ok };
	for ( const Case& c : cases )
		for ( Answer answer : { cancel, escape, ok } ) {
			SCOPED_TRACE( testing::Message() << c.title << ", answer " << answer );
			clearModelUI();
			drain();
			projectData.clear();
			gChiScapeData.clear();
			world();
			c.setUp();
			ASSERT_TRUE( c.kept() );
			now( c.ask );
			for ( int i = 0; i < 3; i++ )
				step();
			ZUI* box = ZUI::zuiModalTop();
			ASSERT_TRUE( box );
			EXPECT_STREQ( c.title, local( box, "dlgTitle" )->getS( "text", "" ) );
			ZUI* cancelButton = local( box, "dlgCancel" );
			ASSERT_TRUE( cancelButton && shownInTree( cancelButton ) ) << "the box offers Cancel";
			EXPECT_STREQ( "Cancel", cancelButton->getS( "text", "" ) );
			if ( answer == escape ) {
				zglfwKeyHandler( GLFW2_KEY_ESC, GLFW2_PRESS );
				step();
				zglfwKeyHandler( GLFW2_KEY_ESC, GLFW2_RELEASE );
			} else {
				int x = 0, y = 0;
				ASSERT_TRUE( centreOf( local( box, answer == ok ? "dlgOK" : "dlgCancel" ), x, y ) );
				moveTo( x, y );
				button( 0, 1 );
				button( 0, 0 );
			}
			for ( int i = 0; i < 4; i++ )
				step();
			EXPECT_EQ( nullptr, ZUI::zuiModalTop() ) << "the box closed";
			EXPECT_EQ( answer != ok, c.kept() );
		}
	drain();
	gChiScapeData.clear();
}

// "Bound traces" (ChiScape section) and "ChiScape bounds" (fit section) are
// one setting: each sends it, and after Open both show what the file holds.
TEST_F( ControlPanelInput, TheTwoBoundTracesChecksShowTheOneSetting ) {
	world();
	ZUI* a = find( "chiscapeBoundingFits" );
	ZUI* b = find( "plotChiScapeBoundTraces" );
	ASSERT_TRUE( a && b );
	for ( ZUI* check : { a, b } ) {
		SCOPED_TRACE( check->name );
		EXPECT_NE(
		    std::string::npos,
		    std::string( check->getS( "sendMsgOnSelect", "" ) ).find( "Vek_PlotChiscapeBoundingFits" ) );
		EXPECT_NE(
		    std::string::npos,
		    std::string( check->getS( "sendMsgOnUnselect", "" ) ).find( "Vek_PlotChiscapeBoundingFits" ) );
	}
	for ( int stored : { 1, 0 } ) {
		SCOPED_TRACE( stored );
		Vek_PlotChiScapeBoundsTraces = stored;
		std::string path = "bound traces.mec";
		ASSERT_EQ( 1, modelSave( path.c_str() ) );
		// Both checks showing the other state, and the setting with them.
		a->putI( "selected", !stored );
		b->putI( "selected", !stored );
		Vek_PlotChiScapeBoundsTraces = !stored;
		openProject( path, 4 );
		unlink( path.c_str() );
		EXPECT_EQ( stored, Vek_PlotChiScapeBoundsTraces );
		a = find( "chiscapeBoundingFits" );
		b = find( "plotChiScapeBoundTraces" );
		EXPECT_EQ( stored, a->getI( "selected", -1 ) );
		EXPECT_EQ( stored, b->getI( "selected", -1 ) );
	}
	// Either check's message moves both.
	for ( int val : { 1, 0 } ) {
		now( std::string( "type=Vek_PlotChiscapeBoundingFits val=" ) + std::to_string( val ) );
		EXPECT_EQ( val, a->getI( "selected", -1 ) );
		EXPECT_EQ( val, b->getI( "selected", -1 ) );
	}
	now( "type=Vek_PlotChiscapeBoundingFits val=1" );
	now( "type=Vek_PlotStdErrBoundsFits val=1" ); // standard-error traces take over
	EXPECT_EQ( 0, Vek_PlotChiScapeBoundsTraces );
	EXPECT_EQ( 0, a->getI( "selected", -1 ) );
	EXPECT_EQ( 0, b->getI( "selected", -1 ) );
	Vek_PlotStdErrBoundsTraces = 0;
	drain();
}

// The repository list detached by ">" and attached again by "<", both
// clicked through the input layer: while it floats, the section keeps its
// buttons (the "<" among them), also after New Project; attached, the list
// is back in its place and the floating panel is gone.
TEST_F( ControlPanelInput, TheRepositoryListDetachedIsAttachedAgainAndTheButtonsStay ) {
	world();
	ZUI* scrollable = find( "vekZUIScrollable" );
	ZUI* list = find( "dataList" );
	ZUI* fixed = find( "fixedDataRepoPanel" );
	ZUI* floating = find( "floatingDataRepoPanel" );
	ZUI* dlg = find( "floatingDataRepoDlg" );
	ASSERT_TRUE( scrollable && list && fixed && floating && dlg );
	const char* const buttons[] = { "repoImport", "importSpectra", "repoEdit",  "repoFit",
	                                "repoDelete", "repoExport",    "detachRepo" };
	// Over the panel's right margin, the wheel brings the button into the
	// window; then a click (press and release) where it shows.
	float wx = 0, wy = 0;
	scrollable->getWindowXY( wx, wy );
	const int mx = (int)( wx + scrollable->w - 2 ), my = (int)( wy + scrollable->h / 2 );
	auto click = [&]( const char* name ) {
		int x = 0, y = 0;
		moveTo( mx, my );
		for ( int guard = 0; guard < 60 && !centreOf( find( name ), x, y ); guard++ )
			wheel( 1 );
		ASSERT_TRUE( centreOf( find( name ), x, y ) ) << name;
		moveTo( x, y );
		button( 0, 1 );
		button( 0, 0 );
		step();
	};
	auto buttonsShown = [&]( const char* when ) {
		for ( const char* b : buttons )
			EXPECT_TRUE( shownInTree( find( b ) ) ) << when << ": " << b;
	};
	buttonsShown( "attached" );
	EXPECT_EQ( fixed, list->parent );

	click( "detachRepo" );
	EXPECT_EQ( floating, list->parent ) << "the list floats";
	EXPECT_TRUE( shownInTree( list ) );
	EXPECT_FALSE( shownInTree( fixed ) );
	EXPECT_STREQ( "<", find( "detachRepo" )->getS( "text", "" ) );
	buttonsShown( "detached" );

	now( "type=Vek_NewProject no_edit=1 confirmed=1" );
	for ( int i = 0; i < 4; i++ )
		step();
	buttonsShown( "after New Project" );

	click( "detachRepo" );
	EXPECT_EQ( fixed, list->parent ) << "the list is back in its place";
	EXPECT_TRUE( shownInTree( list ) );
	EXPECT_TRUE( dlg->hidden ) << "the floating panel is gone";
	EXPECT_STREQ( ">", find( "detachRepo" )->getS( "text", "" ) );
	buttonsShown( "attached again" );
}

// Every style a widget names, in the code or in an interface file, is a
// widget of the interface files; so is every style in the built panel.
TEST_F( ControlPanelInput, EveryStyleNamedIsDefined ) {
	const std::string top = VEK_CORE_DIR "/..";
	std::set<std::string> named;
	auto skip = []( const std::string& l, size_t p ) { return l.find_first_not_of( " \t", p ); };
	// putS( "style", "NAME" ) or putS( "*style", "NAME" ) in the code.
	auto inCode = [&]( const std::string& l, std::string& name ) {
		for ( size_t at = l.find( "putS(" ); at != std::string::npos; at = l.find( "putS(", at + 1 ) ) {
			size_t p = skip( l, at + 5 );
			if ( p == std::string::npos || l[p] != '"' ) continue;
			p += l.compare( p + 1, 1, "*" ) == 0 ? 2 : 1;
			if ( l.compare( p, 6, "style\"" ) != 0 ) continue;
			p = skip( l, p + 6 );
			if ( p == std::string::npos || l[p] != ',' ) continue;
			p = skip( l, p + 1 );
			if ( p == std::string::npos || l[p] != '"' ) continue;
			size_t end = l.find( '"', p + 1 );
			if ( end == std::string::npos || end == p + 1 ) continue;
			name = l.substr( p + 1, end - p - 1 );
			return true;
		}
		return false;
	};
	// "style = NAME" or "*style = NAME" at the start of an interface file's line.
	auto inFile = [&]( const std::string& l, std::string& name ) {
		size_t p = skip( l, 0 );
		if ( p == std::string::npos ) return false;
		if ( l[p] == '*' ) p++;
		if ( l.compare( p, 5, "style" ) != 0 ) return false;
		p = skip( l, p + 5 );
		if ( p == std::string::npos || l[p] != '=' ) return false;
		p = skip( l, p + 1 );
		if ( p == std::string::npos ) return false;
		size_t end = l.find_first_of( " \t\r", p );
		name = l.substr( p, end == std::string::npos ? std::string::npos : end - p );
		return !name.empty();
	};
	std::vector<std::string> dirs = { "plug_dravon/_vek", "yallib", "vorpcore", "core", "core/_vek" };
	int files = 0;
	for ( const std::string& d : dirs ) {
		DIR* dir = opendir( ( top + "/" + d ).c_str() );
		ASSERT_TRUE( dir ) << d;
		while ( dirent* e = readdir( dir ) ) {
			std::string f = e->d_name;
			bool code = f.size() > 4 && f.compare( f.size() - 4, 4, ".cpp" ) == 0;
			bool zui = f.size() > 4 && f.compare( f.size() - 4, 4, ".zui" ) == 0;
			if ( !code && !zui ) continue;
			files++;
			std::ifstream in( top + "/" + d + "/" + f );
			std::string line;
			while ( std::getline( in, line ) ) {
				std::string name;
				if ( code ? inCode( line, name ) : inFile( line, name ) ) named.insert( name );
			}
		}
		closedir( dir );
	}
	EXPECT_GT( files, 50 );
	EXPECT_TRUE( named.count( "styleRepoDataDragAccept" ) && named.count( "vekStyleIndent3" ) );
	for ( const std::string& n : named )
		EXPECT_NE( nullptr, find( n ) ) << "style " << n << " is named but not defined";

	world();
	std::vector<ZUI*> stack = { find( "root" ) };
	int styled = 0;
	while ( !stack.empty() ) {
		ZUI* z = stack.back();
		stack.pop_back();
		for ( const char* key : { "style", "*style" } ) {
			const char* s = z->getS( key, nullptr );
			if ( !s || !*s ) continue;
			styled++;
			EXPECT_NE( nullptr, find( s ) ) << ( z->name ? z->name : "?" ) << " names style " << s;
		}
		for ( ZUI* c = z->headChild; c; c = c->nextSibling )
			stack.push_back( c );
	}
	EXPECT_GT( styled, 20 );
}

// ---------------------------------------------------------------- sections

// The road's world with one plot panel of each kind that a section decides:
// the experiment's, the collection's and a ChiScape scatter's.
class Sections : public ControlPanelInput {
  public:
	std::string scatterPanel, collectionPanel;

	void worldWithPlots() {
		world();
		PlotData* p = gChiScapeData.plotData.newPlotData( "scatter", PDT_SCATTER );
		p->data.alloc( 4, 3, zmatF64 );
		for ( int j = 0; j < 3; j++ )
			for ( int i = 0; i < 4; i++ )
				p->data.putD( i, j, 1 + i + j );
		p->props.putI( "plot", 1 );
		scatterPanel = (const char*)ZTmpStr( "Vek_ChiscapePlotPanel_%d", p->props.getI( "id", -1 ) );
		TraceCollection* c = projectData.collections.items[0];
		c->properties.putI( "plot", 1 );
		collectionPanel = (const char*)ZTmpStr( "Vek_DataPlotPanel%d", c->properties.getI( "id", -1 ) );
		clearModelUI();
		createModelUI();
		for ( int i = 0; i < 4; i++ )
			step();
	}
	void TearDown() override {
		clearModelUI();
		gChiScapeData.plotData.clear();
		ControlPanelInput::TearDown();
	}
	// The section's title brought to the top of the control panel, then its
	// box pressed by the input layer; the frame of the press is run.
	void press( const char* box ) {
		now( std::string( "type=Vek_ZuiControlPanelTop zui=" ) + box );
		step();
		int x = 0, y = 0;
		ASSERT_TRUE( centreOf( find( box ), x, y ) ) << box;
		moveTo( x, y );
		button( 0, 1 );
	}
	// The plot panels shown, and each one's width against the grid of that
	// many panels over the plot area (the layout of the frame just run).
	std::vector<std::string> plotsShown() {
		std::vector<std::string> out;
		for ( const std::string& name :
		      { scatterPanel, collectionPanel, std::string( "Vek_ExperimentPlotPanel0" ) } )
			if ( shownInTree( find( name ) ) ) out.push_back( name );
		return out;
	}
};

// Each section, closed and opened by a click on its box: in the frame of
// the click its contents go or come (the section shrinks to its title row),
// the plots it decides follow, and the grid of the plots left is laid out
// again (three panels take 2 x 2 cells, two take 1 x 2).
TEST_F( Sections, EachBoxClosesAndOpensItsContentsAndItsPlotsInTheFrameOfTheClick ) {
	worldWithPlots();
	const std::string experimentPanel = "Vek_ExperimentPlotPanel0";
	const std::vector<std::string> all = { scatterPanel, collectionPanel, experimentPanel };
	struct Case {
		const char* box;
		const char* body;
		const char* inside; // a widget of the contents
		std::string plot;   // the plot panel the section decides; empty for none
	} cases[] = {
	    { "toggleProjectEditor", "projectSectionBody", "saveProject", "" },
	    { "toggleModelEditor", "modelSectionBody", "ReactionRate0-0", "" },
	    { "toggleDataFitEditor", "dataFitSectionBody", "performModelFit2", "" },
	    { "toggleChiScapeEditor", "chiscapeSectionBody", "computeChiScape", scatterPanel },
	    { "toggleExperimentEditor", "experimentSectionBody", "Vek_ExperimentObservablesEdit00",
	      experimentPanel },
	    { "toggleDataRepository", "repositorySectionBody", "dataList", collectionPanel },
	};
	ASSERT_EQ( all, plotsShown() ) << "every section starts open";
	ZUI* area = find( "pluginPanel" );
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.box );
		ZUI* box = find( c.box );
		ZUI* body = find( c.body );
		ZUI* inside = find( c.inside );
		ASSERT_TRUE( box && body && inside );
		ZUI* section = box->parent;
		for ( int open : { 0, 1 } ) {
			SCOPED_TRACE( open ? "opened" : "closed" );
			press( c.box );
			EXPECT_EQ( open, box->getI( "selected", -1 ) );
			EXPECT_EQ( !open, (int)body->hidden );
			EXPECT_EQ( open != 0, shownInTree( inside ) );
			if ( open )
				EXPECT_GT( section->h, box->h + 40 ) << "the section holds its contents again";
			else
				EXPECT_LT( section->h, box->h + 12 ) << "the section is its title row";
			std::vector<std::string> expected;
			for ( const std::string& p : all )
				if ( open || p != c.plot ) expected.push_back( p );
			EXPECT_EQ( expected, plotsShown() );
			PlotGridShape grid = plotGridShape( (int)expected.size() );
			for ( const std::string& p : expected ) {
				EXPECT_NEAR( area->w / grid.cols, find( p )->w, 1.0 ) << p;
				EXPECT_NEAR( area->h / grid.rows, find( p )->h, 1.0 ) << p;
			}
			button( 0, 0 );
		}
	}
}

// With every section closed the program still reaches the widgets inside:
// a press of the experiment list's New button by messages adds an
// experiment, the minimal interface comes and goes (the sections stand
// closed as they were), and the value fields' style change reaches them.
TEST_F( Sections, ClosedSectionsKeepTheirWidgetsReachable ) {
	worldWithPlots();
	for ( const ControlPanelSection& s : controlPanelSections )
		now( std::string( "type=ZUISet key=selected val=0 toZUI=" ) + s.toggle );
	step();
	for ( const ControlPanelSection& s : controlPanelSections )
		EXPECT_EQ( 1, find( s.body )->hidden ) << s.body;
	EXPECT_TRUE( plotsShown().empty() );

	now( "type=ZUIMouseClickOn dir=D which=L toZUI=newExp" );
	now( "type=ZUIMouseReleaseDrag toZUI=newExp" );
	for ( int i = 0; i < 3; i++ )
		step();
	EXPECT_EQ( 2, kSystem.experiments.count ) << "New pressed by messages in a closed section";
	EXPECT_EQ( 1, find( "experimentSectionBody" )->hidden ) << "the rebuild keeps the section closed";
	EXPECT_FALSE( shownInTree( find( "Vek_ExperimentPlotPanel1" ) ) );

	now( "type=Vek_ToggleUI" );
	step();
	step();
	ZUI* minimal = find( "vekMinimalUI" );
	ASSERT_TRUE( minimal );
	EXPECT_EQ( 1, gUIPanel->hidden );
	EXPECT_EQ( 0, minimal->hidden );
	EXPECT_TRUE( find( "ReactionRate0-1" ) ) << "the minimal rate table";
	now( "type=Vek_ToggleUI" );
	step();
	step();
	EXPECT_EQ( 0, gUIPanel->hidden );
	for ( const ControlPanelSection& s : controlPanelSections ) {
		EXPECT_EQ( 0, find( s.toggle )->getI( "selected", -1 ) ) << s.toggle;
		EXPECT_EQ( 1, find( s.body )->hidden ) << s.body;
	}

	// The value fields' bold font (ctrl+B) reaches a field of a closed
	// section: it shows in it once the section opens.
	ZUI* field = find( "chiscapeSSEThreshold" );
	ASSERT_TRUE( field );
	ASSERT_STREQ( "controls", field->getS( "font", "" ) );
	now( "type=Vek_ToggleBoldFonts" );
	step();
	now( "type=ZUISet key=selected val=1 toZUI=toggleChiScapeEditor" );
	step();
	EXPECT_TRUE( shownInTree( field ) );
	EXPECT_STREQ( "verbold", field->getS( "font", "" ) );
	now( "type=Vek_ToggleBoldFonts" );
	step();
	EXPECT_STREQ( "controls", field->getS( "font", "" ) );
}

// A new project's sections are the project options' defaults (Project,
// Model and Data repository open), whatever stood before; a save keeps the
// boxes and an open brings them back, the contents and plots with them.
TEST_F( Sections, ANewProjectTakesTheDefaultsAndSaveAndOpenKeepTheBoxes ) {
	worldWithPlots();
	const int defaults[6] = { 1, 1, 0, 0, 0, 1 };
	const int chosen[6] = { 0, 1, 1, 0, 1, 0 };
	auto expectBoxes = [&]( const int* want, const char* when ) {
		for ( int i = 0; i < 6; i++ ) {
			const ControlPanelSection& s = controlPanelSections[i];
			EXPECT_EQ( want[i], find( s.toggle )->getI( "selected", -1 ) ) << when << ": " << s.toggle;
			EXPECT_EQ( !want[i], (int)find( s.body )->hidden ) << when << ": " << s.body;
		}
	};
	for ( int i = 0; i < 6; i++ )
		now( std::string( ZTmpStr( "type=ZUISet key=selected val=%d toZUI=%s", chosen[i],
		                           controlPanelSections[i].toggle ) ) );
	step();
	expectBoxes( chosen, "chosen" );
	EXPECT_TRUE( shownInTree( find( "Vek_ExperimentPlotPanel0" ) ) );

	std::string path = "sections.mec";
	saveAs( path );
	ASSERT_TRUE( zWildcardFileExists( path.c_str() ) );

	newProject();
	expectBoxes( defaults, "new project" );
	for ( int i = 0; i < 6; i++ )
		EXPECT_EQ( defaults[i], projectOptions.getI( controlPanelSections[i].option, -1 ) )
		    << controlPanelSections[i].option;

	openProject( path, 4 );
	ASSERT_EQ( 1, kSystem.experiments.count ) << "the saved project is open";
	expectBoxes( chosen, "opened" );
	EXPECT_TRUE( shownInTree( find( "Vek_ExperimentPlotPanel0" ) ) ) << "its section is open";
	EXPECT_FALSE( shownInTree( find( collectionPanel ) ) ) << "the repository is closed";
	remove( path.c_str() );
}

} // namespace

// Every colour a widget or a drawing names, in the code or in an interface
// file, is in the palette once the interface files ran (a name it lacks
// draws as transparent black).
TEST_F( ControlPanelInput, EveryColourNamedIsDefined ) {
	std::vector<named::Use> uses = named::uses( VEK_CORE_DIR "/..", 'c' );
	std::set<std::string> names;
	for ( const named::Use& u : uses )
		names.insert( u.name );
	EXPECT_GT( names.size(), 20u );
	for ( const char* n : { "darkRedText", "vekSelected", "vekPanelGreyMedium", "spectraAxesColor",
	                        "buttonGreenPressed", "dataFrameSelected", "plotBackground" } )
		EXPECT_TRUE( names.count( n ) ) << "the scan finds " << n;
	EXPECT_FALSE( names.count( "excludeFromGlobalFits" ) ) << "a key read inside a value is no colour";
	ZUI::colorPaletteLookup( nullptr ); // the built-in names
	for ( const named::Use& u : uses )
		EXPECT_TRUE( ZUI::colorPaletteHash.has( u.name.c_str() ) )
		    << "colour " << u.name << " (" << u.where << ") is named but not defined";
}
