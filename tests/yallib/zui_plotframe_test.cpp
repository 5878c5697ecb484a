// The plot containers without pixels: the classes made by name, a frame's
// plot placed inside its legends, addPlot and add3dPlot ids and keys, the
// children by index, the square, row and column layouts evaluated to
// rectangles in an 800 x 600 panel, a layout of the caller's own, the layout
// message queued on "ZUIReshape", and mouse messages reaching the process-wide
// viewpoint only without the option "chiscapeCompact".
#include "zuifixture.h"

#include "zhostglobals.h"
#include "zmousemsg_glfw.h"
#include "zui_plotframe.h"
#include "zviewpoint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

// One expected placement, in the same x, y, w, h order as the widget's own members that the layout
// writes.
struct Rect {
	float x, y, w, h;
};

// Each edge gets its own float comparison, so a failure names the member that moved; the expected
// value goes first so gtest reports it as the expected side.
void expectRect( const Rect& want, ZUI* z ) {
	EXPECT_FLOAT_EQ( want.x, z->x );
	EXPECT_FLOAT_EQ( want.y, z->y );
	EXPECT_FLOAT_EQ( want.w, z->w );
	EXPECT_FLOAT_EQ( want.h, z->h );
}

// Callbacks that do nothing; the tests only compare their addresses with what the panel stores
// under "unrangedCallback" and "userRender".
void noPlot( int ) {}
void noView( ZUI3d*, int, void* ) {}

// Every panel the caller's layout function is called with, in call order; SetUp clears it so each
// test counts from zero.
std::vector<ZUIMultiPlots*> layoutCalls;
// Stored as "userLayout" to stand in for the built-in layouts, so the test can see whether and
// with what it was called.
void ownLayout( ZUIMultiPlots* p ) {
	layoutCalls.push_back( p );
}

class ZUIPlotFrameTest : public ZUITree {
  public:
	// Makes a parentless multi-plot panel at the origin, with the goal position set to match; the
	// default 800 x 600 is the size the layout cases below are worked out in.
	ZUIMultiPlots* panel( const char* name = "views", float w = 800, float h = 600 ) {
		ZUIMultiPlots* p = make<ZUIMultiPlots>( name, nullptr, "ZUIMultiPlots" );
		p->x = p->goalX = 0, p->y = p->goalY = 0;
		p->w = w, p->h = h;
		return p;
	}
	// "chiscapeCompact" and the viewpoint are process-wide, so each test starts with the option
	// cleared and the viewpoint reset; otherwise an earlier case's scale or option would change
	// which messages reach it.
	void SetUp() override {
		ZUITree::SetUp();
		layoutCalls.clear();
		options.putS( "chiscapeCompact", nullptr );
		zviewpointReset();
	}
	// Right clicks in these tests may leave an exclusive drag with the input layer; cancelling it
	// keeps the next test's clicks routed normally.
	void TearDown() override {
		options.putS( "chiscapeCompact", nullptr );
		zMouseMsgCancelExclusiveDrag();
		zviewpointReset();
		ZUITree::TearDown();
	}
};

} // namespace

TEST_F( ZUIPlotFrameTest, ClassesAreMadeByNameAsPanels ) {
	// Description-language text that makes one widget of each class by name at the top level.
	ZUI::zuiExecute( ":f = ZUIPlotFrame\n:d = ZUI3d\n:m = ZUIMultiPlots\n" );
	const char* const names[] = { "f", "d", "m" };
	const char* const classes[] = { "ZUIPlotFrame", "ZUI3d", "ZUIMultiPlots" };
	for ( int i = 0; i < 3; i++ ) {
		SCOPED_TRACE( classes[i] );
		ZUI* z = ZUI::zuiFindByName( names[i] );
		ASSERT_TRUE( z );
		EXPECT_STREQ( classes[i], z->getS( "class" ) );
		// The factory's superclass table must name ZUIPanel for each class, and the dynamic_cast
		// checks that the object really derives from it.
		EXPECT_STREQ( "ZUIPanel", ZUI::factoryTableSuperclass->getS( classes[i], "" ) );
		EXPECT_TRUE( dynamic_cast<ZUIPanel*>( z ) );
	}
	ZUIPlotFrame* f = dynamic_cast<ZUIPlotFrame*>( ZUI::zuiFindByName( "f" ) );
	ASSERT_TRUE( f );
	ASSERT_TRUE( f->headChild ) << "a frame is made with its plot";
	EXPECT_STREQ( "ZUIPlot", f->headChild->getS( "class" ) );
	EXPECT_EQ( f->headChild, f->getPlot() );
	EXPECT_EQ( 1, f->childCount() );
	// A frame made by name has its plot but no standard legend; addPlot is the path that sets that
	// flag, as the next test checks.
	EXPECT_EQ( 0, f->getI( "standardLegend" ) ) << "only addPlot asks for the legends";
	// Unlike the frame, a 3-D view and a multi-plot panel start with no children.
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "d" )->headChild );
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "m" )->headChild );
}

// The plot sits right of the y legend and above the x legend, and is 1.2
// legend sizes (integer part) smaller than the frame.
TEST_F( ZUIPlotFrameTest, SetLegendPlacesThePlotInsideTheLegends ) {
	// xh is the x legend's height and yw the y legend's width. Worked example for the first case:
	// x = yw = 30, y = xh = 30, w = 300 - int(1.2 * 30) = 264, h = 200 - int(1.2 * 30) = 164. In
	// the third case, w = 300 - int(6) = 294 and h = 200 - int(18) = 182.
	struct Case {
		int xh, yw;
		Rect plot; // in a 300 x 200 frame
	};
	const Case cases[] = {
	    { 30, 30, { 30, 30, 264, 164 } },
	    { 20, 0, { 0, 20, 300, 176 } },
	    { 15, 5, { 5, 15, 294, 182 } },
	    { 0, 0, { 0, 0, 300, 200 } },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( testing::Message() << c.xh << " " << c.yw );
		// Each case builds a fresh frame and destroys and collects it at the end, so the name
		// "frame" is free again for the next case.
		ZUIPlotFrame* f = make<ZUIPlotFrame>( "frame", nullptr, "ZUIPlotFrame" );
		f->setLegend( "time (s)", "signal", true, c.xh, c.yw );
		EXPECT_STREQ( "time (s)", f->getS( "xlegend" ) );
		EXPECT_STREQ( "signal", f->getS( "ylegend" ) );
		EXPECT_EQ( 1, f->getI( "yVertical" ) );
		EXPECT_EQ( c.xh, f->getI( "xLegendHeight" ) );
		EXPECT_EQ( c.yw, f->getI( "yLegendWidth" ) );
		f->w = 300, f->h = 200;
		// The layout marks the plot as manually placed and gives it the rectangle inside the
		// legends.
		f->layout( 300, 200 );
		EXPECT_EQ( 1, f->headChild->layoutManual );
		expectRect( c.plot, f->headChild );
		f->die();
		ZUI::zuiGarbageCollect();
	}
	// No legend texts: both stored empty.
	ZUIPlotFrame* f = make<ZUIPlotFrame>( "frame", nullptr, "ZUIPlotFrame" );
	// Null texts with a false vertical flag; the defaults "absent" and 7 below fail if the keys
	// were not stored at all.
	f->setLegend( nullptr, nullptr, false, 10, 10 );
	EXPECT_STREQ( "", f->getS( "xlegend", "absent" ) );
	EXPECT_STREQ( "", f->getS( "ylegend", "absent" ) );
	EXPECT_EQ( 0, f->getI( "yVertical", 7 ) );
}

TEST_F( ZUIPlotFrameTest, AddPlotNumbersThePlotsAndSetsTheirKeys ) {
	ZUIMultiPlots* p = panel();
	for ( int i = 1; i <= 10; i++ ) {
		// The same arguments on every call: the plot's userid counts 1, 2, 3 and so on in attach
		// order, and each new frame goes after the ones already there.
		ZUIPlotFrame* f = p->addPlot( noPlot, "k+1", "chi2", true, 20, 25 );
		ASSERT_TRUE( f );
		EXPECT_EQ( p, f->parent );
		EXPECT_EQ( f, p->getPlotFrame( i - 1 ) ) << "attached last";
		ZUIPlot* plot = f->getPlot();
		ASSERT_TRUE( plot );
		EXPECT_EQ( i, plot->getI( "userid" ) );
	}
	ZUIPlotFrame* f = p->getPlotFrame( 0 );
	EXPECT_EQ( 1, f->getI( "standardLegend" ) );
	EXPECT_STREQ( "k+1", f->getS( "xlegend" ) );
	EXPECT_STREQ( "chi2", f->getS( "ylegend" ) );
	EXPECT_EQ( 20, f->getI( "xLegendHeight" ) );
	EXPECT_EQ( 25, f->getI( "yLegendWidth" ) );
	ZUIPlot* plot = f->getPlot();
	// addPlot stores the given function as the unranged callback and leaves the ranged one unset.
	EXPECT_EQ( (void*)noPlot, plot->getp( "unrangedCallback" ) );
	EXPECT_EQ( nullptr, plot->getp( "rangedCallback" ) );
	// Each plot colour key holds the name of a palette entry rather than a colour, so the value is
	// looked up only when the plot draws.
	const char* const colours[][2] = {
	    { "gridLegendColor", "plotLegendColor" }, { "gridAxisColor", "plotAxisColor" },
	    { "gridMajorColor", "plotMajorColor" },   { "gridMinorColor", "plotMinorColor" },
	    { "panelColor", "plotBackground" },
	};
	for ( const auto& c : colours )
		EXPECT_STREQ( c[1], plot->getS( c[0] ) ) << c[0];
	// Registered palette colours reach the plot's drawing.
	ZUI::colorPaletteHash.putU( "plotBackground", 0x102030ffu );
	EXPECT_EQ( 0x102030ffu, plot->getColorI( "panelColor" ) );
	ZUI::colorPaletteHash.putS( "plotBackground", nullptr );
}

TEST_F( ZUIPlotFrameTest, Add3dPlotNumbersTheViewsAndKeepsTheirData ) {
	ZUIMultiPlots* p = panel();
	int data[3] = { 0, 0, 0 };
	for ( int i = 0; i < 3; i++ ) {
		// Every view gets its own data pointer, and the last argument overwrites the panel's
		// "padding" on each call, so after call i it holds 20 + i.
		ZUI3d* v = p->add3dPlot( noView, &data[i], 20 + i );
		ASSERT_TRUE( v );
		EXPECT_EQ( v, p->getZUI3d( i ) );
		EXPECT_EQ( i + 1, v->getI( "userid" ) );
		EXPECT_EQ( (void*)noView, v->getp( "userRender" ) );
		EXPECT_EQ( (void*)&data[i], v->getp( "userData" ) );
		EXPECT_EQ( 20 + i, p->getI( "padding" ) );
	}
}

// Indexes count all of the panel's children in order; a lookup returns null past the end, for a
// negative index, or when the child there is of the other kind.
TEST_F( ZUIPlotFrameTest, ChildrenByIndexEndWithNull ) {
	ZUIMultiPlots* p = panel();
	EXPECT_EQ( nullptr, p->getPlotFrame( 0 ) ) << "an empty panel";
	EXPECT_EQ( nullptr, p->getZUI3d( 0 ) );
	ZUIPlotFrame* a = p->addPlot( noPlot, "a", "", false, 15, 15 );
	ZUIPlotFrame* b = p->addPlot( noPlot, "b", "", false, 15, 15 );
	EXPECT_EQ( a, p->getPlotFrame( 0 ) );
	EXPECT_EQ( b, p->getPlotFrame( 1 ) );
	EXPECT_EQ( nullptr, p->getPlotFrame( 2 ) );
	EXPECT_EQ( nullptr, p->getPlotFrame( 1000 ) );
	EXPECT_EQ( nullptr, p->getPlotFrame( -1 ) );
	EXPECT_EQ( nullptr, p->getZUI3d( 0 ) ) << "a frame is no 3-D view";
	ZUI3d* v = p->add3dPlot( noView, nullptr, 0 );
	// The view is the third child (index 2) after the two frames, so getZUI3d and getPlotFrame
	// share one index space.
	EXPECT_EQ( v, p->getZUI3d( 2 ) );
	EXPECT_EQ( nullptr, p->getPlotFrame( 2 ) ) << "a 3-D view is no frame";
}

TEST_F( ZUIPlotFrameTest, SetLegendOfThePanelKeepsOnlyTheYLegend ) {
	ZUIMultiPlots* p = panel();
	// The panel's setLegend takes the same argument order as the frame's, but it stores only the y
	// text, under "yLegend" with a capital L, together with the width.
	p->setLegend( "x", "normalized rates", true, 50 );
	EXPECT_STREQ( "normalized rates", p->getS( "yLegend" ) );
	EXPECT_EQ( 50, p->getI( "yLegendWidth" ) );
	EXPECT_FALSE( p->has( "xLegend" ) );
	EXPECT_FALSE( p->has( "xlegend" ) );
	EXPECT_FALSE( p->has( "yVertical" ) );
}

// Each layout evaluated by the panel's own layout pass in 800 x 600.
TEST_F( ZUIPlotFrameTest, LayoutsGiveTheRectanglesOfTheirCells ) {
	// Each case gives the panel's properties as encoded text, a number of frames and each frame's
	// expected rectangle. Square layouts fill rows from the highest y downwards, while the column
	// starts at y 0. Example, square of 5: 2 columns 400 wide and 3 rows 200 apart (y 400, 200,
	// 0), each cell 190 high, which is 10 short of its row pitch.
	struct Case {
		const char* what;
		const char* props;
		int n;
		std::vector<Rect> cells;
	};
	const Case cases[] = {
	    { "square of 1: 1 x 1", "squareLayout=1", 1, { { 0, 0, 800, 590 } } },
	    { "square of 3: 2 columns, 2 rows",
	      "squareLayout=1",
	      3,
	      { { 0, 300, 400, 290 }, { 400, 300, 400, 290 }, { 0, 0, 400, 290 } } },
	    { "square of 4 with a legend",
	      "squareLayout=1 yLegendWidth=30",
	      4,
	      { { 30, 300, 385, 290 }, { 415, 300, 385, 290 }, { 30, 0, 385, 290 }, { 415, 0, 385, 290 } } },
	    { "square of 5: 2 columns, 3 rows",
	      "squareLayout=1",
	      5,
	      { { 0, 400, 400, 190 },
	        { 400, 400, 400, 190 },
	        { 0, 200, 400, 190 },
	        { 400, 200, 400, 190 },
	        { 0, 0, 400, 190 } } },
	    { "square wins over vertical", "squareLayout=1 verticalLayout=1", 1, { { 0, 0, 800, 590 } } },
	    { "row of 3", "padding=5", 3, { { 0, 0, 251, 600 }, { 256, 0, 251, 600 }, { 512, 0, 251, 600 } } },
	    { "row of 2 with a legend",
	      "padding=20 yLegendWidth=40",
	      2,
	      { { 40, 0, 370, 600 }, { 430, 0, 370, 600 } } },
	    { "column of 3",
	      "verticalLayout=1 padding=4 yLegendWidth=50",
	      3,
	      { { 50, 0, 740, 196 }, { 50, 200, 740, 196 }, { 50, 400, 740, 196 } } },
	    { "column of 1", "verticalLayout=1", 1, { { 0, 0, 790, 600 } } },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ZUIMultiPlots* p = panel();
		ZHashTable props;
		// The properties are decoded into a table and copied onto the panel as strings, so the
		// numbers reach the layout as text, the way a description would set them.
		props.putEncoded( c.props );
		for ( int i = 0; i < props.size; i++ )
			if ( const char* k = props.getKey( i ) ) p->putS( k, props.getValS( i ) );
		for ( int i = 0; i < c.n; i++ )
			p->addPlot( noPlot, "p", "", false, 15, 15 );
		// layoutPlots chooses each frame's manual rectangle and layout() applies it; the expected
		// x, y, w, h are read only after both have run.
		p->layoutPlots();
		p->layout( 800, 600 );
		ASSERT_EQ( c.n, (int)c.cells.size() );
		for ( int i = 0; i < c.n; i++ ) {
			SCOPED_TRACE( i );
			ZUI* child = p->getPlotFrame( i );
			EXPECT_EQ( 1, child->layoutManual );
			expectRect( c.cells[i], child );
		}
		p->die();
		ZUI::zuiGarbageCollect();
	}
}

// A row or a column in a panel smaller than its legend room and its
// plots' margins: every cell lies in the panel, none has a negative size.
TEST_F( ZUIPlotFrameTest, APanelTooSmallGivesItsCellsNoNegativeRoom ) {
	struct Case {
		const char* what;
		const char* props;
		float w, h;
		// The rectangle is read back from the "layoutManual_*" properties that layoutPlots writes,
		// with no layout pass in between.
		std::vector<Rect> cells; // x, y, w, h as the layout sets them
	} cases[] = {
	    { "column 16 wide, legend room 50",
	      "verticalLayout=1 yLegendWidth=50",
	      16,
	      480,
	      { { 16, 0, 0, 480 } } },
	    { "row of 2, 8 wide", "", 8, 158, { { 0, 0, 0, 158 }, { 0, 0, 0, 158 } } },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ZUIMultiPlots* p = panel( "views", c.w, c.h );
		ZHashTable props;
		props.putEncoded( c.props );
		for ( int i = 0; i < props.size; i++ )
			if ( const char* k = props.getKey( i ) ) p->putS( k, props.getValS( i ) );
		for ( size_t i = 0; i < c.cells.size(); i++ )
			p->addPlot( noPlot, "p", "", false, 15, 15 );
		p->layoutPlots();
		for ( size_t i = 0; i < c.cells.size(); i++ ) {
			SCOPED_TRACE( i );
			ZUI* f = p->getPlotFrame( (int)i );
			// Case one: a 16-wide column with 50 of legend room gets x 16 and width 0, not a
			// negative width. Case two: both cells of the 8-wide row get x 0 and width 0.
			EXPECT_EQ( (int)c.cells[i].x, f->getI( "layoutManual_x" ) );
			EXPECT_EQ( (int)c.cells[i].y, f->getI( "layoutManual_y" ) );
			EXPECT_EQ( (int)c.cells[i].w, f->getI( "layoutManual_w" ) );
			EXPECT_EQ( (int)c.cells[i].h, f->getI( "layoutManual_h" ) );
		}
		p->die();
		ZUI::zuiGarbageCollect();
	}
}

// The frame takes the square cell of 800 x 590, and its plot, inside 30-wide legends, gets 800 -
// 36 = 764 by 590 - 36 = 554, offset 30 on both axes.
TEST_F( ZUIPlotFrameTest, FramesInALayoutPlaceTheirPlots ) {
	ZUIMultiPlots* p = panel();
	p->putI( "squareLayout", 1 );
	p->addPlot( noPlot, "a", "b", true, 30, 30 );
	p->layoutPlots();
	p->layout( 800, 600 );
	ZUIPlotFrame* f = p->getPlotFrame( 0 );
	expectRect( { 0, 0, 800, 590 }, f );
	expectRect( { 30, 30, 764, 554 }, f->getPlot() );
}

TEST_F( ZUIPlotFrameTest, AnOwnLayoutReplacesTheBuiltInOnes ) {
	ZUIMultiPlots* p = panel();
	// The function pointer is stored under "userLayout"; squareLayout is set as well to show that
	// the caller's layout wins over a built-in one.
	p->putP( "userLayout", (void*)ownLayout );
	p->putI( "squareLayout", 1 );
	p->layoutPlots();
	EXPECT_TRUE( layoutCalls.empty() ) << "nothing to lay out in an empty panel";
	// Two children are added so there is something to lay out; the call count must then be one
	// call for the whole panel, not one per child.
	p->add3dPlot( noView, nullptr, 0 );
	p->add3dPlot( noView, nullptr, 0 );
	p->layoutPlots();
	ASSERT_EQ( 1u, layoutCalls.size() );
	EXPECT_EQ( p, layoutCalls[0] );
	EXPECT_EQ( 0, p->getZUI3d( 0 )->layoutManual ) << "the built-in layout did not run";
	// A text under the key is no layout.
	p->putS( "userLayout", "12345" );
	p->layoutPlots();
	EXPECT_EQ( 1u, layoutCalls.size() );
	EXPECT_EQ( 1, p->getZUI3d( 0 )->layoutManual );
}

// Absurd sizes and paddings (a description may set them) lay out without
// overflow or assertion.
TEST_F( ZUIPlotFrameTest, AbsurdSizesLayOutWithoutFault ) {
	// Each text overwrites one or two panel properties with an extreme or non-finite value. The
	// test passes if laying out three frames finishes; no rectangle is checked.
	const char* const cases[] = { "padding=2147483647", "padding=-2147483647 verticalLayout=1",
	                              "yLegendWidth=2147483647 squareLayout=1", "w=inf h=nan",
	                              "w=-5 h=-5 verticalLayout=1" };
	for ( const char* props : cases ) {
		SCOPED_TRACE( props );
		ZUIMultiPlots* p = panel();
		ZHashTable t;
		t.putEncoded( props );
		for ( int i = 0; i < t.size; i++ )
			if ( const char* k = t.getKey( i ) ) p->putS( k, t.getValS( i ) );
		for ( int i = 0; i < 3; i++ )
			p->addPlot( noPlot, "p", "", false, 15, 15 );
		p->layoutPlots();
		p->layout( 800, 600 );
		p->die();
		ZUI::zuiGarbageCollect();
	}
}

// "ZUIReshape" always queues the layout message for the next frame.
TEST_F( ZUIPlotFrameTest, ReshapeQueuesTheLayoutMessage ) {
	// Every case expects deliverTo to return 0, so the panel does not claim the reshape, while
	// exactly one layout message is still queued whatever the position, the compact option or the
	// viewpoint flag.
	struct Case {
		const char* what;
		const char* msg;
		int compact, useViewpoint;
	};
	const Case cases[] = {
	    { "no position", "type=ZUIReshape oldW=640 oldH=480 newW=800 newH=600", 0, 0 },
	    { "inside, with the viewpoint", "type=ZUIReshape localX=10 localY=10", 0, 1 },
	    { "outside", "type=ZUIReshape localX=-10 localY=10", 0, 1 },
	    { "compact", "type=ZUIReshape localX=10 localY=10", 1, 1 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ZUIMultiPlots* p = panel();
		options.putI( "chiscapeCompact", c.compact );
		p->putI( "useViewpoint", c.useViewpoint );
		EXPECT_EQ( 0, deliverTo( p, c.msg ) );
		// The dequeued table belongs to the test and is deleted here; a second dequeue must find
		// the queue empty.
		ZHashTable* m = zMsgDequeue();
		ASSERT_TRUE( m );
		EXPECT_STREQ( "Vek_chiscapeViewMode", m->getS( "type" ) );
		EXPECT_STREQ( "DisplayLayout", m->getS( "cmd" ) );
		EXPECT_STREQ( "views", m->getS( "fromZUI" ) );
		// "__countdown__" 1 is what holds the message back for one frame, as the next test shows
		// through the tree.
		EXPECT_EQ( 1, m->getI( "__countdown__" ) );
		delete m;
		EXPECT_EQ( nullptr, zMsgDequeue() ) << "one message";
		p->die();
		ZUI::zuiGarbageCollect();
	}
	// Other messages queue nothing.
	ZUIMultiPlots* p = panel();
	deliverTo( p, "type=ZUILayout" );
	deliverTo( p, "type=ZUIMouseClickOn dir=D which=L localX=5 localY=5" );
	EXPECT_EQ( nullptr, zMsgDequeue() );
}

// The window's reshape travels through the tree; the layout message it
// queues is held for one frame and arrives with the next.
TEST_F( ZUIPlotFrameTest, AWindowReshapeReachesThePanelThroughTheTree ) {
	// A container root a little smaller than the new window size; the panel is attached under it
	// so the reshape has a path down the tree.
	ZUI* root = make<ZUI>( "root" );
	root->container = 1;
	root->w = 640, root->h = 480;
	ZUIMultiPlots* p = panel();
	p->attachTo( root );
	p->layoutManual = 1;
	ZUI::zuiReshape( 800, 600 );
	frame( 1 );
	// After frame 1 the reshape has been delivered but the layout message it queued has not; frame
	// 2 delivers it with the panel's name as sender.
	EXPECT_EQ( 1, deliveredWith( { "type=ZUIReshape" } ) );
	EXPECT_EQ( 0, deliveredWith( { "type=Vek_chiscapeViewMode" } ) ) << "held one frame";
	frame( 2 );
	EXPECT_EQ( 1, deliveredWith( { "cmd=DisplayLayout", "fromZUI=views", "type=Vek_chiscapeViewMode" } ) );
}

// A shift-control-alt right click is the viewpoint's reset: it shows which
// messages reach the process-wide viewpoint.
TEST_F( ZUIPlotFrameTest, MouseMessagesReachTheViewpointOnlyWithoutCompact ) {
	// The test sets the viewpoint scale to 3 and uses the shift-control-alt right click that
	// resets the viewpoint: a scale back at 1 proves the click reached it.
	struct Case {
		const char* what;
		int compact, useViewpoint;
		float lx, ly;
		bool reaches;
	};
	// "above the panel" at ly = 600 misses, but the corner at 0, 0 hits, so a click is inside when
	// 0 <= local < size, with the far edge excluded.
	const Case cases[] = {
	    { "inside", 0, 1, 100, 100, true },
	    { "compact", 1, 1, 100, 100, false },
	    { "without the viewpoint", 0, 0, 100, 100, false },
	    { "left of the panel", 0, 1, -1, 100, false },
	    { "above the panel", 0, 1, 100, 600, false },
	    { "corner", 0, 1, 0, 0, true },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ZUIMultiPlots* p = panel();
		options.putI( "chiscapeCompact", c.compact );
		p->putI( "useViewpoint", c.useViewpoint );
		zviewpointScale = 3;
		std::string msg = "type=ZUIMouseClickOn dir=D which=R shift=1 ctrl=1 alt=1 x=5 y=5 localX=" +
		                  std::to_string( c.lx ) + " localY=" + std::to_string( c.ly );
		int used = deliverTo( p, msg.c_str() );
		EXPECT_EQ( c.reaches ? 1 : 0, used );
		EXPECT_FLOAT_EQ( c.reaches ? 1.f : 3.f, zviewpointScale );
		// Clears any exclusive drag the click may have started, so the next case starts without
		// one.
		zMouseMsgCancelExclusiveDrag();
		p->die();
		ZUI::zuiGarbageCollect();
	}
	// A message without a position never reaches the viewpoint.
	ZUIMultiPlots* p = panel();
	p->putI( "useViewpoint", 1 );
	zviewpointScale = 3;
	// A wheel key has no local position, so it cannot be placed inside the panel and the scale
	// stays 3.
	EXPECT_EQ( 0, deliverTo( p, "type=Key which=wheelforward on=1" ) );
	EXPECT_FLOAT_EQ( 3.f, zviewpointScale );
}

// Routed from the window: a click inside the panel turns the viewpoint
// unless "chiscapeCompact" is set.
TEST_F( ZUIPlotFrameTest, CompactKeepsRoutedClicksFromTheViewpoint ) {
	for ( int compact = 0; compact <= 1; compact++ ) {
		SCOPED_TRACE( compact );
		ZUI* root = make<ZUI>( "root" );
		root->container = 1;
		root->w = 640, root->h = 480;
		// A 300 x 200 panel at 100, 50: the click at x 150, y 60 falls inside it and the one at x
		// 50 falls left of it.
		ZUIMultiPlots* p = panel( "views", 300, 200 );
		p->attachTo( root );
		p->layoutManual = 1;
		p->x = p->goalX = 100, p->y = p->goalY = 50;
		p->putI( "useViewpoint", 1 );
		options.putI( "chiscapeCompact", compact );
		zviewpointScale = 3;
		::zMsgQueue( "type=MouseClick dir=D which=R shift=1 ctrl=1 alt=1 x=150 y=60" );
		frame( 1 );
		EXPECT_FLOAT_EQ( compact ? 3.f : 1.f, zviewpointScale );
		zMouseMsgCancelExclusiveDrag();
		// Outside the panel nothing reaches the viewpoint.
		zviewpointScale = 3;
		::zMsgQueue( "type=MouseClick dir=D which=R shift=1 ctrl=1 alt=1 x=50 y=60" );
		frame( 2 );
		EXPECT_FLOAT_EQ( 3.f, zviewpointScale );
		zMouseMsgCancelExclusiveDrag();
		reset();
	}
}

// The panel's own handling is left out: it neither scrolls, nor drags, nor
// sends its press message.
TEST_F( ZUIPlotFrameTest, ThePanelNeitherScrollsNorDrags ) {
	// A wheel key and a left and a right click: each one makes the plain panel act (return 1),
	// while the multi-plot panel returns 0.
	const char* const msgs[] = {
	    "type=Key which=wheelforward on=1",
	    "type=ZUIMouseClickOn dir=D which=L localX=5 localY=5 x=5 y=5",
	    "type=ZUIMouseClickOn dir=D which=R localX=5 localY=5 x=5 y=5",
	};
	for ( const char* text : msgs ) {
		SCOPED_TRACE( text );
		ZUIPanel* plain = make<ZUIPanel>( "plain", nullptr, "ZUIPanel" );
		ZUIMultiPlots* p = panel();
		// Both panels get the same scrolling, translation and press-message settings, so only the
		// class differs between them.
		for ( ZUI* z : { (ZUI*)plain, (ZUI*)p } ) {
			z->w = 800, z->h = 600;
			z->putI( "permitScrollY", 1 );
			z->putF( "maxScrollY", 100 );
			z->putI( "permitTranslate", 1 );
			z->putS( "sendMsg", "type=Pressed" );
		}
		EXPECT_EQ( 1, deliverTo( plain, text ) ) << "a plain panel acts";
		EXPECT_EQ( 0, deliverTo( p, text ) );
		// The multi-plot panel's scroll stays at 0 even with scrolling permitted and room to
		// scroll.
		EXPECT_FLOAT_EQ( 0, p->scrollY );
		zMouseMsgCancelExclusiveDrag();
		// Drops the "type=Pressed" message the plain panel may have queued, so it does not reach
		// the next case.
		drain();
		plain->die();
		p->die();
		ZUI::zuiGarbageCollect();
	}
}
