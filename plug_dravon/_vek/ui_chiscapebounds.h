// ui_chiscapebounds: what the ChiScape analysis yields for the user: per
// fitted parameter the range of values whose fits stay within the
// chi-square limit c x chi2best (c the project option
// "chiscapeColorBoundary"), shown in the panel's boundary table, turned into
// the experiment plots' extra traces, written as a small text table and
// exported with figures. Main thread only.
#ifndef UI_CHISCAPEBOUNDS_H
#define UI_CHISCAPEBOUNDS_H

#include <stdio.h>

#include <string>

struct FitData;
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
// A parameter's bounds at that limit: its smallest and largest value among
// the analysis's fits at or below it, the grids' fits included once no run
// is live (as the text report reads them), with the fits that have them
// (null when none qualifies: the values are then 1e100 and -1e100), and
// whether the scan reached each (the limit was crossed beyond it; see
// ChiScapeBound). The table, the bounds file, the bounding fits and the
// range dialog all read them here.
void chiscapeParamBounds( const char* name, double& lower, double& upper, FitData** lowerFit = nullptr,
                          FitData** upperFit = nullptr, int* lowerReached = nullptr,
                          int* upperReached = nullptr );
// A bound as the table shows it: 3 significant digits, after "< " (a lower
// bound) or "> " (an upper one) when the scan did not reach it.
std::string chiscapeBoundText( double value, int reached, int upper );
// The note under the table while it shows a bound not reached.
extern const char* const chiscapeOpenBoundNote;

#endif
