// zviewpoint2: the mouse-driven 3-D camera as an object, one per 3-D view.
//
// A viewpoint keeps a rotation, a pan offset and a zoom factor, applies them
// to the OpenGL model-view matrix before its view draws (zviewpointSetupView)
// and changes them from mouse and key messages (zviewpointHandleMsg): a drag
// with the rotate button turns the scene like a trackball about the screen's
// axes (0.01 radian per pixel), a drag with the translate button slides it
// along the plane z = 0 so that the point under the pointer follows it, the
// wheel zooms about the point under the pointer, the arrow keys turn it by
// keyRotateStep, and a shift-control-alt click with the right or middle button
// resets it.
//
// Invariants this file keeps:
// - Conversions between the screen and the scene use the reference matrices
//   and viewport captured at the last set-up, so a view is set up (drawn)
//   before it is zoomed or panned.
// - A drag lasts from the granted exclusive drag ("type=Viewpoint_MouseDrag")
//   to the drag message carrying "releaseDrag"; all viewpoints share one last
//   drag position, since only one drag can be active.
// - A message the viewpoint acted on is marked "__used__" = "1".
// - A ray parallel to the plane z = 0 gives the origin as its point; a
//   singular reference matrix makes the rotation turn about the scene's axes.
// - Main thread only.
//
// The process-wide viewpoint of the free functions (zviewpoint.h) keeps its
// state in one object of this type and shares the handling below.
#ifndef ZVIEWPOINT2_H
#define ZVIEWPOINT2_H

#include "zhashtable.h"
#include "zvec.h"

#include <string>

// No constructor of its own: the owner zeroes the object, sets the rotation
// and the reference matrices to identities, sets the buttons, the key step and
// the mode, then calls zviewpointReset. The member initialisers give the
// process-wide viewpoint its starting values.
struct ZViewpoint {
	FVec3 center;                       // the point the view turns about, set by the owner before each set-up
	FVec3 trans;                        // pan offset, scene units
	FQuat rotQuat;                      // rotation
	FVec3 axisScale = FVec3( 1, 1, 1 ); // per-axis scale, set by the owner before each set-up
	float scale = 1.f;                  // zoom factor
	DMat4 referenceModel;               // model-view matrix at the last set-up
	DMat4 referenceProj;                // projection matrix at the last set-up
	int referenceViewport[4] = {};      // viewport (x, y, width, height) at the last set-up
	int permitRotX = 1;                 // rotation about the screen's x axis allowed
	int permitRotY = 1;
	int permitRotZ = 1;
	int permitTransX = 1; // pan component allowed
	int permitTransY = 1;
	int permitTransZ = 1;
	int permitScale = 1;       // zoom allowed
	int rotateButton = 77;     // first letter of the button that rotates ("M")
	int translateButton = 82;  // first letter of the button that pans ("R")
	float keyRotateStep = 0.f; // rotation per arrow key, radians
	int rotating = 0;          // the current drag rotates
	int translating = 0;       // the current drag pans
	int mode = 0;              // 0 trackball, 1 fly, anything else ignores messages

	// pan (0, 0, 0), rotation identity, zoom 1, every permission 1, center
	// (0, 0, 0), axisScale (1, 1, 1)
	void zviewpointReset();
	// A changed combination first resets the rotation.
	void zviewpointSetPermitRot( int x, int y, int z );
	void zviewpointSetPermitTrans( int x, int y, int z );
	void zviewpointSetPermitScale( int s );
	void zviewpointSetButtons( int rotate, int translate );
	// Captures the reference state and multiplies the current matrix by
	// translate(p) · rotationᵀ · translate(−p) · scale(axisScale · zoom), with
	// p = pan + center · axisScale.
	void zviewpointSetupView();
	// Fits the data rectangle into the reference viewport (zoom and pan x, y).
	void zviewpointSetup2DView( float left, float top, float right, float bottom );
	void zviewpointHandleMsg( ZHashTable* msg );
	void zviewpointHandleMsgTrackball( ZHashTable* msg );
	void zviewpointHandleMsgFly( ZHashTable* msg );
	// Writes the matrix of zoom, pan and rotation as a C array definition,
	// the whole file or nothing (writeFileWhole): 1 when it is there, else 0
	// with the reason naming the cause and the file that was there kept.
	int zviewpointDumpInCFormat( const char* path, std::string& reason );
	int zviewpointDumpInCFormat( const char* path );
	// One rotation step: a about the screen's vertical axis, b about its
	// horizontal axis, or (c non-zero) a roll of −b·c about the line of sight.
	void zviewpointRotateTrackball( float a, float b, float c );
};

// ---- shared with the process-wide viewpoint --------------------------------

// The last drag position (window pixels), shared by every viewpoint.
extern float zviewpointLastDrag[2];

// The point of the plane under window point (x, y) through the given
// matrices and viewport; the origin when the ray is parallel to the plane.
FVec3 zviewpointPlanePointUnder( double x, double y, const DMat4& model, const DMat4& proj,
                                 const int* viewport, const FVec3& planePoint, const FVec3& planeNormal );
// The point where the line through p0 and p1 meets the plane; the origin when parallel.
FVec3 zviewpointLinePlaneIntersect( const FVec3& planePoint, const FVec3& planeNormal, const FVec3& p0,
                                    const FVec3& p1 );
// Handling shared by both forms; classForm selects the object's behaviour
// (arrow keys, set-up turning about center).
void zviewpointCoreSetupView( ZViewpoint& v, int classForm );
void zviewpointCoreHandleTrackball( ZViewpoint& v, ZHashTable* msg, int classForm );
void zviewpointCoreHandleFly( ZViewpoint& v, ZHashTable* msg );
int zviewpointCoreDumpInCFormat( ZViewpoint& v, const char* path, std::string& reason );

#endif
