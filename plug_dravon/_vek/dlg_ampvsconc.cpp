// dlg_ampvsconc: the amplitude and rate against concentration dialogs (see
// dlg_ampvsconc.h).
//
// Sections: the two kinds; filling the table; rescaling; drawing; the
// dialog; the messages.
#include "dlg_ampvsconc.h"

#include "_vek.h"
#include "_vek_project.h"
#include "view_datalist.h"
#include "vek_msgbox.h"
#include "wexutil.h"
#include "zmsg.h"
#include "ztime.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_plot.h"

#include <GL/gl.h>
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

// ================================================================ the two kinds

namespace {

// What tells the two dialogs apart.
struct VsConcNames {
	const char* dialog;   // the dialog panel
	const char* title;    // its title text
	const char* plot;     // the plot widget
	const char* axis;     // the x-axis label text
	const char* toggle;   // the curve toggles, "%s%d" with 1 .. 3
	const char* titleFmt; // the dialog's title
	const char* printed;  // the line printed when a curve is toggled
	const char* optime;   // the repository collection's operation
	const char* traceFmt; // the repository traces' names
};

const VsConcNames kNames[2] = {
    { "ampvekPlotDialog", "ampplotDialogTitle", "ampdialogPlotControl", "ampxAxisLabel", "amprvc",
      "Amplitude vs %s", "setting plot for amp %d to %d\n", "Experiment %d: Amplitude vs Concentration",
      "Amp%d" },
    { "vekPlotDialog", "plotDialogTitle", "dialogPlotControl", "xAxisLabel", "rvc", "Rate vs %s",
      "setting plot for rate %d to %d\n", "Experiment %d: Rate vs Concentration", "Rate%d" },
};

VsConcTable gTables[2];

} // namespace

VsConcTable& vsConcTable( int kind ) {
	return gTables[kind == VSCONC_RATE ? 1 : 0];
}

// ================================================================ filling the table

// Whether a varied parameter of a member's fit is one of the kind's curves.
static int collects( int kind, const ParamInfo* p, int funcType ) {
	// An amplitude is a parameter named "A" followed by a digit: "A1" and "A12" count, "Alpha"
	// does not. The cast keeps isdigit defined for bytes above 127.
	if ( kind == VSCONC_AMP ) return p->name[0] == 'A' && isdigit( (unsigned char)p->name[1] );
	// A rate is a parameter of type 1. Under fit function type 9, the parameter named "a1" also
	// counts.
	return p->type == 1 || ( funcType == 9 && !strcmp( p->name, "a1" ) );
}

// A NaN x on either side makes both tests false, so the pair compares as equal.
int rateVsConcCoordCompare( const VsConcPoint& a, const VsConcPoint& b ) {
	double d = a.x - b.x;
	return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// The table is cleared first, so a missing fit, system or experiment leaves it empty with 0 slots.
void vsConcInitCoords( int kind, FitData* fit ) {
	VsConcTable& t = vsConcTable( kind );
	t.points.clear();
	t.slots = 0;
	if ( !fit || !fit->fitSystem || !fit->fitSystem->experiments.count ) return;
	ZTLVec<KineticExperiment*> series;
	fit->fitSystem->experiments.items[0]->getSeries( series, 0 );
	for ( int i = 0; i < series.count; i++ ) {
		KineticExperiment* member = series.items[i];
		VsConcPoint p;
		KineticParameterInfo* info = member->getSeriesParameterInfo();
		// A member without series parameter info gets x = -1. The window leaves it out of the x
		// range but still counts it in the y range.
		p.x = info ? info->value : -1.0;
		FitData& own = member->fitData;
		// A member's collected parameters go in the order its own fit record lists them. Index r
		// in value, error and shown is therefore the member's r-th collected parameter, and the
		// three vectors always have the same length.
		for ( int k = 0; k < own.paramCountAll(); k++ ) {
			ParamInfo* q = own.paramByOrder( k );
			if ( !q || !q->usedByFit() || !collects( kind, q, fit->fitFuncType ) ) continue;
			// Amplitudes are plotted as absolute values; rates keep their sign.
			p.value.push_back( kind == VSCONC_AMP ? fabs( q->bestFitValue ) : q->bestFitValue );
			p.error.push_back( own.errorHeld( *q ) ? q->stdErr : NAN );
			p.shown.push_back( 1 );
		}
		// Members can collect different counts, so slots is the largest. Readers check r <
		// value.size() before indexing.
		t.slots = std::max( t.slots, (int)p.value.size() );
		t.points.push_back( p );
	}
	// The stable sort keeps members with equal x in series order. The line strip is drawn in this
	// order, and points with x = -1 come first.
	std::stable_sort( t.points.begin(), t.points.end(), []( const VsConcPoint& a, const VsConcPoint& b ) {
		return rateVsConcCoordCompare( a, b ) < 0;
	} );
}

void ampVsConcInitCoords( FitData* fit ) {
	vsConcInitCoords( VSCONC_AMP, fit );
}
void rateVsConcInitCoords( FitData* fit ) {
	vsConcInitCoords( VSCONC_RATE, fit );
}

// ================================================================ rescaling

// The extremes come from the points themselves, at any size; an axis
// without a shown value runs from 0 to 1.
VsConcWindow vsConcWindow( const VsConcTable& t ) {
	const double inf = HUGE_VAL;
	double xmin = inf, xmax = -inf, ymin = inf, ymax = -inf;
	for ( const VsConcPoint& p : t.points ) {
		int any = 0;
		for ( size_t r = 0; r < p.value.size(); r++ ) {
			if ( !p.shown[r] ) continue;
			any = 1;
			// An error that is NaN or infinite is treated as 0 for the range.
			double v = p.value[r], e = isfinite( p.error[r] ) ? p.error[r] : 0.0;
			// A bar larger than its value adds nothing to the range. With v = 0.2 and e = 0.5, lo
			// = hi = 0.2; with v = 2 and e = 0.5, lo = 1.5 and hi = 2.5.
			double lo = fabs( v ) < fabs( e ) ? v : v - e;
			double hi = fabs( v ) < fabs( e ) ? v : v + e;
			ymin = std::min( ymin, lo );
			ymax = std::max( ymax, hi );
		}
		// Only points with at least one shown curve and a series value widen the x range.
		if ( !any || p.x == -1.0 ) continue;
		xmin = std::min( xmin, p.x );
		xmax = std::max( xmax, p.x );
	}
	VsConcWindow w;
	// With nothing shown, ymin stays HUGE_VAL above ymax; the negated test also catches NaN.
	if ( !( ymin <= ymax ) ) {
		w.y0 = 0;
		w.y1 = 1;
	} else if ( 0.05 * ymin > ymax - ymin ) {
		w.y1 = 1.1 * ymax;
		w.y0 = 0.9 * ymin;
	} else {
		// Otherwise 10% of the spread is added on each side. For 0 .. 10 that gives -1 .. 11, and
		// the next line clamps the bottom to 0 because every value was non-negative.
		double pad = 0.1 * ( ymax - ymin );
		w.y0 = ymin - pad;
		if ( ymin >= 0 && w.y0 < 0 ) w.y0 = 0;
		w.y1 = ymax + pad;
	}
	w.x0 = 0;
	// x always starts at 0 and ends 10% of the spread past xmax: x from 1 to 11 gives x1 = 12.
	// With no x at all, x1 = 1.
	w.x1 = xmin <= xmax ? xmax + 0.1 * ( xmax - xmin ) : 1;
	// A single distinct x value also gives span 0, which openDialog reads as missing series
	// values.
	w.span = xmax >= xmin ? xmax - xmin : 0;
	return w;
}

double vsConcPlotAutoscale( int kind ) {
	VsConcTable& t = vsConcTable( kind );
	VsConcWindow w = vsConcWindow( t );
	if ( ZUI* plot = ZUI::zuiFindByName( kNames[kind == VSCONC_RATE].plot ) ) {
		plot->putD( "x0", w.x0 );
		plot->putD( "x1", w.x1 );
		plot->putD( "y0", w.y0 );
		plot->putD( "y1", w.y1 );
		plot->putI( "scaleX", 1 );
		plot->putI( "scaleY", 1 );
		plot->dirty();
	}
	// The cap width is a thirtieth of the window's right edge, so x1 = 12 gives 0.4. It is set
	// even when no plot widget exists.
	t.errorBarWidth = (float)( w.x1 / 30 );
	return w.span;
}

double ampVsConcPlotAutoscale() {
	return vsConcPlotAutoscale( VSCONC_AMP );
}
double rateVsConcPlotAutoscale() {
	return vsConcPlotAutoscale( VSCONC_RATE );
}

// The width and height of the window the kind's plot shows (its pan
// included), or of the window a rescale gives when there is no plot or its
// window is not finite. A width or height that is not positive is taken as
// 1: every point is then as far from the click along that axis.
static void shownRanges( int kind, const VsConcTable& t, double& width, double& height ) {
	VsConcWindow w = vsConcWindow( t );
	width = w.x1 - w.x0;
	height = w.y1 - w.y0;
	// Only a widget that really is a ZUIPlot supplies its computed window, pan included. Otherwise
	// the rescaled window stands.
	if ( ZUIPlot* plot = dynamic_cast<ZUIPlot*>( ZUI::zuiFindByName( kNames[kind == VSCONC_RATE].plot ) ) ) {
		ZUIPlotWindow win;
		plot->computeWindow( win );
		double pw = win.win1[0] - win.win0[0], ph = win.win1[1] - win.win0[1];
		if ( isfinite( pw ) && isfinite( ph ) ) {
			width = pw;
			height = ph;
		}
	}
	// The negated test also turns a NaN width or height into 1.
	if ( !( width > 0 ) || !isfinite( width ) ) width = 1;
	if ( !( height > 0 ) || !isfinite( height ) ) height = 1;
}

int vsConcHideNearest( int kind, double x, double y ) {
	VsConcTable& t = vsConcTable( kind );
	double width, height;
	shownRanges( kind, t, width, height );
	double best = HUGE_VAL;
	int* hit = nullptr;
	for ( VsConcPoint& p : t.points )
		for ( size_t r = 0; r < p.value.size(); r++ ) {
			if ( !p.shown[r] ) continue;
			// Each offset is divided by the shown width or height. With width 10 and height 2, one
			// unit apart in x counts the same as 0.2 apart in y.
			double dx = ( p.x - x ) / width, dy = ( p.value[r] - y ) / height, d = dx * dx + dy * dy;
			// The strict < means that on a tie the first pair in table order wins: lowest x first,
			// then lowest curve.
			if ( d < best ) {
				best = d;
				hit = &p.shown[r];
			}
		}
	// When nothing is shown, nothing changes and the caller skips the rescale.
	if ( !hit ) return 0;
	*hit = 0;
	return 1;
}

// ================================================================ drawing

void drawErrorBar( float x, float y, float error, float width ) {
	// The bar is a vertical line from y - error to y + error with a horizontal cap at each end,
	// centred on x. That is three GL_LINES pairs.
	float h = width / 2;
	glBegin( GL_LINES );
	glVertex2f( x, y - error );
	glVertex2f( x, y + error );
	glVertex2f( x - h, y - error );
	glVertex2f( x + h, y - error );
	glVertex2f( x - h, y + error );
	glVertex2f( x + h, y + error );
	glEnd();
}

static void plotCallback( int kind ) {
	const VsConcTable& t = vsConcTable( kind );
	// Pushing these attribute groups lets the blend, smoothing, line width, point size and colour
	// set here be undone by glPopAttrib at the end.
	glPushAttrib( GL_ENABLE_BIT | GL_LINE_BIT | GL_POINT_BIT | GL_COLOR_BUFFER_BIT | GL_HINT_BIT |
	              GL_CURRENT_BIT );
	glEnable( GL_BLEND );
	glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
	glEnable( GL_LINE_SMOOTH );
	glEnable( GL_POINT_SMOOTH );
	glHint( GL_LINE_SMOOTH_HINT, GL_NICEST );
	// Each curve is drawn in one pass: its bars, then its line strip, then its points. Colours
	// cycle through 12 entries, so curve 13 reuses curve 1's colour.
	for ( int r = 0; r < t.slots; r++ ) {
		const unsigned char* c = plotColors[r % 12];
		glColor4ub( c[0], c[1], c[2], 220 );
		glLineWidth( 2.5f );
		// The r < size check skips members that collected fewer curves than slots. Hidden pairs
		// draw no bar, and the strip joins across them.
		for ( const VsConcPoint& p : t.points )
			if ( r < (int)p.value.size() && p.shown[(size_t)r] && isfinite( p.error[(size_t)r] ) )
				drawErrorBar( (float)p.x, (float)p.value[(size_t)r], (float)p.error[(size_t)r],
				              t.errorBarWidth );
		glLineWidth( 4.f );
		glBegin( GL_LINE_STRIP );
		for ( const VsConcPoint& p : t.points )
			if ( r < (int)p.value.size() && p.shown[(size_t)r] ) glVertex2d( p.x, p.value[(size_t)r] );
		glEnd();
		glPointSize( 6.f );
		glBegin( GL_POINTS );
		for ( const VsConcPoint& p : t.points )
			if ( r < (int)p.value.size() && p.shown[(size_t)r] ) glVertex2d( p.x, p.value[(size_t)r] );
		glEnd();
	}
	glPopAttrib();
}

// The userid is ignored: each callback only picks its kind.
void ampvconcPlotCallback( int ) {
	plotCallback( VSCONC_AMP );
}
void ratevconcPlotCallback( int ) {
	plotCallback( VSCONC_RATE );
}

// ================================================================ the dialog

static void displayDialog( int kind, const char* title, const char* axisLabel, char letter, int userid ) {
	// kNames is indexed by kind directly here, so kind must be VSCONC_AMP (0) or VSCONC_RATE (1).
	const VsConcNames& n = kNames[kind];
	VsConcTable& t = vsConcTable( kind );
	t.letter = letter;
	if ( ZUI* z = ZUI::zuiFindByName( n.title ) ) z->putS( "text", title );
	if ( ZUI* z = ZUI::zuiFindByName( n.axis ) ) z->putS( "text", axisLabel );
	if ( ZUI* plot = ZUI::zuiFindByName( n.plot ) ) {
		plot->putI( "userid", userid );
		plot->putP( "unrangedCallback",
		            (void*)( kind == VSCONC_AMP ? &ampvconcPlotCallback : &ratevconcPlotCallback ) );
		plot->putS( "gridLegendColor", "plotLegendColor" );
		plot->putS( "gridAxisColor", "plotAxisColor" );
		plot->putS( "gridMajorColor", "plotMajorColor" );
		plot->putS( "gridMinorColor", "plotMinorColor" );
	}
	// The three toggles are labelled, for example, "A1  ". Each one is selected to match the
	// freshly shown table, and toggles past the curve count are hidden: with 2 slots the third is
	// hidden.
	for ( int k = 1; k <= 3; k++ )
		if ( ZUI* toggle = ZUI::zuiFindByName( ZTmpStr( "%s%d", n.toggle, k ) ) ) {
			toggle->putS( "text", ZTmpStr( "%c%d  ", letter, k ) );
			toggle->putI( "selected", 1 );
			toggle->putI( "hidden", k > t.slots );
		}
	if ( ZUI* d = ZUI::zuiFindByName( n.dialog ) ) {
		d->putI( "hidden", 0 );
		d->dirty();
	}
	ZUI::layoutRequest();
}

void displayAmpVsConcDialog( const char* title, const char* axisLabel, char letter, int userid ) {
	displayDialog( VSCONC_AMP, title, axisLabel, letter, userid );
}
void displayRateVsConcDialog( const char* title, const char* axisLabel, char letter, int userid ) {
	displayDialog( VSCONC_RATE, title, axisLabel, letter, userid );
}

static const char kMissingSeriesText[] =
    "The data you fit has no concentrations or other series-values (e.g. voltage) associated with the data.  "
    "You can remedy this by choosing Edit in the Data Repository to indicate this is series data and supply "
    "the concentration values.  Concentration values should be supplied as the column headers for each data "
    "column.  These values will be visible in the repository when 'List Individual Traces' is selected.";

// ================================================================ the messages

// "Vek_AmpVsConcDialog" / "Vek_RateVsConcDialog" (repo).
static void openDialog( int kind, ZHashTable* msg ) {
	// A nonzero "repo" picks the repository fit; otherwise the global fit is used.
	FitData* fit = msg->getI( "repo", 0 ) ? &repoFit : &globalFit;
	if ( fit->isFitting ) return; // read only after the fit's completion
	vsConcInitCoords( kind, fit );
	VsConcTable& t = vsConcTable( kind );
	for ( VsConcPoint& p : t.points )
		std::fill( p.shown.begin(), p.shown.end(), 1 );
	double span = vsConcPlotAutoscale( kind );
	ZUI* dialog = ZUI::zuiFindByName( kNames[kind].dialog );
	int open = dialog && !dialog->getI( "hidden", 0 );
	// A span of 0 means there are no usable series values. A closed dialog then gets a message box
	// and is not opened, while an open one is refreshed regardless.
	if ( span == 0 && !open ) {
		vekQueueMessageBox( "Missing Concentration/Series-Values", kMissingSeriesText, 0 );
		return;
	}
	// A refresh after a fit without series values leaves the open dialog empty.
	KineticExperiment* first =
	    fit->fitSystem && fit->fitSystem->experiments.count ? fit->fitSystem->experiments.items[0] : nullptr;
	// The series name comes from the first experiment's series type 0, falling back to the first
	// standard series type name.
	const char* series = first ? first->getNameForSeriesType( 0 ) : nullptr;
	if ( !series ) series = KineticExperiment::seriesTypeNames[0];
	std::string title = ZTmpStr( kNames[kind].titleFmt, series ).s;
	std::string axis = std::string( 42, ' ' ) + series;
	// Amplitude toggles are lettered 'A'. Rate toggles are 'a' under fit function type 9 and 'b'
	// otherwise.
	char letter = kind == VSCONC_AMP ? 'A' : fit->fitFuncType == 9 ? 'a' : 'b';
	displayDialog( kind, title.c_str(), axis.c_str(), letter, 0 );
}

// "...RatePlot" (which 0 .. 2 for the toggles, plot).
static void togglePlot( int kind, ZHashTable* msg ) {
	// Any nonzero "plot" counts as 1. A missing "which" gives -1, which the range check rejects.
	int which = msg->getI( "which", -1 ), plot = msg->getI( "plot", 0 ) != 0;
	printf( kNames[kind].printed, which, plot );
	VsConcTable& t = vsConcTable( kind );
	// Only the first three curves have toggles; later curves stay shown.
	if ( which < 0 || which >= std::min( 3, t.slots ) ) return;
	// The flag is set for that curve on every point that has it, then the plot is rescaled to the
	// remaining shown values.
	for ( VsConcPoint& p : t.points )
		if ( which < (int)p.shown.size() ) p.shown[(size_t)which] = plot;
	vsConcPlotAutoscale( kind );
}

// "...Click" (shift, x, y).
static void click( int kind, ZHashTable* msg ) {
	// Only shift-clicks hide a point. x and y arrive in plot units.
	if ( !msg->getI( "shift", 0 ) ) return;
	if ( vsConcHideNearest( kind, msg->getD( "x", 0 ), msg->getD( "y", 0 ) ) ) vsConcPlotAutoscale( kind );
}

// "...ToRepo": the table as a new repository collection, one trace per curve.
static void copyToRepo( int kind, ZHashTable* msg ) {
	VsConcTable& t = vsConcTable( kind );
	if ( t.points.empty() || t.slots == 0 ) return;
	// When the repository cannot be edited now, a copy of the message is queued again with
	// "__countdown__" set to 10 instead of being dropped.
	if ( !projectDataEditable() ) {
		ZHashTable* again = new ZHashTable( *msg );
		again->putI( "__countdown__", 10 );
		zMsgQueue( again );
		return;
	}
	KineticTrace trace;
	// The trace gets one column per curve and one row per point.
	trace.init( t.slots, (int)t.points.size(), 1, 0 );
	trace.properties.putI( "vsConcentration", 1 );
	std::vector<double> values( (size_t)t.slots ), sigmas( (size_t)t.slots );
	for ( const VsConcPoint& p : t.points ) {
		for ( size_t r = 0; r < (size_t)t.slots; r++ ) {
			// A member without a curve gets 0 there. A sigma is half the standard error, so an
			// error of 0.4 gives 0.2, and a NaN error gives 0.
			values[r] = r < p.value.size() ? p.value[r] : 0.0;
			sigmas[r] = r < p.error.size() && isfinite( p.error[r] ) ? 0.5 * p.error[r] : 0.0;
		}
		trace.add( p.x, values.data(), nullptr, sigmas.data() );
	}
	TraceCollection* c = projectData.addAsCollection( &trace );
	// If the repository refuses the collection, the project is not marked changed.
	if ( !c ) return;
	projectMarkChanged(); // the repository's data are the project's
	c->properties.putI( "vsConcentration", 1 );
	// The operation text counts experiments from 1: experimentSelected 0 gives "Experiment 1:
	// ...".
	c->properties.putS( "optime", ZTmpStr( kNames[kind].optime, experimentSelected + 1 ) );
	std::string source = zTimeGetLocalTimeString();
	// Trailing line breaks are stripped from the local time text before it becomes the source.
	while ( !source.empty() && ( source.back() == '\n' || source.back() == '\r' ) )
		source.pop_back();
	c->properties.putS( "source", source.c_str() );
	c->properties.putI( "plot", 1 );
	setSelectedCollection( c, 0 );
	// Traces are named from index 0: "Amp0", "Amp1" or "Rate0", and so on.
	for ( int i = 0; i < c->traceIds.count; i++ )
		if ( KineticTrace* k = projectData.getTraceFromId( c->traceIds.items[i] ) )
			k->properties.putS( "name", ZTmpStr( kNames[kind].traceFmt, i ) );
	zMsgQueue( "type=Vek_UpdateProjectDataList" );
}

static void handleVek_AmpVsConcDialog( ZHashTable* m ) {
	openDialog( VSCONC_AMP, m );
}
static void handleVek_RateVsConcDialog( ZHashTable* m ) {
	openDialog( VSCONC_RATE, m );
}
static void handleVek_AmpVsConcRatePlot( ZHashTable* m ) {
	togglePlot( VSCONC_AMP, m );
}
static void handleVek_RateVsConcRatePlot( ZHashTable* m ) {
	togglePlot( VSCONC_RATE, m );
}
static void handleVek_AmpVsConcClick( ZHashTable* m ) {
	click( VSCONC_AMP, m );
}
static void handleVek_RateVsConcClick( ZHashTable* m ) {
	click( VSCONC_RATE, m );
}
static void handleVek_CopyAmpVsConcToRepo( ZHashTable* m ) {
	copyToRepo( VSCONC_AMP, m );
}
static void handleVek_CopyRateVsConcToRepo( ZHashTable* m ) {
	copyToRepo( VSCONC_RATE, m );
}

// Each registration binds a message type to its handler during static initialisation, before any
// message can arrive.
static ZMsgRegister r1( "Vek_AmpVsConcDialog", handleVek_AmpVsConcDialog );
static ZMsgRegister r2( "Vek_RateVsConcDialog", handleVek_RateVsConcDialog );
static ZMsgRegister r3( "Vek_AmpVsConcRatePlot", handleVek_AmpVsConcRatePlot );
static ZMsgRegister r4( "Vek_RateVsConcRatePlot", handleVek_RateVsConcRatePlot );
static ZMsgRegister r5( "Vek_AmpVsConcClick", handleVek_AmpVsConcClick );
static ZMsgRegister r6( "Vek_RateVsConcClick", handleVek_RateVsConcClick );
static ZMsgRegister r7( "Vek_CopyAmpVsConcToRepo", handleVek_CopyAmpVsConcToRepo );
static ZMsgRegister r8( "Vek_CopyRateVsConcToRepo", handleVek_CopyRateVsConcToRepo );
