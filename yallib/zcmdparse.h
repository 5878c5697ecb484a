// zcmdparse: the command line into a key/value table.
//
// An argument that begins with "-" is an option: the text up to its first
// "=" is the key (the dash stays part of it), the rest the value, "*novalue*"
// without an "="; the key followed by "-index" holds the argument's position.
// Every other argument, the program path included, is stored under
// "nonOptionArg%d", numbered 0, 1, 2 ... over the non-option arguments only.
// All values are texts except the "-index" positions (integers).
//
// The table takes any option; a program that knows its options checks the
// arguments against them (zCmdOptionProblems) to name what it does not take.
#ifndef ZCMDPARSE_H
#define ZCMDPARSE_H

#include "zhashtable.h"

#include <string>
#include <vector>

#define ZCMDPARSE_MAX_WORDS 512 // a command-line text holds fewer words than this

// Fills table from the arguments; cuts each option argument at its "=" in place.
void zCmdParseCommandLine( int argc, char** argv, ZHashTable& table );
// Splits line at blanks (no quoting; runs of blanks are one separator; the
// line is cut in place) into at most 511 words and parses them as arguments.
void zCmdParseCommandLine( char* line, ZHashTable& table );

// The program's arguments as they were given, the program's path first,
// before a parse cut them at their "=": the host's start-up keeps them here
// for the plugin's check of its options. Empty before that.
extern std::vector<std::string> hostArguments;

// An option a program knows: its key with the dash, and for an option that
// takes a value the value's name as the usage writes it ("FILE" for
// "-f=FILE"); null for a switch.
struct ZCmdOption {
	const char* key;
	const char* value;
};

// The usage of the options, in their order: "-t, -f=FILE, -skipcs".
std::string zCmdOptionsUsage( const ZCmdOption* known, int count );

// The option arguments of argv (those that begin with "-"; argv[0], the
// program, is not one) that known does not take as they are written, in
// their order, each as a phrase that names it: a key known does not hold
// ("the option \"-timout\" is not known"), an option of a value written
// without "=" ("the option \"-f\" is written without its value: it takes
// -f=FILE"), a switch written with one ("the option \"-skipcs=1\" takes no
// value: it is written -skipcs"). Empty when every option is known.
std::vector<std::string> zCmdOptionProblems( int argc, const char* const* argv, const ZCmdOption* known,
                                             int count );

#endif
