// The 3-D viewpoint: drags, wheel, keys, permissions, the reset gesture, fly
// mode and the 2-D fit, as tables of messages and the state and matrices
// they leave. The view is set up as the 3-D plot widget sets up its own: the
// object zeroed, identities, buttons "M" and "R", a key step of pi/20, mode
// 0, reset; routed messages carry "localX". The dump is written whole or not
// at all. The reference camera is an
// orthographic 100 × 100 view in which window pixel (x, y) lies over the
// scene point (x − 50, y − 50, 0).
#include "zviewpoint.h"
#include "zviewpoint2.h"

#include "glwindow.h"
#include "testfiles.h"
#include "zmousemsg_glfw.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const float kStep = 0.15707964f;

void referenceCamera() {
	ASSERT_TRUE( testGLWindow( 100, 100 ) );
	glMatrixMode( GL_PROJECTION );
	glOrtho( -50, 50, -50, 50, -100, 100 );
	glMatrixMode( GL_MODELVIEW );
}

// The owner's initialisation, then one set-up in the reference camera.
void ownerInit( ZViewpoint& v ) {
	memset( (void*)&v, 0, sizeof( v ) );
	v.rotQuat = FQuat();
	v.referenceModel = DMat4();
	v.referenceProj = DMat4();
	v.zviewpointSetButtons( 77, 82 );
	v.keyRotateStep = kStep;
	v.mode = 0;
	v.zviewpointReset();
	referenceCamera();
	v.zviewpointSetupView();
	zMouseMsgCancelExclusiveDrag();
}

// Hands each message to the viewpoint; returns which were marked used.
std::vector<int> send( ZViewpoint& v, const std::vector<std::string>& msgs ) {
	std::vector<int> used;
	for ( const std::string& text : msgs ) {
		ZHashTable* m = zHashTable( "%s", text.c_str() );
		v.zviewpointHandleMsg( m );
		used.push_back( m->getI( "__used__" ) );
		delete m;
	}
	return used;
}

void expectMatrixNear( const FMat4& want, const FMat4& got, float tol, const char* what ) {
	for ( int i = 0; i < 16; i++ )
		EXPECT_NEAR( want.m[i], got.m[i], tol ) << what << " element " << i;
}

void expectRotation( const FVec3& axis, float angle, const ZViewpoint& v, const char* what ) {
	expectMatrixNear( rotate3D( axis, angle ), v.rotQuat.mat(), 1e-5f, what );
}

void expectVec( const FVec3& want, const FVec3& got, float tol, const char* what ) {
	EXPECT_NEAR( want.x, got.x, tol ) << what;
	EXPECT_NEAR( want.y, got.y, tol ) << what;
	EXPECT_NEAR( want.z, got.z, tol ) << what;
}

FMat4 modelView() {
	FMat4 m;
	glGetFloatv( GL_MODELVIEW_MATRIX, m.m );
	return m;
}

} // namespace

TEST( ZViewpoint, RotateDragsTurnAboutTheScreensAxes ) {
	struct {
		const char* name;
		std::vector<std::string> msgs;
		FVec3 axis;
		float angle;
	} cases[] = {
	    { "100 pixels right: -1 radian about the vertical",
	      { "type=MouseClick dir=D which=M x=50 y=50",
	        "type=Viewpoint_MouseDrag x=150 y=50 localX=150 w=100" },
	      FVec3::YAxis,
	      -1.f },
	    { "100 pixels up: +1 radian about the horizontal",
	      { "type=ZUIMouseClickOn dir=D which=M x=50 y=50",
	        "type=Viewpoint_MouseDrag x=50 y=150 localX=50 w=100" },
	      FVec3::XAxis,
	      1.f },
	    { "shifted on the left half: a roll of b about the line of sight",
	      { "type=MouseClick dir=D which=M x=20 y=50",
	        "type=Viewpoint_MouseDrag x=20 y=100 shift=1 localX=20 w=100" },
	      FVec3::ZAxis,
	      0.5f },
	    { "shifted on the right half: the other sense",
	      { "type=MouseClick dir=D which=M x=80 y=50",
	        "type=Viewpoint_MouseDrag x=80 y=100 shift=1 localX=80 w=100" },
	      FVec3::ZAxis,
	      -0.5f },
	};
	for ( auto& c : cases ) {
		ZViewpoint v;
		ownerInit( v );
		std::vector<int> used = send( v, c.msgs );
		EXPECT_EQ( 1, used[0] ) << c.name;
		EXPECT_EQ( 1, used[1] ) << c.name;
		EXPECT_EQ( 1, v.rotating ) << c.name;
		EXPECT_EQ( 0, v.translating ) << c.name;
		EXPECT_STREQ( "type=Viewpoint_MouseDrag", zMouseMsgExclusive ) << c.name;
		expectRotation( c.axis, c.angle, v, c.name );
		// The release ends the drag and leaves the rotation.
		used = send( v, { "type=Viewpoint_MouseDrag releaseDrag=1 x=0 y=0" } );
		EXPECT_EQ( 0, v.rotating ) << c.name;
		EXPECT_FALSE( zMouseMsgIsExclusiveDrag() ) << c.name;
		expectRotation( c.axis, c.angle, v, c.name );
	}
}

TEST( ZViewpoint, ASecondDragTurnsAboutTheAxesOfTheTurnedScene ) {
	// After a quarter turn about the vertical, the screen's horizontal axis is
	// the scene's −z axis, so a vertical drag turns about it.
	ZViewpoint v;
	ownerInit( v );
	send( v, { "type=MouseClick dir=D which=M x=0 y=0", "type=Viewpoint_MouseDrag x=-157.0796 y=0",
	           "type=Viewpoint_MouseDrag releaseDrag=1" } );
	expectRotation( FVec3::YAxis, 1.5707963f, v, "quarter turn" );
	referenceCamera();
	v.zviewpointSetupView();
	FQuat before = v.rotQuat;
	send( v, { "type=MouseClick dir=D which=M x=0 y=0", "type=Viewpoint_MouseDrag x=0 y=50",
	           "type=Viewpoint_MouseDrag releaseDrag=1" } );
	FMat4 want = rotate3D( FVec3( 0, 0, 1 ), -0.5f );
	want.cat( before.mat() );
	expectMatrixNear( want, v.rotQuat.mat(), 1e-4f, "second drag" );
}

TEST( ZViewpoint, PermissionsGateRotationAndAChangedCombinationResetsIt ) {
	ZViewpoint v;
	ownerInit( v );
	v.zviewpointSetPermitRot( 1, 0, 1 );
	send( v, { "type=MouseClick dir=D which=M x=50 y=50", "type=Viewpoint_MouseDrag x=150 y=50" } );
	expectMatrixNear( FMat4(), v.rotQuat.mat(), 0.f, "horizontal drag without rotation about y" );
	send( v, { "type=Viewpoint_MouseDrag x=150 y=150" } );
	expectRotation( FVec3::XAxis, 1.f, v, "vertical drag still turns" );
	send( v, { "type=Viewpoint_MouseDrag releaseDrag=1" } );
	v.zviewpointSetPermitRot( 1, 0, 1 );
	expectRotation( FVec3::XAxis, 1.f, v, "the same combination keeps the rotation" );
	v.zviewpointSetPermitRot( 1, 1, 1 );
	expectMatrixNear( FMat4(), v.rotQuat.mat(), 0.f, "a new combination resets" );

	// Without any rotation permission the rotate button starts nothing.
	v.zviewpointSetPermitRot( 0, 0, 0 );
	std::vector<int> used = send( v, { "type=MouseClick dir=D which=M x=50 y=50" } );
	EXPECT_EQ( 0, used[0] );
	EXPECT_FALSE( zMouseMsgIsExclusiveDrag() );
}

TEST( ZViewpoint, TheWheelZoomsAboutThePointUnderThePointer ) {
	struct {
		const char* which;
		float factor;
	} keys[] = { { "wheelforward", 0.8f }, { ",", 0.8f }, { "wheelbackward", 1.2f }, { ".", 1.2f } };
	for ( auto& k : keys ) {
		ZViewpoint v;
		ownerInit( v );
		zMouseMsgX = 75;
		zMouseMsgY = 50;
		std::vector<int> used = send( v, { std::string( "type=Key which=" ) + k.which } );
		EXPECT_EQ( 1, used[0] ) << k.which;
		EXPECT_FLOAT_EQ( k.factor, v.scale ) << k.which;
		// the scene point under the pointer was x = 25; at the new zoom x = 25 / factor lies there
		expectVec( FVec3( 25.f / k.factor - 25.f, 0, 0 ), v.trans, 1e-3f, k.which );
	}
	// Zooming forbidden: the message is still used, nothing changes.
	ZViewpoint v;
	ownerInit( v );
	v.zviewpointSetPermitScale( 0 );
	std::vector<int> used = send( v, { "type=Key which=wheelforward" } );
	EXPECT_EQ( 1, used[0] );
	EXPECT_EQ( 1.f, v.scale );
	expectVec( FVec3( 0, 0, 0 ), v.trans, 0.f, "no pan" );
	// Other keys are not the viewpoint's.
	used = send( v, { "type=Key which=a" } );
	EXPECT_EQ( 0, used[0] );
}

TEST( ZViewpoint, PanDragsKeepTheScenePointUnderThePointer ) {
	struct {
		const char* name;
		float zoom;
		const char* drag;
		FVec3 pan;
	} cases[] = {
	    { "plain", 1.f, "type=Viewpoint_MouseDrag x=60 y=70", FVec3( 10, 20, 0 ) },
	    { "zoomed twice", 2.f, "type=Viewpoint_MouseDrag x=60 y=70", FVec3( 5, 10, 0 ) },
	    { "shift moves along z, four times the vertical motion", 1.f,
	      "type=Viewpoint_MouseDrag x=60 y=70 shift=1", FVec3( 0, 0, 80 ) },
	};
	for ( auto& c : cases ) {
		ZViewpoint v;
		ownerInit( v );
		v.scale = c.zoom;
		std::vector<int> used = send( v, { "type=MouseClick dir=D which=R x=50 y=50", c.drag } );
		EXPECT_EQ( 1, v.translating ) << c.name;
		EXPECT_EQ( 0, v.rotating ) << c.name;
		EXPECT_EQ( 1, used[1] ) << c.name;
		expectVec( c.pan, v.trans, 1e-3f, c.name );
		expectMatrixNear( FMat4(), v.rotQuat.mat(), 0.f, c.name );
		send( v, { "type=Viewpoint_MouseDrag releaseDrag=1" } );
		EXPECT_EQ( 0, v.translating ) << c.name;
	}
	// A drag message without a drag is not the viewpoint's.
	ZViewpoint v;
	ownerInit( v );
	std::vector<int> used = send( v, { "type=Viewpoint_MouseDrag x=60 y=70" } );
	EXPECT_EQ( 0, used[0] );
	// The left button is neither the rotate nor the translate button.
	used = send( v, { "type=MouseClick dir=D which=L x=60 y=70" } );
	EXPECT_EQ( 0, used[0] );
	EXPECT_FALSE( zMouseMsgIsExclusiveDrag() );
	// Both buttons the same letter: the drag rotates and pans.
	v.zviewpointSetButtons( 76, 76 );
	send( v, { "type=MouseClick dir=D which=L x=60 y=70" } );
	EXPECT_EQ( 1, v.rotating );
	EXPECT_EQ( 1, v.translating );
	zMouseMsgCancelExclusiveDrag();
}

TEST( ZViewpoint, TheResetGestureClearsTheViewAndMayStartAPan ) {
	ZViewpoint v;
	ownerInit( v );
	v.trans = FVec3( 1, 2, 3 );
	v.scale = 3.f;
	v.rotQuat.fromAxisAngle( FVec3::XAxis, 0.7f );
	std::vector<int> used = send( v, { "type=MouseClick dir=D which=R x=50 y=50 shift=1 ctrl=1 alt=1" } );
	expectVec( FVec3( 0, 0, 0 ), v.trans, 0.f, "pan" );
	EXPECT_EQ( 1.f, v.scale );
	expectMatrixNear( FMat4(), v.rotQuat.mat(), 0.f, "rotation" );
	EXPECT_EQ( 1, used[0] );
	EXPECT_EQ( 1, v.translating ) << "the right button is the translate button";
	zMouseMsgCancelExclusiveDrag();

	// Missing a modifier, or the left button: no reset.
	for ( const char* text : { "type=MouseClick dir=D which=R x=50 y=50 shift=1 ctrl=1",
	                           "type=MouseClick dir=D which=L x=50 y=50 shift=1 ctrl=1 alt=1",
	                           "type=MouseClick dir=U which=M x=50 y=50 shift=1 ctrl=1 alt=1" } ) {
		v.scale = 3.f;
		send( v, { text } );
		EXPECT_EQ( 3.f, v.scale ) << text;
		zMouseMsgCancelExclusiveDrag();
		v.rotating = v.translating = 0;
	}
}

TEST( ZViewpoint, ArrowKeysTurnTheObjectByItsStep ) {
	struct {
		const char* which;
		FVec3 axis;
		float angle;
	} keys[] = { { "left", FVec3::YAxis, kStep },
	             { "right", FVec3::YAxis, -kStep },
	             { "up", FVec3::XAxis, kStep },
	             { "down", FVec3::XAxis, -kStep } };
	for ( auto& k : keys ) {
		ZViewpoint v;
		ownerInit( v );
		std::vector<int> used = send( v, { std::string( "type=KeyDown which=" ) + k.which } );
		EXPECT_EQ( 1, used[0] ) << k.which;
		expectRotation( k.axis, k.angle, v, k.which );
	}
	// The process-wide viewpoint has no arrow keys.
	zviewpointReset();
	zviewpointSetMode( 0 );
	ZHashTable* m = zHashTable( "type=KeyDown which=left" );
	zviewpointHandleMsg( m );
	EXPECT_EQ( 0, m->getI( "__used__" ) );
	delete m;
	expectMatrixNear( FMat4(), zviewpointRotQuat.mat(), 0.f, "global" );
}

TEST( ZViewpoint, FlyModeTurnsWithThePointerAndMarksNothing ) {
	ZViewpoint v;
	ownerInit( v );
	v.mode = 1;
	std::vector<int> used = send( v, { "type=MouseClick dir=D which=M x=50 y=50" } );
	EXPECT_EQ( 0, used[0] );
	EXPECT_TRUE( zMouseMsgIsExclusiveDrag() );
	zMouseMsgLastX = 50;
	zMouseMsgX = 150;
	zMouseMsgLastY = 50;
	zMouseMsgY = 50;
	used = send( v, { "type=Viewpoint_MouseDrag x=150 y=50" } );
	EXPECT_EQ( 0, used[0] );
	expectRotation( FVec3::XAxis, -1.f, v, "x motion turns about x" );
	zMouseMsgX = 150;
	zMouseMsgLastX = 150;
	zMouseMsgY = 100;
	zMouseMsgLastY = 50;
	FMat4 want = rotate3D( FVec3::YAxis, 0.5f );
	want.cat( v.rotQuat.mat() );
	send( v, { "type=Viewpoint_MouseDrag x=150 y=100" } );
	expectMatrixNear( want, v.rotQuat.mat(), 1e-5f, "y motion turns about y, on the left" );
	// permissions are not consulted
	v.zviewpointSetPermitRot( 0, 0, 0 );
	FMat4 before = v.rotQuat.mat();
	send( v, { "type=Viewpoint_MouseDrag x=150 y=100" } );
	EXPECT_GT( fabsf( before.m[5] - v.rotQuat.mat().m[5] ) + fabsf( before.m[0] - v.rotQuat.mat().m[0] ),
	           1e-3f );
	send( v, { "type=Viewpoint_MouseDrag releaseDrag=1" } );
	EXPECT_FALSE( zMouseMsgIsExclusiveDrag() );
	// the reset gesture works in fly mode too
	send( v, { "type=MouseClick dir=D which=R x=50 y=50 shift=1 ctrl=1 alt=1" } );
	expectMatrixNear( FMat4(), v.rotQuat.mat(), 0.f, "reset" );
	zMouseMsgCancelExclusiveDrag();
}

TEST( ZViewpoint, ModeTwoIgnoresEveryMessage ) {
	ZViewpoint v;
	ownerInit( v );
	v.mode = 2;
	zMouseMsgX = 75;
	zMouseMsgY = 50;
	std::vector<int> used = send(
	    v, { "type=MouseClick dir=D which=M x=50 y=50", "type=Viewpoint_MouseDrag x=150 y=50",
	         "type=MouseClick dir=D which=R x=50 y=50 shift=1 ctrl=1 alt=1", "type=Key which=wheelforward",
	         "type=KeyDown which=left", "type=Viewpoint_MouseDrag releaseDrag=1" } );
	for ( int u : used )
		EXPECT_EQ( 0, u );
	EXPECT_FALSE( zMouseMsgIsExclusiveDrag() );
	EXPECT_EQ( 1.f, v.scale );
	expectMatrixNear( FMat4(), v.rotQuat.mat(), 0.f, "mode 2" );
	// the process-wide viewpoint alike
	zviewpointReset();
	zviewpointSetMode( 2 );
	ZHashTable* m = zHashTable( "type=MouseClick dir=D which=M x=50 y=50" );
	zviewpointHandleMsg( m );
	EXPECT_EQ( 0, m->getI( "__used__" ) );
	delete m;
	EXPECT_FALSE( zMouseMsgIsExclusiveDrag() );
	zviewpointSetMode( 0 );
}

TEST( ZViewpoint, TheTwoDimensionalFitCentresTheRectangle ) {
	struct {
		float left, top, right, bottom;
		float zoom;
		FVec3 pan;
	} cases[] = {
	    { 0, 5, 10, 0, 10, FVec3( 0, 2.5f, 0 ) },    // wide: fills the width
	    { 0, 10, 5, 0, 10, FVec3( 2.5f, 0, 0 ) },    // tall: fills the height
	    { 10, 30, 30, 10, 5, FVec3( -10, -10, 0 ) }, // square, moved
	};
	for ( auto& c : cases ) {
		ZViewpoint v;
		ownerInit( v );
		v.trans.z = 7;
		v.zviewpointSetup2DView( c.left, c.top, c.right, c.bottom );
		EXPECT_FLOAT_EQ( c.zoom, v.scale );
		expectVec( FVec3( c.pan.x, c.pan.y, 7 ), v.trans, 1e-5f, "fit" );
	}
	// An empty rectangle has no fit: the view stays.
	ZViewpoint v;
	ownerInit( v );
	v.zviewpointSetup2DView( 3, 3, 3, 3 );
	EXPECT_EQ( 1.f, v.scale );
	expectVec( FVec3( 0, 0, 0 ), v.trans, 0.f, "empty" );
	// the process-wide viewpoint uses its own reference viewport
	zviewpointReset();
	zviewpointReferenceViewport[2] = 100;
	zviewpointReferenceViewport[3] = 100;
	zviewpointSetup2DView( 0, 5, 10, 0 );
	EXPECT_FLOAT_EQ( 10.f, zviewpointScale );
	EXPECT_FLOAT_EQ( 2.5f, zviewpointTrans.y );
	zviewpointReset();
}

TEST( ZViewpoint, SetUpMultipliesZoomPanAndTheTransposedRotation ) {
	FQuat q;
	q.fromAxisAngle( FVec3( 1, 2, 3 ) / FVec3( 1, 2, 3 ).mag(), 0.6f );
	FMat4 rt = q.mat();
	rt.transpose();

	// Process-wide: scale · translate · rotationᵀ onto the current matrix.
	referenceCamera();
	glTranslatef( 0, 0, -5 );
	FMat4 ref = modelView();
	zviewpointReset();
	zviewpointScale = 2.f;
	zviewpointTrans = FVec3( 1, 2, 3 );
	zviewpointRotQuat = q;
	zviewpointSetupView();
	FMat4 want = ref;
	want.cat( scale3D( FVec3( 2, 2, 2 ) ) );
	want.cat( trans3D( 1.f, 2.f, 3.f ) );
	want.cat( rt );
	expectMatrixNear( want, modelView(), 1e-5f, "global" );
	for ( int i = 0; i < 16; i++ )
		EXPECT_FLOAT_EQ( ref.m[i], (float)zviewpointReferenceModel.m[i] ) << "reference captured";
	EXPECT_EQ( 100, zviewpointReferenceViewport[2] );

	// Forbidden pan components and zoom are dropped from the state first.
	referenceCamera();
	zviewpointSetPermitTrans( 0, 1, 1 );
	zviewpointSetPermitScale( 0 );
	zviewpointSetupView();
	EXPECT_EQ( 0.f, zviewpointTrans.x );
	EXPECT_EQ( 2.f, zviewpointTrans.y );
	EXPECT_EQ( 1.f, zviewpointScale );
	zviewpointReset();

	// Object: turning about p = pan + center · axisScale, then the per-axis scale.
	ZViewpoint v;
	ownerInit( v );
	v.trans = FVec3( 1, 0, 0 );
	v.center = FVec3( 1, 1, 1 );
	v.axisScale = FVec3( 2, 3, 4 );
	v.scale = 0.5f;
	v.rotQuat = q;
	referenceCamera();
	v.zviewpointSetupView();
	FVec3 p( 3, 3, 4 );
	want = trans3D( p );
	want.cat( rt );
	want.cat( trans3D( -p ) );
	want.cat( scale3D( FVec3( 1, 1.5f, 2 ) ) );
	expectMatrixNear( want, modelView(), 1e-5f, "object" );
}

TEST( ZViewpoint, TheDumpIsOneLineOfSourceText ) {
	ASSERT_TRUE( testGLWindow() );
	ZViewpoint v;
	ownerInit( v );
	v.scale = 2.f;
	v.trans = FVec3( 1, -2, 0.5f );
	v.center = FVec3( 9, 9, 9 );           // not part of the dump
	const char* path = "viewpoint_dump.c"; // in the program's scratch folder
	v.zviewpointDumpInCFormat( path );
	std::string text = testReadFile( path );
	unlink( path );
	EXPECT_EQ( "float _m[] = { 2.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 2.000000f, 0.000000f, "
	           "0.000000f, 0.000000f, 0.000000f, 2.000000f, 0.000000f, 2.000000f, -4.000000f, 1.000000f, "
	           "1.000000f };\n",
	           text );
	FMat4 m = modelView();
	expectMatrixNear( FMat4(), m, 0.f, "the matrix is restored" );
	EXPECT_EQ( 0, v.zviewpointDumpInCFormat( "/nonexistent-folder/dump.c" ) ); // nothing written
}

TEST( ZViewpoint, PlaneProjectionsThroughTheCurrentMatrices ) {
	referenceCamera();
	expectVec( FVec3( 25, -10, 0 ), zviewpointProjOnPlane( 75, 40, FVec3::Origin, FVec3::ZAxis ), 1e-3f,
	           "z = 0" );
	expectVec( FVec3::Origin, zviewpointProjOnPlane( 75, 40, FVec3( 0, 3, 0 ), FVec3::YAxis ), 0.f,
	           "a plane parallel to the ray: the origin" );
	expectVec( FVec3( 25, -10, 4 ), zviewpointProjOnPlane( 75, 40, FVec3( 0, 0, 4 ), FVec3( 0, 0, -2 ) ),
	           1e-3f, "z = 4" );
	zMouseMsgX = 10;
	zMouseMsgY = 90;
	expectVec( FVec3( -40, 40, 0 ), zviewpointProjMouseOnZ0Plane(), 1e-3f, "pointer" );
	expectVec(
	    FVec3( 0, 0, 2 ),
	    zviewpointLinePlaneIntersect( FVec3( 0, 0, 2 ), FVec3::ZAxis, FVec3( 0, 0, 0 ), FVec3( 0, 0, 1 ) ),
	    1e-6f, "line meets plane" );
	expectVec(
	    FVec3::Origin,
	    zviewpointLinePlaneIntersect( FVec3( 0, 0, 2 ), FVec3::ZAxis, FVec3( 1, 1, 1 ), FVec3( 2, 1, 1 ) ),
	    0.f, "parallel line: the origin" );
}

// The dump under a file-size limit of half of its length (lowered in this
// process for the write alone, its signal ignored): over an older file the
// write fails with the cause named and the older file stays byte for byte;
// into an empty folder it fails and leaves the folder empty.
TEST( ZViewpoint, ADumpCutByAFileSizeLimitKeepsTheOlderFileAndLeavesNothingNew ) {
	ASSERT_TRUE( testGLWindow() );
	ZViewpoint v;
	ownerInit( v );
	char tmpl[] = "/tmp/viewdumpXXXXXX";
	ASSERT_NE( nullptr, mkdtemp( tmpl ) );
	const std::string folder = tmpl, empty = folder + "/empty";
	ASSERT_EQ( 0, mkdir( empty.c_str(), 0755 ) );
	const std::string whole = folder + "/whole.c", older = folder + "/older.c", fresh = empty + "/new.c";
	std::string reason;
	ASSERT_EQ( 1, v.zviewpointDumpInCFormat( whole.c_str(), reason ) ) << reason;
	size_t size = testReadFile( whole.c_str() ).size();
	ASSERT_GE( size, 64u );
	const std::string olderText = "float _m[] = { 1.0f };\n";
	ASSERT_EQ( 1, testWriteFile( older.c_str(), olderText ) );

	struct rlimit was;
	ASSERT_EQ( 0, getrlimit( RLIMIT_FSIZE, &was ) );
	void ( *handler )( int ) = signal( SIGXFSZ, SIG_IGN );
	struct rlimit half = { (rlim_t)( size / 2 ), was.rlim_max };
	ASSERT_EQ( 0, setrlimit( RLIMIT_FSIZE, &half ) );
	std::string overOlder, intoEmpty;
	int overOlderResult = v.zviewpointDumpInCFormat( older.c_str(), overOlder );
	int intoEmptyResult = v.zviewpointDumpInCFormat( fresh.c_str(), intoEmpty );
	ASSERT_EQ( 0, setrlimit( RLIMIT_FSIZE, &was ) );
	signal( SIGXFSZ, handler );

	EXPECT_EQ( 0, overOlderResult );
	EXPECT_EQ( "'" + older + "' could not be written: File too large.  The file there is as it was.",
	           overOlder );
	EXPECT_EQ( olderText, testReadFile( older.c_str() ) );
	EXPECT_EQ( 0, intoEmptyResult );
	EXPECT_EQ( "'" + fresh + "' could not be written: File too large.", intoEmpty );
	int left = 0;
	if ( DIR* d = opendir( empty.c_str() ) ) {
		while ( dirent* e = readdir( d ) )
			left += strcmp( e->d_name, "." ) && strcmp( e->d_name, ".." );
		closedir( d );
	}
	EXPECT_EQ( 0, left ) << "nothing is left in the empty folder";
	std::string cmd = "rm -rf '" + folder + "'";
	EXPECT_EQ( 0, system( cmd.c_str() ) );
}
