// zintegrator: drivers of ZIntegrator and the Rosenbrock stepper. See zintegrator.h.
//
// Sections: drivers | Rosenbrock stepper.
#include "zintegrator.h"

#include "nr3_decomp.h"

#include <algorithm>
#include <math.h>
#include <stdlib.h>
#include <string.h>

static const double zintEps = 2.220446049250313e-16;     // 2^-52
static const double zintMinStep = 8.881784197001252e-16; // 2^-50: the default least step

// ---------------------------------------------------------------- dense LU

void zDenseLUSingular() {
	nrThrow( "Singular matrix in LUdcmp", __FILE__, __LINE__ );
}

// ---------------------------------------------------------------- drivers

ZIntegrator::ZIntegrator( int nIn, double* y0, double x1In, double x2In, double atolIn, double rtolIn,
                          double h1In, int saveOutputIn, ZIntegratorDerivsFn derivsIn,
                          ZIntegratorJacobianFn jacobianIn, void* userIn )
    : n( nIn ), x( x1In ), y( new double[nIn > 0 ? nIn : 1]() ), dydx( new double[nIn > 0 ? nIn : 1]() ),
      x1( x1In ), x2( x2In ), h1( h1In ), maxSteps( 100000 ), h( h1In ), atol( atolIn ), rtol( rtolIn ),
      leastStep( zintMinStep ), derivs( derivsIn ), jacobian( jacobianIn ), user( userIn ), outCapacity( 0 ),
      outCount( 0 ), outX( nullptr ), outY( nullptr ), outDydx( nullptr ), saveOutput( saveOutputIn ),
      firstCall( 1 ), status( 0 ), rejectNegative( 0 ), trialsLeft( nullptr ), dydxX( 0.0 ),
      dydxY( new double[nIn > 0 ? nIn : 1]() ), dydxKnown( 0 ) {
	for ( int i = 0; i < n; i++ )
		y[i] = y0[i];
}

ZIntegrator::~ZIntegrator() {
	delete[] y;
	delete[] dydx;
	delete[] dydxY;
	free( outX );
	free( outY );
	free( outDydx );
}

void ZIntegrator::loadY( int i, double v ) {
	y[i] = v;
}

int ZIntegrator::stepper( double& ) {
	return 0;
}

void ZIntegrator::outAdd() {
	if ( !saveOutput ) return;
	if ( outCount == outCapacity ) {
		int cap = outCapacity * 4 > 128 ? outCapacity * 4 : 128;
		outX = (double*)realloc( outX, sizeof( double ) * cap );
		outY = (double*)realloc( outY, sizeof( double ) * cap * ( n > 0 ? n : 1 ) );
		outDydx = (double*)realloc( outDydx, sizeof( double ) * cap * ( n > 0 ? n : 1 ) );
		outCapacity = cap;
	}
	outX[outCount] = x;
	memcpy( outY + (size_t)outCount * n, y, sizeof( double ) * n );
	memcpy( outDydx + (size_t)outCount * n, dydx, sizeof( double ) * n );
	outCount++;
}

// f at the start of a driver call: evaluated unless dydx is what the stepper
// evaluated at this very x and y (bit for bit), which it would return again.
void ZIntegrator::derivsAtStart() {
	if ( dydxKnown && dydxX == x && !memcmp( dydxY, y, sizeof( double ) * n ) ) return;
	derivs( x, y, dydx, user );
	dydxKnown = 0;
}

// dydx is f at the current x and y (the stepper has just evaluated it there).
void ZIntegrator::rememberDydx() {
	dydxX = x;
	memcpy( dydxY, y, sizeof( double ) * n );
	dydxKnown = 1;
}

// An end behind the start is reached at once: nothing is integrated.
int ZIntegrator::atEnd() const {
	return x2 < x1 || x >= x2;
}

// A step that would end within 0.01 % beyond x2 lands on it exactly.
void ZIntegrator::landOnEnd() {
	if ( x + 1.0001 * h > x2 && x2 > x1 ) h = x2 - x;
}

// A landing step can miss x2 by rounding (a unit or two of it); such an x
// is x2. A wider margin would skip time that short intervals late in a long
// run need.
void ZIntegrator::snapToEnd() {
	double gap = x2 - x;
	if ( gap != 0.0 && fabs( gap ) < 4.0 * zintEps * fabs( x2 ) ) x = x2;
}

// One step from x, landing on the end when close; a landing step that
// misses x2 by rounding is snapped to it, and a gap to x2 too small to step
// (see negligible) is closed without a step. Returns (and keeps) the stepper's status.
int ZIntegrator::advance( double& hnext ) {
	if ( x2 > x1 && x < x2 && negligible( x2 - x ) ) {
		hnext = h;
		x = x2;
		return status = zintegratorOK;
	}
	landOnEnd();
	hnext = 0.0;
	status = stepper( hnext );
	if ( !status ) snapToEnd();
	return status;
}

// A step of leastStep or less, or too small against x to move it beyond
// rounding (a NaN step is negligible, too).
int ZIntegrator::negligible( double step ) const {
	return !( fabs( step ) > leastStep ) || fabs( step ) <= fabs( x ) * zintEps;
}

// The next step tries hnext, unless that is too small to make progress (3).
int ZIntegrator::takeNextStepSize( double hnext ) {
	if ( negligible( hnext ) ) return status = zintegratorUnderflow;
	h = hnext;
	return zintegratorOK;
}

void ZIntegrator::recordEndOnce() {
	if ( saveOutput && outCount > 0 && fabs( outX[outCount - 1] - x2 ) > 100.0 * zintEps * fabs( x2 ) )
		outAdd();
}

int ZIntegrator::evolve() {
	if ( atEnd() ) return zintegratorAtEnd;
	derivsAtStart();
	if ( firstCall ) {
		outAdd();
		firstCall = 0;
		return zintegratorOK;
	}
	double hnext;
	if ( advance( hnext ) ) return status;
	outAdd();
	if ( atEnd() ) {
		recordEndOnce();
		return zintegratorOK;
	}
	return takeNextStepSize( hnext );
}

int ZIntegrator::step( double dx ) {
	derivsAtStart();
	x2 = x + dx;
	for ( int taken = 0; x2 > x; taken++ ) {
		if ( taken >= maxSteps ) return status = zintegratorMaxSteps;
		double hnext;
		if ( advance( hnext ) ) return status;
		// At the end a proposal too small to use is no failure: the next call
		// starts from the last step size.
		if ( x2 > x ) {
			if ( takeNextStepSize( hnext ) ) return status;
		} else if ( !negligible( hnext ) )
			h = hnext;
	}
	outAdd();
	return zintegratorOK;
}

int ZIntegrator::integrate() {
	derivsAtStart();
	outAdd();
	if ( atEnd() ) return zintegratorAtEnd;
	for ( int i = 0; i < maxSteps; i++ ) {
		double hnext;
		if ( advance( hnext ) ) return status;
		outAdd();
		if ( atEnd() ) {
			recordEndOnce();
			return zintegratorAtEnd;
		}
		if ( takeNextStepSize( hnext ) ) return status;
	}
	return status = zintegratorMaxSteps;
}

// ---------------------------------------------------------------- Rosenbrock stepper

// Six-stage, fourth-order stiffly accurate method with its embedded
// third-order solution; the last stage's increment is the error estimate.
namespace {
const double gam = 0.25;
const double c2 = 0.386, c3 = 0.21, c4 = 0.63;
const double d1 = 0.25, d2 = -0.1043, d3 = 0.1035, d4 = -0.03620000000000023;
const double a21 = 1.544;
const double a31 = 0.9466785280815826, a32 = 0.2557011698983284;
const double a41 = 3.314825187068521, a42 = 2.896124015972201, a43 = 0.9986419139977817;
const double a51 = 1.221224509226641, a52 = 6.019134481288629, a53 = 12.53708332932087,
             a54 = -0.687886036105895;
const double c21 = -5.6688;
const double c31 = -2.430093356833875, c32 = -0.2063599157091915;
const double c41 = -0.1073529058151375, c42 = -9.594562251023355, c43 = -20.47028614809616;
const double c51 = 7.496443313967647, c52 = -10.24680431464352, c53 = -33.99990352819905,
             c54 = 11.7089089320616;
const double c61 = 8.083246795921522, c62 = -7.981132988064893, c63 = -31.52159432874371,
             c64 = 16.31930543123136, c65 = -6.058818238834054;
const double facMin = 1.0 / 6.0; // bounds of the step-size divisor
const double facMax = 5.0;
const double safety = 0.9;

// Bounds a step-size divisor; a NaN stays NaN.
double boundFac( double fac ) {
	if ( fac < facMin ) return facMin;
	if ( fac > facMax ) return facMax;
	return fac;
}
} // namespace

ZIntegratorRosenbrockStifflyStable::ZIntegratorRosenbrockStifflyStable(
    int nIn, double* y0, double x1In, double x2In, double atolIn, double rtolIn, double h1In,
    int saveOutputIn, ZIntegratorDerivsFn derivsIn, ZIntegratorJacobianFn jacobianIn, void* userIn )
    : ZIntegrator( nIn, y0, x1In, x2In, atolIn, rtolIn, h1In, saveOutputIn, derivsIn, jacobianIn, userIn ),
      rejected( 0 ), firstStep( 1 ), previousError( 0.0 ), previousStep( 0.0 ), luSolver( nullptr ),
      acceptedSteps( 0 ), rejectedSteps( 0 ), negativeSteps( 0 ) {
	size_t nn = (size_t)( n > 0 ? n : 1 );
	dfdy = new double[nn * nn]();
	iterMat = new double[nn * nn]();
	dfdx = new double[nn]();
	k1 = new double[nn]();
	k2 = new double[nn]();
	k3 = new double[nn]();
	k4 = new double[nn]();
	k5 = new double[nn]();
	dydxNew = new double[nn]();
	yTemp = new double[nn]();
	yErr = new double[nn]();
	yNew = new double[nn]();
	luSolver = new ZDenseLU<>( n );
}

ZIntegratorRosenbrockStifflyStable::~ZIntegratorRosenbrockStifflyStable() {
	delete luSolver;
	delete[] dfdy;
	delete[] iterMat;
	delete[] dfdx;
	delete[] k1;
	delete[] k2;
	delete[] k3;
	delete[] k4;
	delete[] k5;
	delete[] dydxNew;
	delete[] yTemp;
	delete[] yErr;
	delete[] yNew;
}

// k = (iteration matrix)^-1 rhs; rhs and k may be the same array.
void ZIntegratorRosenbrockStifflyStable::solveStage( double* rhs, double* k ) {
	luSolver->solve( rhs, k );
}

// Some of the n values below 0.
static int anyNegative( const double* v, int n ) {
	for ( int i = 0; i < n; i++ )
		if ( v[i] < 0.0 ) return 1;
	return 0;
}

// All n values finite.
static int allFinite( const double* v, int n ) {
	for ( int i = 0; i < n; i++ )
		if ( !isfinite( v[i] ) ) return 0;
	return 1;
}

// 1 when yNew takes a variable from -atol or above to below -atol.
int ZIntegratorRosenbrockStifflyStable::leavesBelowTolerance() const {
	for ( int i = 0; i < n; i++ )
		if ( yNew[i] < -atol && y[i] >= -atol ) return 1;
	return 0;
}

// One trial of size hh with the iteration matrix factored: the stages, the
// new state into yNew, its error estimate into yErr and f there into dydxNew.
// Returns the scaled RMS error, or NaN when a stage, the new state or f there
// is not finite (and for n = 0, where the norm is 0/0). negative becomes 1
// when the error test passes but rejectNegative refuses the new state (f is
// then not evaluated there).
double ZIntegratorRosenbrockStifflyStable::trial( double hh, int& negative ) {
	negative = 0;
	for ( int i = 0; i < n; i++ )
		k1[i] = dydx[i] + hh * d1 * dfdx[i];
	solveStage( k1, k1 );

	for ( int i = 0; i < n; i++ )
		yTemp[i] = y[i] + a21 * k1[i];
	derivs( x + c2 * hh, yTemp, dydxNew, user );
	for ( int i = 0; i < n; i++ )
		k2[i] = dydxNew[i] + hh * d2 * dfdx[i] + c21 * k1[i] / hh;
	solveStage( k2, k2 );

	for ( int i = 0; i < n; i++ )
		yTemp[i] = y[i] + a31 * k1[i] + a32 * k2[i];
	derivs( x + c3 * hh, yTemp, dydxNew, user );
	for ( int i = 0; i < n; i++ )
		k3[i] = dydxNew[i] + hh * d3 * dfdx[i] + ( c31 * k1[i] + c32 * k2[i] ) / hh;
	solveStage( k3, k3 );

	for ( int i = 0; i < n; i++ )
		yTemp[i] = y[i] + a41 * k1[i] + a42 * k2[i] + a43 * k3[i];
	derivs( x + c4 * hh, yTemp, dydxNew, user );
	for ( int i = 0; i < n; i++ )
		k4[i] = dydxNew[i] + hh * d4 * dfdx[i] + ( c41 * k1[i] + c42 * k2[i] + c43 * k3[i] ) / hh;
	solveStage( k4, k4 );

	for ( int i = 0; i < n; i++ )
		yTemp[i] = y[i] + a51 * k1[i] + a52 * k2[i] + a53 * k3[i] + a54 * k4[i];
	derivs( x + hh, yTemp, dydxNew, user );
	for ( int i = 0; i < n; i++ )
		k5[i] = dydxNew[i] + ( c51 * k1[i] + c52 * k2[i] + c53 * k3[i] + c54 * k4[i] ) / hh;
	solveStage( k5, k5 );

	for ( int i = 0; i < n; i++ )
		yTemp[i] += k5[i];
	derivs( x + hh, yTemp, dydxNew, user );
	for ( int i = 0; i < n; i++ )
		yErr[i] = dydxNew[i] + ( c61 * k1[i] + c62 * k2[i] + c63 * k3[i] + c64 * k4[i] + c65 * k5[i] ) / hh;
	solveStage( yErr, yErr );
	for ( int i = 0; i < n; i++ )
		yNew[i] = yTemp[i] + yErr[i];

	double sum = 0.0;
	for ( int i = 0; i < n; i++ ) {
		double scale = atol + rtol * fmax( fabs( y[i] ), fabs( yNew[i] ) );
		double e = yErr[i] / scale;
		sum += e * e;
	}
	double err = sqrt( sum / n );
	if ( !isfinite( err ) || !allFinite( yNew, n ) ) return NAN;
	if ( err <= 1.0 && rejectNegative && leavesBelowTolerance() ) {
		negative = 1; // f is not needed there
		return err;
	}
	if ( err <= 1.0 ) {
		derivs( x + hh, yNew, dydxNew, user );
		if ( !allFinite( dydxNew, n ) ) return NAN;
	}
	return err;
}

int ZIntegratorRosenbrockStifflyStable::stepper( double& hnext ) {
	if ( trialsLeft && *trialsLeft <= 0 ) return zintegratorBudgetSpent; // not even the Jacobian
	double hh = h;
	jacobian( x, y, dfdy, dfdx, user );
	for ( ;; ) {
		// The step x moves by: hh rounded down to what x + hh can hold, so that
		// the state and the time advance alike (and a rejection still shrinks it).
		double xNew = x + hh;
		if ( xNew - x > hh ) xNew = nextafter( xNew, x );
		hh = xNew - x;
		if ( negligible( hh ) ) return zintegratorUnderflow; // x + hh would not move x
		// An endless step never passes (its trial is not finite), and a tenth
		// of it is endless again: no step is acceptable.
		if ( !isfinite( hh ) ) return zintegratorUnderflow;
		if ( trialsLeft ) {
			if ( *trialsLeft <= 0 ) return zintegratorBudgetSpent;
			--*trialsLeft;
		}
		// 1/(gamma h) - J, row-major, from the column-major Jacobian.
		double diag = 1.0 / ( gam * hh );
		int finite = 1;
		for ( int i = 0; i < n; i++ ) {
			for ( int j = 0; j < n; j++ )
				iterMat[i * n + j] = -dfdy[j * n + i];
			iterMat[i * n + i] += diag;
			finite = finite && allFinite( iterMat + (size_t)i * n, n );
		}
		double err = NAN;
		int negative = 0;
		if ( finite ) {
			luSolver->decompose( iterMat );
			err = trial( hh, negative );
		}
		if ( negative ) {
			// Within the error test, but a variable went more negative than
			// the tolerance allows: its error is not what the test measured.
			rejected = 1;
			rejectedSteps++;
			negativeSteps++;
			hh *= 0.5;
			continue;
		}
		if ( isnan( err ) ) {
			// A value that is not finite (in the iteration matrix, a stage, the
			// error estimate, the new state or f there) says nothing about the
			// error of a smaller step: reject and retry at a tenth of the size.
			rejected = 1;
			rejectedSteps++;
			hh *= 0.1;
			continue;
		}

		double fac = boundFac( pow( err, 0.25 ) / safety );
		double hnew = hh / fac;
		if ( err <= 1.0 ) {
			if ( !firstStep ) {
				// Predictive control: take the smaller of the two proposals.
				double facpred =
				    boundFac( ( previousStep / hh ) * pow( err * err / previousError, 0.25 ) / safety );
				fac = fac > facpred ? fac : facpred;
				hnew = hh / fac;
			}
			firstStep = 0;
			previousStep = hh;
			previousError = err > 0.01 ? err : 0.01;
			if ( rejected ) hnew = hh >= 0.0 ? fmin( hnew, hh ) : fmax( hnew, hh );
			hnext = hnew;
			rejected = 0;
			acceptedSteps++;
			break;
		}
		rejected = 1;
		rejectedSteps++;
		hh = hnew;
	}

	// dydxNew holds f at the new point (trial evaluated it on acceptance).
	memcpy( dydx, dydxNew, sizeof( double ) * n );
	memcpy( y, yNew, sizeof( double ) * n );
	x += hh;
	// A problem of quantities that cannot go negative may read a state with
	// a negative value differently (see rejectNegative): its f is evaluated
	// afresh from it.
	if ( !( rejectNegative && anyNegative( y, n ) ) ) rememberDydx();
	return zintegratorOK;
}
