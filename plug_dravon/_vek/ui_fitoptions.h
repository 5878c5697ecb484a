// ui_fitoptions: the options that shape every fit: normalisation by sigma,
// the spectral fit options, the fitter and its four constraint modes (box
// bounds, logarithmic parameters, thermodynamic cycles, linear path
// constraints) kept consistent with each other, its initial damping and
// stopping tolerances (values it cannot use refused), the products of the
// mechanism's cycles and paths with the paths' targets, and the sums of
// squares recomputed under the chosen normalisation. Main thread only.
#ifndef UI_FITOPTIONS_H
#define UI_FITOPTIONS_H

// The constraint modes, in their order: each needs the ones before it, and
// the logarithmic mode is on only together with cycles or paths.
enum { LEVMAR_BOX = 0, LEVMAR_LN = 1, LEVMAR_CYCLE = 2, LEVMAR_LINEAR = 3, LEVMAR_MODES = 4 };

// The tuning variable of mode k (Vek_fitLevmarBox ... Vek_fitLevmarLinear).
int* levmarModeVariable( int k );
// The check box of mode k ("levmarBox" ... "levmarLinear").
const char* levmarModeWidget( int k );

// Switches mode k to value v and the modes it needs or that need it,
// queuing a "selected" for each check box it sets (see the source).
void levmarOptionSet( int k, int v );

// The constrained fitter's settings ("levmarInitialMu", "levmarTol1" to
// "levmarTol3"): 1 when value is one the solver can use in the field
// widget's setting (the initial damping and the step tolerance above 0, the
// gradient and chi-square tolerances 0 or above, all finite); 0 otherwise
// and for a widget that is no such field.
int levmarSettingUsable( const char* widget, double value );
// Shows the settings' panel ("levmarSettings") while the constrained
// fitter is chosen and hides it otherwise.
void levmarSettingsShow();

// The constraint modes of a project just read, set at once and the same
// in the window and in the automatic test (which ignores the mode
// messages): the mechanism's cycles and paths are rebuilt; without a cycle
// Cycle goes off, with one it goes on when the file holds no Cycle switch
// (fileHoldsCycle 0); Linear goes on with the mechanism's path constraints
// and off without. Each switch is levmarOptionSet's, so the modes they need
// follow; the update messages the load queues then find them so.
void levmarModesOfLoadedProject( int fileHoldsCycle );

// Recomputes every experiment's sums of squares under the global
// normalisation setting and refreshes the chi-square labels.
void updateChi2Computation();

#endif
