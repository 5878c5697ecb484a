// wexutil: trimming, number formatting for exports and tables, path
// building and a numeric test.
//
// The routines that return texts use static result buffers: formatFloat four
// of 64 bytes in turn (a result stays valid for its next three calls), the
// others one buffer each (valid until the routine is called again). Every
// result is bounded by its buffer. These are main-thread routines.
#ifndef WEXUTIL_H
#define WEXUTIL_H

#define FF_BUFFERSIZE 64 // bytes of each formatFloat result buffer

// When non-zero, formatFloat ends its result with a tab instead of padding
// it to the width (set and cleared by the text export).
extern int FF_USETABS;

char* chompWhite( char* text );                       // removes trailing white space in place
char* chompWhiteLeading( char* text, int all );       // past the leading white space (with all 0 a tab stops)
char* chompWhiteLeadingTrailing( char* text );        // both of the above

// 1 when text is a plain decimal number (optional sign, digits with at most
// one point, optional exponent, no blanks); its value goes to *value when
// value is not null.
int isNumericValue( const char* text, double* value );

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

#endif
