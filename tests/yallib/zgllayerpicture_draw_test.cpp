// The picture of a layer in a real window (run under a virtual X server): a
// layer of blended, smoothed points drawn through a scissor box over a grey
// square, frame after frame. A frame that puts the picture back must be,
// pixel for pixel, the frame that draws the layer; each thing the layer's
// pixels depend on (its key, the matrix, the pixels beneath, the scissor
// box) must make the next frame draw afresh.
#include "glwindow.h"

#include "zgllayerpicture.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

namespace {

const int W = 160, H = 120;

struct Scene {
	unsigned char colour = 200; // the layer's red (its key)
	double shift = 0;           // model-view x translation, pixels
	int under = 60;             // grey of the square beneath
	int box[4] = { 20, 15, 100, 80 };
};

// One frame: black, the grey square, then the layer through the picture.
// Returns the window's pixels; drew = whether the layer was drawn.
std::vector<unsigned char> frame( ZGLLayerPicture& picture, const Scene& s, int& drew ) {
	EXPECT_TRUE( testGLWindow( W, H ) );
	glMatrixMode( GL_PROJECTION );
	glOrtho( 0, W, 0, H, -1, 1 );
	glMatrixMode( GL_MODELVIEW );
	glDisable( GL_SCISSOR_TEST );
	glClearColor( 0, 0, 0, 1 );
	glClear( GL_COLOR_BUFFER_BIT );
	glEnable( GL_SCISSOR_TEST );
	glScissor( s.box[0], s.box[1], s.box[2], s.box[3] );
	glColor3ub( (GLubyte)s.under, (GLubyte)s.under, (GLubyte)s.under );
	glRectd( 0, 0, W, H );
	glColor3ub( 255, 255, 255 );
	glPushMatrix();
	glTranslated( s.shift, 0, 0 );
	const ZGLLayerPicture::Part key = { &s.colour, 1 };
	drew = picture.begin( &key, 1 );
	if ( drew ) {
		glEnable( GL_BLEND );
		glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
		glEnable( GL_POINT_SMOOTH );
		glPointSize( 5.f );
		glColor4ub( s.colour, 90, 40, 200 );
		glBegin( GL_POINTS );
		for ( int i = 0; i < 60; i++ )
			glVertex2d( 10 + 2.37 * i, 10 + 1.61 * i );
		glEnd();
		// The layer leaves the state as it found it (a change would be a
		// new state to the next frame).
		glDisable( GL_POINT_SMOOTH );
		glDisable( GL_BLEND );
		glBlendFunc( GL_ONE, GL_ZERO );
		glPointSize( 1.f );
		picture.end();
	}
	glPopMatrix();
	glDisable( GL_SCISSOR_TEST );
	glFinish();
	std::vector<unsigned char> px( (size_t)W * H * 4 );
	glPixelStorei( GL_PACK_ALIGNMENT, 1 );
	glReadPixels( 0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
	return px;
}

// The frame with the layer drawn afresh.
std::vector<unsigned char> fresh( const Scene& s ) {
	ZGLLayerPicture::reuse = 0;
	ZGLLayerPicture none;
	int drew = 0;
	std::vector<unsigned char> px = frame( none, s, drew );
	ZGLLayerPicture::reuse = 1;
	return px;
}

} // namespace

TEST( ZGLLayerPicture, TakenOnTheSecondEqualFramePutBackFromTheThird ) {
	ZGLLayerPicture picture;
	Scene s;
	std::vector<unsigned char> expected = fresh( s );
	const int drawn[] = { 1, 1, 0, 0 };
	for ( int f = 0; f < 4; f++ ) {
		SCOPED_TRACE( f );
		int drew = -1;
		std::vector<unsigned char> px = frame( picture, s, drew );
		EXPECT_EQ( drawn[f], drew );
		EXPECT_TRUE( px == expected );
	}
}

// Each change: the frame after it draws and shows the changed picture; the
// frames after that put the new picture back (after one more frame when the
// key or state changed, at once when only the pixels beneath did).
TEST( ZGLLayerPicture, EveryInputOfTheLayerDrawsAfresh ) {
	struct Case {
		const char* what;
		void ( *change )( Scene& );
		int frames[3]; // drawn in the three frames after the change
	};
	const Case cases[] = {
	    { "the key", []( Scene& s ) { s.colour = 120; }, { 1, 1, 0 } },
	    { "the matrix", []( Scene& s ) { s.shift = 0.5; }, { 1, 1, 0 } },
	    { "the scissor box", []( Scene& s ) { s.box[2] = 90; }, { 1, 1, 0 } },
	    { "the pixels beneath", []( Scene& s ) { s.under = 61; }, { 1, 0, 0 } },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ZGLLayerPicture picture;
		Scene s;
		int drew = 0;
		for ( int f = 0; f < 3; f++ )
			frame( picture, s, drew );
		ASSERT_EQ( 0, drew ) << "put back before the change";
		std::vector<unsigned char> before = fresh( s );
		c.change( s );
		std::vector<unsigned char> expected = fresh( s );
		EXPECT_FALSE( before == expected ) << "the change shows";
		for ( int f = 0; f < 3; f++ ) {
			SCOPED_TRACE( f );
			std::vector<unsigned char> px = frame( picture, s, drew );
			EXPECT_EQ( c.frames[f], drew );
			EXPECT_TRUE( px == expected );
		}
	}
}

TEST( ZGLLayerPicture, OutsideTheRenderModeTheLayerIsAlwaysDrawn ) {
	ZGLLayerPicture picture;
	Scene s;
	int drew = 0;
	for ( int f = 0; f < 3; f++ )
		frame( picture, s, drew );
	ASSERT_EQ( 0, drew );
	std::vector<GLfloat> buf( 1 << 16 );
	glFeedbackBuffer( (GLsizei)buf.size(), GL_2D, buf.data() );
	glRenderMode( GL_FEEDBACK );
	const ZGLLayerPicture::Part key = { &s.colour, 1 };
	EXPECT_EQ( 1, picture.begin( &key, 1 ) );
	picture.end();
	glRenderMode( GL_RENDER );
	// The picture is forgotten: the next frames start over.
	frame( picture, s, drew );
	EXPECT_EQ( 1, drew );
}
