// zgllayerpicture: the picture of a drawing layer, put back in place of
// drawing it again while nothing it depends on has changed.
//
// A layer is drawn over what the frame buffer already holds in its region
// (the scissor box in force, within the viewport). Its pixels there are a
// function of exactly three things: what lay beneath it, the OpenGL state it
// starts from (matrices, viewport, scissor and the fixed-function switches
// that touch fragments), and the primitives it sends. The caller describes
// the last as a key: bytes holding every primitive with its style, as it is
// sent. A picture is taken only of a layer drawn with the same key and state
// in two frames running (a layer that changes every frame, as while a rate
// is dragged, costs nothing more than the comparison of its key), and it is
// put back only when key, state and the pixels beneath (read back from the
// frame buffer) are all equal to those it was taken over. So a picture put
// back is the picture the layer would draw, pixel for pixel.
//
// Use: if ( picture.begin( parts, n ) ) { draw the layer; picture.end(); }
//
// Invariants:
// - A picture is held only together with the key, state and pixels beneath
//   it was taken over; any difference in one of them draws afresh.
// - Outside the normal render mode (feedback, selection) the layer is always
//   drawn and nothing is taken.
// Main thread only (OpenGL).
#ifndef ZGLLAYERPICTURE_H
#define ZGLLAYERPICTURE_H

#include <stddef.h>

#include <vector>

class ZGLLayerPicture {
  public:
	// 1 puts pictures back (the default); 0 always draws, for comparisons
	// with the layer drawn afresh.
	static int reuse;

	// One piece of the key: size bytes at data.
	struct Part {
		const void* data;
		size_t size;
	};

	// 1: the caller draws the layer now and calls end() after it; 0: the
	// picture was put back and the layer must not be drawn.
	int begin( const Part* parts, int count );
	// Takes the picture of the layer just drawn, when begin asked for one.
	void end();
	// Forgets key and picture.
	void clear();

	// Layers put back as pictures and layers drawn, over all pictures.
	static long reusedLayers, drawnLayers;

  private:
	void read( std::vector<unsigned char>& out ) const;

	std::vector<unsigned char> key;     // state and parts of the last frame
	int region[4] = {};                 // x, y, w, h in window pixels
	std::vector<unsigned char> beneath; // RGBA of the region before the layer
	std::vector<unsigned char> after;   // RGBA of the region with the layer
	std::vector<unsigned char> scratch; // the pixels beneath of this frame
	int held = 0;                       // 1: beneath and after belong to key
	int taking = 0;                     // 1: end() takes the picture
};

#endif
