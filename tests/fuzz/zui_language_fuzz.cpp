// Fuzz target: ".zui" description texts executed with a small argument
// table, then one frame of message dispatch and update with its layout pass.
// Lines that would read files (include, execute, createfont, or a command
// built from a variable) are removed: files are not part of the input.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "zmsg.h"
#include "zui.h"
#include "zuireset.h"

static bool readsFiles( const std::string& line ) {
	if ( line.find( '!' ) == std::string::npos ) return false;
	if ( line.find( '$' ) != std::string::npos ) return true;
	for ( const char* word : { "include", "execute", "createfont" } )
		if ( strcasestr( line.c_str(), word ) ) return true;
	return false;
}

// Routes messages into the tree, but never one that names a file.
static void handler( ZHashTable* msg ) {
	if ( !strcmp( msg->getS( "type", "" ), "ZUIExecuteFile" ) ) {
		msg->putS( "__used__", "1" );
		return;
	}
	ZUI::zuiDispatchTree( msg );
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 8192 ) return 0;
	static int ready = 0;
	if ( !ready ) {
		ready = 1;
		ZUI::rootW = 640, ZUI::rootH = 480;
		zMsgSetHandler( "default", handler );
	}
	std::string text( reinterpret_cast<const char*>( data ), size );
	text = text.c_str();
	std::string kept;
	for ( size_t start = 0; start <= text.size(); ) {
		size_t end = text.find( '\n', start );
		if ( end == std::string::npos ) end = text.size();
		std::string line = text.substr( start, end - start );
		if ( !readsFiles( line ) ) kept += line + "\n";
		start = end + 1;
	}
	ZHashTable args;
	args.putS( "name", "dlg1" );
	args.putS( "title", "A $title (with) $(name)" );
	ZUI::zuiExecute( kept.c_str(), &args );
	// What the description queued runs once.
	int budget = 256;
	while ( ZHashTable* m = zMsgDequeue() )
		if ( budget-- > 0 )
			zMsgDispatchNow( m );
		else
			delete m;
	ZUI::zuiUpdate( 1.0 );
	zuiTestDestroyAll();
	return 0;
}
