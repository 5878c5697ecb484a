// vek_autotest: the automatic test driver (see vek_autotest.h).
//
// Sections: options and names; the time limit's watch; configuration;
// the state machine; the multiple-fitters mode; the mode messages.
#include "vek_autotest.h"

#include "_vek.h"
#include "_vek_project.h"
#include "kineticbase.h"
#include "kineticbase_util.h"
#include "ui_chiscapebounds.h"
#include "vek_chiscape_data.h"
#include "vek_fit.h"
#include "vek_msgbox.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "zfiles.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "ztime.h"
#include "ztmpstr.h"
#include "ztrace.h"

#include <errno.h>
#include <math.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

int gMultipleFitters = 0;
int gNextFitterToTest = 0;
int gSkipChiscape = 0;
int gRepeatChiscape = 0;
const char* const gMultipleFittersList[] = { "levmar_gsl", "levmar_nr3", "levmar_nr3_250",
                                             "levmar_nr4444_250", nullptr };

const ZCmdOption autotestCommandLineOptions[] = { { "-t", nullptr },      { "-f", "FILE" },
                                                  { "-o", "FOLDER" },     { "-c", "NAME" },
                                                  { "-skipcs", nullptr }, { "-timeout", "S" } };
const int autotestCommandLineOptionCount =
    (int)( sizeof( autotestCommandLineOptions ) / sizeof( autotestCommandLineOptions[0] ) );

namespace {

int testState = 0, testAction = 0, masterExp = 0;
std::vector<std::string> expectedOutputs;
std::string multipleFittersFolder;
int timeLimitArmed = 0;
double limitLeft = -1;                // seconds the time limit had left when it was armed; -1 when none is
std::atomic<int> runEnded( 0 );       // 1 once the run has asked the program to end: nothing more is done
int waitingForFit = 0;                // 1 from a fit request of the driver until its end is taken
int failedFits = 0;                   // fits of this run that could not be computed
int fitsAsked = 0;                    // fits this run asked for
std::set<std::string> writtenOutputs; // reports their writer said are there whole
std::set<std::string> failedOutputs;  // reports named on the standard error as not written
std::string startupProject;
int startupProjectPending = 0; // 1 until the first step has checked the start-up project

// ================================================================ options and names

// A text property of any length, copied out of a table that may be
// thread-safe; dflt when the key is missing.
std::string propertyText( ZHashTable& table, const char* key, const char* dflt ) {
	std::vector<char> buf( 256 );
	for ( ;; ) {
		int len = (int)buf.size();
		const char* got = table.getS( key, nullptr, buf.data(), &len );
		if ( !got ) return dflt;
		if ( len < (int)buf.size() ) return buf.data();
		buf.resize( (size_t)len + 1 );
	}
}

// An option's text; the default for a missing option or one without a value.
std::string optionText( const char* key, const char* def ) {
	if ( !options.has( key ) ) return def;
	std::string v = options.getS( key, def );
	return v == "*novalue*" ? std::string( def ) : v;
}

std::string configuration() {
	return optionText( "-c", "gsl" );
}

// 1 for the configurations the program knows: "gsl" and the names that
// begin with "levmar".
int configurationKnown( const std::string& config ) {
	return config == "gsl" || config.compare( 0, 6, "levmar" ) == 0;
}

// The folder of "-o" (default: the folder the program was started in); a
// relative one is taken from there too.
std::string outputFolder() {
	std::string o = optionText( "-o", "." );
	return hostCallerPath( o.empty() ? std::string( "." ) : o );
}

std::string projectFile() {
	return propertyText( kSystem.properties, "filename", "" );
}

// The name of the folder the project file lies in ("" when none).
std::string projectLastFolder() {
	std::string file = projectFile();
	size_t slash = file.find_last_of( '/' );
	if ( slash == std::string::npos ) {
		char cwd[4096];
		if ( !getcwd( cwd, sizeof( cwd ) ) ) return "";
		file = std::string( cwd ) + "/x";
		slash = file.find_last_of( '/' );
	}
	std::string folder = file.substr( 0, slash );
	size_t prev = folder.find_last_of( '/' );
	return prev == std::string::npos ? folder : folder.substr( prev + 1 );
}

std::string projectFileName() {
	std::string file = projectFile();
	size_t slash = file.find_last_of( '/' );
	return slash == std::string::npos ? file : file.substr( slash + 1 );
}

// Queues a message whose one text value is a file path: the path is a value
// of the table, never part of a message text.
void queueWithPath( const char* type, const char* key, const std::string& path, int fitToModel ) {
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", type );
	if ( fitToModel ) m->putI( "fitToModel", 1 );
	m->putS( key, path.c_str() );
	zMsgQueue( m );
}

void next() {
	zMsgQueue( "type=Vek_Autotest" );
}

// The masters of kSystem in list order.
std::vector<int> masters() {
	std::vector<int> out;
	for ( int i = 0; i < kSystem.experiments.count; i++ )
		if ( kSystem.experiments.items[i]->slaveToExperimentId == -1 ) out.push_back( i );
	return out;
}

// 1 when the experiment has a plotted observable with a measured trace that
// holds points.
int experimentFitReady( KineticExperiment* e ) {
	int n = e->observableCount();
	for ( int k = 0; k < n; k++ ) {
		if ( !e->properties.getI( ZTmpStr( "obs%d-plot", k ), 1 ) ) continue;
		if ( k < e->measured.count && e->measured.items[k] && e->measured.items[k]->cols > 0 ) return 1;
	}
	return 0;
}

// ================================================================ the time limit's watch

// The watch of the time limit: a thread that waits until the limit passes
// (or it is stopped), then, unless the run has ended, writes the limit's
// line and ends the program at once with status 2. It does not wait for a
// fit, a simulation or a ChiScape run still working, nor for the main
// thread. The records are never destroyed: a watch still waiting when a
// test program leaves has nothing of it taken away.
struct TimeLimitWatch {
	std::mutex lock;              // stop and the waiting below
	std::condition_variable wake; // told when stop is set
	std::thread* thread = nullptr;
	int stop = 0;
};

TimeLimitWatch& timeLimitWatch() {
	static TimeLimitWatch* watch = new TimeLimitWatch;
	return *watch;
}

// Held while a line of the run goes to the standard error; the watch holds
// it from the limit's line to the end of the program.
std::mutex& outputLock() {
	static std::mutex* lock = new std::mutex;
	return *lock;
}

void startTimeLimit( double seconds, const std::string& line ) {
	TimeLimitWatch& w = timeLimitWatch();
	std::chrono::steady_clock::time_point deadline =
	    std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
	                                           std::chrono::duration<double>( seconds ) );
	w.thread = new std::thread( [&w, deadline, line] {
		{
			// The deadline is the steady clock's; the waits are on the system
			// clock, a quarter of a second at most each, so that neither a step
			// of the system clock nor an early wake moves the end.
			std::unique_lock<std::mutex> guard( w.lock );
			for ( ;; ) {
				if ( w.stop ) return;
				auto left = deadline - std::chrono::steady_clock::now();
				if ( left <= std::chrono::steady_clock::duration::zero() ) break;
				auto step =
				    std::min<std::chrono::steady_clock::duration>( left, std::chrono::milliseconds( 250 ) );
				w.wake.wait_until(
				    guard, std::chrono::system_clock::now() +
				               std::chrono::duration_cast<std::chrono::system_clock::duration>( step ) );
			}
		}
		std::lock_guard<std::mutex> guard( outputLock() );
		if ( runEnded.exchange( 1 ) ) return;
		fputs( line.c_str(), stderr );
		fflush( stderr );
		trace( "%s", line.c_str() );
		fflush( nullptr );
		_exit( 2 );
	} );
}

// Stops the watch, if one is there, and waits for its thread.
void stopTimeLimit() {
	TimeLimitWatch& w = timeLimitWatch();
	if ( !w.thread ) return;
	{
		std::lock_guard<std::mutex> guard( w.lock );
		w.stop = 1;
	}
	w.wake.notify_all();
	w.thread->join();
	delete w.thread;
	w.thread = nullptr;
	std::lock_guard<std::mutex> guard( w.lock );
	w.stop = 0;
}

} // namespace

std::string autotestCleanName( const std::string& name ) {
	std::string out = name;
	for ( char& c : out )
		if ( c == '/' || (unsigned char)c < 32 || c == 127 ) c = '_';
	for ( size_t i = 0; i < out.size() && out[i] == '.'; i++ )
		out[i] = '_';
	return out.empty() ? std::string( "project" ) : out;
}

std::string autotestProjectBase() {
	std::string name = projectFileName();
	size_t dot = name.find_last_of( '.' );
	if ( dot != std::string::npos && dot > 0 ) name = name.substr( 0, dot );
	return name;
}

int canFitToModel( KineticSystem& system ) {
	for ( int i = 0; i < system.experiments.count; i++ )
		if ( experimentFitReady( system.experiments.items[i] ) ) return 1;
	return 0;
}

// ================================================================ configuration

void setupTestConfiguration() {
	std::string config = configuration();
	if ( gMultipleFitters ) {
		if ( gNextFitterToTest == 0 ) createTmpFolderForMultipleFittersExport( multipleFittersFolder );
		const char* entry = gMultipleFittersList[gNextFitterToTest];
		if ( entry ) {
			config = entry;
			gNextFitterToTest++;
			options.putS( "-c", entry );
			if ( !multipleFittersFolder.empty() )
				createFolderAndConfigForFitterTest( multipleFittersFolder, entry );
		}
	}
	trace( "\n***\nSetting test configuration to %s\n", config.c_str() );
	gSkipChiscape = options.has( "-skipcs" ) || gMultipleFitters ? 1 : 0;
	Vek_fitLevmarMaxIter = 500;
	if ( config == "gsl" )
		Vek_fitWhichFitter = 0;
	else if ( config.compare( 0, 6, "levmar" ) == 0 )
		Vek_fitWhichFitter = 1;
}

const char* getTestConfigurationDesc() {
	static std::string text;
	text = std::string( "Build       : " ) + "TESSALY" + "\n";
	text += "Config      : " + configuration() + "\n";
	const char* fitter = Vek_fitWhichFitter == 0 ? "GSL" : Vek_fitWhichFitter == 1 ? "Levmar" : "Other";
	text += std::string( "Fitter      : " ) + fitter + ".\n";
	if ( Vek_fitWhichFitter == 1 ) {
		text += (const char*)ZTmpStr( "Levmar Box  : %d.\n", Vek_fitLevmarBox );
		text += (const char*)ZTmpStr( "Levmar Ln   : %d.\n", Vek_fitLevmarLn );
		text += (const char*)ZTmpStr( "Levmar Cycle: %d.\n", Vek_fitLevmarCycle );
		if ( Vek_fitLevmarCycle )
			for ( int i = 0; i < kSystemCycles.pathsText.count; i++ )
				text += std::string( ZTmpStr( "  %d: ", i + 1 ) ) + kSystemCycles.pathsText.items[i] + "\n";
		text += (const char*)ZTmpStr( "Levmar Linear: %d.\n", Vek_fitLevmarLinear );
		if ( Vek_fitLevmarLinear )
			for ( int i = 0; i < kSystemPaths.pathsText.count; i++ )
				text += std::string( ZTmpStr( "  %d: ", i + 1 ) ) + kSystemPaths.pathsText.items[i] + "\n";
		text += (const char*)ZTmpStr( "fitLevmarInitialMu: %g.\n", Vek_fitLevmarInitialMu );
		text += (const char*)ZTmpStr( "fitLevmarTol1: %g.\n", Vek_fitLevmarTol1 );
		text += (const char*)ZTmpStr( "fitLevmarTol2: %g.\n", Vek_fitLevmarTol2 );
		text += (const char*)ZTmpStr( "fitLevmarTol3: %g.\n", Vek_fitLevmarTol3 );
	}
	return text.c_str();
}

// ================================================================ the state machine

AutotestState autotestState() {
	return AutotestState{ testState, testAction, masterExp, expectedOutputs, limitLeft };
}

void autotestReset() {
	testState = testAction = masterExp = 0;
	expectedOutputs.clear();
	multipleFittersFolder.clear();
	gAutotest = gMultipleFitters = gNextFitterToTest = gSkipChiscape = gRepeatChiscape = 0;
	stopTimeLimit();
	timeLimitArmed = 0;
	limitLeft = -1;
	runEnded = 0;
	waitingForFit = failedFits = fitsAsked = 0;
	writtenOutputs.clear();
	failedOutputs.clear();
	startupProject.clear();
	startupProjectPending = 0;
}

// Writes a line of the run's outcome to the standard error and the trace
// log. The time limit's watch holds the same lock from its line to the end
// of the program, so nothing follows its line.
static void tellStandardError( const std::string& text ) {
	std::lock_guard<std::mutex> guard( outputLock() );
	fputs( text.c_str(), stderr );
	fflush( stderr );
	trace( "%s", text.c_str() );
}

// Ends the run at once with status 1: the reason (a line ending in a line
// feed) goes to the standard error and the trace log, and nothing more of
// the run is done.
static void endRun( const std::string& reason ) {
	tellStandardError( reason );
	testAction = 6;
	runEnded = 1;
	zMsgQueue( "type=Vek_Shutdown exitStatus=1" );
}

int autotestOutputsStatus() {
	if ( failedFits ) trace( "Automatic test: %d fit(s) could not be computed.\n", failedFits );
	if ( expectedOutputs.empty() && !fitsAsked && !failedFits ) {
		tellStandardError( "Automatic test: nothing was fitted in '" + projectFile() +
		                   "': no experiment has a plotted observable with measured data, so no report was "
		                   "written.\n" );
		return 1;
	}
	// A report counts as written on its writer's word in this run only: a
	// file of that name left by an earlier run proves nothing.
	int missing = failedFits + (int)failedOutputs.size();
	for ( const std::string& path : expectedOutputs ) {
		if ( writtenOutputs.count( path ) || failedOutputs.count( path ) ) continue;
		tellStandardError( "Automatic test: the report '" + path +
		                   "' was not written: its writer never said it was.\n" );
		missing++;
	}
	return missing || expectedOutputs.empty() ? 1 : 0;
}

void autotestReportWritten( const std::string& path, int ok, const std::string& reason ) {
	if ( !gAutotest || runEnded ) return;
	if ( ok ) {
		writtenOutputs.insert( path );
		failedOutputs.erase( path );
		return;
	}
	writtenOutputs.erase( path );
	if ( !failedOutputs.insert( path ).second ) return;
	std::string why = reason.empty() ? std::string( "No reason was given." ) : reason;
	if ( why.back() != '.' ) why += '.';
	tellStandardError( "Automatic test: the report '" + path + "' was not written.  " + why + "\n" );
}

// The time limit of "-timeout": 1 with the seconds, -1 when none is given,
// 0 when the value is not a positive number of seconds.
static int timeLimit( double& seconds ) {
	if ( !options.has( "-timeout" ) ) return -1;
	std::string text = options.getS( "-timeout", "" );
	if ( text == "*novalue*" ) return 0;
	const char* start = text.c_str();
	while ( *start == ' ' || *start == '\t' )
		start++;
	char* end = nullptr;
	errno = 0;
	double v = strtod( start, &end );
	while ( end && ( *end == ' ' || *end == '\t' ) )
		end++;
	if ( end == start || !end || *end || errno == ERANGE || !isfinite( v ) || !( v > 0 ) ) return 0;
	seconds = v;
	return 1;
}

// The limit counts from the program's start: the time the host took before
// the run began (its window, its interface) has passed already. A watch of
// its own ends the program when it passes, whatever the main thread is
// doing then (it may be waiting for the plotting bridge's probe, or copying
// a long simulation for a fit).
static void armTimeLimit() {
	double seconds = 0;
	if ( timeLimitArmed || timeLimit( seconds ) != 1 ) return;
	timeLimitArmed = 1;
	if ( hostStartTime > 0 ) seconds -= zTimeNow() - hostStartTime;
	if ( !( seconds > 1e-3 ) ) seconds = 1e-3;
	limitLeft = seconds;
	startTimeLimit( seconds,
	                "Automatic test: the time limit of " + optionText( "-timeout", "" ) +
	                    " seconds has passed before the run ended; the program ends with status 2.\n" );
}

// 1 when the configuration of "-c" is one the program knows; otherwise the
// run ends at once with status 1, saying so (ending: what was not done).
static int configurationAccepted( const char* ending ) {
	std::string config = configuration();
	if ( configurationKnown( config ) ) return 1;
	endRun( "Automatic test: the configuration \"-c=" + config +
	        "\" is not known: a name beginning with \"levmar\" selects the Levenberg-Marquardt fitter. " +
	        ending + "\n" );
	return 0;
}

// What the command line (hostArguments) holds that the program does not
// take, each as a phrase.
static std::vector<std::string> commandLineProblems() {
	std::vector<const char*> argv;
	for ( const std::string& a : hostArguments )
		argv.push_back( a.c_str() );
	return zCmdOptionProblems( (int)argv.size(), argv.data(), autotestCommandLineOptions,
	                           autotestCommandLineOptionCount );
}

static std::string knownOptionsUsage() {
	return zCmdOptionsUsage( autotestCommandLineOptions, autotestCommandLineOptionCount );
}

int autotestNameUnknownOptions() {
	std::vector<std::string> problems = commandLineProblems();
	for ( const std::string& p : problems )
		tellStandardError( "Vek: " + p + "; it is ignored. The program knows " + knownOptionsUsage() +
		                   ".\n" );
	return (int)problems.size();
}

int autotestBegin( const std::string& project ) {
	std::vector<std::string> problems = commandLineProblems();
	if ( !problems.empty() ) {
		endRun( "Automatic test: " + problems[0] + ". The run knows " + knownOptionsUsage() +
		        ". Nothing was run.\n" );
		return 0;
	}
	double seconds = 0;
	if ( timeLimit( seconds ) == 0 ) {
		endRun( "Automatic test: the time limit \"-timeout=" + optionText( "-timeout", "" ) +
		        "\" is not a positive number of seconds. Nothing was run.\n" );
		return 0;
	}
	if ( !configurationAccepted( "Nothing was run." ) ) return 0;
	armTimeLimit();
	if ( !options.has( "-f" ) )
		tellStandardError( project.empty()
		                       ? std::string( "Automatic test: no -f=FILE was given and no project was "
		                                      "used last: the run opens a new, empty project.\n" )
		                       : "Automatic test: no -f=FILE was given: the run opens the project "
		                         "used last, '" +
		                             project + "'.\n" );
	autotestStartupProject( project );
	return 1;
}

static void stepChiScape() {
	std::string out = outputFolder(), base = autotestProjectBase();
	switch ( testAction ) {
	case 2:
		if ( !gSkipChiscape && gChiScapeData.containsData() && canFitToModel( kSystem ) ) {
			options.putI( "autosave", 1 );
			zMsgQueue( "type=Vek_computeChiScapeBegin restart=1 gridsample=1" );
			testAction = 4;
			return; // the ChiScape completion continues
		}
		testState = 2;
		testAction = 2;
		break;
	case 4: {
		// The completion is told by the run's task before the task leaves the
		// pool, and a save or an open is refused while it is there: both wait
		// for it, a frame at a time.
		if ( chiscapeBusy() ) {
			zMsgQueue( "type=Vek_Autotest __countdown__=1" );
			return;
		}
		// The project is saved over its file (with autosave, when the file is
		// there), then opened again. The system's table is thread-safe: its
		// text is copied out, never pointed into.
		std::string file = kineticTableText( kSystem.properties, "filename", "" );
		struct stat st;
		if ( options.getI( "autosave", 0 ) && !file.empty() && stat( file.c_str(), &st ) == 0 )
			zMsgQueue( "type=Vek_Save ignoreChiScapeActive=1 ignoreChiScapeDirty=1" );
		// The next step comes a frame after the reopening, as the first one
		// comes after the start-up's: the load's own messages (the measured
		// traces rebuilt from the repository) are handled before a fit asks.
		queueWithPath( "Vek_Open", "filespec", projectFile(), 0 );
		testAction = 5;
		zMsgQueue( "type=Vek_Autotest __countdown__=1" );
		return;
	}
	case 5: {
		std::string path = out + "/" + base + "_chiscape.out", reason;
		expectedOutputs.push_back( path );
		int ok = writeFileWhole(
		    path, []( FILE* f ) { return exportChiScapeBoundaryTable( f ); }, reason );
		autotestReportWritten( path, ok, reason );
		testState = gRepeatChiscape ? 0 : 2;
		testAction = 2;
		break;
	}
	default:
		break;
	}
	next();
}

static void stepGlobalFit() {
	switch ( testAction ) {
	case 2:
		if ( masters().size() >= 2 && canFitToModel( kSystem ) ) {
			// Nobody is there to answer the box about data without sigma:
			// the run fits anyway, as that box's first button would.
			zMsgQueue( "type=Vek_PerformModelFit domain=2 alreadyWarnedUserAboutNormalization=1" );
			testAction = 3;
			waitingForFit = 1;
			fitsAsked++;
			return; // the fit completion continues
		}
		testState = 1;
		testAction = 0;
		break;
	case 3: {
		waitingForFit = 0;
		std::string path = outputFolder() + "/" + autotestProjectBase() + "_global.out";
		expectedOutputs.push_back( path );
		queueWithPath( "Vek_ExportFitResults", "filespec", path, 1 );
		testState = 1;
		testAction = 0;
		break;
	}
	default:
		break;
	}
	next();
}

static void stepMasterFits() {
	switch ( testAction ) {
	case 0: {
		std::vector<int> list = masters();
		while ( masterExp < (int)list.size() &&
		        !experimentFitReady( kSystem.experiments.items[list[masterExp]] ) )
			masterExp++;
		if ( masterExp < (int)list.size() ) {
			zMsgQueue( "type=Vek_ExperimentSelect expNum=%d", list[masterExp] );
			testAction = 2;
		} else {
			testState = 6;
			testAction = 2;
		}
		break;
	}
	case 2:
		zMsgQueue( "type=Vek_PerformModelFit domain=1 alreadyWarnedUserAboutNormalization=1" );
		testAction = 3;
		waitingForFit = 1;
		fitsAsked++;
		return; // the fit completion continues
	case 3: {
		waitingForFit = 0;
		std::string path =
		    outputFolder() + "/" + autotestProjectBase() + (const char*)ZTmpStr( "_%d.out", masterExp + 1 );
		expectedOutputs.push_back( path );
		queueWithPath( "Vek_ExportFitResults", "filespec", path, 1 );
		masterExp++;
		testAction = 0;
		break;
	}
	default:
		break;
	}
	next();
}

static void stepEnd() {
	if ( gMultipleFitters ) {
		if ( !gMultipleFittersList[gNextFitterToTest] ) {
			stopTimeLimit(); // the program stays: the run's limit is over
			zipMulitpleFitterTests();
			gAutotest = 0;
			gMultipleFitters = 0;
			testState = 0;
			return;
		}
		testState = 0;
		next();
		return;
	}
	testAction = 6;
	runEnded = 1;
	int status = autotestOutputsStatus();
	trace( "Automatic test finished with exit status %d.\n", status );
	zMsgQueue( "type=Vek_Shutdown exitStatus=%d", status );
}

// 1 when the configuration selects a fitter that has a solver; otherwise
// nothing can be fitted, and the run ends at once with the reason on the
// standard error and a non-zero status rather than wait for fits that never
// complete.
static int solverSelected() {
	std::string reason = fitterUnavailableReason( Vek_fitWhichFitter );
	if ( reason.empty() ) return 1;
	endRun( reason + " Fit not computed: the configuration '" + configuration() +
	        "' selects no solver (a \"levmar\" configuration does).\n" );
	return 0;
}

void autotestStartupProject( const std::string& path ) {
	startupProject = path;
	startupProjectPending = 1;
}

// Why the file at path could not be opened as a project: the loader's own
// reason when it refused this file, else what the file is.
static std::string unreadableReason( const std::string& path ) {
	const LoadRefusal& refusal = modelLoadRefusal();
	if ( refusal.path == path && !refusal.reason.empty() )
		return refusal.unreadable ? refusal.reason : "it is damaged or not a project file: " + refusal.reason;
	struct stat st;
	if ( stat( path.c_str(), &st ) != 0 ) return strerror( errno );
	if ( S_ISDIR( st.st_mode ) ) return "it is a folder";
	if ( st.st_size == 0 ) return "it is empty";
	return "it is damaged or not a project file";
}

// 1 when the project the start-up opened for the run is the open project;
// otherwise the run ends at once with status 1.
static int startupProjectOpened() {
	if ( !startupProjectPending ) return 1;
	startupProjectPending = 0;
	if ( startupProject.empty() || ( modelValid && projectFile() == startupProject ) ) return 1;
	endRun( "Automatic test: the project file '" + startupProject +
	        "' could not be read: " + unreadableReason( startupProject ) + ". Nothing was fitted.\n" );
	return 0;
}

// 1 when the reports can be written into the output folder; otherwise the
// run ends at once with status 1, saying why.
static int outputFolderUsable() {
	std::string folder = outputFolder();
	struct stat st;
	std::string why;
	if ( stat( folder.c_str(), &st ) != 0 )
		why = errno == ENOENT ? "it does not exist" : strerror( errno );
	else if ( !S_ISDIR( st.st_mode ) )
		why = "it is not a folder";
	else if ( access( folder.c_str(), W_OK | X_OK ) != 0 )
		why = std::string( "it cannot be written: " ) + strerror( errno );
	if ( why.empty() ) return 1;
	endRun( "Automatic test: the reports cannot go to the output folder '" + folder + "': " + why +
	        ". Nothing was fitted.\n" );
	return 0;
}

void autotestSaveFailed( const std::string& reason ) {
	if ( !gAutotest || runEnded ) return;
	endRun( "Automatic test: the project '" + projectFile() +
	        "' could not be saved with its new ChiScape result: " +
	        ( reason.empty() ? "the save failed" : reason ) + " The ChiScape table is not written.\n" );
}

void autotestSaveNote( const std::string& text ) {
	if ( !gAutotest || runEnded ) return;
	tellStandardError( "Automatic test: " + text + "\n" );
}

void autotestFitEnded( int ok, const char* reason ) {
	if ( !gAutotest || runEnded || !waitingForFit ) return;
	waitingForFit = 0;
	if ( !ok ) {
		failedFits++;
		std::string which = testState == 2
		                        ? std::string( "the global fit" )
		                        : std::string( ZTmpStr( "the fit of experiment %d", masterExp + 1 ) );
		tellStandardError( "Automatic test: " + which + " of '" + projectFile() +
		                   "' was not computed: " + ( reason && *reason ? reason : "no reason was given" ) +
		                   ". Its report is not written.\n" );
		// On to the next step, past the report of the fit that failed.
		if ( testState == 2 ) {
			testState = 1;
			testAction = 0;
		} else if ( testState == 1 ) {
			masterExp++;
			testAction = 0;
		}
	}
	zMsgQueue( "type=Vek_Autotest __countdown__=1" );
}

void autotestChiScapeRefused( const char* reason ) {
	if ( !gAutotest || runEnded || testState != 5 || testAction != 4 ) return;
	failedFits++;
	tellStandardError( "Automatic test: the ChiScape analysis of '" + projectFile() +
	                   "' was refused: " + ( reason && *reason ? reason : "no reason was given" ) +
	                   " Its table is not written.\n" );
	testState = 2; // on to the global fit
	testAction = 2;
	zMsgQueue( "type=Vek_Autotest __countdown__=1" );
}

// 1 while a simulation of the model is still to come or under way (with
// background tasks on, which simulate): a fit asked for meanwhile would be
// set up from traces not yet simulated, and a simulation that stops short
// would not yet have said so.
static int simulationsPending() {
	if ( !Vek_threadPool ) return 0;
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		KineticExperiment* e = kSystem.experiments.items[i];
		int status = kSystem.simulationStatusGet( e );
		if ( status == KSS_QUEUED || status == KSS_SIMULATING || status == KSS_SIMULATED ) return 1;
		if ( status == KSS_DIRTY && e->slaveToExperimentId == -1 && vek::masterSimulates( e ) ) return 1;
	}
	return 0;
}

// A step about to ask for a fit or a ChiScape run waits, a frame at a time,
// for the simulations before it: 1 when it waits.
static int waitForSimulations() {
	if ( testAction != 2 || !simulationsPending() ) return 0;
	zMsgQueue( "type=Vek_Autotest __countdown__=1" );
	return 1;
}

static void handleAutotest( ZHashTable* ) {
	gAutotest = 1;
	if ( runEnded ) return;
	armTimeLimit();
	if ( testAction == 6 ) {
		zMsgQueue( "type=Vek_Shutdown exitStatus=%d", autotestOutputsStatus() );
		return;
	}
	switch ( testState ) {
	case 0:
		masterExp = 0;
		expectedOutputs.clear();
		writtenOutputs.clear();
		failedOutputs.clear();
		failedFits = fitsAsked = 0;
		testState = 5;
		testAction = 2;
		if ( !startupProjectOpened() ) return;
		if ( !gMultipleFitters && !configurationAccepted( "Nothing was fitted." ) ) return;
		setupTestConfiguration();
		trace( "%s", getTestConfigurationDesc() );
		if ( !solverSelected() ) return;
		if ( !gMultipleFitters && !outputFolderUsable() ) return;
		next();
		break;
	case 5:
		if ( !waitForSimulations() ) stepChiScape();
		break;
	case 2:
		if ( !waitForSimulations() ) stepGlobalFit();
		break;
	case 1:
		if ( !waitForSimulations() ) stepMasterFits();
		break;
	case 6:
		stepEnd();
		break;
	default:
		next();
		break;
	}
}
static ZMsgRegister registerAutotest( "Vek_Autotest", handleAutotest );

// ================================================================ the multiple-fitters mode

int createTmpFolderForMultipleFittersExport( std::string& out ) {
	const char* tmp = getenv( "TMPDIR" );
	std::string folder = hostCallerPath( tmp && *tmp ? tmp : "/tmp" );
	std::string tmpl = folder + "/" + autotestCleanName( autotestProjectBase() ) + ".XXXXXX";
	std::vector<char> buf( tmpl.begin(), tmpl.end() );
	buf.push_back( 0 );
	if ( !mkdtemp( buf.data() ) ) {
		trace( "Multiple fitters test: no folder could be made from %s (%s)\n", tmpl.c_str(),
		       strerror( errno ) );
		out.clear();
		return 0;
	}
	out = buf.data();
	trace( "Multiple fitters test results will be written to '%s'\n", out.c_str() );
	options.putS( "-zo", out.c_str() );
	return 1;
}

int createFolderAndConfigForFitterTest( const std::string& folder, const char* configuration ) {
	std::string configFolder = folder + "/" + autotestCleanName( configuration );
	std::string last = autotestCleanName( projectLastFolder() );
	std::string testFolder = configFolder + "/" + last;
	if ( ( mkdir( configFolder.c_str(), 0755 ) != 0 && errno != EEXIST ) ||
	     ( mkdir( testFolder.c_str(), 0755 ) != 0 && errno != EEXIST ) ) {
		trace( "Multiple fitters test: the folder %s cannot be made\n", testFolder.c_str() );
		return 0;
	}
	options.putS( "-o", testFolder.c_str() );
	char host[256] = "";
	gethostname( host, sizeof( host ) - 1 );
	host[sizeof( host ) - 1] = 0;
	if ( char* dot = strchr( host, '.' ) ) *dot = 0;
	// The runner's own files, each written whole: a failure is traced with
	// its cause and the test configuration reports it.
	std::string config = configFolder + "/config.txt";
	std::string configText = std::string( "date " ) + zTimeGetUTCTimeStringNumeric( 1 ) + "\n" + "env osx_" +
	                         host + "\n" + "cfg " + configuration + "\n" + "list testlist.txt\n";
	std::string list = configFolder + "/testlist.txt";
	std::string listText = last + "/" + projectFileName() + "\n";
	std::string reason;
	int ok = writeFileWhole( config, configText, reason ) && writeFileWhole( list, listText, reason );
	if ( !ok )
		trace( "Multiple fitters test: the files of %s were not written: %s\n", configFolder.c_str(),
		       reason.c_str() );
	return ok;
}

int zipMulitpleFitterTests() {
	if ( !options.has( "-zo" ) ) return -1;
	std::string folder = options.getS( "-zo", "" );
	trace( "cd to %s and create tgz...\n", folder.c_str() );
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init( &actions );
	posix_spawn_file_actions_addchdir_np( &actions, folder.c_str() );
	char tar[] = "tar", flags[] = "-pczf", archive[] = "tests.tgz", here[] = ".";
	char* argv[] = { tar, flags, archive, here, nullptr };
	pid_t pid = 0;
	int rc = posix_spawnp( &pid, "tar", &actions, nullptr, argv, environ );
	posix_spawn_file_actions_destroy( &actions );
	int status = -1;
	if ( rc == 0 ) {
		int ws = 0;
		while ( waitpid( pid, &ws, 0 ) < 0 && errno == EINTR ) {
		}
		status = WIFEXITED( ws ) ? WEXITSTATUS( ws ) : -1;
	}
	if ( status == 0 ) {
		std::string text = "Upload the file\n\n" + folder + "/tests.tgz";
		vekQueueMessageBox( "Tests written & zipped", text.c_str(), 0 );
	} else {
		std::string text = "The test results could not be packed (tar did not succeed) in\n\n" + folder;
		vekQueueMessageBox( "Tests Not Zipped", text.c_str(), 1 );
	}
	return status;
}

// ================================================================ the mode messages

static void handleMultipleFitters( ZHashTable* ) {
	gMultipleFitters = 1;
	gNextFitterToTest = 0;
	zMsgQueue( "type=Vek_Autotest" );
}
static ZMsgRegister registerMultipleFitters( "Vek_AutotestMultipleFitters", handleMultipleFitters );

static void handleRepeatChiscape( ZHashTable* ) {
	gRepeatChiscape = 1;
	zMsgQueue( "type=Vek_Autotest" );
}
static ZMsgRegister registerRepeatChiscape( "Vek_AutotestRepeatChiscape", handleRepeatChiscape );
