// Mouse buttons and motion as messages: the left-control rule, one motion per
// frame and the latest later one in the next, subscriptions, exclusive drags, MouseSpoof, and the y flip and
// clipboard with a real window.
#include "zmousemsg_glfw.h"

#include "glfw2_adapter.h"
#include "zglfwtools.h"
#include "zmsg.h"
#include "zplatform.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>
#include <vector>

static std::vector<std::string> delivered; // "type|which|x,y|extra" of every message delivered

static std::string str( ZHashTable* msg, const char* key ) {
	return msg->getS( key, "" );
}

static void recordMessage( ZHashTable* msg ) {
	std::string line =
	    str( msg, "type" ) + "|" + str( msg, "which" ) + "|" + str( msg, "x" ) + "," + str( msg, "y" );
	if ( msg->has( "dir" ) ) line += "|dir=" + str( msg, "dir" );
	if ( msg->has( "ctrl" ) ) line += "|ctrl=" + str( msg, "ctrl" );
	if ( msg->has( "releaseDrag" ) ) line += "|releaseDrag";
	if ( msg->has( "l" ) ) line += "|l=" + str( msg, "l" );
	if ( msg->has( "toZUI" ) ) line += "|to=" + str( msg, "toZUI" );
	delivered.push_back( line );
}

static std::vector<std::string> take() {
	zMsgDispatch( 0 );
	std::vector<std::string> out = delivered;
	delivered.clear();
	return out;
}

class ZMouseMsg : public ::testing::Test {
  protected:
	void SetUp() override {
		zMsgSetHandler( "default", recordMessage );
		zMouseMsgViewportW = 200;
		zMouseMsgViewportH = 100;
		zMouseMsgUpdate();
		take();
	}
	void TearDown() override {
		zMouseMsgCancelExclusiveDrag();
		zMouseMsgUpdateKeyModifierState( 0, 0, 0 );
	}
};

TEST_F( ZMouseMsg, ButtonsAreDeliveredAtOnceWithTheLeftControlRule ) {
	zMouseMsgX = 5;
	zMouseMsgY = 6;
	zMouseMsgUpdateKeyModifierState( 0, 2, 0 ); // right control
	zMouseMsgButtonHandler( 0, 1 );
	EXPECT_EQ( 1, zMouseMsgLState );
	zMouseMsgButtonHandler( 0, 0 );
	zMouseMsgUpdateKeyModifierState( 0, 1, 0 ); // left control alone
	zMouseMsgButtonHandler( 0, 1 );
	EXPECT_EQ( 1, zMouseMsgRState );
	zMouseMsgButtonHandler( 2, 1 );
	EXPECT_EQ( 1, zMouseMsgMState );
	std::vector<std::string> expected = {
	    "MouseClick|L|5,6|dir=D|ctrl=2",
	    "MouseClick|L|5,6|dir=U|ctrl=2",
	    "MouseClick|R|5,6|dir=D|ctrl=1",
	    "MouseClick|M|5,6|dir=D|ctrl=1",
	};
	EXPECT_EQ( expected, delivered ) << "delivered without a dispatch pass";
	delivered.clear();
	EXPECT_TRUE( take().empty() );
	zMouseMsgButtonHandler( 1, 0 );
	zMouseMsgButtonHandler( 2, 0 );
}

TEST_F( ZMouseMsg, OnlyTheFirstMotionOfAFrameCountsAndSubscribersHearIt ) {
	zMouseMsgRequestMovement( "type=Track toZUI=a" );
	zMouseMsgRequestMovement( "type=Track toZUI=b" );
	// Without a window the client height is 0, so y comes back negated.
	zMouseMsgMotionHandler( 10, -20 );
	zMouseMsgMotionHandler( 99, -99 );
	EXPECT_EQ( 10, zMouseMsgX );
	EXPECT_EQ( 20, zMouseMsgRealY );
	EXPECT_EQ( 1, zMouseMsgMoved );
	zMouseMsgUpdate();
	EXPECT_EQ( 10, zMouseMsgLastX );
	std::vector<std::string> got = take();
	ASSERT_EQ( 2u, got.size() );
	EXPECT_NE( got[0], got[1] );
	for ( const std::string& s : got )
		EXPECT_EQ( 0u, s.find( "Track||10,20|ctrl=0|l=0|to=" ) ) << s;

	// The later motion waits for the next update, which takes it once it has
	// posted the first; the update after posts it.
	EXPECT_EQ( 99, zMouseMsgX );
	EXPECT_EQ( 99, zMouseMsgRealY );
	zMouseMsgUpdate();
	got = take();
	ASSERT_EQ( 2u, got.size() );
	for ( const std::string& s : got )
		EXPECT_EQ( 0u, s.find( "Track||99,99|ctrl=0|l=0|to=" ) ) << s;

	zMouseMsgUpdate(); // no move: nothing
	EXPECT_TRUE( take().empty() );
	zMouseMsgMotionHandler( 10, -20 );
	zMouseMsgUpdate();
	take();
	zMouseMsgMotionHandler( 10, -20 ); // the same place: not a move
	zMouseMsgUpdate();
	EXPECT_TRUE( take().empty() );

	zMouseMsgCancelMovement( "type=Track toZUI=a" );
	zMouseMsgMotionHandler( 11, -20 );
	zMouseMsgUpdate();
	std::vector<std::string> expected = { "Track||11,20|ctrl=0|l=0|to=b" };
	EXPECT_EQ( expected, take() );
	zMouseMsgCancelMovement( "type=Track toZUI=b" );
}

// A hand that moves fast in a slow frame and comes to rest there: the
// frame sees the first motion only, the next frame the last, and a press
// after that, however many frames later, lands where the pointer rests.
TEST_F( ZMouseMsg, APointerAtRestIsTakenWhereItRestsAndAPressLandsThere ) {
	const int path[][2] = { { 40, -10 }, { 60, -15 }, { 80, -25 }, { 120, -30 } };
	zMouseMsgRequestMovement( "type=Track" );
	for ( const auto& p : path )
		zMouseMsgMotionHandler( p[0], p[1] );
	EXPECT_EQ( 40, zMouseMsgX ) << "the frame's own position: its first motion";
	zMouseMsgUpdate();
	EXPECT_EQ( 120, zMouseMsgX );
	EXPECT_EQ( 30, zMouseMsgY );
	zMouseMsgMotionHandler( 130, -30 ); // in the frame that took the rest: waits again
	EXPECT_EQ( 120, zMouseMsgX );
	zMouseMsgUpdate();
	zMouseMsgUpdate();
	EXPECT_EQ( 130, zMouseMsgX );
	std::vector<std::string> posted = { "Track||40,10|ctrl=0|l=0", "Track||120,30|ctrl=0|l=0",
	                                    "Track||130,30|ctrl=0|l=0" };
	EXPECT_EQ( posted, take() ) << "one motion message a frame, the rest last";
	zMouseMsgCancelMovement( "type=Track" );
	zMouseMsgButtonHandler( 0, 1 );
	zMouseMsgButtonHandler( 0, 0 );
	std::vector<std::string> expected = { "MouseClick|L|130,30|dir=D|ctrl=0",
	                                      "MouseClick|L|130,30|dir=U|ctrl=0" };
	EXPECT_EQ( expected, delivered );
	delivered.clear();
}

TEST_F( ZMouseMsg, ExclusiveDragTakesMotionAndTheRelease ) {
	zMouseMsgRequestMovement( "type=Track toZUI=other" );
	EXPECT_EQ( 1, zMouseMsgRequestExclusiveDrag( "type=Drag toZUI=holder" ) );
	EXPECT_EQ( 0, zMouseMsgRequestExclusiveDrag( "type=Drag toZUI=second" ) );
	EXPECT_EQ( 1, zMouseMsgIsExclusiveDrag() );

	zMouseMsgButtonHandler( 0, 1 );
	take();
	delivered.clear();
	zMouseMsgMotionHandler( 30, -40 );
	zMouseMsgUpdate();
	std::vector<std::string> expected = { "Drag||30,40|ctrl=0|l=1|to=holder" };
	EXPECT_EQ( expected, take() );

	zMouseMsgButtonHandler( 0, 0 );
	expected = { "Drag|L|30,40|releaseDrag|to=holder" };
	EXPECT_EQ( expected, delivered ) << "the release goes to the holder, not as MouseClick";
	delivered.clear();
	EXPECT_EQ( 0, zMouseMsgIsExclusiveDrag() );
	EXPECT_EQ( 0, zMouseMsgLState );

	// With no button down a held drag does not take motion.
	zMouseMsgRequestExclusiveDrag( "type=Drag toZUI=holder" );
	zMouseMsgMotionHandler( 31, -40 );
	zMouseMsgUpdate();
	expected = { "Track||31,40|ctrl=0|l=0|to=other" };
	EXPECT_EQ( expected, take() );
	zMouseMsgCancelMovement( "type=Track toZUI=other" );
}

TEST_F( ZMouseMsg, SpoofedMovesAndClicks ) {
	zMouseMsgRequestMovement( "type=Track" );
	int realX = zMouseMsgRealX;
	zMsgQueue( "type=MouseSpoof action=MouseMove x=0.5 y=0.25" );
	take();
	EXPECT_EQ( 100, zMouseMsgX );
	EXPECT_EQ( 25, zMouseMsgY );
	EXPECT_EQ( realX, zMouseMsgRealX ) << "a spoofed move leaves the real position";
	zMouseMsgUpdate();
	std::vector<std::string> expected = { "Track||100,25|ctrl=0|l=0" };
	EXPECT_EQ( expected, take() );

	zMsgQueue( "type=MouseSpoof action=MouseClick dir=D which=R x=7 y=8 inPixels=1" );
	std::vector<std::string> got = take();
	ASSERT_EQ( 2u, got.size() );
	EXPECT_EQ( "MouseSpoof|R|7,8|dir=D", got[0] );
	EXPECT_EQ( "MouseClick|R|7,8|dir=D|ctrl=0", got[1] );
	EXPECT_EQ( 1, zMouseMsgRState );
	zMsgQueue( "type=MouseSpoof action=MouseClick dir=U which=R x=7 y=8 inPixels=1" );
	take();
	EXPECT_EQ( 0, zMouseMsgRState );
	zMsgQueue( "type=MouseSpoof action=Other x=1 y=1 inPixels=1" );
	take();
	EXPECT_EQ( 7, zMouseMsgX );
	zMouseMsgCancelMovement( "type=Track" );
}

TEST_F( ZMouseMsg, RealWindowFlipsYAndLendsItsClipboard ) {
	ASSERT_EQ( 1, glfw2Init() );
	ASSERT_EQ( 1, glfw2OpenWindow( 320, 240, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW ) );
	int w = 0, h = 0;
	for ( int i = 0; i < 100 && h != 240; i++ ) {
		glfw2PollEvents();
		zglfwGetWindowGeom( nullptr, nullptr, &w, &h );
	}
	ASSERT_EQ( 240, h );
	glViewport( 0, 0, 320, 240 );
	zMouseMsgUpdate();
	EXPECT_EQ( 320, zMouseMsgViewportW );
	EXPECT_EQ( 240, zMouseMsgViewportH );
	zMouseMsgMotionHandler( 10, 30 );
	EXPECT_EQ( 10, zMouseMsgX );
	EXPECT_EQ( 210, zMouseMsgY );

	zglfwUseWindowClipboard();
	char text[] = "copied through the window";
	zplatformCopyToClipboard( text, (int)strlen( text ) );
	char back[64] = "";
	zplatformGetTextFromClipboard( back, sizeof( back ) );
	EXPECT_STREQ( text, back );
	zplatformSetClipboardBackend( nullptr, nullptr );
	glfw2Terminate();
}
