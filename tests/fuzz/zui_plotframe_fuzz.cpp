// Fuzz target: a multi-plot panel of plot frames and 3-D views, given the
// properties of its first line (as a description may set them), laid out,
// then sent the message texts of the following lines through the tree, with
// and without the option "chiscapeCompact", and laid out again in one frame
// of update.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "zhostglobals.h"
#include "zmousemsg_glfw.h"
#include "zmsg.h"
#include "zui_plotframe.h"
#include "zuireset.h"
#include "zviewpoint.h"

static void noPlot( int ) {}
static void noView( ZUI3d*, int, void* ) {}

static ZUIMultiPlots* buildTree() {
	ZUI* root = ZUI::factory( "root", "ZUI" );
	root->container = 1;
	root->w = 640, root->h = 480;
	ZUIMultiPlots* p = (ZUIMultiPlots*)ZUI::factory( "views", "ZUIMultiPlots" );
	p->attachTo( root );
	p->layoutManual = 1;
	p->w = 400, p->h = 300;
	p->putI( "useViewpoint", 1 );
	p->addPlot( noPlot, "x", "y", true, 30, 30 );
	p->addPlot( noPlot, "", "", false, 15, 15 );
	p->add3dPlot( noView, nullptr, 10 );
	return p;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 4096 ) return 0;
	static int ready = 0;
	if ( !ready ) {
		ready = 1;
		ZUI::rootW = 640, ZUI::rootH = 480;
		zMsgSetHandler( "default", ZUI::zuiDispatchTree );
	}
	ZUIMultiPlots* p = buildTree();
	std::string text( reinterpret_cast<const char*>( data ), size );
	text = text.c_str();
	options.putI( "chiscapeCompact", (int)( size & 1 ) );
	size_t end = text.find( '\n' );
	if ( end == std::string::npos ) end = text.size();
	ZHashTable props;
	props.putEncoded( text.substr( 0, end ).c_str() );
	for ( int i = 0; i < props.size; i++ )
		if ( const char* k = props.getKey( i ) ) p->putS( k, props.getValS( i ) );
	p->layoutPlots();
	zuiFuzzDeliverLines( text, end + 1 );
	if ( ZUIMultiPlots* q = dynamic_cast<ZUIMultiPlots*>( ZUI::zuiFindByName( "views" ) ) ) q->layoutPlots();
	ZUI::zuiUpdate( 1.0 );
	zMouseMsgCancelExclusiveDrag();
	zviewpointReset();
	options.putS( "chiscapeCompact", nullptr );
	zuiTestDestroyAll();
	return 0;
}
