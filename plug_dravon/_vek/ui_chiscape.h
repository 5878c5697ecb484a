// ui_chiscape: the ChiScape panel: the handlers behind the ChiScape
// editor's buttons and switches, the start, stop, resume and restart of a
// run, the handlers of the run's progress messages, the five result views
// and their modes, deleting the result and the parameter scatter plots.
//
// The five views are ZUIMultiPlots panels attached to the plugin panel:
// "Vek_ZUIChiscapeNorm", "Vek_ZUIChiscape2D", "Vek_ZUIChiscapeChi2",
// "Vek_ZUIChiscape3D" and "Vek_ZUIChiscapeSingleParam". Which are shown
// follows bDisplayChiscape, chiscapeViewMode and the number of scanned
// parameters. Main thread only.
#ifndef UI_CHISCAPE_H
#define UI_CHISCAPE_H

struct FitData;
class DravonSystem;
class KineticSystem;

extern int bDisplayChiscape;  // 1 while the ChiScape view is shown
extern int chiscapeViewMode;  // -1 single parameter, 0, 1, 2 (3 acts as 1)
extern int chiScapePairCount; // parameter pairs of the analysis on show
extern int chiScapeViewIndex; // the pair shown

// The names of the five views, in the order Norm, 2D, Chi2, 3D, SingleParam.
extern const char* const chiscapeViewNames[5];

// Creates (or re-creates) the five views on the plugin panel ("pluginPanel";
// nothing without it).
void createChiscapeUI();

// After a project was opened: the view as it was when the project was saved
// (its project options "chiscapeViewShown", "chiscapeViewMode" and
// "chiscapeViewPair", which the view's handlers keep), shown again by the
// view's own messages, queued. Nothing without a result, or when the view
// was hidden or the file has no such options.
void chiscapeViewRestore();

// Drops the views' ChiScape surfaces (the analysis was cleared).
void resetHeightFields();
// Rebuilds the views' surfaces from gChiScapeData (complete grids loaded);
// the number of pairs.
int copyChiScapeDataToHeightFields();

// The fit set-up the start uses; tests may replace it. Returns the number
// of fitted observables (0: nothing to fit).
extern int ( *chiscapeFitSetup )( FitData& fit, KineticSystem& system );

// The value of Vek_fitLevmarBox the running ChiScape switched off, or -1
// when no run holds it (the project options carry the remembered value).
int chiscapeRememberedLevmarBox();

#endif
