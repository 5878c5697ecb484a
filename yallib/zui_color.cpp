// zui_color: ZUIColor (see zui_color.h).
#include "zui_color.h"

#include "zmsg.h"
#include "zrgbhsv.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

// Implements a color picker drawn in a square of side min(w, h): a hue and saturation disc inside
// a ring. The half of the ring above the center sets the value and the half below sets alpha. The
// color lives in four float properties, "hue", "sat", "val" and "alpha". Each change made by a
// drag or by a ZUIColor_SetColor message is followed by sendMsg, which queues the stored "sendMsg"
// with the color in HSV, RGB and packed hex form. A left press sets dragVal and dragAlpha from
// where it lands, and these decide what the following exclusive drag changes.
static ZUIColor zuiColorTemplate( "ZUIColor", "ZUI" );
ZUI* zuiColorTemplatePtr = &zuiColorTemplate;

static const float kInner = 0.85f; // the disc's radius as a fraction of the widget's

static float clamp01( float v ) {
	return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Starts at mid grey with half saturation, fully opaque.
void ZUIColor::factoryInit() {
	putF( "hue", 0.5f );
	putF( "sat", 0.5f );
	putF( "val", 0.5f );
	putF( "alpha", 1.f );
	dragVal = 0;
	dragAlpha = 0;
}

ZUILayoutCell* ZUIColor::layoutQueryNonContainer( float, float, float, float, float& outW, float& outH,
                                                  int ) {
	outW = outH = 100;
	return nullptr;
}

void ZUIColor::sendMsg() {
	// Nothing is queued without a stored "sendMsg".
	if ( !has( "sendMsg" ) ) return;
	float hu = getF( "hue" ), s = getF( "sat" ), v = getF( "val" ), a = getF( "alpha" );
	float r, g, b;
	zHSVF_to_RGBF( hu, s, v, r, g, b );
	unsigned int packed = (unsigned int)zRGBAF_to_RGBAI( r, g, b, a );
	ZHashTable* m = new ZHashTable;
	m->putEncoded( getS( "sendMsg", "" ) );
	char buf[32];
	const char* keys[] = { "h", "s", "v", "r", "g", "b", "a" };
	float vals[] = { hu, s, v, r, g, b, a };
	for ( int i = 0; i < 7; i++ ) {
		// Each value is sent as text with six decimals, so 0.5 becomes "0.500000".
		snprintf( buf, sizeof( buf ), "%f", (double)vals[i] );
		m->putS( keys[i], buf );
	}
	// The packed color is uppercase hex without leading zeros.
	snprintf( buf, sizeof( buf ), "0x%X", packed );
	m->putS( "rgbaHex", buf );
	zMsgQueue( m );
}

void ZUIColor::render() {
	// r is the outer radius and ri the disc's radius: w 100 and h 80 give r 40 and ri 34.
	float r = std::min( w, h ) / 2, ri = kInner * r;
	float val = getF( "val" ), alpha = getF( "alpha" );
	glPushAttrib( GL_CURRENT_BIT | GL_LINE_BIT | GL_POINT_BIT );
	// The disc.
	glBegin( GL_TRIANGLE_FAN );
	// The fan's center is grey at the current value and its rim is fully saturated at that value,
	// so saturation grows outward.
	glColor3f( val, val, val );
	glVertex2f( r, r );
	for ( int i = 0; i <= 32; i++ ) {
		float a = (float)M_PI * 2 * (float)i / 32;
		float cr, cg, cb;
		zHSVF_to_RGBF( i == 32 ? 0 : a / (float)( 2 * M_PI ), 1, val, cr, cg, cb );
		glColor3f( cr, cg, cb );
		glVertex2f( r + ri * cosf( a ), r + ri * sinf( a ) );
	}
	glEnd();
	// The value ring (upper half) and the alpha ring (lower half), black to white.
	for ( int ring = 0; ring < 2; ring++ ) {
		glBegin( GL_QUAD_STRIP );
		for ( int i = 0; i <= 32; i++ ) {
			// Ring 0 spans the angles 0 to π and ring 1 spans π to 2π; in each, grey rises with
			// the angle, as the markers below assume.
			float a = (float)M_PI * ( (float)ring + (float)i / 32 );
			float grey = (float)i / 32;
			glColor3f( grey, grey, grey );
			glVertex2f( r + ri * cosf( a ), r + ri * sinf( a ) );
			glVertex2f( r + r * cosf( a ), r + r * sinf( a ) );
		}
		glEnd();
	}
	// The markers of value and alpha.
	glLineWidth( 2 );
	glColor3ub( 255, 40, 40 );
	glBegin( GL_LINES );
	// val marks the angle val·π, and alpha marks π + alpha·π.
	for ( float a : { val * (float)M_PI, (float)M_PI + alpha * (float)M_PI } ) {
		glVertex2f( r + ri * cosf( a ), r + ri * sinf( a ) );
		glVertex2f( r + r * cosf( a ), r + r * sinf( a ) );
	}
	glEnd();
	// The hue and saturation point.
	float a = fmodf( getF( "hue" ) * (float)( 2 * M_PI ), (float)( 2 * M_PI ) );
	if ( a < 0 ) a += (float)( 2 * M_PI );
	float sr = ri * clamp01( getF( "sat" ) );
	glPointSize( 4 );
	// The point is black on a light disc and white on a dark one.
	if ( val > 0.5f )
		glColor3ub( 0, 0, 0 );
	else
		glColor3ub( 255, 255, 255 );
	glBegin( GL_POINTS );
	glVertex2f( r + sr * cosf( a ), r + sr * sinf( a ) );
	glEnd();
	glPopAttrib();
}

void ZUIColor::handleMsg( ZHashTable* msg ) {
	const char* type = msg->getS( "type", "" );
	float r = std::min( w, h ) / 2;
	// Offsets of the pointer from the center in local coordinates.
	float dx = msg->getF( "localX", 0 ) - r, dy = msg->getF( "localY", 0 ) - r;
	float dist = sqrtf( dx * dx + dy * dy );
	if ( !strcmp( type, "ZUIMouseClickOn" ) && msg->isS( "which", "L" ) && msg->isS( "dir", "D" ) ) {
		dragVal = dragAlpha = 0;
		// Beyond kInner of the radius the press picks a ring half: above the center sets the
		// value, below sets alpha. Inside the disc the drag sets hue and saturation.
		if ( r > 0 && dist / r > kInner ) {
			if ( msg->getF( "localY", 0 ) > h / 2 )
				dragVal = 1;
			else
				dragAlpha = 1;
		}
		// Takes the mouse exclusively so that drags keep arriving outside the widget.
		requestExclusiveMouse( 1, 1 );
		sendMsg();
		msg->putS( "__used__", "1" );
	} else if ( !strcmp( type, "ZUIExclusiveMouseDrag" ) ) {
		const float pi = (float)M_PI;
		float a = atan2f( dy, dx );
		// Straight down (for the value) or straight up (for the alpha) falls
		// between the cases; the results stay within 0..1.
		if ( dragVal ) {
			// The angles 0 to π map linearly onto 0 to 1. The lower right quarter pins the value
			// at 0 and the lower left at 1, the nearer end of the ring.
			float v = ( a > -pi / 2 && a < 0 ) ? 0.f : a < -pi / 2 ? 1.f : a / pi;
			putF( "val", clamp01( v ) );
		} else if ( dragAlpha ) {
			// The angles -π to 0 map onto 0 to 1. The upper right quarter pins alpha at 1 and the
			// upper left at 0.
			float v = ( a > 0 && a < pi / 2 ) ? 1.f : a > pi / 2 ? 0.f : a / pi + 1;
			putF( "alpha", clamp01( v ) );
		} else {
			if ( a < 0 ) a += 2 * pi;
			putF( "hue", a / ( 2 * pi ) );
			// Saturation is the distance relative to the disc's radius, capped at 1: distance 17
			// with r 40 (ri 34) gives 0.5.
			putF( "sat", r > 0 ? std::min( 1.f, dist / ( kInner * r ) ) : 0.f );
		}
		dirty();
		sendMsg();
		msg->putS( "__used__", "1" );
	} else if ( !strcmp( type, "ZUIMouseReleaseDrag" ) ) {
		requestExclusiveMouse( 1, 0 );
		msg->putS( "__used__", "1" );
	} else if ( !strcmp( type, "ZUIColor_SetColor" ) ) {
		float hu = getF( "hue" ), s = getF( "sat" ), v = getF( "val" );
		// Precedence is r/g/b, then hue/sat/val (a missing one keeps its current value), then a
		// packed "colorI" parsed with an automatic base, so "0x..." reads as hex. A missing g or b
		// counts as 0, and an "a" given with the message overrides colorI's alpha.
		if ( msg->has( "r" ) ) {
			zRGBF_to_HSVF( clamp01( msg->getF( "r", 0 ) ), clamp01( msg->getF( "g", 0 ) ),
			               clamp01( msg->getF( "b", 0 ) ), hu, s, v );
		} else if ( msg->has( "hue" ) ) {
			hu = clamp01( msg->getF( "hue", hu ) );
			s = clamp01( msg->getF( "sat", s ) );
			v = clamp01( msg->getF( "val", v ) );
		} else if ( msg->has( "colorI" ) ) {
			unsigned int c = (unsigned int)strtoull( msg->getS( "colorI", "0" ), nullptr, 0 );
			float cr, cg, cb, ca;
			zRGBAI_to_RGBAF( (int)c, cr, cg, cb, ca );
			zRGBF_to_HSVF( cr, cg, cb, hu, s, v );
			putF( "alpha", ca );
		}
		putF( "hue", hu );
		putF( "sat", s );
		putF( "val", v );
		if ( msg->has( "a" ) ) putF( "alpha", clamp01( msg->getF( "a", 1 ) ) );
		dirty();
		sendMsg();
	}
}
