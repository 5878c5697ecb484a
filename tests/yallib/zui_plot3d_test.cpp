// ZUIPlot3d without pixels: the viewpoint buttons, view-mode angles and
// their reset, the box and its scene extents (logarithmic z, constant data),
// legend tick values, the animation steps and keys, "animSync" handed on
// once, and an iconic plot ignoring everything.
#include "zuifixture.h"

#include "zmousemsg_glfw.h"
#include "zui_plot3d.h"

#include <gtest/gtest.h>

#include <math.h>

#include <memory>
#include <string>

ZUI_TEST_CLASSES()

namespace {

class ZUIPlot3dTest : public ZUITree {
  public:
	// A 200 × 100 plot at the origin, with goal equal to position, so pointer positions map
	// directly onto it.
	ZUIPlot3d* plot( const char* name = "plot3d" ) {
		ZUIPlot3d* p = make<ZUIPlot3d>( name, nullptr, "ZUIPlot3d" );
		p->x = p->goalX = 0, p->y = p->goalY = 0;
		p->w = 200, p->h = 100;
		return p;
	}
	// Sets the global pointer position that key and click handling read to decide whether the
	// pointer is over a plot.
	void mouseAt( int mx, int my ) { zMouseMsgX = mx, zMouseMsgY = my; }
	// Puts the pointer back at the origin so later tests do not inherit a position.
	void TearDown() override {
		mouseAt( 0, 0 );
		ZUITree::TearDown();
	}
};

} // namespace

TEST_F( ZUIPlot3dTest, DefaultsAndViewpointButtons ) {
	std::unique_ptr<ZUIPlot3d> bare( new ZUIPlot3d() );
	EXPECT_EQ( 77, bare->viewpoint.rotateButton ) << "construction sets M and R";
	EXPECT_EQ( 82, bare->viewpoint.translateButton );

	// Made through a description, so factoryInit runs and sets the defaults checked below.
	ZUI::zuiExecute( ":p = ZUIPlot3d\n" );
	ZUIPlot3d* p = (ZUIPlot3d*)ZUI::zuiFindByName( "p" );
	ASSERT_TRUE( p );
	EXPECT_STREQ( "ZUIPlot3d", p->getS( "class" ) );
	EXPECT_EQ( 'L', p->viewpoint.rotateButton ) << "factoryInit turns with the left button";
	EXPECT_EQ( 'R', p->viewpoint.translateButton );
	EXPECT_FLOAT_EQ( 22.5f, p->angleX );
	EXPECT_FLOAT_EQ( -45.f, p->angleY );
	EXPECT_FLOAT_EQ( -1, p->getF( "z0" ) );
	EXPECT_FLOAT_EQ( 1, p->getF( "y1" ) );
	EXPECT_EQ( 1, p->getI( "drawQuads" ) );
	EXPECT_EQ( 1, p->getI( "clipMessagesToBounds" ) );
	EXPECT_STREQ( "0x80808080", p->getS( "quadColor" ) );
	float w = 0, h = 0;
	// Offered 500 in every direction, the plot asks for 100 × 100.
	p->layoutQueryNonContainer( 500, 500, 500, 500, w, h, 1 );
	EXPECT_EQ( 100.f, w );
	EXPECT_EQ( 100.f, h );
}

TEST_F( ZUIPlot3dTest, ViewModeAnglesAndReset ) {
	struct Case {
		int mode;
		float ax, ay;
	};
	// Mode 0 gives 22.5, -45; mode 1 gives 0, -90; mode 2 gives 0, 0; an unknown mode, 7, leaves
	// the passed-in 5, 6 unchanged.
	const Case cases[] = { { 0, 22.5f, -45.f }, { 1, 0, -90.f }, { 2, 0, 0 }, { 7, 5.f, 6.f } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.mode );
		float ax = 5, ay = 6;
		ZUIPlot3d::getAnglesForViewmode( c.mode, ax, ay );
		EXPECT_FLOAT_EQ( c.ax, ax );
		EXPECT_FLOAT_EQ( c.ay, ay );
	}
	ZUIPlot3d* p = plot();
	p->viewpoint.scale = 3;
	p->putI( "viewmode", 1 );
	deliverTo( p, "type=ZUIPlot_Reset" );
	EXPECT_FLOAT_EQ( 0, p->angleX );
	EXPECT_FLOAT_EQ( -90, p->angleY );
	EXPECT_FLOAT_EQ( 1, p->viewpoint.scale ) << "the reset message resets the viewpoint";

	// A right click needs all three modifiers.
	p->putI( "viewmode", 2 );
	// Shift and ctrl without alt leave angleY at -90.
	deliverTo( p, "type=ZUIMouseClickOn dir=D which=R shift=1 ctrl=1" );
	EXPECT_FLOAT_EQ( -90, p->angleY );
	// With viewmode 2, a middle press holding shift, ctrl and alt applies that mode's angles, so
	// angleY becomes 0.
	deliverTo( p, "type=ZUIMouseClickOn dir=D which=M shift=1 ctrl=1 alt=1" );
	EXPECT_FLOAT_EQ( 0, p->angleY );
}

TEST_F( ZUIPlot3dTest, LegendTickValues ) {
	struct Case {
		float v0, v1, first, step, count;
	};
	// Worked cases: 0..0.95 gives ticks 0 to 0.9 in steps of 0.1, ten of them; 0.15..1 starts at
	// 0.2, with nine ticks up to 1.0; -100..250 gives -100, 0, 100, 200; 10..35 gives 10, 20, 30.
	const Case cases[] = {
	    { 0, 0.95f, 0, 0.1f, 10 },   { 0, 5, 0, 1, 6 },           { -2, 3, -2, 1, 6 },
	    { 0.15f, 1, 0.2f, 0.1f, 9 }, { -100, 250, -100, 100, 4 }, { 10, 35, 10, 10, 3 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( testing::Message() << c.v0 << ".." << c.v1 );
		float first, step, count;
		ZUIPlot3d::legendTickValues( c.v0, c.v1, first, step, count );
		EXPECT_NEAR( c.first, first, 1e-5 );
		EXPECT_NEAR( c.step, step, 1e-6 );
		EXPECT_FLOAT_EQ( c.count, count );
	}
}

TEST_F( ZUIPlot3dTest, BoxAndSceneExtents ) {
	ZUIPlot3d* p = plot();
	FVec3 c, half, s;
	float l, r, b, t, n, f;
	// The default box is -1..1 on each axis, so a border of 0.75 of the half size 1 gives left
	// -1.75 and top 1.75.
	p->getSceneScaledDimsWithBorder( c, half, s, l, r, 0.75f, b, t, n, f );
	EXPECT_FLOAT_EQ( 1, s.x );
	EXPECT_FLOAT_EQ( -1.75f, l );
	EXPECT_FLOAT_EQ( 1.75f, t );

	// A box of 0..4 by 0..1 by 0..2 becomes a cube of half size 2.
	p->putF( "x0", 0 ), p->putF( "x1", 4 ), p->putF( "y0", 0 ), p->putF( "y1", 1 );
	p->putF( "z0", 0 ), p->putF( "z1", 2 );
	// Scales of 1, 4 and 2 bring each axis to a width of 4 (half size 2); the border is 0.25 * 2 =
	// 0.5 in scaled units, so left is -0.5, right 4.5, bottom 4 * (0 - 0.125), top 4 * (1 + 0.125)
	// and far 2 * (2 + 0.25).
	p->getSceneScaledDimsWithBorder( c, half, s, l, r, 0.25f, b, t, n, f );
	EXPECT_FLOAT_EQ( 1, s.x );
	EXPECT_FLOAT_EQ( 4, s.y );
	EXPECT_FLOAT_EQ( 2, s.z );
	EXPECT_FLOAT_EQ( -0.5f, l );
	EXPECT_FLOAT_EQ( 4.5f, r );
	EXPECT_FLOAT_EQ( 4 * -0.125f, b );
	EXPECT_FLOAT_EQ( 4 * 1.125f, t );
	EXPECT_FLOAT_EQ( 2 * 2.25f, f );
	// Unscaled, a border of 0.5 * 2 = 1 is divided by each axis's scale: 1 in x, so left 0 - 1,
	// and 0.25 in y, so top 1 + 0.25.
	p->getSceneDimsWithBorder( c, half, l, r, 0.5f, b, t, n, f );
	EXPECT_FLOAT_EQ( 2 - 3, l );
	EXPECT_FLOAT_EQ( 0.5f + 0.75f, t );

	// A logarithmic z from 0 to 1000 runs over exponents -2 to 3.
	p->putI( "plotLogZ", 1 );
	p->putF( "z0", 0 ), p->putF( "z1", 1000 );
	float lo[3], hi[3];
	EXPECT_EQ( 1, p->getBox( lo, hi ) );
	EXPECT_FLOAT_EQ( -2, lo[2] );
	EXPECT_FLOAT_EQ( 3, hi[2] );
	p->putF( "z0", 0 ), p->putF( "z1", 0.01f );
	p->getBox( lo, hi );
	EXPECT_FLOAT_EQ( -3, lo[2] ) << "one decade below a top under 1e-1";
	// From 10 to 1e5, the exponents 1 and 5 are taken as they are.
	p->putF( "z0", 10 ), p->putF( "z1", 1e5f );
	p->getBox( lo, hi );
	EXPECT_FLOAT_EQ( 1, lo[2] );
	EXPECT_FLOAT_EQ( 5, hi[2] );

	// Constant data and reversed ranges are ordered and widened.
	p->putI( "plotLogZ", 0 );
	// Constant x at 4 is widened to 2..6, constant y at 0 to ±5e-7, and the reversed z, 3..-2, is
	// put in order as -2..3.
	p->putF( "x0", 4 ), p->putF( "x1", 4 );
	p->putF( "y0", 0 ), p->putF( "y1", 0 );
	p->putF( "z0", 3 ), p->putF( "z1", -2 );
	EXPECT_EQ( 1, p->getBox( lo, hi ) );
	EXPECT_FLOAT_EQ( 2, lo[0] );
	EXPECT_FLOAT_EQ( 6, hi[0] );
	EXPECT_FLOAT_EQ( -5e-7f, lo[1] );
	EXPECT_FLOAT_EQ( 5e-7f, hi[1] );
	EXPECT_FLOAT_EQ( -2, lo[2] );
	EXPECT_FLOAT_EQ( 3, hi[2] );
	// A NaN bound makes getBox return 0.
	p->putF( "z1", NAN );
	EXPECT_EQ( 0, p->getBox( lo, hi ) );
}

TEST_F( ZUIPlot3dTest, StepAnimationWraps ) {
	ZUIPlot3d* p = plot();
	p->putI( "numFrames", 4 );
	// Rows are {start, step, result}: a result past the last frame lands on 0 and one below 0
	// lands on the last frame, so 1 + 5 = 6 gives 0 rather than 6 mod 4 = 2, and 2 - 7 = -5 gives
	// 3.
	const int steps[][3] = { { 0, 1, 1 },  { 3, 1, 0 }, { 0, -1, 3 },
	                         { 2, -1, 1 }, { 1, 5, 0 }, { 2, -7, 3 } };
	for ( auto& s : steps ) {
		p->putI( "frameIndex", s[0] );
		p->stepAnimation( s[1] );
		EXPECT_EQ( s[2], p->getI( "frameIndex" ) ) << s[0] << " + " << s[1];
	}
}

TEST_F( ZUIPlot3dTest, AnimationKeys ) {
	ZUIPlot3d* p = plot();
	p->putI( "numFrames", 5 );
	struct Case {
		const char* key;
		int from, to;
	};
	// With 5 frames, up goes to 0 and down to 4; left and right step by one and wrap as
	// stepAnimation does, so left from 9 reaches 8 and gives 0, and right from -5 reaches -4 and
	// gives 4.
	const Case cases[] = {
	    { "up", 3, 0 },    { "down", 1, 4 },  { "left", 0, 4 },  { "left", 3, 2 },   { "left", 9, 0 },
	    { "left", -3, 4 }, { "right", 4, 0 }, { "right", 2, 3 }, { "right", -5, 4 }, { "right", -1, 0 },
	};
	// (50, 50) lies inside the 200 × 100 plot, which frame keys require.
	mouseAt( 50, 50 );
	for ( const Case& c : cases ) {
		SCOPED_TRACE( testing::Message() << c.key << " from " << c.from );
		p->putI( "frameIndex", c.from );
		EXPECT_EQ( 1, deliverTo( p, ( std::string( "type=KeyDown which=" ) + c.key ).c_str() ) );
		EXPECT_EQ( c.to, p->getI( "frameIndex" ) );
	}
	// ctrl_p toggles freezeAnim on and off.
	deliverTo( p, "type=KeyDown which=ctrl_p" );
	EXPECT_EQ( 1, p->getI( "freezeAnim" ) );
	deliverTo( p, "type=KeyDown which=ctrl_p" );
	EXPECT_EQ( 0, p->getI( "freezeAnim" ) );

	// Not with shift held, not with the mouse outside, not for other keys.
	p->putI( "frameIndex", 2 );
	// Shift with an arrow is left to the viewpoint; frameIndex stays 2, as checked below.
	deliverTo( p, "type=KeyDown which=up shift=1" ); // the viewpoint's arrow keys
	EXPECT_EQ( 0, deliverTo( p, "type=KeyDown which=x" ) );
	// x 250 lies beyond the plot's width of 200.
	mouseAt( 250, 50 );
	EXPECT_EQ( 0, deliverTo( p, "type=KeyDown which=up" ) );
	EXPECT_EQ( 2, p->getI( "frameIndex" ) );
	// A synchronised key is taken with the mouse anywhere.
	EXPECT_EQ( 1, deliverTo( p, "type=KeyDown which=up animSync=1" ) );
	EXPECT_EQ( 0, p->getI( "frameIndex" ) );
}

namespace {
// The plot that passOn forwards synchronised messages to; animCalls counts the callback calls.
ZUIPlot3d* animPartner = nullptr;
int animCalls = 0;
// Installed as a's animCallback; it receives the message marked animSync=1 and hands it to the
// partner, never back to the plot that sent it.
void passOn( ZUIPlot3d* from, ZHashTable* msg ) {
	animCalls++;
	EXPECT_EQ( 1, msg->getI( "animSync", 0 ) );
	if ( animPartner && animPartner != from ) animPartner->handleMsg( msg );
}
void passBack( ZUIPlot3d*, ZHashTable* ) {
	animCalls += 100; // never called: the synchronised message stops at the partner
}
} // namespace

TEST_F( ZUIPlot3dTest, AnimSyncIsHandedOnOnce ) {
	ZUIPlot3d* a = plot( "a" );
	ZUIPlot3d* b = plot( "b" );
	// b gets the key although the pointer is not over it, because a synchronised key is taken
	// anywhere.
	b->x = b->goalX = 500; // the mouse is not over b
	a->putI( "numFrames", 5 ), b->putI( "numFrames", 5 );
	a->putP( "animCallback", (void*)passOn );
	b->putP( "animCallback", (void*)passBack );
	animPartner = b;
	animCalls = 0;
	mouseAt( 50, 50 );
	EXPECT_EQ( 1, deliverTo( a, "type=KeyDown which=right" ) );
	EXPECT_EQ( 1, a->getI( "frameIndex" ) );
	EXPECT_EQ( 1, b->getI( "frameIndex" ) );
	// One call: b steps with the synchronised message but does not call its own callback.
	EXPECT_EQ( 1, animCalls );
	animPartner = nullptr;
}

TEST_F( ZUIPlot3dTest, ClickReportsInPixelsAndIconicPlotsIgnoreEverything ) {
	ZUIPlot3d* p = plot();
	p->putS( "sendMsgOnLClick", "type=Plot3dClick" );
	p->putI( "numFrames", 5 );
	mouseAt( 30, 40 );
	// The viewpoint consumes a left press with shift, yet sendMsgOnLClick is still queued with the
	// pointer's pixel position and the modifier flags.
	EXPECT_EQ( 1, deliverTo( p, "type=ZUIMouseClickOn dir=D which=L shift=1" ) ) << "the viewpoint takes it";
	frame( 1.0 );
	EXPECT_EQ( 1, deliveredWith( { "type=Plot3dClick", "x=30", "y=40", "shift=1", "ctrl=0", "alt=0" } ) );

	ZUIPlot3d* q = plot( "icon" );
	q->putI( "isIconic", 1 );
	q->putS( "sendMsgOnLClick", "type=IconClick" );
	q->putI( "numFrames", 5 );
	q->putI( "frameIndex", 2 );
	q->putI( "viewmode", 1 );
	// An iconic plot returns 0 for presses, keys and resets, so frameIndex stays 2 and angleX
	// keeps 22.5, although view mode 1 would set it to 0.
	EXPECT_EQ( 0, deliverTo( q, "type=ZUIMouseClickOn dir=D which=L" ) );
	EXPECT_EQ( 0, deliverTo( q, "type=KeyDown which=up" ) );
	EXPECT_EQ( 0, deliverTo( q, "type=ZUIPlot_Reset" ) );
	frame( 2.0 );
	EXPECT_EQ( 0, deliveredWith( { "type=IconClick" } ) );
	EXPECT_EQ( 2, q->getI( "frameIndex" ) );
	EXPECT_FLOAT_EQ( 22.5f, q->angleX );
}
