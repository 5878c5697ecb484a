// The mechanism's flux view and free-energy profile at 1,000 reactions
// (needs a window: run under a virtual X server). The mechanism is a chain
// S0 = S1 = ... with a side branch on every fourth state, every second one
// binding a ligand (Si + L = Bi): 750 chain steps and 250 branches. Times
// are milliseconds:
// - one frame of the flux view with its value fields (bands and fields
//   rebuilt, then drawn), one frame drawn without rebuilding, and one frame
//   of a drag (no fields; the bands rebuilt);
// - the free-energy profile of the whole state graph computed, drawn by the
//   plot callback, and exported as text.
#include "_vek.h"
#include "dlg_freeenergy.h"
#include "glfw2_adapter.h"
#include "kineticbase.h"
#include "view_modelflow.h"
#include "zglfont.h"
#include "zmsg.h"
#include "zui.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <stdio.h>

#include <string>

namespace {

const int WIN_W = 1280, WIN_H = 1024;
const std::string fontFile = std::string( VEK_TEST_DATA_DIR ) + "/../../core/fonts/DejaVuSans.ttf";

int openWindow() {
	static int open = -1;
	if ( open < 0 ) {
		open = glfw2Init() && glfw2OpenWindow( WIN_W, WIN_H, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW );
		if ( open ) {
			glViewport( 0, 0, WIN_W, WIN_H );
			open = zglFontLoad( "controls", fontFile.c_str(), 10, 1, 127 ) &&
			       zglFontLoad( "verdana8", fontFile.c_str(), 8, 1, 127 ) &&
			       zglFontLoad( "verdana12", fontFile.c_str(), 12, 1, 127 ) &&
			       zglFontLoad( "verdana14", fontFile.c_str(), 14, 1, 127 ) &&
			       zglFontLoad( "verdana15", fontFile.c_str(), 15, 1, 127 );
		}
	}
	return open;
}

// The mechanism, its experiment and parameter table; built once.
void buildMechanism() {
	static int built = 0;
	if ( built ) return;
	built = 1;
	PMutexLock guard( kSystem.simulationLock );
	kSystem.clear();
	std::string text;
	int chain = 0;
	for ( int r = 0; r < 1000; r++ ) {
		std::string st = "S" + std::to_string( chain );
		if ( r % 4 == 3 ) {
			text += st + ( r % 8 == 3 ? " + L" : "" ) + " = B" + std::to_string( chain ) + "\n";
		} else {
			text += st + " = S" + std::to_string( chain + 1 ) + "\n";
			chain++;
		}
	}
	if ( kSystem.reactionsAddByFullText( text.c_str() ) != 1 || kSystem.reactionCount() != 2000 ) {
		fprintf( stderr, "the mechanism did not parse\n" );
		return;
	}
	kSystem.newExperiment();
	kSystem.allocParameterInfo( nullptr );
	experimentSelected = 0;
}

// Nobody dispatches here: what the drawing queues (the hover) is dropped.
void drainQueue() {
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

void ortho() {
	glMatrixMode( GL_PROJECTION );
	glLoadIdentity();
	glOrtho( 0, WIN_W, 0, WIN_H, -1, 1 );
	glMatrixMode( GL_MODELVIEW );
	glLoadIdentity();
}

ZUIVekFlowView* flowView() {
	static ZUIVekFlowView* view = nullptr;
	if ( !view ) {
		ZUI* root = ZUI::factory( "root", "ZUI" );
		root->w = WIN_W, root->h = WIN_H;
		view = (ZUIVekFlowView*)ZUI::factory( "flowView", "ZUIVekFlowView" );
		view->attachTo( root );
		view->w = WIN_W, view->h = WIN_H;
		view->layoutCircular();
		view->putF( "scale", 8 );
	}
	return view;
}

void BM_FlowViewFrameWithFields( benchmark::State& state ) {
	if ( !openWindow() ) {
		state.SkipWithError( "no window" );
		return;
	}
	buildMechanism();
	ZUIVekFlowView* view = flowView();
	ortho();
	for ( auto _ : state ) {
		view->updatePos( 1 );
		view->recurseRender( -1 );
		glFinish();
		ZUI::zuiGarbageCollect();
		drainQueue();
	}
	state.counters["fields"] = view->childCount();
	state.counters["bands"] = view->segments.count;
}
BENCHMARK( BM_FlowViewFrameWithFields )->Unit( benchmark::kMillisecond );

void BM_FlowViewFrameDrawOnly( benchmark::State& state ) {
	if ( !openWindow() ) {
		state.SkipWithError( "no window" );
		return;
	}
	buildMechanism();
	ZUIVekFlowView* view = flowView();
	view->updatePos( 1 );
	ortho();
	for ( auto _ : state ) {
		view->recurseRender( -1 );
		glFinish();
		drainQueue();
	}
}
BENCHMARK( BM_FlowViewFrameDrawOnly )->Unit( benchmark::kMillisecond );

// A frame while a species is dragged: the fields are gone, the bands are
// rebuilt from the moved position and drawn.
void BM_FlowViewDragFrame( benchmark::State& state ) {
	if ( !openWindow() ) {
		state.SkipWithError( "no window" );
		return;
	}
	buildMechanism();
	ZUIVekFlowView* view = flowView();
	view->removeFields();
	ZUI::zuiGarbageCollect();
	ortho();
	float x = ZUIVekFlowView::specieX( 0 );
	for ( auto _ : state ) {
		ZUIVekFlowView::posPut( "%d-", 0, "x", x += 0.01f );
		view->updatePos( 0 );
		view->recurseRender( -1 );
		glFinish();
		drainQueue();
	}
}
BENCHMARK( BM_FlowViewDragFrame )->Unit( benchmark::kMillisecond );

void BM_FreeEnergyProfileCompute( benchmark::State& state ) {
	buildMechanism();
	computeFreeEnergies( 1 );
	FreeEnergyProfile p;
	for ( auto _ : state ) {
		computeFreeEnergyProfile( p );
		benchmark::DoNotOptimize( p.xmax );
	}
	state.counters["vertices"] = p.paths.empty() ? 0 : (double)p.paths[0].vertices.size();
}
BENCHMARK( BM_FreeEnergyProfileCompute )->Unit( benchmark::kMillisecond );

void BM_FreeEnergyProfileDraw( benchmark::State& state ) {
	if ( !openWindow() ) {
		state.SkipWithError( "no window" );
		return;
	}
	buildMechanism();
	computeFreeEnergies( 1 );
	glMatrixMode( GL_PROJECTION );
	glLoadIdentity();
	glOrtho( 0, 800, -200, 200, -1, 1 );
	glMatrixMode( GL_MODELVIEW );
	glLoadIdentity();
	for ( auto _ : state ) {
		freeEnergyPlotCallback( 0 );
		glFinish();
		drainQueue();
	}
}
BENCHMARK( BM_FreeEnergyProfileDraw )->Unit( benchmark::kMillisecond );

void BM_FreeEnergyProfileExport( benchmark::State& state ) {
	buildMechanism();
	computeFreeEnergies( 1 );
	FreeEnergyProfile p;
	computeFreeEnergyProfile( p );
	for ( auto _ : state ) {
		if ( !writeFreeEnergyProfile( p, "/tmp/vek_bench_freeenergy.txt", 0 ) ) {
			state.SkipWithError( "cannot write" );
			break;
		}
	}
	remove( "/tmp/vek_bench_freeenergy.txt" );
}
BENCHMARK( BM_FreeEnergyProfileExport )->Unit( benchmark::kMillisecond );

} // namespace

BENCHMARK_MAIN();
