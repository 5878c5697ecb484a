// Closed-form fit families: curve values against hand values, every
// Jacobian against central differences of its residual function, the
// weighting and sign of the residuals, the numerical guards (quadratic with
// E = 0 or a vanishing radicand, Hill at 0, the single-precision rounding of
// one exponential, the clamped line, the polynomial's degree range), the
// drawn curve's abscissae (linear and logarithmic) and the tables.
#include "vek_fitfuncs.h"

#include "kineticbase.h"
#include "simsystem.h"
#include "vek_vars.h"

#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Sets a tuning variable for one scope.
template <class T> struct ScopedVar {
	T& var;
	T saved;
	ScopedVar( T& v, T value ) : var( v ), saved( v ) { var = value; }
	~ScopedVar() { var = saved; }
};

// One observable of one experiment, data at the given times (values and
// sigmas optional), its evaluation trace, the fit record (weighting forced
// to `nt`) and the view the families read.
struct FamilyFit {
	SimSystem sim;
	KineticTrace* data;
	KineticTrace curve;
	FitData fd;
	fitDataContext ctx;

	FamilyFit( std::vector<double> times, std::vector<double> values = {}, std::vector<double> sigmas = {},
	           int nt = NT_None )
	    : curve( 1, 16 ) {
		EXPECT_EQ( 1, sim.build( "A = B", 1 ) );
		if ( values.empty() ) values.assign( times.size(), 0.0 );
		data = new KineticTrace( 1, 8 );
		for ( size_t i = 0; i < times.size(); i++ )
			data->add( times[i], &values[i], nullptr, sigmas.empty() ? nullptr : &sigmas[i] );
		memset( (void*)&ctx, 0, sizeof( ctx ) );
		ctx.fitObservable[0] = 1;
		ctx.dataTrace[0] = data;
		ctx.nPoints[0] = (int)times.size();
		ctx.tStart = 0;
		ctx.tEnd = times.empty() ? 0 : times.back();
		fd.fitSystem = &sim.s;
		fd.forceHomogenousNormalization = 1;
		fd.normalizeType = nt;
	}
	~FamilyFit() { delete data; }
	int n() const { return ctx.nPoints[0]; }
	fitDataContextSingle view() {
		fitDataContextSingle v( ctx, n(), &fd );
		v.evalTrace = &curve;
		return v;
	}
	int residuals( int type, const std::vector<double>& p, std::vector<double>& e ) {
		e.assign( (size_t)n(), NAN );
		fitDataContextSingle v = view();
		return fitFuncs[type]( p.data(), &v, e.data() );
	}
	int jacobian( int type, const std::vector<double>& p, std::vector<double>& J ) {
		J.assign( (size_t)n() * p.size(), NAN );
		fitDataContextSingle v = view();
		return fitJacs[type]( p.data(), &v, J.data() );
	}
	// The model at each data time (no weighting, data 0).
	std::vector<double> curveAt( int type, const std::vector<double>& p ) {
		std::vector<double> e;
		EXPECT_EQ( 0, residuals( type, p, e ) );
		return e;
	}
};

// ---------------------------------------------------------------- values

struct ValueCase {
	const char* what;
	int type;
	int degree; // polynomial degree (type 9 only)
	std::vector<double> p;
	double tau;
	double y;
};

TEST( FitFamilies, CurvesAgainstHandValues ) {
	const double r2 = sqrt( 2.0 ), r3 = sqrt( 3.0 );
	ValueCase cases[] = {
	    { "line", 1, 0, { 2, 1 }, 3, 7 },
	    { "exp1 at 0", 2, 0, { 2, 1, 0.5 }, 0, 2.5 },
	    { "exp1 at 2", 2, 0, { 2, 1, 0.5 }, 2, 2 * exp( -2.0 ) + 0.5 },
	    { "exp2", 3, 0, { 1, 1, 2, 2, 0.5 }, 1, exp( -1.0 ) + 2 * exp( -4.0 ) + 0.5 },
	    { "exp3", 4, 0, { 1, 1, 2, r2, 3, r3, 0 }, 0.5, exp( -0.5 ) + 2 * exp( -1.0 ) + 3 * exp( -1.5 ) },
	    { "exp4",
	      5,
	      0,
	      { 1, 1, 1, r2, 1, r3, 1, 2, -4 },
	      1,
	      exp( -1.0 ) + exp( -2.0 ) + exp( -3.0 ) + exp( -4.0 ) - 4 },
	    { "burst1", 6, 0, { 1, 1, 0.1, 0 }, 10, exp( -10.0 ) + 1 },
	    { "burst2", 7, 0, { 1, 1, 2, r2, 0.5, 1 }, 2, exp( -2.0 ) + 2 * exp( -4.0 ) + 1 + 1 },
	    { "burst3", 8, 0, { 1, 1, 1, r2, 1, r3, -1, 0 }, 1, exp( -1.0 ) + exp( -2.0 ) + exp( -3.0 ) - 1 },
	    { "cubic", 9, 3, { 1, 2, 3, 4 }, 2, 4 + 2 + 8 + 24 },
	    { "constant", 9, 0, { 4.5 }, 7, 4.5 },
	    { "hyperbola at Kd", 10, 0, { 1, 2, 0 }, 4, 0.5 },
	    { "hyperbola", 10, 0, { 3, 1, 1 }, 3, 3 * 0.75 + 1 },
	    // K = E = 1, tau = 1: S = 3, R = 5.
	    { "quadratic", 11, 0, { 1, 1, 1, 0 }, 1, ( 3 - sqrt( 5.0 ) ) / 2 },
	    // K = 4, E = 2, tau = 6: S = 12, R = 96.
	    { "quadratic 2", 11, 0, { 2, 2, r2, 0.5 }, 6, 2 * ( 12 - sqrt( 96.0 ) ) / 4 + 0.5 },
	    { "Hill at Kd", 12, 0, { 1, r2, 2, 0 }, 2, 0.5 },
	    { "Hill", 12, 0, { 2, r2, 2, 1 }, 1, 2 * 1.0 / 5.0 + 1 },
	};
	for ( auto& c : cases ) {
		ScopedVar<int> degree( Vek_fitPolynomialDegree, c.degree );
		FamilyFit f( { c.tau } );
		std::vector<double> y = f.curveAt( c.type, c.p );
		EXPECT_NEAR( c.y, y[0], 1e-14 * fmax( 1.0, fabs( c.y ) ) ) << c.what;
		// The evaluation trace holds the curve at the point.
		ASSERT_EQ( 1, f.curve.cols ) << c.what;
		EXPECT_EQ( c.tau, f.curve.time[0] ) << c.what;
		EXPECT_EQ( y[0], f.curve.data[0] ) << c.what;
	}
}

// ---------------------------------------------------------------- Jacobians

struct JacCase {
	const char* what;
	int type;
	int degree;
	std::vector<double> p;
	std::vector<double> taus;
	double h;   // relative step of the central differences
	double tol; // relative tolerance
};

// Each Jacobian column against central differences of the residuals, with
// weighting by the points' own sigmas (the divisor applies to both).
TEST( FitFamilies, JacobiansMatchCentralDifferences ) {
	std::vector<double> taus = { 0.0, 0.3, 1.0, 2.5, 6.0 };
	JacCase cases[] = {
	    { "line", 1, 0, { 0.7, -0.3 }, taus, 1e-6, 1e-8 },
	    // The rounded exponent is not smooth below single precision: a wide step.
	    { "exp1", 2, 0, { 2, 1.1, 0.5 }, taus, 1e-3, 2e-4 },
	    { "exp2", 3, 0, { 1, 0.8, -0.5, 1.5, 0.2 }, taus, 1e-6, 1e-7 },
	    { "exp3", 4, 0, { 1, 0.5, 2, 1, -1, 1.5, 0.3 }, taus, 1e-6, 1e-7 },
	    { "exp4", 5, 0, { 1, 0.4, 0.5, 0.8, 0.3, 1.2, 0.2, 1.6, 0.1 }, taus, 1e-6, 1e-7 },
	    { "burst1", 6, 0, { 1, 1, 0.1, 0.2 }, taus, 1e-6, 1e-7 },
	    { "burst2", 7, 0, { 1, 0.7, 0.5, 1.3, 0.05, 0.2 }, taus, 1e-6, 1e-7 },
	    { "burst3", 8, 0, { 1, 0.7, 0.5, 1.3, -0.4, 0.3, 0.05, 0.2 }, taus, 1e-6, 1e-7 },
	    { "cubic", 9, 3, { 0.5, -0.2, 0.03, 1 }, taus, 1e-6, 1e-7 },
	    { "degree 6", 9, 6, { 0.5, -0.2, 0.03, 0.01, -0.002, 1e-4, 1 }, taus, 1e-6, 1e-7 },
	    { "hyperbola", 10, 0, { 2, 1.5, 0.1 }, taus, 1e-6, 1e-7 },
	    { "quadratic", 11, 0, { 1.5, 0.8, 1.1, 0.2 }, { 0.1, 0.5, 1.0, 2.0, 5.0 }, 1e-6, 1e-7 },
	    { "quadratic, tight", 11, 0, { 1.5, 0.1, 1.2, 0.2 }, { 0.2, 1.0, 1.44, 3.0 }, 1e-6, 1e-6 },
	    { "Hill", 12, 0, { 1.2, 1.3, 1.7, 0.1 }, { 0.2, 0.5, 1.0, 2.0, 5.0 }, 1e-6, 1e-7 },
	    { "Hill, falling", 12, 0, { 1.2, 1.3, -0.8, 0.1 }, { 0.2, 0.5, 1.0, 2.0, 5.0 }, 1e-6, 1e-7 },
	};
	for ( auto& c : cases ) {
		ScopedVar<int> degree( Vek_fitPolynomialDegree, c.degree );
		std::vector<double> sig;
		for ( size_t k = 0; k < c.taus.size(); k++ )
			sig.push_back( 0.5 + 0.25 * k );
		FamilyFit f( c.taus, std::vector<double>( c.taus.size(), 0.3 ), sig, NT_Sigma );
		size_t m = c.p.size(), n = c.taus.size();
		std::vector<double> J, up, down;
		ASSERT_EQ( 0, f.jacobian( c.type, c.p, J ) ) << c.what;
		for ( size_t i = 0; i < m; i++ ) {
			double h = c.h * fmax( 1.0, fabs( c.p[i] ) );
			std::vector<double> p = c.p;
			p[i] = c.p[i] + h;
			f.residuals( c.type, p, up );
			p[i] = c.p[i] - h;
			f.residuals( c.type, p, down );
			for ( size_t j = 0; j < n; j++ ) {
				double cd = ( up[j] - down[j] ) / ( 2 * h ), an = J[j * m + i];
				EXPECT_NEAR( cd, an, c.tol * fmax( 1.0, fabs( an ) ) )
				    << c.what << ": parameter " << i << " at tau " << c.taus[j];
			}
		}
	}
}

// combined_* gives the residuals and the Jacobian of the two functions.
TEST( FitFamilies, CombinedFunctionsGiveBoth ) {
	typedef int ( *Combined )( const double*, void*, double*, double* );
	Combined combined[13] = { nullptr,         combined_linear, combined_exp1,      combined_exp2,
	                          combined_exp3,   combined_exp4,   combined_burst1,    combined_burst2,
	                          combined_burst3, combined_poly,   combined_hyperbola, combined_quadratic,
	                          combined_hill };
	std::vector<double> params[13] = {
	    {},
	    { 1, 2 },
	    { 1, 1, 0 },
	    { 1, 1, 2, 0.5, 0 },
	    { 1, 1, 2, 0.5, 1, 2, 0 },
	    { 1, 1, 2, 0.5, 1, 2, 1, 3, 0 },
	    { 1, 1, 0.1, 0 },
	    { 1, 1, 2, 0.5, 0.1, 0 },
	    { 1, 1, 2, 0.5, 1, 2, 0.1, 0 },
	    { 1, 2, 3, 4 },
	    { 1, 1, 0 },
	    { 1, 1, 1, 0 },
	    { 1, 1, 2, 0 },
	};
	ScopedVar<int> degree( Vek_fitPolynomialDegree, 3 );
	for ( int type = 1; type <= 12; type++ ) {
		FamilyFit f( { 0.5, 1, 2 }, { 1, 2, 3 } );
		std::vector<double> e, J;
		ASSERT_EQ( 0, f.residuals( type, params[type], e ) ) << type;
		ASSERT_EQ( 0, f.jacobian( type, params[type], J ) ) << type;
		std::vector<double> e2( e.size() ), J2( J.size() );
		fitDataContextSingle v = f.view();
		EXPECT_EQ( 0, combined[type]( params[type].data(), &v, e2.data(), J2.data() ) ) << type;
		EXPECT_EQ( e, e2 ) << type;
		EXPECT_EQ( J, J2 ) << type;
	}
}

// ---------------------------------------------------------------- residuals

TEST( FitFamilies, ResidualSignAndWeighting ) {
	// Line y = tau + 1 against data 1, 5 at times 1, 3 (tStart 1: tau 0, 2):
	// model minus data 0, -2.
	struct Case {
		const char* what;
		int nt;
		int dataMinusModel;
		double e0, e1;
	} cases[] = {
	    { "none", NT_None, 0, 0, -2 },
	    { "data minus model", NT_None, 1, 0, 2 },
	    { "per-point sigma 0.5 and 2", NT_Sigma, 0, 0, -1 },
	    { "average of the sigmas", NT_SigmaAvg, 0, 0, -2 / 1.25 },
	    { "largest data value", NT_MaxData, 1, 0, 2 / 5.0 },
	};
	for ( auto& c : cases ) {
		FamilyFit f( { 1, 3 }, { 1, 5 }, { 0.5, 2 }, c.nt );
		f.ctx.tStart = 1;
		f.fd.residualsDataMinusModel = c.dataMinusModel;
		std::vector<double> e, J;
		ASSERT_EQ( 0, f.residuals( 1, { 1, 1 }, e ) );
		EXPECT_DOUBLE_EQ( c.e0, e[0] + 0.0 ) << c.what;
		EXPECT_DOUBLE_EQ( c.e1, e[1] ) << c.what;
		// The curve is stored at tau, unweighted, and replaces what the trace held.
		ASSERT_EQ( 2, f.curve.cols ) << c.what;
		EXPECT_EQ( 2.0, f.curve.time[1] ) << c.what;
		EXPECT_EQ( 3.0, f.curve.data[1] ) << c.what;
		// The Jacobian is never negated; it carries the same divisor.
		ASSERT_EQ( 0, f.jacobian( 1, { 1, 1 }, J ) );
		double div = c.e1 == 0 ? 1 : fabs( -2 / c.e1 );
		EXPECT_DOUBLE_EQ( 2.0 / div, J[2] ) << c.what;
		EXPECT_DOUBLE_EQ( 1.0 / div, J[3] ) << c.what;
	}
}

// Per-point sigmas of 0 and not a number take the mean of their nearest
// usable neighbours: the line S * (tau + 1) against data S * {1, 4, 2, 4}
// with sigmas S * {0.5, 0, NaN, 2} gives the same residuals at S = 1e-3, 1
// and 1e3, by hand S * {0, -2, 1, 0} over S * {0.5, 1.25, 1.25, 2}.
TEST( FitFamilies, SigmasOfZeroWeighAlikeAtEveryUnit ) {
	for ( double S : { 1e-3, 1.0, 1e3 } ) {
		SCOPED_TRACE( S );
		FamilyFit f( { 1, 2, 3, 4 }, { S, 4 * S, 2 * S, 4 * S }, { 0.5 * S, 0.0, NAN, 2 * S }, NT_Sigma );
		f.ctx.tStart = 1;
		std::vector<double> e;
		ASSERT_EQ( 0, f.residuals( 1, { S, S }, e ) );
		std::vector<double> want = { 0, -1.6, 0.8, 0 };
		for ( size_t i = 0; i < want.size(); i++ )
			EXPECT_NEAR( want[i], e[i], 1e-12 ) << i;
	}
}

// A view whose first point is not the trace's first, and a data trace
// with several rows.
TEST( FitFamilies, ViewWindowAndSignal ) {
	KineticTrace* d = new KineticTrace( 2, 8 );
	for ( int k = 0; k < 5; k++ ) {
		double v[2] = { 100.0 + k, 10.0 * k };
		d->add( k, v );
	}
	FamilyFit f( { 0 } );
	delete f.data;
	f.data = d;
	f.ctx.dataTrace[0] = d;
	f.ctx.firstPoint[0] = 2;
	f.ctx.nPoints[0] = 3;
	f.ctx.dataSignal[0] = 1;
	f.ctx.tStart = 2;
	std::vector<double> e;
	ASSERT_EQ( 0, f.residuals( 1, { 10, 20 }, e ) ); // 10 tau + 20 at tau 0, 1, 2
	EXPECT_EQ( ( std::vector<double>{ 20 - 20, 30 - 30, 40 - 40 } ), e );
}

// ---------------------------------------------------------------- guards

TEST( FitFamilyGuards, QuadraticWithoutE ) {
	// qE = 0: the first point uses E = 0 in S and R (the curve is c), and
	// every later point E = 1e-9; the function reports 16.
	FamilyFit f( { 1, 2 } );
	std::vector<double> p = { 2, 1, 0, 0.5 }, e, J;
	EXPECT_EQ( 16, f.residuals( 11, p, e ) );
	EXPECT_EQ( 0.5, e[0] );
	double E = 1e-9, S = 1 + E + 2, R = S * S - 4 * E * 2;
	EXPECT_DOUBLE_EQ( 2 * ( S - sqrt( R ) ) / ( 2 * E ) + 0.5, e[1] );
	// About the small-E limit tau / (K + tau) = 2/3.
	EXPECT_NEAR( 2 * 2.0 / 3.0 + 0.5, e[1], 1e-6 );
	// The combined function stops after the residuals.
	std::vector<double> J2( 8, -7.0 );
	fitDataContextSingle v = f.view();
	EXPECT_EQ( 16, combined_quadratic( p.data(), &v, e.data(), J2.data() ) );
	EXPECT_EQ( std::vector<double>( 8, -7.0 ), J2 );
	// The Jacobian applies the same replacement and stays finite.
	EXPECT_EQ( 0, f.jacobian( 11, p, J ) );
	for ( double x : J )
		EXPECT_TRUE( std::isfinite( x ) );
}

TEST( FitFamilyGuards, QuadraticVanishingRadicand ) {
	// K = 0 and E = tau make R = 0: it becomes 1e-250 and the result is 16.
	FamilyFit f( { 1 } );
	std::vector<double> e;
	EXPECT_EQ( 16, f.residuals( 11, { 3, 0, 1, 0 }, e ) );
	EXPECT_DOUBLE_EQ( 3 * ( 2 - sqrt( 1e-250 ) ) / 2, e[0] );
	// An ordinary point reports nothing.
	FamilyFit g( { 1 } );
	EXPECT_EQ( 0, g.residuals( 11, { 3, 1, 1, 0 }, e ) );
}

TEST( FitFamilyGuards, HillAtZero ) {
	// n = -1 at tau = 0: the limit of x^n / (Kd^n + x^n), 1.
	FamilyFit f( { 0, 1 } );
	std::vector<double> e, J;
	std::vector<double> p = { 2, sqrt( 3.0 ), -1, 0.25 };
	ASSERT_EQ( 0, f.residuals( 12, p, e ) );
	double Kn = 1.0 / 3.0;
	EXPECT_DOUBLE_EQ( 2 + 0.25, e[0] );
	EXPECT_DOUBLE_EQ( 2 * 1.0 / ( Kn + 1.0 ) + 0.25, e[1] );
	// The Jacobian takes the limits there: finite, the amplitude's and the
	// offset's columns 1, Kd's and the exponent's 0.
	ASSERT_EQ( 0, f.jacobian( 12, p, J ) );
	for ( double x : J )
		EXPECT_TRUE( std::isfinite( x ) );
	EXPECT_EQ( ( std::vector<double>{ 1, 0, 0, 1 } ), std::vector<double>( J.begin(), J.begin() + 4 ) );
	// Kd = 0 with n < 0: the fraction is 0 at every x > 0 (Kd^n infinite),
	// and so at 0.
	ASSERT_EQ( 0, f.residuals( 12, { 2, 0, -1, 0.25 }, e ) );
	EXPECT_EQ( 0.25, e[0] );
	EXPECT_EQ( 0.25, e[1] );
	// n = 2 at tau = 0: 0 stays 0, and ln 0 (taken as -1000) meets a zero
	// power: every column but the offset is 0.
	p[2] = 2;
	ASSERT_EQ( 0, f.residuals( 12, p, e ) );
	EXPECT_EQ( 0.25, e[0] );
	ASSERT_EQ( 0, f.jacobian( 12, p, J ) );
	EXPECT_EQ( ( std::vector<double>{ 0, 0, 0, 1 } ), std::vector<double>( J.begin(), J.begin() + 4 ) );
	// Kd = 0 (ln Kd taken as -1e6) keeps the exponent's column finite.
	FamilyFit g( { 1 } );
	ASSERT_EQ( 0, g.jacobian( 12, { 1, 0, 2, 0 }, J ) );
	EXPECT_TRUE( std::isfinite( J[2] ) );
}

// A falling Hill curve (n < 0) over concentrations from 0 to 4 Kd written in
// uM (Kd 1), in molar (Kd 1e-6) and picomolar in molar (Kd 1e-12): the same
// values in every unit, a / (1 + (Kd / x)^n) + c by hand, a + c at 0; the
// Jacobian's columns of a and c the same, of Kd (a root) scaled by the unit.
TEST( FitFamilyGuards, HillAtZeroInEveryUnitOfConcentration ) {
	const double a = 2, c = 0.25;
	const std::vector<double> ratios = { 0, 0.5, 1, 2, 4 };
	for ( double n : { -1.0, -2.5 } ) {
		for ( double unit : { 1.0, 1e-6, 1e-12 } ) {
			SCOPED_TRACE( testing::Message() << "n " << n << ", Kd " << unit );
			std::vector<double> xs;
			for ( double r : ratios )
				xs.push_back( r * unit );
			FamilyFit f( xs );
			std::vector<double> p = { a, sqrt( unit ), n, c }, e, J;
			ASSERT_EQ( 0, f.residuals( 12, p, e ) );
			ASSERT_EQ( 0, f.jacobian( 12, p, J ) );
			for ( size_t j = 0; j < ratios.size(); j++ ) {
				double r = ratios[j];
				double fraction = r == 0 ? 1.0 : 1.0 / ( 1.0 + pow( 1.0 / r, n ) );
				EXPECT_NEAR( a * fraction + c, e[j], 1e-13 ) << r;
				EXPECT_NEAR( fraction, J[j * 4 + 0], 1e-13 ) << r;
				EXPECT_EQ( 1.0, J[j * 4 + 3] ) << r;
				// d/dq with q = sqrt(Kd): -a n f (1 - f) 2 / q.
				double dq = -a * n * fraction * ( 1 - fraction ) * 2.0 / sqrt( unit );
				EXPECT_NEAR( dq, J[j * 4 + 1], 1e-12 * fabs( 2.0 / sqrt( unit ) ) ) << r;
			}
		}
	}
}

TEST( FitFamilyGuards, OneExponentialRoundsToSinglePrecision ) {
	// q1^2 tau = 0.1 is not a float: the residual uses (float)0.1.
	FamilyFit f( { 0.1 } );
	std::vector<double> e, J;
	ASSERT_EQ( 0, f.residuals( 2, { 3, 1, 0 }, e ) );
	EXPECT_DOUBLE_EQ( 3 * exp( -(double)0.1f ), e[0] );
	EXPECT_GT( fabs( e[0] - 3 * exp( -0.1 ) ), 1e-9 );
	// The Jacobian rounds q1^2 = 0.1 and keeps tau in double.
	FamilyFit g( { 3 } );
	double q = sqrt( 0.1 ), k = (double)(float)( q * q );
	ASSERT_EQ( 0, g.jacobian( 2, { 3, q, 0 }, J ) );
	EXPECT_DOUBLE_EQ( exp( -k * 3 ), J[0] );
	EXPECT_DOUBLE_EQ( -2 * q * 3 * 3 * exp( -k * 3 ), J[1] );
	EXPECT_GT( fabs( J[0] - exp( -0.3 ) ), 1e-9 );
	// A product beyond the float range is not rounded: the term vanishes.
	ASSERT_EQ( 0, f.residuals( 2, { 3, 1e20, 0.5 }, e ) );
	EXPECT_EQ( 0.5, e[0] );
	// Two exponentials compute in double throughout.
	FamilyFit h( { 0.1 } );
	ASSERT_EQ( 0, h.residuals( 3, { 3, 1, 0, 1, 0 }, e ) );
	EXPECT_DOUBLE_EQ( 3 * exp( -0.1 ), e[0] );
}

TEST( FitFamilyGuards, LineClampedInTheCurveWithItsSign ) {
	FamilyFit f( { 1e9, 1e10 } );
	std::vector<double> e;
	ASSERT_EQ( 0, f.residuals( 1, { -1e30, 0 }, e ) );
	EXPECT_DOUBLE_EQ( -1e39, e[0] ); // the residual keeps the value
	EXPECT_EQ( -3.4028234663852886e38, f.curve.data[0] );
	EXPECT_EQ( -3.4028234663852886e38, f.curve.data[1] );
	ASSERT_EQ( 0, f.residuals( 1, { 1e30, 5 }, e ) );
	EXPECT_EQ( 3.4028234663852886e38, f.curve.data[0] );
	// An infinite value is stored clamped too.
	ASSERT_EQ( 0, f.residuals( 1, { -1e300, 0 }, e ) );
	EXPECT_EQ( -INFINITY, e[1] );
	EXPECT_EQ( -3.4028234663852886e38, f.curve.data[1] );
	// Values inside the range are stored as they are.
	ASSERT_EQ( 0, f.residuals( 1, { -1e20, 0 }, e ) );
	EXPECT_EQ( -1e29, f.curve.data[0] );
}

TEST( FitFamilyGuards, PolynomialDegreeRange ) {
	FamilyFit f( { 2 } );
	std::vector<double> e, J;
	{
		// Degree 0 fits the constant only.
		ScopedVar<int> d( Vek_fitPolynomialDegree, 0 );
		ASSERT_EQ( 0, f.residuals( 9, { 4 }, e ) );
		EXPECT_EQ( 4, e[0] );
		ASSERT_EQ( 0, f.jacobian( 9, { 4 }, J ) );
		EXPECT_EQ( 1, J[0] );
	}
	{
		// Degree 128, the largest: all 2^k at tau = 2, plus c.
		ScopedVar<int> d( Vek_fitPolynomialDegree, 128 );
		std::vector<double> p( 129, 1.0 );
		ASSERT_EQ( 0, f.residuals( 9, p, e ) );
		EXPECT_DOUBLE_EQ( pow( 2.0, 129 ) - 2 + 1, e[0] );
		ASSERT_EQ( 0, f.jacobian( 9, p, J ) );
		EXPECT_EQ( pow( 2.0, 128 ), J[127] );
	}
	for ( int bad : { 129, -1, 100000 } ) {
		ScopedVar<int> d( Vek_fitPolynomialDegree, bad );
		std::vector<double> p( 4, 1.0 ), e1( 1, -5.0 ), J1( 4, -5.0 );
		fitDataContextSingle v = f.view();
		testing::internal::CaptureStdout();
		EXPECT_EQ( 16, func_poly( p.data(), &v, e1.data() ) ) << bad;
		EXPECT_EQ( 16, jac_poly( p.data(), &v, J1.data() ) ) << bad;
		EXPECT_EQ( 16, combined_poly( p.data(), &v, e1.data(), J1.data() ) ) << bad;
		std::string out = testing::internal::GetCapturedStdout();
		EXPECT_NE( std::string::npos,
		           out.find( "Polynomial degree " + std::to_string( bad ) + " is outside 0..128" ) )
		    << out;
		EXPECT_EQ( -5.0, e1[0] ); // nothing written
		EXPECT_EQ( -5.0, J1[0] );
	}
}

TEST( FitFamilyGuards, ParameterCountMustMatchTheFamily ) {
	// A line fit whose record holds three free parameters is refused before
	// the vector is read; with two it runs.
	FamilyFit f( { 1 } );
	f.fd.addParameter( "b", 1, 1, CT_NONE );
	f.fd.addParameter( "C", 0, 0, CT_NONE );
	std::vector<double> e;
	EXPECT_EQ( 0, f.residuals( 1, { 1, 0 }, e ) );
	f.fd.addParameter( "x", 0, 0, CT_NONE );
	testing::internal::CaptureStdout();
	EXPECT_EQ( 16, f.residuals( 1, { 1, 0, 0 }, e ) );
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE( std::string::npos, out.find( "linear fit needs its 2 parameters free; 3 are" ) ) << out;
	// A fixed parameter leaves two free: it runs again.
	f.fd.paramByName( "x" )->constraint = CT_FIXED;
	EXPECT_EQ( 0, f.residuals( 1, { 1, 0 }, e ) );
}

// Each family reads its rate constants, Kd and E as square roots and the
// rest as they are: a parameter whose constraint gives the solver another
// value (changed from the default by the user) refuses the fit, residuals
// and Jacobian alike, with a trace line.
struct ConstraintCase {
	const char* what;
	int type;
	const char* changed; // the parameter given `constraint` (null: defaults)
	int constraint;
	int logRates; // fd.logRateParams
	bool refused;
};

TEST( FitFamilyGuards, ConstraintMustGiveTheValueTheFamilyReads ) {
	struct Default {
		const char* name;
		int type, constraint;
	};
	auto defaults = []( int type ) -> std::vector<Default> {
		switch ( type ) {
		case 1:
			return { { "b", 1, CT_NONE }, { "C", 0, CT_NONE } };
		case 2:
			return { { "A1", 0, CT_NONE }, { "b1", 1, CT_POSITIVE }, { "C", 0, CT_NONE } };
		case 7:
			return { { "A1", 0, CT_NONE },     { "b1", 1, CT_POSITIVE }, { "A2", 0, CT_NONE },
			         { "b2", 1, CT_POSITIVE }, { "v", 1, CT_NONE },      { "C", 0, CT_NONE } };
		case 10:
			return { { "a", 0, CT_NONE }, { "Kd", 1, CT_POSITIVE }, { "c", 0, CT_NONE } };
		case 11:
			return {
			    { "a", 0, CT_NONE }, { "Kd", 1, CT_POSITIVE }, { "E", 1, CT_POSITIVE }, { "c", 0, CT_NONE } };
		default: // 12
			return {
			    { "a", 0, CT_NONE }, { "Kd", 1, CT_POSITIVE }, { "n", 0, CT_NONE }, { "c", 0, CT_NONE } };
		}
	};
	ConstraintCase cases[] = {
	    { "exp1 as created", 2, nullptr, 0, 0, false },
	    { "exp1 rate unconstrained", 2, "b1", CT_NONE, 0, true },
	    { "exp1 rate negative", 2, "b1", CT_NEGATIVE, 0, true },
	    { "exp1 rate bounded", 2, "b1", CT_BOUNDED, 0, true },
	    { "exp1 amplitude positive", 2, "A1", CT_POSITIVE, 0, true },
	    { "exp1 amplitude negative", 2, "A1", CT_NEGATIVE, 0, true },
	    { "exp1 offset bounded", 2, "C", CT_BOUNDED, 0, false },
	    { "exp1 offset bounded, ln k on", 2, "C", CT_BOUNDED, 1, false },
	    { "line slope bounded", 1, "b", CT_BOUNDED, 0, false },
	    { "line slope bounded, solved as ln k", 1, "b", CT_BOUNDED, 1, true },
	    { "line slope positive", 1, "b", CT_POSITIVE, 0, true },
	    { "burst2 second rate unconstrained", 7, "b2", CT_NONE, 0, true },
	    { "burst2 slope positive", 7, "v", CT_POSITIVE, 0, true },
	    { "burst2 as created", 7, nullptr, 0, 0, false },
	    { "hyperbola Kd unconstrained", 10, "Kd", CT_NONE, 0, true },
	    { "quadratic E unconstrained", 11, "E", CT_NONE, 0, true },
	    { "quadratic as created", 11, nullptr, 0, 0, false },
	    { "Hill exponent positive", 12, "n", CT_POSITIVE, 0, true },
	    { "Hill Kd fixed, the rest free", 12, "Kd", CT_FIXED, 0, true }, // three free of four
	};
	for ( auto& c : cases ) {
		FamilyFit f( { 1, 2 }, { 1, 1 } );
		f.fd.logRateParams = c.logRates;
		for ( auto& d : defaults( c.type ) )
			f.fd.addParameter( d.name, 1, d.type, d.constraint );
		if ( c.changed ) f.fd.paramByName( c.changed )->constraint = c.constraint;
		std::vector<double> p( (size_t)f.fd.paramCountAll(), 1.0 ), e, J;
		testing::internal::CaptureStdout();
		int r = f.residuals( c.type, p, e );
		int j = f.jacobian( c.type, p, J );
		std::string out = testing::internal::GetCapturedStdout();
		EXPECT_EQ( c.refused ? 16 : 0, r ) << c.what;
		EXPECT_EQ( c.refused ? 16 : 0, j ) << c.what;
		EXPECT_EQ( c.refused, out.find( "the fit is refused" ) != std::string::npos ) << c.what << out;
		if ( c.refused ) {
			EXPECT_TRUE( std::isnan( e[0] ) ) << c.what; // nothing written
		}
	}
}

TEST( FitFamilies, VerboseLines ) {
	ScopedVar<int> verbose( Vek_fitVerbose, 1 );
	FamilyFit f( { 4 }, { 0.25 } );
	std::vector<double> e;
	struct Case {
		int type;
		std::vector<double> p;
		const char* line;
	} cases[] = {
	    { 10, { 1, 2, 0 }, "Try params: a=1 Kd=4 c=0\n" },
	    { 11, { 1, 2, 3, 0.5 }, "Try params: a=1 Kd=4 E0=9 c=0.5\n" },
	    { 12, { 1, 2, 2, 0 }, "Try params: a=1 Kd=4 n=2 c=0\n" },
	};
	for ( auto& c : cases ) {
		testing::internal::CaptureStdout();
		f.residuals( c.type, c.p, e );
		std::string out = testing::internal::GetCapturedStdout();
		EXPECT_NE( std::string::npos, out.find( c.line ) ) << out;
		EXPECT_NE( std::string::npos, out.find( "sumSSE = " ) ) << out;
	}
	// Hyperbola at its Kd: 0.5 against 0.25.
	testing::internal::CaptureStdout();
	f.residuals( 10, { 1, 2, 0 }, e );
	EXPECT_NE( std::string::npos, testing::internal::GetCapturedStdout().find( "sumSSE = 0.0625\n" ) );
}

// ---------------------------------------------------------------- drawn curves

TEST( FitFamilyCurves, LinearAbscissae ) {
	FamilyFit f( { 0, 199 }, { 7, 8 } );
	f.curve.init( 1, 200, 0, 0 );
	fitDataContextSingle v = f.view();
	v.evaluateMode = 1;
	std::vector<double> p = { 0.5, 1 };
	EXPECT_EQ( 0, func_linear( p.data(), &v, nullptr ) );
	ASSERT_EQ( 200, f.curve.cols );
	for ( int k = 0; k < 200; k++ ) {
		EXPECT_DOUBLE_EQ( k, f.curve.time[k] );
		EXPECT_DOUBLE_EQ( 0.5 * k + 1, f.curve.data[k] );
	}
}

TEST( FitFamilyCurves, LogarithmicAbscissae ) {
	FamilyFit f( { 0, 199 } );
	f.sim.e().properties.putI( "plotLogX", 1 );
	f.sim.e().properties.putD( "minLogscaleExponentX", -3 ); // the user's start
	f.curve.init( 1, 200, 0, 0 );
	fitDataContextSingle v = f.view();
	v.evaluateMode = 1;
	std::vector<double> p = { 2, 1, 0.5 };
	EXPECT_EQ( 0, func_exp1( p.data(), &v, nullptr ) );
	ASSERT_EQ( 200, f.curve.cols );
	EXPECT_EQ( 0.0, f.curve.time[0] );
	EXPECT_DOUBLE_EQ( 0.001, f.curve.time[1] );
	EXPECT_DOUBLE_EQ( 199, f.curve.time[199] );
	double d = ( log10( 199.0 ) + 3 ) / 198;
	EXPECT_DOUBLE_EQ( pow( 10.0, -3 + d ), f.curve.time[2] );
	for ( int k = 1; k < 200; k++ )
		EXPECT_NEAR( log10( f.curve.time[k] ), -3 + ( k - 1 ) * d, 1e-12 );
	EXPECT_DOUBLE_EQ( 2.5, f.curve.data[0] );
	EXPECT_DOUBLE_EQ( 2 * exp( -(double)(float)0.001 ) + 0.5, f.curve.data[1] );
}

TEST( FitFamilyCurves, LogTimescaleForAnyCount ) {
	FamilyFit f( { 0, 100 } );
	fitDataContextSingle v = f.view();
	double t[5] = { -1, -1, -1, -1, -1 };
	// No log axis: nothing happens.
	EXPECT_EQ( 0, evaluateAnalyticFnWithLogTimescale( &v, t, 5 ) );
	EXPECT_EQ( -1, t[0] );
	f.sim.e().properties.putI( "plotLogX", 1 );
	f.sim.e().properties.putD( "minLogscaleExponentX", -2 );
	// Five points from 10^-2 to 10^2, three steps of 4/3 decades.
	EXPECT_EQ( 1, evaluateAnalyticFnWithLogTimescale( &v, t, 5 ) );
	EXPECT_EQ( 0.0, t[0] );
	EXPECT_DOUBLE_EQ( 0.01, t[1] );
	EXPECT_DOUBLE_EQ( pow( 10.0, -2 + 4.0 / 3 ), t[2] );
	EXPECT_DOUBLE_EQ( pow( 10.0, -2 + 8.0 / 3 ), t[3] );
	EXPECT_DOUBLE_EQ( 100, t[4] );
	// Two points: the start and the window's end.
	EXPECT_EQ( 1, evaluateAnalyticFnWithLogTimescale( &v, t, 2 ) );
	EXPECT_EQ( 0.0, t[0] );
	EXPECT_EQ( 100.0, t[1] );
	// A window without a span, or fewer than two points: linear spacing.
	t[0] = -1;
	EXPECT_EQ( 0, evaluateAnalyticFnWithLogTimescale( &v, t, 1 ) );
	v.tEnd = v.tStart;
	EXPECT_EQ( 0, evaluateAnalyticFnWithLogTimescale( &v, t, 5 ) );
	EXPECT_EQ( -1, t[0] );
}

// The same window written in other units of time: without a start of the
// user's, every abscissa lies inside the window, increasing, at the same
// fractions of it (the first a thousandth), and the curve of the same decay
// takes the same values there. A start of -3 stored by an older project is
// kept where it lies below the window's end, else the window gives it.
TEST( FitFamilyCurves, LogAbscissaeInsideTheWindowAtAnyUnit ) {
	struct Case {
		const char* what;
		double span; // the window in the unit
	} cases[] = {
	    { "100 ms in ms", 100 },
	    { "100 ms in s", 0.1 },
	    { "100 us in s", 1e-4 },
	    { "100 ps in s", 1e-10 },
	};
	for ( int stored : { 0, 1 } ) {
		for ( const Case& c : cases ) {
			SCOPED_TRACE( std::string( c.what ) + ( stored ? ", a stored -3" : "" ) );
			FamilyFit f( { 0, c.span } );
			f.sim.e().properties.putI( "plotLogX", 1 );
			if ( stored ) f.sim.e().properties.putD( "minLogscaleExponentX", -3 );
			fitDataContextSingle v = f.view();
			std::vector<double> t( 200, -1 );
			ASSERT_EQ( 1, evaluateAnalyticFnWithLogTimescale( &v, t.data(), 200 ) );
			EXPECT_EQ( 0.0, t[0] );
			EXPECT_EQ( c.span, t[199] );
			for ( int k = 1; k < 200; k++ ) {
				EXPECT_GT( t[k], t[k - 1] ) << k;
				EXPECT_LE( t[k], c.span ) << k;
			}
			double first = stored && c.span > 1e-3 ? 1e-3 / c.span : 1e-3;
			EXPECT_NEAR( first, t[1] / c.span, 1e-12 * first );
			// Evenly spaced in log10 from the first to the window's end.
			double d = -log10( first ) / 198;
			for ( int k = 1; k < 199; k++ )
				EXPECT_NEAR( log10( first ) + ( k - 1 ) * d, log10( t[k] / c.span ), 1e-11 ) << k;
			if ( stored ) continue;
			// A decay of five e-folds over the window: the same values at
			// the same fractions of it in every unit (the family rounds its
			// exponent to single precision).
			double rate = 5.0 / c.span;
			f.curve.init( 1, 200, 0, 0 );
			v.evaluateMode = 1;
			std::vector<double> p = { 2, sqrt( rate ), 0.5 };
			ASSERT_EQ( 0, func_exp1( p.data(), &v, nullptr ) );
			ASSERT_EQ( 200, f.curve.cols );
			for ( int k = 0; k < 200; k++ ) {
				double x = 5.0 * t[k] / c.span;
				EXPECT_NEAR( 2 * exp( -x ) + 0.5, f.curve.data[k], 1e-6 ) << k;
			}
		}
	}
}

// ---------------------------------------------------------------- tables

TEST( FitFamilies, TablesByType ) {
	FitFunc funcs[14] = { nullptr,        func_linear,    func_exp1,   func_exp2,           func_exp3,
	                      func_exp4,      func_burst1,    func_burst2, func_burst3,         func_poly,
	                      func_hyperbola, func_quadratic, func_hill,   func_model_piecewise };
	FitFunc jacs[14] = { nullptr,       jac_linear,    jac_exp1,   jac_exp2,           jac_exp3,
	                     jac_exp4,      jac_burst1,    jac_burst2, jac_burst3,         jac_poly,
	                     jac_hyperbola, jac_quadratic, jac_hill,   jac_model_piecewise };
	for ( int i = 0; i < 14; i++ ) {
		EXPECT_EQ( funcs[i], fitFuncs[i] ) << i;
		EXPECT_EQ( jacs[i], fitJacs[i] ) << i;
	}
}

} // namespace
