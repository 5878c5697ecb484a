// ZUIFileList on a temporary tree (hidden names skipped, folders first, the
// pattern, clicks, scrolling, long and odd names, a folder that vanished),
// the picker's messages (user text stays one value), and the in-window
// chooser answering with the scripted chooser's keys and taking over when
// zenity is missing.
#include "queuedmessages.h"
#include "zuifixture.h"

#include "filedialog_native.h"
#include "zui_filelist.h"
#include "zui_texteditor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

// Creates an empty file with mode 0644, or opens an existing one without truncating it. A failed
// open fails the test, but ASSERT returns only from this helper, so the caller carries on.
void touch( const std::string& path ) {
	int fd = open( path.c_str(), O_WRONLY | O_CREAT, 0644 );
	ASSERT_GE( fd, 0 ) << path;
	close( fd );
}

// Deletes the whole tree through the shell. A nonzero exit records a non-fatal failure, so a
// TearDown that calls this still reaches the base class teardown.
void removeTree( const std::string& path ) {
	std::string cmd = "rm -rf '" + path + "'"; // the test's own temporary folder
	if ( system( cmd.c_str() ) != 0 ) ADD_FAILURE() << cmd;
}

// Each test gets a fresh tree under /tmp, built in SetUp and deleted in TearDown, so tests never
// see each other's files.
class ZUIFileListTest : public ZUITree {
  public:
	std::string tmp; // the temporary tree, ending in "/"

	// mkdtemp rewrites the XXXXXX in place, so the template must be a writable array. Folders are
	// made parent first because mkdir does not create missing parents.
	void SetUp() override {
		ZUITree::SetUp();
		char t[] = "/tmp/zuifilelistXXXXXX";
		ASSERT_NE( nullptr, mkdtemp( t ) );
		tmp = std::string( t ) + "/";
		// a/b/{c/, x.txt, Z.txt, y.dat, .hidden.txt, .hiddenDir/}, a/top.txt
		for ( const char* d : { "a", "a/b", "a/b/c", "a/b/.hiddenDir", "a/b/c/deep" } )
			ASSERT_EQ( 0, mkdir( ( tmp + d ).c_str(), 0755 ) );
		// The files are touched only after every folder in the list above exists.
		for ( const char* f : { "a/top.txt", "a/b/x.txt", "a/b/Z.txt", "a/b/y.dat", "a/b/.hidden.txt",
		                        "a/b/.hiddenDir/in.txt", "a/b/c/in.txt" } )
			touch( tmp + f );
	}
	// The tree is removed before the base teardown runs.
	void TearDown() override {
		removeTree( tmp );
		ZUITree::TearDown();
	}

	// The list has no parent. Its height is far larger than the tree's line count, so every row
	// the tests click lies inside the widget.
	ZUIFileList* list() {
		ZUIFileList* l = make<ZUIFileList>( "files", nullptr, "ZUIFileList" );
		l->w = 300, l->h = 10000; // no font: one pixel per line
		return l;
	}
	// The paths shown below prefix (relative to it), in order.
	static std::vector<std::string> shownUnder( ZUIFileList* l, const std::string& prefix ) {
		std::vector<std::string> out;
		// Keeps only paths strictly longer than the prefix that begin with it. For example, with
		// prefix tmp the line tmp+"a/b/" gives "a/b/", while "/" and tmp itself are dropped.
		for ( const ZUIFileLine& f : l->lines )
			if ( f.path.size() > prefix.size() && !f.path.compare( 0, prefix.size(), prefix ) )
				out.push_back( f.path.substr( prefix.size() ) );
		return out;
	}
	// Linear search by full path. It returns -1 when the path is not shown, for example inside a
	// closed folder.
	static int lineOf( ZUIFileList* l, const std::string& path ) {
		for ( size_t i = 0; i < l->lines.size(); i++ )
			if ( l->lines[i].path == path ) return (int)i;
		return -1;
	}
	// A left press on line row.
	static int click( ZUIFileList* l, int row, const char* which = "L" ) {
		// Builds a mouse press. "which" defaults to the left button.
		ZHashTable m;
		m.putS( "type", "ZUIMouseClickOn" );
		m.putS( "dir", "D" );
		m.putS( "which", which );
		// localY counts up from the bottom, so rows are measured down from h. With h 10000, scroll
		// 0, row 3 and a line height of 1, this gives 10000 - 3 - 0.5 = 9996.5. The half pixel
		// lands inside the row rather than on its border.
		m.putF( "localY", l->h - (float)( row - l->getI( "scroll" ) ) * l->lineHeight() - 0.5f );
		l->handleMsg( &m );
		// The handler marks a consumed message with __used__. An unmarked message reads as 0.
		return m.getI( "__used__", 0 );
	}
	static int send( ZUI* z, ZHashTable& m ) {
		z->handleMsg( &m );
		return m.getI( "__used__", 0 );
	}
	// Returns the key's value when exactly one message of the type is queued; otherwise it returns
	// the count in angle brackets, such as "<0>". Every returned message is deleted.
	static std::string only( const char* type, const char* key ) {
		std::vector<ZHashTable*> got = queuedOf( type );
		std::string v = got.size() == 1 ? got[0]->getS( key, "" ) : "<" + std::to_string( got.size() ) + ">";
		for ( ZHashTable* m : got )
			delete m;
		return v;
	}
};

} // namespace

// Each case covers one rule: collapsing doubled slashes, dropping ".", applying "..", stopping at
// the root, keeping a trailing slash, and passing a wildcard through unchanged.
TEST_F( ZUIFileListTest, AbsolutePaths ) {
	struct {
		const char* in;
		const char* want;
	} cases[] = {
	    { "/", "/" },      { "/a/b", "/a/b" },   { "/a//b/", "/a/b/" },      { "/a/./b/../c", "/a/c" },
	    { "/../..", "/" }, { "/a/b/..", "/a/" }, { "/a/*.txt", "/a/*.txt" },
	};
	for ( auto& c : cases )
		EXPECT_EQ( c.want, zuiFileListAbsolute( c.in ) ) << c.in;
	// A relative name is resolved against the current directory.
	char cwd[4096];
	ASSERT_NE( nullptr, getcwd( cwd, sizeof( cwd ) ) );
	EXPECT_EQ( std::string( cwd ) + "/rel.txt", zuiFileListAbsolute( "rel.txt" ) );
}

TEST_F( ZUIFileListTest, OpeningAPathShowsTheTreeWithThePattern ) {
	ZUIFileList* l = list();
	// The last component "*.txt" becomes the pattern, and its folder a/b/ is the one opened.
	l->openPath( ( tmp + "a/b/*.txt" ).c_str() );
	EXPECT_STREQ( "*.txt", l->getS( "pattern" ) );
	ASSERT_FALSE( l->lines.empty() );
	EXPECT_EQ( "/", l->lines[0].path );
	EXPECT_EQ( 0, l->lines[0].depth );
	// Each open folder's children come directly after it, so a/top.txt follows everything under
	// a/b/. The folder c/ is closed, so c/in.txt is absent, and y.dat fails the pattern.
	EXPECT_EQ( ( std::vector<std::string>{ "a/", "a/b/", "a/b/c/", "a/b/x.txt", "a/b/Z.txt", "a/top.txt" } ),
	           shownUnder( l, tmp ) )
	    << "folders first, then files by name without regard to case; hidden names and other files never";
	// The list scrolls so that the opened folder is the top row.
	int b = lineOf( l, tmp + "a/b/" );
	EXPECT_EQ( b, l->getI( "scroll" ) );
	EXPECT_TRUE( l->lines[(size_t)b].isOpen );
	EXPECT_FALSE( l->lines[(size_t)lineOf( l, tmp + "a/b/c/" )].isOpen );
	// The first child sits one level deeper than its folder.
	EXPECT_EQ( l->lines[(size_t)b].depth + 1, l->lines[(size_t)b + 1].depth );
	EXPECT_STREQ( "", l->getSelected() ) << "a pattern selects nothing";
	// nameOffset and nameLen cut the shown name out of the full path; a folder's name keeps its
	// trailing slash.
	const ZUIFileLine& c = l->lines[(size_t)b + 1];
	EXPECT_EQ( "c/", c.path.substr( (size_t)c.nameOffset, (size_t)c.nameLen ) );

	// A path naming a file resets the pattern to "*" and selects that file, so y.dat now shows.
	l->openPath( ( tmp + "a/b/x.txt" ).c_str() );
	EXPECT_STREQ( "*", l->getS( "pattern" ) );
	EXPECT_EQ( tmp + "a/b/x.txt", l->getSelected() );
	EXPECT_EQ( ( std::vector<std::string>{ "a/", "a/b/", "a/b/c/", "a/b/x.txt", "a/b/y.dat", "a/b/Z.txt",
	                                       "a/top.txt" } ),
	           shownUnder( l, tmp ) )
	    << "the folders are read again with the new pattern";
}

TEST_F( ZUIFileListTest, ClicksOpenCloseAndSelect ) {
	ZUIFileList* l = list();
	l->openPath( ( tmp + "a/b/" ).c_str() );
	int c = lineOf( l, tmp + "a/b/c/" );
	// Clicking a closed folder opens it, and the click is reported as used.
	EXPECT_EQ( 1, click( l, c ) );
	EXPECT_TRUE( l->lines[(size_t)c].isOpen );
	// c+1 is the folder deep/, because folders come before files, so in.txt is at c+2.
	EXPECT_EQ( tmp + "a/b/c/in.txt", l->lines[(size_t)c + 2].path );
	EXPECT_EQ( tmp + "a/b/c/*", only( "ZUIFileList_Selected", "filespec" ) )
	    << "a folder: its path and the pattern";

	// With a typed name set, a folder click reports that name inside the folder instead of the
	// pattern.
	l->putS( "userEnteredFilename", "new.txt" );
	// A second click closes c/ and removes its children from the lines.
	click( l, c );
	EXPECT_FALSE( l->lines[(size_t)c].isOpen );
	EXPECT_EQ( -1, lineOf( l, tmp + "a/b/c/in.txt" ) );
	std::vector<ZHashTable*> got = queuedOf( "ZUIFileList_Selected" );
	ASSERT_EQ( 1u, got.size() );
	EXPECT_EQ( tmp + "a/b/c/new.txt", got[0]->getS( "filespec" ) ) << "or the name the user typed";
	// The message goes up to the parents and is tagged with the list's name "files".
	EXPECT_EQ( 1, got[0]->getI( "toZUIParents" ) );
	EXPECT_STREQ( "files", got[0]->getS( "fromZUI" ) );
	delete got[0];

	int x = lineOf( l, tmp + "a/b/x.txt" );
	click( l, x );
	EXPECT_EQ( tmp + "a/b/x.txt", l->getSelected() );
	EXPECT_EQ( tmp + "a/b/x.txt", only( "ZUIFileList_Selected", "filespec" ) );

	// A click past the end counts as used, sends no Selected message and keeps the current
	// selection.
	size_t before = l->lines.size();
	EXPECT_EQ( 1, click( l, (int)before + 3 ) ) << "below the last line: used";
	EXPECT_EQ( "<0>", only( "ZUIFileList_Selected", "filespec" ) );
	EXPECT_EQ( tmp + "a/b/x.txt", l->getSelected() );
}

TEST_F( ZUIFileListTest, WheelAndRightDragScroll ) {
	ZUIFileList* l = list();
	l->openPath( ( tmp + "a/b/" ).c_str() );
	auto key = [&]( const char* which ) {
		ZHashTable m;
		m.putS( "type", "Key" );
		m.putS( "which", which );
		return send( l, m );
	};
	// Each wheel step moves the scroll by 5: 7 becomes 2, the next step would reach -3 and clamps
	// at 0, and a step back gives 5.
	l->putI( "scroll", 7 );
	EXPECT_EQ( 1, key( "wheelforward" ) );
	EXPECT_EQ( 2, l->getI( "scroll" ) );
	key( "wheelforward" );
	EXPECT_EQ( 0, l->getI( "scroll" ) ) << "never above the first line";
	key( "wheelbackward" );
	EXPECT_EQ( 5, l->getI( "scroll" ) );

	// The right-button press at y 100 starts the drag with the scroll at 5.
	ZHashTable press;
	press.putEncoded( "type=ZUIMouseClickOn dir=D which=R localY=100" );
	EXPECT_EQ( 1, send( l, press ) );
	ZHashTable drag;
	// Moving 3.7 pixels from the press takes the scroll from 5 to 8.
	drag.putEncoded( "type=ZUIExclusiveMouseDrag r=1 localY=103.7" );
	EXPECT_EQ( 1, send( l, drag ) );
	EXPECT_EQ( 8, l->getI( "scroll" ) );
	ZHashTable back;
	// Moving 50 pixels down would give -45, which clamps to 0.
	back.putEncoded( "type=ZUIExclusiveMouseDrag r=1 localY=50" );
	send( l, back );
	EXPECT_EQ( 0, l->getI( "scroll" ) );
}

TEST_F( ZUIFileListTest, LongAndOddNames ) {
	// A path of more than 300 bytes.
	std::string deep = tmp;
	// Three levels of 100 repeated letters (p, q, r) plus a slash each push the file's path past
	// 300 bytes.
	for ( int i = 0; i < 3; i++ ) {
		deep += std::string( 100, (char)( 'p' + i ) ) + "/";
		ASSERT_EQ( 0, mkdir( deep.c_str(), 0755 ) );
	}
	std::string file = deep + "end.txt";
	touch( file );
	ASSERT_GT( file.size(), 300u );
	ZUIFileList* l = list();
	l->openPath( file.c_str() );
	EXPECT_EQ( file, l->getSelected() );

	// These names hold quotes, a backslash, text shaped like encoded message keys, a newline and
	// edge spaces. Each must come back as one unchanged filespec.
	std::vector<std::string> odd = { "it's \"q\".txt", "back\\slash.txt", "x;type=QuitApp;.txt",
	                                 "line\nfeed.txt", "  spaces  .txt" };
	for ( const std::string& n : odd )
		touch( tmp + "a/" + n );
	// The link points at nothing, so following it fails.
	ASSERT_EQ( 0, symlink( "/nonexistent/target", ( tmp + "a/broken link" ).c_str() ) );
	l->openPath( ( tmp + "a/" ).c_str() );
	for ( const std::string& n : odd ) {
		SCOPED_TRACE( n );
		int at = lineOf( l, tmp + "a/" + n );
		ASSERT_GE( at, 0 );
		click( l, at );
		EXPECT_EQ( tmp + "a/" + n, only( "ZUIFileList_Selected", "filespec" ) ) << "one value, unchanged";
	}
	EXPECT_GE( lineOf( l, tmp + "a/broken link" ), 0 ) << "a broken link shows as a file";
	// No QuitApp is queued, so no name was parsed as message keys.
	EXPECT_TRUE( queuedOf( "QuitApp" ).empty() );
}

TEST_F( ZUIFileListTest, AFolderThatCannotBeReadOpensEmpty ) {
	ZUIFileList* l = list();
	l->openPath( ( tmp + "a/b/" ).c_str() );
	int c = lineOf( l, tmp + "a/b/c/" );
	// The folder is deleted after it was listed, so the click opens a folder that can no longer be
	// read.
	removeTree( tmp + "a/b/c" );
	click( l, c );
	EXPECT_TRUE( l->lines[(size_t)c].isOpen );
	EXPECT_EQ( tmp + "a/b/x.txt", l->lines[(size_t)c + 1].path ) << "nothing listed inside";
	// A path whose folders are missing selects nothing.
	l->openPath( "/nonexistent-folder/at/all/f.txt" );
	EXPECT_STREQ( "", l->getSelected() );
	// Skipped when running as root, because root reads the folder whatever its mode.
	if ( geteuid() != 0 ) {
		ASSERT_EQ( 0, chmod( ( tmp + "a/b" ).c_str(), 0 ) );
		l->openPath( ( tmp + "a/b/" ).c_str() );
		EXPECT_TRUE( shownUnder( l, tmp + "a/b/" ).empty() );
		// The mode is restored so that TearDown's rm can enter the folder.
		chmod( ( tmp + "a/b" ).c_str(), 0755 );
	}
}

// ---------------------------------------------------------------- the picker

namespace {

// Loads main.zui from the core folder and finds the picker named "filePicker" together with its
// list and editor, which the tests drive directly.
class ZUIFilePickerTest : public ZUIFileListTest {
  public:
	ZUIFilePicker* picker = nullptr;
	ZUIFileList* files = nullptr;
	ZUITextEditor* editor = nullptr;

	void SetUp() override {
		ZUIFileListTest::SetUp();
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( ( std::string( VEK_CORE_DIR ) + "/main.zui" ).c_str() ) );
		drain();
		picker = (ZUIFilePicker*)ZUI::zuiFindByName( "filePicker" );
		ASSERT_NE( nullptr, picker );
		files = (ZUIFileList*)picker->findFileList();
		editor = (ZUITextEditor*)picker->findTextEditor();
		ASSERT_NE( nullptr, files );
		ASSERT_NE( nullptr, editor );
		// The picker names its editor in textEditorZUI; later messages address the editor by that
		// name.
		EXPECT_STREQ( editor->name, picker->getS( "textEditorZUI" ) );
	}
	// The chooser backend, the deferred handler and the scripted answers are reset, so no test
	// inherits another's chooser setup.
	void TearDown() override {
		zFileDialogSetBackend( nullptr );
		zFileDialogSetDeferred( zuiFilePickerChoose, 0 );
		zFileDialogScriptClear();
		ZUIFileListTest::TearDown();
	}
	// Sends a message of the given type, with at most one extra key.
	int pickerMsg( const char* type, const char* key = nullptr, const char* val = nullptr ) {
		ZHashTable m;
		m.putS( "type", type );
		if ( key ) m.putS( key, val );
		return send( picker, m );
	}
};

// Holds a quote, a backslash, semicolons and text shaped like "type=QuitApp".
const char* const oddText = "/tmp/it's \"x\" \\ ;type=QuitApp; 'y'.txt";

} // namespace

TEST_F( ZUIFilePickerTest, UserTextStaysOneValue ) {
	editor->putS( "text", oddText );
	// okMsg is an encoded message. OK sends it with filespec added, and its own keys (extra=1)
	// stay.
	picker->putS( "okMsg", "type=Chosen extra=1" );
	EXPECT_EQ( 1, pickerMsg( "ZUIFilePicker_OK" ) );
	std::vector<ZHashTable*> got = queuedOf( "Chosen" );
	ASSERT_EQ( 1u, got.size() );
	EXPECT_STREQ( oddText, got[0]->getS( "filespec" ) );
	EXPECT_EQ( 1, got[0]->getI( "extra" ) );
	delete got[0];

	// The qualified call goes straight to ZHashTable's putS, so the cancel answer must come from
	// sendMsg with cancel=1.
	picker->ZHashTable::putS( "okMsg", nullptr );
	picker->putS( "sendMsg", "type=Answer" );
	pickerMsg( "ZUIFilePicker_Cancel" );
	got = queuedOf( "Answer" );
	ASSERT_EQ( 1u, got.size() );
	EXPECT_EQ( 1, got[0]->getI( "cancel" ) );
	EXPECT_STREQ( oddText, got[0]->getS( "filespec" ) );
	delete got[0];

	// A selection from the list becomes a SetText addressed to the editor.
	pickerMsg( "ZUIFileList_Selected", "filespec", oddText );
	got = queuedOf( "ZUITextEditor_SetText" );
	ASSERT_EQ( 1u, got.size() );
	EXPECT_STREQ( oddText, got[0]->getS( "text" ) );
	EXPECT_STREQ( editor->name, got[0]->getS( "toZUI" ) );
	delete got[0];

	// A title is forwarded as a ZUISet of "text" on the widget named filePickerTitle.
	pickerMsg( "ZUIFilePicker_SetTitle", "text", oddText );
	got = queuedOf( "ZUISet" );
	ASSERT_EQ( 1u, got.size() );
	EXPECT_STREQ( oddText, got[0]->getS( "val" ) );
	EXPECT_STREQ( "text", got[0]->getS( "key" ) );
	EXPECT_STREQ( "filePickerTitle", got[0]->getS( "toZUI" ) );
	delete got[0];

	// SetPath both opens the list at the path and puts the path in the editor.
	pickerMsg( "ZUIFilePicker_SetPath", "path", ( tmp + "a/b/x.txt" ).c_str() );
	EXPECT_EQ( tmp + "a/b/x.txt", files->getSelected() );
	EXPECT_EQ( tmp + "a/b/x.txt", only( "ZUITextEditor_SetText", "text" ) );
	EXPECT_TRUE( queuedOf( "QuitApp" ).empty() );
}

TEST_F( ZUIFilePickerTest, TypedTextSetsTheNameAndEnterOpens ) {
	files->putS( "userEnteredFilename", "old" );
	// Only the part after the last slash is kept as the typed name; text ending in a slash removes
	// the key.
	pickerMsg( "ZUIFilePickerTextChange", "text", "/some/where/new name.dat" );
	EXPECT_STREQ( "new name.dat", files->getS( "userEnteredFilename" ) );
	pickerMsg( "ZUIFilePickerTextChange", "text", "/some/where/" );
	EXPECT_FALSE( files->has( "userEnteredFilename" ) );
	files->putS( "userEnteredFilename", "kept" );
	pickerMsg( "ZUIFilePicker_SetPath", "path", tmp.c_str() );
	EXPECT_FALSE( files->has( "userEnteredFilename" ) ) << "a new path forgets the typed name";

	// Enter opens the typed path, keeps focus in the editor and puts the cursor at the end of its
	// text.
	editor->putS( "text", ( tmp + "a/top.txt" ).c_str() );
	pickerMsg( "ZUIFilePickerTextEnter", "text", ( tmp + "a/top.txt" ).c_str() );
	EXPECT_EQ( tmp + "a/top.txt", files->getSelected() );
	EXPECT_EQ( editor, ZUI::zuiFocused() );
	EXPECT_EQ( (int)( tmp + "a/top.txt" ).size(), editor->getI( "cursor" ) );
}

TEST_F( ZUIFilePickerTest, OkCancelAndEscapeHideAndLeaveTheModalStack ) {
	// Each way out is tried from a visible, modal picker, and each must hide it and leave the
	// modal stack empty.
	for ( const char* how : { "ok", "cancel", "escape" } ) {
		SCOPED_TRACE( how );
		picker->putI( "hidden", 0 );
		picker->modal( 1 );
		if ( !strcmp( how, "escape" ) )
			pickerMsg( "Key", "which", "escape" );
		else
			pickerMsg( !strcmp( how, "ok" ) ? "ZUIFilePicker_OK" : "ZUIFilePicker_Cancel" );
		EXPECT_EQ( 1, picker->hidden );
		EXPECT_EQ( nullptr, ZUI::zuiModalTop() );
	}
	// Once hidden and no longer modal, the picker leaves escape unused (0).
	EXPECT_EQ( 0, pickerMsg( "Key", "which", "escape" ) ) << "not modal: escape is not its business";
}

// The keys of a chooser answer (the queue's own keys and fromZUI left out).
static std::string keysOf( ZHashTable* m ) {
	// Builds "key=value" lines for the answer, then sorts and joins them so the order of keys in
	// the table does not matter. For example, {type=Got, n=2} gives "n=2 type=Got ".
	std::string s;
	for ( int i = 0; i < m->size; i++ ) {
		const char* k = m->getKey( i );
		// A null key is skipped along with the queue keys.
		if ( !k || !strncmp( k, "__", 2 ) || !strcmp( k, "fromZUI" ) ) continue;
		s += std::string( k ) + "=" + m->getValS( i ) + "\n";
	}
	std::vector<std::string> lines;
	size_t b = 0;
	for ( size_t e; ( e = s.find( '\n', b ) ) != std::string::npos; b = e + 1 )
		lines.push_back( s.substr( b, e - b ) );
	std::sort( lines.begin(), lines.end() );
	std::string out;
	for ( auto& l : lines )
		out += l + " ";
	return out;
}

// Each pass runs the open mode (1) and then the save mode (0): first the scripted backend answers
// at once, then the in-window picker answers the same request.
TEST_F( ZUIFilePickerTest, InWindowChooserAnswersLikeTheScriptedOne ) {
	std::string chosen = tmp + "a/b/x.txt";
	for ( int isOpen : { 1, 0 } ) {
		SCOPED_TRACE( isOpen );
		zFileDialogSetBackend( zFileDialogScripted );
		zFileDialogSetDeferred( nullptr, 0 );
		// Queues one scripted answer that chooses the file, before the call that uses it.
		zFileDialogScriptPush( 1, { chosen }, 0 );
		zuiChooseFile( nullptr, ( tmp + "a/b/y.dat" ).c_str(), isOpen, "type=Got n=2", "type=Gone" );
		std::vector<ZHashTable*> scripted = queuedOf( "Got" );
		ASSERT_EQ( 1u, scripted.size() );

		// With zuiFilePickerChoose deferred and a flag of 1, zuiChooseFile shows the picker
		// instead of answering at once.
		zFileDialogSetDeferred( zuiFilePickerChoose, 1 );
		zuiChooseFile( nullptr, ( tmp + "a/b/y.dat" ).c_str(), isOpen, "type=Got n=2", "type=Gone" );
		EXPECT_TRUE( queuedOf( "Got" ).empty() ) << "the picker answers later";
		EXPECT_EQ( 0, picker->hidden );
		EXPECT_EQ( picker, ZUI::zuiModalTop() );
		EXPECT_EQ( tmp + "a/b/y.dat", files->getSelected() ) << "opened at the given file";
		editor->putS( "text", chosen.c_str() );
		pickerMsg( "ZUIFilePicker_OK" );
		std::vector<ZHashTable*> inWindow = queuedOf( "Got" );
		ASSERT_EQ( 1u, inWindow.size() );
		// Both answers must carry the same keys and values.
		EXPECT_EQ( keysOf( scripted[0] ), keysOf( inWindow[0] ) );
		EXPECT_STREQ( "1", inWindow[0]->getS( "osx" ) );
		EXPECT_FALSE( inWindow[0]->has( "overwriteExisting" ) )
		    << "the picker asked nothing about overwriting";
		EXPECT_EQ( 1, picker->hidden );
		EXPECT_EQ( nullptr, ZUI::zuiModalTop() );
		delete scripted[0];
		delete inWindow[0];
	}
	// Cancelling sends the cancel message with its type alone.
	zuiChooseFile( nullptr, tmp.c_str(), 1, "type=Got", "type=Gone" );
	pickerMsg( "ZUIFilePicker_Cancel" );
	std::vector<ZHashTable*> gone = queuedOf( "Gone" );
	ASSERT_EQ( 1u, gone.size() );
	EXPECT_EQ( "type=Gone ", keysOf( gone[0] ) );
	delete gone[0];
	// With no messages given, neither Cancel nor OK may queue an answer.
	zuiChooseFile( nullptr, tmp.c_str(), 1, nullptr, nullptr );
	pickerMsg( "ZUIFilePicker_Cancel" );
	pickerMsg( "ZUIFilePicker_OK" );
	std::vector<std::string> types;
	// Every queued message is dequeued and deleted, so each remaining type can be checked.
	while ( ZHashTable* m = zMsgDequeue() ) {
		types.push_back( m->getS( "type", "" ) );
		delete m;
	}
	for ( const std::string& t : types )
		EXPECT_EQ( 0u, t.find( "ZUI" ) ) << t << ": no answer asked for, none sent";
}

TEST_F( ZUIFilePickerTest, TakesOverWhenZenityIsMissing ) {
	const char* old = getenv( "PATH" );
	std::string saved = old ? old : "";
	ASSERT_EQ( 0, mkdir( ( tmp + "emptybin" ).c_str(), 0755 ) );
	// PATH is set to an empty folder, so no zenity can be found.
	setenv( "PATH", ( tmp + "emptybin" ).c_str(), 1 );
	zFileDialogSetBackend( nullptr ); // zenity
	zFileDialogSetDeferred( zuiFilePickerChoose, 0 );
	zuiChooseFile( nullptr, ( tmp + "a/" ).c_str(), 1, "type=Got", "type=Gone" );
	// PATH is restored straight after the call, so the rest of the test runs with the saved value.
	setenv( "PATH", saved.c_str(), 1 );
	EXPECT_EQ( 0, picker->hidden );
	EXPECT_EQ( picker, ZUI::zuiModalTop() );
	EXPECT_TRUE( queuedOf( "Gone" ).empty() ) << "not a cancel: the picker is open";
	editor->putS( "text", ( tmp + "a/top.txt" ).c_str() );
	pickerMsg( "ZUIFilePicker_OK" );
	EXPECT_EQ( tmp + "a/top.txt", only( "Got", "filespec" ) );

	// Without a deferred handler, a missing zenity ends in the cancel message.
	zFileDialogSetDeferred( nullptr, 0 );
	setenv( "PATH", ( tmp + "emptybin" ).c_str(), 1 );
	zuiChooseFile( nullptr, ( tmp + "a/" ).c_str(), 1, "type=Got", "type=Gone" );
	setenv( "PATH", saved.c_str(), 1 );
	EXPECT_EQ( 1u, countOf( "Gone" ) ) << "without the picker: a cancel";
}
