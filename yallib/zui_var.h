// zui_var: ZUIVar, a field showing one number that the user changes by
// dragging the mouse up or down over it ("twiddling", multiplicative unless
// an int range spans zero) or by clicking it and typing into a text editor
// that opens over it.
//
// The number lives in the program's variable ("valPtr", typed by "type"),
// in a named variable ("zvar"), or in the widget's own "val". Every value
// set is clamped to "rangeLow" and "rangeHigh" when present. The owner
// learns of drag steps from "sendMsgOnVarChanging" and of the end of a drag
// or an edit from "sendMsgOnEditComplete".
#ifndef ZUI_VAR_H
#define ZUI_VAR_H

#include "zui_panel.h"

class ZUIVar : public ZUIPanel {
  public:
	ZUI_FACTORY( ZUIVar )
	ZUIVar() {}
	ZUIVar( const char* cls, const char* base ) : ZUIPanel( cls, base ) {}
	void render() override;
	void factoryInit() override;
	ZUILayoutCell* layoutQueryNonContainer( float maxW, float maxH, float parentW, float parentH, float& outW,
	                                        float& outH, int query ) override;
	void handleMsg( ZHashTable* msg ) override;
	// The widget (the arguments are ignored) and the rectangle of the drag arrow.
	void dirty( int left = 0, int right = 0, int top = 0, int bottom = 0 ) override;

	int getType(); // 1 int, 2 float, 3 double, 4 string, 0 none
	double getDouble();
	double setDouble( double v ); // returns the value stored
	// The display text, in one buffer shared by all fields, valid until the
	// next call.
	const char* getDoubleStr();

  private:
	void enterEditMode();
	void queueComplete( const char* msgText, ZHashTable* extra );
};

#endif
