// The ChiScape views drawn in a hidden window: every plot callback, legend,
// surface and the in-progress picture leaves no GL error and balanced
// matrix and attribute stacks, on an analysis at rest and while a worker
// thread adds fits to the boundary sets and the grid (table lock before each
// set's lock, as a run does). The worker and the drawing meet on a count of
// added fits, never on time.
#define GL_GLEXT_PROTOTYPES 1 // the query of primitives generated
#include "zuifixture.h"

#include "_vek.h"
#include "chiscapemodel.h"
#include "glfw2_adapter.h"
#include "glwindow.h"
#include "ui_chiscape.h"
#include "vek_chiscape_data.h"
#include "vek_vars.h"
#include "view_chiscape.h"
#include "view_chiscapelist.h"
#include "zglfont.h"
#include "zglviewimage.h"
#include "zhostglobals.h"
#include "zmsg.h"
#include "zui.h"
#include "zui_plotframe.h"
#include "zviewpoint.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

ZUI_TEST_CLASSES()

namespace {

const int W = 640, H = 480;

struct Depths {
	GLint attrib, model, proj;
	bool operator==( const Depths& o ) const {
		return attrib == o.attrib && model == o.model && proj == o.proj;
	}
};

Depths depths() {
	Depths d;
	glGetIntegerv( GL_ATTRIB_STACK_DEPTH, &d.attrib );
	glGetIntegerv( GL_MODELVIEW_STACK_DEPTH, &d.model );
	glGetIntegerv( GL_PROJECTION_STACK_DEPTH, &d.proj );
	return d;
}

// Pixels (RGB) not black.
long lit( const std::vector<unsigned char>& px ) {
	long n = 0;
	for ( size_t i = 0; i < px.size(); i += 3 )
		n += px[i] + px[i + 1] + px[i + 2] > 0;
	return n;
}

// Pixels (RGB) that differ.
long differing( const std::vector<unsigned char>& a, const std::vector<unsigned char>& b ) {
	long n = 0;
	for ( size_t i = 0; i < a.size(); i += 3 )
		n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
	return n;
}

class ChiscapeDraw : public ZUITree {
  public:
	std::unique_ptr<ChiScapeModel> model;
	ZUI* root = nullptr;
	ZUIMultiPlots* view3d = nullptr;
	ZUIMultiPlots* view2d = nullptr;
	GridSet* grid = nullptr;
	int savedSmoothing = 0; // the smoothing before the test

	void SetUp() override {
		ZUITree::SetUp();
		savedSmoothing = Vek_chiscape3dSmoothing;
		static int open = glfw2Init() && glfw2OpenWindow( W, H, 8, 8, 8, 8, 16, 8, GLFW2_WINDOW );
		ASSERT_EQ( 1, open );
		static int font = zglFontLoad(
		    "controls", ( std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf" ).c_str(), 10, 1, 127 );
		ASSERT_EQ( 1, font );
		static int labels = zglFontLoad(
		    "verdana60", ( std::string( VEK_CORE_DIR ) + "/fonts/DejaVuSans.ttf" ).c_str(), 60, 1, 127 );
		ASSERT_EQ( 1, labels );
		glViewport( 0, 0, W, H );
		while ( glGetError() != GL_NO_ERROR ) {
		}
		resetFitSettings();
		gChiScapeData.clear();
		Vek_chiscapeSampleInterior = 0;
		root = makeRoot( W, H );
		ZUI* area = make<ZUI>( "pluginPanel", root, "ZUIPanel" );
		area->w = W, area->h = H;
		model.reset( new ChiScapeModel( "x*A+y", []( double A ) { return 2 * A + 0.5; },
		                                { { "x", 1.0 }, { "y", 0.3 } } ) );
		model->fitInto( gChiScapeData );
		gChiScapeData.properties.putI( "includeNonRateParams", 1 );
		for ( const char* p : { "x", "y" } ) {
			double lo, hi;
			chiscapeParamRange( p, gChiScapeData.paramByName( p )->bestFitValue, 0, gChiScapeData.userBounds,
			                    lo, hi );
			FitSet* set = gChiScapeData.computeBoundaryFitSet( p, lo, hi, 1.5 );
			PMutexLock guard( gChiScapeData.boundaryLock );
			gChiScapeData.boundarySets.putP( p, set );
			gChiScapeData.updateChi2Extremes( 2 * gChiScapeData.chi2 );
		}
		gChiScapeData.computeNormalizedBoundaryFitSet( 1.1, false );
		makeGrid( 4 );
		gChiScapeData.boundariesComplete = gChiScapeData.gridComplete = 1;
		bDisplayChiscape = 1;
		chiscapeViewMode = 1;
		createChiscapeUI();
		ZHashTable* m = new ZHashTable;
		m->putEncoded( "type=Vek_viewChiScape display=1" );
		zMsgDispatchNow( m );
		drain();
		view3d = dynamic_cast<ZUIMultiPlots*>( ZUI::zuiFindByName( "Vek_ZUIChiscape3D" ) );
		view2d = dynamic_cast<ZUIMultiPlots*>( ZUI::zuiFindByName( "Vek_ZUIChiscape2D" ) );
		ASSERT_TRUE( view3d && view2d );
		view3d->x = 0, view3d->y = 0, view3d->w = 400, view3d->h = 300;
		for ( ZUI* c = view3d->headChild; c; c = c->nextSibling )
			c->x = 10, c->y = 10, c->w = 200, c->h = 200;
		ASSERT_EQ( 1, copyChiScapeDataToHeightFields() );
	}
	void TearDown() override {
		gComputingChiScape = false;
		gChiScapeData.clear();
		resetHeightFields();
		bDisplayChiscape = 0;
		chiscapeViewMode = 0;
		Vek_chiscapeSampleInterior = 1;
		gCSDrawMode = 0;
		gCSColorMode = 0;
		Vek_chiscape3dSmoothing = savedSmoothing;
		zviewpointReset();
		resetFitSettings();
		ZUITree::TearDown();
	}
	// The first surface view at (120, 110), 200 pixels a side.
	ZUI3d* placedView() {
		ZUI3d* view = view3d->getZUI3d( 0 );
		view->x = 120, view->y = 110, view->w = view->h = 200;
		return view;
	}
	// The surfaces rebuilt with the mesh refined 3 times (TearDown restores
	// the smoothing).
	void refine() {
		Vek_chiscape3dSmoothing = 3;
		ASSERT_EQ( 1, copyChiScapeDataToHeightFields() );
	}
	void makeGrid( int g ) {
		grid = new GridSet;
		ZHashTable& p = grid->gridFits.properties;
		p.putS( "paramName1", "x" );
		p.putS( "paramName2", "y" );
		p.putI( "gridsteps", g );
		double bx = gChiScapeData.paramByName( "x" )->bestFitValue,
		       by = gChiScapeData.paramByName( "y" )->bestFitValue;
		p.putD( "minp1", 0.5 * bx );
		p.putD( "maxp1", 1.5 * bx );
		p.putD( "minp2", 0.5 * by );
		p.putD( "maxp2", 1.5 * by );
		grid->initSpatialHash( g, (float)( 0.4 * bx ), (float)( 1.6 * bx ), (float)( 0.4 * by ),
		                       (float)( 1.6 * by ) );
		for ( int r = 0; r < g; r++ )
			for ( int c = 0; c < g; c++ )
				addGridFit( 0.5 * bx + c * bx / ( g - 1 ), 0.5 * by + r * by / ( g - 1 ) );
		PMutexLock guard( gChiScapeData.gridLock );
		gChiScapeData.gridSets.putP( "x vs y", grid );
	}
	void addGridFit( double x, double y ) {
		FitData* f = new FitData( gChiScapeData );
		f->paramByName( "x" )->bestFitValue = x;
		f->paramByName( "y" )->bestFitValue = y;
		f->chi2 = gChiScapeData.chi2 * ( 1 + x * x + y * y );
		grid->addFit( f, (float)x, (float)y );
	}
	// Every drawing entry point once, each checked for errors and balance.
	void drawAll() {
		std::vector<std::pair<const char*, std::function<void()>>> calls = {
		    { "pair fits", [] { chiScapeCallback( 1 ); } },
		    { "grid fits", [] { chiScapeGridCallback( 2 ); } },
		    { "1-D x", [] { chiScape1DCallback( 0 ); } },
		    { "1-D y", [] { chiScape1DCallback( 1 ); } },
		    { "1-D missing", [] { chiScape1DCallback( 9 ); } },
		    { "normalised", [] { normalizedPlotCallback( 1001 ); } },
		    { "normalised, odd id", [] { normalizedPlotCallback( 7001 ); } },
		    { "surface", [this] { chiscape3dRender( view3d->getZUI3d( 0 ), 1, nullptr ); } },
		    { "surface beyond", [this] { chiscape3dRender( view3d->getZUI3d( 0 ), 5, nullptr ); } },
		    { "compact", [this] { chiscape3dRenderCompact( view3d->getZUI3d( 0 ), 1, nullptr ); } },
		    { "colour legend", [this] { spectralLegendVek( view3d ); } },
		    { "rates legend",
		      [] {
			      normalizedPlotRatesLegend( (ZUIMultiPlots*)ZUI::zuiFindByName( "Vek_ZUIChiscapeNorm" ) );
		      } },
		    { "ranges",
		      [] {
			      updateChiScape2DPlotBounds();
			      updateChiScape1DPlotBounds( "Vek_ZUIChiscapeChi2" );
			      updateChiScapeNormalizedPlotBounds();
		      } },
		};
		for ( auto& c : calls ) {
			Depths before = depths();
			c.second();
			EXPECT_EQ( GL_NO_ERROR, glGetError() ) << c.first;
			EXPECT_TRUE( before == depths() ) << c.first;
		}
	}
};

TEST_F( ChiscapeDraw, EveryCallbackDrawsCleanlyAtRest ) {
	for ( int mode : { 0, 1 } ) {
		gCSDrawMode = mode;
		drawAll();
	}
	gCSDrawMode = 0;
	options.putI( "chiscapeCompact", 1 );
	drawAll();
	options.putI( "chiscapeCompact", 0 );
}

// The views after a run drawn twice, the surfaces sent vertex by vertex
// (the old path) and drawn from their display lists (first made, then
// called): the pixels are identical, in both draw modes (mode 1 is always
// sent directly). A rebuilt surface
// (a coarser smoothing) is drawn anew from its list.
TEST_F( ChiscapeDraw, SurfacesFromDisplayListsDrawTheSamePixels ) {
	ZGLViewImage::enabled = 0; // every drawing afresh, from the list or not
	auto shot = [this]( int lists ) {
		HeightField::displayLists = lists;
		glClearColor( 0, 0, 0, 1 );
		glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
		chiscape3dRender( view3d->getZUI3d( 0 ), 1, nullptr );
		chiScapeCallback( 1 );
		chiScapeGridCallback( 2 );
		chiScape1DCallback( 0 );
		chiScape1DCallback( 1 );
		spectralLegendVek( view3d );
		std::vector<unsigned char> px = windowPixels( W, H );
		HeightField::displayLists = 1;
		return px;
	};
	// A finer mesh than the 4-step grid: the smoothing refines it.
	int smoothing = Vek_chiscape3dSmoothing;
	Vek_chiscape3dSmoothing = 3;
	ASSERT_EQ( 1, copyChiScapeDataToHeightFields() );
	for ( int mode : { 0, 1 } ) {
		SCOPED_TRACE( mode );
		gCSDrawMode = mode;
		std::vector<unsigned char> old = shot( 0 );
		EXPECT_GT( lit( old ), 2000 );
		EXPECT_EQ( 0, differing( old, shot( 1 ) ) ); // the list made
		EXPECT_EQ( 0, differing( old, shot( 1 ) ) ); // the list called
	}
	gCSDrawMode = 0;
	std::vector<unsigned char> before = shot( 1 );
	Vek_chiscape3dSmoothing = 1;
	ASSERT_EQ( 1, copyChiScapeDataToHeightFields() );
	std::vector<unsigned char> rebuilt = shot( 0 );
	EXPECT_FALSE( before == rebuilt );
	EXPECT_EQ( 0, differing( rebuilt, shot( 1 ) ) );
	Vek_chiscape3dSmoothing = smoothing;
	ZGLViewImage::enabled = 1;
}

// Scales the heights of a surface in place (exactly, by a power of two).
void flatten( HeightField& hf, float f ) {
	for ( int i = 0; i < hf.dim * hf.dim; i++ )
		hf.vertices[i].z *= f;
	hf.computeTriNormals();
	hf.computeVertNormals();
}

// A surface view drawn through its widget stays in the widget's cell (its
// placement is kept under the scene's own matrices) and fills much of it;
// the descenders of its bottom labels may reach a pixel or two below.
TEST_F( ChiscapeDraw, TheSurfaceViewDrawsInItsCell ) {
	ZUI3d* view = view3d->getZUI3d( 0 );
	const int x = 120, y = 110, side = 200;
	view->x = x, view->y = y, view->w = view->h = side;
	for ( int images : { 0, 1, 1 } ) {
		ZGLViewImage::enabled = images;
		glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
		view->render();
		std::vector<unsigned char> px = windowPixels( W, H );
		ZGLViewImage::enabled = 1;
		long inside = 0, outside = 0;
		for ( int r = 0; r < H; r++ )
			for ( int c = 0; c < W; c++ ) {
				const unsigned char* p = &px[( (size_t)r * W + c ) * 3];
				if ( !( p[0] | p[1] | p[2] ) ) continue;
				bool in = c >= x && c < x + side && r >= y && r < y + side;
				bool near = c >= x - 4 && c < x + side + 4 && r >= y - 4 && r < y + side + 4;
				inside += in, outside += !near;
			}
		EXPECT_EQ( 0, outside ) << images;
		EXPECT_GT( inside, side * side / 2 ) << images;
	}
}

// A frame as the panel draws it: a background, the surface view through its
// widget (in its cell, as the panel places it), then plots drawn over the
// window. images 0 draws the view afresh (the old path).
struct PanelFrame {
	float background[3] = { 0, 0, 0 };
	std::function<void()> before = [] {}; // state set before the view
	std::function<void()> after = [] {};  // and undone after it
	std::vector<unsigned char> operator()( ZUI3d* view, int images ) {
		ZGLViewImage::enabled = images;
		glClearColor( background[0], background[1], background[2], 1 );
		glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
		glClearColor( 0, 0, 0, 1 );
		glDisable( GL_BLEND ); // as the frame path begins (the plots leave it on)
		// A stripe that the view's rectangle crosses: the background is not
		// uniform.
		glBegin( GL_QUADS );
		glColor3ub( 90, 40, 160 );
		const float stripe[4][2] = { { -1.f, -0.3f }, { 1.f, -0.3f }, { 1.f, -0.25f }, { -1.f, -0.25f } };
		for ( const float* v : stripe )
			glVertex2fv( v );
		glEnd();
		before();
		view->render();
		after();
		chiScapeCallback( 1 );
		chiScape1DCallback( 0 );
		std::vector<unsigned char> px = windowPixels( W, H );
		ZGLViewImage::enabled = 1;
		return px;
	}
};

// The surface view drawn from the image of its last drawing shows the
// pixels the old path draws: the first frame (the image taken), the next
// (the image drawn back), and after each change of what the picture
// depends on, which draws the view afresh once and then from its new image.
// Each frame starts from a cleared window, so a view that drew outside the
// rectangle of its image would differ from the old path there.
TEST_F( ChiscapeDraw, SurfaceViewFromItsImageDrawsTheSamePixels ) {
	refine();
	ZUI3d* view = placedView();
	PanelFrame frame;
	auto check = [&]( const char* what, const std::vector<unsigned char>& old ) {
		SCOPED_TRACE( what );
		long captured = ZGLViewImage::captured, back = ZGLViewImage::drawnBack;
		EXPECT_EQ( 0, differing( old, frame( view, 1 ) ) ); // drawn afresh, the image taken
		EXPECT_EQ( captured + 1, ZGLViewImage::captured );
		EXPECT_EQ( back, ZGLViewImage::drawnBack );
		EXPECT_EQ( 0, differing( old, frame( view, 1 ) ) ); // the image drawn back
		EXPECT_EQ( captured + 1, ZGLViewImage::captured );
		EXPECT_EQ( back + 1, ZGLViewImage::drawnBack );
	};
	std::vector<unsigned char> base = frame( view, 0 );
	EXPECT_GT( lit( base ), 20000 );
	check( "first frames", base );

	struct Change {
		const char* what;
		std::function<void()> apply, undo;
	};
	FQuat turned;
	turned.fromAxisAngle( FVec3( 1, 1, 0 ), 0.9f );
	FitSet* xSet = gChiScapeData.boundaryFitSet( "x" );
	ASSERT_TRUE( xSet );
	std::vector<Change> changes = {
	    { "rotated", [&] { zviewpointRotQuat = turned; }, [] { zviewpointRotQuat = FQuat(); } },
	    { "zoomed", [] { zviewpointScale = 1.4f; }, [] { zviewpointScale = 1; } },
	    { "panned", [] { zviewpointTrans = FVec3( 0.2f, -0.1f, 0 ); },
	      [] { zviewpointTrans = FVec3( 0, 0, 0 ); } },
	    { "colour scale", [] { gCSColorMode = CSC_REDYELLOW; }, [] { gCSColorMode = CSC_SPECTRAL; } },
	    { "draw mode", [] { gCSDrawMode = 1; }, [] { gCSDrawMode = 0; } },
	    { "mesh rebuilt",
	      [] {
		      Vek_chiscape3dSmoothing = 1;
		      copyChiScapeDataToHeightFields();
	      },
	      [] {
		      Vek_chiscape3dSmoothing = 3;
		      copyChiScapeDataToHeightFields();
	      } },
	    { "mesh edited in place", [] { flatten( heightFields[0], 0.5f ); },
	      [] { flatten( heightFields[0], 2 ); } },
	    { "moved", [&] { view->x = 150; }, [&] { view->x = 120; } },
	    { "resized", [&] { view->w = view->h = 160; }, [&] { view->w = view->h = 200; } },
	    { "bound label", [&] { grid->gridFits.properties.putD( "maxp1", 7.25 ); },
	      [&] {
		      grid->gridFits.properties.putD( "maxp1", 1.5 * gChiScapeData.paramByName( "x" )->bestFitValue );
	      } },
	    { "unbounded label", [&] { xSet->properties.putI( "unboundedUpper", 1 ); },
	      [&] { xSet->properties.putI( "unboundedUpper", 0 ); } },
	    { "background", [&] { frame.background[1] = 0.25f; }, [&] { frame.background[1] = 0; } },
	    { "smoothed lines",
	      [&] {
		      frame.before = [] { glEnable( GL_LINE_SMOOTH ); };
		      frame.after = [] { glDisable( GL_LINE_SMOOTH ); };
	      },
	      [&] { frame.before = frame.after = [] {}; } },
	};
	for ( const Change& c : changes ) {
		c.apply();
		std::vector<unsigned char> old = frame( view, 0 );
		EXPECT_NE( 0, differing( base, old ) ) << c.what << " changes the picture";
		check( c.what, old );
		c.undo();
		check( ( std::string( c.what ) + ", undone" ).c_str(), base );
	}
}

// The whole widget tree drawn by the frame path (the views' panels, legends
// and plots around the surface view): the same pixels by the old path and
// from the surface's image, which the second frame draws back.
TEST_F( ChiscapeDraw, TheTreeDrawnWithTheSurfaceImageShowsTheSamePixels ) {
	view3d->putI( "hidden", 0 );
	auto shot = []( int images ) {
		ZGLViewImage::enabled = images;
		glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
		ZUI::zuiRenderTree( nullptr );
		std::vector<unsigned char> px = windowPixels( W, H );
		ZGLViewImage::enabled = 1;
		return px;
	};
	std::vector<unsigned char> old = shot( 0 );
	EXPECT_GT( lit( old ), 20000 );
	long back = ZGLViewImage::drawnBack;
	for ( int i = 0; i < 3; i++ )
		EXPECT_EQ( 0, differing( old, shot( 1 ) ) ) << i;
	EXPECT_EQ( back + 2, ZGLViewImage::drawnBack );
}

// The compact view (every surface in one widget) drawn from its image shows
// the old path's pixels, also after a change of the viewpoint, the colours,
// a mesh or its size.
TEST_F( ChiscapeDraw, CompactViewFromItsImageDrawsTheSamePixels ) {
	ZUI3d* view = view3d->getZUI3d( 0 );
	view->x = 100, view->y = 90, view->w = 300, view->h = 240;
	view->putP( "userRender", (void*)chiscape3dRenderCompact );
	PanelFrame frame;
	std::vector<unsigned char> base = frame( view, 0 );
	EXPECT_GT( lit( base ), 20000 );
	FQuat turned;
	turned.fromAxisAngle( FVec3( 0, 1, 0 ), 0.6f );
	struct Change {
		const char* what;
		std::function<void()> apply, undo;
	};
	std::vector<Change> changes = {
	    { "none", [] {}, [] {} },
	    { "rotated", [&] { zviewpointRotQuat = turned; }, [] { zviewpointRotQuat = FQuat(); } },
	    { "colour scale", [] { gCSColorMode = CSC_BLUERED; }, [] { gCSColorMode = CSC_SPECTRAL; } },
	    { "mesh edited in place", [] { flatten( heightFields[0], 0.5f ); },
	      [] { flatten( heightFields[0], 2 ); } },
	    { "resized", [&] { view->w = 260; }, [&] { view->w = 300; } },
	};
	for ( const Change& c : changes ) {
		c.apply();
		std::vector<unsigned char> old = frame( view, 0 );
		EXPECT_EQ( strcmp( c.what, "none" ) != 0, differing( base, old ) != 0 )
		    << c.what << " changes the picture";
		long captured = ZGLViewImage::captured, back = ZGLViewImage::drawnBack;
		EXPECT_EQ( 0, differing( old, frame( view, 1 ) ) ) << c.what;
		EXPECT_EQ( 0, differing( old, frame( view, 1 ) ) ) << c.what;
		EXPECT_EQ( captured + 1, ZGLViewImage::captured ) << c.what;
		EXPECT_EQ( back + 1, ZGLViewImage::drawnBack ) << c.what;
		c.undo();
	}
}

// The outline of the pair shown in the 2-D plots (drawn when there are two
// surfaces or more) reaches beyond the view's cell and belongs to its image:
// shown, moved to the other pair and back, the pixels are the old path's.
TEST_F( ChiscapeDraw, TheShownPairsOutlineIsPartOfTheImage ) {
	// A second surface, a copy of the first.
	HeightField* two = new HeightField[2];
	for ( int i = 0; i < 2; i++ ) {
		HeightField& hf = two[i];
		ASSERT_TRUE( hf.alloc( heightFields[0].dim ) );
		memcpy( hf.vertices, heightFields[0].vertices, sizeof( HeightVert ) * (size_t)( hf.dim * hf.dim ) );
		hf.computeTriNormals();
		hf.computeVertNormals();
		hf.colorCallback = getHeightFieldColor;
		hf.hasData = true;
	}
	resetHeightFields();
	heightFields = two, heightFieldCount = 2;
	ZUI3d* view = placedView();
	PanelFrame frame;
	int shown = chiScapeViewIndex;
	std::vector<unsigned char> pictures[2];
	for ( int pass = 0; pass < 2; pass++ )
		for ( int index : { 0, 1 } ) {
			SCOPED_TRACE( index );
			chiScapeViewIndex = index;
			std::vector<unsigned char> old = frame( view, 0 );
			if ( pass == 0 ) pictures[index] = old;
			EXPECT_EQ( 0, differing( pictures[index], old ) );
			long captured = ZGLViewImage::captured, back = ZGLViewImage::drawnBack;
			EXPECT_EQ( 0, differing( old, frame( view, 1 ) ) );
			EXPECT_EQ( 0, differing( old, frame( view, 1 ) ) );
			EXPECT_EQ( captured + 1, ZGLViewImage::captured );
			EXPECT_EQ( back + 1, ZGLViewImage::drawnBack );
		}
	// The outline lies outside the cell.
	long outside = 0;
	for ( int r = 0; r < H; r++ )
		for ( int c = 0; c < W; c++ ) {
			size_t at = ( (size_t)r * W + c ) * 3;
			bool in = c >= 120 && c < 320 && r >= 110 && r < 310;
			outside += !in && memcmp( &pictures[0][at], &pictures[1][at], 3 ) != 0;
		}
	EXPECT_GT( outside, 100 );
	chiScapeViewIndex = shown;
}

// A view that a scissor box cuts is drawn afresh every frame and keeps no
// image; so is one drawn in feedback mode, whose primitives are wanted.
TEST_F( ChiscapeDraw, ACutSurfaceViewKeepsNoImage ) {
	ZUI3d* view = placedView();
	PanelFrame frame;
	frame.before = [] {
		glEnable( GL_SCISSOR_TEST );
		glScissor( 0, 0, 200, 480 );
	};
	frame.after = [] {
		glScissor( 0, 0, W, H );
		glDisable( GL_SCISSOR_TEST );
	};
	std::vector<unsigned char> old = frame( view, 0 );
	long captured = ZGLViewImage::captured, back = ZGLViewImage::drawnBack;
	for ( int i = 0; i < 2; i++ )
		EXPECT_EQ( 0, differing( old, frame( view, 1 ) ) );
	EXPECT_EQ( captured, ZGLViewImage::captured );
	EXPECT_EQ( back, ZGLViewImage::drawnBack );
	// Uncut: the image is kept and drawn back.
	frame.before = frame.after = [] {};
	frame( view, 1 );
	frame( view, 1 );
	EXPECT_EQ( captured + 1, ZGLViewImage::captured );
	EXPECT_EQ( back + 1, ZGLViewImage::drawnBack );
	// Feedback mode gets the surface's own primitives, not the image.
	FeedbackCounts sent = feedbackCounts( [view] { view->render(); } );
	EXPECT_GT( sent.n, 0 );
	EXPECT_GT( sent.polygons, 10 );
	EXPECT_EQ( 0, sent.pixels );
	EXPECT_EQ( back + 1, ZGLViewImage::drawnBack );
}

// A frame of an unchanged view sends a handful of primitives (the image's
// quad), where its fresh drawing sends the surface's triangles.
TEST_F( ChiscapeDraw, AnUnchangedSurfaceViewSendsFewPrimitives ) {
	refine();
	ZUI3d* view = placedView();
	GLuint query = 0;
	glGenQueries( 1, &query );
	auto primitives = [&]( int images ) {
		ZGLViewImage::enabled = images;
		glClear( GL_COLOR_BUFFER_BIT ); // the same background every time
		glBeginQuery( GL_PRIMITIVES_GENERATED, query );
		view->render();
		glEndQuery( GL_PRIMITIVES_GENERATED );
		ZGLViewImage::enabled = 1;
		GLuint n = 0;
		glGetQueryObjectuiv( query, GL_QUERY_RESULT, &n );
		return (long)n;
	};
	int dim = heightFields[0].dim;
	EXPECT_EQ( 13, dim );
	long fresh = primitives( 0 );
	EXPECT_GE( fresh, 2L * ( dim - 1 ) * ( dim - 1 ) ); // at least the surface's triangles
	EXPECT_GE( primitives( 1 ), fresh );                // the image taken
	EXPECT_LE( primitives( 1 ), 4 );                    // the image drawn back
	glDeleteQueries( 1, &query );
	EXPECT_EQ( GL_NO_ERROR, glGetError() );
}

TEST_F( ChiscapeDraw, EveryCallbackDrawsCleanlyWhileAWorkerAddsFits ) {
	gComputingChiScape = true; // the surfaces show the in-progress picture
	std::mutex m;
	std::condition_variable cv;
	int added = 0;
	std::atomic<bool> stop( false );
	std::thread worker( [&] {
		for ( int i = 0; !stop.load(); i++ ) {
			FitData* f = new FitData( gChiScapeData );
			double x = gChiScapeData.paramByName( "x" )->bestFitValue;
			f->paramByName( "x" )->bestFitValue = x * ( 0.8 + 0.001 * ( i % 400 ) );
			f->chi2 = gChiScapeData.chi2 * 1.1;
			{
				PMutexLock table( gChiScapeData.boundaryLock );
				FitSet* set = gChiScapeData.boundaryFitSetHeld( "x" );
				set->addFit( f );
			}
			{
				PMutexLock table( gChiScapeData.gridLock );
				FitData* g = new FitData( gChiScapeData );
				g->chi2 = gChiScapeData.chi2 * 1.2;
				grid->addFit( g, (float)x, 0.3f );
			}
			gChiScapeData.updateChi2Extremes( gChiScapeData.chi2 * ( 1 + 0.01 * ( i % 7 ) ) );
			std::lock_guard<std::mutex> g( m );
			added++;
			cv.notify_all();
		}
	} );
	for ( int frame = 0; frame < 20; frame++ ) {
		{
			std::unique_lock<std::mutex> g( m );
			cv.wait( g, [&] { return added > frame; } ); // fits keep arriving between frames
		}
		drawAll();
	}
	stop = true;
	worker.join();
	gComputingChiScape = false;
	EXPECT_GE( added, 20 );
}

} // namespace
