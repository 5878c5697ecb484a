// The fit benchmarks' problems: two mechanisms with their experiments, the
// truth simulated by our engine and noisy data, and our system of a problem.
//
//   "A+B=C=D": A + B = C = D, four rate constants; four experiments of a
//   concentration series (A0 = 1; B0 = 0.5, 1, 2, 4), 201 points each on
//   0-15 s, signal C + 0.6 D; starting values off by factors 3 to 6.
//   "E+S=ES=EP=E+P": E + S = ES = EP = E + P, six rate constants; eight
//   experiments (E0 = 1 uM; S0 = 2, 5, 10, 20, 40, 60, 80, 100 uM), 200
//   points each on 0-2 s, signal ES + EP; starting values off by 3x.
// The data are the truth simulated by our engine at the tolerance 1e-12 with
// Gaussian noise of 1 % of the largest signal of each experiment added (a
// fixed seed).
#ifndef VEK_BENCH_ENZYMEPROBLEM_H
#define VEK_BENCH_ENZYMEPROBLEM_H

#include "../tests/simsystem.h"
#include "kineticbase.h"

#include <assert.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace fitbench {

const double kLowerLnK = std::log( 1e-15 ), kUpperLnK = std::log( 1e15 ); // the program's default box
constexpr double kFitTolerance = 1e-7;    // our integrator's default tolerance, used by both stacks
constexpr double kTruthTolerance = 1e-10; // the peer's reference fits and chi-square comparisons
constexpr double kDataTolerance = 1e-12;  // our simulation of the truth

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
inline std::vector<double> grid( double end, int n ) {
	std::vector<double> t( n );
	for ( int k = 0; k < n; k++ )
		t[k] = end * k / ( n - 1 );
	return t;
}

// Rate constants: A + B -> C and back, C -> D and back. The concentration
// series separates association from dissociation, the weight 0.6 of D makes
// the slow isomerisation visible; every constant moves the signal.
inline Problem bimolecularPair() {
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
inline Problem enzyme() {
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
inline void buildOurSystem( SimSystem& m, const Problem& pr, const std::vector<double>& k,
                            double tolerance ) {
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
inline void makeData( Problem& pr, unsigned seed ) {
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

// The bridge and the trace log write to the standard output at every fit;
// while our fit runs that goes to /dev/null, so a benchmark's own output
// stays readable (the writes are still made and timed).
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

} // namespace fitbench

#endif
