// ui_exptitration: titration options of an equilibrium experiment (not built yet).
#include "ui_expsections.h"

void expTitrationSectionCreate( ZUI*, int ) {}
