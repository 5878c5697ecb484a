// plot: grids, axes and tick labels (see plot.h).
//
// Sections: colours, ticks, double-precision grid, single-precision grid and
// the full-window entries.
#include "plot.h"

#include "zglfont.h"
#include "zgltools.h"
#include "zviewpoint.h"

#include <GL/gl.h>

#include <cmath>
#include <math.h>
#include <stdio.h>

// ==== colours ================================================================

float gridMinorColor[3] = { 0.75f, 0.75f, 0.75f };
float gridMajorColor[3] = { 0.2f, 0.2f, 0.2f };
float gridAxisColor[3] = { 0.f, 0.f, 0.f };
float gridLegendColor[3] = { 1.f, 1.f, 1.f };

static void set3f( float* c, float r, float g, float b ) {
	c[0] = r;
	c[1] = g;
	c[2] = b;
}

static void set3ub( float* c, unsigned char r, unsigned char g, unsigned char b ) {
	set3f( c, r / 255.f, g / 255.f, b / 255.f );
}

void plotGridMajorColor3f( float r, float g, float b ) {
	set3f( gridMajorColor, r, g, b );
}
void plotGridMinorColor3f( float r, float g, float b ) {
	set3f( gridMinorColor, r, g, b );
}
void plotGridAxisColor3f( float r, float g, float b ) {
	set3f( gridAxisColor, r, g, b );
}
void plotGridMajorColor3ub( unsigned char r, unsigned char g, unsigned char b ) {
	set3ub( gridMajorColor, r, g, b );
}
void plotGridMinorColor3ub( unsigned char r, unsigned char g, unsigned char b ) {
	set3ub( gridMinorColor, r, g, b );
}
void plotGridAxisColor3ub( unsigned char r, unsigned char g, unsigned char b ) {
	set3ub( gridAxisColor, r, g, b );
}
void plotGridLegendColor3ub( unsigned char r, unsigned char g, unsigned char b ) {
	set3ub( gridLegendColor, r, g, b );
}

// ==== ticks ==================================================================

static const double kZeroSnap = 2.220446049250313e-16; // |value| below: the tick is zero
static const double kLogOffsets[9] = { 0.0,
                                       0.30102999566398120,
                                       0.47712125471966244,
                                       0.60205999132796240,
                                       0.69897000433601886,
                                       0.77815125038364363,
                                       0.84509804001425681,
                                       0.90308998699194354,
                                       0.95424250943932487 }; // log10(1 .. 9)

// Fills out from scratch, so on any failure it stays default-constructed. Linear example: lo 0, hi
// 25 give range 25, base 10 and step 10 (25 is not below 11), count 2, start 0 and majors 0, 10,
// 20, 30. With hi 10 instead, step 1 and majors 0 .. 11, so a range just above a power of ten gets
// ten times finer ticks.
int plotGridAxisTicks( double lo, double hi, int logAxis, int isYAxis, double pixelStart,
                       double unitsPerPixel, PlotGridAxisTicks& out ) {
	out = PlotGridAxisTicks();
	if ( !std::isfinite( lo ) || !std::isfinite( hi ) || !( hi - lo > 0 ) ) return 0;
	double range, step;
	if ( logAxis ) {
		// Decade example: lo -0.5, hi 2.3 give range 3 - (-0.5) = 3.5, count 3, start -1 and
		// majors -1 .. 3.
		range = ceil( hi ) - lo;
		step = 1.0;
	} else {
		range = hi - lo;
		double base = pow( 10.0, floor( log10( range ) ) );
		step = range < 1.1 * base ? base / 10 : base;
	}
	// A step that underflows to zero or a quotient that overflows would make count meaningless, so
	// both are rejected before count is cast to int.
	if ( !std::isfinite( range ) || !( step > 0 ) || !std::isfinite( range / step ) ) return 0;
	double count = floor( range / step );
	// The loops below produce n + 2 positions, so the limit is checked on that number.
	if ( count + 2 > PLOT_GRID_MAX_TICKS ) return 0;
	int n = (int)count;
	out.step = step;
	out.start = floor( lo / step ) * step;
	out.n = n;
	if ( n < -1 ) return 1; // no lines and no labels
	double pos = out.start;
	for ( int i = 0; i < n + 2; i++, pos += step ) {
		out.majors.push_back( pos );
		for ( int k = 1; k <= 9; k++ )
			out.minors.push_back( pos + ( logAxis ? kLogOffsets[k - 1] * step : k * step / 10 ) );
	}
	double v = out.start, p = pixelStart;
	double pixelStep = step / unitsPerPixel;
	for ( int i = 0; i < n + 2; i++ ) {
		PlotGridLabel l;
		l.text[0] = 0;
		l.drawn = 1;
		// Repeated additions leave tiny residues where zero belongs. Snapping writes exactly 0. On
		// the x axis it also leaves that tick unlabelled, with an empty text.
		if ( fabs( v ) < kZeroSnap ) {
			v = 0.0;
			l.drawn = isYAxis;
		}
		l.value = v;
		l.pixel = p;
		// On a decade axis the value is the exponent: value 2 prints 1e2, value -1 prints 1e-1.
		if ( l.drawn ) snprintf( l.text, sizeof( l.text ), logAxis ? "1e%g" : "%g", v );
		out.labels.push_back( l );
		v += step;
		p += pixelStep;
	}
	return 1;
}

int plotGridSpaceLabels( PlotGridAxisTicks& ticks, const std::function<double( const char* )>& extent,
                         double gap ) {
	std::vector<PlotGridLabel>& labels = ticks.labels;
	// With fewer than two labels nothing can collide, so every label is kept and k is 1.
	if ( labels.size() < 2 || !( ticks.step > 0 ) ) return 1;
	// Each tick's count of steps from zero, and each label's extent, once.
	std::vector<long long> index( labels.size() );
	std::vector<double> size( labels.size(), 0.0 );
	for ( size_t i = 0; i < labels.size(); i++ ) {
		// Values are start + i · step, so value / step lies close to an integer and llround
		// absorbs the drift. For example, 0.30000000000000004 with step 0.1 gives index 3.
		index[i] = llround( labels[i].value / ticks.step );
		if ( labels[i].drawn ) size[i] = extent( labels[i].text );
	}
	// C++ % keeps the dividend's sign, hence the + k. Index -4 with k 5 gives -4, then 1, so it is
	// not kept; index -10 gives 0 and is kept.
	auto kept = [&]( size_t i, long long k ) { return ( ( index[i] % k ) + k ) % k == 0; };
	auto apart = [&]( long long k ) {
		const PlotGridLabel* last = nullptr;
		double lastSize = 0;
		for ( size_t i = 0; i < labels.size(); i++ ) {
			if ( !labels[i].drawn || !kept( i, k ) ) continue;
			// Only successive written labels are compared. Each label occupies its extent forward
			// from its pixel, so the next one must begin at least lastSize + gap beyond it.
			if ( last && fabs( labels[i].pixel - last->pixel ) < lastSize + gap ) return false;
			last = &labels[i], lastSize = size[i];
		}
		return true;
	};
	// 1, 2, 5, 10, 20, 50, ...: beyond as many steps as there are ticks, one
	// label at most is left.
	const int mantissa[3] = { 1, 2, 5 };
	long long k = 1, decade = 1;
	// Trace: k starts at 1; m = 1 gives 2; m = 2 gives 5; m wraps with decade 10, giving 10, 20,
	// 50, 100. The loop ends at the first k that spaces the labels, or once k exceeds the label
	// count. At that point at most one of the consecutive indices is a multiple of k, and that k
	// is returned.
	for ( int m = 0; !apart( k ) && k <= (long long)labels.size(); k = mantissa[m] * decade )
		if ( ++m == 3 ) m = 0, decade *= 10;
	// With k 1 every label is kept, so there is nothing to clear.
	if ( k > 1 )
		for ( size_t i = 0; i < labels.size(); i++ )
			if ( !kept( i, k ) ) {
				labels[i].drawn = 0;
				labels[i].text[0] = 0;
			}
	return (int)k;
}

// ==== double-precision grid ==================================================

namespace {

// Label positions are relative to the viewport (the pixel matrix's origin).
void viewportOrigin( double& x, double& y ) {
	GLint vp[4];
	glGetIntegerv( GL_VIEWPORT, vp );
	x = vp[0];
	y = vp[1];
}

int usableUnitsPerPixel( double u ) {
	// Zero, negative, NaN and infinite scales fail. The caller then skips that axis's labels but
	// still draws its lines.
	return std::isfinite( u ) && u > 0;
}

void verticalLines( const std::vector<double>& xs, double y0, double y1 ) {
	glBegin( GL_LINES );
	for ( double x : xs ) {
		glVertex2d( x, y0 );
		glVertex2d( x, y1 );
	}
	glEnd();
}

void horizontalLines( const std::vector<double>& ys, double x0, double x1 ) {
	glBegin( GL_LINES );
	for ( double y : ys ) {
		glVertex2d( x0, y );
		glVertex2d( x1, y );
	}
	glEnd();
}

void axes( double x0, double y0, double x1, double y1 ) {
	// The two axes through zero span the whole window. They are drawn after the minor (width 1)
	// and major (width 2) lines, and are wider than both.
	glLineWidth( 4.f );
	glColor3fv( gridAxisColor );
	glBegin( GL_LINES );
	glVertex2d( x0, 0.0 );
	glVertex2d( x1, 0.0 );
	glVertex2d( 0.0, y0 );
	glVertex2d( 0.0, y1 );
	glEnd();
	// What is drawn next (a plot's curves, the widgets after the plot) starts
	// from the default width.
	glLineWidth( 1.f );
}

// Both matrices saved, then one unit per pixel from the viewport's lower left.
void enterPixels() {
	zglPushBoth();
	zglProjectionIdentity();
	zglPixelMatrixFirstQuadrant();
}

} // namespace

void plotGridlinesLinLog( double x0, double y0, double x1, double y1, double unitsPerPixelX,
                          double unitsPerPixelY, int logX, int logY, int skipMinor, int skipXLabels,
                          int skipYLabels ) {
	// Negated comparisons also reject NaN bounds. When this test or the tick computation fails,
	// not even the axes are drawn.
	if ( !( x1 - x0 > 0 ) || !( y1 - y0 > 0 ) ) return;
	PlotGridAxisTicks tx, ty;
	// Only the majors and minors of these calls are used. The labels are computed again below,
	// once the screen position of the first tick is known.
	if ( !plotGridAxisTicks( x0, x1, logX, 0, 0.0, 1.0, tx ) ||
	     !plotGridAxisTicks( y0, y1, logY, 1, 0.0, 1.0, ty ) )
		return;

	if ( !skipMinor ) {
		glLineWidth( 1.f );
		glColor3fv( gridMinorColor );
		verticalLines( tx.minors, y0, y1 );
		horizontalLines( ty.minors, x0, x1 );
	}
	glLineWidth( 2.f );
	glColor3fv( gridMajorColor );
	verticalLines( tx.majors, y0, y1 );
	horizontalLines( ty.majors, x0, x1 );
	axes( x0, y0, x1, y1 );

	// The first tick's position gives each axis's pixel start. The lower-left corner gives the row
	// of the x labels and the column of the y labels.
	double startW[3] = { tx.start, ty.start, 0.0 }, cornerW[3] = { x0, y0, 0.0 }, startS[3], cornerS[3];
	zglProjectWorldCoordsOnScreenPlane( startW, startS );
	zglProjectWorldCoordsOnScreenPlane( cornerW, cornerS );
	double ox, oy;
	viewportOrigin( ox, oy );

	// Labels are measured in the font they are written in.
	auto advance = []( const char* text ) {
		float w = 0, h = 0, d = 0;
		zglFontGetDim( text, w, h, d, "controls" );
		return (double)w;
	};
	auto lineHeight = []( const char* ) { return (double)zglFontGetLineH( "controls" ); };
	// A space's advance serves both as the gap between x labels and as the margin in the corner
	// test.
	double blank = advance( " " );

	int xLabels = !skipXLabels && usableUnitsPerPixel( unitsPerPixelX );
	int yLabels = !skipYLabels && usableUnitsPerPixel( unitsPerPixelY );
	float lineH = zglFontGetLineH( "controls" );
	// x labels stand on the lower edge, y labels along the left one.
	double xRow = cornerS[1] - oy, yColumn = cornerS[0] - ox + 2;
	if ( xLabels ) {
		// This resets tx, but the same bounds yield the same positions, now with real pixels and
		// spacing applied.
		plotGridAxisTicks( x0, x1, logX, 0, startS[0] - ox, unitsPerPixelX, tx );
		plotGridSpaceLabels( tx, advance, blank );
	}
	if ( yLabels ) {
		plotGridAxisTicks( y0, y1, logY, 1, startS[1] - oy, unitsPerPixelY, ty );
		// With line height as the extent and gap 0, y labels may touch but never overlap.
		plotGridSpaceLabels( ty, lineHeight, 0 );
	}
	// Near the lower left corner the two axes' labels may meet: the y label
	// stays, the x label goes.
	if ( xLabels && yLabels ) {
		// The y labels written on the x labels' row: their right ends.
		std::vector<double> onRow;
		// Two rows of height lineH overlap when each starts before the other ends. A y label at
		// pixel 10 with lineH 14 meets an x row at 0 .. 14.
		for ( const PlotGridLabel& y : ty.labels )
			if ( y.drawn && y.pixel < xRow + lineH && xRow < y.pixel + lineH )
				onRow.push_back( yColumn + advance( y.text ) );
		for ( PlotGridLabel& x : tx.labels ) {
			if ( !x.drawn || onRow.empty() ) continue;
			double xa = x.pixel + 2, xb = xa + advance( x.text );
			for ( double end : onRow )
				if ( xa < end + blank && yColumn < xb + blank ) {
					x.drawn = 0;
					x.text[0] = 0;
					break;
				}
		}
	}

	// Labels are printed in viewport pixels. zglPopBoth below restores both matrices.
	enterPixels();
	glColor3fv( gridLegendColor );
	if ( xLabels )
		for ( const PlotGridLabel& l : tx.labels )
			if ( l.drawn ) zglFontPrint( l.text, (float)( l.pixel + 2 ), (float)xRow, "controls", 1 );
	if ( yLabels )
		for ( const PlotGridLabel& l : ty.labels )
			if ( l.drawn ) zglFontPrint( l.text, (float)yColumn, (float)l.pixel, "controls", 1 );
	zglPopBoth();
}

// ==== single-precision grid and the full-window entries ======================

namespace {

const float kFloatZero = 1.1920929e-7f; // |value| below: the tick is zero
const int kMaxLines = 10000;            // lines per family beyond which a family stops

struct FloatAxis {
	float step, start, end;
};

// Uses the same step rule as plotGridAxisTicks, in single precision, plus one extra step at each
// end so lines run past the window. Step 10 with lo 3 and hi 25 gives start -10 and end 30.
int floatAxis( float lo, float hi, FloatAxis& a ) {
	float range = hi - lo;
	float base = powf( 10.f, floorf( logf( range ) / 2.3025851f ) );
	a.step = range < 1.1f * base ? base / 10.f : base;
	if ( !( a.step > 0 ) || !std::isfinite( a.step ) ) return 0;
	a.start = floorf( lo / a.step ) * a.step - a.step;
	a.end = floorf( hi / a.step ) * a.step + a.step;
	return std::isfinite( a.start ) && std::isfinite( a.end );
}

// Lines every d from a.start while not beyond a.end, across lo .. hi.
void floatLines( const FloatAxis& a, float d, float lo, float hi, int vertical ) {
	glBegin( GL_LINES );
	int count = 0;
	// count also stops the loop when p += d no longer changes p, which happens when d is tiny
	// against p.
	for ( float p = a.start; p <= a.end && count < kMaxLines; p += d, count++ ) {
		if ( vertical ) {
			glVertex2f( p, lo );
			glVertex2f( p, hi );
		} else {
			glVertex2f( lo, p );
			glVertex2f( hi, p );
		}
	}
	glEnd();
}

} // namespace

void plotGridlines( float x0, float y0, float x1, float y1, float unitsPerPixelX, float unitsPerPixelY ) {
	if ( !( x1 - x0 > 0 ) || !( y1 - y0 > 0 ) ) return;
	FloatAxis ax, ay;
	if ( !floatAxis( x0, x1, ax ) || !floatAxis( y0, y1, ay ) ) return;

	glLineWidth( 1.f );
	glColor3fv( gridMinorColor );
	// Minor lines every tenth of a step include the major positions; the majors are drawn over
	// them afterwards.
	floatLines( ax, ax.step / 10.f, y0, y1, 1 );
	floatLines( ay, ay.step / 10.f, x0, x1, 0 );
	glLineWidth( 2.f );
	glColor3fv( gridMajorColor );
	floatLines( ax, ax.step, y0, y1, 1 );
	floatLines( ay, ay.step, x0, x1, 0 );
	axes( x0, y0, x1, y1 );

	glColor3fv( gridLegendColor );
	float corner[3] = { x0, y0, 0.f }, start[3] = { ax.start, ay.start, 0.f },
	      end[3] = { ax.end, ay.end, 0.f };
	float cs[3], ss[3], es[3];
	zglProjectWorldCoordsOnScreenPlane( corner, cs );
	zglProjectWorldCoordsOnScreenPlane( start, ss );
	zglProjectWorldCoordsOnScreenPlane( end, es );
	// Returning here, before enterPixels, leaves no matrix push unpaired; the lines and axes are
	// already drawn.
	if ( !( unitsPerPixelX > 0 ) || !( unitsPerPixelY > 0 ) ) return;
	double ox, oy;
	viewportOrigin( ox, oy );
	// These shifts make the projected points relative to the viewport, matching the pixel matrix.
	for ( float* p : { cs, ss, es } ) {
		p[0] -= (float)ox;
		p[1] -= (float)oy;
	}

	enterPixels();
	// Screen span divided by the number of steps. Start -10, end 30 and step 10 make 4 steps, so
	// points 400 pixels apart give 100 pixels per label.
	float pixelStepX = ( es[0] - ss[0] ) / ( ( ax.end - ax.start ) / ax.step );
	if ( pixelStepX > 0 && std::isfinite( pixelStepX ) ) {
		char text[PLOT_GRID_LABEL_SIZE];
		if ( es[0] >= ss[0] ) {
			// The row is clamped between 5 pixels and the window top (cs[1] plus the window height
			// in pixels), so the labels stay visible when the lower-left corner projects below the
			// viewport.
			float lineY = fminf( cs[1] + ( y1 - y0 ) / unitsPerPixelY, fmaxf( 5.f, cs[1] ) );
			float v = ax.start;
			int count = 0;
			for ( float p = ss[0]; p <= es[0] && count < kMaxLines; p += pixelStepX, v += ax.step, count++ ) {
				// The zero tick gets no x label. Setting v to exactly 0 also stops earlier drift
				// from carrying into the following values.
				if ( fabsf( v ) < kFloatZero ) {
					v = 0.f;
					continue;
				}
				snprintf( text, sizeof( text ), "%g", v );
				zglFontPrint( text, p + 2, lineY, "controls", 1 );
			}
		}
		// Because this sits inside the x check, y labels are written only when pixelStepX is
		// positive and finite as well.
		float pixelStepY = ( es[1] - ss[1] ) / ( ( ay.end - ay.start ) / ay.step );
		if ( pixelStepY > 0 && std::isfinite( pixelStepY ) && es[1] >= ss[1] ) {
			float colX = fminf( cs[0] + ( x1 - x0 ) / unitsPerPixelX, fmaxf( 5.f, cs[0] ) ) + 2;
			float v = ay.start;
			int count = 0;
			for ( float p = ss[1]; p <= es[1] && count < kMaxLines; p += pixelStepY, v += ay.step, count++ ) {
				// Unlike on the x axis, the zero tick is labelled, as 0.
				if ( fabsf( v ) < kFloatZero ) v = 0.f;
				snprintf( text, sizeof( text ), "%g", v );
				zglFontPrint( text, colX, p, "controls", 1 );
			}
		}
	}
	zglPopBoth();
}

namespace {

// The plane z = 0 under the viewport's lower left and upper right corners.
void fullscreenCorners( FVec3& a, FVec3& b, int& w, int& h ) {
	float vp[4];
	glGetFloatv( GL_VIEWPORT, vp );
	w = (int)vp[2];
	h = (int)vp[3];
	a = zviewpointProjOnPlane( 0, 0, FVec3::Origin, FVec3::ZAxis );
	b = zviewpointProjOnPlane( w, h, FVec3::Origin, FVec3::ZAxis );
}

} // namespace

void plotUsingViewpointGetBoundFullscreen( float& left, float& top, float& right, float& bottom ) {
	FVec3 a, b;
	int w, h;
	fullscreenCorners( a, b, w, h );
	left = a.x;
	bottom = a.y;
	right = b.x;
	top = b.y;
}

void plotUsingViewpointGetPixelDXDY( float& dx, float& dy ) {
	FVec3 a, b;
	int w, h;
	fullscreenCorners( a, b, w, h );
	// World width over pixel width: a.x -2, b.x 2 and w 800 give dx 0.005.
	dx = ( b.x - a.x ) / w;
	dy = ( b.y - a.y ) / h;
}

void plotUsingViewpointGridlinesFullscreen() {
	float left, top, right, bottom, dx, dy;
	plotUsingViewpointGetBoundFullscreen( left, top, right, bottom );
	plotUsingViewpointGetPixelDXDY( dx, dy );
	// The bounds are passed as lower left, then upper right: left, bottom, right, top.
	plotGridlines( left, bottom, right, top, dx, dy );
}

void plotGridlines3d( float, float, float, float, float, float, float, float, float ) {}
