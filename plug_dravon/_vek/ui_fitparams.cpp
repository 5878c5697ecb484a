// ui_fitparams: the fit parameter tables (not built yet).
#include "ui_fitparams.h"

int observableConstantsTableCreate( ZUI* ) {
	return 0;
}
