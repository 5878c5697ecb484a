// ui_fitparams: the fit panel's tables of the parameters a fit may change
// besides the rate constants: the observable constants (output factors)
// with their hold boxes and, when asked, their boundaries; the series scale
// and offset factors with "Apply To Data"; the scale and offset already
// applied to data; the initial concentrations of each mixing step. Each
// builder empties the panel it is given and returns the number of table
// lines it made (the minimal interface sizes itself by them).
//
// The value fields point into kSystem's parameter records and are rebuilt
// with the parameter table, never kept across a rebuild. Boundary values
// live in globalFit's table as doubles; while a worker owns globalFit they
// are read from the last values shown and edits wait for the fit to end.
// Main thread only.
#ifndef UI_FITPARAMS_H
#define UI_FITPARAMS_H

#include "ztl.h"

class ZUI;
struct KineticParameterInfo;

// The output-factor table in panel; its line count.
int observableConstantsTableCreate( ZUI* panel );
// The initial-concentration table in panel; its line count.
int initialConcentrationsTableCreate( ZUI* panel );
// The lists of scale and offset already applied to data; their line counts.
int createScaledDataUI( ZUI* table );
int createOffsetDataUI( ZUI* table );
// One row of an output factor (index: its position among kSystem's
// observable constants); boundary rows around it when withBounds and the
// constant is fitted. The value field is appended to valueWidgets.
void ocTableRowCreate( KineticParameterInfo& constant, int index, ZUI* table, int withBounds,
                       ZTLVec<ZUI*>* valueWidgets );
// One boundary row (upper or lower) of a constant.
void createOcBoundariesUI( ZUI* table, int upper, KineticParameterInfo& constant );
// The scale (offset 0) or offset (offset 1) factors of experiment number
// experiment; its line count.
int ocExperimentScaleOrOffsetCreate( KineticParameterInfo* constants, int count, int experiment, ZUI* table,
                                     int offset );
// A five-column table panel in parent, collapsible by a check box when text
// is given (optionName names the option "%sSelect" that keeps its state).
ZUI* ocInteriorTablePanel( ZUI* parent, const char* optionName, const char* text );
// The scale and offset boundary rows.
void scaleOffsetBoundaryUICreate( ZUI* table );
// The boundary value of a key of globalFit's table (an output factor's
// "%sU"/"%sL" or a scale/offset key), dflt when missing.
double fitBoundaryValue( const char* key, double dflt );

#endif
