// Tests of an experiment's measured data: the queries, synthetic data with
// their noise, the weighting profile, the fit context, the value range, and
// residuals and sums of squares against hand-computed values for every
// weighting type.
//
// Simulated traces are written by hand without derivatives, so the
// experiment reads them by linear interpolation and every expected value
// below is exact arithmetic on the points given.
#include "kineticbase.h"
#include "zrand.h"

#include <gtest/gtest.h>
#include <math.h>

#include <vector>

namespace {

// A trace of `rows` rows: one time point per entry of times, the values of
// row r given by f(r, t).
template <class F> void fillTrace( KineticTrace& trace, int rows, std::vector<double> times, F f ) {
	// Resets the trace before adding, so a second call on the same trace replaces its points
	// instead of appending; the empty refill in the one-point weighting test expects zero columns
	// afterwards.
	trace.init( rows, 16, 0, 0 );
	// One column holds every row's value at a single time; it is refilled and passed to add for
	// each time point.
	std::vector<double> col( (size_t)rows );
	for ( double t : times ) {
		for ( int r = 0; r < rows; r++ )
			col[(size_t)r] = f( r, t );
		trace.add( t, col.data() );
	}
}

KineticTrace* measuredTrace( std::vector<double> times, std::vector<double> values,
                             std::vector<double> sigmas = {} ) {
	// One row only: the measured trace of a single observable, returned on the heap for a test to
	// place in an experiment's measured list.
	KineticTrace* t = new KineticTrace( 1, 16 );
	for ( size_t i = 0; i < times.size(); i++ )
		t->add( times[i], &values[i], nullptr, sigmas.empty() ? nullptr : &sigmas[i] );
	return t;
}

std::vector<double> times( KineticTrace& t ) {
	return std::vector<double>( t.time, t.time + t.cols );
}
std::vector<double> values( KineticTrace& t ) {
	std::vector<double> v;
	// Data are stored column by column, so row 0 of column k sits at k * rows; in a two-row trace,
	// column 3 is at index 6.
	for ( int k = 0; k < t.cols; k++ )
		v.push_back( t.data[(size_t)k * t.rows] );
	return v;
}

void expectNear( std::vector<double> want, std::vector<double> got, double tol = 1e-12 ) {
	// ASSERT_EQ inside a helper returns only from the helper, so a size mismatch skips the element
	// checks while the calling test goes on.
	ASSERT_EQ( want.size(), got.size() );
	for ( size_t i = 0; i < want.size(); i++ )
		EXPECT_NEAR( want[i], got[i], tol ) << "at " << i;
}

// Mean and standard deviation.
void stats( const std::vector<double>& v, double& mean, double& sd ) {
	mean = 0.0;
	for ( double x : v )
		mean += x;
	mean /= v.size();
	double ss = 0.0;
	for ( double x : v )
		ss += ( x - mean ) * ( x - mean );
	// Sample deviation with the n - 1 divisor, so it needs at least two values.
	sd = sqrt( ss / ( v.size() - 1 ) );
}

// A system A = B with one experiment of two observables (A and B).
struct MeasuredFixture : ::testing::Test {
	KineticSystem s;
	KineticExperiment* e = nullptr;
	void SetUp() override {
		// Observables 0 and 1 then name A and B in that order; the list holds heap copies made by
		// strdup.
		ASSERT_EQ( 1, s.reactionsAddByFullText( "A = B" ) );
		e = s.newExperiment();
		e->observableInstructions.add( strdup( "A" ) );
		e->observableInstructions.add( strdup( "B" ) );
	}
	// The mixstep fakes build traces only for observables marked this way, and
	// observablesGetMinMax can restrict itself to them.
	void show( int obs ) { e->properties.putI( ( "obs" + std::to_string( obs ) + "-plot" ).c_str(), 1 ); }
};

} // namespace

// ---------------------------------------------------------------- measured traces

TEST_F( MeasuredFixture, QueriesSkipEmptySlotsAndTracesWithoutPoints ) {
	// With no traces there is no data, the sigma query holds vacuously and the duration is 0.
	EXPECT_EQ( 0, e->measuredHasAnyData() );
	EXPECT_EQ( 1, e->measuredDataHasSigma() ); // vacuously, with no traces
	EXPECT_EQ( 0.0, e->measuredDuration() );

	// Neither a null slot nor a trace with no points counts as data.
	e->measured.add( nullptr );
	e->measured.add( new KineticTrace( 1, 4 ) ); // no points, no sigma
	EXPECT_EQ( 0, e->measuredHasAnyData() );
	EXPECT_EQ( 1, e->measuredDataHasSigma() );

	e->measured.add( measuredTrace( { 0.5, 3.0 }, { 1, 2 }, { 0.1, 0.1 } ) );
	EXPECT_EQ( 1, e->measuredHasAnyData() );
	EXPECT_EQ( 1, e->measuredDataHasSigma() );
	// The duration is the latest time over all traces: 3.0 here, then 7.0 once the one-point trace
	// is added.
	EXPECT_EQ( 3.0, e->measuredDuration() );

	e->measured.add( measuredTrace( { 7.0 }, { 1 } ) );
	// One trace without sigmas makes the sigma query false for the whole experiment.
	EXPECT_EQ( 0, e->measuredDataHasSigma() );
	EXPECT_EQ( 7.0, e->measuredDuration() );

	e->measuredClear();
	EXPECT_EQ( 0, e->measured.count );
}

// ---------------------------------------------------------------- synthetic data

TEST_F( MeasuredFixture, FakeDataSampleAThousandPointsBeforeTheEnd ) {
	fillTrace( e->traceOC, 2, { 0.0, 1.0 }, []( int r, double t ) { return r == 0 ? 2.0 * t : 5.0; } );
	e->measuredCreateFake( 0, 0.0 );
	ASSERT_EQ( 2, e->measured.count );
	KineticTrace& a = *e->measured.items[0];
	// Samples are 0.001 apart from t = 0, so the last one is 0.999 and the end time itself is
	// never sampled.
	ASSERT_EQ( 1000, a.cols );
	EXPECT_EQ( 0.0, a.time[0] );
	EXPECT_EQ( 0.001, a.time[1] );
	EXPECT_LT( a.time[999], 1.0 );
	// With sigma 0 no sigma array is attached.
	EXPECT_EQ( nullptr, a.sigma );
	// Every 97th sample is checked against 2t, spreading the checks over the whole range.
	for ( int k = 0; k < a.cols; k += 97 )
		EXPECT_NEAR( 2.0 * a.time[k], a.data[k], 1e-12 );
	EXPECT_EQ( 5.0, e->measured.items[1]->data[500] );
}

// The noise of a fake is the generator's Gaussian stream scaled by sigma:
// after a fixed seed it is reproduced draw for draw, and its statistics are
// those of sigma.
TEST_F( MeasuredFixture, FakeNoiseFollowsTheSeededStream ) {
	fillTrace( e->traceOC, 2, { 0.0, 10.0 }, []( int, double ) { return 3.0; } );
	const double sigma = 0.25;
	// Seeding before the fake and again before the replay makes both read the same Gaussian
	// stream.
	zrandSeed( 12345 );
	e->measuredCreateFake( 0, sigma );

	zrandSeed( 12345 );
	std::vector<double> noise;
	// Draws are taken point by point, observable 0 then 1 at each point, so 1000 points use 2000
	// draws in that interleaved order.
	for ( int k = 0; k < 1000; k++ ) {
		for ( int i = 0; i < 2; i++ ) {
			double want = 3.0 + zrandGaussianF() * sigma;
			ASSERT_EQ( want, e->measured.items[i]->data[k] ) << k;
			noise.push_back( want - 3.0 );
		}
	}
	double mean, sd;
	stats( noise, mean, sd );
	// The mean must lie within four standard errors: 4 * 0.25 / sqrt(2000) is about 0.022.
	EXPECT_LT( fabs( mean ), 4.0 * sigma / sqrt( (double)noise.size() ) );
	EXPECT_NEAR( sigma, sd, 0.1 * sigma );
}

TEST_F( MeasuredFixture, FakeDataOfAnEquilibriumExperimentChangeNothing ) {
	// An equilibrium experiment gets no fakes, and its existing single trace stays as it is.
	e->equilibriumExperiment = 1;
	e->measured.add( measuredTrace( { 1 }, { 1 } ) );
	e->measuredCreateFake( 0, 0.1 );
	EXPECT_EQ( 1, e->measured.count );
}

TEST_F( MeasuredFixture, MixstepFakesCoverEachStepLessItsDilutionTime ) {
	e->newMixstep( nullptr, 1.0, 1.0 );
	e->mixstepDilutionTime = 0.01;
	fillTrace( e->traceOC, 2, { 0.0, 2.0 }, []( int r, double t ) { return r == 0 ? t : -t; } );
	// Each step's own trace, in the step's time.
	fillTrace( e->mixsteps[0].traceOC, 2, { 0.0, 1.0 }, []( int, double t ) { return t; } );
	fillTrace( e->mixsteps[1].traceOC, 2, { 0.0, 1.0 }, []( int, double t ) { return 1.0 + t; } );
	show( 0 );
	// Three points per step: step 0 spans [0, 1 - 0.01], giving 0, 0.495, 0.99, while the last
	// step keeps its full span, giving 1.0, 1.5, 2.0.
	e->measuredCreateFakeForMixsteps( 3, 0.0, 0.0, 0, nullptr, 0, 0.0, 0.0 );

	ASSERT_EQ( 1, e->measured.count ); // observable 1 is not shown: not even a slot
	KineticTrace& a = *e->measured.items[0];
	expectNear( { 0.0, 0.495, 0.99, 1.0, 1.5, 2.0 }, times( a ) );
	expectNear( { 0.0, 0.495, 0.99, 1.0, 1.5, 2.0 }, values( a ) ); // read from each step's trace
	ASSERT_NE( nullptr, a.sigma );
	// A sigma array is attached even for sigma 0, and its entries hold that sigma.
	EXPECT_EQ( 0.0, a.sigma[3] );
	char buf[64];
	// len carries the buffer size into getS.
	int len = sizeof( buf );
	// The source note records the sigma to three decimals and the total point count, 2 steps times
	// 3 points.
	EXPECT_STREQ( "Generated: (sigma 0.000, N=6)", a.properties.getS( "source", "", buf, &len ) );
}

TEST_F( MeasuredFixture, MixstepFakesLeaveHiddenObservablesUntouched ) {
	fillTrace( e->traceOC, 2, { 0.0, 1.0 }, []( int, double t ) { return t; } );
	KineticTrace* kept = measuredTrace( { 5.0 }, { 9.0 } );
	e->measured.add( nullptr );
	e->measured.add( kept );
	show( 0 );
	// Four points over [0, 1] fill the empty slot of A, while slot 1 for the hidden B keeps the
	// same trace and its single point.
	e->measuredCreateFakeForMixsteps( 4, 0.0, 0.0, 0, nullptr, 0, 0.0, 0.0 );
	ASSERT_NE( nullptr, e->measured.items[0] );
	EXPECT_EQ( 4, e->measured.items[0]->cols );
	EXPECT_EQ( kept, e->measured.items[1] );
	EXPECT_EQ( 1, kept->cols );
}

TEST_F( MeasuredFixture, MixstepFakesReplacePointsInsideTheirRangeOnly ) {
	fillTrace( e->traceOC, 2, { 0.0, 1.0 }, []( int, double t ) { return t; } );
	e->measured.add( measuredTrace( { 0.5, 3.0 }, { 7.0, 8.0 }, { 1.0, 1.0 } ) );
	show( 0 );
	// Two points over [0, 1] give times 0 and 1; the measured point at 0.5 lies inside that range
	// and is dropped, while the one at 3.0 lies outside and stays with its value 8.
	e->measuredCreateFakeForMixsteps( 2, 0.0, 0.0, 0, nullptr, 0, 0.0, 0.0 );
	expectNear( { 0.0, 1.0, 3.0 }, times( *e->measured.items[0] ) );
	expectNear( { 0.0, 1.0, 8.0 }, values( *e->measured.items[0] ) );
}

TEST_F( MeasuredFixture, LogarithmicFakesStartAtTheSmallerOfFirstTimeAndFloor ) {
	// With a first nonzero simulated time of 1e-4 the grid starts there; with 0.1 it starts at the
	// floor 1e-3.
	struct Case {
		double firstNonzero, wantStart;
	} cases[] = { { 1e-4, 1e-4 }, { 0.1, 1e-3 } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.firstNonzero );
		// Clearing first lets each case build slot 0 anew.
		e->measuredClear();
		fillTrace( e->traceOC, 2, { 0.0, c.firstNonzero, 1.0 }, []( int, double t ) { return t; } );
		show( 0 );
		// A fourth argument of 1 spaces points logarithmically, and the end moves by the start, to
		// start + 1.0.
		e->measuredCreateFakeForMixsteps( 3, 0.0, 0.0, 1, nullptr, 0, 0.0, 0.0 );
		KineticTrace& a = *e->measured.items[0];
		ASSERT_EQ( 3, a.cols );
		double first = c.wantStart, last = first + 1.0;
		EXPECT_NEAR( first, a.time[0], 1e-15 );
		// In the 1e-3 case the middle point is sqrt(1e-3 * 1.001), about 0.0316.
		EXPECT_NEAR( sqrt( first * last ), a.time[1], 1e-12 ); // the geometric middle
		EXPECT_NEAR( last, a.time[2], 1e-12 );
	}
}

TEST_F( MeasuredFixture, OnePointPerStepSitsAtTheStepStart ) {
	e->newMixstep( nullptr, 1.0, 2.0 );
	fillTrace( e->traceOC, 2, { 0.0, 3.0 }, []( int, double t ) { return t; } );
	show( 0 );
	// With one point per step and 0.25 as the third argument, step 0's point sits at 0.25 and step
	// 1's at its start, 1.0.
	e->measuredCreateFakeForMixsteps( 1, 0.0, 0.25, 0, nullptr, 0, 0.0, 0.0 );
	// Step 0 starts after the dead time; step 1 at its own start.
	expectNear( { 0.25, 1.0 }, times( *e->measured.items[0] ) );
}

TEST_F( MeasuredFixture, GivenTimesReplaceTheGrid ) {
	fillTrace( e->traceOC, 2, { 0.0, 1.0 }, []( int, double t ) { return 10.0 * t; } );
	show( 1 );
	double t1[] = { 0.1, 0.2, 0.7 };
	// Given times are indexed by observable; observable 0 has a null entry and is hidden, so slot
	// 0 stays null.
	double* given[] = { nullptr, t1 };
	e->measuredCreateFakeForMixsteps( 3, 0.0, 0.0, 0, given, 0, 0.0, 0.0 );
	ASSERT_EQ( 2, e->measured.count );
	EXPECT_EQ( nullptr, e->measured.items[0] );
	expectNear( { 0.1, 0.2, 0.7 }, times( *e->measured.items[1] ) );
	// The simulation is 10t, so the given times 0.1, 0.2 and 0.7 read 1, 2 and 7.
	expectNear( { 1.0, 2.0, 7.0 }, values( *e->measured.items[1] ) );
}

TEST_F( MeasuredFixture, DomainFakesUseStepTimesAndReadTheirStep ) {
	e->newMixstep( nullptr, 1.0, 2.0 );
	e->mixstepDomain = 1;
	fillTrace( e->traceOC, 2, { 0.0, 3.0 }, []( int, double t ) { return t * t; } );
	// Step traces in the step's own time: step 1 holds 100 + local time.
	fillTrace( e->mixsteps[0].traceOC, 2, { 0.0, 1.0 }, []( int, double ) { return -1.0; } );
	fillTrace( e->mixsteps[1].traceOC, 2, { 0.0, 2.0 }, []( int, double t ) { return 100.0 + t; } );
	show( 0 );
	e->measuredCreateFakeForMixsteps( 3, 0.0, 0.0, 0, nullptr, 0, 0.0, 0.0 );
	KineticTrace& a = *e->measured.items[0];
	expectNear( { 0.0, 1.0, 2.0 }, times( a ) );        // [t0, t0 + duration of step 1]
	// Step 1's trace holds 100 + local time, so local times 0, 1 and 2 read 100, 101 and 102; the
	// global t squared and step 0's -1 are never read.
	expectNear( { 100.0, 101.0, 102.0 }, values( a ) ); // simulated at step 1's start + t
}

TEST_F( MeasuredFixture, WithoutNoiseFakesEqualTheSimulation ) {
	// In each case the output must equal 1 + t at t = 0 to 4 exactly: sigma 0 under noise types 0
	// and 1, and sigma 0.3 under type 2.
	struct Case {
		double sigma;
		int noiseType;
	} cases[] = { { 0.0, 0 }, { 0.0, 1 }, { 0.3, 2 } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.noiseType );
		e->measuredClear();
		fillTrace( e->traceOC, 2, { 0.0, 4.0 }, []( int, double t ) { return 1.0 + t; } );
		show( 0 );
		// Type 1 with sigma 0 leaves the values exact, even with 2.0 and 1.0 given for the sine.
		e->measuredCreateFakeForMixsteps( 5, c.sigma, 0.0, 0, nullptr, c.noiseType, 2.0, 1.0 );
		KineticTrace& a = *e->measured.items[0];
		expectNear( { 1.0, 2.0, 3.0, 4.0, 5.0 }, values( a ) );
		// The sigma array records the requested sigma, 0.3 included.
		EXPECT_EQ( c.sigma, a.sigma[2] );
	}
}

// Each observable's noise is one of 20 fixed sequences, whatever the clock.
TEST_F( MeasuredFixture, MixstepFakeNoiseIsOneOfTwentySeededSequences ) {
	const int n = 4000;
	const double sigma = 0.5;
	fillTrace( e->traceOC, 2, { 0.0, 1.0 }, []( int, double ) { return 2.0; } );
	show( 0 );
	// No seed is set here, so the sequence used must not depend on the generator's earlier state.
	e->measuredCreateFakeForMixsteps( n, sigma, 0.0, 0, nullptr, 0, 0.0, 0.0 );
	std::vector<double> noise;
	for ( double v : values( *e->measured.items[0] ) )
		noise.push_back( v - 2.0 );

	int matches = 0;
	for ( int j = 0; j < 20; j++ ) {
		// The candidate seeds run 1969, 1982, and so on up to 2216.
		zrandSeed( 1969 + 13 * j );
		int same = 1;
		// The comparison stops at the first draw that differs.
		for ( int k = 0; k < n && same; k++ )
			same = noise[(size_t)k] == zrandGaussianF() * sigma;
		matches += same;
	}
	// Exactly one of the 20 seeds reproduces every point.
	EXPECT_EQ( 1, matches );
	double mean, sd;
	stats( noise, mean, sd );
	// The tolerance is 4 * 0.5 / sqrt(4000), about 0.032, and the deviation must lie within 5% of
	// sigma.
	EXPECT_LT( fabs( mean ), 4.0 * sigma / sqrt( (double)n ) );
	EXPECT_NEAR( sigma, sd, 0.05 * sigma );
}

TEST_F( MeasuredFixture, SinusoidalNoiseHasTheGivenAmplitude ) {
	const int n = 400;
	fillTrace( e->traceOC, 2, { 0.0, 1.0 }, []( int, double ) { return 0.0; } );
	show( 0 );
	// A vanishing Gaussian part leaves the sine: amplitude 3, two cycles.
	e->measuredCreateFakeForMixsteps( n, 1e-12, 0.0, 0, nullptr, 1, 2.0, 3.0 );
	std::vector<double> v = values( *e->measured.items[0] );
	double top = 0.0;
	for ( double x : v )
		top = fmax( top, fabs( x ) );
	// The largest magnitude must reach the amplitude 3 to within 1e-3.
	EXPECT_NEAR( 3.0, top, 1e-3 );
	// Two cycles: the value repeats after half the points.
	for ( int k = 0; k < n / 2; k += 17 )
		EXPECT_NEAR( v[(size_t)k], v[(size_t)k + n / 2], 1e-9 );
}

// ---------------------------------------------------------------- weighting and fit context

TEST_F( MeasuredFixture, WeightingProfileFallsFromAmplitudePlusBaseline ) {
	fillTrace( e->traceOC, 2, { 1.0, 2.0, 3.0, 5.0 }, []( int, double ) { return 0.0; } );
	// Amplitude 2, decay 3 over the whole span, baseline 0.5; the span is 5 - 1 = 4, so the
	// exponent is 3(t - 1)/4: 0.75 at t = 2, 1.5 at t = 3 and 3.0 at t = 5.
	e->setWeightingProfileExp1( 2.0, 3.0, 0.5 );
	KineticTrace& w = e->weightingProfile;
	// The profile takes the simulated trace's time points.
	expectNear( { 1.0, 2.0, 3.0, 5.0 }, times( w ) );
	expectNear( { 2.5, 2.0 * exp( -0.75 ) + 0.5, 2.0 * exp( -1.5 ) + 0.5, 2.0 * exp( -3.0 ) + 0.5 },
	            values( w ) );
}

TEST_F( MeasuredFixture, WeightingProfileOfOnePointIsAmplitudePlusBaseline ) {
	fillTrace( e->traceOC, 2, { 4.0 }, []( int, double ) { return 0.0; } );
	e->setWeightingProfileExp1( 2.0, 3.0, 0.5 );
	// One point has no span to decay over, which leaves amplitude plus baseline.
	expectNear( { 2.5 }, values( e->weightingProfile ) );

	fillTrace( e->traceOC, 2, {}, []( int, double ) { return 0.0; } );
	e->setWeightingProfileExp1( 2.0, 3.0, 0.5 );
	EXPECT_EQ( 0, e->weightingProfile.cols );
	// An empty simulation leaves an empty profile with room for 1024 columns.
	EXPECT_EQ( 1024, e->weightingProfile.colCapacity );
}

TEST_F( MeasuredFixture, FitContextResetAndSeriesWideEnable ) {
	KineticExperiment* slave = s.addSeriesExperiment( 0, 0, 0, 0 );
	e->fitContext.nObservables = 2;
	e->fitContext.fitObservable[1] = 1;
	e->fitContext.fitObservable2[1] = 1;
	e->fitContext.nPoints[1] = 7;
	e->fitContext.tEnd = 3.0;
	e->fitContext.evalTrace[1] = new KineticTrace( 1, 4 );

	// Argument 0 clears the observable count, fit flags, point counts, end time and evaluation
	// traces but keeps fitObservable2; argument 1 clears that as well.
	e->resetFitContext( 0 );
	EXPECT_EQ( 0, e->fitContext.nObservables );
	EXPECT_EQ( 0, e->fitContext.fitObservable[1] );
	EXPECT_EQ( 1, e->fitContext.fitObservable2[1] );
	EXPECT_EQ( 0, e->fitContext.nPoints[1] );
	EXPECT_EQ( 0.0, e->fitContext.tEnd );
	EXPECT_EQ( nullptr, e->fitContext.evalTrace[1] );
	e->resetFitContext( 1 );
	EXPECT_EQ( 0, e->fitContext.fitObservable2[1] );

	// A second argument of 0 enables the observable on this experiment only.
	e->enableObservableFit( 1, 0 );
	EXPECT_EQ( 1, e->fitContext.fitObservable[1] );
	EXPECT_EQ( 0, slave->fitContext.fitObservable[1] );
	// A second argument of 1 also reaches the master, not just the slave that is called.
	slave->enableObservableFit( 0, 1 );
	EXPECT_EQ( 1, e->fitContext.fitObservable[0] );
	EXPECT_EQ( 1, slave->fitContext.fitObservable[0] );
}

// ---------------------------------------------------------------- value range

TEST_F( MeasuredFixture, ValueRangeCoversTheSeriesInsideTheWindow ) {
	double min = -1, max = -1;
	e->observablesGetMinMax( min, max, 1, 0, 0, 0, -1 );
	EXPECT_EQ( 0.0, min ); // nothing at all
	EXPECT_EQ( 0.0, max );

	// One step of duration 1: the point at t = 2 lies outside the window.
	fillTrace( e->traceOC, 2, { 0.0, 0.5, 1.0, 2.0 },
	           []( int r, double t ) { return r == 0 ? t : 10.0 - 20.0 * t; } );
	// Last argument -1 takes every observable, but only points inside the one-step window [0, 1]
	// count: row 1 spans 10 down to -10, and its -30 at t = 2 is left out.
	e->observablesGetMinMax( min, max, 0, 0, 0, 0, -1 );
	EXPECT_EQ( -10.0, min );
	EXPECT_EQ( 10.0, max );
	// Last argument 0 restricts the range to observable A, whose row 0 runs from 0 to 1.
	e->observablesGetMinMax( min, max, 0, 0, 0, 0, 0 );
	EXPECT_EQ( 0.0, min );
	EXPECT_EQ( 1.0, max );

	show( 0 );
	// A fourth argument of 1 counts shown observables only; after show(0) that is A.
	e->observablesGetMinMax( min, max, 0, 1, 0, 0, -1 );
	EXPECT_EQ( 0.0, min );
	EXPECT_EQ( 1.0, max );

	e->measured.add( measuredTrace( { 0.2, 5.0 }, { -3.0, 50.0 } ) );
	// A third argument of 1 adds measured points inside the window: -3 at 0.2 lowers the minimum,
	// and 50 at 5.0 lies outside.
	e->observablesGetMinMax( min, max, 1, 1, 0, 0, -1 );
	EXPECT_EQ( -3.0, min );
	EXPECT_EQ( 1.0, max );

	// A slave's traces widen the master's range.
	KineticExperiment* slave = s.addSeriesExperiment( 0, 0, 0, 0 );
	fillTrace( slave->traceOC, 2, { 0.0, 1.0 }, []( int, double ) { return 4.0; } );
	e->observablesGetMinMax( min, max, 1, 1, 0, 0, -1 );
	EXPECT_EQ( 4.0, max );
}

TEST_F( MeasuredFixture, ValueRangeOfADomainEndsBeforeTheDilution ) {
	e->newMixstep( nullptr, 1.0, 1.0 );
	e->newMixstep( nullptr, 1.0, 1.0 );
	// Three steps of length 1 with domain 1: step 1 spans [1, 2), and its window ends at 2.0 - 0.1
	// = 1.9, so only the point at 1.0 remains.
	e->mixstepDilutionTime = 0.1;
	e->mixstepDomain = 1;
	fillTrace( e->traceOC, 2, { 0.5, 1.0, 1.95, 2.0, 2.5 }, []( int, double t ) { return t; } );
	double min, max;
	e->observablesGetMinMax( min, max, 0, 0, 0, 0, 0 );
	EXPECT_EQ( 1.0, min );
	EXPECT_EQ( 1.0, max ); // 1.95 lies beyond 2.0 - 0.1
}

// ---------------------------------------------------------------- sums of squares

// Observable A simulated as y = t over [0, 10]; measured at t = 1, 2, 3 with
// values 2, 3, 5: residuals 1, 1, 2 and sigmas 0.5, 0, 2.
struct SSEFixture : MeasuredFixture {
	KineticTrace* m = nullptr;
	void SetUp() override {
		MeasuredFixture::SetUp();
		fillTrace( e->traceOC, 2, { 0.0, 10.0 }, []( int r, double t ) { return r == 0 ? t : 0.0; } );
		// Only observable A has a measured trace; B has no slot.
		m = measuredTrace( { 1, 2, 3 }, { 2, 3, 5 }, { 0.5, 0.0, 2.0 } );
		e->measured.add( m );
	}
};

TEST_F( SSEFixture, EachWeightingTypeDividesTheResidualsByItsScale ) {
	struct Case {
		const char* what;
		int requested;
		const char* key; // property set on the measured trace, or null
		double keyValue;
		int withSigma;
		int wantType;
		double wantScale;
		std::vector<double> residuals;
	} cases[] = {
	    { "None", 0, nullptr, 0, 1, 0, 1.0, { 1, 1, 2 } },
	    { "Sigma: a sigma of 0 takes its neighbours' mean 1.25", 1, nullptr, 0, 1, 1, 1.0, { 2, 0.8, 1 } },
	    { "Sigma without sigmas falls back", 1, nullptr, 0, 0, 0, 1.0, { 1, 1, 2 } },
	    { "SigmaAvg: of the usable sigmas", 2, nullptr, 0, 1, 2, 1.25, { 0.8, 0.8, 1.6 } },
	    { "SigmaAvg without sigmas falls back", 2, nullptr, 0, 0, 0, 1.0, { 1, 1, 2 } },
	    { "SigmaAvgExternal", 3, "sigmaAvgExternal", 0.5, 1, 3, 0.5, { 2, 2, 4 } },
	    { "SigmaAvgExternal missing falls back", 3, nullptr, 0, 1, 0, 1.0, { 1, 1, 2 } },
	    { "SigmaAvgAFit", 4, "sigmaAvgAFit", 0.5, 1, 4, 0.5, { 2, 2, 4 } },
	    { "SigmaAvgAFit of 0 falls back", 4, "sigmaAvgAFit", 0.0, 1, 0, 1.0, { 1, 1, 2 } },
	    { "SigmaAvgAFitFamily", 5, "sigmaAvgAFitFamily", 2.0, 1, 5, 2.0, { 0.5, 0.5, 1 } },
	    { "MaxData", 6, nullptr, 0, 1, 6, 5.0, { 0.2, 0.2, 0.4 } },
	    { "own type: sigma array", 7, nullptr, 0, 1, 1, 1.0, { 2, 0.8, 1 } },
	    { "own type: SigmaAvgAFit only", 7, "sigmaAvgAFit", 0.5, 0, 4, 0.5, { 2, 2, 4 } },
	    { "own type: SigmaAvgAFit of 0", 7, "sigmaAvgAFit", 0.0, 0, 0, 1.0, { 1, 1, 2 } },
	    { "own type: external before the fits", 7, "sigmaAvgExternal", 0.25, 0, 3, 0.25, { 4, 4, 8 } },
	    { "own type: none available", 7, nullptr, 0, 0, 0, 1.0, { 1, 1, 2 } },
	    { "own type: chosen by the trace", 7, "sigmaNormalizeTypeForFit", 6, 1, 6, 5.0, { 0.2, 0.2, 0.4 } },
	};
	// Sigma divides 1, 1, 2 by 0.5, 1.25, 2; SigmaAvg divides by 1.25, the mean of 0.5 and 2;
	// MaxData divides by the largest measured value, 5; type 7 takes the trace's
	// sigmaNormalizeTypeForFit even over a sigma array, otherwise a sigma array, otherwise a
	// nonzero scale property, and with nothing usable it ends at None.
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		// Properties are cleared each case so earlier keys do not leak in; the type key is stored
		// as an integer, the scales as doubles.
		m->properties.clear();
		if ( c.key && !strcmp( c.key, "sigmaNormalizeTypeForFit" ) )
			m->properties.putI( c.key, (int)c.keyValue );
		else if ( c.key )
			m->properties.putD( c.key, c.keyValue );
		// The sigma array is put back before any assertion, so a failing case cannot leave later
		// cases without sigmas.
		double* sigmas = m->sigma; // hidden for the cases without sigmas
		if ( !c.withSigma ) m->sigma = nullptr;
		ZTLVec<double> scales;
		e->computeSSEPerObservable( (normalizeType)c.requested, &scales );
		m->sigma = sigmas;

		// normalizeTypes holds one entry per observable, A and B.
		ASSERT_EQ( 2, e->normalizeTypes.count );
		EXPECT_EQ( c.wantType, e->normalizeTypes.items[0] );
		EXPECT_NEAR( c.wantScale, scales.items[0], 1e-12 );
		ASSERT_NE( nullptr, e->residualTraces.items[0] );
		expectNear( c.residuals, values( *e->residualTraces.items[0] ) );
		expectNear( { 1, 2, 3 }, times( *e->residualTraces.items[0] ) );
		double sse = 0.0;
		for ( double r : c.residuals )
			sse += r * r;
		EXPECT_NEAR( sse, e->ssePerObservable.items[0], 1e-12 );
		// B has no data and adds 0, so the experiment's sum equals A's: 6 for None.
		EXPECT_NEAR( sse, e->getExpSSE(), 1e-12 );
		EXPECT_FALSE( isnan( e->getExpSSE() ) );
	}
}

// The same measurement in units S = 1e-3, 1 and 1e3 (values, model and
// sigmas times S): sigmas of 0 and not a number take their neighbours'
// mean, so every weighted residual is the same number at every unit; a
// trace whose sigmas are all 0 is divided by nothing, as one without
// sigmas is.
TEST_F( SSEFixture, SigmasOfZeroWeighAlikeAtEveryUnit ) {
	for ( double S : { 1e-3, 1.0, 1e3 } ) {
		SCOPED_TRACE( S );
		// Values, model and sigmas all scale by S, so residuals divided by sigmas do not depend on
		// the unit.
		fillTrace( e->traceOC, 2, { 0.0, 10.0 }, [S]( int r, double t ) { return r == 0 ? S * t : 0.0; } );
		KineticTrace* k =
		    measuredTrace( { 1, 2, 3, 4 }, { 2 * S, 3 * S, 5 * S, 2 * S }, { 0.5 * S, 0.0, NAN, 2 * S } );
		// The previous trace is deleted before its slot is reused, and m is kept pointing at the
		// live trace.
		delete e->measured.items[0];
		e->measured.items[0] = m = k;
		e->computeSSEPerObservable( NT_Sigma, nullptr );
		// The 0 and NaN sigmas take 1.25S, the mean of 0.5S and 2S, giving S/0.5S = 2, S/1.25S =
		// 0.8, 2S/1.25S = 1.6 and -2S/2S = -1.
		expectNear( { 2, 0.8, 1.6, -1 }, values( *e->residualTraces.items[0] ) );
		for ( int i = 0; i < 4; i++ )
			k->sigma[i] = 0.0;
		e->computeSSEPerObservable( NT_Sigma, nullptr );
		// With every sigma 0 the residuals stay plain measured minus model: S, S, 2S, -2S.
		std::vector<double> plain = { S, S, 2 * S, -2 * S };
		expectNear( plain, values( *e->residualTraces.items[0] ) );
	}
}

TEST_F( SSEFixture, MaxDataOfNoPositiveValueFallsBackToNone ) {
	for ( int k = 0; k < m->cols; k++ )
		m->data[k] -= 10.0; // values -8, -7, -5; residuals -9, -9, -8
	ZTLVec<double> scales;
	e->computeSSEPerObservable( NT_MaxData, &scales );
	// With no positive maximum there is no scale, so the type falls back to None with scale 1.
	EXPECT_EQ( NT_None, e->normalizeTypes.items[0] );
	EXPECT_EQ( 1.0, scales.items[0] );
	// The residuals -9, -9 and -8 square to 81 + 81 + 64 = 226.
	EXPECT_NEAR( 81.0 + 81.0 + 64.0, e->ssePerObservable.items[0], 1e-12 );
}

TEST_F( SSEFixture, ObservablesWithoutDataGetNoTypeAndNoResiduals ) {
	// Observable B has no measured slot at all.
	e->computeSSEPerObservable( NT_None, nullptr );
	ASSERT_EQ( 2, e->ssePerObservable.count );
	EXPECT_EQ( NT_Invalid, e->normalizeTypes.items[1] );
	EXPECT_EQ( 0.0, e->ssePerObservable.items[1] );
	EXPECT_EQ( nullptr, e->residualTraces.items[1] );

	// A trace without points counts as no data too.
	e->measured.add( new KineticTrace( 1, 4 ) );
	e->computeSSEPerObservable( NT_None, nullptr );
	EXPECT_EQ( NT_Invalid, e->normalizeTypes.items[1] );
	// Only A contributes: 1 + 1 + 4 = 6.
	EXPECT_EQ( 6.0, e->getExpSSE() );
}

TEST_F( SSEFixture, SeveralStepsReadEachPointFromItsStep ) {
	e->newMixstep( nullptr, 1.0, 2.0 ); // step 0 spans [0, 1), step 1 [1, 3)
	fillTrace( e->mixsteps[0].traceOC, 2, { 0.0, 1.0 }, []( int, double ) { return 0.0; } );
	fillTrace( e->mixsteps[1].traceOC, 2, { 0.0, 2.0 }, []( int, double t ) { return 10.0 * t; } );
	// t = 1 and 2 and 3 fall in step 1 at local times 0, 1, 2 (3 is beyond the end: the last step).
	e->computeSSEPerObservable( NT_None, nullptr );
	// The model at local times 0, 1 and 2 is 0, 10 and 20, so the residuals are 2 - 0, 3 - 10 and
	// 5 - 20.
	expectNear( { 2.0, -7.0, -15.0 }, values( *e->residualTraces.items[0] ) );

	e->properties.putI( "isEquilibrium", 1 ); // reads the whole trace
	e->computeSSEPerObservable( NT_None, nullptr );
	// The global trace y = t gives back the fixture's residuals 1, 1 and 2.
	expectNear( { 1, 1, 2 }, values( *e->residualTraces.items[0] ) );
}

TEST_F( SSEFixture, SeriesSSEAddsTheMembers ) {
	KineticExperiment* s1 = s.addSeriesExperiment( 0, 0, 0, 0 );
	KineticExperiment* s2 = s.addSeriesExperiment( 0, 0, 0, 0 );
	// The members' sums are set by hand, not computed.
	s1->ssePerObservable.add( 1.5 );
	s2->ssePerObservable.add( 2.0 );
	s2->ssePerObservable.add( 0.25 );
	e->computeSSEPerObservable( NT_None, nullptr );
	EXPECT_EQ( 6.0, e->getExpSSE() );
	// The master's 6 plus 1.5, 2.0 and 0.25 gives 9.75, and the same series total comes back when
	// asked from member s2.
	EXPECT_EQ( 9.75, e->getSeriesSSE() );
	EXPECT_EQ( 9.75, s2->getSeriesSSE() );
}
