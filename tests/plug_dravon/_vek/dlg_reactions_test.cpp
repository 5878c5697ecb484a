// The reaction editor: its matching against the current mechanism (the
// matching itself is tested with the path constraints), and the editor on the
// real interface: the status line for each kind of text with the order of
// the queued messages, the openers, a rename that keeps surviving rate
// constants, a secondary text with a foreign reaction, a mechanism above
// 16 KB, and texts that look like messages.
#include "dlg_reactions.h"

#include "_vek.h"
#include "kineticbase.h"
#include "kineticbase_util.h"
#include "modelpanel.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

// Copies the first count entries of a ZTLVec into a std::vector, so that EXPECT_EQ can compare the
// map with a brace list and print both sides when they differ.
std::vector<int> items( ZTLVec<int>& v ) {
	return std::vector<int>( v.items, v.items + v.count );
}

// kSystem holds two equations, which make four reactions, and other holds one. The expected map
// holds an index into kSystem for each of other's two reactions: 3 and 2. C = B is B = C reversed,
// so it matches the second equation's pair in swapped order.
TEST( FindUnmatchedReactions, WithoutAMechanismArgumentUsesTheCurrentOne ) {
	kSystem.clear();
	ASSERT_EQ( 1, kSystem.reactionsAddByFullText( "A = B\nB = C" ) );
	KineticSystem other;
	ASSERT_EQ( 1, other.reactionsAddByFullText( "C = B" ) );
	ZTLVec<int> map;
	EXPECT_EQ( -1, findUnmatchedReactions( other, map ) );
	EXPECT_EQ( ( std::vector<int>{ 3, 2 } ), items( map ) );
	// Clears the global mechanism again so the tests that follow start without these reactions.
	kSystem.clear();
}

} // namespace

// ---------------------------------------------------------------- the editor on the real interface

namespace {

// The fixture helpers drive the reaction editor through messages and read its widgets; now, find
// and handlerQueued come from ModelPanelTree.
class ReactionEditor : public ModelPanelTree {
  public:
	// Delivers a change message carrying the text as a table value.
	static void changed( const char* type, const std::string& text ) {
		// The text goes in with putS rather than putEncoded, so newlines, '=' signs and quotes
		// reach the handler exactly as they were written.
		ZHashTable m( 8 );
		m.putS( "type", type );
		m.putS( "text", text.c_str() );
		now( m );
	}
	// Builds n chained equations, S0 = S1 up to S(n-1) = Sn, so n equations name n + 1 species.
	// For example, pairs(500) is expected to give "Reactants: 501 Reactions: 500".
	static std::string pairs( int n ) {
		std::string t;
		for ( int i = 0; i < n; i++ )
			t += "S" + std::to_string( i ) + " = S" + std::to_string( i + 1 ) + "\n";
		return t;
	}
	// Reads the reactionText widget's text, which the openers fill and the change messages carry.
	static std::string editorText() { return find( "reactionText" )->getS( "text", "" ); }
	// Walks the modal stack from index 0 up to and including modalStackTop.
	static bool onModalStack( ZUI* z ) {
		for ( int i = 0; i <= ZUI::modalStackTop; i++ )
			if ( ZUI::modalStack[i] == z ) return true;
		return false;
	}
};

// Builds the expected queued messages, in order: the status text, its colour, a ZUILayout when
// layout is set, then the update button's disabled flag. The flag is 0 for a valid text and 1
// otherwise.
std::vector<std::string> status( const char* text, const char* colour, int valid, int layout ) {
	std::vector<std::string> out = {
	    std::string( "key=text toZUI=reactionParseErrorText type=ZUISet val=" ) + text,
	    std::string( "key=textColor toZUI=reactionParseErrorText type=ZUISet val=" ) + colour };
	if ( layout ) out.push_back( "type=ZUILayout" );
	out.push_back( std::string( "key=disabled toZUI=reactionUpdateButton type=ZUISet val=" ) +
	               ( valid ? "0" : "1" ) );
	return out;
}

// An empty text queues nothing at all. The others each queue a status line, and the last two cases
// sit on either side of the 500-reaction limit.
TEST_F( ReactionEditor, StatusForEachKindOfText ) {
	struct Case {
		const char* what;
		std::string text;
		std::vector<std::string> queued;
	} cases[] = {
	    { "empty", "", {} },
	    { "incomplete", "A + B = ", status( "Mechanism Incomplete", "white", 0, 0 ) },
	    { "valid", "A + B = C\nC = D", status( "Reactants: 4 Reactions: 2", "white", 1, 1 ) },
	    { "syntax error", "A + + B = C", status( "Syntax Error", "yellow", 0, 0 ) },
	    { "a step changing nothing", "A = A",
	      status( "Syntax Error: The step \"A = A\" has the same species on both sides and changes nothing",
	              "yellow", 0, 0 ) },
	    { "at the limit", pairs( 500 ), status( "Reactants: 501 Reactions: 500", "white", 1, 1 ) },
	    { "one past the limit", pairs( 501 ), status( "Error: Too many reactions (501)", "yellow", 0, 0 ) },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		changed( "Vek_ReactionsChanged", c.text );
		EXPECT_EQ( c.queued, handlerQueued() );
	}
	// A change message with no text key at all must queue nothing.
	now( "type=Vek_ReactionsChanged" );
	EXPECT_TRUE( handlerQueued().empty() ) << "no text, nothing to check";
}

TEST_F( ReactionEditor, OpeningForTheMechanismShowsItsTextModally ) {
	mechanism( "A = B\nB = C" );
	now( "type=Vek_EditReaction" );
	ZUI* dialog = find( "editReactionDlg" );
	EXPECT_TRUE( onModalStack( dialog ) );
	EXPECT_EQ( kineticTableText( kSystem.properties, "reactionText", "" ), editorText() );
	EXPECT_STREQ( "Edit Reaction", find( "editReactionDlgTitle" )->getS( "text" ) );
	EXPECT_STREQ( "Create", find( "reactionUpdateButton" )->getS( "text" ) );
	EXPECT_STREQ( "type=Vek_ReactionsUpdate", find( "reactionUpdateButton" )->getS( "sendMsg" ) );
	EXPECT_STREQ( "type=Vek_ReactionsChanged", find( "reactionText" )->getS( "sendMsgOnChange" ) );
	EXPECT_EQ( 1, find( "reactionCopyButton" )->hidden );
	// Before any check has run, the status line holds 35 spaces.
	EXPECT_EQ( std::string( 35, ' ' ), find( "reactionParseErrorText" )->getS( "text" ) );
	// Opening queues three messages rather than showing the dialog at once: the change message
	// carrying the text, the focus and the show. Requeuing them and running frames lets the check
	// fill the status line.
	std::vector<ZHashTable*> q = handlerQueuedTables();
	ASSERT_EQ( 3u, q.size() );
	EXPECT_EQ( "text=" + editorText() + " type=Vek_ReactionsChanged", zuiMsgText( q[0] ) );
	EXPECT_EQ( "toZUI=reactionText type=ZUITakeFocus", zuiMsgText( q[1] ) );
	EXPECT_EQ( "key=hidden toZUI=editReactionDlg type=ZUISet val=0", zuiMsgText( q[2] ) );
	for ( ZHashTable* m : q )
		zMsgQueue( m );
	frames( 3 );
	EXPECT_EQ( 0, dialog->hidden );
	EXPECT_STREQ( "Reactants: 3 Reactions: 2", find( "reactionParseErrorText" )->getS( "text" ) );
	EXPECT_EQ( 0, find( "reactionUpdateButton" )->getI( "disabled" ) );
	now( "type=Vek_ReactionsCancel" );
	EXPECT_FALSE( onModalStack( dialog ) );
	EXPECT_EQ( 1, dialog->hidden );
	// The two equations count as four reactions, so the mechanism is unchanged after Cancel.
	EXPECT_EQ( 4, kSystem.reactionCount() ) << "cancelled: the mechanism stays";
}

// Escape closes the box as Cancel does, whether the editor holds the focus
// (its text typed into) or not: the mechanism stays, and no hidden widget
// keeps the keyboard.
TEST_F( ReactionEditor, EscapeClosesTheBoxAsCancelDoes ) {
	// The first pass keeps the editor focused. The second pass moves focus away with
	// ZUIMouseClickOutside before Escape is sent.
	for ( int editorFocused : { 1, 0 } ) {
		SCOPED_TRACE( editorFocused );
		mechanism( "A = B\nB = C" );
		std::string before = kineticTableText( kSystem.properties, "reactionText", "" );
		zMsgQueue( "type=Vek_EditReaction" );
		frames( 3 );
		ZUI* dialog = find( "editReactionDlg" );
		ZUI* editor = find( "reactionText" );
		ASSERT_EQ( 1, editor->getI( "focused" ) );
		ZHashTable typed( 8 );
		// A typed key marks the editor as typed into, the case the test name refers to.
		typed.putEncoded( "type=Key which=X" );
		editor->handleMsg( &typed );
		if ( !editorFocused ) {
			ZHashTable outside( 8 );
			outside.putS( "type", "ZUIMouseClickOutside" );
			editor->handleMsg( &outside );
			ASSERT_EQ( 0, editor->getI( "focused" ) );
		}
		zMsgQueue( "type=Key which=escape" );
		frames( 3 );
		EXPECT_EQ( 1, dialog->hidden );
		EXPECT_FALSE( onModalStack( dialog ) );
		// After Escape, no widget may keep the keyboard focus.
		EXPECT_EQ( nullptr, ZUI::zuiFocused() );
		EXPECT_EQ( 4, kSystem.reactionCount() );
		EXPECT_EQ( before, kineticTableText( kSystem.properties, "reactionText", "" ) );
	}
}

// Rates 0 and 1 belong to A = B, which survives the rename. Rate 2 belongs to B = C, which is
// replaced by B = D, so after the update it is expected to hold 10 instead of 7.
TEST_F( ReactionEditor, ARenameKeepsTheSurvivingRateConstants ) {
	mechanism( "A = B\nB = C" );
	rate( 0 ).value = 42;
	rate( 1 ).value = 4.2;
	rate( 2 ).value = 7;
	rate( 1 ).group = 3;
	now( "type=Vek_EditReaction" );
	// Discards the opener's queued messages, so the list read after the update holds only what the
	// update queued.
	handlerQueued();
	ZHashTable set( 8 );
	set.putS( "type", "ZUITextEditor_SetText" );
	set.putS( "text", "A = B\nB = D" );
	find( "reactionText" )->handleMsg( &set );
	now( "type=Vek_ReactionsUpdate" );
	ASSERT_EQ( 4, kSystem.reactionCount() );
	EXPECT_EQ( 42, rate( 0 ).value );
	EXPECT_EQ( 4.2, rate( 1 ).value );
	EXPECT_EQ( 3, rate( 1 ).group );
	EXPECT_EQ( 10, rate( 2 ).value ) << "B = D is a new step";
	EXPECT_EQ( 1, modelValid );
	EXPECT_TRUE( parameterLinkInfo.has( "k-1" ) ) << "the link snapshot was renewed";
	std::vector<std::string> vek;
	// Keeps only the Vek_ messages, because the expected order covers those and not the widget
	// settings.
	for ( const std::string& m : handlerQueued() )
		if ( m.find( "type=Vek_" ) != std::string::npos ) vek.push_back( m );
	EXPECT_EQ( ( std::vector<std::string>{ "type=Vek_UpdateChiScapeBoundaryTable", // the panel rebuilt
	                                       "modelEdit=1 type=Vek_UpdateThermodynamicCyclesForSystem",
	                                       "type=Vek_UpdateEQPathsForSystem", "exp=-1 type=Vek_ModelDirty",
	                                       "type=Vek_ModelLayoutDefault" } ),
	           vek );
	EXPECT_FALSE( onModalStack( find( "editReactionDlg" ) ) );

	// An invalid text changes nothing and closes the dialog.
	now( "type=Vek_EditReaction" );
	set.putS( "text", "A = = B" );
	find( "reactionText" )->handleMsg( &set );
	now( "type=Vek_ReactionsUpdate" );
	EXPECT_EQ( 4, kSystem.reactionCount() );
	EXPECT_EQ( 1, find( "editReactionDlg" )->hidden );
	EXPECT_FALSE( onModalStack( find( "editReactionDlg" ) ) );
	// Drains whatever the refused update queued, so nothing is left for the next test.
	handlerQueued();
}

TEST_F( ReactionEditor, ASecondaryTextWithAForeignReactionIsRefused ) {
	mechanism( "A = B\nB = C" );
	now( "type=Vek_SetPathConstraintReactions" );
	// With no path constraints yet, the editor shows a PATH: header followed by the mechanism's
	// equations.
	EXPECT_EQ( "PATH:\nA = B\nB = C", editorText() ) << "no paths yet: the mechanism as one path";
	EXPECT_STREQ( "Edit Equilibrium Constraint Reactions", find( "editReactionDlgTitle" )->getS( "text" ) );
	EXPECT_STREQ( "Accept", find( "reactionUpdateButton" )->getS( "text" ) );
	EXPECT_STREQ( "type=Vek_PathConstraintReactionsUpdate",
	              find( "reactionUpdateButton" )->getS( "sendMsg" ) );
	EXPECT_EQ( 0, find( "reactionCopyButton" )->hidden );
	handlerQueued();
	changed( "Vek_FreeEnergyReactionsChanged", "PATH:\nA = B\nB = X" );
	// B = X names a species the mechanism lacks, and the status line names that reaction. C = B
	// and B = A are reversed steps of the mechanism and are accepted.
	EXPECT_EQ( status( "Error: B = X", "yellow", 0, 0 ), handlerQueued() );
	changed( "Vek_FreeEnergyReactionsChanged", "PATH:\nC = B\nB = A" );
	EXPECT_EQ( status( "Reactants: 3 Reactions: 2", "white", 1, 1 ), handlerQueued() )
	    << "PATH: is no species";

	// The free-energy opener comes above its dialog and copies the mechanism on demand.
	now( "type=Vek_SetFreeEnergyReactions" );
	EXPECT_STREQ( "type=Vek_FreeEnergyReactionsUpdate", find( "reactionUpdateButton" )->getS( "sendMsg" ) );
	std::vector<std::string> q = handlerQueued();
	EXPECT_NE( std::find( q.begin(), q.end(),
	                      "reference=vekFreeEnergyDialog toMove=editReactionDlg type=ZUIOrderAbove" ),
	           q.end() );
	// Overwrites the editor with "x" so the copy can be seen to restore the mechanism's text. The
	// copy then queues the matching change message first.
	ZHashTable set( 8 );
	set.putS( "type", "ZUITextEditor_SetText" );
	set.putS( "text", "x" );
	find( "reactionText" )->handleMsg( &set );
	now( "type=Vek_FreeEnergyReactionsCopy" );
	EXPECT_EQ( "PATH:\nA = B\nB = C", editorText() );
	q = handlerQueued();
	ASSERT_EQ( 2u, q.size() );
	EXPECT_EQ( "text=PATH:\nA = B\nB = C type=Vek_FreeEnergyReactionsChanged", q[0] );
	// Closes the dialog so the next test does not start with it on the modal stack.
	now( "type=Vek_ReactionsCancel" );
}

// The status of a path or free-energy text counts the species its reactions
// name, whatever "PATH:" lines part them, as the mechanism's status counts
// the mechanism's species.
TEST_F( ReactionEditor, TheStatusCountsTheSpeciesOfTheReactions ) {
	// Species are counted once over all the reactions the text names. Duplicate reactions still
	// count as reactions: "A = B" twice gives 2 species and 2 reactions.
	mechanism( "A = B\nB = C\nC + D = E" );
	struct Case {
		const char* type;
		const char* text;
		const char* status;
	} cases[] = {
	    { "Vek_FreeEnergyReactionsChanged", "PATH:\nA = B\nB = C", "Reactants: 3 Reactions: 2" },
	    { "Vek_FreeEnergyReactionsChanged", "PATH:\nA = B\nPATH:\nB = C", "Reactants: 3 Reactions: 2" },
	    { "Vek_FreeEnergyReactionsChanged", "PATH:\nC + D = E", "Reactants: 3 Reactions: 1" },
	    { "Vek_FreeEnergyReactionsChanged", "PATH:\nA = B\nB = C\nC + D = E", "Reactants: 5 Reactions: 3" },
	    { "Vek_FreeEnergyReactionsChanged", "PATH:\nA = B\nPATH:\nA = B", "Reactants: 2 Reactions: 2" },
	    { "Vek_FreeEnergyReactionsChanged", "B = A", "Reactants: 2 Reactions: 1" },
	    { "Vek_ReactionsChanged", "A = B\nB = C", "Reactants: 3 Reactions: 2" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.text );
		changed( c.type, c.text );
		EXPECT_EQ( status( c.status, "white", 1, 1 ), handlerQueued() );
		// Calling reactionTextCheck directly, with the free-energy flag derived from the message
		// type, must give the same status as the handler.
		EXPECT_EQ( c.status,
		           reactionTextCheck( c.text, !strcmp( c.type, "Vek_FreeEnergyReactionsChanged" ) ).status );
	}
}

TEST_F( ReactionEditor, AMechanismAbove16KBTravelsWhole ) {
	std::string text;
	// Appends lines until the text reaches at least 20000 characters, more than 16384.
	for ( int i = 0; text.size() < 20000; i++ )
		text += "Species_with_a_long_name_" + std::to_string( i ) + " = Species_with_a_long_name_" +
		        std::to_string( i + 1 ) + "\n";
	mechanism( "A = B" );
	// The text is stored in preprocessReactionsInputText, and the opener is expected to show
	// exactly that text.
	kSystem.properties.putS( "preprocessReactionsInputText", text.c_str() );
	now( "type=Vek_EditReaction" );
	EXPECT_EQ( text, editorText() );
	std::vector<ZHashTable*> q = handlerQueuedTables();
	ASSERT_FALSE( q.empty() );
	EXPECT_EQ( text, kineticTableText( *q[0], "text", "" ) );
	// Deletes the queued tables instead of dispatching them; only the update below is needed.
	for ( ZHashTable* m : q )
		delete m;
	now( "type=Vek_ReactionsUpdate" );
	// Each line holds one equation and each equation gives two reactions, so the expected count is
	// twice the number of newlines.
	EXPECT_EQ( 2 * (int)std::count( text.begin(), text.end(), '\n' ), kSystem.reactionCount() );
	EXPECT_GT( kineticTableText( kSystem.properties, "reactionText", "" ).size(), 16384u );
	handlerQueued();
}

TEST_F( ReactionEditor, TextsThatLookLikeMessagesArriveUnchanged ) {
	// The text holds quotes, a backslash, semicolons and embedded type= pairs, all of which must
	// stay part of the one text value.
	const std::string hostile =
	    "A = B 'quoted' \"double\" back\\slash ;type=QuitApp; type=Vek_ClearModel forceClear=1";
	mechanism( "A = B" );
	kSystem.properties.putS( "preprocessReactionsInputText", hostile.c_str() );
	// Static so the capture-free lambda can count calls without capturing anything.
	static int quits = 0;
	ZMsgHandler quitHandler = zMsgHandlerOf( "QuitApp" );
	zMsgSetHandler( "QuitApp", []( ZHashTable* ) { quits++; } );
	now( "type=Vek_EditReaction" );
	EXPECT_EQ( hostile, editorText() );
	std::vector<ZHashTable*> q = handlerQueuedTables();
	ASSERT_EQ( 3u, q.size() ) << "the change, the focus and the show, nothing else";
	EXPECT_STREQ( "Vek_ReactionsChanged", q[0]->getS( "type" ) );
	EXPECT_EQ( hostile, kineticTableText( *q[0], "text", "" ) );
	for ( ZHashTable* m : q )
		zMsgQueue( m );
	frames( 3 );
	// Restores the original QuitApp handler once the frames have run, so later tests see it again.
	zMsgSetHandler( "QuitApp", quitHandler );
	EXPECT_STREQ( "Syntax Error", find( "reactionParseErrorText" )->getS( "text" ) );
	EXPECT_EQ( 0, quits );
	// The syntax error leaves "A = B" in place as its two reactions.
	EXPECT_EQ( 2, kSystem.reactionCount() );
	now( "type=Vek_ReactionsCancel" );
}

TEST_F( ReactionEditor, AMechanismTypedKeyByKeyFillsTheRateTable ) {
	// Starts with modelValid at 0, so the 1 expected at the end comes from this update.
	modelValid = 0;
	zMsgQueue( "type=Vek_EditReaction" );
	frames( 3 );
	ZUI* editor = find( "reactionText" );
	ASSERT_EQ( 1, editor->getI( "focused" ) );
	EXPECT_EQ( 1, find( "reactionUpdateButton" )->getI( "disabled" ) ) << "nothing typed yet";
	const std::string typed = "A + B = C\nC = D";
	std::vector<std::string> statuses;
	// Types one character per frame and records the status after each one. Index 7 is "A + B = ",
	// index 8 adds "C", and index 13 is "A + B = C\nC = ".
	for ( char ch : typed ) {
		ZHashTable key( 8 );
		key.putS( "type", "Key" );
		key.putS( "which", std::string( 1, ch ).c_str() );
		editor->handleMsg( &key );
		frames( 1 );
		statuses.push_back( find( "reactionParseErrorText" )->getS( "text", "" ) );
	}
	EXPECT_EQ( typed, editorText() );
	EXPECT_EQ( "Mechanism Incomplete", statuses[7] ) << "A + B = ";
	EXPECT_EQ( "Reactants: 3 Reactions: 1", statuses[8] ) << "A + B = C";
	EXPECT_EQ( "Mechanism Incomplete", statuses[13] ) << "A + B = C, C = ";
	EXPECT_EQ( "Reactants: 4 Reactions: 2", statuses.back() );
	EXPECT_EQ( 0, find( "reactionUpdateButton" )->getI( "disabled" ) );
	// The click submits the text; the queued rebuild then makes the rate table's fields.
	click( find( "reactionUpdateButton" ) );
	zMsgQueue( "type=Vek_LinkedReactionRatesTableRebuild" );
	frames( 3 );
	EXPECT_EQ( 1, find( "editReactionDlg" )->hidden );
	EXPECT_EQ( 1, modelValid );
	ASSERT_EQ( 4, kSystem.reactionCount() );
	// Expects one field per reaction, named ReactionRate<r>-0.
	std::vector<std::string> fields = namesUnder( "ratesDynamicTablePanel", "ReactionRate" );
	EXPECT_EQ( ( std::vector<std::string>{ "ReactionRate0-0", "ReactionRate1-0", "ReactionRate2-0",
	                                       "ReactionRate3-0" } ),
	           fields );
	// Stops at the field count as well, so a short list cannot be read past its end. Each field's
	// valPtr must point at that reaction's rate value in kSystem.
	for ( int r = 0; r < 4 && r < (int)fields.size(); r++ )
		EXPECT_EQ( &rate( r ).value, find( fields[r] )->getp( "valPtr" ) );
}

} // namespace
