// zconfig: configuration file parser and writer. See zconfig.h.
#include "zconfig.h"

#include "zfiles.h"
#include "zregexp.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

// The four line forms, tried in this order.
static const char* commentPattern = "^\\s*//";
static const char* headerPattern = "^\\s*\\[([a-zA-Z0-9.]*)\\]";
// Quoted values are tried before plain ones so the quotes are not kept in the value. A plain value
// runs to the end of the line, trailing blanks included, and stops before any '\r'.
static const char* quotedPairPattern = "^\\s*\"?([^\"\\s]+)\"?[ \\t]*=\\s*\"([^\"\\n\\r]*)\"";
static const char* plainPairPattern = "^\\s*\"?([^\"\\s]+)\"?\\s*=\\s*([^\\n\\r]*)";

static void store( ZHashTable& table, const char* key, const char* value, int markChanged ) {
	table.putS( key, value );
	if ( markChanged ) table.setChanged( key );
}

void zConfigParse( char* text, ZHashTable& table, int markChanged ) {
	if ( !text ) return;
	ZRegExp comment( commentPattern ), header( headerPattern ), quotedPair( quotedPairPattern ),
	    plainPair( plainPairPattern );
	char key[ZCONFIG_KEY_MAX], value[ZCONFIG_VALUE_MAX];
	char blockName[ZCONFIG_KEY_MAX];
	std::string block; // text of the open block
	int inBlock = 0;

	char* line = text;
	while ( line ) {
		char* end = strchr( line, '\n' );
		if ( end ) *end = 0;

		// Inside a block, comment and pair lines are collected as text too. Only a header ends the
		// block: it stores the text under the block's name and opens the next block unless the new
		// name is empty.
		if ( inBlock ) {
			if ( header.test( line ) ) {
				store( table, blockName, block.c_str(), markChanged );
				header.get( 1, blockName, sizeof( blockName ) );
				inBlock = blockName[0] != 0;
				block.clear();
			} else if ( block.size() + strlen( line ) + 1 <= ZCONFIG_BLOCK_MAX - 1 ) {
				block += line;
				block += '\n';
			}
		} else if ( comment.test( line ) ) {
			// skipped
		} else if ( header.test( line ) ) {
			header.get( 1, blockName, sizeof( blockName ) );
			inBlock = 1;
			block.clear();
		} else if ( quotedPair.test( line ) ) {
			quotedPair.get( 1, key, sizeof( key ) );
			quotedPair.get( 2, value, sizeof( value ) );
			store( table, key, value, markChanged );
		} else if ( plainPair.test( line ) ) {
			plainPair.get( 1, key, sizeof( key ) );
			plainPair.get( 2, value, sizeof( value ) );
			store( table, key, value, markChanged );
		}
		line = end ? end + 1 : nullptr;
	}
}

int zConfigLoadFile( const char* path, ZHashTable& table, int markChanged ) {
	if ( !path ) return 0;
	FILE* f = fopen( path, "rb" );
	if ( !f ) return 0;
	std::vector<char> text;
	char chunk[4096];
	size_t n;
	while ( ( n = fread( chunk, 1, sizeof( chunk ), f ) ) > 0 )
		text.insert( text.end(), chunk, chunk + n );
	fclose( f );
	text.push_back( 0 );
	zConfigParse( text.data(), table, markChanged );
	return 1;
}

int configStringCompare( const void* a, const void* b ) {
	return strcasecmp( *(const char* const*)a, *(const char* const*)b );
}

// A text is written in double quotes when it holds a character outside ! to }.
static int needsQuotes( const char* text ) {
	for ( const unsigned char* p = (const unsigned char*)text; *p; p++ ) {
		// Space (32) and ~ (126) fall outside the range, so "a b" and "x~" are both written
		// quoted.
		if ( *p < 33 || *p > 125 ) return 1;
	}
	return 0;
}

// The table's lines, one `key = value` per key in case-blind key order.
static std::string configText( ZHashTable& table ) {
	std::string text;
	int count = 0;
	// getKeys hands over its key copies and the array; each is freed with delete[] after use.
	char** keys = table.getKeys( &count );
	qsort( keys, (size_t)count, sizeof( char* ), configStringCompare );
	for ( int i = 0; i < count; i++ ) {
		// A key with no text value is written with an empty value.
		const char* value = table.getS( keys[i], "" );
		const char* key = keys[i];
		text += needsQuotes( key ) ? "\"" + std::string( key ) + "\" = " : std::string( key ) + " = ";
		text += needsQuotes( value ) ? "\"" + std::string( value ) + "\"\n" : std::string( value ) + "\n";
		delete[] keys[i];
	}
	delete[] keys;
	return text;
}

int zConfigSaveFile( const char* path, ZHashTable& table, std::string& reason ) {
	if ( !path ) {
		reason = "No file name was given.";
		return 0;
	}
	return writeFileWhole( path, configText( table ), reason );
}

int zConfigSaveFile( const char* path, ZHashTable& table ) {
	std::string reason;
	return zConfigSaveFile( path, table, reason );
}
