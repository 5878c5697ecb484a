// Fuzz target: the user's program options file. The input becomes
// "vekrecent.opt" in the user folder of a private temporary HOME; the
// options are loaded as at start-up and saved again as at shutdown.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>

#include "vek_options.h"
#include "zhostglobals.h"

static std::string userFile() {
	static std::string path;
	if ( path.empty() ) {
		char tmpl[] = "/tmp/vekoptfuzzXXXXXX";
		if ( !mkdtemp( tmpl ) ) abort();
		setenv( "HOME", tmpl, 1 );
		snprintf( curPlugin, sizeof( curPlugin ), "vek" );
		std::string folder = std::string( tmpl ) + "/.vek";
		mkdir( folder.c_str(), 0755 );
		path = folder + "/vekrecent.opt";
	}
	return path;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 65536 ) return 0;
	std::string path = userFile();
	FILE* f = fopen( path.c_str(), "wb" );
	if ( !f ) return 0;
	fwrite( data, 1, size, f );
	fclose( f );
	options.clear();
	mainOptions.clear();
	loadUserProgramOptions();
	saveUserProgramOptions();
	return 0;
}
