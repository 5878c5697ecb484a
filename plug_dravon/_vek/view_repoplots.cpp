// view_repoplots: the plots of the data repository (see view_repoplots.h).
//
// Sections: look-ups | ranges | widgets | drawing | visibility and
// animation | message handlers.
#include "view_repoplots.h"

#include "ui_chiscape.h"
#include "ui_plotaxis.h"
#include "ui_plotgrid.h"
#include "view_datalist.h"
#include "view_expdraw.h"

#include "_vek.h"
#include "_vek_project.h"
#include "kineticbase_trace.h"
#include "vek_vars.h"
#include "wexutil.h"
#include "zmathtools.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_plot3d.h"
#include "zvec.h"

#include <GL/gl.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <unordered_map>
#include <vector>

// Names of 3-D plot widgets. The sync loops look each name up afresh with zuiFindByName, so a name
// whose widget no longer exists is skipped.
std::vector<std::string> plot3dList;

// ================================================================ look-ups

namespace {

// The places of the repository's traces by id, rebuilt when the frame or
// the repository's shape changes: the drawing reads thousands of traces per
// frame. Only places are kept, and a place counts only while the trace
// there still carries the id, so a repository cleared and refilled within
// a frame is never read through a stale entry.
struct TraceIndex {
	// The frame counter, trace count and repository nextId at the last build of placeById. The -1
	// start values force a build on the first look-up.
	int frame = -1, count = -1, nextId = -1;
	// Trace id to index in projectData.traces. Traces without an "id" key all map under -1.
	std::unordered_map<int, int> placeById;
};
TraceIndex traceIndex;

// Refills the map from the repository in order and stamps it. The reserve sizes the table for
// every trace at once, so it is not rehashed while it fills.
void rebuildTraceIndex() {
	ProjectData& d = projectData;
	TraceIndex& x = traceIndex;
	x.placeById.clear();
	x.placeById.reserve( (size_t)d.traces.count );
	for ( int i = 0; i < d.traces.count; i++ )
		x.placeById.emplace( d.traces.items[i]->properties.getI( "id", -1 ), i );
	x.frame = ZUI::zuiFrameCounter;
	x.count = d.traces.count;
	x.nextId = d.nextId;
}

// A stored index counts only if it is below the current trace count and the trace there still
// carries the id. Otherwise the result is null and the caller decides whether to rebuild.
KineticTrace* lookUp( int id ) {
	ProjectData& d = projectData;
	auto found = traceIndex.placeById.find( id );
	if ( found == traceIndex.placeById.end() || found->second >= d.traces.count ) return nullptr;
	KineticTrace* t = d.traces.items[found->second];
	return t->properties.getI( "id", -1 ) == id ? t : nullptr;
}

} // namespace

KineticTrace* repoTraceById( int id ) {
	ProjectData& d = projectData;
	TraceIndex& x = traceIndex;
	int fresh = 0;
	// The index is rebuilt on a new frame, or when the trace count or nextId changed. A repository
	// reordered in place within one frame passes these stamps; lookUp catches that case because it
	// checks the id.
	if ( x.frame != ZUI::zuiFrameCounter || x.count != d.traces.count || x.nextId != d.nextId ) {
		rebuildTraceIndex();
		fresh = 1;
	}
	if ( KineticTrace* t = lookUp( id ) ) return t;
	// A miss right after a rebuild means the id is not in the repository, so no second rebuild is
	// tried.
	if ( fresh ) return nullptr;
	// A place that no longer holds the id: the repository changed in place.
	rebuildTraceIndex();
	return lookUp( id );
}

TraceCollection* repoCollectionById( int id ) {
	return projectData.getTraceCollectionFromId( id );
}

namespace {

// Finds the collection's plot by the name createDataPlotUI gives it. Null until that panel exists.
ZUI* plotOf( int collectionId ) {
	return ZUI::zuiFindByName( ZTmpStr( "Vek_DataPlot%d", collectionId ) );
}

int collectionId( TraceCollection* c ) {
	return c ? c->properties.getI( "id", -1 ) : -1;
}

// Nonzero for collections holding SVD basis or amplitude traces. The drawing code uses it to shift
// colour indices past the trace count, so these traces take other palette entries. c must not be
// null.
int isSvd( TraceCollection* c ) {
	return c->properties.getI( "spectralBasisSVD", 0 ) || c->properties.getI( "spectralAmplitudesSVD", 0 );
}

// A trace with no "plot" key counts as plotted; a null trace never does.
int tracePlotted( KineticTrace* t ) {
	return t && t->properties.getI( "plot", 1 ) != 0;
}

// The collection holding the trace of an id: the first in repository order.
TraceCollection* collectionHoldingTrace( int traceId ) {
	for ( int i = 0; i < projectData.collections.count; i++ ) {
		TraceCollection* c = projectData.collections.items[i];
		for ( int k = 0; k < c->traceIds.count; k++ )
			if ( c->traceIds.items[k] == traceId ) return c;
	}
	return nullptr;
}

// A range widened when empty (one point, constant values): by half the
// value on each side, so a constant reads alike in any unit; a range of
// zeros, which has no scale, by 5e-7.
void widen( double& lo, double& hi ) {
	// A non-empty range is returned untouched. Examples: lo = hi = 4 gives 2..6; lo = hi = -4
	// gives -6..-2; lo = hi = 0 gives -5e-7..5e-7.
	if ( lo < hi ) return;
	double d = lo != 0 ? 0.5 * fabs( lo ) : 5e-7;
	lo -= d;
	hi += d;
}

// The least exponent of a log axis over data from first to last, in tenths
// of a decade: that of first when it is positive, else three decades below
// last (-3 for data ending at 1), and -3 when neither is positive.
double minLogExponentOf( double first, double last ) {
	// Example: first = 0.002: log10 is -2.699, times 10 is -26.99, floor is -27, giving -2.7. With
	// first = 0 and last = 50: 1.699 floors to 1.6, minus 3 is -1.4.
	if ( first > 0 ) return floor( 10.0 * log10( first ) ) / 10.0;
	if ( last > 0 ) return floor( 10.0 * log10( last ) ) / 10.0 - 3.0;
	return -3.0;
}

} // namespace

// ================================================================ ranges

void setPlotDimsFromData( ZUI* plot, TraceCollection* collection, TraceCollection* rangeCollection ) {
	// Ranges come from rangeCollection's traces when one is given. The singular-value scaling, the
	// dimension count and the stored extents come from collection (owner). This lets a
	// reconstructed-spectra plot take its axes from the observed data.
	TraceCollection* rc = rangeCollection ? rangeCollection : collection;
	if ( !plot || !rc ) return;
	TraceCollection* owner = collection ? collection : rc;
	// With scaling on, each trace's value bounds are multiplied by its "singularValue" (default
	// 1). A negative factor flips the bounds, hence the swap.
	int sv = owner->properties.getI( "plotSingularValueScale", 0 );
	double t0 = 0, t1 = 1, v0 = 0, v1 = 1, r0 = 0, r1 = 1;
	int any = 0, anyRows = 0;
	for ( int i = 0; i < rc->traceIds.count; i++ ) {
		KineticTrace* t = repoTraceById( rc->traceIds.items[i] );
		// Unplotted, missing and empty traces add nothing to the range.
		if ( !tracePlotted( t ) || t->cols < 1 ) continue;
		double a0, a1, b0, b1;
		t->getBounds( a0, a1, b0, b1, 1 );
		if ( sv ) {
			double f = t->properties.getD( "singularValue", 1.0 );
			b0 *= f;
			b1 *= f;
			if ( b0 > b1 ) std::swap( b0, b1 );
		}
		if ( !any ) {
			t0 = a0, t1 = a1, v0 = b0, v1 = b1;
		} else {
			t0 = fmin( t0, a0 ), t1 = fmax( t1, a1 ), v0 = fmin( v0, b0 ), v1 = fmax( v1, b1 );
		}
		any = 1;
		double c0, c1;
		// Row-coordinate bounds come only from traces that have rowCoords and whose
		// getBoundsRowCoords returns nonzero. With none, z stays 0..1.
		if ( t->rowCoords && t->getBoundsRowCoords( c0, c1, 1 ) ) {
			if ( !anyRows ) {
				r0 = c0, r1 = c1;
			} else {
				r0 = fmin( r0, c0 ), r1 = fmax( r1, c1 );
			}
			anyRows = 1;
		}
	}
	double x0 = 0, x1 = 1, y0 = 0, y1 = 1, z0 = 0, z1 = 1;
	if ( any ) {
		// x1 is the last time exactly. y gets a 5% margin of the value span on each side, computed
		// in float. Example: values 0..2 give y -0.1..2.1.
		x0 = plotAxisStart( t0, t1, 0.1 );
		x1 = t1;
		float span = (float)v1 - (float)v0;
		y0 = (double)( (float)v0 - 0.05f * span );
		y1 = (double)( (float)v1 + 0.05f * span );
		if ( anyRows ) z0 = r0, z1 = r1;
	}
	// A constant trace has zero span, so its margin is zero and widen supplies the width. Example:
	// all values 3 give y 1.5..4.5.
	widen( x0, x1 );
	widen( y0, y1 );
	widen( z0, z1 );
	plot->putD( "x0", x0 );
	plot->putD( "x1", x1 );
	plot->putD( "y0", y0 );
	plot->putD( "y1", y1 );
	// The zoom, pan and box-zoom cache are reset, so the new extents show in full.
	plot->putF( "scaleX", 1 );
	plot->putF( "scaleY", 1 );
	plot->putF( "transX", 0 );
	plot->putF( "transY", 0 );
	plot->putS( "boxZoomCachedExtents", nullptr );
	// For 3-D collections, the six extents are also written to the owner's properties.
	// dataPlot3dCallback reads x0 and x1 back from there to place spectral colours.
	int dim3 = owner->properties.getI( "dimensions", 0 ) == 3;
	double minExp;
	if ( dim3 ) {
		plot->putD( "z0", z0 );
		plot->putD( "z1", z1 );
		static const char* const keys[6] = { "x0", "x1", "y0", "y1", "z0", "z1" };
		const double vals[6] = { x0, x1, y0, y1, z0, z1 };
		for ( int k = 0; k < 6; k++ )
			owner->properties.putD( keys[k], vals[k] );
		// numFrames is the column count of the first listed trace, whether plotted or not. It is 0
		// when the collection is empty or that trace is missing.
		KineticTrace* first = rc->traceIds.count ? repoTraceById( rc->traceIds.items[0] ) : nullptr;
		plot->putI( "numFrames", first ? first->cols : 0 );
		// With row coordinates, the z exponent comes from their range. Otherwise it comes from the
		// default 0..1, which gives minLogExponentOf(0, 1) = 0 - 3 = -3.
		minExp = any && anyRows ? minLogExponentOf( r0, r1 ) : minLogExponentOf( z0, z1 );
		plot->putD( "minLogscaleExponentZ", minExp );
		owner->properties.putD( "minLogscaleExponentZ", minExp );
	} else {
		// 2-D plots take the least x exponent from the traces' time range, or -3 from the default
		// 0..1 when nothing was plotted. It is stored on both the plot and the collection.
		minExp = any ? minLogExponentOf( t0, t1 ) : minLogExponentOf( x0, x1 );
		plot->putD( "minLogscaleExponentX", minExp );
		owner->properties.putD( "minLogscaleExponentX", minExp );
	}
	plot->dirty();
}

// ================================================================ widgets

float dataPlotPointSize( long long n ) {
	// Fewer points draw larger. Example: 50 points draw at 8 pixels, 5000 at 1.5. The 3-D callback
	// passes rows times cols.
	return n < 20 ? 10.f : n < 100 ? 8.f : n < 1000 ? 5.f : 1.5f;
}

const char* plot3dViewModeText( int mode ) {
	static const char* const texts[3] = { " Ortho ", " Time ", "Waveln" };
	// The double modulo keeps negative modes in 0..2: mode -1 gives ((-1 % 3) + 3) % 3 = 2,
	// "Waveln". handleVek_Plot3DViewMode cycles through the same three.
	return texts[( ( mode % 3 ) + 3 ) % 3];
}

int dataPlotTinyUserid( int collectionId, int traceId ) {
	// The collection id goes in the high bits and the low 16 bits of the trace id in the low bits.
	// Example: collection 3, trace 18 gives (3 << 16) | 18 = 196626. Callers compare trace ids
	// through the same 0xFFFF mask.
	return (int)( ( (unsigned)collectionId << 16 ) | ( (unsigned)traceId & 0xFFFFu ) );
}

void dataPlotTinyUseridSplit( int userid, int& collectionId, int& traceId ) {
	// The shift is done on the unsigned value, so the collection id is not sign-extended.
	collectionId = (int)( (unsigned)userid >> 16 );
	traceId = (int)( (unsigned)userid & 0xFFFFu );
}

namespace {

// Creates a widget and attaches it only when a parent is given. A widget made without a parent is
// left for the caller to attach.
ZUI* make( const char* name, const char* cls, ZUI* parent ) {
	ZUI* z = ZUI::factory( name, cls );
	if ( parent ) z->attachTo( parent );
	return z;
}

void plotColours( ZUI* plot ) {
	plot->putS( "gridLegendColor", "plotLegendColor" );
	plot->putS( "gridAxisColor", "plotAxisColor" );
	plot->putS( "gridMajorColor", "plotMajorColor" );
	plot->putS( "gridMinorColor", "plotMinorColor" );
	plot->putS( "panelColor", "plotBackground" );
}

// A small button at the plot's top, right edge at `right` pixels from the
// plot's right edge; returns its width.
ZUI* smallButton( ZUI* plot, const char* name, const char* text, int width, int& right ) {
	// Buttons are laid out right to left: right grows by each width plus a 2-pixel gap. Example:
	// an 18-wide button at right 0 sits at W-18 and leaves right at 20; a following 60-wide button
	// sits at W-80.
	ZUI* b = make( name, "ZUIButton", plot );
	b->putS( "text", text );
	b->layoutManual = 1;
	b->putS( "layoutManual_w", ZTmpStr( "%d", width ) );
	b->putS( "layoutManual_h", "20" ); // room for a line of the buttons' font
	b->putS( "layoutManual_x", ZTmpStr( "W %d -", right + width ) );
	b->putS( "layoutManual_y", "H h -" );
	right += width + 2;
	return b;
}

} // namespace

// Returns an unattached plot: ZUIPlot3d for 3-D collections, ZUIPlot otherwise. Buttons are added
// right to left: maximise; then animate, residual and view mode for wavelength spectra, or the SV
// switch for SVD amplitudes; then log, which appears only with maximise.
ZUI* createZUIPlotForData( TraceCollection* c, const char* name, int withButtons, int withSpectraButtons,
                           int withMaximise ) {
	if ( !c ) return nullptr;
	int id = collectionId( c );
	int dim3 = c->properties.getI( "dimensions", 0 ) == 3;
	ZUI* plot = make( name, dim3 ? "ZUIPlot3d" : "ZUIPlot", nullptr );
	if ( dim3 ) {
		plot->putS( "quadColor", "spectraBackColor" );
		plot->putS( "quadGridColor", "spectraGridColor" );
		plot->putS( "axesColor", "spectraAxesColor" );
		plot->putI( "plotLogZ", c->properties.getI( "logZ", 0 ) );
	} else {
		plot->putI( "boxZoom", 1 );
	}
	plotColours( plot );
	plot->putS( "layout_cellFill", "wh" );
	// Scaling and panning are allowed only on 2-D collections shown with buttons.
	int permit = withButtons && c->properties.getI( "dimensions", 0 ) == 2 ? 1 : 0;
	for ( const char* k : { "permitScaleX", "permitScaleY", "permitTransX", "permitTransY" } )
		plot->putI( k, permit );
	plot->putI( "plotLogX", c->properties.getI( "logX", 0 ) );
	plot->putD( "minLogscaleExponentX", -3.0 );
	// userid carries the collection id; handleVek_SpectraAnimate reads it back from 3-D plots.
	plot->putI( "userid", id );

	TraceCollection* rangeFrom = c;
	int right = 0;
	std::string base = name ? name : "";
	if ( withMaximise ) {
		// The plot becomes a container so it can hold the buttons as children.
		plot->container = 1;
		std::string bname = base + "Max";
		// The plot counts as maximised when projectOptions hold plot type 1 with this id; the
		// button then shows "<".
		int maximised = projectOptions.getI( "maximizePlotType", -1 ) == 1 &&
		                projectOptions.getI( "maximizePlotId", -1 ) == id;
		ZUI* b = smallButton( plot, bname.c_str(), maximised ? "<" : ">", 18, right );
		// One press queues two messages: the maximise toggle, and a click on this collection,
		// which handleVek_DataPlotClicked turns into a selection.
		b->putS( "sendMsg", ZTmpStr( "type=Vek_MaximizePlot plotType=1 id=%d buttonName=%s; "
		                             "type=Vek_DataPlotClicked repoId=%d",
		                             id, bname.c_str(), id ) );
	}
	if ( dim3 && c->properties.getI( "vsWavelength", 0 ) && withSpectraButtons ) {
		plot->container = 1;
		ZUI* anim = smallButton( plot, ( base + "Anim" ).c_str(), "Animate", 60, right );
		anim->putI( "toggle", 1 );
		anim->putI( "selected", c->properties.getI( "animate", 0 ) );
		anim->putI( c->properties.getI( "animate", 0 ) ? "sentSelectedMsg" : "sentUnselectedMsg", 1 );
		anim->putS( "sendMsgOnSelect", ZTmpStr( "type=Vek_SpectraAnimate tcId=%d val=1", id ) );
		anim->putS( "sendMsgOnUnselect", ZTmpStr( "type=Vek_SpectraAnimate tcId=%d val=0", id ) );
		// The residual switch exists only for reconstructed spectra that name their observed
		// spectra. The axes then come from the collection holding that observed trace, or from c
		// itself, with a warning, when none does.
		if ( c->properties.getI( "reconstructed", 0 ) && c->properties.has( "observedSpectraId" ) ) {
			std::string rname = base + "Resid";
			ZUI* r = smallButton( plot, rname.c_str(),
			                      c->properties.getI( "displayResidual", 0 ) ? " Residual " : "Reconstructed",
			                      90, right );
			r->putS( "sendMsg",
			         ZTmpStr( "type=Vek_PlotSpectraResidual tcId=%d buttonName=%s", id, rname.c_str() ) );
			TraceCollection* observed =
			    collectionHoldingTrace( c->properties.getI( "observedSpectraId", -1 ) );
			if ( observed )
				rangeFrom = observed;
			else
				trace( "WARNING: reference observed spectra not found for residual display\n" );
		}
		std::string vname = base + "View";
		ZUI* v =
		    smallButton( plot, vname.c_str(), plot3dViewModeText( plot->getI( "viewmode", 0 ) ), 60, right );
		// The plot's address travels as an integer. The handler acts only if livePlotAt matches it
		// to a current repository plot.
		v->putS( "sendMsg", ZTmpStr( "type=Vek_Plot3DViewMode zuiplot=%ld buttonName=%s",
		                             (long)(intptr_t)plot, vname.c_str() ) );
	} else if ( withButtons && c->properties.getI( "spectralAmplitudesSVD", 0 ) ) {
		plot->container = 1;
		std::string sname = base + "SV";
		ZUI* s = smallButton( plot, sname.c_str(),
		                      c->properties.getI( "plotSingularValueScale", 0 ) ? "SV Scale" : "Unscaled", 70,
		                      right );
		s->putS( "sendMsg", ZTmpStr( "type=Vek_PlotSVScaleMode tcId=%d buttonName=%s", id, sname.c_str() ) );
	}
	if ( withMaximise ) {
		std::string lname = base + "Log";
		ZUI* l = smallButton( plot, lname.c_str(), "log", 30, right );
		l->putI( "toggle", 1 );
		// The log switch starts from the collection's logZ (3-D) or logX. dim3 in the message
		// tells the handler which key to store.
		int on = c->properties.getI( dim3 ? "logZ" : "logX", 0 );
		l->putI( "selected", on );
		l->putI( on ? "sentSelectedMsg" : "sentUnselectedMsg", 1 );
		l->putS( "sendMsgOnSelect", ZTmpStr( "type=Vek_PlotDataLog plotLog=1 plotName=%s tcId=%d dim3=%d",
		                                     base.c_str(), id, dim3 ) );
		l->putS( "sendMsgOnUnselect", ZTmpStr( "type=Vek_PlotDataLog plotLog=0 plotName=%s tcId=%d dim3=%d",
		                                       base.c_str(), id, dim3 ) );
	}
	// Extents are set last, once rangeFrom is settled.
	setPlotDimsFromData( plot, c, rangeFrom );
	return plot;
}

// A plot of one trace, scaled to its own bounds. Only panning is optional; box zoom and right-drag
// are on. An empty trace keeps 0..1 before widening.
ZUI* createZUIPlotForData( KineticTrace* t, const char* name, int permitTranslate ) {
	if ( !t ) return nullptr;
	ZUI* plot = make( name, "ZUIPlot", nullptr );
	plotColours( plot );
	double a0 = 0, a1 = 1, b0 = 0, b1 = 1;
	if ( t->cols > 0 ) t->getBounds( a0, a1, b0, b1, 1 );
	widen( a0, a1 );
	widen( b0, b1 );
	plot->putD( "x0", a0 );
	plot->putD( "x1", a1 );
	plot->putD( "y0", b0 );
	plot->putD( "y1", b1 );
	plot->putF( "scaleX", 1 );
	plot->putF( "scaleY", 1 );
	plot->putI( "permitScaleX", 0 );
	plot->putI( "permitScaleY", 0 );
	plot->putI( "permitTransX", permitTranslate );
	plot->putI( "permitTransY", permitTranslate );
	plot->putI( "boxZoom", 1 );
	plot->putI( "dragOnRClick", 1 );
	plot->putI( "plotLogX", t->properties.getI( "logX", 0 ) );
	plot->putD( "minLogscaleExponentX", -3.0 );
	return plot;
}

std::string dataLegendText( TraceCollection* c ) {
	if ( !c ) return "";
	// lo and hi collect the fewest and most columns over the traces found; lo falls back to 0 when
	// none is found. Example: traces of 50 and 200 columns read "(d=50,200)".
	int lo = 1000000, hi = 0, n = 0;
	for ( int i = 0; i < c->traceIds.count; i++ ) {
		KineticTrace* t = repoTraceById( c->traceIds.items[i] );
		if ( !t ) continue;
		n++;
		lo = t->cols < lo ? t->cols : lo;
		hi = t->cols > hi ? t->cols : hi;
	}
	if ( !n ) lo = 0;
	// The info text is the collection's "optime", else its "source", else "No info.".
	std::string info = c->properties.has( "optime" )   ? c->properties.getS( "optime", "" )
	                   : c->properties.has( "source" ) ? c->properties.getS( "source", "" )
	                                                   : "No info.";
	// A time text ends with a line break, which the legend (wrapped in its
	// frame) would take for the end of a line.
	info = ZUI::lineAsDrawn( info.c_str() );
	// With one or no trace id only the largest count is shown; an empty collection shows "(d=0)".
	if ( c->traceIds.count <= 1 )
		return std::string( "[Data] " ) + info + " (d=" + std::to_string( hi ) + ")";
	return std::string( "[Data] " ) + info + " (d=" + std::to_string( lo ) + "," + std::to_string( hi ) + ")";
}

void updateDataLegend( TraceCollection* c ) {
	if ( !c ) return;
	// Nothing happens until createDataPlotUI has made the label.
	ZUI* label = ZUI::zuiFindByName( ZTmpStr( "Vek_DataPlotLabel%d", collectionId( c ) ) );
	if ( !label ) return;
	// The collection's texts go on the widget directly, never through a message text.
	label->putS( "text", dataLegendText( c ).c_str() );
	label->dirty();
}

ZUI* createDataPlotUI( TraceCollection* c ) {
	// An empty collection gets no panel, and null is returned.
	if ( !c || !c->traceIds.count ) return nullptr;
	int id = collectionId( c );
	// The panel is hidden while the chiscape is shown, or when the collection's "plot" flag is
	// off. For collections that flag defaults to 0, unlike the trace default of 1 in tracePlotted.
	ZUI* panel = make( ZTmpStr( "Vek_DataPlotPanel%d", id ), "ZUIPanel", nullptr );
	panel->putS( "group", "Vek_DataPlotPanels" );
	panel->putI( "panelColor", -1061109505 );
	panel->putI( "panelFrame", 0 );
	for ( const char* k : { "layout_indentL", "layout_indentT", "layout_indentR", "layout_indentB" } )
		panel->putI( k, 5 );
	panel->layoutManual = 1;
	panel->putI( "layoutManual", 1 );
	panel->putS( "layout", "pack" );
	panel->putI( "pack_fillOpposite", 1 );
	panel->putI( "pack_fillLast", 1 );
	panel->putI( "hidden", bDisplayChiscape || !c->properties.getI( "plot", 0 ) );

	// The nesting is: outer panel, framed panel (coloured by "highlight"), then a header holding
	// the legend above the plot, which fills the rest.
	ZUI* frame = make( nullptr, "ZUIPanel", panel );
	frame->putS( "panelColor",
	             c->properties.getI( "highlight", 0 ) ? "dataFrameSelected" : "dataFrameNormal" );
	frame->putI( "panelFrame", 3 );
	for ( const char* k : { "layout_indentL", "layout_indentT", "layout_indentR", "layout_indentB" } )
		frame->putI( k, 10 );
	frame->putS( "layout_cellFill", "wh" );
	frame->putS( "layout", "pack" );
	frame->putS( "pack_side", "b" );
	frame->putI( "pack_fillOpposite", 1 );
	frame->putI( "pack_fillLast", 1 );

	ZUI* header = make( nullptr, "ZUIPanel", frame );
	header->putI( "panelColor", 0 );
	header->putS( "layout", "pack" );
	header->putS( "pack_side", "t" );
	header->putI( "layout_indentT", 5 );
	header->putS( "layout_cellFill", "w" ); // the legend wraps in the frame's width, not its own
	ZUI* label = make( ZTmpStr( "Vek_DataPlotLabel%d", id ), "ZUIText", header );
	label->putS( "font", "subheader" );
	label->putS( "layout_cellAlign", "w" );
	// The legend (the collection's time and source) wraps in a narrow plot.
	label->putI( "wordWrap", 1 );
	label->putS( "layout_cellFill", "w" );

	std::string name = (const char*)ZTmpStr( "Vek_DataPlot%d", id );
	// Spectra buttons only for collections plotted against wavelength.
	ZUI* plot = createZUIPlotForData( c, name.c_str(), 1, c->properties.getI( "vsWavelength", 0 ), 1 );
	plot->putS( "group", "Vek_DataPlots" );
	int dim3 = c->properties.getI( "dimensions", 0 ) == 3;
	// The drawing callback matches the plot class chosen in createZUIPlotForData.
	plot->putP( "unrangedCallback", dim3 ? (void*)dataPlot3dCallback : (void*)dataPlotCallback );
	plot->putS( "sendMsgOnLClick", ZTmpStr( "type=Vek_DataPlotClicked left=1 repoId=%d", id ) );
	plot->putS( "sendMsgOnRClick", ZTmpStr( "type=Vek_DataPlotClicked right=1 repoId=%d", id ) );
	plot->attachTo( frame );

	// Queues a request to order the floating model view above the new panel. It is a queued
	// message, so it takes effect after the panel is built.
	zMsgQueue( "type=ZUIOrderAbove toMove=Vek_ModelViewCS reference=Vek_DataPlotPanel%d", id );
	// The legend is filled only now, because updateDataLegend finds the label by name.
	updateDataLegend( c );
	return panel;
}

// ================================================================ drawing

namespace {

// Saves enable, colour-buffer, point, line and current-colour state and turns on blending and
// smoothing. The destructor restores it, so a callback leaves GL as it found it on every return
// after construction.
struct GLState {
	GLState() {
		glPushAttrib( GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_POINT_BIT | GL_LINE_BIT | GL_CURRENT_BIT );
		glEnable( GL_BLEND );
		glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
		glEnable( GL_POINT_SMOOTH );
		glEnable( GL_LINE_SMOOTH );
	}
	~GLState() { glPopAttrib(); }
};

void colour( int index, int alpha ) {
	// Palette colour by index, with the given alpha.
	const unsigned char* c = getPlotColorPtr( index, 0 );
	glColor4ub( c[0], c[1], c[2], (GLubyte)alpha );
}

double xOf( double t, int logX ) {
	if ( !logX ) return t;
	// On a log axis, non-positive times are drawn at exponent -3, the default least exponent the
	// plots are given.
	return t > 0 ? log10( t ) : -3.0;
}

// The repository fit's experiment drawn over trace t: the first experiment
// of repoSystem whose first observable's data reference names the trace.
KineticExperiment* repoFitExperimentFor( int traceId, double& offset ) {
	// Every mixstep of every repoSystem experiment is searched, but only its first data reference.
	// offset moves fit times onto the data's clock. Example: dataStartTime 5 with mixstep start 2
	// gives offset 3.
	for ( int i = 0; i < repoSystem.experiments.count; i++ ) {
		KineticExperiment* e = repoSystem.experiments.items[i];
		for ( int m = 0; m < e->mixstepCount; m++ ) {
			ZTLPVec<KineticExperiment::Mixstep::MixstepDataRef>& refs = e->mixsteps[m].dataRefs;
			if ( refs.count < 1 || !refs.items[0] || refs.items[0]->dataId != traceId ) continue;
			double start, end, dilution;
			e->mixstepInfo( m, start, end, dilution );
			offset = refs.items[0]->dataStartTime - start;
			return e;
		}
	}
	return nullptr;
}

void drawRepoFit( int traceId, int logX ) {
	double offset = 0;
	KineticExperiment* e = repoFitExperimentFor( traceId, offset );
	if ( !e ) return;
	// The experiment's trace lock is held while the evaluation trace is read; the first non-null
	// of the fit-observable slots is used.
	PMutexLock lock( e->tracesLock );
	KineticTrace* ev = nullptr;
	for ( int j = 0; j < FDC_FITOBSERVABLES_MAX && !ev; j++ )
		ev = e->fitContext.evalTrace[j];
	if ( !ev || ev->rows < 1 || ev->cols < 1 ) return;
	// The curve is drawn stippled while the repository fit runs.
	int dotted = repoFit.isFitting;
	glPushAttrib( GL_LINE_BIT | GL_ENABLE_BIT );
	if ( dotted ) {
		glEnable( GL_LINE_STIPPLE );
		glLineStipple( 1, 0x3333 );
	}
	unsigned fit = expFitCurveColour();
	// The fit colour is unpacked as red, green, blue and alpha bytes from high to low.
	glColor4ub( fit >> 24, ( fit >> 16 ) & 255, ( fit >> 8 ) & 255, fit & 255 );
	glLineWidth( 2 );
	glBegin( GL_LINE_STRIP );
	for ( int c = 0; c < ev->cols; c++ )
		glVertex2d( xOf( ev->time[c] + offset, logX ), ev->data[(size_t)c * ev->rows] );
	glEnd();
	// Line state is popped before the point pass, so the points are not stippled. The point size
	// of 1 stays until the caller's GLState pops it.
	glPopAttrib();
	glPointSize( 1 );
	glBegin( GL_POINTS );
	for ( int c = 0; c < ev->cols; c++ )
		glVertex2d( xOf( ev->time[c] + offset, logX ), ev->data[(size_t)c * ev->rows] );
	glEnd();
}

} // namespace

// For each plotted trace, in order: a highlight halo, then each row's lines (if enabled) and
// points, then the repository fit. The fit-time window is drawn last.
void dataPlotCallback( int id ) {
	TraceCollection* c = repoCollectionById( id );
	if ( !c ) return;
	GLState state;
	int svd = isSvd( c );
	int n = c->traceIds.count;
	int svScale = c->properties.getI( "plotSingularValueScale", 0 );
	int logX = c->properties.getI( "logX", 0 );
	int highlight = c->properties.getI( "highlightTraceId", -1 );
	for ( int i = 0; i < n; i++ ) {
		KineticTrace* t = repoTraceById( c->traceIds.items[i] );
		if ( !tracePlotted( t ) || t->cols < 1 ) continue;
		// The colour follows "obsIndex", defaulting to the trace's place in the list; SVD
		// collections shift it by the trace count.
		int colourIndex = t->properties.getI( "obsIndex", i ) + ( svd ? n : 0 );
		double f = svScale ? t->properties.getD( "singularValue", 1.0 ) : 1.0;
		float size = dataPlotPointSize( t->cols );
		int tid = t->properties.getI( "id", -1 );
		// The highlighted trace is first drawn in white points 3 pixels larger, so the coloured
		// points drawn over them leave a white ring.
		if ( tid == highlight ) {
			glColor4ub( 255, 255, 255, 255 );
			glPointSize( size + 3 );
			glBegin( GL_POINTS );
			for ( int r = 0; r < t->rows; r++ )
				for ( int k = 0; k < t->cols; k++ )
					glVertex2d( xOf( t->time[k], logX ), f * t->data[(size_t)k * t->rows + r] );
			glEnd();
		}
		for ( int r = 0; r < t->rows; r++ ) {
			// Traces with several rows colour each row by its index; single-row traces use
			// colourIndex.
			colour( t->rows > 1 ? r : colourIndex, 220 );
			if ( Vek_plotDataLines ) {
				glLineWidth( 2 );
				glBegin( GL_LINE_STRIP );
				for ( int k = 0; k < t->cols; k++ )
					glVertex2d( xOf( t->time[k], logX ), f * t->data[(size_t)k * t->rows + r] );
				glEnd();
			}
			glPointSize( size );
			glBegin( GL_POINTS );
			for ( int k = 0; k < t->cols; k++ )
				glVertex2d( xOf( t->time[k], logX ), f * t->data[(size_t)k * t->rows + r] );
			glEnd();
		}
		drawRepoFit( tid, logX );
	}
	// A missing fitTimeBegin counts as 0. Example: traces ending at 10 and 12 with no fitTimeEnd
	// give end 12; with no non-empty trace, end equals begin.
	if ( c->properties.has( "fitTimeBegin" ) || c->properties.has( "fitTimeEnd" ) ) {
		// Without an end of its own the window ends where the fit's does: at
		// the last time of the collection's traces, at any unit of time.
		double begin = c->properties.getD( "fitTimeBegin", 0.0 ), end = -HUGE_VAL;
		if ( c->properties.has( "fitTimeEnd" ) ) {
			end = c->properties.getD( "fitTimeEnd", 0.0 );
		} else {
			for ( int i = 0; i < c->traceIds.count; i++ ) {
				KineticTrace* t = repoTraceById( c->traceIds.items[i] );
				if ( t && t->cols > 0 && t->time[t->cols - 1] > end ) end = t->time[t->cols - 1];
			}
			if ( end == -HUGE_VAL ) end = begin;
		}
		ZUI* plot = plotOf( id );
		// The window's height is twice the larger absolute y bound, or 1 without a plot.
		double h =
		    plot ? 2.0 * fmax( fabs( plot->getD( "y0", -1.0 ) ), fabs( plot->getD( "y1", 1.0 ) ) ) : 1.0;
		drawPlotHilight( &begin, &end, h, logX, 0 );
	}
}

// Each column of a trace is drawn as points (time, value, row coordinate). An animated wavelength
// plot draws only the current frame's column.
void dataPlot3dCallback( int id ) {
	TraceCollection* c = repoCollectionById( id );
	if ( !c ) return;
	ZUI* plot = plotOf( id );
	ZUIPlot3d* p3 = dynamic_cast<ZUIPlot3d*>( plot );
	GLState state;
	int animate = c->properties.getI( "animate", 0 );
	int frozen = p3 ? p3->getI( "freezeAnim", 0 ) : 0;
	int frame = p3 ? p3->getI( "frameIndex", 0 ) : 0;
	int wavelength = c->properties.getI( "vsWavelength", 0 );
	int logZ = c->properties.getI( "logZ", 0 );
	int residual = c->properties.getI( "displayResidual", 0 ) && c->properties.getI( "reconstructed", 0 );
	KineticTrace* observed =
	    residual ? repoTraceById( c->properties.getI( "observedSpectraId", -1 ) ) : nullptr;
	double x0 = c->properties.getD( "x0", 0.0 ), x1 = c->properties.getD( "x1", 1.0 );
	double xspan = x1 - x0;
	for ( int i = 0; i < c->traceIds.count; i++ ) {
		KineticTrace* t = repoTraceById( c->traceIds.items[i] );
		if ( !tracePlotted( t ) || t->cols < 1 ) continue;
		glPointSize( dataPlotPointSize( (long long)t->rows * t->cols ) );
		int k0 = 0, k1 = t->cols;
		if ( wavelength && animate ) {
			// The frame is clamped to the trace. Example: frame 40 of 30 columns draws column 29.
			int f = frame < 0 ? 0 : frame >= t->cols ? t->cols - 1 : frame;
			k0 = f, k1 = f + 1;
		}
		// The observed values are subtracted only when the observed trace has the same shape;
		// otherwise the raw values are drawn.
		int useObserved = observed && observed->rows == t->rows && observed->cols == t->cols;
		// One column at a time from arrays: half a million points a frame
		// stay within what a software renderer draws smoothly.
		glDisable( GL_POINT_SMOOTH ); // dense spectra: square points draw far quicker
		// The buffer is static and reused across traces and calls. The vertex pointer is set after
		// the resize, because the resize may move the data.
		static std::vector<float> xyz;
		xyz.resize( (size_t)t->rows * 3 );
		double z0 = 0;
		glEnableClientState( GL_VERTEX_ARRAY );
		glVertexPointer( 3, GL_FLOAT, 0, xyz.data() );
		for ( int k = k0; k < k1; k++ ) {
			if ( wavelength ) {
				FVec3 rgb;
				// place runs from 0 at x1 to 1 at x0, using the extents setPlotDimsFromData stored
				// on the collection. A zero span gives 0.
				float place = xspan != 0 ? (float)( ( x1 - t->time[k] ) / xspan ) : 0.f;
				getSpectralRGB( place, rgb, 0, 0, 0, 1 );
				glColor4f( rgb.x, rgb.y, rgb.z, 220.f / 255.f );
			} else {
				colour( k, 220 );
			}
			for ( int r = 0; r < t->rows; r++ ) {
				double v = t->data[(size_t)k * t->rows + r];
				if ( useObserved ) v -= observed->data[(size_t)k * observed->rows + r];
				z0 = t->rowCoords ? t->rowCoords[r] : (double)r;
				// On a log z axis, non-positive row coordinates are drawn at 0.
				if ( logZ ) z0 = z0 > 0 ? log10( z0 ) : 0.0;
				xyz[(size_t)r * 3] = (float)t->time[k];
				xyz[(size_t)r * 3 + 1] = (float)v;
				xyz[(size_t)r * 3 + 2] = (float)z0;
			}
			glDrawArrays( GL_POINTS, 0, t->rows );
		}
		glDisableClientState( GL_VERTEX_ARRAY );
		// The animation steps only while the collection animates and the plot is not frozen.
		if ( p3 && animate && !frozen ) p3->stepAnimation( 1 );
	}
	// A running animation draws its next frame in the next update.
	if ( p3 && animate && !frozen ) p3->dirty();
}

void dataPlotTinyTraceCallback( int traceId ) {
	KineticTrace* t = repoTraceById( traceId );
	if ( !t || t->cols < 1 ) return;
	// An icon of 30 pixels shows no more than a few thousand points.
	long long total = (long long)t->rows * t->cols;
	// Example: 10,000 points give stride 10000 / 4000 + 1 = 3, so every third point is drawn. The
	// counter i runs on across rows, so the stride carries over row boundaries.
	int stride = total > 4000 ? (int)( total / 4000 ) + 1 : 1;
	glPointSize( 1 );
	glBegin( GL_POINTS );
	long long i = 0;
	for ( int r = 0; r < t->rows; r++ )
		for ( int k = 0; k < t->cols; k++, i++ )
			if ( i % stride == 0 ) glVertex2d( t->time[k], t->data[(size_t)k * t->rows + r] );
	glEnd();
}

// A traceId of 0xFFFF takes every trace. Any other value takes only ids whose low 16 bits equal
// it, which is all the userid packing keeps. The range is the union of the matching traces'
// bounds.
ZUI* createDataPlotIcon( TraceCollection* c, int traceId ) {
	if ( !c ) return nullptr;
	ZUI* z = make( nullptr, "ZUIPlot", nullptr );
	plotColours( z );
	double a0 = 0, a1 = 1, b0 = 0, b1 = 1;
	int any = 0;
	for ( int i = 0; i < c->traceIds.count; i++ ) {
		int id = c->traceIds.items[i];
		if ( traceId != 0xFFFF && ( id & 0xFFFF ) != traceId ) continue;
		KineticTrace* t = repoTraceById( id );
		if ( !t || t->cols < 1 ) continue;
		double p0, p1, q0, q1;
		t->getBounds( p0, p1, q0, q1, 1 );
		a0 = any ? fmin( a0, p0 ) : p0, a1 = any ? fmax( a1, p1 ) : p1;
		b0 = any ? fmin( b0, q0 ) : q0, b1 = any ? fmax( b1, q1 ) : q1;
		any = 1;
	}
	widen( a0, a1 );
	widen( b0, b1 );
	z->putD( "x0", a0 );
	z->putD( "x1", a1 );
	z->putD( "y0", b0 );
	z->putD( "y1", b1 );
	for ( const char* k : { "permitScaleX", "permitScaleY", "permitTransX", "permitTransY" } )
		z->putI( k, 0 );
	z->putI( "layout_forceW", 30 );
	z->putI( "layout_forceH", 30 );
	z->putS( "layout_cellAlign", "e" );
	z->putI( "isIconic", 1 );
	z->putI( "skipGrid", 1 );
	// The tiny callback unpacks this userid back into collection and trace filter.
	z->putI( "userid", dataPlotTinyUserid( collectionId( c ), traceId ) );
	z->putP( "unrangedCallback", (void*)dataPlotTinyCallback );
	return z;
}

// Same colour choice as dataPlotCallback at full alpha. Traces are drawn whatever their "plot"
// flag.
void dataPlotTinyCallback( int userid ) {
	int cid, tid;
	dataPlotTinyUseridSplit( userid, cid, tid );
	TraceCollection* c = repoCollectionById( cid );
	if ( !c ) return;
	int n = c->traceIds.count, svd = isSvd( c );
	for ( int i = 0; i < n; i++ ) {
		int id = c->traceIds.items[i];
		if ( tid != 0xFFFF && ( id & 0xFFFF ) != tid ) continue;
		KineticTrace* t = repoTraceById( id );
		if ( !t ) continue;
		colour( t->properties.getI( "obsIndex", i ) + ( svd ? n : 0 ), 255 );
		dataPlotTinyTraceCallback( id );
	}
}

// ================================================================ visibility and animation

namespace {

// A missing widget counts as not selected.
int selectedWidget( const char* name ) {
	ZUI* z = ZUI::zuiFindByName( name );
	return z ? z->getI( "selected", 0 ) : 0;
}

} // namespace

// In single-data mode only highlighted collections show, otherwise those with "plot" set. The
// repository switch must be on and not overridden by the single experiment editor, and the
// chiscape hides everything. Example: a maximised plot of type 2 hides every repository panel.
// Returns the number shown.
int dataPlotsUpdateVisibility() {
	int single = selectedWidget( "plotSingleData" );
	int repoShown = selectedWidget( "toggleDataRepository" ) &&
	                !( selectedWidget( "plotSingleExp" ) && selectedWidget( "toggleExperimentEditor" ) );
	int maxId = projectOptions.getI( "maximizePlotId", -1 );
	int maxType = projectOptions.getI( "maximizePlotType", -1 );
	int shown = 0;
	for ( int i = 0; i < projectData.collections.count; i++ ) {
		TraceCollection* c = projectData.collections.items[i];
		int id = collectionId( c );
		ZUI* panel = ZUI::zuiFindByName( ZTmpStr( "Vek_DataPlotPanel%d", id ) );
		if ( !panel ) continue;
		int selected = c->properties.getI( "highlight", 0 );
		int visible = single ? selected : c->properties.getI( "plot", 0 ) != 0;
		visible = visible && repoShown && !bDisplayChiscape;
		if ( maxId >= 0 ) visible = visible && maxType == 1 && maxId == id;
		// Only panels whose state changes are touched and redrawn.
		if ( panel->hidden != !visible ) {
			panel->putI( "hidden", !visible );
			panel->dirty();
		}
		shown += visible;
	}
	return shown;
}

int updateAnimationState() {
	int any = 0;
	// gAnimating is nonzero exactly when some collection animates.
	for ( int i = 0; i < projectData.collections.count; i++ )
		any |= projectData.collections.items[i]->properties.getI( "animate", 0 ) != 0;
	gAnimating = any;
	return any;
}

// Sends each other listed 3-D plot its own copy of the message. animSync marks it as forwarded,
// and the cleared "__used__" keeps the original's consumed mark from carrying over.
void plot3dAnimCallback( ZUIPlot3d* plot, ZHashTable* msg ) {
	if ( !Vek_spectraSyncAnim || !msg ) return;
	for ( const std::string& name : plot3dList ) {
		ZUI* other = ZUI::zuiFindByName( name.c_str() );
		if ( !other || other == plot ) continue;
		ZHashTable copy( 16 );
		copy.copyFrom( *msg );
		copy.putI( "animSync", 1 );
		copy.putS( "__used__", nullptr );
		other->handleMsg( &copy );
	}
}

// ================================================================ message handlers

namespace {

// A missing key gives null silently; an id naming no collection gives null and a trace line.
TraceCollection* collectionFromMessage( ZHashTable* msg, const char* key ) {
	if ( !msg->has( key ) ) return nullptr;
	int id = msg->getI( key, -1 );
	TraceCollection* c = repoCollectionById( id );
	if ( !c ) trace( "%s: no collection of id %d; ignored\n", msg->getS( "type", "" ), id );
	return c;
}

void setButtonText( ZHashTable* msg, const char* text ) {
	const char* button = msg->getS( "buttonName", nullptr );
	// The button text changes through a queued message; an absent or empty name is skipped.
	if ( button && *button ) zMsgQueueSet( button, "text", text );
}

// The repository plot at an address, or null: only live plot widgets of
// existing collections count.
ZUI* livePlotAt( long long address ) {
	// An address that matches no current repository plot gives null and is never used as a
	// pointer.
	if ( !address ) return nullptr;
	for ( int i = 0; i < projectData.collections.count; i++ ) {
		ZUI* p = plotOf( collectionId( projectData.collections.items[i] ) );
		if ( p && (long long)(intptr_t)p == address ) return p;
	}
	return nullptr;
}

void handleVek_Plot3DViewMode( ZHashTable* msg ) {
	ZUI* plot = livePlotAt( msg->getL( "zuiplot", 0 ) );
	if ( !plot || !dynamic_cast<ZUIPlot3d*>( plot ) ) {
		trace( "Vek_Plot3DViewMode: zuiplot names no repository plot; ignored\n" );
		return;
	}
	// The mode cycles 0, 1, 2, 0. The plot is reset by a queued message addressed by name.
	int mode = ( plot->getI( "viewmode", 0 ) + 1 ) % 3;
	plot->putI( "viewmode", mode );
	setButtonText( msg, plot3dViewModeText( mode ) );
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "ZUIPlot_Reset" );
	m->putS( "toZUI", plot->name );
	zMsgQueue( m );
}

void handleVek_PlotSVScaleMode( ZHashTable* msg ) {
	TraceCollection* c = collectionFromMessage( msg, "tcId" );
	if ( !c ) return;
	// setPlotDimsFromData multiplies by "singularValue" when scaling is on, so the switch queues
	// an autoscale of the collection.
	int on = !c->properties.getI( "plotSingularValueScale", 0 );
	projectStoreI( c->properties, "plotSingularValueScale", on, 0 );
	setButtonText( msg, on ? "SV Scale" : "Unscaled" );
	zMsgQueue( "type=Vek_RepoAutoscale tcId=%d", collectionId( c ) );
}

void handleVek_PlotSpectraResidual( ZHashTable* msg ) {
	TraceCollection* c = collectionFromMessage( msg, "tcId" );
	if ( !c ) return;
	// Only a redraw is needed: dataPlot3dCallback reads "displayResidual" on every frame.
	int on = !c->properties.getI( "displayResidual", 0 );
	projectStoreI( c->properties, "displayResidual", on, 0 );
	setButtonText( msg, on ? " Residual " : "Reconstructed" );
	if ( ZUI* p = plotOf( collectionId( c ) ) ) p->dirty();
}

void handleVek_PlotDataLog( ZHashTable* msg ) {
	TraceCollection* c = collectionFromMessage( msg, "tcId" );
	if ( !c ) return;
	// The state comes from the message rather than being toggled, so each of the button's select
	// and unselect messages sets a definite state.
	int on = msg->getI( "plotLog", 0 ) ? 1 : 0;
	int dim3 = msg->getI( "dim3", 0 ) ? 1 : 0;
	projectStoreI( c->properties, dim3 ? "logZ" : "logX", on, 0 );
	ZUI* plot = plotOf( collectionId( c ) );
	if ( !plot ) return;
	plot->putI( dim3 ? "plotLogZ" : "plotLogX", on );
	plot->dirty();
}

KineticExperiment* experimentById( int id ) {
	for ( int i = 0; i < kSystem.experiments.count; i++ )
		if ( kSystem.experiments.items[i]->id == id ) return kSystem.experiments.items[i];
	return nullptr;
}

void handleVek_DataPlotClicked( ZHashTable* msg ) {
	KineticExperiment* e = nullptr;
	TraceCollection* c = nullptr;
	// The click targets an experiment when "expId" is present, otherwise a repository collection.
	// Shift sets the fit window, and shift with ctrl clears it; a plain click selects the target.
	if ( msg->has( "expId" ) ) {
		e = experimentById( msg->getI( "expId", -1 ) );
		if ( !e ) {
			trace( "Vek_DataPlotClicked: no experiment of id %d; ignored\n", msg->getI( "expId", -1 ) );
			return;
		}
	} else {
		c = collectionFromMessage( msg, "repoId" );
		if ( !c ) return;
	}
	if ( msg->getI( "shift", 0 ) ) {
		ZHashTable& p = e ? e->properties : c->properties;
		ZUI* plot = e ? ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPlot%d", e->getExperimentIndex() ) )
		              : plotOf( collectionId( c ) );
		// The window of the fit is saved with the project.
		if ( msg->getI( "ctrl", 0 ) ) {
			// The project is marked changed only when there was a window to remove.
			if ( p.has( "fitTimeBegin" ) || p.has( "fitTimeEnd" ) ) projectMarkChanged();
			p.putS( "fitTimeBegin", nullptr );
			p.putS( "fitTimeEnd", nullptr );
		} else {
			double origin = 0;
			if ( e ) {
				int s = e->properties.getI( "mixstepSelected", 0 );
				// A selected mixstep out of range leaves the origin at 0.
				if ( s >= 0 && s < e->mixstepCount ) {
					double start, end, dilution;
					e->mixstepInfo( s, start, end, dilution );
					origin = start;
				}
			}
			double x = msg->getD( "x", 0.0 );
			// On a log plot x is an exponent. Example: x = -1 gives 0.1, plus a mixstep start of 2
			// gives 2.1.
			if ( plot && plot->getI( "plotLogX", 0 ) ) x = pow( 10.0, x );
			// A left click sets the beginning; any other shift-click sets the end.
			projectStoreD( p, msg->getI( "left", 0 ) ? "fitTimeBegin" : "fitTimeEnd", x + origin, NAN );
		}
		if ( e ) e->updateSeriesFromMaster();
		if ( plot ) {
			ZHashTable* m = new ZHashTable( 8 );
			m->putS( "type", "ZUIDirty" );
			m->putS( "toZUI", plot->name );
			zMsgQueue( m );
		}
		// Marks the message consumed.
		msg->putS( "__used__", "1" );
		return;
	}
	if ( e ) {
		ZUI* tab = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentTabButton%d", e->getExperimentIndex() ) );
		if ( tab ) {
			tab->putI( "selected", 1 );
			// Setting "selected" directly sends nothing, so the tab's select message is queued by
			// hand. "%s" keeps any percent sign in that text from being read as a format.
			if ( const char* s = tab->getS( "sendMsgOnSelect", nullptr ) ) {
				std::string text = s;
				zMsgQueue( "%s", text.c_str() );
			}
		}
	} else {
		setSelectedCollection( c, 1 );
	}
}

void handleVek_SpectraAnimate( ZHashTable* msg ) {
	TraceCollection* c = collectionFromMessage( msg, "tcId" );
	if ( !c ) return;
	// After storing the flag on this collection, sync mode copies it to the collections of every
	// listed 3-D plot, found through their userid.
	int val = msg->getI( "val", 0 ) ? 1 : 0;
	c->properties.putI( "animate", val );
	if ( Vek_spectraSyncAnim ) {
		for ( const std::string& name : plot3dList ) {
			ZUI* p = ZUI::zuiFindByName( name.c_str() );
			if ( !p ) continue;
			TraceCollection* other = repoCollectionById( p->getI( "userid", -1 ) );
			if ( other ) other->properties.putI( "animate", val );
		}
	}
	updateAnimationState();
	if ( val ) gAnimating = 1;
}

// Static registration ties each message type to its handler when the program loads.
ZMsgRegister registerViewMode( "Vek_Plot3DViewMode", handleVek_Plot3DViewMode );
ZMsgRegister registerSvScale( "Vek_PlotSVScaleMode", handleVek_PlotSVScaleMode );
ZMsgRegister registerResidual( "Vek_PlotSpectraResidual", handleVek_PlotSpectraResidual );
ZMsgRegister registerDataLog( "Vek_PlotDataLog", handleVek_PlotDataLog );
ZMsgRegister registerClicked( "Vek_DataPlotClicked", handleVek_DataPlotClicked );
ZMsgRegister registerAnimate( "Vek_SpectraAnimate", handleVek_SpectraAnimate );

} // namespace
