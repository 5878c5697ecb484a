// vek_options: project options and the program options file (see the
// header for the two tables and who writes which).
#include "vek_options.h"

#include "_vek.h"
#include "vek_vars.h"
#include "zconfig.h"
#include "zfilespec.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "zregexp.h"
#include "ztrace.h"
#include "zui.h"
#include "zwildcard.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

// Filled by setMainOptions; saveUserProgramOptions reads only its keys that begin with "-" and
// leaves them out of the saved file.
ZHashTable mainOptions( 64 );
// When 0, saveUserProgramOptions puts displayOptimize = 0 into the running options table itself
// before saving, so the value in memory is lost too, not just the one on disk.
int displayOptimizeVerified = 1;

// The program's banner: product, edition and version among other words.
static const char* vekBannerText =
    "Vek kinetics plugin - Tessaly Version 6.3.180116 - mechanisms, fits, ChiScape";

// The same relative name serves two roles: resolved through getUserLocalFilespec it is the user's
// file, and used as it stands it is the shipped copy read from the working folder.
static const char* programOptionsFile = "vekrecent.opt";

// The options key under which the host records the plugin's folder.
static std::string pluginPathVariable( const char* pluginName ) {
	// For "vek" this gives "pluginPath_vek"; loadUserProgramOptions adopts a remembered file only
	// when this key names an existing folder.
	return std::string( "pluginPath_" ) + pluginName;
}

// ---------------------------------------------------------------- project options

// Panel sections: project option key, toggle widget, default.
static const struct {
	// The six keys and widgets repeat the first six rows of syncProjectOptionsToUIState's table; a
	// section added here also needs a row there, or its state is never gathered back.
	const char* key;
	const char* widget;
	const char* dflt;
} uiSections[] = {
    { "uiSection_Project", "toggleProjectEditor", "1" },
    { "uiSection_Model", "toggleModelEditor", "1" },
    { "uiSection_DataFit", "toggleDataFitEditor", "0" },
    { "uiSection_ChiScape", "toggleChiScapeEditor", "0" },
    { "uiSection_Experiment", "toggleExperimentEditor", "0" },
    { "uiSection_DataRepository", "toggleDataRepository", "1" },
};

int realtimeSimulation() {
	return projectOptions.getI( "continuousSim", 1 );
}

void setDefaultProjectOptions( int withPanels, int overwrite ) {
	// This key and continuousSim keep any present value unless overwrite is set.
	if ( overwrite || !projectOptions.has( "chiscapeColorBoundary" ) )
		projectOptions.putD( "chiscapeColorBoundary", 1.2 );
	if ( overwrite || !projectOptions.has( "continuousSim" ) ) projectOptions.putI( "continuousSim", 1 );
	// The four solver settings are written both to the running globals and to the table, so the
	// two agree without a call to applyProjectOptions.
	Vek_fitLevmarInitialMu = 1e-4;
	Vek_fitLevmarTol1 = 1e-8;
	Vek_fitLevmarTol2 = 1e-8;
	Vek_fitLevmarTol3 = 1e-12;
	projectOptions.putD( "fitLevmarInitialMu", 1e-4 );
	projectOptions.putD( "fitLevmarTol1", 1e-8 );
	projectOptions.putD( "fitLevmarTol2", 1e-8 );
	projectOptions.putD( "fitLevmarTol3", 1e-12 );
	// The panel keys are written when either flag is set: withPanels 0 with overwrite 1 still
	// resets all six to their defaults.
	if ( withPanels || overwrite ) {
		for ( auto& s : uiSections )
			if ( overwrite || !projectOptions.has( s.key ) ) projectOptions.putS( s.key, s.dflt );
	}
}

// The ChiScape settings of a project option table: an absent key gives the
// value of a first start, and a value a run would replace (grid steps below
// 2, a multiple or a tolerance that is not a positive number) gives that
// replacement, so that the panel's fields show what a run uses.
static void applyChiScapeOptions( ZHashTable& table ) {
	// A stored 1 gives 10 and a stored 5 gives 5; an absent key gives 10 through getI's default.
	int steps = table.getI( "chiscapeGridsteps", 10 );
	Vek_chiscapeGridSteps = steps >= 2 ? steps : 10;
	int multMax = table.getI( "chiscapeMaxParamMult", 10 );
	Vek_chiscapeSearchMultMax = multMax > 0 ? multMax : 10;
	double multMin = table.getD( "chiscapeMinParamMult", 0.001 );
	Vek_chiscapeSearchMultMin = multMin > 0 && isfinite( multMin ) ? multMin : 0.001;
	// The table holds the reciprocal of the running value: a stored 1.5 runs as about 0.667. A
	// stored 0 gives 1/0, which is not finite, and a negative value gives a negative one; both
	// fall back to 1/1.5. syncProjectOptionsToAppState writes the reciprocal back.
	double tol = 1.0 / table.getD( "chiscapeSSETolerance", 1.5 );
	Vek_chiscapeSSETolerance = tol > 0 && isfinite( tol ) ? tol : 1.0 / 1.5;
}

void resetChiScapeSettings() {
	// An empty table makes every lookup return its default, which gives the first-start values.
	ZHashTable none( 4 );
	applyChiScapeOptions( none );
}

void applyProjectOptions( ZHashTable& table ) {
	applyChiScapeOptions( table );
	// The three plot flags are always set: an absent key turns that plot off.
	Vek_PlotChiScapeBoundsTraces = table.getI( "plotObservableBounds", 0 );
	Vek_PlotStdErrBoundsTraces = table.getI( "plotStdErrBounds", 0 );
	Vek_PlotBestModelFit = table.getI( "plotBestModelFit", 0 );
	// A fit or ChiScape run of globalFit reads its weighting on a worker: while
	// one is live (the repository's rule) globalFit keeps what it has.
	if ( table.has( "fitNormalizeType" ) && !projectDataEditable() )
		trace( "The fit weighting options wait: a fit or ChiScape run is live.\n" );
	else if ( table.has( "fitNormalizeType" ) ) {
		// Both weighting keys are read only when fitNormalizeType is present; in that case an
		// absent forceHomogenousNormalization sets 0 rather than keeping globalFit's value.
		globalFit.normalizeType = table.getI( "fitNormalizeType", 0 );
		globalFit.forceHomogenousNormalization = table.getI( "forceHomogenousNormalization", 0 );
	}
	// Unlike the weighting, these settings are always overwritten, and an absent key gives 0 or
	// the default shown.
	Vek_fitLevmarBox = table.getI( "fitLevmarBox", 0 );
	Vek_fitLevmarLn = table.getI( "fitLevmarLn", 0 );
	Vek_fitLevmarCycle = table.getI( "fitLevmarCycle", 0 );
	Vek_fitLevmarLinear = table.getI( "fitLevmarLinear", 0 );
	Vek_fitLevmarInitialMu = table.getD( "fitLevmarInitialMu", 1e-4 );
	Vek_fitLevmarTol1 = table.getD( "fitLevmarTol1", 1e-8 );
	Vek_fitLevmarTol2 = table.getD( "fitLevmarTol2", 1e-8 );
	Vek_fitLevmarTol3 = table.getD( "fitLevmarTol3", 1e-12 );
	// Set to 1 whatever the table holds; no key of the table selects it.
	Vek_fitWhichFitter = 1;
}

int gChiscapeHeldLevmarBox = -1;

void syncProjectOptionsToAppState() {
	projectOptions.putS( "version", getVersionString() );
	projectOptions.putI( "experimentSelected", experimentSelected );
	projectOptions.putI( "chiscapeGridsteps", Vek_chiscapeGridSteps );
	projectOptions.putI( "chiscapeMaxParamMult", Vek_chiscapeSearchMultMax );
	projectOptions.putD( "chiscapeMinParamMult", Vek_chiscapeSearchMultMin );
	// The inverse of the reciprocal in applyChiScapeOptions, so a save and a reload give back the
	// same running tolerance.
	projectOptions.putD( "chiscapeSSETolerance", 1.0 / Vek_chiscapeSSETolerance );
	projectOptions.putI( "plotObservableBounds", Vek_PlotChiScapeBoundsTraces );
	projectOptions.putI( "plotStdErrBounds", Vek_PlotStdErrBoundsTraces );
	projectOptions.putI( "plotBestModelFit", Vek_PlotBestModelFit );
	// While a ChiScape run holds the value it switched off, the project saves that held value, not
	// the 0 that is in force.
	projectOptions.putI( "fitLevmarBox",
	                     gChiscapeHeldLevmarBox >= 0 ? gChiscapeHeldLevmarBox : Vek_fitLevmarBox );
	projectOptions.putI( "fitLevmarLn", Vek_fitLevmarLn );
	projectOptions.putI( "fitLevmarCycle", Vek_fitLevmarCycle );
	projectOptions.putI( "fitLevmarLinear", Vek_fitLevmarLinear );
	// The panel toggles are gathered last, after the running settings.
	syncProjectOptionsToUIState();
}

void syncProjectOptionsToUIState() {
	// The last two rows are plot choices, not panel sections, so they have no defaults in
	// uiSections.
	struct {
		const char* key;
		const char* widget;
	} toggles[] = { { "uiSection_Project", "toggleProjectEditor" },
	                { "uiSection_Model", "toggleModelEditor" },
	                { "uiSection_DataFit", "toggleDataFitEditor" },
	                { "uiSection_ChiScape", "toggleChiScapeEditor" },
	                { "uiSection_Experiment", "toggleExperimentEditor" },
	                { "uiSection_DataRepository", "toggleDataRepository" },
	                { "ExperimentEditorPlotSingle", "plotSingleExp" },
	                { "DataRepoPlotSingle", "plotSingleData" } };
	for ( auto& t : toggles ) {
		ZUI* z = ZUI::zuiFindByName( t.widget );
		// A widget that cannot be found saves 0, which means off.
		projectOptions.putI( t.key, z ? z->getI( "selected", 0 ) : 0 );
	}
}

void modelViewInfoDefaults( const char* filename ) {
	kSystem.properties.putS( "reactionText", "" );
	// A null filename is stored as an empty text.
	kSystem.properties.putS( "filename", filename ? filename : "" );
	kSystem.properties.putI( "visualizeModel", 1 );
	kSystem.properties.putI( "displayFlowZUIs", 1 );
}

static void handleVek_SetProjectOption( ZHashTable* msg ) {
	// The key and value are copied into strings before use; an absent field becomes "" through
	// getS's default.
	const char* key = msg->getS( "key", "" );
	std::string k = key ? key : "";
	const char* val = msg->getS( "val", "" );
	std::string v = val ? val : "";
	trace( "Setting projectOption %s to %s\n", k.c_str(), v.c_str() );
	projectOptions.putS( k.c_str(), v.c_str() );
}

// ---------------------------------------------------------------- version

const char* getVersionString() {
	// Compiled once on the first call and kept for the life of the program.
	static ZRegExp* versionExp = nullptr;
	if ( !versionExp ) versionExp = new ZRegExp( "\\S+ Version [0-9]+\\.[0-9]+\\.[0-9]+" );
	// No match gives "". versionPart then also gives "", and loadUserProgramOptions counts that as
	// a changed version.
	if ( !versionExp->test( vekBannerText ) ) return "";
	// The whole match is returned: a banner shaped like "Word Version 1.2.3 - more" yields "Word
	// Version 1.2.3".
	return versionExp->get( 0 );
}

// The part of a version text from "Version" on, or empty when there is none.
static std::string versionPart( const char* text ) {
	if ( !text ) return "";
	// Only the text from "Version" on is compared, so "A Version 1.2.3" and "B Version 1.2.3"
	// count as the same version.
	const char* p = strstr( text, "Version" );
	return p ? std::string( p ) : std::string();
}

// ---------------------------------------------------------------- program options file

void setMainOptions( ZHashTable& table ) {
	// The table is cleared first, so keys missing from the new table do not linger from an earlier
	// call.
	mainOptions.clear();
	mainOptions.copyFrom( table );
}

static void traceOptions( const char* title ) {
	// The dump is freed with delete[]; a null dump is traced as an empty line.
	char* dump = options.dumpToString();
	trace( "%s", title );
	trace( "%s\n", dump ? dump : "" );
	delete[] dump;
}

static const char* equalsLine = "=============================================================\n";
static const char* minusLine = "-------------------------------------------------------------\n";

// A failed save of the options file where no box shows it: on standard
// error and in the trace.
static void tellOptionsNotSaved( const std::string& reason ) {
	std::string line = "The program's options are not saved: " + reason + "\n";
	fputs( line.c_str(), stderr );
	fflush( stderr );
	trace( "%s", line.c_str() );
}

int saveUserProgramOptions( std::string& reason ) {
	options.putS( "Vek_Version", getVersionString() );
	options.putI( "displayOptimize", displayOptimizeVerified ? options.getI( "displayOptimize", 0 ) : 0 );
	// Only this copy loses the command-line keys below; the running options keep them.
	ZHashTable copy( options );
	for ( int i = 0; i < mainOptions.size; i++ ) {
		int len = 0;
		char* key = mainOptions.getKey( i, &len );
		// Only keys that begin with '-' are removed. The stored length may count a trailing NUL,
		// which is stripped before the key is used.
		if ( !key || len < 1 || key[0] != '-' ) continue;
		std::string k( key, (size_t)len );
		if ( !k.empty() && k.back() == '\0' ) k.pop_back();
		copy.putS( k.c_str(), nullptr );
	}
	const char* path = getUserLocalFilespec( programOptionsFile, 0 );
	// Without a user folder nothing is written and the reason names the file.
	if ( !path ) {
		reason = std::string( "The user folder for " ) + programOptionsFile + " cannot be made.";
		return 0;
	}
	// The result and the reason come from zConfigSaveFile.
	return zConfigSaveFile( path, copy, reason );
}

int saveUserProgramOptions() {
	std::string reason;
	if ( saveUserProgramOptions( reason ) ) return 1;
	tellOptionsNotSaved( reason );
	return 0;
}

void loadUserProgramOptions() {
	trace( "%s", equalsLine );
	traceOptions( "loadUserProgramOptions(): current options before load are:\n" );

	const char* found = getUserLocalFilespec( programOptionsFile, 1 );
	std::string foundPath = found ? found : "";
	// Read into a separate table, so the remembered file is adopted as a whole and only after the
	// folder check below.
	ZHashTable recent( 64 );
	if ( found ) zConfigLoadFile( foundPath.c_str(), recent );

	std::string pathKey = pluginPathVariable( "vek" );
	const char* pluginFolder = recent.getS( pathKey.c_str(), nullptr );
	// The remembered file counts only if it records the plugin's folder and that folder still
	// exists; otherwise the shipped file in the working folder is read into options.
	if ( pluginFolder && zWildcardFileIsFolder( pluginFolder ) ) {
		trace( "Loading recent options from %s\n", foundPath.c_str() );
		options.copyFrom( recent );
	} else {
		trace( "Loading shipped options...\n" );
		zConfigLoadFile( programOptionsFile, options );
	}

	std::string stored = versionPart( options.getS( "Vek_Version", nullptr ) );
	std::string current = versionPart( getVersionString() );
	trace( "options were saved with version %s\n", stored.c_str() );
	trace( "this is version %s\n", current.c_str() );
	// A missing version on either side counts as a difference: a file with no Vek_Version always
	// triggers the reset.
	bool differ = stored.empty() || current.empty() || stored != current;
	// Having "-t" among the options prevents the reset. The reset also needs the shipped file to
	// exist, so without that file the old options stay rather than being emptied.
	if ( differ && !options.has( "-t" ) && zWildcardFileExists( programOptionsFile ) ) {
		trace( "(New Version!) Clearing current options and loading shipped options...\n" );
		// Every key is dropped before the shipped file is read, so settings of the older version
		// do not survive.
		options.clear();
		zConfigLoadFile( programOptionsFile, options );
	}

	trace( "%s", minusLine );
	traceOptions( "loadUserProgramOptions(): current options AFTER load are:\n" );
	trace( "%s", equalsLine );
}

void removeUserProgramOptions() {
	const char* path = getUserLocalFilespec( programOptionsFile, 0 );
	// A file that is missing is no error here; the result of unlink is not checked.
	if ( path ) unlink( path );
}

void removeLastMecLoadedOption() {
	// The last project is moved to a backup key and the file is saved at once, so the file on disk
	// no longer names it while it opens; restoreLastMecLoadedOption moves it back.
	if ( options.has( "Vek_lastMecLoaded" ) ) {
		std::string last = options.getS( "Vek_lastMecLoaded", "" );
		options.putS( "Vek_lastMecLoadedRemoved", last.c_str() );
	}
	options.putS( "Vek_lastMecLoaded", nullptr );
	saveUserProgramOptions();
}

void restoreLastMecLoadedOption() {
	// The value is put back only when a backup exists; the backup key is cleared either way, and
	// the file is saved.
	if ( options.has( "Vek_lastMecLoadedRemoved" ) ) {
		std::string last = options.getS( "Vek_lastMecLoadedRemoved", "" );
		options.putS( "Vek_lastMecLoaded", last.c_str() );
	}
	options.putS( "Vek_lastMecLoadedRemoved", nullptr );
	saveUserProgramOptions();
}

int updateDefaultPaths( const char* path, const char* key, const char* ext, int save, std::string& reason ) {
	reason.clear();
	// A null path or one that does not exist returns 1 with an empty reason: having nothing to
	// remember is not a failure.
	if ( !path || !zWildcardFileExists( path ) ) return 1;
	ZFileSpec fileSpec( path );
	std::string pattern =
	    std::string( fileSpec.getDrive() ) + fileSpec.getDir( -1 ) + "*." + ( ext ? ext : "" );
	options.putS( key, pattern.c_str() );
	// Without save this returns 1; with save it returns whatever the save returned.
	return !save || saveUserProgramOptions( reason );
}

int updateDefaultPaths( const char* path, const char* key, const char* ext, int save ) {
	std::string reason;
	if ( updateDefaultPaths( path, key, ext, save, reason ) ) return 1;
	tellOptionsNotSaved( reason );
	return 0;
}

// This static object links the message name to its handler when the program loads.
static ZMsgRegister registerSetProjectOption( "Vek_SetProjectOption", handleVek_SetProjectOption );
