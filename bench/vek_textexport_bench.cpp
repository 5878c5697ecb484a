// Benchmark of the simulation export: a series of ten experiments (a master
// and nine members) of A -> B -> C with four observables, each with 1,000
// measured points, exported as its family of text files (data, both
// residuals, the simulation at 201 points per step, the description); no
// figure. Times are seconds. No general-purpose native peer writes these
// files, so there is no ratio.
#include "_vek.h"
#include "kineticbase.h"
#include "vek_exp.h"
#include "vek_plotbridge.h"
#include "vek_textexport.h"
#include "vek_vars.h"

#include <benchmark/benchmark.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

struct Series {
	DravonSystem s;
	std::string folder;

	Series() {
		s.reactionsAddByFullText( "A = B\nB = C" );
		KineticExperiment* master = s.newExperiment();
		master->mixsteps[0].duration = 10.0;
		for ( const char* o : { "A", "B", "C", "A + 2 * B" } )
			master->observableInstructions.add( strdup( o ) );
		for ( int k = 0; k < 4; k++ )
			master->properties.putI( ( "obs" + std::to_string( k ) + "-plot" ).c_str(), 1 );
		for ( int m = 1; m < 10; m++ ) {
			KineticExperiment* member = s.copyExperiment( master, 1, 0 );
			member->slaveToExperimentId = master->id;
		}
		s.allocParameterInfo( nullptr );
		s.paramSetReactionRate( 0, 1.0 );
		s.paramSetReactionRate( 1, 0.1 );
		s.paramSetReactionRate( 2, 0.5 );
		s.paramSetReactionRate( 3, 0.0 );
		int a = s.reagentFindByName( "A" );
		for ( int i = 0; i < s.experiments.count; i++ ) {
			KineticExperiment* e = s.experiments.items[i];
			s.paramSetIC( i, a, 1.0 + 0.1 * i );
			e->ownsMeasured = 1;
			for ( int k = 0; k < 4; k++ ) {
				KineticTrace* t = new KineticTrace( 1, 1001 );
				for ( int p = 0; p < 1000; p++ ) {
					double x = 10.0 * p / 999, v = exp( -x ) * ( 1 + 0.1 * i ) + 0.001 * ( p % 7 );
					t->add( x, &v );
				}
				e->measured.add( t );
			}
		}
		{
			PMutexLock guard( s.simulationLock );
			s.compile();
		}
		char name[] = "/tmp/vek_textexport_benchXXXXXX";
		folder = mkdtemp( name ) ? name : "/tmp";
	}
	~Series() {
		for ( const char* ext : { ".data.txt", ".res.txt", ".resu.txt", ".txt", ".info.txt" } )
			unlink( ( folder + "/series" + ext ).c_str() );
		rmdir( folder.c_str() );
	}
};

void BM_SimulationExportTenMemberSeries( benchmark::State& state ) {
	static Series series;
	pythonInitialized = 1;
	pythonAvailable = 0; // text files only
	Vek_simExportN = 200;
	std::string path = series.folder + "/series.txt";
	for ( auto _ : state ) {
		int ok = exportDravonSimulation( series.s.experiments.items[0], path.c_str(), "" );
		benchmark::DoNotOptimize( ok );
		if ( !ok ) state.SkipWithError( "the export failed" );
	}
}
BENCHMARK( BM_SimulationExportTenMemberSeries )->Unit( benchmark::kSecond )->MinTime( 2.0 );

} // namespace

BENCHMARK_MAIN();
