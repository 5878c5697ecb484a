// Drawing utilities in a real context (virtual X server): what each function
// emits is captured with OpenGL's feedback mode and compared with the
// geometry it promises; packed colours and alpha are read back from the
// current state.
#include "zgltools.h"

#include "glwindow.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <math.h>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace {

// A point as x, y, z, in world coordinates once read back from feedback.
typedef std::array<float, 3> P3;

// Lines and triangles (polygons) emitted by draw, in world coordinates.
struct Emitted {
	// Each entry is one segment's two endpoints, in the order feedback reports them, so a line
	// loop of four edges gives four entries.
	std::vector<std::array<P3, 2>> lines;
	std::vector<std::vector<P3>> polygons;
	// Kept parallel to lines: entry i is the colour of segment i's first vertex.
	std::vector<std::array<float, 4>> lineColours; // colour of each line's first vertex
};

// World x in ±320, y in ±240, z in ±100 map one to one onto the feedback's
// window coordinates (z through the depth).
Emitted capture( const std::function<void()>& draw ) {
	// A 640 × 480 viewport matches the 640 × 480 ortho box below, so one world unit is one window
	// unit in x and y.
	EXPECT_TRUE( testGLWindow( 640, 480 ) );
	glMatrixMode( GL_PROJECTION );
	// Near 100 and far −100 make the depth (z / 100 + 1) / 2; a world z of 50 lands at depth 0.75,
	// which the vertex reader turns back into 50.
	glOrtho( -320, 320, -240, 240, 100, -100 );
	glMatrixMode( GL_MODELVIEW );
	// GL_3D_COLOR takes 7 floats per vertex, so a triangle costs 1 + 1 + 21 = 23 floats and 2^18
	// floats hold over 11000 of them.
	std::vector<GLfloat> buf( 1 << 18 );
	glFeedbackBuffer( (GLsizei)buf.size(), GL_3D_COLOR, buf.data() );
	// The buffer must be set before entering feedback mode; from here on primitives are recorded,
	// not rasterised.
	glRenderMode( GL_FEEDBACK );
	draw();
	// Leaving feedback mode returns the number of floats written, or a negative count if the
	// buffer overflowed.
	GLint n = glRenderMode( GL_RENDER );
	EXPECT_GE( n, 0 ) << "feedback buffer overflow";
	Emitted e;
	// Reads one 7-float vertex at i and advances i past it: window x 420 becomes world 100, window
	// y 240 becomes 0, and depth 0.75 becomes z 50.
	auto vertex = [&]( int& i, std::array<float, 4>* colour ) {
		P3 p = { buf[i] - 320.f, buf[i + 1] - 240.f, ( 2.f * buf[i + 2] - 1.f ) * 100.f };
		if ( colour ) *colour = { buf[i + 3], buf[i + 4], buf[i + 5], buf[i + 6] };
		i += 7;
		return p;
	};
	for ( int i = 0; i < n; ) {
		// Tokens are stored as floats in the buffer, so they are cast back to compare with the GL
		// enums.
		int token = (int)buf[i++];
		// A reset token marks the first segment after a stipple reset; both kinds carry exactly
		// two vertices.
		if ( token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN ) {
			std::array<float, 4> c;
			// The initialisers run in order, so a is the first vertex; the second's colour is
			// skipped but its floats are still consumed.
			P3 a = vertex( i, &c ), b = vertex( i, nullptr );
			e.lines.push_back( { a, b } );
			e.lineColours.push_back( c );
		} else if ( token == GL_POLYGON_TOKEN ) {
			// A polygon token is followed by its vertex count, then that many vertices.
			int k = (int)buf[i++];
			std::vector<P3> poly;
			for ( int j = 0; j < k; j++ )
				poly.push_back( vertex( i, nullptr ) );
			e.polygons.push_back( poly );
		} else if ( token == GL_POINT_TOKEN ) {
			// Points are not recorded, but their vertex is read so i stays aligned on the next
			// token.
			vertex( i, nullptr );
		} else if ( token == GL_PASS_THROUGH_TOKEN ) {
			// A pass-through token carries one value.
			i++;
		} else {
			// Any other token has a layout this parser does not know, so reading stops rather than
			// misreading the rest.
			ADD_FAILURE() << "unexpected feedback token " << token;
			break;
		}
	}
	return e;
}

float dist( const P3& a, const P3& b ) {
	return sqrtf( ( a[0] - b[0] ) * ( a[0] - b[0] ) + ( a[1] - b[1] ) * ( a[1] - b[1] ) +
	              ( a[2] - b[2] ) * ( a[2] - b[2] ) );
}

bool near( const P3& a, const P3& b, float tol = 1e-3f ) {
	return dist( a, b ) <= tol;
}

// Every vertex of every polygon.
std::vector<P3> polygonVertices( const Emitted& e ) {
	std::vector<P3> v;
	for ( auto& p : e.polygons )
		v.insert( v.end(), p.begin(), p.end() );
	return v;
}

// Lowest and highest coordinates of a set of points.
void bounds( const std::vector<P3>& pts, P3& lo, P3& hi ) {
	// at(0) throws std::out_of_range on an empty set instead of reading past the end.
	lo = hi = pts.at( 0 );
	for ( const P3& p : pts )
		for ( int k = 0; k < 3; k++ ) {
			lo[k] = std::min( lo[k], p[k] );
			hi[k] = std::max( hi[k], p[k] );
		}
}

} // namespace

TEST( ZGLDraw, ADiscIsAFanFromTheCentreAroundTheRim ) {
	// A context must exist before the display list is compiled.
	ASSERT_TRUE( testGLWindow() );
	int list = zglDiscList( 4, 100.f );
	// A list name of 0 means no list was made.
	ASSERT_NE( 0, list );
	Emitted e = capture( [&] { glCallList( (GLuint)list ); } );
	glDeleteLists( (GLuint)list, 1 );
	// The centre and five rim points, the last equal to the first: four triangles.
	ASSERT_EQ( 4u, e.polygons.size() );
	// With four segments the rim points sit at 0°, 90°, 180° and 270° on radius 100; the fifth
	// repeats the first to close the fan.
	const P3 rim[5] = { { 100, 0, 0 }, { 0, 100, 0 }, { -100, 0, 0 }, { 0, -100, 0 }, { 100, 0, 0 } };
	for ( int t = 0; t < 4; t++ ) {
		ASSERT_EQ( 3u, e.polygons[t].size() );
		EXPECT_TRUE( near( P3{ 0, 0, 0 }, e.polygons[t][0] ) ) << t;
		// Rim points come from float trigonometry, so 100 · cos 90° is not exactly 0 and a looser
		// tolerance is used.
		EXPECT_TRUE( near( rim[t], e.polygons[t][1], 1e-2f ) ) << t;
		EXPECT_TRUE( near( rim[t + 1], e.polygons[t][2], 1e-2f ) ) << t;
	}
}

TEST( ZGLDraw, VectorsDrawAShaftAndTwoHeadStrokes ) {
	// Tail (10, 20, 0) plus vector (100, 0, 0) puts the tip at (110, 20, 0) with length 100.
	const float tail[3] = { 10, 20, 0 }, vec[3] = { 100, 0, 0 };
	const P3 tip = { 110, 20, 0 };
	// Each form draws the same vector through one overload; the name labels failures.
	struct Form {
		const char* name;
		std::function<void( float headSize, float headAngle )> draw;
	} forms[] = {
	    { "float", [&]( float s, float a ) { zglDrawVector( 10.f, 20.f, 0.f, 100.f, 0.f, 0.f, s, a ); } },
	    { "double",
	      [&]( float s, float a ) {
		      zglDrawVector( 10.0, 20.0, 0.0, 100.0, 0.0, 0.0, (double)s, (double)a );
	      } },
	    { "F3",
	      [&]( float s, float a ) {
		      float p[3] = { tail[0], tail[1], tail[2] }, v[3] = { vec[0], vec[1], vec[2] };
		      zglDrawVectorF3( p, v, s, a );
	      } },
	    { "F2",
	      [&]( float s, float a ) {
		      float p[2] = { tail[0], tail[1] }, v[2] = { vec[0], vec[1] };
		      zglDrawVectorF2( p, v, s, a );
	      } },
	    { "F3Dst",
	      [&]( float s, float a ) {
		      // The Dst forms take the tail and the tip instead of the tail and the vector.
		      float p[3] = { 10, 20, 0 }, q[3] = { 110, 20, 0 };
		      zglDrawVectorF3Dst( p, q, s, a );
	      } },
	    { "F2Dst",
	      [&]( float s, float a ) {
		      float p[2] = { 10, 20 }, q[2] = { 110, 20 };
		      zglDrawVectorF2Dst( p, q, s, a );
	      } },
	    { "Dst", [&]( float s, float a ) { zglDrawVectorDst( 10, 20, 0, 110, 20, 0, s, a ); } },
	};
	// cos 30° ≈ 0.866 and sin 30° = 0.5 give the strokes' back and side offsets.
	const float c30 = cosf( 30.f / 180.f * 3.14159265f ), s30 = 0.5f;
	for ( auto& f : forms ) {
		// No head: the shaft alone.
		Emitted e = capture( [&] { f.draw( 0.f, 30.f ); } );
		ASSERT_EQ( 1u, e.lines.size() ) << f.name;
		EXPECT_TRUE( near( P3{ 10, 20, 0 }, e.lines[0][0] ) ) << f.name;
		EXPECT_TRUE( near( tip, e.lines[0][1] ) ) << f.name;

		// Head size 0.2: strokes a fifth of the vector, 30 degrees either side of the back direction.
		e = capture( [&] { f.draw( 0.2f, 30.f ); } );
		// The shaft comes first, then the two head strokes.
		ASSERT_EQ( 3u, e.lines.size() ) << f.name;
		for ( int k = 1; k < 3; k++ ) {
			EXPECT_TRUE( near( tip, e.lines[k][0] ) ) << f.name;
			// 0.2 × length 100 = 20.
			EXPECT_NEAR( 20.f, dist( e.lines[k][0], e.lines[k][1] ), 1e-3 ) << f.name;
		}
		// Each stroke ends at tip − 20 · (cos 30°, ±sin 30°): (110 − 17.32, 20 − 10) = (92.68, 10)
		// and (92.68, 30).
		EXPECT_TRUE( near( P3{ 110 - 20 * c30, 20 - 20 * s30, 0 }, e.lines[1][1], 1e-2f ) ) << f.name;
		EXPECT_TRUE( near( P3{ 110 - 20 * c30, 20 + 20 * s30, 0 }, e.lines[2][1], 1e-2f ) ) << f.name;

		// Head size −5: strokes 5 long whatever the vector's length.
		e = capture( [&] { f.draw( -5.f, 30.f ); } );
		ASSERT_EQ( 3u, e.lines.size() ) << f.name;
		// A negative head size gives an absolute length: |−5| = 5 regardless of the 100-long
		// vector.
		EXPECT_NEAR( 5.f, dist( e.lines[1][0], e.lines[1][1] ), 1e-3 ) << f.name;
		EXPECT_NEAR( 5.f, dist( e.lines[2][0], e.lines[2][1] ), 1e-3 ) << f.name;
	}
	// A zero vector with a negative head size keeps its zero strokes.
	Emitted e = capture( [] { zglDrawVector( 1.f, 1.f, 0.f, 0.f, 0.f, 0.f, -5.f, 30.f ); } );
	// Every segment's far end, shaft included, must stay at the tail (1, 1, 0); no count is
	// required here.
	for ( auto& l : e.lines )
		EXPECT_TRUE( near( P3{ 1, 1, 0 }, l[1] ) );
}

TEST( ZGLDraw, ArrowsSizeTheirTailHeadAndShaftByTheUnit ) {
	struct {
		float tail, head, width;
		// Expected triangle count; the third case drops the 3-triangle tail fan.
		size_t triangles; // tail fan 3, head fan 3, shaft 2
		float halfHeight; // largest |y| reached (the head's barbs)
		float shaftHalf;  // the shaft's half width
		float headStart;  // x where the head begins
	} cases[] = {
	    { 2, 3, 1, 8, 3, 1, 7 },          // unit 1: 5 × 1 × 1.1 is not above 10
	    { 2, 3, 3, 8, 5.4f, 1.8f, 4.6f }, // unit 0.9 · 10 / 5 = 1.8
	    { 0.5f, 3, 1, 5, 3, 1, 7 },       // no tail fan below 1
	    { 2, 3, -0.1f, 8, 3, 1, 7 },      // a negative width is a fraction of the length
	};
	// Each arrow runs from (0, 0) to (10, 0), length 10.
	for ( auto& c : cases ) {
		Emitted e = capture( [&] { zglArrow( 0, 0, 10, 0, c.tail, c.head, c.width ); } );
		EXPECT_EQ( c.triangles, e.polygons.size() ) << c.width;
		std::vector<P3> v = polygonVertices( e );
		ASSERT_FALSE( v.empty() );
		P3 lo, hi;
		bounds( v, lo, hi );
		// The whole arrow stays between its two endpoints in x.
		EXPECT_NEAR( 0.f, lo[0], 1e-3 );
		EXPECT_NEAR( 10.f, hi[0], 1e-3 );
		// The arrow is symmetric about y = 0.
		EXPECT_NEAR( c.halfHeight, hi[1], 1e-3 ) << c.width;
		EXPECT_NEAR( -c.halfHeight, lo[1], 1e-3 ) << c.width;
		// The shaft is the last quad: K ± hw, T ∓ hw.
		std::vector<P3> shaft;
		// The last two triangles are the shaft's quad.
		for ( size_t t = e.polygons.size() - 2; t < e.polygons.size(); t++ )
			shaft.insert( shaft.end(), e.polygons[t].begin(), e.polygons[t].end() );
		bounds( shaft, lo, hi );
		// In the second case every size is scaled by 1.8: the head's 3 becomes barbs at ±5.4 and a
		// head starting at 10 − 5.4 = 4.6, and the shaft half width is 1.8.
		EXPECT_NEAR( c.shaftHalf, hi[1], 1e-3 ) << c.width;
		EXPECT_NEAR( c.headStart, hi[0], 1e-3 ) << c.width;
	}
}

TEST( ZGLDraw, PlaneGridsDrawEveryStepAndTheirFarBordersAgain ) {
	Emitted e = capture( [] { zglDrawPlaneGridXY( 0, 0, 100, 100, 50 ); } );
	// Vertical lines at x = 0, 50, 100 then x = 100 once more, then horizontal lines at y = 0, 50,
	// 100 then y = 100 once more.
	const float expected[][4] = { { 0, 0, 0, 100 },     { 50, 0, 50, 100 },  { 100, 0, 100, 100 },
	                              { 100, 0, 100, 100 }, { 0, 0, 100, 0 },    { 0, 50, 100, 50 },
	                              { 0, 100, 100, 100 }, { 0, 100, 100, 100 } };
	// Three steps per direction plus the repeated far border: (3 + 1) × 2 = 8.
	ASSERT_EQ( 8u, e.lines.size() );
	for ( int i = 0; i < 8; i++ ) {
		EXPECT_TRUE( near( P3{ expected[i][0], expected[i][1], 0 }, e.lines[i][0] ) ) << i;
		EXPECT_TRUE( near( P3{ expected[i][2], expected[i][3], 0 }, e.lines[i][1] ) ) << i;
	}
	// The same in the plane y = 0 with the second coordinate as z.
	e = capture( [] { zglDrawPlaneGridXZ( 0, 0, 50, 50, 25 ); } );
	const float xz[][4] = { { 0, 0, 0, 50 }, { 25, 0, 25, 50 }, { 50, 0, 50, 50 }, { 50, 0, 50, 50 },
	                        { 0, 0, 50, 0 }, { 0, 25, 50, 25 }, { 0, 50, 50, 50 }, { 0, 50, 50, 50 } };
	ASSERT_EQ( 8u, e.lines.size() );
	for ( int i = 0; i < 8; i++ ) {
		// z comes back through the depth value, so a looser tolerance than in x and y is used.
		EXPECT_TRUE( near( P3{ xz[i][0], 0, xz[i][1] }, e.lines[i][0], 2e-2f ) ) << i;
		EXPECT_TRUE( near( P3{ xz[i][2], 0, xz[i][3] }, e.lines[i][1], 2e-2f ) ) << i;
	}
	// A step of 0 or less (or not a number) draws nothing instead of never ending.
	for ( float step : { 0.f, -1.f, NAN } ) {
		EXPECT_TRUE( capture( [&] { zglDrawPlaneGridXY( 0, 0, 1, 1, step ); } ).lines.empty() ) << step;
		EXPECT_TRUE( capture( [&] { zglDrawPlaneGridXZ( 0, 0, 1, 1, step ); } ).lines.empty() ) << step;
	}
}

TEST( ZGLDraw, BoxesCylindersPatchesAndSpheres ) {
	struct {
		const char* name;
		std::function<void()> draw;
		// Expected triangle count; lo and hi are the expected bounding box corners.
		size_t triangles;
		P3 lo, hi;
	} cases[] = {
	    { "cube", [] { zglCube( 20 ); }, 12, { -10, -10, -10 }, { 10, 10, 10 } },
	    { "prism", [] { zglRectPrism( 20, 40, 60 ); }, 12, { -10, -20, -30 }, { 10, 20, 30 } },
	    { "prism by corners",
	      [] {
		      float mn[3] = { 1, 2, 3 }, mx[3] = { 4, 6, 8 };
		      zglRectPrism( mn, mx );
	      },
	      12,
	      { 1, 2, 3 },
	      { 4, 6, 8 } },
	    { "patch", [] { zglQuadPatch( 10, 20, 30, 40, 3 ); }, 18, { 10, 20, 0 }, { 40, 60, 0 } },
	    { "cylinder with caps", [] { zglCylinder( 10, 5, 30, 4, 1 ); }, 16, { -10, -10, 0 }, { 10, 10, 30 } },
	    { "inverted cylinder",
	      [] { zglInvCylinder( 10, 10, 30, 4, 0 ); },
	      8,
	      { -10, -10, 0 },
	      { 10, 10, 30 } },
	    { "cube list",
	      [] {
		      // The list is compiled inside the capture, after capture has set up the window.
		      int l = zglCubeList( 20 );
		      glCallList( (GLuint)l );
		      glDeleteLists( (GLuint)l, 1 );
	      },
	      12,
	      { -10, -10, -10 },
	      { 10, 10, 10 } },
	};
	for ( auto& c : cases ) {
		Emitted e = capture( c.draw );
		EXPECT_EQ( c.triangles, e.polygons.size() ) << c.name;
		std::vector<P3> v = polygonVertices( e );
		ASSERT_FALSE( v.empty() ) << c.name;
		P3 lo, hi;
		bounds( v, lo, hi );
		for ( int k = 0; k < 3; k++ ) {
			EXPECT_NEAR( c.lo[k], lo[k], 2e-2 ) << c.name << " " << k;
			EXPECT_NEAR( c.hi[k], hi[k], 2e-2 ) << c.name << " " << k;
		}
	}
	// The wire cube, drawn (feedback mode of the software renderer mishandles
	// consecutive line loops in a list): seen along z, its two loops are the
	// square's outline, and its inside stays dark.
	ASSERT_TRUE( testGLWindow() );
	glMatrixMode( GL_PROJECTION );
	// One unit per pixel across the 640 × 480 window.
	glOrtho( 0, 640, 0, 480, -1000, 1000 );
	glMatrixMode( GL_MODELVIEW );
	// The half-pixel offset puts the cube's edges at ±100 on pixel centres: columns 220 and 420,
	// rows 140 and 340.
	glTranslatef( 320.5f, 240.5f, 0.f );
	int wire = zglWireCubeList( 200 );
	glClearColor( 0, 0, 0, 1 );
	glClear( GL_COLOR_BUFFER_BIT );
	glColor3f( 1, 1, 1 );
	glCallList( (GLuint)wire );
	// Waits for drawing to finish before the pixels are read.
	glFinish();
	glDeleteLists( (GLuint)wire, 1 );
	// Four points on the square's edges must be lit; the centre, an inside point and the column
	// just left of the left edge must stay black.
	const int pixels[][3] = { { 220, 240, 255 }, { 420, 300, 255 }, { 300, 140, 255 }, { 300, 340, 255 },
	                          { 320, 240, 0 },   { 250, 200, 0 },   { 219, 240, 0 } };
	for ( auto& p : pixels ) {
		unsigned char rgba[4];
		glReadPixels( p[0], p[1], 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba );
		// Only red is compared: white lines give 255 and the black clear gives 0.
		EXPECT_EQ( p[2], rgba[0] ) << p[0] << "," << p[1];
	}
	Emitted e;
	// Spheres: every vertex lies on the sphere.
	for ( int textured = 0; textured < 2; textured++ ) {
		int list = textured ? zglTexturedSphereList( 50, 8 ) : zglWireSphereList( 50, 8 );
		e = capture( [&] { glCallList( (GLuint)list ); } );
		glDeleteLists( (GLuint)list, 1 );
		std::vector<P3> v = polygonVertices( e );
		for ( auto& l : e.lines ) {
			v.push_back( l[0] );
			v.push_back( l[1] );
		}
		ASSERT_FALSE( v.empty() ) << textured;
		for ( auto& p : v )
			EXPECT_NEAR( 50.f, dist( P3{ 0, 0, 0 }, p ), 2e-2 ) << textured;
	}
}

TEST( ZGLDraw, RoundedRectanglesIgnoreTheCornerOrder ) {
	for ( int filled = 0; filled < 2; filled++ ) {
		// Opposite corners given in either order must produce the same primitives in the same
		// order.
		Emitted a = capture( [&] { zglRoundedRect( 0, 0, 100, 50, 10, filled ); } );
		Emitted b = capture( [&] { zglRoundedRect( 100, 50, 0, 0, 10, filled ); } );
		if ( filled ) {
			EXPECT_EQ( 32u, a.polygons.size() );
			ASSERT_EQ( a.polygons.size(), b.polygons.size() );
			for ( size_t i = 0; i < a.polygons.size(); i++ )
				for ( size_t k = 0; k < 3; k++ )
					EXPECT_TRUE( near( a.polygons[i][k], b.polygons[i][k] ) ) << i;
			P3 lo, hi;
			bounds( polygonVertices( a ), lo, hi );
			EXPECT_NEAR( 0.f, lo[0], 1e-3 );
			EXPECT_NEAR( 100.f, hi[0], 1e-3 );
			EXPECT_NEAR( 50.f, hi[1], 1e-3 );
		} else {
			EXPECT_EQ( 32u, a.lines.size() );
			ASSERT_EQ( a.lines.size(), b.lines.size() );
			for ( size_t i = 0; i < a.lines.size(); i++ )
				EXPECT_TRUE( near( a.lines[i][0], b.lines[i][0] ) ) << i;
			// the first arc starts at the right edge, 10 below the top
			EXPECT_TRUE( near( P3{ 100, 40, 0 }, a.lines[0][0] ) );
		}
	}
}

TEST( ZGLDraw, AxesKeepTheCurrentColour ) {
	Emitted e = capture( [] {
		glColor4f( 0.25f, 0.5f, 0.75f, 1.f );
		zglDrawStandardAxis( 30 );
	} );
	ASSERT_EQ( 3u, e.lines.size() );
	const P3 ends[3] = { { 30, 0, 0 }, { 0, 30, 0 }, { 0, 0, 30 } };
	for ( int i = 0; i < 3; i++ ) {
		EXPECT_TRUE( near( P3{ 0, 0, 0 }, e.lines[i][0], 2e-2f ) ) << i;
		EXPECT_TRUE( near( ends[i], e.lines[i][1], 2e-2f ) ) << i;
		for ( int k = 0; k < 3; k++ )
			EXPECT_FLOAT_EQ( k == i ? 1.f : 0.f, e.lineColours[i][k] ) << i;
	}
	float c[4];
	// After drawing, the current colour is again the one set before the axes.
	glGetFloatv( GL_CURRENT_COLOR, c );
	EXPECT_FLOAT_EQ( 0.25f, c[0] );
	EXPECT_FLOAT_EQ( 0.75f, c[2] );
	e = capture( [] { zglDrawPlanarAxis( 10 ); } );
	EXPECT_EQ( 6u, e.polygons.size() );
}

TEST( ZGLDraw, PackedColoursSetBlendingByTheirAlpha ) {
	ASSERT_TRUE( testGLWindow() );
	float c[4];
	// The packed form is red, green, blue, alpha from the high byte down; the cast is needed
	// because 0xFF0000FF exceeds int's range.
	zglColorI( (int)0xFF0000FFu );
	EXPECT_FALSE( glIsEnabled( GL_BLEND ) );
	glGetFloatv( GL_CURRENT_COLOR, c );
	EXPECT_FLOAT_EQ( 1.f, c[0] );
	EXPECT_FLOAT_EQ( 0.f, c[1] );
	EXPECT_FLOAT_EQ( 0.f, c[2] );
	EXPECT_FLOAT_EQ( 1.f, c[3] );

	// Alpha byte 0x80 = 128 is below opaque, so blending is switched on with the usual
	// source-alpha mix.
	zglColorI( 0x00FF0080 );
	EXPECT_TRUE( glIsEnabled( GL_BLEND ) );
	GLint src, dst;
	glGetIntegerv( GL_BLEND_SRC, &src );
	glGetIntegerv( GL_BLEND_DST, &dst );
	EXPECT_EQ( GL_SRC_ALPHA, src );
	EXPECT_EQ( GL_ONE_MINUS_SRC_ALPHA, dst );
	glGetFloatv( GL_CURRENT_COLOR, c );
	EXPECT_FLOAT_EQ( 0.f, c[0] );
	EXPECT_FLOAT_EQ( 1.f, c[1] );
	// 128 / 255 ≈ 0.502.
	EXPECT_NEAR( 128.f / 255.f, c[3], 1e-6 );

	// Replaces only alpha; green keeps its 1.
	zglSetAlpha( 0.5f );
	glGetFloatv( GL_CURRENT_COLOR, c );
	EXPECT_FLOAT_EQ( 0.5f, c[3] );
	EXPECT_FLOAT_EQ( 1.f, c[1] );
	// Multiplies the current alpha: 0.5 × 0.5 = 0.25.
	zglScaleAlpha( 0.5f );
	glGetFloatv( GL_CURRENT_COLOR, c );
	EXPECT_FLOAT_EQ( 0.25f, c[3] );
	// An opaque alpha of 0xFF switches blending off again.
	zglColorI( (int)0x102030FFu );
	EXPECT_FALSE( glIsEnabled( GL_BLEND ) );
}

TEST( ZGLDraw, TexturedRectanglesPlaceTheirCoordinatesAtTheCorners ) {
	ASSERT_TRUE( testGLWindow() );
	glMatrixMode( GL_PROJECTION );
	glOrtho( -320, 320, -240, 240, 100, -100 );
	glMatrixMode( GL_MODELVIEW );
	std::vector<GLfloat> buf( 4096 );
	// GL_3D_COLOR_TEXTURE takes 3 + 4 + 4 = 11 floats per vertex, with s and t at offsets 7 and 8.
	glFeedbackBuffer( (GLsizei)buf.size(), GL_3D_COLOR_TEXTURE, buf.data() );
	glRenderMode( GL_FEEDBACK );
	// Corners (0, 0) and (10, 20), with s from 0.25 to 0.75 and t from 0.5 to 1.
	zglTexRect( 0, 0, 10, 20, 0.25f, 0.5f, 0.75f, 1.f );
	GLint n = glRenderMode( GL_RENDER );
	// Every vertex (x, y) carries its texture coordinates: x 0 → s0, 10 → s1; y 0 → t0, 20 → t1.
	int vertices = 0;
	for ( int i = 0; i < n; ) {
		int token = (int)buf[i++];
		// The rectangle must arrive only as polygons; any other token stops the test here.
		ASSERT_EQ( GL_POLYGON_TOKEN, token );
		int k = (int)buf[i++];
		for ( int j = 0; j < k; j++, i += 11 ) {
			float x = buf[i] - 320.f, y = buf[i + 1] - 240.f, s = buf[i + 7], t = buf[i + 8];
			// Window x 320 minus 320 is exactly 0, so the exact comparison picks the corner's
			// side.
			EXPECT_FLOAT_EQ( x == 0 ? 0.25f : 0.75f, s ) << x;
			EXPECT_FLOAT_EQ( y == 0 ? 0.5f : 1.f, t ) << y;
			vertices++;
		}
	}
	// Two triangles of three vertices each.
	EXPECT_EQ( 6, vertices );
}
