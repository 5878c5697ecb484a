// The repository plots: ranges (hand-computed; the same in any unit of
// time, wavelength or signal), the view-mode cycle and a
// forged plot address, fit-window clicks on linear and log plots, panel
// visibility, legends, the iconic userid packing, the buttons' handlers,
// and the drawing in a hidden window (trace colours, an animation showing
// only its current column, no GL error, the fit curve's colour).
#include "view_repoplots.h"

#include "glwindow.h"
#include "kineticbase_trace.h"
#include "plotcolours.h"
#include "queuedmessages.h"
#include "ui_chiscape.h"
#include "ui_plotgrid.h"
#include "vek_data.h"
#include "vek_exp.h"
#include "vek_globals.h"
#include "vek_vars.h"
#include "view_datalist.h"
#include "wexutil.h"
#include "ztmpstr.h"
#include "zui_list.h"
#include "zui_plot3d.h"
#include "zuifixture.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

// A one-row trace over the times with the values.
KineticTrace* trace1( const std::vector<double>& t, const std::vector<double>& v ) {
	KineticTrace* k = new KineticTrace;
	k->init( 1, (int)t.size() + 1, 0, 0 );
	for ( size_t i = 0; i < t.size(); i++ )
		k->add( t[i], &v[i] );
	return k;
}

TraceCollection* addCollection( std::vector<KineticTrace*> traces ) {
	ZTLVec<KineticTrace*> v;
	for ( KineticTrace* t : traces )
		v.add( t );
	TraceCollection* c = projectData.addAsCollection( v );
	c->properties.putI( "plot", 1 );
	return c;
}

// A three-dimensional spectra collection: rows = times, entries = wavelengths.
TraceCollection* addSpectra( int nT, int nW, double w0, double dw ) {
	KineticTrace* k = new KineticTrace;
	k->init( nT, nW, 0, 1 );
	std::vector<double> col( (size_t)nT );
	for ( int c = 0; c < nW; c++ ) {
		for ( int r = 0; r < nT; r++ )
			col[(size_t)r] = 1.0 + 0.1 * r;
		k->add( w0 + dw * c, col.data() );
	}
	for ( int r = 0; r < nT; r++ )
		k->rowCoords[r] = 0.5 * ( r + 1 );
	TraceCollection* c = addCollection( { k } );
	c->properties.putI( "dimensions", 3 );
	c->properties.putI( "vsWavelength", 1 );
	return c;
}

int idOf( TraceCollection* c ) {
	return c->properties.getI( "id", -1 );
}

class RepoPlots : public ZUITree {
  public:
	ZUI* root = nullptr;
	ZUI* area = nullptr;

	void SetUp() override {
		ZUITree::SetUp();
		root = makeRoot( 800, 600 );
		make<ZUI>( "dataList", root, "ZUIList" );
		area = make<ZUI>( "pluginPanel", root, "ZUIPanel" );
		gPluginPanel = area;
		projectData.clear();
		projectOptions.clear();
		clearSystem();
		experimentSelected = -1;
		bDisplayChiscape = 0;
		gAnimating = 0;
	}
	void TearDown() override {
		viewDataRemove();
		drain();
		projectData.clear();
		projectOptions.clear();
		clearSystem();
		gPluginPanel = nullptr;
		gAnimating = 0;
		ZUITree::TearDown();
	}
	static void clearSystem() {
		PMutexLock guard( &kSystem.simulationLock );
		kSystem.clear();
	}
	void dispatch( const char* text ) {
		ZHashTable* m = new ZHashTable( 16 );
		m->putEncoded( text );
		zMsgDispatchNow( m );
	}
	// The queued messages' text forms, the queue emptied.
	std::vector<std::string> queued() {
		std::vector<std::string> out;
		while ( ZHashTable* m = zMsgDequeue() ) {
			out.push_back( zuiMsgText( m ) );
			delete m;
		}
		return out;
	}
	ZUI* plotOf( TraceCollection* c ) { return ZUI::zuiFindByName( ZTmpStr( "Vek_DataPlot%d", idOf( c ) ) ); }
	// The repository's model A = B, one experiment observing "A" whose
	// mixing step refers to data from time 0.
	static KineticExperiment* repoExperimentOn( KineticTrace* data ) {
		{
			PMutexLock guard( &repoSystem.simulationLock );
			repoSystem.clear();
			if ( repoSystem.reactionsAddByFullText( "A = B" ) != 1 ) return nullptr;
			repoSystem.newExperiment()->observableInstructions.add( strdup( "A" ) );
		}
		KineticExperiment* e = repoSystem.experiments.items[0];
		double start = 0;
		( (DravonExperiment*)e )->mixstepDataRefsSet( data, 0, 0, &start );
		return e;
	}
};

// ---------------------------------------------------------------- ranges

TEST_F( RepoPlots, RangesFromThePlottedTraces ) {
	struct Case {
		const char* what;
		std::vector<double> t, v;
		int sv; // SV scaling with singular value 10
		double x0, x1, y0, y1, minExp;
	} cases[] = {
	    { "starts at 0.05: x0 is 0",
	      { 0.05, 1, 2 },
	      { 1, 2, 3 },
	      0,
	      0,
	      2,
	      0.9,
	      3.1,
	      floor( 10 * log10( 0.05 ) ) / 10 },
	    { "starts at 0.2: kept", { 0.2, 1, 2 }, { 1, 2, 3 }, 0, 0.2, 2, 0.9, 3.1, -0.7 },
	    { "one time point", { 5 }, { 2 }, 0, 2.5, 7.5, 1, 3, 0.6 },
	    { "constant values", { 1, 2, 3 }, { 4, 4, 4 }, 0, 1, 3, 2, 6, 0 },
	    { "negative start: log exponent -3", { -1, 0, 1 }, { 0, 1, 0 }, 0, -1, 1, -0.05, 1.05, -3 },
	    { "SV scale 10: ten times taller", { 1, 2, 3 }, { 0, 1, 0 }, 1, 1, 3, -0.5, 10.5, 0 },
	};
	for ( const Case& k : cases ) {
		projectData.clear();
		KineticTrace* t = trace1( k.t, k.v );
		t->properties.putD( "singularValue", 10 );
		TraceCollection* c = addCollection( { t } );
		c->properties.putI( "plotSingularValueScale", k.sv );
		ZUI* plot = make<ZUI>( "plot", nullptr, "ZUIPlot" );
		setPlotDimsFromData( plot, c, nullptr );
		EXPECT_NEAR( plot->getD( "x0", -99 ), k.x0, 1e-6 ) << k.what;
		EXPECT_NEAR( plot->getD( "x1", -99 ), k.x1, 1e-6 ) << k.what;
		EXPECT_NEAR( plot->getD( "y0", -99 ), k.y0, 1e-5 ) << k.what;
		EXPECT_NEAR( plot->getD( "y1", -99 ), k.y1, 1e-5 ) << k.what;
		EXPECT_NEAR( plot->getD( "minLogscaleExponentX", -99 ), k.minExp, 1e-9 ) << k.what;
		EXPECT_NEAR( c->properties.getD( "minLogscaleExponentX", -99 ), k.minExp, 1e-9 ) << k.what;
		EXPECT_EQ( plot->getF( "scaleX", 0 ), 1.f );
		EXPECT_EQ( plot->getF( "transX", 1 ), 0.f );
		plot->die();
	}
}

// The same traces in other units of time get the same axes in those units:
// a trace of 0.05 .. 1 starts at 0 and one of 0.2 .. 1 keeps 0.2 in
// microseconds as in megaseconds; a log axis over a trace from 0 starts
// three decades below its end.
TEST_F( RepoPlots, TheSameTracesInOtherUnitsOfTimeGetTheSameAxes ) {
	struct Case {
		const char* what;
		std::vector<double> t; // at unit 1
		double x0, x1, minExp; // at unit 1
	};
	const Case cases[] = {
	    { "0.05 .. 1: from 0", { 0.05, 0.5, 1 }, 0, 1, -1.4 },
	    { "0.2 .. 1: kept", { 0.2, 0.5, 1 }, 0.2, 1, -0.7 },
	    { "0 .. 2: log from 2e-3", { 0, 1, 2 }, 0, 2, -2.7 },
	};
	for ( const Case& k : cases )
		for ( int decade : { -6, -3, 0, 3, 6 } ) {
			double unit = pow( 10.0, decade );
			SCOPED_TRACE( testing::Message() << k.what << " x 1e" << decade );
			projectData.clear();
			std::vector<double> t;
			for ( double v : k.t )
				t.push_back( v * unit );
			TraceCollection* c = addCollection( { trace1( t, { 1, 2, 3 } ) } );
			ZUI* plot = make<ZUI>( "plot", nullptr, "ZUIPlot" );
			setPlotDimsFromData( plot, c, nullptr );
			EXPECT_NEAR( k.x0 * unit, plot->getD( "x0", -99 ), 1e-12 * unit );
			EXPECT_NEAR( k.x1 * unit, plot->getD( "x1", -99 ), 1e-12 * unit );
			EXPECT_NEAR( 0.9, plot->getD( "y0", -99 ), 1e-6 );
			EXPECT_NEAR( 3.1, plot->getD( "y1", -99 ), 1e-6 );
			EXPECT_NEAR( k.minExp + decade, plot->getD( "minLogscaleExponentX", -99 ), 1e-9 );
			plot->die();
		}
}

// Constant values in any unit of signal get a range of half their value on
// each side, in that unit.
TEST_F( RepoPlots, ConstantValuesInAnyUnitWidenByHalfTheirValue ) {
	for ( double v : { 4e-12, 4e-9, 4.0, 4e9 } ) {
		SCOPED_TRACE( v );
		projectData.clear();
		TraceCollection* c = addCollection( { trace1( { 1, 2, 3 }, { v, v, v } ) } );
		ZUI* plot = make<ZUI>( "plot", nullptr, "ZUIPlot" );
		setPlotDimsFromData( plot, c, nullptr );
		EXPECT_NEAR( 0.5 * v, plot->getD( "y0", -99 ), 1e-6 * v );
		EXPECT_NEAR( 1.5 * v, plot->getD( "y1", -99 ), 1e-6 * v );
		plot->die();
	}
}

// Spectra over wavelengths in nanometres, micrometres or metres: the x axis
// runs over the wavelengths in each (400 .. 700 nm, never from 0).
TEST_F( RepoPlots, SpectraInAnyUnitOfWavelengthKeepTheirRange ) {
	for ( double nm : { 1.0, 1e-3, 1e-9 } ) {
		SCOPED_TRACE( nm );
		projectData.clear();
		TraceCollection* s = addSpectra( 4, 31, 400 * nm, 10 * nm );
		ZUI* plot = make<ZUI>( "p3", nullptr, "ZUIPlot3d" );
		setPlotDimsFromData( plot, s, nullptr );
		EXPECT_NEAR( 400 * nm, plot->getD( "x0", 0 ), 1e-9 * nm );
		EXPECT_NEAR( 700 * nm, plot->getD( "x1", 0 ), 1e-9 * nm );
		EXPECT_NEAR( 400 * nm, s->properties.getD( "x0", 0 ), 1e-9 * nm );
		plot->die();
	}
}

TEST_F( RepoPlots, NoPlottedTraceGivesUnitRangesAndThreeDimensionsWriteBack ) {
	KineticTrace* hidden = trace1( { 3, 4 }, { 7, 8 } );
	hidden->properties.putI( "plot", 0 );
	TraceCollection* c = addCollection( { hidden } );
	c->properties.putI( "dimensions", 3 );
	ZUI* plot = make<ZUI>( "p3", nullptr, "ZUIPlot3d" );
	setPlotDimsFromData( plot, c, c );
	for ( const char* k : { "x0", "y0", "z0" } )
		EXPECT_EQ( plot->getD( k, -1 ), 0.0 ) << k;
	for ( const char* k : { "x1", "y1", "z1" } )
		EXPECT_EQ( plot->getD( k, -1 ), 1.0 ) << k;
	EXPECT_EQ( c->properties.getD( "z1", -1 ), 1.0 );

	// Spectra: x over the wavelengths, z over the row coordinates (times).
	TraceCollection* s = addSpectra( 4, 6, 400, 10 );
	setPlotDimsFromData( plot, s, nullptr );
	EXPECT_EQ( plot->getD( "x0", 0 ), 400.0 );
	EXPECT_EQ( plot->getD( "x1", 0 ), 450.0 );
	EXPECT_EQ( plot->getD( "z0", 0 ), 0.5 );
	EXPECT_EQ( plot->getD( "z1", 0 ), 2.0 );
	EXPECT_NEAR( plot->getD( "y0", 0 ), 1.0 - 0.015, 1e-6 );
	EXPECT_EQ( plot->getI( "numFrames", 0 ), 6 );
	EXPECT_EQ( s->properties.getD( "x1", 0 ), 450.0 );
	EXPECT_EQ( s->properties.getD( "z0", 0 ), 0.5 );
	EXPECT_NEAR( s->properties.getD( "minLogscaleExponentZ", 0 ), floor( 10 * log10( 0.5 ) ) / 10, 1e-12 );
	plot->die();
}

// ---------------------------------------------------------------- panels, legends, userids

TEST_F( RepoPlots, LegendsAndIconicUserids ) {
	TraceCollection* one = addCollection( { trace1( { 1, 2, 3 }, { 1, 2, 3 } ) } );
	one->properties.putS( "optime", "Repo Import: today" );
	TraceCollection* two =
	    addCollection( { trace1( { 1, 2 }, { 1, 2 } ), trace1( { 1, 2, 3, 4, 5 }, { 1, 2, 3, 4, 5 } ) } );
	two->properties.putS( "source", "run.txt" );
	TraceCollection* none = addCollection( { trace1( { 1 }, { 1 } ) } );
	EXPECT_EQ( dataLegendText( one ), "[Data] Repo Import: today (d=3)" );
	EXPECT_EQ( dataLegendText( two ), "[Data] run.txt (d=2,5)" );
	EXPECT_EQ( dataLegendText( none ), "[Data] No info. (d=1)" );
	// An import's time text ends with a line break: the legend (which wraps)
	// reads on as one line.
	TraceCollection* imported = addCollection( { trace1( { 1, 2 }, { 1, 2 } ) } );
	imported->properties.putS( "optime", "Repo Import: Wed Dec 16 00:42:04 2026\n" );
	EXPECT_EQ( dataLegendText( imported ), "[Data] Repo Import: Wed Dec 16 00:42:04 2026 (d=2)" );
	ZUI* panel = createDataPlotUI( one );
	ASSERT_NE( panel, nullptr );
	panel->attachTo( area );
	ZUI* label = ZUI::zuiFindByName( ZTmpStr( "Vek_DataPlotLabel%d", idOf( one ) ) );
	ASSERT_NE( label, nullptr );
	EXPECT_STREQ( label->getS( "text", "" ), "[Data] Repo Import: today (d=3)" );
	// The maximise button is the plot's first child; a 2-D plot zooms by box.
	ZUI* plot = plotOf( one );
	ASSERT_NE( plot, nullptr );
	ASSERT_NE( plot->headChild, nullptr );
	EXPECT_STREQ( plot->headChild->getS( "text", "" ), ">" );
	EXPECT_EQ( plot->getI( "boxZoom", 0 ), 1 );
	EXPECT_EQ( plot->getp( "unrangedCallback" ), (void*)dataPlotCallback );

	struct Case {
		int collection, trace, userid;
	} cases[] = { { 5, 7, 5 * 65536 + 7 },
	              { 3, 65535, 3 * 65536 + 65535 },
	              { 0, 0, 0 },
	              { 1000, 12, 1000 * 65536 + 12 } };
	for ( const Case& k : cases ) {
		EXPECT_EQ( dataPlotTinyUserid( k.collection, k.trace ), k.userid );
		int c = -1, t = -1;
		dataPlotTinyUseridSplit( k.userid, c, t );
		EXPECT_EQ( c, k.collection );
		EXPECT_EQ( t, k.trace );
	}
	EXPECT_EQ( dataPlotPointSize( 19 ), 10.f );
	EXPECT_EQ( dataPlotPointSize( 20 ), 8.f );
	EXPECT_EQ( dataPlotPointSize( 999 ), 5.f );
	EXPECT_EQ( dataPlotPointSize( 1000 ), 1.5f );
}

TEST_F( RepoPlots, Visibility ) {
	ZUI* repo = make<ZUI>( "toggleDataRepository", root, "ZUICheck" );
	ZUI* single = make<ZUI>( "plotSingleData", root, "ZUICheck" );
	ZUI* singleExp = make<ZUI>( "plotSingleExp", root, "ZUICheck" );
	ZUI* editor = make<ZUI>( "toggleExperimentEditor", root, "ZUICheck" );
	TraceCollection* a = addCollection( { trace1( { 1, 2 }, { 1, 2 } ) } );
	TraceCollection* b = addCollection( { trace1( { 1, 2 }, { 1, 2 } ) } );
	TraceCollection* off = addCollection( { trace1( { 1, 2 }, { 1, 2 } ) } );
	off->properties.putI( "plot", 0 );
	b->properties.putI( "highlight", 1 );
	for ( TraceCollection* c : { a, b, off } )
		createDataPlotUI( c )->attachTo( area );
	struct Case {
		const char* what;
		int repo, single, singleExp, editor, chiscape, maxType, maxId;
		int expectA, expectB, expectOff;
	} cases[] = {
	    { "shown when plotted", 1, 0, 0, 0, 0, -1, -1, 1, 1, 0 },
	    { "repository closed", 0, 0, 0, 0, 0, -1, -1, 0, 0, 0 },
	    { "single data: the selected one", 1, 1, 0, 0, 0, -1, -1, 0, 1, 0 },
	    { "single experiment in the editor", 1, 0, 1, 1, 0, -1, -1, 0, 0, 0 },
	    { "single experiment, editor closed", 1, 0, 1, 0, 0, -1, -1, 1, 1, 0 },
	    { "ChiScape view", 1, 0, 0, 0, 1, -1, -1, 0, 0, 0 },
	    { "a maximised collection", 1, 0, 0, 0, 0, 1, idOf( a ), 1, 0, 0 },
	    { "a maximised experiment", 1, 0, 0, 0, 0, 0, idOf( a ), 0, 0, 0 },
	};
	for ( const Case& k : cases ) {
		repo->putI( "selected", k.repo );
		single->putI( "selected", k.single );
		singleExp->putI( "selected", k.singleExp );
		editor->putI( "selected", k.editor );
		bDisplayChiscape = k.chiscape;
		projectOptions.putI( "maximizePlotType", k.maxType );
		projectOptions.putI( "maximizePlotId", k.maxId );
		int n = dataPlotsUpdateVisibility();
		auto shown = [&]( TraceCollection* c ) {
			return !ZUI::zuiFindByName( ZTmpStr( "Vek_DataPlotPanel%d", idOf( c ) ) )->hidden;
		};
		EXPECT_EQ( shown( a ), (bool)k.expectA ) << k.what;
		EXPECT_EQ( shown( b ), (bool)k.expectB ) << k.what;
		EXPECT_EQ( shown( off ), (bool)k.expectOff ) << k.what;
		EXPECT_EQ( n, k.expectA + k.expectB + k.expectOff ) << k.what;
	}
	bDisplayChiscape = 0;
}

// ---------------------------------------------------------------- handlers

TEST_F( RepoPlots, ViewModeCyclesAndForgedAddressesAreIgnored ) {
	TraceCollection* s = addSpectra( 3, 4, 400, 10 );
	TraceCollection* flat = addCollection( { trace1( { 1, 2 }, { 1, 2 } ) } );
	createDataPlotUI( s )->attachTo( area );
	createDataPlotUI( flat )->attachTo( area );
	drain();
	ZUI* plot = plotOf( s );
	ASSERT_NE( dynamic_cast<ZUIPlot3d*>( plot ), nullptr );
	std::string button = (const char*)ZTmpStr( "Vek_DataPlot%dView", idOf( s ) );
	ZUI* b = ZUI::zuiFindByName( button.c_str() );
	ASSERT_NE( b, nullptr );
	EXPECT_STREQ( b->getS( "text", "" ), " Ortho " );
	std::string msg = b->getS( "sendMsg", "" );
	std::vector<std::string> texts;
	for ( int i = 0; i < 3; i++ ) {
		dispatch( msg.c_str() );
		for ( const std::string& q : queued() )
			if ( q.find( "key=text" ) != std::string::npos ) texts.push_back( q );
	}
	EXPECT_EQ( plot->getI( "viewmode", -1 ), 0 );
	ASSERT_EQ( texts.size(), 3u );
	EXPECT_NE( texts[0].find( "val= Time " ), std::string::npos ) << texts[0];
	EXPECT_NE( texts[1].find( "val=Waveln" ), std::string::npos ) << texts[1];
	EXPECT_NE( texts[2].find( "val= Ortho " ), std::string::npos ) << texts[2];

	// Addresses that are no live 3-D repository plot change nothing.
	ZUI* flatPlot = plotOf( flat );
	ZUI* notAPlot = make<ZUI>( "someWidget", root, "ZUIPanel" );
	long long forged[] = { 0, 12345, (long long)(intptr_t)notAPlot, (long long)(intptr_t)flatPlot,
	                       (long long)(intptr_t)plot + 8 };
	for ( long long address : forged ) {
		ZHashTable* m = new ZHashTable( 8 );
		m->putS( "type", "Vek_Plot3DViewMode" );
		m->putL( "zuiplot", address );
		m->putS( "buttonName", button.c_str() );
		zMsgDispatchNow( m );
		EXPECT_TRUE( queued().empty() ) << address;
	}
	EXPECT_EQ( plot->getI( "viewmode", -1 ), 0 );
	EXPECT_EQ( flatPlot->getI( "viewmode", 0 ), 0 );
}

TEST_F( RepoPlots, FitWindowClicksOnLinearAndLogPlots ) {
	TraceCollection* c = addCollection( { trace1( { 1, 2, 3 }, { 1, 2, 3 } ) } );
	createDataPlotUI( c )->attachTo( area );
	ZUI* plot = plotOf( c );
	int id = idOf( c );
	struct Case {
		const char* what;
		int logX;
		const char* msg;
		int hasBegin, hasEnd;
		double begin, end;
	} cases[] = {
	    { "linear left", 0, "type=Vek_DataPlotClicked left=1 shift=1 x=2", 1, 0, 2, 0 },
	    { "linear right", 0, "type=Vek_DataPlotClicked right=1 shift=1 x=2.5", 1, 1, 2, 2.5 },
	    { "log left: 10^2", 1, "type=Vek_DataPlotClicked left=1 shift=1 x=2", 1, 1, 100, 2.5 },
	    { "log right: 10^-1", 1, "type=Vek_DataPlotClicked right=1 shift=1 x=-1", 1, 1, 100, 0.1 },
	    { "ctrl-shift clears both", 0, "type=Vek_DataPlotClicked left=1 shift=1 ctrl=1 x=7", 0, 0, 0, 0 },
	};
	for ( const Case& k : cases ) {
		plot->putI( "plotLogX", k.logX );
		dispatch( ( std::string( k.msg ) + " repoId=" + std::to_string( id ) ).c_str() );
		EXPECT_EQ( c->properties.has( "fitTimeBegin" ), (bool)k.hasBegin ) << k.what;
		EXPECT_EQ( c->properties.has( "fitTimeEnd" ), (bool)k.hasEnd ) << k.what;
		if ( k.hasBegin ) {
			EXPECT_NEAR( c->properties.getD( "fitTimeBegin", 0 ), k.begin, 1e-9 ) << k.what;
		}
		if ( k.hasEnd ) {
			EXPECT_NEAR( c->properties.getD( "fitTimeEnd", 0 ), k.end, 1e-9 ) << k.what;
		}
	}
	// An experiment's origin is the start of its selected mixing step.
	{
		PMutexLock guard( &kSystem.simulationLock );
		ASSERT_EQ( 1, kSystem.reactionsAddByFullText( "A = B" ) );
		KineticExperiment* e = kSystem.newExperiment();
		e->newMixstep( nullptr, 1.0, 1.0 );
		e->mixstepSetDuration( 0, 4.0 );
		e->properties.putI( "mixstepSelected", 1 );
	}
	KineticExperiment* e = kSystem.experiments.items[0];
	ASSERT_GE( e->mixstepCount, 2 );
	double start, end, dil;
	e->mixstepInfo( 1, start, end, dil );
	dispatch( ZTmpStr( "type=Vek_DataPlotClicked left=1 shift=1 x=0.5 expId=%d", e->id ) );
	EXPECT_NEAR( e->properties.getD( "fitTimeBegin", -1 ), 0.5 + start, 1e-12 );
	// Ids that name nothing change nothing.
	projectOptions.putI( "probe", 1 );
	dispatch( "type=Vek_DataPlotClicked left=1 shift=1 x=9 expId=4242" );
	dispatch( "type=Vek_DataPlotClicked left=1 shift=1 x=9 repoId=4242" );
	EXPECT_NEAR( e->properties.getD( "fitTimeBegin", -1 ), 0.5 + start, 1e-12 );
	// Without shift a collection's plot selects the collection.
	TraceCollection* other = addCollection( { trace1( { 1, 2 }, { 1, 2 } ) } );
	dispatch( ZTmpStr( "type=Vek_DataPlotClicked left=1 repoId=%d", idOf( other ) ) );
	EXPECT_EQ( other->properties.getI( "highlight", 0 ), 1 );
	EXPECT_EQ( c->properties.getI( "highlight", 1 ), 0 );
}

TEST_F( RepoPlots, ButtonHandlersFlipTheirKeys ) {
	TraceCollection* u = addCollection( { trace1( { 1, 2 }, { 0, 1 } ) } );
	u->properties.putI( "spectralAmplitudesSVD", 1 );
	createDataPlotUI( u )->attachTo( area );
	drain();
	int id = idOf( u );
	dispatch( ZTmpStr( "type=Vek_PlotSVScaleMode tcId=%d buttonName=sv", id ) );
	EXPECT_EQ( u->properties.getI( "plotSingularValueScale", 0 ), 1 );
	std::vector<std::string> q = queued();
	ASSERT_EQ( q.size(), 2u );
	EXPECT_NE( q[0].find( "val=SV Scale" ), std::string::npos );
	EXPECT_EQ( q[1], std::string( "tcId=" ) + std::to_string( id ) + " type=Vek_RepoAutoscale" );
	dispatch( ZTmpStr( "type=Vek_PlotDataLog plotLog=1 plotName=x tcId=%d dim3=0", id ) );
	EXPECT_EQ( u->properties.getI( "logX", 0 ), 1 );
	EXPECT_EQ( plotOf( u )->getI( "plotLogX", 0 ), 1 );
	dispatch( ZTmpStr( "type=Vek_PlotSpectraResidual tcId=%d buttonName=r", id ) );
	EXPECT_EQ( u->properties.getI( "displayResidual", 0 ), 1 );
	// An unknown collection: nothing.
	drain();
	dispatch( "type=Vek_PlotSVScaleMode tcId=999 buttonName=sv" );
	EXPECT_TRUE( queued().empty() );

	// Animation, kept in step over the 3-D plots when asked.
	TraceCollection* s1 = addSpectra( 2, 3, 400, 10 );
	TraceCollection* s2 = addSpectra( 2, 3, 400, 10 );
	plot3dList.clear();
	for ( TraceCollection* s : { s1, s2 } ) {
		createDataPlotUI( s )->attachTo( area );
		plot3dList.push_back( plotOf( s )->name );
	}
	int saved = Vek_spectraSyncAnim;
	Vek_spectraSyncAnim = 1;
	dispatch( ZTmpStr( "type=Vek_SpectraAnimate tcId=%d val=1", idOf( s1 ) ) );
	EXPECT_EQ( s2->properties.getI( "animate", 0 ), 1 );
	EXPECT_EQ( gAnimating, 1 );
	Vek_spectraSyncAnim = 0;
	dispatch( ZTmpStr( "type=Vek_SpectraAnimate tcId=%d val=0", idOf( s1 ) ) );
	EXPECT_EQ( s1->properties.getI( "animate", 1 ), 0 );
	EXPECT_EQ( gAnimating, 1 ) << "s2 still animates";
	dispatch( ZTmpStr( "type=Vek_SpectraAnimate tcId=%d val=0", idOf( s2 ) ) );
	EXPECT_EQ( gAnimating, 0 );
	Vek_spectraSyncAnim = saved;
	plot3dList.clear();
}

// ---------------------------------------------------------------- drawing

TEST_F( RepoPlots, DrawingInAHiddenWindow ) {
	if ( !testGLWindow() ) GTEST_SKIP() << "no OpenGL window";
	// Two traces of three points each, colours 0 and 1, in a window of
	// x 0..10, y 0..10 over 640 x 480 pixels.
	TraceCollection* c =
	    addCollection( { trace1( { 2, 4, 6 }, { 2, 2, 2 } ), trace1( { 2, 4, 6 }, { 8, 8, 8 } ) } );
	int savedLines = Vek_plotDataLines;
	Vek_plotDataLines = 0;
	glClearColor( 0, 0, 0, 1 );
	glClear( GL_COLOR_BUFFER_BIT );
	glMatrixMode( GL_PROJECTION );
	glOrtho( 0, 10, 0, 10, -1e6, 1e6 );
	glMatrixMode( GL_MODELVIEW );
	while ( glGetError() != GL_NO_ERROR ) {
	}
	dataPlotCallback( idOf( c ) );
	EXPECT_EQ( glGetError(), (GLenum)GL_NO_ERROR );
	glFinish();
	// The palette colour (blended over black): the channels in the palette's proportions.
	auto expectColour = [&]( int x, int y, int index ) {
		Pixel p = probe( x, y );
		const unsigned char* want = getPlotColorPtr( index, 0 );
		int pm = std::max( p.r, std::max( p.g, p.b ) );
		int wm = std::max( want[0], std::max( want[1], want[2] ) );
		ASSERT_GT( pm, 100 ) << x << "," << y;
		EXPECT_NEAR( (double)p.r / pm, (double)want[0] / wm, 0.05 ) << x << "," << y;
		EXPECT_NEAR( (double)p.g / pm, (double)want[1] / wm, 0.05 ) << x << "," << y;
		EXPECT_NEAR( (double)p.b / pm, (double)want[2] / wm, 0.05 ) << x << "," << y;
	};
	expectColour( 256, 96, 0 );  // (4, 2)
	expectColour( 256, 384, 1 ); // (4, 8)
	Pixel empty = probe( 320, 240 );
	EXPECT_EQ( empty.r + empty.g + empty.b, 0 );
	Vek_plotDataLines = savedLines;

	// An animation draws only its current column: wavelengths 1..9 at x,
	// values 5; the plot's frame index picks column 3 (x = 4), then steps.
	TraceCollection* s = addSpectra( 2, 9, 1, 1 );
	s->properties.putI( "animate", 1 );
	ZUI* panel = createDataPlotUI( s );
	panel->attachTo( area );
	ZUIPlot3d* p3 = dynamic_cast<ZUIPlot3d*>( plotOf( s ) );
	ASSERT_NE( p3, nullptr );
	p3->putI( "frameIndex", 3 );
	glClear( GL_COLOR_BUFFER_BIT );
	glMatrixMode( GL_PROJECTION );
	glLoadIdentity();
	glOrtho( 0, 10, 0, 2, -1e6, 1e6 );
	glMatrixMode( GL_MODELVIEW );
	dataPlot3dCallback( idOf( s ) );
	EXPECT_EQ( glGetError(), (GLenum)GL_NO_ERROR );
	glFinish();
	// Values 1.0 and 1.1 lie at y = 240 and 264 pixels.
	Pixel on = probe( 256, 240 ), off = probe( 128, 240 ), off2 = probe( 384, 240 );
	EXPECT_GT( on.r + on.g + on.b, 100 );
	EXPECT_EQ( off.r + off.g + off.b, 0 );
	EXPECT_EQ( off2.r + off2.g + off2.b, 0 );
	EXPECT_EQ( p3->getI( "frameIndex", -1 ), 4 ) << "the animation stepped once";
	// Frozen: no step.
	p3->putI( "freezeAnim", 1 );
	dataPlot3dCallback( idOf( s ) );
	EXPECT_EQ( p3->getI( "frameIndex", -1 ), 4 );
	// Ids that name nothing draw nothing.
	dataPlotCallback( 4242 );
	dataPlot3dCallback( 4242 );
	dataPlotTinyCallback( dataPlotTinyUserid( 4242, 0xFFFF ) );
	EXPECT_EQ( glGetError(), (GLenum)GL_NO_ERROR );
}

// A fit window with only its begin set (2 u) is shaded to the last time of
// the collection's traces (10 u) and not beyond, whatever the unit u of
// time: over white, the window's columns are tinted green, the columns past
// the data's end stay white.
TEST_F( RepoPlots, AWindowWithoutItsEndEndsWithTheDataInAnyUnit ) {
	if ( !testGLWindow() ) GTEST_SKIP() << "no OpenGL window";
	const int savedLines = Vek_plotDataLines, savedInvert = Vek_fitInvertSelection;
	Vek_plotDataLines = 0;
	Vek_fitInvertSelection = 0;
	for ( double u : { 1e-12, 1.0, 1e6 } ) {
		SCOPED_TRACE( u );
		TraceCollection* c = addCollection( { trace1( { 0, 5 * u, 10 * u }, { 8, 8, 8 } ) } );
		c->properties.putD( "fitTimeBegin", 2 * u );
		glClearColor( 1, 1, 1, 1 );
		glClear( GL_COLOR_BUFFER_BIT );
		glMatrixMode( GL_PROJECTION );
		glLoadIdentity();
		glOrtho( 0, 12 * u, 0, 10, -1e6, 1e6 ); // 640 pixels for 12 u
		glMatrixMode( GL_MODELVIEW );
		dataPlotCallback( idOf( c ) );
		glFinish();
		// The shade spans values -h .. h about 0; row 10 is value 0.2.
		auto tinted = [&]( double t ) {
			Pixel p = probe( (int)( t / 12 * 640 ), 10 );
			return p.g > p.r + 10;
		};
		EXPECT_FALSE( tinted( 1 ) ) << "before the window";
		EXPECT_TRUE( tinted( 3 ) );
		EXPECT_TRUE( tinted( 9.5 ) );
		EXPECT_FALSE( tinted( 10.5 ) ) << "past the data's end";
		EXPECT_FALSE( tinted( 11.5 ) );
	}
	Vek_plotDataLines = savedLines;
	Vek_fitInvertSelection = savedInvert;
}

// A repository fit's curve drawn over its data on the plots' ground (the
// interface file's palette): it reads at 3 : 1 or more there, and it is told
// apart from the trace's points by a colour difference of 30 or more.
TEST_F( RepoPlots, TheFitCurveReadsOnThePlotGround ) {
	using namespace plotcolours;
	if ( !testGLWindow() ) GTEST_SKIP() << "no OpenGL window";
	PluginPalette palette;
	TraceCollection* c = addCollection( { trace1( { 2, 4, 6 }, { 2, 2, 2 } ) } );
	KineticTrace* data = projectData.getTraceFromId( c->traceIds.items[0] );
	KineticExperiment* e = repoExperimentOn( data );
	ASSERT_NE( nullptr, e );
	{
		PMutexLock lock( e->tracesLock );
		KineticTrace* curve = new KineticTrace;
		curve->init( 1, 10, 0, 0 );
		for ( int k = 0; k < 10; k++ ) {
			double y = 5.0;
			curve->add( k, &y );
		}
		e->fitContext.evalTrace[0] = curve;
	}
	Pixel ground = unpacked( ZUI::colorPaletteLookup( "plotBackground" ) );
	glClearColor( ground.r / 255.f, ground.g / 255.f, ground.b / 255.f, 1 );
	glClear( GL_COLOR_BUFFER_BIT );
	glMatrixMode( GL_PROJECTION );
	glOrtho( 0, 10, 0, 10, -1e6, 1e6 );
	glMatrixMode( GL_MODELVIEW );
	dataPlotCallback( idOf( c ) );
	glFinish();
	// The rows about value 5 (pixel 240) at time 1.5, and a data point's
	// middle at (4, 2).
	Pixel curve = ground;
	for ( int y = 236; y <= 244; y++ ) {
		Pixel q = probe( 96, y );
		if ( contrast( q, ground ) > contrast( curve, ground ) ) curve = q;
	}
	Pixel dot = probe( 256, 96 );
	EXPECT_GE( contrast( curve, ground ), 3.0 ) << curve.r << "," << curve.g << "," << curve.b;
	EXPECT_GE( deltaE( curve, dot ), 30.0 );
	{
		PMutexLock lock( e->tracesLock );
		e->fitContext.clearEvalTraces();
	}
	PMutexLock guard( &repoSystem.simulationLock );
	repoSystem.clear();
}

// The closed-form curve of a repository fit is rewritten by the fit's worker
// while the plots draw it: both sides take the experiment's trace lock. The
// worker waits for a plot frame after every rewrite (a condition, no timing),
// and the frames go on while it writes the next curve.
TEST_F( RepoPlots, AFitCurveRewrittenByAWorkerWhileThePlotDraws ) {
	if ( !testGLWindow() ) GTEST_SKIP() << "no OpenGL window";
	TraceCollection* c = addCollection( { trace1( { 0, 1, 2, 3 }, { 1, 0.5, 0.25, 0.125 } ) } );
	KineticTrace* data = projectData.getTraceFromId( c->traceIds.items[0] );
	KineticExperiment* e = repoExperimentOn( data );
	ASSERT_NE( nullptr, e );
	const int iterations = 40;
	std::mutex m;
	std::condition_variable cv;
	int frames = 0;
	bool done = false;
	std::thread worker( [&] {
		for ( int i = 0; i < iterations; i++ ) {
			{
				PMutexLock lock( e->tracesLock );
				KineticTrace* curve = new KineticTrace;
				curve->init( 1, 50, 0, 0 );
				for ( int k = 0; k < 50; k++ ) {
					double y = exp( -( 0.5 + 0.01 * i ) * 0.06 * k );
					curve->add( 0.06 * k, &y );
				}
				delete e->fitContext.evalTrace[0];
				e->fitContext.evalTrace[0] = curve;
			}
			std::unique_lock<std::mutex> lk( m );
			int seen = frames;
			cv.wait( lk, [&] { return frames > seen; } );
		}
		std::lock_guard<std::mutex> lk( m );
		done = true;
	} );
	int drawn = 0;
	for ( ;; ) {
		dataPlotCallback( idOf( c ) );
		drawn++;
		std::lock_guard<std::mutex> lk( m );
		frames++;
		cv.notify_all();
		if ( done ) break;
	}
	worker.join();
	EXPECT_GE( drawn, iterations );
	EXPECT_EQ( glGetError(), (GLenum)GL_NO_ERROR );
	{
		PMutexLock lock( e->tracesLock );
		e->fitContext.clearEvalTraces();
	}
	PMutexLock guard( &repoSystem.simulationLock );
	repoSystem.clear();
}

} // namespace
