// Puts the widget toolkit's process-wide state back between test cases and
// between fuzz inputs (no test framework needed).
#ifndef ZUIRESET_H
#define ZUIRESET_H

#include "zmsg.h"
#include "zui.h"

#include <string.h>
#include <string>
#include <vector>

// Every widget dies and is destroyed; the queue, the modal and focus stacks
// and the key bindings are emptied.
inline void zuiTestDestroyAll() {
	std::vector<ZUI*> tops;
	for ( ZUI* z : ZUI::zuiRegisteredWidgets() )
		if ( !z->parent ) tops.push_back( z );
	for ( ZUI* z : tops ) {
		z->ZHashTable::putI( "immortal", 0 );
		z->die();
	}
	// Immortal descendants were only detached: they die now as tops.
	for ( int pass = 0; pass < 8 && ZUI::zuiByNameHash.numRecords; pass++ ) {
		for ( ZUI* z : ZUI::zuiRegisteredWidgets() ) {
			z->ZHashTable::putI( "immortal", 0 );
			if ( !z->ZHashTable::getI( "dead", 0 ) ) z->die();
		}
	}
	ZUI::zuiGarbageCollect();
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
	ZUI::modalStackTop = -1;
	ZUI::focusStackTop = 0;
	while ( ZUI::headModalKeyBinding )
		ZUI::modalKeysUnbind( ZUI::headModalKeyBinding->z );
	ZUI::globalKeyBindings.clear();
	ZUI::aboveModalKeyBindings.clear();
}

// As above, and the layout, dirty-rectangle and clock state and the window
// size as a fresh program has them.
inline void zuiTestReset() {
	zuiTestDestroyAll();
	ZUI::zuiLayoutRequest = 0;
	ZUI::dirtyRectCount = 0;
	ZUI::postLayoutRender = 0;
	ZUI::_useDirtyRects = 0;
	ZUI::_cullUnseen = 1;
	ZUI::zuiTime = ZUI::zuiLastTime = 0;
	ZUI::rootW = 640;
	ZUI::rootH = 480;
}

// Fuzz targets: delivers a message unless it names a file (files are not
// part of a fuzz input).
inline void zuiFuzzDeliver( ZHashTable* msg ) {
	if ( !strcmp( msg->getS( "type", "" ), "ZUIExecuteFile" ) ) {
		delete msg;
		return;
	}
	zMsgDispatchNow( msg );
}

// Fuzz targets: every line of text from `start` on is delivered as a
// message, then what those queued (notify messages, key bindings, moves)
// runs once, at most 256 of them.
inline void zuiFuzzDeliverLines( const std::string& text, size_t start ) {
	while ( start <= text.size() ) {
		size_t end = text.find( '\n', start );
		if ( end == std::string::npos ) end = text.size();
		ZHashTable* msg = new ZHashTable();
		msg->putEncoded( text.substr( start, end - start ).c_str() );
		zuiFuzzDeliver( msg );
		start = end + 1;
	}
	int budget = 256;
	while ( ZHashTable* m = zMsgDequeue() )
		if ( budget-- > 0 )
			zuiFuzzDeliver( m );
		else
			delete m;
}

#endif
