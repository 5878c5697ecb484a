// Saving and opening a large project file: 200 experiments of A + B = C,
// each observing A against a repository trace of 5,000 points (one million
// repository points in all), a global fit and a ChiScape analysis with a
// boundary set and a 20 x 20 grid. Throughput in MB/s of the file written
// and read (the load includes rebuilding every experiment's measured trace
// from the repository).
#include "../tests/chiscapefixture.h"
#include "_vek.h"
#include "_vek_project.h"
#include "vek_chiscape_data.h"
#include "zmsg.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

const int kExperiments = 200, kPoints = 5000;

std::string benchFolder() {
	static std::string dir;
	if ( dir.empty() ) {
		char tmpl[] = "/tmp/vekprojbenchXXXXXX";
		if ( !mkdtemp( tmpl ) ) abort();
		dir = std::string( tmpl ) + "/";
	}
	return dir;
}

void drainQueue() {
	while ( ZHashTable* m = zMsgDequeue() )
		delete m;
}

void buildLargeProject() {
	modelClear( 1 );
	lastModelFit.clear();
	{
		PMutexLock guard( kSystem.simulationLock );
		kSystem.reactionsAddByFullText( "A + B = C" );
		for ( int i = 0; i < kExperiments; i++ ) {
			KineticExperiment* e = kSystem.newExperiment();
			e->observableInstructions.add( strdup( "A" ) );
			e->mixsteps[0].duration = 10.0;
		}
		kSystem.allocParameterInfo( nullptr );
		kSystem.compile();
		for ( int i = 0; i < kExperiments; i++ ) {
			DravonExperiment* e = static_cast<DravonExperiment*>( kSystem.experiments.items[i] );
			KineticTrace* t = new KineticTrace( 1, kPoints );
			for ( int k = 0; k < kPoints; k++ ) {
				double v = exp( -0.001 * k ) + 0.01 * i;
				t->add( 10.0 * k / ( kPoints - 1 ), &v );
			}
			projectData.add( t );
			e->mixstepDataRefsSet( t, 0, 0, nullptr );
			e->measuredCreateFromMixstepDataRefs( &projectData, 1 );
		}
	}
	globalFit.fitFuncType = FT_MODEL;
	globalFit.addParameter( "k+1", 2.5, PI_REACTION_RATE, CT_POSITIVE )->fitIndex = 0;
	globalFit.addParameter( "k-1", 0.5, PI_REACTION_RATE, CT_POSITIVE )->fitIndex = 1;
	chiscapeBase( gChiScapeData );
	chiscapeBoundarySet( gChiScapeData, "k+1", { { 1, 9 }, { 2, 5 }, { 4, 5.8 } } );
	chiscapeGrid( gChiScapeData, "k+1", "k-1", 20, 1, 3, 2, 4, []( int r, int c ) { return 5.0 + r + c; } );
	drainQueue();
}

long long fileSize( const std::string& path ) {
	struct stat st;
	return stat( path.c_str(), &st ) == 0 ? (long long)st.st_size : 0;
}

void BM_SaveLargeProject( benchmark::State& state ) {
	buildLargeProject();
	std::string path = benchFolder() + "large.mec";
	for ( auto _ : state ) {
		if ( !modelSave( path.c_str() ) ) state.SkipWithError( "save failed" );
	}
	state.SetBytesProcessed( state.iterations() * fileSize( path ) );
	state.counters["MB"] = (double)fileSize( path ) / 1e6;
	drainQueue();
}
BENCHMARK( BM_SaveLargeProject )->Unit( benchmark::kMillisecond )->UseRealTime();

void BM_LoadLargeProject( benchmark::State& state ) {
	buildLargeProject();
	std::string path = benchFolder() + "large.mec";
	if ( !modelSave( path.c_str() ) ) state.SkipWithError( "save failed" );
	for ( auto _ : state ) {
		if ( !modelLoad( path.c_str() ) ) state.SkipWithError( "load failed" );
		drainQueue();
	}
	state.SetBytesProcessed( state.iterations() * fileSize( path ) );
	state.counters["MB"] = (double)fileSize( path ) / 1e6;
	unlink( path.c_str() );
}
BENCHMARK( BM_LoadLargeProject )->Unit( benchmark::kMillisecond )->UseRealTime();

} // namespace

BENCHMARK_MAIN();
