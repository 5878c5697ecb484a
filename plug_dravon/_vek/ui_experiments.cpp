// ui_experiments: the experiment editor (see the header).
//
// Sections: BUILDERS, VIEW BUILD, VIEW REMOVAL, SERIES CONSTANTS, LIST
// COMMANDS, EXPERIMENT SETTINGS.
#include "ui_experiments.h"

#include "_vek.h"
#include "_vek_project.h"
#include "kineticbase_util.h"
#include "ui_chiscape.h"
#include "ui_controlpanel.h"
#include "ui_expobservables.h"
#include "ui_expplot.h"
#include "ui_expsections.h"
#include "ui_expweighting.h"
#include "ui_model.h"
#include "ui_plotgrid.h"
#include "vek_chiscape_data.h"
#include "vek_series.h"
#include "view_expranges.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"

#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

// =====================================================================
// BUILDERS
// =====================================================================

ExperimentEditorBuilders defaultExperimentEditorBuilders() {
	ExperimentEditorBuilders b;
	b.plotOptions = []( ZUI* table, int i ) { expPlotOptionsCreate( table, i ); };
	b.fitWeightField = expFitWeightFieldCreate;
	b.singleMolecule = expSingleMoleculeSectionCreate;
	b.mixsteps = expMixstepsSectionCreate;
	b.titration = expTitrationSectionCreate;
	b.exportSimPanel = expExportSimPanelCreate;
	b.genDataPanel = expGenDataPanelCreate;
	b.endpointPanel = expEndpointPanelCreate;
	b.observables = expObservablesSectionCreate;
	b.plotPanel = createExperimentPlotUI;
	return b;
}

ExperimentEditorBuilders experimentEditorBuilders = defaultExperimentEditorBuilders();

// =====================================================================
// VIEW BUILD
// =====================================================================

namespace {

// A new widget of the class, attached to parent when there is one. A
// leftover of the same name (a build not torn down) goes first: names are
// unique.
ZUI* addWidget( ZUI* parent, const char* cls, const char* name = nullptr ) {
	if ( name )
		if ( ZUI* old = ZUI::zuiFindByName( name ) ) old->die();
	ZUI* z = ZUI::factory( name, cls );
	if ( parent ) z->attachTo( parent );
	return z;
}

ZUI* addText( ZUI* parent, const char* text ) {
	ZUI* t = addWidget( parent, "ZUIText" );
	t->putS( "text", text );
	return t;
}

ZUI* addSpacer( ZUI* parent ) {
	return addText( parent, "" );
}

ZUI* addEmbossedLine( ZUI* parent, float spaceTop = -1, float spaceBot = -1 ) {
	ZUI* line = addWidget( parent, "ZUILine" );
	line->putI( "lineEmbossed", 1 );
	if ( spaceTop >= 0 ) line->putF( "lineSpaceTop", spaceTop );
	if ( spaceBot >= 0 ) line->putF( "lineSpaceBot", spaceBot );
	return line;
}

// A check showing an int property, with its two messages.
ZUI* addCheck( ZUI* parent, const char* name, const char* text, int selected, const char* onSelect,
               const char* onUnselect ) {
	ZUI* c = addWidget( parent, "ZUICheck", name );
	c->putS( "text", text );
	c->putI( "selected", selected != 0 );
	c->putS( "sendMsgOnSelect", onSelect );
	c->putS( "sendMsgOnUnselect", onUnselect );
	return c;
}

// A toggle button of the tool row.
ZUI* addToolToggle( ZUI* parent, const char* text, const char* onSelect, const char* onUnselect, int selected,
                    int disabled ) {
	ZUI* b = addWidget( parent, "ZUIButton" );
	b->putS( "text", text );
	b->putI( "toggle", 1 );
	b->putI( "selected", selected != 0 );
	b->putI( "disabled", disabled != 0 );
	b->putS( "sendMsgOnSelect", onSelect );
	b->putS( "sendMsgOnUnselect", onUnselect );
	return b;
}

void setKeyNow( const char* widget, const char* key, int value ) {
	if ( ZUI* z = ZUI::zuiFindByName( widget ) ) {
		z->putI( key, value );
		z->dirty();
	}
}

int isMaster( KineticExperiment* e ) {
	return e->slaveToExperimentId == -1;
}

int isEquilibrium( KineticExperiment* e ) {
	return e->properties.getI( "isEquilibrium", 0 ) != 0;
}

int isPulseChase( KineticExperiment* e ) {
	return e->properties.getI( "isPulseChase", 0 ) != 0;
}

// The tolerance an experiment starts with: the project's default, itself
// 1e-4 for an equilibrium experiment and 1e-8 otherwise.
double defaultTolerance( KineticExperiment* e ) {
	return projectOptions.getD( "integratorErrorTolerance", isEquilibrium( e ) ? 1e-4 : 1e-8 );
}

// Step 1: the model panel's tables and the global fit's panel.
void rebuildModelTables() {
	linkedReactionRatesTableCreate( ZUI::zuiFindByName( "ratesDynamicTablePanel" ), 0 );
	rateDependencyTableCreate( "rateDependencyDynamicTablePanel", "rateDependencyOptions" );
	zMsgQueue( "type=ZUISet key=hidden val=0 toZUI=holdFixedUI" );
	globalFitToModelUICreate();
}

// Step 2: the list commands and the tab panel.
void enableListCommands() {
	int n = kSystem.experiments.count;
	setKeyNow( "copyExp", "disabled", n == 0 || n >= VEK_MAX_EXPERIMENTS );
	setKeyNow( "delExp", "disabled", n == 0 );
	setKeyNow( "newExp", "disabled", !modelValid || n >= VEK_MAX_EXPERIMENTS );
	setKeyNow( "computeChiScape", "disabled", n == 0 );
	setKeyNow( "computeChiScape2", "disabled", n == 0 );
	setKeyNow( "experimentsTabPanel", "hidden", !modelValid || n == 0 );
}

// The integrator tolerance row and the plot options.
void buildOptionTable( ZUI* panel, KineticExperiment* e, int i ) {
	ZUI* table = addWidget( panel, "ZUIPanel" );
	table->putS( "layout", "table" );
	table->putI( "table_cols", 2 );
	table->putI( "table_colDistributeEvenly", 1 );
	table->putI( "layout_padY", -2 );
	table->putI( "panelColor", 0 );
	addText( table, "Integrator Tolerance" );
	if ( !e->properties.has( "integratorErrorTolerance" ) )
		e->properties.putD( "integratorErrorTolerance", defaultTolerance( e ) );
	ZUI* tol = addWidget( table, "ZUIVar", ZTmpStr( "integratorErrorTol%d", i ) );
	tol->putS( "type", "double" );
	tol->putS( "style", "styleVekTwiddler" );
	tol->putI( "stdNotationPowLimit", 3 );
	tol->putI( "significantDigits", 2 );
	tol->putI( "formatShortest", 1 );
	tol->putD( "rangeLow", 1e-12 );
	tol->putD( "rangeHigh", 1e-4 );
	tol->putI( "layout_forceW", 70 );
	tol->putS( "sendMsgOnEditComplete", "type=Vek_IntegratorErrorTolerance" );
	tol->putD( "val", e->properties.getD( "integratorErrorTolerance", defaultTolerance( e ) ) );
	experimentEditorBuilders.plotOptions( table, i );
}

// The series scale and offset checks, the exclusion and the fit weight.
void buildFitOptions( ZUI* panel, KineticExperiment* e, int i ) {
	ZUI* group = addWidget( panel, "ZUIPanel" );
	group->putS( "style", "styleGroupTChecks" );
	group->putI( "layout_forceW", 340 );
	group->putI( "pack_fillOpposite", 1 );
	group->putS( "layout", "pack" );
	group->putS( "pack_side", "t" );
	group->putI( "panelColor", 0 );
	addEmbossedLine( group );
	addSpacer( group );
	int noSeries = isEquilibrium( e ) || isPulseChase( e ) || e->mixstepIndexForSeries == -1;
	ZUI* scaling =
	    addCheck( group, ZTmpStr( "seriesScaling%d", i ), "Conc. Series Scaling Factor (multiplier)",
	              e->properties.getI( "fitSeriesWithScaling", 0 ), "type=Vek_FitSeriesWithScaling val=1",
	              "type=Vek_FitSeriesWithScaling val=0" );
	ZUI* offset = addCheck( group, ZTmpStr( "seriesOffset%d", i ), "Conc. Series Offset (add/subtract)",
	                        e->properties.getI( "fitSeriesWithOffset", 0 ),
	                        "type=Vek_FitSeriesWithOffset val=1", "type=Vek_FitSeriesWithOffset val=0" );
	scaling->putI( "disabled", noSeries );
	offset->putI( "disabled", noSeries );
	addCheck( group, nullptr, "Exclude from Global Fitting", e->properties.getI( "excludeFromGlobalFits", 0 ),
	          "type=Vek_ExcludeFromGlobalFits val=1", "type=Vek_ExcludeFromGlobalFits val=0" );
	addSpacer( group );
	experimentEditorBuilders.fitWeightField( group, i );
	addSpacer( group );
}

// The tool-button row and the three tool panels (hidden).
void buildTools( ZUI* panel, KineticExperiment* e, int i ) {
	ZUI* row = addWidget( panel, "ZUIPanel" );
	row->putS( "layout", "table" );
	row->putS( "*layout_cellFill", "wh" );
	row->putI( "table_cols", 3 );
	row->putI( "table_colDistributeEvenly", 1 );
	row->putI( "panelColor", 0 );
	int noObservables = e->observableCount() == 0;
	addToolToggle( row, "Export Sim", "type=Vek_ExportSimPanel show=1", "type=Vek_ExportSimPanel",
	               projectOptions.getI( "Vek_ExportSimPanel", 0 ) && !noObservables, noObservables );
	addToolToggle( row, "Gen/Clear Data", "type=Vek_GenerateDataPanel show=1", "type=Vek_GenerateDataPanel",
	               projectOptions.getI( "Vek_GenerateDataPanel", 0 ), noObservables );
	addToolToggle( row, "Endpoints", "type=Vek_EndpointPanel show=1", "type=Vek_EndpointPanel",
	               projectOptions.getI( "Vek_EndpointPanel", 0 ), 0 );
	experimentEditorBuilders.exportSimPanel( panel, i );
	experimentEditorBuilders.genDataPanel( panel, i );
	experimentEditorBuilders.endpointPanel( panel, i );
}

// Step 3 for master i (k its ordinal among the masters, from 1).
void buildMaster( KineticExperiment* e, int i, int k, ZUI* tabs, ZUI* controls ) {
	int selected = i == experimentSelected || ( i == 0 && experimentSelected == -1 );

	ZUI* tab = addWidget( tabs, "ZUITabButton", ZTmpStr( "Vek_ExperimentTabButton%d", i ) );
	tab->putS( "text", ZTmpStr( "%d", k ) );
	tab->putS( "sendMsgOnSelect", ZTmpStr( "type=ZUIHide toZUIGroup=experimentPanels; type=ZUIShow "
	                                       "toZUI=Vek_ExperimentPanel%d tracemsg='ZUIShow for "
	                                       "VekExperimentPanel%d'; type=Vek_ExperimentSelect expNum=%d",
	                                       i, i, i ) );
	tab->putI( "selected", selected );

	ZUI* panel = addWidget( controls, "ZUIPanel", ZTmpStr( "Vek_ExperimentPanel%d", i ) );
	panel->putI( "hidden", !selected );
	panel->putS( "layout", "pack" );
	panel->putS( "pack_side", "t" );
	panel->putI( "pack_fillOpposite", 1 );
	panel->putI( "pack_fillLast", 1 );
	panel->putS( "layout_cellFill", "wh" );
	panel->putI( "panelColor", 0 );
	panel->putI( "layout_padY", 0 );
	panel->putS( "group", "experimentPanels" );

	// The description goes onto the widget as a plain value: any text, any length.
	std::string desc = kineticTableText( e->properties, "desc", "" );
	ZUI* editor = addWidget( panel, "ZUITextEditor", ZTmpStr( "Vek_ExperimentDesc%d", i ) );
	editor->putS( "style", "styleTextEdit" );
	editor->putS( "text", desc.c_str() );
	editor->putI( "acceptEditOnClickOutside", 1 );
	editor->putS( "layout_cellFill", "w" );
	editor->putS( "sendMsg", "type=Vek_ExperimentDescEdit" );
	addSpacer( panel );

	buildOptionTable( panel, e, i );
	buildFitOptions( panel, e, i );

	addEmbossedLine( panel );
	experimentEditorBuilders.singleMolecule( panel, i );
	addSpacer( panel );
	experimentEditorBuilders.mixsteps( panel, i );
	if ( isEquilibrium( e ) ) experimentEditorBuilders.titration( panel, i );
	addEmbossedLine( panel, 10, 8 );
	buildTools( panel, e, i );
	addEmbossedLine( panel, 8, 8 );
	experimentEditorBuilders.observables( panel, i );

	ZUI* plot = experimentEditorBuilders.plotPanel( e, i, 1 );
	if ( plot && gPluginPanel ) plot->attachTo( gPluginPanel );
	if ( e->properties.getI( "plotTransformedObservables", 0 ) == 3 &&
	     e->properties.getI( "autoScalePlot", 1 ) )
		updateAutoScaleValues( i, true, true, true );
}

// Step 4: the panels that depend on data and on the ChiScape analysis.
void switchDependentGroups() {
	int n = kSystem.experiments.count;
	int anyData = 0;
	for ( int i = 0; i < n; i++ ) {
		KineticExperiment* e = kSystem.experiments.items[i];
		if ( isMaster( e ) && e->properties.getI( "hasObservableData", 0 ) ) anyData = 1;
	}
	int d = !anyData;
	zMsgQueue( "type=ZUISet key=hidden val=%d toZUIGroup=SSEDisplay", d );
	zMsgQueue( "type=ZUISet key=disabled val=%d toZUIGroup=multifit", d );
	zMsgQueue( "type=ZUISet key=hidden val=0 toZUIGroup=chiScape" );
	zMsgQueue( "type=ZUISet key=hidden val=%d toZUIGroup=chiScapeHasData",
	           gChiScapeData.containsData() ? 0 : 1 );
	zMsgQueue( "type=ZUISet key=hidden val=%d toZUIGroup=chiScapePlotListUI",
	           gChiScapeData.plotData.plots.count > 0 ? 0 : 1 );
	zMsgQueue( "type=ZUISet key=hidden val=%d toZUIGroup=chiScapeView", bDisplayChiscape ? 0 : 1 );
	int noCompute = bDisplayChiscape || n == 0;
	zMsgQueue( "type=ZUISet key=disabled val=%d toZUI=computeChiScape", noCompute );
	zMsgQueue( "type=ZUISet key=disabled val=%d toZUI=computeChiScape2", noCompute );
	zMsgQueue( "type=ZUISet key=hidden val=1 toZUI=displayAFitGuesses" );
	zMsgQueue( "type=ZUISet key=hidden val=1 toZUI=devOnlyFittingOptions" );
	zMsgQueue( "type=ZUISet key=hidden val=1 toZUI=nlchi2" );
}

} // namespace

void viewExperimentsCreate() {
	rebuildModelTables();
	enableListCommands();
	ZUI* tabs = ZUI::zuiFindByName( "experimentsTabs" );
	ZUI* controls = ZUI::zuiFindByName( "experimentControls" );
	int k = 0;
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		KineticExperiment* e = kSystem.experiments.items[i];
		if ( !isMaster( e ) ) continue;
		buildMaster( e, i, ++k, tabs, controls );
	}
	createChiscapeUI();
	switchDependentGroups();
}

// =====================================================================
// VIEW REMOVAL
// =====================================================================

static void killByName( const char* name ) {
	if ( ZUI* z = ZUI::zuiFindByName( name ) ) z->die();
}

// Whether name is prefix followed by an index (digits only).
static int isIndexed( const char* name, const char* prefix ) {
	size_t n = strlen( prefix );
	if ( strncmp( name, prefix, n ) != 0 || !name[n] ) return 0;
	for ( const char* c = name + n; *c; c++ )
		if ( !isdigit( (unsigned char)*c ) ) return 0;
	return 1;
}

void viewExperimentsRemove() {
	observableOptionsPanelHome(); // it may lie under a row of a panel that goes
	// Every master's widgets, found by name whatever the list holds now: a
	// command may have taken experiments out before the editor comes down
	// (members of a series, a list emptied), so the masters built at the
	// old indexes may stand past the end with gaps between them.
	std::vector<std::string> names;
	for ( ZUI* z : ZUI::zuiRegisteredWidgets() )
		for ( const char* prefix :
		      { "Vek_ExperimentPlotPanel", "Vek_ExperimentPanel", "Vek_ExperimentTabButton" } )
			if ( z->name && isIndexed( z->name, prefix ) ) names.push_back( z->name );
	for ( const std::string& name : names )
		killByName( name.c_str() );
	for ( const char* name : { "Vek_ZUIChiscapeSingleParam", "Vek_ZUIChiscapeChi2", "Vek_ZUIChiscape2D",
	                           "Vek_ZUIChiscape3D", "Vek_ZUIChiscapeNorm" } )
		killByName( name );
	ZUI::zuiGarbageCollect();
}

// "Vek_ExpViewRebuild": the editor built again from kSystem, the plot grid
// laid out again.
static void handleVek_ExpViewRebuild( ZHashTable* ) {
	viewExperimentsRemove();
	viewExperimentsCreate();
	controlPanelBuilders.plotsLayout();
}
static ZMsgRegister registerExpViewRebuild( "Vek_ExpViewRebuild", handleVek_ExpViewRebuild );

// =====================================================================
// SERIES CONSTANTS
// =====================================================================

void copyScaleAndOffsetParams( ZHashTable& table, int from, int to ) {
	for ( int s = 0;; s++ ) {
		std::string suffix = getExperimentSeriesSuffix( s );
		int found = 0;
		for ( const char* prefix : { "scale", "offset" } ) {
			ZTmpStr fromKey( "%s_%d%s", prefix, from, suffix.c_str() );
			ZTmpStr toKey( "%s_%d%s", prefix, to, suffix.c_str() );
			int len = 0;
			void* record = table.bgetb( fromKey.s, -1, &len );
			if ( !record ) continue;
			found = 1;
			std::string bytes( (const char*)record, (size_t)len );
			table.putB( toKey.s, bytes.data(), (int)bytes.size() );
		}
		if ( !found ) break;
	}
}

// =====================================================================
// LIST COMMANDS
// =====================================================================

namespace {

// A fit pending or running on the pool (its record is written by the worker,
// so the pool's task list is what the main thread asks).
int fitLive() {
	return vek::fitRunning();
}

// The series constants of the master switched off and on again, so that
// every expression of its series names its current series number. The
// caller holds kSystem's simulationLock.
void renumberSeriesConstants( KineticExperiment* master ) {
	if ( master->properties.getI( "fitSeriesWithOffset", 0 ) ) {
		setSeriesOffsetLocked( master, 0 );
		setSeriesOffsetLocked( master, 1 );
	}
	if ( master->properties.getI( "fitSeriesWithScaling", 0 ) ) {
		setSeriesScalingLocked( master, 0 );
		setSeriesScalingLocked( master, 1 );
	}
}

int usesSeriesConstants( KineticExperiment* e ) {
	return e->properties.getI( "fitSeriesWithOffset", 0 ) || e->properties.getI( "fitSeriesWithScaling", 0 );
}

int selectionValid() {
	return experimentSelected >= 0 && experimentSelected < kSystem.experiments.count;
}

} // namespace

// "Vek_NewExperiment": appends an experiment and selects it.
static void handleVek_NewExperiment( ZHashTable* ) {
	if ( fitLive() ) return;
	if ( kSystem.experiments.count + 1 > VEK_MAX_EXPERIMENTS ) {
		trace( "Vek_NewExperiment: the system holds %d experiments already; nothing added\n",
		       kSystem.experiments.count );
		return;
	}
	clearModelUI();
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.newExperiment();
		kSystem.allocParameterInfo( nullptr );
		kSystem.compile();
	}
	renameExperiments( kSystem );
	int last = kSystem.experiments.count - 1;
	experimentSelected = last;
	createModelUI();
	zMsgQueue( "type=ZUISet key=selected val=1 toZUI=Vek_ExperimentTabButton%d", last );
	zMsgQueue( "type=Vek_ModelDirty exp=%d", last );
}
static ZMsgRegister registerNewExperiment( "Vek_NewExperiment", handleVek_NewExperiment );

// "Vek_CopyExperiment": appends a copy of the selected experiment's series,
// the copy of its master selected; series constants keep their values under
// the new series number.
static void handleVek_CopyExperiment( ZHashTable* ) {
	if ( fitLive() || !selectionValid() ) return;
	ZTLVec<KineticExperiment*> series;
	kSystem.experiments.items[experimentSelected]->getSeries( series, 1 );
	if ( kSystem.experiments.count + series.count > VEK_MAX_EXPERIMENTS ) {
		trace( "Vek_CopyExperiment: a copy of %d experiments would pass %d (the system holds %d); nothing "
		       "copied\n",
		       series.count, (int)VEK_MAX_EXPERIMENTS, kSystem.experiments.count );
		return;
	}
	controlPanelBuilders.resetDatafit( 1 );
	clearModelUI();
	int newMasterIndex = -1;
	{
		PMutexLock guard( kSystem.simulationLock );
		KineticExperiment* oldMaster = series.items[0];
		KineticExperiment* newMaster = nullptr;
		for ( int s = 0; s < series.count; s++ ) {
			KineticExperiment* member = series.items[s];
			KineticExperiment* copy = kSystem.copyExperiment( member, 1, 1 );
			static_cast<DravonExperiment*>( copy )->clearTransformedObservables();
			if ( s == 0 ) {
				newMaster = copy;
				newMasterIndex = kSystem.experiments.count - 1;
			} else {
				copy->slaveToExperimentId = newMaster->id;
			}
			kSystem.allocParameterInfo( nullptr );
			kSystem.copyInitialConditions( member, copy );
		}
		renameExperiments( kSystem );
		if ( usesSeriesConstants( newMaster ) ) {
			ZHashTable table( 64 );
			kSystem.saveParameterInfo( table );
			copyScaleAndOffsetParams( table, oldMaster->getMasterExperimentOrdinal( nullptr ),
			                          newMaster->getMasterExperimentOrdinal( nullptr ) );
			renumberSeriesConstants( newMaster );
			kSystem.allocParameterInfo( &table );
		}
		kSystem.compile();
	}
	experimentSelected = newMasterIndex;
	createModelUI();
	zMsgQueue( "type=ZUISet key=selected val=1 toZUI=Vek_ExperimentTabButton%d", newMasterIndex );
	zMsgQueue( "type=Vek_ModelDirty exp=-1" );
}
static ZMsgRegister registerCopyExperiment( "Vek_CopyExperiment", handleVek_CopyExperiment );

// "Vek_DeleteExperiment": deletes the selected experiment with its series;
// the series after it keep their constants' values under their new
// numbers; the nearest master at or before the old selection is selected.
static void handleVek_DeleteExperiment( ZHashTable* ) {
	if ( fitLive() || !selectionValid() ) return;
	clearModelUI();
	{
		PMutexLock guard( kSystem.simulationLock );
		ZHashTable table( 64 );
		kSystem.saveParameterInfo( table );
		// The list closes up at the first experiment of the deleted series.
		KineticExperiment* master = kSystem.experiments.items[experimentSelected]->getSeriesMaster();
		int position = master->getExperimentIndex();
		for ( int i = 0; i < kSystem.experiments.count; i++ )
			if ( kSystem.experiments.items[i]->slaveToExperimentId == master->id )
				position = std::min( position, i );
		kSystem.delExperiment( experimentSelected );
		renameExperiments( kSystem );
		for ( int i = position; i < kSystem.experiments.count; i++ ) {
			KineticExperiment* e = kSystem.experiments.items[i];
			if ( !isMaster( e ) || !usesSeriesConstants( e ) ) continue;
			int o = e->getMasterExperimentOrdinal( nullptr );
			copyScaleAndOffsetParams( table, o + 1, o );
			renumberSeriesConstants( e );
		}
		kSystem.allocParameterInfo( &table );
		kSystem.compile();
	}
	int n = kSystem.experiments.count;
	int s = std::min( experimentSelected, n - 1 );
	while ( s >= 0 && !isMaster( kSystem.experiments.items[s] ) )
		s--;
	experimentSelected = s;
	createModelUI();
	zMsgQueue( "type=Vek_ModelDirty exp=-2" );
}
static ZMsgRegister registerDeleteExperiment( "Vek_DeleteExperiment", handleVek_DeleteExperiment );

// =====================================================================
// EXPERIMENT SETTINGS
// =====================================================================

namespace {

// The whole text of the key as a number: 1 and the value, else 0.
int messageInt( ZHashTable* msg, const char* key, int& out ) {
	if ( !msg->has( key ) ) return 0;
	if ( msg->getType( key ) == zhS32 ) {
		out = msg->getI( key, 0 );
		return 1;
	}
	std::string text = msg->getS( key, "" );
	const char* s = text.c_str();
	char* end = nullptr;
	long v = strtol( s, &end, 10 );
	if ( end == s ) return 0;
	while ( *end == ' ' )
		end++;
	if ( *end || v < -2147483647L || v > 2147483647L ) return 0;
	out = (int)v;
	return 1;
}

int messageDouble( ZHashTable* msg, const char* key, double& out ) {
	if ( !msg->has( key ) ) return 0;
	int type = msg->getType( key );
	if ( type == zhDBL || type == zhFLT || type == zhS32 ) {
		out = msg->getD( key, 0.0 );
		return 1;
	}
	std::string text = msg->getS( key, "" );
	const char* s = text.c_str();
	char* end = nullptr;
	double v = strtod( s, &end );
	if ( end == s ) return 0;
	while ( *end == ' ' )
		end++;
	if ( *end ) return 0;
	out = v;
	return 1;
}

} // namespace

// "Vek_ExperimentSelect" (expNum): the experiment the editor works on.
static void handleVek_ExperimentSelect( ZHashTable* msg ) {
	int index = -1;
	if ( !messageInt( msg, "expNum", index ) || index < 0 || index >= kSystem.experiments.count ||
	     !isMaster( kSystem.experiments.items[index] ) ) {
		trace( "Vek_ExperimentSelect: expNum '%s' names no master experiment (of %d); ignored\n",
		       msg->getS( "expNum", "" ), kSystem.experiments.count );
		return;
	}
	zMsgQueue( "type=ZUISet key=experiment val=%d toZUI=flowView", index );
	zMsgQueue( "type=ZUIVekFlowView_Update toZUI=flowView" );
	if ( index != experimentSelected ) controlPanelBuilders.resetDatafit( 0 );
	experimentSelected = index;
	customWeightingControlsSync( index );
	experimentPlotsUpdateFrameColor();
	ZUI* single = ZUI::zuiFindByName( "plotSingleExp" );
	if ( single && single->getI( "selected", 0 ) )
		zMsgQueue( "type=Vek_MaximizePlot plotType=0 id=%d", kSystem.experiments.items[index]->id );
}
static ZMsgRegister registerExperimentSelect( "Vek_ExperimentSelect", handleVek_ExperimentSelect );

// "Vek_IntegratorErrorTolerance" (val): the selected experiment's tolerance.
static void handleVek_IntegratorErrorTolerance( ZHashTable* msg ) {
	if ( !selectionValid() ) return;
	double val = 0;
	if ( !messageDouble( msg, "val", val ) || !isfinite( val ) ) {
		trace( "Vek_IntegratorErrorTolerance: val '%s' is not a finite number; ignored\n",
		       msg->getS( "val", "" ) );
		return;
	}
	KineticExperiment* e = kSystem.experiments.items[experimentSelected];
	if ( e->properties.has( "integratorErrorTolerance" ) &&
	     e->properties.getD( "integratorErrorTolerance", 0.0 ) == val )
		return;
	e->properties.putD( "integratorErrorTolerance", val );
	zMsgQueue( "type=Vek_ModelDirty exp=%d", experimentSelected );
}
static ZMsgRegister registerIntegratorErrorTolerance( "Vek_IntegratorErrorTolerance",
                                                      handleVek_IntegratorErrorTolerance );

// "Vek_ExperimentDescEdit" (text): the selected experiment's description,
// stored as it arrives (an editor left without a change sends the text it
// holds: no change of the project).
static void handleVek_ExperimentDescEdit( ZHashTable* msg ) {
	if ( !selectionValid() ) return;
	std::string text = kineticTableText( *msg, "text", "" );
	projectStoreS( kSystem.experiments.items[experimentSelected]->properties, "desc", text, "" );
}
static ZMsgRegister registerExperimentDescEdit( "Vek_ExperimentDescEdit", handleVek_ExperimentDescEdit );

// "Vek_ExcludeFromGlobalFits" (val): the selected series left out of (or
// taken back into) global fits; its plot shows it by its background.
static void handleVek_ExcludeFromGlobalFits( ZHashTable* msg ) {
	if ( !selectionValid() ) return;
	int val = 0;
	if ( !messageInt( msg, "val", val ) ) {
		trace( "Vek_ExcludeFromGlobalFits: val '%s' is not a number; ignored\n", msg->getS( "val", "" ) );
		return;
	}
	ZTLVec<KineticExperiment*> series;
	kSystem.experiments.items[experimentSelected]->getSeries( series, 0 );
	for ( int s = 0; s < series.count; s++ )
		projectStoreI( series.items[s]->properties, "excludeFromGlobalFits", val, 0 );
	if ( ZUI* plot = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPlot%d", experimentSelected ) ) ) {
		plot->putS( "panelColor", series.items[0]->properties.getI( "excludeFromGlobalFits", 0 )
		                              ? "expGraphBackgroundExcluded"
		                              : "plotBackground" );
		plot->dirty();
	}
}
static ZMsgRegister registerExcludeFromGlobalFits( "Vek_ExcludeFromGlobalFits",
                                                   handleVek_ExcludeFromGlobalFits );
