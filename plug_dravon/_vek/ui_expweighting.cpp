// ui_expweighting: fit weight and single-molecule options of an experiment (not built yet).
#include "ui_expsections.h"

void expSingleMoleculeSectionCreate( ZUI*, int ) {}
void expFitWeightFieldCreate( ZUI*, int ) {}
