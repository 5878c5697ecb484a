// Fuzz target: a layout instruction from a description file, evaluated over
// fixed arguments, then used to lay out a small tree by every manager.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "zmsg.h"
#include "zui.h"

static ZUI* makeTree( const std::string& text ) {
	ZUI* p = ZUI::factory( nullptr, "ZUI" );
	p->container = 1;
	p->w = 300, p->h = 200;
	static const char* kinds[] = { "pack", "table", "border" };
	p->putS( "layout", kinds[text.size() % 3] );
	p->putS( "table_cols", text.size() % 2 ? "2" : "0" );
	for ( int i = 0; i < 4; i++ ) {
		ZUI* c = ZUI::factory( nullptr, "ZUI" );
		c->attachTo( p );
		c->putS( i % 2 ? "layout_forceW" : "layout_forceH", text.c_str() );
		c->putS( "border_side", i == 3 ? "c" : "w" );
		if ( i == 1 ) {
			c->layoutManual = 1;
			c->putS( "layoutManual_x", text.c_str() );
			c->putS( "layoutManual_w", text.c_str() );
		}
	}
	return p;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 512 ) return 0;
	std::string text( reinterpret_cast<const char*>( data ), size );
	text = text.c_str(); // a description file's value ends at its first zero byte
	int ok;
	ZUI::layoutParseInstruction( text.c_str(), 300, 200, 280, 50, &ok );
	ZUI* p = makeTree( text );
	p->layout( p->w, p->h );
	p->die();
	ZUI::zuiGarbageCollect();
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
	return 0;
}
