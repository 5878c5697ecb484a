// zgllayerpicture: a layer's picture put back while nothing it depends on
// changed (see zgllayerpicture.h).
#include "zgllayerpicture.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <string.h>

// reuse 0 turns putting back off; the counters tally layers put back from a picture and layers the
// caller had to draw.
int ZGLLayerPicture::reuse = 1;
long ZGLLayerPicture::reusedLayers = 0, ZGLLayerPicture::drawnLayers = 0;

namespace {

// The state a layer starts from, as bytes: region, viewport, matrices, and
// every switch and setting that changes what a fragment writes.
struct State {
	// State read in a fixed order, so equal bytes mean equal state; these bytes open the layer's
	// key.
	std::vector<unsigned char> bytes;
	int region[4] = {};

	// Appends the raw bytes of n values of T.
	template <class T> void put( const T* v, int n ) {
		const unsigned char* p = (const unsigned char*)v;
		bytes.insert( bytes.end(), p, p + sizeof( T ) * (size_t)n );
	}

	void read() {
		GLint vp[4], box[4];
		glGetIntegerv( GL_VIEWPORT, vp );
		glGetIntegerv( GL_SCISSOR_BOX, box );
		GLboolean scissor = glIsEnabled( GL_SCISSOR_TEST );
		// The region is the viewport clipped to x,y of at least 0 and, with scissoring on, to the
		// scissor box; viewport (-10,0,100,50) without scissor gives (0,0,90,50).
		int x0 = vp[0], y0 = vp[1], x1 = vp[0] + vp[2], y1 = vp[1] + vp[3];
		if ( x0 < 0 ) x0 = 0;
		if ( y0 < 0 ) y0 = 0;
		if ( scissor ) {
			if ( box[0] > x0 ) x0 = box[0];
			if ( box[1] > y0 ) y0 = box[1];
			if ( box[0] + box[2] < x1 ) x1 = box[0] + box[2];
			if ( box[1] + box[3] < y1 ) y1 = box[1] + box[3];
		}
		region[0] = x0, region[1] = y0;
		// A region with no overlap gets width or height 0, which begin treats as nothing to keep.
		region[2] = x1 > x0 ? x1 - x0 : 0, region[3] = y1 > y0 ? y1 - y0 : 0;
		put( region, 4 );
		put( vp, 4 );
		put( &scissor, 1 );
		GLdouble m[16];
		glGetDoublev( GL_MODELVIEW_MATRIX, m );
		put( m, 16 );
		glGetDoublev( GL_PROJECTION_MATRIX, m );
		put( m, 16 );
		static const GLenum switches[] = {
		    GL_TEXTURE_1D,     GL_TEXTURE_2D,      GL_DEPTH_TEST,
		    GL_ALPHA_TEST,     GL_STENCIL_TEST,    GL_FOG,
		    GL_LIGHTING,       GL_COLOR_LOGIC_OP,  GL_CULL_FACE,
		    GL_POLYGON_SMOOTH, GL_POLYGON_STIPPLE, GL_BLEND,
		    GL_LINE_SMOOTH,    GL_POINT_SMOOTH,    GL_LINE_STIPPLE,
		    GL_COLOR_MATERIAL, GL_CLIP_PLANE0,     GL_CLIP_PLANE1,
		    GL_CLIP_PLANE2,    GL_CLIP_PLANE3,     GL_CLIP_PLANE4,
		    GL_CLIP_PLANE5,    GL_MULTISAMPLE,     GL_POINT_SPRITE,
		    GL_TEXTURE_GEN_S,  GL_TEXTURE_GEN_T,   GL_VERTEX_PROGRAM_POINT_SIZE };
		for ( GLenum s : switches ) {
			GLboolean on = glIsEnabled( s );
			put( &on, 1 );
		}
		static const GLenum ints[] = {
		    GL_BLEND_SRC_RGB,        GL_BLEND_DST_RGB,        GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA,
		    GL_BLEND_EQUATION_RGB,   GL_BLEND_EQUATION_ALPHA, GL_SHADE_MODEL,     GL_TEXTURE_BINDING_2D,
		    GL_DRAW_BUFFER,          GL_ALPHA_TEST_FUNC,      GL_DEPTH_FUNC,      GL_LOGIC_OP_MODE,
		    GL_LINE_STIPPLE_PATTERN, GL_LINE_STIPPLE_REPEAT,  GL_CURRENT_PROGRAM, GL_ACTIVE_TEXTURE,
		    GL_RENDER_MODE };
		for ( GLenum e : ints ) {
			GLint v = 0;
			glGetIntegerv( e, &v );
			put( &v, 1 );
		}
		GLint pair[2] = {};
		glGetIntegerv( GL_POLYGON_MODE, pair );
		put( pair, 2 );
		GLboolean mask[4] = {};
		glGetBooleanv( GL_COLOR_WRITEMASK, mask );
		put( mask, 4 );
		GLfloat f[4] = {};
		glGetFloatv( GL_ALPHA_TEST_REF, f );
		glGetFloatv( GL_POINT_SIZE, f + 1 );
		glGetFloatv( GL_LINE_WIDTH, f + 2 );
		put( f, 3 );
		glGetFloatv( GL_BLEND_COLOR, f );
		put( f, 4 );
		glGetFloatv( GL_CURRENT_COLOR, f );
		put( f, 4 );
		GLint env = 0;
		glGetTexEnviv( GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env );
		put( &env, 1 );
	}
};

} // namespace

// Reads the region from the current draw buffer as tightly packed RGBA bytes; the pushes give back
// the caller's read buffer and pack settings.
void ZGLLayerPicture::read( std::vector<unsigned char>& out ) const {
	out.assign( (size_t)region[2] * region[3] * 4, 0 );
	GLint drawBuffer = GL_BACK;
	glGetIntegerv( GL_DRAW_BUFFER, &drawBuffer );
	glPushAttrib( GL_PIXEL_MODE_BIT );
	glPushClientAttrib( GL_CLIENT_PIXEL_STORE_BIT );
	glReadBuffer( (GLenum)drawBuffer );
	glPixelStorei( GL_PACK_ALIGNMENT, 1 );
	glPixelStorei( GL_PACK_ROW_LENGTH, 0 );
	glPixelStorei( GL_PACK_SKIP_ROWS, 0 );
	glPixelStorei( GL_PACK_SKIP_PIXELS, 0 );
	glReadPixels( region[0], region[1], region[2], region[3], GL_RGBA, GL_UNSIGNED_BYTE, out.data() );
	glPopClientAttrib();
	glPopAttrib();
}

// Returns 1 when the caller must draw the layer and call end, 0 when its picture was put back. A
// new key only gets stored; on the next begin with that key the pixels beneath are read and end
// takes the drawn result; after that, matching pixels beneath put that result back.
int ZGLLayerPicture::begin( const Part* parts, int count ) {
	taking = 0;
	GLint renderMode = GL_RENDER;
	glGetIntegerv( GL_RENDER_MODE, &renderMode );
	// Reuse off, or a select or feedback render mode: everything held is dropped and the layer
	// drawn.
	if ( !reuse || renderMode != GL_RENDER ) {
		clear();
		drawnLayers++;
		return 1;
	}
	State s;
	s.read();
	size_t total = s.bytes.size();
	for ( int i = 0; i < count; i++ )
		total += sizeof( size_t ) + parts[i].size;
	bool same = total == key.size() && !memcmp( key.data(), s.bytes.data(), s.bytes.size() );
	size_t at = s.bytes.size();
	for ( int i = 0; i < count && same; i++ ) {
		same = !memcmp( key.data() + at, &parts[i].size, sizeof( size_t ) ) &&
		       !memcmp( key.data() + at + sizeof( size_t ), parts[i].data, parts[i].size );
		at += sizeof( size_t ) + parts[i].size;
	}
	if ( !same ) {
		// A new layer: remember it, take no picture until it comes again.
		key.swap( s.bytes );
		key.reserve( total );
		for ( int i = 0; i < count; i++ ) {
			const unsigned char* n = (const unsigned char*)&parts[i].size;
			key.insert( key.end(), n, n + sizeof( size_t ) );
			const unsigned char* p = (const unsigned char*)parts[i].data;
			key.insert( key.end(), p, p + parts[i].size );
		}
		memcpy( region, s.region, sizeof region );
		held = 0;
		beneath.clear();
		after.clear();
		drawnLayers++;
		return 1;
	}
	// The region was stored with the key and is part of its bytes, so an equal key has an equal
	// region.
	if ( region[2] == 0 || region[3] == 0 ) {
		drawnLayers++;
		return 1;
	}
	read( scratch );
	// after is what drawing produced over exactly beneath, so equal pixels beneath mean drawing
	// would give after again.
	if ( held && scratch == beneath ) {
		// Blending, texturing, tests, logic ops and dithering are switched off so the stored
		// pixels land unchanged; the pops give back the caller's settings.
		glPushAttrib( GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_PIXEL_MODE_BIT | GL_CURRENT_BIT );
		glPushClientAttrib( GL_CLIENT_PIXEL_STORE_BIT );
		glDisable( GL_BLEND );
		glDisable( GL_TEXTURE_1D );
		glDisable( GL_TEXTURE_2D );
		glDisable( GL_ALPHA_TEST );
		glDisable( GL_DEPTH_TEST );
		glDisable( GL_STENCIL_TEST );
		glDisable( GL_FOG );
		glDisable( GL_COLOR_LOGIC_OP );
		glDisable( GL_DITHER );
		glPixelZoom( 1.f, 1.f );
		glPixelStorei( GL_UNPACK_ALIGNMENT, 1 );
		glPixelStorei( GL_UNPACK_ROW_LENGTH, 0 );
		glPixelStorei( GL_UNPACK_SKIP_ROWS, 0 );
		glPixelStorei( GL_UNPACK_SKIP_PIXELS, 0 );
		// glWindowPos2i places the raster position in window coordinates, unaffected by the
		// matrices and viewport.
		glWindowPos2i( region[0], region[1] );
		glDrawPixels( region[2], region[3], GL_RGBA, GL_UNSIGNED_BYTE, after.data() );
		glPopClientAttrib();
		glPopAttrib();
		reusedLayers++;
		return 0;
	}
	// Nothing held yet, or different pixels beneath: keep them, and end() takes the result.
	beneath.swap( scratch );
	held = 0;
	taking = 1;
	drawnLayers++;
	return 1;
}

void ZGLLayerPicture::end() {
	// Does nothing unless the last begin set taking.
	if ( !taking ) return;
	taking = 0;
	read( after );
	held = 1;
}

void ZGLLayerPicture::clear() {
	key.clear();
	beneath.clear();
	after.clear();
	held = 0;
	taking = 0;
}
