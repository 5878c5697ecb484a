// Widget tree of about 2,000 widgets: a packing root holding 10 table
// panels (5 columns), each holding 10 packing panels of 19 leaves (a filled
// rectangle each). Measures one frame's update with a layout pass, one
// broadcast message routed through the whole tree, a whole-tree render, and
// a render of the one dirty rectangle of a changed leaf (both need a window:
// run under a virtual X server). Times are microseconds per operation.
#include "glfw2_adapter.h"
#include "zmsg.h"
#include "zui.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

namespace {

const int WIN_W = 1280, WIN_H = 1024;

// A leaf that reports a fixed 20 x 12 size to layout and returns no layout cell, then fills its
// whole w x h area with a quad in the colour set on its "color" property.
class ZUIBenchLeaf : public ZUI {
  public:
	ZUI_FACTORY( ZUIBenchLeaf )
	ZUIBenchLeaf() {}
	ZUIBenchLeaf( const char* cls, const char* base ) : ZUI( cls, base ) {}
	ZUILayoutCell* layoutQueryNonContainer( float, float, float, float, float& outW, float& outH,
	                                        int ) override {
		outW = 20;
		outH = 12;
		return nullptr;
	}
	void render() override {
		setupColor( "color" );
		glBegin( GL_QUADS );
		glVertex2f( 0, 0 );
		glVertex2f( w, 0 );
		glVertex2f( w, h );
		glVertex2f( 0, h );
		glEnd();
	}
};
// buildTree creates every leaf by this class name through ZUI::factory.
ZUIBenchLeaf leafTemplate( "ZUIBenchLeaf", "ZUI" );

ZUI* lastLeaf = nullptr;
// Ends at 2,011: 1 root, 10 tables, 100 packing panels and 1,900 leaves.
int widgets = 0;
// Frame time handed to ZUI::zuiUpdate; it grows by 0.01 per frame so each update sees a later
// time.
double now = 1.0;

ZUI* container( const char* name, ZUI* parent, const char* kind ) {
	ZUI* z = ZUI::factory( name, "ZUI" );
	z->container = 1;
	z->putS( "layout", kind );
	z->putF( "layout_padX", 2 );
	z->putF( "layout_padY", 2 );
	if ( parent ) z->attachTo( parent );
	widgets++;
	return z;
}

void buildTree() {
	// Every benchmark calls this, so the tree is built only once and then shared by all of them.
	if ( ZUI::zuiFindByName( "root" ) ) return;
	zMsgSetHandler( "default", ZUI::zuiDispatchTree );
	ZUI* root = container( "root", nullptr, "pack" );
	static const char* colors[] = { "red", "green", "blue", "orange", "gray" };
	for ( int t = 0; t < 10; t++ ) {
		ZUI* table = container( nullptr, root, "table" );
		table->putI( "table_cols", 5 );
		for ( int p = 0; p < 10; p++ ) {
			ZUI* pack = container( nullptr, table, "pack" );
			for ( int l = 0; l < 19; l++ ) {
				ZUI* leaf = ZUI::factory( nullptr, "ZUIBenchLeaf" );
				// Cycles the five colours so neighbouring leaves differ: for t = 0 and p = 0,
				// leaves 0 to 4 get red, green, blue, orange, gray.
				leaf->putS( "color", colors[( t + p + l ) % 5] );
				leaf->attachTo( pack );
				lastLeaf = leaf;
				widgets++;
			}
		}
	}
	// Sizes and updates the new tree once, then drains and deletes the messages that building
	// queued, so none are left waiting for the timed loops.
	ZUI::zuiReshape( WIN_W, WIN_H );
	ZUI::zuiUpdate( now );
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

int openWindow() {
	// -1 means not tried yet; after the first call the result is cached, so the window is opened
	// at most once.
	static int open = -1;
	if ( open < 0 ) {
		open = glfw2Init() && glfw2OpenWindow( WIN_W, WIN_H, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW );
		if ( open ) glViewport( 0, 0, WIN_W, WIN_H );
	}
	return open;
}

void BM_UpdateWithLayout( benchmark::State& state ) {
	buildTree();
	for ( auto _ : state ) {
		// Requested before every update, so each timed frame includes a layout pass.
		ZUI::layoutRequest();
		ZUI::zuiUpdate( now += 0.01 );
	}
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
	state.counters["widgets"] = widgets;
}
BENCHMARK( BM_UpdateWithLayout )->Unit( benchmark::kMicrosecond );

void BM_BroadcastRouted( benchmark::State& state ) {
	buildTree();
	for ( auto _ : state ) {
		ZHashTable* msg = new ZHashTable( 16 );
		msg->putS( "type", "BenchPing" );
		zMsgDispatchNow( msg );
	}
	state.counters["widgets"] = widgets;
}
BENCHMARK( BM_BroadcastRouted )->Unit( benchmark::kMicrosecond );

void BM_RenderWholeTree( benchmark::State& state ) {
	buildTree();
	if ( !openWindow() ) {
		state.SkipWithError( "no window (run under xvfb-run)" );
		return;
	}
	ZUI::_useDirtyRects = 0;
	for ( auto _ : state ) {
		ZUI::zuiRenderTree( nullptr );
		// Waits for GL to finish, so the drawing time falls inside the timed iteration.
		glFinish();
	}
	state.counters["widgets"] = widgets;
}
BENCHMARK( BM_RenderWholeTree )->Unit( benchmark::kMicrosecond );

void BM_RenderOneDirtyWidget( benchmark::State& state ) {
	buildTree();
	if ( !openWindow() ) {
		state.SkipWithError( "no window (run under xvfb-run)" );
		return;
	}
	ZUI::_useDirtyRects = 1;
	ZUI::postLayoutRender = 0;
	int flip = 0;
	for ( auto _ : state ) {
		// Toggles between white and black so the leaf really changes on each pass before it is
		// marked dirty.
		lastLeaf->putS( "color", ( flip ^= 1 ) ? "white" : "black" );
		lastLeaf->dirty();
		ZUI::zuiRenderTree( nullptr );
		glFinish();
	}
	// Restored so benchmarks that run later draw the whole tree again.
	ZUI::_useDirtyRects = 0;
	state.counters["widgets"] = widgets;
}
BENCHMARK( BM_RenderOneDirtyWidget )->Unit( benchmark::kMicrosecond );

} // namespace

BENCHMARK_MAIN();
