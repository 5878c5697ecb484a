// Dialogs and message boxes built from the templates of "core/main.zui":
// stacked offsets, OK queuing the close before the caller's message, Cancel
// hidden without a cancel message, box texts shown as they stand and never
// read as messages, the big variant, closing below the modal top, and the
// Escape key pressing a shown Cancel.
#include "zuifixture.h"

#include "zmsg.h"
#include "zui.h"
#include "zui_button.h"
#include "zui_dialog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

static std::vector<std::string> types; // the types of the messages delivered

static void typeRecorder( ZHashTable* msg ) {
	types.push_back( msg->getS( "type", "" ) );
	ZUITree::defaultHandler( msg );
}

class ZUIDialogTest : public ZUITree {
  public:
	void SetUp() override {
		ZUITree::SetUp();
		zMsgSetHandler( "default", typeRecorder );
		types.clear();
		_dialogsOpen = 0;
		ASSERT_EQ( 1, ZUI::zuiExecuteFile( ( std::string( VEK_CORE_DIR ) + "/main.zui" ).c_str() ) );
		root = ZUI::zuiFindByName( "root" );
		ASSERT_TRUE( root );
		for ( ZUI* c = root->headChild; c; c = c->nextSibling )
			before.push_back( c );
	}
	ZUI* root = nullptr;
	std::vector<ZUI*> before; // root's children from main.zui

	// The dialogs attached to root since the start, in order.
	std::vector<ZUI*> dialogs() { return childrenSince( root, before ); }
	int index( const char* fragment ) {
		for ( size_t i = 0; i < delivered.size(); i++ )
			if ( delivered[i].find( fragment ) != std::string::npos ) return (int)i;
		return -1;
	}
};

TEST_F( ZUIDialogTest, StackedBoxesAreOffset ) {
	zuiMessageBox( "One", "first" );
	zuiMessageBox( "Two", "second" );
	frame( 1.0 );
	frame( 2.0 );
	std::vector<ZUI*> d = dialogs();
	ASSERT_EQ( 2u, d.size() );
	EXPECT_FLOAT_EQ( 0.f, d[0]->translateX );
	EXPECT_FLOAT_EQ( 40.f, d[1]->translateX );
	EXPECT_FLOAT_EQ( 40.f, d[1]->translateY );
	EXPECT_EQ( 2, _dialogsOpen );
	EXPECT_EQ( d[1], ZUI::zuiModalTop() );
	EXPECT_EQ( 0, d[0]->hidden );
	EXPECT_STREQ( "Two", local( d[1], "dlgTitle" )->getS( "text" ) );
}

TEST_F( ZUIDialogTest, OkQueuesTheCloseBeforeTheCallersMessage ) {
	zuiMessageBox( "Title", "text", 0, "type=CallerOK" );
	frame( 1.0 );
	frame( 2.0 );
	ZUI* d = dialogs().at( 0 );
	ZUI* cancel = local( d, "dlgCancel" );
	EXPECT_EQ( 1, cancel->hidden ) << "no cancel message: Cancel hidden";
	EXPECT_STREQ( "OK", local( d, "dlgOK" )->getS( "text" ) );
	delivered.clear();
	click( local( d, "dlgOK" ) );
	frame( 3.0 );
	int close = index( "type=zuiDialogClose" ), caller = index( "type=CallerOK" );
	ASSERT_GE( close, 0 );
	ASSERT_GE( caller, 0 );
	EXPECT_LT( close, caller );
	EXPECT_EQ( nullptr, ZUI::zuiModalTop() ) << "the dialog left the modal stack";
	frame( 4.0 );
	frame( 5.0 );
	EXPECT_TRUE( dialogs().empty() ) << "the dialog died";
	EXPECT_EQ( 0, _dialogsOpen );
}

TEST_F( ZUIDialogTest, CancelShownWithAnEmptyCancelMessageAndOnlyCloses ) {
	zuiMessageBox( "Title", "text", 1, "type=CallerOK", "", nullptr, "Stop" );
	frame( 1.0 );
	frame( 2.0 );
	ZUI* d = dialogs().at( 0 );
	ZUI* cancel = local( d, "dlgCancel" );
	EXPECT_EQ( 0, cancel->hidden );
	EXPECT_STREQ( "Stop", cancel->getS( "text" ) );
	EXPECT_EQ( ZUI::colorPaletteLookup( "zuiMessageDlgHilight" ), d->getColorI( "panelColor" ) );
	delivered.clear();
	click( cancel );
	frame( 3.0 );
	EXPECT_GE( index( "type=zuiDialogClose" ), 0 );
	EXPECT_EQ( -1, index( "CallerOK" ) );
}

// Escape presses a box's Cancel when it shows one that reads "Cancel", and
// nothing else: a box with OK alone stays, and so does one whose second
// answer is another action. The key is not written on the button.
TEST_F( ZUIDialogTest, EscapePressesAShownCancelOnly ) {
	struct Case {
		const char* what;
		const char* cancelMsg; // null: no Cancel
		const char* cancelText;
		bool closes;
		const char* sent; // the caller's message Escape sends, or null
	} cases[] = {
	    { "OK alone", nullptr, nullptr, false, nullptr },
	    { "Cancel that only closes", "", nullptr, true, nullptr },
	    { "Cancel with a message", "type=CallerCancel", nullptr, true, "type=CallerCancel" },
	    { "another action", "type=CallerRestart", "Restart", false, nullptr },
	};
	double t = 1;
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		zuiMessageBox( "Title", "text", 0, "type=CallerOK", c.cancelMsg, nullptr, c.cancelText );
		frame( t++ );
		frame( t++ );
		ZUI* d = ZUI::zuiModalTop();
		ASSERT_TRUE( d );
		ZUIButton* cancel = dynamic_cast<ZUIButton*>( local( d, "dlgCancel" ) );
		ASSERT_TRUE( cancel );
		EXPECT_EQ( c.cancelText ? c.cancelText : "Cancel", cancel->getText() );
		EXPECT_EQ( "", cancel->getKeyText() ) << "no key written on it";
		delivered.clear();
		zMsgQueue( "type=Key shift=0 ctrl=0 alt=0 which=escape" );
		frame( t++ );
		frame( t++ );
		EXPECT_EQ( c.closes, ZUI::zuiModalTop() != d );
		EXPECT_EQ( -1, index( "CallerOK" ) ) << "Escape never answers OK";
		EXPECT_EQ( -1, index( "CallerRestart" ) );
		if ( c.sent ) {
			EXPECT_GE( index( c.sent ), 0 );
		}
		if ( ZUI::zuiModalTop() == d ) click( local( d, "dlgOK" ) );
		frame( t++ );
		frame( t++ );
		ASSERT_EQ( nullptr, ZUI::zuiModalTop() );
	}
}

TEST_F( ZUIDialogTest, BoxTextIsShownAsItStands ) {
	const std::string text = "It's \"quoted\" \\ back;type=QuitApp; and 'more'";
	zuiMessageBox( "Careful", text.c_str() );
	for ( int i = 1; i <= 4; i++ )
		frame( (double)i );
	ZUI* d = dialogs().at( 0 );
	ZUI* shown = local( d, "messageBoxText" );
	ASSERT_TRUE( shown );
	EXPECT_EQ( text, shown->getS( "text", "" ) );
	// The box's own messages and the toolkit's notices of what changed.
	std::set<std::string> expected{ "zuiDialogOpen", "zuiDialogInit", "zuiMsgBoxInit",
	                                "ZUIOrderAbove", "ZUIShow",       "ZUIDirty",
	                                "ZUIMoved",      "ZUIResized",    "ZUINotifyHiddenChanged" };
	for ( const std::string& t : types )
		EXPECT_TRUE( expected.count( t ) ) << "nothing else is queued: " << t;

	// A long text opens the big variant without the words "Big Dialog".
	zuiMessageBox( "Long", std::string( 600, 'x' ).c_str() );
	frame( 5.0 );
	frame( 6.0 );
	ZUI* big = dialogs().back();
	ZUI* bigText = local( big, "messageBoxTextDialogBig" );
	ASSERT_TRUE( bigText );
	EXPECT_EQ( std::string( 600, 'x' ), bigText->getS( "text", "" ) );
}

TEST_F( ZUIDialogTest, ClosingBelowTheTopTakesItOutWhereItSits ) {
	zuiNamedDialog( "first", "messageBoxText", "A", 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
	                nullptr, 1 );
	zuiNamedDialog( "second", "messageBoxText", "B", 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
	                nullptr, 1 );
	frame( 1.0 );
	frame( 2.0 );
	ZUI* second = ZUI::zuiFindByName( "second" );
	ASSERT_EQ( second, ZUI::zuiModalTop() );
	zMsgQueue( "type=zuiDialogClose dialogName=first die=0" );
	frame( 3.0 );
	EXPECT_EQ( second, ZUI::zuiModalTop() );
	EXPECT_EQ( 0, ZUI::modalStackTop );
	EXPECT_EQ( 1, ZUI::zuiFindByName( "first" )->hidden ) << "hidden, kept";

	// A name already taken opens nothing; unknown controls open nothing.
	zuiNamedDialog( "second", "messageBoxText", "C", 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
	                nullptr, 1 );
	zuiDialog( "noSuchControls", "D", 1, nullptr, nullptr );
	frame( 4.0 );
	EXPECT_EQ( 2u, dialogs().size() );
}

TEST_F( ZUIDialogTest, DialogAndControlParamsGoIntoTheTables ) {
	ZUI::zuiExecute( ":myControls = ZUIPanel\n{\nhidden = 1\ndlgWidth = 250\n}\n" );
	zuiNamedDialog( "withParams", "myControls", "P", 0, nullptr, nullptr, "mark=frame", "mark=interior",
	                "type=ZUISet key=inited val=1 toZUI=myControls", nullptr, nullptr, 0 );
	for ( int i = 1; i <= 3; i++ )
		frame( (double)i );
	ZUI* d = ZUI::zuiFindByName( "withParams" );
	ASSERT_TRUE( d );
	EXPECT_STREQ( "frame", d->getS( "mark" ) );
	EXPECT_STREQ( "interior", local( d, "dlgPanel" )->getS( "mark" ) );
	EXPECT_EQ( 250, d->getI( "layoutManual_w" ) );
	ZUI* controls = ZUI::zuiFindByName( "myControls" );
	EXPECT_EQ( local( d, "dlgPanel" ), controls->parent ) << "moved, not cloned";
	EXPECT_EQ( 1, controls->getI( "inited" ) );
	EXPECT_GE( index( "dlgName=withParams" ), 0 );
	EXPECT_EQ( nullptr, ZUI::zuiModalTop() ) << "not modal";
}
