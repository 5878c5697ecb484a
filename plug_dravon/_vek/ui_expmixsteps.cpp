// ui_expmixsteps: the mixing-step section of the experiment editor (not built yet).
#include "ui_expsections.h"

void expMixstepsSectionCreate( ZUI*, int ) {}
