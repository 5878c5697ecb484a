// vek_textproject: the reader of the older text project format (the
// records and the building of the system are in vek_textproject_build.cpp).
//
// Sections: lexical steps | the state machine | entry point | ChiScape block.
#include "vek_textproject.h"

#include "vek_chiscape_data.h"
#include "vek_threadpool.h"

#include "zhostglobals.h"
#include "zregexp.h"
#include "ztrace.h"

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

char parseErrorStr[1024];

const char* parseStateNames[psFitStart] = {
    "psSyntaxError",
    "psDone",
    "psRoot",
    "psModelStart",
    "psModel",
    "psReactionsStartStandalone",
    "psReactionsStart",
    "psReactionsSetup",
    "psReactionExpectingSymbol",
    "psReactionExpectingOperator",
    "psReactionDone",
    "psKPlusStart",
    "psKPlus",
    "psKMinusStart",
    "psKMinus",
    "psKGroupsStart",
    "psKGroups",
    "psExperimentStart",
    "psExperiment",
    "psInitialConcentrationStart",
    "psInitialConcentrationLines",
    "psMixStepStart",
    "psObservablesStart",
    "psObservablesExpectingFirstSymbol",
    "psObservablesExpectingEquals",
    "psObservablesExpectingExpression",
    "psObservableConstantsStart",
    "psObservableConstantsLines",
    "psEmpiricalDataStart",
    "psEmpiricalData",
    "psEmpiricalDataLines",
    "psUIStateStart",
    "psUIState",
    "psUIStateExperiment",
    "psChiScapeDataStart",
    "psChiScapeData",
};

// The scratch records of the last read, emptied at the start of each read.
static VekModel vekModel;
static ZTLPVec<VekExperiment> vekExperiments;
static ZTLVec<int> parseStateStack;

// Cells (4 bytes each) the records of one read may take: species by steps,
// initial concentrations of every record, and every record itself. A text
// of a few hundred kilobytes can otherwise ask for gigabytes (thousands of
// species times thousands of steps or series copies).
#define VEK_CELL_BUDGET ( 16 * 1024 * 1024 )

// ---------------------------------------------------------------- lexical steps

static int isBlank( char c ) {
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static int isSymbolStart( char c ) {
	return ( c >= 'A' && c <= 'Z' ) || ( c >= 'a' && c <= 'z' ) || c == '_' || c == '.' || c == '~' ||
	       c == '$' || c == '#' || c == ':';
}

static int isSymbolRest( char c ) {
	return isSymbolStart( c ) || ( c >= '0' && c <= '9' );
}

// The text without its leading and trailing blanks.
static std::string trimmed( const std::string& s ) {
	size_t a = 0, b = s.size();
	while ( a < b && isBlank( s[a] ) )
		a++;
	while ( b > a && isBlank( s[b - 1] ) )
		b--;
	return s.substr( a, b - a );
}

static int isDigit( char c ) {
	return c >= '0' && c <= '9';
}

// The text of a number: the text up to a "//" that the comment rule left
// (it cuts a line only before its last marker, and no number holds one),
// without blanks around it.
static std::string numberText( const std::string& text ) {
	return trimmed( text.substr( 0, text.find( "//" ) ) );
}

// 1 when the whole text (blanks around it aside) is one decimal number:
// an optional sign, digits with an optional decimal point (a digit on one
// side of it at least), an optional exponent. Hexadecimal, "inf", "nan",
// a decimal comma and anything after the number are not.
static int isDecimalNumber( const std::string& text ) {
	std::string s = numberText( text );
	size_t i = 0, n = s.size();
	if ( i < n && ( s[i] == '+' || s[i] == '-' ) ) i++;
	size_t digits = 0;
	while ( i < n && isDigit( s[i] ) )
		i++, digits++;
	if ( i < n && s[i] == '.' ) {
		i++;
		while ( i < n && isDigit( s[i] ) )
			i++, digits++;
	}
	if ( digits == 0 ) return 0;
	if ( i < n && ( s[i] == 'e' || s[i] == 'E' ) ) {
		i++;
		if ( i < n && ( s[i] == '+' || s[i] == '-' ) ) i++;
		size_t expDigits = 0;
		while ( i < n && isDigit( s[i] ) )
			i++, expDigits++;
		if ( expDigits == 0 ) return 0;
	}
	return i == n;
}

// A number in single precision, as the format keeps its numbers: 1 when the
// whole text (blanks around it aside) is a decimal number whose value is
// finite in single precision (a value too small for it reads as the
// nearest one, 0 at the least), else 0 and out untouched.
static int wholeFloat( const std::string& text, float& out ) {
	if ( !isDecimalNumber( text ) ) return 0;
	float v = strtof( numberText( text ).c_str(), nullptr );
	if ( !isfinite( v ) ) return 0;
	out = v;
	return 1;
}

// What an integer's text is.
enum IntegerRead {
	intOutOfRange = -1, // an integer, beyond the range of the field
	intNone = 0,        // not an integer
	intRead = 1,        // an integer, read
};

// An integer of 64 bits: the whole text (blanks around it aside) in
// decimal, or in hexadecimal after "0x" when allowHex. Out is set only
// when it was read.
static IntegerRead wholeInteger( const std::string& text, int allowHex, long long& out ) {
	std::string s = numberText( text );
	if ( allowHex && s.size() > 2 && s[0] == '0' && s[1] == 'x' ) {
		if ( s.find_first_not_of( "0123456789abcdefABCDEF", 2 ) != std::string::npos ) return intNone;
		errno = 0;
		unsigned long long v = strtoull( s.c_str() + 2, nullptr, 16 );
		if ( errno == ERANGE || v > (unsigned long long)LLONG_MAX ) return intOutOfRange;
		out = (long long)v;
		return intRead;
	}
	size_t i = s.size() > 0 && ( s[0] == '+' || s[0] == '-' ) ? 1 : 0;
	if ( i == s.size() || s.find_first_not_of( "0123456789", i ) != std::string::npos ) return intNone;
	errno = 0;
	long long v = strtoll( s.c_str(), nullptr, 10 );
	if ( errno == ERANGE ) return intOutOfRange;
	out = v;
	return intRead;
}

// A 32-bit integer as the format's integers read: a hexadecimal value of
// up to 32 bits keeps its bits (0xffffffff reads as -1); a decimal one lies
// within the range of int.
static IntegerRead wholeInt( const std::string& text, int allowHex, int& out ) {
	long long v = 0;
	IntegerRead r = wholeInteger( text, allowHex, v );
	if ( r != intRead ) return r;
	std::string s = numberText( text );
	if ( allowHex && s.size() > 2 && s[0] == '0' && s[1] == 'x' ) {
		if ( v > 0xffffffffLL ) return intOutOfRange;
		out = (int)(unsigned)v;
		return intRead;
	}
	if ( v > INT_MAX || v < INT_MIN ) return intOutOfRange;
	out = (int)v;
	return intRead;
}

// A value as a message shows it: at most 40 characters, control
// characters as "?".
static std::string shownValue( const std::string& text ) {
	std::string s = trimmed( text );
	if ( s.size() > 40 ) s = s.substr( 0, 37 ) + "...";
	for ( char& c : s )
		if ( (unsigned char)c < 32 || c == 127 ) c = '?';
	return s;
}

// The pieces of a text between its commas: one more than the commas, empty
// pieces included.
static std::vector<std::string> commaFields( const std::string& text ) {
	std::vector<std::string> fields;
	size_t start = 0;
	for ( ;; ) {
		size_t comma = text.find( ',', start );
		fields.push_back(
		    text.substr( start, comma == std::string::npos ? std::string::npos : comma - start ) );
		if ( comma == std::string::npos ) return fields;
		start = comma + 1;
	}
}

namespace {

// The read position over the comment-free text and the steps that move it.
// Each step leaves what it recognised in `token`; a step that does not
// match leaves the empty token and the position where it was.
struct Lexer {
	std::string text;
	size_t pos = 0;
	size_t lastTokenStart = 0; // where the last parseGetToken began (its blanks included)
	size_t tokenAt = 0;        // where the text of the last token recognised begins
	std::string token;

	// Blanks (line feeds included), then a maximal run of non-blanks.
	int parseGetToken() {
		size_t p = pos;
		while ( p < text.size() && isBlank( text[p] ) )
			p++;
		size_t q = p;
		while ( q < text.size() && !isBlank( text[q] ) )
			q++;
		if ( q == p ) {
			token.clear();
			return 0;
		}
		lastTokenStart = pos;
		tokenAt = p;
		token.assign( text, p, q - p );
		pos = q;
		return 1;
	}

	void parseRewindToken() { pos = lastTokenStart; }

	// As parseGetToken, within the rest of the line: a value never comes
	// from the next line. At the end of the line the token is empty, the
	// position stays and the line is the token's line (for its message).
	int parseGetTokenOnLine() {
		size_t p = pos;
		while ( p < text.size() && text[p] != '\n' && isBlank( text[p] ) )
			p++;
		size_t q = p;
		while ( q < text.size() && !isBlank( text[q] ) )
			q++;
		tokenAt = p;
		if ( q == p ) {
			token.clear();
			return 0;
		}
		lastTokenStart = pos;
		token.assign( text, p, q - p );
		pos = q;
		return 1;
	}

	// The text from the position to the end of its line or to a "}" on it,
	// whichever comes first; the position does not move.
	std::string restOfLineBeforeClose() const {
		size_t end = text.find_first_of( "\n}", pos );
		return text.substr( pos, end == std::string::npos ? std::string::npos : end - pos );
	}

	// Within the rest of the line (which must end in a line feed): a text in
	// single or double quotes, else one blank-free word. The position stays
	// before the line feed.
	int parseGetString() {
		token.clear();
		size_t end = text.find( '\n', pos );
		if ( end == std::string::npos ) return 0;
		size_t p = pos;
		while ( p < end && isBlank( text[p] ) )
			p++;
		tokenAt = p; // an empty value is its own line's
		if ( p >= end ) return 0;
		char q = text[p];
		if ( q == '\'' || q == '"' ) {
			size_t close = text.find( q, p + 1 );
			if ( close != std::string::npos && close < end ) {
				token.assign( text, p + 1, close - p - 1 );
				tokenAt = p;
				pos = close + 1;
				return 1;
			}
		}
		size_t w = p;
		while ( w < end && !isBlank( text[w] ) )
			w++;
		token.assign( text, p, w - p );
		tokenAt = p;
		pos = w;
		return 1;
	}

	// The next non-empty line without "}" (its line feed included), or "}"
	// when one comes first; the text of a line holding a "}" is skipped up
	// to it (and kept in beforeClose).
	std::string beforeClose;
	int parseGetLineOrClose() {
		token.clear();
		beforeClose.clear();
		size_t lineStart = pos;
		for ( size_t p = pos; p < text.size(); p++ ) {
			char c = text[p];
			if ( c == '}' ) {
				beforeClose.assign( text, lineStart, p - lineStart );
				token = "}";
				tokenAt = p;
				pos = p + 1;
				return 1;
			}
			if ( c == '\n' ) {
				if ( p > lineStart ) {
					token.assign( text, lineStart, p + 1 - lineStart );
					tokenAt = lineStart;
					pos = p + 1;
					return 1;
				}
				lineStart = p + 1;
			}
		}
		return 0;
	}

	int parseSymbol() {
		token.clear();
		size_t p = pos;
		while ( p < text.size() && isBlank( text[p] ) )
			p++;
		if ( p >= text.size() || !isSymbolStart( text[p] ) ) return 0;
		size_t q = p + 1;
		while ( q < text.size() && isSymbolRest( text[q] ) )
			q++;
		token.assign( text, p, q - p );
		tokenAt = p;
		pos = q;
		return 1;
	}

	// Blanks, then one of the characters in ops; failing that, the last line
	// feed among the blanks. 1 when something was taken.
	int operatorAfterBlanks( const char* ops ) {
		token.clear();
		size_t p = pos, lastFeed = std::string::npos;
		while ( p < text.size() && isBlank( text[p] ) ) {
			if ( text[p] == '\n' ) lastFeed = p;
			p++;
		}
		if ( p < text.size() && text[p] != '\n' && strchr( ops, text[p] ) ) {
			token.assign( 1, text[p] );
			tokenAt = p;
			pos = p + 1;
			return 1;
		}
		if ( lastFeed != std::string::npos ) {
			token = "\n";
			tokenAt = lastFeed;
			pos = lastFeed + 1;
			return 1;
		}
		return 0;
	}

	int parseReactionOperator() { return operatorAfterBlanks( "+=}" ); }

	int parseExpressionSymbolOrOperator() {
		if ( operatorAfterBlanks( "=*+-/" ) ) return 1;
		return parseSymbol();
	}

	// The line of the last token recognised.
	int lineNumber() const {
		int line = 1;
		for ( size_t i = 0; i < tokenAt && i < text.size(); i++ )
			if ( text[i] == '\n' ) line++;
		return line;
	}
};

// The first experiment record read under a name, or null.
VekExperiment* experimentNamed( const std::string& name ) {
	for ( int i = 0; i < vekExperiments.count; i++ ) {
		const char* n = vekExperiments.items[i]->properties.getS( "name", nullptr );
		if ( n && name == n ) return vekExperiments.items[i];
	}
	return nullptr;
}

// A data group of "empirical_data" being gathered.
struct DataGroup {
	std::string exp, obs, dsc;
	int cnt = 0;
	int hasExp = 0, hasObs = 0, hasDsc = 0;
	void clear() { *this = DataGroup(); }
	int anyGiven() const { return hasExp || hasObs || hasDsc || cnt != 0; }
};

// ---------------------------------------------------------------- the state machine

class Reader {
  public:
	Reader( std::string text, ZHashTable& options, ChiScapeData& chiScape )
	    : projectOptions( options ), chiScape( chiScape ) {
		lx.text = std::move( text );
	}
	int run( int startState );

  private:
	Lexer lx;
	ZHashTable& projectOptions;
	ChiScapeData& chiScape; // where a "chiScape_data" block is read
	int state = psRoot;
	long long cellsUsed = 0;

	// Reactions being read.
	int reactionsRead = 0;
	std::string reactionText;
	std::vector<int> currentStateSpecies, previousStateSpecies;
	int hasPreviousState = 0, atLineStart = 1;
	std::vector<std::vector<std::pair<int, int>>> steps; // (species, -1 or +1) per step

	int listIndex = 0; // lines read in a kplus, kminus or kgroups block

	VekExperiment* experiment = nullptr;   // the experiment block being read
	VekExperiment* uiExperiment = nullptr; // the experiment of an experimentUI block
	std::vector<std::string> expressionTokens;
	DataGroup group;

	void fail( const char* fmt, ... ) __attribute__( ( format( printf, 2, 3 ) ) );
	void push( int s ) { parseStateStack.add( s ); }
	void pop() {
		if ( parseStateStack.count <= 0 ) {
			fail( "unbalanced \"}\"" );
			return;
		}
		state = parseStateStack.items[--parseStateStack.count];
	}
	int charge( long long cells ) {
		cellsUsed += cells;
		if ( cellsUsed > VEK_CELL_BUDGET ) {
			fail( "the project is too large to read" );
			return 0;
		}
		return 1;
	}
	// Cells one experiment record takes, its initial concentrations included.
	long long recordCells() {
		return (long long)sizeof( VekExperiment ) / 4 + (long long)vekModel.speciesCount() * 4;
	}
	// A number the format reads: 1 and its value, or the file fails naming
	// what was read (what: "duration", "the rate constant of step 2", ...).
	int readFloat( const std::string& text, const char* what, float& out ) {
		if ( wholeFloat( text, out ) ) return 1;
		fail( "the value \"%s\" of %s is not a finite number", shownValue( text ).c_str(), what );
		return 0;
	}
	int readInt( const std::string& text, int allowHex, const char* what, int& out ) {
		return integerRead( wholeInt( text, allowHex, out ), text, what );
	}
	// 1 for an integer read; otherwise the file fails naming the value.
	int integerRead( IntegerRead r, const std::string& text, const char* what ) {
		if ( r == intRead ) return 1;
		if ( r == intOutOfRange )
			fail( "the value \"%s\" of %s is out of range", shownValue( text ).c_str(), what );
		else
			fail( "the value \"%s\" of %s is not an integer", shownValue( text ).c_str(), what );
		return 0;
	}
	// The "=" of an entry, on the entry's line.
	int expectEquals() {
		lx.parseGetTokenOnLine();
		if ( lx.token != "=" ) {
			fail( "\"=\" expected" );
			return 0;
		}
		return 1;
	}
	// A line of a block of value lines, or its "}" (1 either way; 0 when the
	// block does not end). A value on the line of the "}" would go unread:
	// the file fails.
	int valueLineOrClose( const char* block ) {
		if ( !lx.parseGetLineOrClose() ) {
			fail( "%s does not end", block );
			return 0;
		}
		if ( lx.token == "}" && !trimmed( lx.beforeClose ).empty() ) {
			fail( "the text \"%s\" stands before \"}\" on its line", shownValue( lx.beforeClose ).c_str() );
			return 0;
		}
		return 1;
	}
	int speciesIndexOrNew( const std::string& name );
	void closeReactionState();
	void closeReactionLine();
	int finishReactions();
	VekExperiment* newExperimentRecord();
	int applyConcentrationLine( const std::string& line );
	int applyConstantLine( const std::string& line );
	int readDataBlock();
	void experimentEntry( std::string key );
	void uiStateEntry( std::string key );
	void uiExperimentEntry( std::string key );
	void fitEntry( std::string key );
	void chiScapeDataOffset();
	void step();
};

void Reader::fail( const char* fmt, ... ) {
	char msg[768];
	va_list args;
	va_start( args, fmt );
	vsnprintf( msg, sizeof( msg ), fmt, args );
	va_end( args );
	snprintf( parseErrorStr, sizeof( parseErrorStr ), "Error on line %d: %s", lx.lineNumber(), msg );
	state = psSyntaxError;
}

int Reader::speciesIndexOrNew( const std::string& name ) {
	int index = vekModel.speciesIndex( name.c_str() );
	if ( index >= 0 ) return index;
	index = vekModel.speciesCount();
	vekModel.species.putI( name.c_str(), index );
	return index;
}

// The state just read ends; with a state before it on the line, the two
// make a step, in which no species may stand on both sides.
void Reader::closeReactionState() {
	if ( hasPreviousState ) {
		std::vector<std::pair<int, int>> row;
		for ( int s : previousStateSpecies )
			row.push_back( { s, -1 } );
		for ( int s : currentStateSpecies ) {
			for ( auto& e : row ) {
				if ( e.first == s && e.second == -1 ) {
					std::string name;
					for ( int i = 0; i < vekModel.species.size; i++ ) {
						const char* k = vekModel.species.getKey( i );
						if ( k && vekModel.species.getI( k, -1 ) == s ) name = k;
					}
					fail( "species %s on both sides of a reaction step", name.c_str() );
					return;
				}
			}
			row.push_back( { s, +1 } );
		}
		steps.push_back( std::move( row ) );
	}
	previousStateSpecies = currentStateSpecies;
	hasPreviousState = 1;
	currentStateSpecies.clear();
}

void Reader::closeReactionLine() {
	hasPreviousState = 0;
	previousStateSpecies.clear();
	currentStateSpecies.clear();
	atLineStart = 1;
}

// The steps become the model's step matrix and rate lists.
int Reader::finishReactions() {
	int n = (int)steps.size(), s = vekModel.speciesCount();
	if ( !charge( (long long)n * ( s + 2 ) ) ) return 0;
	if ( n > 0 ) {
		vekModel.stepMatrix.alloc( n, s, zmatS32 );
		for ( int i = 0; i < n; i++ )
			for ( auto& e : steps[i] )
				vekModel.stepMatrix.putI( i, e.first, e.second );
		vekModel.forwardRates.alloc( n, 1, zmatF32 );
		vekModel.reverseRates.alloc( n, 1, zmatF32 );
	}
	vekModel.properties.putS( "reactionText", reactionText.c_str() );
	steps.clear();
	return 1;
}

VekExperiment* Reader::newExperimentRecord() {
	if ( !charge( recordCells() ) ) return nullptr;
	return new VekExperiment( vekModel );
}

// One line of an initial-concentrations block for the current mixing step.
int Reader::applyConcentrationLine( const std::string& line ) {
	static ZRegExp pattern( "(\\S+)\\s*=\\s*([^\\s,]+)" );
	if ( !pattern.test( line.c_str() ) ) {
		fail( "a line \"name = value\" expected" );
		return 0;
	}
	std::string name = pattern.get( 1 );
	if ( !trimmed( line.substr( 0, (size_t)pattern.getPos( 1 ) ) ).empty() ) {
		fail( "a line \"name = value\" expected" );
		return 0;
	}
	// The first value runs from its start to the first comma after it (or
	// the end of the line); further values follow the commas.
	size_t valueAt = (size_t)pattern.getPos( 2 );
	size_t comma = line.find( ',', valueAt );
	std::string value =
	    line.substr( valueAt, comma == std::string::npos ? std::string::npos : comma - valueAt );
	int m = experiment->mixstepCount;
	if ( m >= VEK_MAX_MIXSTEPS ) {
		fail( "more than %d mixing steps in experiment '%s'", VEK_MAX_MIXSTEPS,
		      experiment->properties.getS( "name", "" ) );
		return 0;
	}
	if ( name == "__duration" || name == "__dilution" || name == "__dispzoom" ) {
		// One value: the rest of the line (a zoom is read whole, then ignored).
		float v = 0;
		if ( !readFloat( line.substr( valueAt ), name.c_str(), v ) ) return 0;
		if ( name != "__dispzoom" )
			( name == "__duration" ? experiment->durations : experiment->dilutions )[m] = v;
		return 1;
	}
	int s = vekModel.speciesIndex( name.c_str() );
	if ( s < 0 || s >= experiment->initialConcentrations.rows ) {
		fail( "Reactant %s not found in experiment '%s'", name.c_str(),
		      experiment->properties.getS( "name", "" ) );
		return 0;
	}
	std::string what = "the initial concentration of " + name;
	float first = 0;
	if ( !readFloat( value, what.c_str(), first ) ) return 0;
	experiment->initialConcentrations.putF( s, m, first );

	// Further values, separated by commas, belong to the series experiments.
	if ( comma == std::string::npos ) return 1;
	std::vector<std::string> values = commaFields( line.substr( comma + 1 ) );
	int sameAsFirst = 0;
	for ( int k = 1; k <= (int)values.size(); k++ ) {
		if ( k >= VEK_MAX_SERIES_EXPERIMENTS ) {
			fail( "more than %d experiments in the series of experiment '%s'", VEK_MAX_SERIES_EXPERIMENTS,
			      experiment->properties.getS( "name", "" ) );
			return 0;
		}
		while ( experiment->series.count < k ) {
			if ( !charge( recordCells() ) ) return 0;
			experiment->addSeriesExperiment();
		}
		float v = 0;
		if ( !readFloat( values[k - 1], what.c_str(), v ) ) return 0;
		if ( v == first ) sameAsFirst = 1;
		experiment->series.items[k - 1]->initialConcentrations.putF( s, m, v );
	}
	experiment->seriesSpecies = s;
	if ( !sameAsFirst ) experiment->seriesMixstep = m;
	return 1;
}

// One line of an observables_constants block: a name, "=", the value, and
// the word "fit" when the constant is fitted; nothing else.
int Reader::applyConstantLine( const std::string& line ) {
	size_t eq = line.find( '=' );
	std::string name = eq == std::string::npos ? "" : trimmed( line.substr( 0, eq ) );
	if ( name.empty() || std::find_if( name.begin(), name.end(), isBlank ) != name.end() ) {
		fail( "a line \"name = value [fit]\" expected" );
		return 0;
	}
	// The value is the first word after "=", the rest what follows it.
	std::string after = line.substr( eq + 1 );
	size_t v0 = 0;
	while ( v0 < after.size() && isBlank( after[v0] ) )
		v0++;
	size_t v1 = v0;
	while ( v1 < after.size() && !isBlank( after[v1] ) )
		v1++;
	std::string value = after.substr( v0, v1 - v0 ), rest = trimmed( after.substr( v1 ) );
	int c = experiment->obsConstIndexByName.getI( name.c_str(), -1 );
	if ( c < 0 ) {
		trace( "WARNING: stray observable constant definition for '%s' in experiment '%s'\n", name.c_str(),
		       experiment->properties.getS( "name", "" ) );
		c = experiment->addObsConstant( name.c_str() );
		if ( c < 0 ) {
			fail( "more than %d observable constants in experiment '%s'", VEK_MAX_OBS_CONSTANTS,
			      experiment->properties.getS( "name", "" ) );
			return 0;
		}
	}
	float v = 0;
	if ( !readFloat( value, ( "the observable constant " + name ).c_str(), v ) ) return 0;
	if ( !rest.empty() && rest != "fit" ) {
		fail( "\"%s\" after the value of the observable constant %s is not \"fit\"",
		      shownValue( rest ).c_str(), name.c_str() );
		return 0;
	}
	experiment->obsConstValues[c] = v;
	experiment->obsConstFit[c] = rest == "fit" ? 1 : 0;
	return 1;
}

// The lines of a data block up to its "}", then the records of the group.
int Reader::readDataBlock() {
	VekExperiment* master = experimentNamed( group.exp );
	if ( !master ) {
		fail( "no experiment named '%s' for the data", group.exp.c_str() );
		return 0;
	}
	int n = 0;
	if ( group.obs.size() >= 2 && group.obs[0] == 'S' && wholeInt( group.obs.substr( 1 ), 1, n ) != intRead )
		n = 0;
	if ( n < 1 || n > VEK_MAX_OBSERVABLES ) {
		fail( "observable \"%s\" is not S1 to S%d", group.obs.c_str(), VEK_MAX_OBSERVABLES );
		return 0;
	}
	int members = 1 + master->series.count;
	if ( members > VEK_MAX_SERIES_EXPERIMENTS ) {
		fail( "more than %d experiments in the series of '%s'", VEK_MAX_SERIES_EXPERIMENTS,
		      group.exp.c_str() );
		return 0;
	}
	std::vector<std::vector<std::pair<float, float>>> points( members );
	int lines = 0;
	for ( ;; ) {
		if ( !valueLineOrClose( ( "the data block of '" + group.exp + "'" ).c_str() ) ) return 0;
		if ( lx.token == "}" ) break;
		std::vector<std::string> fields = commaFields( lx.token );
		if ( (int)fields.size() != 1 + members ) {
			fail( "a data line needs %d fields, not %d", 1 + members, (int)fields.size() );
			return 0;
		}
		if ( !charge( 2LL * members ) ) return 0;
		float t = 0;
		if ( !readFloat( fields[0], "a data time", t ) ) return 0;
		for ( int k = 0; k < members; k++ ) {
			std::string f = trimmed( fields[k + 1] );
			if ( f.compare( 0, 4, "null" ) == 0 ) continue;
			float v = 0;
			if ( !readFloat( f, "a data value", v ) ) return 0;
			points[k].push_back( { t, v } );
		}
		lines++;
	}
	if ( lines != group.cnt ) {
		fail( "%d data lines where \"cnt\" gives %d", lines, group.cnt );
		return 0;
	}
	for ( int k = 0; k < members; k++ ) {
		VekExperiment* e = k == 0 ? master : master->series.items[k - 1];
		VekDataRecord* r = new VekDataRecord;
		r->name = group.hasDsc ? group.dsc : "";
		int count = (int)points[k].size();
		if ( count > 0 ) {
			r->points.alloc( 2, count, zmatF32 );
			for ( int i = 0; i < count; i++ ) {
				r->points.putF( 0, i, points[k][i].first );
				r->points.putF( 1, i, points[k][i].second );
			}
		}
		delete e->data[n - 1];
		e->data[n - 1] = r;
	}
	group.clear();
	return 1;
}

void Reader::experimentEntry( std::string key ) {
	VekExperiment* e = experiment;
	if ( key == "}" ) {
		pop();
	} else if ( key == "initial_concentrations" ) {
		push( psExperiment );
		state = psInitialConcentrationStart;
	} else if ( key == "observables" ) {
		push( psExperiment );
		state = psObservablesStart;
	} else if ( key == "observables_constants" ) {
		push( psExperiment );
		state = psObservableConstantsStart;
	} else if ( key == "name" || key == "desc" || key == "mixstepSelected" || key == "mixstepDomain" ||
	            key == "duration" || key == "stepSize" || key == "stepAdaptive" || key == "stepUniform" ||
	            key == "stepsTarget" || key == "simErrAbs" || key == "simErrRel" || key == "dataSigma" ||
	            key == "normalizeFit" ) {
		if ( !expectEquals() ) return;
		lx.parseGetString();
		const std::string& v = lx.token;
		if ( key == "name" ) {
			e->properties.putS( "name", v.c_str() );
			if ( v == "(null)" ) fail( "an experiment named \"(null)\"" );
		} else if ( key == "desc" ) {
			if ( v != "(null)" )
				e->properties.putS( "desc", v.empty() ? "<Experiment description here>" : v.c_str() );
		} else if ( key == "mixstepSelected" ) {
			int i = 0;
			if ( readInt( v, 1, key.c_str(), i ) ) e->properties.putI( "mixstepSelected", i );
		} else if ( key == "mixstepDomain" ) {
			readInt( v, 1, key.c_str(), e->mixstepDomain );
		} else if ( key == "duration" ) {
			readFloat( v, key.c_str(), e->durations[0] );
		} else if ( key == "normalizeFit" ) {
			int i = 0;
			if ( readInt( v, 1, key.c_str(), i ) ) projectOptions.putI( "normalizeData", i );
		} else if ( key == "stepAdaptive" || key == "stepUniform" || key == "stepsTarget" ) {
			int ignored = 0;
			readInt( v, 1, key.c_str(), ignored ); // read whole, then ignored
		} else {
			float ignored = 0; // stepSize, simErrAbs, simErrRel, dataSigma
			readFloat( v, key.c_str(), ignored );
		}
	} else {
		fail( "unknown experiment entry \"%s\"", key.c_str() );
	}
}

void Reader::uiStateEntry( std::string key ) {
	VekModel& m = vekModel;
	char name[64];
	if ( key == "}" ) {
		pop();
	} else if ( key == "reactionPos" ) {
		int n = 0;
		float x = 0, y = 0;
		lx.parseGetTokenOnLine();
		if ( !readInt( lx.token, 1, "reactionPos", n ) ) return;
		lx.parseGetTokenOnLine();
		if ( !readFloat( lx.token, "reactionPos", x ) ) return;
		lx.parseGetTokenOnLine();
		if ( !readFloat( lx.token, "reactionPos", y ) ) return;
		snprintf( name, sizeof( name ), "react-%d-x", n );
		m.properties.putF( name, x );
		snprintf( name, sizeof( name ), "react-%d-y", n );
		m.properties.putF( name, y );
	} else if ( key == "reactantPos" ) {
		lx.parseGetTokenOnLine();
		int s = m.speciesIndex( lx.token.c_str() );
		if ( s < 0 ) s = 0;
		float x = 0, y = 0;
		lx.parseGetTokenOnLine();
		if ( !readFloat( lx.token, "reactantPos", x ) ) return;
		lx.parseGetTokenOnLine();
		if ( !readFloat( lx.token, "reactantPos", y ) ) return;
		snprintf( name, sizeof( name ), "%d-x", s );
		m.properties.putF( name, x );
		snprintf( name, sizeof( name ), "%d-y", s );
		m.properties.putF( name, y );
	} else if ( key == "transX" || key == "transY" ) {
		if ( !expectEquals() ) return;
		lx.parseGetTokenOnLine();
		float v = 0;
		if ( readFloat( lx.token, key.c_str(), v ) ) m.properties.putF( key.c_str(), v );
	} else if ( key == "displayFlowLarge" ) {
		if ( !expectEquals() ) return;
		lx.parseGetTokenOnLine();
		int ignored = 0;
		readInt( lx.token, 1, key.c_str(), ignored ); // read whole, then ignored
	} else if ( key == "displayFlowZUIs" || key == "visualizeModel" || key == "viewSinglePlot" ) {
		if ( !expectEquals() ) return;
		lx.parseGetTokenOnLine();
		int v = 0;
		if ( !readInt( lx.token, 1, key.c_str(), v ) ) return;
		m.properties.putI( key == "viewSinglePlot" ? "overlayAllExperiments" : key.c_str(), v );
	} else if ( key == "continuousSim" || key == "experimentSelected" ) {
		if ( !expectEquals() ) return;
		lx.parseGetTokenOnLine();
		int v = 0;
		if ( readInt( lx.token, 1, key.c_str(), v ) ) projectOptions.putI( key.c_str(), v );
	} else if ( key == "experimentUI" ) {
		lx.parseGetToken();
		if ( lx.token != "{" ) {
			fail( "\"{\" expected after experimentUI" );
			return;
		}
		push( psUIState );
		uiExperiment = nullptr;
		state = psUIStateExperiment;
	} else {
		fail( "unknown ui_state entry \"%s\"", key.c_str() );
	}
}

void Reader::uiExperimentEntry( std::string key ) {
	if ( key == "}" ) {
		pop();
		return;
	}
	if ( key == "exp" ) {
		if ( !expectEquals() ) return;
		lx.parseGetString();
		if ( uiExperiment ) return; // the first "exp" of the block selects
		uiExperiment = experimentNamed( lx.token );
		if ( !uiExperiment ) fail( "no experiment named '%s'", lx.token.c_str() );
		return;
	}
	if ( !uiExperiment ) {
		fail( "experimentUI entry \"%s\" before \"exp\"", key.c_str() );
		return;
	}
	ZHashTable& p = uiExperiment->properties;
	char name[64];
	if ( key == "expPlot" || key == "plotCombined" || key == "autoScalePlot" || key == "plotSimSteps" ) {
		if ( !expectEquals() ) return;
		lx.parseGetTokenOnLine();
		int v = 0;
		if ( readInt( lx.token, 1, key.c_str(), v ) ) p.putI( key.c_str(), v );
	} else if ( key == "plotScaleX" || key == "plotScaleY" || key == "plotY0" || key == "plotX0" ) {
		if ( !expectEquals() ) return;
		lx.parseGetTokenOnLine();
		float v = 0;
		if ( readFloat( lx.token, key.c_str(), v ) ) p.putF( key.c_str(), v );
	} else if ( key == "plotObservables" ) {
		if ( !expectEquals() ) return;
		for ( int o = 0; o < uiExperiment->observableCount; o++ ) {
			lx.parseGetTokenOnLine();
			if ( lx.token != "0" && lx.token != "1" ) {
				fail( "plotObservables takes 0 or 1 per observable" );
				return;
			}
			snprintf( name, sizeof( name ), "obs%d-plot", o );
			p.putI( name, lx.token == "1" );
		}
	} else if ( key == "obsColors" ) {
		if ( !expectEquals() ) return;
		for ( int o = 0; o < uiExperiment->observableCount; o++ ) {
			lx.parseGetTokenOnLine();
			int v = 0;
			if ( !readInt( lx.token, 1, "obsColors", v ) ) return;
			snprintf( name, sizeof( name ), "obs%d-color", o );
			p.putI( name, v );
		}
	} else {
		fail( "unknown experimentUI entry \"%s\"", key.c_str() );
	}
}

void Reader::fitEntry( std::string key ) {
	if ( key == "}" ) {
		pop();
		return;
	}
	if ( key != "chiscapeGridsteps" && key != "chiscapeSSETolerance" && key != "chiscapeMaxParamMult" &&
	     key != "chiscapeMinParamMult" ) {
		fail( "unknown fit entry \"%s\"", key.c_str() );
		return;
	}
	if ( !expectEquals() ) return;
	lx.parseGetString();
	const std::string& v = lx.token;
	if ( key == "chiscapeGridsteps" || key == "chiscapeMaxParamMult" ) {
		int i = 0;
		if ( readInt( v, 1, key.c_str(), i ) ) projectOptions.putI( key.c_str(), i );
		return;
	}
	float f = 0;
	if ( !readFloat( v, key.c_str(), f ) ) return;
	double value = (double)f;
	if ( key == "chiscapeSSETolerance" && value < 1.0 )
		value += 1.0; // given as the fraction above the best fit
	projectOptions.putD( key.c_str(), value );
}

void Reader::chiScapeDataOffset() {
	if ( !expectEquals() ) return;
	lx.parseGetTokenOnLine();
	// The offset is all the line holds up to its end or the block's "}".
	std::string value = lx.token + lx.restOfLineBeforeClose();
	long long offset = 0;
	if ( !integerRead( wholeInteger( value, 1, offset ), value, "dataOffset" ) ) return;
	// The rest of the entry's line is skipped. When that step meets the
	// block's "}" it has closed the block.
	int closed = lx.parseGetLineOrClose() && lx.token == "}";
	char path[1024];
	int len = sizeof( path );
	options.getS( "chiscapeFile", "", path, &len );
	if ( !textProjectLoadChiScapeAt( path, offset, chiScape ) ) {
		// A running ChiScape analysis is its driver's: it is neither read
		// into nor cleared.
		if ( &chiScape != &gChiScapeData || !chiscapeBusy() ) chiScape.clear();
		printf( "ERROR: failed to load chiscape data from file %s.  It may be binary incompatible.\n", path );
		fflush( stdout );
	}
	if ( closed ) pop();
}

// One state's work.
void Reader::step() {
	switch ( state ) {
	case psRoot:
		if ( !lx.parseGetToken() ) {
			state = psDone;
		} else if ( lx.token == "model" ) {
			push( psRoot );
			state = psModelStart;
		} else if ( lx.token == "experiment" ) {
			push( psRoot );
			state = psExperimentStart;
		} else if ( lx.token == "empirical_data" ) {
			push( psRoot );
			state = psEmpiricalDataStart;
		} else if ( lx.token == "ui_state" ) {
			push( psRoot );
			state = psUIStateStart;
		} else if ( lx.token == "chiScape_data" ) {
			push( psRoot );
			state = psChiScapeDataStart;
		} else {
			fail( "unknown block \"%s\"", lx.token.c_str() );
		}
		break;

	case psModelStart:
	case psKPlusStart:
	case psKMinusStart:
	case psKGroupsStart:
	case psFitStart:
	case psObservablesStart:
	case psObservableConstantsStart:
	case psEmpiricalDataStart:
	case psUIStateStart:
	case psChiScapeDataStart:
	case psReactionsStart:
		lx.parseGetToken();
		if ( lx.token != "{" ) {
			fail( "\"{\" expected" );
			break;
		}
		listIndex = 0;
		switch ( state ) {
		case psModelStart:
			state = psModel;
			break;
		case psKPlusStart:
			state = psKPlus;
			break;
		case psKMinusStart:
			state = psKMinus;
			break;
		case psKGroupsStart:
			state = psKGroups;
			break;
		case psFitStart:
			state = psFit;
			break;
		case psObservablesStart:
			state = psObservablesExpectingFirstSymbol;
			break;
		case psObservableConstantsStart:
			state = psObservableConstantsLines;
			break;
		case psEmpiricalDataStart:
			group.clear();
			state = psEmpiricalData;
			break;
		case psUIStateStart:
			state = psUIState;
			break;
		case psChiScapeDataStart:
			state = psChiScapeData;
			break;
		default:
			state = psReactionsSetup;
			break;
		}
		break;

	case psModel:
		lx.parseGetToken();
		if ( lx.token == "}" ) {
			pop();
		} else if ( lx.token == "reactions" ) {
			if ( reactionsRead ) {
				fail( "a second reactions block" );
				break;
			}
			push( psModel );
			state = psReactionsStart;
		} else if ( lx.token == "kplus" ) {
			push( psModel );
			state = psKPlusStart;
		} else if ( lx.token == "kminus" ) {
			push( psModel );
			state = psKMinusStart;
		} else if ( lx.token == "kgroups" ) {
			push( psModel );
			state = psKGroupsStart;
		} else if ( lx.token == "fit" ) {
			push( psModel );
			state = psFitStart;
		} else {
			fail( "unknown model entry \"%s\"", lx.token.c_str() );
		}
		break;

	case psReactionsStartStandalone:
		lx.text += "}";
		push( psDone );
		state = psReactionsSetup;
		break;

	case psReactionsSetup:
		reactionsRead = 1;
		reactionText.clear();
		steps.clear();
		closeReactionLine();
		state = psReactionExpectingSymbol;
		break;

	case psReactionExpectingSymbol:
		if ( !lx.parseSymbol() ) {
			fail( "a species name expected" );
			break;
		}
		if ( atLineStart && !reactionText.empty() ) reactionText += "\n";
		atLineStart = 0;
		reactionText += lx.token;
		currentStateSpecies.push_back( speciesIndexOrNew( lx.token ) );
		state = psReactionExpectingOperator;
		break;

	case psReactionExpectingOperator:
		if ( !lx.parseReactionOperator() ) {
			fail( "\"+\", \"=\" or the end of the line expected" );
			break;
		}
		if ( lx.token == "+" ) {
			reactionText += " + ";
			state = psReactionExpectingSymbol;
		} else if ( lx.token == "=" ) {
			closeReactionState();
			if ( state == psSyntaxError ) break;
			reactionText += " = ";
			state = psReactionExpectingSymbol;
		} else {
			closeReactionState();
			if ( state == psSyntaxError ) break;
			closeReactionLine();
			state = lx.token == "}" ? psReactionDone : psReactionExpectingSymbol;
		}
		break;

	case psReactionDone:
		if ( finishReactions() ) pop();
		break;

	case psKPlus:
	case psKMinus:
	case psKGroups:
		if ( !valueLineOrClose( "a rate constant block" ) ) break;
		if ( lx.token == "}" ) {
			pop();
			break;
		}
		// Every line reads whole; only those the steps number are kept.
		if ( state == psKGroups ) {
			int group = 0;
			if ( !readInt( lx.token, 0, "a rate constant group", group ) ) break;
			if ( listIndex < 2 * vekModel.stepCount() ) {
				int key = listIndex;
				vekModel.groups.bputI( &key, sizeof( key ), group );
			}
		} else {
			float rate = 0;
			if ( !readFloat( lx.token,
			                 state == psKPlus ? "a forward rate constant" : "a reverse rate constant",
			                 rate ) )
				break;
			ZMat& list = state == psKPlus ? vekModel.forwardRates : vekModel.reverseRates;
			if ( listIndex < vekModel.stepCount() ) list.putF( listIndex, 0, rate );
		}
		listIndex++;
		break;

	case psFit:
		lx.parseGetToken();
		fitEntry( lx.token );
		break;

	case psExperimentStart:
		lx.parseGetToken();
		if ( lx.token != "{" ) {
			fail( "\"{\" expected" );
			break;
		}
		experiment = newExperimentRecord();
		if ( !experiment ) break;
		vekExperiments.add( experiment );
		state = psExperiment;
		break;

	case psExperiment:
		lx.parseGetToken();
		experimentEntry( lx.token );
		break;

	case psInitialConcentrationStart:
		lx.parseGetToken();
		if ( lx.token != "{" ) {
			fail( "\"{\" expected" );
			break;
		}
		lx.parseGetToken();
		if ( lx.token == "mixstep" ) {
			lx.parseRewindToken();
			state = psMixStepStart;
		} else {
			if ( !lx.token.empty() ) lx.parseRewindToken();
			if ( experiment->mixstepCount < VEK_MAX_MIXSTEPS )
				experiment->dilutions[experiment->mixstepCount] = 1.0f;
			state = psInitialConcentrationLines;
		}
		break;

	case psInitialConcentrationLines:
		if ( !valueLineOrClose( "an initial concentrations block" ) ) {
			break;
		} else if ( lx.token == "}" ) {
			if ( experiment->mixstepCount >= VEK_MAX_MIXSTEPS ) {
				fail( "more than %d mixing steps", VEK_MAX_MIXSTEPS );
				break;
			}
			experiment->mixstepCount++;
			pop();
		} else {
			applyConcentrationLine( lx.token );
		}
		break;

	case psMixStepStart:
		lx.parseGetToken();
		if ( lx.token == "}" ) {
			pop();
		} else if ( lx.token == "mixstep" ) {
			lx.parseGetToken();
			if ( lx.token != "{" ) {
				fail( "\"{\" expected after mixstep" );
				break;
			}
			push( psMixStepStart );
			state = psInitialConcentrationLines;
		} else {
			fail( "\"mixstep\" expected" );
		}
		break;

	case psObservablesExpectingFirstSymbol:
		if ( !lx.parseSymbol() ) {
			lx.parseGetToken();
			if ( lx.token == "}" )
				pop();
			else
				fail( "an observable name expected" );
			break;
		}
		if ( experiment->observableCount >= VEK_MAX_OBSERVABLES ) {
			fail( "more than %d observables", VEK_MAX_OBSERVABLES );
			break;
		}
		experiment->observableCount++;
		expressionTokens.clear();
		state = psObservablesExpectingEquals;
		break;

	case psObservablesExpectingEquals:
		lx.parseExpressionSymbolOrOperator();
		if ( lx.token != "=" )
			fail( "\"=\" expected after the observable's name" );
		else
			state = psObservablesExpectingExpression;
		break;

	case psObservablesExpectingExpression: {
		if ( !lx.parseExpressionSymbolOrOperator() || lx.token == "=" ) {
			fail( "an observable expression holds an invalid token" );
			break;
		}
		if ( lx.token != "\n" ) {
			expressionTokens.push_back( lx.token );
			break;
		}
		// The whole expression: each token coded and the stack depth checked.
		int o = experiment->observableCount - 1, depth = 0, valid = 1;
		for ( auto& t : expressionTokens ) {
			int kind = experiment->addRPNCode( vekModel, o, t.c_str() );
			if ( kind == -2 ) {
				fail( "an observable expression reaches a limit (%d tokens, %d constants)",
				      VEK_MAX_RPN_TOKENS, VEK_MAX_OBS_CONSTANTS );
				return;
			}
			if ( kind == -1 ) {
				depth++;
			} else if ( kind == 1 && depth >= 2 ) {
				depth--;
			} else {
				valid = 0;
				break;
			}
		}
		if ( !valid || depth != 1 ) {
			fail( "invalid observable expression" );
			break;
		}
		std::string joined;
		for ( auto& t : expressionTokens )
			joined += ( joined.empty() ? "" : " " ) + t;
		char key[32];
		snprintf( key, sizeof( key ), "obs%d-expr", o );
		experiment->properties.putS( key, joined.c_str() );
		state = psObservablesExpectingFirstSymbol;
		break;
	}

	case psObservableConstantsLines:
		if ( !valueLineOrClose( "an observable constants block" ) )
			break;
		else if ( lx.token == "}" )
			pop();
		else
			applyConstantLine( lx.token );
		break;

	case psEmpiricalData:
		lx.parseGetToken();
		if ( lx.token == "}" ) {
			if ( group.anyGiven() ) {
				fail( "a data group without its data block" );
				break;
			}
			pop();
		} else if ( lx.token == "exp" || lx.token == "obs" || lx.token == "dsc" ) {
			std::string key = lx.token;
			if ( !expectEquals() ) break;
			lx.parseGetString();
			if ( key == "exp" ) {
				group.exp = lx.token;
				group.hasExp = 1;
			} else if ( key == "obs" ) {
				group.obs = lx.token;
				group.hasObs = 1;
			} else {
				group.dsc = lx.token;
				group.hasDsc = 1;
			}
		} else if ( lx.token == "cnt" ) {
			if ( !expectEquals() ) break;
			lx.parseGetTokenOnLine();
			readInt( lx.token, 1, "cnt", group.cnt );
		} else if ( lx.token == "data" ) {
			if ( !group.hasExp || !group.hasObs || group.cnt == 0 ) {
				fail( "\"data\" before \"exp\", \"obs\" and \"cnt\"" );
				break;
			}
			lx.parseGetToken();
			if ( lx.token != "{" ) {
				fail( "\"{\" expected after data" );
				break;
			}
			push( psEmpiricalData );
			state = psEmpiricalDataLines;
		} else {
			fail( "unknown empirical_data entry \"%s\"", lx.token.c_str() );
		}
		break;

	case psEmpiricalDataLines:
		if ( readDataBlock() ) pop();
		break;

	case psUIState:
		lx.parseGetToken();
		uiStateEntry( lx.token );
		break;

	case psUIStateExperiment:
		lx.parseGetToken();
		uiExperimentEntry( lx.token );
		break;

	case psChiScapeData:
		lx.parseGetToken();
		if ( lx.token == "dataOffset" )
			chiScapeDataOffset();
		else if ( lx.token == "count" )
			state = psDone;
		else if ( lx.token == "}" )
			pop();
		else
			fail( "unknown chiScape_data entry \"%s\"", lx.token.c_str() );
		break;

	default:
		fail( "internal state %d", state );
		break;
	}
}

int Reader::run( int startState ) {
	state = startState;
	if ( state != psRoot && state != psReactionsStartStandalone ) {
		fail( "no such start state" );
		state = psSyntaxError;
	}
	while ( state != psSyntaxError && state != psDone )
		step();
	if ( state == psSyntaxError ) {
		trace( "Syntax error\n%s\n", parseErrorStr );
		return 0;
	}
	return 1;
}

} // namespace

// ---------------------------------------------------------------- entry point

// Each line is cut before its last "//"; the lines are joined again with
// line feeds, the last one ending in one as well.
static std::string withoutComments( const char* text ) {
	std::string out;
	const char* line = text;
	for ( ;; ) {
		const char* end = strchr( line, '\n' );
		size_t len = end ? (size_t)( end - line ) : strlen( line );
		std::string l( line, len );
		size_t cut = l.rfind( "//" );
		if ( cut != std::string::npos ) l.resize( cut );
		out += l;
		out += '\n';
		if ( !end ) break;
		line = end + 1;
	}
	return out;
}

int parse( const char* text, KineticSystem& system, ZHashTable& projectOptions, int startState ) {
	return parse( text, system, projectOptions, startState, gChiScapeData );
}

int parse( const char* text, KineticSystem& system, ZHashTable& projectOptions, int startState,
           ChiScapeData& chiScape ) {
	vekModel.clear();
	vekExperiments.clear();
	parseStateStack.clear();
	parseErrorStr[0] = 0;

	int ok;
	{
		Reader reader( withoutComments( text ? text : "" ), projectOptions, chiScape );
		ok = reader.run( startState );
	}
	if ( ok ) {
		ZTLVec<VekExperiment*> list;
		for ( int i = 0; i < vekExperiments.count; i++ )
			list.add( vekExperiments.items[i] );
		// The records are tried on a scratch system of the same kind first,
		// so that a disagreement leaves the caller's system as it was.
		std::unique_ptr<KineticSystem> scratch( newScratchSystemLike( system ) );
		if ( !initKineticSystemFromModelAndExperiments( *scratch, vekModel, list ) ) {
			trace( "Syntax error\n%s\n", parseErrorStr );
			ok = 0;
		} else {
			ok = initKineticSystemFromModelAndExperiments( system, vekModel, list );
		}
	}
	vekExperiments.clear();
	vekModel.clear();
	parseStateStack.clear();
	return ok;
}

int textProjectReadText( FILE* file, std::string& text ) {
	text.clear();
	parseErrorStr[0] = 0;
	if ( !file || fseeko( file, 0, SEEK_SET ) != 0 ) return 0;
	static const std::string endLine = "end_text_segment";
	std::string line;
	int lines = 0, lineOpen = 0, afterReturn = 0;
	// A line that ends: the end line stops the reading (1), others join the text.
	auto lineEnds = [&]() {
		lineOpen = 0;
		if ( line == endLine ) return 1;
		if ( lines++ > 0 ) text += '\n';
		text += line;
		line.clear();
		return 0;
	};
	char buf[65536];
	size_t n;
	int ended = 0;
	while ( !ended && ( n = fread( buf, 1, sizeof( buf ), file ) ) > 0 ) {
		for ( size_t i = 0; i < n && !ended; i++ ) {
			char c = buf[i];
			if ( afterReturn ) {
				afterReturn = 0;
				if ( c == '\n' ) continue; // the line feed of a CR LF pair
			}
			if ( c == '\n' || c == '\r' ) {
				afterReturn = c == '\r';
				ended = lineEnds();
				continue;
			}
			if ( c == 0 ) {
				snprintf( parseErrorStr, sizeof( parseErrorStr ), "Error on line %d: a zero byte in the text",
				          lines + 1 );
				text.clear();
				return 0;
			}
			line += c;
			lineOpen = 1;
		}
	}
	if ( !ended && ferror( file ) ) {
		text.clear();
		return 0;
	}
	if ( !ended && lineOpen ) lineEnds();
	// Lines of nothing but blanks and comments hold no project: the file is
	// refused as an empty one is.
	std::string left = withoutComments( text.c_str() );
	if ( std::all_of( left.begin(), left.end(), isBlank ) ) {
		text.clear();
		return 0;
	}
	return 1;
}

// ---------------------------------------------------------------- ChiScape block

int textProjectLoadChiScapeAt( const char* path, long long offset ) {
	return textProjectLoadChiScapeAt( path, offset, gChiScapeData );
}

int textProjectLoadChiScapeAt( const char* path, long long offset, ChiScapeData& into ) {
	struct stat st;
	if ( !path || !*path || stat( path, &st ) != 0 || !S_ISREG( st.st_mode ) ) {
		trace( "ChiScape data: '%s' is not a regular file\n", path ? path : "" );
		return 0;
	}
	if ( offset < 0 || offset >= (long long)st.st_size ) {
		trace( "ChiScape data: offset %lld lies outside '%s' (%lld bytes)\n", offset, path,
		       (long long)st.st_size );
		return 0;
	}
	FILE* file = fopen( path, "rb" );
	if ( !file ) return 0;
	// The block reader checks every count against the bytes left; on 0 the
	// analysis is empty.
	int ok = fseeko( file, (off_t)offset, SEEK_SET ) == 0 && into.loadBinary( file );
	fclose( file );
	return ok;
}
