// End to end: the fitter's settings and the Experiments' single plot in the
// real program, by mouse and keyboard only (the road driver of
// roaddriver_e2e.h: the program "vek" as built in a temporary application
// folder with a fresh HOME under a virtual X server of 1280 x 1024, X input
// events, the chooser answered by the scripted one).
//
// The settings road: Open a text project of A = B with two experiments
// whose data are the closed form at k+1 = 2, k-1 = 0.5 (the model starting
// from 1 and 1). The fit section shows the initial damping and the three
// tolerances at their defaults beside their labels. A negative step
// tolerance and a damping typed as text are refused, each with a box that
// says why, the fields keeping their values. Fit All (data without sigma:
// "Fit Anyway") fits to the truth, chi2 all but 0. A chi2 tolerance of 0.5
// typed into its field makes the next Fit All stop after fewer iterations
// with a chi2 far above the first one's. Save As, New, Open: the field
// shows 0.5 again, and Fit All stops where the loose fit stopped.
//
// The single plot road: the same project, both experiment plots shown;
// with the second experiment selected, ticking "Single plot" shows its plot
// alone over the plot area, unticking shows both again. Ticked once more,
// saved, New, Open: the check comes back ticked and the plot alone.
//
// Every step saves a screenshot in the test's run folder ("fitoptionsroad/").
// Every wait is a condition with a generous bound.
#include "roaddriver_e2e.h"
#include "firstorder.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

const double kTrue1 = 2.0, kTrue2 = 0.5;

// Opens the project by the Open button (the chooser answers path); the
// open project's name shows, and its two experiment plots.
::testing::AssertionResult openProject( road::Vek& vek, road::Layout& l, const std::string& path,
                                        const std::string& name ) {
	return road::openProject( vek, l, path, [&]( const road::Layout& l ) {
		const road::Widget* f = l.byName( "modelFilename" );
		const road::Widget* r = l.byName( "reactionDisplay" );
		return f && f->text.find( name ) != std::string::npos && r &&
		       r->text.find( "A = B" ) != std::string::npos && l.shown( "Vek_ExperimentTabButton1" );
	} );
}

// New: the project cleared, its mechanism editor cancelled.
::testing::AssertionResult newProject( road::Vek& vek, road::Layout& l ) {
	if ( !vek.press( "newProject" ) ) return ::testing::AssertionFailure() << "no New button";
	bool asked = false;
	if ( !vek.waitLayout( l, [&]( const road::Layout& l ) {
		     asked = road::boxButtonOf( l, road::kDiscardTitle, "OK" ) != nullptr;
		     return asked || l.shown( "reactionCancelButton" );
	     } ) )
		return ::testing::AssertionFailure() << "New does not clear the project\n" << l.text();
	if ( asked &&
	     ( !road::answerBox( vek, road::kDiscardTitle, "OK" ) ||
	       !vek.waitLayout( l, []( const road::Layout& l ) { return l.shown( "reactionCancelButton" ); } ) ) )
		return ::testing::AssertionFailure() << "New does not clear the project after the question\n"
		                                     << l.text();
	if ( vek.click( *l.byName( "reactionCancelButton" ) ) )
		return ::testing::AssertionFailure() << "Cancel is not clicked";
	if ( !vek.waitLayout( l, []( const road::Layout& l ) { return !l.shown( "reactionText" ); } ) )
		return ::testing::AssertionFailure() << "the mechanism editor stays\n" << l.text();
	return ::testing::AssertionSuccess();
}

// The text shown after the label under the panel, or empty.
std::string valueAfter( const road::Layout& l, const std::string& panel, const std::string& label ) {
	const road::Widget* v = l.fieldAfter( l.byName( panel ), label, "ZUIText" );
	return v ? v->text : "";
}

// The fit's value of the rate in its parameter table, or NAN.
double fittedRate( const road::Layout& l, const std::string& name ) {
	std::string v = valueAfter( l, "lmParamTable0m", name );
	return v.empty() ? NAN : atof( v.c_str() );
}

// One fit: its chi2 as the results show it, and the solver's iterations as
// its trace line ("levmar(r) stopped after K iterations") says.
struct Fit {
	std::string chi2;
	int iterations = -1;
	double k1 = NAN, k2 = NAN;
};

// The iterations of the last solver run traced in out after offset; -1
// when there is none.
int lastIterations( const std::string& out, size_t offset ) {
	int k = -1;
	for ( size_t at = out.find( "stopped after ", offset ); at != std::string::npos;
	      at = out.find( "stopped after ", at + 1 ) )
		k = atoi( out.c_str() + at + 14 );
	return k;
}

// Fit All as a user does it: a fit shown before is discarded first (its
// results go), then the button, the box about the missing sigma answered
// "Fit Anyway", then a wait until the fit's results show (the parameter
// table back, the button enabled again, the run's trace out).
::testing::AssertionResult fitAll( road::Vek& vek, road::Layout& l, Fit& fit ) {
	if ( !vek.layout( l ) ) return ::testing::AssertionFailure() << "no layout";
	if ( l.shown( "discardFit" ) ) {
		if ( !vek.press( "discardFit" ) ) return ::testing::AssertionFailure() << "Discard is not pressed";
		if ( !vek.waitLayout( l, []( const road::Layout& l ) { return !l.shown( "lmParamTable0m" ); } ) )
			return ::testing::AssertionFailure() << "Discard leaves the results\n" << l.text();
	}
	if ( l.shown( "lmParamTable0m" ) )
		return ::testing::AssertionFailure() << "results show before the fit\n" << l.text();
	const size_t logMark = vek.output().size();
	if ( !vek.scrollIntoView( "performModelFit2" ) || !vek.layout( l ) )
		return ::testing::AssertionFailure() << "Fit All does not show\n" << l.text();
	const road::Widget* b = l.byName( "performModelFit2" );
	if ( !b || b->has( 'd' ) ) return ::testing::AssertionFailure() << "Fit All is disabled\n" << l.text();
	if ( vek.click( *b ) ) return ::testing::AssertionFailure() << "Fit All is not clicked";
	if ( !road::answerBox( vek, "Sigma Unavailable", "Fit Anyway" ) )
		return ::testing::AssertionFailure() << "no \"Sigma Unavailable\" box\n" << l.text();
	if ( !vek.waitLayout(
	         l,
	         [&]( const road::Layout& l ) {
		         const road::Widget* b = l.byName( "performModelFit2" );
		         return b && !b->has( 'd' ) && lastIterations( vek.output(), logMark ) >= 0 &&
		                !valueAfter( l, "mFitResults0Table", "Chi2" ).empty() &&
		                !isnan( fittedRate( l, "k+1" ) );
	         },
	         300 ) )
		return ::testing::AssertionFailure() << "the fit's results do not show\n" << l.text() << vek.output();
	fit.chi2 = valueAfter( l, "mFitResults0Table", "Chi2" );
	fit.iterations = lastIterations( vek.output(), logMark );
	fit.k1 = fittedRate( l, "k+1" );
	fit.k2 = fittedRate( l, "k-1" );
	return ::testing::AssertionSuccess();
}

// The field name shows text, its editor closed.
bool fieldShows( const road::Layout& l, const std::string& name, const std::string& text ) {
	const road::Widget* f = l.byName( name );
	if ( !f ) return false;
	for ( const road::Widget* c : l.under( f ) )
		if ( c->cls == "ZUITextEditor" ) return false;
	return f->text == text;
}

// Text typed into the field is refused: the box titled "Fit Setting
// Refused" says says; its OK closes it and the field shows kept.
::testing::AssertionResult refused( road::Vek& vek, road::Layout& l, const std::string& field,
                                    const std::string& text, const std::string& says, const std::string& kept,
                                    const std::string& shot ) {
	if ( !vek.scrollIntoView( field ) || !vek.enterText( field, text ) )
		return ::testing::AssertionFailure() << field << ": its editor does not open\n" << l.text();
	if ( !vek.waitLayout( l, [&]( const road::Layout& l ) {
		     if ( !road::boxButtonOf( l, "Fit Setting Refused", "OK" ) ) return false;
		     for ( const road::Widget& w : l.all )
			     if ( w.text.find( says ) != std::string::npos ) return true;
		     return false;
	     } ) )
		return ::testing::AssertionFailure()
		       << field << " typed as " << text << ": no box that says '" << says << "'\n"
		       << l.text();
	road::Picture pic;
	vek.waitPicture( shot, pic, []( const road::Picture& ) { return true; } );
	if ( !road::answerBox( vek, "Fit Setting Refused", "OK" ) )
		return ::testing::AssertionFailure() << "the box's OK is not clicked";
	if ( !vek.waitLayout( l, [&]( const road::Layout& l ) {
		     return !l.byText( "Fit Setting Refused", "ZUIText" ) && fieldShows( l, field, kept );
	     } ) )
		return ::testing::AssertionFailure() << field << " does not keep " << kept << "\n" << l.text();
	return ::testing::AssertionSuccess();
}

// Two boxes that share more than a pixel each way.
bool overlap( const road::Widget& a, const road::Widget& b ) {
	return std::min( a.x + a.w, b.x + b.w ) - std::max( a.x, b.x ) > 1 &&
	       std::min( a.y + a.h, b.y + b.h ) - std::max( a.y, b.y ) > 1;
}

const char* const kFields[] = { "levmarInitialMu", "levmarTol1", "levmarTol2", "levmarTol3" };
const char* const kLabels[] = { "levmarInitialMuLabel", "levmarTol1Label", "levmarTol2Label",
                                "levmarTol3Label" };

} // namespace

TEST( VekFitOptionsRoad, SettingsDriver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	road::Vek vek;
	road::Layout l;
	ASSERT_TRUE( road::startPastTutorial( vek, l, "openProject" ) );
	road::Picture pic;
	ASSERT_TRUE( openProject( vek, l, vek.dir + "/data/two experiments.txt", "two experiments.txt" ) );

	// ---- the fields at their defaults, each beside its label
	ASSERT_TRUE( road::setCheck( vek, l, "toggleDataFitEditor", true ) );
	ASSERT_TRUE( vek.scrollIntoView( "levmarTol3" ) && vek.scrollIntoView( "levmarInitialMu" ) ) << l.text();
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             return fieldShows( l, "levmarInitialMu", "0.0001" ) &&
		                                    fieldShows( l, "levmarTol1", "1e-08" ) &&
		                                    fieldShows( l, "levmarTol2", "1e-08" ) &&
		                                    fieldShows( l, "levmarTol3", "1e-12" );
	                             } ) )
	    << "the fields show the defaults\n"
	    << l.text();
	for ( int i = 0; i < 4; i++ ) {
		const road::Widget* f = l.byName( kFields[i] );
		const road::Widget* t = l.byName( kLabels[i] );
		ASSERT_TRUE( f && t ) << kFields[i];
		EXPECT_TRUE( f->seen() && t->seen() ) << kFields[i];
		EXPECT_FALSE( overlap( *f, *t ) ) << kFields[i] << " and its label";
		EXPECT_LT( t->x + t->w, f->x + 1 ) << "the label stands left of " << kFields[i];
		EXPECT_NEAR( t->y + t->h / 2, f->y + f->h / 2, f->h ) << "on the row of " << kFields[i];
		EXPECT_GE( f->w, 40 ) << kFields[i] << " wide enough for its value";
	}
	EXPECT_TRUE( vek.waitPicture( "settings-shown", pic, []( const road::Picture& ) { return true; } ) );
	e2e::writeAtomically( vek.dir + "/layout-settings.txt", l.text() );

	// ---- values the fitter cannot use are refused, saying why
	EXPECT_TRUE( refused( vek, l, "levmarTol2", "-1", "-1 cannot be used", "1e-08", "step-refused" ) );
	EXPECT_TRUE(
	    refused( vek, l, "levmarInitialMu", "abc", "\"abc\" is not a number", "0.0001", "text-refused" ) );
	EXPECT_TRUE( refused( vek, l, "levmarInitialMu", "0", "initial damping must be a positive number",
	                      "0.0001", "zero-refused" ) );

	// ---- Fit All at the defaults: to the truth
	Fit tight;
	ASSERT_TRUE( fitAll( vek, l, tight ) );
	EXPECT_TRUE( vek.waitPicture( "fit-defaults", pic, []( const road::Picture& ) { return true; } ) );
	e2e::writeAtomically( vek.dir + "/layout-fit-defaults.txt", l.text() );
	EXPECT_NEAR( kTrue1, tight.k1, 1e-3 * kTrue1 );
	EXPECT_NEAR( kTrue2, tight.k2, 1e-3 * kTrue2 );
	EXPECT_LT( atof( tight.chi2.c_str() ), 1e-8 ) << tight.chi2;
	EXPECT_GT( tight.iterations, 1 );

	// ---- a loose chi2 tolerance stops the next fit earlier
	ASSERT_TRUE( vek.scrollIntoView( "levmarTol3" ) );
	ASSERT_TRUE( vek.typeIntoField( "levmarTol3", 0.5 ) ) << l.text();
	Fit loose;
	ASSERT_TRUE( fitAll( vek, l, loose ) );
	EXPECT_TRUE( vek.waitPicture( "fit-loose", pic, []( const road::Picture& ) { return true; } ) );
	e2e::writeAtomically( vek.dir + "/layout-fit-loose.txt", l.text() );
	EXPECT_LT( loose.iterations, tight.iterations );
	EXPECT_GT( atof( loose.chi2.c_str() ), 1e3 * std::max( atof( tight.chi2.c_str() ), 1e-12 ) )
	    << "chi2 " << loose.chi2 << " after the loose fit, " << tight.chi2 << " after the tight one";
	EXPECT_GT( fabs( loose.k1 - kTrue1 ), 1e-3 * kTrue1 ) << "the loose fit stops short of the truth";

	// ---- kept across Save As, New and Open
	const std::string saved = vek.dir + "/data/loose.mec";
	ASSERT_TRUE( road::saveAs( vek, saved ) );
	ASSERT_TRUE( newProject( vek, l ) );
	ASSERT_TRUE( openProject( vek, l, saved, "loose.mec" ) );
	ASSERT_TRUE( road::setCheck( vek, l, "toggleDataFitEditor", true ) );
	ASSERT_TRUE( vek.scrollIntoView( "levmarTol3" ) );
	EXPECT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             return fieldShows( l, "levmarTol3", "0.5" ) &&
		                                    fieldShows( l, "levmarTol2", "1e-08" ) &&
		                                    fieldShows( l, "levmarInitialMu", "0.0001" );
	                             } ) )
	    << "the opened project has its chi2 tolerance\n"
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "reopened", pic, []( const road::Picture& ) { return true; } ) );
	// The model is the one saved (the loose fit was not accepted): Fit All
	// stops where the loose fit stopped.
	Fit again;
	ASSERT_TRUE( fitAll( vek, l, again ) );
	EXPECT_EQ( loose.iterations, again.iterations );
	EXPECT_EQ( loose.chi2, again.chi2 );
	EXPECT_TRUE( vek.waitPicture( "fit-reopened", pic, []( const road::Picture& ) { return true; } ) );

	EXPECT_TRUE( road::quitsWithStatus0( vek ) );
}

TEST( VekFitOptionsRoad, SinglePlotDriver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	road::Vek vek;
	road::Layout l;
	ASSERT_TRUE( road::startPastTutorial( vek, l, "openProject" ) );
	road::Picture pic;
	ASSERT_TRUE( openProject( vek, l, vek.dir + "/data/two experiments.txt", "two experiments.txt" ) );
	ASSERT_TRUE( road::setCheck( vek, l, "toggleExperimentEditor", true ) );
	auto grid = []( const road::Layout& l ) {
		const road::Widget* s = l.byName( "plotSingleExp" );
		return l.seen( "Vek_ExperimentPlot0" ) && l.seen( "Vek_ExperimentPlot1" ) && s && !s->has( 's' );
	};
	ASSERT_TRUE( vek.waitLayout( l, grid ) ) << "both plots show\n" << l.text();
	const road::Widget area = *l.byName( "pluginPanel" );
	const road::Widget half = *l.byName( "Vek_ExperimentPlotPanel1" );
	EXPECT_TRUE( vek.waitPicture( "grid", pic, []( const road::Picture& ) { return true; } ) );

	// ---- the second experiment selected, Single plot ticked: it alone
	ASSERT_TRUE( vek.press( "Vek_ExperimentTabButton1" ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* t = l.byName( "Vek_ExperimentTabButton1" );
		                             return t && t->has( 's' ) && l.shown( "Vek_ExperimentPanel1" ) &&
		                                    !l.shown( "Vek_ExperimentPanel0" );
	                             } ) )
	    << "the second experiment is selected\n"
	    << l.text();
	ASSERT_TRUE( road::setCheck( vek, l, "plotSingleExp", true ) );
	auto single = [&]( const road::Layout& l ) {
		const road::Widget* p = l.byName( "Vek_ExperimentPlotPanel1" );
		const road::Widget* s = l.byName( "plotSingleExp" );
		return p && p->seen() && !l.shown( "Vek_ExperimentPlotPanel0" ) && s && s->has( 's' ) &&
		       p->w >= area.w - 2 && p->h >= area.h - 2;
	};
	EXPECT_TRUE( vek.waitLayout( l, single ) ) << "the selected experiment's plot alone, over the plot area\n"
	                                           << l.text();
	EXPECT_GT( l.byName( "Vek_ExperimentPlotPanel1" )->h, 1.5 * half.h ) << l.text();
	EXPECT_TRUE( vek.waitPicture( "single", pic, []( const road::Picture& ) { return true; } ) );
	e2e::writeAtomically( vek.dir + "/layout-single.txt", l.text() );

	// ---- unticked: both again
	ASSERT_TRUE( road::setCheck( vek, l, "plotSingleExp", false ) );
	EXPECT_TRUE( vek.waitLayout( l,
	                             [&]( const road::Layout& l ) {
		                             const road::Widget* p = l.byName( "Vek_ExperimentPlotPanel1" );
		                             return grid( l ) && p && fabs( p->h - half.h ) <= 2;
	                             } ) )
	    << "unticked, both plots show again\n"
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "grid-again", pic, []( const road::Picture& ) { return true; } ) );

	// ---- ticked, saved, New, Open: the choice comes back
	ASSERT_TRUE( road::setCheck( vek, l, "plotSingleExp", true ) );
	ASSERT_TRUE( vek.waitLayout( l, single ) ) << l.text();
	const std::string saved = vek.dir + "/data/single.mec";
	ASSERT_TRUE( road::saveAs( vek, saved ) );
	ASSERT_TRUE( newProject( vek, l ) );
	ASSERT_TRUE( openProject( vek, l, saved, "single.mec" ) );
	ASSERT_TRUE( vek.scrollIntoView( "plotSingleExp" ) );
	EXPECT_TRUE( vek.waitLayout( l, single ) )
	    << "the opened project shows its single plot, the check ticked\n"
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "single-reopened", pic, []( const road::Picture& ) { return true; } ) );
	e2e::writeAtomically( vek.dir + "/layout-single-reopened.txt", l.text() );

	EXPECT_TRUE( road::quitsWithStatus0( vek ) );
}

// The tests: the application folder (the program as built, the shipped core
// folder, the scripted chooser, a fresh HOME), the project file, then the
// driver under a virtual X server of its own at 1280 x 1024.
TEST( VekFitOptionsRoad, ATypedToleranceChangesTheNextFitIsKeptAndABadValueIsRefused ) {
	ROAD_SKIP_UNLESS_PLAIN_TEST_ROLE();
	std::string dir, shots;
	ASSERT_TRUE( road::makeAppFolder( "/tmp/vekfitsettings", "fitoptionsroad/settings", dir, shots ) );
	e2e::writeAtomically( dir + "/data/two experiments.txt", firstOrderTextProject() );
	road::runDriverAndTidy( dir, shots, "VekFitOptionsRoad.SettingsDriver" );
}

TEST( VekFitOptionsRoad, SinglePlotTickedShowsTheSelectedExperimentAloneAndIsKept ) {
	ROAD_SKIP_UNLESS_PLAIN_TEST_ROLE();
	std::string dir, shots;
	ASSERT_TRUE( road::makeAppFolder( "/tmp/veksingleplot", "fitoptionsroad/single", dir, shots ) );
	e2e::writeAtomically( dir + "/data/two experiments.txt", firstOrderTextProject() );
	road::runDriverAndTidy( dir, shots, "VekFitOptionsRoad.SinglePlotDriver" );
}
