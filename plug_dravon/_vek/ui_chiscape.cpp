// ui_chiscape: the ChiScape views' surfaces (no views yet: nothing to do).
#include "ui_chiscape.h"

int bDisplayChiscape = 0;
int chiScapePairCount = 0;
int chiScapeViewIndex = 0;

void resetHeightFields() {}

void copyChiScapeDataToHeightFields() {}

void createChiscapeUI() {}
