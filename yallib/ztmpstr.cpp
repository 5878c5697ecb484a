// ztmpstr: temporary formatted texts. Formatting is bounded by the buffer;
// a result that would not fit ends the program through the assertion report
// with the buffer's size rule as the failed expression.
#include "ztmpstr.h"

#include <assert.h>
#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Formats into dst (room bytes); a text that needs more room is fatal.
static void formatInto( char* dst, size_t room, const char* expression, const char* fmt, va_list ap ) {
	int n = vsnprintf( dst, room, fmt, ap );
	if ( n < 0 || (size_t)n >= room ) __assert_fail( expression, __FILE__, __LINE__, __PRETTY_FUNCTION__ );
}

ZTmpStr::ZTmpStr( const char* fmt, ... ) {
	s[0] = 0;
	va_list ap;
	va_start( ap, fmt );
	formatInto( s, sizeof( s ), "strlen(s)<1024", fmt, ap );
	va_end( ap );
}

ZTmpStr& ZTmpStr::set( const char* fmt, ... ) {
	if ( fmt == s ) return *this;
	// The arguments may point into this text: format aside, then copy.
	char t[ZTMPSTR_SIZE];
	va_list ap;
	va_start( ap, fmt );
	formatInto( t, sizeof( t ), "strlen(s)<1024", fmt, ap );
	va_end( ap );
	memcpy( s, t, strlen( t ) + 1 );
	return *this;
}

ZTmpStr& ZTmpStr::append( const char* fmt, ... ) {
	size_t len = strlen( s );
	if ( fmt == s + len ) return *this;
	char t[ZTMPSTR_SIZE];
	va_list ap;
	va_start( ap, fmt );
	formatInto( t, sizeof( t ) - len, "strlen(s+strlen(s))<1024-strlen(s)", fmt, ap );
	va_end( ap );
	memcpy( s + len, t, strlen( t ) + 1 );
	return *this;
}

int ZTmpStr::getLen() {
	return (int)strlen( s );
}

ZTmpStr& ZTmpStr::allCaps() {
	for ( char* c = s; *c; c++ )
		*c = (char)toupper( (unsigned char)*c );
	return *this;
}

ZTmpStr& ZTmpStr::cap() {
	for ( char* c = s; *c; c++ ) {
		if ( isalpha( (unsigned char)*c ) ) {
			*c = (char)toupper( (unsigned char)*c );
			break;
		}
	}
	return *this;
}
