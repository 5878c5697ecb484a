// filedialog_native: the open and save choosers. The caller names the
// message to queue for a chosen path and the one to queue on cancel; the call
// returns after the chooser closes, and the answer arrives as a queued
// message that the next frame dispatches.
//
// The chooser itself is one replaceable back-end: by default the desktop's
// "zenity" program (started with an argument vector, never through a shell),
// the widget toolkit's own chooser once it exists, or a scripted back-end that
// tests fill with answers.
//
// Invariants this file keeps:
// - A path never passes through message text: the caller's okMsg is parsed
//   into a table, the path is put under "filespec" beside "osx" = "1", and the
//   table is queued as it is, one message per chosen path. Any file name
//   arrives intact (quotes, ";", backslashes, any length).
// - "overwriteExisting" = "1" is put only by a back-end that asked the user
//   about overwriting (a save answer).
// - A chooser that cannot be shown (no display, no program, a failed start)
//   or cannot report a path unambiguously (one holding a line feed) counts as
//   a cancel, with a trace line.
// - After the chooser the window's OpenGL context is current again, the
//   window has the focus and the pointer is the arrow.
// - Main thread only.
#ifndef FILEDIALOG_NATIVE_H
#define FILEDIALOG_NATIVE_H

#include <string>
#include <vector>

// What a chooser is asked.
struct ZFileDialogRequest {
	int isOpen = 1;        // 1 open, 0 save
	int chooseFolder = 0;  // open: the given path names an existing folder, so a folder is chosen
	std::string folder;    // start folder; empty for none
	std::string fileName;  // proposed file name with its extension (save)
	std::string extension; // filter; empty, or beginning with "*", for none
};

// What a chooser answers.
struct ZFileDialogAnswer {
	int confirmed = 0;              // 1 the user chose, 0 cancelled
	std::vector<std::string> paths; // the chosen paths, in order
	int overwriteConfirmed = 0;     // save: the back-end asked the user about overwriting
};

// Shows the chooser and fills the answer; returns 1 when the chooser ran, 0
// when it could not be shown (the caller then cancels).
typedef int ( *ZFileDialogBackend )( const ZFileDialogRequest& request, ZFileDialogAnswer& answer );

// The back-end every chooser goes through; null restores the default (zenity).
void zFileDialogSetBackend( ZFileDialogBackend backend );

// A chooser that stays open after the call and queues its answer itself in a
// later frame, with the keys the choosers below give (okMsg's keys, "osx" and
// "filespec"; or cancelMsg). Returns 1 when it opened, 0 when it cannot.
typedef int ( *ZFileDialogDeferred )( const ZFileDialogRequest& request, const char* okMsg,
                                      const char* cancelMsg );

// Installs the deferred chooser (the widget toolkit's in-window one): with
// always it serves every request, else only while zenity is the back-end and
// cannot be found. Null removes it.
void zFileDialogSetDeferred( ZFileDialogDeferred chooser, int always );

// ---- zenity back-end ---------------------------------------------------------

// "zenity" found on PATH, run with the arguments below and the standard
// output read: exit 0 with one path and a line feed is a choice, exit 1 a
// cancel. A save answer counts as confirmed overwriting (zenity asks).
int zFileDialogZenity( const ZFileDialogRequest& request, ZFileDialogAnswer& answer );
// The arguments after the program name: "--file-selection"; open: "--directory"
// for a folder, "--filename=<folder>/" and "--file-filter=*.<ext>"; save:
// "--save", "--confirm-overwrite", "--filename=<folder>/<name>" and the filter.
std::vector<std::string> zFileDialogZenityArgs( const ZFileDialogRequest& request );

// ---- scripted back-end ---------------------------------------------------------

// Appends one answer; each chooser takes the oldest. With none left the
// chooser cannot be shown.
void zFileDialogScriptPush( int confirmed, const std::vector<std::string>& paths, int overwriteConfirmed );
// Drops the answers left and the requests seen.
void zFileDialogScriptClear();
int zFileDialogScripted( const ZFileDialogRequest& request, ZFileDialogAnswer& answer );
// The requests the scripted back-end was given, in order.
extern std::vector<ZFileDialogRequest> zFileDialogScriptRequests;

// ---- choosers ------------------------------------------------------------------

// fileSpec presets the chooser: its folder, file name and extension (a
// path that names an existing folder opens a folder chooser). isOpen
// non-zero opens, zero saves. okMsg begins the message of a chosen path;
// cancelMsg is the whole message of a cancel; either may be null, which
// queues nothing for that outcome. title is not used.
void chooseFileNative( const char* title, const char* fileSpec, int isOpen, const char* okMsg,
                       const char* cancelMsg );
void GetOpenFileFromUser( const char* title, const char* folder, const char* fileName, const char* extension,
                          const char* okMsg, const char* cancelMsg );
void GetSaveFileFromUser( const char* title, const char* folder, const char* fileName, const char* extension,
                          const char* okMsg, const char* cancelMsg );

#endif
