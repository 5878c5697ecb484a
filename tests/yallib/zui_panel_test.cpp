// ZUIPanel: a container; clicks (message, move, consumption), right-drag
// and wheel scrolling bounded by the home position, translation.
#include "zuifixture.h"

#include "zui_panel.h"

#include <gtest/gtest.h>

ZUI_TEST_CLASSES()

using ZUIPanelTest = ZUITree;

namespace {
// Builds a message from encoded "key=value" text; the caller deletes it.
ZHashTable* msgOf( const char* text ) {
	ZHashTable* m = new ZHashTable( 16 );
	m->putEncoded( text );
	return m;
}
void deliver( ZUI* z, const char* text ) {
	ZHashTable* m = msgOf( text );
	z->handleMsg( m );
	delete m;
}
// A handler that takes a message marks it with __used__; this returns that mark.
bool usedBy( ZUI* z, const char* text ) {
	ZHashTable* m = msgOf( text );
	z->handleMsg( m );
	bool used = m->getI( "__used__", 0 );
	delete m;
	return used;
}
} // namespace

TEST_F( ZUIPanelTest, IsAContainerMadeFromADescription ) {
	// In the description, ":p = ZUIPanel" makes a panel named p, and the braces hold its
	// properties and children, so c becomes a child of p.
	ZUI::zuiExecute( ":p = ZUIPanel\n{\npanelFrame = 7\n:c = ZUIPanel\n}\n" );
	ZUI* p = ZUI::zuiFindByName( "p" );
	ASSERT_TRUE( p );
	EXPECT_EQ( 1, p->container );
	EXPECT_STREQ( "ZUIPanel", p->getS( "class" ) );
	EXPECT_EQ( p, ZUI::zuiFindByName( "c" )->parent );
}

TEST_F( ZUIPanelTest, LeftPressSendsAndStartsTheMove ) {
	ZUIPanel* p = make<ZUIPanel>( "p", nullptr, "ZUIPanel" );
	p->putS( "sendMsg", "type=PanelClicked" );
	p->putI( "permitTranslate", 1 );
	// With permitTranslate set, a left press records the press position as the start of the move.
	EXPECT_TRUE( usedBy( p, "type=ZUIMouseClickOn dir=D which=L x=10 y=20" ) );
	EXPECT_FLOAT_EQ( 10.f, p->getF( "translateStartMouseX" ) );
	frame( 1.0 );
	EXPECT_EQ( 1, deliveredWith( { "type=PanelClicked", "fromZUI=p" } ) );

	// The drag to (15, 27) from the start (10, 20) moves the panel by 5 and 7.
	deliver( p, "type=ZUIExclusiveMouseDrag l=1 x=15 y=27" );
	EXPECT_FLOAT_EQ( 5.f, p->translateX );
	EXPECT_FLOAT_EQ( 7.f, p->translateY );
	// The start moved to 15 with the last drag, so going to 16 adds only 1.
	deliver( p, "type=ZUIExclusiveMouseDrag l=1 x=16 y=27" );
	EXPECT_FLOAT_EQ( 6.f, p->translateX ) << "the start moves with each drag";
	EXPECT_TRUE( usedBy( p, "type=ZUIMouseReleaseDrag" ) );
}

TEST_F( ZUIPanelTest, RightDragScrollsWithinHome ) {
	ZUIPanel* p = make<ZUIPanel>( "p", nullptr, "ZUIPanel" );
	p->putI( "permitScrollY", 1 );
	p->putF( "maxScrollY", 200 );
	p->putF( "scrollYHome", -100 );
	// A right press records the current scrollY, 0, as scrollStartY.
	EXPECT_TRUE( usedBy( p, "type=ZUIMouseClickOn dir=D which=R x=0 y=50" ) );
	EXPECT_FLOAT_EQ( 0.f, p->getF( "scrollStartY" ) );
	// Dragging from y 50 to y 80 scrolls by 30; dragging to -500 would reach -550, which is held
	// at scrollYHome, -100.
	deliver( p, "type=ZUIExclusiveMouseDrag r=1 x=0 y=80" );
	EXPECT_FLOAT_EQ( 30.f, p->scrollY );
	deliver( p, "type=ZUIExclusiveMouseDrag r=1 x=0 y=-500" );
	EXPECT_FLOAT_EQ( -100.f, p->scrollY ) << "never below home";

	// Without scrollable content a right press is not used.
	ZUIPanel* q = make<ZUIPanel>( "q", nullptr, "ZUIPanel" );
	q->putI( "permitScrollY", 1 );
	EXPECT_FALSE( usedBy( q, "type=ZUIMouseClickOn dir=D which=R x=0 y=50" ) );
}

TEST_F( ZUIPanelTest, Wheel ) {
	ZUIPanel* p = make<ZUIPanel>( "p", nullptr, "ZUIPanel" );
	p->putI( "permitScrollY", 1 );
	// With maxScrollY left at 0 the wheel neither scrolls nor uses the message, unless
	// panelConsumeClicks is set.
	EXPECT_FALSE( usedBy( p, "type=Key which=wheelforward on=1" ) ) << "maxScrollY 0: nothing";
	EXPECT_FLOAT_EQ( 0.f, p->scrollY );
	p->putI( "panelConsumeClicks", 1 );
	EXPECT_TRUE( usedBy( p, "type=Key which=wheelforward on=1" ) ) << "consumed all the same";
	EXPECT_FLOAT_EQ( 0.f, p->scrollY );

	p->putF( "maxScrollY", 500 );
	p->putI( "scrollYStep", 30 );
	// With a step of 30, forward goes to 30 and backward returns to 0.
	deliver( p, "type=Key which=wheelforward on=1" );
	EXPECT_FLOAT_EQ( 30.f, p->scrollY );
	deliver( p, "type=Key which=wheelbackward on=1" );
	EXPECT_FLOAT_EQ( 0.f, p->scrollY );
	deliver( p, "type=Key which=wheelforward on=0" );
	EXPECT_FLOAT_EQ( 0.f, p->scrollY ) << "only while the mouse is over the panel";
}

TEST_F( ZUIPanelTest, ReshapeHomesATallPanel ) {
	ZUIPanel* p = make<ZUIPanel>( "p", nullptr, "ZUIPanel" );
	p->putI( "permitScrollY", 1 );
	p->h = 6000;
	// A reshape sets both scrollY and scrollYHome to rootH minus the height, which is below 0 for
	// any panel taller than the root.
	deliver( p, "type=ZUIReshape" );
	EXPECT_FLOAT_EQ( ZUI::rootH - 6000, p->scrollY );
	EXPECT_FLOAT_EQ( ZUI::rootH - 6000, p->getF( "scrollYHome" ) );
}
