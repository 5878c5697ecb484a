// The plot panel grid: one plotsLayout over 100 experiment plot panels
// (visibility of each, the 10 x 10 grid's expressions, the layout request),
// in the grid and with one plot maximised. Times are microseconds per
// layout.
#include "_vek.h"
#include "ui_plotgrid.h"
#include "ztmpstr.h"
#include "zui.h"

#include <benchmark/benchmark.h>

namespace {

const int kPanels = 100;

// Built once behind a static flag. It makes the tree plotsLayout reads: pluginPanel under root, a
// selected editor toggle, and for each of 100 new experiments a manually laid-out panel holding a
// frame, a named plot and a button. Both benchmarks share it, so kSystem keeps these 100
// experiments.
void buildPanels() {
	static int built = 0;
	if ( built ) return;
	built = 1;
	ZUI* root = ZUI::factory( "root", "ZUIPanel" );
	ZUI* area = ZUI::factory( "pluginPanel", "ZUIPanel" );
	area->attachTo( root );
	ZUI::factory( "toggleExperimentEditor", "ZUIPanel" )->putI( "selected", 1 );
	ZUI::factory( "plotSingleExp", "ZUIPanel" );
	for ( int i = 0; i < kPanels; i++ ) {
		kSystem.newExperiment();
		ZUI* panel = ZUI::factory( ZTmpStr( "Vek_ExperimentPlotPanel%d", i ), "ZUIPanel" );
		panel->putI( "layoutManual", 1 );
		panel->attachTo( area );
		ZUI* frame = ZUI::factory( nullptr, "ZUIPanel" );
		frame->attachTo( panel );
		ZUI* plot = ZUI::factory( ZTmpStr( "Vek_ExperimentPlot%d", i ), "ZUIPanel" );
		plot->attachTo( frame );
		ZUI::factory( nullptr, "ZUIButton" )->attachTo( plot );
	}
}

void BM_PlotsLayoutGrid( benchmark::State& state ) {
	buildPanels();
	// Both options at -1 mean no plot is maximised, the plain 10 x 10 grid case.
	projectOptions.putI( "maximizePlotId", -1 );
	projectOptions.putI( "maximizePlotType", -1 );
	for ( auto _ : state )
		plotsLayout();
	state.counters["panels"] = kPanels;
}
BENCHMARK( BM_PlotsLayoutGrid )->Unit( benchmark::kMicrosecond );

void BM_PlotsLayoutMaximised( benchmark::State& state ) {
	buildPanels();
	// Maximises the experiment at index 50, found by its id, with plot type 0.
	projectOptions.putI( "maximizePlotId", kSystem.experiments.items[kPanels / 2]->id );
	projectOptions.putI( "maximizePlotType", 0 );
	for ( auto _ : state )
		plotsLayout();
	// Restores the grid options so runs after this one do not inherit the maximised plot.
	projectOptions.putI( "maximizePlotId", -1 );
	projectOptions.putI( "maximizePlotType", -1 );
}
BENCHMARK( BM_PlotsLayoutMaximised )->Unit( benchmark::kMicrosecond );

} // namespace

BENCHMARK_MAIN();
