// Tests of the synthetic-data generators: the settings text; concentration
// data of a five-member series with two plotted observables (names, the
// collection, the bindings); points on the simulation without noise; the
// engine's seeded noise reproduced from its seed and its spread matching
// sigma; spectral data reproducible under a seed, its noise spread, its
// noise-free values against the species spectra times the simulated
// amplitudes, its records, its time range and its component source.
#include "expcontent.h"
#include "kineticbase_util.h"
#include "vek_data.h"
#include "vek_exp.h"
#include "vek_gendata.h"
#include "zrand.h"

#include <math.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

EXPCONTENT_TEST_GLOBALS()

namespace {

// Fixture over the shared experiment system: pd receives every trace and collection the generators
// make, and options receives the ids that generateSpectralData records for its SVD amplitudes and
// data trace.
struct GenData : ExpContent {
	ProjectData pd;
	ZHashTable options;
	// Casts without a check, so it relies on exp(i) being a DravonExperiment; the mixstep-binding
	// and spectral calls need that type.
	static DravonExperiment* dexp( int i ) { return static_cast<DravonExperiment*>( exp( i ) ); }
	// A -> B with A = 1 at the start, observables A and B (both plotted
	// unless said), series values when given, simulated.
	static void model( std::vector<double> series = {}, int plotted = 2, double duration = 2.0 ) {
		build( "A = B" );
		{
			// Observables, the first mixstep's duration and the extra series members all change
			// the experiment list, so they are made under the simulation lock.
			PMutexLock lock( kSystem.simulationLock );
			exp( 0 )->observableInstructions.add( strdup( "A" ) );
			exp( 0 )->observableInstructions.add( strdup( "B" ) );
			// The duration sets the time span; with the default 2.0, linearly spaced points end at
			// t = 2.
			exp( 0 )->mixsteps[0].duration = duration;
			// Starts at 1 because experiment 0 is the first member, so a series of 5 adds four
			// experiments and gives the five the tests assert; an empty or one-value series adds
			// none.
			for ( size_t j = 1; j < series.size(); j++ )
				kSystem.addSeriesExperiment( 0, kSystem.reagentFindByName( "A" ), 0, 0 );
		}
		renameExperiments( kSystem );
		compileAll();
		// Sets obs0-plot and obs1-plot to 1; plotted = 1 leaves B unplotted, so the generator
		// makes one trace per experiment instead of two.
		for ( int k = 0; k < plotted; k++ )
			exp( 0 )->properties.putI( ZTmpStr( "obs%d-plot", k ), 1 );
		// The initial condition and the series values are set after compileAll and before the
		// final compile; the series loop assumes the experiments added above exist for every
		// index.
		kSystem.paramSetIC( 0, kSystem.reagentFindByName( "A" ), 1.0 );
		for ( size_t j = 0; j < series.size(); j++ )
			exp( (int)j )->getSeriesParameterInfo()->value = series[j];
		// The lock stays held through compile and simulate until the function returns.
		PMutexLock lock( kSystem.simulationLock );
		kSystem.compile();
		kSystem.simulate( 1, -1 );
	}
	// The simulated observable k of experiment e at time t, as the data sample it.
	static double sim( int e, double t, int k ) {
		// The tests compare generated points to this value with exact equality, so the generator
		// must sample traceOC the same way at the same times.
		PMutexLock lock( exp( e )->tracesLock );
		return exp( e )->traceOC.getElemSLERP( t, k );
	}
	static GenDataRequest request( int n, double sigma, double wavelength = 0 ) {
		GenDataRequest r;
		r.n = n;
		r.sigma = sigma;
		r.wavelength = wavelength;
		// when fills the "Generated: now" and "GenSpectra: now" optime texts the tests expect;
		// wavelength 0 means no wavelength key and no W in the source.
		r.when = "now";
		return r;
	}
	// Looks the id up only in pd, so it does not serve the separate ProjectData objects of the
	// spectral tests.
	KineticTrace* traceOf( TraceCollection* c, int j ) { return pd.getTraceFromId( c->traceIds.items[j] ); }
	// Mean and sample standard deviation.
	static void stats( const std::vector<double>& v, double& mean, double& sd ) {
		mean = 0;
		for ( double x : v )
			mean += x;
		mean /= (double)v.size();
		double ss = 0;
		for ( double x : v )
			ss += ( x - mean ) * ( x - mean );
		// Divides by N - 1, so at least two values are needed; for {1, 2, 3} the mean is 2, ss is
		// 2 and sd is 1.
		sd = sqrt( ss / (double)( v.size() - 1 ) );
	}
	// The spread of values drawn with standard deviation sigma: the mean
	// within five standard errors of 0, the sample deviation within five
	// standard errors (sigma / sqrt(2 (N - 1))) of sigma.
	static void expectSpread( const std::vector<double>& v, double sigma ) {
		double mean = 0, sd = 0;
		stats( v, mean, sd );
		double n = (double)v.size();
		// For n = 2000 and sigma = 0.01 the mean bound is about 0.00112 and the deviation bound
		// about 0.00079.
		EXPECT_LT( fabs( mean ), 5 * sigma / sqrt( n ) );
		EXPECT_LT( fabs( sd - sigma ), 5 * sigma / sqrt( 2 * ( n - 1 ) ) );
	}
};

TEST_F( GenData, TheSettingsText ) {
	struct Case {
		int n;
		double sigma, deadTime, wavelength;
		const char* text;
	} cases[] = {
	    { 100, 0.001, 0, 0, "N 100, Sigma 0.001, Deadtime 0" },
	    { 50, 0.0123456, 0.5, 430, "N 50, Sigma 0.0123, Deadtime 0.5, W430" },
	    { 10, 2e-7, 1234.5, 612.34, "N 10, Sigma 2e-07, Deadtime 1230, W612" },
	};
	// Sigma and dead time keep three significant figures (0.0123456 gives 0.0123, 1234.5 gives
	// 1230), the wavelength is rounded to an integer (612.34 gives W612), and a wavelength of 0
	// leaves out the W field.
	for ( const Case& c : cases )
		EXPECT_EQ( c.text, genDataSettingsText( c.n, c.sigma, c.deadTime, c.wavelength ) );
}

TEST_F( GenData, AFiveMemberSeriesGivesTenTracesNamedByConcentration ) {
	model( { 1, 2, 3, 4, 5 } );
	ASSERT_EQ( 5, kSystem.experiments.count );
	// Five members times two plotted observables give ten traces, ordered by member and then by
	// observable, so trace j belongs to member j / 2.
	int id = generateConcentrationData( pd, *exp( 0 ), request( 20, 0.001, 430 ) );
	TraceCollection* c = pd.getTraceCollectionFromId( id );
	ASSERT_NE( nullptr, c );
	ASSERT_EQ( 10, c->traceIds.count );
	EXPECT_EQ( 1, c->properties.getI( "concSeries", 0 ) );
	EXPECT_EQ( kineticTableText( exp( 0 )->properties, "name", "" ) + " (generated)",
	           kineticTableText( c->properties, "name", "" ) );
	EXPECT_EQ( "N 20, Sigma 0.001, Deadtime 0, W430", kineticTableText( c->properties, "source", "" ) );
	EXPECT_EQ( 430, c->properties.getD( "wavelength", 0 ) );
	const char* names[] = { "1", "1", "2", "2", "3", "3", "4", "4", "5", "5" };
	for ( int j = 0; j < 10; j++ ) {
		KineticTrace* t = traceOf( c, j );
		EXPECT_EQ( names[j], kineticTableText( t->properties, "name", "" ) ) << j;
		EXPECT_EQ( j / 2 + 1, t->properties.getD( "concentration", 0 ) ) << j;
		EXPECT_EQ( "Generated: now", kineticTableText( t->properties, "optime", "" ) ) << j;
		EXPECT_EQ( 430, t->properties.getD( "wavelength", 0 ) ) << j;
		EXPECT_EQ( 20, t->cols ) << j;
	}
	for ( int m = 0; m < 5; m++ ) {
		EXPECT_EQ( 1, exp( m )->properties.getI( "hasObservableData", 0 ) ) << m;
		// Both binding indices are filled here; in the next test index 1 stays empty when B is
		// unplotted.
		EXPECT_TRUE( dexp( m )->mixstepDataRefsNonEmpty( 0 ) ) << m;
		EXPECT_TRUE( dexp( m )->mixstepDataRefsNonEmpty( 1 ) ) << m;
		// The measured list was rebuilt from the bindings.
		ASSERT_GE( exp( m )->measured.count, 2 ) << m;
		EXPECT_EQ( 20, exp( m )->measured.items[1]->cols ) << m;
	}
}

TEST_F( GenData, OneExperimentNamesByObservableAndLeavesOutTheUnplottedOne ) {
	model( {}, 1 );
	int id = generateConcentrationData( pd, *exp( 0 ), request( 10, 0.0 ) );
	TraceCollection* c = pd.getTraceCollectionFromId( id );
	ASSERT_EQ( 1, c->traceIds.count );
	// The default of 1 shows that the key is written as 0 rather than left out.
	EXPECT_EQ( 0, c->properties.getI( "concSeries", 1 ) );
	KineticTrace* t = traceOf( c, 0 );
	// With no series the name comes from the observable's default title, not a concentration.
	EXPECT_EQ( "S1", kineticTableText( t->properties, "name", "" ) );
	// Wavelength 0: written nowhere, and no "W" in the source.
	EXPECT_FALSE( t->properties.has( "wavelength" ) );
	EXPECT_FALSE( c->properties.has( "wavelength" ) );
	EXPECT_EQ( "N 10, Sigma 0, Deadtime 0", kineticTableText( t->properties, "source", "" ) );
	EXPECT_FALSE( dexp( 0 )->mixstepDataRefsNonEmpty( 1 ) );
}

TEST_F( GenData, AnExperimentNotSimulatedYetGetsNoData ) {
	model( { 1, 2 } );
	{
		PMutexLock lock( exp( 1 )->tracesLock );
		// Only member 1 loses its simulation, yet the whole series is refused: -1 is returned and
		// nothing is added to pd or marked on experiment 0.
		exp( 1 )->traceOC.clear();
	}
	EXPECT_EQ( -1, generateConcentrationData( pd, *exp( 0 ), request( 10, 0.01 ) ) );
	EXPECT_EQ( 0, pd.traces.count );
	EXPECT_EQ( 0, pd.collections.count );
	EXPECT_FALSE( exp( 0 )->properties.has( "hasObservableData" ) );
}

TEST_F( GenData, WithoutNoiseThePointsLieOnTheSimulation ) {
	struct Case {
		int logSpacing;
		double deadTime;
	} cases[] = { { 0, 0 }, { 0, 0.25 }, { 1, 0 } };
	for ( const Case& k : cases ) {
		// Labels the cases 0, 0.25 and 10.
		SCOPED_TRACE( k.logSpacing * 10 + k.deadTime );
		// Each case starts from an empty repository and a rebuilt, resimulated model.
		pd.clear();
		model();
		GenDataRequest r = request( 50, 0.0 );
		r.logSpacing = k.logSpacing;
		r.deadTime = k.deadTime;
		TraceCollection* c = pd.getTraceCollectionFromId( generateConcentrationData( pd, *exp( 0 ), r ) );
		ASSERT_EQ( 2, c->traceIds.count );
		for ( int obs = 0; obs < 2; obs++ ) {
			KineticTrace* t = traceOf( c, obs );
			ASSERT_EQ( 50, t->cols );
			// Linear spacing starts exactly at the dead time; the logarithmic first point is only
			// required to lie within 0.01 of it.
			EXPECT_NEAR( k.deadTime, t->time[0], k.logSpacing ? 1e-2 : 1e-12 );
			// Linear spacing ends at the end; logarithmic spacing spans the
			// step's length from its first point.
			EXPECT_NEAR( ( k.logSpacing ? t->time[0] : 0.0 ) + 2.0, t->time[49], 1e-9 );
			for ( int j = 0; j < t->cols; j++ ) {
				// Zero sigma must give exactly the simulated values, and each point's stored sigma
				// must be 0 as well.
				EXPECT_EQ( sim( 0, t->time[j], obs ), t->data[j] ) << obs << " " << j;
				EXPECT_EQ( 0.0, t->sigma[j] );
			}
		}
	}
}

TEST_F( GenData, TheNoiseIsASeededSequenceWhoseSpreadIsSigma ) {
	model( {}, 1 );
	const int n = 2000;
	const double sigma = 0.01;
	TraceCollection* c =
	    pd.getTraceCollectionFromId( generateConcentrationData( pd, *exp( 0 ), request( n, sigma ) ) );
	KineticTrace* t = traceOf( c, 0 );
	ASSERT_EQ( n, t->cols );
	std::vector<double> noise( n );
	for ( int j = 0; j < n; j++ ) {
		// The simulation is subtracted at each point's own time, which leaves only the added
		// noise.
		noise[j] = t->data[j] - sim( 0, t->time[j], 0 );
		EXPECT_EQ( sigma, t->sigma[j] );
	}
	// The engine reseeds its generator with one of its fixed seeds before
	// each trace: the noise is that seed's Gaussian sequence times sigma.
	int matches = 0;
	for ( int k = 0; k < 20; k++ ) {
		zrandSeed( 1969 + 13 * k );
		int same = 1;
		// Stops at the first mismatch; a seed counts only if all n values match to within 1e-12.
		for ( int j = 0; j < n && same; j++ )
			same = fabs( noise[j] - zrandGaussianF() * sigma ) < 1e-12;
		matches += same;
	}
	// Exactly one seed must reproduce the noise, so a sequence that matches several seeds or none
	// fails.
	EXPECT_EQ( 1, matches );
	expectSpread( noise, sigma );
}

TEST_F( GenData, SpectralDataAreReproducibleUnderASeedAndTheirNoiseIsSigma ) {
	model();
	const int n = 20, W = 351;
	const double sigma = 0.01;
	// The generator is seeded just before each call, and opts is a fresh table each time so one
	// run cannot affect the next.
	auto generate = [&]( ProjectData& into, double s, unsigned seed, GenSpectraResult& res ) {
		zrandSeed( seed );
		ZHashTable opts;
		ASSERT_EQ( 1, generateSpectralData( into, opts, *dexp( 0 ), n, s, 0.0, 0, "", "now", &res ) );
	};
	// Separate repositories keep the ids of the three runs apart.
	ProjectData a, b, clean;
	GenSpectraResult ra, rb, rc;
	generate( a, sigma, 4242, ra );
	generate( b, sigma, 4242, rb );
	generate( clean, 0.0, 99, rc );
	KineticTrace* ta = a.getTraceFromId( ra.dataTraceId );
	KineticTrace* tb = b.getTraceFromId( rb.dataTraceId );
	KineticTrace* tc = clean.getTraceFromId( rc.dataTraceId );
	ASSERT_TRUE( ta && tb && tc );
	// Requesting n times gives n + 1 rows, and the built-in spectra give 351 wavelength columns.
	ASSERT_EQ( n + 1, ta->rows );
	ASSERT_EQ( W, ta->cols );
	std::vector<double> noise;
	for ( int i = 0; i < ta->rows * ta->cols; i++ ) {
		// The same seed must give bitwise-identical values.
		EXPECT_EQ( ta->data[i], tb->data[i] ) << i;
		// The clean run has sigma 0, so the difference is the noise alone, whatever seed the clean
		// run used.
		noise.push_back( ta->data[i] - tc->data[i] );
	}
	expectSpread( noise, sigma );

	// Without noise each value is the species spectra weighted by the
	// simulated observables at that time.
	TraceCollection* species = clean.getTraceCollectionFromId( rc.speciesCollectionId );
	ASSERT_EQ( 2, species->traceIds.count );
	KineticTrace* s1 = clean.getTraceFromId( species->traceIds.items[0] );
	KineticTrace* s2 = clean.getTraceFromId( species->traceIds.items[1] );
	for ( int r : { 0, 7, n } )
		for ( int col : { 0, 100, W - 1 } ) {
			double t = tc->rowCoords[r];
			double want = sim( 0, t, 0 ) * s1->data[col] + sim( 0, t, 1 ) * s2->data[col];
			// Data are stored column by column: with 21 rows, row 7 of column 100 is at index
			// 2107.
			EXPECT_NEAR( want, tc->data[(size_t)col * tc->rows + r], 1e-12 ) << r << " " << col;
		}
}

TEST_F( GenData, SpectralDataRecords ) {
	model();
	GenSpectraResult res;
	// An empty folder selects the built-in spectra.
	ASSERT_EQ( 1, generateSpectralData( pd, options, *dexp( 0 ), 10, 0.002, 0.0, 0, "", "now", &res ) );
	// No folder: the built-in spectra.
	EXPECT_EQ( "Program Defaults", res.description );
	TraceCollection* species = pd.getTraceCollectionFromId( res.speciesCollectionId );
	ASSERT_NE( nullptr, species );
	EXPECT_EQ( 1, species->properties.getI( "speciesSpectra", 0 ) );
	EXPECT_EQ( 1, species->properties.getI( "vsWavelength", 0 ) );
	EXPECT_EQ( "GenSpectra: now", kineticTableText( species->properties, "optime", "" ) );
	EXPECT_EQ( "Components: Program Defaults", kineticTableText( species->properties, "source", "" ) );
	// Species traces are named comp1, comp2 and so on, each with a reference concentration of 1.
	for ( int i = 0; i < species->traceIds.count; i++ ) {
		KineticTrace* t = pd.getTraceFromId( species->traceIds.items[i] );
		EXPECT_EQ( "comp" + std::to_string( i + 1 ), kineticTableText( t->properties, "name", "" ) );
		EXPECT_EQ( 1.0, t->properties.getD( "refConcentration", 0 ) );
	}
	KineticTrace* data = pd.getTraceFromId( res.dataTraceId );
	EXPECT_EQ( "vsW", kineticTableText( data->properties, "name", "" ) );
	EXPECT_EQ( "Generated, Sigma=0.002", kineticTableText( data->properties, "source", "" ) );
	TraceCollection* dc = pd.getTraceCollectionFromId( res.dataCollectionId );
	ASSERT_EQ( 1, dc->traceIds.count );
	EXPECT_EQ( res.dataTraceId, dc->traceIds.items[0] );
	EXPECT_EQ( 3, dc->properties.getI( "dimensions", 0 ) );
	EXPECT_EQ( 1, dc->properties.getI( "plot", 0 ) );
	EXPECT_EQ( "Generated Absorb vs Wavelength", kineticTableText( dc->properties, "source", "" ) );
	ASSERT_NE( nullptr, pd.getTraceCollectionFromId( res.idU ) );
	ASSERT_NE( nullptr, pd.getTraceCollectionFromId( res.idVt ) );
	// options records the U collection as the SVD amplitudes and the data trace as the wavelength
	// data.
	EXPECT_EQ( res.idU, options.getI( "spectralAmplitudesSVD", -1 ) );
	EXPECT_EQ( res.dataTraceId, options.getI( "vsWavelenId", -1 ) );
}

TEST_F( GenData, SpectralTimeRangeAndComponentSource ) {
	char cwd[4096];
	ASSERT_NE( nullptr, getcwd( cwd, sizeof cwd ) );
	std::string folder = std::string( cwd ) + "/gauss";
	// An error from mkdir is ignored, so a folder left by an earlier run is reused; the two files
	// are rewritten each time.
	mkdir( folder.c_str(), 0700 );
	for ( const char* f : { "/S1.gauss", "/S2.gauss" } ) {
		FILE* out = fopen( ( folder + f ).c_str(), "w" );
		ASSERT_NE( nullptr, out );
		fputs( "rows,1\ncols,3\ntype,double\n450,20,1\n", out );
		fclose( out );
	}
	struct Case {
		int simulated;
		double deadTime;
		const char* folder;
		double first, last;      // the time range
		const char* description; // where the species spectra came from
	} cases[] = {
	    { 1, 0.0, "", 0.0, 2.0, "Program Defaults" },
	    { 1, 0.5, folder.c_str(), 0.5, 2.0, "Gaussian Definitions" },
	    { 0, 0.25, "", -0.75, 0.0, "Program Defaults" },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.deadTime );
		model();
		// Unlike concentration data, spectral generation still returns 1 without a simulation; the
		// cases fix the resulting time range.
		if ( !c.simulated ) {
			PMutexLock lock( exp( 0 )->tracesLock );
			exp( 0 )->traceOC.clear();
		}
		ProjectData into;
		GenSpectraResult res;
		ASSERT_EQ( 1, generateSpectralData( into, options, *dexp( 0 ), 10, 0.0, c.deadTime, 0, c.folder,
		                                    "now", &res ) );
		EXPECT_EQ( c.description, res.description );
		KineticTrace* t = into.getTraceFromId( res.dataTraceId );
		// Ten requested times give 11 rows, so rowCoords[10] is the last time.
		ASSERT_EQ( 11, t->rows );
		EXPECT_NEAR( c.first, t->rowCoords[0], 1e-12 );
		EXPECT_NEAR( c.last, t->rowCoords[10], 1e-12 );
	}
}

} // namespace
