// zglviewimage: the image of what a piece of drawing (a view, a plot's data
// layer) put into a window rectangle, drawn again in place of the drawing
// while nothing that shapes its pixels has changed.
//
// A drawing that costs much (a surface of many triangles, a layer of many
// smoothed markers) describes everything its pixels depend on in a key (its
// data or the primitives it sends, matrices, colours, texts and the OpenGL
// state it starts from, see addState) and the window rectangle it may touch
// (Bounds for a view, visibleBox for a layer that may draw wherever the
// viewport and scissor box let it). Drawn afresh, the drawing is framed by
// begin, which reads the pixels of that rectangle before it draws (the
// background), and end, which reads them after (the image). A later frame
// with the same key draws the image back (draw) only when the background now
// under the rectangle is the one the image was taken on, pixel for pixel:
// so the image holds exactly what the drawing would put there again.
//
// Use: if ( !image.draw( key ) ) { image.begin( key, box ); draw; image.end(); }
// A caller may take images more sparingly (a layer that changes every frame
// takes none): a failed draw not followed by begin and end keeps nothing.
//
// Invariants:
// - An image is only kept for a rectangle that lies wholly inside the
//   viewport (part of the key, so a later frame clips the drawing as this
//   one did) and inside the scissor box when scissoring is on: a drawing
//   the scissor cuts keeps nothing.
// - draw succeeds only for the key and background of the last capture; any
//   other call order (begin without end) leaves no image.
// - Nothing is kept or drawn back outside the render mode (feedback and
//   selection get the drawing's own primitives), nor while switched off;
//   an image kept before is used again after.
// - Reads and draws are exact: 8-bit colour of the buffer drawn into, no
//   pixel transfer, no blending.
// - An image drawn back leaves the state of struct Leftover below as the
//   drawing left it: addState keys all of it but the current normal, so it
//   is set as the captured drawing left it; the normal is set to the
//   drawing's last one only when the drawing changed it (one that sets the
//   normal it found counts as leaving it alone). Whatever else the drawing
//   sets it must set itself on both roads.
// Main thread only (OpenGL).
#ifndef ZGLVIEWIMAGE_H
#define ZGLVIEWIMAGE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

class ZGLViewImage {
  public:
	// 1 (the default): drawings keep and reuse their images; 0 draws them
	// afresh every frame, for comparisons.
	static int enabled;
	// Images drawn back, captures taken, and draws that found no image to
	// draw back (the caller drew afresh) since the start (for tests).
	static long drawnBack;
	static long captured;
	static long drawnAfresh;

	// The words a key is made of.
	typedef std::vector<uint64_t> Key;
	static void addFloats( Key& key, const float* v, int n );
	static void addBytes( Key& key, const void* p, size_t n );
	// Appends the OpenGL state a drawing's pixels may depend on beyond what
	// it sets itself: render mode, viewport, scissor, matrices, the current
	// colour, the enables and modes of blending, texturing, smoothing,
	// stippling, tests, masks and buffers, line width and point size.
	static void addState( Key& key );
	// Appends the current model-view and projection matrices.
	static void addMatrices( Key& key );

	// The window rectangle (x0, y0 inclusive, x1, y1 exclusive) the
	// viewport and, when it is on, the scissor box leave to drawing; 0 when
	// it is empty.
	static int visibleBox( int out[4] );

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
	// drawing must be done afresh (no image, another key, another
	// background).
	int draw( const Key& key );
	// Frames a fresh drawing: box is where it may draw (see Bounds and
	// visibleBox), null when unknown (nothing is then kept). Right after a
	// draw that failed on the background it takes the pixels draw read.
	// Switched off or outside the render mode it leaves the image as it is.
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
	std::vector<unsigned char> background; // the pixels under rect before the drawing
	std::vector<unsigned char> image;      // the pixels of rect after it
	std::vector<unsigned char> scratch;    // the background read by the last failed draw
	int scratchRect[4] = { 0, 0, 0, 0 };
	int scratchFresh = 0; // scratch holds the pixels under scratchRect now
	// The state a drawing leaves that later drawing may read.
	struct Leftover {
		float colour[4]; // current colour
		float normal[3]; // current normal
		float lineWidth, pointSize;
		int texture2D;                     // bound 2-D texture
		int blendFunc[4];                  // source and destination, RGB and alpha
		int stipplePattern, stippleRepeat; // line stipple
		unsigned char blend, textured, lineSmooth, pointSmooth, stippled; // enables
		void read();
	};
	Leftover left = {};
	float normalBefore[3] = { 0, 0, 0 }; // the current normal when the drawing began
	int normalChanged = 0;

	static int rendering();
	static int drawable( const int box[4] );
	static void read( const int box[4], std::vector<unsigned char>& out );
};

#endif
