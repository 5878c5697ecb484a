// Check boxes, multi-state boxes, radio buttons, tab buttons and tab panels:
// clicks, reports at the next drawing, sibling clearing and page switching.
#include "zuifixture.h"

#include "zglfont.h"
#include "zui_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

ZUI_TEST_CLASSES()

using ZUICheckTest = ZUITree;

namespace {
// Hands an encoded message straight to the widget and returns its "__used__" flag, or 0.
int deliver( ZUI* z, const char* text ) {
	ZHashTable m( 16 );
	m.putEncoded( text );
	z->handleMsg( &m );
	return m.getI( "__used__", 0 );
}
// Mouse press messages for the left and the right button.
const char* kLeft = "type=ZUIMouseClickOn dir=D which=L";
const char* kRight = "type=ZUIMouseClickOn dir=D which=R";
} // namespace

TEST_F( ZUICheckTest, CheckBoxTogglesAndReportsAtTheNextDrawing ) {
	ZUI::zuiExecute( ":c = ZUICheck\n{\nsendMsgOnSelect = type=On\nsendMsgOnUnselect = type=Off\n}\n" );
	ZUICheck* c = (ZUICheck*)ZUI::zuiFindByName( "c" );
	// The report of the initial unselected state is flushed and then cleared, so later counts see
	// only new reports.
	c->checkSendSelectedMsg(); // the first drawing reports the unselected state
	frame( 1.0 );
	delivered.clear();
	// A click selects at once. On is sent only after a later checkSendSelectedMsg, and only once
	// for two calls.
	EXPECT_EQ( 1, deliver( c, kLeft ) );
	EXPECT_EQ( 1, c->getSelected( 1 ) );
	frame( 2.0 );
	EXPECT_EQ( 0, deliveredWith( { "type=On" } ) ) << "not before a drawing";
	c->checkSendSelectedMsg();
	c->checkSendSelectedMsg();
	frame( 3.0 );
	EXPECT_EQ( 1, deliveredWith( { "type=On", "fromZUI=c" } ) );
	deliver( c, kLeft );
	c->checkSendSelectedMsg();
	frame( 4.0 );
	EXPECT_EQ( 1, deliveredWith( { "type=Off" } ) );

	// A disabled box does not mark the click used.
	deliver( c, "type=ZUIDisable toZUI=c" );
	EXPECT_EQ( 0, deliver( c, kLeft ) );
	EXPECT_EQ( 0, c->getSelected( 1 ) ) << "a disabled box ignores clicks";
	deliver( c, "type=ZUIEnable toZUI=c" );
	deliver( c, kLeft );
	EXPECT_EQ( 1, c->getSelected( 1 ) );

	// The binding "a.b" is shown as " (ab)", and getKeyBindingText returns 1.
	c->putS( "keyBinding", "a.b" );
	std::string key;
	float kw = 0, kh = 0;
	EXPECT_EQ( 1, c->getKeyBindingText( kw, kh, key ) );
	EXPECT_EQ( " (ab)", key );
}

TEST_F( ZUICheckTest, MultiStateCycles ) {
	// With stateCount 3, the first report carries selected=0 and lastSelected=-1. Left clicks then
	// cycle 0, 1, 2, 0, and a right click steps back from 1 to 0 and is marked used.
	ZUI::zuiExecute( ":m = ZUICheckMulti\n{\nstateCount = 3\nsendMsgOnSelect = type=State\n"
	                 "sendMsgOnUnselect = type=State\n}\n" );
	ZUICheckMulti* m = (ZUICheckMulti*)ZUI::zuiFindByName( "m" );
	m->checkSendSelectedMsg();
	frame( 1.0 );
	EXPECT_EQ( 1, deliveredWith( { "type=State", "selected=0", "lastSelected=-1" } ) );
	int seen[4];
	for ( int i = 0; i < 4; i++ ) {
		seen[i] = m->getSelected( 0 );
		deliver( m, kLeft );
	}
	EXPECT_EQ( 0, seen[0] );
	EXPECT_EQ( 1, seen[1] );
	EXPECT_EQ( 2, seen[2] );
	EXPECT_EQ( 0, seen[3] );
	EXPECT_EQ( 1, m->getSelected( 0 ) );
	EXPECT_EQ( 1, deliver( m, kRight ) );
	EXPECT_EQ( 0, m->getSelected( 0 ) );
	EXPECT_EQ( 0, m->getI( "zuiCheckExtraH" ) );
}

TEST_F( ZUICheckTest, RadioButtonsClearTheirSiblingsOnly ) {
	// r1 and r2 share panel p, while r3 sits alone in panel q. Radio buttons default to circular.
	ZUI::zuiExecute( ":p = ZUIPanel\n{\n:r1 = ZUIRadioButton\n:r2 = ZUIRadioButton\n}\n"
	                 ":q = ZUIPanel\n{\n:r3 = ZUIRadioButton\n}\n" );
	ZUIRadioButton* r1 = (ZUIRadioButton*)ZUI::zuiFindByName( "r1" );
	ZUIRadioButton* r2 = (ZUIRadioButton*)ZUI::zuiFindByName( "r2" );
	ZUIRadioButton* r3 = (ZUIRadioButton*)ZUI::zuiFindByName( "r3" );
	EXPECT_EQ( 1, r1->getI( "circularButton" ) );
	deliver( r1, kLeft );
	deliver( r3, kLeft );
	r1->checkSendSelectedMsg();
	r3->checkSendSelectedMsg();
	// Selecting r2 and checking its report leaves r1 unselected, but r3 under another parent stays
	// selected. Clicking an already selected radio button keeps it selected.
	deliver( r2, kLeft );
	r2->checkSendSelectedMsg();
	EXPECT_EQ( 0, r1->getSelected( 1 ) );
	EXPECT_EQ( 1, r2->getSelected( 1 ) );
	EXPECT_EQ( 1, r3->getSelected( 1 ) ) << "another parent's radio button stays";
	deliver( r2, kLeft );
	EXPECT_EQ( 1, r2->getSelected( 1 ) ) << "clicking a selected radio button changes nothing";
}

TEST_F( ZUICheckTest, TabButtonsShowTheirPage ) {
	// Each tab button and each page carries a slavePanel number. The bar has none.
	ZUI::zuiExecute(
	    ":tabs = ZUITabPanel\n{\n:bar = ZUIPanel\n{\n:t1 = ZUITabButton\n{\nslavePanel = 1\n}\n"
	    ":t2 = ZUITabButton\n{\nslavePanel = 2\n}\n}\n"
	    ":page1 = ZUIPanel\n{\nslavePanel = 1\n}\n:page2 = ZUIPanel\n{\nslavePanel = 2\n}\n}\n" );
	ZUITabButton* t1 = (ZUITabButton*)ZUI::zuiFindByName( "t1" );
	ZUITabButton* t2 = (ZUITabButton*)ZUI::zuiFindByName( "t2" );
	// Tab buttons default to toggle and sticky.
	EXPECT_EQ( 1, t1->getI( "toggle" ) );
	EXPECT_EQ( 1, t1->getI( "sticky" ) );
	t1->setSelected( 1, 1 );
	t1->checkSendSelectedMsg();
	// Two frames are allowed before the pages are checked. The page whose number matches the
	// selected tab is shown and the other page is hidden.
	frame( 1.0 );
	frame( 2.0 );
	EXPECT_EQ( 0, ZUI::zuiFindByName( "page1" )->hidden );
	EXPECT_EQ( 1, ZUI::zuiFindByName( "page2" )->hidden );
	EXPECT_EQ( 0, ZUI::zuiFindByName( "bar" )->hidden ) << "the tab bar is never hidden";

	// Selecting t2 and checking its report unselects t1 at once. After two more frames page2 is
	// shown and page1 is hidden.
	t2->setSelected( 1, 1 );
	t2->checkSendSelectedMsg();
	EXPECT_EQ( 0, t1->getSelected( 1 ) ) << "its sibling tab is unselected";
	frame( 3.0 );
	frame( 4.0 );
	EXPECT_EQ( 1, ZUI::zuiFindByName( "page1" )->hidden );
	EXPECT_EQ( 0, ZUI::zuiFindByName( "page2" )->hidden );
}

// A check box asks for its box, its label where it draws it (one line from
// its height + 2) and two blanks after the label, so that what a layout puts
// beside it keeps clear of the label; with a key binding, its text too.
TEST_F( ZUICheckTest, AsksRoomForItsLabelAndABlankAfterIt ) {
	std::string sans = std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf";
	ASSERT_EQ( 1, zglFontLoad( "checkTestFont", sans.c_str(), 10, 1, 127 ) );
	float bw = 0, bh = 0, bd = 0;
	// The width of one blank is the unit for the two blanks after the label.
	zglFontGetDim( " ", bw, bh, bd, "checkTestFont" );
	ASSERT_GT( bw, 0.f );
	struct Case {
		const char* label;
		const char* key;
	} cases[] = {
	    { "x", "" }, { "Realtime simulation", "" }, { "Components per experiment", "" }, { "SMH", "s" } };
	for ( const Case& c : cases ) {
		// reset clears the tree between cases so that each case can create a fresh "k".
		reset();
		ZUICheck* k = make<ZUICheck>( "k", nullptr, "ZUICheck" );
		k->putS( "font", "checkTestFont" );
		k->putS( "text", c.label );
		k->putS( "keyBinding", c.key );
		float w = 0, h = 0, lw = 0, lh = 0, ld = 0;
		k->layoutQueryNonContainer( 1000, 1000, 1000, 1000, w, h, 1 );
		zglFontGetDim( c.label, lw, lh, ld, "checkTestFont" );
		float kw = 0, kh = 0, qw = 0, qh = 0, qd = 0;
		std::string key;
		k->getKeyBindingText( kw, kh, key );
		zglFontGetDim( "Q", qw, qh, qd, "checkTestFont" );
		// The height is the label's line height plus 5.
		EXPECT_FLOAT_EQ( lh + 5, h ) << c.label;
		// Drawn from x = h + 2: the label (and key) end two blanks before the
		// edge; the box takes at least the width of "Q" + 12.
		EXPECT_GE( w, h + 2 + lw + kw + 2 * bw ) << c.label;
		// The box is max(h + 2, width of "Q" + 12) wide. For example, with h = 16 and "Q" 7 wide,
		// the box is max(18, 19) = 19, and the label, the key text and two blanks are added to
		// that.
		EXPECT_NEAR( std::max( h + 2, qw + 12 ) + lw + kw + 2 * bw, w, 0.01 ) << c.label;
	}
}
