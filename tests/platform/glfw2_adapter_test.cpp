// The window adapter: key translation, key repeats, the accumulated wheel,
// and one real window (run under a virtual X server).
#include "glfw2_adapter.h"

#include "waituntil.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <string.h>
#include <unistd.h>

#include <utility>
#include <vector>

// The window library's own key and action codes, as its events carry them.
enum {
	// Action codes 0 to 2 are what the second argument of glfw2DeliverKey takes; the adapter may
	// drop libRepeat, depending on GLFW2_KEY_REPEAT.
	libRelease = 0,
	libPress = 1,
	libRepeat = 2,
	// A key the library cannot name; like World1 and PrintScreen in the table below, it must come
	// out as GLFW2_KEY_UNKNOWN.
	libKeyUnknown = -1,
	libKeySpace = 32,
	libKeyApostrophe = 39,
	// Printable keys use their character codes, so the library's A passes through as 'A'
	// unchanged.
	libKeyA = 65,
	libKeyWorld1 = 161,
	libKeyEscape = 256,
	libKeyEnter = 257,
	libKeyTab = 258,
	libKeyBackspace = 259,
	libKeyDelete = 261,
	libKeyRight = 262,
	libKeyUp = 265,
	libKeyPageDown = 267,
	libKeyEnd = 269,
	libKeyCapsLock = 280,
	libKeyNumLock = 282,
	libKeyPrintScreen = 283,
	libKeyPause = 284,
	libKeyF1 = 290,
	// Function keys run in order in both code sets, so F12 is expected at GLFW2_KEY_F1 + 11.
	libKeyF12 = 301,
	libKeyF25 = 314,
	libKeyKp0 = 320,
	libKeyKp9 = 329,
	libKeyKpDecimal = 330,
	libKeyKpEnter = 335,
	libKeyKpEqual = 336,
	libKeyLeftShift = 340,
	libKeyLeftControl = 341,
	libKeyRightAlt = 346,
	libKeyRightSuper = 347,
	libKeyMenu = 348,
};

// Each row pairs a library code with the expected own code, covering keys that pass through, keys
// with no counterpart, and both ends of the function-key and keypad ranges.
TEST( Glfw2Adapter, TranslatesKeyCodes ) {
	struct Case {
		int library;
		int ours;
	} cases[] = {
	    { libKeySpace, GLFW2_KEY_SPACE },
	    { libKeyApostrophe, '\'' },
	    { libKeyA, 'A' },
	    { libKeyWorld1, GLFW2_KEY_UNKNOWN },
	    { libKeyUnknown, GLFW2_KEY_UNKNOWN },
	    { libKeyEscape, GLFW2_KEY_ESC },
	    { libKeyEnter, GLFW2_KEY_ENTER },
	    { libKeyTab, GLFW2_KEY_TAB },
	    { libKeyBackspace, GLFW2_KEY_BACKSPACE },
	    { libKeyDelete, GLFW2_KEY_DEL },
	    { libKeyRight, GLFW2_KEY_RIGHT },
	    { libKeyUp, GLFW2_KEY_UP },
	    { libKeyPageDown, GLFW2_KEY_PAGEDOWN },
	    { libKeyEnd, GLFW2_KEY_END },
	    { libKeyCapsLock, GLFW2_KEY_CAPS_LOCK },
	    { libKeyNumLock, GLFW2_KEY_KP_NUM_LOCK },
	    { libKeyPrintScreen, GLFW2_KEY_UNKNOWN },
	    { libKeyPause, GLFW2_KEY_PAUSE },
	    { libKeyF1, GLFW2_KEY_F1 },
	    { libKeyF12, GLFW2_KEY_F1 + 11 },
	    { libKeyF25, GLFW2_KEY_F25 },
	    { libKeyKp0, GLFW2_KEY_KP_0 },
	    { libKeyKp9, GLFW2_KEY_KP_9 },
	    { libKeyKpDecimal, GLFW2_KEY_KP_DECIMAL },
	    { libKeyKpEnter, GLFW2_KEY_KP_ENTER },
	    { libKeyKpEqual, GLFW2_KEY_KP_EQUAL },
	    { libKeyLeftShift, GLFW2_KEY_LSHIFT },
	    { libKeyLeftControl, GLFW2_KEY_LCTRL },
	    { libKeyRightAlt, GLFW2_KEY_RALT },
	    { libKeyRightSuper, GLFW2_KEY_RSUPER },
	    { libKeyMenu, GLFW2_KEY_MENU },
	};
	// The streamed library code tells which row failed, since the loop reports no index.
	for ( const Case& c : cases )
		EXPECT_EQ( c.ours, glfw2TranslateKey( c.library ) ) << "library key " << c.library;
}

// Shared by every recording test: each one clears it after installing its callback and removes the
// callback at the end, so no later delivery lands here.
static std::vector<std::pair<int, int>> seen; // events a recording callback received

static void recordPair( int a, int b ) {
	seen.push_back( std::make_pair( a, b ) );
}
static void recordOne( int a ) {
	seen.push_back( std::make_pair( a, 0 ) );
}

// With repeat disabled, A's repeat event is dropped; with it enabled, Escape's repeat arrives as a
// second GLFW2_PRESS, because there is no own repeat action.
TEST( Glfw2Adapter, KeyRepeatArrivesAsPressOnlyWhenEnabled ) {
	glfw2SetKeyCallback( recordPair );
	seen.clear();
	glfw2Disable( GLFW2_KEY_REPEAT );
	glfw2DeliverKey( libKeyA, libPress );
	glfw2DeliverKey( libKeyA, libRepeat );
	glfw2DeliverKey( libKeyA, libRelease );
	glfw2Enable( GLFW2_KEY_REPEAT );
	glfw2DeliverKey( libKeyEscape, libPress );
	glfw2DeliverKey( libKeyEscape, libRepeat );
	glfw2DeliverKey( libKeyEscape, libRelease );
	glfw2SetKeyCallback( nullptr );

	std::vector<std::pair<int, int>> expected = {
	    { 'A', GLFW2_PRESS },           { 'A', GLFW2_RELEASE },           { GLFW2_KEY_ESC, GLFW2_PRESS },
	    { GLFW2_KEY_ESC, GLFW2_PRESS }, { GLFW2_KEY_ESC, GLFW2_RELEASE },
	};
	EXPECT_EQ( expected, seen );
}

// Each delivered offset adds to a running sum, and the callback gets its floor: -0.25 gives -1,
// not the 0 that truncation toward zero would give.
TEST( Glfw2Adapter, ScrollOffsetsAccumulateIntoAWheelPosition ) {
	glfw2SetMouseWheelCallback( recordOne );
	seen.clear();
	double offsets[] = { 1, 1, -0.5, 0.25, -2, -0.5 };
	for ( double d : offsets )
		glfw2DeliverScroll( d );
	// The callback is removed before the sum is reset at the end, so that reset delivery records
	// nothing.
	glfw2SetMouseWheelCallback( nullptr );
	// Sums 1, 2, 1.5, 1.75, -0.25, -0.75, rounded down.
	std::vector<int> expected = { 1, 2, 1, 1, -1, -1 };
	std::vector<int> got;
	for ( auto& p : seen )
		got.push_back( p.first );
	EXPECT_EQ( expected, got );
	glfw2DeliverScroll( 0.75 ); // back to 0 for the other tests
}

// Characters arrive with GLFW2_PRESS as the second value; 0x20ac checks that a code point above
// one byte passes through unchanged.
TEST( Glfw2Adapter, CharactersArriveAsPresses ) {
	glfw2SetCharCallback( recordPair );
	seen.clear();
	glfw2DeliverChar( 'x' );
	glfw2DeliverChar( 0x20ac );
	glfw2SetCharCallback( nullptr );
	std::vector<std::pair<int, int>> expected = { { 'x', GLFW2_PRESS }, { 0x20ac, GLFW2_PRESS } };
	EXPECT_EQ( expected, seen );
}

// A request to close goes ahead without a close callback; with one, its
// answer decides.
static int closeAnswer = 1, closeAsked = 0;
// Counts its calls so the test can check that each close request asks exactly once.
static int answerClose() {
	closeAsked++;
	return closeAnswer;
}
// The first request is made before any callback is set, so it must report 1; after that, the value
// returned is whatever answerClose gives.
TEST( Glfw2Adapter, ACloseCallbackCanKeepTheWindowOpen ) {
	EXPECT_EQ( 1, glfw2DeliverClose() );
	glfw2SetWindowCloseCallback( answerClose );
	for ( int answer : { 0, 1 } ) {
		closeAnswer = answer;
		closeAsked = 0;
		EXPECT_EQ( answer, glfw2DeliverClose() );
		EXPECT_EQ( 1, closeAsked );
	}
	glfw2SetWindowCloseCallback( nullptr );
}

TEST( Glfw2Adapter, GeometryIsZeroWithoutAWindow ) {
	// Starting at 7 proves that the call writes zeros into all four outputs rather than leaving
	// them untouched.
	int x = 7, y = 7, w = 7, h = 7;
	EXPECT_EQ( 0, glfwGetWindowGeom( &x, &y, &w, &h ) );
	EXPECT_EQ( 0, x + y + w + h );
	// Null output pointers must be accepted when there is no window.
	EXPECT_EQ( 0, glfwGetWindowGeom( nullptr, nullptr, nullptr, nullptr ) );
	EXPECT_EQ( nullptr, glfwYALExt_GetHWND() );
	EXPECT_EQ( nullptr, glfw2ClipboardGet() );
	// Nothing to focus or make current: harmless.
	glfw2MakeContextCurrent();
	glfw2FocusWindow();
	glfw2SetArrowCursor();
	EXPECT_EQ( 0, glfw2HasContext() );
}

// Polls events until the window reports the expected geometry, at most 30
// seconds (the X server applies requests asynchronously).
static bool waitForGeom( int ex, int ey, int ew, int eh, int* x, int* y, int* w, int* h ) {
	// A negative expected x or y skips the position check, which the first wait needs because the
	// window system chooses the initial position.
	return waitUntil(
	    [&]() {
		    glfw2PollEvents();
		    glfwGetWindowGeom( x, y, w, h );
		    return ( ex < 0 || *x == ex ) && ( ey < 0 || *y == ey ) && *w == ew && *h == eh;
	    },
	    VEK_TEST_WAIT_SECONDS, 10000 );
}

// Counted by countRefresh, which the window test installs as the refresh callback before opening.
static int refreshes = 0;
static void countRefresh() {
	refreshes++;
}

TEST( Glfw2AdapterWindow, OpensDrawsMovesAndClosesARealWindow ) {
	// Initialisation comes first: the desktop mode, hints and the window all depend on it.
	ASSERT_EQ( 1, glfw2Init() );
	Glfw2VidMode mode;
	glfw2GetDesktopMode( &mode );
	EXPECT_GT( mode.width, 0 );
	EXPECT_GT( mode.height, 0 );

	// Hints are given before glfw2OpenWindow, which is the call that uses them.
	glfw2OpenWindowHint( GLFW2_ACCUM_RED_BITS, 8 );
	glfw2SetWindowRefreshCallback( countRefresh );
	ASSERT_EQ( 1, glfw2OpenWindow( 640, 480, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW ) );
	// While a window is open, a second open returns 0.
	EXPECT_EQ( 0, glfw2OpenWindow( 640, 480, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW ) ) << "only one window";
	EXPECT_EQ( 1, glfw2GetWindowParam( GLFW2_OPENED ) );
	glfw2SetWindowTitle( "test window" );

	int x, y, w, h;
	EXPECT_TRUE( waitForGeom( -1, -1, 640, 480, &x, &y, &w, &h ) ) << w << "x" << h;

	glClearColor( 0, 0, 0, 0 );
	glClear( GL_COLOR_BUFFER_BIT );
	glFlush();
	glfw2SwapBuffers();
	// No GL error after clearing and swapping shows that the window's context is current.
	EXPECT_EQ( GL_NO_ERROR, glGetError() );

	// A geometry written back through size and position comes back unchanged.
	glfw2SetWindowSize( 320, 240 );
	glfw2SetWindowPos( 100, 120 );
	EXPECT_TRUE( waitForGeom( 100, 120, 320, 240, &x, &y, &w, &h ) ) << x << "," << y << " " << w << "x" << h;

	// After another program's dialog: the context current again, the focus, the arrow.
	glfw2MakeContextCurrent();
	EXPECT_EQ( 1, glfw2HasContext() );
	glfw2FocusWindow();
	glfw2SetArrowCursor();
	EXPECT_EQ( GL_NO_ERROR, glGetError() );

	// The clipboard through the window system.
	const char* text = "abc";
	// The length 4 counts the terminating null of "abc".
	glfw2ClipboardPut( text, 4 );
	const char* back = glfw2ClipboardGet();
	ASSERT_NE( nullptr, back );
	EXPECT_STREQ( "abc", back );

	glfw2CloseWindow();
	EXPECT_EQ( 0, glfw2GetWindowParam( GLFW2_OPENED ) );
	// After the close, the geometry reads as zero, just as in the test with no window.
	EXPECT_EQ( 0, glfwGetWindowGeom( &x, &y, &w, &h ) );
	EXPECT_EQ( 0, x + y + w + h );
	glfw2SwapBuffers(); // still harmless after the close request
	glfw2Terminate();
	EXPECT_EQ( 0, glfw2IsInitialised() );
	// The refresh callback is cleared only after terminating, so no state from this test carries
	// over to others.
	glfw2SetWindowRefreshCallback( nullptr );
}
