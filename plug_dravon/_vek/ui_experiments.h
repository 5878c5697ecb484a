// ui_experiments: the experiment editor of the control panel. One tab and
// one editor panel per master experiment (a tab button
// "Vek_ExperimentTabButton%d" in "experimentsTabs", a panel
// "Vek_ExperimentPanel%d" in "experimentControls"), one plot panel per master
// in the plot area, and the commands on the experiment list: new, copy,
// delete, select, and the experiment-wide settings (description, integrator
// tolerance, exclusion from global fits).
//
// The editor is built by code from kSystem and rebuilt whole after every
// structural change ("Vek_ExpViewRebuild", or clearModelUI and
// createModelUI); widget names carry the experiment's index in kSystem's
// list. What must survive a rebuild lives in the experiment properties and
// the project options, never only in widgets.
//
// Limits: at most VEK_MAX_EXPERIMENTS experiments (vek_globals.h); New and Copy refuse (a
// trace line) an edit that would pass it, whatever sent them. New, Copy and
// Delete do nothing while a fit is live and hold kSystem's simulationLock
// over every step that changes the experiments, the parameter table or the
// compiled code, so a running simulation finishes first. Numbers read from
// messages are checked: an experiment index must name a master, a tolerance
// must be finite; anything else is ignored with a trace line.
//
// Main thread only.
#ifndef UI_EXPERIMENTS_H
#define UI_EXPERIMENTS_H

class ZUI;
class KineticExperiment;
class ZHashTable;

// Builds the whole editor (a tab and a panel per master, a plot panel per
// master) from kSystem, and switches the list commands and the panels that
// depend on the experiments.
void viewExperimentsCreate();
// Kills the editor's tabs, panels and plot panels, at whatever index they
// were built (the list may have shrunk since), and the ChiScape plot
// widgets, then collects the garbage.
void viewExperimentsRemove();

// Copies the saved records (KineticSystem::saveParameterInfo) of the series
// scale and offset constants of series number `from` to series number `to`:
// "scale_<from><suffix>" to "scale_<to><suffix>" and the same for "offset_",
// for the suffixes "a", "b", ... until the first suffix for which neither
// key of `from` is in the table.
void copyScaleAndOffsetParams( ZHashTable& table, int from, int to );

// The builders of one experiment panel, in panel order, and the plot panel;
// replaceable by tests. Each appends to the widget it is given: the option
// table (plot options), the fit options group (fit weight field), or the
// experiment's panel (the others).
struct ExperimentEditorBuilders {
	void ( *plotOptions )( ZUI* table, int i );
	void ( *fitWeightField )( ZUI* group, int i );
	void ( *singleMolecule )( ZUI* panel, int i );
	void ( *mixsteps )( ZUI* panel, int i );
	void ( *titration )( ZUI* panel, int i ); // equilibrium experiments only
	void ( *exportSimPanel )( ZUI* panel, int i );
	void ( *genDataPanel )( ZUI* panel, int i );
	void ( *endpointPanel )( ZUI* panel, int i );
	void ( *observables )( ZUI* panel, int i );
	// The plot panel (not attached), or null.
	ZUI* ( *plotPanel )( KineticExperiment* e, int i, int withMaximizeButton );
};
extern ExperimentEditorBuilders experimentEditorBuilders;
// The builders of the real program.
ExperimentEditorBuilders defaultExperimentEditorBuilders();

#endif
