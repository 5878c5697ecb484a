// The experiment editor's rebuild ("Vek_ExpViewRebuild", the wait after
// every structural edit): the editor of 50 master experiments torn down and
// built again (tabs, panels, option tables, fit options, tool rows and
// panels, plot panels, the group switches), each master alone or with a
// series of five members (250 experiments). Times are milliseconds per
// rebuild.
#include "_vek.h"
#include "_vek_project.h"
#include "ui_controlpanel.h"
#include "ui_experiments.h"
#include "zmsg.h"
#include "zui.h"

#include <benchmark/benchmark.h>

#include <string.h>

namespace {

const int kMasters = 50;

void noPlotsLayout() {}

void buildWidgets() {
	static int built = 0;
	if ( built ) return;
	built = 1;
	ZUI* root = ZUI::factory( "root", "ZUIPanel" );
	ZUI* tabPanel = ZUI::factory( "experimentsTabPanel", "ZUIPanel" );
	tabPanel->attachTo( root );
	ZUI::factory( "experimentsTabs", "ZUIPanel" )->attachTo( tabPanel );
	ZUI::factory( "experimentControls", "ZUIPanel" )->attachTo( tabPanel );
	for ( const char* name : { "newExp", "copyExp", "delExp", "computeChiScape", "computeChiScape2" } )
		ZUI::factory( name, "ZUIButton" )->attachTo( root );
	ZUI::factory( "plotSingleExp", "ZUICheck" )->attachTo( root );
	ZUI::factory( "ratesDynamicTablePanel", "ZUIPanel" )->attachTo( root );
	gPluginPanel = ZUI::factory( "pluginPanel", "ZUIPanel" );
	gPluginPanel->attachTo( root );
	modelValid = 1;
	// The grid's layout is measured on its own (ui_plotgrid_bench).
	controlPanelBuilders.plotsLayout = noPlotsLayout;
}

// kMasters masters with three observables, each with `members` series members.
void buildSystem( int members ) {
	PMutexLock guard( kSystem.simulationLock );
	kSystem.clear();
	kSystem.reactionsAddByFullText( "A + B = C, C = D" );
	for ( int m = 0; m < kMasters; m++ ) {
		KineticExperiment* e = kSystem.newExperiment();
		for ( const char* obs : { "A", "C", "D" } )
			e->observableInstructions.add( strdup( obs ) );
		e->observableErrorResize();
		int index = kSystem.experiments.count - 1;
		for ( int s = 1; s < members; s++ )
			kSystem.addSeriesExperiment( index, kSystem.reagentFindByName( "A" ), 0, 0 );
	}
	renameExperiments( kSystem );
	kSystem.allocParameterInfo( nullptr );
	kSystem.compile();
}

void drainQueue() {
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

void BM_ExpViewRebuild( benchmark::State& state ) {
	buildWidgets();
	buildSystem( (int)state.range( 0 ) );
	experimentSelected = 0;
	viewExperimentsCreate();
	drainQueue();
	for ( auto _ : state ) {
		ZHashTable* msg = new ZHashTable( 8 );
		msg->putS( "type", "Vek_ExpViewRebuild" );
		zMsgDispatchNow( msg );
		drainQueue();
	}
	viewExperimentsRemove();
	state.counters["masters"] = kMasters;
	state.counters["experiments"] = kSystem.experiments.count;
}
BENCHMARK( BM_ExpViewRebuild )->Arg( 1 )->Arg( 5 )->Unit( benchmark::kMillisecond );

} // namespace

BENCHMARK_MAIN();
