// ZUIVar: twiddling (multiplicative, alt, epsilon, int ranges), display
// formats, storage places, edit mode, escape and the messages it sends.
#include "queuedmessages.h"
#include "zuifixture.h"

#include "zui_texteditor.h"
#include "zui_var.h"
#include "zvars.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

class ZUIVarTest : public ZUITree {
  public:
	// Each field has no parent and is 80 by 16, so the local positions used below, such as (5,5),
	// fall inside it.
	ZUIVar* field( const char* type, double val ) {
		ZUIVar* v = make<ZUIVar>( "var", nullptr, "ZUIVar" );
		v->putS( "type", type );
		v->putD( "val", val );
		v->w = 80, v->h = 16;
		return v;
	}
	static int send( ZUI* z, const char* text, float localX = 0, float localY = 0, int alt = 0 ) {
		ZHashTable m;
		m.putEncoded( text );
		m.putF( "localX", localX );
		m.putF( "localY", localY );
		// The alt key is added only when asked for, so other messages carry no alt entry at all.
		if ( alt ) m.putI( "alt", 1 );
		z->handleMsg( &m );
		return m.getI( "__used__", 0 );
	}
	// Press at y 0, drag to dy, release.
	static void drag( ZUIVar* v, float dy, int alt = 0 ) {
		send( v, "type=ZUIMouseClickOn dir=D which=L", 5, 0 );
		send( v, "type=ZUIExclusiveMouseDrag l=1", 5, dy, alt );
		send( v, "type=ZUIMouseReleaseDrag", 5, dy );
	}
};

} // namespace

TEST_F( ZUIVarTest, TwiddleTable ) {
	struct {
		const char* name;
		const char* type;
		double start;
		float dy;
		int alt;
		const char* extra; // further properties
		double want;
	} cases[] = {
	    { "up 50 multiplies by e", "d", 2.0, 50, 0, "", 2.0 * M_E },
	    { "down 50 divides by e", "d", 2.0, -50, 0, "", 2.0 / M_E },
	    { "alt: twenty times finer", "d", 2.0, 50, 1, "", 2.0 * exp( 1.0 / 20 ) },
	    { "always precise", "d", 2.0, 1000, 0, "alwaysPrecise=1", 2.0 * M_E },
	    { "zero starts from +epsilon upward", "d", 0, 50, 0, "", 0.001 * M_E },
	    { "zero starts from -epsilon downward", "d", 0, -50, 0, "", -0.001 / M_E },
	    { "int range spanning zero: a unit per 10 pixels", "i", 1, 30, 0, "rangeLow=-5 rangeHigh=5", 4 },
	    { "int range clamps", "i", 1, 300, 0, "rangeLow=-5 rangeHigh=5", 5 },
	    { "int without such a range: multiplicative, truncated", "i", 10, 50, 0, "", 27 },
	    { "significant digits", "d", 1.23456, 0.001f, 0, "significantDigits=3", 1.23 },
	    { "range bounds a double", "d", 1, 500, 0, "rangeHigh=3", 3 },
	};
	for ( auto& c : cases ) {
		SCOPED_TRACE( c.name );
		ZUIVar* v = field( c.type, c.start );
		ZHashTable extra;
		extra.putEncoded( c.extra );
		for ( int i = 0; i < extra.size; i++ )
			if ( extra.getKey( i ) ) v->putS( extra.getKey( i ), extra.getValS( i ) );
		drag( v, c.dy, c.alt );
		// The tolerance is relative to the expected value, plus a small absolute term for expected
		// values near zero.
		EXPECT_NEAR( c.want, v->getDouble(), 1e-9 * fabs( c.want ) + 1e-12 );
		reset();
	}
}

TEST_F( ZUIVarTest, DragIsMeasuredFromTheStartAndReports ) {
	ZUIVar* v = field( "d", 2.0 );
	v->putS( "sendMsgOnVarChanging", "type=Changing" );
	v->putS( "sendMsgOnEditComplete", "type=Complete" );
	send( v, "type=ZUIMouseClickOn dir=D which=L", 5, 0 );
	send( v, "type=ZUIExclusiveMouseDrag l=1", 5, 50 );
	// Dragging back to the press height gives exactly the start value, so each step is measured
	// from the value and position at the press, not added to the previous step.
	send( v, "type=ZUIExclusiveMouseDrag l=1", 5, 0 );
	EXPECT_DOUBLE_EQ( 2.0, v->getDouble() ) << "back at the start";
	send( v, "type=ZUIExclusiveMouseDrag l=1", 5, 50 );
	std::vector<ZHashTable*> changing = queuedOf( "Changing" );
	// Each of the three drag steps queues one Changing message, including the step back to the
	// start.
	ASSERT_EQ( 3u, changing.size() );
	EXPECT_STREQ( "var", changing[0]->getS( "key" ) );
	// The first step is 50 units up, so it reports 2e together with the start value as oldval.
	EXPECT_NEAR( 2 * M_E, changing[0]->getD( "val" ), 1e-5 );
	EXPECT_NEAR( 2.0, changing[0]->getD( "oldval" ), 1e-5 );
	// The test owns the messages queuedOf hands back and deletes them.
	for ( ZHashTable* m : changing )
		delete m;
	send( v, "type=ZUIMouseReleaseDrag" );
	std::vector<ZHashTable*> done = queuedOf( "Complete" );
	ASSERT_EQ( 1u, done.size() );
	// On release the Complete message marks the end of a twiddle and reports the value at the
	// press as oldval.
	EXPECT_EQ( 1, done[0]->getI( "twiddleComplete" ) );
	EXPECT_NEAR( 2.0, done[0]->getD( "oldval" ), 1e-5 );
	EXPECT_NEAR( 2 * M_E, done[0]->getD( "val" ), 1e-5 );
	delete done[0];
	EXPECT_EQ( 0, v->getI( "dragging" ) );
	EXPECT_EQ( 0, v->getI( "inEditMode" ) ) << "a drag does not open the editor";
}

TEST_F( ZUIVarTest, DisplayFormats ) {
	struct {
		const char* type;
		double val;
		const char* props;
		const char* want;
	} cases[] = {
	    { "d", 123.4, "", "1.23e+02" },
	    { "d", 123.4, "stdNotationPowLimit=3", "123.4000" },
	    { "d", 12345.6, "stdNotationPowLimit=3", "1.23e+04" },
	    { "d", 0, "stdNotationPowLimit=3", "0.0000" },
	    { "f", 0.5, "formatShortest=1", "0.5" },
	    { "d", 1.23456, "significantDigits=3 formatShortest=1", "1.23" },
	    { "d", 2.5, "formatString=%.1f", "2.5" },
	    { "i", 42, "", "42" },
	    { "i", 42, "formatString=%03d", "042" },
	    { "x", 42, "", "" },
	};
	for ( auto& c : cases ) {
		SCOPED_TRACE( std::string( c.type ) + " " + c.props );
		ZUIVar* v = field( c.type, c.val );
		ZHashTable p;
		p.putEncoded( c.props );
		for ( int i = 0; i < p.size; i++ )
			if ( p.getKey( i ) ) v->putS( p.getKey( i ), p.getValS( i ) );
		EXPECT_STREQ( c.want, v->getDoubleStr() );
		reset();
	}
	ZUIVar* s = field( "s", 0 );
	// A string field shows its own text; 300 characters make sure a long text is not cut short.
	std::string longText( 300, 'x' );
	s->putS( "val", longText.c_str() );
	EXPECT_EQ( longText, s->getDoubleStr() ) << "the display text grows";
}

TEST_F( ZUIVarTest, StoragePlaces ) {
	double d = 1.5;
	int i = 3;
	ZUIVar* v = field( "d", 0 );
	// valPtr moves the value's storage to the caller's double, which is read and written through
	// the pointer.
	v->putP( "valPtr", &d );
	EXPECT_DOUBLE_EQ( 1.5, v->getDouble() );
	v->setDouble( 4.0 );
	EXPECT_DOUBLE_EQ( 4.0, d );
	// The type is switched before the pointer so the field writes an int through an int pointer.
	v->putS( "type", "i" );
	v->putP( "valPtr", &i );
	v->setDouble( -2.7 );
	EXPECT_EQ( -2, i ) << "an int is truncated toward zero";

	static float named = 0.25f;
	// The variable is registered with bounds 0 to 1, and the field is bound to it by name through
	// the zvar property.
	zVarsAdd( "zuiVarTest_named", &named, 0, 1 );
	ZUIVar* z = make<ZUIVar>( "z", nullptr, "ZUIVar" );
	z->putS( "zvar", "zuiVarTest_named" );
	EXPECT_EQ( 2, z->getType() );
	EXPECT_FLOAT_EQ( 0.25f, (float)z->getDouble() );
	// 5 is clamped to the variable's upper bound of 1.
	z->setDouble( 5 );
	EXPECT_FLOAT_EQ( 1.0f, named ) << "the variable's own bounds apply";
}

TEST_F( ZUIVarTest, ClickWithoutDragEditsAndEnterCompletes ) {
	ZUIVar* v = field( "d", 2.0 );
	v->putI( "formatShortest", 1 );
	v->putS( "sendMsgOnEditComplete", "type=Complete" );
	// A press and a release at the same spot with no drag step opens the editor, a child of the
	// field, holding the value formatted shortest as "2".
	send( v, "type=ZUIMouseClickOn dir=D which=L", 5, 5 );
	send( v, "type=ZUIMouseReleaseDrag", 5, 5 );
	EXPECT_EQ( 1, v->getI( "inEditMode" ) );
	ZUITextEditor* ed = (ZUITextEditor*)v->headChild;
	ASSERT_NE( nullptr, ed );
	EXPECT_EQ( 0, ed->hidden );
	EXPECT_STREQ( "2", ed->text() );
	// Focus moves to the editor only during a frame, so the keys below are sent after it.
	frame( 1.0 ); // the editor takes the focus
	EXPECT_EQ( ed, ZUI::zuiFocused() );
	ZHashTable k;
	k.putEncoded( "type=Key which=backspace" );
	// Backspace then 7 leaves "7" in the editor.
	ed->handleMsg( &k );
	ZHashTable seven;
	seven.putEncoded( "type=Key which=7" );
	ed->handleMsg( &seven );
	ZHashTable enter;
	enter.putS( "type", "Key" );
	// The newline key is set with putS rather than through encoded text.
	enter.putS( "which", "\n" );
	ed->handleMsg( &enter );
	frame( 2.0 ); // the editor's accept reaches the field
	EXPECT_DOUBLE_EQ( 7.0, v->getDouble() );
	EXPECT_EQ( 0, v->getI( "inEditMode" ) );
	EXPECT_EQ( 1, ed->hidden );
	// The Complete message reports changed=1 and names the field by key var.
	EXPECT_EQ( 1, deliveredWith( { "type=Complete", "changed=1", "key=var" } ) );
}

// Tab into a field, or a click on it, opens its editor with the value
// selected: typing 7 into a field holding 1 gives 7.
TEST_F( ZUIVarTest, TabOrClickIntoAFieldSelectsTheValue ) {
	for ( int byTab : { 0, 1 } ) {
		SCOPED_TRACE( byTab ? "tab" : "click" );
		ZUIVar* from = make<ZUIVar>( "from", nullptr, "ZUIVar" );
		ZUIVar* to = make<ZUIVar>( "to", nullptr, "ZUIVar" );
		for ( ZUIVar* v : { from, to } ) {
			v->putS( "type", "d" );
			v->putD( "val", 1.0 );
			v->w = 80, v->h = 16;
		}
		// tabToZUI names the field that tab moves to from this one.
		from->putS( "tabToZUI", "to" );
		if ( byTab ) {
			send( from, "type=ZUIMouseClickOn dir=D which=L", 5, 5 );
			send( from, "type=ZUIMouseReleaseDrag", 5, 5 );
			frame( 1.0 );
			ZHashTable tab;
			tab.putEncoded( "type=Key which=tab" );
			ZUI::zuiFocused()->handleMsg( &tab );
			// Tab needs two frames: in the first the next field takes the focus, in the second it
			// passes the focus to its editor.
			frame( 2.0 ); // the field that comes next takes the focus
			frame( 3.0 ); // and hands it to its editor
		} else {
			send( to, "type=ZUIMouseClickOn dir=D which=L", 5, 5 );
			send( to, "type=ZUIMouseReleaseDrag", 5, 5 );
			frame( 1.0 );
		}
		ZUITextEditor* ed = (ZUITextEditor*)to->headChild;
		ASSERT_EQ( ed, ZUI::zuiFocused() );
		// Marks from 0 to the text length select the whole value, so the typed 7 replaces "1"
		// instead of adding to it.
		EXPECT_EQ( 0, ed->getI( "markBeg" ) );
		EXPECT_EQ( (int)strlen( ed->text() ), ed->getI( "markEnd" ) ) << ed->text();
		ZHashTable seven;
		seven.putEncoded( "type=Key which=7" );
		ed->handleMsg( &seven );
		ZHashTable enter;
		enter.putS( "type", "Key" );
		enter.putS( "which", "\n" );
		ed->handleMsg( &enter );
		frame( 4.0 );
		EXPECT_DOUBLE_EQ( 7.0, to->getDouble() );
		// The field that was tabbed away from keeps its value.
		EXPECT_DOUBLE_EQ( 1.0, from->getDouble() );
		reset();
	}
}

// A pointer that reaches the field in the frame of the press arrives as a
// drag step at the press position after it: still a click.
TEST_F( ZUIVarTest, ADragStepAtThePressPositionIsStillAClick ) {
	struct {
		const char* name;
		float stepX, stepY;
		int editor;
	} cases[] = {
	    { "step where pressed", 5, 5, 1 },
	    { "step one pixel up", 5, 6, 0 },
	    { "step one pixel aside", 6, 5, 0 },
	};
	for ( auto& c : cases ) {
		SCOPED_TRACE( c.name );
		ZUIVar* v = field( "d", 2.0 );
		v->putS( "sendMsgOnVarChanging", "type=Sent what=changing" );
		v->putS( "sendMsgOnEditComplete", "type=Sent what=complete" );
		send( v, "type=ZUIMouseClickOn dir=D which=L", 5, 5 );
		send( v, "type=ZUIExclusiveMouseDrag l=1", c.stepX, c.stepY );
		send( v, "type=ZUIMouseReleaseDrag", c.stepX, c.stepY );
		EXPECT_EQ( c.editor, v->getI( "inEditMode" ) );
		size_t changing = 0, done = 0;
		for ( ZHashTable* m : queuedOf( "Sent" ) ) {
			changing += m->isS( "what", "changing" );
			done += m->isS( "what", "complete" ) && m->getI( "twiddleComplete" );
			delete m;
		}
		// A click sends no Changing message, while a drag sends one per step.
		EXPECT_EQ( c.editor ? 0u : 1u, changing );
		EXPECT_EQ( c.editor ? 0u : 1u, done ) << "a twiddle completes only after a drag";
		if ( c.editor ) {
			// A click leaves the value as it was.
			EXPECT_DOUBLE_EQ( 2.0, v->getDouble() );
		}
		reset();
	}
}

TEST_F( ZUIVarTest, EscapeInTheEditorRestoresTheValue ) {
	ZUIVar* v = field( "d", 2.0 );
	send( v, "type=ZUIMouseClickOn dir=D which=L", 5, 5 );
	send( v, "type=ZUIMouseReleaseDrag", 5, 5 );
	frame( 1.0 );
	// The value is changed while the editor is open; escape restores the value held when the
	// editor opened, 2.0, not 9.
	v->setDouble( 9 );
	ZUITextEditor* ed = (ZUITextEditor*)v->headChild;
	ZHashTable esc;
	esc.putEncoded( "type=Key which=escape" );
	ed->handleMsg( &esc );
	frame( 2.0 );
	EXPECT_DOUBLE_EQ( 2.0, v->getDouble() );
	EXPECT_EQ( 0, v->getI( "inEditMode" ) );
}

TEST_F( ZUIVarTest, EscapeDuringADragRestoresAndReports ) {
	ZUIVar* v = field( "d", 2.0 );
	v->putS( "sendMsgOnEditComplete", "type=Complete" );
	send( v, "type=ZUIMouseClickOn dir=D which=L", 5, 0 );
	send( v, "type=ZUIExclusiveMouseDrag l=1", 5, 50 );
	// Escape during a drag is consumed by the field, which returns the value to what it was at the
	// press.
	EXPECT_EQ( 1, send( v, "type=Key which=escape" ) );
	EXPECT_DOUBLE_EQ( 2.0, v->getDouble() );
	std::vector<ZHashTable*> done = queuedOf( "Complete" );
	ASSERT_EQ( 1u, done.size() );
	// A default of -1 makes the check fail when changed is missing, so the message must carry
	// changed=0 explicitly.
	EXPECT_EQ( 0, done[0]->getI( "changed", -1 ) );
	EXPECT_EQ( 1, done[0]->getI( "fromEscape" ) );
	delete done[0];

	// With noMsgOnEscape set, the same escape queues no Complete message.
	v->putI( "noMsgOnEscape", 1 );
	send( v, "type=ZUIMouseClickOn dir=D which=L", 5, 0 );
	send( v, "type=ZUIExclusiveMouseDrag l=1", 5, 50 );
	send( v, "type=Key which=escape" );
	EXPECT_TRUE( queuedOf( "Complete" ).empty() );
}

TEST_F( ZUIVarTest, DisabledFieldSwallowsClicks ) {
	ZUIVar* v = field( "d", 2.0 );
	v->putI( "disabled", 1 );
	// A disabled field still consumes the click, but no drag starts, the editor stays hidden and
	// the value is unchanged.
	EXPECT_EQ( 1, send( v, "type=ZUIMouseClickOn dir=D which=L", 5, 0 ) );
	EXPECT_EQ( 0, v->getI( "dragging" ) );
	send( v, "type=ZUIMouseReleaseDrag" );
	send( v, "type=ZUITakeFocus" );
	EXPECT_EQ( 0, v->getI( "inEditMode" ) );
	EXPECT_EQ( 1, v->headChild->hidden );
	EXPECT_DOUBLE_EQ( 2.0, v->getDouble() );
}

// A message text of several messages is split as a formatted queue splits it:
// the field's keys go on the last message only.
TEST_F( ZUIVarTest, SeveralMessagesCarryTheFieldsKeysOnTheLast ) {
	ZUIVar* v = field( "d", 1.0 );
	// The quotes keep x;y as one value, so the text splits into exactly two messages.
	v->putS( "sendMsgOnEditComplete", "type=First a=1; type=Second b='x;y'" );
	// An EditCallback carrying text stands for the editor accepting what was typed.
	send( v, "type=ZUIVar_EditCallback text=7" );
	std::vector<ZHashTable*> got;
	// The whole queue is drained, and messages of other types are deleted.
	while ( ZHashTable* m = zMsgDequeue() ) {
		if ( m->isS( "type", "First" ) || m->isS( "type", "Second" ) )
			got.push_back( m );
		else
			delete m;
	}
	ASSERT_EQ( 2u, got.size() );
	EXPECT_STREQ( "First", got[0]->getS( "type", "" ) );
	// The value and key are added to the last message only.
	EXPECT_FALSE( got[0]->has( "val" ) );
	EXPECT_STREQ( "Second", got[1]->getS( "type", "" ) );
	EXPECT_STREQ( "x;y", got[1]->getS( "b", "" ) );
	EXPECT_EQ( 7.0, got[1]->getD( "val" ) );
	EXPECT_STREQ( "var", got[1]->getS( "key", "" ) );
	for ( ZHashTable* m : got )
		delete m;
}

// Typed text that does not read as a finite number is refused: the field
// keeps the value it held and reports no change, only the refusal with the
// text typed to an owner that asks; numbers keep the clamping.
TEST_F( ZUIVarTest, TypedTextMustReadAsAFiniteNumber ) {
	struct {
		const char* text;
		const char* type;
		const char* props;
		int accepted;
		double want; // the value afterwards
	} cases[] = {
	    { "nan", "d", "", 0, 2.0 },
	    { "NaN", "f", "", 0, 2.0 },
	    { "-nan", "d", "", 0, 2.0 },
	    { "abc", "d", "", 0, 2.0 },
	    { "", "d", "", 0, 2.0 },
	    { "   ", "i", "", 0, 2.0 },
	    { "inf", "d", "", 0, 2.0 },
	    { "-infinity", "d", "rangeLow=0", 0, 2.0 },
	    { "1e999", "d", "", 0, 2.0 },
	    { "0x10", "d", "", 0, 2.0 },
	    { "5abc", "d", "", 0, 2.0 },
	    { "1,5", "d", "", 0, 2.0 },
	    { "nan", "d", "rangeLow=0 rangeHigh=10", 0, 2.0 },
	    { " 2.5e-9 ", "d", "", 1, 2.5e-9 },
	    { "5.", "d", "", 1, 5.0 },
	    { "-.25", "f", "", 1, -0.25 },
	    { "7", "d", "rangeLow=0 rangeHigh=5", 1, 5.0 },
	    { "-3", "d", "rangeLow=0 rangeHigh=5", 1, 0.0 },
	    { "1e300", "i", "", 1, 2147483647.0 },
	};
	for ( auto& c : cases ) {
		SCOPED_TRACE( std::string( "typed '" ) + c.text + "' into " + c.type + " " + c.props );
		ZUIVar* v = field( c.type, 2.0 );
		v->putS( "sendMsgOnEditComplete", "type=Complete" );
		v->putS( "sendMsgOnEditRefused", "type=Refused" );
		ZHashTable p;
		p.putEncoded( c.props );
		for ( int i = 0; i < p.size; i++ )
			if ( p.getKey( i ) ) v->putS( p.getKey( i ), p.getValS( i ) );
		send( v, "type=ZUIMouseClickOn dir=D which=L", 5, 5 );
		send( v, "type=ZUIMouseReleaseDrag", 5, 5 );
		ASSERT_EQ( 1, v->getI( "inEditMode" ) );
		ZHashTable typed;
		typed.putS( "type", "ZUIVar_EditCallback" );
		typed.putS( "text", c.text );
		v->handleMsg( &typed );
		// Accepted or refused, the callback is consumed and the editor is hidden.
		EXPECT_EQ( 1, typed.getI( "__used__", 0 ) );
		EXPECT_DOUBLE_EQ( c.want, v->getDouble() );
		EXPECT_EQ( 0, v->getI( "inEditMode" ) ) << "the editor closes either way";
		EXPECT_EQ( 1, v->headChild->hidden );
		std::vector<ZHashTable*> done, refused;
		while ( ZHashTable* m = zMsgDequeue() ) {
			if ( m->isS( "type", "Refused" ) )
				refused.push_back( m );
			else if ( m->isS( "type", "Complete" ) )
				done.push_back( m );
			else
				delete m;
		}
		EXPECT_EQ( c.accepted ? 1u : 0u, done.size() ) << "a refusal reports no change";
		for ( ZHashTable* m : done )
			delete m;
		EXPECT_EQ( c.accepted ? 0u : 1u, refused.size() );
		for ( ZHashTable* m : refused ) {
			EXPECT_EQ( 1, m->getI( "refused" ) );
			EXPECT_STREQ( c.text, m->getS( "text", "?" ) );
			EXPECT_STREQ( "var", m->getS( "key", "" ) );
			// The refusal carries the text as typed together with the value the field kept.
			EXPECT_DOUBLE_EQ( 2.0, m->getD( "val" ) ) << "the value kept";
			delete m;
		}
		reset();
	}
}

// No path stores a value that is not finite, whatever its storage place.
TEST_F( ZUIVarTest, AValueThatIsNotFiniteIsNeverStored ) {
	double d = 1.5;
	float f = 0.5f;
	ZUIVar* v = field( "d", 0 );
	v->putP( "valPtr", &d );
	// setDouble returns the value it leaves stored, which here is still 1.5 after NaN and after
	// infinity.
	EXPECT_DOUBLE_EQ( 1.5, v->setDouble( NAN ) );
	EXPECT_DOUBLE_EQ( 1.5, v->setDouble( INFINITY ) );
	EXPECT_DOUBLE_EQ( 1.5, d );
	v->putS( "type", "f" );
	v->putP( "valPtr", &f );
	// A float storage place keeps its value the same way.
	v->setDouble( -INFINITY );
	EXPECT_FLOAT_EQ( 0.5f, f );
	ZUIVar* own = make<ZUIVar>( "own", nullptr, "ZUIVar" );
	own->putS( "type", "d" );
	own->putD( "val", 3.0 );
	// Without valPtr the value lives in the field's own val property, which is also left
	// unchanged.
	own->setDouble( NAN );
	EXPECT_DOUBLE_EQ( 3.0, own->getD( "val" ) );
}
