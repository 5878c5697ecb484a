// zgllinestrip: a line strip sent to OpenGL with at most two vertices per
// pixel column of the window.
//
// A plot trace of many more samples than its plot has pixel columns draws
// the same picture from the lowest and the highest vertex of each column:
// the vertices falling in one column are replaced by those two, in the
// order they came. A column holding one or two vertices keeps them as they
// are, so sparse lines are sent unchanged. The column of a vertex is read
// through the model-view, projection and viewport in force when the strip
// begins.
//
// Points, markers and dashed lines are not thinned: the first draw every
// vertex as a mark, and a stipple pattern runs along the drawn length.
//
// Invariants:
// - Only vertices of one column are ever merged; the first and last vertex
//   of a column's kept pair are real vertices of the strip, at their own x.
// - A vertex with a coordinate that is not finite ends the column and is
//   sent as it is.
// Main thread only (OpenGL).
#ifndef ZGLLINESTRIP_H
#define ZGLLINESTRIP_H

#include <vector>

class ZGLLineStrip {
  public:
	// 1 thins line strips (the default); 0 sends every vertex as given, for
	// comparisons with the full strip.
	static int thinning;

	// glBegin( GL_LINE_STRIP ), thinning when thin and `thinning` are set.
	void begin( int thin = 1 );
	void vertex( double x, double y );
	// Sends the last column and ends the strip (glEnd).
	void end();

	// Appends the vertices a strip sends to out (x, y pairs) in place of
	// sending them to OpenGL, begin and end sending nothing; null sends them
	// again. The column of a vertex is still read from the OpenGL state.
	void sendTo( std::vector<double>* out ) { sink = out; }

	// Vertices given and sent since begin.
	int given() const { return givenCount; }
	int sent() const { return sentCount; }

  private:
	struct V {
		double x, y;
	};
	void flush();
	void send( const V& v );

	int thin = 0;
	double m[16] = {}; // projection * model-view, column major
	double vpX = 0, vpW = 0;
	long long col = 0; // column of the vertices pending
	int pending = 0;   // vertices pending in that column
	V lo = {}, hi = {};
	int loAt = 0, hiAt = 0; // order of arrival of lo and hi in the column
	V only = {};            // the first vertex of the column
	V last = {};            // the last vertex of the column
	int givenCount = 0, sentCount = 0;
	std::vector<double>* sink = nullptr; // where vertices go, null: OpenGL
};

#endif
