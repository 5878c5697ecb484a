// ui_controlpanel: building, tearing down and synchronising the control
// panel. Most of it is declared in "_vek.zui"; the parts that depend on the
// project (the experiment editor, the repository list, the ChiScape list,
// the floating mechanism view) are built by code between a createModelUI and
// the next clearModelUI. State that must survive a rebuild lives in the
// project, never only in widgets. Main thread only.
#ifndef UI_CONTROLPANEL_H
#define UI_CONTROLPANEL_H

struct FitData;

// Builds the generated interface for the current project and synchronises
// the declared widgets; selects an experiment when there are any.
void createModelUI();
// Writes the interface state into the project options and tears the
// generated interface down.
void clearModelUI();
// Pushes the project's state into the declared widgets (only writes).
void syncUIToModelState();
// Scrolls the control panel so that the named widget's top ends 50 pixels
// plus the project container's height below the window's top.
void zuiControlPanelTop( const char* name );

// ---------------------------------------------------------------- sections

// A section of the control panel: a title row with a check box, and a panel
// of contents that shows exactly while the box is ticked. The box's state
// is kept in a project option; the plot grid reads the boxes of the
// experiment, repository and ChiScape sections.
struct ControlPanelSection {
	const char* toggle; // the title's check box ("toggle...")
	const char* body;   // the panel of contents ("...SectionBody")
	const char* option; // the project option that keeps the box ("uiSection_...")
};
// The six sections, top to bottom: Project, Model, Fit, ChiScape,
// Experiments, Data repository.
extern const ControlPanelSection controlPanelSections[6];
// Each section's contents shown or hidden as its box stands; the number of
// sections that changed (any change requests a layout).
int controlPanelSectionsApply();

// The builders createModelUI and clearModelUI call, replaceable by tests.
struct ControlPanelBuilders {
	void ( *chiscapeListCreate )( int scrollY );
	void ( *viewDataCreate )( int scrollY );
	void ( *viewExperimentsCreate )();
	void ( *viewModelCSCreate )();
	void ( *plotsLayout )();
	void ( *updateModelFitResults )( FitData& fit );
	void ( *resetDatafit )( int all );
	void ( *viewExperimentsRemove )();
	void ( *viewModelRemove )();
	void ( *viewDataRemove )();
	void ( *chiscapeListRemove )();
};
extern ControlPanelBuilders controlPanelBuilders;
// The builders of the real program.
ControlPanelBuilders defaultControlPanelBuilders();

#endif
