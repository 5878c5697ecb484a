// host: start-up, folders, configuration, window position files and the
// frame loop (see host.h).
#include "host.h"

#include "glfw2_adapter.h"
#include "zcmdparse.h"
#include "zconfig.h"
#include "zfiles.h"
#include "zglfont.h"
#include "zglfwtools.h"
#include "zhostglobals.h"
#include "zmousemsg_glfw.h"
#include "zmsg.h"
#include "zmsgzocket.h"
#include "zplugin.h"
#include "ztime.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_layoutdump.h"
#include "zvars.h"

#include <GL/gl.h>
#include <assert.h>
#include <limits.h>
#include <pthread.h>
#include <regex.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

char statusLineText[256];
std::string vorpCoreFolder;
std::string optionsFolder;
int bFullScreen = 0;
int copyPixels = -1;
static int zprofToggleFlag = 0;
static int hostMessagesDelivered = 0; // messages the default handler saw in this frame
static pthread_mutex_t msgQueueMutex;
static int lastX = -1, lastY = -1, lastW = -1, lastH = -1;

// The window title: a neutral banner.
static const char* const kBanner = "Reaction kinetics: simulation and global fitting";

static void msgQueueMutexFunc( int lock ) {
	if ( lock )
		pthread_mutex_lock( &msgQueueMutex );
	else
		pthread_mutex_unlock( &msgQueueMutex );
}

static bool fileExists( const std::string& path ) {
	FILE* f = fopen( path.c_str(), "rb" );
	if ( !f ) return false;
	fclose( f );
	return true;
}

static std::string currentFolder() {
	std::string out;
	std::vector<char> buf( 4096 );
	while ( !getcwd( buf.data(), buf.size() ) ) {
		if ( buf.size() > ( 1u << 20 ) ) return out;
		buf.resize( buf.size() * 2 );
	}
	return buf.data();
}

int findFolders( const char* exePath ) {
	vorpCoreFolder.clear();
	optionsFolder.clear();
	// The folder the program was started in: the user's relative paths are
	// taken from there, whatever the working folder becomes.
	hostCallerFolder = currentFolder();
	std::string exe = exePath ? exePath : "";
	for ( char& c : exe )
		if ( c == '\\' ) c = '/';
	size_t slash = exe.find_last_of( '/' );
	if ( slash != std::string::npos && chdir( slash == 0 ? "/" : exe.substr( 0, slash ).c_str() ) ) {
		trace( "ERROR: cannot enter the program's folder '%s'\n", exe.substr( 0, slash ).c_str() );
		return 0;
	}
	for ( ;; ) {
		if ( fileExists( "core/options.cfg" ) ) break;
		std::string here = currentFolder();
		if ( here == "/" || here.empty() || chdir( ".." ) ) {
			trace( "ERROR: options.cfg not found in findFolders() search!\n" );
			return 0;
		}
	}
	// The application folder as reached (a "core" that is a link keeps its
	// place: the program returns here, not to the link target's parent).
	std::string app = currentFolder();
	if ( chdir( "core" ) ) return 0;
	std::string core = app == "/" ? "/core" : app + "/core";
	if ( fileExists( "main.zui" ) )
		vorpCoreFolder = core + "/";
	else if ( fileExists( "../../vorpcore/main.zui" ) )
		vorpCoreFolder = core + "/../../vorpcore/";
	else {
		trace( "ERROR: main.zui not found in findFolders() search!\n" );
		return 0;
	}
	optionsFolder = core;
	return chdir( app.c_str() ) == 0;
}

std::string vorpCorePath( const char* name ) {
	return vorpCoreFolder + ( name ? name : "" );
}

void loadOptionsConfigFile() {
	for ( const char* f : { "default.cfg", "options.cfg", "local.cfg" } )
		zConfigLoadFile( ( optionsFolder + "/" + f ).c_str(), options, 0 );
	optionsLoaded = 1;
	regex_t keyPattern;
	int compiled = !regcomp( &keyPattern, "^key_([a-zA-Z0-9]+)", REG_EXTENDED );
	for ( int i = 0; i < options.size; i++ ) {
		const char* key = options.getKey( i );
		if ( !key ) continue;
		const char* val = options.getValS( i );
		if ( !val ) continue;
		if ( ZVarPtr* v = zVarsLookup( key ) ) v->setFromDouble( atof( val ) );
		regmatch_t m[2];
		if ( compiled && !regexec( &keyPattern, key, 2, m, 0 ) ) {
			std::string name( key + m[1].rm_so, (size_t)( m[1].rm_eo - m[1].rm_so ) );
			ZUI::zuiBindKey( name.c_str(), val );
		}
	}
	if ( compiled ) regfree( &keyPattern );
}

std::string hostPickStartupPlugin() {
	const char* s = options.getS( "startupPlugin", nullptr );
	std::string name = s ? s : "";
	if ( !name.empty() && name[0] == '_' ) name.erase( 0, 1 );
	if ( name.empty() ) {
		int cursor = -1;
		ZHashTable* p = nullptr;
		if ( zPluginEnum( cursor, p ) ) name = p->getS( "name", "" );
	}
	return name;
}

int writeWindowPos( int x, int y, int w, int h, std::string& reason ) {
	reason.clear();
	if ( bFullScreen || zTimeFrameCount == 0 ) return 0;
	if ( x < -5000 || x > 5000 || y < -5000 || y > 5000 || w <= 0 || h <= 0 ) return 0;
	const char* path = getUserLocalFilespec( "windowpos.txt", 0 );
	if ( !path ) {
		reason = "The user folder for windowpos.txt cannot be made.";
		return 0;
	}
	char text[64];
	snprintf( text, sizeof( text ), "%d\n%d\n%d\n%d\n", x, y, w, h );
	return writeFileWhole( path, text, reason );
}

int writeWindowPos( int x, int y, int w, int h ) {
	std::string reason;
	return writeWindowPos( x, y, w, h, reason );
}

int readWindowPosFile( int v[4] ) {
	const char* path = getUserLocalFilespec( "windowpos.txt", 1 );
	FILE* f = path ? fopen( path, "rb" ) : nullptr;
	if ( !f ) f = fopen( "windowpos.txt", "rb" );
	if ( !f ) return 0;
	int r[4];
	int n = fscanf( f, "%d\n%d\n%d\n%d\n", &r[0], &r[1], &r[2], &r[3] );
	fclose( f );
	if ( n != 4 || r[2] < 1 || r[3] < 1 || r[2] > 32767 || r[3] > 32767 ) return 0;
	for ( int i = 0; i < 4; i++ )
		v[i] = r[i];
	return 1;
}

void readWindowPos() {
	if ( bFullScreen ) return;
	int v[4];
	if ( !readWindowPosFile( v ) ) return;
	glfw2SetWindowSize( v[2], v[3] );
	glfw2SetWindowPos( v[0], v[1] );
}

void hostRouteKeyToPlugin( ZHashTable* msg ) {
	if ( !msg->isS( "type", "KeyDown" ) || msg->getI( "__used__", 0 ) ) return;
	ZPluginMsgFn fn = (ZPluginMsgFn)zPluginExport( curPlugin, "handleMsg" );
	if ( !fn ) return;
	fn( msg );
	msg->putS( "__pluginSeen__", "1" );
}

void defaultDispatch( ZHashTable* msg ) {
	hostMessagesDelivered++;
	ZMsgZocket::dispatch( msg );
	hostRouteKeyToPlugin( msg );
	if ( !msg->getI( "__used__", 0 ) ) ZUI::zuiDispatchTree( msg );
}

void render() {
	const GLenum modes[3] = { GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW };
	for ( GLenum m : modes ) {
		glMatrixMode( m );
		glLoadIdentity();
	}
	glTranslatef( -1, -1, 0 );
	glScalef( 2, 2, 1 );
	glDisable( GL_DEPTH_TEST );
	if ( ZUI::_useDirtyRects && copyPixels == -1 ) {
		copyPixels = options.has( "copyPixels" ) ? options.getI( "copyPixels" ) : ZUI::_useDirtyRects;
		trace( "copyPixels has been set to %d\n", copyPixels );
	}
	if ( copyPixels != -1 && copyPixels != 0 ) {
		GLint vp[4];
		glGetIntegerv( GL_VIEWPORT, vp );
		glReadBuffer( GL_FRONT );
		glDrawBuffer( GL_BACK );
		glRasterPos2f( 0, 0 );
		glCopyPixels( vp[0], vp[1], vp[2], vp[3], GL_COLOR );
	}
	ZUI::zuiRenderTree( nullptr );
	// The whole tree was drawn: every request for a redraw is met.
	if ( !ZUI::_useDirtyRects ) ZUI::dirtyRectCount = 0;
}

int hostFrameNeedsDrawing( int windowChanged, int messagesDelivered ) {
	return ZUI::_useDirtyRects || windowChanged || messagesDelivered || ZUI::dirtyRectCount ||
	       ZUI::postLayoutRender || zTimeFrameCount < 3;
}

// ---------------------------------------------------------------- handlers

static void handleWindowPosLoad( ZHashTable* ) {
	readWindowPos();
}
static void handleResetWindow( ZHashTable* ) {
	if ( bFullScreen ) return;
	glfw2SetWindowSize( 640, 480 );
	glfw2SetWindowPos( 100, 100 );
}
int hostPluginMayQuit() {
	ZPluginIntFn mayQuit = (ZPluginIntFn)zPluginExport( curPlugin, "mayQuit" );
	return !mayQuit || mayQuit();
}
int hostWindowCloseRequested() {
	zMsgQueue( "type=QuitApp" );
	return 0;
}
static void handleQuitApp( ZHashTable* msg ) {
	if ( !msg->getI( "confirmed", 0 ) && !hostPluginMayQuit() ) return;
	glfw2CloseWindow();
}
static void handleIgnored( ZHashTable* ) {}
static void handleZProfToggle( ZHashTable* ) {
	zprofToggleFlag = 1;
}
static ZMsgRegister registerWindowPosLoad( "WindowPos_Load", handleWindowPosLoad );
static ZMsgRegister registerResetWindow( "ResetWindow", handleResetWindow );
static ZMsgRegister registerQuitApp( "QuitApp", handleQuitApp );
static ZMsgRegister registerToggleConsole( "ToggleConsole", handleIgnored ); // no console on this platform
static ZMsgRegister registerZProfToggle( "ZProfToggle", handleZProfToggle );
static ZMsgRegister registerZProfDump( "ZProfDump", handleIgnored );
static ZMsgRegister registerZProfResetAvg( "ZProfResetAvg", handleIgnored );

// ---------------------------------------------------------------- main

// The window's place written after each change; a failure is told once
// (a window dragged across a full disk would repeat it at every step), and
// the file keeps the last place written whole.
static void keepWindowPos( int x, int y, int w, int h ) {
	static std::string told;
	std::string reason;
	if ( writeWindowPos( x, y, w, h, reason ) || reason.empty() || reason == told ) return;
	told = reason;
	trace( "The window's place is not kept: %s\n", reason.c_str() );
}

int hostSaveAtQuit() {
	int saved = 1;
	const char* names[2] = { "varslastquit.txt", "varslastquit.c.txt" };
	for ( int declForm = 0; declForm < 2; declForm++ ) {
		const char* p = getUserLocalFilespec( names[declForm], 0 );
		if ( !p ) continue; // no user folder: nothing was kept before either
		std::string reason;
		if ( zVarsSave( p, declForm, reason ) ) continue;
		hostSaveFailed( reason );
		saved = 0;
	}
	return saved;
}

// A program that watches the window from outside (an end-to-end test) names
// in VEK_LAYOUT_DUMP a file that receives the shown widgets' layout after
// every drawn frame that changed it, and after a frame that drew nothing
// when the pointer or the waiting work changed (zui_layoutdump.h).
static void frameLoop() {
	const char* layoutDump = getenv( "VEK_LAYOUT_DUMP" );
	for ( ;; ) {
		zprofToggleFlag = 0; // the profiler view is empty on this platform
		zMouseMsgUpdate();
		zTimeTick();
		snprintf( statusLineText, sizeof( statusLineText ), "%3.1f", zTimeAvgFPS );
		ZMsgZocket::readList();
		pluginMaintain();
		hostMessagesDelivered = 0;
		zMsgDispatch( zTime );
		ZUI::zuiUpdate( zTime );
		int open = glfw2GetWindowParam( GLFW2_OPENED );
		int x = 0, y = 0, w = 0, h = 0;
		glfwGetWindowGeom( &x, &y, &w, &h );
		int windowChanged = x != lastX || y != lastY || w != lastW || h != lastH;
		if ( windowChanged ) {
			if ( w && h ) {
				glViewport( 0, 0, w, h );
				glScissor( 0, 0, w, h );
			} else
				trace( "skipping glViewport(0,0,0,0).\n" );
			glClearColor( 0, 0, 0, 0 );
			glClear( GL_COLOR_BUFFER_BIT );
			if ( w != lastW || h != lastH ) ZUI::zuiReshape( (float)w, (float)h );
			if ( w && h ) keepWindowPos( x, y, w, h );
			lastX = x, lastY = y, lastW = w, lastH = h;
		}
		if ( !open ) break;
		// A frame in which nothing happened and nothing asked for a redraw
		// (an idle program) draws nothing: the window keeps its picture.
		if ( !hostFrameNeedsDrawing( windowChanged, hostMessagesDelivered ) ) {
			// The widgets are as drawn; the pointer and the waiting work may not be.
			if ( layoutDump && *layoutDump ) zuiLayoutDumpWriteInput( layoutDump );
			glfw2PollEvents();
			continue;
		}
		render();
		glFlush();
		glfw2SwapBuffers();
		if ( layoutDump && *layoutDump ) zuiLayoutDumpWrite( layoutDump );
	}
}

void hostBindKeys() {
	static const char* const keys[][2] = {
	    { "escape", "type=QuitApp" },   { "alt_x", "type=QuitApp" },    { "alt_w", "type=ResetWindow" },
	    { "f11", "type=ResetWindow" },  { "f1", "type=ToggleConsole" }, { "f2", "type=ZProfToggle" },
	    { "f3", "type=ZProfResetAvg" }, { "f4", "type=ZProfDump" },
	};
	for ( const auto& k : keys )
		ZUI::zuiBindKey( k[0], k[1] );
	// The frame-rate graph shows and hides under an open box too.
	ZUI::zuiBindKeyAboveModal( "alt_z", "type=ZUISet key=hidden toggle=1 toZUI=fpsGraph" );
}

int hostMain( int argc, char** argv ) {
	hostStartTime = zTimeNow();
	// A write past the file-size limit fails with "File too large", which
	// every writer reports and survives; left at its default the signal
	// would end the program at the first such write, unsaved work and all.
	signal( SIGXFSZ, SIG_IGN );
	// The arguments as given: the parse below cuts them at their "=".
	hostArguments.assign( argv, argv + ( argc > 0 ? argc : 0 ) );
	ZHashTable cmdLine( 64 );
	zCmdParseCommandLine( argc, argv, cmdLine );
	if ( !findFolders( argc > 0 ? argv[0] : "" ) ) {
		__assert_fail( "!\"ERROR: options.cfg or main.zui not found in findFolders() search!\"", __FILE__,
		               __LINE__, __PRETTY_FUNCTION__ );
	}
	loadOptionsConfigFile();
	options.copyFrom( cmdLine );
	static std::string start;
	start = hostPickStartupPlugin();
	startupPlugin = start.empty() ? nullptr : &start[0]; // names the user folder
	char* cmdDump = cmdLine.dumpToString();
	trace( "Command Line Options:\n%s\n", cmdDump ? cmdDump : "" );
	delete[] cmdDump;
	trace( "vorpCore folder is %s\n", vorpCoreFolder.c_str() );
	trace( "optionsFolder is %s\n", optionsFolder.c_str() );
	trace( "Entered main...\n" );
	trace( "Configuration options have been loaded.\n" );

	int err = pthread_mutex_init( &msgQueueMutex, nullptr );
	assert( !err );
	zMsgMutex = msgQueueMutexFunc;

	zglFontSetTTFSearchPaths( "./;./core/;../vorpcore/;../;../..;art/fonts/;./fonts/" );
	trace( "About to call glfwInit() ...\n" );
	glfw2Init();
	trace( "glfwInit() done.\n" );
	bFullScreen = options.getI( "fullscreen", 0 );
	int width = 640, height = 480;
	if ( bFullScreen ) {
		Glfw2VidMode mode;
		glfw2GetDesktopMode( &mode );
		width = mode.width, height = mode.height;
	}
	for ( int hint :
	      { GLFW2_ACCUM_RED_BITS, GLFW2_ACCUM_BLUE_BITS, GLFW2_ACCUM_GREEN_BITS, GLFW2_ACCUM_ALPHA_BITS } )
		glfw2OpenWindowHint( hint, 8 );
	trace( "Calling glfowOpenWindow() with width=%d, height=%d, fullscreen=%d ...\n", width, height,
	       bFullScreen );
	int ret =
	    glfw2OpenWindow( width, height, 8, 8, 8, 8, 16, 8, bFullScreen ? GLFW2_FULLSCREEN : GLFW2_WINDOW );
	trace( "glfwOpenWindow() returned %s (%d)\n", ret ? "success!" : "FAILED!", ret );
	assert( ret && "Failed to open 3D window" );
	glClear( GL_COLOR_BUFFER_BIT );
	glfw2SetWindowTitle( kBanner );

	trace( "Reading window position...\n" );
	readWindowPos();
	trace( "Setting up glfw callbacks...\n" );
	glfw2SetWindowRefreshCallback( ZUI::dirtyAll );
	glfw2Enable( GLFW2_KEY_REPEAT );
	glfw2SetCharCallback( zglfwCharHandler );
	glfw2SetKeyCallback( zglfwKeyHandler );
	glfw2SetMouseWheelCallback( zglfwMouseWheelHandler );
	glfw2SetWindowCloseCallback( hostWindowCloseRequested );
	if ( bFullScreen ) glfw2Enable( GLFW2_MOUSE_CURSOR );
	zMsgQueue( "type=WindowPos_Load" );

	hostBindKeys();
	zMsgSetHandler( "default", defaultDispatch );
	zMsgQueue( "type=WindowPos_Load" );

	std::string mainZui = vorpCorePath( "main.zui" );
	trace( "From folder %s, will check to see if %s exists...\n", currentFolder().c_str(), mainZui.c_str() );
	int haveMain = fileExists( mainZui );
	trace( haveMain ? "Yes.\n" : "No!\n" );
	assert( haveMain && "main.zui" );
	trace( "Loading fonts, processing ZUI file '%s'...\n", mainZui.c_str() );
	zglFontLoad( "controls", vorpCorePath( "verdana.ttf" ).c_str(), 10, 1, 255 );
	ZUI::zuiExecuteFile( mainZui.c_str() );

	zMsgQueue( "type=BuildPluginChoiceButton" );
	if ( start.empty() ) {
		trace( "No plugin is registered: no plugin is started\n" );
	} else {
		trace( "Queuing message to start with plugin '%s'...\n", start.c_str() );
		ZHashTable* change = new ZHashTable( 8 );
		change->putS( "type", "PluginChange" );
		change->putS( "which", start.c_str() );
		zMsgQueue( change );
	}

	trace( "Entering main loop...\n" );
	frameLoop();

	trace( "Shutdown the plugin...\n" );
	if ( ZPluginVoidFn stop = (ZPluginVoidFn)zPluginExport( curPlugin, "shutdown" ) ) stop();
	glfw2Terminate();
	hostSaveAtQuit();
	optionsLoaded = 0;
	trace( "Leaving main...\n" );
	return hostSaveFailures ? 1 : 0;
}
