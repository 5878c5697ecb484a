#ifndef UI_FITREPORT_H
#define UI_FITREPORT_H
#include <stdio.h>

struct FitData;

// 1 when the report of fit comes with figures (python present, a series of
// more than one member, function type 1 to 8).
int willExportPlots( FitData* fit );
// The model part of the report, from lastModelFit.
void writeModelFitResults( FILE* file );

#endif
