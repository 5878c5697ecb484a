// zfilespec: splitting paths into their parts and building paths from parts.
// Every write into a field or work buffer is bounded by its 256 bytes.
#include "zfilespec.h"

#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// A static ring shared by every ZFileSpec and zFileSpecMake. Each string handed out stays intact
// only until the ring comes round to it again.
char ZFileSpec::workBuffers[ZFILESPEC_WORKBUFFERS][ZFILESPEC_FIELD];
int ZFileSpec::workBuffer = 0;

static int isSep( char c ) {
	return c == '/' || c == '\\';
}

// Copies len characters of src into a field, cut to fit, terminated.
static void fieldCopy( char* field, const char* src, size_t len ) {
	// Keeps one byte of the field for the terminator, so at most ZFILESPEC_FIELD - 1 characters
	// are kept.
	if ( len > ZFILESPEC_FIELD - 1 ) len = ZFILESPEC_FIELD - 1;
	memcpy( field, src, len );
	field[len] = 0;
}

// Appends len characters of src to a field, cut to fit.
static void fieldAppend( char* field, const char* src, size_t len ) {
	size_t have = strlen( field );
	// Cuts len to the room left after the field's current text, so the terminator still fits.
	if ( have + len > ZFILESPEC_FIELD - 1 ) len = ZFILESPEC_FIELD - 1 - have;
	memcpy( field + have, src, len );
	field[have + len] = 0;
}

static void fieldAppend( char* field, const char* src ) {
	fieldAppend( field, src, strlen( src ) );
}

static int endsWith( const char* text, char c ) {
	size_t len = strlen( text );
	return len > 0 && text[len - 1] == c;
}

// ----------------------------------------------------------------------------
// ZFileSpec
// ----------------------------------------------------------------------------

ZFileSpec::ZFileSpec() {
	set( nullptr, 1 );
}

ZFileSpec::ZFileSpec( const char* _path, int convert ) {
	path[0] = 0;
	set( _path, convert );
}

void ZFileSpec::set( const char* _path, int convert ) {
	// Parsing clears path before copying from _path, so passing the object's own buffer would wipe
	// the source; it is left as it is instead.
	if ( _path && _path == path ) return;
	path[0] = drive[0] = work[0] = file[0] = ext[0] = 0;
	for ( int i = 0; i < ZFILESPEC_MAXDIRS; i++ )
		dirs[i][0] = 0;
	if ( !_path ) return;

	fieldCopy( path, _path, strlen( _path ) );
	if ( convert ) convertSlashes( path, '/' );

	int numDirs = 0;
	// Components past the last slot stay together in the last one.
	auto addDir = [&]( const char* from, size_t len ) {
		if ( numDirs < ZFILESPEC_MAXDIRS )
			fieldCopy( dirs[numDirs++], from, len );
		else
			fieldAppend( dirs[ZFILESPEC_MAXDIRS - 1], from, len );
	};

	const char* s = path;
	// A doubled leading separator marks a network host. For "//host/share/f", drive becomes "host"
	// and parsing resumes at "/share/f".
	if ( isSep( s[0] ) && s[1] == s[0] ) {
		// A network host: the name up to the next separator is the drive.
		s += 2;
		const char* e = s;
		while ( *e && !isSep( *e ) )
			e++;
		fieldCopy( drive, s, (size_t)( e - s ) );
		s = e;
	}
	// A leading separator is a folder of its own, "/". isAbsolute tests dirs[0] for exactly this.
	if ( isSep( *s ) ) {
		addDir( s, 1 );
		s++;
	}
	const char* start = s;
	for ( ; *s; s++ ) {
		if ( isSep( *s ) ) {
			// Each folder keeps its trailing separator. "a/b/c.txt" gives dirs "a/" and "b/", file
			// "c" and ext "txt".
			addDir( start, (size_t)( s - start ) + 1 );
			start = s + 1;
		} else if ( *s == ':' ) {
			// Text up to a colon, colon included, becomes the drive: "C:foo" gives drive "C:" and
			// file "foo". A later colon replaces an earlier drive.
			fieldCopy( drive, start, (size_t)( s - start ) + 1 );
			start = s + 1;
		}
	}
	fieldCopy( file, start, strlen( start ) );
	// Only the last dot splits: "x.tar.gz" gives file "x.tar" and ext "gz", and ".rc" gives an
	// empty file with ext "rc".
	char* dot = strrchr( file, '.' );
	if ( dot ) {
		fieldCopy( ext, dot + 1, strlen( dot + 1 ) );
		*dot = 0;
	}
}

char* ZFileSpec::getDir( int i ) {
	if ( i >= 0 && i < ZFILESPEC_MAXDIRS ) return dirs[i];
	// -1 joins all folders. Any other index outside the slots gives an empty string.
	if ( i == -1 ) return getDirUpTo( ZFILESPEC_MAXDIRS - 1 );
	work[0] = 0;
	return work;
}

int ZFileSpec::getNumDirs() {
	int n = 0;
	while ( n < ZFILESPEC_MAXDIRS && dirs[n][0] )
		n++;
	return n;
}

char* ZFileSpec::getDirUpTo( int n ) {
	work[0] = 0;
	if ( n >= ZFILESPEC_MAXDIRS ) n = ZFILESPEC_MAXDIRS - 1;
	for ( int i = 0; i <= n; i++ )
		fieldAppend( work, dirs[i] );
	return work;
}

char* ZFileSpec::getFile( int withExt ) {
	// Without the extension this returns the field itself. With it, the result is built in work,
	// which the next getFile, getDir(-1) or getDirUpTo overwrites.
	if ( !withExt ) return file;
	fieldCopy( work, file, strlen( file ) );
	if ( ext[0] ) {
		fieldAppend( work, "." );
		fieldAppend( work, ext );
	}
	return work;
}

int ZFileSpec::isAbsolute() {
	return drive[0] || isSep( dirs[0][0] );
}

void ZFileSpec::makeAbsolute( int resolveDots ) {
	if ( isAbsolute() ) return;
	char cwd[PATH_MAX];
	if ( !getcwd( cwd, sizeof( cwd ) ) ) return;
	char full[PATH_MAX + ZFILESPEC_FIELD + 2];
	// full has room for the longest cwd plus the whole path. set then cuts the joined text to one
	// field.
	snprintf( full, sizeof( full ), "%s/%s", cwd, path );
	set( full, 1 );
	if ( resolveDots ) resolveDoubleDots( path );
}

void ZFileSpec::getCwd() {
	char cwd[PATH_MAX];
	if ( !getcwd( cwd, sizeof( cwd ) ) ) cwd[0] = 0;
	set( cwd, 1 );
}

time_t ZFileSpec::getTime() {
	struct stat st;
	// A path that cannot be stat'ed reports 0, the same as an empty file.
	if ( stat( path, &st ) != 0 ) return 0;
	return st.st_mtime;
}

long long ZFileSpec::getSize() {
	struct stat st;
	if ( stat( path, &st ) != 0 ) return 0;
	return (long long)st.st_size;
}

char* ZFileSpec::getNextWorkBuffer() {
	workBuffer = ( workBuffer + 1 ) % ZFILESPEC_WORKBUFFERS;
	memset( workBuffers[workBuffer], 0, ZFILESPEC_FIELD );
	return workBuffers[workBuffer];
}

// ----------------------------------------------------------------------------
// Building paths
// ----------------------------------------------------------------------------

// Removes leading characters c, and trailing ones (all of them, or all but the
// first character with keepFirst).
static char* trimChar( char* text, char c, int leading, int keepFirst ) {
	if ( leading )
		while ( *text == c )
			text++;
	size_t len = strlen( text );
	size_t least = keepFirst ? 1 : 0;
	// With keepFirst, "///" becomes "/" so a root survives, while "a//" becomes "a".
	while ( len > least && text[len - 1] == c )
		text[--len] = 0;
	return text;
}

// Takes pairs of a code and a text, ended by code 0: -1 drive, -2 folder, -3 name, -4 extension.
// For (-2,"docs",-3,"a",-4,"txt",0) the result is "./docs/a.txt". Any unknown or out-of-order code
// returns nullptr.
char* zFileSpecMake( int code, ... ) {
	char* out = ZFileSpec::getNextWorkBuffer();
	va_list ap;
	va_start( ap, code );
	int parts = 0;   // parts appended so far
	int folders = 0; // folder parts appended so far
	int last = 0;    // code of the previous part
	char buf[ZFILESPEC_FIELD];
	for ( ; code != 0; code = va_arg( ap, int ) ) {
		const char* text = va_arg( ap, const char* );
		fieldCopy( buf, text ? text : "", text ? strlen( text ) : 0 );
		convertSlashes( buf, '/' );
		char* p = buf;
		// Extensions may follow only a name or another extension, and nothing else may follow
		// them.
		int afterName = last == -3 || last == -4;
		if ( code == -1 ) {
			// A drive is accepted only as the first part. "C" gains a colon to become "C:"; a root
			// "/" does not.
			if ( parts > 0 ) break;
			trimChar( p, '/', 0, 1 );
			fieldAppend( out, p );
			if ( p[0] && p[0] != '/' && !endsWith( p, ':' ) ) fieldAppend( out, ":" );
		} else if ( code == -2 ) {
			if ( afterName ) break;
			// Leading slashes are trimmed only from the second folder on, so a first folder "/usr"
			// keeps its root.
			p = trimChar( p, '/', folders > 0, 1 );
			// A bare first folder or name gets "./", making the result explicitly relative.
			if ( parts == 0 && !strchr( p, '/' ) && !strchr( p, ':' ) )
				fieldAppend( out, "./" );
			else if ( out[0] && !endsWith( out, '/' ) && p[0] != '/' )
				fieldAppend( out, "/" );
			fieldAppend( out, p );
			if ( out[0] && !endsWith( out, '/' ) ) fieldAppend( out, "/" );
			folders++;
		} else if ( code == -3 ) {
			if ( afterName ) break;
			p = trimChar( p, '/', 1, 0 );
			if ( parts == 0 ) {
				if ( !strchr( p, '/' ) ) fieldAppend( out, "./" );
			} else if ( out[0] && !endsWith( out, '/' ) )
				fieldAppend( out, "/" );
			fieldAppend( out, p );
		} else if ( code == -4 ) {
			if ( !afterName ) break;
			p = trimChar( p, '.', 1, 0 );
			if ( p[0] ) {
				if ( !endsWith( out, '.' ) ) fieldAppend( out, "." );
				fieldAppend( out, p );
			}
		} else {
			break;
		}
		parts++;
		last = code;
	}
	va_end( ap );
	// After a break, code is nonzero and the remaining arguments are never read.
	return code == 0 ? out : nullptr;
}

char* convertSlashes( char* text, char ch ) {
	if ( !text ) return text;
	if ( !ch ) ch = '/';
	for ( char* c = text; *c; c++ ) {
		if ( isSep( *c ) ) *c = ch;
	}
	return text;
}

void stripTrailingSlashes( char* text ) {
	if ( text ) trimChar( text, '/', 0, 1 );
}

void resolveDoubleDots( char* text ) {
	if ( !text ) return;
	size_t from = 0;
	for ( ;; ) {
		char* dd = strstr( text + from, "../" );
		if ( !dd ) return;
		size_t p = (size_t)( dd - text );
		from = p + 3;
		// A "../" that does not start a component, or that has no folder to
		// remove before it (start of text, root, empty, "." or ".."), stays.
		if ( p == 0 || text[p - 1] != '/' ) continue;
		size_t q = p - 1;
		while ( q > 0 && text[q - 1] != '/' )
			q--;
		size_t nameLen = p - 1 - q;
		if ( nameLen == 0 ) continue;
		if ( nameLen == 1 && text[q] == '.' ) continue;
		if ( nameLen == 2 && text[q] == '.' && text[q + 1] == '.' ) continue;
		memmove( text + q, text + p + 3, strlen( text + p + 3 ) + 1 );
		// Scanning restarts from the beginning because a removal can expose a new pair:
		// "a/b/../../c" becomes "a/../c" and then "c".
		from = 0;
	}
}

int zFileSpecChdir( const char* path ) {
	return chdir( path );
}

static int hexValue( char c ) {
	if ( c >= '0' && c <= '9' ) return c - '0';
	if ( c >= 'a' && c <= 'f' ) return c - 'a' + 10;
	if ( c >= 'A' && c <= 'F' ) return c - 'A' + 10;
	// A character that is not a hex digit counts as 0.
	return 0;
}

void zFileSpecUnescapeHTTPURL( char* text ) {
	if ( !text ) return;
	char* w = text;
	for ( char* r = text; *r; ) {
		// A "%" without two characters behind it is copied as it is.
		if ( r[0] == '%' && r[1] && r[2] ) {
			*w++ = (char)( hexValue( r[1] ) * 16 + hexValue( r[2] ) );
			r += 3;
		} else {
			*w++ = *r++;
		}
	}
	*w = 0;
}
