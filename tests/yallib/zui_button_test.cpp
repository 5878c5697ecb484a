// ZUIButton: press and click, toggles, selection stores and their lazy
// reports, key bindings (single and sequences), enabling, and the size
// request measured in the font.
#include "zuifixture.h"

#include "zglfont.h"
#include "zui_button.h"
#include "zvars.h"

#include <gtest/gtest.h>

#include <string>

ZUI_TEST_CLASSES()

using ZUIButtonTest = ZUITree;

namespace {
// Hands an encoded message straight to the widget. Returns the "__used__" flag the handler set, or
// 0 when it set none.
int deliver( ZUI* z, const char* text ) {
	ZHashTable m( 16 );
	m.putEncoded( text );
	z->handleMsg( &m );
	return m.getI( "__used__", 0 );
}
} // namespace

// The press message is marked used and sets pressed, and the release clears it. The queued
// messages are checked after frame(1.0): one click naming b, one down and one up.
TEST_F( ZUIButtonTest, ClickSendsOnlyWhenReleasedPressed ) {
	ZUIButton* b = make<ZUIButton>( "b", nullptr, "ZUIButton" );
	b->putS( "sendMsg", "type=Clicked" );
	b->putS( "sendMsgOnDown", "type=Down" );
	b->putS( "sendMsgOnUp", "type=Up" );
	EXPECT_EQ( 1, deliver( b, "type=ZUIMouseClickOn dir=D which=L" ) );
	EXPECT_EQ( 1, b->getI( "pressed" ) );
	deliver( b, "type=ZUIMouseReleaseDrag" );
	EXPECT_EQ( 0, b->getI( "pressed" ) );
	frame( 1.0 );
	EXPECT_EQ( 1, deliveredWith( { "type=Clicked", "fromZUI=b" } ) );
	EXPECT_EQ( 1, deliveredWith( { "type=Down" } ) );
	EXPECT_EQ( 1, deliveredWith( { "type=Up" } ) );

	// A release after the press was cleared is no click.
	delivered.clear();
	deliver( b, "type=ZUIMouseClickOn dir=D which=L" );
	// Clearing pressed between the press and the release means the release sends no click.
	deliver( b, "type=ZUIButton_clearPressed" );
	deliver( b, "type=ZUIMouseReleaseDrag" );
	frame( 2.0 );
	EXPECT_EQ( 0, deliveredWith( { "type=Clicked" } ) );
}

// With toggle, each click flips the selection.
TEST_F( ZUIButtonTest, TogglesAndSelectionStores ) {
	ZUIButton* b = make<ZUIButton>( "b", nullptr, "ZUIButton" );
	b->putI( "toggle", 1 );
	auto click = [&]() {
		deliver( b, "type=ZUIMouseClickOn dir=D which=L" );
		deliver( b, "type=ZUIMouseReleaseDrag" );
	};
	click();
	EXPECT_EQ( 1, b->getSelected( 1 ) );
	click();
	EXPECT_EQ( 0, b->getSelected( 1 ) );
	// With sticky also set, clicks only select, so two more clicks leave the button selected.
	b->putI( "sticky", 1 );
	click();
	click();
	EXPECT_EQ( 1, b->getSelected( 1 ) ) << "sticky only selects";

	int held = 0;
	// With selectedPtr set, setSelected(7, 1) stores 1 in the pointed-to int, and getSelected(0)
	// reads that int back.
	b->putP( "selectedPtr", &held );
	b->setSelected( 7, 1 );
	EXPECT_EQ( 1, held );
	EXPECT_EQ( 1, b->getSelected( 0 ) );

	// Static, so that the registered address outlives the test.
	static int var = 0;
	zVarsAdd( "zuiButtonTestVar", &var );
	// Once selectedVar names a registered variable, it takes precedence over the pointer.
	// setSelected(5, 0) stores 5 there, getSelected(0) returns 5 and getSelected(1) returns 1.
	b->putS( "selectedVar", "zuiButtonTestVar" );
	b->setSelected( 5, 0 );
	EXPECT_EQ( 5, var ) << "the variable comes first";
	EXPECT_EQ( 5, b->getSelected( 0 ) );
	EXPECT_EQ( 1, b->getSelected( 1 ) );
}

// checkSendSelectedMsg reports only when the selection differs from the last report. The first
// call reports the unselected state and the repeat sends nothing. After selecting, one Sel goes
// out for two calls.
TEST_F( ZUIButtonTest, SelectionReportedOncePerChange ) {
	ZUIButton* b = make<ZUIButton>( "b", nullptr, "ZUIButton" );
	b->putS( "sendMsgOnSelect", "type=Sel" );
	b->putS( "sendMsgOnUnselect", "type=Unsel" );
	b->checkSendSelectedMsg(); // what each drawing does first
	b->checkSendSelectedMsg();
	b->setSelected( 1, 1 );
	b->checkSendSelectedMsg();
	b->checkSendSelectedMsg();
	frame( 1.0 );
	EXPECT_EQ( 1, deliveredWith( { "type=Unsel" } ) );
	EXPECT_EQ( 1, deliveredWith( { "type=Sel" } ) );
}

// A disabled button ignores select messages, and a click is not marked used. An enable message
// without toZUI is ignored, while one addressed to b enables it again.
TEST_F( ZUIButtonTest, DisabledIgnoresSelectButObeysEnable ) {
	ZUIButton* b = make<ZUIButton>( "b", nullptr, "ZUIButton" );
	deliver( b, "type=ZUIDisable toZUI=b" );
	EXPECT_EQ( 1, b->getI( "disabled" ) );
	deliver( b, "type=ZUISelect toZUI=b" );
	EXPECT_EQ( 0, b->getSelected( 1 ) );
	EXPECT_EQ( 0, deliver( b, "type=ZUIMouseClickOn dir=D which=L" ) );
	deliver( b, "type=ZUIEnable" );
	EXPECT_EQ( 1, b->getI( "disabled" ) ) << "a message naming nobody is ignored";
	deliver( b, "type=ZUIEnable toZUI=b" );
	deliver( b, "type=ZUISelect toZUI=b" );
	EXPECT_EQ( 1, b->getSelected( 1 ) );
}

// "F1" matches a key reported as "f1". A single-key binding returns 0 as used but still sends its
// message.
TEST_F( ZUIButtonTest, KeyBindings ) {
	ZUIButton* b = make<ZUIButton>( "b", nullptr, "ZUIButton" );
	b->putS( "keyBinding", "F1" );
	b->putS( "sendMsg", "type=ByKey" );
	EXPECT_EQ( 0, deliver( b, "type=Key which=f1" ) ) << "a single key is not marked used";
	frame( 1.0 );
	EXPECT_EQ( 1, deliveredWith( { "type=ByKey" } ) );

	ZUIButton* s = make<ZUIButton>( "s", nullptr, "ZUIButton" );
	// "5.2" is a two-key sequence. The first key sets keyState to 1 and makes s the head modal key
	// binding. A wrong second key resets both. The right one is marked used, completes the
	// sequence and sends the message.
	s->putS( "keyBinding", "5.2" );
	s->putS( "sendMsg", "type=BySequence" );
	deliver( s, "type=Key which=5" );
	EXPECT_EQ( 1, s->getI( "keyState" ) );
	EXPECT_EQ( s, ZUI::headModalKeyBinding ? ZUI::headModalKeyBinding->z : nullptr );
	deliver( s, "type=Key which=3" );
	EXPECT_EQ( 0, s->getI( "keyState" ) ) << "a wrong second key resets";
	EXPECT_EQ( nullptr, ZUI::headModalKeyBinding );
	deliver( s, "type=Key which=5" );
	EXPECT_EQ( 1, deliver( s, "type=Key which=2" ) );
	EXPECT_EQ( 0, s->getI( "keyState" ) );
	frame( 2.0 );
	EXPECT_EQ( 1, deliveredWith( { "type=BySequence" } ) );
}

// The size request is the label with its key text measured in the font, plus 16 in width and 8 in
// height. The binding "f.1" shows as " (f1)".
TEST_F( ZUIButtonTest, SizeRequestAndCutTexts ) {
	std::string sans = std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf";
	ASSERT_EQ( 1, zglFontLoad( "buttonTestFont", sans.c_str(), 12, 1, 127 ) );
	ZUIButton* b = make<ZUIButton>( "b", nullptr, "ZUIButton" );
	b->putS( "font", "buttonTestFont" );
	b->putS( "text", "OK" );
	b->putS( "keyBinding", "f.1" );
	EXPECT_EQ( " (f1)", b->getKeyText() );
	float w = 0, h = 0, ew = 0, eh = 0, ed = 0;
	b->layoutQueryNonContainer( 500, 500, 500, 500, w, h, 1 );
	zglFontGetDim( "OK (f1)", ew, eh, ed, "buttonTestFont" );
	EXPECT_FLOAT_EQ( ew + 16, w );
	EXPECT_FLOAT_EQ( eh + 8, h );

	// Overlong label and binding texts are cut to kLabelMax and kKeyTextMax, and the key text
	// still ends in ')'.
	b->putS( "text", std::string( 1000, 'x' ).c_str() );
	b->putS( "keyBinding", std::string( 200, 'k' ).c_str() );
	EXPECT_EQ( (size_t)ZUIButton::kLabelMax, b->getText().size() );
	EXPECT_EQ( (size_t)ZUIButton::kKeyTextMax, b->getKeyText().size() );
	EXPECT_EQ( ')', b->getKeyText().back() );
}
