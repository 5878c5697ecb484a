// zui_filelist: ZUIFileList, ZUIFilePicker and zuiChooseFile (see zui_filelist.h).
//
// Sections: paths and folders, the file list, the picker, the chooser.
#include "zui_filelist.h"

#include "filedialog_native.h"
#include "zmsg.h"
#include "zui_texteditor.h"

#include <GL/gl.h>
#include <assert.h>
#include <dirent.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

// Prototype instances named by their class and base class; the exported pointers give other code a
// handle on them.
static ZUIFileList zuiFileListTemplate( "ZUIFileList", "ZUIPanel" );
static ZUIFilePicker zuiFilePickerTemplate( "ZUIFilePicker", "ZUIPanel" );
ZUI* zuiFileListTemplatePtr = &zuiFileListTemplate;
ZUI* zuiFilePickerTemplatePtr = &zuiFilePickerTemplate;

// The picker serves the file chooser whenever zenity cannot be found.
static const int zuiFilePickerInstalled = ( zFileDialogSetDeferred( zuiFilePickerChoose, 0 ), 1 );

// ==== paths and folders ======================================================

std::string zuiFileListAbsolute( const char* path ) {
	std::string p = path ? path : "";
	if ( p.empty() || p[0] != '/' ) {
		std::string cwd;
		// getcwd fails when the buffer is too short, so the buffer doubles from 4096 bytes until
		// it succeeds or reaches 1 MiB.
		std::vector<char> buf( 4096 );
		while ( !getcwd( buf.data(), buf.size() ) && buf.size() < ( 1u << 20 ) )
			buf.resize( buf.size() * 2 );
		cwd = buf[0] == '/' ? buf.data() : "/";
		p = cwd + "/" + p;
	}
	// Example: "a/./b/../c/" with working folder "/home" becomes "/home/a/./b/../c/"; parts go
	// home, a, b, then ".." drops b, then c; the result is "/home/a/c/", keeping the trailing
	// slash.
	bool trailing = p.back() == '/';
	std::vector<std::string> parts;
	size_t i = 0;
	while ( i < p.size() ) {
		size_t j = p.find( '/', i );
		if ( j == std::string::npos ) j = p.size();
		std::string part = p.substr( i, j - i );
		if ( part == ".." ) {
			if ( !parts.empty() ) parts.pop_back();
		} else if ( !part.empty() && part != "." ) {
			parts.push_back( part );
		}
		i = j + 1;
	}
	std::string out = "/";
	for ( size_t k = 0; k < parts.size(); k++ )
		out += parts[k] + ( k + 1 < parts.size() ? "/" : "" );
	std::string last = p.substr( p.rfind( '/' ) + 1 );
	// A path ending in "." or ".." also names a folder, so it gets a trailing "/"; the size check
	// keeps the root as "/" rather than "//".
	if ( ( trailing || last == "." || last == ".." ) && out.size() > 1 ) out += "/";
	return out;
}

namespace {

struct Entry {
	std::string name;
	int isDir;
};

// The visible entries of a folder: sub-folders, then files matching pattern;
// "." and ".." and hidden names skipped. Nothing for a folder that cannot be read.
std::vector<Entry> readFolder( const std::string& folder, const std::string& pattern ) {
	std::vector<Entry> out;
	DIR* d = opendir( folder.c_str() );
	if ( !d ) return out;
	while ( struct dirent* e = readdir( d ) ) {
		const char* n = e->d_name;
		if ( n[0] == '.' ) continue; // ".", ".." and hidden names
		int isDir = 0;
		if ( e->d_type == DT_DIR ) {
			isDir = 1;
		} else if ( e->d_type == DT_LNK || e->d_type == DT_UNKNOWN ) {
			struct stat st;
			isDir = fstatat( dirfd( d ), n, &st, 0 ) == 0 && S_ISDIR( st.st_mode );
		}
		// The pattern filters files only; folders always appear so the tree can still be walked.
		if ( !isDir && fnmatch( pattern.c_str(), n, 0 ) != 0 ) continue;
		out.push_back( { n, isDir } );
	}
	closedir( d );
	// Folders sort before files, then names sort without regard to case; byte order breaks ties so
	// "a" and "A" keep a fixed order.
	std::sort( out.begin(), out.end(), []( const Entry& a, const Entry& b ) {
		if ( a.isDir != b.isDir ) return a.isDir > b.isDir;
		int c = strcasecmp( a.name.c_str(), b.name.c_str() );
		return c ? c < 0 : a.name < b.name;
	} );
	return out;
}

int hasWildcard( const std::string& s ) {
	return s.find_first_of( "*?" ) != std::string::npos;
}

// The index of the line at or after from whose path is path: an exact match
// first, else one without regard to case; -1 when none.
int findLine( const std::vector<ZUIFileLine>& lines, int from, const std::string& path ) {
	// The exact pass runs over the whole range before the case-blind pass, so an exact match
	// further down wins over a case-only match nearer the top.
	for ( int i = std::max( 0, from ); i < (int)lines.size(); i++ )
		if ( lines[(size_t)i].path == path ) return i;
	for ( int i = std::max( 0, from ); i < (int)lines.size(); i++ )
		if ( !strcasecmp( lines[(size_t)i].path.c_str(), path.c_str() ) ) return i;
	return -1;
}

} // namespace

// ==== the file list ==========================================================

void ZUIFileList::factoryInit() {
	ZUIPanel::factoryInit();
	container = 0;
}

float ZUIFileList::lineHeight() {
	float w = 0, h = 0, d = 0;
	printSize( "+ ", w, h, d );
	return h >= 1 ? h : 1;
}

int ZUIFileList::rowAt( float localY ) {
	// Rows count down from the top edge because y grows upward. Example: h = 100, line height 10,
	// localY = 95 gives row scroll + 0; localY = 5 gives scroll + 9.
	return getI( "scroll" ) + (int)( ( h - localY ) / lineHeight() );
}

void ZUIFileList::openFolder( int line ) {
	// Opening an already open folder would insert its contents a second time.
	assert( line >= 0 && line < (int)lines.size() && lines[(size_t)line].isDir && "lines[line].isDir" );
	assert( !lines[(size_t)line].isOpen && "! lines[line].isOpen" );
	lines[(size_t)line].isOpen = 1;
	std::string folder = lines[(size_t)line].path;
	int depth = lines[(size_t)line].depth + 1;
	std::vector<ZUIFileLine> added;
	for ( const Entry& e : readFolder( folder, getS( "pattern", "*" ) ) ) {
		ZUIFileLine l;
		l.depth = depth;
		// The displayed name starts right after the parent folder's path. Example: folder
		// "/home/", sub-folder "docs" gives path "/home/docs/", nameOffset 6, nameLen 5, shown as
		// "docs/".
		l.nameOffset = (int)folder.size();
		l.nameLen = (int)e.name.size() + e.isDir;
		l.isDir = e.isDir;
		l.isOpen = 0;
		l.selected = 0;
		l.path = folder + e.name + ( e.isDir ? "/" : "" );
		added.push_back( std::move( l ) );
	}
	// Inserting directly after the folder line keeps its contents under it, one level deeper.
	lines.insert( lines.begin() + line + 1, added.begin(), added.end() );
}

void ZUIFileList::closeFolder( int line ) {
	assert( line >= 0 && line < (int)lines.size() && lines[(size_t)line].isDir && "lines[line].isDir" );
	if ( !lines[(size_t)line].isOpen ) return;
	size_t end = (size_t)line + 1;
	// The folder's contents end at the first following line that is not deeper than the folder.
	while ( end < lines.size() && lines[end].depth > lines[(size_t)line].depth )
		end++;
	lines.erase( lines.begin() + line + 1, lines.begin() + (long)end );
	lines[(size_t)line].isOpen = 0;
}

void ZUIFileList::openPath( const char* given ) {
	std::string path = zuiFileListAbsolute( given );
	std::string filePart = path.substr( path.rfind( '/' ) + 1 );
	// Only a last part with "*" or "?" becomes the filter; a plain file name leaves every file
	// visible.
	putS( "pattern", hasWildcard( filePart ) ? filePart.c_str() : "*" );
	if ( lines.empty() ) {
		lines.reserve( 100 );
		// The root line: depth 0, name "/" at offset 0, a folder, closed, not selected.
		lines.push_back( { 0, 0, 1, 1, 0, 0, "/" } );
		openFolder( 0 );
	}
	int from = 0, matched = 0;
	// Visits every prefix ending in "/". For "/home/a/b.txt": "/", "/home/", "/home/a/". Each
	// folder found is closed and reopened so its contents are read afresh, and the search resumes
	// below it.
	for ( size_t slash = 0; slash != std::string::npos; slash = path.find( '/', slash + 1 ) ) {
		int at = findLine( lines, from, path.substr( 0, slash + 1 ) );
		if ( at < 0 || !lines[(size_t)at].isDir ) break;
		closeFolder( at );
		openFolder( at );
		putI( "scroll", at );
		from = matched = at;
	}
	for ( ZUIFileLine& l : lines )
		l.selected = 0;
	// The search starts at the deepest folder matched, so the selected line lies among its
	// contents.
	int sel = findLine( lines, matched, path );
	if ( sel >= 0 ) lines[(size_t)sel].selected = 1;
	dirty();
}

const char* ZUIFileList::getSelected() {
	for ( ZUIFileLine& l : lines )
		if ( l.selected ) return l.path.c_str();
	return "";
}

void ZUIFileList::update() {
	// Shown lists redraw every frame, so the mouse highlight follows the pointer; show and hide
	// messages switch these updates on and off.
	if ( !hidden ) dirty();
}

void ZUIFileList::render() {
	ZUIPanel::render();
	float lh = lineHeight(), unit = 0, uh = 0, ud = 0;
	printSize( "+ ", unit, uh, ud );
	float mx = 0, my = 0;
	getMouseLocalXY( mx, my );
	int mouseRow = containsLocal( mx, my ) ? rowAt( my ) : -1;
	float y = h;
	// Stops once a whole row no longer fits above the bottom edge.
	for ( int i = std::max( 0, getI( "scroll" ) ); i < (int)lines.size() && y - lh >= 0; i++, y -= lh ) {
		const ZUIFileLine& l = lines[(size_t)i];
		if ( i == mouseRow ) {
			setupColor( "fileListMouseColor" );
			glBegin( GL_QUADS );
			glVertex2f( 0, y - lh );
			glVertex2f( w, y - lh );
			glVertex2f( w, y );
			glVertex2f( 0, y );
			glEnd();
		}
		// Each level indents by the width of "+ ", and a folder's marker takes one more such
		// width.
		float x = (float)l.depth * unit;
		if ( l.isDir ) {
			setupColor( "fileListFolderColor" );
			print( l.isOpen ? "- " : "+ ", x, y );
			x += unit;
		} else {
			setupColor( "fileListFileColor" );
		}
		// The selected colour replaces the file or folder colour for the name only, after any
		// marker has been drawn.
		if ( l.selected ) setupColor( "fileListSelectedColor" );
		std::string name = l.path.substr( (size_t)l.nameOffset, (size_t)l.nameLen );
		print( name.c_str(), x, y );
	}
}

void ZUIFileList::handleMsg( ZHashTable* msg ) {
	ZUIPanel::handleMsg( msg );
	const char* type = msg->getS( "type", "" );
	// Marks the message as consumed.
	auto used = [&]() { msg->putS( "__used__", "1" ); };
	if ( !strcmp( type, "ZUIFileList_OpenPath" ) ) {
		openPath( msg->getS( "text", "" ) );
	} else if ( !strcmp( type, "ZUINotifyShow" ) ) {
		setUpdate( 1 );
	} else if ( !strcmp( type, "ZUINotifyHide" ) ) {
		setUpdate( 0 );
	} else if ( !strcmp( type, "ZUIMouseClickOn" ) && msg->isS( "dir", "D" ) && msg->isS( "which", "L" ) ) {
		int row = rowAt( msg->getF( "localY", 0 ) );
		if ( row >= 0 && row < (int)lines.size() ) {
			for ( ZUIFileLine& l : lines )
				l.selected = 0;
			std::string chosen = lines[(size_t)row].path;
			if ( !lines[(size_t)row].isDir ) {
				lines[(size_t)row].selected = 1;
			} else {
				if ( lines[(size_t)row].isOpen )
					closeFolder( row );
				else
					openFolder( row );
				// A folder click reports the folder followed by the typed file name, or the
				// pattern when nothing was typed, so the editor shows a complete file spec.
				chosen +=
				    has( "userEnteredFilename" ) ? getS( "userEnteredFilename", "" ) : getS( "pattern", "*" );
			}
			ZHashTable* m = new ZHashTable;
			m->putS( "type", "ZUIFileList_Selected" );
			m->putS( "filespec", chosen.c_str() );
			// Sent up to the parents; a picker answers it by copying the spec into its editor.
			m->putI( "toZUIParents", 1 );
			zMsgQueue( m );
			dirty();
		}
		used();
	} else if ( !strcmp( type, "ZUIMouseClickOn" ) && msg->isS( "dir", "D" ) && msg->isS( "which", "R" ) ) {
		// A right-button press starts drag scrolling from the scroll and pointer height it records
		// here.
		putF( "startMouseY", msg->getF( "localY", 0 ) );
		putI( "startScroll", getI( "scroll" ) );
		requestExclusiveMouse( 1, 1 );
		used();
	} else if ( !strcmp( type, "ZUIExclusiveMouseDrag" ) && msg->getI( "r", 0 ) ) {
		// Pixels moved become whole lines. Example: line height 12, dragged up 30 pixels: scroll
		// grows by 2.
		int moved = (int)( msg->getF( "localY", 0 ) - getF( "startMouseY" ) );
		int lh = std::max( 1, (int)lineHeight() );
		putI( "scroll", std::max( 0, getI( "startScroll" ) + moved / lh ) );
		used();
		dirty();
	} else if ( !strcmp( type, "Key" ) && msg->isS( "which", "wheelforward" ) ) {
		int s = getI( "scroll" );
		// The wheel moves five lines at a time and never scrolls above the first line.
		putI( "scroll", s < 5 ? 0 : s - 5 );
		used();
		dirty();
	} else if ( !strcmp( type, "Key" ) && msg->isS( "which", "wheelbackward" ) ) {
		int s = getI( "scroll" );
		putI( "scroll", s < -5 ? 0 : s + 5 );
		used();
		dirty();
	}
}

// ==== the picker =============================================================

// Removes a property.
static void forget( ZUI* z, const char* key ) {
	z->ZHashTable::putS( key, nullptr );
}

static ZUI* firstOfClass( ZUI* z, const char* cls ) {
	for ( ZUI* c = z->headChild; c; c = c->nextSibling ) {
		if ( c->isS( "class", cls ) ) return c;
		// Depth first: a child is checked before its own descendants and before its later
		// siblings.
		if ( ZUI* d = firstOfClass( c, cls ) ) return d;
	}
	return nullptr;
}

ZUI* ZUIFilePicker::findFileList() {
	return firstOfClass( this, "ZUIFileList" );
}

ZUI* ZUIFilePicker::findTextEditor() {
	return firstOfClass( this, "ZUITextEditor" );
}

// Hidden pickers leave the modal stack as they hide.
void ZUIFilePicker::close() {
	// Leaves the modal stack only when this picker is on top of it.
	if ( zuiModalTop() == this ) modal( 0 );
	putI( "hidden", 1 );
}

void ZUIFilePicker::relayToEditor( const char* text ) {
	// Queued, so the editor named by textEditorZUI receives the text in a later dispatch.
	ZHashTable* m = new ZHashTable;
	m->putS( "type", "ZUITextEditor_SetText" );
	m->putS( "text", text );
	m->putS( "toZUI", getS( "textEditorZUI", "" ) );
	zMsgQueue( m );
}

void ZUIFilePicker::handleMsg( ZHashTable* msg ) {
	const char* type = msg->getS( "type", "" );
	auto used = [&]() { msg->putS( "__used__", "1" ); };
	ZUIFileList* list = (ZUIFileList*)findFileList();
	// The picker's own okMsg or cancelMsg wins over sendMsg; sendMsg carries the editor text on
	// both answers and marks a cancel with "cancel" = 1.
	if ( !strcmp( type, "ZUIFilePicker_OK" ) || !strcmp( type, "ZUIFilePicker_Cancel" ) ) {
		int ok = !strcmp( type, "ZUIFilePicker_OK" );
		std::string text;
		// The text is empty when no widget carries the editor's name.
		if ( ZUI* ed = zuiFindByName( getS( "textEditorZUI", "" ) ) ) text = ed->getS( "text", "" );
		const char* own = ok ? "okMsg" : "cancelMsg";
		ZHashTable* m = nullptr;
		if ( has( own ) ) {
			m = new ZHashTable;
			m->putEncoded( getS( own, "" ) );
			if ( ok ) m->putS( "filespec", text.c_str() );
		} else if ( has( "sendMsg" ) ) {
			m = new ZHashTable;
			m->putEncoded( getS( "sendMsg", "" ) );
			if ( !ok ) m->putI( "cancel", 1 );
			m->putS( "filespec", text.c_str() );
		}
		if ( m ) zMsgQueue( m );
		close();
		used();
	} else if ( !strcmp( type, "ZUIFilePicker_SetPath" ) ) {
		std::string path = msg->getS( "path", "" );
		if ( list ) {
			list->openPath( path.c_str() );
			// Dropping the typed name keeps a name left over from an earlier use from being added
			// to folder clicks.
			forget( list, "userEnteredFilename" );
		}
		relayToEditor( path.c_str() );
		used();
	} else if ( !strcmp( type, "ZUIFileList_Selected" ) ) {
		relayToEditor( msg->getS( "filespec", "" ) );
		used();
	} else if ( !strcmp( type, "ZUIFilePickerTextChange" ) ) {
		std::string t = msg->getS( "text", "" );
		// The file part follows the last "/", or is the whole text when there is no slash.
		std::string file = t.substr( t.rfind( '/' ) == std::string::npos ? 0 : t.rfind( '/' ) + 1 );
		if ( list ) {
			if ( file.empty() )
				forget( list, "userEnteredFilename" );
			else
				list->putS( "userEnteredFilename", file.c_str() );
		}
		used();
	} else if ( !strcmp( type, "ZUIFilePickerTextEnter" ) ) {
		if ( list ) list->openPath( msg->getS( "text", "" ) );
		ZUITextEditor* ed = (ZUITextEditor*)findTextEditor();
		assert( ed && "textedit" );
		ed->takeFocus( (int)strlen( ed->text() ) );
		used();
	} else if ( !strcmp( type, "ZUIFilePicker_SetTitle" ) ) {
		zMsgQueueSet( getS( "labelTextZUI", "" ), "text", msg->getS( "text", "" ) );
		used();
	} else if ( !strcmp( type, "Key" ) && msg->isS( "which", "escape" ) ) {
		// When another widget is on top, Escape stays unused and passes on.
		if ( zuiModalTop() == this ) {
			close();
			used();
		}
	}
}

// ==== the chooser ============================================================

int zuiFilePickerChoose( const ZFileDialogRequest& r, const char* okMsg, const char* cancelMsg ) {
	ZUI* z = ZUI::zuiFindByName( "filePicker" );
	// Nothing is shown unless the widget named "filePicker" really is a picker, so the caller can
	// fall back.
	if ( !z || !z->isS( "class", "ZUIFilePicker" ) ) return 0;
	ZUIFilePicker* p = (ZUIFilePicker*)z;
	// The picker asks nothing about overwriting, so a save answer carries no
	// "overwriteExisting" and the caller's own question runs.
	if ( okMsg )
		p->putS( "okMsg", ( std::string( okMsg ) + " osx=1" ).c_str() );
	else
		forget( p, "okMsg" );
	if ( cancelMsg )
		p->putS( "cancelMsg", cancelMsg );
	else
		forget( p, "cancelMsg" );
	// A leftover sendMsg would otherwise answer in place of a missing okMsg or cancelMsg.
	forget( p, "sendMsg" );
	std::string path = r.folder;
	if ( !path.empty() && path.back() != '/' ) path += "/";
	if ( !r.fileName.empty() )
		path += r.fileName;
	else if ( r.isOpen && !r.chooseFolder && !r.extension.empty() && r.extension[0] != '*' )
		path += "*." + r.extension;
	ZHashTable title;
	title.putS( "type", "ZUIFilePicker_SetTitle" );
	title.putS( "text", r.isOpen ? "Open" : "Save" );
	// Handled at once, not queued, so title and path are set before the picker shows.
	p->handleMsg( &title );
	ZHashTable set;
	set.putS( "type", "ZUIFilePicker_SetPath" );
	// An empty path opens the working folder, since "./" resolves to it.
	set.putS( "path", path.empty() ? "./" : path.c_str() );
	p->handleMsg( &set );
	p->putI( "hidden", 0 );
	bool onStack = false;
	// Checking the stack first keeps a repeated request from pushing the picker twice.
	for ( int i = 0; i <= ZUI::modalStackTop; i++ )
		onStack = onStack || ZUI::modalStack[i] == p;
	if ( !onStack ) p->modal( 1 );
	return 1;
}

void zuiChooseFile( const char*, const char* fileSpec, int open, const char* okMsg, const char* cancelMsg,
                    bool, const char* ) {
	// The title goes on as null.
	chooseFileNative( nullptr, fileSpec, open, okMsg, cancelMsg );
}
