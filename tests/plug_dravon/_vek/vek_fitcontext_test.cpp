// Fit contexts: windows as a table of cases (ends within 1e-9 of their
// time; mixing-step domains, the user's range), the same points in every
// unit of time, times read in single precision at the steps' ends, the
// monotonic check with its queued box, data that are missing, and the
// set-up over all experiments.
#include "vek_fitcontext.h"

#include "_vek.h"
#include "kineticbase.h"
#include "simsystem.h"
#include "zmsg.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <cmath>

#include <string>
#include <vector>

namespace {

// One experiment whose observable 0 is fitted against a measured trace of
// the given times; the simulated observable spans simTimes.
struct ContextFixture {
	SimSystem sim;
	ContextFixture( const std::vector<double>& dataTimes, const std::vector<double>& simTimes,
	                int mixsteps = 1, double stepDuration = 1.0 ) {
		EXPECT_EQ( 1, sim.build( "A = B", 1 ) );
		KineticExperiment& e = sim.e();
		e.mixsteps[0].duration = stepDuration;
		for ( int m = 1; m < mixsteps; m++ )
			sim.addMixstep( 0, 1.0, stepDuration );
		e.traceOC.init( 1, 16, 0, 0 );
		for ( double t : simTimes ) {
			double v = 0;
			e.traceOC.add( t, &v );
		}
		KineticTrace* d = new KineticTrace( 1, 16 );
		for ( size_t k = 0; k < dataTimes.size(); k++ ) {
			double v = 10.0 + k;
			d->add( dataTimes[k], &v );
		}
		e.measured.add( d );
		e.fitContext.fitObservable[0] = 1;
	}
	KineticExperiment& e() { return sim.e(); }
	int setup() { return e().fitContext.setupFitForExperiment( DT_EMPIRICAL, &e() ); }
	// A second experiment of `observables` simulated observables whose
	// observable 0 is fitted; with points > 0 it is measured at the times
	// 0 .. points-1 (the value the time), otherwise it has no data.
	KineticExperiment& addExperiment( int observables, int points ) {
		sim.s.newExperiment();
		KineticExperiment& x = sim.e( 1 );
		x.traceOC.init( observables, 4, 0, 0 );
		if ( points > 0 ) {
			KineticTrace* d = new KineticTrace( 1, 8 );
			for ( int k = 0; k < points; k++ ) {
				double v = k;
				d->add( k, &v );
			}
			x.measured.add( d );
		}
		x.fitContext.fitObservable[0] = 1;
		return x;
	}
	// A spectrum of 5 rows of 3 values (15 points) put in the repository as
	// experiment 0's "spectralData"; id is its repository id.
	KineticTrace* storeSpectrum( int& id ) {
		KineticTrace* spectrum = new KineticTrace( 3, 8 );
		double v[3] = { 1, 2, 3 };
		for ( int k = 0; k < 5; k++ )
			spectrum->add( 400 + k, v );
		id = projectData.add( spectrum );
		e().properties.putI( "spectralData", id );
		return spectrum;
	}
	// fd set for a model fit of the measured data of this system.
	void modelFit( FitData& fd ) {
		fd.fitFuncType = FT_MODEL;
		fd.dataToFit = DT_EMPIRICAL;
		fd.fitSystem = &sim.s;
	}
};

struct WindowCase {
	const char* what;
	std::vector<double> times;
	int mixsteps;
	double stepDuration;
	int domain;
	double begin, end; // user range; NAN: not set
	int first, count;
};

TEST( FitContextWindow, TableOfWindows ) {
	double N = NAN;
	WindowCase cases[] = {
	    { "user range, end point included", { 0, 1, 2, 3, 4 }, 1, 10, -1, 1, 3, 1, 3 },
	    { "start within 1e-9", { 0, 0.9999999999, 2, 3 }, 1, 10, -1, 1, N, 1, 3 },
	    { "end within 1e-9", { 0, 1, 2, 3.0000000001, 4 }, 1, 10, -1, 0, 3, 0, 4 },
	    { "step 0 of two: open end", { 0, 1, 2, 3 }, 2, 2, 0, N, N, 0, 2 },
	    { "step 1 of two: closed end", { 0, 1, 2, 3 }, 2, 2, 1, N, N, 2, 2 },
	    { "no range: the whole span", { 0, 1, 2, 3 }, 1, 10, -1, N, N, 0, 4 },
	    { "range beyond the data end", { 0, 1, 2 }, 1, 10, -1, N, 100, 0, 3 },
	    // Past a second the margins are 1e-9 of the time: an absolute one is
	    // below the rounding of times of days.
	    { "end at 1e6 within 1e-9 of it", { 0, 5e5, 1e6 + 1e-4 }, 1, 2e6, -1, 0, 1e6, 0, 3 },
	    { "end at 1e6, a point 1e-6 of it past", { 0, 5e5, 1e6 + 1 }, 1, 2e6, -1, 0, 1e6, 0, 2 },
	    { "start at 1e6 within 1e-9 of it", { 0, 1e6 - 1e-4, 2e6 }, 1, 3e6, -1, 1e6, N, 1, 2 },
	};
	for ( auto& c : cases ) {
		ContextFixture f( c.times, {}, c.mixsteps, c.stepDuration );
		f.e().mixstepDomain = c.domain;
		if ( !std::isnan( c.begin ) ) f.e().properties.putD( "fitTimeBegin", c.begin );
		if ( !std::isnan( c.end ) ) f.e().properties.putD( "fitTimeEnd", c.end );
		EXPECT_EQ( c.count, f.setup() ) << c.what;
		EXPECT_EQ( c.first, f.e().fitContext.firstPoint[0] ) << c.what;
		EXPECT_EQ( c.count, f.e().fitContext.nPoints[0] ) << c.what;
		EXPECT_EQ( 1, f.e().properties.getI( "Vek_fitUseSLERP", -1 ) ) << c.what;
	}
}

// One experiment in any unit of time: steps of 10 and 14 units and data
// every 0.4 units from 0 to 30 (k = 0 .. 75, point k at 0.4 k), in a
// unit of F seconds. The points a window takes are counted by hand in
// units, so they are the same at every F: 1e-10 (sub-nanosecond flash
// photolysis) to 1e6 (days).
struct ScaleCase {
	const char* what;
	int domain;        // mixstepDomain
	double begin, end; // user range in units; NAN: not set
	int first, count;  // index of the first point taken, points taken
};

TEST( FitContextWindow, TheSamePointsAreTakenInEveryUnitOfTime ) {
	double N = NAN;
	ScaleCase cases[] = {
	    // [10, 24], closed: k = 25 .. 60; the point at 10 (the boundary) is
	    // the second step's, 9.6 before it is not, nor 24.4 past the end.
	    { "second of two steps", 1, N, N, 25, 36 },
	    // [0, 10): k = 0 .. 24; the point at 10 is the next step's.
	    { "first of two steps: open end", 0, N, N, 0, 25 },
	    // [4, 8] over the whole experiment: k = 10 .. 20.
	    { "user window [4, 8]", -1, 4, 8, 10, 11 },
	    // [12, 20] inside the second step: k = 30 .. 50.
	    { "user window [12, 20] in the second step", 1, 12, 20, 30, 21 },
	    // From 10 to the data's end 30 (no simulation: the data's span).
	    { "from the step boundary on", -1, 10, N, 25, 51 },
	};
	for ( double F : { 1e-10, 1e-9, 1e-8, 1e-6, 1e-3, 1.0, 1e3, 1e6 } ) {
		std::vector<double> times;
		for ( int k = 0; k <= 75; k++ )
			times.push_back( k * ( 0.4 * F ) );
		for ( auto& c : cases ) {
			char at[32];
			snprintf( at, sizeof( at ), " at F = %g", F );
			SCOPED_TRACE( std::string( c.what ) + at );
			ContextFixture f( times, {}, 2, 10 * F );
			f.e().mixsteps[1].duration = 14 * F;
			f.e().mixstepDomain = c.domain;
			if ( !std::isnan( c.begin ) ) f.e().properties.putD( "fitTimeBegin", c.begin * F );
			if ( !std::isnan( c.end ) ) f.e().properties.putD( "fitTimeEnd", c.end * F );
			EXPECT_EQ( c.count, f.setup() );
			EXPECT_EQ( c.first, f.e().fitContext.firstPoint[0] );
			EXPECT_EQ( c.count, f.e().fitContext.nPoints[0] );
		}
	}
}

// Durations and data times read in single precision (a text project) are
// rounded apart: float(0.1) + float(0.2) ends 7.5e-9 before float(0.3), and
// 1e5 + float(0.3) 0.003 after float(100000.3). The experiment's mark
// widens the margins to that rounding, and no further: points 0.1 apart
// after 1e5 s stay apart.
struct SingleCase {
	const char* what;
	std::vector<float> durations;
	std::vector<float> times;
	int domain;
	int single; // the experiment is marked as read in single precision
	int first, count;
};

TEST( FitContextWindow, TimesReadInSinglePrecisionMeetTheirStepsEnds ) {
	std::vector<float> ramp, late;
	for ( int k = 0; k <= 40; k++ )
		ramp.push_back( (float)( 0.0075 * k ) ); // the last at float(0.3)
	for ( int k = 0; k <= 6; k++ )
		late.push_back( (float)( 1e5 + 0.1 * k ) ); // 1e5, 1e5 + 0.1, ..., 1e5 + 0.6
	std::vector<float> late3 = { 1e5f, 0.3f, 0.2f };
	SingleCase cases[] = {
	    { "0.1 + 0.2: the whole experiment", { 0.1f, 0.2f }, ramp, -1, 1, 0, 41 },
	    { "0.1 + 0.2: the second step", { 0.1f, 0.2f }, ramp, 1, 1, 14, 27 },
	    { "0.1 + 0.2: the first step", { 0.1f, 0.2f }, ramp, 0, 1, 0, 14 },
	    { "1e5 + 0.123: the whole experiment", { 1e5f, 0.123f }, { 0.0f, 5e4f, 100000.123f }, -1, 1, 0, 3 },
	    // Steps [1e5, 1e5 + 0.3) and [1e5 + 0.3, 1e5 + 0.5]: the point at
	    // 1e5 + 0.3 is the last step's; 1e5 + 0.2 and 1e5 + 0.6 are not.
	    { "1e5 + 0.3 + 0.2: the last step takes the point at its start", late3, late, 2, 1, 3, 3 },
	    { "1e5 + 0.3 + 0.2: the second step leaves its end point", late3, late, 1, 1, 0, 3 },
	    // Unmarked, the times are taken as exact.
	    { "unmarked: float(0.3) lies past the end", { 0.1f, 0.2f }, ramp, -1, 0, 0, 40 },
	    { "unmarked: the last step misses the point at its start", late3, late, 2, 0, 4, 2 },
	    { "unmarked: the second step takes the point at its end", late3, late, 1, 0, 0, 4 },
	};
	for ( auto& c : cases ) {
		SCOPED_TRACE( c.what );
		std::vector<double> times( c.times.begin(), c.times.end() );
		// A simulation ends at the sum of the durations.
		double total = 0;
		for ( float d : c.durations )
			total += d;
		ContextFixture f( times, { 0.0, total }, (int)c.durations.size(), c.durations[0] );
		for ( size_t m = 0; m < c.durations.size(); m++ )
			f.e().mixsteps[m].duration = c.durations[m];
		f.e().mixstepDomain = c.domain;
		if ( c.single ) f.e().properties.putI( "singlePrecisionTimes", 1 );
		EXPECT_EQ( c.count, f.setup() );
		EXPECT_EQ( c.first, f.e().fitContext.firstPoint[0] );
		EXPECT_EQ( c.count, f.e().fitContext.nPoints[0] );
	}
}

TEST( FitContextWindow, StepDomainSetsTheNaturalWindow ) {
	ContextFixture f( { 0, 1, 2, 3 }, {}, 2, 2 );
	f.e().mixstepDomain = 1;
	f.setup();
	EXPECT_EQ( 2.0, f.e().fitContext.tStart );
	EXPECT_EQ( 4.0, f.e().fitContext.tEnd );
}

struct MonotonicCase {
	std::vector<double> times;
	bool ok;
};

TEST( FitContextWindow, MonotonicCheckQueuesTheBox ) {
	MonotonicCase cases[] = { { { 3, 2, 1 }, true },    { { 3, 3, 2 }, false }, { { 1, 1, 2 }, true },
	                          { { 1, 2, 1 }, false },   { { 2, 2, 2 }, false }, { { 0, 1, 2, 2, 3 }, true },
	                          { { 5, 4, 4, 3 }, false } };
	for ( auto& c : cases ) {
		while ( ZHashTable* old = zMsgDequeue() )
			delete old;
		ContextFixture f( c.times, { 0, 10 } );
		int n = f.setup();
		EXPECT_EQ( c.ok ? (int)c.times.size() : 0, n );
		ZHashTable* m = zMsgDequeue();
		if ( c.ok ) {
			EXPECT_EQ( nullptr, m );
		} else {
			ASSERT_NE( nullptr, m );
			EXPECT_STREQ( "Vek_MessageBox", m->getS( "type" ) );
			EXPECT_STREQ( "Fitting Error", m->getS( "msgTitle" ) );
			EXPECT_STREQ( vekNonMonotonicDataText, m->getS( "msgText" ) );
			EXPECT_EQ( 1, m->getI( "errColor" ) );
		}
		delete m;
	}
}

TEST( FitContextWindow, NoFittedObservableOrMissingData ) {
	ContextFixture f( { 0, 1 }, {} );
	f.e().fitContext.fitObservable[0] = 0;
	EXPECT_EQ( 0, f.setup() );
	ContextFixture g( {}, {} );
	EXPECT_EQ( 0, g.setup() ); // an empty measured trace
	ContextFixture h( { 0, 1, 2 }, {} );
	h.e().fitContext.fitObservable[0] = 0;
	h.e().fitContext.fitObservable[1] = 1;
	h.e().traceOC.init( 2, 4, 0, 0 ); // two observables, the second without data
	EXPECT_EQ( 0, h.setup() );
}

TEST( FitContextSetup, OrdinaryExperimentWithoutDataStopsEquilibriumDoesNot ) {
	ContextFixture f( { 0, 1, 2 }, {} );
	KineticExperiment& second = f.addExperiment( 1, 0 ); // no measured data
	f.sim.rebuild();
	FitData fd;
	f.modelFit( fd );
	EXPECT_EQ( 0, setupExpFitDataContexts( fd, 9999 ) );
	EXPECT_EQ( 0, fd.contextsReady );
	second.properties.putI( "isEquilibrium", 1 );
	int params = setupExpFitDataContexts( fd, 9999 );
	EXPECT_GT( params, 0 );
	EXPECT_EQ( 1, fd.contextsReady );
	EXPECT_EQ( 3, fd.nDataPointsToFit );
	EXPECT_EQ( 3, f.e().properties.getI( "nDataPointsToFit" ) );
	EXPECT_EQ( 0, second.properties.getI( "nDataPointsToFit", -1 ) );
	EXPECT_NE( nullptr, fd.paramByName( "k+1" ) );
	// Only the first experiment: the second is not looked at.
	second.properties.putI( "isEquilibrium", 0 );
	fd.clearParams();
	EXPECT_GT( setupExpFitDataContexts( fd, 1 ), 0 );
}

// An equilibrium experiment whose observable 0 has four points but whose
// observable 1 has no data is accepted with no entries; the four points
// written before the refusal must not stay in its context, where a walk
// over the fitted points would meet them.
TEST( FitContextSetup, RefusedExperimentKeepsNoPointCounts ) {
	ContextFixture f( { 0, 1, 2 }, {} );
	KineticExperiment& second = f.addExperiment( 2, 4 );
	second.fitContext.fitObservable[1] = 1; // no measured data
	second.properties.putI( "isEquilibrium", 1 );
	f.sim.rebuild();
	EXPECT_EQ( 0, second.fitContext.setupFitForExperiment( DT_EMPIRICAL, &second ) );
	EXPECT_EQ( 0, second.fitContext.nPoints[0] );
	EXPECT_EQ( 0, second.fitContext.nPoints[1] );
	FitData fd;
	f.modelFit( fd );
	EXPECT_GT( setupExpFitDataContexts( fd, 9999 ), 0 );
	EXPECT_EQ( 3, fd.nDataPointsToFit );
	EXPECT_EQ( 0, second.properties.getI( "nDataPointsToFit", -1 ) );
	EXPECT_EQ( 0, second.fitContext.nPoints[0] );
}

// The residuals of two or more experiments are weighted by the root of
// each one's "fitWeight": a weight that has no real root, or is no number,
// refuses the set-up with a queued box instead of residuals that are not
// numbers. With one experiment the weight is not used.
TEST( FitContextSetup, FitWeightMustBeAFiniteNumberOfZeroOrMore ) {
	struct Case {
		double weight;
		int experiments;
		bool refused;
	} cases[] = {
	    { -1.0, 2, true }, { NAN, 2, true },  { INFINITY, 2, true }, { -INFINITY, 2, true },
	    { 0.0, 2, false }, { 2.5, 2, false }, { -1.0, 1, false },
	};
	for ( auto& c : cases ) {
		while ( ZHashTable* m = zMsgDequeue() )
			delete m;
		ContextFixture f( { 0, 1, 2 }, {} );
		KineticExperiment* weighted = &f.e();
		if ( c.experiments == 2 ) weighted = &f.addExperiment( 1, 3 );
		weighted->properties.putD( "fitWeight", c.weight );
		f.sim.rebuild();
		FitData fd;
		f.modelFit( fd );
		testing::internal::CaptureStdout();
		int r = setupExpFitDataContexts( fd, 9999 );
		std::string out = testing::internal::GetCapturedStdout();
		EXPECT_EQ( c.refused, r == 0 ) << c.weight << " " << c.experiments;
		int boxes = 0;
		while ( ZHashTable* m = zMsgDequeue() ) {
			if ( !strcmp( m->getS( "type", "" ), "Vek_MessageBox" ) ) {
				boxes++;
				EXPECT_NE( nullptr, strstr( m->getS( "msgText", "" ), "A weight must be a finite number" ) );
				EXPECT_EQ( 1, m->getI( "errColor", 0 ) );
			}
			delete m;
		}
		EXPECT_EQ( c.refused ? 1 : 0, boxes ) << c.weight;
		EXPECT_EQ( c.refused, out.find( "fit weight of experiment" ) != std::string::npos ) << out;
	}
}

TEST( FitContextSetup, SpectralExperimentWithoutItsSpectrumFails ) {
	ContextFixture f( { 0, 1, 2 }, { 0, 2 } );
	globalFit.properties.putI( "fitSpectraTotal3D", 1 );
	f.e().properties.putI( "spectralData", 987654 );
	f.sim.rebuild();
	FitData fd;
	f.modelFit( fd );
	EXPECT_EQ( 0, setupExpFitDataContexts( fd, 9999 ) );
	// With the spectrum in the repository every element is a point.
	int id;
	KineticTrace* spectrum = f.storeSpectrum( id );
	EXPECT_GT( setupExpFitDataContexts( fd, 9999 ), 0 );
	EXPECT_EQ( 15, fd.nDataPointsToFit );
	EXPECT_EQ( spectrum, f.e().fitContext.dataTrace[0] );
	globalFit.properties.putI( "fitSpectraTotal3D", 0 );
	projectData.delTrace( id );
	f.e().fitContext.dataTrace[0] = nullptr;
}

// The spectral residual is one block per experiment: two fitted observables
// of a whole-spectrum experiment still count its T x W points once.
TEST( FitContextSetup, SpectrumCountsOncePerExperiment ) {
	ContextFixture f( { 0, 1, 2 }, { 0, 2 } );
	KineticExperiment& e = f.e();
	e.traceOC.init( 2, 16, 0, 0 );
	for ( double t : { 0.0, 2.0 } ) {
		double v[2] = { 0, 0 };
		e.traceOC.add( t, v );
	}
	e.fitContext.fitObservable[0] = e.fitContext.fitObservable[1] = 1;
	globalFit.properties.putI( "fitSpectraTotal3D", 1 );
	int id;
	f.storeSpectrum( id );
	EXPECT_EQ( 15, f.setup() );
	globalFit.properties.putI( "fitSpectraTotal3D", 0 );
	projectData.delTrace( id );
	e.fitContext.dataTrace[0] = e.fitContext.dataTrace[1] = nullptr;
}

TEST( FitContextSingle, FirstFittedObservable ) {
	fitDataContext ctx;
	memset( (void*)&ctx, 0, sizeof( ctx ) );
	ctx.fitObservable[2] = 1;
	ctx.firstPoint[2] = 4;
	ctx.dataSignal[2] = 1;
	ctx.tStart = 0.5;
	FitData fd;
	fitDataContextSingle one( ctx, 17, &fd );
	EXPECT_EQ( 2, one.observable );
	EXPECT_EQ( 4, one.firstPoint );
	EXPECT_EQ( 1, one.dataSignal );
	EXPECT_EQ( 17, one.nPoints );
	EXPECT_EQ( 0.5, one.tStart );
	EXPECT_EQ( &fd, one.fitData );
	EXPECT_EQ( 0, one.evaluateMode );
}

} // namespace
