// zglfwtools: keyboard, character and wheel events turned into messages,
// the keyboard's modifier masks, the time of the user's last activity, and
// the window geometry.
//
// Invariants this file keeps:
// - Every key, character, wheel, button and motion event sets the activity
//   time (zTimeNow's clock) before anything else.
// - The modifier masks hold bit 1 for the left and bit 2 for the right key
//   (0 to 3) and follow the modifier keys' presses and releases; each change
//   is handed to the mouse layer.
// - A key's name is the one text that KeyDown, KeyUp and Key carry in
//   `which`; names are embedded escaped, so every name (a quote and a
//   backslash included) arrives exactly.
//
// Key names: "escape", "f1".."f25", "up", "down", "left", "right", "lshift",
// "rshift", "lctrl", "rctrl", "lalt", "ralt", "tab", a line feed (enter and
// keypad enter), "backspace", "insert", "delete", "pageup", "pagedown",
// "home", "end", "0".."9" and "/", "*", "-", "+", ".", "=" (keypad),
// "numlock", "casplock", "scrolllock", "pause", "menu", a blank (space);
// printable characters as themselves, letters in lower case unless a shift
// key is held; with a control key held "ctrl_" and with an alt key (and no
// control key) "alt_" before the character; "unknown_key" for anything else.
#ifndef ZGLFWTOOLS_H
#define ZGLFWTOOLS_H

extern double zglfwLastActivity; // seconds (zTimeNow's clock) of the latest input event

// Callbacks the host installs in the window layer.
void zglfwKeyHandler( int key, int action );
void zglfwCharHandler( int character, int action );
void zglfwMouseWheelHandler( int position );

// The name of a key for the given modifier masks; *queuesKey (when not null)
// tells whether a press also queues a Key message. Null for keys that are
// ignored (left and right super).
const char* zglfwKeyName( int key, int shift, int ctrl, int alt, int* queuesKey );

int zglfwGetShift(); // keyboard modifier masks, 0 to 3
int zglfwGetCtrl();
int zglfwGetAlt();

void zglfwTouchLastActivity();
double zglfwGetLastActivity();

// The window frame's origin and the client area's size (zeros without a window).
void zglfwGetWindowGeom( int* x, int* y, int* w, int* h );
void zglfwGetWindowGeomOfClientArea( int* x, int* y, int* w, int* h );

// Makes the window system's clipboard the program's clipboard; called once
// the window is open.
void zglfwUseWindowClipboard();

// Window styles, masking windows and remote-control interception: nothing
// on this platform.
int zglfwWinGetWindowStyle();
void zglfwWinSetWindowStyle( int style );
void zglfwSetMaskingWindow( int on, int x, int y, int w, int h );
void zglfwInitRemoteControlIntercept();

#endif
