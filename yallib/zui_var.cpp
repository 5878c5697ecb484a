// zui_var: ZUIVar (see zui_var.h).
#include "zui_var.h"

#include "zglfont.h"
#include "zmsg.h"
#include "zstr.h"
#include "wexutil.h"
#include "ztrace.h"
#include "zui_texteditor.h"
#include "zvars.h"

#include <GL/gl.h>
#include <assert.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

static ZUIVar zuiVarTemplate( "ZUIVar", "ZUIPanel" );
ZUI* zuiVarTemplatePtr = &zuiVarTemplate;

// A float variable for trying the widget out.
static float Zuiplay_testVar = 0;
static ZVarPtr* zuiplayTestVar = zVarsAdd( "Zuiplay_testVar", &Zuiplay_testVar, -1e38, 1e38 );

// Maps the field to a type code: 1 int, 2 float, 3 double, 4 text, 0 none. Only the first letter
// of "type" counts, so "double" gives 3. A "type" whose first letter is not one of these gives 0
// without looking at "zvar"; with no "type" at all, the named variable's own type decides.
int ZUIVar::getType() {
	std::string t = getS( "type", "" );
	if ( !t.empty() ) {
		switch ( t[0] ) {
		case 'd':
			return 3;
		case 'f':
			return 2;
		case 'i':
			return 1;
		case 's':
			return 4;
		default:
			return 0;
		}
	}
	if ( has( "zvar" ) ) {
		ZVarPtr* v = zVarsLookup( getS( "zvar", "" ) );
		if ( v ) {
			if ( v->type == ZVT_INT ) return 1;
			if ( v->type == ZVT_FLOAT ) return 2;
			if ( v->type == ZVT_DOUBLE ) return 3;
		}
	}
	return 0;
}

// The named variable the field reads, when it has no pointer of its own.
static ZVarPtr* namedVar( ZUIVar* z ) {
	// A "valPtr" outranks "zvar": when both are set, the named variable is never read or written.
	if ( z->getp( "valPtr", nullptr ) || !z->has( "zvar" ) ) return nullptr;
	return zVarsLookup( z->getS( "zvar", "" ) );
}

// Reads the value from the first source present: the "valPtr" pointer, then the named variable,
// then the "val" property. The float case rounds "val" through float, so it reads as a float
// pointer would hold it. Text and untyped fields read 0.
double ZUIVar::getDouble() {
	int type = getType();
	void* p = getp( "valPtr", nullptr );
	ZVarPtr* v = namedVar( this );
	switch ( type ) {
	case 1:
		if ( p ) return *(int*)p;
		if ( v ) {
			// The type can come from "type" while the storage comes from "zvar"; the assert
			// catches the two disagreeing before the pointer is read as the wrong width.
			assert( v->type == ZVT_INT && "zvar->type == zVarTypeINT" );
			return *(int*)v->ptr;
		}
		return getI( "val" );
	case 2:
		if ( p ) return *(float*)p;
		if ( v ) {
			assert( v->type == ZVT_FLOAT && "zvar->type == zVarTypeFLOAT" );
			return *(float*)v->ptr;
		}
		return (float)getD( "val" );
	case 3:
		if ( p ) return *(double*)p;
		if ( v ) {
			assert( v->type == ZVT_DOUBLE && "zvar->type == zVarTypeDOUBLE" );
			return *(double*)v->ptr;
		}
		return getD( "val" );
	default:
		return 0;
	}
}

// Clamps to "rangeLow"/"rangeHigh", then stores through the same source order getDouble reads. It
// returns the clamped value, not what was stored: for an int field 2.7 stores 2 but returns 2.7.
// Fields of type 0 or 4 store nothing.
double ZUIVar::setDouble( double val ) {
	// A value that is not finite is never stored: the field keeps its own.
	if ( !std::isfinite( val ) ) return getDouble();
	if ( has( "rangeLow" ) ) val = std::max( val, getD( "rangeLow" ) );
	if ( has( "rangeHigh" ) ) val = std::min( val, getD( "rangeHigh" ) );
	int type = getType();
	void* p = getp( "valPtr", nullptr );
	ZVarPtr* v = namedVar( this );
	if ( type < 1 || type > 3 ) return val;
	if ( p ) {
		// The int range is clamped before the cast, so 3e9 is stored as 2147483647 rather than
		// converted out of range.
		if ( type == 1 ) *(int*)p = (int)std::max( -2147483647.0, std::min( val, 2147483647.0 ) );
		if ( type == 2 ) *(float*)p = (float)val;
		if ( type == 3 ) *(double*)p = val;
	} else if ( v ) {
		v->setFromDouble( val );
	} else {
		if ( type == 1 ) putI( "val", (int)std::max( -2147483647.0, std::min( val, 2147483647.0 ) ) );
		if ( type == 2 ) putF( "val", (float)val );
		if ( type == 3 ) putD( "val", val );
	}
	return val;
}

// v cut to n significant digits.
static double cutDigits( double v, int n ) {
	char fmt[32], buf[64];
	snprintf( fmt, sizeof( fmt ), "%%%d.%de", n, n - 1 );
	snprintf( buf, sizeof( buf ), fmt, v );
	return atof( buf );
}

// The number a pointer of the field's type holds.
static double zuiVarRead( void* p, int type ) {
	if ( type == 1 ) return *(int*)p;
	if ( type == 2 ) return *(float*)p;
	return *(double*)p;
}

// Returns the value as display text, kept in shownCache with the inputs it was made from. The
// pointer stays good only until the next call; for text fields it points into one static string
// that every ZUIVar shares. The values are compared bit for bit, so 0.0 and -0.0 count as
// different.
const char* ZUIVar::getDoubleStr() {
	static std::string shown; // grows with the text
	ZUIVarShown& c = shownCache;
	// With the table unchanged only the number behind the field's pointer
	// (or in a named variable) can have changed.
	if ( c.valid && c.changes == changes && !c.named && _layoutReuse ) {
		if ( !c.valPtr ) return c.text.c_str();
		double v = zuiVarRead( c.valPtr, c.type );
		if ( !memcmp( &v, &c.value, sizeof( v ) ) ) return c.text.c_str();
	}
	int type = getType();
	// Text fields show "val" as it is and are never cached.
	if ( type == 4 ) {
		c.valid = 0;
		shown = has( "val" ) ? getS( "val", "" ) : "";
		return shown.c_str();
	}
	if ( type < 1 || type > 3 ) {
		c.valid = 0;
		return "";
	}
	// The text is made from these alone: an unchanged value in an unchanged
	// format is not formatted again.
	double v = getDouble();
	// The default of -1 keeps every number in exponent form unless "formatShortest" is set.
	int limit = getI( "stdNotationPowLimit", -1 );
	int shortest = getI( "formatShortest" );
	int digits = getI( "significantDigits" );
	const char* fsText = has( "formatString" ) ? getS( "formatString", "" ) : "";
	void* p = getp( "valPtr", nullptr );
	int named = has( "zvar" ); // a named variable (or its type) may change behind the table
	if ( c.valid && c.type == type && !memcmp( &c.value, &v, sizeof( v ) ) && c.limit == limit &&
	     c.shortest == shortest && c.digits == digits && c.format == fsText && _layoutReuse ) {
		// The same text; the font may have changed with the table.
		if ( c.changes != changes ) c.sized = 0;
		c.changes = changes, c.valPtr = p, c.named = named;
		return c.text.c_str();
	}
	std::string fs = fsText;
	c.valid = 0;
	c.sized = 0;
	c.changes = changes;
	c.type = type;
	c.valPtr = p;
	c.named = named;
	c.value = v;
	c.limit = limit;
	c.shortest = shortest;
	c.digits = digits;
	c.format = fs;

	const char* ff = "%3.2e";
	const char* df = "%3.2le";
	// Default "%3.2e" shows 1234.5 as "1.23e+03". With a limit of 3, any value whose magnitude is
	// within 10^-3 to 10^3 goes fixed: 1234.5 stays exponent, 12.5 becomes "12.5000". Zero is
	// tested first because log10(0) is infinite.
	if ( limit != -1 && ( v == 0 || fabs( log10( fabs( v ) ) ) <= limit ) ) ff = "%.4f", df = "%.4lf";
	if ( shortest ) ff = df = "%g";
	// Only the float and double cases print the cut v; the int case prints the uncut c.value.
	if ( digits > 0 && digits < 40 ) v = cutDigits( v, digits );
	char buf[512];
	buf[0] = 0;
	// The format comes from the program's own descriptions, never from input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
	switch ( type ) {
	case 1:
		// getDouble read the int exactly; it reads back the same.
		snprintf( buf, sizeof( buf ), fs.empty() ? "%d" : fs.c_str(), (int)c.value );
		break;
	case 2:
		// The float is rounded to float width, then widened for the variadic call.
		snprintf( buf, sizeof( buf ), fs.empty() ? ff : fs.c_str(), (double)(float)v );
		break;
	default:
		snprintf( buf, sizeof( buf ), fs.empty() ? df : fs.c_str(), v );
		break;
	}
#pragma GCC diagnostic pop
	c.text = buf;
	c.valid = 1;
	return c.text.c_str();
}

// The given rectangle is ignored: the base call is made with zeros, and a 16-pixel-wide strip
// around the drag arrow is added in window coordinates. With startY 10 and mouseY 50 the strip
// runs from 8 to 56 (plus the window's y), with room for the barbs.
void ZUIVar::dirty( int, int, int, int ) {
	ZUI::dirty( 0, 0, 0, 0 );
	float wx = 0, wy = 0;
	getWindowXY( wx, wy );
	float sx = wx + getF( "startX" ), sy = wy + getF( "startY" ), my = wy + getF( "mouseY" );
	float lo = std::min( sy, my ) - 2;
	float hi = std::max( sy, my ) + ( my > sy ? 6 : 8 );
	dirtyRectAdd( (int)( sx - 8 ), (int)lo, 16, (int)( hi - lo ) );
}

// Measures the shown text, reusing the last size while the table, the font change count and the
// text are all the same. Text fields are never cached, because their cache entry is never valid.
ZUILayoutCell* ZUIVar::layoutQueryNonContainer( float, float, float, float, float& outW, float& outH, int ) {
	std::string t = getDoubleStr();
	ZUIVarShown& c = shownCache;
	unsigned int fonts = zglFontChanges();
	// The size of the same text in the same font (named in the unchanged table) is measured once.
	if ( c.valid && c.sized && c.changes == changes && c.fontChanges == fonts && c.text == t &&
	     _layoutReuse ) {
		outW = c.sizeW, outH = c.sizeH;
		return nullptr;
	}
	float d = 0;
	printSize( t.c_str(), outW, outH, d );
	if ( c.valid && c.changes == changes && c.text == t ) {
		c.sized = 1, c.fontChanges = fonts, c.sizeW = outW, c.sizeH = outH;
	}
	return nullptr;
}

// Sets the drag defaults and attaches a hidden ZUITextEditor child. enterEditMode shows it, and
// the edit callbacks hide it again through headChild.
void ZUIVar::factoryInit() {
	ZUIPanel::factoryInit();
	putD( "epsilon", 0.001 );
	putD( "preciseTwiddleFactor", 20 );
	ZUI* editor = ZUI::factory( nullptr, "ZUITextEditor" );
	editor->attachTo( this );
	editor->hidden = 1;
	editor->ZHashTable::putI( "hidden", 1 );
	container = 0;
}

// While the editor is open or visible it draws the text, so the field draws only its panel.
void ZUIVar::render() {
	ZUIPanel::render();
	setupColor( getI( "disabled" ) ? "varTextColorDisabled" : "varTextColor" );
	if ( getI( "inEditMode" ) || ( headChild && !headChild->hidden ) ) return;
	std::string t = std::string( getS( "prefix", "" ) ) + getDoubleStr();
	if ( getI( "formatCenter" ) ) {
		float tw = 0, th = 0, td = 0;
		printSize( t.c_str(), tw, th, td );
		// Centres the text horizontally; the baseline sits half the spare height above the bottom.
		print( t.c_str(), ( w - tw ) / 2, h - ( h - th ) / 2 );
	} else {
		print( t.c_str(), 0, h );
	}
	if ( getI( "dragging" ) && !getI( "disableDrag" ) ) {
		glPushAttrib( GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT );
		glDisable( GL_SCISSOR_TEST );
		glDisable( GL_BLEND );
		glDisable( GL_DEPTH_TEST );
		glLineWidth( 2 );
		float sx = getF( "startX" ), sy = getF( "startY" ), my = getF( "mouseY" );
		float barb = my > sy ? -5 : 5;
		// Draws the arrow twice: black first, then "varArrowColor" shifted by (-1, +1) on top,
		// giving it a dark edge. The barbs point back toward the start. The pushed attributes
		// restore scissor, blend and depth afterwards.
		for ( int pass = 0; pass < 2; pass++ ) {
			float ox = pass ? -1 : 0, oy = pass ? 1 : 0;
			if ( pass )
				setupColor( "varArrowColor" );
			else
				glColor3ub( 0, 0, 0 );
			glBegin( GL_LINES );
			glVertex2f( sx + ox, sy + oy );
			glVertex2f( sx + ox, my + oy );
			glVertex2f( sx + ox, my + oy );
			glVertex2f( sx - 5 + ox, my + barb + oy );
			glVertex2f( sx + ox, my + oy );
			glVertex2f( sx + 5 + ox, my + barb + oy );
			glEnd();
		}
		glPopAttrib();
	}
}

// Takes ownership of extra and deletes it on every path, even when "key" is unset and nothing is
// queued. "type=A;type=B" queues two messages; only the B message gets the extra values and the
// field's name as "key".
void ZUIVar::queueComplete( const char* key, ZHashTable* extra ) {
	if ( !has( key ) ) {
		delete extra;
		return;
	}
	// Several messages split at ";" outside quotes, as a formatted queue
	// splits them; the field's keys go on the last.
	std::string text = getS( key, "" );
	std::vector<std::string> parts = zMsgSplitParts( text );
	for ( size_t p = 0; p < parts.size(); p++ ) {
		ZHashTable* m = new ZHashTable;
		m->putEncoded( parts[p].c_str() );
		if ( p + 1 == parts.size() ) {
			for ( int i = 0; i < extra->size; i++ ) {
				const char* k = extra->getKey( i );
				if ( k ) m->putS( k, extra->getValS( i ) );
			}
			m->putS( "key", name ? name : "" );
		}
		::zMsgQueue( m );
	}
	delete extra;
}

static std::string sci( double v ) {
	char b[64];
	snprintf( b, sizeof( b ), "%e", v );
	return b;
}

// Records "startVal" so a cancel can restore it. It lays the editor over the field, 3 pixels
// higher and 6 taller, outside layout. It copies the style, colours, font and shown text, and
// points the editor's end and cancel messages back at this field by its escaped name. The focus
// request is queued, so it takes effect when the queue is processed.
void ZUIVar::enterEditMode() {
	ZUI* ed = headChild;
	assert( ed && "headChild" );
	putD( "startVal", getDouble() );
	putI( "inEditMode", 1 );
	ed->putI( "layoutIgnore", 1 );
	ed->move( 0, -3 );
	ed->resize( w, h + 6, 0 );
	if ( has( "style" ) ) {
		ed->putS( "style", getS( "style", "" ) );
		ZHashTable sc;
		sc.putS( "type", "ZUIStyleChanged" );
		sc.putS( "which", getS( "style", "" ) );
		sc.putS( "toZUI", ed->name ? ed->name : "" );
		ed->handleMsg( &sc );
	}
	ed->putS( "panelColor", getS( "varPanelColorEditMode", "" ) );
	ed->putS( "panelFrame", getS( "varPanelFrameEditMode", "" ) );
	ed->putS( "textEditTextColor", getS( "varTextColorEditMode", "" ) );
	ed->putS( "textEditMarkColor", getS( "varTextEditMarkColor", "0xFF0000FF" ) );
	ed->putI( "hidden", 0 );
	ed->dirty();
	std::string self = name ? name : "";
	ed->putS( "sendMsg",
	          ( "type=ZUIVar_EditCallback toZUI='" + std::string( escapeQuotes( self.c_str(), 1 ) ) + "'" )
	              .c_str() );
	ed->putS( "sendMsgOnCancel", ( "type=ZUIVar_EditCancelCallback toZUI='" +
	                               std::string( escapeQuotes( self.c_str(), 1 ) ) + "'" )
	                                 .c_str() );
	if ( has( "font" ) ) ed->putS( "font", getS( "font", "" ) );
	ed->putS( "text", getDoubleStr() );
	ed->putI( "acceptEditOnClickOutside", 1 );
	ZHashTable* m = new ZHashTable;
	m->putS( "type", "ZUITakeFocus" );
	m->putS( "toZUI", ed->name ? ed->name : "" );
	m->putI( "selectAll", 1 ); // what is typed replaces the value
	::zMsgQueue( m );
}

void ZUIVar::handleMsg( ZHashTable* msg ) {
	const char* type = msg->getS( "type", "" );
	auto used = [&]() { msg->putS( "__used__", "1" ); };
	// A left press starts a drag, but not on disabled or text fields; it records the start value
	// and position and takes the mouse. The press is consumed either way.
	if ( !strcmp( type, "ZUIMouseClickOn" ) && msg->isS( "dir", "D" ) && msg->isS( "which", "L" ) ) {
		if ( !getI( "disabled" ) && getType() != 4 ) {
			dirty();
			putD( "startVal", getDouble() );
			putF( "startX", msg->getF( "localX", 0 ) );
			putF( "mouseX", msg->getF( "localX", 0 ) );
			putF( "startY", msg->getF( "localY", 0 ) );
			putF( "mouseY", msg->getF( "localY", 0 ) );
			requestExclusiveMouse( 1, 1 );
			putI( "dragging", 1 );
			putI( "wasDragged", 0 );
			focus( 1 );
		}
		used();
	} else if ( !strcmp( type, "ZUIMouseReleaseDrag" ) || !strcmp( type, "ZUITakeFocus" ) ) {
		dirty();
		if ( getI( "wasDragged" ) ) {
			double old = getD( "startVal" );
			double now = getDouble();
			putD( "startVal", now );
			ZHashTable* x = new ZHashTable;
			x->putS( "val", sci( now ).c_str() );
			x->putS( "oldval", sci( old ).c_str() );
			x->putS( "twiddleComplete", "1" );
			queueComplete( "sendMsgOnEditComplete", x );
		} else if ( !getI( "disabled" ) && getType() != 4 ) {
			// A disabled or text field never opens the editor (tabbing into
			// it included).
			enterEditMode();
		}
		putI( "dragging", 0 );
		requestExclusiveMouse( 1, 0 );
		focus( 0 );
		used();
	} else if ( !strcmp( type, "ZUIExclusiveMouseDrag" ) ) {
		// The input layer reports a pointer that arrived in the frame of the
		// press as a drag step at the press position: that is no movement, so
		// the release still opens the editor.
		int still = !getI( "wasDragged" ) && msg->getF( "localX", 0 ) == getF( "startX" ) &&
		            msg->getF( "localY", 0 ) == getF( "startY" );
		if ( !getI( "disableDrag" ) && !still ) {
			dirty();
			// The value is always computed from "startVal", not the last step, so bringing the
			// pointer back to the start restores it. A zero base becomes ±epsilon (0.001 by
			// default), negative when ly is below startY. That lets the exponential step leave
			// zero.
			double base = getD( "startVal" );
			float ly = msg->getF( "localY", 0 );
			if ( base == 0 ) base = getF( "startY" ) > ly ? -getD( "epsilon" ) : getD( "epsilon" );
			double dy = ly - getF( "startY" );
			double val;
			if ( getType() == 1 && has( "rangeLow" ) && has( "rangeHigh" ) &&
			     getD( "rangeLow" ) * getD( "rangeHigh" ) < 0 ) {
				// An int range that straddles zero moves linearly, one unit per 10 pixels: 25
				// pixels adds 2.5, stored as an int.
				val = base + dy / 10;
			} else {
				double divisor = getI( "alwaysPrecise" ) ? 1000 : 50;
				if ( msg->getI( "alt", 0 ) ) divisor *= getD( "preciseTwiddleFactor", 1 );
				// The exponential step keeps the sign: 50 pixels multiplies by about 2.718. With
				// alt the divisor becomes 50×20 = 1000 by default, and "alwaysPrecise" starts it
				// at 1000.
				val = base * exp( dy / divisor );
			}
			int digits = getI( "significantDigits" );
			if ( digits > 0 && digits < 40 ) val = cutDigits( val, digits );
			double old = getDouble();
			setDouble( val );
			putI( "wasDragged", 1 );
			putF( "mouseX", msg->getF( "localX", 0 ) );
			putF( "mouseY", ly );
			ZHashTable* x = new ZHashTable;
			x->putS( "oldval", sci( old ).c_str() );
			x->putS( "val", sci( getDouble() ).c_str() );
			// Every drag step that changes the value is reported, with old and new values.
			queueComplete( "sendMsgOnVarChanging", x );
			dirty();
		}
		used();
	} else if ( !strcmp( type, "ZUIVar_EditCallback" ) && msg->has( "text" ) ) {
		dirty();
		double val = 0;
		// The reported "val" is what was stored after clamping, so it can differ from the typed
		// number. "changed" uses an absolute tolerance of 1e-10.
		if ( readFiniteNumber( msg->getS( "text", "" ), &val ) ) {
			double old = getDouble();
			setDouble( val );
			double now = getDouble();
			ZHashTable* x = new ZHashTable;
			x->putI( "changed", fabs( now - old ) >= 1e-10 );
			x->putS( "val", sci( now ).c_str() );
			x->putS( "oldval", sci( old ).c_str() );
			queueComplete( "sendMsgOnEditComplete", x );
		} else {
			// Text that is no finite number is refused: the editor closes on
			// the value the field holds, and no change is reported; an owner
			// that asks is told what was typed, to say why.
			trace( "ZUIVar: '%s' is not a finite number; '%s' keeps %g\n", msg->getS( "text", "" ),
			       name ? name : "", getDouble() );
			ZHashTable* x = new ZHashTable;
			x->putI( "refused", 1 );
			x->putS( "text", msg->getS( "text", "" ) );
			x->putS( "val", sci( getDouble() ).c_str() );
			queueComplete( "sendMsgOnEditRefused", x );
		}
		putI( "inEditMode", 0 );
		if ( headChild ) {
			headChild->putI( "hidden", 1 );
			headChild->dirty();
		}
		used();
	} else if ( !strcmp( type, "ZUIVar_EditCancelCallback" ) ) {
		dirty();
		if ( headChild ) headChild->putI( "hidden", 1 );
		putI( "inEditMode", 0 );
		// Restores the value recorded when the editor opened; no message is sent.
		setDouble( getD( "startVal" ) );
		used();
	} else if ( !strcmp( type, "Key" ) && msg->isS( "which", "escape" ) && getI( "dragging" ) ) {
		dirty();
		putI( "dragging", 0 );
		requestExclusiveMouse( 1, 0 );
		double old = getDouble();
		setDouble( getD( "startVal" ) );
		focus( 0 );
		if ( !has( "noMsgOnEscape" ) ) {
			ZHashTable* x = new ZHashTable;
			x->putI( "changed", 0 );
			x->putS( "val", sci( getDouble() ).c_str() );
			x->putS( "oldval", sci( old ).c_str() );
			x->putI( "fromEscape", 1 );
			queueComplete( "sendMsgOnEditComplete", x );
		}
		used();
	}
	// Messages this handler consumed are marked in the message itself, and only the others reach
	// the panel.
	if ( !msg->getI( "__used__", 0 ) ) ZUIPanel::handleMsg( msg );
}
