// zui_plot3d: ZUIPlot3d (see zui_plot3d.h).
#include "zui_plot3d.h"

#include "zglfont.h"
#include "zmsg.h"

#include <GL/gl.h>
#include <assert.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

// Static instance built with class name "ZUIPlot3d" and base "ZUIPanel". Its address is exported
// through zuiPlot3dTemplatePtr.
static ZUIPlot3d zuiPlot3dTemplate( "ZUIPlot3d", "ZUIPanel" );
ZUI* zuiPlot3dTemplatePtr = &zuiPlot3dTemplate;

void ZUIPlot3d::initViewpoint() {
	viewpoint = ZViewpoint();
	// factoryInit later replaces these buttons with 'L' and 'R'.
	viewpoint.zviewpointSetButtons( 77, 82 );
	viewpoint.zviewpointReset();
}

ZUIPlot3d::ZUIPlot3d() {
	// Both constructors share initViewpoint, so every instance starts from a reset viewpoint.
	initViewpoint();
}

ZUIPlot3d::ZUIPlot3d( const char* cls, const char* base ) : ZUIPanel( cls, base ) {
	initViewpoint();
}

void ZUIPlot3d::factoryInit() {
	ZUIPanel::factoryInit();
	// Gives the viewpoint the left and right buttons. Even indices of ends get -1 and odd ones 1,
	// so each axis defaults to -1..1. The colours are 0xRRGGBBAA strings.
	viewpoint.zviewpointSetButtons( 'L', 'R' );
	static const char* const ends[6] = { "x0", "x1", "y0", "y1", "z0", "z1" };
	for ( int i = 0; i < 6; i++ )
		putF( ends[i], i % 2 ? 1.f : -1.f );
	putI( "clipMessagesToBounds", 1 );
	putI( "drawQuads", 1 );
	putS( "quadColor", "0x80808080" );
	putS( "quadGridColor", "0xA0A0A080" );
	putS( "axesColor", "0x000000FF" );
}

ZUILayoutCell* ZUIPlot3d::layoutQueryNonContainer( float, float, float, float, float& outW, float& outH,
                                                   int ) {
	// Asks for a fixed 100 x 100 whatever the limits, and returns no layout cell.
	outW = 100;
	outH = 100;
	return nullptr;
}

void ZUIPlot3d::getAnglesForViewmode( int mode, float& ax, float& ay ) {
	// Angles are in degrees for glRotatef. Mode 0 tilts 22.5 degrees and turns -45, mode 1 turns
	// -90, and mode 2 faces straight on. Any other mode leaves ax and ay unchanged.
	if ( mode == 0 )
		ax = 22.5f, ay = -45.f;
	else if ( mode == 1 )
		ax = 0.f, ay = -90.f;
	else if ( mode == 2 )
		ax = 0.f, ay = 0.f;
}

int ZUIPlot3d::getBox( float lo[3], float hi[3] ) {
	lo[0] = getF( "x0", -1 ), hi[0] = getF( "x1", 1 );
	lo[1] = getF( "y0", -1 ), hi[1] = getF( "y1", 1 );
	lo[2] = getF( "z0", -1 ), hi[2] = getF( "z1", 1 );
	// A logarithmic z axis holds exponents. A top at or below 0 becomes 0. A bottom at or below 0
	// becomes the lower of -2 and one decade under the top. Example: z0 = 0 and z1 = 1000 give
	// -2..3.
	if ( getI( "plotLogZ" ) ) {
		float z1 = hi[2] > 0 ? log10f( hi[2] ) : 0.f;
		lo[2] = lo[2] > 0 ? log10f( lo[2] ) : std::min( -2.f, z1 - 1.f );
		hi[2] = z1;
	}
	int finite = 1;
	for ( int a = 0; a < 3; a++ ) {
		// A non-finite axis is forced to -1..1 and the result becomes 0. render then draws
		// nothing, but the dimension helpers still get usable numbers.
		if ( !std::isfinite( lo[a] ) || !std::isfinite( hi[a] ) ) {
			finite = 0;
			lo[a] = -1, hi[a] = 1; // keeps the geometry sane; nothing is drawn
			continue;
		}
		// Constant data (one fit, one point) would leave an empty range.
		if ( lo[a] > hi[a] ) std::swap( lo[a], hi[a] );
		if ( !( lo[a] < hi[a] ) ) {
			float d = 0.5f * fmaxf( 1e-6f, fabsf( lo[a] ) );
			lo[a] -= d;
			hi[a] += d;
		}
	}
	return finite;
}

void ZUIPlot3d::getSceneDimsWithBorder( FVec3& center, FVec3& half, float& left, float& right, float border,
                                        float& bottom, float& top, float& nearZ, float& farZ ) {
	float lo[3], hi[3];
	getBox( lo, hi );
	center = FVec3( ( lo[0] + hi[0] ) / 2, ( lo[1] + hi[1] ) / 2, ( lo[2] + hi[2] ) / 2 );
	half = FVec3( ( hi[0] - lo[0] ) / 2, ( hi[1] - lo[1] ) / 2, ( hi[2] - lo[2] ) / 2 );
	// Each half-extent grows by the border fraction. Example: centre 0, half 1 and border 0.5 give
	// -1.5..1.5.
	float f = border != 0 ? 1 + border : 1;
	left = center.x - half.x * f, right = center.x + half.x * f;
	bottom = center.y - half.y * f, top = center.y + half.y * f;
	nearZ = center.z - half.z * f, farZ = center.z + half.z * f;
}

void ZUIPlot3d::getSceneScaledDimsWithBorder( FVec3& center, FVec3& half, FVec3& scale, float& left,
                                              float& right, float border, float& bottom, float& top,
                                              float& nearZ, float& farZ ) {
	float lo[3], hi[3];
	getBox( lo, hi );
	center = FVec3( ( lo[0] + hi[0] ) / 2, ( lo[1] + hi[1] ) / 2, ( lo[2] + hi[2] ) / 2 );
	half = FVec3( ( hi[0] - lo[0] ) / 2, ( hi[1] - lo[1] ) / 2, ( hi[2] - lo[2] ) / 2 );
	// Each axis is scaled so that its half-extent equals the largest one, which makes the box a
	// cube in scaled space. Example: half (1, 10, 0.5) gives m = 10 and scale (10, 1, 20).
	float m = std::max( half.x, std::max( half.y, half.z ) );
	scale = FVec3( m / half.x, m / half.y, m / half.z );
	// Each end moves outward by border times the half-extent and is then scaled. Example: x -1..1,
	// half 1, scale 10 and border 0.1 give -11..11.
	left = scale.x * ( lo[0] - half.x * border ), right = scale.x * ( hi[0] + half.x * border );
	bottom = scale.y * ( lo[1] - half.y * border ), top = scale.y * ( hi[1] + half.y * border );
	nearZ = scale.z * ( lo[2] - half.z * border ), farZ = scale.z * ( hi[2] + half.z * border );
}

void ZUIPlot3d::legendTickValues( float v0, float v1, float& first, float& step, float& count ) {
	// Requires a non-empty range; getBox guarantees this for every axis it returns.
	assert( v0 < v1 && "v0 < v1" );
	float span = v1 - v0;
	// The step is the power of ten at or below the span, cut to a tenth when the span is less than
	// 1.1 steps. Examples: span 7.3 gives step 1 and count 8. Span 1.05 gives step 0.1 and count
	// 11. For -1..1 the result is first -1, step 1 and count 3.
	step = powf( 10.f, floorf( log10f( span ) ) );
	if ( span < 1.1f * step ) step /= 10.f;
	count = floorf( span / step ) + 1;
	// first is the smallest multiple of step at or above v0.
	first = ceilf( v0 / step ) * step;
}

void ZUIPlot3d::zglLegendScale( const FVec3& start, const FVec3& end, const FVec3& tick, float firstValue,
                                float offset, float step, int count, float scale, const char* label,
                                int logAxis ) {
	// d becomes the unit direction of the axis. A zero-length axis leaves d at zero, and every
	// tick then sits at start.
	float d[3] = { end.x - start.x, end.y - start.y, end.z - start.z };
	float len = sqrtf( d[0] * d[0] + d[1] * d[1] + d[2] * d[2] );
	if ( len > 0 )
		for ( float& c : d )
			c /= len;
	glBegin( GL_LINES );
	glVertex3f( start.x, start.y, start.z );
	glVertex3f( end.x, end.y, end.z );
	for ( int i = 0; i < count; i++ ) {
		float t = offset + (float)i * step;
		glVertex3f( start.x + d[0] * t, start.y + d[1] * t, start.z + d[2] * t );
		glVertex3f( start.x + d[0] * t + tick.x, start.y + d[1] * t + tick.y, start.z + d[2] * t + tick.z );
	}
	glEnd();
	auto printAt = [&]( const char* text, float t, float ticks ) {
		glPushMatrix();
		glTranslatef( start.x + d[0] * t + tick.x * ticks, start.y + d[1] * t + tick.y * ticks,
		              start.z + d[2] * t + tick.z * ticks );
		// Font units are shrunk by 1000 and scaled by the caller's text scale.
		glScalef( scale / 1000.f, scale / 1000.f, scale / 1000.f );
		zglFontPrint( text, 0, 0, "verdana60" );
		glPopMatrix();
	};
	char text[64];
	for ( int i = 0; i < count; i++ ) {
		// Rounding to a multiple of step removes accumulated float error before printing. For
		// example, 0.30000001 prints as 0.3. A logarithmic axis prints the exponent as "1eN".
		float v = roundf( ( firstValue + (float)i * step ) / step ) * step;
		snprintf( text, sizeof text, logAxis ? "1e%g" : "%g", v );
		printAt( text, offset + (float)i * step, 1 );
	}
	if ( label && *label && count > 0 ) {
		// The label goes at the middle tick, or the lower of the two middle ticks when the count
		// is even. Example: count 5 gives tick 2 and count 4 gives tick 1. It sits two tick
		// lengths out, beyond the values.
		int mid = count % 2 ? count / 2 : ( count - 1 ) / 2;
		printAt( label, offset + (float)mid * step, 2 );
	}
}

void ZUIPlot3d::drawLegendAxes() {
	FVec3 center, half, scale;
	float l, r, b, t, n, f;
	// The border of 0.1 gives the legend room. Dividing by scale returns the bounds to data units,
	// because the projection is set in scaled units.
	getSceneScaledDimsWithBorder( center, half, scale, l, r, 0.1f, b, t, n, f );
	float xmin = l / scale.x, xmax = r / scale.x, ymin = b / scale.y, ymax = t / scale.y;
	float zmin = n / scale.z, zmax = f / scale.z;
	float lo[3], hi[3];
	getBox( lo, hi );
	float first[3], step[3], count[3];
	for ( int a = 0; a < 3; a++ )
		legendTickValues( lo[a], hi[a], first[a], step[a], count[a] );
	const float low[3] = { xmin, ymin, zmin };
	float offset[3];
	// offset is the distance from the bordered low edge to the first tick along each axis.
	// Example: x -1..1 with border 0.1 gives xmin -1.1, first -1 and offset 0.1.
	for ( int a = 0; a < 3; a++ )
		offset[a] = first[a] - low[a];
	int logZ = getI( "plotLogZ" );
	// Text size follows the y half-extent, so labels keep the same proportion to the box.
	float textScale = 1.667f * half.y;
	std::string xl = getS( "x-label", "" ), yl = getS( "y-label", "" ), zl = getS( "z-label", "" );

	// 1. The labelled axes.
	setColorI( getColorI( "axesColor" ) );
	glLineWidth( 1 );
	FVec3 tickZ( 0, 0, ( zmax - zmin ) / 20 ), tickX( ( xmax - xmin ) / 20, 0, 0 );
	// The z scale runs from zmax toward zmin, so its tick distances count from zmax. The grid and
	// the callback's flipped z follow the same direction.
	zglLegendScale( FVec3( xmin, ymin, zmax ), FVec3( xmin, ymax, zmax ), tickZ, first[1], offset[1], step[1],
	                (int)count[1], textScale, yl.c_str(), 0 );
	zglLegendScale( FVec3( xmin, ymin, zmax ), FVec3( xmax, ymin, zmax ), tickZ, first[0], offset[0], step[0],
	                (int)count[0], textScale, xl.c_str(), 0 );
	zglLegendScale( FVec3( xmax, ymin, zmax ), FVec3( xmax, ymin, zmin ), tickX, first[2], offset[2], step[2],
	                (int)count[2], textScale, zl.c_str(), logZ );
	zglLegendScale( FVec3( xmax, ymin, zmin ), FVec3( xmax, ymax, zmin ), tickX, first[1], offset[1], step[1],
	                (int)count[1], textScale, yl.c_str(), 0 );

	// 2. The three back faces through (xmin, ymin, zmin).
	if ( getI( "drawQuads" ) ) {
		// Three translucent faces meet at (xmin, ymin, zmin), blended by source alpha.
		setColorI( getColorI( "quadColor" ) );
		glEnable( GL_BLEND );
		glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
		glBegin( GL_QUADS );
		glVertex3f( xmin, ymin, zmin ), glVertex3f( xmin, ymax, zmin );
		glVertex3f( xmin, ymax, zmax ), glVertex3f( xmin, ymin, zmax );
		glVertex3f( xmin, ymin, zmin ), glVertex3f( xmax, ymin, zmin );
		glVertex3f( xmax, ymax, zmin ), glVertex3f( xmin, ymax, zmin );
		glVertex3f( xmin, ymin, zmin ), glVertex3f( xmax, ymin, zmin );
		glVertex3f( xmax, ymin, zmax ), glVertex3f( xmin, ymin, zmax );
		glEnd();
	}

	// 3. The three edges from that corner.
	glDisable( GL_BLEND );
	unsigned int axes = getColorI( "axesColor" );
	// Only the RGB bytes of "axesColor" are used here, with blending off.
	glColor3ub( (GLubyte)( axes >> 24 ), (GLubyte)( axes >> 16 ), (GLubyte)( axes >> 8 ) );
	glBegin( GL_LINES );
	glVertex3f( xmin, ymin, zmin ), glVertex3f( xmax, ymin, zmin );
	glVertex3f( xmin, ymin, zmin ), glVertex3f( xmin, ymax, zmin );
	glVertex3f( xmin, ymin, zmin ), glVertex3f( xmin, ymin, zmax );
	glEnd();

	// 4. The stippled grid at every tick; z counts from the zmax end.
	glPushAttrib( GL_LINE_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT );
	glEnable( GL_LINE_STIPPLE );
	glLineStipple( 1, 0x2AAA );
	setColorI( getColorI( "quadGridColor" ) );
	glBegin( GL_LINES );
	for ( int i = 0; i < (int)count[2]; i++ ) {
		// Example: zmax 1.1, offset 0.1 and step 1 put grid planes at z 1, 0 and -1.
		float z = zmax - ( offset[2] + (float)i * step[2] );
		glVertex3f( xmin, ymin, z ), glVertex3f( xmin, ymax, z );
		glVertex3f( xmin, ymin, z ), glVertex3f( xmax, ymin, z );
	}
	for ( int i = 0; i < (int)count[1]; i++ ) {
		float y = ymin + offset[1] + (float)i * step[1];
		glVertex3f( xmin, y, zmin ), glVertex3f( xmin, y, zmax );
		glVertex3f( xmin, y, zmin ), glVertex3f( xmax, y, zmin );
	}
	for ( int i = 0; i < (int)count[0]; i++ ) {
		float x = xmin + offset[0] + (float)i * step[0];
		glVertex3f( x, ymin, zmin ), glVertex3f( x, ymax, zmin );
		glVertex3f( x, ymin, zmin ), glVertex3f( x, ymin, zmax );
	}
	glEnd();
	glPopAttrib();
}

void ZUIPlot3d::render() {
	ZUIPanel::render();
	if ( w <= 0 || h <= 0 ) return;
	float lo[3], hi[3];
	// A box that is not finite draws only the panel background.
	if ( !getBox( lo, hi ) ) return;

	float wx = 0, wy = 0;
	getWindowXY( wx, wy );
	glPushAttrib( GL_SCISSOR_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_LINE_BIT );
	glEnable( GL_SCISSOR_TEST );
	scissorIntersect( (int)floorf( wx ) - 1, (int)floorf( wy ) - 1, (int)ceilf( w ) + 1,
	                  (int)ceilf( h ) + 1 );

	FVec3 center, half, scale;
	float l, r, b, t, n, f;
	// Viewmode 0 gets a wider border (0.75) than the others (0.25).
	getSceneScaledDimsWithBorder( center, half, scale, l, r, getI( "viewmode" ) == 0 ? 0.75f : 0.25f, b, t, n,
	                              f );
	// The projection and rotation below are set up between begin3d(1) and end3d.
	begin3d( 1 );
	glMatrixMode( GL_PROJECTION );
	// An orthographic view of the scaled box. The very deep z range keeps the rotated box from
	// being clipped.
	glOrtho( l, r, b, t, -1000000.0, 1000000.0 );
	glMatrixMode( GL_MODELVIEW );
	// Translating to the scaled centre, rotating and translating back turns the box about its own
	// centre.
	glTranslatef( center.x * scale.x, center.y * scale.y, center.z * scale.z );
	glRotatef( angleX, 1, 0, 0 );
	glRotatef( angleY, 0, 1, 0 );
	glTranslatef( -center.x * scale.x, -center.y * scale.y, -center.z * scale.z );
	// The viewpoint receives the centre and scale before its setup, so its rotation and
	// translation act in the same scaled space.
	viewpoint.center = center;
	viewpoint.axisScale = scale;
	viewpoint.zviewpointSetupView();

	drawLegendAxes();

	if ( auto cb = (ZUIPlot3dUnrangedCallback)getp( "unrangedCallback" ) ) {
		// The callback's z is flipped, as the z axis of the legend counts from
		// its far end.
		float o = getI( "plotLogZ" ) ? lo[2] + hi[2] : getF( "z1", 1 );
		glPushMatrix();
		glTranslatef( 0, 0, o );
		glScalef( 1, 1, -1 );
		cb( getI( "userid" ) );
		glPopMatrix();
	}
	end3d();
	// The second callback runs after end3d, outside the 3D projection.
	if ( auto cb2 = (ZUIPlot3dUnrangedCallback)getp( "unrangedCallback2" ) ) cb2( getI( "userid" ) );
	glPopAttrib();
}

void ZUIPlot3d::stepAnimation( int step ) {
	// Wraps in both directions: below 0 goes to the last frame, and at or past numFrames goes to
	// 0.
	int n = getI( "numFrames" ), f = getI( "frameIndex" ) + step;
	if ( f < 0 )
		f = n - 1;
	else if ( f >= n )
		f = 0;
	putI( "frameIndex", f );
}

void ZUIPlot3d::sendMouseMsg( const char* msg, float mx, float my, int shift, int ctrl, int alt ) {
	if ( !msg ) return;
	std::string copy = msg;
	// Unlike ZUIPlot, this sends local pixel coordinates as they are, with no mapping to data.
	zMsgQueue( "%s x=%g y=%g shift=%d ctrl=%d alt=%d", copy.c_str(), mx, my, shift, ctrl, alt );
}

void ZUIPlot3d::handleMsg( ZHashTable* msg ) {
	// An iconic plot ignores every message, including those ZUIPanel would handle.
	if ( getI( "isIconic" ) ) return;
	const char* type = msg->getS( "type", "" );
	if ( !strcmp( type, "ZUIPlot_Reset" ) ) {
		// Resets both the view angles and the viewpoint, then returns without marking the message
		// used.
		getAnglesForViewmode( getI( "viewmode" ), angleX, angleY );
		viewpoint.zviewpointReset();
		dirty();
		return;
	}
	float mx, my;
	// Uses the current mouse position, not a position carried in the message.
	getMouseLocalXY( mx, my );
	int inside = containsLocal( mx, my );
	int shift = msg->getI( "shift", 0 ), ctrl = msg->getI( "ctrl", 0 ), alt = msg->getI( "alt", 0 );
	const char* which = msg->getS( "which", "" );
	if ( ( !strcmp( type, "ZUIMouseClickOn" ) || !strcmp( type, "MouseClick" ) ) && msg->isS( "dir", "D" ) &&
	     ( !strcmp( which, "R" ) || !strcmp( which, "M" ) ) && shift && ctrl && alt ) {
		// Shift+ctrl+alt with the right or middle button resets only the angles. The message is
		// not marked used, so the viewpoint still sees it.
		getAnglesForViewmode( getI( "viewmode" ), angleX, angleY );
		dirty();
	} else if ( !strcmp( type, "KeyDown" ) && ( inside || msg->has( "animSync" ) ) && !shift ) {
		int n = getI( "numFrames" ), fi = getI( "frameIndex" );
		int handled = 1;
		if ( !strcmp( which, "up" ) )
			putI( "frameIndex", 0 );
		else if ( !strcmp( which, "down" ) )
			putI( "frameIndex", n - 1 );
		else if ( !strcmp( which, "left" ) )
			putI( "frameIndex", fi <= 0 ? n - 1 : fi > n ? 0 : fi - 1 );
		else if ( !strcmp( which, "right" ) )
			putI( "frameIndex", fi < -1 ? n - 1 : fi + 1 >= n ? 0 : fi + 1 );
		else if ( !strcmp( which, "ctrl_p" ) )
			putI( "freezeAnim", !getI( "freezeAnim" ) );
		else
			handled = 0;
		if ( handled ) {
			msg->putS( "__used__", "1" );
			dirty();
			// A forwarded key is not forwarded again, which stops synchronised plots from echoing
			// it back and forth.
			if ( msg->has( "animSync" ) ) return;
			if ( auto cb = (ZUIPlot3dAnimCallback)getp( "animCallback" ) ) {
				// The mark is set before the callback, so any plot the callback hands the message
				// to takes the early return above.
				msg->putI( "animSync", 1 );
				cb( this, msg );
			}
		}
	} else if ( !strcmp( type, "ZUIMouseClickOn" ) && msg->isS( "dir", "D" ) && !strcmp( which, "L" ) &&
	            inside && has( "sendMsgOnLClick" ) ) {
		sendMouseMsg( getS( "sendMsgOnLClick" ), mx, my, shift, ctrl, alt );
	}
	if ( msg->getI( "__used__", 0 ) ) return;
	// A drag the viewpoint began goes on when the pointer leaves the plot.
	if ( inside || viewpoint.rotating || viewpoint.translating ) {
		// The viewpoint may mark the message used; a redraw is requested only in that case.
		viewpoint.zviewpointHandleMsg( msg );
		if ( msg->getI( "__used__", 0 ) ) dirty();
	}
	// Unused messages go on to ZUIPanel's scrolling, translation and drag handling.
	if ( !msg->getI( "__used__", 0 ) ) ZUIPanel::handleMsg( msg );
}
