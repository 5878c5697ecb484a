// End to end: the pointer in the real program, by X input events only (the
// road driver of roaddriver_e2e.h). A hand that crosses the window quickly
// and comes to rest on a button: the program may see several motions in one
// frame, the first of which counts in that frame; with no further motion it
// still takes the pointer where it rests, and a click there opens what the
// button opens. No move is made again to help it (the aimed input of the
// driver would): the pointer line must come to the rest by itself.
#include "roaddriver_e2e.h"

#include <gtest/gtest.h>

#include <string>

TEST( PointerRoad, Driver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	road::Vek vek;
	road::Layout l;
	ASSERT_TRUE( road::startPastTutorial( vek, l, "editReactions" ) );
	road::Picture pic;
	const road::Widget* button = l.byName( "editReactions" );
	const road::Widget* plots = l.byName( "pluginPanel" );
	ASSERT_TRUE( button && plots ) << l.text();
	const int bx = button->cx(), by = button->cy();

	// Three quick crossings, each ending a pixel further along the button:
	// every one of them sent as one command, its moves back to back.
	for ( int turn = 0; turn < 3; turn++ ) {
		const int rx = bx + turn - 1;
		std::string moves;
		for ( int step = 0; step < 4; step++ )
			moves += "mousemove --window " + vek.windowId + " " + std::to_string( plots->cx() - 40 * step ) +
			         " " + std::to_string( plots->cy() + 30 * step ) + " ";
		moves +=
		    "mousemove --window " + vek.windowId + " " + std::to_string( rx ) + " " + std::to_string( by );
		ASSERT_EQ( 0, vek.xdo( moves ) );
		ASSERT_TRUE( vek.waitLayout(
		    l, [&]( const road::Layout& l ) { return l.pointerX == rx && l.pointerY == by; } ) )
		    << "the program takes the pointer where it rests (turn " << turn
		    << "), not where a frame first saw it\n"
		    << "pointer " << l.pointerX << ", " << l.pointerY << "; resting at " << rx << ", " << by;
	}
	ASSERT_TRUE( vek.waitLayout( l, []( const road::Layout& l ) { return l.settled; } ) ) << l.text();
	ASSERT_EQ( 0, vek.xdo( "click 1" ) );
	ASSERT_TRUE( vek.waitLayout( l, []( const road::Layout& l ) { return l.seen( "reactionText" ); } ) )
	    << "the click at the rest opens the mechanism's box\n"
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "opened", pic, []( const road::Picture& ) { return true; } ) );
	vek.key( "Escape" );
	ASSERT_TRUE( vek.waitLayout( l, []( const road::Layout& l ) { return !l.shown( "editReactionDlg" ); } ) )
	    << l.text();
	EXPECT_TRUE( road::quitsWithStatus0( vek ) );
}

// The test: the application folder (the program as built, the shipped core
// folder, a fresh HOME), then the driver under a virtual X server of its own
// at 1280 x 1024.
TEST( PointerRoad, AHandAtRestIsTakenWhereItRestsAndItsClickLandsThere ) {
	ROAD_SKIP_UNLESS_PLAIN_TEST_ROLE();
	std::string dir, shots;
	ASSERT_TRUE( road::makeAppFolder( "/tmp/vekpointer", "pointer", dir, shots ) );
	road::runDriverAndTidy( dir, shots, "PointerRoad.Driver" );
}
