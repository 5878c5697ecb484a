// Projections and the matrix stack in a real context (virtual X server): the
// two-dimensional matrices map the corners they promise, the stack restores
// both matrices, points project and unproject, view rays meet planes where
// hand geometry says, and the shadow matrix flattens points onto the plane.
#include "zgltools.h"

#include "glwindow.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <string.h>

#include <string>

namespace {

// The window point of a world point through the current matrices.
void project( double x, double y, double z, double out[3] ) {
	// The matrices are read on each call, so the result follows whatever the caller last set.
	GLdouble model[16], proj[16];
	GLint vp[4];
	glGetDoublev( GL_MODELVIEW_MATRIX, model );
	glGetDoublev( GL_PROJECTION_MATRIX, proj );
	glGetIntegerv( GL_VIEWPORT, vp );
	// gluProject gives window coordinates with the origin at the viewport's bottom left.
	gluProject( x, y, z, model, proj, vp, &out[0], &out[1], &out[2] );
}

// A perspective camera at (0, 0, 10) looking at the origin, 90 degrees of view.
void perspectiveCamera( int w, int h ) {
	ASSERT_TRUE( testGLWindow( w, h ) );
	glMatrixMode( GL_PROJECTION );
	// 90° vertical field, aspect w / h, near plane 1 and far plane 100.
	gluPerspective( 90.0, (double)w / h, 1.0, 100.0 );
	glMatrixMode( GL_MODELVIEW );
	// The camera sits 10 units from the origin, well inside the near and far planes.
	gluLookAt( 0, 0, 10, 0, 0, 0, 0, 1, 0 );
}

} // namespace

struct MatrixCase {
	const char* name;
	// Multiplies or loads the 2D matrix into whichever matrix mode is current.
	void ( *setUp )();
	int w, h;
	double in[2];  // point of the matrix's own coordinates
	double out[2]; // window pixels, from the bottom left
};

TEST( ZGLProjection, TwoDimensionalMatricesMapTheirCorners ) {
	// The aspect-correct unit square spans the shorter side: in 200 × 100 and in 100 × 200, (1, 1)
	// lands at (100, 100); inverted pixels turn y = 1 into 480 − 1 = 479.
	const MatrixCase cases[] = {
	    { "pixels", zglPixelMatrixFirstQuadrant, 640, 480, { 640, 480 }, { 640, 480 } },
	    { "pixels origin", zglPixelMatrixFirstQuadrant, 640, 480, { 0, 0 }, { 0, 0 } },
	    { "inverted pixels origin is top left",
	      zglPixelMatrixInvertedFirstQuadrant,
	      640,
	      480,
	      { 0, 0 },
	      { 0, 480 } },
	    { "inverted pixels far corner",
	      zglPixelMatrixInvertedFirstQuadrant,
	      640,
	      480,
	      { 640, 480 },
	      { 640, 0 } },
	    { "inverted pixels one row down",
	      zglPixelMatrixInvertedFirstQuadrant,
	      640,
	      480,
	      { 10, 1 },
	      { 10, 479 } },
	    { "unit square", zglMatrixFirstQuadrant, 200, 100, { 1, 1 }, { 200, 100 } },
	    { "inverted unit square", zglMatrixInvertedFirstQuadrant, 200, 100, { 0, 0 }, { 0, 100 } },
	    { "inverted unit square far", zglMatrixInvertedFirstQuadrant, 200, 100, { 1, 1 }, { 200, 0 } },
	    { "aspect wide", zglMatrixFirstQuadrantAspectCorrect, 200, 100, { 1, 1 }, { 100, 100 } },
	    { "aspect wide origin", zglMatrixFirstQuadrantAspectCorrect, 200, 100, { 0, 0 }, { 0, 0 } },
	    { "aspect tall", zglMatrixFirstQuadrantAspectCorrect, 100, 200, { 1, 1 }, { 100, 100 } },
	    { "aspect square", zglMatrixFirstQuadrantAspectCorrect, 100, 100, { 1, 0.5 }, { 100, 50 } },
	};
	for ( const MatrixCase& c : cases ) {
		// Each setup is tried once in the projection matrix and once in model-view; the window
		// point must be the same either way.
		for ( int inProjection = 0; inProjection < 2; inProjection++ ) {
			ASSERT_TRUE( testGLWindow( c.w, c.h ) );
			glMatrixMode( inProjection ? GL_PROJECTION : GL_MODELVIEW );
			c.setUp();
			glMatrixMode( GL_MODELVIEW );
			double p[3];
			project( c.in[0], c.in[1], 0, p );
			EXPECT_NEAR( c.out[0], p[0], 1e-3 )
			    << c.name << " in " << ( inProjection ? "projection" : "model-view" );
			EXPECT_NEAR( c.out[1], p[1], 1e-3 )
			    << c.name << " in " << ( inProjection ? "projection" : "model-view" );
		}
	}
}

TEST( ZGLProjection, AnEmptyViewportLeavesTheScaleOut ) {
	void ( *setUps[] )() = { zglPixelMatrixFirstQuadrant, zglPixelMatrixInvertedFirstQuadrant,
	                         zglMatrixFirstQuadrantAspectCorrect };
	for ( auto setUp : setUps ) {
		ASSERT_TRUE( testGLWindow( 0, 0 ) );
		glScalef( 5, 5, 5 );
		setUp();
		float m[16];
		glGetFloatv( GL_MODELVIEW_MATRIX, m );
		// Each setup replaces the matrix: the diagonal of 1 shows the scale by 5 is gone and no
		// size-based scale was applied, while m[12] = −1 remains as the x translation.
		EXPECT_EQ( 1.f, m[0] );
		EXPECT_EQ( 1.f, m[5] );
		EXPECT_EQ( 1.f, m[10] );
		EXPECT_EQ( -1.f, m[12] );
	}
	ASSERT_TRUE( testGLWindow() );
}

TEST( ZGLProjection, ProjectionIdentityAndAspect ) {
	ASSERT_TRUE( testGLWindow( 200, 100 ) );
	glMatrixMode( GL_PROJECTION );
	glOrtho( 0, 10, 0, 10, -1, 1 );
	// Leaves the projection at identity and the mode at model-view.
	zglProjectionIdentity();
	GLint mode;
	glGetIntegerv( GL_MATRIX_MODE, &mode );
	EXPECT_EQ( GL_MODELVIEW, mode );
	float m[16];
	glGetFloatv( GL_PROJECTION_MATRIX, m );
	for ( int i = 0; i < 16; i++ )
		EXPECT_EQ( i % 5 == 0 ? 1.f : 0.f, m[i] ) << i;
	// 200 / 100 = 2.
	EXPECT_FLOAT_EQ( 2.f, zglGetAspect() );
}

TEST( ZGLProjection, PushAndPopRestoreBothMatricesExactly ) {
	ASSERT_TRUE( testGLWindow() );
	// The push counter starts empty.
	ASSERT_EQ( 0, zglStackTop );
	glMatrixMode( GL_PROJECTION );
	gluPerspective( 33.3, 1.7, 0.3, 77.0 );
	glMatrixMode( GL_MODELVIEW );
	glRotatef( 17.f, 0.3f, 0.5f, 0.7f );
	glTranslatef( 0.1f, -2.7f, 3.3f );
	float model[16], proj[16];
	glGetFloatv( GL_MODELVIEW_MATRIX, model );
	glGetFloatv( GL_PROJECTION_MATRIX, proj );

	zglPushBoth();
	EXPECT_EQ( 1, zglStackTop );
	zglPushBoth();
	glMatrixMode( GL_PROJECTION );
	zglPixelMatrixFirstQuadrant();
	glMatrixMode( GL_MODELVIEW );
	glScalef( 3, 4, 5 );
	zglPopBoth();
	glMatrixMode( GL_PROJECTION ); // the pop ends in GL_MODELVIEW whatever the mode
	// Both matrices are overwritten so the last pop must bring back the saved copies.
	glLoadIdentity();
	glMatrixMode( GL_MODELVIEW );
	glLoadIdentity();
	// The pop is called from projection mode to show it still ends in model-view.
	glMatrixMode( GL_PROJECTION );
	zglPopBoth();
	EXPECT_EQ( 0, zglStackTop );
	GLint mode;
	glGetIntegerv( GL_MATRIX_MODE, &mode );
	EXPECT_EQ( GL_MODELVIEW, mode );
	float model2[16], proj2[16];
	glGetFloatv( GL_MODELVIEW_MATRIX, model2 );
	glGetFloatv( GL_PROJECTION_MATRIX, proj2 );
	// memcmp demands a bit-exact restore, not an approximate one.
	EXPECT_EQ( 0, memcmp( model, model2, sizeof( model ) ) );
	EXPECT_EQ( 0, memcmp( proj, proj2, sizeof( proj ) ) );
}

TEST( ZGLProjectionDeathTest, TheThirtyThirdPushAndAnEmptyPopAreProgrammingErrors ) {
	// The threadsafe style runs the death test in a fresh execution of the test binary rather than
	// a plain fork.
	GTEST_FLAG_SET( death_test_style, "threadsafe" );
	// zglSTACK_SIZE pushes fill the stack; the marker printed before the extra push shows the
	// failure comes from that push and not an earlier one.
	EXPECT_EXIT(
	    {
		    testGLWindow();
		    for ( int i = 0; i < zglSTACK_SIZE; i++ )
			    zglPushBoth();
		    fprintf( stderr, "32 pushes made\n" );
		    zglPushBoth();
	    },
	    ::testing::ExitedWithCode( 1 ), "32 pushes made(.|\n)*zglStackTop < zglSTACK_SIZE" );
	// A pop with nothing pushed must exit with code 1.
	EXPECT_EXIT(
	    {
		    testGLWindow();
		    zglPopBoth();
	    },
	    ::testing::ExitedWithCode( 1 ), "zglStackTop > 0" );
}

TEST( ZGLProjection, WorldPointsProjectAndUnprojectBack ) {
	perspectiveCamera( 640, 480 );
	glRotatef( 30.f, 1.f, 1.f, 0.f );
	glTranslatef( 0.5f, -0.25f, 1.f );
	const float pts[3][3] = { { 0, 0, 0 }, { 1.5f, -2.f, 0.5f }, { -3.f, 1.f, -2.f } };
	GLdouble model[16], proj[16];
	GLint vp[4];
	glGetDoublev( GL_MODELVIEW_MATRIX, model );
	glGetDoublev( GL_PROJECTION_MATRIX, proj );
	glGetIntegerv( GL_VIEWPORT, vp );
	float all[9], win[9];
	for ( int i = 0; i < 3; i++ ) {
		float w[3];
		float p[3] = { pts[i][0], pts[i][1], pts[i][2] };
		zglProjectWorldCoordsOnScreenPlane( p, w );
		double pd[3] = { pts[i][0], pts[i][1], pts[i][2] }, wd[3];
		zglProjectWorldCoordsOnScreenPlane( pd, wd );
		// Strictly between 0 and 1: all three points lie between the near and far planes.
		EXPECT_GT( w[2], 0.f );
		EXPECT_LT( w[2], 1.f );
		double back[3];
		// Unprojecting with the same matrices must recover the world point.
		gluUnProject( wd[0], wd[1], wd[2], model, proj, vp, &back[0], &back[1], &back[2] );
		for ( int k = 0; k < 3; k++ ) {
			EXPECT_NEAR( pts[i][k], back[k], 1e-5 ) << "point " << i;
			EXPECT_NEAR( wd[k], w[k], 1e-3 ) << "float and double forms agree";
			// The points are packed as consecutive x, y, z triples for the vector form.
			all[3 * i + k] = pts[i][k];
		}
	}
	// The vector form over 3 triples must match the single-point form exactly.
	zglProjectWorldCoordsVecOnScreenPlane( all, win, 3 );
	for ( int i = 0; i < 3; i++ ) {
		float w[3];
		float p[3] = { pts[i][0], pts[i][1], pts[i][2] };
		zglProjectWorldCoordsOnScreenPlane( p, w );
		for ( int k = 0; k < 3; k++ )
			EXPECT_EQ( w[k], win[3 * i + k] );
	}
}

TEST( ZGLProjection, ViewRaysMeetPlanesAtHandComputedPoints ) {
	// Camera at z = 10 with 90 degrees of view in a 100 × 100 viewport: at
	// distance 10 the view spans ±10, so the right edge's ray meets z = 0 at
	// x = 10, and the plane x = 5 is met by the ray through pixel 75 at depth
	// z = 0 (half way to the edge).
	perspectiveCamera( 100, 100 );
	// A screen point, a plane through point with normal, and the expected intersection; a normal
	// of length 2 must give the same point as a unit one.
	struct {
		float screen[2];
		float point[3], normal[3];
		float out[3];
	} cases[] = {
	    { { 50, 50 }, { 0, 0, 0 }, { 0, 0, 1 }, { 0, 0, 0 } },
	    { { 100, 50 }, { 0, 0, 0 }, { 0, 0, 1 }, { 10, 0, 0 } },
	    { { 50, 0 }, { 0, 0, 0 }, { 0, 0, 1 }, { 0, -10, 0 } },
	    { { 75, 75 }, { 0, 0, 0 }, { 0, 0, 1 }, { 5, 5, 0 } },
	    { { 50, 50 }, { 0, 0, -5 }, { 0, 0, 2 }, { 0, 0, -5 } },
	    { { 75, 50 }, { 5, 0, 0 }, { 1, 0, 0 }, { 5, 0, 0 } },
	    // plane through (0, 0, 0) tilted 45 degrees: z = -x; the centre ray hits the origin
	    { { 50, 50 }, { 0, 0, 0 }, { 1, 0, 1 }, { 0, 0, 0 } },
	};
	for ( auto& c : cases ) {
		float out[3];
		zglProjectScreenCoordsOnWorldPlane( c.screen, c.point, c.normal, out );
		for ( int k = 0; k < 3; k++ )
			EXPECT_NEAR( c.out[k], out[k], 1e-3 ) << c.screen[0] << "," << c.screen[1] << " component " << k;
	}
}

namespace {

void intersectParallelPlane() {
	perspectiveCamera( 100, 100 );
	// The centre ray runs along −z, which is perpendicular to the normal (1, 0, 0), so the ray
	// never meets the plane x = 0.
	float screen[2] = { 50, 50 }, point[3] = { 0, 0, 0 }, normal[3] = { 1, 0, 0 }, out[3];
	zglProjectScreenCoordsOnWorldPlane( screen, point, normal, out );
}

} // namespace

TEST( ZGLProjectionDeathTest, APlaneParallelToTheRayIsAProgrammingError ) {
	GTEST_FLAG_SET( death_test_style, "threadsafe" );
	// The parentheses are escaped because the expected text is a regular expression.
	EXPECT_EXIT( intersectParallelPlane(), ::testing::ExitedWithCode( 1 ), "fabs\\(denom\\) > FLT_EPSILON" );
}

TEST( ZGLProjection, APixelInWorldCoordinates ) {
	ASSERT_TRUE( testGLWindow( 200, 100 ) );
	glMatrixMode( GL_PROJECTION );
	// 400 units across 200 pixels gives 2 per pixel; 25 units over 100 pixels gives 0.25.
	glOrtho( 0, 400, 0, 25, -1, 1 );
	glMatrixMode( GL_MODELVIEW );
	float dx, dy;
	zglPixelInWorldCoords( dx, dy );
	EXPECT_NEAR( 2.f, dx, 1e-4 );
	EXPECT_NEAR( 0.25f, dy, 1e-5 );
}

namespace {

// m × (p, 1) divided by its w.
void applyHomogeneous( const float* m, const float* p, float* out ) {
	// m is column-major, so row i of column c is m[4c + i].
	float r[4];
	for ( int i = 0; i < 4; i++ )
		r[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
	// The shadow matrix is projective, so the result is divided by w.
	for ( int i = 0; i < 3; i++ )
		out[i] = r[i] / r[3];
}

} // namespace

TEST( ZGLProjection, TheShadowMatrixFlattensPointsOntoThePlaneAsSeenFromTheLight ) {
	struct {
		// In the first case the ray from (0, 10, 0) through (1, 5, 1) reaches y = 0 at twice its
		// step: (2, 0, 2).
		float normal[3], point[3], light[3], p[3], shadow[3];
	} cases[] = {
	    { { 0, 1, 0 }, { 0, 0, 0 }, { 0, 10, 0 }, { 1, 5, 1 }, { 2, 0, 2 } },
	    // z = 0 seen from (0, 0, 4): the ray through (1, 1, 2) doubles its way
	    { { 0, 0, 1 }, { 0, 0, 0 }, { 0, 0, 4 }, { 1, 1, 2 }, { 2, 2, 0 } },
	    // the plane y = 2 with a scaled normal, light at (3, 6, 0), point (3, 4, 1) half way
	    { { 0, 5, 0 }, { 7, 2, -1 }, { 3, 6, 0 }, { 3, 4, 1 }, { 3, 2, 2 } },
	};
	for ( auto& c : cases ) {
		float m[16], s[3];
		zglCalcShadowMatrix( m, c.normal, c.point, c.light );
		applyHomogeneous( m, c.p, s );
		for ( int k = 0; k < 3; k++ )
			EXPECT_NEAR( c.shadow[k], s[k], 1e-5 ) << k;
		// column 3 is (L · (N·P), d + N·P)
		float np = c.normal[0] * c.point[0] + c.normal[1] * c.point[1] + c.normal[2] * c.point[2];
		float nl = c.normal[0] * c.light[0] + c.normal[1] * c.light[1] + c.normal[2] * c.light[2];
		for ( int k = 0; k < 3; k++ )
			EXPECT_FLOAT_EQ( c.light[k] * np, m[12 + k] );
		EXPECT_FLOAT_EQ( nl, m[15] );
	}
	ASSERT_TRUE( testGLWindow() );
	float normal[3] = { 0, 1, 0 }, point[3] = { 0, 0, 0 }, light[3] = { 0, 10, 0 }, m[16], got[16];
	zglCalcShadowMatrix( m, normal, point, light );
	// The matrix that zglShadowMatrix leaves in model-view must equal the computed one.
	zglShadowMatrix( normal, point, light );
	glGetFloatv( GL_MODELVIEW_MATRIX, got );
	for ( int i = 0; i < 16; i++ )
		EXPECT_FLOAT_EQ( m[i], got[i] ) << i;
}

TEST( ZGLProjection, MatrixTextIsFourTabbedRowsAndBounded ) {
	ASSERT_TRUE( testGLWindow() );
	// Four rows, each value in five characters with two decimals, separated by tabs.
	EXPECT_STREQ( " 1.00\t 0.00\t 0.00\t 0.00\n"
	              " 0.00\t 1.00\t 0.00\t 0.00\n"
	              " 0.00\t 0.00\t 1.00\t 0.00\n"
	              " 0.00\t 0.00\t 0.00\t 1.00\n",
	              zglMatrixToString( GL_MODELVIEW_MATRIX ) );
	glTranslatef( 12.5f, -3.f, 0.f );
	// The translation shows at the end of the first two rows: the text is row by row, although GL
	// stores it in m[12] and m[13].
	EXPECT_STREQ( " 1.00\t 0.00\t 0.00\t12.50\n"
	              " 0.00\t 1.00\t 0.00\t-3.00\n"
	              " 0.00\t 0.00\t 1.00\t 0.00\n"
	              " 0.00\t 0.00\t 0.00\t 1.00\n",
	              zglMatrixToString( GL_MODELVIEW_MATRIX ) );
	glMatrixMode( GL_PROJECTION );
	glScalef( 2.f, 2.f, 2.f );
	glMatrixMode( GL_MODELVIEW );
	// The projection's scale by 2 shows in its first entry.
	EXPECT_EQ( 0, strncmp( " 2.00\t", zglMatrixToString( GL_PROJECTION_MATRIX ), 6 ) );
	EXPECT_EQ( 0, strncmp( " 1.00\t", zglMatrixToString( GL_TEXTURE_MATRIX ), 6 ) );
	// Values that are not one of the three matrix queries give the error text.
	for ( int bad : { 0, GL_MODELVIEW, GL_PROJECTION, 0x0BA5, 0x0BA9 } )
		EXPECT_STREQ( "invalid matrix type\n", zglMatrixToString( bad ) ) << bad;

	// Values of 39 digits each: the text stops at the buffer's end.
	float huge[16];
	// Each −3e38 prints with about 39 digits, so sixteen of them overrun zglMATRIX_STRING_SIZE.
	for ( float& v : huge )
		v = -3e38f;
	glLoadMatrixf( huge );
	const char* text = zglMatrixToString( GL_MODELVIEW_MATRIX );
	// The text fills the buffer and keeps room for its terminator.
	EXPECT_EQ( (size_t)zglMATRIX_STRING_SIZE - 1, strlen( text ) );
	EXPECT_EQ( '-', text[0] );
	// Resets model-view after the extreme values.
	glLoadIdentity();
}
