// wexutil: trimming, number formatting for exports and tables, path
// building, a numeric test, and the plot colours with the spectral ramp.
//
// The routines that return texts use static result buffers: formatFloat four
// of 64 bytes in turn (a result stays valid for its next three calls), the
// others one buffer each (valid until the routine is called again). Every
// result is bounded by its buffer; exportNumberText returns a string of its
// own. These are main-thread routines.
#ifndef WEXUTIL_H
#define WEXUTIL_H

#include <string>

#define FF_BUFFERSIZE 64 // bytes of each formatFloat result buffer

// When non-zero, formatFloat ends its result with a tab instead of padding
// it to the width (set and cleared by the text export).
extern int FF_USETABS;

char* chompWhite( char* text );                 // removes trailing white space in place
char* chompWhiteLeading( char* text, int all ); // past the leading white space (with all 0 a tab stops)
char* chompWhiteLeadingTrailing( char* text );  // both of the above

// 1 when text is a plain decimal number (optional sign, digits with at most
// one point, optional exponent, no blanks); its value goes to *value when
// value is not null.
int isNumericValue( const char* text, double* value );

// 1 when text, white space around it aside, is a decimal number (optional
// sign, digits with at most one point, optional exponent; "5." and ".5"
// both read) whose value is finite; the value goes to *value when value is
// not null. "nan", "inf", hexadecimal, an empty or blank text and a number
// too large for a double are refused (0, *value untouched). The reader of
// every typed value.
int readFiniteNumber( const char* text, double* value );

// v as a text export writes a number: ten significant digits in the
// general form ("%.10g", which reads back to at least nine, however small
// or large v is), "NaN" for any not-a-number (printf would write "-nan"
// for some), "inf" and "-inf" for the infinities; the text import reads
// every one of them back. At most 17 characters.
std::string exportNumberText( double v );
// A float the same way, in the fewest digits (6 to 9) that read back as
// exactly that float, so that 1.1f is "1.1", not its double's 10 digits.
std::string exportFloatText( float v );

// value rounded to digits significant digits (none when digits <= 0),
// printed with "%g" (format 'g'), "%e" ('e') or "%lf" (anything else), and
// padded with blanks to width (right-aligned unless leftAlign; no padding
// for width <= 0). A width of FF_BUFFERSIZE or more is a programming error.
char* formatFloat( double value, int digits, char format, int width, int leftAlign );

// The last n characters of text, or "..." and its last n + 3 with dots; a
// text of at most n + 3 characters comes back whole.
char* getTail( const char* text, int n, int dots );
// path with subfolder inserted between its folder part and its file name;
// with create the folder is made first.
char* addSubfolder( const char* path, const char* subfolder, int create );
// path with its extension (lastOnly: from the file name's last "."; else
// from its first) replaced by newExt.
char* replaceExtension( const char* filepath, const char* newExt, int lastOnly );
char* lowerString( const char* s ); // a lower-case copy

// ----------------------------------------------------------------------------
// Plot colours and the spectral ramp
// ----------------------------------------------------------------------------
// Curves, observables and series take their colours by index from twelve
// constant RGB triples (normal and dark); index is taken modulo 12 and dark
// non-zero selects the dark table. The spectral ramp maps a value in [0, 1]
// to 208 colours from red through yellow, green and cyan to blue, built on
// the first getSpectralRGB call. Main-thread routines.

struct FVec3;
struct FVec4;

extern const unsigned char plotColors[12][3];     // R, G, B bytes
extern const unsigned char plotColorsDark[12][3]; // R, G, B bytes
extern float spectralColors[208][3];              // the ramp, R, G, B in [0, 1]
extern int spectralColorsCount;                   // 0 until the ramp is built, then 208

const unsigned char* getPlotColorPtr( int index, int dark ); // the colour's three bytes
int getPlotColorI( int index, int alpha, int dark );         // packed with the low 8 bits of alpha
float* getPlotColor3fv( int index, int dark );               // R, G, B / 255, valid until the next call
void getPlotColorFVec4( int index, FVec4& out, float alpha, int dark );

// The ramp colour (or, with gray, a grey level) for value into out. mid > 0
// splits the ramp: values below it use the red-to-yellow entries, values
// within 5 % of it show yellow, values above use yellow to blue; offset widens
// the gap on both sides. step > 1 gives bands of step entries.
void getSpectralRGB( float value, FVec3& out, float mid, int gray, int offset, int step );

#endif
