// view_chiscape3d: the 3-D surfaces of the ChiScape pair grids and the 3-D
// view's callbacks and layouts (see view_chiscape.h).
//
// A surface is a square mesh over a pair's grid: vertex (r, c) holds the
// two parameter values of the grid fit of cell (c, r) and, as height, the
// colour-scale value of its chi-square (an empty cell lies at the lowest
// height). Smoothing refines the mesh by bilinear interpolation.
#include "view_chiscape.h"

#include "_vek.h"
#include "ui_chiscape.h"
#include "vek_chiscape_data.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "zglfont.h"
#include "zglviewimage.h"
#include "zhostglobals.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_plotframe.h"
#include "zviewpoint.h"

#include <GL/gl.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

HeightField* heightFields = nullptr;
int HeightField::displayLists = 1;
int heightFieldCount = 0;
static float eyez = 33;
// The images of the per-pair views, by pair, and of the compact view. Never
// destroyed: the analysis drops the surfaces (and these) from its own
// destructor at exit.
static std::vector<ZGLViewImage>& pairImages = *new std::vector<ZGLViewImage>;
static ZGLViewImage& compactImage = *new ZGLViewImage;

// ================================================================ HeightField

static std::atomic<unsigned long long> meshVersions( 0 );

void HeightField::touch() {
	listStale = true;
	meshVersion = ++meshVersions;
}

bool HeightField::alloc( int d ) {
	if ( d <= 1 ) {
		trace( "HeightField: a mesh of %d points a side is not a surface\n", d );
		return false;
	}
	reset();
	dim = d;
	vertices = (HeightVert*)calloc( (size_t)( d * d ), sizeof( HeightVert ) );
	vertsNormals = (HeightVert*)calloc( (size_t)( d * d ), sizeof( HeightVert ) );
	triNormals = (HeightVert*)calloc( (size_t)( ( d + 1 ) * ( 2 * d + 2 ) ), sizeof( HeightVert ) );
	return true;
}

// Display lists of surfaces freed away from a drawing (a surface may be
// rebuilt on another thread, which has no OpenGL context): deleted by the
// next drawing.
static std::mutex staleListsLock;
static std::vector<unsigned> staleLists;

static void deleteStaleLists() {
	std::lock_guard<std::mutex> guard( staleListsLock );
	for ( unsigned l : staleLists )
		glDeleteLists( l, 1 );
	staleLists.clear();
}

void HeightField::reset() {
	if ( list ) {
		std::lock_guard<std::mutex> guard( staleListsLock );
		staleLists.push_back( list );
		list = 0;
	}
	touch();
	free( vertices );
	free( vertsNormals );
	free( triNormals );
	vertices = vertsNormals = triNormals = nullptr;
	dim = 0;
	hasData = false;
	colorCallback = nullptr;
}

static HeightVert sub( const HeightVert& a, const HeightVert& b ) {
	return { a.x - b.x, a.y - b.y, a.z - b.z };
}
static HeightVert cross( const HeightVert& a, const HeightVert& b ) {
	return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}

void HeightField::computeTriNormals() {
	touch();
	if ( !dim || !triNormals ) return;
	memset( triNormals, 0, sizeof( HeightVert ) * (size_t)( ( dim + 1 ) * ( 2 * dim + 2 ) ) );
	for ( int i = 0; i + 1 < dim; i++ )
		for ( int c = 0; c + 1 < dim; c++ ) {
			HeightVert &P = at( i, c ), &Q = at( i, c + 1 ), &R = at( i + 1, c ), &S = at( i + 1, c + 1 );
			tri( i + 1, 2 * c + 2 ) = cross( sub( R, P ), sub( Q, P ) );
			tri( i + 1, 2 * c + 3 ) = cross( sub( Q, S ), sub( R, S ) );
		}
}

void HeightField::computeVertNormals() {
	touch();
	if ( !dim || !vertsNormals || !triNormals ) return;
	// The six triangles touching vertex (r, c): of the quad below-left (two),
	// below (one), left (one) and its own quad (two), in the bordered table.
	for ( int r = 0; r < dim; r++ )
		for ( int c = 0; c < dim; c++ ) {
			HeightVert s = { 0, 0, 0 };
			// Quad (r, c): its first triangle; quad (r, c-1): both; quad (r-1, c):
			// both; quad (r-1, c-1): its second.
			const HeightVert* t[6];
			t[0] = &tri( r + 1, 2 * c + 2 );
			t[1] = &tri( r + 1, 2 * c );
			t[2] = &tri( r + 1, 2 * c + 1 );
			t[3] = &tri( r, 2 * c + 2 );
			t[4] = &tri( r, 2 * c + 3 );
			t[5] = &tri( r, 2 * c + 1 );
			for ( const HeightVert* n : t )
				s.x += n->x, s.y += n->y, s.z += n->z;
			vertsNormals[r * dim + c] = { s.x / 6, s.y / 6, s.z / 6 };
		}
}

void HeightField::normalize() {
	touch();
	if ( !vertices ) return;
	float x0 = vertices[0].x, x1 = x0, y0 = vertices[0].y, y1 = y0;
	for ( int i = 0; i < dim * dim; i++ ) {
		x0 = std::min( x0, vertices[i].x ), x1 = std::max( x1, vertices[i].x );
		y0 = std::min( y0, vertices[i].y ), y1 = std::max( y1, vertices[i].y );
	}
	// Each span is the parameters' own, however small their unit makes it;
	// only a span of 0 (all vertices on a line) is left unscaled.
	const float sx = x1 > x0 ? x1 - x0 : 1.f, sy = y1 > y0 ? y1 - y0 : 1.f;
	for ( int i = 0; i < dim * dim; i++ ) {
		vertices[i].x = ( vertices[i].x - x0 ) / sx;
		vertices[i].y = ( vertices[i].y - y0 ) / sy;
	}
}

bool HeightField::extent( HeightVert& lo, HeightVert& hi ) const {
	if ( !vertices || dim < 1 ) return false;
	lo = hi = vertices[0];
	for ( int i = 1; i < dim * dim; i++ ) {
		const HeightVert& v = vertices[i];
		lo.x = std::min( lo.x, v.x ), lo.y = std::min( lo.y, v.y ), lo.z = std::min( lo.z, v.z );
		hi.x = std::max( hi.x, v.x ), hi.y = std::max( hi.y, v.y ), hi.z = std::max( hi.z, v.z );
	}
	return true;
}

// The colour scale sampled once per drawing: heights in 0..1 take the
// nearest of 1024 colours, others ask the callback.
enum { lutSize = 1024 };
static float lut[lutSize][3];

// Samples the callback's colours into lut and returns their signature.
static unsigned long long sampleColours( float* ( *callback )(float)) {
	unsigned long long sig = 1469598103934665603ull ^ (unsigned long long)(uintptr_t)callback;
	if ( !callback ) return sig;
	for ( int i = 0; i < lutSize; i++ ) {
		float* c = callback( (float)i / ( lutSize - 1 ) );
		lut[i][0] = c[0], lut[i][1] = c[1], lut[i][2] = c[2];
	}
	const unsigned char* b = (const unsigned char*)lut;
	for ( size_t i = 0; i < sizeof( lut ); i++ )
		sig = ( sig ^ b[i] ) * 1099511628211ull;
	return sig;
}

unsigned long long HeightField::colourSignature() {
	return sampleColours( colorCallback );
}

void HeightField::render() {
	if ( !vertices || !vertsNormals ) return;
	unsigned long long sig = sampleColours( colorCallback );
	// Draw mode 1 shows back faces as lines, the empty triangles of the
	// strips among them (see renderVertices); a list does not keep empty
	// triangles, so that mode is drawn directly.
	if ( !displayLists || gCSDrawMode == 1 ) {
		renderVertices( lut, lutSize );
		return;
	}
	deleteStaleLists();
	// The colours are part of the list: a changed scale makes it anew.
	if ( list && !listStale && sig == listColours ) {
		glCallList( list );
		return;
	}
	if ( !list ) list = glGenLists( 1 );
	if ( !list ) { // no list to be had: drawn directly
		renderVertices( lut, lutSize );
		return;
	}
	glNewList( list, GL_COMPILE );
	renderVertices( lut, lutSize );
	glEndList();
	listStale = false;
	listColours = sig;
	glCallList( list );
}

void HeightField::renderVertices( const float ( *lut )[3], int lutSize ) {
	auto vertex = [&]( int r, int c ) {
		HeightVert& p = at( r, c );
		HeightVert& n = vertsNormals[r * dim + c];
		glNormal3f( n.x, n.y, n.z );
		if ( colorCallback ) {
			if ( p.z >= 0 && p.z <= 1 )
				glColor3fv( lut[(int)( p.z * ( lutSize - 1 ) + 0.5f )] );
			else
				glColor3fv( colorCallback( p.z ) );
		}
		glVertex3f( p.x, p.y, p.z );
	};
	// One strip per row of quads, each quad's four corners in turn: this
	// repeats two vertices and adds two empty triangles a quad. Empty
	// triangles count as back faces, which show as lines in draw mode 1, so
	// there they stay; in the other mode they draw nothing, and a list holds
	// each column's two vertices once: the same triangles (r+1,c) (r,c)
	// (r+1,c+1) and (r,c) (r+1,c+1) (r,c+1), in order and with their windings.
	bool once = displayLists && gCSDrawMode != 1;
	for ( int r = 0; r + 1 < dim; r++ ) {
		glBegin( GL_TRIANGLE_STRIP );
		if ( once ) {
			for ( int c = 0; c < dim; c++ ) {
				vertex( r + 1, c );
				vertex( r, c );
			}
		} else {
			for ( int c = 0; c + 1 < dim; c++ ) {
				vertex( r + 1, c );
				vertex( r, c );
				vertex( r + 1, c + 1 );
				vertex( r, c + 1 );
			}
		}
		glEnd();
	}
}

// ================================================================ building

void resetHeightFields() {
	pairImages.clear();
	compactImage.clear();
	delete[] heightFields;
	heightFields = nullptr;
	heightFieldCount = 0;
}

// The mesh refined to dim + s (dim - 1) points a side, bilinearly.
static void refine( HeightField& hf, int s ) {
	if ( s <= 0 ) return;
	int d = hf.dim, nd = d + s * ( d - 1 );
	std::vector<HeightVert> old( hf.vertices, hf.vertices + d * d );
	if ( !hf.alloc( nd ) ) return;
	for ( int r = 0; r < nd; r++ )
		for ( int c = 0; c < nd; c++ ) {
			int r0 = std::min( r / ( s + 1 ), d - 2 ), c0 = std::min( c / ( s + 1 ), d - 2 );
			double fr = (double)( r - r0 * ( s + 1 ) ) / ( s + 1 ),
			       fc = (double)( c - c0 * ( s + 1 ) ) / ( s + 1 );
			auto lerp = [&]( float HeightVert::*m ) {
				double a = old[(size_t)( r0 * d + c0 )].*m, b = old[(size_t)( r0 * d + c0 + 1 )].*m;
				double e = old[(size_t)( ( r0 + 1 ) * d + c0 )].*m,
				       f = old[(size_t)( ( r0 + 1 ) * d + c0 + 1 )].*m;
				double top = a + fc * ( b - a ), bottom = e + fc * ( f - e );
				return (float)( top + fr * ( bottom - top ) );
			};
			hf.at( r, c ) = { lerp( &HeightVert::x ), lerp( &HeightVert::y ), lerp( &HeightVert::z ) };
		}
}

static double paramValue( FitData* f, const char* name ) {
	ParamInfo* p = f->paramByName( name );
	return p ? p->bestFitValue : 0;
}

// Builds surface hf from grid g of pair (p1, p2); false leaves it empty.
static bool buildSurface( HeightField& hf, GridSet* g, const char* p1, const char* p2, bool detail, double lo,
                          double hi ) {
	int steps = g->gridFits.properties.getI( "gridsteps", 0 );
	if ( steps < 2 || g->spatialHash.w != steps || g->spatialHash.h != steps || !g->spatialHash.hash ) {
		trace( "ChiScape surface %s vs %s: a grid of %d steps gets no surface\n", p1, p2, steps );
		return false;
	}
	int offset = 0, dim = steps;
	bool useDetail = detail && g->lowerBoundsDetailP1.fitCount > 0 &&
	                 g->lowerBoundsDetailP1.fitCount == steps + 1 && g->lowerBoundsDetailP2.fitCount == steps;
	if ( detail && g->lowerBoundsDetailP1.fitCount > 0 && !useDetail )
		trace( "ChiScape surface %s vs %s: detail sets of unexpected size are left out\n", p1, p2 );
	if ( useDetail ) dim = steps + 1, offset = 1;
	if ( !hf.alloc( dim ) ) return false;
	auto height = [&]( double chi2 ) { return (float)chiscapeScaleValue( chi2, lo, hi ); };
	if ( useDetail ) {
		g->lowerBoundsDetailP1.sortByValue( p2 );
		for ( int j = 0; j <= steps; j++ ) {
			FitData* f = g->lowerBoundsDetailP1.ppFitData[j];
			hf.at( 0, j ) = { (float)paramValue( f, p1 ), (float)paramValue( f, p2 ), height( f->chi2 ) };
		}
		g->lowerBoundsDetailP2.sortByValue( p1 );
		for ( int j = 0; j < steps; j++ ) {
			FitData* f = g->lowerBoundsDetailP2.ppFitData[j];
			hf.at( j + 1, 0 ) = { (float)paramValue( f, p1 ), (float)paramValue( f, p2 ), height( f->chi2 ) };
		}
	}
	float lowest = height( hi );
	for ( int i = 0; i < steps; i++ )
		for ( int j = 0; j < steps; j++ ) {
			FitData* f = g->fitInCell( i, j );
			HeightVert& v = hf.at( j + offset, i + offset );
			if ( f ) {
				v = { (float)paramValue( f, p1 ), (float)paramValue( f, p2 ), height( f->chi2 ) };
			} else {
				float x, y;
				g->spatialHash.getBinCentroid( i, j, x, y );
				v = { x, y, lowest };
			}
		}
	refine( hf, Vek_chiscape3dSmoothing );
	hf.normalize();
	hf.computeTriNormals();
	hf.computeVertNormals();
	hf.colorCallback = getHeightFieldColor;
	hf.hasData = true;
	return true;
}

int copyChiScapeDataToHeightFields() {
	resetHeightFields();
	int n = gChiScapeData.pairCount();
	if ( n <= 0 ) return 0;
	heightFields = new HeightField[n];
	heightFieldCount = n;
	double lo, hi;
	{
		PMutexLock guard( gChiScapeData.extremaLock );
		lo = gChiScapeData.chi2min, hi = gChiScapeData.chi2max;
	}
	bool insert = options.getI( "insertBoundaryFeatures", 0 ) != 0;
	for ( int k = 0; k < n; k++ ) {
		char *a, *b;
		gChiScapeData.getParamNamesByPairIndex( k, &a, &b );
		if ( !a ) continue;
		std::string p1 = a, p2 = b;
		GridSet* gs = gChiScapeData.gridFitSet( p1.c_str(), p2.c_str() );
		if ( !gs ) continue;
		GridSet* shadow = nullptr;
		if ( insert ) {
			shadow = gs->createShadowGridWithBoundaryFeatures( gChiScapeData.boundaryFitSet( p1.c_str() ),
			                                                   gChiScapeData.boundaryFitSet( p2.c_str() ) );
			if ( shadow ) gs = shadow;
		}
		buildSurface( heightFields[k], gs, p1.c_str(), p2.c_str(), !shadow && Vek_chiscapePlotLBoundDetail,
		              lo, hi );
		if ( shadow ) {
			shadow->clear( false );
			delete shadow;
		}
	}
	return n;
}

// ================================================================ drawing

static double round3( double v ) {
	char text[32];
	snprintf( text, sizeof( text ), "%3.2e", v );
	return atof( text );
}

// One label of a surface: a text at (x, y) of the label plane (the view's
// scene scaled by 0.0013, turned by 90 degrees for the left axis).
struct PairLabel {
	std::string text;
	float x, y;
	unsigned char rgba[4];
	bool turned;
};

// The labels of one axis: its name and bounds.
static void axisLabels( const std::string& name, GridSet* g, int which, float y, float xName, float xMin,
                        float xMax, bool turned, std::vector<PairLabel>& out ) {
	std::string key = which == 1 ? "p1" : "p2";
	double lo = round3( g->gridFits.properties.getD( ( "min" + key ).c_str(), 0 ) );
	double hi = round3( g->gridFits.properties.getD( ( "max" + key ).c_str(), 0 ) );
	int unboundedLo = 0, unboundedHi = 0;
	{
		PMutexLock table( gChiScapeData.boundaryLock );
		if ( FitSet* s = gChiScapeData.boundaryFitSetHeld( name.c_str() ) ) {
			unboundedLo = s->properties.getI( "unboundedLower", 0 );
			unboundedHi = s->properties.getI( "unboundedUpper", 0 );
		}
	}
	char text[32];
	out.push_back( { name, xName, y, { 255, 255, 255, 192 }, turned } );
	snprintf( text, sizeof( text ), "%g", lo );
	if ( unboundedLo )
		out.push_back( { text, xMin, y, { 255, 128, 0, 192 }, turned } );
	else
		out.push_back( { text, xMin, y, { 255, 255, 255, 192 }, turned } );
	snprintf( text, sizeof( text ), "%g", hi );
	if ( unboundedHi )
		out.push_back( { text, xMax, y, { 255, 128, 0, 192 }, turned } );
	else
		out.push_back( { text, xMax, y, { 255, 255, 255, 192 }, turned } );
}

// The labels of pair k, in the order they are printed.
static std::vector<PairLabel> labelsOfPair( int k, bool bottom, bool left, float xMin, float xMax ) {
	std::vector<PairLabel> out;
	char *a, *b;
	gChiScapeData.getParamNamesByPairIndex( k, &a, &b );
	if ( !a ) return out;
	std::string p1 = a, p2 = b;
	PMutexLock table( gChiScapeData.gridLock );
	GridSet* g = gChiScapeData.gridFitSetHeld( p1.c_str(), p2.c_str() );
	if ( !g ) return out;
	PMutexLock guard( g->gridFits.mutex );
	if ( bottom ) axisLabels( p1, g, 1, -100, 300, xMin, xMax, false, out );
	if ( left ) axisLabels( p2, g, 2, 5, 300, xMin, xMax, true, out );
	return out;
}

static const float labelScale = 0.0013f;

static void printLabels( const std::vector<PairLabel>& labels ) {
	if ( labels.empty() ) return;
	glPushMatrix();
	glScalef( labelScale, labelScale, labelScale );
	bool turned = false;
	for ( const PairLabel& l : labels ) {
		if ( l.turned && !turned ) {
			glRotatef( 90, 0, 0, 1 );
			turned = true;
		}
		glColor4ub( l.rgba[0], l.rgba[1], l.rgba[2], l.rgba[3] );
		zglFontPrint( l.text.c_str(), l.x, l.y, "verdana60" );
	}
	glPopMatrix();
}

// The corners of the labels' glyph boxes, added to the bounds in the
// current scene coordinates.
static void addLabelCorners( const std::vector<PairLabel>& labels, ZGLViewImage::Bounds& b ) {
	ZGLFont* f = zglFontGet( "verdana60" );
	if ( !f ) return;
	for ( const PairLabel& l : labels ) {
		int pen = zglFontRoundToInt( l.x ), y = zglFontRoundToInt( l.y );
		for ( unsigned char c : l.text ) {
			float x0 = (float)( pen - f->offsets[c][0] ), x1 = x0 + (float)f->widths[c];
			for ( float x : { x0, x1 } )
				for ( float yy : { (float)( y - f->descent ), (float)( y + f->ascent ) } ) {
					if ( l.turned )
						b.add( -yy * labelScale, x * labelScale, 0 );
					else
						b.add( x * labelScale, yy * labelScale, 0 );
				}
			pen += f->advances[c];
		}
	}
}

// What the labels show, for an image's key.
static void addLabelsToKey( const std::vector<PairLabel>& labels, ZGLViewImage::Key& key ) {
	ZGLFont* f = zglFontGet( "verdana60" );
	key.push_back( (uint64_t)(uintptr_t)f );
	if ( f ) {
		int metrics[6] = { (int)f->tex, f->lineH, f->ascent, f->descent, f->texW, f->texH };
		ZGLViewImage::addBytes( key, metrics, sizeof( metrics ) );
	}
	for ( const PairLabel& l : labels ) {
		ZGLViewImage::addBytes( key, l.text.data(), l.text.size() );
		float xy[2] = { l.x, l.y };
		ZGLViewImage::addFloats( key, xy, 2 );
		uint32_t rgba;
		memcpy( &rgba, l.rgba, 4 );
		key.push_back( rgba | (uint64_t)l.turned << 32 );
	}
}

// The scene's matrices and lighting; the depth buffer cleared unless the
// caller does that itself when it draws.
static void setupScene( float sx, float sy, bool clearDepth = true ) {
	glMatrixMode( GL_PROJECTION );
	glPushMatrix();
	glLoadIdentity();
	glOrtho( -1, 1, -1, 1, 0, 1000 );
	// The model-view keeps what the widget set (its place in the window).
	glMatrixMode( GL_MODELVIEW );
	glPushMatrix();
	glTranslatef( -0.8f, -0.8f, 0 );
	glScalef( sx, sy, 1 );
	glTranslatef( 0, 0, -eyez );
	glColorMaterial( GL_FRONT, GL_DIFFUSE );
	glEnable( GL_COLOR_MATERIAL );
	if ( clearDepth ) glClear( GL_DEPTH_BUFFER_BIT );
	glEnable( GL_DEPTH_TEST );
	glEnable( GL_NORMALIZE );
	GLfloat ambient[4] = { 1, 1, 1, 1 };
	glLightModelfv( GL_LIGHT_MODEL_AMBIENT, ambient );
}

static void endScene() {
	glDisable( GL_COLOR_MATERIAL );
	glDisable( GL_DEPTH_TEST );
	glDisable( GL_NORMALIZE );
	glPolygonMode( GL_FRONT_AND_BACK, GL_FILL );
	glMatrixMode( GL_PROJECTION );
	glPopMatrix();
	glMatrixMode( GL_MODELVIEW );
	glPopMatrix();
}

static void polygonModes() {
	glPolygonMode( GL_FRONT, gCSDrawMode == 0 ? GL_LINE : GL_FILL );
	glPolygonMode( GL_BACK, gCSDrawMode == 1 ? GL_LINE : GL_FILL );
}

static void drawAxes() {
	glBegin( GL_LINES );
	glColor3ub( 255, 0, 0 );
	glVertex3f( 0, 0, 0 );
	glVertex3f( 1, 0, 0 );
	glColor3ub( 0, 255, 0 );
	glVertex3f( 0, 0, 0 );
	glVertex3f( 0, 1, 0 );
	glColor3ub( 0, 0, 255 );
	glVertex3f( 0, 0, 0 );
	glVertex3f( 0, 0, 1 );
	glEnd();
}

static void highlightSquare() {
	glColor4ub( 255, 255, 255, 192 );
	glBegin( GL_LINE_LOOP );
	glVertex2f( -0.2f, -0.2f );
	glVertex2f( 1.2f, -0.2f );
	glVertex2f( 1.2f, 1.2f );
	glVertex2f( -0.2f, 1.2f );
	glEnd();
}

// A surface's part of a view's key: its pair, mesh, colours and labels.
static void addSurfaceToKey( ZGLViewImage::Key& key, int k, HeightField& hf,
                             const std::vector<PairLabel>& labels ) {
	key.push_back( (uint64_t)k );
	key.push_back( hf.version() );
	key.push_back( hf.colourSignature() );
	addLabelsToKey( labels, key );
}

// Where a surface, its axes and its labels may draw, in the current scene
// coordinates (read by the bounds now).
static void addSurfaceBounds( ZGLViewImage::Bounds& bounds, const HeightField& hf,
                              const std::vector<PairLabel>& labels ) {
	bounds.matrices();
	HeightVert lo = { 0, 0, 0 }, hi = { 1, 1, 1 };
	hf.extent( lo, hi );
	for ( float x : { std::min( lo.x, 0.f ), std::max( hi.x, 1.f ) } )
		for ( float y : { std::min( lo.y, 0.f ), std::max( hi.y, 1.f ) } )
			for ( float z : { std::min( lo.z, 0.f ), std::max( hi.z, 1.f ) } )
				bounds.add( x, y, z );
	addLabelCorners( labels, bounds );
}

// Draws a view's image back when its key and background allow (the scene's
// matrices pushed for the viewpoint are then popped and the scene ended);
// false when the view must draw afresh, the viewpoint still pushed.
static bool drawnBack( ZGLViewImage& image, const ZGLViewImage::Key& key ) {
	if ( !image.draw( key ) ) return false;
	glPopMatrix();
	zviewpointSetupView(); // the viewpoint's reference matrices, as drawn
	glDisable( GL_LIGHTING );
	endScene();
	return true;
}

void chiscape3dRender( ZUI3d* view, int userid, void* ) {
	int k = userid - 1;
	glLineWidth( 1 );
	if ( gComputingChiScape ) {
		if ( k >= 0 && k < (int)pairImages.size() ) pairImages[(size_t)k].clear();
		renderSpatialHash( view, k );
		return;
	}
	if ( k < 0 || k >= heightFieldCount || !heightFields[k].hasData ) return;
	HeightField& hf = heightFields[k];
	if ( pairImages.size() < (size_t)heightFieldCount ) pairImages.resize( (size_t)heightFieldCount );
	ZGLViewImage& image = pairImages[(size_t)k];
	// No depth buffer is cleared for an image drawn back: no other drawing
	// reads the one a surface leaves.
	setupScene( 1.6f, 1.6f, false );
	bool highlight = k == chiScapeViewIndex && heightFieldCount >= 2;
	std::vector<PairLabel> labels = labelsOfPair( k, true, true, 1, 600 );

	// Everything the picture depends on: the surface, its colours and mode,
	// the highlight, the labels, the OpenGL state and the matrices before
	// (in the state) and after the viewpoint.
	ZGLViewImage::Key key;
	addSurfaceToKey( key, k, hf, labels );
	key.push_back( (uint64_t)gCSDrawMode << 1 | highlight );
	ZGLViewImage::addState( key ); // the matrices before the viewpoint too
	ZGLViewImage::Bounds bounds;
	bounds.reset();
	if ( highlight )
		for ( float x : { -0.2f, 1.2f } )
			for ( float y : { -0.2f, 1.2f } )
				bounds.add( x, y, 0 );
	glPushMatrix();
	zviewpointSetupView();
	ZGLViewImage::addMatrices( key );
	if ( drawnBack( image, key ) ) return;
	addSurfaceBounds( bounds, hf, labels );
	glPopMatrix();
	int box[4];
	image.begin( key, bounds.box( 3, box ) ? box : nullptr );
	glClear( GL_DEPTH_BUFFER_BIT );
	if ( highlight ) {
		highlightSquare();
		glClear( GL_DEPTH_BUFFER_BIT );
	}
	zviewpointSetupView();
	glDisable( GL_LIGHTING );
	drawAxes();
	glPolygonMode( GL_FRONT_AND_BACK, GL_FILL );
	printLabels( labels );
	polygonModes();
	hf.render();
	image.end();
	endScene();
}

void rowColForChiscapeIndex( int k, int n, int& row, int& col ) {
	row = col = 0;
	for ( int i = 0, index = 0; i < n; i++ )
		for ( int j = i + 1; j < n; j++, index++ )
			if ( index == k ) {
				col = i;
				row = j - 1;
				return;
			}
}

void chiscape3dRenderCompact( ZUI3d* view, int, void* ) {
	int n = gChiScapeData.paramsInChiScape(), m = n - 1;
	glLineWidth( 1 );
	if ( m < 1 || !heightFieldCount ) return;
	float w = view->w, h = view->h, ax = 1, ay = 1;
	if ( w > h )
		ax = h / w;
	else if ( h > w )
		ay = w / h;
	setupScene( ax * 1.6f / m, ay * 1.6f / m, false );
	// The surfaces in their places of the triangle, with their labels.
	struct Cell {
		int k, row, col;
		std::vector<PairLabel> labels;
	};
	std::vector<Cell> cells;
	ZGLViewImage::Key key;
	key.push_back( (uint64_t)n << 8 | (uint64_t)gCSDrawMode );
	for ( int k = 0; k < heightFieldCount; k++ ) {
		if ( !heightFields[k].hasData ) continue;
		int r, c;
		rowColForChiscapeIndex( k, n, r, c );
		cells.push_back( { k, r, c, labelsOfPair( k, r == n - 2, c == 0, 50, 550 ) } );
		addSurfaceToKey( key, k, heightFields[k], cells.back().labels );
	}
	ZGLViewImage::addState( key ); // the matrices before the viewpoint too
	glPushMatrix();
	zviewpointSetupView();
	ZGLViewImage::addMatrices( key );
	if ( drawnBack( compactImage, key ) ) return;
	ZGLViewImage::Bounds bounds;
	bounds.reset();
	auto place = [m]( const Cell& cell ) {
		glTranslatef( 0, (float)( m - 1 ), 0 );
		glTranslatef( 1.025f * cell.col, -1.025f * cell.row, 0 );
	};
	for ( const Cell& cell : cells ) {
		glPushMatrix();
		place( cell );
		addSurfaceBounds( bounds, heightFields[cell.k], cell.labels );
		glPopMatrix();
	}
	glPopMatrix();
	int box[4];
	compactImage.begin( key, bounds.box( 3, box ) ? box : nullptr );
	glClear( GL_DEPTH_BUFFER_BIT );
	zviewpointSetupView();
	glDisable( GL_LIGHTING );
	polygonModes();
	for ( const Cell& cell : cells ) {
		glPushMatrix();
		place( cell );
		glPolygonMode( GL_FRONT_AND_BACK, GL_FILL );
		printLabels( cell.labels );
		polygonModes();
		heightFields[cell.k].render();
		glPopMatrix();
	}
	compactImage.end();
	endScene();
}

void renderSpatialHash( ZUI3d* view, int pair ) {
	char *a, *b;
	gChiScapeData.getParamNamesByPairIndex( pair, &a, &b );
	if ( !a ) return;
	std::string p1 = a, p2 = b;
	PMutexLock table( gChiScapeData.gridLock );
	GridSet* g = gChiScapeData.gridFitSetHeld( p1.c_str(), p2.c_str() );
	if ( !g ) return;
	PMutexLock guard( g->gridFits.mutex );
	ZHash2D& hs = g->spatialHash;
	if ( !hs.hash || hs.w < 1 || hs.h < 1 || !( hs.x1 > hs.x0 ) || !( hs.y1 > hs.y0 ) ) return;
	view->begin3d( 1 );
	glTranslatef( -0.5f, 0.1f, 0 );
	glScalef( 0.9f / ( hs.x1 - hs.x0 ), 0.9f / ( hs.y1 - hs.y0 ), 0 );
	glTranslatef( -hs.x0, -hs.y0, 0 );
	glColor3ub( 0, 0, 255 );
	glBegin( GL_LINES );
	for ( int i = 0; i <= hs.w; i++ ) {
		float x = hs.x0 + i * ( hs.x1 - hs.x0 ) / hs.w;
		glVertex2f( x, hs.y0 );
		glVertex2f( x, hs.y1 );
		if ( i == 0 )
			for ( int r = 0; r <= hs.h; r++ ) {
				float y = hs.y0 + r * ( hs.y1 - hs.y0 ) / hs.h;
				glVertex2f( hs.x0, y );
				glVertex2f( hs.x1, y );
			}
	}
	glEnd();
	glPointSize( 1 );
	glColor3ub( 255, 255, 255 );
	glBegin( GL_POINTS );
	for ( int r = 0; r < hs.h; r++ )
		for ( int c = 0; c < hs.w; c++ )
			if ( FitData* f = g->fitInCell( r, c ) )
				glVertex2d( paramValue( f, p1.c_str() ), paramValue( f, p2.c_str() ) );
	glEnd();
	glPointSize( 4 );
	glColor3ub( 0, 255, 0 );
	glBegin( GL_POINTS );
	glVertex2d( paramValue( &gChiScapeData, p1.c_str() ), paramValue( &gChiScapeData, p2.c_str() ) );
	glEnd();
	glPointSize( 1 );
	glColor3ub( 255, 0, 0 );
	glBegin( GL_POINTS );
	for ( FitSet* s : { &g->lowerBoundsDetailP1, &g->lowerBoundsDetailP2 } )
		for ( int i = 0; i < s->fitCount; i++ )
			glVertex2d( paramValue( s->ppFitData[i], p1.c_str() ),
			            paramValue( s->ppFitData[i], p2.c_str() ) );
	glEnd();
	view->end3d();
}

// ================================================================ layouts

void chiscape3DPlotsLayout( ZUIMultiPlots* view ) {
	int n = gChiScapeData.paramsInChiScape(), m = n - 1;
	int expected = n * ( n - 1 ) / 2, count = view->childCount();
	if ( count != expected )
		trace( "Child count for 3d layout was expected to be %d (nparms=%d) but it is %d.\n", expected, n,
		       count );
	if ( n < 2 ) return;
	int pad = view->getI( "padding", 0 );
	float W = view->w, H = view->h;
	int cell = (int)std::min( ( W - n * pad ) / m, ( H - n * pad ) / m );
	if ( cell < 1 ) cell = 1;
	int step = cell + pad, block = pad + m * step;
	int left = std::max( pad, (int)( W - block ) / 2 );
	int top = std::max( pad, (int)( H - block ) / 2 ) + ( n - 2 ) * step;
	ZUI* c = view->headChild;
	for ( int col = 0; col < m && c; col++ )
		for ( int row = col; row < m && c; row++, c = c->nextSibling ) {
			c->putI( "layoutManual", 1 );
			c->putI( "layoutManual_x", left + col * step );
			c->putI( "layoutManual_y", top - row * step );
			c->putI( "layoutManual_w", cell );
			c->putI( "layoutManual_h", cell );
		}
}

void chiscape3DPlotsLayoutCompact( ZUIMultiPlots* view ) {
	if ( view->childCount() != 1 ) {
		trace( "ChiScape compact layout: %d children, one expected\n", view->childCount() );
		return;
	}
	ZUI* c = view->headChild;
	c->putI( "layoutManual", 1 );
	c->putS( "layoutManual_x", "0" );
	c->putS( "layoutManual_y", "0" );
	c->putS( "layoutManual_w", "W" );
	c->putS( "layoutManual_h", "H" );
	c->putU( "panelColor", 0x00FF007Fu );
}
