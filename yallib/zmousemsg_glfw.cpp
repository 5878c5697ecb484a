// zmousemsg_glfw: mouse state, button and motion messages, exclusive drags,
// motion subscriptions and the MouseSpoof message. See zmousemsg_glfw.h.
#include "zmousemsg_glfw.h"

#include "glfw2_adapter.h"
#include "zglfwtools.h"
#include "zmsg.h"

#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

int zMouseMsgX = 0, zMouseMsgY = 0;
int zMouseMsgLastX = 0, zMouseMsgLastY = 0;
int zMouseMsgRealX = 0, zMouseMsgRealY = 0;
int zMouseMsgLastRealX = 0, zMouseMsgLastRealY = 0;
int zMouseMsgViewportW = 0, zMouseMsgViewportH = 0;
float zMouseMsgViewportWF = 0, zMouseMsgViewportHF = 0;
int zMouseMsgLState = 0, zMouseMsgRState = 0, zMouseMsgMState = 0;
int zMouseMsgMoved = 0;
int zMouseMsgFrameCounter = 0;
int zMouseMsgHook = 0;
int zMouseShift = 0, zMouseCtrl = 0, zMouseAlt = 0;
char zMouseMsgExclusive[ZMOUSEMSG_EXCLUSIVE_SIZE] = "";
ZHashTable zMouseMsgRequests( 64 );

static int viewportX = 0, viewportY = 0; // viewport origin in the window, pixels
static int motionThisFrame = 0;          // a motion event was taken since the last update
static int deferred = 0, deferredX = 0,
           deferredY = 0; // the latest motion after the first of a frame (window pixels)

// The viewport as the drawing context reports it; kept as it is while no
// window is open.
static void readViewport() {
	if ( !glfw2GetWindowParam( GLFW2_OPENED ) ) return;
	GLint v[4] = { 0, 0, 0, 0 };
	glGetIntegerv( GL_VIEWPORT, v );
	viewportX = v[0];
	viewportY = v[1];
	zMouseMsgViewportW = v[2];
	zMouseMsgViewportH = v[3];
	zMouseMsgViewportWF = (float)v[2];
	zMouseMsgViewportHF = (float)v[3];
}

// ---------------------------------------------------------------- subscriptions and drags

void zMouseMsgRequestMovement( const char* prefix ) {
	zMouseMsgRequests.putI( prefix, 1 );
}

void zMouseMsgCancelMovement( const char* prefix ) {
	zMouseMsgRequests.putS( prefix, nullptr );
}

int zMouseMsgRequestExclusiveDrag( const char* prefix ) {
	if ( zMouseMsgExclusive[0] ) return 0;
	snprintf( zMouseMsgExclusive, sizeof( zMouseMsgExclusive ), "%s", prefix );
	return 1;
}

void zMouseMsgCancelExclusiveDrag() {
	zMouseMsgExclusive[0] = 0;
}

int zMouseMsgIsExclusiveDrag() {
	return zMouseMsgExclusive[0] != 0;
}

void zMouseMsgUpdateKeyModifierState( int shift, int ctrl, int alt ) {
	zMouseShift = shift;
	zMouseCtrl = ctrl;
	zMouseAlt = alt;
}

void zMouseMsgGetKeyModifier( int& shift, int& ctrl, int& alt ) {
	shift = zMouseShift;
	ctrl = zMouseCtrl;
	alt = zMouseAlt;
}

// ---------------------------------------------------------------- events

static int* buttonState( char which ) {
	return which == 'L' ? &zMouseMsgLState : which == 'R' ? &zMouseMsgRState : &zMouseMsgMState;
}

void zMouseMsgButtonHandler( int button, int action ) {
	zglfwTouchLastActivity();
	int shift, ctrl, alt;
	zMouseMsgGetKeyModifier( shift, ctrl, alt );
	// Left control alone turns the left button into the right one.
	char which = button == 0 ? ( ctrl == 1 ? 'R' : 'L' ) : button == 1 ? 'R' : 'M';
	*buttonState( which ) = action;

	ZHashTable* msg;
	if ( !action && zMouseMsgIsExclusiveDrag() ) {
		msg = zHashTable( "%s x=%d y=%d w=%d h=%d zMouseMsg=1 releaseDrag=1 which=%c", zMouseMsgExclusive,
		                  zMouseMsgX, zMouseMsgY, zMouseMsgViewportW, zMouseMsgViewportH, which );
		zMsgDispatchNow( msg );
		zMouseMsgCancelExclusiveDrag();
		return;
	}
	msg = zHashTable( "type=MouseClick dir=%c which=%c x=%d y=%d shift=%d ctrl=%d alt=%d w=%d h=%d",
	                  action ? 'D' : 'U', which, zMouseMsgX, zMouseMsgY, shift, ctrl, alt, zMouseMsgViewportW,
	                  zMouseMsgViewportH );
	zMsgDispatchNow( msg );
}

// Takes a motion to window pixel x, y (y down) as the frame's position.
static void takeMotion( int x, int y ) {
	motionThisFrame = 1;
	int clientH = 0;
	glfwGetWindowGeom( nullptr, nullptr, nullptr, &clientH );
	zMouseMsgX = zMouseMsgRealX = x - viewportX;
	zMouseMsgY = zMouseMsgRealY = clientH - y - viewportY;
	if ( zMouseMsgX != zMouseMsgLastX || zMouseMsgY != zMouseMsgLastY ) zMouseMsgMoved = 1;
}

// The first motion of a frame counts in that frame; a later one waits for
// the next frame's update, which takes the latest of them once it has posted
// the first. A pointer that comes to rest within one slow frame is so taken
// where it rests, and a press after that lands there, not where the frame
// first saw it.
void zMouseMsgMotionHandler( int x, int y ) {
	zglfwTouchLastActivity();
	if ( motionThisFrame ) {
		deferred = 1, deferredX = x, deferredY = y;
		return;
	}
	takeMotion( x, y );
}

// Posts the motion taken since the last update, when the position changed.
static void postMotion() {
	if ( !zMouseMsgMoved ) return;
	zMouseMsgMoved = 0;
	char text[256];
	snprintf( text, sizeof( text ), "x=%d y=%d w=%d h=%d zMouseMsg=1 l=%d r=%d m=%d shift=%d ctrl=%d alt=%d",
	          zMouseMsgX, zMouseMsgY, zMouseMsgViewportW, zMouseMsgViewportH, zMouseMsgLState,
	          zMouseMsgRState, zMouseMsgMState, zMouseShift, zMouseCtrl, zMouseAlt );
	int buttonDown = zMouseMsgLState || zMouseMsgRState || zMouseMsgMState;
	if ( buttonDown && zMouseMsgIsExclusiveDrag() ) {
		zMsgQueue( "%s %s", zMouseMsgExclusive, text );
		return;
	}
	for ( int i = 0; i < zMouseMsgRequests.size; i++ ) {
		const char* prefix = zMouseMsgRequests.getKey( i );
		if ( prefix ) zMsgQueue( "%s %s", prefix, text );
	}
}

void zMouseMsgUpdate() {
	if ( !zMouseMsgHook ) {
		glfw2SetMouseButtonCallback( zMouseMsgButtonHandler );
		glfw2SetMousePosCallback( zMouseMsgMotionHandler );
		zMouseMsgHook = 1;
	}
	zMouseMsgFrameCounter++;
	motionThisFrame = 0;
	zMouseMsgLastX = zMouseMsgX;
	zMouseMsgLastY = zMouseMsgY;
	zMouseMsgLastRealX = zMouseMsgRealX;
	zMouseMsgLastRealY = zMouseMsgRealY;
	readViewport();
	postMotion();
	// The latest motion the last frame left waiting is this frame's own: its
	// position from now on (a press in this frame lands there), posted by
	// the next update.
	if ( deferred ) {
		deferred = 0;
		takeMotion( deferredX, deferredY );
	}
}

// ---------------------------------------------------------------- MouseSpoof

static void spoofPosition( ZHashTable* msg ) {
	if ( msg->getI( "inPixels", 0 ) ) {
		zMouseMsgX = msg->getI( "x" );
		zMouseMsgY = msg->getI( "y" );
	} else {
		zMouseMsgX = (int)( msg->getF( "x" ) * (float)zMouseMsgViewportW );
		zMouseMsgY = (int)( msg->getF( "y" ) * (float)zMouseMsgViewportH );
	}
	zMouseMsgMoved = 1;
}

void handleMouseSpoof( ZHashTable* msg ) {
	if ( msg->isS( "action", "MouseMove" ) ) {
		spoofPosition( msg );
	} else if ( msg->isS( "action", "MouseClick" ) ) {
		const char* which = msg->getS( "which", "" );
		int button = which[0] == 'L' ? 0 : which[0] == 'R' ? 1 : 2;
		int down = msg->isS( "dir", "D" );
		if ( down || msg->isS( "dir", "U" ) ) *buttonState( which[0] ) = down;
		spoofPosition( msg );
		zMouseMsgButtonHandler( button, down ? 1 : 0 );
	}
}

static ZMsgRegister __MouseSpoof( "MouseSpoof", handleMouseSpoof );
