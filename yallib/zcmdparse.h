// zcmdparse: the command line into a key/value table.
//
// An argument that begins with "-" is an option: the text up to its first
// "=" is the key (the dash stays part of it), the rest the value, "*novalue*"
// without an "="; the key followed by "-index" holds the argument's position.
// Every other argument, the program path included, is stored under
// "nonOptionArg%d", numbered 0, 1, 2 ... over the non-option arguments only.
// All values are texts except the "-index" positions (integers).
#ifndef ZCMDPARSE_H
#define ZCMDPARSE_H

#include "zhashtable.h"

#define ZCMDPARSE_MAX_WORDS 512 // a command-line text holds fewer words than this

// Fills table from the arguments; cuts each option argument at its "=" in place.
void zCmdParseCommandLine( int argc, char** argv, ZHashTable& table );
// Splits line at blanks (no quoting; runs of blanks are one separator; the
// line is cut in place) into at most 511 words and parses them as arguments.
void zCmdParseCommandLine( char* line, ZHashTable& table );

#endif
