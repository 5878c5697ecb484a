// zui_var: ZUIVar, a field showing one number that the user changes by
// dragging the mouse up or down over it ("twiddling", multiplicative unless
// an int range spans zero) or by clicking it and typing into a text editor
// that opens over it.
//
// The number lives in the program's variable ("valPtr", typed by "type"),
// in a named variable ("zvar"), or in the widget's own "val". Every value
// set is clamped to "rangeLow" and "rangeHigh" when present; a value that
// is not finite is never stored, and typed text that does not read as a
// finite number (readFiniteNumber: "nan", "inf", "abc", an empty or blank
// text) is refused, the field keeping the value it held. The owner
// learns of drag steps from "sendMsgOnVarChanging", of the end of a drag
// or an edit from "sendMsgOnEditComplete", and of typed text refused from
// "sendMsgOnEditRefused" (with "refused" 1 and the "text" typed).
#ifndef ZUI_VAR_H
#define ZUI_VAR_H

#include "zui_panel.h"

#include <string>

// The last text a field made of its number, what it made it from, and the
// size that text measures.
struct ZUIVarShown {
	int valid = 0;
	unsigned int changes = 0; // the field's table then (ZHashTable::changes)
	int type = 0;             // getType()
	void* valPtr = nullptr;   // "valPtr", when the number lives there
	int named = 0;            // the field names a variable ("zvar"): always read afresh
	double value = 0;         // getDouble(), compared by its bits
	int limit = 0;            // "stdNotationPowLimit"
	int shortest = 0;         // "formatShortest"
	int digits = 0;           // "significantDigits"
	std::string format;       // "formatString"
	std::string text;
	int sized = 0;                // the size below belongs to this text
	unsigned int fontChanges = 0; // zglFontChanges() then
	float sizeW = 0, sizeH = 0;
};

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
	// The display text, valid until the next call. A number is formatted
	// again only when its value or format changed.
	const char* getDoubleStr();

  private:
	ZUIVarShown shownCache;
	void enterEditMode();
	void queueComplete( const char* msgText, ZHashTable* extra );
};

#endif
