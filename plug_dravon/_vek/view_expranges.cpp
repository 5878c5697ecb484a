// view_expranges: the experiment plots' data windows (see view_expranges.h).
#include "view_expranges.h"
#include "view_repoplots.h"

#include "_vek.h"
#include "vek_logaxis.h"
#include "vek_vars.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"

#include <float.h>
#include <math.h>

#include <algorithm>
#include <vector>

namespace {

// Looks the main plot up by its "Vek_ExperimentPlot%d" name; callers treat a null result as "no
// plot to scale".
ZUI* mainPlot( int index ) {
	return ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentPlot%d", index ) );
}

ZUI* residualPlot( int index ) {
	return ZUI::zuiFindByName( ZTmpStr( "Vek_ExperimentResidualPlot%d", index ) );
}

// Spectra mode: the window of the species spectra; references to spectra
// that left the repository are dropped. Without any spectrum the experiment
// goes back to mode 0 and the editor is rebuilt.
void autoScaleSpectra( KineticExperiment* e, ZUI* plot ) {
	// Collects only the spectrum ids that still resolve in the repository, so the window is fitted
	// to data that exists.
	TraceCollection found;
	int nObs = e->observableCount();
	for ( int j = 0; j < nObs; j++ ) {
		int id = e->properties.getI( ZTmpStr( "observableSpectraId%d", j ), -1 );
		if ( id == -1 ) continue;
		if ( projectData.getTraceFromId( id ) ) {
			found.traceIds.add( id );
			continue;
		}
		char name[256];
		int len = (int)sizeof( name );
		e->properties.getS( "name", "Unknown", name, &len );
		trace( "WARNING: Experiment %s references spectral data which no longer exists: removing.\n", name );
		if ( DravonExperiment* d = dynamic_cast<DravonExperiment*>( e ) )
			d->observableSpectraRemoveRefsById( id );
	}
	// With at least one spectrum the window is fitted to those traces. With none, the mode goes
	// back to 0 and a rebuild is queued, so the editor stops offering an empty spectra view.
	if ( found.traceIds.count > 0 ) {
		setPlotDimsFromData( plot, &found, nullptr );
		plot->dirty();
	} else {
		e->properties.putI( "plotTransformedObservables", 0 );
		zMsgQueue( "type=Vek_ExpViewRebuild" );
	}
}

// The experiments one window covers: e, then with "plotCombined" every other
// master with "expPlot".
std::vector<KineticExperiment*> listed( int index ) {
	// The experiment at index always comes first, so the caller's own experiment is measured even
	// when it lacks "expPlot".
	std::vector<KineticExperiment*> list;
	KineticExperiment* e = kSystem.experiments.items[index];
	list.push_back( e );
	if ( !e->properties.getI( "plotCombined", 0 ) ) return list;
	for ( int i = 0; i < kSystem.experiments.count; i++ ) {
		KineticExperiment* x = kSystem.experiments.items[i];
		// Slaves (slaveToExperimentId != -1) are left out; "expPlot" counts as on when unset.
		if ( i != index && x->slaveToExperimentId == -1 && x->properties.getI( "expPlot", 1 ) )
			list.push_back( x );
	}
	return list;
}

// The end of the time axis for one listed experiment (under its lock).
void timeRange( KineticExperiment* x, float& xMin, float& xMax ) {
	// The lock covers traceOC, which is read for the equilibrium end time.
	PMutexLock lock( x->tracesLock );
	int d = x->mixstepDomain;
	bool stepShown = d >= 0 && d < x->mixstepCount;
	// The equilibrium branch applies only when the shown step is the series step and simulated
	// data exist. The axis then runs from "eqStart" to the last simulated time, measured from the
	// step's start: last time 12 and step start 2 give xMax at least 10. xMin is overwritten, so
	// the last such experiment in the list sets it.
	if ( x->properties.getI( "isEquilibrium", 0 ) && x->traceOC.rows > 0 && d == x->mixstepIndexForSeries ) {
		double t0 = 0.0, end, dilution;
		if ( stepShown ) x->mixstepInfo( d, t0, end, dilution );
		double lastTime = x->traceOC.cols ? x->traceOC.time[x->traceOC.cols - 1] : 0.0;
		xMax = fmaxf( xMax, (float)( lastTime - t0 ) );
		xMin = (float)x->properties.getD( "eqStart", 0.0 );
	} else {
		// Otherwise only xMax can grow, to the shown step's duration or the whole simulation's;
		// xMin keeps its value.
		double total = stepShown ? x->mixsteps[d].duration : x->simulationDuration();
		xMax = fmaxf( xMax, (float)total );
	}
}

// The value range of observables first .. last (last < 0: to the end) over
// x's series inside x's time window, shown observables only, measured data
// included: each member under its own lock. True when anything was taken.
bool valueRange( KineticExperiment* x, int first, int last, int derivatives, double& lo, double& hi ) {
	int count = x->observableCount();
	// A negative or too large last means the final observable. With no observables last becomes -1
	// and neither loop runs.
	if ( last < 0 || last >= count ) last = count - 1;
	if ( first < 0 ) first = 0;
	double tStart = 0.0, tEnd = x->simulationDuration();
	int d = x->mixstepDomain;
	if ( d >= 0 && d < x->mixstepCount ) {
		double end, dilution;
		x->mixstepInfo( d, tStart, end, dilution );
		// The window ends at the shown step's start plus its duration, minus the step's lead.
		tEnd = tStart + x->mixsteps[d].duration - x->mixstepLead( d );
	}
	if ( x->properties.getI( "isEquilibrium", 0 ) ) {
		PMutexLock lock( x->tracesLock );
		// An equilibrium experiment ends its window at its last simulated time instead, read under
		// the lock.
		tEnd = x->traceOC.cols ? x->traceOC.time[x->traceOC.cols - 1] : 0.0;
	}
	std::vector<char> shown( count > 0 ? count : 0, 0 );
	for ( int j = first; j <= last; j++ )
		shown[j] = x->properties.getI( ZTmpStr( "obs%d-plot", j ), 0 ) != 0;
	bool taken = false;
	ZTLVec<KineticExperiment*> series;
	x->getSeries( series, 0 );
	for ( int s = 0; s < series.count; s++ ) {
		KineticExperiment& m = *series.items[s];
		{
			PMutexLock lock( m.tracesLock );
			for ( int j = first; j <= last; j++ ) {
				// A member with fewer simulated rows than the owner contributes nothing for the
				// missing observables.
				if ( !shown[j] || j >= m.traceOC.rows ) continue;
				taken |= m.traceOC.getBoundsForRange( j, lo, hi, tStart, tEnd, 0, 0 ) != 0;
				// With derivatives on, the derivative curve (last argument 1) widens the same
				// lo/hi as well.
				if ( derivatives ) taken |= m.traceOC.getBoundsForRange( j, lo, hi, tStart, tEnd, 0, 1 ) != 0;
			}
		}
		for ( int j = first; j <= last; j++ ) {
			// Measured data add their row 0, and only where that member has a non-empty trace for
			// the observable.
			KineticTrace* t = shown[j] && j < m.measured.count ? m.measured.items[j] : nullptr;
			if ( t && t->rows > 0 ) taken |= t->getBoundsForRange( 0, lo, hi, tStart, tEnd, 0, 0 ) != 0;
		}
	}
	return taken;
}

} // namespace

void updateAutoScaleValues( int index, bool autoX, bool autoY, bool notify ) {
	if ( index < 0 || index >= kSystem.experiments.count ) return;
	KineticExperiment* e = kSystem.experiments.items[index];
	ZUI* plot = mainPlot( index );
	if ( !e || !plot ) return;
	int mode = e->properties.getI( "plotTransformedObservables", 0 );
	// Mode 3 (spectra) scales from the spectra alone and skips both axes below.
	if ( mode == 3 ) {
		autoScaleSpectra( e, plot );
		return;
	}
	std::vector<KineticExperiment*> list = listed( index );
	if ( autoX ) {
		float xMin = 0.f, xMax = 0.f;
		for ( KineticExperiment* x : list )
			timeRange( x, xMin, xMax );
		// When no experiment gives a length, xMax becomes 1 so that x0 = xMin / xMax never divides
		// by zero. For example, eqStart 5 and xMax 20 store x0 = 0.25.
		if ( xMax == 0.f ) xMax = 1.f;
		e->properties.putF( "plotScaleX", xMax );
		plot->putF( "scaleX", xMax );
		e->properties.putF( "plotX0", xMin / xMax );
		plot->putF( "x0", xMin / xMax );
		plot->putF( "x1", 1.f );
		plot->putF( "transX", 0.f );
		plot->putD( "minLogscaleExponentX", expLogTimeStart( *e ) );
	}
	if ( autoY ) {
		double lo = FLT_MAX, hi = -FLT_MAX;
		bool taken = false;
		for ( KineticExperiment* x : list ) {
			int first = 0, last = -1;
			// Mode 0 limits the range to the plain observables in front of the transformed ones,
			// and mode 1 to the transformed ones. Every other mode, or no transformed observables,
			// keeps 0 .. -1, which means all of them.
			int firstT = -1, lastT = -1;
			int nTrans = expTransformedCount( *x, &firstT, &lastT );
			int xMode = x->properties.getI( "plotTransformedObservables", 0 );
			if ( nTrans > 0 && xMode == 0 ) {
				last = firstT - 1;
			} else if ( nTrans > 0 && xMode == 1 ) {
				first = firstT;
				last = lastT;
			}
			if ( last < first && last >= 0 ) continue;
			// Here last would be -1, which valueRange reads as "to the end", so the experiment is
			// skipped explicitly.
			if ( nTrans > 0 && xMode == 0 && firstT == 0 ) continue; // no plain observable
			taken |= valueRange( x, first, last, Vek_simPlotObsDeriv, lo, hi );
		}
		if ( taken ) {
			float flo = (float)lo, fhi = (float)hi;
			// A margin of about a twentieth of the span is added on each side: lo 0 and hi 10 give
			// roughly -0.5 .. 10.5.
			float margin = ( fhi - flo ) * 0.049999952f;
			flo -= margin;
			fhi += margin;
			// A flat curve gets a window of 0.1 above it, or a thousandth of its
			// value where that is more: at counts of 1e8 a step of 0.1 is lost
			// to single precision and would leave a window of no height.
			if ( flo == fhi ) fhi = flo + std::max( 0.1f, 1e-3f * fabsf( flo ) );
			e->properties.putF( "plotScaleY", 1.f );
			e->properties.putF( "plotY0", flo );
			e->properties.putF( "plotY1", fhi );
			plot->putF( "scaleY", 1.f );
			plot->putF( "y0", flo );
			plot->putF( "y1", fhi );
			plot->putF( "transY", 0.f );
		}
	}
	// The cached box-zoom extents are cleared because the window has just been replaced.
	plot->putS( "boxZoomCachedExtents", nullptr );
	plot->dirty();
	// The handler of this message calls back with notify 0, so the refits do not queue further
	// messages.
	if ( notify ) zMsgQueue( "type=Vek_CombinedPlotsRefresh fromExp=%d", index );
}

// The residual plot takes its x window from the main plot and its y window from the residual
// traces of every series member.
void updateResidualPlotRange( int index ) {
	if ( index < 0 || index >= kSystem.experiments.count ) return;
	ZUI* plot = mainPlot( index );
	ZUI* residual = residualPlot( index );
	if ( !plot || !residual ) return;
	residual->putF( "scaleX", plot->getF( "scaleX", 1.f ) );
	residual->putF( "x0", plot->getF( "x0", -1.f ) );
	residual->putF( "x1", plot->getF( "x1", 1.f ) );
	residual->putF( "transX", 0.f );
	residual->putD( "minLogscaleExponentX", plot->getD( "minLogscaleExponentX", 0.0 ) );
	// Row 0 of each non-empty residual trace is included, and 10% of the span is padded on each
	// side: -2 .. 2 becomes -2.4 .. 2.4. When nothing is found, the old y window stays.
	double lo = 1e100, hi = -1e100;
	bool taken = false;
	ZTLVec<KineticExperiment*> series;
	kSystem.experiments.items[index]->getSeries( series, 0 );
	for ( int s = 0; s < series.count; s++ ) {
		KineticExperiment& m = *series.items[s];
		PMutexLock lock( m.tracesLock );
		for ( int j = 0; j < m.residualTraces.count; j++ ) {
			KineticTrace* r = m.residualTraces.items[j];
			if ( r && r->cols > 0 && r->rows > 0 ) taken |= r->getBoundsForRow( 0, lo, hi, 0 ) != 0;
		}
	}
	if ( taken ) {
		double pad = fabs( 0.1 * ( hi - lo ) );
		residual->putF( "scaleY", 1.f );
		residual->putF( "y0", (float)( lo - pad ) );
		residual->putF( "y1", (float)( hi + pad ) );
	}
	residual->dirty();
}

// "Vek_CombinedPlotsRefresh" (fromExp): every other combined plot refits.
static void handleVek_CombinedPlotsRefresh( ZHashTable* msg ) {
	// A missing fromExp (-1) refits every combined plot, and notify 0 keeps the refits from
	// re-queueing this message.
	int from = msg->getI( "fromExp", -1 );
	for ( int i = 0; i < kSystem.experiments.count; i++ )
		if ( i != from && kSystem.experiments.items[i]->properties.getI( "plotCombined", 0 ) )
			updateAutoScaleValues( i, 1, 1, 0 );
}

// "Vek_ResidualPlotUpdate" (expIndex).
static void handleVek_ResidualPlotUpdate( ZHashTable* msg ) {
	// A missing expIndex (-1) fails the range check in updateResidualPlotRange, so nothing is
	// done.
	updateResidualPlotRange( msg->getI( "expIndex", -1 ) );
}

// These static objects register both handlers while the program's statics are initialised, before
// any message is handled.
static ZMsgRegister registerCombinedPlotsRefresh( "Vek_CombinedPlotsRefresh",
                                                  handleVek_CombinedPlotsRefresh );
static ZMsgRegister registerResidualPlotUpdate( "Vek_ResidualPlotUpdate", handleVek_ResidualPlotUpdate );
