// zui_list: ZUIList (see zui_list.h).
#include "zui_list.h"

#include "zmsg.h"

#include <assert.h>
#include <string.h>

#include <string>

static ZUIList zuiListTemplate( "ZUIList", "ZUIPanel" );
ZUI* zuiListTemplatePtr = &zuiListTemplate;

ListItem* ListItem::getParent() {
	if ( parentId < 0 || !list ) return nullptr;
	return list->getListItemFromId( parentId );
}

// The defaults make a vertical list: rows are packed from the top, stretched across, scrolled in y
// and clipped.
void ZUIList::factoryInit() {
	ZUIPanel::factoryInit();
	putS( "style", "styleGlobal" );
	putI( "permitScrollY", 1 );
	putI( "clipToBounds", 1 );
	putI( "clipMessagesToBounds", 1 );
	putS( "pack_side", "t" );
	putS( "pack_fillOpposite", "1" );
	putS( "layout_cellFill", "wh" );
	container = 1;
}

void ZUIList::init() {
	ZUIPanel::init();
	nextId = 0;
	selectedId = -1;
}

void ZUIList::deleteItems() {
	for ( ListItem* i : items )
		delete i;
	items.clear();
}

void ZUIList::destruct() {
	deleteItems();
	ZUIPanel::destruct();
}

// Ids come from nextId, and nextId is reset together with items, so the asserts below hold.
ListItem* ZUIList::addItem( void* userItem, int userValue, int parentId ) {
	if ( !userItem ) return nullptr;
	// A state of 3 makes the new row both selectable and shown.
	ListItem* item = new ListItem{ userItem, nextId++, nullptr, userValue, this, parentId, 3 };
	items.push_back( item );
	int index = (int)items.size() - 1;
	assert( index >= 0 && "index >= 0" );
	assert( index == item->itemId && "index == lItem->itemId" );

	ZUI* z = nullptr;
	// The widget is chosen in this order: the callback, then the "itemZuiType" class, then none
	// when itemRender draws rows itself, and otherwise a default panel holding a text.
	if ( itemZuiCreate ) {
		z = itemZuiCreate( item );
	} else if ( has( "itemZuiType" ) ) {
		std::string cls = getS( "itemZuiType", "" );
		z = ZUI::factory( nullptr, cls.c_str() );
	} else if ( itemRender ) {
		return item;
	} else {
		z = ZUI::factory( nullptr, "ZUIPanel" );
		z->putS( "layout_padX", "20" );
		z->putS( "panelColor", "0" );
		z->putS( "pack_fillOpposite", "1" );
		z->putS( "layout_cellFill", "wh" );
		z->putS( "layout_forceH", "20" );
		z->putS( "layout_forceW", "1000" );
		ZUI* t = ZUI::factory( nullptr, "ZUIText" );
		// The default row reads the user item as a C string.
		t->putS( "text", (const char*)userItem );
		t->attachTo( z );
	}
	// A null widget from the callback or factory still leaves the row in items, just without a
	// widget.
	if ( !z ) return item;
	item->itemZui = z;
	z->putS( "layout_cellFill", "wh" );
	// By default a click on the row widget is sent back to this list as ZUIList_ItemClicked,
	// carrying the row's id.
	if ( !z->has( "sendMsg" ) ) {
		// The list's name goes in as a quoted value, so any name stays one value.
		std::string self = name ? name : "";
		std::string text = "type=ZUIList_ItemClicked itemId=" + std::to_string( item->itemId ) + " toZUI='" +
		                   escapeQuotes( self.c_str(), 1 ) + "'";
		z->putS( "sendMsg", text.c_str() );
	}
	z->attachTo( this );
	// Each ancestor level adds one indent: with childIndent 10, a grandchild gets translateX plus
	// 20.
	float indent = getF( "childIndent", 10 );
	// Parents come before their children, so every ancestor id is below this one.
	int guard = item->itemId;
	// The guard limits the walk to itemId steps, so a parent chain that loops cannot spin forever.
	for ( ListItem* p = item->getParent(); p && guard-- > 0; p = p->getParent() ) {
		assert( p->itemId < item->itemId );
		z->translateX += indent;
	}
	return item;
}

ListItem* ZUIList::getListItemFromId( int id ) {
	if ( id < 0 || id >= (int)items.size() ) return nullptr;
	return items[(size_t)id];
}

ListItem* ZUIList::getSelectedListItem() {
	return getListItemFromId( selectedId );
}

// Only the addresses of this list's own rows can match, so an arbitrary number never becomes a
// pointer.
ListItem* ZUIList::itemFromAddress( long long addr ) {
	for ( ListItem* i : items )
		if ( (long long)(intptr_t)i == addr ) return i;
	return nullptr;
}

void ZUIList::scrollItemIdToTop( int id ) {
	// With scrollYStep 20, id 5 scrolls to 100; the default step of 0 leaves the list at the top.
	scrollY = (float)id * getF( "scrollYStep", 0 );
	dirty( 0, 0, 0, 0 );
}

void ZUIList::setSelectedListItem( ListItem* item, int scroll ) {
	selectedId = item ? item->itemId : -1;
	if ( item && scroll ) scrollItemIdToTop( item->itemId );
	dirty();
}

void ZUIList::setSelectedUserItem( void* userItem, int scroll ) {
	// Every row holding that user item is selected in turn, so the last match wins.
	for ( ListItem* i : items )
		if ( i->userItem == userItem ) setSelectedListItem( i, scroll );
}

int ZUIList::showChildren( int parentId, int show ) {
	for ( ListItem* i : items ) {
		// Top-level rows are never touched, but they still count toward the returned total.
		if ( i->parentId < 0 ) continue;
		if ( parentId >= 0 && i->parentId != parentId ) continue;
		if ( i->itemZui ) i->itemZui->putI( "hidden", !show );
		if ( show )
			i->state |= 2;
		else
			i->state &= ~2;
	}
	int shown = 0;
	for ( ListItem* i : items )
		shown += ( i->state & 2 ) != 0;
	return shown;
}

void ZUIList::reset() {
	// The row widgets are removed first, then the rows themselves.
	killChildren();
	deleteItems();
	nextId = 0;
	selectedId = -1;
	scrollY = 0;
	dirty();
}

void ZUIList::render() {
	renderBase( 0, 0, w, h );
	// Without itemRender the row widgets draw themselves; otherwise each shown row is drawn at its
	// widget's place plus the scroll, or at 0 0 when it has no widget.
	if ( !itemRender ) return;
	for ( ListItem* i : items ) {
		if ( !( i->state & 2 ) ) continue;
		float ix = 0, iy = 0, iw = 0, ih = 0;
		if ( ZUI* z = i->itemZui ) {
			ix = z->x + scrollX + z->translateX;
			iy = z->y + scrollY + z->translateY;
			iw = z->w, ih = z->h;
		}
		if ( itemSize ) itemSize( i, &iw, &ih );
		itemRender( i, ix, iy, iw - 2, ih - 2, i->itemId == selectedId );
	}
}

void ZUIList::handleMsg( ZHashTable* msg ) {
	const char* type = msg->getS( "type", "" );
	if ( !strcmp( type, "ZUIList_ItemClicked" ) ) {
		ListItem* item = msg->has( "itemId" ) ? getListItemFromId( msg->getI( "itemId", -1 ) ) : nullptr;
		// A click only selects a row whose bit 0 is set, and the message is marked used and not
		// passed on either way.
		if ( item && ( item->state & 1 ) ) {
			ListItem* last = getSelectedListItem();
			selectedId = item->itemId;
			dirty();
			if ( has( "clickMsg" ) ) {
				ZHashTable* m = new ZHashTable;
				m->putEncoded( getS( "clickMsg", "" ) );
				m->putL( "listItem", (long long)(intptr_t)item );
				// The previous row may be null, which is then sent as 0.
				m->putL( "lastSelected", (long long)(intptr_t)last );
				m->putI( "itemId", item->itemId );
				zMsgQueue( m );
			}
		}
		msg->putS( "__used__", "1" );
		return;
	}
	if ( !strcmp( type, "ZUIList_ShowChildren" ) ) {
		// hideOthers first hides every child row, so only the asked row's children stay shown.
		if ( msg->getI( "hideOthers", 0 ) ) showChildren( -1, 0 );
		showChildren( msg->getI( "itemId", -1 ), 1 );
	} else if ( !strcmp( type, "ZUIList_HideChildren" ) ) {
		showChildren( msg->getI( "itemId", -1 ), 0 );
	}
	ZUIPanel::handleMsg( msg );
}
