// zfilespec: splitting paths into their parts and building paths from parts.
//
// A ZFileSpec is a value object of fixed 256-byte text fields: the path, its
// drive, up to 64 folder components (each kept with its ending separator; an
// absolute path's first component is the separator alone), the file name and
// the extension (without its "."). Every field always holds a terminated text
// within its 256 bytes: overlong paths are cut at 255 characters, and
// components past the 64th are kept together in the last component, so the
// folder part of a path with very many folders is still whole.
//
// zFileSpecMake and the composing getters return texts in shared buffers:
// zFileSpecMake in one of 16 work buffers taken in turn (valid for the next
// 15 calls), getDir(-1)/getDirUpTo/getFile(1) in the spec's own `work`.
// These are main-thread routines.
#ifndef ZFILESPEC_H
#define ZFILESPEC_H

#include <time.h>

#define ZFILESPEC_FIELD 256  // bytes of every text field
#define ZFILESPEC_MAXDIRS 64 // folder components kept
#define ZFILESPEC_WORKBUFFERS 16

struct ZFileSpec {
	char path[ZFILESPEC_FIELD];                    // the path text (at most 255 characters)
	char drive[ZFILESPEC_FIELD];                   // "C:" or a network host name; empty otherwise
	char work[ZFILESPEC_FIELD];                    // composed results of the getters
	char dirs[ZFILESPEC_MAXDIRS][ZFILESPEC_FIELD]; // folder components with their separators
	char file[ZFILESPEC_FIELD];                    // file name without extension
	char ext[ZFILESPEC_FIELD];                     // extension without its "."

	static char workBuffers[ZFILESPEC_WORKBUFFERS][ZFILESPEC_FIELD]; // results of zFileSpecMake
	static int workBuffer;                                           // index of the last buffer handed out

	ZFileSpec();
	ZFileSpec( const char* _path, int convert = 1 );

	// Clears and parses the path; with convert every backslash becomes "/"
	// first. Setting the spec's own path field does nothing.
	void set( const char* _path, int convert = 1 );

	char* getDrive() { return drive; }
	char* getExt() { return ext; }
	// Component i (0..63); -1: all components joined; else the empty text.
	char* getDir( int i );
	int getNumDirs();
	char* getDirUpTo( int n ); // components 0..n joined
	char* getFile( int withExt = 0 );

	int isAbsolute();
	int isRelative() { return !isAbsolute(); }
	void makeAbsolute( int resolveDots = 0 );
	void makeRelative() {}
	void getCwd();

	time_t getTime();    // modification time in seconds; 0 when it cannot be examined
	long long getSize(); // size in bytes; 0 when it cannot be examined

	static char* getNextWorkBuffer();
};

// Builds a path from (code, text) pairs ended by 0: -1 drive, -2 folder,
// -3 file name, -4 extension.
// Returns a work buffer, or null for an unknown code or a part out of order
// (a drive not first; a folder or file after a file or extension; an
// extension not after a file or extension).
char* zFileSpecMake( int code, ... );

char* convertSlashes( char* text, char ch = '/' );
void stripTrailingSlashes( char* text );
void resolveDoubleDots( char* text );
int zFileSpecChdir( const char* path );
void zFileSpecUnescapeHTTPURL( char* text );

#endif
