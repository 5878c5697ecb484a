// Levenberg-Marquardt solver: certified NIST problems (parameters and standard
// errors), honest stops, box and equality constraints against hand-reduced
// problems, stop reasons on crafted problems, the error-vector callback form,
// largest steps, the same fits in other units of the data and of the
// parameters, work-area bounds, argument errors and concurrent runs.
#include "levmar.h"
#include "nist_problems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

const double kTight[LM_OPTS_SZ] = { 1e-3, 1e-20, 1e-15, 1e-32 }; // run to the limits of double
const double kDefault[LM_OPTS_SZ] = { 1e-4, 1e-8, 1e-8, 1e-12 }; // the program's own settings

NistProblem loadProblem( const std::string& name ) {
	NistProblem p;
	std::string err;
	EXPECT_TRUE( nist::load( nist::pathOf( VEK_TEST_DATA_DIR, name ), p, err ) ) << err;
	return p;
}

double minLre( const std::vector<double>& v, const std::vector<double>& ref ) {
	double m = 17.0;
	for ( size_t i = 0; i < v.size(); i++ )
		m = std::min( m, nist::lre( v[i], ref[i] ) );
	return m;
}

// One unconstrained fit of a certified problem.
struct NistRun {
	std::vector<double> p;   // result
	std::vector<double> cov; // covariance
	double info[LM_INFO_SZ]; // information vector
	int ret;                 // return value
};

NistRun runNist( const NistProblem& pr, int start, const double* opts, LevmarFunc func, int itmax = 5000 ) {
	NistRun r;
	r.p = start == 1 ? pr.start1 : pr.start2;
	const int n = pr.nParams, N = (int)pr.x.size();
	r.cov.assign( n * n, 0.0 );
	r.ret = dlevmar_der( func, nist::jacobian, r.p.data(), pr.y.data(), n, N, itmax, opts, r.info, nullptr,
	                     r.cov.data(), const_cast<NistProblem*>( &pr ) );
	return r;
}

// =========================================================================
// Certified problems
// =========================================================================

struct NistCase {
	const char* name;     // dataset
	int start;            // 1 or 2
	double defaultDigits; // digits the program's default options reach (as MINPACK's do); 0: not asked
};

// Every problem is solved from both starts with tight options. With the
// program's defaults: Lanczos1 stops at the small-error threshold (its
// residual is 1e-25); BoxBOD's b2 is known to 20 %, so a gain of eps2 leaves
// 5 digits. From BoxBOD's start 1 the run passes close by the plateau
// b2 -> inf, where the model is the data's mean and the gradient nearly
// vanishes, but not nearly enough: the gradient test weighs the gradient
// against the size of the residual and of the columns, so the run goes on to
// the minimum (an absolute test ended it on the plateau, as MINPACK's end).
const NistCase kNistCases[] = {
    { "Misra1a", 1, 6 },  { "Misra1a", 2, 6 },  { "Misra1b", 1, 6 },  { "Misra1b", 2, 6 },
    { "DanWood", 1, 6 },  { "DanWood", 2, 6 },  { "BoxBOD", 1, 5 },   { "BoxBOD", 2, 5 },
    { "Lanczos1", 1, 0 }, { "Lanczos1", 2, 0 }, { "Lanczos2", 1, 6 }, { "Lanczos2", 2, 6 },
    { "Lanczos3", 1, 6 }, { "Lanczos3", 2, 6 }, { "MGH10", 1, 6 },    { "MGH10", 2, 6 },
    { "Rat42", 1, 6 },    { "Rat42", 2, 6 },
};

class NistCertified : public ::testing::TestWithParam<NistCase> {};

TEST_P( NistCertified, ReachesCertifiedParameters ) {
	const NistCase c = GetParam();
	const NistProblem pr = loadProblem( c.name );
	const NistRun r = runNist( pr, c.start, kTight, nist::residual );
	const double lre = minLre( r.p, pr.certified );
	const int reason = (int)r.info[LEVMAR_INFO_REASON];
	EXPECT_GE( lre, 6.0 ) << c.name << " start " << c.start << " reason " << reason;
	EXPECT_GE( r.ret, 0 );
	EXPECT_NEAR( r.info[LEVMAR_INFO_ERR], pr.rss, 1e-6 * pr.rss + 1e-24 );
	EXPECT_EQ( r.info[LEVMAR_INFO_ERR0] > r.info[LEVMAR_INFO_ERR] || r.info[LEVMAR_INFO_ITER] == 0, true );
}

// With the program's default tolerances a stop for a small gradient or a small
// step is only ever made at the certified minimum.
TEST_P( NistCertified, SmallGradientOrStepStopsOnlyAtTheMinimumWithDefaultOptions ) {
	const NistCase c = GetParam();
	const NistProblem pr = loadProblem( c.name );
	for ( int itmax : { 500, 5000 } ) {
		const NistRun r = runNist( pr, c.start, kDefault, nist::residual, itmax );
		const int reason = (int)r.info[LEVMAR_INFO_REASON];
		if ( reason != LEVMAR_STOP_GRADIENT && reason != LEVMAR_STOP_STEP ) continue;
		EXPECT_GE( minLre( r.p, pr.certified ), 4.0 )
		    << c.name << " start " << c.start << " reason " << reason;
	}
}

// The program's own options reach the certified values, too (see the table),
// and so does a tighter small-step threshold: the check for a small step must
// not take a step so little damped that it overflows (MGH10 from start 1).
TEST_P( NistCertified, ProgramDefaultsReachTheCertifiedValues ) {
	const NistCase c = GetParam();
	const NistProblem pr = loadProblem( c.name );
	if ( c.defaultDigits <= 0.0 ) return;
	for ( double eps2 : { LEVMAR_DEFAULT_EPS2, 1e-10 } ) {
		double opts[LM_OPTS_SZ] = { LEVMAR_DEFAULT_TAU, LEVMAR_DEFAULT_EPS1, eps2, LEVMAR_DEFAULT_EPS3 };
		const NistRun r = runNist( pr, c.start, opts, nist::residual );
		EXPECT_GE( minLre( r.p, pr.certified ), c.defaultDigits )
		    << c.name << " start " << c.start << " eps2 " << eps2 << " reason " << r.info[LEVMAR_INFO_REASON];
		EXPECT_NE( (int)r.info[LEVMAR_INFO_REASON], LEVMAR_STOP_INVALID );
		EXPECT_NEAR( r.info[LEVMAR_INFO_ERR], pr.rss, 1e-6 * pr.rss );
	}
}

TEST_P( NistCertified, StandardErrorsFromTheFinalJacobianMatchCertified ) {
	const NistCase c = GetParam();
	const NistProblem pr = loadProblem( c.name );
	const NistRun r = runNist( pr, c.start, kTight, nist::residualPrecise );
	const int n = pr.nParams;
	for ( int i = 0; i < n; i++ ) {
		if ( pr.certifiedSd[i] > 0.0 ) {
			EXPECT_GE( nist::lre( std::sqrt( r.cov[i * n + i] ), pr.certifiedSd[i] ), 4.0 )
			    << c.name << " " << pr.names[i];
		}
	}
}

INSTANTIATE_TEST_SUITE_P( Levmar, NistCertified, ::testing::ValuesIn( kNistCases ),
                          []( const ::testing::TestParamInfo<NistCase>& i ) {
	                          return std::string( i.param.name ) + "_start" + std::to_string( i.param.start );
                          } );

// The covariance output in other units: y = A e^(-b t) + C at 41 points over
// 4 with a fixed wiggle, fitted with times multiplied by tu and signals by
// su from the solution in those units. The covariance of (A, b, C) is that of
// the unit 1 times su^2, 1 / tu^2 and su^2 (and the products off the
// diagonal), and in the unit 1 it is sigma^2 (J'J)^-1 from the closed-form
// Jacobian, sigma^2 = |e|^2 / (N - 3), inverted here by Cramer's rule on J'J
// with unit diagonal.
struct ExpInUnits {
	double tu, su;
	std::vector<double> t, y;
	ExpInUnits( double tu_, double su_ ) : tu( tu_ ), su( su_ ) {
		for ( int k = 0; k < 41; k++ ) {
			t.push_back( 0.1 * k * tu );
			y.push_back( su * ( 2 * std::exp( -1.5 * 0.1 * k ) + 0.5 + 0.01 * std::sin( 7.0 * k ) ) );
		}
	}
	static void model( double* p, double* hx, double*, int, int N, void* data ) {
		const ExpInUnits& u = *(const ExpInUnits*)data;
		for ( int k = 0; k < N; k++ )
			hx[k] = p[0] * std::exp( -p[1] * u.t[k] ) + p[2];
	}
	static void jacobian( double* p, double* jac, int, int N, void* data ) {
		const ExpInUnits& u = *(const ExpInUnits*)data;
		for ( int k = 0; k < N; k++ ) {
			const double e = std::exp( -p[1] * u.t[k] );
			jac[k * 3] = e;
			jac[k * 3 + 1] = -p[0] * u.t[k] * e;
			jac[k * 3 + 2] = 1;
		}
	}
};

// The inverse of a symmetric 3 x 3 matrix by its cofactors.
void inverse3( const double m[3][3], double out[3][3] ) {
	const double det = m[0][0] * ( m[1][1] * m[2][2] - m[1][2] * m[2][1] ) -
	                   m[0][1] * ( m[1][0] * m[2][2] - m[1][2] * m[2][0] ) +
	                   m[0][2] * ( m[1][0] * m[2][1] - m[1][1] * m[2][0] );
	for ( int i = 0; i < 3; i++ )
		for ( int j = 0; j < 3; j++ ) {
			const int r0 = ( j + 1 ) % 3, r1 = ( j + 2 ) % 3, c0 = ( i + 1 ) % 3, c1 = ( i + 2 ) % 3;
			out[i][j] = ( m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0] ) / det;
		}
}

TEST( LevmarCovariance, FollowsTheUnitsOfTheParameters ) {
	// The solution in the unit 1.
	ExpInUnits one( 1, 1 );
	std::vector<double> best = { 2, 1.5, 0.5 };
	double info[LM_INFO_SZ];
	ASSERT_GE( dlevmar_der( ExpInUnits::model, ExpInUnits::jacobian, best.data(), one.y.data(), 3, 41, 1000,
	                        kTight, info, nullptr, nullptr, &one ),
	           0 );
	// sigma^2 (J'J)^-1 there, J'J scaled to a unit diagonal for the inversion.
	std::vector<double> J( 41 * 3 );
	ExpInUnits::jacobian( best.data(), J.data(), 3, 41, &one );
	double jtj[3][3] = {}, scaled[3][3], inv[3][3], d[3];
	for ( int k = 0; k < 41; k++ )
		for ( int i = 0; i < 3; i++ )
			for ( int j = 0; j < 3; j++ )
				jtj[i][j] += J[k * 3 + i] * J[k * 3 + j];
	for ( int i = 0; i < 3; i++ )
		d[i] = std::sqrt( jtj[i][i] );
	for ( int i = 0; i < 3; i++ )
		for ( int j = 0; j < 3; j++ )
			scaled[i][j] = jtj[i][j] / ( d[i] * d[j] );
	inverse3( scaled, inv );
	const double s2 = info[LEVMAR_INFO_ERR] / ( 41 - 3 );

	const double units[][2] = { { 1, 1 },   { 1e-9, 1 }, { 1e-6, 1e-4 },
	                            { 1e9, 1 }, { 1, 1e-9 }, { 1e6, 1e3 } };
	for ( const auto& unit : units ) {
		SCOPED_TRACE( ::testing::Message() << "time x" << unit[0] << ", signal x" << unit[1] );
		ExpInUnits u( unit[0], unit[1] );
		const double factor[3] = { unit[1], 1 / unit[0], unit[1] };
		std::vector<double> p = { best[0] * factor[0], best[1] * factor[1], best[2] * factor[2] };
		std::vector<double> cov( 9 );
		ASSERT_GE( dlevmar_der( ExpInUnits::model, ExpInUnits::jacobian, p.data(), u.y.data(), 3, 41, 1000,
		                        kTight, info, nullptr, cov.data(), &u ),
		           0 );
		for ( int i = 0; i < 3; i++ )
			for ( int j = 0; j < 3; j++ ) {
				const double expected = s2 * inv[i][j] / ( d[i] * d[j] ) * factor[i] * factor[j];
				EXPECT_NEAR( expected, cov[i * 3 + j], 1e-6 * std::fabs( expected ) ) << i << j;
			}
	}
}

TEST( LevmarInfo, CountsMatchTheCallbacks ) {
	struct Count {
		NistProblem pr;
		int fev = 0, jev = 0;
	} cnt{ loadProblem( "Rat42" ) };
	auto f = []( double* p, double* hx, double* e, int n, int N, void* a ) {
		Count* c = static_cast<Count*>( a );
		c->fev++;
		nist::residual( p, hx, e, n, N, &c->pr );
	};
	auto j = []( double* p, double* jac, int n, int N, void* a ) {
		Count* c = static_cast<Count*>( a );
		c->jev++;
		nist::jacobian( p, jac, n, N, &c->pr );
	};
	std::vector<double> p = cnt.pr.start2;
	double info[LM_INFO_SZ];
	const int ret = dlevmar_der( f, j, p.data(), cnt.pr.y.data(), 3, (int)cnt.pr.x.size(), 1000, kTight, info,
	                             nullptr, nullptr, &cnt );
	EXPECT_EQ( ret, (int)info[LEVMAR_INFO_ITER] );
	EXPECT_EQ( info[LEVMAR_INFO_NFEV], cnt.fev );
	EXPECT_EQ( info[LEVMAR_INFO_NJEV], cnt.jev );
	EXPECT_GE( info[LEVMAR_INFO_NSOLVE], info[LEVMAR_INFO_ITER] );
	EXPECT_GT( info[LEVMAR_INFO_ERR0], info[LEVMAR_INFO_ERR] );
	EXPECT_GE( info[LEVMAR_INFO_MU], 0.0 );
}

// =========================================================================
// Crafted problems: a callback made of two std::functions
// =========================================================================

struct Problem {
	std::function<void( const double* p, double* hx, double* e )> f; // residual
	std::function<void( const double* p, double* jac )> j;           // Jacobian
};

void problemF( double* p, double* hx, double* e, int, int, void* a ) {
	static_cast<Problem*>( a )->f( p, hx, e );
}
void problemJ( double* p, double* jac, int, int, void* a ) {
	static_cast<Problem*>( a )->j( p, jac );
}

// y = a + b x with scatter: the least-squares line in closed form.
struct Line {
	std::vector<double> x, y;
	double a, b; // exact least-squares solution
	Line() {
		y = { 1.1, 2.9, 5.2, 6.8, 9.1, 11.0, 12.8, 15.2, 17.1, 18.9 };
		double sx = 0, sy = 0, sxx = 0, sxy = 0;
		for ( size_t i = 0; i < y.size(); i++ ) {
			x.push_back( (double)i );
			sx += i, sy += y[i], sxx += (double)i * i, sxy += i * y[i];
		}
		const double m = (double)y.size();
		b = ( m * sxy - sx * sy ) / ( m * sxx - sx * sx );
		a = ( sy - b * sx ) / m;
	}
	Problem problem() const {
		Problem pr;
		pr.f = [this]( const double* p, double* hx, double* ) {
			for ( size_t i = 0; i < x.size(); i++ )
				hx[i] = p[0] + p[1] * x[i];
		};
		pr.j = [this]( const double*, double* jac ) {
			for ( size_t i = 0; i < x.size(); i++ )
				jac[2 * i] = 1.0, jac[2 * i + 1] = x[i];
		};
		return pr;
	}
};

// Rosenbrock's valley as least squares: r = (10 (p1 - p0^2), 1 - p0), minimum (1, 1).
Problem rosenbrock() {
	Problem pr;
	pr.f = []( const double* p, double* hx, double* ) {
		hx[0] = -10.0 * ( p[1] - p[0] * p[0] );
		hx[1] = -( 1.0 - p[0] );
	};
	pr.j = []( const double* p, double* jac ) {
		jac[0] = 20.0 * p[0], jac[1] = -10.0;
		jac[2] = 1.0, jac[3] = 0.0;
	};
	return pr;
}

// y = 2 exp(-0.5 t) sampled exactly: a zero-residual problem.
struct Decay {
	std::vector<double> t, y;
	Decay() {
		for ( int i = 0; i < 12; i++ )
			t.push_back( 0.5 * i ), y.push_back( 2.0 * std::exp( -0.25 * i ) );
	}
	Problem problem() const {
		Problem pr;
		pr.f = [this]( const double* p, double* hx, double* ) {
			for ( size_t i = 0; i < t.size(); i++ )
				hx[i] = p[0] * std::exp( -p[1] * t[i] );
		};
		pr.j = [this]( const double* p, double* jac ) {
			for ( size_t i = 0; i < t.size(); i++ ) {
				const double ex = std::exp( -p[1] * t[i] );
				jac[2 * i] = ex, jac[2 * i + 1] = -p[0] * t[i] * ex;
			}
		};
		return pr;
	}
};

struct StopCase {
	const char* what; // name
	int reason;       // expected stop reason
	double opts[4];   // options
	int itmax;        // iteration limit
};

TEST( LevmarStopReasons, EachReasonIsReachedByItsCraftedProblem ) {
	const Line line;
	const Decay decay;
	const StopCase cases[] = {
	    { "line, small gradient", LEVMAR_STOP_GRADIENT, { 1e-3, 1e-6, 0, 0 }, 100 },
	    { "line, small step", LEVMAR_STOP_STEP, { 1e-3, 0, 1e-8, 0 }, 100 },
	    { "rosenbrock, iteration limit", LEVMAR_STOP_ITMAX, { 1e-3, 0, 0, 0 }, 3 },
	    { "decay, small error", LEVMAR_STOP_SMALL_ERROR, { 1e-3, 0, 0, 1e-20 }, 100 },
	};
	for ( const StopCase& c : cases ) {
		SCOPED_TRACE( c.what );
		Problem pr;
		std::vector<double> p, x;
		int N = 0;
		if ( c.reason == LEVMAR_STOP_ITMAX ) {
			pr = rosenbrock(), p = { -1.2, 1.0 }, N = 2;
		} else if ( c.reason == LEVMAR_STOP_SMALL_ERROR ) {
			pr = decay.problem(), p = { 1.0, 1.0 }, x = decay.y, N = (int)x.size();
		} else {
			pr = line.problem(), p = { 0.0, 0.0 }, x = line.y, N = (int)x.size();
		}
		double info[LM_INFO_SZ];
		const int ret = dlevmar_der( problemF, problemJ, p.data(), x.empty() ? nullptr : x.data(), 2, N,
		                             c.itmax, c.opts, info, nullptr, nullptr, &pr );
		EXPECT_EQ( (int)info[LEVMAR_INFO_REASON], c.reason );
		EXPECT_EQ( ret, (int)info[LEVMAR_INFO_ITER] );
		if ( c.reason == LEVMAR_STOP_ITMAX ) {
			EXPECT_EQ( ret, 3 );
		}
		if ( c.reason == LEVMAR_STOP_GRADIENT || c.reason == LEVMAR_STOP_STEP ) {
			EXPECT_NEAR( p[0], line.a, 1e-6 );
			EXPECT_NEAR( p[1], line.b, 1e-6 );
		}
		if ( c.reason == LEVMAR_STOP_SMALL_ERROR ) {
			EXPECT_LE( info[LEVMAR_INFO_ERR], 1e-20 );
			EXPECT_NEAR( p[0], 2.0, 1e-9 );
			EXPECT_NEAR( p[1], 0.5, 1e-9 );
		}
	}
}

// A residual callback that leaves e untouched and puts NaN into hx[0] from its
// k-th call on (the bridge's way of ending a run), on the exponential decay
// (a run of several steps).
struct Aborting {
	const Decay* decay = nullptr;
	int abortAt = 0; // 1-based call that first fails
	int calls = 0;
	int jacAbortAt = 0; // 1-based Jacobian call that fails (0: never)
	int jacCalls = 0;
	std::vector<std::vector<double>> jacPoints;
};

void abortingF( double* p, double* hx, double*, int, int N, void* a ) {
	Aborting* s = static_cast<Aborting*>( a );
	for ( int i = 0; i < N; i++ )
		hx[i] = p[0] * std::exp( -p[1] * s->decay->t[i] );
	if ( ++s->calls >= s->abortAt ) hx[0] = NAN;
}
void abortingJ( double* p, double* jac, int, int N, void* a ) {
	Aborting* s = static_cast<Aborting*>( a );
	s->jacPoints.emplace_back( p, p + 2 );
	for ( int i = 0; i < N; i++ ) {
		const double ex = std::exp( -p[1] * s->decay->t[i] );
		jac[2 * i] = ex, jac[2 * i + 1] = -p[0] * s->decay->t[i] * ex;
	}
	if ( s->jacAbortAt && ++s->jacCalls >= s->jacAbortAt ) jac[0] = NAN;
}

// Runs the decay fit from (1, 1) with the aborting callbacks.
int runAborting( Aborting& s, std::vector<double>& p, double* info ) {
	p = { 1.0, 1.0 };
	return dlevmar_der( abortingF, abortingJ, p.data(), s.decay->y.data(), 2, (int)s.decay->y.size(), 100,
	                    kTight, info, nullptr, nullptr, &s );
}

// Invalid from the k-th call on: at the start the run ends at once; later
// every trial is rejected with a smaller step until the step no longer changes
// the parameters, and the run ends with reason 7 at the last accepted point.
TEST( LevmarStopReasons, InvalidEvaluationEndsTheRunAtAnyPointKeepingTheReachedParameters ) {
	const Decay decay;
	for ( int abortAt : { 1, 2, 6, 8 } ) {
		SCOPED_TRACE( abortAt );
		Aborting s;
		s.decay = &decay, s.abortAt = abortAt;
		std::vector<double> p;
		double info[LM_INFO_SZ];
		EXPECT_EQ( runAborting( s, p, info ), -1 );
		EXPECT_EQ( (int)info[LEVMAR_INFO_REASON], LEVMAR_STOP_INVALID );
		if ( abortAt == 1 ) {
			EXPECT_EQ( info[LEVMAR_INFO_NFEV], 1 );
		} else {
			EXPECT_GT( info[LEVMAR_INFO_NFEV], abortAt );
			EXPECT_LE( info[LEVMAR_INFO_NFEV], abortAt + 40 ); // the step shrinks tenfold per trial
		}
		// The reached parameters are those of the last accepted point, where the
		// Jacobian was last evaluated (the start when the first call fails).
		if ( abortAt == 1 ) {
			EXPECT_EQ( p, std::vector<double>( { 1.0, 1.0 } ) );
		} else {
			ASSERT_FALSE( s.jacPoints.empty() );
			EXPECT_EQ( p, s.jacPoints.back() );
		}
		if ( abortAt >= 6 ) {
			EXPECT_NE( p, std::vector<double>( { 1.0, 1.0 } ) );
		}
	}
}

// A residual callback that is not finite at chosen calls only (a simulation
// that overflows at some trial points), finite elsewhere.
struct Overflowing {
	const Decay* decay = nullptr;
	std::vector<int> badCalls; // 1-based calls that give a non-finite error
	int calls = 0;
	bool inHx = false; // infinite prediction, else an infinite delivered error
};

void overflowingF( double* p, double* hx, double* e, int, int N, void* a ) {
	Overflowing* s = static_cast<Overflowing*>( a );
	const int call = ++s->calls;
	for ( int i = 0; i < N; i++ )
		hx[i] = p[0] * std::exp( -p[1] * s->decay->t[i] );
	if ( std::find( s->badCalls.begin(), s->badCalls.end(), call ) == s->badCalls.end() ) return;
	if ( s->inHx ) {
		hx[N - 1] = INFINITY;
	} else {
		for ( int i = 0; i < N; i++ )
			e[i] = s->decay->y[i] - hx[i];
		e[0] = INFINITY;
	}
}
void overflowingJ( double* p, double* jac, int, int N, void* a ) {
	const Overflowing* s = static_cast<Overflowing*>( a );
	for ( int i = 0; i < N; i++ ) {
		const double ex = std::exp( -p[1] * s->decay->t[i] );
		jac[2 * i] = ex, jac[2 * i + 1] = -p[0] * s->decay->t[i] * ex;
	}
}

// A trial point whose error is not finite is rejected like one that does not
// reduce the error: the damping rises, the run goes on to the minimum.
TEST( LevmarStopReasons, ANonFiniteTrialIsRejectedAndTheRunGoesOn ) {
	const Decay decay;
	for ( bool inHx : { false, true } ) {
		for ( std::vector<int> bad :
		      { std::vector<int>{ 2 }, std::vector<int>{ 2, 3, 4 }, std::vector<int>{ 5 } } ) {
			SCOPED_TRACE( ::testing::Message() << "inHx " << inHx << ", first bad call " << bad[0] );
			Overflowing s;
			s.decay = &decay, s.badCalls = bad, s.inHx = inHx;
			std::vector<double> p = { 1.0, 1.0 };
			double info[LM_INFO_SZ];
			const int ret = dlevmar_der( overflowingF, overflowingJ, p.data(), decay.y.data(), 2,
			                             (int)decay.y.size(), 200, kTight, info, nullptr, nullptr, &s );
			EXPECT_GT( ret, 0 );
			EXPECT_NE( (int)info[LEVMAR_INFO_REASON], LEVMAR_STOP_INVALID );
			EXPECT_NEAR( p[0], 2.0, 1e-9 );
			EXPECT_NEAR( p[1], 0.5, 1e-9 );
			EXPECT_GE( info[LEVMAR_INFO_NFEV], (double)bad.back() + 1 );
		}
	}
}

TEST( LevmarStopReasons, InvalidJacobianEndsTheRun ) {
	const Decay decay;
	Aborting s;
	s.decay = &decay, s.abortAt = 1000, s.jacAbortAt = 2;
	std::vector<double> p;
	double info[LM_INFO_SZ];
	EXPECT_EQ( runAborting( s, p, info ), -1 );
	EXPECT_EQ( (int)info[LEVMAR_INFO_REASON], LEVMAR_STOP_INVALID );
	EXPECT_EQ( p, s.jacPoints.back() );
}

// The bridge fills e itself (data minus model) and, after an overflow, still
// marks hx[0] with NaN: the delivered e is used and the run goes on.
TEST( LevmarCallbackForm, FilledErrorVectorIsUsedEvenWhenHxIsMarkedInvalid ) {
	const NistProblem pr = loadProblem( "Misra1a" );
	auto fillE = []( double* b, double* hx, double* e, int, int N, void* a ) {
		const NistProblem* p = static_cast<const NistProblem*>( a );
		for ( int i = 0; i < N; i++ )
			e[i] = p->y[i] - p->model( p->x[i], b, nullptr );
		hx[0] = NAN;
	};
	const NistRun viaE = runNist( pr, 2, kTight, fillE );
	const NistRun viaHx = runNist( pr, 2, kTight, nist::residual );
	EXPECT_NE( (int)viaE.info[LEVMAR_INFO_REASON], LEVMAR_STOP_INVALID );
	EXPECT_GE( minLre( viaE.p, pr.certified ), 6.0 );
	EXPECT_GE( minLre( viaE.p, viaHx.p ), 8.0 );
}

TEST( LevmarCallbackForm, NullMeasurementVectorMeansZero ) {
	Problem pr = rosenbrock();
	std::vector<double> p = { -1.2, 1.0 };
	double info[LM_INFO_SZ];
	const int ret =
	    dlevmar_der( problemF, problemJ, p.data(), nullptr, 2, 2, 200, kTight, info, nullptr, nullptr, &pr );
	EXPECT_GT( ret, 0 );
	EXPECT_NEAR( p[0], 1.0, 1e-10 );
	EXPECT_NEAR( p[1], 1.0, 1e-10 );
}

// =========================================================================
// Box constraints
// =========================================================================

// Root of a decreasing-or-increasing function on [lo, hi] by bisection.
double bisect( const std::function<double( double )>& g, double lo, double hi ) {
	double glo = g( lo );
	EXPECT_LT( glo * g( hi ), 0.0 ) << "no sign change";
	for ( int i = 0; i < 200 && hi - lo > 1e-15 * std::fabs( hi ); i++ ) {
		const double mid = 0.5 * ( lo + hi ), gm = g( mid );
		if ( ( gm < 0 ) == ( glo < 0 ) )
			lo = mid, glo = gm;
		else
			hi = mid;
	}
	return 0.5 * ( lo + hi );
}

// Records every point the solver evaluates and how far it lies outside the
// feasible set.
struct Watch {
	const NistProblem* pr;
	std::vector<double> lb, ub; // bounds (empty: none)
	std::vector<double> A, b;   // equalities (row-major) and right-hand sides
	double worstBound = 0.0;    // largest bound violation seen
	double worstEquality = 0.0; // largest |A p - b| seen
	void look( const double* p, int n ) {
		for ( int i = 0; i < n && !lb.empty(); i++ ) {
			worstBound = std::max( worstBound, lb[i] - p[i] );
			worstBound = std::max( worstBound, p[i] - ub[i] );
		}
		for ( size_t r = 0; r < b.size(); r++ ) {
			double s = -b[r];
			for ( int i = 0; i < n; i++ )
				s += A[r * n + i] * p[i];
			worstEquality = std::max( worstEquality, std::fabs( s ) );
		}
	}
};
void watchF( double* p, double* hx, double* e, int n, int N, void* a ) {
	Watch* w = static_cast<Watch*>( a );
	w->look( p, n );
	nist::residual( p, hx, e, n, N, const_cast<NistProblem*>( w->pr ) );
}
void watchJ( double* p, double* jac, int n, int N, void* a ) {
	Watch* w = static_cast<Watch*>( a );
	w->look( p, n );
	nist::jacobian( p, jac, n, N, const_cast<NistProblem*>( w->pr ) );
}

// DanWood's b1 for a given b2: the model is linear in b1, b1 = sum y x^b2 / sum x^2b2.
double danwoodB1( const NistProblem& pr, double b2 ) {
	double num = 0, den = 0;
	for ( size_t i = 0; i < pr.x.size(); i++ )
		num += pr.y[i] * std::pow( pr.x[i], b2 ), den += std::pow( pr.x[i], 2 * b2 );
	return num / den;
}

TEST( LevmarBox, MinimumOutsideTheBoxEndsOnTheBoundWithTheOthersOptimal ) {
	// DanWood with b2 >= 4 (certified 3.86): b2 = 4 and b1 optimal for it.
	{
		const NistProblem pr = loadProblem( "DanWood" );
		Watch w{ &pr, { -1e9, 4.0 }, { 1e9, 10.0 }, {}, {} };
		std::vector<double> p = pr.start1;
		double info[LM_INFO_SZ];
		const int ret = dlevmar_bc_der( watchF, watchJ, p.data(), pr.y.data(), 2, 6, w.lb.data(), w.ub.data(),
		                                nullptr, 1000, kTight, info, nullptr, nullptr, &w );
		EXPECT_GE( ret, 0 );
		EXPECT_EQ( p[1], 4.0 );
		EXPECT_NEAR( p[0], danwoodB1( pr, 4.0 ), 1e-10 * p[0] );
		EXPECT_EQ( w.worstBound, 0.0 );
	}
	// Misra1a with b1 <= 200 (certified 238.9), from a start outside the box:
	// b1 = 200 and b2 at the zero of d RSS / d b2 for that b1.
	{
		const NistProblem pr = loadProblem( "Misra1a" );
		Watch w{ &pr, { 0.0, 0.0 }, { 200.0, 1.0 }, {}, {} };
		std::vector<double> p = pr.start1; // b1 = 500: outside
		double info[LM_INFO_SZ];
		const int ret = dlevmar_bc_der( watchF, watchJ, p.data(), pr.y.data(), 2, 14, w.lb.data(),
		                                w.ub.data(), nullptr, 1000, kTight, info, nullptr, nullptr, &w );
		auto dRss = [&]( double b2 ) {
			double g = 0;
			for ( size_t i = 0; i < pr.x.size(); i++ ) {
				const double ex = std::exp( -b2 * pr.x[i] );
				g += ( pr.y[i] - 200.0 * ( 1 - ex ) ) * 200.0 * pr.x[i] * ex;
			}
			return g;
		};
		const double b2 = bisect( dRss, 1e-5, 1e-2 );
		EXPECT_GE( ret, 0 );
		EXPECT_EQ( p[0], 200.0 );
		EXPECT_NEAR( p[1], b2, 1e-9 * b2 );
		EXPECT_EQ( w.worstBound, 0.0 );
		// The projected gradient vanishes on the bound: the residual is
		// orthogonal to b2's column to 1e-7 (the cosine of their angle; a further
		// step would gain about its square times the sum of squares, which is
		// below the rounding of that sum).
		// The solver's own measure is that cosine (b1's column, held on its
		// bound, is left out).
		double column2 = 0.0, gradient = 0.0;
		for ( size_t i = 0; i < pr.x.size(); i++ ) {
			const double ex = std::exp( -p[1] * pr.x[i] ), d = 200.0 * pr.x[i] * ex;
			column2 += d * d;
			gradient += ( pr.y[i] - 200.0 * ( 1 - ex ) ) * d;
		}
		EXPECT_LE( std::fabs( gradient ), 1e-7 * std::sqrt( column2 * info[LEVMAR_INFO_ERR] ) )
		    << "reason " << info[LEVMAR_INFO_REASON] << " iterations " << info[LEVMAR_INFO_ITER];
		EXPECT_LE( info[LEVMAR_INFO_GRAD], 1e-7 );
	}
}

TEST( LevmarBox, EqualBoundsHoldAParameterFixed ) {
	// DanWood with 4 <= b2 <= 4.
	const NistProblem pr = loadProblem( "DanWood" );
	const double lb[2] = { -10.0, 4.0 }, ub[2] = { 10.0, 4.0 };
	std::vector<double> p = pr.start2;
	double info[LM_INFO_SZ], cov[4];
	const int ret =
	    dlevmar_bc_der( nist::residual, nist::jacobian, p.data(), pr.y.data(), 2, 6, lb, ub, nullptr, 1000,
	                    kTight, info, nullptr, cov, const_cast<NistProblem*>( &pr ) );
	EXPECT_GE( ret, 0 );
	EXPECT_EQ( p[1], 4.0 );
	EXPECT_NEAR( p[0], danwoodB1( pr, 4.0 ), 1e-10 * p[0] );
	EXPECT_EQ( cov[3], 0.0 ); // a parameter held on its bounds has no variance
	EXPECT_GT( cov[0], 0.0 );
}

TEST( LevmarBox, InactiveBoxAndScalingLeaveTheUnconstrainedResult ) {
	const NistProblem pr = loadProblem( "Rat42" );
	const NistRun free = runNist( pr, 2, kTight, nist::residual );
	const double lb[3] = { 0.0, 0.0, 0.0 }, ub[3] = { 1000.0, 100.0, 1.0 };
	const double scale[3] = { 100.0, 1.0, 0.1 };
	for ( const double* dscl : { (const double*)nullptr, scale } ) {
		std::vector<double> p = pr.start2;
		double info[LM_INFO_SZ];
		const int ret =
		    dlevmar_bc_der( nist::residual, nist::jacobian, p.data(), pr.y.data(), 3, 9, lb, ub, dscl, 1000,
		                    kTight, info, nullptr, nullptr, const_cast<NistProblem*>( &pr ) );
		EXPECT_GE( ret, 0 );
		EXPECT_GE( minLre( p, free.p ), 8.0 );
		EXPECT_GE( minLre( p, pr.certified ), 6.0 );
	}
	// Bounds on one side only.
	std::vector<double> p = pr.start1;
	double info[LM_INFO_SZ];
	dlevmar_bc_der( nist::residual, nist::jacobian, p.data(), pr.y.data(), 3, 9, lb, nullptr, nullptr, 1000,
	                kTight, info, nullptr, nullptr, const_cast<NistProblem*>( &pr ) );
	EXPECT_GE( minLre( p, pr.certified ), 6.0 );
}

// =========================================================================
// Largest steps
// =========================================================================

// The scattered line started far from its least-squares solution, with a
// largest step for each parameter: every accepted point (where the Jacobian
// is evaluated) lies within the largest steps of the one before, however
// the parameters are scaled or constrained, and the run still ends on the
// closed-form solution (the equality row holds there, so it changes nothing).
TEST( LevmarLargestStep, NoStepGoesFurtherAndTheMinimumIsStillReached ) {
	const Line line;
	const double maxStep[2] = { 5.0, 0.5 };
	const double scale[2] = { 10.0, 0.1 };
	const double A[2] = { 1.0, 1.0 }, b[1] = { line.a + line.b };
	const double start[2] = { -200.0, 200.0 + line.a + line.b };
	for ( int variant = 0; variant < 4; variant++ ) {
		SCOPED_TRACE( variant );
		std::vector<std::vector<double>> accepted;
		Problem pr = line.problem();
		const auto jac = pr.j;
		pr.j = [&]( const double* p, double* J ) {
			accepted.push_back( { p[0], p[1] } );
			jac( p, J );
		};
		std::vector<double> p( start, start + 2 );
		double info[LM_INFO_SZ];
		int ret = -1;
		if ( variant == 0 )
			ret = dlevmar_der( problemF, problemJ, p.data(), line.y.data(), 2, 10, 1000, kTight, info,
			                   nullptr, nullptr, &pr, maxStep );
		else if ( variant < 3 )
			ret = dlevmar_bc_der( problemF, problemJ, p.data(), line.y.data(), 2, 10, nullptr, nullptr,
			                      variant == 2 ? scale : nullptr, 1000, kTight, info, nullptr, nullptr, &pr,
			                      maxStep );
		else
			ret = dlevmar_blec_der( problemF, problemJ, p.data(), line.y.data(), 2, 10, nullptr, nullptr, A,
			                        b, 1, nullptr, 1000, kTight, info, nullptr, nullptr, &pr, maxStep );
		ASSERT_GE( ret, 0 );
		EXPECT_NEAR( line.a, p[0], 1e-8 );
		EXPECT_NEAR( line.b, p[1], 1e-8 );
		ASSERT_GT( accepted.size(), 400u ) << "b alone is 400 largest steps from its solution";
		for ( size_t i = 1; i < accepted.size(); i++ )
			for ( int j = 0; j < 2; j++ )
				ASSERT_LE( std::fabs( accepted[i][j] - accepted[i - 1][j] ), maxStep[j] * ( 1 + 1e-12 ) )
				    << "step " << i << " of parameter " << j;
	}
	// An infinite largest step is no limit; a largest step of 0 is refused.
	const double noLimit[2] = { INFINITY, INFINITY }, zero[2] = { 1.0, 0.0 };
	Problem pr = line.problem();
	std::vector<double> p( start, start + 2 );
	double info[LM_INFO_SZ];
	EXPECT_EQ( dlevmar_der( problemF, problemJ, p.data(), line.y.data(), 2, 10, 1000, kTight, info, nullptr,
	                        nullptr, &pr, zero ),
	           -1 );
	EXPECT_EQ( p, std::vector<double>( start, start + 2 ) );
	EXPECT_GE( dlevmar_der( problemF, problemJ, p.data(), line.y.data(), 2, 10, 1000, kTight, info, nullptr,
	                        nullptr, &pr, noLimit ),
	           0 );
	EXPECT_LT( info[LEVMAR_INFO_ITER], 20 );
	EXPECT_NEAR( line.a, p[0], 1e-8 );
}

// =========================================================================
// Equality constraints
// =========================================================================

// DanWood under b1 + b2 = 4.5 reduces by hand to one parameter: b1 = 4.5 - b2.
double danwoodReducedB2( const NistProblem& pr ) {
	auto dRss = [&]( double b2 ) {
		double g = 0;
		for ( size_t i = 0; i < pr.x.size(); i++ ) {
			const double xp = std::pow( pr.x[i], b2 ), f = ( 4.5 - b2 ) * xp;
			g += ( pr.y[i] - f ) * ( -xp + ( 4.5 - b2 ) * xp * std::log( pr.x[i] ) );
		}
		return g;
	};
	return bisect( dRss, 3.0, 4.4 );
}

TEST( LevmarEquality, FitUnderOneConstraintMatchesTheReducedProblem ) {
	const NistProblem pr = loadProblem( "DanWood" );
	const double b2 = danwoodReducedB2( pr );
	for ( int start : { 1, 2 } ) {
		Watch w{ &pr, {}, {}, { 1.0, 1.0 }, { 4.5 } };
		std::vector<double> p = start == 1 ? pr.start1 : pr.start2; // neither start meets the constraint
		double info[LM_INFO_SZ];
		const int ret =
		    dlevmar_blec_der( watchF, watchJ, p.data(), pr.y.data(), 2, 6, nullptr, nullptr, w.A.data(),
		                      w.b.data(), 1, nullptr, 1000, kTight, info, nullptr, nullptr, &w );
		EXPECT_GE( ret, 0 );
		EXPECT_NEAR( p[1], b2, 1e-9 );
		EXPECT_NEAR( p[0], 4.5 - b2, 1e-9 );
		EXPECT_LE( w.worstEquality, 1e-14 );
	}
}

TEST( LevmarEquality, BoundAndConstraintTogetherEndOnTheBound ) {
	const NistProblem pr = loadProblem( "DanWood" );
	const double bound = danwoodReducedB2( pr ) + 0.05; // excludes the reduced minimum
	Watch w{ &pr, { 0.0, bound }, { 10.0, 10.0 }, { 1.0, 1.0 }, { 4.5 } };
	std::vector<double> p = pr.start2;
	double info[LM_INFO_SZ];
	const int ret =
	    dlevmar_blec_der( watchF, watchJ, p.data(), pr.y.data(), 2, 6, w.lb.data(), w.ub.data(), w.A.data(),
	                      w.b.data(), 1, nullptr, 1000, kTight, info, nullptr, nullptr, &w );
	EXPECT_GE( ret, 0 );
	EXPECT_EQ( p[1], bound );
	EXPECT_NEAR( p[0], 4.5 - bound, 1e-14 );
	EXPECT_EQ( w.worstBound, 0.0 );
	EXPECT_LE( w.worstEquality, 1e-14 );
}

// Lanczos1 (six parameters) under b1 + b3 + b5 = y(0) and b6 - b4 = 2.1, and the
// same problem reduced by hand to four parameters.
struct LanczosReduced {
	const NistProblem* pr;
	double c1, c2;
	void full( const double* q, double* b ) const {
		b[0] = q[0], b[1] = q[1], b[2] = q[2], b[3] = q[3];
		b[4] = c1 - q[0] - q[2], b[5] = q[3] + c2;
	}
};
void lanczosReducedF( double* q, double* hx, double*, int, int N, void* a ) {
	const LanczosReduced* r = static_cast<LanczosReduced*>( a );
	double b[6];
	r->full( q, b );
	for ( int i = 0; i < N; i++ )
		hx[i] = r->pr->model( r->pr->x[i], b, nullptr );
}
void lanczosReducedJ( double* q, double* jac, int, int N, void* a ) {
	const LanczosReduced* r = static_cast<LanczosReduced*>( a );
	double b[6], g[6];
	r->full( q, b );
	for ( int i = 0; i < N; i++ ) {
		r->pr->model( r->pr->x[i], b, g );
		double* row = jac + 4 * i; // chain rule through b5 = c1 - q0 - q2, b6 = q3 + c2
		row[0] = g[0] - g[4], row[1] = g[1], row[2] = g[2] - g[4], row[3] = g[3] + g[5];
	}
}

TEST( LevmarEquality, TwoConstraintsOnSixParametersMatchTheHandReducedFit ) {
	const NistProblem pr = loadProblem( "Lanczos1" );
	const int N = (int)pr.x.size();
	LanczosReduced red{ &pr, pr.y[0], 2.1 };
	std::vector<double> q = { pr.start2[0], pr.start2[1], pr.start2[2], pr.start2[3] };
	double info[LM_INFO_SZ];
	ASSERT_GE( dlevmar_der( lanczosReducedF, lanczosReducedJ, q.data(), pr.y.data(), 4, N, 5000, kTight, info,
	                        nullptr, nullptr, &red ),
	           0 );
	double expect[6];
	red.full( q.data(), expect );

	Watch w{ &pr, {}, {}, { 1, 0, 1, 0, 1, 0, /**/ 0, 0, 0, -1, 0, 1 }, { pr.y[0], 2.1 } };
	std::vector<double> p = pr.start2;
	const int ret =
	    dlevmar_blec_der( watchF, watchJ, p.data(), pr.y.data(), 6, N, nullptr, nullptr, w.A.data(),
	                      w.b.data(), 2, nullptr, 5000, kTight, info, nullptr, nullptr, &w );
	EXPECT_GE( ret, 0 );
	for ( int i = 0; i < 6; i++ )
		EXPECT_GE( nist::lre( p[i], expect[i] ), 6.0 ) << "b" << i + 1;
	EXPECT_LE( w.worstEquality, 1e-13 );
}

TEST( LevmarEquality, UnusableConstraintSystemsAreRefused ) {
	const NistProblem pr = loadProblem( "DanWood" );
	struct Bad {
		const char* what;
		std::vector<double> A, b, lb, ub;
		int k, N;
	};
	const Bad cases[] = {
	    { "more constraints than parameters", { 1, 0, 0, 1, 1, 1 }, { 1, 3, 4 }, {}, {}, 3, 6 },
	    { "dependent rows", { 1, 1, 2, 2 }, { 4.5, 9.0 }, {}, {}, 2, 6 },
	    { "too few measurements", { 1, 1 }, { 4.5 }, {}, {}, 1, 0 },
	    { "bounds exclude the constraint", { 1, 1 }, { 4.5 }, { 3, 3 }, { 9, 9 }, 1, 6 },
	};
	for ( const Bad& c : cases ) {
		SCOPED_TRACE( c.what );
		std::vector<double> p = pr.start1;
		double info[LM_INFO_SZ];
		const int ret = dlevmar_blec_der(
		    nist::residual, nist::jacobian, p.data(), pr.y.data(), 2, c.N,
		    c.lb.empty() ? nullptr : c.lb.data(), c.ub.empty() ? nullptr : c.ub.data(), c.A.data(),
		    c.b.data(), c.k, nullptr, 100, kTight, info, nullptr, nullptr, const_cast<NistProblem*>( &pr ) );
		EXPECT_EQ( ret, -1 );
		EXPECT_EQ( p, pr.start1 );
	}
}

// =========================================================================
// Units of the data and of the parameters
// =========================================================================

// y = A exp(-k t) + C at 41 points over [0, 4] with a fixed scatter of
// 0.01 sin(7.3 i) (or none), written with the data multiplied by S and the
// times by T: the parameters become (S A, k / T, S C) and the squared error
// S^2 times, whatever the solver. The callback fills e itself (the fitting
// bridge's form, no measurement vector) or leaves it to the solver.
struct ScaledDecay {
	double S = 1, T = 1;
	bool scatter = true, fillsE = false;
	std::vector<double> t, y;

	ScaledDecay( double s, double tt, bool withScatter, bool fills )
	    : S( s ), T( tt ), scatter( withScatter ), fillsE( fills ) {
		for ( int i = 0; i < 41; i++ ) {
			const double ti = 0.1 * i;
			t.push_back( T * ti );
			y.push_back(
			    S * ( 2.0 * std::exp( -1.5 * ti ) + 0.5 + ( scatter ? 0.01 * std::sin( 7.3 * i ) : 0 ) ) );
		}
	}
	int N() const { return (int)t.size(); }
	// Parameters of the unit 1 in these units.
	std::vector<double> units( const std::vector<double>& p ) const {
		return { S * p[0], p[1] / T, S * p[2] };
	}
	Problem problem() const {
		Problem pr;
		pr.f = [this]( const double* p, double* hx, double* e ) {
			for ( size_t i = 0; i < t.size(); i++ ) {
				hx[i] = p[0] * std::exp( -p[1] * t[i] ) + p[2];
				if ( fillsE ) e[i] = y[i] - hx[i];
			}
		};
		pr.j = [this]( const double* p, double* jac ) {
			for ( size_t i = 0; i < t.size(); i++ ) {
				const double ex = std::exp( -p[1] * t[i] );
				jac[3 * i] = ex, jac[3 * i + 1] = -p[0] * t[i] * ex, jac[3 * i + 2] = 1.0;
			}
		};
		return pr;
	}
	const double* x() const { return fillsE ? nullptr : y.data(); }
};

// The runs of the units' table: C held on an upper bound of 0.45 (below
// its free value, 0.5), and A + C = 2.45 (A(0) + C = 2.5 without it), each
// scaled with the data.
enum UnitRunKind { UNIT_FREE, UNIT_BOX, UNIT_EQUALITY };

struct UnitRun {
	std::vector<double> p;
	double info[LM_INFO_SZ];
	int ret;
};

UnitRun runUnits( const ScaledDecay& d, UnitRunKind kind, const std::vector<double>& start,
                  const double* opts ) {
	Problem pr = d.problem();
	UnitRun r;
	r.p = d.units( start );
	const double lb[3] = { -INFINITY, 0.0, -INFINITY }, ub[3] = { INFINITY, INFINITY, 0.45 * d.S };
	const double A[3] = { 1.0, 0.0, 1.0 }, b[1] = { 2.45 * d.S };
	if ( kind == UNIT_FREE )
		r.ret = dlevmar_der( problemF, problemJ, r.p.data(), d.x(), 3, d.N(), 1000, opts, r.info, nullptr,
		                     nullptr, &pr );
	else if ( kind == UNIT_BOX )
		r.ret = dlevmar_bc_der( problemF, problemJ, r.p.data(), d.x(), 3, d.N(), lb, ub, nullptr, 1000, opts,
		                        r.info, nullptr, nullptr, &pr );
	else
		r.ret = dlevmar_blec_der( problemF, problemJ, r.p.data(), d.x(), 3, d.N(), lb, nullptr, A, b, 1,
		                          nullptr, 1000, opts, r.info, nullptr, nullptr, &pr );
	return r;
}

// The minimum of each kind in the unit 1, from the problem reduced by hand
// (C = 0.45; A = 2.45 - C) and solved unconstrained to the limits of double.
std::vector<double> unitMinimum( UnitRunKind kind, bool scatter ) {
	const ScaledDecay d( 1, 1, scatter, false );
	Problem pr;
	auto full = [kind]( const double* q, double* p ) {
		if ( kind == UNIT_FREE ) p[0] = q[0], p[1] = q[1], p[2] = q[2];
		if ( kind == UNIT_BOX ) p[0] = q[0], p[1] = q[1], p[2] = 0.45;
		if ( kind == UNIT_EQUALITY ) p[0] = 2.45 - q[1], p[1] = q[0], p[2] = q[1];
	};
	const int n = kind == UNIT_FREE ? 3 : 2;
	pr.f = [&]( const double* q, double* hx, double* ) {
		double p[3];
		full( q, p );
		for ( size_t i = 0; i < d.t.size(); i++ )
			hx[i] = p[0] * std::exp( -p[1] * d.t[i] ) + p[2];
	};
	pr.j = [&]( const double* q, double* jac ) {
		double p[3];
		full( q, p );
		for ( size_t i = 0; i < d.t.size(); i++ ) {
			const double ex = std::exp( -p[1] * d.t[i] ), dA = ex, dk = -p[0] * d.t[i] * ex;
			double* row = jac + n * i;
			if ( kind == UNIT_FREE ) row[0] = dA, row[1] = dk, row[2] = 1.0;
			if ( kind == UNIT_BOX ) row[0] = dA, row[1] = dk;
			if ( kind == UNIT_EQUALITY ) row[0] = dk, row[1] = 1.0 - dA;
		}
	};
	std::vector<double> q =
	    kind == UNIT_FREE ? std::vector<double>{ 1, 1, 0 } : std::vector<double>{ 1, 0.3 };
	double info[LM_INFO_SZ];
	EXPECT_GE( dlevmar_der( problemF, problemJ, q.data(), d.y.data(), n, d.N(), 1000, kTight, info, nullptr,
	                        nullptr, &pr ),
	           0 );
	std::vector<double> p( 3 );
	full( q.data(), p.data() );
	return p;
}

// The squared error of the unit 1 at p.
double unitError( const std::vector<double>& p, bool scatter ) {
	const ScaledDecay d( 1, 1, scatter, false );
	double F = 0;
	for ( size_t i = 0; i < d.t.size(); i++ ) {
		const double r = d.y[i] - ( p[0] * std::exp( -p[1] * d.t[i] ) + p[2] );
		F += r * r;
	}
	return F;
}

struct UnitCase {
	double S, T; // data and time factors
};
const UnitCase kUnitCases[] = {
    { 1, 1 },   { 1e-9, 1 },   { 1e-6, 1 },   { 1e3, 1 },     { 1, 1e-9 },    { 1, 1e-6 },  { 1, 1e3 },
    { 1, 1e9 }, { 1e-9, 1e9 }, { 1e3, 1e-9 }, { 1e-9, 1e-9 }, { 1e-6, 1e-3 }, { 1e3, 1e9 },
};
const char* const kUnitKindName[] = { "unconstrained", "box", "equality" };

// From a start far from the minimum (A = 1, k = 0.3, C = 0), with the
// program's default options, every kind of run reaches the minimum of the
// unit 1 in every unit of the data (1e-9 to 1e3) and of time (1e-9 to
// 1e9): the parameters scaled, the squared error times S^2, stopping for
// the same reason as in the unit 1, in about as many iterations. Both forms
// of the callback (the bridge's, filling e without measurements, and the
// prediction with measurements). An absolute gradient test stopped the
// small data at their start, and the short times with the rate unsettled.
TEST( LevmarUnits, EveryKindOfRunReachesTheSameMinimumInEveryUnit ) {
	for ( UnitRunKind kind : { UNIT_FREE, UNIT_BOX, UNIT_EQUALITY } ) {
		const std::vector<double> best = unitMinimum( kind, true );
		const double bestF = unitError( best, true );
		for ( bool fillsE : { false, true } ) {
			int reason = -1, iterations = 0;
			for ( const UnitCase& c : kUnitCases ) {
				SCOPED_TRACE( ::testing::Message() << kUnitKindName[kind] << ( fillsE ? ", e filled" : "" )
				                                   << ", S = " << c.S << ", T = " << c.T );
				const ScaledDecay d( c.S, c.T, true, fillsE );
				const UnitRun r = runUnits( d, kind, { 1.0, 0.3, 0.0 }, kDefault );
				ASSERT_GE( r.ret, 0 );
				const std::vector<double> expect = d.units( best );
				for ( int j = 0; j < 3; j++ )
					EXPECT_NEAR( r.p[j] / expect[j], 1.0, 1e-6 ) << "p" << j;
				EXPECT_NEAR( r.info[LEVMAR_INFO_ERR] / ( c.S * c.S * bestF ), 1.0, 1e-9 );
				EXPECT_GT( r.info[LEVMAR_INFO_ITER], 3 );
				if ( reason < 0 ) reason = (int)r.info[LEVMAR_INFO_REASON], iterations = r.ret;
				EXPECT_EQ( (int)r.info[LEVMAR_INFO_REASON], reason );
				EXPECT_TRUE( reason == LEVMAR_STOP_GRADIENT || reason == LEVMAR_STOP_STEP ) << reason;
				EXPECT_LE( std::abs( r.ret - iterations ), 2 );
				if ( kind == UNIT_BOX ) {
					EXPECT_EQ( r.p[2], 0.45 * c.S );
				}
			}
		}
	}
}

// A run whose start is its minimum stops there at once in every unit, for
// a test of convergence: with scatter at the minimum of each kind, and
// without scatter (an exact fit) at the curve's own parameters, whose error
// is only the rounding of the model.
TEST( LevmarUnits, AStartAtTheMinimumStopsThereInEveryUnit ) {
	for ( bool scatter : { true, false } ) {
		for ( UnitRunKind kind : { UNIT_FREE, UNIT_BOX, UNIT_EQUALITY } ) {
			if ( !scatter && kind != UNIT_FREE ) continue;
			const std::vector<double> best =
			    scatter ? unitMinimum( kind, true ) : std::vector<double>{ 2, 1.5, 0.5 };
			for ( bool fillsE : { false, true } ) {
				for ( const UnitCase& c : kUnitCases ) {
					SCOPED_TRACE( ::testing::Message()
					              << kUnitKindName[kind] << ( scatter ? "" : ", exact" )
					              << ( fillsE ? ", e filled" : "" ) << ", S = " << c.S << ", T = " << c.T );
					const ScaledDecay d( c.S, c.T, scatter, fillsE );
					const UnitRun r = runUnits( d, kind, best, kDefault );
					ASSERT_GE( r.ret, 0 );
					EXPECT_LE( r.info[LEVMAR_INFO_ITER], 2 );
					const int reason = (int)r.info[LEVMAR_INFO_REASON];
					EXPECT_TRUE( reason == LEVMAR_STOP_GRADIENT || reason == LEVMAR_STOP_STEP ||
					             reason == LEVMAR_STOP_SMALL_ERROR )
					    << reason;
					const std::vector<double> expect = d.units( best );
					for ( int j = 0; j < 3; j++ )
						EXPECT_NEAR( r.p[j] / expect[j], 1.0, 1e-9 ) << "p" << j;
				}
			}
		}
	}
}

// Exact data fit from the far start in every unit: the run ends on the
// curve's parameters to 1e-7 (an exact fit meets the small-error test or
// the gradient test, the residual then being rounding).
TEST( LevmarUnits, AnExactFitEndsOnTheCurveInEveryUnit ) {
	for ( bool fillsE : { false, true } ) {
		for ( const UnitCase& c : kUnitCases ) {
			SCOPED_TRACE( ::testing::Message()
			              << ( fillsE ? "e filled" : "measurements" ) << ", S = " << c.S << ", T = " << c.T );
			const ScaledDecay d( c.S, c.T, false, fillsE );
			const UnitRun r = runUnits( d, UNIT_FREE, { 1.0, 0.3, 0.0 }, kDefault );
			ASSERT_GE( r.ret, 0 );
			const int reason = (int)r.info[LEVMAR_INFO_REASON];
			EXPECT_TRUE( reason == LEVMAR_STOP_GRADIENT || reason == LEVMAR_STOP_STEP ||
			             reason == LEVMAR_STOP_SMALL_ERROR )
			    << reason;
			const std::vector<double> expect = d.units( { 2, 1.5, 0.5 } );
			for ( int j = 0; j < 3; j++ )
				EXPECT_NEAR( r.p[j] / expect[j], 1.0, 1e-7 ) << "p" << j;
			EXPECT_LE( r.info[LEVMAR_INFO_ERR], 1e-12 * c.S * c.S );
		}
	}
}

// =========================================================================
// Arguments and work area
// =========================================================================

TEST( LevmarArguments, BadArgumentsAreRefusedWithoutTouchingTheParameters ) {
	const NistProblem pr = loadProblem( "DanWood" );
	void* ad = const_cast<NistProblem*>( &pr );
	const double lb[2] = { 1.0, 0.0 }, ub[2] = { 0.0, 10.0 };
	const double negOpts[4] = { 1e-3, -1.0, 0, 0 };
	std::vector<double> p = pr.start1;
	double info[LM_INFO_SZ];
	EXPECT_EQ( dlevmar_der( nist::residual, nist::jacobian, p.data(), pr.y.data(), 2, 1, 100, nullptr, info,
	                        nullptr, nullptr, ad ),
	           -1 ); // fewer measurements than parameters
	EXPECT_EQ( dlevmar_der( nist::residual, nist::jacobian, p.data(), pr.y.data(), 0, 6, 100, nullptr, info,
	                        nullptr, nullptr, ad ),
	           -1 );
	EXPECT_EQ( dlevmar_der( nullptr, nist::jacobian, p.data(), pr.y.data(), 2, 6, 100, nullptr, info, nullptr,
	                        nullptr, ad ),
	           -1 );
	EXPECT_EQ( dlevmar_der( nist::residual, nist::jacobian, p.data(), pr.y.data(), 2, 6, 100, negOpts, info,
	                        nullptr, nullptr, ad ),
	           -1 );
	EXPECT_EQ( dlevmar_bc_der( nist::residual, nist::jacobian, p.data(), pr.y.data(), 2, 6, lb, ub, nullptr,
	                           100, nullptr, info, nullptr, nullptr, ad ),
	           -1 ); // lower bound above upper bound
	const double badScale[2] = { 1.0, 0.0 };
	EXPECT_EQ( dlevmar_bc_der( nist::residual, nist::jacobian, p.data(), pr.y.data(), 2, 6, nullptr, nullptr,
	                           badScale, 100, nullptr, info, nullptr, nullptr, ad ),
	           -1 );
	EXPECT_EQ( p, pr.start1 );
	EXPECT_EQ( info[LEVMAR_INFO_REASON], LEVMAR_STOP_NONE );
}

TEST( LevmarWorkArea, CallerAreaOfTheStatedSizeIsNeverOverrunAndGivesTheSameResult ) {
	const NistProblem pr = loadProblem( "Lanczos1" );
	const int n = 6, N = (int)pr.x.size(), k = 2, guard = 64;
	const double canary = -7.25e77;
	const size_t derSize = 2 * N + n * ( 4 + N + n );
	const size_t blecSize = 2 * ( N + n ) + ( n - k ) * ( N + 2 * n - k + 4 );
	const double A[12] = { 1, 0, 1, 0, 1, 0, 0, 0, 0, -1, 0, 1 }, b[2] = { pr.y[0], 2.0 };
	void* ad = const_cast<NistProblem*>( &pr );
	for ( int variant = 0; variant < 3; variant++ ) {
		SCOPED_TRACE( variant );
		const size_t size = variant == 2 ? blecSize : derSize;
		std::vector<double> work( size + guard, canary );
		std::vector<double> p1 = pr.start2, p2 = pr.start2;
		double info1[LM_INFO_SZ], info2[LM_INFO_SZ];
		for ( int pass = 0; pass < 2; pass++ ) {
			double* p = pass ? p2.data() : p1.data();
			double* info = pass ? info2 : info1;
			double* w = pass ? work.data() : nullptr;
			if ( variant == 0 )
				dlevmar_der( nist::residual, nist::jacobian, p, pr.y.data(), n, N, 500, kTight, info, w,
				             nullptr, ad );
			else if ( variant == 1 )
				dlevmar_bc_der( nist::residual, nist::jacobian, p, pr.y.data(), n, N, nullptr, nullptr,
				                nullptr, 500, kTight, info, w, nullptr, ad );
			else
				dlevmar_blec_der( nist::residual, nist::jacobian, p, pr.y.data(), n, N, nullptr, nullptr, A,
				                  b, k, nullptr, 500, kTight, info, w, nullptr, ad );
		}
		for ( int i = 0; i < guard; i++ )
			ASSERT_EQ( work[size + i], canary ) << "overrun at " << i;
		EXPECT_EQ( p1, p2 );
		EXPECT_EQ( 0, std::memcmp( info1, info2, sizeof info1 ) );
	}
}

// =========================================================================
// Concurrency
// =========================================================================

// Every kind of run on the certified problems, with its results.
struct Batch {
	std::vector<std::vector<double>> p;
	std::vector<std::vector<double>> info;
};

Batch runBatch( const std::vector<NistProblem>& problems ) {
	Batch out;
	for ( const NistProblem& pr : problems ) {
		const int n = pr.nParams, N = (int)pr.x.size();
		void* ad = const_cast<NistProblem*>( &pr );
		for ( int variant = 0; variant < 4; variant++ ) {
			std::vector<double> p = variant % 2 ? pr.start1 : pr.start2;
			std::vector<double> info( LM_INFO_SZ ), cov( n * n );
			std::vector<double> lb( n, -1e6 ), ub( n, 1e6 ), A( n, 0.0 );
			A[0] = 1.0;
			const double b = pr.certified[0] * 1.01;
			if ( variant < 2 )
				dlevmar_der( nist::residual, nist::jacobian, p.data(), pr.y.data(), n, N, 1000, kTight,
				             info.data(), nullptr, cov.data(), ad );
			else if ( variant == 2 )
				dlevmar_bc_der( nist::residual, nist::jacobian, p.data(), pr.y.data(), n, N, lb.data(),
				                ub.data(), nullptr, 1000, kTight, info.data(), nullptr, cov.data(), ad );
			else
				dlevmar_blec_der( nist::residual, nist::jacobian, p.data(), pr.y.data(), n, N, lb.data(),
				                  ub.data(), A.data(), &b, 1, nullptr, 1000, kTight, info.data(), nullptr,
				                  cov.data(), ad );
			p.insert( p.end(), cov.begin(), cov.end() );
			out.p.push_back( p );
			out.info.push_back( info );
		}
	}
	return out;
}

TEST( LevmarThreads, SameFitsInEightThreadsGiveIdenticalResults ) {
	std::vector<NistProblem> problems;
	for ( const std::string& name : nist::datasetNames() )
		problems.push_back( loadProblem( name ) );
	const Batch reference = runBatch( problems );
	std::vector<Batch> results( 8 );
	std::vector<std::thread> threads;
	for ( int t = 0; t < 8; t++ )
		threads.emplace_back( [&, t] { results[t] = runBatch( problems ); } );
	for ( std::thread& th : threads )
		th.join();
	for ( const Batch& b : results ) {
		ASSERT_EQ( b.p.size(), reference.p.size() );
		for ( size_t i = 0; i < b.p.size(); i++ ) {
			EXPECT_EQ(
			    0, std::memcmp( b.p[i].data(), reference.p[i].data(), b.p[i].size() * sizeof( double ) ) );
			EXPECT_EQ(
			    0, std::memcmp( b.info[i].data(), reference.info[i].data(), LM_INFO_SZ * sizeof( double ) ) );
		}
	}
}

} // namespace
