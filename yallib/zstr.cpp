// zstr: linked lists of heap texts and the functions that split, join,
// replace, read and print them.
#include "zstr.h"

#include "zregexp.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

// A heap copy of the first len characters of text (len < 0: all of it; the
// copy stops early at the text's end), or null for len 0 or a null text.
static char* copyText( const char* text, int len ) {
	// strnlen stops at the terminator, so a len longer than the text is harmless: copyText("ab",
	// 5) gives "ab". An empty text with len < 0 gives a heap "", not null.
	if ( !text || len == 0 ) return nullptr;
	size_t n = len < 0 ? strlen( text ) : strnlen( text, (size_t)len );
	return strndup( text, n );
}

// ----------------------------------------------------------------------------
// ZStr nodes
// ----------------------------------------------------------------------------

ZStr::ZStr( const char* text, int len ) {
	next = nullptr;
	s = copyText( text, len );
}

ZStr::~ZStr() {
	free( s );
}

void ZStr::set( const char* text, int len ) {
	// The text is copied before s is freed, so it may point into s itself, as in set(s + 1).
	char* copy = copyText( text, len );
	free( s );
	s = copy;
}

ZStr* ZStr::get( int n ) {
	if ( n < 0 ) return nullptr;
	ZStr* node = this;
	// Walks n links; the result is null once the list runs out, for example get(3) on a two-node
	// list.
	for ( ; node && n > 0; n-- )
		node = node->next;
	return node;
}

const char* ZStr::getS( int n ) {
	ZStr* node = get( n );
	return node && node->s ? node->s : "";
}

int ZStr::is( int n, const char* text ) {
	// A null text gives 0 even when the node's own text is empty.
	return text && !strcmp( getS( n ), text );
}

int ZStr::contains( int n, const char* text ) {
	return text && strstr( getS( n ), text ) != nullptr;
}

int ZStr::getI( int n ) {
	const char* t = getS( n );
	// Only the lowercase "0x" prefix selects base 16: "0xff" gives 255, while "0XFF" is read in
	// base 10 and stops after the "0", giving 0.
	if ( t[0] == '0' && t[1] == 'x' ) return (int)strtoul( t, nullptr, 16 );
	return (int)strtol( t, nullptr, 10 );
}

float ZStr::getF( int n ) {
	return (float)atof( getS( n ) );
}

double ZStr::getD( int n ) {
	return atof( getS( n ) );
}

void ZStr::appendS( const char* text, int len ) {
	char* add = copyText( text, len );
	// A null text or len 0 leaves the node unchanged.
	if ( !add ) return;
	size_t have = s ? strlen( s ) : 0, more = strlen( add );
	char* grown = (char*)malloc( have + more + 1 );
	// The old text is copied into the new block before the old block is freed, so text may alias
	// s.
	memcpy( grown, s ? s : "", have );
	memcpy( grown + have, add, more + 1 );
	free( s );
	free( add );
	s = grown;
}

void ZStr::prependS( const char* text, int len ) {
	char* add = copyText( text, len );
	if ( !add ) return;
	size_t have = s ? strlen( s ) : 0, more = strlen( add );
	char* grown = (char*)malloc( have + more + 1 );
	memcpy( grown, add, more );
	// This copies have + 1 bytes to bring s's terminator along; when s is null it copies the
	// terminator of "".
	memcpy( grown + more, s ? s : "", have + 1 );
	free( s );
	free( add );
	s = grown;
}

int ZStr::getLen() {
	return s ? (int)strlen( s ) : 0;
}

// ----------------------------------------------------------------------------
// Lists
// ----------------------------------------------------------------------------

void zStrDelete( ZStr* list ) {
	while ( list ) {
		// next is read before the node is deleted.
		ZStr* next = list->next;
		delete list;
		list = next;
	}
}

int zStrCount( ZStr* list ) {
	int n = 0;
	for ( ; list; list = list->next )
		n++;
	return n;
}

static ZStr* lastNode( ZStr* list ) {
	while ( list && list->next )
		list = list->next;
	return list;
}

ZStr* zStrAppendS( ZStr*& list, const char* text, int len ) {
	ZStr* node = new ZStr( text, len );
	// zStrAppendList walks the whole list, so each append costs time in proportion to the list's
	// length.
	zStrAppendList( list, node );
	return node;
}

ZStr* zStrPrependS( ZStr*& list, const char* text, int len ) {
	ZStr* node = new ZStr( text, len );
	node->next = list;
	list = node;
	return node;
}

ZStr* zStrAppendList( ZStr*& list, ZStr* other ) {
	ZStr* last = lastNode( list );
	// When list is empty, other becomes the list and the return is null.
	if ( last )
		last->next = other;
	else
		list = other;
	return last;
}

ZStr* zStrPrependList( ZStr*& list, ZStr* other ) {
	// A null other leaves list unchanged.
	if ( !other ) return nullptr;
	ZStr* last = lastNode( other );
	last->next = list;
	list = other;
	return last;
}

// ----------------------------------------------------------------------------
// Splitting, joining, replacing
// ----------------------------------------------------------------------------

ZStr* zStrSplit( const char* regexp, const char* text ) {
	// The compiled expression lives only for this call.
	ZRegExp re( regexp );
	return zStrSplitByRegExpPtr( &re, text );
}

ZStr* zStrSplitByRegExpPtr( ZRegExp* regexp, const char* text ) {
	// A null text gives one node with a null text, not an empty list.
	if ( !text ) return new ZStr( nullptr );
	ZStr* list = nullptr;
	const char* p = text;
	// Each test searches from p and copies it, so getPos is relative to p.
	while ( regexp->test( p ) ) {
		int pos = regexp->getPos( 0 ), len = regexp->getLen( 0 );
		// An empty match would leave p where it is forever, so splitting stops and the rest
		// becomes the last node; a pattern that matches empty at the start leaves the whole text
		// as one node.
		if ( len == 0 ) break;
		// A match at pos 0 gives copyText length 0, so the node holds a null text for the empty
		// field.
		zStrAppendS( list, p, pos );
		p += pos + len;
	}
	zStrAppendS( list, p, -1 );
	return list;
}

ZStr* zStrSplitByChar( char ch, const char* text ) {
	if ( !text ) return new ZStr( nullptr );
	ZStr* list = nullptr;
	const char* start = text;
	// Example: ',' on "a,,b" gives "a", null, "b"; "a," gives "a", null; "" gives a single null
	// node.
	for ( const char* c = text;; c++ ) {
		if ( *c == ch || !*c ) {
			zStrAppendS( list, start, (int)( c - start ) );
			start = c + 1;
		}
		if ( !*c ) break;
	}
	return list;
}

char* zStrJoin( const char* separator, ZStr* list ) {
	if ( !separator ) separator = "";
	// total starts at 1 for the terminator, and a separator is counted only between nodes. An
	// empty list gives a heap "".
	size_t sepLen = strlen( separator ), total = 1;
	for ( ZStr* n = list; n; n = n->next )
		total += (size_t)n->getLen() + ( n->next ? sepLen : 0 );
	char* out = (char*)malloc( total );
	char* w = out;
	for ( ZStr* n = list; n; n = n->next ) {
		size_t len = (size_t)n->getLen();
		memcpy( w, n->getS( 0 ), len );
		w += len;
		if ( n->next ) {
			memcpy( w, separator, sepLen );
			w += sepLen;
		}
	}
	*w = 0;
	return out;
}

// A growable heap text for building replacements.
struct ZStrBuild {
	char* text = nullptr;
	size_t len = 0, room = 0;
	void add( const char* s, size_t n ) {
		// The block grows to twice the needed size, and the text stays terminated after every add.
		if ( len + n + 1 > room ) {
			room = ( len + n + 1 ) * 2;
			text = (char*)realloc( text, room );
		}
		memcpy( text + len, s, n );
		len += n;
		text[len] = 0;
	}
};

ZStr* zStrReplace( ZStr* list, const char* regexp, const char* replacement ) {
	ZRegExp re( regexp );
	if ( !replacement ) replacement = "";
	size_t replacementLen = strlen( replacement );
	for ( ZStr* node = list; node; node = node->next ) {
		// Nodes with a null text are skipped and stay null.
		if ( !node->s ) continue;
		ZStrBuild out;
		// Allocates at once so out.text is a non-null heap text even when the result is empty.
		out.add( "", 0 );
		const char* p = node->s;
		while ( re.test( p ) ) {
			int pos = re.getPos( 0 ), len = re.getLen( 0 );
			// An empty match stops here, as in splitting, and the rest is copied unchanged.
			if ( len == 0 ) break;
			out.add( p, (size_t)pos );
			out.add( replacement, replacementLen );
			p += pos + len;
		}
		out.add( p, strlen( p ) );
		free( node->s );
		// The node takes ownership of the built block.
		node->s = out.text;
	}
	return list;
}

char* zStrEscapeQuote( const char* text ) {
	if ( !text ) text = "";
	// The worst case escapes every character: 2n characters plus the terminator.
	char* out = (char*)malloc( strlen( text ) * 2 + 1 );
	char* w = out;
	for ( const char* c = text; *c; c++ ) {
		if ( *c == '\'' || *c == '"' ) *w++ = '\\';
		*w++ = *c;
	}
	*w = 0;
	return out;
}

void zStrChomp( char* text ) {
	if ( !text ) return;
	size_t len = strlen( text );
	// len > 1 keeps the first character even when it is a line end: "\n" stays "\n", while "a\r\n"
	// becomes "a".
	while ( len > 1 && ( text[len - 1] == '\r' || text[len - 1] == '\n' ) )
		text[--len] = 0;
}

// ----------------------------------------------------------------------------
// Files and printing
// ----------------------------------------------------------------------------

ZStr* zStrReadFile( const char* path, const char* endLine ) {
	FILE* f = path ? fopen( path, "rb" ) : nullptr;
	if ( !f ) return nullptr;
	// fgets returns a longer line in pieces, and each piece becomes its own node.
	const size_t lineSize = 65536;
	char* line = (char*)malloc( lineSize );
	ZStr* list = nullptr;
	ZStr* last = nullptr;
	while ( fgets( line, (int)lineSize, f ) ) {
		// The line is cut at its first CR wherever it is, dropping everything after it, including
		// the "\n".
		char* cr = strchr( line, '\r' );
		if ( cr )
			*cr = 0;
		else {
			size_t len = strlen( line );
			if ( len > 0 && line[len - 1] == '\n' ) line[len - 1] = 0;
		}
		// endLine is compared after the line end is removed, and the matching line is not kept.
		if ( endLine && !strcmp( line, endLine ) ) break;
		ZStr* node = new ZStr( line, -1 );
		// The tail pointer makes each append constant-time.
		if ( last )
			last->next = node;
		else
			list = node;
		last = node;
	}
	free( line );
	fclose( f );
	return list;
}

int zStrReadWholeFile( const char* path, std::string& text ) {
	// text is appended to, not cleared; after a read error, the bytes already read stay in it.
	FILE* f = fopen( path, "rb" );
	if ( !f ) return 0;
	char buf[4096];
	size_t n;
	while ( ( n = fread( buf, 1, sizeof( buf ), f ) ) > 0 )
		text.append( buf, n );
	// fread returns 0 at both end of file and error, and ferror tells the two apart.
	int ok = !ferror( f );
	fclose( f );
	return ok;
}

void zStrPrint( ZStr* list, const char* separator ) {
	for ( ; list; list = list->next )
		printf( "%s%s", list->getS( 0 ), separator ? separator : "" );
}

void zStrToLower( char* text ) {
	// The cast keeps tolower's argument non-negative for characters above 127.
	for ( char* c = text; c && *c; c++ )
		*c = (char)tolower( (unsigned char)*c );
}

void zStrStripWhitespaceFrontAndBack( char* text ) {
	if ( !text ) return;
	char* w = text;
	// Removes every space, tab, newline and CR anywhere in the text, not only at the ends: " a b "
	// becomes "ab".
	for ( char* r = text; *r; r++ ) {
		if ( *r != ' ' && *r != '\t' && *r != '\n' && *r != '\r' ) *w++ = *r;
	}
	*w = 0;
}

static int compareIgnoreCase( const void* a, const void* b ) {
	const char* x = *(char* const*)a;
	const char* y = *(char* const*)b;
	// Null entries sort as the empty text.
	return strcasecmp( x ? x : "", y ? y : "" );
}

void zStrSortStrVectorIgnoreCase( char** texts, int count ) {
	if ( texts && count > 1 ) qsort( texts, (size_t)count, sizeof( char* ), compareIgnoreCase );
}

std::string zStrFormatV( const char* fmt, va_list args ) {
	va_list again;
	// The first vsnprintf consumes args, so the second needs its own copy.
	va_copy( again, args );
	// With a null buffer, vsnprintf only measures the output.
	int n = vsnprintf( nullptr, 0, fmt, args );
	std::string out;
	if ( n > 0 ) {
		// The extra byte gives vsnprintf room for its terminator, and the resize after it trims
		// the string back to n. n <= 0, whether an empty result or an error, gives an empty
		// string.
		out.resize( (size_t)n + 1 );
		vsnprintf( &out[0], (size_t)n + 1, fmt, again );
		out.resize( (size_t)n );
	}
	va_end( again );
	return out;
}
