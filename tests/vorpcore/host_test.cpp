// The host: the folder search in temporary trees, the configuration applied
// to named variables and "key_" bindings, the start plugin, plugin switching
// in order with two counting test plugins, the choice buttons, and the
// window position file's round trip and refusals, the files saved at quit
// under a file-size limit.
#include "zuifixture.h"

#include "childprocess.h"
#include "host.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "zplugin.h"
#include "ztime.h"
#include "ztrace.h"
#include "zvars.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

std::vector<std::string> calls; // "startup alpha", "shutdown beta", ...

void alphaStartup() {
	calls.push_back( "startup alpha" );
}
void alphaShutdown() {
	calls.push_back( "shutdown alpha" );
}
void betaStartup() {
	calls.push_back( "startup beta" );
}
ZHashTable alphaProps( 64 );
ZPluginRegister alphaReg( "alpha", &alphaProps );
ZPluginExportRegister alphaName( "name", "alpha", &alphaProps );
ZPluginExportRegister alphaUp( "startup", (void*)alphaStartup, &alphaProps );
ZPluginExportRegister alphaDown( "shutdown", (void*)alphaShutdown, &alphaProps );
// asker is asked before the program closes; its answer is askerAnswer.
int askerAsked = 0, askerAnswer = 1;
int askerMayQuit() {
	askerAsked++;
	return askerAnswer;
}
ZHashTable askerProps( 64 );
ZPluginRegister askerReg( "asker", &askerProps );
ZPluginExportRegister askerName( "name", "asker", &askerProps );
ZPluginExportRegister askerQuit( "mayQuit", (void*)askerMayQuit, &askerProps );
// beta has no shutdown export: it is skipped, the switch proceeds.
ZHashTable betaProps( 64 );
ZPluginRegister betaReg( "beta", &betaProps );
ZPluginExportRegister betaName( "name", "beta", &betaProps );
ZPluginExportRegister betaUp( "startup", (void*)betaStartup, &betaProps );

void writeFile( const std::string& path, const std::string& text ) {
	FILE* f = fopen( path.c_str(), "wb" );
	ASSERT_TRUE( f ) << path;
	fputs( text.c_str(), f );
	fclose( f );
}

// A temporary folder tree; the working folder is restored afterwards.
struct TempTree {
	std::string root, saved;
	TempTree() {
		char tmpl[] = "/tmp/hosttestXXXXXX";
		root = mkdtemp( tmpl );
		char buf[4096];
		saved = getcwd( buf, sizeof( buf ) ) ? buf : ".";
	}
	void dir( const std::string& rel ) { mkdir( ( root + "/" + rel ).c_str(), 0755 ); }
	~TempTree() {
		if ( chdir( saved.c_str() ) ) {
		}
		std::string cmd = "rm -rf '" + root + "'";
		if ( system( cmd.c_str() ) ) {
		}
	}
};

std::string readAll( const std::string& path ) {
	std::string text;
	if ( FILE* f = fopen( path.c_str(), "rb" ) ) {
		char buf[4096];
		size_t n;
		while ( ( n = fread( buf, 1, sizeof( buf ), f ) ) > 0 )
			text.append( buf, n );
		fclose( f );
	}
	return text;
}

// The temporary files of whole writes in folder.
int temporariesIn( const std::string& folder ) {
	int n = 0;
	if ( DIR* d = opendir( folder.c_str() ) ) {
		while ( dirent* e = readdir( d ) )
			n += strncmp( e->d_name, ".vek-save-", 10 ) == 0;
		closedir( d );
	}
	return n;
}

std::string cwd() {
	char buf[4096];
	return getcwd( buf, sizeof( buf ) ) ? buf : "";
}

} // namespace

class Host : public ZUITree {
  public:
	void SetUp() override {
		ZUITree::SetUp();
		calls.clear();
		curPlugin[0] = newPlugin[0] = 0;
		options.clear();
	}
	void TearDown() override {
		curPlugin[0] = newPlugin[0] = 0;
		options.clear();
		ZUITree::TearDown();
	}
};

TEST_F( Host, FolderSearch ) {
	{
		TempTree t;
		for ( const char* d : { "app", "app/core", "app/bin", "app/bin/deep" } )
			t.dir( d );
		writeFile( t.root + "/app/core/options.cfg", "" );
		writeFile( t.root + "/app/core/main.zui", "" );
		ASSERT_EQ( 1, findFolders( ( t.root + "/app/bin/deep/prog" ).c_str() ) );
		char* real = realpath( ( t.root + "/app" ).c_str(), nullptr );
		ASSERT_TRUE( real );
		std::string app = real;
		free( real );
		EXPECT_EQ( app + "/core", optionsFolder );
		EXPECT_EQ( app + "/core/", vorpCoreFolder );
		EXPECT_EQ( app, cwd() );
		EXPECT_EQ( app + "/core/main.zui", vorpCorePath( "main.zui" ) );
	}
	{
		// main.zui beside the core folder's grandparent, in "vorpcore".
		TempTree t;
		for ( const char* d : { "src", "src/app", "src/app/core", "src/vorpcore" } )
			t.dir( d );
		writeFile( t.root + "/src/app/core/options.cfg", "" );
		writeFile( t.root + "/src/vorpcore/main.zui", "" );
		ASSERT_EQ( 1, findFolders( ( t.root + "/src/app/core/prog" ).c_str() ) );
		EXPECT_NE( std::string::npos, vorpCoreFolder.find( "/core/../../vorpcore/" ) );
	}
	{
		TempTree t;
		t.dir( "app" );
		t.dir( "app/core" );
		writeFile( t.root + "/app/core/options.cfg", "" );
		EXPECT_EQ( 0, findFolders( ( t.root + "/app/prog" ).c_str() ) ) << "no main.zui";
	}
	{
		TempTree t;
		t.dir( "empty" );
		EXPECT_EQ( 0, findFolders( ( t.root + "/empty/prog" ).c_str() ) ) << "no options.cfg up to the top";
	}
	{
		// Started from a folder of the user's with a relative program path:
		// the program works in its application folder, and the user's
		// relative paths are still the user's folder's.
		TempTree t;
		for ( const char* d : { "user", "app", "app/core", "app/bin" } )
			t.dir( d );
		writeFile( t.root + "/app/core/options.cfg", "" );
		writeFile( t.root + "/app/core/main.zui", "" );
		char* real = realpath( t.root.c_str(), nullptr );
		ASSERT_TRUE( real );
		std::string root = real;
		free( real );
		ASSERT_EQ( 0, chdir( ( root + "/user" ).c_str() ) );
		ASSERT_EQ( 1, findFolders( "../app/bin/prog" ) );
		EXPECT_EQ( root + "/app", cwd() );
		EXPECT_EQ( root + "/user", hostCallerFolder );
		EXPECT_EQ( root + "/user/project.txt", hostCallerPath( "project.txt" ) );
		EXPECT_EQ( root + "/user", hostCallerPath( "." ) );
		hostCallerFolder.clear();
	}
}

TEST_F( Host, ConfigurationAppliesVariablesAndKeyBindings ) {
	static int hostTestVar = 0;
	zVarsAdd( "Host_testVar", &hostTestVar );
	TempTree t;
	t.dir( "core" );
	writeFile( t.root + "/core/default.cfg",
	           "Host_testVar = 3\nkey_f7 = \"type=FromDefault\"\nplain = default\n" );
	writeFile( t.root + "/core/options.cfg", "Host_testVar = 5\nkey_f8 = type=FromOptions\n" );
	optionsFolder = t.root + "/core";
	loadOptionsConfigFile();
	EXPECT_EQ( 1, optionsLoaded );
	EXPECT_EQ( 5, hostTestVar ) << "a later file replaces an earlier entry";
	EXPECT_STREQ( "default", options.getS( "plain", "" ) );
	EXPECT_STREQ( "type=FromDefault", ZUI::globalKeyBindings.getS( "f7", "" ) );
	EXPECT_STREQ( "type=FromOptions", ZUI::globalKeyBindings.getS( "f8", "" ) );
}

TEST_F( Host, StartPlugin ) {
	struct Case {
		const char* option; // null: not set
		const char* want;   // "first": the registry's first plugin
	};
	int cursor = -1;
	ZHashTable* first = nullptr;
	ASSERT_EQ( 1, zPluginEnum( cursor, first ) );
	std::string firstName = first->getS( "name", "" );
	const Case cases[] = { { "_beta", "beta" }, { "alpha", "alpha" }, { "_", "first" },
	                       { "", "first" },     { nullptr, "first" }, { "_vek", "vek" } };
	for ( const Case& c : cases ) {
		options.clear();
		if ( c.option ) options.putS( "startupPlugin", c.option );
		std::string want = std::string( c.want ) == "first" ? firstName : c.want;
		EXPECT_EQ( want, hostPickStartupPlugin() ) << ( c.option ? c.option : "(none)" );
	}
}

TEST_F( Host, SwitchOrder ) {
	ZUI::zuiExecute( ":pluginPanel = ZUIPluginView\n:pluginExtraZUI = ZUIPanel\n{\n:extra1 = ZUIPanel\n}\n" );
	zMsgQueue( "type=PluginChange which=gamma" );
	frame( 1.0 );
	pluginMaintain();
	EXPECT_TRUE( calls.empty() ) << "an unregistered plugin waits";
	EXPECT_STREQ( "gamma", newPlugin );

	zMsgQueue( "type=PluginChange which=alpha" );
	frame( 2.0 );
	delivered.clear();
	pluginMaintain();
	EXPECT_EQ( std::vector<std::string>{ "startup alpha" }, calls );
	EXPECT_STREQ( "alpha", curPlugin );
	EXPECT_STREQ( "", newPlugin );
	EXPECT_STREQ( "alpha", ZUI::zuiFindByName( "pluginPanel" )->getS( "plugin" ) );
	EXPECT_EQ( 1, deliveredWith( { "type=ZUIVarEdit_Clear" } ) ) << "dispatched before the old plugin goes";
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "extra1" ) );
	frame( 3.0 );
	std::vector<std::string> order;
	for ( const std::string& d : delivered )
		for ( const char* t :
		      { "ZUISet", "ZUIVarEdit_Add", "ZUIVarEdit_Sort", "PluginChanged", "PluginLoadZUI" } )
			if ( d.find( std::string( "type=" ) + t ) != std::string::npos ) order.push_back( t );
	EXPECT_EQ( ( std::vector<std::string>{ "ZUISet", "ZUIVarEdit_Add", "ZUIVarEdit_Sort", "PluginChanged",
	                                       "PluginLoadZUI" } ),
	           order );
	EXPECT_EQ( 1, deliveredWith( { "regexp=^Alpha_.*" } ) );

	zMsgQueue( "type=PluginChange which=alpha" );
	frame( 4.0 );
	pluginMaintain();
	EXPECT_EQ( 1u, calls.size() ) << "the current plugin again: nothing";

	zMsgQueue( "type=PluginChange which=beta" );
	frame( 5.0 );
	pluginMaintain();
	EXPECT_EQ( ( std::vector<std::string>{ "startup alpha", "shutdown alpha", "startup beta" } ), calls );

	zMsgQueue( "type=PluginChange which=alpha" );
	frame( 6.0 );
	pluginMaintain();
	EXPECT_EQ( "startup alpha", calls.back() ) << "beta has no shutdown: skipped";

	// A name too long for the host is refused, the current plugin stays.
	zMsgQueue( "type=PluginChange which=%s", std::string( 200, 'n' ).c_str() );
	frame( 7.0 );
	EXPECT_STREQ( "", newPlugin );
}

TEST_F( Host, ChoiceButtons ) {
	ZUI::zuiExecute( ":pluginButtonPanel = ZUIPanel\n{\nlayout = table\n}\n" );
	zMsgQueue( "type=BuildPluginChoiceButton" );
	frame( 1.0 );
	ZUI* panel = ZUI::zuiFindByName( "pluginButtonPanel" );
	std::vector<std::string> texts, keys;
	for ( ZUI* c = panel->headChild; c; c = c->nextSibling ) {
		texts.push_back( c->getS( "text", "" ) );
		keys.push_back( c->getS( "keyBinding", "" ) );
	}
	ASSERT_GE( texts.size(), 2u );
	EXPECT_TRUE( std::is_sorted( texts.begin(), texts.end() ) );
	EXPECT_EQ( "5.1", keys[0] );
	EXPECT_EQ( "5.2", keys[1] );
	EXPECT_EQ( 2, panel->getI( "table_cols" ) );
	std::string sendMsg = panel->headChild->getS( "sendMsg", "" );
	EXPECT_NE( std::string::npos, sendMsg.find( "type=PluginChange" ) );
	EXPECT_NE( std::string::npos, sendMsg.find( texts[0] ) );
}

TEST_F( Host, WindowPosRoundTripAndRefusals ) {
	std::string path = getUserLocalFilespec( "windowpos.txt", 0 );
	unlink( path.c_str() );
	int saved = zTimeFrameCount;
	zTimeFrameCount = 0;
	EXPECT_EQ( 0, writeWindowPos( 10, 20, 300, 200 ) ) << "nothing before the first frame";
	zTimeFrameCount = 1;
	EXPECT_EQ( 0, writeWindowPos( 6000, 20, 300, 200 ) );
	EXPECT_EQ( 0, writeWindowPos( 10, -6000, 300, 200 ) );
	EXPECT_EQ( 0, writeWindowPos( 10, 20, 0, 200 ) );
	int v[4] = { -1, -1, -1, -1 };
	EXPECT_EQ( 0, readWindowPosFile( v ) ) << "no file written";
	ASSERT_EQ( 1, writeWindowPos( -30, 40, 641, 481 ) );
	ASSERT_EQ( 1, readWindowPosFile( v ) );
	EXPECT_EQ( -30, v[0] );
	EXPECT_EQ( 40, v[1] );
	EXPECT_EQ( 641, v[2] );
	EXPECT_EQ( 481, v[3] );

	for ( const char* bad : { "1\n2\n3\n", "1\n2\nx\n4\n", "1\n2\n0\n4\n", "1\n2\n99999\n4\n", "" } ) {
		writeFile( path, bad );
		int w[4] = { 7, 7, 7, 7 };
		EXPECT_EQ( 0, readWindowPosFile( w ) ) << bad;
		EXPECT_EQ( 7, w[0] ) << "nothing applied";
	}
	zTimeFrameCount = saved;
	unlink( path.c_str() );
}

// A frame is drawn only when something asked for it; an idle frame keeps the
// window's picture and costs no drawing.
TEST( HostFrame, DrawnOnlyWhenSomethingAskedForIt ) {
	int savedFrames = zTimeFrameCount, savedRects = ZUI::dirtyRectCount, savedLayout = ZUI::postLayoutRender,
	    savedMode = ZUI::_useDirtyRects;
	struct Case {
		const char* what;
		int frames, windowChanged, messages, rects, layout, dirtyRectMode, draw;
	} cases[] = {
	    { "idle", 100, 0, 0, 0, 0, 0, 0 },
	    { "the first frames", 1, 0, 0, 0, 0, 0, 1 },
	    { "the window changed", 100, 1, 0, 0, 0, 0, 1 },
	    { "a message was delivered", 100, 0, 1, 0, 0, 0, 1 },
	    { "a widget is dirty", 100, 0, 0, 1, 0, 0, 1 },
	    { "a layout ran", 100, 0, 0, 0, 1, 0, 1 },
	    { "dirty rectangles are in use", 100, 0, 0, 0, 0, 1, 1 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		zTimeFrameCount = c.frames;
		ZUI::dirtyRectCount = c.rects;
		ZUI::postLayoutRender = c.layout;
		ZUI::_useDirtyRects = c.dirtyRectMode;
		EXPECT_EQ( c.draw, hostFrameNeedsDrawing( c.windowChanged, c.messages ) );
	}
	zTimeFrameCount = savedFrames;
	ZUI::dirtyRectCount = savedRects;
	ZUI::postLayoutRender = savedLayout;
	ZUI::_useDirtyRects = savedMode;
}

// alt+z shows the frame-rate graph above the panels made after it (as a
// plugin's are) even while a box is open, and hides it again; the box keeps
// the host's other keys.
TEST_F( Host, TheFrameRateGraphKeyShowsTheGraphOnTopUnderAnOpenBox ) {
	ZUI* root = makeRoot( 640, 480 );
	ZUI::zuiExecute( ":fpsGraph = ZUIFPSGraph\n{\nparent = root\nhidden = 1\n}\n" );
	ZUI* graph = ZUI::zuiFindByName( "fpsGraph" );
	ASSERT_NE( nullptr, graph );
	make<ZUIRecorder>( "pluginPanelMadeLater", root );
	ZUIRecorder* box = make<ZUIRecorder>( "box", root );
	hostBindKeys();
	box->modal( 1 );
	double now = 1;
	for ( int shown : { 1, 0 } ) {
		SCOPED_TRACE( shown );
		zMsgQueue( "type=Key which=alt_z" );
		frame( now++ ); // the key's binding is queued
		frame( now++ ); // and handled
		EXPECT_EQ( !shown, graph->hidden );
		if ( shown ) {
			EXPECT_EQ( nullptr, graph->nextSibling ) << "drawn last, over every panel";
		}
	}
	EXPECT_EQ( 2, box->count( "Key" ) ) << "the box saw the key first";
	zMsgQueue( "type=Key which=f3" );
	frame( now++ );
	frame( now++ );
	EXPECT_EQ( 0, deliveredWith( { "type=ZProfResetAvg" } ) ) << "other host keys stay with the box";
	box->modal( 0 );
}

// Quitting asks the current plugin first: a plugin without the export, or
// none, lets the program close; one that answers 0 keeps it running, and
// the confirmed repeat ("confirmed=1", its box's OK) closes without asking
// again. The window's close button takes the road of the quit key.
TEST_F( Host, QuitAsksThePluginAndTheConfirmedRepeatDoesNot ) {
	struct Case {
		const char* plugin;
		int answer;
		const char* message;
		int mayQuit; // hostPluginMayQuit's answer
		int asked;   // times the plugin was asked by the message
	} cases[] = {
	    { "", 0, "type=QuitApp", 1, 0 },
	    { "alpha", 0, "type=QuitApp", 1, 0 },
	    { "asker", 1, "type=QuitApp", 1, 1 },
	    { "asker", 0, "type=QuitApp", 0, 1 },
	    { "asker", 0, "type=QuitApp confirmed=1", 0, 0 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( std::string( c.plugin ) + " " + c.message );
		snprintf( curPlugin, sizeof( curPlugin ), "%s", c.plugin );
		askerAnswer = c.answer;
		askerAsked = 0;
		zMsgQueue( c.message );
		frame( 1 );
		EXPECT_EQ( c.asked, askerAsked );
		askerAsked = 0;
		EXPECT_EQ( c.mayQuit, hostPluginMayQuit() );
	}
	drain();
	delivered.clear();
	EXPECT_EQ( 0, hostWindowCloseRequested() ) << "the window stays open until the request is handled";
	frame( 2 );
	EXPECT_EQ( 1, deliveredWith( { "type=QuitApp" } ) );
	EXPECT_EQ( 0, deliveredWith( { "confirmed" } ) );
}

// At quit the variables are saved whole: under a file-size limit of half of
// what a file takes, each failure is written on standard error naming the
// file and the cause, the older files stay byte for byte (or, in an empty
// user folder, nothing is left there), and the run's exit status becomes 1.
TEST( HostQuit, FilesThatCannotBeSavedAtQuitAreToldAndKeepWhatTheyHeld ) {
	ASSERT_TRUE( childThreadsSafe() ) << "a child made by fork needs a process of one thread";
	static int steps = 40;
	static double tolerance = 1e-6;
	zVarsAdd( "HostQuit_steps", &steps, 0, 1000 );
	zVarsAdd( "HostQuit_tolerance", &tolerance );
	TempTree t;
	std::string reason, scratch = t.root + "/scratch.txt";
	ASSERT_EQ( 1, zVarsSave( scratch.c_str(), 0, reason ) ) << reason;
	size_t plain = readAll( scratch ).size();
	ASSERT_GE( plain, 64u );
	rlim_t half = (rlim_t)( plain / 2 ); // the declaration form is longer
	t.dir( ".quitter" );
	const std::string folder = t.root + "/.quitter";
	const char* names[2] = { "varslastquit.txt", "varslastquit.c.txt" };
	for ( int older : { 1, 0 } ) {
		SCOPED_TRACE( older ? "over older files" : "into an empty user folder" );
		for ( const char* n : names ) {
			unlink( ( folder + "/" + n ).c_str() );
			if ( older ) writeFile( folder + "/" + n, std::string( "older " ) + n + "\n" );
		}
		std::string err;
		int status = runInChild(
		    [&]() {
			    setenv( "HOME", t.root.c_str(), 1 );
			    snprintf( curPlugin, sizeof( curPlugin ), "quitter" );
			    signal( SIGXFSZ, SIG_IGN );
			    struct rlimit limit = { half, half };
			    if ( setrlimit( RLIMIT_FSIZE, &limit ) != 0 ) return 10;
			    if ( hostSaveAtQuit() != 0 ) return 11;
			    return hostSaveFailures == 2 ? 0 : 12;
		    },
		    err );
		EXPECT_EQ( 0, status ) << err;
		std::string told;
		for ( const char* n : names )
			told += "Not saved: '" + folder + "/" + n + "' could not be written: File too large." +
			        ( older ? "  The file there is as it was." : "" ) + "\n";
		EXPECT_EQ( told, err );
		for ( const char* n : names ) {
			if ( older )
				EXPECT_EQ( std::string( "older " ) + n + "\n", readAll( folder + "/" + n ) );
			else
				EXPECT_NE( 0, access( ( folder + "/" + n ).c_str(), F_OK ) ) << n;
		}
		EXPECT_EQ( 0, temporariesIn( folder ) ) << "no temporary file is left";
	}
}

// The window's place under a file-size limit of half of what it takes: the
// older file stays byte for byte and the reason names the cause; into an
// empty user folder nothing is left.
TEST( HostQuit, AWindowPlaceCutByAFileSizeLimitKeepsTheOlderFile ) {
	ASSERT_TRUE( childThreadsSafe() ) << "a child made by fork needs a process of one thread";
	TempTree t;
	t.dir( ".placer" );
	const std::string path = t.root + "/.placer/windowpos.txt", olderText = "10\n20\n300\n200\n";
	const std::string placeText = "-30\n40\n641\n481\n";
	for ( int older : { 1, 0 } ) {
		SCOPED_TRACE( older ? "over the older file" : "into an empty user folder" );
		unlink( path.c_str() );
		if ( older ) writeFile( path, olderText );
		std::string err;
		int status = runInChild(
		    [&]() {
			    setenv( "HOME", t.root.c_str(), 1 );
			    snprintf( curPlugin, sizeof( curPlugin ), "placer" );
			    zTimeFrameCount = 1;
			    signal( SIGXFSZ, SIG_IGN );
			    rlim_t half = (rlim_t)( placeText.size() / 2 );
			    struct rlimit limit = { half, half };
			    if ( setrlimit( RLIMIT_FSIZE, &limit ) != 0 ) return 10;
			    std::string reason;
			    if ( writeWindowPos( -30, 40, 641, 481, reason ) ) return 11;
			    fputs( reason.c_str(), stderr );
			    return 0;
		    },
		    err );
		EXPECT_EQ( 0, status ) << err;
		EXPECT_EQ( "'" + path + "' could not be written: File too large." +
		               ( older ? "  The file there is as it was." : "" ),
		           err );
		if ( older )
			EXPECT_EQ( olderText, readAll( path ) );
		else
			EXPECT_NE( 0, access( path.c_str(), F_OK ) );
		EXPECT_EQ( 0, temporariesIn( t.root + "/.placer" ) ) << "no temporary file is left";
	}
}
