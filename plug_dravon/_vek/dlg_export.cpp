// dlg_export: the export dialog and its option file (see dlg_export.h).
//
// Sections: options and keys; widgets; computed defaults; filling and
// saving; messages.
#include "dlg_export.h"

#include "_vek_project.h"
#include "kineticbase.h"
#include "kineticbase_util.h"
#include "vek_exportname.h"
#include "vek_globals.h"
#include "vek_msgbox.h"
#include "vek_textexport.h"
#include "zfiles.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_filelist.h"
#include "zui_texteditor.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

// ================================================================ options and keys

const ExportDialogOption gExportDialogOptions[EXPORT_DIALOG_OPTION_COUNT] = {
    { "fontserif", { 'i', 'r' } },       { "font_size", { 'i', 'v' } },   { "linewidth", { 'd', 'v' } },
    { "line_brightness", { 'd', 'v' } }, { "marker_size", { 'd', 'v' } }, { "data_lines", { 'i', 'r' } },
    { "time_max", { 'd', 'v' } },        { "x_label", { 's', 't' } },     { "y_label", { 's', 't' } },
    { "z_label", { 's', 't' } },
};

// The name array may be filled to all 32 bytes with no terminator, so strnlen bounds the read to
// the array.
static std::string optionName( const ExportDialogOption& option ) {
	return std::string( option.name, strnlen( option.name, sizeof( option.name ) ) );
}

// Null when experimentSelected is negative or past the last experiment, so callers need no range
// check of their own.
static KineticExperiment* selectedExperiment() {
	if ( experimentSelected < 0 || experimentSelected >= kSystem.experiments.count ) return nullptr;
	return kSystem.experiments.items[experimentSelected];
}

// With expType "exportSim" and a selected experiment of id 3, the linewidth key is
// "exp3_exportSim_linewidth", kept per experiment. Every other case gives "<expType>_<name>", e.g.
// "exportSim_linewidth" when nothing is selected, or "_linewidth" for a null expType.
std::string getOptionName( const ExportDialogOption& option, const char* expType ) {
	std::string type = expType ? expType : "";
	KineticExperiment* e = selectedExperiment();
	if ( type == "exportSim" && e ) return kineticFormat( "exp%d_exportSim_", e->id ) + optionName( option );
	return type + "_" + optionName( option );
}

std::string getDefaultOptionName( const ExportDialogOption& option, const char* expType ) {
	return std::string( expType ? expType : "" ) + "_" + optionName( option ) + "_default";
}

// The file-chosen handler queues only these handler names, so a dialog opened with any other
// handler saves its options but starts no export.
int exportHandlerKnown( const char* handler ) {
	static const char* const known[] = { "Vek_ExportSim", "Vek_ExportDataWithFilename" };
	for ( const char* k : known )
		if ( handler && !strcmp( handler, k ) ) return 1;
	return 0;
}

// For "/d/run.txt" the result is "/d/Text & cfg files/" with "run" and the extension ".cfg". A
// path with no slash gives a relative "Text & cfg files/..." path.
std::string exportOptionFilePath( const char* chosenPath ) {
	std::string chosen = chosenPath ? chosenPath : "";
	size_t slash = chosen.find_last_of( '/' );
	std::string folder = slash == std::string::npos ? std::string() : chosen.substr( 0, slash + 1 );
	std::string name = slash == std::string::npos ? chosen : chosen.substr( slash + 1 );
	return exportReplaceExtension( folder + "Text & cfg files/" + name, ".cfg" );
}

// ================================================================ widgets

static ZUI* optionWidget( const char* dialogName, const ExportDialogOption& option ) {
	// Widgets are found as "<dialogName>/<option name>", so a dialog that lacks an option's widget
	// simply skips that option.
	std::string path = std::string( dialogName ? dialogName : "" ) + "/" + optionName( option );
	return ZUI::zuiFindByName( path.c_str() );
}

// Children are counted from 0 in sibling order. An index of -1, or one past the last child, leaves
// every child unselected.
void setRadioUIToVal( ZUI* radioGroup, int index ) {
	if ( !radioGroup ) return;
	int i = 0;
	for ( ZUI* c = radioGroup->headChild; c; c = c->nextSibling, i++ ) {
		c->putI( "selected", i == index ? 1 : 0 );
		c->dirty();
	}
}

// Returns the position of the first selected child, so a group with several selected children
// reports the lowest one.
int getRadioValFromUI( ZUI* radioGroup ) {
	if ( !radioGroup ) return -1;
	int i = 0;
	for ( ZUI* c = radioGroup->headChild; c; c = c->nextSibling, i++ )
		if ( c->getI( "selected", 0 ) ) return i;
	return -1;
}

// A text shown by the widget, set directly (never through a message text).
static void setWidgetText( ZUI* z, const std::string& text ) {
	// A text editor also rebuilds its line table and moves its cursor and mark, so the new text is
	// laid out rather than showing the old lines.
	z->putS( "text", text.c_str() );
	if ( ZUITextEditor* editor = dynamic_cast<ZUITextEditor*>( z ) ) {
		editor->linesUpdate();
		editor->cursorMove( 2000000000, 0 );
		editor->markPosUpdate( 0, 0 );
	}
	z->dirty();
}

// ================================================================ computed defaults

void getDataStatsForExportSimulation( double& sigma, double& deltaY, int& count ) {
	// Sigma starts huge so that the first observable's figure always replaces it. With no selected
	// experiment, or no experiment in the built system, the outputs stay at sigma 1e300, deltaY 0
	// and count 0.
	sigma = 1e300;
	deltaY = 0;
	count = 0;
	KineticExperiment* selected = selectedExperiment();
	if ( !selected ) return;
	// The simulation runs on a DravonSystem built by initExportSystem, with that system's
	// simulation lock held for the run.
	DravonSystem system;
	initExportSystem( selected, system, 1 );
	if ( !system.experiments.count ) return;
	{
		PMutexLock guard( system.simulationLock );
		system.simulate( 1, -1 );
	}
	KineticExperiment& first = *system.experiments.items[0];
	ZTLVec<double> scales;
	first.computeSSEPerObservable( (normalizeType)7, &scales );
	// Each observable's noise figure: its per-point sigmas' mean, the scale
	// its weighting divides by, or (unweighted) the root mean square residual.
	for ( int i = 0; i < scales.count && i < first.normalizeTypes.count; i++ ) {
		int type = first.normalizeTypes.items[i];
		KineticTrace* m = i < first.measured.count ? first.measured.items[i] : nullptr;
		if ( type == NT_Invalid || !m || m->cols <= 0 ) continue;
		double figure = scales.items[i];
		if ( type == NT_Sigma && m->sigma )
			figure = m->getSigmaAvg( 0, 0, m->cols );
		else if ( type == NT_None )
			figure = sqrt( first.ssePerObservable.items[i] / m->cols );
		// Sigma keeps the smallest figure and count keeps the largest point count. For example,
		// figures 0.02 and 0.05 with 30 and 80 points give sigma 0.02 and count 80.
		if ( figure < sigma ) sigma = figure;
		if ( m->cols > count ) count = m->cols;
	}
	double lo = 0, hi = 0;
	// deltaY is the span between the lowest and highest values the first experiment reports over
	// its observables.
	first.observablesGetMinMax( lo, hi, 0, 0, 0, 0, first.observableCount() - 1 );
	deltaY = hi - lo;
}

// Sigma 0.01 with deltaY 1 gives about 1.52, which lies inside [0.25, 2] and is kept. With deltaY
// 0 the quotient is not finite and the width falls back to 0.75. A result above 2 or below 0.25 is
// clamped to that bound.
double getLinewidthForSimExport( double sigma, double deltaY ) {
	double width = 0.75;
	if ( sigma != 0 ) {
		width = sigma / deltaY * 152.40793201133144;
		if ( !isfinite( width ) ) width = 0.75;
		width = fmin( 2.0, fmax( 0.25, width ) );
	}
	// Printed on every call, including the unclamped fallback cases.
	printf( "getLinewidthForSimExport: sigma=%g,deltay=%g -> linewidth=%g\n", sigma, deltaY, width );
	return width;
}

// Fewer points get larger markers. 19 points give 4, 20 to 49 give 3, 50 to 98 give 2.5, and 99 or
// more give 2.
double getMarkerSizeForDataCount( int count ) {
	if ( count < 20 ) return 4;
	if ( count < 50 ) return 3;
	if ( count < 99 ) return 2.5;
	return 2.0;
}

std::string getComputedOptionName( const ExportDialogOption& option, const char* expType ) {
	return std::string( expType ? expType : "" ) + "_" + optionName( option ) + "_computed";
}

void setDefaultComputedValuesForExportSim() {
	double sigma = 0, deltaY = 0;
	int count = 0;
	getDataStatsForExportSimulation( sigma, deltaY, count );
	// With 20 points or fewer, including none at all, the width is a fixed 1.5 and the statistics
	// do not decide it.
	double width = count <= 20 ? 1.5 : getLinewidthForSimExport( sigma, deltaY );
	// Beside the configured defaults, never over them: they stand in only
	// where the configuration names no default.
	options.putD( "exportSim_marker_size_computed", getMarkerSizeForDataCount( count ) );
	options.putD( "exportSim_linewidth_computed", width );
}

// ================================================================ filling and saving

// Where a dialog's value was found.
enum LookUpSource { LOOKUP_NONE, LOOKUP_STORED, LOOKUP_DEFAULT };

// The stored text of key in projectOptions, else in options; else the
// default: under defaultKey in options (the configuration's), else under
// computedKey in options (what the export computed).
static LookUpSource lookUp( const std::string& key, const std::string& defaultKey,
                            const std::string& computedKey, std::string& out ) {
	// The order is: the key in projectOptions, then the key in options, then defaultKey in
	// options, then computedKey in options. Only the first two count as stored.
	if ( projectOptions.has( key.c_str() ) ) {
		out = kineticTableText( projectOptions, key.c_str(), "" );
		return LOOKUP_STORED;
	}
	if ( options.has( key.c_str() ) ) {
		out = kineticTableText( options, key.c_str(), "" );
		return LOOKUP_STORED;
	}
	for ( const std::string* k : { &defaultKey, &computedKey } ) {
		if ( options.has( k->c_str() ) ) {
			out = kineticTableText( options, k->c_str(), "" );
			return LOOKUP_DEFAULT;
		}
	}
	return LOOKUP_NONE;
}

// The computed keys are refreshed before the loop, so the computed fallbacks reflect the currently
// selected experiment.
void initDialogValues( const char* dialogName, const char* expType, int useDefaults ) {
	int sim = expType && !strcmp( expType, "exportSim" );
	if ( sim ) setDefaultComputedValuesForExportSim();
	KineticExperiment* selected = sim ? selectedExperiment() : nullptr;
	for ( const ExportDialogOption& option : gExportDialogOptions ) {
		ZUI* z = optionWidget( dialogName, option );
		if ( !z ) continue;
		std::string defaultKey = getDefaultOptionName( option, expType );
		// With useDefaults the lookup starts at the default key itself. A hit is then forced to
		// LOOKUP_DEFAULT, which lets the titrant label below still replace the x label.
		std::string key = useDefaults ? defaultKey : getOptionName( option, expType );
		std::string value;
		LookUpSource source = lookUp( key, defaultKey, getComputedOptionName( option, expType ), value );
		if ( useDefaults && source != LOOKUP_NONE ) source = LOOKUP_DEFAULT;
		// A titration plots against its titrant, whatever the time default says.
		if ( selected && optionName( option ) == "x_label" && source != LOOKUP_STORED ) {
			std::string titrant = exportAbscissaLabel( *selected, "" );
			if ( !titrant.empty() ) value = titrant, source = LOOKUP_DEFAULT;
		}
		// An option with no stored value and no default is traced and its widget keeps whatever it
		// showed.
		if ( source == LOOKUP_NONE ) {
			trace( "ERROR: keyname %s should be added to options.cfg\n", defaultKey.c_str() );
			continue;
		}
		// Text options are always written as text, whatever their type[1] says. Numbers are read
		// with atof or atoi, so unparsable text becomes 0.
		switch ( option.type[0] == 's' ? 't' : option.type[1] ) {
		case 'v':
			if ( option.type[0] == 'd' )
				z->putD( "val", atof( value.c_str() ) );
			else
				z->putI( "val", atoi( value.c_str() ) );
			z->dirty();
			break;
		case 'c':
			z->putI( "selected", atoi( value.c_str() ) );
			z->dirty();
			break;
		case 'r':
			setRadioUIToVal( z, atoi( value.c_str() ) );
			break;
		case 't':
			setWidgetText( z, value );
			break;
		}
	}
}

// 1 for a key of one experiment: "exp", digits, "_".
static int perExperimentKey( const std::string& key ) {
	// "exp12_x" gives 1. "export_x" gives 0 because no digits follow "exp", and "exp3" gives 0
	// because no "_" follows the digits.
	if ( key.compare( 0, 3, "exp" ) ) return 0;
	size_t i = 3;
	while ( i < key.size() && key[i] >= '0' && key[i] <= '9' )
		i++;
	return i > 3 && i < key.size() && key[i] == '_';
}

int saveDialogValues( const char* dialogName, const char* expType, const char* cfgPath ) {
	std::string reason;
	return saveDialogValues( dialogName, expType, cfgPath, reason );
}

int saveDialogValues( const char* dialogName, const char* expType, const char* cfgPath,
                      std::string& reason ) {
	// Without a file the reason stays empty and the result is 0. Callers tell a failed write apart
	// from no write by cfgPath.
	reason.clear();
	int toFile = cfgPath && *cfgPath;
	std::string cfg; // the option file's lines
	// The values are saved with the project: a value other than the one the
	// dialog showed it from (held, remembered or default) is a change.
	int changed = 0;
	for ( const ExportDialogOption& option : gExportDialogOptions ) {
		ZUI* z = optionWidget( dialogName, option );
		if ( !z ) continue;
		std::string name = optionName( option );
		std::string key = getOptionName( option, expType );
		// Per-experiment keys go only into the project options, so one experiment's settings never
		// become the program-wide ones.
		int toOptions = !perExperimentKey( key );
		std::string shown;
		// A change is judged against what the dialog would show now, without useDefaults. An
		// option with no known value always counts as changed.
		int known = lookUp( key, getDefaultOptionName( option, expType ),
		                    getComputedOptionName( option, expType ), shown ) != LOOKUP_NONE;
		if ( option.type[0] == 'd' ) {
			double v = z->getD( "val", 0 );
			// The file gets the %g text of the value, while the project keeps the exact double.
			cfg += kineticFormat( "%s %g\n", name.c_str(), v );
			changed |= !known || atof( shown.c_str() ) != v;
			projectOptions.putD( key.c_str(), v );
			if ( toOptions ) options.putD( key.c_str(), v );
		} else if ( option.type[0] == 'i' ) {
			int v = option.type[1] == 'r'   ? getRadioValFromUI( z )
			        : option.type[1] == 'c' ? z->getI( "selected", 0 )
			                                : z->getI( "val", 0 );
			cfg += kineticFormat( "%s %d\n", name.c_str(), v );
			changed |= !known || atoi( shown.c_str() ) != v;
			projectOptions.putI( key.c_str(), v );
			if ( toOptions ) options.putI( key.c_str(), v );
		} else {
			std::string v = kineticTableText( *z, "text", "" );
			// One line per option: a line break inside a label becomes a blank.
			std::string line = v;
			for ( char& c : line )
				if ( c == '\n' || c == '\r' ) c = ' ';
			cfg += name + " " + line + "\n";
			changed |= !known || shown != v;
			projectOptions.putS( key.c_str(), v.c_str() );
			if ( toOptions ) options.putS( key.c_str(), v.c_str() );
		}
	}
	// The project is marked changed before the file is written, so the mark stands even when the
	// write then fails.
	if ( changed ) projectMarkChanged();
	if ( !toFile ) return 0;
	// The option file is written whole: the figure never reads a cut one.
	if ( writeFileWhole( cfgPath, cfg, reason ) ) return 1;
	trace( "saveDialogValues: %s\n", reason.c_str() );
	return 0;
}

// ================================================================ messages

static void handleExportDialog( ZHashTable* msg ) {
	// Each field arrives in the message that opened the dialog and is passed on through the
	// buttons' messages, since the buttons are the only route back to these values.
	std::string dlgName = msg->getS( "dlgName", "" );
	std::string expType = msg->getS( "expType", "" );
	std::string handler = msg->getS( "exportHandler", "" );
	std::string pathKey = msg->getS( "pathKey", "" );
	std::string fileSuf = msg->getS( "fileSuf", "" );
	std::string fileExt = msg->getS( "fileExt", "" );
	ZUI* dialog = ZUI::zuiFindByName( dlgName.c_str() );
	if ( !dialog ) {
		trace( "Vek_ExportDialog: no dialog %s\n", dlgName.c_str() );
		return;
	}
	if ( msg->has( "dlgTitle" ) ) {
		if ( ZUI* title = ZUI::zuiFindByName( ( dlgName + "/dialogTitle" ).c_str() ) )
			setWidgetText( title, msg->getS( "dlgTitle", "" ) );
	}
	if ( !exportHandlerKnown( handler.c_str() ) )
		trace( "Vek_ExportDialog: %s is no export; the dialog will start nothing\n", handler.c_str() );
	// The widgets are filled before the buttons are wired and before the dialog is shown.
	initDialogValues( dlgName.c_str(), expType.c_str(), 0 );
	if ( ZUI* button = ZUI::zuiFindByName( ( dlgName + "/exportButton" ).c_str() ) ) {
		// The export button carries the whole context. When it is pressed, Vek_ExportChooseFile
		// receives the handler, the path key, the suffix and the extension it needs to build the
		// file name.
		std::string send = "type=Vek_ExportChooseFile dlgName=" + dlgName + " expType=" + expType +
		                   " exportHandler=" + handler + " pathKey=" + pathKey + " fileSuf=" + fileSuf +
		                   " fileExt=" + fileExt;
		printf( "set exportButton sendMsg to: %s\n", send.c_str() );
		button->putS( "sendMsg", send.c_str() );
	}
	if ( ZUI* button = ZUI::zuiFindByName( ( dlgName + "/resetButton" ).c_str() ) ) {
		std::string send = "type=Vek_ExportDialogReset dlgName=" + dlgName + " expType=" + expType;
		button->putS( "sendMsg", send.c_str() );
	}
	dialog->putI( "hidden", 0 );
	dialog->dirty();
	ZUI::layoutRequest();
}
static ZMsgRegister registerExportDialog( "Vek_ExportDialog", handleExportDialog );

static void handleExportDialogReset( ZHashTable* msg ) {
	// The reset fills from the defaults only and saves nothing until a file is chosen.
	initDialogValues( msg->getS( "dlgName", "" ), msg->getS( "expType", "" ), 1 );
}
static ZMsgRegister registerExportDialogReset( "Vek_ExportDialogReset", handleExportDialogReset );

static void handleExportChooseFile( ZHashTable* msg ) {
	std::string pathKey = msg->getS( "pathKey", "" );
	std::string fileSuf = msg->getS( "fileSuf", "" );
	std::string fileExt = msg->getS( "fileExt", "" );
	std::string path = composeExportFilename( pathKey.c_str(), fileSuf.c_str(), fileExt.c_str() );
	// The chooser answers with this message, to which the chosen file is added as filespec. That
	// is how handleExportFileWasChosen learns the handler, the dialog and the type.
	std::string answer = std::string( "type=Vek_ExportFileWasChosen exportHandler=" ) +
	                     msg->getS( "exportHandler", "" ) + " dlgName=" + msg->getS( "dlgName", "" ) +
	                     " expType=" + msg->getS( "expType", "" );
	zuiChooseFile( "Save File", path.c_str(), 0, answer.c_str(), nullptr );
}
static ZMsgRegister registerExportChooseFile( "Vek_ExportChooseFile", handleExportChooseFile );

static void handleExportFileWasChosen( ZHashTable* msg ) {
	std::string filespec = msg->getS( "filespec", "" );
	// With no filespec nothing is saved and the dialog stays open.
	if ( filespec.empty() ) return;
	std::string dlgName = msg->getS( "dlgName", "" );
	std::string expType = msg->getS( "expType", "" );
	std::string handler = msg->getS( "exportHandler", "" );
	std::string cfgPath = exportOptionFilePath( filespec.c_str() );
	// cfgPath always holds a slash after the added "Text & cfg files", so this is that folder.
	// mkdir's result is not checked; a folder that cannot be made surfaces as the save's failure.
	std::string folder = cfgPath.substr( 0, cfgPath.find_last_of( '/' ) );
	mkdir( folder.c_str(), 0777 );
	std::string reason;
	if ( !saveDialogValues( dlgName.c_str(), expType.c_str(), cfgPath.c_str(), reason ) ) {
		// The export's figure reads the option file: nothing is exported
		// without it.
		std::string text = std::string( saveErrorMsg ) + "\n\n" + reason;
		vekQueueMessageBox( "Failed Export", text.c_str(), 1 );
	} else if ( exportHandlerKnown( handler.c_str() ) ) {
		// The export gets the chosen file and the option file as table values.
		ZHashTable* next = new ZHashTable( 8 );
		next->putS( "type", handler.c_str() );
		next->putS( "filespec", filespec.c_str() );
		next->putS( "plotcfg", cfgPath.c_str() );
		zMsgQueue( next );
	} else {
		trace( "Vek_ExportFileWasChosen: %s is no export; nothing exported\n", handler.c_str() );
	}
	// The dialog is closed in every case once a file has been chosen, whether or not the save or
	// the export went ahead.
	ZHashTable* close = new ZHashTable( 8 );
	close->putS( "type", "zuiDialogClose" );
	close->putS( "dialogName", dlgName.c_str() );
	zMsgQueue( close );
}
static ZMsgRegister registerExportFileWasChosen( "Vek_ExportFileWasChosen", handleExportFileWasChosen );
