// End to end: unsaved changes in the real program, by mouse and keyboard
// only (the road driver of roaddriver_e2e.h: the program "vek" as built in a
// temporary application folder with a fresh HOME under a virtual X server of
// 1280 x 1024, X input events, the chooser answered by the scripted one).
//
// The road: Open a project (A = B, one experiment); type a rate; New asks
// first, and Cancel keeps the typed rate; the window's close button (the
// window manager's request to close) asks the same, and Cancel keeps the
// program running with the rate; New again, OK: a new, empty project. Open
// the project again and type a description into its experiment, ending the
// edit with a click outside: New asks, and Cancel keeps the description; New,
// OK. Open it again and drag its species A to another place in the
// mechanism's drawing: New asks, and Cancel keeps it there; New, OK. alt+x
// then ends at once with status 0: nothing is left to lose.
//
// Every step saves a screenshot in the test's run folder ("unsaved/").
#include "roaddriver_e2e.h"

#include "_vek.h"
#include "_vek_project.h"
#include "kineticbase.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <functional>
#include <string>

namespace {

bool rateIs( const road::Layout& l, double value ) {
	const road::Widget* f = l.byName( "ReactionRate0-0" );
	return f && fabs( atof( f->text.c_str() ) - value ) <= 1e-6 * value;
}

// The mechanism's rate fields show (A = B: a forward and a reverse rate).
bool mechanismShown( const road::Layout& l ) {
	return l.shown( "ReactionRate0-0" ) && l.shown( "ReactionRate1-0" );
}

// The flow view's species discs (220, 220, 240).
bool isDiscColour( int r, int g, int b ) {
	return road::near( r, g, b, 0xdcdcf0, 3 );
}

// The window manager's request to close the window (its close button).
bool askWindowToClose( road::Vek& vek ) {
	Atom protocols = XInternAtom( vek.display, "WM_PROTOCOLS", False );
	Atom del = XInternAtom( vek.display, "WM_DELETE_WINDOW", False );
	XEvent e;
	memset( &e, 0, sizeof( e ) );
	e.xclient.type = ClientMessage;
	e.xclient.window = vek.window;
	e.xclient.message_type = protocols;
	e.xclient.format = 32;
	e.xclient.data.l[0] = (long)del;
	e.xclient.data.l[1] = CurrentTime;
	int sent = XSendEvent( vek.display, vek.window, False, NoEventMask, &e );
	XFlush( vek.display );
	return sent != 0;
}

} // namespace

TEST( VekUnsavedRoad, Driver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	road::Vek vek;
	road::Layout l;
	ASSERT_TRUE( road::startPastTutorial( vek, l, "openProject" ) );
	road::Picture pic;
	auto any = []( const road::Picture& ) { return true; };

	// ---- Open the project and type a rate
	vek.answerChooser( vek.dir + "/data/ab.mec" );
	ASSERT_TRUE( vek.press( "openProject" ) );
	// The project was saved with every section closed (the Model section of
	// the fresh start closes with it); opened, it shows the rate.
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* b = l.byName( "toggleModelEditor" );
		                             return b && !b->has( 's' );
	                             } ) )
	    << l.text() << vek.output();
	ASSERT_TRUE( vek.tickSection( l, "toggleModelEditor", "ReactionRate0-0", false ) ) << l.text();
	ASSERT_TRUE( vek.waitLayout( l, mechanismShown ) ) << "the project opens\n" << l.text() << vek.output();
	ASSERT_TRUE( vek.scrollIntoView( "ReactionRate0-0" ) );
	ASSERT_TRUE( vek.typeIntoField( "ReactionRate0-0", 3.25 ) ) << l.text();
	EXPECT_TRUE( vek.waitPicture( "typed", pic, any ) );

	// ---- New asks; Cancel keeps the typed rate
	// New, from the Project section (closed on an opened project), asks
	// before it discards what was done; Cancel closes the question and kept
	// holds again. The question's picture is asksShot, the one after keptShot.
	auto newAsksAndCancelKeeps = [&]( const std::string& what, const char* asksShot,
	                                  std::function<bool( const road::Layout& )> kept,
	                                  const char* keptShot ) {
		ASSERT_TRUE( vek.tickSection( l, "toggleProjectEditor", "newProject", true ) ) << l.text();
		ASSERT_TRUE( vek.press( "newProject" ) );
		ASSERT_TRUE( vek.waitLayout( l,
		                             []( const road::Layout& l ) {
			                             return road::boxButtonOf( l, road::kDiscardTitle, "Cancel" ) !=
			                                    nullptr;
		                             } ) )
		    << "New asks before it discards " << what << "\n"
		    << l.text();
		EXPECT_TRUE( vek.waitPicture( asksShot, pic, any ) );
		ASSERT_TRUE( road::answerBox( vek, road::kDiscardTitle, "Cancel" ) );
		ASSERT_TRUE( vek.waitLayout( l,
		                             [&]( const road::Layout& l ) {
			                             return !l.byText( road::kDiscardTitle, "ZUIText" ) && kept( l );
		                             } ) )
		    << "Cancel keeps " << what << "\n"
		    << l.text();
		if ( keptShot ) {
			EXPECT_TRUE( vek.waitPicture( keptShot, pic, any ) );
		}
	};
	ASSERT_NO_FATAL_FAILURE( newAsksAndCancelKeeps(
	    "the typed rate", "new-asks",
	    []( const road::Layout& l ) { return mechanismShown( l ) && rateIs( l, 3.25 ); }, "new-cancelled" ) );

	// ---- The close button asks the same; Cancel keeps the program running
	ASSERT_TRUE( askWindowToClose( vek ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             return road::boxButtonOf( l, road::kDiscardTitle, "Cancel" ) != nullptr;
	                             } ) )
	    << "closing the window asks first\n"
	    << l.text() << vek.output();
	EXPECT_TRUE( vek.waitPicture( "close-asks", pic, any ) );
	ASSERT_TRUE( road::answerBox( vek, road::kDiscardTitle, "Cancel" ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             return !l.byText( road::kDiscardTitle, "ZUIText" ) && rateIs( l, 3.25 );
	                             } ) )
	    << l.text();
	int status = 0;
	EXPECT_FALSE( vek.waitExit( status, 1 ) ) << "the program runs on";

	// ---- New, OK: a new, empty project
	auto newConfirmed = [&]( const char* shot ) {
		ASSERT_TRUE( vek.press( "newProject" ) );
		ASSERT_TRUE( road::answerBox( vek, road::kDiscardTitle, "OK" ) ) << l.text();
		ASSERT_TRUE(
		    vek.waitLayout( l, []( const road::Layout& l ) { return l.shown( "reactionCancelButton" ); } ) )
		    << "OK makes the new project and opens the mechanism editor\n"
		    << l.text();
		ASSERT_EQ( 0, vek.click( *l.byName( "reactionCancelButton" ) ) );
		ASSERT_TRUE( vek.waitLayout( l,
		                             []( const road::Layout& l ) {
			                             return !l.shown( "reactionText" ) && !l.shown( "ReactionRate0-0" ) &&
			                                    !l.shown( "Vek_ExperimentDesc0" );
		                             } ) )
		    << l.text();
		EXPECT_TRUE( vek.waitPicture( shot, pic, any ) );
	};
	ASSERT_NO_FATAL_FAILURE( newConfirmed( "new-project" ) );

	// ---- The project again, a description typed into its experiment and
	// the editor left by a click outside: New asks; Cancel keeps it
	const std::string desc = "Stopped flow, 25 C";
	auto descriptionIs = [&]( const road::Layout& l ) {
		const road::Widget* d = l.byName( "Vek_ExperimentDesc0" );
		return d && d->text == desc && !d->has( 'f' );
	};
	vek.answerChooser( vek.dir + "/data/ab.mec" );
	ASSERT_TRUE( vek.press( "openProject" ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* b = l.byName( "toggleExperimentEditor" );
		                             return b && !b->has( 's' ) && !l.shown( "newProject" );
	                             } ) )
	    << "the project opens with its sections closed, as it was saved\n"
	    << l.text() << vek.output();
	ASSERT_TRUE( vek.tickSection( l, "toggleExperimentEditor", "Vek_ExperimentDesc0", true ) ) << l.text();
	ASSERT_TRUE( vek.scrollIntoView( "Vek_ExperimentDesc0" ) );
	ASSERT_TRUE( vek.clickToFocus( "Vek_ExperimentDesc0" ) ) << "the click gives the editor the focus";
	ASSERT_TRUE( vek.typeShown( desc, "Vek_ExperimentDesc0", desc ) ) << "the typed description shows";
	ASSERT_TRUE( vek.layout( l ) );
	EXPECT_TRUE( vek.waitPicture( "description-typed", pic, any ) );
	// The click outside: on the experiment's name above its plot, which does
	// nothing.
	ASSERT_TRUE( l.seen( "Vek_ExperimentPlotLabel0" ) ) << l.text();
	ASSERT_EQ( 0, vek.click( *l.byName( "Vek_ExperimentPlotLabel0" ) ) );
	ASSERT_TRUE( vek.waitLayout( l, descriptionIs ) ) << "the click outside ends the edit\n" << l.text();
	ASSERT_NO_FATAL_FAILURE( newAsksAndCancelKeeps( "the typed description", "description-new-asks",
	                                                descriptionIs, "description-kept" ) );
	ASSERT_NO_FATAL_FAILURE( newConfirmed( "new-project-again" ) );

	// ---- The project again, its species A dragged to another place in the
	// mechanism's drawing (its value field, under its name, goes with it):
	// New asks; Cancel keeps it there
	vek.answerChooser( vek.dir + "/data/ab.mec" );
	ASSERT_TRUE( vek.press( "openProject" ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* b = l.byName( "toggleModelEditor" );
		                             return b && !b->has( 's' ) && !l.shown( "newProject" );
	                             } ) )
	    << l.text() << vek.output();
	auto speciesField = []( const road::Layout& l ) -> const road::Widget* {
		const road::Widget* view = l.byName( "flowView" );
		for ( const road::Widget* w : l.under( view ) )
			if ( w->cls == "ZUIVekFlowVar" ) return w;
		return nullptr;
	};
	ASSERT_TRUE( vek.tickSection( l, "toggleModelEditor", "flowView", false ) ) << l.text();
	ASSERT_TRUE( vek.scrollIntoView( "flowView" ) );
	ASSERT_TRUE( vek.waitLayout( l, [&]( const road::Layout& l ) { return speciesField( l ) != nullptr; } ) )
	    << l.text();
	const road::Widget field = *speciesField( l );
	// The press on the species' circle, above its value field.
	const int x0 = field.cx(), y0 = field.cy() - 16;
	ASSERT_TRUE( vek.grab( pic ) );
	const road::Region disc = pic.region( x0, y0, 4, isDiscColour );
	ASSERT_GT( disc.count, 200 ) << "the press lands on the species' circle";
	auto fieldMoved = [&]( const road::Layout& l ) {
		const road::Widget* f = speciesField( l );
		return f && f->cx() > field.cx() + 40 && f->cy() > field.cy() + 25;
	};
	road::Vek::DragWatch watch;
	// The press takes the species up: its value fields go while it moves.
	watch.grabbed = [&]() { return vek.layout( l ) && l.shown( "flowView" ) && !speciesField( l ); };
	// The circle, found whole around the pointer, has its middle there.
	watch.follows = [&]( const road::Picture& now, int x, int y ) {
		road::Region at = now.region( x, y, 4, isDiscColour );
		return at.count > disc.count / 2 && fabs( at.cx() - x ) <= 2 && fabs( at.cy() - y ) <= 2;
	};
	// Let go, the fields come back under the species' new place.
	watch.dropped = [&]() { return vek.layout( l ) && fieldMoved( l ); };
	ASSERT_TRUE( vek.drag( x0, y0, x0 + 60, y0 + 40, 10, watch ) ) << "the species follows the drag\n"
	                                                               << l.text();
	EXPECT_TRUE( vek.waitPicture( "species-moved", pic, any ) );
	ASSERT_NO_FATAL_FAILURE(
	    newAsksAndCancelKeeps( "where the species was put", "species-new-asks", fieldMoved, nullptr ) );
	ASSERT_NO_FATAL_FAILURE( newConfirmed( "new-project-third" ) );

	// ---- Nothing left to lose: alt+x ends at once
	vek.key( "alt+x" );
	ASSERT_TRUE( vek.waitExit( status, 120 ) ) << "no exit\n" << vek.output();
	EXPECT_TRUE( WIFEXITED( status ) && WEXITSTATUS( status ) == 0 ) << vek.output();
}

// The test: the application folder, the project, then the driver under a
// virtual X server of its own at 1280 x 1024.
TEST( VekUnsavedRoad, NewAndTheCloseButtonAskBeforeTheyDiscardATypedValue ) {
	ROAD_SKIP_UNLESS_PLAIN_TEST_ROLE();
	std::string dir, shots;
	ASSERT_TRUE( road::makeAppFolder( "/tmp/vekunsaved", "unsaved", dir, shots ) );
	modelClear( 1 );
	ASSERT_EQ( 1, kSystem.reactionsAddByFullText( "A = B" ) );
	kSystem.newExperiment();
	kSystem.allocParameterInfo( nullptr );
	ASSERT_EQ( 1, modelSave( ( dir + "/data/ab.mec" ).c_str() ) );
	modelClear( 1 );
	road::runDriverAndTidy( dir, shots, "VekUnsavedRoad.Driver" );
}
