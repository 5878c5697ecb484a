// Fuzz target: a text project. The bytes are written to a file whose path
// the reader is given as the project's own (so a "chiScape_data" offset
// reads from them, as it does from a real project), then read as the
// loader reads them: the text up to a line "end_text_segment", into a
// plugin system. A refused text must leave the system as it was.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "textprojectfile.h"
#include "vek_exp.h"
#include "vek_textproject.h"
#include "zhostglobals.h"

static std::string projectPath() {
	static std::string path;
	if ( path.empty() ) {
		char name[] = "/tmp/text_project_fuzz_XXXXXX";
		int fd = mkstemp( name );
		if ( fd < 0 ) abort();
		close( fd );
		path = name;
	}
	return path;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 8192 ) return 0;
	std::string bytes( reinterpret_cast<const char*>( data ), size );
	FILE* f = fopen( projectPath().c_str(), "wb" );
	if ( !f ) abort();
	fwrite( bytes.data(), 1, bytes.size(), f );
	fclose( f );
	options.putS( "chiscapeFile", projectPath().c_str() );

	// The text part: lines up to "end_text_segment" (the bytes hold no
	// zero byte past this point).
	std::string text = textPart( bytes ).c_str();

	static DravonSystem system;
	static int prepared = 0;
	if ( !prepared ) {
		ZHashTable opts( 64 );
		if ( parse( "model {\n reactions {\n X = Y\n }\n}\n", system, opts, psRoot ) != 1 ) abort();
		prepared = 1;
	}
	ZHashTable opts( 64 );
	int before = system.reagentCount(), experiments = system.experiments.count;
	if ( !parse( text.c_str(), system, opts, psRoot ) ) {
		if ( system.reagentCount() != before || system.experiments.count != experiments ) abort();
	} else {
		// Back to the known system for the next input.
		if ( parse( "model {\n reactions {\n X = Y\n }\n}\n", system, opts, psRoot ) != 1 ) abort();
	}
	return 0;
}
