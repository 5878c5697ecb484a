// zwildcard: walking the entries of a folder that match a pattern, and a few
// file tests.
//
// A ZWildcard walks one folder: the pattern's folder part (through its last
// "/") is opened and its entries are matched against the name part with
// shell rules ("*", "?", bracket expressions; "*" also matches names that
// begin with ".", . and .. included). A pattern without "*" or "?" names a
// plain path, reported once when it exists. getFullName, zWildcardTabExpand
// and zWildcardNextSerialNumber share one static name buffer: these are
// main-thread routines.
#ifndef ZWILDCARD_H
#define ZWILDCARD_H

#include <dirent.h>

#define ZWILDCARD_NAMEBUFFER 1024 // bytes of the shared full-name buffer

struct ZWildcard {
	char* path;                  // heap copy of the pattern, surrounding quotes dropped
	struct dirent* findFileData; // the current folder entry, or null
	char* pattern;               // heap copy of the name part of the pattern
	DIR* dir;                    // the open folder, or null
	int state; // 0 before the first match or nothing found, 1 walking, 2 plain path reported

	ZWildcard( const char* _pattern );
	~ZWildcard();
	ZWildcard( const ZWildcard& ) = delete;
	ZWildcard& operator=( const ZWildcard& ) = delete;

	int next();          // 1 when advanced to another match, 0 at the end
	char* getName();     // the current match's name (a plain path: its last component)
	char* getFullName(); // folder part and name (a plain path: the path), in the shared buffer

  private:
	int ended; // set once the walk has found its end
};

int zWildcardFileExists( const char* path );
int zWildcardOutOfDate( const char* source, const char* target );
int zWildcardFileIsFolder( const char* path );
int zWildcardFileIsHidden( const char* path );

// Writes into out (outSize bytes) the longest beginning shared by the full
// names of everything that partial followed by "*" matches, compared without
// regard to case and spelled as in the first match; the empty text when
// nothing matches.
void zWildcardTabExpand( const char* partial, char* out, int outSize = 256 );

// For a pattern with "*" or "?": the highest number written in the matches'
// full names where the pattern's first wildcard stands, plus 1; 0 when
// nothing matches or the pattern has no wildcard.
int zWildcardNextSerialNumber( const char* pattern );

#endif
