// The road driver: the real program ("vek", as a user starts it) run in a
// temporary application folder under a virtual X server of its own, driven
// only by X input events (xdotool) and watched from outside: its window's
// pictures (read from the X server), the shown widgets' layout that the
// program writes when VEK_LAYOUT_DUMP names a file (zui_layoutdump.h), the
// files it writes and its trace output. Nothing is queued into the program.
//
// The file chooser is the desktop's chooser program, "zenity", found first on
// the program's PATH: the driver places a scripted one there that answers
// each request with the path the driver left for it (or cancels).
//
// Input is paced as a hand's is: a step that depends on the one before it
// waits until that one shows (the paced input of Vek), since the program
// takes input once a frame and input sent back to back can fall into one;
// and every press, wheel notch included, waits until the program has taken
// the pointer where it is aimed, in a picture that work already given will
// not change (the aimed input of Vek), so that it lands where it was aimed
// however slow the program's frames are.
//
// A road test plays two roles: the test makes the application folder
// (makeAppFolder) and runs itself again as the driver (runDriver); the
// driver starts the program (startProgram), drives it and ends it
// (quitsWithStatus0).
#ifndef VEK_TESTS_ROADDRIVER_E2E_H
#define VEK_TESTS_ROADDRIVER_E2E_H

#include "e2edriver.h"
#include "zbits.h"
#include "zgraphfile.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Names the X headers define that other headers use.
#undef None
#undef Bool
#undef Status
#undef Success
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// The test role of a road test skips itself when it runs as the driver,
// without the X tools, or in an instrumented build: a fit and a ChiScape run
// of the instrumented program, typed key by key, take longer than one test's
// time, so the plain build runs the roads.
#if defined( __SANITIZE_ADDRESS__ ) || defined( __SANITIZE_THREAD__ )
#define ROAD_INSTRUMENTED 1
#else
#define ROAD_INSTRUMENTED 0
#endif
#define ROAD_SKIP_UNLESS_PLAIN_TEST_ROLE()                                                                   \
	do {                                                                                                     \
		if ( !e2e::role().empty() ) GTEST_SKIP();                                                            \
		if ( !e2e::toolsPresent() ) GTEST_SKIP() << "needs xvfb-run and xdotool";                            \
		if ( ROAD_INSTRUMENTED ) GTEST_SKIP() << "the road runs in the plain build";                         \
	} while ( 0 )

namespace road {

// ---------------------------------------------------------------- layout

// One shown widget (window pixels, y down): its box and the part of it seen.
struct Widget {
	int depth = 0;
	std::string name, cls, flags, text;
	float x = 0, y = 0, w = 0, h = 0, vx = 0, vy = 0, vw = 0, vh = 0;
	bool seen() const { return vw >= 2 && vh >= 2; }
	int cx() const { return (int)( vx + vw / 2 ); }
	int cy() const { return (int)( vy + vh / 2 ); }
	bool has( char flag ) const { return flags.find( flag ) != std::string::npos; }
};

struct Layout {
	std::vector<Widget> all;
	bool dragging = false;
	std::string dragSource, dragTarget;
	int pointerX = -1, pointerY = -1; // where the program last took the pointer (window pixels); -1 unknown
	bool settled = false;             // no work waiting that changes the picture without new input

	const Widget* byName( const std::string& name ) const {
		for ( const Widget& w : all )
			if ( w.name == name ) return &w;
		return nullptr;
	}
	// The first widget of class cls (any when empty) whose text is text.
	const Widget* byText( const std::string& text, const std::string& cls = "" ) const {
		for ( const Widget& w : all )
			if ( w.text == text && ( cls.empty() || w.cls == cls ) ) return &w;
		return nullptr;
	}
	// Every widget for which pred holds.
	std::vector<const Widget*> where( std::function<bool( const Widget& )> pred ) const {
		std::vector<const Widget*> out;
		for ( const Widget& w : all )
			if ( pred( w ) ) out.push_back( &w );
		return out;
	}
	// The widgets below the one at index i (its subtree), by index.
	std::vector<const Widget*> under( const Widget* parent ) const {
		std::vector<const Widget*> out;
		if ( !parent ) return out;
		size_t i = (size_t)( parent - &all[0] );
		for ( size_t j = i + 1; j < all.size() && all[j].depth > parent->depth; j++ )
			out.push_back( &all[j] );
		return out;
	}
	// The first widget whose name begins with prefix.
	const Widget* byPrefix( const std::string& prefix ) const {
		for ( const Widget& w : all )
			if ( w.name.compare( 0, prefix.size(), prefix ) == 0 ) return &w;
		return nullptr;
	}
	// The first widget of class cls after the text label among the widgets
	// under parent (a labelled field of a table).
	const Widget* fieldAfter( const Widget* parent, const std::string& label, const std::string& cls ) const {
		bool found = false;
		for ( const Widget* w : under( parent ) ) {
			if ( found && w->cls == cls ) return w;
			if ( w->cls == "ZUIText" && w->text == label ) found = true;
		}
		return nullptr;
	}
	// The widgets named name.
	int count( const std::string& name ) const {
		return (int)std::count_if( all.begin(), all.end(),
		                           [&]( const Widget& w ) { return w.name == name; } );
	}
	bool shown( const std::string& name ) const { return byName( name ) != nullptr; }
	// Shown and at least partly on screen.
	bool seen( const std::string& name ) const {
		const Widget* w = byName( name );
		return w && w->seen();
	}
	std::string text() const {
		std::string out;
		for ( const Widget& w : all )
			out += std::string( (size_t)w.depth, ' ' ) + w.name + " " + w.cls + " [" + w.text + "] " +
			       std::to_string( (int)w.vx ) + "," + std::to_string( (int)w.vy ) + " " +
			       std::to_string( (int)w.vw ) + "x" + std::to_string( (int)w.vh ) + " " + w.flags + "\n";
		return out;
	}
};

inline std::string unescape( const std::string& s ) {
	std::string out;
	for ( size_t i = 0; i < s.size(); i++ ) {
		if ( s[i] == '\\' && i + 1 < s.size() ) {
			char c = s[++i];
			out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
		} else
			out += s[i];
	}
	return out;
}

inline bool parseLayout( const std::string& bytes, Layout& l ) {
	l.all.clear();
	l.dragging = false;
	l.dragSource.clear();
	l.dragTarget.clear();
	l.pointerX = l.pointerY = -1;
	l.settled = false;
	std::istringstream in( bytes );
	for ( std::string line; std::getline( in, line ); ) {
		if ( line.compare( 0, 9, "#pointer\t" ) == 0 ) {
			char state[16] = "";
			if ( sscanf( line.c_str() + 9, "%d %d\t%15s", &l.pointerX, &l.pointerY, state ) != 3 )
				return false;
			l.settled = !strcmp( state, "settled" );
			continue;
		}
		if ( line.compare( 0, 6, "#drag\t" ) == 0 ) {
			l.dragging = true;
			size_t t = line.find( '\t', 6 );
			l.dragSource = line.substr( 6, t == std::string::npos ? std::string::npos : t - 6 );
			if ( t != std::string::npos ) l.dragTarget = line.substr( t + 1 );
			continue;
		}
		std::vector<std::string> f;
		size_t b = 0;
		for ( ;; ) {
			size_t t = line.find( '\t', b );
			f.push_back( line.substr( b, t == std::string::npos ? std::string::npos : t - b ) );
			if ( t == std::string::npos ) break;
			b = t + 1;
		}
		if ( f.size() < 7 ) return false;
		Widget w;
		w.depth = atoi( f[0].c_str() );
		w.name = f[1];
		w.cls = f[2];
		if ( sscanf( f[3].c_str(), "%f %f %f %f", &w.x, &w.y, &w.w, &w.h ) != 4 ) return false;
		if ( sscanf( f[4].c_str(), "%f %f %f %f", &w.vx, &w.vy, &w.vw, &w.vh ) != 4 ) return false;
		w.flags = f[5];
		w.text = unescape( f[6] );
		l.all.push_back( w );
	}
	return !l.all.empty();
}

// ---------------------------------------------------------------- pictures

// A set of pixels of a picture: how many, and their box (window pixels,
// y down; count 0 when there are none).
struct Region {
	long count = 0;
	int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
	double cx() const { return ( x0 + x1 + 1 ) / 2.0; }
	double cy() const { return ( y0 + y1 + 1 ) / 2.0; }
};

// A picture of the window: rgb rows from the top.
struct Picture {
	int w = 0, h = 0;
	std::vector<unsigned char> rgb;

	const unsigned char* at( int x, int y ) const { return &rgb[3 * ( (size_t)y * w + x )]; }
	// Pixels inside the rectangle (clipped to the picture) for which pred holds.
	long count( int x0, int y0, int rw, int rh, std::function<bool( int, int, int )> pred ) const {
		long n = 0;
		for ( int y = std::max( 0, y0 ); y < std::min( h, y0 + rh ); y++ )
			for ( int x = std::max( 0, x0 ); x < std::min( w, x0 + rw ); x++ ) {
				const unsigned char* p = at( x, y );
				n += pred( p[0], p[1], p[2] ) ? 1 : 0;
			}
		return n;
	}
	long count( const Widget& z, std::function<bool( int, int, int )> pred ) const {
		return count( (int)z.vx, (int)z.vy, (int)z.vw, (int)z.vh, pred );
	}
	// The region (4-connected pixels for which pred holds) that holds the
	// such pixel nearest to x, y within reach pixels; count 0 when there is
	// none. A drawn shape is found whole around a point inside it, holes
	// (text drawn over it) and all.
	Region region( int x, int y, int reach, std::function<bool( int, int, int )> pred ) const {
		Region r;
		auto holds = [&]( int px, int py ) {
			if ( px < 0 || py < 0 || px >= w || py >= h ) return false;
			const unsigned char* p = at( px, py );
			return pred( p[0], p[1], p[2] );
		};
		int sx = -1, sy = -1;
		for ( int d = 0; d <= reach && sx < 0; d++ )
			for ( int dy = -d; dy <= d && sx < 0; dy++ )
				for ( int dx = -d; dx <= d; dx++ )
					if ( std::max( abs( dx ), abs( dy ) ) == d && holds( x + dx, y + dy ) ) {
						sx = x + dx, sy = y + dy;
						break;
					}
		if ( sx < 0 ) return r;
		std::vector<char> seen( (size_t)w * h, 0 );
		std::vector<std::pair<int, int>> todo{ { sx, sy } };
		seen[(size_t)sy * w + sx] = 1;
		while ( !todo.empty() ) {
			std::pair<int, int> p = todo.back();
			todo.pop_back();
			r.count++;
			r.x0 = std::min( r.x0, p.first ), r.x1 = std::max( r.x1, p.first );
			r.y0 = std::min( r.y0, p.second ), r.y1 = std::max( r.y1, p.second );
			const int next[4][2] = { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } };
			for ( const auto& n : next ) {
				int nx = p.first + n[0], ny = p.second + n[1];
				if ( !holds( nx, ny ) || seen[(size_t)ny * w + nx] ) continue;
				seen[(size_t)ny * w + nx] = 1;
				todo.push_back( { nx, ny } );
			}
		}
		return r;
	}
	// Saves as PNG.
	bool save( const std::string& path ) const {
		if ( w <= 0 || h <= 0 ) return false;
		ZBits bits( w, h, 3, 1, 0 );
		for ( int y = 0; y < h; y++ )
			memcpy( bits.row( y ), &rgb[3 * (size_t)y * w], 3 * (size_t)w );
		return zGraphFileSave( path.c_str(), &bits ) == 1;
	}
};

inline bool near( int r, int g, int b, unsigned rgb, int tol ) {
	return abs( r - (int)( ( rgb >> 16 ) & 255 ) ) <= tol && abs( g - (int)( ( rgb >> 8 ) & 255 ) ) <= tol &&
	       abs( b - (int)( rgb & 255 ) ) <= tol;
}

// ---------------------------------------------------------------- the program

struct Vek {
	std::string dir;   // the application folder
	std::string shots; // where the screenshots go
	std::string home, log, layoutFile, answerFile, requestFile;
	pid_t pid = 0;
	Display* display = nullptr;
	Window window = 0;
	std::string windowId;
	int step = 0;

	// Starts "bin/vek" of the application folder with a fresh HOME, the
	// scripted chooser first on PATH and the layout file named.
	bool start() {
		home = dir + "/home";
		log = dir + "/program.log";
		layoutFile = dir + "/layout.txt";
		answerFile = dir + "/chooser/answer.txt";
		requestFile = dir + "/chooser/requests.txt";
		std::string exe = dir + "/bin/vek";
		std::string path = dir + "/chooser:" + e2e::env( "PATH" );
		setenv( "HOME", home.c_str(), 1 );
		setenv( "PATH", path.c_str(), 1 );
		setenv( "VEK_LAYOUT_DUMP", layoutFile.c_str(), 1 );
		posix_spawn_file_actions_t fa;
		posix_spawn_file_actions_init( &fa );
		posix_spawn_file_actions_addopen( &fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644 );
		posix_spawn_file_actions_adddup2( &fa, 1, 2 );
		char* args[] = { &exe[0], nullptr };
		int rc = posix_spawn( &pid, exe.c_str(), &fa, nullptr, args, environ );
		posix_spawn_file_actions_destroy( &fa );
		unsetenv( "VEK_LAYOUT_DUMP" );
		if ( rc != 0 ) pid = 0;
		return rc == 0;
	}
	bool running() { return pid && waitpid( pid, nullptr, WNOHANG ) == 0; }
	bool waitExit( int& status, double seconds ) {
		bool exited =
		    e2e::waitFor( [&]() { return pid && waitpid( pid, &status, WNOHANG ) == pid; }, seconds );
		if ( exited ) pid = 0;
		return exited;
	}
	~Vek() {
		if ( pid ) {
			kill( pid, SIGKILL );
			waitpid( pid, nullptr, 0 );
		}
		if ( display ) XCloseDisplay( display );
	}
	std::string output() const { return e2e::readAll( log ); }

	// Finds the window by its title and opens the X connection.
	bool findWindow() {
		FILE* p = popen( "timeout 120 xdotool search --sync --name 'Reaction kinetics' 2>/dev/null | head -1",
		                 "r" );
		if ( !p ) return false;
		char buf[64] = { 0 };
		if ( !fgets( buf, sizeof( buf ), p ) ) buf[0] = 0;
		pclose( p );
		window = (Window)strtoul( buf, nullptr, 10 );
		windowId = std::to_string( (unsigned long)window );
		if ( !window ) return false;
		display = XOpenDisplay( nullptr );
		return display != nullptr;
	}

	// ---- watching

	bool layout( Layout& l ) const { return parseLayout( e2e::readAll( layoutFile ), l ); }
	// Every "name<TAB>text" the program drew since it started, changes in order.
	std::string texts() const { return e2e::readAll( layoutFile + ".texts" ); }
	// Waits until the program has drawn the widget name with a text that
	// begins with prefix, at or after offset of the texts.
	bool waitText( const std::string& name, const std::string& prefix, size_t offset, double seconds = 120 ) {
		std::string needle = "\n" + name + "\t" + prefix;
		return e2e::waitFor(
		    [&]() {
			    std::string t = "\n" + texts();
			    return t.find( needle, offset ) != std::string::npos;
		    },
		    seconds );
	}

	// Waits until pred holds on the layout; the last layout in l.
	bool waitLayout( Layout& l, std::function<bool( const Layout& )> pred, double seconds = 120 ) {
		return e2e::waitFor( [&]() { return layout( l ) && pred( l ); }, seconds );
	}

	bool grab( Picture& pic ) {
		XWindowAttributes a;
		if ( !display || !XGetWindowAttributes( display, window, &a ) ) return false;
		XImage* img =
		    XGetImage( display, window, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap );
		if ( !img ) return false;
		pic.w = a.width;
		pic.h = a.height;
		pic.rgb.assign( (size_t)pic.w * pic.h * 3, 0 );
		for ( int y = 0; y < pic.h; y++ )
			for ( int x = 0; x < pic.w; x++ ) {
				unsigned long px = XGetPixel( img, x, y );
				unsigned char* o = &pic.rgb[3 * ( (size_t)y * pic.w + x )];
				o[0] = (unsigned char)( ( px & img->red_mask ) >> 16 );
				o[1] = (unsigned char)( ( px & img->green_mask ) >> 8 );
				o[2] = (unsigned char)( px & img->blue_mask );
			}
		XDestroyImage( img );
		return true;
	}
	// Waits until pred holds on a picture of the window, then saves that
	// picture as the next step's screenshot "NN-name.png".
	bool waitPicture( const std::string& name, Picture& pic, std::function<bool( const Picture& )> pred,
	                  double seconds = 30 ) {
		bool ok = e2e::waitFor( [&]() { return grab( pic ) && pred( pic ); }, seconds );
		char file[256];
		snprintf( file, sizeof( file ), "%s/%02d-%s.png", shots.c_str(), ++step, name.c_str() );
		pic.save( file );
		return ok;
	}

	// ---- input (X events only)

	int xdo( const std::string& args ) { return e2e::run( "xdotool " + args + " >/dev/null 2>&1" ); }
	int pointerX = -1, pointerY = -1; // where the last move put the pointer (window pixels); -1 before one
	int move( int x, int y ) {
		int rc =
		    xdo( "mousemove --window " + windowId + " " + std::to_string( x ) + " " + std::to_string( y ) );
		if ( rc == 0 ) pointerX = x, pointerY = y;
		return rc;
	}
	// A click (a wheel notch for buttons 4 and 5) at x, y, once the program
	// has taken the pointer there in a settled picture (aimAt).
	int click( int x, int y, int button = 1 ) {
		Layout l;
		if ( !aimAt( x, y, l ) ) return 1;
		return xdo( "click " + std::to_string( button ) );
	}
	// A click on the widget w: once the program has taken the pointer on it
	// where it shows in a settled picture (aimAtWidget). A widget whose name
	// does not single it out is clicked where w shows it.
	int click( const Widget& w ) {
		Layout l;
		if ( w.name.empty() || !layout( l ) || l.count( w.name ) != 1 ) return click( w.cx(), w.cy() );
		if ( !aimAtWidget( w.name, l ) ) return 1;
		return xdo( "click 1" );
	}
	int type( const std::string& text ) {
		std::string q = "'";
		for ( char c : text )
			q += c == '\'' ? std::string( "'\\''" ) : std::string( 1, c );
		return xdo( "type --delay 40 -- " + q + "'" );
	}
	int key( const std::string& keys ) { return xdo( "key --delay 40 " + keys ); }
	int resize( int w, int h ) {
		return xdo( "windowsize " + windowId + " " + std::to_string( w ) + " " + std::to_string( h ) );
	}

	// Scrolls the control panel with the mouse wheel (over the panel) until
	// the widget name shows whole. Which X button moves the panel's contents
	// up is learnt from the first notch that moves them at all, and kept for
	// every later scroll; until then a notch that moves nothing within a
	// bound turns to the other button. False when the widget stays hidden
	// after two notches toward it have moved it no nearer.
	int wheelUp = 0; // the X button that moves the contents up; 0 until seen
	bool scrollIntoView( const std::string& name, const std::string& panel = "vekZUIScrollable" ) {
		Layout l;
		int guess = 4, unmoved = 0; // the program's wheel: button 4 shows what lies below
		for ( int turn = 0; turn < 200 && unmoved < 2; turn++ ) {
			if ( !layout( l ) ) return false;
			const Widget* w = l.byName( name );
			const Widget* p = l.byName( panel );
			if ( !w || !p ) return false;
			if ( w->seen() && w->vh >= std::min( w->h, p->vh ) && w->vw >= w->w ) return true;
			float before = w->y;
			bool below = w->y + w->h / 2 > p->vy + p->vh / 2;
			int up = wheelUp ? wheelUp : guess;
			int button = below ? up : 9 - up; // buttons 4 and 5 turn the wheel either way
			if ( click( p->cx(), p->cy(), button ) ) return false;
			bool moved = waitLayout(
			    l,
			    [&]( const Layout& l ) {
				    const Widget* n = l.byName( name );
				    return n && n->y != before;
			    },
			    15 );
			const Widget* n = l.byName( name );
			if ( moved && n )
				wheelUp = n->y < before ? button : 9 - button;
			else if ( !wheelUp )
				guess = 9 - guess;
			bool toward = moved && n && ( below ? n->y < before : n->y > before );
			unmoved = toward ? 0 : unmoved + 1;
		}
		return false;
	}

	// Scrolls the widget name into view and clicks its middle (aimAtWidget).
	bool press( const std::string& name ) {
		Layout l;
		if ( !scrollIntoView( name ) || !aimAtWidget( name, l ) ) return false;
		return xdo( "click 1" ) == 0;
	}
	// Waits until the widget name shows with the flag ('s' selected, 'f'
	// focused, 'd' disabled).
	bool waitFlag( Layout& l, const std::string& name, char flag, double seconds = 120 ) {
		return waitLayout(
		    l,
		    [&]( const Layout& l ) {
			    const Widget* w = l.byName( name );
			    return w && w->has( flag );
		    },
		    seconds );
	}

	// Ticks a section's box as a user does: the wheel brings it into view and
	// a click ticks it; then waits until the widget inside shows. With
	// insideHidden the widget inside must not show before the click (a
	// section closed shows its title only). False when the box was already
	// ticked or what was awaited did not come.
	bool tickSection( Layout& l, const std::string& box, const std::string& inside, bool insideHidden ) {
		if ( !scrollIntoView( box ) || !layout( l ) ) return false;
		const Widget* b = l.byName( box );
		if ( !b || b->has( 's' ) || ( insideHidden && l.shown( inside ) ) ) return false;
		if ( click( *b ) ) return false;
		return waitLayout( l, [&]( const Layout& l ) {
			const Widget* t = l.byName( box );
			return t && t->has( 's' ) && l.shown( inside );
		} );
	}

	// Types text into the field name as a user does: a click opens its
	// editor, the old text is erased, Return completes. False when the
	// editor did not open.
	bool enterText( const std::string& name, const std::string& text ) {
		Layout l;
		if ( !waitLayout( l, [&]( const Layout& l ) { return l.seen( name ); } ) ) return false;
		if ( click( *l.byName( name ) ) ) return false;
		if ( !waitLayout( l, [&]( const Layout& l ) {
			     for ( const Widget* c : l.under( l.byName( name ) ) )
				     if ( c->cls == "ZUITextEditor" && c->has( 'f' ) ) return true;
			     return false;
		     } ) )
			return false;
		key( "End" );
		for ( int i = 0; i < 14; i++ )
			key( "BackSpace" );
		type( text );
		key( "Return" );
		return true;
	}

	// Types value into the number field name (enterText). True when the
	// field shows the value.
	bool typeIntoField( const std::string& name, double value ) {
		char text[64];
		snprintf( text, sizeof( text ), "%g", value );
		if ( !enterText( name, text ) ) return false;
		Layout l;
		return waitLayout( l, [&]( const Layout& l ) {
			const Widget* f = l.byName( name );
			if ( !f ) return false;
			for ( const Widget* c : l.under( f ) )
				if ( c->cls == "ZUITextEditor" ) return false;
			return fabs( atof( f->text.c_str() ) - value ) <= 1e-3 * fabs( value ) + 1e-12;
		} );
	}

	// ---- paced input
	//
	// The program takes input as its frame loop runs: the pointer once a
	// frame (the first motion of a frame counts; the latest later one waits
	// for the next frame), a button press or release at once, where it last
	// took the pointer, and keys as messages run in the next frame. Input sent
	// back to back can so fall into one frame: a drag's moves lost between
	// its press and release, a click on a button taken before the text typed
	// just before it. A hand waits to see what it did before it goes on, and
	// so do these steps: each sends its input and waits until the effect
	// shows in the layout or a picture, both of which the program makes after
	// the frame that took the input, so the next step falls into a later
	// frame.

	// ---- aimed input
	//
	// A press lands where the program last took the pointer, on whatever
	// shows there when the program takes the press: a pointer moved just
	// before may not be taken yet (a slow frame), and a widget may still move
	// when the answer to the last input comes in the next frames (a panel
	// shown, a list laid out again). So a press waits, as an eye on the
	// screen does, until the program has taken the pointer where it is aimed
	// in a settled picture (the layout's pointer line: nothing waits that
	// would change the picture), and a widget aimed at is found there in that
	// picture, or is aimed at again where it shows now.

	// Moves the pointer to x, y (moveUntil) and waits until the program has
	// taken it there in a settled picture, the last in l. False when that did
	// not come within seconds.
	bool aimAt( int x, int y, Layout& l, double seconds = 120 ) {
		return moveUntil(
		    x, y,
		    [&]( int mx, int my ) {
			    return layout( l ) && l.settled && l.pointerX == mx && l.pointerY == my;
		    },
		    seconds );
	}

	// Aims at the middle of the widget name (aimAt) until a settled picture
	// shows the pointer inside it, the last in l. False when the widget does
	// not show or the pointer does not come to it within seconds.
	bool aimAtWidget( const std::string& name, Layout& l, double seconds = 120 ) {
		auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>( seconds );
		auto left = [&]() {
			return std::max(
			    0.0, std::chrono::duration<double>( end - std::chrono::steady_clock::now() ).count() );
		};
		auto inside = []( const Widget* w, int x, int y ) {
			return w && w->seen() && x >= w->vx && x < w->vx + w->vw && y >= w->vy && y < w->vy + w->vh;
		};
		for ( ;; ) {
			if ( !waitLayout(
			         l, [&]( const Layout& l ) { return l.settled && l.seen( name ); }, left() ) )
				return false;
			const Widget* w = l.byName( name );
			if ( !aimAt( w->cx(), w->cy(), l, left() ) ) return false;
			if ( inside( l.byName( name ), l.pointerX, l.pointerY ) ) return true;
			if ( left() <= 0 ) return false; // it moved away each time
		}
	}

	// Clicks the middle of the widget name and waits until it, or a text
	// editor inside it, shows the focus; false when it did not come.
	bool clickToFocus( const std::string& name ) {
		Layout l;
		if ( !waitLayout( l, [&]( const Layout& l ) { return l.seen( name ); } ) ) return false;
		if ( click( *l.byName( name ) ) ) return false;
		return waitLayout( l, [&]( const Layout& l ) {
			const Widget* w = l.byName( name );
			if ( !w ) return false;
			if ( w->has( 'f' ) ) return true;
			for ( const Widget* c : l.under( w ) )
				if ( c->cls == "ZUITextEditor" && c->has( 'f' ) ) return true;
			return false;
		} );
	}

	// Types text into what holds the focus and waits until the text of the
	// widget name is shows (what was there before with the text typed);
	// false when it did not come.
	bool typeShown( const std::string& text, const std::string& name, const std::string& shows ) {
		if ( type( text ) ) return false;
		Layout l;
		return waitLayout( l, [&]( const Layout& l ) {
			const Widget* w = l.byName( name );
			return w && w->text == shows;
		} );
	}

	// Moves the pointer to x, y and waits until follows( x, y ) holds. A
	// move the program has not taken within a while (sent in a frame that
	// had taken a motion already) is made again a pixel lower, then back, as
	// a trembling hand moves, at doubling intervals; follows is asked about
	// the place the pointer went. False when follows did not hold within
	// seconds.
	bool moveUntil( int x, int y, std::function<bool( int, int )> follows, double seconds = 120 ) {
		auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>( seconds );
		double interval = 2;
		for ( int turn = 0;; turn++ ) {
			int ty = y + turn % 2;
			if ( move( x, ty ) ) return false;
			double left = std::chrono::duration<double>( end - std::chrono::steady_clock::now() ).count();
			if ( e2e::waitFor( [&]() { return follows( x, ty ); },
			                   std::max( 0.0, std::min( interval, left ) ) ) )
				return true;
			if ( left <= interval ) return false;
			interval *= 2;
		}
	}

	// A drag as a hand makes it, in three steps that each wait for their
	// effect (pressAt, dragTo, releaseWhen; drag makes all three).
	struct DragWatch {
		std::function<bool()> grabbed; // after the press: the program holds the thing (empty: shows nothing)
		std::function<bool( const Picture& now, int x, int y )>
		    follows;                   // after a move to x, y: the thing shows there
		std::function<bool()> dropped; // after the release: the drop's result shows
	};

	// The pointer to x, y and the left button pressed there; then, when
	// grabbed is given, a wait until it holds.
	::testing::AssertionResult pressAt( int x, int y, std::function<bool()> grabbed ) {
		Layout l;
		if ( !aimAt( x, y, l ) || xdo( "mousedown 1" ) )
			return ::testing::AssertionFailure() << "no press at " << x << ", " << y;
		if ( grabbed && !e2e::waitFor( grabbed, 120 ) )
			return ::testing::AssertionFailure() << "the press at " << x << ", " << y << " grabs nothing";
		return ::testing::AssertionSuccess();
	}

	// With the button held, the pointer from where it is to x, y in steps
	// equal moves. Each move waits (moveUntil) until the window's picture
	// has changed since the move was sent (a frame has drawn it, so the next
	// move comes in a later frame) and follows holds on that picture.
	::testing::AssertionResult dragTo( int x, int y, int steps,
	                                   std::function<bool( const Picture&, int, int )> follows ) {
		const int x0 = pointerX, y0 = pointerY;
		for ( int i = 1; i <= steps; i++ ) {
			int sx = x0 + ( x - x0 ) * i / steps, sy = y0 + ( y - y0 ) * i / steps;
			Picture before, now;
			if ( !grab( before ) ) return ::testing::AssertionFailure() << "the window is not read";
			bool shown = moveUntil( sx, sy, [&]( int mx, int my ) {
				return grab( now ) && now.rgb != before.rgb && follows( now, mx, my );
			} );
			if ( !shown ) {
				char file[256];
				snprintf( file, sizeof( file ), "%s/%02d-move-not-shown.png", shots.c_str(), ++step );
				now.save( file );
				return ::testing::AssertionFailure()
				       << "move " << i << " of " << steps << " (to " << sx << ", " << sy << ") does not show";
			}
		}
		return ::testing::AssertionSuccess();
	}

	// The left button released; then a wait until dropped holds.
	::testing::AssertionResult releaseWhen( std::function<bool()> dropped ) {
		if ( xdo( "mouseup 1" ) ) return ::testing::AssertionFailure() << "no release";
		if ( dropped && !e2e::waitFor( dropped, 120 ) )
			return ::testing::AssertionFailure() << "the drop's result does not show";
		return ::testing::AssertionSuccess();
	}

	// A drag from x0, y0 to x1, y1 in steps moves, each step waiting as
	// watch says.
	::testing::AssertionResult drag( int x0, int y0, int x1, int y1, int steps, const DragWatch& watch ) {
		::testing::AssertionResult r = pressAt( x0, y0, watch.grabbed );
		if ( r ) r = dragTo( x1, y1, steps, watch.follows );
		if ( !r ) {
			xdo( "mouseup 1" ); // the hand lets go
			return r;
		}
		return releaseWhen( watch.dropped );
	}

	// ---- the chooser

	// The next chooser answers path (empty: cancels).
	void answerChooser( const std::string& path ) { e2e::writeAtomically( answerFile, path + "\n" ); }
	std::string chooserRequests() const { return e2e::readAll( requestFile ); }
};

// The scripted chooser: a "zenity" that records its arguments and answers
// with the line the driver left (taking it), or cancels when there is none.
inline const char* chooserScript() {
	return "#!/bin/sh\n"
	       "dir=$(dirname \"$0\")\n"
	       "echo \"$*\" >> \"$dir/requests.txt\"\n"
	       "[ -s \"$dir/answer.txt\" ] || exit 1\n"
	       "cat \"$dir/answer.txt\"\n"
	       "rm -f \"$dir/answer.txt\"\n";
}

// ---------------------------------------------------------------- the two roles

// The test's run folder (where the screenshots' folder goes).
inline std::string runFolder() {
	char buf[4096];
	return getcwd( buf, sizeof( buf ) ) ? buf : ".";
}

// The driver's start: the program of the application folder the test named
// (VEK_ROAD_DIR; the screenshots to VEK_ROAD_SHOTS) started, its window found
// and sized to 1280 x 1024, then waited for until the root has that size and
// the widget ready shows on screen. The last layout in l.
inline ::testing::AssertionResult startProgram( Vek& vek, Layout& l, const std::string& ready ) {
	vek.dir = e2e::env( "VEK_ROAD_DIR" );
	vek.shots = e2e::env( "VEK_ROAD_SHOTS" );
	if ( !vek.start() ) return ::testing::AssertionFailure() << "the program does not start";
	if ( !vek.findWindow() ) return ::testing::AssertionFailure() << "no window\n" << vek.output();
	if ( vek.resize( 1280, 1024 ) != 0 ) return ::testing::AssertionFailure() << "the window keeps its size";
	if ( !vek.waitLayout( l, [&]( const Layout& l ) {
		     const Widget* root = l.byName( "root" );
		     return root && root->w == 1280 && root->h == 1024 && l.seen( ready );
	     } ) )
		return ::testing::AssertionFailure() << ready << " does not show\n" << l.text() << vek.output();
	return ::testing::AssertionSuccess();
}

// A first start shows the tutorial: the user closes it with its OK (nothing
// to do when it does not show in l). The last layout in l.
inline ::testing::AssertionResult closeTutorial( Vek& vek, Layout& l ) {
	const Widget* ok = l.byName( "vekTutorialOK" );
	if ( !ok ) return ::testing::AssertionSuccess();
	if ( vek.click( *ok ) != 0 ) return ::testing::AssertionFailure() << "the tutorial's OK is not clicked";
	if ( !vek.waitLayout( l, []( const Layout& l ) { return !l.shown( "vekTutorial" ); } ) )
		return ::testing::AssertionFailure() << "the tutorial stays\n" << l.text();
	return ::testing::AssertionSuccess();
}

// The driver's usual start: startProgram, then the tutorial closed as
// closeTutorial does. The last layout in l.
inline ::testing::AssertionResult startPastTutorial( Vek& vek, Layout& l, const std::string& ready ) {
	::testing::AssertionResult started = startProgram( vek, l, ready );
	return started ? closeTutorial( vek, l ) : started;
}

// The button whose text is text in the open box titled title, shown on
// screen; null when there is none.
inline const Widget* boxButtonOf( const Layout& l, const std::string& title, const std::string& text ) {
	const Widget* t = l.byText( title, "ZUIText" );
	if ( !t ) return nullptr;
	const Widget* frame = nullptr;
	for ( const Widget* w = t; w >= &l.all[0] && !frame; w-- )
		if ( w->depth < t->depth ) frame = w;
	for ( const Widget* w : l.under( frame ) )
		if ( w->cls == "ZUIButton" && w->text == text && w->seen() ) return w;
	return nullptr;
}

// The question before a command discards unsaved changes.
const char* const kDiscardTitle = "Discard Unsaved Changes?";

// Waits for the box titled title and clicks its button text; false when
// the box did not come or the click failed.
inline bool answerBox( Vek& vek, const std::string& title, const std::string& text, double seconds = 120 ) {
	Layout l;
	if ( !vek.waitLayout(
	         l, [&]( const Layout& l ) { return boxButtonOf( l, title, text ) != nullptr; }, seconds ) )
		return false;
	return vek.click( *boxButtonOf( l, title, text ) ) == 0;
}

// The road's end: alt+x ends the program with status 0 (a project with
// unsaved changes asks first: the user answers OK).
inline ::testing::AssertionResult quitsWithStatus0( Vek& vek ) {
	vek.key( "alt+x" );
	int status = -1;
	Layout l;
	bool asked = false, exited = false;
	if ( !e2e::waitFor(
	         [&]() {
		         exited = vek.pid && waitpid( vek.pid, &status, WNOHANG ) == vek.pid;
		         asked = !exited && vek.layout( l ) && boxButtonOf( l, kDiscardTitle, "OK" ) != nullptr;
		         return exited || asked;
	         },
	         120 ) )
		return ::testing::AssertionFailure() << "neither an exit nor a question\n" << vek.output();
	if ( exited )
		vek.pid = 0;
	else if ( vek.click( *boxButtonOf( l, kDiscardTitle, "OK" ) ) != 0 )
		return ::testing::AssertionFailure() << "the question's OK is not clicked";
	if ( !exited && !vek.waitExit( status, 120 ) )
		return ::testing::AssertionFailure() << "no exit\n" << vek.output();
	if ( !WIFEXITED( status ) ) return ::testing::AssertionFailure() << "no normal exit\n" << vek.output();
	if ( WEXITSTATUS( status ) != 0 )
		return ::testing::AssertionFailure() << "exit status " << WEXITSTATUS( status ) << "\n"
		                                     << vek.output();
	return ::testing::AssertionSuccess();
}

// The test's application folder, made fresh from the template prefix +
// "XXXXXX": the program as built in "bin", the shipped "core" folder, the
// scripted chooser in "chooser", an empty "home" and "data"; and the
// screenshots' folder shotsName under the run folder, emptied. The road
// tests' programs name the program and the core folder (VEK_PROGRAM,
// VEK_CORE_DIR).
inline ::testing::AssertionResult makeAppFolder( const std::string& prefix, const std::string& shotsName,
                                                 std::string& dir, std::string& shots ) {
	std::string tmpl = prefix + "XXXXXX";
	if ( !mkdtemp( &tmpl[0] ) ) return ::testing::AssertionFailure() << "no folder " << tmpl;
	dir = tmpl;
	shots = runFolder() + "/" + shotsName;
	if ( e2e::run( "mkdir -p '" + dir + "/bin' '" + dir + "/home' '" + dir + "/chooser' '" + dir +
	               "/data' && cp -r '" VEK_CORE_DIR "' '" + dir + "/core' && cp '" VEK_PROGRAM "' '" + dir +
	               "/bin/vek' && rm -rf '" + shots + "' && mkdir -p '" + shots + "'" ) != 0 )
		return ::testing::AssertionFailure() << "the application folder " << dir << " is not made";
	e2e::writeAtomically( dir + "/chooser/zenity", chooserScript() );
	chmod( ( dir + "/chooser/zenity" ).c_str(), 0755 );
	return ::testing::AssertionSuccess();
}

// Runs this test program again as the driver (the case filter names) under
// a virtual X server of its own at 1280 x 1024, on the application folder
// dir with the screenshots to shots: success when it ran and passed; its
// output and the program's otherwise.
inline ::testing::AssertionResult runDriver( const std::string& dir, const std::string& shots,
                                             const std::string& filter ) {
	char self[4096];
	ssize_t n = readlink( "/proc/self/exe", self, sizeof( self ) - 1 );
	if ( n <= 0 ) return ::testing::AssertionFailure() << "this program's path is not read";
	self[n] = 0;
	std::string log = dir + "/driver.log";
	int rc = e2e::run( "VEK_E2E_ROLE=driver VEK_ROAD_DIR='" + dir + "' VEK_ROAD_SHOTS='" + shots +
	                   "' timeout 560 xvfb-run -a -s '-screen 0 1280x1024x24 -noreset' '" + self +
	                   "' --gtest_filter=" + filter + " > '" + log + "' 2>&1" );
	std::string out = e2e::readAll( log );
	if ( rc != 0 )
		return ::testing::AssertionFailure() << "the driver ends with " << rc << "\n"
		                                     << out << "\n---- program:\n"
		                                     << e2e::readAll( dir + "/program.log" );
	if ( out.find( "[  PASSED  ] 1 test" ) == std::string::npos ) return ::testing::AssertionFailure() << out;
	return ::testing::AssertionSuccess();
}

// Runs the driver as runDriver does; once the test has no failure, its
// application folder dir goes (a failed one stays to be looked at).
inline void runDriverAndTidy( const std::string& dir, const std::string& shots, const std::string& filter ) {
	EXPECT_TRUE( runDriver( dir, shots, filter ) ) << filter;
	if ( !::testing::Test::HasFailure() ) e2e::run( "rm -rf '" + dir + "'" );
}

// A file that is there and not empty.
inline bool nonEmpty( const std::string& path ) {
	struct stat st;
	return stat( path.c_str(), &st ) == 0 && S_ISREG( st.st_mode ) && st.st_size > 0;
}

// Ticks or unticks the check box name by a click; waits until it shows so.
// The last layout in l.
inline ::testing::AssertionResult setCheck( Vek& vek, Layout& l, const std::string& name, bool on ) {
	if ( !vek.scrollIntoView( name ) || !vek.layout( l ) || !l.byName( name ) )
		return ::testing::AssertionFailure() << name << " does not show\n" << l.text();
	if ( l.byName( name )->has( 's' ) != on && vek.click( *l.byName( name ) ) )
		return ::testing::AssertionFailure() << name << " is not clicked";
	if ( !vek.waitLayout( l, [&]( const Layout& l ) {
		     const Widget* w = l.byName( name );
		     return w && w->has( 's' ) == on;
	     } ) )
		return ::testing::AssertionFailure() << name << " does not turn " << on << "\n" << l.text();
	return ::testing::AssertionSuccess();
}

// Saves the project by Save As, the chooser answering path; waits until the
// file is there.
inline ::testing::AssertionResult saveAs( Vek& vek, const std::string& path ) {
	vek.answerChooser( path );
	if ( !vek.press( "saveProjectAs" ) ) return ::testing::AssertionFailure() << "no Save As button";
	if ( !e2e::waitFor( [&]() { return e2e::fileExists( path ); }, 120 ) )
		return ::testing::AssertionFailure() << "nothing saved\n" << vek.chooserRequests() << vek.output();
	return ::testing::AssertionSuccess();
}

// Opens the project by the Open button, the chooser answering path, and
// waits until opened holds. A project with unsaved changes asks first: the
// user answers OK. The last layout in l.
inline ::testing::AssertionResult openProject( Vek& vek, Layout& l, const std::string& path,
                                               const std::function<bool( const Layout& )>& opened ) {
	vek.answerChooser( path );
	if ( !vek.press( "openProject" ) ) return ::testing::AssertionFailure() << "no Open button";
	bool asked = false;
	if ( !vek.waitLayout( l, [&]( const Layout& l ) {
		     asked = boxButtonOf( l, kDiscardTitle, "OK" ) != nullptr;
		     return asked || opened( l );
	     } ) )
		return ::testing::AssertionFailure() << "the project does not open\n"
		                                     << l.text() << vek.chooserRequests() << vek.output();
	if ( asked && ( !answerBox( vek, kDiscardTitle, "OK" ) || !vek.waitLayout( l, opened ) ) )
		return ::testing::AssertionFailure() << "the project does not open after the question\n"
		                                     << l.text() << vek.output();
	return ::testing::AssertionSuccess();
}

} // namespace road

#endif
