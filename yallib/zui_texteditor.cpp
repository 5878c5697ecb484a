// zui_texteditor: ZUITextEditor (see zui_texteditor.h).
#include "zui_texteditor.h"

#include "zglfont.h"
#include "zmsg.h"
#include "zplatform.h"

#include <GL/gl.h>
#include <assert.h>
#include <ctype.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>

// Edits the string in "text" with a cursor, a selection and scrolling, all kept as table records
// ("cursor", "markBeg"/"markEnd" with the anchor "markStart", "viewWindowPixelX"/"Y") plus cached
// pixel positions that render draws from. linesUpdate splits the text into display lines, stored
// as start and length pairs in lines, and the position helpers convert between string positions,
// line and column, and pixels through them. Each edit goes through replaceRange, which rebuilds
// the lines. handleMsg turns mouse, key and control messages into these calls and queues messages
// on accept, cancel, change and focus changes.
static ZUITextEditor zuiTextEditorTemplate( "ZUITextEditor", "ZUIPanel" );
ZUI* zuiTextEditorTemplatePtr = &zuiTextEditorTemplate;

// Bytes a paste takes from the clipboard at most.
static const int pasteMax = 16382;

// ---------------------------------------------------------------- geometry

const char* ZUITextEditor::text() {
	// An editor without a "text" record edits the empty string.
	return getS( "text", "" );
}

void ZUITextEditor::getWH( float& outW, float& outH ) {
	outW = w;
	outH = h;
	if ( getI( "multiline" ) && outW < 0 ) outW = 0;
}

void ZUITextEditor::getXYWH( float& outX, float& outY, float& outW, float& outH ) {
	outX = x;
	outY = y;
	getWH( outW, outH );
}

void ZUITextEditor::getViewWH( float& outW, float& outH ) {
	getWH( outW, outH );
	// The view is 3 pixels inside each edge, matching render's translate by (3, -3) and the 3
	// pixels taken off click positions.
	outW -= 6;
	outH -= 6;
}

float ZUITextEditor::lineHeight() {
	float qw = 0, qh = 0, qd = 0;
	// The height of "Q" in the current font is the line pitch used for placing, scrolling and
	// hit-testing lines.
	printSize( "Q", qw, qh, qd );
	return qh;
}

float ZUITextEditor::widthOf( const char* s, int n ) {
	if ( n <= 0 ) return 0;
	// printSize takes a terminated string, so the first n bytes are copied out.
	std::string part( s, (size_t)n );
	float pw = 0, ph = 0, pd = 0;
	printSize( part.c_str(), pw, ph, pd );
	return pw;
}

// ---------------------------------------------------------------- layout

void ZUITextEditor::linesUpdate() {
	const char* t = text();
	int len = (int)strlen( t );
	std::vector<int> out;
	// A single-line editor is one line holding the whole text, breaks included.
	if ( !getI( "multiline" ) ) {
		out = { 0, len };
	} else {
		std::string font = getS( "font", "" );
		ZGLFont* f = zglFontGet( font.c_str() );
		assert( f && "fontPtr" );
		float wrapW = std::max( 0.f, w );
		int start = 0, lastBlank = -1;
		float lineW = 0;
		int i = 0;
		while ( i < len ) {
			unsigned char c = (unsigned char)t[i];
			// A break stays in the line it ends; "\r\n" counts as one two-byte break, a lone "\r"
			// or "\n" as one byte.
			if ( c == '\n' || c == '\r' ) {
				int end = i + 1;
				if ( c == '\r' && end < len && t[end] == '\n' ) end++;
				out.push_back( start );
				out.push_back( end - start );
				start = i = end;
				lineW = 0, lastBlank = -1;
				continue;
			}
			// Only printable ASCII adds width; other bytes measure 0.
			if ( c >= 32 && c < 127 ) {
				float cw = 0, ch = 0, cd = 0;
				zglFontGetDimChar( c, cw, ch, cd, nullptr, f );
				lineW += cw;
				if ( c == ' ' ) lastBlank = i;
			}
			// Over the width, the line ends after the last blank; without one it ends before this
			// byte, or after it when it is the line's first byte, so each pass advances. With
			// 10-pixel glyphs and width 50, "ab cdef" gives (0,3) "ab " and (3,4) "cdef"; a width
			// of 0 puts each byte on its own line.
			if ( lineW >= wrapW ) {
				int end;
				if ( lastBlank >= 0 )
					end = lastBlank + 1;
				else if ( i == start )
					end = i + 1;
				else
					end = i;
				out.push_back( start );
				out.push_back( end - start );
				start = i = end;
				lineW = 0, lastBlank = -1;
				continue;
			}
			i++;
		}
		// The last line is always added, even empty: "" gives one line (0,0), and a text ending in
		// a break gets an empty last line for the cursor.
		out.push_back( start );
		out.push_back( len - start );
	}
	lines.swap( out );
	lineCount = (int)lines.size() / 2;
	// Records which text the lines were built from, for the staleness checks in render and
	// handleMsg.
	linesText = t;
}

int ZUITextEditor::boundStrPos( int pos ) {
	int len = (int)strlen( text() );
	return std::max( 0, std::min( pos, len ) );
}

void ZUITextEditor::strPosToLineAndChar( int pos, int& line, int& charX ) {
	if ( lines.empty() ) linesUpdate();
	pos = boundStrPos( pos );
	for ( int i = 0; i < lineCount; i++ ) {
		int beg = lines[i * 2], n = lines[i * 2 + 1];
		if ( pos < beg + n || i == lineCount - 1 ) {
			line = i;
			charX = std::min( pos - beg, n );
			return;
		}
	}
	// Reached only when there are no lines.
	line = 0, charX = 0;
}

int ZUITextEditor::lineAndCharToStrPos( int line, int charX ) {
	if ( lines.empty() ) linesUpdate();
	assert( line >= 0 && line < lineCount );
	while ( charX < 0 ) {
		if ( line == 0 ) {
			charX = 0;
			break;
		}
		line--;
		charX += lines[line * 2 + 1];
	}
	while ( charX >= lines[line * 2 + 1] ) {
		if ( line == lineCount - 1 ) {
			charX = lines[line * 2 + 1];
			break;
		}
		charX -= lines[line * 2 + 1];
		line++;
	}
	assert( line >= 0 && line < lineCount && charX >= 0 && charX <= lines[line * 2 + 1] );
	return lines[line * 2] + charX;
}

void ZUITextEditor::strPosToPixelXY( int pos, float& px, float& py ) {
	int line = 0, charX = 0;
	strPosToLineAndChar( pos, line, charX );
	// Coordinates run right and down from the view's top-left corner, less the scroll offsets;
	// render turns y into GL's upward axis.
	px = widthOf( text() + lines[line * 2], charX ) - getF( "viewWindowPixelX" );
	py = line * lineHeight() - getF( "viewWindowPixelY" );
}

int ZUITextEditor::strPosFromPixelXY( float px, float py ) {
	if ( lines.empty() ) linesUpdate();
	px += getF( "viewWindowPixelX" );
	py += getF( "viewWindowPixelY" );
	float lh = lineHeight();
	// Above the first line gives position 0, below the last line the text's length.
	if ( py < 0 || lh <= 0 ) return 0;
	int line = (int)( py / lh );
	if ( line >= lineCount ) return (int)strlen( text() );
	const char* t = text();
	int beg = lines[line * 2], n = lines[line * 2 + 1];
	float prev = 0;
	// The first byte boundary at or right of px wins, stepping back one when the previous boundary
	// is nearer; right of the line gives the end of its range.
	for ( int i = 0; i < n; i++ ) {
		float wi = widthOf( t + beg, i );
		if ( wi >= px ) {
			if ( prev > 0 && px - prev < wi - px ) return beg + i - 1;
			return beg + i;
		}
		prev = wi;
	}
	return beg + n;
}

// ---------------------------------------------------------------- cursor and selection

void ZUITextEditor::cursorMove( int dChars, int dLines ) {
	float vw = 0, vh = 0;
	getViewWH( vw, vh );
	// A view of 6 pixels or less either way leaves the cursor and scroll as they are.
	if ( vw <= 0 || vh <= 0 ) return;
	if ( lines.empty() ) linesUpdate();
	int line = 0, charX = 0;
	strPosToLineAndChar( getI( "cursor" ), line, charX );
	// Sums go through long long and the column is held to ±2e9, so huge steps such as
	// cursorMove(2000000000, 0) reach the text's end without overflow.
	long long nl = (long long)line + dLines;
	line = (int)std::max( 0LL, std::min( nl, (long long)lineCount - 1 ) );
	long long nc = (long long)charX + dChars;
	nc = std::max( (long long)-2000000000, std::min( nc, (long long)2000000000 ) );
	int cursor = lineAndCharToStrPos( line, (int)nc );
	putI( "cursor", cursor );
	strPosToLineAndChar( cursor, line, charX );

	float cx = 0, cy = 0;
	strPosToPixelXY( cursor, cx, cy );
	float sx = getF( "viewWindowPixelX" );
	// Past the right edge the view scrolls to show the cursor 4 pixels inside; past the left edge
	// it returns to 0 at a line start, else steps back half a view.
	if ( cx > vw ) {
		sx += cx - vw + 4;
	} else if ( cx < 0 ) {
		if ( charX == 0 )
			sx = 0;
		else if ( sx > vw / 2 )
			sx -= vw / 2;
		else
			sx = 0;
	}
	putF( "viewWindowPixelX", sx );

	float lh = lineHeight();
	float sy = getF( "viewWindowPixelY" );
	float v = ( line + 1 ) * lh - sy;
	if ( v > vh )
		sy += v - vh;
	else if ( v < lh )
		sy = std::max( 0.f, line * lh );
	putF( "viewWindowPixelY", sy );

	// Measured again since the scroll may have changed; render draws the cursor from these.
	strPosToPixelXY( cursor, cx, cy );
	putF( "cursorX", cx );
	putF( "cursorY", cy );
}

void ZUITextEditor::markPosUpdate( int oldCursor, int extend ) {
	int cursor = getI( "cursor" );
	if ( extend ) {
		// "markStart" anchors a growing selection, -1 when none; the first extended move anchors
		// it at the cursor from before that move. From cursor 5, two Shift+Right presses give
		// 5..6, then 5..7.
		int anchor = getI( "markStart", -1 );
		if ( anchor == -1 ) {
			anchor = oldCursor;
			putI( "markStart", anchor );
		}
		anchor = boundStrPos( anchor ); // the text may have been replaced since
		putI( "markBeg", std::min( cursor, anchor ) );
		putI( "markEnd", std::max( cursor, anchor ) );
	} else {
		putI( "markStart", -1 );
		putI( "markBeg", cursor );
		putI( "markEnd", cursor );
	}
	// Pixel ends cached for render's selection drawing.
	float bx = 0, by = 0, ex = 0, ey = 0;
	strPosToPixelXY( getI( "markBeg" ), bx, by );
	strPosToPixelXY( getI( "markEnd" ), ex, ey );
	putF( "markBegX", bx );
	putF( "markBegY", by );
	putF( "markEndX", ex );
	putF( "markEndY", ey );
}

int ZUITextEditor::isAlphaNum( char c ) {
	unsigned char u = (unsigned char)c;
	if ( c == '_' ) return 1;
	if ( u < 128 ) return ( u >= '0' && u <= '9' ) || ( u >= 'a' && u <= 'z' ) || ( u >= 'A' && u <= 'Z' );
	// Bytes from 128 up are left to isalnum, so they follow the C locale in force.
	return isalnum( u ) ? 1 : 0;
}

// ---------------------------------------------------------------- messages out

void ZUITextEditor::sendMsg( const char* extra, int cancel ) {
	const char* key = cancel ? "sendMsgOnCancel" : "sendMsg";
	if ( !has( key ) ) return;
	std::string msgText = getS( key, "" );
	// extra is appended as further encoded fields, e.g. " fromEnter=1".
	if ( extra && *extra ) msgText += std::string( " " ) + extra;
	ZHashTable* m = new ZHashTable;
	m->putEncoded( msgText.c_str() );
	m->putS( "fromZUI", name ? name : "" );
	m->putS( "text", text() );
	// A cancel carries the text held when the focus was taken, beside the current one.
	if ( cancel ) {
		m->putS( "oldText", getS( "takeFocusContents", "" ) );
		m->putI( "fromCancel", 1 );
	}
	::zMsgQueue( m );
}

void ZUITextEditor::sendChange() {
	if ( !has( "sendMsgOnChange" ) ) return;
	ZHashTable* m = new ZHashTable;
	m->putEncoded( getS( "sendMsgOnChange", "" ) );
	m->putS( "fromZUI", name ? name : "" );
	m->putS( "text", text() );
	::zMsgQueue( m );
}

// ---------------------------------------------------------------- focus

void ZUITextEditor::takeFocus( int pos ) {
	// Read before focus(1), so only a newly gained focus records "takeFocusContents", the text an
	// Escape or cancelling click restores.
	int heldBefore = zuiFocused() == this;
	pos = boundStrPos( pos );
	focus( 1 );
	putI( "markBeg", pos );
	putI( "markEnd", pos );
	putI( "cursor", pos );
	putI( "dragStart", pos );
	putI( "markStart", -1 ); // a selection starts afresh with the focus
	putI( "focused", 1 );
	linesUpdate();
	// Scrolls the cursor into view and caches its pixel position; a GainFocus message is queued on
	// every call.
	cursorMove( 0, 0 );
	if ( !heldBefore ) putS( "takeFocusContents", text() );
	ZHashTable* m = new ZHashTable;
	m->putS( "type", "ZUITextEditor_GainFocus" );
	m->putS( "fromZUI", name ? name : "" );
	::zMsgQueue( m );
}

void ZUITextEditor::selectAll() {
	int len = (int)strlen( text() );
	// Anchored at 0 with the cursor at the end, markPosUpdate makes the selection 0..length;
	// cursorMove first scrolls to the end.
	putI( "markStart", 0 );
	putI( "cursor", len );
	cursorMove( 0, 0 );
	markPosUpdate( 0, 1 );
	dirty();
}

void ZUITextEditor::cancelFocus() {
	focus( 0 );
	// -1 stands for no cursor; handleMsg clamps it to 0 on the next message.
	putI( "cursor", -1 );
	putI( "focused", 0 );
	dirty();
	ZHashTable* m = new ZHashTable;
	m->putS( "type", "ZUITextEditor_LostFocus" );
	m->putS( "fromZUI", name ? name : "" );
	::zMsgQueue( m );
}

// ---------------------------------------------------------------- lifecycle

void ZUITextEditor::factoryInit() {
	lines.clear();
	lineCount = 0;
	putI( "restoreTextOnCancel", 1 );
	putF( "viewWindowPixelX", 0 );
	putF( "viewWindowPixelY", 0 );
	putI( "disabled", 0 );
	setUpdate( 1 );
}

void ZUITextEditor::update() {
	if ( !getI( "focused" ) ) return;
	// The cursor toggles once more than 0.15 of zuiTime has passed, and only while focused.
	if ( zuiTime - blinkTime > 0.15 ) {
		blinkOn = !blinkOn;
		blinkTime = zuiTime;
		dirty();
	}
}

ZUILayoutCell* ZUITextEditor::layoutQueryNonContainer( float, float, float, float, float& outW, float& outH,
                                                       int ) {
	float pw = 0, ph = 0, pd = 0;
	// The whole text measured as one line plus padding: a text 40 wide and 12 high with descent 3
	// asks for 48 by 19.
	printSize( text(), pw, ph, pd );
	outW = pw + 8;
	outH = ph + pd + 4;
	return nullptr;
}

// ---------------------------------------------------------------- drawing

void ZUITextEditor::render() {
	// The owner may have put a text of another length in: the lines follow it.
	if ( lines.empty() || linesText != text() ) linesUpdate();
	ZUIPanel::render();
	glPushMatrix();
	glPushAttrib( GL_SCISSOR_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT );
	glTranslatef( 3, -3, 0 );
	if ( !getI( "noScissor" ) ) {
		// The text area only, within whatever clip is already in force.
		float wx = 0, wy = 0;
		getWindowXY( wx, wy );
		GLint vp[4];
		glGetIntegerv( GL_VIEWPORT, vp );
		// Scissor box in window pixels, inset like the view; pushing GL_SCISSOR_BIT lets
		// glPopAttrib restore the outer clip.
		int sx = (int)( wx + vp[0] + 2 ), sy = (int)( wy + vp[1] + 3 );
		int sw = std::max( 0, (int)ceilf( w ) - 6 ), sh = std::max( 0, (int)ceilf( h ) - 6 );
		if ( glIsEnabled( GL_SCISSOR_TEST ) )
			scissorIntersect( sx, sy, sw, sh );
		else
			glScissor( sx, sy, sw, sh );
		glEnable( GL_SCISSOR_TEST );
	}
	float lh = lineHeight();
	if ( getI( "focused" ) && lh > 0 ) {
		float bx = getF( "markBegX" ), by = getF( "markBegY" );
		float ex = getF( "markEndX" ), ey = getF( "markEndY" );
		// Lines the selection spans, from its cached ends: one rectangle within a line, else the
		// first line to the right edge, full middle lines, and the last line up to its end.
		int n = (int)( ( ey - by ) / lh );
		setupColor( "textEditMarkColor" );
		// Tops are measured down from the top edge, so a rectangle spans h - top - lh to h - top.
		auto rect = [&]( float x0, float x1, float top ) { glRectf( x0, h - top - lh, x1, h - top ); };
		if ( getI( "markBeg" ) != getI( "markEnd" ) ) {
			if ( n == 0 ) {
				rect( bx + 1, ex + 1, by );
			} else {
				rect( bx, w, by );
				for ( int i = 1; i < n; i++ )
					rect( 0, w, by + i * lh );
				rect( 0, ex, ey );
			}
		}
		setupColor( "textEditCursorColor" );
		// A 2-pixel cursor whose alpha follows the blink.
		scaleAlpha( blinkOn ? 0.9f : 0.1f );
		float cx = getF( "cursorX" ), cy = getF( "cursorY" );
		rect( cx, cx + 2, cy );
	}
	setupColor( getI( "disabled" ) ? "textEditTextColorDisabled" : "textEditTextColor" );
	// The scroll goes in only now, since the selection and cursor positions already include it.
	glTranslatef( -getF( "viewWindowPixelX" ), getF( "viewWindowPixelY" ), 0 );
	const char* t = text();
	for ( int i = 0; i < lineCount; i++ ) {
		// A line's break is no glyph: print leaves it out.
		std::string line( t + lines[i * 2], (size_t)lines[i * 2 + 1] );
		print( line.c_str(), 0, h - i * lh );
	}
	glPopAttrib();
	glPopMatrix();
}

// ---------------------------------------------------------------- editing

void ZUITextEditor::replaceRange( int beg, int end, const char* with, int withLen ) {
	// Bounds are clamped so end never precedes beg: "hello" with 1..3 replaced by "X" becomes
	// "hXlo".
	std::string t = text();
	beg = std::max( 0, std::min( beg, (int)t.size() ) );
	end = std::max( beg, std::min( end, (int)t.size() ) );
	t.replace( (size_t)beg, (size_t)( end - beg ), with, (size_t)withLen );
	putS( "text", t.c_str() );
	linesUpdate();
}

void ZUITextEditor::handleMsg( ZHashTable* msg ) {
	const char* type = msg->getS( "type", "" );
	// The owner may have replaced the text since these were stored: they are
	// kept inside it.
	if ( !lines.empty() && linesText != text() ) linesUpdate();
	// Clamped because stored marks and cursor may lie beyond a text the owner replaced.
	int markBeg = boundStrPos( getI( "markBeg" ) ), markEnd = boundStrPos( getI( "markEnd" ) );
	int oldCursor = boundStrPos( getI( "cursor" ) );
	auto used = [&]() { msg->putS( "__used__", "1" ); };

	if ( !strcmp( type, "ZUIEnable" ) || !strcmp( type, "ZUIDisable" ) ) {
		// Only an addressed enable or disable applies; one without a target is swallowed.
		if ( !msg->has( "toZUI" ) && !msg->has( "toZUIGroup" ) ) {
			used();
			return;
		}
		putI( "disabled", !strcmp( type, "ZUIDisable" ) );
		layoutRequest();
	} else if ( !strcmp( type, "ZUIMouseClickOutside" ) && getI( "focused" ) ) {
		// With neither option the click only drops the focus; the cancel message goes out before
		// the restore, so it carries the edited text beside "oldText".
		if ( getI( "acceptEditOnClickOutside" ) ) {
			sendMsg( "fromClickOutside=1", 0 );
		} else if ( getI( "cancelEditOnClickOutside" ) ) {
			sendMsg( "fromClickOutside=1", 1 );
			if ( getI( "restoreTextOnCancel" ) ) {
				putS( "text", getS( "takeFocusContents", "" ) );
				linesUpdate();
			}
		}
		cancelFocus();
		return; // not passed on
	} else if ( !strcmp( type, "ZUITakeFocus" ) ) {
		// The cursor goes to the end; "selectAll", as Tab sends it, selects the whole text.
		takeFocus( (int)strlen( text() ) );
		if ( msg->getI( "selectAll", 0 ) ) selectAll();
		used();
	} else if ( !strcmp( type, "ZUIMouseClickOn" ) && msg->isS( "dir", "D" ) && msg->isS( "which", "L" ) ) {
		dirty();
		// A click that brings the focus to a single-line field selects its
		// text once the button is up, unless the pointer drags a selection.
		int focusing = zuiFocused() != this && !getI( "focused" ) && !getI( "multiline" );
		// Local coordinates less the 3-pixel inset, with y flipped to run down from the top as the
		// position helpers expect.
		takeFocus( strPosFromPixelXY( msg->getF( "localX", 0 ) - 3, h - msg->getF( "localY", 0 ) - 3 ) );
		markPosUpdate( oldCursor, 0 );
		putI( "selectAllOnRelease", focusing );
		requestExclusiveMouse( 0, 1 );
		used();
	} else if ( !strcmp( type, "ZUIMouseClickOn" ) && msg->isS( "dir", "D" ) && msg->isS( "which", "R" ) ) {
		// With scrolling disabled the right press is not used and goes on to ZUIPanel.
		if ( !getI( "disableTextScroll" ) ) {
			dirty();
			requestExclusiveMouse( 0, 1 );
			putI( "scrollStart", getI( "textScrollY" ) );
			putF( "scrollStartPix", msg->getF( "y", 0 ) );
			used();
		}
	} else if ( !strcmp( type, "ZUIExclusiveMouseDrag" ) ) {
		if ( msg->getI( "l", 0 ) ) {
			dirty();
			int p = strPosFromPixelXY( msg->getF( "localX", 0 ) - 3, h - msg->getF( "localY", 0 ) - 3 );
			int ds = getI( "dragStart" );
			// markPosUpdate then rebuilds the selection from its anchor, which the first drag
			// takes from the cursor the click placed.
			if ( p != ds ) putI( "selectAllOnRelease", 0 ); // a drag selects what it covers
			putI( "markBeg", std::min( ds, p ) );
			putI( "markEnd", std::max( ds, p ) );
			putI( "cursor", p );
			linesUpdate();
			cursorMove( 0, 0 );
			markPosUpdate( oldCursor, 1 );
			used();
		} else if ( msg->getI( "r", 0 ) ) {
			dirty();
			float lh = lineHeight();
			if ( lh > 0 ) {
				int off =
				    getI( "scrollStart" ) + (int)( ( msg->getF( "y", 0 ) - getF( "scrollStartPix" ) ) / lh );
				putI( "textScrollY", std::max( 0, std::min( off, lineCount - 1 ) ) );
			}
			used();
		}
	} else if ( !strcmp( type, "ZUIMouseReleaseDrag" ) ) {
		dirty();
		requestExclusiveMouse( 0, 0 );
		putI( "markStart", -1 );
		// A focusing click selects all only at release, so a drag in between can cancel it.
		if ( getI( "selectAllOnRelease" ) && getI( "focused" ) ) selectAll();
		putI( "selectAllOnRelease", 0 );
		used();
	} else if ( !strcmp( type, "ZUITextEditor_LinesUpdate" ) ) {
		dirty();
		linesUpdate();
		markPosUpdate( 0, 0 );
		used();
	} else if ( !strcmp( type, "ZUITextEditor_SetText" ) ) {
		if ( msg->has( "text" ) ) {
			dirty();
			putS( "text", msg->getS( "text", "" ) );
			linesUpdate();
			// The huge step lands the cursor at the text's end.
			cursorMove( 2000000000, 0 );
			markPosUpdate( 0, 0 );
		}
		used();
	} else if ( !strcmp( type, "ZUIResized" ) ) {
		// The wrap width changed, so the scroll resets and lines, cursor and selection are
		// rebuilt.
		putF( "viewWindowPixelX", 0 );
		putF( "viewWindowPixelY", 0 );
		dirty();
		linesUpdate();
		cursorMove( 0, 0 );
		markPosUpdate( 0, 0 );
	} else if ( !strcmp( type, "Key" ) && getI( "focused" ) ) {
		dirty();
		std::string which = msg->getS( "which", "" );
		int extend = msg->getI( "shift", 0 );
		int ctrl = msg->getI( "ctrl", 0 );
		int disabled = getI( "disabled" );
		int len = (int)strlen( text() );
		int hasMark = markEnd > markBeg;
		float lh = lineHeight();
		auto moved = [&]() {
			markPosUpdate( oldCursor, extend );
			used();
		};
		// An edit: the selection (or the range given) becomes `with`, the
		// cursor lands at `cursorAfter`, the selection is cleared.
		auto edited = [&]( int beg, int end, const std::string& with, int cursorAfter ) {
			replaceRange( beg, end, with.data(), (int)with.size() );
			putI( "cursor", boundStrPos( cursorAfter ) );
			cursorMove( 0, 0 );
			markPosUpdate( getI( "cursor" ), 0 );
			sendChange();
		};
		auto deleteMarkOr = [&]( int beg, int end ) {
			if ( hasMark ) {
				// A cursor after the selection shifts left by its length and one inside moves to
				// its start: selection 2..5 with the cursor at 7 leaves it at 4.
				int c = oldCursor >= markEnd ? oldCursor - ( markEnd - markBeg ) : oldCursor;
				if ( oldCursor > markBeg && oldCursor < markEnd ) c = markBeg;
				edited( markBeg, markEnd, "", c );
			} else if ( end > beg ) {
				edited( beg, end, "", beg );
			}
		};
		int code = which.empty() ? 0 : zMsgTranslateCharacter( which.c_str() );
		if ( which == "left" ) {
			if ( ctrl ) {
				const char* t = text();
				int p = boundStrPos( oldCursor );
				// Ctrl+Left skips non-word bytes, then a word, to that word's start: in "foo bar"
				// from 7 it stops at 4.
				while ( p > 0 && !isAlphaNum( t[p - 1] ) )
					p--;
				while ( p > 0 && isAlphaNum( t[p - 1] ) )
					p--;
				putI( "cursor", p );
				cursorMove( 0, 0 );
			} else {
				cursorMove( -1, 0 );
			}
			moved();
		} else if ( which == "right" ) {
			if ( ctrl ) {
				const char* t = text();
				int p = boundStrPos( oldCursor );
				// Ctrl+Right skips the rest of the word and the gap after it, to the next word's
				// start.
				while ( p < len && isAlphaNum( t[p] ) )
					p++;
				while ( p < len && !isAlphaNum( t[p] ) )
					p++;
				putI( "cursor", p );
				cursorMove( 0, 0 );
			} else {
				cursorMove( 1, 0 );
			}
			moved();
		} else if ( which == "up" || which == "down" ) {
			cursorMove( 0, which == "up" ? -1 : 1 );
			moved();
		} else if ( which == "pageup" || which == "pagedown" ) {
			// A page is the number of whole lines that fit in the height.
			int n = lh > 0 ? (int)( h / lh ) : 0;
			cursorMove( 0, which == "pageup" ? -n : n );
			moved();
		} else if ( which == "home" ) {
			if ( ctrl ) {
				putI( "cursor", 0 );
				cursorMove( 0, 0 );
			} else {
				int line = 0, charX = 0;
				strPosToLineAndChar( oldCursor, line, charX );
				putI( "cursor", lines[line * 2] );
				cursorMove( 0, 0 );
			}
			moved();
		} else if ( which == "end" ) {
			int line = 0, charX = 0;
			strPosToLineAndChar( ctrl ? len : oldCursor, line, charX );
			int beg = lines[line * 2], n = lines[line * 2 + 1];
			const char* t = text();
			int end = beg + n;
			// A line's end stops before its break, whether "\n", "\r\n" or "\r"; Ctrl+End uses the
			// last line.
			if ( n > 0 && t[end - 1] == '\n' ) end--;
			if ( end > beg && t[end - 1] == '\r' ) end--;
			putI( "cursor", end );
			cursorMove( 0, 0 );
			moved();
		} else if ( code == 8 ) {
			// Backspace deletes the selection, else the byte before the cursor; at 0 the range is
			// empty and nothing changes.
			if ( !disabled ) deleteMarkOr( std::max( 0, oldCursor - 1 ), oldCursor );
			used();
		} else if ( which == "ctrl_c" ) {
			if ( hasMark ) {
				std::string sel( text() + markBeg, (size_t)( markEnd - markBeg ) );
				zplatformCopyToClipboard( &sel[0], (int)sel.size() );
			}
			used();
		} else if ( which == "ctrl_v" ) {
			if ( !disabled ) {
				// A read pads the buffer with zeros up to the length given; a
				// clipboard without text leaves it as it was.
				std::string clip( pasteMax + 2, '\1' );
				zplatformGetTextFromClipboard( &clip[0], pasteMax + 1 );
				if ( clip[pasteMax] == 0 ) {
					clip.resize( strlen( clip.c_str() ) );
					// The selection, or the cursor, is replaced and the cursor lands after the
					// pasted text, which ends at its first zero byte.
					int beg = hasMark ? markBeg : oldCursor;
					int end = hasMark ? markEnd : oldCursor;
					edited( beg, end, clip, beg + (int)clip.size() );
				}
			}
			used();
		} else if ( which == "ctrl_x" || which == "delete" ) {
			if ( !disabled ) {
				if ( which == "ctrl_x" && hasMark ) {
					std::string sel( text() + markBeg, (size_t)( markEnd - markBeg ) );
					zplatformCopyToClipboard( &sel[0], (int)sel.size() );
				}
				// Delete removes the selection or the byte after the cursor; Ctrl+X copies the
				// selection first.
				deleteMarkOr( oldCursor, std::min( oldCursor + 1, len ) );
			}
			used();
		} else if ( code == 9 ) {
			const char* key = extend ? "tabToZUIBack" : "tabToZUI";
			std::string target;
			// The target comes from the editor, else its parent, with Shift+Tab using
			// "tabToZUIBack". The text is accepted before the target takes the focus with
			// everything selected; without a target the key goes on to ZUIPanel.
			if ( has( key ) )
				target = getS( key, "" );
			else if ( parent && parent->has( key ) )
				target = parent->getS( key, "" );
			if ( !target.empty() ) {
				cancelFocus();
				sendMsg( "fromEnter=1", 0 );
				ZHashTable* m = new ZHashTable;
				m->putS( "type", "ZUITakeFocus" );
				m->putS( "toZUI", target.c_str() );
				m->putI( "selectAll", 1 );
				::zMsgQueue( m );
				used();
			}
		} else if ( code == 10 || code == 13 ) {
			// A multiline editor inserts the received break byte (10 or 13); Shift+Enter, or any
			// Enter in a single-line field, accepts.
			if ( getI( "multiline" ) && !extend ) {
				if ( !disabled ) {
					int beg = hasMark ? markBeg : oldCursor;
					int end = hasMark ? markEnd : oldCursor;
					edited( beg, end, std::string( 1, (char)code ), beg + 1 );
				}
			} else {
				cancelFocus();
				sendMsg( "fromEnter=1", 0 );
			}
			used();
		} else if ( code == 27 ) {
			// The focus goes first, then the cancel message with the edited text, then the
			// restore; "passEscape" lets the key go on to ZUIPanel.
			cancelFocus();
			sendMsg( "fromEscape=1", 1 );
			if ( getI( "restoreTextOnCancel" ) ) {
				putS( "text", getS( "takeFocusContents", "" ) );
				linesUpdate();
			}
			if ( !getI( "passEscape" ) ) used();
		} else if ( which.size() == 1 && code >= 32 && code <= 126 ) {
			if ( !disabled ) {
				int beg = hasMark ? markBeg : oldCursor;
				int end = hasMark ? markEnd : oldCursor;
				edited( beg, end, which, beg + 1 );
			}
			used();
		}
	}
	// A message no branch marked used goes on to the panel.
	if ( !msg->getI( "__used__", 0 ) ) ZUIPanel::handleMsg( msg );
}
