// _vek_project: the project as a whole (see _vek_project.h).
//
// Sections: clearing; loading; saving; commands.
#include "_vek_project.h"

#include "_vek.h"
#include "_vek_projectfile.h"
#include "dlg_chiscaperange.h"
#include "kineticbase_util.h"
#include "ui_chiscape.h"
#include "ui_controlpanel.h"
#include "ui_fitoptions.h"
#include "ui_model.h"
#include "ui_modelfit.h"
#include "vek_autotest.h"
#include "vek_chiscape_data.h"
#include "zfiles.h"
#include "vek_fitsetup.h"
#include "vek_msgbox.h"
#include "vek_options.h"
#include "vek_textproject.h"
#include "vek_vars.h"
#include "view_expdraw.h"
#include "view_modelgraph.h"
#include "zfilespec.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_dialog.h"
#include "zui_filelist.h"
#include "zwildcard.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

int modelValid = 0;
std::string overwriteExistingFilename;

static int writeBodyDefault( FILE* file ) {
	return saveBinary( file );
}

ProjectSaveHooks defaultProjectSaveHooks() {
	ProjectSaveHooks h;
	h.writeBody = writeBodyDefault;
	return h;
}

ProjectSaveHooks projectSaveHooks = defaultProjectSaveHooks();

// A fit or ChiScape run is live: the project must stay as it is. A fit
// stays live until its completion is taken in on the main thread, even when
// the worker's task has already ended.
static int runLive() {
	return !projectDataEditable() || vek::fitRunning() || modelFitOrChiScapeBusy();
}

// Refuses a command while a run is live, saying why in a box as Save
// does; 1 when refused. doing completes "... or stop it, before ".
static int refusedWhileRunLive( const char* title, const char* doing ) {
	if ( !runLive() ) return 0;
	std::string text = std::string( "A fit or ChiScape computation is running.  Please wait until it "
	                                "completes, or stop it, before " ) +
	                   doing + ".";
	vekQueueMessageBox( title, text.c_str() );
	return 1;
}

// A text of any length shown as it stands on a label.
static void setLabel( const char* widget, const std::string& text ) {
	if ( ZUI* z = ZUI::zuiFindByName( widget ) ) {
		z->putS( "text", text.c_str() );
		z->dirty();
	}
}

// =====================================================================
// CHANGES SINCE THE LAST NEW, OPEN OR SAVE
// =====================================================================

static int changedSinceSaved = 0;
// While non-zero, the follow-up messages of the last New or Open are being
// handled: they do not count as edits. Each New or Open has its own number,
// so that an earlier command's end does not end a later one's.
static int settlingGeneration = 0;
static int generations = 0;
// The quit question is on the screen: another request to quit waits for it.
static int quitAsked = 0;

int projectChanged() {
	return changedSinceSaved;
}

void projectMarkChanged() {
	if ( !settlingGeneration ) changedSinceSaved = 1;
}

void projectMarkUnchanged() {
	changedSinceSaved = 0;
	settlingGeneration = ++generations;
	// Held for one dispatch: every message the command's handlers queue in
	// this dispatch is handled before it, and the next frame's input after.
	zMsgQueue( "type=Vek_ProjectSettled gen=%d __countdown__=1", settlingGeneration );
}

// A key the table lacks is written even when its value is the one a missing
// key reads as, as the handlers always wrote it.
int projectStoreI( ZHashTable& table, const char* key, int value, int dflt ) {
	int changed = table.getI( key, dflt ) != value;
	if ( changed || !table.has( key ) ) table.putI( key, value );
	if ( changed ) projectMarkChanged();
	return changed;
}

int projectStoreD( ZHashTable& table, const char* key, double value, double dflt ) {
	int changed = table.getD( key, dflt ) != value;
	if ( changed || !table.has( key ) ) table.putD( key, value );
	if ( changed ) projectMarkChanged();
	return changed;
}

int projectStoreS( ZHashTable& table, const char* key, const std::string& value, const char* dflt ) {
	int changed = kineticTableText( table, key, dflt ) != value;
	if ( changed || !table.has( key ) ) table.putS( key, value.c_str() );
	if ( changed ) projectMarkChanged();
	return changed;
}

int projectStoreVar( int& variable, int value ) {
	if ( variable == value ) return 0;
	variable = value;
	projectMarkChanged();
	return 1;
}

static void handleVek_ProjectSettled( ZHashTable* msg ) {
	if ( msg->getI( "gen", 0 ) == settlingGeneration ) settlingGeneration = 0;
}
static ZMsgRegister registerProjectSettled( "Vek_ProjectSettled", handleVek_ProjectSettled );

static const char* const discardTitle = "Discard Unsaved Changes?";

// The question before a command discards a changed project.
static std::string discardText( const char* doing ) {
	return std::string( "The project has changes that have not been saved.  " ) + doing +
	       " discards them.  Press OK to continue...";
}

// A command that would discard a changed project asks first, unless the
// message is the confirmed repeat or the automatic test runs: the box's OK
// queues okMsg, Cancel only closes it. 1 when it asked (the command stops).
static int askedBeforeDiscarding( ZHashTable* msg, const char* doing, const std::string& okMsg ) {
	if ( !changedSinceSaved || gAutotest || msg->getI( "confirmed", 0 ) ) return 0;
	zuiMessageBox( discardTitle, discardText( doing ).c_str(), 0, okMsg.c_str(), "" );
	return 1;
}

int projectMayQuit() {
	if ( !changedSinceSaved || gAutotest ) return 1;
	if ( !quitAsked )
		zuiMessageBox( discardTitle, discardText( "Quitting" ).c_str(), 0, "type=QuitApp confirmed=1",
		               "type=Vek_QuitDeclined" );
	quitAsked = 1;
	return 0;
}

static void handleVek_QuitDeclined( ZHashTable* ) {
	quitAsked = 0;
}
static ZMsgRegister registerQuitDeclined( "Vek_QuitDeclined", handleVek_QuitDeclined );

// =====================================================================
// CLEARING
// =====================================================================

void modelClear( int clearRepository ) {
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.clear();
		experimentSelected = -1;
		kSystemCycles.clear();
		kSystemPaths.clear();
	}
	modelValid = 0;
	// An emptied project counts as unchanged; a command that empties the
	// open project (Clear Model) marks the change through its edit message.
	changedSinceSaved = 0;
	settlingGeneration = 0;
	removeExperimentPlotOverlays();
	if ( clearRepository ) projectData.clear();
	globalFit.clear();
	revertStackClear();
	gChiScapeData.clear();
	chiscapeRangesClear(); // the scan ranges are the project's own
	saveGroupParameters();
	resetChiScapeSettings();
	chiScapeViewIndex = 0;
	chiScapePairCount = 0;
	zMsgQueue( "type=ZUISet key=text val='View ChiScape' toZUI=viewChiScape" );
	zMsgQueue( "type=Vek_ExperimentSelect expNum=-1" );
}

// =====================================================================
// LOADING
// =====================================================================

static const char* const observableNoticeText =
    "Some observable expressions must be manually edited to reflect the new input format.  Please edit "
    "those highlighted in red.\n\nExpressions should be written in standard infix notation, rather than the "
    "previous 'rpn' format.\n\n     old: A B +\n     new: A + B";

// Why the last file refused by readProjectFile was refused.
static LoadRefusal lastRefusal;

const LoadRefusal& modelLoadRefusal() {
	return lastRefusal;
}

// Reads an older text project from the open file at path into the parts
// (the caller holds the simulationLock of their system).
static int loadText( FILE* file, const char* path, ProjectParts& into ) {
	std::string text;
	if ( !textProjectReadText( file, text ) ) {
		lastRefusal.reason = parseErrorStr;
		return 0;
	}
	static const char v2[] = "// MecVersion2";
	if ( text.compare( 0, sizeof( v2 ) - 1, v2 ) == 0 &&
	     ( text.size() == sizeof( v2 ) - 1 || text[sizeof( v2 ) - 1] == '\n' ) ) {
		vekQueueMessageBox( "Oops...", "Sorry, the unreleased version2 text format can't be loaded.  You "
		                               "should load your old v1 version of this file instead." );
		return 0;
	}
	// The reader finds a "chiScape_data" block through this option.
	options.putS( "chiscapeFile", path );
	into.options->clear();
	int ok = parse( text.c_str(), *into.system, *into.options, psRoot, *into.chiScape );
	if ( !ok ) lastRefusal.reason = parseErrorStr;
	// The measured data move into the repository, as an older binary
	// project's do when it is read.
	ok = ok && importDataFromSystem( into.system, into.data ) &&
	     convertMeasuredToRefsByMixstep( into.system, into.data );
	if ( into.live ) {
		applyProjectOptions( *into.options );
		if ( !observableExprsValid( *into.system ) )
			vekQueueMessageBox( "Observable Expressions Notice!", observableNoticeText );
	}
	return ok;
}

// Reads the project file at path, binary or text, into the parts: 1 when
// it loaded; otherwise lastRefusal says why when it can.
static int readProjectFile( const char* path, ProjectParts& into ) {
	lastRefusal = LoadRefusal();
	lastRefusal.path = path ? path : "";
	std::string reason;
	FILE* file = path ? openRegularFile( path, reason ) : nullptr;
	if ( !file ) {
		lastRefusal.unreadable = 1;
		lastRefusal.reason = reason;
		return 0;
	}
	int32_t magic = 0;
	int haveMagic = fread( &magic, 4, 1, file ) == 1 && magic == ProjectFile_Magic;
	int ok = 0;
	{
		PMutexLock guard( into.system->simulationLock );
		if ( into.live ) trace( "Begin loading file %s ...\n", path );
		ok = haveMagic ? loadBinary( file, into ) : loadText( file, path, into );
	}
	fclose( file );
	return ok;
}

// After a failed load: nothing of the file stays.
static void discardLoad() {
	modelClear( 1 );
	lastModelFit.clear();
	gLastModelFitDirty = 0;
	projectOptions.clear();
	setDefaultProjectOptions( 0, 0 );
	applyProjectOptions( projectOptions );
}

// The experiments' measured traces made again from their references into
// the repository.
static void rebuildMeasured( KineticSystem& system ) {
	for ( int i = 0; i < system.experiments.count; i++ )
		static_cast<DravonExperiment*>( system.experiments.items[i] )
		    ->measuredCreateFromMixstepDataRefs( &projectData, 1 );
}

// A model fit the file holds as it finished (the last model fit, and the
// global fit with its contexts set up when it was saved) works again on a
// copy of the experiments it fitted, so that the fit panel offers what it
// offered before the save: Refine as well as Accept.
static void restoreLoadedModelFit() {
	if ( globalFit.fitFuncType != FT_MODEL || !globalFit.contextsReady ) return;
	globalFit.contextsReady = 0; // the file's flag: no contexts are set up yet
	if ( !globalFit.properties.has( "fitTime" ) || lastModelFit.fitFuncType != FT_MODEL ||
	     !lastModelFit.fitSystem )
		return;
	restoreModelFitSystem( globalFit, fitSystem, *lastModelFit.fitSystem );
}

namespace {

// Fresh objects of a project, which a file is read into to see whether it
// loads before anything open is cleared.
struct TrialProject {
	ZHashTable options;
	ProjectData data;
	DravonSystem system;
	FitData fit;
	ChiScapeData chiScape;
	FitData lastFit;
	int lastFitDirty = 0, lastFitDomain = 0;

	TrialProject() : options( 64 ) {}
	ProjectParts parts() {
		ProjectParts p;
		p.options = &options;
		p.data = &data;
		p.system = &system;
		p.fit = &fit;
		p.chiScape = &chiScape;
		p.lastFit = &lastFit;
		p.lastFitDirty = &lastFitDirty;
		p.lastFitDomain = &lastFitDomain;
		p.live = 0;
		return p;
	}
};

} // namespace

bool modelFileLoads( const char* path ) {
	// The text reader names the file in the host option "chiscapeFile";
	// the trial puts the option back as it was.
	int had = options.has( "chiscapeFile" );
	std::string before = had ? options.getS( "chiscapeFile", "" ) : "";
	int ok = 0;
	{
		std::unique_ptr<TrialProject> trial( new TrialProject );
		ProjectParts parts = trial->parts();
		ok = readProjectFile( path, parts );
	}
	options.putS( "chiscapeFile", had ? before.c_str() : nullptr );
	if ( !ok ) trace( "The file %s cannot be loaded; the open project is kept.\n", path ? path : "" );
	return ok;
}

bool modelLoad( const char* path, int checked ) {
	if ( !checked && !modelFileLoads( path ) ) return false;
	modelClear( 1 );
	// A project without a last model fit must not keep the previous one's.
	lastModelFit.clear();
	gLastModelFitDirty = 0;
	ProjectParts into = projectGlobals();
	modelValid = readProjectFile( path, into );
	trace( "modelValid = %d after load.\n", modelValid );
	if ( !modelValid ) {
		// The file changed after it was checked: nothing of it stays.
		discardLoad();
		return false;
	}

	// Node positions that are not numbers count as absent.
	modelViewDropNonFinitePositions( kSystem.properties );
	rebuildMeasured( kSystem );
	if ( lastModelFit.fitSystem ) rebuildMeasured( *lastModelFit.fitSystem );
	restoreLoadedModelFit();
	if ( gChiScapeData.containsData() ) {
		chiScapePairCount = gChiScapeData.pairCount();
		chiScapeViewIndex = 0;
	}
	saveGroupParameters();
	revertStackClear();
	revertToParamsStackPush();
	// The constraint modes the file does not hold get their defaults now, the
	// same for the window and the automatic test; the messages below keep
	// the panel in step.
	levmarModesOfLoadedProject( projectOptions.has( "fitLevmarCycle" ) );
	zMsgQueue( "type=Vek_UpdateThermodynamicCyclesForSystem modelEdit=%d",
	           projectOptions.has( "fitLevmarCycle" ) ? 0 : 1 );
	ZHashTable* paths = new ZHashTable( 8 );
	paths->putS( "type", "Vek_UpdateEQPathsForSystem" );
	paths->putS( "text", kineticTableText( kSystem.properties, "pathConstraintsReactionText", "" ).c_str() );
	zMsgQueue( paths );
	zMsgQueue( "type=Vek_ModelDirty exp=-1 modelLoad=1" );
	trace( "modelLoad() completed.\n" );
	modelValid = 1;
	return true;
}

// =====================================================================
// SAVING
// =====================================================================

int modelSave( const char* pathIn ) {
	std::string path = pathIn ? pathIn : "";
	trace( "modelSave( %s )\n", path.c_str() );
	if ( !observableExprsValid( kSystem ) ) {
		vekQueueMessageBox(
		    "Observable Expression Error",
		    "This model contains experiments with invalid observable expressions, shown in red.  "
		    "They must be repaired or removed before saving." );
		return 0;
	}
	auto failed = [&path]( const std::string& reason ) {
		trace( "Leaving modelSave( %s ): %s\n", path.c_str(), reason.c_str() );
		std::string text = saveErrorMsg;
		if ( !reason.empty() ) text += "\n\n" + reason;
		vekQueueMessageBox( "File Save Error", text.c_str() );
		autotestSaveFailed( reason );
		return 0;
	};
	// A link is written through to the file it leads to, which is then the
	// target; the name the user gave stays the project's name. The file is
	// replaced whole (zfiles): also one of several names, whose other
	// names keep the project as it was.
	std::string reason;
	WholeFile file;
	if ( !wholeFileBegin( file, path, reason ) ) return failed( reason );
	const std::string& target = file.where.target;
	if ( target != path )
		trace( "modelSave: %s is a link to %s, which is written\n", path.c_str(), target.c_str() );
	int ok = 0;
	{
		PMutexLock guard( kSystem.simulationLock );
		trace( "Begin saveBinary %s ...\n", target.c_str() );
		ok = projectSaveHooks.writeBody( file.stream );
		trace( "Finished saveBinary, success = %d\n", ok );
	}
	trace( "Begin end-string add on\n" );
	if ( ok && fputs( projectFileTrailer(), file.stream ) < 0 ) ok = 0;
	trace( "Finished end-string add on\n" );
	if ( !ok && !file.error ) {
		// A writer refused what it was given: no error of the file system.
		wholeFileAbandon( file );
		return failed( "A part of the project could not be written; '" + target + "' is as it was." );
	}
	// A failed write is named by the commit, which then keeps the file as it was.
	if ( !wholeFileCommit( file, reason ) ) return failed( reason );
	trace( "File %s is now closed.\n", target.c_str() );
	trace( "Leaving modelSave( %s )\n", path.c_str() );
	return 1;
}

// =====================================================================
// COMMANDS
// =====================================================================

// "Vek_NewProject" (no_edit): an empty project; the reaction editor opens
// unless no_edit is set.
static void handleVek_NewProject( ZHashTable* msg ) {
	if ( refusedWhileRunLive( "New Project Not Possible", "starting a new project" ) ) return;
	if ( askedBeforeDiscarding( msg, "Starting a new project",
	                            msg->getI( "no_edit", 0 ) ? "type=Vek_NewProject confirmed=1 no_edit=1"
	                                                      : "type=Vek_NewProject confirmed=1" ) )
		return;
	bDisplayChiscape = 0;
	// The interface is taken down before the defaults are set: its teardown
	// writes the panel's state into the project options, and a new project
	// starts with the sections of the defaults.
	clearModelUI();
	projectOptions.clear();
	setDefaultProjectOptions( 1, 0 );
	modelClear( 1 );
	lastModelFit.clear();
	gLastModelFitDirty = 0;
	modelViewInfoDefaults( "" );
	// No fit of the new project has been tried: the last project's status goes.
	setLabel( "fitStatus", "" );
	setLabel( "rd_fitStatus", "" );
	createModelUI();
	projectMarkUnchanged();
	zMsgQueue( "type=ZUISet toZUI=modelFilename key=text val='<none>'" );
	zMsgQueue( "type=ZUISet toZUI=reactionDisplay key=text val='<none>'" );
	zMsgQueue( "type=ZUISet key=disabled val=1 toZUI=reactionUpdateButton" );
	zMsgQueue( "type=Vek_UpdateThermodynamicCyclesForSystem; type=Vek_UpdateEQPathsForSystem" );
	zMsgQueue( "type=Vek_ModelDirty exp=-1" );
	if ( !msg->getI( "no_edit", 0 ) ) zMsgQueue( "type=Vek_EditReaction" );
}
static ZMsgRegister registerNewProject( "Vek_NewProject", handleVek_NewProject );

// "Vek_ClearModel" is the model panel's (ui_model.cpp).

// The box of a file that Open refused, with the reason when one is known.
static void refusedFileBox() {
	const LoadRefusal& r = modelLoadRefusal();
	std::string text;
	if ( r.unreadable ) {
		text = "The file you have selected cannot be opened: " + r.reason + ".";
	} else {
		text = "The file you have selected does not appear to be in a supported format.";
		if ( !r.reason.empty() ) text += "\n\n" + r.reason;
	}
	vekQueueMessageBox( "File Error", text.c_str() );
}

// The file the question before opening it answers for: the box holds
// flags only.
static std::string pendingOpenTarget;
static int pendingOpenTargetSet = 0;

// "Vek_Open" (filespec, confirmed, pendingFilespec): without a file the
// chooser asks for one.
static void handleVek_Open( ZHashTable* msg ) {
	if ( refusedWhileRunLive( "Open Not Possible", "opening a project" ) ) return;
	std::string path;
	if ( msg->getI( "pendingFilespec", 0 ) ) {
		if ( !pendingOpenTargetSet ) return;
		path = pendingOpenTarget;
	} else if ( !msg->has( "filespec" ) ) {
		std::string folder = options.getS( "Vek_modelPath", "" );
		zuiChooseFile( "Open File", folder.c_str(), 1, "type=Vek_Open", nullptr );
		return;
	} else
		path = msg->getS( "filespec", "" );
	pendingOpenTargetSet = 0;
	pendingOpenTarget.clear();
	if ( path.empty() ) return;
	// A file that would be refused (also one that is not there) is refused
	// before anything is torn down: the open project, its interface, its fit
	// and its ChiScape view stay as they are.
	if ( !modelFileLoads( path.c_str() ) ) {
		refusedFileBox();
		return;
	}
	// A changed project is discarded only when the user says so; the name
	// waits here for the answer.
	if ( askedBeforeDiscarding( msg, "Opening another project",
	                            "type=Vek_Open confirmed=1 pendingFilespec=1" ) ) {
		pendingOpenTarget = path;
		pendingOpenTargetSet = 1;
		return;
	}
	bDisplayChiscape = 0;
	clearModelUI();
	experimentSelected = -1;
	// The status of a fit of the project closed goes with it.
	setLabel( "fitStatus", "" );
	setLabel( "rd_fitStatus", "" );
	if ( modelLoad( path.c_str(), 1 ) ) {
		options.putS( "Vek_lastMecLoaded", path.c_str() );
		kSystem.properties.putS( "filename", path.c_str() );
		updateDefaultPaths( path.c_str(), "Vek_modelPath", "mec", 0 );
		experimentSelected = projectOptions.getI( "experimentSelected", -1 );
		createModelUI();
		chiscapeViewRestore();
		zMsgQueue( "type=Vek_ModelDirty modelLoad=1 exp=-1" );
	} else {
		refusedFileBox();
		modelClear( 1 );
		createModelUI();
		zMsgQueue( "type=Vek_ModelLayoutDefault __countdown__=1" );
	}
	projectMarkUnchanged();
}
static ZMsgRegister registerOpen( "Vek_Open", handleVek_Open );

// The file name a ChiScape box's OK answers for: the box holds flags only.
static std::string pendingSaveTarget;
static int pendingSaveTargetSet = 0;

static const char* const chiScapeDirtyText =
    "The mechanism and/or experiments have been edited since ChiScape data was computed, making ChiScape "
    "results potentially inaccurate for the current parameters.  Choose OK to save this data anyway; you "
    "will "
    "be reminded of this discrepancy each time you attempt to save or view ChiScape. Or choose Cancel to "
    "abort "
    "the save: you may then delete the existing ChiScape data before saving.";

// "1 other name", "2 other names", ...
static std::string namesCount( int n ) {
	return std::to_string( n ) + ( n == 1 ? " other name" : " other names" );
}

// The question before a save over a file of several names.
static std::string otherNamesText( const std::string& target, int otherNames ) {
	return "The file '" + target + "' has " + namesCount( otherNames ) +
	       " (hard links to the same file).  Saving replaces the file under this name only: its other "
	       "names keep the project as it was before this save.  Press OK to save.";
}

// "Vek_Save" (filespec, fromSaveAs, overwriteExisting, osx,
// ignoreChiScapeActive, ignoreChiScapeDirty, pendingFilespec,
// otherNamesConfirmed).
static void handleVek_Save( ZHashTable* msg ) {
	if ( refusedWhileRunLive( "Save Not Possible", "saving the project" ) ) {
		// Within the automatic test the save holds the new ChiScape result:
		// the run ends, as it does when the file cannot be written.
		autotestSaveFailed( "a fit or ChiScape computation was still running." );
		return;
	}
	int fromSaveAs = msg->getI( "fromSaveAs", 0 ), overwrite = msg->getI( "overwriteExisting", 0 );
	int osx = msg->getI( "osx", 0 );
	int hasChosen = msg->has( "filespec" );
	std::string chosen = hasChosen ? msg->getS( "filespec", "" ) : "";
	if ( msg->getI( "pendingFilespec", 0 ) ) {
		hasChosen = pendingSaveTargetSet;
		chosen = pendingSaveTarget;
	}
	pendingSaveTargetSet = 0;
	pendingSaveTarget.clear();

	if ( gChiScapeData.containsData() && gChiScapeData.settingsChanged &&
	     !msg->getI( "ignoreChiScapeDirty", 0 ) ) {
		std::string ok = "type=Vek_Save ignoreChiScapeActive=1 ignoreChiScapeDirty=1";
		if ( fromSaveAs ) ok += " fromSaveAs=1";
		if ( overwrite ) ok += " overwriteExisting=1";
		if ( osx ) ok += " osx=1";
		if ( hasChosen ) {
			pendingSaveTarget = chosen;
			pendingSaveTargetSet = 1;
			ok += " pendingFilespec=1";
		}
		// Cancel, as the text offers, abandons the save: the box only closes.
		zuiMessageBox( "Save Old ChiScape Computations?", chiScapeDirtyText, 1, ok.c_str(), "" );
		return;
	}

	std::string target;
	if ( overwrite )
		target = osx && hasChosen ? chosen : overwriteExistingFilename;
	else if ( hasChosen )
		target = chosen;
	else
		target = kineticTableText( kSystem.properties, "filename", "" );
	if ( target.empty() ) {
		zMsgQueue( "type=Vek_SaveAs" );
		return;
	}
	// A file of several names (hard links) is replaced under this name only:
	// the user is told first that its other names keep the project as it
	// was, and OK repeats the save confirmed. The automatic test asks
	// nothing: it saves so and says it on the standard error.
	WholeFileTarget where;
	std::string refused;
	int otherNames = wholeFileTarget( target, where, refused ) ? where.otherNames : 0;
	if ( otherNames && !gAutotest && !msg->getI( "otherNamesConfirmed", 0 ) ) {
		pendingSaveTarget = target;
		pendingSaveTargetSet = 1;
		zuiMessageBox( "Save Under This Name Only?", otherNamesText( target, otherNames ).c_str(), 0,
		               "type=Vek_Save pendingFilespec=1 otherNamesConfirmed=1 ignoreChiScapeActive=1 "
		               "ignoreChiScapeDirty=1",
		               fromSaveAs ? "type=Vek_SaveAs" : "" );
		return;
	}
	if ( fromSaveAs && !overwrite && zWildcardFileExists( target.c_str() ) ) {
		overwriteExistingFilename = target;
		zuiMessageBox( "Overwrite File?",
		               "A file with that name already exists.  Press OK to overwrite the existing file.", 0,
		               "type=Vek_Save overwriteExisting=1 ignoreChiScapeActive=1 ignoreChiScapeDirty=1",
		               "type=Vek_SaveAs" );
		return;
	}
	if ( !modelSave( target.c_str() ) ) return;
	changedSinceSaved = 0;
	if ( otherNames )
		autotestSaveNote( "the project '" + target + "' had " + namesCount( otherNames ) +
		                  " (hard links to the same file); the save replaced it under this name only, and "
		                  "its other names keep the project as it was." );
	options.putS( "Vek_lastMecLoaded", target.c_str() );
	kSystem.properties.putS( "filename", target.c_str() );
	updateDefaultPaths( target.c_str(), "Vek_modelPath", "mec", 0 );
	setLabel( "modelFilename", target );
	zMsgQueue( "type=ZUILayout" );
}
static ZMsgRegister registerSave( "Vek_Save", handleVek_Save );

// "Vek_SaveAs": the save chooser, proposing the project's base name with
// the extension "mec" in the last model folder.
static void handleVek_SaveAs( ZHashTable* ) {
	ZFileSpec folder( options.getS( "Vek_modelPath", "" ) );
	std::string filename = kineticTableText( kSystem.properties, "filename", "" );
	ZFileSpec name( filename.c_str() );
	std::string proposal =
	    std::string( folder.getDrive() ) + folder.getDir( -1 ) + name.getFile( 0 ) + ".mec";
	zuiChooseFile( "Save File", proposal.c_str(), 0, "type=Vek_Save fromSaveAs=1", nullptr );
}
static ZMsgRegister registerSaveAs( "Vek_SaveAs", handleVek_SaveAs );
