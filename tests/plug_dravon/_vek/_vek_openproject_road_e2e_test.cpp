// End to end: opening projects in the real program, by mouse and keyboard
// only (the road driver of roaddriver_e2e.h: the program "vek" as built in a
// temporary application folder with a fresh HOME under a virtual X server of
// 1280 x 1024, X input events, the chooser answered by the scripted one).
//
// The road: Open a project in the older text format that holds data for two
// experiments of A = B (exact values of the closed form at k+1 = 2,
// k-1 = 0.5, the model starting from 1 and 1); Fit All is enabled at once;
// the data have no sigma, so it asks first ("Sigma Unavailable"), and "Fit
// Anyway" fits (both rates within 1 % of the truth in the results). Then Open
// a damaged project file over it: the "File Error" box shows, and after its
// OK the open project is still there (its name, mechanism, experiments and
// fit results). The same for a FIFO nobody writes (once a program that
// froze reading it), whose box says what it is. The fit, not yet accepted,
// is saved (Save As), New clears the project, and Open brings it back with
// its title and its Accept, Refine, Export and Discard; Accept then makes the
// model's rates the fit's (their fields read the values of the fit's table),
// and the model meets the data (total sum of squares all but 0). Then Open a
// project whose first experiment is a series of three (its members stand
// before the second experiment in the list), type 1 into the series' field:
// one experiment each, two tabs and no more; Open the project again: its two
// tabs again, the program still running. Open a text project of 100 s: each
// experiment's legend counts its 41 points. alt+x ends with status 0.
//
// Every step saves a screenshot in the test's run folder ("openroad/").
// Every wait is a condition with a generous bound.
#include "roaddriver_e2e.h"
#include "firstorder.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The rates that made the data of firstOrderTextProject.
const double kTrue1 = 2.0, kTrue2 = 0.5;

// A text project of A = B and two experiments observing A, the first a
// series of A at 1, 2 and 4.
std::string seriesProject() {
	std::string out = "model {\n reactions {\n  A = B\n }\n kplus {\n  1\n }\n kminus {\n  1\n }\n}\n";
	const char* a[2] = { "1, 2, 4", "1" };
	for ( int e = 0; e < 2; e++ )
		out += "experiment {\n name = E" + std::to_string( e + 1 ) +
		       "\n duration = 3\n initial_concentrations {\n  A = " + a[e] +
		       "\n }\n observables {\n  S1 = A\n }\n}\n";
	return out + "end_text_segment\n";
}

// The experiment tabs shown.
int tabCount( const road::Layout& l ) {
	return (int)
	    l.where( []( const road::Widget& w ) {
		     return w.name.rfind( "Vek_ExperimentTabButton", 0 ) == 0;
	     } ).size();
}

// The cells of the model fit's parameter table after the name, or empty.
std::vector<std::string> rowOf( const road::Layout& l, const std::string& name ) {
	const road::Widget* table = l.byName( "lmParamTable0m" );
	std::vector<std::string> cells;
	for ( const road::Widget* w : l.under( table ) )
		if ( w->cls == "ZUIText" ) cells.push_back( w->text );
	auto at = std::find( cells.begin(), cells.end(), name );
	if ( at == cells.end() || cells.end() - at < 3 ) return {};
	return std::vector<std::string>( at + 1, at + 3 );
}

// The fit's value of the rate is within 1 % of the truth.
bool fitted( const road::Layout& l, const std::string& name, double truth ) {
	std::vector<std::string> row = rowOf( l, name );
	return !row.empty() && fabs( atof( row[0].c_str() ) - truth ) <= 0.01 * truth;
}

// The open project is the text project with its fit: its name, mechanism,
// two experiment tabs and both fitted rates in the results.
bool theProjectIsOpen( const road::Layout& l ) {
	const road::Widget* name = l.byName( "modelFilename" );
	const road::Widget* reactions = l.byName( "reactionDisplay" );
	return name && name->text.find( "two experiments.txt" ) != std::string::npos && reactions &&
	       reactions->text.find( "A = B" ) != std::string::npos && l.shown( "Vek_ExperimentTabButton0" ) &&
	       l.shown( "Vek_ExperimentTabButton1" ) && fitted( l, "k+1", kTrue1 ) && fitted( l, "k-1", kTrue2 );
}

} // namespace

TEST( VekOpenRoad, Driver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	road::Vek vek;
	road::Layout l;
	ASSERT_TRUE( road::startPastTutorial( vek, l, "openProject" ) );
	road::Picture pic;

	// ---- Open the older text project
	std::string text = vek.dir + "/data/two experiments.txt";
	vek.answerChooser( text );
	ASSERT_TRUE( vek.press( "openProject" ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* r = l.byName( "reactionDisplay" );
		                             return r && r->text.find( "A = B" ) != std::string::npos &&
		                                    l.shown( "Vek_ExperimentTabButton1" );
	                             } ) )
	    << "the text project opens with its two experiments\n"
	    << l.text() << vek.chooserRequests() << vek.output();
	EXPECT_TRUE( vek.waitPicture( "text-opened", pic, []( const road::Picture& ) { return true; } ) );

	// ---- Fit All: enabled by the data the project holds, and it fits
	ASSERT_TRUE( vek.scrollIntoView( "performModelFit2" ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* b = l.byName( "performModelFit2" );
		                             return b && b->seen() && !b->has( 'd' );
	                             } ) )
	    << "Fit All is enabled for the data of an opened text project\n"
	    << l.text();
	ASSERT_EQ( 0, vek.click( *l.byName( "performModelFit2" ) ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             return road::boxButtonOf( l, "Sigma Unavailable", "Fit Anyway" ) !=
		                                    nullptr;
	                             } ) )
	    << "data without sigma: the fit asks first\n"
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "sigma-unavailable", pic, []( const road::Picture& ) { return true; } ) );
	ASSERT_EQ( 0, vek.click( *road::boxButtonOf( l, "Sigma Unavailable", "Fit Anyway" ) ) );
	ASSERT_TRUE( vek.waitLayout( l, theProjectIsOpen, 300 ) ) << "the fit ends with both rates at the truth\n"
	                                                          << l.text() << vek.output();
	EXPECT_TRUE( vek.waitPicture( "fitted", pic, []( const road::Picture& ) { return true; } ) );

	// ---- Open a damaged file over it
	vek.answerChooser( vek.dir + "/data/damaged.mec" );
	ASSERT_TRUE( vek.press( "openProject" ) );
	ASSERT_TRUE(
	    vek.waitLayout( l, []( const road::Layout& l ) { return l.byText( "File Error", "ZUIText" ); } ) )
	    << "the File Error box shows\n"
	    << l.text() << vek.output();
	EXPECT_TRUE( vek.waitPicture( "file-error", pic, []( const road::Picture& ) { return true; } ) );
	EXPECT_TRUE( theProjectIsOpen( l ) ) << "the project is still there behind the box\n" << l.text();
	const road::Widget* ok = road::boxButtonOf( l, "File Error", "OK" );
	ASSERT_TRUE( ok ) << l.text();
	ASSERT_EQ( 0, vek.click( *ok ) );
	ASSERT_TRUE(
	    vek.waitLayout( l, []( const road::Layout& l ) { return !l.byText( "File Error", "ZUIText" ); } ) )
	    << l.text();
	EXPECT_TRUE( theProjectIsOpen( l ) ) << "the open project stays after a refused Open\n" << l.text();

	// ---- Open a FIFO over it: refused at once, saying what it is
	vek.answerChooser( vek.dir + "/data/pipe.mec" );
	ASSERT_TRUE( vek.press( "openProject" ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             if ( !l.byText( "File Error", "ZUIText" ) ) return false;
		                             for ( const road::Widget& w : l.all )
			                             if ( w.text.find( "it is a FIFO (a named pipe)" ) !=
			                                  std::string::npos )
				                             return true;
		                             return false;
	                             } ) )
	    << "the File Error box says the file is a FIFO\n"
	    << l.text() << vek.output();
	EXPECT_TRUE( vek.waitPicture( "fifo-error", pic, []( const road::Picture& ) { return true; } ) );
	ok = road::boxButtonOf( l, "File Error", "OK" );
	ASSERT_TRUE( ok ) << l.text();
	ASSERT_EQ( 0, vek.click( *ok ) );
	ASSERT_TRUE(
	    vek.waitLayout( l, []( const road::Layout& l ) { return !l.byText( "File Error", "ZUIText" ); } ) )
	    << l.text();
	EXPECT_TRUE( theProjectIsOpen( l ) ) << "the open project stays after a refused FIFO\n" << l.text();
	ASSERT_TRUE( vek.layout( l ) );
	const road::Widget* fitAll = l.byName( "performModelFit2" );
	EXPECT_TRUE( fitAll && !fitAll->has( 'd' ) ) << l.text();
	EXPECT_TRUE( vek.waitPicture( "still-open", pic, []( const road::Picture& ) { return true; } ) );

	// ---- Save the fit before accepting it, New, Open: the fit can be accepted
	std::string saved = vek.dir + "/data/fitted.mec";
	ASSERT_TRUE( road::saveAs( vek, saved ) );
	ASSERT_TRUE( vek.press( "newProject" ) );
	ASSERT_TRUE(
	    vek.waitLayout( l, []( const road::Layout& l ) { return l.shown( "reactionCancelButton" ); } ) )
	    << "New clears the project and opens the mechanism editor\n"
	    << l.text();
	EXPECT_FALSE( l.shown( "acceptFit" ) ) << l.text();
	ASSERT_EQ( 0, vek.click( *l.byName( "reactionCancelButton" ) ) );
	ASSERT_TRUE( vek.waitLayout( l, []( const road::Layout& l ) { return !l.shown( "reactionText" ); } ) )
	    << l.text();
	vek.answerChooser( saved );
	ASSERT_TRUE( vek.press( "openProject" ) );
	auto offered = []( const road::Layout& l, const char* name ) {
		const road::Widget* b = l.byName( name );
		return b && !b->has( 'd' );
	};
	ASSERT_TRUE( vek.waitLayout( l,
	                             [&]( const road::Layout& l ) {
		                             const road::Widget* name = l.byName( "modelFilename" );
		                             const road::Widget* title = l.byName( "g_fitResultTitle" );
		                             return name && name->text.find( "fitted.mec" ) != std::string::npos &&
		                                    title &&
		                                    title->text.find( "Last Fit Results: Multiple Experiments" ) !=
		                                        std::string::npos &&
		                                    fitted( l, "k+1", kTrue1 ) && fitted( l, "k-1", kTrue2 ) &&
		                                    offered( l, "acceptFit" ) && offered( l, "refineFit" ) &&
		                                    offered( l, "exportFit" ) && offered( l, "discardFit" ) &&
		                                    !l.shown( "revertFit" );
	                             } ) )
	    << "Open brings back the fit as it was saved, not accepted\n"
	    << l.text() << vek.output();
	EXPECT_TRUE( vek.waitPicture( "reopened", pic, []( const road::Picture& ) { return true; } ) );
	const double fit1 = atof( rowOf( l, "k+1" )[0].c_str() ), fit2 = atof( rowOf( l, "k-1" )[0].c_str() );
	// The panel stands at its top, where a notch up does not move it: one
	// notch down first, so that the driver learns the wheel's way at once.
	{
		const road::Widget* panel = l.byName( "vekZUIScrollable" );
		const road::Widget* accept = l.byName( "acceptFit" );
		ASSERT_TRUE( panel && accept );
		const float y = accept->y;
		ASSERT_EQ( 0, vek.click( panel->cx(), panel->cy(), 4 ) );
		ASSERT_TRUE( vek.waitLayout( l,
		                             [&]( const road::Layout& l ) {
			                             const road::Widget* a = l.byName( "acceptFit" );
			                             return a && a->y != y;
		                             } ) )
		    << l.text();
	}
	ASSERT_TRUE( vek.press( "acceptFit" ) );
	auto rateIs = []( const road::Layout& l, const char* field, double value ) {
		const road::Widget* f = l.byName( field );
		return f && fabs( atof( f->text.c_str() ) - value ) <= 1e-5 * value;
	};
	ASSERT_TRUE( vek.waitLayout( l,
	                             [&]( const road::Layout& l ) {
		                             return rateIs( l, "ReactionRate0-0", fit1 ) &&
		                                    rateIs( l, "ReactionRate1-0", fit2 ) && l.shown( "revertFit" );
	                             } ) )
	    << "Accept makes the model's rates the fit's (" << fit1 << ", " << fit2 << ")\n"
	    << l.text() << vek.output();
	// The model simulated at the accepted rates meets the data (made from the
	// closed form at the true rates): its total sum of squares all but 0.
	EXPECT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* sse = l.byName( "totalSSEValue" );
		                             return sse && atof( sse->text.c_str() ) < 1e-6;
	                             } ) )
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "accepted", pic, []( const road::Picture& ) { return true; } ) );

	// ---- a series cut to one value, then Open: the second experiment's tab
	// stands at its place in the list (after the series' members)
	auto seriesOpen = []( const road::Layout& l ) {
		return tabCount( l ) == 2 && l.shown( "Vek_ExperimentTabButton0" ) &&
		       l.shown( "Vek_ExperimentTabButton3" ) && l.byName( "Vek_MixstepPanel00" );
	};
	vek.answerChooser( vek.dir + "/data/series.txt" );
	ASSERT_TRUE( vek.press( "openProject" ) );
	// The accepted fit is not saved: Open asks first.
	ASSERT_TRUE( road::answerBox( vek, road::kDiscardTitle, "OK" ) ) << l.text() << vek.output();
	ASSERT_TRUE( vek.waitLayout( l, seriesOpen ) ) << "the series project opens\n"
	                                               << l.text() << vek.output();
	EXPECT_TRUE( vek.waitPicture( "series-opened", pic, []( const road::Picture& ) { return true; } ) );
	const road::Widget* a = l.fieldAfter( l.byName( "Vek_MixstepPanel00" ), "A", "ZUIVarSeries" );
	ASSERT_TRUE( a ) << l.text();
	const std::string field = a->name;
	// 1 typed over the series' values (the editor is built again at once,
	// its fields under new names).
	ASSERT_TRUE( vek.scrollIntoView( field ) && vek.layout( l ) && l.seen( field ) ) << l.text();
	ASSERT_TRUE( vek.enterText( field, "1" ) ) << l.text();
	EXPECT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             return tabCount( l ) == 2 && l.shown( "Vek_ExperimentTabButton0" ) &&
		                                    l.shown( "Vek_ExperimentTabButton1" );
	                             } ) )
	    << "a tab for each experiment, none for the one gone from its place\n"
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "series-cut", pic, []( const road::Picture& ) { return true; } ) );
	vek.answerChooser( vek.dir + "/data/series.txt" );
	ASSERT_TRUE( vek.press( "openProject" ) );
	ASSERT_TRUE( road::answerBox( vek, road::kDiscardTitle, "OK" ) ) << l.text() << vek.output();
	bool opened =
	    e2e::waitFor( [&]() { return !vek.running() || ( vek.layout( l ) && seriesOpen( l ) ); }, 120 );
	ASSERT_TRUE( opened && vek.running() ) << "the series project opens again\n" << l.text() << vek.output();
	EXPECT_TRUE( vek.waitPicture( "series-reopened", pic, []( const road::Picture& ) { return true; } ) );

	// ---- a text project of 100 s: each experiment shows all its 41
	// points, the one at its end included (once 40 past a few seconds)
	vek.answerChooser( vek.dir + "/data/hundred seconds.txt" );
	ASSERT_TRUE( vek.press( "openProject" ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             int legends = 0;
		                             for ( const road::Widget& w : l.all )
			                             legends += w.text.find( "(n=" ) != std::string::npos &&
			                                        w.text.find( "(n=0)" ) == std::string::npos &&
			                                        w.text.find( ") (d=41)" ) != std::string::npos;
		                             return legends == 2;
	                             } ) )
	    << "both experiments, simulated, count 41 points in their legends\n"
	    << l.text() << vek.output();
	EXPECT_TRUE( vek.waitPicture( "hundred-seconds", pic, []( const road::Picture& ) { return true; } ) );

	EXPECT_TRUE( road::quitsWithStatus0( vek ) );
}

// The test: the application folder (the program as built, the shipped core
// folder, the scripted chooser, a fresh HOME), the project files, then the
// driver under a virtual X server of its own at 1280 x 1024.
TEST( VekOpenRoad, OpensATextProjectFitsItAndKeepsItOverADamagedFile ) {
	ROAD_SKIP_UNLESS_PLAIN_TEST_ROLE();
	std::string dir, shots;
	ASSERT_TRUE( road::makeAppFolder( "/tmp/vekopenroad", "openroad", dir, shots ) );
	e2e::writeAtomically( dir + "/data/two experiments.txt", firstOrderTextProject() );
	// A binary project cut short after its version text.
	std::string damaged = "iiii" + std::string( "Tessaly Version 6.3.180116" );
	damaged.resize( 4 + 32 + 6, '\0' );
	e2e::writeAtomically( dir + "/data/damaged.mec", damaged );
	ASSERT_EQ( 0, mkfifo( ( dir + "/data/pipe.mec" ).c_str(), 0644 ) );
	e2e::writeAtomically( dir + "/data/series.txt", seriesProject() );
	e2e::writeAtomically( dir + "/data/hundred seconds.txt", scaledFirstOrderTextProject( 100 ) );
	road::runDriverAndTidy( dir, shots, "VekOpenRoad.Driver" );
}
