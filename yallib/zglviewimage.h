// zglviewimage: the image of what a view drew last, drawn again in place of
// the view while nothing that shapes its picture has changed.
//
// A view that costs much to draw (a surface of many triangles) describes
// everything its pixels depend on in a key (its data's versions, matrices,
// colours, texts and the OpenGL state it relies on, see addState) and the
// window rectangle it may touch. Drawn afresh, the view is framed by begin,
// which reads the pixels of that rectangle before it draws (the background),
// and end, which reads them after (the image). A later frame with the same
// key draws the image back (draw) only when the background now under the
// rectangle is the one the image was taken on, pixel for pixel: so the image
// holds exactly what the view would draw there again.
//
// Invariants:
// - An image is only kept for a rectangle that lies wholly inside the
//   viewport (part of the key, so a later frame clips the view as this one
//   did) and inside the scissor box when scissoring is on: a view the
//   scissor cuts keeps nothing.
// - draw succeeds only for the key and background of the last capture; any
//   other call order (begin without end) leaves no image.
// - Nothing is kept or drawn back outside the render mode (feedback and
//   selection get the view's own primitives).
// - Reads and draws are exact: 8-bit RGBA, no pixel transfer, no blending.
// - An image drawn back leaves the current colour and normal, the bound 2-D
//   texture, the blend function and the blend and 2-D texture enables as
//   the view's drawing left them; whatever else the view sets it must set
//   itself on both roads.
// Main thread only (OpenGL).
#ifndef ZGLVIEWIMAGE_H
#define ZGLVIEWIMAGE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

class ZGLViewImage {
  public:
	// 1 (the default): views keep and reuse their images; 0 draws them afresh
	// every frame, for comparisons.
	static int enabled;
	// Images drawn back and captures taken since the start (for tests).
	static long drawnBack;
	static long captured;

	// The words a key is made of.
	typedef std::vector<uint64_t> Key;
	static void addFloats( Key& key, const float* v, int n );
	static void addBytes( Key& key, const void* p, size_t n );
	// Appends the OpenGL state a view's pixels may depend on beyond its own
	// settings: viewport, scissor, the enables and modes of blending,
	// texturing, smoothing, stippling, tests, masks and buffers.
	static void addState( Key& key );

	// The window rectangle (x0, y0 inclusive, x1, y1 exclusive) covering the
	// points given in the current model-view coordinates (through the current
	// matrices and viewport), widened by margin pixels and held to the
	// viewport. Call reset, then add, then read box.
	struct Bounds {
		float m[16];     // projection x model-view, column-major
		int vp[4];       // viewport
		double lo[2];    // smallest window x, y so far
		double hi[2];    // largest
		int finite = 1;  // 0 when a point was not finite or behind the eye
		void reset();    // no points yet; reads the matrices and viewport
		void matrices(); // reads the matrices and viewport, keeping the points
		void add( float x, float y, float z );
		// The rectangle; 0 when it is empty or unknown.
		int box( int margin, int out[4] ) const;
	};

	// 1 when the image of key was drawn back over its rectangle; 0 when the
	// view must draw afresh (no image, another key, another background).
	int draw( const Key& key );
	// Frames a fresh drawing of the view: box is where it may draw (see
	// Bounds), null when unknown (nothing is then kept). Right after a draw
	// that failed on the background it takes the pixels draw read. Switched
	// off or outside the render mode it leaves the image as it is.
	void begin( const Key& key, const int* box );
	void end();
	// Forgets the image.
	void clear();
	int valid() const { return state == kept; }

  private:
	enum { none, drawing, kept };
	int state = none;
	Key key;
	int rect[4] = { 0, 0, 0, 0 };
	std::vector<unsigned char> background; // the pixels under rect before the view drew
	std::vector<unsigned char> image;      // the pixels of rect after it drew
	std::vector<unsigned char> scratch;    // the background read by the last failed draw
	int scratchRect[4] = { 0, 0, 0, 0 };
	int scratchFresh = 0; // scratch holds the pixels under scratchRect now
	struct Leftover {
		float colour[4]; // current colour
		float normal[3]; // current normal
		int texture2D;   // bound 2-D texture
		int blendSrc, blendDst;
		unsigned char blend, textured; // GL_BLEND, GL_TEXTURE_2D enabled
	} left = {};

	static int rendering();
	static int drawable( const int box[4] );
	void read( const int box[4], std::vector<unsigned char>& out );
};

#endif
