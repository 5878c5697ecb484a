// Fuzz target: the command line. The bytes are taken as the program's
// arguments (split at zero bytes) and as a command-line text (split at
// blanks; a text holds fewer than ZCMDPARSE_MAX_WORDS words, a limit the
// caller keeps), and the options are read as the host reads them. The
// arguments are also checked against a program's own options: every
// problem named is one argument, quoted as written, in argument order; with
// none named, every option the parser stored is a known one.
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

const ZCmdOption known[] = {
    { "-t", nullptr }, { "-f", "FILE" }, { "-o", "FOLDER" }, { "-skipcs", nullptr }, { "-timeout", "S" } };
const int knownCount = (int)( sizeof( known ) / sizeof( known[0] ) );

bool isKnown( const std::string& key ) {
	for ( const ZCmdOption& o : known )
		if ( key == o.key ) return true;
	return false;
}

// Each problem names the next argument that is not in its form, as written
// (before the parser cuts it).
void checkProblems( const std::vector<std::string>& args, const std::vector<std::string>& problems ) {
	const std::string lead = "the option \"";
	size_t next = 1; // the argument the next problem may name
	for ( const std::string& p : problems ) {
		if ( p.compare( 0, lead.size(), lead ) != 0 ) abort();
		bool found = false;
		for ( ; next < args.size() && !found; next++ ) {
			const std::string& a = args[next];
			if ( a.empty() || a[0] != '-' ) continue;
			size_t eq = a.find( '=' );
			std::string key = a.substr( 0, eq );
			auto begins = [&]( const std::string& text ) { return p.compare( 0, text.size(), text ) == 0; };
			found = isKnown( key )
			            ? ( eq == std::string::npos ? begins( lead + key + "\" is written without its value" )
			                                        : begins( lead + a + "\" takes no value" ) )
			            : p == lead + key + "\" is not known";
		}
		if ( !found ) abort(); // a problem that names no argument, or out of order
	}
}

// With no problem named, the parser's table holds known options only.
void checkTableKnown( ZHashTable& t ) {
	int count = 0;
	char** keys = t.getKeys( &count );
	std::vector<std::string> all;
	for ( int k = 0; k < count; k++ ) {
		all.push_back( keys[k] );
		delete[] keys[k];
	}
	delete[] keys;
	for ( const std::string& key : all ) {
		if ( key.empty() || key[0] != '-' ) continue;
		const std::string suffix = "-index";
		if ( key.size() > suffix.size() &&
		     key.compare( key.size() - suffix.size(), suffix.size(), suffix ) == 0 &&
		     isKnown( key.substr( 0, key.size() - suffix.size() ) ) )
			continue;
		if ( !isKnown( key ) ) abort(); // an option the check let through
	}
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
	std::vector<std::string> written( argv.begin(), argv.end() );
	std::vector<std::string> problems =
	    zCmdOptionProblems( (int)argv.size(), argv.data(), known, knownCount );
	checkProblems( written, problems );
	ZHashTable args( 16 );
	zCmdParseCommandLine( (int)argv.size(), argv.data(), args );
	readOptions( args );
	if ( problems.empty() && !argv.empty() && argv[0][0] != '-' ) checkTableKnown( args );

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
