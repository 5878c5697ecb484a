// zglfwtools: key names, keyboard and wheel messages, activity time and
// window geometry. See zglfwtools.h.
#include "zglfwtools.h"

#include "glfw2_adapter.h"
#include "zmousemsg_glfw.h"
#include "zmsg.h"
#include "zplatform.h"
#include "ztime.h"

#include <stdio.h>
#include <string.h>

// Updated only through zglfwTouchLastActivity, on every key, character and wheel event, whatever
// its action; it stays 0 until the first event.
double zglfwLastActivity = 0;

// Changed only by zglfwKeyHandler; holding both sides of a modifier sets both bits, so any
// non-zero mask means held.
static int shift = 0; // keyboard modifier masks: bit 1 left, bit 2 right
static int ctrl = 0;
static int alt = 0;
// Starts at 0, so the first wheel report is compared with 0.
static int wheelPosition = 0; // the wheel position last seen

// ---------------------------------------------------------------- key names

struct ZglfwKeyName {
	int key;          // key code of the window layer
	const char* name; // its name
	// 0 for modifiers, keypad operators and space, whose press queues only KeyDown.
	int queuesKey;    // 1 when a press also queues a Key message
};

// Searched only for keys outside the F1..F25, keypad-digit and 33..255 ranges that zglfwKeyName
// handles first; space (32) is found here.
static const ZglfwKeyName keyNames[] = {
    { GLFW2_KEY_ESC, "escape", 1 },
    { GLFW2_KEY_UP, "up", 1 },
    { GLFW2_KEY_DOWN, "down", 1 },
    { GLFW2_KEY_LEFT, "left", 1 },
    { GLFW2_KEY_RIGHT, "right", 1 },
    { GLFW2_KEY_LSHIFT, "lshift", 0 },
    { GLFW2_KEY_RSHIFT, "rshift", 0 },
    { GLFW2_KEY_LCTRL, "lctrl", 0 },
    { GLFW2_KEY_RCTRL, "rctrl", 0 },
    { GLFW2_KEY_LALT, "lalt", 0 },
    { GLFW2_KEY_RALT, "ralt", 0 },
    { GLFW2_KEY_TAB, "tab", 1 },
    { GLFW2_KEY_ENTER, "\n", 1 },
    { GLFW2_KEY_BACKSPACE, "backspace", 1 },
    { GLFW2_KEY_INSERT, "insert", 1 },
    { GLFW2_KEY_DEL, "delete", 1 },
    { GLFW2_KEY_PAGEUP, "pageup", 1 },
    { GLFW2_KEY_PAGEDOWN, "pagedown", 1 },
    { GLFW2_KEY_HOME, "home", 1 },
    { GLFW2_KEY_END, "end", 1 },
    { GLFW2_KEY_KP_DIVIDE, "/", 0 },
    { GLFW2_KEY_KP_MULTIPLY, "*", 0 },
    { GLFW2_KEY_KP_SUBTRACT, "-", 0 },
    { GLFW2_KEY_KP_ADD, "+", 0 },
    { GLFW2_KEY_KP_DECIMAL, ".", 0 },
    { GLFW2_KEY_KP_EQUAL, "=", 0 },
    { GLFW2_KEY_KP_ENTER, "\n", 1 },
    { GLFW2_KEY_KP_NUM_LOCK, "numlock", 1 },
    { GLFW2_KEY_CAPS_LOCK, "casplock", 1 },
    { GLFW2_KEY_SCROLL_LOCK, "scrolllock", 1 },
    { GLFW2_KEY_PAUSE, "pause", 1 },
    { GLFW2_KEY_MENU, "menu", 1 },
    { GLFW2_KEY_SPACE, " ", 0 },
    { GLFW2_KEY_SPECIAL, "", 0 },
};

// Returns a static buffer shared by every call, valid until the next one; null for the super keys.
// Unlisted keys give "unknown_key" and queue a Key. Example: 'A' with ctrl held and shift up gives
// "ctrl_a" and queues a Key.
const char* zglfwKeyName( int key, int shiftMask, int ctrlMask, int altMask, int* queuesKey ) {
	static char buffer[16];
	int queues = 1;
	const char* name = "unknown_key";
	if ( key == 13 ) key = GLFW2_KEY_ENTER;

	if ( key == GLFW2_KEY_LSUPER || key == GLFW2_KEY_RSUPER ) {
		name = nullptr;
		queues = 0;
	} else if ( key >= GLFW2_KEY_F1 && key <= GLFW2_KEY_F25 ) {
		// F1 gives "f1", F25 gives "f25", well inside the 16 bytes.
		snprintf( buffer, sizeof( buffer ), "f%d", key - GLFW2_KEY_F1 + 1 );
		name = buffer;
	} else if ( key >= GLFW2_KEY_KP_0 && key <= GLFW2_KEY_KP_9 ) {
		snprintf( buffer, sizeof( buffer ), "%d", key - GLFW2_KEY_KP_0 );
		name = buffer;
		queues = 0;
	} else if ( key >= 33 && key <= 255 ) {
		char c = (char)key;
		if ( c >= 'A' && c <= 'Z' && !shiftMask ) c = (char)( c - 'A' + 'a' );
		const char* prefix = ctrlMask ? "ctrl_" : altMask ? "alt_" : "";
		snprintf( buffer, sizeof( buffer ), "%s%c", prefix, c );
		name = buffer;
		queues = ctrlMask || altMask;
	} else {
		for ( const ZglfwKeyName& k : keyNames ) {
			if ( k.key == key ) {
				name = k.name;
				queues = k.queuesKey;
				break;
			}
		}
	}
	if ( queuesKey ) *queuesKey = queues;
	return name;
}

// ---------------------------------------------------------------- events

void zglfwTouchLastActivity() {
	zglfwLastActivity = zTimeNow();
}

double zglfwGetLastActivity() {
	return zglfwLastActivity;
}

int zglfwGetShift() {
	return shift;
}
int zglfwGetCtrl() {
	return ctrl;
}
int zglfwGetAlt() {
	return alt;
}

// The mask a modifier key changes and the bit it owns; null for other keys.
static int* modifierOf( int key, int* bit ) {
	switch ( key ) {
	case GLFW2_KEY_LSHIFT:
		*bit = 1;
		return &shift;
	case GLFW2_KEY_RSHIFT:
		*bit = 2;
		return &shift;
	case GLFW2_KEY_LCTRL:
		*bit = 1;
		return &ctrl;
	case GLFW2_KEY_RCTRL:
		*bit = 2;
		return &ctrl;
	case GLFW2_KEY_LALT:
		*bit = 1;
		return &alt;
	case GLFW2_KEY_RALT:
		*bit = 2;
		return &alt;
	default:
		return nullptr;
	}
}

// Repeats and any other action are dropped after the activity time is touched.
void zglfwKeyHandler( int key, int action ) {
	zglfwTouchLastActivity();
	if ( action != GLFW2_PRESS && action != GLFW2_RELEASE ) return;
	int queuesKey = 0;
	// The masks passed are those before this event, so a modifier's own name never carries a
	// prefix.
	const char* name = zglfwKeyName( key, shift, ctrl, alt, &queuesKey );
	if ( !name ) return;
	// The name is quoted and escaped: a quote or a backslash key stays whole.
	char which[64];
	snprintf( which, sizeof( which ), "%s", escapeQuotes( name, 1 ) );

	int bit = 0;
	int* mask = modifierOf( key, &bit );
	// KeyDown is queued first for every named key; a modifier then updates its mask and the mouse
	// layer instead of queuing a Key, while other keys queue a Key whose flags are 0 or 1.
	if ( action == GLFW2_PRESS ) {
		zMsgQueue( "type=KeyDown which='%s'", which );
		if ( mask ) {
			*mask |= bit;
			zMouseMsgUpdateKeyModifierState( shift, ctrl, alt );
		} else if ( queuesKey ) {
			zMsgQueue( "type=Key shift=%d ctrl=%d alt=%d which='%s'", shift ? 1 : 0, ctrl ? 1 : 0,
			           alt ? 1 : 0, which );
		}
	} else {
		zMsgQueue( "type=KeyUp which='%s'", which );
		if ( mask ) {
			*mask &= ~bit;
			zMouseMsgUpdateKeyModifierState( shift, ctrl, alt );
		}
	}
}

void zglfwCharHandler( int character, int action ) {
	zglfwTouchLastActivity();
	if ( action != GLFW2_PRESS ) return;
	// The Key built here always reports no modifiers; the masks in this file are left as they are.
	zMouseMsgUpdateKeyModifierState( 0, 0, 0 );
	// Only the low 8 bits of the character are kept, so 0x20AC becomes 0xAC.
	char which[2] = { (char)( character & 0xff ), 0 };
	ZHashTable* msg = new ZHashTable( 64 );
	msg->putS( "type", "Key" );
	msg->putI( "shift", 0 );
	msg->putI( "ctrl", 0 );
	msg->putI( "alt", 0 );
	msg->putS( "which", which );
	zMsgQueue( msg );
}

// Only the direction counts: a jump of several steps queues one message, an unchanged position
// none; x and y are the last mouse position.
void zglfwMouseWheelHandler( int position ) {
	zglfwTouchLastActivity();
	if ( position > wheelPosition )
		zMsgQueue( "type=Key which=wheelforward x=%d y=%d", zMouseMsgX, zMouseMsgY );
	else if ( position < wheelPosition )
		zMsgQueue( "type=Key which=wheelbackward x=%d y=%d", zMouseMsgX, zMouseMsgY );
	wheelPosition = position;
}

// ---------------------------------------------------------------- window

void zglfwGetWindowGeom( int* x, int* y, int* w, int* h ) {
	glfwGetWindowGeom( x, y, w, h );
}

// Same call as zglfwGetWindowGeom.
void zglfwGetWindowGeomOfClientArea( int* x, int* y, int* w, int* h ) {
	glfwGetWindowGeom( x, y, w, h );
}

void zglfwUseWindowClipboard() {
	// Sends the platform clipboard's put and get through the window layer.
	zplatformSetClipboardBackend( glfw2ClipboardPut, glfw2ClipboardGet );
}

// Style, masking and remote-control hooks do nothing here; the style reads as 0.
int zglfwWinGetWindowStyle() {
	return 0;
}
void zglfwWinSetWindowStyle( int ) {}
void zglfwSetMaskingWindow( int, int, int, int, int ) {}
void zglfwInitRemoteControlIntercept() {}
