// One frame of 20 experiment plot panels (needs a window: run under a
// virtual X server): each master has 3 observables and a series of five
// members, 1,000 simulated samples and 200 measured points per trace, and a
// residual plot under its main plot. The panels are tiled over a 1280 x
// 1024 window; the whole tree is drawn, grids and callbacks included, with
// curve smoothing 0 and 4. Times are milliseconds per frame, for the old
// frame path ("new:0": every widget drawn, every sample sent, every data
// layer drawn) and the new one ("new:1": widgets that cannot be seen
// skipped, line traces thinned to the extremes of each pixel column, the
// picture of an unchanged data layer put back) in one run.
//   Frame20ExperimentPanelsResimulated: the same, with every simulated
//   trace and residual changed before each frame, as while a rate is
//   dragged (no data layer is unchanged, so none is put back).
//   IdleFrame: a frame of the same window in which nothing is dirty, with
//   the dirty rectangles on (old path: the frame's set-up and an empty
//   pass; new path: nothing sent at all).
#include "_vek.h"
#include "glfw2_adapter.h"
#include "ui_expplot.h"
#include "view_expranges.h"
#include "zglfont.h"
#include "zglviewimage.h"
#include "zgllinestrip.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "zui.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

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
			       zglFontLoad( "verbold", fontFile.c_str(), 10, 1, 127 );
		}
	}
	return open;
}

const int kMasters = 20, kMembers = 5, kObs = 3, kSamples = 1000, kPoints = 200;

void fill( KineticExperiment& e, int member ) {
	PMutexLock lock( e.tracesLock );
	e.traceOC.init( kObs, kSamples, 0, 0 );
	double v[kObs], d[kObs];
	for ( int i = 0; i < kSamples; i++ ) {
		double t = 10.0 * i / ( kSamples - 1 );
		for ( int j = 0; j < kObs; j++ ) {
			v[j] = ( 1 + j + 0.2 * member ) * exp( -0.3 * t ) + 0.1 * j;
			d[j] = -0.3 * v[j];
		}
		e.traceOC.add( t, v, d );
	}
	e.traceOC.polyFit();
	e.ownsMeasured = 1;
	for ( int j = 0; j < kObs; j++ ) {
		KineticTrace* m = new KineticTrace( 1, kPoints );
		KineticTrace* r = new KineticTrace( 1, kPoints );
		for ( int i = 0; i < kPoints; i++ ) {
			double t = 10.0 * i / ( kPoints - 1 );
			double x = ( 1 + j + 0.2 * member ) * exp( -0.3 * t ) + 0.1 * j + 0.01 * sin( 7.0 * i );
			double res = 0.01 * sin( 7.0 * i );
			m->add( t, &x );
			r->add( t, &res );
		}
		e.measured.add( m );
		e.residualTraces.add( r );
	}
}

std::vector<ZUI*> build() {
	zMsgSetHandler( "default", ZUI::zuiDispatchTree );
	ZUI* root = ZUI::zuiFindByName( "root" );
	if ( !root ) {
		root = ZUI::factory( "root", "ZUI" );
		ZUI::zuiReshape( WIN_W, WIN_H );
		root->w = WIN_W, root->h = WIN_H;
	}
	kSystem.clear();
	kSystem.reactionsAddByFullText( "A = B" );
	std::vector<int> masters;
	for ( int k = 0; k < kMasters; k++ ) {
		KineticExperiment* m = kSystem.newExperiment();
		masters.push_back( kSystem.experiments.count - 1 );
		for ( int s = 0; s < kMembers; s++ ) {
			KineticExperiment* e = s == 0 ? m : kSystem.newExperiment();
			if ( s > 0 ) e->slaveToExperimentId = m->id;
			e->mixsteps[0].duration = 10.0;
			for ( int j = 0; j < kObs; j++ )
				e->observableInstructions.add( strdup( "A" ) );
			e->observableErrorResize();
			fill( *e, s );
		}
		for ( int j = 0; j < kObs; j++ )
			m->properties.putI( ZTmpStr( "obs%d-plot", j ), 1 );
		m->properties.putI( "plotResiduals", 1 );
	}
	std::vector<ZUI*> panels;
	for ( int k = 0; k < kMasters; k++ ) {
		int i = masters[k];
		ZUI* p = createExperimentPlotUI( kSystem.experiments.items[i], i, 1 );
		p->attachTo( root );
		p->x = p->goalX = (float)( ( k % 5 ) * 256 ), p->y = p->goalY = (float)( ( k / 5 ) * 256 );
		p->resize( 256, 256, 0 );
		p->layout( 256, 256 );
		updateAutoScaleValues( i, 1, 1, 0 );
		updateResidualPlotRange( i );
		panels.push_back( p );
	}
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
	return panels;
}

// The frame path: the old one (0) or the new one (1).
void selectPath( int fresh ) {
	ZUI::_cullUnseen = fresh;
	ZGLLineStrip::thinning = fresh;
	ZGLViewImage::enabled = fresh;
}

// Frames of the 20 panels at smoothing range( 0 ) by path range( 1 ); with
// resimulate, every simulated trace and residual changes before each frame.
void panelFrames( benchmark::State& state, int resimulate ) {
	if ( !openWindow() ) {
		state.SkipWithError( "no window (run under xvfb-run)" );
		return;
	}
	std::vector<ZUI*> panels = build();
	for ( int i = 0; i < kSystem.experiments.count; i++ )
		kSystem.experiments.items[i]->properties.putI( "plotSmoothing", (int)state.range( 0 ) );
	selectPath( (int)state.range( 1 ) );
	ZUI::_useDirtyRects = 0;
	int frame = 0;
	for ( auto _ : state ) {
		if ( resimulate ) {
			// A new simulation: every simulated value and residual moves a
			// little, up and down by turns.
			double f = ++frame % 2 ? 1.01 : 1.0 / 1.01;
			for ( int i = 0; i < kSystem.experiments.count; i++ ) {
				KineticExperiment& e = *kSystem.experiments.items[i];
				PMutexLock lock( e.tracesLock );
				for ( int c = 0; c < e.traceOC.cols * e.traceOC.rows; c++ )
					e.traceOC.data[c] *= f;
				for ( int j = 0; j < e.residualTraces.count; j++ )
					for ( int c = 0; c < e.residualTraces.items[j]->cols; c++ )
						e.residualTraces.items[j]->data[c] *= f;
			}
		}
		ZUI::zuiRenderTree( nullptr );
		glFinish();
	}
	selectPath( 1 );
	for ( ZUI* p : panels )
		p->die();
	ZUI::zuiGarbageCollect();
	kSystem.clear();
}

void BM_Frame20ExperimentPanels( benchmark::State& state ) {
	panelFrames( state, 0 );
}
BENCHMARK( BM_Frame20ExperimentPanels )
    ->ArgsProduct( { { 0, 4 }, { 0, 1 } } )
    ->ArgNames( { "smoothing", "new" } )
    ->Unit( benchmark::kMillisecond );

void BM_Frame20ExperimentPanelsResimulated( benchmark::State& state ) {
	panelFrames( state, 1 );
}
BENCHMARK( BM_Frame20ExperimentPanelsResimulated )
    ->ArgsProduct( { { 0, 4 }, { 0, 1 } } )
    ->ArgNames( { "smoothing", "new" } )
    ->Unit( benchmark::kMillisecond );

void BM_IdleFrame( benchmark::State& state ) {
	if ( !openWindow() ) {
		state.SkipWithError( "no window (run under xvfb-run)" );
		return;
	}
	std::vector<ZUI*> panels = build();
	selectPath( (int)state.range( 0 ) );
	ZUI::_useDirtyRects = 1;
	ZUI::postLayoutRender = 0;
	ZUI::dirtyRectCount = 0;
	for ( auto _ : state ) {
		ZUI::zuiRenderTree( nullptr );
		glFinish();
	}
	ZUI::_useDirtyRects = 0;
	selectPath( 1 );
	for ( ZUI* p : panels )
		p->die();
	ZUI::zuiGarbageCollect();
	kSystem.clear();
}
BENCHMARK( BM_IdleFrame )->Arg( 0 )->Arg( 1 )->ArgName( "new" )->Unit( benchmark::kMillisecond );

} // namespace

BENCHMARK_MAIN();
