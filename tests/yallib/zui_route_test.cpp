// Message routing into the widget tree: every step of zuiDispatchTree and
// dispatch (directed, groups with exceptions, siblings, parents, the modal
// stack and focus, key bindings and modal keys, broadcast), mouse click,
// enter and leave events, the base handler's messages (ZUISet arithmetic
// above all) and sending from a widget.
#include "zuifixture.h"

#include "zmousemsg_glfw.h"
#include "zmsg.h"
#include "zui.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string.h>
#include <unistd.h>

#include <string>

ZUI_TEST_CLASSES()

namespace {

class ZUIRoute : public ZUITree {
  public:
	// A recorder at the top of every test's tree, 640 x 480; the boxes hang under it, and it
	// records whatever routing hands on to it.
	ZUIRecorder* root = nullptr;
	void SetUp() override {
		ZUITree::SetUp();
		root = make( "root" );
		root->w = 640, root->h = 480;
	}
	// A recorder at x, y of size w x h under parent.
	ZUIRecorder* box( const char* name, ZUI* parent, float x, float y, float w, float h ) {
		// The goal position is set to the same point, so the box stays where it is put.
		ZUIRecorder* z = make( name, parent );
		z->x = x, z->y = y, z->w = w, z->h = h;
		z->goalX = x, z->goalY = y;
		return z;
	}
	// Queues a text and runs one frame.
	void send( const char* text ) {
		// The text is passed as an argument to a "%s" format, so any percent signs in it arrive
		// unchanged.
		zMsgQueue( "%s", text );
		frame( 1.0 );
	}
};

// The text form of the first message of this type that z received, or "".
std::string firstText( ZUIRecorder* z, const char* type ) {
	for ( size_t i = 0; i < z->got.size(); i++ )
		if ( z->got[i] == type ) return z->gotTexts[i];
	return "";
}

} // namespace

// ---------------------------------------------------------------- mouse

TEST_F( ZUIRoute, ClickInsideAWidgetIsClickOnElsewhereClickOutside ) {
	ZUIRecorder* button = box( "button", root, 10, 10, 50, 20 );
	ZUIRecorder* other = box( "other", root, 100, 100, 10, 10 );
	// The point 20, 15 lies inside the button at 10, 10 and outside the box at 100, 100. The
	// button's local position is 20 - 10 = 10 and 15 - 10 = 5.
	send( "type=MouseClick dir=D which=L x=20 y=15" );
	EXPECT_EQ( 1, button->count( "ZUIMouseClickOn" ) );
	EXPECT_EQ( 0, button->count( "MouseClick" ) ) << "the routed click itself is not handed on";
	std::string text = firstText( button, "ZUIMouseClickOn" );
	EXPECT_NE( std::string::npos, text.find( "localX=10.000000 localY=5.000000" ) ) << text;
	EXPECT_NE( std::string::npos, text.find( "on=1" ) ) << text;
	EXPECT_EQ( 1, button->ZHashTable::getI( "mouseWasInside" ) );
	EXPECT_EQ( 1, other->count( "ZUIMouseClickOutside" ) );
	EXPECT_EQ( 0, other->count( "ZUIMouseClickOn" ) );
	// The root also encloses the point, so it receives ZUIMouseClickOn too until the button uses
	// the click.
	EXPECT_EQ( 1, root->count( "ZUIMouseClickOn" ) );

	// The recorder uses messages of the type named by "consume", which stops routing at it.
	button->putS( "consume", "ZUIMouseClickOn" );
	send( "type=MouseClick dir=U which=L x=20 y=15" );
	EXPECT_EQ( 1, root->count( "ZUIMouseClickOn" ) ) << "a used click stops at the button";
}

TEST_F( ZUIRoute, MotionGivesEnterAndLeaveAndReleaseDrag ) {
	ZUIRecorder* z = box( "z", root, 10, 10, 50, 50 );
	// The first move inside gives one enter; the second move inside gives no second enter, since
	// the widget remembers it is already inside.
	send( "type=ZUIMouseMove x=20 y=20" );
	EXPECT_EQ( 1, z->count( "ZUIMouseMove" ) );
	EXPECT_EQ( 1, z->count( "ZUIMouseEnter" ) );
	EXPECT_EQ( "dragging=0 type=ZUIMouseEnter", firstText( z, "ZUIMouseEnter" ) );
	send( "type=ZUIMouseMove x=25 y=20" );
	EXPECT_EQ( 1, z->count( "ZUIMouseEnter" ) );
	// During an exclusive drag, moving to 200, 20 leaves the box, and the leave carries
	// dragging=1.
	send( "type=ZUIExclusiveMouseDrag x=200 y=20 toZUI=z" );
	EXPECT_EQ( 1, z->count( "ZUIMouseLeave" ) );
	EXPECT_EQ( "dragging=1 type=ZUIMouseLeave", firstText( z, "ZUIMouseLeave" ) );
	// Releasing back inside gives the release message and a second enter.
	send( "type=ZUIExclusiveMouseDrag x=20 y=20 releaseDrag=1 toZUI=z" );
	EXPECT_EQ( 1, z->count( "ZUIMouseReleaseDrag" ) );
	EXPECT_EQ( 2, z->count( "ZUIMouseEnter" ) );
}

TEST_F( ZUIRoute, ClipMessagesToBoundsPrunesSubtrees ) {
	ZUIRecorder* panel = box( "panel", root, 0, 0, 100, 100 );
	panel->putI( "clipMessagesToBounds", 1 );
	// The child lies past the panel's 100-wide edge, so a click there is pruned with the panel's
	// subtree, and the panel itself gets nothing either.
	ZUIRecorder* outside = box( "outside", panel, 150, 0, 20, 20 ); // beyond the panel's edge
	send( "type=MouseClick dir=D which=L x=160 y=10" );
	EXPECT_TRUE( outside->got.empty() );
	EXPECT_TRUE( panel->got.empty() );
	send( "type=Ping" ); // no position: not clipped
	EXPECT_EQ( 1, outside->count( "Ping" ) );
}

TEST_F( ZUIRoute, ExclusiveMouseAsksTheInputLayer ) {
	ZUIRecorder* z = box( "dragger", root, 0, 0, 10, 10 );
	// Starts with no exclusive drag, so the request is granted.
	zMouseMsgCancelExclusiveDrag();
	EXPECT_EQ( 1, z->requestExclusiveMouse( 0, 1 ) );
	EXPECT_EQ( 1, z->getI( "mouseExclusiveDrag" ) );
	// The input layer now routes the mouse only to this widget, by name, with a
	// ZUIExclusiveMouseDrag message; a request with 0 gives the mouse back.
	EXPECT_STREQ( "type=ZUIExclusiveMouseDrag toZUI='dragger'", zMouseMsgExclusive );
	z->requestExclusiveMouse( 0, 0 );
	EXPECT_EQ( 0, zMouseMsgIsExclusiveDrag() );
}

// ---------------------------------------------------------------- directed, groups, parents

TEST_F( ZUIRoute, DirectedMessagesReachHiddenTargetsButNotTheirChildren ) {
	// A directed message reaches a hidden target but goes no further, neither to its children nor
	// up to the root.
	ZUIRecorder* h = box( "h", root, 0, 0, 10, 10 );
	ZUIRecorder* kid = box( "kid", h, 0, 0, 5, 5 );
	h->hidden = 1;
	send( "type=Ping toZUI=h" );
	EXPECT_EQ( 1, h->count( "Ping" ) );
	EXPECT_EQ( 0, kid->count( "Ping" ) );
	EXPECT_EQ( 0, root->count( "Ping" ) );
	send( "type=Ping" );
	EXPECT_EQ( 1, h->count( "Ping" ) ) << "a broadcast skips the hidden subtree";
	EXPECT_EQ( 1, root->count( "Ping" ) );
	send( "type=Ping toZUI=nobody" );
	EXPECT_EQ( 1, root->count( "Ping" ) ) << "a missing target drops the message";
}

TEST_F( ZUIRoute, GroupsLeaveOutTheException ) {
	// Four siblings; the first three join group "g" and d stays out of it.
	ZUIRecorder* a = box( "a", root, 0, 0, 1, 1 );
	ZUIRecorder* b = box( "b", root, 0, 0, 1, 1 );
	ZUIRecorder* c = box( "c", root, 0, 0, 1, 1 );
	ZUIRecorder* d = box( "d", root, 0, 0, 1, 1 );
	for ( ZUI* z : { (ZUI*)a, (ZUI*)b, (ZUI*)c } )
		z->putS( "group", "g" );
	// A group message with an exception reaches a and c but neither b nor d, which is not in the
	// group.
	send( "type=ZUIHide toZUIGroup=g exceptToZUI=b" );
	EXPECT_EQ( 1, a->hidden );
	EXPECT_EQ( 0, b->hidden );
	EXPECT_EQ( 1, c->hidden );
	EXPECT_EQ( 0, d->hidden );
	EXPECT_EQ( 0, d->count( "ZUIHide" ) );
	b->putS( "consume", "Ping" );
	c->putS( "consume", "Ping" );
	send( "type=Ping toZUIGroup=g" );
	// The test does not say which of b and c receives first, so it checks only that the sum is 1.
	EXPECT_EQ( 1, b->count( "Ping" ) + c->count( "Ping" ) ) << "the first user stops the rest";
}

TEST_F( ZUIRoute, ParentsReceiveInTurnUntilOneUsesIt ) {
	ZUIRecorder* grand = box( "grand", root, 0, 0, 1, 1 );
	ZUIRecorder* parent = box( "parent", grand, 0, 0, 1, 1 );
	ZUIRecorder* child = box( "child", parent, 0, 0, 1, 1 );
	// toZUIParents skips the sender and goes to each ancestor in turn, up to the root.
	child->zMsgQueue( "type=Ping toZUIParents=1" );
	frame( 1.0 );
	EXPECT_EQ( 0, child->count( "Ping" ) );
	EXPECT_EQ( 1, parent->count( "Ping" ) );
	EXPECT_EQ( 1, grand->count( "Ping" ) );
	EXPECT_EQ( 1, root->count( "Ping" ) );
	// Once the parent uses Ping, the grandparent's count stays at 1.
	parent->putS( "consume", "Ping" );
	child->zMsgQueue( "type=Ping toZUIParents=1" );
	frame( 1.0 );
	EXPECT_EQ( 2, parent->count( "Ping" ) );
	EXPECT_EQ( 1, grand->count( "Ping" ) );
}

TEST_F( ZUIRoute, SiblingsRouteStartsAtTheSendersParent ) {
	ZUIRecorder* p = box( "p", root, 0, 0, 1, 1 );
	ZUIRecorder* after = box( "after", root, 0, 0, 1, 1 );
	ZUIRecorder* child = box( "child", p, 0, 0, 1, 1 );
	// Routing starts at the sender's parent: p and the root's later child "after" receive, while
	// the sender does not.
	child->zMsgQueue( "type=Ping toZUISiblings=1" );
	frame( 1.0 );
	EXPECT_EQ( 1, p->count( "Ping" ) );
	EXPECT_EQ( 1, after->count( "Ping" ) );
	EXPECT_EQ( 0, child->count( "Ping" ) );
}

TEST_F( ZUIRoute, ThisComesBackToTheSender ) {
	ZUIRecorder* z = box( "me", root, 0, 0, 1, 1 );
	// "$this" becomes the sender's name, and fromZUI is added; the recorded text lists its keys in
	// alphabetical order.
	z->zMsgQueue( "type=Ping toZUI=$this" );
	frame( 1.0 );
	EXPECT_EQ( 1, z->count( "Ping" ) );
	EXPECT_EQ( "fromZUI=me toZUI=me type=Ping", firstText( z, "Ping" ) );
}

// ---------------------------------------------------------------- modal, focus, keys

TEST_F( ZUIRoute, ModalDialogTakesKeysThroughItsFocusedField ) {
	ZUIRecorder* outside = box( "outside", root, 0, 0, 1, 1 );
	ZUIRecorder* dialog = box( "dialog", root, 0, 0, 100, 100 );
	ZUIRecorder* field = box( "field", dialog, 0, 0, 10, 10 );
	// A global binding for "a"; the test checks it is not consulted while the dialog is modal.
	ZUI::zuiBindKey( "a", "type=GlobalA" );
	dialog->modal( 1 );
	field->focus( 1 );
	send( "type=Key which=a" );
	ASSERT_EQ( 1, field->count( "Key" ) );
	EXPECT_EQ( 1, dialog->count( "Key" ) );
	EXPECT_EQ( 0, outside->count( "Key" ) );
	EXPECT_EQ( 0, root->count( "Key" ) );
	// A further frame, so that any message the binding had queued would have been delivered.
	frame( 2.0 );
	EXPECT_EQ( 0, deliveredWith( { "type=GlobalA" } ) ) << "global bindings are not consulted";
	send( "type=ZUIShow toZUI=outside" );
	EXPECT_EQ( 1, outside->count( "ZUIShow" ) ) << "directed messages still pass";
	// An undirected ZUIShow still reaches the root under a modal dialog, while an undirected Ping
	// does not.
	send( "type=ZUIShow" );
	EXPECT_EQ( 1, root->count( "ZUIShow" ) ) << "an undirected ZUIShow still reaches the tree";
	send( "type=Ping" );
	EXPECT_EQ( 0, root->count( "Ping" ) );
	dialog->modal( 0 );
	send( "type=Ping" );
	EXPECT_EQ( 1, root->count( "Ping" ) );
}

TEST_F( ZUIRoute, AHiddenModalTopStaysOnTheStack ) {
	ZUIRecorder* dialog = box( "dialog", root, 0, 0, 100, 100 );
	// Showing with modal=1 pushes the dialog as the modal top.
	send( "type=ZUIShow toZUI=dialog modal=1" );
	EXPECT_EQ( dialog, ZUI::zuiModalTop() );
	send( "type=ZUIHide toZUI=dialog" );
	EXPECT_EQ( 1, dialog->hidden );
	EXPECT_EQ( dialog, ZUI::zuiModalTop() );
	send( "type=Ping" );
	EXPECT_EQ( 0, dialog->count( "Ping" ) );
	EXPECT_EQ( 0, root->count( "Ping" ) );
	// The modal stack no longer has the dialog once it dies, so nothing is left on it.
	dialog->die();
	EXPECT_EQ( nullptr, ZUI::zuiModalTop() );
	// Without toZUI there is no widget to make modal, so the stack stays empty.
	send( "type=ZUIShow toZUIGroup=none modal=1" ); // no toZUI: traced, not modal
	EXPECT_EQ( nullptr, ZUI::zuiModalTop() );
}

TEST_F( ZUIRoute, FocusSeesMessagesFirstAndOnlyOnce ) {
	ZUIRecorder* panel = box( "panel", root, 0, 0, 100, 100 );
	ZUIRecorder* field = box( "field", panel, 0, 0, 10, 10 );
	field->focus( 1 );
	// The focused field already received Ping before the broadcast, and the tree walk does not
	// give it a second copy.
	send( "type=Ping" );
	EXPECT_EQ( 1, field->count( "Ping" ) );
	EXPECT_EQ( 1, root->count( "Ping" ) );
	field->putS( "consume", "Ping" );
	send( "type=Ping" );
	EXPECT_EQ( 2, field->count( "Ping" ) );
	EXPECT_EQ( 1, root->count( "Ping" ) );
	field->focus( 0 );
	EXPECT_EQ( nullptr, ZUI::zuiFocused() );
}

TEST_F( ZUIRoute, KeyBindingsAndModalKeys ) {
	// Two messages bound to one key, separated by ";"; both are queued and arrive in the next
	// frame.
	ZUI::zuiBindKey( "ctrl_s", "type=SaveNow; type=AlsoNow" );
	send( "type=Key which=ctrl_s" );
	EXPECT_EQ( 0, root->count( "Key" ) ) << "a bound key is used";
	frame( 2.0 );
	EXPECT_EQ( 1, deliveredWith( { "type=SaveNow" } ) );
	EXPECT_EQ( 1, deliveredWith( { "type=AlsoNow" } ) );
	// ZUIBindKey stores the binding in the global table under its key.
	send( "type=ZUIBindKey key=q sendMsg='type=Quit'" );
	EXPECT_STREQ( "type=Quit", ZUI::globalKeyBindings.getS( "q" ) );

	ZUIRecorder* older = box( "older", root, 0, 0, 1, 1 );
	ZUIRecorder* newer = box( "newer", root, 0, 0, 1, 1 );
	// The modal key bindings give the key first to the newest widget and then to the older one,
	// and never to the tree.
	ZUI::modalKeysBind( older );
	ZUI::modalKeysBind( newer );
	send( "type=Key which=ctrl_s" );
	EXPECT_EQ( 1, newer->count( "Key" ) );
	EXPECT_EQ( 1, older->count( "Key" ) );
	EXPECT_EQ( 0, root->count( "Key" ) );
	newer->putS( "consume", "Key" );
	send( "type=Key which=x" );
	EXPECT_EQ( 2, newer->count( "Key" ) );
	EXPECT_EQ( 1, older->count( "Key" ) );
	// After newer is unbound, the key goes to older alone.
	ZUI::modalKeysUnbind( newer );
	send( "type=Key which=x" );
	EXPECT_EQ( 2, older->count( "Key" ) );
	newer->putS( "consume", "" );
	// Clearing empties the list and queues ZUIModalKeysClear, which is seen after the next frame;
	// keys then reach the tree again.
	ZUI::modalKeysClear();
	EXPECT_EQ( nullptr, ZUI::headModalKeyBinding );
	frame( 3.0 );
	EXPECT_EQ( 1, deliveredWith( { "type=ZUIModalKeysClear" } ) );
	send( "type=Key which=x" );
	EXPECT_EQ( 1, root->count( "Key" ) );
}

// ---------------------------------------------------------------- the rest of the route

TEST_F( ZUIRoute, UsedMessagesLayoutRequestsAndOrdering ) {
	// A message already marked used is not delivered to anyone.
	send( "type=Ping __used__=1" );
	EXPECT_EQ( 0, root->count( "Ping" ) );
	// The flag is zeroed first, so a nonzero value afterwards can only come from the ZUILayout
	// message, which is still broadcast to the root.
	ZUI::zuiLayoutRequest = 0;
	zMsgQueue( "type=ZUILayout" );
	zMsgDispatch( 1.0 );
	EXPECT_NE( 0, ZUI::zuiLayoutRequest );
	EXPECT_EQ( 1, root->count( "ZUILayout" ) );

	ZUIRecorder* a = box( "a", root, 0, 0, 1, 1 );
	box( "b", root, 0, 0, 1, 1 );
	box( "c", root, 0, 0, 1, 1 );
	auto order = [&]() {
		std::string s;
		for ( ZUI* k = root->headChild; k; k = k->nextSibling )
			s += k->name;
		return s;
	};
	// Without a reference, a is moved to the end of the child list, giving "bca"; moving it below
	// b puts it before b again.
	send( "type=ZUIOrderAbove toMove=a" );
	EXPECT_EQ( "bca", order() );
	send( "type=ZUIOrderBelow toMove=a reference=b" );
	EXPECT_EQ( "abc", order() );
	ZUIRecorder* elsewhere = make( "elsewhere" );
	// The reference has no parent in the tree, so the move is refused and the order stays "abc".
	send( "type=ZUIOrderAbove toMove=a reference=elsewhere" );
	EXPECT_EQ( "abc", order() ) << "the reference must share the parent";
	(void)a;
	(void)elsewhere;
}

TEST_F( ZUIRoute, BroadcastsReachChildrenTopmostFirst ) {
	// "last" is attached after "first"; the broadcast reaches it first, and because it uses Ping,
	// neither "first" nor the root gets it.
	ZUIRecorder* first = box( "first", root, 0, 0, 1, 1 );
	ZUIRecorder* last = box( "last", root, 0, 0, 1, 1 );
	last->putS( "consume", "Ping" );
	send( "type=Ping" );
	EXPECT_EQ( 1, last->count( "Ping" ) );
	EXPECT_EQ( 0, first->count( "Ping" ) );
	EXPECT_EQ( 0, root->count( "Ping" ) );
}

namespace {
std::string executed; // the text the description-language hook was given
// Stands in for the description-language hook: it keeps the text it is given and returns 1.
int recordExecution( const char* text ) {
	executed = text;
	return 1;
}
} // namespace

TEST_F( ZUIRoute, ExecuteFileHandsTheFileToTheDescriptionLanguage ) {
	// A file that cannot be opened is dropped at the route, and the message is not broadcast
	// either.
	send( "type=ZUIExecuteFile file=/nonexistent/none.zui" );
	EXPECT_EQ( 0, root->count( "ZUIExecuteFile" ) );
	char path[] = "/tmp/zuiexecXXXXXX";
	int fd = mkstemp( path );
	ASSERT_GE( fd, 0 );
	const char body[] = ":root\n\tcolor = red\n";
	// The body is written without its terminating zero, and write must report every byte.
	ASSERT_EQ( (ssize_t)sizeof( body ) - 1, write( fd, body, sizeof( body ) - 1 ) );
	close( fd );
	ZUI::zuiExecuteHook = recordExecution;
	executed.clear();
	ZHashTable* msg = new ZHashTable();
	msg->putS( "type", "ZUIExecuteFile" );
	msg->putS( "file", path );
	zMsgQueue( msg );
	frame( 1.0 );
	// The hook is reset and the file removed before the checks, so a failed expectation leaves
	// neither behind.
	ZUI::zuiExecuteHook = nullptr;
	unlink( path );
	EXPECT_EQ( body, executed );
	EXPECT_EQ( 0, root->count( "ZUIExecuteFile" ) ) << "done at the route, not broadcast";
}

TEST_F( ZUIRoute, KeyMessagesAreCounted ) {
	// Both the broadcast key and the directed key add to the counter, 2 in all.
	int before = ZUI::_zuiKeyEvent;
	send( "type=Key which=z" );
	send( "type=Key which=z toZUI=root" );
	EXPECT_EQ( before + 2, ZUI::_zuiKeyEvent );
}

TEST_F( ZUIRoute, HidingNotifiesTheVisibleSubtree ) {
	ZUIRecorder* panel = box( "panel", root, 0, 0, 10, 10 );
	ZUIRecorder* kid = box( "kid", panel, 0, 0, 5, 5 );
	// A child that is already hidden gets no hide notice; the visible child and its own child get
	// one each.
	ZUIRecorder* hiddenKid = box( "hiddenKid", panel, 0, 0, 5, 5 );
	hiddenKid->hidden = 1;
	ZUIRecorder* grandKid = box( "grandKid", kid, 0, 0, 1, 1 );
	send( "type=ZUIHide toZUI=panel" );
	// The notices are queued while "hidden" is being set, so they need one more frame to arrive.
	frame( 2.0 ); // the notify messages of "hidden"
	EXPECT_EQ( 1, panel->hidden );
	EXPECT_EQ( 1, kid->count( "ZUINotifyHide" ) );
	EXPECT_EQ( 1, grandKid->count( "ZUINotifyHide" ) );
	EXPECT_EQ( 0, hiddenKid->count( "ZUINotifyHide" ) );
	send( "type=ZUIShow toZUI=panel" );
	frame( 3.0 );
	EXPECT_EQ( 1, kid->count( "ZUINotifyShow" ) );
	// A ZUIHide with no target changes nothing, and the root stays visible.
	send( "type=ZUIHide" ); // names no widget: nothing changes
	EXPECT_EQ( 0, root->hidden );
}

TEST_F( ZUIRoute, DumpAtMouseFillsTheTextOfTheReceiver ) {
	box( "under", root, 100, 100, 20, 20 );
	ZUIRecorder* console = box( "console", root, 0, 0, 1, 1 );
	// The mouse position lies inside "under" at 100, 100 (20 x 20); its debugFlash is set to the
	// current zuiTime of 4.5.
	zMouseMsgX = 105, zMouseMsgY = 105;
	ZUI::zuiTime = 4.5;
	zMsgQueue( "type=ZUIDumpAtMouse sendTo=console" );
	zMsgDispatch( 1.0 );
	// The dump of the widget under the mouse lands as text in the "text" property of the widget
	// named by sendTo.
	const char* text = console->getS( "text", "" );
	EXPECT_NE( nullptr, strstr( text, "debugFlash = (d)4.5" ) ) << text;
	EXPECT_NE( nullptr, strstr( text, "parent=root\n" ) ) << text;
	EXPECT_DOUBLE_EQ( 4.5, ZUI::zuiFindByName( "under" )->getD( "debugFlash" ) );
}

// ---------------------------------------------------------------- shared press behaviour

namespace {
// A widget that is nothing but the shared press behaviour: a click sends "sendMsg".
class ZUIClicker : public ZUIRecorder {
  public:
	ZUI_FACTORY( ZUIClicker )
	std::vector<int> results; // pressBehavior's answers to the messages that were part of a press
	ZUIClicker() {}
	ZUIClicker( const char* cls, const char* base ) : ZUIRecorder( cls, base ) {}
	// Press handling runs first, then the message goes on to the recorder, so the recorder still
	// sees and records every message.
	void handleMsg( ZHashTable* msg ) override {
		int r = pressBehavior( msg );
		if ( r != ZUI_PRESS_NONE ) results.push_back( r );
		if ( r == ZUI_PRESS_CLICK ) sendStoredMsg( "sendMsg" );
		ZUIRecorder::handleMsg( msg );
	}
};
// ZUI::factory is asked for "ZUIClicker" below; this object is made with the class and base names.
ZUIClicker clickerTemplate( "ZUIClicker", "ZUIRecorder" );
} // namespace

TEST_F( ZUIRoute, PressMoveOutAndReleaseIsNoClick ) {
	zMouseMsgCancelExclusiveDrag();
	ZUIClicker* c = (ZUIClicker*)ZUI::factory( "clicker", "ZUIClicker" );
	c->attachTo( root );
	c->x = c->goalX = 10, c->y = c->goalY = 10, c->w = 50, c->h = 20;
	c->putS( "sendMsg", "type=Clicked" );
	c->putS( "sendMsgOnDown", "type=Down" );
	c->putS( "sendMsgOnUp", "type=Up" );
	// The left press inside the widget sets "pressed", uses the click, and takes the exclusive
	// mouse.
	send( "type=MouseClick dir=D which=L x=20 y=15" );
	EXPECT_EQ( 1, c->getI( "pressed" ) );
	EXPECT_EQ( 0, root->count( "ZUIMouseClickOn" ) ) << "the press is used";
	EXPECT_STREQ( "type=ZUIExclusiveMouseDrag toZUI='clicker'", zMouseMsgExclusive );
	// Dragging to x 200 leaves the 50-wide widget, so the press turns off (MOVED) and
	// "sendMsgOnUp" is sent at that point.
	send( "type=ZUIExclusiveMouseDrag toZUI=clicker x=200 y=15 l=1" );
	EXPECT_EQ( 0, c->getI( "pressed" ) );
	// Releasing outside cancels the press: no click message, and the exclusive drag ends.
	send( "type=ZUIExclusiveMouseDrag toZUI=clicker x=200 y=15 releaseDrag=1" );
	frame( 2.0 );
	EXPECT_EQ( ( std::vector<int>{ ZUI::ZUI_PRESS_DOWN, ZUI::ZUI_PRESS_MOVED, ZUI::ZUI_PRESS_CANCEL } ),
	           c->results );
	EXPECT_EQ( 1, deliveredWith( { "type=Down", "fromZUI=clicker" } ) );
	EXPECT_EQ( 1, deliveredWith( { "type=Up" } ) ) << "sent when leaving, not again at the release";
	EXPECT_EQ( 0, deliveredWith( { "type=Clicked" } ) );
	EXPECT_EQ( 0, zMouseMsgIsExclusiveDrag() );

	c->results.clear();
	send( "type=MouseClick dir=D which=L x=20 y=15" );
	// A move to 30, 15 stays inside, so the release counts as a click that sends "sendMsg" and the
	// up message a second time.
	send( "type=ZUIExclusiveMouseDrag toZUI=clicker x=30 y=15 l=1" );
	send( "type=ZUIExclusiveMouseDrag toZUI=clicker x=30 y=15 releaseDrag=1" );
	frame( 3.0 );
	EXPECT_EQ( ( std::vector<int>{ ZUI::ZUI_PRESS_DOWN, ZUI::ZUI_PRESS_CLICK } ), c->results );
	EXPECT_EQ( 1, deliveredWith( { "type=Clicked", "fromZUI=clicker" } ) );
	EXPECT_EQ( 2, deliveredWith( { "type=Up" } ) );
	send( "type=MouseClick dir=D which=R x=20 y=15" );
	EXPECT_EQ( 0, c->getI( "pressed" ) ) << "only the left button presses";
}

// ---------------------------------------------------------------- ZUISet

TEST_F( ZUIRoute, ZUISetArithmetic ) {
	struct Case {
		// The rest of the message after "type=ZUISet toZUI=z". Worked cases: delta and scale act
		// on the current 100 and leave val unused (100 + 5, 100 * 2); 0x10 reads as 16; max clamps
		// 500 to 300 and min clamps -5 to 0; toggle turns 0 or a missing key into 1 and 3 into 0.
		// Float members print with six decimals, the int member hidden prints as 1, and a
		// non-numeric value stays text.
		const char* msg;   // the keys after "type=ZUISet toZUI=z key=..."
		float w;           // the width before
		const char* after; // the property's text after
	} cases[] = {
	    { "key=w val=10 delta=5", 100, "105.000000" },
	    { "key=w val=10 scale=2", 100, "200.000000" },
	    { "key=w val=10", 100, "10.000000" },
	    { "key=w val=0x10", 100, "16.000000" },
	    { "key=w val=2.5", 100, "2.500000" },
	    { "key=w val=500 max=300", 100, "300.000000" },
	    { "key=w val=-5 min=0 max=300", 100, "0.000000" },
	    { "key=w toggle=1", 0, "1.000000" },
	    { "key=w toggle=1", 3, "0.000000" },
	    { "key=absent toggle=1", 0, "1.000000" },
	    { "key=label val=hello", 0, "hello" },
	    { "key=count val=7", 0, "7.000000" },
	    { "key=hidden val=1", 0, "1" },
	};
	for ( const Case& c : cases ) {
		// A fresh box named z for each case, with the case's starting width; it dies and a frame
		// runs, so the name is free for the next case.
		ZUIRecorder* z = box( "z", root, 0, 0, c.w, 10 );
		std::string text = std::string( "type=ZUISet toZUI=z " ) + c.msg;
		send( text.c_str() );
		// The property name is the word after "key=", read up to the next space.
		std::string key = strstr( c.msg, "key=" ) + 4;
		key = key.substr( 0, key.find( ' ' ) );
		EXPECT_STREQ( c.after, z->getS( key.c_str(), "" ) ) << c.msg;
		z->die();
		frame( 1.0 );
	}
}

TEST_F( ZUIRoute, ZUISetWithoutTargetOrKeyIsRefused ) {
	// Without a target, ZUISet is not broadcast to the tree; without a key, nothing changes.
	send( "type=ZUISet key=w val=3" );
	EXPECT_EQ( 0, root->count( "ZUISet" ) );
	ZUIRecorder* z = box( "z", root, 0, 0, 5, 5 );
	send( "type=ZUISet toZUI=z val=3" );
	EXPECT_FLOAT_EQ( 5, z->w );
	send( "type=ZUISetI toZUI=z key=w val=7" ); // a float member takes the number as a float
	EXPECT_FLOAT_EQ( 7, z->w );
	// On a key that does not exist yet, ZUISetI stores a 32-bit integer.
	send( "type=ZUISetI toZUI=z key=level val=4" );
	EXPECT_EQ( zhS32, z->ZHashTable::getType( "level" ) );
}

// ---------------------------------------------------------------- sending

TEST_F( ZUIRoute, WidgetMessagesHaveNoLengthLimit ) {
	ZUIRecorder* z = box( "z", root, 0, 0, 1, 1 );
	std::string big( 5000, 'x' );
	// The 5000-character value goes through formatting and routing in one piece.
	z->zMsgQueue( "type=Big toZUI=$this text='%s'", big.c_str() );
	frame( 1.0 );
	ASSERT_EQ( 1, z->count( "Big" ) );
	EXPECT_NE( std::string::npos, z->gotTexts[0].find( "text=" + big ) );
}

TEST_F( ZUIRoute, WidgetMessagesSplitOutsideQuotes ) {
	ZUIRecorder* z = box( "z", root, 0, 0, 1, 1 );
	// Splitting happens at ';' only outside quotes, and the empty part after the last ';' is
	// dropped. Single quotes are removed in the delivered text, while double quotes stay.
	z->zMsgQueue( "type=A toZUI=$this v='x;y'; type=B toZUI=$this w=\"p;q\";" );
	// The escaped quote stays inside the quoted value, so the ';' after it does not split the
	// message.
	z->zMsgQueue( "type=C toZUI=$this v='it\\'s; still C'" );
	frame( 1.0 );
	ASSERT_EQ( 3u, z->got.size() ) << "an empty last part is dropped";
	EXPECT_EQ( "fromZUI=z toZUI=z type=A v=x;y", z->gotTexts[0] );
	EXPECT_EQ( "fromZUI=z toZUI=z type=B w=\"p;q\"", z->gotTexts[1] )
	    << "double quotes only protect the split";
	EXPECT_EQ( "fromZUI=z toZUI=z type=C v=it's; still C", z->gotTexts[2] );
}

TEST_F( ZUIRoute, TableMessagesKeepOutsideTextOneValue ) {
	ZUIRecorder* z = box( "z", root, 0, 0, 1, 1 );
	ZHashTable* msg = new ZHashTable();
	msg->putS( "type", "Typed" );
	msg->putS( "toZUI", "$this" );
	// A value built from a table is never split, so the quote and ';' inside it cannot start a
	// second message; the root is still there afterwards.
	msg->putS( "text", "x'; type=ZUIDie toZUI=root; '" );
	z->zMsgQueue( msg );
	frame( 1.0 );
	ASSERT_EQ( 1, z->count( "Typed" ) );
	EXPECT_EQ( "fromZUI=z text=x'; type=ZUIDie toZUI=root; ' toZUI=z type=Typed", z->gotTexts[0] );
	EXPECT_EQ( root, ZUI::zuiFindByName( "root" ) );
}

// A binding above modal widgets works under a modal widget and under modal
// key bindings once they leave the key unused; ordinary bindings do not.
TEST_F( ZUIRoute, AboveModalBindingsWorkOnceTheModalWidgetLeavesTheKey ) {
	ZUIRecorder* dialog = box( "dialog", root, 0, 0, 100, 100 );
	ZUI::zuiBindKey( "a", "type=GlobalA" );
	ZUI::zuiBindKeyAboveModal( "z", "type=GlobalZ" );
	struct Case {
		const char* what;
		bool modalWidget, consumes;
		int zQueued;
	} cases[] = {
	    { "a modal widget", true, false, 1 },
	    { "modal key bindings", false, false, 1 },
	    { "a modal widget that uses the key", true, true, 0 },
	    { "modal key bindings that use the key", false, true, 0 },
	};
	double now = 1;
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		if ( c.modalWidget )
			dialog->modal( 1 );
		else
			ZUI::modalKeysBind( dialog );
		// An empty "consume" turns using off for the cases that let the key pass.
		dialog->putS( "consume", c.consumes ? "Key" : "" );
		// Cleared so that each case counts only its own delivered messages.
		delivered.clear();
		for ( const char* key : { "type=Key which=z", "type=Key which=a" } )
			send( key );
		// A frame in which the messages queued by bindings are delivered; the time goes up by one
		// each case.
		frame( now++ );
		EXPECT_EQ( c.zQueued, deliveredWith( { "type=GlobalZ" } ) );
		EXPECT_EQ( 0, deliveredWith( { "type=GlobalA" } ) );
		if ( c.modalWidget )
			dialog->modal( 0 );
		else
			ZUI::modalKeysUnbind( dialog );
	}
	delivered.clear();
	send( "type=Key which=z" );
	frame( now++ );
	EXPECT_EQ( 1, deliveredWith( { "type=GlobalZ" } ) ) << "without a modal widget too";
	// Binding z again as an ordinary key replaces the above-modal binding, so the modal dialog now
	// blocks it.
	ZUI::zuiBindKey( "z", "type=PlainZ" );
	dialog->modal( 1 );
	send( "type=Key which=z" );
	frame( now++ );
	EXPECT_EQ( 0, deliveredWith( { "type=PlainZ" } ) ) << "rebound as an ordinary key";
	dialog->modal( 0 );
}
