// zviewpoint: the process-wide viewpoint (see zviewpoint.h). Its state is one
// ZViewpoint object, constant-initialised, whose fields the globals name.
#include "zviewpoint.h"

#include "zmousemsg_glfw.h"
#include "zviewpoint2.h"

#include <GL/gl.h>

// Forwards each free function to one hidden ZViewpoint object, and the global references alias
// that object's fields, so code that reads or writes the globals sees the same state the methods
// change. Set-up and trackball handling pass classForm 0 to the shared core. That selects the
// plain zoom, pan and rotation composition, with no turning centre and no arrow keys. The plane
// projections read the live OpenGL matrices, not the references captured at set-up.
static ZViewpoint theViewpoint;

FVec3& zviewpointTrans = theViewpoint.trans;
FQuat& zviewpointRotQuat = theViewpoint.rotQuat;
float& zviewpointScale = theViewpoint.scale;
int& zviewpointPermitRotX = theViewpoint.permitRotX;
int& zviewpointPermitRotY = theViewpoint.permitRotY;
int& zviewpointPermitRotZ = theViewpoint.permitRotZ;
int& zviewpointPermitTransX = theViewpoint.permitTransX;
int& zviewpointPermitTransY = theViewpoint.permitTransY;
int& zviewpointPermitTransZ = theViewpoint.permitTransZ;
int& zviewpointPermitScale = theViewpoint.permitScale;
int& zviewpointRotateButton = theViewpoint.rotateButton;
int& zviewpointTranslateButton = theViewpoint.translateButton;
DMat4& zviewpointReferenceModel = theViewpoint.referenceModel;
DMat4& zviewpointReferenceProj = theViewpoint.referenceProj;
// The pointer targets the object's four-element array, so indexes 0 to 3 give x, y, width and
// height of the last set-up, and the pointer itself cannot be reseated.
int* const zviewpointReferenceViewport = theViewpoint.referenceViewport;
int& zviewpointRotating = theViewpoint.rotating;
int& zviewpointTranslating = theViewpoint.translating;
int& zviewpointMode = theViewpoint.mode;

void zviewpointReset() {
	// The object's reset also zeroes center and sets axisScale to ones. Saving and restoring them
	// keeps those two fields as they were, so this reset changes only pan, rotation, zoom and
	// permissions.
	FVec3 center = theViewpoint.center, axisScale = theViewpoint.axisScale;
	theViewpoint.zviewpointReset();
	theViewpoint.center = center;
	theViewpoint.axisScale = axisScale;
}

void zviewpointSetPermitRot( int x, int y, int z ) {
	theViewpoint.zviewpointSetPermitRot( x, y, z );
}

void zviewpointSetPermitTrans( int x, int y, int z ) {
	theViewpoint.zviewpointSetPermitTrans( x, y, z );
}

void zviewpointSetPermitScale( int s ) {
	theViewpoint.zviewpointSetPermitScale( s );
}

void zviewpointSetButtons( int rotate, int translate ) {
	theViewpoint.zviewpointSetButtons( rotate, translate );
}

void zviewpointSetMode( int mode ) {
	theViewpoint.mode = mode;
}

void zviewpointSetupView() {
	zviewpointCoreSetupView( theViewpoint, 0 );
}

void zviewpointSetup2DView( float left, float top, float right, float bottom ) {
	theViewpoint.zviewpointSetup2DView( left, top, right, bottom );
}

void zviewpointHandleMsg( ZHashTable* msg ) {
	// Mode values other than 0 and 1 leave the message untouched and unmarked.
	if ( theViewpoint.mode == 0 )
		zviewpointHandleMsgTrackball( msg );
	else if ( theViewpoint.mode == 1 )
		zviewpointHandleMsgFly( msg );
}

void zviewpointHandleMsgTrackball( ZHashTable* msg ) {
	zviewpointCoreHandleTrackball( theViewpoint, msg, 0 );
}

void zviewpointHandleMsgFly( ZHashTable* msg ) {
	zviewpointCoreHandleFly( theViewpoint, msg );
}

int zviewpointDumpInCFormat( const char* path ) {
	// The reason text is discarded, so callers see only the 1 or 0 result.
	std::string reason;
	return zviewpointCoreDumpInCFormat( theViewpoint, path, reason );
}

FVec3 zviewpointProjOnPlane( int x, int y, const FVec3& planePoint, const FVec3& planeNormal ) {
	DMat4 model, proj;
	int viewport[4];
	// These are the matrices current at call time, not the set-up references, so the result
	// depends on where in drawing this is called.
	glGetDoublev( GL_MODELVIEW_MATRIX, model.m );
	glGetDoublev( GL_PROJECTION_MATRIX, proj.m );
	glGetIntegerv( GL_VIEWPORT, viewport );
	return zviewpointPlanePointUnder( x, y, model, proj, viewport, planePoint, planeNormal );
}

FVec3 zviewpointProjMouseOnZ0Plane() {
	return zviewpointProjOnPlane( zMouseMsgX, zMouseMsgY, FVec3::Origin, FVec3::ZAxis );
}
