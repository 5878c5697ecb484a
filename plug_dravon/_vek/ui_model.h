// ui_model: the model panel (rate constants, links, bounds, dependences).
// Not built yet: the minimal interface and the project call these.
#ifndef UI_MODEL_H
#define UI_MODEL_H

class ZUI;

// Will rebuild the rate table in panel (suffix 0 full panel, 1 minimal interface); returns its rows.
int linkedReactionRatesTableCreate( ZUI* panel, int suffix );
// Will refill the link-group records of the linked rate parameters.
void saveGroupParameters();
// Will rebuild the rate dependence table in the named panel, with its options panel (not built yet).
void rateDependencyTableCreate( const char* panelName, const char* optionsName );

#endif
