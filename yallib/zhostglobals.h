// zhostglobals: the host's globals that every subsystem reads.
//
// They live for the whole run. The host's start-up fills options (the
// configuration files, then the command line) and sets optionsLoaded and
// startupPlugin; the plugin registry keeps curPlugin and newPlugin. options
// is constructed before any other static object of the program, so static
// initialisers elsewhere (and the trace log) may read it.
//
// The host works in its application folder from its folder search on; the
// folder the program was started in stays the caller's: a relative path
// the user gave (a project to open, an output folder) is taken from there
// through hostCallerPath.
#ifndef ZHOSTGLOBALS_H
#define ZHOSTGLOBALS_H

#include "zhashtable.h"

#include <string>

#define PLUGIN_NAME_SIZE 64 // bytes of curPlugin and newPlugin

extern ZHashTable options;  // configuration files plus command line (64 slots)
extern int optionsLoaded;   // 1 once the configuration files are loaded, 0 again at exit
extern char* startupPlugin; // name of the plugin to start (points into options or a plugin's table), or null
extern char curPlugin[PLUGIN_NAME_SIZE]; // the current plugin's name; empty before the first start
extern char newPlugin[PLUGIN_NAME_SIZE]; // plugin requested by a PluginChange message; empty: none
extern std::string hostCallerFolder;     // the working folder the program was started in; "" when not known
extern double hostStartTime; // zTimeNow() when the host's main began, seconds; 0 before (and without it)

// A file of the user's that could not be saved where no box can tell it (at
// quit, on the way out of a plugin): the reason, which names the file and the
// cause, is written on standard error and in the trace, and the run then
// ends with exit status 1 rather than 0.
void hostSaveFailed( const std::string& reason );
extern int hostSaveFailures; // such failures so far in this run

// A path the user gave, as the caller meant it: an absolute path as it is;
// a relative one below hostCallerFolder ("" and "." are that folder itself).
// While hostCallerFolder is not known the path is returned as it is.
std::string hostCallerPath( const std::string& path );

#endif
