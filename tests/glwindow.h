// A window with a current OpenGL context for the drawing tests (run under a
// virtual X server). The first call opens it; every call resets the state the
// tests rely on: both matrices the identity, the mode GL_MODELVIEW, and the
// viewport at its origin with the given size. windowPixels reads what was
// drawn; feedbackCounts counts what a drawing sends, in feedback mode.
#ifndef GLWINDOW_H
#define GLWINDOW_H

#include "glfw2_adapter.h"

#include <GL/gl.h>

#include <stddef.h>

#include <vector>

// 1 when a context is current.
inline int testGLWindow( int viewportW = 640, int viewportH = 480 ) {
	static int open = 0;
	if ( !open ) {
		if ( !glfw2Init() ) return 0;
		if ( !glfw2OpenWindow( 640, 480, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW ) ) return 0;
		open = 1;
	}
	glViewport( 0, 0, viewportW, viewportH );
	glMatrixMode( GL_PROJECTION );
	glLoadIdentity();
	glMatrixMode( GL_MODELVIEW );
	glLoadIdentity();
	return 1;
}

// One pixel of the frame buffer, window coordinates from the bottom left.
struct Pixel {
	int r, g, b;
};

inline Pixel probe( int x, int y ) {
	unsigned char px[4];
	glPixelStorei( GL_PACK_ALIGNMENT, 1 );
	glReadPixels( x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px );
	return { px[0], px[1], px[2] };
}

// The pixels of the window's lower-left w x h once the drawing is done, rows
// from the bottom, packed: 3 bytes (RGB) or 4 (RGBA) each.
inline std::vector<unsigned char> windowPixels( int w, int h, int channels = 3 ) {
	glFinish();
	std::vector<unsigned char> px( (size_t)w * h * channels );
	glPixelStorei( GL_PACK_ALIGNMENT, 1 );
	glReadPixels( 0, 0, w, h, channels == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, px.data() );
	return px;
}

// What a drawing sent, counted in OpenGL's feedback mode (GL_2D vertices):
// polygons, line segments and draw-pixel records (an image drawn by
// glDrawPixels).
struct FeedbackCounts {
	int n;        // floats written; below 0 when the buffer overflowed
	int polygons; // GL_POLYGON_TOKEN records
	int pixels;   // GL_DRAW_PIXEL_TOKEN records
	int lines;    // GL_LINE_TOKEN and GL_LINE_RESET_TOKEN records
};

template <typename Draw> FeedbackCounts feedbackCounts( Draw draw, int size = 1 << 20 ) {
	std::vector<GLfloat> buf( (size_t)size );
	glFeedbackBuffer( (GLsizei)buf.size(), GL_2D, buf.data() );
	glRenderMode( GL_FEEDBACK );
	draw();
	FeedbackCounts c = { glRenderMode( GL_RENDER ), 0, 0, 0 };
	for ( int i = 0; i < c.n; ) {
		int token = (int)buf[(size_t)i++];
		if ( token == GL_POLYGON_TOKEN ) {
			c.polygons++;
			i += 1 + 2 * (int)buf[(size_t)i];
		} else if ( token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN ) {
			c.lines++;
			i += 4;
		} else if ( token == GL_PASS_THROUGH_TOKEN ) {
			i += 1;
		} else { // a point, bitmap, draw-pixel or copy-pixel record: one vertex
			c.pixels += token == GL_DRAW_PIXEL_TOKEN;
			i += 2;
		}
	}
	return c;
}

#endif
