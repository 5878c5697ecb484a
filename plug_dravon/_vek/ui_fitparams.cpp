// ui_fitparams: the fit parameter tables (not built yet).
#include "ui_fitparams.h"
#include "zui.h"

// Until the table is built here, the panel is left empty.
int observableConstantsTableCreate( ZUI* panel ) {
	if ( panel ) panel->killChildren();
	return 0;
}
