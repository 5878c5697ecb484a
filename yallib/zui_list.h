// zui_list: ZUIList, a scrolling list of rows that may form a tree.
//
// Each row is a ListItem holding a pointer of the caller's (its user item),
// an optional parent row and one widget that shows it. The list makes the
// row widgets itself (a default text row, a class named by "itemZuiType", or
// the caller's itemZuiCreate callback), indents child rows by "childIndent"
// per level, shows and hides the children of a row, keeps one selected row
// and reports a click on a row by queuing "clickMsg" with the row's address.
//
// Invariants kept here:
// - A row's itemId equals its index in items: ids are handed out 0, 1, 2 ...
//   and rows are only removed all at once (reset).
// - An address read back from a message becomes a row only through
//   itemFromAddress, which answers with one of this list's own rows or null.
// Main thread only.
#ifndef ZUI_LIST_H
#define ZUI_LIST_H

#include "zui_panel.h"

#include <vector>

class ZUIList;

struct ListItem {
	void* userItem; // the caller's pointer; a default text row's text
	int itemId;     // the row's id, its index in the list
	ZUI* itemZui;   // the row's widget, null when there is none
	int userValue;  // kept for the caller
	ZUIList* list;  // the owning list
	int parentId;   // itemId of the parent row, negative for a top-level row
	int state;      // bit 0: can be selected; bit 1: shown

	ListItem* getParent(); // the parent row of the same list, or null
};

class ZUIList : public ZUIPanel {
  public:
	ZUI_FACTORY( ZUIList )
	ZUIList() {}
	ZUIList( const char* cls, const char* base ) : ZUIPanel( cls, base ) {}
	void destruct() override;
	void render() override;
	void factoryInit() override;
	void init() override;
	void handleMsg( ZHashTable* msg ) override;

	std::vector<ListItem*> items; // owned rows in display order
	int nextId = 0;               // the id the next row gets
	int selectedId = -1;          // itemId of the selected row, -1 for none
	ZUI* ( *itemZuiCreate )( ListItem* ) = nullptr;
	void ( *itemRender )( ListItem*, float x, float y, float w, float h, int selected ) = nullptr;
	void ( *itemSize )( ListItem*, float* w, float* h ) = nullptr;

	// Appends a row (a parent before its children); null, adding nothing,
	// for a null user item.
	ListItem* addItem( void* userItem, int userValue = 0, int parentId = -1 );
	ListItem* getSelectedListItem();
	ListItem* getListItemFromId( int id );
	// The row whose address is addr (as read back from a click message), or
	// null for any number that is not one of this list's rows.
	ListItem* itemFromAddress( long long addr );
	void setSelectedListItem( ListItem* item, int scroll );
	void setSelectedUserItem( void* userItem, int scroll );
	void scrollItemIdToTop( int id );
	// Shows or hides the direct children of parentId (every non-top-level
	// row when parentId is negative); the number of rows shown afterwards.
	int showChildren( int parentId, int show );
	void reset();
	void dump() {}

  private:
	void deleteItems();
};

#endif
