// Tests of the series entry field: one table over the forms of its syntax
// and their edge cases (text and options in; the queued parameters, the
// stored properties, the editor's text and whether the plain field took the
// message over), the refusals, long lists and texts, the field's range, and
// the messages that show a series and switch the editor's look.
#include "zui_vekvarseries.h"
#include "zuifixture.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

struct SeriesField : ZUITree {
	ZUIVarSeries* f = nullptr;
	ZUI* editor = nullptr;
	double bound = 0; // the value the field is bound to

	void SetUp() override {
		ZUITree::SetUp();
		makeRoot( 640, 480 );
		f = (ZUIVarSeries*)ZUI::factory( "conc", "ZUIVarSeries" );
		f->attachTo( ZUI::zuiFindByName( "root" ) );
		f->putS( "type", "double" );
		f->putP( "valPtr", &bound );
		f->putS( "sendMsg", "type=Owner exp=0 which=2" );
		f->putS( "sendMsgOnEditComplete", "type=Complete" );
		editor = f->headChild;
	}
	// Types text into the editor: the editor's accept message.
	int type( const std::string& text ) {
		ZHashTable m;
		m.putS( "type", "ZUIVar_EditCallback" );
		m.putS( "text", text.c_str() );
		m.putS( "fromZUI", editor->name );
		f->handleMsg( &m );
		return m.getI( "__used__", 0 );
	}
	// The owner's messages queued (the rest is dropped).
	std::vector<ZHashTable*> owner() {
		std::vector<ZHashTable*> out;
		while ( ZHashTable* m = zMsgDequeue() ) {
			if ( m->isS( "type", "Owner" ) )
				out.push_back( m );
			else {
				completes += m->isS( "type", "Complete" );
				delete m;
			}
		}
		return out;
	}
	int completes = 0;
	void dropOwner() {
		for ( ZHashTable* m : owner() )
			delete m;
	}
	// The parameters of a message: its keys but type, exp, which and fromZUI.
	static std::string params( ZHashTable* m ) {
		ZHashTable copy;
		copy.copyFrom( *m );
		for ( const char* k : { "type", "exp", "which", "fromZUI" } )
			copy.putS( k, nullptr );
		return zuiMsgText( &copy );
	}
};

struct Case {
	const char* text;
	int purge, discard;     // allowReagentPurge, discardDuplicateValues
	const char* sent;       // the parameters queued (sorted); null: nothing queued ("invalid")
	int used;               // the series field took the message (else the plain field did)
	const char* editorText; // the editor's text afterwards; null: untouched
	int uniqueCount, isPurge, holdPurge, isEquilibrium, isFixed;
};

const Case cases[] = {
    { "1, 2, 4", 0, 0, "seriesCount=3 val0=1 val1=2 val2=4", 1, nullptr, 3, 0, 0, 0, 0 },
    { "  1,2,4  ", 0, 0, "seriesCount=3 val0=1 val1=2 val2=4", 1, nullptr, 3, 0, 0, 0, 0 },
    { "1, 1, 2, 2", 1, 1, "seriesCount=2 val0=1 val1=2", 1, "1,2", 2, 0, 0, 0, 0 },
    { "1, 1, 2, 2", 0, 0, "seriesCount=4 val0=1 val1=1 val2=2 val3=2", 1, nullptr, 4, 0, 0, 0, 0 },
    // Repeats are told by their size: values near 1e-17 (which differ by
    // less than 2.2e-16) are different values, the same one twice is not.
    { "1e-17, 2e-17, 1e-17", 0, 1, "seriesCount=2 val0=1e-17 val1=2e-17", 1, "1e-17,2e-17", 2, 0, 0, 0, 0 },
    { "1e-15, 1.1e-15", 0, 1, "seriesCount=2 val0=1e-15 val1=1.1e-15", 1, nullptr, 2, 0, 0, 0, 0 },
    { "3, 3.0000000000000004", 0, 1, "seriesCount=1 val0=3", 1, "3", 1, 0, 0, 0, 0 },
    { "[1, 1]", 0, 1, "isFixedConcentration=1 seriesCount=1 val0=1", 1, "[1]", 1, 0, 0, 0, 1 },
    { "[5]", 0, 0, "isFixedConcentration=1 seriesCount=1 val0=5", 1, nullptr, 1, 0, 0, 0, 1 },
    { "[ 5 ]", 0, 0, "isFixedConcentration=1 seriesCount=1 val0=5", 1, nullptr, 1, 0, 0, 0, 1 },
    { "[1, 2, 3]", 0, 0, "isFixedConcentration=1 seriesCount=3 val0=1 val1=2 val2=3", 1, nullptr, 3, 0, 0, 0,
      1 },
    { "[1 2 3]", 0, 0, nullptr, 1, "invalid", 0, 0, 0, 0, 0 }, // one item "1 2 3", no number
    { "@0.1 - 100, 10 exp", 0, 0,
      "end=100 isEquilibrium=1 isExp=1 seriesCount=2 start=0.1 steps=10 val0=0.1 val1=0.1", 1, nullptr, 2, 0,
      0, 1, 0 },
    { "@0.1-100,10", 0, 0,
      "end=100 isEquilibrium=1 isExp=0 seriesCount=2 start=0.1 steps=10 val0=0.1 val1=0.1", 1, nullptr, 2, 0,
      0, 1, 0 },
    { "[@0.1 - 100, 10]", 0, 0,
      "end=100 isEquilibrium=1 isExp=0 isFixedConcentration=1 seriesCount=2 start=0.1 steps=10 val0=0.1 "
      "val1=0.1",
      1, nullptr, 2, 0, 0, 1, 1 },
    { "@1-2,2.7", 0, 0, "end=2 isEquilibrium=1 isExp=0 seriesCount=2 start=1 steps=2 val0=1 val1=1", 1,
      nullptr, 2, 0, 0, 1, 0 },
    { "%", 1, 0, "isPurge=1 seriesCount=1 val0=0", 1, nullptr, 1, 1, 0, 0, 0 },
    { "%20", 1, 0, "isPurge=1 seriesCount=1 val0=20", 1, nullptr, 1, 1, 0, 0, 0 },
    { "[%20]", 1, 0, "holdPurge=1 isPurge=1 seriesCount=1 val0=20", 1, nullptr, 1, 1, 1, 0, 0 },
    { " [ %20 ] ", 1, 0, "holdPurge=1 isPurge=1 seriesCount=1 val0=20", 1, nullptr, 1, 1, 1, 0, 0 },
    { "[abc", 0, 0, nullptr, 1, "invalid", 0, 0, 0, 0, 0 },
    { "[1, 2", 0, 0, nullptr, 1, "invalid", 0, 0, 0, 0, 0 },
    { "@5", 0, 0, nullptr, 1, "invalid", 0, 0, 0, 0, 0 },
    { "[@5]", 0, 0, nullptr, 1, "invalid", 0, 0, 0, 0, 0 },
    { "3.5", 0, 0, "seriesCount=1 val0=3.5", 0, nullptr, 1, 0, 0, 0, 0 },
    { "5.", 0, 0, "seriesCount=1 val0=5", 0, nullptr, 1, 0, 0, 0, 0 },
    { "[1, 2] kept", 0, 0, "isFixedConcentration=1 seriesCount=2 val0=1 val1=2", 1, nullptr, 2, 0, 0, 0, 1 },
    // Refusals: an item that does not read as a number is never taken as 0
    // (one alone is the plain field's: SingleItemsThatAreNoNumber).
    { "1,,2", 0, 0, nullptr, 1, "invalid", 0, 0, 0, 0, 0 },
    { "1,x", 0, 0, nullptr, 1, "invalid", 0, 0, 0, 0, 0 },
    { "1, 2,", 0, 0, nullptr, 1, "invalid", 0, 0, 0, 0, 0 },
    { "[1, abc]", 0, 0, nullptr, 1, "invalid", 0, 0, 0, 0, 0 },
    { "0.1, 1.2345678901234567", 0, 0, "seriesCount=2 val0=0.1 val1=1.2345678901234567", 1, nullptr, 2, 0, 0,
      0, 0 },
    // Refusals: numbers that are not finite, step counts outside 1 .. the int range.
    { "1, nan", 0, 0, nullptr, 1, "invalid", 0, 0, 0, 0, 0 },
    { "[1e999]", 0, 0, nullptr, 1, "invalid", 0, 0, 0, 0, 0 },
    { "%1e999", 1, 0, nullptr, 1, "invalid", 0, 0, 0, 0, 0 },
    { "@1e999-2,3", 0, 0, nullptr, 1, "invalid", 0, 0, 0, 0, 0 },
    { "@1-2,0", 0, 0, nullptr, 1, "invalid", 0, 0, 0, 0, 0 },
    { "@1-2,0.5", 0, 0, nullptr, 1, "invalid", 0, 0, 0, 0, 0 },
    { "@1-2,3e9", 0, 0, nullptr, 1, "invalid", 0, 0, 0, 0, 0 },
    { "@1-2,2147483647", 0, 0,
      "end=2 isEquilibrium=1 isExp=0 seriesCount=2 start=1 steps=2147483647 val0=1 val1=1", 1, nullptr, 2, 0,
      0, 1, 0 },
};

TEST_F( SeriesField, EveryFormOfTheSyntax ) {
	for ( const Case& c : cases ) {
		SCOPED_TRACE( std::string( "text '" ) + c.text + "'" );
		f->putI( "allowReagentPurge", c.purge );
		f->putI( "discardDuplicateValues", c.discard );
		editor->putS( "text", "typed" );
		completes = 0;
		type( c.text );
		std::vector<ZHashTable*> sent = owner();
		// Passed on, the plain field stores the number and sends its own message.
		EXPECT_EQ( c.used ? 0 : 1, completes );
		if ( !c.sent ) {
			EXPECT_TRUE( sent.empty() );
		} else {
			ASSERT_EQ( 1u, sent.size() );
			EXPECT_EQ( c.sent, params( sent[0] ) );
			EXPECT_STREQ( "0", sent[0]->getS( "exp", "" ) );
			EXPECT_STREQ( "conc", sent[0]->getS( "fromZUI", "" ) );
			// Every value queued is exactly the one stored.
			for ( int i = 0; i < c.uniqueCount && !c.isEquilibrium; i++ ) {
				std::string k = "val" + std::to_string( i );
				EXPECT_EQ( f->getD( k.c_str() ), sent[0]->getD( k.c_str() ) ) << k;
			}
			EXPECT_EQ( c.uniqueCount, f->getI( "uniqueCount" ) );
			EXPECT_EQ( c.isPurge, f->getI( "isPurge" ) );
			EXPECT_EQ( c.holdPurge, f->getI( "holdPurge" ) );
			EXPECT_EQ( c.isEquilibrium, f->getI( "isEquilibrium" ) );
			EXPECT_EQ( c.isFixed, f->getI( "isFixedConcentration" ) );
		}
		EXPECT_STREQ( c.editorText ? c.editorText : "typed", editor->getS( "text", "" ) );
		for ( ZHashTable* m : sent )
			delete m;
	}
}

// One item that does not read as a finite number, typed into a field that
// holds one value, is refused as the plain value field refuses it: nothing
// sent, nothing stored, the editor closed on the value held. A field that
// shows a series keeps it and shows "invalid".
TEST_F( SeriesField, SingleItemsThatAreNoNumber ) {
	bound = 2.5;
	for ( const char* text : { "", "   ", "abc", "nan", "-inf", "5abc", "1e999", "%20" } ) {
		SCOPED_TRACE( std::string( "text '" ) + text + "'" );
		completes = 0;
		editor->putS( "text", "typed" );
		editor->putI( "hidden", 0 );
		type( text ); // handed on to the plain field, which refuses it
		EXPECT_TRUE( owner().empty() );
		EXPECT_EQ( 0, completes );
		EXPECT_EQ( 2.5, bound );
		EXPECT_FALSE( f->has( "val0" ) );
		EXPECT_EQ( 1, editor->getI( "hidden" ) );
	}
	f->putI( "allowReagentPurge", 1 );
	editor->putI( "hidden", 0 );
	type( "%2 0" ); // neither purge form: one item, no number
	EXPECT_TRUE( owner().empty() );
	EXPECT_EQ( 1, editor->getI( "hidden" ) );
	EXPECT_EQ( 2.5, bound );
	// A field showing a series: "invalid", the series kept.
	f->putI( "allowReagentPurge", 0 );
	type( "1, 2" );
	dropOwner();
	editor->putS( "text", "typed" );
	EXPECT_EQ( 1, type( "abc" ) );
	EXPECT_TRUE( owner().empty() );
	EXPECT_STREQ( "invalid", editor->getS( "text", "" ) );
	EXPECT_EQ( 2, f->getI( "uniqueCount" ) );
	EXPECT_EQ( 2, f->getD( "val1" ) );
}

TEST_F( SeriesField, APlainNumberIsStoredByThePlainField ) {
	type( "3.5" );
	dropOwner();
	EXPECT_EQ( 3.5, bound );
	EXPECT_EQ( 1, f->getI( "uniqueCount" ) );
	type( "1, 2" ); // a list leaves the bound value alone
	dropOwner();
	EXPECT_EQ( 3.5, bound );
}

TEST_F( SeriesField, ValuesOfEveryFormKeepToTheFieldsRange ) {
	f->putD( "rangeLow", 0 );
	f->putD( "rangeHigh", 1e15 );
	f->putI( "allowReagentPurge", 1 );
	struct {
		const char* text;
		const char* sent;
	} rows[] = {
	    { "-5, 1e20, 3", "seriesCount=3 val0=0 val1=1e+15 val2=3" },
	    { "[-5, 2]", "isFixedConcentration=1 seriesCount=2 val0=0 val1=2" },
	    { "[-5]", "isFixedConcentration=1 seriesCount=1 val0=0" },
	    { "%-5", "isPurge=1 seriesCount=1 val0=0" },
	    { "@-1-2e15,4", "end=1e+15 isEquilibrium=1 isExp=0 seriesCount=2 start=0 steps=4 val0=0 val1=0" },
	    { "-7", "seriesCount=1 val0=0" },
	};
	for ( auto& r : rows ) {
		SCOPED_TRACE( r.text );
		type( r.text );
		std::vector<ZHashTable*> sent = owner();
		ASSERT_EQ( 1u, sent.size() );
		EXPECT_EQ( r.sent, params( sent[0] ) );
		delete sent[0];
	}
	EXPECT_EQ( 0, bound ); // the single entry is clamped the same way
}

TEST_F( SeriesField, ALongListIsQueuedWholeAndStaleValuesGo ) {
	std::string text;
	for ( int i = 0; i < 200; i++ )
		text += ( i ? ", " : "" ) + std::to_string( 0.5 + i );
	EXPECT_EQ( 1, type( text ) );
	std::vector<ZHashTable*> sent = owner();
	ASSERT_EQ( 1u, sent.size() );
	EXPECT_EQ( 200, sent[0]->getI( "seriesCount" ) );
	for ( int i = 0; i < 200; i++ ) {
		std::string k = "val" + std::to_string( i );
		EXPECT_EQ( 0.5 + i, sent[0]->getD( k.c_str() ) );
		EXPECT_EQ( 0.5 + i, f->getD( k.c_str() ) );
	}
	delete sent[0];
	type( "1, 2" );
	for ( ZHashTable* m : owner() )
		delete m;
	EXPECT_TRUE( f->has( "val1" ) );
	EXPECT_FALSE( f->has( "val2" ) );
	EXPECT_FALSE( f->has( "val199" ) );
}

TEST_F( SeriesField, AFiveThousandCharacterTextIsReadWithoutLimit ) {
	// 2,499 items "1," and a last item "12".
	std::string text;
	for ( int i = 0; i < 2499; i++ )
		text += "1,";
	text += "12";
	ASSERT_EQ( 5000u, text.size() );
	type( text );
	std::vector<ZHashTable*> sent = owner();
	ASSERT_EQ( 1u, sent.size() );
	EXPECT_EQ( 2500, sent[0]->getI( "seriesCount" ) );
	EXPECT_EQ( 12, sent[0]->getD( "val2499" ) );
	delete sent[0];
	// The same text with a last empty item: refused, not read as 0.
	EXPECT_EQ( 1, type( text + "," ) );
	EXPECT_TRUE( owner().empty() );
	EXPECT_STREQ( "invalid", editor->getS( "text", "" ) );
	// A bracket that never reads is refused at once, however long.
	std::string bracket = "[" + std::string( 4998, '1' ) + "x";
	EXPECT_EQ( 1, type( bracket ) );
	EXPECT_TRUE( owner().empty() );
	EXPECT_STREQ( "invalid", editor->getS( "text", "" ) );
}

TEST_F( SeriesField, WithoutSendMsgNothingIsQueued ) {
	f->putS( "sendMsg", nullptr );
	EXPECT_EQ( 1, type( "1, 2" ) );
	EXPECT_TRUE( owner().empty() );
	EXPECT_EQ( 2, f->getI( "uniqueCount" ) );
}

TEST_F( SeriesField, SeveralMessagesTakeTheParametersOnTheLast ) {
	f->putS( "sendMsg", "type=First a=1; type=Owner exp=0" );
	type( "1, 2" );
	int first = 0;
	ZHashTable* last = nullptr;
	while ( ZHashTable* m = zMsgDequeue() ) {
		if ( m->isS( "type", "First" ) ) {
			first++;
			EXPECT_FALSE( m->has( "seriesCount" ) );
			delete m;
		} else if ( m->isS( "type", "Owner" ) ) {
			last = m;
		} else {
			delete m;
		}
	}
	EXPECT_EQ( 1, first );
	ASSERT_NE( nullptr, last );
	EXPECT_EQ( 2, last->getI( "seriesCount" ) );
	delete last;
}

TEST_F( SeriesField, SetSeriesShowsTheTextAsItStands ) {
	f->putS( "style", "styleVekTwiddler" );
	ZHashTable m;
	m.putS( "type", "ZUIVarSeries_SetSeries" );
	m.putS( "text", "1,2;type=Evil x='3'" ); // a table value, never read as a message
	f->handleMsg( &m );
	EXPECT_EQ( 1, m.getI( "__used__", 0 ) );
	EXPECT_EQ( 1, f->getI( "setSeries" ) );
	EXPECT_STREQ( "1,2;type=Evil x='3'", editor->getS( "text", "" ) );
	EXPECT_EQ( 0, editor->hidden );
	EXPECT_EQ( 1, editor->layoutManual );
	EXPECT_STREQ( "H 6 +", editor->getS( "layoutManual_h", "" ) );
	EXPECT_STREQ( "type=ZUIVar_EditCallback toZUI='conc'", editor->getS( "sendMsg", "" ) );
	EXPECT_EQ( 1, editor->getI( "acceptEditOnClickOutside" ) );
	// The next parse removes the mark.
	type( "2" );
	dropOwner();
	EXPECT_FALSE( f->has( "setSeries" ) );
}

TEST_F( SeriesField, FocusOpensTheSeriesEditorOnlyForASeries ) {
	f->putS( "varPanelColorEditMode", "0x123456FF" );
	// A plain value: the plain field opens its own editor.
	EXPECT_EQ( 1, deliverTo( f, "type=ZUITakeFocus" ) );
	EXPECT_EQ( 1, f->getI( "inEditMode" ) );
	f->putI( "inEditMode", 0 );
	type( "1, 2" );
	dropOwner();
	editor->putS( "panelColor", "0" );
	deliverTo( f, "type=ZUITakeFocus" );
	EXPECT_STREQ( "0x123456FF", editor->getS( "panelColor", "" ) );
	EXPECT_STREQ( "2", editor->getS( "panelFrame", "" ) );
	ZHashTable lost;
	lost.putS( "type", "ZUITextEditor_LostFocus" );
	lost.putS( "fromZUI", editor->name );
	f->handleMsg( &lost );
	EXPECT_EQ( 1, lost.getI( "__used__", 0 ) );
	EXPECT_EQ( 0, editor->getI( "panelColor" ) );
	EXPECT_EQ( 0, editor->getI( "panelFrame" ) );
	// Focus messages of other widgets are not the field's.
	EXPECT_EQ( 0, deliverTo( f, "type=ZUITextEditor_LostFocus fromZUI=someoneElse" ) );
}

TEST( SeriesFieldFactory, IsRegisteredAsAValueField ) {
	ZUI* z = ZUI::factory( nullptr, "ZUIVarSeries" );
	ASSERT_NE( nullptr, dynamic_cast<ZUIVarSeries*>( z ) );
	EXPECT_STREQ( "ZUIVar", ZUI::factoryTableSuperclass->getS( "ZUIVarSeries", "" ) );
	ASSERT_NE( nullptr, z->headChild );
	EXPECT_STREQ( "styleVekTwiddler", z->headChild->getS( "style", "" ) );
	z->die();
	ZUI::zuiGarbageCollect();
}

} // namespace
