// The mechanism state-graph view on a mechanism of 1,000 reactions (needs a
// window: run under a virtual X server): a chain of 751 states with a side
// branch binding a ligand on every third state (750 + 250 steps). Timed:
// the circular layout with the placement of every arrow and ligand; one
// frame of the view at rest (update and drawing); one frame while a box is
// dragged (the drag message, the arrows placed again, the drawing); and the
// shortest path from one end of the chain to the other, beside Boost.Graph's
// breadth-first search on the same graph (the ratio is printed). Times are
// milliseconds.
#include "_vek.h"
#include "glfw2_adapter.h"
#include "kineticbase.h"
#include "vek_exp.h"
#include "vek_mechgraph.h"
#include "view_modelgraph.h"
#include "zglfont.h"
#include "zmsg.h"
#include "zui.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/breadth_first_search.hpp>

#include <GL/gl.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const int WIN_W = 1280, WIN_H = 1024;
// The chain has kChain steps, S0 to S750, so 751 states, and a ligand branch on each i with i % 3
// == 0 (0, 3, ..., 747), which gives 250 branches; 750 + 250 = 1000, the count checked in
// mechanismText.
const int kChain = 750, kBranchEvery = 3;

int openWindow() {
	// -1 means not tried yet; after the first call the result, 0 or 1, is kept, so a failed open
	// is not retried.
	static int open = -1;
	if ( open < 0 ) {
		open = glfw2Init() && glfw2OpenWindow( WIN_W, WIN_H, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW );
		if ( open ) {
			glViewport( 0, 0, WIN_W, WIN_H );
			// The projection is set once here to window pixels, and every frame below draws with
			// it.
			glMatrixMode( GL_PROJECTION );
			glLoadIdentity();
			glOrtho( 0, WIN_W, 0, WIN_H, -1, 1 );
			glMatrixMode( GL_MODELVIEW );
			glLoadIdentity();
			zglFontSetTTFSearchPaths( VEK_TEST_DATA_DIR "/../../core/" );
		}
	}
	return open;
}

std::string mechanismText() {
	std::string text;
	int reactions = 0;
	for ( int i = 0; i < kChain; i++ ) {
		text += "S" + std::to_string( i ) + " = S" + std::to_string( i + 1 ) + "\n";
		reactions++;
		if ( i % kBranchEvery == 0 ) {
			text += "S" + std::to_string( i ) + " + L = B" + std::to_string( i ) + "\n";
			reactions++;
		}
	}
	// Any other count would change what every benchmark measures, so the program stops.
	if ( reactions != 1000 ) abort();
	return text;
}

// The view over the mechanism, built once.
ZUIModelView* view() {
	static ZUIModelView* v = nullptr;
	if ( v ) return v;
	if ( !openWindow() ) return nullptr;
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.clear();
		// Parsing and the parameter table happen under the simulation lock; a parse that does not
		// return 1 stops the program.
		if ( kSystem.reactionsAddByFullText( mechanismText().c_str() ) != 1 ) abort();
		kSystem.allocParameterInfo( nullptr );
	}
	kSystem.properties.putI( "modelFitIcons", 1 );
	zMsgSetHandler( "default", ZUI::zuiDispatchTree );
	ZUI* root = ZUI::factory( "root", "ZUI" );
	ZUI::zuiReshape( WIN_W, WIN_H );
	root->w = WIN_W, root->h = WIN_H;
	ZUI* area = ZUI::factory( "pluginPanel", "ZUIPanel" );
	area->attachTo( root );
	area->w = WIN_W, area->h = WIN_H;
	gPluginPanel = area;
	viewModelCSCreate();
	v = dynamic_cast<ZUIModelView*>( ZUI::zuiFindByName( "Vek_ModelViewCS" ) );
	v->putI( "hidden", 0 );
	v->w = WIN_W, v->h = WIN_H;
	// Nothing dispatches these messages, so whatever the view's creation queued is dropped before
	// timing.
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
	return v;
}

// The layouts write a line on the standard output each time: it goes
// nowhere while timed.
struct QuietStdout {
	// A duplicate of descriptor 1, which the destructor puts back.
	int saved;
	QuietStdout() {
		// Flushing first sends text already buffered to the real output rather than to /dev/null.
		fflush( stdout );
		saved = dup( 1 );
		int null = open( "/dev/null", O_WRONLY );
		dup2( null, 1 );
		close( null );
	}
	~QuietStdout() {
		// This flush sends what was written while quiet to /dev/null before descriptor 1 is
		// restored.
		fflush( stdout );
		dup2( saved, 1 );
		close( saved );
	}
};

void BM_CircularLayoutAndEdgePlacement( benchmark::State& state ) {
	ZUIModelView* v = view();
	if ( !v ) {
		state.SkipWithError( "no window" );
		return;
	}
	QuietStdout quiet;
	for ( auto _ : state ) {
		v->layoutCircular();
		v->layoutEdgesAndLigands();
	}
	state.counters["nodes"] = v->nodeCount();
}
BENCHMARK( BM_CircularLayoutAndEdgePlacement )->Unit( benchmark::kMillisecond );

void frame( ZUIModelView* v ) {
	// glFinish waits for the drawing to finish, so the GPU's work counts in each frame's time.
	v->update();
	glClear( GL_COLOR_BUFFER_BIT );
	v->render();
	glFinish();
}

void BM_StateGraphFrameAtRest( benchmark::State& state ) {
	ZUIModelView* v = view();
	if ( !v ) {
		state.SkipWithError( "no window" );
		return;
	}
	{
		QuietStdout quiet;
		v->layoutDefault();
	}
	v->putF( "scale", 4 ); // the whole circle in the window
	// One untimed frame, so work done only on the first update or drawing stays out of the timed
	// ones.
	frame( v );
	for ( auto _ : state )
		frame( v );
	v->putF( "scale", 40 );
}
BENCHMARK( BM_StateGraphFrameAtRest )->Unit( benchmark::kMillisecond );

void BM_StateGraphFrameDraggingABox( benchmark::State& state ) {
	ZUIModelView* v = view();
	if ( !v ) {
		state.SkipWithError( "no window" );
		return;
	}
	{
		QuietStdout quiet;
		v->layoutDefault();
	}
	v->putF( "scale", 4 );
	FVec2 p = v->nodePos( 0 );
	ZHashTable press;
	press.putEncoded( "type=ZUIMouseClickOn dir=D which=L" );
	// A node position maps to window pixels as the centre plus position times the scale of 4; for
	// example, p = (10, -5) gives (680, 492).
	press.putF( "localX", WIN_W / 2 + p.x * 4 );
	press.putF( "localY", WIN_H / 2 + p.y * 4 );
	v->handleMsg( &press );
	// A moving-state of 0 means node 0 was grabbed; the -1 default means nothing was.
	if ( v->getI( "moving-state", -1 ) != 0 ) {
		state.SkipWithError( "the press missed the box" );
		return;
	}
	int step = 0;
	for ( auto _ : state ) {
		ZHashTable drag;
		drag.putEncoded( "type=ZUIExclusiveMouseDrag l=1" );
		// The x offset cycles from 0 to 39 pixels, so each drag moves the box and it stays near
		// its start.
		drag.putF( "localX", WIN_W / 2 + p.x * 4 + (float)( step % 40 ) );
		drag.putF( "localY", WIN_H / 2 + p.y * 4 );
		v->handleMsg( &drag );
		frame( v );
		step++;
	}
	ZHashTable release;
	// The release ends the drag, so the view is not left moving a box.
	release.putEncoded( "type=ZUIMouseReleaseDrag" );
	v->handleMsg( &release );
	v->putF( "scale", 40 );
}
BENCHMARK( BM_StateGraphFrameDraggingABox )->Unit( benchmark::kMillisecond );

// ---------------------------------------------------------------- shortest path beside Boost.Graph

typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS> BoostGraph;

// from and to are nodes of the model graph; peer copies its edges with vertex i standing for
// g.nodes.items[i], and fromIndex and toIndex are the same ends in that numbering.
struct PathCase {
	ZHashTable *from, *to;
	BoostGraph peer;
	int fromIndex, toIndex;
};

PathCase& pathCase() {
	// Built on first use and kept for the rest of the run.
	static PathCase* c = nullptr;
	if ( c ) return *c;
	ZUIModelView* v = view();
	VekPropertyGraph& g = *v->modelGraph;
	c = new PathCase{ nullptr, nullptr, BoostGraph( (size_t)g.nodes.count ), -1, -1 };
	std::unordered_map<ZHashTable*, int> index;
	for ( int i = 0; i < g.nodes.count; i++ )
		index[g.nodes.items[i]] = i;
	for ( int i = 0; i < g.nodes.count; i++ ) {
		VekNodeList* adjacent = g.getAdjacency( g.nodes.items[i] );
		for ( int k = 0; adjacent && k < adjacent->count; k++ )
			boost::add_edge( (size_t)i, (size_t)index[adjacent->items[k]], c->peer );
	}
	// The far end of the chain, "S750"; if a name is not found, its pointer stays null and its
	// index stays -1.
	std::string last = "S" + std::to_string( kChain );
	for ( int i = 0; i < g.nodes.count; i++ ) {
		std::string name = g.toS( g.nodes.items[i] );
		if ( name == "S0" ) c->from = g.nodes.items[i], c->fromIndex = i;
		if ( name == last ) c->to = g.nodes.items[i], c->toIndex = i;
	}
	return *c;
}

// Per-run averages filled by the two path benchmarks. The ratio is 0 if only the Boost one runs,
// because oursMs then stays 0.
double oursMs = 0, peerMs = 0;

void BM_ShortestPathAlongTheChain( benchmark::State& state ) {
	if ( !view() ) {
		state.SkipWithError( "no window" );
		return;
	}
	PathCase& c = pathCase();
	int length = 0;
	for ( auto _ : state ) {
		VekNodeList* path = shortestPath( *view()->modelGraph, c.from, c.to );
		length = path ? path->count : 0;
		// shortestPath returns a new list, which is deleted here each time.
		delete path;
	}
	state.counters["nodes_on_path"] = length;
	// Twenty extra runs are timed outside the benchmark's own statistics, and their average goes
	// to the ratio that main prints.
	auto t0 = std::chrono::steady_clock::now();
	for ( int i = 0; i < 20; i++ )
		delete shortestPath( *view()->modelGraph, c.from, c.to );
	oursMs = std::chrono::duration<double, std::milli>( std::chrono::steady_clock::now() - t0 ).count() / 20;
}
BENCHMARK( BM_ShortestPathAlongTheChain )->Unit( benchmark::kMillisecond );

// Boost's breadth-first search with predecessors, then the path read back.
int boostPath( PathCase& c ) {
	size_t n = boost::num_vertices( c.peer );
	// n marks a vertex not reached yet; the source is its own predecessor.
	std::vector<size_t> pred( n, n );
	pred[(size_t)c.fromIndex] = (size_t)c.fromIndex;
	boost::breadth_first_search( c.peer, (size_t)c.fromIndex,
	                             boost::visitor( boost::make_bfs_visitor(
	                                 boost::record_predecessors( pred.data(), boost::on_tree_edge() ) ) ) );
	// The count starts at 1 for the target. Walking back S2 → S1 → S0 runs twice and gives 3, so
	// it counts nodes the way nodes_on_path does.
	int length = 1;
	for ( size_t v = (size_t)c.toIndex; v != (size_t)c.fromIndex && pred[v] != n; v = pred[v] )
		length++;
	return length;
}

void BM_ShortestPathAlongTheChain_BoostBFS( benchmark::State& state ) {
	if ( !view() ) {
		state.SkipWithError( "no window" );
		return;
	}
	PathCase& c = pathCase();
	int length = 0;
	for ( auto _ : state )
		benchmark::DoNotOptimize( length = boostPath( c ) );
	state.counters["nodes_on_path"] = length;
	auto t0 = std::chrono::steady_clock::now();
	for ( int i = 0; i < 20; i++ )
		benchmark::DoNotOptimize( boostPath( c ) );
	peerMs = std::chrono::duration<double, std::milli>( std::chrono::steady_clock::now() - t0 ).count() / 20;
	// The ratio is only formed when the Boost time is above zero.
	if ( peerMs > 0 ) state.counters["ours_over_boost"] = oursMs / peerMs;
}
BENCHMARK( BM_ShortestPathAlongTheChain_BoostBFS )->Unit( benchmark::kMillisecond );

} // namespace

int main( int argc, char** argv ) {
	benchmark::Initialize( &argc, argv );
	benchmark::RunSpecifiedBenchmarks();
	// The summary line is printed only when the Boost benchmark ran.
	if ( peerMs > 0 )
		printf( "\nshortest path S0 -> S%d: ours %.3f ms, Boost.Graph BFS %.3f ms, ratio %.2f\n", kChain,
		        oursMs, peerMs, oursMs / peerMs );
	benchmark::Shutdown();
	return 0;
}
