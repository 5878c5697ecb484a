// ZUIVarEdit: drags (multiplicative, additive with ctrl, the additive step
// doubled and halved), the done message, sorting, the scroll limits, the
// option menu opened twice, the typed value, and rows of names that no
// variable holds.
#include "queuedmessages.h"
#include "zuifixture.h"

#include "zmousemsg_glfw.h"
#include "zui_var.h"
#include "zui_varedit.h"
#include "zvars.h"

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>

#include <string>
#include <vector>

ZUI_TEST_CLASSES()

// Registered in this order: declaration order b, A, c, i.
static float Zvedt_b = 2.0f;
static double Zvedt_A = 3.0;
static float Zvedt_c = 1.0f;
static int Zvedt_i = 10;
static ZVarPtr* vb = zVarsAdd( "Zvedt_b", &Zvedt_b );
static ZVarPtr* vA = zVarsAdd( "Zvedt_A", &Zvedt_A );
static ZVarPtr* vc = zVarsAdd( "Zvedt_c", &Zvedt_c );
static ZVarPtr* vi = zVarsAdd( "Zvedt_i", &Zvedt_i );
// A bounded variable, as the fit's iteration limit (5 to 1000); listed only
// where a case adds it.
static int Zvedm_iter = 500;
static ZVarPtr* vIter = zVarsAdd( "Zvedm_iter", &Zvedm_iter, 5, 1000 );

namespace {

class ZUIVarEditTest : public ZUITree {
  public:
	ZUIVarEdit* ed = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		for ( ZVarPtr* v : { vb, vA, vc, vi } ) {
			v->resetDefault();
			v->linAdjust = 1;
			v->expAdjust = 50;
			v->adjustMode = 0;
		}
		ed = make<ZUIVarEdit>( "vars", nullptr, "ZUIVarEdit" );
		ed->w = 200, ed->h = 100; // no font: one pixel per line
		ZHashTable add;
		add.putS( "type", "ZUIVarEdit_Add" );
		add.putS( "regexp", "^Zvedt_" );
		ed->handleMsg( &add );
		ed->sortViewByDeclOrder();
	}
	int send( const char* text, float lx = 0, float ly = 0 ) { return deliverTo( ed, text, lx, ly ); }
	// The local y of a row's middle.
	float yOf( int row ) { return ed->h - (float)( row - ed->getI( "scroll" ) ) * ed->getLineH() - 0.5f; }
	void drag( int row, float dy, const char* mods = "" ) {
		send( ( std::string( "type=ZUIMouseClickOn dir=D which=L " ) + mods ).c_str(), 20, yOf( row ) );
		send( "type=ZUIExclusiveMouseDrag l=1", 20, yOf( row ) + dy );
	}
};

} // namespace

// The drags here run in order on one variable: each value below follows from the one before, so a
// changed step changes every later expectation.
TEST_F( ZUIVarEditTest, DragsChangeTheVariable ) {
	ASSERT_EQ( ( std::vector<std::string>{ "Zvedt_b", "Zvedt_A", "Zvedt_c", "Zvedt_i" } ), ed->names );
	// With expAdjust 50, a drag of 50 pixels up multiplies the start value by e^(50/50), so 2
	// becomes 2e, about 5.43656.
	drag( 0, 50 );
	EXPECT_NEAR( 2 * M_E, Zvedt_b, 1e-5 );
	// Back at the press point the offset is zero, so the value returns to 2: each drag step is
	// worked out from the value at the press, not added to the last step.
	send( "type=ZUIExclusiveMouseDrag l=1", 20, yOf( 0 ) );
	EXPECT_FLOAT_EQ( 2.0f, Zvedt_b ) << "measured from the start";
	send( "type=ZUIMouseReleaseDrag" );
	// With ctrl the step is additive: 2 + 50 pixels × linAdjust 1 = 52.
	drag( 0, 50, "ctrl=1" );
	EXPECT_FLOAT_EQ( 52.0f, Zvedt_b ) << "one unit per pixel with ctrl";
	send( "type=ZUIMouseReleaseDrag" );
	// The previous ctrl drag left 52, so the start is set back before the doubled step is
	// measured.
	Zvedt_b = 2;
	// A ctrl+shift left press doubles the row's linAdjust from 1 to 2, which the next drag uses.
	send( "type=ZUIMouseClickOn dir=D which=L ctrl=1 shift=1", 20, yOf( 0 ) );
	EXPECT_EQ( 2.0, vb->linAdjust );
	// 2 + 50 pixels × 2 = 102.
	drag( 0, 50, "ctrl=1" );
	EXPECT_FLOAT_EQ( 102.0f, Zvedt_b ) << "two per pixel after ctrl+shift+left";
	send( "type=ZUIMouseReleaseDrag" );
	// Each ctrl+shift right press halves linAdjust, here 2 to 1 and then 1 to 0.5.
	send( "type=ZUIMouseClickOn dir=D which=R ctrl=1 shift=1", 20, yOf( 0 ) );
	send( "type=ZUIMouseClickOn dir=D which=R ctrl=1 shift=1", 20, yOf( 0 ) );
	EXPECT_EQ( 0.5, vb->linAdjust );

	// adjustMode 1 makes plain drags additive, with no ctrl needed.
	vA->adjustMode = 1;
	// 3 + 10 pixels × linAdjust 1 = 13.
	drag( 1, 10 );
	EXPECT_DOUBLE_EQ( 13.0, Zvedt_A ) << "a variable in linear mode is always additive";
	send( "type=ZUIMouseReleaseDrag" );

	// A zero offset on the int must leave 10 unchanged, with no rounding drift from the
	// conversion.
	drag( 3, 0 );
	EXPECT_EQ( 10, Zvedt_i ) << "an unmoved drag keeps an int";
	send( "type=ZUIExclusiveMouseDrag l=1", 20, yOf( 3 ) + 50 );
	EXPECT_EQ( (int)lround( 10.4 * M_E ), Zvedt_i );
	send( "type=ZUIMouseReleaseDrag" );
}

// Checks the report queued while a drag moves, the report at release, and the sendMsg override;
// the case deletes each message it takes from the queue.
TEST_F( ZUIVarEditTest, MessagesOfADrag ) {
	drag( 0, 50 );
	// One step of the drag queues exactly one changing report, and that report carries the value
	// from before the step.
	std::vector<ZHashTable*> changing = queuedOf( "ZUIVarEdit_VarChanging" );
	ASSERT_EQ( 1u, changing.size() );
	EXPECT_STREQ( "Zvedt_b", changing[0]->getS( "key" ) );
	EXPECT_NEAR( 2.0, changing[0]->getD( "val" ), 1e-6 ) << "the value before the step";
	delete changing[0];
	// The release queues the done report with the value after the drag, 2e, and clears selectedRow
	// to -1.
	send( "type=ZUIMouseReleaseDrag" );
	std::vector<ZHashTable*> done = queuedOf( "ZUIVarEdit_VarDoneChange" );
	ASSERT_EQ( 1u, done.size() );
	EXPECT_NEAR( 2 * M_E, done[0]->getD( "val" ), 1e-5 );
	delete done[0];
	EXPECT_EQ( -1, ed->selectedRow );
	// This second release finds no selected row, so it must queue nothing.
	send( "type=ZUIMouseReleaseDrag" );
	EXPECT_TRUE( queuedOf( "ZUIVarEdit_VarDoneChange" ).empty() ) << "no row selected: nothing";

	// With sendMsg set, the editor queues this message during the drag instead of its own changing
	// report.
	ed->putS( "sendMsg", "type=Own" );
	drag( 0, 10 );
	std::vector<ZHashTable*> own = queuedOf( "Own" );
	EXPECT_EQ( 1u, own.size() ) << "the own message in place of the changing report";
	for ( ZHashTable* m : own )
		delete m;
	// This second drag starts with sendMsg still set, so still no changing report is queued.
	drag( 0, 20 );
	EXPECT_EQ( 0u, countOf( "ZUIVarEdit_VarChanging" ) );
}

// Rows 40 and 9 lie past the four listed names, so neither the press nor the drag selects a
// variable, and the value and the queue stay as they were.
TEST_F( ZUIVarEditTest, RowsBelowTheListAndUnknownNames ) {
	send( "type=ZUIMouseClickOn dir=D which=L", 20, yOf( 40 ) );
	EXPECT_TRUE( queuedOf( "ZUIVarEdit_VarDoneChange" ).empty() );
	send( "type=ZUIExclusiveMouseDrag l=1", 20, 90 );
	EXPECT_FLOAT_EQ( 2.0f, Zvedt_b );
	send( "type=ZUIMouseReleaseDrag" );
	EXPECT_TRUE( queuedOf( "ZUIVarEdit_VarDoneChange" ).empty() );

	// Adding by a name that no variable holds still adds a fifth row; getSelectedVar gives null
	// for it, and a drag on it reports nothing.
	ZHashTable add;
	add.putEncoded( "type=ZUIVarEdit_Add name=Zvedt_nobody" );
	ed->handleMsg( &add );
	EXPECT_EQ( 5u, ed->names.size() );
	EXPECT_EQ( nullptr, ed->getSelectedVar( 4 ) );
	drag( 4, 30 );
	send( "type=ZUIMouseReleaseDrag" );
	EXPECT_TRUE( queuedOf( "ZUIVarEdit_VarChanging" ).empty() );
}

TEST_F( ZUIVarEditTest, SortingAndClearing ) {
	// Names sort without regard to case, so "Zvedt_A" comes before "Zvedt_b".
	send( "type=ZUIVarEdit_Sort which=name" );
	EXPECT_EQ( ( std::vector<std::string>{ "Zvedt_A", "Zvedt_b", "Zvedt_c", "Zvedt_i" } ), ed->names )
	    << "without regard to case";
	// Sorting by order goes back to the declaration order b, A, c, i.
	send( "type=ZUIVarEdit_Sort which=order" );
	EXPECT_EQ( ( std::vector<std::string>{ "Zvedt_b", "Zvedt_A", "Zvedt_c", "Zvedt_i" } ), ed->names );
	send( "type=ZUIVarEdit_Clear" );
	EXPECT_TRUE( ed->names.empty() );
}

// The wheel is handled only while the global mouse position is over the editor. Each notch moves
// the scroll by 2, and the scroll is clamped to the range from -10 up to the registry's size minus
// 5.
TEST_F( ZUIVarEditTest, ScrollLimits ) {
	// The point (10, 10) lies inside the 200×100 editor.
	zMouseMsgX = 10, zMouseMsgY = 10;
	int top = zVarsCount() - 5;
	for ( int i = 0; i < 3; i++ )
		EXPECT_EQ( 1, send( "type=Key which=wheelforward" ) );
	EXPECT_EQ( -6, ed->getI( "scroll" ) );
	// Five more notches would reach -16, but the scroll stops at -10.
	for ( int i = 0; i < 5; i++ )
		send( "type=Key which=wheelforward" );
	EXPECT_EQ( -10, ed->getI( "scroll" ) ) << "never above -10";
	// From top - 1, one backward notch would give top + 1, and the clamp holds it at top.
	ed->setScroll( top - 1 );
	send( "type=Key which=wheelbackward" );
	EXPECT_EQ( top, ed->getI( "scroll" ) ) << "never beyond the registry's size - 5";
	zMouseMsgX = 1000;
	// With the mouse outside the editor, send returns 0 and the scroll is not changed.
	EXPECT_EQ( 0, send( "type=Key which=wheelbackward" ) ) << "the mouse elsewhere";
	ed->setScroll( 0 );
	// A right-button drag also scrolls: moving 3.5 pixels up from y 50 gives a scroll of 3, unless
	// the registry is small enough that top is lower.
	send( "type=ZUIMouseClickOn dir=D which=R", 20, 50 );
	send( "type=ZUIExclusiveMouseDrag r=1", 20, 53.5f );
	EXPECT_EQ( std::min( 3, top ), ed->getI( "scroll" ) );
	// Dragging far down pushes the scroll to its lower clamp of -10.
	send( "type=ZUIExclusiveMouseDrag r=1", 20, -500 );
	EXPECT_EQ( -10, ed->getI( "scroll" ) );
}

TEST_F( ZUIVarEditTest, OptionMenuOpenedTwiceReplacesTheFirst ) {
	// A shift+left press on row 1 asks for the option menu of Zvedt_A, with key and value in the
	// request.
	send( "type=ZUIMouseClickOn dir=D which=L shift=1", 20, yOf( 1 ) );
	std::vector<ZHashTable*> ask = queuedOf( "ZUIVarEdit_CreateOptionMenu" );
	ASSERT_EQ( 1u, ask.size() );
	EXPECT_STREQ( "Zvedt_A", ask[0]->getS( "key" ) );
	EXPECT_DOUBLE_EQ( 3.0, ask[0]->getD( "val" ) );
	// The same request is handled twice, and __used__ is cleared in between so the second delivery
	// is not passed over. The second menu must replace the first, which leaves exactly one entry
	// on the modal stack.
	for ( int twice = 0; twice < 2; twice++ ) {
		ed->handleMsg( ask[0] );
		ask[0]->putS( "__used__", nullptr );
	}
	delete ask[0];
	EXPECT_EQ( 1, ed->menuOpen );
	ZUI* menu = ZUI::zuiFindByName( "varEditOptMenu" );
	ASSERT_NE( nullptr, menu );
	EXPECT_EQ( 0, ZUI::modalStackTop ) << "one menu on the modal stack";
	EXPECT_EQ( menu, ZUI::zuiModalTop() );
	ZUI* entry = ZUI::zuiFindByName( "varEditOptMenuEntry" );
	ASSERT_NE( nullptr, entry );
	// The entry first shows the value in "%.2e" form.
	EXPECT_STREQ( "3.00e+00", entry->getS( "text" ) );
	ZUI* reset = ZUI::zuiFindByName( "varEditOptMenuReset" );
	ASSERT_NE( nullptr, reset );
	// Reset both sets the variable back to its default and asks the editor named "vars" to show
	// the value again in the field.
	EXPECT_STREQ(
	    "type=SetVar key=Zvedt_A reset=1; type=ZUIVarEdit_OptionMenuShowValue toZUI=vars key=Zvedt_A",
	    reset->getS( "sendMsg" ) );
	std::vector<ZHashTable*> near = queuedOf( "ZUIMoveNear" );
	EXPECT_EQ( 2u, near.size() );
	for ( ZHashTable* m : near )
		delete m;

	// The typed value goes to the variable through SetVar.
	entry->putS( "text", "1e-8" );
	// The direct-entry request makes the editor read the text of the named entry and queue a
	// SetVar; handleSetVar then applies it.
	ZHashTable direct;
	direct.putEncoded(
	    "type=ZUIVarEdit_CreateOptionMenuDirectEntry key=Zvedt_A fromZUI=varEditOptMenuEntry" );
	ed->handleMsg( &direct );
	std::vector<ZHashTable*> set = queuedOf( "SetVar" );
	ASSERT_EQ( 1u, set.size() ) << "and the field asked to show the value in use";
	handleSetVar( set[0] );
	// 1e-8 would read as zero at two decimals, so this shows the typed text is parsed at full
	// precision.
	EXPECT_DOUBLE_EQ( 1e-8, Zvedt_A ) << "a small value survives";
	delete set[0];

	// Text that is no finite number sets nothing.
	for ( const char* bad : { "nan", "abc", "", "   ", "inf", "1e999", "2x" } ) {
		SCOPED_TRACE( std::string( "typed '" ) + bad + "'" );
		entry->putS( "text", bad );
		ZHashTable again;
		again.putEncoded(
		    "type=ZUIVarEdit_CreateOptionMenuDirectEntry key=Zvedt_A fromZUI=varEditOptMenuEntry" );
		ed->handleMsg( &again );
		EXPECT_TRUE( queuedOf( "SetVar" ).empty() );
		EXPECT_DOUBLE_EQ( 1e-8, Zvedt_A );
	}

	// Done: the menu dies and leaves the stack.
	ZUI* done = ZUI::zuiFindByName( "varEditOptMenuDone" );
	ASSERT_NE( nullptr, done );
	// The Done button's stored message is handled in the frame that follows, and that frame
	// removes the menu, pops the modal stack to -1, and clears menuOpen and selectedRow.
	done->sendStoredMsg( "sendMsg" );
	frame( 1 );
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "varEditOptMenu" ) );
	EXPECT_EQ( -1, ZUI::modalStackTop );
	EXPECT_EQ( 0, ed->menuOpen );
	EXPECT_EQ( -1, ed->selectedRow );
}

// The menu of a line stands below that line (the line stays in sight),
// its controls one under another and apart; whatever a control or a typed
// value does, the field then shows the value in use: a value past the
// variable's range shows as the range cut it, text that is no number shows
// the value kept.
TEST_F( ZUIVarEditTest, TheMenuStandsBelowItsLineAndItsFieldShowsTheValueInUse ) {
	// The editor sits at (400, 300) in a 640×480 root, so the placement check compares window
	// coordinates and not local ones.
	makeRoot( 640, 480 );
	ed->attachTo( ZUI::zuiFindByName( "root" ) );
	ed->x = 400, ed->y = 300;
	// Zvedm_iter is not in SetUp's reset list, so this case restores its default of 500 itself.
	vIter->resetDefault();
	// addVar returns the new row; after the four Zvedt_ names that is row 4.
	int row = ed->addVar( "Zvedm_iter" );
	send( "type=ZUIMouseClickOn dir=D which=L shift=1", 20, yOf( row ) );
	frame( 1 ); // the menu opens
	frame( 2 ); // and is placed
	ZUI* menu = ZUI::zuiFindByName( "varEditOptMenu" );
	ASSERT_NE( nullptr, menu );
	float mx = 0, my = 0, ex = 0, ey = 0;
	menu->getWindowXY( mx, my );
	ed->getWindowXY( ex, ey );
	// y grows upward, so row r spans downward from ey + h - r to ey + h - (r + 1); with h 100 and
	// row 4 the lower edge is at ey + 95.
	float lineBottom = ey + ed->h - (float)( row + 1 ) * ed->getLineH();
	EXPECT_FLOAT_EQ( lineBottom, my + menu->h ) << "the menu's top at the line's lower edge";
	EXPECT_FLOAT_EQ( ex + 4, mx );
	// One under another in their order, none over another.
	float above = menu->h;
	int controls = 0;
	for ( ZUI* c = menu->headChild; c; c = c->nextSibling, controls++ ) {
		EXPECT_LE( c->y + c->h, above ) << c->name << " below the one before it";
		EXPECT_GE( c->y, 0 ) << c->name;
		EXPECT_GE( c->x, 0 ) << c->name;
		EXPECT_LE( c->x + c->w, menu->w ) << c->name;
		above = c->y;
	}
	EXPECT_EQ( 8, controls );

	ZUI* entry = ZUI::zuiFindByName( "varEditOptMenuEntry" );
	ASSERT_NE( nullptr, entry );
	EXPECT_STREQ( "5.00e+02", entry->getS( "text" ) );
	// Types text into the field, sends the field's own stored message as pressing Enter would,
	// runs a frame, and returns what the field shows afterwards.
	auto typed = [&]( const char* text ) {
		entry->putS( "text", text );
		entry->sendStoredMsg( "sendMsg" );
		frame( 3 );
		return std::string( entry->getS( "text" ) );
	};
	// Presses the named button by sending its stored message, runs a frame, and returns the
	// field's text.
	auto pressed = [&]( const char* button ) {
		ZUI::zuiFindByName( button )->sendStoredMsg( "sendMsg" );
		frame( 4 );
		return std::string( entry->getS( "text" ) );
	};
	struct Step {
		const char* typed;  // text typed into the field, or null
		const char* button; // else the button pressed
		int value;          // the variable then
		const char* shown;  // the field then
	} steps[] = {
	    { "3", nullptr, 5, "5" },                   // below the range: cut to 5
	    { nullptr, "varEditOptMenuMinus", 5, "5" }, // 4 is cut to 5 again
	    { nullptr, "varEditOptMenuPlus", 6, "6" },
	    { "250", nullptr, 250, "250" },
	    { "1e6", nullptr, 1000, "1000" }, // above the range: cut to 1000
	    { "abc", nullptr, 1000, "1000" }, // no number: the value kept
	    { nullptr, "varEditOptMenuNeg", 5, "5" },
	    { nullptr, "varEditOptMenuReset", 500, "500" },
	};
	// The steps depend on each other: each one starts from the value the previous step left, so
	// reordering the table changes the expected values.
	for ( const Step& step : steps ) {
		SCOPED_TRACE( step.typed ? step.typed : step.button );
		std::string shown = step.typed ? typed( step.typed ) : pressed( step.button );
		EXPECT_EQ( step.value, Zvedm_iter );
		EXPECT_EQ( step.shown, shown );
	}
	// Later cases see Zvedm_iter at its default of 500 again.
	vIter->resetDefault();
}

// A floating variable's value in use shows in the fewest digits that read
// back to it.
TEST_F( ZUIVarEditTest, TheMenuFieldShowsAFloatingValueInItsShortestForm ) {
	makeRoot( 640, 480 );
	ed->attachTo( ZUI::zuiFindByName( "root" ) );
	send( "type=ZUIMouseClickOn dir=D which=L shift=1", 20, yOf( 0 ) ); // Zvedt_b, a float
	frame( 1 );
	ZUI* entry = ZUI::zuiFindByName( "varEditOptMenuEntry" );
	ASSERT_NE( nullptr, entry );
	// A float holds each of these texts exactly, or ("0.1") rounds to a float whose shortest form
	// is that same text, so the field must show the typed text unchanged and the variable must
	// equal strtof of it.
	for ( const char* t : { "0.1", "1e-08", "123456.5", "-2.5" } ) {
		entry->putS( "text", t );
		entry->sendStoredMsg( "sendMsg" );
		frame( 2 );
		EXPECT_STREQ( t, entry->getS( "text" ) );
		EXPECT_EQ( strtof( t, nullptr ), Zvedt_b );
	}
}

TEST_F( ZUIVarEditTest, ResetAllRestoresDefaults ) {
	Zvedt_b = 9, Zvedt_i = 3;
	send( "type=ZUIVarEdit_ResetAll" );
	EXPECT_FLOAT_EQ( 2.0f, Zvedt_b );
	EXPECT_EQ( 10, Zvedt_i );
}

TEST_F( ZUIVarEditTest, AValueFieldFollowsTheEditorsDrag ) {
	// The field is a separate widget bound to the same variable, so it reads the value the
	// editor's drag writes.
	ZUIVar* field = make<ZUIVar>( "field", nullptr, "ZUIVar" );
	field->putS( "zvar", "Zvedt_b" );
	field->putI( "formatShortest", 1 );
	EXPECT_STREQ( "2", field->getDoubleStr() );
	// A drag of 50·ln 3 pixels multiplies by e^(ln 3) = 3, so 2 becomes 6, and the shortest form
	// prints "6".
	drag( 0, 50 * log( 3.0 ) );
	send( "type=ZUIMouseReleaseDrag" );
	EXPECT_NEAR( 6.0, field->getDouble(), 1e-5 ) << "the field reads the same variable";
	EXPECT_STREQ( "6", field->getDoubleStr() );

	ZHashTable play;
	// The regexp adds the one name in the registry that starts with "Zuiplay_", and it lands at
	// the end of the list.
	play.putEncoded( "type=ZUIVarEdit_Add regexp=^Zuiplay_" );
	ed->handleMsg( &play );
	EXPECT_EQ( "Zuiplay_testVar", ed->names.back() ) << "the value field's own variable for trying it out";
}
