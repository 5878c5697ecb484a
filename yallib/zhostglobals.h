// zhostglobals: the host's globals that every subsystem reads.
//
// They live for the whole run. The host's start-up fills options (the
// configuration files, then the command line) and sets optionsLoaded and
// startupPlugin; the plugin registry keeps curPlugin and newPlugin. options
// is constructed before any other static object of the program, so static
// initialisers elsewhere (and the trace log) may read it.
#ifndef ZHOSTGLOBALS_H
#define ZHOSTGLOBALS_H

#include "zhashtable.h"

#define PLUGIN_NAME_SIZE 64 // bytes of curPlugin and newPlugin

extern ZHashTable options;  // configuration files plus command line (64 slots)
extern int optionsLoaded;   // 1 once the configuration files are loaded, 0 again at exit
extern char* startupPlugin; // name of the plugin to start (points into options or a plugin's table), or null
extern char curPlugin[PLUGIN_NAME_SIZE]; // the current plugin's name; empty before the first start
extern char newPlugin[PLUGIN_NAME_SIZE]; // plugin requested by a PluginChange message; empty: none

#endif
