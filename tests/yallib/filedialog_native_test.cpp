// The file choosers: answers of the scripted back-end reach the handler as
// one unchanged "filespec" whatever the name holds, cancels queue the cancel
// message or nothing, the presets reach the back-end, and the zenity
// back-end's argument vector and output handling are checked against a fake
// "zenity" placed first on PATH.
#include "filedialog_native.h"

#include "glwindow.h"
#include "testfiles.h"
#include "zhashtable.h"
#include "zmsg.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// What the handlers of the test's message types received.
struct Received {
	std::string type;
	std::string filespec;
	// Kept apart from overwrite so a test can tell a missing "overwriteExisting" key from one
	// present with an empty value.
	int hasOverwrite;
	std::string overwrite;
	std::string osx;
	std::string extra;
	int keys; // records in the message, the queue's own keys left out
};
// Filled by record and emptied by drainQueue; it is shared by every test, so SetUp drains it
// before each test.
std::vector<Received> received;

// Copies each field into a std::string so the record keeps its values after the call; a missing
// key reads as "" through getS's default.
void record( ZHashTable* msg ) {
	Received r;
	r.type = msg->getS( "type", "" );
	r.filespec = msg->getS( "filespec", "" );
	r.hasOverwrite = msg->has( "overwriteExisting" );
	r.overwrite = msg->getS( "overwriteExisting", "" );
	r.osx = msg->getS( "osx", "" );
	r.extra = msg->getS( "extra", "" );
	r.keys = 0;
	// Counts the slots up to msg->size that hold a key not starting with "__", skipping null keys.
	// An answer for "type=DlgOk extra=5" is expected to count 4: type, extra, osx and filespec.
	for ( int i = 0; i < msg->size; i++ ) {
		const char* k = msg->getKey( i );
		if ( k && strncmp( k, "__", 2 ) != 0 ) r.keys++;
	}
	received.push_back( r );
}

// Delivers everything queued (drained first by each test).
void dispatchAll() {
	zMsgDispatch( 0 );
}

// Deletes each queued message without dispatching it, so nothing left by an earlier test or case
// reaches record; then forgets what was recorded.
void drainQueue() {
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
	received.clear();
}

// QuitApp goes to record too, so a file name that slipped a second "type=" into the message would
// show up as a received QuitApp or as an extra message.
struct ChooserTest : ::testing::Test {
	void SetUp() override {
		zMsgSetHandler( "DlgOk", record );
		zMsgSetHandler( "DlgCancel", record );
		zMsgSetHandler( "QuitApp", record );
		drainQueue();
		zFileDialogScriptClear();
		// Every ChooserTest answers from the script; TearDown passes nullptr before it clears the
		// script.
		zFileDialogSetBackend( zFileDialogScripted );
	}
	void TearDown() override {
		zFileDialogSetBackend( nullptr );
		zFileDialogScriptClear();
		drainQueue();
	}
};

} // namespace

TEST_F( ChooserTest, AnyFileNameReachesTheHandlerAsOneUnchangedValue ) {
	// 6 + 4000 + 4 = 4010 characters, checked to pass through whole.
	std::string longName = "/data/" + std::string( 4000, 'x' ) + ".txt";
	// Quotes, semicolons, backslashes, "=" and "type=QuitApp" are the characters a key=value
	// message text could misread.
	const std::string names[] = {
	    "/data/it's a \"quoted\" name.txt",
	    "/data/a;type=QuitApp;b.txt",
	    "/data/';type=QuitApp;'.txt",
	    "/data/back\\slash\\\\ and \\' quote.txt",
	    "/data/spaces  and = signs filespec='x'.txt",
	    longName,
	};
	// isOpen 1 is the open chooser and 0 the save chooser; both must keep the name intact.
	for ( int isOpen = 0; isOpen < 2; isOpen++ ) {
		for ( const std::string& name : names ) {
			drainQueue();
			// The arguments are confirmed, the chosen paths, and whether the back-end asked before
			// overwriting.
			zFileDialogScriptPush( 1, { name }, 0 );
			chooseFileNative( "title", "/data/start.txt", isOpen, "type=DlgOk extra=5", "type=DlgCancel" );
			dispatchAll();
			// Only the first 60 characters are printed, which keeps the 4010-character name out of
			// the failure text.
			ASSERT_EQ( 1u, received.size() ) << name.substr( 0, 60 );
			EXPECT_EQ( "DlgOk", received[0].type );
			EXPECT_EQ( name, received[0].filespec );
			EXPECT_EQ( "5", received[0].extra );
			EXPECT_EQ( "1", received[0].osx );
			EXPECT_EQ( 0, received[0].hasOverwrite ) << "the back-end did not ask";
			EXPECT_EQ( 4, received[0].keys ) << "type, extra, osx, filespec and nothing else";
		}
	}
}

// One confirmed answer with three paths must become three DlgOk messages, in the order of the
// paths.
TEST_F( ChooserTest, OneMessagePerChosenPathInOrder ) {
	zFileDialogScriptPush( 1, { "/a/one.txt", "/a/two.txt", "/a/three.txt" }, 0 );
	chooseFileNative( nullptr, "/a/", 1, "type=DlgOk", "type=DlgCancel" );
	dispatchAll();
	ASSERT_EQ( 3u, received.size() );
	EXPECT_EQ( "/a/one.txt", received[0].filespec );
	EXPECT_EQ( "/a/two.txt", received[1].filespec );
	EXPECT_EQ( "/a/three.txt", received[2].filespec );
}

// All three calls queue before the single dispatch, so received[i] answers the i-th call.
TEST_F( ChooserTest, OverwritingIsReportedOnlyWhenTheBackEndAsked ) {
	zFileDialogScriptPush( 1, { "/a/out.txt" }, 1 );
	chooseFileNative( nullptr, "/a/out.txt", 0, "type=DlgOk", nullptr );
	zFileDialogScriptPush( 1, { "/a/out.txt" }, 0 );
	chooseFileNative( nullptr, "/a/out.txt", 0, "type=DlgOk", nullptr );
	zFileDialogScriptPush( 1, { "/a/in.txt" }, 1 );
	chooseFileNative( nullptr, "/a/in.txt", 1, "type=DlgOk", nullptr ); // opening overwrites nothing
	dispatchAll();
	ASSERT_EQ( 3u, received.size() );
	EXPECT_EQ( "1", received[0].overwrite );
	EXPECT_EQ( 0, received[1].hasOverwrite );
	EXPECT_EQ( 0, received[2].hasOverwrite );
}

TEST_F( ChooserTest, CancelsQueueTheCancelMessageOrNothing ) {
	struct {
		const char* okMsg;
		const char* cancelMsg;
		int confirmed;
		int pushAnswer; // 0: the chooser cannot be shown
		// How many messages the case expects to be queued.
		size_t messages;
		const char* type;
	} cases[] = {
	    { "type=DlgOk", "type=DlgCancel", 0, 1, 1, "DlgCancel" }, { "type=DlgOk", nullptr, 0, 1, 0, nullptr },
	    { nullptr, "type=DlgCancel", 1, 1, 0, nullptr }, // chosen, but no message asked for
	    { "type=DlgOk", "type=DlgCancel", 0, 0, 1, "DlgCancel" }, { "type=DlgOk", nullptr, 1, 0, 0, nullptr },
	};
	// With pushAnswer 0 nothing is scripted. The chooser then cannot answer, and it must behave
	// like a cancel.
	for ( auto& c : cases ) {
		drainQueue();
		if ( c.pushAnswer ) zFileDialogScriptPush( c.confirmed, { "/a/b.txt" }, 0 );
		chooseFileNative( nullptr, "/a/b.txt", 1, c.okMsg, c.cancelMsg );
		// Equal read and write positions are taken as an empty queue; this is checked before
		// dispatch, which would empty the queue anyway.
		EXPECT_EQ( c.messages == 0, zMsgRead == zMsgWrite ) << "nothing queued";
		dispatchAll();
		ASSERT_EQ( c.messages, received.size() );
		if ( c.type ) {
			EXPECT_EQ( c.type, received[0].type );
		}
	}
	// A confirmed answer without a path is a cancel.
	drainQueue();
	zFileDialogScriptPush( 1, {}, 0 );
	chooseFileNative( nullptr, "/a/b.txt", 1, "type=DlgOk", "type=DlgCancel" );
	dispatchAll();
	ASSERT_EQ( 1u, received.size() );
	EXPECT_EQ( "DlgCancel", received[0].type );
}

TEST_F( ChooserTest, TheFileSpecPresetsTheChooser ) {
	// A real folder is needed because the test expects an existing folder to set chooseFolder,
	// while "/nonexistent/folder/" leaves it 0.
	char dir[] = "chooserXXXXXX";
	ASSERT_NE( nullptr, mkdtemp( dir ) );
	char* cwd = getcwd( nullptr, 0 );
	std::string folder = std::string( cwd ) + "/" + dir;
	free( cwd );
	struct {
		std::string fileSpec;
		int isOpen;
		int chooseFolder;
		std::string folder, name, ext;
	} cases[] = {
	    { "/data/run/kinetics.txt", 1, 0, "/data/run/", "kinetics.txt", "txt" },
	    { "/data/run/*.csv", 1, 0, "/data/run/", "*.csv", "csv" },
	    { "/data/run/any.*", 1, 0, "/data/run/", "any.*", "*" },
	    { "/data/run/project.vek", 0, 0, "/data/run/", "project.vek", "vek" },
	    { "result", 0, 0, "", "result", "" },
	    { "/nonexistent/folder/", 1, 0, "/nonexistent/folder/", "", "" },
	    { folder, 1, 1, folder + "/", "", "" },
	    { folder + "/", 1, 1, folder + "/", "", "" },
	};
	// The script is cleared on each case, so zFileDialogScriptRequests holds only this call's
	// request. The unconfirmed answer with no cancel message queues nothing. An example is
	// "/data/run/any.*", expected as folder "/data/run/", name "any.*" and extension "*".
	for ( auto& c : cases ) {
		zFileDialogScriptClear();
		zFileDialogScriptPush( 0, {}, 0 );
		chooseFileNative( nullptr, c.fileSpec.c_str(), c.isOpen, "type=DlgOk", nullptr );
		ASSERT_EQ( 1u, zFileDialogScriptRequests.size() ) << c.fileSpec;
		const ZFileDialogRequest& r = zFileDialogScriptRequests[0];
		EXPECT_EQ( c.isOpen, r.isOpen ) << c.fileSpec;
		EXPECT_EQ( c.chooseFolder, r.chooseFolder ) << c.fileSpec;
		EXPECT_EQ( c.folder, r.folder ) << c.fileSpec;
		EXPECT_EQ( c.name, r.fileName ) << c.fileSpec;
		EXPECT_EQ( c.ext, r.extension ) << c.fileSpec;
	}
	// rmdir succeeds only on an empty folder, and no case writes into it.
	rmdir( folder.c_str() );
}

// The answer is unconfirmed and no cancel message is given, so only the GL context is checked
// after the chooser returns.
TEST_F( ChooserTest, AfterTheChooserTheWindowsContextIsCurrent ) {
	ASSERT_TRUE( testGLWindow() );
	zFileDialogScriptPush( 0, {}, 0 );
	chooseFileNative( nullptr, "/a/b.txt", 1, "type=DlgOk", nullptr );
	EXPECT_EQ( 1, glfw2HasContext() );
}

// ---- zenity back-end ------------------------------------------------------------

namespace {

// A fake "zenity" first on PATH: it writes its arguments, one per line, to
// the file named by FAKE_ARGS, prints FAKE_OUT and exits with FAKE_RC.
struct FakeZenity : ChooserTest {
	std::string dir, argsFile;
	// The had flags tell an unset variable from an empty one, so TearDown can unset instead of
	// leaving "".
	std::string savedPath, savedDisplay, savedWayland;
	int hadDisplay = 0, hadWayland = 0;

	// The base SetUp runs first, setting the handlers and draining; only then is the zenity
	// back-end chosen.
	void SetUp() override {
		ChooserTest::SetUp();
		zFileDialogSetBackend( zFileDialogZenity );
		char* cwd = getcwd( nullptr, 0 );
		char name[] = "fakebinXXXXXX";
		ASSERT_NE( nullptr, mkdtemp( name ) );
		dir = std::string( cwd ) + "/" + name;
		free( cwd );
		argsFile = dir + "/args.txt";
		std::string script = dir + "/zenity";
		// printf '%s\n' "$@" puts each argument on its own line, which args() splits back apart;
		// FAKE_OUT is printed with no newline added.
		ASSERT_TRUE( testWriteFile( script.c_str(), "#!/bin/sh\n"
		                                            "printf '%s\\n' \"$@\" > \"$FAKE_ARGS\"\n"
		                                            "printf '%s' \"$FAKE_OUT\"\n"
		                                            "exit \"$FAKE_RC\"\n" ) );
		chmod( script.c_str(), 0755 );
		savedPath = getenv( "PATH" ) ? getenv( "PATH" ) : "";
		hadDisplay = getenv( "DISPLAY" ) != nullptr;
		if ( hadDisplay ) savedDisplay = getenv( "DISPLAY" );
		hadWayland = getenv( "WAYLAND_DISPLAY" ) != nullptr;
		if ( hadWayland ) savedWayland = getenv( "WAYLAND_DISPLAY" );
		// Prepending dir lets PATH lookup find the fake before any installed zenity.
		setenv( "PATH", ( dir + ":" + savedPath ).c_str(), 1 );
		// A display is set because the chooser is expected to cancel without starting zenity when
		// neither DISPLAY nor WAYLAND_DISPLAY is set.
		setenv( "DISPLAY", ":77", 1 );
		setenv( "FAKE_ARGS", argsFile.c_str(), 1 );
		// Empty output with status 1 is the default answer, read as a cancel.
		answer( "", 1 );
	}
	// The environment is restored first; ChooserTest::TearDown then resets the back-end and
	// drains.
	void TearDown() override {
		setenv( "PATH", savedPath.c_str(), 1 );
		if ( hadDisplay )
			setenv( "DISPLAY", savedDisplay.c_str(), 1 );
		else
			unsetenv( "DISPLAY" );
		if ( hadWayland )
			setenv( "WAYLAND_DISPLAY", savedWayland.c_str(), 1 );
		else
			unsetenv( "WAYLAND_DISPLAY" );
		unlink( ( dir + "/zenity" ).c_str() );
		unlink( argsFile.c_str() );
		rmdir( dir.c_str() );
		ChooserTest::TearDown();
	}
	// The fake reads these variables when it runs, so a new answer affects only later calls.
	void answer( const std::string& out, int rc ) {
		setenv( "FAKE_OUT", out.c_str(), 1 );
		setenv( "FAKE_RC", std::to_string( rc ).c_str(), 1 );
	}
	// Only text ending in '\n' becomes a line. A file that is empty or missing gives no lines, as
	// does any text after the last '\n'.
	std::vector<std::string> args() {
		std::string text = testReadFile( argsFile.c_str() );
		std::vector<std::string> lines;
		size_t begin = 0, end;
		while ( ( end = text.find( '\n', begin ) ) != std::string::npos ) {
			lines.push_back( text.substr( begin, end - begin ) );
			begin = end + 1;
		}
		return lines;
	}
};

} // namespace

// here is an existing folder, so the test expects "--directory" and a trailing "/" in --filename.
TEST_F( FakeZenity, OpenAndSaveArgumentVectors ) {
	char* cwd = getcwd( nullptr, 0 );
	std::string here = cwd;
	free( cwd );
	struct {
		std::string given;
		int isOpen;
		std::vector<std::string> args;
	} cases[] = {
	    { "/data/run/kinetics.txt",
	      1,
	      { "--file-selection", "--filename=/data/run/", "--file-filter=*.txt" } },
	    { "/data/run/any.*", 1, { "--file-selection", "--filename=/data/run/" } },
	    { "/data/run/", 1, { "--file-selection", "--filename=/data/run/" } },
	    { here, 1, { "--file-selection", "--directory", "--filename=" + here + "/" } },
	    { "/data/run/fit report.txt",
	      0,
	      { "--file-selection", "--save", "--confirm-overwrite", "--filename=/data/run/fit report.txt",
	        "--file-filter=*.txt" } },
	    { "name", 0, { "--file-selection", "--save", "--confirm-overwrite", "--filename=name" } },
	    { "/x/$(touch pwned);'\"`.txt",
	      0,
	      { "--file-selection", "--save", "--confirm-overwrite", "--filename=/x/$(touch pwned);'\"`.txt",
	        "--file-filter=*.txt" } },
	};
	for ( auto& c : cases ) {
		drainQueue();
		// Every case gets the same answer. The expected filespec drops only the final line feed
		// and keeps the quote, semicolons and backslash.
		answer( "/chosen/it's;type=QuitApp;\\.txt\n", 0 );
		chooseFileNative( nullptr, c.given.c_str(), c.isOpen, "type=DlgOk", "type=DlgCancel" );
		// Opening passes only the folder plus a "*.<ext>" filter, with no filter for "*". Saving
		// passes the full name and adds --confirm-overwrite.
		EXPECT_EQ( c.args, args() ) << c.given;
		dispatchAll();
		ASSERT_EQ( 1u, received.size() ) << c.given;
		EXPECT_EQ( "DlgOk", received[0].type );
		EXPECT_EQ( "/chosen/it's;type=QuitApp;\\.txt", received[0].filespec );
		// Because --confirm-overwrite lets zenity ask before overwriting, a save is expected to
		// report overwriteExisting.
		EXPECT_EQ( c.isOpen ? 0 : 1, received[0].hasOverwrite ) << "zenity asks before overwriting";
	}
	struct stat st;
	// The $(touch pwned) case would create "pwned" in the working folder only if a shell expanded
	// the name.
	EXPECT_NE( 0, stat( "pwned", &st ) ) << "no shell ran the name";
}

// A nonzero status, an empty line, output with no final line feed, and a line feed inside the name
// are each expected to give DlgCancel.
TEST_F( FakeZenity, CancelsFailuresAndAmbiguousPathsQueueTheCancelMessage ) {
	struct {
		const char* what;
		std::string out;
		int rc;
		const char* type;
	} cases[] = {
	    { "chosen", "/a/b.txt\n", 0, "DlgOk" },
	    { "cancelled", "", 1, "DlgCancel" },
	    { "failed", "", 5, "DlgCancel" },
	    { "no path", "\n", 0, "DlgCancel" },
	    { "no line end", "/a/b.txt", 0, "DlgCancel" },
	    { "a line feed inside the name", "/a/first\nsecond.txt\n", 0, "DlgCancel" },
	};
	for ( auto& c : cases ) {
		drainQueue();
		answer( c.out, c.rc );
		chooseFileNative( nullptr, "/a/b.txt", 1, "type=DlgOk", "type=DlgCancel" );
		dispatchAll();
		ASSERT_EQ( 1u, received.size() ) << c.what;
		EXPECT_EQ( c.type, received[0].type ) << c.what;
	}
}

// With no display the fake must not start, so the args file is expected to read as "".
TEST_F( FakeZenity, WithoutADisplayOrWithoutTheProgramTheChooserCancels ) {
	answer( "/a/b.txt\n", 0 );
	unsetenv( "DISPLAY" );
	unsetenv( "WAYLAND_DISPLAY" );
	chooseFileNative( nullptr, "/a/b.txt", 1, "type=DlgOk", "type=DlgCancel" );
	dispatchAll();
	ASSERT_EQ( 1u, received.size() );
	EXPECT_EQ( "DlgCancel", received[0].type );
	EXPECT_EQ( "", testReadFile( argsFile.c_str() ) ) << "not started";

	drainQueue();
	setenv( "DISPLAY", ":77", 1 );
	// No zenity can be found on this PATH; TearDown restores the saved PATH.
	setenv( "PATH", "/nonexistent-folder", 1 );
	chooseFileNative( nullptr, "/a/b.txt", 1, "type=DlgOk", "type=DlgCancel" );
	dispatchAll();
	ASSERT_EQ( 1u, received.size() );
	EXPECT_EQ( "DlgCancel", received[0].type );
}
