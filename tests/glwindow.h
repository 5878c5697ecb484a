// A window with a current OpenGL context for the drawing tests (run under a
// virtual X server). The first call opens it; every call resets the state the
// tests rely on: both matrices the identity, the mode GL_MODELVIEW, and the
// viewport at its origin with the given size.
#ifndef GLWINDOW_H
#define GLWINDOW_H

#include "glfw2_adapter.h"

#include <GL/gl.h>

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

#endif
