// Plot grids: the tick steps, positions and label texts of one axis as a
// table of windows (linear, logarithmic on either axis, crossing zero,
// inverted, empty), and the drawing captured in feedback mode (lines per
// family, labels through the font, nothing for an empty window).
#include "plot.h"

#include "glwindow.h"
#include "zglfont.h"
#include "zgltools.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <math.h>
#include <string.h>

#include <functional>

#include <string>
#include <vector>

namespace {

struct AxisCase {
	const char* name;
	double lo, hi;
	int logAxis, isY;
	double step;
	int n;
	std::vector<double> majors;
	std::vector<std::string> labels; // "" where no label is written
};

} // namespace

TEST( PlotGrid, TicksAndLabelsOfOneAxis ) {
	const AxisCase cases[] = {
	    { "0 to 1: tenths", 0, 1, 0, 0, 0.1, 10, {}, {} },
	    { "0 to 5: ones", 0, 5, 0, 0, 1, 5, { 0, 1, 2, 3, 4, 5, 6 }, { "", "1", "2", "3", "4", "5", "6" } },
	    { "0 to 5 on y: zero labelled",
	      0,
	      5,
	      0,
	      1,
	      1,
	      5,
	      { 0, 1, 2, 3, 4, 5, 6 },
	      { "0", "1", "2", "3", "4", "5", "6" } },
	    { "0 to 10.5: ones", 0, 10.5, 0, 0, 1, 10, {}, {} },
	    { "0 to 11: tens", 0, 11, 0, 0, 10, 1, { 0, 10, 20 }, { "", "10", "20" } },
	    { "250 to 320",
	      250,
	      320,
	      0,
	      0,
	      10,
	      7,
	      { 250, 260, 270, 280, 290, 300, 310, 320, 330 },
	      { "250", "260", "270", "280", "290", "300", "310", "320", "330" } },
	    { "negative window",
	      -52,
	      -47,
	      0,
	      1,
	      1,
	      5,
	      { -52, -51, -50, -49, -48, -47, -46 },
	      { "-52", "-51", "-50", "-49", "-48", "-47", "-46" } },
	    { "decades on x",
	      -2.5,
	      1.2,
	      1,
	      0,
	      1,
	      4,
	      { -3, -2, -1, 0, 1, 2 },
	      { "1e-3", "1e-2", "1e-1", "", "1e1", "1e2" } },
	    { "decades on y read 1e too",
	      -2.5,
	      1.2,
	      1,
	      1,
	      1,
	      4,
	      { -3, -2, -1, 0, 1, 2 },
	      { "1e-3", "1e-2", "1e-1", "1e0", "1e1", "1e2" } },
	    { "decades above one", 0.5, 3, 1, 0, 1, 2, { 0, 1, 2, 3 }, { "", "1e1", "1e2", "1e3" } },
	};
	for ( const AxisCase& c : cases ) {
		PlotGridAxisTicks t;
		ASSERT_EQ( 1, plotGridAxisTicks( c.lo, c.hi, c.logAxis, c.isY, 0, 1, t ) ) << c.name;
		EXPECT_DOUBLE_EQ( c.step, t.step ) << c.name;
		EXPECT_EQ( c.n, t.n ) << c.name;
		ASSERT_EQ( (size_t)c.n + 2, t.majors.size() ) << c.name;
		ASSERT_EQ( t.majors.size(), t.labels.size() ) << c.name;
		EXPECT_EQ( 9 * t.majors.size(), t.minors.size() ) << c.name;
		for ( size_t i = 0; i < c.majors.size(); i++ )
			EXPECT_NEAR( c.majors[i], t.majors[i], 1e-9 ) << c.name << " major " << i;
		for ( size_t i = 0; i < c.labels.size(); i++ ) {
			EXPECT_EQ( c.labels[i], t.labels[i].text ) << c.name << " label " << i;
			EXPECT_EQ( !c.labels[i].empty(), t.labels[i].drawn ) << c.name << " label " << i;
		}
	}
}

TEST( PlotGrid, ATickCrossingZeroSnapsToExactlyZero ) {
	for ( int isY = 0; isY < 2; isY++ ) {
		PlotGridAxisTicks t;
		ASSERT_EQ( 1, plotGridAxisTicks( -0.3, 0.7, 0, isY, 0, 1, t ) );
		EXPECT_DOUBLE_EQ( 0.1, t.step );
		ASSERT_GE( t.labels.size(), 5u );
		EXPECT_EQ( "-0.3", std::string( t.labels[0].text ) );
		EXPECT_NE( 0.0, t.majors[3] ) << "the lines keep the accumulated position";
		EXPECT_LT( fabs( t.majors[3] ), 2.220446049250313e-16 );
		EXPECT_EQ( 0.0, t.labels[3].value );
		EXPECT_EQ( isY ? "0" : "", std::string( t.labels[3].text ) );
		EXPECT_EQ( isY, t.labels[3].drawn );
		EXPECT_EQ( 0.1, t.labels[4].value ) << "after the snapped tick the value is exactly one step";
		EXPECT_EQ( "0.1", std::string( t.labels[4].text ) );
	}
}

TEST( PlotGrid, LabelsAdvanceByTheStepInPixels ) {
	PlotGridAxisTicks t;
	ASSERT_EQ( 1, plotGridAxisTicks( 0, 1, 0, 0, 10, 0.01, t ) );
	for ( size_t i = 0; i < t.labels.size(); i++ )
		EXPECT_NEAR( 10 + 10.0 * i, t.labels[i].pixel, 1e-9 ) << i;
	// Minor lines: tenths of the step on a linear axis; logarithms of 1 .. 9 on a decade axis.
	EXPECT_NEAR( 0.01, t.minors[0], 1e-12 );
	EXPECT_NEAR( 0.09, t.minors[8], 1e-12 );
	ASSERT_EQ( 1, plotGridAxisTicks( -1, 1, 1, 0, 0, 1, t ) );
	EXPECT_EQ( t.majors[0], t.minors[0] ) << "the first decade line lies on the major line";
	EXPECT_NEAR( t.majors[0] + log10( 2.0 ), t.minors[1], 1e-12 );
	EXPECT_NEAR( t.majors[0] + log10( 9.0 ), t.minors[8], 1e-12 );
}

// Labels 6 pixels a character wide (or 12 pixels high on y), a gap of 3 on
// x: every k-th tick keeps its label, k the first of 1, 2, 5, 10, ... that
// keeps the labels apart, on the ticks that are multiples of k steps.
TEST( PlotGrid, LabelsAreSpacedByTheirWidths ) {
	struct Case {
		const char* name;
		double lo, hi, unitsPerPixel;
		int logAxis, isY, k;
		std::vector<std::string> drawn; // the labels left, in order
	};
	const Case cases[] = {
	    // 4.4 .. 5.1 by tenths, 10 pixels apart: "4.4" needs 18 + 3; two
	    // steps (20) are not enough, five (50) are.
	    { "tenths 10 pixels apart", 4.4, 5.1, 0.01, 0, 0, 5, { "4.5", "5" } },
	    { "tenths 20 pixels apart", 4.4, 5.1, 0.005, 0, 0, 2, { "4.4", "4.6", "4.8", "5" } },
	    { "tenths 100 pixels apart",
	      4.4,
	      5.1,
	      0.001,
	      0,
	      0,
	      1,
	      { "4.4", "4.5", "4.6", "4.7", "4.8", "4.9", "5", "5.1" } },
	    // On y the line height counts, no gap: 10 pixels apart, 12 high.
	    { "ones on y", 0, 5, 0.1, 0, 1, 2, { "0", "2", "4", "6" } },
	    { "negative ones on y", -52, -47, 0.1, 0, 1, 2, { "-52", "-50", "-48", "-46" } },
	    // Decades: zero is not labelled on x and does not count.
	    { "decades on x", -2.5, 1.2, 0.1, 1, 0, 2, { "1e-2", "1e2" } },
	    // Hundredths a pixel apart: "0.01" needs 27 pixels; ten steps leave
	    // one label (zero is not labelled on x).
	    { "hundredths a pixel apart", 0, 0.105, 0.01, 0, 0, 10, { "0.1" } },
	};
	for ( const Case& c : cases ) {
		PlotGridAxisTicks t;
		ASSERT_EQ( 1, plotGridAxisTicks( c.lo, c.hi, c.logAxis, c.isY, 0, c.unitsPerPixel, t ) ) << c.name;
		size_t ticks = t.labels.size();
		auto extent = [&]( const char* text ) { return c.isY ? 12.0 : 6.0 * strlen( text ); };
		EXPECT_EQ( c.k, plotGridSpaceLabels( t, extent, c.isY ? 0 : 3 ) ) << c.name;
		ASSERT_EQ( ticks, t.labels.size() ) << c.name << ": every tick keeps its place";
		std::vector<std::string> drawn;
		for ( const PlotGridLabel& l : t.labels )
			if ( l.drawn )
				drawn.push_back( l.text );
			else
				EXPECT_STREQ( "", l.text ) << c.name;
		EXPECT_EQ( c.drawn, drawn ) << c.name;
		// Whatever is left keeps apart.
		for ( size_t i = 0, last = ticks; i < ticks; i++ ) {
			if ( !t.labels[i].drawn ) continue;
			if ( last < ticks ) {
				EXPECT_GE( t.labels[i].pixel - t.labels[last].pixel,
				           extent( t.labels[last].text ) + ( c.isY ? 0 : 3 ) - 1e-9 )
				    << c.name << " label " << i;
			}
			last = i;
		}
	}
}

TEST( PlotGrid, EmptyInvertedAndUnusableWindowsHaveNoTicks ) {
	struct {
		double lo, hi;
		int logAxis;
	} cases[] = { { 1, 1, 0 },   { 2, 1, 0 },        { 1, 1, 1 },     { 2, -3, 1 },
	              { NAN, 1, 0 }, { 0, INFINITY, 0 }, { -1e6, 1e6, 1 } /* two million decades */ };
	for ( auto& c : cases ) {
		PlotGridAxisTicks t;
		EXPECT_EQ( 0, plotGridAxisTicks( c.lo, c.hi, c.logAxis, 0, 0, 1, t ) ) << c.lo << " " << c.hi;
		EXPECT_TRUE( t.majors.empty() );
		EXPECT_TRUE( t.labels.empty() );
	}
}

TEST( PlotGrid, ColoursAreStoredAsFloats ) {
	plotGridMajorColor3f( 0.1f, 0.2f, 0.3f );
	EXPECT_EQ( 0.2f, gridMajorColor[1] );
	plotGridMinorColor3ub( 255, 0, 51 );
	EXPECT_FLOAT_EQ( 1.f, gridMinorColor[0] );
	EXPECT_FLOAT_EQ( 0.2f, gridMinorColor[2] );
	plotGridAxisColor3ub( 0, 102, 0 );
	EXPECT_FLOAT_EQ( 0.4f, gridAxisColor[1] );
	plotGridLegendColor3ub( 0, 0, 0 );
	EXPECT_EQ( 0.f, gridLegendColor[0] );
	plotGridMinorColor3f( 0.75f, 0.75f, 0.75f );
	plotGridMajorColor3ub( 51, 51, 51 );
	EXPECT_FLOAT_EQ( 0.2f, gridMajorColor[0] );
	plotGridMajorColor3f( 0.2f, 0.2f, 0.2f );
	plotGridAxisColor3f( 0, 0, 0 );
	plotGridLegendColor3ub( 255, 255, 255 );
}

// ---- drawing ----------------------------------------------------------------

namespace {

struct Drawn {
	int lines = 0;
	int polygons = 0;
	std::vector<float> lineWidths;
};

// The data window 0 .. 5 lies inside a view of −10 .. 20 on both axes.
Drawn captureGrid( const std::function<void()>& draw ) {
	EXPECT_TRUE( testGLWindow( 640, 480 ) );
	glMatrixMode( GL_PROJECTION );
	glOrtho( -10, 20, -10, 20, -1, 1 );
	glMatrixMode( GL_MODELVIEW );
	std::vector<GLfloat> buf( 1 << 18 );
	glFeedbackBuffer( (GLsizei)buf.size(), GL_2D, buf.data() );
	glRenderMode( GL_FEEDBACK );
	draw();
	GLint n = glRenderMode( GL_RENDER );
	EXPECT_GE( n, 0 );
	Drawn d;
	for ( int i = 0; i < n; ) {
		int token = (int)buf[i++];
		if ( token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN ) {
			d.lines++;
			i += 4;
		} else if ( token == GL_POLYGON_TOKEN ) {
			d.polygons++;
			i += 1 + 2 * (int)buf[i];
		} else if ( token == GL_POINT_TOKEN ) {
			i += 2;
		} else {
			i += 1;
		}
	}
	return d;
}

void loadControlsFont() {
	static int loaded = 0;
	if ( !loaded )
		loaded = zglFontLoad( "controls", ( std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf" ).c_str(),
		                      10, 1, 127 );
	ASSERT_EQ( 1, loaded );
}

} // namespace

TEST( PlotGridDraw, LinesPerFamilyAndNothingForAnEmptyWindow ) {
	loadControlsFont();
	// 0 .. 5 on both axes: seven major positions per axis, nine minor lines each, two axes.
	Drawn d = captureGrid( [] { plotGridlinesLinLog( 0, 0, 5, 5, 0.05, 0.05, 0, 0, 1, 1, 1 ); } );
	EXPECT_EQ( 7 + 7 + 2, d.lines );
	EXPECT_EQ( 0, d.polygons );
	d = captureGrid( [] { plotGridlinesLinLog( 0, 0, 5, 5, 0.05, 0.05, 0, 0, 0, 1, 1 ); } );
	EXPECT_EQ( 7 + 7 + 2 + 2 * 7 * 9, d.lines );
	for ( auto w : { std::vector<double>{ 5, 0, 0, 5 }, std::vector<double>{ 0, 5, 5, 5 },
	                 std::vector<double>{ 0, 0, 5, 0 } } ) {
		d = captureGrid( [&] { plotGridlinesLinLog( w[0], w[1], w[2], w[3], 0.05, 0.05, 0, 0, 0, 0, 0 ); } );
		EXPECT_EQ( 0, d.lines );
		EXPECT_EQ( 0, d.polygons );
		d = captureGrid(
		    [&] { plotGridlines( (float)w[0], (float)w[1], (float)w[2], (float)w[3], 0.05f, 0.05f ); } );
		EXPECT_EQ( 0, d.lines );
		EXPECT_EQ( 0, d.polygons );
	}
	EXPECT_EQ( 0, zglStackTop ) << "both matrices popped";
}

TEST( PlotGridDraw, LabelsAreWrittenWithTheControlsFont ) {
	loadControlsFont();
	// x labels 1 .. 6 (none at zero), y labels 0 .. 6: one glyph each.
	Drawn x = captureGrid( [] { plotGridlinesLinLog( 0, 0, 5, 5, 0.05, 0.05, 0, 0, 1, 0, 1 ); } );
	Drawn y = captureGrid( [] { plotGridlinesLinLog( 0, 0, 5, 5, 0.05, 0.05, 0, 0, 1, 1, 0 ); } );
	Drawn both = captureGrid( [] { plotGridlinesLinLog( 0, 0, 5, 5, 0.05, 0.05, 0, 0, 1, 0, 0 ); } );
	ASSERT_GT( x.polygons, 0 );
	EXPECT_EQ( x.polygons * 7, y.polygons * 6 );
	EXPECT_EQ( x.polygons + y.polygons, both.polygons );
	// Units per pixel that cannot place a label place none.
	Drawn none = captureGrid( [] { plotGridlinesLinLog( 0, 0, 5, 5, 0, -1, 0, 0, 1, 0, 0 ); } );
	EXPECT_EQ( 0, none.polygons );
	EXPECT_EQ( 0, zglStackTop );
	GLint mode;
	glGetIntegerv( GL_MATRIX_MODE, &mode );
	EXPECT_EQ( GL_MODELVIEW, mode );
}

TEST( PlotGridDraw, TheFullWindowEntryReadsTheViewFromTheMatrices ) {
	loadControlsFont();
	ASSERT_TRUE( testGLWindow( 640, 480 ) );
	glMatrixMode( GL_PROJECTION );
	glOrtho( -10, 20, -10, 20, -1, 1 );
	glMatrixMode( GL_MODELVIEW );
	float left, top, right, bottom, dx, dy;
	plotUsingViewpointGetBoundFullscreen( left, top, right, bottom );
	EXPECT_NEAR( -10.f, left, 1e-4 );
	EXPECT_NEAR( -10.f, bottom, 1e-4 );
	EXPECT_NEAR( 20.f, right, 1e-4 );
	EXPECT_NEAR( 20.f, top, 1e-4 );
	plotUsingViewpointGetPixelDXDY( dx, dy );
	EXPECT_NEAR( 30.f / 640, dx, 1e-6 );
	EXPECT_NEAR( 30.f / 480, dy, 1e-6 );
	// Range 30: step 10, lines from -20 to 30 every 1 (minor) and every 10 (major).
	Drawn d = captureGrid( [] { plotUsingViewpointGridlinesFullscreen(); } );
	EXPECT_GT( d.lines, 2 * ( 30 + 2 ) ) << "minor and major lines inside the view";
	EXPECT_GT( d.polygons, 0 ) << "labels";
	EXPECT_EQ( 0, zglStackTop );
}

// The axes are drawn 4 pixels wide: what is drawn after the grid (a plot's
// curves, the widgets after the plot) starts again from a line 1 pixel wide.
TEST( PlotGridDraw, TheLineWidthIsLeftAtOne ) {
	loadControlsFont();
	for ( int single = 0; single < 2; single++ ) {
		captureGrid( [&] {
			glLineWidth( 1.f );
			if ( single )
				plotGridlines( 0, 0, 5, 5, 0.05f, 0.05f );
			else
				plotGridlinesLinLog( 0, 0, 5, 5, 0.05, 0.05, 0, 0, 0, 0, 0 );
		} );
		float width = 0;
		glGetFloatv( GL_LINE_WIDTH, &width );
		EXPECT_EQ( 1.f, width ) << ( single ? "single precision" : "double precision" );
	}
}
