// ui_exptools: the experiment's tool panels: simulation export, data
// generation, reagent endpoints (not built yet).
#include "ui_expsections.h"

void expExportSimPanelCreate( ZUI*, int ) {}
void expGenDataPanelCreate( ZUI*, int ) {}
void expEndpointPanelCreate( ZUI*, int ) {}
