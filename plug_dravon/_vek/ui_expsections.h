#ifndef UI_EXPSECTIONS_H
#define UI_EXPSECTIONS_H
// The sections of one experiment's editor panel. viewExperimentsCreate calls
// them in panel order for every master experiment i; each appends its widgets
// to `panel` (the experiment's "Vek_ExperimentPanel%d"). A tool panel's
// builder creates its own named panel, hidden.
class ZUI;

void expSingleMoleculeSectionCreate( ZUI* panel, int i ); // single-molecule options
void expFitWeightFieldCreate( ZUI* panel, int i );        // "Global Fit Weight" field
void expMixstepsSectionCreate( ZUI* panel, int i );       // mixing steps and concentrations
void expTitrationSectionCreate( ZUI* panel, int i );      // titration options (equilibrium only)
void expExportSimPanelCreate( ZUI* panel, int i );        // "Vek_ExportSimPanel%d"
void expGenDataPanelCreate( ZUI* panel, int i );          // "Vek_GenDataPanel%d"
void expEndpointPanelCreate( ZUI* panel, int i );         // "Vek_EndpointPanel%d"
void expObservablesSectionCreate( ZUI* panel, int i );    // observables and observable constants

// A tool panel named name, hidden, packed top down, attached to panel.
ZUI* expToolPanelCreate( ZUI* panel, const char* name );
// A widget of class cls attached to parent (when given); a named one
// replaces the widget of that name, which is killed.
ZUI* expSectionAdd( ZUI* parent, const char* cls, const char* name = nullptr );
// A text line attached to parent.
ZUI* expSectionAddText( ZUI* parent, const char* text );
// 1 when i is an index of kSystem's experiments.
int expSectionIndexValid( int i );
// A trace's colour (0xRRGGBBAA) for a text that names it on the panels: the
// colour itself when it reads at 4.5 : 1 on the panels' ground (the root's
// panel colour), else the same hue darkened until it does. The plots keep
// the trace's own colour.
unsigned expTraceTextColour( unsigned rgba );

#endif
