// zui_filelist: choosing a file in the window.
//
// ZUIFileList shows the folder tree of the file system as text lines from
// the root "/" down: a click opens or closes a folder or selects a file and
// reports the path to the list's parents ("ZUIFileList_Selected"); files are
// filtered by a wildcard pattern; hidden names never appear. ZUIFilePicker
// ties a file list and a text editor into an open/save dialog. zuiChooseFile
// asks the file chooser (filedialog_native); the picker named "filePicker"
// (declared in the host's main description) serves as its in-window
// back-end, answering in a later frame with the chooser's keys.
//
// Invariants kept here:
// - Lines are in display order; a folder's contents follow it directly, one
//   level deeper, and end at the next line that is not deeper.
// - Paths are held whole, of any length; folders end in "/".
// - Folders are read with opendir/readdir only: no path ever reaches a
//   command. An unreadable folder opens empty.
// - Paths and typed text travel in messages as table values only.
// Main thread only.
#ifndef ZUI_FILELIST_H
#define ZUI_FILELIST_H

#include "zui_panel.h"

#include <string>
#include <vector>

struct ZFileDialogRequest;

struct ZUIFileLine {
	int depth;        // 0 for the root "/"
	int nameOffset;   // offset of the displayed name inside path
	int nameLen;      // bytes of the displayed name (a folder's counts its "/")
	int isDir;        // 1 for a folder
	int isOpen;       // 1 while a folder's contents follow it
	int selected;     // 1 for the selected line
	std::string path; // full path; folders end in "/"
};

class ZUIFileList : public ZUIPanel {
  public:
	ZUI_FACTORY( ZUIFileList )
	ZUIFileList() {}
	ZUIFileList( const char* cls, const char* base ) : ZUIPanel( cls, base ) {}
	void render() override;
	void factoryInit() override;
	void update() override;
	void handleMsg( ZHashTable* msg ) override;

	std::vector<ZUIFileLine> lines; // empty until the first path is opened

	void openPath( const char* path );
	void openFolder( int line );
	void closeFolder( int line );
	const char* getSelected(); // the first selected line's path, or ""
	float lineHeight();        // from the printed size of "+ ", at least 1
	// The line a local y falls on (may be past the last line).
	int rowAt( float localY );
};

class ZUIFilePicker : public ZUIPanel {
  public:
	ZUI_FACTORY( ZUIFilePicker )
	ZUIFilePicker() {}
	ZUIFilePicker( const char* cls, const char* base ) : ZUIPanel( cls, base ) {}
	void handleMsg( ZHashTable* msg ) override;

	ZUI* findFileList();   // the first descendant of class ZUIFileList, or null
	ZUI* findTextEditor(); // the first descendant of class ZUITextEditor, or null

  private:
	void close();
	void relayToEditor( const char* text );
};

// The absolute form of path: relative paths start at the working folder,
// repeated "/" and "." parts go, ".." removes the folder before it.
std::string zuiFileListAbsolute( const char* path );

// The in-window chooser: shows the picker named "filePicker" for the
// request and makes it modal; its OK queues okMsg with "osx" = "1" and
// "filespec", its Cancel cancelMsg. 0 when there is no such picker.
int zuiFilePickerChoose( const ZFileDialogRequest& request, const char* okMsg, const char* cancelMsg );

// Asks for a file (open non-zero: an existing one; else a name to save
// under) preset from fileSpec; the answer arrives as a queued message: okMsg
// with "osx" = "1" and "filespec" (and "overwriteExisting" = "1" only from a
// chooser that asked about overwriting), or cancelMsg. The first, sixth and
// seventh arguments take no part.
void zuiChooseFile( const char* title, const char* fileSpec, int open, const char* okMsg,
                    const char* cancelMsg, bool unused = false, const char* unused2 = nullptr );

#endif
