// zglviewimage: images of drawings put back while unchanged (see
// zglviewimage.h).
#define GL_GLEXT_PROTOTYPES 1
#include "zglviewimage.h"

#include "zgltools.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include <algorithm>

// Any zero turns off both the put-back in draw and the capture in begin, and every draw then
// counts as drawn afresh.
int ZGLViewImage::enabled = 1;
// Counters only: images put back, images captured in end, and draws that had to be done afresh.
long ZGLViewImage::drawnBack = 0;
long ZGLViewImage::captured = 0;
long ZGLViewImage::drawnAfresh = 0;

// ---------------------------------------------------------------- keys

void ZGLViewImage::addBytes( Key& key, const void* p, size_t n ) {
	// The byte count goes in first, so segments of different lengths cannot run together into
	// equal keys. The bytes are then packed into whole 8-byte words: 15 bytes take 2 words, and 0
	// bytes take only the count word.
	key.push_back( n );
	if ( !n ) return;
	size_t at = key.size();
	key.resize( at + ( n + 7 ) / 8 ); // the last word's spare bytes stay 0
	memcpy( key.data() + at, p, n );
}

void ZGLViewImage::addFloats( Key& key, const float* v, int n ) {
	addBytes( key, v, sizeof( float ) * (size_t)n );
}

void ZGLViewImage::addState( Key& key ) {
	static const GLenum caps[] = {
	    GL_BLEND,
	    GL_TEXTURE_1D,
	    GL_TEXTURE_2D,
	    GL_TEXTURE_GEN_S,
	    GL_TEXTURE_GEN_T,
	    GL_LINE_SMOOTH,
	    GL_POINT_SMOOTH,
	    GL_POLYGON_SMOOTH,
	    GL_LINE_STIPPLE,
	    GL_POLYGON_STIPPLE,
	    GL_ALPHA_TEST,
	    GL_STENCIL_TEST,
	    GL_FOG,
	    GL_CULL_FACE,
	    GL_DITHER,
	    GL_COLOR_LOGIC_OP,
	    GL_SCISSOR_TEST,
	    GL_LIGHTING,
	    GL_POLYGON_OFFSET_FILL,
	    GL_POLYGON_OFFSET_LINE,
	    GL_CLIP_PLANE0,
	    GL_CLIP_PLANE1,
	    GL_CLIP_PLANE2,
	    GL_CLIP_PLANE3,
	    GL_CLIP_PLANE4,
	    GL_CLIP_PLANE5,
	    GL_MULTISAMPLE,
	    GL_SAMPLE_ALPHA_TO_COVERAGE,
	    GL_DEPTH_TEST,
	    GL_COLOR_MATERIAL,
	    GL_POINT_SPRITE,
	    GL_VERTEX_PROGRAM_POINT_SIZE,
	};
	// Bit i of the one word holds caps[i]; the assertion keeps the shift below 64.
	static_assert( sizeof( caps ) / sizeof( caps[0] ) <= 64, "the enables fit one word" );
	uint64_t bits = 0;
	for ( size_t i = 0; i < sizeof( caps ) / sizeof( caps[0] ); i++ )
		bits |= (uint64_t)( glIsEnabled( caps[i] ) ? 1 : 0 ) << i;
	key.push_back( bits );
	// Each integer state takes one word, in the fixed order of this table, so equal state always
	// produces equal words.
	static const GLenum ints[] = {
	    GL_RENDER_MODE,          GL_BLEND_SRC_RGB,       GL_BLEND_DST_RGB,        GL_BLEND_SRC_ALPHA,
	    GL_BLEND_DST_ALPHA,      GL_BLEND_EQUATION_RGB,  GL_BLEND_EQUATION_ALPHA, GL_SHADE_MODEL,
	    GL_DEPTH_FUNC,           GL_FRONT_FACE,          GL_CULL_FACE_MODE,       GL_ALPHA_TEST_FUNC,
	    GL_LINE_STIPPLE_PATTERN, GL_LINE_STIPPLE_REPEAT, GL_LOGIC_OP_MODE,        GL_DRAW_BUFFER,
	    GL_STENCIL_FUNC,         GL_STENCIL_REF,         GL_STENCIL_VALUE_MASK,   GL_STENCIL_WRITEMASK,
	    GL_ACTIVE_TEXTURE,       GL_CURRENT_PROGRAM,     GL_TEXTURE_BINDING_1D,   GL_TEXTURE_BINDING_2D,
	};
	for ( GLenum e : ints ) {
		GLint v = 0;
		glGetIntegerv( e, &v );
		key.push_back( (uint32_t)v );
	}
	// The slots are polygon mode (front and back, 2), texture environment mode (1), viewport (4)
	// and scissor box (4), which makes 11.
	GLint more[11] = {};
	glGetIntegerv( GL_POLYGON_MODE, more );
	glGetTexEnviv( GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, more + 2 );
	glGetIntegerv( GL_VIEWPORT, more + 3 );
	glGetIntegerv( GL_SCISSOR_BOX, more + 7 );
	addBytes( key, more, sizeof( more ) );
	GLboolean mask[5];
	glGetBooleanv( GL_COLOR_WRITEMASK, mask );
	glGetBooleanv( GL_DEPTH_WRITEMASK, mask + 4 );
	addBytes( key, mask, sizeof( mask ) );
	// The slots are alpha reference (1), depth range (2), blend colour (4), polygon offset factor
	// and units (1 each), point size, line width and current colour (4), which makes 15.
	GLfloat f[15];
	glGetFloatv( GL_ALPHA_TEST_REF, f );
	glGetFloatv( GL_DEPTH_RANGE, f + 1 );
	glGetFloatv( GL_BLEND_COLOR, f + 3 );
	glGetFloatv( GL_POLYGON_OFFSET_FACTOR, f + 7 );
	glGetFloatv( GL_POLYGON_OFFSET_UNITS, f + 8 );
	glGetFloatv( GL_POINT_SIZE, f + 9 );
	glGetFloatv( GL_LINE_WIDTH, f + 10 );
	glGetFloatv( GL_CURRENT_COLOR, f + 11 );
	addFloats( key, f, 15 );
	addMatrices( key );
}

void ZGLViewImage::addMatrices( Key& key ) {
	// Model-view then projection, 32 doubles, so any change in either matrix changes the key.
	GLdouble m[32];
	glGetDoublev( GL_MODELVIEW_MATRIX, m );
	glGetDoublev( GL_PROJECTION_MATRIX, m + 16 );
	addBytes( key, m, sizeof( m ) );
}

// ---------------------------------------------------------------- rectangles

int ZGLViewImage::visibleBox( int out[4] ) {
	GLint vp[4], sc[4];
	glGetIntegerv( GL_VIEWPORT, vp );
	// The viewport clipped to nonnegative window coordinates, and intersected with the scissor box
	// when scissoring is on. The box is returned as exclusive corners; for example, viewport (-10,
	// 0, 100, 50) with scissoring off gives (0, 0, 90, 50).
	int x0 = std::max( vp[0], 0 ), y0 = std::max( vp[1], 0 ), x1 = vp[0] + vp[2], y1 = vp[1] + vp[3];
	if ( glIsEnabled( GL_SCISSOR_TEST ) ) {
		glGetIntegerv( GL_SCISSOR_BOX, sc );
		x0 = std::max( x0, sc[0] ), y0 = std::max( y0, sc[1] );
		x1 = std::min( x1, sc[0] + sc[2] ), y1 = std::min( y1, sc[1] + sc[3] );
	}
	if ( x0 >= x1 || y0 >= y1 ) return 0;
	out[0] = x0, out[1] = y0, out[2] = x1, out[3] = y1;
	return 1;
}

void ZGLViewImage::Bounds::reset() {
	// Reading the matrices first ties the box to the current viewport. Starting lo at +∞ and hi at
	// -∞ lets the first added point set both.
	matrices();
	lo[0] = lo[1] = HUGE_VAL;
	hi[0] = hi[1] = -HUGE_VAL;
	finite = 1;
}
void ZGLViewImage::Bounds::matrices() {
	double pm[16];
	zglProjectionTimesModelView( pm );
	for ( int i = 0; i < 16; i++ )
		m[i] = (float)pm[i];
	glGetIntegerv( GL_VIEWPORT, vp );
}

void ZGLViewImage::Bounds::add( float x, float y, float z ) {
	double c[4];
	// Clip coordinates of (x, y, z, 1) through the column-major product. A point with w ≤ 0 lies
	// on or behind the eye plane and has no bounded window position, so it marks the whole bounds
	// unusable.
	for ( int r = 0; r < 4; r++ )
		c[r] = (double)m[r] * x + (double)m[4 + r] * y + (double)m[8 + r] * z + m[12 + r];
	if ( !( c[3] > 0 ) || !isfinite( c[0] ) || !isfinite( c[1] ) ) {
		finite = 0;
		return;
	}
	// Normalised device coordinates mapped to pixels: an x of 0 in viewport (0, 0, 800, 600) gives
	// 400.
	double wx = vp[0] + ( c[0] / c[3] + 1 ) * 0.5 * vp[2], wy = vp[1] + ( c[1] / c[3] + 1 ) * 0.5 * vp[3];
	lo[0] = std::min( lo[0], wx ), hi[0] = std::max( hi[0], wx );
	lo[1] = std::min( lo[1], wy ), hi[1] = std::max( hi[1], wy );
}

int ZGLViewImage::Bounds::box( int margin, int out[4] ) const {
	// The call fails if any point was unusable or none was added, since lo then still exceeds hi.
	if ( !finite || !( lo[0] <= hi[0] ) || !( lo[1] <= hi[1] ) ) return 0;
	// The corners are widened by margin, rounded outward and clamped to the viewport; the high
	// side gains 1 because it is exclusive. For example, lo 10.3, hi 20.7 and margin 2 give 8 to
	// 24.
	double x0 = std::max( floor( lo[0] ) - margin, (double)vp[0] );
	double y0 = std::max( floor( lo[1] ) - margin, (double)vp[1] );
	double x1 = std::min( ceil( hi[0] ) + margin + 1, (double)vp[0] + vp[2] );
	double y1 = std::min( ceil( hi[1] ) + margin + 1, (double)vp[1] + vp[3] );
	if ( !( x0 < x1 ) || !( y0 < y1 ) ) return 0;
	out[0] = (int)x0, out[1] = (int)y0, out[2] = (int)x1, out[3] = (int)y1;
	return 1;
}

// ---------------------------------------------------------------- images

// Feedback and selection draw no pixels, and want the drawing's own
// primitives.
int ZGLViewImage::rendering() {
	GLint mode = 0;
	glGetIntegerv( GL_RENDER_MODE, &mode );
	return mode == GL_RENDER;
}

// A rectangle whose pixels a drawing cannot have lost to clipping, drawn in
// pixels: inside the viewport, and inside the scissor box when that is on;
// drawn into one colour buffer (read back from it).
int ZGLViewImage::drawable( const int box[4] ) {
	GLint vp[4], sc[4], drawBuffer = 0;
	if ( !rendering() ) return 0;
	glGetIntegerv( GL_VIEWPORT, vp );
	if ( box[0] < 0 || box[1] < 0 || box[0] >= box[2] || box[1] >= box[3] || box[0] < vp[0] ||
	     box[1] < vp[1] || box[2] > vp[0] + vp[2] || box[3] > vp[1] + vp[3] )
		return 0;
	if ( glIsEnabled( GL_SCISSOR_TEST ) ) {
		glGetIntegerv( GL_SCISSOR_BOX, sc );
		if ( box[0] < sc[0] || box[1] < sc[1] || box[2] > sc[0] + sc[2] || box[3] > sc[1] + sc[3] ) return 0;
	}
	// glReadBuffer needs a single buffer. GL_NONE draws nowhere, and GL_FRONT_AND_BACK, GL_LEFT
	// and GL_RIGHT can each name several buffers.
	glGetIntegerv( GL_DRAW_BUFFER, &drawBuffer );
	return drawBuffer != GL_NONE && drawBuffer != GL_FRONT_AND_BACK && drawBuffer != GL_LEFT &&
	       drawBuffer != GL_RIGHT;
}

namespace {

// Pixels go between the buffer and memory unchanged.
void plainTransfer() {
	// With colour mapping off, scale 1 and bias 0, bytes read and drawn back come out equal, so
	// the comparisons in draw are exact. Callers push GL_PIXEL_MODE_BIT to restore the settings.
	glPixelTransferi( GL_MAP_COLOR, GL_FALSE );
	for ( GLenum e : { GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE } )
		glPixelTransferf( e, 1 );
	for ( GLenum e : { GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS, GL_ALPHA_BIAS } )
		glPixelTransferf( e, 0 );
}

// Rows of 4-byte pixels, packed, in memory order.
void plainStore( GLenum alignment, GLenum rowLength, GLenum skipRows, GLenum skipPixels, GLenum swapBytes ) {
	// An alignment of 4 suits 4-byte BGRA pixels, so rows have no padding and the buffer is
	// exactly w·h·4 bytes.
	glPixelStorei( alignment, 4 );
	glPixelStorei( rowLength, 0 );
	glPixelStorei( skipRows, 0 );
	glPixelStorei( skipPixels, 0 );
	glPixelStorei( swapBytes, GL_FALSE );
}

} // namespace

// The pixels of box in the buffer drawn into.
void ZGLViewImage::read( const int box[4], std::vector<unsigned char>& out ) {
	int w = box[2] - box[0], h = box[3] - box[1];
	out.resize( (size_t)w * h * 4 );
	GLint drawBuffer = GL_BACK;
	glGetIntegerv( GL_DRAW_BUFFER, &drawBuffer );
	// The read buffer belongs to GL_PIXEL_MODE_BIT, so pushing it restores the caller's read
	// buffer together with the transfer settings.
	glPushAttrib( GL_PIXEL_MODE_BIT );
	glPushClientAttrib( GL_CLIENT_PIXEL_STORE_BIT );
	glReadBuffer( (GLenum)drawBuffer );
	plainTransfer();
	plainStore( GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS,
	            GL_PACK_SWAP_BYTES );
	glReadPixels( box[0], box[1], w, h, GL_BGRA, GL_UNSIGNED_BYTE, out.data() );
	glPopClientAttrib();
	glPopAttrib();
}

// Records the state the drawing leaves behind, so a put-back that skips the drawing can leave the
// same state.
void ZGLViewImage::Leftover::read() {
	glGetFloatv( GL_CURRENT_COLOR, colour );
	glGetFloatv( GL_CURRENT_NORMAL, normal );
	glGetFloatv( GL_LINE_WIDTH, &lineWidth );
	glGetFloatv( GL_POINT_SIZE, &pointSize );
	glGetIntegerv( GL_TEXTURE_BINDING_2D, &texture2D );
	glGetIntegerv( GL_BLEND_SRC_RGB, blendFunc );
	glGetIntegerv( GL_BLEND_DST_RGB, blendFunc + 1 );
	glGetIntegerv( GL_BLEND_SRC_ALPHA, blendFunc + 2 );
	glGetIntegerv( GL_BLEND_DST_ALPHA, blendFunc + 3 );
	glGetIntegerv( GL_LINE_STIPPLE_PATTERN, &stipplePattern );
	glGetIntegerv( GL_LINE_STIPPLE_REPEAT, &stippleRepeat );
	blend = glIsEnabled( GL_BLEND ) ? 1 : 0;
	textured = glIsEnabled( GL_TEXTURE_2D ) ? 1 : 0;
	lineSmooth = glIsEnabled( GL_LINE_SMOOTH ) ? 1 : 0;
	pointSmooth = glIsEnabled( GL_POINT_SMOOTH ) ? 1 : 0;
	stippled = glIsEnabled( GL_LINE_STIPPLE ) ? 1 : 0;
}

static void enable( GLenum cap, int on ) {
	if ( on )
		glEnable( cap );
	else
		glDisable( cap );
}

int ZGLViewImage::draw( const Key& k ) {
	// A return of 0 means nothing was put back and the caller must draw. Every path that does not
	// put the image back counts as afresh.
	scratchFresh = 0;
	if ( !enabled || state != kept || k != key || !drawable( rect ) ) {
		drawnAfresh++;
		return 0;
	}
	// The pixels now under the rectangle must equal those present before the capture, or the kept
	// image, drawn over older pixels, would be stale.
	read( rect, scratch );
	memcpy( scratchRect, rect, sizeof( rect ) );
	if ( scratch != background ) {
		// Kept with its rectangle so that begin can take these pixels as the background instead of
		// reading them a second time.
		scratchFresh = 1; // begin takes it as the background
		drawnAfresh++;
		return 0;
	}
	// Blending, tests, fog, logic operations and dithering are switched off and the colour mask
	// opened, so the kept bytes land unchanged. glWindowPos places them in window pixels without
	// passing through the matrices.
	glPushAttrib( GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_PIXEL_MODE_BIT | GL_CURRENT_BIT );
	glPushClientAttrib( GL_CLIENT_PIXEL_STORE_BIT );
	static const GLenum off[] = { GL_BLEND,      GL_TEXTURE_1D,   GL_TEXTURE_2D, GL_ALPHA_TEST,
	                              GL_DEPTH_TEST, GL_STENCIL_TEST, GL_FOG,        GL_COLOR_LOGIC_OP,
	                              GL_DITHER,     GL_SCISSOR_TEST };
	for ( GLenum e : off )
		glDisable( e );
	glColorMask( GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE );
	glPixelZoom( 1, 1 );
	plainTransfer();
	plainStore( GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS,
	            GL_UNPACK_SWAP_BYTES );
	glPixelStorei( GL_UNPACK_LSB_FIRST, GL_FALSE );
	glWindowPos2i( rect[0], rect[1] );
	glDrawPixels( rect[2] - rect[0], rect[3] - rect[1], GL_BGRA, GL_UNSIGNED_BYTE, image.data() );
	glPopClientAttrib();
	glPopAttrib();
	// Sets again the state that the skipped drawing would have left. The normal is set only when
	// the drawing changed it, so otherwise the caller's own normal stays.
	glColor4fv( left.colour );
	if ( normalChanged ) glNormal3fv( left.normal );
	glLineWidth( left.lineWidth );
	glPointSize( left.pointSize );
	glBindTexture( GL_TEXTURE_2D, (GLuint)left.texture2D );
	glBlendFuncSeparate( (GLenum)left.blendFunc[0], (GLenum)left.blendFunc[1], (GLenum)left.blendFunc[2],
	                     (GLenum)left.blendFunc[3] );
	glLineStipple( left.stippleRepeat, (GLushort)left.stipplePattern );
	enable( GL_BLEND, left.blend );
	enable( GL_TEXTURE_2D, left.textured );
	enable( GL_LINE_SMOOTH, left.lineSmooth );
	enable( GL_POINT_SMOOTH, left.pointSmooth );
	enable( GL_LINE_STIPPLE, left.stippled );
	drawnBack++;
	return 1;
}

void ZGLViewImage::begin( const Key& k, const int* box ) {
	// Taking and clearing the flag first means that scratch pixels from an earlier draw call are
	// never used by a later begin.
	int fresh = scratchFresh;
	scratchFresh = 0;
	if ( !enabled || !rendering() ) return; // the image stays as it is, unused
	// Cleared before the box is checked, so a begin without a usable box drops the old image
	// instead of keeping it under a stale key.
	state = none;
	if ( !box || !drawable( box ) ) return;
	key = k;
	memcpy( rect, box, sizeof( rect ) );
	// Reuses the pixels from draw only when they cover exactly the same rectangle.
	if ( fresh && !memcmp( scratchRect, rect, sizeof( rect ) ) )
		background.swap( scratch );
	else
		read( rect, background );
	// end compares against this normal to decide whether draw must set it again.
	glGetFloatv( GL_CURRENT_NORMAL, normalBefore );
	state = drawing;
}

void ZGLViewImage::end() {
	scratchFresh = 0;
	if ( state != drawing ) return;
	if ( !drawable( rect ) ) { // the drawing changed the viewport or scissor and left them so
		clear();
		return;
	}
	read( rect, image );
	left.read();
	// The normal changed only if its bytes differ from those recorded in begin.
	normalChanged = memcmp( normalBefore, left.normal, sizeof( normalBefore ) ) != 0;
	state = kept;
	captured++;
}

void ZGLViewImage::clear() {
	state = none;
	key.clear();
	// Swapping with empty vectors also frees their storage, which a clear would keep.
	std::vector<unsigned char>().swap( background );
	std::vector<unsigned char>().swap( image );
	std::vector<unsigned char>().swap( scratch );
	scratchFresh = 0;
}
