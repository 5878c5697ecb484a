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

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

int modelValid = 0;
std::string overwriteExistingFilename;

// 1 while the measured traces are the experiments' own (a text project not
// yet saved).
static int loadedFromText = 0;

int projectFromText() {
	return loadedFromText;
}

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
	loadedFromText = 0;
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
	if ( into.live ) {
		applyProjectOptions( *into.options );
		if ( !observableExprsValid( *into.system ) )
			vekQueueMessageBox( "Observable Expressions Notice!", observableNoticeText );
		if ( ok ) loadedFromText = 1;
	}
	return ok;
}

// What a path is when it is not a regular file ("" when it is one).
static std::string notRegularFile( const struct stat& st ) {
	if ( S_ISREG( st.st_mode ) ) return "";
	if ( S_ISDIR( st.st_mode ) ) return "it is a folder, not a file";
	if ( S_ISFIFO( st.st_mode ) ) return "it is a FIFO (a named pipe), not a regular file";
	if ( S_ISCHR( st.st_mode ) || S_ISBLK( st.st_mode ) ) return "it is a device, not a regular file";
	if ( S_ISSOCK( st.st_mode ) ) return "it is a socket, not a regular file";
	return "it is not a regular file";
}

// The file at path opened for reading when it is a regular file; null with
// the reason otherwise. Opening never waits (a FIFO without a writer, a
// device): what is opened is checked before a byte is read.
static FILE* openRegularFile( const char* path, std::string& reason ) {
	int fd = open( path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY );
	if ( fd < 0 ) {
		reason = strerror( errno );
		return nullptr;
	}
	struct stat st;
	if ( fstat( fd, &st ) != 0 )
		reason = strerror( errno );
	else
		reason = notRegularFile( st );
	int flags = reason.empty() ? fcntl( fd, F_GETFL ) : -1;
	if ( flags < 0 || fcntl( fd, F_SETFL, flags & ~O_NONBLOCK ) != 0 ) {
		if ( reason.empty() ) reason = strerror( errno );
		close( fd );
		return nullptr;
	}
	FILE* file = fdopen( fd, "rb" );
	if ( !file ) {
		reason = strerror( errno );
		close( fd );
	}
	return file;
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

static void rebuildMeasured( KineticSystem& system, int force ) {
	for ( int i = 0; i < system.experiments.count; i++ )
		static_cast<DravonExperiment*>( system.experiments.items[i] )
		    ->measuredCreateFromMixstepDataRefs( &projectData, force );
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
	// A text project's traces are its experiments' own, without references.
	rebuildMeasured( kSystem, !loadedFromText );
	if ( lastModelFit.fitSystem ) rebuildMeasured( *lastModelFit.fitSystem, !loadedFromText );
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

// Moves a text project's measured traces into the repository as
// references, so that the binary file (which rebuilds measured traces from
// references) keeps every point. The caller holds kSystem's simulationLock.
static int moveTextTracesToRepository() {
	if ( !loadedFromText ) return 1;
	if ( !importDataFromSystem( &kSystem, &projectData ) ||
	     !convertMeasuredToRefsByMixstep( &kSystem, &projectData ) )
		return 0;
	rebuildMeasured( kSystem, 1 );
	loadedFromText = 0;
	return 1;
}

// The folder part of a path with its separator ("" for a bare name).
static std::string folderOf( const std::string& path ) {
	size_t slash = path.rfind( '/' );
	return slash == std::string::npos ? std::string() : path.substr( 0, slash + 1 );
}

// The temporary files of a save are named ".vek-save-<pid>-<n>.tmp" (the
// saving process's id and a serial number, in decimal without leading
// zeros). 1 and the pid when name is such a name.
static int saveTemporaryPid( const char* name, long* pid ) {
	static const char prefix[] = ".vek-save-";
	if ( strncmp( name, prefix, sizeof( prefix ) - 1 ) ) return 0;
	const char* p = name + sizeof( prefix ) - 1;
	auto number = [&p]( long* out, int maxDigits ) {
		const char* start = p;
		long v = 0;
		while ( *p >= '0' && *p <= '9' && p - start < maxDigits )
			v = v * 10 + ( *p++ - '0' );
		if ( p == start || ( *start == '0' && p - start > 1 ) ) return 0;
		if ( out ) *out = v;
		return 1;
	};
	long id = 0;
	if ( !number( &id, 10 ) || *p++ != '-' || !number( nullptr, 10 ) || strcmp( p, ".tmp" ) ) return 0;
	if ( id <= 1 || id > INT_MAX ) return 0;
	*pid = id;
	return 1;
}

// Removes from folder the temporary files a save left when it was killed
// before its rename: those of the program's own name pattern whose process
// no longer exists. A file of a running process (this one included) stays,
// and so does anything that is not a regular file.
static void removeLeftoverTemporaries( const std::string& folder ) {
	DIR* dir = opendir( folder.empty() ? "." : folder.c_str() );
	if ( !dir ) return;
	while ( dirent* entry = readdir( dir ) ) {
		long pid = 0;
		if ( !saveTemporaryPid( entry->d_name, &pid ) || pid == (long)getpid() ) continue;
		if ( kill( (pid_t)pid, 0 ) == 0 || errno != ESRCH ) continue;
		std::string path = folder + entry->d_name;
		struct stat st;
		if ( lstat( path.c_str(), &st ) != 0 || !S_ISREG( st.st_mode ) ) continue;
		if ( unlink( path.c_str() ) == 0 )
			trace( "Removed %s, left by a save of process %ld, which has ended.\n", path.c_str(), pid );
	}
	closedir( dir );
}

// A new temporary file in the target's folder (its name in tmpPath), with
// the target's permissions when it exists; null when none can be made.
static FILE* openTemporary( const std::string& target, std::string& tmpPath ) {
	static unsigned serial = 0;
	std::string folder = folderOf( target );
	for ( int attempt = 0; attempt < 16; attempt++ ) {
		tmpPath = folder + ".vek-save-" + std::to_string( (long)getpid() ) + "-" +
		          std::to_string( serial++ ) + ".tmp";
		int fd = open( tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666 );
		if ( fd < 0 ) {
			if ( errno == EEXIST ) continue;
			return nullptr;
		}
		struct stat st;
		if ( stat( target.c_str(), &st ) == 0 && S_ISREG( st.st_mode ) ) fchmod( fd, st.st_mode & 07777 );
		FILE* f = fdopen( fd, "wb" );
		if ( !f ) {
			close( fd );
			unlink( tmpPath.c_str() );
		}
		return f;
	}
	return nullptr;
}

// The target of a symbolic link as the link holds it ("?" when unreadable).
static std::string linkText( const std::string& path ) {
	std::vector<char> buf( PATH_MAX + 1 );
	ssize_t n = readlink( path.c_str(), buf.data(), buf.size() - 1 );
	return n < 0 ? std::string( "?" ) : std::string( buf.data(), (size_t)n );
}

// Where a save of path writes, and how. A symbolic link is followed to the
// file its chain of links ends at, which is written while the links stay;
// a file of several names (hard links) is written through (through = 1),
// into the file itself, so that every name keeps showing it; a new file or
// one of one name is replaced by a new one. 0 with the reason when the path
// leads to nothing a project can be written to: a link to nothing, a loop of
// links, a folder, a FIFO or a device.
static int saveTarget( const std::string& path, std::string& target, int& through, std::string& reason ) {
	through = 0;
	target = path;
	struct stat st;
	if ( lstat( path.c_str(), &st ) != 0 ) return 1; // a new file
	if ( S_ISLNK( st.st_mode ) ) {
		char* real = realpath( path.c_str(), nullptr );
		if ( !real ) {
			int e = errno;
			if ( e == ENOENT )
				reason = "'" + path + "' is a symbolic link to '" + linkText( path ) +
				         "', which does not exist (or leads to nothing).";
			else if ( e == ELOOP )
				reason = "'" + path + "' is a symbolic link that leads round in a loop of links.";
			else
				reason = "The symbolic link '" + path + "' cannot be followed: " + strerror( e ) + ".";
			return 0;
		}
		target = real;
		free( real );
		if ( stat( target.c_str(), &st ) != 0 ) {
			reason = "'" + target + "' cannot be reached: " + strerror( errno ) + ".";
			return 0;
		}
	}
	std::string kind = notRegularFile( st );
	if ( !kind.empty() ) {
		reason = "'" + target + "' cannot be written: " + kind + ".";
		return 0;
	}
	through = st.st_nlink > 1;
	return 1;
}

// Keeps the saved temporary file under a visible name beside target (which
// a later save's clean-up leaves alone); that name, or "" when none could
// be given.
static std::string keepSavedCopy( const std::string& tmpPath, const std::string& target ) {
	for ( int i = 0; i < 100; i++ ) {
		std::string name = target + ".saved" + ( i ? "-" + std::to_string( i ) : std::string() );
		struct stat st;
		if ( lstat( name.c_str(), &st ) == 0 ) continue;
		return rename( tmpPath.c_str(), name.c_str() ) == 0 ? name : std::string();
	}
	return "";
}

// Writes the bytes of the saved temporary file into target itself, which
// keeps its inode and so every name it has: 1, or 0 with the reason.
// Target is not touched until room for the bytes has been reserved (where
// the file system can reserve it) and the file opened for writing; should
// writing fail after that, the complete project is kept beside target and
// the reason says where.
static int writeThrough( const std::string& tmpPath, const std::string& target, std::string& reason ) {
	int in = open( tmpPath.c_str(), O_RDONLY | O_CLOEXEC );
	int out = open( target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY );
	struct stat st, outSt;
	if ( in < 0 || out < 0 || fstat( in, &st ) != 0 || fstat( out, &outSt ) != 0 ) {
		reason = "'" + target + "' cannot be opened for writing: " + strerror( errno ) + ".";
		if ( in >= 0 ) close( in );
		if ( out >= 0 ) close( out );
		return 0;
	}
	off_t size = st.st_size;
	if ( size > 0 && fallocate( out, FALLOC_FL_KEEP_SIZE, 0, size ) != 0 && errno != EOPNOTSUPP &&
	     errno != ENOSYS ) {
		reason = "'" + target + "' has no room for the project: " + strerror( errno ) + ".";
		close( in );
		close( out );
		return 0;
	}
	// From here on target changes.
	int ok = 1, err = 0;
	std::vector<char> buf( 1 << 16 );
	for ( off_t at = 0; ok && at < size; ) {
		ssize_t n = pread( in, buf.data(), (size_t)std::min<off_t>( (off_t)buf.size(), size - at ), at );
		if ( n < 0 && errno == EINTR ) continue;
		if ( n <= 0 ) {
			ok = 0, err = n < 0 ? errno : EIO;
			break;
		}
		for ( ssize_t done = 0; ok && done < n; ) {
			ssize_t w = pwrite( out, buf.data() + done, (size_t)( n - done ), at + done );
			if ( w < 0 && errno == EINTR ) continue;
			if ( w <= 0 )
				ok = 0, err = w < 0 ? errno : EIO;
			else
				done += w;
		}
		at += n;
	}
	if ( ok && ftruncate( out, size ) != 0 ) ok = 0, err = errno;
	if ( ok && fsync( out ) != 0 && errno != EINVAL && errno != ENOTSUP ) ok = 0, err = errno;
	if ( close( out ) != 0 && ok ) ok = 0, err = errno;
	close( in );
	if ( !ok ) {
		reason = "Writing into '" + target + "' failed: " + strerror( err ) + ".";
		std::string kept = keepSavedCopy( tmpPath, target );
		if ( !kept.empty() ) reason += "  The whole project was saved to '" + kept + "'.";
	}
	return ok;
}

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
	// target; the name the user gave stays the project's name.
	std::string target, reason;
	int through = 0;
	if ( path.empty() ) return failed( "" );
	if ( !saveTarget( path, target, through, reason ) ) return failed( reason );
	removeLeftoverTemporaries( folderOf( target ) );
	std::string tmpPath;
	FILE* file = openTemporary( target, tmpPath );
	if ( !file ) {
		int e = errno;
		std::string folder = folderOf( target );
		return failed( "No new file can be made in the folder '" + ( folder.empty() ? "." : folder ) +
		               "': " + strerror( e ) + "." );
	}
	if ( target != path )
		trace( "modelSave: %s is a link to %s, which is written\n", path.c_str(), target.c_str() );
	int ok = 0;
	{
		PMutexLock guard( kSystem.simulationLock );
		trace( "Begin saveBinary %s ...\n", target.c_str() );
		ok = moveTextTracesToRepository() && projectSaveHooks.writeBody( file );
		trace( "Finished saveBinary, success = %d\n", ok );
	}
	trace( "Begin end-string add on\n" );
	if ( ok && fputs( projectFileTrailer(), file ) < 0 ) ok = 0;
	trace( "Finished end-string add on\n" );
	if ( fflush( file ) != 0 || ferror( file ) ) ok = 0;
	if ( ok && fsync( fileno( file ) ) != 0 && errno != EINVAL && errno != ENOTSUP ) ok = 0;
	if ( fclose( file ) != 0 ) ok = 0;
	trace( "File %s is now closed.\n", tmpPath.c_str() );
	if ( ok ) {
		if ( through ) {
			// Several names share the file: it is written in place, so that
			// each of them shows the project saved.
			ok = writeThrough( tmpPath, target, reason );
		} else if ( rename( tmpPath.c_str(), target.c_str() ) != 0 ) {
			ok = 0;
			reason = "'" + target + "' cannot be replaced: " + strerror( errno ) + ".";
		}
	}
	unlink( tmpPath.c_str() ); // after a rename or a kept copy, there is nothing left to remove
	if ( !ok ) return failed( reason );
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
	createModelUI();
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

// "Vek_Open" (filespec): without a file the chooser asks for one.
static void handleVek_Open( ZHashTable* msg ) {
	if ( refusedWhileRunLive( "Open Not Possible", "opening a project" ) ) return;
	if ( !msg->has( "filespec" ) ) {
		std::string folder = options.getS( "Vek_modelPath", "" );
		zuiChooseFile( "Open File", folder.c_str(), 1, "type=Vek_Open", nullptr );
		return;
	}
	std::string path = msg->getS( "filespec", "" );
	if ( path.empty() ) return;
	// A file that would be refused (also one that is not there) is refused
	// before anything is torn down: the open project, its interface, its fit
	// and its ChiScape view stay as they are.
	if ( !modelFileLoads( path.c_str() ) ) {
		refusedFileBox();
		return;
	}
	bDisplayChiscape = 0;
	clearModelUI();
	experimentSelected = -1;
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

// "Vek_Save" (filespec, fromSaveAs, overwriteExisting, osx,
// ignoreChiScapeActive, ignoreChiScapeDirty, pendingFilespec).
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
	if ( fromSaveAs && !overwrite && zWildcardFileExists( target.c_str() ) ) {
		overwriteExistingFilename = target;
		zuiMessageBox( "Overwrite File?",
		               "A file with that name already exists.  Press OK to overwrite the existing file.", 0,
		               "type=Vek_Save overwriteExisting=1 ignoreChiScapeActive=1 ignoreChiScapeDirty=1",
		               "type=Vek_SaveAs" );
		return;
	}
	if ( !modelSave( target.c_str() ) ) return;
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
