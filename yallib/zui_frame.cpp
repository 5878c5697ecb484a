// zui_frame: the per-frame path of the widget tree: the update (garbage
// collection, styles, per-widget updates, the layout pass), the dirty
// rectangles that limit redrawing, the recursive rendering with gliding
// positions, clipping and stack checks, and the drawing services of every
// widget's render: colours with a named palette and texture-font text with
// word wrap.
//
// Invariants kept here:
// - At most 64 dirty rectangles are listed, none inside another; the 65th
//   collapses the list into one whole-window rectangle.
// - A render leaves the attribute and matrix stacks as it found them; a
//   widget whose render does not is traced and is then a broken invariant.
// - Coordinates are window pixels, origin at the lower left, y upward.
// All of it runs on the main thread between dispatch and buffer swap.
//
// Sections: UPDATE, DIRTY RECTANGLES, RENDERING, COLOURS, TEXT.
#include "zui.h"

#include "zglfont.h"
#include "zmsg.h"
#include "ztmpstr.h"
#include "ztrace.h"

#include <GL/gl.h>
#include <assert.h>
#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

double ZUI::zuiTime = 0;
double ZUI::zuiLastTime = 0;
int ZUI::zuiFrameCounter = 0;
int ZUI::_lastLayoutFrame = 0;
float ZUI::rootW = 0;
float ZUI::rootH = 0;
int ZUI::dirtyRects[64][4];
int ZUI::dirtyRectCount = 0;
int ZUI::postLayoutRender = 0;
ZUI* ZUI::zuiRendering = nullptr;
int ZUI::_useDirtyRects = 0;
int ZUI::_drawDirtyRects = 0;
int ZUI::_cullUnseen = 1;
int ZUI::renderedWidgets = 0;

// The window rectangle a render may still draw into (x0, y0, x1, y1, the
// right and top edges excluded): the dirty rectangle or the viewport,
// narrowed by every clipping widget on the way down.
static int clipBox[4];
// 1 while zuiRenderTree draws: a widget's recurseRender called on its own
// (drawing a view into a test or a benchmark) knows no window and culls
// nothing.
static int clipBoxSet = 0;
ZHashTable ZUI::colorPaletteHash( 64 );

// Truncates towards zero like a cast, but holds values beyond the int range
// (a widget placed far away by an instruction) at its ends; NaN reads as 0.
static int zuiTrunc( double v ) {
	if ( v != v ) return 0;
	if ( v > 2e9 ) return 2000000000;
	if ( v < -2e9 ) return -2000000000;
	return (int)v;
}

// =====================================================================
// UPDATE
// =====================================================================

void ZUI::zuiUpdate( double now ) {
	zuiLastTime = zuiTime;
	zuiTime = now;
	zuiFrameCounter++;

	zuiGarbageCollect();

	// A hidden widget on top of the modal stack takes every routed message
	// while nobody can see it: traced once for each such widget.
	static const ZUI* tracedHiddenModal = nullptr;
	const ZUI* top = zuiModalTop();
	if ( top && top->hidden && top != tracedHiddenModal )
		trace( "ZUI: the modal widget '%s' on top of the modal stack is hidden\n",
		       top->name ? top->name : "" );
	tracedHiddenModal = top && top->hidden ? top : tracedHiddenModal;

	for ( ZUI* z : zuiRegisteredWidgets() ) {
		if ( !z->stylesPending ) continue;
		z->styleUpdate();
		z->propertiesInherit();
		z->stylesPending = 0;
	}

	std::vector<ZUI*> wanting;
	for ( int i = 0; i < zuiWantUpdates.size; i++ ) {
		int keyLen = 0;
		char* key = zuiWantUpdates.getKey( i, &keyLen );
		if ( !key || keyLen != (int)sizeof( ZUI* ) || !zuiWantUpdates.getValI( i ) ) continue;
		ZUI* z;
		memcpy( &z, key, sizeof( z ) );
		wanting.push_back( z );
	}
	for ( ZUI* z : wanting ) {
		ZUI* self = z;
		if ( !zuiWantUpdates.bgetI( &self, sizeof( self ), 0 ) )
			continue; // an earlier update switched it off
		assert( !z->ZHashTable::getI( "dead", 0 ) );
		if ( z->hidden && !z->ZHashTable::getI( "updateWhenHidden", 0 ) ) continue;
		z->update();
	}

	if ( zuiLayoutRequest ) {
		ZUI* root = zuiFindByName( "root" );
		if ( root ) {
			root->w = rootW;
			root->h = rootH;
			root->layout( rootW, rootH );
		}
		zuiLayoutRequest = 0;
		_lastLayoutFrame = zuiFrameCounter;
		postLayoutRender = 1;
	}
}

void ZUI::setUpdate( int on ) {
	ZHashTable::putI( "update", on );
	ZUI* self = this;
	zuiWantUpdates.bputI( &self, sizeof( self ), on );
}

void ZUI::zuiReshape( float newW, float newH ) {
	ZHashTable* msg = new ZHashTable( 16 );
	msg->putS( "type", "ZUIReshape" );
	msg->putF( "oldW", rootW );
	msg->putF( "oldH", rootH );
	msg->putF( "newW", newW );
	msg->putF( "newH", newH );
	::zMsgQueue( msg );
	rootW = newW;
	rootH = newH;
	layoutRequest();
	dirtyAll();
}

// =====================================================================
// DIRTY RECTANGLES
// =====================================================================

void ZUI::dirtyAll() {
	dirtyRectCount = 1;
	dirtyRects[0][0] = 0;
	dirtyRects[0][1] = 0;
	dirtyRects[0][2] = 100000;
	dirtyRects[0][3] = 100000;
}

void ZUI::dirtyRectAdd( int rx, int ry, int rw, int rh ) {
	if ( rw <= 0 || rh <= 0 ) return;
	for ( int i = 0; i < dirtyRectCount; i++ ) {
		int* r = dirtyRects[i];
		if ( r[0] <= rx && r[1] <= ry && rx + rw <= r[0] + r[2] && ry + rh <= r[1] + r[3] ) return;
	}
	int kept = 0;
	for ( int i = 0; i < dirtyRectCount; i++ ) {
		int* r = dirtyRects[i];
		int inside = rx <= r[0] && ry <= r[1] && r[0] + r[2] <= rx + rw && r[1] + r[3] <= ry + rh;
		if ( inside ) continue;
		if ( kept != i ) memcpy( dirtyRects[kept], r, sizeof( dirtyRects[0] ) );
		kept++;
	}
	dirtyRectCount = kept;
	if ( dirtyRectCount >= 64 ) {
		dirtyAll();
		return;
	}
	int* r = dirtyRects[dirtyRectCount++];
	r[0] = rx, r[1] = ry, r[2] = rw, r[3] = rh;
}

void ZUI::dirty( int left, int right, int top, int bottom ) {
	float wx, wy;
	getWindowXY( wx, wy );
	// In doubles until clamped to the window, so far-away widgets cannot overflow.
	double x0 = trunc( (double)wx - left - 0.5 );
	double y0 = trunc( (double)wy - bottom - 0.5 );
	double x1 = x0 + trunc( (double)w + 1 + left + right );
	double y1 = y0 + trunc( (double)h + 1 + top + bottom );
	if ( x0 != x0 || y0 != y0 || x1 != x1 || y1 != y1 ) return;
	double maxX = zuiTrunc( rootW ), maxY = zuiTrunc( rootH );
	x0 = std::min( std::max( x0, 0.0 ), maxX );
	x1 = std::min( std::max( x1, 0.0 ), maxX );
	y0 = std::min( std::max( y0, 0.0 ), maxY );
	y1 = std::min( std::max( y1, 0.0 ), maxY );
	dirtyRectAdd( (int)x0, (int)y0, (int)( x1 - x0 ), (int)( y1 - y0 ) );
}

// =====================================================================
// RENDERING
// =====================================================================

void ZUI::zuiRenderTree( ZUI* z ) {
	if ( !z ) z = zuiFindByName( "root" );
	if ( !z ) return;
	// Nothing dirty, no layout pass, nothing dragged: the picture on screen
	// stands, and the frame sends nothing to OpenGL.
	if ( _cullUnseen && _useDirtyRects && !postLayoutRender && dirtyRectCount == 0 && !dragZuiSource ) return;
	glPushAttrib( GL_ALL_ATTRIB_BITS );
	glDisable( GL_LIGHTING );
	glDisable( GL_COLOR_MATERIAL );
	glDisable( GL_CULL_FACE );
	glDisable( GL_DEPTH_TEST );
	glDisable( GL_BLEND );
	glDisable( GL_TEXTURE_2D );
	glDisable( GL_FOG );
	GLint vp[4];
	glGetIntegerv( GL_VIEWPORT, vp );
	glMatrixMode( GL_PROJECTION );
	glPushMatrix();
	glLoadIdentity();
	glMatrixMode( GL_MODELVIEW );
	glPushMatrix();
	glLoadIdentity();
	glTranslatef( -1.f, -1.f, 0.f );
	if ( vp[2] && vp[3] ) glScalef( 2.f / vp[2], 2.f / vp[3], 1.f );
	glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
	glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST );
	glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST );

	if ( !_useDirtyRects || postLayoutRender ) {
		glScissor( vp[0], vp[1], vp[2], vp[3] ); // clipping widgets intersect with the whole window
		clipBox[0] = vp[0], clipBox[1] = vp[1], clipBox[2] = vp[0] + vp[2], clipBox[3] = vp[1] + vp[3];
		clipBoxSet = 1;
		z->recurseRender( -1 );
		clipBoxSet = 0;
		postLayoutRender = 0;
	} else {
		glEnable( GL_SCISSOR_TEST );
		for ( int i = 0; i < dirtyRectCount; i++ ) {
			int* r = dirtyRects[i];
			glScissor( r[0], r[1], r[2], r[3] );
			clipBox[0] = std::max( r[0], vp[0] ), clipBox[1] = std::max( r[1], vp[1] );
			clipBox[2] = (int)std::min( (long long)r[0] + r[2], (long long)vp[0] + vp[2] );
			clipBox[3] = (int)std::min( (long long)r[1] + r[3], (long long)vp[1] + vp[3] );
			clipBoxSet = 1;
			z->recurseRender( i );
			clipBoxSet = 0;
		}
		glDisable( GL_SCISSOR_TEST );
		if ( _drawDirtyRects ) {
			glColor3ub( (GLubyte)( 200 + rand() % 50 ), (GLubyte)( 200 + rand() % 50 ),
			            (GLubyte)( 200 + rand() % 50 ) );
			for ( int i = 0; i < dirtyRectCount; i++ ) {
				int* r = dirtyRects[i];
				glBegin( GL_LINE_LOOP );
				glVertex2i( r[0], r[1] );
				glVertex2i( r[0] + r[2], r[1] );
				glVertex2i( r[0] + r[2], r[1] + r[3] );
				glVertex2i( r[0], r[1] + r[3] );
				glEnd();
			}
		}
		dirtyRectCount = 0;
	}
	renderDragAndDrop();

	glMatrixMode( GL_PROJECTION );
	glPopMatrix();
	glMatrixMode( GL_MODELVIEW );
	glPopMatrix();
	glPopAttrib();
}

// Traces a widget's subtree, one line per widget (indent, name, class).
static void zuiTraceChain( ZUI* z, int depth ) {
	std::string indent( (size_t)depth * 2, ' ' );
	trace( "%s%s %s\n", indent.c_str(), z->name ? z->name : "", z->ZHashTable::getS( "class", "unknown" ) );
	for ( ZUI* c = z->headChild; c; c = c->nextSibling )
		zuiTraceChain( c, depth + 1 );
}

// 1 when child c of a clipping parent of w x h (children offset by the
// scroll sx, sy) lies outside it both at its place and at its goal.
static int clippedOut( ZUI* c, float w, float h, float sx, float sy ) {
	for ( int goal = 0; goal < 2; goal++ ) {
		float cx = ( goal ? c->goalX : c->x ) + c->translateX + sx;
		float cy = ( goal ? c->goalY : c->y ) + c->translateY + sy;
		if ( cx + c->w >= -1.f && cx <= w + 1.f && cy + c->h >= -1.f && cy <= h + 1.f ) return 0;
	}
	return 1;
}

void ZUI::recurseRender( int rect ) {
	if ( hidden ) return;
	float k = (float)std::min( 1.0, ( zuiTime - zuiLastTime ) * 6.0 );
	x += k * ( goalX - x );
	y += k * ( goalY - y );

	float wx, wy;
	getWindowXY( wx, wy );
	if ( rect >= 0 && rect < dirtyRectCount ) {
		int* r = dirtyRects[rect];
		if ( zuiTrunc( wx - 0.5 ) > r[0] + r[2] || zuiTrunc( (double)wx + w + 0.5 ) < r[0] ||
		     zuiTrunc( (double)wy + h + 0.5 ) < r[1] || zuiTrunc( wy - 0.5 ) > r[1] + r[3] )
			return;
	}

	int clip = ZHashTable::getI( "clipToBounds", 0 );
	// A widget wholly outside what may still be drawn (the window, the dirty
	// rectangle, its clipping ancestors) is not rendered; two pixels of
	// margin hold outlines and wide lines drawn on its edges. Its subtree is
	// skipped too when it clips its children or has none.
	int seen = 1;
	if ( _cullUnseen && clipBoxSet ) {
		int x0 = zuiTrunc( floor( wx ) ) - 2, y0 = zuiTrunc( floor( wy ) ) - 2;
		int x1 = zuiTrunc( ceil( (double)wx + w ) ) + 2, y1 = zuiTrunc( ceil( (double)wy + h ) ) + 2;
		seen = x1 > clipBox[0] && x0 < clipBox[2] && y1 > clipBox[1] && y0 < clipBox[3] &&
		       clipBox[0] < clipBox[2] && clipBox[1] < clipBox[3];
		if ( !seen && ( clip || !headChild ) ) return;
	}

	glPushMatrix();
	glTranslatef( floorf( x + translateX ), floorf( y + translateY ), 0.f );
	int savedClip[4] = { clipBox[0], clipBox[1], clipBox[2], clipBox[3] };
	if ( clip ) {
		glPushAttrib( GL_SCISSOR_BIT | GL_ENABLE_BIT );
		glEnable( GL_SCISSOR_TEST );
		int sx = zuiTrunc( wx ), sy = zuiTrunc( wy );
		scissorIntersect( sx, sy, zuiTrunc( w ), zuiTrunc( h ) );
		clipBox[0] = std::max( clipBox[0], sx ), clipBox[1] = std::max( clipBox[1], sy );
		clipBox[2] = (int)std::min( (long long)clipBox[2], (long long)sx + zuiTrunc( w ) );
		clipBox[3] = (int)std::min( (long long)clipBox[3], (long long)sy + zuiTrunc( h ) );
	}
	if ( seen ) {
		renderedWidgets++;
		ZUI* outer = zuiRendering;
		zuiRendering = this;
		render();
		zuiRendering = outer;
	}
	glTranslatef( scrollX, scrollY, 0.f );
	for ( ZUI* c = headChild; c; c = c->nextSibling ) {
		// A clipping widget draws nothing of a child that lies wholly outside
		// it, where it stands and where it glides to: such a child (a row
		// scrolled out of a long list) is not visited at all.
		if ( clip && !c->hidden && clippedOut( c, w, h, scrollX, scrollY ) ) continue;
		GLint att1, mat1, att2, mat2;
		glGetIntegerv( GL_ATTRIB_STACK_DEPTH, &att1 );
		glGetIntegerv( GL_MODELVIEW_STACK_DEPTH, &mat1 );
		c->recurseRender( rect );
		glGetIntegerv( GL_ATTRIB_STACK_DEPTH, &att2 );
		glGetIntegerv( GL_MODELVIEW_STACK_DEPTH, &mat2 );
		if ( mat1 != mat2 ) {
			trace( "matDepth problem: matDepth1=%d, matDepth2=%d, recurseRender chain follows:\n", mat1,
			       mat2 );
			char* dump = c->dumpToString();
			trace( " zui dump for top of recurse:\n%s\n", dump );
			delete[] dump;
			zuiTraceChain( c, 0 );
			__assert_fail( "matDepth1 == matDepth2", __FILE__, __LINE__, __PRETTY_FUNCTION__ );
		}
		if ( att1 != att2 ) {
			trace( "attDepth problem: attDepth1=%d, attDepth2=%d\n", att1, att2 );
			__assert_fail( "attDepth1 == attDepth2", __FILE__, __LINE__, __PRETTY_FUNCTION__ );
		}
	}
	if ( clip ) glPopAttrib();
	memcpy( clipBox, savedClip, sizeof( clipBox ) );
	glPopMatrix();
}

void ZUI::scissorIntersect( int sx, int sy, int sw, int sh ) {
	GLint box[4];
	glGetIntegerv( GL_SCISSOR_BOX, box );
	int x0 = std::max( sx, box[0] ), y0 = std::max( sy, box[1] );
	int x1 = (int)std::min( (long long)sx + sw, (long long)box[0] + box[2] );
	int y1 = (int)std::min( (long long)sy + sh, (long long)box[1] + box[3] );
	glScissor( x0, y0, std::max( 0, x1 - x0 ), std::max( 0, y1 - y0 ) );
}

void ZUI::begin3d( int setViewport ) {
	glMatrixMode( GL_PROJECTION );
	glPushMatrix();
	glLoadIdentity();
	glMatrixMode( GL_MODELVIEW );
	glPushMatrix();
	glLoadIdentity();
	if ( setViewport ) {
		ZHashTable::putI( "setViewport", 1 );
		glPushAttrib( GL_VIEWPORT_BIT );
		float wx, wy;
		getWindowXY( wx, wy );
		glViewport( zuiTrunc( wx ), zuiTrunc( wy ), zuiTrunc( w ), zuiTrunc( h ) );
	}
}

void ZUI::end3d() {
	if ( ZHashTable::getI( "setViewport", 0 ) ) {
		ZHashTable::putS( "setViewport", nullptr );
		glPopAttrib();
	}
	glMatrixMode( GL_PROJECTION );
	glPopMatrix();
	glMatrixMode( GL_MODELVIEW );
	glPopMatrix();
}

// =====================================================================
// COLOURS
// =====================================================================

void ZUI::setColorI( unsigned int rgba ) {
	unsigned int a = rgba & 0xff;
	glColor4ub( (GLubyte)( rgba >> 24 ), (GLubyte)( rgba >> 16 ), (GLubyte)( rgba >> 8 ), (GLubyte)a );
	if ( a == 0xff ) {
		glDisable( GL_BLEND );
	} else {
		glEnable( GL_BLEND );
		glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
	}
}

unsigned int ZUI::colorPaletteLookup( const char* colorName ) {
	static int filled = 0;
	if ( !filled ) {
		filled = 1;
		static const struct {
			const char* name;  // palette name
			unsigned int rgba; // 0xRRGGBBAA
		} builtIn[] = {
		    { "red", 0xff0000ff },    { "green", 0x00ff00ff },  { "blue", 0x0000ffff },
		    { "white", 0xffffffff },  { "black", 0x000000ff },  { "yellow", 0xffff00ff },
		    { "plum", 0xff01ccff },   { "purple", 0xba01ffff }, { "cyan", 0xff00ffff },
		    { "orange", 0xfaab00ff }, { "rose", 0xff594cff },   { "lavendar", 0xc64cffff },
		    { "brown", 0x523210ff },  { "tan", 0x89643dff },    { "gray", 0x808080ff },
		};
		for ( const auto& c : builtIn )
			if ( !colorPaletteHash.has( c.name ) ) colorPaletteHash.putU( c.name, c.rgba );
	}
	return colorName ? colorPaletteHash.getU( colorName, 0 ) : 0;
}

void ZUI::setColorS( const char* colorName ) {
	setColorI( colorPaletteLookup( colorName ) );
}

unsigned int ZUI::getColorI( const char* key ) {
	if ( !has( key ) ) return 0xffffffff;
	std::string v = getS( key, "" );
	const char* t = v.c_str();
	if ( isdigit( (unsigned char)t[0] ) || t[0] == '-' ) {
		if ( t[0] == '0' && ( t[1] == 'x' || t[1] == 'X' ) ) return (unsigned int)strtoul( t, nullptr, 16 );
		return (unsigned int)(long long)strtod( t, nullptr );
	}
	return colorPaletteLookup( t );
}

void ZUI::setupColor( const char* key ) {
	setColorI( getColorI( key ) );
}

void ZUI::scaleAlpha( float f ) {
	GLfloat c[4];
	glGetFloatv( GL_CURRENT_COLOR, c );
	c[3] *= f;
	glColor4fv( c );
	glEnable( GL_BLEND );
	glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
}

unsigned int ZUI::byteOrderReverse( unsigned int v ) {
	return ( v >> 24 ) | ( ( v >> 8 ) & 0xff00 ) | ( ( v << 8 ) & 0xff0000 ) | ( v << 24 );
}

// =====================================================================
// TEXT
// =====================================================================

void ZUI::printSize( const char* text, float& pw, float& ph, float& descender, int ) {
	std::string font = getS( "font", "" );
	pw = ph = descender = 0;
	zglFontGetDim( text, pw, ph, descender, font.c_str() );
}

std::string ZUI::lineAsDrawn( const char* text ) {
	std::string line = text ? text : "";
	while ( !line.empty() && ( line.back() == '\n' || line.back() == '\r' ) )
		line.pop_back();
	for ( char& c : line )
		if ( c == '\n' || c == '\r' || c == '\t' ) c = ' ';
	return line;
}

void ZUI::print( const char* text, float px, float py, int ) {
	std::string font = getS( "font", "" );
	float cw = 0, ch = 0, cd = 0;
	zglFontGetDimChar( 'W', cw, ch, cd, font.c_str() );
	zglFontPrint( lineAsDrawn( text ).c_str(), px, py - ch + cd, font.c_str() );
}

float ZUI::printWordWrap( const char* text, float px, float top, float pw, float ph, float* outW,
                          float* outH ) {
	std::string font = getS( "font", "" );
	ZGLFont* f = zglFontGet( font.c_str() );
	float cw = 0, H = 0, d = 0;
	if ( f ) zglFontGetDimChar( 'W', cw, H, d, nullptr, f );
	float y0 = ph - top - H;
	float cursor = y0, widest = 0;
	std::string s = text ? text : ""; // worked on in a copy

	auto emit = [&]( size_t start, size_t end ) {
		std::string line = s.substr( start, end - start );
		if ( outH ) {
			float lw = 0, lh = 0, ld = 0;
			if ( f ) zglFontGetDim( line.c_str(), lw, lh, ld, nullptr, f );
			if ( line.empty() ) lh = H; // an empty line still takes its height
			cursor -= lh;
			widest = std::max( widest, lw );
		} else {
			if ( f ) zglFontPrint( line.c_str(), px, cursor + d, nullptr, 0, f );
			cursor -= H;
		}
	};
	auto advance = [&]( char c ) {
		float aw = 0, ah = 0, ad = 0;
		if ( f ) zglFontGetDimChar( (unsigned char)c, aw, ah, ad, nullptr, f );
		return aw;
	};

	size_t lineStart = 0;
	long lastBlank = -1;
	float sum = 0;
	for ( size_t i = 0; i < s.size(); i++ ) {
		char c = s[i];
		if ( c == '\n' ) {
			emit( lineStart, i );
			lineStart = i + 1;
			sum = 0;
			lastBlank = -1;
			continue;
		}
		sum += advance( c );
		if ( sum > pw ) {
			if ( lastBlank >= 0 && c != ' ' ) {
				emit( lineStart, (size_t)lastBlank );
				lineStart = (size_t)lastBlank + 1;
				sum = 0;
				for ( size_t j = lineStart; j <= i; j++ )
					sum += advance( s[j] );
			} else if ( c == ' ' ) {
				emit( lineStart, i );
				lineStart = i + 1;
				sum = 0;
			} else {
				emit( lineStart, i );
				lineStart = i; // starts the next line without its width counted
				sum = 0;
			}
			lastBlank = -1;
		} else if ( c == ' ' ) {
			lastBlank = (long)i;
		}
	}
	if ( lineStart < s.size() ) emit( lineStart, s.size() );
	if ( outW ) *outW = widest;
	if ( outH ) *outH = y0 - cursor;
	return y0;
}
