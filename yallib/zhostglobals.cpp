// zhostglobals: the host's globals. options is constructed first of all
// static objects, so other static initialisers may already read it.
#include "zhostglobals.h"

#include "ztrace.h"

#include <stdio.h>

ZHashTable options __attribute__( ( init_priority( 101 ) ) ) ( 64 );
int optionsLoaded = 0;
char* startupPlugin = nullptr;
char curPlugin[PLUGIN_NAME_SIZE];
char newPlugin[PLUGIN_NAME_SIZE];
std::string hostCallerFolder;
double hostStartTime = 0;
int hostSaveFailures = 0;

void hostSaveFailed( const std::string& reason ) {
	hostSaveFailures++;
	std::string line = "Not saved: " + reason + "\n";
	fputs( line.c_str(), stderr );
	fflush( stderr );
	trace( "%s", line.c_str() );
}

std::string hostCallerPath( const std::string& path ) {
	if ( hostCallerFolder.empty() || ( !path.empty() && path[0] == '/' ) ) return path;
	if ( path.empty() || path == "." ) return hostCallerFolder;
	std::string folder = hostCallerFolder;
	if ( folder.back() != '/' ) folder += '/';
	return folder + ( path.compare( 0, 2, "./" ) == 0 ? path.substr( 2 ) : path );
}
