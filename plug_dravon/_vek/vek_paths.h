// vek_paths: reaction paths through a mechanism's states and the linear
// equality constraints they put on the logarithms of the rate constants.
//
// The equilibrium product of a path is the product over its steps of the
// forward rate constant over the reverse one (travelled forward) or the
// inverse (travelled backward). A path with target T constrains
// sum_j e_j ln k_j = ln T, e_j the exponent (+1, -1) of rate constant j in
// the product. The user writes paths as reaction text (the system property
// "pathConstraintsReactionText", blocks introduced by "PATH:"); a path's
// target is the system property "EQPATH:" plus its text (100 when absent).
// Thermodynamic cycles (vek_cycles) use the same record with target 1.
//
// Invariants: the rate matrix has one row per path and one column per
// reaction-table entry, and its rows are linearly independent.
#ifndef VEK_PATHS_H
#define VEK_PATHS_H

#include "vek_propertygraph.h"
#include "zmat.h"

class KineticSystem;

struct FitData;

// For each reaction-table entry of other, in order, appends the index of the
// mechanism's entry with the same species on both sides to map (-1 for none);
// returns the index of the first entry of other without a match, or -1 when
// all match. A species the mechanism does not have never matches.
int findUnmatchedReactions( KineticSystem& mechanism, KineticSystem& other, ZTLVec<int>& map );

class PathConstraints {
  public:
	KineticSystem* system;      // the mechanism (not owned)
	VekPropertyGraph* graph;    // its cycle-detect graph (owned)
	ZTLPVec<VekNodeList> paths; // each path: graph nodes in travel order
	ZTLPVec<char> pathsText;    // each path's node names joined by "="
	ZTLVec<double> targets;     // target equilibrium product per path
	ZTLVec<double> products;    // last computed equilibrium product per path
	ZMat rateMatrix;            // paths x reaction entries: exponents of the rate constants

	PathConstraints();
	~PathConstraints();
	PathConstraints( const PathConstraints& ) = delete;
	PathConstraints& operator=( const PathConstraints& ) = delete;

	// Forgets the system; releases the graph, the paths and texts; empties
	// the targets, products and rate matrix.
	void clear();
	// Rebuilds the record for a mechanism; with readText also the user's
	// paths of "pathConstraintsReactionText".
	void init( KineticSystem& system, int readText );
	// The paths of a text of "PATH:" blocks. A block that does not parse, or
	// whose steps are not all steps of the mechanism, is skipped with a trace
	// line; a path whose row depends on the earlier ones is dropped.
	void createPathsFromTextInput( const char* text );
	// Appends the path's rate-exponent row when it is independent of the rows
	// so far; returns 1 when it did.
	int augmentRateMatrixIfIndependent( VekNodeList& path );
	// The exponents of the rate constants along the path (one per entry).
	void rateExponentRow( VekNodeList& path, double* row );
	// Appends every path's text to the path texts.
	void updatePathsText();
	// The equilibrium product of every path with the fit's best values (or
	// the mechanism's rate constants when fitData is null or lacks one; NaN
	// where neither has it); with readTargets the targets are read from the
	// "EQPATH:" properties.
	void computePathsEqProduct( FitData* fitData, int readTargets );
	// The constraint rows written on the fit's free parameters (by fit
	// index): returns their number k and two new arrays (release with free):
	// A, paths rows of n values (row-major, n free parameters; the first k
	// rows are the constraints) and b (paths values). Fixed and ratio-tied
	// rate constants move their logarithms to b. A row that cannot be written
	// (no free parameter left in it, a target or held value without a
	// logarithm, a rate constant the fit lacks) is dropped as degenerate; a
	// row dependent on those kept is dropped. Returns 0 when there are no
	// paths (A and b untouched) or when the rows are rejected (A and b null).
	int createLinearEqualityConstraintSystem( FitData* fitData, double*& A, double*& b );
	// The name of the rate constant of reaction-table entry j: "k+%d"/"k-%d".
	static const char* rateName( int j );
};

// 1 when the numerical rank of a matrix of doubles equals its row count.
int matrixIsFullRank( ZMat& matrix );

#endif
