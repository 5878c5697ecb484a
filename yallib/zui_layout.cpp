// zui_layout: layout passes. A container arranges its children with the
// manager its "layout" names (pack, the default; border; table); any widget
// without children reports its wish through layoutQueryNonContainer;
// children may stay out of the layout ("layoutIgnore"), place themselves by
// instructions ("layoutManual") or have their wish forced
// ("layout_forceW", "layout_forceH").
//
// Invariants kept here:
// - A manager returns one cell per laid-out child (neither hidden,
//   layoutManual nor layoutIgnore), in child order, allocated with new [];
//   with the query flag it returns none.
// - Any number of children may be packed; the instruction evaluator reads
//   description-file text, so a malformed instruction or an impossible
//   manager setting is traced and refused cleanly, never asserted.
// - A size or position changes (and its message is queued) only when the
//   value actually changes, so a stable layout sends nothing.
//
// Sections: INSTRUCTIONS, QUERY, LAYOUT, PACK, TABLE, BORDER.
#include "zui.h"

#include "ztmpstr.h"
#include "ztrace.h"

#include <assert.h>
#include <ctype.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

// =====================================================================
// INSTRUCTIONS
// =====================================================================

static float zuiLayoutRefuse( const char* text, const char* why, int* ok ) {
	trace( "ZUI: layout instruction '%s' refused: %s\n", text, why );
	if ( ok ) *ok = 0;
	return 0.f;
}

// Evaluates a postfix instruction: tokens are separated by spaces or tabs, numbers and the letters
// W, H, w, h push values, operators pop their operands and push the result, and the floored top
// value is returned. For example, "W 2 / w -" with W=100 and w=30 pushes 100 and 2, divides to 50,
// pushes 30 and subtracts to give 20.
float ZUI::layoutParseInstruction( const char* text, float W, float H, float w, float h, int* ok ) {
	// ok starts at 1, so only a refusal clears it; null text yields 0 and still counts as
	// accepted.
	if ( ok ) *ok = 1;
	if ( !text ) return 0.f;
	// The stack is fixed at 12 entries; a push beyond that is refused rather than written past the
	// array.
	enum { STACK = 12 };
	float stack[STACK];
	int top = 0;
	const char* p = text;
	while ( *p ) {
		while ( *p == ' ' || *p == '\t' )
			p++;
		if ( !*p ) break;
		const char* start = p;
		while ( *p && *p != ' ' && *p != '\t' )
			p++;
		std::string tok( start, (size_t)( p - start ) );
		// tok is never empty here, because leading blanks were skipped and *p was not the
		// terminator.
		char c = tok[0];
		// A lone "-" is the subtraction operator; a '-' counts as a sign only when a digit or '.'
		// follows it.
		int isNumber =
		    isdigit( (unsigned char)c ) || c == '.' ||
		    ( c == '-' && tok.size() > 1 && ( isdigit( (unsigned char)tok[1] ) || tok[1] == '.' ) );
		if ( isNumber ) {
			// scale stays 0 before the decimal point and then shrinks by a tenth per digit. For
			// "-1.25": v=1, '.' sets scale 1, '2' gives scale .1 and v 1.2, '5' gives scale .01
			// and v 1.25, and -1.25 is pushed.
			double v = 0, scale = 0;
			int negative = c == '-';
			for ( size_t i = negative ? 1 : 0; i < tok.size(); i++ ) {
				char d = tok[i];
				if ( d == '.' ) {
					if ( scale != 0 ) return zuiLayoutRefuse( text, "a second decimal point", ok );
					scale = 1;
				} else if ( isdigit( (unsigned char)d ) ) {
					if ( scale != 0 ) {
						scale *= 0.1;
						v += ( d - '0' ) * scale;
					} else {
						v = v * 10 + ( d - '0' );
					}
				} // other characters inside a number are skipped
			}
			if ( top >= STACK ) return zuiLayoutRefuse( text, "more than 12 values", ok );
			stack[top++] = (float)( negative ? -v : v );
			continue;
		}
		// Every token that is not a number must be one character; "Wx" and "++" are refused.
		if ( tok.size() != 1 ) return zuiLayoutRefuse( text, "unknown token", ok );
		if ( c == 'W' || c == 'H' || c == 'w' || c == 'h' ) {
			if ( top >= STACK ) return zuiLayoutRefuse( text, "more than 12 values", ok );
			stack[top++] = c == 'W' ? W : c == 'H' ? H : c == 'w' ? w : h;
			continue;
		}
		if ( c == '?' ) {
			if ( top < 3 ) return zuiLayoutRefuse( text, "too few values", ok );
			// The topmost value is the condition, so "5 7 1 ?" pushes 7 and "5 7 0 ?" pushes 5.
			float cc = stack[--top], b = stack[--top], a = stack[--top];
			stack[top++] = cc != 0 ? b : a;
			continue;
		}
		if ( !strchr( "+-*/<>^v", c ) ) return zuiLayoutRefuse( text, "unknown token", ok );
		if ( top < 2 ) return zuiLayoutRefuse( text, "too few values", ok );
		// b is the top value and a the one below it, so "10 4 -" gives 6 and "W 2 /" halves W; '^'
		// keeps the larger and 'v' the smaller.
		float b = stack[--top], a = stack[--top], r = 0;
		switch ( c ) {
		case '+':
			r = a + b;
			break;
		case '-':
			r = a - b;
			break;
		case '*':
			r = a * b;
			break;
		case '/':
			r = a / b;
			break;
		case '<':
			r = a < b ? 1.f : 0.f;
			break;
		case '>':
			r = a > b ? 1.f : 0.f;
			break;
		case '^':
			r = std::max( a, b );
			break;
		default: // 'v'
			r = std::min( a, b );
			break;
		}
		stack[top++] = r;
	}
	// Empty or blank text gives 0, and values left below the top are ignored. floorf rounds down,
	// so 20.7 becomes 20 and -0.5 becomes -1. A non-finite result, such as from a division by
	// zero, becomes 0.
	if ( !top ) return 0.f;
	float r = floorf( stack[top - 1] );
	return std::isfinite( r ) ? r : 0.f;
}

// =====================================================================
// QUERY
// =====================================================================

// The text of a key, or the empty text; copied so later conversions keep it.
static std::string zuiText( ZUI* z, const char* key ) {
	// getS receives "" as its default, and a null result also becomes "".
	const char* v = z->ZHashTable::getS( key, "" );
	return v ? v : "";
}

// 1 when the text holds the letter in either case.
static int zuiHasLetter( const std::string& text, char letter ) {
	// Callers pass the lowercase letter, so "WH" and "wh" both contain 'w' and 'h'.
	for ( char c : text )
		if ( tolower( (unsigned char)c ) == letter ) return 1;
	return 0;
}

// Reads one group of keys into the single layoutPropsRead struct and returns it. A group is reread
// when it was never read, when the widget's changes counter differs from the value at the last
// read, or when _layoutReuse is off. Fields of the other groups keep their earlier values.
const ZUILayoutProps& ZUI::layoutProps( int group ) {
	ZUILayoutProps& p = layoutPropsRead;
	if ( p.read[group] && p.changes[group] == changes && _layoutReuse ) return p;
	p.read[group] = 1;
	p.changes[group] = changes;
	if ( group == ZUI_LAYOUT_QUERY ) {
		const char* fw = ZHashTable::getS( "layout_forceW", nullptr );
		p.forceW = fw ? fw : "";
		const char* fh = ZHashTable::getS( "layout_forceH", nullptr );
		p.forceH = fh ? fh : "";
		p.scrollX = ZHashTable::getI( "permitScrollX", 0 );
		p.scrollY = ZHashTable::getI( "permitScrollY", 0 );
		const char* kind = ZHashTable::getS( "layout", "" );
		// Only "border" and "table" pick those managers; any other or missing value selects pack.
		p.kind = kind && !strcmp( kind, "border" ) ? 'b' : kind && !strcmp( kind, "table" ) ? 't' : 'p';
	} else if ( group == ZUI_LAYOUT_CONTAINER ) {
		p.padX = ZHashTable::getF( "layout_padX", 0 );
		p.padY = ZHashTable::getF( "layout_padY", 0 );
		p.indentL = ZHashTable::getF( "layout_indentL", 0 );
		p.indentT = ZHashTable::getF( "layout_indentT", 0 );
		p.indentR = ZHashTable::getF( "layout_indentR", 0 );
		p.indentB = ZHashTable::getF( "layout_indentB", 0 );
		std::string sideText = zuiText( this, "pack_side" );
		// Only the first letter counts, uppercased: "top" gives 'T', "right" gives 'R', and
		// anything other than R, T or B gives 'L'.
		p.side = sideText.empty() ? 'L' : (char)toupper( (unsigned char)sideText[0] );
		if ( p.side != 'R' && p.side != 'T' && p.side != 'B' ) p.side = 'L';
		p.fillLast = ZHashTable::getI( "pack_fillLast", 0 );
		p.fillOpposite = ZHashTable::getI( "pack_fillOpposite", 0 );
		p.wrapFlow = ZHashTable::getI( "pack_wrapFlow", 0 );
		std::string toMax = zuiText( this, "layout_sizeToMax" );
		p.toMaxW = zuiHasLetter( toMax, 'w' );
		p.toMaxH = zuiHasLetter( toMax, 'h' );
		p.cols = ZHashTable::getI( "table_cols", 0 );
		p.rows = ZHashTable::getI( "table_rows", 0 );
		p.colsEvenly = ZHashTable::getI( "table_colDistributeEvenly", 0 );
		p.rowsEvenly = ZHashTable::getI( "table_rowDistributeEvenly", 0 );
		p.colWeight1 = ZHashTable::getF( "table_colWeight1", 0 );
		// Cleared so that layoutColWeight reads the weights again, lazily, after the container
		// group has been reread.
		p.colWeights.clear();
	} else {
		p.calcHFromW = ZHashTable::getF( "table_calcHFromW", 0 );
		std::string fill = zuiText( this, "layout_cellFill" );
		p.fillW = zuiHasLetter( fill, 'w' );
		p.fillH = zuiHasLetter( fill, 'h' );
		p.align = zuiText( this, "layout_cellAlign" );
		p.borderSide = zuiText( this, "border_side" );
	}
	return p;
}

// Returns the weight of column k, counted from 0, from key table_colWeight{k+1}. With reuse on,
// the weights are cached in order, so asking for k=2 reads weights 1 to 3 if they are not yet
// held. A negative k gives 0.
float ZUI::layoutColWeight( int k ) {
	if ( k < 0 ) return 0;
	if ( !_layoutReuse ) return ZHashTable::getF( ZTmpStr( "table_colWeight%d", k + 1 ), 0 );
	layoutProps( ZUI_LAYOUT_CONTAINER ); // forgets the weights read before a change of the table
	std::vector<float>& weights = layoutPropsRead.colWeights;
	while ( (int)weights.size() <= k )
		weights.push_back( ZHashTable::getF( ZTmpStr( "table_colWeight%d", (int)weights.size() + 1 ), 0 ) );
	return weights[(size_t)k];
}

// This version returns no cells and writes neither size, so the zeros already set by layoutQuery
// stand as the wish.
ZUILayoutCell* ZUI::layoutQueryNonContainer( float, float, float, float, float&, float&, int ) {
	return nullptr;
}

// Sizes compared by their bits: an answer reused only for exactly the same ask.
static int zuiSameSize( float a, float b ) {
	// Comparing bits means 0 and -0 differ, while two identical NaN patterns match.
	return !memcmp( &a, &b, sizeof( a ) );
}

// Stores a float unless the key already holds exactly that value.
static void zuiKeepF( ZUI* z, const char* key, float v ) {
	// With reuse off, every call stores. With it on, a float record whose bytes already equal v is
	// left untouched.
	if ( !ZUI::_layoutReuse ) {
		z->ZHashTable::putF( key, v );
		return;
	}
	ZHashRecord* r = z->ZHashTable::lookup( key );
	if ( r && r->type == zhFLT && r->valLen == (int)sizeof( v ) && !memcmp( r->valBytes(), &v, sizeof( v ) ) )
		return;
	z->ZHashTable::putF( key, v );
}

// Stores a forced widget's wish ("_requestW", "_requestH") unless it holds it.
static void zuiKeepRequest( ZUI* z, float reqW, float reqH ) {
	// The last stored request is remembered together with the changes counter, so the same request
	// in the same state skips both lookups.
	ZUILayoutProps& p = z->layoutPropsRead;
	if ( ZUI::_layoutReuse && p.requestKept && p.requestChanges == z->changes &&
	     zuiSameSize( p.requestW, reqW ) && zuiSameSize( p.requestH, reqH ) )
		return;
	zuiKeepF( z, "_requestW", reqW );
	zuiKeepF( z, "_requestH", reqH );
	p.requestKept = 1;
	p.requestChanges = z->changes;
	p.requestW = reqW, p.requestH = reqH;
}

// Measures this widget for a space of maxW x maxH, given a parent of parentW x parentH. It applies
// forced sizes, indents and scroll ranges, and returns the manager's cells when query is 0. Query
// answers within one pass are cached in the layoutWishes ring.
ZUILayoutCell* ZUI::layoutQuery( float& outW, float& outH, int query, float maxW, float maxH, float parentW,
                                 float parentH, float* wishW, float* wishH ) {
	// Within one pass a widget's answer depends only on the ask, on its own
	// size (its children's parent size) and on its subtree, whose sizes only
	// its own layout() changes, after every ask of it in the pass. The same
	// ask again gets the same answer and makes the same stores, without
	// measuring the subtree anew.
	int reuse = query && _layoutReuse && layoutPassNumber;
	if ( reuse )
		for ( const ZUILayoutWish& m : layoutWishes ) {
			if ( m.pass != layoutPassNumber || !zuiSameSize( m.maxW, maxW ) || !zuiSameSize( m.maxH, maxH ) ||
			     !zuiSameSize( m.parentW, parentW ) || !zuiSameSize( m.parentH, parentH ) ||
			     !zuiSameSize( m.w, w ) || !zuiSameSize( m.h, h ) )
				continue;
			// A hit replays the stores the first measurement made, so the stored keys and the
			// scroll position end up as a fresh measurement would leave them. It returns no cells,
			// as a query does.
			if ( m.forced ) zuiKeepRequest( this, m.reqW, m.reqH );
			if ( m.scrollY ) {
				zuiKeepF( this, "maxScrollY", m.rangeY );
				if ( m.rangeY <= 0 ) scrollY = ZHashTable::getF( "scrollYHome", 0 );
			}
			if ( m.scrollX ) {
				zuiKeepF( this, "maxScrollX", m.rangeX );
				if ( m.rangeX <= 0 ) scrollX = ZHashTable::getF( "scrollXHome", 0 );
			}
			outW = m.outW, outH = m.outH;
			if ( wishW ) *wishW = m.wishW;
			if ( wishH ) *wishH = m.wishH;
			return nullptr;
		}
	// m records the ask (pass, maxima, parent size and own size); the answer is added below.
	ZUILayoutWish m = {};
	m.pass = layoutPassNumber;
	m.maxW = maxW, m.maxH = maxH, m.parentW = parentW, m.parentH = parentH, m.w = w, m.h = h;

	const ZUILayoutProps& props = layoutProps( ZUI_LAYOUT_QUERY );
	const std::string& forceW = props.forceW;
	const std::string& forceH = props.forceH;
	// Asked for its wish, a container with children wishes room for its
	// indents around what its children wish (its own layout, not a query,
	// is handed the room inside them): without it the indents would cut
	// into the children's room.
	float indentW = 0, indentH = 0;
	// Indents are added only when a container with children answers a query; its own layout pass
	// subtracts them in layout() itself.
	if ( query && container && headChild ) {
		const ZUILayoutProps& inner = layoutProps( ZUI_LAYOUT_CONTAINER );
		indentW = inner.indentL + inner.indentR, indentH = inner.indentT + inner.indentB;
	}
	auto measure = [&]( float mw, float mh, float& ow, float& oh, int q ) {
		// With maxW 100 and indents of 5 on each side, the children are offered 90. If they wish
		// 80, the answer is 90. The offered room never drops below 0.
		ZUILayoutCell* c = layoutDispatch( std::max( 0.f, mw - indentW ), std::max( 0.f, mh - indentH ),
		                                   parentW, parentH, ow, oh, q );
		ow += indentW, oh += indentH;
		return c;
	};
	float reqW = 0, reqH = 0;
	// On a query, the unforced wish is measured and stored as _requestW/_requestH. A layout call
	// reads those stored values back, so it depends on an earlier query. Instructions then see W,H
	// as the parent size and w,h as that request.
	if ( !forceW.empty() || !forceH.empty() ) {
		if ( query ) {
			ZUILayoutCell* cells = measure( maxW, maxH, reqW, reqH, 1 );
			assert( cells == 0 );
			zuiKeepRequest( this, reqW, reqH );
			m.forced = 1, m.reqW = reqW, m.reqH = reqH;
		} else {
			reqW = ZHashTable::getF( "_requestW", 0 );
			reqH = ZHashTable::getF( "_requestH", 0 );
		}
		// The forced value also caps what the children are offered: forceW "W 2 /" with a parent
		// 300 wide limits maxW to 150.
		if ( !forceW.empty() ) maxW = layoutParseInstruction( forceW.c_str(), parentW, parentH, reqW, reqH );
		if ( !forceH.empty() ) maxH = layoutParseInstruction( forceH.c_str(), parentW, parentH, reqW, reqH );
	}
	int scrollXOk = props.scrollX, scrollYOk = props.scrollY;
	// A panel that scrolls horizontally offers its children at least 10000 in width, so they are
	// not squeezed along the scrolled axis.
	if ( scrollXOk ) maxW = std::max( maxW, 10000.f );

	outW = outH = 0;
	ZUILayoutCell* cells = measure( maxW, maxH, outW, outH, query );
	// A forced dimension replaces whatever the children measured; with the example above, outW
	// becomes 150 whatever the children wish.
	if ( !forceW.empty() ) outW = layoutParseInstruction( forceW.c_str(), parentW, parentH, reqW, reqH );
	if ( !forceH.empty() ) outH = layoutParseInstruction( forceH.c_str(), parentW, parentH, reqW, reqH );
	if ( wishW ) *wishW = outW;
	if ( wishH ) *wishH = outH;
	m.wishW = outW, m.wishH = outH;

	// n counts the children that canLayout, which should match the number of cells the manager
	// returned.
	if ( cells ) {
		int n = 0;
		for ( ZUI* c = headChild; c; c = c->nextSibling )
			n += c->canLayout();
		// A panel that scrolls keeps its children's cells whole along the
		// scrolled axis: a cell cut to the panel would shift its child over
		// the next one (the child keeps its wished size and is aligned in
		// the shorter cell).
		for ( int i = 0; i < n; i++ ) {
			if ( !scrollXOk ) cells[i].w = std::min( cells[i].w, maxW );
			if ( !scrollYOk ) cells[i].h = std::min( cells[i].h, maxH );
		}
	}
	// The final answer never exceeds the room offered, even when the children wish more.
	outW = std::min( outW, maxW );
	outH = std::min( outH, maxH );

	if ( scrollYOk ) {
		// With reqH 500, outH 200 and parentH 300, the range is max(300, -100) = 300. reqH stays 0
		// for an unforced widget, so there only the second term can be positive. A range of 0 or
		// less sends the scroll back to scrollYHome.
		float range = std::max( reqH - outH, outH - parentH );
		zuiKeepF( this, "maxScrollY", range );
		if ( range <= 0 ) scrollY = ZHashTable::getF( "scrollYHome", 0 );
		m.scrollY = 1, m.rangeY = range;
	}
	if ( scrollXOk ) {
		float range = std::max( reqW - outW, outW - parentW );
		zuiKeepF( this, "maxScrollX", range );
		if ( range <= 0 ) scrollX = ZHashTable::getF( "scrollXHome", 0 );
		m.scrollX = 1, m.rangeX = range;
	}
	// Answers fill the ring of LAYOUT_WISHES entries in turn, and the oldest entry is overwritten
	// first.
	if ( reuse ) {
		m.outW = outW, m.outH = outH;
		layoutWishes[layoutWishNext] = m;
		layoutWishNext = ( layoutWishNext + 1 ) % LAYOUT_WISHES;
	}
	return cells;
}

ZUILayoutCell* ZUI::layoutDispatch( float maxW, float maxH, float parentW, float parentH, float& outW,
                                    float& outH, int query ) {
	// Widgets that are not containers, and containers without children, answer through
	// layoutQueryNonContainer; every other outW and outH starts from 0.
	if ( !container || !headChild )
		return layoutQueryNonContainer( maxW, maxH, parentW, parentH, outW, outH, query );
	outW = outH = 0;
	char kind = layoutProps( ZUI_LAYOUT_QUERY ).kind;
	if ( kind == 'b' ) return layoutBorder( maxW, maxH, outW, outH, query );
	if ( kind == 't' ) return layoutTable( maxW, maxH, outW, outH, query );
	return layoutPack( maxW, maxH, outW, outH, query );
}

// =====================================================================
// LAYOUT
// =====================================================================

// The offsets of a child of size cw x ch in a cell of size w x h by its alignment.
static void zuiAlign( const std::string& alignText, float slackX, float slackY, float& ox, float& oy ) {
	// slackX and slackY are the cell size minus the child size. The y offset counts up from the
	// cell's bottom, so "n" puts the child at oy = slackY and "s" at 0. With a slack of 20 x 10,
	// "c" gives offsets of 10 and 5.
	std::string a;
	for ( char c : alignText )
		a += (char)tolower( (unsigned char)c );
	ox = 0, oy = slackY; // "nw" and anything unknown
	if ( a == "n" )
		ox = slackX / 2, oy = slackY;
	else if ( a == "w" )
		ox = 0, oy = slackY / 2;
	else if ( a == "sw" )
		ox = 0, oy = 0;
	else if ( a == "s" )
		ox = slackX / 2, oy = 0;
	else if ( a == "se" )
		ox = slackX, oy = 0;
	else if ( a == "e" )
		ox = slackX, oy = slackY / 2;
	else if ( a == "ne" )
		ox = slackX, oy = slackY;
	else if ( a == "c" )
		ox = slackX / 2, oy = slackY / 2;
}

// Reuse is on by default, and a pass number of 0 means no layout pass is running.
int ZUI::_layoutReuse = 1;
int ZUI::layoutPassNumber = 0;
int ZUI::layoutDepth = 0;

namespace {
// Numbers the outermost layout() call as a pass of its own.
struct ZUILayoutPass {
	ZUILayoutPass() {
		// Only the outermost layout() starts a pass, and nested calls share its number. The
		// counter wraps from INT_MAX to 1, never to 0, because 0 means no pass.
		if ( ZUI::layoutDepth++ == 0 ) {
			static int passes = 0;
			passes = passes == INT_MAX ? 1 : passes + 1;
			ZUI::layoutPassNumber = passes;
		}
	}
	~ZUILayoutPass() {
		// The number drops back to 0 when the outermost layout() returns, so queries made outside
		// a pass are never answered from the cache.
		if ( --ZUI::layoutDepth == 0 ) ZUI::layoutPassNumber = 0;
	}
	ZUILayoutPass( const ZUILayoutPass& ) = delete;
	ZUILayoutPass& operator=( const ZUILayoutPass& ) = delete;
};
} // namespace

// Sizes and places every child inside a W x H area and lays out each child's own subtree.
// Positions are offset by the left and bottom indents.
void ZUI::layout( float W, float H ) {
	// A widget without children has nothing to arrange and is only marked dirty.
	if ( !headChild ) { // nothing to arrange
		dirty( 0, 0, 0, 0 );
		return;
	}
	ZUILayoutPass pass;
	const ZUILayoutProps& props = layoutProps( ZUI_LAYOUT_CONTAINER );
	float iL = props.indentL, iT = props.indentT, iR = props.indentR, iB = props.indentB;
	// Wp x Hp is the room inside the indents. pw and ph are the parent's size, or this widget's
	// own size when it has no parent.
	float Wp = W - iL - iR, Hp = H - iT - iB;
	float pw = parent ? parent->w : w, ph = parent ? parent->h : h;
	ZUILayoutCell* cells = nullptr;
	if ( container && headChild ) {
		float qw, qh;
		// A query with query 0 returns the cells array that this function owns and deletes at the
		// end.
		cells = layoutQuery( qw, qh, 0, Wp, Hp, pw, ph );
	}
	// In a panel that scrolls vertically, a child keeps its wished height even when that is taller
	// than its cell.
	int scrollYOk = layoutProps( ZUI_LAYOUT_QUERY ).scrollY;
	int ci = 0;
	for ( ZUI* c = headChild; c; c = c->nextSibling ) {
		// The size instructions are evaluated first (w,h are the inner size), so the position
		// instructions can use the child's size as w,h. For example, x "W w -" with Wp 200 and cw
		// 50 gives 150.
		if ( c->layoutManual ) {
			std::string mw = zuiText( c, "layoutManual_w" ), mh = zuiText( c, "layoutManual_h" );
			std::string mx = zuiText( c, "layoutManual_x" ), my = zuiText( c, "layoutManual_y" );
			float cw = layoutParseInstruction( mw.c_str(), Wp, Hp, Wp, Hp );
			float ch = layoutParseInstruction( mh.c_str(), Wp, Hp, Wp, Hp );
			c->x = layoutParseInstruction( mx.c_str(), Wp, Hp, cw, ch );
			c->y = layoutParseInstruction( my.c_str(), Wp, Hp, cw, ch );
			c->resize( cw, ch, 0 );
			c->layout( cw, ch );
		} else if ( c->hidden || c->layoutIgnore ) {
			// keeps its position and size
		} else if ( cells ) {
			// ci advances only for laid-out children, matching the manager's one-cell-per-child
			// order.
			ZUILayoutCell& cell = cells[ci++];
			// The child starts from its wished size, takes the cell's size along any filled axis,
			// and is then capped to the cell's width.
			float cw = cell.reqW, ch = cell.reqH;
			const ZUILayoutProps& cp = c->layoutProps( ZUI_LAYOUT_CELL );
			if ( cp.fillW ) cw = cell.w;
			if ( cp.fillH ) ch = cell.h;
			cw = std::min( cw, cell.w );
			if ( !scrollYOk ) ch = std::min( ch, cell.h );
			c->resize( cw, ch, 0 );
			// The child is resized before its own layout so its children see the new size, then
			// aligned by its slack in the cell and moved by the left and bottom indents.
			c->layout( cw, ch );
			float ox, oy;
			zuiAlign( c->layoutProps( ZUI_LAYOUT_CELL ).align, cell.w - cw, cell.h - ch, ox, oy );
			c->move( cell.x + iL + ox, cell.y + iB + oy );
		} else {
			// a child of a widget that is no container: its own subtree still lays out
			c->layout( c->w, c->h );
		}
		// Every child, including ignored and hidden ones, gets its final position as its goal and
		// is marked dirty.
		c->goalX = c->x;
		c->goalY = c->y;
		c->dirty( 0, 0, 0, 0 );
	}
	// Matches the new[] in zuiCellsOut; cells is null when no manager ran or it returned nothing.
	delete[] cells;
	dirty( 0, 0, 0, 0 );
}

// =====================================================================
// PACK
// =====================================================================

// The laid-out children in order.
static void zuiLaidOut( ZUI* z, std::vector<ZUI*>& kids ) {
	for ( ZUI* c = z->headChild; c; c = c->nextSibling )
		if ( c->canLayout() ) kids.push_back( c );
}

static ZUILayoutCell* zuiCellsOut( std::vector<ZUILayoutCell>& cells, int query ) {
	// No array is made for a query or for zero children; otherwise the caller owns the array and
	// frees it with delete[].
	if ( query || cells.empty() ) return nullptr;
	ZUILayoutCell* out = new ZUILayoutCell[cells.size()];
	std::copy( cells.begin(), cells.end(), out );
	return out;
}

// Packs the laid-out children in order. Sides L and R make rows that wrap when a child's wish does
// not fit. Sides T and B make columns that wrap only when pack_wrapFlow is set.
ZUILayoutCell* ZUI::layoutPack( float maxW, float maxH, float& outW, float& outH, int query ) {
	const ZUILayoutProps& props = layoutProps( ZUI_LAYOUT_CONTAINER );
	float padX = props.padX, padY = props.padY;
	// A panel that scrolls vertically packs against a height of 1000000, so children are not
	// limited vertically.
	float A = layoutProps( ZUI_LAYOUT_QUERY ).scrollY ? 1000000.f : maxH;
	char side = props.side;
	int fillLast = props.fillLast, fillOpposite = props.fillOpposite;
	std::vector<ZUI*> kids;
	zuiLaidOut( this, kids );
	int n = (int)kids.size();
	std::vector<ZUILayoutCell> cells( (size_t)n );
	std::vector<float> lineSize( 1, 0.f ); // row heights (L, R) or column widths (T, B)
	int line = 0, lineHasCells = 0;
	float cw, ch, wishW, wishH;

	if ( side == 'L' || side == 'R' ) {
		// Each child is offered the remaining width less one pad. With maxW 100 and padX 5, the
		// first child is offered 90; if it takes 40, remaining becomes 50 and the next child is
		// offered 45.
		float remaining = maxW - padX;
		for ( int k = 0; k < n; k++ ) {
			float offered = remaining - padX;
			kids[k]->layoutQuery( cw, ch, 1, offered, A - 2 * padY, w, h, &wishW, &wishH );
			// A child whose wish does not fit starts a new line, unless it would be the line's
			// first child, and is then asked again with the new offer. A first child that still
			// does not fit stays with whatever size it returned.
			if ( wishW > offered ) {
				if ( lineHasCells ) {
					line++;
					lineSize.push_back( 0.f );
					remaining = maxW - padX;
					lineHasCells = 0;
				}
				offered = remaining - padX;
				kids[k]->layoutQuery( cw, ch, 1, offered, A - 2 * padY, w, h );
			}
			ZUILayoutCell& c = cells[(size_t)k];
			c.w = c.reqW = cw;
			c.h = c.reqH = ch;
			c.line = line;
			// In a layout pass, pack_fillLast gives the last child the whole width it was offered.
			if ( fillLast && !query && k == n - 1 ) c.w = offered;
			remaining -= padX + c.w;
			lineSize[(size_t)line] = std::max( lineSize[(size_t)line], ch );
			lineHasCells = 1;
		}
		// pack_fillOpposite stretches only the last line to the full height.
		if ( fillOpposite && !query && n ) lineSize.back() = A - 2 * padY;
		// Rows go downward from the top: with A 100, padY 5 and rows 20 and 30 high, the rows
		// start at y 75 and 40. Each cell takes its row's height.
		float rowY = A;
		float right = 0;
		for ( int r = 0, k = 0; r <= line && k <= n; r++ ) {
			rowY -= lineSize[(size_t)r] + padY;
			// Side L places cells from the left edge. Side R places them leftward from maxW, and
			// right then measures the extent from the right edge.
			float px = side == 'L' ? padX : maxW;
			for ( ; k < n && cells[(size_t)k].line == r; k++ ) {
				ZUILayoutCell& c = cells[(size_t)k];
				if ( side == 'L' ) {
					c.x = px;
					px += c.w + padX;
					right = std::max( right, c.x + c.w );
				} else {
					c.x = px - ( c.w + padX );
					px = c.x;
					right = std::max( right, maxW - c.x );
				}
				c.y = rowY;
				c.h = lineSize[(size_t)r];
			}
		}
		// With no children, the answer is padX by padY.
		outW = right + padX;
		outH = padY;
		if ( n )
			for ( float rh : lineSize )
				outH += rh + padY;
		if ( props.toMaxW ) outW = maxW;
		if ( props.toMaxH ) outH = A;
		return zuiCellsOut( cells, query );
	}

	// Sides T and B: columns.
	int wrapFlow = props.wrapFlow;
	// Columns use the same scheme along the height: each child is offered the remaining height
	// less one pad.
	float remaining = A - padY;
	for ( int k = 0; k < n; k++ ) {
		float offered = remaining - padY;
		kids[k]->layoutQuery( cw, ch, 1, maxW - 2 * padX, offered, w, h, &wishW, &wishH );
		// Without pack_wrapFlow, a child that does not fit stays in the current column.
		if ( wishH > offered && wrapFlow && lineHasCells ) {
			line++;
			lineSize.push_back( 0.f );
			remaining = A - padY;
			lineHasCells = 0;
			offered = remaining - padY;
			kids[k]->layoutQuery( cw, ch, 1, maxW - 2 * padX, offered, w, h );
		}
		ZUILayoutCell& c = cells[(size_t)k];
		c.w = c.reqW = cw;
		c.h = c.reqH = ch;
		c.line = line;
		if ( fillLast && !query && k == n - 1 ) c.h = offered;
		remaining -= c.h;
		lineSize[(size_t)line] = std::max( lineSize[(size_t)line], cw );
		lineHasCells = 1;
	}
	if ( fillOpposite && !query && n ) lineSize.back() = maxW - 2 * padX;
	float colX = padX, extent = 0;
	for ( int col = 0, k = 0; col <= line && k <= n; col++ ) {
		// Side T stacks down from maxH, not from A. Side B stacks up from padY. extent tracks the
		// height used either way.
		float py = side == 'T' ? maxH : padY;
		for ( ; k < n && cells[(size_t)k].line == col; k++ ) {
			ZUILayoutCell& c = cells[(size_t)k];
			if ( side == 'T' ) {
				c.y = py - ( c.h + padY );
				py = c.y;
				extent = std::max( extent, maxH - c.y + padY );
			} else {
				c.y = py;
				py += c.h + padY;
				extent = std::max( extent, c.y + c.h + padY );
			}
			c.x = colX;
			// Every cell in a column takes the width of the column's widest child.
			c.w = lineSize[(size_t)col];
		}
		colX += lineSize[(size_t)col] + padX;
	}
	outW = padX;
	if ( n )
		for ( float cwid : lineSize )
			outW += cwid + padX;
	outH = extent;
	if ( props.toMaxW ) outW = maxW;
	if ( props.toMaxH ) outH = maxH;
	return zuiCellsOut( cells, query );
}

// =====================================================================
// TABLE
// =====================================================================

ZUILayoutCell* ZUI::layoutTable( float maxW, float maxH, float& outW, float& outH, int query ) {
	// Lays children out row by row in a grid. Column widths come from the children's wishes, from
	// even shares or from weights. Row heights come from wishes, calcHFromW or even shares. Rows
	// run from the top down.
	const ZUILayoutProps& props = layoutProps( ZUI_LAYOUT_CONTAINER );
	float padX = props.padX, padY = props.padY;
	std::vector<ZUI*> kids;
	zuiLaidOut( this, kids );
	int n = (int)kids.size();
	// Negative counts become 0. With neither count given, the table is one column. With only rows
	// given, cols = ceil(n/rows), so 7 children in 2 rows give 4 columns. Rows then grow to hold
	// every child, so 7 children in 3 columns give 3 rows.
	int cols = props.cols, rows = props.rows;
	if ( cols < 0 ) cols = 0;
	if ( rows < 0 ) rows = 0;
	if ( !cols && !rows ) {
		trace( "ZUI: table '%s' names neither table_cols nor table_rows; laid out as one column\n",
		       name ? name : "" );
		cols = 1;
	}
	if ( !cols ) cols = ( n + rows - 1 ) / rows;
	if ( cols < 1 ) cols = 1;
	rows = std::max( rows, ( n + cols - 1 ) / cols );
	if ( rows < 1 ) rows = 1;

	std::vector<float> colW( (size_t)cols, 0.f ), rowH( (size_t)rows, 0.f );
	std::vector<ZUILayoutCell> cells( (size_t)n );
	float cw, ch;
	// The first asks offer the full inner room. Each column keeps its widest wish plus padX, and
	// each row its tallest wish plus padY.
	for ( int i = 0; i < n; i++ ) {
		int col = i % cols, row = i / cols;
		kids[i]->layoutQuery( cw, ch, 1, maxW - 2 * padX, maxH - 2 * padY, w, h );
		cells[(size_t)i].reqW = cw;
		cells[(size_t)i].reqH = ch;
		colW[(size_t)col] = std::max( colW[(size_t)col], cw + padX );
		rowH[(size_t)row] = std::max( rowH[(size_t)row], ch + padY );
	}
	// availW is the width left after cols+1 pads.
	float availW = maxW - ( cols + 1 ) * padX;
	// Even columns share availW. When table_colWeight1 is nonzero, the weights split it, so
	// weights 1 and 3 with availW 200 give 50 and 150 (all-zero weights give 0). Otherwise the
	// wished widths only shrink proportionally, and only when their sum exceeds maxW - padX.
	if ( props.colsEvenly ) {
		for ( float& c : colW )
			c = availW / cols;
	} else if ( props.colWeight1 != 0 ) {
		std::vector<float> weight( (size_t)cols );
		float sum = 0;
		for ( int k = 0; k < cols; k++ ) {
			weight[(size_t)k] = layoutColWeight( k );
			sum += weight[(size_t)k];
		}
		for ( int k = 0; k < cols; k++ )
			colW[(size_t)k] = sum != 0 ? weight[(size_t)k] / sum * availW : 0;
	} else {
		float sum = 0;
		for ( float c : colW )
			sum += c;
		if ( sum > 0 && sum > maxW - padX )
			for ( float& c : colW )
				c *= availW / sum;
	}
	// A nonzero table_calcHFromW makes the row at least that factor times the child's column
	// width.
	for ( int i = 0; i < n; i++ ) {
		float f = kids[i]->layoutProps( ZUI_LAYOUT_CELL ).calcHFromW;
		if ( f != 0 )
			rowH[(size_t)( i / cols )] =
			    std::max( rowH[(size_t)( i / cols )], f * colW[(size_t)( i % cols )] );
	}
	// Even rows share what the pads leave. Otherwise each child is asked again within its column's
	// width, and its row keeps the larger of the earlier and new heights.
	if ( props.rowsEvenly ) {
		for ( float& r : rowH )
			r = ( maxH - ( rows + 1 ) * padY ) / rows;
	} else {
		for ( int i = 0; i < n; i++ ) {
			kids[i]->layoutQuery( cw, ch, 1, colW[(size_t)( i % cols )], maxH - 2 * padY, w, h );
			cells[(size_t)i].reqW = cw;
			cells[(size_t)i].reqH = ch;
			rowH[(size_t)( i / cols )] = std::max( rowH[(size_t)( i / cols )], ch );
		}
	}
	outW = ( cols + 1 ) * padX;
	for ( float c : colW )
		outW += c;
	outH = ( rows + 1 ) * padY;
	for ( float r : rowH )
		outH += r;
	std::vector<float> colX( (size_t)cols ), rowY( (size_t)rows );
	float px = padX;
	for ( int k = 0; k < cols; k++ ) {
		colX[(size_t)k] = px;
		px += colW[(size_t)k] + padX;
	}
	// Row 0 is placed at the top: rowY[0] = maxH - rowH[0] - padY, and each later row sits below
	// the one before it.
	float py = maxH;
	for ( int r = 0; r < rows; r++ ) {
		rowY[(size_t)r] = py - rowH[(size_t)r] - padY;
		py = rowY[(size_t)r];
	}
	// Each cell spans its full column and row, and line records the row.
	for ( int i = 0; i < n; i++ ) {
		ZUILayoutCell& c = cells[(size_t)i];
		c.x = colX[(size_t)( i % cols )];
		c.y = rowY[(size_t)( i / cols )];
		c.w = colW[(size_t)( i % cols )];
		c.h = rowH[(size_t)( i / cols )];
		c.line = i / cols;
	}
	return zuiCellsOut( cells, query );
}

// =====================================================================
// BORDER
// =====================================================================

namespace {
// The sides are processed in this order, and zuiBorderSides holds their names in the same order;
// BSIDES is their count.
enum { BN, BS, BNW, BNE, BSW, BSE, BW, BE, BC, BSIDES };
const char* const zuiBorderSides[BSIDES] = { "n", "s", "nw", "ne", "sw", "se", "w", "e", "c" };

// Compares border_side case-insensitively; a missing or unknown side counts as n.
int zuiBorderSide( ZUI* z ) {
	std::string s = z->layoutProps( ZUI_LAYOUT_CELL ).borderSide;
	for ( char& c : s )
		c = (char)tolower( (unsigned char)c );
	for ( int i = 0; i < BSIDES; i++ )
		if ( s == zuiBorderSides[i] ) return i;
	return BN;
}
} // namespace

ZUILayoutCell* ZUI::layoutBorder( float maxW, float maxH, float& outW, float& outH, int query ) {
	const ZUILayoutProps& props = layoutProps( ZUI_LAYOUT_CONTAINER );
	float padX = props.padX, padY = props.padY;
	std::vector<ZUI*> kids;
	zuiLaidOut( this, kids );
	int n = (int)kids.size();
	std::vector<int> side( (size_t)n );
	int count[BSIDES] = { 0 };
	for ( int i = 0; i < n; i++ ) {
		side[(size_t)i] = zuiBorderSide( kids[i] );
		count[side[(size_t)i]]++;
	}
	// These conflicting layouts are only traced, and the layout still proceeds.
	if ( ( count[BNW] || count[BNE] ) && count[BN] )
		trace( "ZUI: border '%s' has nw or ne children beside an n child\n", name ? name : "" );
	if ( ( count[BSW] || count[BSE] ) && count[BS] )
		trace( "ZUI: border '%s' has sw or se children beside an s child\n", name ? name : "" );
	if ( count[BC] && ( count[BW] || count[BE] ) )
		trace( "ZUI: border '%s' has a c child beside w or e children\n", name ? name : "" );

	std::vector<ZUILayoutCell> cells( (size_t)n );
	float N = 0, S = 0, M = 0, nWidth = 0, sWidth = 0, cWidth = 0;
	float row[BSIDES] = { 0 }; // nw, ne, sw, se, w, e rows
	float cw, ch;
	// Sides are taken in enum order (n, s, corners, w and e, c), children within a side in child
	// order. Each child's free height therefore reflects the N and S strips measured before it.
	for ( int s = 0; s < BSIDES; s++ ) {
		for ( int i = 0; i < n; i++ ) {
			if ( side[(size_t)i] != s ) continue;
			float freeH = maxH - N - S - padY;
			float askW;
			// n, s and c children are offered the full inner width. A corner or w/e child is
			// offered what its row's earlier children leave.
			if ( s == BN || s == BS || s == BC )
				askW = maxW - 2 * padX;
			else if ( s == BNW || s == BNE )
				askW = maxW - row[BNW] - row[BNE] - padX;
			else if ( s == BSW || s == BSE )
				askW = maxW - row[BSW] - row[BSE] - padX;
			else
				askW = maxW - row[BW] - row[BE] - padX;
			kids[i]->layoutQuery( cw, ch, 1, askW, freeH, w, h );
			cells[(size_t)i].w = cells[(size_t)i].reqW = cw;
			cells[(size_t)i].h = cells[(size_t)i].reqH = ch;
			// n and s children stack, adding to N or S. Corners raise N or S to their height. w
			// and e raise the middle band M, and c children stack into M.
			switch ( s ) {
			case BN:
				N += ch + padY;
				nWidth = std::max( nWidth, cw + 2 * padX );
				break;
			case BS:
				S += ch + padY;
				sWidth = std::max( sWidth, cw + 2 * padX );
				break;
			case BNW:
			case BNE:
				row[s] += cw + padX;
				N = std::max( N, ch + padY );
				break;
			case BSW:
			case BSE:
				row[s] += cw + padX;
				S = std::max( S, ch + padY );
				break;
			case BW:
			case BE:
				row[s] += cw + padX;
				M = std::max( M, ch + padY );
				break;
			default: // BC
				M += ch + padY;
				cWidth = std::max( cWidth, cw + 2 * padX );
				break;
			}
		}
	}
	// The width is the widest strip or row, and the height is the two strips plus the middle band
	// and one pad.
	outW = std::max(
	    { 0.f, nWidth, sWidth, row[BNW] + row[BNE], row[BSW] + row[BSE], row[BW] + row[BE], cWidth } );
	outH = N + S + M + padY;
	if ( props.toMaxW ) outW = maxW;
	if ( props.toMaxH ) outH = maxH;

	// offset[s] is the room already used by earlier children of side s, so children of the same
	// side stack instead of overlapping.
	float offset[BSIDES] = { 0 };
	for ( int i = 0; i < n; i++ ) {
		ZUILayoutCell& c = cells[(size_t)i];
		int s = side[(size_t)i];
		float& off = offset[s];
		switch ( s ) {
		case BN:
			// n children span outW less the pads and stack downward from the top.
			c.x = padX, c.w = outW - 2 * padX;
			c.y = maxH - c.h - padY - off;
			off += c.h + padY;
			break;
		case BS:
			c.x = padX, c.w = outW - 2 * padX;
			c.y = padY + off;
			off += c.h + padY;
			break;
		case BNW:
		case BSW:
		case BW:
			c.x = padX + off;
			// West-side children run rightward from the left edge. w children sit at the bottom of
			// the middle band, below N and M.
			c.y = s == BNW ? maxH - c.h - padY : s == BSW ? padY : maxH - N - M - padY;
			off += c.w + padX;
			break;
		case BNE:
		case BSE:
		case BE:
			// East-side children run leftward from the right edge of maxW.
			c.x = maxW - c.w - padX - off;
			c.y = s == BNE ? maxH - c.h - padY : s == BSE ? padY : maxH - N - M - padY;
			off += c.w + padX;
			break;
		default: // BC
			c.x = padX, c.w = outW - 2 * padX;
			// c children span the width and stack downward from just below the north strip.
			c.y = maxH - N - c.h - padY - off;
			off += c.h + padY;
			break;
		}
	}
	return zuiCellsOut( cells, query );
}
