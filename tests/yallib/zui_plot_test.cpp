// ZUIPlot without pixels: the data window on linear and logarithmic axes with
// pan and zoom, the mouse mapping as the inverse of the window, click, drag
// and release reports with their modifiers, box zoom and its undo, and the
// wheel only inside the plot.
#include "zuifixture.h"

#include "zmousemsg_glfw.h"
#include "zui_plot.h"

#include <gtest/gtest.h>

#include <math.h>

#include <string>

ZUI_TEST_CLASSES()

namespace {

// Callers own the returned table and must delete it; its initial size of 16 is only a starting
// capacity for the decoded key=value pairs.
ZHashTable* msgOf( const char* text ) {
	ZHashTable* m = new ZHashTable( 16 );
	m->putEncoded( text );
	return m;
}
// Delivers the message to the plot; 1 when it was used.
int deliver( ZUI* z, const char* text ) {
	// Decodes the text, lets the widget handle it, then reads the "__used__" key the handler may
	// set, defaulting to 0 when it is absent.
	ZHashTable* m = msgOf( text );
	z->handleMsg( m );
	int used = m->getI( "__used__", 0 );
	delete m;
	return used;
}

class ZUIPlotTest : public ZUITree {
  public:
	// The plot has no parent and sits at the origin. The default 200 x 100 size gives the
	// defaults' units per pixel of 2 / 200 = 0.01 in x and 2 / 100 = 0.02 in y, which the cases
	// below rely on.
	ZUIPlot* plot( float w = 200, float h = 100 ) {
		ZUIPlot* p = make<ZUIPlot>( "plot", nullptr, "ZUIPlot" );
		p->x = p->goalX = 0, p->y = p->goalY = 0;
		p->w = w, p->h = h;
		return p;
	}
	// The delivered reports of the given type, decoded.
	std::vector<ZHashTable*> reports;
	// Frees the tables decoded by the previous call before refilling, so the returned pointers
	// stay valid only until the next call or TearDown. A report is kept when its delivered text
	// contains "type=" followed by the given name.
	std::vector<ZHashTable*> reportsOf( const char* type ) {
		for ( ZHashTable* r : reports )
			delete r;
		reports.clear();
		std::string want = std::string( "type=" ) + type;
		for ( const std::string& d : delivered )
			if ( d.find( want ) != std::string::npos ) reports.push_back( msgOf( d.c_str() ) );
		return reports;
	}
	// Frees the last decoded reports before the fixture's own teardown.
	void TearDown() override {
		for ( ZHashTable* r : reports )
			delete r;
		ZUITree::TearDown();
	}
};

} // namespace

TEST_F( ZUIPlotTest, IsMadeFromADescriptionWithItsDefaults ) {
	ZUI::zuiExecute( ":p = ZUIPlot\n" );
	ZUI* p = ZUI::zuiFindByName( "p" );
	ASSERT_TRUE( p );
	EXPECT_STREQ( "ZUIPlot", p->getS( "class" ) );
	EXPECT_FLOAT_EQ( -1, p->getF( "x0" ) );
	EXPECT_FLOAT_EQ( 1, p->getF( "y1" ) );
	EXPECT_FLOAT_EQ( 1, p->getF( "scaleX" ) );
	EXPECT_EQ( 1, p->getI( "permitTransY" ) );
	EXPECT_EQ( 1, p->getI( "permitScaleX" ) );
	float w = 0, h = 0;
	// A plot with no size of its own is expected to ask for 100 x 100 here.
	p->layoutQueryNonContainer( 500, 500, 500, 500, w, h, 1 );
	EXPECT_EQ( 100.f, w );
	EXPECT_EQ( 100.f, h );
}

// Windows and the mapping of pixels to data: each case sets properties on a
// 200 x 100 plot and names the window and three mapped pixels (exponents on
// logarithmic axes).
TEST_F( ZUIPlotTest, WindowsAndTheirMouseMapping ) {
	struct Case {
		const char* what;
		const char* props;
		double x0, x1, y0, y1; // the visible window
		float px, py;          // a pixel
		double mx, my;         // its data coordinates (exponents)
	};
	// Worked case "zoom and pan": scaleX=2 widens -1..1 to -2..2, which is 0.02 units per pixel.
	// transX=50 then shifts the window by -1, giving -3..1, so pixel 150 maps to -3 + 150 * 0.02 =
	// 0.
	const Case cases[] = {
	    { "defaults", "", -1, 1, -1, 1, 100, 50, 0, 0 },
	    { "defaults, corner", "", -1, 1, -1, 1, 0, 0, -1, -1 },
	    { "linear range", "x0=0 x1=10 y0=5 y1=7", 0, 10, 5, 7, 20, 25, 1, 5.5 },
	    { "pan 10 right", "transX=10", -1.1, 0.9, -1, 1, 100, 50, -0.1, 0 },
	    { "pan both", "transX=-20 transY=25", -0.8, 1.2, -1.5, 0.5, 0, 0, -0.8, -1.5 },
	    { "zoom", "scaleX=2 scaleY=0.5", -2, 2, -0.5, 0.5, 150, 75, 1, 0.25 },
	    { "zoom and pan", "scaleX=2 transX=50", -3, 1, -1, 1, 150, 50, 0, 0 },
	    { "log x", "plotLogX=1 minLogscaleExponentX=-3 x1=1000", -3, 3, -1, 1, 100, 50, 0, 0 },
	    { "log x scaled", "plotLogX=1 minLogscaleExponentX=-3 x1=10 scaleX=100", -3, 3, -1, 1, 200, 0, 3,
	      -1 },
	    { "log x flat top widened", "plotLogX=1 minLogscaleExponentX=2 x1=10", 2, 3, -1, 1, 100, 50, 2.5, 0 },
	    { "log x top 0", "plotLogX=1 minLogscaleExponentX=-2 x1=0", -2, 0, -1, 1, 50, 50, -1.5, 0 },
	    { "log y ceiling", "plotLogY=1 minLogscaleExponentY=-1 y1=500", -1, 1, -1, 3, 100, 50, 0, 1 },
	    { "log y panned", "plotLogY=1 y1=100 transY=50", -1, 1, -1, 1, 100, 50, 0, 0 },
	    { "zero x span widened", "x0=4 x1=4", 2, 6, -1, 1, 50, 50, 3, 0 },
	    { "zero x span at 0", "x0=0 x1=0", -5e-7, 5e-7, -1, 1, 200, 50, 5e-7, 0 },
	    { "zero y span", "y0=3 y1=3", -1, 1, 3, 3.01, 100, 100, 0, 3.01 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ZUIPlot* p = plot();
		ZHashTable props;
		props.putEncoded( c.props );
		// Every property is stored as text; empty hash slots return no key and are skipped.
		for ( int i = 0; i < props.size; i++ )
			if ( const char* k = props.getKey( i ) ) p->putS( k, props.getValS( i ) );
		ZUIPlotWindow win;
		p->computeWindow( win );
		EXPECT_EQ( 1, win.drawable );
		EXPECT_NEAR( c.x0, win.win0[0], 1e-6 );
		EXPECT_NEAR( c.x1, win.win1[0], 1e-6 );
		EXPECT_NEAR( c.y0, win.win0[1], 1e-6 );
		EXPECT_NEAR( c.y1, win.win1[1], 1e-6 );
		// Units per pixel are the window span over the pixel size. For "log x" that is (3 - -3) /
		// 200 = 0.03 in exponents per pixel.
		EXPECT_NEAR( ( c.x1 - c.x0 ) / 200, win.upp[0], 1e-9 );
		EXPECT_NEAR( ( c.y1 - c.y0 ) / 100, win.upp[1], 1e-9 );
		EXPECT_NEAR( c.mx, p->mapCoordX( c.px, 1 ), 1e-6 );
		EXPECT_NEAR( c.my, p->mapCoordY( c.py, 1 ), 1e-6 );
		// The mapping is the inverse of the drawn window at both edges.
		EXPECT_NEAR( win.win0[0], p->mapCoordX( 0, 1 ), 1e-9 );
		EXPECT_NEAR( win.win1[0], p->mapCoordX( 200, 1 ), 1e-9 );
		EXPECT_NEAR( win.win0[1], p->mapCoordY( 0, 1 ), 1e-9 );
		EXPECT_NEAR( win.win1[1], p->mapCoordY( 100, 1 ), 1e-9 );
		// The plot is removed each pass so the next case starts from a fresh plot with default
		// properties.
		p->die();
		ZUI::zuiGarbageCollect();
	}
}

TEST_F( ZUIPlotTest, LogarithmicAxesMapToValuesUnlessExponentsAreAsked ) {
	ZUIPlot* p = plot();
	p->putI( "plotLogX", 1 );
	p->putD( "minLogscaleExponentX", -3 );
	p->putF( "x1", 1000 );
	// A second argument of 0 turns exponents back into values. Pixel 100 lies at exponent -3 + 100
	// * 0.03 = 0, so it maps to 1; pixel 100 / 3 lies at exponent -2, so it maps to 0.01.
	EXPECT_NEAR( 1.0, p->mapCoordX( 100, 0 ), 1e-9 );
	EXPECT_NEAR( 1000.0, p->mapCoordX( 200, 0 ), 1e-6 );
	EXPECT_NEAR( 0.01, p->mapCoordX( 100.f / 3.f, 0 ), 1e-9 );
	EXPECT_NEAR( 0.0, p->mapCoordY( 50, 0 ), 1e-9 ) << "the linear y axis is unchanged";
}

TEST_F( ZUIPlotTest, APlotWithoutAreaOrFiniteWindowIsNotDrawableAndMapsToTheLowEnd ) {
	ZUIPlot* p = plot( 0, 100 );
	p->putF( "x0", 2 );
	p->putF( "x1", 5 );
	ZUIPlotWindow win;
	p->computeWindow( win );
	EXPECT_EQ( 0, win.drawable );
	// With no width, any pixel maps to the low end of the range, here x0 = 2.
	EXPECT_DOUBLE_EQ( 2.0, p->mapCoordX( 30, 1 ) );
	p->w = 100, p->h = -5;
	p->computeWindow( win );
	EXPECT_EQ( 0, win.drawable );
	// A negative height does the same on y, giving the default y0 of -1.
	EXPECT_DOUBLE_EQ( -1.0, p->mapCoordY( 30, 1 ) );
	p->h = 100;
	p->putI( "plotLogY", 1 );
	p->putF( "y1", -10 ); // the log of a negative top is not finite
	p->computeWindow( win );
	EXPECT_EQ( 0, win.drawable );
	p->putI( "plotLogY", 0 );
	p->putF( "y1", INFINITY );
	p->computeWindow( win );
	EXPECT_EQ( 0, win.drawable );
}

TEST_F( ZUIPlotTest, LeftClickReportsDataCoordinatesWithModifiers ) {
	ZUIPlot* p = plot();
	p->putS( "sendMsgOnLClick", "type=PlotClick" );
	// Pixel (100, 50) is the centre of the default window, so the report below carries (0, 0).
	EXPECT_EQ( 1, deliver( p, "type=ZUIMouseClickOn dir=D which=L localX=100 localY=50 shift=1 alt=1" ) );
	EXPECT_FALSE( p->has( "dragStartX" ) ) << "no drag without dragOnLClick or boxZoom";
	// The reports are read only after a frame has run.
	frame( 1.0 );
	auto r = reportsOf( "PlotClick" );
	ASSERT_EQ( 1u, r.size() );
	EXPECT_DOUBLE_EQ( 0, r[0]->getD( "x" ) );
	EXPECT_DOUBLE_EQ( 0, r[0]->getD( "y" ) );
	EXPECT_EQ( 1, r[0]->getI( "shift" ) );
	EXPECT_EQ( 0, r[0]->getI( "ctrl" ) );
	EXPECT_EQ( 1, r[0]->getI( "alt" ) );
	EXPECT_STREQ( "plot", r[0]->getS( "fromZUI" ) );

	// Without the key nothing is reported; dragOnLClick starts a drag.
	ZUIPlot* q = make<ZUIPlot>( "q", nullptr, "ZUIPlot" );
	q->w = 200, q->h = 100;
	q->putI( "dragOnLClick", 1 );
	EXPECT_EQ( 1, deliver( q, "type=ZUIMouseClickOn dir=D which=L localX=10 localY=20" ) );
	EXPECT_FLOAT_EQ( 10, q->getF( "dragStartX" ) );
	EXPECT_FLOAT_EQ( 20, q->getF( "dragStartY" ) );
}

TEST_F( ZUIPlotTest, RightClickReportsOnlyWithAModifierAndDragsAsAsked ) {
	ZUIPlot* p = plot();
	p->putS( "sendMsgOnRClick", "type=PlotRClick" );
	// A plain right click is used but starts a pan instead of reporting.
	EXPECT_EQ( 1, deliver( p, "type=ZUIMouseClickOn dir=D which=R localX=50 localY=50" ) );
	EXPECT_TRUE( p->has( "dragStartX" ) ) << "a plain right click starts a pan";
	frame( 1.0 );
	EXPECT_EQ( 0u, reportsOf( "PlotRClick" ).size() );

	ZUIPlot* q = make<ZUIPlot>( "q", nullptr, "ZUIPlot" );
	q->w = 200, q->h = 100;
	q->putS( "sendMsgOnRClick", "type=PlotRClick" );
	// With ctrl held the right click reports instead: pixel 50 gives -1 + 50 * 0.01 = -0.5, and no
	// drag starts without dragOnRClick.
	EXPECT_EQ( 1, deliver( q, "type=ZUIMouseClickOn dir=D which=R localX=50 localY=50 ctrl=1" ) );
	EXPECT_FALSE( q->has( "dragStartX" ) ) << "no drag without dragOnRClick";
	q->putI( "dragOnRClick", 1 );
	// The middle button with shift also reports through sendMsgOnRClick (x = 0.5 at pixel 150),
	// and now starts a drag because dragOnRClick is set.
	deliver( q, "type=ZUIMouseClickOn dir=D which=M localX=150 localY=50 shift=1" );
	EXPECT_FLOAT_EQ( 150, q->getF( "dragStartX" ) );
	frame( 2.0 );
	auto r = reportsOf( "PlotRClick" );
	ASSERT_EQ( 2u, r.size() );
	EXPECT_DOUBLE_EQ( -0.5, r[0]->getD( "x" ) );
	EXPECT_EQ( 1, r[0]->getI( "ctrl" ) );
	EXPECT_DOUBLE_EQ( 0.5, r[1]->getD( "x" ) );
	EXPECT_EQ( 1, r[1]->getI( "shift" ) );
}

TEST_F( ZUIPlotTest, RightDragPansAndTheClickFollows ) {
	ZUIPlot* p = plot();
	p->putS( "sendMsgOnLClick", "type=PlotClick" );
	deliver( p, "type=ZUIMouseClickOn dir=D which=R localX=100 localY=50" );
	// Dragging from (100, 50) to (110, 45) adds the pixel deltas +10 and -5 to transX and transY.
	EXPECT_EQ( 1, deliver( p, "type=ZUIExclusiveMouseDrag r=1 localX=110 localY=45" ) );
	EXPECT_FLOAT_EQ( 10, p->getF( "transX" ) );
	EXPECT_FLOAT_EQ( -5, p->getF( "transY" ) );
	EXPECT_EQ( 1, deliver( p, "type=ZUIMouseReleaseDrag" ) );
	deliver( p, "type=ZUIMouseClickOn dir=D which=L localX=100 localY=50" );
	frame( 1.0 );
	auto r = reportsOf( "PlotClick" );
	ASSERT_EQ( 1u, r.size() );
	// The pan shifts the window by -10 * 0.01 in x and +5 * 0.02 in y, so the centre pixel now
	// maps to (-0.1, 0.1).
	EXPECT_NEAR( -10 * ( 2.0 / 200 ), r[0]->getD( "x" ), 1e-9 );
	EXPECT_NEAR( 5 * ( 2.0 / 100 ), r[0]->getD( "y" ), 1e-9 );

	// Panning is refused per axis.
	p->putI( "permitTransY", 0 );
	deliver( p, "type=ZUIMouseClickOn dir=D which=R localX=0 localY=0" );
	deliver( p, "type=ZUIExclusiveMouseDrag r=1 localX=5 localY=30" );
	// The drag from (0, 0) to (5, 30) adds 5 to transX (10 + 5 = 15), while transY keeps -5
	// because permitTransY is 0.
	EXPECT_FLOAT_EQ( 15, p->getF( "transX" ) );
	EXPECT_FLOAT_EQ( -5, p->getF( "transY" ) );
}

TEST_F( ZUIPlotTest, MiddleDragZoomsAndDragReportsAreSent ) {
	ZUIPlot* p = plot();
	p->putS( "sendMsgOnDrag", "type=PlotDrag" );
	p->putS( "sendMsgOnDragRelease", "type=PlotRelease" );
	p->putI( "permitScaleY", 0 );
	deliver( p, "type=ZUIMouseClickOn dir=D which=M localX=100 localY=50" );
	EXPECT_EQ( 1, deliver( p, "type=ZUIExclusiveMouseDrag m=1 localX=150 localY=0" ) );
	// Moving 50 pixels right from the drag start gives scaleX = exp(-1); scaleY stays 1 because
	// permitScaleY is 0.
	EXPECT_NEAR( exp( -1.0 ), p->getF( "scaleX" ), 1e-6 );
	EXPECT_FLOAT_EQ( 1, p->getF( "scaleY" ) );
	deliver( p, "type=ZUIExclusiveMouseDrag m=1 localX=50 localY=0" );
	EXPECT_NEAR( exp( 1.0 ), p->getF( "scaleX" ), 1e-5 ) << "measured from the start of the drag";
	EXPECT_EQ( 1, deliver( p, "type=ZUIMouseReleaseDrag localX=200 localY=100" ) );
	frame( 1.0 );
	EXPECT_EQ( 2u, reportsOf( "PlotDrag" ).size() );
	auto r = reportsOf( "PlotRelease" );
	ASSERT_EQ( 1u, r.size() );
	// At scaleX = e the window spans -e..e, so release pixel 200 reports x = e. With scaleY at 1,
	// pixel 100 reports y = 1.
	EXPECT_NEAR( exp( 1.0 ), r[0]->getD( "x" ), 1e-5 );
	EXPECT_NEAR( 1, r[0]->getD( "y" ), 1e-9 );
}

TEST_F( ZUIPlotTest, BoxZoomAndItsUndo ) {
	ZUIPlot* p = plot();
	p->putI( "boxZoom", 1 );
	p->putF( "transX", 20 );
	// Each drag must end with the release removing the current drag point; the lambda checks that
	// as well as the zoom itself.
	auto drag = [&]( float sx, float sy, float ex, float ey ) {
		deliver( p, ( "type=ZUIMouseClickOn dir=D which=L localX=" + std::to_string( sx ) +
		              " localY=" + std::to_string( sy ) )
		                .c_str() );
		deliver( p, ( "type=ZUIExclusiveMouseDrag l=1 localX=" + std::to_string( ex ) +
		              " localY=" + std::to_string( ey ) )
		                .c_str() );
		EXPECT_TRUE( p->has( "dragCurrentX" ) );
		deliver( p, "type=ZUIMouseReleaseDrag" );
		EXPECT_FALSE( p->has( "dragCurrentX" ) );
		EXPECT_FALSE( p->has( "dragCurrentY" ) );
	};
	// A box of zero width or height changes nothing.
	drag( 50, 20, 50, 80 );
	drag( 50, 20, 120, 20 );
	// Neither empty box moved the window or cleared the pan, and neither saved the extents for
	// undo.
	EXPECT_FLOAT_EQ( -1, p->getF( "x0" ) );
	EXPECT_FLOAT_EQ( 20, p->getF( "transX" ) );
	EXPECT_FALSE( p->has( "boxZoomCachedExtents" ) );

	// Dragged from upper right to lower left: the sides are ordered.
	drag( 170, 75, 70, 25 );
	EXPECT_FLOAT_EQ( -0.5, p->getF( "x0" ) );
	EXPECT_FLOAT_EQ( 0.5, p->getF( "x1" ) );
	EXPECT_FLOAT_EQ( -0.5, p->getF( "y0" ) );
	EXPECT_FLOAT_EQ( 0.5, p->getF( "y1" ) );
	EXPECT_FALSE( p->has( "transX" ) );
	EXPECT_EQ( 1, p->getI( "boxZoomCachedExtents" ) );

	p->putF( "scaleY", 3 );
	// scaleY=3 makes y -1.5..1.5 and x stays -0.5..0.5 at 0.005 units per pixel. The box 0..100
	// then gives x -0.5..0 and y -1.5..1.5, and scaleY goes back to 1.
	drag( 0, 0, 100, 100 ); // a second zoom keeps the first saved window
	EXPECT_FLOAT_EQ( -0.5, p->getF( "x0" ) );
	EXPECT_FLOAT_EQ( 0, p->getF( "x1" ) );
	EXPECT_FLOAT_EQ( -1.5, p->getF( "y0" ) );
	EXPECT_FLOAT_EQ( 1.5, p->getF( "y1" ) );
	EXPECT_FLOAT_EQ( 1, p->getF( "scaleY" ) );

	// "ctrl_w" with the mouse outside does nothing; inside it restores.
	zMouseMsgX = 300, zMouseMsgY = 50;
	deliver( p, "type=KeyDown which=ctrl_w" );
	EXPECT_FLOAT_EQ( -0.5, p->getF( "x0" ) );
	zMouseMsgX = 100, zMouseMsgY = 50;
	p->putF( "transY", 7 );
	// The undo restores -1..1, the extents saved before the first zoom rather than the panned
	// -1.2..0.8, and it clears both pans and resets the scale.
	deliver( p, "type=KeyDown which=ctrl_w" );
	EXPECT_FLOAT_EQ( -1, p->getF( "x0" ) );
	EXPECT_FLOAT_EQ( 1, p->getF( "x1" ) );
	EXPECT_FLOAT_EQ( -1, p->getF( "y0" ) );
	EXPECT_FLOAT_EQ( 1, p->getF( "y1" ) );
	EXPECT_FLOAT_EQ( 1, p->getF( "scaleY" ) );
	EXPECT_FALSE( p->has( "transX" ) );
	EXPECT_FALSE( p->has( "transY" ) );

	// The saved window stays: zoom again, and "ctrl_w" returns to it again.
	drag( 0, 0, 100, 50 );
	EXPECT_FLOAT_EQ( 0, p->getF( "x1" ) );
	deliver( p, "type=KeyDown which=ctrl_w" );
	EXPECT_FLOAT_EQ( 1, p->getF( "x1" ) );
	// The mouse position is global, so it is reset here to keep it from leaking into other tests.
	zMouseMsgX = zMouseMsgY = 0;
}

TEST_F( ZUIPlotTest, BoxZoomOnALogarithmicAxisStoresValues ) {
	ZUIPlot* p = plot();
	p->putI( "boxZoom", 1 );
	p->putI( "plotLogX", 1 );
	p->putD( "minLogscaleExponentX", -3 );
	p->putF( "x1", 1000 );
	deliver( p, "type=ZUIMouseClickOn dir=D which=L localX=100 localY=0" );
	deliver( p, "type=ZUIExclusiveMouseDrag l=1 localX=200 localY=100" );
	deliver( p, "type=ZUIMouseReleaseDrag" );
	// The exponent window is -3..3, so pixels 100 and 200 lie at exponents 0 and 3. The box stores
	// the values 1 and 1000 rather than the exponents.
	EXPECT_NEAR( 1, p->getF( "x0" ), 1e-5 );
	EXPECT_NEAR( 1000, p->getF( "x1" ), 1e-2 );
}

TEST_F( ZUIPlotTest, WheelZoomsOnlyInsideThePlot ) {
	ZUIPlot* p = plot();
	p->x = p->goalX = 50; // the plot covers window x 50 .. 250
	// The wheel's x and y are window coordinates; x 20 lies left of the plot, so the message is
	// not used and nothing changes.
	EXPECT_EQ( 0, deliver( p, "type=Key which=wheelforward x=20 y=50" ) );
	EXPECT_FLOAT_EQ( 1, p->getF( "scaleX" ) );
	EXPECT_EQ( 1, deliver( p, "type=Key which=wheelforward x=60 y=50" ) );
	// Forward multiplies both scales by 1.1.
	EXPECT_FLOAT_EQ( 1.1f, p->getF( "scaleX" ) );
	EXPECT_FLOAT_EQ( 1.1f, p->getF( "scaleY" ) );
	p->putI( "permitScaleX", 0 );
	// "." multiplies only the permitted axes by 0.9.
	EXPECT_EQ( 1, deliver( p, "type=Key which=. x=60 y=50" ) );
	EXPECT_FLOAT_EQ( 1.1f, p->getF( "scaleX" ) );
	EXPECT_FLOAT_EQ( 1.1f * 0.9f, p->getF( "scaleY" ) );
	// (249, 99) is still inside, and "," multiplies by 1.1 again.
	EXPECT_EQ( 1, deliver( p, "type=Key which=, x=249 y=99" ) );
	EXPECT_FLOAT_EQ( 1.1f * 0.9f * 1.1f, p->getF( "scaleY" ) );
	// y = 100 is already outside the 100-pixel height. A key that is neither a wheel nor "." or
	// "," is not used.
	EXPECT_EQ( 0, deliver( p, "type=Key which=wheelbackward x=60 y=100" ) );
	EXPECT_EQ( 0, deliver( p, "type=Key which=a x=60 y=50" ) );
}
