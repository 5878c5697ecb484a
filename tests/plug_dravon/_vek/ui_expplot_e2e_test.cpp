// End to end: the real program in a temporary application folder under a
// virtual X server. Once the plugin is up, a project is built in code (the
// mechanism A = B, two experiments observing A and B, synthetic data in the
// repository bound to both observables) and each experiment's plot panel is
// made and placed in the plot area as the experiment editor does. The
// screenshots, checked by properties, show the simulated curves and the
// data in each plot's palette colours; after "Plot Residuals" (bound to a
// key here, as the editor's check sends it) they show a residual plot.
// The same project in microseconds written in seconds, switched to a log
// time axis (bound to a key as the editor's "Log10 Timescale" check sends
// it): the axis spans the three decades below the window's end and the
// curves and the data stay in sight.
#include "_vek.h"
#include "e2edriver.h"
#include "vekprogram_e2e.h"
#include "host.h"
#include "ui_expplot.h"
#include "ui_plotgrid.h"
#include "wexutil.h"
#include "zmsg.h"
#include "zplugin.h"
#include "ztmpstr.h"
#include "zui.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

std::string stateFile() {
	return e2e::home() + "/state.txt";
}

// Seconds per time unit of the project the program builds: 1, or 1e-6
// for the same project in microseconds written in seconds.
double gUnit = 1.0;

// Every update: whether the plugin is up, the experiments, the plot panels
// and the residual plot, the window of the first plot, whether its time
// axis is logarithmic, the exponent it starts at, and where the plot lies in
// the window (x, y from the bottom left, w, h in pixels).
void describe() {
	int panels = 0;
	for ( int i = 0; i < kSystem.experiments.count; i++ )
		panels += ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPlotPanel%d", i ) ) != nullptr;
	ZUI* residual = ZUI::zuiFindByName( "Vek_ExperimentResidualPlot0" );
	ZUI* plot = ZUI::zuiFindByName( "Vek_ExperimentPlot0" );
	float px = 0, py = 0;
	if ( plot ) plot->getWindowXY( px, py );
	char line[256];
	snprintf( line, sizeof( line ), "%d %d %d %d %.9g %d %.9g %g %g %g %g\n", gUIPanel ? 1 : 0,
	          kSystem.experiments.count, panels, residual ? 1 : 0,
	          plot ? (double)plot->getF( "scaleX", 0 ) : -1.0, plot ? plot->getI( "plotLogX", 0 ) : 0,
	          plot ? plot->getD( "minLogscaleExponentX", 0 ) : 0.0, px, py, plot ? plot->w : 0.f,
	          plot ? plot->h : 0.f );
	e2e::writeAtomically( stateFile(), line );
}

void updateAndDescribe() {
	vek::update();
	describe();
}

// Once the plugin is up: the project, its data and its plot panels.
void buildProject( ZHashTable* ) {
	if ( !gUIPanel || !gPluginPanel ) {
		zMsgQueue( "type=E2E_BuildProject __countdown__=1" );
		return;
	}
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.clear();
		kSystem.reactionsAddByFullText( "A = B" );
		for ( int k = 0; k < 2; k++ ) {
			KineticExperiment* e = kSystem.newExperiment();
			e->mixsteps[0].duration = 5.0 * gUnit;
			e->observableInstructions.add( strdup( "A" ) );
			e->observableInstructions.add( strdup( "B" ) );
			e->observableErrorResize();
			e->properties.putI( "obs0-plot", 1 );
			e->properties.putI( "obs1-plot", 1 );
		}
		kSystem.allocParameterInfo( nullptr );
		kSystem.paramSetReactionRate( 0, 1.0 / gUnit );
		kSystem.paramSetReactionRate( 1, 0.2 / gUnit );
		for ( int k = 0; k < 2; k++ )
			kSystem.paramSetIC( k, kSystem.reagentFindByName( "A" ), 1.0 + k );
		kSystem.compile();
	}
	// Synthetic data of both observables, a little off the curves.
	for ( int k = 0; k < 2; k++ ) {
		DravonExperiment* e = (DravonExperiment*)kSystem.experiments.items[k];
		for ( int obs = 0; obs < 2; obs++ ) {
			KineticTrace* t = new KineticTrace( 1, 30 );
			for ( int i = 0; i < 30; i++ ) {
				double time = 5.0 * i / 29, a = ( 1.0 + k ) * ( 0.1667 + 0.8333 * exp( -1.2 * time ) );
				double v = ( obs == 0 ? a : 1.0 + k - a ) + 0.03 * sin( 3.0 * i );
				t->add( time * gUnit, &v );
			}
			projectData.add( t );
			e->mixstepDataRefsSet( t, obs, -1, nullptr );
		}
		e->measuredCreateFromMixstepDataRefs( &projectData, 1 );
	}
	experimentSelected = 0;
	// The experiment section opened, as the user would.
	if ( ZUI* section = ZUI::zuiFindByName( "toggleExperimentEditor" ) ) section->putI( "selected", 1 );
	for ( int k = 0; k < 2; k++ ) {
		ZUI* panel = createExperimentPlotUI( kSystem.experiments.items[k], k, 1 );
		panel->attachTo( gPluginPanel );
	}
	plotsLayout();
	zMsgQueue( "type=Vek_ModelDirty exp=-1" );
	ZUI::zuiBindKey( "alt_q", "type=Vek_Shutdown" );
	ZUI::zuiBindKey( "alt_r", "type=Vek_PlotResiduals val=1" );
	ZUI::zuiBindKey( "alt_l", "type=Vek_PlotLogX val=1" );
	zMsgQueue( "type=ZUIHide toZUI=vekTutorial" );
}

struct State {
	int up = 0, experiments = 0, panels = 0, residual = 0;
	double scaleX = -1;
	int logX = 0;
	double minExp = 0;
	double plotX = 0, plotY = 0, plotW = 0, plotH = 0; // the first plot in the window
	double inFirstPlot = 0; // share of the first plot's pixels in either observable's colours
	double colour[2][2] = { { 0, 0 }, { 0, 0 } }; // [observable][dark]
	double residualGrey = 0;
};

bool near( unsigned char r, unsigned char g, unsigned char b, const unsigned char* c ) {
	return abs( r - c[0] ) < 14 && abs( g - c[1] ) < 14 && abs( b - c[2] ) < 14;
}

bool readState( State& s ) {
	std::ifstream in( stateFile() );
	if ( !( in >> s.up >> s.experiments >> s.panels >> s.residual >> s.scaleX >> s.logX >> s.minExp >>
	        s.plotX >> s.plotY >> s.plotW >> s.plotH ) )
		return false;
	e2e::Shot shot;
	if ( !e2e::loadShot( e2e::shotPath(), shot ) ) return false;
	for ( int obs = 0; obs < 2; obs++ )
		for ( int dark = 0; dark < 2; dark++ ) {
			const unsigned char* c = getPlotColorPtr( obs, dark );
			s.colour[obs][dark] = shot.share(
			    [c]( unsigned char r, unsigned char g, unsigned char b ) { return near( r, g, b, c ); } );
		}
	long inside = 0, coloured = 0;
	for ( int y = (int)s.plotY; y < (int)( s.plotY + s.plotH ) && y < shot.h; y++ )
		for ( int x = (int)s.plotX; x < (int)( s.plotX + s.plotW ) && x < shot.w; x++ ) {
			if ( x < 0 || y < 0 ) continue;
			const unsigned char* p = (const unsigned char*)&shot.rgb[3 * ( (size_t)y * shot.w + x )];
			inside++;
			for ( int obs = 0; obs < 2; obs++ )
				for ( int dark = 0; dark < 2; dark++ )
					if ( near( p[0], p[1], p[2], getPlotColorPtr( obs, dark ) ) ) {
						coloured++;
						obs = dark = 2;
					}
		}
	s.inFirstPlot = inside ? (double)coloured / (double)inside : 0;
	const unsigned char grey[3] = { 0xA2, 0xA2, 0xA2 };
	s.residualGrey = shot.share( [&]( unsigned char r, unsigned char g, unsigned char b ) {
		return near( r, g, b, grey ) && r == g && g == b;
	} );
	return true;
}

// The picture's file (each shot is a new file renamed into place): two new
// shots after a state was read show frames drawn after it.
ino_t shotFile() {
	struct stat st;
	return stat( e2e::shotPath().c_str(), &st ) == 0 ? st.st_ino : 0;
}

bool twoNewShots() {
	for ( int k = 0; k < 2; k++ ) {
		ino_t before = shotFile();
		if ( !e2e::waitFor( [&]() { return shotFile() != before; } ) ) return false;
	}
	return true;
}

std::string describeState( const State& s ) {
	char b[256];
	snprintf( b, sizeof( b ),
	          "up %d exps %d panels %d residual %d scaleX %g logX %d minExp %g colours %g %g %g %g grey %g "
	          "first plot %g\n",
	          s.up, s.experiments, s.panels, s.residual, s.scaleX, s.logX, s.minExp, s.colour[0][0],
	          s.colour[0][1], s.colour[1][0], s.colour[1][1], s.residualGrey, s.inFirstPlot );
	return b;
}

// The driver's start: the program of the case programCase started, both
// experiment panels up; then ctrl+d, the minimal interface. The last state
// in s.
::testing::AssertionResult startMinimal( e2e::Program& program, const char* programCase, State& s,
                                         e2e::Input& input ) {
	if ( !program.start( programCase ) ) return ::testing::AssertionFailure() << "the program does not start";
	if ( !e2e::waitFor( [&]() { return readState( s ) && s.up && s.panels == 2; } ) )
		return ::testing::AssertionFailure() << describeState( s ) << program.output();
	if ( !input.focus() ) return ::testing::AssertionFailure() << "the window takes no focus";
	input.key( "ctrl+d" );
	return ::testing::AssertionSuccess();
}

} // namespace

TEST( ExpPlotEndToEnd, Program ) {
	if ( e2e::role() != "program" ) GTEST_SKIP() << "a role of the end-to-end test";
	e2e::runVekProgram( (void*)updateAndDescribe, buildProject );
}

TEST( ExpPlotEndToEnd, Driver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	e2e::Program program;

	// The minimal interface (ctrl+d) gives the plots the whole window. Both
	// panels, simulated and scaled to the 5 time units: the curves and the
	// data of both observables in their palette colours (with data of 30
	// points the lines take the dark table).
	State s;
	e2e::Input input{ "Reaction kinetics" };
	ASSERT_TRUE( startMinimal( program, "ExpPlotEndToEnd.Program", s, input ) );
	ASSERT_TRUE( e2e::waitFor( [&]() {
		return readState( s ) && s.up && s.experiments == 2 && s.panels == 2 && s.scaleX == 5 &&
		       s.colour[0][0] + s.colour[0][1] > 0.001 && s.colour[1][0] + s.colour[1][1] > 0.001;
	} ) )
	    << describeState( s ) << program.output();
	EXPECT_EQ( 0, s.residual );
	// Other widgets may hold a few pixels of the residual plot's grey; the
	// residual plot itself adds at least a hundredth of the window.
	const double greyBefore = s.residualGrey;
	EXPECT_LT( greyBefore, 0.005 );

	input.key( "alt+r" );
	ASSERT_TRUE( e2e::waitFor(
	    [&]() { return readState( s ) && s.residual == 1 && s.residualGrey > greyBefore + 0.01; } ) )
	    << describeState( s ) << program.output();
	EXPECT_GT( s.colour[0][0] + s.colour[0][1], 0.001 ) << "the curves stay";

	e2e::quitAndExpectZero( input, program );
}

TEST( ExpPlotEndToEnd, MicrosecondsProgram ) {
	if ( e2e::role() != "program" ) GTEST_SKIP() << "a role of the end-to-end test";
	gUnit = 1e-6;
	e2e::runVekProgram( (void*)updateAndDescribe, buildProject );
}

TEST( ExpPlotEndToEnd, MicrosecondsDriver ) {
	if ( e2e::role() != "driver" ) GTEST_SKIP() << "a role of the end-to-end test";
	e2e::Program program;
	State s;
	e2e::Input input{ "Reaction kinetics" };
	ASSERT_TRUE( startMinimal( program, "ExpPlotEndToEnd.MicrosecondsProgram", s, input ) );
	// Linear, the plots across the window: the first plot shows the curves
	// and data over the 5 us.
	ASSERT_TRUE( e2e::waitFor( [&]() {
		return readState( s ) && s.experiments == 2 && s.panels == 2 && fabs( s.scaleX - 5e-6 ) < 1e-12 &&
		       s.plotW > 300;
	} ) )
	    << describeState( s ) << program.output();
	ASSERT_TRUE( twoNewShots() && readState( s ) && s.inFirstPlot > 0.01 ) << describeState( s );
	const double linear = s.inFirstPlot;
	// The log time axis: from 5e-9 s to 5e-6 s, the curves and data still
	// drawn, most of their pixels as on the linear axis (from 1e-3 s the
	// whole experiment would lie left of the axis: none).
	input.key( "alt+l" );
	ASSERT_TRUE( e2e::waitFor( [&]() { return readState( s ) && s.logX == 1; } ) ) << describeState( s );
	ASSERT_TRUE( twoNewShots() );
	ASSERT_TRUE( e2e::waitFor( [&]() { return readState( s ) && s.inFirstPlot > 0.5 * linear; } ) )
	    << describeState( s ) << "linear " << linear << "\n"
	    << program.output();
	EXPECT_NEAR( log10( 5e-6 ) - 3, s.minExp, 1e-6 );
	e2e::quitAndExpectZero( input, program );
}

TEST( ExpPlotEndToEnd, MicrosecondsOnALogTimeAxis ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( !e2e::toolsPresent() ) GTEST_SKIP() << "needs xvfb-run and xdotool";
	e2e::driveVekInFreshApp( "ExpPlotEndToEnd.MicrosecondsDriver" );
}

TEST( ExpPlotEndToEnd, CurvesDataAndAResidualPlotInTheirColours ) {
	if ( !e2e::role().empty() ) GTEST_SKIP();
	if ( !e2e::toolsPresent() ) GTEST_SKIP() << "needs xvfb-run and xdotool";
	e2e::driveVekInFreshApp( "ExpPlotEndToEnd.Driver" );
}
