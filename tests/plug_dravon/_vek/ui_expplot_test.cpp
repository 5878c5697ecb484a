// The experiment plot panel, legend and plot options, on projects built in
// code: the properties of the built widgets, the label and point counts of a
// three-member series, the legend colours by member and by observable, the
// display-mode cycle as a table, residuals only with data, the logarithmic
// time axis of an equilibrium experiment, the handlers' checks of the
// numbers they are sent, unique names for 11 experiments x 12 observables x
// 12 members, the plot check's report on its first drawing (no change, no
// plot over the ChiScape views, a held result still current); and, in the
// real interface, the legend's "Obs. Chi2" row
// built before the first frame and after it.
#include "chiscapefixture.h"
#include "expplotworld.h"
#include "glwindow.h"
#include "plotcolours.h"
#include "zuifixture.h"

#include "_vek.h"
#include "_vek_project.h"
#include "kineticbase_util.h"
#include "inertbuilders.h"
#include "ui_chiscape.h"
#include "ui_controlpanel.h"
#include "ui_expplot.h"
#include "ui_expsections.h"
#include "ui_plotgrid.h"
#include "vek_widgetnames.h"
#include "view_expdraw.h"
#include "view_expranges.h"
#include "wexutil.h"
#include "zglfont.h"
#include "zrgbhsv.h"
#include "zui_plot.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>

#include <set>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

using namespace expplot;

namespace {

struct Queued {
	std::string type, text;
	ZHashTable* m;
};

class ExpPlotPanel : public ZUITree {
  public:
	ZUI* root = nullptr;
	std::vector<ZHashTable*> queued;

	void SetUp() override {
		ZUITree::SetUp();
		resetWorld();
		root = makeRoot( 800, 600 );
	}
	void TearDown() override {
		for ( ZHashTable* m : queued )
			delete m;
		queued.clear();
		resetWorld();
		ZUITree::TearDown();
	}
	static KineticExperiment& e( int i ) { return *kSystem.experiments.items[i]; }
	// Every queued message, kept for the checks (and freed later).
	std::vector<ZHashTable*>& takeQueue() {
		for ( ZHashTable* m : queued )
			delete m;
		queued.clear();
		while ( ZHashTable* m = zMsgDequeue() )
			queued.push_back( m );
		return queued;
	}
	std::vector<std::string> texts( const char* type ) {
		std::vector<std::string> out;
		for ( ZHashTable* m : takeQueue() )
			if ( m->isS( "type", type ) ) out.push_back( zuiMsgText( m ) );
		return out;
	}
	// The value of the last queued ZUISet of key on widget (empty when none).
	std::string setOf( const std::vector<ZHashTable*>& q, const std::string& widget, const char* key ) {
		std::string v;
		for ( ZHashTable* m : q )
			if ( m->isS( "type", "ZUISet" ) && widget == m->getS( "toZUI", "" ) && m->isS( "key", key ) )
				v = m->getS( "val", "" );
		return v;
	}
	// A widget's value as the legend sets it ("text", or "textColor" as a number).
	static std::string shown( const std::string& widget, const char* key ) {
		ZUI* z = ZUI::zuiFindByName( widget.c_str() );
		if ( !z ) return "";
		if ( !strcmp( key, "textColor" ) ) return std::to_string( z->getI( key, 0 ) );
		return z->getS( key, "" );
	}
	void send( const char* text ) {
		ZHashTable* m = new ZHashTable;
		m->putEncoded( text );
		zMsgDispatchNow( m );
	}
	ZUI* build( int i, int withMax = 1 ) {
		ZUI* panel = createExperimentPlotUI( &e( i ), i, withMax );
		if ( panel ) panel->attachTo( root );
		return panel;
	}
	static ZUI* find( const char* name ) { return ZUI::zuiFindByName( name ); }
};

unsigned packed( const unsigned char* c, int alpha ) {
	return (unsigned)c[0] << 24 | (unsigned)c[1] << 16 | (unsigned)c[2] << 8 | (unsigned)alpha;
}

} // namespace

TEST_F( ExpPlotPanel, TheBuiltPanelCarriesItsProperties ) {
	addExperiment( { "A" } );
	int i = addExperiment( { "A", "B" } );
	KineticExperiment& x = e( i );
	x.properties.putI( "excludeFromGlobalFits", 1 );
	x.properties.putF( "plotScaleX", 20.f );
	x.properties.putF( "plotY0", -4.f );
	x.properties.putF( "plotY1", 9.f );
	x.properties.putI( "plotLogX", 1 );
	x.properties.putI( "minLogscaleExponentX", -2 ); // an older integer
	x.properties.putI( "plotSmoothing", 15 );
	projectOptions.putI( "maximizePlotType", 0 );
	projectOptions.putI( "maximizePlotId", x.id );
	EXPECT_EQ( nullptr, createExperimentPlotUI( &x, 0, 1 ) ) << "the index must name the experiment";
	EXPECT_EQ( nullptr, createExperimentPlotUI( nullptr, i, 1 ) );
	ZUI* panel = build( i );
	ASSERT_NE( nullptr, panel );
	EXPECT_EQ( panel, find( "Vek_ExperimentPlotPanel1" ) );
	EXPECT_EQ( 1, panel->layoutManual );
	EXPECT_EQ( 5, panel->getI( "layout_indentB" ) );
	EXPECT_STREQ( "pack", panel->getS( "layout" ) );
	ZUI* inner = panel->headChild;
	ASSERT_NE( nullptr, inner );
	EXPECT_STREQ( "b", inner->getS( "pack_side" ) );
	EXPECT_EQ( 3, inner->getI( "panelFrame" ) );

	ZUI* plot = find( "Vek_ExperimentPlot1" );
	ASSERT_NE( nullptr, plot );
	EXPECT_EQ( inner, plot->parent );
	EXPECT_STREQ( "expGraphBackgroundExcluded", plot->getS( "panelColor" ) );
	EXPECT_EQ( i, plot->getI( "userid" ) );
	EXPECT_EQ( (void*)viewExperimentPlotCallback, plot->getp( "unrangedCallback" ) );
	EXPECT_EQ( std::string( ZTmpStr( "type=Vek_DataPlotClicked left=1 expId=%d", x.id ) ),
	           plot->getS( "sendMsgOnLClick" ) );
	EXPECT_EQ( std::string( ZTmpStr( "type=Vek_DataPlotClicked right=1 expId=%d", x.id ) ),
	           plot->getS( "sendMsgOnRClick" ) );
	EXPECT_EQ( 1, plot->getI( "boxZoom" ) );
	EXPECT_EQ( 1, plot->getI( "dragOnRClick" ) );
	EXPECT_EQ( 0, plot->getI( "permitScaleX", 1 ) );
	EXPECT_EQ( 0, plot->getI( "permitScaleY", 1 ) );
	EXPECT_STREQ( "plotMajorColor", plot->getS( "gridMajorColor" ) );
	EXPECT_STREQ( "Vek_ExperimentPlots", plot->getS( "group" ) );
	EXPECT_EQ( 20.f, plot->getF( "scaleX" ) );
	EXPECT_EQ( 1.f, plot->getF( "scaleY" ) );
	EXPECT_EQ( 0.f, plot->getF( "x0" ) );
	EXPECT_EQ( -4.f, plot->getF( "y0" ) );
	EXPECT_EQ( 9.f, plot->getF( "y1" ) );
	EXPECT_EQ( 1, plot->getI( "plotLogX" ) );
	EXPECT_EQ( -2.0, plot->getD( "minLogscaleExponentX" ) );
	EXPECT_EQ( -2.0, x.properties.getD( "minLogscaleExponentX", 0 ) );
	EXPECT_EQ( 10, x.properties.getI( "plotSmoothing", 0 ) ) << "held to 10";

	// The maximise button: this plot is the maximised one.
	ZUI* max = plot->headChild;
	ASSERT_NE( nullptr, max );
	EXPECT_STREQ( "<", max->getS( "text" ) );
	std::string send = max->getS( "sendMsg", "" );
	EXPECT_NE( std::string::npos, send.find( ZTmpStr( "type=Vek_MaximizePlot plotType=0 id=%d buttonName=%s",
	                                                  x.id, max->name ) ) );
	EXPECT_NE( std::string::npos, send.find( "toZUI=Vek_ExperimentTabButton1" ) );
	EXPECT_EQ( nullptr, max->nextSibling ) << "no mode button without spectral data";

	// Header: label, chi-square and one label per observable and member.
	EXPECT_NE( nullptr, find( "Vek_ExperimentPlotLabel1" ) );
	EXPECT_EQ( 255, find( "Vek_ExperimentPlotSSE1" )->getI( "textColor" ) );
	EXPECT_NE( nullptr, find( "Vek_ObsSSE110" ) );
	EXPECT_EQ( 70, find( "Vek_ObsSSE100" )->getI( "layout_forceW" ) );
	std::vector<std::string> above = texts( "ZUIOrderAbove" );
	ASSERT_EQ( 1u, above.size() );
	EXPECT_NE( std::string::npos, above[0].find( "reference=Vek_ExperimentPlotPanel1" ) );
	EXPECT_EQ( nullptr, find( "Vek_ExperimentResidualPlot1" ) );

	// Without a maximise button; a hidden observable's label is hidden; the
	// chi-square labels can be switched off.
	panel->die();
	ZUI::zuiGarbageCollect();
	x.properties.putI( "obs1-plot", 0 );
	x.properties.putI( "excludeFromGlobalFits", 0 );
	build( i, 0 );
	plot = find( "Vek_ExperimentPlot1" );
	EXPECT_EQ( nullptr, plot->headChild );
	EXPECT_STREQ( "plotBackground", plot->getS( "panelColor" ) );
	EXPECT_EQ( 1, find( "Vek_ObsSSE110" )->hidden );
	EXPECT_EQ( 0, find( "Vek_ObsSSE100" )->hidden );
	find( "Vek_ExperimentPlotPanel1" )->die();
	ZUI::zuiGarbageCollect();
	x.properties.putI( "displayObservableSSE", 0 );
	build( i, 0 );
	EXPECT_EQ( nullptr, find( "Vek_ObsSSE100" ) );
}

TEST_F( ExpPlotPanel, SpectralExperimentsGetTheModeButton ) {
	int t = addExperiment( { "A", "svd_1*A" } );
	e( t ).properties.putI( "hasTransformedObservables", 1 );
	int s = addExperiment( { "A" } );
	e( s ).properties.putI( "hasObservableSpectra", 1 );
	build( t, 0 );
	build( s, 0 );
	for ( int i : { t, s } ) {
		SCOPED_TRACE( i );
		ZUI* b = find( ZTmpStr( "Vek_ExperimentPlot%d", i ) )->headChild;
		ASSERT_NE( nullptr, b );
		int mode = i == t ? 2 : 3;
		EXPECT_EQ( mode, e( i ).properties.getI( "plotTransformedObservables", -1 ) ) << "stored back";
		EXPECT_STREQ( expPlotModeLabel( mode ), b->getS( "text" ) );
		EXPECT_EQ( std::string(
		               ZTmpStr( "type=Vek_PlotTransformedObservables eIndex=%d buttonName=%s", i, b->name ) ),
		           b->getS( "sendMsg" ) );
	}
}

TEST_F( ExpPlotPanel, LabelAndPointCountsOfAThreeMemberSeries ) {
	int i = addExperiment( { "A" } );
	std::vector<int> m = addMembers( i, 2 );
	e( i ).properties.putS( "name", "Series 4a" );
	const int sim[3] = { 1000, 800, 900 };
	int k = 0;
	for ( int x : { i, m[0], m[1] } ) {
		PMutexLock lock( e( x ).tracesLock );
		e( x ).traceC.init( 2, sim[k], 0, 0 );
		e( x ).traceC.cols = sim[k++];
	}
	addMeasured( e( i ), 0, 0, 50, 10 );
	addMeasured( e( m[1] ), 2, 0, 20, 10 );
	build( i );
	EXPECT_STREQ( "Series 4 (n=800,1000) (d=20,50)", find( "Vek_ExperimentPlotLabel0" )->getS( "text" ) );
	// A single experiment shows one number of each.
	int single = addExperiment( { "A" } );
	e( single ).properties.putS( "name", "Experiment 2" );
	build( single );
	EXPECT_STREQ( "Experiment 2 (n=0) (d=0)",
	              find( ZTmpStr( "Vek_ExperimentPlotLabel%d", single ) )->getS( "text" ) );
	// A member's legend refreshes its master's panel, at once (the frame
	// that takes a simulation back draws it) and with no message queued.
	e( i ).ssePerObservable.add( 1.0 );
	takeQueue();
	updateExperimentLegend( m[0], 0 );
	takeQueue();
	EXPECT_EQ( "", shown( "Vek_ObsSSE000", "text" ) ) << "only the member itself";
	EXPECT_EQ( "Experiment Chi2: 1 ", shown( "Vek_ExperimentPlotSSE0", "text" ) );
	EXPECT_EQ( "", setOf( takeQueue(), "Vek_ExperimentPlotSSE0", "text" ) );
}

// The plot's legend shows a name the user gave whole, whatever letter it
// ends in; only a master named by the series naming loses member a's letter.
TEST_F( ExpPlotPanel, TheLegendKeepsEveryLetterOfAUsersName ) {
	struct {
		const char* name;
		int members;
		const char* label;
	} cases[] = {
	    { "Osc", 0, "Osc (n=0) (d=0)" },     { "Run two", 0, "Run two (n=0) (d=0)" },
	    { "Zero", 0, "Zero (n=0) (d=0)" },   { "Experiment 1", 0, "Experiment 1 (n=0) (d=0)" },
	    { "Osc", 2, "Osc (n=0,0) (d=0,0)" }, { "Experiment 5a", 2, "Experiment 5 (n=0,0) (d=0,0)" },
	};
	for ( auto& c : cases ) {
		int i = addExperiment( { "A" } );
		addMembers( i, c.members, 0 );
		e( i ).properties.putS( "name", c.name );
		build( i );
		ZUI* label = find( ZTmpStr( "Vek_ExperimentPlotLabel%d", i ) );
		ASSERT_TRUE( label ) << c.name;
		EXPECT_STREQ( c.label, label->getS( "text" ) ) << c.name;
	}
}

// A simulation that stopped short says so on its series' Chi2 line, with
// where it ended, in red; once the simulations reach their end the
// line is plain again. A member other than the master is named.
TEST_F( ExpPlotPanel, ASimulationThatStoppedShortSaysSoAndWhereOnTheChi2Line ) {
	int i = addExperiment( { "A" } );
	std::vector<int> m = addMembers( i, 1 );
	e( i ).properties.putS( "name", "Series 1a" );
	e( m[0] ).properties.putS( "name", "Series 1b" );
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.allocParameterInfo( nullptr );
		kSystem.paramSetReactionRate( 0, 2.0 );
		kSystem.paramSetReactionRate( 1, 1.0 );
		for ( int x : { i, m[0] } )
			kSystem.paramSetIC( x, kSystem.reagentFindByName( "A" ), 1.0 );
		kSystem.compile();
	}
	build( i );
	const std::string name = ZTmpStr( "Vek_ExperimentPlotSSE%d", i ).s;
	const std::string red = std::to_string( (int)ZUI::colorPaletteLookup( "stoppedShortText" ) );
	// Simulates the experiments of the list (every one when empty) with the budget.
	auto simulate = [&]( long long budget, std::vector<int> which ) {
		PMutexLock guard( kSystem.simulationLock );
		kSystem.simulationTrialBudget = budget;
		for ( int x : which ) {
			kSystem.simulationStatusMarkDirty( &e( x ) );
			kSystem.simulationStatusQueueDirty();
		}
		kSystem.simulate( which.empty() ? 1 : 0, -1 );
		kSystem.simulationTrialBudget = KineticSystem::defaultSimulationTrialBudget;
	};
	auto reached = [&]( int x ) {
		KineticTrace& t = e( x ).traceC;
		return kineticFormat( "at t = %g of 10", t.cols ? t.time[t.cols - 1] : -1.0 );
	};
	struct Step {
		const char* what;
		long long budget;
		std::vector<int> which;
		int stopped; // the experiment named on the line, -1 none
	} steps[] = {
	    { "all stop short: the master's", 5, {}, i },
	    { "all reach their end", KineticSystem::defaultSimulationTrialBudget, {}, -1 },
	    { "the member alone stops short", 5, { m[0] }, m[0] },
	};
	for ( const Step& s : steps ) {
		SCOPED_TRACE( s.what );
		simulate( s.budget, s.which );
		updateExperimentLegend( i, 1 );
		std::string text = shown( name, "text" );
		EXPECT_EQ( 0u, text.find( "Experiment Chi2: " ) ) << text;
		if ( s.stopped < 0 ) {
			EXPECT_EQ( std::string::npos, text.find( "stopped short" ) ) << text;
			EXPECT_EQ( "255", shown( name, "textColor" ) );
			continue;
		}
		std::string who = s.stopped == i ? "simulation" : "simulation of Series 1b";
		const std::string tail = " (" + who + " stopped short " + reached( s.stopped ) + ")";
		ASSERT_GE( text.size(), tail.size() ) << text;
		EXPECT_EQ( tail, text.substr( text.size() - tail.size() ) ) << "the line ends with the note";
		EXPECT_EQ( red, shown( name, "textColor" ) );
	}
}

TEST_F( ExpPlotPanel, LegendColoursByMemberAndByObservable ) {
	int i = addExperiment( { "A", "B" } );
	std::vector<int> m = addMembers( i, 2 );
	int x = 0;
	for ( int idx : { i, m[0], m[1] } ) {
		e( idx ).ssePerObservable.add( 0.012345 * ( x + 1 ) );
		e( idx ).ssePerObservable.add( 123456.0 );
		x++;
	}
	e( i ).properties.putS( "chi2Normalized", "(sigma 'avg')" );
	build( i );
	// Two plotted observables: by observable.
	takeQueue();
	for ( int o = 0; o < 2; o++ )
		for ( int j = 0; j < 3; j++ ) {
			std::string name = vekIndexedName( "Vek_ObsSSE", { i, o, j } );
			EXPECT_EQ( std::to_string( (int)expTraceTextColour( packed( getPlotColorPtr( o, 0 ), 224 ) ) ),
			           shown( name, "textColor" ) )
			    << name;
			unsigned drawn = zRGBAI_over( (unsigned)std::stoll( shown( name, "textColor" ) ), 0xd8dce0ffu );
			EXPECT_GE( zRGBAI_contrast( drawn, 0xd8dce0ffu ), 4.5 )
			    << name << ": the trace colour as text reads on the legend";
		}
	EXPECT_EQ( "[0.0123]", shown( "Vek_ObsSSE000", "text" ) );
	EXPECT_EQ( "[0.037]", shown( "Vek_ObsSSE002", "text" ) );
	EXPECT_EQ( "[1.23e+05]", shown( "Vek_ObsSSE011", "text" ) );
	std::string sse = shown( "Vek_ExperimentPlotSSE0", "text" );
	EXPECT_EQ( 0u, sse.find( "Experiment Chi2: " ) );
	EXPECT_NE( std::string::npos, sse.find( "(sigma 'avg')" ) ) << "stored text carried unchanged";

	// One plotted observable: by member; a member's custom colour wins.
	e( i ).properties.putI( "obs1-plot", 0 );
	e( m[1] ).properties.putI( "obs0-color", (int)0x10203040 );
	updateExperimentLegend( i, 1 );
	for ( int j = 0; j < 2; j++ )
		EXPECT_EQ( std::to_string( (int)expTraceTextColour( packed( getPlotColorPtr( j, 0 ), 224 ) ) ),
		           shown( vekIndexedName( "Vek_ObsSSE", { i, 0, j } ), "textColor" ) );
	EXPECT_EQ( std::to_string( (int)0x102030E0 ), shown( "Vek_ObsSSE002", "textColor" ) );
	// A member without a value for an observable shows 0.
	e( m[0] ).ssePerObservable.setCount( 1 );
	updateExperimentLegend( i, 1 );
	EXPECT_EQ( "[0]", shown( "Vek_ObsSSE011", "text" ) );
}

TEST_F( ExpPlotPanel, DisplayModeCycleFromEachMode ) {
	struct Case {
		int transformed, spectra;
		int next[4]; // from modes 0 .. 3
	};
	const Case cases[] = {
	    { 1, 1, { 1, 2, 3, 0 } },
	    { 1, 0, { 1, 2, 0, 0 } },
	    { 0, 1, { 3, 3, 3, 0 } },
	    { 0, 0, { 0, 0, 0, 0 } },
	};
	for ( const Case& c : cases )
		for ( int d = 0; d < 4; d++ )
			EXPECT_EQ( c.next[d], expPlotNextMode( d, c.transformed, c.spectra ) )
			    << "transformed " << c.transformed << " spectra " << c.spectra << " from " << d;
	// Through the message: the mode is stored, the button relabelled, the
	// window refitted.
	int i = addExperiment( { "A", "svd_1*A" } );
	build( i, 0 );
	takeQueue();
	e( i ).properties.putI( "plotTransformedObservables", 1 );
	send( "type=Vek_PlotTransformedObservables eIndex=0 buttonName=modeButton" );
	EXPECT_EQ( 2, e( i ).properties.getI( "plotTransformedObservables", -1 ) );
	std::vector<ZHashTable*>& q = takeQueue();
	EXPECT_EQ( "Species + SVD", setOf( q, "modeButton", "text" ) );
	int layouts = 0, refresh = 0;
	for ( ZHashTable* m : q )
		layouts += m->isS( "type", "ZUILayout" ), refresh += m->isS( "type", "Vek_CombinedPlotsRefresh" );
	EXPECT_EQ( 1, layouts );
	EXPECT_EQ( 1, refresh );
	// An index naming no master is ignored.
	addMembers( i, 1 );
	for ( const char* bad : { "type=Vek_PlotTransformedObservables eIndex=1 buttonName=b",
	                          "type=Vek_PlotTransformedObservables eIndex=9 buttonName=b",
	                          "type=Vek_PlotTransformedObservables buttonName=b" } ) {
		send( bad );
		EXPECT_TRUE( takeQueue().empty() ) << bad;
		EXPECT_EQ( 2, e( i ).properties.getI( "plotTransformedObservables", -1 ) );
	}
}

// An equilibrium experiment's legend counts the points of its curve, the
// equilibria computed, whatever its own time course holds: a time course of
// 92 points left from before it became a titration, or none after the
// project was opened again (it read "n=0" there).
TEST_F( ExpPlotPanel, AnEquilibriumLegendCountsItsComputedPoints ) {
	int i = addExperiment( { "A" }, 10.0, 10 ); // the curve: 10 equilibria
	addMembers( i, 1 );
	e( i ).properties.putI( "isEquilibrium", 1 );
	e( i ).properties.putS( "name", "Experiment 1" );
	build( i );
	for ( int stale : { 92, 0 } ) {
		SCOPED_TRACE( stale );
		{
			PMutexLock lock( e( i ).tracesLock );
			e( i ).traceC.init( 2, stale > 0 ? stale : 1, 0, 0 );
			e( i ).traceC.cols = stale;
		}
		updateExperimentLegend( i, 0 );
		EXPECT_STREQ( "Experiment 1 (n=10) (d=0)", find( "Vek_ExperimentPlotLabel0" )->getS( "text" ) );
	}
}

TEST_F( ExpPlotPanel, ResidualsOnlyWithData ) {
	int i = addExperiment( { "A" } );
	build( i );
	send( "type=Vek_PlotResiduals val=1" );
	EXPECT_EQ( 0, e( i ).properties.getI( "plotResiduals", 0 ) ) << "no experiment selected";
	experimentSelected = i;
	send( "type=Vek_PlotResiduals val=1" );
	EXPECT_EQ( 0, e( i ).properties.getI( "plotResiduals", 0 ) ) << "no data";
	EXPECT_EQ( nullptr, find( "Vek_ExperimentResidualPlot0" ) );
	addMeasured( e( i ), 0, 0, 5, 10 );
	send( "type=Vek_PlotResiduals val=1" );
	EXPECT_EQ( 1, e( i ).properties.getI( "plotResiduals", 0 ) );
	ZUI* r = find( "Vek_ExperimentResidualPlot0" );
	ASSERT_NE( nullptr, r );
	ZUI* plot = find( "Vek_ExperimentPlot0" );
	EXPECT_EQ( plot->parent, r->parent );
	EXPECT_EQ( plot, r->nextSibling ) << "the residual plot lies under the plot";
	EXPECT_EQ( (void*)viewExperimentPlotResidualCallback, r->getp( "unrangedCallback" ) );
	EXPECT_STREQ( "H .2 *", r->getS( "layout_forceH" ) );
	EXPECT_EQ( 1, r->getI( "skipXLabels" ) );
	EXPECT_EQ( -1.f, r->getF( "y0" ) );
	EXPECT_EQ( 1u, texts( "Vek_ResidualPlotUpdate" ).size() );
	send( "type=Vek_PlotResiduals val=0" );
	EXPECT_EQ( nullptr, find( "Vek_ExperimentResidualPlot0" ) );
	// A rebuild of a panel with residuals switched on brings the plot back.
	send( "type=Vek_PlotResiduals val=1" );
	find( "Vek_ExperimentPlotPanel0" )->die();
	ZUI::zuiGarbageCollect();
	build( i );
	EXPECT_NE( nullptr, find( "Vek_ExperimentResidualPlot0" ) );
}

TEST_F( ExpPlotPanel, LogTimeReSimulatesAnEquilibriumExperiment ) {
	int plain = addExperiment( { "A" } );
	int eq = addExperiment( { "A" } );
	e( eq ).properties.putI( "isEquilibrium", 1 );
	build( plain );
	build( eq );
	for ( int i : { plain, eq } ) {
		SCOPED_TRACE( i );
		experimentSelected = i;
		takeQueue();
		send( "type=Vek_PlotLogX val=1" );
		EXPECT_EQ( 1, e( i ).properties.getI( "plotLogX", 0 ) );
		ZUI* plot = find( ZTmpStr( "Vek_ExperimentPlot%d", i ) );
		EXPECT_EQ( 1, plot->getI( "plotLogX" ) );
		// Three decades below the end of the window of 10 time units.
		EXPECT_DOUBLE_EQ( -2.0, plot->getD( "minLogscaleExponentX" ) );
		std::vector<std::string> dirty = texts( "Vek_ModelDirty" );
		if ( i == eq ) {
			EXPECT_EQ( 1, e( i ).properties.getI( "eqStepsExp", 0 ) );
			ASSERT_EQ( 1u, dirty.size() );
			EXPECT_NE( std::string::npos, dirty[0].find( ZTmpStr( "exp=%d", eq ) ) );
		} else {
			EXPECT_TRUE( dirty.empty() );
			EXPECT_FALSE( e( i ).properties.has( "eqStepsExp" ) );
		}
		send( "type=Vek_PlotLogX val=1" );
		EXPECT_TRUE( takeQueue().empty() ) << "the same value changes nothing";
	}
	// The lower exponent: finite values only.
	send( "type=Vek_MinExpLogX val=-1.5" );
	EXPECT_EQ( -1.5, e( eq ).properties.getD( "minLogscaleExponentX", 0 ) );
	EXPECT_EQ( -1.5, find( ZTmpStr( "Vek_ExperimentPlot%d", eq ) )->getD( "minLogscaleExponentX" ) );
	for ( const char* bad :
	      { "type=Vek_MinExpLogX val=nan", "type=Vek_MinExpLogX val=inf", "type=Vek_MinExpLogX" } ) {
		send( bad );
		EXPECT_EQ( -1.5, e( eq ).properties.getD( "minLogscaleExponentX", 0 ) ) << bad;
	}
}

// The same window of 100 ms written in ms and in s, and windows of 100 us
// and 100 ps in s: without a start of the user's, the log time axis spans
// the three decades below the window's end, and nothing is stored; the
// options' field shows that start and takes exponents far beyond it; the
// start shown, sent back by the field to its digits, stores nothing; a
// start typed in is the user's, kept at the next build.
TEST_F( ExpPlotPanel, ALogTimeAxisStartsThreeDecadesBelowItsWindow ) {
	for ( double end : { 100.0, 0.1, 1e-4, 1e-10 } ) {
		SCOPED_TRACE( end );
		int i = addExperiment( { "A" }, end );
		build( i );
		experimentSelected = i;
		send( "type=Vek_PlotLogX val=1" );
		updateAutoScaleValues( i, 1, 1, 0 );
		ZUIPlot* plot = dynamic_cast<ZUIPlot*>( find( ZTmpStr( "Vek_ExperimentPlot%d", i ) ) );
		ASSERT_NE( nullptr, plot );
		ZUIPlotWindow win;
		plot->computeWindow( win );
		EXPECT_NEAR( log10( end ), win.hi[0], 1e-6 );
		EXPECT_NEAR( log10( end ) - 3, win.lo[0], 1e-12 );
		EXPECT_FALSE( e( i ).properties.has( "minLogscaleExponentX" ) );

		ZUI* options = make<ZUI>( nullptr, root, "ZUIPanel" );
		ASSERT_EQ( 9, expPlotOptionsCreate( options, i ) );
		ZUI* field = nullptr;
		std::function<void( ZUI* )> walk = [&]( ZUI* z ) {
			for ( ZUI* c = z->headChild; c; c = c->nextSibling ) {
				if ( !strcmp( c->getS( "sendMsgOnEditComplete", "" ), "type=Vek_MinExpLogX" ) ) field = c;
				walk( c );
			}
		};
		walk( options );
		ASSERT_NE( nullptr, field );
		EXPECT_NEAR( log10( end ) - 3, field->getD( "val" ), 1e-12 );
		EXPECT_LE( field->getD( "rangeLow" ), -30 );
		EXPECT_GE( field->getD( "rangeHigh" ), 30 );

		char text[64];
		snprintf( text, sizeof( text ), "type=Vek_MinExpLogX val=%e", log10( end ) - 3 );
		send( text );
		EXPECT_FALSE( e( i ).properties.has( "minLogscaleExponentX" ) )
		    << "the start shown stays the window's";
		send( "type=Vek_MinExpLogX val=-20" );
		EXPECT_EQ( -20.0, e( i ).properties.getD( "minLogscaleExponentX", 0 ) );
		EXPECT_EQ( -20.0, plot->getD( "minLogscaleExponentX" ) );
		updateAutoScaleValues( i, 1, 1, 0 );
		EXPECT_EQ( -20.0, plot->getD( "minLogscaleExponentX" ) ) << "the user's start is kept";
		find( ZTmpStr( "Vek_ExperimentPlotPanel%d", i ) )->die();
		options->die();
		ZUI::zuiGarbageCollect();
		build( i );
		EXPECT_EQ( -20.0, find( ZTmpStr( "Vek_ExperimentPlot%d", i ) )->getD( "minLogscaleExponentX" ) );
	}
}

TEST_F( ExpPlotPanel, FlagsAndSmoothingOfTheSelectedExperiment ) {
	int i = addExperiment( { "A" } );
	int eq = addExperiment( { "A" } );
	e( eq ).properties.putI( "isPulseChase", 1 );
	ZUI* plot = nullptr;
	build( i );
	plot = find( "Vek_ExperimentPlot0" );
	send( "type=Vek_ThickLines val=1" );
	EXPECT_FALSE( e( i ).properties.has( "thickLines" ) ) << "nothing selected";
	experimentSelected = i;
	struct Flag {
		const char* msg;
		const char* key;
	};
	for ( Flag f : { Flag{ "Vek_ThickLines", "thickLines" }, Flag{ "Vek_PlotSimSteps", "plotSimSteps" },
	                 Flag{ "Vek_PlotCombined", "plotCombined" } } ) {
		send( ZTmpStr( "type=%s val=1", f.msg ) );
		EXPECT_EQ( 1, e( i ).properties.getI( f.key, 0 ) ) << f.key;
		send( ZTmpStr( "type=%s val=0", f.msg ) );
		EXPECT_EQ( 0, e( i ).properties.getI( f.key, 1 ) ) << f.key;
	}
	// Autoscale switched on refits the window.
	send( "type=Vek_AutoScale val=0" );
	plot->putF( "scaleX", 77.f );
	send( "type=Vek_AutoScale val=1" );
	EXPECT_EQ( 10.f, plot->getF( "scaleX" ) );
	struct Smooth {
		const char* val;
		int expected;
	};
	for ( Smooth s : { Smooth{ "4", 4 }, Smooth{ "25", 10 }, Smooth{ "-3", 0 }, Smooth{ "2.6", 3 },
	                   Smooth{ "nan", 3 }, Smooth{ "inf", 3 } } ) {
		send( ZTmpStr( "type=Vek_PlotSmoothing val=%s", s.val ) );
		EXPECT_EQ( s.expected, e( i ).properties.getI( "plotSmoothing", -1 ) ) << s.val;
	}
	experimentSelected = eq;
	send( "type=Vek_PlotSmoothing val=5" );
	EXPECT_EQ( 0, e( eq ).properties.getI( "plotSmoothing", -1 ) ) << "pulse-chase: no smoothing";
}

// The plot grid's switches as the control panel has them: the experiment
// editor open, no single plot.
static void openExperimentEditor( ZUITree& t, ZUI* root ) {
	t.make<ZUI>( "toggleExperimentEditor", root, "ZUICheck" )->putI( "selected", 1 );
	t.make<ZUI>( "plotSingleExp", root, "ZUICheck" )->putI( "selected", 0 );
}

// Brings the project to "unchanged", as an Open leaves it.
static void settle( ZUITree& t ) {
	projectMarkUnchanged();
	for ( int f = 1; f <= 3; f++ )
		t.frame( f );
}

TEST_F( ExpPlotPanel, ThePlotCheckShowsAndHidesThePanel ) {
	int a = addExperiment( { "A" } );
	int b = addExperiment( { "A" } );
	openExperimentEditor( *this, root );
	ZUI* pa = build( a );
	ZUI* pb = build( b );
	plotsLayout();
	ASSERT_FALSE( pa->hidden );
	ASSERT_FALSE( pb->hidden );
	settle( *this );
	takeQueue();
	send( "type=Vek_ExperimentPlotCheck selected=1 expNum=1" );
	EXPECT_TRUE( takeQueue().empty() ) << "already shown";
	EXPECT_EQ( 0, projectChanged() );
	send( "type=Vek_ExperimentPlotCheck selected=0 expNum=1" );
	EXPECT_EQ( 0, e( b ).properties.getI( "expPlot", 1 ) );
	EXPECT_TRUE( pb->hidden );
	EXPECT_FALSE( pa->hidden );
	EXPECT_EQ( 1, projectChanged() ) << "which plots are drawn is saved";
	std::vector<std::string> all;
	for ( ZHashTable* m : takeQueue() )
		all.push_back( zuiMsgText( m ) );
	EXPECT_NE( all.end(), std::find( all.begin(), all.end(), "fromExp=1 type=Vek_CombinedPlotsRefresh" ) );
	for ( const std::string& m : all )
		EXPECT_EQ( std::string::npos, m.find( "Vek_ModelDirty" ) ) << "a view is not an edit: " << m;
	send( "type=Vek_ExperimentPlotCheck selected=1 expNum=1" );
	EXPECT_FALSE( pb->hidden );
	takeQueue();
	for ( const char* bad : { "type=Vek_ExperimentPlotCheck selected=0 expNum=5",
	                          "type=Vek_ExperimentPlotCheck selected=0 expNum=-1" } ) {
		send( bad );
		EXPECT_TRUE( takeQueue().empty() ) << bad;
	}
	EXPECT_EQ( 1, e( a ).properties.getI( "expPlot", 1 ) );
}

// A plot check reports its state when first drawn: after an Open, when a
// section closed above it brings the experiment's options into view. While
// the ChiScape views are shown over a held result, that report neither
// shows the experiment's plot over them nor tells the result is out of
// date, nor counts as a change of the project.
TEST_F( ExpPlotPanel, AFirstDrawnPlotCheckLeavesTheChiScapeViewAndResultAlone ) {
	struct Restore {
		~Restore() {
			bDisplayChiscape = 0;
			gChiScapeData.clear();
			gChiScapeData.settingsChanged = 0;
		}
	} restore;
	int a = addExperiment( { "A" } );
	int b = addExperiment( { "A" } );
	openExperimentEditor( *this, root );
	ZUI* status = make<ZUI>( "chiscapeStatus2", root, "ZUIText" );
	status->putS( "text", "ChiScape complete." );
	ZUI* pa = build( a );
	ZUI* pb = build( b );
	chiscapeBase( gChiScapeData );
	chiscapeBoundarySet( gChiScapeData, "k+1", { { 1, 5 }, { 2, 6 } } );
	ASSERT_TRUE( gChiScapeData.containsData() );
	bDisplayChiscape = 1;
	plotsLayout();
	ASSERT_TRUE( pa->hidden );
	ASSERT_TRUE( pb->hidden );
	settle( *this );

	for ( const char* first : { "type=Vek_ExperimentPlotCheck selected=1 expNum=0",
	                            "type=Vek_ExperimentPlotCheck selected=1 expNum=1" } ) {
		SCOPED_TRACE( first );
		zMsgQueue( first );
		for ( int f = 10; f < 14; f++ )
			frame( f );
		EXPECT_TRUE( pa->hidden ) << "no experiment plot over the ChiScape views";
		EXPECT_TRUE( pb->hidden ) << "no experiment plot over the ChiScape views";
		EXPECT_EQ( 0, gChiScapeData.settingsChanged );
		EXPECT_STREQ( "ChiScape complete.", status->getS( "text", "" ) );
		EXPECT_EQ( 0, projectChanged() );
	}

	// A real change while the ChiScape views are shown is kept for later
	// and still draws nothing over them.
	zMsgQueue( "type=Vek_ExperimentPlotCheck selected=0 expNum=1" );
	for ( int f = 20; f < 24; f++ )
		frame( f );
	EXPECT_EQ( 0, e( b ).properties.getI( "expPlot", 1 ) );
	EXPECT_TRUE( pa->hidden );
	EXPECT_TRUE( pb->hidden );
	EXPECT_EQ( 0, gChiScapeData.settingsChanged );
	EXPECT_STREQ( "ChiScape complete.", status->getS( "text", "" ) );
	EXPECT_EQ( 1, projectChanged() );

	// Leaving the ChiScape views shows the wanted plot only.
	bDisplayChiscape = 0;
	plotsLayout();
	EXPECT_FALSE( pa->hidden );
	EXPECT_TRUE( pb->hidden );
}

TEST_F( ExpPlotPanel, PlotOptionsAreBuiltFromTheProperties ) {
	int i = addExperiment( { "A" } );
	int eq = addExperiment( { "A" } );
	e( eq ).properties.putI( "isEquilibrium", 1 );
	e( i ).properties.putI( "plotCombined", 1 );
	e( i ).properties.putI( "plotSmoothing", 3 );
	ZUI* options = make<ZUI>( "options", root, "ZUIPanel" );
	EXPECT_EQ( 9, expPlotOptionsCreate( options, i ) );
	EXPECT_EQ( 0, expPlotOptionsCreate( options, 5 ) );
	ZUI* check = find( "Vek_ExperimentPlotCheck0" );
	ASSERT_NE( nullptr, check );
	EXPECT_EQ( 1, check->getI( "selected" ) );
	EXPECT_STREQ( "type=Vek_ExperimentPlotCheck selected=0 expNum=0", check->getS( "sendMsgOnUnselect" ) );
	EXPECT_EQ( 1, find( "Vek_ExperimentPlotScale0" )->getI( "selected" ) );
	int checks = 0, fields = 0, combinedSelected = 0, smoothing = -1;
	std::function<void( ZUI* )> walk = [&]( ZUI* z ) {
		for ( ZUI* c = z->headChild; c; c = c->nextSibling ) {
			std::string cls = c->getS( "class", "" );
			if ( cls == "ZUICheck" ) {
				checks++;
				if ( !strcmp( c->getS( "text", "" ), "Overlay all plots" ) )
					combinedSelected = c->getI( "selected" );
			}
			if ( cls == "ZUIVar" ) {
				fields++;
				if ( !strcmp( c->getS( "sendMsgOnEditComplete", "" ), "type=Vek_PlotSmoothing" ) ) {
					smoothing = c->getI( "val" );
					EXPECT_EQ( 0, c->hidden );
				}
			}
			walk( c );
		}
	};
	walk( options );
	EXPECT_EQ( 7, checks );
	EXPECT_EQ( 2, fields );
	EXPECT_EQ( 1, combinedSelected );
	EXPECT_EQ( 3, smoothing );
	ZUI* eqOptions = make<ZUI>( "eqOptions", root, "ZUIPanel" );
	expPlotOptionsCreate( eqOptions, eq );
	int hiddenFields = 0;
	std::function<void( ZUI* )> hiddenWalk = [&]( ZUI* z ) {
		for ( ZUI* c = z->headChild; c; c = c->nextSibling ) {
			if ( !strcmp( c->getS( "sendMsgOnEditComplete", "" ), "type=Vek_PlotSmoothing" ) )
				hiddenFields += c->hidden;
			hiddenWalk( c );
		}
	};
	hiddenWalk( eqOptions );
	EXPECT_EQ( 1, hiddenFields ) << "no smoothing for an equilibrium experiment";
}

// 11 masters, each with 12 observables and a series of 12 members: every
// chi-square label gets a name of its own (a repeated name is fatal).
TEST_F( ExpPlotPanel, UniqueNamesForElevenExperimentsTwelveObservablesTwelveMembers ) {
	std::vector<const char*> obs( 12, "A" );
	std::vector<int> masters;
	for ( int k = 0; k < 11; k++ ) {
		int i = addExperiment( obs, 1.0, 2 );
		addMembers( i, 11, 2 );
		masters.push_back( i );
	}
	std::set<std::string> names;
	for ( int i : masters ) {
		ASSERT_NE( nullptr, build( i, 0 ) );
		for ( int o = 0; o < 12; o++ )
			for ( int j = 0; j < 12; j++ ) {
				std::string n = vekIndexedName( "Vek_ObsSSE", { i, o, j } );
				ASSERT_NE( nullptr, find( n.c_str() ) ) << n;
				names.insert( n );
			}
	}
	EXPECT_EQ( 11u * 12 * 12, names.size() );
	EXPECT_NE( nullptr, find( "Vek_ObsSSE12_11_0" ) );
	EXPECT_NE( nullptr, find( "Vek_ObsSSE12_1_10" ) );
	EXPECT_NE( nullptr, find( "Vek_ObsSSE012" ) ) << "all indices below 10";
}

// ---------------------------------------------------------------- the legend's ground

namespace {

// The plugin's real interface ("main.zui", "_vek.zui" with its styles) in a
// window, no frame run yet: as the program stands when it reopens the last
// project at start.
class ExpPlotInterface : public ZUITree {
  public:
	ControlPanelBuilders saved;
	void SetUp() override {
		ZUITree::SetUp();
		resetWorld();
		saved = controlPanelBuilders;
		controlPanelBuilders = inertControlPanelBuilders();
		zglFontSetTTFSearchPaths( VEK_CORE_DIR "/" );
		ASSERT_TRUE( testGLWindow( W, H ) );
		static int font = zglFontLoad( "controls", "verdana.ttf", 10, 1, 255 );
		static int small = zglFontLoad( "verdana8", "verdana.ttf", 8, 1, 255 );
		ASSERT_TRUE( font && small );
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/main.zui" ) );
		ZHashTable args( 8 );
		args.putS( "pluginPath", VEK_CORE_DIR "/_vek/" );
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/_vek.zui", &args ) );
		ZUI* root = ZUI::zuiFindByName( "root" );
		ASSERT_TRUE( root );
		ZUI::rootW = W, ZUI::rootH = H;
		root->w = W, root->h = H;
	}
	void TearDown() override {
		drain();
		controlPanelBuilders = saved;
		resetWorld();
		ZUITree::TearDown();
	}
	static const int W = 800, H = 600;
	static KineticExperiment& e( int i ) { return *kSystem.experiments.items[i]; }
	// Experiment i's plot panel, placed at x in the window's upper half.
	static ZUI* place( int i, float x ) {
		ZUI* panel = createExperimentPlotUI( kSystem.experiments.items[i], i, 0 );
		if ( !panel ) return nullptr;
		panel->attachTo( ZUI::zuiFindByName( "root" ) );
		panel->putS( "layoutManual_x", ZTmpStr( "%g", x ) );
		panel->putS( "layoutManual_y", "0" );
		panel->putS( "layoutManual_w", "380" );
		panel->putS( "layoutManual_h", "300" );
		ZUI::layoutRequest();
		return panel;
	}
};

} // namespace

// The "Obs. Chi2" row of a plot legend built before the first frame (a
// project reopened at start) and one built later in the run: each reads as
// the other. Every widget takes its style's records in the frame after it
// is made; a style that holds no panel colour of its own hands on the one
// its chain (up to the root) holds at that moment, which before the first
// frame is the root's dark slate (0x303840) and after it the light grey the
// style has inherited meanwhile. The row's ground is read from the pixels
// beside its texts, and the trace colours of its texts reach 4.5 : 1 on it.
TEST_F( ExpPlotInterface, TheObsChi2RowReadsTheSameBuiltAtStartOrLater ) {
	int first = addExperiment( { "A", "B" } ), second = addExperiment( { "A", "B" } );
	for ( int i : { first, second } ) {
		e( i ).ssePerObservable.add( 0.25 );
		e( i ).ssePerObservable.add( 4.0 );
	}
	ASSERT_TRUE( place( first, 0 ) ) << "built at start";
	for ( int f = 0; f < 3; f++ )
		frame( 0.1 * f );
	ASSERT_TRUE( place( second, 400 ) ) << "built later";
	for ( int f = 3; f < 6; f++ )
		frame( 0.1 * f );
	glClearColor( 0, 0, 0, 1 );
	glClear( GL_COLOR_BUFFER_BIT );
	ZUI::zuiRenderTree( nullptr );
	glFinish();
	Pixel grounds[2];
	for ( int k = 0; k < 2; k++ ) {
		int i = k ? second : first;
		SCOPED_TRACE( k ? "built later" : "built at start" );
		ZUI* value = ZUI::zuiFindByName( vekIndexedName( "Vek_ObsSSE", { i, 1, 0 } ).c_str() );
		ASSERT_TRUE( value && value->parent );
		ZUI* row = value->parent;
		EXPECT_EQ( 0xd8dce0ffu, row->getColorI( "panelColor" ) );
		// The colour most of the row's box shows (its texts draw no ground):
		// window coordinates from the bottom left.
		float wx, wy;
		row->getWindowXY( wx, wy );
		ASSERT_GT( row->w * row->h, 100 );
		std::map<long, int> seen;
		for ( int y = (int)wy; y < (int)( wy + row->h ); y++ )
			for ( int x = (int)wx; x < (int)( wx + row->w ); x++ ) {
				Pixel q = probe( x, y );
				seen[( (long)q.r << 16 ) | ( q.g << 8 ) | q.b]++;
			}
		long most =
		    std::max_element( seen.begin(), seen.end(),
		                      []( const std::pair<const long, int>& a, const std::pair<const long, int>& b ) {
			                      return a.second < b.second;
		                      } )
		        ->first;
		grounds[k] = Pixel{ (int)( most >> 16 ), (int)( ( most >> 8 ) & 255 ), (int)( most & 255 ) };
		for ( int o = 0; o < 2; o++ ) {
			ZUI* t = ZUI::zuiFindByName( vekIndexedName( "Vek_ObsSSE", { i, o, 0 } ).c_str() );
			unsigned c = (unsigned)t->getI( "textColor" );
			const unsigned char rgb[3] = { (unsigned char)( c >> 24 ), (unsigned char)( c >> 16 ),
			                               (unsigned char)( c >> 8 ) };
			Pixel text = plotcolours::over( rgb, (int)( c & 255 ), grounds[k] );
			EXPECT_GE( plotcolours::contrast( text, grounds[k] ), 4.5 ) << "observable " << o;
		}
	}
	EXPECT_EQ( grounds[0].r, grounds[1].r );
	EXPECT_EQ( grounds[0].g, grounds[1].g );
	EXPECT_EQ( grounds[0].b, grounds[1].b );
	EXPECT_NEAR( 0xd8, grounds[0].r, 2 );
	EXPECT_NEAR( 0xdc, grounds[0].g, 2 );
	EXPECT_NEAR( 0xe0, grounds[0].b, 2 );
}
