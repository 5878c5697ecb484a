// ui_chiscapebounds: what the ChiScape analysis yields for the user: per
// fitted parameter the range of values whose fits stay within the
// chi-square limit c x chi2best (c the project option
// "chiscapeColorBoundary"), shown in the panel's boundary table, turned into
// the experiment plots' extra traces, written as a small text table and
// exported with figures. Main thread only.
#ifndef UI_CHISCAPEBOUNDS_H
#define UI_CHISCAPEBOUNDS_H

#include <stdio.h>

struct FitSet;

// Makes the fits of the set kSystem's extra traces (cleared when it is empty).
void setExtraTracesFromFitSet( FitSet& set );
// Adds to set, not copying them, the fits at the lower and upper bound of
// every fitted parameter (those that exist).
void getFitsWithinCurrentChiScapeBounds( FitSet& set );
// The bounds table; 0 when a write failed.
int exportChiScapeBoundaryTable( FILE* file );
// The chi-square limit of the bounds: c x chi2best.
double chiscapeBoundsLimit();

#endif
