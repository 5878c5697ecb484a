// Keyboard, character and wheel events as messages: the key-name table, the
// modifier masks, and the messages each event queues.
#include "zglfwtools.h"

#include "glfw2_adapter.h"
#include "zmousemsg_glfw.h"
#include "zmsg.h"
#include "ztime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each case calls zglfwKeyName with its modifier values and checks both the returned name and the
// flag written through the last pointer. Modifier keys, keypad digits and symbols, plain printable
// characters and ctrl+space report 0. Named keys, ctrl or alt letters and unknown codes report 1.
TEST( ZglfwKeyName, NamesAndKeyMessagesFollowTheTable ) {
	struct Case {
		// A ctrl value of 2 matches the right control key held alone: the handler test below shows
		// left gives 1 and both together give 3.
		int key, shift, ctrl, alt;
		const char* name; // expected name
		int queuesKey;    // expected: a press also queues Key
	} cases[] = {
	    { GLFW2_KEY_ESC, 0, 0, 0, "escape", 1 },
	    { GLFW2_KEY_F1, 0, 0, 0, "f1", 1 },
	    { GLFW2_KEY_F25, 0, 0, 0, "f25", 1 },
	    { GLFW2_KEY_UP, 0, 0, 0, "up", 1 },
	    { GLFW2_KEY_RSHIFT, 0, 0, 0, "rshift", 0 },
	    { GLFW2_KEY_LCTRL, 0, 0, 0, "lctrl", 0 },
	    { GLFW2_KEY_RALT, 0, 0, 0, "ralt", 0 },
	    { GLFW2_KEY_TAB, 0, 0, 0, "tab", 1 },
	    { GLFW2_KEY_ENTER, 0, 0, 0, "\n", 1 },
	    { 13, 0, 0, 0, "\n", 1 },
	    { GLFW2_KEY_KP_ENTER, 0, 0, 0, "\n", 1 },
	    { GLFW2_KEY_DEL, 0, 0, 0, "delete", 1 },
	    { GLFW2_KEY_PAGEDOWN, 0, 0, 0, "pagedown", 1 },
	    { GLFW2_KEY_KP_0 + 7, 0, 0, 0, "7", 0 },
	    { GLFW2_KEY_KP_DECIMAL, 0, 0, 0, ".", 0 },
	    { GLFW2_KEY_KP_EQUAL, 0, 0, 0, "=", 0 },
	    { GLFW2_KEY_CAPS_LOCK, 0, 0, 0, "casplock", 1 },
	    { GLFW2_KEY_MENU, 0, 0, 0, "menu", 1 },
	    { GLFW2_KEY_SPACE, 0, 1, 0, " ", 0 },
	    { GLFW2_KEY_SPECIAL, 0, 0, 0, "", 0 },
	    { 'A', 0, 0, 0, "a", 0 },
	    { 'A', 1, 0, 0, "A", 0 },
	    { '1', 0, 0, 0, "1", 0 },
	    { 'C', 0, 1, 0, "ctrl_c", 1 },
	    { 'C', 1, 2, 0, "ctrl_C", 1 },
	    { 'X', 0, 0, 1, "alt_x", 1 },
	    { 'X', 0, 1, 1, "ctrl_x", 1 },
	    { '\'', 0, 0, 0, "'", 0 },
	    { 0xe9, 0, 0, 0, "\xe9", 0 },
	    { 5, 0, 0, 0, "unknown_key", 1 },
	    { GLFW2_KEY_UNKNOWN, 0, 0, 0, "unknown_key", 1 },
	};
	for ( const Case& c : cases ) {
		// Preset to -1 so that a call which never writes the flag fails the comparison below.
		int queues = -1;
		const char* name = zglfwKeyName( c.key, c.shift, c.ctrl, c.alt, &queues );
		// Stops the test at the first null name, so the string comparison below never receives
		// null.
		ASSERT_NE( nullptr, name ) << c.key;
		EXPECT_STREQ( c.name, name ) << c.key;
		EXPECT_EQ( c.queuesKey, queues ) << c.key;
	}
	// The super keys have no name at all, so the result is null and no flag pointer is needed.
	EXPECT_EQ( nullptr, zglfwKeyName( GLFW2_KEY_LSUPER, 0, 0, 0, nullptr ) );
	EXPECT_EQ( nullptr, zglfwKeyName( GLFW2_KEY_RSUPER, 0, 0, 0, nullptr ) );
}

// "type which shift ctrl alt" of every message delivered.
static std::vector<std::string> delivered;
// A value as text, copied at once (a converted value lives in the table's
// conversion buffer only until the next conversion).
static std::string str( ZHashTable* msg, const char* key ) {
	return msg->getS( key, "" );
}

// Builds "type|which", then appends the shift, ctrl and alt digits only when the message has a
// shift field, and ",x,y" only when it has an x field. For example, ctrl+C queues "Key|ctrl_c|010"
// and a wheel step queues "Key|wheelforward|12,34".
static void recordMessage( ZHashTable* msg ) {
	std::string line = str( msg, "type" ) + "|" + str( msg, "which" );
	if ( msg->has( "shift" ) ) line += "|" + str( msg, "shift" ) + str( msg, "ctrl" ) + str( msg, "alt" );
	if ( msg->has( "x" ) ) line += "|" + str( msg, "x" ) + "," + str( msg, "y" );
	delivered.push_back( line );
}

// Clears the record before dispatching, so each call returns only the messages queued since the
// previous call.
static std::vector<std::string> dispatched() {
	delivered.clear();
	zMsgDispatch( 0 );
	return delivered;
}

class ZglfwKeys : public ::testing::Test {
  protected:
	void SetUp() override {
		// The dispatch that follows drains anything an earlier test left queued, so each test sees
		// only its own messages.
		zMsgSetHandler( "default", recordMessage );
		dispatched();
	}
};

TEST_F( ZglfwKeys, LetterThenItsCharacter ) {
	// The press queues KeyDown and the release queues KeyUp. The letter gives no Key message
	// itself because its table flag is 0; the Key comes from the character event, with modifiers
	// 000.
	zglfwKeyHandler( 'A', GLFW2_PRESS );
	zglfwCharHandler( 'a', GLFW2_PRESS );
	zglfwKeyHandler( 'A', GLFW2_RELEASE );
	std::vector<std::string> expected = { "KeyDown|a", "Key|a|000", "KeyUp|a" };
	EXPECT_EQ( expected, dispatched() );
}

TEST_F( ZglfwKeys, ControlAndLetterGiveANamedKey ) {
	// Left control sets mask bit 1 and is copied into zMouseCtrl, so mouse messages carry the same
	// modifier state.
	zglfwKeyHandler( GLFW2_KEY_LCTRL, GLFW2_PRESS );
	EXPECT_EQ( 1, zglfwGetCtrl() );
	EXPECT_EQ( 1, zMouseCtrl ) << "handed to the mouse layer";
	zglfwKeyHandler( 'C', GLFW2_PRESS );
	// Right control adds 2, giving a mask of 1|2 = 3. Releasing left leaves 2, which is still
	// nonzero, so the next X is named ctrl_x.
	zglfwKeyHandler( GLFW2_KEY_RCTRL, GLFW2_PRESS );
	EXPECT_EQ( 3, zglfwGetCtrl() );
	zglfwKeyHandler( GLFW2_KEY_LCTRL, GLFW2_RELEASE );
	zglfwKeyHandler( GLFW2_KEY_RALT, GLFW2_PRESS );
	zglfwKeyHandler( 'X', GLFW2_PRESS );
	// With right control released, only alt is held, so the same X key is now named alt_x.
	zglfwKeyHandler( GLFW2_KEY_RCTRL, GLFW2_RELEASE );
	zglfwKeyHandler( 'X', GLFW2_PRESS );
	zglfwKeyHandler( GLFW2_KEY_RALT, GLFW2_RELEASE );
	EXPECT_EQ( 0, zglfwGetCtrl() );
	EXPECT_EQ( 0, zglfwGetAlt() );
	EXPECT_EQ( 0, zMouseAlt );
	// Modifier keys queue KeyDown and KeyUp but never Key. The Key message for ctrl_x shows ctrl
	// as 1 although the mask was 2 at that point.
	std::vector<std::string> expected = {
	    "KeyDown|lctrl", "KeyDown|ctrl_c", "Key|ctrl_c|010", "KeyDown|rctrl",
	    "KeyUp|lctrl",   "KeyDown|ralt",   "KeyDown|ctrl_x", "Key|ctrl_x|011",
	    "KeyUp|rctrl",   "KeyDown|alt_x",  "Key|alt_x|001",  "KeyUp|ralt",
	};
	EXPECT_EQ( expected, dispatched() );
}

TEST_F( ZglfwKeys, QuoteBackslashSpaceAndEnterArriveWhole ) {
	// Quote, backslash and space queue KeyDown with the character itself and no Key, because their
	// flag is 0. Code 13 is named "\n" and also queues Key. With alt held, the quote becomes alt_'
	// and does queue Key.
	zglfwKeyHandler( '\'', GLFW2_PRESS );
	zglfwKeyHandler( '\\', GLFW2_PRESS );
	zglfwKeyHandler( GLFW2_KEY_SPACE, GLFW2_PRESS );
	zglfwKeyHandler( 13, GLFW2_PRESS );
	zglfwKeyHandler( GLFW2_KEY_LALT, GLFW2_PRESS );
	zglfwKeyHandler( '\'', GLFW2_PRESS );
	zglfwKeyHandler( GLFW2_KEY_LALT, GLFW2_RELEASE );
	std::vector<std::string> expected = {
	    "KeyDown|'",    "KeyDown|\\",    "KeyDown| ",     "KeyDown|\n", "Key|\n|000",
	    "KeyDown|lalt", "KeyDown|alt_'", "Key|alt_'|001", "KeyUp|lalt",
	};
	EXPECT_EQ( expected, dispatched() );
}

TEST_F( ZglfwKeys, SuperKeysAndOtherActionsQueueNothing ) {
	double before = zTimeNow();
	zglfwKeyHandler( GLFW2_KEY_LSUPER, GLFW2_PRESS );
	// An action value other than press or release queues nothing, and neither does a character
	// release.
	zglfwKeyHandler( 'A', 2 );
	zglfwCharHandler( 'a', GLFW2_RELEASE );
	EXPECT_TRUE( dispatched().empty() );
	// The activity time advances even for events that queue no message.
	EXPECT_GE( zglfwGetLastActivity(), before ) << "every event touches the activity time";
}

TEST_F( ZglfwKeys, CharacterClearsTheMouseModifiersAndKeepsTheLowByte ) {
	// Gives the mouse layer's shift, ctrl and alt nonzero values, so the check below shows that
	// the character event resets all three.
	zMouseMsgUpdateKeyModifierState( 1, 2, 3 );
	// Only the low byte of the code is kept: 0x20ac yields 0xac, sent with modifiers 000.
	zglfwCharHandler( 0x20ac, GLFW2_PRESS );
	EXPECT_EQ( 0, zMouseShift + zMouseCtrl + zMouseAlt );
	std::vector<std::string> expected = { "Key|\xac|000" };
	EXPECT_EQ( expected, dispatched() );
}

TEST_F( ZglfwKeys, WheelPositionChangesGiveWheelKeys ) {
	zMouseMsgX = 12;
	zMouseMsgY = 34;
	// Four positions make three changes. The first 1 counts as a rise, the repeated 1 queues
	// nothing, 3 is forward and -2 is backward. Each change queues one message, whatever its size.
	zglfwMouseWheelHandler( 1 );
	zglfwMouseWheelHandler( 1 );
	zglfwMouseWheelHandler( 3 );
	zglfwMouseWheelHandler( -2 );
	std::vector<std::string> expected = { "Key|wheelforward|12,34", "Key|wheelforward|12,34",
	                                      "Key|wheelbackward|12,34" };
	EXPECT_EQ( expected, dispatched() );
}

TEST( ZglfwWindow, GeometryWithoutAWindowIsZero ) {
	int x = 1, y = 1, w = 1, h = 1;
	// Each output is preset to 1, so a sum of 0 shows every one was overwritten with 0 when no
	// window is open.
	zglfwGetWindowGeom( &x, &y, &w, &h );
	EXPECT_EQ( 0, x + y + w + h );
	zglfwGetWindowGeomOfClientArea( &x, &y, &w, &h );
	EXPECT_EQ( 0, x + y + w + h );
	EXPECT_EQ( 0, zglfwWinGetWindowStyle() );
}
