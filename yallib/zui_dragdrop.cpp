// zui_dragdrop: drag and drop of widgets. The dragged widget's picture
// follows the mouse; a widget under the mouse whose "dragAcceptObjectType"
// equals the source's "dragEmitObjectType" is outlined; dropping on it queues
// the target's "sendMsgOnDragAccept" as a table with the keys "zuiAccept",
// "dragAcceptObjectType" and "dragAcceptObject" (the object as a number,
// which a receiver uses only when it matches an object it knows); dropping
// anywhere else (the source itself included) makes the picture fly back.
#include "zui.h"

#include "zmousemsg_glfw.h"
#include "zmsg.h"

#include <GL/gl.h>
#include <math.h>
#include <stdint.h>

#include <string>
#include <vector>

// Shares one drag at a time through static state. beginDragAndDrop records the source and defers
// its capture. Each renderDragAndDrop captures the source's pixels into a texture on its first
// call, outlines the acceptor and draws the picture at the mouse. endDragAndDrop either queues the
// target's accept message or starts a fly-back, marked by cancelTime >= 0. resetDragAndDrop frees
// the texture and clears everything.
ZUI* ZUI::dragZuiSource = nullptr;
ZUI* ZUI::dragZuiTarget = nullptr;
float ZUI::dragOffsetX = 0, ZUI::dragOffsetY = 0;
int ZUI::dragTextureId = -1;
int ZUI::dragCapturePending = 0;
double ZUI::cancelTime = -1;
float ZUI::cancelX = 0, ZUI::cancelY = 0;

// The accepting widget under the mouse, or null.
static ZUI* acceptorUnderMouse( ZUI* source ) {
	ZUI* root = ZUI::zuiFindByName( "root" );
	if ( !root ) return nullptr;
	std::string type = source->getS( "dragEmitObjectType", "" );
	// A widget accepts when its "dragAcceptObjectType" equals the source's "dragEmitObjectType".
	return root->findByCoordWithAttribute( (float)zMouseMsgX, (float)zMouseMsgY, "dragAcceptObjectType",
	                                       type.c_str(), 0 );
}

void ZUI::beginDragAndDrop( float, float ) {
	// Starting a new drag clears the old source's flag before reset discards its state.
	if ( dragZuiSource && dragZuiSource != this ) dragZuiSource->putI( "dragAndDropping", 0 );
	resetDragAndDrop();
	putI( "dragAndDropping", 1 );
	// The picture is held by its centre.
	dragOffsetX = w / 2, dragOffsetY = h / 2;
	dragZuiSource = this;
	dragZuiTarget = nullptr;
	dragCapturePending = 1; // the picture is copied at the next drawing, when there are pixels
	sendStoredMsg( "sendMsgOnDragInit" );
}

void ZUI::updateDragAndDrop() {
	if ( dragZuiSource != this ) return;
	dragZuiTarget = acceptorUnderMouse( this );
	dirtyAll();
}

void ZUI::endDragAndDrop() {
	ZUI* target = acceptorUnderMouse( this );
	int cancelled = 1;
	// Dropping on the source itself counts as cancelled.
	if ( target && target != this ) {
		cancelled = 0;
		ZHashTable* msg = new ZHashTable( 16 );
		std::string accept = target->getS( "sendMsgOnDragAccept", "" );
		msg->putEncoded( accept.c_str() );
		msg->putS( "zuiAccept", target->name ? target->name : "" );
		msg->putS( "dragAcceptObjectType", getS( "dragEmitObjectType", "" ) );
		// The emitted pointer travels as an integer.
		msg->putL( "dragAcceptObject", (long long)(intptr_t)getp( "dragEmitObject", nullptr ) );
		zMsgQueue( msg );
		// An accepted drop ends at once, with no fly-back.
		resetDragAndDrop();
	} else {
		// A cancel keeps the source and texture so the picture can fly back from the drop point.
		cancelTime = zuiTime;
		cancelX = (float)zMouseMsgX, cancelY = (float)zMouseMsgY;
		dragZuiTarget = nullptr;
	}
	// The end message is queued on both outcomes, with "cancel" set to 1 or 0.
	if ( const char* end = ZHashTable::getS( "sendMsgOnDragEnd", nullptr ) ) {
		ZHashTable* msg = new ZHashTable( 16 );
		msg->putEncoded( std::string( end ).c_str() );
		msg->putI( "cancel", cancelled );
		zMsgQueue( msg );
	}
	putI( "dragAndDropping", 0 );
	dirtyAll();
}

void ZUI::resetDragAndDrop() {
	if ( dragTextureId != -1 ) {
		GLuint t = (GLuint)dragTextureId;
		glDeleteTextures( 1, &t );
	}
	dragTextureId = -1;
	dragCapturePending = 0;
	dragZuiSource = nullptr;
	dragZuiTarget = nullptr;
	cancelTime = -1;
}

double ZUI::dragFlyBackSeconds( float distance ) {
	// 1000 t + 5000 t^2 = distance
	if ( distance <= 0 ) return 0;
	// Solves the quadratic for t. Distance 6000 gives sqrt(1.21e8)=11000, and (11000-1000)/10000 =
	// 1 second; check: 1000+5000 = 6000.
	return ( -1000.0 + sqrt( 1e6 + 20000.0 * distance ) ) / 10000.0;
}

void ZUI::pixelsToTexture( int texture ) {
	float wx = 0, wy = 0;
	getWindowXY( wx, wy );
	int pw = (int)w, ph = (int)h;
	// Sizes are truncated; an empty widget leaves the texture without an image.
	if ( pw <= 0 || ph <= 0 ) return;
	std::vector<unsigned char> pixels( (size_t)pw * (size_t)ph * 4 );
	// Alignment 1 makes rows pw*4 bytes with no padding, matching the buffer.
	glPixelStorei( GL_PACK_ALIGNMENT, 1 );
	glReadPixels( (int)wx, (int)wy, pw, ph, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data() );
	glBindTexture( GL_TEXTURE_2D, (GLuint)texture );
	glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR );
	glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR );
	glTexImage2D( GL_TEXTURE_2D, 0, GL_RGBA, pw, ph, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data() );
}

void ZUI::renderDragAndDrop() {
	ZUI* s = dragZuiSource;
	if ( !s ) return;
	// The capture runs once, on the first drawing after begin, when the source's pixels are in the
	// framebuffer.
	if ( dragCapturePending ) {
		dragCapturePending = 0;
		GLuint t = 0;
		glGenTextures( 1, &t );
		dragTextureId = (int)t;
		s->pixelsToTexture( dragTextureId );
	}
	glEnable( GL_BLEND );
	glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
	if ( dragZuiTarget ) {
		ZUI* t = dragZuiTarget;
		float tx = 0, ty = 0;
		t->getWindowXY( tx, ty );
		// Marking the target dirty lets its outline be erased when the target changes.
		dirtyRectAdd( (int)tx, (int)ty, (int)t->w, (int)t->h );
		glLineWidth( 2 );
		glColor4ub( 255, 255, 255, 200 );
		glBegin( GL_LINE_LOOP );
		glVertex2f( tx + 2, ty + 2 );
		glVertex2f( tx + t->w - 3, ty + 2 );
		glVertex2f( tx + t->w - 3, ty + t->h - 3 );
		glVertex2f( tx + 2, ty + t->h - 3 );
		glEnd();
		glLineWidth( 1 );
	}
	if ( dragTextureId == -1 ) {
		glDisable( GL_BLEND );
		return;
	}
	float px = (float)zMouseMsgX - dragOffsetX, py = (float)zMouseMsgY - dragOffsetY;
	if ( cancelTime >= 0 ) {
		float sx = 0, sy = 0;
		s->getWindowXY( sx, sy );
		float hx = sx + dragOffsetX, hy = sy + dragOffsetY; // home: the source's centre
		float dx = hx - cancelX, dy = hy - cancelY;
		float dist = sqrtf( dx * dx + dy * dy );
		double t = zuiTime - cancelTime;
		// Same motion as dragFlyBackSeconds. At t=0.1 the picture has covered 100+50 = 150; once
		// it reaches home the drag is reset.
		double travelled = 1000.0 * t + 5000.0 * t * t;
		if ( travelled >= dist ) {
			resetDragAndDrop();
			dirtyAll();
			glDisable( GL_BLEND );
			return;
		}
		// f is the fraction of the way from the drop point to home.
		float f = dist > 0 ? (float)( travelled / dist ) : 1.f;
		px = cancelX + f * dx - dragOffsetX, py = cancelY + f * dy - dragOffsetY;
	}
	glEnable( GL_TEXTURE_2D );
	glBindTexture( GL_TEXTURE_2D, (GLuint)dragTextureId );
	// White over an acceptor; faded and reddish otherwise, including during fly-back.
	if ( dragZuiTarget )
		glColor4ub( 255, 255, 255, 220 );
	else
		glColor4ub( 255, 200, 200, 128 );
	glBegin( GL_QUADS );
	glTexCoord2f( 0, 0 );
	glVertex2f( px, py );
	glTexCoord2f( 1, 0 );
	glVertex2f( px + s->w, py );
	glTexCoord2f( 1, 1 );
	glVertex2f( px + s->w, py + s->h );
	glTexCoord2f( 0, 1 );
	glVertex2f( px, py + s->h );
	glEnd();
	glDisable( GL_TEXTURE_2D );
	glDisable( GL_BLEND );
	// The rectangle is padded by one so the picture's edge is redrawn next frame.
	dirtyRectAdd( (int)px - 1, (int)py - 1, (int)s->w + 2, (int)s->h + 2 );
}
