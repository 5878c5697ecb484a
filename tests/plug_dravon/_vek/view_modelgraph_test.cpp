// The mechanism state-graph view: box sizes from measured labels, the
// circular and linear layouts with their lines on the standard output (and
// their skip while the parent has no height), snapping, the two arrows of a
// step and where they end, ligands beside their step, the nudge onscreen,
// panning and node drags (a moved box changes the project), the rate drag
// through the value field (its maths, the rate in the system, the
// messages), highlighting of the rate fields, path selection with its
// output, the drag field across a rebuild of the parameter table, positions
// through the project file, and the drawing in a hidden window.
#include "zuifixture.h"

#include "_vek.h"
#include "_vek_project.h"
#include "glwindow.h"
#include "kineticbase.h"
#include "modelpanel.h"
#include "ui_controlpanel.h"
#include "vek_exp.h"
#include "vek_vars.h"
#include "view_modelgraph.h"
#include "zglfont.h"
#include "zmousemsg_glfw.h"
#include "zmsg.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Pure geometry
// ---------------------------------------------------------------------------

TEST( ModelViewGeometry, BoxHalfSizesFromLabelPixels ) {
	// Each case feeds a label width through modelViewBoxHalfSize. The label's half size in model
	// units is c = pixels / 40 / 2. A state's inner half is c + 0.03 when c is above 0.4,
	// otherwise 0.4, and its outer half is inner + 0.15: 40 px gives c = 0.5, inner 0.53, outer
	// 0.68. A ligand's inner half is max(c + 0.03, 0.2) and its outer half is c + 0.18: 10 px
	// gives c = 0.125, inner 0.2, outer 0.305.
	struct Case {
		const char* what;
		float pixels;
		int ligand;
		float inner, outer;
	} cases[] = {
	    { "32 px: c = 0.4 is not above 0.4", 32, 0, 0.4f, 0.55f },
	    { "40 px: c = 0.5", 40, 0, 0.53f, 0.68f },
	    { "no label", 0, 0, 0.4f, 0.55f },
	    { "ligand, 10 px: clamped inner, unclamped outer", 10, 1, 0.2f, 0.305f },
	    { "ligand, 20 px", 20, 1, 0.28f, 0.43f },
	};
	for ( Case& c : cases ) {
		// The 40 is the pixels-per-unit divisor in the formula above; the third argument chooses
		// the ligand rule instead of the state rule.
		ModelViewBoxHalf h = modelViewBoxHalfSize( c.pixels, 40, c.ligand );
		EXPECT_NEAR( c.inner, h.inner, 1e-6 ) << c.what;
		EXPECT_NEAR( c.outer, h.outer, 1e-6 ) << c.what;
	}
}

// The expected radii fit base * (1 + n / 10) with integer division, so the circle grows in steps:
// 9 states give 3, 12 give 3 * 2 = 6, and 25 give 3 * 3 = 9.
TEST( ModelViewGeometry, CircularRadiusGrowsEveryTenStates ) {
	struct Case {
		int n;
		float radius;
	} cases[] = { { 1, 3 }, { 9, 3 }, { 10, 6 }, { 12, 6 }, { 25, 9 } };
	for ( Case& c : cases )
		EXPECT_FLOAT_EQ( c.radius, modelViewCircularRadius( c.n, 3 ) ) << c.n;
}

// ---------------------------------------------------------------------------
// A view over the plot area
// ---------------------------------------------------------------------------

void quietTake( int ) {}
void quiet() {}
void quietFit( FitData& ) {}

// The builders of the control panel: only the mechanism views are real.
ControlPanelBuilders viewBuilders() {
	// Only viewModelCSCreate and viewModelRemove are the real functions, so open() and
	// viewModelRemove() build and tear down the floating mechanism view while every other builder
	// does nothing.
	ControlPanelBuilders b;
	b.chiscapeListCreate = quietTake;
	b.viewDataCreate = quietTake;
	b.viewExperimentsCreate = quiet;
	b.viewModelCSCreate = viewModelCSCreate;
	b.plotsLayout = quiet;
	b.updateModelFitResults = quietFit;
	b.resetDatafit = quietTake;
	b.viewExperimentsRemove = quiet;
	b.viewModelRemove = viewModelRemove;
	b.viewDataRemove = quiet;
	b.chiscapeListRemove = quiet;
	return b;
}

// The system is cleared, filled and compiled under its simulation lock so nothing reads it half
// built. The ASSERT expects a return of 1 for the whole text and ends only this helper when it
// fails. The parameter table is allocated before compile so that rate records exist for the view's
// arrows.
void setMechanism( const char* text ) {
	PMutexLock guard( kSystem.simulationLock );
	kSystem.clear();
	ASSERT_EQ( 1, kSystem.reactionsAddByFullText( text ) ) << text;
	kSystem.allocParameterInfo( nullptr );
	kSystem.compile();
}

// Empties the shared system under the same lock; SetUp and TearDown both call it so no mechanism
// leaks between tests.
void clearSystem() {
	PMutexLock guard( kSystem.simulationLock );
	kSystem.clear();
}

// A chain of n states S0 = S1, S1 = S2, ...; the first step binds L.
std::string chain( int n ) {
	// For n = 3 this builds "S0 + L = S1\nS1 = S2", which is states S0..S2 plus the ligand L. With
	// n = 1 or 2 the loop adds nothing and only the binding step remains.
	std::string text = "S0 + L = S1";
	for ( int i = 1; i + 1 < n; i++ )
		text += "\nS" + std::to_string( i ) + " = S" + std::to_string( i + 1 );
	return text;
}

// A fixture holding a 640 by 480 root with a "pluginPanel" area that stands for the plot area; the
// view opened over it fills the area, so model point (0, 0) sits at local pixel (320, 240).
class ModelView : public ZUITree {
  public:
	ZUI* root = nullptr;
	ZUI* area = nullptr;
	ZUIModelView* view = nullptr;

	// The font search path must be set before any view measures its labels, since box sizes come
	// from measured text. A GL window is required for both measuring and drawing. gPluginPanel
	// points the view's creator at the area made here.
	void SetUp() override {
		ZUITree::SetUp();
		zglFontSetTTFSearchPaths( VEK_CORE_DIR "/" );
		ASSERT_TRUE( testGLWindow() );
		controlPanelBuilders = viewBuilders();
		root = makeRoot( 640, 480 );
		area = make<ZUI>( "pluginPanel", root, "ZUIPanel" );
		area->w = 640, area->h = 480;
		gPluginPanel = area;
		clearSystem();
	}
	// Any exclusive mouse drag is cancelled before the tree is destroyed so that no grab refers to
	// a freed widget. The default builders and the 0.5 view opacity are restored because single
	// tests change them.
	void TearDown() override {
		zMouseMsgCancelExclusiveDrag();
		view = nullptr;
		ZUITree::TearDown();
		gPluginPanel = nullptr;
		controlPanelBuilders = defaultControlPanelBuilders();
		clearSystem();
		Vek_modelViewAlpha = 0.5f;
	}
	// The floating view over the mechanism, shown, filling the plot area.
	void open( const char* mechanism ) {
		if ( mechanism ) setMechanism( mechanism );
		viewModelCSCreate();
		view = dynamic_cast<ZUIModelView*>( ZUI::zuiFindByName( "Vek_ModelViewCS" ) );
		ASSERT_TRUE( view );
		view->putI( "hidden", 0 );
		view->x = 0, view->y = 0, view->w = area->w, view->h = area->h;
		drain();
	}
	// Looks a node up by its graph text form with a linear scan. An unknown name records a test
	// failure and returns null, which the helpers built on it then pass along.
	ZHashTable* node( const char* name ) {
		for ( int i = 0; i < view->modelGraph->nodes.count; i++ )
			if ( std::string( view->modelGraph->toS( view->modelGraph->nodes.items[i] ) ) == name )
				return view->modelGraph->nodes.items[i];
		ADD_FAILURE() << "no node " << name;
		return nullptr;
	}
	int index( const char* name ) { return view->nodeIndexOf( node( name ) ); }
	ZHashTable* edge( const char* a, const char* b ) {
		return view->modelGraph->getEdge( node( a ), node( b ) );
	}
	void place( const char* name, float x, float y ) { view->setNodePos( index( name ), FVec2( x, y ) ); }
	FVec2 pos( const char* name ) { return view->nodePos( index( name ) ); }
	// The view's local pixel of a model point.
	float px( float x ) { return area->w / 2 + view->panX() + x * 40; }
	float py( float y ) { return area->h / 2 + view->panY() + y * 40; }
	// A message with the local mouse position of model point (x, y).
	int at( const char* text, float x, float y ) { return deliverTo( view, text, px( x ), py( y ) ); }
	// The queued messages' text forms, taken out of the queue.
	static Strings taken() {
		Strings out;
		while ( ZHashTable* m = zMsgDequeue() ) {
			out.push_back( zuiMsgText( m ) );
			delete m;
		}
		return out;
	}
	// The midpoint of an arrow's drawn segment, which is where the press tests aim so that they
	// hit the arrow and neither box.
	FVec2 edgeMid( ZHashTable* e ) {
		return FVec2( ( e->getF( "x0" ) + e->getF( "x1" ) ) / 2, ( e->getF( "y0" ) + e->getF( "y1" ) ) / 2 );
	}
};

// Nine states fit the first ring (radius 3) and twelve need the second (radius 6). State k sits at
// angle 1.57 - k * 2π / n, so S0 is at the top and the rest follow clockwise. The layout also
// removes the stored pan, which the two putF calls set first to prove it.
TEST_F( ModelView, CircularLayoutPutsStatesClockwiseFromTheTop ) {
	for ( int n : { 9, 12 } ) {
		SCOPED_TRACE( n );
		open( chain( n ).c_str() );
		kSystem.properties.putF( "stateTransX", 17 );
		kSystem.properties.putF( "stateTransY", -4 );
		testing::internal::CaptureStdout();
		view->layoutCircular();
		EXPECT_EQ( "layoutCircular...\n", testing::internal::GetCapturedStdout() );
		EXPECT_FALSE( kSystem.properties.has( "stateTransX" ) );
		EXPECT_FALSE( kSystem.properties.has( "stateTransY" ) );
		double radius = n == 9 ? 3 : 6;
		for ( int k = 0; k < n; k++ ) {
			std::string name = "S" + std::to_string( k );
			double a = 1.57 - k * 6.28 / n;
			EXPECT_NEAR( radius * cos( a ), pos( name.c_str() ).x, 1e-4 ) << name;
			EXPECT_NEAR( radius * sin( a ), pos( name.c_str() ).y, 1e-4 ) << name;
		}
		// The ligand sits beside its step, not on the circle.
		FVec2 l = pos( "L" );
		// The ligand's distance from the centre differs from the radius by more than 0.1, so the
		// layout placed it off the ring.
		EXPECT_GT( fabs( hypot( l.x, l.y ) - radius ), 0.1 );
		viewModelRemove();
	}
}

// Three states are spaced 3 units apart and centred on x = 0, giving A at -3, B at 0 and C at 3,
// all on y = 0; the stored pan is cleared here as well.
TEST_F( ModelView, LinearLayoutCentresTheStatesOnALine ) {
	open( "A = B\nB = C" );
	kSystem.properties.putF( "stateTransX", 5 );
	testing::internal::CaptureStdout();
	view->layoutLinear();
	EXPECT_EQ( "layoutLinear...\n", testing::internal::GetCapturedStdout() );
	EXPECT_FALSE( kSystem.properties.has( "stateTransX" ) );
	const char* names[] = { "A", "B", "C" };
	for ( int k = 0; k < 3; k++ ) {
		EXPECT_FLOAT_EQ( ( k - 1 ) * 3.0f, pos( names[k] ).x );
		EXPECT_FLOAT_EQ( 0, pos( names[k] ).y );
	}
}

// With the parent's height at 0, both layouts print a skip line with the node count and the
// parent's height, and they leave the positions as they were: S1 stays at (1.5, -2). The count of
// 4 for "S0 + L = S1" includes S0, S1, L and the step's edge node. With no mechanism, a parent
// that has height is still skipped with 0 nodes.
TEST_F( ModelView, LayoutsWaitForAParentWithHeight ) {
	struct Case {
		const char* what;
		const char* mechanism;
		float parentH;
		bool linear;
		std::string out;
	} cases[] = {
	    { "circular, no height", "S0 + L = S1", 0, false,
	      "layoutCircular...\n  skipped nodes:4 parenth:0\n" },
	    { "linear, no height", "S0 + L = S1", 0, true, "layoutLinear...\n  skipped nodes:4 parenth:0\n" },
	    { "circular, no mechanism", nullptr, 480, false,
	      "layoutCircular...\n  skipped nodes:0 parenth:480\n" },
	};
	for ( Case& c : cases ) {
		SCOPED_TRACE( c.what );
		clearSystem();
		open( c.mechanism );
		// The height is changed after open() so that only the parent's height is 0 and the view
		// keeps its size; it is set back to 480 at the end of each case.
		area->h = c.parentH;
		if ( c.mechanism ) place( "S1", 1.5f, -2 );
		testing::internal::CaptureStdout();
		if ( c.linear )
			view->layoutLinear();
		else
			view->layoutCircular();
		EXPECT_EQ( c.out, testing::internal::GetCapturedStdout() );
		if ( c.mechanism ) {
			EXPECT_FLOAT_EQ( 1.5f, pos( "S1" ).x );
			EXPECT_FLOAT_EQ( -2, pos( "S1" ).y );
		}
		area->h = 480;
		viewModelRemove();
	}
}

// Each non-edge node stores the measured width and height of its label, taken from "basename" when
// present and from "name" otherwise, in verdana14 for ligands and verdana15 for states. Its half
// sizes follow the rule checked in BoxHalfSizesFromLabelPixels. Edge nodes get no box.
TEST_F( ModelView, BoxesFollowTheMeasuredLabels ) {
	open( "E + S = ESCOMPLEXNAME\nESCOMPLEXNAME = E + P" );
	int checked = 0;
	for ( int i = 0; i < view->modelGraph->nodes.count; i++ ) {
		ZHashTable* n = view->modelGraph->nodes.items[i];
		if ( n->getI( "edgeNode", 0 ) ) {
			EXPECT_FALSE( n->has( "w2_world_inner" ) );
			continue;
		}
		int ligand = n->getI( "ligand", 0 );
		const char* label = n->getS( "basename", nullptr ) ? n->getS( "basename" ) : n->getS( "name" );
		float w = 0, h = 0, d = 0;
		zglFontGetDim( label, w, h, d, ligand ? "verdana14" : "verdana15" );
		ASSERT_GT( w, 0 ) << label;
		EXPECT_FLOAT_EQ( w, n->getF( "w" ) ) << label;
		EXPECT_FLOAT_EQ( h, n->getF( "h" ) ) << label;
		for ( int axis = 0; axis < 2; axis++ ) {
			// axis 0 uses the width and axis 1 the height, each turned into a half size in model
			// units.
			float c = ( axis ? h : w ) / 40 / 2;
			float inner = ligand ? std::max( c + 0.03f, 0.2f ) : ( c > 0.4f ? c + 0.03f : 0.4f );
			float outer = ligand ? c + 0.18f : inner + 0.15f;
			EXPECT_NEAR( inner, n->getF( axis ? "h2_world_inner" : "w2_world_inner" ), 1e-6 ) << label;
			EXPECT_NEAR( outer, n->getF( axis ? "h2_world" : "w2_world" ), 1e-6 ) << label;
		}
		checked++;
	}
	EXPECT_EQ( 5, checked ); // E, S, ESCOMPLEXNAME and the ligands E and P
	// The long name is wider than the minimum box; the short one is not.
	EXPECT_GT( node( "ESCOMPLEXNAME" )->getF( "w2_world_inner" ), 0.6f );
	EXPECT_FLOAT_EQ( 0.4f, node( "E" )->getF( "w2_world_inner" ) );
}

// B is pressed at its own centre (3, 3) and dragged. Each coordinate that lands strictly less than
// 0.5 from A's (0, 0) snaps onto it: 0.3 and -0.49 snap but 0.5 does not. A move marks the view
// dirty, and the release resets "moving-state" to -1.
TEST_F( ModelView, DraggedBoxSnapsWithinHalfAUnitOfANeighbour ) {
	open( "A = B" );
	struct Case {
		const char* what;
		float x, y;
		float ex, ey;
	} cases[] = {
	    { "0.3 right of the neighbour's x snaps onto it", 0.3f, 2, 0, 2 },
	    { "0.5 right does not snap", 0.5f, 2, 0.5f, 2 },
	    { "0.49 left snaps", -0.49f, 3, 0, 3 },
	    { "near in y snaps y", 2, 0.2f, 2, 0 },
	    { "near in both snaps both", 0.1f, -0.1f, 0, 0 },
	    { "far in both stays", 1.25f, -3, 1.25f, -3 },
	};
	for ( Case& c : cases ) {
		place( "A", 0, 0 );
		place( "B", 3, 3 );
		// The edges are laid out again after placing the boxes, so the press is tested against
		// current geometry.
		view->layoutEdgesAndLigands();
		ASSERT_EQ( 1, at( "type=ZUIMouseClickOn dir=D which=L", 3, 3 ) ) << c.what;
		EXPECT_EQ( index( "B" ), view->getI( "moving-state" ) );
		EXPECT_EQ( 1, at( "type=ZUIExclusiveMouseDrag l=1", c.x, c.y ) ) << c.what;
		EXPECT_NEAR( c.ex, pos( "B" ).x, 1e-5 ) << c.what;
		EXPECT_NEAR( c.ey, pos( "B" ).y, 1e-5 ) << c.what;
		EXPECT_EQ( 1, view->getI( "dirty" ) );
		EXPECT_EQ( 1, deliverTo( view, "type=ZUIMouseReleaseDrag" ) );
		EXPECT_EQ( -1, view->getI( "moving-state" ) );
	}
	// A left press on empty space moves nothing.
	EXPECT_EQ( 0, at( "type=ZUIMouseClickOn dir=D which=L", -5, -5 ) );
	EXPECT_EQ( -1, view->getI( "moving-state" ) );
}

// Where the user puts a box is saved with the project: a move changes the
// project (New then asks), a press that moves nothing or a pan (the view
// only) does not.
TEST_F( ModelView, AMovedBoxChangesTheProjectAPanDoesNot ) {
	open( "A = B" );
	struct Case {
		const char* what;
		const char* press; // the press on B
		const char* drag;  // the drag to (1, -2), or null
		int changed;
	} cases[] = {
	    { "a box dragged", "which=L", "l=1", 1 },
	    { "a box pressed and let go", "which=L", nullptr, 0 },
	    { "a pan from a box", "which=R", "l=0", 0 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		// The pan is reset in each case because a right drag changes it and the target (1, -2) is
		// computed through px and py.
		kSystem.properties.putF( "stateTransX", 0 );
		kSystem.properties.putF( "stateTransY", 0 );
		place( "A", 0, 0 );
		place( "B", 3, 3 );
		view->layoutEdgesAndLigands();
		projectMarkUnchanged();
		zMsgDispatch( 0 ); // the settling after a save ends
		zMsgDispatch( 0 );
		ASSERT_EQ( 0, projectChanged() );
		EXPECT_EQ( 1, at( ( std::string( "type=ZUIMouseClickOn dir=D " ) + c.press ).c_str(), 3, 3 ) );
		if ( c.drag ) at( ( std::string( "type=ZUIExclusiveMouseDrag " ) + c.drag ).c_str(), 1, -2 );
		EXPECT_EQ( 1, deliverTo( view, "type=ZUIMouseReleaseDrag" ) );
		EXPECT_EQ( c.changed, projectChanged() );
	}
}

// With A at (-2, 0) and B at (2, 0), each arrow is shifted 0.07 to its own left: A->B lies at y =
// 0.07 and B->A at y = -0.07. Each runs from the edge of its source's outer box to the edge of its
// target's. The arrowhead point is 0.21 back from the end and 0.21 off the centre line. The rate
// label sits 0.56 from the A end and a further 0.35 outward.
TEST_F( ModelView, TheTwoArrowsOfAStepRunParallelAndEndOnTheBoxes ) {
	open( "A = B" );
	place( "A", -2, 0 );
	place( "B", 2, 0 );
	view->layoutEdgesAndLigands();
	ZHashTable* ab = edge( "A", "B" );
	ZHashTable* ba = edge( "B", "A" );
	float wA = node( "A" )->getF( "w2_world" ), wB = node( "B" )->getF( "w2_world" );
	struct Row {
		const char* key;
		ZHashTable* e;
		float expected;
	} rows[] = {
	    // A -> B runs 0.07 above the line of centres, B -> A 0.07 below.
	    { "x0", ab, -2 + wA },
	    { "y0", ab, 0.07f },
	    { "x1", ab, 2 - wB },
	    { "y1", ab, 0.07f },
	    { "x_arrow", ab, 2 - wB - 0.21f },
	    { "y_arrow", ab, 0.21f },
	    { "x_rate", ab, -2 + wA + 0.56f }, // forward: from the start
	    { "y_rate", ab, 0.07f + 0.35f },
	    { "x0", ba, 2 - wB },
	    { "y0", ba, -0.07f },
	    { "x1", ba, -2 + wA },
	    { "y1", ba, -0.07f },
	    { "x_arrow", ba, -2 + wA + 0.21f },
	    { "y_arrow", ba, -0.21f },
	    { "x_rate", ba, -2 + wA + 0.56f }, // reverse: from the end
	    { "y_rate", ba, -0.07f - 0.35f },
	};
	for ( Row& r : rows )
		EXPECT_NEAR( r.expected, r.e->getF( r.key ), 1e-5 ) << r.key << ( r.e == ab ? " A->B" : " B->A" );
	EXPECT_NEAR( 0.14f, ab->getF( "y0" ) - ba->getF( "y1" ), 1e-6 );

	// On a slant each arrow still ends on its target's outer box.
	place( "A", 0, 0 );
	place( "B", 3, 4 );
	view->layoutEdgesAndLigands();
	float hB = node( "B" )->getF( "h2_world" ), hA = node( "A" )->getF( "h2_world" );
	// The direction from A to B is (3, 4) / 5 = (0.6, 0.8), and the 0.07 shift to its left is
	// (-0.8, 0.6) * 0.07. Removing that shift and B's centre gives the end relative to B, where
	// max(|ex| / wB, |ey| / hB) = 1 means the point lies on B's outer rectangle.
	FVec2 o( -0.07f * 0.8f, 0.07f * 0.6f );
	float ex = ab->getF( "x1" ) - o.x - 3, ey = ab->getF( "y1" ) - o.y - 4;
	EXPECT_NEAR( 1, std::max( fabsf( ex ) / wB, fabsf( ey ) / hB ), 1e-4 );
	float sx = ab->getF( "x0" ) - o.x, sy = ab->getF( "y0" ) - o.y;
	EXPECT_NEAR( 1, std::max( fabsf( sx ) / wA, fabsf( sy ) / hA ), 1e-4 );
	// The end lies on the line of centres (shifted by the offset).
	EXPECT_NEAR( ex / 3, ey / 4, 1e-4 );
	// B->A starts near B at the mirror offset, so the two arrow ends at B are 2 * 0.07 = 0.14
	// apart.
	float dx = ba->getF( "x0" ) - ab->getF( "x1" ), dy = ba->getF( "y0" ) - ab->getF( "y1" );
	EXPECT_NEAR( 0.14f, hypotf( dx, dy ), 1e-4 );
}

// update() recomputes the edges only for a view that is dirty and shown. A view hidden while dirty
// keeps the old ends, and the recompute happens when it is shown again, which also clears "dirty".
TEST_F( ModelView, ArrowsFollowAMovedBoxBeforeTheNextDrawingOnceShown ) {
	open( "A = B" );
	place( "A", -2, 0 );
	place( "B", 2, 0 );
	view->update();
	ZHashTable* ab = edge( "A", "B" );
	float x1 = ab->getF( "x1" );
	// Another view moved B (the positions are shared): every view is marked.
	place( "B", 4, 0 );
	// markAllDirty is static and flags every view, because the node positions are shared between
	// them.
	ZUIModelView::markAllDirty();
	view->putI( "hidden", 1 );
	view->update();
	EXPECT_FLOAT_EQ( x1, ab->getF( "x1" ) ) << "a hidden view waits";
	view->putI( "hidden", 0 );
	view->update();
	EXPECT_FLOAT_EQ( x1 + 2, ab->getF( "x1" ) );
	EXPECT_EQ( 0, view->getI( "dirty" ) );
}

// A step with a ligand has an edge node. Its midpoint lies on the offset line at y = 0.07, the
// ligand's anchor is six offsets further out at 0.07 + 0.42 = 0.49, and the ligand L is placed
// there with the midpoint's x.
TEST_F( ModelView, ALigandSitsBesideItsStep ) {
	open( "A + L = B" );
	place( "A", -2, 0 );
	place( "B", 2, 0 );
	view->layoutEdgesAndLigands();
	ZHashTable* ab = edge( "A", "B" );
	ASSERT_EQ( 1, ab->getI( "edgeNode" ) );
	float midX = ( ab->getF( "x0" ) + ab->getF( "x1" ) ) / 2;
	EXPECT_NEAR( midX, ab->getF( "x_mid" ), 1e-6 );
	EXPECT_NEAR( 0.07f, ab->getF( "y_mid" ), 1e-6 );
	EXPECT_NEAR( 0.07f + 6 * 0.07f, ab->getF( "y_ligand" ), 1e-6 );
	EXPECT_NEAR( midX, pos( "L" ).x, 1e-6 );
	EXPECT_NEAR( 0.49f, pos( "L" ).y, 1e-6 );
	// The edge node takes the midpoint.
	int en = view->nodeIndexOf( ab );
	ASSERT_GE( en, 0 );
	EXPECT_NEAR( 0.07f, view->nodePos( en ).y, 1e-6 );
}

// A nudge pans so that the outermost centre ends 50 pixels inside the edge it crossed, and a graph
// already inside keeps a zero pan. Above: y = 8 lies at 240 + 320 = 560 > 480, and a pan of -130
// brings it to 430. Below: y = -8 lies at -80, and a pan of +130 brings it to 50.
TEST_F( ModelView, NudgeBringsOutlyingStatesFiftyPixelsInside ) {
	struct Case {
		const char* what;
		float ax, ay, bx, by;
		float tx, ty; // the pan afterwards
	} cases[] = {
	    // Rightmost centre at 320 + 12 * 40 = 800 > 640: it ends at 590.
	    { "beyond the right edge", 10, 0, 12, 0, -210, 0 },
	    // Leftmost centre at 320 - 400 = -80: it ends at 50.
	    { "beyond the left edge", -10, 0, 0, 0, 130, 0 },
	    { "above the top", 0, 7, 0, 8, 0, -130 },
	    { "below the bottom", 0, -8, 0, 0, 0, 130 },
	    { "inside", -1, -1, 1, 1, 0, 0 },
	};
	open( "A = B" );
	for ( Case& c : cases ) {
		// putS with nullptr removes the stored pan, so every case starts from a pan of 0.
		kSystem.properties.putS( "stateTransX", nullptr );
		kSystem.properties.putS( "stateTransY", nullptr );
		place( "A", c.ax, c.ay );
		place( "B", c.bx, c.by );
		EXPECT_EQ( 1, deliverTo( view, "type=ZUIModelView_NudgeOnscreen" ) );
		EXPECT_FLOAT_EQ( c.tx, view->panX() ) << c.what;
		EXPECT_FLOAT_EQ( c.ty, view->panY() ) << c.what;
	}
	// The first case's rightmost centre ends 50 pixels inside the right edge.
	place( "A", 10, 0 );
	place( "B", 12, 0 );
	kSystem.properties.putS( "stateTransX", nullptr );
	view->layoutNudgeOnscreen();
	EXPECT_FLOAT_EQ( 640 - 50, px( 12 ) );
}

// A right or middle press pans only when it lands on a box or an arrow. The pan then follows the
// mouse: from a stored (10, 20), a drag of (+30, -20) gives (40, 0). A right press on empty space
// returns 0 and takes no exclusive drag.
TEST_F( ModelView, RightDragPansOnlyFromABoxOrAnArrow ) {
	open( "A = B" );
	place( "A", -2, 0 );
	place( "B", 2, 0 );
	view->layoutEdgesAndLigands();
	FVec2 mid = edgeMid( edge( "A", "B" ) );
	struct Case {
		const char* what;
		const char* which;
		float x, y;
		bool pans;
	} cases[] = {
	    { "right on empty space", "R", 0, 3, false },
	    { "right on a box", "R", -2, 0, true },
	    { "middle on a box", "M", 2, 0, true },
	    { "right on an arrow", "R", mid.x, mid.y, true },
	};
	for ( Case& c : cases ) {
		kSystem.properties.putF( "stateTransX", 10 );
		kSystem.properties.putF( "stateTransY", 20 );
		std::string press = std::string( "type=ZUIMouseClickOn dir=D which=" ) + c.which;
		// The press points are computed before the drag, while the pan is still (10, 20), and the
		// drag is given relative to them.
		float lx = px( c.x ), ly = py( c.y );
		EXPECT_EQ( c.pans ? 1 : 0, deliverTo( view, press.c_str(), lx, ly ) ) << c.what;
		EXPECT_EQ( c.pans ? 1 : 0, view->getI( "mouseExclusiveDrag" ) ) << c.what;
		if ( !c.pans ) continue;
		EXPECT_EQ( 1, deliverTo( view, "type=ZUIExclusiveMouseDrag l=0", lx + 30, ly - 20 ) );
		EXPECT_FLOAT_EQ( 40, view->panX() ) << c.what;
		EXPECT_FLOAT_EQ( 0, view->panY() ) << c.what;
		EXPECT_EQ( 1, deliverTo( view, "type=ZUIMouseReleaseDrag" ) );
		EXPECT_EQ( 0, view->getI( "mouseExclusiveDrag" ) );
	}
	// Pans do not move the boxes.
	EXPECT_FLOAT_EQ( -2, pos( "A" ).x );
}

// A left press on an arrow starts a value field attached to the view in both normal and
// path-select mode. The field's valPtr is the rate record of the arrow's reaction: B->A is
// reaction 1. Its change message carries twiddle=1, and its completion message both completes the
// edit and sends the stop message back to this view.
TEST_F( ModelView, LeftPressOnAnArrowStartsTheRateDragInEitherMode ) {
	open( "A = B" );
	place( "A", -2, 0 );
	place( "B", 2, 0 );
	view->layoutEdgesAndLigands();
	for ( int mode : { 0, 1 } ) {
		SCOPED_TRACE( mode );
		deliverTo( view, mode ? "type=ZUIModelView_PathSelect val=1" : "type=ZUIModelView_PathSelect val=0" );
		EXPECT_EQ( mode, view->pathSelectMode );
		ZHashTable* ba = edge( "B", "A" );
		FVec2 mid = edgeMid( ba );
		EXPECT_EQ( 1, at( "type=ZUIMouseClickOn dir=D which=L", mid.x, mid.y ) );
		ZUI* field = view->activeDragField();
		ASSERT_TRUE( field );
		EXPECT_EQ( view, field->parent );
		EXPECT_EQ( (void*)&kSystem.paramInfo.items[1].value, field->getp( "valPtr" ) );
		EXPECT_STREQ( "type=Vek_RateValueEdit which=1 twiddle=1", field->getS( "sendMsgOnVarChanging" ) );
		EXPECT_EQ( "type=Vek_RateValueEdit which=1 twiddleComplete=1; type=ZUIModelView_StopDragValueAdjust "
		           "toZUI=Vek_ModelViewCS",
		           std::string( field->getS( "sendMsgOnEditComplete" ) ) );
		EXPECT_EQ( 1, field->getI( "dragging" ) );
		// In path mode a press on an arrow selects no state, so the free-energy path stays empty.
		EXPECT_EQ( 0, view->freeEnergyGraph->nodes.count );
		Strings sent = taken();
		// The press also brings the model edit panel forward by sending this message exactly once.
		EXPECT_EQ( 1, std::count( sent.begin(), sent.end(),
		                          "type=Vek_ZuiControlPanelTop zui=modelEditContainerPanel" ) );
		// The field's own stop message ends it.
		EXPECT_EQ( 1, deliverTo( view, "type=ZUIModelView_StopDragValueAdjust" ) );
		EXPECT_EQ( nullptr, view->activeDragField() );
		EXPECT_EQ( nullptr, field->parent );
		EXPECT_EQ( nullptr, field->getp( "valPtr" ) );
		EXPECT_EQ( 1, field->getI( "disabled" ) );
	}
}

// viewModelRemove destroys the field along with its view whether the field is still attached (mid
// drag) or already detached by the stop message; neither name can be found afterwards.
TEST_F( ModelView, TheDragFieldGoesWithItsViewAttachedOrNot ) {
	for ( bool stopped : { false, true } ) {
		SCOPED_TRACE( stopped );
		open( "A = B" );
		place( "A", -2, 0 );
		place( "B", 2, 0 );
		view->layoutEdgesAndLigands();
		FVec2 mid = edgeMid( edge( "A", "B" ) );
		at( "type=ZUIMouseClickOn dir=D which=L", mid.x, mid.y );
		ZUI* field = view->activeDragField();
		ASSERT_TRUE( field );
		std::string name = field->name;
		if ( stopped ) deliverTo( view, "type=ZUIModelView_StopDragValueAdjust" );
		viewModelRemove();
		EXPECT_EQ( nullptr, ZUI::zuiFindByName( name.c_str() ) );
		EXPECT_EQ( nullptr, ZUI::zuiFindByName( "Vek_ModelViewCS" ) );
		drain();
	}
}

// Vek_ModelLayoutDefault runs the circular layout even on a hidden view. A, the first of three
// states, goes back to the top of the radius-3 ring and loses its position at (9, 9).
TEST_F( ModelView, VekModelLayoutDefaultReachesHiddenViews ) {
	open( "A = B\nB = C" );
	view->putI( "hidden", 1 );
	place( "A", 9, 9 );
	testing::internal::CaptureStdout();
	ZHashTable* m = new ZHashTable;
	m->putEncoded( "type=Vek_ModelLayoutDefault" );
	zMsgDispatchNow( m );
	EXPECT_EQ( "layoutCircular...\n", testing::internal::GetCapturedStdout() );
	EXPECT_NEAR( 3 * cos( 1.57 ), pos( "A" ).x, 1e-5 );
	EXPECT_NEAR( 3 * sin( 1.57 ), pos( "A" ).y, 1e-5 );
}

// Showing the mechanism ("Show mechanism", the model section's group) leaves
// the floating view hidden: over a plot filling the plot area (a black
// panel), the window's pixels where a state's box would lie stay the plot's
// black; the view itself, shown, would put the box's grey there.
TEST_F( ModelView, ShowingTheMechanismDrawsNoGraphOverThePlots ) {
	ZUI* plot = make<ZUI>( "Vek_ExperimentPlotPanel0", area, "ZUIPanel" );
	plot->putS( "panelColor", "0x000000ff" );
	plot->x = 0, plot->y = 0, plot->w = area->w, plot->h = area->h;
	open( "A = B" );
	view->putI( "hidden", 1 );
	ZUI::orderAbove( view, plot );
	place( "A", -2, 0 );
	place( "B", 2, 0 );
	view->layoutEdgesAndLigands();
	ZHashTable* show = new ZHashTable;
	show->putEncoded( "type=ZUIShow toZUIGroup=visualizeModelGroup" );
	zMsgDispatchNow( show );
	drain();
	// The view must still be hidden after the group is shown; the streamed text is only printed on
	// failure.
	EXPECT_EQ( 1, view->hidden ) << "the mechanism's group shows the floating view";
	glViewport( 0, 0, 640, 480 );
	glMatrixMode( GL_PROJECTION );
	glLoadIdentity();
	glOrtho( 0, 640, 0, 480, -1, 1 );
	glMatrixMode( GL_MODELVIEW );
	glLoadIdentity();
	// The clear colour is neither black nor box grey, so a probe that reads black proves the plot
	// covered the window there.
	auto boxCentre = [&]() {
		glClearColor( 0.2f, 0.4f, 0.6f, 1 );
		glClear( GL_COLOR_BUFFER_BIT );
		ZUI::zuiRenderTree( nullptr );
		glFinish();
		return probe( (int)px( -2 ), (int)py( 0 ) );
	};
	Pixel p = boxCentre();
	EXPECT_EQ( 0, p.r + p.g + p.b ) << "the plot's black, not a box: " << p.r << " " << p.g << " " << p.b;
	// The probe sees a box when the view draws (a half-opaque white over
	// the black).
	view->putI( "hidden", 0 );
	p = boxCentre();
	// Unhidden, the view draws its half-opaque box over the black, which lifts green well above
	// 60.
	EXPECT_GT( p.g, 60 );
}

// With no mechanism the view has no nodes. Update, a press and even a hide aimed at it are all
// left unhandled: each returns 0 and the view stays shown.
TEST_F( ModelView, AnEmptyGraphIgnoresEveryMessage ) {
	open( nullptr );
	EXPECT_EQ( 0, view->nodeCount() );
	EXPECT_EQ( 0, deliverTo( view, "type=ZUIModelView_Update" ) );
	EXPECT_EQ( 0, deliverTo( view, "type=ZUIMouseClickOn dir=D which=L", 320, 240 ) );
	deliverTo( view, "type=ZUIHide toZUI=Vek_ModelViewCS" );
	EXPECT_EQ( 0, view->hidden );
}

// An edge whose value in the edge table is null breaks the rule that every edge between two nodes
// has a table. Laying out then dies with a message containing "edge".
TEST_F( ModelView, AMissingEdgeTableIsABrokenInvariant ) {
	open( "A = B" );
	ZHashTable* a = node( "A" );
	ZHashTable* b = node( "B" );
	auto breakAndLayOut = [&]() {
		// The edge table is keyed by the raw bytes of the two node pointers, so this overwrites
		// the real A->B entry with null.
		ZHashTable* key[2] = { a, b };
		view->modelGraph->edges.bputP( key, sizeof( key ), nullptr, 0, 1 );
		view->layoutEdgesAndLigands();
	};
	EXPECT_DEATH( breakAndLayOut(), "edge" );
}

// ---------------------------------------------------------------------------
// Path selection
// ---------------------------------------------------------------------------

class PathSelect : public ModelView {
  public:
	// Clicks at the state's current centre with a left press and returns whatever the path
	// selection printed.
	std::string click( const char* name ) {
		FVec2 p = pos( name );
		testing::internal::CaptureStdout();
		at( "type=ZUIMouseClickOn dir=D which=L", p.x, p.y );
		return testing::internal::GetCapturedStdout();
	}
	// The free-energy graph's nodes in the order they were added, by name.
	Strings selected() {
		Strings out;
		for ( int i = 0; i < view->freeEnergyGraph->nodes.count; i++ )
			out.push_back( view->freeEnergyGraph->toS( view->freeEnergyGraph->nodes.items[i] ) );
		return out;
	}
	Strings linked( const char* name ) {
		Strings out;
		VekNodeList* list = view->freeEnergyGraph->getAdjacency( node( name ) );
		for ( int i = 0; list && i < list->count; i++ )
			out.push_back( view->freeEnergyGraph->toS( list->items[i] ) );
		return out;
	}
	// Places the states 3 units apart from x = -3, lays out the edges for hit testing and turns
	// path-select mode on.
	void lineUp( const std::vector<const char*>& names ) {
		for ( size_t k = 0; k < names.size(); k++ )
			place( names[k], ( (float)k - 1 ) * 3, 0 );
		view->layoutEdgesAndLigands();
		deliverTo( view, "type=ZUIModelView_PathSelect val=1" );
	}
};

// The first click adds a lone state. Clicking a farther state prints the shortest route and adds
// every state on it, linking neighbours both ways: X-Y-Z leaves Y linked to X and Z. The
// free-energy graph holds the model graph's own node pointers, not copies.
TEST_F( PathSelect, AFurtherStateAddsTheShortestRoute ) {
	open( "X = Y\nY = Z" );
	lineUp( { "X", "Y", "Z" } );
	EXPECT_EQ( "Added X to freeEnergyGraph\n", click( "X" ) );
	EXPECT_EQ( ( Strings{ "X" } ), selected() );
	EXPECT_EQ( "Path to new node:\nX Y Z \n", click( "Z" ) );
	EXPECT_EQ( ( Strings{ "X", "Y", "Z" } ), selected() );
	EXPECT_EQ( ( Strings{ "Y" } ), linked( "X" ) );
	EXPECT_EQ( ( Strings{ "X", "Z" } ), linked( "Y" ) );
	EXPECT_EQ( ( Strings{ "Y" } ), linked( "Z" ) );
	// The nodes are the model graph's own.
	EXPECT_EQ( node( "Y" ), view->freeEnergyGraph->nodes.items[1] );
}

// Clicking a selected state removes it and prints nothing. States that no longer connect to the
// first selected state are dropped as well. Removing the first leaves Y-Z, with Y as the new
// first.
TEST_F( PathSelect, RemovingAStateDropsWhatNoLongerConnectsToTheFirst ) {
	struct Case {
		const char* what;
		const char* removed;
		Strings left;
	} cases[] = {
	    { "the middle: Z is cut off from X", "Y", { "X" } },
	    { "the first: Y-Z stay, joined to the new first Y", "X", { "Y", "Z" } },
	    { "the last", "Z", { "X", "Y" } },
	};
	for ( Case& c : cases ) {
		SCOPED_TRACE( c.what );
		open( "X = Y\nY = Z" );
		lineUp( { "X", "Y", "Z" } );
		click( "X" );
		click( "Z" );
		EXPECT_EQ( "", click( c.removed ) );
		EXPECT_EQ( c.left, selected() );
		EXPECT_TRUE( linked( c.removed ).empty() );
		viewModelRemove();
	}
	open( "X = Y\nY = Z" );
	lineUp( { "X", "Y", "Z" } );
	click( "X" );
	click( "Z" );
	// Clicking X a third time, after the route X-Y-Z was selected, removes it, and only Y's link
	// to Z remains.
	click( "X" );
	EXPECT_EQ( ( Strings{ "Z" } ), linked( "Y" ) );
}

// A-B-D and A-C-D are equally short, and the route goes through B, the state that comes before C
// in the mechanism text.
TEST_F( PathSelect, EqualRoutesGoThroughTheStateListedFirst ) {
	open( "A = B\nA = C\nB = D\nC = D" );
	place( "A", -3, 0 );
	place( "B", 0, 2 );
	place( "C", 0, -2 );
	place( "D", 3, 0 );
	view->layoutEdgesAndLigands();
	deliverTo( view, "type=ZUIModelView_PathSelect val=1" );
	click( "A" );
	EXPECT_EQ( "Path to new node:\nA B D \n", click( "D" ) );
	EXPECT_EQ( ( Strings{ "A", "B", "D" } ), selected() );
}

// V has no route from X, so clicking it prints nothing and selects nothing, and a click on empty
// space does nothing either. After that, val=2 turns path mode off, and a left click on a box
// starts a move again.
TEST_F( PathSelect, ClicksOnNothingOrOnAnUnconnectedStateChangeNothing ) {
	open( "X = Y\nU = V" );
	lineUp( { "X", "Y", "U" } );
	place( "V", 0, 3 );
	view->layoutEdgesAndLigands();
	click( "X" );
	EXPECT_EQ( "", click( "V" ) );
	testing::internal::CaptureStdout();
	at( "type=ZUIMouseClickOn dir=D which=L", 0, -4 );
	EXPECT_EQ( "", testing::internal::GetCapturedStdout() );
	EXPECT_EQ( ( Strings{ "X" } ), selected() );
	// Out of path mode a left click on a box drags it.
	deliverTo( view, "type=ZUIModelView_PathSelect val=2" );
	EXPECT_EQ( 0, view->pathSelectMode );
	click( "Y" );
	EXPECT_EQ( index( "Y" ), view->getI( "moving-state" ) );
	deliverTo( view, "type=ZUIMouseReleaseDrag" );
}

// ---------------------------------------------------------------------------
// Positions in the project file
// ---------------------------------------------------------------------------

TEST_F( ModelView, PositionsGoThroughTheProjectFileAndNonFiniteOnesReadAsAbsent ) {
	open( "A = B\nB = C" );
	view->layoutCircular();
	kSystem.properties.putF( "stateTransX", 12.5f );
	kSystem.properties.putF( "stateTransY", -7 );
	FVec2 b = pos( "B" );
	// mkdir's result is not checked, so a directory left from an earlier run is reused.
	mkdir( "modelgraph", 0700 );
	ASSERT_EQ( 1, modelSave( "modelgraph/positions.mec" ) );
	viewModelRemove();
	clearSystem();
	ASSERT_TRUE( modelLoad( "modelgraph/positions.mec" ) );
	// open(nullptr) keeps the mechanism modelLoad brought back instead of setting a new one.
	open( nullptr );
	EXPECT_FLOAT_EQ( b.x, pos( "B" ).x );
	EXPECT_FLOAT_EQ( b.y, pos( "B" ).y );
	EXPECT_FLOAT_EQ( 12.5f, view->panX() );
	EXPECT_FLOAT_EQ( -7, view->panY() );

	struct Case {
		const char* key;
		float value;
		bool kept;
	} cases[] = {
	    { "state0-x", NAN, false },  { "state1-y", INFINITY, false }, { "stateTransX", -INFINITY, false },
	    { "state2-x", 4.25f, true }, { "stateTransY", 3, true },
	};
	for ( Case& c : cases )
		kSystem.properties.putF( c.key, c.value );
	ASSERT_EQ( 1, modelSave( "modelgraph/nonfinite.mec" ) );
	viewModelRemove();
	clearSystem();
	ASSERT_TRUE( modelLoad( "modelgraph/nonfinite.mec" ) );
	for ( Case& c : cases )
		EXPECT_EQ( c.kept, (bool)kSystem.properties.has( c.key ) ) << c.key;
	open( nullptr );
	// state0-x was NaN and dropped, so node 0 reads 0; state2-x kept 4.25; the infinite
	// stateTransX was dropped, so the pan reads 0.
	EXPECT_FLOAT_EQ( 0, view->nodePos( 0 ).x );
	EXPECT_FLOAT_EQ( 4.25f, view->nodePos( 2 ).x );
	EXPECT_FLOAT_EQ( 0, view->panX() );
	// Read straight from the table, a value that is not finite is absent too.
	kSystem.properties.putF( "state1-x", NAN );
	EXPECT_FLOAT_EQ( 0, view->nodePos( 1 ).x );
}

// ---------------------------------------------------------------------------
// Drawing in a hidden window
// ---------------------------------------------------------------------------

struct Depths {
	GLint attrib, model, proj;
};
Depths depths() {
	Depths d;
	glGetIntegerv( GL_ATTRIB_STACK_DEPTH, &d.attrib );
	glGetIntegerv( GL_MODELVIEW_STACK_DEPTH, &d.model );
	glGetIntegerv( GL_PROJECTION_STACK_DEPTH, &d.proj );
	return d;
}

// Draws a mechanism that exercises the main render paths: a cycle, a ligand, fit-group marks
// (parameters 0 and 2 in group 3), a moused arrow and one selected path state. Each pass must
// raise no GL error, leave the stacks as they were, and give A_B's box centre white at the view's
// opacity.
TEST_F( ModelView, DrawsWithoutGLErrorAndABoxShowsItsColour ) {
	// A cycle (palette colours), a ligand, group marks and a moused arrow.
	open( "A_B = C\nC + L = D\nD = A_B\nD = E" );
	kSystem.properties.putI( "modelFitIcons", 1 );
	kSystem.paramInfo.items[0].group = 3;
	kSystem.paramInfo.items[2].group = 3;
	place( "A_B", -3, 0 );
	place( "C", 0, 3 );
	place( "D", 3, 0 );
	place( "E", 3, -3 );
	view->layoutEdgesAndLigands();
	view->putP( "mousedReactionEdge", edge( "C", "D" ) );
	deliverTo( view, "type=ZUIModelView_PathSelect val=1" );
	FVec2 a = pos( "A_B" );
	at( "type=ZUIMouseClickOn dir=D which=L", a.x, a.y );
	ASSERT_EQ( 1, view->freeEnergyGraph->nodes.count );
	view->putP( "mousedReagentNode", nullptr );

	glViewport( 0, 0, 640, 480 );
	glMatrixMode( GL_PROJECTION );
	glLoadIdentity();
	glOrtho( 0, 640, 0, 480, -1, 1 );
	glMatrixMode( GL_MODELVIEW );
	glLoadIdentity();
	// Errors left over from earlier GL calls are cleared so that glGetError after render reports
	// only render's own.
	while ( glGetError() != GL_NO_ERROR ) {
	}
	for ( float alpha : { 0.5f, 1.0f } ) {
		SCOPED_TRACE( alpha );
		Vek_modelViewAlpha = alpha;
		glClearColor( 0, 0, 0, 1 );
		glClear( GL_COLOR_BUFFER_BIT );
		Depths before = depths();
		view->render();
		glFinish();
		EXPECT_EQ( (GLenum)GL_NO_ERROR, glGetError() );
		Depths after = depths();
		EXPECT_EQ( before.attrib, after.attrib );
		EXPECT_EQ( before.model, after.model );
		EXPECT_EQ( before.proj, after.proj );
		// The centre of a box: white at the view's opacity over black (the
		// label's underscore leaves the middle of the box bare).
		Pixel p = probe( (int)px( -3 ), (int)py( 0 ) );
		// White over black at alpha 0.5 reads 128 and at alpha 1 reads 255, within 3 for blending
		// and rounding.
		int want = (int)lround( 255 * alpha );
		EXPECT_NEAR( want, p.r, 3 );
		EXPECT_NEAR( want, p.g, 3 );
		EXPECT_NEAR( want, p.b, 3 );
	}
	// Without the marks and the selection, also clean.
	kSystem.properties.putI( "modelFitIcons", 0 );
	view->render();
	EXPECT_EQ( (GLenum)GL_NO_ERROR, glGetError() );
}

// ---------------------------------------------------------------------------
// The rate drag against the model panel
// ---------------------------------------------------------------------------

class RateDrag : public ModelPanelTree {
  public:
	ZUIModelView* view = nullptr;
	ZUI* area = nullptr;

	void SetUp() override {
		ModelPanelTree::SetUp();
		controlPanelBuilders.viewModelCSCreate = viewModelCSCreate;
		controlPanelBuilders.viewModelRemove = viewModelRemove;
		area = find( "pluginPanel" );
		ASSERT_TRUE( area );
		gPluginPanel = area;
	}
	void TearDown() override {
		zMouseMsgCancelExclusiveDrag();
		gPluginPanel = nullptr;
		Vek_modelViewAlpha = 0.5f;
		ModelPanelTree::TearDown();
	}
	// Both rates of the first step start at 2 so that the drag maths has a known base. Nodes 0 and
	// 1 are placed at (-2, 0) and (2, 0) and their edges laid out, so arrows can be hit before any
	// drawing.
	void open( const char* text ) {
		mechanism( text );
		rate( 0 ).value = 2;
		rate( 1 ).value = 2;
		rebuildRates();
		viewModelCSCreate();
		view = dynamic_cast<ZUIModelView*>( find( "Vek_ModelViewCS" ) );
		ASSERT_TRUE( view );
		area->x = 0, area->y = 0, area->w = 640, area->h = 480;
		view->putI( "hidden", 0 );
		view->x = 0, view->y = 0, view->w = 640, view->h = 480;
		view->setNodePos( 0, FVec2( -2, 0 ) );
		view->setNodePos( 1, FVec2( 2, 0 ) );
		view->layoutEdgesAndLigands();
		drain();
	}
	// The window pixel of model point p.
	void window( FVec2 p, float& wx, float& wy ) {
		view->getWindowXY( wx, wy );
		wx += area->w / 2 + view->panX() + p.x * 40;
		wy += area->h / 2 + view->panY() + p.y * 40;
	}
	FVec2 arrowMid( int a, int b ) {
		ZHashTable* e =
		    view->modelGraph->getEdge( view->modelGraph->nodes.items[a], view->modelGraph->nodes.items[b] );
		return FVec2( ( e->getF( "x0" ) + e->getF( "x1" ) ) / 2, ( e->getF( "y0" ) + e->getF( "y1" ) ) / 2 );
	}
	// A left press on the arrow from node a to node b; the field it starts.
	ZUI* press( int a, int b, float& wx, float& wy ) {
		window( arrowMid( a, b ), wx, wy );
		ZHashTable m;
		m.putEncoded( "type=ZUIMouseClickOn dir=D which=L" );
		m.putF( "localX", wx - view->x );
		m.putF( "localY", wy - view->y );
		view->handleMsg( &m );
		EXPECT_EQ( 1, m.getI( "__used__", 0 ) );
		return view->activeDragField();
	}
	// The field's drag to window height wy (the field grabbed the mouse, so
	// the message goes to it by name).
	void drag( ZUI* field, float wx, float wy, int release = 0 ) {
		drag( std::string( field->name ), wx, wy, release );
	}
	// Drag messages go to the field by name because it holds the exclusive drag. Sending by name
	// also lets a test aim at a field that has already been destroyed. "releaseDrag" marks the
	// last drag of a gesture.
	void drag( const std::string& fieldName, float wx, float wy, int release = 0 ) {
		ZHashTable m;
		m.putS( "type", "ZUIExclusiveMouseDrag" );
		m.putS( "toZUI", fieldName.c_str() );
		m.putF( "x", wx );
		m.putF( "y", wy );
		m.putI( "l", 1 );
		if ( release ) m.putI( "releaseDrag", 1 );
		now( m );
	}
};

// A vertical drag scales the rate by exp(dy / 50) from its value at the press. Up 25 pixels gives
// 2 * e^0.5 = 3.2974, stored as 3.297, and down 50 gives 2 * e^-1 = 0.7358. Only the dragged
// reaction changes. The field announces the change and the old value, and the release completes
// the edit and asks the view to stop the field.
TEST_F( RateDrag, DraggingOnAnArrowTwiddlesItsRateInTheSystem ) {
	struct Case {
		const char* what;
		int a, b, reaction;
		float dy;
		double expected; // 2 * exp(dy / 50) to four significant digits
		const char* val;
	} cases[] = {
	    { "up on the forward arrow", 0, 1, 0, 25, 3.297, "3.297000e+00" },
	    { "down on the reverse arrow", 1, 0, 1, -50, 0.7358, "7.358000e-01" },
	};
	for ( Case& c : cases ) {
		SCOPED_TRACE( c.what );
		open( "A = B" );
		float wx, wy;
		ZUI* field = press( c.a, c.b, wx, wy );
		ASSERT_TRUE( field );
		// The messages from the press are drained first so that queued() below holds only what the
		// drag sent.
		drain();
		drag( field, wx, wy + c.dy );
		EXPECT_DOUBLE_EQ( c.expected, rate( c.reaction ).value );
		EXPECT_DOUBLE_EQ( 2, rate( 1 - c.reaction ).value );
		std::vector<std::string> sent = queued();
		std::string want =
		    "oldval=2.000000e+00 type=Vek_RateValueEdit twiddle=1 val=" + std::string( c.val ) +
		    " which=" + std::to_string( c.reaction );
		int found = 0;
		// The message parts are matched one by one, so their order in the text does not matter;
		// want is printed only on failure.
		for ( const std::string& s : sent )
			found += s.find( "type=Vek_RateValueEdit" ) != std::string::npos &&
			         s.find( "twiddle=1" ) != std::string::npos &&
			         s.find( std::string( "val=" ) + c.val ) != std::string::npos &&
			         s.find( "which=" + std::to_string( c.reaction ) ) != std::string::npos &&
			         s.find( "oldval=2.000000e+00" ) != std::string::npos;
		EXPECT_EQ( 1, found ) << want;
		// The release completes the edit and stops the field.
		drag( field, wx, wy + c.dy, 1 );
		sent = queued();
		int complete = 0, stop = 0;
		for ( const std::string& s : sent ) {
			complete += s.find( "type=Vek_RateValueEdit" ) != std::string::npos &&
			            s.find( "twiddleComplete=1" ) != std::string::npos;
			if ( s.find( "type=ZUIModelView_StopDragValueAdjust" ) != std::string::npos ) {
				stop++;
				EXPECT_NE( std::string::npos, s.find( "toZUI=Vek_ModelViewCS" ) );
			}
		}
		EXPECT_EQ( 1, complete );
		EXPECT_EQ( 1, stop );
		// The stop message the field queued is delivered here, as the queue would do, and it
		// leaves the view with no active field.
		now( "type=ZUIModelView_StopDragValueAdjust toZUI=Vek_ModelViewCS" );
		EXPECT_EQ( nullptr, view->activeDragField() );
		EXPECT_EQ( 1, field->getI( "disabled" ) );
		// The panel's handler takes the value the field wrote.
		now( "type=Vek_RateValueEdit which=" + std::to_string( c.reaction ) + " twiddle=1 val=" + c.val );
		EXPECT_DOUBLE_EQ( c.expected, rate( c.reaction ).value );
		int twiddled = 0;
		for ( const std::string& s : handlerQueued() )
			twiddled += s.find( "type=Vek_ModelValueTwiddled" ) != std::string::npos;
		EXPECT_EQ( 1, twiddled );
	}
}

// update() reads the global mouse position. It lights the rate field of the arrow under the mouse
// (panelColor -1), sets the field lit before it back to 0, and records a box under the mouse as
// "mousedReagentNode". A box or empty space lights no field.
TEST_F( RateDrag, HoveringAnArrowLightsItsRateField ) {
	open( "A = B" );
	ASSERT_TRUE( find( "ReactionRate0-0" ) );
	float wx, wy;
	struct Step {
		const char* what;
		FVec2 at;
		int lit; // the reaction whose field is white, -1 none
		bool onBox;
	} steps[] = {
	    { "over the forward arrow", arrowMid( 0, 1 ), 0, false },
	    { "over the reverse arrow", arrowMid( 1, 0 ), 1, false },
	    { "over box A", FVec2( -2, 0 ), -1, true },
	    { "over nothing", FVec2( 0, 4 ), -1, false },
	};
	int before = -1;
	for ( Step& s : steps ) {
		window( s.at, wx, wy );
		zMouseMsgX = (int)lroundf( wx ), zMouseMsgY = (int)lroundf( wy );
		view->update();
		EXPECT_EQ( s.lit, view->getI( "hilightedModelReaction" ) ) << s.what;
		if ( s.lit >= 0 ) {
			EXPECT_EQ( -1, find( rateWidgetName( s.lit, 0 ) )->getI( "panelColor", 0 ) ) << s.what;
		}
		if ( before >= 0 && before != s.lit ) {
			EXPECT_EQ( 0, find( rateWidgetName( before, 0 ) )->getI( "panelColor", 1 ) ) << s.what;
		}
		before = s.lit;
		EXPECT_EQ( s.onBox ? view->modelGraph->nodes.items[0] : nullptr, view->getp( "mousedReagentNode" ) )
		    << s.what;
	}
	// While a rate is dragged the highlight holds still.
	window( arrowMid( 0, 1 ), wx, wy );
	zMouseMsgX = (int)lroundf( wx ), zMouseMsgY = (int)lroundf( wy );
	view->update();
	ASSERT_EQ( 0, view->getI( "hilightedModelReaction" ) );
	ZUI* field = press( 0, 1, wx, wy );
	ASSERT_TRUE( field );
	zMouseMsgX = 0, zMouseMsgY = 0;
	view->update();
	EXPECT_EQ( 0, view->getI( "hilightedModelReaction" ) );
}

// A drag is started in the floating view and another in the panel's own graph view. The reaction
// editor then applies a six-step mechanism, which gives 12 rate records as six forward and reverse
// pairs and replaces the parameter table. The floating view is rebuilt with its field gone, while
// the panel's field is detached and disabled and has no value pointer.
TEST_F( RateDrag, AMechanismEditedWhileTheFieldIsActiveLeavesNoStalePointer ) {
	open( "A = B" );
	ZUIModelView* panelView = dynamic_cast<ZUIModelView*>( find( "modelGraphView" ) );
	ASSERT_TRUE( panelView );
	ASSERT_EQ( 2, panelView->nodeCount() );
	// A drag started in each view: the floating one's and the panel's.
	float wx, wy;
	ZUI* field = press( 0, 1, wx, wy );
	ASSERT_TRUE( field );
	std::string floatingField = field->name;
	panelView->layoutEdgesAndLigands();
	ZHashTable* e = panelView->modelGraph->getEdge( panelView->modelGraph->nodes.items[1],
	                                                panelView->modelGraph->nodes.items[0] );
	ZHashTable m;
	m.putEncoded( "type=ZUIMouseClickOn dir=D which=L" );
	// (x0 + x1) * 20 is the arrow's midpoint times 40 pixels per unit, measured from the panel
	// view's parent centre plus its pan.
	m.putF( "localX",
	        panelView->parentW() / 2 + panelView->panX() + ( e->getF( "x0" ) + e->getF( "x1" ) ) * 20 );
	m.putF( "localY",
	        panelView->parentH() / 2 + panelView->panY() + ( e->getF( "y0" ) + e->getF( "y1" ) ) * 20 );
	panelView->handleMsg( &m );
	ZUI* panelField = panelView->activeDragField();
	ASSERT_TRUE( panelField );
	EXPECT_EQ( (void*)&rate( 1 ).value, panelField->getp( "valPtr" ) );
	std::string panelFieldName = panelField->name;

	// The reaction editor applies a new mechanism (a new parameter table).
	ZUI* editor = find( "reactionText" );
	ASSERT_TRUE( editor );
	editor->putS( "text", "A = B\nB = C\nC = D\nD = E\nE = F\nF = G" );
	now( "type=Vek_ReactionsUpdate" );
	ASSERT_EQ( 12, kSystem.reactions.count );
	// The floating view's field went with its view; the panel's stopped.
	EXPECT_EQ( nullptr, find( floatingField ) );
	EXPECT_EQ( panelField, find( panelFieldName ) );
	EXPECT_EQ( nullptr, panelField->getp( "valPtr" ) );
	EXPECT_EQ( 1, panelField->getI( "disabled" ) );
	EXPECT_EQ( nullptr, panelField->parent );
	EXPECT_EQ( 0, panelField->getI( "mouseExclusiveDrag" ) );
	// Drags still on their way change no rate.
	std::vector<double> before;
	for ( int i = 0; i < kSystem.paramInfo.count; i++ )
		before.push_back( kSystem.paramInfo.items[i].value );
	drag( floatingField, wx, wy + 40 );
	drag( panelFieldName, wx, wy + 40 );
	drag( panelFieldName, wx, wy + 40, 1 );
	for ( int i = 0; i < kSystem.paramInfo.count; i++ )
		EXPECT_EQ( before[(size_t)i], kSystem.paramInfo.items[i].value ) << i;
	// Both views show the new mechanism and draw.
	EXPECT_EQ( 7, panelView->nodeCount() );
	view = dynamic_cast<ZUIModelView*>( find( "Vek_ModelViewCS" ) );
	ASSERT_TRUE( view );
	EXPECT_EQ( 7, view->nodeCount() );
	// Two frames and explicit renders run both rebuilt views over the new seven-state mechanism.
	frames( 2 );
	view->render();
	panelView->render();
	drain();
}

// Freeing the system's records directly, without the view's teardown, leaves the field pointing at
// freed rates. The next update() stops the field before anything draws, so the later drag and
// render run with no rate pointer.
TEST_F( RateDrag, RecordsGoneWithoutATeardownStopTheFieldBeforeTheNextDrawing ) {
	open( "A = B" );
	float wx, wy;
	ZUI* field = press( 0, 1, wx, wy );
	ASSERT_TRUE( field );
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.clear(); // the records are freed
	}
	view->update();
	EXPECT_EQ( nullptr, view->activeDragField() );
	EXPECT_EQ( nullptr, field->getp( "valPtr" ) );
	drag( field, wx, wy + 40 );
	view->render();
	drain();
}

} // namespace
