// ui_model: the model panel: the table of rate constants (one row per
// reaction pair, link-group selectors, optional rows of lower and upper
// bounds, pKa for pH steps), the table of the rates' dependence on voltage,
// temperature, pressure or solvent concentration with its reference value,
// the snapshot of linked parameters through which linked rates scale
// together, and the handlers of the panel's switches and fields.
//
// Value fields point straight at the parameter records of kSystem, so the
// tables are rebuilt whole after every structural change (mechanism,
// parameter table, display options), never patched. Every index a message
// carries is checked against the current tables: a stale or foreign one
// changes nothing and leaves a trace line. Main thread only.
#ifndef UI_MODEL_H
#define UI_MODEL_H

#include "zhashtable.h"

#include <string>

class ZUI;
struct KineticParameterInfo;

// Link groups of rate constants: 0 free, 1 held fixed, 2 to 27 a user
// group (shown as letters), 100 and above a pairing the engine made.
enum { RATE_GROUP_FIXED = 1, RATE_GROUP_FIRST_LINK = 2, RATE_GROUP_LAST_LINK = 27, RATE_GROUP_STATES = 28 };

// The snapshot of linked parameters: {group, value} under each parameter's
// name, for every rate and dependence coefficient in a group of 2 or more.
extern ZHashTable parameterLinkInfo;

// Rebuilds the rate table in panel (suffix 0: the full panel, 1: the minimal
// interface); returns the number of rows made (0 without a valid model).
int linkedReactionRatesTableCreate( ZUI* panel, int suffix );
// A row container of the rate tables: five table columns, attached to parent.
ZUI* createRateSubpanel( ZUI* parent );
// One row of bounds (upper: the upper bounds, else the lower ones) for the
// forward and reverse rate indices (-1: that rate has no bounds).
void createRateBoundariesUI( ZUI* panel, int upper, int forward, int reverse, int suffix );
// Puts the stored bounds of one rate into its bound fields.
void updateBoundaryUIForRate( int rate );
// Refills parameterLinkInfo from the current parameter table.
void saveGroupParameters();
// Scales the partners of a linked parameter by newValue / oldValue; an old
// value of 0 first restores the group from the snapshot.
void updateGroupParameterValues( const char* name, double oldValue, double newValue );
// Shows the pKa of a pH step in its field (the parameter is either rate of the pair).
void updatepKaForpHReactions( KineticParameterInfo* rate );
// Rebuilds the dependence table; returns the number of rows made.
int rateDependencyTableCreate( const char* panelName, const char* optionsName );
// Rebuilds the rate tables shown (full panel, minimal interface) and the
// dependence table: called after every change of the parameter table, whose
// records the fields point at.
void modelTablesRebuild();
// Gives both dependence coefficients of every reaction its rate's link group.
void setCoefGroupsFromRateGroups();

// The stored bound of a rate (key "%sL" or "%sU" with the rate's name in the
// global fit's properties); dflt when missing.
double rateBoundGet( int rate, int upper, double dflt );
// The widget name of a rate's value field, "ReactionRate%d-%d".
std::string rateWidgetName( int rate, int suffix );

#endif
