// dlg_chiscaperange: the ChiScape parameter-range dialog
// ("vekChiscapeRangesDialog"), in which the user sets each parameter's
// search range (the analysis's user bounds "%s-MIN" and "%s-MAX") before a
// run. Its fields write the user-bounds table directly; a run searches the
// copy it took when it was requested, and the dialog is not rebuilt while a
// run is active. Main thread only.
#ifndef DLG_CHISCAPERANGE_H
#define DLG_CHISCAPERANGE_H

#include <string>

// One row of the range dialog.
struct ChiscapeRangeRow {
	char name[64]; // the display name (the user-bounds keys' stem)
	double value;  // its current value
	int rate;      // 1 for a reaction rate constant
};
// The parameters the range dialog lists, in kSystem's table order, at most
// cap of them. Voltages, temperatures and pressures never; rate constants,
// and with nonRate the fitted parameters; a rate that depends on another
// quantity is left out, a dependence coefficient is listed only as the
// second of its pair when its rate depends on it. Groups: listing a
// parameter of a group other than 0 closes it, so each group shows its
// first parameter, group 0 all of its own and group 1 none.
int chiscapeRangeDialogRows( ChiscapeRangeRow* rows, int cap, int nonRate );

// Why a scan range from lower to upper cannot be searched, as a sentence
// naming the parameter: the range is empty (lower not below upper, or not
// numbers), or a rate constant's range does not lie above 0. "" when it can.
std::string chiscapeRangeProblem( const char* name, double lower, double upper, int rate );
// Whether the user ranges can be searched: each parameter the dialog lists
// whose range the table holds ("%s-MIN" or "%s-MAX"; a missing end at the
// dialog's default) passes chiscapeRangeProblem. When one does not, reason
// is its problem and 0 is returned. An edit in the dialog that makes a
// range unusable is refused there: the field takes its value back and a box
// gives the reason.
int chiscapeRangesUsable( std::string& reason );

// Empties the user-bounds table, the project's scan ranges, and closes the
// dialog, whose fields point into that table (a new or opened project
// starts with ranges of its own).
void chiscapeRangesClear();

#endif
