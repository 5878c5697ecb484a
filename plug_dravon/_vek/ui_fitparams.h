// ui_fitparams: the fit parameter tables. Not built yet: the minimal
// interface calls this.
#ifndef UI_FITPARAMS_H
#define UI_FITPARAMS_H

class ZUI;

// Will rebuild the output-factor table in panel; returns its rows.
int observableConstantsTableCreate( ZUI* panel );

#endif
