// ZUIList with 5,000 rows (default text rows in a list of 500 x 400 pixels):
// filling it, one layout pass, and one host frame drawing it (the frame
// needs a window: run under a virtual X server). Times are microseconds.
#include "glfw2_adapter.h"
#include "zglfont.h"
#include "zmsg.h"
#include "zui.h"
#include "zui_list.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <string>
#include <vector>

namespace {

const int WIN_W = 640, WIN_H = 480, ROWS = 5000;
double now = 1.0;

void clearTree() {
	std::vector<ZUI*> tops; // listed before any dies: a dying widget detaches its children
	for ( ZUI* z : ZUI::zuiRegisteredWidgets() )
		if ( !z->parent ) tops.push_back( z );
	for ( ZUI* z : tops )
		z->die();
	ZUI::zuiGarbageCollect();
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

std::vector<std::string>& rowTexts() {
	static std::vector<std::string> texts;
	if ( texts.empty() )
		for ( int i = 0; i < ROWS; i++ )
			texts.push_back( "experiment " + std::to_string( i ) + ": A + B <=> C" );
	return texts;
}

// A root holding a list of 500 x 400 pixels.
ZUIList* makeList() {
	static int font = 0;
	if ( !font )
		font = zglFontLoad( "benchFont", VEK_TEST_DATA_DIR "/../../core/fonts/DejaVuSans.ttf", 10, 1, 127 );
	ZUI::zuiExecute( ":root = ZUIPanel\n{\n\t*font = benchFont\n\tlayout = pack\n\t:list = ZUIList\n\t{\n"
	                 "\t\tlayout_forceW = 500\n\t\tlayout_forceH = 400\n\t\tscrollYStep = 40\n\t}\n}\n" );
	ZUI::zuiReshape( WIN_W, WIN_H );
	return (ZUIList*)ZUI::zuiFindByName( "list" );
}

void fill( ZUIList* l ) {
	for ( std::string& t : rowTexts() )
		l->addItem( &t[0] );
}

void BM_ListFill5000( benchmark::State& state ) {
	clearTree();
	ZUIList* l = makeList();
	for ( auto _ : state ) {
		l->reset();
		ZUI::zuiGarbageCollect();
		fill( l );
	}
	state.counters["rows"] = ROWS;
	clearTree();
}
BENCHMARK( BM_ListFill5000 )->Unit( benchmark::kMicrosecond );

void BM_ListLayout5000( benchmark::State& state ) {
	clearTree();
	ZUIList* l = makeList();
	fill( l );
	ZUI* root = ZUI::zuiFindByName( "root" );
	for ( auto _ : state ) {
		root->layout( (float)WIN_W, (float)WIN_H );
		benchmark::DoNotOptimize( l->headChild->y );
	}
	state.counters["rows"] = ROWS;
	clearTree();
}
BENCHMARK( BM_ListLayout5000 )->Unit( benchmark::kMicrosecond );

void BM_ListFrame5000( benchmark::State& state ) {
	static int open = glfw2Init() && glfw2OpenWindow( WIN_W, WIN_H, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW );
	if ( !open ) {
		state.SkipWithError( "no window (run under xvfb-run)" );
		return;
	}
	glViewport( 0, 0, WIN_W, WIN_H );
	clearTree();
	ZUIList* l = makeList();
	fill( l );
	zMsgSetHandler( "default", ZUI::zuiDispatchTree );
	ZUI::_useDirtyRects = 0;
	zMsgDispatch( now );
	ZUI::zuiUpdate( now += 0.01 );
	for ( auto _ : state ) {
		zMsgDispatch( now );
		ZUI::zuiUpdate( now += 0.01 );
		ZUI::zuiRenderTree( nullptr );
		glFlush();
		glfw2SwapBuffers();
	}
	state.counters["rows"] = ROWS;
	benchmark::DoNotOptimize( l->items.size() );
	clearTree();
}
BENCHMARK( BM_ListFrame5000 )->Unit( benchmark::kMicrosecond );

} // namespace

BENCHMARK_MAIN();
