// view_expdraw: experiment plot drawing (not built yet).
#include "view_expdraw.h"

void removeExperimentPlotOverlays() {}
