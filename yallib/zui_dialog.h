// zui_dialog: dialogs and message boxes built at run time from the
// templates "main.zui" declares ("zuiDialog", "zuiDialogBig" with their
// "dlgPanel", "dlgTitle", "dlgOK", "dlgCancel"; "messageBoxText",
// "messageBoxTextDialogBig", "progressBoxInsert").
//
// The calls only queue a "zuiDialogOpen" message, a table whose texts are
// plain values, so the dialog is built at the next dispatch. A message
// box's text travels as a table value to "zuiMsgBoxInit": whatever it
// holds (quotes, backslashes, ";type=..."), it is shown as it stands and
// never read as a message. Closing a dialog takes it off the modal stack
// wherever it stands; "zuiDialogClose" also closes a panel shown without
// "zuiDialogOpen" (it is then hidden and leaves the modal stack, and the
// count of open dialogs stays as it is).
//
// A dialog shows its Cancel button only with a cancel message (an empty one
// only closes it); the Escape key presses that button when it reads
// "Cancel", so Escape declines exactly where the box offers to.
//
// zuiMessageBox is the toolkit's one message box: main thread only. Other
// threads queue a box as a message whose handler calls it.
#ifndef ZUI_DIALOG_H
#define ZUI_DIALOG_H

extern int _dialogsOpen; // dialogs opened and not yet closed

// Texts may be null: okMsg, cancelMsg, dlgParams, controlParams and initMsg
// are then left out; okText and cancelText are then "OK" and "Cancel" (an
// empty text leaves the button's text unset).
void zuiNamedDialog( const char* name, const char* controlsName, const char* title, int modal,
                     const char* okMsg, const char* cancelMsg, const char* dlgParams,
                     const char* controlParams, const char* initMsg, const char* okText,
                     const char* cancelText, int clonedInterior );
void zuiDialog( const char* controlsName, const char* title, int modal, const char* okMsg,
                const char* cancelMsg, const char* dlgParams = nullptr, const char* controlParams = nullptr,
                const char* initMsg = nullptr, const char* okText = nullptr, const char* cancelText = nullptr,
                int clonedInterior = 0 );
// A modal message box: the big text variant for texts over 512 characters or
// holding "Big Dialog"; highlighted colours when highlight is set.
void zuiMessageBox( const char* title, const char* text, int highlight = 0, const char* okMsg = nullptr,
                    const char* cancelMsg = nullptr, const char* okText = nullptr,
                    const char* cancelText = nullptr );
// A modal box named name showing text, with Cancel (which only closes it) and
// no OK text.
void zuiProgressBox( const char* name, const char* title, const char* text, const char* okMsg = nullptr );

#endif
