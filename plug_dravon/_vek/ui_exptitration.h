// ui_exptitration: the titration options of an equilibrium experiment
// (incremental titration, a custom titration profile read from a file and
// filed in the repository's "Titration Profiles") and the commands that
// detach data and spectra from the selected experiment. Main thread only.
#ifndef UI_EXPTITRATION_H
#define UI_EXPTITRATION_H

#include <string>

// Detaches the measured data of the plotted observables (in each member's
// plotted mixing step, or all steps) from master experiment index and its
// series, or from every master when index is -1; removes transformed
// observables (the parameter table rebuilt and the system recompiled under
// the simulation lock when any went) and every experiment's
// "hasObservableData" in the range. The repository keeps the traces.
void clearDataForExperiment( int index );

// The last n characters of text, led by "..." when cut (texts of at most
// n + 3 characters whole): the labels of paths. Any length.
std::string expPathTail( const std::string& text, int n );

#endif
