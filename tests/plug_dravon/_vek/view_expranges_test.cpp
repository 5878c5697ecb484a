// The experiment plots' windows: the value and time windows as a table of
// projects built in code (values below and above 10000, negative, flat,
// none; transformed observables by mode; an equilibrium experiment;
// combined lists; steps shown), spectra mode with its spectrum deleted, and
// the residual plot following the main plot through its notification.
#include "expplotworld.h"
#include "queuedmessages.h"
#include "zuifixture.h"

#include "_vek.h"
#include "ui_expplot.h"
#include "view_expranges.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

using namespace expplot;

namespace {

// Fixture shared by every test here. Each test builds its own experiments and widgets, and the
// project world is reset on both sides of it.
class ExpRanges : public ZUITree {
  public:
	void SetUp() override {
		ZUITree::SetUp();
		resetWorld();
	}
	// The world is reset before the UI tree is torn down, so no experiment outlives the fixture
	// into the next test.
	void TearDown() override {
		resetWorld();
		ZUITree::TearDown();
	}
	// There is no bounds check, so i must be an index returned by addExperiment or addMembers
	// since the last reset.
	static KineticExperiment& e( int i ) { return *kSystem.experiments.items[i]; }
	// Returns the existing widget named for experiment i, or creates a bare ZUIPlot under that
	// name. A test that never calls this has no plot, which
	// KeepingTheTimeAxisAndIgnoringWhatDoesNotExist relies on.
	ZUI* plot( int i ) {
		ZUI* p = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPlot%d", i ) );
		return p ? p : make<ZUI>( ZTmpStr( "Vek_ExperimentPlot%d", i ), nullptr, "ZUIPlot" );
	}
	// Every simulated value of e set by f(row, time).
	static void setValues( KineticExperiment& x, const std::function<double( int, double )>& f ) {
		// Traces are stored column by column, one column per time point; with 3 rows, cell (r,
		// column 2) is at 2*3+r. The trace lock is held while every cell is overwritten.
		PMutexLock lock( x.tracesLock );
		for ( int c = 0; c < x.traceOC.cols; c++ )
			for ( int r = 0; r < x.traceOC.rows; r++ )
				x.traceOC.data[(size_t)c * x.traceOC.rows + r] = f( r, x.traceOC.time[c] );
	}
};

// Expected edge of a value window: the span hi - lo times just under 5 % is added above or taken
// off below, in float as the plot stores it. For 0 and 10 that is about -0.5 and 10.5; a flat
// range gets no margin.
float withMargin( double lo, double hi, bool top ) {
	float flo = (float)lo, fhi = (float)hi;
	float m = ( fhi - flo ) * 0.049999952f;
	return top ? fhi + m : flo - m;
}

} // namespace

TEST_F( ExpRanges, ValueAndTimeWindowsAsATable ) {
	// One row per project shape. build fills the world and returns the experiment whose plot is
	// rescaled.
	struct Case {
		const char* what;
		std::function<int()> build; // returns the experiment to scale
		double lo, hi;              // expected value range before the margin (lo > hi: window kept)
		double x0, scaleX;          // expected time window: x0 (a fraction of scaleX) and scaleX
	};
	const Case cases[] = {
	    { "below 10000", [] { return addExperiment( { "A" }, 10.0 ); }, 0, 10, 0, 10 },
	    { "above 10000",
	      [] {
		      int i = addExperiment( { "A" }, 10.0 );
		      setValues( e( i ), []( int, double t ) { return 20000 + t; } );
		      return i;
	      },
	      20000, 20010, 0, 10 },
	    { "negative",
	      [] {
		      int i = addExperiment( { "A" }, 4.0 );
		      setValues( e( i ), []( int, double t ) { return -50 + t; } );
		      return i;
	      },
	      -50, -46, 0, 4 },
	    { "flat",
	      [] {
		      int i = addExperiment( { "A" }, 10.0 );
		      setValues( e( i ), []( int, double ) { return 7.0; } );
		      return i;
	      },
	      7, 7, 0, 10 },
	    { "none simulated",
	      [] {
		      int i = addExperiment( { "A" }, 10.0 );
		      // With no simulated trace there is nothing to scale the values to, so the value
		      // window stays as it was while the time window still takes the duration of 10.
		      e( i ).traceOC.clear();
		      return i;
	      },
	      1, 0, 0, 10 },
	    { "nothing shown",
	      [] {
		      int i = addExperiment( { "A" }, 0.0 );
		      // A zero duration with its only observable hidden; the expected time scale falls
		      // back to 1.
		      e( i ).properties.putI( "obs0-plot", 0 );
		      return i;
	      },
	      1, 0, 0, 1 },
	    { "hidden observable and measured data",
	      [] {
		      int i = addExperiment( { "A", "B" }, 10.0 );
		      e( i ).properties.putI( "obs1-plot", 0 );
		      // Measured points reach 10.5, above the simulated 10, so the top of the window comes
		      // from measured data, while the hidden B adds nothing.
		      addMeasured( e( i ), 0, 0, 3, 10.0 ); // 0.5 .. 10.5
		      return i;
	      },
	      0, 10.5, 0, 10 },
	    { "mode 0: plain observables",
	      [] {
		      return addExperiment( { "A", "A+B", "svd_1*A" }, 10.0 );
	      },
	      0, 20, 0, 10 },
	    { "mode 1: transformed observables",
	      [] {
		      int i = addExperiment( { "A", "A+B", "svd_1*A" }, 10.0 );
		      // Same observables as mode 0, but plotting transformed observables moves the
		      // expected window from 0..20 to 20..30.
		      e( i ).properties.putI( "plotTransformedObservables", 1 );
		      return i;
	      },
	      20, 30, 0, 10 },
	    { "second step shown",
	      [] {
		      int i = addExperiment( { "A" }, 10.0, 21 );
		      // A second mix step; with mixstepDomain 1 the expected windows are that step's: time
		      // 4 and values 10..14 rather than the whole run.
		      e( i ).newMixstep( nullptr, 1.0, 4.0 );
		      fillSimulation( e( i ), 0, 29, 14.0 );
		      e( i ).mixstepDomain = 1;
		      return i;
	      },
	      10, 14, 0, 4 },
	    { "equilibrium showing its series step",
	      [] {
		      int i = addExperiment( { "A" }, 10.0, 38 );
		      fillSimulation( e( i ), 0, 38, 37.0 );
		      // As an equilibrium with eqStart 2, the time scale stays 37 but the window starts at
		      // x0 = 2/37, a fraction of that scale.
		      e( i ).properties.putI( "isEquilibrium", 1 );
		      e( i ).properties.putD( "eqStart", 2.0 );
		      e( i ).mixstepIndexForSeries = 0;
		      e( i ).mixstepDomain = 0;
		      return i;
	      },
	      0, 37, 2.0 / 37, 37 },
	    { "combined: masters with expPlot",
	      [] {
		      int a = addExperiment( { "A" }, 10.0 );
		      int b = addExperiment( { "A" }, 25.0 );
		      setValues( e( b ), []( int, double t ) { return -5 + t; } );
		      int c = addExperiment( { "A" }, 50.0 ); // not plotted
		      // With expPlot off, c's values of 1e6 must stay out of the combined window, as the
		      // expected top of 125 shows.
		      e( c ).properties.putI( "expPlot", 0 );
		      setValues( e( c ), []( int, double ) { return 1e6; } );
		      std::vector<int> members = addMembers( b, 1 ); // drawn through b's series
		      (void)members;
		      // a is the plot rescaled. Combined, its expected time scale of 25 and low end of -5
		      // both come from b.
		      e( a ).properties.putI( "plotCombined", 1 );
		      return a;
	      },
	      -5, 125, 0, 25 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		// Each case starts from an empty world and an empty queue, so the refresh count below
		// belongs to this case alone.
		resetWorld();
		drain();
		int i = c.build();
		ZUI* p = plot( i );
		// Values no scaler would write, so each window set by the call can be told apart from a
		// leftover, and the kept case can prove y0 and y1 untouched.
		p->putF( "y0", -123.f );
		p->putF( "y1", 456.f );
		p->putF( "transX", 9.f );
		p->putF( "transY", 9.f );
		p->putI( "boxZoomCachedExtents", 1 );
		// Time window, value window and notification all requested. Both windows are expected on
		// the plot and mirrored in the experiment's properties.
		updateAutoScaleValues( i, 1, 1, 1 );
		EXPECT_FLOAT_EQ( (float)c.scaleX, p->getF( "scaleX" ) );
		EXPECT_FLOAT_EQ( (float)c.scaleX, e( i ).properties.getF( "plotScaleX" ) );
		EXPECT_FLOAT_EQ( (float)c.x0, p->getF( "x0" ) );
		EXPECT_FLOAT_EQ( (float)c.x0, e( i ).properties.getF( "plotX0" ) );
		// x1 is reset to 1, the pan offset to 0 and the cached box-zoom extents dropped, whatever
		// they were before.
		EXPECT_FLOAT_EQ( 1.f, p->getF( "x1" ) );
		EXPECT_EQ( 0.f, p->getF( "transX" ) );
		EXPECT_FALSE( p->has( "boxZoomCachedExtents" ) );
		if ( c.lo > c.hi ) {
			EXPECT_EQ( -123.f, p->getF( "y0" ) ) << "kept";
			EXPECT_EQ( 456.f, p->getF( "y1" ) );
			EXPECT_FALSE( e( i ).properties.has( "plotY0" ) );
		} else {
			float y0 = withMargin( c.lo, c.hi, false ), y1 = withMargin( c.lo, c.hi, true );
			// A flat range has no margin, so y0 equals y1 and the expected top sits 0.1 above: the
			// flat 7 gives 7..7.1.
			if ( y0 == y1 ) y1 = y0 + 0.1f;
			EXPECT_FLOAT_EQ( y0, p->getF( "y0" ) );
			EXPECT_FLOAT_EQ( y1, p->getF( "y1" ) );
			EXPECT_FLOAT_EQ( y0, e( i ).properties.getF( "plotY0" ) );
			EXPECT_FLOAT_EQ( y1, e( i ).properties.getF( "plotY1" ) );
			EXPECT_EQ( 1.f, p->getF( "scaleY" ) );
			EXPECT_EQ( 0.f, p->getF( "transY" ) );
			EXPECT_LT( p->getF( "y0" ), p->getF( "y1" ) );
		}
		// Combined plots follow: the notification names this experiment.
		int refresh = 0;
		// Every queued message is drained and freed. Only refresh messages are counted, and
		// exactly one must name the rescaled experiment.
		while ( ZHashTable* m = zMsgDequeue() ) {
			if ( m->isS( "type", "Vek_CombinedPlotsRefresh" ) ) {
				refresh++;
				EXPECT_EQ( i, m->getI( "fromExp", -1 ) );
			}
			delete m;
		}
		EXPECT_EQ( 1, refresh );
	}
}

// A flat curve's window is 0.1 high as long as that is not lost against its
// value (a signal near 1); detector counts of 1e6 to 1e9 get a thousandth
// of their value, never a window of no height in single precision.
TEST_F( ExpRanges, AFlatCurveGetsAWindowOfHeightAtAnySize ) {
	// Small values expect a height of 0.1, large ones a thousandth of their magnitude: 1e6 gets
	// 1e3 and -3e9 gets 3e6.
	const struct {
		double value;
		float height; // the window's height above the value
	} cases[] = { { 7.0, 0.1f }, { -2e-9, 0.1f }, { 0.0, 0.1f }, { 100.0, 0.1f },
	              { 1e6, 1e3f }, { 1e8, 1e5f },   { -3e9, 3e6f } };
	for ( const auto& c : cases ) {
		SCOPED_TRACE( c.value );
		resetWorld();
		drain();
		int i = addExperiment( { "A" }, 10.0 );
		const double v = c.value;
		setValues( e( i ), [v]( int, double ) { return v; } );
		ZUI* p = plot( i );
		updateAutoScaleValues( i, 1, 1, 0 );
		const float y0 = p->getF( "y0" ), y1 = p->getF( "y1" );
		// The bottom of the window is the value itself, with no margin below.
		EXPECT_EQ( (float)c.value, y0 );
		EXPECT_LT( y0, y1 );
		// The tolerance is a millionth of the height plus four float steps at y0. At 3e9 one float
		// step is already 256, and the window is held in single precision.
		EXPECT_NEAR( c.height, y1 - y0,
		             1e-6 * c.height + 4 * ( nextafterf( fabsf( y0 ), INFINITY ) - fabsf( y0 ) ) );
		drain();
	}
}

TEST_F( ExpRanges, KeepingTheTimeAxisAndIgnoringWhatDoesNotExist ) {
	// Scaling before any plot exists must neither create one nor write plotScaleX.
	int i = addExperiment( { "A" }, 10.0 );
	updateAutoScaleValues( i, 1, 1, 0 );
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "Vek_ExperimentPlot0" ) ) << "nothing without a plot";
	EXPECT_FALSE( e( i ).properties.has( "plotScaleX" ) );
	ZUI* p = plot( i );
	p->putF( "scaleX", 3.f );
	p->putF( "x0", 0.25f );
	// With the time flag off, the hand-set scaleX of 3 and x0 of 0.25 survive, while the value
	// window is still rescaled to 0..10 plus margin.
	updateAutoScaleValues( i, 0, 1, 0 );
	EXPECT_EQ( 3.f, p->getF( "scaleX" ) );
	EXPECT_EQ( 0.25f, p->getF( "x0" ) );
	EXPECT_FLOAT_EQ( withMargin( 0, 10, true ), p->getF( "y1" ) );
	EXPECT_EQ( nullptr, zMsgDequeue() ) << "no notification asked for";
	// Indices 7 and -1 name no experiment; the calls return without queuing anything.
	updateAutoScaleValues( 7, 1, 1, 1 );
	updateAutoScaleValues( -1, 1, 1, 1 );
	EXPECT_EQ( nullptr, zMsgDequeue() );
}

TEST_F( ExpRanges, CombinedPlotsRefreshEveryOtherCombinedPlot ) {
	int a = addExperiment( { "A" }, 10.0 );
	int b = addExperiment( { "A" }, 30.0 );
	int c = addExperiment( { "A" }, 20.0 );
	for ( int i : { a, b, c } )
		plot( i )->putF( "scaleX", -1.f );
	// Each plot starts at scaleX -1, so a plot the refresh touches shows it. Only b and c are
	// combined.
	e( b ).properties.putI( "plotCombined", 1 );
	e( c ).properties.putI( "plotCombined", 1 );
	// A refresh from c rescales every other combined plot. b gets 30, the longest duration of the
	// three, while a and the sender c keep -1.
	zMsgQueue( "type=Vek_CombinedPlotsRefresh fromExp=%d", c );
	zMsgDispatch( 0 );
	EXPECT_EQ( -1.f, plot( a )->getF( "scaleX" ) ) << "not combined";
	EXPECT_EQ( 30.f, plot( b )->getF( "scaleX" ) ) << "b over a, b and c";
	EXPECT_EQ( -1.f, plot( c )->getF( "scaleX" ) ) << "the sender";
	// A second dispatch shows the refresh queues no further refresh, so combined plots cannot pass
	// messages back and forth.
	zMsgDispatch( 0 );
	EXPECT_EQ( nullptr, zMsgDequeue() ) << "a refresh queues nothing further";
}

TEST_F( ExpRanges, SpectraModeWithItsSpectrumDeleted ) {
	int i = addExperiment( { "A", "B" }, 10.0 );
	// A one-point spectrum stored in the project's data; observable 0 will reference its id.
	KineticTrace* s = new KineticTrace( 1, 4 );
	double v = 1;
	s->add( 400, &v );
	int kept = projectData.add( s );
	e( i ).properties.putS( "name", "Titration 'x'" );
	e( i ).properties.putI( "plotTransformedObservables", 3 );
	e( i ).properties.putI( "observableSpectraId0", kept );
	// Observable 1 references an id 40 past the stored one, so one spectrum exists and one does
	// not.
	e( i ).properties.putI( "observableSpectraId1", kept + 40 );
	ZUI* p = plot( i );
	testing::internal::CaptureStdout();
	// The missing reference is reported on stdout with the experiment's name and removed. One
	// spectrum remains, so mode 3 stays and no rebuild is counted.
	updateAutoScaleValues( i, 1, 1, 1 );
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE( std::string::npos,
	           out.find( "WARNING: Experiment Titration 'x' references spectral data which no longer exists: "
	                     "removing." ) );
	EXPECT_EQ( 3, e( i ).properties.getI( "plotTransformedObservables", 0 ) ) << "one spectrum is left";
	EXPECT_EQ( kept, e( i ).properties.getI( "observableSpectraId0", -1 ) );
	EXPECT_EQ( -1, e( i ).properties.getI( "observableSpectraId1", -1 ) );
	EXPECT_EQ( 0u, countOf( "Vek_ExpViewRebuild" ) );
	// In spectra mode the duration of 10 must not become the time window.
	EXPECT_FALSE( p->has( "scaleX" ) && p->getF( "scaleX" ) == 10.f ) << "no time window in spectra mode";

	// With the last referenced spectrum deleted none is left: the mode falls back to 0 and one
	// view rebuild is counted.
	projectData.delTrace( kept );
	testing::internal::CaptureStdout();
	updateAutoScaleValues( i, 1, 1, 1 );
	out = testing::internal::GetCapturedStdout();
	EXPECT_NE( std::string::npos, out.find( "references spectral data which no longer exists" ) );
	EXPECT_EQ( 0, e( i ).properties.getI( "plotTransformedObservables", -1 ) );
	EXPECT_EQ( -1, e( i ).properties.getI( "observableSpectraId0", -1 ) );
	EXPECT_EQ( 1u, countOf( "Vek_ExpViewRebuild" ) );
}

// The residual plot takes the main plot's time window whenever the main
// plot's x0 or y0 is set, and a value window 10 % around the residuals.
TEST_F( ExpRanges, TheResidualPlotFollowsTheMainWindow ) {
	int i = addExperiment( { "A", "B" }, 10.0 );
	std::vector<int> members = addMembers( i, 1 );
	addMeasured( e( i ), 0, 0, 5, 10.0 );
	// Builds a residual trace with one point per value, at times 0, 1, 2 and so on.
	auto residual = []( std::vector<double> values ) {
		KineticTrace* r = new KineticTrace( 1, 8 );
		for ( size_t k = 0; k < values.size(); k++ )
			r->add( (double)k, &values[k] );
		return r;
	};
	e( i ).residualTraces.add( residual( { -1, 2, 0.5 } ) );
	// A null entry among the residual traces has to be skipped.
	e( i ).residualTraces.add( nullptr );
	e( members[0] ).residualTraces.add( residual( { 3, -2 } ) );
	ZUI* root = makeRoot( 400, 300 );
	ZUI* panel = createExperimentPlotUI( &e( i ), i, 0 );
	ASSERT_NE( nullptr, panel );
	panel->attachTo( root );
	// Flag 1 creates the residual plot, which is then found by its own name.
	createExperimentResidualPlot( i, 1 );
	ZUI* r = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentResidualPlot%d", i ) );
	ASSERT_NE( nullptr, r );
	drain();
	ZUI* p = plot( i );
	p->putF( "scaleX", 4.f );
	p->putF( "x1", 2.f );
	r->putF( "transX", 7.f );
	// The message queued here copies scaleX, x0 and x1 into the residual plot and zeroes its
	// transX, as checked below.
	p->putF( "x0", 0.5f ); // notifies
	zMsgDispatch( 0 );
	EXPECT_EQ( 4.f, r->getF( "scaleX" ) );
	EXPECT_EQ( 0.5f, r->getF( "x0" ) );
	EXPECT_EQ( 2.f, r->getF( "x1" ) );
	EXPECT_EQ( 0.f, r->getF( "transX" ) );
	// Residuals -2 .. 3 over both members: 0.5 beyond each end.
	EXPECT_FLOAT_EQ( -2.5f, r->getF( "y0" ) );
	EXPECT_FLOAT_EQ( 3.5f, r->getF( "y1" ) );
	EXPECT_EQ( 1.f, r->getF( "scaleY" ) );
	// y0 notifies as well.
	p->putF( "scaleX", 6.f );
	// The new scaleX of 6 reaches the residual plot only through this y0 notification.
	p->putF( "y0", -9.f );
	zMsgDispatch( 0 );
	EXPECT_EQ( 6.f, r->getF( "scaleX" ) );

	// One flat residual at 0 gives an empty window at 0; no residual data
	// keeps the window.
	e( i ).residualTraces.clear();
	e( i ).residualTraces.add( residual( { 0, 0 } ) );
	e( members[0] ).residualTraces.clear();
	// One flat residual of 0 leaves a zero span, so its 10 % margin is also 0 and the window is
	// 0..0.
	updateResidualPlotRange( i );
	EXPECT_EQ( 0.f, r->getF( "y0" ) );
	EXPECT_EQ( 0.f, r->getF( "y1" ) );
	r->putF( "y0", -1.f );
	r->putF( "y1", 1.f );
	e( i ).residualTraces.clear();
	// With no residual data at all, the hand-set -1..1 window is left alone.
	updateResidualPlotRange( i );
	EXPECT_EQ( -1.f, r->getF( "y0" ) );
	EXPECT_EQ( 1.f, r->getF( "y1" ) );

	// Switched off, the main plot no longer notifies.
	createExperimentResidualPlot( i, 0 );
	// Flag 0 removes the residual plot, and the main plot stops notifying, so setting x0 below
	// queues nothing.
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentResidualPlot%d", i ) ) );
	drain();
	p->putF( "x0", 0.1f );
	EXPECT_EQ( nullptr, zMsgDequeue() );
	ZUI::zuiGarbageCollect();
}
