// zregexp: regular expressions over the POSIX-style interface of PCRE2.
// This is the one source file that includes the PCRE2 header.
#include "zregexp.h"

#include "ztrace.h"

#include <pcre2posix.h>
#include <stdlib.h>
#include <string.h>

// Four buffers shared by every ZRegExp instance; get() hands them out in turn, so a result stays
// intact only until four more get() calls have been made by any instance.
char ZRegExp::buffs[ZREGEXP_BUFFERS][ZREGEXP_BUFFERSIZE];
int ZRegExp::buffCycle = 0;

ZRegExp::ZRegExp( const char* pattern ) {
	groupCount = 0;
	matches = nullptr;
	lastText = nullptr;
	// A null pattern is compiled as the empty pattern.
	if ( !pattern ) pattern = "";
	// Allocated even when compiling fails, so the destructor can free it the same way in both
	// cases.
	compiled = calloc( 1, sizeof( regex_t ) );
	compileError = regcomp( (regex_t*)compiled, pattern, 0 );
	if ( compileError ) {
		char why[256];
		regerror( compileError, (regex_t*)compiled, why, sizeof( why ) );
		trace( "ZRegExp: cannot compile the pattern '%s': %s\n", pattern, why );
		// groupCount stays 0 and matches null here, so test() returns 0 and groupOf() returns null
		// for every group.
		return;
	}
	// Counts every '(' character in the pattern, plus one for group 0; regexec fills at most this
	// many offset pairs.
	groupCount = 1;
	for ( const char* c = pattern; *c; c++ ) {
		if ( *c == '(' ) groupCount++;
	}
	matches = calloc( (size_t)groupCount, sizeof( regmatch_t ) );
}

ZRegExp::~ZRegExp() {
	// regfree is called only for a pattern that compiled, while the block itself is freed in
	// either case.
	if ( !compileError ) regfree( (regex_t*)compiled );
	free( compiled );
	free( matches );
	free( lastText );
}

int ZRegExp::test( const char* text ) {
	if ( !text ) text = "";
	// The new copy is made before the old one is freed, so text may point into lastText itself.
	// The copy is kept even when compiling failed.
	char* copy = strdup( text );
	free( lastText );
	lastText = copy;
	if ( compileError ) return 0;
	regmatch_t* m = (regmatch_t*)matches;
	// The offsets count from the start of lastText, which has the same characters as the text
	// passed in.
	if ( regexec( (regex_t*)compiled, lastText, (size_t)groupCount, m, 0 ) == 0 ) return 1;
	// After a failed search no group took part.
	for ( int i = 0; i < groupCount; i++ )
		m[i].rm_so = m[i].rm_eo = -1;
	return 0;
}

// The group's offsets, or 0 when it took no part (or does not exist).
static const regmatch_t* groupOf( const ZRegExp* re, int n ) {
	if ( !re->matches || !re->lastText || n < 0 || n >= re->groupCount ) return nullptr;
	const regmatch_t* m = (const regmatch_t*)re->matches + n;
	if ( m->rm_so < 0 || m->rm_eo < m->rm_so ) return nullptr;
	return m;
}

char* ZRegExp::get( int n ) {
	// The index moves before use, so the results of the previous three calls survive and the fifth
	// call overwrites the first.
	buffCycle = ( buffCycle + 1 ) % ZREGEXP_BUFFERS;
	return get( n, buffs[buffCycle], ZREGEXP_BUFFERSIZE );
}

char* ZRegExp::get( int n, char* buffer, int length ) {
	if ( !buffer || length <= 0 ) return buffer;
	const regmatch_t* m = groupOf( this, n );
	int len = m ? (int)( m->rm_eo - m->rm_so ) : 0;
	// Example: a 5,000-character group with length 4096 is cut to 4,095 characters plus the
	// terminator.
	if ( len > length - 1 ) len = length - 1;
	if ( len > 0 ) memcpy( buffer, lastText + m->rm_so, (size_t)len );
	buffer[len] = 0;
	return buffer;
}

int ZRegExp::getI( int n ) {
	// A missing group reads as the empty text, which atoi turns into 0.
	return atoi( get( n ) );
}

float ZRegExp::getF( int n ) {
	return (float)atof( get( n ) );
}

double ZRegExp::getD( int n ) {
	return atof( get( n ) );
}

int ZRegExp::getPos( int n ) {
	const regmatch_t* m = groupOf( this, n );
	return m ? (int)m->rm_so : -1;
}

int ZRegExp::getLen( int n ) {
	const regmatch_t* m = groupOf( this, n );
	return m ? (int)( m->rm_eo - m->rm_so ) : 0;
}

char* ZRegExp::getDup( int n ) {
	const regmatch_t* m = groupOf( this, n );
	if ( !m ) return strdup( "" );
	return strndup( lastText + m->rm_so, (size_t)( m->rm_eo - m->rm_so ) );
}
