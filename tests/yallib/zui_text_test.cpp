// ZUIText and ZUILine: the label's text source and size, click messages,
// and the line's size requests.
#include "glwindow.h"
#include "zuifixture.h"

#include "zglfont.h"
#include "zui_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

ZUI_TEST_CLASSES()

using ZUITextTest = ZUITree;

TEST_F( ZUITextTest, TextPtrTakesPrecedenceAndSizesTheLabel ) {
	std::string sans = std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf";
	ASSERT_EQ( 1, zglFontLoad( "textTestFont", sans.c_str(), 12, 1, 127 ) );
	ZUIText* t = make<ZUIText>( "t", nullptr, "ZUIText" );
	t->putS( "font", "textTestFont" );
	float w = -1, h = -1;
	t->layoutQueryNonContainer( 500, 500, 500, 500, w, h, 1 );
	EXPECT_EQ( -1.f, w ) << "no text: the natural size stays";
	t->putS( "text", "short" );
	char program[32] = "a longer text";
	t->putP( "textPtr", program );
	EXPECT_STREQ( program, t->getText() );
	t->layoutQueryNonContainer( 500, 500, 500, 500, w, h, 1 );
	float ew = 0, eh = 0, ed = 0;
	zglFontGetDim( "a longer text", ew, eh, ed, "textTestFont" );
	EXPECT_FLOAT_EQ( ew, w );
	EXPECT_FLOAT_EQ( eh, h );
	strcpy( program, "changed" );
	EXPECT_STREQ( "changed", t->getText() );
}

TEST_F( ZUITextTest, ClickSendsOnlyWithSendMsg ) {
	ZUIText* t = make<ZUIText>( "t", nullptr, "ZUIText" );
	ZHashTable m;
	m.putEncoded( "type=ZUIMouseClickOn dir=D which=L" );
	t->handleMsg( &m );
	EXPECT_EQ( 0, m.getI( "__used__", 0 ) );
	t->putS( "sendMsg", "type=TextClicked" );
	t->handleMsg( &m );
	EXPECT_EQ( 1, m.getI( "__used__", 0 ) );
	frame( 1.0 );
	EXPECT_EQ( 1, deliveredWith( { "type=TextClicked", "fromZUI=t" } ) );
}

TEST_F( ZUITextTest, LineSizes ) {
	struct Case {
		int embossed;
		float thickness, top, bot, wantH;
	};
	const Case cases[] = { { 0, 3, 0, 0, 4 }, { 0, 3, 2, 9, 6 }, { 1, 3, 2, 5, 8 }, { 0, 0, 0, 0, 1 } };
	for ( const Case& c : cases ) {
		reset();
		ZUILine* l = make<ZUILine>( "l", nullptr, "ZUILine" );
		EXPECT_STREQ( "wh", l->getS( "layout_cellFill" ) );
		l->putI( "lineEmbossed", c.embossed );
		l->putF( "thickness", c.thickness );
		l->putF( "lineSpaceTop", c.top );
		l->putF( "lineSpaceBot", c.bot );
		float w = 0, h = 0;
		l->layoutQueryNonContainer( 100, 100, 100, 100, w, h, 1 );
		EXPECT_FLOAT_EQ( 1.f, w );
		EXPECT_FLOAT_EQ( c.wantH, h ) << c.embossed << " " << c.thickness;
	}
}

namespace {
std::vector<std::string> drawnLines;
int recordDrawn( const char* text, int len, float, float, float, float, float ) {
	drawnLines.push_back( std::string( text, (size_t)len ) );
	return 1;
}
} // namespace

// A text shown on one line holds no line break for the font to draw as its
// empty box (a time text ends with one): a break at the end is left out, one
// inside becomes a blank; labels, check boxes and buttons alike, and each
// asks for the size of what it draws.
TEST_F( ZUITextTest, OneLineTextsDrawNoLineBreak ) {
	ASSERT_TRUE( testGLWindow( 400, 100 ) );
	std::string sans = std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf";
	ASSERT_EQ( 1, zglFontLoad( "textTestFont", sans.c_str(), 12, 1, 127 ) );
	struct Case {
		const char* text;
		const char* drawn;
	} cases[] = {
	    { "Repo Import: Tue Dec 15 23:06:18 2026\n", "Repo Import: Tue Dec 15 23:06:18 2026" },
	    { "[Data] Imported: Tue\r\n (d=3)", "[Data] Imported: Tue   (d=3)" },
	    { "a\tb", "a b" },
	    { "plain", "plain" },
	};
	for ( const char* cls : { "ZUIText", "ZUICheck", "ZUIButton" } )
		for ( const Case& c : cases ) {
			reset();
			ZUI* root = make<ZUI>( "root" );
			root->w = 400, root->h = 100;
			ZUI* z = ZUI::factory( "label", cls );
			z->attachTo( root );
			z->putS( "font", "textTestFont" );
			z->putS( "text", c.text );
			z->x = z->goalX = 5, z->y = z->goalY = 5, z->w = 380, z->h = 30;
			drawnLines.clear();
			zglFontPrintObserver = recordDrawn;
			ZUI::zuiRenderTree( nullptr );
			zglFontPrintObserver = nullptr;
			EXPECT_EQ( std::vector<std::string>{ c.drawn }, drawnLines ) << cls << " " << c.text;
			// The size asked is that of a widget showing what is drawn.
			ZUI* same = ZUI::factory( "same", cls );
			same->attachTo( root );
			same->putS( "font", "textTestFont" );
			same->putS( "text", c.drawn );
			float w = 0, h = 0, sw = 0, sh = 0;
			z->layoutQueryNonContainer( 1000, 1000, 1000, 1000, w, h, 1 );
			same->layoutQueryNonContainer( 1000, 1000, 1000, 1000, sw, sh, 1 );
			EXPECT_FLOAT_EQ( sw, w ) << cls << " " << c.text;
			EXPECT_FLOAT_EQ( sh, h ) << cls << " " << c.text;
		}
}
