// Values of a simulation at requested times, two ways, on four problems:
//
//   "read": the adaptive simulation as the program runs it (the integrator's
//   own steps stored with their derivatives, the smooth pieces fitted) and a
//   smooth read at every requested time (KineticTrace::getElemSLERP through
//   KineticExperiment::getTraceOCSLERP), as exports, plots and residuals
//   read it;
//   "step": the integrator stepping to every requested time instead (the
//   sampled simulation), and the stored point read there.
//
// Requested: 201 times evenly over the experiment. Problems:
//   "assoc1e9", "assoc1e6": A + B = C (k+ 10, k- 1), A 1 and B 1e9 or 1e6,
//   two time units, observed as C (the association is over within 1e-10 or
//   1e-7; the closed form is the truth);
//   "series": E + S = ES, ES = E + P (10, 1, 5, 0), E 0.1, S 4, five time
//   units, observed as ES and P (the truth: the same simulation at the
//   tolerance 1e-13);
//   "network20": one step of the 20-species network of the simulation
//   benchmark, three observables (truth as for the series).
// The time per iteration is one simulation and its 201 reads per
// observable. Counters: readErr, the largest error of a value at a
// requested time; pointErr, that at the integrator's own stored points (of
// the adaptive run: how accurate its points are); points, the points
// stored. Further rows time the fit of the pieces alone (fit/pieces, and
// fit/cubic for the cubic pieces that the tuning variable Vek_simSmoothing3
// selects) and 1000 reads alone on the stored run.
#include "../tests/simsystem.h"
#include "../tests/stiffassociation.h"
#include "../tests/testfiles.h"
#include "kineticbase.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>

namespace {

const int kRequested = 201;

// A + B = C from A 1, B b0: the amount of C, with the smaller root taken as
// c / (k1 r2) so that it keeps its digits when b0 is large.
double associationC( double b0, double t ) {
	const double k1 = 10.0, k2 = 1.0, a0 = 1.0;
	double b = -( k1 * ( a0 + b0 ) + k2 ), c = k1 * a0 * b0;
	double r2 = ( -b + sqrt( b * b - 4.0 * k1 * c ) ) / ( 2.0 * k1 ), r1 = c / ( k1 * r2 );
	double K = r1 / r2, E = exp( k1 * ( r1 - r2 ) * t );
	return ( r1 - r2 * K * E ) / ( 1.0 - K * E );
}

struct Problem {
	SimSystem m;
	int ok = 0;
	std::function<double( int, double )> truth; // observable, time
	std::unique_ptr<SimSystem> reference;       // the tolerance 1e-13, when no closed form
};

int buildSeries( SimSystem& m, double tolerance ) {
	if ( !m.build( "E + S = ES\nES = E + P" ) ) return 0;
	m.e().mixsteps[0].duration = 5.0;
	m.e().observableInstructions.add( strdup( "ES" ) );
	m.e().observableInstructions.add( strdup( "P" ) );
	if ( tolerance > 0.0 ) m.e().properties.putD( "integratorErrorTolerance", tolerance );
	m.rebuild();
	const double k[4] = { 10.0, 1.0, 5.0, 0.0 };
	for ( int r = 0; r < 4; r++ )
		m.rate( r, k[r] );
	m.ic( 0, 0, "E", 0.1 );
	m.ic( 0, 0, "S", 4.0 );
	m.compile();
	return 1;
}

int buildNetwork( SimSystem& m, double tolerance ) {
	std::string text = testReadFile( VEK_TEST_DATA_DIR "/kinetic_network20.txt" );
	if ( text.empty() || !m.build( text.c_str() ) ) return 0;
	for ( const char* o : { "X1", "X3+X6", "X9" } )
		m.e().observableInstructions.add( strdup( o ) );
	if ( tolerance > 0.0 ) m.e().properties.putD( "integratorErrorTolerance", tolerance );
	m.rebuild();
	for ( int i = 0; i < m.s.reactionCount(); i++ )
		m.rate( i, i % 2 ? 0.5 + 0.1 * ( i % 7 ) : 5.0 + ( i % 5 ) );
	for ( const char* name : { "X1", "X2", "X3", "X4", "X5" } )
		m.ic( 0, 0, name, 1.0 );
	m.compile();
	return 1;
}

// The problem named, with its truth.
void build( Problem& p, const std::string& name ) {
	if ( name == "assoc1e9" || name == "assoc1e6" ) {
		double b0 = name == "assoc1e9" ? 1e9 : 1e6;
		buildStiffAssociation( p.m, b0 );
		p.truth = [b0]( int, double t ) { return associationC( b0, t ); };
		p.ok = 1;
		return;
	}
	p.reference.reset( new SimSystem );
	int built = name == "series" ? buildSeries( p.m, 0.0 ) && buildSeries( *p.reference, 1e-13 )
	                             : buildNetwork( p.m, 0.0 ) && buildNetwork( *p.reference, 1e-13 );
	if ( !built ) return;
	p.reference->simulate( 1, -1 );
	SimSystem* ref = p.reference.get();
	p.truth = [ref]( int obs, double t ) { return ref->e().getTraceOCSLERP( t, obs, 0 ); };
	p.ok = 1;
}

// The problem named, with its truth, simulated once by the adaptive run;
// false (and the benchmark skipped) when it cannot be built.
bool setUp( Problem& p, const std::string& name, benchmark::State& state ) {
	build( p, name );
	if ( !p.ok ) {
		state.SkipWithError( "the problem cannot be built" );
		return false;
	}
	p.m.simulate( 1, -1 );
	return true;
}

double requestedTime( KineticExperiment& e, int q ) {
	return e.simulationDuration() * q / ( kRequested - 1 );
}

// Largest error at the stored points of the run in hand.
double pointError( Problem& p ) {
	KineticTrace& oc = p.m.e().traceOC;
	double worst = 0.0;
	for ( int j = 0; j < oc.cols; j++ )
		for ( int r = 0; r < oc.rows; r++ )
			worst = fmax( worst, fabs( oc.getColPtr( j )[r] - p.truth( r, oc.time[j] ) ) );
	return worst;
}

void BM_RequestedTimes( benchmark::State& state, std::string name, int step ) {
	Problem p;
	if ( !setUp( p, name, state ) ) return;
	KineticExperiment& e = p.m.e();
	const double pointErr = pointError( p );
	const int rows = e.traceOC.rows;
	std::vector<double> values( (size_t)kRequested * rows );
	for ( auto _ : state ) {
		p.m.simulate( 1, step ? kRequested : -1 );
		for ( int q = 0; q < kRequested; q++ )
			for ( int r = 0; r < rows; r++ )
				values[(size_t)q * rows + r] =
				    step ? e.traceOC.getColPtr( q )[r] : e.getTraceOCSLERP( requestedTime( e, q ), r, 0 );
		benchmark::DoNotOptimize( values.data() );
	}
	double readErr = 0.0;
	for ( int q = 0; q < kRequested; q++ )
		for ( int r = 0; r < rows; r++ )
			readErr =
			    fmax( readErr, fabs( values[(size_t)q * rows + r] - p.truth( r, requestedTime( e, q ) ) ) );
	state.counters["readErr"] = readErr;
	state.counters["pointErr"] = pointErr;
	state.counters["points"] = e.traceOC.cols;
}

// The fit of the pieces of the adaptive run's traces (concentrations and
// observables), as a simulation fits them.
void BM_FitPieces( benchmark::State& state, std::string name, int cubic ) {
	Problem p;
	if ( !setUp( p, name, state ) ) return;
	KineticExperiment& e = p.m.e();
	TraceSmoothingScope smoothing( cubic );
	for ( auto _ : state ) {
		e.traceC.polyFit();
		e.traceOC.polyFit();
		benchmark::DoNotOptimize( e.traceOC.polyMat.items );
	}
	state.counters["points"] = e.traceOC.cols;
}

// 1000 reads in time order of every observable of the adaptive run.
void BM_Reads( benchmark::State& state, std::string name ) {
	Problem p;
	if ( !setUp( p, name, state ) ) return;
	KineticExperiment& e = p.m.e();
	const double span = e.simulationDuration();
	for ( auto _ : state ) {
		double sum = 0.0;
		for ( int q = 0; q < 1000; q++ )
			for ( int r = 0; r < e.traceOC.rows; r++ )
				sum += e.getTraceOCSLERP( span * q / 1000.0, r, 0 );
		benchmark::DoNotOptimize( sum );
	}
	state.SetItemsProcessed( state.iterations() * 1000 * e.traceOC.rows );
}

const char* const kProblems[] = { "assoc1e9", "assoc1e6", "series", "network20" };

int registerAll() {
	for ( const char* name : kProblems ) {
		for ( int step = 0; step < 2; step++ )
			benchmark::RegisterBenchmark( ( std::string( name ) + ( step ? "/step" : "/read" ) ).c_str(),
			                              BM_RequestedTimes, std::string( name ), step )
			    ->Unit( benchmark::kMicrosecond );
		benchmark::RegisterBenchmark( ( std::string( name ) + "/fit/pieces" ).c_str(), BM_FitPieces,
		                              std::string( name ), 0 )
		    ->Unit( benchmark::kMicrosecond );
		benchmark::RegisterBenchmark( ( std::string( name ) + "/fit/cubic" ).c_str(), BM_FitPieces,
		                              std::string( name ), 1 )
		    ->Unit( benchmark::kMicrosecond );
		benchmark::RegisterBenchmark( ( std::string( name ) + "/reads1000" ).c_str(), BM_Reads,
		                              std::string( name ) )
		    ->Unit( benchmark::kMicrosecond );
	}
	return 0;
}
[[maybe_unused]] const int registered = registerAll();

} // namespace

BENCHMARK_MAIN();
