// kineticbase_parse: the mechanism text parser and the reaction-table queries
// of KineticSystem.
//
// A mechanism is typed as lines of states joined by "=", species within a
// state joined by "+". Every step typed becomes a pair of reactions (2k as
// typed, 2k + 1 reversed); reagents are appended in order of first
// appearance. Two shorthands are expanded before the parse ({A = B}N, a
// chain; {X(i) = X(i+1)}(i=a,b) or {X}N, a repeated indexed step), and after
// it every reaction with a labelled species ("^") gets an unlabelled twin.
//
// The parser keeps its state in the file-level statics below and uses shared
// regular expressions, so parsing runs on the main thread only. The texts
// returned by the queries live in per-thread buffers sized to fit, valid
// until the next call of the same query on the same thread.
//
// Sections: parser state | tokens | parse | shorthands | twins | building |
// queries | rate pairing.
#include "kineticbase_system.h"

#include "kineticbase_util.h"
#include "zregexp.h"
#include "zstr.h"

#include <algorithm>
#include <assert.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

// =====================================================================
// PARSER STATE
// =====================================================================

static const char* parsePtr = "";  // the parse position in the text being parsed
static ZStr* parseToken = nullptr; // tokens read so far, the latest first
static std::string parseErrorText; // why the last parse was refused, when it says more than its result

static ZRegExp parseAnything( "^\\s*\\S+\\s*" );
static ZRegExp parseSymbolRegEx( "^\\s*([A-Za-z_.~$#:?][A-Za-z_0-9.~$#:?]*\\^?)" );
// Blanks, then a run of operator characters whose last character is captured.
static ZRegExp parseReactionOperatorRegEx( "^[ \t]*(?:[+=\n}]*([+=\n}]))?" );

// Releases the token list at exit (the expressions release themselves).
static struct ParseTokenRelease {
	~ParseTokenRelease() {
		zStrDelete( parseToken );
		parseToken = nullptr;
	}
} parseTokenRelease;

static const char* reservedWords[] = { "log",  "ln",   "pow",  "exp",   "VOLT",
                                       "TEMP", "PRES", "CONC", "SCONC", "DERIV" };
static const int reservedWordCount = (int)( sizeof( reservedWords ) / sizeof( reservedWords[0] ) );

// A text buffer of one thread that grows to fit what it is given.
struct KineticTextBuffer {
	char* text = nullptr;
	size_t capacity = 0;
	~KineticTextBuffer() { free( text ); }
	char* set( const std::string& s ) {
		if ( s.size() + 1 > capacity ) {
			char* grown = (char*)realloc( text, s.size() + 1 );
			assert( grown );
			text = grown;
			capacity = s.size() + 1;
		}
		memcpy( text, s.c_str(), s.size() + 1 );
		return text;
	}
};

// =====================================================================
// TOKENS
// =====================================================================

// Reads a species name at the parse position; the empty text when none.
static std::string parseReadSymbol() {
	std::string token;
	if ( parseSymbolRegEx.test( parsePtr ) ) {
		token.assign( parsePtr + parseSymbolRegEx.getPos( 1 ), (size_t)parseSymbolRegEx.getLen( 1 ) );
		parsePtr += parseSymbolRegEx.getPos( 0 ) + parseSymbolRegEx.getLen( 0 );
	}
	zStrPrependS( parseToken, token.c_str() );
	return token;
}

// Reads an operator at the parse position: the last character of the run of
// operator characters, 0 when the run is empty.
static char parseReadOperator() {
	char op = 0;
	if ( parseReactionOperatorRegEx.test( parsePtr ) ) {
		if ( parseReactionOperatorRegEx.getLen( 1 ) > 0 )
			op = parsePtr[parseReactionOperatorRegEx.getPos( 1 )];
		parsePtr += parseReactionOperatorRegEx.getPos( 0 ) + parseReactionOperatorRegEx.getLen( 0 );
	}
	char text[2] = { op, 0 };
	zStrPrependS( parseToken, text );
	return op;
}

int KineticSystem::parseIsEmpty() {
	return parseAnything.test( parsePtr ) ? 0 : 1;
}

int KineticSystem::isReservedWord( const char* text ) {
	if ( !text ) return 0;
	for ( int i = 0; i < reservedWordCount; i++ ) {
		if ( !strcmp( text, reservedWords[i] ) ) return 1;
	}
	return 0;
}

int KineticSystem::isReservedWord( const char* text, int len ) {
	if ( !text || len <= 0 ) return 0;
	for ( int i = 0; i < reservedWordCount; i++ ) {
		if ( (int)strlen( reservedWords[i] ) == len && !strncmp( text, reservedWords[i], (size_t)len ) )
			return 1;
	}
	return 0;
}

int KineticSystem::isSymbolChar( char c ) {
	if ( ( c >= 'A' && c <= 'Z' ) || ( c >= 'a' && c <= 'z' ) || ( c >= '0' && c <= '9' ) ) return 1;
	return c && strchr( "_.~$#:?^", c );
}

int KineticSystem::findValidSymbol( const char* text, const char*& start, const char*& end ) {
	start = end = nullptr;
	if ( !text ) return 0;
	const char* p = text;
	while ( *p ) {
		if ( !isSymbolChar( *p ) ) {
			p++;
			continue;
		}
		const char* first = p;
		while ( *p && isSymbolChar( *p ) )
			p++;
		if ( !isReservedWord( first, (int)( p - first ) ) ) {
			start = first;
			end = p - 1;
			return 1;
		}
	}
	return 0;
}

int KineticSystem::findValidSymbol( char* text, char*& start, char*& end ) {
	const char *s, *e;
	int found = findValidSymbol( (const char*)text, s, e );
	start = (char*)s;
	end = (char*)e;
	return found;
}

// =====================================================================
// PARSE
// =====================================================================

// The reagent index of name, appending the name when it is new.
static int reagentFindOrAdd( KineticSystem& sys, const std::string& name ) {
	int i = sys.reagentFindByName( name.c_str() );
	return i >= 0 ? i : sys.reagents.add( strdup( name.c_str() ) );
}

// 1 when both sides of the step (a, b) = (c, d) hold the same species
// (B2 = B2, A + B = B + A).
static int parseSameSides( const int* step ) {
	return ( step[0] == step[2] && step[1] == step[3] ) || ( step[0] == step[3] && step[1] == step[2] );
}

// Appends the step (a, b) = (c, d) as typed and its reverse. A step whose two
// sides are the same changes nothing, and its two rate constants would share
// one name-free key in the parameter table: it is refused (0) with a message.
static int parseAddStep( KineticSystem& sys, const int* step ) {
	if ( parseSameSides( step ) ) {
		std::string text;
		for ( int k = 0; k < 4; k++ ) {
			if ( step[k] < 0 ) continue;
			if ( k == 2 )
				text += " = ";
			else if ( k == 1 || ( k == 3 && step[2] >= 0 ) )
				text += " + ";
			text += sys.reagents.items[step[k]];
		}
		parseErrorText = "The step \"" + text + "\" has the same species on both sides and changes nothing";
		return 0;
	}
	sys.reactions.add( Reaction{ step[0], step[1], step[2], step[3], -1 } );
	sys.reactions.add( Reaction{ step[2], step[3], step[0], step[1], -1 } );
	return 1;
}

// The state machine over the (preprocessed) text. L collects the side being
// read; R is the step waiting for its products. A species is written into
// both at their write positions, so the products of one step are also the
// reactants of the next: A = B = P gives A = B, then B = P.
static int parseMechanism( KineticSystem& sys, const char* text, std::string& normalized ) {
	parsePtr = text;
	zStrDelete( parseToken );
	parseToken = nullptr;

	int L[4], R[4], wl = 0, wr = 0, count = 0;
	for ( ;; ) {
		// Reset at the start of every line.
		for ( int i = 0; i < 4; i++ )
			L[i] = R[i] = -1;
		wl = wr = count = 0;
		for ( int lineDone = 0; !lineDone; ) {
			// Expect a species.
			std::string name = parseReadSymbol();
			if ( name.empty() ) {
				if ( !sys.parseIsEmpty() ) return -1;
				if ( L[0] == -1 && R[0] == -1 ) return sys.reactions.count > 0 ? 1 : 0;
				return 0;
			}
			if ( KineticSystem::isReservedWord( name.c_str() ) ) return -1;
			normalized += name;
			int index = reagentFindOrAdd( sys, name );
			L[wl++] = index;
			R[wr++] = index;
			count++;

			// Expect an operator.
			switch ( parseReadOperator() ) {
			case '+':
				if ( count == 2 ) return -1; // at most two species per side
				normalized += " + ";
				break;
			case '=':
				normalized += " = ";
				if ( R[2] != -1 && !parseAddStep( sys, R ) ) return -1;
				memcpy( R, L, sizeof( R ) );
				for ( int i = 0; i < 4; i++ )
					L[i] = -1;
				wl = 0;
				wr = 2;
				count = 0;
				break;
			case '\n':
				normalized += "\n";
				if ( R[2] != -1 && !parseAddStep( sys, R ) ) return -1;
				lineDone = 1;
				break;
			case 0:
				if ( !sys.parseIsEmpty() ) return -1; // two names in a row, or a stray character
				if ( R[2] == -1 ) return 0;
				return parseAddStep( sys, R ) ? 1 : -1;
			default:
				return -1; // a closing brace
			}
		}
	}
}

int KineticSystem::reactionsAddByFullText( const char* text ) {
	if ( !text ) text = "";
	parseErrorText.clear();
	char* expanded = preprocessReactions( text );
	std::string normalized;
	int result = parseMechanism( *this, expanded ? expanded : text, normalized );
	free( expanded );
	parsePtr = "";
	if ( result == 1 ) properties.putS( "reactionText", normalized.c_str() );
	reactionsAddUnlabeled();
	return result;
}

const char* KineticSystem::reactionsParseError() {
	return parseErrorText.c_str();
}

// =====================================================================
// SHORTHANDS
// =====================================================================

static ZRegExp chainRegEx( "(?s)(.*)\\{\\s*(\\S+)\\s*=\\s*(\\S+)\\s*\\}(\\d+)(.*)" );
static ZRegExp repeatSimpleRegEx( "(.*)\\{(.+)\\}(\\d+)(.*)" );
static ZRegExp repeatIndexedRegEx( "(.*)\\{(.+)\\}\\(i=(\\d+),(\\d+)\\)(.*)" );

#define SHORTHAND_COUNT_MAX 1000 // repetitions a shorthand may expand to

// Group n of the last match of re, taken from the tested text whole (no
// length limit).
static std::string groupText( ZRegExp& re, int n ) {
	int pos = re.getPos( n );
	if ( pos < 0 ) return std::string();
	return std::string( re.lastText + pos, (size_t)re.getLen( n ) );
}

// A run of decimal digits as a number; runs too long for 18 digits read as
// a number far beyond any shorthand limit.
static long long groupNumber( ZRegExp& re, int n ) {
	std::string digits = groupText( re, n );
	size_t first = digits.find_first_not_of( '0' );
	if ( first == std::string::npos ) return 0;
	if ( digits.size() - first > 18 ) return 1000000000000000000LL;
	return atoll( digits.c_str() + first );
}

static char* dupText( const std::string& s ) {
	char* out = (char*)malloc( s.size() + 1 );
	assert( out );
	memcpy( out, s.c_str(), s.size() + 1 );
	return out;
}

char* KineticSystem::expandChainReaction( const char* text ) {
	if ( !text || !chainRegEx.test( text ) ) return nullptr;
	long long n = groupNumber( chainRegEx, 4 );
	if ( n > SHORTHAND_COUNT_MAX ) return nullptr;
	std::string from = groupText( chainRegEx, 2 ), to = groupText( chainRegEx, 3 );
	std::string out = groupText( chainRegEx, 1 ) + from + "=" + to;
	for ( long long i = 1; i < n; i++ )
		out += "=" + to + std::to_string( i );
	out += groupText( chainRegEx, 5 );
	properties.putI( "preprocessedLinkedReactionCount", (int)n );
	properties.putI( "preprocessedLinkedReactionStride", 1 );
	return dupText( out );
}

// body with every "(i)" replaced by i and every "(i+1)" by i + 1.
static std::string substituteIndex( const std::string& body, long long i ) {
	std::string out;
	for ( size_t k = 0; k < body.size(); ) {
		if ( !body.compare( k, 3, "(i)" ) ) {
			out += std::to_string( i );
			k += 3;
		} else if ( !body.compare( k, 5, "(i+1)" ) ) {
			out += std::to_string( i + 1 );
			k += 5;
		} else
			out += body[k++];
	}
	return out;
}

char* KineticSystem::expandRepeatedReaction( const char* text ) {
	if ( !text ) return nullptr;
	std::string copy = text;
	std::replace( copy.begin(), copy.end(), '\n', '@' );

	// The simple form {X}N is the indexed form over 1 .. N.
	if ( repeatSimpleRegEx.test( copy.c_str() ) ) {
		long long n = groupNumber( repeatSimpleRegEx, 3 );
		copy = groupText( repeatSimpleRegEx, 1 ) + "{" + groupText( repeatSimpleRegEx, 2 ) + "}" +
		       kineticFormat( "(i=1,%lld)", n ) + groupText( repeatSimpleRegEx, 4 );
	}
	if ( !repeatIndexedRegEx.test( copy.c_str() ) ) return nullptr;
	std::string body = groupText( repeatIndexedRegEx, 2 );
	long long i0 = groupNumber( repeatIndexedRegEx, 3 ), i1 = groupNumber( repeatIndexedRegEx, 4 );
	if ( body.find( "(i)" ) == std::string::npos || body.find( "(i+1)" ) == std::string::npos )
		return nullptr;
	if ( !( i0 < i1 ) || i1 - i0 > SHORTHAND_COUNT_MAX ) return nullptr;

	std::string out = groupText( repeatIndexedRegEx, 1 );
	for ( long long i = i0; i <= i1; i++ ) {
		if ( i > i0 ) out += "@";
		out += substituteIndex( body, i );
	}
	out += groupText( repeatIndexedRegEx, 5 );
	std::replace( out.begin(), out.end(), '@', '\n' );
	properties.putI( "preprocessedLinkedReactionCount", (int)( i1 - i0 + 1 ) );
	properties.putI( "preprocessedLinkedReactionStride", (int)std::count( body.begin(), body.end(), '=' ) );
	return dupText( out );
}

char* KineticSystem::preprocessReactions( const char* text ) {
	properties.putS( "preprocessedLinkedReactionCount", nullptr );
	properties.putS( "preprocessedLinkedReactionStride", nullptr );
	properties.putS( "preprocessReactionsInputText", nullptr );
	char* expanded = expandChainReaction( text );
	if ( !expanded ) expanded = expandRepeatedReaction( text );
	if ( expanded ) properties.putS( "preprocessReactionsInputText", text );
	return expanded;
}

// =====================================================================
// UNLABELLED TWINS
// =====================================================================

int KineticSystem::reactionsAddUnlabeled() {
	int added = 0, present = reactions.count;
	for ( int r = 0; r < present; r++ ) {
		if ( !strchr( reactionGetString( r ), '^' ) ) continue;
		int entries[4] = { reactions.items[r].in0, reactions.items[r].in1, reactions.items[r].out0,
		                   reactions.items[r].out1 };
		std::string names[4];
		for ( int k = 0; k < 4; k++ ) {
			if ( entries[k] < 0 ) continue;
			names[k] = reagents.items[entries[k]];
			if ( !names[k].empty() && names[k].back() == '^' ) names[k].pop_back();
			reagentFindOrAdd( *this, names[k] );
		}
		const char* n[4];
		for ( int k = 0; k < 4; k++ )
			n[k] = entries[k] < 0 ? nullptr : names[k].c_str();
		int twin = reactionAddByNames( n[0], n[1], n[2], n[3] );
		reactions.items[twin].labeled = r;
		added++;
	}
	return added;
}

// =====================================================================
// BUILDING THE TABLE DIRECTLY
// =====================================================================

int KineticSystem::reactionAddByNames( const char* in0, const char* in1, const char* out0,
                                       const char* out1 ) {
	int a = reagentFindByName( in0 ), b = reagentFindByName( in1 );
	int c = reagentFindByName( out0 ), d = reagentFindByName( out1 );
	return reactions.add( Reaction{ a, b, c, d, -1 } );
}

int KineticSystem::reactionAddByNamesTwoWay( const char* in0, const char* in1, const char* out0,
                                             const char* out1 ) {
	int forward = reactionAddByNames( in0, in1, out0, out1 );
	reactionAddByNames( out0, out1, in0, in1 );
	return forward;
}

// =====================================================================
// QUERIES
// =====================================================================

int KineticSystem::reagentFindByName( const char* name ) {
	if ( !name ) return -1;
	for ( int i = 0; i < reagents.count; i++ ) {
		if ( !strcmp( reagents.items[i], name ) ) return i;
	}
	return -1;
}

static Reaction& reactionAt( KineticSystem& sys, int reaction ) {
	assert( reaction >= 0 && reaction < sys.reactions.count );
	return sys.reactions.items[reaction];
}

int KineticSystem::reagentIsUsedByReaction( int reagent, int reaction ) {
	Reaction& r = reactionAt( *this, reaction );
	return r.in0 == reagent || r.in1 == reagent || r.out0 == reagent || r.out1 == reagent;
}

int KineticSystem::reactionGetReagents( int reaction, char** in0, char** in1, char** out0, char** out1 ) {
	Reaction& r = reactionAt( *this, reaction );
	int entries[4] = { r.in0, r.in1, r.out0, r.out1 };
	char** outs[4] = { in0, in1, out0, out1 };
	int delivered = 0;
	for ( int k = 0; k < 4; k++ ) {
		if ( !outs[k] ) continue;
		*outs[k] = entries[k] < 0 ? nullptr : reagents.items[entries[k]];
		if ( *outs[k] ) delivered++;
	}
	return delivered;
}

// 1 when {a, b} and {c, d} hold the same two entries in either order.
static int samePair( int a, int b, int c, int d ) {
	return ( a == c && b == d ) || ( a == d && b == c );
}

int KineticSystem::reactionGetFromReagents( const char* in0, const char* in1, const char* out0,
                                            const char* out1 ) {
	int a = reagentFindByName( in0 ), b = reagentFindByName( in1 );
	int c = reagentFindByName( out0 ), d = reagentFindByName( out1 );
	for ( int i = 0; i < reactions.count; i++ ) {
		Reaction& r = reactions.items[i];
		if ( samePair( r.in0, r.in1, a, b ) && samePair( r.out0, r.out1, c, d ) ) return i;
	}
	return -1;
}

int KineticSystem::reactionIspH( int reaction ) {
	Reaction& r = reactionAt( *this, reaction );
	auto isPH = [this]( int reagent ) { return reagent >= 0 && !strcmp( reagents.items[reagent], "pH" ); };
	if ( isPH( r.in0 ) || isPH( r.in1 ) ) return 1;
	if ( isPH( r.out0 ) || isPH( r.out1 ) ) return -1;
	return 0;
}

char* KineticSystem::reactionGetString( int reaction ) {
	static thread_local KineticTextBuffer buffer;
	Reaction& r = reactionAt( *this, reaction );
	std::string s;
	if ( r.in0 >= 0 ) s += reagents.items[r.in0];
	if ( r.in1 >= 0 ) s += std::string( " + " ) + reagents.items[r.in1];
	s += " = ";
	if ( r.out0 >= 0 ) s += reagents.items[r.out0];
	if ( r.out1 >= 0 ) s += std::string( " + " ) + reagents.items[r.out1];
	return buffer.set( s );
}

char* KineticSystem::reactionGetRateName( int reaction ) {
	static thread_local char buffer[32]; // "k", a sign and any int: always fits
	snprintf( buffer, sizeof( buffer ), "k%c%d", reaction % 2 ? '-' : '+', reaction / 2 + 1 );
	return buffer;
}

char* KineticSystem::reactionGetUniqueString( int reaction ) {
	static thread_local KineticTextBuffer buffer;
	Reaction& r = reactionAt( *this, reaction );
	std::vector<std::string> parts;
	int entries[4] = { r.in0, r.in1, r.out0, r.out1 };
	for ( int k = 0; k < 4; k++ ) {
		if ( entries[k] >= 0 )
			parts.push_back( kineticFormat( "%s%d", reagents.items[entries[k]], k < 2 ? -1 : 1 ) );
	}
	std::sort( parts.begin(), parts.end(), []( const std::string& a, const std::string& b ) {
		return strcmp( a.c_str(), b.c_str() ) < 0;
	} );
	std::string key;
	for ( const std::string& p : parts )
		key += p;
	return buffer.set( key );
}

// =====================================================================
// RATE PAIRING OF UNLABELLED TWINS
// =====================================================================

int KineticSystem::updateGroupAndRateValueForUnlabeledPairings() {
	std::vector<KineticParameterInfo*> rates;
	for ( int i = 0; i < paramInfo.count; i++ ) {
		KineticParameterInfo& p = paramInfo.items[i];
		if ( p.type == PI_REACTION_RATE && p.mixstep == 0 ) rates.push_back( &p );
	}
	assert( (int)rates.size() == reactions.count );

	int changed = 0, counter = 100;
	for ( int j = 0; j < reactions.count; j++ ) {
		int l = reactions.items[j].labeled;
		if ( l == -1 ) continue;
		assert( l >= 0 && l < reactions.count );
		KineticParameterInfo& twin = *rates[j];
		KineticParameterInfo& labelled = *rates[l];
		twin.value = labelled.value;
		int twinGroup = twin.group, labelledGroup = labelled.group;
		if ( labelled.group >= 1 && labelled.group <= 27 )
			twin.group = labelled.group;
		else {
			labelled.group = twin.group = counter++;
		}
		if ( twin.group != twinGroup || labelled.group != labelledGroup ) changed = 1;
	}
	return changed;
}
