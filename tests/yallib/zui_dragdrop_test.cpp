// Drag and drop: a drop on an accepting widget queues its message as a
// table; a drop on the source itself or on nothing is cancelled and flies
// back; the fly-back time; a dying source ends the drag.
#include "zuifixture.h"

#include "zmousemsg_glfw.h"
#include "zui_panel.h"

#include <gtest/gtest.h>

ZUI_TEST_CLASSES()

class ZUIDragDrop : public ZUITree {
  public:
	ZUI* source = nullptr;
	ZUI* target = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		// Drag state lives in static members of ZUI, so it is cleared before and after each test
		// to keep one test's drag out of the next.
		ZUI::resetDragAndDrop();
		// src (10 to 60) emits objects of type thing, and dst (200 to 250) accepts that type; its
		// accept text holds two messages split by ';'.
		ZUI::zuiExecute(
		    ":root = ZUIPanel\n{\nx = 0\ny = 0\nw = 640\nh = 480\n"
		    ":src = ZUIPanel\n{\nx = 10\ny = 10\nw = 50\nh = 50\ndragEmitObjectType = thing\n"
		    "permitDragDropInit = 1\nsendMsgOnDragEnd = type=DragEnded\n}\n"
		    ":dst = ZUIPanel\n{\nx = 200\ny = 200\nw = 50\nh = 50\ndragAcceptObjectType = thing\n"
		    "sendMsgOnDragAccept = type=Dropped;type=Sneaky\n}\n}\n" );
		source = ZUI::zuiFindByName( "src" );
		target = ZUI::zuiFindByName( "dst" );
	}
	void TearDown() override {
		ZUI::resetDragAndDrop();
		ZUITree::TearDown();
	}
	// Sets the pointer position that the drag calls read.
	void mouse( int x, int y ) { zMouseMsgX = x, zMouseMsgY = y; }
};

TEST_F( ZUIDragDrop, DropOnAnAcceptingWidget ) {
	// Static, so the address handed to the source stays valid for the whole drag.
	static int object = 42;
	source->putP( "dragEmitObject", &object );
	mouse( 30, 30 );
	source->beginDragAndDrop( 0, 0 );
	EXPECT_EQ( source, ZUI::dragZuiSource );
	EXPECT_EQ( 1, source->getI( "dragAndDropping" ) );
	EXPECT_FLOAT_EQ( 25.f, ZUI::dragOffsetX );
	mouse( 220, 220 );
	// The pointer at (220, 220) is over dst, so dst becomes the target.
	source->updateDragAndDrop();
	EXPECT_EQ( target, ZUI::dragZuiTarget );
	source->endDragAndDrop();
	// The frame delivers the messages the drop queued.
	frame( 1.0 );
	EXPECT_EQ( 1, deliveredWith( { "zuiAccept=dst", "dragAcceptObjectType=thing", "dragAcceptObject=" } ) );
	EXPECT_EQ( 1, deliveredWith( { "Sneaky" } ) );
	EXPECT_EQ( 1, deliveredWith( { "Sneaky", "zuiAccept=dst" } ) ) << "the accept text is one message's keys";
	EXPECT_EQ( 1, deliveredWith( { "type=DragEnded", "cancel=0" } ) );
	EXPECT_EQ( nullptr, ZUI::dragZuiSource );
	// A cancelTime of -1 means no fly-back is running after an accepted drop.
	EXPECT_EQ( -1.0, ZUI::cancelTime );
	EXPECT_EQ( 0, source->getI( "dragAndDropping" ) );
}

TEST_F( ZUIDragDrop, DropOnSelfOrNothingFliesBack ) {
	// 30 drops on the source itself (10 to 60), 400 on nothing at all.
	for ( int where : { 30, 400 } ) {
		delivered.clear();
		// The time at the drop is recorded as cancelTime, the start of the fly-back.
		ZUI::zuiTime = 5.0;
		mouse( where, where );
		source->beginDragAndDrop( 0, 0 );
		source->endDragAndDrop();
		frame( 6.0 );
		EXPECT_EQ( 0, deliveredWith( { "zuiAccept=" } ) ) << where;
		EXPECT_EQ( 1, deliveredWith( { "type=DragEnded", "cancel=1" } ) ) << where;
		EXPECT_EQ( 5.0, ZUI::cancelTime ) << where;
		EXPECT_FLOAT_EQ( (float)where, ZUI::cancelX );
		EXPECT_EQ( source, ZUI::dragZuiSource ) << "the picture flies back";
	}
	// 1000 t + 5000 t^2 = 300 pixels
	EXPECT_NEAR( 0.1646, ZUI::dragFlyBackSeconds( 300 ), 1e-4 );
	// Distance 300 solves 5000 t^2 + 1000 t - 300 = 0, whose positive root is (sqrt(7,000,000) -
	// 1000) / 10000, about 0.1646; a zero distance takes zero seconds.
	EXPECT_EQ( 0.0, ZUI::dragFlyBackSeconds( 0 ) );

	source->die();
	EXPECT_EQ( nullptr, ZUI::dragZuiSource ) << "a dying source ends the drag";
}

TEST_F( ZUIDragDrop, TypesMustMatch ) {
	// Once the emitted type differs from dst's accepted type, no widget becomes the target and the
	// drop is cancelled.
	source->putS( "dragEmitObjectType", "other" );
	mouse( 30, 30 );
	source->beginDragAndDrop( 0, 0 );
	mouse( 220, 220 );
	source->updateDragAndDrop();
	EXPECT_EQ( nullptr, ZUI::dragZuiTarget );
	source->endDragAndDrop();
	frame( 1.0 );
	EXPECT_EQ( 1, deliveredWith( { "type=DragEnded", "cancel=1" } ) );
}
