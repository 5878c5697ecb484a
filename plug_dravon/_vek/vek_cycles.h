// vek_cycles: the thermodynamic cycles of a mechanism.
//
// Around a closed cycle of states on which no ligand is bound or released on
// balance, detailed balance makes the product of the equilibrium constants
// (forward over reverse, in the direction of travel) 1. The record keeps a
// linearly independent set of such cycles, shortest first, as paths with
// target 1, so that a fit can impose them as equality constraints on the
// logarithms of the rate constants.
#ifndef VEK_CYCLES_H
#define VEK_CYCLES_H

#include "vek_paths.h"

class ThermodynamicCycles : public PathConstraints {
  public:
	// Rebuilds the record for a mechanism: finds the cycles of its
	// cycle-detect graph, keeps the ligand-balanced ones that are independent
	// of the shorter ones, orients them and marks their edges with "cycle".
	void init( KineticSystem& system );
	// 1 when no ligand is bound or released on balance around the closed cycle.
	int isThermodynamicEqCycle( VekNodeList& cycle );
	int isInteriorCycle( VekNodeList& cycle ) {
		(void)cycle;
		return 1;
	}
};

// Orders two node lists by length, shortest first (a qsort comparator over
// VekNodeList* elements).
int cycleLengthCompare( const void* a, const void* b );
// The number of consecutive node pairs of the cycle whose edge has "cycle".
int cycleMarkedCount( VekPropertyGraph& graph, VekNodeList& cycle );
// Gives every edge along the cycle "cycle" := k.
void cycleMark( VekPropertyGraph& graph, VekNodeList& cycle, int k );

#endif
