// Free mathematical routines: integers and angles, statistics over arrays and
// histograms, correlation and regression, a Fourier power spectrum, curves and
// a diffusion step, and small 2-D/3-D geometry over the zvec types.
//
// None of the routines reports errors: degenerate input gives the results
// documented per routine (0 or false, FVec3::Origin, or non-finite values).
// All are reentrant except zmathFourierPower, which keeps its cosine/sine
// table between calls. Matrices are column-major (element (r, c) of an order-4
// matrix is m[4c + r]). A rigid-body rotation array ("ODE") is 12 doubles,
// three rows of four, entry 4i + j being row i, column j (the fourth of each
// row unused and written 0); its quaternions are w, x, y, z.
#ifndef ZMATHTOOLS_H
#define ZMATHTOOLS_H

#include "zvec.h"

// ==== integers, rounding and angles =========================================
int zmathIsPow2( int x );
int zmathNextPow2( int x );
double zmathDegToRadD( double x );
float zmathDegToRadF( float x );
double zmathRadToDegD( double x );
float zmathRadToDegF( float x );
int zmathRoundToInt( double x ); // halves go up, also for negative x
int zmathRoundToInt( float x );
double zmathAngleNormalizeD( double a ); // into [0, 2π]
float zmathAngleNormalizeF( float a );
float zmathAngleNormalize( float a );

// ==== statistics ============================================================
// mean, median and sample standard deviation; any output may be null; work
// (n elements, may be null) receives the sorted copy
void zmathStatsD( double* x, double* work, int n, double* mean, double* median, double* stddev );
void zmathStatsF( float* x, float* work, int n, float* mean, float* median, float* stddev );
void zmathStatsI( int* x, int* work, int n, float* mean, float* median, float* stddev );
void zmathStatsUB( unsigned char* x, int* work, int n, float* mean, float* median, float* stddev );
void zmathStatsSB( signed char* x, int* work, int n, float* mean, float* median, float* stddev );
void zmathStatsUS( unsigned short* x, int* work, int n, float* mean, float* median, float* stddev );
void zmathStatsSS( short* x, int* work, int n, float* mean, float* median, float* stddev );

int doubleCompare( const void* a, const void* b );
int floatCompare( const void* a, const void* b );
int intCompare( const void* a, const void* b );           // u − v with wrap-around
int intCompareDescending( const void* a, const void* b ); // v − u with wrap-around

// median of a histogram, interpolated inside its bin (total −1: computed)
double zmathMedianI( int* h, int n, int total );
// mean bin of the smallest symmetric window around center holding more than
// fraction of all counts
double zmathEnclosedMean( int* h, int n, int center, double fraction );

double zmathPearsonI( int* x, int* y, int n );
double zmathPearsonD( double* x, double* y, int n );
float zmathPearsonF( float* x, float* y, int n );
// least-squares line y = intercept + slope·x; false (nothing written) for
// n <= 0 or any of Syy, Sy, Sx, Sxx zero
bool zmathLinearRegression2f( FVec2* p, int n, float& intercept, float& slope, float& r );
// largest of n doubles read every stride bytes
double zmathMaxVecD( double* p, int n, int stride );
// power at the frequencies 0 … n/2 − 1; not reentrant
void zmathFourierPower( float* x, int n, float* power );

// ==== curves and grids ======================================================
float zmathSigmoid( float x );
float zmathSigmoidFittedCurve( float x, float x0, float y0, float x1, float y1, float frac, float k );
float zmathBumpFunction( float x, float y, float a, float cx, float cy, float k );
void zmath2DCubicSpline( FVec3 p0, FVec3 p1, FVec3 p2, FVec3 p3, FVec2* c );
// one explicit diffusion step on a row-major w × h grid
void zmathDiffusion( float* src, float* dst, int w, int h, float rate );

// ==== geometry ==============================================================
DVec2 zmathWorldCoordToNormalizedScreenD( DMat4& m, DVec3 p );
FVec2 zmathWorldCoordToNormalizedScreenF( FMat4& m, FVec3 p );
// FVec3::Origin when the line is parallel to the plane
FVec3 zmathLinePlaneIntersect( FVec3 q, FVec3 nrm, FVec3 a, FVec3 b );
// least-squares nearest point to n lines (directions normalised in place)
FVec3 zmathClosestApproach( int n, FVec3* a, int a_stride, FVec3* d, int d_stride );
float zmathPointPlaneCollF( FVec3& p, FVec3& q, FVec3& nrm );
double zmathPointPlaneCollD( DVec3& p, DVec3& q, DVec3& nrm );
double zmathSpherePolyCollD( DVec3& c, DVec3& q, DVec3& nrm, double r, int n, DVec3* e, DVec3* en,
                             DVec3& out_normal );
FVec3 zmathPointToLineSegment( FVec3 a, FVec3 d, FVec3 p );
float zmathDistancePointToLine( FVec3 a, FVec3 b, FVec3 p );
// 0 (nothing written) for collinear points
int zmathCircleFromPoints( FVec2* p, FVec2& center, float& radius );
// sorts p; hull must hold n + 1 points; returns the count written
int zmathConvexHull2D( FVec2* p, int n, FVec2* hull );
int pointCompare( const void* a, const void* b );
int zmathAreaConvex2DPolygonI( IVec2* p, int n );
int zmathLineSegmentIntersect( float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                               float& ix, float& iy );
// p1 + t1·d1 = p2 + t2·d2; 0 for (nearly) parallel lines
int zmathLineLineIntersect( FVec2 p1, FVec2 d1, FVec2 p2, FVec2 d2, float& t1, float& t2 );
void zmathTransformVectorArray( float* src, float* dst, float* m, int n, int src_stride, int dst_stride );

// ==== rotation arrays, quaternions and matrices =============================
DMat4 zmathODERotPosToDMat4( double* R, double* pos );
FMat4 zmathODERotPosToFMat4( double* R, double* pos );
void zmathDMat4ToODE( DMat4& m, double* R );
void zmathFMat4ToODE( FMat4& m, double* R );
FQuat zmathODEQuatToFQaut( double* q );
void zmathQuatPosToMat4( float* q, float* pos, FMat4& m );
void zmathQuatToMat3( float* q, FMat3& m );

// floating-point traps: nothing to do on this platform
void zmathActivateFPExceptions();
void zmathDeactivateFPExceptions();

#endif
