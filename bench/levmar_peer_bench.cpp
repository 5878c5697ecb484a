// Our Levenberg-Marquardt solver beside MINPACK's lmder on the same problems:
// the certified NIST problems in tests/data/nist from both starts, and
// synthetic kinetics fits (a bi-exponential with offset, A -> B -> C seen
// through three absorbances, Michaelis-Menten rates, and a global
// bi-exponential over eight traces sharing its two rate constants).
//
// Each benchmark iteration runs both solvers on the same problem from the same
// start, interleaved (the order alternates), and times each on its own. The
// counters give the time per fit of each, their ratio (ours / MINPACK), the
// evaluations and the agreeing digits reached: against the certified values
// for NIST, against the best of two tightly converged fits otherwise. A table
// of all problems, with the geometric mean of the ratios, follows the run.
//
// Options: ours with the program's defaults (the fitting bridge's settings);
// MINPACK as its simple driver sets it, ftol = xtol = sqrt(machine epsilon),
// gtol = 0, with room for 100,000 evaluations.
#include "levmar.h"

#include "../tests/nist_problems.h"

#include <benchmark/benchmark.h>
#include <cminpack.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// A least-squares problem: N predictions of n parameters and their data.
struct Lsq {
	std::string name;
	int n = 0, N = 0;
	std::vector<double> start;
	std::vector<double> y;
	// Returns predictions, not residuals: our solver subtracts y itself, and peerFcn subtracts y
	// for MINPACK.
	std::function<void( const double* p, double* f )> model;   // N predictions
	std::function<void( const double* p, double* jac )> deriv; // N x n, row-major, d f / d p
	std::vector<double> reference;                             // certified (NIST) or best tight fit
	// Set only by fromNist; for the synthetic problems the reference comes from setReference.
	bool certified = false;
};

// ------------------------------------------------------------------ ours

void oursF( double* p, double* hx, double*, int, int, void* a ) {
	// Forwards dlevmar_der's model callback to the problem; the unused arguments are the counts,
	// which the problem already knows.
	static_cast<const Lsq*>( a )->model( p, hx );
}
void oursJ( double* p, double* jac, int, int, void* a ) {
	static_cast<const Lsq*>( a )->deriv( p, jac );
}

// Result of one fit; reason holds our stop code, or MINPACK's info value in runPeer.
struct Outcome {
	std::vector<double> p;
	double rss = 0.0;
	int fev = 0, jev = 0, iter = 0, reason = 0;
};

Outcome runOurs( const Lsq& pr, const double* opts, std::vector<double>& work ) {
	Outcome o;
	o.p = pr.start;
	double info[LM_INFO_SZ];
	// The start is copied into o.p so that every call begins from the same point, and the caller's
	// workspace keeps allocation out of the timed region.
	dlevmar_der( oursF, oursJ, o.p.data(), pr.y.data(), pr.n, pr.N, 100000, opts, info, work.data(), nullptr,
	             const_cast<Lsq*>( &pr ) );
	// The final squared error as the solver reports it, so no extra model evaluation is needed.
	o.rss = info[LEVMAR_INFO_ERR];
	o.fev = (int)info[LEVMAR_INFO_NFEV];
	o.jev = (int)info[LEVMAR_INFO_NJEV];
	o.iter = (int)info[LEVMAR_INFO_ITER];
	o.reason = (int)info[LEVMAR_INFO_REASON];
	return o;
}

// ------------------------------------------------------------------ MINPACK

struct PeerData {
	const Lsq* pr;
	// Scratch for the row-major Jacobian before it is transposed into MINPACK's column-major
	// layout.
	std::vector<double> rowJac; // row-major Jacobian of the model
};

// lmder's callback: with iflag 1 it fills residuals f - y, with iflag 2 the Jacobian; returning 0
// lets the solver go on.
int peerFcn( void* a, int m, int n, const double* x, double* fvec, double* fjac, int ldfjac, int iflag ) {
	PeerData* d = static_cast<PeerData*>( a );
	if ( iflag == 1 ) {
		d->pr->model( x, fvec );
		for ( int i = 0; i < m; i++ )
			fvec[i] -= d->pr->y[i];
	} else if ( iflag == 2 ) {
		d->pr->deriv( x, d->rowJac.data() );
		for ( int i = 0; i < m; i++ )
			for ( int j = 0; j < n; j++ )
				fjac[i + (size_t)j * ldfjac] = d->rowJac[(size_t)i * n + j];
	}
	return 0;
}

struct PeerWork {
	// wa4 and fvec have N entries; the other work arrays have one entry per parameter.
	std::vector<double> fvec, fjac, diag, qtf, wa1, wa2, wa3, wa4;
	std::vector<int> ipvt;
	PeerData data;
	explicit PeerWork( const Lsq& pr )
	    : fvec( pr.N ), fjac( (size_t)pr.N * pr.n ), diag( pr.n ), qtf( pr.n ), wa1( pr.n ), wa2( pr.n ),
	      wa3( pr.n ), wa4( pr.N ), ipvt( pr.n ), data{ &pr, std::vector<double>( (size_t)pr.N * pr.n ) } {}
};

Outcome runPeer( const Lsq& pr, double tol, PeerWork& w ) {
	Outcome o;
	o.p = pr.start;
	int nfev = 0, njev = 0;
	// Arguments: ftol = xtol = tol, gtol 0, up to 100,000 evaluations, mode 1 (the solver scales
	// diag itself), step factor 100, and no printing; the return value is MINPACK's info.
	o.reason = lmder( peerFcn, &w.data, pr.N, pr.n, o.p.data(), w.fvec.data(), w.fjac.data(), pr.N, tol, tol,
	                  0.0, 100000, w.diag.data(), 1, 100.0, 0, &nfev, &njev, w.ipvt.data(), w.qtf.data(),
	                  w.wa1.data(), w.wa2.data(), w.wa3.data(), w.wa4.data() );
	// lmder leaves the residuals of the final point in fvec, so their sum of squares is that fit's
	// error.
	double rss = 0.0;
	for ( double f : w.fvec )
		rss += f * f;
	o.rss = rss;
	o.fev = nfev;
	o.jev = njev;
	// lmder reports no iteration count; it evaluates the Jacobian once per outer iteration, so
	// njev is used instead.
	o.iter = njev;
	return o;
}

const double kOurs[LM_OPTS_SZ] = { LEVMAR_DEFAULT_TAU, LEVMAR_DEFAULT_EPS1, LEVMAR_DEFAULT_EPS2,
                                   LEVMAR_DEFAULT_EPS3 };
// Used only to build the references of the synthetic problems, never in the timed comparison.
const double kOursTight[LM_OPTS_SZ] = { 1e-3, 1e-20, 1e-15, 1e-32 };
const double kPeerTol = 1.4901161193847656e-08; // sqrt(2^-52)

// Agreeing digits of the worst parameter, capped at 17; p and ref must have the same length.
double digits( const std::vector<double>& p, const std::vector<double>& ref ) {
	double m = 17.0;
	for ( size_t i = 0; i < p.size(); i++ )
		m = std::min( m, nist::lre( p[i], ref[i] ) );
	return m;
}

// ------------------------------------------------------------------ problems

Lsq fromNist( const NistProblem& src, int start ) {
	Lsq pr;
	pr.name = src.name + "/start" + std::to_string( start );
	pr.n = src.nParams;
	pr.N = (int)src.x.size();
	pr.start = start == 1 ? src.start1 : src.start2;
	pr.y = src.y;
	pr.reference = src.certified;
	pr.certified = true;
	// x and the model function are captured by value, so the problem does not depend on src after
	// it returns.
	const std::vector<double> x = src.x;
	const NistModelFn fn = src.model;
	const int n = pr.n;
	pr.model = [x, fn]( const double* p, double* f ) {
		for ( size_t i = 0; i < x.size(); i++ )
			f[i] = fn( x[i], p, nullptr );
	};
	// With a non-null third argument fn writes the n partial derivatives of point i into row i;
	// its returned prediction is ignored here.
	pr.deriv = [x, fn, n]( const double* p, double* jac ) {
		for ( size_t i = 0; i < x.size(); i++ )
			fn( x[i], p, jac + i * n );
	};
	return pr;
}

// Adds reproducible normal noise of the given size.
void addNoise( std::vector<double>& y, double sigma, unsigned seed ) {
	// A fixed seed gives the same noisy data on every run, so the references and digits can be
	// compared between runs.
	std::mt19937 gen( seed );
	std::normal_distribution<double> nd( 0.0, sigma );
	for ( double& v : y )
		v += nd( gen );
}

// a1 exp(-k1 t) + a2 exp(-k2 t) + c.
Lsq biExponential() {
	Lsq pr;
	pr.name = "biexp+offset";
	pr.n = 5;
	pr.N = 200;
	std::vector<double> t( pr.N );
	for ( int i = 0; i < pr.N; i++ )
		t[i] = 0.05 * i;
	pr.model = [t]( const double* p, double* f ) {
		for ( size_t i = 0; i < t.size(); i++ )
			f[i] = p[0] * std::exp( -p[1] * t[i] ) + p[2] * std::exp( -p[3] * t[i] ) + p[4];
	};
	pr.deriv = [t]( const double* p, double* J ) {
		for ( size_t i = 0; i < t.size(); i++ ) {
			const double e1 = std::exp( -p[1] * t[i] ), e2 = std::exp( -p[3] * t[i] );
			double* r = J + i * 5;
			// One row per time: d/da1, d/dk1, d/da2, d/dk2 and d/dc.
			r[0] = e1, r[1] = -p[0] * t[i] * e1, r[2] = e2, r[3] = -p[2] * t[i] * e2, r[4] = 1.0;
		}
	};
	const double truth[5] = { 2.0, 3.0, 1.0, 0.4, 0.1 };
	pr.y.resize( pr.N );
	pr.model( truth, pr.y.data() );
	addNoise( pr.y, 0.005, 1 );
	// Both rates start below their true values of 3 and 0.4, and the offset starts at 0.
	pr.start = { 1.0, 1.0, 1.0, 0.1, 0.0 };
	return pr;
}

// A -> B -> C (k1, k2) from A = 1, seen as eA A + eB B + eC C.
Lsq consecutive() {
	Lsq pr;
	pr.name = "A->B->C";
	pr.n = 5;
	pr.N = 200;
	std::vector<double> t( pr.N );
	for ( int i = 0; i < pr.N; i++ )
		t[i] = 0.1 * i;
	// Closed form for A = 1 at t = 0; B divides by k2 - k1, so the two rates must differ. C
	// follows from conservation.
	auto species = []( double k1, double k2, double ti, double& A, double& B, double& C ) {
		const double e1 = std::exp( -k1 * ti ), e2 = std::exp( -k2 * ti );
		A = e1;
		B = k1 / ( k2 - k1 ) * ( e1 - e2 );
		C = 1.0 - A - B;
	};
	pr.model = [t, species]( const double* p, double* f ) {
		for ( size_t i = 0; i < t.size(); i++ ) {
			double A, B, C;
			species( p[0], p[1], t[i], A, B, C );
			f[i] = p[2] * A + p[3] * B + p[4] * C;
		}
	};
	pr.deriv = [t, species]( const double* p, double* J ) {
		const double k1 = p[0], k2 = p[1], d = k2 - k1;
		for ( size_t i = 0; i < t.size(); i++ ) {
			double A, B, C;
			species( k1, k2, t[i], A, B, C );
			const double e1 = std::exp( -k1 * t[i] ), e2 = std::exp( -k2 * t[i] );
			const double dA1 = -t[i] * e1;
			// The quotient rule on k1 / (k2 - k1) times (e1 - e2), plus the factor d e1 / d k1 =
			// -t e1.
			const double dB1 = k2 / ( d * d ) * ( e1 - e2 ) - k1 / d * t[i] * e1;
			const double dB2 = -k1 / ( d * d ) * ( e1 - e2 ) + k1 / d * t[i] * e2;
			double* r = J + i * 5;
			// Since C = 1 - A - B, dC/dk1 = -(dA1 + dB1); the k1 column therefore mixes all three
			// absorbances.
			r[0] = p[2] * dA1 + p[3] * dB1 - p[4] * ( dA1 + dB1 );
			// A does not depend on k2, so only B and C contribute, with dC/dk2 = -dB2.
			r[1] = p[3] * dB2 - p[4] * dB2;
			r[2] = A, r[3] = B, r[4] = C;
		}
	};
	const double truth[5] = { 2.0, 0.3, 0.2, 1.0, 0.5 };
	pr.y.resize( pr.N );
	pr.model( truth, pr.y.data() );
	addNoise( pr.y, 0.002, 2 );
	pr.start = { 1.0, 0.1, 0.5, 0.5, 0.5 };
	return pr;
}

// Initial rates v = Vmax S / (Km + S) at 30 substrate levels.
Lsq michaelisMenten() {
	Lsq pr;
	pr.name = "Michaelis-Menten";
	pr.n = 2;
	pr.N = 30;
	std::vector<double> s( pr.N );
	for ( int i = 0; i < pr.N; i++ )
		s[i] = 0.1 * std::pow( 500.0, i / 29.0 );
	pr.model = [s]( const double* p, double* f ) {
		for ( size_t i = 0; i < s.size(); i++ )
			f[i] = p[0] * s[i] / ( p[1] + s[i] );
	};
	pr.deriv = [s]( const double* p, double* J ) {
		for ( size_t i = 0; i < s.size(); i++ ) {
			const double d = p[1] + s[i];
			J[2 * i] = s[i] / d, J[2 * i + 1] = -p[0] * s[i] / ( d * d );
		}
	};
	const double truth[2] = { 5.0, 2.5 };
	pr.y.resize( pr.N );
	pr.model( truth, pr.y.data() );
	std::mt19937 gen( 3 );
	std::normal_distribution<double> nd( 0.0, 0.01 );
	for ( double& v : pr.y )
		v *= 1.0 + nd( gen );
	pr.start = { 1.0, 1.0 };
	return pr;
}

// Eight traces a1_i exp(-k1 t) + a2_i exp(-k2 t) + c_i sharing k1 and k2.
Lsq globalBiExponential() {
	const int traces = 8, points = 100;
	Lsq pr;
	pr.name = "global biexp x8";
	// Two shared rates plus an amplitude pair and an offset per trace: 2 + 3 * 8 = 26 parameters
	// over 800 points.
	pr.n = 2 + 3 * traces;
	pr.N = traces * points;
	std::vector<double> t( points );
	for ( int i = 0; i < points; i++ )
		t[i] = 0.05 * i;
	const int n = pr.n;
	pr.model = [t, traces, points]( const double* p, double* f ) {
		for ( int j = 0; j < points; j++ ) {
			const double e1 = std::exp( -p[0] * t[j] ), e2 = std::exp( -p[1] * t[j] );
			for ( int k = 0; k < traces; k++ ) {
				const double* a = p + 2 + 3 * k;
				// Trace k occupies the block of points starting at k * points, so the data of one
				// trace are contiguous.
				f[k * points + j] = a[0] * e1 + a[1] * e2 + a[2];
			}
		}
	};
	pr.deriv = [t, traces, points, n]( const double* p, double* J ) {
		// Each row has only five non-zero entries (the two rates and its own trace's three), so
		// the rest is cleared first.
		std::fill( J, J + (size_t)traces * points * n, 0.0 );
		for ( int j = 0; j < points; j++ ) {
			const double e1 = std::exp( -p[0] * t[j] ), e2 = std::exp( -p[1] * t[j] );
			for ( int k = 0; k < traces; k++ ) {
				const double* a = p + 2 + 3 * k;
				// The row index k * points + j must match the model's layout of f.
				double* r = J + (size_t)( k * points + j ) * n;
				r[0] = -a[0] * t[j] * e1;
				r[1] = -a[1] * t[j] * e2;
				r[2 + 3 * k] = e1, r[3 + 3 * k] = e2, r[4 + 3 * k] = 1.0;
			}
		}
	};
	std::vector<double> truth( pr.n );
	truth[0] = 5.0, truth[1] = 0.5;
	for ( int k = 0; k < traces; k++ )
		truth[2 + 3 * k] = 1.0 + 0.1 * k, truth[3 + 3 * k] = 0.5 - 0.05 * k, truth[4 + 3 * k] = 0.01 * k;
	pr.y.resize( pr.N );
	pr.model( truth.data(), pr.y.data() );
	addNoise( pr.y, 0.003, 4 );
	pr.start.assign( pr.n, 0.5 );
	pr.start[0] = 1.0, pr.start[1] = 0.1;
	// The offsets start at zero; the amplitudes start at 0.5 and the rates at 1 and 0.1.
	for ( int k = 0; k < traces; k++ )
		pr.start[4 + 3 * k] = 0.0;
	return pr;
}

// The reference of a synthetic problem: the lower of two tightly converged fits.
void setReference( Lsq& pr ) {
	std::vector<double> work( 2 * pr.N + pr.n * ( 4 + pr.N + pr.n ) );
	PeerWork w( pr );
	// Both solvers at tight tolerances; the fit with the lower squared error becomes the
	// reference, and a tie goes to ours.
	const Outcome a = runOurs( pr, kOursTight, work ), b = runPeer( pr, 1e-15, w );
	pr.reference = a.rss <= b.rss ? a.p : b.p;
}

// ------------------------------------------------------------------ benchmark

struct Row {
	double oursUs, peerUs, oursDigits, peerDigits;
	int oursFev, peerFev, oursJev, peerJev, oursReason, peerInfo;
};
// Static locals, filled by compare during the run and read by printTable after it.
std::map<std::string, Row>& table() {
	static std::map<std::string, Row> rows;
	return rows;
}
std::vector<std::string>& order() {
	static std::vector<std::string> names;
	return names;
}

void compare( benchmark::State& state, const Lsq& pr ) {
	std::vector<double> work( 2 * pr.N + pr.n * ( 4 + pr.N + pr.n ) );
	PeerWork w( pr );
	typedef std::chrono::steady_clock Clock;
	double oursS = 0.0, peerS = 0.0;
	long runs = 0;
	Outcome ours, peer;
	for ( auto _ : state ) {
		// The order alternates every iteration, so neither solver always runs first.
		const bool oursFirst = runs % 2 == 0;
		for ( int k = 0; k < 2; k++ ) {
			const auto t0 = Clock::now();
			if ( ( k == 0 ) == oursFirst ) {
				ours = runOurs( pr, kOurs, work );
				oursS += std::chrono::duration<double>( Clock::now() - t0 ).count();
			} else {
				peer = runPeer( pr, kPeerTol, w );
				peerS += std::chrono::duration<double>( Clock::now() - t0 ).count();
			}
		}
		runs++;
	}
	Row r;
	// Mean seconds per fit converted to microseconds; runs counts iterations, so the benchmark
	// loop must have run at least once.
	r.oursUs = 1e6 * oursS / runs;
	r.peerUs = 1e6 * peerS / runs;
	// Digits, evaluations and stop codes come from the last iteration's fits.
	r.oursDigits = digits( ours.p, pr.reference );
	r.peerDigits = digits( peer.p, pr.reference );
	r.oursFev = ours.fev, r.peerFev = peer.fev, r.oursJev = ours.jev, r.peerJev = peer.jev;
	r.oursReason = ours.reason, r.peerInfo = peer.reason;
	// The first appearance of a name fixes its place in the printed table; a repeated run only
	// overwrites its row.
	if ( !table().count( pr.name ) ) order().push_back( pr.name );
	table()[pr.name] = r;
	state.counters["ours_us"] = r.oursUs;
	state.counters["minpack_us"] = r.peerUs;
	state.counters["ratio"] = r.oursUs / r.peerUs;
	state.counters["ours_digits"] = r.oursDigits;
	state.counters["minpack_digits"] = r.peerDigits;
	state.counters["ours_fev"] = r.oursFev;
	state.counters["minpack_fev"] = r.peerFev;
}

std::vector<Lsq>& problems() {
	static std::vector<Lsq> list;
	return list;
}

int registerAll() {
	std::vector<Lsq>& list = problems();
	for ( const std::string& name : nist::datasetNames() ) {
		NistProblem src;
		std::string err;
		if ( !nist::load( nist::pathOf( VEK_TEST_DATA_DIR, name ), src, err ) ) {
			fprintf( stderr, "%s\n", err.c_str() );
			continue;
		}
		for ( int start : { 1, 2 } )
			list.push_back( fromNist( src, start ) );
	}
	// Each synthetic problem is copied, given its reference, and then appended.
	for ( Lsq pr : { biExponential(), consecutive(), michaelisMenten(), globalBiExponential() } ) {
		setReference( pr );
		list.push_back( pr );
	}
	// Each lambda holds a reference into list, so list must not grow after this loop, or
	// reallocation would leave those references dangling.
	for ( const Lsq& pr : list )
		benchmark::RegisterBenchmark( pr.name.c_str(), [&pr]( benchmark::State& s ) { compare( s, pr ); } )
		    ->Unit( benchmark::kMicrosecond )
		    ->MinTime( 0.2 );
	return 0;
}

void printTable() {
	printf( "\n%-20s %10s %10s %7s %7s %7s %6s %6s %6s %6s %4s %4s\n", "problem", "ours us", "minpack us",
	        "ratio", "digits", "mp dig", "fev", "mp fev", "jev", "mp jev", "stop", "info" );
	double logSum = 0.0, worst = 0.0;
	int count = 0;
	for ( const std::string& name : order() ) {
		const Row& r = table()[name];
		const double ratio = r.oursUs / r.peerUs;
		printf( "%-20s %10.1f %10.1f %7.2f %7.1f %7.1f %6d %6d %6d %6d %4d %4d\n", name.c_str(), r.oursUs,
		        r.peerUs, ratio, r.oursDigits, r.peerDigits, r.oursFev, r.peerFev, r.oursJev, r.peerJev,
		        r.oursReason, r.peerInfo );
		// The logarithms are summed so that their exponentiated mean gives the geometric mean,
		// which weights a ratio and its inverse equally.
		logSum += std::log( ratio );
		worst = std::max( worst, ratio );
		count++;
	}
	if ( count )
		printf( "geometric mean of the ratios %.2f, largest %.2f over %d problems\n",
		        std::exp( logSum / count ), worst, count );
}

} // namespace

// Registration reads the data files before the benchmark library parses its flags; the table is
// printed after the run, from the rows compare filled.
int main( int argc, char** argv ) {
	registerAll();
	benchmark::Initialize( &argc, argv );
	if ( benchmark::ReportUnrecognizedArguments( argc, argv ) ) return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	printTable();
	return 0;
}
