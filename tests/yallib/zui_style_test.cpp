// Styles and inherited ("*") properties: the farthest ancestor wins, own
// values stay, style chains, "*style", bound members shadowing style
// records, and the ZUIStyleChanged message.
#include "zuifixture.h"

#include "zmsg.h"
#include "zui.h"

#include <gtest/gtest.h>

ZUI_TEST_CLASSES()

using ZUIStyle = ZUITree;

TEST_F( ZUIStyle, TheFarthestAncestorsStarPropertyWins ) {
	ZUI* root = make( "root" );
	// Both the root and the panel set *color, and the button must take red from the root, the
	// farthest ancestor; *font, set only on the panel, still reaches it as small.
	root->putS( "*color", "red" );
	ZUI* panel = make( "panel", root );
	panel->putS( "*color", "blue" );
	panel->putS( "*font", "small" );
	ZUI* button = make( "button", panel );
	frame( 1.0 );
	EXPECT_STREQ( "red", button->getS( "color" ) );
	EXPECT_STREQ( "small", button->getS( "font" ) );
	// The qualified ZHashTable::has reads the table itself, where the inherit_prop_color record
	// marks color as inherited.
	EXPECT_EQ( 1, button->ZHashTable::has( "inherit_prop_color" ) );
	EXPECT_STREQ( "red", panel->getS( "color" ) ) << "the panel inherits from the root too";
	EXPECT_EQ( 0, button->stylesPending );

	// Attached elsewhere, the inherited value is replaced; an own value is kept.
	ZUI* other = make( "other", root );
	other->putS( "*color", "green" );
	// other is itself a child of root, so after this move root is still the farthest ancestor
	// holding *color.
	button->attachTo( other );
	ZUI* own = make( "own", other );
	own->putS( "color", "black" );
	frame( 2.0 );
	EXPECT_STREQ( "red", button->getS( "color" ) ) << "still the farthest: root";
	// Writing null straight into the root's table takes its *color away; the second attachTo sets
	// stylesPending again, so the next frame resolves the button anew and other's green wins.
	root->ZHashTable::putS( "*color", nullptr );
	button->attachTo( other );
	frame( 3.0 );
	EXPECT_STREQ( "green", button->getS( "color" ) );
	EXPECT_STREQ( "black", own->getS( "color" ) );
}

TEST_F( ZUIStyle, StyleChainsNearerRecordsWin ) {
	ZUI* styles = make( "styles" );
	styles->hidden = 1;
	ZUI* p = make( "P", styles );
	p->putS( "font", "a" );
	p->putS( "size", "3" );
	ZUI* s = make( "S", p );
	s->putS( "font", "b" );
	s->putS( "*textColor", "gray" );
	s->putS( "hidden", "1" ); // bound: shadowed by the member
	// The same key is also written as a table record; the member still decides, so w below keeps
	// hidden 0.
	s->ZHashTable::putI( "hidden", 1 );
	ZUI* root = make( "root" );
	ZUI* w = make( "w", root );
	w->putS( "style", "S" );
	w->putS( "size", "9" );
	frame( 1.0 );
	// S and its parent P both set font, and the nearer record S gives b; size, set on w itself,
	// stays 9 over P's 3.
	EXPECT_STREQ( "b", w->getS( "font" ) );
	EXPECT_EQ( 1, w->ZHashTable::has( "inherit_style_font" ) );
	EXPECT_STREQ( "9", w->getS( "size" ) ) << "a value the widget set itself stays";
	// The star key is copied with its star into w's table and marked by inherit_style_textColor.
	EXPECT_STREQ( "gray", w->ZHashTable::getS( "*textColor" ) );
	EXPECT_EQ( 1, w->ZHashTable::has( "inherit_style_textColor" ) );
	EXPECT_EQ( 0, w->hidden ) << "a style record of a bound key does not hide";
	EXPECT_STREQ( "ZUIRecorder", w->getS( "class" ) );
}

// A widget that inherited a key before its style existed (a dialog made
// before the styles were read, then laid out again after an Open) takes
// the style's value once the style is there: the inherited one does not
// come back over it.
TEST_F( ZUIStyle, AStyleFoundLateOutranksTheInheritedValue ) {
	ZUI* root = make( "root" );
	root->putS( "*panelColor", "light" );
	ZUI* entry = make( "entry", root );
	entry->putS( "style", "Dark" );
	frame( 1.0 );
	EXPECT_STREQ( "light", entry->getS( "panelColor" ) ) << "no style yet: the inherited value";
	ZUI* styles = make( "styles" );
	styles->hidden = 1;
	ZUI* dark = make( "Dark", styles );
	dark->putS( "panelColor", "dark" );
	// Each pass re-attaches the entry so its styles are resolved again; dark must hold on the
	// second pass too, where the inherited light could have returned.
	for ( double t : { 2.0, 3.0 } ) {
		entry->attachTo( root );
		frame( t );
		EXPECT_STREQ( "dark", entry->getS( "panelColor" ) ) << t;
	}
}

TEST_F( ZUIStyle, StarStyleServesDescendantsWithoutAStyle ) {
	ZUI* s = make( "S" );
	s->putS( "panelColor", "tan" );
	ZUI* root = make( "root" );
	// kid has no style of its own, so root's *style sends it to S; styled names T and takes plum
	// instead.
	root->putS( "*style", "S" );
	ZUI* panel = make( "panel", root );
	ZUI* kid = make( "kid", panel );
	ZUI* unrelated = make( "T" );
	unrelated->putS( "panelColor", "plum" );
	ZUI* styled = make( "styled", panel );
	styled->putS( "style", "T" );
	frame( 1.0 );
	EXPECT_STREQ( "tan", kid->getS( "panelColor" ) );
	EXPECT_STREQ( "plum", styled->getS( "panelColor" ) );
	EXPECT_STREQ( "S", kid->getS( "style" ) ) << "the star record is inherited as well";
}

TEST_F( ZUIStyle, StyleChangedReplacesFontAndColourKeys ) {
	ZUI* s = make( "S" );
	s->putS( "font", "big" );
	s->putS( "buttonColor", "red" );
	s->putS( "size", "5" );
	ZUI* root = make( "root" );
	ZUIRecorder* b = make( "b", root );
	b->putS( "style", "S" );
	b->putS( "buttonColor", "blue" );
	b->putS( "size", "1" );
	frame( 1.0 );
	EXPECT_STREQ( "blue", b->getS( "buttonColor" ) ) << "styles keep the widget's own value";
	// From here a change of b's buttonColor queues a Recoloured message.
	b->setNotifyMsg( "buttonColor", "type=Recoloured" );
	s->putS( "buttonColor", "orange" );
	zMsgQueue( "type=ZUIStyleChanged which=S" );
	frame( 2.0 );
	EXPECT_STREQ( "orange", b->getS( "buttonColor" ) );
	EXPECT_STREQ( "big", b->getS( "font" ) );
	// Trace: buttonColor blue becomes the style's orange and font big is taken, but size stays b's
	// own 1 over the style's 5, as only font and colour keys are replaced.
	EXPECT_STREQ( "1", b->getS( "size" ) );
	frame( 3.0 );
	EXPECT_EQ( 1, deliveredWith( { "type=Recoloured" } ) ) << "set through putS: the notify runs";

	s->putS( "font", "huge" );
	// Addressed by toZUI rather than which, b still takes the style's new font.
	zMsgQueue( "type=ZUIStyleChanged toZUI=b" );
	frame( 4.0 );
	EXPECT_STREQ( "huge", b->getS( "font" ) );
	// Queued before the change, yet it names another style, so b keeps huge when tiny is written
	// to S.
	zMsgQueue( "type=ZUIStyleChanged which=Other" );
	s->putS( "font", "tiny" );
	frame( 5.0 );
	EXPECT_STREQ( "huge", b->getS( "font" ) ) << "another style: nothing";
	ZHashTable bad;
	bad.putS( "type", "ZUIStyleChanged" );
	b->handleMsg( &bad ); // neither which nor toZUI: traced, nothing changes
	EXPECT_STREQ( "huge", b->getS( "font" ) );
}

TEST_F( ZUIStyle, InheritOnAllAndLongKeys ) {
	ZUI* root = make( "root" );
	// A 400-character key, so the inherit_prop_ marker name runs to 413 characters.
	std::string key( 400, 'k' );
	root->putS( ( "*" + key ).c_str(), "v" );
	ZUI* kid = make( "kid", root );
	// Runs inheritance over all widgets directly, with no frame.
	ZUI::propertiesRunInheritOnAll();
	EXPECT_STREQ( "v", kid->getS( key.c_str() ) );
	EXPECT_EQ( 1, kid->ZHashTable::has( ( "inherit_prop_" + key ).c_str() ) );
}
