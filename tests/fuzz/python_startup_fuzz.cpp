// Fuzz target: the scan of a shell start-up file for the plotting
// interpreter's folder. The bytes are the file's text. A folder is taken
// only from a line beginning "export PATH=", only when it is absolute and
// holds a regular executable "python"; what is taken ends in "/", and
// nothing is taken when the scan answers 0.
#include "vek_plotbridge.h"

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 65536 ) return 0;
	std::string folder = "unchanged";
	int found = pythonPathScanText( (const char*)data, size, folder );
	if ( found ) {
		assert( folder.size() >= 2 && folder[0] == '/' && folder.back() == '/' );
		assert( pythonFolderUsable( folder.substr( 0, folder.size() - 1 ) ) );
	} else {
		assert( folder == "unchanged" );
	}
	return 0;
}
