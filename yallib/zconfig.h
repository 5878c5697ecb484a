// zconfig: configuration files to and from a key/value table.
//
// A configuration text is read line by line. Outside a block: comment lines
// ("//" first) are skipped, "[name]" starts a block, a line `key = "value"`
// or `key = value` stores a text value (a later line with the same key
// replaces it), anything else is skipped. A block collects its lines as they
// are written, each followed by a line feed, and is stored under its name
// when the next header comes ("[]" ends a block without starting one); a
// block still open at the end is not stored. Keys are cut to 79 characters,
// values to 1,023, block texts to 4,095 (a line that would pass that is left
// out). The writer puts one `key = value` line per key, sorted without regard
// to case, quoting a key or value that holds a character outside ! to }, and
// writes the file whole or not at all.
#ifndef ZCONFIG_H
#define ZCONFIG_H

#include "zhashtable.h"

#include <string>

#define ZCONFIG_KEY_MAX 80     // bytes of a key, terminator included
#define ZCONFIG_VALUE_MAX 1024 // bytes of a pair's value, terminator included
#define ZCONFIG_BLOCK_MAX 4096 // bytes of a block's text, terminator included

// 0 for a null path or a file that cannot be read, else parses it into table and returns 1.
int zConfigLoadFile( const char* path, ZHashTable& table, int markChanged = 0 );
// Parses text in place (it writes terminators into it); with markChanged every
// stored key is also marked changed.
void zConfigParse( char* text, ZHashTable& table, int markChanged = 0 );
// Writes table as the whole configuration file at path (writeFileWhole): 1
// when it is there, else 0 with the reason (the cause named) and the file
// that was there kept as it was. The second form drops the reason.
int zConfigSaveFile( const char* path, ZHashTable& table, std::string& reason );
int zConfigSaveFile( const char* path, ZHashTable& table );
// Case-insensitive order of two keys (qsort comparator over char* elements).
int configStringCompare( const void* a, const void* b );

#endif
