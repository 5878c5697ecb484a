// The frame path in a real window (run under a virtual X server): palette
// colours probed with glReadPixels, scissoring per dirty rectangle,
// clipToBounds, the gliding positions, the stack-depth check, and
// word-wrapped text drawn in its lines.
#include "glwindow.h"
#include "ztmpstr.h"
#include "zuifixture.h"

#include "glfw2_adapter.h"
#include "zglfont.h"
#include "zmsg.h"
#include "zui.h"

#include <gtest/gtest.h>

#include <vector>

#include <GL/gl.h>

#include <string>

ZUI_TEST_CLASSES()

namespace {

const int W = 200, H = 150;

// A filled rectangle in the colour of its "color" key; counts its renders.
class ZUIRect : public ZUI {
  public:
	ZUI_FACTORY( ZUIRect )
	int renders = 0;   // render calls
	int blending = -1; // GL_BLEND after setupColor at the last render
	ZUIRect() {}
	ZUIRect( const char* cls, const char* base ) : ZUI( cls, base ) {}
	void render() override {
		renders++;
		setupColor( "color" );
		blending = glIsEnabled( GL_BLEND );
		glBegin( GL_QUADS );
		glVertex2f( 0, 0 );
		glVertex2f( w, 0 );
		glVertex2f( w, h );
		glVertex2f( 0, h );
		glEnd();
		if ( ZHashTable::getI( "leakMatrix", 0 ) ) glPushMatrix();
		if ( ZHashTable::getI( "leakAttrib", 0 ) ) glPushAttrib( GL_CURRENT_BIT );
		if ( ZHashTable::getI( "use3d", 0 ) ) {
			begin3d( 1 );
			end3d();
		}
		if ( ZHashTable::has( "text" ) ) {
			setColorS( "white" );
			printWordWrap( ZHashTable::getS( "text" ), 0, 0, ZHashTable::getF( "wrapW" ), h );
		}
	}
};
ZUIRect rectTemplate( "ZUIRect", "ZUI" );

class ZUIDraw : public ZUITree {
  public:
	ZUI* root = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		// One window for the whole program: the driver stays loaded, so what it
		// keeps is its own (closing and reopening would orphan its allocations).
		static int open = glfw2Init() && glfw2OpenWindow( W, H, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW );
		ASSERT_EQ( 1, open );
		glViewport( 0, 0, W, H );
		clear();
		root = make<ZUI>( "root" );
		ZUI::rootW = W, ZUI::rootH = H;
		root->w = W, root->h = H;
	}
	void TearDown() override { ZUITree::TearDown(); }
	void clear() {
		glClearColor( 0, 0, 0, 1 );
		glClear( GL_COLOR_BUFFER_BIT );
	}
	ZUIRect* rect( const char* name, ZUI* parent, float x, float y, float w, float h, const char* color ) {
		ZUIRect* r = make<ZUIRect>( name, parent, "ZUIRect" );
		r->x = r->goalX = x, r->y = r->goalY = y, r->w = w, r->h = h;
		if ( color ) r->putS( "color", color );
		return r;
	}
	// One frame: dispatch, update, render.
	void frameAndRender( double now ) {
		frame( now );
		ZUI::zuiRenderTree( nullptr );
		glFinish();
	}
};

bool near( Pixel p, int r, int g, int b ) {
	return abs( p.r - r ) <= 2 && abs( p.g - g ) <= 2 && abs( p.b - b ) <= 2;
}

} // namespace

TEST_F( ZUIDraw, PaletteColoursReachThePixels ) {
	ZUIRect* orange = rect( "orange", root, 0, 0, 50, 50, "orange" );
	ZUIRect* grey = rect( "grey", root, 60, 0, 50, 50, "0x80808080" );
	ZUIRect* white = rect( "white", root, 120, 0, 50, 50, nullptr );
	ZUIRect* plum = rect( "plum", root, 0, 60, 50, 50, "plum" );
	frameAndRender( 1.0 );
	EXPECT_TRUE( near( probe( 25, 25 ), 0xfa, 0xab, 0x00 ) );
	EXPECT_EQ( 0, orange->blending ) << "opaque: blending off";
	Pixel g = probe( 85, 25 );
	EXPECT_TRUE( near( g, 64, 64, 64 ) ) << g.r << " " << g.g << " " << g.b << ": half grey over black";
	EXPECT_EQ( 1, grey->blending );
	EXPECT_TRUE( near( probe( 145, 25 ), 255, 255, 255 ) ) << "an absent key draws opaque white";
	EXPECT_EQ( 0, white->blending );
	EXPECT_TRUE( near( probe( 25, 85 ), 0xff, 0x01, 0xcc ) );
	EXPECT_EQ( 1, plum->renders );
	EXPECT_TRUE( near( probe( 190, 140 ), 0, 0, 0 ) );
	EXPECT_EQ( GL_NO_ERROR, glGetError() );
}

TEST_F( ZUIDraw, DirtyRectanglesLimitTheRedraw ) {
	ZUIRect* left = rect( "left", root, 0, 0, 100, 150, "red" );
	ZUIRect* right = rect( "right", root, 100, 0, 100, 150, "red" );
	frameAndRender( 1.0 ); // the first frame after a layout draws everything
	EXPECT_TRUE( near( probe( 150, 75 ), 255, 0, 0 ) );
	ZUI::_useDirtyRects = 1;
	left->putS( "color", "green" );
	right->putS( "color", "green" );
	ZUI::dirtyRectCount = 0;
	ZUI::dirtyRectAdd( 10, 10, 20, 20 );
	ZUI::dirtyRectAdd( 40, 10, 20, 20 );
	left->renders = right->renders = 0;
	frameAndRender( 2.0 );
	EXPECT_TRUE( near( probe( 20, 20 ), 0, 255, 0 ) ) << "inside the first rectangle";
	EXPECT_TRUE( near( probe( 50, 20 ), 0, 255, 0 ) ) << "inside the second";
	EXPECT_TRUE( near( probe( 35, 20 ), 255, 0, 0 ) ) << "between them the old pixels stay";
	EXPECT_TRUE( near( probe( 150, 75 ), 255, 0, 0 ) );
	EXPECT_EQ( 2, left->renders ) << "once per rectangle it meets";
	EXPECT_EQ( 0, right->renders ) << "a subtree outside every rectangle is skipped";
	EXPECT_EQ( 0, ZUI::dirtyRectCount ) << "a dirty render empties the list";

	ZUI::dirtyRectAdd( 0, 0, 5, 5 );
	ZUI::_useDirtyRects = 0;
	frameAndRender( 3.0 );
	EXPECT_EQ( 1, ZUI::dirtyRectCount ) << "a whole-tree render keeps the list";
	EXPECT_TRUE( near( probe( 150, 75 ), 0, 255, 0 ) );
	EXPECT_EQ( 0, glIsEnabled( GL_SCISSOR_TEST ) );
	EXPECT_EQ( GL_NO_ERROR, glGetError() );
}

TEST_F( ZUIDraw, ClipToBoundsKeepsChildrenInside ) {
	ZUIRect* panel = rect( "panel", root, 0, 0, 50, 50, "blue" );
	rect( "child", panel, 40, 40, 40, 40, "yellow" );
	panel->putI( "clipToBounds", 1 );
	frameAndRender( 1.0 );
	EXPECT_TRUE( near( probe( 45, 45 ), 255, 255, 0 ) );
	EXPECT_TRUE( near( probe( 60, 60 ), 0, 0, 0 ) ) << "clipped at the panel's edge";
	clear();
	panel->putI( "clipToBounds", 0 );
	frameAndRender( 2.0 );
	EXPECT_TRUE( near( probe( 60, 60 ), 255, 255, 0 ) );
	EXPECT_EQ( GL_NO_ERROR, glGetError() );
}

// A button drawn inside a clipping panel gives the clip back: the children
// drawn after it stay inside the panel too.
TEST_F( ZUIDraw, AButtonLeavesItsPanelsClipOn ) {
	ZUIRect* panel = rect( "panel", root, 0, 0, 50, 50, "blue" );
	panel->putI( "clipToBounds", 1 );
	ZUI* button = make<ZUI>( "button", panel, "ZUIButton" );
	button->x = button->goalX = 2, button->y = button->goalY = 2, button->w = 20, button->h = 10;
	rect( "after", panel, 40, 40, 40, 40, "yellow" );
	frameAndRender( 1.0 );
	EXPECT_TRUE( near( probe( 45, 45 ), 255, 255, 0 ) );
	EXPECT_TRUE( near( probe( 60, 60 ), 0, 0, 0 ) ) << "clipped at the panel's edge";
	EXPECT_EQ( GL_NO_ERROR, glGetError() );
}

// Rows scrolled out of a clipping panel are not visited; a row gliding into
// view is, and rows of a panel that does not clip always are.
TEST_F( ZUIDraw, ChildrenClippedOutOfAClippingPanelAreNotVisited ) {
	ZUIRect* panel = rect( "list", root, 0, 0, 100, 100, "blue" );
	panel->putI( "clipToBounds", 1 );
	panel->layoutIgnore = 1;
	std::vector<ZUIRect*> rows;
	for ( int i = 0; i < 20; i++ ) {
		ZUIRect* r = rect( ZTmpStr( "row%d", i ), panel, 0, 100 - 20.f * ( i + 1 ), 100, 20, "red" );
		r->layoutIgnore = 1;
		rows.push_back( r );
	}
	ZUIRect* gliding = rows[10];
	gliding->goalY = 40; // out of view now, gliding into it
	frameAndRender( 1.0 );
	for ( int i = 0; i < 20; i++ )
		if ( i != 10 ) {
			EXPECT_EQ( rows[(size_t)i]->renders, i < 6 ? 1 : 0 ) << i; // row 5 touches the edge
		}
	EXPECT_EQ( gliding->renders, 1 );
	panel->scrollY = 100; // the next five come into view
	frameAndRender( 2.0 );
	EXPECT_EQ( rows[7]->renders, 1 );
	EXPECT_EQ( rows[15]->renders, 0 );
	// Without clipping a row outside the panel but inside the window is
	// drawn; one outside the window is not, but for the old frame path.
	panel->putI( "clipToBounds", 0 );
	frameAndRender( 3.0 );
	EXPECT_EQ( rows[1]->renders, 1 );
	EXPECT_EQ( rows[15]->renders, 0 );
	ZUI::_cullUnseen = 0;
	frameAndRender( 4.0 );
	EXPECT_EQ( rows[15]->renders, 1 );
	EXPECT_EQ( GL_NO_ERROR, glGetError() );
}

namespace {

// The values a frame sends to OpenGL in feedback mode (0: no primitive).
int feedbackOfAFrame() {
	std::vector<GLfloat> buf( 1 << 16 );
	glFeedbackBuffer( (GLsizei)buf.size(), GL_2D, buf.data() );
	glRenderMode( GL_FEEDBACK );
	ZUI::zuiRenderTree( nullptr );
	return glRenderMode( GL_RENDER );
}

} // namespace

// With the dirty rectangles on, a frame in which nothing is dirty sends no
// primitive and renders no widget; a dirty rectangle draws what it meets,
// and the frame after it is idle again. The old path passes over the tree.
TEST_F( ZUIDraw, AnIdleFrameSendsNothing ) {
	ZUIRect* a = rect( "a", root, 10, 10, 50, 50, "red" );
	ZUIRect* b = rect( "b", root, 120, 80, 50, 50, "green" );
	frameAndRender( 1.0 ); // the layout pass draws everything
	a->renders = b->renders = 0;
	ZUI::_useDirtyRects = 1;
	ZUI::dirtyRectCount = 0;
	ASSERT_EQ( 0, ZUI::postLayoutRender );
	EXPECT_EQ( 0, feedbackOfAFrame() );
	EXPECT_EQ( 0, a->renders + b->renders );
	ZUI::dirtyRectAdd( 0, 0, 70, 70 );
	EXPECT_GT( feedbackOfAFrame(), 0 );
	EXPECT_EQ( 1, a->renders );
	EXPECT_EQ( 0, b->renders );
	EXPECT_EQ( 0, feedbackOfAFrame() );
	EXPECT_EQ( 1, a->renders );
	ZUI::_cullUnseen = 0; // the old path: an empty pass, nothing rendered
	EXPECT_EQ( 0, feedbackOfAFrame() );
	EXPECT_EQ( 1, a->renders );
	EXPECT_EQ( GL_NO_ERROR, glGetError() );
}

// A widget scrolled out of the window is not rendered, nor are its
// children; scrolled back, both are. The old path rendered them unseen.
TEST_F( ZUIDraw, AWidgetScrolledOutOfViewIsNotRendered ) {
	ZUI* list = make<ZUI>( "list", root );
	list->x = 0, list->y = 0, list->w = W, list->h = H;
	list->layoutIgnore = 1;
	ZUIRect* row = rect( "row", list, 10, 20, 100, 20, "red" );
	ZUIRect* cell = rect( "cell", row, 2, 2, 10, 10, "green" );
	row->layoutIgnore = cell->layoutIgnore = 1;
	list->scrollY = H; // the row's bottom at H + 20
	frameAndRender( 1.0 );
	EXPECT_EQ( 0, row->renders );
	EXPECT_EQ( 0, cell->renders );
	list->scrollY = -45; // below the window: the row's top 5 pixels under it
	frameAndRender( 2.0 );
	EXPECT_EQ( 0, row->renders );
	list->scrollY = 0;
	frameAndRender( 3.0 );
	EXPECT_EQ( 1, row->renders );
	EXPECT_EQ( 1, cell->renders );
	EXPECT_TRUE( near( probe( 60, 35 ), 255, 0, 0 ) );
	list->scrollY = H;
	ZUI::_cullUnseen = 0;
	frameAndRender( 4.0 );
	EXPECT_EQ( 2, row->renders );
	EXPECT_EQ( 2, cell->renders );
}

TEST_F( ZUIDraw, WidgetsGlideTowardsTheirGoal ) {
	ZUIRect* z = rect( "z", root, 0, 0, 10, 10, "red" );
	z->layoutIgnore = 1;
	frameAndRender( 1.0 );
	z->goalX = 100;
	ZUI::zuiLastTime = 1.0;
	ZUI::zuiTime = 1.0 + 1.0 / 60;
	ZUI::zuiRenderTree( nullptr );
	EXPECT_NEAR( 10, z->x, 1e-4 ) << "a sixth of the way per tenth of a second";
	ZUI::zuiTime = 2.0;
	ZUI::zuiRenderTree( nullptr );
	EXPECT_FLOAT_EQ( 100, z->x ) << "a slow frame closes the gap in one step";
}

TEST_F( ZUIDraw, BalancedThreeDimensionalDrawingPasses ) {
	ZUIRect* z = rect( "z", root, 20, 20, 30, 30, "red" );
	z->putI( "use3d", 1 );
	frameAndRender( 1.0 );
	EXPECT_EQ( 0, z->ZHashTable::has( "setViewport" ) );
	GLint vp[4];
	glGetIntegerv( GL_VIEWPORT, vp );
	EXPECT_EQ( W, vp[2] ) << "the viewport is restored";
}

TEST_F( ZUIDraw, UnbalancedStacksAreTracedAndFatal ) {
	GTEST_FLAG_SET( death_test_style, "threadsafe" ); // the GL driver runs threads: re-run, never fork
	ZUIRect* z = rect( "leaky", root, 0, 0, 10, 10, "red" );
	z->putI( "leakMatrix", 1 );
	EXPECT_EXIT( frameAndRender( 1.0 ), ::testing::ExitedWithCode( 1 ), "matDepth1 == matDepth2" );
	z->putI( "leakMatrix", 0 );
	z->putI( "leakAttrib", 1 );
	EXPECT_EXIT( frameAndRender( 1.0 ), ::testing::ExitedWithCode( 1 ), "attDepth1 == attDepth2" );
}

TEST_F( ZUIDraw, WordWrappedTextIsDrawnInItsLines ) {
	std::string sans = std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf";
	ASSERT_EQ( 1, zglFontLoad( "drawWrap", sans.c_str(), 14, 1, 127 ) );
	ZUIRect* z = rect( "text", root, 0, 0, 200, 150, "black" );
	z->putS( "font", "drawWrap" );
	float lw, lh, ld;
	z->printSize( "abc def", lw, lh, ld );
	z->putS( "text", "abc def ghi" );
	z->putF( "wrapW", lw );
	frameAndRender( 1.0 );
	// Lit rows: two bands, each within one line height from the top.
	int topBand = 0, secondBand = 0, below = 0;
	std::vector<unsigned char> px( W * H * 4 );
	glReadPixels( 0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
	for ( int y = 0; y < H; y++ )
		for ( int x = 0; x < W; x++ )
			if ( px[( y * W + x ) * 4] > 128 ) {
				if ( y >= H - lh )
					topBand++;
				else if ( y >= H - 2 * lh )
					secondBand++;
				else
					below++;
			}
	EXPECT_GT( topBand, 0 );
	EXPECT_GT( secondBand, 0 );
	EXPECT_EQ( 0, below );
	float outW, outH;
	z->printWordWrap( "abc def ghi", 0, 0, lw, 150, &outW, &outH );
	EXPECT_FLOAT_EQ( 2 * lh, outH );
}
