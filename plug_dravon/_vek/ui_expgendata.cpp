// ui_expgendata: the experiment's "Gen/Clear Data" panel: the settings of
// synthetic data, the choice between concentration and 3-D spectral data,
// the folder of spectral-component definitions, and the buttons that
// generate data or clear it (the clearing is ui_exptitration's). The
// generators are vek_gendata's.
//
// The spectra folder is file text: its label is set on the widget as a
// value (putS), never through a message text. Main thread only.
//
// Sections: panel build | handlers.
#include "_vek.h"
#include "_vek_project.h"
#include "kineticbase_util.h"
#include "ui_controlpanel.h"
#include "ui_expmsgvalues.h"
#include "ui_expsections.h"
#include "ui_exptitration.h"
#include "vek_data.h"
#include "vek_exp.h"
#include "vek_gendata.h"
#include "vek_vars.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_filelist.h"
#include "zwildcard.h"

#include <math.h>
#include <string.h>

#include <string>

// =====================================================================
// PANEL BUILD
// =====================================================================

static ZUI* settingField( ZUI* table, const char* label, const char* type, void* value, double lo,
                          double hi ) {
	expSectionAddText( table, label );
	ZUI* v = expSectionAdd( table, "ZUIVar" );
	v->putS( "style", "styleVekTwiddler" );
	v->putS( "type", type );
	v->putP( "valPtr", value );
	v->putI( "layout_forceW", 80 );
	v->putI( "formatShortest", 1 );
	v->putD( "rangeLow", lo );
	// When hi is not above lo, as for Sigma and DeadTime (0, 0), the field gets only a lower
	// bound. Count is held to 10..10000 here and again by the generate handler.
	if ( hi > lo ) v->putD( "rangeHigh", hi );
	// Only float fields get the four-digit, scientific-beyond-10^3 formatting, so the int Count
	// field is shown as a plain whole number.
	if ( strcmp( type, "float" ) == 0 ) {
		v->putI( "stdNotationPowLimit", 3 );
		v->putI( "significantDigits", 4 );
	}
	return v;
}

static ZUI* commandButton( ZUI* table, const char* text, const char* msg, const char* colour ) {
	ZUI* b = expSectionAdd( table, "ZUIButton" );
	b->putS( "text", text );
	b->putS( "sendMsg", msg );
	b->putS( "buttonColor", colour );
	// The pressed colour is the style name with "Pressed" appended, for example "buttonGreen"
	// becomes "buttonGreenPressed".
	b->putS( "buttonPressedColor", ZTmpStr( "%sPressed", colour ) );
	return b;
}

// Whether some member of e's series holds data in some observable, and
// whether some observable of e has an assigned spectrum.
static int seriesHasData( KineticExperiment* e ) {
	ZTLVec<KineticExperiment*> series;
	e->getSeries( series, 0 );
	// Returns at the first member that holds data. A series with no data gives 0, which disables
	// Clear Data.
	for ( int s = 0; s < series.count; s++ )
		if ( static_cast<DravonExperiment*>( series.items[s] )->mixstepDataRefsNonEmpty( -1 ) ) return 1;
	return 0;
}
static int hasAssignedSpectra( KineticExperiment* e ) {
	int slots = e->observableCount();
	for ( int k = 0; k < slots; k++ )
		if ( e->properties.has( ZTmpStr( "observableSpectraId%d", k ) ) ) return 1;
	return 0;
}

static std::string folderLabel() {
	std::string folder = kineticTableText( projectOptions, "spectraFolder", "" );
	// An unset or empty option shows the placeholder text. Either way the text is passed through
	// expPathTail with a limit of 40.
	return expPathTail( folder.empty() ? "<no spectral-components folder chosen>" : folder, 40 );
}

void expGenDataPanelCreate( ZUI* panel, int i ) {
	ZUI* p = expToolPanelCreate( panel, ZTmpStr( "Vek_GenDataPanel%d", i ) );
	p->putI( "panelFrame", 2 );
	p->putI( "layout_padX", 5 );
	p->putI( "layout_padY", 5 );
	// An index that names no experiment leaves the tool panel built and styled but empty.
	if ( !expSectionIndexValid( i ) ) return;
	KineticExperiment* e = kSystem.experiments.items[i];
	// Open while the tool button stays pressed, also across rebuilds.
	p->putI( "hidden", !( projectOptions.getI( "Vek_GenerateDataPanel", 0 ) && e->observableCount() > 0 ) );

	expSectionAddText( p, "Generate Data" )->putS( "style", "styleSubheader" );

	ZUI* table = expSectionAdd( p, "ZUIPanel" );
	table->putS( "layout", "table" );
	table->putI( "table_cols", 2 );
	table->putD( "table_colWeight1", 5 );
	table->putD( "table_colWeight2", 3 );
	table->putI( "layout_indentL", 10 );
	table->putI( "panelColor", 0 );
	settingField( table, "Count ", "int", &Vek_genDataN, 10, 10000 );
	settingField( table, "Sigma ", "float", &Vek_genDataSigma, 0, 0 );
	settingField( table, "DeadTime ", "float", &Vek_genDataDeadTime, 0, 0 );
	settingField( table, "Wavelength", "float", &Vek_genDataWavelength, 100, 800 );

	// The check and the hidden flag of the sub-panel start from the same option, so they agree
	// when the panel is built. Afterwards the check shows or hides the sub-panel by name through
	// ZUIShow and ZUIHide, with no handler in between.
	int spectral = projectOptions.getI( "generateSpectralData", 0 ) != 0;
	std::string subName = std::string( ZTmpStr( "Vek_GenSpectraPanel%d", i ) );
	ZUI* check = expSectionAdd( p, "ZUICheck", ZTmpStr( "SpectralData%d", i ) );
	check->putS( "text", "Generate 3D Spectral Data" );
	check->putI( "selected", spectral );
	check->putS( "sendMsgOnSelect", ZTmpStr( "type=ZUIShow toZUI=%s", subName.c_str() ) );
	check->putS( "sendMsgOnUnselect", ZTmpStr( "type=ZUIHide toZUI=%s", subName.c_str() ) );
	ZUI* sub = expSectionAdd( p, "ZUIPanel", subName.c_str() );
	sub->putI( "panelColor", 0 );
	sub->putI( "hidden", !spectral );
	sub->putS( "layout", "pack" );
	sub->putS( "pack_side", "t" );
	sub->putI( "layout_indentL", 10 );
	ZUI* diff = expSectionAdd( sub, "ZUICheck", ZTmpStr( "SpectralDifference%d", i ) );
	diff->putS( "text", "Difference Spectra" );
	diff->putI( "selected", projectOptions.getI( "generateSpectralDifference", 0 ) != 0 );
	ZUI* folder = expSectionAdd( sub, "ZUIText", ZTmpStr( "SpectraFolder%d", i ) );
	folder->putS( "textColor", "0x202060FF" );
	folder->putS( "text", folderLabel().c_str() );
	ZUI* choose = expSectionAdd( sub, "ZUIButton" );
	choose->putS( "text", "Choose Folder" );
	choose->putS( "sendMsg", "type=Vek_SpectraFolder" );

	ZUI* buttons = expSectionAdd( p, "ZUIPanel" );
	buttons->putS( "layout", "table" );
	buttons->putI( "table_cols", 3 );
	buttons->putI( "table_colDistributeEvenly", 1 );
	buttons->putS( "*layout_cellFill", "wh" );
	buttons->putI( "panelColor", 0 );
	commandButton( buttons, "Generate", "type=Vek_GenerateData", "buttonGreen" );
	commandButton( buttons, "Clear Data", "type=Vek_ClearData", "buttonRed" )
	    ->putI( "disabled", !seriesHasData( e ) );
	commandButton( buttons, "Clear Spectra", "type=Vek_ClearSpectra", "buttonRed" )
	    ->putI( "disabled", !hasAssignedSpectra( e ) );
}

// =====================================================================
// HANDLERS
// =====================================================================

// "Vek_GenerateDataPanel" (show): the selected experiment's panel opened
// (show 1) or closed (no show); opening takes the wavelength of its data.
static void handleVek_GenerateDataPanel( ZHashTable* msg ) {
	int show = 0;
	// A missing "show" means close. A value that is not a whole number is ignored before anything
	// is stored.
	if ( msg->has( "show" ) && !expMsgInt( msg, "show", show ) ) {
		trace( "Vek_GenerateDataPanel: show '%s' is not a whole number; ignored\n", msg->getS( "show", "" ) );
		return;
	}
	// Normalised to 0 or 1, so show=5 stores 1.
	show = show != 0;
	// Stored before the index check, because every panel rebuild reads this option to decide
	// whether its panel is hidden.
	projectOptions.putI( "Vek_GenerateDataPanel", show );
	if ( !expSectionIndexValid( experimentSelected ) ) return;
	ZUI* p = ZUI::zuiFindByName( ZTmpStr( "Vek_GenDataPanel%d", experimentSelected ) );
	if ( p ) p->putI( "hidden", !show );
	if ( show ) {
		KineticExperiment* e = kSystem.experiments.items[experimentSelected];
		// Traces are read under measuredLock. Null traces and zero wavelengths are skipped, and
		// the first nonzero wavelength wins. With none, the global keeps its previous value.
		PMutexLock lock( e->measuredLock );
		for ( int k = 0; k < e->measured.count; k++ ) {
			KineticTrace* t = e->measured.items[k];
			double w = t ? t->properties.getD( "wavelength", 0.0 ) : 0.0;
			if ( w != 0 ) {
				Vek_genDataWavelength = (float)w;
				break;
			}
		}
	}
	if ( p ) p->dirty();
	// The panel's hidden state changed, so it is redrawn and the layout is redone.
	zMsgQueue( "type=ZUILayout" );
}

static int checkSelected( const char* name ) {
	ZUI* z = ZUI::zuiFindByName( name );
	// A widget that is missing counts as not selected.
	return z && z->getI( "selected", 0 );
}

// "Vek_GenerateData": spectral data when the panel's spectral check is on,
// else concentration data for the selected series.
static void handleVek_GenerateData( ZHashTable* ) {
	const char* who = "Vek_GenerateData";
	if ( !expSectionIndexValid( experimentSelected ) ) {
		trace( "%s: no experiment selected; ignored\n", who );
		return;
	}
	// Generation changes the experiments' data, so it is refused while a fit runs or while the
	// project data are not editable.
	if ( vek::fitRunning() || !projectDataEditable() ) {
		trace( "%s: a run is using the experiments' data; ignored\n", who );
		return;
	}
	double sigma = Vek_genDataSigma, deadTime = Vek_genDataDeadTime;
	// Written as !(x >= 0) so that NaN fails as well; isfinite also rejects infinity. Sigma and
	// DeadTime have no upper bound in their fields, so this is their only check.
	if ( Vek_genDataN < 10 || Vek_genDataN > 10000 || !( sigma >= 0 ) || !isfinite( sigma ) ||
	     !( deadTime >= 0 ) || !isfinite( deadTime ) ) {
		trace( "%s: count %d, sigma %g or dead time %g out of range; nothing generated\n", who, Vek_genDataN,
		       sigma, deadTime );
		return;
	}
	int index = experimentSelected;
	KineticExperiment* e = kSystem.experiments.items[index];
	// One genDataNow value is taken before either branch and handed to whichever generator runs.
	std::string when = genDataNow();
	// The choice comes from the widget of the selected experiment, not from a project option. If
	// that check widget is absent, concentration data are generated.
	if ( checkSelected( ZTmpStr( "SpectralData%d", index ) ) ) {
		int diff = checkSelected( ZTmpStr( "SpectralDifference%d", index ) );
		// The difference flag is stored so that the rebuilt panel shows it again, since the build
		// reads it from the options.
		projectOptions.putI( "generateSpectralDifference", diff );
		std::string folder = kineticTableText( projectOptions, "spectraFolder", "" );
		// A false return stops here, before any of the refresh messages are queued.
		if ( !generateSpectralData( projectData, projectOptions, *static_cast<DravonExperiment*>( e ),
		                            Vek_genDataN, sigma, deadTime, diff, folder.c_str(), when.c_str(),
		                            nullptr ) )
			return;
	} else {
		GenDataRequest r;
		r.n = Vek_genDataN;
		r.sigma = sigma;
		r.deadTime = deadTime;
		r.wavelength = Vek_genDataWavelength;
		// Time points are log-spaced exactly when the experiment plots its x axis on a log scale.
		r.logSpacing = e->properties.getI( "plotLogX", 0 ) != 0;
		r.errType = Vek_genDataErrType;
		r.errP1 = Vek_genDataErrP1;
		r.errP2 = Vek_genDataErrP2;
		r.when = when;
		// Data go to the series master. A negative result aborts, and only this branch resets the
		// data fit.
		if ( generateConcentrationData( projectData, *e->getSeriesMaster(), r ) < 0 ) return;
		controlPanelBuilders.resetDatafit( 1 );
	}
	zMsgQueue( "type=Vek_UpdateProjectDataList" );
	zMsgQueue( "type=Vek_ExpValueEdited" );
	// The rebuild recreates the panel, which re-evaluates the Clear Data and Clear Spectra
	// buttons.
	zMsgQueue( "type=Vek_ExpViewRebuild" );
}

// "Vek_SpectraFolder": the chooser, at the folder chosen last.
static void handleVek_SpectraFolder( ZHashTable* ) {
	std::string folder = kineticTableText( projectOptions, "spectraFolder", "." );
	// Both an unset option and a stored empty string start the chooser at ".".
	if ( folder.empty() ) folder = ".";
	// The chosen path comes back as a Vek_SetSpectraFolder message carrying "filespec".
	zuiChooseFile( "Choose Spectra Folder", folder.c_str(), 1, "type=Vek_SetSpectraFolder", nullptr );
}

// "Vek_SetSpectraFolder" (filespec): the folder of the definition files (a
// file chosen in it stands for its folder).
static void handleVek_SetSpectraFolder( ZHashTable* msg ) {
	std::string path = msg->getS( "filespec", "" );
	if ( path.empty() || !zWildcardFileExists( path.c_str() ) ) {
		trace( "Vek_SetSpectraFolder: no such folder; ignored\n" );
		return;
	}
	if ( !zWildcardFileIsFolder( path.c_str() ) ) {
		size_t slash = path.rfind( '/' );
		// A file stands for its folder: "/data/x.txt" gives "/data", "/x.txt" gives "/", and
		// "x.txt" with no slash gives ".".
		path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr( 0, slash );
	}
	projectStoreS( projectOptions, "spectraFolder", path, "" );
	// Only the selected experiment's label is updated here. Other panels pick up the new folder
	// through folderLabel on their next rebuild.
	if ( ZUI* label = ZUI::zuiFindByName( ZTmpStr( "SpectraFolder%d", experimentSelected ) ) ) {
		label->putS( "text", expPathTail( path, 40 ).c_str() );
		label->dirty();
	}
}

// Each handler is registered under its message type when these statics are initialised.
static ZMsgRegister registerGenerateDataPanel( "Vek_GenerateDataPanel", handleVek_GenerateDataPanel );
static ZMsgRegister registerGenerateData( "Vek_GenerateData", handleVek_GenerateData );
static ZMsgRegister registerSpectraFolder( "Vek_SpectraFolder", handleVek_SpectraFolder );
static ZMsgRegister registerSetSpectraFolder( "Vek_SetSpectraFolder", handleVek_SetSpectraFolder );
