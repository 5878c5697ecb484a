// What the integrator benches share: the peer's view of our compiled rate
// code (Boost.Odeint's rosenbrock4 over uBLAS vectors) and the stiff problems
// both run, ours and the peer's.
#ifndef VEK_BENCH_INTEGRATORPEER_H
#define VEK_BENCH_INTEGRATORPEER_H

#include "../tests/testfiles.h"
#include "kineticbase_vm.h"

// uBLAS checks every LU solve against a product in its debug mode, which both
// slows the peer and fails on stiff matrices; odeint is meant to run without.
#define BOOST_UBLAS_NDEBUG
#include <boost/numeric/odeint.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace integratorpeer {

namespace odeint = boost::numeric::odeint;
typedef boost::numeric::ublas::vector<double> Vec;
typedef boost::numeric::ublas::matrix<double> Mat;

// The rate code's derivative and Jacobian for the peer.
struct PeerRhs {
	KineticVMCodeD* vmd;
	void operator()( const Vec& x, Vec& dxdt, double ) const { vmd->execute_D( &x[0], &dxdt[0] ); }
};
struct PeerJac {
	KineticVMCodeD* vmd;
	std::vector<double>* work;
	void operator()( const Vec& x, Mat& J, const double&, Vec& dfdt ) const {
		const int n = (int)x.size();
		vmd->execute_dD_dC( &x[0], work->data() );
		for ( int i = 0; i < n; i++ ) {
			for ( int j = 0; j < n; j++ )
				J( i, j ) = ( *work )[(size_t)j * n + i];
			dfdt[i] = 0.0;
		}
	}
};

// ---------------------------------------------------------------- the problems

// Robertson's problem to 1e11 (from A = 1), 100 output times log-spaced from 1e-5.
const char* const kRobertson = "A = B\nB + B = C + B\nB + C = A + C";
inline std::vector<double> robertsonRates() {
	return { 0.04, 0.0, 3e7, 0.0, 1e4, 0.0 };
}
inline std::vector<double> robertsonTimes() {
	std::vector<double> times;
	for ( int k = 0; k < 100; k++ )
		times.push_back( k == 99 ? 1e11 : std::pow( 10.0, -5.0 + 16.0 * k / 99.0 ) );
	return times;
}

// The enzyme mechanism E + S = ES = EP = E + P.
const char* const kEnzyme = "E + S = ES\nES = EP\nEP = E + P";
inline std::vector<double> enzymeRates() {
	return { 1e7, 100.0, 300.0, 30.0, 200.0, 1e5 };
}

// The 30-species chain of tests/data/kinetic_chain30.txt and its rates.
inline std::string chainMechanism() {
	return testReadFile( VEK_TEST_DATA_DIR "/kinetic_chain30.txt" );
}
inline std::vector<double> chainRates() {
	std::vector<double> rates;
	for ( int k = 0; k < 29; k++ )
		rates.push_back( 1.0 + 0.1 * k ), rates.push_back( 0.2 );
	return rates;
}

// count output times evenly from 0 to end.
inline std::vector<double> evenTimes( double end, int count ) {
	std::vector<double> times;
	for ( int k = 0; k < count; k++ )
		times.push_back( end * k / ( count - 1 ) );
	return times;
}

} // namespace integratorpeer

#endif
