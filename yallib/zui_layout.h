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

#include <string>
#include <vector>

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
// The groups of layout properties, each read when first needed.
enum {
	ZUI_LAYOUT_QUERY,     // what every ask reads: forced sizes, scrolling, the manager
	ZUI_LAYOUT_CONTAINER, // what a container's manager reads of itself
	ZUI_LAYOUT_CELL,      // what a container reads of a child
	ZUI_LAYOUT_GROUPS
};

// A widget's layout properties as the managers read them, each group read
// again from its table only after the table changed (ZHashTable::changes).
struct ZUILayoutProps {
	int read[ZUI_LAYOUT_GROUPS] = {};             // the group was filled
	unsigned int changes[ZUI_LAYOUT_GROUPS] = {}; // the table's change count then
	std::string forceW, forceH;                   // "layout_forceW", "layout_forceH" (empty: none)
	int scrollX = 0, scrollY = 0;                 // "permitScrollX", "permitScrollY"
	char kind = 'p';                              // "layout": 'b' border, 't' table, 'p' pack
	float padX = 0, padY = 0;                     // "layout_padX", "layout_padY"
	float indentL = 0, indentT = 0, indentR = 0, indentB = 0; // "layout_indent*"
	char side = 'L';                                          // "pack_side": L, R, T or B
	int fillLast = 0, fillOpposite = 0, wrapFlow = 0;         // "pack_fillLast", ...
	int toMaxW = 0, toMaxH = 0;                               // "layout_sizeToMax" holds w, h
	int cols = 0, rows = 0;                                   // "table_cols", "table_rows"
	int colsEvenly = 0, rowsEvenly = 0; // "table_colDistributeEvenly", "table_rowDistributeEvenly"
	float colWeight1 = 0;               // "table_colWeight1"
	std::vector<float> colWeights;      // "table_colWeight1" .. as many as read
	float calcHFromW = 0;               // "table_calcHFromW"
	int fillW = 0, fillH = 0;           // "layout_cellFill" holds w, h
	std::string align;                  // "layout_cellAlign"
	std::string borderSide;             // "border_side"
	// The wish a forced widget last stored ("_requestW", "_requestH") and
	// the table's change count right after: unchanged since, it holds them.
	int requestKept = 0;
	unsigned int requestChanges = 0;
	float requestW = 0, requestH = 0;
};

#endif
