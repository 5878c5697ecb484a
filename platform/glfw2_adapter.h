// glfw2_adapter: the window layer the host and the input code are written
// against: one window, one OpenGL context, and one plain callback per kind of
// event (no window argument), built on the installed GLFW 3.
//
// Invariants this file keeps:
// - At most one window exists; every callback reports events of that window.
// - Key codes are our own: a printable key is its upper-case Latin-1 code
//   (32..255), every other key is a code from GLFW2_KEY_SPECIAL up, and a key
//   we cannot name is GLFW2_KEY_UNKNOWN. No caller sees a GLFW 3 code.
// - A held key that repeats is reported as another press (when key repeat is
//   enabled; dropped otherwise), never as a third action.
// - The scroll wheel is a position: the vertical scroll offsets summed since
//   the window opened, reported rounded down to an integer.
// - glfw2SwapBuffers also processes pending window events, so the input
//   callbacks run inside the swap.
// - The window's geometry is its frame's screen origin and its client area's
//   size; glfw2SetWindowPos takes the same frame origin, so a geometry read and
//   written back leaves the window where it was.
//
// This is the only file pair of the program that includes the GLFW header.
#ifndef GLFW2_ADAPTER_H
#define GLFW2_ADAPTER_H

// ---------------------------------------------------------------- constants

enum {
	GLFW2_RELEASE = 0, // key or button released
	GLFW2_PRESS = 1,   // key or button pressed (also a key repeat)
};

// Window modes of glfw2OpenWindow.
enum {
	GLFW2_WINDOW = 0x10001,     // a window on the desktop
	GLFW2_FULLSCREEN = 0x10002, // the whole primary monitor
};

// Window parameters (glfw2GetWindowParam) and hints (glfw2OpenWindowHint).
enum {
	GLFW2_OPENED = 0x20001,    // 1 while the window is open and not asked to close
	GLFW2_ACTIVE = 0x20002,    // 1 while the window has the input focus
	GLFW2_ICONIFIED = 0x20003, // 1 while the window is iconified
	GLFW2_ACCUM_RED_BITS = 0x20011,
	GLFW2_ACCUM_GREEN_BITS = 0x20012,
	GLFW2_ACCUM_BLUE_BITS = 0x20013,
	GLFW2_ACCUM_ALPHA_BITS = 0x20014,
};

// Switches of glfw2Enable / glfw2Disable.
enum {
	GLFW2_KEY_REPEAT = 0x30001,   // report held keys again as presses (off at start)
	GLFW2_MOUSE_CURSOR = 0x30002, // show the pointer (on at start)
};

// Mouse buttons.
enum {
	GLFW2_MOUSE_BUTTON_LEFT = 0,
	GLFW2_MOUSE_BUTTON_RIGHT = 1,
	GLFW2_MOUSE_BUTTON_MIDDLE = 2,
};

// Key codes. Printable keys are their upper-case Latin-1 code ('A', '1', ';',
// GLFW2_KEY_SPACE ...); the rest follow GLFW2_KEY_SPECIAL in this order.
enum {
	GLFW2_KEY_UNKNOWN = -1,
	GLFW2_KEY_SPACE = 32,
	GLFW2_KEY_SPECIAL = 256,
	GLFW2_KEY_ESC,
	GLFW2_KEY_F1,
	GLFW2_KEY_F25 = GLFW2_KEY_F1 + 24,
	GLFW2_KEY_UP,
	GLFW2_KEY_DOWN,
	GLFW2_KEY_LEFT,
	GLFW2_KEY_RIGHT,
	GLFW2_KEY_LSHIFT,
	GLFW2_KEY_RSHIFT,
	GLFW2_KEY_LCTRL,
	GLFW2_KEY_RCTRL,
	GLFW2_KEY_LALT,
	GLFW2_KEY_RALT,
	GLFW2_KEY_TAB,
	GLFW2_KEY_ENTER,
	GLFW2_KEY_BACKSPACE,
	GLFW2_KEY_INSERT,
	GLFW2_KEY_DEL,
	GLFW2_KEY_PAGEUP,
	GLFW2_KEY_PAGEDOWN,
	GLFW2_KEY_HOME,
	GLFW2_KEY_END,
	GLFW2_KEY_KP_0,
	GLFW2_KEY_KP_9 = GLFW2_KEY_KP_0 + 9,
	GLFW2_KEY_KP_DIVIDE,
	GLFW2_KEY_KP_MULTIPLY,
	GLFW2_KEY_KP_SUBTRACT,
	GLFW2_KEY_KP_ADD,
	GLFW2_KEY_KP_DECIMAL,
	GLFW2_KEY_KP_EQUAL,
	GLFW2_KEY_KP_ENTER,
	GLFW2_KEY_KP_NUM_LOCK,
	GLFW2_KEY_CAPS_LOCK,
	GLFW2_KEY_SCROLL_LOCK,
	GLFW2_KEY_PAUSE,
	GLFW2_KEY_LSUPER,
	GLFW2_KEY_RSUPER,
	GLFW2_KEY_MENU,
	GLFW2_KEY_LAST = GLFW2_KEY_MENU,
};

// ---------------------------------------------------------------- callbacks

typedef void ( *Glfw2KeyFun )( int key, int action );            // key code, GLFW2_PRESS / GLFW2_RELEASE
typedef void ( *Glfw2CharFun )( int character, int action );     // Unicode code point, always GLFW2_PRESS
typedef void ( *Glfw2MouseButtonFun )( int button, int action ); // GLFW2_MOUSE_BUTTON_*, action
typedef void ( *Glfw2MousePosFun )( int x, int y );              // pointer in client pixels, origin top left
typedef void ( *Glfw2MouseWheelFun )( int position );            // accumulated wheel position
typedef void ( *Glfw2WindowRefreshFun )();                       // the window's contents were damaged
typedef void ( *Glfw2WindowSizeFun )( int width, int height );   // new client size
// The user asked the window to close (its close button, the window
// manager): 1 lets it close, 0 keeps it open. Without a callback it closes.
typedef int ( *Glfw2WindowCloseFun )();

void glfw2SetKeyCallback( Glfw2KeyFun fn );
void glfw2SetCharCallback( Glfw2CharFun fn );
void glfw2SetMouseButtonCallback( Glfw2MouseButtonFun fn );
void glfw2SetMousePosCallback( Glfw2MousePosFun fn );
void glfw2SetMouseWheelCallback( Glfw2MouseWheelFun fn );
void glfw2SetWindowRefreshCallback( Glfw2WindowRefreshFun fn );
void glfw2SetWindowSizeCallback( Glfw2WindowSizeFun fn );
void glfw2SetWindowCloseCallback( Glfw2WindowCloseFun fn );

// ---------------------------------------------------------------- library and window

struct Glfw2VidMode {
	int width;   // pixels
	int height;  // pixels
	int redBits; // bits per colour channel
	int greenBits;
	int blueBits;
};

int glfw2Init();       // 1 on success; a second call is harmless
void glfw2Terminate(); // closes the window and releases the library
int glfw2IsInitialised();
// 1 while the window's OpenGL context exists and is current on this thread.
int glfw2HasContext();

// A hint for the next glfw2OpenWindow (accumulation buffer sizes).
void glfw2OpenWindowHint( int target, int hint );
// Opens the one window with an OpenGL context made current; mode is
// GLFW2_WINDOW or GLFW2_FULLSCREEN. Returns 1 on success, 0 on failure
// (also when a window is already open).
int glfw2OpenWindow( int width, int height, int redBits, int greenBits, int blueBits, int alphaBits,
                     int depthBits, int stencilBits, int mode );
// Asks the window to close: GLFW2_OPENED reads 0 from now on; the window
// itself goes at glfw2Terminate, so drawing calls made meanwhile stay valid.
void glfw2CloseWindow();
void glfw2SetWindowTitle( const char* title );
void glfw2SetWindowSize( int width, int height );   // client area
void glfw2SetWindowPos( int x, int y );             // frame origin
void glfw2GetWindowSize( int* width, int* height ); // client area; 0, 0 without a window
void glfw2IconifyWindow();
void glfw2RestoreWindow();
// Gives the window the input focus (after a dialog of another program).
void glfw2FocusWindow();
// Makes the window's OpenGL context current on this thread again.
void glfw2MakeContextCurrent();
// The window's pointer becomes the standard arrow.
void glfw2SetArrowCursor();
int glfw2GetWindowParam( int param );
void glfw2GetDesktopMode( Glfw2VidMode* mode );

void glfw2Enable( int token );
void glfw2Disable( int token );

// Shows the back buffer, then processes pending events (callbacks run here).
void glfw2SwapBuffers();
void glfw2PollEvents();

void glfw2GetMousePos( int* x, int* y ); // client pixels, origin top left
int glfw2GetKey( int key );              // GLFW2_PRESS while the key is held
int glfw2GetMouseButton( int button );

// The window frame's origin on the screen and the client area's size; each
// non-null output is 0 unless the library is initialised and a window is open
// and not iconified. Returns 1 when it reported a window, else 0.
int glfwGetWindowGeom( int* x, int* y, int* w, int* h );
// The native window handle: none is handed out on this platform (null).
void* glfwYALExt_GetHWND();

// ---------------------------------------------------------------- clipboard

// The system clipboard through the window system: put takes length bytes,
// the terminator included; get returns the clipboard's text or null when it
// holds none or no window library is running. Their shapes fit the base
// library's clipboard backend.
void glfw2ClipboardPut( const char* text, int length );
const char* glfw2ClipboardGet();

// ---------------------------------------------------------------- event entry

// The window library's key, scroll and character events enter here before
// they reach the callbacks above; exposed so the translation can be driven
// without a window. Codes and actions are the window library's own.
int glfw2TranslateKey( int libraryKey );
void glfw2DeliverKey( int libraryKey, int libraryAction );
void glfw2DeliverScroll( double yOffset );
void glfw2DeliverChar( unsigned int codePoint );
// The user's request to close the window: 1 when it goes ahead (no close
// callback, or one that answered 1), 0 when the window stays open.
int glfw2DeliverClose();

#endif
