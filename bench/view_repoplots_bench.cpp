// The repository's plots and commands (needs a window: run under a virtual
// X server), times in milliseconds:
// - one frame of a three-dimensional spectra collection of 1,000 times by
//   500 wavelengths, still (every point) and animated (one column);
// - a repository of 200 collections of ten traces: the list and plot
//   panels rebuilt and laid out, and one frame of the 200 plots;
// - self-modelling of the spectra matrix end to end: the request, the run
//   on the worker pool and the completion stored in the repository.
#include "_vek.h"
#include "glfw2_adapter.h"
#include "kineticbase_trace.h"
#include "ui_plotgrid.h"
#include "vek_import3d.h"
#include "vek_selfmodel.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "view_datalist.h"
#include "view_repoplots.h"
#include "zglfont.h"
#include "zmat.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "zui.h"
#include "zui_list.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <math.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// The queue lock the host installs, so the worker and this thread may both queue.
void queueLockHook( int lock ) {
	static std::mutex queueLock;
	if ( lock )
		queueLock.lock();
	else
		queueLock.unlock();
}

const int WIN_W = 1280, WIN_H = 1024;
const std::string fontFile = std::string( VEK_TEST_DATA_DIR ) + "/../../core/fonts/DejaVuSans.ttf";

int openWindow() {
	static int open = -1;
	if ( open < 0 ) {
		open = glfw2Init() && glfw2OpenWindow( WIN_W, WIN_H, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW );
		if ( open ) {
			glViewport( 0, 0, WIN_W, WIN_H );
			open = zglFontLoad( "controls", fontFile.c_str(), 10, 1, 127 ) &&
			       zglFontLoad( "verdana60", fontFile.c_str(), 60, 1, 127 ) &&
			       zglFontLoad( "subheader", fontFile.c_str(), 10, 1, 127 );
		}
	}
	return open;
}

void drain() {
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

// The widgets the repository needs: the plot area, the list and the
// repository's switch.
void tree() {
	zMsgSetHandler( "default", ZUI::zuiDispatchTree );
	ZUI* root = ZUI::zuiFindByName( "root" );
	if ( !root ) {
		root = ZUI::factory( "root", "ZUI" );
		ZUI::zuiReshape( WIN_W, WIN_H );
		root->w = WIN_W, root->h = WIN_H;
		ZUI* area = ZUI::factory( "pluginPanel", "ZUIPanel" );
		area->attachTo( root );
		area->layoutManual = 1;
		area->putS( "layoutManual_x", "0" );
		area->putS( "layoutManual_y", "0" );
		area->putS( "layoutManual_w", "W" );
		area->putS( "layoutManual_h", "H" );
		ZUI* list = ZUI::factory( "dataList", "ZUIList" );
		list->attachTo( root );
		list->putI( "hidden", 1 );
		ZUI* toggle = ZUI::factory( "toggleDataRepository", "ZUICheck" );
		toggle->attachTo( root );
		toggle->putI( "hidden", 1 );
		toggle->putI( "selected", 1 );
	}
	gPluginPanel = ZUI::zuiFindByName( "pluginPanel" );
}

// The two-component matrix: times 0.001 .. 1, wavelengths 300 .. 799.
void spectraMatrix( ZMat& m, std::vector<double>& times, std::vector<double>& waves ) {
	const int T = 1000, W = 500;
	m.alloc( T, W, zmatF64 );
	times.resize( T );
	waves.resize( W );
	for ( int t = 0; t < T; t++ )
		times[(size_t)t] = 0.001 * ( t + 1 );
	for ( int w = 0; w < W; w++ )
		waves[(size_t)w] = 300 + w;
	for ( int t = 0; t < T; t++ )
		for ( int w = 0; w < W; w++ ) {
			double tt = times[(size_t)t], x = w / 500.0;
			m.putD( t, w,
			        exp( -3 * tt ) * exp( -40 * ( x - 0.3 ) * ( x - 0.3 ) ) +
			            ( 1 - exp( -3 * tt ) ) * exp( -30 * ( x - 0.7 ) * ( x - 0.7 ) ) +
			            1e-4 * ( ( t * 31 + w ) % 17 ) );
		}
}

// The spectra trace (rows = times, entries = wavelengths) in its own collection.
TraceCollection* addSpectra( ZMat& m, std::vector<double>& times, std::vector<double>& waves ) {
	KineticTrace* k = new KineticTrace;
	k->init( m.rows, m.cols, 0, 1 );
	std::vector<double> col( (size_t)m.rows );
	for ( int w = 0; w < m.cols; w++ ) {
		for ( int t = 0; t < m.rows; t++ )
			col[(size_t)t] = m.getD( t, w );
		k->add( waves[(size_t)w], col.data() );
	}
	for ( int t = 0; t < m.rows; t++ )
		k->rowCoords[t] = times[(size_t)t];
	ZTLVec<KineticTrace*> v;
	v.add( k );
	TraceCollection* c = projectData.addAsCollection( v );
	c->properties.putI( "dimensions", 3 );
	c->properties.putI( "vsWavelength", 1 );
	c->properties.putI( "plot", 1 );
	return c;
}

void layoutOnce() {
	plotsLayout();
	ZUI::zuiUpdate( ZUI::zuiTime + 0.02 );
	drain();
}

void BM_Spectra3dFrame1000x500( benchmark::State& state ) {
	if ( !openWindow() ) {
		state.SkipWithError( "no window (run under xvfb-run)" );
		return;
	}
	tree();
	projectData.clear();
	ZMat m;
	std::vector<double> times, waves;
	spectraMatrix( m, times, waves );
	TraceCollection* c = addSpectra( m, times, waves );
	c->properties.putI( "animate", (int)state.range( 0 ) );
	viewDataRemove();
	viewDataCreate( 0 );
	layoutOnce();
	ZUI::_useDirtyRects = 0;
	// One frame first: the renderer prepares its state for the first drawing.
	ZUI::zuiRenderTree( nullptr );
	glFinish();
	for ( auto _ : state ) {
		ZUI::zuiRenderTree( nullptr );
		glFinish();
	}
	state.counters["points"] = state.range( 0 ) ? 1000 : 500000;
	viewDataRemove();
	ZUI::zuiGarbageCollect();
	projectData.clear();
	drain();
}
BENCHMARK( BM_Spectra3dFrame1000x500 )->Arg( 0 )->Arg( 1 )->Unit( benchmark::kMillisecond );

void repository200x10() {
	projectData.clear();
	for ( int c = 0; c < 200; c++ ) {
		ZTLVec<KineticTrace*> v;
		for ( int t = 0; t < 10; t++ ) {
			KineticTrace* k = new KineticTrace;
			k->init( 1, 100, 0, 0 );
			for ( int i = 0; i < 100; i++ ) {
				double y = exp( -0.05 * i * ( t + 1 ) );
				k->add( 0.1 * i, &y );
			}
			v.add( k );
		}
		TraceCollection* tc = projectData.addAsCollection( v );
		tc->properties.putS( "optime", "Repo Import: now" );
		tc->properties.putS( "source", "/data/run.txt" );
		tc->properties.putI( "plot", 1 );
	}
}

void BM_Repository200x10ListAndLayout( benchmark::State& state ) {
	if ( !openWindow() ) {
		state.SkipWithError( "no window (run under xvfb-run)" );
		return;
	}
	tree();
	repository200x10();
	for ( auto _ : state ) {
		ZHashTable* msg = new ZHashTable( 8 );
		msg->putS( "type", "Vek_UpdateProjectDataList" );
		zMsgDispatchNow( msg );
		ZUI::zuiUpdate( ZUI::zuiTime + 0.02 );
		ZUI::zuiGarbageCollect();
		drain();
	}
	viewDataRemove();
	ZUI::zuiGarbageCollect();
	projectData.clear();
	drain();
}
BENCHMARK( BM_Repository200x10ListAndLayout )->Unit( benchmark::kMillisecond );

void BM_Repository200x10Frame( benchmark::State& state ) {
	if ( !openWindow() ) {
		state.SkipWithError( "no window (run under xvfb-run)" );
		return;
	}
	tree();
	repository200x10();
	viewDataRemove();
	viewDataCreate( 0 );
	layoutOnce();
	ZUI::_useDirtyRects = 0;
	// One frame first: the renderer prepares its state for the first drawing.
	ZUI::zuiRenderTree( nullptr );
	glFinish();
	for ( auto _ : state ) {
		ZUI::zuiRenderTree( nullptr );
		glFinish();
	}
	viewDataRemove();
	ZUI::zuiGarbageCollect();
	projectData.clear();
	drain();
}
BENCHMARK( BM_Repository200x10Frame )->Unit( benchmark::kMillisecond );

void BM_SelfModel1000x500OnThePool( benchmark::State& state ) {
	tree();
	projectData.clear();
	projectOptions.clear();
	ZMat m;
	std::vector<double> times, waves;
	spectraMatrix( m, times, waves );
	int savedMax = Vek_spectraMaxComponents;
	Vek_spectraMaxComponents = 2;
	int idU = -1, idVt = -1;
	if ( !decompSpectraToRepo( projectData, projectOptions, m, times.data(), waves.data(), -1, &idU,
	                           &idVt ) ) {
		state.SkipWithError( "the decomposition failed" );
		return;
	}
	TraceCollection* vt = projectData.getTraceCollectionFromId( idVt );
	zMsgMutex = queueLockHook;
	ThreadPool pool;
	pool.alloc( 1 );
	ThreadPool* saved = g_pThreadPool;
	g_pThreadPool = &pool;
	for ( auto _ : state ) {
		state.PauseTiming();
		viewDataRemove();
		viewDataCreate( 0 );
		setSelectedCollection( projectData.getTraceCollectionFromId( idVt ), 1 );
		vt = projectData.getTraceCollectionFromId( idVt );
		for ( int i = 0; vt && i < vt->traceIds.count; i++ )
			projectData.getTraceFromId( vt->traceIds.items[i] )->properties.putI( "plot", i < 2 );
		drain();
		state.ResumeTiming();
		ZHashTable* msg = new ZHashTable( 8 );
		msg->putS( "type", "Vek_RepoSVDSelfModel" );
		zMsgDispatchNow( msg );
		// The run ends by queuing its completion, which is then handled.
		int done = 0;
		while ( !done && gSpectraSelfModelActive ) {
			while ( ZHashTable* q = zMsgDequeue() ) {
				if ( q->isS( "type", "Vek_SpectraSelfModelComplete" ) ) {
					zMsgDispatchNow( q );
					done = 1;
				} else {
					delete q;
				}
			}
			if ( !done ) usleep( 200 );
		}
	}
	pool.free();
	g_pThreadPool = saved;
	zMsgMutex = nullptr;
	Vek_spectraMaxComponents = savedMax;
	viewDataRemove();
	ZUI::zuiGarbageCollect();
	projectData.clear();
	projectOptions.clear();
	drain();
}
BENCHMARK( BM_SelfModel1000x500OnThePool )->Unit( benchmark::kMillisecond )->Iterations( 3 );

} // namespace

BENCHMARK_MAIN();
