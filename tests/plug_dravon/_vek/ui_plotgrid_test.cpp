// The plot panel grid: every panel count from 1 to 64 placed in 800 x 600
// through the layout evaluator (inside the area, no two overlapping, slots
// in reading order); the grids of the counts worked out by hand; the
// experiment and ChiScape scatter panels' visibility as tables; a result
// list row's check box showing and hiding its scatter panel; the slot order
// of ChiScape, collection and experiment panels; and maximise, restore and
// the single switches through real dispatch; the Experiments' "Single
// plot" check of the real interface file, ticked and unticked, and as a
// project stores and restores it.
#include "modelpanel.h"
#include "zuifixture.h"

#include "_vek.h"
#include "ui_chiscape.h"
#include "ui_plotgrid.h"
#include "view_chiscapelist.h"
#include "vek_chiscape_data.h"
#include "vek_options.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "zui.h"
#include "zui_button.h"
#include "zui_list.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

struct Rect {
	float x, y, w, h;
};

Rect evaluate( const PlotSlotLayout& l, float W, float H ) {
	int ok = 1;
	Rect r{ ZUI::layoutParseInstruction( l.x.c_str(), W, H, 0, 0, &ok ),
	        ZUI::layoutParseInstruction( l.y.c_str(), W, H, 0, 0, &ok ),
	        ZUI::layoutParseInstruction( l.w.c_str(), W, H, 0, 0, &ok ),
	        ZUI::layoutParseInstruction( l.h.c_str(), W, H, 0, 0, &ok ) };
	EXPECT_EQ( 1, ok );
	return r;
}

TEST( PlotGrid, EveryCountUpTo64FillsTheAreaInReadingOrder ) {
	const float W = 800, H = 600, eps = 1e-3f;
	for ( int n = 1; n <= 64; n++ ) {
		PlotGridShape s = plotGridShape( n );
		ASSERT_GE( s.rows * s.cols, n ) << n;
		EXPECT_LT( ( s.rows - 1 ) * s.cols, n ) << n << ": no empty row";
		std::vector<Rect> r;
		for ( int k = 0; k < n; k++ )
			r.push_back( evaluate( plotGridSlot( k, s ), W, H ) );
		for ( int k = 0; k < n; k++ ) {
			EXPECT_GE( r[k].x, -eps ) << n << " " << k;
			EXPECT_GE( r[k].y, -eps ) << n << " " << k;
			EXPECT_LE( r[k].x + r[k].w, W + eps ) << n << " " << k;
			EXPECT_LE( r[k].y + r[k].h, H + eps ) << n << " " << k;
			// The evaluator gives whole pixels (rounded down).
			EXPECT_NEAR( W / s.cols, r[k].w, 1.0 );
			EXPECT_NEAR( H / s.rows, r[k].h, 1.0 );
			for ( int j = 0; j < k; j++ ) {
				bool apart = r[j].x + r[j].w <= r[k].x + eps || r[k].x + r[k].w <= r[j].x + eps ||
				             r[j].y + r[j].h <= r[k].y + eps || r[k].y + r[k].h <= r[j].y + eps;
				EXPECT_TRUE( apart ) << n << ": slots " << j << " and " << k << " overlap";
				// Reading order: the earlier slot is on a higher row, or left on the same row.
				bool before = r[j].y > r[k].y + eps || ( fabsf( r[j].y - r[k].y ) < eps && r[j].x < r[k].x );
				EXPECT_TRUE( before ) << n << ": slot " << j << " not before " << k;
			}
		}
		// Slot 0 sits at the top left.
		EXPECT_NEAR( 0.f, r[0].x, eps );
		EXPECT_NEAR( H, r[0].y + r[0].h, 1.0 );
	}
}

TEST( PlotGrid, ShapesWorkedOutByHand ) {
	struct Case {
		int n, cols, rows;
	};
	for ( Case c : { Case{ 1, 1, 1 }, Case{ 2, 1, 2 }, Case{ 3, 2, 2 }, Case{ 4, 2, 2 }, Case{ 5, 2, 3 },
	                 Case{ 7, 3, 3 }, Case{ 12, 3, 4 }, Case{ 13, 4, 4 }, Case{ 64, 8, 8 } } ) {
		PlotGridShape s = plotGridShape( c.n );
		EXPECT_EQ( c.cols, s.cols ) << c.n;
		EXPECT_EQ( c.rows, s.rows ) << c.n;
	}
	PlotSlotLayout l = plotGridSlot( 4, plotGridShape( 5 ) );
	EXPECT_EQ( "W 2 / 0 *", l.x );
	EXPECT_EQ( "H H 3 / - H 3 / 2 * -", l.y );
	EXPECT_EQ( "W 2 /", l.w );
	EXPECT_EQ( "H 3 /", l.h );
}

// ---------------------------------------------------------------- panels

class Grid : public ZUITree {
  public:
	ZUI* area = nullptr;

	void SetUp() override {
		ZUITree::SetUp();
		kSystem.clear();
		projectData.clear();
		gChiScapeData.plotData.clear();
		projectOptions.clear();
		experimentSelected = -1;
		bDisplayChiscape = 0;
		ZUI* root = makeRoot( 1210, 600 );
		area = make<ZUI>( "pluginPanel", root, "ZUIPanel" );
		for ( const char* t : { "toggleExperimentEditor", "toggleDataRepository", "toggleChiScapeEditor",
		                        "plotSingleExp", "plotSingleData" } )
			make<ZUI>( t, root, "ZUIPanel" );
		select( "toggleExperimentEditor", 1 );
		select( "toggleDataRepository", 1 );
		select( "toggleChiScapeEditor", 1 );
	}
	void TearDown() override {
		kSystem.clear();
		projectData.clear();
		gChiScapeData.plotData.clear();
		projectOptions.clear();
		experimentSelected = -1;
		ZUITree::TearDown();
	}
	static void select( const char* name, int v ) { ZUI::zuiFindByName( name )->putI( "selected", v ); }

	// n experiments with their plot panels: panel > frame > plot > maximise button.
	void experiments( int n ) {
		for ( int i = 0; i < n; i++ ) {
			kSystem.newExperiment();
			ZUI* panel = make<ZUI>( ZTmpStr( "Vek_ExperimentPlotPanel%d", i ), area, "ZUIPanel" );
			ZUI* frame = make<ZUI>( nullptr, panel, "ZUIPanel" );
			ZUI* plot = make<ZUI>( ZTmpStr( "Vek_ExperimentPlot%d", i ), frame, "ZUIPanel" );
			make<ZUI>( ZTmpStr( "maxButton%d", i ), plot, "ZUIPanel" )->putS( "text", ">" );
		}
	}
	int expId( int i ) { return kSystem.experiments.items[i]->id; }
	ZUI* expPanel( int i ) { return ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPlotPanel%d", i ) ); }
	std::string button( int i ) {
		return ZUI::zuiFindByName( ZTmpStr( "maxButton%d", i ) )->getS( "text", "" );
	}
	std::vector<int> shown() {
		std::vector<int> out;
		for ( int i = 0; i < kSystem.experiments.count; i++ )
			if ( !expPanel( i )->hidden ) out.push_back( i );
		return out;
	}
	void frames( int n ) {
		static double now = 1.0;
		for ( int i = 0; i < n; i++ )
			frame( now += 1.0 );
	}
	void maximized( int type, int id ) {
		projectOptions.putI( "maximizePlotType", type );
		projectOptions.putI( "maximizePlotId", id );
	}
};

TEST_F( Grid, ExperimentPanelVisibility ) {
	experiments( 3 );
	kSystem.experiments.items[2]->properties.putI( "expPlot", 0 );
	const int id1 = expId( 1 );
	struct Case {
		const char* what;
		int editor, single, chiscape, selectedExp, maxType, maxId;
		std::vector<int> visible;
	};
	const std::vector<Case> cases = {
	    { "the grid: every plotted experiment", 1, 0, 0, 0, -1, -1, { 0, 1 } },
	    { "editor closed", 0, 0, 0, 0, -1, -1, {} },
	    { "ChiScape view shown", 1, 0, 1, 0, -1, -1, {} },
	    { "experiment 1 maximised", 1, 0, 0, 0, 0, id1, { 1 } },
	    { "a collection maximised", 1, 0, 0, 0, 1, id1, {} },
	    { "single: the selected one", 1, 1, 0, 2, -1, -1, { 2 } },
	    { "single, none selected", 1, 1, 0, -1, -1, -1, {} },
	    { "single, the selected one maximised", 1, 1, 0, 1, 0, id1, { 1 } },
	    { "single, another one maximised", 1, 1, 0, 0, 0, id1, {} },
	    { "single, editor closed", 0, 1, 0, 1, -1, -1, {} },
	};
	for ( const Case& c : cases ) {
		select( "toggleExperimentEditor", c.editor );
		select( "plotSingleExp", c.single );
		bDisplayChiscape = c.chiscape;
		experimentSelected = c.selectedExp;
		maximized( c.maxType, c.maxId );
		EXPECT_EQ( (int)c.visible.size(), experimentPlotsUpdateVisibility() ) << c.what;
		EXPECT_EQ( c.visible, shown() ) << c.what;
	}
}

TEST_F( Grid, ChiScapeCollectionAndExperimentPanelsTakeTheirSlots ) {
	ZUI* norm = make<ZUI>( "Vek_ZUIChiscapeNorm", area, "ZUIPanel" );
	experiments( 1 );
	std::vector<std::string> chiscape;
	for ( int i = 0; i < 2; i++ ) {
		PlotData* p = gChiScapeData.plotData.newPlotData( "scatter", PDT_SCATTER );
		p->props.putI( "plot", 1 );
		chiscape.push_back( (const char*)ZTmpStr( "Vek_ChiscapePlotPanel_%d", p->props.getI( "id", -1 ) ) );
		make<ZUI>( chiscape.back().c_str(), area, "ZUIPanel" );
	}
	TraceCollection* tc = new TraceCollection;
	tc->properties.putI( "plot", 1 ); // a collection shown in the plot area
	projectData.add( tc );
	std::string data = (const char*)ZTmpStr( "Vek_DataPlotPanel%d", tc->properties.getI( "id", -1 ) );
	make<ZUI>( data.c_str(), area, "ZUIPanel" );
	ZUI::zuiLayoutRequest = 0;
	plotsLayout();
	auto at = [&]( const std::string& name ) {
		ZUI* z = ZUI::zuiFindByName( name.c_str() );
		return std::string( z->getS( "layoutManual_x", "" ) ) + " | " + z->getS( "layoutManual_y", "" );
	};
	const std::string top = "H H 2 / - H 2 / 0 * -", bottom = "H H 2 / - H 2 / 1 * -";
	EXPECT_EQ( "W 2 / 0 * | " + top, at( chiscape[0] ) );
	EXPECT_EQ( "W 2 / 1 * | " + top, at( chiscape[1] ) );
	EXPECT_EQ( "W 2 / 0 * | " + bottom, at( data ) );
	EXPECT_EQ( "W 2 / 1 * | " + bottom, at( "Vek_ExperimentPlotPanel0" ) );
	// ChiScape and collection panels go below the ChiScape views; the experiment panel stays above.
	std::vector<std::string> below;
	for ( ZUI* c = norm->prevSibling; c; c = c->prevSibling )
		below.push_back( c->name );
	EXPECT_EQ( 3u, below.size() );
	EXPECT_EQ( std::string( "Vek_ExperimentPlotPanel0" ), norm->nextSibling->name );
	EXPECT_GT( ZUI::zuiLayoutRequest, 0 );
}

// The ChiScape scatter panels' visibility: the record's "plot" flag, the
// ChiScape views, the ChiScape and experiment-editor toggles, the single
// experiment switch and a maximised scatter; a panel that does not exist
// is skipped.
TEST_F( Grid, ChiScapePanelVisibility ) {
	std::vector<int> ids;
	for ( int i = 0; i < 4; i++ ) {
		PlotData* p = gChiScapeData.plotData.newPlotData( "scatter", PDT_SCATTER );
		p->props.putI( "plot", i != 2 );
		ids.push_back( p->props.getI( "id", -1 ) );
		if ( i < 3 ) make<ZUI>( ZTmpStr( "Vek_ChiscapePlotPanel_%d", ids.back() ), area, "ZUIPanel" );
	}
	auto chiscapeShown = [&]() {
		std::vector<int> out;
		for ( int k = 0; k < 3; k++ )
			if ( !ZUI::zuiFindByName( ZTmpStr( "Vek_ChiscapePlotPanel_%d", ids[k] ) )->hidden )
				out.push_back( k );
		return out;
	};
	struct Case {
		const char* what;
		int chiscapeEditor, expEditor, single, views, maxType, maxIndex;
		std::vector<int> visible;
	};
	const std::vector<Case> cases = {
	    { "the grid: every record plotted", 1, 1, 0, 0, -1, -1, { 0, 1 } },
	    { "ChiScape editor closed", 0, 1, 0, 0, -1, -1, {} },
	    { "ChiScape views shown", 1, 1, 0, 1, -1, -1, {} },
	    { "one experiment shown", 1, 1, 1, 0, -1, -1, {} },
	    { "single switch with the experiment editor closed", 1, 0, 1, 0, -1, -1, { 0, 1 } },
	    { "scatter 1 maximised", 1, 1, 0, 0, 2, 1, { 1 } },
	    { "a scatter not plotted maximised", 1, 1, 0, 0, 2, 2, {} },
	    { "an experiment maximised", 1, 1, 0, 0, 0, 1, {} },
	    { "scatter 1 maximised, editor closed", 0, 1, 0, 0, 2, 1, {} },
	};
	for ( const Case& c : cases ) {
		select( "toggleChiScapeEditor", c.chiscapeEditor );
		select( "toggleExperimentEditor", c.expEditor );
		select( "plotSingleExp", c.single );
		bDisplayChiscape = c.views;
		maximized( c.maxType, c.maxIndex < 0 ? -1 : ids[c.maxIndex] );
		EXPECT_EQ( (int)c.visible.size(), chiscapePlotsUpdateVisibility() ) << c.what;
		EXPECT_EQ( c.visible, chiscapeShown() ) << c.what;
	}
	// Without records nothing is counted, whatever panels stand.
	gChiScapeData.plotData.clear();
	maximized( -1, -1 );
	EXPECT_EQ( 0, chiscapePlotsUpdateVisibility() );
}

// The result list row's check box hides its scatter panel and shows it
// again, through the layout message it sends.
TEST_F( Grid, TheListRowsCheckShowsAndHidesItsScatterPanel ) {
	ZUIList* list = (ZUIList*)make<ZUI>( "chiscapeList", ZUI::zuiFindByName( "root" ), "ZUIList" );
	PlotData* p = gChiScapeData.plotData.newPlotData( "scatter", PDT_SCATTER );
	p->data.alloc( 4, 3, zmatF64 );
	for ( int j = 0; j < 3; j++ )
		for ( int i = 0; i < 4; i++ )
			p->data.putD( i, j, i + j );
	p->props.putI( "plot", 1 );
	chiscapeListCreate( 0 );
	frames( 2 );
	ZUI* panel = ZUI::zuiFindByName( ZTmpStr( "Vek_ChiscapePlotPanel_%d", p->props.getI( "id", -1 ) ) );
	ASSERT_NE( nullptr, panel );
	ASSERT_EQ( 1u, list->items.size() );
	ZUIButton* check = nullptr;
	std::vector<ZUI*> todo{ list->items[0]->itemZui };
	while ( !todo.empty() && !check ) {
		ZUI* z = todo.back();
		todo.pop_back();
		if ( z->isS( "class", "ZUICheck" ) ) check = (ZUIButton*)z;
		for ( ZUI* c = z->headChild; c; c = c->nextSibling )
			todo.push_back( c );
	}
	ASSERT_NE( nullptr, check );
	plotsLayout();
	EXPECT_FALSE( panel->hidden );
	for ( int on : { 0, 1, 0 } ) {
		check->setSelected( on, 1 );
		check->checkSendSelectedMsg(); // as its drawing does
		frames( 2 );
		EXPECT_EQ( on, p->props.getI( "plot", -1 ) );
		EXPECT_EQ( !on, (int)panel->hidden ) << on;
	}
	chiscapeListRemove();
	drain();
}

TEST_F( Grid, MaximiseAndRestoreByTheButton ) {
	experiments( 6 );
	ASSERT_EQ( 4, expId( 4 ) );
	zMsgQueue( "type=Vek_MaximizePlot plotType=0 id=4 buttonName=maxButton4" );
	frames( 2 );
	EXPECT_EQ( std::vector<int>{ 4 }, shown() );
	EXPECT_EQ( 4, projectOptions.getI( "maximizePlotId", -1 ) );
	EXPECT_EQ( 0, projectOptions.getI( "maximizePlotType", -1 ) );
	EXPECT_EQ( "<", button( 4 ) );
	EXPECT_EQ( ">", button( 3 ) );
	EXPECT_STREQ( "H 1 /", expPanel( 4 )->getS( "layoutManual_h" ) ) << "it fills the area";

	zMsgQueue( "type=Vek_MaximizePlot plotType=0 id=4 buttonName=maxButton4" );
	frames( 2 );
	EXPECT_EQ( ( std::vector<int>{ 0, 1, 2, 3, 4, 5 } ), shown() );
	EXPECT_EQ( -1, projectOptions.getI( "maximizePlotId", 0 ) );
	EXPECT_EQ( ">", button( 4 ) );
	EXPECT_STREQ( "H 3 /", expPanel( 4 )->getS( "layoutManual_h" ) ) << "six panels: 2 x 3";

	// Kept as the switch is written: from a button, another plot of the same
	// type restores rather than maximises.
	zMsgQueue( "type=Vek_MaximizePlot plotType=0 id=1 buttonName=maxButton1" );
	frames( 2 );
	zMsgQueue( "type=Vek_MaximizePlot plotType=0 id=2 buttonName=maxButton2" );
	frames( 2 );
	EXPECT_EQ( 6u, shown().size() );
	// Without a button any id from 0 maximises.
	zMsgQueue( "type=Vek_MaximizePlot plotType=0 id=2" );
	frames( 2 );
	EXPECT_EQ( std::vector<int>{ 2 }, shown() );
}

TEST_F( Grid, SingleSwitches ) {
	experiments( 3 );
	plotsLayout();
	// On with no selected experiment: the restore it queues switches it off again.
	select( "plotSingleExp", 1 );
	zMsgQueue( "type=Vek_PlotSingle plotSingleExp=1" );
	frames( 3 );
	EXPECT_EQ( 1, deliveredWith( { "type=Vek_MaximizePlot", "plotType=-1", "id=-1" } ) );
	EXPECT_EQ( 0, projectOptions.getI( "ExperimentEditorPlotSingle", -1 ) );
	EXPECT_EQ( 0, ZUI::zuiFindByName( "plotSingleExp" )->getI( "selected", -1 ) );
	EXPECT_EQ( 3u, shown().size() );

	// With experiment 1 selected: only it, and the data switch goes off.
	experimentSelected = 1;
	select( "plotSingleExp", 1 );
	select( "plotSingleData", 1 );
	projectOptions.putI( "DataRepoPlotSingle", 1 );
	zMsgQueue( "type=Vek_PlotSingle plotSingleExp=1" );
	frames( 3 );
	EXPECT_EQ( std::vector<int>{ 1 }, shown() );
	EXPECT_EQ( 1, projectOptions.getI( "ExperimentEditorPlotSingle", -1 ) );
	EXPECT_EQ( 0, projectOptions.getI( "DataRepoPlotSingle", -1 ) );
	EXPECT_EQ( 0, ZUI::zuiFindByName( "plotSingleData" )->getI( "selected", -1 ) );
	EXPECT_EQ( expId( 1 ), projectOptions.getI( "maximizePlotId", -1 ) );

	// The same value again changes nothing; off restores the grid.
	delivered.clear();
	zMsgQueue( "type=Vek_PlotSingle plotSingleExp=1" );
	frames( 2 );
	EXPECT_EQ( 0, deliveredWith( { "type=Vek_MaximizePlot" } ) );
	select( "plotSingleExp", 0 );
	zMsgQueue( "type=Vek_PlotSingle plotSingleExp=0" );
	frames( 3 );
	EXPECT_EQ( 3u, shown().size() );
	EXPECT_EQ( -1, projectOptions.getI( "maximizePlotId", 0 ) );
}

TEST_F( Grid, AClosedGroupReleasesItsMaximisedPlot ) {
	experiments( 2 );
	zMsgQueue( "type=Vek_MaximizePlot plotType=0 id=%d", expId( 1 ) );
	frames( 2 );
	EXPECT_EQ( std::vector<int>{ 1 }, shown() );
	select( "toggleExperimentEditor", 0 );
	delivered.clear();
	zMsgQueue( "type=Vek_PlotsLayout" );
	frames( 3 );
	EXPECT_EQ( 1, deliveredWith( { "type=Vek_MaximizePlot", "plotType=-1", "id=-1" } ) );
	EXPECT_EQ( -1, projectOptions.getI( "maximizePlotId", 0 ) );
	select( "toggleExperimentEditor", 1 );
	plotsLayout();
	EXPECT_EQ( 2u, shown().size() );

	// A maximised plot that matches no panel empties the grid: the layout lets it go.
	maximized( 0, 99 );
	plotsLayout();
	EXPECT_FALSE( projectOptions.has( "maximizePlotId" ) );
	EXPECT_EQ( 2u, shown().size() );
}

TEST_F( Grid, FramesShowTheSelectedExperiment ) {
	experiments( 3 );
	experimentSelected = 2;
	experimentPlotsUpdateFrameColor();
	for ( int i = 0; i < 3; i++ )
		EXPECT_STREQ( i == 2 ? "expFrameSelected" : "expFrameNormal",
		              expPanel( i )->headChild->getS( "panelColor" ) );
}

// ---------------------------------------------------------------- the real check

// The interface file's "Single plot" checks with two experiments' plot
// panels in the plot area. A check reports its state when it is drawn:
// report() does what its drawing does.
class SingleCheck : public ModelPanelTree {
  public:
	void SetUp() override {
		ModelPanelTree::SetUp();
		experimentSelected = -1;
		bDisplayChiscape = 0;
		ZUI* area = find( "pluginPanel" );
		ASSERT_NE( nullptr, area );
		for ( int i = 0; i < 2; i++ ) {
			kSystem.newExperiment();
			ZUI* panel = make<ZUI>( ZTmpStr( "Vek_ExperimentPlotPanel%d", i ), area, "ZUIPanel" );
			ZUI* frame = make<ZUI>( nullptr, panel, "ZUIPanel" );
			ZUI* plot = make<ZUI>( ZTmpStr( "Vek_ExperimentPlot%d", i ), frame, "ZUIPanel" );
			make<ZUI>( nullptr, plot, "ZUIPanel" )->putS( "text", ">" );
		}
		find( "toggleExperimentEditor" )->putI( "selected", 1 );
		plotsLayout();
		// Each check has reported its state once, as at its first drawing.
		report( "plotSingleExp" );
		report( "plotSingleData" );
		settle();
	}
	void TearDown() override {
		experimentSelected = -1;
		ModelPanelTree::TearDown();
	}
	static ZUIButton* check( const char* name ) { return (ZUIButton*)find( name ); }
	static void report( const char* name ) { check( name )->checkSendSelectedMsg(); }
	// The queued messages handled, and those they queue, until none is left.
	void settle() { frames( 4 ); }
	static std::vector<int> shown() {
		std::vector<int> out;
		for ( int i = 0; i < kSystem.experiments.count; i++ )
			if ( !find( (const char*)ZTmpStr( "Vek_ExperimentPlotPanel%d", i ) )->hidden ) out.push_back( i );
		return out;
	}
	static int selected( const char* name ) { return find( name )->getI( "selected", -1 ); }
};

// Ticking the check with the second experiment selected shows that
// experiment's plot alone (maximised) and clears the repository's single
// view; unticking restores the grid of both.
TEST_F( SingleCheck, TickedShowsTheSelectedExperimentAloneAndUntickedTheGrid ) {
	ASSERT_EQ( ( std::vector<int>{ 0, 1 } ), shown() );
	experimentSelected = 1;
	find( "plotSingleData" )->putI( "selected", 1 );
	projectOptions.putI( "DataRepoPlotSingle", 1 );
	report( "plotSingleData" );
	settle();
	delivered.clear();

	click( check( "plotSingleExp" ) );
	ASSERT_EQ( 1, selected( "plotSingleExp" ) );
	report( "plotSingleExp" );
	settle();
	EXPECT_EQ( 1, deliveredWith( { "type=Vek_PlotSingle", "plotSingleExp=1" } ) );
	EXPECT_EQ( std::vector<int>{ 1 }, shown() );
	EXPECT_EQ( 1, projectOptions.getI( "ExperimentEditorPlotSingle", -1 ) );
	EXPECT_EQ( kSystem.experiments.items[1]->id, projectOptions.getI( "maximizePlotId", -1 ) );
	EXPECT_EQ( 0, projectOptions.getI( "maximizePlotType", -1 ) );
	EXPECT_EQ( 0, selected( "plotSingleData" ) ) << "the repository's single view goes off";
	EXPECT_EQ( 0, projectOptions.getI( "DataRepoPlotSingle", -1 ) );
	EXPECT_EQ( 1, selected( "plotSingleExp" ) ) << "the check stays ticked";
	report( "plotSingleData" );
	settle();
	EXPECT_EQ( std::vector<int>{ 1 }, shown() ) << "the data check's report of its change undoes nothing";

	// Another experiment selected: it takes the single view.
	zMsgQueue( "type=Vek_ExperimentSelect expNum=0" );
	settle();
	EXPECT_EQ( std::vector<int>{ 0 }, shown() );

	delivered.clear();
	click( check( "plotSingleExp" ) );
	report( "plotSingleExp" );
	settle();
	EXPECT_EQ( 1, deliveredWith( { "type=Vek_PlotSingle", "plotSingleExp=0" } ) );
	EXPECT_EQ( ( std::vector<int>{ 0, 1 } ), shown() );
	EXPECT_EQ( 0, projectOptions.getI( "ExperimentEditorPlotSingle", -1 ) );
	EXPECT_EQ( -1, projectOptions.getI( "maximizePlotId", 0 ) );
}

// The project's options gather the check's state before a save, and an
// opened project's state ticks it: its report at the next drawing keeps the
// single view it restored.
TEST_F( SingleCheck, TheChoiceIsStoredAndRestored ) {
	experimentSelected = 1;
	click( check( "plotSingleExp" ) );
	report( "plotSingleExp" );
	settle();
	syncProjectOptionsToUIState();
	EXPECT_EQ( 1, projectOptions.getI( "ExperimentEditorPlotSingle", -1 ) );

	// As an opened project stands: its options, the check set from them.
	click( check( "plotSingleExp" ) );
	report( "plotSingleExp" );
	settle();
	ASSERT_EQ( ( std::vector<int>{ 0, 1 } ), shown() );
	projectOptions.putI( "ExperimentEditorPlotSingle", 1 );
	projectOptions.putI( "maximizePlotId", kSystem.experiments.items[1]->id );
	projectOptions.putI( "maximizePlotType", 0 );
	syncUIToModelState();
	settle();
	EXPECT_EQ( 1, selected( "plotSingleExp" ) );
	report( "plotSingleExp" );
	settle();
	plotsLayout();
	EXPECT_EQ( std::vector<int>{ 1 }, shown() );
	EXPECT_EQ( 1, selected( "plotSingleExp" ) );
	EXPECT_EQ( 1, projectOptions.getI( "ExperimentEditorPlotSingle", -1 ) );
}

} // namespace
