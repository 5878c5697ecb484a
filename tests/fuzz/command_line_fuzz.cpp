// Fuzz target: the command line. The bytes are taken as the program's
// arguments (split at zero bytes) and as a command-line text (split at
// blanks; a text holds fewer than ZCMDPARSE_MAX_WORDS words, a limit the
// caller keeps), and the options are read as the host reads them.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "zcmdparse.h"

namespace {

void readOptions( ZHashTable& t ) {
	int count = 0;
	char** keys = t.getKeys( &count );
	for ( int k = 0; k < count; k++ ) {
		(void)t.getS( keys[k], "" );
		(void)t.getI( keys[k], -1 );
		delete[] keys[k];
	}
	delete[] keys;
	(void)t.getS( "-f", nullptr );
	(void)t.getI( "-f-index", -1 );
	(void)t.getS( "nonOptionArg1", nullptr );
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 16384 ) return 0;
	// Arguments: each zero byte ends one.
	std::vector<char> bytes( data, data + size );
	bytes.push_back( 0 );
	std::vector<char*> argv;
	for ( size_t at = 0; at < size; at += strlen( &bytes[at] ) + 1 )
		argv.push_back( &bytes[at] );
	ZHashTable args( 16 );
	zCmdParseCommandLine( (int)argv.size(), argv.data(), args );
	readOptions( args );

	// A command-line text: the bytes up to the first zero byte.
	std::string line( reinterpret_cast<const char*>( data ), size );
	line = line.c_str();
	int words = 0;
	for ( size_t i = 0; i < line.size(); i++ )
		words += line[i] != ' ' && ( i == 0 || line[i - 1] == ' ' );
	if ( words >= ZCMDPARSE_MAX_WORDS ) return 0;
	std::vector<char> text( line.begin(), line.end() );
	text.push_back( 0 );
	ZHashTable parsed( 16 );
	zCmdParseCommandLine( text.data(), parsed );
	readOptions( parsed );
	return 0;
}
