// The peer of the fit benchmarks: Ceres Solver (Levenberg-Marquardt, dense
// QR, its default tolerances, one thread) on a cost function that integrates
// the same mass-action rate equations as our engine, typed here by hand with
// their analytic Jacobian, with Boost.Odeint's rosenbrock4 (controlled
// stepper with dense output, rtol 1e-7 and atol 1e-7 times the largest
// initial concentration, as ours), differentiating by forward differences in
// ln k with the step sqrt(1e-7); and the reference chi-squares of a problem
// from several tightly converged starts. Programs that include this link
// Ceres.
#ifndef VEK_BENCH_FITPEER_H
#define VEK_BENCH_FITPEER_H

#include "enzymeproblem.h"

#include <Eigen/Dense>
#include <ceres/ceres.h>
// uBLAS checks every LU solve against a product in its debug mode, which both
// slows the peer and fails on stiff matrices; odeint is meant to run without.
#define BOOST_UBLAS_NDEBUG
#include <boost/numeric/odeint.hpp>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace fitbench {

namespace odeint = boost::numeric::odeint;
typedef boost::numeric::ublas::vector<double> Vec;
typedef boost::numeric::ublas::matrix<double> Mat;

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
inline Outcome runPeer( const Problem& pr, const std::vector<double>& start, bool tight = false ) {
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
inline double truthDifference( const Problem& pr ) {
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
inline std::vector<double> lnKErrors( const Problem& pr, const std::vector<double>& k ) {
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
inline void setBest( Problem& pr, unsigned seed ) {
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

} // namespace fitbench

#endif
