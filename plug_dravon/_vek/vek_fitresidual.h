// vek_fitresidual: what the mechanism fit's residual shares with the driver.
#ifndef VEK_FITRESIDUAL_H
#define VEK_FITRESIDUAL_H

#include "kineticbase.h"

// "fitSpectraTotal3D" of the global fit (whole-spectrum fitting), as the
// run on the calling thread copied it when it was requested (runSettings):
// a worker never reads globalFit's table, which the main thread writes.
int wholeSpectrumFitOn();
// One of the run options of the global fit's table ("fitSpectraTotal3D",
// "fitSpectraAllowNegativeAbsorbance", "fitSpectraComponentsPerExperiment"),
// from the run's copy; another key is a programming error (dflt unused but
// kept for the callers' defaults, which the copy also applies).
int globalFitOptionI( const char* key, int dflt );

// An equilibrium or pulse-chase experiment: compared over its whole trace.
int isEquilibriumOrPulseChase( KineticExperiment* e );
// Fitted as a whole spectrum (wholeSpectrum: wholeSpectrumFitOn()): its
// entries come from the spectral part of the fit.
int isSpectralExperiment( KineticExperiment* e, int wholeSpectrum );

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
