// ui_chiscapebounds: ChiScape bounds, range dialog and export (not built yet).
#include "ui_chiscapebounds.h"

void setExtraTracesFromFitSet( FitSet& ) {}
