// The frame path without pixels: dirty rectangles (containment, the
// 64-rectangle collapse, a widget's rounding), the order of the update's
// steps, per-widget updates, reshaping, palette colours and word-wrapped
// text measured without a window.
#include "zuifixture.h"

#include "zglfont.h"
#include "zmsg.h"
#include "zui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

// Filled by every ZUIStepper override and read by the update test. It sits at namespace scope and
// outlives each test, so that test clears it before building its tree and again before the frame
// it checks.
std::vector<std::string> steps; // what the update did, in order

// Records its updates, with the inherited colour it saw and its wish.
class ZUIStepper : public ZUIBox {
  public:
	ZUI_FACTORY( ZUIStepper )
	ZUIStepper() {}
	ZUIStepper( const char* cls, const char* base ) : ZUIBox( cls, base ) {}
	void update() override {
		// The '-' default marks a colour that was not found. The test expects the root's '*color'
		// here, so styles have to be resolved before any update runs.
		steps.push_back( std::string( "update " ) + name + " color=" + getS( "color", "-" ) );
		putF( "wantW", 42 ); // the same frame's layout sees it
	}
	// Records the call, then lays out as a plain box, so placement is unchanged.
	void layout( float W, float H ) override {
		steps.push_back( std::string( "layout " ) + name );
		ZUIBox::layout( W, H );
	}
	// Logs no name, because the test only checks that the destruction comes before every update.
	void destruct() override { steps.push_back( "destruct" ); }
};
// Built at static initialisation with the class and base names. The tests create steppers by
// passing that class name to make.
ZUIStepper stepperTemplate( "ZUIStepper", "ZUIBox" );

// Copies the first dirtyRectCount entries of ZUI::dirtyRects as x, y, width and height. A whole
// list then compares in one EXPECT_EQ and prints on failure.
std::vector<std::vector<int>> rects() {
	std::vector<std::vector<int>> out;
	for ( int i = 0; i < ZUI::dirtyRectCount; i++ )
		out.push_back(
		    { ZUI::dirtyRects[i][0], ZUI::dirtyRects[i][1], ZUI::dirtyRects[i][2], ZUI::dirtyRects[i][3] } );
	return out;
}

} // namespace

using ZUIFrame = ZUITree;

// ---------------------------------------------------------------- dirty rectangles

TEST_F( ZUIFrame, DirtyRectanglesMergeByContainment ) {
	// The third rectangle contains the first, which drops out. The new one is appended after the
	// survivor, hence the order checked below.
	ZUI::dirtyRectAdd( 0, 0, 10, 10 );
	ZUI::dirtyRectAdd( 50, 50, 5, 5 );
	ZUI::dirtyRectAdd( 0, 0, 20, 20 );
	EXPECT_EQ( ( std::vector<std::vector<int>>{ { 50, 50, 5, 5 }, { 0, 0, 20, 20 } } ), rects() );
	// Each of the next four adds nothing: one lies inside, one equals the listed rectangle, and
	// the last two have zero width or negative height.
	ZUI::dirtyRectAdd( 5, 5, 2, 2 );
	ZUI::dirtyRectAdd( 0, 0, 20, 20 ); // equal: contained, edges included
	ZUI::dirtyRectAdd( 3, 3, 0, 5 );
	ZUI::dirtyRectAdd( 3, 3, 5, -1 );
	EXPECT_EQ( 2, ZUI::dirtyRectCount );
}

TEST_F( ZUIFrame, TheSixtyFifthRectangleCollapsesTheList ) {
	// Sixty-four disjoint 5 x 5 rectangles, 10 apart along y 0, fill the list exactly, so none
	// merges.
	for ( int i = 0; i < 64; i++ )
		ZUI::dirtyRectAdd( i * 10, 0, 5, 5 );
	EXPECT_EQ( 64, ZUI::dirtyRectCount ) << "64 are still listed";
	// The sixty-fifth does not fit, so the list becomes one 100000 x 100000 rectangle at the
	// origin.
	ZUI::dirtyRectAdd( 0, 100, 5, 5 );
	EXPECT_EQ( ( std::vector<std::vector<int>>{ { 0, 0, 100000, 100000 } } ), rects() );
	// Anything added later lies inside that rectangle, so the count stays 1.
	ZUI::dirtyRectAdd( 7, 7, 7, 7 );
	EXPECT_EQ( 1, ZUI::dirtyRectCount );
}

TEST_F( ZUIFrame, AWidgetDirtiesItsRoundedRectangle ) {
	ZUI* p = make<ZUI>( "p" );
	p->x = 10;
	ZUI* z = make<ZUI>( "z", p );
	// Absolute x runs from 10.25 to 40.25 and y from 5 to 15. The low edges 10.25 and 5 become 9
	// and 4, and the high edges 40.25 and 15 become 40 and 15.
	z->x = 0.25f, z->y = 5, z->w = 30, z->h = 10;
	z->dirty( 0, 0, 0, 0 );
	EXPECT_EQ( ( std::vector<std::vector<int>>{ { 9, 4, 31, 11 } } ), rects() ) << "x 9 .. 40";
	// Reset by hand so each check sees only the rectangle made after it.
	ZUI::dirtyRectCount = 0;
	// With these margins the rectangle grows from x 9..40, y 4..15 to x 7..43, y 0..20.
	z->dirty( 2, 3, 4, 5 );
	EXPECT_EQ( ( std::vector<std::vector<int>>{ { 7, 0, 36, 20 } } ), rects() ) << "margins; y clamped at 0";
	ZUI::dirtyRectCount = 0;
	// Absolute x becomes 630.25, so the right edge at 660 passes the 640-wide window and is cut to
	// 640, giving 629 .. 640.
	z->x = 620;
	z->dirty( 0, 0, 0, 0 );
	EXPECT_EQ( ( std::vector<std::vector<int>>{ { 629, 4, 11, 11 } } ), rects() ) << "clamped at the window";
	ZUI::dirtyRectCount = 0;
	// Absolute x 710 starts right of the window, so nothing is listed.
	z->x = 700;
	z->dirty( 0, 0, 0, 0 );
	EXPECT_EQ( 0, ZUI::dirtyRectCount ) << "outside the window: nothing";
}

TEST_F( ZUIFrame, FarAwayWidgetsDirtyOnlyTheWindow ) {
	ZUI* z = make<ZUI>( "far" );
	z->x = 7.77778e12f, z->w = 10, z->h = 10; // placed by an instruction of huge numbers
	// The left edge lies far beyond the int range, yet the result is defined: the widget is wholly
	// right of the window and adds nothing.
	z->dirty( 0, 0, 0, 0 );
	EXPECT_EQ( 0, ZUI::dirtyRectCount );
	// Spanning from far left to far right, the rectangle is clamped to the full 640 width of the
	// window.
	z->x = -7.77778e12f, z->w = 1e13f;
	z->dirty( 0, 0, 0, 0 );
	EXPECT_EQ( ( std::vector<std::vector<int>>{ { 0, 0, 640, 11 } } ), rects() );
}

TEST_F( ZUIFrame, ReshapeAndDirtyAll ) {
	// Besides setting the root size, a reshape requests a layout and dirties everything with the
	// single collapsed rectangle. It also queues a ZUIReshape message holding the old 640 x 480
	// size and the new one.
	ZUI::zuiReshape( 800, 600 );
	EXPECT_FLOAT_EQ( 800, ZUI::rootW );
	EXPECT_NE( 0, ZUI::zuiLayoutRequest );
	EXPECT_EQ( ( std::vector<std::vector<int>>{ { 0, 0, 100000, 100000 } } ), rects() );
	ZHashTable* m = zMsgDequeue();
	ASSERT_NE( nullptr, m );
	EXPECT_EQ( "newH=600.000000 newW=800.000000 oldH=480.000000 oldW=640.000000 type=ZUIReshape",
	           zuiMsgText( m ) );
	// The dequeued message is the caller's to delete.
	delete m;
}

// ---------------------------------------------------------------- update

TEST_F( ZUIFrame, UpdateRunsItsStepsInOrder ) {
	// Cleared so steps left by an earlier test cannot shift the indices checked below.
	steps.clear();
	ZUI* root = make<ZUI>( "root" );
	root->container = 1;
	// Set on the root only; the update lines below show the children reading it as 'color'.
	root->putS( "*color", "red" );
	ZUIStepper* a = make<ZUIStepper>( "a", root, "ZUIStepper" );
	a->setUpdate( 1 );
	ZUIStepper* hiddenOne = make<ZUIStepper>( "hiddenOne", root, "ZUIStepper" );
	hiddenOne->setUpdate( 1 );
	// Hidden without updateWhenHidden, so its update must not run even though it asked for
	// updates.
	hiddenOne->hidden = 1;
	ZUIStepper* stillUpdates = make<ZUIStepper>( "stillUpdates", root, "ZUIStepper" );
	stillUpdates->setUpdate( 1 );
	stillUpdates->hidden = 1;
	stillUpdates->putI( "updateWhenHidden", 1 );
	// Made without a parent and killed before the frame; its destruct must be the first step.
	make<ZUIStepper>( "doomed", nullptr, "ZUIStepper" )->die();
	frame( 1.0 );
	// Four steps: one destruct, two updates and one layout.
	ASSERT_EQ( 4u, steps.size() );
	EXPECT_EQ( "destruct", steps[0] ) << "the dead are collected first";
	// Siblings' updates may come in either order, so only the sorted pair is compared.
	std::vector<std::string> updates( steps.begin() + 1, steps.begin() + 3 );
	std::sort( updates.begin(), updates.end() );
	EXPECT_EQ( ( std::vector<std::string>{ "update a color=red", "update stillUpdates color=red" } ),
	           updates )
	    << "styles before updates; a hidden widget only with updateWhenHidden";
	EXPECT_EQ( "layout a", steps[3] ) << "layout last; hidden children are not laid out";
	EXPECT_FLOAT_EQ( 42, a->w ) << "the layout saw the wish the update set";
	EXPECT_DOUBLE_EQ( 1.0, ZUI::zuiTime );
	// zuiLastTime keeps the previous frame's time and zuiTime the current one.
	frame( 1.5 );
	EXPECT_DOUBLE_EQ( 1.0, ZUI::zuiLastTime );
	EXPECT_DOUBLE_EQ( 1.5, ZUI::zuiTime );
	steps.clear();
	// With updates turned off, a drops out of the next frame and its 'update' property reads 0.
	a->setUpdate( 0 );
	frame( 2.0 );
	EXPECT_EQ( ( std::vector<std::string>{ "update stillUpdates color=red" } ), steps );
	EXPECT_EQ( 0, a->getI( "update" ) );
}

// ---------------------------------------------------------------- colours

TEST_F( ZUIFrame, ColoursFromNumbersAndThePalette ) {
	ZUI* z = make<ZUI>( "c" );
	struct Case {
		const char* value;   // the property's text, or null for absent
		unsigned int colour; // getColorI
	} cases[] = {
	    { nullptr, 0xffffffff }, { "orange", 0xfaab00ff },
	    { "cyan", 0xff00ffff },  { "lavendar", 0xc64cffff },
	    { "gray", 0x808080ff },  { "0x80808080", 0x80808080 },
	    { "255", 255 },          { "-1", 0xffffffff },
	    { "nosuch", 0 },         { "0XFF0000FF", 0xff0000ff },
	};
	// Each case writes the text, with null standing for an absent property, and reads it back as a
	// colour. A palette name gives its palette value and hex is taken after 0x or 0X. Decimal is
	// read as is, an absent property and '-1' give 0xffffffff, and an unknown name gives 0.
	for ( const Case& c : cases ) {
		z->putS( "color", c.value );
		EXPECT_EQ( c.colour, z->getColorI( "color" ) ) << ( c.value ? c.value : "absent" );
	}
	// Stored as an integer instead of text, the same bits read back unchanged.
	z->putI( "color", (int)0xff0000ff );
	EXPECT_EQ( 0xff0000ffu, z->getColorI( "color" ) );
	// Entries added to colorPaletteHash are what colorPaletteLookup returns, so names can be added
	// at run time.
	ZUI::colorPaletteHash.putU( "mine", 0x12345678 );
	EXPECT_EQ( 0x12345678u, ZUI::colorPaletteLookup( "mine" ) );
	// byteOrderReverse swaps the four bytes end for end.
	EXPECT_EQ( 0x78563412u, ZUI::byteOrderReverse( 0x12345678 ) );
}

// ---------------------------------------------------------------- text

TEST_F( ZUIFrame, WordWrapMeasuresWithoutAWindow ) {
	std::string sans = std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf";
	// Returns 1 when the font is loaded; without it every measure below would be 0, so the test
	// stops here.
	ASSERT_EQ( 1, zglFontLoad( "wrapFont", sans.c_str(), 12, 1, 127 ) );
	ZUI* z = make<ZUI>( "t" );
	z->putS( "font", "wrapFont" );
	float lw, lh, ld;
	// The width of 'abc def' becomes the wrap width below, so 'ghi' cannot join the first line.
	z->printSize( "abc def", lw, lh, ld );
	ASSERT_GT( lw, 0 );
	float H = lh;

	float outW = -1, outH = -1;
	// With 100 as the fifth argument and one line height H, the returned value is 100 - H. outW is
	// the widest line and outH the total height.
	float y0 = z->printWordWrap( "abc def ghi", 0, 0, lw, 100, &outW, &outH );
	EXPECT_FLOAT_EQ( 100 - H, y0 );
	EXPECT_FLOAT_EQ( 2 * H, outH ) << "two lines";
	EXPECT_FLOAT_EQ( lw, outW ) << "the first line is the widest";

	float aw, bw, gw, sw, dummy;
	z->printSize( "abc", aw, dummy, dummy );
	z->printSize( "def", bw, dummy, dummy );
	z->printSize( "ghi", gw, dummy, dummy );
	z->printSize( " ", sw, dummy, dummy );
	// This is the widest word plus half a space. Any two words with the blank between them are
	// wider, so each word gets its own line.
	z->printWordWrap( "abc def ghi", 0, 0, std::max( { aw, bw, gw } ) + sw / 2, 100, &outW, &outH );
	EXPECT_FLOAT_EQ( 3 * H, outH ) << "one word per line";
	// The limit is wide enough that the newlines are the only breaks.
	z->printWordWrap( "one\ntwo\n\nfour", 0, 0, 1000, 100, &outW, &outH );
	EXPECT_FLOAT_EQ( 4 * H, outH ) << "newlines end lines; an empty one keeps its height";
	float cw, ch, cd;
	z->printSize( "abcdefghij", cw, ch, cd );
	// Twenty characters in the width of ten cannot stay whole, so the word is split across two
	// lines.
	z->printWordWrap( "abcdefghijabcdefghij", 0, 0, cw, 100, &outW, &outH );
	EXPECT_FLOAT_EQ( 2 * H, outH ) << "a word without blanks breaks at a character";
	// Empty text measures no lines.
	z->printWordWrap( "", 0, 0, 100, 100, &outW, &outH );
	EXPECT_FLOAT_EQ( 0, outH );

	// An unknown font measures every text as 0 wide, and wrapping with it reports 0 width.
	z->putS( "font", "noSuchFont" );
	z->printSize( "abc", lw, lh, ld );
	EXPECT_EQ( 0.f, lw );
	z->printWordWrap( "abc def", 0, 0, 5, 100, &outW, &outH );
	EXPECT_EQ( 0.f, outW );
}

// A hidden widget on top of the modal stack would take every routed message
// unseen: the frame update traces it once for each widget that comes to the top.
TEST_F( ZUIFrame, AHiddenModalTopIsTracedOncePerWidget ) {
	ZUI* a = make<ZUI>( "hiddenModalA" );
	ZUI* b = make<ZUI>( "hiddenModalB" );
	a->hidden = 1;
	b->hidden = 1;
	// Counts occurrences of the trace line for one widget, restarting each search one past the
	// last match.
	auto linesAbout = []( const std::string& out, const char* name ) {
		std::string line =
		    std::string( "the modal widget '" ) + name + "' on top of the modal stack is hidden";
		int n = 0;
		for ( size_t at = out.find( line ); at != std::string::npos; at = out.find( line, at + 1 ) )
			n++;
		return n;
	};
	a->modal( 1 );
	ZUI::zuiUpdate( 1.0 ); // a may already be known from an earlier widget at its address
	::testing::internal::CaptureStdout();
	// From here on output is captured. b comes to the top and is traced at 2.0 but not again at
	// 3.0. Releasing it brings a back to the top, traced at 4.0 but not at 5.0.
	b->modal( 1 );
	ZUI::zuiUpdate( 2.0 );
	ZUI::zuiUpdate( 3.0 );
	b->modal( 0 );
	ZUI::zuiUpdate( 4.0 );
	ZUI::zuiUpdate( 5.0 );
	std::string out = ::testing::internal::GetCapturedStdout();
	// Released after the capture so neither widget stays on the modal stack.
	a->modal( 0 );
	EXPECT_EQ( 1, linesAbout( out, "hiddenModalB" ) ) << out;
	EXPECT_EQ( 1, linesAbout( out, "hiddenModalA" ) ) << out;
}
