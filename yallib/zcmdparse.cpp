// zcmdparse: command-line arguments into a table. See zcmdparse.h.
#include "zcmdparse.h"

#include <assert.h>
#include <stdio.h>
#include <string.h>

#include <string>

std::vector<std::string> hostArguments;

void zCmdParseCommandLine( int argc, char** argv, ZHashTable& table ) {
	int nonOption = 0;
	for ( int i = 0; i < argc; i++ ) {
		char* arg = argv[i];
		// argv[0] normally has no dash, so the program path becomes nonOptionArg0.
		if ( arg[0] == '-' ) {
			const char* value = "*novalue*";
			// Cutting at the "=" writes into argv itself: after the parse "-f=x" reads as "-f",
			// and only hostArguments keeps the uncut text.
			char* eq = strchr( arg, '=' );
			if ( eq ) {
				*eq = 0;
				value = eq + 1;
			}
			table.putS( arg, value );
			// For example "-f=a.png" at position 2 stores "-f" as "a.png" and "-f-index" as 2.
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
		// The assert keeps one slot free, so the 512th word fails it.
		assert( argc < sizeof( argv ) / sizeof( argv[0] ) );
		while ( *p && *p != ' ' )
			p++;
		if ( *p ) *p++ = 0;
	}
	zCmdParseCommandLine( (int)argc, argv, table );
}

std::string zCmdOptionsUsage( const ZCmdOption* known, int count ) {
	std::string usage;
	for ( int k = 0; k < count; k++ ) {
		if ( k ) usage += ", ";
		usage += known[k].key;
		if ( known[k].value ) usage += std::string( "=" ) + known[k].value;
	}
	return usage;
}

std::vector<std::string> zCmdOptionProblems( int argc, const char* const* argv, const ZCmdOption* known,
                                             int count ) {
	std::vector<std::string> problems;
	// Starts at 1 so the program path is never checked; null entries and arguments without a
	// leading dash are skipped.
	for ( int i = 1; i < argc; i++ ) {
		const char* arg = argv[i];
		if ( !arg || arg[0] != '-' ) continue;
		const char* eq = strchr( arg, '=' );
		std::string key = eq ? std::string( arg, (size_t)( eq - arg ) ) : std::string( arg );
		const ZCmdOption* option = nullptr;
		for ( int k = 0; k < count && !option; k++ )
			if ( key == known[k].key ) option = &known[k];
		if ( !option )
			problems.push_back( "the option \"" + key + "\" is not known" );
		else if ( option->value && !eq )
			problems.push_back( "the option \"" + key + "\" is written without its value: it takes " + key +
			                    "=" + option->value );
		else if ( !option->value && eq )
			problems.push_back( "the option \"" + std::string( arg ) + "\" takes no value: it is written " +
			                    key );
	}
	return problems;
}
