// Textures from bitmaps, buffers and image files, read back from OpenGL in a
// real window (under a virtual X server): padding, flips, formats, data
// types, alpha from a second file, standard parameters, and failed loads.
#include "zglgfiletools.h"

#include "glfw2_adapter.h"
#include "zgraphfile.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

class ZGLTexTest : public testing::Test {
  protected:
	// A single window serves the whole suite. Initialisation and window opening must both succeed
	// before any GL call in the tests below.
	static void SetUpTestSuite() {
		ASSERT_EQ( 1, glfw2Init() );
		ASSERT_EQ( 1, glfw2OpenWindow( 64, 64, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW ) );
	}
	static void TearDownTestSuite() { glfw2Terminate(); }
	// Checking the GL error flag after every test fails the test whose calls left an error behind.
	void TearDown() override { EXPECT_EQ( GL_NO_ERROR, glGetError() ); }
};

// Leaves tex bound to GL_TEXTURE_2D as a side effect, then reads one parameter of mip level 0. If
// the query writes nothing, the result stays -1.
int level0( unsigned tex, GLenum what ) {
	GLint v = -1;
	glBindTexture( GL_TEXTURE_2D, tex );
	glGetTexLevelParameteriv( GL_TEXTURE_2D, 0, what, &v );
	return v;
}

// The texture's level 0 as bytes of format (rows tightly packed).
std::vector<unsigned char> readBack( unsigned tex, GLenum format, int channels ) {
	// With a pack alignment of 1, each row is exactly w*channels bytes, which matches the size of
	// the vector.
	int w = level0( tex, GL_TEXTURE_WIDTH ), h = level0( tex, GL_TEXTURE_HEIGHT );
	std::vector<unsigned char> out( (size_t)w * h * channels );
	glPixelStorei( GL_PACK_ALIGNMENT, 1 );
	glGetTexImage( GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data() );
	return out;
}

unsigned char pattern( int x, int y, int k ) {
	// The result is truncated to a byte. For example, (2,1,0) gives 1+6+7 = 14 and (0,0,1) gives
	// 51.
	return (unsigned char)( 1 + x * 3 + y * 7 + k * 50 );
}

void deleteTex( unsigned t ) {
	// glDeleteTextures takes an array of GLuint, so the name is copied into one.
	GLuint n = t;
	glDeleteTextures( 1, &n );
}

} // namespace

TEST( ZGLTexPow2, Tests ) {
	struct Case {
		int64_t v;
		int withZero, strict;
	} cases[] = { { 0, 1, 0 },  { 1, 1, 1 },  { 2, 1, 1 }, { 3, 0, 0 },
	              { 64, 1, 1 }, { 96, 0, 0 }, { -4, 0, 0 } };
	for ( auto& c : cases ) {
		// __isPow2 counts 0 as a power of two and isPowerOf2 does not. Neither accepts 3, 96 or a
		// negative value.
		EXPECT_EQ( c.withZero, __isPow2( c.v ) ) << c.v;
		EXPECT_EQ( c.strict, isPowerOf2( c.v ) ) << c.v;
	}
}

TEST_F( ZGLTexTest, NewNamesHaveTheStandardParameters ) {
	// The new name is left bound, which the parameter and environment queries below depend on,
	// since they do not bind anything.
	unsigned t = zglGenTexture();
	ASSERT_NE( 0u, t );
	GLint v;
	glGetTexParameteriv( GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v );
	EXPECT_EQ( GL_LINEAR, v );
	glGetTexParameteriv( GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &v );
	EXPECT_EQ( GL_LINEAR, v );
	glGetTexEnviv( GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &v );
	EXPECT_EQ( GL_MODULATE, v );
	deleteTex( t );

	// A ZGLTex built with 0 creates no name; one built with 1 generates a texture straight away.
	ZGLTex none( 0 );
	EXPECT_EQ( 0u, none.tex );
	{
		ZGLTex owned( 1 );
		ASSERT_NE( 0u, owned.tex );
		t = owned.tex;
		EXPECT_TRUE( glIsTexture( t ) );
		// clear deletes the name and sets tex to 0. Calling clear again on 0 must raise no GL
		// error, which TearDown checks.
		owned.clear();
		EXPECT_EQ( 0u, owned.tex );
		owned.clear();
		EXPECT_FALSE( glIsTexture( t ) );
	}
}

TEST_F( ZGLTexTest, APaddedBitmapUploadHoldsThePictureAndZeros ) {
	ZBitmapDesc bm;
	bm.alloc( 100, 50, 3 );
	for ( int y = 0; y < 50; y++ )
		for ( int x = 0; x < 100; x++ )
			for ( int k = 0; k < 3; k++ )
				bm.row( y )[x * 3 + k] = pattern( x, y, k );
	ZBitmapDesc before;
	// Kept so the test can show afterwards that the padded upload worked on its own memory, not
	// the caller's.
	before.copy( bm );
	for ( int invert = 0; invert < 2; invert++ ) {
		unsigned t = zglGenTextureFromBitmapDesc( &bm, invert );
		// Each side rounds up to the next power of two: 100 becomes 128 and 50 becomes 64.
		EXPECT_EQ( 128, level0( t, GL_TEXTURE_WIDTH ) );
		EXPECT_EQ( 64, level0( t, GL_TEXTURE_HEIGHT ) );
		int internal = level0( t, GL_TEXTURE_INTERNAL_FORMAT );
		// Drivers report the internal format as the channel count 3, as GL_RGB or as GL_RGB8.
		EXPECT_TRUE( internal == 3 || internal == GL_RGB || internal == GL_RGB8 ) << internal;
		std::vector<unsigned char> px = readBack( t, GL_RGB, 3 );
		for ( int y = 0; y < 64; y++ )
			for ( int x = 0; x < 128; x++ ) {
				// Flipped over all 64 memory rows: picture row r lands in row 63 − r.
				int py = invert ? 63 - y : y;
				for ( int k = 0; k < 3; k++ ) {
					// With inversion, texture rows 0 to 13 map to py 63 to 50, which is zero
					// padding. Rows 14 to 63 hold picture rows 49 to 0; for example, y = 14 gives
					// py = 49.
					int want = x < 100 && py < 50 && py >= 0 ? pattern( x, py, k ) : 0;
					ASSERT_EQ( want, px[( (size_t)y * 128 + x ) * 3 + k] )
					    << x << "," << y << " invert " << invert;
				}
			}
		deleteTex( t );
	}
	EXPECT_EQ( 0, memcmp( before.bits, bm.bits, (size_t)bm.memBytes() ) ) << "the caller's bitmap stays";

	// A power-of-two bitmap goes up as it is; flipped, in a copy.
	ZBitmapDesc sq;
	sq.alloc( 2, 2, 1 );
	const unsigned char g[] = { 10, 20, 30, 40 };
	memcpy( sq.bits, g, 4 );
	// No padding is needed here. With inversion the two rows swap, so 10 20 / 30 40 reads back as
	// 30 40 / 10 20, while sq.bits[0] stays 10.
	unsigned t = zglGenTextureFromBitmapDesc( &sq, 1 );
	std::vector<unsigned char> px = readBack( t, GL_LUMINANCE, 1 );
	const unsigned char flipped[] = { 30, 40, 10, 20 };
	EXPECT_EQ( 0, memcmp( flipped, px.data(), 4 ) );
	EXPECT_EQ( 10, sq.bits[0] );
	deleteTex( t );
}

TEST_F( ZGLTexTest, APaddedBufferUploadFlipsItsRegionRows ) {
	ZBits b( 100, 50, 4, 1, 0 );
	for ( int y = 0; y < 50; y++ )
		for ( int x = 0; x < 100; x++ )
			for ( int k = 0; k < 4; k++ )
				b.row( y )[x * 4 + k] = pattern( x, y, k );
	for ( int invert = 0; invert < 2; invert++ ) {
		// Unlike the bitmap upload, the flip is limited to the 50 picture rows before padding. The
		// padding therefore stays at rows 50 to 63 whether inverted or not.
		unsigned t = zglGenTextureFromZBits( &b, invert );
		EXPECT_EQ( 128, level0( t, GL_TEXTURE_WIDTH ) );
		EXPECT_EQ( 64, level0( t, GL_TEXTURE_HEIGHT ) );
		std::vector<unsigned char> px = readBack( t, GL_RGBA, 4 );
		for ( int y = 0; y < 64; y++ )
			for ( int x = 0; x < 128; x++ )
				for ( int k = 0; k < 4; k++ ) {
					int py = invert ? 49 - y : y; // the last region row becomes row 0
					int want = x < 100 && y < 50 ? pattern( x, py, k ) : 0;
					ASSERT_EQ( want, px[( (size_t)y * 128 + x ) * 4 + k] )
					    << x << "," << y << " invert " << invert;
				}
		deleteTex( t );
	}
}

TEST_F( ZGLTexTest, BufferDataTypesFollowDepthSignAndFloat ) {
	// Float gray: 0, 0.5 and 1 come back as bytes 0, 128 and 255.
	ZBits f;
	f.createCommon( 3, 1, 6, 1, 0 );
	float fv[3] = { 0.0f, 0.5f, 1.0f };
	memcpy( f.data, fv, sizeof fv );
	unsigned t = zglGenTextureFromZBits( &f, 0 );
	std::vector<unsigned char> px = readBack( t, GL_LUMINANCE, 1 );
	EXPECT_EQ( 0, px[0] );
	// 0.5 scaled to a byte is 127.5, so either rounding passes.
	EXPECT_NEAR( 128, px[1], 1 );
	EXPECT_EQ( 255, px[2] );
	deleteTex( t );

	// Signed 16-bit: 32767 is full intensity (as unsigned it would be half).
	ZBits s;
	s.createCommon( 2, 1, 2, 1, 0 );
	s.depthIsSigned = 1;
	int16_t sv[2] = { 32767, -32768 };
	memcpy( s.data, sv, sizeof sv );
	t = zglGenTextureFromZBits( &s, 0 );
	px = readBack( t, GL_LUMINANCE, 1 );
	EXPECT_EQ( 255, px[0] );
	EXPECT_EQ( 0, px[1] );
	deleteTex( t );

	// Unsigned 16-bit: 32767 is half.
	s.depthIsSigned = 0;
	t = zglGenTextureFromZBits( &s, 0 );
	px = readBack( t, GL_LUMINANCE, 1 );
	EXPECT_NEAR( 127, px[0], 1 );
	deleteTex( t );

	// Wider than four bytes per pixel pads too (16-bit colour, 3 × 1).
	ZBits wide;
	// Three pixels pad to a width of 4. In the readback, px[9] is the first channel of pixel 3,
	// the padding column.
	wide.createCommon( 3, 1, 3, 0, 0 );
	wide.channelDepthInBits = 16;
	wide.alloc();
	wide.fill( 0xff );
	t = zglGenTextureFromZBits( &wide, 0 );
	EXPECT_EQ( 4, level0( t, GL_TEXTURE_WIDTH ) );
	px = readBack( t, GL_RGB, 3 );
	EXPECT_EQ( 255, px[0] );
	EXPECT_EQ( 0, px[9] ) << "padding";
	deleteTex( t );

	ZBits two;
	two.createCommon( 2, 2, 1, 1, 0 );
	two.channels = 2;
	// The threadsafe style runs the death test in a freshly started copy of the test binary
	// instead of forking the current process.
	GTEST_FLAG_SET( death_test_style, "threadsafe" ); // the driver runs threads
	// Two channels have no upload format, so the call ends the process through the assertion whose
	// text is matched here.
	EXPECT_DEATH( zglGenTextureFromZBits( &two, 0 ), "fmt != -1" );
}

TEST_F( ZGLTexTest, MipmapsOfFourBytePixels ) {
	ZBitmapDesc bm;
	bm.alloc( 4, 4, 4 );
	bm.fill( 200 );
	// The mipmap call works on whatever texture is bound, so zglGenTexture must come first.
	unsigned t = zglGenTexture();
	zglMakeMipMapsFromBitmapDesc( &bm );
	GLint v;
	glGetTexParameteriv( GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v );
	EXPECT_EQ( GL_NEAREST_MIPMAP_LINEAR, v );
	// It switches the minifying filter to nearest-mipmap-linear. A 4×4 level 0 gives 2×2 at level
	// 1 and a width of 1 at level 2.
	glGetTexLevelParameteriv( GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH, &v );
	EXPECT_EQ( 1, v );
	deleteTex( t );
}

// ---------------------------------------------------------------- from files

class ZGLTexFiles : public ZGLTexTest {
  protected:
	// The files are written to the working directory before each test. Alpha is 0 at (0,0) and
	// 10x+y elsewhere; for example, (2,1) gives 21.
	void SetUp() override {
		// 3 × 2 colour picture and a gray alpha picture of the same size.
		ZBits c( 3, 2, 3, 1, 0 ), a( 3, 2, 1, 1, 0 ), small( 2, 2, 1, 1, 0 );
		for ( int y = 0; y < 2; y++ )
			for ( int x = 0; x < 3; x++ ) {
				for ( int k = 0; k < 3; k++ )
					c.row( y )[x * 3 + k] = pattern( x, y, k );
				a.row( y )[x] = (unsigned char)( x == 0 && y == 0 ? 0 : 10 * x + y );
			}
		small.fill( 5 );
		ASSERT_EQ( 1, zGraphFileSave( "color.png", &c ) );
		ASSERT_EQ( 1, zGraphFileSave( "alpha.png", &a ) );
		ASSERT_EQ( 1, zGraphFileSave( "small.png", &small ) );
	}
	void TearDown() override {
		remove( "color.png" );
		remove( "alpha.png" );
		remove( "small.png" );
		// Chains to the base TearDown so the GL error check still runs after the files are
		// removed.
		ZGLTexTest::TearDown();
	}
};

TEST_F( ZGLTexFiles, FourByteColourPaddedAndFlippedBeforePadding ) {
	for ( int zbits = 0; zbits < 2; zbits++ )
		for ( int invert = 0; invert < 2; invert++ ) {
			ZBitmapDesc outBm;
			ZBits outBits;
			// Both RGBA loaders expand three channels to four and pad the width from 3 to 4; the
			// height of 2 is already a power of two. With inversion they flip the two picture rows
			// before padding. Padding pixels, alpha included, read back 0, while picture alpha is
			// 255.
			unsigned t = zbits ? zglGenTextureRGBAZBits( "color.png", &outBits, invert )
			                   : zglGenTextureRGBA( "color.png", &outBm, invert );
			ASSERT_NE( 0u, t );
			EXPECT_EQ( 4, level0( t, GL_TEXTURE_WIDTH ) );
			EXPECT_EQ( 2, level0( t, GL_TEXTURE_HEIGHT ) );
			std::vector<unsigned char> px = readBack( t, GL_RGBA, 4 );
			for ( int y = 0; y < 2; y++ )
				for ( int x = 0; x < 4; x++ ) {
					int py = invert ? 1 - y : y;
					const unsigned char* p = &px[( y * 4 + x ) * 4];
					for ( int k = 0; k < 3; k++ )
						EXPECT_EQ( x < 3 ? pattern( x, py, k ) : 0, p[k] ) << zbits << invert << x << y;
					EXPECT_EQ( x < 3 ? 255 : 0, p[3] );
				}
			// The returned descriptor describes the padded memory: memW is 4 while the ZBits
			// picture width stays 3, the bitmap depth is 4 bytes, and owned is 1 for both.
			if ( zbits ) {
				EXPECT_EQ( 4, outBits.memW );
				EXPECT_EQ( 3, outBits.w() );
				EXPECT_EQ( 1, outBits.owned );
			} else {
				EXPECT_EQ( 4, outBm.memW );
				EXPECT_EQ( 4, outBm.d );
				EXPECT_EQ( 1, outBm.owned );
			}
			deleteTex( t );
		}
}

TEST_F( ZGLTexFiles, TheFileAsItIs ) {
	ZBits out;
	unsigned t = zglGenTextureZBits( "alpha.png", &out, 0 );
	ASSERT_NE( 0u, t );
	// A plain load keeps the file's single channel. px[4+2] is row 1, x 2 of the 4-wide padded
	// rows, which holds alpha 10*2+1 = 21.
	EXPECT_EQ( 1, out.channels );
	EXPECT_EQ( 4, level0( t, GL_TEXTURE_WIDTH ) );
	std::vector<unsigned char> px = readBack( t, GL_LUMINANCE, 1 );
	EXPECT_EQ( 21, px[4 + 2] ); // row 1, x 2
	deleteTex( t );

	ZBitmapDesc bm;
	// With invert set to 1 the picture is flipped, so texture row 0 starts with picture row 1.
	t = zglGenTexture( "color.png", &bm, 1 );
	ASSERT_NE( 0u, t );
	EXPECT_EQ( 3, bm.d );
	px = readBack( t, GL_RGB, 3 );
	EXPECT_EQ( pattern( 0, 1, 0 ), px[0] ) << "flipped";
	deleteTex( t );
}

TEST_F( ZGLTexFiles, AlphaFromASecondFile ) {
	for ( int zbits = 0; zbits < 2; zbits++ )
		for ( int invertAlpha = 0; invertAlpha < 2; invertAlpha++ ) {
			// The type of the null pointer alone picks the ZBits or the ZBitmapDesc form.
			unsigned t = zbits ? zglGenTextureAndAlphaRGBA_( "color.png", "alpha.png", (ZBits*)nullptr,
			                                                 invertAlpha, 0 )
			                   : zglGenTextureAndAlphaRGBA_( "color.png", "alpha.png", (ZBitmapDesc*)nullptr,
			                                                 invertAlpha, 0 );
			ASSERT_NE( 0u, t );
			std::vector<unsigned char> px = readBack( t, GL_RGBA, 4 );
			for ( int y = 0; y < 2; y++ )
				for ( int x = 0; x < 3; x++ ) {
					int a = x == 0 && y == 0 ? 0 : 10 * x + y;
					// Alpha comes from the second file, optionally as 255 − a: (0,0) gives 0 or
					// 255 and (2,1) gives 21 or 234. Channel 1 still comes from the colour file.
					EXPECT_EQ( invertAlpha ? 255 - a : a, px[( y * 4 + x ) * 4 + 3] ) << zbits << x << y;
					EXPECT_EQ( pattern( x, y, 1 ), px[( y * 4 + x ) * 4 + 1] );
				}
			deleteTex( t );
		}
	// The wrappers, with the lines flipped over the padded memory.
	unsigned t = zglGenTextureAndAlphaRGBAInvert( "color.png", "alpha.png", nullptr, 1 );
	ASSERT_NE( 0u, t );
	std::vector<unsigned char> px = readBack( t, GL_RGBA, 4 );
	EXPECT_EQ( 255, px[( 1 * 4 + 0 ) * 4 + 3] ) << "inverted alpha 0 at the picture's top, now the last row";
	deleteTex( t );
	t = zglGenTextureAndAlphaRGBANoinvertZBits( "color.png", "alpha.png", nullptr, 0 );
	ASSERT_NE( 0u, t );
	deleteTex( t );
}

TEST_F( ZGLTexFiles, FailedLoadsLeaveNoTexture ) {
	GLuint probe;
	// If any failed load below kept a texture object, probe would be a texture when the check at
	// the end runs.
	glGenTextures( 1, &probe ); // the next name a load would take
	glDeleteTextures( 1, &probe );
	EXPECT_EQ( 0u, zglGenTexture( "missing.png" ) );
	EXPECT_EQ( 0u, zglGenTextureRGBA( "missing.png" ) );
	EXPECT_EQ( 0u, zglGenTextureZBits( "missing.png" ) );
	EXPECT_EQ( 0u, zglGenTextureRGBAZBits( "missing.png", nullptr, 1 ) );
	EXPECT_EQ( 0u, zglGenTextureAndAlphaRGBANoinvert( "missing.png", "alpha.png", nullptr, 0 ) );
	EXPECT_EQ( 0u, zglGenTextureAndAlphaRGBANoinvert( "color.png", "missing.png", nullptr, 0 ) );
	// An alpha file of another size fails that load.
	EXPECT_EQ( 0u, zglGenTextureAndAlphaRGBANoinvert( "color.png", "small.png", nullptr, 0 ) );
	EXPECT_EQ( 0u, zglGenTextureAndAlphaRGBAInvertZBits( "color.png", "small.png", nullptr, 0 ) );
	EXPECT_FALSE( glIsTexture( probe ) );

	ZGLTex keep( 1 );
	ZBits out;
	// Even when the target texture already exists, a failed load returns 0, uploads nothing and
	// leaves out.data null.
	EXPECT_EQ( 0, zglLoadTextureZBits( "missing.png", keep.tex, &out, 0 ) );
	EXPECT_EQ( 0, level0( keep.tex, GL_TEXTURE_WIDTH ) ) << "nothing uploaded";
	EXPECT_EQ( nullptr, out.data );

	// Two-byte pixels have no four-byte form: refused, not fatal.
	ZBits g16;
	g16.createCommon( 2, 2, 2, 1, 0 );
	g16.fill( 1 );
	ASSERT_EQ( 1, zGraphFileSave( "g16.png", &g16 ) );
	// These RGBA loaders return 0 for two-byte pixels, whereas the raw two-channel buffer upload
	// above ends the process.
	EXPECT_EQ( 0u, zglGenTextureRGBA( "g16.png" ) );
	EXPECT_EQ( 0u, zglGenTextureRGBAZBits( "g16.png" ) );
	remove( "g16.png" );
}
