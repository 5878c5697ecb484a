// zplugin: the registry of plugins.
//
// A plugin is a named property table filled by static registrar objects
// before main runs: its exported functions under "startup", "shutdown",
// "update", "handleMsg", "render" and "mayQuit" (asked before the program
// closes: 0 keeps it running), and texts such as "name". The host
// starts one plugin at a time; the plugin view widget calls the current
// plugin's per-frame and message exports. A missing export is skipped by
// every caller. The registry never changes after static initialisation.
#ifndef ZPLUGIN_H
#define ZPLUGIN_H

#include "zhashtable.h"

// Plugin name -> property table (pointer, not owned); null until the first
// registration.
extern ZHashTable* zPlugins;

typedef void ( *ZPluginVoidFn )();
typedef void ( *ZPluginMsgFn )( ZHashTable* msg );
typedef int ( *ZPluginIntFn )();

// Enters pluginName -> properties (a second registration replaces the first).
struct ZPluginRegister {
	ZPluginRegister( const char* pluginName, ZHashTable* properties );
};

// Puts a function address, or a copy of a text, under key in properties.
struct ZPluginExportRegister {
	ZPluginExportRegister( const char* key, void* function, ZHashTable* properties );
	ZPluginExportRegister( const char* key, const char* text, ZHashTable* properties );
};

// Iterates the registry in slot order: start with cursor = -1; each call
// moves to the next plugin, stores its table and returns 1; 0 at the end.
int zPluginEnum( int& cursor, ZHashTable*& properties );

// The property table of the plugin registered as name, or null.
ZHashTable* zPluginGet( const char* name );

// The function exported under key by the plugin name, or null.
void* zPluginExport( const char* name, const char* key );

#endif
