// ztmpstr: a temporary printf-formatted text held in the object itself.
//
// A ZTmpStr lives on the stack and holds one terminated text of at most
// 1,023 characters; it converts to its text wherever one is expected. The
// formats it is given are the program's own (outside text goes in through
// "%s"); a text that would not fit is a programming error and stops the
// program through the assertion report, never an overrun.
#ifndef ZTMPSTR_H
#define ZTMPSTR_H

#define ZTMPSTR_SIZE 1024

#define ZTMPSTR_PRINTF( f, a ) __attribute__( ( format( printf, f, a ) ) )

struct ZTmpStr {
	char s[ZTMPSTR_SIZE]; // the text, terminated

	ZTmpStr() { s[0] = 0; }
	ZTmpStr( const char* fmt, ... ) ZTMPSTR_PRINTF( 2, 3 );

	// The text becomes the formatting of the arguments (unchanged when fmt
	// is the object's own text).
	ZTmpStr& set( const char* fmt, ... ) ZTMPSTR_PRINTF( 2, 3 );
	// Formats behind the current end (nothing when fmt is that very end).
	ZTmpStr& append( const char* fmt, ... ) ZTMPSTR_PRINTF( 2, 3 );

	int getLen();
	ZTmpStr& allCaps(); // upper-cases every character
	ZTmpStr& cap();     // upper-cases the first alphabetic character

	operator char*() { return s; }
	operator const char*() const { return s; }
};

#endif
