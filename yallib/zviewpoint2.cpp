// zviewpoint2: the viewpoint object and the handling it shares with the
// process-wide viewpoint (see zviewpoint2.h).
//
// Sections: plane geometry, set-up, rotation step, message handling, object methods.
#include "zviewpoint2.h"

#include "zfiles.h"
#include "zmousemsg_glfw.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <math.h>
#include <stdio.h>
#include <string.h>

// Holds the camera behaviour that the viewpoint object and the process-wide viewpoint both run.
// Each entry point works on the ZViewpoint it is given, except for this array: the x, y of the
// last handled drag position, which every viewpoint shares. A rotate or pan starts with a down
// click that requests an exclusive drag. The granted drag messages then carry new pointer
// positions until one carries releaseDrag. Rotation steps compose new quaternions with rotQuat,
// while pan and zoom adjust trans and scale directly.
float zviewpointLastDrag[2] = { 0.f, 0.f };

static const float kParallelEps = 1.1920929e-7f; // |normal · direction| at or below: parallel
// The handlers below test this same type string literally, so the two must stay in step.
static const char* kDragMsg = "type=Viewpoint_MouseDrag";

// ==== plane geometry =========================================================

FVec3 zviewpointLinePlaneIntersect( const FVec3& planePoint, const FVec3& planeNormal, const FVec3& p0,
                                    const FVec3& p1 ) {
	// Parametrises the line as p0 + t·d and solves n·(p0 + t·d − planePoint) = 0 for t. Because t
	// may fall outside 0..1, points beyond p0 or p1 are returned too. Example: p0 (0,0,1), p1
	// (0,0,−1), plane z = 0 gives d (0,0,−2), den −2, t = −1/−2 = 0.5, and the point (0,0,0).
	FVec3 d = p1 - p0;
	float den = planeNormal.dot( d );
	// The negated greater-than also treats a NaN denominator as parallel, so that case yields the
	// origin as well.
	if ( !( fabsf( den ) > kParallelEps ) ) return FVec3::Origin;
	return p0 + d * ( planeNormal.dot( planePoint - p0 ) / den );
}

FVec3 zviewpointPlanePointUnder( double x, double y, const DMat4& model, const DMat4& proj,
                                 const int* viewport, const FVec3& planePoint, const FVec3& planeNormal ) {
	GLint vp[4] = { viewport[0], viewport[1], viewport[2], viewport[3] };
	GLdouble a[3], b[3];
	// Unprojects the window point at depth 0 and depth 1 to get two points on the pick ray. If
	// either call fails, as gluUnProject does for a non-invertible matrix, the origin is returned.
	if ( !gluUnProject( x, y, 0.0, model.m, proj.m, vp, &a[0], &a[1], &a[2] ) ||
	     !gluUnProject( x, y, 1.0, model.m, proj.m, vp, &b[0], &b[1], &b[2] ) )
		return FVec3::Origin;
	return zviewpointLinePlaneIntersect( planePoint, planeNormal,
	                                     FVec3( (float)a[0], (float)a[1], (float)a[2] ),
	                                     FVec3( (float)b[0], (float)b[1], (float)b[2] ) );
}

// ==== set-up =================================================================

namespace {

// Step 1 of every set-up: forbidden zoom and pan components are dropped.
void applyPermissions( ZViewpoint& v ) {
	// Runs before every set-up and dump, so a forbidden component is erased from the stored state
	// as well as from the drawn matrix. Permitting it again later starts from 1 or 0.
	if ( !v.permitScale ) v.scale = 1.f;
	if ( !v.permitTransX ) v.trans.x = 0.f;
	if ( !v.permitTransY ) v.trans.y = 0.f;
	if ( !v.permitTransZ ) v.trans.z = 0.f;
}

FMat4 transposedRotation( const ZViewpoint& v ) {
	FMat4 r = v.rotQuat.mat();
	// For a pure rotation, the transpose is its inverse.
	r.transpose();
	return r;
}

// zoom, pan, transposed rotation onto the current matrix
void multiplyGlobalComposition( ZViewpoint& v ) {
	// Each call right-multiplies the current matrix, so vertices get the rotation first, then the
	// pan, then the zoom. The pan is therefore scaled by the zoom.
	glScalef( v.scale, v.scale, v.scale );
	glTranslatef( v.trans.x, v.trans.y, v.trans.z );
	FMat4 r = transposedRotation( v );
	glMultMatrixf( r.m );
}

DMat4 uniformScale( double s ) {
	return scale3D( DVec3( s, s, s ) );
}

DMat4 toDouble( const FVec3& t ) {
	// Double form of the pan, so it can be concatenated with the double reference matrices.
	return trans3D( (double)t.x, (double)t.y, (double)t.z );
}

// The point of z = 0 under window point (x, y) when the scene is drawn with
// the reference model-view times m.
FVec3 z0PointUnder( const ZViewpoint& v, double x, double y, const DMat4& m ) {
	// Starts from the captured reference rather than the live matrix, so this works between draws
	// as long as a set-up has run.
	DMat4 model = v.referenceModel;
	model.cat( m );
	return zviewpointPlanePointUnder( x, y, model, v.referenceProj, v.referenceViewport, FVec3::Origin,
	                                  FVec3::ZAxis );
}

} // namespace

void zviewpointCoreSetupView( ZViewpoint& v, int classForm ) {
	applyPermissions( v );
	// Captured after the permissions are applied but before the viewpoint's own transform is
	// multiplied on. The message handlers unproject through these three.
	glGetDoublev( GL_MODELVIEW_MATRIX, v.referenceModel.m );
	glGetDoublev( GL_PROJECTION_MATRIX, v.referenceProj.m );
	glGetIntegerv( GL_VIEWPORT, v.referenceViewport );
	if ( !classForm ) {
		multiplyGlobalComposition( v );
		return;
	}
	// Example: center (2,0,0), axisScale (3,1,1) and pan (1,0,0) give p (7,0,0).
	FVec3 p( v.trans.x + v.center.x * v.axisScale.x, v.trans.y + v.center.y * v.axisScale.y,
	         v.trans.z + v.center.z * v.axisScale.z );
	glTranslatef( p.x, p.y, p.z );
	FMat4 r = transposedRotation( v );
	glMultMatrixf( r.m );
	glTranslatef( -p.x, -p.y, -p.z );
	// Here the zoom reaches vertices before the turn, whereas the process-wide composition rotates
	// first.
	glScalef( v.axisScale.x * v.scale, v.axisScale.y * v.scale, v.axisScale.z * v.scale );
}

int zviewpointCoreDumpInCFormat( ZViewpoint& v, const char* path, std::string& reason ) {
	// Rebuilds the process-wide composition on an identity matrix inside a push and pop, so the
	// current matrix survives. The object form dumps this same plain composition, not its centred
	// one.
	glPushMatrix();
	glLoadIdentity();
	applyPermissions( v );
	multiplyGlobalComposition( v );
	float m[16];
	glGetFloatv( GL_MODELVIEW_MATRIX, m );
	glPopMatrix();
	// Checked only after the matrix work, so a null path still applies the permissions to the
	// stored fields.
	if ( !path ) {
		reason = "No file name was given.";
		return 0;
	}
	return writeFileWhole(
	    path,
	    [&m]( FILE* f ) {
		    // %f prints six decimals, so very small entries appear as 0.000000. The trailing f
		    // makes each entry a float literal in C.
		    fprintf(
		        f,
		        "float _m[] = { %ff, %ff, %ff, %ff, %ff, %ff, %ff, %ff, %ff, %ff, %ff, %ff, %ff, %ff, %ff, "
		        "%ff };\n",
		        m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14],
		        m[15] );
		    return 1;
	    },
	    reason );
}

// ==== rotation step ==========================================================

void ZViewpoint::zviewpointRotateTrackball( float a, float b, float c ) {
	// The screen's axes in the scene's coordinates.
	FMat4 r;
	// Reference model-view times the current rotation, with the translation removed,
	// orthonormalised and inverted. Its images of the unit x, y and z directions are the screen's
	// axes in scene coordinates, so turns follow the screen whatever the current orientation.
	for ( int i = 0; i < 16; i++ )
		r.m[i] = (float)referenceModel.m[i];
	r.cat( transposedRotation( *this ) );
	r.m[12] = r.m[13] = r.m[14] = 0.f;
	r.orthoNormalize();
	r.inverse();
	FVec4 x4 = r.mul( FVec4( 1, 0, 0, 0 ) ), y4 = r.mul( FVec4( 0, 1, 0, 0 ) ),
	      z4 = r.mul( FVec4( 0, 0, 1, 0 ) );
	FVec3 xs( x4.x, x4.y, x4.z ), ys( y4.x, y4.y, y4.z ), zs( z4.x, z4.y, z4.z );

	FQuat qX, qY, qZ;
	// A forbidden axis keeps the default-constructed quaternion, so it adds no turn.
	if ( permitRotX ) qX.fromAxisAngle( xs, b );
	if ( permitRotY ) qY.fromAxisAngle( ys, a );
	// A non-zero c drops both turns and leaves only a roll. Example: c −1 with b 0.2 gives a roll
	// angle of 0.2.
	if ( c != 0.f ) {
		qX = FQuat();
		qY = FQuat();
		if ( permitRotZ ) qZ.fromAxisAngle( zs, -( b * c ) );
	}
	// The X step is applied to rotQuat first, then Y, then Z, and the product replaces rotQuat.
	FQuat q = qX;
	q.mul( rotQuat );
	FQuat q2 = qY;
	q2.mul( q );
	FQuat q3 = qZ;
	q3.mul( q2 );
	rotQuat = q3;
}

// ==== message handling =======================================================

namespace {

// Accepts both click types but only the down edge, so the matching release never starts a drag.
int isClickDown( ZHashTable* msg ) {
	return ( msg->isS( "type", "ZUIMouseClickOn" ) || msg->isS( "type", "MouseClick" ) ) &&
	       msg->isS( "dir", "D" );
}

int whichLetter( ZHashTable* msg ) {
	// A missing "which" reads as 'X', which neither default button letter matches. Going through
	// unsigned char keeps high characters positive.
	const char* w = msg->getS( "which", "X" );
	return (unsigned char)w[0];
}

void markUsed( ZHashTable* msg ) {
	msg->putS( "__used__", "1" );
}

// Step 1 of both handlers: shift-control-alt click with the right or middle button.
void resetGesture( ZViewpoint& v, ZHashTable* msg ) {
	int w = whichLetter( msg );
	// Needs all three modifiers and a down click of R or M, whatever the configured buttons.
	// Permissions are not consulted. The trackball handler continues afterwards, so the same click
	// can also start a drag.
	if ( isClickDown( msg ) && ( w == 'R' || w == 'M' ) && msg->getI( "shift" ) && msg->getI( "ctrl" ) &&
	     msg->getI( "alt" ) ) {
		v.trans = FVec3( 0, 0, 0 );
		v.rotQuat = FQuat();
		v.scale = 1.f;
	}
}

void wheelZoom( ZViewpoint& v, float newScale ) {
	// Finds the z = 0 point under the pointer at the old and the new zoom and shifts the pan by
	// their difference. Example: that point moving from (2,0,0) to (1.6,0,0) adds (−0.4,0,0) to
	// trans.
	if ( !v.permitScale ) return;
	double mx = zMouseMsgX, my = zMouseMsgY;
	FVec3 pOld = z0PointUnder( v, mx, my, uniformScale( v.scale ) );
	FVec3 pNew = z0PointUnder( v, mx, my, uniformScale( newScale ) );
	v.trans += pNew - pOld;
	v.scale = newScale;
}

void dragUpdate( ZViewpoint& v, ZHashTable* msg ) {
	// Returns before reading coordinates, so the shared last position is kept and the message is
	// not marked used.
	if ( msg->getI( "releaseDrag" ) ) {
		zMouseMsgCancelExclusiveDrag();
		v.rotating = 0;
		v.translating = 0;
		return;
	}
	float x = msg->getF( "x" ), y = msg->getF( "y" );
	if ( v.rotating ) {
		// At 0.01 radian per pixel, dragging right makes a negative, and dragging toward larger y
		// makes b positive.
		float a = ( zviewpointLastDrag[0] - x ) * 0.01f;
		float b = ( y - zviewpointLastDrag[1] ) * 0.01f;
		float c = 0.f;
		// Shift turns the drag into a roll: c is −1 in the view's left half and +1 in its right
		// half.
		if ( msg->getI( "shift" ) ) c = msg->getF( "localX" ) < msg->getF( "w" ) / 2.f ? -1.f : 1.f;
		v.zviewpointRotateTrackball( a, b, c );
	} else if ( v.translating ) {
		// Both positions are unprojected through the same zoom and pan matrix, so their difference
		// is the pointer's motion on z = 0 in scene units.
		DMat4 m = uniformScale( v.scale );
		m.cat( toDouble( v.trans ) );
		FVec3 p = z0PointUnder( v, x, y, m );
		FVec3 q = z0PointUnder( v, zviewpointLastDrag[0], zviewpointLastDrag[1], m );
		FVec3 d = p - q;
		// With shift, vertical motion goes into depth, amplified four times, instead of into x and
		// y.
		if ( msg->getI( "shift" ) )
			v.trans.z += 4.f * d.y;
		else {
			v.trans.x += d.x;
			v.trans.y += d.y;
		}
	} else
		return;
	// Reached only when a rotation or pan step was made. Otherwise the message is neither recorded
	// nor marked.
	zviewpointLastDrag[0] = x;
	zviewpointLastDrag[1] = y;
	markUsed( msg );
}

} // namespace

void zviewpointCoreHandleTrackball( ZViewpoint& v, ZHashTable* msg, int classForm ) {
	resetGesture( v, msg );

	int letter = whichLetter( msg );
	// A rotate drag starts only when some rotation axis is permitted. The pan button starts
	// regardless of pan permissions, which set-up enforces later.
	int anyRot = v.permitRotX || v.permitRotY || v.permitRotZ;
	int rotateLetter = letter == v.rotateButton && anyRot;
	if ( isClickDown( msg ) && ( rotateLetter || letter == v.translateButton ) ) {
		zviewpointLastDrag[0] = msg->getF( "x" );
		zviewpointLastDrag[1] = msg->getF( "y" );
		// The flags are set only when the drag is granted, but the start position and the used
		// mark are recorded either way. If both buttons share a letter, both flags are set and
		// dragUpdate rotates.
		if ( zMouseMsgRequestExclusiveDrag( kDragMsg ) ) {
			v.rotating = rotateLetter;
			v.translating = letter == v.translateButton;
		}
		markUsed( msg );
		return;
	}

	// Arrow keys are handled only in the object form. With keyRotateStep 0, an arrow key turns by
	// zero yet is still marked used.
	if ( classForm && msg->isS( "type", "KeyDown" ) ) {
		float s = v.keyRotateStep;
		const char* w = msg->getS( "which", "" );
		int used = 1;
		if ( !strcmp( w, "down" ) )
			v.zviewpointRotateTrackball( 0.f, -s, 0.f );
		else if ( !strcmp( w, "up" ) )
			v.zviewpointRotateTrackball( 0.f, s, 0.f );
		else if ( !strcmp( w, "left" ) )
			v.zviewpointRotateTrackball( s, 0.f, 0.f );
		else if ( !strcmp( w, "right" ) )
			v.zviewpointRotateTrackball( -s, 0.f, 0.f );
		else
			used = 0;
		if ( used ) {
			markUsed( msg );
			return;
		}
	}

	if ( msg->isS( "type", "Key" ) ) {
		const char* w = msg->getS( "which", "" );
		float factor = 0.f;
		// Example: scale 1 becomes 0.8 for wheel forward or ',' and 1.2 for wheel backward or '.'.
		// The message is marked used even when zoom is forbidden.
		if ( !strcmp( w, "wheelforward" ) || !strcmp( w, "," ) )
			factor = 0.8f;
		else if ( !strcmp( w, "wheelbackward" ) || !strcmp( w, "." ) )
			factor = 1.2f;
		if ( factor != 0.f ) {
			markUsed( msg );
			wheelZoom( v, v.scale * factor );
			return;
		}
	}

	if ( msg->isS( "type", "Viewpoint_MouseDrag" ) ) dragUpdate( v, msg );
}

void zviewpointCoreHandleFly( ZViewpoint& v, ZHashTable* msg ) {
	resetGesture( v, msg );
	// Fly mode ignores the grant result, keeps no rotating flag and does not mark the click used.
	if ( isClickDown( msg ) && whichLetter( msg ) == v.rotateButton ) {
		zMouseMsgRequestExclusiveDrag( kDragMsg );
		return;
	}
	if ( !msg->isS( "type", "Viewpoint_MouseDrag" ) ) return;
	if ( msg->getI( "releaseDrag" ) ) {
		zMouseMsgCancelExclusiveDrag();
		return;
	}
	FQuat q1, q2;
	// Angles come from the mouse layer's current and previous pointer positions rather than from
	// the message, about the fixed scene X and Y axes, with no permission checks.
	q1.fromAxisAngle( FVec3::XAxis, ( zMouseMsgX - zMouseMsgLastX ) * -0.01f );
	q2.fromAxisAngle( FVec3::YAxis, ( zMouseMsgY - zMouseMsgLastY ) * 0.01f );
	q1.mul( v.rotQuat );
	q2.mul( q1 );
	v.rotQuat = q2;
}

// ==== object methods =========================================================

void ZViewpoint::zviewpointReset() {
	trans = FVec3( 0, 0, 0 );
	rotQuat = FQuat();
	scale = 1.f;
	// Buttons, key step, mode, references and drag flags are left unchanged.
	permitRotX = permitRotY = permitRotZ = 1;
	permitTransX = permitTransY = permitTransZ = 1;
	permitScale = 1;
	center = FVec3( 0, 0, 0 );
	axisScale = FVec3( 1, 1, 1 );
}

void ZViewpoint::zviewpointSetPermitRot( int x, int y, int z ) {
	// Compared before assignment, so repeating the same flags keeps the rotation.
	if ( x != permitRotX || y != permitRotY || z != permitRotZ ) rotQuat = FQuat();
	permitRotX = x;
	permitRotY = y;
	permitRotZ = z;
}

void ZViewpoint::zviewpointSetPermitTrans( int x, int y, int z ) {
	permitTransX = x;
	permitTransY = y;
	permitTransZ = z;
}

void ZViewpoint::zviewpointSetPermitScale( int s ) {
	permitScale = s;
}

void ZViewpoint::zviewpointSetButtons( int rotate, int translate ) {
	rotateButton = rotate;
	translateButton = translate;
}

void ZViewpoint::zviewpointSetupView() {
	zviewpointCoreSetupView( *this, 1 );
}

void ZViewpoint::zviewpointSetup2DView( float left, float top, float right, float bottom ) {
	float w = right - left, h = top - bottom;
	float W = (float)referenceViewport[2], H = (float)referenceViewport[3];
	float zoom, xOff = 0.f, yOff = 0.f;
	// Fits the larger of the data width and height, then centres the other dimension. Example: a
	// rectangle 200 wide and 100 tall in a 400×400 viewport gives zoom 2 and yOff (400 − 200)/2/2
	// = 50, so trans becomes (−left, 50 − bottom).
	if ( w > h ) {
		zoom = W / w;
		yOff = ( H - h * zoom ) / 2.f / zoom;
	} else {
		zoom = H / h;
		xOff = ( W - w * zoom ) / 2.f / zoom;
	}
	// An empty rectangle or viewport has no fit; the view stays as it is.
	if ( !std::isfinite( zoom ) || !( zoom > 0.f ) || !std::isfinite( xOff ) || !std::isfinite( yOff ) )
		return;
	scale = zoom;
	trans.x = xOff - left;
	trans.y = yOff - bottom;
}

void ZViewpoint::zviewpointHandleMsg( ZHashTable* msg ) {
	if ( mode == 0 )
		zviewpointHandleMsgTrackball( msg );
	else if ( mode == 1 )
		zviewpointHandleMsgFly( msg );
}

void ZViewpoint::zviewpointHandleMsgTrackball( ZHashTable* msg ) {
	zviewpointCoreHandleTrackball( *this, msg, 1 );
}

void ZViewpoint::zviewpointHandleMsgFly( ZHashTable* msg ) {
	zviewpointCoreHandleFly( *this, msg );
}

int ZViewpoint::zviewpointDumpInCFormat( const char* path, std::string& reason ) {
	return zviewpointCoreDumpInCFormat( *this, path, reason );
}

int ZViewpoint::zviewpointDumpInCFormat( const char* path ) {
	// Only 1 or 0 reaches the caller, and the reason is dropped.
	std::string reason;
	return zviewpointCoreDumpInCFormat( *this, path, reason );
}
