// zui: ZUI, the widget base class of the user interface.
//
// A widget is a property table: ZUI derives from ZHashTable (through the
// empty ZUIHash), so every property of a widget is a record of its own
// table. A widget registered under a name can be found by that name from
// anywhere (zuiFindByName). Invariant kept here: the registry holds exactly
// the live widgets registered under their current names; a destroyed widget
// leaves it.
#ifndef ZUI_H
#define ZUI_H

#include "zhashtable.h"

class ZUIHash : public ZHashTable {
  public:
	ZUIHash() : ZHashTable( 64 ) {}
};

class ZUI : public ZUIHash {
  public:
	char* name; // the name the widget is registered under (owned copy), or null

	// Registered name -> widget, for every live named widget.
	static ZHashTable zuiByNameHash;
	// Numbers the generated names "zui-%d".
	static int defaultNameCounter;

	ZUI();
	virtual ~ZUI(); // leaves the registry
	ZUI( const ZUI& ) = delete;
	ZUI& operator=( const ZUI& ) = delete;

	// Registers the widget under newName (an empty or null name gets a
	// generated "zui-%d"), dropping its old name. A name already taken by
	// another widget is a programming error.
	void registerAs( const char* newName );

	// The widget registered under name, or null.
	static ZUI* zuiFindByName( const char* name );
};

#endif
