// ZUIList: ids, indentation, children shown and hidden, clicks and the
// message they send, selection, and the look-up that turns a number read
// back from a message into one of the list's own rows (or none).
#include "queuedmessages.h"
#include "zuifixture.h"

#include "zui_list.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

// Fixture for the list tests: list() makes a list with no parent, so each list in a test needs its
// own name, and that name is what the rows' click messages carry in toZUI.
class ZUIListTest : public ZUITree {
  public:
	ZUIList* list( const char* name = "list" ) { return make<ZUIList>( name, nullptr, "ZUIList" ); }
	// addItem and setSelectedUserItem take a non-const char* user item; the cast lets string
	// literals be passed.
	static char* text( const char* t ) { return const_cast<char*>( t ); }
};

// Rows drawn by the caller: the rectangles and selection flags it was handed.
struct Drawn {
	// itemId of the row handed to the render callback, then the rectangle and selection flag it
	// received.
	int id;
	float x, y, w, h;
	int selected;
};
// Filled by recordRow and cleared by the test before each render, so its order is the order in
// which rows were drawn.
std::vector<Drawn> drawn;
// Has the signature of ZUIList::itemRender and appends one entry per call.
void recordRow( ListItem* i, float x, float y, float w, float h, int selected ) {
	drawn.push_back( { i->itemId, x, y, w, h, selected } );
}

} // namespace

TEST_F( ZUIListTest, IdsCountFromZeroAndStartAgainAfterReset ) {
	ZUIList* l = list();
	// A fresh list has no selection, shown as -1.
	EXPECT_EQ( -1, l->selectedId );
	for ( int i = 0; i < 3; i++ ) {
		// The second argument is the user value; ids follow the order of adding: 0, 1, 2.
		ListItem* it = l->addItem( text( "row" ), 10 + i );
		ASSERT_NE( nullptr, it );
		EXPECT_EQ( i, it->itemId );
		EXPECT_EQ( 10 + i, it->userValue );
		EXPECT_EQ( l, it->list );
		// A new row's state is 3: ShowAndHideDirectChildrenOnly reads the bit of value 2 as shown,
		// and ClicksThatChangeNothing clears the bit of value 1 to make a row unclickable.
		EXPECT_EQ( 3, it->state );
		ASSERT_NE( nullptr, it->itemZui );
		EXPECT_EQ( l, it->itemZui->parent );
	}
	// A null user item returns no row and leaves the three rows as they were.
	EXPECT_EQ( nullptr, l->addItem( nullptr, 0 ) ) << "a null user item adds nothing";
	EXPECT_EQ( 3u, l->items.size() );
	l->setSelectedListItem( l->getListItemFromId( 1 ), 0 );
	EXPECT_EQ( 1, l->selectedId );
	// reset drops every row widget, clears the selection and scroll, and starts the ids again from
	// 0.
	l->reset();
	EXPECT_EQ( 0, l->childCount() );
	EXPECT_EQ( -1, l->selectedId );
	EXPECT_EQ( 0.f, l->scrollY );
	EXPECT_EQ( 0, l->addItem( text( "again" ) )->itemId );
}

TEST_F( ZUIListTest, DefaultRowIsAPanelHoldingTheText ) {
	ZUIList* l = list();
	ListItem* it = l->addItem( text( "first" ) );
	ZUI* row = it->itemZui;
	EXPECT_STREQ( "ZUIPanel", row->getS( "class", "" ) );
	EXPECT_EQ( 20, row->getI( "layout_forceH" ) );
	EXPECT_EQ( 1000, row->getI( "layout_forceW" ) );
	ASSERT_NE( nullptr, row->headChild );
	EXPECT_STREQ( "first", row->headChild->getS( "text", "" ) );
	// The row's sendMsg is decoded and its fields are checked one by one, so their order in the
	// text does not matter; the message routes the click back to the list by its name, with the
	// row's id.
	ZHashTable m;
	m.putEncoded( row->getS( "sendMsg", "" ) );
	EXPECT_STREQ( "ZUIList_ItemClicked", m.getS( "type" ) );
	EXPECT_EQ( 0, m.getI( "itemId", -1 ) );
	EXPECT_STREQ( "list", m.getS( "toZUI" ) );
}

TEST_F( ZUIListTest, RowWidgetsFromAClassOrACallback ) {
	ZUIList* l = list();
	// itemZuiType names the class built for each row; such a row gets layout_cellFill "wh".
	l->putS( "itemZuiType", "ZUIRecorder" );
	ZUI* r = l->addItem( text( "x" ) )->itemZui;
	EXPECT_STREQ( "ZUIRecorder", r->getS( "class", "" ) );
	EXPECT_STREQ( "wh", r->getS( "layout_cellFill", "" ) );

	ZUIList* c = list( "withCallback" );
	// The callback receives the ListItem; returning nullptr leaves itemZui null, here for any
	// nonzero user value.
	c->itemZuiCreate = []( ListItem* i ) -> ZUI* {
		if ( i->userValue ) return nullptr;
		ZUI* z = ZUI::factory( nullptr, "ZUIBox" );
		z->putS( "sendMsg", "type=Own" );
		return z;
	};
	ListItem* own = c->addItem( text( "a" ), 0 );
	EXPECT_STREQ( "type=Own", own->itemZui->getS( "sendMsg", "" ) ) << "a row's own message stays";
	EXPECT_EQ( nullptr, c->addItem( text( "b" ), 1 )->itemZui ) << "the callback may make no widget";
}

TEST_F( ZUIListTest, ChildrenAreIndentedPerLevel ) {
	ZUIList* l = list();
	ListItem* top = l->addItem( text( "top" ) );
	// The third argument is the parent's itemId.
	ListItem* child = l->addItem( text( "child" ), 0, top->itemId );
	ListItem* grand = l->addItem( text( "grandchild" ), 0, child->itemId );
	// translateX is the level times childIndent, which defaults to 10: 0, 10 and 20 for levels 0,
	// 1 and 2.
	EXPECT_EQ( 0.f, top->itemZui->translateX );
	EXPECT_EQ( 10.f, child->itemZui->translateX );
	EXPECT_EQ( 20.f, grand->itemZui->translateX );
	EXPECT_EQ( top, child->getParent() );
	EXPECT_EQ( child, grand->getParent() );
	EXPECT_EQ( nullptr, top->getParent() );

	ZUIList* wide = list( "wide" );
	wide->putF( "childIndent", 7 );
	ListItem* a = wide->addItem( text( "a" ) );
	ListItem* b = wide->addItem( text( "b" ), 0, a->itemId );
	// With childIndent 7, row c sits at level 2, so 2 * 7 = 14.
	EXPECT_EQ( 14.f, wide->addItem( text( "c" ), 0, b->itemId )->itemZui->translateX );
	EXPECT_EQ( nullptr, wide->addItem( text( "d" ), 0, 99 )->getParent() ) << "an unknown parent is none";
}

TEST_F( ZUIListTest, ShowAndHideDirectChildrenOnly ) {
	ZUIList* l = list();
	// 0 top; 1, 2 children of 0; 3 child of 1; 4 top; 5 child of 4
	l->addItem( text( "0" ) );
	l->addItem( text( "1" ), 0, 0 );
	l->addItem( text( "2" ), 0, 0 );
	l->addItem( text( "3" ), 0, 1 );
	l->addItem( text( "4" ) );
	l->addItem( text( "5" ), 0, 4 );
	// One character per row in adding order: '1' when the shown bit is set and the widget is not
	// hidden, so "100010" means rows 0 and 4.
	auto shown = [&]() {
		std::string s;
		for ( ListItem* i : l->items )
			s += ( i->state & 2 ) && !i->itemZui->hidden ? '1' : '0';
		return s;
	};
	// A parent id of -1 picks the top-level rows; the call returns 2, for rows 0 and 4.
	EXPECT_EQ( 2, l->showChildren( -1, 0 ) );
	EXPECT_EQ( "100010", shown() );
	EXPECT_EQ( 4, l->showChildren( 0, 1 ) );
	EXPECT_EQ( "111010", shown() ) << "the grandchild keeps its state";
	// The message form: showing the children of row 4 with hideOthers=1 shows row 5 and hides rows
	// 1 and 2, which belong to another parent, while the top-level rows stay.
	deliverTo( l, "type=ZUIList_ShowChildren itemId=4 hideOthers=1" );
	EXPECT_EQ( "100011", shown() );
	deliverTo( l, "type=ZUIList_HideChildren itemId=4" );
	EXPECT_EQ( "100010", shown() );
}

TEST_F( ZUIListTest, ClickSelectsAndReportsRowAddresses ) {
	ZUIList* l = list();
	// clickMsg is the template of the message sent on a click; its own fields, such as extra, are
	// kept alongside listItem, lastSelected, itemId and fromZUI.
	l->putS( "clickMsg", "type=Picked extra=1" );
	ListItem* a = l->addItem( text( "a" ) );
	ListItem* b = l->addItem( text( "b" ) );
	// A return of 1 means the list consumed the message.
	EXPECT_EQ( 1, deliverTo( l, "type=ZUIList_ItemClicked itemId=1" ) );
	EXPECT_EQ( 1, l->selectedId );
	EXPECT_EQ( b, l->getSelectedListItem() );
	// A repeat click on the selected row still sends a message each time; in the third, listItem
	// equals lastSelected.
	deliverTo( l, "type=ZUIList_ItemClicked itemId=0" );
	deliverTo( l, "type=ZUIList_ItemClicked itemId=0" );
	// The caller owns the messages queuedOf returns, so the loop below deletes them.
	std::vector<ZHashTable*> got = queuedOf( "Picked" );
	ASSERT_EQ( 3u, got.size() );
	EXPECT_EQ( (long long)(intptr_t)b, got[0]->getL( "listItem" ) );
	EXPECT_EQ( 0, got[0]->getL( "lastSelected", -1 ) ) << "nothing was selected before";
	EXPECT_EQ( 1, got[0]->getI( "itemId" ) );
	EXPECT_EQ( 1, got[0]->getI( "extra" ) );
	EXPECT_STREQ( "list", got[0]->getS( "fromZUI" ) );
	EXPECT_EQ( (long long)(intptr_t)a, got[1]->getL( "listItem" ) );
	EXPECT_EQ( (long long)(intptr_t)b, got[1]->getL( "lastSelected" ) );
	EXPECT_EQ( got[2]->getL( "listItem" ), got[2]->getL( "lastSelected" ) ) << "the selected row again";
	for ( ZHashTable* m : got ) {
		// The address in each message maps back to the same row as the message's itemId.
		EXPECT_EQ( l->getListItemFromId( m->getI( "itemId" ) ), l->itemFromAddress( m->getL( "listItem" ) ) );
		delete m;
	}
}

TEST_F( ZUIListTest, ClicksThatChangeNothing ) {
	ZUIList* l = list();
	l->putS( "clickMsg", "type=Picked" );
	l->addItem( text( "a" ) );
	ListItem* fixed = l->addItem( text( "b" ) );
	// Clearing the bit of value 1 makes row 1 unclickable.
	fixed->state &= ~1;
	// An unknown id, a negative id, the unclickable row and a message without an itemId: each is
	// consumed, yet none selects a row or queues Picked.
	for ( const char* m : { "type=ZUIList_ItemClicked itemId=7", "type=ZUIList_ItemClicked itemId=-1",
	                        "type=ZUIList_ItemClicked itemId=1", "type=ZUIList_ItemClicked" } ) {
		SCOPED_TRACE( m );
		EXPECT_EQ( 1, deliverTo( l, m ) ) << "not passed on";
		EXPECT_EQ( -1, l->selectedId );
	}
	EXPECT_TRUE( queuedOf( "Picked" ).empty() );
}

TEST_F( ZUIListTest, LookUpRefusesForgedNumbers ) {
	ZUIList* l = list();
	ZUIList* other = list( "other" );
	ListItem* a = l->addItem( text( "a" ) );
	ListItem* foreign = other->addItem( text( "f" ) );
	EXPECT_EQ( a, l->itemFromAddress( (long long)(intptr_t)a ) );
	// Null, small numbers, -1, an address 8 bytes into a row, a row of another list and the list
	// itself all return no row.
	for ( long long forged : { 0LL, 1LL, -1LL, (long long)(intptr_t)a + 8, (long long)(intptr_t)foreign,
	                           (long long)(intptr_t)l } ) {
		SCOPED_TRACE( forged );
		EXPECT_EQ( nullptr, l->itemFromAddress( forged ) );
	}
	long long old = (long long)(intptr_t)a;
	l->reset();
	EXPECT_EQ( nullptr, l->itemFromAddress( old ) ) << "a row of before the reset is no row";
}

TEST_F( ZUIListTest, SelectionByUserItemAndScrolling ) {
	ZUIList* l = list();
	l->putF( "scrollYStep", 40 );
	char* shared = text( "shared" );
	l->addItem( text( "a" ) );
	l->addItem( shared );
	l->addItem( text( "c" ) );
	l->addItem( shared );
	// The user item matches rows 1 and 3; row 3 ends selected and scrollY is 3 * 40 = 120.
	l->setSelectedUserItem( shared, 1 );
	EXPECT_EQ( 3, l->selectedId ) << "the last matching row ends selected";
	EXPECT_EQ( 120.f, l->scrollY );
	l->setSelectedUserItem( text( "nobody" ), 1 );
	EXPECT_EQ( 3, l->selectedId ) << "no match leaves the selection";
	l->setSelectedListItem( nullptr, 0 );
	EXPECT_EQ( -1, l->selectedId );
	EXPECT_EQ( nullptr, l->getSelectedListItem() );
	// Row 2 at the top: scrollY = 2 * 40 = 80.
	l->scrollItemIdToTop( 2 );
	EXPECT_EQ( 80.f, l->scrollY );
}

TEST_F( ZUIListTest, CallerDrawnRowsWithoutWidgets ) {
	ZUIList* l = list();
	// With itemRender set before rows are added, the list builds no row widgets.
	l->itemRender = recordRow;
	l->addItem( text( "a" ) );
	l->addItem( text( "b" ), 0, 0 );
	l->addItem( text( "c" ) );
	EXPECT_EQ( 0, l->childCount() );
	EXPECT_EQ( nullptr, l->getListItemFromId( 0 )->itemZui );
	// Only the top-level rows 0 and 2 are shown, so the child row 1 is skipped when rendering.
	l->showChildren( -1, 0 );
	l->selectedId = 2;
	drawn.clear();
	l->render();
	ASSERT_EQ( 2u, drawn.size() ) << "hidden rows are not drawn";
	EXPECT_EQ( 0, drawn[0].id );
	EXPECT_EQ( 0.f, drawn[0].x );
	EXPECT_EQ( -2.f, drawn[0].w ) << "a zero rectangle less the 2-pixel gap";
	EXPECT_EQ( 2, drawn[1].id );
	EXPECT_EQ( 1, drawn[1].selected );
	// Each drawn rectangle is 2 pixels smaller in both directions than itemSize reports: 30 × 12
	// becomes 28 × 10.
	l->itemSize = []( ListItem*, float* w, float* h ) { *w = 30, *h = 12; };
	drawn.clear();
	l->render();
	EXPECT_EQ( 28.f, drawn[0].w );
	EXPECT_EQ( 10.f, drawn[0].h );
}

TEST_F( ZUIListTest, ClickOnARowWidgetReachesTheList ) {
	ZUI* root = make<ZUIPanel>( "root", nullptr, "ZUIPanel" );
	root->w = 640, root->h = 480;
	ZUIList* l = list();
	// The list is put under a root panel so the frames deliver messages to it through the tree.
	l->attachTo( root );
	l->putS( "clickMsg", "type=Picked" );
	l->addItem( text( "a" ) );
	ListItem* b = l->addItem( text( "b" ) );
	b->itemZui->sendStoredMsg( "sendMsg" ); // what the row's press queues
	// Two frames: the list must handle the row's ItemClicked and then queue Picked before the
	// checks; lastSelected is 0 because nothing was selected before.
	frame( 1 );
	frame( 2 );
	EXPECT_EQ( 1, l->selectedId );
	EXPECT_EQ( 1, deliveredWith( { "type=Picked", "itemId=1", "lastSelected=0",
	                               "listItem=" + std::to_string( (long long)(intptr_t)b ) } ) );
}
