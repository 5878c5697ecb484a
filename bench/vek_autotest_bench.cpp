// The automatic test end to end: the program itself started with "-t" on
// the fit benchmarks' enzyme project (E + S = ES = EP = E + P, eight
// masters of a substrate series, 200 noisy points each, the six rate
// constants started 3x off, the initial concentrations held; see
// enzymeproblem.h), saved as a user would have it, without ChiScape
// ("-skipcs"): start-up, opening the project, the global fit and its
// report, then the fit and report of each of the eight masters, and the
// shutdown. Wall seconds per whole run, under a virtual X server when no
// display is set.
//
// No general-purpose peer runs a whole program of this kind; the fits
// inside it are measured beside Ceres Solver in fit_bench and
// ui_modelfit_bench.
#include "../tests/autotestproject.h"
#include "../tests/fitproject.h"
#include "enzymeproblem.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace {

// The project file, saved once into a temporary folder.
struct Saved {
	std::string folder, project;
	bool ok = false;
};

const Saved& saved() {
	static Saved* s = nullptr;
	if ( s ) return *s;
	s = new Saved;
	fitbench::QuietStdout quiet;
	fitbench::Problem pr = fitbench::enzyme();
	fitbench::makeData( pr, 20 );
	char tmpl[] = "/tmp/vekautotestbenchXXXXXX";
	if ( !mkdtemp( tmpl ) ) return *s;
	s->folder = tmpl;
	s->project = s->folder + "/enzyme.mec";
	FitProject::reset();
	FitProject::mechanism( pr.mechanism.c_str() );
	std::vector<KineticExperiment*> exps;
	for ( const fitbench::Experiment& x : pr.exps )
		exps.push_back( autotestrun::master( pr.observable.c_str(), x.times.back() ) );
	FitProject::table();
	for ( int r = 0; r < pr.nk(); r++ )
		kSystem.paramSetReactionRate( r, pr.start[r] );
	bool ok = true;
	for ( size_t i = 0; i < pr.exps.size(); i++ ) {
		const fitbench::Experiment& x = pr.exps[i];
		int count = 0;
		KineticParameterInfo* ic = kSystem.paramGet( PI_INIT_COND, &count, (int)i, 0 );
		for ( int j = 0; j < count; j++ ) {
			ic[j].value = 0.0;
			ic[j].fitFlag = 0;
		}
		for ( size_t c = 0; c < pr.species.size(); c++ )
			ic[kSystem.reagentFindByName( pr.species[c].c_str() )].value = x.c0[c];
		double top = 0;
		for ( double v : x.clean )
			top = std::max( top, std::fabs( v ) );
		size_t k = 0;
		ok = ok && autotestrun::attachData( exps[i], (int)x.times.size(), x.times.back(), 0.01 * top,
		                                    [&]( double ) { return x.data[k++]; } ) == 1;
	}
	FitProject::simulate();
	s->ok = ok && modelSave( s->project.c_str() ) == 1;
	FitProject::reset();
	projectData.clear();
	return *s;
}

void BM_AutotestEnzymeWithoutChiScape( benchmark::State& state ) {
	const Saved& s = saved();
	if ( !s.ok ) {
		state.SkipWithError( "the enzyme project could not be saved" );
		return;
	}
	std::string home = s.folder + "/home", out = s.folder + "/out";
	mkdir( home.c_str(), 0755 );
	mkdir( out.c_str(), 0755 );
	const char* display = getenv( "DISPLAY" );
	std::string command = std::string( "HOME='" ) + home + "' timeout 900 " +
	                      ( display && *display ? "" : "xvfb-run -a " ) +
	                      "'" VEK_PROGRAM "' -t '-f=" + s.project + "' '-o=" + out +
	                      "' -c=levmar_gsl -skipcs -timeout=800 > '" + s.folder + "/run.log' 2>&1";
	double total = 0;
	for ( auto _ : state ) {
		system( ( "rm -f '" + out + "'/*.out" ).c_str() );
		auto t0 = std::chrono::steady_clock::now();
		int rc = system( command.c_str() );
		double seconds = std::chrono::duration<double>( std::chrono::steady_clock::now() - t0 ).count();
		state.SetIterationTime( seconds );
		total += seconds;
		if ( !WIFEXITED( rc ) || WEXITSTATUS( rc ) != 0 ) {
			state.SkipWithError( "the automatic test did not end with status 0 (see run.log)" );
			return;
		}
	}
	struct stat st;
	int reports = 0;
	for ( int i = 1; i <= 8; i++ )
		reports += stat( ( out + "/enzyme_" + std::to_string( i ) + ".out" ).c_str(), &st ) == 0;
	reports += stat( ( out + "/enzyme_global.out" ).c_str(), &st ) == 0;
	state.counters["reports"] = reports;
	state.counters["seconds"] = total / (double)state.iterations();
}
BENCHMARK( BM_AutotestEnzymeWithoutChiScape )->UseManualTime()->Iterations( 2 )->Unit( benchmark::kSecond );

} // namespace

int main( int argc, char** argv ) {
	benchmark::Initialize( &argc, argv );
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	const Saved& s = saved();
	if ( !s.folder.empty() ) system( ( "rm -rf '" + s.folder + "'" ).c_str() );
	return 0;
}
