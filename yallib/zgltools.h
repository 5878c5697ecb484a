// zgltools: OpenGL utilities of the base library, all immediate mode, all on
// the main thread with a current context.
//
// Sections (each fenced by a banner; a search for "==== " finds them):
// - projections and matrix stack (zgltools.cpp): two-dimensional matrices
//   mapping the unit square or the window's pixels onto the viewport, a save
//   and restore of both the model-view and the projection matrix, projections
//   between world and window coordinates, the planar shadow matrix, matrix text;
// - drawing utilities (zgltools_draw.cpp): display lists, axes, vectors and
//   arrows, cylinders, boxes, plane grids, quad patches, textured and rounded
//   rectangles, packed colours and alpha.
//
// Invariants this file keeps:
// - The matrix stack holds at most zglSTACK_SIZE pairs; a push beyond it and
//   a pop of an empty stack are programming errors (assertions). Every push
//   is matched by a pop in the same frame.
// - A drawing function issues its own glBegin/glEnd pairs (or compiles and
//   returns a display list that the caller owns) and changes no matrix.
// - Window coordinates are pixels from the viewport's lower left corner.
#ifndef ZGLTOOLS_H
#define ZGLTOOLS_H

// ==== projections and matrix stack ===========================================

#define zglSTACK_SIZE 32                           // pairs of matrices the stack holds
#define zglMATRIX_STRING_SIZE 256                  // bytes of zglMatrixToString's buffer, terminator included
extern float zglModelViewStack[zglSTACK_SIZE][16]; // saved model-view matrices, column-major
extern float zglProjectionStack[zglSTACK_SIZE][16]; // saved projection matrices, column-major
extern int zglStackTop;                             // saved pairs (0 .. zglSTACK_SIZE)

// Each replaces the current matrix of the active matrix mode. W and H are the
// viewport's size; with either at 0 or below the scale is left out.
void zglMatrixFirstQuadrant();              // unit square on the viewport, origin bottom left
void zglMatrixInvertedFirstQuadrant();      // the same, origin top left, y down
void zglMatrixFirstQuadrantAspectCorrect(); // unit square on the largest square at the bottom left
void zglPixelMatrixFirstQuadrant();         // one unit per pixel, origin bottom left
void zglPixelMatrixInvertedFirstQuadrant(); // one unit per pixel, origin top left, y down

// The projection matrix becomes the identity; the matrix mode ends at GL_MODELVIEW.
void zglProjectionIdentity();
// Viewport width / height.
float zglGetAspect();
// The current projection times the current model-view, column-major: model
// coordinates to clip coordinates.
void zglProjectionTimesModelView( double out[16] );

// Saves both matrices (assertion "zglStackTop < zglSTACK_SIZE").
void zglPushBoth();
// Restores both matrices (assertion "zglStackTop > 0"); the mode ends at GL_MODELVIEW.
void zglPopBoth();

// World point (3 values) to window x, y (pixels) and depth z (0..1) through
// the current matrices and viewport.
void zglProjectWorldCoordsOnScreenPlane( float* world, float* window );
void zglProjectWorldCoordsOnScreenPlane( double* world, double* window );
// n points of three floats each, the matrices read once.
void zglProjectWorldCoordsVecOnScreenPlane( float* world, float* window, int n );
// The point where the view ray through window point (screen[0], screen[1])
// meets the plane; a plane parallel to the ray is a programming error
// (assertion "fabs(denom) > FLT_EPSILON").
void zglProjectScreenCoordsOnWorldPlane( float* screen, float* planePoint, float* planeNormal, float* out );
// The world extent of one pixel.
void zglPixelInWorldCoords( float& dx, float& dy );
// The matrix that flattens geometry onto the plane (normal, point) as seen
// from the light (a position), into m (16 values, column-major).
void zglCalcShadowMatrix( float* m, float* normal, float* point, float* light );
// The same multiplied onto the current matrix.
void zglShadowMatrix( float* normal, float* point, float* light );
// Text of GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX or GL_TEXTURE_MATRIX: four
// lines, one matrix row each, "%5.2f" separated by tabs; "invalid matrix
// type\n" for any other name. A static buffer overwritten by every call; the
// text is cut at zglMATRIX_STRING_SIZE - 1 characters (values of many digits).
char* zglMatrixToString( int which );

// ==== drawing utilities ======================================================

// Display lists (glGenLists(1), compiled with GL_COMPILE; the caller owns them).
int zglTexturedSphereList( double r, int n );
int zglWireSphereList( double r, int n );
int zglCubeList( float s );
int zglWireCubeList( float s );
int zglDiscList( int n, float r );

// Axes from the origin in red, green and blue (current colour kept).
void zglDrawStandardAxis( float len );
// Three coloured quads in the planes z = 0, y = 0 and x = 0.
void zglDrawPlanarAxis( float s );

// A line from the tail along the vector, with an optional two-stroke head:
// headSize > 0 strokes of headSize times the vector, < 0 strokes |headSize|
// long, 0 no head; headAngle in degrees off the shaft.
void zglDrawVector( float x, float y, float z, float dx, float dy, float dz, float headSize,
                    float headAngle );
void zglDrawVector( double x, double y, double z, double dx, double dy, double dz, double headSize,
                    double headAngle );
void zglDrawVectorF3( float* p, float* v, float headSize, float headAngle );
void zglDrawVectorF2( float* p, float* v, float headSize, float headAngle );
// Tail and tip given; the shaft is drawn from the given arrays.
void zglDrawVectorF3Dst( float* p, float* q, float headSize, float headAngle );
void zglDrawVectorF2Dst( float* p, float* q, float headSize, float headAngle );
void zglDrawVectorDst( float x, float y, float z, float qx, float qy, float qz, float headSize,
                       float headAngle );

// A filled 2-D arrow from (x0, y0) to the tip (x1, y1): tail and head in units
// of the shaft's half width (width >= 0 pixels, < 0 a fraction of the length).
void zglArrow( float x0, float y0, float x1, float y1, float tail, float head, float width );

// Side of a cylinder from radius r0 at z = 0 to r1 at z = h, n segments,
// optional end caps; the inverted form faces inwards.
void zglCylinder( float r0, float r1, float h, int n, int caps );
void zglInvCylinder( float r0, float r1, float h, int n, int caps );

// Boxes with face normals (the two z faces face inwards).
void zglCube( float s );
void zglRectPrism( float w, float h, float d );
void zglRectPrism( float* min, float* max );

// Grid lines every step from the low to the high corner, both far borders
// drawn again; in the plane z = 0 (XY) or y = 0 with the second coordinate as
// z (XZ). A step of 0 or less draws nothing.
void zglDrawPlaneGridXY( float x0, float y0, float x1, float y1, float step );
void zglDrawPlaneGridXZ( float x0, float y0, float x1, float y1, float step );

// The rectangle from (x, y) of size w × h as n × n quads, normal +z.
void zglQuadPatch( float x, float y, float w, float h, int n );
// One textured quad.
void zglTexRect( float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1 );
// A rectangle with corners rounded by r, filled (triangle fan) or outlined.
void zglRoundedRect( float x0, float y0, float x1, float y1, float r, int filled );

// Packed colour 0xRRGGBBAA; blending on unless alpha is 255.
void zglColorI( int rgba );
// Replace or multiply the alpha of the current colour.
void zglSetAlpha( float a );
void zglScaleAlpha( float f );

#endif
