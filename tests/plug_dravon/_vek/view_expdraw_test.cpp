// The experiment plot callbacks under a hidden window: every vertex they
// draw is captured in OpenGL's feedback mode, tagged with the style of its
// batch (colour, size, dash, layer) through the drawing hook, and mapped back
// to data coordinates. The project is built in code (expplotworld.h), its
// traces filled with known values, so every expected vertex is worked out
// by hand. Two probes read real pixels of a rendered plot.
#include "expplotworld.h"
#include "glwindow.h"
#include "plotcolours.h"
#include "waituntil.h"
#include "zuifixture.h"

#include "_vek.h"
#include "ui_analyticfit.h"
#include "view_expdraw.h"
#include "wexutil.h"
#include "zglfont.h"
#include "zglviewimage.h"
#include "zgllinestrip.h"
#include "zui_plot.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <math.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

ZUI_TEST_CLASSES()

using namespace expplot;

namespace {

struct V {
	double x, y;
};

struct Batch {
	ExpDrawBatch style;
	std::vector<V> v;
	std::string layer() const { return style.layer; }
};

std::vector<Batch> gBatches;

void hook( const ExpDrawBatch& b ) {
	gBatches.push_back( Batch{ b, {} } );
	glPassThrough( (GLfloat)( gBatches.size() - 1 ) );
}

struct Frame {
	double xlo = -20, xhi = 120, ylo = -100, yhi = 700;
};

const int VP = 4096;

// Runs draw in feedback mode over the data frame; the batches it drew.
std::vector<Batch> capture( void ( *draw )( int ), int userid, Frame f = Frame() ) {
	EXPECT_TRUE( testGLWindow( VP, VP ) );
	glMatrixMode( GL_PROJECTION );
	glOrtho( f.xlo, f.xhi, f.ylo, f.yhi, -1, 1 );
	glMatrixMode( GL_MODELVIEW );
	gBatches.clear();
	expDrawBatchHook = hook;
	std::vector<GLfloat> buf( 1 << 22 );
	glFeedbackBuffer( (GLsizei)buf.size(), GL_2D, buf.data() );
	glRenderMode( GL_FEEDBACK );
	draw( userid );
	GLint n = glRenderMode( GL_RENDER );
	expDrawBatchHook = nullptr;
	EXPECT_GE( n, 0 ) << "feedback buffer overflow";
	auto map = [&]( GLfloat wx, GLfloat wy ) {
		return V{ f.xlo + wx / VP * ( f.xhi - f.xlo ), f.ylo + wy / VP * ( f.yhi - f.ylo ) };
	};
	int current = -1;
	GLfloat lastWin[2] = { 0, 0 };
	auto put = [&]( V v ) {
		if ( current >= 0 && current < (int)gBatches.size() ) gBatches[current].v.push_back( v );
	};
	for ( int i = 0; i < n; ) {
		int token = (int)buf[i++];
		if ( token == GL_PASS_THROUGH_TOKEN ) {
			current = (int)buf[i++];
		} else if ( token == GL_POINT_TOKEN ) {
			put( map( buf[i], buf[i + 1] ) );
			i += 2;
		} else if ( token == GL_LINE_RESET_TOKEN || token == GL_LINE_TOKEN ) {
			// A strip's segments share their ends: the start is taken only
			// when it is not the end of the segment before.
			bool joined = current >= 0 && current < (int)gBatches.size() && !gBatches[current].v.empty() &&
			              lastWin[0] == buf[i] && lastWin[1] == buf[i + 1];
			if ( !joined ) put( map( buf[i], buf[i + 1] ) );
			put( map( buf[i + 2], buf[i + 3] ) );
			lastWin[0] = buf[i + 2], lastWin[1] = buf[i + 3];
			i += 4;
		} else if ( token == GL_POLYGON_TOKEN ) {
			int k = (int)buf[i++];
			for ( int j = 0; j < k; j++ )
				put( map( buf[i + 2 * j], buf[i + 2 * j + 1] ) );
			i += 2 * k;
		} else {
			i += 2; // bitmap and pixel tokens: one vertex
		}
	}
	return gBatches;
}

std::vector<Batch> drawMain( int userid, Frame f = Frame() ) {
	return capture( viewExperimentPlotCallback, userid, f );
}

std::vector<Batch> of( const std::vector<Batch>& all, const char* layer, int obs = -2 ) {
	std::vector<Batch> out;
	for ( const Batch& b : all )
		if ( b.layer() == layer && ( obs == -2 || b.style.observable == obs ) ) out.push_back( b );
	return out;
}

std::vector<int> observablesOf( const std::vector<Batch>& all, const char* layer ) {
	std::vector<int> out;
	for ( const Batch& b : of( all, layer ) )
		out.push_back( b.style.observable );
	return out;
}

void expectColour( const Batch& b, const unsigned char* rgb, int alpha ) {
	EXPECT_EQ( rgb[0], b.style.rgba[0] );
	EXPECT_EQ( rgb[1], b.style.rgba[1] );
	EXPECT_EQ( rgb[2], b.style.rgba[2] );
	EXPECT_EQ( alpha, b.style.rgba[3] );
}

const double eps = 2e-3;

class ExpDraw : public ZUITree {
  public:
	void SetUp() override {
		ZUITree::SetUp();
		resetWorld();
		ASSERT_TRUE( testGLWindow() );
	}
	void TearDown() override {
		resetWorld();
		ZUITree::TearDown();
	}
	KineticExperiment& e( int i ) { return *kSystem.experiments.items[i]; }
	// The plot widget of experiment i with the value window y0 .. y1.
	ZUI* plotWidget( int i, float y0, float y1 ) {
		ZUI* p = make<ZUI>( ZTmpStr( "Vek_ExperimentPlot%d", i ), nullptr, "ZUIPlot" );
		p->putF( "y0", y0 );
		p->putF( "y1", y1 );
		return p;
	}
	// The plot of experiment i drawn as the view draws it, at 40, 30 in a
	// root of 640 x 480: 300 x 200 pixels for 0 .. 10 by 0 .. 8, no grid.
	ZUIPlot* drawnPlot( int i ) {
		ZUI* root = makeRoot( 640, 480 );
		ZUIPlot* p = (ZUIPlot*)make<ZUI>( ZTmpStr( "Vek_ExperimentPlot%d", i ), root, "ZUIPlot" );
		p->x = p->goalX = 40, p->y = p->goalY = 30, p->w = 300, p->h = 200;
		p->layoutManual = 1;
		p->putI( "skipGrid", 1 );
		p->putF( "x0", 0 );
		p->putF( "x1", 10 );
		p->putF( "y0", 0 );
		p->putF( "y1", 8 );
		p->putI( "userid", i );
		p->putP( "unrangedCallback", (void*)viewExperimentPlotCallback );
		return p;
	}
};

} // namespace

TEST_F( ExpDraw, NothingOutsideTheListAndNothingWithoutShownObservables ) {
	int i = addExperiment( { "A", "B" } );
	e( i ).properties.putD( "fitTimeBegin", 1 );
	plotWidget( i, 0, 1 );
	EXPECT_TRUE( drawMain( -1 ).empty() );
	EXPECT_TRUE( drawMain( 1 ).empty() );
	EXPECT_FALSE( drawMain( 0 ).empty() );
	e( i ).properties.putI( "obs0-plot", 0 );
	e( i ).properties.putI( "obs1-plot", 0 );
	EXPECT_TRUE( drawMain( 0 ).empty() ) << "not even the fit window";
}

// Display modes over two plain and two transformed observables, one plain
// and one transformed hidden in some rows.
TEST_F( ExpDraw, ObservablesDrawnPerDisplayMode ) {
	struct Case {
		int mode;
		std::vector<int> hidden;
		std::vector<int> drawn;
	};
	const Case cases[] = {
	    { 0, {}, { 0, 1 } },       { 1, {}, { 2, 3 } }, { 2, {}, { 0, 1, 2, 3 } },
	    { 2, { 1, 2 }, { 0, 3 } }, { 0, { 0 }, { 1 } }, { 7, {}, { 0, 1, 2, 3 } },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.mode );
		resetWorld();
		int i = addExperiment( { "A", "B", "svd_1*A", "svd_2*B" } );
		e( i ).properties.putI( "plotTransformedObservables", c.mode );
		for ( int h : c.hidden )
			e( i ).properties.putI( ZTmpStr( "obs%d-plot", h ), 0 );
		std::vector<Batch> all = drawMain( i );
		EXPECT_EQ( c.drawn, observablesOf( all, "sim" ) );
		EXPECT_TRUE( of( all, "spectra" ).empty() );
	}
	// Mode 3 draws the species spectra only: observable 1's spectrum of 5
	// points (size 10), observable 0's id names nothing.
	resetWorld();
	int i = addExperiment( { "A", "B" } );
	KineticTrace* s = new KineticTrace( 1, 8 );
	for ( int k = 0; k < 5; k++ ) {
		double v = 2.0 * k;
		s->add( 400 + k, &v );
	}
	int id = projectData.add( s );
	e( i ).properties.putI( "plotTransformedObservables", 3 );
	e( i ).properties.putI( "observableSpectraId0", id + 100 );
	e( i ).properties.putI( "observableSpectraId1", id );
	Frame f;
	f.xlo = 300, f.xhi = 500;
	std::vector<Batch> all = drawMain( i, f );
	ASSERT_EQ( 1u, all.size() );
	EXPECT_EQ( "spectra", all[0].layer() );
	EXPECT_EQ( 1, all[0].style.observable );
	EXPECT_EQ( 10.f, all[0].style.size );
	expectColour( all[0], getPlotColorPtr( 1, 0 ), 220 );
	ASSERT_EQ( 5u, all[0].v.size() );
	EXPECT_NEAR( 403, all[0].v[3].x, 0.05 );
	EXPECT_NEAR( 6, all[0].v[3].y, 0.05 );
}

// Three steps of 10, 5 and 5 time units, one sample per unit: the window of
// all steps, a middle one and the last; measured points ignore the window.
TEST_F( ExpDraw, TimeWindowsOfAllStepsAMiddleStepAndTheLastStep ) {
	struct Case {
		int domain;
		double firstT, lastT; // the simulated samples drawn
		double t0;
	};
	const Case cases[] = { { -1, 0, 20, 0 }, { 0, 0, 9, 0 }, { 1, 10, 14, 10 }, { 2, 15, 20, 15 } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.domain );
		resetWorld();
		int i = addExperiment( { "A" }, 10.0, 21 );
		KineticExperiment& x = e( i );
		x.newMixstep( nullptr, 1.0, 5.0 );
		x.newMixstep( nullptr, 1.0, 5.0 );
		fillSimulation( x, 0, 21, 20.0 );
		addMeasured( x, 0, 0, 5, 20.0 );
		x.mixstepDomain = c.domain;
		std::vector<Batch> sim = of( drawMain( i ), "sim" );
		ASSERT_EQ( 1u, sim.size() );
		const std::vector<V>& v = sim[0].v;
		ASSERT_EQ( (size_t)( c.lastT - c.firstT + 1 ), v.size() );
		EXPECT_NEAR( c.firstT - c.t0, v.front().x, eps );
		EXPECT_NEAR( c.lastT - c.t0, v.back().x, eps );
		EXPECT_NEAR( simValue( 0, 0, c.lastT ), v.back().y, 0.05 );
		std::vector<Batch> measured = of( drawMain( i ), "measured" );
		ASSERT_EQ( 1u, measured.size() );
		ASSERT_EQ( 5u, measured[0].v.size() ) << "every point, no window";
		EXPECT_NEAR( 0 - c.t0, measured[0].v[0].x, eps );
		EXPECT_NEAR( 20 - c.t0, measured[0].v[4].x, eps );
	}
}

TEST_F( ExpDraw, ASampleAtTheWindowStartSitsAtTheLowestExponentOnALogAxis ) {
	int i = addExperiment( { "A" }, 10.0, 11 );
	KineticExperiment& x = e( i );
	x.newMixstep( nullptr, 1.0, 10.0 );
	fillSimulation( x, 0, 21, 20.0 );
	x.properties.putI( "plotLogX", 1 );
	x.properties.putD( "minLogscaleExponentX", -2.5 );
	std::vector<Batch> sim = of( drawMain( i ), "sim" );
	ASSERT_EQ( 1u, sim.size() );
	EXPECT_NEAR( -2.5, sim[0].v[0].x, eps ) << "t = 0";
	EXPECT_NEAR( 0.0, sim[0].v[1].x, eps ) << "t = 1";
	EXPECT_NEAR( log10( 20.0 ), sim[0].v.back().x, eps );
	EXPECT_EQ( -2.5, minLogExponent );
	x.mixstepDomain = 1; // the window starts at 10
	sim = of( drawMain( i ), "sim" );
	ASSERT_EQ( 11u, sim[0].v.size() );
	EXPECT_NEAR( -2.5, sim[0].v[0].x, eps ) << "t = t0";
	EXPECT_NEAR( 1.0, sim[0].v.back().x, eps ) << "t = 20";
}

// Measured-data point sizes and the palette table of the simulated line at
// the thresholds.
TEST_F( ExpDraw, PointSizesAndTheDarkTableAtTheThresholds ) {
	struct Case {
		int n;
		float size;
		int dark;
	};
	const Case cases[] = { { 1, 10, 0 }, { 19, 10, 0 }, { 20, 8, 0 },
	                       { 21, 8, 1 }, { 99, 8, 1 },  { 100, 5, 1 } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.n );
		resetWorld();
		int i = addExperiment( { "A", "B" } );
		addMeasured( e( i ), 0, 1, c.n, 10.0 );
		std::vector<Batch> all = drawMain( i );
		std::vector<Batch> m = of( all, "measured" );
		ASSERT_EQ( 1u, m.size() );
		EXPECT_EQ( c.size, m[0].style.size );
		EXPECT_EQ( (size_t)c.n, m[0].v.size() );
		expectColour( m[0], getPlotColorPtr( 1, 0 ), 220 );
		std::vector<Batch> sim = of( all, "sim", 1 );
		ASSERT_EQ( 1u, sim.size() );
		// Two shown observables: a single member keeps alpha 255 - 0.
		expectColour( sim[0], getPlotColorPtr( 1, c.dark ), 255 );
		expectColour( of( all, "sim", 0 )[0], getPlotColorPtr( 0, 0 ), 255 );
	}
}

TEST_F( ExpDraw, SeriesMembersByColourWithOneObservableAndByFadingWithTwo ) {
	int i = addExperiment( { "A", "B" } );
	addMembers( i, 2 );
	e( i ).properties.putI( "obs1-plot", 0 );
	std::vector<Batch> sim = of( drawMain( i ), "sim" );
	ASSERT_EQ( 3u, sim.size() );
	for ( int m = 0; m < 3; m++ ) {
		SCOPED_TRACE( m );
		expectColour( sim[m], getPlotColorPtr( m, 0 ), 255 );
		EXPECT_NEAR( simValue( m, 0, 10 ), sim[m].v.back().y, 0.05 );
		EXPECT_EQ( i + m, sim[m].style.expIndex );
	}
	e( i ).properties.putI( "obs1-plot", 1 );
	sim = of( drawMain( i ), "sim", 1 );
	ASSERT_EQ( 3u, sim.size() );
	const int alphas[3] = { 255, 170, 85 };
	for ( int m = 0; m < 3; m++ )
		expectColour( sim[m], getPlotColorPtr( 1, 0 ), alphas[m] );
	// A custom colour fades too, also with one shown observable.
	e( i ).properties.putI( "obs1-plot", 0 );
	e( i ).properties.putI( "obs0-color", (int)0x11223344 );
	sim = of( drawMain( i ), "sim" );
	const unsigned char custom[3] = { 0x11, 0x22, 0x33 };
	for ( int m = 0; m < 3; m++ )
		expectColour( sim[m], custom, alphas[m] );
	// The custom colour of the measured points carries alpha 220.
	addMeasured( e( i ), 0, 0, 3, 10 );
	expectColour( of( drawMain( i ), "measured" )[0], custom, 220 );
}

TEST_F( ExpDraw, SmoothingDerivativeAndSimulatedSampleMarks ) {
	int i = addExperiment( { "A", "B" }, 10.0, 11 );
	e( i ).properties.putI( "obs1-plot", 0 );
	e( i ).properties.putI( "plotSmoothing", 2 );
	std::vector<Batch> sim = of( drawMain( i ), "sim" );
	ASSERT_EQ( 1u, sim.size() );
	ASSERT_EQ( 11u + 2 * 10, sim[0].v.size() );
	EXPECT_NEAR( 1.0 / 3, sim[0].v[1].x, eps );
	EXPECT_NEAR( simValue( 0, 0, 1.0 / 3 ), sim[0].v[1].y, 0.05 );
	// Held to 10 whatever the property says.
	e( i ).properties.putI( "plotSmoothing", 50 );
	EXPECT_EQ( 11u + 10 * 10, of( drawMain( i ), "sim" )[0].v.size() );
	// Not smoothed while the experiment's simulation is not idle.
	kSystem.simulationStatusMarkDirty( &e( i ) );
	EXPECT_EQ( 11u, of( drawMain( i ), "sim" )[0].v.size() );
	kSystem.simulationStatusQueueDirty();
	{
		PMutexLock lock( kSystem.statusLock );
		kSystem.simulationStatusBeginLocked( &e( i ), 0 );
	}
	kSystem.simulationStatusEnd( &e( i ) );
	kSystem.simulationStatusTake( &e( i ) );
	e( i ).properties.putI( "plotSmoothing", 1 );

	EXPECT_TRUE( of( drawMain( i ), "deriv" ).empty() );
	Vek_simPlotObsDeriv = 1;
	e( i ).properties.putI( "plotSimSteps", 1 );
	std::vector<Batch> all = drawMain( i );
	std::vector<Batch> d = of( all, "deriv" );
	ASSERT_EQ( 1u, d.size() );
	EXPECT_EQ( 1, d[0].style.dashed );
	ASSERT_EQ( 11u, d[0].v.size() );
	EXPECT_NEAR( 1.0, d[0].v[4].y, 0.05 ) << "the slope of observable 0";
	std::vector<Batch> steps = of( all, "simSteps" );
	ASSERT_EQ( 1u, steps.size() );
	EXPECT_EQ( 8.f, steps[0].style.size ) << "fewer than 15 samples";
	const unsigned char black[3] = { 0, 0, 0 }, white[3] = { 255, 255, 255 };
	expectColour( steps[0], black, 192 );
	EXPECT_EQ( 11u, steps[0].v.size() );
	std::vector<Batch> smooth = of( all, "simSmoothSteps" );
	ASSERT_EQ( 1u, smooth.size() );
	expectColour( smooth[0], white, 128 );
	EXPECT_EQ( 10u, smooth[0].v.size() );
	for ( int cols : { 30, 60 } ) {
		fillSimulation( e( i ), 0, cols, 10.0 );
		EXPECT_EQ( cols < 50 ? 6.f : 4.f, of( drawMain( i ), "simSteps" )[0].style.size ) << cols;
	}
	// Thick lines from the first member.
	EXPECT_EQ( 2.f, of( drawMain( i ), "sim" )[0].style.size );
	e( i ).properties.putI( "thickLines", 1 );
	EXPECT_EQ( 4.f, of( drawMain( i ), "sim" )[0].style.size );
}

TEST_F( ExpDraw, BoundsCurvesAreWhiteAndWide ) {
	int i = addExperiment( { "A" } );
	KineticTrace* extra = new KineticTrace( 1, 4 );
	for ( int k = 0; k < 3; k++ ) {
		double v = 50.0 + k;
		extra->add( 5.0 * k, &v );
	}
	e( i ).traceOCExtra.add( extra );
	EXPECT_TRUE( of( drawMain( i ), "bounds" ).empty() );
	Vek_PlotStdErrBoundsTraces = 1;
	std::vector<Batch> b = of( drawMain( i ), "bounds" );
	ASSERT_EQ( 1u, b.size() );
	const unsigned char white[3] = { 255, 255, 255 };
	expectColour( b[0], white, 255 );
	EXPECT_EQ( 5.f, b[0].style.size );
	ASSERT_EQ( 3u, b[0].v.size() );
	EXPECT_NEAR( 52.0, b[0].v[2].y, 0.05 );
}

// The model fit's curve comes from the running fit's copy (dashed) or from
// the last model fit (solid); the analytic fit's curve is dashed only while
// its fit runs.
TEST_F( ExpDraw, FitCurvesAreDashedOnlyDuringAFit ) {
	int i = addExperiment( { "A", "B" } );
	e( i ).properties.putI( "obs1-plot", 0 );
	fitSystem.copy( kSystem, 1, 0 );
	KineticExperiment* fe = fitSystem.getExperimentById( e( i ).id );
	ASSERT_NE( nullptr, fe );
	fillSimulation( *fe, 3, 11, 10.0 ); // values 300 + ...
	fe->fitContext.fitObservable[0] = 1;
	EXPECT_TRUE( of( drawMain( i ), "modelFit" ).empty() );

	globalFit.isFitting = 1;
	globalFit.fitFuncType = FT_MODEL;
	std::vector<Batch> m = of( drawMain( i ), "modelFit" );
	ASSERT_EQ( 1u, m.size() );
	EXPECT_EQ( 1, m[0].style.dashed );
	unsigned fitRgba = expFitCurveColour();
	const unsigned char fitRgb[3] = { (unsigned char)( fitRgba >> 24 ), (unsigned char)( fitRgba >> 16 ),
	                                  (unsigned char)( fitRgba >> 8 ) };
	expectColour( m[0], fitRgb, (int)( fitRgba & 255 ) );
	EXPECT_NEAR( simValue( 3, 0, 10 ), m[0].v.back().y, 0.05 );

	globalFit.isFitting = 0;
	EXPECT_TRUE( of( drawMain( i ), "modelFit" ).empty() ) << "no last model fit yet";
	DravonSystem last;
	last.copy( fitSystem, 1, 0 );
	last.getExperimentById( e( i ).id )->fitContext.fitObservable[0] = 1;
	lastModelFit.fitFuncType = FT_MODEL;
	lastModelFit.fitSystem = &last;
	m = of( drawMain( i ), "modelFit" );
	ASSERT_EQ( 1u, m.size() );
	EXPECT_EQ( 0, m[0].style.dashed );
	Vek_PlotBestModelFit = 0;
	EXPECT_TRUE( of( drawMain( i ), "modelFit" ).empty() );
	Vek_PlotBestModelFit = 1;
	last.getExperimentById( e( i ).id )->fitContext.fitObservable[0] = 0;
	EXPECT_TRUE( of( drawMain( i ), "modelFit" ).empty() ) << "observable not fitted";
	lastModelFit.fitSystem = nullptr;

	// Analytic fit: an evaluation trace of 5 samples with coefficients gets
	// ceil(95 / 4) = 24 vertices between samples.
	KineticTrace* ev = new KineticTrace( 1, 8 );
	for ( int k = 0; k < 5; k++ ) {
		double v = 20.0 + k;
		ev->add( 2.0 * k, &v );
	}
	ev->cubicFit();
	fe->fitContext.evalTrace[0] = ev;
	globalFit.contextsReady = 1;
	globalFit.fitFuncType = 3;
	for ( int running : { 1, 0 } ) {
		globalFit.isFitting = running;
		std::vector<Batch> all = drawMain( i );
		std::vector<Batch> a = of( all, "analyticFit" );
		ASSERT_EQ( 1u, a.size() );
		EXPECT_EQ( running, a[0].style.dashed );
		EXPECT_EQ( 5u + 24 * 4, a[0].v.size() );
		EXPECT_EQ( 5u, of( all, "analyticFitPoints" )[0].v.size() );
		EXPECT_EQ( 24u * 4, of( all, "analyticFitSmoothPoints" )[0].v.size() );
		EXPECT_TRUE( of( all, "modelFit" ).empty() );
	}
	globalFit.isFitting = 0;
}

// A fitted observable of a source that holds SVD amplitude data but no
// measured trace draws its curve and no points, and drawing goes on.
TEST_F( ExpDraw, AFittedSVDSourceWithoutDataDrawsNoPoints ) {
	int i = addExperiment( { "A", "svd_1*A" } );
	e( i ).properties.putI( "plotTransformedObservables", 2 );
	DravonSystem last;
	last.copy( kSystem, 1, 0 );
	KineticExperiment* src = last.getExperimentById( e( i ).id );
	src->properties.putI( "amplitudesSVD", 7 );
	src->fitContext.fitObservable[0] = 1;
	src->fitContext.fitObservable[1] = 1;
	addMeasured( *src, 0, 1, 4, 10.0 );
	lastModelFit.fitFuncType = FT_MODEL;
	lastModelFit.fitSystem = &last;
	std::vector<Batch> all = drawMain( i );
	lastModelFit.fitSystem = nullptr;
	EXPECT_EQ( std::vector<int>( { 0, 1 } ), observablesOf( all, "modelFit" ) );
	EXPECT_EQ( std::vector<int>( { 1 } ), observablesOf( all, "modelFitPoints" ) );
	EXPECT_EQ( 4u, of( all, "modelFitPoints" )[0].v.size() );
}

TEST_F( ExpDraw, OverlaysAreDrawnOutsideSVDOnlyMode ) {
	int i = addExperiment( { "A", "B", "svd_1*A" } );
	e( i ).properties.putI( "plotTransformedObservables", 2 );
	auto overlayTrace = []( double base ) {
		KineticTrace* t = new KineticTrace( 3, 4 );
		for ( int k = 0; k < 4; k++ ) {
			double v[3] = { base + k, base + 10 + k, base + 20 + k };
			t->add( k, v );
		}
		return t;
	};
	setExperimentPlotOverlay( e( i ).id, 0, overlayTrace( 0 ) );
	setExperimentPlotOverlay( e( i ).id, 1, overlayTrace( 100 ) );
	setExperimentPlotOverlay( e( i ).id, 1, overlayTrace( 200 ) ); // replaces and deletes
	int count = -1;
	KineticTrace* amps = getSVDAmplitudesOverlay( &e( i ), count );
	ASSERT_NE( nullptr, amps );
	EXPECT_EQ( 2, count );
	EXPECT_EQ( 200.0, amps->data[0] );
	std::vector<Batch> all = drawMain( i );
	std::vector<Batch> lines = of( all, "overlayLine" ), points = of( all, "overlayPoints" );
	ASSERT_EQ( 2u, lines.size() ) << "the plain rows only";
	ASSERT_EQ( 2u, points.size() );
	EXPECT_EQ( 1, lines[0].style.dashed );
	const unsigned char white[3] = { 255, 255, 255 };
	expectColour( points[1], white, 128 );
	EXPECT_EQ( 6.f, points[1].style.size );
	EXPECT_NEAR( 213.0, points[1].v[3].y, 0.05 );
	e( i ).properties.putI( "plotTransformedObservables", 1 );
	all = drawMain( i );
	EXPECT_TRUE( of( all, "overlayLine" ).empty() );
	EXPECT_TRUE( of( all, "overlayPoints" ).empty() );
	clearExperimentPlotOverlays();
	EXPECT_EQ( nullptr, getSVDAmplitudesOverlay( &e( i ), count ) );
}

TEST_F( ExpDraw, BothFitWindowShadings ) {
	int i = addExperiment( { "A" } );
	plotWidget( i, -1.f, 3.f ); // half height 2 * 3
	e( i ).properties.putD( "fitTimeBegin", 2 );
	e( i ).properties.putD( "fitTimeEnd", 5 );
	Frame f;
	f.xlo = -100, f.xhi = 60000;
	std::vector<Batch> all = drawMain( i, f );
	std::vector<Batch> lines = of( all, "hilightLine" );
	ASSERT_EQ( 2u, lines.size() );
	EXPECT_NEAR( 2.0, lines[0].v[0].x, 0.05 );
	EXPECT_NEAR( -6.0, lines[0].v[0].y, 0.05 );
	EXPECT_NEAR( 6.0, lines[0].v[1].y, 0.05 );
	std::vector<Batch> shade = of( all, "hilightShade" );
	ASSERT_EQ( 1u, shade.size() );
	const unsigned char black[3] = { 0, 0, 0 }, green[3] = { 0, 255, 0 };
	expectColour( shade[0], black, 32 );
	double lo = 1e30, hi = -1e30, gapLo = 1e30, gapHi = -1e30;
	for ( const V& v : shade[0].v ) {
		lo = fmin( lo, v.x ), hi = fmax( hi, v.x );
		if ( v.x > 0 && v.x < 10 ) gapLo = fmin( gapLo, v.x ), gapHi = fmax( gapHi, v.x );
	}
	EXPECT_NEAR( -6.0, lo, 0.1 ) << "from -h";
	EXPECT_NEAR( 50000.0, hi, 20 ) << "to 1e4 end";
	EXPECT_NEAR( 2.0, gapLo, 0.1 );
	EXPECT_NEAR( 5.0, gapHi, 0.1 );

	Vek_fitInvertSelection = 0;
	shade = of( drawMain( i, f ), "hilightShade" );
	ASSERT_EQ( 1u, shade.size() );
	expectColour( shade[0], green, 32 );
	lo = 1e30, hi = -1e30;
	for ( const V& v : shade[0].v )
		lo = fmin( lo, v.x ), hi = fmax( hi, v.x );
	EXPECT_NEAR( 2.0, lo, 0.1 );
	EXPECT_NEAR( 5.0, hi, 0.1 );

	// Only a begin: the window runs to the experiment's end (10). A combined
	// plot has none.
	e( i ).properties.putS( "fitTimeEnd", nullptr );
	e( i ).properties.putD( "fitTimeBegin", 1 );
	f = Frame();
	lines = of( drawMain( i, f ), "hilightLine" );
	ASSERT_EQ( 2u, lines.size() );
	EXPECT_NEAR( 10.0, lines[1].v[0].x, 0.05 );
	e( i ).properties.putI( "plotCombined", 1 );
	EXPECT_TRUE( of( drawMain( i, f ), "hilightLine" ).empty() );
}

// A fit window with only its begin set ends where the fit's does, at the
// last time of the experiment's traces (not past the mixing step shown),
// whatever the unit of time: one step of 10 u from 2 u, and the middle of
// three steps of 10 u, 5 u and 5 u from 11 u (drawn from the step's start).
TEST_F( ExpDraw, AWindowWithoutItsEndEndsWithTheExperimentInAnyUnit ) {
	const int invert = Vek_fitInvertSelection;
	plotWidget( 0, -1.f, 3.f );
	struct Case {
		int domain;
		double begin, drawnBegin, drawnEnd; // in units u
	} cases[] = { { -1, 2, 2, 10 }, { 1, 11, 1, 5 } };
	for ( double u : { 1e-12, 1e-3, 1.0, 1e6 } ) {
		for ( const Case& c : cases ) {
			SCOPED_TRACE( testing::Message() << "unit " << u << ", step " << c.domain );
			resetWorld();
			Vek_fitInvertSelection = 0; // the window itself shaded
			int i = addExperiment( { "A" }, 10.0 * u, 11 );
			ASSERT_EQ( 0, i );
			KineticExperiment& x = e( i );
			if ( c.domain >= 0 ) {
				x.newMixstep( nullptr, 1.0, 5.0 * u );
				x.newMixstep( nullptr, 1.0, 5.0 * u );
				fillSimulation( x, 0, 21, 20.0 * u );
				x.mixstepDomain = c.domain;
			}
			x.properties.putD( "fitTimeBegin", c.begin * u );
			Frame f;
			f.xlo = -1 * u, f.xhi = 12 * u;
			std::vector<Batch> all = drawMain( i, f );
			std::vector<Batch> lines = of( all, "hilightLine" ), shade = of( all, "hilightShade" );
			ASSERT_EQ( 2u, lines.size() );
			ASSERT_EQ( 1u, shade.size() );
			const double pixel = 13 * u / VP;
			EXPECT_NEAR( c.drawnBegin * u, lines[0].v[0].x, 2 * pixel );
			EXPECT_NEAR( c.drawnEnd * u, lines[1].v[0].x, 2 * pixel );
			double lo = HUGE_VAL, hi = -HUGE_VAL;
			for ( const V& v : shade[0].v )
				lo = fmin( lo, v.x ), hi = fmax( hi, v.x );
			EXPECT_NEAR( c.drawnBegin * u, lo, 2 * pixel );
			EXPECT_NEAR( c.drawnEnd * u, hi, 2 * pixel );
		}
	}
	Vek_fitInvertSelection = invert;
}

TEST_F( ExpDraw, CombinedPlotsDrawEveryPlottedExperiment ) {
	int a = addExperiment( { "A" } );
	int b = addExperiment( { "A" } );
	int c = addExperiment( { "A" } );
	e( c ).properties.putI( "expPlot", 0 );
	int member = addMembers( b, 1 )[0];
	EXPECT_EQ( 1u, of( drawMain( a ), "sim" ).size() );
	e( a ).properties.putI( "plotCombined", 1 );
	std::vector<Batch> sim = of( drawMain( a ), "sim" );
	ASSERT_EQ( 3u, sim.size() ) << "masters only; the member once, through its series";
	EXPECT_EQ( a, sim[0].style.expIndex );
	EXPECT_EQ( b, sim[1].style.expIndex );
	EXPECT_EQ( member, sim[2].style.expIndex );
	EXPECT_TRUE( drawMain( member ).empty() ) << "a member has no plot of its own";
}

TEST_F( ExpDraw, WeightingProfileOfTheSelectedExperiment ) {
	int i = addExperiment( { "A" } );
	KineticExperiment& x = e( i );
	{
		PMutexLock lock( x.weightingLock );
		x.weightingProfile.init( 1, 4, 0, 0 );
		for ( int k = 0; k < 3; k++ ) {
			double v = 0.5 * k;
			x.weightingProfile.add( 5.0 * k, &v );
		}
	}
	x.properties.putI( "customWeightingProfile", 1 );
	EXPECT_TRUE( of( drawMain( i ), "weighting" ).empty() ) << "not selected";
	experimentSelected = i;
	std::vector<Batch> w = of( drawMain( i ), "weighting" );
	ASSERT_EQ( 1u, w.size() );
	ASSERT_EQ( 3u, w[0].v.size() );
	// The observable spans 0 .. 10 over the experiment: value * 10 + 0.
	EXPECT_NEAR( 5.0, w[0].v[1].y, 0.05 );
	EXPECT_NEAR( 10.0, w[0].v[2].y, 0.05 );
	EXPECT_NEAR( 10.0, w[0].v[2].x, eps );
}

// The analytic guess: the first N points of the evaluation, light green,
// on the fitted observable of the selected experiment's plot, once per
// plot, and only while the guesses dialog is open.
TEST_F( ExpDraw, AnalyticGuessWhileItsDialogIsOpen ) {
	int i = addExperiment( { "A", "B" } );
	addMembers( i, 1 );
	fitSystem.copy( kSystem, 1, 0 );
	fitSystem.experiments.items[0]->fitContext.fitObservable[1] = 1;
	KineticTrace guess( 1, 4 );
	for ( int k = 0; k < 4; k++ ) {
		double v = 50.0 + k;
		guess.add( 2.0 * k, &v );
	}
	userDirectedFit.fitSystem = &fitSystem;
	userDirectedFit.nDataPointsToFit = 3;
	analyticFitEval = &guess;
	EXPECT_TRUE( of( drawMain( i ), "analyticGuess" ).empty() ) << "no dialog";
	ZUI* dialog = ZUI::factory( "analyticFitGuesses", "ZUIPanel" );
	EXPECT_TRUE( of( drawMain( i ), "analyticGuess" ).empty() ) << "not selected";
	experimentSelected = i;
	std::vector<Batch> g = of( drawMain( i ), "analyticGuess" );
	ASSERT_EQ( 1u, g.size() ) << "once, for the master";
	EXPECT_EQ( 1, g[0].style.observable );
	const unsigned char green[3] = { 128, 255, 128 };
	expectColour( g[0], green, 192 );
	ASSERT_EQ( 3u, g[0].v.size() );
	for ( int k = 0; k < 3; k++ ) {
		EXPECT_NEAR( 2.0 * k, g[0].v[k].x, eps );
		EXPECT_NEAR( 50.0 + k, g[0].v[k].y, 0.05 );
	}
	fitSystem.experiments.items[0]->fitContext.fitObservable[1] = 0;
	EXPECT_TRUE( of( drawMain( i ), "analyticGuess" ).empty() ) << "observable not fitted";
	dialog->die();
	analyticFitEval = nullptr;
	userDirectedFit.fitSystem = nullptr;
	userDirectedFit.nDataPointsToFit = 0;
}

namespace {
double fakeNow = 0;
double fakeClock() {
	return fakeNow;
}
} // namespace

// The preview of repository data blinks with a period of 0.66 s of the
// clock hook, whatever state an earlier test left.
TEST_F( ExpDraw, ThePreviewBlinksByTheClockHook ) {
	int i = addExperiment( { "A", "B" } );
	KineticTrace* t = new KineticTrace( 1, 30 );
	for ( int k = 0; k < 25; k++ ) {
		double v = 40.0 + k;
		t->add( k * 0.4, &v );
	}
	int id = projectData.add( t );
	e( i ).properties.putI( "choosingTraceId", id );
	vek::hooks.now = fakeClock;
	auto visible = [&]( double now ) {
		fakeNow = now;
		std::vector<Batch> p = of( drawMain( i ), "preview" );
		EXPECT_LE( p.size(), 1u );
		return !p.empty();
	};
	// Each run starts later than any toggle an earlier run left pending.
	static double base = 1e6;
	base += 1e4;
	EXPECT_FALSE( visible( base ) ) << "only for the selected experiment";
	experimentSelected = i;
	bool v0 = visible( base + 100 );
	EXPECT_EQ( v0, visible( base + 100.3 ) );
	bool v1 = visible( base + 100.7 );
	EXPECT_NE( v0, v1 );
	EXPECT_EQ( v1, visible( base + 101.0 ) );
	EXPECT_EQ( v0, visible( base + 101.4 ) );
	// One of the two halves shows it: white, alpha 96, size 10 for 25 points,
	// drawn with the last shown observable.
	double now = v0 ? base + 101.4 : base + 102.1;
	fakeNow = now;
	std::vector<Batch> p = of( drawMain( i ), "preview" );
	ASSERT_EQ( 1u, p.size() );
	const unsigned char white[3] = { 255, 255, 255 };
	expectColour( p[0], white, 96 );
	EXPECT_EQ( 10.f, p[0].style.size );
	EXPECT_EQ( 25u, p[0].v.size() );
	EXPECT_NEAR( 0.4 * 3, p[0].v[3].x, eps );
	EXPECT_NEAR( 43.0, p[0].v[3].y, 0.05 );
	// A trace id that names nothing draws nothing.
	e( i ).properties.putI( "choosingTraceId", id + 50 );
	EXPECT_TRUE( of( drawMain( i ), "preview" ).empty() );
}

TEST_F( ExpDraw, ResidualsOnlyForObservablesWithResidualTraces ) {
	int i = addExperiment( { "A", "B" } );
	addMeasured( e( i ), 0, 0, 30, 10.0 );
	KineticTrace* r = new KineticTrace( 1, 40 );
	for ( int k = 0; k < 35; k++ ) {
		double v = 0.1 * k - 1;
		r->add( k * 0.25, &v );
	}
	e( i ).residualTraces.add( r );
	std::vector<Batch> all = capture( viewExperimentPlotResidualCallback, i );
	ASSERT_EQ( 1u, all.size() ) << "nothing but the residual points";
	EXPECT_EQ( "residual", all[0].layer() );
	EXPECT_EQ( 0, all[0].style.observable );
	EXPECT_EQ( 30u, all[0].v.size() ) << "the measured count";
	EXPECT_EQ( 8.f, all[0].style.size );
	expectColour( all[0], getPlotColorPtr( 0, 0 ), 220 );
	EXPECT_NEAR( 0.25 * 4, all[0].v[4].x, eps );
	EXPECT_NEAR( -0.6, all[0].v[4].y, 0.01 );
	EXPECT_TRUE( capture( viewExperimentPlotResidualCallback, i + 1 ).empty() );
}

// ---------------------------------------------------------------- pixels

TEST_F( ExpDraw, PixelsOfADataPointAndASimulatedLine ) {
	static int font = zglFontLoad(
	    "controls", ( std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf" ).c_str(), 10, 1, 127 );
	ASSERT_EQ( 1, font );
	// A flat simulated line at 2 and one measured point at (7, 6).
	int i = addExperiment( { "A" }, 10.0, 11 );
	{
		PMutexLock lock( e( i ).tracesLock );
		for ( int k = 0; k < e( i ).traceOC.cols; k++ )
			e( i ).traceOC.data[k] = 2.0;
	}
	KineticTrace* m = addMeasured( e( i ), 0, 0, 1, 0 );
	m->time[0] = 7.0;
	m->data[0] = 6.0;
	ZUIPlot* p = drawnPlot( i );
	p->putS( "panelColor", "0x000000ff" );
	ASSERT_TRUE( testGLWindow( 640, 480 ) );
	glClearColor( 0, 0, 0, 1 );
	glClear( GL_COLOR_BUFFER_BIT );
	ZUI::zuiRenderTree( nullptr );
	glFinish();
	// The pixel the plot's mapping names for (7, 6): local 210, 150.
	EXPECT_NEAR( 7.0, p->mapCoordX( 210.5f, 1 ), 0.05 );
	EXPECT_NEAR( 6.0, p->mapCoordY( 150.5f, 1 ), 0.05 );
	Pixel dot = probe( 40 + 210, 30 + 150 );
	const unsigned char* c = getPlotColorPtr( 0, 0 );
	EXPECT_NEAR( c[0] * 220 / 255, dot.r, 40 );
	EXPECT_NEAR( c[1] * 220 / 255, dot.g, 40 );
	EXPECT_NEAR( c[2] * 220 / 255, dot.b, 40 );
	// The line at y = 2 (local 50) away from the point: the palette colour.
	Pixel line = probe( 40 + 75, 30 + 50 );
	EXPECT_NEAR( c[0], line.r, 40 );
	EXPECT_NEAR( c[1], line.g, 40 );
	EXPECT_NEAR( c[2], line.b, 40 );
	Pixel empty = probe( 40 + 75, 30 + 120 );
	EXPECT_LT( empty.r + empty.g + empty.b, 30 );
}

// ---------------------------------------------------------------- the fit curve's colour

// The best model fit over its data and the simulated curve, as a Fit All
// leaves it, drawn on the plot grounds the program gives (its black
// "plotBackground", the excluded experiment's ground, and the background
// tuned to white through its grey level): every pixel is read back. The fit
// curve reads at 3 : 1 or more against the ground beside it; and it is told
// apart from the data points and the simulated line that it crosses, and
// from every trace colour of both tables as drawn there (points at alpha
// 220, lines opaque), by a colour difference of 30 or more (CIE 1976); and
// it reads on the white standard-error bounds drawn beneath it. A dark grey
// curve (32, 32, 32 at 192) would draw at 1.2 : 1 on black.
TEST_F( ExpDraw, TheFitCurveReadsOnThePlotGroundAndApartFromTheTraces ) {
	using namespace plotcolours;
	static int font = zglFontLoad(
	    "controls", ( std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf" ).c_str(), 10, 1, 127 );
	ASSERT_EQ( 1, font );
	PluginPalette palette;
	ASSERT_NE( 0u, ZUI::colorPaletteLookup( "plotFitColor" ) ) << "the interface file names the fit colour";
	// The simulated line flat at 2, measured points at 6 (x 0 .. 10), the
	// last model fit flat at 4.
	int i = addExperiment( { "A" }, 10.0, 11 );
	{
		PMutexLock lock( e( i ).tracesLock );
		for ( int k = 0; k < e( i ).traceOC.cols; k++ )
			e( i ).traceOC.data[k] = 2.0;
	}
	KineticTrace* m = addMeasured( e( i ), 0, 0, 11, 10.0 );
	for ( int k = 0; k < m->cols; k++ )
		m->data[k] = 6.0;
	DravonSystem last;
	last.copy( kSystem, 1, 0 );
	KineticExperiment* fit = last.getExperimentById( e( i ).id );
	ASSERT_NE( nullptr, fit );
	{
		PMutexLock lock( fit->tracesLock );
		for ( int k = 0; k < fit->traceOC.cols; k++ )
			fit->traceOC.data[k] = 4.0;
	}
	fit->fitContext.fitObservable[0] = 1;
	lastModelFit.fitFuncType = FT_MODEL;
	lastModelFit.fitSystem = &last;

	ZUIPlot* p = drawnPlot( i );
	ASSERT_TRUE( testGLWindow( 640, 480 ) );
	// The pixel of a horizontal line at value v in plot column x: of the rows
	// about it, the one that stands out most from the ground.
	auto lineAt = []( int x, double v, Pixel ground ) {
		int y = 30 + (int)lround( v / 8.0 * 200 );
		Pixel best = ground;
		for ( int dy = -3; dy <= 3; dy++ ) {
			Pixel q = probe( 40 + x, y + dy );
			if ( contrast( q, ground ) > contrast( best, ground ) ) best = q;
		}
		return best;
	};
	struct Ground {
		const char* panel; // the plot's panelColor
		unsigned tuned;    // "plotBackground" set to this (0: as the file has it)
	} grounds[] = {
	    { "plotBackground", 0 }, { "expGraphBackgroundExcluded", 0 }, { "plotBackground", 0xffffffffu } };
	for ( const Ground& g : grounds ) {
		SCOPED_TRACE( std::string( g.panel ) + ( g.tuned ? " tuned to white" : "" ) );
		if ( g.tuned ) ZUI::colorPaletteHash.putU( "plotBackground", g.tuned );
		p->putS( "panelColor", g.panel );
		glClearColor( 0.5f, 0.5f, 0.5f, 1 );
		glClear( GL_COLOR_BUFFER_BIT );
		ZUI::zuiRenderTree( nullptr );
		glFinish();
		Pixel ground = probe( 40 + 165, 30 + 150 ); // (5.5, 6): between the points at 5 and 6
		Pixel want = unpacked( ZUI::colorPaletteLookup( g.panel ) );
		EXPECT_NEAR( want.r, ground.r, 2 );
		EXPECT_NEAR( want.g, ground.g, 2 );
		EXPECT_NEAR( want.b, ground.b, 2 );
		Pixel curve = lineAt( 75, 4.0, ground ), sim = lineAt( 75, 2.0, ground );
		Pixel dot = lineAt( 150, 6.0, ground );
		EXPECT_GE( contrast( curve, ground ), 3.0 )
		    << "fit " << curve.r << "," << curve.g << "," << curve.b << " on " << ground.r << "," << ground.g
		    << "," << ground.b;
		if ( g.tuned ) continue; // the trace colours are made for the dark grounds
		EXPECT_GE( deltaE( curve, sim ), 30.0 ) << "the simulated line";
		EXPECT_GE( deltaE( curve, dot ), 30.0 ) << "a data point";
		for ( int dark = 0; dark < 2; dark++ )
			for ( int c = 0; c < 12; c++ ) {
				const unsigned char* rgb = getPlotColorPtr( c, dark );
				for ( int alpha : { 220, 255 } )
					EXPECT_GE( deltaE( curve, over( rgb, alpha, ground ) ), 30.0 )
					    << "trace colour " << c << ( dark ? " (dark)" : "" ) << " at " << alpha;
			}
	}
	// The standard-error bounds drawn as white wide lines beneath the curve,
	// here along it: the curve (its column's pixel nearest its own colour)
	// reads at 3 : 1 on the white band beside it.
	ZUI::colorPaletteHash.putU( "plotBackground", 0x000000ffu );
	p->putS( "panelColor", "plotBackground" );
	KineticTrace* bounds = new KineticTrace( 1, 11 );
	for ( int k = 0; k < 11; k++ ) {
		double v = 4.0;
		bounds->add( k, &v );
	}
	e( i ).traceOCExtra.add( bounds );
	Vek_PlotStdErrBoundsTraces = 1;
	glClear( GL_COLOR_BUFFER_BIT );
	ZUI::zuiRenderTree( nullptr );
	glFinish();
	unsigned drawn = expFitCurveColour();
	const unsigned char fitRgb[3] = { (unsigned char)( drawn >> 24 ), (unsigned char)( drawn >> 16 ),
	                                  (unsigned char)( drawn >> 8 ) };
	Pixel fitColour = over( fitRgb, (int)( drawn & 255 ), Pixel{ 255, 255, 255 } ), curve{ 0, 0, 0 },
	      band{ 0, 0, 0 };
	for ( int y = 30 + 100 - 5; y <= 30 + 100 + 5; y++ ) {
		Pixel q = probe( 40 + 75, y );
		if ( deltaE( q, fitColour ) < deltaE( curve, fitColour ) ) curve = q;
		if ( luminance( q ) > luminance( band ) ) band = q;
	}
	EXPECT_GE( band.r + band.g + band.b, 3 * 250 ) << "the white band is drawn";
	EXPECT_LT( deltaE( curve, fitColour ), 2.0 ) << "the curve is drawn over it";
	EXPECT_GE( contrast( curve, band ), 3.0 );
	Vek_PlotStdErrBoundsTraces = 0;
	lastModelFit.fitSystem = nullptr;
}

// ---------------------------------------------------------------- thinned traces

namespace {

// Observable j of member m: a decay with a ripple, so that the samples of
// one pixel column climb and fall.
void fillDecays( KineticExperiment& e, int m, int n ) {
	int nObs = e.observableCount();
	PMutexLock lock( e.tracesLock );
	e.traceOC.init( nObs, n, 0, 0 );
	std::vector<double> v( nObs ), d( nObs );
	for ( int i = 0; i < n; i++ ) {
		double t = 10.0 * i / ( n - 1 );
		for ( int j = 0; j < nObs; j++ ) {
			v[j] = ( 1 + j + 0.2 * m ) * exp( -0.3 * t ) + 0.05 * sin( 37.0 * t );
			d[j] = -0.3 * v[j];
		}
		e.traceOC.add( t, v.data(), d.data() );
	}
	if ( n > 1 ) e.traceOC.polyFit();
}

// Two series of five members with three observables of n samples and 200
// measured points each, in main plots pw pixels wide side by side in a w x h
// root. Without residuals the points lie above the value window; with them
// the points are scattered about the decays, every member has residual
// traces and each series a residual plot under its main plot. Returns the
// masters' indices.
std::vector<int> twoSeries( ZUITree& tree, int w, int h, int n, int pw, int residuals ) {
	ZUI* root = tree.makeRoot( w, h );
	std::vector<int> masters;
	for ( int k = 0; k < 2; k++ ) {
		int i = addExperiment( { "A", "B", "C" }, 10.0, n );
		std::vector<int> members = addMembers( i, 4, n );
		members.insert( members.begin(), i );
		for ( int m = 0; m < 5; m++ ) {
			KineticExperiment& x = *kSystem.experiments.items[members[m]];
			fillDecays( x, m, n );
			for ( int j = 0; j < 3; j++ ) {
				KineticTrace* d = addMeasured( x, m, j, 200, 10.0 );
				if ( !residuals ) continue;
				for ( int c = 0; c < 200; c++ )
					d->data[c] = ( 1 + j + 0.2 * m ) * exp( -0.3 * d->time[c] ) + 0.05 * sin( 7.0 * c );
				KineticTrace* r = new KineticTrace( 1, 200 );
				for ( int c = 0; c < 200; c++ ) {
					double v = 0.04 * sin( 0.7 * c + m + j );
					r->add( 10.0 * c / 199, &v );
				}
				x.residualTraces.add( r );
			}
		}
		for ( int plot = 0; plot < 1 + residuals; plot++ ) {
			const char* name = plot ? "Vek_ExperimentResidualPlot%d" : "Vek_ExperimentPlot%d";
			ZUIPlot* p = (ZUIPlot*)tree.make<ZUI>( ZTmpStr( name, i ), root, "ZUIPlot" );
			p->x = p->goalX = (float)( 10 + 315 * k ), p->y = p->goalY = plot ? 250 : 40;
			p->w = pw, p->h = plot ? 120 : 200;
			p->layoutManual = 1;
			p->putF( "x0", 0 );
			p->putF( "x1", 10 );
			p->putF( "y0", plot ? -0.06f : -0.5f );
			p->putF( "y1", plot ? 0.06f : 4.5f );
			p->putI( "userid", i );
			p->putP( "unrangedCallback",
			         plot ? (void*)viewExperimentPlotResidualCallback : (void*)viewExperimentPlotCallback );
		}
		masters.push_back( i );
	}
	return masters;
}

struct Shot {
	std::vector<unsigned char> px; // RGB rows from the bottom
	long segments = 0;             // line segments sent
};

// One frame of the tree on black: its pixels, RGB rows from the bottom.
std::vector<unsigned char> pixels( int w, int h ) {
	glClearColor( 0, 0, 0, 1 );
	glClear( GL_COLOR_BUFFER_BIT );
	ZUI::zuiRenderTree( nullptr );
	return windowPixels( w, h );
}

// One frame of the tree, its pixels and (drawn again in feedback mode) the
// line segments it sends.
Shot shoot( int w, int h ) {
	Shot s;
	s.px = pixels( w, h );
	FeedbackCounts sent = feedbackCounts( [] { ZUI::zuiRenderTree( nullptr ); }, 1 << 23 );
	EXPECT_GE( sent.n, 0 ) << "feedback buffer overflow";
	s.segments = sent.lines;
	return s;
}

} // namespace

// Two series of five members with three observables of 1,000 samples (and
// 200 measured points) in plots 300 pixels wide, drawn at curve smoothing 0
// and 4 with every sample sent and thinned to the extremes of each pixel
// column. The thinned frame sends at most two vertices a column for every
// simulated line, and the lines cover the same pixels: every pixel a line
// covers in one frame (more than 24 levels off the frame without the lines)
// has one covered in the other at most one column (and one row, the
// antialiased fringe) away. The colours of covered pixels are not equal:
// the full path blends many overlapping segments into one pixel. Markers
// are not thinned.
TEST_F( ExpDraw, ThinnedTracesDrawThePixelsOfEverySample ) {
	static int font = zglFontLoad(
	    "controls", ( std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf" ).c_str(), 10, 1, 127 );
	ASSERT_EQ( 1, font );
	const int W = 640, H = 480, N = 1000, PW = 300;
	std::vector<int> masters = twoSeries( *this, W, H, N, PW, 0 );
	ASSERT_TRUE( testGLWindow( W, H ) );
	const long traces = 2 * 5 * 3;
	for ( int smoothing : { 0, 4 } ) {
		SCOPED_TRACE( smoothing );
		for ( int i : masters )
			e( i ).properties.putI( "plotSmoothing", smoothing );
		ZGLLineStrip::thinning = 0;
		Shot full = shoot( W, H );
		ZGLLineStrip::thinning = 1;
		Shot thin = shoot( W, H );
		// Every vertex of the full lines (smoothing adds 4 between samples),
		// against at most two a column (and the 301st edge column).
		long fullPerTrace = ( N - 1 ) * ( smoothing + 1 );
		EXPECT_GE( full.segments - thin.segments, traces * ( fullPerTrace - 2 * ( PW + 1 ) ) );
		// The frame without the simulated lines: what the lines cover is
		// where a frame differs from it.
		for ( int x = 0; x < kSystem.experiments.count; x++ )
			fillDecays( e( x ), 0, 0 );
		Shot bare = shoot( W, H );
		for ( int m = 0; m < 5; m++ )
			for ( int k = 0; k < 2; k++ )
				fillDecays( e( masters[k] + m ), m, N );
		auto at = [&]( const Shot& s, int x, int y ) { return &s.px[( (size_t)y * W + x ) * 3]; };
		auto covered = [&]( const Shot& s, int x, int y ) {
			const unsigned char *p = at( s, x, y ), *q = at( bare, x, y );
			return abs( p[0] - q[0] ) > 24 || abs( p[1] - q[1] ) > 24 || abs( p[2] - q[2] ) > 24;
		};
		long lit = 0, unexplained = 0;
		for ( int y = 0; y < H; y++ )
			for ( int x = 0; x < W; x++ ) {
				const Shot* pair[2][2] = { { &thin, &full }, { &full, &thin } };
				for ( auto& ab : pair ) {
					if ( !covered( *ab[0], x, y ) ) continue;
					lit += ab[0] == &thin;
					bool near = false;
					for ( int dx = -1; dx <= 1 && !near; dx++ )
						for ( int dy = -1; dy <= 1 && !near; dy++ )
							near = x + dx >= 0 && x + dx < W && y + dy >= 0 && y + dy < H &&
							       covered( *ab[1], x + dx, y + dy );
					unexplained += !near;
				}
			}
		EXPECT_GT( lit, 10000 ); // the lines were drawn
		// At smoothing 4 the full path lays five segments over each other in a
		// column, and their blended fringes add up to more than one thinned
		// segment's: a few fringe pixels are covered only there.
		EXPECT_LE( unexplained, smoothing ? lit / 200 : 0 ) << lit << " pixels covered";
	}
}

// ---------------------------------------------------------------- layer pictures

// The two series with residual plots at curve smoothing 0 and 4, lines
// thinned and not: a frame that puts back the pictures of unchanged layers
// is, pixel for pixel, the frame that draws them afresh; and after each
// change of what a layer shows or lies on (the simulated lines' samples and
// coefficients among it, whose vertices are kept between frames too), the
// next frame draws afresh (its pixels are those of the fresh frame), and the
// frames after it put the new picture back, again pixel for pixel.
TEST_F( ExpDraw, PicturesPutBackAreThePixelsDrawnAfresh ) {
	static int font = zglFontLoad(
	    "controls", ( std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf" ).c_str(), 10, 1, 127 );
	ASSERT_EQ( 1, font );
	const int W = 640, H = 480;
	std::vector<int> masters = twoSeries( *this, W, H, 1000, 300, 1 );
	ASSERT_TRUE( testGLWindow( W, H ) );
	ZUI* plot = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPlot%d", masters[0] ) );
	ZUI* residualPlot = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentResidualPlot%d", masters[1] ) );
	ASSERT_TRUE( plot && residualPlot );
	KineticExperiment& m0 = e( masters[0] );
	KineticExperiment& member = e( masters[1] + 3 );
	// shows: 1 the change shows in the picture, 2 only between smoothed
	// samples, 0 not checked (nothing, or below a pixel).
	struct Change {
		const char* what;
		int shows;
		std::function<void()> apply;
	};
	// Each change flips a setting or moves a value, so that it shows every
	// time it is made.
	auto flip = []( ZUI* z, const char* key, float a, float b ) {
		z->putF( key, z->getF( key ) == a ? b : a );
	};
	auto flipI = []( KineticExperiment& x, const char* key, int a, int b ) {
		x.properties.putI( key, x.properties.getI( key, b ) == a ? b : a );
	};
	const Change changes[] = {
	    { "nothing", 0, [] {} },
	    { "a measured point", 1,
	      [&] {
		      double& v = m0.measured.items[1]->data[50];
		      v = v == 2.0 ? 1.5 : 2.0;
	      } },
	    { "a simulated sample", 1,
	      [&] {
		      PMutexLock lock( member.tracesLock );
		      member.traceOC.data[(size_t)500 * member.traceOC.rows + 2] += 0.2;
	      } },
	    { "an interpolation coefficient", 2,
	      [&] {
		      // A cubic piece whose reads are not held between its values: its
		      // first slope shows between the samples.
		      PMutexLock lock( member.tracesLock );
		      ZMat& pieces = *member.traceOC.polyMat.items[1];
		      pieces.getD( tracePieceKindRow, 500 ) = tracePieceCubic;
		      pieces.getD( tracePieceMonotoneRow, 500 ) = 0.0;
		      double& v = pieces.getD( 0, 500 );
		      v = v == 2.0 ? 1.0 : 2.0;
	      } },
	    { "the kind of smoothing", 0, [&] { Vek_simSmoothing3 = !Vek_simSmoothing3; } },
	    { "a residual", 1,
	      [&] {
		      double& v = member.residualTraces.items[0]->data[10];
		      v = v == 0.03 ? -0.03 : 0.03;
	      } },
	    { "the value axis", 1, [&] { flip( plot, "y1", 4.0f, 4.5f ); } },
	    { "the time scale", 1, [&] { flip( residualPlot, "scaleX", 0.8f, 1.f ); } },
	    { "a custom colour", 1, [&] { flipI( m0, "obs1-color", (int)0x00ff00ffu, 0 ); } },
	    { "thick lines", 1, [&] { flipI( m0, "thickLines", 1, 0 ); } },
	    { "an observable hidden", 1, [&] { flipI( m0, "obs2-plot", 0, 1 ); } },
	    { "the plot's width", 1, [&] { plot->w = plot->w == 300 ? 280 : 300; } },
	    { "the plot's place", 1, [&] { plot->x = plot->goalX = plot->x == 10 ? 17 : 10; } },
	    { "the panel colour beneath", 1,
	      [&] {
		      const char* c = residualPlot->getS( "panelColor", "" );
		      residualPlot->putS( "panelColor", strcmp( c, "0x203040ff" ) ? "0x203040ff" : "0x402010ff" );
	      } },
	    { "the grid beneath", 1, [&] { plot->putI( "skipGrid", !plot->getI( "skipGrid" ) ); } },
	};
	auto differing = []( const std::vector<unsigned char>& a, const std::vector<unsigned char>& b ) {
		long n = 0;
		for ( size_t i = 0; i < a.size(); i++ )
			n += a[i] != b[i];
		return n;
	};
	for ( int thin : { 1, 0 } )
		for ( int smoothing : { 0, 4 } ) {
			SCOPED_TRACE( testing::Message() << "thinning " << thin << ", smoothing " << smoothing );
			ZGLLineStrip::thinning = thin;
			Vek_simSmoothing3 = 0;
			for ( int i : masters )
				e( i ).properties.putI( "plotSmoothing", smoothing );
			for ( const Change& c : changes ) {
				SCOPED_TRACE( c.what );
				ZGLViewImage::enabled = 1;
				for ( int frame = 0; frame < 3; frame++ )
					pixels( W, H );
				long before = ZGLViewImage::drawnBack;
				std::vector<unsigned char> unchanged = pixels( W, H );
				EXPECT_EQ( 4, ZGLViewImage::drawnBack - before ) << "every layer put back";
				c.apply();
				long drawnBefore = ZGLViewImage::drawnAfresh;
				std::vector<unsigned char> first = pixels( W, H );
				bool shows = c.shows == 1 || ( c.shows == 2 && smoothing );
				if ( shows ) {
					EXPECT_LE( 1, ZGLViewImage::drawnAfresh - drawnBefore ) << "drawn afresh";
				}
				pixels( W, H );
				before = ZGLViewImage::drawnBack;
				std::vector<unsigned char> later = pixels( W, H );
				EXPECT_EQ( 4, ZGLViewImage::drawnBack - before ) << "every layer put back";
				ZGLViewImage::enabled = 0;
				std::vector<unsigned char> fresh = pixels( W, H );
				EXPECT_EQ( 0, differing( first, fresh ) );
				EXPECT_EQ( 0, differing( later, fresh ) );
				if ( shows ) {
					EXPECT_LT( 0, differing( unchanged, fresh ) ) << "the change shows";
				}
			}
		}
	ZGLViewImage::enabled = 1;
	ZGLLineStrip::thinning = 1;
	Vek_simSmoothing3 = 0;
}

// ---------------------------------------------------------------- threads

// A worker replaces the simulations of a series member and of the fit's
// copy, each under its own lock, while the main thread draws: the callbacks
// read both under those locks (ThreadSanitizer watches the test).
TEST_F( ExpDraw, SimulationsAndTheFitCopyAreReadUnderTheirLocks ) {
	int i = addExperiment( { "A", "B" } );
	addMembers( i, 1 );
	fitSystem.copy( kSystem, 1, 0 );
	KineticExperiment* fe = fitSystem.getExperimentById( e( i ).id );
	ASSERT_NE( nullptr, fe );
	fe->fitContext.fitObservable[0] = 1;
	globalFit.isFitting = 1;
	globalFit.fitFuncType = FT_MODEL;
	e( i ).properties.putI( "plotSmoothing", 2 );
	ASSERT_TRUE( testGLWindow() );
	std::atomic<bool> stop{ false };
	std::atomic<int> writes{ 0 };
	KineticExperiment* member = kSystem.experiments.items[i + 1];
	std::thread worker( [&] {
		for ( int k = 0; !stop.load(); k++ ) {
			fillSimulation( *fe, 3 + k % 2, 20 + k % 7, 10.0 );
			fillSimulation( *member, 1, 30 + k % 5, 10.0 );
			writes++;
		}
	} );
	ASSERT_TRUE( waitUntil( [&] { return writes.load() >= 1; } ) );
	for ( int frame = 0; frame < 50; frame++ ) {
		viewExperimentPlotCallback( i );
		viewExperimentPlotResidualCallback( i );
	}
	int before = writes.load();
	EXPECT_TRUE( waitUntil( [&] { return writes.load() > before; } ) ) << "the worker kept going";
	stop = true;
	worker.join();
	globalFit.isFitting = 0;
	glFinish();
	EXPECT_EQ( (GLenum)GL_NO_ERROR, glGetError() );
}
