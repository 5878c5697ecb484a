// The widget base: bound members and the property layer, notify messages,
// names and path look-up, the tree, geometry, the factory with cloning,
// death, immortal widgets, garbage collection and renaming.
#include "zuifixture.h"

#include "zmsg.h"
#include "zui.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

ZUI_TEST_CLASSES()

namespace {

// Counts the widgets whose destruct ran.
int destructed = 0;
// A widget class whose destruct only counts into destructed and whose factoryInit writes a
// factoryDefault record straight into the table, so the factory, death and collection cases can
// observe both.
class ZUICounted : public ZUI {
  public:
	ZUI_FACTORY( ZUICounted )
	ZUICounted() {}
	ZUICounted( const char* cls, const char* base ) : ZUI( cls, base ) {}
	void destruct() override { destructed++; }
	void factoryInit() override { ZHashTable::putS( "factoryDefault", "yes" ); }
};
// A static instance built with the class and base names; the factory case below shows ZUICounted
// is then known, with ZUI as its superclass.
ZUICounted countedTemplate( "ZUICounted", "ZUI" );

// The messages waiting in the queue, as text forms; the queue is emptied.
std::vector<std::string> queued() {
	std::vector<std::string> out;
	// Each dequeued message is owned here: its text form is kept and the table deleted.
	while ( ZHashTable* m = zMsgDequeue() ) {
		out.push_back( zuiMsgText( m ) );
		delete m;
	}
	return out;
}

} // namespace

using ZUIBase = ZUITree;

// ---------------------------------------------------------------- bound members

TEST_F( ZUIBase, BoundMembersLiveOutsideTheTable ) {
	ZUI* z = make<ZUI>( "b" );
	// Text written to a bound key is parsed into the float member; getS formats it back with six
	// decimals, so 12.5 reads as 12.500000.
	z->putS( "x", "12.5" );
	EXPECT_FLOAT_EQ( 12.5f, z->x );
	EXPECT_FALSE( z->ZHashTable::has( "x" ) ) << "no table record for a bound key";
	EXPECT_STREQ( "12.500000", z->getS( "x" ) );
	z->putD( "x", 3 );
	EXPECT_FLOAT_EQ( 3.f, z->x );
	z->putI( "hidden", 1 );
	EXPECT_EQ( 1, z->hidden );
	EXPECT_EQ( 1, z->getI( "hidden" ) );
	// The text is read with its 0x prefix, so 0x10 gives 16.
	z->putS( "container", "0x10" );
	EXPECT_EQ( 16, z->container );
	z->putF( "scrollY", 2.5f );
	EXPECT_DOUBLE_EQ( 2.5, z->getD( "scrollY" ) );
	// has answers 1 for a bound member never written, and 0 for an unknown key.
	EXPECT_EQ( 1, z->has( "goalX" ) );
	EXPECT_EQ( 0, z->has( "nothing" ) );
	EXPECT_STREQ( "b", z->getS( "name" ) );
	// The dump comes from new[], hence delete[]; it leaves out bound x but prints the parent key,
	// empty here.
	char* dump = z->dumpToString();
	EXPECT_EQ( nullptr, strstr( dump, "x = " ) ) << dump;
	EXPECT_NE( nullptr, strstr( dump, "parent=\n" ) ) << dump;
	delete[] dump;
}

TEST_F( ZUIBase, IsSComparesAbsentKeysAsEmptyText ) {
	ZUI* z = make<ZUI>( "s" );
	EXPECT_EQ( 1, z->isS( "missing", "" ) );
	z->putS( "color", "red" );
	EXPECT_EQ( 1, z->isS( "color", "red" ) );
	EXPECT_EQ( 0, z->isS( "color", "blue" ) );
}

// Each call must hit an assertion that ends the process with code 1; EXPECT_EXIT runs it in a
// child process and matches the message as a regular expression against its error output.
TEST_F( ZUIBase, TypeConflictsOnBoundMembersAreBrokenInvariants ) {
	struct Case {
		const char* what;       // the call
		void ( *call )( ZUI* ); // makes it
		const char* message;    // the assertion text
	} cases[] = {
	    { "putI on a float member", []( ZUI* z ) { z->putI( "w", 3 ); }, "_valType == zhS32" },
	    { "putI on the set name", []( ZUI* z ) { z->putI( "name", 3 ); }, "_valType == zhS32" },
	    { "putF on an int member", []( ZUI* z ) { z->putF( "hidden", 1 ); }, "_valType == zhFLT" },
	    { "putU on a bound key", []( ZUI* z ) { z->putU( "x", 1 ); }, "_valType == zhU32" },
	    { "putL on a bound key", []( ZUI* z ) { z->putL( "y", 1 ); }, "_valType == zhS64" },
	    { "putP on a bound key", []( ZUI* z ) { z->putP( "h", z ); }, "_valType == zhPTR" },
	    { "geti", []( ZUI* z ) { z->geti( "a" ); }, "geti not offered" },
	    { "getf", []( ZUI* z ) { z->getf( "a" ); }, "getf not offered" },
	    { "putB", []( ZUI* z ) { z->putB( "a", "x", 1 ); }, "putB not offered" },
	};
	for ( const Case& c : cases ) {
		ZUI* z = make<ZUI>( nullptr );
		EXPECT_EXIT( c.call( z ), ::testing::ExitedWithCode( 1 ), c.message ) << c.what;
	}
}

TEST_F( ZUIBase, PointerPropertiesComeOnlyFromPointerRecords ) {
	ZUI* z = make<ZUI>( "p" );
	// Neither text that looks like an address nor an integer yields a pointer; getp returns null
	// until putP writes a pointer record.
	z->putS( "textPtr", "140737488355328" );
	z->putI( "valPtr", 4096 );
	EXPECT_EQ( nullptr, z->getp( "textPtr" ) );
	EXPECT_EQ( nullptr, z->getp( "valPtr" ) );
	int target = 7;
	z->putP( "valPtr", &target );
	EXPECT_EQ( &target, z->getp( "valPtr" ) );
	// A message setting the key by text makes it none again.
	ZHashTable set;
	set.putS( "type", "ZUISet" );
	set.putS( "key", "valPtr" );
	set.putS( "val", "12345" );
	z->handleMsg( &set );
	EXPECT_EQ( nullptr, z->getp( "valPtr" ) );
}

// ---------------------------------------------------------------- notify

TEST_F( ZUIBase, NotifyMessagesRunOnEverySet ) {
	ZUI* z = make<ZUI>( "n" );
	// Drains anything already queued, so only the notify messages are counted.
	queued();
	// $this is replaced by the widget's name and fromZUI is added; the text forms list keys
	// alphabetically, as the expected strings show.
	z->setNotifyMsg( "color", "type=ColorChanged toZUI=$this" );
	z->putS( "color", "red" );
	z->putS( "color", "red" ); // unchanged still notifies
	std::vector<std::string> q = queued();
	ASSERT_EQ( 2u, q.size() );
	EXPECT_EQ( "fromZUI=n toZUI=n type=ColorChanged", q[0] );
	// The format is applied printf style before the set: grey and 5 give grey-5.
	z->putKeyStr( "color", "%s-%d", "grey", 5 );
	EXPECT_STREQ( "grey-5", z->getS( "color" ) );
	EXPECT_EQ( 2u, queued().size() ) << "putKeyStr notifies twice";
}

TEST_F( ZUIBase, FactoryNotifyOfHiddenAndAppending ) {
	ZUI* z = make<ZUI>( "h" );
	// The factory already gives hidden two notify messages, joined by a semicolon and a space.
	EXPECT_STREQ( "type=ZUIDirty toZUI=$this; type=ZUINotifyHiddenChanged toZUI=$this",
	              z->getNotifyMsg( "hidden" ) );
	z->appendNotifyMsg( "hidden", "type=Extra" );
	// Appending joins with a bare semicolon; on a key with no notify yet the text is taken exactly
	// as given, leading semicolon included, and a key without one reads as empty text.
	EXPECT_STREQ( "type=ZUIDirty toZUI=$this; type=ZUINotifyHiddenChanged toZUI=$this;type=Extra",
	              z->getNotifyMsg( "hidden" ) );
	z->appendNotifyMsg( "other", ";type=A" );
	EXPECT_STREQ( ";type=A", z->getNotifyMsg( "other" ) );
	EXPECT_STREQ( "", z->getNotifyMsg( "none" ) );
	queued();
	z->putI( "hidden", 1 );
	std::vector<std::string> q = queued();
	ASSERT_EQ( 3u, q.size() );
	EXPECT_EQ( "fromZUI=h toZUI=h type=ZUIDirty", q[0] );
	EXPECT_EQ( "fromZUI=h toZUI=h type=ZUINotifyHiddenChanged", q[1] );
	// type=Extra names no toZUI, so its text form carries only fromZUI.
	EXPECT_EQ( "fromZUI=h type=Extra", q[2] );
}

TEST_F( ZUIBase, PutKeyStrTakesTextsOfAnyLength ) {
	ZUI* z = make<ZUI>( "long" );
	std::string big( 5000, 'q' );
	// 5000 characters plus the two angle brackets make 5002.
	z->putKeyStr( "text", "<%s>", big.c_str() );
	EXPECT_EQ( 5002u, strlen( z->getS( "text" ) ) );
}

// ---------------------------------------------------------------- names

TEST_F( ZUIBase, GeneratedNamesCountUpForTheWholeRun ) {
	// The counter belongs to the whole run, so names are predicted from its current value; empty
	// and null names both draw from it.
	int next = ZUI::defaultNameCounter;
	ZUI* a = make<ZUI>( "" );
	ZUI* b = make<ZUI>( nullptr );
	EXPECT_EQ( "zui-" + std::to_string( next ), std::string( a->name ) );
	EXPECT_EQ( "zui-" + std::to_string( next + 1 ), std::string( b->name ) );
	EXPECT_EQ( a, ZUI::zuiFindByName( a->name ) );
}

TEST_F( ZUIBase, PathLookUpSearchesDescendantsByLocalName ) {
	ZUI* a = make<ZUI>( "a" );
	ZUI* b = make<ZUI>( "b", a );
	b->putS( "localName", "x" );
	ZUI* c = make<ZUI>( "c", b );
	c->putS( "localName", "y" );
	ZUI* d = make<ZUI>( "d", a );
	ZUI* e = make<ZUI>( "e", d );
	// A local name may itself hold a slash.
	e->putS( "localName", "p/q" );
	struct Case {
		const char* path; // looked up
		ZUI* found;       // expected result
	} cases[] = {
	    { "a/x", b },       { "a/y", c },        { "a/", d }, { "a/p/q", e },     { "b/y", c },
	    { "a/q", nullptr }, { "zz/x", nullptr }, { "d", d },  { "a/a", nullptr },
	};
	// The first segment is a global name and later ones match local names of any descendant, so
	// a/y reaches grandchild c; an empty segment finds d, which has no local name; p/q matches as
	// a whole while its part a/q does not; an unknown first name, or a widget's own name taken as
	// a descendant, gives null.
	for ( const Case& k : cases )
		EXPECT_EQ( k.found, ZUI::zuiFindByName( k.path ) ) << k.path;
}

TEST_F( ZUIBase, PathLookUpReachesDeepTrees ) {
	ZUI* top = make<ZUI>( "deep" );
	ZUI* p = top;
	// Every child goes under top, not under p, so the search meets 3000 siblings; p ends as the
	// last one made, the one named last.
	for ( int i = 0; i < 3000; i++ ) { // more pending widgets than any fixed stack
		ZUI* c = make<ZUI>( nullptr, top );
		if ( i == 2999 ) c->putS( "localName", "last" );
		p = c;
	}
	EXPECT_EQ( p, ZUI::zuiFindByName( "deep/last" ) );
}

TEST_F( ZUIBase, RenamingReRegistersAndRefusesTakenNames ) {
	ZUI* a = make<ZUI>( "first" );
	ZUI* other = make<ZUI>( "taken" );
	a->putS( "name", "second" );
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "first" ) );
	EXPECT_EQ( a, ZUI::zuiFindByName( "second" ) );
	EXPECT_STREQ( "second", a->name );
	a->putS( "name", "taken" );
	EXPECT_STREQ( "second", a->name ) << "a name held by another widget is refused";
	EXPECT_EQ( other, ZUI::zuiFindByName( "taken" ) );
	EXPECT_EQ( a, ZUI::zuiFindByName( "second" ) );
	// die removes the registration; renaming the dead widget to its own text must not add it back.
	a->die();
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "second" ) );
	EXPECT_EQ( other, ZUI::zuiFindByName( "taken" ) );
	a->putS( "name", a->getS( "name" ) ); // its own text, while dead
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "second" ) ) << "a dead widget is not registered again";
	other->putS( "name", other->name ); // its own text: nothing changes
	EXPECT_EQ( other, ZUI::zuiFindByName( "taken" ) );
	// A new widget with a taken name trips the registry assertion instead.
	EXPECT_EXIT( make<ZUI>( "taken" ), ::testing::ExitedWithCode( 1 ), "zuiByNameHash.getp" );
}

TEST_F( ZUIBase, ScratchWidgetsLeaveTheRegistryWhenDestroyed ) {
	{
		// A widget on the stack: leaving the block runs its destructor, which takes the registered
		// name away.
		ZUI scratch;
		scratch.registerAs( "scratch" );
		scratch.putI( "hidden", 1 );
		EXPECT_EQ( &scratch, ZUI::zuiFindByName( "scratch" ) );
		EXPECT_EQ( 1, scratch.getI( "hidden" ) );
	}
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "scratch" ) );
}

// ---------------------------------------------------------------- tree

TEST_F( ZUIBase, AttachDetachAndOrder ) {
	ZUI* p = make<ZUI>( "p" );
	ZUI* a = make<ZUI>( "a", p );
	ZUI* b = make<ZUI>( "b", p );
	ZUI* c = make<ZUI>( "c", p );
	EXPECT_EQ( 3, p->childCount() );
	EXPECT_EQ( 1, p->isMyChild( "b" ) );
	EXPECT_EQ( 0, p->isMyChild( "p" ) );
	EXPECT_EQ( 1, c->isMyAncestor( p ) );
	EXPECT_EQ( 0, p->isMyAncestor( c ) );
	auto order = [&]() {
		std::string s;
		for ( ZUI* k = p->headChild; k; k = k->nextSibling )
			s += k->name;
		return s;
	};
	// orderAbove moves the first widget just after the second, or to the end for null; orderBelow
	// moves it just before. Trace: abc, then a to the end gives bca, b after c gives cba, a before
	// c gives acb.
	ZUI::orderAbove( c, nullptr );
	EXPECT_EQ( "abc", order() ) << "already last: nothing";
	ZUI::orderAbove( a, nullptr );
	EXPECT_EQ( "bca", order() );
	ZUI::orderAbove( a, b );
	EXPECT_EQ( "bca", order() ) << "a comes after b: nothing";
	ZUI::orderAbove( b, c );
	EXPECT_EQ( "cba", order() );
	ZUI::orderBelow( c, a );
	EXPECT_EQ( "cba", order() ) << "ref after z: nothing";
	ZUI::orderBelow( a, c );
	EXPECT_EQ( "acb", order() );
	EXPECT_EQ( a, p->headChild );
	ZUI::zuiLayoutRequest = 0;
	// detachFrom returns the former parent and requests a layout; a second call finds no parent
	// and returns null.
	EXPECT_EQ( p, b->detachFrom() );
	EXPECT_NE( 0, ZUI::zuiLayoutRequest );
	EXPECT_EQ( nullptr, b->detachFrom() );
	EXPECT_EQ( "ac", order() );
	b->stylesPending = 0;
	// attachTo appends at the end and marks styles pending.
	b->attachTo( p );
	EXPECT_EQ( 1, b->stylesPending );
	EXPECT_EQ( "acb", order() );
	// A null parent trips an assertion.
	EXPECT_EXIT( b->attachTo( nullptr ), ::testing::ExitedWithCode( 1 ), "_parent" );
}

// Appending stays in order whatever happened to the child attached last:
// reordered, detached, moved to another parent or dead.
TEST_F( ZUIBase, AppendingAfterTheLastChildMovedOrWent ) {
	ZUI* p = make<ZUI>( "p" );
	ZUI* q = make<ZUI>( "q" );
	auto order = [&]( ZUI* parent ) {
		std::string s;
		for ( ZUI* k = parent->headChild; k; k = k->nextSibling )
			s += k->name;
		return s;
	};
	ZUI* a = make<ZUI>( "a", p );
	ZUI* b = make<ZUI>( "b", p );
	// Trace: ba after this; each new child goes to the true end whatever became of the previous
	// last one: bac, then c leaves for q and d gives bad, d dies and e gives bae, a re-attached
	// gives bea and f beaf.
	ZUI::orderBelow( b, a ); // the last attached is now first
	make<ZUI>( "c", p );
	EXPECT_EQ( "bac", order( p ) );
	ZUI* c = ZUI::zuiFindByName( "c" );
	c->attachTo( q ); // the last attached leaves for another parent
	make<ZUI>( "d", p );
	EXPECT_EQ( "bad", order( p ) );
	ZUI* d = ZUI::zuiFindByName( "d" );
	d->die(); // the last attached dies
	// The collection frees the dead d before the next child is made.
	ZUI::zuiGarbageCollect();
	make<ZUI>( "e", p );
	EXPECT_EQ( "bae", order( p ) );
	a->detachFrom();
	a->attachTo( p );
	make<ZUI>( "f", p );
	EXPECT_EQ( "beaf", order( p ) );
	// After all children die and are collected, g is alone, while c stays under q.
	p->killChildren();
	ZUI::zuiGarbageCollect();
	make<ZUI>( "g", p );
	EXPECT_EQ( "g", order( p ) );
	EXPECT_EQ( "c", order( q ) );
}

// ---------------------------------------------------------------- geometry

TEST_F( ZUIBase, WindowAndLocalCoordinates ) {
	ZUI* p = make<ZUI>( "p" );
	p->x = 10, p->y = 20, p->translateX = 1, p->scrollX = 5, p->scrollY = -2;
	ZUI* c = make<ZUI>( "c", p );
	c->x = 3, c->y = 4, c->translateY = 0.5f, c->scrollX = 100; // own scroll does not count
	float wx, wy;
	// Trace: 3 of its own plus the parent's x 10, translateX 1 and scrollX 5 give 19; y is 4 plus
	// translateY 0.5 plus 20 and scroll -2, so 22.5; c's own scrollX 100 is left out.
	c->getWindowXY( wx, wy );
	EXPECT_FLOAT_EQ( 3 + 10 + 1 + 5, wx );
	EXPECT_FLOAT_EQ( 4.5f + 20 - 2, wy );
	float lx = wx + 2, ly = wy + 3;
	// getLocalXY undoes that mapping, so adding 2 and 3 in window space reads back as 2, 3.
	c->getLocalXY( lx, ly );
	EXPECT_FLOAT_EQ( 2, lx );
	EXPECT_FLOAT_EQ( 3, ly );
	c->w = 10, c->h = 10;
	// Containment is half open: 0 and 9.9 lie inside a width of 10, while 10 does not.
	EXPECT_EQ( 1, c->containsLocal( 0, 9.9f ) );
	EXPECT_EQ( 0, c->containsLocal( 10, 5 ) );
}

TEST_F( ZUIBase, MoveAndResizeReportOnlyChanges ) {
	ZUI* z = make<ZUI>( "m" );
	queued();
	// A move to the current place queues nothing.
	z->move( 0, 0 );
	EXPECT_TRUE( queued().empty() );
	z->move( 5, 6 );
	std::vector<std::string> q = queued();
	ASSERT_EQ( 1u, q.size() );
	EXPECT_EQ( "newX=5.000000 newY=6.000000 oldX=0.000000 oldY=0.000000 toZUI=m type=ZUIMoved", q[0] );
	EXPECT_FLOAT_EQ( 5, z->goalX ) << "a move does not glide back";
	ZUI::zuiLayoutRequest = 0;
	// With the last argument 0 a resize only queues ZUIResized; with 1 at the same size it queues
	// nothing but requests a layout.
	z->resize( 30, 40, 0 );
	EXPECT_EQ( 0, ZUI::zuiLayoutRequest );
	q = queued();
	ASSERT_EQ( 1u, q.size() );
	EXPECT_EQ( "newH=40.000000 newW=30.000000 oldH=0.000000 oldW=0.000000 toZUI=m type=ZUIResized", q[0] );
	z->resize( 30, 40, 1 );
	EXPECT_TRUE( queued().empty() );
	EXPECT_NE( 0, ZUI::zuiLayoutRequest );
}

TEST_F( ZUIBase, MoveNearPlacesAboveOrBelowTheTarget ) {
	ZUI* root = make<ZUI>( "root" );
	ZUI* target = make<ZUI>( "target", root );
	target->x = 100, target->y = 200, target->w = 50, target->h = 20;
	ZUI* panel = make<ZUI>( "panel", root );
	panel->x = 7, panel->y = 9, panel->w = 40, panel->h = 30;
	// The target spans 100..150 by 200..220. T sets x to the target's x and y to 200 + 20 = 220;
	// Bottom sets y to 200 minus the panel's height 30, so 170, and adds the x offset 5 to give
	// 105.
	panel->moveNear( "target", "T", 0, 0 );
	EXPECT_FLOAT_EQ( 100, panel->x );
	EXPECT_FLOAT_EQ( 220, panel->y );
	panel->moveNear( "target", "Bottom", 5, 0 );
	EXPECT_FLOAT_EQ( 105, panel->x );
	EXPECT_FLOAT_EQ( 170, panel->y );
	panel->moveNear( "target", "X", -10, 1000 );
	EXPECT_FLOAT_EQ( 0, panel->x ) << "clamped to the window";
	EXPECT_FLOAT_EQ( 480, panel->y );
	// An unknown target leaves the panel where it is.
	panel->moveNear( "nobody", "T", 0, 0 );
	EXPECT_FLOAT_EQ( 0, panel->x );
}

TEST_F( ZUIBase, FindByCoordPrefersDeepestFirstChild ) {
	ZUI* root = make<ZUI>( "root" );
	root->w = 100, root->h = 100;
	ZUI* a = make<ZUI>( "a", root );
	a->x = 10, a->y = 10, a->w = 50, a->h = 50;
	ZUI* b = make<ZUI>( "b", root );
	b->x = 30, b->y = 30, b->w = 50, b->h = 50;
	ZUI* inner = make<ZUI>( "inner", b );
	inner->x = 40, inner->y = 40, inner->w = 5, inner->h = 5;
	// a covers 10..60 and b 30..80; inner, at 40 within b, covers 70..75 in window terms. (40,40)
	// lies in both, (65,65) only in b, (5,5) only in root, and x 500 is outside root.
	EXPECT_EQ( a, root->findByCoord( 40, 40 ) ) << "list order: the first hit wins";
	EXPECT_EQ( inner, root->findByCoord( 72, 72 ) );
	EXPECT_EQ( b, root->findByCoord( 65, 65 ) );
	EXPECT_EQ( root, root->findByCoord( 5, 5 ) );
	EXPECT_EQ( nullptr, root->findByCoord( 500, 5 ) );
	a->hidden = 1;
	EXPECT_EQ( a, root->findByCoord( 40, 40 ) ) << "hidden widgets are not skipped";
	// With the last argument 0, hidden a is passed over; with 1 it is found again.
	EXPECT_EQ( b, root->findByCoordWithAttribute( 40, 40, "kind", "kind", 0 ) )
	    << "hidden skipped; a missing key counts as its own name";
	EXPECT_EQ( a, root->findByCoordWithAttribute( 40, 40, "kind", "kind", 1 ) );
	b->putS( "kind", "drop" );
	EXPECT_EQ( b, root->findByCoordWithAttribute( 40, 40, "kind", "drop", 0 ) );
}

// ---------------------------------------------------------------- factory and cloning

TEST_F( ZUIBase, FactoryBuildsFromTemplatesAndTrapsUnknownClasses ) {
	ZUI* z = make<ZUI>( "made", nullptr, "ZUICounted" );
	EXPECT_STREQ( "ZUICounted", z->getS( "class" ) );
	EXPECT_STREQ( "yes", z->getS( "factoryDefault" ) );
	EXPECT_EQ( 1, z->stylesPending );
	EXPECT_STREQ( "ZUI", ZUI::factoryTableSuperclass->getS( "ZUICounted" ) );
	EXPECT_STREQ( "NONE", ZUI::factoryTableSuperclass->getS( "ZUI" ) );
	// With the trap on, an unknown class does not exit: a widget comes back carrying the class
	// name, and the error text is kept until the trap is turned off.
	ZUI::zuiSetErrorTrap( 1 );
	ZUI* u = ZUI::factory( "unknown", "NoSuchClass" );
	EXPECT_STREQ( "NoSuchClass", u->getS( "class" ) );
	EXPECT_STREQ( "ZUI Error: Factory failed to find type=NoSuchClass\n", ZUI::zuiErrorMsg );
	ZUI::zuiSetErrorTrap( 0 );
	EXPECT_EQ( nullptr, ZUI::zuiErrorMsg );
	// With the trap off, the same call ends in an assertion.
	EXPECT_EXIT( ZUI::factory( "x", "NoSuchClass" ), ::testing::ExitedWithCode( 1 ), "size && templateCopy" );
}

TEST_F( ZUIBase, CloneCopiesPropertiesAndChildrenButNotGeometry ) {
	ZUI* src = make<ZUI>( "src", nullptr, "ZUICounted" );
	src->putS( "color", "red" );
	src->x = 5, src->y = 6, src->w = 7, src->h = 8;
	src->layoutManual = 1, src->container = 1, src->hidden = 1;
	ZUI* kid = make<ZUI>( "kid", src );
	kid->putS( "localName", "ok" );
	make<ZUI>( "kid2", src );
	// The copy has no parent and no geometry but takes src's records, class and flags; the
	// children are copied under generated names while keeping their local names, so copy/ok finds
	// kid's copy.
	ZUI* copy = ZUI::clone( src, "copy" );
	EXPECT_EQ( nullptr, copy->parent );
	EXPECT_STREQ( "red", copy->getS( "color" ) );
	EXPECT_STREQ( "ZUICounted", copy->getS( "class" ) );
	EXPECT_EQ( 0.f, copy->x );
	EXPECT_EQ( 0.f, copy->w );
	EXPECT_EQ( 1, copy->layoutManual );
	EXPECT_EQ( 1, copy->container );
	EXPECT_EQ( 1, copy->hidden );
	EXPECT_EQ( 2, copy->childCount() );
	ZUI* kidCopy = ZUI::zuiFindByName( "copy/ok" );
	ASSERT_NE( nullptr, kidCopy );
	EXPECT_NE( kid, kidCopy );
	EXPECT_EQ( 0, strncmp( kidCopy->name, "zui-", 4 ) );
	EXPECT_EQ( 1, kidCopy->stylesPending );
	EXPECT_EQ( src, ZUI::zuiFindByName( "src" ) );
}

// ---------------------------------------------------------------- death

TEST_F( ZUIBase, DeadWidgetsWaitForTheNextUpdate ) {
	ZUI* root = make<ZUI>( "root" );
	ZUI* p = make<ZUI>( "p", root, "ZUICounted" );
	ZUI* c = make<ZUI>( "c", p, "ZUICounted" );
	p->setUpdate( 1 );
	p->focus( 1 );
	p->modal( 1 );
	int before = destructed;
	// die marks p and its child c dead at once and removes them from the names, the parent, focus
	// and the modal stack, but destruct waits for the next frame, which runs both.
	p->die();
	EXPECT_EQ( 1, p->ZHashTable::getI( "dead" ) ) << "still in memory";
	EXPECT_EQ( 1, c->ZHashTable::getI( "dead" ) );
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "p" ) );
	EXPECT_EQ( nullptr, ZUI::zuiFindByName( "c" ) );
	EXPECT_EQ( 0, root->childCount() );
	EXPECT_EQ( nullptr, ZUI::zuiFocused() );
	EXPECT_EQ( nullptr, ZUI::zuiModalTop() );
	EXPECT_EQ( before, destructed );
	frame( 1.0 );
	EXPECT_EQ( before + 2, destructed );
	EXPECT_EQ( nullptr, ZUI::deadHead );
}

TEST_F( ZUIBase, ADeadWidgetLeavesTheModalStackWhereverItStands ) {
	ZUI* a = make<ZUI>( "a" );
	ZUI* b = make<ZUI>( "b" );
	a->modal( 1 );
	b->modal( 1 );
	// a lies beneath b on the modal stack and still leaves it: modalStackTop reads 0 and b is the
	// top.
	a->die();
	EXPECT_EQ( 0, ZUI::modalStackTop );
	EXPECT_EQ( b, ZUI::zuiModalTop() );
	ZUI::zuiGarbageCollect();
	b->modal( 0 );
	EXPECT_EQ( nullptr, ZUI::zuiModalTop() );
}

TEST_F( ZUIBase, ImmortalWidgetsAreOnlyDetached ) {
	ZUI* p = make<ZUI>( "p" );
	ZUI* keep = make<ZUI>( "keep", p );
	keep->putI( "immortal", 1 );
	ZUI* other = make<ZUI>( "other", p );
	// killChildren only detaches the immortal keep: it stays registered and not dead, while other
	// dies.
	p->killChildren();
	EXPECT_EQ( 0, p->childCount() );
	EXPECT_EQ( keep, ZUI::zuiFindByName( "keep" ) );
	EXPECT_EQ( 0, keep->ZHashTable::getI( "dead" ) );
	EXPECT_EQ( 1, other->ZHashTable::getI( "dead" ) );
	keep->attachTo( p );
	// Killing p itself after keep is re-attached leaves keep registered after the frame, with no
	// parent.
	p->die();
	frame( 1.0 );
	EXPECT_EQ( keep, ZUI::zuiFindByName( "keep" ) );
	EXPECT_EQ( nullptr, keep->parent );
}

TEST_F( ZUIBase, TheDeadListIsCollectedInOneBatch ) {
	int before = destructed;
	// Ten counted widgets die unnamed; a single collection destructs all ten and empties the dead
	// list.
	for ( int i = 0; i < 10; i++ )
		make<ZUI>( nullptr, nullptr, "ZUICounted" )->die();
	ZUI::zuiGarbageCollect();
	EXPECT_EQ( before + 10, destructed );
	EXPECT_EQ( nullptr, ZUI::deadHead );
}
