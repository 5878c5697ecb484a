// Global fits of mechanisms to noisy time courses: our fit beside a peer
// stack, both on the same data in the same process.
//
// Two problems:
//   "A+B=C=D": A + B = C = D, four rate constants; four experiments of a
//   concentration series (A0 = 1; B0 = 0.5, 1, 2, 4), 201 points each on
//   0-15 s, signal C + 0.6 D; starting values off by factors 3 to 6.
//   "E+S=ES=EP=E+P": E + S = ES = EP = E + P, six rate constants; eight
//   experiments (E0 = 1 uM; S0 = 2, 5, 10, 20, 40, 60, 80, 100 uM), 200
//   points each on 0-2 s, signal ES + EP; starting values off by 3x.
// The data are the truth simulated by our engine at the tolerance 1e-12 with
// Gaussian noise of 1 % of the largest signal of each experiment added (a
// fixed seed). Both stacks minimise the same unweighted sum of squares of
// data minus model over all points, with every rate constant fitted as its
// logarithm inside the bounds ln 1e-15 .. ln 1e15 (box constraints and ln k on).
//
// Ours: the mechanism, experiments and measured traces built as the program
// builds them, the fit set up by the program's own set-up and run by fit()
// with the program's default settings (integrator tolerance 1e-7, the
// Levenberg-Marquardt bridge's defaults, finite-difference Jacobian), refined
// as the task "fit" refines a user's model fit (the row without a suffix).
// For comparison the rows "/onepass" run a single pass (as ChiScape's fits
// do, and as a user's fit did before the refinement), and the rows
// "/fdstep0.01/onepass" a single pass at the finest Jacobian step the
// settings allow.
//
// Peer: Ceres Solver (Levenberg-Marquardt, dense QR, its default tolerances,
// one thread) on a cost function that integrates the same mass-action rate
// equations, typed here by hand with their analytic Jacobian, with
// Boost.Odeint's rosenbrock4 (controlled stepper with dense output, rtol
// 1e-7 and atol 1e-7 times the largest initial concentration, as ours) and
// differentiates by forward differences in ln k with the step sqrt(1e-7).
// Residuals at a point already simulated are reused for its Jacobian.
//
// Each benchmark iteration runs both fits from the same start, interleaved
// (the order alternates), and times each on its own. The counters give per
// fit: time, simulations (one simulation = all experiments once; residual
// evaluations plus the simulations of the Jacobians, over all passes of a
// refined fit), iterations (each solver's own count: ours its iterations, of
// the last pass when refined; Ceres the steps it tried), Jacobian
// evaluations, the refinement passes of ours, the final chi-square as each
// stack reports it, and the relative gap of the chi-square of its parameters
// to the best one found from several tightly converged starts, both at the
// tolerance 1e-10. A table with the rate constants follows the run.
#include "../tests/simsystem.h"
#include "fitdata.h"
#include "kineticbase.h"

// Our fit beside the peer; 0 runs the peer alone.
#ifndef VEK_FIT_BENCH_OURS
#define VEK_FIT_BENCH_OURS 1
#endif
#if VEK_FIT_BENCH_OURS
#include "../tests/modelfit.h"
#include "vek_fit.h"

#include <fcntl.h>
#include <unistd.h>
#endif

#include <benchmark/benchmark.h>
#include <Eigen/Dense>
#include <ceres/ceres.h>
// uBLAS checks every LU solve against a product in its debug mode, which both
// slows the peer and fails on stiff matrices; odeint is meant to run without.
#define BOOST_UBLAS_NDEBUG
#include <boost/numeric/odeint.hpp>

#include <string.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace odeint = boost::numeric::odeint;
typedef boost::numeric::ublas::vector<double> Vec;
typedef boost::numeric::ublas::matrix<double> Mat;

const double kLowerLnK = std::log( 1e-15 ), kUpperLnK = std::log( 1e15 ); // the program's default box
const double kFitTolerance = 1e-7;    // our integrator's default tolerance, used by both stacks
const double kTruthTolerance = 1e-10; // the peer's reference fits and chi-square comparisons
const double kDataTolerance = 1e-12;  // our simulation of the truth

// ------------------------------------------------------------------ problems

// One direction of a reaction: reactant and product species indices.
struct Step {
	std::vector<int> from, to;
};

struct Experiment {
	std::vector<double> c0; // initial concentration of every species
	std::vector<double> times, clean, data;
};

struct Problem {
	std::string name;
	std::string mechanism;             // our mechanism text, one reversible reaction per line
	std::vector<std::string> species;  // the peer's species order
	std::vector<Step> steps;           // forward and reverse of each reaction, in our rate order
	std::vector<std::string> rateName; // our parameter name of each step's rate constant
	std::string observable;            // our observable expression
	std::vector<double> weights;       // the same observable as weights on the species
	std::vector<double> truth, start;  // rate constants
	std::vector<Experiment> exps;
	int points = 0;                     // residuals over all experiments
	double best = 0.0;                  // best chi-square from several starts (tight tolerance)
	std::vector<double> bestK, bestErr; // its rate constants and the standard errors of their ln
	double truthErr = 0.; // largest difference of our truth from the peer's, relative to the signal
	int nk() const { return (int)steps.size(); }
};

// The time grid of one experiment.
std::vector<double> grid( double end, int n ) {
	std::vector<double> t( n );
	for ( int k = 0; k < n; k++ )
		t[k] = end * k / ( n - 1 );
	return t;
}

// Rate constants: A + B -> C and back, C -> D and back. The concentration
// series separates association from dissociation, the weight 0.6 of D makes
// the slow isomerisation visible; every constant moves the signal.
Problem bimolecularPair() {
	Problem pr;
	pr.name = "A+B=C=D";
	pr.mechanism = "A + B = C\nC = D";
	pr.species = { "A", "B", "C", "D" };
	pr.steps = { { { 0, 1 }, { 2 } }, { { 2 }, { 0, 1 } }, { { 2 }, { 3 } }, { { 3 }, { 2 } } };
	pr.rateName = { "k+1", "k-1", "k+2", "k-2" };
	pr.observable = "C+0.6*D";
	pr.weights = { 0.0, 0.0, 1.0, 0.6 };
	pr.truth = { 1.0, 0.5, 0.3, 0.1 };
	pr.start = { 3.0, 0.5 / 4.0, 0.3 * 5.0, 0.1 / 6.0 };
	for ( double b0 : { 0.5, 1.0, 2.0, 4.0 } ) {
		Experiment e;
		e.c0 = { 1.0, b0, 0.0, 0.0 };
		e.times = grid( 15.0, 201 );
		pr.exps.push_back( e );
	}
	return pr;
}

// Rate constants (uM, s): binding k+1 = 1 /uM/s, k-1 = 30 /s (Kd 30 uM,
// inside the substrate range; binding seen at the low levels on the 10 ms
// grid); isomerisation k+2 = 20 /s, k-2 = 4 /s, seen as a second rise of the
// bound enzyme (10-25 /s across the series); release k+3 = 6 /s and product
// binding k-3 = 3 /uM/s (product Kd 2 uM, so the product made within 2 s
// inhibits visibly). kcat = 4 /s, Km = 14 uM, overall equilibrium constant
// 1/3: the low substrate levels approach equilibrium within the window, the
// high ones stay near saturation. A well-posed problem: every constant
// shapes the signal, the standard errors of the ln k at the best fit are
// 0.02 to 0.07 (the table prints them), and the tight fits from the truth,
// from the benchmark's start and from scattered starts reach one minimum
// (a start scattered badly may end in the local minimum with k-2 near 0).
Problem enzyme() {
	Problem pr;
	pr.name = "E+S=ES=EP=E+P";
	pr.mechanism = "E + S = ES\nES = EP\nEP = E + P";
	pr.species = { "E", "S", "ES", "EP", "P" };
	pr.steps = { { { 0, 1 }, { 2 } }, { { 2 }, { 0, 1 } }, { { 2 }, { 3 } },
	             { { 3 }, { 2 } },    { { 3 }, { 0, 4 } }, { { 0, 4 }, { 3 } } };
	pr.rateName = { "k+1", "k-1", "k+2", "k-2", "k+3", "k-3" };
	pr.observable = "ES+EP";
	pr.weights = { 0.0, 0.0, 1.0, 1.0, 0.0 };
	pr.truth = { 1.0, 30.0, 20.0, 4.0, 6.0, 3.0 };
	pr.start = { 1.0 * 3, 30.0 / 3, 20.0 * 3, 4.0 / 3, 6.0 * 3, 3.0 / 3 };
	for ( double s0 : { 2.0, 5.0, 10.0, 20.0, 40.0, 60.0, 80.0, 100.0 } ) {
		Experiment e;
		e.c0 = { 1.0, s0, 0.0, 0.0, 0.0 };
		e.times = grid( 2.0, 200 );
		pr.exps.push_back( e );
	}
	return pr;
}

// ------------------------------------------------------------------ our engine

// Our system of the problem: one experiment per experiment of the problem,
// each one step as long as its data, observable 0 the problem's signal, every
// initial concentration held fixed.
void buildOurSystem( SimSystem& m, const Problem& pr, const std::vector<double>& k, double tolerance ) {
	const int n = (int)pr.exps.size();
	int ok = m.build( pr.mechanism.c_str(), n );
	assert( ok );
	(void)ok;
	for ( int i = 0; i < n; i++ ) {
		KineticExperiment& e = m.e( i );
		e.mixsteps[0].duration = pr.exps[i].times.back();
		e.observableInstructions.add( strdup( pr.observable.c_str() ) );
		if ( tolerance > 0.0 ) e.properties.putD( "integratorErrorTolerance", tolerance );
	}
	m.rebuild();
	assert( m.s.reactionCount() == pr.nk() );
	for ( int r = 0; r < pr.nk(); r++ )
		m.rate( r, k[r] );
	for ( int i = 0; i < n; i++ )
		for ( size_t c = 0; c < pr.species.size(); c++ )
			m.ic( i, 0, pr.species[c].c_str(), pr.exps[i].c0[c] );
	for ( int i = 0; i < m.s.paramInfo.count; i++ )
		if ( m.s.paramInfo.items[i].type == PI_INIT_COND ) m.s.paramInfo.items[i].fitFlag = 0;
	m.compile();
}

// The truth by our engine at the tight tolerance, and the noisy data.
void makeData( Problem& pr, unsigned seed ) {
	SimSystem m;
	buildOurSystem( m, pr, pr.truth, kDataTolerance );
	m.simulate( 1, -1 );
	std::mt19937 gen( seed );
	std::normal_distribution<double> normal( 0.0, 1.0 );
	pr.points = 0;
	for ( size_t i = 0; i < pr.exps.size(); i++ ) {
		Experiment& x = pr.exps[i];
		x.clean.clear();
		double top = 0.0;
		for ( double t : x.times ) {
			x.clean.push_back( m.e( (int)i ).getTraceOCSLERP( t, 0, 0 ) );
			top = std::max( top, std::fabs( x.clean.back() ) );
		}
		x.data = x.clean;
		for ( double& v : x.data )
			v += 0.01 * top * normal( gen );
		pr.points += (int)x.times.size();
	}
}

// ------------------------------------------------------------------ peer

// Mass-action rate equations of the steps at fixed rate constants.
struct MassAction {
	const std::vector<Step>* steps;
	const double* k;
	// Rate of step j at x.
	double rate( int j, const Vec& x ) const {
		double r = k[j];
		for ( int s : ( *steps )[j].from )
			r *= x[s];
		return r;
	}
	void operator()( const Vec& x, Vec& dxdt, double ) const {
		for ( size_t i = 0; i < x.size(); i++ )
			dxdt[i] = 0.0;
		for ( int j = 0; j < (int)steps->size(); j++ ) {
			const double r = rate( j, x );
			for ( int s : ( *steps )[j].from )
				dxdt[s] -= r;
			for ( int s : ( *steps )[j].to )
				dxdt[s] += r;
		}
	}
};

struct MassActionJacobian {
	const std::vector<Step>* steps;
	const double* k;
	void operator()( const Vec& x, Mat& J, const double&, Vec& dfdt ) const {
		const size_t n = x.size();
		for ( size_t i = 0; i < n; i++ ) {
			dfdt[i] = 0.0;
			for ( size_t c = 0; c < n; c++ )
				J( i, c ) = 0.0;
		}
		for ( const Step& st : *steps ) {
			const double kj = k[&st - steps->data()];
			// d rate / d x[from[p]]: the product over the other reactants.
			for ( size_t p = 0; p < st.from.size(); p++ ) {
				double d = kj;
				for ( size_t q = 0; q < st.from.size(); q++ )
					if ( q != p ) d *= x[st.from[q]];
				const int c = st.from[p];
				for ( int s : st.from )
					J( s, c ) -= d;
				for ( int s : st.to )
					J( s, c ) += d;
			}
		}
	}
};

// The peer's model: the signal of every experiment at its data times for
// rate constants exp(q), integrated by rosenbrock4.
struct PeerModel {
	const Problem* pr;
	double rtol;
	mutable long simulations = 0;

	// Fills f (pr->points values); 0 when the integration failed.
	int eval( const double* q, double* f ) const {
		simulations++;
		std::vector<double> k( pr->nk() );
		for ( int j = 0; j < pr->nk(); j++ )
			k[j] = std::exp( q[j] );
		const size_t n = pr->species.size();
		size_t at = 0;
		try {
			for ( const Experiment& x : pr->exps ) {
				Vec y( n );
				double largest = 0.0;
				for ( size_t c = 0; c < n; c++ )
					y[c] = x.c0[c], largest = std::max( largest, x.c0[c] );
				auto observe = [&]( const Vec& s, double ) {
					double v = 0.0;
					for ( size_t c = 0; c < n; c++ )
						v += pr->weights[c] * s[c];
					f[at++] = v;
				};
				const double dt0 = x.times.back() * 1e-6;
				odeint::integrate_times(
				    odeint::make_dense_output( rtol * largest, rtol, odeint::rosenbrock4<double>() ),
				    std::make_pair( MassAction{ &pr->steps, k.data() },
				                    MassActionJacobian{ &pr->steps, k.data() } ),
				    y, x.times.begin(), x.times.end(), dt0, observe );
			}
		} catch ( const std::exception& ) {
			return 0;
		}
		if ( at != (size_t)pr->points ) return 0;
		for ( size_t i = 0; i < at; i++ )
			if ( !std::isfinite( f[i] ) ) return 0;
		return 1;
	}
};

// Residuals data minus model over all points; the Jacobian by forward
// differences in ln k, reusing the simulation of the point itself when the
// solver has just evaluated it.
class PeerCost : public ceres::CostFunction {
  public:
	PeerCost( const PeerModel& model, double step ) : model_( model ), step_( step ) {
		set_num_residuals( model.pr->points );
		mutable_parameter_block_sizes()->push_back( model.pr->nk() );
		for ( const Experiment& x : model.pr->exps )
			data_.insert( data_.end(), x.data.begin(), x.data.end() );
		f_.resize( data_.size() );
		fh_.resize( data_.size() );
	}
	bool Evaluate( double const* const* parameters, double* residuals, double** jacobians ) const override {
		const double* q = parameters[0];
		const int nk = model_.pr->nk(), N = (int)data_.size();
		const bool known = lastQ_.size() == (size_t)nk && std::equal( lastQ_.begin(), lastQ_.end(), q );
		if ( !known ) {
			if ( !model_.eval( q, f_.data() ) ) {
				lastQ_.clear();
				return false;
			}
			lastQ_.assign( q, q + nk );
		}
		for ( int i = 0; i < N; i++ )
			residuals[i] = data_[i] - f_[i];
		if ( jacobians && jacobians[0] ) {
			std::vector<double> qh( q, q + nk );
			for ( int j = 0; j < nk; j++ ) {
				qh[j] = q[j] + step_;
				if ( !model_.eval( qh.data(), fh_.data() ) ) return false;
				qh[j] = q[j];
				for ( int i = 0; i < N; i++ )
					jacobians[0][(size_t)i * nk + j] = -( fh_[i] - f_[i] ) / step_;
			}
		}
		return true;
	}

  private:
	const PeerModel& model_;
	double step_;
	std::vector<double> data_;
	mutable std::vector<double> f_, fh_, lastQ_;
};

struct Outcome {
	std::vector<double> k; // final rate constants
	double chi2 = 0.0;     // as the stack reports it
	long sims = 0;
	int iterations = 0;
	int jacobians = 0;
	int ok = 0;
	std::string stop;    // the solver's reason to stop
	int refinements = 0; // ours: refinement passes after the first
};

// One peer fit from the rate constants start. With tight set, the tolerances
// of the reference fits.
Outcome runPeer( const Problem& pr, const std::vector<double>& start, bool tight = false ) {
	PeerModel model{ &pr, tight ? kTruthTolerance : kFitTolerance };
	std::vector<double> q( pr.nk() );
	for ( int j = 0; j < pr.nk(); j++ )
		q[j] = std::log( start[j] );
	ceres::Problem problem;
	problem.AddResidualBlock( new PeerCost( model, std::sqrt( model.rtol ) ), nullptr, q.data() );
	for ( int j = 0; j < pr.nk(); j++ ) {
		problem.SetParameterLowerBound( q.data(), j, kLowerLnK );
		problem.SetParameterUpperBound( q.data(), j, kUpperLnK );
	}
	ceres::Solver::Options options;
	options.minimizer_type = ceres::TRUST_REGION;
	options.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
	options.linear_solver_type = ceres::DENSE_QR;
	options.max_num_iterations = 500;
	options.num_threads = 1;
	options.logging_type = ceres::SILENT;
	options.minimizer_progress_to_stdout = false;
	if ( tight ) {
		options.function_tolerance = 1e-15;
		options.gradient_tolerance = 1e-15;
		options.parameter_tolerance = 1e-12;
	}
	ceres::Solver::Summary summary;
	ceres::Solve( options, &problem, &summary );
	Outcome o;
	o.ok = summary.IsSolutionUsable();
	o.chi2 = 2.0 * summary.final_cost;
	o.sims = model.simulations;
	o.iterations = summary.num_successful_steps + summary.num_unsuccessful_steps;
	o.jacobians = summary.num_jacobian_evaluations;
	o.stop = ceres::TerminationTypeToString( summary.termination_type );
	o.k.resize( pr.nk() );
	for ( int j = 0; j < pr.nk(); j++ )
		o.k[j] = std::exp( q[j] );
	return o;
}

// Chi-square of rate constants k at the tight tolerance.
double chi2At( const Problem& pr, const std::vector<double>& k ) {
	PeerModel model{ &pr, kTruthTolerance };
	std::vector<double> q( pr.nk() ), f( pr.points );
	for ( int j = 0; j < pr.nk(); j++ )
		q[j] = std::log( k[j] );
	if ( !model.eval( q.data(), f.data() ) ) return NAN;
	double s = 0.0;
	size_t at = 0;
	for ( const Experiment& x : pr.exps )
		for ( double y : x.data ) {
			const double r = y - f[at++];
			s += r * r;
		}
	return s;
}

// The largest difference of our truth from the peer's at the tight
// tolerance, relative to the largest signal: a check of both integrations.
double truthDifference( const Problem& pr ) {
	PeerModel model{ &pr, 1e-12 };
	std::vector<double> q( pr.nk() ), f( pr.points );
	for ( int j = 0; j < pr.nk(); j++ )
		q[j] = std::log( pr.truth[j] );
	if ( !model.eval( q.data(), f.data() ) ) return NAN;
	double worst = 0.0, top = 0.0;
	size_t at = 0;
	for ( const Experiment& x : pr.exps )
		for ( double c : x.clean ) {
			worst = std::max( worst, std::fabs( c - f[at++] ) );
			top = std::max( top, std::fabs( c ) );
		}
	return worst / top;
}

// Standard errors of ln k at the rate constants k (Jacobian by central
// differences at the tight tolerance, residual variance chi2 / (N - n)).
std::vector<double> lnKErrors( const Problem& pr, const std::vector<double>& k ) {
	PeerModel model{ &pr, kTruthTolerance };
	const int nk = pr.nk(), N = pr.points;
	std::vector<double> q( nk ), fp( N ), fm( N );
	for ( int j = 0; j < nk; j++ )
		q[j] = std::log( k[j] );
	Eigen::MatrixXd J( N, nk );
	const double h = 1e-4;
	for ( int j = 0; j < nk; j++ ) {
		std::vector<double> qh = q;
		qh[j] = q[j] + h;
		model.eval( qh.data(), fp.data() );
		qh[j] = q[j] - h;
		model.eval( qh.data(), fm.data() );
		for ( int i = 0; i < N; i++ )
			J( i, j ) = ( fp[i] - fm[i] ) / ( 2 * h );
	}
	const double s2 = chi2At( pr, k ) / ( N - nk );
	const Eigen::MatrixXd cov = ( J.transpose() * J ).inverse() * s2;
	std::vector<double> se( nk );
	for ( int j = 0; j < nk; j++ )
		se[j] = std::sqrt( cov( j, j ) );
	return se;
}

// The best chi-square from several starts: the truth, the benchmark's start
// and six starts scattered by up to 3x either way (fixed seed), each fitted
// with tight tolerances.
void setBest( Problem& pr, unsigned seed ) {
	std::vector<std::vector<double>> starts = { pr.truth, pr.start };
	std::mt19937 gen( seed );
	std::uniform_real_distribution<double> spread( -std::log( 3.0 ), std::log( 3.0 ) );
	for ( int s = 0; s < 6; s++ ) {
		std::vector<double> k = pr.truth;
		for ( double& v : k )
			v *= std::exp( spread( gen ) );
		starts.push_back( k );
	}
	pr.best = INFINITY;
	for ( const auto& k : starts ) {
		const Outcome o = runPeer( pr, k, true );
		const double chi2 = o.ok ? chi2At( pr, o.k ) : NAN;
		if ( chi2 < pr.best ) pr.best = chi2, pr.bestK = o.k;
	}
}

// ------------------------------------------------------------------ ours

#if VEK_FIT_BENCH_OURS
// The bridge and the trace log write to the standard output at every fit;
// while our fit runs that goes to /dev/null, so the benchmark's own output
// stays readable (the writes are still made and timed).
struct QuietStdout {
	int saved;
	QuietStdout() {
		fflush( stdout );
		saved = dup( 1 );
		int null = open( "/dev/null", O_WRONLY );
		if ( null >= 0 ) dup2( null, 1 ), close( null );
	}
	~QuietStdout() {
		fflush( stdout );
		if ( saved >= 0 ) dup2( saved, 1 ), close( saved );
	}
};

// Our fit of the problem, prepared as the fit panel prepares one: the source
// system at the starting rate constants with the measured traces, simulated
// once, copied into the fit's own fit and Jacobian systems, the contexts and
// default parameters set up by the program (rate constants bounded and
// fitted as ln k, initial concentrations held fixed), then fit().
struct OurFit {
	const Problem* pr;
	ModelFit mf;

	explicit OurFit( const Problem& problem ) : pr( &problem ) {
		QuietStdout quiet;
		buildOurSystem( mf.src, problem, problem.start, 0.0 );
		for ( size_t i = 0; i < problem.exps.size(); i++ )
			mf.data( (int)i, 0, problem.exps[i].times, problem.exps[i].data );
		const int params = mf.prepare();
		assert( params > 0 && mf.fd.paramCount( -1, 1, 0 ) == problem.nk() );
		(void)params;
		for ( int j = 0; j < problem.nk(); j++ )
			assert( mf.param( problem.rateName[j].c_str() ).constraint == CT_BOUNDED );
	}
	// refine: the task's refinement of a model fit.
	Outcome run( int refine ) {
		FitData& fd = mf.fd;
		for ( int j = 0; j < pr->nk(); j++ )
			mf.param( pr->rateName[j].c_str() ).initialValue = pr->start[j];
		{
			QuietStdout quiet;
			fit( fd, 0, nullptr, refine );
		}
		Outcome o;
		o.refinements = fd.properties.getI( "refinements", 0 );
		o.iterations = fd.properties.getI( "fitReturnValue", -1 );
		o.ok = o.iterations >= 0 && !fd.properties.getI( "aborted", 0 );
		o.chi2 = fd.chi2;
		o.sims = fd.fnCallCount + (long)fd.jacCallCount * pr->nk();
		o.jacobians = fd.jacCallCount;
		o.stop = fd.properties.getS( "fitStopReason", "" );
		for ( int j = 0; j < pr->nk(); j++ )
			o.k.push_back( mf.param( pr->rateName[j].c_str() ).bestFitValue );
		return o;
	}
};
#endif

// ------------------------------------------------------------------ benchmark

struct Row {
	double oursMs = NAN, peerMs = NAN;
	Outcome ours, peer;
	double oursGap = NAN, peerGap = NAN;
	bool hasOurs = false;
};
std::map<std::string, Row>& table() {
	static std::map<std::string, Row> rows;
	return rows;
}
std::vector<std::unique_ptr<Problem>>& problems() {
	static std::vector<std::unique_ptr<Problem>> list;
	return list;
}

// fdScale: the finite-difference step of our fit's Jacobian for this run
// (0 keeps the program's default); refine: our fit refined as the task
// refines it.
void compare( benchmark::State& state, const Problem* pr, const std::string& rowName, double fdScale,
              int refine ) {
	typedef std::chrono::steady_clock Clock;
	double oursS = 0.0, peerS = 0.0;
	long runs = 0;
	Row r;
#if VEK_FIT_BENCH_OURS
	OurFit ours( *pr );
	r.hasOurs = true;
	const float defaultScale = Vek_fitFiniteDiffScale;
	if ( fdScale > 0 ) Vek_fitFiniteDiffScale = (float)fdScale;
#else
	(void)fdScale;
	(void)refine;
#endif
	for ( auto _ : state ) {
		const bool oursFirst = runs % 2 == 0;
		for ( int k = 0; k < 2; k++ ) {
			if ( ( k == 0 ) == oursFirst ) {
#if VEK_FIT_BENCH_OURS
				const auto t0 = Clock::now();
				r.ours = ours.run( refine );
				oursS += std::chrono::duration<double>( Clock::now() - t0 ).count();
#endif
			} else {
				const auto t0 = Clock::now();
				r.peer = runPeer( *pr, pr->start );
				peerS += std::chrono::duration<double>( Clock::now() - t0 ).count();
			}
		}
		runs++;
	}
#if VEK_FIT_BENCH_OURS
	Vek_fitFiniteDiffScale = defaultScale;
#endif
	r.peerMs = 1e3 * peerS / runs;
	r.peerGap = chi2At( *pr, r.peer.k ) / pr->best - 1.0;
	state.counters["peer_ms"] = r.peerMs;
	state.counters["peer_sims"] = r.peer.sims;
	state.counters["peer_iter"] = r.peer.iterations;
	state.counters["peer_chi2"] = r.peer.chi2;
	state.counters["peer_gap"] = r.peerGap;
	if ( r.hasOurs ) {
		r.oursMs = 1e3 * oursS / runs;
		r.oursGap = chi2At( *pr, r.ours.k ) / pr->best - 1.0;
		state.counters["ours_ms"] = r.oursMs;
		state.counters["ratio"] = r.oursMs / r.peerMs;
		state.counters["ours_sims"] = r.ours.sims;
		state.counters["ours_iter"] = r.ours.iterations;
		state.counters["ours_chi2"] = r.ours.chi2;
		state.counters["ours_gap"] = r.oursGap;
		state.counters["ours_refinements"] = r.ours.refinements;
	}
	table()[rowName] = r;
}

// The rows of each problem: their suffix, our Jacobian step (0: the
// default) and whether our fit is refined.
struct RowKind {
	const char* suffix;
	double fdScale;
	int refine;
};
const RowKind rowKinds[] = { { "", 0.0, 1 }, { "/onepass", 0.0, 0 }, { "/fdstep0.01/onepass", 0.01, 0 } };

void printK( const char* what, const std::vector<double>& k ) {
	printf( "  %-6s", what );
	for ( double v : k )
		printf( " %10.5g", v );
	printf( "\n" );
}

void printTable() {
	printf( "\n%-33s %-5s %9s %7s %6s %5s %5s %12s %10s %3s %3s  %s\n", "problem", "stack", "ms", "ratio",
	        "sims", "iter", "jac", "chi2", "gap", "ok", "ref", "stop" );
	for ( auto& p : problems() )
		for ( const RowKind& kind : rowKinds ) {
			const std::string rowName = p->name + kind.suffix;
			if ( !table().count( rowName ) ) continue;
			const Row& r = table()[rowName];
			auto line = [&]( const char* who, double ms, double ratio, const Outcome& o, double gap ) {
				printf( "%-33s %-5s %9.2f %7.2f %6ld %5d %5d %12.6g %10.2e %3d %3d  %s\n", rowName.c_str(),
				        who, ms, ratio, o.sims, o.iterations, o.jacobians, o.chi2, gap, o.ok, o.refinements,
				        o.stop.c_str() );
			};
			if ( r.hasOurs ) line( "ours", r.oursMs, r.oursMs / r.peerMs, r.ours, r.oursGap );
			line( "peer", r.peerMs, NAN, r.peer, r.peerGap );
			printf( "  best chi2 %.8g over %d points; truth: ours vs peer at 1e-12 differ by %.2e of the "
			        "signal\n",
			        p->best, p->points, p->truthErr );
			printK( "truth", p->truth );
			printK( "best", p->bestK );
			printK( "se ln", p->bestErr );
			printK( "start", p->start );
			if ( r.hasOurs ) printK( "ours", r.ours.k );
			printK( "peer", r.peer.k );
		}
	if ( !VEK_FIT_BENCH_OURS )
		printf( "(our fit is not built into this program: VEK_FIT_BENCH_OURS is 0)\n" );
}

void setup() {
#if VEK_FIT_BENCH_OURS
	resetFitSettings(); // the program's defaults, with box constraints and ln k on
	Vek_fitLevmarBox = 1;
	Vek_fitLevmarLn = 1;
#endif
	problems().emplace_back( new Problem( bimolecularPair() ) );
	problems().emplace_back( new Problem( enzyme() ) );
	unsigned seed = 19;
	for ( auto& p : problems() ) {
		makeData( *p, seed++ );
		p->truthErr = truthDifference( *p );
		setBest( *p, seed++ );
		p->bestErr = lnKErrors( *p, p->bestK );
	}
}

} // namespace

int main( int argc, char** argv ) {
	benchmark::Initialize( &argc, argv );
	if ( benchmark::ReportUnrecognizedArguments( argc, argv ) ) return 1;
	setup();
	for ( auto& p : problems() ) {
		const Problem* pr = p.get();
		// Each problem with the program's default Jacobian step (10 % of a
		// value), refined and in one pass, and in one pass with the finest
		// step its settings allow (1 %).
		for ( const RowKind& kind : rowKinds ) {
			const std::string rowName = pr->name + kind.suffix;
			const double fdScale = kind.fdScale;
			const int refine = kind.refine;
			benchmark::RegisterBenchmark( rowName.c_str(),
			                              [pr, rowName, fdScale, refine]( benchmark::State& s ) {
				                              compare( s, pr, rowName, fdScale, refine );
			                              } )
			    ->Unit( benchmark::kMillisecond )
			    ->UseRealTime();
		}
	}
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	printTable();
	return 0;
}
