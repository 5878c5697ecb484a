// Full redraws of plots (need a window: run under a virtual X server): 20
// ZUIPlots of 400 x 300, each with its grid, a 1,000-point line and 200
// markers, and one ZUIPlot3d of 400 x 300 drawing a 100 x 100 surface. The
// plots are tiled over a 1280 x 1024 window, overlapping where they do not
// fit. Times are milliseconds per frame.
#include "glfw2_adapter.h"
#include "zglfont.h"
#include "zmsg.h"
#include "zui.h"
#include "zui_plot.h"
#include "zui_plot3d.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <math.h>

#include <string>
#include <vector>

namespace {

// The plots are tiled in 4 columns of 220 pixels and 5 rows of 180 pixels, so the last plot starts
// at 660, 720 and ends at 1060, 1020, inside this window; each 400 x 300 plot overlaps its right
// and lower neighbours.
const int WIN_W = 1280, WIN_H = 1024;
const std::string fontFile = std::string( VEK_TEST_DATA_DIR ) + "/../../core/fonts/DejaVuSans.ttf";

int openWindow() {
	// -1 means not yet tried; the result, failure included, is kept, so both benchmarks share one
	// window and its fonts, and a failed open is not retried.
	static int open = -1;
	if ( open < 0 ) {
		open = glfw2Init() && glfw2OpenWindow( WIN_W, WIN_H, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW );
		if ( open ) {
			glViewport( 0, 0, WIN_W, WIN_H );
			// Either font failing to load also leaves open at 0, so each benchmark skips instead
			// of drawing without fonts.
			open = zglFontLoad( "controls", fontFile.c_str(), 10, 1, 127 ) &&
			       zglFontLoad( "verdana60", fontFile.c_str(), 60, 1, 127 );
		}
	}
	return open;
}

// A damped oscillation of 1,000 points over 0..10 and 200 square markers.
void traceAndMarkers( int userid, float, float, float, float, float uppX, float uppY ) {
	glColor3ub( 0, 0, 255 );
	glBegin( GL_LINE_STRIP );
	for ( int i = 0; i < 1000; i++ ) {
		// t runs from 0 at i = 0 to exactly 10 at i = 999; userid shifts the phase, so each of the
		// 20 plots draws a different curve.
		float t = 10.f * (float)i / 999.f;
		glVertex2f( t, expf( -0.3f * t ) * cosf( 3.f * t + (float)userid ) );
	}
	glEnd();
	glColor3ub( 255, 0, 0 );
	// Each marker is 4 uppX wide and 4 uppY tall, so its size follows the scale values the plot
	// passes in rather than the 0..10 data range.
	float hx = 2 * uppX, hy = 2 * uppY;
	glBegin( GL_QUADS );
	for ( int i = 0; i < 200; i++ ) {
		// The 0.05 lifts each marker just above the line it marks.
		float t = 10.f * (float)i / 199.f, v = expf( -0.3f * t ) * cosf( 3.f * t + (float)userid ) + 0.05f;
		glVertex2f( t - hx, v - hy );
		glVertex2f( t + hx, v - hy );
		glVertex2f( t + hx, v + hy );
		glVertex2f( t - hx, v + hy );
	}
	glEnd();
}

// A 100 x 100 surface over the box 0..1 x 0..1 with heights 0..1.
void surface( int ) {
	const int n = 100;
	// j + 1 < n gives 99 strips, each joining rows j and j + 1 with 100 columns of 2 vertices.
	for ( int j = 0; j + 1 < n; j++ ) {
		glBegin( GL_QUAD_STRIP );
		for ( int i = 0; i < n; i++ ) {
			for ( int k = 0; k < 2; k++ ) {
				float x = (float)i / ( n - 1 ), y = (float)( j + k ) / ( n - 1 );
				// sin times cos lies in -1..1, so z stays in 0..1, and the colour runs from blue
				// at z = 0 to red at z = 1.
				float z = 0.5f + 0.5f * sinf( 6 * x ) * cosf( 5 * y );
				glColor3f( z, 0.3f, 1 - z );
				glVertex3f( x, y, z );
			}
		}
		glEnd();
	}
}

ZUI* buildRoot() {
	// Reusing an existing root keeps the second benchmark from creating another root and
	// installing the handler again.
	ZUI* root = ZUI::zuiFindByName( "root" );
	if ( root ) return root;
	zMsgSetHandler( "default", ZUI::zuiDispatchTree );
	root = ZUI::factory( "root", "ZUI" );
	ZUI::zuiReshape( WIN_W, WIN_H );
	root->w = WIN_W, root->h = WIN_H;
	return root;
}

void BM_Redraw20Plots( benchmark::State& state ) {
	if ( !openWindow() ) {
		state.SkipWithError( "no window (run under xvfb-run)" );
		return;
	}
	ZUI* root = buildRoot();
	std::vector<ZUI*> plots;
	for ( int i = 0; i < 20; i++ ) {
		ZUI* p = ZUI::factory( nullptr, "ZUIPlot" );
		p->layoutManual = 1;
		p->x = p->goalX = (float)( ( i % 4 ) * 220 ), p->y = p->goalY = (float)( ( i / 4 ) * 180 );
		p->w = 400, p->h = 300;
		p->putF( "x0", 0 ), p->putF( "x1", 10 ), p->putF( "y0", -1 ), p->putF( "y1", 1 );
		p->putS( "panelColor", "0xFFFFFFFF" );
		p->putI( "userid", i );
		p->putP( "rangedCallback", (void*)traceAndMarkers );
		p->attachTo( root );
		plots.push_back( p );
	}
	// With dirty rectangles off, each zuiRenderTree call is a full redraw.
	ZUI::_useDirtyRects = 0;
	for ( auto _ : state ) {
		ZUI::zuiRenderTree( nullptr );
		// glFinish waits until the GL work is done, so each frame's time includes the drawing
		// itself and not only queuing the commands.
		glFinish();
	}
	// The plots are removed, so the next benchmark draws only its own plot under the shared root.
	for ( ZUI* p : plots )
		p->die();
	ZUI::zuiGarbageCollect();
}
BENCHMARK( BM_Redraw20Plots )->Unit( benchmark::kMillisecond );

void BM_RedrawPlot3dSurface( benchmark::State& state ) {
	if ( !openWindow() ) {
		state.SkipWithError( "no window (run under xvfb-run)" );
		return;
	}
	ZUI* root = buildRoot();
	ZUI* p = ZUI::factory( nullptr, "ZUIPlot3d" );
	p->layoutManual = 1;
	p->x = p->goalX = 100, p->y = p->goalY = 100;
	p->w = 400, p->h = 300;
	p->putF( "x0", 0 ), p->putF( "x1", 1 ), p->putF( "y0", 0 ), p->putF( "y1", 1 );
	p->putF( "z0", 0 ), p->putF( "z1", 1 );
	p->putS( "x-label", "time" ), p->putS( "y-label", "nm" ), p->putS( "z-label", "A" );
	p->putP( "unrangedCallback", (void*)surface );
	p->attachTo( root );
	ZUI::_useDirtyRects = 0;
	for ( auto _ : state ) {
		ZUI::zuiRenderTree( nullptr );
		glFinish();
	}
	p->die();
	ZUI::zuiGarbageCollect();
}
BENCHMARK( BM_RedrawPlot3dSurface )->Unit( benchmark::kMillisecond );

} // namespace

BENCHMARK_MAIN();
