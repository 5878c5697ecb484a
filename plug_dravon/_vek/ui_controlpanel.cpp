// ui_controlpanel: the control panel's build, teardown and sync (see
// ui_controlpanel.h), its sections that open and close with their boxes,
// the scroll command and the two style toggles of the value widgets.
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

// ---------------------------------------------------------------- sections

const ControlPanelSection controlPanelSections[6] = {
    { "toggleProjectEditor", "projectSectionBody", "uiSection_Project" },
    { "toggleModelEditor", "modelSectionBody", "uiSection_Model" },
    { "toggleDataFitEditor", "dataFitSectionBody", "uiSection_DataFit" },
    { "toggleChiScapeEditor", "chiscapeSectionBody", "uiSection_ChiScape" },
    { "toggleExperimentEditor", "experimentSectionBody", "uiSection_Experiment" },
    { "toggleDataRepository", "repositorySectionBody", "uiSection_DataRepository" },
};

// What a section's box queues whenever its "selected" is set, by a click, a
// message or the program: the box's change is dispatched in the same pass of
// the queue, so the contents and the plots follow in the frame of the click.
static const char* const sectionToggledMsg = "type=Vek_ControlPanelSection";

int controlPanelSectionsApply() {
	int changed = 0;
	for ( const ControlPanelSection& s : controlPanelSections ) {
		ZUI* box = ZUI::zuiFindByName( s.toggle );
		ZUI* body = ZUI::zuiFindByName( s.body );
		if ( !box || !body ) continue;
		int hide = box->getI( "selected", 0 ) ? 0 : 1;
		if ( body->hidden == hide ) continue;
		body->putI( "hidden", hide );
		changed++;
	}
	if ( changed ) ZUI::layoutRequest();
	return changed;
}

// The boxes as the project options have them (each open when its option is
// missing), the contents after them at once; the caller lays the plot grid
// out. Each box then reports its later changes.
static void syncSectionsNow() {
	for ( const ControlPanelSection& s : controlPanelSections ) {
		ZUI* box = ZUI::zuiFindByName( s.toggle );
		if ( !box ) continue;
		box->setNotifyMsg( "selected", nullptr ); // the sync lays the sections out itself
		box->putI( "selected", projectOptions.getI( s.option, 1 ) );
		box->dirty();
		box->setNotifyMsg( "selected", sectionToggledMsg );
	}
	controlPanelSectionsApply();
}

// "Vek_ControlPanelSection": a section's box changed; its contents follow
// and, when any changed, the plot grid is laid out again (a maximised plot
// of a section just closed is restored first).
static void handleVek_ControlPanelSection( ZHashTable* ) {
	if ( controlPanelSectionsApply() ) zMsgQueue( "type=Vek_PlotsLayout" );
}
static ZMsgRegister registerControlPanelSection( "Vek_ControlPanelSection", handleVek_ControlPanelSection );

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

	syncSectionsNow();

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
	setSelectedNow( "continuousSim", realtimeSimulation() );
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

// The style's change given at once to every widget of the style that the
// queued message (which reaches shown widgets only) misses: those of a closed
// section or of the panel hidden behind the minimal interface.
static void styleChangedWhereHidden( const char* style ) {
	ZHashTable msg( 8 );
	msg.putS( "type", "ZUIStyleChanged" );
	msg.putS( "which", style );
	for ( ZUI* z : ZUI::zuiRegisteredWidgets() ) {
		if ( !z->isS( "style", style ) ) continue;
		for ( ZUI* a = z; a; a = a->parent )
			if ( a->hidden ) {
				z->styleChanged( &msg );
				break;
			}
	}
}

// "Vek_ToggleBoldFonts": the value widgets' font between "verbold" and "controls".
static void handleVek_ToggleBoldFonts( ZHashTable* ) {
	ZUI* style = ZUI::zuiFindByName( "styleVekTwiddler" );
	if ( !style ) return;
	style->putS( "font", style->isS( "font", "verbold" ) ? "controls" : "verbold" );
	styleChangedWhereHidden( "styleVekTwiddler" );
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
		styleChangedWhereHidden( "styleVekTwiddler" );
	}
	zMsgQueue( "type=ZUIStyleChanged which=styleVekTwiddler" );
	clearModelUI();
	createModelUI();
}
static ZMsgRegister registerToggleFontColor( "Vek_ToggleFontColor", handleVek_ToggleFontColor );
