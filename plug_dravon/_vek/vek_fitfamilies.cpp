// vek_fitfamilies: the twelve closed-form fit functions (line, one to four
// exponentials, exponentials with a line, polynomial, hyperbola, quadratic
// binding curve, Hill curve), their Jacobians, the function tables and the
// logarithmic abscissae of a drawn curve.
//
// Every family reads the solver vector by position in the order the default
// parameters are created: amplitudes and offsets as they are, rate
// constants, "Kd" and "E" as square roots (q, the parameter's value is q^2).
// A fit whose free parameters are not the family's number, or whose
// constraints give the solver other values (a root for a plain entry, a
// plain value or ln k for a root), is refused with a trace line.
// Time tau is the data time minus the view's tStart; for the binding curves
// the time axis holds the concentration.
//
// A residual function in fitting mode empties the view's evaluation trace,
// writes one residual per point (model minus data, negated when the fit
// wants data minus model, divided by sigma) and appends (tau, model) to the
// trace. In evaluation mode it writes no residual and appends 200 points of
// the curve over the view's window. Jacobian rows hold the derivatives of
// the model, divided by the same sigma, never negated.
//
// Sections: the view | common loops | line and exponentials | polynomial |
// binding curves | tables and abscissae.
#include "vek_fitfuncs.h"

#include "kineticbase.h"
#include "vek_logaxis.h"
#include "vek_runsettings.h"
#include "ztrace.h"

#include <math.h>

#include <vector>

// Largest single-precision value: the linear family's curve is clamped to it
// in the evaluation trace (the plots hold floats).
static const double kFloatMax = 3.4028234663852886e38;

// Points of a drawn curve.
static const int kCurvePoints = 200;

// Working storage of the polynomial family: the highest degree it takes.
static const int kPolyMaxDegree = 128;

// ---------------------------------------------------------------- the view

namespace {

// The points of one call: the view with its normalize type and the sigma of
// the whole observable.
struct Points {
	fitDataContextSingle* s;
	KineticTrace* d;            // the data (may be null: no data, every point at time -1)
	int nt;                     // effective normalize type
	double sigma0;              // per-observable sigma (types other than None and Sigma)
	std::vector<double> sigmas; // type Sigma: per point (a sigma of 0 or not a number takes its neighbours')

	explicit Points( fitDataContextSingle* view )
	    : s( view ), d( view->dataTrace ), nt( NT_None ), sigma0( 1.0 ) {
		if ( !d ) return;
		nt = getEffectiveNormalizeType( s->fitData, d );
		if ( nt != NT_None && nt != NT_Sigma ) sigma0 = d->getSigma( s->firstPoint, s->dataSignal, nt, 1.0 );
		if ( nt == NT_Sigma && d->sigma && s->nPoints > 0 ) {
			sigmas.resize( (size_t)s->nPoints );
			d->getSigmasOfRow( s->dataSignal, s->firstPoint, s->nPoints, sigmas.data(), 1.0 );
		}
	}
	bool inside( int j ) const {
		int i = s->firstPoint + j;
		return d && i >= 0 && i < d->cols;
	}
	double tau( int j ) const { return ( inside( j ) ? d->time[s->firstPoint + j] : -1.0 ) - s->tStart; }
	double data( int j ) const {
		return inside( j ) ? d->data[(size_t)( s->firstPoint + j ) * d->rows + s->dataSignal] : 0.0;
	}
	// The divisor of point j.
	double sigma( int j ) const {
		if ( nt == NT_None ) return 1.0;
		if ( nt == NT_Sigma ) {
			if ( !inside( j ) ) return 1.0;
			if ( j >= 0 && (size_t)j < sigmas.size() ) return sigmas[(size_t)j];
			return d->getSigma( s->firstPoint + j, s->dataSignal, NT_Sigma, 1.0 );
		}
		return sigma0;
	}
};

} // namespace

static fitDataContextSingle* viewOf( void* single ) {
	assert( single && "fit family without its view" );
	return (fitDataContextSingle*)single;
}

// 1 when the solver value of a parameter is its value (what a family reads
// plainly): neither root-transformed nor a rate constant solved as ln k.
static int solvedAsItsValue( const FitData& fd, const ParamInfo& p ) {
	if ( p.constraint == CT_POSITIVE || p.constraint == CT_NEGATIVE ) return 0;
	return !fd.isLogRate( p );
}

// A family reads exactly `expected` entries of p, those for which
// squared( j ) holds as square roots (the value q^2: CT_POSITIVE) and the
// others as the values themselves: a fit whose free parameters are not that
// many, or whose constraints give other solver values, is refused before p
// is read.
template <class Squared>
static int paramsMatch( fitDataContextSingle* s, int expected, const char* family, Squared squared ) {
	FitData* fd = s->fitData;
	if ( !fd || fd->paramCountAll() == 0 ) return 1;
	int n = fd->paramCount( -1, 1, 0 );
	if ( n != expected ) {
		trace( "The %s fit needs its %d parameters free; %d are: the fit is refused.\n", family, expected,
		       n );
		return 0;
	}
	for ( int i = 0, j = 0; i < fd->paramCountAll(); i++ ) {
		ParamInfo* p = fd->paramByOrder( i );
		if ( !p || !p->usedByFit() ) continue;
		int fits = squared( j ) ? p->constraint == CT_POSITIVE : solvedAsItsValue( *fd, *p );
		if ( !fits ) {
			trace( "The %s fit reads %s %s; its constraint %d gives another value: the fit is refused.\n",
			       family, p->name, squared( j ) ? "as a square root (positive)" : "as it is",
			       p->constraint );
			return 0;
		}
		j++;
	}
	return 1;
}

static int paramsMatch( fitDataContextSingle* s, int expected, const char* family ) {
	return paramsMatch( s, expected, family, []( int ) { return false; } );
}

// The entries read as square roots: the rate of one exponential, the
// hyperbola's and the Hill curve's Kd.
static bool entryOne( int j ) {
	return j == 1;
}

// Rates of n exponential terms (A_k, q_k).
static auto expRates( int n ) {
	return [n]( int j ) { return j < 2 * n && j % 2 == 1; };
}

// The quadratic's Kd and E.
static bool quadraticRoots( int j ) {
	return j == 1 || j == 2;
}

// Appends (tau, y) to an evaluation trace of any row count (the curve is
// row 0).
static void appendPoint( KineticTrace* ev, double tau, double y ) {
	if ( !ev || ev->rows < 1 ) return;
	if ( ev->rows == 1 ) {
		ev->add( tau, &y );
		return;
	}
	std::vector<double> v( (size_t)ev->rows, 0.0 );
	v[0] = y;
	ev->add( tau, v.data() );
}

// ---------------------------------------------------------------- common loops

// Residuals (fitting mode) or the drawn curve (evaluation mode) of the model
// y(tau). With clampCurve the trace receives the curve clamped to the float
// range, sign kept; the residuals use the value itself. With reportSSE and
// Vek_fitVerbose the sum of squared differences (before sigma) is traced.
//
// The trace is written under the trace lock of the experiment whose context
// the view reads (the fit system's first), which the plots hold while they
// draw the curve of a running fit.
static PMutex* evalLockOf( fitDataContextSingle* s ) {
	FitData* fd = s->fitData;
	if ( !s->evalTrace || !fd || !fd->fitSystem || fd->fitSystem->experiments.count < 1 ) return nullptr;
	return &fd->fitSystem->experiments.items[0]->tracesLock;
}

template <class Model>
static void residuals( fitDataContextSingle* s, double* e, Model&& y, bool clampCurve, bool reportSSE ) {
	KineticTrace* ev = s->evalTrace;
	PMutexLock guard( evalLockOf( s ) );
	auto stored = [clampCurve]( double v ) {
		if ( clampCurve && fabs( v ) > kFloatMax ) return v > 0 ? kFloatMax : -kFloatMax;
		return v;
	};
	if ( s->evaluateMode ) {
		double times[kCurvePoints];
		if ( !evaluateAnalyticFnWithLogTimescale( s, times, kCurvePoints ) ) {
			double step = ( s->tEnd - s->tStart ) / ( kCurvePoints - 1 );
			for ( int k = 0; k < kCurvePoints; k++ )
				times[k] = k * step;
		}
		for ( int k = 0; k < kCurvePoints; k++ )
			appendPoint( ev, times[k], stored( y( times[k] ) ) );
		return;
	}
	if ( ev ) ev->cols = 0;
	Points pts( s );
	int flip = s->fitData && s->fitData->residualsDataMinusModel;
	double sse = 0;
	for ( int j = 0; j < s->nPoints; j++ ) {
		double tau = pts.tau( j ), m = y( tau );
		double r = m - pts.data( j );
		sse += r * r;
		if ( flip ) r = -r;
		if ( e ) e[j] = r / pts.sigma( j );
		appendPoint( ev, tau, stored( m ) );
	}
	if ( reportSSE && runSettings().Vek_fitVerbose ) trace( "sumSSE = %g\n", sse );
}

// Jacobian rows of `cols` columns: fill(tau, row) writes the derivatives of
// the model at tau; each row is then divided by the point's sigma.
template <class Columns>
static void jacobian( fitDataContextSingle* s, double* J, int cols, Columns&& fill ) {
	Points pts( s );
	for ( int j = 0; j < s->nPoints; j++ ) {
		double* row = J + (size_t)j * cols;
		fill( pts.tau( j ), row );
		if ( pts.nt == NT_None ) continue;
		double sg = pts.sigma( j );
		for ( int c = 0; c < cols; c++ )
			row[c] /= sg;
	}
}

#define VEK_COMBINED( name )                                                                                 \
	int combined_##name( const double* p, void* single, double* e, double* J ) {                             \
		int r = func_##name( p, single, e );                                                                 \
		if ( r ) return r;                                                                                   \
		return jac_##name( p, single, J );                                                                   \
	}

// ---------------------------------------------------------------- line and exponentials

int func_linear( const double* p, void* single, double* e ) {
	fitDataContextSingle* s = viewOf( single );
	if ( !paramsMatch( s, 2, "linear" ) ) return 16;
	double b = p[0], C = p[1];
	residuals(
	    s, e, [&]( double t ) { return b * t + C; }, true, false );
	return 0;
}

int jac_linear( const double* p, void* single, double* J ) {
	fitDataContextSingle* s = viewOf( single );
	if ( !paramsMatch( s, 2, "linear" ) ) return 16;
	(void)p;
	jacobian( s, J, 2, []( double t, double* row ) {
		row[0] = t;
		row[1] = 1.0;
	} );
	return 0;
}

// x rounded to single precision; a value beyond the float range (or not a
// number) stays as it is, since converting it is not defined.
static double roundToFloat( double x ) {
	return fabs( x ) <= kFloatMax ? (double)(float)x : x;
}

// One exponential: the product q1^2 tau (residual) and q1^2 (Jacobian) are
// rounded to single precision, so that curves and derivatives agree with
// those the analytic panels have always shown.
int func_exp1( const double* p, void* single, double* e ) {
	fitDataContextSingle* s = viewOf( single );
	if ( !paramsMatch( s, 3, "exp1", entryOne ) ) return 16;
	double A = p[0], q = p[1], C = p[2];
	residuals(
	    s, e, [&]( double t ) { return A * exp( -roundToFloat( q * q * t ) ) + C; }, false, false );
	return 0;
}

int jac_exp1( const double* p, void* single, double* J ) {
	fitDataContextSingle* s = viewOf( single );
	if ( !paramsMatch( s, 3, "exp1", entryOne ) ) return 16;
	double A = p[0], q = p[1], k = roundToFloat( q * q );
	jacobian( s, J, 3, [&]( double t, double* row ) {
		double x = exp( -k * t );
		row[0] = x;
		row[1] = -2.0 * q * t * A * x;
		row[2] = 1.0;
	} );
	return 0;
}

// n exponential terms (A_k, q_k), with `burst` a slope v, then the offset C.
static int expParams( int n, bool burst ) {
	return 2 * n + ( burst ? 2 : 1 );
}

static double expValue( const double* p, int n, bool burst, double t ) {
	double y = 0;
	for ( int k = 0; k < n; k++ )
		y += p[2 * k] * exp( -p[2 * k + 1] * p[2 * k + 1] * t );
	if ( burst ) y += p[2 * n] * t;
	return y + p[expParams( n, burst ) - 1];
}

static void expColumns( const double* p, int n, bool burst, double t, double* row ) {
	for ( int k = 0; k < n; k++ ) {
		double A = p[2 * k], q = p[2 * k + 1], x = exp( -q * q * t );
		row[2 * k] = x;
		row[2 * k + 1] = -2.0 * q * t * A * x;
	}
	if ( burst ) row[2 * n] = t;
	row[expParams( n, burst ) - 1] = 1.0;
}

static int expFunc( const double* p, void* single, double* e, int n, bool burst, const char* family ) {
	fitDataContextSingle* s = viewOf( single );
	if ( !paramsMatch( s, expParams( n, burst ), family, expRates( n ) ) ) return 16;
	residuals(
	    s, e, [&]( double t ) { return expValue( p, n, burst, t ); }, false, false );
	return 0;
}

static int expJac( const double* p, void* single, double* J, int n, bool burst, const char* family ) {
	fitDataContextSingle* s = viewOf( single );
	int cols = expParams( n, burst );
	if ( !paramsMatch( s, cols, family, expRates( n ) ) ) return 16;
	jacobian( s, J, cols, [&]( double t, double* row ) { expColumns( p, n, burst, t, row ); } );
	return 0;
}

#define VEK_EXP_FAMILY( name, n, burst )                                                                     \
	int func_##name( const double* p, void* single, double* e ) {                                            \
		return expFunc( p, single, e, n, burst, #name );                                                     \
	}                                                                                                        \
	int jac_##name( const double* p, void* single, double* J ) {                                             \
		return expJac( p, single, J, n, burst, #name );                                                      \
	}

VEK_EXP_FAMILY( exp2, 2, false )
VEK_EXP_FAMILY( exp3, 3, false )
VEK_EXP_FAMILY( exp4, 4, false )
VEK_EXP_FAMILY( burst1, 1, true )
VEK_EXP_FAMILY( burst2, 2, true )
VEK_EXP_FAMILY( burst3, 3, true )

#undef VEK_EXP_FAMILY

// ---------------------------------------------------------------- polynomial

// The degree D (Vek_fitPolynomialDegree), or -1 after refusing one outside
// 0..128.
static int polyDegree() {
	int D = runSettings().Vek_fitPolynomialDegree;
	if ( D >= 0 && D <= kPolyMaxDegree ) return D;
	trace( "Polynomial degree %d is outside 0..%d: the polynomial fit is refused.\n", D, kPolyMaxDegree );
	return -1;
}

// c + a1 tau + ... + aD tau^D with p = (a1, ..., aD, c).
int func_poly( const double* p, void* single, double* e ) {
	fitDataContextSingle* s = viewOf( single );
	int D = polyDegree();
	if ( D < 0 || !paramsMatch( s, D + 1, "polynomial" ) ) return 16;
	residuals(
	    s, e,
	    [&]( double t ) {
		    double y = p[D], power = 1.0;
		    for ( int k = 0; k < D; k++ ) {
			    power *= t;
			    y += p[k] * power;
		    }
		    return y;
	    },
	    false, false );
	return 0;
}

int jac_poly( const double* p, void* single, double* J ) {
	fitDataContextSingle* s = viewOf( single );
	int D = polyDegree();
	if ( D < 0 || !paramsMatch( s, D + 1, "polynomial" ) ) return 16;
	(void)p;
	jacobian( s, J, D + 1, [&]( double t, double* row ) {
		double power = 1.0;
		for ( int k = 0; k < D; k++ ) {
			power *= t;
			row[k] = power;
		}
		row[D] = 1.0;
	} );
	return 0;
}

// ---------------------------------------------------------------- binding curves

// a tau / (Kd + tau) + c with p = (a, q, c), Kd = q^2.
int func_hyperbola( const double* p, void* single, double* e ) {
	fitDataContextSingle* s = viewOf( single );
	if ( !paramsMatch( s, 3, "hyperbola", entryOne ) ) return 16;
	double a = p[0], K = p[1] * p[1], c = p[2];
	if ( runSettings().Vek_fitVerbose ) trace( "Try params: a=%g Kd=%g c=%g\n", a, K, c );
	residuals(
	    s, e, [&]( double t ) { return a * t / ( K + t ) + c; }, false, true );
	return 0;
}

int jac_hyperbola( const double* p, void* single, double* J ) {
	fitDataContextSingle* s = viewOf( single );
	if ( !paramsMatch( s, 3, "hyperbola", entryOne ) ) return 16;
	double a = p[0], q = p[1], K = q * q;
	jacobian( s, J, 3, [&]( double t, double* row ) {
		double den = K + t;
		row[0] = t / den;
		row[1] = -2.0 * q * a * t / ( den * den );
		row[2] = 1.0;
	} );
	return 0;
}

// The quadratic (ligand-depletion) binding curve at tau: S and R from the
// current E; then a radicand of 0 or less becomes 1e-250 and E = 0 becomes
// 1e-9 (for this point's quotient and for every later point), each
// replacement counted in `replaced`.
namespace {
struct Quadratic {
	double a, K, E, c;
	int replaced = 0;
	double S = 0, rootR = 0; // of the latest point
	Quadratic( double a_, double K_, double E_, double c_ ) : a( a_ ), K( K_ ), E( E_ ), c( c_ ) {}
	void at( double t ) {
		S = K + E + t;
		double R = S * S - 4.0 * E * t;
		if ( R <= 0 ) {
			R = 1e-250;
			replaced = 1;
		}
		if ( E == 0 ) {
			E = 1e-9;
			replaced = 1;
		}
		rootR = sqrt( R );
	}
	double value( double t ) {
		at( t );
		return a * ( S - rootR ) / ( 2.0 * E ) + c;
	}
};
} // namespace

// a (S - sqrt(R)) / (2E) + c with S = Kd + E + tau, R = S^2 - 4 E tau and
// p = (a, qK, qE, c). Returns 16 after a replacement (the whole residual
// vector is written).
int func_quadratic( const double* p, void* single, double* e ) {
	fitDataContextSingle* s = viewOf( single );
	if ( !paramsMatch( s, 4, "quadratic", quadraticRoots ) ) return 16;
	Quadratic f( p[0], p[1] * p[1], p[2] * p[2], p[3] );
	if ( runSettings().Vek_fitVerbose ) trace( "Try params: a=%g Kd=%g E0=%g c=%g\n", f.a, f.K, f.E, f.c );
	residuals(
	    s, e, [&]( double t ) { return f.value( t ); }, false, true );
	return f.replaced ? 16 : 0;
}

int jac_quadratic( const double* p, void* single, double* J ) {
	fitDataContextSingle* s = viewOf( single );
	if ( !paramsMatch( s, 4, "quadratic", quadraticRoots ) ) return 16;
	double qK = p[1], qE = p[2];
	Quadratic f( p[0], qK * qK, qE * qE, p[3] );
	jacobian( s, J, 4, [&]( double t, double* row ) {
		f.at( t );
		double a = f.a, E = f.E, S = f.S, rR = f.rootR;
		row[0] = ( S - rR ) / ( 2.0 * E );
		row[1] = a / ( 2.0 * E ) * ( 1.0 - S / rR ) * 2.0 * qK;
		row[2] = a / ( 2.0 * E * E ) * ( E - S + rR - ( S - 2.0 * t ) * E / rR ) * 2.0 * qE;
		row[3] = 1.0;
	} );
	return 0;
}

// The Hill fraction x^n / (Kd^n + x^n) at x = tau = 0 with a negative
// exponent (0^n would be infinite) is its limit there, whatever the unit of
// x: 1 for Kd > 0, where x^n outgrows Kd^n, and 0 for Kd = 0, as at every
// x > 0 (Kd^n infinite). The Jacobian takes the limits of its columns: the
// amplitude's is that fraction, the offset's 1, Kd's and the exponent's 0
// (x^|n| and x^|n| ln x vanish), so that its columns are the derivatives of
// what the residuals compute.
static bool hillAtZero( double t, double n ) {
	return t == 0 && n < 0;
}

static double hillFractionAtZero( double K ) {
	return K > 0 ? 1.0 : 0.0;
}

// a x^n / (Kd^n + x^n) + c with p = (a, q, n, c), Kd = q^2, x = tau.
int func_hill( const double* p, void* single, double* e ) {
	fitDataContextSingle* s = viewOf( single );
	if ( !paramsMatch( s, 4, "Hill", entryOne ) ) return 16;
	double a = p[0], K = p[1] * p[1], n = p[2], c = p[3];
	if ( runSettings().Vek_fitVerbose ) trace( "Try params: a=%g Kd=%g n=%g c=%g\n", a, K, n, c );
	double Kn = pow( K, n );
	residuals(
	    s, e,
	    [&]( double t ) {
		    if ( hillAtZero( t, n ) ) return a * hillFractionAtZero( K ) + c;
		    double xn = pow( t, n );
		    return a * xn / ( Kn + xn ) + c;
	    },
	    false, true );
	return 0;
}

// ln x is taken as -1000 at x = 0 and ln Kd as -1e6 for Kd <= 0, so that
// the exponent's column stays finite there.
int jac_hill( const double* p, void* single, double* J ) {
	fitDataContextSingle* s = viewOf( single );
	if ( !paramsMatch( s, 4, "Hill", entryOne ) ) return 16;
	double a = p[0], q = p[1], K = q * q, n = p[2];
	double Kn = pow( K, n ), Kn1 = pow( K, n - 1.0 ), lnK = K <= 0 ? -1e6 : log( K );
	jacobian( s, J, 4, [&]( double t, double* row ) {
		if ( hillAtZero( t, n ) ) {
			row[0] = hillFractionAtZero( K );
			row[1] = row[2] = 0.0;
			row[3] = 1.0;
			return;
		}
		double x = t, xn = pow( x, n ), lnx = x == 0 ? -1000.0 : log( x );
		double den = Kn + xn, den2 = den * den;
		row[0] = xn / den;
		row[1] = -n * a * Kn1 * xn / den2 * 2.0 * q;
		row[2] = a * xn * lnx / den - ( xn * lnx + lnK * Kn ) * a * xn / den2;
		row[3] = 1.0;
	} );
	return 0;
}

VEK_COMBINED( linear )
VEK_COMBINED( exp1 )
VEK_COMBINED( exp2 )
VEK_COMBINED( exp3 )
VEK_COMBINED( exp4 )
VEK_COMBINED( burst1 )
VEK_COMBINED( burst2 )
VEK_COMBINED( burst3 )
VEK_COMBINED( poly )
VEK_COMBINED( hyperbola )
VEK_COMBINED( quadratic )
VEK_COMBINED( hill )

#undef VEK_COMBINED

// ---------------------------------------------------------------- tables and abscissae

FitFunc fitFuncs[14] = {
    nullptr,     func_linear, func_exp1, func_exp2,      func_exp3,      func_exp4, func_burst1,
    func_burst2, func_burst3, func_poly, func_hyperbola, func_quadratic, func_hill, func_model_piecewise,
};

FitFunc fitJacs[14] = {
    nullptr,    jac_linear, jac_exp1, jac_exp2,      jac_exp3,      jac_exp4, jac_burst1,
    jac_burst2, jac_burst3, jac_poly, jac_hyperbola, jac_quadratic, jac_hill, jac_model_piecewise,
};

// times[0] = 0, then count - 1 abscissae evenly spaced in log10 from
// 10^x0 to the window's span, x0 the first experiment's start of its log
// time axis (vek_logaxis.h) for a window of that span: every abscissa lies
// inside the window, increasing, at any unit of time. A window without a
// positive span has no log axis: the caller spaces linearly.
int evaluateAnalyticFnWithLogTimescale( fitDataContextSingle* single, double* times, int count ) {
	if ( !single || !single->fitData || !single->fitData->fitSystem || count < 2 ) return 0;
	KineticSystem* sys = single->fitData->fitSystem;
	if ( sys->experiments.count < 1 ) return 0;
	KineticExperiment* first = sys->experiments.items[0];
	if ( !first->properties.getI( "plotLogX", 0 ) ) return 0;
	double span = single->tEnd - single->tStart;
	if ( !( span > 0 ) || !isfinite( span ) ) return 0;
	double x0 = expLogTimeStartFor( *first, span );
	times[0] = 0.0;
	if ( count > 2 ) {
		double d = ( log10( span ) - x0 ) / ( count - 2 );
		for ( int k = 1; k < count - 1; k++ )
			times[k] = pow( 10.0, x0 + ( k - 1 ) * d );
	}
	times[count - 1] = span;
	return 1;
}
