// vek_plotbridge: the external plotting bridge (see vek_plotbridge.h).
//
// Sections: state; start-up files; running a program; probe and versions;
// scripts; figure calls.
#include "vek_plotbridge.h"

#include "zhostglobals.h"
#include "zstr.h"
#include "ztrace.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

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

// The user folder, or empty when there is none (the working folder stands in).
static std::string userFolder() {
	std::string f = getUserLocalAppFolder();
	return f == "." ? std::string() : f;
}

void initPythonPath() {
	trace( "OSX: searching init scripts for additional python installations...\n" );
	// The start-up files lie beside the user folder, in the home folder.
	std::string user = userFolder();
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
			pythonPathScanText( text.data(), text.size(), pythonPath, path.c_str() );
		}
	}
	trace( "  Done.  pythonPath is now set to: %s\n", pythonPath.c_str() );
}

// ================================================================ running a program

std::string pythonInterpreter() {
	return pythonPath.empty() ? std::string( "python3" ) : pythonPath + "python";
}

int pythonSpawn( const std::vector<std::string>& argv, const char* outFile ) {
	if ( argv.empty() ) return -1;
	std::vector<char*> args;
	for ( const std::string& a : argv )
		args.push_back( const_cast<char*>( a.c_str() ) );
	args.push_back( nullptr );
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init( &actions );
	posix_spawn_file_actions_addopen( &actions, 0, "/dev/null", O_RDONLY, 0 );
	if ( outFile ) {
		posix_spawn_file_actions_addopen( &actions, 1, outFile, O_WRONLY | O_CREAT | O_TRUNC, 0644 );
		posix_spawn_file_actions_adddup2( &actions, 1, 2 );
	}
	pid_t pid;
	int err = argv[0].find( '/' ) != std::string::npos
	              ? posix_spawn( &pid, args[0], &actions, nullptr, args.data(), environ )
	              : posix_spawnp( &pid, args[0], &actions, nullptr, args.data(), environ );
	posix_spawn_file_actions_destroy( &actions );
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

int pythonIsAvailable() {
	if ( pythonInitialized ) return pythonAvailable;
	std::string probe = probeFile();
	if ( probe != "/dev/null" ) unlink( probe.c_str() );
	int status = pythonSpawn( { pythonInterpreter(), "--version" }, probe.c_str() );
	pythonAvailable = status == 0;
	trace( "pythonIsAvailable --> %s\n", pythonAvailable ? "YES" : "NO" );
	return pythonAvailable;
}

void readPythonVersions() {
	pythonVersions.clear();
	std::string probe = probeFile();
	if ( probe == "/dev/null" || !pythonAvailable ) return;
	const char* argv[] = { "", probe.c_str() };
	pythonRunScript( "pythonTest.py", 2, argv );
	std::ifstream in( probe );
	std::string line;
	while ( std::getline( in, line ) ) {
		if ( !line.compare( 0, 2, "p-" ) ) pythonVersions = line;
		if ( !line.compare( 0, 2, "m-" ) ) {
			pythonVersions += " " + line;
			break;
		}
	}
}

int pythonInitialize() {
	if ( !pythonInitialized ) {
		initPythonPath();
		pythonAvailable = pythonIsAvailable();
		pythonInitialized = 1;
		readPythonVersions();
	}
	return pythonAvailable && pythonInitialized;
}

void pythonShutdown() {}

// ================================================================ scripts

// The plugin's folder from the host's options, or empty when not known.
static std::string pluginFolder() {
	const char* plugin = curPlugin[0] ? curPlugin : startupPlugin;
	std::string key = std::string( "pluginPath_" ) + ( plugin ? plugin : "" );
	const char* folder = options.getS( key.c_str(), nullptr );
	return folder ? folder : "";
}

int pythonRunScript( const char* script, int argc, const char* const* argv ) {
	if ( !pythonInitialized || !pythonAvailable ) {
		trace( "WARNING: pythonRunScript called but pythonInitialized, pythonAvailable = %d,%d\n",
		       pythonInitialized, pythonAvailable );
		return -1;
	}
	std::string folder = pluginFolder();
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
	std::vector<std::string> args{ pythonInterpreter(), path };
	for ( int i = 1; i < argc; i++ )
		args.push_back( argv[i] ? argv[i] : "" );
	std::string shown;
	for ( const std::string& a : args )
		shown += ( shown.empty() ? "" : " " ) + a;
	trace( "Running python command: %s\n", shown.c_str() );
	int status = pythonSpawn( args, nullptr );
	if ( status != 0 ) trace( "pythonRunScript: %s ended with status %d\n", script, status );
	return status;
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
static int runWith( const char* script, std::vector<std::string> args ) {
	std::vector<const char*> argv{ "" };
	for ( const std::string& a : args )
		argv.push_back( a.c_str() );
	return pythonRunScript( script, (int)argv.size(), argv.data() );
}

static std::string s( const char* t ) {
	return t ? t : "";
}

int plotData( const char* dataFile, const char* epsFile, const char* xLabel, const char* yLabel, int style,
              double minLogExponent, const char* marker, const char* configFile ) {
	return runWith( "plotData.py", { s( epsFile ), s( dataFile ), s( xLabel ), s( yLabel ), intText( style ),
	                                 doubleText( minLogExponent ), s( marker ), s( configFile ) } );
}

int plotData3D( const char* dataFile, const char* referenceFile, const char* epsFile, const char* xAxisName,
                const char* yAxisName, const char* zAxisName, int viewMode, double minLogExponent,
                const char* configFile ) {
	return runWith( "plotData3D.py",
	                { s( epsFile ), s( dataFile ), s( referenceFile ), s( xAxisName ), s( yAxisName ),
	                  s( zAxisName ), intText( viewMode ), doubleText( minLogExponent ), s( configFile ) } );
}

int plotExperiment( const char* simulationFile, const char* dataFile, const char* epsFile,
                    const char* axis1Label, const char* axis2Label, int style, double minLogExponent,
                    const char* boundsFile, const char* svdFile, const char* configFile ) {
	return runWith( "plotExperiment.py", { s( epsFile ), s( simulationFile ), s( dataFile ), s( axis1Label ),
	                                       s( axis2Label ), intText( style ), doubleText( minLogExponent ),
	                                       s( boundsFile ), s( svdFile ), s( configFile ) } );
}

int plotRateVsConc( const char* textFile, const char* epsFile, const char* seriesName, const char* yLabel,
                    const char* column, const char* flag ) {
	return runWith( "plotRateVsConc.py",
	                { s( epsFile ), s( textFile ), s( seriesName ), s( yLabel ), s( column ), s( flag ) } );
}

int plotChiScape( const char* textFile, const char* epsFile, const char* mode, const char* palette ) {
	return runWith( "plotChiscape.py", { s( epsFile ), s( textFile ), s( mode ), s( palette ) } );
}

int plotFreeEnergy( const char* textFile, const char* epsFile, const char* a, const char* b ) {
	return runWith( "plotFreeEnergy.py", { s( epsFile ), s( textFile ), s( a ), s( b ) } );
}
