// End to end: a simulation that stops short, as a user meets it in the real
// program, by mouse and keyboard only (the road driver of roaddriver_e2e.h:
// the program "vek" as built in a temporary application folder with a fresh
// HOME under a virtual X server of 1280 x 1024, X input events, the chooser
// answered by the scripted one).
//
// The project: a predator-prey oscillation (A + X = 2 X, X + Y = 2 Y,
// Y = B, with A in large excess) over 10^6 time units, observed as X with
// data and a sigma per point; its simulation takes more steps than one
// integration may and stops short. The road: Open it; the experiment's Chi2
// line says its simulation stopped short and where; Fit All shows no result,
// and the status line says the fit was not computed because the simulation
// of Experiment 1 stopped short, where and why. alt+x ends with status 0.
//
// Every step saves a screenshot in the test's run folder ("stoppedshort/").
// Every wait is a condition with a generous bound.
#include "fitproject.h"
#include "oscillatorproject.h"
#include "roaddriver_e2e.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

const char* const kChi2Note = " (simulation stopped short at t = ";
const char* const kFitNote = "Fit not computed: the simulation of Experiment 1 stopped short at t = ";
const char* const kFitWhy = " of 1e+06: the step budget ran out.";

// 1 when the widget's text holds what, and ends with end.
bool says( const road::Layout& l, const char* name, const std::string& what, const std::string& end ) {
	const road::Widget* w = l.byName( name );
	return w && w->text.find( what ) != std::string::npos && w->text.size() >= end.size() &&
	       w->text.compare( w->text.size() - end.size(), end.size(), end ) == 0;
}

// The oscillator project, saved to path.
void saveOscillator( const std::string& path ) {
	ASSERT_TRUE( autotestrun::oscillatorProject() );
	ASSERT_EQ( 1, modelSave( path.c_str() ) ); // with every section closed
	FitProject::reset();
	projectData.clear();
}

} // namespace

TEST( VekStoppedShortRoad, Driver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	road::Vek vek;
	road::Layout l;
	ASSERT_TRUE( road::startPastTutorial( vek, l, "openProject" ) );
	road::Picture pic;

	// ---- Open the project, saved with its sections closed (the Project
	// section of the fresh start closes with it), and tick Experiments: the
	// Chi2 line says where the simulation ended
	vek.answerChooser( vek.dir + "/data/oscillator.mec" );
	ASSERT_TRUE( vek.press( "openProject" ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* b = l.byName( "toggleProjectEditor" );
		                             return b && !b->has( 's' );
	                             } ) )
	    << "the project opens\n"
	    << l.text() << vek.chooserRequests() << vek.output();
	ASSERT_TRUE( vek.tickSection( l, "toggleExperimentEditor", "Vek_ExperimentPlotSSE0", false ) )
	    << l.text();
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             return says( l, "Vek_ExperimentPlotSSE0", kChi2Note, " of 1e+06)" );
	                             } ) )
	    << "the Chi2 line says the simulation stopped short\n"
	    << l.text() << vek.chooserRequests() << vek.output();
	EXPECT_TRUE( vek.waitPicture( "opened", pic, []( const road::Picture& ) { return true; } ) );

	// ---- Fit All: no result, and the status line says why
	ASSERT_TRUE( vek.tickSection( l, "toggleDataFitEditor", "performModelFit2", false ) ) << l.text();
	ASSERT_TRUE( vek.scrollIntoView( "performModelFit2" ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* b = l.byName( "performModelFit2" );
		                             return b && b->seen() && !b->has( 'd' );
	                             } ) )
	    << l.text();
	ASSERT_EQ( 0, vek.click( *l.byName( "performModelFit2" ) ) );
	ASSERT_TRUE( vek.waitLayout(
	    l, []( const road::Layout& l ) { return says( l, "fitStatus", kFitNote, kFitWhy ); }, 300 ) )
	    << "the fit is not computed, and says why\n"
	    << l.text() << vek.output();
	EXPECT_FALSE( l.shown( "fitResultPanel" ) ) << "no result is shown\n" << l.text();
	for ( const char* action : { "acceptFit", "refineFit", "exportFit", "discardFit" } )
		EXPECT_FALSE( l.shown( action ) ) << action << " is not offered without a result\n" << l.text();
	EXPECT_TRUE( vek.waitPicture( "not-computed", pic, []( const road::Picture& ) { return true; } ) );

	EXPECT_TRUE( road::quitsWithStatus0( vek ) );
}

// The test: the application folder (the program as built, the shipped core
// folder, the scripted chooser, a fresh HOME), the project, then the driver
// under a virtual X server of its own at 1280 x 1024.
TEST( VekStoppedShortRoad, TheChi2LineAndTheFitSayTheSimulationStoppedShort ) {
	ROAD_SKIP_UNLESS_PLAIN_TEST_ROLE();
	std::string dir, shots;
	ASSERT_TRUE( road::makeAppFolder( "/tmp/vekstoppedshort", "stoppedshort", dir, shots ) );
	ASSERT_NO_FATAL_FAILURE( saveOscillator( dir + "/data/oscillator.mec" ) );
	road::runDriverAndTidy( dir, shots, "VekStoppedShortRoad.Driver" );
}
