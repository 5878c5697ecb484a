// zui_button: ZUIButton (see zui_button.h).
#include "zui_button.h"

#include "zmsg.h"
#include "ztmpstr.h"
#include "zvars.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

// Implements the push button. A static template is constructed with the class name "ZUIButton" and
// base "ZUI". Layout measures the label plus key text, and render draws a shaded stadium with the
// text centered on it. handleMsg turns mouse presses and releases, enable/disable, select/deselect
// and Key messages into changes of "pressed", "disabled", "keyState" and the selection.
// getSelected and setSelected keep the selection in the variable named by "selectedVar", else in
// the int behind "selectedPtr", else in the property "selected". render calls checkSendSelectedMsg
// before drawing, so a change made by a message is reported at the next draw.
static ZUIButton zuiButtonTemplate( "ZUIButton", "ZUI" );
ZUI* zuiButtonTemplatePtr = &zuiButtonTemplate;

void ZUIButton::factoryInit() {
	// Attaches a ZUIDirty message addressed to the widget itself ($this) to the property
	// "pressed", so changes of that property can lead to a redraw.
	setNotifyMsg( "pressed", "type=ZUIDirty toZUI=$this" );
}

std::string ZUIButton::getText() {
	// A "textPtr" pointer wins over the "text" property; a 300-character label keeps its first 254
	// (kLabelMax) characters.
	const char* p = (const char*)getp( "textPtr", nullptr );
	std::string t = p ? p : getS( "text", "" );
	if ( t.size() > (size_t)kLabelMax ) t.resize( kLabelMax );
	return t;
}

std::string ZUIButton::getKeyText() {
	if ( getI( "keyTextHidden" ) ) return "";
	std::string binding = getS( "keyBinding", "" ), key;
	// Dots only separate the keys of a sequence, so the binding "a.b" is shown as " (ab)".
	for ( char c : binding )
		if ( c != '.' ) key += c;
	if ( key.empty() ) return key;
	std::string t = " (" + key + ")";
	// A too-long result keeps its first kKeyTextMax-1 characters and gets ")" again, so it ends up
	// exactly 61 characters long.
	if ( t.size() > (size_t)kKeyTextMax ) t = t.substr( 0, kKeyTextMax - 1 ) + ")";
	return t;
}

int ZUIButton::getSelected( int normalise ) {
	const char* var = getS( "selectedVar", nullptr );
	if ( var && *var ) {
		ZVarPtr* v = zVarsLookup( var );
		double d = v ? v->getDouble() : 0;
		// With normalise set the result is 0 or 1; otherwise the variable's double is truncated
		// toward zero (2.7 gives 2). An unknown variable name reads as 0.
		return normalise ? d != 0 : (int)d;
	}
	int* p = (int*)getp( "selectedPtr", nullptr );
	if ( p ) return normalise ? *p != 0 : *p;
	int s = getI( "selected", 0 );
	return normalise ? s != 0 : s;
}

void ZUIButton::setSelected( int value, int normalise ) {
	// The widget is marked dirty first so it redraws with the new selection; with "selectedVar"
	// set but unknown, nothing is stored anywhere.
	dirty( 0, 0, 0, 0 );
	if ( normalise ) value = value != 0;
	const char* var = getS( "selectedVar", nullptr );
	if ( var && *var ) {
		if ( ZVarPtr* v = zVarsLookup( var ) ) v->setFromDouble( value );
		return;
	}
	int* p = (int*)getp( "selectedPtr", nullptr );
	if ( p ) {
		*p = value != 0;
		return;
	}
	putI( "selected", value );
}

void ZUIButton::checkSendSelectedMsg() {
	// sentSelectedMsg and sentUnselectedMsg act as a pair of latches: setting one clears the
	// other, so repeated draws with the same selection send nothing, and the first draw of an
	// unselected button sends "sendMsgOnUnselect" once.
	if ( getSelected( 1 ) ) {
		if ( !getI( "sentSelectedMsg" ) ) {
			putI( "sentSelectedMsg", 1 );
			putI( "sentUnselectedMsg", 0 );
			sendStoredMsg( "sendMsgOnSelect" );
		}
	} else if ( !getI( "sentUnselectedMsg" ) ) {
		putI( "sentUnselectedMsg", 1 );
		putI( "sentSelectedMsg", 0 );
		sendStoredMsg( "sendMsgOnUnselect" );
	}
}

ZUILayoutCell* ZUIButton::layoutQueryNonContainer( float, float, float, float, float& outW, float& outH,
                                                   int ) {
	// Asks for the drawn label and key text plus 16 units of width and 8 of height; a 40 x 12 text
	// asks for 56 x 20.
	std::string label = lineAsDrawn( ( getText() + getKeyText() ).c_str() );
	float d = 0;
	printSize( label.c_str(), outW, outH, d );
	outW += 16;
	outH += 8;
	return nullptr;
}

// Whether msg names this button by "toZUI" or by its "group" through "toZUIGroup".
static int namesMe( ZUI* z, ZHashTable* msg ) {
	const char* to = msg->getS( "toZUI", nullptr );
	// When "toZUI" is present the group is never checked, and a widget without a name matches no
	// "toZUI".
	if ( to ) return z->name && !strcmp( to, z->name );
	const char* g = msg->getS( "toZUIGroup", nullptr );
	return g && z->isS( "group", g );
}

void ZUIButton::handleKeyBinding( ZHashTable* msg ) {
	std::string binding = getS( "keyBinding", "" );
	if ( binding.empty() ) return;
	const char* which = msg->getS( "which", "" );
	// act is what a completed key press does: it queues ZUIButton_clearPressed back to this button
	// (handled in handleMsg by setPressed(0)), flips or selects a toggle as a mouse release would,
	// and sends "sendMsg".
	auto act = [&]() {
		if ( name ) {
			ZHashTable* clear = new ZHashTable( 8 );
			clear->putS( "type", "ZUIButton_clearPressed" );
			clear->putS( "toZUI", name );
			clear->putI( "__countdown__", 1 );
			::zMsgQueue( clear );
		}
		if ( getI( "toggle" ) ) setSelected( getI( "sticky" ) ? 1 : !getSelected( 1 ), 1 );
		sendStoredMsg( "sendMsg" );
	};
	// A binding without dots is a single key compared case-insensitively with "which"; in this
	// case the Key message is not marked used.
	if ( binding.find( '.' ) == std::string::npos ) {
		if ( !strcasecmp( which, binding.c_str() ) ) act();
		return;
	}
	std::vector<std::string> keys;
	size_t s = 0;
	// Splits at each dot, so "ctrl.x" gives the keys "ctrl" and "x".
	for ( size_t e; ( e = binding.find( '.', s ) ) != std::string::npos; s = e + 1 )
		keys.push_back( binding.substr( s, e - s ) );
	keys.push_back( binding.substr( s ) );
	int k = getI( "keyState", 0 );
	// An out-of-range keyState restarts the sequence at its first key.
	if ( k < 0 || k >= (int)keys.size() ) k = 0;
	if ( !strcasecmp( which, keys[k].c_str() ) ) {
		if ( k + 1 < (int)keys.size() ) {
			// Unbinding before binding keeps this button in the modal key set only once while the
			// sequence runs; the redraw shows the key text in red.
			modalKeysUnbind( this );
			modalKeysBind( this );
			putI( "keyState", k + 1 );
			dirty();
		} else {
			act();
			modalKeysClear();
			putI( "keyState", 0 );
			dirty();
			// Only a completed sequence marks the Key message as used.
			msg->putS( "__used__", "1" );
		}
	} else if ( k > 0 ) {
		// A wrong key midway drops the sequence and the modal binding; a wrong first key does
		// nothing.
		putI( "keyState", 0 );
		modalKeysUnbind( this );
		dirty();
	}
}

void ZUIButton::handleMsg( ZHashTable* msg ) {
	const char* type = msg->getS( "type", "" );
	if ( !strcmp( type, "ZUIEnable" ) || !strcmp( type, "ZUIDisable" ) ) {
		// An enable or disable without any address is ignored rather than applied to every button.
		if ( !msg->has( "toZUI" ) && !msg->has( "toZUIGroup" ) ) return;
		if ( namesMe( this, msg ) ) {
			// type[3] is the letter after "ZUI": 'D' for ZUIDisable, 'E' for ZUIEnable. The same
			// test below tells ZUISelect ('S') from ZUIDeselect.
			putI( "disabled", type[3] == 'D' );
			dirty();
			layoutRequest();
		}
	} else if ( !getI( "disabled" ) ) {
		if ( ( !strcmp( type, "ZUISelect" ) || !strcmp( type, "ZUIDeselect" ) ) && namesMe( this, msg ) ) {
			setSelected( type[3] == 'S', 1 );
			layoutRequest();
		} else if ( !strcmp( type, "ZUIMouseClickOn" ) ) {
			if ( msg->isS( "dir", "D" ) && msg->isS( "which", "L" ) ) {
				pressBehavior( msg );
				// A left press returns here without reaching ZUI::handleMsg; other clicks fall
				// through to it.
				return;
			}
		} else if ( !strcmp( type, "ZUIMouseEnter" ) || !strcmp( type, "ZUIMouseLeave" ) ) {
			pressBehavior( msg );
		} else if ( !strcmp( type, "ZUIButton_clearPressed" ) ) {
			setPressed( 0 );
		} else if ( !strcmp( type, "ZUIMouseReleaseDrag" ) ) {
			// On release of a press, a toggle flips (a sticky one only selects) before "sendMsg"
			// goes out.
			if ( getI( "pressed" ) && getI( "toggle" ) )
				setSelected( getI( "sticky" ) ? 1 : !getSelected( 1 ), 1 );
			if ( getI( "pressed" ) ) sendStoredMsg( "sendMsg" );
			pressBehavior( msg );
		} else if ( !strcmp( type, "ZUIModalKeysClear" ) ) {
			putI( "keyState", 0 );
		} else if ( !strcmp( type, "Key" ) ) {
			handleKeyBinding( msg );
		}
	}
	ZUI::handleMsg( msg );
}

void ZUIButton::renderButtonBase( float bw, float bh, int square ) {
	float c[4];
	// The current color is the base tint of every strip, and it is restored at the end.
	glGetFloatv( GL_CURRENT_COLOR, c );
	// The outline: a square, or a stadium whose ends are half circles.
	std::vector<float> xs, ys;
	if ( square ) {
		xs = { 0, bw, bw, 0 };
		ys = { 0, 0, bh, bh };
	} else {
		// Each end is a half circle of radius bh/2 sampled at 9 points, giving 18 outline
		// vertices.
		float r = bh / 2;
		for ( int i = 0; i <= 8; i++ ) { // right end, bottom to top
			float a = (float)M_PI * ( -0.5f + (float)i / 8.f );
			xs.push_back( bw - r + r * cosf( a ) );
			ys.push_back( r + r * sinf( a ) );
		}
		for ( int i = 0; i <= 8; i++ ) { // left end, top to bottom
			float a = (float)M_PI * ( 0.5f + (float)i / 8.f );
			xs.push_back( r + r * cosf( a ) );
			ys.push_back( r + r * sinf( a ) );
		}
	}
	// Eight horizontal strips from the top, brighter above; the enclosing
	// clip (an ancestor's or a dirty rectangle's) is given back as it was.
	glPushAttrib( GL_ENABLE_BIT );
	glEnable( GL_SCISSOR_TEST );
	for ( int i = 0; i < 8; i++ ) {
		// The brightness factor falls from 1.84 to 1.375 over strips 0 to 3 and rises from 1.22 to
		// 1.235 over strips 4 to 7; each channel is capped at 1 and alpha is kept.
		float f = i < 4 ? 1.84f - 0.155f * (float)i : 1.22f + 0.005f * (float)( i - 4 );
		glColor4f( fminf( 1, c[0] * f ), fminf( 1, c[1] * f ), fminf( 1, c[2] * f ), c[3] );
		float top = bh - bh * (float)i / 8.f, bot = bh - bh * (float)( i + 1 ) / 8.f;
		glBegin( GL_POLYGON );
		for ( size_t k = 0; k < xs.size(); k++ )
			glVertex2f( xs[k], fminf( top, fmaxf( bot, ys[k] ) ) );
		glEnd();
	}
	glPopAttrib();
	glEnable( GL_BLEND );
	glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
	glEnable( GL_LINE_SMOOTH );
	// A translucent black outline is drawn around the full shape.
	glColor4ub( 0, 0, 0, 160 );
	glBegin( GL_LINE_LOOP );
	for ( size_t k = 0; k < xs.size(); k++ )
		glVertex2f( xs[k], ys[k] );
	glEnd();
	glDisable( GL_LINE_SMOOTH );
	glDisable( GL_BLEND );
	glColor4fv( c );
}

void ZUIButton::renderCheck() {
	setupColor( "buttonCheckColor" );
	glDisable( GL_BLEND );
	glBegin( GL_POLYGON );
	glVertex2f( 5, 4 );
	glVertex2f( 14, 19 );
	glVertex2f( 5, 8 );
	glVertex2f( 0, 9 );
	glEnd();
}

void ZUIButton::render() {
	checkSendSelectedMsg();
	int disabled = getI( "disabled" ), pressed = getI( "pressed" );
	// Disabled wins over pressed, pressed over selected, and selected over the plain color.
	setupColor( disabled           ? "buttonDisabledColor"
	            : pressed          ? "buttonPressedColor"
	            : getSelected( 1 ) ? "buttonSelectedColor"
	                               : "buttonColor" );
	renderButtonBase( w, h, 0 );

	std::string label = lineAsDrawn( getText().c_str() ), key = getKeyText();
	std::string font = getS( "buttonFont", "" );
	std::string saved = getS( "font", "" );
	float lw = 0, lh = 0, ld = 0, kw = 0, kh = 0, kd = 0;
	// "buttonFont" stands in for "font" while measuring and printing; the old value is put back
	// afterwards (as empty when there was none).
	if ( !font.empty() ) ZHashTable::putS( "font", font.c_str() );
	printSize( label.c_str(), lw, lh, ld );
	if ( !key.empty() ) printSize( key.c_str(), kw, kh, kd );
	float wx = 0, wy = 0;
	getWindowXY( wx, wy );
	glPushAttrib( GL_SCISSOR_BIT );
	// Clips the text to the button inset by 2 units on the left and 4 on the right, intersected
	// with any clip already in force.
	scissorIntersect( (int)wx + 2, (int)wy, (int)w - 6, (int)h );
	// The label and key text are centered together: with w 100, a 40-wide label and a 20-wide key
	// text, they start at x 20.
	float px = ( w - lw - kw ) / 2, py = ( h - lh ) / 2 + ld - 1 + lh;
	// A pressed button prints its text twice, the second copy one unit to the right, which
	// thickens it.
	for ( int pass = 0; pass < ( pressed ? 2 : 1 ); pass++ ) {
		setupColor( disabled ? "buttonDisabledTextColor" : "buttonTextColor" );
		print( label.c_str(), px + (float)pass, py );
		if ( !key.empty() ) {
			// The key text turns red while a key sequence is part way through.
			if ( getI( "keyState" ) ) setColorI( 0xff0000ff );
			print( key.c_str(), px + lw + (float)pass, py );
		}
	}
	glPopAttrib();
	if ( !font.empty() ) ZHashTable::putS( "font", saved.c_str() );
}
