// dlg_small: the small pieces of the plugin shell's interface: the message
// box that any thread may ask for ("Vek_MessageBox", queued through
// vekQueueMessageBox), the switch between the full control panel and the
// minimal interface, the colour picker, and the tutorial's choice not to
// show it again.
//
// Invariants kept here:
// - The minimal interface "vekMinimalUI" is shown exactly when the plugin's
//   root "vekZUI" is hidden; its tables are rebuilt each time it opens and
//   emptied when it closes. It is shown without modality, so the plots stay
//   usable beside it.
// - The colour picker "vekColorPicker" is modal while shown. Both hide
//   through "zuiDialogClose", which takes them off the modal stack wherever
//   they stand and never pops another dialog.
// Widgets are found by name each time. Main thread only.
#ifndef DLG_SMALL_H
#define DLG_SMALL_H

class ZUI;

// Height of one table row of the control panels, pixels.
#define VEK_TABLE_ROW_HEIGHT 15.2f

// The height of the minimal interface for the row count of its three tables.
float minimalUIHeight( int rows );

// Empties the three minimal tables and closes "vekMinimalUI".
void destroyMinimalUI();
// Rebuilds the reaction-times table in panel: a header, then per master
// experiment with mixing steps one row per step, a value field bound to the
// step's duration. Returns the rows made (1 + the steps shown).
int reactionTimesTableCreate( ZUI* panel );
// Opens the colour picker titled title for color (0xRRGGBBAA): each pick
// queues message with the colour; Cancel puts color back and closes; Reset
// sets defaultColor.
void pickColor( const char* title, const char* message, int color, int defaultColor );

#endif
