// zglviewimage: images of views drawn again while unchanged (see
// zglviewimage.h).
#define GL_GLEXT_PROTOTYPES 1
#include "zglviewimage.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include <algorithm>

int ZGLViewImage::enabled = 1;
long ZGLViewImage::drawnBack = 0;
long ZGLViewImage::captured = 0;

// ---------------------------------------------------------------- keys

void ZGLViewImage::addBytes( Key& key, const void* p, size_t n ) {
	const unsigned char* b = (const unsigned char*)p;
	key.push_back( n );
	for ( size_t i = 0; i < n; i += 8 ) {
		uint64_t w = 0;
		memcpy( &w, b + i, std::min( (size_t)8, n - i ) );
		key.push_back( w );
	}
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
	};
	uint64_t bits = 0;
	for ( size_t i = 0; i < sizeof( caps ) / sizeof( caps[0] ); i++ )
		bits |= (uint64_t)( glIsEnabled( caps[i] ) ? 1 : 0 ) << i;
	key.push_back( bits );
	static const GLenum ints[] = {
	    GL_BLEND_SRC,           GL_BLEND_DST,         GL_BLEND_EQUATION,
	    GL_SHADE_MODEL,         GL_DEPTH_FUNC,        GL_FRONT_FACE,
	    GL_CULL_FACE_MODE,      GL_ALPHA_TEST_FUNC,   GL_LINE_STIPPLE_PATTERN,
	    GL_LINE_STIPPLE_REPEAT, GL_LOGIC_OP_MODE,     GL_DRAW_BUFFER,
	    GL_READ_BUFFER,         GL_STENCIL_FUNC,      GL_STENCIL_REF,
	    GL_STENCIL_VALUE_MASK,  GL_STENCIL_WRITEMASK, GL_ACTIVE_TEXTURE,
	};
	for ( GLenum e : ints ) {
		GLint v = 0;
		glGetIntegerv( e, &v );
		key.push_back( (uint32_t)v );
	}
	// The bound textures matter only where texturing is on.
	for ( GLenum t : { GL_TEXTURE_1D, GL_TEXTURE_2D } )
		if ( glIsEnabled( t ) ) {
			GLint v = 0;
			glGetIntegerv( t == GL_TEXTURE_1D ? GL_TEXTURE_BINDING_1D : GL_TEXTURE_BINDING_2D, &v );
			key.push_back( (uint64_t)t << 32 | (uint32_t)v );
		}
	GLint boxes[8];
	glGetIntegerv( GL_VIEWPORT, boxes );
	glGetIntegerv( GL_SCISSOR_BOX, boxes + 4 );
	addBytes( key, boxes, sizeof( boxes ) );
	GLboolean mask[5];
	glGetBooleanv( GL_COLOR_WRITEMASK, mask );
	glGetBooleanv( GL_DEPTH_WRITEMASK, mask + 4 );
	addBytes( key, mask, sizeof( mask ) );
	GLfloat f[8];
	glGetFloatv( GL_ALPHA_TEST_REF, f );
	glGetFloatv( GL_DEPTH_RANGE, f + 1 );
	glGetFloatv( GL_BLEND_COLOR, f + 3 );
	glGetFloatv( GL_POLYGON_OFFSET_FACTOR, f + 7 );
	addFloats( key, f, 8 );
}

// ---------------------------------------------------------------- bounds

void ZGLViewImage::Bounds::reset() {
	matrices();
	lo[0] = lo[1] = HUGE_VAL;
	hi[0] = hi[1] = -HUGE_VAL;
	finite = 1;
}

void ZGLViewImage::Bounds::matrices() {
	float p[16], mv[16];
	glGetFloatv( GL_PROJECTION_MATRIX, p );
	glGetFloatv( GL_MODELVIEW_MATRIX, mv );
	for ( int c = 0; c < 4; c++ )
		for ( int r = 0; r < 4; r++ ) {
			double s = 0;
			for ( int k = 0; k < 4; k++ )
				s += (double)p[4 * k + r] * mv[4 * c + k];
			m[4 * c + r] = (float)s;
		}
	glGetIntegerv( GL_VIEWPORT, vp );
}

void ZGLViewImage::Bounds::add( float x, float y, float z ) {
	double c[4];
	for ( int r = 0; r < 4; r++ )
		c[r] = (double)m[r] * x + (double)m[4 + r] * y + (double)m[8 + r] * z + m[12 + r];
	if ( !( c[3] > 0 ) || !isfinite( c[0] ) || !isfinite( c[1] ) ) {
		finite = 0;
		return;
	}
	double wx = vp[0] + ( c[0] / c[3] + 1 ) * 0.5 * vp[2], wy = vp[1] + ( c[1] / c[3] + 1 ) * 0.5 * vp[3];
	lo[0] = std::min( lo[0], wx ), hi[0] = std::max( hi[0], wx );
	lo[1] = std::min( lo[1], wy ), hi[1] = std::max( hi[1], wy );
}

int ZGLViewImage::Bounds::box( int margin, int out[4] ) const {
	if ( !finite || !( lo[0] <= hi[0] ) || !( lo[1] <= hi[1] ) ) return 0;
	double x0 = std::max( floor( lo[0] ) - margin, (double)vp[0] );
	double y0 = std::max( floor( lo[1] ) - margin, (double)vp[1] );
	double x1 = std::min( ceil( hi[0] ) + margin + 1, (double)vp[0] + vp[2] );
	double y1 = std::min( ceil( hi[1] ) + margin + 1, (double)vp[1] + vp[3] );
	if ( !( x0 < x1 ) || !( y0 < y1 ) ) return 0;
	out[0] = (int)x0, out[1] = (int)y0, out[2] = (int)x1, out[3] = (int)y1;
	return 1;
}

// ---------------------------------------------------------------- images

// Feedback and selection draw no pixels, and want the view's own
// primitives.
int ZGLViewImage::rendering() {
	GLint mode = 0;
	glGetIntegerv( GL_RENDER_MODE, &mode );
	return mode == GL_RENDER;
}

// A rectangle whose pixels a view's drawing cannot have lost to clipping,
// drawn in pixels:
// inside the viewport, and inside the scissor box when that is on; read
// from the buffer drawn into.
int ZGLViewImage::drawable( const int box[4] ) {
	GLint vp[4], sc[4], drawBuffer = 0, readBuffer = 0;
	if ( !rendering() ) return 0;
	glGetIntegerv( GL_VIEWPORT, vp );
	if ( box[0] < 0 || box[1] < 0 || box[0] >= box[2] || box[1] >= box[3] || box[0] < vp[0] ||
	     box[1] < vp[1] || box[2] > vp[0] + vp[2] || box[3] > vp[1] + vp[3] )
		return 0;
	if ( glIsEnabled( GL_SCISSOR_TEST ) ) {
		glGetIntegerv( GL_SCISSOR_BOX, sc );
		if ( box[0] < sc[0] || box[1] < sc[1] || box[2] > sc[0] + sc[2] || box[3] > sc[1] + sc[3] ) return 0;
	}
	glGetIntegerv( GL_DRAW_BUFFER, &drawBuffer );
	glGetIntegerv( GL_READ_BUFFER, &readBuffer );
	return drawBuffer == readBuffer;
}

void ZGLViewImage::read( const int box[4], std::vector<unsigned char>& out ) {
	int w = box[2] - box[0], h = box[3] - box[1];
	out.resize( (size_t)w * h * 4 );
	glPushClientAttrib( GL_CLIENT_PIXEL_STORE_BIT );
	glPixelStorei( GL_PACK_ALIGNMENT, 4 );
	glPixelStorei( GL_PACK_ROW_LENGTH, 0 );
	glPixelStorei( GL_PACK_SKIP_ROWS, 0 );
	glPixelStorei( GL_PACK_SKIP_PIXELS, 0 );
	glPixelStorei( GL_PACK_SWAP_BYTES, GL_FALSE );
	glReadPixels( box[0], box[1], w, h, GL_BGRA, GL_UNSIGNED_BYTE, out.data() );
	glPopClientAttrib();
}

int ZGLViewImage::draw( const Key& k ) {
	scratchFresh = 0;
	if ( !enabled || state != kept || k != key ) return 0;
	if ( !drawable( rect ) ) return 0;
	read( rect, scratch );
	memcpy( scratchRect, rect, sizeof( rect ) );
	if ( scratch != background ) {
		scratchFresh = 1; // begin takes it as the background
		return 0;
	}
	glPushAttrib( GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_PIXEL_MODE_BIT | GL_CURRENT_BIT );
	glPushClientAttrib( GL_CLIENT_PIXEL_STORE_BIT );
	static const GLenum off[] = { GL_BLEND,      GL_TEXTURE_1D,   GL_TEXTURE_2D, GL_ALPHA_TEST,
	                              GL_DEPTH_TEST, GL_STENCIL_TEST, GL_FOG,        GL_COLOR_LOGIC_OP,
	                              GL_DITHER,     GL_SCISSOR_TEST };
	for ( GLenum e : off )
		glDisable( e );
	glColorMask( GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE );
	glPixelZoom( 1, 1 );
	glPixelTransferi( GL_MAP_COLOR, GL_FALSE );
	for ( GLenum e : { GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE } )
		glPixelTransferf( e, 1 );
	for ( GLenum e : { GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS, GL_ALPHA_BIAS } )
		glPixelTransferf( e, 0 );
	glPixelStorei( GL_UNPACK_ALIGNMENT, 4 );
	glPixelStorei( GL_UNPACK_ROW_LENGTH, 0 );
	glPixelStorei( GL_UNPACK_SKIP_ROWS, 0 );
	glPixelStorei( GL_UNPACK_SKIP_PIXELS, 0 );
	glPixelStorei( GL_UNPACK_SWAP_BYTES, GL_FALSE );
	glPixelStorei( GL_UNPACK_LSB_FIRST, GL_FALSE );
	glWindowPos2i( rect[0], rect[1] );
	glDrawPixels( rect[2] - rect[0], rect[3] - rect[1], GL_BGRA, GL_UNSIGNED_BYTE, image.data() );
	glPopClientAttrib();
	glPopAttrib();
	glColor4fv( left.colour );
	glNormal3fv( left.normal );
	glBindTexture( GL_TEXTURE_2D, (GLuint)left.texture2D );
	glBlendFunc( (GLenum)left.blendSrc, (GLenum)left.blendDst );
	if ( left.blend )
		glEnable( GL_BLEND );
	else
		glDisable( GL_BLEND );
	if ( left.textured )
		glEnable( GL_TEXTURE_2D );
	else
		glDisable( GL_TEXTURE_2D );
	drawnBack++;
	return 1;
}

void ZGLViewImage::begin( const Key& k, const int* box ) {
	int fresh = scratchFresh;
	scratchFresh = 0;
	if ( !enabled || !rendering() ) return; // the image stays as it is, unused
	state = none;
	if ( !box || !drawable( box ) ) return;
	key = k;
	memcpy( rect, box, sizeof( rect ) );
	if ( fresh && !memcmp( scratchRect, rect, sizeof( rect ) ) )
		background.swap( scratch );
	else
		read( rect, background );
	state = drawing;
}

void ZGLViewImage::end() {
	scratchFresh = 0;
	if ( state != drawing ) return;
	if ( !drawable( rect ) ) { // the view changed the viewport or scissor and left them so
		clear();
		return;
	}
	read( rect, image );
	glGetFloatv( GL_CURRENT_COLOR, left.colour );
	glGetFloatv( GL_CURRENT_NORMAL, left.normal );
	glGetIntegerv( GL_TEXTURE_BINDING_2D, &left.texture2D );
	glGetIntegerv( GL_BLEND_SRC, &left.blendSrc );
	glGetIntegerv( GL_BLEND_DST, &left.blendDst );
	left.blend = glIsEnabled( GL_BLEND ) ? 1 : 0;
	left.textured = glIsEnabled( GL_TEXTURE_2D ) ? 1 : 0;
	state = kept;
	captured++;
}

void ZGLViewImage::clear() {
	state = none;
	key.clear();
	std::vector<unsigned char>().swap( background );
	std::vector<unsigned char>().swap( image );
	std::vector<unsigned char>().swap( scratch );
	scratchFresh = 0;
}
