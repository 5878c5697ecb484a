// ZUIVarEdit and ZUIFileList with a window: the editor's lines and its red
// drag arrow, the file list's selected line in its own colour and the
// line under the mouse highlighted (run under a virtual X server).
#include "glwindow.h"
#include "zuifixture.h"

#include "zglfont.h"
#include "zmousemsg_glfw.h"
#include "zui_filelist.h"
#include "zui_varedit.h"
#include "zvars.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

ZUI_TEST_CLASSES()

static float Zvedd_value = 2.0f;
// Registered at static initialisation, so addVar can later find the variable by name.
static ZVarPtr* zveddVar = zVarsAdd( "Zvedd_value", &Zvedd_value );

namespace {

const int W = 300, H = 200;

class ZUIVarEditDraw : public ZUITree {
  public:
	ZUI* root = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		ASSERT_EQ( 1, testGLWindow( W, H ) );
		// Maps the window one to one onto pixels with the origin at bottom left, so the top of the
		// widget is at y equal to H.
		glOrtho( 0, W, 0, H, -1, 1 );
		std::string sans = std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf";
		ASSERT_EQ( 1, zglFontLoad( "varEditDrawFont", sans.c_str(), 12, 1, 127 ) );
		root = makeRoot( W, H );
	}
	// Renders only the given widget, translated to its position, instead of the whole tree.
	void draw( ZUI* z ) {
		glClearColor( 0, 0, 0, 1 );
		glClear( GL_COLOR_BUFFER_BIT );
		glPushMatrix();
		glTranslatef( z->x, z->y, 0 );
		z->render();
		glPopMatrix();
		glFinish();
	}
	static int count( int x0, int y0, int x1, int y1, Pixel c ) {
		int n = 0;
		for ( int y = y0; y < y1; y++ )
			for ( int x = x0; x < x1; x++ ) {
				Pixel p = probe( x, y );
				// Channels may differ by up to 15 levels so antialiased text pixels still match.
				n += abs( p.r - c.r ) < 16 && abs( p.g - c.g ) < 16 && abs( p.b - c.b ) < 16;
			}
		return n;
	}
	static void send( ZUI* z, const char* text, float lx, float ly ) {
		ZHashTable m;
		m.putEncoded( text );
		m.putF( "localX", lx );
		m.putF( "localY", ly );
		z->handleMsg( &m );
	}
};

} // namespace

TEST_F( ZUIVarEditDraw, LinesAndTheDragArrow ) {
	ZUIVarEdit* e = make<ZUIVarEdit>( "vars", root, "ZUIVarEdit" );
	e->w = W, e->h = H;
	e->putS( "font", "varEditDrawFont" );
	e->putS( "panelColor", "0x000000ff" );
	e->putS( "textColor", "0xffffffff" );
	e->putS( "selectedTextColor", "0x00ff00ff" );
	e->addVar( "Zvedd_value" );
	float lh = e->getLineH();
	draw( e );
	// The first line fills the top lh pixels; below it, down to two pixels under the line, there
	// must be no text.
	EXPECT_GT( count( 0, H - (int)lh, W, H, { 255, 255, 255 } ), 20 ) << "the first line is drawn at the top";
	EXPECT_EQ( 0, count( 0, 0, W, H - (int)lh - 2, { 255, 255, 255 } ) ) << "one line only";
	EXPECT_EQ( 0, count( 0, 0, W, H, { 255, 0, 0 } ) ) << "no arrow without a drag";

	// The press is at the middle of the first line, at x 200, and the drag step is 80 units below
	// it.
	send( e, "type=ZUIMouseClickOn dir=D which=L", 200, H - lh / 2 );
	send( e, "type=ZUIExclusiveMouseDrag l=1", 200, H - lh / 2 - 80 );
	draw( e );
	EXPECT_GT( count( 0, H - (int)lh, W, H, { 0, 255, 0 } ), 20 )
	    << "the dragged line in the selected colour";
	// Red pixels in the narrow column around x 200, below the line, show the arrow from the line
	// down toward the mouse.
	EXPECT_GT( count( 195, 20, 206, (int)( H - lh ), { 255, 0, 0 } ), 40 ) << "the arrow down to the mouse";
	send( e, "type=ZUIMouseReleaseDrag", 200, 0 );
	draw( e );
	EXPECT_EQ( 0, count( 0, 0, W, H, { 255, 0, 0 } ) );
	EXPECT_EQ( GL_NO_ERROR, glGetError() );
}

TEST_F( ZUIVarEditDraw, FileListSelectedAndMouseLines ) {
	// mkdtemp replaces the X's with a unique name and creates the directory.
	char t[] = "/tmp/zuifilelistdrawXXXXXX";
	ASSERT_NE( nullptr, mkdtemp( t ) );
	std::string dir = std::string( t ) + "/";
	std::string file = dir + "MMMMMMMM.txt";
	FILE* f = fopen( file.c_str(), "w" );
	ASSERT_NE( nullptr, f );
	fclose( f );
	ZUIFileList* l = make<ZUIFileList>( "files", root, "ZUIFileList" );
	l->w = W, l->h = H;
	l->putS( "font", "varEditDrawFont" );
	l->putS( "panelColor", "0x000000ff" );
	l->putS( "fileListFolderColor", "0x0000ffff" );
	l->putS( "fileListFileColor", "0xffffffff" );
	l->putS( "fileListSelectedColor", "0xff0000ff" );
	l->putS( "fileListMouseColor", "0x404040ff" );
	// Opening a file path lists its folder; the file's row is then found by comparing full paths.
	l->openPath( file.c_str() );
	int row = -1;
	for ( size_t i = 0; i < l->lines.size(); i++ )
		if ( l->lines[i].path == file ) row = (int)i;
	ASSERT_GE( row, 0 );
	float lh = l->lineHeight();
	// Rows run down from the top and are shifted by the scroll; with lh 15, row 2 and scroll 0,
	// the top is 200 minus 30, which is 170.
	int top = (int)( H - (float)( row - l->getI( "scroll" ) ) * lh );
	// The global mouse position is put halfway down that row so the list draws it in the mouse
	// colour.
	zMouseMsgX = 5, zMouseMsgY = top - (int)lh / 2;
	draw( l );
	EXPECT_GT( count( 0, top - (int)lh, W, top, { 255, 0, 0 } ), 20 ) << "the selected file in its colour";
	EXPECT_GT( count( 0, top - (int)lh, W, top, { 64, 64, 64 } ), 200 ) << "the line under the mouse";
	// The folder lines listed above the file appear in the folder colour.
	EXPECT_GT( count( 0, top, W, H, { 0, 0, 255 } ), 5 ) << "the folder above it";
	// The file is removed first, because rmdir removes only an empty directory.
	unlink( file.c_str() );
	rmdir( t );
}
