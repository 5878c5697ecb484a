// zgltools: projections and matrix stack (see zgltools.h). The drawing
// utilities are in zgltools_draw.cpp.
#include "zgltools.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <assert.h>
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

// ==== projections and matrix stack ===========================================

float zglModelViewStack[zglSTACK_SIZE][16];
float zglProjectionStack[zglSTACK_SIZE][16];
// zglStackTop counts the saved pairs; the pairs in use are 0 to zglStackTop - 1.
int zglStackTop = 0;

namespace {

// Viewport width and height.
void viewportSize( int& w, int& h ) {
	GLint vp[4];
	glGetIntegerv( GL_VIEWPORT, vp );
	w = vp[2];
	h = vp[3];
}

// The current matrices and viewport in the forms the GLU projections take.
struct GLState {
	GLdouble model[16];
	GLdouble proj[16];
	GLint viewport[4];
	GLState() {
		glGetDoublev( GL_MODELVIEW_MATRIX, model );
		glGetDoublev( GL_PROJECTION_MATRIX, proj );
		glGetIntegerv( GL_VIEWPORT, viewport );
	}
};

} // namespace

void zglMatrixFirstQuadrant() {
	glLoadIdentity();
	// The scale acts first: (1,1) becomes (2,2), then (1,1); (0,0) becomes (-1,-1). So the unit
	// square fills the viewport.
	glTranslatef( -1.f, -1.f, 0.f );
	glScalef( 2.f, 2.f, 1.f );
}

void zglMatrixInvertedFirstQuadrant() {
	glLoadIdentity();
	glTranslatef( -1.f, 1.f, 0.f );
	// Y is flipped: (0,0) maps to (-1,1), the top left, and (1,1) to (1,-1).
	glScalef( 2.f, -2.f, 1.f );
}

void zglMatrixFirstQuadrantAspectCorrect() {
	glLoadIdentity();
	glTranslatef( -1.f, -1.f, 0.f );
	int w, h;
	viewportSize( w, h );
	// With an empty viewport only the translation is kept.
	if ( w <= 0 || h <= 0 ) return;
	// For w 800 and h 400, x scales by 1 and y by 2, so one unit covers 400 pixels on both axes
	// and the unit square fills the shorter side.
	if ( w > h )
		glScalef( 2.f * h / w, 2.f, 1.f );
	else
		glScalef( 2.f, 2.f * w / h, 1.f );
}

void zglPixelMatrixFirstQuadrant() {
	glLoadIdentity();
	glTranslatef( -1.f, -1.f, 0.f );
	int w, h;
	viewportSize( w, h );
	// One unit per pixel: x from 0 to w maps onto -1 to 1.
	if ( w > 0 && h > 0 ) glScalef( 2.f / w, 2.f / h, 1.f );
}

void zglPixelMatrixInvertedFirstQuadrant() {
	glLoadIdentity();
	glTranslatef( -1.f, 1.f, 0.f );
	int w, h;
	viewportSize( w, h );
	if ( w > 0 && h > 0 ) glScalef( 2.f / w, -2.f / h, 1.f );
}

void zglProjectionIdentity() {
	glMatrixMode( GL_PROJECTION );
	glLoadIdentity();
	glMatrixMode( GL_MODELVIEW );
}

void zglProjectionTimesModelView( double out[16] ) {
	double mv[16], pr[16];
	glGetDoublev( GL_MODELVIEW_MATRIX, mv );
	glGetDoublev( GL_PROJECTION_MATRIX, pr );
	// Both matrices and the result are column major, so element (r, c) lies at c*4 + r, and out is
	// projection times model-view.
	for ( int c = 0; c < 4; c++ )
		for ( int r = 0; r < 4; r++ ) {
			double s = 0;
			for ( int k = 0; k < 4; k++ )
				s += pr[k * 4 + r] * mv[c * 4 + k];
			out[c * 4 + r] = s;
		}
}

float zglGetAspect() {
	int w, h;
	viewportSize( w, h );
	return (float)w / (float)h;
}

void zglPushBoth() {
	assert( zglStackTop < zglSTACK_SIZE );
	glGetFloatv( GL_MODELVIEW_MATRIX, zglModelViewStack[zglStackTop] );
	glGetFloatv( GL_PROJECTION_MATRIX, zglProjectionStack[zglStackTop] );
	// The matrices are copied as values into these arrays, not onto OpenGL's stacks, so the depth
	// is bounded by zglSTACK_SIZE alone.
	zglStackTop++;
}

void zglPopBoth() {
	assert( zglStackTop > 0 );
	zglStackTop--;
	glMatrixMode( GL_PROJECTION );
	// Identity times the stored matrix loads it. The function always ends in model-view mode,
	// whatever mode was current.
	glLoadIdentity();
	glMultMatrixf( zglProjectionStack[zglStackTop] );
	glMatrixMode( GL_MODELVIEW );
	glLoadIdentity();
	glMultMatrixf( zglModelViewStack[zglStackTop] );
}

void zglProjectWorldCoordsOnScreenPlane( float* world, float* window ) {
	GLState s;
	GLdouble x, y, z;
	gluProject( world[0], world[1], world[2], s.model, s.proj, s.viewport, &x, &y, &z );
	window[0] = (float)x;
	window[1] = (float)y;
	window[2] = (float)z;
}

void zglProjectWorldCoordsOnScreenPlane( double* world, double* window ) {
	GLState s;
	gluProject( world[0], world[1], world[2], s.model, s.proj, s.viewport, &window[0], &window[1],
	            &window[2] );
}

void zglProjectWorldCoordsVecOnScreenPlane( float* world, float* window, int n ) {
	GLState s;
	for ( int i = 0; i < n; i++ ) {
		GLdouble x, y, z;
		gluProject( world[3 * i], world[3 * i + 1], world[3 * i + 2], s.model, s.proj, s.viewport, &x, &y,
		            &z );
		window[3 * i] = (float)x;
		window[3 * i + 1] = (float)y;
		window[3 * i + 2] = (float)z;
	}
}

void zglProjectScreenCoordsOnWorldPlane( float* screen, float* planePoint, float* planeNormal, float* out ) {
	GLState s;
	GLdouble n[3], f[3];
	// Unprojecting at depths 0 and 1 gives points on the near and far planes; the line between
	// them is the ray under the pixel, and t solves (near + t·dir − point)·normal = 0.
	gluUnProject( screen[0], screen[1], 0.0, s.model, s.proj, s.viewport, &n[0], &n[1], &n[2] );
	gluUnProject( screen[0], screen[1], 1.0, s.model, s.proj, s.viewport, &f[0], &f[1], &f[2] );
	float nearP[3], dir[3];
	for ( int i = 0; i < 3; i++ ) {
		nearP[i] = (float)n[i];
		dir[i] = (float)f[i] - nearP[i];
	}
	float num = 0.f, denom = 0.f;
	for ( int i = 0; i < 3; i++ ) {
		num += ( planePoint[i] - nearP[i] ) * planeNormal[i];
		denom += planeNormal[i] * dir[i];
	}
	// clang-format off
	assert(fabs(denom) > FLT_EPSILON);
	// clang-format on
	float t = num / denom;
	for ( int i = 0; i < 3; i++ )
		out[i] = nearP[i] + dir[i] * t;
}

void zglPixelInWorldCoords( float& dx, float& dy ) {
	GLState s;
	GLdouble a[3], b[3];
	// The difference of the unprojections of window points (0,0) and (1,1) at depth 0 gives the
	// world size of one pixel on the near plane.
	gluUnProject( 0.0, 0.0, 0.0, s.model, s.proj, s.viewport, &a[0], &a[1], &a[2] );
	gluUnProject( 1.0, 1.0, 0.0, s.model, s.proj, s.viewport, &b[0], &b[1], &b[2] );
	dx = (float)b[0] - (float)a[0];
	dy = (float)b[1] - (float)a[1];
}

void zglCalcShadowMatrix( float* m, float* normal, float* point, float* light ) {
	float plane[4] = { normal[0], normal[1], normal[2],
	                   -( normal[0] * point[0] + normal[1] * point[1] + normal[2] * point[2] ) };
	float l[4] = { light[0], light[1], light[2], 1.f };
	// d = N·L − N·P = plane · (L, 1)
	float d = plane[0] * l[0] + plane[1] * l[1] + plane[2] * l[2] + plane[3];
	// m = d·I − L·planeᵀ, stored column major with row i and column j at 4j + i. It projects
	// points onto the plane along lines from the light point.
	for ( int j = 0; j < 4; j++ )
		for ( int i = 0; i < 4; i++ )
			m[4 * j + i] = ( i == j ? d : 0.f ) - l[i] * plane[j];
}

void zglShadowMatrix( float* normal, float* point, float* light ) {
	float m[16];
	zglCalcShadowMatrix( m, normal, point, light );
	glMultMatrixf( m );
}

char* zglMatrixToString( int which ) {
	// The static buffer is shared: each call overwrites the text an earlier call returned.
	static char buffer[zglMATRIX_STRING_SIZE];
	buffer[0] = 0;
	if ( which != GL_MODELVIEW_MATRIX && which != GL_PROJECTION_MATRIX && which != GL_TEXTURE_MATRIX ) {
		snprintf( buffer, sizeof( buffer ), "invalid matrix type\n" );
		return buffer;
	}
	float m[16];
	glGetFloatv( (GLenum)which, m );
	size_t len = 0;
	// Column major storage is printed one row per line (m[i], m[4+i], …), so the matrix reads as
	// written in math.
	for ( int i = 0; i < 4 && len < sizeof( buffer ) - 1; i++ ) {
		int k = snprintf( buffer + len, sizeof( buffer ) - len, "%5.2f\t%5.2f\t%5.2f\t%5.2f\n", m[i],
		                  m[4 + i], m[8 + i], m[12 + i] );
		if ( k < 0 ) break;
		// snprintf returns the length it wanted, so after truncation len passes sizeof(buffer) - 1
		// and the loop stops.
		len += (size_t)k;
	}
	return buffer;
}
