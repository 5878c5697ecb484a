// kineticbase_util: small text and table helpers shared by the engine's files.
//
// Texts built here are std::strings sized to fit, so keys and messages made
// from species names never overflow or get cut, however long the names.
// Thread-safe tables are read and copied under their own lock.
#ifndef KINETICBASE_UTIL_H
#define KINETICBASE_UTIL_H

#include <string>

class ZHashTable;

// printf-style formatting into a string of any length.
std::string kineticFormat( const char* fmt, ... ) __attribute__( ( format( printf, 1, 2 ) ) );

// The text of a key (any stored type read as text), or dflt when it is missing.
std::string kineticTableText( ZHashTable& table, const char* key, const char* dflt );

// Empties dst and fills it with src's records; src is locked while it is read.
void kineticCopyTable( ZHashTable& dst, ZHashTable& src );

#endif
