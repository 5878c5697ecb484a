// vek_chiscape_data: the ChiScape analysis, the map of the chi-square
// landscape around a best fit.
//
// ChiScapeData is the analysis's own best fit (its FitData base, refitted at
// the start of each run) plus what a run found: per scanned parameter a
// boundary FitSet of refits with that parameter held at stepped values,
// per pair of scanned parameters a GridSet of refits over both, the
// normalised set, stored scatter plots and the extremes of chi2 seen.
// gChiScapeData is the one instance.
//
// Locks: boundaryLock guards the boundarySets table, gridLock the gridSets
// table; each set has its own mutex (a grid uses its gridFits's). A table
// lock may be held while a set's lock is taken, never the reverse, and the
// two table locks are never held together. extremaLock (a leaf) guards
// chi2min and chi2max, which every search updates. The base fit and the
// complete flags are written only by the driver, the base fit only before
// any sub-task starts.
//
// Lifetimes: while a run is live (chiscapeBusy) sets are deleted only by its
// own threads — before its grid phase the driver drops the grids of the
// parameters whose sets it searched, and a boundary sub-task replaces the
// set of its parameter — and clear() is never called. A pointer from
// boundaryFitSet or gridFitSet is therefore the caller's only while no run
// is live, or on the run's own threads for the sets that phase does not
// delete. Every other caller (the main thread during a run, a view) copies
// what it needs under the table lock: the queries below do so
// (hasBoundaryFitSet, boundarySetTolerance, canResume, the threshold
// queries), or it looks up with the ...Held forms while it holds the table
// lock itself.
//
// A parameter is scanned when the fit varies it (neither fixed nor tied by a
// ratio) and either the base fit's "includeNonRateParams" is set or its type
// is 1, 3, 4 or 5. Pairs of scanned parameters are numbered row by row over
// the scanned parameters in fit-index order: (0,1), (0,2), ..., (1,2), ...
#ifndef VEK_CHISCAPE_DATA_H
#define VEK_CHISCAPE_DATA_H

#include "fitdata.h"
#include "fitset.h"
#include "pmutex.h"
#include "vek_chiscape_plot.h"
#include "zhashtable.h"

#include <atomic>
#include <stdio.h>

#include <string>
#include <vector>

enum {
	ChiScapeData_Version = 20120827,         // written: with user bounds and plots
	ChiScapeData_VersionNoPlots = 20110831,  // no plot list
	ChiScapeData_VersionOldNames = 20080609, // no user bounds, older rate-constant names
};

// A parameter's bound at a chi-square threshold. fit is the analysis's fit
// at or below the threshold with the smallest (largest) value of the
// parameter (null when none qualifies: the value is then 1e100, -1e100).
// value is the bound: where the parameter's own profile (its boundary set,
// every other parameter refitted at each value) crosses the threshold,
// interpolated between the set's farthest fit at or below it and the
// nearest point beyond that lies above it (ChiScapeCrossing); fit's value
// when that lies farther out or the profile has no such point. crossed is 1
// when the profile was seen to cross the threshold beyond the value: a fit
// of the set farther out lies above the threshold, or the set's search
// rejected a value farther out whose chi2 lay above it. A bound not crossed
// is where the scan stopped (the end of its range, a side left open, a
// parameter without a boundary set of its own), and the bound at the
// threshold lies beyond it.
struct ChiScapeBound {
	double value;
	FitData* fit;
	int crossed;
};

// One side's crossing of a chi-square threshold on a parameter's profile,
// read from its boundary set. inner is the set's farthest fit of the side
// (upper: the largest value) at or below the threshold; the crossing is
// bracketed when a point farther out lies above the threshold: the set's
// next fit out, or a rejected attempt of the side that the set recorded
// (chiscapeRecordRejected, chiscapeRecordNearRejected), the nearest one.
// value is the crossing interpolated between the two
// (chiscapeInterpolateCrossing); inner's value when not bracketed.
struct ChiScapeCrossing {
	FitData* inner;               // null: no fit of the set lies at or below the threshold
	double innerValue, innerChi2; // its value of the parameter and its chi2
	int bracketed;                // 1: a point beyond inner lies above the threshold
	double outerValue, outerChi2; // the nearest such point
	double value;                 // the crossing
};

class ChiScapeData : public FitData {
  public:
	ZHashTable userBounds;   // "enabled"; "%s-MIN", "%s-MAX" per parameter (double)
	ZHashTable runBounds;    // the running run's copy of userBounds (only the run reads it)
	ZHashTable boundarySets; // parameter name -> FitSet* (owned)
	ZHashTable gridSets;     // "%s vs %s" -> GridSet* (owned)
	// Written by a run's worker, read by the window while the run goes on.
	std::atomic<int> boundariesComplete; // 1 once a run finished its boundary phase unstopped
	std::atomic<int> gridComplete;       // 1 once a run with grids finished unstopped
	double chi2min, chi2max;             // extremes of chi2 over the accepted fits
	FitSet normalizedSet;                // boundary fits within the normalised-plot tolerance, scaled
	ChiScapePlotData plotData;           // stored scatter plots
	int settingsChanged;                 // 1: model or settings changed since computed, or no analysis
	PMutex boundaryLock;                 // over boundarySets
	PMutex gridLock;                     // over gridSets
	PMutex extremaLock;                  // over chi2min and chi2max

	ChiScapeData();
	ChiScapeData( FitData& ); // not allowed: fatal
	~ChiScapeData();
	ChiScapeData( const ChiScapeData& ) = delete;
	ChiScapeData& operator=( const ChiScapeData& ) = delete;

	// Empties the analysis (base fit, sets, grids, plots, extremes) and marks
	// it changed; gChiScapeData's also drops the views' surfaces.
	void clear();
	void clearBoundaries();
	void clearGrids();
	// Drops the grids of every pair that holds one of the named parameters
	// (their ranges came from those parameters' boundary sets); the others
	// stay.
	void clearGridsOf( const std::vector<std::string>& names );

	bool containsData();
	int paramsInChiScape();
	bool paramInChiScape( const char* name, int includeNonRate );
	FitSet* boundaryFitSet( const char* name );
	GridSet* gridFitSet( const char* a, const char* b );
	// The same look-ups for a caller that holds boundaryLock (gridLock).
	FitSet* boundaryFitSetHeld( const char* name );
	GridSet* gridFitSetHeld( const char* a, const char* b );
	bool hasBoundaryFitSet( const char* name );
	// The "tolerance" the parameter's boundary set was searched with, or dflt
	// when it has none; read under the locks.
	double boundarySetTolerance( const char* name, double dflt );
	// The grid of the pair to continue with `steps` cells per side, under the
	// locks: one with another step count is emptied first; null when there
	// is none (*complete 0) or it is complete at the chi-square limit
	// (*complete 1). The grid lives until the run ends (see above).
	GridSet* gridToContinue( const char* a, const char* b, int steps, double limit, int* complete );
	int pairCount();
	// The names of pair k, or two nulls when k is out of range.
	void getParamNamesByPairIndex( int k, char** a, char** b );
	// The number of the pair (a, b) in either order, or -1.
	int pairIndexOf( const char* a, const char* b );
	bool containsScatterPlots();
	// Whether a run would find work left to redo and something to keep: the
	// analysis is current, scans two or more parameters and holds a
	// boundary set, and some scanned parameter has no boundary set or some
	// pair has no grid or one not complete at 20 x best chi2.
	bool canResume();
	// Takes the minimum into chi2min and the maximum into chi2max.
	void updateChi2Extremes( double chi2 );

	// ---- boundary phase (vek_chiscape_bounds.cpp; the queries here) ----
	FitSet* computeBoundaryFitSet( const char* name, double lower, double upper, double tolerance );
	void searchBoundary( const char* name, FitSet* set, double tolerance, double lower, double upper,
	                     bool lowerSide );
	// Narrows one side's crossing of the chi-square threshold on the
	// parameter's profile, once the set's samples bracket it: refits at the
	// crossing the bracket predicts until the bracket is narrower than 1.5 %
	// of the crossing's distance from the best-fit value (at most 8 refits).
	// A refit below tolerance x best chi2 joins the set (with keepAll, as in
	// the plain sweep, every refit does); one above is recorded as a
	// rejected attempt of the side.
	void refineCrossing( const char* name, FitSet* set, double threshold, double tolerance, bool upper,
	                     bool keepAll );
	void sampleInterior( const char* name, FitSet* set, int bins );
	void sampleLinearRange( const char* name, FitSet* set, double lower, double upper );
	// Rebuilds normalizedSet; with stoppable a stop request ends it early.
	void computeNormalizedBoundaryFitSet( double tolerance, bool stoppable = true );
	bool isWellConstrained( int* looseCount );
	// The bound of one side (upper: the largest value), grids included with
	// includeGrids while no run is live; each set is sorted by the parameter
	// unless alreadySorted.
	ChiScapeBound paramBoundForChi2Threshold( const char* name, double chi2Threshold, bool upper,
	                                          bool includeGrids, bool alreadySorted );
	// The smallest (largest) value of the parameter among the fits at or
	// below the threshold, the bound's fit (1e100, -1e100 when none), with
	// that fit where fit points.
	double getMinParamValueForChi2Threshold( const char* name, double chi2Threshold, FitData** fit,
	                                         bool includeGrids, bool alreadySorted );
	double getMaxParamValueForChi2Threshold( const char* name, double chi2Threshold, FitData** fit,
	                                         bool includeGrids, bool alreadySorted );
	FitSet* createFitSetForChi2Threshold( double limit, int copyFits );

	// ---- grids (vek_chiscape_grid.cpp) ----
	GridSet* computeGridFitSet( const char* name1, const char* name2, int steps, GridSet* grid );
	void recurseGridSample( GridSet* grid, FitData* from );
	void sampleLowerBoundDetail( GridSet* grid );
	void printGridCoords( const char* name1, const char* name2, int n );

	// ---- driver (vek_chiscape_task.cpp) ----
	// bounds: the user bounds copied when the run was requested (null: a
	// copy of userBounds taken at the start).
	void computeChiScape( FitData& fit, double tolerance, ZHashTable* bounds = nullptr );

	// ---- records and report (vek_chiscape_io.cpp) ----
	// The ChiScape block. loadBinary reads from the stream's position and
	// checks every count and size against the bytes left (any position of
	// any file: the text project reader uses it at an offset); it returns 1,
	// or 0 with the analysis left empty.
	int saveBinary( FILE* file );
	int loadBinary( FILE* file );
	// The text report, written whole (zfiles): 1, or 0 with the reason
	// (the file under path as it was, no partial file left).
	int saveText( const char* path, std::string& reason );
	int saveText( const char* path );
	// The text report into an open stream; 0 when a write failed.
	int writeText( FILE* file );

  private:
	// The sort of a boundary or grid set by name, when its first fit has it.
	static bool sortSetBy( FitSet* set, const char* name );
	bool scanned( ParamInfo* p, int includeNonRate );
	// The scanned parameters in fit-index order.
	std::vector<ParamInfo*> scannedByFitIndex();
};

extern ChiScapeData gChiScapeData;

// ---- settings as the searches use them ----
// Vek_chiscapeGridSteps, 10 when below 2; Vek_chiscapeSearchMultMax, 10 when
// not positive; Vek_chiscapeSearchMultMin, 0.001 when not positive. Each
// replacement writes a trace line unless quiet.
int chiscapeGridSteps( bool quiet = false );
double chiscapeSearchMultMax( bool quiet = false );
double chiscapeSearchMultMin( bool quiet = false );
// A minChi2/Chi2 limit as the analysis uses it: a value that is not a finite
// positive number (a stored option of 0 or less gives 1 / 0 or a negative
// reciprocal) counts as absent, 1 / 1.5.
double chiscapeSSETolerance( double tolerance, bool quiet = false );
// The scan range of a parameter with best-fit value b: [min x b, max x b]
// ([max x b, min x b] for a negative b), or the user's bounds "%s-MIN" and
// "%s-MAX" when enabled. Every guard is judged at the size of the values,
// so the range follows b at any size: a range whose ends meet (narrower
// than 1e-12 of its larger end) at a value v becomes [min x v, max x v]
// (mirrored for a negative v), at 0 the range [0, 0.1]; for b >= 0 the lower
// end is at least 1e-12 x b (for b = 0, 1e-11 x the upper end: [1e-12, 0.1]
// for the range at 0).
void chiscapeParamRange( const char* name, double b, int enabled, ZHashTable& userBounds, double& lower,
                         double& upper );
// The value a boundary search or sweep of a parameter with best-fit value b
// steps from: b, or for b = 0 a value 1e-8 of the range end farther from 0
// (1e-9 for the range [1e-12, 0.1]); 1e-9 when both ends are 0.
double chiscapeSearchStart( double b, double lower, double upper );
// The upper end of a grid range whose boundary set spans the one value v:
// v + 0.001 |v| (v + 0.001 at 0).
double chiscapeSpanOfOneValue( double v );

// Points the fit contexts of f's systems, copied from source's, at the
// data traces of f's own systems (a copied experiment's context still points
// at the source's traces, which other tasks read at the same time).
void chiscapeOwnContexts( FitData& f, FitData& source );

// Refits a ChiScape sample (or, with no free parameter, evaluates it at its
// initial values), with the refinements of Vek_chiscapeRefineFits. Returns
// -1 when stopped, 16 when the model overflowed ("fitOverflow"), else 0.
int chiscapeRefit( FitData& sample );
// The samples chiscapeRefit made in this process, kept or not (the cost of a
// run is the difference across it).
long chiscapeRefitCount();

// Keeps in a boundary set's properties the rejected attempt of one side
// ("rejectedLower", "rejectedLowerChi2"; "rejectedUpper", ...) with the
// largest chi2 so far: the evidence that the threshold was crossed beyond
// the set's last accepted value.
void chiscapeRecordRejected( FitSet& set, bool upper, double value, double chi2 );
// Keeps, per side, the rejected attempt nearest the best-fit value
// ("nearRejectedLower", "nearRejectedLowerChi2"; "nearRejectedUpper", ...);
// the searches pass those whose chi2 lay at or above the set's limit: the
// point beyond the set's last accepted value that brackets the crossing of
// the limit.
void chiscapeRecordNearRejected( FitSet& set, bool upper, double value, double chi2 );

// The crossing of one side of the threshold on a parameter's profile, from
// its boundary set sorted by the parameter (the caller holds the set's lock
// where another thread may sort it); bestChi2 is the analysis's best chi2.
ChiScapeCrossing chiscapeProfileCrossing( FitSet& set, const char* name, double threshold, bool upper,
                                          double bestChi2 );
// Where chi2 reaches threshold between (x0, c0), at or below it, and
// (x1, c1) above it, interpolated linearly in sqrt(chi2 - bestChi2): exact
// where the profile is quadratic about its minimum, as it is near a well
// determined best fit. x0 when the points do not bracket the threshold that
// way or the result is not finite.
double chiscapeInterpolateCrossing( double x0, double c0, double x1, double c1, double threshold,
                                    double bestChi2 );

// Whether a stop of the run was requested (fitRequest raised).
bool chiscapeStopRequested();

// The colour coordinate of a chi-square for the views.
double invertNormalize( double chi2, double chi2min, double chi2max );

#endif
