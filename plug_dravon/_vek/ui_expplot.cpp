// ui_expplot: experiment plot panels (not built yet).
#include "ui_expplot.h"

ZUI* createExperimentPlotUI( KineticExperiment*, int, int ) {
	return nullptr;
}
void updateExperimentLegend( int, int ) {}
void expPlotOptionsCreate( ZUI*, int ) {}
