// zwildcard: folder walking by pattern and file tests.
#include "zwildcard.h"

#include <assert.h>
#include <ctype.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

// Shared by getFullName, zWildcardTabExpand and zWildcardNextSerialNumber.
static char fullNameBuffer[ZWILDCARD_NAMEBUFFER];

// Only "*" and "?" count, so a pattern whose only special characters are brackets is treated as a
// plain path.
static int hasWildcard( const char* text ) {
	return strchr( text, '*' ) || strchr( text, '?' );
}

ZWildcard::ZWildcard( const char* _pattern ) {
	if ( !_pattern ) _pattern = "";
	// A leading and a trailing quote are each dropped on their own, so "'a/b" and "a/b'" both
	// become a/b.
	if ( *_pattern == '\'' ) _pattern++;
	path = strdup( _pattern );
	size_t len = strlen( path );
	if ( len > 0 && path[len - 1] == '\'' ) path[len - 1] = 0;
	findFileData = nullptr;
	pattern = nullptr;
	dir = nullptr;
	state = 0;
	ended = 0;
}

ZWildcard::~ZWildcard() {
	if ( dir ) closedir( dir );
	free( path );
	free( pattern );
}

int ZWildcard::next() {
	if ( state == 2 || ended ) return 0;
	if ( state == 0 && !dir ) {
		if ( !hasWildcard( path ) ) {
			ended = 1;
			// ended is set first, so a missing plain path reports nothing, and later calls return
			// 0 at once.
			if ( !zWildcardFileExists( path ) ) return 0;
			state = 2;
			return 1;
		}
		char* slash = strrchr( path, '/' );
		// A wildcard pattern with no "/" has no folder part and finds nothing; for example "*.c"
		// ends here.
		if ( !slash ) {
			ended = 1;
			return 0;
		}
		pattern = strdup( slash + 1 );
		char folder[ZWILDCARD_NAMEBUFFER];
		snprintf( folder, sizeof( folder ), "%.*s", (int)( slash - path + 1 ), path );
		dir = opendir( folder );
		if ( !dir ) {
			ended = 1;
			return 0;
		}
	}
	while ( ( findFileData = readdir( dir ) ) != nullptr ) {
		if ( fnmatch( pattern, findFileData->d_name, 0 ) == 0 ) {
			state = 1;
			return 1;
		}
	}
	// The folder is closed and dir cleared here, so the destructor closes it only when the walk
	// stopped early.
	closedir( dir );
	dir = nullptr;
	ended = 1;
	return 0;
}

char* ZWildcard::getName() {
	if ( state == 2 ) {
		char* slash = strrchr( path, '/' );
		return slash ? slash + 1 : path;
	}
	assert( findFileData );
	return findFileData->d_name;
}

char* ZWildcard::getFullName() {
	if ( state == 2 ) {
		snprintf( fullNameBuffer, sizeof( fullNameBuffer ), "%s", path );
		return fullNameBuffer;
	}
	char* name = getName();
	char* slash = strrchr( path, '/' );
	int folderLen = slash ? (int)( slash - path + 1 ) : 0;
	// For example "src/" and "a.c" give "src/a.c"; the next call to any routine sharing the buffer
	// overwrites it.
	snprintf( fullNameBuffer, sizeof( fullNameBuffer ), "%.*s%s", folderLen, path, name );
	return fullNameBuffer;
}

// ----------------------------------------------------------------------------
// File tests
// ----------------------------------------------------------------------------

int zWildcardFileExists( const char* path ) {
	struct stat st;
	return path && stat( path, &st ) == 0;
}

int zWildcardOutOfDate( const char* source, const char* target ) {
	struct stat s, t;
	if ( !source || stat( source, &s ) != 0 ) return 0;
	if ( !target || stat( target, &t ) != 0 ) return 1;
	// Equal times count as up to date; a missing source gives 0 and a missing target gives 1.
	return t.st_mtime < s.st_mtime;
}

int zWildcardFileIsFolder( const char* path ) {
	struct stat st;
	if ( !path || stat( path, &st ) != 0 ) return 0;
	return S_ISDIR( st.st_mode ) ? 1 : 0;
}

int zWildcardFileIsHidden( const char* path ) {
	const char* slash = path ? strrchr( path, '/' ) : nullptr;
	// Only the last component is tested, and a path without "/" is never hidden.
	return slash && slash[1] == '.';
}

void zWildcardTabExpand( const char* partial, char* out, int outSize ) {
	if ( !out || outSize <= 0 ) return;
	out[0] = 0;
	char pat[ZWILDCARD_NAMEBUFFER];
	snprintf( pat, sizeof( pat ), "%s*", partial ? partial : "" );
	ZWildcard w( pat );
	int first = 1;
	while ( w.next() ) {
		char* name = w.getFullName();
		if ( first ) {
			snprintf( out, (size_t)outSize, "%s", name );
			first = 0;
			continue;
		}
		int i = 0;
		while ( out[i] && name[i] && tolower( (unsigned char)out[i] ) == tolower( (unsigned char)name[i] ) )
			i++;
		// i never passes the current end of out, so this only shortens it; for example "src/Alpha"
		// then "src/alps" leave "src/Alp".
		out[i] = 0;
	}
}

int zWildcardNextSerialNumber( const char* pattern ) {
	if ( !pattern || !hasWildcard( pattern ) ) return 0;
	ZWildcard w( pattern );
	// The number stands where the first wildcard stands in the (unquoted) pattern.
	size_t pos = strcspn( w.path, "*?" );
	int found = 0;
	long highest = -1;
	while ( w.next() ) {
		found = 1;
		char* name = w.getFullName();
		long number = 0;
		if ( strlen( name ) > pos ) {
			// The bound keeps the value within nine digits; a match with no digits there counts as
			// 0.
			for ( const char* c = name + pos; isdigit( (unsigned char)*c ) && number < 100000000L; c++ ) {
				number = number * 10 + ( *c - '0' );
			}
		}
		if ( number > highest ) highest = number;
	}
	return found ? (int)( highest + 1 ) : 0;
}
