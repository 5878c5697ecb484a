// ui_controlpanel: the control panel's build, teardown and sync (see
// ui_controlpanel.h), the scroll command and the two style toggles of the
// value widgets.
#include "ui_controlpanel.h"

#include "_vek.h"
#include "_vek_project.h"
#include "kineticbase_util.h"
#include "ui_chiscape.h"
#include "ui_experiments.h"
#include "ui_fitresults.h"
#include "ui_modelfit.h"
#include "ui_plotgrid.h"
#include "vek_chiscape_data.h"
#include "vek_options.h"
#include "vek_vars.h"
#include "view_chiscapelist.h"
#include "view_datalist.h"
#include "view_modelgraph.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "zui.h"

#include <string>

ControlPanelBuilders defaultControlPanelBuilders() {
	ControlPanelBuilders b;
	b.chiscapeListCreate = chiscapeListCreate;
	b.viewDataCreate = viewDataCreate;
	b.viewExperimentsCreate = viewExperimentsCreate;
	b.viewModelCSCreate = viewModelCSCreate;
	b.plotsLayout = plotsLayout;
	b.updateModelFitResults = updateModelFitResults;
	b.resetDatafit = resetDatafit;
	b.viewExperimentsRemove = viewExperimentsRemove;
	b.viewModelRemove = viewModelRemove;
	b.viewDataRemove = viewDataRemove;
	b.chiscapeListRemove = chiscapeListRemove;
	return b;
}

ControlPanelBuilders controlPanelBuilders = defaultControlPanelBuilders();

void createModelUI() {
	if ( bDisplayChiscape ) {
		bDisplayChiscape = 0;
		zMsgQueue( "type=Vek_viewChiScape display=0" );
	}
	controlPanelBuilders.chiscapeListCreate( 0 );
	controlPanelBuilders.viewDataCreate( 0 );
	controlPanelBuilders.viewExperimentsCreate();
	controlPanelBuilders.viewModelCSCreate();
	syncUIToModelState();
	controlPanelBuilders.plotsLayout();
	// The ChiScape results are the project's, with or without experiments:
	// the table shows them, or none.
	zMsgQueue( "type=Vek_UpdateChiScapeBoundaryTable" );
	if ( kSystem.experiments.count > 0 ) {
		// A selection the list does not hold (a stale project option) falls back to the first.
		if ( experimentSelected < 0 || experimentSelected >= kSystem.experiments.count )
			experimentSelected = 0;
		zMsgQueue( "type=Vek_ExperimentSelect expNum=%d", experimentSelected );
		if ( lastModelFit.fitFuncType == FT_MODEL )
			controlPanelBuilders.updateModelFitResults( lastModelFit );
	}
}

void clearModelUI() {
	syncProjectOptionsToUIState();
	controlPanelBuilders.resetDatafit( 1 );
	controlPanelBuilders.viewExperimentsRemove();
	controlPanelBuilders.viewModelRemove();
	controlPanelBuilders.viewDataRemove();
	controlPanelBuilders.chiscapeListRemove();
	zMsgQueue( "type=ZUIHide toZUI=vekFreeEnergyDialog" );
}

// ---------------------------------------------------------------- sync

static void setSelectedNow( const char* widget, int value ) {
	if ( ZUI* z = ZUI::zuiFindByName( widget ) ) {
		z->putI( "selected", value );
		z->dirty();
	}
}

static void setValPtrNow( const char* widget, void* address ) {
	if ( ZUI* z = ZUI::zuiFindByName( widget ) ) {
		z->putP( "valPtr", address );
		z->dirty();
	}
}

// A text of any length shown as it stands: it goes onto the widget, never
// into a message text.
static void setTextNow( const char* widget, const std::string& text ) {
	if ( ZUI* z = ZUI::zuiFindByName( widget ) ) {
		z->putS( "text", text.c_str() );
		z->dirty();
	}
}

static void queueSelected( const char* widget, int value ) {
	zMsgQueue( "type=ZUISet key=selected val=%d toZUI=%s", value, widget );
}

void syncUIToModelState() {
	ZHashTable& sys = kSystem.properties;
	int visualize = sys.getI( "visualizeModel", 1 );
	queueSelected( "modelVisual", visualize );
	zMsgQueue( "type=%s toZUIGroup=visualizeModelGroup", visualize ? "ZUIShow" : "ZUIHide" );
	queueSelected( "modelFitIcons", sys.getI( "modelFitIcons", 0 ) );
	queueSelected( "modelValues", sys.getI( "displayFlowZUIs", 1 ) );
	queueSelected( "modelRepeatReactionUI", sys.getI( "modelRepeatReactionUI", 0 ) );

	std::string filename = kineticTableText( sys, "filename", "" );
	setTextNow( "modelFilename", filename.empty() ? "<none>" : filename );
	std::string reactions = kineticTableText( sys, "preprocessReactionsInputText", "" );
	if ( reactions.empty() ) reactions = kineticTableText( sys, "reactionText", "" );
	setTextNow( "reactionDisplay", reactions.empty() ? "<none>" : reactions );

	for ( const char* w : { "resetLayout", "clearModel" } )
		zMsgQueue( "type=ZUISet key=disabled val=%d toZUI=%s", modelValid ? 0 : 1, w );

	static const char* const sections[][2] = {
	    { "toggleProjectEditor", "uiSection_Project" },
	    { "toggleModelEditor", "uiSection_Model" },
	    { "toggleDataFitEditor", "uiSection_DataFit" },
	    { "toggleChiScapeEditor", "uiSection_ChiScape" },
	    { "toggleExperimentEditor", "uiSection_Experiment" },
	    { "toggleDataRepository", "uiSection_DataRepository" },
	};
	for ( const auto& s : sections )
		setSelectedNow( s[0], projectOptions.getI( s[1], 1 ) );

	setValPtrNow( "chiscapeSSEThreshold", &Vek_chiscapeSSETolerance );
	setValPtrNow( "chiscapeGridRes", &Vek_chiscapeGridSteps );
	setValPtrNow( "chiscapeMaxParamMult", &Vek_chiscapeSearchMultMax );
	setValPtrNow( "chiscapeMinParamMult", &Vek_chiscapeSearchMultMin );
	setSelectedNow( "useParamBounds", gChiScapeData.userBounds.getI( "enabled", 0 ) );
	setSelectedNow( "nonRateParams", projectOptions.getI( "includeNonRateParamsInChiscape", 0 ) );
	for ( const char* w : { "chiscapeSolid", "chiscapeGrayscale", "chiscapeCompact" } )
		setSelectedNow( w, options.getI( w, 0 ) );
	Vek_chiscapeColorBoundary = 1.0 / projectOptions.getD( "chiscapeColorBoundary", 1.2 );
	setValPtrNow( "paramBoundsThreshold", &Vek_chiscapeColorBoundary );
	// Two check boxes show the one setting.
	setSelectedNow( "plotChiScapeBoundTraces", Vek_PlotChiScapeBoundsTraces );
	setSelectedNow( "chiscapeBoundingFits", Vek_PlotChiScapeBoundsTraces );
	setSelectedNow( "plotStdErrBoundTraces", Vek_PlotStdErrBoundsTraces );
	setSelectedNow( "plotBestModelFit", Vek_PlotBestModelFit );
	setSelectedNow( "plotSingleExp", projectOptions.getI( "ExperimentEditorPlotSingle", 0 ) );
	setSelectedNow( "plotSingleData", projectOptions.getI( "DataRepoPlotSingle", 0 ) );
	setSelectedNow( "continuousSim", projectOptions.getI( "continuousSim", 0 ) );
	setSelectedNow( "displayOptimize", options.getI( "displayOptimize", 0 ) );
	setSelectedNow( "rateBoundariesDisplay", projectOptions.getI( "rateBoundariesDisplay", 0 ) );
	setSelectedNow( "rateDependencyDisplay", projectOptions.getI( "rateDependencyDisplay", 0 ) );
	zMsgQueue( "type=ZUISet key=selected val=%d toZUIGroup=repoTraceChecks",
	           projectOptions.getI( "showRepoTraces", 0 ) );
	for ( const char* w : { "repoShowData2d", "repoShowSpectra3d", "repoShowSpectraFits" } )
		queueSelected( w, projectOptions.getI( w, 1 ) );
}

// ---------------------------------------------------------------- scrolling

void zuiControlPanelTop( const char* name ) {
	ZUI* z = name ? ZUI::zuiFindByName( name ) : nullptr;
	ZUI* scrollable = ZUI::zuiFindByName( "vekZUIScrollable" );
	if ( !z || !scrollable ) return;
	float wx = 0, wy = 0;
	z->getWindowXY( wx, wy );
	ZUI* project = ZUI::zuiFindByName( "projectContainerPanel" );
	float hp = project ? project->h : 0;
	scrollable->scrollY += ZUI::rootH - ( wy + z->h ) - 50 - hp;
	scrollable->dirty();
}

static void handleVek_ZuiControlPanelTop( ZHashTable* msg ) {
	std::string name = msg->getS( "zui", "" );
	zuiControlPanelTop( name.c_str() );
}
static ZMsgRegister registerZuiControlPanelTop( "Vek_ZuiControlPanelTop", handleVek_ZuiControlPanelTop );

// ---------------------------------------------------------------- style toggles

// "Vek_ToggleBoldFonts": the value widgets' font between "verbold" and "controls".
static void handleVek_ToggleBoldFonts( ZHashTable* ) {
	ZUI* style = ZUI::zuiFindByName( "styleVekTwiddler" );
	if ( !style ) return;
	style->putS( "font", style->isS( "font", "verbold" ) ? "controls" : "verbold" );
	zMsgQueue( "type=ZUIStyleChanged which=styleVekTwiddler" );
	zMsgQueue( "type=ZUILayout" );
}
static ZMsgRegister registerToggleBoldFonts( "Vek_ToggleBoldFonts", handleVek_ToggleBoldFonts );

// "Vek_ToggleFontColor": the value widgets' text colour between "yellowText"
// and "darkGreenText"; the generated interface is rebuilt to take it.
static void handleVek_ToggleFontColor( ZHashTable* ) {
	ZUI* style = ZUI::zuiFindByName( "styleVekTwiddler" );
	if ( style ) {
		const char* colour = style->isS( "varTextColor", "yellowText" ) ? "darkGreenText" : "yellowText";
		style->putS( "varTextColor", colour );
		style->putS( "varTextColorEditMode", colour );
	}
	zMsgQueue( "type=ZUIStyleChanged which=styleVekTwiddler" );
	clearModelUI();
	createModelUI();
}
static ZMsgRegister registerToggleFontColor( "Vek_ToggleFontColor", handleVek_ToggleFontColor );
