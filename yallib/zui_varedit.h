// zui_varedit: ZUIVarEdit, the tuning panel for named variables.
//
// A scrolling list of "name = value" lines for a chosen set of named
// variables. Dragging a line up or down changes its variable (by the factor
// e per "expAdjust" pixels, or by "linAdjust" per pixel with ctrl or in the
// variable's linear mode); shift opens a small option menu below the line
// (reset, negate, +1, -1, 0, 1, a typed value; its field then shows the
// value in use, as the variable's range may cut it); the list sorts by name
// or by declaration order. The host's "pluginVars" is one, filled with the
// running plugin's variables.
//
// Invariants kept here:
// - The listed names are the editor's own copies; a name that no variable
//   holds shows as such and is never changed.
// - At most one option menu ("varEditOptMenu") lives: a new request replaces
//   the open one. The menu is modal while it lives and leaves the modal
//   stack when it dies.
// Main thread only.
#ifndef ZUI_VAREDIT_H
#define ZUI_VAREDIT_H

#include "zui_panel.h"

#include <string>
#include <vector>

struct ZVarPtr;

class ZUIVarEdit : public ZUIPanel {
  public:
	ZUI_FACTORY( ZUIVarEdit )
	int hoverRow = 0;                                                 // row under the mouse
	int selectedRow = -1;                                             // row being dragged, -1 for none
	float dragStartX = 0, dragStartY = 0, dragCurX = 0, dragCurY = 0; // local pixels
	double startValue = 0;          // the variable's value when the drag began
	int scrollStartRow = 0;         // scroll when a scroll drag began
	int menuOpen = 0;               // an option menu is open
	int linearDrag = 0;             // the drag began with ctrl
	std::vector<std::string> names; // the listed variables, in display order

	ZUIVarEdit() {}
	ZUIVarEdit( const char* cls, const char* base ) : ZUIPanel( cls, base ) {}
	void destruct() override;
	void render() override;
	void factoryInit() override;
	void handleMsg( ZHashTable* msg ) override;

	int addVar( const char* name ); // returns the new row
	void addVarsByRegExp( const char* pattern );
	void sortViewByName();
	void sortViewByDeclOrder();
	void clearView();
	ZVarPtr* getSelectedVar( int row ); // null outside the list or for an unknown name
	float getLineH();
	int rowAt( float localY );
	void setScroll( int s ); // within -10 and the registry's size - 5
	void createOptionMenu( ZHashTable* args );
};

#endif
