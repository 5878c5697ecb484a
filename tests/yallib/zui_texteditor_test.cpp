// ZUITextEditor: the key table (moves, word jumps, shift selection,
// deletion, cut and paste over selections, enter, escape and tab), the line
// layout with wrapping, the mapping between positions and pixels, and the
// messages it sends.
#include "zuifixture.h"

#include "zglfont.h"
#include "zplatform.h"
#include "zui_texteditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

const char* fontName = "textEditorTestFont";

class ZUITextEditorTest : public ZUITree {
  public:
	// The clipboard backend is reset to nulls on each SetUp, so a case that leaves the clipboard
	// alone still sees no state from an earlier test.
	void SetUp() override {
		ZUITree::SetUp();
		std::string sans = std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf";
		ASSERT_EQ( 1, zglFontLoad( fontName, sans.c_str(), 12, 1, 127 ) );
		zplatformSetClipboardBackend( nullptr, nullptr );
	}

	// The editor has no parent; its width of 400 matters only to multi-line wrapping, and the
	// height of 60 is used for vertical scrolling.
	ZUITextEditor* editor( const char* text, int multiline = 0, float w = 400, float h = 60 ) {
		ZUITextEditor* e = make<ZUITextEditor>( "ed", nullptr, "ZUITextEditor" );
		e->putS( "font", fontName );
		e->putI( "multiline", multiline );
		e->putS( "text", text );
		e->w = w;
		e->h = h;
		return e;
	}

	// Sends one key; returns whether the editor used it.
	static int key( ZUITextEditor* e, const char* which, int shift = 0, int ctrl = 0 ) {
		ZHashTable m;
		m.putS( "type", "Key" );
		m.putS( "which", which );
		if ( shift ) m.putI( "shift", 1 );
		if ( ctrl ) m.putI( "ctrl", 1 );
		e->handleMsg( &m );
		return m.getI( "__used__", 0 );
	}

	// The queued messages' text forms, the queue emptied.
	static std::vector<std::string> queued() {
		std::vector<std::string> out;
		while ( ZHashTable* m = zMsgDequeue() ) {
			out.push_back( zuiMsgText( m ) );
			delete m;
		}
		return out;
	}

	static float charW( char c ) {
		float w = 0, h = 0, d = 0;
		zglFontGetDimChar( c, w, h, d, fontName );
		return w;
	}
	static float textW( const char* t ) {
		float w = 0, h = 0, d = 0;
		zglFontGetDim( t, w, h, d, fontName );
		return w;
	}

	static std::string clipboard() {
		char buf[64] = "<none>";
		zplatformGetTextFromClipboard( buf, sizeof( buf ) );
		return buf;
	}
};

struct KeyStep {
	const char* which;
	int shift, ctrl;
};

// One scripted run: the text, where the focus starts, an optional clipboard, then the keys and the
// state expected after them.
struct KeyCase {
	const char* name;
	const char* text;
	int multiline;
	int cursor;       // where the focus is taken
	const char* clip; // clipboard before the keys (null: left alone)
	std::vector<KeyStep> keys;
	const char* after; // the text afterwards
	// With no selection, markBeg and markEnd both equal the cursor, as every case without a shift
	// shows.
	int cursorAfter, markBeg, markEnd;
	const char* clipAfter;
};

} // namespace

TEST_F( ZUITextEditorTest, KeyTable ) {
	const std::vector<KeyCase> cases = {
	    { "home", "abc", 0, 2, nullptr, { { "home", 0, 0 } }, "abc", 0, 0, 0, nullptr },
	    { "end", "abc", 0, 1, nullptr, { { "end", 0, 0 } }, "abc", 3, 3, 3, nullptr },
	    { "shift left twice selects",
	      "abc",
	      0,
	      3,
	      nullptr,
	      { { "left", 1, 0 }, { "left", 1, 0 } },
	      "abc",
	      1,
	      1,
	      3,
	      nullptr },
	    { "shift right then plain left clears",
	      "abc",
	      0,
	      0,
	      nullptr,
	      { { "right", 1, 0 }, { "left", 0, 0 } },
	      "abc",
	      0,
	      0,
	      0,
	      nullptr },
	    { "left stops at 0", "abc", 0, 0, nullptr, { { "left", 0, 0 } }, "abc", 0, 0, 0, nullptr },
	    { "right stops at the end", "abc", 0, 3, nullptr, { { "right", 0, 0 } }, "abc", 3, 3, 3, nullptr },
	    { "ctrl left, _ is a word byte",
	      "foo bar_baz",
	      0,
	      11,
	      nullptr,
	      { { "left", 0, 1 } },
	      "foo bar_baz",
	      4,
	      4,
	      4,
	      nullptr },
	    { "ctrl left twice",
	      "foo bar_baz",
	      0,
	      11,
	      nullptr,
	      { { "left", 0, 1 }, { "left", 0, 1 } },
	      "foo bar_baz",
	      0,
	      0,
	      0,
	      nullptr },
	    { "ctrl right",
	      "foo bar_baz",
	      0,
	      0,
	      nullptr,
	      { { "right", 0, 1 } },
	      "foo bar_baz",
	      4,
	      4,
	      4,
	      nullptr },
	    { "ctrl right to the end",
	      "foo bar_baz",
	      0,
	      4,
	      nullptr,
	      { { "right", 0, 1 } },
	      "foo bar_baz",
	      11,
	      11,
	      11,
	      nullptr },
	    { "shift ctrl left selects a word",
	      "foo bar",
	      0,
	      7,
	      nullptr,
	      { { "left", 1, 1 } },
	      "foo bar",
	      4,
	      4,
	      7,
	      nullptr },
	    { "backspace", "abc", 0, 2, nullptr, { { "backspace", 0, 0 } }, "ac", 1, 1, 1, nullptr },
	    { "backspace at 0", "abc", 0, 0, nullptr, { { "backspace", 0, 0 } }, "abc", 0, 0, 0, nullptr },
	    { "backspace over a selection",
	      "abcd",
	      0,
	      4,
	      nullptr,
	      { { "left", 1, 0 }, { "left", 1, 0 }, { "backspace", 0, 0 } },
	      "ab",
	      2,
	      2,
	      2,
	      nullptr },
	    { "delete", "abc", 0, 1, nullptr, { { "delete", 0, 0 } }, "ac", 1, 1, 1, nullptr },
	    { "delete at the end", "abc", 0, 3, nullptr, { { "delete", 0, 0 } }, "abc", 3, 3, 3, nullptr },
	    { "delete over a selection, cursor behind it",
	      "abcd",
	      0,
	      1,
	      nullptr,
	      { { "right", 1, 0 }, { "right", 1, 0 }, { "delete", 0, 0 } },
	      "ad",
	      1,
	      1,
	      1,
	      nullptr },
	    { "typing", "ac", 0, 1, nullptr, { { "b", 0, 0 } }, "abc", 2, 2, 2, nullptr },
	    { "typing a blank", "ab", 0, 1, nullptr, { { " ", 0, 0 } }, "a b", 2, 2, 2, nullptr },
	    { "typing over a selection",
	      "abc",
	      0,
	      3,
	      nullptr,
	      { { "left", 1, 0 }, { "left", 1, 0 }, { "x", 0, 0 } },
	      "ax",
	      2,
	      2,
	      2,
	      nullptr },
	    { "ctrl_x over a selection",
	      "abc",
	      0,
	      3,
	      "old",
	      { { "left", 1, 0 }, { "left", 1, 0 }, { "ctrl_x", 0, 0 } },
	      "a",
	      1,
	      1,
	      1,
	      "bc" },
	    { "ctrl_x without a selection deletes, clipboard kept",
	      "abc",
	      0,
	      0,
	      "old",
	      { { "ctrl_x", 0, 0 } },
	      "bc",
	      0,
	      0,
	      0,
	      "old" },
	    { "ctrl_c copies, text kept",
	      "abc",
	      0,
	      0,
	      "old",
	      { { "right", 1, 0 }, { "ctrl_c", 0, 0 } },
	      "abc",
	      1,
	      0,
	      1,
	      "a" },
	    { "ctrl_v over a selection",
	      "abc",
	      0,
	      3,
	      "XY",
	      { { "left", 1, 0 }, { "left", 1, 0 }, { "ctrl_v", 0, 0 } },
	      "aXY",
	      3,
	      3,
	      3,
	      "XY" },
	    { "ctrl_v at the cursor",
	      "ac",
	      0,
	      1,
	      "b;type=QuitApp;\"'\\",
	      { { "ctrl_v", 0, 0 } },
	      "ab;type=QuitApp;\"'\\c",
	      19,
	      19,
	      19,
	      nullptr },
	    { "copy then paste",
	      "ab",
	      0,
	      0,
	      nullptr,
	      { { "right", 1, 0 }, { "ctrl_c", 0, 0 }, { "end", 0, 0 }, { "ctrl_v", 0, 0 } },
	      "aba",
	      3,
	      3,
	      3,
	      "a" },
	    { "up and down keep the column",
	      "ab\ncd\nef",
	      1,
	      4,
	      nullptr,
	      { { "up", 0, 0 } },
	      "ab\ncd\nef",
	      1,
	      1,
	      1,
	      nullptr },
	    { "down", "ab\ncd\nef", 1, 4, nullptr, { { "down", 0, 0 } }, "ab\ncd\nef", 7, 7, 7, nullptr },
	    { "up on the first line stays",
	      "ab\ncd",
	      1,
	      1,
	      nullptr,
	      { { "up", 0, 0 } },
	      "ab\ncd",
	      1,
	      1,
	      1,
	      nullptr },
	    { "left across a line end",
	      "ab\ncd",
	      1,
	      3,
	      nullptr,
	      { { "left", 0, 0 } },
	      "ab\ncd",
	      2,
	      2,
	      2,
	      nullptr },
	    { "end stops before the line feed",
	      "ab\ncd",
	      1,
	      0,
	      nullptr,
	      { { "end", 0, 0 } },
	      "ab\ncd",
	      2,
	      2,
	      2,
	      nullptr },
	    { "home on the second line",
	      "ab\ncd",
	      1,
	      5,
	      nullptr,
	      { { "home", 0, 0 } },
	      "ab\ncd",
	      3,
	      3,
	      3,
	      nullptr },
	    { "ctrl home", "ab\ncd", 1, 5, nullptr, { { "home", 0, 1 } }, "ab\ncd", 0, 0, 0, nullptr },
	    { "ctrl end", "ab\ncd", 1, 1, nullptr, { { "end", 0, 1 } }, "ab\ncd", 5, 5, 5, nullptr },
	    { "shift down selects to the next line",
	      "ab\ncd",
	      1,
	      1,
	      nullptr,
	      { { "down", 1, 0 } },
	      "ab\ncd",
	      4,
	      1,
	      4,
	      nullptr },
	    { "pagedown stops at the last line",
	      "a\nb\nc",
	      1,
	      0,
	      nullptr,
	      { { "pagedown", 0, 0 } },
	      "a\nb\nc",
	      4,
	      4,
	      4,
	      nullptr },
	    { "pageup stops at the first line",
	      "a\nb\nc",
	      1,
	      5,
	      nullptr,
	      { { "pageup", 0, 0 } },
	      "a\nb\nc",
	      1,
	      1,
	      1,
	      nullptr },
	    { "enter inserts in a multi-line editor",
	      "ab",
	      1,
	      1,
	      nullptr,
	      { { "\n", 0, 0 } },
	      "a\nb",
	      2,
	      2,
	      2,
	      nullptr },
	    { "backspace joins lines", "a\nb", 1, 2, nullptr, { { "backspace", 0, 0 } }, "ab", 1, 1, 1, nullptr },
	};
	// reset() at the end of each pass gives every case a fresh editor named "ed".
	for ( const KeyCase& c : cases ) {
		SCOPED_TRACE( c.name );
		ZUITextEditor* e = editor( c.text, c.multiline );
		// The clipboard is filled before the focus is taken, so a cut or copy in the keys is what
		// changes it.
		if ( c.clip ) zplatformCopyToClipboard( (char*)c.clip, (int)strlen( c.clip ) );
		e->takeFocus( c.cursor );
		for ( const KeyStep& k : c.keys )
			EXPECT_EQ( 1, key( e, k.which, k.shift, k.ctrl ) ) << k.which;
		EXPECT_STREQ( c.after, e->text() );
		EXPECT_EQ( c.cursorAfter, e->getI( "cursor" ) );
		EXPECT_EQ( c.markBeg, e->getI( "markBeg" ) );
		EXPECT_EQ( c.markEnd, e->getI( "markEnd" ) );
		// A null clipAfter means the clipboard is not checked for that case.
		if ( c.clipAfter ) {
			EXPECT_EQ( c.clipAfter, clipboard() );
		}
		reset();
	}
}

TEST_F( ZUITextEditorTest, DisabledEditorUsesEditingKeysButKeepsItsText ) {
	ZUITextEditor* e = editor( "abc" );
	// A disabled editor still uses each editing key, so the key does not pass on, but the text
	// stays "abc"; moving the cursor still works, from 1 to 2.
	e->putI( "disabled", 1 );
	e->takeFocus( 1 );
	for ( const char* k : { "x", "backspace", "delete", "ctrl_x", "ctrl_v" } ) {
		EXPECT_EQ( 1, key( e, k ) ) << k;
		EXPECT_STREQ( "abc", e->text() ) << k;
	}
	EXPECT_EQ( 1, key( e, "right" ) ) << "moving is not editing";
	EXPECT_EQ( 2, e->getI( "cursor" ) );
}

TEST_F( ZUITextEditorTest, KeysOutsideTheTableAndUnfocusedKeysPassOn ) {
	ZUITextEditor* e = editor( "abc" );
	// Without the focus even a printable key goes unused and passes on.
	EXPECT_EQ( 0, key( e, "x" ) ) << "not focused";
	EXPECT_STREQ( "abc", e->text() );
	e->takeFocus( 0 );
	EXPECT_EQ( 0, key( e, "f1" ) );
	EXPECT_EQ( 0, key( e, "\x7f" ) );
	EXPECT_EQ( 0, key( e, "insert" ) );
	EXPECT_STREQ( "abc", e->text() );
}

TEST_F( ZUITextEditorTest, EnterInASingleLineEditorAccepts ) {
	ZUITextEditor* e = editor( "abc" );
	e->putS( "sendMsg", "type=Done" );
	e->takeFocus( 3 );
	// Empties the queue, so only the messages caused by the keys below are counted.
	queued();
	key( e, "d" );
	// "abc" plus "d" gives "abcd"; the line feed ends editing and queues the LostFocus message
	// first, then sendMsg with fromEnter=1 and the text.
	key( e, "\n" );
	EXPECT_EQ( 0, e->isEditting() );
	EXPECT_EQ( nullptr, ZUI::zuiFocused() );
	std::vector<std::string> q = queued();
	ASSERT_EQ( 2u, q.size() );
	EXPECT_EQ( "fromZUI=ed type=ZUITextEditor_LostFocus", q[0] );
	EXPECT_EQ( "fromEnter=1 fromZUI=ed text=abcd type=Done", q[1] );
}

TEST_F( ZUITextEditorTest, EscapeCancelsWithBothTextsThenRestores ) {
	ZUITextEditor* e = editor( "old" );
	e->putS( "sendMsgOnCancel", "type=Cancelled" );
	e->takeFocus( 3 );
	key( e, "backspace" );
	key( e, "w" );
	// After backspace and "w" the text is "olw"; taking the focus again keeps "old" as the text to
	// restore.
	e->takeFocus( 0 ); // taking it again keeps the text held at the first
	queued();
	key( e, "escape" );
	std::vector<std::string> q = queued();
	ASSERT_EQ( 2u, q.size() );
	// The cancel message carries both oldText and the edited text, and then the text goes back to
	// "old"; only q[1] is checked.
	EXPECT_EQ( "fromCancel=1 fromEscape=1 fromZUI=ed oldText=old text=olw type=Cancelled", q[1] );
	EXPECT_STREQ( "old", e->text() );

	// With restoreTextOnCancel off, escape ends the edit but keeps "oldx".
	e->putI( "restoreTextOnCancel", 0 );
	e->takeFocus( 3 );
	key( e, "x" );
	key( e, "escape" );
	EXPECT_STREQ( "oldx", e->text() );
}

TEST_F( ZUITextEditorTest, UserTextTravelsAsOneValue ) {
	ZUITextEditor* e = editor( "" );
	e->putS( "sendMsg", "type=Done" );
	// The quotes, semicolon and backslash must come through the Done message as the one text
	// value, not as extra keys.
	const char* typed = "a' b\";type=QuitApp;\\";
	ZHashTable set;
	set.putS( "type", "ZUITextEditor_SetText" );
	set.putS( "text", typed );
	e->handleMsg( &set );
	EXPECT_STREQ( typed, e->text() );
	e->takeFocus( 0 );
	queued();
	key( e, "\n" );
	ZHashTable* m = nullptr;
	// Keeps the Done message and deletes the rest; m is deleted at the end of the test.
	while ( ZHashTable* q = zMsgDequeue() ) {
		if ( q->isS( "type", "Done" ) )
			m = q;
		else
			delete q;
	}
	ASSERT_NE( nullptr, m );
	EXPECT_STREQ( typed, m->getS( "text", "" ) );
	delete m;
}

TEST_F( ZUITextEditorTest, ChangeMessageFollowsEveryEdit ) {
	ZUITextEditor* e = editor( "ab" );
	e->putS( "sendMsgOnChange", "type=Changed" );
	e->takeFocus( 2 );
	queued();
	// "c" gives "abc", and left only moves, so it sends nothing; backspace at 2 removes "b",
	// giving "ac". That makes two messages.
	key( e, "c" );
	key( e, "left" );
	key( e, "backspace" );
	std::vector<std::string> q = queued();
	ASSERT_EQ( 2u, q.size() );
	EXPECT_EQ( "fromZUI=ed text=abc type=Changed", q[0] );
	EXPECT_EQ( "fromZUI=ed text=ac type=Changed", q[1] );
}

TEST_F( ZUITextEditorTest, TabGoesToTheTargetOrIsDropped ) {
	ZUI* panel = make<ZUIRecorder>( "panel" );
	ZUITextEditor* e = editor( "abc" );
	e->attachTo( panel );
	e->putS( "sendMsg", "type=Done" );
	e->takeFocus( 1 );
	queued();
	// With no tab target on the panel or on the editor, tab goes unused, editing goes on and
	// nothing is queued.
	EXPECT_EQ( 0, key( e, "tab" ) ) << "no target: dropped";
	EXPECT_EQ( 1, e->isEditting() );
	EXPECT_TRUE( queued().empty() );

	panel->putS( "tabToZUI", "next" );
	panel->putS( "tabToZUIBack", "previous" );
	// Shift-tab uses the panel's tabToZUIBack: the edit is accepted as by enter, and then
	// ZUITakeFocus with selectAll goes to "previous"; q[0] is not checked.
	EXPECT_EQ( 1, key( e, "tab", 1 ) );
	EXPECT_EQ( 0, e->isEditting() );
	std::vector<std::string> q = queued();
	ASSERT_EQ( 3u, q.size() );
	EXPECT_EQ( "fromEnter=1 fromZUI=ed text=abc type=Done", q[1] );
	EXPECT_EQ( "selectAll=1 toZUI=previous type=ZUITakeFocus", q[2] );

	e->takeFocus( 0 );
	// The editor's own tabToZUI is used ahead of the panel's.
	e->putS( "tabToZUI", "own" );
	key( e, "tab" );
	q = queued();
	EXPECT_EQ( "selectAll=1 toZUI=own type=ZUITakeFocus", q.back() );
}

TEST_F( ZUITextEditorTest, ClickOutsideCancelsOrAccepts ) {
	ZUITextEditor* e = editor( "old" );
	e->putS( "sendMsg", "type=Done" );
	e->putS( "sendMsgOnCancel", "type=Cancelled" );
	// Only the cancel flag is set here: the click outside puts back "old" and sends the cancel
	// message first.
	e->putI( "cancelEditOnClickOutside", 1 );
	e->takeFocus( 3 );
	key( e, "x" );
	queued();
	ZHashTable out;
	out.putS( "type", "ZUIMouseClickOutside" );
	e->handleMsg( &out );
	EXPECT_STREQ( "old", e->text() );
	EXPECT_EQ( 0, e->isEditting() );
	std::vector<std::string> q = queued();
	ASSERT_EQ( 2u, q.size() );
	EXPECT_EQ( "fromCancel=1 fromClickOutside=1 fromZUI=ed oldText=old text=oldx type=Cancelled", q[0] );

	// The cancel flag is still set, yet with acceptEditOnClickOutside the click accepts "oldy" and
	// sends Done.
	e->putI( "acceptEditOnClickOutside", 1 );
	e->takeFocus( 3 );
	key( e, "y" );
	queued();
	e->handleMsg( &out );
	q = queued();
	ASSERT_EQ( 2u, q.size() );
	EXPECT_EQ( "fromClickOutside=1 fromZUI=ed text=oldy type=Done", q[0] );
	EXPECT_STREQ( "oldy", e->text() );

	ZHashTable again;
	again.putS( "type", "ZUIMouseClickOutside" );
	e->handleMsg( &again );
	EXPECT_TRUE( queued().empty() ) << "without the focus a click outside does nothing";
	EXPECT_STREQ( "oldy", e->text() );
}

TEST_F( ZUITextEditorTest, TakeFocusMessageAndFocusStack ) {
	ZUITextEditor* e = editor( "abc" );
	ZHashTable m;
	m.putS( "type", "ZUITakeFocus" );
	// A ZUITakeFocus message with no position puts the cursor at the end, 3, and queues GainFocus.
	e->handleMsg( &m );
	EXPECT_EQ( 1, m.getI( "__used__", 0 ) );
	EXPECT_EQ( e, ZUI::zuiFocused() );
	EXPECT_EQ( 3, e->getI( "cursor" ) );
	EXPECT_EQ( "fromZUI=ed type=ZUITextEditor_GainFocus", queued().at( 0 ) );
	e->cancelFocus();
	// A cursor of -1 marks an editor that is not editing.
	EXPECT_EQ( -1, e->getI( "cursor" ) );
	EXPECT_EQ( nullptr, ZUI::zuiFocused() );
}

// Tab brings the focus with "selectAll": what is typed next replaces the
// text. A box that gives its field the focus without it keeps the text and
// puts the cursor at its end.
TEST_F( ZUITextEditorTest, FocusWithSelectAllMakesTypingReplaceTheText ) {
	struct {
		const char* text;
		int multiline;
		int selectAll;
		const char* typed;
		const char* want;
	} cases[] = {
	    { "1", 0, 1, "7", "7" }, { "1.5e-3", 0, 1, "7", "7" }, { "A + 2*B", 1, 1, "C", "C" },
	    { "", 0, 1, "7", "7" },  { "1", 0, 0, "7", "17" },     { "ab\ncd", 1, 0, "x", "ab\ncdx" },
	};
	// With selectAll the mark spans 0 to the length and the typed byte replaces it; without it the
	// mark is empty at the end and the byte is appended; for the empty text both give "7".
	for ( auto& c : cases ) {
		SCOPED_TRACE( c.text );
		ZUITextEditor* e = editor( c.text, c.multiline );
		ZHashTable m;
		m.putS( "type", "ZUITakeFocus" );
		if ( c.selectAll ) m.putI( "selectAll", 1 );
		e->handleMsg( &m );
		EXPECT_EQ( e, ZUI::zuiFocused() );
		int len = (int)strlen( c.text );
		EXPECT_EQ( len, e->getI( "cursor" ) );
		EXPECT_EQ( c.selectAll ? 0 : len, e->getI( "markBeg" ) );
		EXPECT_EQ( len, e->getI( "markEnd" ) );
		key( e, c.typed );
		EXPECT_STREQ( c.want, e->text() );
		reset();
	}
	// Shift and a cursor key narrow the whole selection from its end.
	ZUITextEditor* e = editor( "123" );
	ZHashTable m;
	m.putEncoded( "type=ZUITakeFocus selectAll=1" );
	e->handleMsg( &m );
	// The anchor stays at 0 and the cursor end moves from 3 to 2, so the "9" replaces "12",
	// leaving "93".
	key( e, "left", 1 );
	EXPECT_EQ( 0, e->getI( "markBeg" ) );
	EXPECT_EQ( 2, e->getI( "markEnd" ) );
	key( e, "9" );
	EXPECT_STREQ( "93", e->text() );
}

TEST_F( ZUITextEditorTest, LayoutBreaksLinesAtLineEnds ) {
	ZUITextEditor* e = editor( "ab\n\ncd\r\nx\ry\n", 1, 1000 );
	e->linesUpdate();
	// Pairs of start and length, each line holding its break: "ab\n" 0/3, "\n" 3/1, "cd\r\n" 4/4,
	// "x\r" 8/2 (a lone \r ends a line), "y\n" 10/2, then an empty line at 12.
	std::vector<int> want = { 0, 3, 3, 1, 4, 4, 8, 2, 10, 2, 12, 0 };
	EXPECT_EQ( want, e->lines );
	EXPECT_EQ( 6, e->lineCount );

	ZUITextEditor* one = make<ZUITextEditor>( "one", nullptr, "ZUITextEditor" );
	one->putS( "text", "ab\ncd" );
	one->linesUpdate();
	// A single-line editor keeps the whole text, line feed included, as one line.
	EXPECT_EQ( ( std::vector<int>{ 0, 5 } ), one->lines ) << "single-line: one line, no font needed";
}

TEST_F( ZUITextEditorTest, LayoutWrapsLongWordsAndAfterBlanks ) {
	float a = charW( 'a' ), sp = charW( ' ' );
	ASSERT_GT( a, 0 );
	ZUITextEditor* e = editor( "aaaaaaaaaa", 1, 4 * a + 0.5f );
	e->linesUpdate();
	// Ten 'a' in a width of four: lines of 4, 4 and 2 bytes.
	EXPECT_EQ( ( std::vector<int>{ 0, 4, 4, 4, 8, 2 } ), e->lines )
	    << "a word breaks where it no longer fits";

	e->putS( "text", "aaa aaa" );
	e->w = 4 * a + sp + 0.5f;
	e->linesUpdate();
	// The width would hold "aaa a", yet the line breaks after the blank, which stays on the first
	// line: "aaa " is 0/4 and "aaa" is 4/3.
	EXPECT_EQ( ( std::vector<int>{ 0, 4, 4, 3 } ), e->lines ) << "a line with a blank breaks after it";

	e->putS( "text", "aaa" );
	e->w = 0;
	e->linesUpdate();
	EXPECT_EQ( ( std::vector<int>{ 0, 1, 1, 1, 2, 1, 3, 0 } ), e->lines )
	    << "every line holds at least one byte; the end of the text ends an empty last line";
}

TEST_F( ZUITextEditorTest, LayoutOfManyLineFeedsGrowsTheTable ) {
	// 16382 line feeds give 16383 lines, the last one empty; ctrl-end must reach the text's end,
	// 16382.
	std::string lf( 16382, '\n' );
	ZUITextEditor* e = editor( lf.c_str(), 1 );
	e->linesUpdate();
	EXPECT_EQ( 16383, e->lineCount );
	e->takeFocus( 0 );
	EXPECT_EQ( 1, key( e, "end", 0, 1 ) );
	EXPECT_EQ( 16382, e->getI( "cursor" ) );
}

TEST_F( ZUITextEditorTest, PositionsAndLinesMapBothWays ) {
	ZUITextEditor* e = editor( "ab\ncd\n", 1 );
	e->linesUpdate();
	struct {
		int pos, line, charX;
	} table[] = { { -5, 0, 0 }, { 0, 0, 0 }, { 2, 0, 2 }, { 3, 1, 0 },
	              { 5, 1, 2 },  { 6, 2, 0 }, { 99, 2, 0 } };
	for ( auto& t : table ) {
		int line = -1, charX = -1;
		e->strPosToLineAndChar( t.pos, line, charX );
		EXPECT_EQ( t.line, line ) << t.pos;
		EXPECT_EQ( t.charX, charX ) << t.pos;
	}
	EXPECT_EQ( 2, e->lineAndCharToStrPos( 1, -1 ) ) << "a negative column runs back";
	EXPECT_EQ( 0, e->lineAndCharToStrPos( 0, -3 ) );
	EXPECT_EQ( 4, e->lineAndCharToStrPos( 0, 4 ) ) << "a column past the line runs forward";
	EXPECT_EQ( 6, e->lineAndCharToStrPos( 2, 7 ) ) << "cut on the last line";
	EXPECT_EQ( 0, e->boundStrPos( -1 ) );
	EXPECT_EQ( 6, e->boundStrPos( 7 ) );
}

TEST_F( ZUITextEditorTest, PixelsAndPositionsMapBothWays ) {
	ZUITextEditor* e = editor( "ab\ncd\nef", 1 );
	e->linesUpdate();
	float qw = 0, lh = 0, qd = 0;
	zglFontGetDim( "Q", qw, lh, qd, fontName );
	ASSERT_GT( lh, 0 );
	for ( int p = 0; p <= 8; p++ ) {
		float x = -1, y = -1;
		e->strPosToPixelXY( p, x, y );
		// The y returned is the top of the line (position 5 gives y = lh), so the sample half a
		// line lower falls inside that line.
		EXPECT_EQ( p, e->strPosFromPixelXY( x, y + lh / 2 ) ) << p;
	}
	float x = 0, y = 0;
	e->strPosToPixelXY( 5, x, y );
	EXPECT_FLOAT_EQ( textW( "cd" ), x );
	EXPECT_FLOAT_EQ( lh, y );

	float wa = textW( "a" ), wab = textW( "ab" );
	// A point goes to the nearer character boundary: just past the end of "a" gives 1, and just
	// before the end of "ab" gives 2.
	EXPECT_EQ( 1, e->strPosFromPixelXY( wa + 0.1f, 1 ) ) << "nearer to the boundary before";
	EXPECT_EQ( 2, e->strPosFromPixelXY( wab - 0.1f, 1 ) ) << "nearer to the boundary after";
	EXPECT_EQ( 0, e->strPosFromPixelXY( 10, -1 ) ) << "above the text";
	EXPECT_EQ( 8, e->strPosFromPixelXY( 0, 10 * lh ) ) << "below the text";

	e->putF( "viewWindowPixelX", 5 );
	e->strPosToPixelXY( 0, x, y );
	// viewWindowPixelX is subtracted from x, so position 0 moves to -5.
	EXPECT_FLOAT_EQ( -5, x ) << "the scroll shifts the pixels";
}

TEST_F( ZUITextEditorTest, CursorScrollsIntoView ) {
	std::string longText( 200, 'a' );
	// 200 'a' in a field 56 wide; the end key must scroll so the cursor x falls between 0 and the
	// test's bound of 50.
	ZUITextEditor* e = editor( longText.c_str(), 0, 56, 20 );
	e->takeFocus( 0 );
	key( e, "end" );
	float vw = 50;
	float x = e->getF( "cursorX" );
	EXPECT_GE( x, 0 );
	EXPECT_LE( x, vw );
	EXPECT_GT( e->getF( "viewWindowPixelX" ), 0 );
	key( e, "home" );
	EXPECT_FLOAT_EQ( 0, e->getF( "viewWindowPixelX" ) ) << "the start of the line scrolls back to 0";

	ZUITextEditor* m = make<ZUITextEditor>( "m", nullptr, "ZUITextEditor" );
	m->putS( "font", fontName );
	m->putI( "multiline", 1 );
	m->putS( "text", "1\n2\n3\n4\n5\n6\n7\n8\n9" );
	float qw = 0, lh = 0, qd = 0;
	zglFontGetDim( "Q", qw, lh, qd, fontName );
	m->w = 100;
	m->h = 2 * lh + 6;
	m->takeFocus( 0 );
	key( m, "end", 0, 1 );
	EXPECT_FLOAT_EQ( 7 * lh, m->getF( "viewWindowPixelY" ) ) << "the last two lines show";
	key( m, "home", 0, 1 );
	EXPECT_FLOAT_EQ( 0, m->getF( "viewWindowPixelY" ) );
}

TEST_F( ZUITextEditorTest, ClickPlacesTheCursorAndDragSelects ) {
	ZUITextEditor* e = editor( "abcdef", 0, 200, 20 );
	float wab = textW( "ab" ), wabcd = textW( "abcd" );
	ZHashTable click;
	click.putEncoded( "type=ZUIMouseClickOn dir=D which=L" );
	// The press lies past the end of "ab", so the cursor goes to 2; the drag uses the same offset
	// past "abcd".
	click.putF( "localX", wab + 3 );
	click.putF( "localY", 20 - 3 - 1 );
	e->handleMsg( &click );
	EXPECT_EQ( 1, click.getI( "__used__", 0 ) );
	EXPECT_EQ( 2, e->getI( "cursor" ) );
	EXPECT_EQ( e, ZUI::zuiFocused() );
	ZHashTable drag;
	drag.putEncoded( "type=ZUIExclusiveMouseDrag l=1" );
	drag.putF( "localX", wabcd + 3 );
	drag.putF( "localY", 20 - 3 - 1 );
	e->handleMsg( &drag );
	EXPECT_EQ( 4, e->getI( "cursor" ) );
	EXPECT_EQ( 2, e->getI( "markBeg" ) );
	EXPECT_EQ( 4, e->getI( "markEnd" ) );
	ZHashTable release;
	release.putEncoded( "type=ZUIMouseReleaseDrag" );
	e->handleMsg( &release );
	// The drag left 2 to 4 selected, so "x" replaces "cd".
	key( e, "x" );
	EXPECT_STREQ( "abxef", e->text() );
}

// A click that gives a single-line field the focus selects all its text
// when the button comes up where it went down; a drag selects what it
// covers; a click in a field that has the focus places the cursor, and so
// does any click in a multi-line editor.
TEST_F( ZUITextEditorTest, AClickThatBringsTheFocusSelectsTheText ) {
	float wab = textW( "ab" ), wabcd = textW( "abcd" );
	struct {
		const char* name;
		int multiline;
		int focusedBefore;
		float dragToX; // < 0: no drag step; else a step there before the release
		int markBeg, markEnd, cursor;
		const char* afterX;
	} cases[] = {
	    { "focusing click", 0, 0, -1, 0, 6, 6, "x" },
	    { "focusing click, a step where pressed", 0, 0, wab + 3, 0, 6, 6, "x" },
	    { "focusing click and drag", 0, 0, wabcd + 3, 2, 4, 4, "abxef" },
	    { "click in the focused field", 0, 1, -1, 2, 2, 2, "abxcdef" },
	    { "click in a multi-line editor", 1, 0, -1, 2, 2, 2, "abxcdef" },
	};
	for ( auto& c : cases ) {
		SCOPED_TRACE( c.name );
		ZUITextEditor* e = editor( "abcdef", c.multiline, 200, 20 );
		if ( c.focusedBefore ) e->takeFocus( 6 );
		ZHashTable click;
		click.putEncoded( "type=ZUIMouseClickOn dir=D which=L" );
		click.putF( "localX", wab + 3 );
		click.putF( "localY", 20 - 3 - 1 );
		e->handleMsg( &click );
		// Whatever follows, the press itself always places the cursor at 2.
		EXPECT_EQ( 2, e->getI( "cursor" ) ) << "the press places the cursor";
		if ( c.dragToX >= 0 ) {
			ZHashTable drag;
			drag.putEncoded( "type=ZUIExclusiveMouseDrag l=1" );
			drag.putF( "localX", c.dragToX );
			drag.putF( "localY", 20 - 3 - 1 );
			e->handleMsg( &drag );
		}
		ZHashTable release;
		release.putEncoded( "type=ZUIMouseReleaseDrag" );
		e->handleMsg( &release );
		EXPECT_EQ( c.markBeg, e->getI( "markBeg" ) );
		EXPECT_EQ( c.markEnd, e->getI( "markEnd" ) );
		EXPECT_EQ( c.cursor, e->getI( "cursor" ) );
		key( e, "x" );
		EXPECT_STREQ( c.afterX, e->text() );
		reset();
	}
}

// With "passEscape" escape cancels the edit and goes on (to the box around
// the field); without it the field keeps the key.
TEST_F( ZUITextEditorTest, EscapePassesOnWhereAskedAfterItsCancel ) {
	for ( int pass : { 0, 1 } ) {
		SCOPED_TRACE( pass );
		ZUITextEditor* e = editor( "A = B", 1 );
		e->putI( "passEscape", pass );
		e->takeFocus( 5 );
		key( e, "C" );
		// The key counts as used only without passEscape; in both cases the edit is cancelled
		// first, so the text, editing state and focus are the same.
		EXPECT_EQ( !pass, key( e, "escape" ) );
		EXPECT_STREQ( "A = B", e->text() );
		EXPECT_EQ( 0, e->isEditting() );
		EXPECT_EQ( nullptr, ZUI::zuiFocused() );
		reset();
	}
}

TEST_F( ZUITextEditorTest, EnableAndDisableNeedATarget ) {
	ZUITextEditor* e = editor( "abc" );
	ZHashTable m;
	m.putEncoded( "type=ZUIDisable" );
	// Without toZUI the disable message is used but does nothing; with toZUI naming this editor it
	// sets disabled.
	e->handleMsg( &m );
	EXPECT_EQ( 0, e->getI( "disabled" ) );
	EXPECT_EQ( 1, m.getI( "__used__", 0 ) );
	ZHashTable d;
	d.putEncoded( "type=ZUIDisable toZUI=ed" );
	e->handleMsg( &d );
	EXPECT_EQ( 1, e->getI( "disabled" ) );
}

TEST_F( ZUITextEditorTest, NaturalSizeAndFactoryDefaults ) {
	ZUITextEditor* e = editor( "hello" );
	EXPECT_EQ( 1, e->getI( "restoreTextOnCancel" ) );
	EXPECT_EQ( 0, e->getI( "disabled" ) );
	float w = 0, h = 0;
	e->layoutQueryNonContainer( 500, 500, 500, 500, w, h, 1 );
	float ew = 0, eh = 0, ed = 0;
	zglFontGetDim( "hello", ew, eh, ed, fontName );
	// The natural size is the text's width plus 8 by its height plus descent plus 4.
	EXPECT_FLOAT_EQ( ew + 8, w );
	EXPECT_FLOAT_EQ( eh + ed + 4, h );
}

TEST_F( ZUITextEditorTest, CursorBlinksWhileFocused ) {
	ZUITextEditor* e = editor( "abc" );
	e->update();
	EXPECT_EQ( 0, e->blinkOn ) << "not focused";
	e->takeFocus( 0 );
	// At 1.0 the cursor is on, at 1.1 still on, and at 1.2 off.
	ZUI::zuiTime = 1.0;
	e->update();
	EXPECT_EQ( 1, e->blinkOn );
	ZUI::zuiTime = 1.1;
	e->update();
	EXPECT_EQ( 1, e->blinkOn ) << "0.1 s is too soon";
	ZUI::zuiTime = 1.2;
	e->update();
	EXPECT_EQ( 0, e->blinkOn );
}

TEST_F( ZUITextEditorTest, TextReplacedUnderASelectionKeepsPositionsInside ) {
	ZUITextEditor* e = editor( "a long text" );
	e->takeFocus( 11 );
	for ( int i = 0; i < 4; i++ )
		key( e, "left", 1 );
	ASSERT_EQ( 7, e->getI( "markBeg" ) );
	// The selection was 7 to 11; after the owner's text of 2 bytes, copy and typing still work,
	// and the cursor ends at 3, inside the new text.
	e->putS( "text", "ab" ); // the owner replaces the text while the field is edited
	e->linesUpdate();
	EXPECT_EQ( 1, key( e, "ctrl_c" ) );
	EXPECT_EQ( 1, key( e, "x" ) );
	EXPECT_STREQ( "abx", e->text() );
	EXPECT_EQ( 3, e->getI( "cursor" ) );
	e->takeFocus( 99 );
	EXPECT_EQ( 3, e->getI( "cursor" ) ) << "a focus position past the text is cut to its end";
}

// Found by the key fuzzer: a shift selection held across an escape that put
// back a shorter text left the next shift move anchored past the text.
TEST_F( ZUITextEditorTest, SelectionAnchorDoesNotOutliveTheFocus ) {
	ZUITextEditor* e = editor( "ab\ncd", 1 );
	e->takeFocus( 5 );
	key( e, "x" );
	key( e, "y" );
	key( e, "z" );
	// "ab\ncd" plus "xyz" puts the cursor at 8; shift-home selects 3 to 8, and the shift-escape
	// then puts back the 5-byte text.
	key( e, "home", 1 );
	ASSERT_EQ( 8, e->getI( "markEnd" ) );
	key( e, "escape", 1 );
	EXPECT_STREQ( "ab\ncd", e->text() );
	e->takeFocus( 0 );
	EXPECT_EQ( 1, key( e, "pagedown", 1 ) );
	EXPECT_EQ( 0, e->getI( "markBeg" ) );
	EXPECT_EQ( 3, e->getI( "markEnd" ) );
	EXPECT_EQ( 3, e->getI( "cursor" ) );
}
