// The standard widgets and the ".zui" language: one host frame (dispatch,
// update, render, swap) over a window of 500 buttons, check boxes and labels,
// with and without a layout pass (needs a window: run under a virtual X
// server); and executing a ".zui" text that declares 1,000 widgets. Times
// are microseconds per operation.
#include "glfw2_adapter.h"
#include "zglfont.h"
#include "zmsg.h"
#include "zui.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <string>
#include <vector>

namespace {

const int WIN_W = 1024, WIN_H = 768;
double now = 1.0;

void clearTree() {
	std::vector<ZUI*> all;
	for ( int i = 0; i < ZUI::zuiByNameHash.size; i++ )
		if ( ZUI::zuiByNameHash.getType( i ) == zhPTR && ZUI::zuiByNameHash.getValp( i ) ) {
			ZUI* z = (ZUI*)ZUI::zuiByNameHash.getValp( i );
			if ( !z->parent ) all.push_back( z );
		}
	for ( ZUI* z : all )
		z->die();
	ZUI::zuiGarbageCollect();
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

// A description of n widgets: a table root holding buttons, checks and labels in turn.
std::string description( int n ) {
	std::string text = ":root = ZUIPanel\n{\n\tlayout = table\n\ttable_cols = 20\n\t*font = benchFont\n";
	const char* classes[3] = { "ZUIButton", "ZUICheck", "ZUIText" };
	for ( int i = 0; i < n; i++ ) {
		text += "\t:w" + std::to_string( i ) + " = " + classes[i % 3] + "\n\t{\n\t\ttext = item " +
		        std::to_string( i ) + "\n\t}\n";
	}
	return text + "}\n";
}

int openWindow() {
	static int open = -1;
	if ( open < 0 ) {
		open = glfw2Init() && glfw2OpenWindow( WIN_W, WIN_H, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW );
		if ( open ) glViewport( 0, 0, WIN_W, WIN_H );
	}
	return open;
}

void loadFont() {
	static int loaded = 0;
	if ( !loaded )
		loaded = zglFontLoad( "benchFont", VEK_TEST_DATA_DIR "/../../core/fonts/DejaVuSans.ttf", 10, 1, 127 );
}

void BM_ExecuteDescription( benchmark::State& state ) {
	loadFont();
	std::string text = description( 1000 );
	for ( auto _ : state ) {
		state.PauseTiming();
		clearTree();
		state.ResumeTiming();
		ZUI::zuiExecute( text.c_str() );
	}
	clearTree();
	state.counters["widgets"] = 1000;
}
BENCHMARK( BM_ExecuteDescription )->Unit( benchmark::kMicrosecond );

void hostFrame( benchmark::State& state, bool layout ) {
	if ( !openWindow() ) {
		state.SkipWithError( "no window (run under xvfb-run)" );
		return;
	}
	loadFont();
	clearTree();
	ZUI::zuiExecute( description( 500 ).c_str() );
	ZUI::zuiReshape( WIN_W, WIN_H );
	zMsgSetHandler( "default", ZUI::zuiDispatchTree );
	ZUI::_useDirtyRects = 0;
	for ( auto _ : state ) {
		if ( layout ) ZUI::layoutRequest();
		zMsgDispatch( now );
		ZUI::zuiUpdate( now += 0.01 );
		ZUI::zuiRenderTree( nullptr );
		glFlush();
		glfw2SwapBuffers();
	}
	clearTree();
	state.counters["widgets"] = 500;
}

void BM_HostFrame( benchmark::State& state ) {
	hostFrame( state, false );
}
BENCHMARK( BM_HostFrame )->Unit( benchmark::kMicrosecond );

void BM_HostFrameWithLayout( benchmark::State& state ) {
	hostFrame( state, true );
}
BENCHMARK( BM_HostFrameWithLayout )->Unit( benchmark::kMicrosecond );

} // namespace

BENCHMARK_MAIN();
