// The thinned line strip in a real window (run under a virtual X server):
// the vertices it sends, read back in OpenGL's feedback mode, against the
// extremes of each pixel column worked out by hand, in a 10-pixel viewport
// with one data unit a pixel.
#include "glwindow.h"

#include "zgllinestrip.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <math.h>

#include <vector>

namespace {

struct V {
	double x, y;
};

// A 10 x 100 pixel viewport with one data unit a pixel, in feedback mode
// into buf.
void feedbackInto( std::vector<GLfloat>& buf ) {
	EXPECT_TRUE( testGLWindow( 10, 100 ) );
	glMatrixMode( GL_PROJECTION );
	glOrtho( 0, 10, 0, 100, -1, 1 );
	glMatrixMode( GL_MODELVIEW );
	buf.assign( 1 << 16, 0.f );
	glFeedbackBuffer( (GLsizei)buf.size(), GL_2D, buf.data() );
	glRenderMode( GL_FEEDBACK );
}

// Sends the strip (thinned when thin) and returns the vertices OpenGL
// received, in window pixels, and the strip's counts.
std::vector<V> sent( const std::vector<V>& in, int thin, int* given = nullptr, int* out = nullptr ) {
	std::vector<GLfloat> buf;
	feedbackInto( buf );
	ZGLLineStrip s;
	s.begin( thin );
	for ( const V& v : in )
		s.vertex( v.x, v.y );
	s.end();
	GLint n = glRenderMode( GL_RENDER );
	EXPECT_GE( n, 0 ) << "feedback buffer overflow";
	if ( given ) *given = s.given();
	if ( out ) *out = s.sent();
	std::vector<V> got;
	for ( int i = 0; i < n; ) {
		int token = (int)buf[i++];
		if ( token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN ) {
			if ( token == GL_LINE_RESET_TOKEN || got.empty() ) got.push_back( { buf[i], buf[i + 1] } );
			got.push_back( { buf[i + 2], buf[i + 3] } );
			i += 4;
		} else {
			i += 2;
		}
	}
	return got;
}

void expectVertices( const std::vector<V>& want, const std::vector<V>& got ) {
	ASSERT_EQ( want.size(), got.size() );
	for ( size_t i = 0; i < want.size(); i++ ) {
		EXPECT_NEAR( want[i].x, got[i].x, 1e-3 ) << i;
		EXPECT_NEAR( want[i].y, got[i].y, 1e-3 ) << i;
	}
}

} // namespace

TEST( ZGLLineStrip, EachColumnKeepsItsExtremesInOrder ) {
	struct Case {
		const char* what;
		std::vector<V> in, want;
	} cases[] = {
	    { "one vertex a column passes unchanged",
	      { { 0.5, 10 }, { 1.5, 20 }, { 2.5, 15 } },
	      { { 0.5, 10 }, { 1.5, 20 }, { 2.5, 15 } } },
	    { "two a column pass unchanged",
	      { { 0.2, 10 }, { 0.8, 30 }, { 1.2, 5 }, { 1.9, 6 } },
	      { { 0.2, 10 }, { 0.8, 30 }, { 1.2, 5 }, { 1.9, 6 } } },
	    { "a rising column: its low, then its high",
	      { { 3.1, 40 }, { 3.3, 20 }, { 3.5, 60 }, { 3.7, 50 }, { 4.5, 0 } },
	      { { 3.3, 20 }, { 3.5, 60 }, { 4.5, 0 } } },
	    { "a falling column: its high, then its low",
	      { { 5.1, 40 }, { 5.2, 70 }, { 5.4, 45 }, { 5.6, 10 }, { 5.9, 30 } },
	      { { 5.2, 70 }, { 5.6, 10 } } },
	    { "a flat column: its first and its last",
	      { { 6.1, 25 }, { 6.4, 25 }, { 6.6, 25 }, { 6.9, 25 } },
	      { { 6.1, 25 }, { 6.9, 25 } } },
	    { "a column met again later is a new run",
	      { { 1.1, 1 }, { 1.2, 9 }, { 1.3, 5 }, { 2.5, 5 }, { 1.5, 7 } },
	      { { 1.1, 1 }, { 1.2, 9 }, { 2.5, 5 }, { 1.5, 7 } } },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		expectVertices( c.want, sent( c.in, 1 ) );
	}
}

// A thousand samples over ten columns: twenty vertices sent. Without
// thinning, or with the switch off, every vertex is sent.
TEST( ZGLLineStrip, ManySamplesCostTwoVerticesAColumnUnlessSwitchedOff ) {
	std::vector<V> in;
	for ( int i = 0; i < 1000; i++ ) {
		double x = 10.0 * ( i + 0.5 ) / 1000;
		in.push_back( { x, 50 + 40 * sin( 3 * x ) + 5 * sin( 97 * x ) } );
	}
	int given = 0, out = 0;
	std::vector<V> got = sent( in, 1, &given, &out );
	EXPECT_EQ( 1000, given );
	EXPECT_EQ( 20, out );
	ASSERT_EQ( 20u, got.size() );
	for ( int c = 0; c < 10; c++ ) {
		double lo = 1e9, hi = -1e9;
		for ( const V& v : in )
			if ( (int)floor( v.x ) == c ) lo = fmin( lo, v.y ), hi = fmax( hi, v.y );
		double a = got[(size_t)2 * c].y, b = got[(size_t)2 * c + 1].y;
		EXPECT_NEAR( lo, fmin( a, b ), 1e-3 ) << c;
		EXPECT_NEAR( hi, fmax( a, b ), 1e-3 ) << c;
	}
	EXPECT_EQ( 1000u, sent( in, 0 ).size() );
	ZGLLineStrip::thinning = 0;
	EXPECT_EQ( 1000u, sent( in, 1 ).size() );
	ZGLLineStrip::thinning = 1;
}

// A vertex that is not finite ends its column and is sent as it is; the
// vertices around it keep their columns' extremes.
TEST( ZGLLineStrip, AVertexThatIsNotFiniteIsSentAsItIs ) {
	std::vector<V> in = { { 2.1, 10 }, { 2.2, 90 }, { 2.3, 50 }, { 2.4, NAN }, { 2.5, 30 } };
	int out = 0;
	sent( in, 1, nullptr, &out );
	EXPECT_EQ( 4, out ); // 10, 90, the NaN, 30
}

// A strip sent to a list records exactly the vertices it sends to OpenGL,
// thinned or not, and sends OpenGL nothing.
TEST( ZGLLineStrip, AStripSentToAListRecordsTheVerticesItWouldSend ) {
	std::vector<V> in;
	for ( int i = 0; i < 300; i++ ) {
		double x = 10.0 * ( i + 0.5 ) / 300;
		in.push_back( { x, 50 + 40 * sin( 3 * x ) + 5 * sin( 97 * x ) } );
	}
	for ( int thin : { 1, 0 } ) {
		SCOPED_TRACE( thin );
		std::vector<V> want = sent( in, thin );
		std::vector<GLfloat> buf;
		feedbackInto( buf );
		std::vector<double> list;
		ZGLLineStrip s;
		s.sendTo( &list );
		s.begin( thin );
		for ( const V& v : in )
			s.vertex( v.x, v.y );
		s.end();
		EXPECT_EQ( 0, glRenderMode( GL_RENDER ) ) << "nothing sent to OpenGL";
		std::vector<V> got;
		for ( size_t i = 0; i + 1 < list.size(); i += 2 )
			got.push_back( { list[i], list[i + 1] } );
		EXPECT_EQ( (size_t)s.sent(), got.size() );
		expectVertices( want, got );
	}
}
