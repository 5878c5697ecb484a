// zgltools: drawing utilities (see zgltools.h).
//
// Sections: display lists, axes, vectors and arrows, cylinders and boxes,
// grids and patches, rectangles, colour.
#include "zgltools.h"

#include "zvec.h"

#include <GL/gl.h>

#include <math.h>

#include <vector>

// ==== drawing utilities ======================================================

namespace {

// Single-precision 2π for the float overloads, so their head angles and circle steps are computed
// in float.
const double kPi = 3.1415926539;      // π as the sphere grid uses it
const double kHalfPi = 1.57079632695; // π/2
const double kTwoPi = 6.2831853078;   // 2π in double precision
const float kTwoPiF = 6.2831855f;     // 2π in single precision

// Point j of ring i of the sphere grid of radius r with n rings and points.
DVec3 spherePoint( double r, int n, int i, int j ) {
	// Ring index wraps at n + 1 and point index at n, so j = n gives the same point as j = 0 and
	// each ring closes exactly. y runs from r (i = 0) to -r (i = n), and rho is the ring radius
	// r·sin(acos(y/r)); with n = 4 and i = 2, y = 0 and rho = r, the equator.
	i %= n + 1;
	j %= n;
	double y = r * cos( i * kPi / n );
	double rho = r * cos( kHalfPi - acos( y / r ) );
	double phi = (double)j / n * kTwoPi;
	return DVec3( rho * cos( phi ), y, rho * sin( phi ) );
}

// The normal is the position made unit length, which is the outward sphere normal only because
// spherePoint centres the sphere on the origin.
void sphereVertexWithNormal( const DVec3& p, double s, double t ) {
	DVec3 nrm = p;
	nrm.normalize();
	glNormal3d( nrm.x, nrm.y, nrm.z );
	glTexCoord2d( s, t );
	glVertex3d( p.x, p.y, p.z );
}

// The eight cube corners of edge s centred on the origin.
void cubeCorners( float s, float c[8][3] ) {
	// Corners 0 to 3 lie in the plane z = +s/2 and 4 to 7 in z = -s/2, each four going round from
	// (-,-) through (+,-) and (+,+) to (-,+); corner i + 4 sits directly below corner i. With s =
	// 2 the corners are at ±1.
	float h = s / 2;
	const float sign[8][3] = { { -1, -1, 1 },  { 1, -1, 1 },  { 1, 1, 1 },  { -1, 1, 1 },
	                           { -1, -1, -1 }, { 1, -1, -1 }, { 1, 1, -1 }, { -1, 1, -1 } };
	for ( int i = 0; i < 8; i++ )
		for ( int k = 0; k < 3; k++ )
			c[i][k] = sign[i][k] * h;
}

} // namespace

// ---- display lists ----------------------------------------------------------

int zglTexturedSphereList( double r, int n ) {
	int list = (int)glGenLists( 1 );
	glNewList( (GLuint)list, GL_COMPILE );
	if ( n > 0 ) {
		// One strip over all bands; each column k gives a vertex on ring b + 1, then one on ring
		// b. The s coordinate runs from 0 down to -1 around the sphere, and t is the ring
		// fraction.
		glBegin( GL_TRIANGLE_STRIP );
		for ( int b = 0; b <= n; b++ ) {
			for ( int k = 0; k <= n; k++ ) {
				sphereVertexWithNormal( spherePoint( r, n, b + 1, k ), -(double)k / n,
				                        (double)( b + 1 ) / n );
				sphereVertexWithNormal( spherePoint( r, n, b, k ), -(double)k / n, (double)b / n );
			}
		}
		glEnd();
	}
	glEndList();
	return list;
}

int zglWireSphereList( double r, int n ) {
	int list = (int)glGenLists( 1 );
	glNewList( (GLuint)list, GL_COMPILE );
	if ( n > 0 ) {
		glBegin( GL_LINE_STRIP );
		for ( int i = 0; i <= n; i++ ) {
			for ( int j = 0; j <= n; j++ ) {
				DVec3 a = spherePoint( r, n, i, j ), b = spherePoint( r, n, i + 1, j );
				glVertex3d( a.x, a.y, a.z );
				glVertex3d( b.x, b.y, b.z );
			}
		}
		glEnd();
	}
	glEndList();
	return list;
}

int zglCubeList( float s ) {
	// Each face lists four indices into the corner table from cubeCorners, and tex gives the
	// texture corner for the k-th vertex of each face.
	static const int faces[6][4] = { { 0, 1, 2, 3 }, { 7, 6, 5, 4 }, { 4, 0, 3, 7 },
	                                 { 1, 5, 6, 2 }, { 4, 5, 1, 0 }, { 3, 2, 6, 7 } };
	static const float normals[6][3] = { { 0, 0, -1 }, { 0, 0, 1 },  { -1, 0, 0 },
	                                     { 1, 0, 0 },  { 0, -1, 0 }, { 0, 1, 0 } };
	static const float tex[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
	float c[8][3];
	cubeCorners( s, c );
	int list = (int)glGenLists( 1 );
	// The vertex array is client state, which a display list does not record, so it is set up
	// outside the list and restored afterwards. While compiling, glArrayElement stores the
	// dereferenced values, so the list holds no reference to the local corner array c.
	glPushClientAttrib( GL_CLIENT_VERTEX_ARRAY_BIT );
	glEnableClientState( GL_VERTEX_ARRAY );
	glVertexPointer( 3, GL_FLOAT, 0, c );
	glNewList( (GLuint)list, GL_COMPILE );
	glBegin( GL_QUADS );
	for ( int f = 0; f < 6; f++ ) {
		glNormal3fv( normals[f] );
		for ( int k = 0; k < 4; k++ ) {
			glTexCoord2fv( tex[k] );
			glArrayElement( faces[f][k] );
		}
	}
	glEnd();
	glEndList();
	glPopClientAttrib();
	return list;
}

int zglWireCubeList( float s ) {
	float c[8][3];
	cubeCorners( s, c );
	int list = (int)glGenLists( 1 );
	glNewList( (GLuint)list, GL_COMPILE );
	// The top square (corners 0 to 3), then the bottom square (7 to 4), then four vertical edges
	// joining corner i to corner i + 4.
	glBegin( GL_LINE_LOOP );
	for ( int i : { 0, 1, 2, 3 } )
		glVertex3fv( c[i] );
	glEnd();
	glBegin( GL_LINE_LOOP );
	for ( int i : { 7, 6, 5, 4 } )
		glVertex3fv( c[i] );
	glEnd();
	glBegin( GL_LINES );
	for ( int i = 0; i < 4; i++ ) {
		glVertex3fv( c[i] );
		glVertex3fv( c[i + 4] );
	}
	glEnd();
	glEndList();
	return list;
}

int zglDiscList( int n, float r ) {
	int list = (int)glGenLists( 1 );
	glNewList( (GLuint)list, GL_COMPILE );
	if ( n > 0 ) {
		glBegin( GL_TRIANGLE_FAN );
		glNormal3f( 0.f, 0.f, 1.f );
		glTexCoord2f( 0.5f, 0.5f );
		glVertex2f( 0.f, 0.f );
		// The loop emits n + 1 rim points; the last one has an angle of about 2π and repeats the
		// first, which closes the fan. Texture coordinates map the disc onto the unit square, with
		// the centre at (0.5, 0.5).
		float a = 0.f, da = kTwoPiF / n;
		for ( int i = 0; i <= n; i++, a += da ) {
			float c = cosf( a ), s = sinf( a );
			glTexCoord2f( 0.5f * c + 0.5f, 0.5f * s + 0.5f );
			glVertex2f( r * c, r * s );
		}
		glEnd();
	}
	glEndList();
	return list;
}

// ---- axes -------------------------------------------------------------------

void zglDrawStandardAxis( float len ) {
	// Only the current colour needs saving, since the lines set it per axis; GL_CURRENT_BIT
	// restores it after glEnd.
	glPushAttrib( GL_CURRENT_BIT );
	glBegin( GL_LINES );
	glColor3ub( 255, 0, 0 );
	glVertex3f( 0.f, 0.f, 0.f );
	glVertex3f( len, 0.f, 0.f );
	glColor3ub( 0, 255, 0 );
	glVertex3f( 0.f, 0.f, 0.f );
	glVertex3f( 0.f, len, 0.f );
	glColor3ub( 0, 0, 255 );
	glVertex3f( 0.f, 0.f, 0.f );
	glVertex3f( 0.f, 0.f, len );
	glEnd();
	glPopAttrib();
}

void zglDrawPlanarAxis( float s ) {
	glBegin( GL_QUADS );
	// plane z = 0
	glColor3ub( 128, 128, 128 );
	glVertex3f( 0, 0, 0 );
	glColor3ub( 255, 128, 128 );
	glVertex3f( s, 0, 0 );
	glColor3ub( 255, 255, 128 );
	glVertex3f( s, s, 0 );
	glColor3ub( 128, 255, 128 );
	glVertex3f( 0, s, 0 );
	// plane y = 0
	glColor3ub( 128, 128, 128 );
	glVertex3f( 0, 0, 0 );
	glColor3ub( 255, 128, 128 );
	glVertex3f( s, 0, 0 );
	glColor3ub( 255, 128, 255 );
	glVertex3f( s, 0, s );
	glColor3ub( 128, 128, 255 );
	glVertex3f( 0, 0, s );
	// plane x = 0
	glColor3ub( 128, 128, 128 );
	glVertex3f( 0, 0, 0 );
	glColor3ub( 128, 255, 128 );
	glVertex3f( 0, s, 0 );
	glColor3ub( 128, 255, 255 );
	glVertex3f( 0, s, s );
	glColor3ub( 128, 128, 255 );
	glVertex3f( 0, 0, s );
	glEnd();
}

// ---- vectors and arrows -----------------------------------------------------

namespace {

void vertex( const FVec3& p ) {
	glVertex3f( p.x, p.y, p.z );
}
void vertex( const DVec3& p ) {
	glVertex3d( p.x, p.y, p.z );
}

// The two head strokes at the tip q of vector v (inside a GL_LINES pair).
template <class V, class T> void vectorHead( const V& q, const V& v, T headSize, T headAngle, T twoPi ) {
	// b points back from the tip. With headSize > 0 it is -headSize·v (headSize 0.1 on (10, 0, 0)
	// gives (-1, 0, 0)); with headSize < 0 it is v scaled to length |headSize| and still points
	// backwards, because headSize is negative. A zero vector leaves b zero, so both strokes
	// collapse onto the tip.
	if ( headSize == 0 ) return;
	T angle = headAngle / T( 360 ) * twoPi;
	auto r = rotate3D_3x3( V::ZAxis, angle );
	V b;
	if ( headSize > 0 )
		b = v * -headSize;
	else {
		T len = v.mag();
		b = len > 0 ? v * ( headSize / len ) : v * headSize;
	}
	// r turns b by the head angle about the z axis and its transpose turns it the other way, which
	// gives two strokes mirrored about the shaft. The vertices come in GL_LINES pairs, so the
	// caller must already be inside glBegin(GL_LINES).
	auto rt = r;
	rt.transpose();
	vertex( q );
	vertex( q + r.mul( b ) );
	vertex( q );
	vertex( q + rt.mul( b ) );
}

// The shaft and both head strokes share one GL_LINES block: two vertices for the shaft, and two
// pairs from vectorHead.
template <class V, class T> void drawVector( const V& p, const V& v, T headSize, T headAngle, T twoPi ) {
	V q = p + v;
	glBegin( GL_LINES );
	vertex( p );
	vertex( q );
	vectorHead( q, v, headSize, headAngle, twoPi );
	glEnd();
}

} // namespace

void zglDrawVector( float x, float y, float z, float dx, float dy, float dz, float headSize,
                    float headAngle ) {
	drawVector( FVec3( x, y, z ), FVec3( dx, dy, dz ), headSize, headAngle, kTwoPiF );
}

void zglDrawVector( double x, double y, double z, double dx, double dy, double dz, double headSize,
                    double headAngle ) {
	drawVector( DVec3( x, y, z ), DVec3( dx, dy, dz ), headSize, headAngle, kTwoPi );
}

void zglDrawVectorF3( float* p, float* v, float headSize, float headAngle ) {
	drawVector( FVec3( p[0], p[1], p[2] ), FVec3( v[0], v[1], v[2] ), headSize, headAngle, kTwoPiF );
}

void zglDrawVectorF2( float* p, float* v, float headSize, float headAngle ) {
	drawVector( FVec3( p[0], p[1], 0.f ), FVec3( v[0], v[1], 0.f ), headSize, headAngle, kTwoPiF );
}

// The shaft is drawn from the caller's arrays exactly, and the vector for the head is rebuilt as
// tip minus tail.
void zglDrawVectorF3Dst( float* p, float* q, float headSize, float headAngle ) {
	FVec3 tip( q[0], q[1], q[2] );
	FVec3 v = tip - FVec3( p[0], p[1], p[2] );
	glBegin( GL_LINES );
	glVertex3fv( p );
	glVertex3fv( q );
	vectorHead( tip, v, headSize, headAngle, kTwoPiF );
	glEnd();
}

// The 2-D form passes only x and y to glVertex2fv, so z is 0, matching the zero z used for the
// head.
void zglDrawVectorF2Dst( float* p, float* q, float headSize, float headAngle ) {
	FVec3 tip( q[0], q[1], 0.f );
	FVec3 v = tip - FVec3( p[0], p[1], 0.f );
	glBegin( GL_LINES );
	glVertex2fv( p );
	glVertex2fv( q );
	vectorHead( tip, v, headSize, headAngle, kTwoPiF );
	glEnd();
}

void zglDrawVectorDst( float x, float y, float z, float qx, float qy, float qz, float headSize,
                       float headAngle ) {
	float p[3] = { x, y, z }, q[3] = { qx, qy, qz };
	zglDrawVectorF3Dst( p, q, headSize, headAngle );
}

void zglArrow( float x0, float y0, float x1, float y1, float tail, float head, float width ) {
	FVec2 p0( x0, y0 ), p1( x1, y1 );
	FVec2 d = p1 - p0;
	float len = d.mag();
	// u is the unit direction and n the unit normal to its right. A zero-length arrow leaves both
	// as zero vectors, so every vertex lands on p0.
	FVec2 u = len > 0 ? d / len : d;
	FVec2 n( d.y, -d.x );
	float nl = n.mag();
	if ( nl > 0 ) n = n / nl;
	float s;
	// When tail plus head would not fit the length with some room to spare, the half width s
	// shrinks so that they take 90% of it. For example, tail 2, head 3, width 4 and length 10:
	// 5·4·1.1 = 22 > 10, so s = 0.9·10/5 = 1.8. A negative width makes the product negative, so
	// the other branch takes -width·len.
	if ( ( tail + head ) * width * 1.1f > len )
		s = 0.9f * len / ( tail + head );
	else
		s = width >= 0 ? width : -width * len;
	FVec2 hw = n * s;
	auto v2 = []( const FVec2& p ) { glVertex2f( p.x, p.y ); };

	FVec2 t = p0;
	// The tail is a four-sided fan that flares back from p0 to width ±a, where the shaft starts at
	// t. Values below 1 draw no tail, and the shaft then starts at p0.
	if ( tail >= 1 ) {
		float a = tail * s;
		t = p0 + u * a;
		glBegin( GL_TRIANGLE_FAN );
		v2( p0 );
		v2( p0 + u * a + n * a );
		v2( t + hw );
		v2( t - hw );
		v2( p0 + u * a - n * a );
		glEnd();
	}
	FVec2 k = p1;
	// The head is a fan from the tip p1 back to its base k, h = head·s behind the tip, spreading
	// ±h to the sides. Values below 1 draw no head, and the shaft then reaches p1.
	if ( head >= 1 ) {
		float h = head * s;
		FVec2 w = -u;
		k = p1 + w * h;
		glBegin( GL_TRIANGLE_FAN );
		v2( p1 );
		v2( p1 + w * h - n * h );
		v2( k - hw );
		v2( k + hw );
		v2( p1 + w * h + n * h );
		glEnd();
	}
	// The shaft quad joins the head base k to the tail end t at half width s.
	glBegin( GL_QUADS );
	v2( k + hw );
	v2( k - hw );
	v2( t - hw );
	v2( t + hw );
	glEnd();
}

// ---- cylinders and boxes ----------------------------------------------------

namespace {

// side, then the optional caps; sign +1 outwards, -1 inwards
void cylinder( float r0, float r1, float h, int n, int caps, float sign ) {
	// n + 1 pairs of vertices; the last pair repeats angle 0 up to float rounding and closes the
	// side. Each normal is horizontal, so a cone (r0 ≠ r1) is lit as though its sides were
	// vertical.
	if ( n <= 0 ) return;
	float da = kTwoPiF / n;
	glBegin( GL_QUAD_STRIP );
	float a = 0.f;
	for ( int i = 0; i <= n; i++, a += da ) {
		float c = cosf( a ), s = sinf( a );
		glNormal3f( sign * c, sign * s, 0.f );
		glVertex3f( r0 * c, r0 * s, 0.f );
		glVertex3f( r1 * c, r1 * s, h );
	}
	glEnd();
	// Both caps are fans around the axis at z = 0 and z = h with the same normal, (0, 0, -sign),
	// for both.
	if ( !caps ) return;
	const float rr[2] = { r0, r1 }, zz[2] = { 0.f, h };
	for ( int e = 0; e < 2; e++ ) {
		glBegin( GL_TRIANGLE_FAN );
		glNormal3f( 0.f, 0.f, -sign );
		glVertex3f( 0.f, 0.f, zz[e] );
		a = 0.f;
		for ( int i = 0; i <= n; i++, a += da )
			glVertex3f( rr[e] * cosf( a ), rr[e] * sinf( a ), zz[e] );
		glEnd();
	}
}

} // namespace

void zglCylinder( float r0, float r1, float h, int n, int caps ) {
	cylinder( r0, r1, h, n, caps, 1.f );
}

// Only the normals are negated; the vertex order is the same as in zglCylinder.
void zglInvCylinder( float r0, float r1, float h, int n, int caps ) {
	cylinder( r0, r1, h, n, caps, -1.f );
}

void zglCube( float s ) {
	zglRectPrism( s, s, s );
}

void zglRectPrism( float w, float h, float d ) {
	// A box centred on the origin, running from -w/2 to w/2 along x, and likewise for h along y
	// and d along z.
	float mn[3] = { -w / 2, -h / 2, -d / 2 }, mx[3] = { w / 2, h / 2, d / 2 };
	zglRectPrism( mn, mx );
}

void zglRectPrism( float* mn, float* mx ) {
	float X0 = mn[0], Y0 = mn[1], Z0 = mn[2], X1 = mx[0], Y1 = mx[1], Z1 = mx[2];
	auto face = []( const FVec3& nrm, float a[3], float b[3], float c[3], float d[3] ) {
		glNormal3f( nrm.x, nrm.y, nrm.z );
		glVertex3fv( a );
		glVertex3fv( b );
		glVertex3fv( c );
		glVertex3fv( d );
	};
	// Each corner's name gives, as 0 or 1, whether its x, y and z are taken from the low or the
	// high corner.
	float c000[3] = { X0, Y0, Z0 }, c100[3] = { X1, Y0, Z0 }, c110[3] = { X1, Y1, Z0 },
	      c010[3] = { X0, Y1, Z0 };
	float c001[3] = { X0, Y0, Z1 }, c101[3] = { X1, Y0, Z1 }, c111[3] = { X1, Y1, Z1 },
	      c011[3] = { X0, Y1, Z1 };
	glBegin( GL_QUADS );
	face( FVec3::ZAxis, c000, c100, c110, c010 );
	face( FVec3::ZAxisMinus, c101, c001, c011, c111 );
	face( FVec3::XAxisMinus, c000, c001, c011, c010 );
	face( FVec3::XAxis, c101, c100, c110, c111 );
	face( FVec3::YAxis, c111, c110, c010, c011 );
	face( FVec3::YAxisMinus, c001, c000, c100, c101 );
	glEnd();
}

// ---- grids and patches ------------------------------------------------------

namespace {

// The plane grid; xz puts the second coordinate into z.
void planeGrid( float x0, float y0, float x1, float y1, float step, int xz ) {
	// Written as !(step > 0), so a NaN step also returns early instead of looping forever.
	if ( !( step > 0 ) ) return;
	auto v = [xz]( float a, float b ) {
		if ( xz )
			glVertex3f( a, 0.f, b );
		else
			glVertex3f( a, b, 0.f );
	};
	glBegin( GL_LINES );
	// x accumulates step from x0, so the last line drawn in the loop can fall short of x1; the far
	// border is then added explicitly. For x0 = 0, x1 = 1 and step 0.3, lines are drawn at 0, 0.3,
	// 0.6, 0.9 and then 1. With x1 < x0 only the border lines are drawn.
	for ( float x = x0; x <= x1; x += step ) {
		v( x, y0 );
		v( x, y1 );
	}
	v( x1, y0 );
	v( x1, y1 );
	for ( float y = y0; y <= y1; y += step ) {
		v( x0, y );
		v( x1, y );
	}
	v( x0, y1 );
	v( x1, y1 );
	glEnd();
}

} // namespace

void zglDrawPlaneGridXY( float x0, float y0, float x1, float y1, float step ) {
	planeGrid( x0, y0, x1, y1, step, 0 );
}

void zglDrawPlaneGridXZ( float x0, float y0, float x1, float y1, float step ) {
	planeGrid( x0, y0, x1, y1, step, 1 );
}

void zglQuadPatch( float x, float y, float w, float h, int n ) {
	if ( n <= 0 ) return;
	// An (n + 1) × (n + 1) grid stored row by row: row i sets y and column j sets x.
	std::vector<float> verts( (size_t)( n + 1 ) * ( n + 1 ) * 3 );
	size_t k = 0;
	for ( int i = 0; i <= n; i++ ) {
		for ( int j = 0; j <= n; j++ ) {
			verts[k++] = x + j * w / n;
			verts[k++] = y + i * h / n;
			verts[k++] = 0.f;
		}
	}
	glPushAttrib( GL_ENABLE_BIT );
	glPushClientAttrib( GL_CLIENT_VERTEX_ARRAY_BIT );
	glEnableClientState( GL_VERTEX_ARRAY );
	glVertexPointer( 3, GL_FLOAT, 0, verts.data() );
	// Set before glBegin, this single normal applies to every quad. It stays as the current normal
	// afterwards, because GL_CURRENT_BIT is not pushed.
	glNormal3f( 0.f, 0.f, 1.f );
	glBegin( GL_QUADS );
	for ( int i = 0; i < n; i++ ) {
		for ( int j = 0; j < n; j++ ) {
			// Vertex g, its right neighbour, the one above that (g + n + 2) and the one above g (g
			// + n + 1) go counterclockwise and so face +z. With n = 2 the first quad is 0, 1, 4,
			// 3.
			int g = i * ( n + 1 ) + j;
			glArrayElement( g );
			glArrayElement( g + 1 );
			glArrayElement( g + n + 2 );
			glArrayElement( g + n + 1 );
		}
	}
	glEnd();
	glPopClientAttrib();
	glPopAttrib();
}

// ---- rectangles -------------------------------------------------------------

void zglTexRect( float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1 ) {
	// (s0, t0) goes with corner (x0, y0), and (s1, t1) with the opposite corner (x1, y1).
	glBegin( GL_QUADS );
	glTexCoord2f( s0, t0 );
	glVertex2f( x0, y0 );
	glTexCoord2f( s1, t0 );
	glVertex2f( x1, y0 );
	glTexCoord2f( s1, t1 );
	glVertex2f( x1, y1 );
	glTexCoord2f( s0, t1 );
	glVertex2f( x0, y1 );
	glEnd();
}

void zglRoundedRect( float x0, float y0, float x1, float y1, float r, int filled ) {
	float lx = fminf( x0, x1 ), hx = fmaxf( x0, x1 ), ly = fminf( y0, y1 ), hy = fmaxf( y0, y1 );
	// Arc centres inset by r, in order top right, top left, bottom left, bottom right. Corner c
	// covers angles from 90·c to 90·c + 90 degrees, so the arcs meet going counterclockwise.
	const float cx[4] = { hx - r, lx + r, lx + r, hx - r }, cy[4] = { hy - r, hy - r, ly + r, ly + r };
	if ( filled ) {
		glBegin( GL_TRIANGLE_FAN );
		glVertex2f( ( lx + hx ) / 2, ( ly + hy ) / 2 );
	} else
		glBegin( GL_LINE_LOOP );
	for ( int c = 0; c < 4; c++ ) {
		// Eight points per corner, the ends included, at steps of 90/7 degrees.
		for ( int k = 0; k <= 7; k++ ) {
			double a = ( 90.0 * c + k * 90.0 / 7 ) * kPi / 180.0;
			glVertex2f( cx[c] + r * (float)cos( a ), cy[c] + r * (float)sin( a ) );
		}
	}
	// Repeats the first rim point, the angle-0 point of corner 0, to close the fan; a line loop
	// closes by itself.
	if ( filled ) glVertex2f( hx, hy - r );
	glEnd();
}

// ---- colour -----------------------------------------------------------------

void zglColorI( int rgba ) {
	// The unsigned copy makes the right shifts logical, so a colour with red ≥ 128, which is a
	// negative int, still splits cleanly. For example, 0xFF000080 gives red 255, green 0, blue 0
	// and alpha 128, which turns blending on.
	unsigned int c = (unsigned int)rgba;
	GLubyte red = ( c >> 24 ) & 255, green = ( c >> 16 ) & 255, blue = ( c >> 8 ) & 255, alpha = c & 255;
	// The blend enable and blend function are left changed for whatever is drawn next.
	if ( alpha == 255 )
		glDisable( GL_BLEND );
	else {
		glEnable( GL_BLEND );
		glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
	}
	glColor4ub( red, green, blue, alpha );
}

void zglSetAlpha( float a ) {
	float c[4];
	// This reads the current colour back from GL, so like every glGet it must be called outside
	// glBegin/glEnd.
	glGetFloatv( GL_CURRENT_COLOR, c );
	c[3] = a;
	glColor4fv( c );
}

void zglScaleAlpha( float f ) {
	float c[4];
	glGetFloatv( GL_CURRENT_COLOR, c );
	c[3] *= f;
	glColor4fv( c );
}
