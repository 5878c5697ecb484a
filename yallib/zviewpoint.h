// zviewpoint: the process-wide 3-D viewpoint of free functions and globals,
// used by the views that share one camera. It behaves as a ZViewpoint object
// (zviewpoint2.h) does, except that its set-up multiplies zoom, pan and the
// transposed rotation directly (no turning centre, no per-axis scale), it has
// no arrow keys, and it offers the plane projections through the current
// OpenGL matrices.
//
// Invariants this file keeps:
// - The globals below name the fields of one hidden viewpoint object, so the
//   free functions and the object share a single implementation.
// - Main thread only.
#ifndef ZVIEWPOINT_H
#define ZVIEWPOINT_H

#include "zhashtable.h"
#include "zvec.h"

extern FVec3& zviewpointTrans;                 // pan offset, (0, 0, 0) at start
extern FQuat& zviewpointRotQuat;               // rotation, identity at start
extern float& zviewpointScale;                 // zoom factor, 1 at start
extern int& zviewpointPermitRotX;              // rotation about the screen's x axis allowed (1)
extern int& zviewpointPermitRotY;              // ... y axis (1)
extern int& zviewpointPermitRotZ;              // ... z axis (1)
extern int& zviewpointPermitTransX;            // pan component allowed (1)
extern int& zviewpointPermitTransY;            // (1)
extern int& zviewpointPermitTransZ;            // (1)
extern int& zviewpointPermitScale;             // zoom allowed (1)
extern int& zviewpointRotateButton;            // first letter of the rotating button, 77 ("M")
extern int& zviewpointTranslateButton;         // first letter of the panning button, 82 ("R")
extern DMat4& zviewpointReferenceModel;        // model-view matrix at the last set-up (identity at start)
extern DMat4& zviewpointReferenceProj;         // projection matrix at the last set-up (identity at start)
extern int* const zviewpointReferenceViewport; // viewport x, y, width, height at the last set-up (0s)
extern int& zviewpointRotating;                // the current drag rotates
extern int& zviewpointTranslating;             // the current drag pans
extern int& zviewpointMode;                    // 0 trackball, 1 fly, anything else ignores messages

void zviewpointReset();                             // pan 0, rotation identity, zoom 1, every permission 1
void zviewpointSetPermitRot( int x, int y, int z ); // a changed combination resets the rotation
void zviewpointSetPermitTrans( int x, int y, int z );
void zviewpointSetPermitScale( int s );
void zviewpointSetButtons( int rotate, int translate );
void zviewpointSetMode( int mode );
// Captures the reference state and multiplies the current matrix by
// scale(zoom) · translate(pan) · rotationᵀ.
void zviewpointSetupView();
void zviewpointSetup2DView( float left, float top, float right, float bottom );
void zviewpointHandleMsg( ZHashTable* msg );
void zviewpointHandleMsgTrackball( ZHashTable* msg );
void zviewpointHandleMsgFly( ZHashTable* msg );
int zviewpointDumpInCFormat( const char* path ); // 1 when the whole file is there
// The point of the plane under window point (x, y) through the current OpenGL
// matrices and viewport; the origin when the ray is parallel to the plane.
FVec3 zviewpointProjOnPlane( int x, int y, const FVec3& planePoint, const FVec3& planeNormal );
// zviewpointProjOnPlane at the host's pointer with the plane z = 0.
FVec3 zviewpointProjMouseOnZ0Plane();
// zviewpointLinePlaneIntersect( planePoint, planeNormal, p0, p1 ) is declared
// in zviewpoint2.h.

#endif
