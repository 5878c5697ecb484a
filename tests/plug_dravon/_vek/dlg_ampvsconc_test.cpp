// The amplitude and rate against concentration dialogs, on fits filled by
// hand: the table read from the members' own fit records (absolute
// amplitudes, signed rates, the polynomial's "a1", sorted by series value),
// the rescale against hand-computed windows (an error bar larger than its
// value, all-positive values, a narrow range, a member without a series
// value), the toggles of a two- and a four-exponential fit (curves beyond
// the third always shown), the box for a fit whose series values are all
// equal, hiding points by shift-click, the copy into the repository, and
// an error without its variance held (no bar, no sigma of its own).
#include "dlg_ampvsconc.h"

#include "_vek.h"
#include "glwindow.h"
#include "kineticbase_util.h"
#include "queuedmessages.h"
#include "simsystem.h"
#include "zuifixture.h"

#include <gtest/gtest.h>

#include <float.h>
#include <math.h>

#include <array>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

// One collected parameter of a member: name, kind, best value, standard error.
struct Param {
	const char* name;
	int type;
	double value, error;
};

struct VsConc : ZUITree {
	SimSystem s;
	KineticSystem* savedSystem = nullptr;
	int savedType = 0;

	void SetUp() override {
		ZUITree::SetUp();
		makeRoot( 800, 600 );
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( VEK_CORE_DIR "/_vek/dlg_ampvsconc.zui" ) );
		savedSystem = globalFit.fitSystem;
		savedType = globalFit.fitFuncType;
		projectData.clear();
		experimentSelected = 0;
	}
	void TearDown() override {
		globalFit.fitSystem = savedSystem;
		globalFit.fitFuncType = savedType;
		projectData.clear();
		experimentSelected = -1;
		drain();
		ZUITree::TearDown();
	}
	// A concentration series of A with the members' values xs (master
	// first) and each member's fit parameters; globalFit points at it.
	void series( std::vector<double> xs, int funcType, std::vector<std::vector<Param>> params ) {
		ASSERT_TRUE( s.build( "A = B" ) );
		for ( size_t j = 1; j < xs.size(); j++ )
			ASSERT_TRUE( s.s.addSeriesExperiment( 0, s.reagent( "A" ), 0, 0 ) );
		s.s.allocParameterInfo( nullptr );
		for ( size_t j = 0; j < xs.size(); j++ ) {
			KineticExperiment& e = s.e( (int)j );
			ASSERT_TRUE( e.getSeriesParameterInfo() );
			e.getSeriesParameterInfo()->value = xs[j];
			e.fitData.addParameter( "C", 0.5, 0, CT_NONE ); // a baseline: never collected
			for ( const Param& p : params[j] ) {
				ParamInfo* q = e.fitData.addParameter( p.name, p.value, p.type, CT_NONE );
				q->bestFitValue = p.value;
				q->stdErr = p.error;
			}
		}
		globalFit.fitSystem = &s.s;
		globalFit.fitFuncType = funcType;
	}
	static std::vector<double> column( int kind, int r, int what ) {
		std::vector<double> out;
		for ( const VsConcPoint& p : vsConcTable( kind ).points )
			out.push_back( what == 0 ? p.x : what == 1 ? p.value[(size_t)r] : p.error[(size_t)r] );
		return out;
	}
	static void send( const std::string& text ) {
		ZHashTable m;
		m.putEncoded( text.c_str() );
		zMsgHandlerOf( m.getS( "type", "" ) )( &m );
	}
	static ZUI* w( const char* name ) { return ZUI::zuiFindByName( name ); }
	// The amplitude table drawn over 0 .. 10 on both axes in a window of
	// 100 x 100 pixels on black.
	static void drawAmp() {
		glMatrixMode( GL_PROJECTION );
		glOrtho( 0, 10, 0, 10, -1, 1 );
		glMatrixMode( GL_MODELVIEW );
		glClearColor( 0, 0, 0, 1 );
		glClear( GL_COLOR_BUFFER_BIT );
		ampvconcPlotCallback( 0 );
		glFinish();
		glDisable( GL_BLEND );
	}
	// The amplitude table of one curve, a point for each row (x, value,
	// error, shown), its bars a unit wide.
	static void ampPoints( std::initializer_list<std::array<double, 4>> rows ) {
		VsConcTable& t = vsConcTable( VSCONC_AMP );
		t.points.clear();
		for ( const std::array<double, 4>& r : rows ) {
			VsConcPoint p;
			p.x = r[0];
			p.value = { r[1] };
			p.error = { r[2] };
			p.shown = { (int)r[3] };
			t.points.push_back( p );
		}
		t.slots = 1;
		t.errorBarWidth = 1;
	}
	static bool lit( Pixel p ) { return p.r + p.g + p.b > 60; }
	std::vector<QueuedBox> boxes() {
		std::vector<QueuedBox> out;
		while ( ZHashTable* m = zMsgDequeue() ) {
			QueuedBox b;
			if ( readQueuedBox( m, b ) ) out.push_back( b );
			delete m;
		}
		return out;
	}
};

// Two exponentials over three members given out of order.
std::vector<std::vector<Param>> twoExponentials() {
	return {
	    { { "A1", 0, -2.0, 0.2 }, { "b1", 1, 5.0, 0.5 }, { "A2", 0, 1.0, 0.1 }, { "b2", 1, 0.5, 0.05 } },
	    { { "A1", 0, -1.0, 0.1 }, { "b1", 1, 2.0, 0.2 }, { "A2", 0, 0.5, 0.1 }, { "b2", 1, 0.2, 0.02 } },
	    { { "A1", 0, -1.5, 0.1 }, { "b1", 1, 3.0, 0.3 }, { "A2", 0, 0.7, 0.1 }, { "b2", 1, 0.3, 0.03 } } };
}

TEST_F( VsConc, TheTableComesFromTheMembersFits ) {
	series( { 4, 1, 2 }, 3, twoExponentials() );
	vsConcInitCoords( VSCONC_AMP, &globalFit );
	EXPECT_EQ( 2, vsConcTable( VSCONC_AMP ).slots );
	EXPECT_EQ( ( std::vector<double>{ 1, 2, 4 } ), column( VSCONC_AMP, 0, 0 ) );
	EXPECT_EQ( ( std::vector<double>{ 1.0, 1.5, 2.0 } ), column( VSCONC_AMP, 0, 1 ) ); // absolute
	EXPECT_EQ( ( std::vector<double>{ 0.1, 0.1, 0.2 } ), column( VSCONC_AMP, 0, 2 ) );
	EXPECT_EQ( ( std::vector<double>{ 0.5, 0.7, 1.0 } ), column( VSCONC_AMP, 1, 1 ) );
	vsConcInitCoords( VSCONC_RATE, &globalFit );
	EXPECT_EQ( 2, vsConcTable( VSCONC_RATE ).slots );
	EXPECT_EQ( ( std::vector<double>{ 2, 3, 5 } ), column( VSCONC_RATE, 0, 1 ) );
	EXPECT_EQ( ( std::vector<double>{ 0.2, 0.3, 0.5 } ), column( VSCONC_RATE, 1, 1 ) );
	// The two dialogs keep tables of their own.
	EXPECT_EQ( ( std::vector<double>{ 1.0, 1.5, 2.0 } ), column( VSCONC_AMP, 0, 1 ) );
}

TEST_F( VsConc, RatesAreSignedAndThePolynomialAddsA1 ) {
	series( { 1, 2 }, 9, { { { "a1", 0, -3.0, 0.3 }, { "a2", 0, 7.0, 1 } }, { { "a1", 0, -4.0, 0.4 } } } );
	vsConcInitCoords( VSCONC_RATE, &globalFit );
	EXPECT_EQ( 1, vsConcTable( VSCONC_RATE ).slots );
	EXPECT_EQ( ( std::vector<double>{ -3, -4 } ), column( VSCONC_RATE, 0, 1 ) );
	send( "type=Vek_RateVsConcDialog" );
	EXPECT_STREQ( "a1  ", w( "rvc1" )->getS( "text", "" ) );
	EXPECT_EQ( 1, w( "rvc2" )->getI( "hidden", 0 ) );
	// Any other analytic family labels the rates 'b'.
	globalFit.fitFuncType = 3;
	send( "type=Vek_RateVsConcDialog" );
	EXPECT_EQ( 0, vsConcTable( VSCONC_RATE ).slots ); // "a1" is not a rate outside the polynomial
}

TEST_F( VsConc, TheWindowAgainstHandComputedValues ) {
	struct Case {
		const char* name;
		std::vector<double> x, v, e;
		double x1, y0, y1, span;
	};
	const Case cases[] = {
	    // Low/high ends 9..11, 20..20 (the error exceeds the value), 27..33:
	    // pad 2.4; x1 = 3 + 0.1 * 2.
	    { "an error larger than its value does not stretch the range",
	      { 1, 2, 3 },
	      { 10, 20, 30 },
	      { 1, 50, 3 },
	      3.2,
	      6.6,
	      35.4,
	      2 },
	    // 0.9 .. 100.1, pad 9.92 would take y0 below 0: it stays at 0.
	    { "positive values never get a negative y0", { 1, 5 }, { 1, 100 }, { 0.1, 0.1 }, 5.4, 0, 110.02, 4 },
	    // 0.05 * 100 > 101 - 100: 10 % around the values.
	    { "a narrow range gets ten percent around it", { 2, 4 }, { 100, 101 }, { 0, 0 }, 4.2, 90, 111.1, 2 },
	    { "negative values keep their margin", { 0, 10 }, { -5, -1 }, { 0, 0 }, 11, -5.4, -0.6, 10 },
	    // A member without a series value (x = -1) takes no part in the x range.
	    { "a member without a series value", { -1, 2, 6 }, { 3, 3, 4 }, { 0, 0, 0 }, 6.4, 2.9, 4.1, 4 },
	    // The extremes come from the points at any size (molecules per cm3,
	    // counts): 2.8e12 .. 5.2e12 with a pad of 2e11, x1 = 6e14 + 4e13.
	    { "values beyond 1e10", { 2e14, 6e14 }, { 3e12, 5e12 }, { 0, 0 }, 6.4e14, 2.8e12, 5.2e12, 4e14 },
	    { "negative values beyond -1e10", { 0, 10 }, { -5e12, -1e12 }, { 0, 0 }, 11, -5.4e12, -6e11, 10 },
	    { "no point: 0 to 1 on both axes", {}, {}, {}, 1, 0, 1, 0 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.name );
		VsConcTable t;
		for ( size_t i = 0; i < c.x.size(); i++ ) {
			VsConcPoint p;
			p.x = c.x[i];
			p.value = { c.v[i] };
			p.error = { c.e[i] };
			p.shown = { 1 };
			t.points.push_back( p );
		}
		t.slots = 1;
		VsConcWindow win = vsConcWindow( t );
		auto tol = []( double v ) { return 1e-12 * fmax( 1.0, fabs( v ) ); };
		EXPECT_DOUBLE_EQ( 0, win.x0 );
		EXPECT_NEAR( c.x1, win.x1, tol( c.x1 ) );
		EXPECT_NEAR( c.y0, win.y0, tol( c.y0 ) );
		EXPECT_NEAR( c.y1, win.y1, tol( c.y1 ) );
		EXPECT_NEAR( c.span, win.span, tol( c.span ) );
	}
}

TEST_F( VsConc, TwoExponentialsShowTwoToggles ) {
	series( { 4, 1, 2 }, 3, twoExponentials() );
	send( "type=Vek_AmpVsConcDialog repo=0" );
	EXPECT_TRUE( boxes().empty() );
	EXPECT_EQ( 0, w( "ampvekPlotDialog" )->getI( "hidden", 1 ) );
	EXPECT_STREQ( "Amplitude vs Concentration", w( "ampplotDialogTitle" )->getS( "text", "" ) );
	EXPECT_EQ( std::string( 42, ' ' ) + "Concentration", w( "ampxAxisLabel" )->getS( "text", "" ) );
	const char* texts[] = { "A1  ", "A2  ", "A3  " };
	for ( int k = 1; k <= 3; k++ ) {
		ZUI* t = w( ZTmpStr( "amprvc%d", k ) );
		EXPECT_STREQ( texts[k - 1], t->getS( "text", "" ) );
		EXPECT_EQ( 1, t->getI( "selected", 0 ) );
		EXPECT_EQ( k == 3, t->getI( "hidden", 0 ) ) << k;
	}
	ZUI* plot = w( "ampdialogPlotControl" );
	EXPECT_EQ( (void*)&ampvconcPlotCallback, plot->getp( "unrangedCallback", nullptr ) );
	// x 1 .. 4: x1 = 4.3; amplitudes 0.5 .. 2 with errors: 0.4 .. 2.2, pad 0.18.
	EXPECT_NEAR( 4.3, plot->getD( "x1", 0 ), 1e-6 );
	EXPECT_NEAR( 0.22, plot->getD( "y0", 0 ), 1e-6 );
	EXPECT_NEAR( 2.38, plot->getD( "y1", 0 ), 1e-6 );
	EXPECT_NEAR( 4.3 / 30, vsConcTable( VSCONC_AMP ).errorBarWidth, 1e-6 );
	// The rate dialog opens its own widgets only.
	send( "type=Vek_RateVsConcDialog" );
	EXPECT_STREQ( "Rate vs Concentration", w( "plotDialogTitle" )->getS( "text", "" ) );
	EXPECT_STREQ( "b2  ", w( "rvc2" )->getS( "text", "" ) );
	EXPECT_EQ( 0, w( "vekPlotDialog" )->getI( "hidden", 1 ) );
}

TEST_F( VsConc, FourExponentialsKeepTheFourthCurveShown ) {
	std::vector<std::vector<Param>> params;
	static const char* const amps[4] = { "A1", "A2", "A3", "A4" };
	static const char* const rates[4] = { "b1", "b2", "b3", "b4" };
	for ( int j = 0; j < 3; j++ ) {
		std::vector<Param> p;
		for ( int k = 0; k < 4; k++ ) {
			p.push_back( { amps[k], 0, 10.0 * ( k + 1 ) + j, 0 } );
			p.push_back( { rates[k], 1, 1.0 + k, 0 } );
		}
		params.push_back( p );
	}
	series( { 1, 2, 3 }, 5, params );
	send( "type=Vek_AmpVsConcDialog" );
	EXPECT_EQ( 4, vsConcTable( VSCONC_AMP ).slots );
	for ( int k = 1; k <= 3; k++ )
		EXPECT_EQ( 0, w( ZTmpStr( "amprvc%d", k ) )->getI( "hidden", 1 ) );
	// Curves 10..12, 20..22, 30..32, 40..42: y 10 .. 42.
	EXPECT_NEAR( 42 + 3.2, w( "ampdialogPlotControl" )->getD( "y1", 0 ), 1e-9 );
	// The first toggle hides the first curve; the fourth stays.
	send( "type=Vek_AmpVsConcRatePlot which=0 plot=0" );
	for ( const VsConcPoint& p : vsConcTable( VSCONC_AMP ).points )
		EXPECT_EQ( ( std::vector<int>{ 0, 1, 1, 1 } ), p.shown );
	// 20 .. 42: 0.05 * 20 < 22, pad 2.2.
	EXPECT_NEAR( 17.8, w( "ampdialogPlotControl" )->getD( "y0", 0 ), 1e-9 );
	for ( int k : { 1, 2 } )
		send( ZTmpStr( "type=Vek_AmpVsConcRatePlot which=%d plot=0", k ).s );
	// Only the fourth curve is left: 40 .. 42 (0.05 * 40 is not above 2), pad 0.2.
	EXPECT_NEAR( 39.8, w( "ampdialogPlotControl" )->getD( "y0", 0 ), 1e-9 );
	EXPECT_NEAR( 42.2, w( "ampdialogPlotControl" )->getD( "y1", 0 ), 1e-9 );
	// No toggle reaches the fourth curve, nor one outside the curves.
	send( "type=Vek_AmpVsConcRatePlot which=3 plot=0" );
	send( "type=Vek_AmpVsConcRatePlot which=7 plot=0" );
	EXPECT_EQ( 1, vsConcTable( VSCONC_AMP ).points[0].shown[3] );
}

TEST_F( VsConc, AllSeriesValuesEqualOpenTheBox ) {
	series( { 2, 2, 2 }, 3, twoExponentials() );
	send( "type=Vek_AmpVsConcDialog" );
	std::vector<QueuedBox> got = boxes();
	ASSERT_EQ( 1u, got.size() );
	EXPECT_EQ( "Missing Concentration/Series-Values", got[0].title );
	EXPECT_NE( std::string::npos, got[0].text.find( "'List Individual Traces' is selected." ) );
	EXPECT_EQ( 1, w( "ampvekPlotDialog" )->getI( "hidden", 0 ) );
	send( "type=Vek_RateVsConcDialog" );
	EXPECT_EQ( 1u, boxes().size() );
	EXPECT_EQ( 1, w( "vekPlotDialog" )->getI( "hidden", 0 ) );
	// An open dialog refreshed by such a fit stays open without a box.
	w( "vekPlotDialog" )->putI( "hidden", 0 );
	send( "type=Vek_RateVsConcDialog" );
	EXPECT_TRUE( boxes().empty() );
	EXPECT_EQ( 0, w( "vekPlotDialog" )->getI( "hidden", 1 ) );
}

TEST_F( VsConc, ShiftClickHidesTheNearestPoint ) {
	series( { 1, 2, 4 }, 3, twoExponentials() );
	send( "type=Vek_RateVsConcDialog" );
	// Rates: curve 0 at (1, 5), (2, 2), (4, 3); curve 1 at (1, 0.5), (2, 0.2), (4, 0.3).
	send( "type=Vek_RateVsConcClick shift=0 x=2 y=2" );
	EXPECT_EQ( 1, vsConcTable( VSCONC_RATE ).points[1].shown[0] );
	send( "type=Vek_RateVsConcClick shift=1 x=2.1 y=2.8" );
	EXPECT_EQ( 0, vsConcTable( VSCONC_RATE ).points[1].shown[0] );
	// The window is 0 .. 4.3 by 0 .. 6.032: measured by it, (4, 3) is
	// nearest to (3.5, 2.8), 0.0146 against 0.19 for (2, 0.2).
	send( "type=Vek_RateVsConcClick shift=1 x=3.5 y=2.8" );
	EXPECT_EQ( 0, vsConcTable( VSCONC_RATE ).points[2].shown[0] );
	EXPECT_EQ( 1, vsConcTable( VSCONC_RATE ).points[1].shown[1] );
	// Measured in the plot's proportions, (2, 0.2) is nearer to (2.1, 2.8)
	// than (1, 5): 0.186 against 0.198 (in data units 6.77 against 6.05).
	send( "type=Vek_RateVsConcClick shift=1 x=2.1 y=2.8" );
	EXPECT_EQ( 0, vsConcTable( VSCONC_RATE ).points[1].shown[1] );
	EXPECT_EQ( 1, vsConcTable( VSCONC_RATE ).points[0].shown[0] );
	int hidden = 3;
	while ( vsConcHideNearest( VSCONC_RATE, 0, 0 ) )
		hidden++;
	EXPECT_EQ( 6, hidden );
	send( "type=Vek_RateVsConcClick shift=1 x=0 y=0" ); // nothing left to hide
}

// Points (1, 10) and (4, 12) with x in the unit C, a shift-click at
// (3.9 C, 10.5): in uM, in molar and in molecules per cm3 the second point
// is the nearer in the plot's proportions (window 0 .. 4.3 C by 9.8 .. 12.2:
// 0.39 against 0.50) and is hidden, whatever the size of C.
TEST_F( VsConc, ShiftClickHidesTheSamePointInEveryUnit ) {
	for ( double unit : { 1.0, 1e-6, 6.02214076e14 } ) {
		SCOPED_TRACE( unit );
		series( { 1 * unit, 4 * unit }, 3, { { { "b1", 1, 10.0, 0 } }, { { "b1", 1, 12.0, 0 } } } );
		send( "type=Vek_RateVsConcDialog" );
		ASSERT_EQ( 2u, vsConcTable( VSCONC_RATE ).points.size() );
		EXPECT_NEAR( 4.3 * unit, w( "dialogPlotControl" )->getD( "x1", 0 ), 1e-6 * unit );
		send( ZTmpStr( "type=Vek_RateVsConcClick shift=1 x=%.17g y=10.5", 3.9 * unit ).s );
		EXPECT_EQ( 1, vsConcTable( VSCONC_RATE ).points[0].shown[0] );
		EXPECT_EQ( 0, vsConcTable( VSCONC_RATE ).points[1].shown[0] );
		s.s.clear();
	}
}

TEST_F( VsConc, CopyToTheRepository ) {
	series( { 4, 1, 2 }, 3, twoExponentials() );
	send( "type=Vek_AmpVsConcDialog" );
	send( "type=Vek_AmpVsConcClick shift=1 x=1 y=1" ); // hidden points are copied too
	drain();
	send( "type=Vek_CopyAmpVsConcToRepo" );
	ASSERT_EQ( 1, projectData.collections.count );
	TraceCollection* c = projectData.collections.items[0];
	EXPECT_EQ( 1, c->properties.getI( "vsConcentration", 0 ) );
	EXPECT_EQ( 1, c->properties.getI( "plot", 0 ) );
	EXPECT_EQ( "Experiment 1: Amplitude vs Concentration", kineticTableText( c->properties, "optime", "" ) );
	EXPECT_FALSE( kineticTableText( c->properties, "source", "" ).empty() );
	ASSERT_EQ( 2, c->traceIds.count );
	const double values[2][3] = { { 1.0, 1.5, 2.0 }, { 0.5, 0.7, 1.0 } };
	const double errors[2][3] = { { 0.1, 0.1, 0.2 }, { 0.1, 0.1, 0.1 } };
	const double xs[3] = { 1, 2, 4 };
	for ( int r = 0; r < 2; r++ ) {
		KineticTrace* t = projectData.getTraceFromId( c->traceIds.items[r] );
		ASSERT_TRUE( t );
		EXPECT_EQ( ZTmpStr( "Amp%d", r ).s, kineticTableText( t->properties, "name", "" ) );
		ASSERT_EQ( 3, t->cols );
		ASSERT_TRUE( t->sigma );
		for ( int i = 0; i < 3; i++ ) {
			EXPECT_DOUBLE_EQ( xs[i], t->time[i] );
			EXPECT_DOUBLE_EQ( values[r][i], t->data[i] );
			EXPECT_DOUBLE_EQ( 0.5 * errors[r][i], t->sigma[i] );
		}
	}
	EXPECT_EQ( 1u, countOf( "Vek_UpdateProjectDataList" ) );
	// The rate dialog's copy is its own collection with its own names.
	experimentSelected = 1;
	send( "type=Vek_RateVsConcDialog" );
	drain();
	send( "type=Vek_CopyRateVsConcToRepo" );
	ASSERT_EQ( 2, projectData.collections.count );
	TraceCollection* rc = projectData.collections.items[1];
	EXPECT_EQ( "Experiment 2: Rate vs Concentration", kineticTableText( rc->properties, "optime", "" ) );
	EXPECT_EQ( "Rate1", kineticTableText( projectData.getTraceFromId( rc->traceIds.items[1] )->properties,
	                                      "name", "" ) );
}

TEST_F( VsConc, TheDrawingShowsOnlyShownPoints ) {
	ASSERT_EQ( 1, testGLWindow( 100, 100 ) );
	ampPoints( { { 2, 2, 1, 1 }, { 8, 8, 1, 1 }, { 8, 2, 1, 0 } } );
	drawAmp();
	EXPECT_TRUE( lit( probe( 20, 20 ) ) ) << "a shown point";
	EXPECT_TRUE( lit( probe( 50, 50 ) ) ) << "the line between the shown points";
	EXPECT_TRUE( lit( probe( 20, 28 ) ) ) << "the error bar above the point";
	EXPECT_TRUE( lit( probe( 20, 30 ) ) ) << "the cap at the bar's end";
	EXPECT_FALSE( lit( probe( 80, 20 ) ) ) << "the hidden point";
	EXPECT_FALSE( lit( probe( 20, 50 ) ) ) << "nothing above the bar";
}

// A member's error whose variance its fit does not hold is no value: an
// older file's member whose variance was cut at the largest float (its
// stored error built from it), and a member without a covariance or an
// error. Its point keeps its value and its place in the window, has no
// error bar, and goes to the repository without a sigma of its own (0,
// which takes its neighbour's); the member of ordinary floats keeps its
// error.
TEST_F( VsConc, AnErrorWithoutAVarianceHeldHasNoBar ) {
	series( { 1, 2, 4 }, 2,
	        { { { "b1", 1, 10.0, 1.0 } },
	          { { "b1", 1, 20.0, 2 * sqrt( (double)FLT_MAX ) * 5.04e-15 } },
	          { { "b1", 1, 30.0, 0.0 } } } );
	const float variance[2] = { 0.25f, FLT_MAX };
	for ( int j = 0; j < 2; j++ ) {
		FitData& fd = s.e( j ).fitData;
		fd.paramByName( "b1" )->fitIndex = 0;
		fd.paramByName( "C" )->fitIndex = 1;
		fd.covariance.alloc( 2, 2, zmatF32 );
		fd.covariance.putF( 0, 0, variance[j] );
		fd.covariance.putF( 1, 1, 0.01f );
	}
	send( "type=Vek_RateVsConcDialog" );
	const std::vector<double> errors = column( VSCONC_RATE, 0, 2 );
	ASSERT_EQ( 3u, errors.size() );
	EXPECT_EQ( 1.0, errors[0] );
	EXPECT_TRUE( std::isnan( errors[1] ) ) << errors[1];
	EXPECT_TRUE( std::isnan( errors[2] ) ) << errors[2];
	// 9 .. 30: pad 2.1.
	VsConcWindow win = vsConcWindow( vsConcTable( VSCONC_RATE ) );
	EXPECT_NEAR( 6.9, win.y0, 1e-12 );
	EXPECT_NEAR( 32.1, win.y1, 1e-12 );
	drain();
	send( "type=Vek_CopyRateVsConcToRepo" );
	ASSERT_EQ( 1, projectData.collections.count );
	KineticTrace* t = projectData.getTraceFromId( projectData.collections.items[0]->traceIds.items[0] );
	ASSERT_TRUE( t && t->sigma );
	ASSERT_EQ( 3, t->cols );
	// Half the error held; the others, without one, their neighbour's as a
	// sigma of 0 takes it in the repository.
	for ( int i = 0; i < 3; i++ ) {
		EXPECT_DOUBLE_EQ( 10.0 * ( i + 1 ), t->data[i] ) << i;
		EXPECT_EQ( 0.5, t->sigma[i] ) << i;
	}

	// Drawn: the bar of the error held, none at the point without one.
	ASSERT_EQ( 1, testGLWindow( 100, 100 ) );
	ampPoints( { { 2, 2, 1.0, 1 }, { 8, 2, NAN, 1 } } );
	drawAmp();
	EXPECT_TRUE( lit( probe( 20, 28 ) ) ) << "the error bar above the point held";
	EXPECT_TRUE( lit( probe( 80, 20 ) ) ) << "the point without an error";
	for ( int y : { 10, 13, 27, 30 } )
		EXPECT_FALSE( lit( probe( 80, y ) ) ) << "no bar at the point without an error, y " << y;
}

} // namespace
