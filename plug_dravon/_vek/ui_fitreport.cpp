// ui_fitreport: fit report files (not built yet).
#include "ui_fitreport.h"

int willExportPlots( FitData* ) {
	return 0;
}
void writeModelFitResults( FILE* ) {}
