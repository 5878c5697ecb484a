// zui_vekvarseries: ZUIVarSeries, the entry field of an initial
// concentration, pH, voltage, temperature or solvent concentration. It is a
// ZUIVar while it holds one number; its editor also takes a whole series:
//
//   1, 2, 4            a list: one experiment per value
//   [5]  [1, 2, 3]     a fixed concentration, a fixed list
//   @0.1 - 100, 10 exp an equilibrium titration range (start - end, steps)
//   [@0.1 - 100, 10]   the same, fixed
//   %20  [%20]         a purge to 20 (held), when "allowReagentPurge" is set
//
// The parse (varSeriesParse) keeps every value as an exact double; the
// widget stores the values ("val%d", "uniqueCount" and the flags) and
// queues its "sendMsg" with "seriesCount" and the parameters as plain
// values, so a message always carries exactly what the widget stored, for
// a list of any length. Text it cannot hold (a bracket or range it cannot
// read, a list item that is no finite number, as an empty text, a word or
// "nan" is, a step count below 1 or beyond the int range) shows "invalid"
// in the editor and sends nothing; one such item typed into a field that
// holds a single value is refused by the plain value field instead, which
// shows the value it held. Every value keeps
// to the field's "rangeLow"/"rangeHigh", as one typed value does.
//
// The owner shows a series with "ZUIVarSeries_SetSeries" whose "text" is a
// table value. Main thread only, like every widget.
#ifndef ZUI_VEKVARSERIES_H
#define ZUI_VEKVARSERIES_H

#include "zui_var.h"

#include <string>
#include <utility>
#include <vector>

// What one text says.
struct VarSeriesParse {
	enum Form { LIST, PURGE, FIXED_VALUE, FIXED_LIST, RANGE, FIXED_RANGE };
	int valid = 0;              // 0: "invalid", nothing is sent
	Form form = LIST;           // the form recognised
	int isPurge = 0;            // a purge (percent sign)
	int holdPurge = 0;          // a held purge (in brackets)
	int isEquilibrium = 0;      // a titration range
	int isFixed = 0;            // in square brackets
	std::vector<double> values; // the kept values: val0, val1, ...
	double start = 0, end = 0;  // the range's bounds
	int steps = 0;              // the range's step count (>= 1)
	int isExp = 0;              // "exp" after the range
	int seriesCount = 0;        // 1 purge or fixed value, 2 range, else the kept values
	int dropped = 0;            // list items dropped as duplicates
	int notANumber = 0;         // the text is one plain item that is no finite number (also invalid)
	std::string rebuilt;        // the list without the dropped items (bracketed for a fixed list)
	// The parameters in message order, as key and exact text.
	std::vector<std::pair<std::string, std::string>> params;
};

// Options of a parse, from the field's properties.
struct VarSeriesOptions {
	int allowReagentPurge = 0;      // accept the purge forms
	int discardDuplicateValues = 0; // drop repeated list values
	int hasLow = 0, hasHigh = 0;    // the field's range is present
	double low = 0, high = 0;       // the range
};

// The shortest text that reads back as exactly v ("%.15g" when it does,
// else "%.17g").
std::string varSeriesExactText( double v );

// 1 when two series values are the same to within a unit of rounding of the
// larger: a comparison relative to their size, so that values in any unit
// (1e-17 and 2e-17 molar as well as 1 and 2) are told apart.
int varSeriesSameValue( double a, double b );

// Parses a typed text (leading and trailing white space ignored).
VarSeriesParse varSeriesParse( const char* text, const VarSeriesOptions& options );

class ZUIVarSeries : public ZUIVar {
  public:
	ZUI_FACTORY( ZUIVarSeries )
	ZUIVarSeries() {}
	ZUIVarSeries( const char* cls, const char* base ) : ZUIVar( cls, base ) {}
	void factoryInit() override;
	void handleMsg( ZHashTable* msg ) override;

  private:
	// 1 when the message was used.
	int editCallback( ZHashTable* msg );
	// 1 while the field shows a series (its editor stands in for the number).
	int showsSeries();
	void setSeries( ZHashTable* msg );
	void editorEditLook( int on );
};

#endif
