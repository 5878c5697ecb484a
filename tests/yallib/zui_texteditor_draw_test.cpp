// ZUITextEditor with a window: the selection and cursor reach the pixels,
// and cut and paste run through the system clipboard of the window (run
// under a virtual X server).
#include "glwindow.h"
#include "zuifixture.h"

#include "glfw2_adapter.h"
#include "zglfont.h"
#include "zglfwtools.h"
#include "zplatform.h"
#include "zui_texteditor.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

const int W = 200, H = 100;
const char* fontName = "textEditorDrawFont";

class ZUITextEditorDraw : public ZUITree {
  public:
	ZUI* root = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		// The static makes the GLFW init and window open run only at the first SetUp; every later
		// test reuses that window and the stored result, so the assert repeats the first outcome.
		static int open = glfw2Init() && glfw2OpenWindow( W, H, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW );
		ASSERT_EQ( 1, open );
		std::string sans = std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf";
		ASSERT_EQ( 1, zglFontLoad( fontName, sans.c_str(), 12, 1, 127 ) );
		// The viewport and a clear to black on each SetUp make the probes read only what the
		// current test drew.
		glViewport( 0, 0, W, H );
		glClearColor( 0, 0, 0, 1 );
		glClear( GL_COLOR_BUFFER_BIT );
		root = make<ZUI>( "root" );
		// The root size goes into both the static root dimensions and the root widget, and both
		// are kept equal to the window.
		ZUI::rootW = W, ZUI::rootH = H;
		root->w = W, root->h = H;
	}
	void TearDown() override {
		// Putting the clipboard backend back to nulls undoes zglfwUseWindowClipboard, so a later
		// test does not reach the window's clipboard.
		zplatformSetClipboardBackend( nullptr, nullptr );
		ZUITree::TearDown();
	}
	// Each colour is set to a distinct channel (black panel, blue mark, green cursor, white text),
	// so a probe can tell them apart by one channel.
	ZUITextEditor* editor( const char* name, const char* text, float x, float y ) {
		ZUITextEditor* e = make<ZUITextEditor>( name, root, "ZUITextEditor" );
		e->x = e->goalX = x, e->y = e->goalY = y, e->w = 180, e->h = 30;
		e->putS( "font", fontName );
		e->putS( "text", text );
		e->putS( "panelColor", "0x000000ff" );
		e->putS( "textEditMarkColor", "0x0000ffff" );
		e->putS( "textEditCursorColor", "0x00ff00ff" );
		e->putS( "textEditTextColor", "0xffffffff" );
		return e;
	}
	// Sends one Key message straight to handleMsg; the shift key is put in only when asked.
	static void key( ZUITextEditor* e, const char* which, int shift = 0 ) {
		ZHashTable m;
		m.putS( "type", "Key" );
		m.putS( "which", which );
		if ( shift ) m.putI( "shift", 1 );
		e->handleMsg( &m );
	}
};

} // namespace

TEST_F( ZUITextEditorDraw, SelectionIsDrawnOnlyWhileFocused ) {
	ZUITextEditor* e = editor( "ed", "aa      bb", 10, 10 );
	float w0 = 0, w1 = 0, lh = 0, d = 0;
	zglFontGetDim( "aa ", w0, lh, d, fontName );
	zglFontGetDim( "aa     ", w1, lh, d, fontName );
	float qw = 0;
	zglFontGetDim( "Q", qw, lh, d, fontName );
	// The cursor starts at 2, after "aa"; six shift-rights move it to 8 and select exactly the six
	// blanks, positions 2 to 7.
	e->takeFocus( 2 );
	for ( int i = 0; i < 6; i++ )
		key( e, "right", 1 );
	ASSERT_EQ( 2, e->getI( "markBeg" ) );
	ASSERT_EQ( 8, e->getI( "markEnd" ) );
	frame( 1.0 );
	// The scissor state is read before rendering so the test can check that the render restores
	// it.
	GLboolean scissorBefore = glIsEnabled( GL_SCISSOR_TEST );
	ZUI::zuiRenderTree( nullptr );
	glFinish();
	EXPECT_EQ( scissorBefore, glIsEnabled( GL_SCISSOR_TEST ) ) << "the clip is put back";
	// The selected blanks: the middle of the first line, inside the field.
	int px = (int)( 10 + 3 + 1 + ( w0 + w1 ) / 2 );
	int py = (int)( 10 + 30 - 3 - lh / 2 );
	Pixel p = probe( px, py );
	EXPECT_EQ( 0, p.r );
	EXPECT_EQ( 0, p.g );
	EXPECT_EQ( 255, p.b ) << "the selection colour";

	e->cancelFocus();
	frame( 2.0 );
	ZUI::zuiRenderTree( nullptr );
	glFinish();
	p = probe( px, py );
	// The same pixel after cancelFocus: with no focus the selection is not drawn and the black
	// panel shows.
	EXPECT_EQ( 0, p.b ) << "no selection without the focus: the background";
	EXPECT_EQ( GL_NO_ERROR, glGetError() );
}

TEST_F( ZUITextEditorDraw, CutAndPasteRunThroughTheWindowClipboard ) {
	// Copy and paste now go through the window's clipboard rather than the clipboard backend.
	zglfwUseWindowClipboard();
	ZUITextEditor* from = editor( "from", "take this", 10, 10 );
	ZUITextEditor* to = editor( "to", "into: ", 10, 50 );
	// The cursor goes to 9, the end of "take this"; four shift-lefts select "this" (positions 5 to
	// 9), which ctrl_x cuts, leaving "take ".
	from->takeFocus( 9 );
	for ( int i = 0; i < 4; i++ )
		key( from, "left", 1 );
	key( from, "ctrl_x" );
	EXPECT_STREQ( "take ", from->text() );
	char back[64] = "";
	zplatformGetTextFromClipboard( back, sizeof( back ) );
	EXPECT_STREQ( "this", back ) << "the text is on the window's clipboard";
	// The cursor sits at 6, the end of "into: "; pasting the four bytes leaves it at 10.
	to->takeFocus( 6 );
	key( to, "ctrl_v" );
	EXPECT_STREQ( "into: this", to->text() );
	EXPECT_EQ( 10, to->getI( "cursor" ) );
}

// The lines handed to the font: each without its line break, which has no
// glyph (it was drawn as a box after the line's last character).
std::vector<std::string> printedLines;
int recordLine( const char* text, int len, float, float, float, float, float ) {
	printedLines.push_back( std::string( text, (size_t)len ) );
	return 0;
}

TEST_F( ZUITextEditorDraw, LinesAreDrawnWithoutTheirBreaks ) {
	struct Case {
		const char* text;
		std::vector<std::string> lines;
	} cases[] = {
	    { "A = B\nB = C", { "A = B", "B = C" } },
	    { "A = B\r\nB = C\n", { "A = B", "B = C" } },
	    { "one line", { "one line" } },
	};
	// h is raised to 60 so more than one line fits; the empty strings handed to the font are
	// dropped before comparing.
	for ( const Case& c : cases ) {
		ZUITextEditor* e = editor( "ed", c.text, 10, 10 );
		e->h = 60;
		e->putI( "multiline", 1 );
		frame( 1.0 );
		printedLines.clear();
		zglFontPrintObserver = recordLine;
		ZUI::zuiRenderTree( nullptr );
		zglFontPrintObserver = nullptr;
		std::vector<std::string> drawn;
		for ( const std::string& l : printedLines )
			if ( !l.empty() ) drawn.push_back( l );
		EXPECT_EQ( c.lines, drawn ) << c.text;
		// The editor is removed, and a frame runs before the next case makes another editor named
		// "ed".
		e->die();
		frame( 2.0 );
	}
}

// Text put into the field by its owner (as a menu shows the value in use
// after an edit) is drawn whole, longer or shorter than what was typed, and
// edited from its end.
TEST_F( ZUITextEditorDraw, TextPutInByTheOwnerIsDrawnWhole ) {
	struct Case {
		const char* typed;
		const char* put;
	} cases[] = { { "1", "0.999" }, { "2.5e-7", "2.5e-07" }, { "1.00e+00", "5" }, { "", "12" } };
	for ( const Case& c : cases ) {
		ZUITextEditor* e = editor( "ed", "", 10, 10 );
		e->takeFocus( 0 );
		for ( const char* p = c.typed; *p; p++ )
			key( e, std::string( 1, *p ).c_str() );
		// In a single-line editor a line feed accepts the edit and ends editing, so the text below
		// is put in by the owner and not by typing.
		key( e, "\n" );
		ASSERT_STREQ( c.typed, e->getS( "text" ) );
		frame( 1.0 );
		e->putS( "text", c.put );
		// dirty() follows the putS so the render below draws the text the owner put in.
		e->dirty();
		printedLines.clear();
		zglFontPrintObserver = recordLine;
		ZUI::zuiRenderTree( nullptr );
		zglFontPrintObserver = nullptr;
		std::string drawn;
		for ( const std::string& l : printedLines )
			drawn += l;
		EXPECT_EQ( c.put, drawn ) << "typed " << c.typed;
		// A position of 1000 is past any of these texts and is cut to the text's end, so the "9"
		// is appended.
		e->takeFocus( 1000 );
		key( e, "9" );
		EXPECT_EQ( std::string( c.put ) + "9", e->getS( "text" ) ) << "typed " << c.typed;
		e->die();
		frame( 2.0 );
	}
}
