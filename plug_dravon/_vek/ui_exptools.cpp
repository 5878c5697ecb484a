// ui_exptools: the experiment's tool panels: simulation export and reagent
// endpoints. Each is a named panel, hidden unless its tool button is down
// and the experiment is the one selected; the handlers are in
// ui_exportsim.cpp and ui_endpoints.cpp.
#include "ui_expsections.h"

#include "_vek.h"
#include "kineticbase_util.h"
#include "ui_endpoints.h"
#include "vek_plotbridge.h"
#include "vek_textexport.h"
#include "vek_vars.h"
#include "zrgbhsv.h"
#include "ztmpstr.h"
#include "zui.h"

#include <string>

// The panel always starts hidden; callers decide whether to show it. Unlike expSectionAdd, an
// existing widget of the same name is not killed, and a null panel leaves the tool unattached.
ZUI* expToolPanelCreate( ZUI* panel, const char* name ) {
	ZUI* tool = ZUI::factory( name, "ZUIPanel" );
	tool->putI( "hidden", 1 );
	tool->putI( "panelColor", 0 );
	tool->putS( "layout", "pack" );
	tool->putS( "pack_side", "t" );
	tool->putI( "pack_fillOpposite", 1 );
	if ( panel ) tool->attachTo( panel );
	return tool;
}

// The parent is always attached to, and no same-named widget is replaced. These helpers build the
// insides of a tool panel that was just made.
static ZUI* child( ZUI* parent, const char* cls, const char* name = nullptr ) {
	ZUI* z = ZUI::factory( name, cls );
	z->attachTo( parent );
	return z;
}

static ZUI* text( ZUI* parent, const char* t ) {
	ZUI* z = child( parent, "ZUIText" );
	z->putS( "text", t );
	return z;
}

// The column weights split the width between label and value, e.g. 5 and 3 give the first column
// 5/8. An optional name lets endpointTableFill find the table later.
static ZUI* twoColumnTable( ZUI* parent, int weight1, int weight2, int indentL, const char* name = nullptr ) {
	ZUI* table = child( parent, "ZUIPanel", name );
	table->putS( "layout", "table" );
	table->putI( "table_cols", 2 );
	table->putI( "table_colWeight1", weight1 );
	table->putI( "table_colWeight2", weight2 );
	table->putI( "layout_indentL", indentL );
	table->putI( "panelColor", 0 );
	return table;
}

// The title text is added as the tool's first child, so this must run before the tool's other
// contents.
static void framedToolPanel( ZUI* tool, const char* title ) {
	tool->putI( "panelFrame", 2 );
	tool->putI( "layout_padX", 5 );
	tool->putI( "layout_padY", 5 );
	text( tool, title )->putS( "style", "styleSubheader" );
}

// The tool is shown at once when its button is down and i is the experiment shown.
static void showWhenOpen( ZUI* tool, const char* option, int i ) {
	// With nothing selected (-1), experiment 0 counts as the one shown. For example, with
	// selection -1 and the option set, tool 0 shows and tool 1 stays hidden.
	int shown = i == experimentSelected || ( i == 0 && experimentSelected == -1 );
	tool->putI( "hidden", !( shown && projectOptions.getI( option, 0 ) ) );
}

// An axis-label editor of the export panel.
static void axisLabelRow( ZUI* table, const char* label, KineticExperiment* e, const char* key,
                          const char* fallback, const char* msgFormat, int i ) {
	text( table, label )->putS( "layout_cellAlign", "c" );
	ZUI* editor = child( table, "ZUITextEditor" );
	editor->putS( "style", "styleTextEdit" );
	// Without an experiment, or with the key unset, the editor starts at the fallback. The message
	// format gets i, so each edit names its experiment.
	std::string shown = e ? kineticTableText( e->properties, key, fallback ) : std::string( fallback );
	editor->putS( "text", shown.c_str() );
	editor->putS( "sendMsg", ZTmpStr( msgFormat, i ) );
	editor->putI( "acceptEditOnClickOutside", 1 );
	editor->putI( "layout_forceW", 200 );
	editor->putS( "layout_cellAlign", "c" );
}

ZUI* expSectionAdd( ZUI* parent, const char* cls, const char* name ) {
	// A named widget is created only after the old one of that name dies, so a rebuilt section
	// never holds two widgets under one name. An unnamed widget is always new.
	if ( name )
		if ( ZUI* old = ZUI::zuiFindByName( name ) ) old->die();
	ZUI* z = ZUI::factory( name, cls );
	if ( parent ) z->attachTo( parent );
	return z;
}

ZUI* expSectionAddText( ZUI* parent, const char* text ) {
	ZUI* t = expSectionAdd( parent, "ZUIText" );
	t->putS( "text", text );
	return t;
}

int expSectionIndexValid( int i ) {
	return i >= 0 && i < kSystem.experiments.count;
}

unsigned expTraceTextColour( unsigned rgba ) {
	// When the root has no "*panelColor", this fixed ground is used. The contrast is then judged
	// against it at a ratio of 4.5 to 1.
	unsigned ground = 0xd8dce0ffu; // the ground "main.zui" gives
	ZUI* root = ZUI::zuiFindByName( "root" );
	if ( root && root->has( "*panelColor" ) ) ground = root->getColorI( "*panelColor" );
	return zRGBAI_readableOn( rgba, ground, 4.5 );
}

void expExportSimPanelCreate( ZUI* panel, int i ) {
	ZUI* tool = expToolPanelCreate( panel, ZTmpStr( "Vek_ExportSimPanel%d", i ) );
	// An index outside the experiments leaves e null. The axis labels then fall back to their
	// defaults and the no-observables check is skipped.
	KineticExperiment* e = i >= 0 && i < kSystem.experiments.count ? kSystem.experiments.items[i] : nullptr;
	tool->putS( "layout_cellFill", "w" );
	framedToolPanel( tool, "Export Simulation" );

	ZUI* steps = twoColumnTable( tool, 5, 3, 10 );
	text( steps, "Simulation Steps" );
	ZUI* n = child( steps, "ZUIVar" );
	n->putS( "style", "styleVekTwiddler" );
	n->putS( "type", "int" );
	// The twiddler writes straight into Vek_simExportN, kept between 10 and 2000 steps.
	n->putP( "valPtr", &Vek_simExportN );
	n->putI( "rangeLow", 10 );
	n->putI( "rangeHigh", 2000 );
	n->putI( "formatShortest", 1 );
	n->putI( "layout_forceW", 50 );

	ZUI* checks = child( tool, "ZUIPanel" );
	checks->putI( "panelColor", 0 );
	checks->putS( "layout", "pack" );
	checks->putS( "pack_side", "t" );
	checks->putS( "layout_cellFill", "w" );
	checks->putI( "layout_indentL", 10 );
	ZUI* sigma = child( checks, "ZUICheck" );
	sigma->putS( "text", "Export Data Sigma" );
	// The check is bound to Vek_simExportDataSigma and starts from its current value, so all
	// experiments' panels share one setting.
	sigma->putP( "selectedPtr", &Vek_simExportDataSigma );
	sigma->putI( "selected", Vek_simExportDataSigma != 0 );

	ZUI* labels = twoColumnTable( tool, 2, 5, 15 );
	labels->putI( "layout_indentT", -5 );
	labels->putS( "layout_cellFill", "wh" );
	labels->putI( "pack_fillOpposite", 1 );
	labels->putS( "layout_cellAlign", "c" );
	axisLabelRow( labels, "y-Axis Label", e, "exportSimEPSAxis2Label", "Concentration (uM)",
	              "type=Vek_exportSimEPSAxis2Label ei=%d", i );
	// A titration plots against its titrant.
	std::string xLabel = e ? exportAbscissaLabel( *e, "Time (s)" ) : std::string( "Time (s)" );
	axisLabelRow( labels, "x-Axis Label", e, "exportSimEPSAxis1Label", xLabel.c_str(),
	              "type=Vek_exportSimEPSAxis1Label ei=%d", i );

	// Python's availability chooses between the export dialog and the plain file chooser. It also
	// decides whether the version text is filled or left empty.
	int python = pythonIsAvailable();
	ZUI* button = child( tool, "ZUIButton" );
	button->putS( "text", "Export" );
	button->putS( "buttonColor", "buttonGreen" );
	button->putS( "buttonPressedColor", "buttonGreenPressed" );
	button->putS( "sendMsg", python ? "type=Vek_ExportDialog dlgName=exportDialog expType=exportSim "
	                                  "exportHandler=Vek_ExportSim dlgTitle='Export Simulation' "
	                                  "pathKey=Vek_outputSimPath fileSuf=-sim"
	                                : "type=Vek_ExportSimChooseFile" );

	ZUI* version = child( tool, "ZUIText" );
	version->putI( "layoutManual", 1 );
	version->putI( "layoutManual_x", 120 );
	version->putI( "layoutManual_y", -5 );
	version->putI( "layoutManual_w", 200 );
	version->putI( "layoutManual_h", 20 );
	version->putS( "textColor", "0xAAAAADFF" );
	version->putS( "text", python ? ( std::string( "export ver " ) + pythonVersions ).c_str() : "" );

	showWhenOpen( tool, "Vek_ExportSimPanel", i );
	// This runs after showWhenOpen, so an experiment with no observables keeps the tool hidden
	// even when its button is down.
	if ( e && e->observableCount() == 0 ) tool->putI( "hidden", 1 );
}

void expEndpointPanelCreate( ZUI* panel, int i ) {
	ZUI* tool = expToolPanelCreate( panel, ZTmpStr( "Vek_EndpointPanel%d", i ) );
	framedToolPanel( tool, "Reagent Endpoints" );
	twoColumnTable( tool, 5, 3, 10, ZTmpStr( "Vek_EndpointPanelTable%d", i ) );
	ZUI* button = child( tool, "ZUIButton" );
	button->putS( "text", "Export" );
	button->putS( "sendMsg", "type=Vek_ExportEndpointsAs" );
	button->putS( "buttonColor", "buttonGreen" );
	button->putS( "buttonPressedColor", "buttonGreenPressed" );
	showWhenOpen( tool, "Vek_EndpointPanel", i );
	// The endpoint table is filled only when the tool is visible. The default of 1 means an unset
	// "hidden" counts as hidden.
	if ( !tool->getI( "hidden", 1 ) ) endpointTableFill( i );
}
