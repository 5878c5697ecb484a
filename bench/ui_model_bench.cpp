// The mechanism panel over a mechanism of 500 reversible steps (1,000 rate
// constants, at the editor's limit): one keystroke in the reaction editor
// (the whole text parsed into a scratch system and its status queued),
// applying the text ("Vek_ReactionsUpdate": the mechanism replaced, the
// parameter table and the code rebuilt) followed by the rate table's rebuild
// with its bound rows (and that rebuild alone), and one frame of the control panel showing that table
// (dispatch, update, render, swap; needs a window: run under a virtual X
// server), with and without a layout pass, on the old frame path ("new:0":
// every widget drawn, every property read and every wish measured at each
// ask) and the new one ("new:1": widgets outside the window or their
// clipping panel skipped, a wish worked out once per pass and ask, layout
// properties, number texts and label sizes kept until their widget
// changes). Times are microseconds, of the frames milliseconds.
#include "_vek.h"
#include "_vek_project.h"
#include "dlg_reactions.h"
#include "glfw2_adapter.h"
#include "ui_controlpanel.h"
#include "ui_model.h"
#include "zglfont.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "zui.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <string>

namespace {

const int WIN_W = 1024, WIN_H = 768;
const int kPairs = 500;
double now = 1.0;

std::string mechanismText() {
	std::string t;
	for ( int i = 0; i < kPairs; i++ )
		t += "S" + std::to_string( i ) + " + L = S" + std::to_string( i + 1 ) + "\n";
	return t;
}

void quietTake( int ) {}
void quiet() {}
void quietFit( FitData& ) {}

int openWindow() {
	static int open = -1;
	if ( open < 0 ) {
		open = glfw2Init() && glfw2OpenWindow( WIN_W, WIN_H, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW );
		if ( open ) glViewport( 0, 0, WIN_W, WIN_H );
	}
	return open;
}

void applyText();

// The plugin's interface files once, the generated parts of the control
// panel left out; the mechanism applied through the editor.
int setUp() {
	static int done = -1;
	if ( done >= 0 ) return done;
	done = 0;
	if ( !openWindow() ) return 0;
	ControlPanelBuilders b;
	b.chiscapeListCreate = quietTake;
	b.viewDataCreate = quietTake;
	b.viewExperimentsCreate = quiet;
	b.viewModelCSCreate = quiet;
	b.plotsLayout = quiet;
	b.updateModelFitResults = quietFit;
	b.resetDatafit = quietTake;
	b.viewExperimentsRemove = quiet;
	b.viewModelRemove = quiet;
	b.viewDataRemove = quiet;
	b.chiscapeListRemove = quiet;
	controlPanelBuilders = b;
	zglFontSetTTFSearchPaths( VEK_TEST_DATA_DIR "/../../core/" );
	zglFontLoad( "controls", "verdana.ttf", 10, 1, 255 ); // the host's interface font
	zMsgSetHandler( "default", ZUI::zuiDispatchTree );
	if ( ZUI::zuiExecuteFile( VEK_TEST_DATA_DIR "/../../core/main.zui" ) != 1 ) return 0;
	ZHashTable args( 8 );
	args.putS( "pluginPath", VEK_TEST_DATA_DIR "/../../core/_vek/" );
	if ( ZUI::zuiExecuteFile( VEK_TEST_DATA_DIR "/../../core/_vek/_vek.zui", &args ) != 1 ) return 0;
	gUIPanel = ZUI::zuiFindByName( "vekZUI" );
	ZUI::zuiReshape( WIN_W, WIN_H );
	projectOptions.putI( "rateBoundariesDisplay", 1 );
	// One frame: the widgets take their styles.
	zMsgDispatch( now );
	ZUI::zuiUpdate( now += 0.01 );
	ZHashTable set( 8 );
	set.putS( "type", "ZUITextEditor_SetText" );
	set.putS( "text", mechanismText().c_str() );
	ZUI::zuiFindByName( "reactionText" )->handleMsg( &set );
	applyText();
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
	done = kSystem.reactionCount() == 2 * kPairs;
	return done;
}

void applyText() {
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "Vek_ReactionsUpdate" );
	zMsgDispatchNow( m );
}

void drainQueue() {
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

void BM_KeystrokeParseAndStatus( benchmark::State& state ) {
	std::string text = mechanismText();
	for ( auto _ : state ) {
		ZHashTable* m = new ZHashTable( 8 );
		m->putS( "type", "Vek_ReactionsChanged" );
		m->putS( "text", text.c_str() );
		zMsgDispatchNow( m );
		state.PauseTiming();
		drainQueue();
		state.ResumeTiming();
	}
	state.counters["bytes"] = (double)text.size();
}
BENCHMARK( BM_KeystrokeParseAndStatus )->Unit( benchmark::kMicrosecond );

void BM_ReactionsUpdateWithRateTable( benchmark::State& state ) {
	if ( !setUp() ) {
		state.SkipWithError( "no window or interface (run under xvfb-run)" );
		return;
	}
	ZUI* panel = ZUI::zuiFindByName( "ratesDynamicTablePanel" );
	int rows = 0;
	for ( auto _ : state ) {
		applyText(); // the handler rebuilds the rate table itself
		state.PauseTiming();
		drainQueue();
		ZUI::zuiGarbageCollect();
		state.ResumeTiming();
	}
	rows = linkedReactionRatesTableCreate( panel, 0 );
	state.counters["rows"] = rows;
}
BENCHMARK( BM_ReactionsUpdateWithRateTable )->Unit( benchmark::kMicrosecond );

void BM_RateTableRebuildAlone( benchmark::State& state ) {
	if ( !setUp() ) {
		state.SkipWithError( "no window or interface (run under xvfb-run)" );
		return;
	}
	ZUI* panel = ZUI::zuiFindByName( "ratesDynamicTablePanel" );
	int rows = 0;
	for ( auto _ : state ) {
		rows = linkedReactionRatesTableCreate( panel, 0 );
		state.PauseTiming();
		ZUI::zuiGarbageCollect();
		state.ResumeTiming();
	}
	state.counters["rows"] = rows;
}
BENCHMARK( BM_RateTableRebuildAlone )->Unit( benchmark::kMicrosecond );

void panelFrame( benchmark::State& state, bool layout ) {
	if ( !setUp() ) {
		state.SkipWithError( "no window or interface (run under xvfb-run)" );
		return;
	}
	ZUI::_cullUnseen = ZUI::_layoutReuse = (int)state.range( 0 );
	linkedReactionRatesTableCreate( ZUI::zuiFindByName( "ratesDynamicTablePanel" ), 0 );
	ZUI::_useDirtyRects = 0;
	ZUI::layoutRequest();
	// Two frames first: the old table's widgets are collected, the new one laid out.
	for ( int k = 0; k < 2; k++ ) {
		zMsgDispatch( now );
		ZUI::zuiUpdate( now += 0.01 );
		ZUI::zuiRenderTree( nullptr );
	}
	for ( auto _ : state ) {
		if ( layout ) ZUI::layoutRequest();
		zMsgDispatch( now );
		ZUI::zuiUpdate( now += 0.01 );
		ZUI::zuiRenderTree( nullptr );
		glFlush();
		glfw2SwapBuffers();
	}
	state.counters["rates"] = 2 * kPairs;
	ZUI::_cullUnseen = ZUI::_layoutReuse = 1;
}

void BM_PanelFrame( benchmark::State& state ) {
	panelFrame( state, false );
}
BENCHMARK( BM_PanelFrame )->Arg( 0 )->Arg( 1 )->ArgName( "new" )->Unit( benchmark::kMillisecond );

void BM_PanelFrameWithLayout( benchmark::State& state ) {
	panelFrame( state, true );
}
BENCHMARK( BM_PanelFrameWithLayout )->Arg( 0 )->Arg( 1 )->ArgName( "new" )->Unit( benchmark::kMillisecond );

} // namespace

BENCHMARK_MAIN();
