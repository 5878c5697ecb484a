// glfw2_adapter: the one-window callback layer on top of GLFW 3. See the
// header for the invariants; this file is the only one that includes GLFW.
#include "glfw2_adapter.h"

#include <GLFW/glfw3.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

// ---------------------------------------------------------------- state

static int initialised = 0;               // glfwInit succeeded and no glfwTerminate since
// Set by glfw2OpenWindow and cleared only by glfw2Terminate; glfw2CloseWindow only marks the
// window, so this pointer stays valid after a close request.
static GLFWwindow* window = nullptr;      // the one window, or null
// When 0, glfw2DeliverKey drops the library's repeat events.
static int keyRepeat = 0;                 // report held keys again as presses
// Kept so a choice made before any window exists is applied when glfw2OpenWindow creates one.
static int cursorShown = 1;               // pointer visible over the window
// Reset to 0 each time a window opens; a callback receives this running total rounded down, not
// the latest offset.
static double wheelPosition = 0;          // vertical scroll offsets summed since the window opened
// Stays zero unless glfw2OpenWindowHint sets it, and it is kept across window opens.
static int accumBits[4] = { 0, 0, 0, 0 }; // accumulation buffer hint: red, green, blue, alpha
// Owned here, so the pointer glfw2ClipboardGet returns stays valid until its next call overwrites
// this copy.
static std::string clipboardCopy;         // the last text read from the clipboard (returned by pointer)

// Each stays null until set; every delivery checks for null, so an event with no callback is
// dropped.
static Glfw2KeyFun keyFun = nullptr;
static Glfw2CharFun charFun = nullptr;
static Glfw2MouseButtonFun mouseButtonFun = nullptr;
static Glfw2MousePosFun mousePosFun = nullptr;
static Glfw2MouseWheelFun mouseWheelFun = nullptr;
static Glfw2WindowRefreshFun windowRefreshFun = nullptr;
static Glfw2WindowSizeFun windowSizeFun = nullptr;
static Glfw2WindowCloseFun windowCloseFun = nullptr;

// Each setter replaces the previous callback; passing null stops those events being delivered.
void glfw2SetKeyCallback( Glfw2KeyFun fn ) {
	keyFun = fn;
}
void glfw2SetCharCallback( Glfw2CharFun fn ) {
	charFun = fn;
}
void glfw2SetMouseButtonCallback( Glfw2MouseButtonFun fn ) {
	mouseButtonFun = fn;
}
void glfw2SetMousePosCallback( Glfw2MousePosFun fn ) {
	mousePosFun = fn;
}
void glfw2SetMouseWheelCallback( Glfw2MouseWheelFun fn ) {
	mouseWheelFun = fn;
}
void glfw2SetWindowRefreshCallback( Glfw2WindowRefreshFun fn ) {
	windowRefreshFun = fn;
}
void glfw2SetWindowSizeCallback( Glfw2WindowSizeFun fn ) {
	windowSizeFun = fn;
}
void glfw2SetWindowCloseCallback( Glfw2WindowCloseFun fn ) {
	windowCloseFun = fn;
}

// ---------------------------------------------------------------- key translation

struct KeyPair {
	int library; // the window library's key code
	int ours;    // our key code
};

// Every non-printable key we name. Printable keys keep their code.
static const KeyPair keyPairs[] = {
    { GLFW_KEY_ESCAPE, GLFW2_KEY_ESC },
    { GLFW_KEY_UP, GLFW2_KEY_UP },
    { GLFW_KEY_DOWN, GLFW2_KEY_DOWN },
    { GLFW_KEY_LEFT, GLFW2_KEY_LEFT },
    { GLFW_KEY_RIGHT, GLFW2_KEY_RIGHT },
    { GLFW_KEY_LEFT_SHIFT, GLFW2_KEY_LSHIFT },
    { GLFW_KEY_RIGHT_SHIFT, GLFW2_KEY_RSHIFT },
    { GLFW_KEY_LEFT_CONTROL, GLFW2_KEY_LCTRL },
    { GLFW_KEY_RIGHT_CONTROL, GLFW2_KEY_RCTRL },
    { GLFW_KEY_LEFT_ALT, GLFW2_KEY_LALT },
    { GLFW_KEY_RIGHT_ALT, GLFW2_KEY_RALT },
    { GLFW_KEY_TAB, GLFW2_KEY_TAB },
    { GLFW_KEY_ENTER, GLFW2_KEY_ENTER },
    { GLFW_KEY_BACKSPACE, GLFW2_KEY_BACKSPACE },
    { GLFW_KEY_INSERT, GLFW2_KEY_INSERT },
    { GLFW_KEY_DELETE, GLFW2_KEY_DEL },
    { GLFW_KEY_PAGE_UP, GLFW2_KEY_PAGEUP },
    { GLFW_KEY_PAGE_DOWN, GLFW2_KEY_PAGEDOWN },
    { GLFW_KEY_HOME, GLFW2_KEY_HOME },
    { GLFW_KEY_END, GLFW2_KEY_END },
    { GLFW_KEY_KP_DIVIDE, GLFW2_KEY_KP_DIVIDE },
    { GLFW_KEY_KP_MULTIPLY, GLFW2_KEY_KP_MULTIPLY },
    { GLFW_KEY_KP_SUBTRACT, GLFW2_KEY_KP_SUBTRACT },
    { GLFW_KEY_KP_ADD, GLFW2_KEY_KP_ADD },
    { GLFW_KEY_KP_DECIMAL, GLFW2_KEY_KP_DECIMAL },
    { GLFW_KEY_KP_EQUAL, GLFW2_KEY_KP_EQUAL },
    { GLFW_KEY_KP_ENTER, GLFW2_KEY_KP_ENTER },
    { GLFW_KEY_NUM_LOCK, GLFW2_KEY_KP_NUM_LOCK },
    { GLFW_KEY_CAPS_LOCK, GLFW2_KEY_CAPS_LOCK },
    { GLFW_KEY_SCROLL_LOCK, GLFW2_KEY_SCROLL_LOCK },
    { GLFW_KEY_PAUSE, GLFW2_KEY_PAUSE },
    { GLFW_KEY_LEFT_SUPER, GLFW2_KEY_LSUPER },
    { GLFW_KEY_RIGHT_SUPER, GLFW2_KEY_RSUPER },
    { GLFW_KEY_MENU, GLFW2_KEY_MENU },
};

int glfw2TranslateKey( int libraryKey ) {
	// Printable keys (blank, punctuation, digits, upper-case letters) share
	// their Latin-1 codes; the two "world" keys have no character of their own.
	if ( libraryKey >= GLFW_KEY_SPACE && libraryKey <= GLFW_KEY_GRAVE_ACCENT ) return libraryKey;
	// F1..F25 are consecutive in both code sets, so, for example, GLFW_KEY_F3 becomes GLFW2_KEY_F1
	// + 2.
	if ( libraryKey >= GLFW_KEY_F1 && libraryKey <= GLFW_KEY_F25 )
		return GLFW2_KEY_F1 + ( libraryKey - GLFW_KEY_F1 );
	if ( libraryKey >= GLFW_KEY_KP_0 && libraryKey <= GLFW_KEY_KP_9 )
		return GLFW2_KEY_KP_0 + ( libraryKey - GLFW_KEY_KP_0 );
	// A linear search over the named keys; a code outside the ranges above and absent from the
	// table gives GLFW2_KEY_UNKNOWN.
	for ( const KeyPair& p : keyPairs ) {
		if ( p.library == libraryKey ) return p.ours;
	}
	return GLFW2_KEY_UNKNOWN;
}

void glfw2DeliverKey( int libraryKey, int libraryAction ) {
	int action;
	// Press and release map directly; a repeat becomes a press only while key repeat is enabled; a
	// repeat with it disabled, or any other action, returns without calling the callback.
	if ( libraryAction == GLFW_PRESS )
		action = GLFW2_PRESS;
	else if ( libraryAction == GLFW_RELEASE )
		action = GLFW2_RELEASE;
	else if ( libraryAction == GLFW_REPEAT && keyRepeat )
		action = GLFW2_PRESS;
	else
		return;
	if ( keyFun ) keyFun( glfw2TranslateKey( libraryKey ), action );
}

void glfw2DeliverScroll( double yOffset ) {
	// For example, offsets 0.5, 0.5 and -0.25 give positions 0.5, 1.0 and 0.75, which are reported
	// as 0, 1 and 0.
	wheelPosition += yOffset;
	if ( mouseWheelFun ) mouseWheelFun( (int)floor( wheelPosition ) );
}

void glfw2DeliverChar( unsigned int codePoint ) {
	// Character events carry no release, so the action is always a press.
	if ( charFun ) charFun( (int)codePoint, GLFW2_PRESS );
}

int glfw2DeliverClose() {
	// With no close callback the close goes ahead and 1 is returned.
	return !windowCloseFun || windowCloseFun();
}

// ---------------------------------------------------------------- library callbacks

static void onKey( GLFWwindow*, int key, int, int action, int ) {
	// The scancode and modifier arguments are ignored.
	glfw2DeliverKey( key, action );
}
static void onChar( GLFWwindow*, unsigned int codePoint ) {
	glfw2DeliverChar( codePoint );
}
// Horizontal scrolling is ignored.
static void onScroll( GLFWwindow*, double, double yOffset ) {
	glfw2DeliverScroll( yOffset );
}

static void onMouseButton( GLFWwindow*, int button, int action, int ) {
	// Button numbers pass through unchanged; any action other than a press is reported as a
	// release.
	if ( mouseButtonFun ) mouseButtonFun( button, action == GLFW_PRESS ? GLFW2_PRESS : GLFW2_RELEASE );
}

static void onCursorPos( GLFWwindow*, double x, double y ) {
	// floor rounds a pointer at -0.5, left of the client area, to -1, where a plain cast would
	// give 0.
	if ( mousePosFun ) mousePosFun( (int)floor( x ), (int)floor( y ) );
}

static void onRefresh( GLFWwindow* ) {
	if ( windowRefreshFun ) windowRefreshFun();
}

static void onSize( GLFWwindow*, int w, int h ) {
	if ( windowSizeFun ) windowSizeFun( w, h );
}

// The library has already marked the window to close: a refusal takes the
// mark back.
static void onClose( GLFWwindow* w ) {
	if ( !glfw2DeliverClose() ) glfwSetWindowShouldClose( w, GLFW_FALSE );
}

static void onError( int code, const char* description ) {
	// A null description is printed as an empty string.
	fprintf( stderr, "window library error 0x%x: %s\n", code, description ? description : "" );
}

// ---------------------------------------------------------------- library and window

int glfw2Init() {
	// A second call returns 1 without initialising the library again.
	if ( initialised ) return 1;
	// The error callback is installed before glfwInit, so an initialisation failure is printed
	// too.
	glfwSetErrorCallback( onError );
	initialised = glfwInit() == GLFW_TRUE;
	return initialised;
}

int glfw2IsInitialised() {
	return initialised;
}

int glfw2HasContext() {
	// The window must also be current on the calling thread; a window that is open but not current
	// gives 0.
	return initialised && window && glfwGetCurrentContext() == window;
}

void glfw2Terminate() {
	if ( !initialised ) return;
	// The pointer and flag are cleared, so later calls see no window, and glfw2Init and
	// glfw2OpenWindow can start again.
	if ( window ) glfwDestroyWindow( window );
	window = nullptr;
	glfwTerminate();
	initialised = 0;
}

// Targets other than the four accumulation channels are ignored.
void glfw2OpenWindowHint( int target, int hint ) {
	switch ( target ) {
	case GLFW2_ACCUM_RED_BITS:
		accumBits[0] = hint;
		break;
	case GLFW2_ACCUM_GREEN_BITS:
		accumBits[1] = hint;
		break;
	case GLFW2_ACCUM_BLUE_BITS:
		accumBits[2] = hint;
		break;
	case GLFW2_ACCUM_ALPHA_BITS:
		accumBits[3] = hint;
		break;
	default:
		break;
	}
}

int glfw2OpenWindow( int width, int height, int redBits, int greenBits, int blueBits, int alphaBits,
                     int depthBits, int stencilBits, int mode ) {
	// A window that was asked to close still exists, so a second open fails until glfw2Terminate
	// destroys it.
	if ( !initialised || window || width <= 0 || height <= 0 ) return 0;
	// Resetting the hints first keeps hints from an earlier open from carrying over; only the
	// accumulation sizes persist, through accumBits.
	glfwDefaultWindowHints();
	glfwWindowHint( GLFW_RED_BITS, redBits );
	glfwWindowHint( GLFW_GREEN_BITS, greenBits );
	glfwWindowHint( GLFW_BLUE_BITS, blueBits );
	glfwWindowHint( GLFW_ALPHA_BITS, alphaBits );
	glfwWindowHint( GLFW_DEPTH_BITS, depthBits );
	glfwWindowHint( GLFW_STENCIL_BITS, stencilBits );
	glfwWindowHint( GLFW_ACCUM_RED_BITS, accumBits[0] );
	glfwWindowHint( GLFW_ACCUM_GREEN_BITS, accumBits[1] );
	glfwWindowHint( GLFW_ACCUM_BLUE_BITS, accumBits[2] );
	glfwWindowHint( GLFW_ACCUM_ALPHA_BITS, accumBits[3] );
	// In full-screen mode the window covers the primary monitor at the requested width and height.
	GLFWmonitor* monitor = mode == GLFW2_FULLSCREEN ? glfwGetPrimaryMonitor() : nullptr;
	window = glfwCreateWindow( width, height, "", monitor, nullptr );
	if ( !window ) return 0;

	// The context is made current before returning, so the caller can issue OpenGL calls at once.
	glfwMakeContextCurrent( window );
	wheelPosition = 0;
	glfwSetKeyCallback( window, onKey );
	glfwSetCharCallback( window, onChar );
	glfwSetScrollCallback( window, onScroll );
	glfwSetMouseButtonCallback( window, onMouseButton );
	glfwSetCursorPosCallback( window, onCursorPos );
	glfwSetWindowRefreshCallback( window, onRefresh );
	glfwSetWindowSizeCallback( window, onSize );
	glfwSetWindowCloseCallback( window, onClose );
	// Applies the cursor choice made before the window existed.
	glfwSetInputMode( window, GLFW_CURSOR, cursorShown ? GLFW_CURSOR_NORMAL : GLFW_CURSOR_HIDDEN );
	return 1;
}

static int windowOpen() {
	// A window marked to close counts as not open, though it still exists.
	return initialised && window && !glfwWindowShouldClose( window );
}

void glfw2CloseWindow() {
	// Only marks the window; it is destroyed in glfw2Terminate.
	if ( window ) glfwSetWindowShouldClose( window, GLFW_TRUE );
}

void glfw2SetWindowTitle( const char* title ) {
	if ( window ) glfwSetWindowTitle( window, title ? title : "" );
}

void glfw2SetWindowSize( int width, int height ) {
	if ( window && width > 0 && height > 0 ) glfwSetWindowSize( window, width, height );
}

void glfw2SetWindowPos( int x, int y ) {
	if ( !window ) return;
	int left = 0, top = 0, right = 0, bottom = 0;
	glfwGetWindowFrameSize( window, &left, &top, &right, &bottom );
	// The frame's left and top widths are added because the library positions the client area;
	// with a left width of 4 and a top of 30, asking for 100, 100 puts the client at 104, 130, and
	// glfwGetWindowGeom subtracts the same widths to report 100, 100.
	glfwSetWindowPos( window, x + left, y + top );
}

void glfw2GetWindowSize( int* width, int* height ) {
	// Without a window both outputs are 0.
	int w = 0, h = 0;
	if ( window ) glfwGetWindowSize( window, &w, &h );
	if ( width ) *width = w;
	if ( height ) *height = h;
}

void glfw2IconifyWindow() {
	if ( window ) glfwIconifyWindow( window );
}

void glfw2RestoreWindow() {
	if ( window ) glfwRestoreWindow( window );
}

void glfw2FocusWindow() {
	if ( window ) glfwFocusWindow( window );
}

void glfw2MakeContextCurrent() {
	if ( window ) glfwMakeContextCurrent( window );
}

void glfw2SetArrowCursor() {
	// A null cursor is the library's default arrow.
	if ( window ) glfwSetCursor( window, nullptr );
}

int glfw2GetWindowParam( int param ) {
	switch ( param ) {
	case GLFW2_OPENED:
		return windowOpen();
	case GLFW2_ACTIVE:
		return window ? glfwGetWindowAttrib( window, GLFW_FOCUSED ) : 0;
	case GLFW2_ICONIFIED:
		return window ? glfwGetWindowAttrib( window, GLFW_ICONIFIED ) : 0;
	default:
		return 0;
	}
}

void glfw2GetDesktopMode( Glfw2VidMode* mode ) {
	if ( !mode ) return;
	// Zeroed first, so an uninitialised library, no primary monitor or no video mode each leave
	// every field 0.
	memset( mode, 0, sizeof( *mode ) );
	if ( !initialised ) return;
	GLFWmonitor* monitor = glfwGetPrimaryMonitor();
	const GLFWvidmode* vm = monitor ? glfwGetVideoMode( monitor ) : nullptr;
	if ( !vm ) return;
	mode->width = vm->width;
	mode->height = vm->height;
	mode->redBits = vm->redBits;
	mode->greenBits = vm->greenBits;
	mode->blueBits = vm->blueBits;
}

void glfw2Enable( int token ) {
	if ( token == GLFW2_KEY_REPEAT )
		keyRepeat = 1;
	else if ( token == GLFW2_MOUSE_CURSOR ) {
		cursorShown = 1;
		// Only an existing window is changed now; a window opened later picks up cursorShown.
		if ( window ) glfwSetInputMode( window, GLFW_CURSOR, GLFW_CURSOR_NORMAL );
	}
}

void glfw2Disable( int token ) {
	if ( token == GLFW2_KEY_REPEAT )
		keyRepeat = 0;
	else if ( token == GLFW2_MOUSE_CURSOR ) {
		cursorShown = 0;
		if ( window ) glfwSetInputMode( window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN );
	}
}

void glfw2SwapBuffers() {
	if ( !window ) return;
	glfwSwapBuffers( window );
	// Events are polled right after the swap, so input callbacks run inside this call.
	glfwPollEvents();
}

void glfw2PollEvents() {
	// Unlike glfw2SwapBuffers, this polls even without a window.
	if ( initialised ) glfwPollEvents();
}

void glfw2GetMousePos( int* x, int* y ) {
	double dx = 0, dy = 0;
	if ( window ) glfwGetCursorPos( window, &dx, &dy );
	// Without a window both outputs are 0.
	if ( x ) *x = (int)floor( dx );
	if ( y ) *y = (int)floor( dy );
}

int glfw2GetKey( int key ) {
	if ( !window ) return GLFW2_RELEASE;
	// Our codes are few; find the library's code that translates to key.
	for ( int k = GLFW_KEY_SPACE; k <= GLFW_KEY_LAST; k++ ) {
		if ( glfw2TranslateKey( k ) == key )
			return glfwGetKey( window, k ) == GLFW_PRESS ? GLFW2_PRESS : GLFW2_RELEASE;
	}
	return GLFW2_RELEASE;
}

int glfw2GetMouseButton( int button ) {
	if ( !window ) return GLFW2_RELEASE;
	// The button number goes to the library unchanged.
	return glfwGetMouseButton( window, button ) == GLFW_PRESS ? GLFW2_PRESS : GLFW2_RELEASE;
}

int glfwGetWindowGeom( int* x, int* y, int* w, int* h ) {
	if ( x ) *x = 0;
	if ( y ) *y = 0;
	if ( w ) *w = 0;
	if ( h ) *h = 0;
	// When it returns 0 here, every requested output has already been set to 0.
	if ( !windowOpen() || glfwGetWindowAttrib( window, GLFW_ICONIFIED ) ) return 0;
	int cx = 0, cy = 0, cw = 0, ch = 0, left = 0, top = 0, right = 0, bottom = 0;
	glfwGetWindowPos( window, &cx, &cy );
	glfwGetWindowSize( window, &cw, &ch );
	glfwGetWindowFrameSize( window, &left, &top, &right, &bottom );
	// The frame widths are subtracted so that the position matches what glfw2SetWindowPos takes.
	if ( x ) *x = cx - left;
	if ( y ) *y = cy - top;
	if ( w ) *w = cw;
	if ( h ) *h = ch;
	return 1;
}

void* glfwYALExt_GetHWND() {
	// Always null.
	return nullptr;
}

// ---------------------------------------------------------------- clipboard

void glfw2ClipboardPut( const char* text, int length ) {
	if ( !initialised || !text || length <= 0 ) return;
	// strnlen stops at the first terminator or after length bytes, so "abc" with a length of 4
	// copies 3 characters, and unterminated text still gets a terminator in the copy.
	std::string copy( text, strnlen( text, (size_t)length ) );
	glfwSetClipboardString( window, copy.c_str() );
}

const char* glfw2ClipboardGet() {
	if ( !initialised ) return nullptr;
	// When the clipboard holds no text, null is returned and the previous copy is kept.
	const char* text = glfwGetClipboardString( window );
	if ( !text ) return nullptr;
	clipboardCopy = text;
	return clipboardCopy.c_str();
}
