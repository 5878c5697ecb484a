// dlg_reactions: the reaction editor, one modal dialog ("editReactionDlg")
// for three purposes: the mechanism itself, the reactions of a free-energy
// profile and the reactions that define path constraints. While the user
// types, the text is parsed into a scratch system and a status line reports
// the outcome; the update button is enabled only for a valid text.
//
// Texts typed by the user never become part of a message text: the editor's
// text is set on the widget, and every message that carries a text (the
// change messages, a status naming a reaction) is a table with a plain
// "text" or "val" value, so a mechanism of any length and any content
// arrives whole. Main thread only.
#ifndef DLG_REACTIONS_H
#define DLG_REACTIONS_H

#include "vek_paths.h"
#include "ztl.h"

#include <string>

class KineticSystem;

// A mechanism has at most this many directed reactions (501 pairs or more are refused).
enum { MAX_DIRECTED_REACTIONS = 1001 };

// findUnmatchedReactions (vek_paths) against the current mechanism, kSystem.
int findUnmatchedReactions( KineticSystem& other, ZTLVec<int>& map );

// The outcome of checking a reaction text, as the status line shows it.
struct ReactionTextStatus {
	int valid = 0;      // 1: the update button may apply it
	std::string status; // the status line's text
	int yellow = 0;     // 1: shown in yellow (an error), else white
	int layout = 0;     // 1: a layout request follows the status
};

// Parses text into a scratch system and judges it; secondary texts must
// also consist of reactions of the mechanism.
ReactionTextStatus reactionTextCheck( const char* text, int secondary );

// Queues the status messages of a check: the status text and its colour
// (tables to "reactionParseErrorText"), a layout request for a valid text,
// and the update button's "disabled".
void reactionTextStatusQueue( const ReactionTextStatus& s );

// Ends the editor's modal state (wherever it stands on the modal stack)
// and hides it.
void reactionEditorClose();

#endif
