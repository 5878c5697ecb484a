// zgllinestrip: a line strip thinned to the extremes of each pixel column
// (see zgllinestrip.h).
#include "zgllinestrip.h"

#include "zgltools.h"

#include <GL/gl.h>
#include <math.h>

// Read by begin() only, so changing it takes effect at the next strip; a strip already begun keeps
// the mode it started with.
int ZGLLineStrip::thinning = 1;

void ZGLLineStrip::begin( int wantThin ) {
	thin = wantThin && thinning;
	pending = 0;
	givenCount = sentCount = 0;
	if ( thin ) {
		GLint vp[4];
		// Matrix and viewport are read once per strip, so every vertex until end() is put into a
		// column through the state in force here, even if the matrices change in between.
		zglProjectionTimesModelView( m );
		glGetIntegerv( GL_VIEWPORT, vp );
		vpX = vp[0];
		vpW = vp[2];
	}
	if ( !sink ) glBegin( GL_LINE_STRIP );
}

void ZGLLineStrip::send( const V& v ) {
	if ( sink ) {
		sink->push_back( v.x );
		sink->push_back( v.y );
	} else {
		glVertex2d( v.x, v.y );
	}
	sentCount++;
}

void ZGLLineStrip::flush() {
	if ( pending == 1 ) {
		send( only );
	} else if ( pending == 2 ) {
		send( only );
		send( last );
	} else if ( pending > 2 ) {
		// loAt and hiAt keep arrival order, so the strip still runs the same way. For y values 3,
		// 1, 5 in one column, lo arrives second and hi third, so (…,1) is sent before (…,5).
		if ( loAt < hiAt ) {
			send( lo );
			send( hi );
		} else if ( hiAt < loAt ) {
			send( hi );
			send( lo );
		} else { // a flat column: its ends
			send( only );
			send( last );
		}
	}
	pending = 0;
}

void ZGLLineStrip::vertex( double x, double y ) {
	givenCount++;
	if ( !thin ) {
		send( V{ x, y } );
		return;
	}
	double cx = m[0] * x + m[4] * y + m[12];
	double cw = m[3] * x + m[7] * y + m[15];
	// Clip x over w gives normalised x in [-1, 1], which maps onto [vpX, vpX + vpW]. With vpX 0,
	// vpW 200 and cx/cw 0, wx is 100.
	double wx = vpX + ( cx / cw + 1.0 ) * 0.5 * vpW;
	// The 1e9 bound keeps floor(wx) within range of the cast to long long.
	if ( !isfinite( x ) || !isfinite( y ) || !isfinite( wx ) || fabs( wx ) > 1e9 ) {
		flush();
		send( V{ x, y } );
		return;
	}
	long long c = (long long)floor( wx );
	if ( pending && c != col ) flush();
	V v{ x, y };
	if ( !pending ) {
		col = c;
		only = lo = hi = v;
		loAt = hiAt = 0;
	} else {
		// The first lowest and the last highest: a flat column keeps its ends.
		if ( y < lo.y ) lo = v, loAt = pending;
		if ( y >= hi.y ) hi = v, hiAt = pending;
	}
	last = v;
	pending++;
}

void ZGLLineStrip::end() {
	if ( thin ) flush();
	if ( !sink ) glEnd();
}
