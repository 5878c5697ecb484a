// zui_layout: the types of the widget layout managers (ZUI::layout,
// ZUI::layoutQuery, ZUI::layoutPack, ZUI::layoutTable, ZUI::layoutBorder and
// the instruction evaluator ZUI::layoutParseInstruction, in zui_layout.cpp).
//
// A container arranges its laid-out children (neither hidden, layoutManual
// nor layoutIgnore) with the manager its "layout" names; a manager asked
// without the query flag returns one cell per laid-out child, in child
// order, allocated with new [] (the caller releases it), and none when
// querying. Instructions are reverse Polish texts over W, H, w, h read from
// description files: a malformed one is traced and counts as 0.
#ifndef ZUI_LAYOUT_H
#define ZUI_LAYOUT_H

// One laid-out child's cell.
struct ZUILayoutCell {
	float x, y;       // lower left corner inside the container, pixels
	float w, h;       // space given
	float reqW, reqH; // size the child asked for
	int line;         // row (pack L/R, table) or column (pack T/B) while measuring
};

// A widget's answer to a querying layoutQuery during the current layout
// pass, with what it was worked out from (the ask and the widget's own size,
// which its children take as their parent's) and what the query stored.
struct ZUILayoutWish {
	int pass;               // the pass it belongs to; 0: none
	float maxW, maxH;       // the limits asked with
	float parentW, parentH; // the parent's size passed along
	float w, h;             // the widget's own size then
	float outW, outH;       // the answer
	float wishW, wishH;     // the answer before it was limited to the ask
	int forced;             // it stored "_requestW" and "_requestH"
	float reqW, reqH;       // ... these
	int scrollX, scrollY;   // it stored "maxScrollX", "maxScrollY"
	float rangeX, rangeY;   // ... these
};

#endif
