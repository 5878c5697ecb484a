// host: the application host. Finds its folders, loads the configuration,
// picks the plugin to start, opens the window, builds its interface from
// "main.zui" and runs the frame loop; switches plugins on request.
//
// The host is a library so that test programs can link it with plugins of
// their own; the program's main only calls hostMain.
#ifndef HOST_H
#define HOST_H

#include "zhashtable.h"

#include <string>

extern char statusLineText[256];   // average frame rate, "%3.1f"
extern std::string vorpCoreFolder; // the host's core folder ("main.zui", fonts), with a trailing slash
extern std::string optionsFolder;  // absolute path of the "core" folder holding the configuration
extern int bFullScreen;            // option "fullscreen" as read at start
extern int copyPixels;             // copy front to back before drawing; -1 until decided

// The whole run; returns 0, or 1 when a file of the user's could not be
// saved on the way out (hostSaveFailed has then told which and why).
int hostMain( int argc, char** argv );
// The named variables saved at quit into the user folder, "varslastquit.txt"
// (plain form) and "varslastquit.c.txt" (declaration form), each written
// whole; a file that cannot be written keeps what it held and goes to
// hostSaveFailed. 1 when both are saved (or there is no user folder).
int hostSaveAtQuit();

// The folder search from the executable's folder upward for "core/options.cfg";
// records the working folder it was called in as hostCallerFolder, sets
// optionsFolder and vorpCoreFolder and changes into the application folder.
// 0 (traced, nothing changed but the working folder) when either file cannot
// be found.
int findFolders( const char* exePath );
// The path of a file in the host core folder.
std::string vorpCorePath( const char* name );
// Loads "default.cfg", "options.cfg", "local.cfg" from optionsFolder into
// options, then applies named variables and "key_" bindings.
void loadOptionsConfigFile();
// The plugin to start: option startupPlugin without a leading "_", else the
// first registered plugin's name; empty when there is none.
std::string hostPickStartupPlugin();
// The frame's drawing of the widget tree.
void render();
// 1 when the frame must be drawn: dirty rectangles are in use, the window
// changed, a message was delivered, a widget asked for a redraw or a layout
// ran, or the program has just started. Otherwise the window keeps its
// picture, and an idle program costs no drawing.
int hostFrameNeedsDrawing( int windowChanged, int messagesDelivered );

// The window position file: writes x, y, w, h unless full screen, before the
// first frame, with x or y outside -5,000..5,000 or a zero size. 1 when
// written whole; 0 otherwise, with the reason when a write failed (the file
// then keeps the place written before).
int writeWindowPos( int x, int y, int w, int h, std::string& reason );
int writeWindowPos( int x, int y, int w, int h );
// Reads four numbers from the file; 0 (nothing read) when it is missing, holds
// fewer than four numbers or a size outside 1..32,767.
int readWindowPosFile( int v[4] );
// Reads the file and applies it to the window (not in full screen).
void readWindowPos();

// The "default" message handler: remote messages, the current plugin's
// keyboard shortcuts, then the widget tree.
void defaultDispatch( ZHashTable* msg );
// Hands a "KeyDown" message to the current plugin's handleMsg before any
// widget sees it (a modal dialog or a focused editor would otherwise keep
// the plugin's shortcuts from it) and marks it "__pluginSeen__", so that
// the plugin view does not hand it over a second time.
void hostRouteKeyToPlugin( ZHashTable* msg );
// Quitting ("QuitApp", the quit key, the window's close button): the
// current plugin's consent, 1 without its "mayQuit" export. A plugin that
// answers 0 keeps the program running; it may ask the user, whose OK then
// queues "type=QuitApp confirmed=1", which closes without asking again.
int hostPluginMayQuit();
// The window's close button: the request takes the road of the quit key
// (it queues "QuitApp"); the window stays open until that is handled (0).
int hostWindowCloseRequested();

// Binds the host's keys (quit, window reset, console, profiler, and the
// frame-rate graph, which also works while a box is open).
void hostBindKeys();

// Plugin switching (step 6 of every frame).
void pluginMaintain();
// The option naming the current plugin's folder, and a file in that folder.
std::string pluginPathVariable();
std::string pluginPath( const char* name );

#endif
