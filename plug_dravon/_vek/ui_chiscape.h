// ui_chiscape: the ChiScape panel and views. The views are not built yet;
// these are the calls the analysis makes of them and the panel's state the
// shell reads.
#ifndef UI_CHISCAPE_H
#define UI_CHISCAPE_H

extern int bDisplayChiscape;  // 1 while the ChiScape view is shown
extern int chiScapePairCount; // parameter pairs of the analysis on show
extern int chiScapeViewIndex; // the pair shown

// Drops the views' ChiScape surfaces (the analysis was cleared).
void resetHeightFields();
// Rebuilds the views' surfaces from gChiScapeData (complete grids loaded).
void copyChiScapeDataToHeightFields();
// Will build the ChiScape plot widgets of the plot area (not built yet).
void createChiscapeUI();

#endif
