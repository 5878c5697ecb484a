// zui_plot: ZUIPlot (see zui_plot.h).
#include "zui_plot.h"

#include "plot.h"
#include "zmsg.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include <string>

// Static instance built with class name "ZUIPlot" and base "ZUIPanel". Its address is exported
// through zuiPlotTemplatePtr.
static ZUIPlot zuiPlotTemplate( "ZUIPlot", "ZUIPanel" );
ZUI* zuiPlotTemplatePtr = &zuiPlotTemplate;

void ZUIPlot::factoryInit() {
	// The panel's factoryInit runs first to set the container flag. The defaults then show -1..1
	// on both axes at unit scale, with panning and zooming allowed on both.
	ZUIPanel::factoryInit();
	putF( "x0", -1 );
	putF( "x1", 1 );
	putF( "y0", -1 );
	putF( "y1", 1 );
	putF( "scaleX", 1 );
	putF( "scaleY", 1 );
	putI( "permitTransX", 1 );
	putI( "permitTransY", 1 );
	putI( "permitScaleX", 1 );
	putI( "permitScaleY", 1 );
}

ZUILayoutCell* ZUIPlot::layoutQueryNonContainer( float, float, float, float, float& outW, float& outH, int ) {
	// Asks for a fixed 100 x 100 whatever the limits, and returns no layout cell.
	outW = 100;
	outH = 100;
	return nullptr;
}

void ZUIPlot::computeWindow( ZUIPlotWindow& win ) {
	static const char* const k0[2] = { "x0", "y0" };
	static const char* const k1[2] = { "x1", "y1" };
	static const char* const kScale[2] = { "scaleX", "scaleY" };
	static const char* const kTrans[2] = { "transX", "transY" };
	static const char* const kLog[2] = { "plotLogX", "plotLogY" };
	static const char* const kMinExp[2] = { "minLogscaleExponentX", "minLogscaleExponentY" };
	const double size[2] = { w, h };
	win.drawable = w > 0 && h > 0;
	for ( int a = 0; a < 2; a++ ) {
		double scale = getF( kScale[a], 1 );
		double lo, hi;
		// A logarithmic axis works in base-10 exponents. Its bottom comes from the minimum
		// exponent (default 0) and its top is log10(scale * upper end). A zero top gives exponent
		// 0; a negative top yields NaN, and the finite check below then turns drawing off.
		if ( getI( kLog[a] ) ) {
			lo = getD( kMinExp[a], 0 );
			double top = scale * getF( k1[a], 1 );
			hi = top == 0 ? 0 : log10( top );
			// Example: y1 = 500 at scale 1 gives log10 = 2.699, rounded up to 3, so the y axis
			// shows exponents 0..3.
			if ( a == 1 ) hi = ceil( hi );
			if ( lo >= hi ) hi = lo + 1;
		} else {
			lo = scale * getF( k0[a], -1 );
			hi = scale * getF( k1[a], 1 );
			if ( hi == lo ) {
				// A zero x span (one time point) is widened; a zero y span is
				// taken as 0.01 units.
				if ( a == 0 ) {
					// Example: lo = hi = 5 gives d = 2.5 and a window of 2.5..7.5. lo = hi = 0
					// falls back to d = 5e-7.
					double d = 0.5 * fmax( 1e-6, fabs( lo ) );
					lo -= d;
					hi += d;
				} else {
					hi = lo + 0.01;
				}
			}
		}
		win.lo[a] = lo;
		win.hi[a] = hi;
		win.trans[a] = getF( kTrans[a], 0 );
		// Example: a span of 2 over 200 pixels is 0.01 units per pixel. With no area, upp is 0 and
		// the check below marks the window undrawable.
		win.upp[a] = size[a] > 0 ? ( hi - lo ) / size[a] : 0;
		// The pan is in pixels and becomes data units through upp. Example: trans 50 at 0.01 units
		// per pixel turns -1..1 into -1.5..0.5, so the content appears 50 pixels further along.
		win.win0[a] = lo - win.trans[a] * win.upp[a];
		win.win1[a] = hi - win.trans[a] * win.upp[a];
		if ( !std::isfinite( win.win0[a] ) || !std::isfinite( win.win1[a] ) || !std::isfinite( win.upp[a] ) ||
		     win.upp[a] == 0 )
			win.drawable = 0;
	}
}

double ZUIPlot::mapCoord( int axis, float pixel, int exponentOnly ) {
	ZUIPlotWindow win;
	// The window is recomputed on every call from the same properties render reads, so the mapping
	// always matches the last drawn window unless the properties changed since.
	computeWindow( win );
	double size = axis == 0 ? w : h;
	double d = win.lo[axis];
	if ( size > 0 )
		d = win.lo[axis] + ( (double)pixel - win.trans[axis] ) / size * ( win.hi[axis] - win.lo[axis] );
	if ( getI( axis == 0 ? "plotLogX" : "plotLogY" ) && !exponentOnly ) return pow( 10.0, d );
	return d;
}

double ZUIPlot::mapCoordX( float pixelX, int exponentOnly ) {
	return mapCoord( 0, pixelX, exponentOnly );
}

double ZUIPlot::mapCoordY( float pixelY, int exponentOnly ) {
	return mapCoord( 1, pixelY, exponentOnly );
}

void ZUIPlot::sendMouseMsg( const char* msg, float pixelX, float pixelY, int shift, int ctrl, int alt ) {
	if ( !msg ) return;
	std::string copy = msg; // queueing may reuse the table's buffers
	// Passes exponentOnly = 1, so logarithmic axes report exponents, not values.
	zMsgQueue( "%s x=%g y=%g shift=%d ctrl=%d alt=%d", copy.c_str(), mapCoordX( pixelX, 1 ),
	           mapCoordY( pixelY, 1 ), shift, ctrl, alt );
}

void ZUIPlot::render() {
	ZUIPanel::render();
	ZUIPlotWindow win;
	computeWindow( win );
	// A plot with no area or a window that is not finite draws only the panel background.
	if ( !win.drawable ) return;

	float wx = 0, wy = 0;
	getWindowXY( wx, wy );
	// The grid and the callbacks set line widths and point sizes of their
	// own: the widgets drawn after the plot get back the ones they had.
	glPushAttrib( GL_SCISSOR_BIT | GL_LINE_BIT | GL_POINT_BIT );
	glPushMatrix();
	glEnable( GL_SCISSOR_TEST );
	// Drawing is confined to the plot's window rectangle widened by one pixel at the low edges.
	scissorIntersect( (int)floorf( wx ) - 1, (int)floorf( wy ) - 1, (int)ceilf( w ) + 1,
	                  (int)ceilf( h ) + 1 );

	// Scaling by pixels per unit and then translating by -win0 puts data point win0 at the local
	// origin and win1 at (w, h). OpenGL applies the translation to vertices first, so this order
	// is required.
	glScaled( 1.0 / win.upp[0], 1.0 / win.upp[1], 1.0 );
	glTranslated( -win.win0[0], -win.win0[1], 0.0 );
	int userid = getI( "userid", 0 );

	if ( !getI( "skipGrid" ) ) {
		// Unset colour keys leave the grid's own colours in place. Only the top three bytes (RGB)
		// of a colour are passed on.
		auto color = [&]( const char* key, void ( *set )( unsigned char, unsigned char, unsigned char ) ) {
			if ( !has( key ) ) return;
			unsigned int c = getColorI( key );
			set( (unsigned char)( c >> 24 ), (unsigned char)( c >> 16 ), (unsigned char)( c >> 8 ) );
		};
		color( "gridLegendColor", plotGridLegendColor3ub );
		color( "gridAxisColor", plotGridAxisColor3ub );
		color( "gridMajorColor", plotGridMajorColor3ub );
		color( "gridMinorColor", plotGridMinorColor3ub );
		plotGridlinesLinLog( win.win0[0], win.win0[1], win.win1[0], win.win1[1], win.upp[0], win.upp[1],
		                     getI( "plotLogX" ), getI( "plotLogY" ), getI( "skipGridMinor" ),
		                     getI( "skipXLabels" ), getI( "skipYLabels" ) );
	}

	// The ranged callback takes precedence; the unranged one runs only when no ranged callback is
	// set.
	if ( auto ranged = (ZUIPlotRangedCallback)getp( "rangedCallback" ) )
		ranged( userid, (float)win.win0[0], (float)win.win0[1], (float)win.win1[0], (float)win.win1[1],
		        (float)win.upp[0], (float)win.upp[1] );
	else if ( auto unranged = (ZUIPlotUnrangedCallback)getp( "unrangedCallback" ) )
		unranged( userid );

	// The data matrix is popped before the zoom box, because the drag keys hold local pixel
	// coordinates.
	glPopMatrix();

	// The box shows only while a left drag is in progress: "dragCurrentX" is removed on release
	// and reads as -1 when absent. The outline is drawn without blending and the fill is
	// translucent.
	if ( getF( "dragCurrentX", -1 ) >= 0 && getI( "boxZoom" ) ) {
		float sx = getF( "dragStartX" ), sy = getF( "dragStartY" );
		float cx = getF( "dragCurrentX" ), cy = getF( "dragCurrentY" );
		glColor4ub( 255, 255, 255, 92 );
		glDisable( GL_BLEND );
		glBegin( GL_LINE_LOOP );
		glVertex2f( sx, sy );
		glVertex2f( cx, sy );
		glVertex2f( cx, cy );
		glVertex2f( sx, cy );
		glEnd();
		glEnable( GL_BLEND );
		glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
		glBegin( GL_QUADS );
		glVertex2f( sx, sy );
		glVertex2f( cx, sy );
		glVertex2f( cx, cy );
		glVertex2f( sx, cy );
		glEnd();
		glDisable( GL_BLEND );
	}

	// The second callback runs in local pixel coordinates, after the grid, the data and the box.
	if ( auto unranged2 = (ZUIPlotUnrangedCallback)getp( "unrangedCallback2" ) ) unranged2( userid );
	// Restores the scissor, line width and point size for the widgets drawn after this one.
	glPopAttrib();
}

// The local position of a mouse message: "localX", "localY" when routing
// added them, else the window position "x", "y" made local.
static void localOf( ZUI* z, ZHashTable* msg, float& lx, float& ly ) {
	if ( msg->has( "localX" ) && msg->has( "localY" ) ) {
		lx = msg->getF( "localX", 0 );
		ly = msg->getF( "localY", 0 );
		return;
	}
	lx = msg->getF( "x", 0 );
	ly = msg->getF( "y", 0 );
	z->getLocalXY( lx, ly );
}

// Saves the press position and the pan and scale in effect. Pan and zoom drags are then computed
// from these values rather than accumulated event by event.
void ZUIPlot::startDrag( ZHashTable* msg, float lx, float ly ) {
	requestExclusiveMouse( 1, 1 );
	putF( "dragStartX", lx );
	putF( "dragStartY", ly );
	putF( "transStartX", getF( "transX", 0 ) );
	putF( "transStartY", getF( "transY", 0 ) );
	putF( "scaleStartX", getF( "scaleX", 1 ) );
	putF( "scaleStartY", getF( "scaleY", 1 ) );
	msg->putS( "__used__", "1" );
}

void ZUIPlot::report( const char* key, ZHashTable* msg, float lx, float ly ) {
	// With the key unset, nothing is sent and the message is not marked used.
	const char* text = getS( key, nullptr );
	if ( !text ) return;
	sendMouseMsg( text, lx, ly, msg->getI( "shift", 0 ), msg->getI( "ctrl", 0 ), msg->getI( "alt", 0 ) );
	msg->putS( "__used__", "1" );
}

void ZUIPlot::applyBoxZoom() {
	if ( !getI( "boxZoom" ) || !has( "dragCurrentX" ) ) return;
	float sx = getF( "dragStartX" ), sy = getF( "dragStartY" );
	float cx = getF( "dragCurrentX" ), cy = getF( "dragCurrentY" );
	// A drag with no width or height, such as a plain click, leaves the window unchanged.
	if ( sx == cx || sy == cy ) return;
	// min and max make the drag direction irrelevant. exponentOnly = 0 yields real values, which
	// is how x1 and y1 are read on a logarithmic axis.
	double nx0 = mapCoordX( fminf( sx, cx ), 0 ), nx1 = mapCoordX( fmaxf( sx, cx ), 0 );
	double ny0 = mapCoordY( fminf( sy, cy ), 0 ), ny1 = mapCoordY( fmaxf( sy, cy ), 0 );
	// The original extents are cached only once, so ctrl_w restores the first view even after
	// several nested box zooms.
	if ( !getI( "boxZoomCachedExtents" ) ) {
		putF( "orgX0", getF( "x0", -1 ) );
		putF( "orgX1", getF( "x1", 1 ) );
		putF( "orgY0", getF( "y0", -1 ) );
		putF( "orgY1", getF( "y1", 1 ) );
		putF( "orgScaleX", getF( "scaleX", 1 ) );
		putF( "orgScaleY", getF( "scaleY", 1 ) );
		putI( "boxZoomCachedExtents", 1 );
	}
	// The mapped range already includes the current pan and scale, so scale returns to 1 and both
	// pans are cleared.
	putF( "x0", (float)nx0 );
	putF( "x1", (float)nx1 );
	putF( "y0", (float)ny0 );
	putF( "y1", (float)ny1 );
	putF( "scaleX", 1 );
	putF( "scaleY", 1 );
	putS( "transX", nullptr );
	putS( "transY", nullptr );
}

void ZUIPlot::handleMsg( ZHashTable* msg ) {
	const char* type = msg->getS( "type", "" );
	auto used = [&]() { msg->putS( "__used__", "1" ); };
	if ( !strcmp( type, "ZUIMouseClickOn" ) && msg->isS( "dir", "D" ) ) {
		float lx, ly;
		localOf( this, msg, lx, ly );
		const char* which = msg->getS( "which", "" );
		// Right or middle with a modifier reports the click, and drags only when "dragOnRClick" is
		// set. Without a modifier the button always starts a pan or zoom drag.
		if ( !strcmp( which, "R" ) || !strcmp( which, "M" ) ) {
			if ( msg->getI( "shift", 0 ) || msg->getI( "ctrl", 0 ) || msg->getI( "alt", 0 ) ) {
				report( "sendMsgOnRClick", msg, lx, ly );
				if ( getI( "dragOnRClick" ) ) startDrag( msg, lx, ly );
			} else {
				startDrag( msg, lx, ly );
			}
		} else if ( !strcmp( which, "L" ) ) {
			report( "sendMsgOnLClick", msg, lx, ly );
			if ( getI( "dragOnLClick" ) || getI( "boxZoom" ) ) startDrag( msg, lx, ly );
		}
	} else if ( !strcmp( type, "ZUIMouseReleaseDrag" ) ) {
		requestExclusiveMouse( 1, 0 );
		// applyBoxZoom reads "dragCurrentX" and "dragCurrentY", so it must run before they are
		// removed.
		applyBoxZoom();
		putS( "dragCurrentX", nullptr );
		putS( "dragCurrentY", nullptr );
		if ( has( "sendMsgOnDragRelease" ) ) {
			float lx, ly;
			// A release message may carry no position; the current mouse position is used instead.
			if ( msg->has( "x" ) || msg->has( "localX" ) )
				localOf( this, msg, lx, ly );
			else
				getMouseLocalXY( lx, ly );
			report( "sendMsgOnDragRelease", msg, lx, ly );
		}
		dirty();
		used();
	} else if ( !strcmp( type, "ZUIExclusiveMouseDrag" ) ) {
		float lx, ly;
		localOf( this, msg, lx, ly );
		// A left drag only tracks the box corner and does not mark the message used, so ZUIPanel
		// still sees it.
		if ( msg->getI( "l", 0 ) ) {
			putF( "dragCurrentX", lx );
			putF( "dragCurrentY", ly );
			dirty();
		} else if ( msg->getI( "r", 0 ) ) {
			// The pan is the starting pan plus the pixel movement since the press.
			if ( getI( "permitTransX", 1 ) )
				putF( "transX", getF( "transStartX" ) + ( lx - getF( "dragStartX" ) ) );
			if ( getI( "permitTransY", 1 ) )
				putF( "transY", getF( "transStartY" ) + ( ly - getF( "dragStartY" ) ) );
			dirty();
			used();
		} else if ( msg->getI( "m", 0 ) ) {
			if ( getI( "permitScaleX", 1 ) )
				putF( "scaleX", getF( "scaleStartX", 1 ) * expf( ( lx - getF( "dragStartX" ) ) / -50.f ) );
			if ( getI( "permitScaleY", 1 ) )
				putF( "scaleY", getF( "scaleStartY", 1 ) * expf( ( ly - getF( "dragStartY" ) ) / -50.f ) );
			dirty();
			used();
		}
		// Sent on every drag event, whichever button is held.
		report( "sendMsgOnDrag", msg, lx, ly );
	} else if ( !strcmp( type, "Key" ) ) {
		const char* which = msg->getS( "which", "" );
		float f = 0;
		// Scale multiplies the range read from x0..x1 and y0..y1, so 1.1 widens the view by 10%
		// and 0.9 narrows it.
		if ( !strcmp( which, "wheelforward" ) || !strcmp( which, "," ) )
			f = 1.1f;
		else if ( !strcmp( which, "wheelbackward" ) || !strcmp( which, "." ) )
			f = 0.9f;
		if ( f != 0 && msg->has( "x" ) && msg->has( "y" ) ) {
			float lx = msg->getF( "x", 0 ), ly = msg->getF( "y", 0 );
			getLocalXY( lx, ly );
			// Only when the pointer is over the plot. The window position in the message is first
			// made local.
			if ( containsLocal( lx, ly ) ) {
				if ( getI( "permitScaleX", 1 ) ) putF( "scaleX", getF( "scaleX", 1 ) * f );
				if ( getI( "permitScaleY", 1 ) ) putF( "scaleY", getF( "scaleY", 1 ) * f );
				dirty();
				used();
			}
		}
	} else if ( !strcmp( type, "KeyDown" ) && msg->isS( "which", "ctrl_w" ) &&
	            getI( "boxZoomCachedExtents" ) ) {
		float lx, ly;
		getMouseLocalXY( lx, ly );
		if ( containsLocal( lx, ly ) ) {
			// Restores the cached original extents. "boxZoomCachedExtents" stays set, so later
			// zooms keep referring to the same original.
			putF( "x0", getF( "orgX0", -1 ) );
			putF( "x1", getF( "orgX1", 1 ) );
			putF( "y0", getF( "orgY0", -1 ) );
			putF( "y1", getF( "orgY1", 1 ) );
			putF( "scaleX", getF( "orgScaleX", 1 ) );
			putF( "scaleY", getF( "orgScaleY", 1 ) );
			putS( "transX", nullptr );
			putS( "transY", nullptr );
			dirty();
		}
	}
	// ZUIPanel::handleMsg runs for every message. Its click, drag and release branches do not
	// check "__used__"; only its final hand-off to ZUI does.
	ZUIPanel::handleMsg( msg );
}
