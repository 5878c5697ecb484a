// Reads a drawn widget tree as a user sees it and lists what a user could
// not read or reach. One render with every line of text recorded and left
// undrawn gives the colours behind the text (read back from the frame
// buffer); the text colour is the drawing colour in force. Text that a
// later child of the root covers is not seen and not checked. Only what is
// drawn is read: a caller scrolls a panel through its range (scrollStops)
// so that every widget under it is drawn inside the window once. The checks:
//   contrast   text against the colour most of its box shows behind it
//              reaches 4.5 : 1 (WCAG 2 relative luminance); disabled
//              controls are exempt, as WCAG exempts inactive components;
//   fit        each line's box (advance width x ascent + descent) lies in
//              the widget that drew it, in every ancestor up to the nearest
//              one that scrolls, and in the scissor box in force (under a
//              scrolling panel, across it only: the wheel brings the rest);
//   crowding   beside a line, within a blank of its font and along
//              the middle of its height, no other widget draws: neither a
//              line of text (two texts that touch read as one) nor anything
//              that stands out from the line's background (a neighbour's
//              box, border or field); nor under it;
//   undrawn    a label, check box or button with a text, shown whole in the
//              window, draws that text (a font that was never loaded draws
//              nothing and measures nothing);
//   glyphs     no line holds a control character (a line break drawn as a
//              character is the font's empty box);
//   overlap    no two visible siblings share more than a pixel each way,
//              except the pairs a caller allows;
//   reach      every visible widget under a scrolling panel can be brought
//              wholly into the panel within the scroll range its content
//              needs, and lies within the panel's width (a widget placed
//              outside its container, or beyond the panel's right edge,
//              cannot be reached);
//   menu       a menu a widget opens lies wholly in the window and covers
//              no control outside that widget.
// Each fault names the widget, its nearest named ancestor and its top-level
// panel (the root's child it lies in); positions in a fault are the
// widget's own, so a fault reads the same at every scroll position.
#ifndef VEK_TESTS_LAYOUTAUDIT_H
#define VEK_TESTS_LAYOUTAUDIT_H

#include "wcagcontrast.h"
#include "zglfont.h"
#include "zgltools.h"
#include "zui.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace audit {

// ---------------------------------------------------------------- naming

inline bool generatedName( const char* n ) {
	return !n || !*n || !strncmp( n, "zui-", 4 );
}

// "name (class) under 'named ancestor' in panel 'top'".
inline std::string describe( ZUI* z ) {
	std::string out = generatedName( z->name ) ? std::string( "unnamed" ) : std::string( z->name );
	out += std::string( " (" ) + z->getS( "class", "?" ) + ")";
	ZUI* named = nullptr;
	ZUI* top = z;
	for ( ZUI* p = z->parent; p; p = p->parent ) {
		if ( !named && !generatedName( p->name ) ) named = p;
		if ( p->parent ) top = p;
	}
	if ( named && named != top ) out += std::string( " under '" ) + named->name + "'";
	out += std::string( " in panel '" ) + ( top->name ? top->name : "?" ) + "'";
	return out;
}

// ---------------------------------------------------------------- geometry

struct Rect {
	float x0, y0, x1, y1; // window pixels, origin lower left
	bool empty() const { return x1 <= x0 || y1 <= y0; }
	Rect meet( const Rect& o ) const {
		return { std::max( x0, o.x0 ), std::max( y0, o.y0 ), std::min( x1, o.x1 ), std::min( y1, o.y1 ) };
	}
};

inline Rect windowRect( ZUI* z ) {
	float wx = 0, wy = 0;
	z->getWindowXY( wx, wy );
	return { wx, wy, wx + z->w, wy + z->h };
}

// A point of the current model-view space in window pixels.
inline void toWindow( float x, float y, float& wx, float& wy ) {
	double world[3] = { x, y, 0 }, window[3] = { 0, 0, 0 };
	zglProjectWorldCoordsOnScreenPlane( world, window );
	wx = (float)window[0], wy = (float)window[1];
}

// ---------------------------------------------------------------- the text drawn

struct TextSeen {
	ZUI* z;           // the widget whose render drew it
	std::string text; // the line
	Rect box;         // advance width x (ascent + descent), window pixels
	Rect ink;         // the box without the blanks at the line's two ends
	float blank;      // the width of a blank in the line's font, window pixels
	float rgba[4];    // the drawing colour, 0..1
	bool clipped;     // a scissor box was in force
	Rect scissor;     // that box
};

inline std::vector<TextSeen>& seen() {
	static std::vector<TextSeen> v;
	return v;
}

inline int observe( const char* text, int len, float x, float y, float w, float ascent, float descent ) {
	TextSeen t;
	t.z = ZUI::zuiRendering;
	t.text.assign( text, (size_t)len );
	float ax, ay, bx, by;
	toWindow( x, y - descent, ax, ay );
	toWindow( x + w, y + ascent, bx, by );
	t.box = { std::min( ax, bx ), std::min( ay, by ), std::max( ax, bx ), std::max( ay, by ) };
	// Blanks at the ends draw nothing: measured in the drawing widget's font
	// (the interface font's when the widget names no loaded font).
	t.ink = t.box;
	float bw = 0, bh = 0, bd = 0;
	if ( t.z ) zglFontGetDim( " ", bw, bh, bd, t.z->getS( "font", "" ) );
	if ( bw <= 0 ) zglFontGetDim( " ", bw, bh, bd, "controls" );
	float scale = w > 0 ? ( t.box.x1 - t.box.x0 ) / w : 1;
	t.blank = bw * scale;
	size_t lead = t.text.find_first_not_of( ' ' ), trail = t.text.find_last_not_of( ' ' );
	if ( lead != std::string::npos ) {
		t.ink.x0 += t.blank * (float)lead;
		t.ink.x1 -= t.blank * (float)( t.text.size() - 1 - trail );
	}
	glGetFloatv( GL_CURRENT_COLOR, t.rgba );
	t.clipped = glIsEnabled( GL_SCISSOR_TEST );
	GLint s[4];
	glGetIntegerv( GL_SCISSOR_BOX, s );
	t.scissor = { (float)s[0], (float)s[1], (float)( s[0] + s[2] ), (float)( s[1] + s[3] ) };
	seen().push_back( t );
	return 1; // left undrawn: the frame buffer keeps what lies behind
}

// ---------------------------------------------------------------- colour

inline double luminance( const double rgb[3] ) {
	return wcagLuminance( rgb[0], rgb[1], rgb[2] );
}
inline double contrast( const double a[3], const double b[3] ) {
	return wcagContrast( luminance( a ), luminance( b ) );
}

// The frame buffer of a W x H window, read after a render.
struct Frame {
	int W = 0, H = 0;
	std::vector<unsigned char> rgba;
	void read( int w, int h ) {
		W = w, H = h;
		rgba.assign( (size_t)w * h * 4, 0 );
		glFinish();
		glPixelStorei( GL_PACK_ALIGNMENT, 1 );
		glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data() );
	}
	// The colour most pixels of r show; false when r holds no pixel.
	bool mode( const Rect& r, double out[3] ) const {
		int x0 = std::max( 0, (int)ceilf( r.x0 ) ), y0 = std::max( 0, (int)ceilf( r.y0 ) );
		int x1 = std::min( W, (int)floorf( r.x1 ) ), y1 = std::min( H, (int)floorf( r.y1 ) );
		std::map<unsigned, int> count;
		for ( int y = y0; y < y1; y++ )
			for ( int x = x0; x < x1; x++ ) {
				const unsigned char* p = &rgba[( (size_t)y * W + x ) * 4];
				count[( (unsigned)p[0] << 16 ) | ( (unsigned)p[1] << 8 ) | p[2]]++;
			}
		if ( count.empty() ) return false;
		auto best = std::max_element( count.begin(), count.end(),
		                              []( const auto& a, const auto& b ) { return a.second < b.second; } );
		out[0] = ( best->first >> 16 ) & 0xff, out[1] = ( best->first >> 8 ) & 0xff,
		out[2] = best->first & 0xff;
		return true;
	}
};

// ---------------------------------------------------------------- the checks

inline bool visible( ZUI* z ) {
	for ( ; z; z = z->parent )
		if ( z->hidden ) return false;
	return true;
}
inline bool disabled( ZUI* z ) {
	return z->getI( "disabled", 0 ) != 0;
}
inline bool blank( const std::string& s ) {
	return s.find_first_not_of( " \t\r\n" ) == std::string::npos;
}

// Text that a later child of the root (a dialog, a panel drawn over the
// plots) covers: the user does not see it, so it is not read.
inline bool covered( const TextSeen& t ) {
	ZUI* top = t.z;
	while ( top->parent && top->parent->parent )
		top = top->parent;
	for ( ZUI* d = top->nextSibling; d; d = d->nextSibling )
		if ( !d->hidden && !windowRect( d ).meet( t.box ).empty() ) return true;
	return false;
}

inline void checkContrast( const Frame& frame, std::vector<std::string>& faults ) {
	for ( const TextSeen& t : seen() ) {
		if ( !t.z || blank( t.text ) || disabled( t.z ) || covered( t ) ) continue;
		Rect shown = t.box.meet( { 0, 0, (float)frame.W, (float)frame.H } );
		if ( t.clipped ) shown = shown.meet( t.scissor );
		double back[3];
		if ( shown.empty() || !frame.mode( shown, back ) ) continue;
		double a = t.rgba[3], text[3];
		for ( int i = 0; i < 3; i++ )
			text[i] = a * t.rgba[i] * 255.0 + ( 1 - a ) * back[i];
		double ratio = contrast( text, back );
		if ( ratio < 4.5 ) {
			char buf[160];
			snprintf( buf, sizeof( buf ), "contrast %.2f : 1 (text #%02x%02x%02x on #%02x%02x%02x)", ratio,
			          (int)text[0], (int)text[1], (int)text[2], (int)back[0], (int)back[1], (int)back[2] );
			faults.push_back( std::string( buf ) + " of \"" + t.text + "\" in " + describe( t.z ) );
		}
	}
}

// The tolerance of the fit check, pixels: rounding of positions.
const float kSlack = 1.0f;

// Two rectangles share more than the slack in both directions.
inline bool overlapping( const Rect& a, const Rect& b ) {
	Rect m = a.meet( b );
	return m.x1 - m.x0 > kSlack && m.y1 - m.y0 > kSlack;
}

inline bool inside( const Rect& in, const Rect& out, bool vertical, float slackY = 0 ) {
	bool h = in.x0 >= out.x0 - kSlack && in.x1 <= out.x1 + kSlack;
	bool v = in.y0 >= out.y0 - kSlack - slackY && in.y1 <= out.y1 + kSlack + slackY;
	return h && ( v || !vertical );
}

inline void checkFit( std::vector<std::string>& faults ) {
	for ( const TextSeen& t : seen() ) {
		if ( !t.z || blank( t.text ) || covered( t ) ) continue;
		// Text under a panel that scrolls may stand across the panel's upper
		// or lower edge: the user scrolls it into view (the reach check).
		bool scrolls = false;
		for ( ZUI* p = t.z->parent; p && !scrolls; p = p->parent )
			scrolls = p->getI( "permitScrollY", 0 ) != 0;
		std::string where;
		if ( !inside( t.ink, windowRect( t.z ), true ) )
			where = "runs outside its widget";
		else if ( t.clipped && !inside( t.ink, t.scissor, !scrolls ) )
			where = "is cut by the clipping box";
		else {
			bool vertical = true;
			for ( ZUI* p = t.z->parent; p && where.empty(); p = p->parent ) {
				if ( p->getI( "permitScrollY", 0 ) ) vertical = false;
				// A table that sets its rows into each other (a negative row
				// padding) sets its first and last rows past its edges by as much.
				float padY = p->getF( "layout_padY", 0 );
				if ( !inside( t.ink, windowRect( p ), vertical, padY < 0 ? -padY : 0 ) )
					where = std::string( "runs outside '" ) + ( p->name ? p->name : "?" ) + "'";
			}
		}
		if ( !where.empty() ) {
			Rect r = windowRect( t.z );
			char buf[160];
			snprintf( buf, sizeof( buf ), " (text %.0f..%.0f x %.0f..%.0f in a widget %.0f x %.0f)",
			          t.ink.x0 - r.x0, t.ink.x1 - r.x0, t.ink.y0 - r.y0, t.ink.y1 - r.y0, r.x1 - r.x0,
			          r.y1 - r.y0 );
			faults.push_back( "text \"" + t.text + "\" " + where + buf + " in " + describe( t.z ) );
		}
	}
}

// The part of a line's inked box that shows: inside the window and the
// scissor box in force.
inline Rect shownPart( const TextSeen& t, int W, int H ) {
	Rect shown = t.ink.meet( { 0, 0, (float)W, (float)H } );
	return t.clipped ? shown.meet( t.scissor ) : shown;
}
// A line shown whole (to the rounding of the fit check).
inline bool shownWhole( const TextSeen& t, int W, int H ) {
	Rect s = shownPart( t, W, H );
	return !s.empty() && s.x1 - s.x0 >= t.ink.x1 - t.ink.x0 - kSlack &&
	       s.y1 - s.y0 >= t.ink.y1 - t.ink.y0 - kSlack;
}

// The root's child that z lies in (z itself at the root's level).
inline ZUI* topOf( ZUI* z ) {
	while ( z && z->parent && z->parent->parent )
		z = z->parent;
	return z;
}

inline bool isAncestor( ZUI* a, ZUI* z ) {
	for ( ZUI* p = z ? z->parent : nullptr; p; p = p->parent )
		if ( p == a ) return true;
	return false;
}

// What stands out from a line's background: a contrast of at least this.
const double kInk = 1.5;

// The middle half of a line's height: what a neighbour's line or drawing
// must not reach (ascenders and descenders of stacked lines may meet).
inline Rect core( const Rect& b ) {
	float q = ( b.y1 - b.y0 ) * 0.25f;
	return { b.x0, b.y0 + q, b.x1, b.y1 - q };
}

// allowed(parent, a, b): a Part places one of the two over the other.
using OverlapAllowed = std::function<bool( ZUI* parent, ZUI* a, ZUI* b )>;

// Whether the branches of a and b, where they part below their common
// ancestor, are a pair that allowed lets lie over each other.
inline bool branchesAllowed( ZUI* a, ZUI* b, const OverlapAllowed& allowed ) {
	for ( ZUI* x = a; x && x->parent; x = x->parent )
		for ( ZUI* y = b; y && y->parent; y = y->parent )
			if ( x->parent == y->parent ) return x != y && allowed( x->parent, x, y );
	return false;
}

inline void checkCrowding( const Frame& frame, ZUI* root, const OverlapAllowed& allowed,
                           std::vector<std::string>& faults ) {
	// The visible widgets with the part of them that can show (inside their
	// clipping ancestors), deepest last along each branch.
	struct Box {
		ZUI* z;
		Rect r;
		int depth;
	};
	std::vector<Box> boxes;
	std::function<void( ZUI*, int, Rect )> walk = [&]( ZUI* z, int depth, Rect clip ) {
		if ( z->hidden ) return;
		Rect r = windowRect( z );
		if ( z->w >= 1 && z->h >= 1 ) boxes.push_back( { z, r.meet( clip ), depth } );
		if ( z->getI( "clipToBounds", 0 ) ) clip = clip.meet( r );
		for ( ZUI* c = z->headChild; c; c = c->nextSibling )
			walk( c, depth + 1, clip );
	};
	if ( root ) walk( root, 0, { 0, 0, (float)frame.W, (float)frame.H } );
	std::vector<TextSeen>& all = seen();
	for ( size_t i = 0; i < all.size(); i++ ) {
		const TextSeen& t = all[i];
		if ( !t.z || blank( t.text ) || covered( t ) || !shownWhole( t, frame.W, frame.H ) ) continue;
		Rect band = core( t.ink );
		// The gap a line keeps from what other widgets draw beside it: a blank
		// of its font, to half a pixel.
		float gap = std::max( 0.f, t.blank - 0.5f );
		band.x0 -= gap, band.x1 += gap;
		// Neighbours within the same panel of the window: a dialog placed
		// over the interface may lie anywhere over what is under it; so may
		// a widget that a caller lets lie over the line's branch.
		ZUI* top = topOf( t.z );
		// A neighbour's line (the part of it that shows): each pair is named
		// once, by its left line.
		for ( size_t j = 0; j < all.size(); j++ ) {
			const TextSeen& u = all[j];
			if ( j == i || !u.z || u.z == t.z || blank( u.text ) || covered( u ) || topOf( u.z ) != top )
				continue;
			Rect other = core( u.ink ).meet( shownPart( u, frame.W, frame.H ) );
			if ( other.empty() || band.meet( other ).empty() ) continue;
			float ct = t.ink.x0 + t.ink.x1, cu = u.ink.x0 + u.ink.x1;
			if ( ct > cu || ( ct == cu && i > j ) ) continue;
			if ( branchesAllowed( t.z, u.z, allowed ) ) continue;
			faults.push_back( "text \"" + t.text + "\" runs into the text \"" + u.text + "\" of " +
			                  describe( u.z ) + " in " + describe( t.z ) );
		}
		// A neighbour's drawing: a pixel that stands out from the line's
		// background, inside a widget that is neither the line's own, nor an
		// ancestor or a descendant of it (the deepest such widget is named).
		double back[3];
		if ( !frame.mode( shownPart( t, frame.W, frame.H ), back ) ) continue;
		Rect look = band.meet( { 0, 0, (float)frame.W, (float)frame.H } );
		if ( t.clipped ) look = look.meet( t.scissor );
		if ( look.empty() ) continue;
		std::vector<const Box*> near;
		for ( const Box& b : boxes )
			if ( b.z != t.z && !isAncestor( b.z, t.z ) && !isAncestor( t.z, b.z ) && topOf( b.z ) == top &&
			     !b.r.meet( look ).empty() && !branchesAllowed( t.z, b.z, allowed ) )
				near.push_back( &b );
		if ( near.empty() ) continue;
		std::map<ZUI*, int> inked;
		int x0 = (int)ceilf( look.x0 ), y0 = (int)ceilf( look.y0 );
		int x1 = (int)floorf( look.x1 ), y1 = (int)floorf( look.y1 );
		for ( int y = y0; y < y1; y++ )
			for ( int x = x0; x < x1; x++ ) {
				const unsigned char* p = &frame.rgba[( (size_t)y * frame.W + x ) * 4];
				double c[3] = { (double)p[0], (double)p[1], (double)p[2] };
				if ( contrast( c, back ) < kInk ) continue;
				const Box* owner = nullptr;
				for ( const Box* b : near )
					if ( x + 0.5f >= b->r.x0 && x + 0.5f < b->r.x1 && y + 0.5f >= b->r.y0 &&
					     y + 0.5f < b->r.y1 && ( !owner || b->depth > owner->depth ) )
						owner = b;
				if ( owner ) inked[owner->z]++;
			}
		for ( const auto& k : inked )
			if ( k.second >= 2 )
				faults.push_back( "text \"" + t.text + "\" runs into " + describe( k.first ) + " in " +
				                  describe( t.z ) );
	}
}

// The text a label, check box or button shows, empty for other widgets.
inline std::string labelOf( ZUI* z ) {
	std::string cls = z->getS( "class", "" );
	if ( cls != "ZUIText" && cls != "ZUICheck" && cls != "ZUIRadioButton" && cls != "ZUIButton" &&
	     cls != "ZUITabButton" )
		return "";
	const char* p = (const char*)z->getp( "textPtr", nullptr );
	return p ? p : z->getS( "text", "" );
}

// Every label under root shown whole in the window (inside its clipping
// ancestors, not covered) that drew none of its text.
inline void checkUndrawn( ZUI* root, int W, int H, std::vector<std::string>& faults ) {
	std::set<ZUI*> drew;
	for ( const TextSeen& t : seen() )
		drew.insert( t.z );
	std::function<void( ZUI*, Rect )> walk = [&]( ZUI* z, Rect clip ) {
		if ( z->hidden ) return;
		Rect r = windowRect( z );
		if ( z->getI( "clipToBounds", 0 ) ) clip = clip.meet( r );
		std::string label = labelOf( z );
		if ( !blank( label ) && !drew.count( z ) && z->w >= 1 && z->h >= 1 && inside( r, clip, true ) ) {
			TextSeen probe;
			probe.z = z;
			probe.box = r;
			if ( !covered( probe ) )
				faults.push_back( "draws none of its text \"" + label + "\": " + describe( z ) );
		}
		for ( ZUI* c = z->headChild; c; c = c->nextSibling )
			walk( c, clip );
	};
	if ( root ) walk( root, { 0, 0, (float)W, (float)H } );
}

// Lines that hold a control character: the font draws its empty box there.
inline void checkGlyphs( std::vector<std::string>& faults ) {
	for ( const TextSeen& t : seen() ) {
		if ( !t.z ) continue;
		for ( char c : t.text )
			if ( (unsigned char)c < 32 ) {
				char code[16];
				snprintf( code, sizeof( code ), "\\x%02x", (unsigned char)c );
				std::string shown;
				for ( char d : t.text )
					shown += (unsigned char)d < 32 ? std::string( "\\n" ) : std::string( 1, d );
				faults.push_back( "text \"" + shown + "\" draws the control character " + code + " in " +
				                  describe( t.z ) );
				break;
			}
	}
}

// A control a user reads or works: a label, check box or button with a
// text, a text field or a value field.
inline bool control( ZUI* z ) {
	std::string cls = z->getS( "class", "" );
	return !blank( labelOf( z ) ) || cls == "ZUITextEditor" || cls == "ZUIVar";
}

// A menu that a widget (its opener) opens over the interface: it lies
// wholly in the window, and covers no control but what lies in its opener
// (the menu of a line stands by that line, not over the buttons around it).
inline void checkMenu( ZUI* menu, ZUI* opener, int W, int H, std::vector<std::string>& faults ) {
	if ( !menu || !visible( menu ) ) return;
	Rect m = windowRect( menu );
	char buf[160];
	if ( m.x0 < -kSlack || m.y0 < -kSlack || m.x1 > W + kSlack || m.y1 > H + kSlack ) {
		snprintf( buf, sizeof( buf ), " (at %.0f, %.0f size %.0f x %.0f in a window %d x %d)", m.x0, m.y0,
		          m.x1 - m.x0, m.y1 - m.y0, W, H );
		faults.push_back( "menu " + describe( menu ) + " runs out of the window" + buf );
	}
	std::function<void( ZUI* )> walk = [&]( ZUI* z ) {
		if ( z->hidden || z == menu || z == opener ) return;
		if ( control( z ) && z->w >= 1 && z->h >= 1 ) {
			Rect c = windowRect( z ).meet( m );
			if ( c.x1 - c.x0 > kSlack && c.y1 - c.y0 > kSlack )
				faults.push_back( "menu " + describe( menu ) + " covers " + describe( z ) + " \"" +
				                  labelOf( z ) + "\"" );
		}
		for ( ZUI* c = z->headChild; c; c = c->nextSibling )
			walk( c );
	};
	walk( topOf( menu )->parent ? topOf( menu )->parent : menu );
}

inline Rect parentRect( ZUI* c ) {
	float x = c->x + c->translateX, y = c->y + c->translateY;
	return { x, y, x + c->w, y + c->h };
}

inline void checkOverlap( ZUI* z, const OverlapAllowed& allowed, std::vector<std::string>& faults ) {
	if ( z->hidden ) return;
	std::vector<ZUI*> kids;
	for ( ZUI* c = z->headChild; c; c = c->nextSibling )
		if ( !c->hidden && c->w >= 1 && c->h >= 1 ) kids.push_back( c );
	for ( size_t i = 0; i < kids.size(); i++ )
		for ( size_t j = i + 1; j < kids.size(); j++ ) {
			if ( !overlapping( parentRect( kids[i] ), parentRect( kids[j] ) ) ) continue;
			if ( allowed( z, kids[i], kids[j] ) ) continue;
			faults.push_back( "overlap: " + describe( kids[i] ) + " and " + describe( kids[j] ) );
		}
	for ( ZUI* c : kids )
		checkOverlap( c, allowed, faults );
}

// Every visible descendant of the scrolling panel: wholly inside the
// panel's width, and wholly inside its height at some scroll position
// between scrollYHome and maxScrollY.
// The scroll range of a panel: from scrollYHome (or 0) up to the larger of
// maxScrollY and the depth of the laid-out content below the panel's lower
// edge (the range the wheel and a right drag must cover; the layout's own
// range is checked where scrolling is tested).
inline void scrollRange( ZUI* panel, float& lo, float& hi ) {
	float home = panel->getF( "scrollYHome", 0 ), below = 0;
	for ( ZUI* c = panel->headChild; c; c = c->nextSibling )
		if ( !c->hidden ) below = std::max( below, -( c->y + c->translateY ) );
	lo = std::min( home, 0.f ), hi = std::max( { home, panel->getF( "maxScrollY", 0 ), below, 0.f } );
}

// The scroll positions at which every line under the panel is drawn whole
// in it at least once: from the range's low end upward by the panel's
// height less an overlap of two lines. Only the current one for a panel
// that is missing or hidden.
inline std::vector<float> scrollStops( ZUI* panel ) {
	if ( !panel || !visible( panel ) ) return { panel ? panel->scrollY : 0.f };
	float lo = 0, hi = 0;
	scrollRange( panel, lo, hi );
	float step = std::max( 40.f, panel->h - 40.f );
	std::vector<float> stops;
	for ( float s = lo; s < hi; s += step )
		stops.push_back( s );
	stops.push_back( hi );
	return stops;
}

inline void checkReach( ZUI* panel, std::vector<std::string>& faults ) {
	if ( !panel || !visible( panel ) ) return;
	float lo = 0, hi = 0;
	scrollRange( panel, lo, hi );
	std::function<void( ZUI*, float, float )> walk = [&]( ZUI* z, float ox, float oy ) {
		for ( ZUI* c = z->headChild; c; c = c->nextSibling ) {
			if ( c->hidden || c->w < 1 || c->h < 1 ) continue;
			float x = ox + c->x + c->translateX, y = oy + c->y + c->translateY;
			// Shown wholly at scroll s when 0 <= y + s and y + s + h <= panel height.
			float sMin = -y, sMax = panel->h - c->h - y;
			bool tall = c->h > panel->h;
			bool reach = tall ? ( std::max( lo, panel->h - c->h - y ) <= std::min( hi, -y ) )
			                  : ( std::max( lo, sMin ) <= std::min( hi, sMax ) + kSlack );
			bool across = x >= -kSlack && x + c->w <= panel->w + kSlack;
			// A widget out of reach is named; its subtree is not named again.
			if ( !reach || !across ) {
				char buf[160];
				snprintf( buf, sizeof( buf ),
				          " (at %.0f, %.0f size %.0f x %.0f; panel %.0f x %.0f, scroll %.0f..%.0f)", x, y,
				          c->w, c->h, panel->w, panel->h, lo, hi );
				faults.push_back(
				    std::string( !across ? "beyond the panel's width: " : "out of scroll reach: " ) +
				    describe( c ) + buf );
				continue;
			}
			walk( c, x + c->scrollX, y + c->scrollY );
		}
	};
	walk( panel, 0, 0 );
}

} // namespace audit

#endif
