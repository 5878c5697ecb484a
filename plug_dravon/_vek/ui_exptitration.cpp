// ui_exptitration: titration options and clearing data (see the header).
//
// A profile path is file text: it reaches its label as a widget value (putS)
// and the repository as a property, never a message text. A profile that
// cannot be read, or reads as empty, leaves the experiment and the
// repository as they were.
//
// Sections: section build | titration handlers | clearing data.
#include "ui_exptitration.h"

#include "_vek.h"
#include "_vek_project.h"
#include "kineticbase_util.h"
#include "ui_assign.h"
#include "ui_controlpanel.h"
#include "ui_expmsgvalues.h"
#include "ui_expsections.h"
#include "vek_data.h"
#include "vek_exp.h"
#include "view_expranges.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_filelist.h"
#include "zwildcard.h"

#include <string>
#include <vector>

// The result keeps the last n + 3 characters, not n, behind "...". A negative n counts as 0. With
// n = 28, a 40-character path keeps its last 31 characters and returns 34; a path of 31 characters
// or fewer comes back whole.
std::string expPathTail( const std::string& text, int n ) {
	if ( n < 0 ) n = 0;
	size_t keep = (size_t)n + 3;
	if ( text.size() <= keep ) return text;
	return "..." + text.substr( text.size() - keep );
}

// =====================================================================
// SECTION BUILD
// =====================================================================

static std::string profileLabel( KineticExperiment* e ) {
	// The label shows the stored path, or a placeholder when none is stored. The placeholder is 19
	// characters, under the 31 that n = 28 keeps, so it always shows whole.
	std::string path = kineticTableText( e->properties, "titrationProfile", "" );
	return expPathTail( path.empty() ? "(no profile chosen)" : path, 28 );
}

// Nothing is built for a null panel or an index outside kSystem's experiments. The named widgets
// carry i, and expSectionAdd kills an existing widget of the same name, so rebuilding the section
// replaces them rather than doubling them.
void expTitrationSectionCreate( ZUI* panel, int i ) {
	if ( !panel || !expSectionIndexValid( i ) ) return;
	KineticExperiment* e = kSystem.experiments.items[i];
	// The flag is reduced to 0 or 1. It sets the custom check and hides the Choose button and the
	// path label while the profile is off.
	int use = e->properties.getI( "useTitrationProfile", 0 ) != 0;

	ZUI* inc = expSectionAdd( panel, "ZUICheck", ZTmpStr( "incrementalTitration%d", i ) );
	inc->putS( "text", "Incremental Titration" );
	inc->putI( "selected", e->properties.getI( "incrementalTitration", 0 ) != 0 );
	// Both messages carry the experiment index and a 0 or 1 value, which optionTarget reads back.
	inc->putS( "sendMsgOnSelect", ZTmpStr( "type=Vek_IncrementalTitration exp=%d val=1", i ) );
	inc->putS( "sendMsgOnUnselect", ZTmpStr( "type=Vek_IncrementalTitration exp=%d val=0", i ) );

	ZUI* custom = expSectionAdd( panel, "ZUICheck", ZTmpStr( "useTitrationProfile%d", i ) );
	custom->putS( "text", "Custom Titration Profile" );
	custom->putI( "selected", use );
	custom->putS( "sendMsgOnSelect", ZTmpStr( "type=Vek_TitrationProfile exp=%d val=1", i ) );
	custom->putS( "sendMsgOnUnselect", ZTmpStr( "type=Vek_TitrationProfile exp=%d val=0", i ) );

	// The row, its button and its label share the group "titrationProfile".
	// handleVek_TitrationProfile shows or hides them all with one group message.
	ZUI* row = expSectionAdd( panel, "ZUIPanel" );
	row->putI( "panelColor", 0 );
	row->putS( "group", "titrationProfile" );
	row->putS( "layout", "pack" );
	row->putS( "pack_side", "l" );
	ZUI* choose = expSectionAdd( row, "ZUIButton" );
	choose->putS( "text", "Choose" );
	choose->putS( "group", "titrationProfile" );
	choose->putI( "hidden", !use );
	choose->putS( "sendMsg", "type=Vek_ChooseTitrationProfile" );
	// The label is named by index so that handleVek_SetTitrationProfile can find it and put in the
	// new path.
	ZUI* label = expSectionAdd( row, "ZUIText", ZTmpStr( "TitrationProfile%d", i ) );
	label->putS( "group", "titrationProfile" );
	label->putI( "hidden", !use );
	label->putS( "textColor", "0xFFFFFFFF" );
	label->putI( "layout_forceW", 265 );
	label->putS( "text", profileLabel( e ).c_str() );
}

// =====================================================================
// TITRATION HANDLERS
// =====================================================================

// Experiment `exp` and the value `val` of a per-experiment option message;
// null (a trace line) when either is missing or exp names no experiment.
static KineticExperiment* optionTarget( ZHashTable* msg, const char* who, int& val ) {
	int exp = -1;
	// A rejection comes from a missing or non-integer exp, an index outside the experiments, or a
	// missing or non-integer val, checked in that order. The trace echoes the raw texts.
	if ( !expMsgInt( msg, "exp", exp ) || !expSectionIndexValid( exp ) || !expMsgInt( msg, "val", val ) ) {
		trace( "%s: exp '%s' or val '%s' does not name an experiment and a value; ignored\n", who,
		       msg->getS( "exp", "" ), msg->getS( "val", "" ) );
		return nullptr;
	}
	// Any nonzero val becomes 1, e.g. val=5 becomes 1. This lets handlers compare it with a stored
	// flag read through "!= 0".
	val = val != 0;
	return kSystem.experiments.items[exp];
}

// "Vek_IncrementalTitration" (exp, val).
static void handleVek_IncrementalTitration( ZHashTable* msg ) {
	int val = 0;
	KineticExperiment* e = optionTarget( msg, "Vek_IncrementalTitration", val );
	// A message that repeats the stored value returns early, so no Vek_ModelDirty is queued for
	// it.
	if ( !e || val == ( e->properties.getI( "incrementalTitration", 0 ) != 0 ) ) return;
	e->properties.putI( "incrementalTitration", val );
	zMsgQueue( "type=Vek_ModelDirty exp=%d", e->getExperimentIndex() );
}

// "Vek_TitrationProfile" (exp, val): the custom profile used or not; the
// stored path stays either way.
static void handleVek_TitrationProfile( ZHashTable* msg ) {
	int val = 0;
	KineticExperiment* e = optionTarget( msg, "Vek_TitrationProfile", val );
	if ( !e || val == ( e->properties.getI( "useTitrationProfile", 0 ) != 0 ) ) return;
	e->properties.putI( "useTitrationProfile", val );
	zMsgQueue( "type=Vek_ModelDirty exp=%d", e->getExperimentIndex() );
	// This shows or hides the titrationProfile group, which holds the Choose button and the path
	// label of the row.
	if ( val )
		zMsgQueue( "type=ZUIShow toZUIGroup=titrationProfile" );
	else
		zMsgQueue( "type=ZUIHide toZUIGroup=titrationProfile" );
}

// "Vek_ChooseTitrationProfile": the chooser, in the folder of the last profile.
static void handleVek_ChooseTitrationProfile( ZHashTable* ) {
	std::string folder = kineticTableText( projectOptions, "titrationProfileFolder", "." );
	if ( folder.empty() ) folder = ".";
	zuiChooseFile( "Choose Titration Profile", ( folder + "/*.txt" ).c_str(), 1,
	               "type=Vek_SetTitrationProfile __countdown__=1", nullptr );
}

// The folder of a path, without a trailing "/" ("." for a bare name, "/" for
// the root).
static std::string folderOf( const std::string& path ) {
	// For example, "data/p.txt" gives "data", "p.txt" gives "." and "/p.txt" gives "/".
	size_t slash = path.rfind( '/' );
	if ( slash == std::string::npos ) return ".";
	if ( slash == 0 ) return "/";
	return path.substr( 0, slash );
}

// "Vek_SetTitrationProfile" (filespec): the selected experiment loads the
// profile; a copy is filed in the repository's "Titration Profiles".
static void handleVek_SetTitrationProfile( ZHashTable* msg ) {
	const char* who = "Vek_SetTitrationProfile";
	std::string path = msg->getS( "filespec", "" );
	// The checks run in this order: the file exists, an experiment is selected, and the repository
	// is editable. Each failure traces and returns before anything is stored.
	if ( path.empty() || !zWildcardFileExists( path.c_str() ) ) {
		trace( "%s: no such file; ignored\n", who );
		return;
	}
	if ( !expSectionIndexValid( experimentSelected ) ) {
		trace( "%s: no experiment selected; ignored\n", who );
		return;
	}
	if ( !projectDataEditable() ) {
		trace( "%s: a run is using the repository; ignored\n", who );
		return;
	}
	// The folder is remembered before the load, so a file that then fails to load still sets where
	// the next chooser opens.
	projectOptions.putS( "titrationProfileFolder", folderOf( path ).c_str() );
	int index = experimentSelected;
	DravonExperiment* e = static_cast<DravonExperiment*>( kSystem.experiments.items[index] );
	{
		// A titration simulating on the pool reads the profile under this lock.
		PMutexLock lock( kSystem.simulationLock );
		// The held profile is copied first. A file that loads but yields no columns can then be
		// rolled back to it.
		KineticTrace before;
		before.copy( e->titrationTrace );
		// loadTitrationProfile is given a null-terminated copy of the path rather than
		// path.c_str().
		std::vector<char> writable( path.begin(), path.end() );
		writable.push_back( 0 );
		// A failed load returns under the lock and releases it on leaving. The properties, the
		// label and the repository stay untouched.
		if ( !e->loadTitrationProfile( writable.data() ) ) return;
		if ( e->titrationTrace.cols == 0 ) {
			// Nothing in the file reads as a profile: the one held stays.
			e->titrationTrace.copy( before );
			trace( "%s: the file holds no titration profile; nothing changed\n", who );
			return;
		}
	}
	// The path is stored only after a load that produced columns. Before this point,
	// "titrationProfile" still names the previous file.
	e->properties.putS( "titrationProfile", path.c_str() );
	// The label exists only while the experiment's panel is built. Without it, only the stored
	// path changes.
	if ( ZUI* label = ZUI::zuiFindByName( ZTmpStr( "TitrationProfile%d", index ) ) ) {
		label->putS( "text", expPathTail( path, 28 ).c_str() );
		label->dirty();
	}
	zMsgQueue( "type=Vek_ModelDirty exp=%d", index );

	// The "Titration Profiles" collection is looked up by name and created on first use. Later
	// profiles are appended to it.
	TraceCollection* c = projectData.getTraceCollectionFromName( "Titration Profiles" );
	if ( !c ) {
		c = new TraceCollection;
		c->properties.putS( "name", "Titration Profiles" );
		c->properties.putS( "optime", "Titration Profiles" );
		c->properties.putS( "source", "Imported from external files." );
		projectData.add( c );
	}
	// Each successful pick files a new trace, even for the same file twice. The copy's "id" is
	// removed before projectData.add, and the id that add returns is what the collection lists.
	KineticTrace* copy = new KineticTrace;
	copy->copy( e->titrationTrace );
	copy->properties.putS( "id", nullptr );
	c->traceIds.add( projectData.add( copy ) );
	zMsgQueue( "type=Vek_UpdateProjectDataList" );
}

static ZMsgRegister registerIncrementalTitration( "Vek_IncrementalTitration",
                                                  handleVek_IncrementalTitration );
static ZMsgRegister registerTitrationProfile( "Vek_TitrationProfile", handleVek_TitrationProfile );
static ZMsgRegister registerChooseTitrationProfile( "Vek_ChooseTitrationProfile",
                                                    handleVek_ChooseTitrationProfile );
static ZMsgRegister registerSetTitrationProfile( "Vek_SetTitrationProfile", handleVek_SetTitrationProfile );

// =====================================================================
// CLEARING DATA
// =====================================================================

void clearDataForExperiment( int index ) {
	// Index -1 means every experiment; any other index outside the list returns before the lock.
	// With 4 experiments, -1 covers 0..3 and 2 covers only 2. With none, -1 gives last = -1 and
	// the loop never runs.
	int n = kSystem.experiments.count;
	if ( index != -1 && !expSectionIndexValid( index ) ) return;
	int first = index == -1 ? 0 : index, last = index == -1 ? n - 1 : index;
	// The lock is held over the whole loop and the recompile, so a simulation on the pool never
	// sees half-cleared data.
	PMutexLock lock( kSystem.simulationLock );
	int removedTransformed = 0;
	for ( int x = first; x <= last; x++ ) {
		DravonExperiment* e = static_cast<DravonExperiment*>( kSystem.experiments.items[x] );
		// Only masters clear mixing-step data, and they do it for every member of their series. A
		// slave in the range only loses its "hasObservableData".
		if ( e->slaveToExperimentId == -1 ) {
			ZTLVec<KineticExperiment*> series;
			e->getSeries( series, 0 );
			int slots = e->observableCount();
			for ( int k = 0; k < slots; k++ ) {
				// Only observable slots whose "obs%d-plot" flag is set are detached. Each member
				// uses its own mixstepDomain.
				if ( !e->properties.getI( ZTmpStr( "obs%d-plot", k ), 0 ) ) continue;
				for ( int s = 0; s < series.count; s++ ) {
					DravonExperiment* member = static_cast<DravonExperiment*>( series.items[s] );
					member->mixstepDataRefsClear( k, member->mixstepDomain );
				}
			}
			// removedTransformed records whether any master in the range dropped transformed
			// observables. The parameter table and the compile then run once after the loop, not
			// once per experiment.
			if ( e->properties.getI( "hasTransformedObservables", 0 ) ) {
				e->clearTransformedObservables();
				removedTransformed = 1;
			}
		}
		e->properties.putS( "hasObservableData", nullptr );
	}
	if ( removedTransformed ) {
		kSystem.allocParameterInfo( nullptr );
		kSystem.compile();
	}
}

// This returns the selected experiment, or null with a trace naming the handler when nothing valid
// is selected.
static KineticExperiment* selected( const char* who ) {
	if ( !expSectionIndexValid( experimentSelected ) ) {
		trace( "%s: no experiment selected; ignored\n", who );
		return nullptr;
	}
	return kSystem.experiments.items[experimentSelected];
}

// "Vek_ClearData": the selected experiment's plotted data detached.
static void handleVek_ClearData( ZHashTable* ) {
	if ( !selected( "Vek_ClearData" ) ) return;
	// Clearing is refused while a fit runs. The check comes after the selection check, so with
	// nothing selected only the selection trace appears.
	if ( vek::fitRunning() ) {
		trace( "Vek_ClearData: a fit is running; ignored\n" );
		return;
	}
	int index = experimentSelected;
	clearDataForExperiment( index );
	// After the data goes, the datafit controls are reset, the generate-data option is turned off,
	// and the view rebuild and model-dirty messages are queued.
	controlPanelBuilders.resetDatafit( 1 );
	projectOptions.putI( "Vek_GenerateDataPanel", 0 );
	zMsgQueue( "type=Vek_ExpViewRebuild" );
	zMsgQueue( "type=Vek_ModelDirty exp=%d", index );
}

// "Vek_ClearSpectra": the selected experiment's spectra assignments removed.
static void handleVek_ClearSpectra( ZHashTable* ) {
	KineticExperiment* e = selected( "Vek_ClearSpectra" );
	if ( !e ) return;
	if ( vek::fitRunning() ) {
		trace( "Vek_ClearSpectra: a fit is running; ignored\n" );
		return;
	}
	int index = experimentSelected;
	// Only a removal of something held changes the project.
	int held = projectOptions.has( "spectraFolder" ) || e->properties.has( "hasObservableSpectra" );
	projectOptions.putS( "spectraFolder", nullptr );
	int slots = e->observableCount();
	for ( int k = 0; k < slots; k++ ) {
		held |= e->properties.has( ZTmpStr( "observableSpectraId%d", k ) );
		e->properties.putS( ZTmpStr( "observableSpectraId%d", k ), nullptr );
	}
	if ( held ) projectMarkChanged();
	// A "plotTransformedObservables" of 3 is put back to 0 with the autoscale values refreshed;
	// other values stay.
	if ( e->properties.getI( "plotTransformedObservables", 0 ) == 3 ) {
		e->properties.putI( "plotTransformedObservables", 0 );
		updateAutoScaleValues( index, 1, 1, 1 );
	}
	e->properties.putS( "hasObservableSpectra", nullptr );
	// Two messages go in one queue call, separated by ";". The first puts the SpectraFolder label
	// back to its prompt, and the second rebuilds the view.
	zMsgQueue( "type=ZUISet key=text val='%s' toZUI=SpectraFolder%d; type=Vek_ExpViewRebuild",
	           "Choose Folder for Gaussian Definitions", index );
	// -1 means no SVD amplitudes are recorded. An id that names no collection in the repository
	// also skips the update.
	int amps = e->properties.getI( "amplitudesSVD", -1 );
	if ( amps != -1 )
		if ( TraceCollection* c = projectData.getTraceCollectionFromId( amps ) )
			updateSystemParameterizationForSVDAndSpectra( c, static_cast<DravonExperiment*>( e ) );
}

static ZMsgRegister registerClearData( "Vek_ClearData", handleVek_ClearData );
static ZMsgRegister registerClearSpectra( "Vek_ClearSpectra", handleVek_ClearSpectra );
