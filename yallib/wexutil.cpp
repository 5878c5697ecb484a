// wexutil: trimming, number formatting, path building and a numeric test.
// Every result buffer is written with bounded copies; inputs too long for
// the fixed buffers are programming errors stopped by assertions.
#include "wexutil.h"

#include "zfilespec.h"
#include "zregexp.h"

#include <assert.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

int FF_USETABS = 0;

static ZRegExp numericValue( "^[-+]?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?$" );

#define FF_BUFFERS 4
static char formatFloatBuffers[FF_BUFFERS][FF_BUFFERSIZE];
static int formatFloatCycle = 0;
static char result[256];                  // getTail
static char addSubfolderResults[512];     // addSubfolder
static char replaceExtensionResults[512]; // replaceExtension
static char lowerStringResult[256];       // lowerString

// ----------------------------------------------------------------------------
// Trimming and the numeric test
// ----------------------------------------------------------------------------

char* chompWhite( char* text ) {
	if( !text ) return text;
	size_t len = strlen( text );
	while( len > 0 && isspace( (unsigned char)text[len - 1] ) ) text[--len] = 0;
	return text;
}

char* chompWhiteLeading( char* text, int all ) {
	if( !text ) return text;
	while( *text && isspace( (unsigned char)*text ) && ( all || *text != '\t' ) ) text++;
	return text;
}

char* chompWhiteLeadingTrailing( char* text ) {
	return chompWhiteLeading( chompWhite( text ), 1 );
}

int isNumericValue( const char* text, double* value ) {
	if( !text || !text[0] || !numericValue.test( text ) ) return 0;
	if( value ) *value = atof( text );
	return 1;
}

// ----------------------------------------------------------------------------
// formatFloat
// ----------------------------------------------------------------------------

char* formatFloat( double value, int digits, char format, int width, int leftAlign ) {
	formatFloatCycle = ( formatFloatCycle + 1 ) % FF_BUFFERS;
	char* out = formatFloatBuffers[formatFloatCycle];

	if( digits > 0 ) {
		// A double has at most 17 significant digits; more change nothing.
		if( digits > 40 ) digits = 40;
		char fmt[32], rounded[128];
		snprintf( fmt, sizeof( fmt ), "%%%d.%de", digits, digits - 1 );
		snprintf( rounded, sizeof( rounded ), fmt, value );
		value = atof( rounded );
	}

	// The longest text that still leaves room for the tab or the terminator.
	const size_t most = FF_BUFFERSIZE - 2;
	char text[512];
	if( format == 'g' ) snprintf( text, sizeof( text ), "%g", value );
	else if( format == 'e' ) snprintf( text, sizeof( text ), "%e", value );
	else snprintf( text, sizeof( text ), "%lf", value );
	// A fixed-point form too long for the buffer (huge values) is written in
	// the general form rather than cut into a wrong number.
	if( strlen( text ) > most ) snprintf( text, sizeof( text ), "%g", value );

	assert( width < FF_BUFFERSIZE && "Increase FF_BUFFERSIZE in formatFloat!" );
	if( width <= 0 ) snprintf( out, FF_BUFFERSIZE, "%s", text );
	else if( FF_USETABS ) snprintf( out, FF_BUFFERSIZE, "%s\t", text );
	else snprintf( out, FF_BUFFERSIZE, leftAlign ? "%-*s" : "%*s", width, text );
	return out;
}

// ----------------------------------------------------------------------------
// Paths and texts
// ----------------------------------------------------------------------------

char* getTail( const char* text, int n, int dots ) {
	int slen = (int)strlen( text );
	int len = n;
	assert( slen < 255 && len < 255 );
	if( len < 0 ) len = 0;
	if( slen <= len + 3 ) snprintf( result, sizeof( result ), "%s", text );
	else if( dots ) snprintf( result, sizeof( result ), "...%s", text + slen - ( len + 3 ) );
	else snprintf( result, sizeof( result ), "%s", text + slen - len );
	return result;
}

char* addSubfolder( const char* path, const char* subfolder, int create ) {
	ZFileSpec fs( path, 1 );
	char dirs[ZFILESPEC_FIELD];
	snprintf( dirs, sizeof( dirs ), "%s", fs.getDir( -1 ) );
	if( create ) {
		char* folder = zFileSpecMake( -1, fs.getDrive(), -2, dirs, -2, subfolder, 0 );
		if( folder ) mkdir( folder, 0777 );
	}
	char* made = zFileSpecMake( -1, fs.getDrive(), -2, dirs, -2, subfolder, -3, fs.getFile( 0 ), -4, fs.getExt(), 0 );
	snprintf( addSubfolderResults, sizeof( addSubfolderResults ), "%s", made ? made : "" );
	convertSlashes( addSubfolderResults, '/' );
	return addSubfolderResults;
}

char* replaceExtension( const char* filepath, const char* newExt, int lastOnly ) {
	assert( newExt && filepath && strlen( filepath ) + strlen( newExt ) < 512 );
	char* out = replaceExtensionResults;
	snprintf( out, sizeof( replaceExtensionResults ), "%s", filepath );
	for( int i = (int)strlen( out ) - 1; i >= 1; i-- ) {
		if( out[i] == '/' || out[i] == '\\' ) break;
		if( out[i] == '.' ) {
			out[i] = 0;
			if( lastOnly ) break;
		}
	}
	size_t len = strlen( out );
	snprintf( out + len, sizeof( replaceExtensionResults ) - len, "%s%s", newExt[0] == '.' ? "" : ".", newExt );
	return out;
}

char* lowerString( const char* s ) {
	assert( strlen( s ) < 256 );
	size_t i = 0;
	for( ; s[i]; i++ ) lowerStringResult[i] = (char)tolower( (unsigned char)s[i] );
	lowerStringResult[i] = 0;
	return lowerStringResult;
}
