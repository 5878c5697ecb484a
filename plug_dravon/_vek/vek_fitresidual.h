// vek_fitresidual: what the mechanism fit's residual shares with the driver.
#ifndef VEK_FITRESIDUAL_H
#define VEK_FITRESIDUAL_H

#include "kineticbase.h"
#include "vek_fitoptions.h" // the predicates the residual shares with the set-up

#include <string>

// The first experiment of the system whose last simulation stopped short,
// as the reason a fit gives: which, where and why ("the simulation of
// Experiment 2 stopped short at t = 1.3 of 4: the step size became
// negligible"; a titration's or a chase's partner is named by its master);
// empty when every simulation reached its experiment's end.
std::string simulationStoppedShortReason( KineticSystem& s );

// The residual entries of one experiment starting at offset, never past the
// end of a vector of N entries (a count read back from a project may not
// match the fit it meets): its "nDataPointsToFit", clamped.
int experimentResidualPoints( KineticExperiment* e, int offset, int N );

// Calls visit( l, j, index, row ) for every fitted point of an experiment in
// residual order (row counted from the experiment's first entry), stopping
// at `limit` entries (the experiment's own number) and at the end of each
// data trace. Post-fit statistics walk the points the same way.
template <class Visit> void forEachResidualPoint( KineticExperiment* e, int limit, Visit visit ) {
	fitDataContext& c = e->fitContext;
	int row = 0;
	for ( int l = 0; l < c.nObservables && l < FDC_FITOBSERVABLES_MAX && row < limit; l++ ) {
		if ( !c.fitObservable[l] || c.nPoints[l] <= 0 || !c.dataTrace[l] || c.firstPoint[l] < 0 ) continue;
		int end = c.firstPoint[l] + c.nPoints[l];
		if ( end > c.dataTrace[l]->cols ) end = c.dataTrace[l]->cols;
		for ( int index = c.firstPoint[l]; index < end && row < limit; index++, row++ )
			visit( l, index - c.firstPoint[l], index, row );
	}
}

#endif
