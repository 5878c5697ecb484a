// zcmdparse: command-line arguments into a table. See zcmdparse.h.
#include "zcmdparse.h"

#include <assert.h>
#include <stdio.h>
#include <string.h>

#include <string>

void zCmdParseCommandLine( int argc, char** argv, ZHashTable& table ) {
	int nonOption = 0;
	for ( int i = 0; i < argc; i++ ) {
		char* arg = argv[i];
		if ( arg[0] == '-' ) {
			const char* value = "*novalue*";
			char* eq = strchr( arg, '=' );
			if ( eq ) {
				*eq = 0;
				value = eq + 1;
			}
			table.putS( arg, value );
			std::string indexKey = std::string( arg ) + "-index";
			table.putI( indexKey.c_str(), i );
		} else {
			char key[32];
			snprintf( key, sizeof( key ), "nonOptionArg%d", nonOption++ );
			table.putS( key, arg );
		}
	}
}

void zCmdParseCommandLine( char* line, ZHashTable& table ) {
	char* argv[ZCMDPARSE_MAX_WORDS];
	size_t argc = 0;
	char* p = line;
	for ( ;; ) {
		while ( *p == ' ' )
			p++;
		if ( !*p ) break;
		argv[argc++] = p;
		assert( argc < sizeof( argv ) / sizeof( argv[0] ) );
		while ( *p && *p != ' ' )
			p++;
		if ( *p ) *p++ = 0;
	}
	zCmdParseCommandLine( (int)argc, argv, table );
}
