// dlg_reactions: the reaction editor (see dlg_reactions.h).
#include "dlg_reactions.h"

#include "_vek.h"
#include "_vek_project.h"
#include "kineticbase.h"
#include "kineticbase_util.h"
#include "ui_controlpanel.h"
#include "ui_model.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

// Binds the first system to kSystem, the current mechanism, so a check on a scratch text passes
// only the candidate; the return value and map come unchanged from the three-argument form.
int findUnmatchedReactions( KineticSystem& other, ZTLVec<int>& map ) {
	return findUnmatchedReactions( kSystem, other, map );
}

// =====================================================================
// CHECKING A TEXT
// =====================================================================

// The species the reactions of s name. A secondary text's "PATH:" lines
// parse as names of no reaction: they are no species.
static int speciesInReactions( KineticSystem& s ) {
	// One flag per species index; an index outside 0..reagentCount-1, such as a negative one for
	// an unused slot, is skipped. Example: reactions A + B -> C and C -> A over reagents A, B, C,
	// D set three flags, so D is not counted.
	std::vector<char> named( (size_t)s.reagentCount(), 0 );
	for ( int i = 0; i < s.reactions.count; i++ ) {
		const Reaction& r = s.reactions.items[i];
		for ( int index : { r.in0, r.in1, r.out0, r.out1 } )
			if ( index >= 0 && index < (int)named.size() ) named[(size_t)index] = 1;
	}
	return (int)std::count( named.begin(), named.end(), 1 );
}

ReactionTextStatus reactionTextCheck( const char* text, int secondary ) {
	ReactionTextStatus s;
	KineticSystem scratch;
	// A null text is parsed as an empty one. A result of 0 is reported as incomplete, 1 goes on to
	// the checks below, and any other value is a syntax error.
	int result = scratch.reactionsAddByFullText( text ? text : "" );
	if ( result == 0 ) {
		s.status = "Mechanism Incomplete";
		return s;
	}
	if ( result != 1 ) {
		std::string why = KineticSystem::reactionsParseError();
		// The status names the parser's reason only when it gives one.
		s.status = why.empty() ? "Syntax Error" : "Syntax Error: " + why;
		s.yellow = 1;
		return s;
	}
	// A secondary text must also consist of reactions of kSystem; a non-negative result is the
	// index of a scratch reaction without a match, and the status names it.
	if ( secondary ) {
		ZTLVec<int> map;
		int unmatched = findUnmatchedReactions( scratch, map );
		if ( unmatched >= 0 ) {
			s.status = std::string( "Error: " ) + scratch.reactionGetString( unmatched );
			s.yellow = 1;
			return s;
		}
	}
	int n = scratch.reactionCount();
	// n counts directed reactions and the status reports n / 2 pairs. Example: 1002 directed
	// reactions are refused as "Too many reactions (501)", while 1001 pass.
	if ( n > MAX_DIRECTED_REACTIONS ) {
		s.status = kineticFormat( "Error: Too many reactions (%d)", n / 2 );
		s.yellow = 1;
		return s;
	}
	// The mechanism's species are all it names; a secondary text's, those of its reactions.
	int species = secondary ? speciesInReactions( scratch ) : scratch.reagentCount();
	// Example: 6 directed reactions over 4 species show "Reactants: 4 Reactions: 3".
	s.status = kineticFormat( "Reactants: %d Reactions: %d", species, n / 2 );
	// Only a text that passes every test above sets valid and layout, so only such a text enables
	// the update button and asks for a layout.
	s.valid = 1;
	s.layout = 1;
	return s;
}

void reactionTextStatusQueue( const ReactionTextStatus& s ) {
	zMsgQueueSet( "reactionParseErrorText", "text", s.status.c_str() );
	zMsgQueueSet( "reactionParseErrorText", "textColor", s.yellow ? "yellow" : "white" );
	if ( s.layout ) zMsgQueue( "type=ZUILayout" );
	// disabled is the inverse of valid: a refused text leaves the update button unusable.
	zMsgQueue( "type=ZUISet key=disabled val=%d toZUI=reactionUpdateButton", s.valid ? 0 : 1 );
}

// A change message of the editor ("Vek_ReactionsChanged" or
// "Vek_FreeEnergyReactionsChanged") carrying the text as a table value.
static void queueChanged( const char* type, const std::string& text ) {
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", type );
	m->putS( "text", text.c_str() );
	zMsgQueue( m );
}

static void handleVek_ReactionsChanged( ZHashTable* msg ) {
	std::string text = kineticTableText( *msg, "text", "" );
	// An empty text skips the check, so the status line and the button keep whatever state they
	// had before.
	if ( text.empty() ) return;
	reactionTextStatusQueue( reactionTextCheck( text.c_str(), 0 ) );
}

static void handleVek_FreeEnergyReactionsChanged( ZHashTable* msg ) {
	std::string text = kineticTableText( *msg, "text", "" );
	if ( text.empty() ) return;
	reactionTextStatusQueue( reactionTextCheck( text.c_str(), 1 ) );
}

// Static registration ties each change message type to its handler, so the two checks differ only
// in the secondary flag.
static ZMsgRegister registerReactionsChanged( "Vek_ReactionsChanged", handleVek_ReactionsChanged );
static ZMsgRegister registerFreeEnergyReactionsChanged( "Vek_FreeEnergyReactionsChanged",
                                                        handleVek_FreeEnergyReactionsChanged );

// =====================================================================
// OPENING AND CLOSING
// =====================================================================

static void setText( const char* widget, const char* text ) {
	// A missing widget is ignored without a trace.
	if ( ZUI* z = ZUI::zuiFindByName( widget ) ) {
		z->putS( "text", text );
		z->dirty();
	}
}

// The editor's text, set on the widget (its lines laid out anew).
static void setEditorText( const std::string& text ) {
	// The text is set through the editor's own message handler, called directly rather than
	// queued, so the widget already holds it when openEditor queues the change message.
	ZUI* editor = ZUI::zuiFindByName( "reactionText" );
	if ( !editor ) return;
	ZHashTable set( 8 );
	set.putS( "type", "ZUITextEditor_SetText" );
	set.putS( "text", text.c_str() );
	editor->handleMsg( &set );
	editor->dirty();
}

// What each opener sets: the last opener decides what the dialog does.
struct EditorPurpose {
	const char* title;
	const char* updateMsg;
	const char* updateText;
	// Nonzero shows reactionCopyButton; zero hides it.
	int copyButton;
	const char* changeType; // the editor's change message: its type
	const char* changeMsg;  // and its text
};

// The scan includes modalStackTop itself; a stack whose top is below 0 gives 0.
static int onModalStack( ZUI* z ) {
	for ( int i = 0; i <= ZUI::modalStackTop; i++ )
		if ( ZUI::modalStack[i] == z ) return 1;
	return 0;
}

// Returns 0 when the dialog does not exist.
static int openEditor( const EditorPurpose& p, const std::string& text ) {
	// Returns before any widget is changed, so a missing dialog leaves the other widgets as they
	// were.
	ZUI* dialog = ZUI::zuiFindByName( "editReactionDlg" );
	if ( !dialog ) {
		trace( "reaction editor: the dialog editReactionDlg does not exist\n" );
		return 0;
	}
	setText( "editReactionDlgTitle", p.title );
	if ( ZUI* b = ZUI::zuiFindByName( "reactionUpdateButton" ) ) {
		b->putS( "sendMsg", p.updateMsg );
		b->putS( "text", p.updateText );
		b->dirty();
	}
	if ( ZUI* c = ZUI::zuiFindByName( "reactionCopyButton" ) ) c->putI( "hidden", p.copyButton ? 0 : 1 );
	// Typing then sends this purpose's change message, which selects the mechanism check or the
	// secondary check.
	if ( ZUI* e = ZUI::zuiFindByName( "reactionText" ) ) e->putS( "sendMsgOnChange", p.changeMsg );
	setEditorText( text );
	// The opening text is judged at once rather than after the first keystroke. The handler runs
	// after showEditor has blanked the status line, so it replaces the blank.
	queueChanged( p.changeType, text );
	return 1;
}

// The common show step of every opener.
static void showEditor() {
	ZUI* dialog = ZUI::zuiFindByName( "editReactionDlg" );
	if ( !dialog ) return;
	// Blanks the previous purpose's status. For an empty opening text the blank stays, because the
	// change handler ignores empty texts.
	setText( "reactionParseErrorText", std::string( 35, ' ' ).c_str() );
	zMsgQueue( "type=ZUITakeFocus toZUI=reactionText" );
	zMsgQueue( "type=ZUISet key=hidden val=0 toZUI=editReactionDlg __countdown__=1" );
	// A dialog that is already modal is not pushed a second time.
	if ( !onModalStack( dialog ) ) dialog->modal( 1 );
}

void reactionEditorClose() {
	ZUI* dialog = ZUI::zuiFindByName( "editReactionDlg" );
	if ( !dialog ) return;
	// Removes every occurrence, scanning from the top. Example: stack [X, D, Y] with top 2 loses D
	// at 1, Y moves to 1, and top becomes 1.
	for ( int i = ZUI::modalStackTop; i >= 0; i-- )
		if ( ZUI::modalStack[i] == dialog ) {
			// Shifts the modalStackTop - i entries above position i down by one.
			memmove( &ZUI::modalStack[i], &ZUI::modalStack[i + 1],
			         sizeof( ZUI* ) * (size_t)( ZUI::modalStackTop - i ) );
			ZUI::modalStackTop--;
		}
	dialog->putI( "hidden", 1 );
	dialog->dirty();
}

static void handleVek_EditReaction( ZHashTable* ) {
	// The editor does not open while a fit runs.
	if ( vek::fitRunning() ) return;
	// The preprocessing input text, when present, is preferred over the plain reactionText.
	std::string text = kineticTableText( kSystem.properties, "preprocessReactionsInputText", "" );
	if ( text.empty() ) text = kineticTableText( kSystem.properties, "reactionText", "" );
	static const EditorPurpose mechanism = { "Edit Reaction",        "type=Vek_ReactionsUpdate", "Create", 0,
	                                         "Vek_ReactionsChanged", "type=Vek_ReactionsChanged" };
	if ( openEditor( mechanism, text ) ) showEditor();
}

// The text a secondary purpose opens with: its own, else the mechanism's
// as one path.
static std::string secondaryText( const char* key ) {
	std::string text = kineticTableText( kSystem.properties, key, "" );
	// Example: a mechanism "A -> B" opens as "PATH:\nA -> B".
	if ( text.empty() ) text = "PATH:\n" + kineticTableText( kSystem.properties, "reactionText", "" );
	return text;
}

static void handleVek_SetFreeEnergyReactions( ZHashTable* ) {
	if ( vek::fitRunning() ) return;
	static const EditorPurpose freeEnergy = {
	    "Edit Free Energy Reactions",     "type=Vek_FreeEnergyReactionsUpdate", "Accept", 1,
	    "Vek_FreeEnergyReactionsChanged", "type=Vek_FreeEnergyReactionsChanged" };
	if ( !openEditor( freeEnergy, secondaryText( "freeEnergyReactionText" ) ) ) return;
	// Queued with a countdown so that the ordering above vekFreeEnergyDialog follows the show
	// request.
	zMsgQueue( "type=ZUIOrderAbove toMove=editReactionDlg reference=vekFreeEnergyDialog __countdown__=1" );
	showEditor();
}

static void handleVek_SetPathConstraintReactions( ZHashTable* ) {
	if ( vek::fitRunning() ) return;
	static const EditorPurpose paths = {
	    "Edit Equilibrium Constraint Reactions", "type=Vek_PathConstraintReactionsUpdate", "Accept", 1,
	    "Vek_FreeEnergyReactionsChanged",        "type=Vek_FreeEnergyReactionsChanged" };
	if ( openEditor( paths, secondaryText( "pathConstraintsReactionText" ) ) ) showEditor();
}

static void handleVek_FreeEnergyReactionsCopy( ZHashTable* ) {
	// Replaces what was typed with the whole mechanism as one path. Nothing is stored until the
	// update button's message is handled.
	std::string text = "PATH:\n" + kineticTableText( kSystem.properties, "reactionText", "" );
	setEditorText( text );
	queueChanged( "Vek_FreeEnergyReactionsChanged", text );
	zMsgQueue( "type=ZUITakeFocus toZUI=reactionText" );
}

// Cancel only closes the dialog; no text is stored.
static void handleVek_ReactionsCancel( ZHashTable* ) {
	reactionEditorClose();
}

static ZMsgRegister registerEditReaction( "Vek_EditReaction", handleVek_EditReaction );
static ZMsgRegister registerSetFreeEnergyReactions( "Vek_SetFreeEnergyReactions",
                                                    handleVek_SetFreeEnergyReactions );
static ZMsgRegister registerSetPathConstraintReactions( "Vek_SetPathConstraintReactions",
                                                        handleVek_SetPathConstraintReactions );
static ZMsgRegister registerFreeEnergyReactionsCopy( "Vek_FreeEnergyReactionsCopy",
                                                     handleVek_FreeEnergyReactionsCopy );
static ZMsgRegister registerReactionsCancel( "Vek_ReactionsCancel", handleVek_ReactionsCancel );

// =====================================================================
// APPLYING THE MECHANISM
// =====================================================================

// The keys the parser leaves in a system's table that travel with its reactions.
static const char* const mechanismKeys[] = { "reactionText", "preprocessedLinkedReactionCount",
                                             "preprocessedLinkedReactionStride",
                                             "preprocessReactionsInputText" };

static void handleVek_ReactionsUpdate( ZHashTable* ) {
	ZUI* editor = ZUI::zuiFindByName( "reactionText" );
	// The widget's current text is read here, not the text of the last checked message.
	std::string text = editor ? editor->getS( "text", "" ) : "";
	KineticSystem scratch;
	int result = scratch.reactionsAddByFullText( text.c_str() );
	// The text is parsed again and held to the same reaction limit as the check. When it fails,
	// kSystem is left unchanged and the editor still closes.
	if ( result == 1 && scratch.reactionCount() <= MAX_DIRECTED_REACTIONS ) {
		ZHashTable saved( 64 );
		// The current parameter info is saved so that it can be handed to allocParameterInfo once
		// the reactions are replaced.
		kSystem.saveParameterInfo( saved );
		{
			// Reagents, reactions, keys and the compile all change under simulationLock, so
			// holders of the lock never see a half-replaced mechanism.
			PMutexLock guard( kSystem.simulationLock );
			kSystem.reagentsSet( scratch.reagents );
			kSystem.reactions.clear();
			for ( int i = 0; i < scratch.reactions.count; i++ )
				kSystem.reactions.add( scratch.reactions.items[i] );
			for ( const char* key : mechanismKeys ) {
				// A key the new parse did not set is put as null rather than keeping the old
				// mechanism's value.
				if ( scratch.properties.has( key ) )
					kSystem.properties.putS( key, kineticTableText( scratch.properties, key, "" ).c_str() );
				else
					kSystem.properties.putS( key, nullptr );
			}
			kSystem.allocParameterInfo( &saved );
			kSystem.compile();
		}
		// The model interface and tables are rebuilt after the lock is released.
		modelValid = 1;
		clearModelUI();
		createModelUI();
		modelTablesRebuild();
		saveGroupParameters();
		zMsgQueue( "type=Vek_UpdateThermodynamicCyclesForSystem modelEdit=1" );
		zMsgQueue( "type=Vek_UpdateEQPathsForSystem" );
		zMsgQueue( "type=Vek_ModelDirty exp=-1" );
		zMsgQueue( "type=Vek_ModelLayoutDefault __countdown__=1" );
	}
	// Reached on success and on failure alike.
	reactionEditorClose();
}

static ZMsgRegister registerReactionsUpdate( "Vek_ReactionsUpdate", handleVek_ReactionsUpdate );
