// The plugin's small dialogs through real dispatch, on the host's templates
// ("core/main.zui") and the plugin's floating panels
// ("core/_vek/dlg_small.zui"): a box queued from a worker thread shows its
// 5,000-character text unchanged; the minimal interface on, off and on
// twice with its height and the reaction-times rows; the colour picker for
// a table of colours, with Cancel, Reset and Done; the tutorial's choice.
#include "queuedmessages.h"
#include "zuifixture.h"

#include "_vek.h"
#include "dlg_small.h"
#include "vek_msgbox.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "zrgbhsv.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_dialog.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <thread>
#include <vector>

// Tests drive the plugin's small dialogs through the real message queue and frame loop, then read
// the widgets that result. SetUp loads the host's and the plugin's templates and records root's
// children. Each test then queues messages or clicks, advances frames, and finds the dialogs it
// opened as the root children added since SetUp. Several things are shared across tests: kSystem,
// _dialogsOpen, the message mutex hook and the toolkit's modal stack. SetUp resets them and
// TearDown clears them again. MinimalInterface and ColorPicker extend the fixture with their own
// setup and helpers.
ZUI_TEST_CLASSES()

namespace {

class SmallDialogs : public ZUITree {
  public:
	ZUI* root = nullptr;
	ZUI* vekZUI = nullptr;
	std::vector<ZUI*> before; // root's children before any dialog opened

	void SetUp() override {
		ZUITree::SetUp();
		// Reset so the counts asserted later start from zero: 0 after a box closes, 1 while one is
		// open.
		_dialogsOpen = 0;
		// Queueing takes this lock, so the worker thread's message and the main thread's meet
		// safely in the queue; TearDown sets it back to null.
		zMsgMutex = queueLockHook;
		kSystem.clear();
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( ( std::string( VEK_CORE_DIR ) + "/main.zui" ).c_str() ) );
		root = ZUI::zuiFindByName( "root" );
		ASSERT_TRUE( root );
		// The control panel's root, as the plugin's own description makes it.
		vekZUI = make<ZUI>( "vekZUI", root, "ZUIPanel" );
		ASSERT_EQ( 1,
		           ZUI::zuiExecuteFile( ( std::string( VEK_CORE_DIR ) + "/_vek/dlg_small.zui" ).c_str() ) );
		// Checking every name here makes a template that lacks one fail in SetUp, naming it,
		// instead of as a null dereference inside a test.
		for ( const char* name :
		      { "vekMinimalUI", "minimalRatesDynamicTablePanel", "minimalConstantsDynamicTablePanel",
		        "minimalReactionTimesDynamicTablePanel", "vekColorPicker", "colorPickerTitle",
		        "colorPickerControl", "colorPickerCancel", "colorPickerReset", "vekTutorial",
		        "skipTotorial" } )
			ASSERT_TRUE( ZUI::zuiFindByName( name ) ) << name;
		// The snapshot dialogs() compares against, so template panels never count as opened
		// dialogs.
		for ( ZUI* c = root->headChild; c; c = c->nextSibling )
			before.push_back( c );
	}
	void TearDown() override {
		kSystem.clear();
		zMsgMutex = nullptr;
		ZUITree::TearDown();
	}

	// The clock is static, so time only rises, across calls and across tests; each frame is one
	// second later, e.g. a first frames( 4 ) runs at 2, 3, 4 and 5.
	void frames( int n ) {
		static double now = 1.0;
		for ( int i = 0; i < n; i++ )
			frame( now += 1.0 );
	}
	std::vector<ZUI*> dialogs() { return childrenSince( root, before ); }
	static ZUI* find( const char* name ) { return ZUI::zuiFindByName( name ); }
	// modalStackTop is the index of the top entry, so one dialog gives 0 (as the tests assert) and
	// the range is inclusive.
	static bool onModalStack( ZUI* z ) {
		for ( int i = 0; i <= ZUI::modalStackTop; i++ )
			if ( ZUI::modalStack[i] == z ) return true;
		return false;
	}
};

// ---------------------------------------------------------------- message box

TEST_F( SmallDialogs, ABoxFromAWorkerShowsItsLongTextUnchanged ) {
	std::string text;
	// The fragment holds quotes, a backslash and "type=QuitApp;", so a text split at ";" or read
	// as a message would deliver QuitApp; resize cuts it to exactly 5,000 characters.
	while ( text.size() < 5000 )
		text += "It's \"quoted\" \\ back;type=QuitApp; 'x' ";
	text.resize( 5000 );
	// The worker queues while the main thread queues too; they meet only in the queue.
	std::thread worker( [&] { vekQueueMessageBox( "Worker's box", text.c_str() ); } );
	zMsgQueue( "type=Unrelated" );
	worker.join();
	// Several frames let the queued messages be dispatched and the box built and laid out before
	// it is inspected.
	frames( 4 );
	std::vector<ZUI*> d = dialogs();
	ASSERT_EQ( 1u, d.size() );
	ZUI* shown = local( d[0], "messageBoxTextDialogBig" );
	ASSERT_TRUE( shown ) << "a text of 5,000 characters takes the big box";
	EXPECT_EQ( text, shown->getS( "text", "" ) );
	EXPECT_STREQ( "Worker's box", local( d[0], "dlgTitle" )->getS( "text" ) );
	EXPECT_EQ( ZUI::colorPaletteLookup( "zuiMessageDlgHilight" ), d[0]->getColorI( "panelColor" ) );
	EXPECT_EQ( 1, local( d[0], "dlgCancel" )->hidden ) << "one OK button";
	EXPECT_EQ( d[0], ZUI::zuiModalTop() );
	for ( const std::string& d : delivered )
		EXPECT_NE( "type=QuitApp", d ) << "the text never became a message of its own";

	// OK closes it and sends nothing else.
	delivered.clear();
	click( local( d[0], "dlgOK" ) );
	frames( 3 );
	EXPECT_TRUE( dialogs().empty() );
	EXPECT_EQ( nullptr, ZUI::zuiModalTop() );
	EXPECT_EQ( 0, _dialogsOpen );
}

TEST_F( SmallDialogs, AnInformingBoxIsPlainAndShort ) {
	// With a third argument of 0 the box takes the default palette colour, where the two-argument
	// call above gets the highlight colour.
	vekQueueMessageBox( "Note", "all well", 0 );
	frames( 4 );
	std::vector<ZUI*> d = dialogs();
	ASSERT_EQ( 1u, d.size() );
	ASSERT_TRUE( local( d[0], "messageBoxText" ) );
	EXPECT_STREQ( "all well", local( d[0], "messageBoxText" )->getS( "text" ) );
	EXPECT_EQ( ZUI::colorPaletteLookup( "zuiMessageDlgDefault" ), d[0]->getColorI( "panelColor" ) );
}

// ---------------------------------------------------------------- minimal interface

class MinimalInterface : public SmallDialogs {
  public:
	void SetUp() override {
		SmallDialogs::SetUp();
		// The rows expected later come from this set: the first experiment with two mixing steps,
		// a second with one, and a series member of the first that gets no row of its own.
		ASSERT_EQ( 1, kSystem.reactionsAddByFullText( "A = B" ) );
		KineticExperiment* a = kSystem.newExperiment();
		// Adds the second mixing step, so the first experiment shows two rows, "Step 1" and "Step
		// 2".
		a->newMixstep( nullptr, 1.0, 2.0 );
		a->properties.putS( "name", "Experiment 2a" );
		a->mixsteps[0].duration = 5.0;
		KineticExperiment* b = kSystem.newExperiment();
		b->properties.putS( "name", "Experiment 10" );
		KineticExperiment* member = kSystem.newExperiment();
		member->slaveToExperimentId = a->id;
		member->properties.putS( "name", "Experiment 2c" );
	}
	std::vector<std::string> texts( const char* panel ) {
		std::vector<std::string> out;
		for ( ZUI* c = find( panel )->headChild; c; c = c->nextSibling )
			out.push_back( c->isS( "class", "ZUIText" ) ? c->getS( "text", "" ) : "<var>" );
		return out;
	}
	void toggle( const char* keys = "" ) {
		zMsgQueue( "type=Vek_ToggleUI %s", keys );
		frames( 3 );
	}
	// The plot view's width: the window less the panel at its left and less
	// the host's column at the right.
	static std::string plotWidth( int left ) {
		ZUI* column = find( "hostColumn" );
		// The width is an expression text; e.g. left 410 and a column width of "200" give "W 410 -
		// 200 -", and a missing column counts as "0".
		return "W " + std::to_string( left ) + " - " + ( column ? column->getS( "layoutManual_w" ) : "0" ) +
		       " -";
	}
	void expectMinimal( float height ) {
		EXPECT_EQ( 1, vekZUI->hidden );
		EXPECT_EQ( 0, find( "vekMinimalUI" )->hidden );
		EXPECT_FLOAT_EQ( height, find( "vekMinimalUI" )->getF( "layoutManual_h" ) );
		EXPECT_FLOAT_EQ( 0.f, find( "pluginPanel" )->getF( "layoutManual_x" ) );
		EXPECT_EQ( plotWidth( 0 ), find( "pluginPanel" )->getS( "layoutManual_w" ) );
		EXPECT_EQ( ( std::vector<std::string>{ "Reaction Times", "", "Experiment 2 Step 1", "<var>",
		                                       "Experiment 2 Step 2", "<var>", "Experiment 10", "<var>" } ),
		           texts( "minimalReactionTimesDynamicTablePanel" ) );
		EXPECT_FALSE( onModalStack( find( "vekMinimalUI" ) ) ) << "the plots stay usable beside it";
	}
};

TEST_F( MinimalInterface, OnOffAndOnTwice ) {
	// Rows: the header and three steps; the rate and constants tables are empty here.
	const float height = ( 4 + 1 ) * 15.2f + 65.f;
	toggle();
	expectMinimal( height );
	// The fourth child is the field of "Experiment 2 Step 1", bound straight to the first
	// experiment's first step duration.
	ZUI* var =
	    find( "minimalReactionTimesDynamicTablePanel" )->headChild->nextSibling->nextSibling->nextSibling;
	EXPECT_EQ( &kSystem.experiments.items[0]->mixsteps[0].duration, var->getp( "valPtr" ) );
	EXPECT_STREQ( "type=Vek_SimulationDurationEdited mixstep=0 exp=0", var->getS( "sendMsgOnEditComplete" ) );
	EXPECT_STREQ( "type=Vek_SimulationDurationEdited mixstep=0 exp=0 twiddle=1",
	              var->getS( "sendMsgOnVarChanging" ) );
	// The last child is the field of the second master, "Experiment 10", which must carry its own
	// index, exp=1.
	ZUI* last = find( "minimalReactionTimesDynamicTablePanel" )->headChild;
	while ( last->nextSibling )
		last = last->nextSibling;
	EXPECT_STREQ( "type=Vek_SimulationDurationEdited mixstep=0 exp=1", last->getS( "sendMsgOnEditComplete" ) )
	    << "each master's own index";

	// A box open above: closing the minimal interface leaves it where it is.
	vekQueueMessageBox( "Above", "text" );
	frames( 3 );
	ZUI* box = ZUI::zuiModalTop();
	ASSERT_TRUE( box );
	toggle();
	EXPECT_EQ( 0, vekZUI->hidden );
	EXPECT_EQ( 1, find( "vekMinimalUI" )->hidden );
	EXPECT_EQ( nullptr, find( "minimalReactionTimesDynamicTablePanel" )->headChild ) << "emptied";
	// Leaving the minimal interface moves the plot panel back to x 410 and narrows it to match.
	EXPECT_FLOAT_EQ( 410.f, find( "pluginPanel" )->getF( "layoutManual_x" ) );
	EXPECT_EQ( plotWidth( 410 ), find( "pluginPanel" )->getS( "layoutManual_w" ) );
	EXPECT_EQ( box, ZUI::zuiModalTop() );
	EXPECT_EQ( 0, ZUI::modalStackTop );
	EXPECT_EQ( 1, _dialogsOpen ) << "the minimal interface is no opened dialog";

	// On, then on again with minimal=1: rebuilt, not doubled.
	toggle();
	expectMinimal( height );
	// minimal=1 asks for the minimal interface while it is already on; it stays on and is rebuilt
	// once.
	toggle( "minimal=1" );
	expectMinimal( height );
}

// ---------------------------------------------------------------- colour picker

class ColorPicker : public SmallDialogs {
  public:
	// Takes the text from "rgbaHex=" up to the next space. With no space, find gives npos and
	// substr runs to the end, e.g. "type=TestPicked obs=1 rgbaHex=0xFF" yields "0xFF".
	std::vector<std::string> picks() {
		std::vector<std::string> out;
		for ( const std::string& d : delivered )
			if ( d.find( "type=TestPicked" ) != std::string::npos ) {
				size_t at = d.find( "rgbaHex=" );
				out.push_back( d.substr( at + 8, d.find( ' ', at ) - at - 8 ) );
			}
		return out;
	}
};

TEST_F( ColorPicker, TheControlStartsAtTheColour ) {
	struct Case {
		unsigned int color;
		float hue, sat, val, alpha; // worked out by hand
	};
	// Worked by the usual RGB to HSV rule. For 0x336699ff, r 0.2, g 0.4, b 0.6: val is the
	// largest, 0.6. sat is (0.6 - 0.2) / 0.6 = 2/3. Blue is largest, so hue is (4 + (0.2 - 0.4) /
	// 0.4) / 6 = 3.5/6, and alpha 0xff gives 1.
	const Case cases[] = {
	    { 0xff0000ffu, 0.f, 1.f, 1.f, 1.f },
	    { 0x00ff0080u, 1.f / 3.f, 1.f, 1.f, 128.f / 255.f },
	    { 0x336699ffu, 3.5f / 6.f, 2.f / 3.f, 0.6f, 1.f },
	    { 0x00000000u, 0.f, 0.f, 0.f, 0.f },
	    { 0xffffffffu, 0.f, 0.f, 1.f, 1.f },
	};
	for ( const Case& c : cases ) {
		// Each case asks again without closing the picker, which is why the modal stack is checked
		// to hold it only once.
		pickColor( "Observable colour", "type=TestPicked", (int)c.color, 0 );
		ZUI* control = find( "colorPickerControl" );
		EXPECT_NEAR( c.hue, control->getF( "hue" ), 1e-5 ) << std::hex << c.color;
		EXPECT_NEAR( c.sat, control->getF( "sat" ), 1e-5 ) << std::hex << c.color;
		EXPECT_NEAR( c.val, control->getF( "val" ), 1e-5 ) << std::hex << c.color;
		EXPECT_NEAR( c.alpha, control->getF( "alpha" ), 1e-5 ) << std::hex << c.color;
		EXPECT_STREQ( "Observable colour", find( "colorPickerTitle" )->getS( "text" ) );
		frames( 2 );
		EXPECT_EQ( 0, find( "vekColorPicker" )->hidden );
		EXPECT_EQ( find( "vekColorPicker" ), ZUI::zuiModalTop() );
		EXPECT_EQ( 0, ZUI::modalStackTop ) << "on the modal stack once, however often it is asked for";
	}
}

TEST_F( ColorPicker, CancelPutsTheColourBackResetTheDefaultDoneKeeps ) {
	const int color = (int)0x336699ffu, dflt = (int)0x000000ffu;
	pickColor( "Colour of S1", "type=TestPicked obs=1", color, dflt );
	frames( 2 );
	ZUI* picker = find( "vekColorPicker" );
	ASSERT_EQ( picker, ZUI::zuiModalTop() );
	// A pick by the user, then Cancel: the first colour is sent again and the picker closes.
	find( "colorPickerControl" )->putF( "hue", 0.1f );
	delivered.clear();
	click( find( "colorPickerCancel" ) );
	frames( 3 );
	// Cancel sends the colour the picker was opened with, written as hex digits in upper case.
	EXPECT_EQ( std::vector<std::string>{ "0x336699FF" }, picks() );
	EXPECT_EQ( 1, picker->hidden );
	EXPECT_FALSE( onModalStack( picker ) ) << "the picker left the modal stack as it hid";
	EXPECT_EQ( 0, _dialogsOpen );

	// Reset sends the default and keeps the picker; Done closes it with the pick kept.
	pickColor( "Colour of S1", "type=TestPicked obs=1", color, dflt );
	frames( 2 );
	delivered.clear();
	click( find( "colorPickerReset" ) );
	frames( 2 );
	// The default 0x000000ff is sent without leading zeros, as "0xFF".
	EXPECT_EQ( std::vector<std::string>{ "0xFF" }, picks() );
	EXPECT_EQ( 0, picker->hidden );
	// The opener's extra key, obs=1, travels with every pick.
	EXPECT_EQ( 1, deliveredWith( { "type=TestPicked", "obs=1" } ) );
	delivered.clear();
	click( find( "colorPickerOK" ) );
	frames( 3 );
	EXPECT_TRUE( picks().empty() );
	EXPECT_EQ( 1, picker->hidden );
	EXPECT_EQ( nullptr, ZUI::zuiModalTop() );
}

// ---------------------------------------------------------------- tutorial

TEST_F( SmallDialogs, TheTutorialsChoiceIsKept ) {
	// Both values are tried, so neither can pass as a default; showing the tutorial again readies
	// it for the next round.
	for ( int skip : { 1, 0 } ) {
		find( "skipTotorial" )->putI( "selected", skip );
		click( find( "vekTutorialOK" ) );
		frames( 3 );
		// The fallback -1 makes an option that was never written fail.
		EXPECT_EQ( skip, options.getI( "Vek_skipTutorial", -1 ) );
		EXPECT_EQ( 1, find( "vekTutorial" )->hidden );
		find( "vekTutorial" )->putI( "hidden", 0 );
	}
	EXPECT_TRUE( getUserLocalFilespec( "vekrecent.opt", 1 ) ) << "the options file is written";
}

} // namespace
