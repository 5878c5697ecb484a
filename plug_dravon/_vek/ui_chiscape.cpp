// ui_chiscape: the ChiScape views' surfaces (no views yet: nothing to do).
#include "ui_chiscape.h"

void resetHeightFields() {}

void copyChiScapeDataToHeightFields() {}
