// ui_expobservables: the observables section of the experiment editor (not built yet).
#include "ui_expsections.h"

void expObservablesSectionCreate( ZUI*, int ) {}
