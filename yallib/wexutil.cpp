// wexutil: trimming, number formatting, path building and a numeric test.
// Every result buffer is written with bounded copies; inputs too long for
// the fixed buffers are programming errors stopped by assertions.
#include "wexutil.h"

#include "zfilespec.h"
#include "zregexp.h"
#include "zvec.h"

#include <assert.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <cmath>
#include <string>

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
	if ( !text ) return text;
	size_t len = strlen( text );
	while ( len > 0 && isspace( (unsigned char)text[len - 1] ) )
		text[--len] = 0;
	return text;
}

char* chompWhiteLeading( char* text, int all ) {
	if ( !text ) return text;
	while ( *text && isspace( (unsigned char)*text ) && ( all || *text != '\t' ) )
		text++;
	return text;
}

char* chompWhiteLeadingTrailing( char* text ) {
	return chompWhiteLeading( chompWhite( text ), 1 );
}

int isNumericValue( const char* text, double* value ) {
	if ( !text || !text[0] || !numericValue.test( text ) ) return 0;
	if ( value ) *value = atof( text );
	return 1;
}

int readFiniteNumber( const char* text, double* value ) {
	if ( !text ) return 0;
	const char* b = text;
	while ( *b && isspace( (unsigned char)*b ) )
		b++;
	const char* e = b + strlen( b );
	while ( e > b && isspace( (unsigned char)e[-1] ) )
		e--;
	// The decimal form alone: strtod would also take "nan", "inf" and hexadecimal.
	const char* p = b;
	if ( p < e && ( *p == '-' || *p == '+' ) ) p++;
	int digits = 0;
	while ( p < e && isdigit( (unsigned char)*p ) )
		p++, digits++;
	if ( p < e && *p == '.' ) {
		p++;
		while ( p < e && isdigit( (unsigned char)*p ) )
			p++, digits++;
	}
	if ( !digits ) return 0;
	if ( p < e && ( *p == 'e' || *p == 'E' ) ) {
		p++;
		if ( p < e && ( *p == '-' || *p == '+' ) ) p++;
		int expDigits = 0;
		while ( p < e && isdigit( (unsigned char)*p ) )
			p++, expDigits++;
		if ( !expDigits ) return 0;
	}
	if ( p != e ) return 0;
	double v = strtod( std::string( b, e ).c_str(), nullptr );
	if ( !std::isfinite( v ) ) return 0;
	if ( value ) *value = v;
	return 1;
}

std::string exportNumberText( double v ) {
	if ( std::isnan( v ) ) return "NaN";
	if ( std::isinf( v ) ) return v > 0 ? "inf" : "-inf";
	char buf[64];
	snprintf( buf, sizeof( buf ), "%.10g", v );
	return buf;
}

std::string exportFloatText( float v ) {
	if ( !std::isfinite( v ) ) return exportNumberText( (double)v );
	// The fewest digits that read back as this float (nine always do).
	char buf[64];
	for ( int digits = 6; digits <= 9; digits++ ) {
		snprintf( buf, sizeof( buf ), "%.*g", digits, (double)v );
		if ( strtof( buf, nullptr ) == v ) break;
	}
	return buf;
}

// ----------------------------------------------------------------------------
// formatFloat
// ----------------------------------------------------------------------------

char* formatFloat( double value, int digits, char format, int width, int leftAlign ) {
	formatFloatCycle = ( formatFloatCycle + 1 ) % FF_BUFFERS;
	char* out = formatFloatBuffers[formatFloatCycle];

	if ( digits > 0 ) {
		// A double has at most 17 significant digits; more change nothing.
		if ( digits > 40 ) digits = 40;
		char fmt[32], rounded[128];
		snprintf( fmt, sizeof( fmt ), "%%%d.%de", digits, digits - 1 );
		snprintf( rounded, sizeof( rounded ), fmt, value );
		value = atof( rounded );
	}

	// The longest text that still leaves room for the tab or the terminator.
	const size_t most = FF_BUFFERSIZE - 2;
	char text[512];
	if ( format == 'g' )
		snprintf( text, sizeof( text ), "%g", value );
	else if ( format == 'e' )
		snprintf( text, sizeof( text ), "%e", value );
	else
		snprintf( text, sizeof( text ), "%lf", value );
	// A fixed-point form too long for the buffer (huge values) is written in
	// the general form rather than cut into a wrong number.
	if ( strlen( text ) > most ) snprintf( text, sizeof( text ), "%g", value );

	assert( width < FF_BUFFERSIZE && "Increase FF_BUFFERSIZE in formatFloat!" );
	if ( width <= 0 || FF_USETABS ) {
		// text holds at most `most` characters here: room for a tab and the terminator.
		size_t len = strlen( text );
		if ( len > most ) len = most;
		memcpy( out, text, len );
		if ( width > 0 ) out[len++] = '\t';
		out[len] = 0;
	} else
		snprintf( out, FF_BUFFERSIZE, leftAlign ? "%-*s" : "%*s", width, text );
	return out;
}

// ----------------------------------------------------------------------------
// Paths and texts
// ----------------------------------------------------------------------------

char* getTail( const char* text, int n, int dots ) {
	int slen = (int)strlen( text );
	int len = n;
	assert( slen < 255 && len < 255 );
	if ( len < 0 ) len = 0;
	if ( slen <= len + 3 )
		snprintf( result, sizeof( result ), "%s", text );
	else if ( dots )
		snprintf( result, sizeof( result ), "...%s", text + slen - ( len + 3 ) );
	else
		snprintf( result, sizeof( result ), "%s", text + slen - len );
	return result;
}

char* addSubfolder( const char* path, const char* subfolder, int create ) {
	ZFileSpec fs( path, 1 );
	char dirs[ZFILESPEC_FIELD];
	snprintf( dirs, sizeof( dirs ), "%s", fs.getDir( -1 ) );
	if ( create ) {
		char* folder = zFileSpecMake( -1, fs.getDrive(), -2, dirs, -2, subfolder, 0 );
		if ( folder ) mkdir( folder, 0777 );
	}
	char* made =
	    zFileSpecMake( -1, fs.getDrive(), -2, dirs, -2, subfolder, -3, fs.getFile( 0 ), -4, fs.getExt(), 0 );
	snprintf( addSubfolderResults, sizeof( addSubfolderResults ), "%s", made ? made : "" );
	convertSlashes( addSubfolderResults, '/' );
	return addSubfolderResults;
}

char* replaceExtension( const char* filepath, const char* newExt, int lastOnly ) {
	assert( newExt && filepath && strlen( filepath ) + strlen( newExt ) < 512 );
	char* out = replaceExtensionResults;
	snprintf( out, sizeof( replaceExtensionResults ), "%s", filepath );
	for ( int i = (int)strlen( out ) - 1; i >= 1; i-- ) {
		if ( out[i] == '/' || out[i] == '\\' ) break;
		if ( out[i] == '.' ) {
			out[i] = 0;
			if ( lastOnly ) break;
		}
	}
	size_t len = strlen( out );
	snprintf( out + len, sizeof( replaceExtensionResults ) - len, "%s%s", newExt[0] == '.' ? "" : ".",
	          newExt );
	return out;
}

char* lowerString( const char* s ) {
	assert( strlen( s ) < 256 );
	size_t i = 0;
	for ( ; s[i]; i++ )
		lowerStringResult[i] = (char)tolower( (unsigned char)s[i] );
	lowerStringResult[i] = 0;
	return lowerStringResult;
}

// ----------------------------------------------------------------------------
// Plot colours and the spectral ramp
// ----------------------------------------------------------------------------

const unsigned char plotColors[12][3] = {
    { 255, 0, 0 }, { 0, 255, 0 },     { 0, 0, 255 },   { 255, 255, 0 },  { 0, 255, 255 },   { 255, 0, 255 },
    { 0, 170, 0 }, { 153, 102, 255 }, { 255, 102, 0 }, { 51, 153, 255 }, { 255, 153, 255 }, { 0, 153, 102 },
};

const unsigned char plotColorsDark[12][3] = {
    { 187, 0, 0 }, { 0, 187, 0 },   { 0, 0, 187 },  { 187, 187, 0 }, { 0, 187, 187 },  { 187, 0, 187 },
    { 0, 102, 0 }, { 102, 0, 187 }, { 187, 34, 0 }, { 0, 102, 204 }, { 255, 51, 255 }, { 0, 102, 102 },
};

float spectralColors[208][3];
int spectralColorsCount = 0;

static float color3fv[3]; // getPlotColor3fv's result

const unsigned char* getPlotColorPtr( int index, int dark ) {
	int i = index % 12;
	if ( i < 0 ) i += 12; // callers pass indices of 0 or more; a negative one wraps the same way
	return dark ? plotColorsDark[i] : plotColors[i];
}

int getPlotColorI( int index, int alpha, int dark ) {
	const unsigned char* c = getPlotColorPtr( index, dark );
	unsigned word =
	    (unsigned)c[0] << 24 | (unsigned)c[1] << 16 | (unsigned)c[2] << 8 | ( (unsigned)alpha & 0xffu );
	return (int)word;
}

float* getPlotColor3fv( int index, int dark ) {
	const unsigned char* c = getPlotColorPtr( index, dark );
	for ( int k = 0; k < 3; k++ )
		color3fv[k] = (float)c[k] / 255.0f;
	return color3fv;
}

void getPlotColorFVec4( int index, FVec4& out, float alpha, int dark ) {
	const unsigned char* c = getPlotColorPtr( index, dark );
	out = FVec4( (float)c[0] / 255.0f, (float)c[1] / 255.0f, (float)c[2] / 255.0f, alpha );
}

// Four segments of 52 entries; in each, one component of the running colour
// moves by 1/51 after every entry (single-precision sums held within [0, 1]).
static void spectralBuild() {
	const int moving[4] = { 1, 0, 2, 1 }; // green rises, red falls, blue rises, green falls
	const float direction[4] = { 1, -1, 1, -1 };
	const float delta = 1.0f / 51.0f;
	float c[3] = { 1, 0, 0 };
	int k = 0;
	for ( int seg = 0; seg < 4; seg++ ) {
		for ( int e = 0; e < 52; e++, k++ ) {
			for ( int i = 0; i < 3; i++ )
				spectralColors[k][i] = c[i];
			float& m = c[moving[seg]];
			m += direction[seg] * delta;
			if ( m > 1.0f ) m = 1.0f;
			if ( m < 0.0f ) m = 0.0f;
		}
	}
	spectralColorsCount = k;
}

void getSpectralRGB( float value, FVec3& out, float mid, int gray, int offset, int step ) {
	if ( spectralColorsCount == 0 ) spectralBuild();
	if ( value < 0.0f ) value = 0.0f;
	if ( value > 1.0f ) value = 1.0f;
	const float count = 208.0f;
	float nf;
	if ( mid <= 0.0f )
		nf = value * ( count - 1.0f );
	else if ( value <= 0.95f * mid )
		nf = value / mid * (float)( 51 - offset );
	else if ( value >= 1.05f * mid )
		nf = (float)( offset + 51 ) + ( count - (float)offset - 52.0f ) * ( value - mid ) / ( 1.0f - mid );
	else
		nf = 51.0f;
	// an offset outside 0 … 51 (or a not-a-number value) would index beyond the ramp
	if ( !( nf >= 0.0f ) ) nf = 0.0f;
	if ( nf > count - 1.0f ) nf = count - 1.0f;
	int n = (int)nf; // truncates toward zero
	if ( step < 1 ) step = 1;
	n -= n % step;
	if ( gray ) {
		float level = 1.0f - (float)n / count;
		out = FVec3( level, level, level );
	} else {
		out = FVec3( spectralColors[n][0], spectralColors[n][1], spectralColors[n][2] );
	}
}
