// view_expdraw: the drawing of the experiment plots (see view_expdraw.h).
//
// Sections: overlay table | drawing helpers | fit window, overlays and
// spectra | the main callback | the residual callback.
#include "view_expdraw.h"

#include "_vek.h"
#include "ui_analyticfit.h"
#include "ui_modelfit.h"
#include "vek_logaxis.h"
#include "vek_vars.h"
#include "wexutil.h"
#include "zglviewimage.h"
#include "zgllinestrip.h"
#include "zrgbhsv.h"
#include "ztmpstr.h"
#include "zui.h"

#include <GL/gl.h>
#include <assert.h>
#include <math.h>

#include <map>
#include <memory>
#include <vector>

double minLogExponent = 0.0;
void ( *expDrawBatchHook )( const ExpDrawBatch& batch ) = nullptr;

// ================================================================ overlay table

PlotOverlay::~PlotOverlay() {
	for ( KineticTrace*& t : traces ) {
		delete t;
		t = nullptr;
	}
}

// Experiment id -> its record.
static std::map<int, std::unique_ptr<PlotOverlay>>& experimentIdToPlotOverlay() {
	static std::map<int, std::unique_ptr<PlotOverlay>> table;
	return table;
}

void setExperimentPlotOverlay( int expId, int overlayIndex, KineticTrace* trace ) {
	assert( overlayIndex >= 0 && overlayIndex < MAX_OVERLAY_TRACES && "overlayIndex < MAX_OVERLAY_TRACES" );
	std::unique_ptr<PlotOverlay>& record = experimentIdToPlotOverlay()[expId];
	if ( !record ) record.reset( new PlotOverlay );
	delete record->traces[overlayIndex];
	record->traces[overlayIndex] = trace;
}

PlotOverlay* getExperimentPlotOverlay( int expId ) {
	auto it = experimentIdToPlotOverlay().find( expId );
	return it == experimentIdToPlotOverlay().end() ? nullptr : it->second.get();
}

KineticTrace* getSVDAmplitudesOverlay( KineticExperiment* exp, int& count ) {
	if ( !exp ) return nullptr;
	PlotOverlay* record = getExperimentPlotOverlay( exp->id );
	if ( !record ) return nullptr;
	count = exp->observableCount() - expTransformedCount( *exp, nullptr, nullptr );
	return record->traces[1];
}

void clearExperimentPlotOverlays() {
	experimentIdToPlotOverlay().clear();
}

void removeExperimentPlotOverlays() {
	clearExperimentPlotOverlays();
}

// ================================================================ drawing helpers

namespace {

struct Rgba {
	unsigned char c[4];
};

Rgba rgba( int r, int g, int b, int a ) {
	return Rgba{ { (unsigned char)r, (unsigned char)g, (unsigned char)b, (unsigned char)a } };
}

Rgba palette( int index, int dark, int alpha ) {
	const unsigned char* p = getPlotColorPtr( index, dark );
	return rgba( p[0], p[1], p[2], alpha );
}

// A packed custom colour (red in the highest byte; its alpha is not used).
Rgba unpack( int packed, int alpha ) {
	unsigned u = (unsigned)packed;
	return rgba( ( u >> 24 ) & 255, ( u >> 16 ) & 255, ( u >> 8 ) & 255, alpha );
}

// The fit curves' colour, its own alpha with it.
Rgba fitColour() {
	unsigned u = expFitCurveColour();
	return unpack( (int)u, (int)( u & 255 ) );
}

// The batch being drawn: a solid line strip is thinned to the extremes of
// each pixel column.
ZGLLineStrip batchStrip;
bool batchIsStrip = false;

// A batch as recorded: its style and its vertices, pairs first .. first +
// count - 1 of the recording's list (strips as thinned). Its bytes are part
// of the layer's key: no padding.
struct RecordedBatch {
	int mode;
	float size;
	int dashed;
	Rgba colour;
	int first, count;
};
static_assert( sizeof( RecordedBatch ) == 6 * 4, "a recorded batch has no padding" );

// The layer being recorded in place of drawing it (on while `on`).
struct Recording {
	bool on = false;
	std::vector<RecordedBatch> batches;
	std::vector<double> xy;
};
Recording recording;

// The style of a batch: size, stipple, colour.
void applyStyle( int mode, float size, int dashed, Rgba colour ) {
	if ( mode == GL_POINTS )
		glPointSize( size );
	else
		glLineWidth( size );
	if ( dashed ) {
		glEnable( GL_LINE_STIPPLE );
		glLineStipple( 1, 0x3333 );
	} else {
		glDisable( GL_LINE_STIPPLE );
	}
	glColor4ub( colour.c[0], colour.c[1], colour.c[2], colour.c[3] );
}

// Starts a batch: colour, size, stipple, the hook, glBegin (or its record).
void beginBatch( int mode, float size, int dashed, Rgba colour, const char* layer, int expIndex = -1,
                 int observable = -1 ) {
	batchIsStrip = mode == GL_LINE_STRIP;
	if ( recording.on ) {
		recording.batches.push_back(
		    RecordedBatch{ mode, size, dashed, colour, (int)( recording.xy.size() / 2 ), 0 } );
		if ( batchIsStrip ) {
			batchStrip.sendTo( &recording.xy );
			batchStrip.begin( !dashed );
		}
		return;
	}
	applyStyle( mode, size, dashed, colour );
	if ( expDrawBatchHook ) {
		ExpDrawBatch b;
		b.mode = mode;
		b.size = size;
		b.dashed = dashed;
		for ( int i = 0; i < 4; i++ )
			b.rgba[i] = colour.c[i];
		b.layer = layer;
		b.expIndex = expIndex;
		b.observable = observable;
		expDrawBatchHook( b );
	}
	if ( batchIsStrip )
		batchStrip.begin( !dashed );
	else
		glBegin( (GLenum)mode );
}

// One vertex of the batch begun last.
void vertex( double x, double y ) {
	if ( batchIsStrip ) {
		batchStrip.vertex( x, y );
	} else if ( recording.on ) {
		recording.xy.push_back( x );
		recording.xy.push_back( y );
	} else {
		glVertex2d( x, y );
	}
}

void endBatch() {
	if ( batchIsStrip )
		batchStrip.end();
	else if ( !recording.on )
		glEnd();
	batchIsStrip = false;
	if ( recording.on ) {
		batchStrip.sendTo( nullptr );
		RecordedBatch& b = recording.batches.back();
		b.count = (int)( recording.xy.size() / 2 ) - b.first;
		return;
	}
	glDisable( GL_LINE_STIPPLE );
}

// Sends the recorded layer to OpenGL: the calls the batches made when drawn.
void replay() {
	const std::vector<double>& xy = recording.xy;
	for ( const RecordedBatch& b : recording.batches ) {
		applyStyle( b.mode, b.size, b.dashed, b.colour );
		glBegin( (GLenum)b.mode );
		for ( int i = b.first; i < b.first + b.count; i++ )
			glVertex2d( xy[2 * (size_t)i], xy[2 * (size_t)i + 1] );
		glEnd();
		glDisable( GL_LINE_STIPPLE );
	}
}

// The time window of a series member: the displayed mixing step, or all.
struct Window {
	double t0 = 0.0, t1 = 0.0;
	bool last = true;
	bool inside( double t ) const { return t >= t0 && ( t < t1 || last ); }
};

Window windowOf( KineticExperiment& s ) {
	Window w;
	int d = s.mixstepDomain;
	if ( d < 0 || d >= s.mixstepCount ) {
		w.t0 = 0.0;
		w.t1 = s.simulationDuration();
		w.last = true;
	} else {
		double dilution;
		s.mixstepInfo( d, w.t0, w.t1, dilution );
		w.last = d == s.mixstepCount - 1;
	}
	return w;
}

double logOrMin( double v ) {
	return v > 0.0 ? log10( v ) : minLogExponent;
}

// x of a sample at time t, shifted to the window's start.
double xOf( double t, const Window& w, int logX ) {
	double d = t - w.t0;
	return logX ? logOrMin( d ) : d;
}

// x of a sample at time t, unshifted.
double xUnshifted( double t, int logX ) {
	return logX ? logOrMin( t ) : t;
}

float measuredPointSize( int n ) {
	return n < 20 ? 10.f : n < 100 ? 8.f : 5.f;
}

int clampSmoothing( int k ) {
	return k < 0 ? 0 : k > 10 ? 10 : k;
}

// The simulated observable `row` of s at time t, interpolated smoothly: from
// the mixing step's own trace when it has points, else from the whole trace.
double simulatedAt( KineticExperiment& s, double t, int row ) {
	if ( s.mixstepCount > 1 ) {
		double start = 0.0;
		int m = 0;
		for ( ; m < s.mixstepCount - 1; m++ ) {
			if ( t < start + s.mixsteps[m].duration ) break;
			start += s.mixsteps[m].duration;
		}
		if ( s.mixsteps[m].traceOC.cols > 1 && row < s.mixsteps[m].traceOC.rows )
			return s.getTraceOCSLERP( t, row, 0 );
	}
	return s.traceOC.getElemSLERP( t, row );
}

// A line through row `row` of a trace, the samples inside the window, with k
// interpolated vertices between two samples when interp is given.
template <class Interp>
void traceVertices( KineticTrace& tr, int row, const Window& w, int logX, int k, Interp interp ) {
	for ( int i = 0; i < tr.cols; i++ ) {
		double t = tr.time[i];
		if ( !w.inside( t ) ) continue;
		vertex( xOf( t, w, logX ), tr.data[(size_t)i * tr.rows + row] );
		if ( k > 0 && i < tr.cols - 1 ) {
			double dt = ( tr.time[i + 1] - t ) / ( k + 1 );
			for ( int m = 1; m <= k; m++ ) {
				double ts = t + m * dt;
				if ( !w.inside( ts ) ) continue;
				vertex( xOf( ts, w, logX ), interp( ts ) );
			}
		}
	}
}

// ---------------------------------------------------------------- kept simulated lines

// The vertices a simulated line sends (interpolated and thinned), kept with
// every input they are computed from while a layer is recorded: the trace's
// times, values and interpolation coefficients, its time window, the axis,
// the smoothing and its kind, and the transformation the thinning reads. A
// line whose inputs are equal to the last frame's sends the kept vertices;
// any difference computes them afresh. Only lines read from the whole trace
// (one mixing step) are kept. (Row j of a trace is read from its times, its
// values of row j and the pieces fitted for row j.)
struct KeptLine {
	ZGLViewImage::Key key;  // the inputs
	std::vector<double> xy; // the vertices sent (x, y pairs)
	bool valid = false;     // xy belongs to key
};

// Appends n values at v to a key.
template <class T> void put( ZGLViewImage::Key& key, const T* v, size_t n ) {
	ZGLViewImage::addBytes( key, v, sizeof( T ) * n );
}

// The kept line of observable j of member `index` with its key brought up
// to date (valid only when its inputs are unchanged), or null when the line
// is not kept.
KeptLine* keptLine( KineticExperiment& s, int index, int j, const Window& w, int logX, int k ) {
	if ( !recording.on || s.mixstepCount > 1 || j < 0 || j >= s.traceOC.rows ) return nullptr;
	static std::map<std::pair<int, int>, KeptLine> lines;
	static ZGLViewImage::Key key;
	key.clear();
	KineticTrace& oc = s.traceOC;
	const double scalars[] = { w.t0, w.t1, minLogExponent };
	const int ints[] = {
	    w.last, logX, k, traceSmoothingCubic(), ZGLLineStrip::thinning, oc.rows, oc.cols, oc.polyMat.count };
	put( key, scalars, 3 );
	put( key, ints, 8 );
	ZGLViewImage::addMatrices( key );
	GLint vp[4];
	glGetIntegerv( GL_VIEWPORT, vp );
	put( key, vp, 4 );
	static std::vector<double> values;
	values.resize( (size_t)oc.cols );
	for ( int i = 0; i < oc.cols; i++ )
		values[i] = oc.data[(size_t)i * oc.rows + j];
	put( key, oc.time, (size_t)oc.cols );
	put( key, values.data(), values.size() );
	if ( j < oc.polyMat.count ) {
		ZMat* pm = oc.polyMat.items[j];
		const int dims[] = { pm ? pm->rows : -1, pm ? pm->cols : -1, pm ? pm->type : -1 };
		put( key, dims, 3 );
		if ( pm && pm->data ) put( key, pm->data, (size_t)pm->colStride * pm->cols );
	}
	KeptLine& line = lines[std::make_pair( index, j )];
	if ( line.key != key ) {
		line.key.swap( key );
		line.valid = false;
	}
	return &line;
}

// Whether the experiment shows at least one observable, and which.
struct Shown {
	std::vector<char> flag;
	int count = 0;
	int last = -1;
	int nPlain = 0;
};

Shown shownObservables( KineticExperiment& e, bool needResidual ) {
	Shown s;
	int nObs = e.observableCount();
	int first = -1;
	int nTrans = expTransformedCount( e, &first, nullptr );
	s.nPlain = nObs - nTrans;
	int mode = e.properties.getI( "plotTransformedObservables", 0 );
	s.flag.assign( nObs > 0 ? nObs : 0, 0 );
	for ( int j = 0; j < nObs; j++ ) {
		if ( !e.properties.getI( ZTmpStr( "obs%d-plot", j ), 0 ) ) continue;
		if ( mode == 0 && j >= s.nPlain ) continue;
		if ( mode == 1 && j < first ) continue;
		if ( needResidual && ( j >= e.residualTraces.count || !e.residualTraces.items[j] ||
		                       e.residualTraces.items[j]->cols < 1 ) )
			continue;
		s.flag[j] = 1;
		s.count++;
		s.last = j;
	}
	return s;
}

// The experiments one callback call draws: the master u, then with
// "plotCombined" every other master with "expPlot" (members are drawn
// through their master's series). Nothing for a userid that names no master.
std::vector<int> listedExperiments( int u ) {
	std::vector<int> list;
	if ( u < 0 || u >= kSystem.experiments.count ) return list;
	KineticExperiment* e = kSystem.experiments.items[u];
	assert( e && "kSystem.experiments[ userid ]" );
	if ( e->slaveToExperimentId != -1 ) return list;
	list.push_back( u );
	if ( e->properties.getI( "plotCombined", 0 ) ) {
		for ( int i = 0; i < kSystem.experiments.count; i++ ) {
			KineticExperiment* x = kSystem.experiments.items[i];
			assert( x && "kSystem.experiments[ userid ]" );
			if ( i != u && x->slaveToExperimentId == -1 && x->properties.getI( "expPlot", 1 ) )
				list.push_back( i );
		}
	}
	return list;
}

int statusOf( KineticExperiment* e ) {
	return e && e->system ? e->system->simulationStatusGet( e ) : KSS_IDLE;
}

int indexIn( KineticSystem& system, KineticExperiment* e ) {
	for ( int i = 0; i < system.experiments.count; i++ )
		if ( system.experiments.items[i] == e ) return i;
	return -1;
}

void glBeginCallback() {
	glEnable( GL_BLEND );
	glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
	glEnable( GL_LINE_SMOOTH );
	glEnable( GL_POINT_SMOOTH );
}

void glEndCallback() {
	glDisable( GL_BLEND );
	glDisable( GL_LINE_SMOOTH );
	glDisable( GL_POINT_SMOOTH );
	glDisable( GL_LINE_STIPPLE );
	glLineWidth( 1.f );
	glPointSize( 1.f );
}

} // namespace

// ================================================================ fit window, overlays and spectra

unsigned expFitCurveColour() {
	return zRGBAI_readableOn( ZUI::colorPaletteLookup( "plotFitColor" ),
	                          ZUI::colorPaletteLookup( "plotBackground" ), 3.0 );
}

void plotOverlay( PlotOverlay* overlay, int index, int count, int logX ) {
	if ( !overlay || index < 0 || index >= MAX_OVERLAY_TRACES ) return;
	KineticTrace* tr = overlay->traces[index];
	if ( !tr ) return;
	if ( count > tr->rows ) count = tr->rows;
	for ( int r = 0; r < count; r++ ) {
		if ( index == 1 )
			beginBatch( GL_POINTS, 6.f, 0, rgba( 255, 255, 255, 128 ), "overlayPoints", -1, r );
		else
			beginBatch( GL_LINE_STRIP, 2.f, 1, fitColour(), "overlayLine", -1, r );
		for ( int c = 0; c < tr->cols; c++ )
			vertex( xUnshifted( tr->time[c], logX ), tr->data[(size_t)c * tr->rows + r] );
		endBatch();
	}
	glDisable( GL_LINE_STIPPLE );
}

void drawPlotHilight( double* begin, double* end, double h, int logX, int ) {
	auto x = [logX]( double v ) { return logX ? logOrMin( v ) : v; };
	Rgba line = rgba( 0, 0, 0, 128 );
	for ( double* at : { begin, end } ) {
		if ( !at ) continue;
		beginBatch( GL_LINES, 1.f, 0, line, "hilightLine" );
		vertex( x( *at ), -h );
		vertex( x( *at ), h );
		endBatch();
	}
	if ( !begin || !end ) return;
	auto quad = [h]( double a, double b ) {
		vertex( a, -h );
		vertex( b, -h );
		vertex( b, h );
		vertex( a, h );
	};
	if ( Vek_fitInvertSelection ) {
		beginBatch( GL_QUADS, 1.f, 0, rgba( 0, 0, 0, 32 ), "hilightShade" );
		double right = 1e4 * *end;
		if ( right <= 0 ) right = 1e6;
		quad( logX ? minLogExponent : -h, x( *begin ) );
		quad( x( *end ), x( right ) );
		endBatch();
	} else {
		beginBatch( GL_QUADS, 1.f, 0, rgba( 0, 255, 0, 32 ), "hilightShade" );
		quad( x( *begin ), x( *end ) );
		endBatch();
	}
}

void plotObservableSpectra( KineticExperiment& exp ) {
	int nObs = exp.observableCount();
	for ( int j = 0; j < nObs; j++ ) {
		int id = exp.properties.getI( ZTmpStr( "observableSpectraId%d", j ), -1 );
		if ( id == -1 ) continue;
		KineticTrace* spectrum = projectData.getTraceFromId( id );
		if ( !spectrum || spectrum->rows < 1 ) continue;
		int n = spectrum->cols;
		float size = n < 20 ? 10.f : n < 100 ? 8.f : n < 1000 ? 5.f : 1.5f;
		beginBatch( GL_POINTS, size, 0, palette( j, 0, 220 ), "spectra", indexIn( kSystem, &exp ), j );
		for ( int c = 0; c < n; c++ )
			vertex( spectrum->time[c], spectrum->data[(size_t)c * spectrum->rows] );
		endBatch();
	}
}

// ================================================================ the main callback

namespace {

// The blinking preview: the time of the next toggle and whether it shows.
double previewRender = 0.0;
int showData = 1;

void drawPreview( KineticExperiment& target, double offset, int logX ) {
	double now = vek::hooks.now();
	if ( previewRender == 0.0 ) previewRender = now + 0.66;
	if ( now >= previewRender ) {
		showData = !showData;
		previewRender = now + 0.66;
	}
	if ( !showData ) return;
	std::vector<KineticTrace*> traces;
	int collectionId = target.properties.getI( "choosingCollectionId", -1 );
	int traceId = target.properties.getI( "choosingTraceId", -1 );
	if ( collectionId != -1 ) {
		if ( TraceCollection* c = projectData.getTraceCollectionFromId( collectionId ) ) {
			for ( int i = 0; i < c->traceIds.count; i++ )
				if ( KineticTrace* t = projectData.getTraceFromId( c->traceIds.items[i] ) )
					traces.push_back( t );
		}
	} else if ( KineticTrace* t = projectData.getTraceFromId( traceId ) ) {
		traces.push_back( t );
	}
	for ( KineticTrace* t : traces ) {
		if ( t->rows < 1 ) continue;
		float size = t->cols < 20 ? 12.f : t->cols < 100 ? 10.f : 7.f;
		beginBatch( GL_POINTS, size, 0, rgba( 255, 255, 255, 96 ), "preview" );
		for ( int c = 0; c < t->cols; c++ )
			vertex( xUnshifted( t->time[c] + offset, logX ), t->data[(size_t)c * t->rows] );
		endBatch();
	}
}

bool spectralRule( KineticExperiment& s ) {
	if ( !globalFit.properties.getI( "fitSpectraTotal3D", 0 ) || !s.properties.has( "spectralData" ) )
		return false;
	bool special = s.properties.getI( "isEquilibrium", 0 ) || s.properties.getI( "isPulseChase", 0 );
	return s.slaveToExperimentId == -1 || !special;
}

bool fitted( KineticExperiment& x, int j ) {
	return j >= 0 && j < FDC_FITOBSERVABLES_MAX && x.fitContext.fitObservable[j];
}

// What one series member needs from outside its own lock.
struct Member {
	KineticExperiment* s;
	int index;             // in kSystem
	int status;            // its simulation status
	KineticExperiment* fe; // fitSystem's experiment with its id, or null
	int feStatus;          // that one's status
};

struct SeriesStyle {
	int k;          // smoothing
	int logX;       // logarithmic time axis
	int simSteps;   // "plotSimSteps" of the first member
	int thick;      // "thickLines" of the first member
	int seriesSize; // e's series count
	int selected;   // e is the selected experiment
	KineticExperiment* previewTarget;
	double previewOffset;
};

// globalFit's state as the plots may read it: while a worker owns the
// record, the state it was handed over in.
struct FitState {
	int running, type, ready;
};
FitState fitState() {
	if ( modelFitOnWorker() ) return FitState{ 1, modelFitOnWorkerType(), 1 };
	return FitState{ globalFit.isFitting, globalFit.fitFuncType, globalFit.contextsReady };
}

// Layer j: the function at the analytic fit's guesses while the guesses
// dialog is open, when observable j is the one they fit.
void drawAnalyticGuess( Member& m, int j, int logX ) {
	KineticTrace* ev = analyticFitEval;
	KineticSystem* sys = userDirectedFit.fitSystem;
	if ( !ev || !sys || sys->experiments.count < 1 || !ZUI::zuiFindByName( "analyticFitGuesses" ) ) return;
	if ( !fitted( *sys->experiments.items[0], j ) ) return;
	int n = userDirectedFit.nDataPointsToFit < ev->cols ? userDirectedFit.nDataPointsToFit : ev->cols;
	if ( n < 1 || ev->rows < 1 ) return;
	beginBatch( GL_LINE_STRIP, 2.f, 0, rgba( 128, 255, 128, 192 ), "analyticGuess", m.index, j );
	for ( int i = 0; i < n; i++ )
		vertex( xUnshifted( ev->time[i], logX ), ev->data[(size_t)i * ev->rows] );
	endBatch();
}

// Layer l: the analytic fit's curve of observable j (under fe's own lock).
void drawAnalyticFit( Member& m, int j, const Window& w, const SeriesStyle& st, Rgba series ) {
	KineticExperiment* fe = m.fe;
	const FitState fit = fitState();
	if ( !fe || !fit.ready || fit.type < 1 || fit.type > 12 ) return;
	PMutexLock lock( fe->tracesLock );
	if ( !fitted( *fe, j ) ) return;
	KineticTrace* ev = fe->fitContext.evalTrace[j];
	if ( !ev || ev->rows < 1 || ev->cols < 1 ) return;
	int n = ev->cols;
	int q = 0;
	if ( n > 1 && n <= 100 - n && ev->polyMat.count > 0 ) q = (int)ceil( ( 100.0 - n ) / ( n - 1 ) );
	auto interp = [ev]( double t ) { return ev->getElemSLERP( t, 0 ); };
	beginBatch( GL_LINE_STRIP, 2.f, fit.running ? 1 : 0, fitColour(), "analyticFit", m.index, j );
	traceVertices( *ev, 0, w, st.logX, q, interp );
	endBatch();
	beginBatch( GL_POINTS, 1.f, 0, series, "analyticFitPoints", m.index, j );
	for ( int i = 0; i < n; i++ )
		if ( w.inside( ev->time[i] ) )
			vertex( xOf( ev->time[i], w, st.logX ), ev->data[(size_t)i * ev->rows] );
	endBatch();
	if ( q > 0 ) {
		beginBatch( GL_POINTS, 1.f, 0, rgba( 255, 255, 255, series.c[3] ), "analyticFitSmoothPoints", m.index,
		            j );
		for ( int i = 0; i < n - 1; i++ ) {
			double dt = ( ev->time[i + 1] - ev->time[i] ) / ( q + 1 );
			for ( int r = 1; r <= q; r++ ) {
				double t = ev->time[i] + r * dt;
				if ( w.inside( t ) ) vertex( xOf( t, w, st.logX ), interp( t ) );
			}
		}
		endBatch();
	}
}

// Layer m: the model fit's curve of observable j, from the running fit's copy
// or from the last model fit kept with the project.
void drawModelFit( Member& m, int j, const Window& w, const SeriesStyle& st ) {
	KineticExperiment* source = nullptr;
	int smooth = 0, running = 0;
	const FitState fit = fitState();
	if ( fit.running && fit.type == FT_MODEL ) {
		source = m.fe;
		running = 1;
		smooth = st.k > 0 && m.feStatus == KSS_SIMULATED;
	} else if ( lastModelFit.fitFuncType == FT_MODEL && Vek_PlotBestModelFit && lastModelFit.fitSystem ) {
		source = lastModelFit.fitSystem->getExperimentById( m.s->id );
		smooth = st.k > 0;
	}
	if ( !source || source == m.s ) return;
	PMutexLock lock( source->tracesLock );
	if ( !fitted( *source, j ) && !spectralRule( *m.s ) ) return;
	Rgba colour = fitColour();
	if ( j < source->traceOC.rows ) {
		beginBatch( GL_LINE_STRIP, 2.f, running, colour, "modelFit", m.index, j );
		traceVertices( source->traceOC, j, w, st.logX, smooth ? st.k : 0,
		               [source, j]( double t ) { return simulatedAt( *source, t, j ); } );
		endBatch();
	}
	if ( !source->properties.has( "amplitudesSVD" ) ) return;
	PMutexLock measured( source->measuredLock );
	KineticTrace* mt = j < source->measured.count ? source->measured.items[j] : nullptr;
	// A fitted observable without data draws no points.
	if ( !mt || mt->rows < 1 ) return;
	beginBatch( GL_POINTS, measuredPointSize( mt->cols ), 0, colour, "modelFitPoints", m.index, j );
	for ( int i = 0; i < mt->cols; i++ )
		if ( w.inside( mt->time[i] ) )
			vertex( xOf( mt->time[i], w, st.logX ), mt->data[(size_t)i * mt->rows] );
	endBatch();
}

// Layers a to m for observable j of member m (its trace lock held).
void drawObservable( KineticExperiment& e, Member& m, int pos, int j, const Shown& shown,
                     const SeriesStyle& st ) {
	KineticExperiment& s = *m.s;
	int k = st.k;
	int colourOffset = shown.count == 1 ? pos : 0;
	float width = st.thick ? 4.f : 2.f;
	// a. window
	Window w = windowOf( s );
	// b. bounds curves
	if ( Vek_PlotStdErrBoundsTraces || Vek_PlotChiScapeBoundsTraces ) {
		for ( int x = 0; x < s.traceOCExtra.count; x++ ) {
			KineticTrace* ex = s.traceOCExtra.items[x];
			if ( !ex || j >= ex->rows ) continue;
			int kk = ( k > 0 && m.status == KSS_IDLE ) ? k : 0;
			beginBatch( GL_LINE_STRIP, 5.f, 0, rgba( 255, 255, 255, 255 ), "bounds", m.index, j );
			traceVertices( *ex, j, w, st.logX, kk,
			               [&s, x, j]( double t ) { return s.getTraceOCExtraSLERP( x, t, j ); } );
			endBatch();
		}
	}
	// c. colour
	int custom = e.properties.getI( ZTmpStr( "obs%d-color", j ), 0 );
	int p = j < shown.nPlain ? j : j - shown.nPlain + s.properties.getI( "eigenCountSVD", 0 );
	Rgba colour = custom ? unpack( custom, 255 ) : palette( p + colourOffset, 0, 255 );
	// d. measured data
	KineticTrace* mt = j < s.measured.count ? s.measured.items[j] : nullptr;
	int n = mt ? mt->cols : 0;
	if ( mt && mt->rows > 0 && n > 0 ) {
		Rgba c = colour;
		c.c[3] = 220;
		beginBatch( GL_POINTS, measuredPointSize( n ), 0, c, "measured", m.index, j );
		for ( int i = 0; i < n; i++ )
			vertex( xOf( mt->time[i], w, st.logX ), mt->data[(size_t)i * mt->rows] );
		endBatch();
	}
	// e. preview
	if ( st.previewTarget && j == shown.last ) drawPreview( *st.previewTarget, st.previewOffset, st.logX );
	// f. alpha, and the dark table for dense data
	int alpha = ( shown.count == 1 && !custom )
	                ? 255
	                : 255 - ( pos * 255 ) / ( st.seriesSize > 0 ? st.seriesSize : 1 );
	if ( custom )
		colour.c[3] = (unsigned char)alpha;
	else
		colour = palette( p + colourOffset, n > 20, alpha );
	// g. simulated line
	KineticTrace& oc = s.traceOC;
	int kk = ( k > 0 && m.status == KSS_IDLE ) ? k : 0;
	auto interp = [&s, j]( double t ) { return simulatedAt( s, t, j ); };
	beginBatch( GL_LINE_STRIP, width, 0, colour, "sim", m.index, j );
	KeptLine* kept = keptLine( s, m.index, j, w, st.logX, kk );
	if ( kept && kept->valid )
		recording.xy.insert( recording.xy.end(), kept->xy.begin(), kept->xy.end() );
	else
		traceVertices( oc, j, w, st.logX, kk, interp );
	endBatch();
	if ( kept && !kept->valid ) {
		kept->xy.assign( recording.xy.begin() + 2 * (size_t)recording.batches.back().first,
		                 recording.xy.end() );
		kept->valid = true;
	}
	// h. derivative
	if ( Vek_simPlotObsDeriv && oc.derivs ) {
		beginBatch( GL_LINE_STRIP, width, 1, colour, "deriv", m.index, j );
		for ( int i = 0; i < oc.cols; i++ )
			if ( w.inside( oc.time[i] ) )
				vertex( xOf( oc.time[i], w, st.logX ), oc.derivs[(size_t)i * oc.rows + j] );
		endBatch();
	}
	// i. simulated samples
	if ( st.simSteps ) {
		float size = oc.cols < 15 ? 8.f : oc.cols < 50 ? 6.f : 4.f;
		beginBatch( GL_POINTS, size, 0, rgba( 0, 0, 0, 192 ), "simSteps", m.index, j );
		for ( int i = 0; i < oc.cols; i++ )
			if ( w.inside( oc.time[i] ) )
				vertex( xOf( oc.time[i], w, st.logX ), oc.data[(size_t)i * oc.rows + j] );
		endBatch();
		if ( kk > 0 ) {
			beginBatch( GL_POINTS, size, 0, rgba( 255, 255, 255, 128 ), "simSmoothSteps", m.index, j );
			for ( int i = 0; i + 1 < oc.cols; i++ ) {
				double dt = ( oc.time[i + 1] - oc.time[i] ) / ( kk + 1 );
				for ( int r = 1; r <= kk; r++ ) {
					double t = oc.time[i] + r * dt;
					if ( w.inside( t ) ) vertex( xOf( t, w, st.logX ), interp( t ) );
				}
			}
			endBatch();
		}
	}
	// j. analytic guess
	if ( st.selected && m.s == &e ) drawAnalyticGuess( m, j, st.logX );
	// k. weighting profile
	if ( st.selected && s.slaveToExperimentId == -1 && experimentSelected >= 0 &&
	     experimentSelected < kSystem.experiments.count &&
	     kSystem.experiments.items[experimentSelected]->properties.getI( "customWeightingProfile", 0 ) ) {
		double lo = 0, hi = 0;
		s.observablesGetMinMax( lo, hi, 1, 0, 0, 0, -1 );
		PMutexLock lock( s.weightingLock );
		KineticTrace& wp = s.weightingProfile;
		if ( wp.rows > 0 && wp.cols > 0 ) {
			beginBatch( GL_LINE_STRIP, 2.f, 0, rgba( 128, 255, 128, 192 ), "weighting", m.index, j );
			for ( int i = 0; i < wp.cols; i++ )
				vertex( xUnshifted( wp.time[i], st.logX ), wp.data[(size_t)i * wp.rows] * ( hi - lo ) + lo );
			endBatch();
		}
	}
	// l. analytic fit
	drawAnalyticFit( m, j, w, st, colour );
	// m. model fit
	drawModelFit( m, j, w, st );
}

// Where a fit window without an end of its own ends, in absolute time: at
// the last time of the experiment's simulated or measured traces (else at
// the end of its mixing steps), and not past the end of the mixing step
// shown; the window then ends where the fit's does, at any unit of time.
double naturalEnd( KineticExperiment& e ) {
	double end = -HUGE_VAL;
	{
		PMutexLock lock( e.tracesLock );
		if ( e.traceOC.cols > 0 ) end = e.traceOC.time[e.traceOC.cols - 1];
	}
	for ( int i = 0; i < e.measured.count; i++ ) {
		KineticTrace* m = e.measured.items[i];
		if ( m && m->cols > 0 && m->time[m->cols - 1] > end ) end = m->time[m->cols - 1];
	}
	double total = 0.0;
	for ( int k = 0; k < e.mixstepCount; k++ )
		total += e.mixsteps[k].duration;
	if ( end == -HUGE_VAL ) end = total;
	if ( e.mixstepDomain >= 0 && e.mixstepDomain < e.mixstepCount ) {
		double start, stop, dilution;
		e.mixstepInfo( e.mixstepDomain, start, stop, dilution );
		if ( end > stop ) end = stop;
	}
	return end;
}

void drawExperiment( int index ) {
	KineticExperiment* e = kSystem.experiments.items[index];
	assert( e && "kSystem.experiments[ userid ]" );
	int mode = e->properties.getI( "plotTransformedObservables", 0 );
	if ( mode == 3 ) {
		plotObservableSpectra( *e );
		return;
	}
	Shown shown = shownObservables( *e, false );
	if ( shown.count == 0 ) return;
	SeriesStyle st;
	st.logX = e->properties.getI( "plotLogX", 0 );
	minLogExponent = expLogTimeStart( *e );
	st.k = clampSmoothing( e->properties.getI( "plotSmoothing", 0 ) );
	ZTLVec<KineticExperiment*> series;
	e->getSeries( series, 0 );
	st.seriesSize = e->seriesCount( 0 );
	st.selected = index == experimentSelected;
	KineticExperiment* first = series.items[0];
	st.simSteps = first->properties.getI( "plotSimSteps", 0 );
	st.thick = first->properties.getI( "thickLines", 0 );
	st.previewTarget = nullptr;
	st.previewOffset = 0.0;
	if ( st.selected && ( first->properties.getI( "choosingTraceId", -1 ) != -1 ||
	                      first->properties.getI( "choosingCollectionId", -1 ) != -1 ) ) {
		st.previewTarget = first;
		if ( first->mixstepDomain >= 0 && first->mixstepDomain < first->mixstepCount ) {
			double end, dilution;
			first->mixstepInfo( first->mixstepDomain, st.previewOffset, end, dilution );
		}
	}
	for ( int pos = 0; pos < series.count; pos++ ) {
		Member m;
		m.s = series.items[pos];
		m.index = indexIn( kSystem, m.s );
		m.status = statusOf( m.s );
		m.fe = fitSystem.getExperimentById( m.s->id );
		m.feStatus = m.fe ? statusOf( m.fe ) : KSS_IDLE;
		{
			PMutexLock lock( m.s->tracesLock );
			if ( m.s->traceOC.rows >= 1 ) {
				int rows = m.s->traceOC.rows;
				for ( int j = 0; j < rows && j < (int)shown.flag.size(); j++ )
					if ( shown.flag[j] ) drawObservable( *e, m, pos, j, shown, st );
			}
		}
		if ( mode != 1 && Vek_PlotBestModelFit ) {
			if ( PlotOverlay* record = getExperimentPlotOverlay( m.s->id ) ) {
				plotOverlay( record, 0, shown.nPlain, st.logX );
				plotOverlay( record, 1, shown.nPlain, st.logX );
			}
		}
	}
	if ( e->properties.getI( "plotCombined", 0 ) ) return;
	if ( !e->properties.has( "fitTimeBegin" ) && !e->properties.has( "fitTimeEnd" ) ) return;
	double begin = e->properties.getD( "fitTimeBegin", 0.0 );
	double end =
	    e->properties.has( "fitTimeEnd" ) ? e->properties.getD( "fitTimeEnd", 0.0 ) : naturalEnd( *e );
	if ( e->mixstepDomain >= 0 && e->mixstepDomain < e->mixstepCount ) {
		double start, stop, dilution;
		e->mixstepInfo( e->mixstepDomain, start, stop, dilution );
		begin -= start;
		end -= start;
	}
	ZUI* plot = ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPlot%d", index ) );
	if ( !plot ) return;
	double h = 2.0 * fmax( fabs( plot->getD( "y0", -1.0 ) ), fabs( plot->getD( "y1", 1.0 ) ) );
	drawPlotHilight( &begin, &end, h, st.logX, 0 );
}

} // namespace

// ================================================================ the residual callback

namespace {

void drawResiduals( int index ) {
	KineticExperiment* e = kSystem.experiments.items[index];
	if ( e->properties.getI( "plotTransformedObservables", 0 ) == 3 ) return;
	Shown shown = shownObservables( *e, true );
	if ( shown.count == 0 ) return;
	int logX = e->properties.getI( "plotLogX", 0 );
	minLogExponent = expLogTimeStart( *e );
	ZTLVec<KineticExperiment*> series;
	e->getSeries( series, 0 );
	for ( int pos = 0; pos < series.count; pos++ ) {
		KineticExperiment& s = *series.items[pos];
		int colourOffset = shown.count == 1 ? pos : 0;
		PMutexLock lock( s.tracesLock );
		for ( int j = 0; j < s.traceOC.rows && j < (int)shown.flag.size(); j++ ) {
			if ( !shown.flag[j] ) continue;
			KineticTrace* r = j < s.residualTraces.count ? s.residualTraces.items[j] : nullptr;
			if ( !r || r->rows < 1 ) continue;
			Window w = windowOf( s );
			int custom = e->properties.getI( ZTmpStr( "obs%d-color", j ), 0 );
			Rgba colour = custom ? unpack( custom, 220 ) : palette( j + colourOffset, 0, 220 );
			KineticTrace* mt = j < s.measured.count ? s.measured.items[j] : nullptr;
			int n = mt ? mt->cols : 0;
			int count = n < r->cols ? n : r->cols;
			beginBatch( GL_POINTS, measuredPointSize( n ), 0, colour, "residual", indexIn( kSystem, &s ), j );
			for ( int i = 0; i < count; i++ )
				vertex( xOf( r->time[i], w, logX ), r->data[(size_t)i * r->rows] );
			endBatch();
		}
	}
}

} // namespace

// ================================================================ the layer of a callback call

namespace {

// The images of the plots' data layers, by callback (0 the main plot, 1
// the residual plot) and userid, with the key of each one's last frame.
struct LayerImage {
	ZGLViewImage image;
	ZGLViewImage::Key last; // the key of the layer's last frame
	ZGLViewImage::Key now;  // this frame's (its storage kept from frame to frame)
};

LayerImage& imageOf( int kind, int userid ) {
	static std::map<std::pair<int, int>, LayerImage> images;
	return images[std::make_pair( kind, userid )];
}

// Draws what one callback call draws, draw( index ) for each listed
// experiment. Unless the images are off or a test watches the batches, the
// layer is recorded first, and then drawn from the recording or put back as
// the image it made in an earlier frame (see zglviewimage.h); either way
// OpenGL is left as drawing it leaves it. The layer's pixels are a function
// of the pixels beneath, the OpenGL state it starts from and the primitives
// it sends (the recording, as bytes): its key. An image is taken only of a
// layer drawn with the same key in two frames running, so a layer that
// changes every frame (as while a rate is dragged) costs nothing more than
// the comparison of its key.
void drawLayer( int kind, int userid, void ( *draw )( int ) ) {
	std::vector<int> list = listedExperiments( userid );
	if ( list.empty() ) return;
	if ( !ZGLViewImage::enabled || expDrawBatchHook ) {
		glBeginCallback();
		for ( int i : list )
			draw( i );
		glEndCallback();
		return;
	}
	recording.batches.clear();
	recording.xy.clear();
	recording.on = true;
	for ( int i : list )
		draw( i );
	recording.on = false;
	LayerImage& layer = imageOf( kind, userid );
	layer.now.clear();
	ZGLViewImage::addState( layer.now );
	ZGLViewImage::addBytes( layer.now, recording.batches.data(),
	                        recording.batches.size() * sizeof( RecordedBatch ) );
	ZGLViewImage::addBytes( layer.now, recording.xy.data(), recording.xy.size() * sizeof( double ) );
	bool again = layer.now == layer.last;
	if ( !again ) { // a new layer: remembered, no image taken until it comes again
		layer.now.swap( layer.last );
		layer.image.clear();
	}
	if ( layer.image.draw( layer.last ) ) return;
	int box[4];
	if ( again ) layer.image.begin( layer.last, ZGLViewImage::visibleBox( box ) ? box : nullptr );
	glBeginCallback();
	replay();
	glEndCallback();
	layer.image.end();
}

} // namespace

void viewExperimentPlotCallback( int userid ) {
	drawLayer( 0, userid, drawExperiment );
}

void viewExperimentPlotResidualCallback( int userid ) {
	drawLayer( 1, userid, drawResiduals );
}
