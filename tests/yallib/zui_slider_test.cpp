// ZUISlider and ZUIFPSGraph: a value change reported once at the next
// drawing, drags clamped to the range, and the graph's samples (at most
// 200, one per frame).
#include "zuifixture.h"

#include "zui_slider.h"

#include <gtest/gtest.h>

ZUI_TEST_CLASSES()

using ZUISliderTest = ZUITree;

TEST_F( ZUISliderTest, ValueReportedOnceAtTheNextDrawing ) {
	ZUI::zuiExecute( ":s = ZUISlider\n{\nsendMsg = type=Slid\n}\n" );
	ZUISlider* s = (ZUISlider*)ZUI::zuiFindByName( "s" );
	EXPECT_FLOAT_EQ( 0.f, s->getF( "min" ) );
	EXPECT_FLOAT_EQ( 100.f, s->getF( "max" ) );
	zMsgQueue( "type=ZUISet toZUI=s key=val val=30" );
	frame( 1.0 );
	s->checkSendValMsg(); // what each drawing does
	s->checkSendValMsg();
	frame( 2.0 );
	EXPECT_EQ( 1, deliveredWith( { "type=Slid", "val=30" } ) );
	s->putF( "val", 30 );
	s->checkSendValMsg();
	frame( 3.0 );
	EXPECT_EQ( 1, deliveredWith( { "type=Slid" } ) ) << "the same value again: nothing";
}

TEST_F( ZUISliderTest, DragsAreClampedToTheRange ) {
	ZUI::zuiExecute( ":s = ZUISlider\n{\nx = 0\ny = 0\nw = 100\nh = 10\nmin = 10\nmax = 20\n}\n" );
	ZUISlider* s = (ZUISlider*)ZUI::zuiFindByName( "s" );
	struct Case {
		float x, want;
	};
	for ( const Case& c : { Case{ 50, 15 }, Case{ -40, 10 }, Case{ 400, 20 } } ) {
		ZHashTable m( 8 );
		m.putS( "type", "ZUIExclusiveMouseDrag" );
		m.putI( "l", 1 );
		m.putF( "x", c.x );
		m.putF( "y", 5 );
		s->handleMsg( &m );
		EXPECT_FLOAT_EQ( c.want, s->getF( "val" ) ) << c.x;
	}
}

TEST_F( ZUISliderTest, GraphSamples ) {
	ZUI::zuiExecute( ":g = ZUIFPSGraph\n{\nmaxCount = 500\n}\n" );
	ZUIFPSGraph* g = (ZUIFPSGraph*)ZUI::zuiFindByName( "g" );
	float wantW = 0, wantH = 0;
	g->layoutQueryNonContainer( 500, 500, 500, 500, wantW, wantH, 1 );
	EXPECT_FLOAT_EQ( 100.f, wantW );
	EXPECT_FLOAT_EQ( 30.f, wantH );
	for ( int f = 1; f <= 300; f++ ) {
		g->sample( f, (float)f );
		g->sample( f, -1.f ); // a second drawing in the same frame adds nothing
	}
	EXPECT_EQ( ZUIFPSGraph::kSamplesMax, g->sampleCount );
	EXPECT_FLOAT_EQ( 101.f, g->samples[0] ) << "the oldest kept";
	EXPECT_FLOAT_EQ( 300.f, g->samples[199] );
	g->putI( "maxCount", 100 );
	g->sample( 301, 301.f );
	EXPECT_EQ( 100, g->sampleCount );
	EXPECT_FLOAT_EQ( 301.f, g->samples[99] );
}

// Shown, the graph moves above siblings made after it at the next update;
// hidden, it stays where it is.
TEST_F( ZUISliderTest, AShownGraphStaysAboveItsSiblings ) {
	ZUI* root = makeRoot( 400, 300 );
	ZUI::zuiExecute( ":g = ZUIFPSGraph\n{\nparent = root\nhidden = 1\n}\n" );
	ZUI* g = ZUI::zuiFindByName( "g" );
	ZUI* later = make<ZUI>( "later", root, "ZUIPanel" );
	frame( 1.0 );
	EXPECT_EQ( later, g->nextSibling ) << "hidden: not moved";
	zMsgQueue( "type=ZUISet toZUI=g key=hidden val=0" );
	frame( 2.0 );
	EXPECT_EQ( nullptr, g->nextSibling );
	EXPECT_EQ( g, later->nextSibling );
	ZUI* newer = make<ZUI>( "newer", root, "ZUIPanel" );
	frame( 3.0 );
	EXPECT_EQ( g, newer->nextSibling ) << "a panel made while it shows goes below it";
}
