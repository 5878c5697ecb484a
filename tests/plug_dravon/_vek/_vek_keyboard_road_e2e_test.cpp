// End to end: the keyboard in the real program, by X input events only
// (the road driver of roaddriver_e2e.h). Edit Mechanism, type "A = B",
// Escape: the box closes as Cancel does and nothing is made (no rate shows,
// the editor opens again empty). Then the mechanism is made, and a value
// field is entered as a user does: a click on k+1 opens it with its value
// selected, 5 typed gives 5; Tab goes on to k-1 with its value selected, 7
// typed gives 7 (not 17).
#include "roaddriver_e2e.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <string>

namespace {

// The field's shown value once its editor has closed; NAN while open or
// missing.
double fieldValue( const road::Layout& l, const std::string& name ) {
	const road::Widget* f = l.byName( name );
	if ( !f ) return NAN;
	for ( const road::Widget* c : l.under( f ) )
		if ( c->cls == "ZUITextEditor" ) return NAN;
	return atof( f->text.c_str() );
}

bool editorFocused( const road::Layout& l, const std::string& field ) {
	for ( const road::Widget* c : l.under( l.byName( field ) ) )
		if ( c->cls == "ZUITextEditor" && c->has( 'f' ) ) return true;
	return false;
}

} // namespace

TEST( VekKeyboardRoad, Driver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	road::Vek vek;
	road::Layout l;
	ASSERT_TRUE( road::startPastTutorial( vek, l, "editReactions" ) );
	road::Picture pic;

	// ---- Escape closes the Edit Reaction box as Cancel does.
	ASSERT_EQ( 0, vek.click( *l.byName( "editReactions" ) ) );
	ASSERT_TRUE( vek.waitLayout( l, []( const road::Layout& l ) { return l.seen( "reactionText" ); } ) )
	    << l.text();
	ASSERT_TRUE( vek.clickToFocus( "reactionText" ) ) << "the click gives the editor the focus";
	ASSERT_TRUE( vek.typeShown( "A = B", "reactionText", "A = B" ) ) << "the typed text shows";
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* b = l.byName( "reactionUpdateButton" );
		                             return b && !b->has( 'd' );
	                             } ) )
	    << l.text();
	vek.key( "Escape" );
	ASSERT_TRUE( vek.waitLayout(
	    l, []( const road::Layout& l ) { return !l.shown( "editReactionDlg" ); }, 20 ) )
	    << "Escape leaves the box open\n"
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "escaped", pic, []( const road::Picture& ) { return true; } ) );
	EXPECT_FALSE( l.shown( "ReactionRate0-0" ) ) << "no mechanism was made\n" << l.text();
	ASSERT_EQ( 0, vek.click( *l.byName( "editReactions" ) ) );
	ASSERT_TRUE( vek.waitLayout( l, []( const road::Layout& l ) { return l.seen( "reactionText" ); } ) );
	EXPECT_EQ( "", l.byName( "reactionText" )->text ) << "the cancelled text is not kept";

	// ---- the mechanism made as before: typed, then Create.
	// The click on Create waits until the typed text shows: sent at once,
	// it could be taken before the keys.
	ASSERT_TRUE( vek.clickToFocus( "reactionText" ) );
	ASSERT_TRUE( vek.typeShown( "A = B", "reactionText", "A = B" ) ) << "the typed text shows";
	ASSERT_TRUE( vek.waitLayout( l, []( const road::Layout& l ) {
		const road::Widget* b = l.byName( "reactionUpdateButton" );
		return b && !b->has( 'd' );
	} ) );
	ASSERT_EQ( 0, vek.click( *l.byName( "reactionUpdateButton" ) ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             return !l.shown( "editReactionDlg" ) && l.seen( "ReactionRate0-0" ) &&
		                                    l.seen( "ReactionRate1-0" );
	                             } ) )
	    << l.text();
	ASSERT_EQ( 1.0, fieldValue( l, "ReactionRate1-0" ) ) << "k-1 holds 1\n" << l.text();

	// ---- a click opens k+1 with its value selected: 5 replaces it.
	ASSERT_EQ( 0, vek.click( *l.byName( "ReactionRate0-0" ) ) );
	ASSERT_TRUE(
	    vek.waitLayout( l, []( const road::Layout& l ) { return editorFocused( l, "ReactionRate0-0" ); } ) )
	    << l.text();
	vek.type( "5" );
	vek.key( "Return" );
	EXPECT_TRUE( vek.waitLayout(
	    l, []( const road::Layout& l ) { return fieldValue( l, "ReactionRate0-0" ) == 5.0; }, 20 ) )
	    << "typing after the click replaces the value\n"
	    << l.text();

	// ---- Tab from k+1 opens k-1 with its value selected: 7 replaces it.
	ASSERT_EQ( 0, vek.click( *l.byName( "ReactionRate0-0" ) ) );
	ASSERT_TRUE(
	    vek.waitLayout( l, []( const road::Layout& l ) { return editorFocused( l, "ReactionRate0-0" ); } ) );
	vek.key( "Tab" );
	ASSERT_TRUE(
	    vek.waitLayout( l, []( const road::Layout& l ) { return editorFocused( l, "ReactionRate1-0" ); } ) )
	    << l.text();
	vek.type( "7" );
	vek.key( "Return" );
	EXPECT_TRUE( vek.waitLayout(
	    l, []( const road::Layout& l ) { return fieldValue( l, "ReactionRate1-0" ) == 7.0; }, 20 ) )
	    << "typing after Tab replaces the value\n"
	    << l.text();
	EXPECT_EQ( 5.0, fieldValue( l, "ReactionRate0-0" ) ) << "Tab keeps the field it leaves";
	EXPECT_TRUE( vek.waitPicture( "tabbed", pic, []( const road::Picture& ) { return true; } ) );

	EXPECT_TRUE( road::quitsWithStatus0( vek ) );
}

// The test: the application folder (the program as built, the shipped core
// folder, a fresh HOME), then the driver under a virtual X server of its own
// at 1280 x 1024.
TEST( VekKeyboardRoad, EscapeClosesTheMechanismBoxAndTypingReplacesAFocusedValue ) {
	ROAD_SKIP_UNLESS_PLAIN_TEST_ROLE();
	std::string dir, shots;
	ASSERT_TRUE( road::makeAppFolder( "/tmp/vekkeys", "keys", dir, shots ) );
	road::runDriverAndTidy( dir, shots, "VekKeyboardRoad.Driver" );
}
