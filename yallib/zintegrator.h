// zintegrator: adaptive integration of dy/dx = f(x, y) for n variables.
//
// ZIntegrator keeps the state, the drivers (evolve: one accepted step; step:
// up to a given abscissa; integrate: to the interval's end) and the optional
// record of every step; a subclass supplies the stepper. The only stepper is
// ZIntegratorRosenbrockStifflyStable, a linearly implicit method of order four
// with an embedded order-three estimate and a predictive step-size controller.
//
// Invariants kept here:
// - Integration runs forward. The interval is at its end when x >= x2, or at
//   once when x2 lies behind x1 (nothing is integrated then).
// - Every driver returns a status and never loops without bound: a step size
//   of leastStep or less (2^-50 unless the caller sets the least step of its
//   own time scale) or too small to move x beyond rounding, or a stepper
//   that finds no acceptable step, gives 3; integrate(), and step() within
//   one call, give 4 after maxSteps steps. A step size that is not finite
//   (the thousandth of an endless interval) is no acceptable step: 3.
// - With trialsLeft set, every trial step (accepted or rejected) spends one
//   trial of an allowance that several integrators may share; a step that
//   finds it spent is not tried, and the driver gives 5. The state stays at
//   the last accepted point, as after any failure.
// - A trial step that meets a value that is not finite (the iteration matrix,
//   a stage, the error estimate, the new state or f there) is rejected and
//   retried at a tenth of its size; the stepper gives up (3) only once the
//   step has become negligible against x.
// - With rejectNegative set (quantities whose exact course never goes
//   negative, such as concentrations), a trial that passes the error test
//   but takes a variable from -atol or above to below -atol is rejected like
//   a failed error test and retried at half its size. Values between -atol
//   and 0 are kept as they are (nothing is clipped); a variable already
//   below -atol is not watched. The callbacks of such a problem may read a
//   step from a state with a negative value differently (the kinetic
//   wrapper reads the negative values as 0.0): after such a step, the next
//   driver call evaluates f there afresh.
// - dydx is f at (x, y) whenever a driver steps: a driver evaluates f at its
//   start unless dydx is the stepper's value at the very (x, y) it holds
//   (the stepper has just evaluated f there), so callers may write y freely.
// - x, y and dydx change only on an accepted step; a failed call leaves the
//   state at the last accepted point.
// - The Jacobian is passed column by column: dfdy[j * n + i] = df_i / dy_j.
// Errors of the linear solver (a singular iteration matrix of finite values)
// are thrown as int and reach the caller of the driver. A step allocates
// nothing: every work array and the LU's are made by the constructor.
#ifndef ZINTEGRATOR_H
#define ZINTEGRATOR_H

#include <math.h>
#include <stddef.h>

// LU decomposition with implicit row scaling and partial pivoting of a dense
// row-major n x n matrix, in arrays made once: factoring and solving
// allocate nothing. It performs the arithmetic of the library's LU
// (LUdcmp) operation for operation, so its factors and solutions are the
// same to the bit; like it, it replaces an exact zero pivot by 1e-40 and
// throws (int 1, after its message) for a matrix with an all-zero row.
// N > 0 fixes the order at compile time (the loops unroll; the same
// operations in the same order), N = 0 takes it from the constructor.
void zDenseLUSingular(); // prints the library LU's message and throws int 1

template <int N = 0> class ZDenseLU {
  public:
	explicit ZDenseLU( int nIn )
	    : n( N > 0 ? N : ( nIn > 0 ? nIn : 0 ) ), lu( new double[(size_t)( n > 0 ? n * n : 1 )]() ),
	      indx( new int[(size_t)( n > 0 ? n : 1 )]() ), rowScale( new double[(size_t)( n > 0 ? n : 1 )]() ) {}
	~ZDenseLU() {
		delete[] lu;
		delete[] indx;
		delete[] rowScale;
	}
	ZDenseLU( const ZDenseLU& ) = delete;
	ZDenseLU& operator=( const ZDenseLU& ) = delete;

	// Factors a copy of a.
	void decompose( const double* a ) {
		const int m = N > 0 ? N : n;
		for ( int k = 0; k < m * m; k++ )
			lu[k] = a[k];
		for ( int i = 0; i < m; i++ ) {
			double big = 0.0;
			for ( int j = 0; j < m; j++ ) {
				double v = fabs( lu[i * m + j] );
				big = big < v ? v : big;
			}
			if ( big == 0.0 ) zDenseLUSingular();
			rowScale[i] = 1.0 / big;
		}
		for ( int k = 0; k < m; k++ ) {
			int pivotRow = k;
			double best = 0.0;
			for ( int i = k; i < m; i++ ) {
				double scaled = rowScale[i] * fabs( lu[i * m + k] );
				if ( scaled > best ) {
					best = scaled;
					pivotRow = i;
				}
			}
			if ( pivotRow != k ) {
				for ( int j = 0; j < m; j++ ) {
					double t = lu[pivotRow * m + j];
					lu[pivotRow * m + j] = lu[k * m + j];
					lu[k * m + j] = t;
				}
				rowScale[pivotRow] = rowScale[k];
			}
			indx[k] = pivotRow;
			if ( lu[k * m + k] == 0.0 ) lu[k * m + k] = 1.0e-40;
			const double pivot = lu[k * m + k];
			const double* rowK = lu + (size_t)k * m;
			for ( int i = k + 1; i < m; i++ ) {
				double* rowI = lu + (size_t)i * m;
				double factor = ( rowI[k] /= pivot );
				for ( int j = k + 1; j < m; j++ )
					rowI[j] -= factor * rowK[j];
			}
		}
	}

	// x = A^-1 b; b and x may be the same array.
	void solve( const double* b, double* x ) const {
		const int m = N > 0 ? N : n;
		if ( x != b ) {
			for ( int i = 0; i < m; i++ )
				x[i] = b[i];
		}
		for ( int k = 0; k < m; k++ ) {
			if ( indx[k] != k ) {
				double t = x[k];
				x[k] = x[indx[k]];
				x[indx[k]] = t;
			}
		}
		for ( int i = 1; i < m; i++ ) {
			double sum = x[i];
			const double* row = lu + (size_t)i * m;
			for ( int j = 0; j < i; j++ )
				sum -= row[j] * x[j];
			x[i] = sum;
		}
		for ( int i = m - 1; i >= 0; i-- ) {
			double sum = x[i];
			const double* row = lu + (size_t)i * m;
			for ( int j = i + 1; j < m; j++ )
				sum -= row[j] * x[j];
			x[i] = sum / row[i];
		}
	}

  private:
	int n;
	double* lu;       // n x n factors, row-major
	int* indx;        // row swapped with row k at elimination step k
	double* rowScale; // 1 / the largest magnitude of each row
};

// Writes f(x, y) into dydx. The result is ignored.
typedef int ( *ZIntegratorDerivsFn )( double x, double* y, double* dydx, void* user );
// Writes df/dy (n x n, column by column) into dfdy and df/dx into dfdx. The result is ignored.
typedef int ( *ZIntegratorJacobianFn )( double x, double* y, double* dfdy, double* dfdx, void* user );

// Status codes of the drivers.
enum {
	zintegratorOK = 0,          // a step was taken (or the start recorded)
	zintegratorAtEnd = 2,       // the interval's end is reached
	zintegratorUnderflow = 3,   // the step size became negligible or no acceptable step exists
	zintegratorMaxSteps = 4,    // integrate() or one step() took maxSteps steps without reaching x2
	zintegratorBudgetSpent = 5, // the shared allowance of trial steps (trialsLeft) is spent
};

class ZIntegrator {
  public:
	int n;                          // number of variables
	double x;                       // current abscissa (time)
	double* y;                      // n values: current state; owned
	double* dydx;                   // n values: f at the current point; owned
	double x1, x2;                  // start and end of the interval
	double h1;                      // initial step size
	int maxSteps;                   // step limit of integrate() and of one step() call, 100000
	double h;                       // step size the next step tries
	double atol, rtol;              // absolute and relative error tolerances
	double leastStep;               // a step of this size or less is negligible (2^-50 by default)
	ZIntegratorDerivsFn derivs;     // f
	ZIntegratorJacobianFn jacobian; // df/dy and df/dx
	void* user;                     // handed to both callbacks
	int outCapacity, outCount;      // recorded steps: room for, and in use
	double* outX;                   // outCount abscissas; owned
	double* outY;                   // outCount x n states, step after step; owned
	double* outDydx;                // outCount x n derivatives; owned
	int saveOutput;                 // record steps when not 0
	int firstCall;                  // the next evolve() only records the start point
	int status;                     // result of the last stepper call or driver failure
	int rejectNegative;             // reject trials that take a variable below -atol (0: off)
	long long* trialsLeft;          // trial steps the stepper may still take (shared); null: no limit

	ZIntegrator( int n, double* y0, double x1, double x2, double atol, double rtol, double h1, int saveOutput,
	             ZIntegratorDerivsFn derivs, ZIntegratorJacobianFn jacobian, void* user );
	virtual void loadY( int i, double v );
	// One step of size at most h from x; on success advances x, y, dydx, writes
	// the proposed next size into hnext and returns 0; 3 when no step is
	// acceptable, 5 when trialsLeft is spent before one is found.
	virtual int stepper( double& hnext );
	virtual void outAdd();
	virtual int evolve();
	virtual int step( double dx );
	virtual int integrate();
	virtual ~ZIntegrator();

  protected:
	double dydxX;  // the x at which the stepper last evaluated dydx
	double* dydxY; // n: the y at which it did; owned
	int dydxKnown; // dydxX and dydxY are set
	void derivsAtStart();
	void rememberDydx();
	int atEnd() const;
	void landOnEnd();
	void snapToEnd();
	void recordEndOnce();
	int advance( double& hnext );
	int negligible( double step ) const;
	int takeNextStepSize( double hnext );

  private:
	ZIntegrator( const ZIntegrator& ) = delete;
	ZIntegrator& operator=( const ZIntegrator& ) = delete;
};

class ZIntegratorRosenbrockStifflyStable : public ZIntegrator {
  public:
	double* dfdy;                   // n x n Jacobian, column by column
	double* iterMat;                // n x n iteration matrix 1/(gamma h) - J, row-major
	double* dfdx;                   // n: df/dx
	double *k1, *k2, *k3, *k4, *k5; // n each: stage vectors
	double* dydxNew;                // n: f at a stage point / the new point
	double* yTemp;                  // n: stage state
	double* yErr;                   // n: error estimate
	double* yNew;                   // n: new state
	int rejected;                   // the previous trial of the current step was rejected
	int firstStep;                  // no step accepted yet
	double previousError;           // error of the last accepted step (at least 0.01)
	double previousStep;            // size of the last accepted step
	ZDenseLU<>* luSolver;           // factors of iterMat; owned
	int acceptedSteps;              // steps accepted so far (statistics)
	int rejectedSteps;              // trials rejected so far (statistics)
	int negativeSteps;              // of those, rejected for a variable below -atol (statistics)

	ZIntegratorRosenbrockStifflyStable( int n, double* y0, double x1, double x2, double atol, double rtol,
	                                    double h1, int saveOutput, ZIntegratorDerivsFn derivs,
	                                    ZIntegratorJacobianFn jacobian, void* user );
	virtual int stepper( double& hnext );
	virtual ~ZIntegratorRosenbrockStifflyStable();

  private:
	void solveStage( double* rhs, double* k );
	double trial( double hh, int& negative );
	int leavesBelowTolerance() const;
};

#endif
