// zgllinestrip: a line strip thinned to the extremes of each pixel column
// (see zgllinestrip.h).
#include "zgllinestrip.h"

#include <GL/gl.h>
#include <math.h>

int ZGLLineStrip::thinning = 1;

void ZGLLineStrip::begin( int wantThin ) {
	thin = wantThin && thinning;
	pending = 0;
	givenCount = sentCount = 0;
	if ( thin ) {
		double mv[16], pr[16];
		GLint vp[4];
		glGetDoublev( GL_MODELVIEW_MATRIX, mv );
		glGetDoublev( GL_PROJECTION_MATRIX, pr );
		glGetIntegerv( GL_VIEWPORT, vp );
		for ( int c = 0; c < 4; c++ )
			for ( int r = 0; r < 4; r++ ) {
				double s = 0;
				for ( int k = 0; k < 4; k++ )
					s += pr[k * 4 + r] * mv[c * 4 + k];
				m[c * 4 + r] = s;
			}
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
	double wx = vpX + ( cx / cw + 1.0 ) * 0.5 * vpW;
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
