// The ChiScape views' cost per frame, in a hidden window (run under a
// virtual X server).
//
//   Frame/running:0 and Frame/running:1: one frame of every view of an
//   analysis of six scanned constants (as the six-rate enzyme fit has): the
//   15 pair surfaces of 50-step grids smoothed 3 times (197 x 197 vertices
//   each), the pair-fits and grid plots, six 1-D plots, the normalised plots
//   and both legends. Each surface view draws through its widget, in its
//   own 140 x 140 cell, with its axis labels. "running" draws the same while
//   a second thread adds fits to the boundary sets and the shown grid under
//   their locks, as a run does (the surfaces then show the in-progress
//   picture, as they do during a run). Counter: milliseconds per frame. "new:0" is the old
//   frame path (every surface vertex and every trace sample sent every
//   frame), "new:1" the new one (surfaces drawn from display lists, line
//   traces thinned to the extremes of each pixel column, and an unchanged
//   surface view drawn from the image of its last drawing). Two frames
//   before the timing fill the lists and images.
//   TurningFrame: a frame at rest while the viewpoint turns a little every
//   frame (each surface view drawn afresh).
//   Surfaces/15: copyChiScapeDataToHeightFields for the 15 pairs
//   (milliseconds per build).
//
// The analysis is synthetic: the fits sit on a quadratic chi-square
// landscape around the best fit, which is what the drawing depends on (the
// refits that produced a real one cost nothing here).
#include "../tests/chiscapemodel.h"
#include "glfw2_adapter.h"
#include "ui_chiscape.h"
#include "vek_chiscape_data.h"
#include "vek_vars.h"
#include "view_chiscape.h"
#include "zglfont.h"
#include "zglviewimage.h"
#include "zgllinestrip.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "zui.h"
#include "zui_plotframe.h"
#include "zviewpoint.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

const int WIN_W = 1200, WIN_H = 800, STEPS = 50;
const char* const names[6] = { "a", "b", "c", "d", "e", "f" };

struct Analysis {
	std::unique_ptr<ChiScapeModel> model;
	ZUI* root = nullptr;
	bool ready = false;

	double chi2Of( FitData* f ) {
		double s = 0;
		for ( int i = 0; i < 6; i++ ) {
			double b = gChiScapeData.paramByName( names[i] )->bestFitValue;
			double v = f->paramByName( names[i] )->bestFitValue;
			s += ( v - b ) * ( v - b ) / ( 0.04 * b * b + 1e-6 );
		}
		return gChiScapeData.chi2 * ( 1 + s );
	}
	FitData* fitAt( int p, double vp, int q = -1, double vq = 0 ) {
		FitData* f = new FitData( gChiScapeData );
		f->paramByName( names[p] )->bestFitValue = vp;
		if ( q >= 0 ) f->paramByName( names[q] )->bestFitValue = vq;
		f->chi2 = chi2Of( f );
		return f;
	}
	int build() {
		if ( ready ) return 1;
		if ( !glfw2Init() || !glfw2OpenWindow( WIN_W, WIN_H, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW ) ) return 0;
		zglFontLoad( "controls", VEK_TEST_DATA_DIR "/../../core/fonts/DejaVuSans.ttf", 10, 1, 127 );
		zglFontLoad( "verdana60", VEK_TEST_DATA_DIR "/../../core/fonts/DejaVuSans.ttf", 60, 1, 127 );
		resetFitSettings();
		model.reset( new ChiScapeModel(
		    "a*A+b*A*A+c*A*A*A+d+e*A*A*A*A+f*A*A*A*A*A", []( double A ) { return 1 + 2 * A - A * A; },
		    { { "a", 1 }, { "b", 1 }, { "c", 1 }, { "d", 1 }, { "e", 1 }, { "f", 1 } } ) );
		model->fitInto( gChiScapeData );
		gChiScapeData.properties.putI( "includeNonRateParams", 1 );
		for ( int i = 0; i < 6; i++ )
			gChiScapeData.paramByName( names[i] )->bestFitValue = 1 + i; // a landscape away from zero
		for ( int p = 0; p < 6; p++ ) {
			FitSet* set = new FitSet;
			double b = gChiScapeData.paramByName( names[p] )->bestFitValue;
			for ( int k = 0; k < 100; k++ )
				set->addFit( fitAt( p, b * ( 0.5 + k / 99.0 ) ) );
			gChiScapeData.boundarySets.putP( names[p], set );
		}
		for ( int p = 0; p < 6; p++ )
			for ( int q = p + 1; q < 6; q++ ) {
				GridSet* g = new GridSet;
				double bp = gChiScapeData.paramByName( names[p] )->bestFitValue;
				double bq = gChiScapeData.paramByName( names[q] )->bestFitValue;
				ZHashTable& props = g->gridFits.properties;
				props.putS( "paramName1", names[p] );
				props.putS( "paramName2", names[q] );
				props.putI( "gridsteps", STEPS );
				props.putD( "minp1", 0.5 * bp );
				props.putD( "maxp1", 1.5 * bp );
				props.putD( "minp2", 0.5 * bq );
				props.putD( "maxp2", 1.5 * bq );
				double sp = bp / ( STEPS - 1 ), sq = bq / ( STEPS - 1 );
				g->initSpatialHash( STEPS, (float)( 0.5 * bp - sp / 2 ), (float)( 1.5 * bp + sp / 2 ),
				                    (float)( 0.5 * bq - sq / 2 ), (float)( 1.5 * bq + sq / 2 ) );
				for ( int r = 0; r < STEPS; r++ )
					for ( int c = 0; c < STEPS; c++ ) {
						double vp = 0.5 * bp + c * sp, vq = 0.5 * bq + r * sq;
						g->addFit( fitAt( p, vp, q, vq ), (float)vp, (float)vq );
					}
				gChiScapeData.gridSets.putP( ( std::string( names[p] ) + " vs " + names[q] ).c_str(), g );
			}
		gChiScapeData.chi2min = gChiScapeData.chi2;
		gChiScapeData.chi2max = gChiScapeData.chi2 * 60;
		gChiScapeData.boundariesComplete = gChiScapeData.gridComplete = 1;
		gChiScapeData.computeNormalizedBoundaryFitSet( 1e9, false );
		Vek_chiscape3dSmoothing = 3;
		root = ZUI::factory( "root", "ZUI" );
		ZUI::rootW = WIN_W, ZUI::rootH = WIN_H;
		root->w = WIN_W, root->h = WIN_H;
		ZUI* area = ZUI::factory( "pluginPanel", "ZUIPanel" );
		area->attachTo( root );
		area->w = WIN_W, area->h = WIN_H;
		bDisplayChiscape = 1;
		chiscapeViewMode = 1;
		createChiscapeUI();
		ZHashTable* m = new ZHashTable;
		m->putEncoded( "type=Vek_viewChiScape display=1" );
		zMsgDispatchNow( m );
		while ( ZHashTable* q = zMsgDequeue() )
			delete q;
		copyChiScapeDataToHeightFields();
		ready = true;
		return 1;
	}
	// One frame of every view.
	void frame() {
		glViewport( 0, 0, WIN_W, WIN_H );
		glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
		auto* v3 = (ZUIMultiPlots*)ZUI::zuiFindByName( "Vek_ZUIChiscape3D" );
		v3->x = v3->y = 0;
		v3->parent->x = v3->parent->y = 0;
		int k = 0;
		for ( ZUI* c = v3->headChild; c; c = c->nextSibling, k++ ) {
			c->x = (float)( 10 + 150 * ( k % 5 ) ), c->y = (float)( 10 + 150 * ( k / 5 ) ), c->w = c->h = 140;
			c->render(); // pair k + 1 in its cell
		}
		spectralLegendVek( v3 );
		chiScapeCallback( 1 );
		chiScapeGridCallback( 2 );
		for ( int i = 0; i < 6; i++ )
			chiScape1DCallback( i );
		auto* norm = (ZUIMultiPlots*)ZUI::zuiFindByName( "Vek_ZUIChiscapeNorm" );
		normalizedPlotRatesLegend( norm );
		glFinish();
	}
};

Analysis& analysis() {
	static Analysis a;
	return a;
}

void BM_Frame( benchmark::State& state ) {
	Analysis& a = analysis();
	if ( !a.build() ) {
		state.SkipWithError( "no window" );
		return;
	}
	bool running = state.range( 0 ) != 0;
	int fresh = (int)state.range( 1 );
	HeightField::displayLists = fresh;
	ZGLLineStrip::thinning = fresh;
	ZUI::_cullUnseen = fresh;
	ZGLViewImage::enabled = fresh;
	a.frame();
	a.frame();
	std::atomic<bool> stop( false );
	std::thread worker;
	if ( running ) {
		gComputingChiScape = true;
		worker = std::thread( [&] {
			for ( int i = 0; !stop.load(); i++ ) {
				FitData* f = a.fitAt( 0, 1 + 0.001 * ( i % 500 ) );
				{
					PMutexLock table( gChiScapeData.boundaryLock );
					gChiScapeData.boundaryFitSetHeld( "a" )->addFit( f );
				}
				PMutexLock table( gChiScapeData.gridLock );
				GridSet* g = gChiScapeData.gridFitSetHeld( "a", "b" );
				g->addFit( a.fitAt( 0, 1.2, 1, 2.2 ), 1.2f, 2.2f );
			}
		} );
	}
	double ms = 0;
	for ( auto _ : state ) {
		auto t0 = std::chrono::steady_clock::now();
		a.frame();
		ms += std::chrono::duration<double, std::milli>( std::chrono::steady_clock::now() - t0 ).count();
	}
	if ( running ) {
		stop = true;
		worker.join();
		gComputingChiScape = false;
	}
	HeightField::displayLists = ZGLLineStrip::thinning = ZUI::_cullUnseen = ZGLViewImage::enabled = 1;
	state.counters["ms_per_frame"] = ms / (double)state.iterations();
}
BENCHMARK( BM_Frame )
    ->ArgsProduct( { { 0, 1 }, { 0, 1 } } )
    ->ArgNames( { "running", "new" } )
    ->Unit( benchmark::kMillisecond )
    ->UseRealTime();

// Frames while the user turns the views: the viewpoint moves every frame,
// so every surface view draws afresh (and, new:1, takes its image).
void BM_TurningFrame( benchmark::State& state ) {
	Analysis& a = analysis();
	if ( !a.build() ) {
		state.SkipWithError( "no window" );
		return;
	}
	int fresh = (int)state.range( 0 );
	HeightField::displayLists = ZGLLineStrip::thinning = ZUI::_cullUnseen = ZGLViewImage::enabled = fresh;
	a.frame();
	double ms = 0;
	int step = 0;
	for ( auto _ : state ) {
		FQuat turn;
		turn.fromAxisAngle( FVec3( 1, 0, 0 ), 0.01f * ( ++step % 50 ) );
		zviewpointRotQuat = turn;
		auto t0 = std::chrono::steady_clock::now();
		a.frame();
		ms += std::chrono::duration<double, std::milli>( std::chrono::steady_clock::now() - t0 ).count();
	}
	zviewpointRotQuat = FQuat();
	HeightField::displayLists = ZGLLineStrip::thinning = ZUI::_cullUnseen = ZGLViewImage::enabled = 1;
	state.counters["ms_per_frame"] = ms / (double)state.iterations();
}
BENCHMARK( BM_TurningFrame )
    ->Arg( 0 )
    ->Arg( 1 )
    ->ArgName( "new" )
    ->Unit( benchmark::kMillisecond )
    ->UseRealTime();

void BM_Surfaces( benchmark::State& state ) {
	Analysis& a = analysis();
	if ( !a.build() ) {
		state.SkipWithError( "no window" );
		return;
	}
	int pairs = 0;
	for ( auto _ : state )
		pairs = copyChiScapeDataToHeightFields();
	state.counters["pairs"] = pairs;
	state.counters["vertices_per_side"] = heightFieldCount ? heightFields[0].dim : 0;
}
BENCHMARK( BM_Surfaces )->Unit( benchmark::kMillisecond );

} // namespace

BENCHMARK_MAIN();
