// ui_expconc: the initial-concentration table of a mixing step and the
// handlers that turn a typed entry into a value, a concentration series, an
// equilibrium titration, a purge or a fixed concentration; plus the
// helpers the experiment content sections share (checking the experiment a
// message names, restructuring a series under the simulation lock).
//
// Every text a field shows is derived from the model, so a rejected or
// partly applied edit is corrected by the rebuild that follows it.
// Structural edits hold kSystem.simulationLock; value writes do not. Main
// thread only.
#ifndef UI_EXPCONC_H
#define UI_EXPCONC_H

#include <vector>

class ZUI;
class KineticExperiment;

// Builds the table of experiment `experimentIndex`, step `step` into panel
// and appends every reagent's entry field to fields (for keyboard
// chaining). With withHoldFixed, a hold-fixed column is added. Returns the
// OR of the fit flags of the rows that received a hold check (0 without
// the column).
int mixstepConcentrationsPanelPopulate( ZUI* panel, int experimentIndex, int step, std::vector<ZUI*>* fields,
                                        int withHoldFixed );

// The selected experiment when exp names it and it is a master; else null
// (with a trace line naming who).
KineticExperiment* expContentSelectedMaster( int exp, const char* who );

// 1 (after the box and the rebuild that restores the fields) when giving
// e's series n members would pass the limit of experiments in a system.
int expContentSeriesLimitRefused( KineticExperiment* e, int n );

// Gives master e a series of n members varying (reagent, mixstep) of the
// series type, under the simulation lock: the old members go, the data
// references are cleared, the parameter values are kept.
void expContentSeriesRestructure( KineticExperiment* e, int n, int reagent, int mixstep, int type );

#endif
