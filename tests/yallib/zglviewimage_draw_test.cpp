// Images of drawings in a real window (run under a virtual X server).
//
// A view: a small view of blended, smoothly coloured triangles is drawn
// afresh or from its image over a background of its own, and the window's
// pixels (RGBA) are compared with the view drawn directly. One pixel a unit:
// the projection maps the 640 x 480 viewport to window pixels.
//
// A layer: blended, smoothed points drawn through a scissor box over a grey
// square, frame after frame, keyed on the state it starts from and its
// colour, its image taken only after two frames running with the same key
// (as the experiment plots do). A frame that puts the image back must be,
// pixel for pixel, the frame that draws the layer; each thing the layer's
// pixels depend on (its key, the matrix, the pixels beneath, the scissor
// box) must make the next frame draw afresh.
#include "glwindow.h"

#include "zglviewimage.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <math.h>

#include <vector>

namespace {

const int W = 640, H = 480;

// The view: two blended triangles over the square at (x, y), side pixels a
// side, their colours shaded by tint; it leaves blending on (adding), a
// current colour and normal of its own.
void drawView( float x, float y, float side, float tint ) {
	glEnable( GL_BLEND );
	glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
	glBegin( GL_TRIANGLES );
	glColor4f( 1, tint, 0, 0.6f );
	glVertex2f( x, y );
	glColor4f( 0, 0.3f, 1, 0.9f );
	glVertex2f( x + side, y );
	glColor4f( 0.2f, 1, 0.5f, 0.4f );
	glVertex2f( x + side / 2, y + side );
	glColor4f( tint, 0.5f, 0.5f, 0.7f );
	glVertex2f( x, y + side );
	glVertex2f( x + side, y + side * 0.8f );
	glVertex2f( x + side / 3, y + side / 4 );
	glEnd();
	glBlendFunc( GL_SRC_ALPHA, GL_ONE );
	glColor4f( 0.1f, 0.2f, 0.3f, 0.4f );
	glNormal3f( 0, 1, 0 );
}

// A background that is not uniform: a gradient of the given hue.
void drawBackground( float hue ) {
	glDisable( GL_BLEND );
	glClearColor( 0, 0, 0, 0 );
	glClear( GL_COLOR_BUFFER_BIT );
	glBegin( GL_QUADS );
	glColor4f( hue, 0.2f, 0.1f, 1 );
	glVertex2f( 0, 0 );
	glVertex2f( W, 0 );
	glColor4f( 0.1f, hue, 0.6f, 0.5f );
	glVertex2f( W, H );
	glVertex2f( 0, H );
	glEnd();
}

struct Frame {
	float x = 100.5f, y = 60.25f, side = 150, tint = 0.3f, hue = 0.8f;
	// The view drawn directly (images 0) or through its image.
	std::vector<unsigned char> operator()( ZGLViewImage& image, int images ) {
		EXPECT_TRUE( testGLWindow( W, H ) );
		glMatrixMode( GL_PROJECTION );
		glOrtho( 0, W, 0, H, -1, 1 );
		glMatrixMode( GL_MODELVIEW );
		drawBackground( hue );
		glNormal3f( 0, 0, 1 );
		if ( !images ) {
			drawView( x, y, side, tint );
		} else {
			glDisable( GL_BLEND );
			ZGLViewImage::Key key;
			float what[4] = { x, y, side, tint };
			ZGLViewImage::addFloats( key, what, 4 );
			ZGLViewImage::addState( key );
			if ( !image.draw( key ) ) {
				ZGLViewImage::Bounds b;
				b.reset();
				b.add( x, y, 0 );
				b.add( x + side, y + side, 0 );
				int box[4];
				image.begin( key, b.box( 2, box ) ? box : nullptr );
				drawView( x, y, side, tint );
				image.end();
			}
		}
		return windowPixels( W, H, 4 );
	}
};

// The state a drawing leaves that later drawing may read.
struct Left {
	GLfloat colour[4], normal[3], lineWidth, pointSize;
	GLint src, dst, pattern, repeat;
	GLboolean blend, lineSmooth, pointSmooth, stippled;
	bool operator==( const Left& o ) const {
		for ( int i = 0; i < 4; i++ )
			if ( colour[i] != o.colour[i] || ( i < 3 && normal[i] != o.normal[i] ) ) return false;
		return src == o.src && dst == o.dst && blend == o.blend && lineWidth == o.lineWidth &&
		       pointSize == o.pointSize && pattern == o.pattern && repeat == o.repeat &&
		       lineSmooth == o.lineSmooth && pointSmooth == o.pointSmooth && stippled == o.stippled;
	}
};

Left left() {
	Left l;
	glGetFloatv( GL_CURRENT_COLOR, l.colour );
	glGetFloatv( GL_CURRENT_NORMAL, l.normal );
	glGetFloatv( GL_LINE_WIDTH, &l.lineWidth );
	glGetFloatv( GL_POINT_SIZE, &l.pointSize );
	glGetIntegerv( GL_BLEND_SRC, &l.src );
	glGetIntegerv( GL_BLEND_DST, &l.dst );
	glGetIntegerv( GL_LINE_STIPPLE_PATTERN, &l.pattern );
	glGetIntegerv( GL_LINE_STIPPLE_REPEAT, &l.repeat );
	l.blend = glIsEnabled( GL_BLEND );
	l.lineSmooth = glIsEnabled( GL_LINE_SMOOTH );
	l.pointSmooth = glIsEnabled( GL_POINT_SMOOTH );
	l.stippled = glIsEnabled( GL_LINE_STIPPLE );
	return l;
}

} // namespace

TEST( ZGLViewImage, AnImageDrawnBackHoldsTheViewsExactPixelsAndState ) {
	ZGLViewImage image;
	Frame frame;
	std::vector<unsigned char> old = frame( image, 0 );
	Left direct = left();
	long captured = ZGLViewImage::captured, back = ZGLViewImage::drawnBack;
	EXPECT_TRUE( old == frame( image, 1 ) ); // taken
	EXPECT_TRUE( direct == left() );
	EXPECT_TRUE( old == frame( image, 1 ) ); // drawn back
	EXPECT_TRUE( direct == left() );
	EXPECT_EQ( captured + 1, ZGLViewImage::captured );
	EXPECT_EQ( back + 1, ZGLViewImage::drawnBack );
	EXPECT_TRUE( image.valid() );
	// A view reaching beyond the viewport: what the viewport shows of it.
	Frame beyond = frame;
	beyond.x = W - 100;
	old = beyond( image, 0 );
	EXPECT_TRUE( old == beyond( image, 1 ) );
	EXPECT_TRUE( old == beyond( image, 1 ) );
	EXPECT_EQ( captured + 2, ZGLViewImage::captured );
	EXPECT_EQ( back + 2, ZGLViewImage::drawnBack );
	EXPECT_EQ( GL_NO_ERROR, glGetError() );
}

// Each change of the key (what the view shows) or of the background under
// the image's rectangle draws the view afresh, and the pixels follow it.
TEST( ZGLViewImage, AnotherKeyOrBackgroundDrawsAfresh ) {
	ZGLViewImage image;
	Frame frame;
	frame( image, 1 );
	struct Case {
		const char* what;
		void ( *change )( Frame& );
	};
	const Case cases[] = {
	    { "tint", []( Frame& f ) { f.tint = 0.9f; } },
	    { "moved a pixel", []( Frame& f ) { f.x += 1; } },
	    { "background", []( Frame& f ) { f.hue = 0.4f; } },
	};
	for ( const Case& c : cases ) {
		Frame changed = frame;
		c.change( changed );
		std::vector<unsigned char> old = changed( image, 0 );
		EXPECT_FALSE( old == frame( image, 0 ) ) << c.what;
		long captured = ZGLViewImage::captured, back = ZGLViewImage::drawnBack;
		EXPECT_TRUE( old == changed( image, 1 ) ) << c.what;
		EXPECT_EQ( captured + 1, ZGLViewImage::captured ) << c.what;
		EXPECT_EQ( back, ZGLViewImage::drawnBack ) << c.what;
		frame( image, 1 ); // back to the first picture, afresh
		EXPECT_EQ( captured + 2, ZGLViewImage::captured ) << c.what;
	}
}

// No image is kept of a view a scissor box cuts, of a drawing in feedback
// mode, or while switched off; an image kept before is used again after.
TEST( ZGLViewImage, NothingIsKeptOfACutViewOrOutsideTheRenderMode ) {
	ZGLViewImage image;
	Frame frame;
	long captured = ZGLViewImage::captured;
	ASSERT_TRUE( testGLWindow( W, H ) ); // the scissor goes to an open window
	glEnable( GL_SCISSOR_TEST );
	glScissor( 0, 0, 200, H );
	frame( image, 1 );
	glDisable( GL_SCISSOR_TEST );
	EXPECT_FALSE( image.valid() );
	EXPECT_EQ( captured, ZGLViewImage::captured );

	frame( image, 1 );
	EXPECT_TRUE( image.valid() );
	FeedbackCounts sent = feedbackCounts( [&] { frame( image, 1 ); } );
	EXPECT_GE( sent.polygons, 3 ); // the background's quad (one or two) and the view's two
	EXPECT_EQ( 0, sent.pixels );
	EXPECT_TRUE( image.valid() );

	long back = ZGLViewImage::drawnBack;
	ZGLViewImage::enabled = 0;
	Frame other = frame;
	other.tint = 0.7f;
	other( image, 1 );
	ZGLViewImage::enabled = 1;
	EXPECT_EQ( back, ZGLViewImage::drawnBack );
	std::vector<unsigned char> old = frame( image, 0 );
	EXPECT_TRUE( old == frame( image, 1 ) );
	EXPECT_EQ( back + 1, ZGLViewImage::drawnBack );
	EXPECT_EQ( captured + 1, ZGLViewImage::captured );
}

// The rectangle of points through the matrices and viewport, worked out by
// hand: one unit a pixel from the lower left, widened by the margin, the far
// edges excluded, held to the viewport; unknown for a point not finite.
TEST( ZGLViewImage, BoundsCoverThePointsInWindowPixels ) {
	ASSERT_TRUE( testGLWindow( W, H ) );
	glMatrixMode( GL_PROJECTION );
	glOrtho( 0, W, 0, H, -1, 1 );
	glMatrixMode( GL_MODELVIEW );
	glTranslatef( 10, 0, 0 );
	ZGLViewImage::Bounds b;
	b.reset();
	b.add( 0.25f, 20.75f, 0 );
	b.add( 90.5f, 50.5f, 0.5f );
	int box[4];
	ASSERT_TRUE( b.box( 2, box ) );
	EXPECT_EQ( 8, box[0] );   // floor(10.25) - 2
	EXPECT_EQ( 18, box[1] );  // floor(20.75) - 2
	EXPECT_EQ( 104, box[2] ); // ceil(100.5) + 2 + 1
	EXPECT_EQ( 54, box[3] );  // ceil(50.5) + 2 + 1
	b.add( 700, -5, 0 );
	ASSERT_TRUE( b.box( 2, box ) );
	EXPECT_EQ( 0, box[1] );
	EXPECT_EQ( W, box[2] );
	b.add( NAN, 0, 0 );
	EXPECT_FALSE( b.box( 2, box ) );
	b.reset();
	EXPECT_FALSE( b.box( 2, box ) ); // no points
}

// ---------------------------------------------------------------- a layer

namespace {

const int LW = 160, LH = 120;

struct Scene {
	unsigned char colour = 200; // the layer's red (its key)
	double shift = 0;           // model-view x translation, pixels
	int under = 60;             // grey of the square beneath
	int box[4] = { 20, 15, 100, 80 };
	float normalZ = 1; // the current normal's z before the layer (not its key)
};

// The layer's image with the key of its last frame.
struct Layer {
	ZGLViewImage image;
	ZGLViewImage::Key last;
};

// The layer through its image: 1 when it was drawn (not put back).
int drawLayer( Layer& layer, const Scene& s ) {
	ZGLViewImage::Key key;
	ZGLViewImage::addState( key );
	ZGLViewImage::addBytes( key, &s.colour, 1 );
	bool again = key == layer.last;
	if ( !again ) {
		layer.last.swap( key );
		layer.image.clear();
	}
	if ( layer.image.draw( layer.last ) ) return 0;
	int box[4];
	if ( again ) layer.image.begin( layer.last, ZGLViewImage::visibleBox( box ) ? box : nullptr );
	glEnable( GL_BLEND );
	glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
	glEnable( GL_POINT_SMOOTH );
	glPointSize( 5.f );
	glColor4ub( s.colour, 90, 40, 200 );
	glBegin( GL_POINTS );
	for ( int i = 0; i < 60; i++ )
		glVertex2d( 10 + 2.37 * i, 10 + 1.61 * i );
	glEnd();
	// The layer leaves state of its own, as the plots' layer does: blending
	// off but its blend function, smoothing, a stipple pattern, the point
	// size and the colour it drew with (the frame sets them again before
	// the next layer).
	glDisable( GL_BLEND );
	glLineStipple( 2, 0x3333 );
	glLineWidth( 2.f );
	layer.image.end();
	return 1;
}

// One frame: black, the grey square, then the layer through its image.
// Returns the window's pixels; drew = whether the layer was drawn.
std::vector<unsigned char> layerFrame( Layer& layer, const Scene& s, int& drew ) {
	EXPECT_TRUE( testGLWindow( LW, LH ) );
	glMatrixMode( GL_PROJECTION );
	glOrtho( 0, LW, 0, LH, -1, 1 );
	glMatrixMode( GL_MODELVIEW );
	// Every frame starts from the same state, whatever a drawing before it
	// left (the views' drawing leaves blending on).
	glDisable( GL_BLEND );
	glDisable( GL_SCISSOR_TEST );
	glClearColor( 0, 0, 0, 1 );
	glClear( GL_COLOR_BUFFER_BIT );
	glEnable( GL_SCISSOR_TEST );
	glScissor( s.box[0], s.box[1], s.box[2], s.box[3] );
	glColor3ub( (GLubyte)s.under, (GLubyte)s.under, (GLubyte)s.under );
	glRectd( 0, 0, LW, LH );
	glColor3ub( 255, 255, 255 );
	glNormal3f( 0, 0, s.normalZ );
	glBlendFunc( GL_ONE, GL_ZERO );
	glDisable( GL_POINT_SMOOTH );
	glLineStipple( 1, 0xffff );
	glLineWidth( 1.f );
	glPointSize( 1.f );
	glPushMatrix();
	glTranslated( s.shift, 0, 0 );
	drew = drawLayer( layer, s );
	glPopMatrix();
	glDisable( GL_SCISSOR_TEST );
	return windowPixels( LW, LH, 4 );
}

// The frame with the layer drawn afresh, and the state it leaves.
std::vector<unsigned char> freshLayer( const Scene& s, Left* leaves = nullptr ) {
	ZGLViewImage::enabled = 0;
	Layer none;
	int drew = 0;
	std::vector<unsigned char> px = layerFrame( none, s, drew );
	if ( leaves ) *leaves = left();
	ZGLViewImage::enabled = 1;
	return px;
}

} // namespace

// Put back, the layer leaves the state its drawing leaves; the current
// normal it never set stays the one of its frame.
TEST( ZGLViewImage, ALayerIsTakenOnTheSecondEqualFramePutBackFromTheThird ) {
	Layer layer;
	Scene s;
	std::vector<unsigned char> expected = freshLayer( s );
	const int drawn[] = { 1, 1, 0, 0 };
	for ( int f = 0; f < 4; f++ ) {
		SCOPED_TRACE( f );
		s.normalZ = 1.f + f;
		Left leaves;
		freshLayer( s, &leaves );
		int drew = -1;
		std::vector<unsigned char> px = layerFrame( layer, s, drew );
		EXPECT_EQ( drawn[f], drew );
		EXPECT_TRUE( px == expected );
		EXPECT_TRUE( leaves == left() );
		EXPECT_EQ( s.normalZ, left().normal[2] );
	}
}

// Each change: the frame after it draws and shows the changed picture; the
// frames after that put the new image back (after one more frame when the
// key or state changed, at once when only the pixels beneath did).
TEST( ZGLViewImage, EveryInputOfALayerDrawsAfresh ) {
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
		Layer layer;
		Scene s;
		int drew = 0;
		for ( int f = 0; f < 3; f++ )
			layerFrame( layer, s, drew );
		ASSERT_EQ( 0, drew ) << "put back before the change";
		std::vector<unsigned char> before = freshLayer( s );
		c.change( s );
		std::vector<unsigned char> expected = freshLayer( s );
		EXPECT_FALSE( before == expected ) << "the change shows";
		for ( int f = 0; f < 3; f++ ) {
			SCOPED_TRACE( f );
			std::vector<unsigned char> px = layerFrame( layer, s, drew );
			EXPECT_EQ( c.frames[f], drew );
			EXPECT_TRUE( px == expected );
		}
	}
}

TEST( ZGLViewImage, OutsideTheRenderModeALayerIsAlwaysDrawn ) {
	Layer layer;
	Scene s;
	int drew = 0;
	for ( int f = 0; f < 3; f++ )
		layerFrame( layer, s, drew );
	ASSERT_EQ( 0, drew );
	std::vector<GLfloat> buf( 1 << 16 );
	glFeedbackBuffer( (GLsizei)buf.size(), GL_2D, buf.data() );
	glRenderMode( GL_FEEDBACK );
	EXPECT_EQ( 1, drawLayer( layer, s ) );
	glRenderMode( GL_RENDER );
	// The image is forgotten (the render mode is part of the key): the next
	// frames start over.
	layerFrame( layer, s, drew );
	EXPECT_EQ( 1, drew );
}
