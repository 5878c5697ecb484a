// ui_expweighting: an experiment's fit weighting (global weight, custom
// weighting profile) and single-molecule options.
//
// The weight and the single-molecule rates are experiment properties read
// by the simulation and the fit; the custom profile is the experiment's
// weighting-profile trace, written under its weightingLock. The profile
// controls are declared in the interface file and show the selected
// experiment. Main thread only.
#ifndef UI_EXPWEIGHTING_H
#define UI_EXPWEIGHTING_H

class ZUI;
class KineticExperiment;

// Empties panel and fills it with the single-molecule rate checks of
// experiment i: a header line, then per reaction step a line with the
// reaction's text and its forward and reverse checks. 0 (panel left empty)
// for a negative index or an invalid model; else 1.
int singleMoleculeRatesTableCreate( int experimentIndex, ZUI* panel );

// Recomputes the experiment's weighting profile from its properties
// "customWeightingProfile_b", "_minWeight" and "_decay".
void customWeightingProfileCompute( KineticExperiment& e );

// Shows experiment i's profile settings in the profile controls (hides them
// for an index naming no experiment).
void customWeightingControlsSync( int i );

#endif
