// ui_expplot: experiment plot panels, legend and plot options (see ui_expplot.h).
//
// Sections: helpers | the panel | the residual plot | the legend | the plot
// options | message handlers.
#include "ui_expplot.h"

#include "ui_expsections.h"
#include "ui_plotgrid.h"
#include "view_expdraw.h"
#include "view_expranges.h"

#include "_vek.h"
#include "_vek_project.h"
#include "vek_exp.h"
#include "vek_logaxis.h"
#include "vek_widgetnames.h"
#include "wexutil.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

// ================================================================ helpers

namespace {

KineticExperiment* experimentAt( int index ) {
	if ( index < 0 || index >= kSystem.experiments.count ) return nullptr;
	return kSystem.experiments.items[index];
}

// The master experiment an index from a message names, or null with a trace line.
KineticExperiment* masterFromMessage( int index, const char* type ) {
	KineticExperiment* e = experimentAt( index );
	if ( !e || e->slaveToExperimentId != -1 ) {
		trace( "%s: no master experiment at index %d; ignored\n", type, index );
		return nullptr;
	}
	return e;
}

// The selected experiment, or null.
KineticExperiment* selectedExperiment() {
	return experimentAt( experimentSelected );
}

// A text of a (thread-safe) property table, cut to 255 bytes.
std::string propText( ZHashTable& t, const char* key, const char* dflt ) {
	char buf[256];
	int len = (int)sizeof( buf );
	// A missing key gives the default back and leaves the buffer alone.
	const char* s = t.getS( key, dflt, buf, &len );
	return s ? s : "";
}

bool specialKind( KineticExperiment* e ) {
	return e->properties.getI( "isEquilibrium", 0 ) || e->properties.getI( "isPulseChase", 0 );
}

int clampSmoothing( KineticExperiment* e, int v ) {
	if ( specialKind( e ) ) return 0;
	return v < 0 ? 0 : v > 10 ? 10 : v;
}

ZUI* make( const char* name, const char* cls, ZUI* parent ) {
	ZUI* z = ZUI::factory( name, cls );
	if ( parent ) z->attachTo( parent );
	return z;
}

int hasTransformed( KineticExperiment* e ) {
	return e->properties.getI( "hasTransformedObservables", 0 ) ||
	       expTransformedCount( *e, nullptr, nullptr ) > 0;
}

int hasSpectra( KineticExperiment* e ) {
	if ( e->properties.getI( "hasObservableSpectra", 0 ) ) return 1;
	int n = e->observableCount();
	for ( int j = 0; j < n; j++ )
		if ( e->properties.getI( ZTmpStr( "observableSpectraId%d", j ), -1 ) != -1 ) return 1;
	return 0;
}

// The plot view of the experiment: a prefix ("plot" or "plotResidual") and
// the defaults of x0, y0.
void applyView( KineticExperiment* e, ZUI* plot, const char* prefix, float y0 ) {
	plot->putF( "scaleX", e->properties.getF( ZTmpStr( "%sScaleX", prefix ), 1.f ) );
	plot->putF( "scaleY", e->properties.getF( ZTmpStr( "%sScaleY", prefix ), 1.f ) );
	plot->putF( "x0", e->properties.getF( ZTmpStr( "%sX0", prefix ), 0.f ) );
	plot->putF( "y0", e->properties.getF( ZTmpStr( "%sY0", prefix ), y0 ) );
	plot->putF( "x1", e->properties.getF( ZTmpStr( "%sX1", prefix ), 1.f ) );
	plot->putF( "y1", e->properties.getF( ZTmpStr( "%sY1", prefix ), 1.f ) );
	plot->putI( "plotLogX", e->properties.getI( "plotLogX", 0 ) );
	plot->putD( "minLogscaleExponentX", expLogTimeStart( *e ) );
}

} // namespace

const char* expPlotModeLabel( int mode ) {
	static const char* const labels[4] = { "Species Only", "SVD Only", "Species + SVD", "Species Spectra" };
	return mode >= 0 && mode < 4 ? labels[mode] : "";
}

int expPlotNextMode( int d, int transformed, int spectra ) {
	d = ( ( d % 4 ) + 4 ) % 4;
	if ( transformed ) {
		d = ( d + 1 ) % 4;
	} else {
		do
			d = ( d + 1 ) % 4;
		while ( strstr( expPlotModeLabel( d ), "SVD" ) );
	}
	if ( !spectra )
		while ( strstr( expPlotModeLabel( d ), "Spectra" ) )
			d = ( d + 1 ) % 4;
	return d;
}

// ================================================================ the panel

ZUI* createExperimentPlotUI( KineticExperiment* e, int index, int withMaximizeButton ) {
	if ( !e || experimentAt( index ) != e ) return nullptr;
	ZHashTable& p = e->properties;
	// A user's start of the log time axis is a double (older projects stored
	// an integer); without one the axis starts where its window puts it.
	if ( p.has( "minLogscaleExponentX" ) )
		p.putD( "minLogscaleExponentX", p.getD( "minLogscaleExponentX", 0.0 ) );
	p.putI( "plotSmoothing", clampSmoothing( e, p.getI( "plotSmoothing", 0 ) ) );

	ZUI* panel = make( ZTmpStr( "Vek_ExperimentPlotPanel%d", index ), "ZUIPanel", nullptr );
	panel->putS( "panelColor", "0xC0C0C0FF" );
	panel->putI( "panelFrame", 0 );
	for ( const char* k : { "layout_indentL", "layout_indentT", "layout_indentR", "layout_indentB" } )
		panel->putI( k, 5 );
	panel->layoutManual = 1;
	panel->putI( "pack_fillOpposite", 1 );
	panel->putI( "pack_fillLast", 1 );
	panel->putS( "layout", "pack" );

	ZUI* inner = make( nullptr, "ZUIPanel", panel );
	inner->putS( "panelColor", "0xF0F0F0FF" );
	inner->putI( "panelFrame", 3 );
	for ( const char* k : { "layout_indentL", "layout_indentT", "layout_indentR", "layout_indentB" } )
		inner->putI( k, 10 );
	inner->putS( "layout_cellFill", "wh" );
	inner->putI( "pack_fillOpposite", 1 );
	inner->putI( "pack_fillLast", 1 );
	inner->putS( "layout", "pack" );
	inner->putS( "pack_side", "b" );

	ZUI* header = make( nullptr, "ZUIPanel", inner );
	header->putI( "panelColor", 0 );
	header->putS( "layout", "pack" );
	header->putS( "pack_side", "t" );
	header->putI( "layout_indentT", 5 );
	ZUI* label = make( ZTmpStr( "Vek_ExperimentPlotLabel%d", index ), "ZUIText", header );
	label->putS( "style", "styleVekSectionHeader" );
	label->putS( "layout_cellAlign", "w" );
	ZUI* sse = make( ZTmpStr( "Vek_ExperimentPlotSSE%d", index ), "ZUIText", header );
	sse->putS( "font", "verdana8" );
	sse->putI( "textColor", 255 );
	if ( p.getI( "displayObservableSSE", -1 ) != 0 ) {
		ZUI* group = make( nullptr, "ZUIPanel", header );
		group->putS( "style", "styleGroupL" );
		ZUI* title = make( nullptr, "ZUIText", group );
		title->putS( "text", "Obs. Chi2: " );
		title->putS( "font", "verdana8" );
		title->putI( "textColor", 255 );
		int nObs = e->observableCount(), members = e->seriesCount( 0 );
		for ( int o = 0; o < nObs; o++ ) {
			for ( int j = 0; j < members; j++ ) {
				ZUI* t = make( vekIndexedName( "Vek_ObsSSE", { index, o, j } ).c_str(), "ZUIText", group );
				t->putS( "font", "verdana8" );
				t->putI( "layout_forceW", 70 );
				t->putI( "hidden", !p.getI( ZTmpStr( "obs%d-plot", o ), 1 ) );
			}
		}
	}

	ZUI* plot = make( ZTmpStr( "Vek_ExperimentPlot%d", index ), "ZUIPlot", inner );
	plot->putS( "panelColor",
	            p.getI( "excludeFromGlobalFits", 0 ) ? "expGraphBackgroundExcluded" : "plotBackground" );
	plot->putS( "layout_cellFill", "wh" );
	plot->putS( "group", "Vek_ExperimentPlots" );
	plot->putI( "userid", index );
	plot->putP( "unrangedCallback", (void*)viewExperimentPlotCallback );
	plot->putS( "sendMsgOnLClick", ZTmpStr( "type=Vek_DataPlotClicked left=1 expId=%d", e->id ) );
	plot->putS( "sendMsgOnRClick", ZTmpStr( "type=Vek_DataPlotClicked right=1 expId=%d", e->id ) );
	plot->putI( "dragOnRClick", 1 );
	plot->putI( "permitScaleX", 0 );
	plot->putI( "permitScaleY", 0 );
	plot->putI( "boxZoom", 1 );
	plot->putS( "gridLegendColor", "plotLegendColor" );
	plot->putS( "gridAxisColor", "plotAxisColor" );
	plot->putS( "gridMajorColor", "plotMajorColor" );
	plot->putS( "gridMinorColor", "plotMinorColor" );
	applyView( e, plot, "plot", 0.f );

	zMsgQueue( "type=ZUIOrderAbove toMove=Vek_ModelViewCS reference=Vek_ExperimentPlotPanel%d",
	           kSystem.experiments.count - 1 );

	int modeButton = p.getI( "hasTransformedObservables", 0 ) || p.getI( "hasObservableSpectra", 0 );
	if ( withMaximizeButton || modeButton ) plot->container = 1;
	if ( withMaximizeButton ) {
		std::string name = (const char*)ZTmpStr( "Vek_ExperimentPlotMax%d", index );
		ZUI* b = make( name.c_str(), "ZUIButton", plot );
		int maximized = projectOptions.getI( "maximizePlotType", -1 ) == 0 &&
		                projectOptions.getI( "maximizePlotId", -1 ) == e->id;
		b->putS( "text", maximized ? "<" : ">" );
		b->putS( "sendMsg",
		         ZTmpStr( "type=Vek_MaximizePlot plotType=0 id=%d buttonName=%s; type=ZUISet key=selected "
		                  "val=1 toZUI=Vek_ExperimentTabButton%d",
		                  e->id, name.c_str(), index ) );
		b->layoutManual = 1;
		b->putS( "layoutManual_w", "18" );
		b->putS( "layoutManual_h", "20" ); // room for a line of the buttons' font
		b->putS( "layoutManual_x", "W w -" );
		b->putS( "layoutManual_y", "H h -" );
	}
	if ( modeButton ) {
		if ( !p.has( "plotTransformedObservables" ) )
			p.putI( "plotTransformedObservables", expTransformedCount( *e, nullptr, nullptr ) > 0 ? 2 : 3 );
		std::string name = (const char*)ZTmpStr( "Vek_ExperimentPlotMode%d", index );
		ZUI* b = make( name.c_str(), "ZUIButton", plot );
		b->putS( "text", expPlotModeLabel( p.getI( "plotTransformedObservables", 0 ) ) );
		b->putS( "sendMsg", ZTmpStr( "type=Vek_PlotTransformedObservables eIndex=%d buttonName=%s", index,
		                             name.c_str() ) );
		b->layoutManual = 1;
		b->putS( "layoutManual_w", "110" );
		b->putS( "layoutManual_h", "20" ); // room for a line of the buttons' font
		b->putS( "layoutManual_x", "0" );
		b->putS( "layoutManual_y", "H h -" );
	}

	updateExperimentLegend( index, 1 );
	if ( p.getI( "plotResiduals", 0 ) ) createExperimentResidualPlot( index, 1 );
	return panel;
}

// ================================================================ the residual plot

void createExperimentResidualPlot( int index, int show ) {
	KineticExperiment* e = experimentAt( index );
	if ( ZUI* old = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentResidualPlot%d", index ) ) ) {
		old->detachFrom();
		old->die();
	}
	ZUI* plot = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPlot%d", index ) );
	if ( !plot ) return;
	if ( !show || !e ) {
		plot->setNotifyMsg( "x0", nullptr );
		plot->setNotifyMsg( "y0", nullptr );
		return;
	}
	ZUI* parent = plot->parent;
	if ( !parent ) return;
	plot->detachFrom();
	ZUI* r = make( ZTmpStr( "Vek_ExperimentResidualPlot%d", index ), "ZUIPlot", parent );
	plot->attachTo( parent );
	ZTmpStr notify( "type=Vek_ResidualPlotUpdate expIndex=%d", index );
	plot->setNotifyMsg( "x0", notify );
	plot->setNotifyMsg( "y0", notify );
	r->putI( "boxZoom", 1 );
	r->putS( "panelColor", "0xA2A2A2FF" );
	r->putS( "layout_cellFill", "wh" );
	r->putS( "group", "Vek_ExperimentPlots" );
	r->putI( "userid", index );
	r->putP( "unrangedCallback", (void*)viewExperimentPlotResidualCallback );
	r->putI( "dragOnRClick", 1 );
	r->putI( "gridLegendColor", 255 );
	applyView( e, r, "plotResidual", -1.f );
	r->putI( "skipXLabels", 1 );
	r->putI( "skipGridMinor", 1 );
	r->putS( "layout_forceH", "H .2 *" );
	ZUI::layoutRequest();
	zMsgQueue( "type=Vek_ResidualPlotUpdate expIndex=%d", index );
}

// ================================================================ the legend

namespace {

// The legend is refreshed in the frame that takes a simulation back, which
// draws it: its texts are set at once (a queued set would land in the next
// frame, which an idle window does not draw).
void legendSet( const char* name, const char* text, const unsigned* colour = nullptr ) {
	ZUI* z = ZUI::zuiFindByName( name );
	if ( !z ) return;
	if ( text && strcmp( z->getS( "text", "" ), text ) ) z->putS( "text", text );
	if ( colour && z->getI( "textColor", 0 ) != (int)*colour ) z->putI( "textColor", (int)*colour );
	z->dirty();
}

// The note of a series whose last simulation stopped short, which and where
// ("simulation stopped short at t = 2.5 of 10"; a member other than the
// master and its titration or chase partner is named); empty when every
// simulation of the series reached its end.
std::string stoppedShortNote( KineticExperiment* m ) {
	ZTLVec<KineticExperiment*> all;
	m->getSeries( all, 1 );
	const int partnered = specialKind( m );
	for ( int j = 0; j < all.count; j++ ) {
		KineticExperiment* x = all.items[j];
		if ( !kSystem.simulationStoppedShortGet( x ) ) continue;
		std::string where = kSystem.simulationStoppedShortWhere( x );
		std::string who = x == m || partnered
		                      ? "simulation"
		                      : "simulation of " + propText( x->properties, "name", "a member" );
		return who + " stopped short" + ( where.empty() ? "" : " " + where );
	}
	return "";
}

} // namespace

void updateExperimentLegend( int index, int allMembers ) {
	KineticExperiment* e = experimentAt( index );
	if ( !e ) return;
	KineticExperiment* m = e->getSeriesMaster();
	int mIndex = m->getExperimentIndex();
	ZTLVec<KineticExperiment*> series;
	int s = m->getSeries( series, 0 );
	if ( e->slaveToExperimentId == -1 ) {
		// The master stands for its series: without the letter of member a.
		std::string name = experimentNameWithoutSeriesSuffix( e, "(Unknown)" );
		if ( name.size() > 31 ) name.resize( 31 );
		int minSim, maxSim, minData, maxData;
		e->getStatsForSeries( minSim, maxSim, minData, maxData );
		if ( e->properties.getI( "isEquilibrium", 0 ) ) {
			// An equilibrium master's curve is its traceOC: the equilibria
			// its titration computed (after its own time course, when the
			// titration is a later step). Its traceC is no count of them:
			// empty for a titration in the first step, or a time course left
			// from before the experiment became a titration.
			PMutexLock lock( e->tracesLock );
			minSim = maxSim = e->traceOC.cols;
		}
		if ( minSim > maxSim ) minSim = maxSim; // no member counted
		if ( minData > maxData ) minData = maxData;
		std::string text = s == 1 ? (const char*)ZTmpStr( "%s (n=%d) (d=%d)", name.c_str(), maxSim, maxData )
		                          : (const char*)ZTmpStr( "%s (n=%d,%d) (d=%d,%d)", name.c_str(), minSim,
		                                                  maxSim, minData, maxData );
		if ( ZUI* label = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPlotLabel%d", index ) ) ) {
			label->putS( "text", text.c_str() );
			label->dirty();
		}
	}
	char sum[64];
	snprintf( sum, sizeof( sum ), "%g", m->getSeriesSSE() );
	std::string chi =
	    std::string( "Experiment Chi2: " ) + sum + " " + propText( m->properties, "chi2Normalized", "" );
	// The sum of a simulation that stopped short counts the data past where
	// it ended against the last value it reached: the line says so, in red.
	const std::string stopped = stoppedShortNote( m );
	if ( !stopped.empty() ) chi += " (" + stopped + ")";
	const unsigned chiColour = stopped.empty() ? 255u : ZUI::colorPaletteLookup( "stoppedShortText" );
	legendSet( ZTmpStr( "Vek_ExperimentPlotSSE%d", mIndex ), chi.c_str(), &chiColour );

	if ( m->properties.getI( "displayObservableSSE", -1 ) == 0 || e->ssePerObservable.count == 0 ) return;
	int nObs = m->observableCount();
	int plotted = 0;
	for ( int o = 0; o < nObs; o++ )
		plotted += m->properties.getI( ZTmpStr( "obs%d-plot", o ), 1 ) != 0;
	for ( int o = 0; o < nObs; o++ ) {
		for ( int j = 0; j < s; j++ ) {
			KineticExperiment* x = series.items[j];
			if ( !allMembers && x != e ) continue;
			std::string name = vekIndexedName( "Vek_ObsSSE", { mIndex, o, j } );
			int custom = x->properties.getI( ZTmpStr( "obs%d-color", o ), 0 );
			unsigned colour;
			if ( custom ) {
				colour = ( (unsigned)custom & 0xFFFFFF00u ) | 224u;
			} else {
				const unsigned char* c = getPlotColorPtr( plotted == 1 ? j : o, 0 );
				colour = (unsigned)c[0] << 24 | (unsigned)c[1] << 16 | (unsigned)c[2] << 8 | 224u;
			}
			// The trace's colour as text on the light legend: a yellow or a
			// green there could not be read.
			colour = expTraceTextColour( colour );

			double v = o < x->ssePerObservable.count ? x->ssePerObservable.items[o] : 0.0;
			char text[64];
			snprintf( text, sizeof( text ), "[%.3g]", v );
			legendSet( name.c_str(), text, &colour );
		}
	}
}

// ================================================================ the plot options

namespace {

ZUI* row( ZUI* panel ) {
	ZUI* r = make( nullptr, "ZUIPanel", panel );
	r->putI( "panelColor", 0 );
	r->putS( "layout", "pack" );
	r->putS( "pack_side", "l" );
	return r;
}

void check( ZUI* parent, const char* name, const char* text, int selected, const char* on, const char* off ) {
	ZUI* c = make( name, "ZUICheck", parent );
	c->putS( "text", text );
	c->putI( "selected", selected );
	c->putS( "sendMsgOnSelect", on );
	c->putS( "sendMsgOnUnselect", off );
}

ZUI* field( ZUI* parent, const char* type, const char* msg ) {
	ZUI* v = make( nullptr, "ZUIVar", parent );
	v->putS( "style", "styleVekTwiddler" );
	v->putS( "type", type );
	v->putI( "layout_forceW", 30 );
	v->putS( "sendMsgOnEditComplete", msg );
	v->putS( "sendMsgOnVarChanging", msg );
	return v;
}

} // namespace

int expPlotOptionsCreate( ZUI* panel, int index ) {
	KineticExperiment* e = experimentAt( index );
	if ( !panel || !e ) return 0;
	ZHashTable& p = e->properties;
	int rows = 0;
	check( row( panel ), ZTmpStr( "Vek_ExperimentPlotCheck%d", index ), "Plot this experiment",
	       p.getI( "expPlot", 1 ), ZTmpStr( "type=Vek_ExperimentPlotCheck selected=1 expNum=%d", index ),
	       ZTmpStr( "type=Vek_ExperimentPlotCheck selected=0 expNum=%d", index ) );
	rows++;
	check( row( panel ), nullptr, "Overlay all plots", p.getI( "plotCombined", 0 ),
	       "type=Vek_PlotCombined val=1", "type=Vek_PlotCombined val=0" );
	rows++;
	check( row( panel ), ZTmpStr( "Vek_ExperimentPlotScale%d", index ), "Autoscale",
	       p.getI( "autoScalePlot", 1 ), "type=Vek_AutoScale val=1", "type=Vek_AutoScale val=0" );
	rows++;
	check( row( panel ), nullptr, "Show sim steps", p.getI( "plotSimSteps", 0 ),
	       "type=Vek_PlotSimSteps val=1", "type=Vek_PlotSimSteps val=0" );
	rows++;
	check( row( panel ), nullptr, "Thick Lines", p.getI( "thickLines", 0 ), "type=Vek_ThickLines val=1",
	       "type=Vek_ThickLines val=0" );
	rows++;
	{
		ZUI* r = row( panel );
		ZUI* t = make( nullptr, "ZUIText", r );
		t->putS( "text", "Curve smoothing  " );
		ZUI* v = field( r, "int", "type=Vek_PlotSmoothing" );
		v->putD( "rangeLow", 0 );
		v->putD( "rangeHigh", 10 );
		v->putD( "epsilon", 0.5 );
		v->putI( "val", clampSmoothing( e, p.getI( "plotSmoothing", 0 ) ) );
		if ( specialKind( e ) ) {
			t->putI( "hidden", 1 );
			v->putI( "hidden", 1 );
		}
		rows++;
	}
	check( row( panel ), nullptr, "Log10 Timescale", p.getI( "plotLogX", 0 ), "type=Vek_PlotLogX val=1",
	       "type=Vek_PlotLogX val=0" );
	rows++;
	{
		ZUI* r = row( panel );
		make( nullptr, "ZUIText", r )->putS( "text", "Log10 lower limit  " );
		ZUI* v = field( r, "double", "type=Vek_MinExpLogX" );
		v->putD( "rangeLow", kLogTimeExponentLow );
		v->putD( "rangeHigh", kLogTimeExponentHigh );
		v->putI( "significantDigits", 2 );
		v->putI( "formatShortest", 1 );
		v->putD( "val", expLogTimeStart( *e ) );
		rows++;
	}
	check( row( panel ), nullptr, "Plot Residuals", p.getI( "plotResiduals", 0 ),
	       "type=Vek_PlotResiduals val=1", "type=Vek_PlotResiduals val=0" );
	rows++;
	ZUI::layoutRequest();
	return rows;
}

// ================================================================ message handlers

// "Vek_ExperimentPlotCheck" (expNum, selected): whether the experiment's
// plot is wanted. The check reports its state when first drawn (a rebuilt
// panel scrolled into view, a section closed above it), so only a state
// that differs from the experiment's is a change. The panel's visibility is
// the plot grid's to set: it stays hidden while the ChiScape views are
// shown. Which plots are drawn is saved with the project but changes
// nothing a fit or a ChiScape result was computed from.
static void handleVek_ExperimentPlotCheck( ZHashTable* msg ) {
	int index = msg->getI( "expNum", -1 );
	KineticExperiment* e = masterFromMessage( index, "Vek_ExperimentPlotCheck" );
	if ( !e ) return;
	int selected = msg->getI( "selected", 0 ) != 0;
	if ( ( e->properties.getI( "expPlot", 1 ) != 0 ) == selected ) return;
	e->properties.putI( "expPlot", selected );
	ZUI* single = ZUI::zuiFindByName( "plotSingleExp" );
	if ( single && single->getI( "selected", 0 ) )
		zMsgQueue( "type=Vek_MaximizePlot plotType=0 id=%d", e->id );
	plotsLayout();
	projectMarkChanged();
	zMsgQueue( "type=Vek_CombinedPlotsRefresh fromExp=%d", index );
}

// A flag of the selected experiment from "val"; 1 when it changed (the plot
// settings are saved with the project).
static int storeFlag( ZHashTable* msg, const char* key, int dflt ) {
	KineticExperiment* e = selectedExperiment();
	if ( !e ) return 0;
	return projectStoreI( e->properties, key, msg->getI( "val", 0 ) != 0, dflt );
}

static void handleVek_PlotCombined( ZHashTable* msg ) {
	if ( storeFlag( msg, "plotCombined", 0 ) ) updateAutoScaleValues( experimentSelected, 1, 1, 1 );
}

static void handleVek_AutoScale( ZHashTable* msg ) {
	if ( storeFlag( msg, "autoScalePlot", 1 ) && msg->getI( "val", 0 ) )
		updateAutoScaleValues( experimentSelected, 1, 1, 1 );
}

static void handleVek_PlotSimSteps( ZHashTable* msg ) {
	storeFlag( msg, "plotSimSteps", 0 );
}

static void handleVek_ThickLines( ZHashTable* msg ) {
	storeFlag( msg, "thickLines", 0 );
}

static void handleVek_PlotSmoothing( ZHashTable* msg ) {
	KineticExperiment* e = selectedExperiment();
	if ( !e ) return;
	double v = msg->getD( "val", 0.0 );
	if ( !isfinite( v ) ) return;
	v = v < 0 ? 0 : v > 10 ? 10 : v;
	projectStoreI( e->properties, "plotSmoothing", clampSmoothing( e, (int)lround( v ) ), 0 );
}

static void handleVek_PlotLogX( ZHashTable* msg ) {
	if ( !storeFlag( msg, "plotLogX", 0 ) ) return;
	KineticExperiment* e = selectedExperiment();
	int v = e->properties.getI( "plotLogX", 0 );
	if ( ZUI* plot = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPlot%d", experimentSelected ) ) ) {
		plot->putI( "plotLogX", v );
		plot->putD( "minLogscaleExponentX", expLogTimeStart( *e ) );
		plot->dirty();
	}
	if ( e->properties.getI( "isEquilibrium", 0 ) ) {
		e->properties.putI( "eqStepsExp", v );
		zMsgQueue( "type=Vek_ModelDirty exp=%d", experimentSelected );
	}
}

// "Vek_MinExpLogX" (val): the user's start of the log time axis. The start
// the field showed, sent back unchanged (to the digits the field sends),
// leaves an experiment without a start of its own following its window.
static void handleVek_MinExpLogX( ZHashTable* msg ) {
	KineticExperiment* e = selectedExperiment();
	if ( !e || !msg->has( "val" ) ) return;
	double v = msg->getD( "val", 0.0 );
	if ( !isfinite( v ) ) return;
	double shown = expLogTimeStart( *e );
	if ( !expLogTimeUserStart( *e, nullptr ) && fabs( v - shown ) <= 1e-6 * fmax( 1.0, fabs( shown ) ) )
		return;
	projectStoreD( e->properties, "minLogscaleExponentX", v, shown );
	if ( ZUI* plot = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPlot%d", experimentSelected ) ) ) {
		plot->putD( "minLogscaleExponentX", v );
		plot->dirty();
	}
}

static void handleVek_PlotResiduals( ZHashTable* msg ) {
	KineticExperiment* e = selectedExperiment();
	if ( !e || !e->measuredHasAnyData() ) return;
	if ( !storeFlag( msg, "plotResiduals", 0 ) ) return;
	createExperimentResidualPlot( experimentSelected, e->properties.getI( "plotResiduals", 0 ) );
}

static void handleVek_PlotTransformedObservables( ZHashTable* msg ) {
	int index = msg->getI( "eIndex", -1 );
	KineticExperiment* e = masterFromMessage( index, "Vek_PlotTransformedObservables" );
	if ( !e ) return;
	int d = expPlotNextMode( e->properties.getI( "plotTransformedObservables", 0 ), hasTransformed( e ),
	                         hasSpectra( e ) );
	projectStoreI( e->properties, "plotTransformedObservables", d, 0 );
	const char* button = msg->getS( "buttonName", "" );
	if ( button && *button ) zMsgQueueSet( button, "text", expPlotModeLabel( d ) );
	zMsgQueue( "type=ZUILayout" );
	updateAutoScaleValues( index, 1, 1, 1 );
}

static ZMsgRegister registerExperimentPlotCheck( "Vek_ExperimentPlotCheck", handleVek_ExperimentPlotCheck );
static ZMsgRegister registerPlotCombined( "Vek_PlotCombined", handleVek_PlotCombined );
static ZMsgRegister registerAutoScale( "Vek_AutoScale", handleVek_AutoScale );
static ZMsgRegister registerPlotSimSteps( "Vek_PlotSimSteps", handleVek_PlotSimSteps );
static ZMsgRegister registerPlotLogX( "Vek_PlotLogX", handleVek_PlotLogX );
static ZMsgRegister registerMinExpLogX( "Vek_MinExpLogX", handleVek_MinExpLogX );
static ZMsgRegister registerPlotResiduals( "Vek_PlotResiduals", handleVek_PlotResiduals );
static ZMsgRegister registerThickLines( "Vek_ThickLines", handleVek_ThickLines );
static ZMsgRegister registerPlotSmoothing( "Vek_PlotSmoothing", handleVek_PlotSmoothing );
static ZMsgRegister registerPlotTransformedObservables( "Vek_PlotTransformedObservables",
                                                        handleVek_PlotTransformedObservables );
