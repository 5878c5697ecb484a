// End to end: what the plot area shows, in the real program, by mouse and
// keyboard only (the road driver of roaddriver_e2e.h: the program "vek" as
// built in a temporary application folder with a fresh HOME under a virtual
// X server of 1280 x 1024, X input events, the chooser answered by the
// scripted one).
//
// The graph road: Open a text project of A = B with two experiments and
// their data; the experiment plots show, and the mechanism's state graph
// draws nowhere over them: with "Graph" unticked no graph view shows, and
// the plots' pixels stay the same whether "Show mechanism" is ticked or
// not. Ticking "Graph" shows the graph in the model section, clear of the
// plots, whose pixels again stay the same; unticking it hides it.
//
// The ChiScape road: the same project, ChiScape 1-D run to its end: the
// status says complete and no "Settings have changed". Save As, Open: the
// ChiScape view comes back with the Fit and Experiment sections open and
// the ChiScape section closed, as saved; closing the Fit section (which
// brings the experiment's options into sight), then ticking and unticking
// it, changes no setting (no message) and brings no experiment plot over
// the ChiScape views. A rate typed anew does
// change a setting: the message shows; Delete (OK) takes the result and the
// message with it.
//
// Every step saves a screenshot in the test's run folder ("plotarea/").
// Every wait is a condition with a generous bound.
#include "roaddriver_e2e.h"
#include "firstorder.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace {

// The widgets shown whose names begin with prefix.
std::vector<const road::Widget*> named( const road::Layout& l, const std::string& prefix ) {
	return l.where( [&]( const road::Widget& w ) { return w.name.rfind( prefix, 0 ) == 0 && w.seen(); } );
}

bool overlap( const road::Widget& a, const road::Widget& b ) {
	return a.vx < b.vx + b.vw && b.vx < a.vx + a.vw && a.vy < b.vy + b.vh && b.vy < a.vy + a.vh;
}

// The pixels of the picture inside the widget, row by row.
std::vector<unsigned char> pixelsOf( const road::Picture& pic, const road::Widget& w ) {
	std::vector<unsigned char> out;
	for ( int y = std::max( 0, (int)w.vy ); y < std::min( pic.h, (int)( w.vy + w.vh ) ); y++ )
		for ( int x = std::max( 0, (int)w.vx ); x < std::min( pic.w, (int)( w.vx + w.vw ) ); x++ )
			out.insert( out.end(), pic.at( x, y ), pic.at( x, y ) + 3 );
	return out;
}

// The pixels of the experiment plots shown in l, in order.
std::vector<unsigned char> plotPixels( const road::Picture& pic, const road::Layout& l ) {
	std::vector<unsigned char> out;
	for ( const road::Widget* w : named( l, "Vek_ExperimentPlot" ) ) {
		if ( w->name.find_first_not_of( "0123456789", 18 ) != std::string::npos ) continue;
		std::vector<unsigned char> p = pixelsOf( pic, *w );
		out.insert( out.end(), p.begin(), p.end() );
	}
	return out;
}

// The text of the widget, or empty.
std::string textOf( const road::Layout& l, const std::string& name ) {
	const road::Widget* w = l.byName( name );
	return w ? w->text : "";
}

// Opens the text project by the Open button; its two experiment plots show.
::testing::AssertionResult openProject( road::Vek& vek, road::Layout& l, const std::string& path ) {
	vek.answerChooser( path );
	if ( !vek.press( "openProject" ) ) return ::testing::AssertionFailure() << "no Open button";
	if ( !vek.waitLayout( l, []( const road::Layout& l ) {
		     const road::Widget* r = l.byName( "reactionDisplay" );
		     return r && r->text.find( "A = B" ) != std::string::npos && l.seen( "Vek_ExperimentPlot0" ) &&
		            l.seen( "Vek_ExperimentPlot1" );
	     } ) )
		return ::testing::AssertionFailure() << "the project does not open with its plots\n"
		                                     << l.text() << vek.output();
	return ::testing::AssertionSuccess();
}

// A picture of the window once the program has drawn two frames past the
// layout l (the layout file is written as a frame is drawn).
bool settledPicture( road::Vek& vek, road::Layout& l, const std::string& name, road::Picture& pic ) {
	std::string before = e2e::readAll( vek.layoutFile );
	int changes = 0;
	e2e::waitFor(
	    [&]() {
		    std::string now = e2e::readAll( vek.layoutFile );
		    if ( now != before ) changes++, before = now;
		    return changes >= 2;
	    },
	    2 );
	return vek.layout( l ) && vek.waitPicture( name, pic, []( const road::Picture& ) { return true; } );
}

} // namespace

TEST( VekPlotAreaRoad, GraphDriver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	road::Vek vek;
	road::Layout l;
	ASSERT_TRUE( road::startPastTutorial( vek, l, "openProject" ) );
	road::Picture pic;
	ASSERT_TRUE( openProject( vek, l, vek.dir + "/data/two experiments.txt" ) );

	// The standard layout spreads the states out (their boxes once lay over
	// the plots). "Graph" unticked, "Show mechanism" ticked (as a project
	// opens): no graph view shows anywhere.
	ASSERT_TRUE( vek.press( "resetLayout" ) );
	ASSERT_TRUE( road::setCheck( vek, l, "modelGraphShow", false ) );
	ASSERT_TRUE( road::setCheck( vek, l, "modelVisual", true ) );
	ASSERT_TRUE( settledPicture( vek, l, "graph-unticked", pic ) );
	EXPECT_FALSE( l.shown( "Vek_ModelViewCS" ) ) << l.text();
	EXPECT_FALSE( l.shown( "modelGraphView" ) ) << l.text();
	// A state's box is white at half opacity: over a plot's black it reads
	// as mid grey, a colour the plots themselves hardly draw.
	for ( const road::Widget* p : named( l, "Vek_ExperimentPlot" ) ) {
		if ( p->name.rfind( "Vek_ExperimentPlotPanel", 0 ) == 0 ) continue;
		EXPECT_LT( pic.count( *p, []( int r, int g, int b ) { return road::near( r, g, b, 0x808080, 3 ); } ),
		           100 )
		    << "a state's box lies over " << p->name;
	}
	std::vector<unsigned char> shown = plotPixels( pic, l );
	ASSERT_FALSE( shown.empty() );

	// "Graph" ticked: the graph shows in the model section, clear of every
	// plot, and the plots' pixels stay as they were.
	ASSERT_TRUE( road::setCheck( vek, l, "modelGraphShow", true ) );
	ASSERT_TRUE( vek.waitLayout( l, []( const road::Layout& l ) { return l.seen( "modelGraphView" ); } ) )
	    << l.text();
	ASSERT_TRUE( settledPicture( vek, l, "graph-ticked", pic ) );
	const road::Widget* graph = l.byName( "modelGraphView" );
	const road::Widget* panel = l.byName( "vekZUIScrollable" );
	ASSERT_TRUE( graph && panel ) << l.text();
	EXPECT_GE( graph->vx, panel->vx - 1 );
	EXPECT_LE( graph->vx + graph->vw, panel->vx + panel->vw + 1 );
	for ( const road::Widget* p : named( l, "Vek_ExperimentPlotPanel" ) )
		EXPECT_FALSE( overlap( *graph, *p ) ) << p->name << "\n" << l.text();
	EXPECT_FALSE( l.shown( "Vek_ModelViewCS" ) ) << l.text();
	EXPECT_TRUE( plotPixels( pic, l ) == shown ) << "the graph drew over the plots";
	ASSERT_TRUE( road::setCheck( vek, l, "modelGraphShow", false ) );
	EXPECT_TRUE( vek.waitLayout( l, []( const road::Layout& l ) { return !l.shown( "modelGraphView" ); } ) )
	    << l.text();
	EXPECT_TRUE( road::quitsWithStatus0( vek ) );
}

TEST( VekPlotAreaRoad, ChiScapeDriver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	road::Vek vek;
	road::Layout l;
	ASSERT_TRUE( road::startPastTutorial( vek, l, "openProject" ) );
	road::Picture pic;
	ASSERT_TRUE( openProject( vek, l, vek.dir + "/data/two experiments.txt" ) );

	// ---- ChiScape 1-D to its end: complete, nothing changed since
	ASSERT_TRUE( road::setCheck( vek, l, "toggleChiScapeEditor", true ) );
	ASSERT_TRUE( vek.waitLayout( l, []( const road::Layout& l ) { return l.shown( "computeChiScape" ); } ) )
	    << l.text();
	const size_t mark = vek.texts().size();
	ASSERT_TRUE( vek.press( "computeChiScape" ) );
	// Data without sigma: the run's fit may ask first. Each question is
	// answered once and awaited gone before anything else (a click sent
	// again while it closes would land on what lies below it).
	bool runs = false;
	for ( int asked = 0; !runs && asked < 5; asked++ ) {
		const road::Widget* anyway = nullptr;
		ASSERT_TRUE( e2e::waitFor(
		    [&]() {
			    anyway =
			        vek.layout( l ) ? road::boxButtonOf( l, "Sigma Unavailable", "Fit Anyway" ) : nullptr;
			    runs = !anyway && vek.waitText( "chiscapeStatus", "(ChiScape is ", mark, 0 );
			    return anyway || runs;
		    },
		    300 ) )
		    << "ChiScape runs or asks first\n"
		    << l.text() << vek.output();
		if ( runs ) break;
		ASSERT_EQ( 0, vek.click( *anyway ) );
		ASSERT_TRUE( vek.waitLayout( l,
		                             []( const road::Layout& l ) {
			                             return !road::boxButtonOf( l, "Sigma Unavailable", "Fit Anyway" );
		                             } ) )
		    << l.text();
	}
	ASSERT_TRUE( runs ) << "ChiScape runs\n" << l.text() << vek.output();
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             return textOf( l, "computeChiScape" ) == "Compute ChiScape 1D" &&
		                                    l.seen( "Vek_ZUIChiscapeChi2" );
	                             } ) )
	    << "ChiScape ends\n"
	    << l.text() << vek.output();
	EXPECT_TRUE( vek.waitPicture( "chiscape-done", pic, []( const road::Picture& ) { return true; } ) );
	EXPECT_EQ( 0u, textOf( l, "chiscapeStatus" ).rfind( "(ChiScape is complete", 0 ) )
	    << "a 1-D run that finished is complete: " << textOf( l, "chiscapeStatus" );
	EXPECT_EQ( "", textOf( l, "chiscapeStatus2" ) );

	// ---- Save As, Open: the ChiScape view as it was. The project keeps the
	// Fit and Experiment sections open and the ChiScape section closed:
	// after the Open the experiment's options lie below the Fit section, out
	// of sight until it closes.
	ASSERT_TRUE( road::setCheck( vek, l, "toggleExperimentEditor", true ) );
	ASSERT_TRUE( road::setCheck( vek, l, "toggleDataFitEditor", true ) );
	ASSERT_TRUE( road::setCheck( vek, l, "toggleChiScapeEditor", false ) );
	ASSERT_TRUE( settledPicture( vek, l, "sections-as-saved", pic ) );
	std::string saved = vek.dir + "/data/chiscape.mec";
	ASSERT_TRUE( road::saveAs( vek, saved ) );
	vek.answerChooser( saved );
	ASSERT_TRUE( vek.press( "openProject" ) );
	auto chiscapeShown = []( const road::Layout& l ) {
		const road::Widget* name = l.byName( "modelFilename" );
		return name && name->text.find( "chiscape.mec" ) != std::string::npos &&
		       textOf( l, "viewChiScape" ) == "Hide ChiScape" && l.seen( "Vek_ZUIChiscapeChi2" );
	};
	// The ChiScape section is closed: its button is read once it opens.
	auto opened = []( const road::Layout& l ) {
		const road::Widget* name = l.byName( "modelFilename" );
		return name && name->text.find( "chiscape.mec" ) != std::string::npos &&
		       l.seen( "Vek_ZUIChiscapeChi2" );
	};
	ASSERT_TRUE( vek.waitLayout( l, opened ) ) << "the project opens with its ChiScape view\n"
	                                           << l.text() << vek.output();
	EXPECT_TRUE( vek.waitPicture( "opened", pic, []( const road::Picture& ) { return true; } ) );

	// ---- the Fit section closed, then ticked and closed again: nothing changed
	auto clean = [&]( const road::Layout& l ) {
		if ( !textOf( l, "chiscapeStatus2" ).empty() ) return false;
		for ( const road::Widget* v : named( l, "Vek_ZUIChiscape" ) )
			for ( const road::Widget* p : named( l, "Vek_ExperimentPlotPanel" ) )
				if ( overlap( *v, *p ) ) return false;
		return true;
	};
	ASSERT_TRUE( l.byName( "toggleDataFitEditor" ) && l.byName( "toggleDataFitEditor" )->has( 's' ) )
	    << "the Fit section opens as saved\n"
	    << l.text();
	ASSERT_TRUE( road::setCheck( vek, l, "toggleDataFitEditor", false ) );
	ASSERT_TRUE( settledPicture( vek, l, "fit-closed", pic ) );
	EXPECT_TRUE( opened( l ) ) << l.text();
	EXPECT_TRUE( clean( l ) ) << "closing the Fit section changes nothing\n" << l.text();
	ASSERT_TRUE( road::setCheck( vek, l, "toggleChiScapeEditor", true ) );
	ASSERT_TRUE( settledPicture( vek, l, "chiscape-opened", pic ) );
	EXPECT_TRUE( chiscapeShown( l ) ) << l.text();
	EXPECT_TRUE( clean( l ) ) << "closing the Fit section changes nothing\n" << l.text();
	EXPECT_FALSE( l.shown( "Vek_ExperimentPlotPanel0" ) ) << l.text();
	EXPECT_FALSE( l.shown( "Vek_ExperimentPlotPanel1" ) ) << l.text();
	ASSERT_TRUE( road::setCheck( vek, l, "toggleDataFitEditor", true ) );
	ASSERT_TRUE( road::setCheck( vek, l, "toggleDataFitEditor", false ) );
	ASSERT_TRUE( settledPicture( vek, l, "fit-closed-again", pic ) );
	EXPECT_TRUE( chiscapeShown( l ) ) << l.text();
	EXPECT_TRUE( clean( l ) ) << "closing the Fit section changes nothing\n" << l.text();
	EXPECT_FALSE( l.shown( "Vek_ExperimentPlotPanel0" ) ) << l.text();

	// ---- a rate typed anew: the result is out of date
	ASSERT_TRUE( vek.scrollIntoView( "ReactionRate0-0" ) );
	ASSERT_TRUE( vek.typeIntoField( "ReactionRate0-0", 3 ) ) << l.text();
	ASSERT_TRUE( vek.scrollIntoView( "chiscapeStatus2" ) );
	EXPECT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             return textOf( l, "chiscapeStatus2" ) ==
		                                    "Settings have changed since ChiScape was computed.";
	                             } ) )
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "rate-typed", pic, []( const road::Picture& ) { return true; } ) );

	// ---- Delete, OK: the result goes, and its message with it
	ASSERT_TRUE( vek.press( "deleteChiScape" ) );
	ASSERT_TRUE( vek.waitLayout(
	    l,
	    []( const road::Layout& l ) { return road::boxButtonOf( l, "Confirm Delete", "OK" ) != nullptr; } ) )
	    << l.text();
	ASSERT_EQ( 0, vek.click( *road::boxButtonOf( l, "Confirm Delete", "OK" ) ) );
	EXPECT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             return !l.shown( "deleteChiScape" ) &&
		                                    textOf( l, "chiscapeStatus2" ).empty() &&
		                                    textOf( l, "chiscapeStatus" ).empty();
	                             } ) )
	    << "the message goes with the result\n"
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "deleted", pic, []( const road::Picture& ) { return true; } ) );
	EXPECT_TRUE( road::quitsWithStatus0( vek ) );
}

// The tests: the application folder (the program as built, the shipped core
// folder, the scripted chooser, a fresh HOME), the project file, then the
// driver under a virtual X server of its own at 1280 x 1024.
class VekPlotArea : public ::testing::Test {
  protected:
	void road( const char* driver ) {
		std::string dir, shots;
		ASSERT_TRUE(
		    road::makeAppFolder( "/tmp/vekplotarea", std::string( "plotarea-" ) + driver, dir, shots ) );
		e2e::writeAtomically( dir + "/data/two experiments.txt", firstOrderTextProject() );
		road::runDriverAndTidy( dir, shots, std::string( "VekPlotAreaRoad." ) + driver );
	}
};

TEST_F( VekPlotArea, TheStateGraphDrawsOnlyInItsOwnPlaceWhenItsSwitchIsOn ) {
	ROAD_SKIP_UNLESS_PLAIN_TEST_ROLE();
	road( "GraphDriver" );
}

TEST_F( VekPlotArea, AReopenedChiScapeResultStaysCurrentAndClearOfThePlots ) {
	ROAD_SKIP_UNLESS_PLAIN_TEST_ROLE();
	road( "ChiScapeDriver" );
}
