// zui_route: message routing into the widget tree (zuiDispatchTree, the
// host's default handler), delivery inside a subtree (dispatch, with mouse
// enter, leave and click events), the messages every widget understands
// (the base handleMsg), focus, the modal stack, key bindings, and sending
// from a widget (zMsgQueue).
//
// Invariants kept here:
// - The modal stack holds live widgets only (a dying widget leaves it
//   wherever it stands); it grows as needed.
// - The focus is one live widget or none.
// - A widget's message text is the program's own format; it is split at ";"
//   outside quotes with the host's rule (inside quotes a backslash protects
//   the next character), an empty last part is dropped, and every part
//   carries "fromZUI" and has "toZUI=$this" resolved.
// - Faults in a message (a missing target, a missing key) are traced and the
//   message is dropped; only the program's own calls assert.
//
// Sections: SENDING, FOCUS AND MODAL, KEY BINDINGS, ROUTING, DISPATCH,
// BASE HANDLER, HANDLERS.
#include "zui.h"
#include "zstr.h"

#include "zmousemsg_glfw.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"

#include <assert.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

// A top of -1 means the stack is empty. The array is allocated on first use by modal(1).
ZUI** ZUI::modalStack = nullptr;
int ZUI::modalStackTop = -1;
int ZUI::modalStackAlloc = 0;
// Slot 1 holds the focused widget and the top is 1 while it is set; focus never uses a deeper
// level.
ZUI* ZUI::focusStack[2] = { nullptr, nullptr };
int ZUI::focusStackTop = 0;
ZHashTable ZUI::globalKeyBindings( 64 );
ZHashTable ZUI::aboveModalKeyBindings( 8 );
ZUIModalKeyBinding* ZUI::headModalKeyBinding = nullptr;
int ZUI::_zuiKeyEvent = 0;
// ZUIExecuteFile runs file text through this hook, which can be replaced.
int ( *ZUI::zuiExecuteHook )( const char* text ) = zuiExecuteText;

// =====================================================================
// SENDING
// =====================================================================

void ZUI::zMsgQueue( ZHashTable* msg ) {
	// An unnamed widget sends an empty name in both "fromZUI" and a resolved "$this".
	const char* me = name ? name : "";
	// Only a string "$this" is replaced; a "toZUI" of any other type or value is left as it is.
	if ( msg->getType( "toZUI" ) == zhSTR && !strcmp( msg->getS( "toZUI", "" ), "$this" ) )
		msg->putS( "toZUI", me );
	msg->putS( "fromZUI", me );
	::zMsgQueue( msg );
}

void ZUI::zMsgQueue( const char* fmt, ... ) {
	va_list args;
	va_start( args, fmt );
	std::string text = zStrFormatV( fmt, args );
	va_end( args );

	std::vector<std::string> parts = zMsgSplitParts( text );
	if ( parts.back().empty() ) parts.pop_back(); // an empty last part is dropped
	// For example, "a=1;b=2;" queues two messages, each through the member zMsgQueue above.
	for ( const std::string& part : parts ) {
		ZHashTable* msg = new ZHashTable( 64 );
		msg->putEncoded( part.c_str() );
		zMsgQueue( msg );
	}
}

// =====================================================================
// FOCUS AND MODAL
// =====================================================================

void ZUI::focus( int on ) {
	if ( on ) {
		// Focusing replaces any previous focus, since there is a single slot.
		focusStack[1] = this;
		focusStackTop = 1;
	} else if ( zuiFocused() == this ) {
		focusStackTop = 0;
		focusStack[1] = nullptr;
	}
}

void ZUI::modal( int on ) {
	if ( on ) {
		// The stack grows when the next slot would reach the allocation: first 16, then doubling.
		// With top 15 and alloc 16, it grows to 32 before the push.
		if ( modalStackTop + 1 >= modalStackAlloc ) {
			modalStackAlloc = modalStackAlloc ? 2 * modalStackAlloc : 16;
			modalStack = (ZUI**)realloc( (void*)modalStack, sizeof( ZUI* ) * (size_t)modalStackAlloc );
			assert( modalStack );
		}
		modalStack[++modalStackTop] = this;
	} else {
		// Only the top of the stack may leave; anything else stops the program.
		if ( modalStackTop < 0 )
			__assert_fail( "ZUI::modalStackTop>=0", __FILE__, __LINE__, __PRETTY_FUNCTION__ );
		if ( modalStack[modalStackTop] != this )
			__assert_fail( "ZUI::modalStack[ ZUI::modalStackTop ] == this", __FILE__, __LINE__,
			               __PRETTY_FUNCTION__ );
		modalStackTop--;
	}
}

void ZUI::getMouseLocalXY( float& lx, float& ly ) {
	// The position comes from the last mouse message and is turned into this widget's coordinates.
	lx = (float)zMouseMsgX;
	ly = (float)zMouseMsgY;
	getLocalXY( lx, ly );
}

int ZUI::requestExclusiveMouse( int, int on ) {
	if ( on ) {
		// Drag messages from the mouse layer start with this prefix, so they are routed to this
		// widget by name.
		ZTmpStr prefix( "type=ZUIExclusiveMouseDrag toZUI='%s'", escapeQuotes( name ? name : "", 1 ) );
		if ( prefix.getLen() >= ZMOUSEMSG_EXCLUSIVE_SIZE ) {
			trace( "ZUI: name too long for an exclusive mouse drag: %s\n", name );
			// A name too long for the prefix gets no grab, yet the call still returns 1.
			return 1;
		}
		putI( "mouseExclusiveDrag", zMouseMsgRequestExclusiveDrag( prefix ) );
	} else if ( getI( "mouseExclusiveDrag", 0 ) ) {
		zMouseMsgCancelExclusiveDrag();
		putI( "mouseExclusiveDrag", 0 );
	}
	return 1;
}

void ZUI::recurseVisibilityNotify( int shown ) {
	// Hidden children and their whole subtrees get no notice; the widget itself is not notified,
	// only its descendants.
	for ( ZUI* c = headChild; c; c = c->nextSibling ) {
		if ( c->hidden ) continue;
		ZHashTable msg( 8 );
		msg.putS( "type", shown ? "ZUINotifyShow" : "ZUINotifyHide" );
		c->handleMsg( &msg );
		c->recurseVisibilityNotify( shown );
	}
}

// =====================================================================
// SHARED BEHAVIOUR
// =====================================================================

int ZUI::sendStoredMsg( const char* key ) {
	const char* text = ZHashTable::getS( key, nullptr );
	// An absent key returns 0; an empty text returns 1 without queueing.
	if ( !text ) return 0;
	std::string copy = text; // queueing may reuse the table's buffers
	// Passing the text as the argument of "%s" keeps any '%' in it literal.
	if ( !copy.empty() ) zMsgQueue( "%s", copy.c_str() );
	return 1;
}

int ZUI::setPressed( int on ) {
	// on is normalised to 0 or 1. An unchanged state returns 0 with no redraw and no message.
	on = !!on;
	if ( ZHashTable::getI( "pressed", 0 ) == on ) return 0;
	putI( "pressed", on );
	dirty( 0, 0, 0, 0 );
	sendStoredMsg( on ? "sendMsgOnDown" : "sendMsgOnUp" );
	return 1;
}

int ZUI::pressBehavior( ZHashTable* msg ) {
	const char* type = msg->getS( "type", "" );
	if ( !strcmp( type, "ZUIMouseClickOn" ) ) {
		// Only a left-button press on the widget starts a press; it grabs the mouse so the release
		// comes back here.
		if ( !msg->isS( "dir", "D" ) || !msg->isS( "which", "L" ) ) return ZUI_PRESS_NONE;
		msg->putS( "__used__", "1" );
		requestExclusiveMouse( 0, 1 );
		setPressed( 1 );
		return ZUI_PRESS_DOWN;
	}
	if ( !strcmp( type, "ZUIMouseEnter" ) || !strcmp( type, "ZUIMouseLeave" ) ) {
		// Enter and leave matter only during the drag this widget grabbed; plain hovering is
		// ignored.
		if ( !msg->getI( "dragging", 0 ) || !ZHashTable::getI( "mouseExclusiveDrag", 0 ) )
			return ZUI_PRESS_NONE;
		setPressed( type[10] == 'E' );
		return ZUI_PRESS_MOVED;
	}
	if ( !strcmp( type, "ZUIMouseReleaseDrag" ) ) {
		// The pressed state at release decides the outcome: still pressed gives a click, otherwise
		// a cancel.
		int was = ZHashTable::getI( "pressed", 0 );
		setPressed( 0 );
		requestExclusiveMouse( 0, 0 );
		return was ? ZUI_PRESS_CLICK : ZUI_PRESS_CANCEL;
	}
	return ZUI_PRESS_NONE;
}

// =====================================================================
// KEY BINDINGS
// =====================================================================

void ZUI::zuiBindKey( const char* key, const char* msg ) {
	// A plain binding also puts null under the key in the above-modal table, replacing any earlier
	// above-modal binding.
	globalKeyBindings.putS( key, msg );
	aboveModalKeyBindings.putS( key, nullptr );
}

void ZUI::zuiBindKeyAboveModal( const char* key, const char* msg ) {
	// The binding goes into both tables, so the key works with or without a modal widget.
	globalKeyBindings.putS( key, msg );
	aboveModalKeyBindings.putS( key, msg );
}

// Queues the message bound to the key of msg in bindings and marks msg
// used; 0 when the key has no binding there.
static int queueBoundKey( ZHashTable& bindings, ZHashTable* msg ) {
	// The key's name is in the message's "which".
	const char* bound = bindings.getS( msg->getS( "which", "" ), nullptr );
	if ( !bound ) return 0;
	// The bound text is queued through "%s", so a '%' in it is not read as a format.
	std::string text = bound;
	::zMsgQueue( "%s", text.c_str() );
	msg->putS( "__used__", "1" );
	return 1;
}

void ZUI::modalKeysBind( ZUI* z ) {
	// New bindings go to the front, so the newest is tried first. Binding one widget twice makes
	// two entries.
	ZUIModalKeyBinding* b = new ZUIModalKeyBinding{ z, headModalKeyBinding, nullptr };
	if ( headModalKeyBinding ) headModalKeyBinding->prev = b;
	headModalKeyBinding = b;
}

// Only the first match, which is the newest binding of z, is removed.
void ZUI::modalKeysUnbind( ZUI* z ) {
	for ( ZUIModalKeyBinding* b = headModalKeyBinding; b; b = b->next ) {
		if ( b->z != z ) continue;
		if ( b->prev )
			b->prev->next = b->next;
		else
			headModalKeyBinding = b->next;
		if ( b->next ) b->next->prev = b->prev;
		delete b;
		return;
	}
}

void ZUI::modalKeysClear() {
	// Every binding is freed, then a ZUIModalKeysClear message is queued.
	while ( headModalKeyBinding ) {
		ZUIModalKeyBinding* next = headModalKeyBinding->next;
		delete headModalKeyBinding;
		headModalKeyBinding = next;
	}
	::zMsgQueue( "type=ZUIModalKeysClear" );
}

// =====================================================================
// ROUTING
// =====================================================================

static int zuiUsed( ZHashTable* msg ) {
	return msg->getI( "__used__", 0 ) != 0;
}

void ZUI::zuiDispatchTree( ZHashTable* msg ) {
	// A message some handler already used goes no further.
	if ( zuiUsed( msg ) ) return;
	std::string type = msg->getS( "type", "" );
	// These side effects happen before routing, whichever target the message then reaches.
	if ( type == "ZUILayout" ) layoutRequest();
	if ( type == "Key" ) _zuiKeyEvent++;

	std::string toZUI = msg->getS( "toZUI", "" );
	if ( !toZUI.empty() ) {
		// An unknown target name drops the message silently.
		ZUI* z = zuiFindByName( toZUI.c_str() );
		if ( !z ) return;
		// "__sendDirect__" makes dispatch skip the children and the hidden test, so the named
		// widget handles the message itself even while hidden.
		msg->putS( "__sendDirect__", "1" );
		z->dispatch( msg );
		return;
	}

	std::string group = msg->getS( "toZUIGroup", "" );
	if ( !group.empty() ) {
		msg->putS( "__sendDirect__", "1" );
		std::string except = msg->getS( "exceptToZUI", "" );
		// The receivers are listed first: a handler may register or remove widgets.
		std::vector<ZUI*> members;
		for ( ZUI* z : zuiRegisteredWidgets() ) {
			if ( !except.empty() && z->name && except == z->name ) continue;
			if ( z->isS( "group", group.c_str() ) ) members.push_back( z );
		}
		// dispatch returns at once on a used message, so the first member to use it ends delivery
		// to the rest.
		for ( ZUI* z : members ) {
			// A handler that ran earlier may have killed a listed member.
			if ( z->ZHashTable::getI( "dead", 0 ) ) continue;
			z->dispatch( msg );
		}
		return;
	}

	std::string fromZUI = msg->getS( "fromZUI", "" );
	ZUI* sender = fromZUI.empty() ? nullptr : zuiFindByName( fromZUI.c_str() );
	if ( msg->getI( "toZUISiblings", 0 ) && sender ) {
		msg->putS( "__sendDirect__", "1" );
		for ( ZUI* s = sender->parent; s && !zuiUsed( msg ); s = s->nextSibling )
			s->dispatch( msg );
		return;
	}
	if ( msg->getI( "toZUIParents", 0 ) && sender ) {
		msg->putS( "__sendDirect__", "1" );
		// Ancestors are tried from the nearest one upwards until one uses the message.
		for ( ZUI* p = sender->parent; p && !zuiUsed( msg ); p = p->parent )
			p->dispatch( msg );
		return;
	}

	if ( type == "ZUISet" ) {
		// A ZUISet without a target would otherwise reach whatever widget takes it first.
		trace( "ZUI: a ZUISet message names no widget (toZUI or toZUIGroup); ignored\n" );
		return;
	}

	ZUI* top = zuiModalTop();
	if ( top ) {
		ZUI* f = zuiFocused();
		// Under a modal, the focused widget gets the first try only if it is the modal widget or
		// inside it. "__focusedDispatched__" then stops dispatch from handing it the same message
		// again.
		if ( f && ( f == top || f->isMyAncestor( top ) ) ) {
			f->dispatch( msg );
			if ( zuiUsed( msg ) ) return;
			msg->putS( "__focusedDispatched__", "1" );
		}
		top->dispatch( msg );
		if ( zuiUsed( msg ) ) return;
		// A key nobody in the modal used can still fire a binding made with zuiBindKeyAboveModal.
		if ( type == "Key" && queueBoundKey( aboveModalKeyBindings, msg ) ) return;
	}

	if ( type == "ZUIOrderAbove" || type == "ZUIOrderBelow" ) {
		ZUI* toMove = zuiFindByName( msg->getS( "toMove", "" ) );
		const char* refName = msg->getS( "reference", "" );
		ZUI* ref = *refName ? zuiFindByName( refName ) : nullptr;
		if ( type == "ZUIOrderAbove" ) {
			// ZUIOrderAbove with no reference moves the widget without one. Otherwise, like
			// ZUIOrderBelow, it needs both widgets found under the same parent.
			if ( toMove && !*refName )
				orderAbove( toMove, nullptr );
			else if ( toMove && ref && ref->parent == toMove->parent )
				orderAbove( toMove, ref );
		} else if ( toMove && ref && ref->parent == toMove->parent ) {
			orderBelow( toMove, ref );
		}
		return;
	}

	// While a modal is up, only ZUIShow goes past this point.
	if ( top && type != "ZUIShow" ) return;

	ZUI* f = zuiFocused();
	if ( f ) {
		f->dispatch( msg );
		if ( zuiUsed( msg ) ) return;
		msg->putS( "__focusedDispatched__", "1" );
	}

	if ( type == "ZUIExecuteFile" ) {
		std::string file = msg->getS( "file", "" );
		std::string text;
		// A file that cannot be read is traced and dropped.
		if ( !zStrReadWholeFile( file.c_str(), text ) ) {
			trace( "ERROR: failed to read .zui file '%s'\n", file.c_str() );
			return;
		}
		if ( zuiExecuteHook ) zuiExecuteHook( text.c_str() );
		return;
	}

	if ( type == "Key" ) {
		if ( headModalKeyBinding ) {
			// The widgets are listed first, because a handler may unbind and free entries. The
			// newest binding is tried first.
			std::vector<ZUI*> listed;
			for ( ZUIModalKeyBinding* b = headModalKeyBinding; b; b = b->next )
				listed.push_back( b->z );
			for ( ZUI* z : listed ) {
				z->handleMsg( msg );
				if ( zuiUsed( msg ) ) return;
			}
			// While modal bindings exist, only above-modal key bindings apply; global ones are
			// skipped.
			queueBoundKey( aboveModalKeyBindings, msg );
			return;
		}
		if ( queueBoundKey( globalKeyBindings, msg ) ) return;
	}

	// Everything else goes down the tree from the widget named "root".
	ZUI* root = zuiFindByName( "root" );
	if ( root ) root->dispatch( msg );
}

// =====================================================================
// DISPATCH
// =====================================================================

// Hands a copy of msg of another type to z's handleMsg; marks msg used when
// the copy was used. Returns 0 when z died in its handler.
static int zuiHandleCopy( ZUI* z, ZHashTable* msg, const char* type ) {
	// The copy carries its own type, so msg keeps its original type for other widgets.
	ZHashTable copy( *msg );
	copy.putS( "type", type );
	copy.putS( "__serial__", "-1" );
	z->handleMsg( &copy );
	// After a handler kills z, the caller must stop touching it.
	if ( z->ZHashTable::getI( "dead", 0 ) ) return 0;
	if ( copy.getI( "__used__", 0 ) ) msg->putS( "__used__", "1" );
	return 1;
}

void ZUI::dispatch( ZHashTable* msg ) {
	if ( zuiUsed( msg ) ) return;
	// The focused widget already had this message in zuiDispatchTree.
	if ( zuiFocused() == this && msg->has( "__focusedDispatched__" ) ) return;
	int direct = msg->has( "__sendDirect__" );
	if ( hidden && !direct ) return;

	int hasX = msg->has( "x" );
	// Clipping applies only to messages with x of 0 or more. A missing y reads as -1, which lies
	// outside.
	if ( hasX && ZHashTable::getI( "clipMessagesToBounds", 0 ) ) {
		float mx = msg->getF( "x", 0 );
		if ( mx >= 0 ) {
			float my = msg->getF( "y", -1 );
			float wx, wy;
			getWindowXY( wx, wy );
			if ( !( mx >= wx && mx < wx + w && my >= wy && my < wy + h ) ) return;
		}
	}

	if ( !direct ) {
		// Children are tried from the last one back to the first.
		ZUI* c = headChild;
		while ( c && c->nextSibling )
			c = c->nextSibling;
		while ( c ) {
			ZUI* prev = c->prevSibling;
			c->dispatch( msg );
			if ( zuiUsed( msg ) ) return;
			if ( prev && prev->parent != this ) break; // the list changed under the handler
			c = prev;
		}
	}

	int hasPos = hasX && msg->has( "y" );
	int inside = 0;
	if ( hasPos ) {
		float lx = msg->getF( "x", 0 ), ly = msg->getF( "y", 0 );
		getLocalXY( lx, ly );
		inside = containsLocal( lx, ly );
		msg->putF( "localX", lx );
		msg->putF( "localY", ly );
		// "on" tells the handler whether the point lies inside this widget.
		msg->putI( "on", inside );
	}

	const char* type = msg->getS( "type", "" );
	if ( !strcmp( type, "MouseClick" ) ) {
		// An inside click records "mouseWasInside", so the next move does not send an enter.
		if ( inside ) putI( "mouseWasInside", 1 );
		zuiHandleCopy( this, msg, inside ? "ZUIMouseClickOn" : "ZUIMouseClickOutside" );
		return;
	}
	int drag = !strcmp( type, "ZUIExclusiveMouseDrag" );
	if ( drag || !strcmp( type, "ZUIMouseMove" ) ) {
		// A move that ends a drag reaches the handler as ZUIMouseReleaseDrag.
		const char* copyType = msg->getI( "releaseDrag", 0 ) ? "ZUIMouseReleaseDrag" : type;
		std::string keep = copyType;
		if ( !zuiHandleCopy( this, msg, keep.c_str() ) ) return;
		int was = ZHashTable::getI( "mouseWasInside", 0 );
		// Enter and leave are sent only when the inside state changes; "dragging" is 1 only for
		// exclusive drags.
		if ( inside != !!was ) {
			putI( "mouseWasInside", inside );
			ZHashTable event( 8 );
			event.putS( "type", inside ? "ZUIMouseEnter" : "ZUIMouseLeave" );
			event.putI( "dragging", drag );
			event.putS( "__serial__", "-1" );
			handleMsg( &event );
		}
		return;
	}
	// Other types go to this widget's handler whether or not the point is inside.
	handleMsg( msg );
}

// =====================================================================
// BASE HANDLER
// =====================================================================

// ZUISet: the new value of msg's "key" (see the message's description).
static void zuiSet( ZUI* z, ZHashTable* msg ) {
	std::string key = msg->getS( "key", "" );
	if ( key.empty() ) {
		trace( "ZUI: ZUISet without a key on '%s'; ignored\n", z->name ? z->name : "" );
		return;
	}
	std::string val = msg->getS( "val", "" );
	const char* v = val.c_str();
	char* end = nullptr;
	// An integer with automatic base (0x reads hexadecimal; a sign is kept), else a decimal number.
	double parsed = (double)strtoll( v, &end, 0 );
	// readAny records whether a number could be read. For example, "0x10" reads 16, "1.5" falls
	// through to strtod and reads 1.5, and "12abc" still reads 12.
	int readAny = end != v;
	if ( *end || !readAny ) {
		char* end2 = nullptr;
		parsed = strtod( v, &end2 );
		readAny = readAny || end2 != v;
	}
	int toggle = msg->has( "toggle" ), delta = msg->has( "delta" ), scale = msg->has( "scale" );
	// Text with no number and no operation is stored as text.
	if ( !toggle && !delta && !scale && !readAny ) {
		z->putS( key.c_str(), v );
		return;
	}
	// A pointer record set by code reads as 0 here: a message never reads an address as a number.
	int pointer =
	    z->ZHashTable::getType( key.c_str() ) == zhPTR || z->ZHashTable::getType( key.c_str() ) == zhPFR;
	double c = toggle || delta || scale ? ( pointer ? 0.0 : z->getD( key.c_str(), 0.0 ) ) : 0.0;
	double value;
	if ( toggle )
		value = !( fabs( c ) >= 1.0 ) ? 1 : 0; // (int)c is 0: |c| below 1 (or no number)
	else if ( delta )
		value = c + msg->getD( "delta", 0 );
	else if ( scale )
		value = c * msg->getD( "scale", 1 );
	else
		value = parsed;
	// max is applied before min, so min wins a conflict: with max 5, min 10 and value 7, the
	// result is 10.
	if ( msg->has( "max" ) && msg->getD( "max", 0 ) < value ) value = msg->getD( "max", 0 );
	if ( msg->has( "min" ) && msg->getD( "min", 0 ) > value ) value = msg->getD( "min", 0 );
	// The result is always stored as a double.
	z->putD( key.c_str(), value );
}

void ZUI::handleMsg( ZHashTable* msg ) {
	const char* type = msg->getS( "type", "" );
	if ( !strcmp( type, "ZUINotifyHiddenChanged" ) ) {
		// While an ancestor is hidden, nothing below it becomes visible or invisible, so no notice
		// is sent.
		for ( ZUI* p = parent; p; p = p->parent )
			if ( p->hidden ) return;
		recurseVisibilityNotify( !hidden );
	} else if ( !strcmp( type, "ZUISet" ) ) {
		zuiSet( this, msg );
	} else if ( !strcmp( type, "ZUISetI" ) ) {
		std::string key = msg->getS( "key", "" );
		if ( key.empty() ) return;
		int v = msg->getI( "val", 0 );
		// A message cannot break a member's type: a float or text member takes the number in its own type.
		char bound = zuiBoundType( key.c_str() );
		if ( bound == 'F' || ( bound == 'S' && name ) )
			putD( key.c_str(), v );
		else
			putI( key.c_str(), v );
	} else if ( !strcmp( type, "ZUIHide" ) || !strcmp( type, "ZUIShow" ) ) {
		// A hide or show must be addressed; untargeted ones, such as one reaching here through the
		// tree, are ignored.
		if ( !msg->has( "toZUI" ) && !msg->has( "toZUIGroup" ) ) return;
		int show = type[3] == 'S';
		putI( "hidden", !show );
		// A change in visibility changes the layout.
		layoutRequest();
		if ( show && msg->getI( "modal", 0 ) ) {
			if ( msg->has( "toZUI" ) )
				modal( 1 );
			else
				trace( "ZUI: a modal ZUIShow must name its widget in toZUI; shown without modality\n" );
		}
	} else if ( !strcmp( type, "ZUIMoveNear" ) ) {
		std::string who = msg->getS( "who", "" ), where = msg->getS( "where", "" );
		moveNear( who.c_str(), where.c_str(), msg->getF( "x", 0 ), msg->getF( "y", 0 ) );
	} else if ( !strcmp( type, "ZUIDie" ) ) {
		die();
	} else if ( !strcmp( type, "ZUIDirty" ) ) {
		dirty( 0, 0, 0, 0 );
	} else if ( !strcmp( type, "ZUIDirtyAll" ) ) {
		dirtyAll();
	} else if ( !strcmp( type, "ZUIStyleChanged" ) ) {
		styleChanged( msg );
	}
}

// =====================================================================
// HANDLERS
// =====================================================================

static void handleZUIDumpAtMouse( ZHashTable* msg ) {
	// The widget under the mouse gets a time stamp in "debugFlash", and its dump goes into the
	// "text" of the widget named in "sendTo".
	ZUI* root = ZUI::zuiFindByName( "root" );
	if ( !root ) return;
	ZUI* z = root->findByCoord( (float)zMouseMsgX, (float)zMouseMsgY );
	if ( !z ) return;
	z->putD( "debugFlash", ZUI::zuiTime );
	ZUI* to = ZUI::zuiFindByName( msg->getS( "sendTo", "" ) );
	if ( !to ) return;
	char* dump = z->dumpToString();
	to->putS( "text", dump );
	// The dump buffer is owned by the caller and freed with delete[] once it has been copied.
	delete[] dump;
}
// This static object ties the message type to its handler.
static ZMsgRegister registerZUIDumpAtMouse( "ZUIDumpAtMouse", handleZUIDumpAtMouse );

static void handleZUIBindKey( ZHashTable* msg ) {
	std::string key = msg->getS( "key", "" ), text = msg->getS( "sendMsg", "" );
	// An empty key is ignored; an empty "sendMsg" binds an empty text.
	if ( key.empty() ) return;
	ZUI::zuiBindKey( key.c_str(), text.c_str() );
}
static ZMsgRegister registerZUIBindKey( "ZUIBindKey", handleZUIBindKey );
