// The flux view on the real interface: the bands' geometry (shortened ends,
// left normals, half width and phase from the constants, the textured quad),
// handles at the centre of their species and which handles can be picked,
// dragging species and handles (a move changes the project, a pan does
// not), panning only from a species or handle, the
// hover hysteresis of the rate fields, the circular layout, a parameter
// table out of step with the mechanism (no fields, no fatal report), a
// mechanism edited while the fields are shown (run under AddressSanitizer
// too), and the view drawn in a hidden window.
#include "view_modelflow.h"

#include "_vek.h"
#include "_vek_project.h"
#include "kineticbase.h"
#include "modelpanel.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string.h>

#include <cmath>
#include <string>
#include <vector>

ZUI_TEST_CLASSES()

namespace {

// ---------------------------------------------------------------- geometry

TEST( FlowBands, EachLinkGivesTwoBandsShortenedAtTheSpecies ) {
	struct Band {
		float x0, y0, x1, y1;
		int direction, intoSpecies;
	};
	struct Case {
		const char* what;
		float sx, sy, hx, hy;
		int consumed;
		Band forward, reverse;
	} cases[] = {
	    // A = B with A at 0, the handle at 2, B at 4 on the x axis.
	    { "A consumed", 0, 0, 2, 0, 1, { 0.8f, 0.1f, 2, 0.1f, 1, 0 }, { 2, -0.1f, 0.8f, -0.1f, 0, 1 } },
	    { "B produced", 4, 0, 2, 0, 0, { 2, 0.1f, 3.2f, 0.1f, 1, 1 }, { 3.2f, -0.1f, 2, -0.1f, 0, 0 } },
	    // Upwards: the left normal points to -x.
	    { "consumed below the handle",
	      0,
	      0,
	      0,
	      4,
	      1,
	      { -0.1f, 0.8f, -0.1f, 4, 1, 0 },
	      { 0.1f, 4, 0.1f, 0.8f, 0, 1 } },
	    // A species on its handle: no direction, no shift, nothing undefined.
	    { "species on the handle", 1, 1, 1, 1, 1, { 1, 1, 1, 1, 1, 0 }, { 1, 1, 1, 1, 0, 1 } },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		ZTLVec<FlowBandSegment> out;
		flowBandPair( c.sx, c.sy, c.hx, c.hy, c.consumed, 4, out );
		ASSERT_EQ( 2, out.count );
		const Band* want[2] = { &c.forward, &c.reverse };
		for ( int i = 0; i < 2; i++ ) {
			const FlowBandSegment& s = out.items[i];
			EXPECT_NEAR( want[i]->x0, s.fromX, 1e-6 );
			EXPECT_NEAR( want[i]->y0, s.fromY, 1e-6 );
			EXPECT_NEAR( want[i]->x1, s.toX, 1e-6 );
			EXPECT_NEAR( want[i]->y1, s.toY, 1e-6 );
			EXPECT_EQ( want[i]->direction, s.direction );
			EXPECT_EQ( want[i]->intoSpecies, s.intoSpecies );
			EXPECT_EQ( 4, s.reaction );
			EXPECT_EQ( 0.f, s.phase );
		}
	}
}

TEST( FlowBands, HalfWidthPhaseAndTexturedQuad ) {
	EXPECT_NEAR( 0.0652, flowBandHalfWidth( 0.684f ), 5e-5 );
	EXPECT_FLOAT_EQ( 0.04f, flowBandHalfWidth( 0.1f ) ) << "clamped below";
	EXPECT_FLOAT_EQ( 0.4f, flowBandHalfWidth( 10.f ) ) << "clamped above";
	EXPECT_NEAR( 0.01287, flowPhaseStep( 0.135f ), 5e-6 );

	FlowBandSegment s = { 0, 0, 2, 0, 1, 0, 0, 0.5f };
	float c[4][2], t[4][2];
	flowBandQuad( s, 0.1f, c, t );
	float wantC[4][2] = { { 0, 0.1f }, { 0, -0.1f }, { 2, -0.1f }, { 2, 0.1f } };
	float far = 3.7f * 2 - 0.5f;
	float wantT[4][2] = { { 0, -0.5f }, { 1, -0.5f }, { 1, far }, { 0, far } };
	for ( int k = 0; k < 4; k++ )
		for ( int j = 0; j < 2; j++ ) {
			EXPECT_NEAR( wantC[k][j], c[k][j], 1e-6 ) << k;
			EXPECT_NEAR( wantT[k][j], t[k][j], 1e-5 ) << k;
		}
}

// ---------------------------------------------------------------- the view

class FlowView : public ModelPanelTree {
  public:
	ZUIVekFlowView* view = nullptr;

	void SetUp() override {
		ModelPanelTree::SetUp();
		view = (ZUIVekFlowView*)find( "flowView" );
		ASSERT_TRUE( view );
		ASSERT_STREQ( "ZUIVekFlowView", view->getS( "class", "" ) );
		view->parent->w = 400, view->parent->h = 300;
		view->w = 400, view->h = 274;
		experimentSelected = -1;
	}
	void TearDown() override {
		view->killChildren();
		experimentSelected = -1;
		ModelPanelTree::TearDown();
	}
	static void place( int s, float x, float y ) {
		ZUIVekFlowView::posPut( "%d-", s, "x", x );
		ZUIVekFlowView::posPut( "%d-", s, "y", y );
	}
	// A message at a position in view units (scale 40, no pan).
	int at( const char* text, float x, float y ) { return deliverTo( view, text, x * 40, y * 40 ); }
	// The mechanism with one experiment, its table built and compiled.
	static void withExperiment( const char* text ) {
		{
			PMutexLock guard( kSystem.simulationLock );
			kSystem.clear();
			ASSERT_EQ( 1, kSystem.reactionsAddByFullText( text ) );
			kSystem.newExperiment();
			kSystem.allocParameterInfo( nullptr );
			kSystem.compile();
		}
		modelValid = 1;
		experimentSelected = 0;
	}
	int fieldCount() { return childCount( view ); }
};

TEST_F( FlowView, HandlesFollowTheirSpeciesAndOnlyBranchedOnesArePicked ) {
	mechanism( "A = B\nC + D = E" );
	place( 0, 0, 0 ), place( 1, 4, 0 );
	place( 2, 0, 6 ), place( 3, 3, 6 ), place( 4, 3, 9 );
	view->putReactionPosAvg( 0 );
	view->putReactionPosAvg( 3 ); // rounded down to the pair's forward step
	EXPECT_FLOAT_EQ( 2.f, ZUIVekFlowView::handleX( 0 ) );
	EXPECT_FLOAT_EQ( 0.f, ZUIVekFlowView::handleY( 0 ) );
	EXPECT_FLOAT_EQ( 2.f, ZUIVekFlowView::handleX( 2 ) );
	EXPECT_FLOAT_EQ( 7.f, ZUIVekFlowView::handleY( 2 ) );

	// A position that is not finite (a damaged project) reads as absent.
	kSystem.properties.putF( "4-y", NAN );
	kSystem.properties.putF( "react-2-x", INFINITY );
	EXPECT_EQ( 0.f, ZUIVekFlowView::specieY( 4 ) );
	EXPECT_EQ( 0.f, ZUIVekFlowView::handleX( 2 ) );
	place( 4, 3, 9 );
	view->putReactionPosAvg( 2 );

	EXPECT_EQ( 0, at( "type=ZUIMouseClickOn dir=D which=L", 2.1f, 0.1f ) ) << "A = B has no handle to pick";
	EXPECT_EQ( -1, view->getI( "moving-reaction" ) );

	// Dragging A keeps the A = B handle between A and B.
	EXPECT_EQ( 1, at( "type=ZUIMouseClickOn dir=D which=L", 0.5f, 0.2f ) );
	EXPECT_EQ( 0, view->getI( "moving-specie" ) );
	EXPECT_EQ( 1, at( "type=ZUIExclusiveMouseDrag l=1", 0, 2 ) );
	EXPECT_FLOAT_EQ( 2.f, ZUIVekFlowView::handleX( 0 ) );
	EXPECT_FLOAT_EQ( 1.f, ZUIVekFlowView::handleY( 0 ) );
	EXPECT_EQ( 1, at( "type=ZUIMouseReleaseDrag", 0, 2 ) );
	EXPECT_EQ( -1, view->getI( "moving-specie" ) );

	// Dragging C leaves the C + D = E handle where it is; the handle itself
	// is picked within 0.4 units.
	at( "type=ZUIMouseClickOn dir=D which=L", 0, 6 );
	at( "type=ZUIExclusiveMouseDrag l=1", -1, 5 );
	at( "type=ZUIMouseReleaseDrag", -1, 5 );
	EXPECT_FLOAT_EQ( 2.f, ZUIVekFlowView::handleX( 2 ) );
	EXPECT_FLOAT_EQ( 7.f, ZUIVekFlowView::handleY( 2 ) );
	EXPECT_EQ( 0, at( "type=ZUIMouseClickOn dir=D which=L", 2.45f, 7 ) ) << "0.45 units away";
	EXPECT_EQ( 1, at( "type=ZUIMouseClickOn dir=D which=L", 2.3f, 7 ) );
	EXPECT_EQ( 2, view->getI( "moving-reaction" ) );
	at( "type=ZUIExclusiveMouseDrag l=1", 5, 5 );
	EXPECT_FLOAT_EQ( 5.f, ZUIVekFlowView::handleX( 2 ) );
	EXPECT_FLOAT_EQ( 5.f, ZUIVekFlowView::handleY( 2 ) );
	at( "type=ZUIMouseReleaseDrag", 5, 5 );
}

// Where the user puts a species or a handle is saved with the project: a
// move changes the project (New then asks), a press that moves nothing or a
// pan (the view only) does not.
TEST_F( FlowView, AMovedSpeciesOrHandleChangesTheProjectAPanDoesNot ) {
	mechanism( "A = B\nC + D = E" );
	struct Case {
		const char* what;
		const char* press; // the press, at (x, y)
		float x, y;        // view units
		const char* drag;  // the drag to (dx, dy), or null
		float dx, dy;
		int changed;
	} cases[] = {
	    { "a species dragged", "which=L", 0.5f, 0.2f, "l=1", 0, 2, 1 },
	    { "a branched step's handle dragged", "which=L", 2.3f, 7, "l=1", 5, 5, 1 },
	    { "a species pressed and let go", "which=L", 0.5f, 0.2f, nullptr, 0, 0, 0 },
	    { "a pan from a species", "which=R", 0.5f, 0.2f, "r=1", 1, 1, 0 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		place( 0, 0, 0 ), place( 1, 4, 0 );
		place( 2, 0, 6 ), place( 3, 3, 6 ), place( 4, 3, 9 );
		view->putReactionPosAvg( 0 );
		view->putReactionPosAvg( 2 );
		kSystem.properties.putF( "transX", 0 );
		kSystem.properties.putF( "transY", 0 );
		projectMarkUnchanged();
		zMsgDispatch( 0 ); // the settling after a save ends
		zMsgDispatch( 0 );
		ASSERT_EQ( 0, projectChanged() );
		EXPECT_EQ( 1, at( ( std::string( "type=ZUIMouseClickOn dir=D " ) + c.press ).c_str(), c.x, c.y ) );
		if ( c.drag ) at( ( std::string( "type=ZUIExclusiveMouseDrag " ) + c.drag ).c_str(), c.dx, c.dy );
		at( "type=ZUIMouseReleaseDrag", c.dx, c.dy );
		EXPECT_EQ( c.changed, projectChanged() );
	}
}

TEST_F( FlowView, ARightDragPansOnlyFromASpeciesOrHandle ) {
	mechanism( "A = B" );
	place( 0, 1, 1 ), place( 1, 5, 1 );
	view->putReactionPosAvg( 0 );
	struct Case {
		const char* what;
		float x, y;
		int used;
		float panX;
	} cases[] = {
	    { "empty space", 3, 4, 0, 0 },
	    { "on a species", 1.2f, 1.2f, 1, 30 },
	    { "on a handle", 3, 1.5f, 1, 30 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		kSystem.properties.putF( "transX", 0 );
		kSystem.properties.putF( "transY", 0 );
		EXPECT_EQ( c.used, at( "type=ZUIMouseClickOn dir=D which=R", c.x, c.y ) );
		if ( c.used ) {
			deliverTo( view, "type=ZUIExclusiveMouseDrag r=1", c.x * 40 + 30, c.y * 40 + 10 );
			at( "type=ZUIMouseReleaseDrag", 0, 0 );
		}
		EXPECT_FLOAT_EQ( c.panX, kSystem.properties.getF( "transX", 0 ) );
		EXPECT_FLOAT_EQ( c.used ? 10.f : 0.f, kSystem.properties.getF( "transY", 0 ) );
	}
	kSystem.properties.putF( "transX", 0 );
	kSystem.properties.putF( "transY", 0 );
}

TEST_F( FlowView, RateFieldsAppearWithinOneUnitAndHideBeyondTwoAndAHalf ) {
	mechanism( "A = B" );
	place( 0, 0, 0 ), place( 1, 10, 0 );
	view->putReactionPosAvg( 0 ); // the handle at (5, 0)
	drain();
	struct Step {
		float distance;
		int hovered;
		std::vector<std::string> queued;
	} steps[] = {
	    { 1.5f, -1, {} },
	    { 0.9f,
	      0,
	      { "toZUIGroup=ZUIVekFlowViewReactionHandles type=ZUIHide",
	        "toZUI=ZUIVekFlowViewReactionHandle0-0 type=ZUIShow",
	        "toZUI=ZUIVekFlowViewReactionHandle0-1 type=ZUIShow" } },
	    { 0.5f, 0, {} },
	    { 2.4f, 0, {} },
	    { 2.6f, -1, { "toZUIGroup=ZUIVekFlowViewReactionHandles type=ZUIHide" } },
	    { 2.0f, -1, {} },
	};
	for ( const Step& s : steps ) {
		SCOPED_TRACE( s.distance );
		view->updateHover( 5, s.distance );
		EXPECT_EQ( s.hovered, view->hoveredReaction );
		std::vector<std::string> stripped;
		for ( std::string m : queued() ) {
			size_t f = m.find( "fromZUI=flowView " );
			if ( f != std::string::npos ) m.erase( f, strlen( "fromZUI=flowView " ) );
			stripped.push_back( m );
		}
		EXPECT_EQ( s.queued, stripped );
	}
}

TEST_F( FlowView, TwelveSpeciesLieOnACircleOfRadiusSix ) {
	std::string text;
	for ( int i = 0; i < 11; i++ )
		text += "S" + std::to_string( i ) + " = S" + std::to_string( i + 1 ) + "\n";
	mechanism( text.c_str() );
	deliverTo( view, "type=Vek_LayoutCircle" );
	float cx = 200.f / 40, cy = 100.f / 40;
	for ( int i = 0; i < 12; i++ ) {
		SCOPED_TRACE( i );
		float x = ZUIVekFlowView::specieX( i ), y = ZUIVekFlowView::specieY( i );
		EXPECT_NEAR( 6.0, std::hypot( x - cx, y - cy ), 1e-4 );
		float a = 1.57f - (float)i * 6.28f / 12;
		EXPECT_NEAR( cx + 6 * std::cos( a ), x, 1e-4 );
		EXPECT_NEAR( cy + 6 * std::sin( a ), y, 1e-4 );
	}
	for ( int r = 0; r < 22; r += 2 ) {
		EXPECT_FLOAT_EQ( ( ZUIVekFlowView::specieX( r / 2 ) + ZUIVekFlowView::specieX( r / 2 + 1 ) ) / 2,
		                 ZUIVekFlowView::handleX( r ) );
	}
	EXPECT_EQ( 1, view->getI( "dirty" ) );
	EXPECT_EQ( 1, view->getI( "dirtyCreateChildren" ) );
}

// Where the view draws the graph: the box around the species' discs
// (radius 0.8 units) and the handles, in the view's pixels.
struct Drawn {
	float x0, y0, x1, y1;
};
Drawn drawnBox( ZUIVekFlowView* view ) {
	float scale = view->getF( "scale", 40.f );
	float tx = kSystem.properties.getF( "transX", 0.f ), ty = kSystem.properties.getF( "transY", 0.f );
	Drawn d = { 1e30f, 1e30f, -1e30f, -1e30f };
	auto take = [&]( float x, float y, float r ) {
		float px = tx + x * scale, py = ty + y * scale;
		d.x0 = std::min( d.x0, px - r ), d.x1 = std::max( d.x1, px + r );
		d.y0 = std::min( d.y0, py - r ), d.y1 = std::max( d.y1, py + r );
	};
	for ( int s = 0; s < kSystem.reagentCount(); s++ )
		take( ZUIVekFlowView::specieX( s ), ZUIVekFlowView::specieY( s ), 0.8f * scale );
	for ( int r = 0; r + 1 < kSystem.reactionCount(); r += 2 )
		take( ZUIVekFlowView::handleX( r ), ZUIVekFlowView::handleY( r ), 0.f );
	return d;
}

// Fit view: the graph's middle at the view's middle, every disc inside the
// view; at 40 pixels a unit when the graph fits at that scale, else at the
// largest scale at which it does.
TEST_F( FlowView, FitViewCentresTheGraphAndShowsItWhole ) {
	std::string twelve;
	for ( int i = 0; i < 11; i++ )
		twelve += "S" + std::to_string( i ) + " = S" + std::to_string( i + 1 ) + "\n";
	struct Case {
		const char* what;
		std::string text;
		std::vector<std::pair<float, float>> at; // the species' places, units
		bool full;                               // fits at 40 pixels a unit
	} cases[] = {
	    { "a small graph far from the view",
	      "A = B\nB + C = D",
	      { { 20, 30 }, { 24, 30 }, { 22, 33 }, { 23, 28 } },
	      true },
	    { "a small graph at negative places", "A = B", { { -9, -4 }, { -6, -4 } }, true },
	    { "twelve species on a circle of radius 6", twelve, {}, false },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		mechanism( c.text.c_str() );
		for ( size_t i = 0; i < c.at.size(); i++ )
			place( (int)i, c.at[i].first, c.at[i].second );
		for ( int r = 0; r + 1 < kSystem.reactionCount(); r += 2 )
			view->putReactionPosAvg( r );
		if ( c.at.empty() ) deliverTo( view, "type=Vek_LayoutCircle" );
		kSystem.properties.putF( "transX", 5000.f );
		kSystem.properties.putF( "transY", -700.f );
		deliverTo( view, "type=ZUIVekFlowView_NormalizeView" );
		Drawn d = drawnBox( view );
		EXPECT_NEAR( view->w / 2, ( d.x0 + d.x1 ) / 2, 0.01f ) << "centred across";
		EXPECT_NEAR( view->h / 2, ( d.y0 + d.y1 ) / 2, 0.01f ) << "centred up and down";
		EXPECT_GE( d.x0, 0.f );
		EXPECT_GE( d.y0, 0.f );
		EXPECT_LE( d.x1, view->w );
		EXPECT_LE( d.y1, view->h );
		if ( c.full )
			EXPECT_FLOAT_EQ( 40.f, view->getF( "scale" ) );
		else
			EXPECT_LT( view->getF( "scale" ), 40.f );
		EXPECT_EQ( 1, view->getI( "dirtyCreateChildren" ) ) << "the fields move with the graph";
	}
	view->putF( "scale", 40.f );
	kSystem.properties.putF( "transX", 0 );
	kSystem.properties.putF( "transY", 0 );
}

// A mechanism just made (its species have no places yet) is laid out and
// shown whole and centred at the next update; a mechanism whose species
// have places keeps them, and the view keeps its pan.
TEST_F( FlowView, AMechanismJustMadeIsLaidOutAndShownWhole ) {
	withExperiment( "E + S = ES\nES = E + P" );
	frames( 1 );
	for ( int s = 0; s < kSystem.reagentCount(); s++ )
		EXPECT_TRUE( kSystem.properties.has( ( std::to_string( s ) + "-x" ).c_str() ) ) << s;
	Drawn d = drawnBox( view );
	EXPECT_NEAR( view->w / 2, ( d.x0 + d.x1 ) / 2, 0.01f );
	EXPECT_NEAR( view->h / 2, ( d.y0 + d.y1 ) / 2, 0.01f );
	EXPECT_GE( d.x0, 0.f );
	EXPECT_GE( d.y0, 0.f );
	EXPECT_LE( d.x1, view->w );
	EXPECT_LE( d.y1, view->h );
	EXPECT_EQ( 4 + 2 * 2, childCount( view ) ) << "four concentrations and two pairs' rates";

	withExperiment( "A = B" );
	place( 0, 1, 1 ), place( 1, 5, 1 );
	kSystem.properties.putF( "transX", 7 );
	kSystem.properties.putF( "transY", 9 );
	view->putF( "scale", 40.f );
	frames( 1 );
	EXPECT_FLOAT_EQ( 5, ZUIVekFlowView::specieX( 1 ) ) << "placed species stay";
	EXPECT_FLOAT_EQ( 7, kSystem.properties.getF( "transX", 0 ) ) << "and so does the pan";
	EXPECT_FLOAT_EQ( 9, kSystem.properties.getF( "transY", 0 ) );
	kSystem.properties.putF( "transX", 0 );
	kSystem.properties.putF( "transY", 0 );
	drain();
}

TEST_F( FlowView, FieldsWaitForAParameterTableInStepWithTheMechanism ) {
	withExperiment( "A = B" );
	frames( 1 );
	EXPECT_EQ( 2 + 2, fieldCount() ) << "two concentrations and the pair's two rates";
	EXPECT_EQ( 4, view->segments.count );

	// A reaction added without rebuilding the table: no fields, no fatal report.
	{
		PMutexLock guard( kSystem.simulationLock );
		KineticSystem scratch;
		ASSERT_EQ( 1, scratch.reactionsAddByFullText( "A = B\nB = C" ) );
		kSystem.reagentsSet( scratch.reagents );
		kSystem.reactions.clear();
		for ( int i = 0; i < scratch.reactions.count; i++ )
			kSystem.reactions.add( scratch.reactions.items[i] );
	}
	testing::internal::CaptureStdout();
	frames( 3 );
	std::string traced = testing::internal::GetCapturedStdout();
	size_t first = traced.find( "flow view: the parameter table" );
	EXPECT_NE( std::string::npos, first );
	EXPECT_EQ( std::string::npos, traced.find( "flow view: the parameter table", first + 1 ) )
	    << "one trace line while the table stays out of step";
	EXPECT_EQ( 0, fieldCount() );
	EXPECT_EQ( 1, view->mismatchReported );
	EXPECT_EQ( 1, view->getI( "dirty" ) ) << "tried again at the next update";
	EXPECT_EQ( 8, view->segments.count ) << "the bands do not need the table";

	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.allocParameterInfo( nullptr );
	}
	frames( 1 );
	EXPECT_EQ( 3 + 4, fieldCount() );
	EXPECT_EQ( 0, view->mismatchReported );
	EXPECT_EQ( 0, view->getI( "dirty" ) );

	// Switched off, none; the key is absent, as in an older project, and
	// reads as shown.
	ASSERT_FALSE( kSystem.properties.has( "displayFlowZUIs" ) );
	deliverTo( view, "type=Vek_DisplayModelValues val=0" );
	frames( 1 );
	EXPECT_EQ( 0, fieldCount() );
	EXPECT_EQ( 0, kSystem.properties.getI( "displayFlowZUIs", 1 ) );
	deliverTo( view, "type=Vek_DisplayModelValues val=1" );
	frames( 1 );
	EXPECT_EQ( 7, fieldCount() );
}

TEST_F( FlowView, AMechanismEditedWhileFieldsAreShownLeavesNoStaleAddress ) {
	withExperiment( "A = B" );
	frames( 1 );
	// The first field: A's concentration, record 2 behind the two rates.
	ZUIVekFlowVar* icField = (ZUIVekFlowVar*)view->headChild;
	ASSERT_TRUE( icField );
	EXPECT_EQ( (void*)&kSystem.paramInfo.items[2].value, icField->getp( "valPtr" ) );

	// The table is rebuilt (its old block freed) between frames; before the
	// view's next update a drag reaches the old field and the view is drawn.
	// Record 2 is now a rate, wherever the new block lies.
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.clear();
		ASSERT_EQ( 1, kSystem.reactionsAddByFullText( "A = B\nB + C = D" ) );
		kSystem.newExperiment();
		kSystem.allocParameterInfo( nullptr );
	}
	deliverTo( icField, "type=ZUIMouseClickOn dir=D which=L", 10, 5 );
	deliverTo( icField, "type=ZUIExclusiveMouseDrag l=1", 10, 60 );
	deliverTo( icField, "type=ZUIMouseReleaseDrag", 10, 60 );
	EXPECT_EQ( nullptr, icField->getp( "valPtr" ) ) << "let go of the old address";
	EXPECT_EQ( 1, view->getI( "dirtyCreateChildren" ) );
	glPushMatrix();
	for ( ZUI* c = view->headChild; c; c = c->nextSibling )
		c->recurseRender( -1 );
	glPopMatrix();

	drain();
	frames( 1 );
	ZUIVekFlowVar* fresh = (ZUIVekFlowVar*)find( "ZUIVekFlowViewReactionHandle2-1" );
	ASSERT_TRUE( fresh );
	EXPECT_EQ( (void*)&kSystem.paramInfo.items[3].value, fresh->getp( "valPtr" ) );
	EXPECT_EQ( 4 + 4, fieldCount() );
	fresh->setDouble( 42 );
	EXPECT_EQ( 42, kSystem.paramGetReactionRate( 3 ) ) << "the field edits the system's rate";
	drain();
}

TEST_F( FlowView, DrawsWithoutGLErrorWithBalancedStacks ) {
	withExperiment( "A + B = C" );
	place( 0, 3, 3 ), place( 1, 9, 3 ), place( 2, 6, 8 );
	view->putReactionPosAvg( 0 );
	frames( 1 );
	ASSERT_EQ( 6, view->segments.count );
	glViewport( 0, 0, 640, 480 );
	glMatrixMode( GL_PROJECTION );
	glLoadIdentity();
	glOrtho( 0, 640, 0, 480, -1, 1 );
	glMatrixMode( GL_MODELVIEW );
	glLoadIdentity();
	glClearColor( 0, 0, 0, 1 );
	glClear( GL_COLOR_BUFFER_BIT );
	while ( glGetError() != GL_NO_ERROR ) {
	}
	GLint a0, m0, a1, m1;
	glGetIntegerv( GL_ATTRIB_STACK_DEPTH, &a0 );
	glGetIntegerv( GL_MODELVIEW_STACK_DEPTH, &m0 );
	float step = flowPhaseStep( Vek_animSpeed );
	view->render();
	view->render();
	glGetIntegerv( GL_ATTRIB_STACK_DEPTH, &a1 );
	glGetIntegerv( GL_MODELVIEW_STACK_DEPTH, &m1 );
	EXPECT_EQ( (GLenum)GL_NO_ERROR, glGetError() );
	EXPECT_EQ( a0, a1 );
	EXPECT_EQ( m0, m1 );
	for ( int i = 0; i < view->segments.count; i++ )
		EXPECT_FLOAT_EQ( 2 * step, view->segments.items[i].phase ) << "one step per frame";
	glFinish();
	Pixel p = probe( 120, 112 ); // A's disc, a little below its centre (3, 3) * 40
	EXPECT_EQ( 220, p.r );
	EXPECT_EQ( 220, p.g );
	EXPECT_EQ( 240, p.b );
	drain();
}

} // namespace
