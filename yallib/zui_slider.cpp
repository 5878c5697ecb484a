// zui_slider: ZUISlider and ZUIFPSGraph (see zui_slider.h).
#include "zui_slider.h"

#include "zmsg.h"
#include "ztime.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>

// The slider keeps its value in "val": a left drag writes it from the pointer position, and each
// render draws the track and a diamond handle, then reports a changed value by comparing "val"
// with "lastVal". The frame-rate graph samples zTimeFPS at most once per frame from its render,
// keeps the samples oldest first in a fixed array, and draws one vertical bar per sample. The two
// static instances, named by class and base class, are reached through the exported pointers.
static ZUISlider zuiSliderTemplate( "ZUISlider", "ZUIPanel" );
static ZUIFPSGraph zuiFPSGraphTemplate( "ZUIFPSGraph", "ZUIPanel" );
ZUI* zuiSliderTemplatePtr = &zuiSliderTemplate;
ZUI* zuiFPSGraphTemplatePtr = &zuiFPSGraphTemplate;

void ZUISlider::factoryInit() {
	ZUIPanel::factoryInit();
	// A range of its own: a slider from 0 to 100 unless told otherwise.
	putF( "min", 0 );
	putF( "max", 100 );
}

ZUILayoutCell* ZUISlider::layoutQueryNonContainer( float, float, float, float, float& outW, float& outH,
                                                   int ) {
	// A fixed size whatever the room offered; no layout cell is returned.
	outW = 20, outH = 16;
	return nullptr;
}

void ZUISlider::checkSendValMsg() {
	float val = getF( "val" );
	// "lastVal" is updated even without "sendMsg", so a value is reported once, at the first
	// drawing after it changes; std::to_string writes six decimals, e.g. 25 becomes "25.000000".
	if ( val == getF( "lastVal" ) ) return;
	if ( const char* m = ZHashTable::getS( "sendMsg", nullptr ) ) {
		std::string text = m;
		ZHashTable* msg = new ZHashTable( 16 );
		msg->putEncoded( text.c_str() );
		msg->putS( "val", std::to_string( val ).c_str() );
		zMsgQueue( msg );
	}
	putF( "lastVal", val );
}

void ZUISlider::render() {
	ZUIPanel::render();
	float mn = getF( "min" ), mx = getF( "max" ), val = getF( "val" );
	// Fraction of the range: min 0, max 100 and val 25 give 0.25; equal bounds give 0 instead of a
	// division by zero.
	float f = mx == mn ? 0 : ( val - mn ) / ( mx - mn );
	checkSendValMsg();
	// The handle's half-size t defaults to half the shorter side: a 200x16 slider gets t = 8, a
	// track from x 8 to 192 and, at f = 0.25, a handle centre at x = 8 + 0.25 * 184 = 54.
	float t = getF( "size", fminf( w, h ) / 2 );
	bool vertical = w < h;
	float cx, cy;
	setupColor( "sliderLineColor" );
	glBegin( GL_LINES );
	if ( vertical ) {
		glVertex2f( w / 2, t );
		glVertex2f( w / 2, h - t );
		cx = w / 2, cy = t + f * ( h - 2 * t );
	} else {
		glVertex2f( t, h / 2 );
		glVertex2f( w - t, h / 2 );
		cx = t + f * ( w - 2 * t ), cy = h / 2;
	}
	glEnd();
	setupColor( "sliderHandleColor" );
	glBegin( GL_QUADS );
	glVertex2f( cx, cy - t );
	glVertex2f( cx - t, cy );
	glVertex2f( cx, cy + t );
	glVertex2f( cx + t, cy );
	glEnd();
}

void ZUISlider::handleMsg( ZHashTable* msg ) {
	const char* type = msg->getS( "type", "" );
	if ( !strcmp( type, "ZUIMouseClickOn" ) && msg->isS( "dir", "D" ) && msg->isS( "which", "L" ) ) {
		requestExclusiveMouse( 0, 1 );
		msg->putS( "__used__", "1" );
		return;
	}
	if ( !strcmp( type, "ZUIMouseReleaseDrag" ) ) {
		requestExclusiveMouse( 0, 0 );
		msg->putS( "__used__", "1" );
		return;
	}
	if ( !strcmp( type, "ZUIExclusiveMouseDrag" ) && msg->getI( "l", 0 ) ) {
		float lx = msg->getF( "x", 0 ), ly = msg->getF( "y", 0 );
		getLocalXY( lx, ly );
		// Position along the longer side, the same test render uses for orientation: with w = 200,
		// lx = 50 gives p = 0.25 and, for a 0..100 range, val 25. Clamping pins the value when the
		// drag passes an end. Unlike press and release, the drag is not marked used and still
		// reaches ZUIPanel.
		float p = w >= h ? ( w > 0 ? lx / w : 0 ) : ( h > 0 ? ly / h : 0 );
		p = std::min( 1.f, std::max( 0.f, p ) );
		float mn = getF( "min" ), mx = getF( "max" );
		putF( "val", mn + ( mx - mn ) * p );
		dirty();
	}
	ZUIPanel::handleMsg( msg );
}

void ZUIFPSGraph::factoryInit() {
	ZUIPanel::factoryInit();
	putI( "maxCount", 100 );
	setUpdate( 1 );
}

ZUILayoutCell* ZUIFPSGraph::layoutQueryNonContainer( float, float, float, float, float& outW, float& outH,
                                                     int ) {
	outW = 100, outH = 30;
	return nullptr;
}

// Shown, the graph stays above its siblings: panels made after it (a
// plugin's, a box) would otherwise cover it.
void ZUIFPSGraph::update() {
	if ( nextSibling ) orderAbove( this, nullptr );
	dirty();
}

void ZUIFPSGraph::sample( int frame, float fps ) {
	// Several renders in one frame add a single sample.
	if ( frame == lastFrame ) return;
	lastFrame = frame;
	// "maxCount" is held to 1..kSamplesMax; lowering it makes the loop drop the oldest samples,
	// e.g. with 100 held and maxCount 50, 51 are shifted out before the new one is added.
	int n = std::min( std::max( getI( "maxCount", 100 ), 1 ), kSamplesMax );
	while ( sampleCount >= n ) {
		memmove( samples, samples + 1, sizeof( float ) * (size_t)( sampleCount - 1 ) );
		sampleCount--;
	}
	samples[sampleCount++] = fps;
}

void ZUIFPSGraph::render() {
	sample( zTimeFrameCount, (float)zTimeFPS );
	ZUIPanel::render();
	glLineWidth( 1 );
	float s = getF( "scale", 0 );
	// A "scale" of 0 scales to the largest sample held; if every sample is 0 the bars stay flat.
	if ( s == 0 )
		for ( int i = 0; i < sampleCount; i++ )
			s = std::max( s, samples[i] );
	int clip = getI( "clipToWindow", 0 );
	// Unless "clipToWindow" is set the graph may draw outside the clip; the pushed scissor state
	// is restored after drawing.
	if ( !clip ) {
		glPushAttrib( GL_SCISSOR_BIT );
		glDisable( GL_SCISSOR_TEST );
	}
	// A sample equal to the scale fills the height.
	setupColor( "fpsGraphColor" );
	glBegin( GL_LINES );
	for ( int i = 0; i < sampleCount; i++ ) {
		// One pixel column per sample, so the default 100 samples fill the default width of 100;
		// with scale 60 and height 30, a sample of 30 draws 15 high.
		glVertex2f( (float)i, 0 );
		glVertex2f( (float)i, s > 0 ? samples[i] * h / s : 0 );
	}
	glEnd();
	setupColor( "fpsGridColor" );
	glBegin( GL_LINES );
	// Grid lines at fixed pixel heights, not scaled with the samples.
	for ( float y : { 15.f, 30.f, 45.f } ) {
		glVertex2f( 0, y );
		glVertex2f( w, y );
	}
	glEnd();
	if ( !clip ) glPopAttrib();
}
