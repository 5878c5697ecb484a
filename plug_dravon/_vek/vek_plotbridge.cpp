// vek_plotbridge: the external plotting bridge (see vek_plotbridge.h).
//
// Sections: state; start-up files; running a program; probe and versions;
// the probe's thread; scripts; what a script says; figures whole; figure
// calls.
#include "vek_plotbridge.h"

#include "zhostglobals.h"
#include "zstr.h"
#include "ztrace.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

extern char** environ;

// ================================================================ state

std::string pythonPath;
int pythonInitialized = 0;
int pythonAvailable = 0;
std::string pythonVersions;

// ================================================================ start-up files

int pythonFolderUsable( const std::string& element ) {
	if ( element.empty() || element[0] != '/' || element.find( '\0' ) != std::string::npos ) return 0;
	std::string exe = element + "/python";
	struct stat st;
	return stat( exe.c_str(), &st ) == 0 && S_ISREG( st.st_mode ) && access( exe.c_str(), X_OK ) == 0;
}

// The path list of an "export PATH=" line, or 0 when the line is none.
static int exportedPathList( std::string line, std::string& list ) {
	static const char kExport[] = "export PATH=";
	if ( !line.empty() && line.back() == '\r' ) line.pop_back();
	if ( line.compare( 0, sizeof( kExport ) - 1, kExport ) ) return 0;
	std::string rest = line.substr( sizeof( kExport ) - 1 );
	int quoted = !rest.empty() && rest[0] == '"';
	if ( quoted ) rest.erase( 0, 1 );
	if ( rest.empty() ) return 0;
	// A quote that opened the list closes it: it is no part of the last folder.
	if ( quoted && rest.back() == '"' ) rest.pop_back();
	list = rest;
	return 1;
}

int pythonPathScanText( const char* text, size_t len, std::string& folder, const char* fileName ) {
	int found = 0;
	size_t start = 0;
	while ( start < len ) {
		const char* nl = (const char*)memchr( text + start, '\n', len - start );
		size_t end = nl ? (size_t)( nl - text ) : len;
		std::string list;
		if ( exportedPathList( std::string( text + start, end - start ), list ) ) {
			if ( fileName ) trace( "  %s: found path command %s\n", fileName, list.c_str() );
			size_t a = 0;
			while ( a <= list.size() ) {
				size_t b = list.find( ':', a );
				if ( b == std::string::npos ) b = list.size();
				std::string element = list.substr( a, b - a );
				if ( pythonFolderUsable( element ) ) {
					folder = element + "/";
					found = 1;
					if ( fileName ) {
						trace( "  Found python here: %s\n", element.c_str() );
						trace( "  ** Using the above for python.\n" );
					}
				} else if ( fileName ) {
					trace( "  NO python here: %s\n", element.c_str() );
				}
				a = b + 1;
			}
		}
		start = end + 1;
	}
	return found;
}

// The plugin's folder from the host's options, or empty when not known.
static std::string pluginFolder() {
	const char* plugin = curPlugin[0] ? curPlugin : startupPlugin;
	std::string key = std::string( "pluginPath_" ) + ( plugin ? plugin : "" );
	const char* folder = options.getS( key.c_str(), nullptr );
	return folder ? folder : "";
}

// The user folder, or empty when there is none (the working folder stands in).
static std::string userFolder() {
	std::string f = getUserLocalAppFolder();
	return f == "." ? std::string() : f;
}

// Searches the start-up files of the home folder beside the user folder
// user (empty: none); a find replaces folder. Touches no shared state but
// the trace, so the probe's thread may call it.
static void searchStartupFiles( const std::string& user, std::string& folder ) {
	trace( "OSX: searching init scripts for additional python installations...\n" );
	// The start-up files lie beside the user folder, in the home folder.
	size_t slash = user.rfind( '/' );
	if ( user.empty() || slash == std::string::npos ) {
		trace( "  no user folder: no start-up files to search.\n" );
	} else {
		std::string homeFolder = user.substr( 0, slash );
		for ( const char* name : { ".bash_profile", ".profile", ".bashrc" } ) {
			std::string path = homeFolder + "/" + name;
			struct stat st;
			if ( stat( path.c_str(), &st ) != 0 ) {
				trace( "  %s doesn't exist.\n", path.c_str() );
				continue;
			}
			std::string text;
			if ( !zStrReadWholeFile( path.c_str(), text ) ) {
				trace( "  %s exists but can't be read.\n", path.c_str() );
				continue;
			}
			pythonPathScanText( text.data(), text.size(), folder, path.c_str() );
		}
	}
	trace( "  Done.  pythonPath is now set to: %s\n", folder.c_str() );
}

void initPythonPath() {
	searchStartupFiles( userFolder(), pythonPath );
}

// ================================================================ running a program

static std::string interpreterIn( const std::string& folder ) {
	return folder.empty() ? std::string( "python3" ) : folder + "python";
}

std::string pythonInterpreter() {
	return interpreterIn( pythonPath );
}

// The bytes of a script's standard error kept for figureScriptWords.
static const size_t kErrorTail = 4096;

// Reads the script's standard error from fd until it ends: passed on to
// the program's own, its last kErrorTail bytes kept in tail. A standard
// error that was closed takes nothing more, and ends nothing: the signal
// of a write into a closed pipe is held meanwhile and taken back.
static void readErrorOutput( int fd, std::string& tail ) {
	sigset_t pipeSignal, before, pending;
	sigemptyset( &pipeSignal );
	sigaddset( &pipeSignal, SIGPIPE );
	sigemptyset( &pending );
	sigpending( &pending );
	int pendingBefore = sigismember( &pending, SIGPIPE ) == 1;
	pthread_sigmask( SIG_BLOCK, &pipeSignal, &before );
	char buf[4096];
	for ( ;; ) {
		ssize_t n = read( fd, buf, sizeof buf );
		if ( n < 0 && errno == EINTR ) continue;
		if ( n <= 0 ) break;
		for ( ssize_t done = 0; done < n; ) {
			ssize_t w = write( 2, buf + done, (size_t)( n - done ) );
			if ( w < 0 && errno == EINTR ) continue;
			if ( w <= 0 ) break; // an error output that takes nothing more loses the rest
			done += w;
		}
		tail.append( buf, (size_t)n );
		if ( tail.size() > kErrorTail ) tail.erase( 0, tail.size() - kErrorTail );
	}
	sigemptyset( &pending );
	if ( !pendingBefore && sigpending( &pending ) == 0 && sigismember( &pending, SIGPIPE ) == 1 ) {
		struct timespec none = { 0, 0 };
		sigtimedwait( &pipeSignal, nullptr, &none );
	}
	pthread_sigmask( SIG_SETMASK, &before, nullptr );
}

int pythonSpawn( const std::vector<std::string>& argv, const char* outFile, std::string* errorTail ) {
	if ( argv.empty() ) return -1;
	std::vector<char*> args;
	for ( const std::string& a : argv )
		args.push_back( const_cast<char*>( a.c_str() ) );
	args.push_back( nullptr );
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init( &actions );
	posix_spawn_file_actions_addopen( &actions, 0, "/dev/null", O_RDONLY, 0 );
	// The pipe's own ends close at the start (no other program started
	// meanwhile keeps one open); the script's standard error stays.
	int errorPipe[2] = { -1, -1 };
	if ( outFile ) {
		posix_spawn_file_actions_addopen( &actions, 1, outFile, O_WRONLY | O_CREAT | O_TRUNC, 0644 );
		posix_spawn_file_actions_adddup2( &actions, 1, 2 );
	} else if ( errorTail ) {
		errorTail->clear();
		if ( pipe2( errorPipe, O_CLOEXEC ) == 0 )
			posix_spawn_file_actions_adddup2( &actions, errorPipe[1], 2 );
		else
			trace( "pythonSpawn: no pipe for the error output: %s\n", strerror( errno ) );
	}
	pid_t pid;
	int err = argv[0].find( '/' ) != std::string::npos
	              ? posix_spawn( &pid, args[0], &actions, nullptr, args.data(), environ )
	              : posix_spawnp( &pid, args[0], &actions, nullptr, args.data(), environ );
	posix_spawn_file_actions_destroy( &actions );
	if ( errorPipe[1] >= 0 ) close( errorPipe[1] );
	if ( !err && errorPipe[0] >= 0 ) readErrorOutput( errorPipe[0], *errorTail );
	if ( errorPipe[0] >= 0 ) close( errorPipe[0] );
	if ( err ) {
		trace( "pythonSpawn: %s cannot start: %s\n", argv[0].c_str(), strerror( err ) );
		return -1;
	}
	int status = 0;
	while ( waitpid( pid, &status, 0 ) < 0 ) {
		if ( errno != EINTR ) return -1;
	}
	if ( WIFEXITED( status ) ) return WEXITSTATUS( status );
	if ( WIFSIGNALED( status ) ) return 128 + WTERMSIG( status );
	return -1;
}

// ================================================================ probe and versions

// The probe file "python.txt" in the user folder, or "/dev/null" without one.
static std::string probeFile() {
	if ( userFolder().empty() ) return "/dev/null";
	const char* f = getUserLocalFilespec( "python.txt", 0 );
	return f ? f : "/dev/null";
}

// Runs "--version" of interpreter, its output into probe: 1 when it exits
// with status 0.
static int probeInterpreter( const std::string& interpreter, const std::string& probe ) {
	if ( probe != "/dev/null" ) unlink( probe.c_str() );
	int available = pythonSpawn( { interpreter, "--version" }, probe.c_str() ) == 0;
	trace( "pythonIsAvailable --> %s\n", available ? "YES" : "NO" );
	return available;
}

static int runScriptIn( const std::string& pluginFolder, const std::string& interpreter, const char* script,
                        int argc, const char* const* argv, std::string* errorTail = nullptr );

// The version lines "pythonTest.py" writes into probe.
static std::string versionsFrom( const std::string& pluginFolder, const std::string& interpreter,
                                 const std::string& probe ) {
	std::string versions;
	const char* argv[] = { "", probe.c_str() };
	runScriptIn( pluginFolder, interpreter, "pythonTest.py", 2, argv );
	std::ifstream in( probe );
	std::string line;
	while ( std::getline( in, line ) ) {
		if ( !line.compare( 0, 2, "p-" ) ) versions = line;
		if ( !line.compare( 0, 2, "m-" ) ) {
			versions += " " + line;
			break;
		}
	}
	return versions;
}

int pythonIsAvailable() {
	pythonProbeCollect( 1 );
	if ( pythonInitialized ) return pythonAvailable;
	pythonAvailable = probeInterpreter( pythonInterpreter(), probeFile() );
	return pythonAvailable;
}

void readPythonVersions() {
	pythonVersions.clear();
	std::string probe = probeFile();
	if ( probe == "/dev/null" || !pythonAvailable ) return;
	pythonVersions = versionsFrom( pluginFolder(), pythonInterpreter(), probe );
}

// ================================================================ the probe's thread

namespace {

// Start-up probes the interpreter on a thread of its own, so that the window
// draws its first frame without waiting for it. What the thread needs from
// shared state (the user folder, the probe file, the plugin's folder, which
// the host's tables and static buffers hold) is read before it starts; it
// writes only its own result, which the main thread takes after joining it.
struct Probe {
	std::thread thread;
	std::atomic<int> done{ 0 };
	std::string user, probe, plugin; // read before the start
	std::string path;                // the result
	int available = 0;
	std::string versions;

	void run() {
		searchStartupFiles( user, path );
		std::string interpreter = interpreterIn( path );
		available = probeInterpreter( interpreter, probe );
		if ( available && probe != "/dev/null" ) versions = versionsFrom( plugin, interpreter, probe );
		done.store( 1, std::memory_order_release );
	}
	// A probe still running at exit is waited for: a thread must not outlive
	// the objects it writes.
	~Probe() {
		if ( thread.joinable() ) thread.join();
	}
};

Probe probeRun;

} // namespace

int pythonInitializeBegin() {
	if ( pythonInitialized || probeRun.thread.joinable() ) return 1;
	probeRun.user = userFolder();
	probeRun.probe = probeFile();
	probeRun.plugin = pluginFolder();
	probeRun.path = pythonPath;
	probeRun.available = 0;
	probeRun.versions.clear();
	probeRun.done.store( 0 );
	probeRun.thread = std::thread( [] { probeRun.run(); } );
	return 1;
}

int pythonProbeCollect( int wait ) {
	if ( !probeRun.thread.joinable() ) return 1;
	if ( !wait && !probeRun.done.load( std::memory_order_acquire ) ) return 0;
	probeRun.thread.join();
	pythonPath = probeRun.path;
	pythonAvailable = probeRun.available;
	pythonVersions = probeRun.versions;
	pythonInitialized = 1;
	return 1;
}

int pythonInitialize() {
	if ( !pythonInitialized && !probeRun.thread.joinable() ) {
		initPythonPath();
		pythonAvailable = pythonIsAvailable();
		pythonInitialized = 1;
		readPythonVersions();
	}
	pythonProbeCollect( 1 );
	return pythonAvailable && pythonInitialized;
}

void pythonShutdown() {
	pythonProbeCollect( 1 );
}

// ================================================================ scripts

static int runScriptIn( const std::string& pluginFolder, const std::string& interpreter, const char* script,
                        int argc, const char* const* argv, std::string* errorTail ) {
	std::string folder = pluginFolder;
	if ( folder.empty() ) {
		trace( "pythonRunScript: the plugin's folder is not known; %s not run\n", script ? script : "" );
		return -1;
	}
	if ( folder.back() != '/' ) folder += '/';
	std::string path = folder + "python/" + ( script ? script : "" );
	struct stat st;
	if ( !script || !*script || stat( path.c_str(), &st ) != 0 || !S_ISREG( st.st_mode ) ) {
		trace( "pythonRunScript: no script %s; not run\n", path.c_str() );
		return -1;
	}
	std::vector<std::string> args{ interpreter, path };
	for ( int i = 1; i < argc; i++ )
		args.push_back( argv[i] ? argv[i] : "" );
	std::string shown;
	for ( const std::string& a : args )
		shown += ( shown.empty() ? "" : " " ) + a;
	trace( "Running python command: %s\n", shown.c_str() );
	int status = pythonSpawn( args, nullptr, errorTail );
	if ( status != 0 ) trace( "pythonRunScript: %s ended with status %d\n", script, status );
	return status;
}

// pythonRunScript, the end of the script's error output kept in errorTail
// when it is given.
static int runScript( const char* script, int argc, const char* const* argv, std::string* errorTail ) {
	pythonProbeCollect( 1 );
	if ( !pythonInitialized || !pythonAvailable ) {
		trace( "WARNING: pythonRunScript called but pythonInitialized, pythonAvailable = %d,%d\n",
		       pythonInitialized, pythonAvailable );
		return -1;
	}
	return runScriptIn( pluginFolder(), pythonInterpreter(), script, argc, argv, errorTail );
}

int pythonRunScript( const char* script, int argc, const char* const* argv ) {
	return runScript( script, argc, argv, nullptr );
}

// ================================================================ what a script says

// text as one line of printable characters, at most figureWordsMax, its
// blanks at both ends left out.
static std::string oneLine( const std::string& text ) {
	size_t a = text.find_first_not_of( " \t\r" ), b = text.find_last_not_of( " \t\r" );
	std::string out;
	if ( a == std::string::npos ) return out;
	for ( size_t i = a; i <= b && out.size() < (size_t)figureWordsMax; i++ ) {
		unsigned char c = (unsigned char)text[i];
		out += c == '\t' ? ' ' : c >= 0x20 && c < 0x7f ? (char)c : '?';
	}
	while ( !out.empty() && out.back() == ' ' ) // where the line was cut
		out.pop_back();
	return out;
}

FigureScriptWords figureScriptWords( const std::string& errorOutput ) {
	static const std::string marker = "figure not written: ";
	FigureScriptWords words;
	// The lines from the last: the last that is not blank, and the last
	// line of the script's own word, which alone names a file and a cause.
	size_t end = errorOutput.size();
	for ( ;; ) {
		size_t nl = end == 0 ? std::string::npos : errorOutput.rfind( '\n', end - 1 );
		size_t start = nl == std::string::npos ? 0 : nl + 1;
		std::string line = errorOutput.substr( start, end - start );
		if ( words.lastLine.empty() ) words.lastLine = oneLine( line );
		if ( !line.compare( 0, marker.size(), marker ) ) {
			std::string rest = line.substr( marker.size() );
			size_t colon = rest.find( ": " );
			std::string file = rest.substr( 0, colon );
			std::string cause =
			    colon == std::string::npos ? std::string() : oneLine( rest.substr( colon + 2 ) );
			if ( ( file == "eps" || file == "png" ) && !cause.empty() ) {
				words.file = file;
				words.cause = cause;
			}
			break;
		}
		if ( nl == std::string::npos ) break;
		end = nl;
	}
	return words;
}

// ================================================================ figures whole

std::string figurePngPath( const std::string& eps ) {
	size_t slash = eps.rfind( '/' );
	size_t name = slash == std::string::npos ? 0 : slash + 1;
	size_t dot = eps.rfind( '.' );
	// Dots that only lead the name (".eps") begin no extension.
	size_t first = eps.find_first_not_of( '.', name );
	if ( dot != std::string::npos && dot >= name && first != std::string::npos && dot > first )
		return eps.substr( 0, dot ) + ".png";
	return eps + ".png";
}

FigureSet::~FigureSet() {
	abandon();
}

void FigureSet::abandon() {
	for ( const Figure& f : figures ) {
		unlink( f.tmpEps.c_str() );
		unlink( f.tmpPng.c_str() );
	}
	figures.clear();
}

void FigureSet::fail( const std::string& reason ) {
	if ( why.empty() ) why = reason.empty() ? std::string( "The figure could not be made." ) : reason;
	abandon();
}

int FigureSet::commit() {
	if ( !ok() ) {
		abandon();
		return 0;
	}
	std::string reason;
	// Every file synced before any is put in place: a file the device
	// refuses at the end leaves every figure as it was.
	for ( const Figure& f : figures )
		if ( !wholeFileSync( f.tmpEps, f.eps, reason ) || !wholeFileSync( f.tmpPng, f.png, reason ) ) {
			fail( reason );
			return 0;
		}
	for ( size_t i = 0; i < figures.size(); i++ ) {
		Figure& f = figures[i];
		int placed = wholeFilePlace( f.tmpEps, f.eps, reason );
		if ( placed ) f.tmpEps.clear();
		if ( !placed || !wholeFilePlace( f.tmpPng, f.png, reason ) ) {
			figures.erase( figures.begin(), figures.begin() + (long)i );
			fail( reason );
			return 0;
		}
		f.tmpPng.clear();
	}
	figures.clear();
	return 1;
}

// Why figure f was not made, from the script's status and the end of its
// error output.
static std::string notMade( const FigureSet::Figure& f, int status, const std::string& errorTail ) {
	FigureScriptWords words = figureScriptWords( errorTail );
	if ( !words.file.empty() ) {
		return wholeFileNotWritten( words.file == "png" ? f.png : f.eps, words.cause );
	}
	std::string reason = "'" + f.eps.target + "' could not be made: ";
	if ( status < 0 ) return reason + "the plotting script could not be run.";
	reason += "the plotting script ended with status " + std::to_string( status ) + ".";
	if ( !words.lastLine.empty() ) reason += "\n" + words.lastLine;
	return reason;
}

// The size of the file at path, or -1.
static long long fileSize( const std::string& path ) {
	struct stat st;
	return stat( path.c_str(), &st ) == 0 ? (long long)st.st_size : -1;
}

// ================================================================ figure calls

static std::string intText( int v ) {
	return std::to_string( v );
}

static std::string doubleText( double v ) {
	char buf[64];
	snprintf( buf, sizeof( buf ), "%.1lf", v );
	return buf;
}

// Runs script with the arguments (argv[0] is left empty, as it is not passed).
static int runWith( const char* script, const std::vector<std::string>& args, std::string* errorTail ) {
	std::vector<const char*> argv{ "" };
	for ( const std::string& a : args )
		argv.push_back( a.c_str() );
	return runScript( script, (int)argv.size(), argv.data(), errorTail );
}

// Draws the figure epsFile with script, its arguments after the figure's
// rest, into temporary files that join set (or, without one, are put in
// place at once). The script's status, or -1.
static int drawFigure( const char* script, const char* epsFile, const std::vector<std::string>& rest,
                       FigureSet* set ) {
	FigureSet own;
	FigureSet& figures = set ? *set : own;
	if ( !figures.ok() ) return -1;
	std::string eps = epsFile ? epsFile : "";
	FigureSet::Figure f;
	std::string reason;
	std::vector<std::string> tmp;
	if ( !wholeFileTarget( eps, f.eps, reason ) || !wholeFileTarget( figurePngPath( eps ), f.png, reason ) ||
	     !wholeFileTemporaries( { f.eps, f.png }, { ".eps", ".png" }, tmp, reason ) ) {
		trace( "drawFigure: %s\n", reason.c_str() );
		figures.fail( reason );
		return -1;
	}
	f.tmpEps = tmp[0];
	f.tmpPng = tmp[1];
	figures.add( f );
	std::vector<std::string> args{ f.tmpEps };
	args.insert( args.end(), rest.begin(), rest.end() );
	std::string errorTail;
	int status = runWith( script, args, &errorTail );
	if ( status != 0 ) {
		figures.fail( notMade( f, status, errorTail ) );
		return status;
	}
	for ( const WholeFileTarget* t : { &f.eps, &f.png } ) {
		if ( fileSize( t == &f.eps ? f.tmpEps : f.tmpPng ) > 0 ) continue;
		figures.fail( "'" + t->target + "' was not written by the plotting script." );
		return -1;
	}
	if ( !set && !own.commit() ) {
		trace( "drawFigure: %s\n", own.reason().c_str() );
		return -1;
	}
	return 0;
}

static std::string s( const char* t ) {
	return t ? t : "";
}

int plotData( const char* dataFile, const char* epsFile, const char* xLabel, const char* yLabel, int style,
              double minLogExponent, const char* marker, const char* configFile, FigureSet* set ) {
	return drawFigure( "plotData.py", epsFile,
	                   { s( dataFile ), s( xLabel ), s( yLabel ), intText( style ),
	                     doubleText( minLogExponent ), s( marker ), s( configFile ) },
	                   set );
}

int plotData3D( const char* dataFile, const char* referenceFile, const char* epsFile, const char* xAxisName,
                const char* yAxisName, const char* zAxisName, int viewMode, double minLogExponent,
                const char* configFile, FigureSet* set ) {
	return drawFigure( "plotData3D.py", epsFile,
	                   { s( dataFile ), s( referenceFile ), s( xAxisName ), s( yAxisName ), s( zAxisName ),
	                     intText( viewMode ), doubleText( minLogExponent ), s( configFile ) },
	                   set );
}

int plotExperiment( const char* simulationFile, const char* dataFile, const char* epsFile,
                    const char* axis1Label, const char* axis2Label, int style, double minLogExponent,
                    const char* boundsFile, const char* svdFile, const char* configFile, FigureSet* set ) {
	return drawFigure( "plotExperiment.py", epsFile,
	                   { s( simulationFile ), s( dataFile ), s( axis1Label ), s( axis2Label ),
	                     intText( style ), doubleText( minLogExponent ), s( boundsFile ), s( svdFile ),
	                     s( configFile ) },
	                   set );
}

int plotRateVsConc( const char* textFile, const char* epsFile, const char* seriesName, const char* yLabel,
                    const char* column, const char* flag, FigureSet* set ) {
	return drawFigure( "plotRateVsConc.py", epsFile,
	                   { s( textFile ), s( seriesName ), s( yLabel ), s( column ), s( flag ) }, set );
}

int plotChiScape( const char* textFile, const char* epsFile, const char* mode, const char* palette,
                  FigureSet* set ) {
	return drawFigure( "plotChiscape.py", epsFile, { s( textFile ), s( mode ), s( palette ) }, set );
}

int plotFreeEnergy( const char* textFile, const char* epsFile, const char* a, const char* b,
                    FigureSet* set ) {
	return drawFigure( "plotFreeEnergy.py", epsFile, { s( textFile ), s( a ), s( b ) }, set );
}
