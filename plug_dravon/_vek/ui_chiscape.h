// ui_chiscape: the ChiScape views' surfaces. The views are not built yet;
// these are the calls the analysis makes of them.
#ifndef UI_CHISCAPE_H
#define UI_CHISCAPE_H

// Drops the views' ChiScape surfaces (the analysis was cleared).
void resetHeightFields();
// Rebuilds the views' surfaces from gChiScapeData (complete grids loaded).
void copyChiScapeDataToHeightFields();

#endif
