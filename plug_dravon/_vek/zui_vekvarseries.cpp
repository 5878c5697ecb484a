// zui_vekvarseries: ZUIVarSeries and its parser (see the header).
//
// The patterns are read by hand, not by a regular-expression engine: a
// typed text of any length is scanned once per form, without backtracking.
// N below is a number: [-+]?[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?
#include "zui_vekvarseries.h"

#include "wexutil.h"
#include "zmsg.h"
#include "ztrace.h"

#include <assert.h>
#include <ctype.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

static ZUIVarSeries zuiVarSeriesTemplate( "ZUIVarSeries", "ZUIVar" );

// =====================================================================
// PARSER
// =====================================================================

std::string varSeriesExactText( double v ) {
	char buf[64];
	snprintf( buf, sizeof( buf ), "%.15g", v );
	if ( strtod( buf, nullptr ) != v ) snprintf( buf, sizeof( buf ), "%.17g", v );
	return buf;
}

int varSeriesSameValue( double a, double b ) {
	return fabs( a - b ) <= 2.220446049250313e-16 * fmax( fabs( a ), fabs( b ) );
}

namespace {

bool isWhite( char c ) {
	return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

size_t skipWhite( const std::string& s, size_t at ) {
	while ( at < s.size() && isWhite( s[at] ) )
		at++;
	return at;
}

bool digitAt( const std::string& s, size_t at ) {
	return at < s.size() && isdigit( (unsigned char)s[at] );
}

// The end of the number N starting at `at`, and its value; npos when none starts there.
size_t readNumber( const std::string& s, size_t at, double& value ) {
	size_t p = at;
	if ( p < s.size() && ( s[p] == '-' || s[p] == '+' ) ) p++;
	size_t intStart = p;
	while ( digitAt( s, p ) )
		p++;
	size_t intDigits = p - intStart;
	if ( p < s.size() && s[p] == '.' && digitAt( s, p + 1 ) ) {
		p++;
		while ( digitAt( s, p ) )
			p++;
	} else if ( intDigits == 0 ) {
		return std::string::npos;
	}
	if ( p < s.size() && ( s[p] == 'e' || s[p] == 'E' ) ) {
		size_t q = p + 1;
		if ( q < s.size() && ( s[q] == '-' || s[q] == '+' ) ) q++;
		if ( digitAt( s, q ) ) {
			while ( digitAt( s, q ) )
				q++;
			p = q;
		}
	}
	value = strtod( s.substr( at, p - at ).c_str(), nullptr );
	return p;
}

// "@N\s*-\s*N\s*,\s*N\s*(exp)?" at `at` (which holds '@'); with closing,
// then "\s*]" as well. The end, or npos.
size_t readRange( const std::string& s, size_t at, bool closing, double& a, double& b, double& n,
                  int& isExp ) {
	if ( at >= s.size() || s[at] != '@' ) return std::string::npos;
	size_t p = readNumber( s, at + 1, a );
	if ( p == std::string::npos ) return p;
	p = skipWhite( s, p );
	if ( p >= s.size() || s[p] != '-' ) return std::string::npos;
	p = readNumber( s, skipWhite( s, p + 1 ), b );
	if ( p == std::string::npos ) return p;
	p = skipWhite( s, p );
	if ( p >= s.size() || s[p] != ',' ) return std::string::npos;
	p = readNumber( s, skipWhite( s, p + 1 ), n );
	if ( p == std::string::npos ) return p;
	p = skipWhite( s, p );
	isExp = s.compare( p, 3, "exp" ) == 0;
	if ( isExp ) p += 3;
	if ( closing ) {
		p = skipWhite( s, p );
		if ( p >= s.size() || s[p] != ']' ) return std::string::npos;
		p++;
	}
	return p;
}

// "\[\s*N\s*\]" somewhere in s.
bool findFixedValue( const std::string& s, double& v ) {
	for ( size_t at = s.find( '[' ); at != std::string::npos; at = s.find( '[', at + 1 ) ) {
		size_t p = readNumber( s, skipWhite( s, at + 1 ), v );
		if ( p == std::string::npos ) continue;
		p = skipWhite( s, p );
		if ( p < s.size() && s[p] == ']' ) return true;
	}
	return false;
}

// "\[(\s*N\s*,?\s*)+\]" somewhere in s.
bool findFixedList( const std::string& s ) {
	for ( size_t at = s.find( '[' ); at != std::string::npos; at = s.find( '[', at + 1 ) ) {
		size_t p = at + 1;
		int items = 0;
		for ( ;; ) {
			double v;
			size_t q = readNumber( s, skipWhite( s, p ), v );
			if ( q == std::string::npos ) break;
			items++;
			q = skipWhite( s, q );
			if ( q < s.size() && s[q] == ',' ) q++;
			p = skipWhite( s, q );
		}
		if ( items > 0 && p < s.size() && s[p] == ']' ) return true;
	}
	return false;
}

// "\[@N\s*-\s*N\s*,\s*N\s*(exp)?\s*]" somewhere in s.
bool findFixedRange( const std::string& s ) {
	for ( size_t at = s.find( "[@" ); at != std::string::npos; at = s.find( "[@", at + 1 ) ) {
		double a, b, n;
		int e;
		if ( readRange( s, at + 1, true, a, b, n, e ) != std::string::npos ) return true;
	}
	return false;
}

// "^\s*%N?\s*$" (held: "^\s*\[\s*%N?\s*\]\s*$") on the whole text.
bool readPurge( const std::string& s, bool held, double& v ) {
	size_t p = skipWhite( s, 0 );
	if ( held ) {
		if ( p >= s.size() || s[p] != '[' ) return false;
		p = skipWhite( s, p + 1 );
	}
	if ( p >= s.size() || s[p] != '%' ) return false;
	p++;
	v = 0;
	size_t q = readNumber( s, p, v );
	if ( q != std::string::npos ) p = q;
	p = skipWhite( s, p );
	if ( held ) {
		if ( p >= s.size() || s[p] != ']' ) return false;
		p = skipWhite( s, p + 1 );
	}
	return p == s.size();
}

struct Parser {
	const VarSeriesOptions& o;
	VarSeriesParse r;
	bool bad = false; // a value that is not finite, or an item that is no number

	explicit Parser( const VarSeriesOptions& options ) : o( options ) {}

	// v kept to the field's range; a value that is not finite spoils the parse.
	double keep( double v ) {
		if ( !std::isfinite( v ) ) bad = true;
		if ( o.hasLow ) v = std::max( v, o.low );
		if ( o.hasHigh ) v = std::min( v, o.high );
		return v;
	}
	void param( const std::string& key, double v ) { r.params.emplace_back( key, varSeriesExactText( v ) ); }
	void flag( const char* key ) { r.params.emplace_back( key, "1" ); }
	void single( double v ) {
		v = keep( v );
		r.values.assign( 1, v );
		param( "val0", v );
		r.seriesCount = 1;
	}

	// The range at s (which begins with '@'); false when it does not read.
	bool range( const std::string& s ) {
		double a, b, n;
		int e = 0;
		size_t at = std::string::npos;
		for ( size_t p = s.find( '@' ); p != std::string::npos; p = s.find( '@', p + 1 ) )
			if ( ( at = readRange( s, p, false, a, b, n, e ) ) != std::string::npos ) break;
		if ( at == std::string::npos ) return false;
		// The step count must be a whole count the experiment can hold.
		if ( !std::isfinite( n ) || n < 1 || n >= (double)INT_MAX + 1.0 ) return false;
		a = keep( a ), b = keep( b );
		r.form = r.isFixed ? VarSeriesParse::FIXED_RANGE : VarSeriesParse::RANGE;
		r.isEquilibrium = 1;
		r.start = a, r.end = b, r.steps = (int)n, r.isExp = e;
		r.values.assign( 2, a );
		flag( "isEquilibrium" );
		param( "val0", a );
		param( "val1", a );
		param( "start", a );
		param( "end", b );
		r.params.emplace_back( "steps", std::to_string( r.steps ) );
		r.params.emplace_back( "isExp", e ? "1" : "0" );
		r.seriesCount = 2;
		return true;
	}

	void list( const std::string& s ) {
		size_t at = 0;
		int n = 0;
		for ( ;; ) {
			size_t comma = s.find( ',', at );
			std::string item = s.substr( at, comma == std::string::npos ? std::string::npos : comma - at );
			// An item that is no finite number (empty, a word, "nan")
			// spoils the parse, as it would spoil a single value.
			double v = 0;
			if ( !readFiniteNumber( item.c_str(), &v ) ) bad = true;
			v = keep( v );
			bool repeated = false;
			if ( o.discardDuplicateValues )
				for ( double k : r.values )
					repeated = repeated || varSeriesSameValue( v, k );
			if ( repeated ) {
				r.dropped++;
			} else {
				param( "val" + std::to_string( n++ ), v );
				r.rebuilt += ( r.values.empty() ? "" : "," ) + varSeriesExactText( v );
				r.values.push_back( v );
			}
			if ( comma == std::string::npos ) break;
			at = comma + 1;
		}
		r.seriesCount = (int)r.values.size();
		if ( r.isFixed ) r.rebuilt = "[" + r.rebuilt + "]";
	}
};

} // namespace

VarSeriesParse varSeriesParse( const char* text, const VarSeriesOptions& options ) {
	Parser p( options );
	VarSeriesParse& r = p.r;
	std::string s = text ? text : "";
	size_t b = skipWhite( s, 0 ), e = s.size();
	while ( e > b && isWhite( s[e - 1] ) )
		e--;
	s = s.substr( b, e - b );

	bool done = false; // a purge or a fixed value was read
	bool skipBracket = false;
	if ( options.allowReagentPurge && s.find( '%' ) != std::string::npos ) {
		double v = 0;
		bool plain = readPurge( s, false, v );
		bool held = !plain && readPurge( s, true, v );
		if ( plain || held ) {
			r.form = VarSeriesParse::PURGE;
			r.isPurge = 1;
			r.holdPurge = held;
			p.flag( "isPurge" );
			if ( r.holdPurge ) p.flag( "holdPurge" );
			p.single( v );
			done = true;
		} else {
			skipBracket = true; // on to the range or list, unchanged
		}
	}
	std::string rest = s;
	if ( !done && !skipBracket && !s.empty() && s[0] == '[' ) {
		double v = 0;
		if ( findFixedValue( s, v ) ) {
			r.form = VarSeriesParse::FIXED_VALUE;
			r.isFixed = 1;
			p.flag( "isFixedConcentration" );
			p.single( v );
			done = true;
		} else if ( findFixedList( s ) || findFixedRange( s ) ) {
			r.form = VarSeriesParse::FIXED_LIST;
			r.isFixed = 1;
			p.flag( "isFixedConcentration" );
			// The items between the bracket and the last closing one.
			rest = s.substr( 1, s.rfind( ']' ) - 1 );
		} else {
			return r; // invalid
		}
	}
	if ( !done && !rest.empty() && rest[0] == '@' ) {
		if ( !p.range( rest ) ) return r; // invalid
		done = true;
	}
	if ( !done ) {
		p.list( rest );
		// One plain item that is no number is a value field's typing, not a
		// series: the plain field refuses it.
		r.notANumber = p.bad && !r.isFixed && rest.find( ',' ) == std::string::npos;
	}
	r.valid = !p.bad;
	return r;
}

// =====================================================================
// WIDGET
// =====================================================================

void ZUIVarSeries::factoryInit() {
	ZUIVar::factoryInit();
	if ( headChild ) {
		headChild->putI( "panelColor", 0 );
		headChild->putS( "style", "styleVekTwiddler" );
	}
}

// The editor's look while it edits (on) or shows a series (off).
void ZUIVarSeries::editorEditLook( int on ) {
	ZUI* ed = headChild;
	if ( !ed ) return;
	ed->dirty();
	if ( on ) {
		ed->putS( "panelColor", getS( "varPanelColorEditMode", "0xA0A0A0FF" ) );
		ed->putS( "panelFrame", getS( "varPanelFrameEditMode", "2" ) );
	} else {
		ed->putI( "panelColor", 0 );
		ed->putI( "panelFrame", 0 );
	}
}

// A message made from the stored text `key` (several split at ";" outside
// quotes); the last part is returned for the caller's keys, the earlier
// ones are queued as they stand. Null when the key is absent.
static std::vector<ZHashTable*> messagesFromStored( ZUI* z, const char* key ) {
	std::vector<ZHashTable*> out;
	if ( !z->has( key ) ) return out;
	std::string text = z->getS( key, "" );
	std::vector<std::string> parts = zMsgSplitParts( text );
	for ( const std::string& part : parts ) {
		ZHashTable* m = new ZHashTable;
		m->putEncoded( part.c_str() );
		out.push_back( m );
	}
	return out;
}

int ZUIVarSeries::showsSeries() {
	return getI( "setSeries" ) || getI( "uniqueCount" ) > 1 || getI( "isPurge" ) || getI( "isEquilibrium" ) ||
	       getI( "isFixedConcentration" );
}

int ZUIVarSeries::editCallback( ZHashTable* msg ) {
	VarSeriesOptions o;
	o.allowReagentPurge = getI( "allowReagentPurge" );
	o.discardDuplicateValues = getI( "discardDuplicateValues" );
	o.hasLow = has( "rangeLow" ), o.low = getD( "rangeLow" );
	o.hasHigh = has( "rangeHigh" ), o.high = getD( "rangeHigh" );
	VarSeriesParse r = varSeriesParse( msg->getS( "text", "" ), o );

	// A field holding one value refuses text that is no number as a plain
	// value field does, showing the value it held; a field showing a series
	// keeps it and shows "invalid".
	if ( r.notANumber && !showsSeries() ) return 0;
	ZUI* editor = ZUI::zuiFindByName( msg->getS( "fromZUI", "" ) );
	if ( !editor ) editor = headChild;
	if ( !r.valid ) {
		if ( editor ) {
			editor->putS( "text", "invalid" );
			editor->dirty();
		}
		return 1;
	}
	if ( r.dropped && editor ) {
		editor->putS( "text", r.rebuilt.c_str() );
		editor->dirty();
	}

	// The stored values, then the message carrying exactly them.
	for ( int i = 0;; i++ ) {
		std::string key = "val" + std::to_string( i );
		if ( i < (int)r.values.size() )
			putD( key.c_str(), r.values[i] );
		else if ( has( key.c_str() ) )
			ZHashTable::putS( key.c_str(), nullptr );
		else
			break;
	}
	std::vector<ZHashTable*> parts = messagesFromStored( this, "sendMsg" );
	if ( !parts.empty() ) {
		ZHashTable* last = parts.back();
		last->putI( "seriesCount", r.seriesCount );
		for ( auto& kv : r.params )
			last->putS( kv.first.c_str(), kv.second.c_str() );
		for ( ZHashTable* m : parts )
			zMsgQueue( m );
	}
	if ( has( "setSeries" ) ) ZHashTable::putS( "setSeries", nullptr );
	putI( "uniqueCount", r.seriesCount );
	putI( "isPurge", r.isPurge );
	putI( "holdPurge", r.holdPurge );
	putI( "isEquilibrium", r.isEquilibrium );
	putI( "isFixedConcentration", r.isFixed );
	return r.isPurge || r.isFixed || r.isEquilibrium || r.seriesCount > 1;
}

void ZUIVarSeries::setSeries( ZHashTable* msg ) {
	ZUI* ed = headChild;
	assert( ed && "headChild" );
	putI( "setSeries", 1 );
	ed->putS( "text", msg->getS( "text", "" ) );
	ed->putI( "hidden", 0 );
	ed->dirty();
	ed->putI( "layoutManual", 1 );
	ed->putS( "layoutManual_x", "0" );
	ed->putS( "layoutManual_y", "-3" );
	ed->putS( "layoutManual_w", "W" );
	ed->putS( "layoutManual_h", "H 6 +" );
	if ( has( "style" ) ) {
		ed->putS( "style", getS( "style", "" ) );
		ZHashTable sc;
		sc.putS( "type", "ZUIStyleChanged" );
		sc.putS( "which", getS( "style", "" ) );
		sc.putS( "toZUI", ed->name ? ed->name : "" );
		ed->handleMsg( &sc );
	}
	ed->putS( "textEditTextColor", getS( "varTextColorEditMode", "" ) );
	ed->putS( "textEditMarkColor", getS( "varTextEditMarkColor", "0xFF0000FF" ) );
	ed->putI( "panelColor", 0 );
	std::string self = name ? name : "";
	ed->putS( "sendMsg",
	          ( "type=ZUIVar_EditCallback toZUI='" + std::string( escapeQuotes( self.c_str(), 1 ) ) + "'" )
	              .c_str() );
	ed->putI( "acceptEditOnClickOutside", 1 );
}

void ZUIVarSeries::handleMsg( ZHashTable* msg ) {
	const char* type = msg->getS( "type", "" );
	const char* from = msg->getS( "fromZUI", "" );
	bool fromEditor = headChild && headChild->name && !strcmp( from, headChild->name );
	int used = 0;
	if ( !strcmp( type, "ZUIVar_EditCallback" ) && msg->has( "text" ) ) {
		used = editCallback( msg );
	} else if ( !strcmp( type, "ZUIVarSeries_SetSeries" ) && msg->has( "text" ) ) {
		setSeries( msg );
		used = 1;
	} else if ( !strcmp( type, "ZUITakeFocus" ) && headChild && showsSeries() ) {
		editorEditLook( 1 );
		headChild->handleMsg( msg );
		used = 1;
	} else if ( !strcmp( type, "ZUITextEditor_GainFocus" ) && fromEditor ) {
		editorEditLook( 1 );
		used = 1;
	} else if ( !strcmp( type, "ZUITextEditor_LostFocus" ) && fromEditor ) {
		editorEditLook( 0 );
		used = 1;
	}
	if ( used )
		msg->putS( "__used__", "1" );
	else
		ZUIVar::handleMsg( msg );
}
