// zui_text: ZUIText and ZUILine (see zui_text.h).
#include "zui_text.h"

#include "zglfont.h"

#include <GL/gl.h>
#include <string.h>

#include <string>

// Draws a label from a program-owned "textPtr" or from "text", measuring it for layout with a
// cache that is reused while the table's change count, the font change count, the text and, when
// wrapping, the room stay the same. ZUILine draws a plain or embossed separator sized from its
// line keys. The static instances are reached through the exported pointers.
static ZUIText zuiTextTemplate( "ZUIText", "ZUI" );
static ZUILine zuiLineTemplate( "ZUILine", "ZUI" );
ZUI* zuiTextTemplatePtr = &zuiTextTemplate;
ZUI* zuiLineTemplatePtr = &zuiLineTemplate;

const char* ZUIText::getText() {
	// "textPtr" outranks "text"; with neither, layout and drawing have nothing to size or draw.
	const char* p = (const char*)getp( "textPtr", nullptr );
	if ( p ) return p;
	return has( "text" ) ? getS( "text", "" ) : nullptr;
}

// Floats compared by their bits.
static int zuiTextSame( float a, float b ) {
	// Unlike ==, a NaN room matches itself and 0 and -0 differ, so a cached size is reused only
	// for exactly the same room.
	return !memcmp( &a, &b, sizeof( a ) );
}

ZUILayoutCell* ZUIText::layoutQueryNonContainer( float maxW, float maxH, float, float, float& outW,
                                                 float& outH, int ) {
	ZUITextMeasure& m = measured;
	unsigned int fonts = zglFontChanges();
	// With the table and the fonts unchanged only a program's text (and, for
	// a wrapped text, the room) can change the size.
	if ( m.valid && _layoutReuse && m.changes == changes && m.fontChanges == fonts &&
	     ( !m.textPtr || !strcmp( m.textPtr, m.text.c_str() ) ) &&
	     ( !m.wordWrap || ( zuiTextSame( m.maxW, maxW ) && zuiTextSame( m.maxH, maxH ) ) ) ) {
		// A cached label without text leaves outW and outH as the caller passed them, as the
		// measuring below does.
		if ( m.hasText ) outW = m.outW, outH = m.outH;
		return nullptr;
	}
	m.valid = 0;
	const char* t = getText();
	// The pointer and a copy of its text are both kept, so a program that rewrites its buffer in
	// place is caught by the strcmp above.
	m.textPtr = (const char*)getp( "textPtr", nullptr );
	m.hasText = t != nullptr;
	m.text = t ? t : "";
	m.wordWrap = t && getI( "wordWrap" );
	m.maxW = maxW, m.maxH = maxH;
	if ( t ) {
		if ( m.wordWrap ) {
			float ww = 0, wh = 0;
			// A wrapped label takes the size of the wrapped block within the room offered.
			printWordWrap( m.text.c_str(), 0, 0, maxW, maxH, &ww, &wh );
			outW = ww, outH = wh;
		} else {
			float d = 0;
			printSize( lineAsDrawn( m.text.c_str() ).c_str(), outW, outH, d );
		}
		m.outW = outW, m.outH = outH;
	}
	m.changes = changes;
	m.fontChanges = fonts;
	m.valid = 1;
	return nullptr;
}

void ZUIText::render() {
	setupColor( "textColor" );
	const char* t = getText();
	if ( !t ) return;
	std::string text = t; // a private copy: the program's text may change while drawn
	if ( getI( "wordWrap" ) ) {
		printWordWrap( text.c_str(), 0, 0, w, h );
	} else {
		// print() places the top of a line at py; this puts the line along the top edge.
		print( text.c_str(), 0, h );
	}
}

void ZUIText::handleMsg( ZHashTable* msg ) {
	if ( has( "sendMsg" ) && msg->isS( "type", "ZUIMouseClickOn" ) && msg->isS( "dir", "D" ) &&
	     msg->isS( "which", "L" ) ) {
		// The message goes out on the left press, and the click still reaches ZUI::handleMsg.
		sendStoredMsg( "sendMsg" );
		msg->putS( "__used__", "1" );
	}
	ZUI::handleMsg( msg );
}

void ZUILine::factoryInit() {
	putS( "layout_cellFill", "wh" );
}

ZUILayoutCell* ZUILine::layoutQueryNonContainer( float, float, float, float, float& outW, float& outH, int ) {
	outW = 1;
	// Height is the space above, one pixel, then the space below when embossed or the thickness
	// otherwise: "lineSpaceTop" 2 and "thickness" 1 give 4.
	outH = getF( "lineSpaceTop" ) + 1 +
	       ( getI( "lineEmbossed" ) ? getF( "lineSpaceBot" ) : getF( "thickness" ) );
	return nullptr;
}

void ZUILine::render() {
	// Embossed: a half-transparent dark and light line one pixel apart, with blending switched off
	// again after.
	if ( getI( "lineEmbossed" ) ) {
		glEnable( GL_BLEND );
		glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
		glLineWidth( 1 );
		glBegin( GL_LINES );
		if ( getI( "lineVert" ) ) {
			glColor4ub( 0, 0, 0, 128 );
			glVertex2f( w / 2, 0 );
			glVertex2f( w / 2, h );
			glColor4ub( 255, 255, 255, 128 );
			glVertex2f( w / 2 + 1, 0 );
			glVertex2f( w / 2 + 1, h );
		} else {
			float b = getF( "lineSpaceBot" );
			glColor4ub( 255, 255, 255, 128 );
			glVertex2f( 0, b );
			glVertex2f( w, b );
			glColor4ub( 0, 0, 0, 128 );
			glVertex2f( 0, b + 1 );
			glVertex2f( w, b + 1 );
		}
		glEnd();
		glDisable( GL_BLEND );
		return;
	}
	setupColor( "lineColor" );
	glLineWidth( getF( "thickness", 1 ) );
	glBegin( GL_LINES );
	if ( getI( "lineVert" ) ) {
		glVertex2f( w / 2, 0 );
		glVertex2f( w / 2, h );
	} else {
		// A plain horizontal line is two strokes, at h/2 and h/2+1; the line width is reset to 1
		// afterwards.
		glVertex2f( 0, h / 2 );
		glVertex2f( w, h / 2 );
		glVertex2f( 0, h / 2 + 1 );
		glVertex2f( w, h / 2 + 1 );
	}
	glEnd();
	glLineWidth( 1 );
}
