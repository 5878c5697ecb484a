// vek_msgbox: the one road from any thread to a message box on the screen.
//
// vekQueueMessageBox builds the message "Vek_MessageBox" as a table whose
// title and text are plain values, so a text of any length and any content
// (quotes, backslashes, ";type=...") arrives as it stands and is never read
// as a message. The queue is thread-safe; the box itself is built on the
// main thread by the handler of "Vek_MessageBox" (dlg_small.cpp). Nothing
// here touches a widget.
#ifndef VEK_MSGBOX_H
#define VEK_MSGBOX_H

// Queues "Vek_MessageBox" with msgTitle = title, msgText = text (null reads
// as empty) and errColor (highlighted colours when non-zero). Any thread.
void vekQueueMessageBox( const char* title, const char* text, int errColor = 1 );

#endif
