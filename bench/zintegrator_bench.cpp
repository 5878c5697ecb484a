// Stiff integrator on Robertson's problem (A -> B at 0.04, B + B -> C + B at
// 3e7, B + C -> A + C at 1e4; A0 = 1) from 0 to 1e11, with output at 100
// log-spaced times from 1e-5 on, at two relative tolerances (each with two
// absolute ones). Reports steps,
// rejected trials and derivative / Jacobian calls per run.
#include "zintegrator.h"

#include <benchmark/benchmark.h>

#include <math.h>

namespace {

struct Calls {
	long f = 0; // derivative evaluations
	long j = 0; // Jacobian evaluations
};

int robertsonF( double, double* y, double* dydx, void* u ) {
	( (Calls*)u )->f++;
	double a = 0.04 * y[0], b = 1e4 * y[1] * y[2], c = 3e7 * y[1] * y[1];
	dydx[0] = -a + b;
	dydx[1] = a - b - c;
	dydx[2] = c;
	return 0;
}

int robertsonJ( double, double* y, double* dfdy, double* dfdx, void* u ) {
	( (Calls*)u )->j++;
	dfdy[0] = -0.04;
	dfdy[1] = 0.04;
	dfdy[2] = 0.0;
	dfdy[3] = 1e4 * y[2];
	dfdy[4] = -1e4 * y[2] - 6e7 * y[1];
	dfdy[5] = 6e7 * y[1];
	dfdy[6] = 1e4 * y[1];
	dfdy[7] = -1e4 * y[1];
	dfdy[8] = 0.0;
	dfdx[0] = dfdx[1] = dfdx[2] = 0.0;
	return 0;
}

void BM_RobertsonTo1e11( benchmark::State& state ) {
	const double rtol = pow( 10.0, -(double)state.range( 0 ) );
	const double atol = pow( 10.0, -(double)state.range( 1 ) ); // B falls below 1e-13 late in the run
	const int outputs = 100;
	double times[outputs];
	for ( int k = 0; k < outputs; k++ )
		times[k] = pow( 10.0, -5.0 + 16.0 * k / ( outputs - 1 ) );

	long steps = 0, rejected = 0;
	Calls calls;
	double massError = 0.0;
	for ( auto _ : state ) {
		calls = Calls();
		double y0[3] = { 1.0, 0.0, 0.0 };
		ZIntegratorRosenbrockStifflyStable integ( 3, y0, 0.0, 0.0, atol, rtol, 1e-8, 0, robertsonF,
		                                          robertsonJ, &calls );
		double t = 0.0;
		for ( int k = 0; k < outputs; k++ ) {
			if ( integ.step( times[k] - t ) != 0 ) state.SkipWithError( "integration failed" );
			t = times[k];
		}
		benchmark::DoNotOptimize( integ.y[0] );
		steps = integ.acceptedSteps;
		rejected = integ.rejectedSteps;
		massError = fabs( integ.y[0] + integ.y[1] + integ.y[2] - 1.0 );
	}
	state.counters["steps"] = (double)steps;
	state.counters["rejected"] = (double)rejected;
	state.counters["f_calls"] = (double)calls.f;
	state.counters["J_calls"] = (double)calls.j;
	state.counters["mass_err"] = massError;
}

} // namespace

// Arguments: -log10 of the relative and of the absolute tolerance.
BENCHMARK( BM_RobertsonTo1e11 )
    ->ArgNames( { "rtol", "atol" } )
    ->Args( { 6, 10 } )
    ->Args( { 6, 12 } )
    ->Args( { 8, 12 } )
    ->Args( { 8, 14 } )
    ->Unit( benchmark::kMicrosecond );

BENCHMARK_MAIN();
