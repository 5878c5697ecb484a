// Fuzz target: message texts routed into a small widget tree (directed,
// group, parents, modal and focus routes, ZUISet and the base handler's other
// messages), then one frame of update with its layout pass.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "zmsg.h"
#include "zui.h"
#include "zuireset.h"

static void buildTree() {
	ZUI* root = ZUI::factory( "root", "ZUI" );
	root->container = 1;
	root->w = 640, root->h = 480;
	ZUI* panel = ZUI::factory( "panel", "ZUI" );
	panel->container = 1;
	panel->attachTo( root );
	panel->putS( "group", "g" );
	ZUI* field = ZUI::factory( "field", "ZUI" );
	field->attachTo( panel );
	field->putS( "group", "g" );
	field->putS( "localName", "f" );
	ZUI* dialog = ZUI::factory( "dialog", "ZUI" );
	dialog->attachTo( root );
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 4096 ) return 0;
	static int ready = 0;
	if ( !ready ) {
		ready = 1;
		ZUI::rootW = 640, ZUI::rootH = 480;
		zMsgSetHandler( "default", ZUI::zuiDispatchTree );
	}
	buildTree();
	std::string text( reinterpret_cast<const char*>( data ), size );
	text = text.c_str();
	zuiFuzzDeliverLines( text, 0 );
	ZUI::zuiUpdate( 1.0 );
	zuiTestDestroyAll();
	return 0;
}
