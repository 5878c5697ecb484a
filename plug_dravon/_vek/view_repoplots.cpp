// view_repoplots: the repository's plots (not built yet).
#include "view_repoplots.h"

void setPlotDimsFromData( ZUI*, TraceCollection*, TraceCollection* ) {}
