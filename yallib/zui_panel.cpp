// zui_panel: ZUIPanel (see zui_panel.h).
#include "zui_panel.h"

#include "zmsg.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

// Static instance built with class name "ZUIPanel" and base "ZUI". Only its address leaves this
// file, through zuiPanelTemplatePtr.
static ZUIPanel zuiPanelTemplate( "ZUIPanel", "ZUI" );
ZUI* zuiPanelTemplatePtr = &zuiPanelTemplate;

void ZUIPanel::factoryInit() {
	// Sets the inherited container flag. ZUIPlot and ZUIPlot3d call this first in their own
	// factoryInit, so they get the flag too.
	container = 1;
}

void ZUIPanel::render() {
	// A plain panel draws only its background, at its local origin, with the outline as large as
	// the panel itself.
	renderBase( 0, 0, w, h );
}

namespace {

// Corner colours for a gradient fill. While on is false, fillRect and the rounded fan send no
// per-vertex colour, so the colour set by setupColor("panelColor") stays in force.
struct Corners {
	bool on = false;
	unsigned int c[4] = { 0, 0, 0, 0 }; // lower left, lower right, upper right, upper left
};

// The colour at (px, py) of a w x h rectangle shaded between the corners.
void cornerColor( const Corners& k, float px, float py, float w, float h ) {
	// u and v are the point's fraction across and up the rectangle. A zero or negative size pins
	// the fraction to 0, so there is no division by zero.
	float u = w > 0 ? px / w : 0, v = h > 0 ? py / h : 0;
	// Bilinear weights in the corner order of Corners::c; they always sum to 1. Example: the
	// centre (u = v = 0.5) gives each corner 0.25, and the lower left point (0, 0) gives c[0] all
	// of it.
	float wt[4] = { ( 1 - u ) * ( 1 - v ), u * ( 1 - v ), u * v, ( 1 - u ) * v };
	float rgba[4] = { 0, 0, 0, 0 };
	// Each corner is read as 0xRRGGBBAA. j = 0 takes bits 24..31 into red and j = 3 takes bits
	// 0..7 into alpha; each byte is scaled to 0..1 and added by weight. Example: c[0] = 0xFF0000FF
	// at weight 1 gives rgba (1, 0, 0, 1).
	for ( int i = 0; i < 4; i++ )
		for ( int j = 0; j < 4; j++ )
			rgba[j] += wt[i] * (float)( ( k.c[i] >> ( 24 - 8 * j ) ) & 0xff ) / 255.f;
	glColor4fv( rgba );
}

// Draws the quad x0..x1, y0..y1. w and h are the whole rectangle the gradient spans, so an inset
// fill still samples the same gradient as a full one.
void fillRect( const Corners& k, float x0, float y0, float x1, float y1, float w, float h ) {
	glBegin( GL_QUADS );
	const float pts[4][2] = { { x0, y0 }, { x1, y0 }, { x1, y1 }, { x0, y1 } };
	for ( const auto& p : pts ) {
		if ( k.on ) cornerColor( k, p[0], p[1], w, h );
		glVertex2f( p[0], p[1] );
	}
	glEnd();
}

// The outline of the rectangle x0..x1, y0..y1 with corners rounded at
// radius r, eight points per rounded side, counter-clockwise from the
// lower edge.
int roundedOutline( float x0, float y0, float x1, float y1, float r, float pts[][2] ) {
	// Arc centres sit r inside each corner, in the order lower right, upper right, upper left,
	// lower left. The outline therefore runs counter-clockwise starting on the lower edge.
	const float cx[4] = { x1 - r, x1 - r, x0 + r, x0 + r };
	const float cy[4] = { y0 + r, y1 - r, y1 - r, y0 + r };
	int n = 0;
	for ( int corner = 0; corner < 4; corner++ )
		for ( int i = 0; i < 4; i++ ) {
			// Each corner sweeps a quarter turn in steps of pi/6. Corner 0 covers -90, -60, -30
			// and 0 degrees, and corner 1 covers 0 to 90. That gives four points per corner and 16
			// in all, so pts must hold 16 entries. With r = 0 the four points of a corner
			// coincide.
			float a = (float)M_PI * ( -0.5f + 0.5f * corner + 0.5f * (float)i / 3.f );
			pts[n][0] = cx[corner] + r * cosf( a );
			pts[n][1] = cy[corner] + r * sinf( a );
			n++;
		}
	return n;
}

} // namespace

void ZUIPanel::renderBase( float x, float y, float ow, float oh ) {
	// Sets the flat colour. A gradient, when on, overrides it vertex by vertex.
	setupColor( "panelColor" );
	glPushMatrix();
	glTranslatef( x, y, 0 );
	Corners k;
	if ( getI( "panelUseColorGradient" ) ) {
		k.on = true;
		static const char* const keys[4] = { "panelColorGradient0", "panelColorGradient1",
		                                     "panelColorGradient2", "panelColorGradient3" };
		// The four gradient colours are read only when the first key exists. Otherwise the
		// gradient stays on with every corner 0, and the fill is drawn as rgba (0, 0, 0, 0).
		if ( has( keys[0] ) )
			for ( int i = 0; i < 4; i++ )
				k.c[i] = getColorI( keys[i] );
	}
	// Frame 0 is a flat fill and 1 adds a black outline of ow x oh. Frame 2 is a bevel, and 3 and
	// 4 are rounded and shaded. Any other value draws nothing between the push and the pop.
	int frame = getI( "panelFrame", 0 );
	if ( frame == 0 || frame == 1 ) {
		fillRect( k, 0, 0, w, h, w, h );
		if ( frame == 1 ) {
			glColor3ub( 0, 0, 0 );
			glBegin( GL_LINE_LOOP );
			glVertex2f( 0, 0 );
			glVertex2f( ow, 0 );
			glVertex2f( ow, oh );
			glVertex2f( 0, oh );
			glEnd();
		}
	} else if ( frame == 2 ) {
		// Bevel: the fill is inset by one pixel on three sides. The strip is light along y = 0 and
		// x = w and dark along y = h and x = 1. The repeated vertex (w, h) changes colour without
		// leaving a gap.
		fillRect( k, 1, 1, w - 1, h, w, h );
		glEnable( GL_BLEND );
		glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
		glBegin( GL_LINE_STRIP );
		glColor4ub( 255, 255, 255, 192 );
		glVertex2f( 0, 0 );
		glVertex2f( w, 0 );
		glVertex2f( w, h );
		glColor4ub( 0, 0, 0, 192 );
		glVertex2f( w, h );
		glVertex2f( 1, h );
		glVertex2f( 1, 1 );
		glEnd();
		glDisable( GL_BLEND );
	} else if ( frame == 3 || frame == 4 ) {
		// The radius is at most 10 and at most half the shorter side minus 1, so opposite arcs
		// never cross. Examples: w = h = 12 gives 5, and w = 300, h = 40 gives 10. A panel under 2
		// pixels would give a negative radius, which is clamped to 0.
		float r = fminf( 10.f, fminf( w, h ) / 2.f - 1.f );
		if ( r < 0 ) r = 0;
		float pts[16][2];
		// The outline is inset by one pixel so the 2-pixel smoothed line stays inside the panel.
		int n = roundedOutline( 1, 1, w - 1, h - 1, r, pts );
		// The outline is convex, so a fan from its first point covers it.
		glBegin( GL_TRIANGLE_FAN );
		for ( int i = 0; i < n; i++ ) {
			if ( k.on ) cornerColor( k, pts[i][0], pts[i][1], w, h );
			glVertex2f( pts[i][0], pts[i][1] );
		}
		glEnd();
		glEnable( GL_BLEND );
		glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
		glEnable( GL_LINE_SMOOTH );
		glLineWidth( 2 );
		// Sunken: the first point and the last seven dark, the middle eight
		// light; raised the other way round.
		unsigned char dark = frame == 3 ? 0 : 255, light = frame == 3 ? 255 : 0;
		glBegin( GL_LINE_LOOP );
		for ( int i = 0; i < n; i++ ) {
			// Points 1..8 run from the lower-right arc up the right side to the start of the
			// upper-left arc.
			unsigned char c = ( i >= 1 && i <= 8 ) ? light : dark;
			glColor4ub( c, c, c, 128 );
			glVertex2f( pts[i][0], pts[i][1] );
		}
		glEnd();
		glLineWidth( 1 );
		glDisable( GL_LINE_SMOOTH );
		glDisable( GL_BLEND );
	}
	glPopMatrix();
}

void ZUIPanel::handleMsg( ZHashTable* msg ) {
	const char* type = msg->getS( "type", "" );
	// The "__used__" mark decides whether ZUI::handleMsg runs at the end, and it tells ZUIPlot's
	// caller that the message was taken.
	auto used = [&]() { msg->putS( "__used__", "1" ); };
	// Click messages always return here and never reach ZUI::handleMsg.
	if ( !strcmp( type, "ZUIMouseClickOn" ) ) {
		// "panelConsumeClicks" claims the click even when no other branch reacts.
		if ( getI( "panelConsumeClicks" ) ) used();
		bool down = msg->isS( "dir", "D" );
		if ( down && msg->isS( "which", "L" ) ) {
			if ( getI( "permitDragDropInit" ) ) {
				// This mouse grab is released by requestExclusiveMouse(0, 0) on
				// ZUIMouseReleaseDrag.
				requestExclusiveMouse( 0, 1 );
				used();
			}
			if ( sendStoredMsg( "sendMsg" ) ) used();
			// Records the press position. Each following left drag moves translateX/Y by the
			// change since the last recorded position.
			if ( getI( "permitTranslate" ) ) {
				dirty();
				requestExclusiveMouse( 0, 1 );
				putF( "translateStartMouseX", msg->getF( "x", 0 ) );
				putF( "translateStartMouseY", msg->getF( "y", 0 ) );
				used();
			}
		} else if ( down && msg->isS( "which", "R" ) ) {
			// The right button scrolls only those axes that are both permitted and have a positive
			// maximum scroll.
			bool sx = getI( "permitScrollX" ) && getF( "maxScrollX" ) > 0;
			bool sy = getI( "permitScrollY" ) && getF( "maxScrollY" ) > 0;
			if ( sx || sy ) {
				dirty();
				requestExclusiveMouse( 0, 1 );
				used();
				if ( sx ) {
					// The scroll and mouse position at the press. The right-drag branch measures
					// the whole movement from these.
					putF( "scrollStartX", scrollX );
					putF( "scrollStartMouseX", msg->getF( "x", 0 ) );
				}
				if ( sy ) {
					putF( "scrollStartY", scrollY );
					putF( "scrollStartMouseY", msg->getF( "y", 0 ) );
				}
			}
		}
		return;
	}
	if ( !strcmp( type, "Key" ) && msg->getI( "on", 0 ) ) {
		const char* which = msg->getS( "which", "" );
		// Defaults to 80 when "scrollYStep" is unset.
		int step = getI( "scrollYStep", 80 );
		float home = floorf( getF( "scrollYHome" ) );
		if ( !strcmp( which, "wheelforward" ) ) {
			if ( getI( "panelConsumeClicks" ) ) used();
			if ( getI( "permitScrollY" ) && getF( "maxScrollY" ) > scrollY ) {
				dirty();
				// Example: scrollY 12.7, step 80 and home 0 give 92. Wheel steps always land on
				// whole pixels and never go below home.
				scrollY = fmaxf( home, floorf( scrollY ) + (float)step );
				used();
			}
		} else if ( !strcmp( which, "wheelbackward" ) ) {
			if ( getI( "panelConsumeClicks" ) ) used();
			if ( getI( "permitScrollY" ) && scrollY > 0 ) {
				dirty();
				scrollY = fmaxf( home, floorf( scrollY ) - (float)step );
				used();
			}
		}
		// Unused key messages fall through to ZUI::handleMsg.
		if ( msg->getI( "__used__", 0 ) ) return;
	} else if ( !strcmp( type, "ZUIMouseReleaseDrag" ) ) {
		dirty();
		requestExclusiveMouse( 0, 0 );
		if ( getI( "dragAndDropping" ) ) endDragAndDrop();
		used();
		return;
	} else if ( !strcmp( type, "ZUIExclusiveMouseDrag" ) ) {
		float mx = msg->getF( "x", 0 ), my = msg->getF( "y", 0 );
		if ( getI( "dragAndDropping" ) ) {
			updateDragAndDrop();
			used();
			return;
		}
		// The new scroll is the floored start plus the mouse movement since the press. Example:
		// scrollStartY 100 and a mouse move from y 50 to 30 give 80, unless home is higher. The x
		// result is capped above by home and the y result is bounded below by it.
		if ( msg->getI( "r", 0 ) ) {
			if ( getI( "permitScrollX" ) ) {
				scrollX = fminf( floorf( getF( "scrollXHome" ) ),
				                 floorf( getF( "scrollStartX" ) ) + ( mx - getF( "scrollStartMouseX" ) ) );
				dirty();
				used();
			}
			if ( getI( "permitScrollY" ) ) {
				scrollY = fmaxf( floorf( getF( "scrollYHome" ) ),
				                 floorf( getF( "scrollStartY" ) ) + ( my - getF( "scrollStartMouseY" ) ) );
				dirty();
				used();
			}
		} else if ( msg->getI( "l", 0 ) ) {
			if ( getI( "permitTranslate" ) ) {
				dirty();
				// Unlike scrolling, translation adds the movement since the previous drag event
				// and then moves the reference point to the current mouse.
				translateX += mx - getF( "translateStartMouseX" );
				translateY += my - getF( "translateStartMouseY" );
				putF( "translateStartMouseX", mx );
				putF( "translateStartMouseY", my );
				dirty();
				used();
			} else if ( getI( "permitDragDropInit" ) ) {
				// Drag and drop starts once, at the first drag event, with the mouse converted to
				// local coordinates.
				if ( !getI( "dragAndDropping" ) ) {
					float lx = mx, ly = my;
					getLocalXY( lx, ly );
					beginDragAndDrop( lx, ly );
				}
				used();
			}
		}
		if ( msg->getI( "__used__", 0 ) ) return;
	} else if ( !strcmp( type, "ZUIReshape" ) && ( getI( "permitScrollX" ) || getI( "permitScrollY" ) ) ) {
		dirty();
		// When the content is taller than 5000, scrollY becomes rootH - h truncated to an integer.
		// That value is stored as the home that the wheel and drag branches use as their bound.
		if ( getI( "permitScrollY" ) && h > 5000 ) {
			scrollY = (float)(int)( rootH - h );
			putF( "scrollYHome", scrollY );
		}
		if ( getI( "permitScrollX" ) && w > 5000 ) {
			scrollX = (float)(int)( rootW - w );
			putF( "scrollXHome", scrollX );
		}
		return;
	}
	if ( !msg->getI( "__used__", 0 ) ) ZUI::handleMsg( msg );
}
