// End to end: a scientist's road through the real program, by mouse and
// keyboard only. The program "vek" as built is copied with the shipped
// "core" folder into a temporary application folder and started with a
// fresh HOME under a virtual X server of 1280 x 1024; the driver sends X
// input events (xdotool) and decides when a step is done from what the
// program shows: its window's pictures, the layout of its shown widgets
// (written because VEK_LAYOUT_DUMP names a file), the files it writes.
//
// The road: Edit Mechanism, type "A = B" and "B = C" (the typed text shows
// in the editor), Create; the flow view shows the whole mechanism, and so
// does it after Fit view, centred; shift and a click on a line of the host's
// variable column open its menu (readable, below the line, clear of the
// plugin button), 3 typed for the fit's iteration limit shows as the 5 in
// use, 5e9 as the 1000 in use (all its digits drawn), Reset, Done; type
// the rates (the reverse steps held at 0); tick the Experiments section (a
// fresh start shows only its title), New
// experiment (A at 1, 10 s); type the observable "amp*C" (its curve appears
// at once); scroll the control panel with the wheel to the Data repository;
// Import a folder picked by mistake and a file with a zero byte in a row
// (each refused with a box that says why, the program going on); Import
// data of a file written here from known rates with 1 % noise (the chooser
// answered by the scripted chooser); drag the repository row onto the
// observable row (assigned, the data plotted); move the rates away by
// typing, tick the Fit section, Fit All (progress shows while it runs;
// every rate within 3 % and 3 standard errors of the truth); Accept; tick the
// ChiScape section, ChiScape 1-D (it completes, its views show); Save As, New
// (its mechanism editor cancelled; the sections as a new project has them),
// Open (mechanism, rates, data, fit and the ticked sections come back, the
// ChiScape view as it was saved); grid steps typed as -5 show the 2 a run
// uses; ChiScape's Delete asks, Escape and Cancel keep the result, OK
// deletes it; alt+x ends with status 0.
//
// Every step saves a screenshot in the test's run folder ("road/") and
// checks it by properties (colours in a region, a curve's pixels, text
// pixels), never against a stored picture. Every wait is a condition with a
// generous bound.
#include "roaddriver_e2e.h"
#include "vek_vars.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The truth that made the data: A = B = C, the reverse steps held at 0, the
// signal amp * C with amp 2, A at 1 at the start.
const double kTrue1 = 2.0, kTrue2 = 0.5, ampTrue = 2.0;

double signalAt( double t ) {
	double a = exp( -kTrue1 * t );
	double b = kTrue1 / ( kTrue2 - kTrue1 ) * ( exp( -kTrue1 * t ) - exp( -kTrue2 * t ) );
	return ampTrue * ( 1.0 - a - b );
}

// 101 points over 10 s, Gaussian noise of 1 % of the signal's end value.
std::string dataFile() {
	std::mt19937 rng( 48 );
	std::normal_distribution<double> noise( 0.0, 0.01 * ampTrue );
	std::string out = "time\tS1\n";
	for ( int i = 0; i <= 100; i++ ) {
		double t = 0.1 * i;
		char line[64];
		snprintf( line, sizeof( line ), "%.3f\t%.6f\n", t, signalAt( t ) + noise( rng ) );
		out += line;
	}
	return out;
}

// The control panel's colours (_vek.zui): panel and section backgrounds.
bool isSectionColour( int r, int g, int b ) {
	return road::near( r, g, b, 0xdfe6ec, 6 );
}
bool isCurveColour( int r, int g, int b ) {
	return std::max( r, std::max( g, b ) ) - std::min( r, std::min( g, b ) ) > 80;
}
// The observable's curve and its data points (the first observable's colour).
bool isRed( int r, int g, int b ) {
	return r > 150 && g < 90 && b < 90;
}
bool isDark( int r, int g, int b ) {
	return r + g + b < 200;
}

// The flow view's species discs (220, 220, 240).
bool isDiscColour( int r, int g, int b ) {
	return road::near( r, g, b, 0xdcdcf0, 3 );
}
// The box of the disc pixels inside a widget's shown part, window pixels;
// count 0 when there is none.
struct PixelBox {
	long count = 0;
	int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
	double cx() const { return ( x0 + x1 + 1 ) / 2.0; }
	double cy() const { return ( y0 + y1 + 1 ) / 2.0; }
};
PixelBox discBox( const road::Picture& p, const road::Widget& w ) {
	PixelBox b;
	for ( int y = std::max( 0, (int)w.vy ); y < std::min( p.h, (int)( w.vy + w.vh ) ); y++ )
		for ( int x = std::max( 0, (int)w.vx ); x < std::min( p.w, (int)( w.vx + w.vw ) ); x++ ) {
			const unsigned char* c = p.at( x, y );
			if ( !isDiscColour( c[0], c[1], c[2] ) ) continue;
			b.count++;
			b.x0 = std::min( b.x0, x ), b.x1 = std::max( b.x1, x );
			b.y0 = std::min( b.y0, y ), b.y1 = std::max( b.y1, y );
		}
	return b;
}

// Shift and a click, as a user opens a line's menu in the variable column.
void shiftClick( road::Vek& vek, int x, int y ) {
	vek.xdo( "keydown shift" );
	vek.click( x, y );
	vek.xdo( "keyup shift" );
}

// The span of the dark pixels (text) across a widget's shown part, pixels;
// 0 when there are none.
int inkWidth( const road::Picture& p, const road::Widget& w ) {
	int x0 = 1 << 30, x1 = -1;
	for ( int y = std::max( 0, (int)w.vy ); y < std::min( p.h, (int)( w.vy + w.vh ) ); y++ )
		for ( int x = std::max( 0, (int)w.vx ); x < std::min( p.w, (int)( w.vx + w.vw ) ); x++ ) {
			const unsigned char* c = p.at( x, y );
			if ( isDark( c[0], c[1], c[2] ) ) x0 = std::min( x0, x ), x1 = std::max( x1, x );
		}
	return x1 < 0 ? 0 : x1 - x0 + 1;
}

// Two boxes that share more than a pixel each way.
bool overlap( const road::Widget& a, const road::Widget& b ) {
	return std::min( a.x + a.w, b.x + b.w ) - std::max( a.x, b.x ) > 1 &&
	       std::min( a.y + a.h, b.y + b.h ) - std::max( a.y, b.y ) > 1;
}

} // namespace

TEST( VekRoad, Driver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	road::Vek vek;
	road::Layout l;
	ASSERT_TRUE( road::startProgram( vek, l, "editReactions" ) );
	road::Picture pic;
	EXPECT_TRUE( vek.waitPicture( "start", pic, []( const road::Picture& p ) {
		return p.w == 1280 && p.h == 1024 && p.count( 0, 0, 410, 1024, isSectionColour ) > 10000;
	} ) );
	e2e::writeAtomically( vek.dir + "/layout-start.txt", l.text() );
	ASSERT_TRUE( road::closeTutorial( vek, l ) );

	// ---- the mechanism
	ASSERT_EQ( 0, vek.click( *l.byName( "editReactions" ) ) );
	ASSERT_TRUE( vek.waitLayout( l, []( const road::Layout& l ) { return l.shown( "reactionText" ); } ) )
	    << l.text();
	ASSERT_TRUE( vek.clickToFocus( "reactionText" ) ) << l.text();
	ASSERT_TRUE( vek.typeShown( "A = B", "reactionText", "A = B" ) ) << "the typed line shows";
	vek.key( "Return" );
	vek.type( "B = C" );
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* t = l.byName( "reactionText" );
		                             const road::Widget* b = l.byName( "reactionUpdateButton" );
		                             return t && t->text == "A = B\nB = C" && b && !b->has( 'd' );
	                             } ) )
	    << l.text();
	road::Widget editor = *l.byName( "reactionText" );
	EXPECT_TRUE( vek.waitPicture( "mechanism-typed", pic,
	                              [&]( const road::Picture& p ) { return p.count( editor, isDark ) > 40; } ) )
	    << "the typed mechanism shows in the editor";
	e2e::writeAtomically( vek.dir + "/layout-mech.txt", l.text() );
	ASSERT_EQ( 0, vek.click( *l.byName( "reactionUpdateButton" ) ) );
	ASSERT_TRUE( vek.waitLayout( l, []( const road::Layout& l ) { return !l.shown( "reactionText" ); } ) )
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "mechanism-created", pic, []( const road::Picture& ) { return true; } ) );
	e2e::writeAtomically( vek.dir + "/layout-model.txt", l.text() );

	// ---- the flow view: the mechanism just made shows whole in it (three
	// discs of 32 pixels' radius, less the names on them); Fit view keeps it
	// whole with the discs' middle at the view's middle.
	ASSERT_TRUE( vek.scrollIntoView( "flowView" ) ) << l.text();
	ASSERT_TRUE( vek.layout( l ) );
	const road::Widget flow = *l.byName( "flowView" );
	const long wholeDiscs = (long)( 0.9 * 3 * M_PI * 32 * 32 );
	EXPECT_TRUE( vek.waitPicture(
	    "flow-view", pic, [&]( const road::Picture& p ) { return discBox( p, flow ).count > wholeDiscs; } ) )
	    << "the three species show whole: " << discBox( pic, flow ).count << " disc pixels";
	ASSERT_TRUE( l.byName( "flowViewNormalize" ) && l.byName( "flowViewNormalize" )->seen() );
	ASSERT_EQ( 0, vek.click( *l.byName( "flowViewNormalize" ) ) );
	EXPECT_TRUE( vek.waitPicture( "flow-fit-view", pic,
	                              [&]( const road::Picture& p ) {
		                              PixelBox b = discBox( p, flow );
		                              return b.count > wholeDiscs &&
		                                     fabs( b.cx() - ( flow.x + flow.w / 2 ) ) <= 2 &&
		                                     fabs( b.cy() - ( flow.y + flow.h / 2 ) ) <= 2;
	                              } ) )
	    << "Fit view: " << discBox( pic, flow ).count << " disc pixels around " << discBox( pic, flow ).cx()
	    << ", " << discBox( pic, flow ).cy() << " in a view from " << flow.x << ", " << flow.y << " of "
	    << flow.w << " x " << flow.h;

	// ---- the host's variable column: shift and a click on a line open its
	// menu below the line, its controls readable and apart, clear of the
	// plugin's button; a value typed past the variable's range shows as the
	// range cut it. The first line's menu tells the line height.
	ASSERT_TRUE( vek.layout( l ) );
	const road::Widget vars = *l.byName( "pluginVars" );
	const road::Widget* vekButton = l.byText( "vek", "ZUIButton" );
	ASSERT_TRUE( vekButton ) << l.text();
	const road::Widget plugin = *vekButton;
	shiftClick( vek, (int)vars.x + 20, (int)vars.y + 5 );
	ASSERT_TRUE( vek.waitLayout( l, []( const road::Layout& l ) { return l.seen( "varEditOptMenu" ); } ) )
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "variable-menu", pic, []( const road::Picture& ) { return true; } ) );
	const road::Widget menu = *l.byName( "varEditOptMenu" );
	const float lineH = menu.y - vars.y;
	EXPECT_GE( lineH, 10 ) << "the menu stands below the first line";
	EXPECT_LE( lineH, 30 );
	EXPECT_FALSE( overlap( menu, plugin ) ) << "clear of the plugin's button\n" << l.text();
	EXPECT_TRUE( menu.x >= 0 && menu.y >= 0 && menu.x + menu.w <= 1280 && menu.y + menu.h <= 1024 );
	std::vector<const road::Widget*> controls;
	for ( const road::Widget* c : l.under( l.byName( "varEditOptMenu" ) ) )
		controls.push_back( c );
	EXPECT_EQ( 8u, controls.size() ) << l.text();
	for ( size_t i = 0; i < controls.size(); i++ ) {
		EXPECT_GE( controls[i]->h, 14 ) << controls[i]->name << " tall enough for its text";
		for ( size_t j = i + 1; j < controls.size(); j++ )
			EXPECT_FALSE( overlap( *controls[i], *controls[j] ) )
			    << controls[i]->name << " " << controls[j]->name;
	}
	ASSERT_EQ( 0, vek.click( *l.byName( "varEditOptMenuDone" ) ) );
	ASSERT_TRUE( vek.waitLayout( l, []( const road::Layout& l ) { return !l.shown( "varEditOptMenu" ); } ) );
	// The fit's iteration limit (5 to 1000): its line among the plugin's
	// registered variables, which the column lists in their order.
	int iterLine = -1;
	for ( int i = 0, line = 0; i < vekTuningVariableCount; i++ ) {
		if ( !vekTuningVariables[i].bounded ) continue;
		if ( !strcmp( vekTuningVariables[i].name, "Vek_fitLevmarMaxIter" ) ) iterLine = line;
		line++;
	}
	ASSERT_GE( iterLine, 0 );
	ASSERT_LT( ( iterLine + 1 ) * lineH, vars.h ) << "the line shows without scrolling";
	shiftClick( vek, (int)vars.x + 20, (int)( vars.y + ( iterLine + 0.5f ) * lineH ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* e = l.byName( "varEditOptMenuEntry" );
		                             return e && e->seen() && e->text == "5.00e+02";
	                             } ) )
	    << "the iteration limit's menu\n"
	    << l.text();
	ASSERT_EQ( 0, vek.click( *l.byName( "varEditOptMenuEntry" ) ) );
	ASSERT_TRUE( vek.waitFlag( l, "varEditOptMenuEntry", 'f' ) ) << l.text();
	vek.key( "End" );
	for ( int i = 0; i < 10; i++ )
		vek.key( "BackSpace" );
	vek.type( "3" );
	vek.key( "Return" );
	EXPECT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* e = l.byName( "varEditOptMenuEntry" );
		                             return e && e->text == "5";
	                             } ) )
	    << "3 is below the range: the field shows the 5 in use\n"
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "variable-cut", pic, []( const road::Picture& ) { return true; } ) );
	// 5e9 is above the range: the field shows the 1000 in use, all four
	// digits of it (wider than the 500 Reset shows below).
	ASSERT_EQ( 0, vek.click( *l.byName( "varEditOptMenuEntry" ) ) );
	ASSERT_TRUE( vek.waitFlag( l, "varEditOptMenuEntry", 'f' ) ) << l.text();
	vek.key( "End" );
	for ( int i = 0; i < 4; i++ )
		vek.key( "BackSpace" );
	vek.type( "5e9" );
	vek.key( "Return" );
	EXPECT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* e = l.byName( "varEditOptMenuEntry" );
		                             return e && e->text == "1000" && !e->has( 'f' );
	                             } ) )
	    << l.text();
	const road::Widget entry = *l.byName( "varEditOptMenuEntry" );
	EXPECT_TRUE( vek.waitPicture( "variable-cut-above", pic, []( const road::Picture& ) { return true; } ) );
	const int cutInk = inkWidth( pic, entry );
	// Reset puts the limit back for the fit below.
	ASSERT_EQ( 0, vek.click( *l.byName( "varEditOptMenuReset" ) ) );
	EXPECT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* e = l.byName( "varEditOptMenuEntry" );
		                             return e && e->text == "500";
	                             } ) )
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "variable-reset", pic,
	                              [&]( const road::Picture& p ) {
		                              return inkWidth( p, entry ) > 0 && inkWidth( p, entry ) < cutInk;
	                              } ) )
	    << "1000 drawn " << cutInk << " pixels wide, 500 " << inkWidth( pic, entry );
	ASSERT_EQ( 0, vek.click( *l.byName( "varEditOptMenuDone" ) ) );
	ASSERT_TRUE( vek.waitLayout( l, []( const road::Layout& l ) { return !l.shown( "varEditOptMenu" ); } ) );

	// ---- the rates: the reverse steps held at 0, the forward ones typed
	for ( const char* reverse : { "ReactionRate1-0", "ReactionRate3-0" } ) {
		ASSERT_TRUE( vek.typeIntoField( reverse, 0 ) ) << reverse;
		ASSERT_TRUE( vek.layout( l ) );
		const road::Widget* field = l.byName( reverse );
		const road::Widget* hold = field ? &field[-1] : nullptr;
		ASSERT_TRUE( hold && hold->cls == "ZUICheckMulti" && hold->seen() ) << l.text();
		ASSERT_EQ( 0, vek.click( *hold ) );
		std::string holdName = hold->name;
		ASSERT_TRUE( vek.waitLayout( l,
		                             [&]( const road::Layout& l ) {
			                             const road::Widget* h = l.byName( holdName );
			                             return h && h->has( 's' );
		                             } ) )
		    << "the reverse rate is held fixed";
	}
	ASSERT_TRUE( vek.typeIntoField( "ReactionRate0-0", kTrue1 ) );
	ASSERT_TRUE( vek.typeIntoField( "ReactionRate2-0", kTrue2 ) );
	EXPECT_TRUE( vek.waitPicture( "rates-typed", pic, []( const road::Picture& ) { return true; } ) );

	// ---- a new experiment: a fresh start shows the Experiments section's
	// title only; the user ticks it, and its contents show.
	ASSERT_TRUE( vek.tickSection( l, "toggleExperimentEditor", "newExp", true ) ) << l.text();
	ASSERT_TRUE( vek.scrollIntoView( "newExp" ) ) << "the wheel scrolls the control panel";
	ASSERT_TRUE( vek.layout( l ) );
	ASSERT_TRUE( l.byName( "newExp" ) && l.byName( "newExp" )->seen() ) << l.text();
	ASSERT_EQ( 0, vek.click( *l.byName( "newExp" ) ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             return l.byName( "Vek_ExperimentObservablesEdit00" ) &&
		                                    l.byName( "Vek_MixstepPanel00" );
	                             } ) )
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "experiment-new", pic, []( const road::Picture& ) { return true; } ) );
	// A at 1, B and C at 0, over 10 s.
	for ( auto set : std::vector<std::pair<std::string, double>>{ { "A", 1 }, { "B", 0 }, { "C", 0 } } ) {
		const road::Widget* f = l.fieldAfter( l.byName( "Vek_MixstepPanel00" ), set.first, "ZUIVarSeries" );
		ASSERT_TRUE( f ) << set.first << l.text();
		std::string name = f->name;
		ASSERT_TRUE( vek.scrollIntoView( name ) );
		ASSERT_TRUE( vek.typeIntoField( name, set.second ) ) << set.first;
		ASSERT_TRUE( vek.layout( l ) );
	}
	{
		const road::Widget* f = l.fieldAfter( l.byName( "Vek_MixstepPanel00" ), "Time", "ZUIVar" );
		ASSERT_TRUE( f ) << l.text();
		std::string name = f->name;
		ASSERT_TRUE( vek.scrollIntoView( name ) );
		ASSERT_TRUE( vek.typeIntoField( name, 10 ) ) << "the experiment's duration";
	}

	// ---- the observable
	ASSERT_TRUE( vek.press( "Vek_ExperimentObservablesEdit00" ) );
	ASSERT_TRUE( vek.waitFlag( l, "Vek_ExperimentObservablesEdit00", 'f' ) ) << l.text();
	vek.type( "amp*C" );
	vek.key( "Tab" ); // the editor holds several lines: Tab completes it
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* e = l.byName( "Vek_ExperimentObservablesEdit00" );
		                             return e && e->text == "amp*C" && l.byText( "amp", "ZUIText" ) &&
		                                    l.byName( "Vek_ExperimentObservablesEdit01" );
	                             } ) )
	    << l.text() << vek.output();
	// Its simulated curve: the first observable's red inside the experiment's
	// plot (its frame is orange; the grid, the axes and the mechanism's
	// graph are grey).
	ASSERT_TRUE(
	    vek.waitLayout( l, []( const road::Layout& l ) { return l.seen( "Vek_ExperimentPlot0" ); } ) )
	    << l.text();
	{
		road::Widget plot = *l.byName( "Vek_ExperimentPlot0" );
		EXPECT_TRUE(
		    vek.waitPicture( "observable-curve", pic,
		                     [&]( const road::Picture& p ) { return p.count( plot, isRed ) > 100; } ) )
		    << "the observable's curve appears";
	}
	e2e::writeAtomically( vek.dir + "/layout-exp.txt", l.text() );

	// ---- the data: a file imported into the repository
	ASSERT_TRUE( vek.scrollIntoView( "repoImport" ) ) << "the wheel scrolls to the Data repository";
	ASSERT_TRUE( vek.layout( l ) );
	EXPECT_TRUE( vek.waitPicture( "repository", pic, []( const road::Picture& ) { return true; } ) );
	// A folder picked for Import (once the end of the whole program) and a
	// file with a zero byte in a row (once imported without that row's
	// value) are refused at once: the File Error box says why, and after
	// its OK the program goes on.
	ASSERT_EQ( 0, mkdir( ( vek.dir + "/data/folder.txt" ).c_str(), 0755 ) );
	e2e::writeAtomically( vek.dir + "/data/zero.txt",
	                      std::string( "time A\n0 1\n0.5" ) + '\0' + "\t0.6\n1 0.4\n" );
	struct Refusal {
		std::string path, says, shot;
	} refusals[] = {
	    { vek.dir + "/data/folder.txt", "cannot be imported: it is a folder, not a file.",
	      "import-folder-refused" },
	    { vek.dir + "/data/zero.txt",
	      "cannot be imported: line 3 holds a zero byte, which no text file holds.",
	      "import-zero-byte-refused" },
	};
	for ( const Refusal& r : refusals ) {
		SCOPED_TRACE( r.path );
		auto refusedBox = [&]( const road::Layout& l ) -> const road::Widget* {
			const road::Widget* title = l.byText( "File Error", "ZUIText" );
			if ( !title ) return nullptr;
			bool says = false;
			for ( const road::Widget& w : l.all )
				says = says || w.text.find( r.says ) != std::string::npos;
			if ( !says ) return nullptr;
			const road::Widget* frame = nullptr;
			for ( const road::Widget* w = title; w >= &l.all[0] && !frame; w-- )
				if ( w->depth < title->depth - 1 ) frame = w;
			for ( const road::Widget* w : l.under( frame ) )
				if ( w->cls == "ZUIButton" && w->text == "OK" && w->seen() ) return w;
			return nullptr;
		};
		ASSERT_TRUE( vek.layout( l ) );
		vek.answerChooser( r.path );
		ASSERT_EQ( 0, vek.click( *l.byName( "repoImport" ) ) );
		ASSERT_TRUE(
		    vek.waitLayout( l, [&]( const road::Layout& l ) { return refusedBox( l ) != nullptr; } ) )
		    << "the File Error box says why\n"
		    << l.text() << vek.output();
		EXPECT_TRUE( vek.waitPicture( r.shot, pic, []( const road::Picture& ) { return true; } ) );
		ASSERT_EQ( 0, vek.click( *refusedBox( l ) ) );
		ASSERT_TRUE( vek.waitLayout(
		    l, []( const road::Layout& l ) { return !l.byText( "File Error", "ZUIText" ); } ) )
		    << l.text();
	}
	ASSERT_TRUE( vek.layout( l ) );
	vek.answerChooser( vek.dir + "/data/road.txt" );
	ASSERT_EQ( 0, vek.click( *l.byName( "repoImport" ) ) );
	ASSERT_TRUE(
	    vek.waitLayout( l, []( const road::Layout& l ) { return l.seen( "mapperImportButton2" ); } ) )
	    << l.text() << vek.chooserRequests();
	EXPECT_TRUE( vek.waitPicture( "import-dialog", pic, []( const road::Picture& ) { return true; } ) );
	e2e::writeAtomically( vek.dir + "/layout-import.txt", l.text() );
	ASSERT_EQ( 0, vek.click( *l.byName( "mapperImportButton2" ) ) );
	ASSERT_TRUE(
	    vek.waitLayout( l, []( const road::Layout& l ) { return !l.shown( "mapperImportButton2" ); } ) )
	    << l.text();
	// The experiment's plot before the data is assigned: its curve only.
	ASSERT_TRUE(
	    vek.waitLayout( l, []( const road::Layout& l ) { return l.seen( "Vek_ExperimentPlot0" ); } ) )
	    << l.text();
	road::Widget expPlot = *l.byName( "Vek_ExperimentPlot0" );
	long redBefore = 0;
	EXPECT_TRUE( vek.waitPicture( "imported", pic, [&]( const road::Picture& p ) {
		redBefore = p.count( expPlot, isRed );
		return redBefore > 0;
	} ) );
	e2e::writeAtomically( vek.dir + "/layout-imported.txt", l.text() );

	// ---- the data row dragged onto the observable row
	const road::Widget* list = l.byName( "dataList" );
	ASSERT_TRUE( list ) << l.text();
	std::string rowName;
	for ( const road::Widget* w : l.under( list ) )
		if ( w->depth == list->depth + 1 && w->cls == "ZUIPanel" ) {
			rowName = w->name;
			break;
		}
	ASSERT_FALSE( rowName.empty() ) << "the imported data has a repository row\n" << l.text();
	ASSERT_TRUE( vek.scrollIntoView( rowName ) );
	ASSERT_TRUE( vek.layout( l ) );
	const road::Widget* check = l.byName( "Vek_ExperimentObservablesCheck00" );
	ASSERT_TRUE( check );
	const road::Widget* obsRow = nullptr;
	for ( const road::Widget* w = check; w >= &l.all[0]; w-- )
		if ( w->depth == check->depth - 2 ) {
			obsRow = w;
			break;
		}
	ASSERT_TRUE( obsRow && obsRow->seen() ) << "the observable row shows beside the repository\n" << l.text();
	road::Widget from = *l.byName( rowName ), to = *obsRow;
	// Pressed on the repository row and moved, the row is dragged (each move
	// drawn before the next); over the observable row, that row accepts it.
	ASSERT_TRUE( vek.pressAt( from.cx(), from.cy(), nullptr ) );
	const std::string targetName = to.name;
	bool accepted = false;
	::testing::AssertionResult moved =
	    vek.dragTo( to.cx(), to.cy(), 10, [&]( const road::Picture&, int x, int y ) {
		    if ( !vek.layout( l ) || !l.dragging ) return false;
		    bool last = x == to.cx() && abs( y - to.cy() ) <= 1;
		    accepted = l.dragTarget == targetName;
		    return !last || accepted;
	    } );
	EXPECT_TRUE( moved ) << "pressing and moving over a repository row drags it, and the observable row "
	                        "accepts it\n"
	                     << l.text();
	EXPECT_TRUE( vek.waitPicture( "dragging", pic, []( const road::Picture& ) { return true; } ) );
	ASSERT_TRUE( vek.releaseWhen( nullptr ) );
	EXPECT_TRUE( accepted ) << "the observable row accepts the repository row\n" << l.text();
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* c = l.byName( "Vek_ExperimentObservablesCheck00" );
		                             return c && c->text == "S1_c" && !l.dragging;
	                             } ) )
	    << "the drop assigns the data\n"
	    << l.text();
	// The data plotted beside the curve: 101 more red points in the plot.
	ASSERT_TRUE(
	    vek.waitLayout( l, []( const road::Layout& l ) { return l.seen( "Vek_ExperimentPlot0" ); } ) )
	    << l.text();
	expPlot = *l.byName( "Vek_ExperimentPlot0" );
	EXPECT_TRUE( vek.waitPicture(
	    "assigned", pic,
	    [&]( const road::Picture& p ) { return p.count( expPlot, isRed ) > redBefore + 300; } ) )
	    << "the assigned data shows in the experiment's plot (red pixels before: " << redBefore << ")";
	e2e::writeAtomically( vek.dir + "/layout-assigned.txt", l.text() );

	// ---- Fit All from rates away from the truth
	ASSERT_TRUE( vek.scrollIntoView( "ReactionRate0-0" ) );
	ASSERT_TRUE( vek.typeIntoField( "ReactionRate0-0", 1.4 ) );
	ASSERT_TRUE( vek.typeIntoField( "ReactionRate2-0", 0.7 ) );
	ASSERT_TRUE( vek.tickSection( l, "toggleDataFitEditor", "performModelFit2", true ) ) << l.text();
	ASSERT_TRUE( vek.scrollIntoView( "performModelFit2" ) );
	ASSERT_TRUE( vek.layout( l ) );
	ASSERT_FALSE( l.byName( "performModelFit2" )->has( 'd' ) ) << "Fit All is enabled once data is assigned";
	size_t fitMark = vek.texts().size();
	ASSERT_EQ( 0, vek.click( *l.byName( "performModelFit2" ) ) );
	EXPECT_TRUE( vek.waitText( "fitProgress", "Fitting...", fitMark ) ) << "the fit shows its progress";
	EXPECT_TRUE( vek.waitPicture( "fit-running", pic, []( const road::Picture& ) { return true; } ) );
	ASSERT_TRUE( vek.waitLayout(
	    l,
	    []( const road::Layout& l ) {
		    const road::Widget* b = l.byName( "performModelFit2" );
		    const road::Widget* progress = l.byName( "fitProgress" );
		    return b && !b->has( 'd' ) && l.byText( "StdErr", "ZUIText" ) &&
		           ( !progress || progress->text.empty() );
	    },
	    300 ) )
	    << "the fit ends with its results\n"
	    << l.text() << vek.output();
	EXPECT_TRUE( vek.waitPicture( "fit-done", pic, []( const road::Picture& ) { return true; } ) );
	e2e::writeAtomically( vek.dir + "/layout-fitted.txt", l.text() );
	// Every rate within 3 % and 3 standard errors of the truth.
	const road::Widget* table = l.byName( "lmParamTable0m" );
	ASSERT_TRUE( table ) << l.text();
	std::vector<std::string> cells;
	for ( const road::Widget* w : l.under( table ) )
		if ( w->cls == "ZUIText" ) cells.push_back( w->text );
	struct Truth {
		const char* name;
		double value;
	} truths[] = { { "k+1", kTrue1 }, { "k+2", kTrue2 }, { "amp", ampTrue } };
	for ( const Truth& t : truths ) {
		auto at = std::find( cells.begin(), cells.end(), t.name );
		ASSERT_TRUE( at != cells.end() && cells.end() - at >= 3 ) << t.name << "\n" << l.text();
		double best = atof( at[1].c_str() ), se = atof( at[2].c_str() );
		EXPECT_NEAR( t.value, best, 0.03 * t.value ) << t.name;
		EXPECT_LE( fabs( best - t.value ), 3 * se ) << t.name << " standard error " << se;
	}
	double fitted1 = atof( std::find( cells.begin(), cells.end(), "k+1" )[1].c_str() );
	ASSERT_EQ( 0, vek.click( *l.byName( "acceptFit" ) ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             [&]( const road::Layout& l ) {
		                             const road::Widget* f = l.byName( "ReactionRate0-0" );
		                             return f && fabs( atof( f->text.c_str() ) - fitted1 ) < 0.01 * fitted1;
	                             } ) )
	    << "Accept puts the fitted rates into the rate table\n"
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "fit-accepted", pic, []( const road::Picture& ) { return true; } ) );

	// ---- ChiScape 1-D
	ASSERT_TRUE( vek.tickSection( l, "toggleChiScapeEditor", "computeChiScape", true ) ) << l.text();
	ASSERT_TRUE( vek.scrollIntoView( "computeChiScape" ) );
	ASSERT_TRUE( vek.layout( l ) );
	size_t chiMark = vek.texts().size();
	ASSERT_EQ( 0, vek.click( *l.byName( "computeChiScape" ) ) );
	EXPECT_TRUE( e2e::waitFor(
	    [&]() {
		    std::string all = vek.texts();
		    std::string t = all.substr( std::min( chiMark, all.size() ) );
		    for ( size_t at = t.find( "computeChiScape\t" ); at != std::string::npos;
		          at = t.find( "computeChiScape\t", at + 1 ) )
			    if ( t.compare( at + 16, 20, "Compute ChiScape 1D\n" ) != 0 ) return true;
		    return false;
	    },
	    120 ) )
	    << "ChiScape shows that it runs\n"
	    << vek.texts();
	EXPECT_TRUE( vek.waitPicture( "chiscape-running", pic, []( const road::Picture& ) { return true; } ) );
	ASSERT_TRUE( vek.waitLayout(
	    l,
	    []( const road::Layout& l ) {
		    const road::Widget* b = l.byName( "computeChiScape" );
		    return b && b->text == "Compute ChiScape 1D";
	    },
	    400 ) )
	    << "ChiScape completes\n"
	    << l.text() << vek.output();
	// Its views: the chi-square curves, the pair maps and the normalised rates,
	// each with its points drawn.
	for ( const char* view : { "Vek_ZUIChiscapeChi2", "Vek_ZUIChiscape2D", "Vek_ZUIChiscapeNorm" } )
		EXPECT_TRUE( vek.waitLayout( l, [&]( const road::Layout& l ) { return l.seen( view ); } ) )
		    << view << " shows\n"
		    << l.text();
	road::Widget chi2 =
	    l.byName( "Vek_ZUIChiscapeChi2" ) ? *l.byName( "Vek_ZUIChiscapeChi2" ) : road::Widget();
	road::Widget maps = l.byName( "Vek_ZUIChiscape2D" ) ? *l.byName( "Vek_ZUIChiscape2D" ) : road::Widget();
	EXPECT_TRUE( vek.waitPicture( "chiscape-done", pic,
	                              [&]( const road::Picture& p ) {
		                              return p.count( chi2, isCurveColour ) > 100 &&
		                                     p.count( maps, isCurveColour ) > 100;
	                              } ) )
	    << "the ChiScape views draw their points";
	e2e::writeAtomically( vek.dir + "/layout-chiscape.txt", l.text() );

	// ---- Save As, New, Open
	std::string project = vek.dir + "/home/road.mec";
	ASSERT_TRUE( road::saveAs( vek, project ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* f = l.byName( "modelFilename" );
		                             return f && f->text.find( "road" ) != std::string::npos;
	                             } ) )
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "saved", pic, []( const road::Picture& ) { return true; } ) );
	ASSERT_TRUE( vek.press( "newProject" ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* r = l.byName( "reactionDisplay" );
		                             return r && r->text.find( "A = B" ) == std::string::npos &&
		                                    !l.byName( "ReactionRate0-0" );
	                             } ) )
	    << "New clears the project\n"
	    << l.text();
	for ( const char* closed : { "toggleDataFitEditor", "toggleChiScapeEditor", "toggleExperimentEditor" } )
		EXPECT_FALSE( l.byName( closed ) && l.byName( closed )->has( 's' ) )
		    << closed << ": a new project has the default sections\n"
		    << l.text();
	EXPECT_TRUE( vek.waitPicture( "new", pic, []( const road::Picture& ) { return true; } ) );
	// A new project opens the mechanism editor; the user cancels it to open a file.
	ASSERT_TRUE(
	    vek.waitLayout( l, []( const road::Layout& l ) { return l.shown( "reactionCancelButton" ); } ) )
	    << l.text();
	ASSERT_EQ( 0, vek.click( *l.byName( "reactionCancelButton" ) ) );
	ASSERT_TRUE( vek.waitLayout( l, []( const road::Layout& l ) { return !l.shown( "reactionText" ); } ) )
	    << l.text();
	vek.answerChooser( project );
	ASSERT_TRUE( vek.press( "openProject" ) );
	ASSERT_TRUE( vek.waitLayout( l,
	                             [&]( const road::Layout& l ) {
		                             const road::Widget* r = l.byName( "reactionDisplay" );
		                             const road::Widget* k1 = l.byName( "ReactionRate0-0" );
		                             const road::Widget* c = l.byName( "Vek_ExperimentObservablesCheck00" );
		                             const road::Widget* o = l.byName( "Vek_ExperimentObservablesEdit00" );
		                             return r && r->text.find( "A = B" ) != std::string::npos && k1 &&
		                                    fabs( atof( k1->text.c_str() ) - fitted1 ) < 0.01 * fitted1 &&
		                                    c && c->text == "S1_c" && o && o->text == "amp*C";
	                             } ) )
	    << "Open brings back the mechanism, the fitted rates and the assigned data\n"
	    << l.text();
	EXPECT_TRUE( vek.waitLayout( l,
	                             [&]( const road::Layout& l ) {
		                             const road::Widget* t = l.byName( "lmParamTable0m" );
		                             if ( !t ) return false;
		                             std::vector<std::string> cells;
		                             for ( const road::Widget* w : l.under( t ) )
			                             cells.push_back( w->text );
		                             auto at = std::find( cells.begin(), cells.end(), "k+1" );
		                             return at != cells.end() && cells.end() - at >= 2 &&
		                                    fabs( atof( at[1].c_str() ) - fitted1 ) < 1e-3 * fitted1;
	                             } ) )
	    << "the last fit's results come back\n"
	    << l.text();
	// ---- ChiScape after Open: as it was saved, its view shown with the pair
	// and layout buttons
	ASSERT_TRUE( vek.scrollIntoView( "viewChiScape" ) );
	EXPECT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* v = l.byName( "viewChiScape" );
		                             return v && v->text == "Hide ChiScape" &&
		                                    l.shown( "chiscapePrevPair" ) && l.shown( "chiscapeNextPair" ) &&
		                                    l.shown( "chiscapeLayout" ) && l.seen( "Vek_ZUIChiscapeChi2" );
	                             } ) )
	    << "the ChiScape view opens as it was saved\n"
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "chiscape-opened", pic, []( const road::Picture& ) { return true; } ) );
	// "Hide ChiScape" gives the plot area back to the experiment.
	ASSERT_TRUE( vek.press( "viewChiScape" ) );
	EXPECT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* v = l.byName( "viewChiScape" );
		                             return v && v->text == "View ChiScape" &&
		                                    !l.shown( "chiscapeNextPair" ) && l.seen( "Vek_ExperimentPlot0" );
	                             } ) )
	    << l.text();

	// The opened experiment is simulated without another action: its
	// legend counts the simulated points and the sums of squares are shown.
	EXPECT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* n = l.byName( "Vek_ExperimentPlotLabel0" );
		                             const road::Widget* t = l.byName( "totalSSEValue" );
		                             const road::Widget* c = l.byName( "Vek_ExperimentPlotSSE0" );
		                             return n && n->text.find( "(n=0)" ) == std::string::npos && t &&
		                                    atof( t->text.c_str() ) > 0 && c &&
		                                    c->text.find( "Chi2: 0 " ) == std::string::npos;
	                             } ) )
	    << "the opened experiment is simulated and its sums of squares shown\n"
	    << l.text();
	EXPECT_TRUE( vek.waitPicture( "opened", pic, []( const road::Picture& ) { return true; } ) );
	e2e::writeAtomically( vek.dir + "/layout-opened.txt", l.text() );

	// ---- a typed value a run would replace: the field shows the value used
	ASSERT_TRUE( vek.scrollIntoView( "chiscapeGridRes" ) );
	ASSERT_TRUE( vek.layout( l ) );
	ASSERT_TRUE( vek.enterText( "chiscapeGridRes", "-5" ) ) << l.text();
	EXPECT_TRUE( vek.waitLayout( l,
	                             []( const road::Layout& l ) {
		                             const road::Widget* f = l.byName( "chiscapeGridRes" );
		                             if ( !f ) return false;
		                             for ( const road::Widget* c : l.under( f ) )
			                             if ( c->cls == "ZUITextEditor" ) return false;
		                             return f->text == "2";
	                             } ) )
	    << "grid steps typed as -5 show the 2 a run uses\n"
	    << l.text();

	// ---- Delete asks: Escape and Cancel keep the result, OK deletes it
	auto boxButton = []( const road::Layout& l, const std::string& text ) -> const road::Widget* {
		const road::Widget* title = l.byText( "Confirm Delete", "ZUIText" );
		if ( !title ) return nullptr;
		const road::Widget* frame = nullptr;
		for ( const road::Widget* w = title; w >= &l.all[0] && !frame; w-- )
			if ( w->depth < title->depth ) frame = w;
		for ( const road::Widget* w : l.under( frame ) )
			if ( w->cls == "ZUIButton" && w->text == text && w->seen() ) return w;
		return nullptr;
	};
	auto askDelete = [&]() {
		return vek.press( "deleteChiScape" ) && vek.waitLayout( l, [&]( const road::Layout& l ) {
			return boxButton( l, "Cancel" ) != nullptr;
		} );
	};
	auto boxGone = [&]( bool kept ) {
		return vek.waitLayout( l, [&]( const road::Layout& l ) {
			return !l.byText( "Confirm Delete", "ZUIText" ) && l.shown( "viewChiScape" ) == kept &&
			       l.shown( "deleteChiScape" ) == kept;
		} );
	};
	ASSERT_TRUE( askDelete() ) << "Delete asks, offering Cancel\n" << l.text();
	EXPECT_TRUE(
	    vek.waitPicture( "chiscape-delete-asks", pic, []( const road::Picture& ) { return true; } ) );
	vek.key( "Escape" );
	EXPECT_TRUE( boxGone( true ) ) << "Escape closes the box and keeps the result\n" << l.text();
	ASSERT_TRUE( askDelete() ) << l.text();
	ASSERT_EQ( 0, vek.click( *boxButton( l, "Cancel" ) ) );
	EXPECT_TRUE( boxGone( true ) ) << "Cancel keeps the result\n" << l.text();
	ASSERT_TRUE( askDelete() ) << l.text();
	ASSERT_EQ( 0, vek.click( *boxButton( l, "OK" ) ) );
	EXPECT_TRUE( boxGone( false ) ) << "OK deletes the result\n" << l.text();
	EXPECT_TRUE( vek.waitPicture( "chiscape-deleted", pic, []( const road::Picture& ) { return true; } ) );

	EXPECT_TRUE( road::quitsWithStatus0( vek ) );
}

// The test: the application folder (the program as built, the shipped core
// folder, the scripted chooser, a fresh HOME), the data file, then the
// driver under a virtual X server of its own at 1280 x 1024.
TEST( VekRoad, TypesAMechanismAssignsDataFitsAndSavesByMouseAndKeyboard ) {
	ROAD_SKIP_UNLESS_PLAIN_TEST_ROLE();
	std::string dir, shots;
	ASSERT_TRUE( road::makeAppFolder( "/tmp/vekroad", "road", dir, shots ) );
	e2e::writeAtomically( dir + "/data/road.txt", dataFile() );
	road::runDriverAndTidy( dir, shots, "VekRoad.Driver" );
}
