// zhostglobals: the host's globals. options is constructed first of all
// static objects, so other static initialisers may already read it.
#include "zhostglobals.h"

ZHashTable options __attribute__( ( init_priority( 101 ) ) ) ( 64 );
int optionsLoaded = 0;
char* startupPlugin = nullptr;
char curPlugin[PLUGIN_NAME_SIZE];
char newPlugin[PLUGIN_NAME_SIZE];
