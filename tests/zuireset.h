// Puts the widget toolkit's process-wide state back between test cases and
// between fuzz inputs (no test framework needed).
#ifndef ZUIRESET_H
#define ZUIRESET_H

#include "zmsg.h"
#include "zui.h"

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
}

// As above, and the layout, dirty-rectangle and clock state and the window
// size as a fresh program has them.
inline void zuiTestReset() {
	zuiTestDestroyAll();
	ZUI::zuiLayoutRequest = 0;
	ZUI::dirtyRectCount = 0;
	ZUI::postLayoutRender = 0;
	ZUI::_useDirtyRects = 0;
	ZUI::zuiTime = ZUI::zuiLastTime = 0;
	ZUI::rootW = 640;
	ZUI::rootH = 480;
}

#endif
