// zui_check: check boxes, radio buttons, tab buttons and tab panels (see
// zui_check.h).
#include "zui_check.h"

#include "zmsg.h"

#include <GL/gl.h>
#include <string.h>

#include <algorithm>
#include <string>

// Constructs templates for five classes, each with its class and base names. leftDown and
// rightDown recognize left and right mouse presses. ZUICheck draws a small box with
// ZUIButton::renderButtonBase, adds a check mark and a label beside it, and toggles on the press
// itself. ZUICheckMulti cycles an integer selection through "stateCount" states and can draw a
// texture slice. ZUIRadioButton only selects and clears its sibling radio buttons when it reports.
// A ZUITabButton that reports a selection queues the page number to its nearest ZUITabPanel
// ancestor, which answers with ZUIShow or ZUIHide for each page.
static ZUICheck zuiCheckTemplate( "ZUICheck", "ZUIButton" );
static ZUICheckMulti zuiCheckMultiTemplate( "ZUICheckMulti", "ZUICheck" );
static ZUIRadioButton zuiRadioButtonTemplate( "ZUIRadioButton", "ZUICheck" );
static ZUITabButton zuiTabButtonTemplate( "ZUITabButton", "ZUIButton" );
static ZUITabPanel zuiTabPanelTemplate( "ZUITabPanel", "ZUIPanel" );
ZUI* zuiCheckTemplatePtr = &zuiCheckTemplate;

static int leftDown( ZHashTable* msg ) {
	return msg->isS( "type", "ZUIMouseClickOn" ) && msg->isS( "dir", "D" ) && msg->isS( "which", "L" );
}
static int rightDown( ZHashTable* msg ) {
	return msg->isS( "type", "ZUIMouseClickOn" ) && msg->isS( "dir", "D" ) && msg->isS( "which", "R" );
}

// ---------------------------------------------------------------- ZUICheck

void ZUICheck::factoryInit() {
	ZUIButton::factoryInit();
	// zuiCheckExtraH is the height added below the label; both layout and render read it.
	putI( "zuiCheckExtraH", 5 );
}

int ZUICheck::getKeyBindingText( float& kw, float& kh, std::string& text ) {
	text = getKeyText();
	// Without a binding, kw and kh are left as the caller set them.
	if ( text.empty() ) return 0;
	float d = 0;
	printSize( text.c_str(), kw, kh, d );
	return 1;
}

// The size asked: the box, the label where render draws it and, after the
// label, the width of two blanks, so that the label keeps clear of what the
// layout places beside the box. One line starts at the box's height + 2
// (the wished height: the label's, plus zuiCheckExtraH), a wrapped label at
// the width of "Q" + 4; the box takes at least the width of "Q" + 12.
ZUILayoutCell* ZUICheck::layoutQueryNonContainer( float maxW, float maxH, float, float, float& outW,
                                                  float& outH, int ) {
	std::string label = getText();
	// A widget with neither a "text" property nor "textPtr" asks for no size; an empty "text"
	// still gets one.
	if ( label.empty() && !has( "text" ) && !getp( "textPtr" ) ) return nullptr;
	int wrap = getI( "wordWrap" );
	float lw = 0, lh = 0, d = 0;
	if ( wrap )
		printWordWrap( label.c_str(), 0, 0, maxW, maxH, &lw, &lh );
	else
		printSize( lineAsDrawn( label.c_str() ).c_str(), lw, lh, d );
	float qw = 0, qh = 0, qd = 0;
	printSize( "Q", qw, qh, qd );
	float kw = 0, kh = 0;
	std::string key;
	getKeyBindingText( kw, kh, key );
	float bw = 0, bh = 0, bd = 0;
	printSize( " ", bw, bh, bd );
	outH = lh + getF( "zuiCheckExtraH", 5 );
	// One line, with a 50 x 12 label, "Q" 8 wide, no key and a blank 3 wide: outH is 17, start is
	// 19, and outW is max(19, 20) + 50 + 6 = 76.
	float start = wrap ? qw + 4 : outH + 2;
	outW = std::max( start, qw + 12 ) + lw + kw + 2 * bw;
	return nullptr;
}

void ZUICheck::render() {
	int s = getSelected( 1 );
	checkSendSelectedMsg();
	float qw = 0, qh = 0, qd = 0;
	printSize( "Q", qw, qh, qd );
	// The box fills the height less 2 and zuiCheckExtraH; h 17 with the default 5 gives a side of
	// 10.
	float side = h - 2 - getF( "zuiCheckExtraH", 5 );
	glPushMatrix();
	// The box is shifted up by the descent of "Q"; the check mark is drawn 2 units lower than the
	// box.
	glTranslatef( 0, qd, 0 );
	int disabled = getI( "disabled" ), pressed = getI( "pressed" );
	setupColor( disabled ? "buttonDisabledColor" : pressed ? "buttonPressedColor" : "buttonColor" );
	// Square unless "circularButton" is set; a stadium with equal sides is a circle.
	if ( side > 0 ) renderButtonBase( side, side, !getI( "circularButton" ) );
	glTranslatef( 0, -2, 0 );
	if ( s ) renderCheck();
	glPopMatrix();
	unsigned int c = getU( "checkTextColor", 0 );
	// A zero checkTextColor keeps the current color.
	if ( c ) setColorI( c );
	std::string label = getText();
	float lw = 0, lh = 0, ld = 0;
	printSize( label.c_str(), lw, lh, ld );
	// A wrapped label starts at the width of "Q" + 4 and a single line at h + 2, as
	// layoutQueryNonContainer reserves.
	if ( getI( "wordWrap" ) )
		printWordWrap( label.c_str(), qw + 4, 0, w, h );
	else
		print( label.c_str(), h + 2, qd + 1 + lh );
	float kw = 0, kh = 0;
	std::string key;
	if ( getKeyBindingText( kw, kh, key ) ) {
		if ( getI( "keyState" ) ) setColorI( 0xff0000ff );
		// The key text follows the label at the width of "Q" + 4 + the label's width.
		print( key.c_str(), qw + 4 + lw, h - qh + qd - 2 + kh );
	}
}

void ZUICheck::handleMsg( ZHashTable* msg ) {
	// Enabling and disabling work as for every button.
	if ( msg->isS( "type", "ZUIEnable" ) || msg->isS( "type", "ZUIDisable" ) ) {
		ZUIButton::handleMsg( msg );
		return;
	}
	// Other than enable and disable, messages skip ZUIButton::handleMsg and go to ZUI::handleMsg.
	// A left press toggles at once and is consumed without being passed on.
	if ( !getI( "disabled" ) ) {
		if ( leftDown( msg ) ) {
			setSelected( !getSelected( 1 ), 1 );
			msg->putS( "__used__", "1" );
			return;
		}
		if ( rightDown( msg ) ) {
			// A right press is consumed only when sendStoredMsg reports that "sendMsgOnRightClick"
			// went out.
			if ( sendStoredMsg( "sendMsgOnRightClick" ) ) msg->putS( "__used__", "1" );
		} else if ( msg->isS( "type", "ZUIModalKeysClear" ) ) {
			putI( "keyState", 0 );
		} else if ( msg->isS( "type", "Key" ) ) {
			// A key binding always toggles a check box, so "toggle" is forced on before
			// handleKeyBinding flips the selection.
			putI( "toggle", 1 );
			handleKeyBinding( msg );
		}
	}
	ZUI::handleMsg( msg );
}

// ---------------------------------------------------------------- ZUICheckMulti

void ZUICheckMulti::factoryInit() {
	ZUICheck::factoryInit();
	// No extra height below the label.
	putI( "zuiCheckExtraH", 0 );
}

void ZUICheckMulti::dirty( int left, int right, int top, int bottom ) {
	ZUI::dirty( left, right + 5, top + 1, bottom );
}

void ZUICheckMulti::handleMsg( ZHashTable* msg ) {
	int count = getI( "stateCount", 2 );
	// A stateCount below 1 counts as 1, so the modulo never divides by zero; with count 3 a left
	// press cycles 0, 1, 2, 0.
	if ( count < 1 ) count = 1;
	if ( leftDown( msg ) ) {
		setSelected( ( getSelected( 0 ) + 1 ) % count, 0 );
		msg->putS( "__used__", "1" );
		return;
	}
	if ( rightDown( msg ) ) {
		// A right press resets to state 0.
		setSelected( 0, 1 );
		msg->putS( "__used__", "1" );
		return;
	}
	ZUICheck::handleMsg( msg );
}

void ZUICheckMulti::checkSendSelectedMsg() {
	int b = getSelected( 1 );
	int last = getI( "lastSelectedState", -1 );
	// Only selected against not selected is tracked, so going from state 1 to 2 reports nothing.
	// lastSelectedState starts at -1, so the first draw always counts as a change.
	if ( b == last ) return;
	const char* key = b ? "sendMsgOnSelect" : "sendMsgOnUnselect";
	if ( const char* m = ZHashTable::getS( key, nullptr ) ) {
		ZHashTable* msg = new ZHashTable( 16 );
		// The stored message gets the new 0/1 value as "selected" and the previous one (-1 the
		// first time) as "lastSelected".
		msg->putEncoded( std::string( m ).c_str() );
		msg->putI( "selected", b );
		msg->putI( "lastSelected", last );
		zMsgQueue( msg );
	}
	putI( "lastSelectedState", b );
}

void ZUICheckMulti::render() {
	checkSendSelectedMsg();
	int b = getSelected( 1 );
	int tex = getI( "textureID", -1 ), count = getI( "stateCount", -1 );
	// Slice b of stateCount equal horizontal slices is drawn, scaled by textureAspectW, where b is
	// the 0/1 selection: with count 4, aspect 1 and b 1, u runs from 0.25 to 0.5.
	if ( tex != -1 && count > 0 ) {
		float aw = getF( "textureAspectW", 1 ), ah = getF( "textureAspectH", 1 );
		// The texture fills a square of the larger side, scaled by "scaleX" and "scaleY".
		float side = w > h ? w : h;
		glColor4ub( 255, 255, 255, 255 );
		glEnable( GL_BLEND );
		glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
		glEnable( GL_TEXTURE_2D );
		glBindTexture( GL_TEXTURE_2D, (GLuint)tex );
		glPushMatrix();
		glScalef( getF( "scaleX", 1 ), getF( "scaleY", 1 ), 1 );
		float u0 = (float)b * aw / (float)count, u1 = (float)( b + 1 ) * aw / (float)count;
		glBegin( GL_QUADS );
		glTexCoord2f( u0, 0 );
		glVertex2f( 0, 0 );
		glTexCoord2f( u1, 0 );
		glVertex2f( side, 0 );
		glTexCoord2f( u1, ah );
		glVertex2f( side, side );
		glTexCoord2f( u0, ah );
		glVertex2f( 0, side );
		glEnd();
		glPopMatrix();
		glDisable( GL_TEXTURE_2D );
		glDisable( GL_BLEND );
	}
	float qw = 0, qh = 0, qd = 0;
	printSize( "Q", qw, qh, qd );
	std::string label = getText();
	float lw = 0, lh = 0, ld = 0;
	printSize( label.c_str(), lw, lh, ld );
	unsigned int c = getU( "checkTextColor", 0 );
	if ( c ) setColorI( c );
	print( label.c_str(), h + 2, qd + 1 + lh );
}

// ---------------------------------------------------------------- ZUIRadioButton

void ZUIRadioButton::factoryInit() {
	ZUICheck::factoryInit();
	// circularButton makes ZUICheck::render draw a round box.
	putI( "circularButton", 1 );
}

void ZUIRadioButton::handleMsg( ZHashTable* msg ) {
	if ( !getI( "disabled" ) && leftDown( msg ) ) {
		// A left press only ever selects; pressing a selected radio button leaves it selected, and
		// the press is consumed either way.
		if ( !getSelected( 1 ) ) setSelected( 1, 1 );
		msg->putS( "__used__", "1" );
		return;
	}
	ZUICheck::handleMsg( msg );
}

void ZUIRadioButton::checkSendSelectedMsg() {
	if ( getSelected( 1 ) ) {
		if ( getI( "sentSelectedMsg" ) ) return;
		putI( "sentSelectedMsg", 1 );
		putI( "sentUnselectedMsg", 0 );
		sendStoredMsg( "sendMsgOnSelect" );
		// Siblings are cleared through their "selected" property, and only when this button's own
		// "selected" property is set; they report their unselection at their own next draw.
		if ( getI( "selected" ) && parent )
			for ( ZUI* c = parent->headChild; c; c = c->nextSibling )
				if ( c != this && c->isS( "class", "ZUIRadioButton" ) ) {
					c->dirty();
					c->putI( "selected", 0 );
				}
	} else if ( !getI( "sentUnselectedMsg" ) ) {
		putI( "sentUnselectedMsg", 1 );
		putI( "sentSelectedMsg", 0 );
		sendStoredMsg( "sendMsgOnUnselect" );
	}
}

// ---------------------------------------------------------------- tabs

void ZUITabButton::factoryInit() {
	// Set before ZUIButton::factoryInit: a click on a tab selects it and never deselects it.
	putI( "toggle", 1 );
	putI( "sticky", 1 );
	ZUIButton::factoryInit();
}

void ZUITabButton::checkSendSelectedMsg() {
	if ( getSelected( 1 ) ) {
		if ( getI( "sentSelectedMsg" ) ) return;
		// The nearest ZUITabPanel ancestor gets the page number from "slavePanel"; both widgets
		// need names for the message to be addressed.
		int page = getI( "slavePanel", 0 );
		for ( ZUI* p = parent; p; p = p->parent )
			if ( p->isS( "class", "ZUITabPanel" ) ) {
				if ( p->name && name ) {
					ZHashTable* m = new ZHashTable( 16 );
					m->putS( "type", "ZUITabButtonSelected" );
					m->putS( "toZUI", p->name );
					m->putS( "fromZUI", name );
					m->putI( "slavePanel", page );
					zMsgQueue( m );
				}
				break;
			}
		// Sibling tab buttons are cleared directly, without a redraw request.
		if ( parent )
			for ( ZUI* c = parent->headChild; c; c = c->nextSibling )
				if ( c != this && c->isS( "class", "ZUITabButton" ) ) c->putI( "selected", 0 );
		putI( "sentSelectedMsg", 1 );
		putI( "sentUnselectedMsg", 0 );
		sendStoredMsg( "sendMsgOnSelect" );
		const char* group = getS( "group", "" );
		// Tabs elsewhere in the same group are cleared by a queued ZUISet to the group that
		// excludes this button by name.
		if ( group && *group && name ) {
			ZHashTable* m = new ZHashTable( 16 );
			m->putS( "type", "ZUISet" );
			m->putS( "key", "selected" );
			m->putI( "val", 0 );
			m->putS( "toZUIGroup", group );
			m->putS( "exceptToZUI", name );
			zMsgQueue( m );
		}
	} else if ( !getI( "sentUnselectedMsg" ) ) {
		putI( "sentUnselectedMsg", 1 );
		putI( "sentSelectedMsg", 0 );
		sendStoredMsg( "sendMsgOnUnselect" );
	}
}

void ZUITabPanel::render() {
	const char* side = getS( "buttonSide", "" );
	// Only the first letter of "buttonSide" counts, made lowercase by OR 0x20. 'l' draws the body
	// to the right of the first child (the button column) less 10 units of overlap; 't' shortens
	// the body by three quarters of the first child's height.
	char s = side ? (char)( *side | 0x20 ) : 0;
	if ( headChild && s == 'l' )
		renderBase( headChild->w - 10, 0, w - ( headChild->w - 10 ), h );
	else if ( headChild && s == 't' )
		renderBase( 0, 0, w, h - 0.75f * headChild->h );
	else
		renderBase( 0, 0, w, h );
}

void ZUITabPanel::handleMsg( ZHashTable* msg ) {
	ZUIPanel::handleMsg( msg );
	// Runs after ZUIPanel::handleMsg, and only when that left the message unused.
	if ( msg->getI( "__used__", 0 ) || !msg->isS( "type", "ZUITabButtonSelected" ) || !headChild ) return;
	int page = msg->getI( "slavePanel", 0 );
	// Each child after the first is shown when its "slavePanel" equals the page sent and hidden
	// otherwise, with a missing slavePanel counting as page 0; unnamed children are skipped.
	for ( ZUI* c = headChild->nextSibling; c; c = c->nextSibling ) {
		if ( !c->name ) continue;
		ZHashTable* m = new ZHashTable( 16 );
		m->putS( "type", c->getI( "slavePanel", 0 ) == page ? "ZUIShow" : "ZUIHide" );
		m->putS( "toZUI", c->name );
		zMsgQueue( m );
	}
}
