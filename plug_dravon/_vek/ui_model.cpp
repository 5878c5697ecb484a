// ui_model: the model panel (not built yet).
#include "ui_model.h"
#include "zui.h"

// Until the table is built here, the panel is left empty.
int linkedReactionRatesTableCreate( ZUI* panel, int ) {
	if ( panel ) panel->killChildren();
	return 0;
}
void saveGroupParameters() {}
void rateDependencyTableCreate( const char*, const char* ) {}
