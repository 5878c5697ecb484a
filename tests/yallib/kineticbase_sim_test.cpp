// Tests of the experiment simulation against independent truth: the closed
// forms of A = B and A + B = C (also across a mixing step with dilution),
// conservation of mass at every stored point, sampled output on its exact
// times, Robertson's stiff problem against its published values, and the
// per-step handling (fixed and purged reagents, single-molecule rates, rate
// dependence, equilibrium experiments, short and empty steps), radical
// mechanisms whose radicals stay far below the absolute tolerance against
// their conservation laws and a reference integration, and the stored bits
// of several simulations against those of the code before the per-step work
// was cut; E5 of the stiff test set across twelve mixing steps against its
// conservation laws; runs that stop short (a spent trial budget, a system
// block with a mixing step that lasts for ever); the same experiment at
// every scale of concentration and of time, mixing steps included, against
// its closed forms.
#include "kineticbase.h"
#include "kineticbase_util.h"
#include "simsystem.h"
#include "stiffassociation.h"
#include "testfiles.h"
#include "zintegrator.h"
#include "zmat.h"
#include "firstorder.h"
#include "secondorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <math.h>
#include <stdio.h>
#include <string>
#include <vector>

namespace {

// Relative closeness with a floor for values near 0.
::testing::AssertionResult near( double got, double want, double rel, double floor ) {
	double err = fabs( got - want ), scale = fmax( fabs( want ), floor );
	if ( err <= rel * scale ) return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure()
	       << "got " << got << ", want " << want << " (relative error " << err / scale << ")";
}

// ---------------------------------------------------------------------------
// The integration wrapper
// ---------------------------------------------------------------------------

TEST( KineticIntegrator, StoresStartEveryStepAndEndWithTheirDerivatives ) {
	SimSystem m;
	ASSERT_TRUE( m.build( "A = B" ) );
	m.rebuild();
	m.compile();
	const double k1 = 3.0, k2 = 0.5;
	std::vector<double> P( (size_t)m.s.vmd->pCount, 0.0 );
	P[0] = k1;
	P[1] = k2;
	double C0[2] = { 1.0, 0.25 };
	KineticIntegrator ki( KineticIntegrator::typeRosenbrock, m.s.vmd, 0.0, 0.0, nullptr );
	EXPECT_EQ( 1e-7, ki.tol1 );
	EXPECT_EQ( 1e-7, ki.tol2 );
	EXPECT_EQ( 1, ki.integrateD( C0, P.data(), 2.0, 0.0, 0.0, nullptr ) );

	KineticTrace& t = ki.traceC;
	ASSERT_EQ( 2, t.rows );
	ASSERT_GT( t.cols, 10 );
	EXPECT_EQ( 0.0, t.time[0] );
	EXPECT_EQ( 1.0, t.getColPtr( 0 )[0] );
	EXPECT_EQ( 2.0, t.time[t.cols - 1] );
	for ( int j = 0; j < t.cols; j++ ) {
		if ( j ) {
			EXPECT_GT( t.time[j], t.time[j - 1] );
		}
		double a = t.getColPtr( j )[0], b = t.getColPtr( j )[1];
		EXPECT_TRUE( near( a, firstOrderA( k1, k2, 1.0, 0.25, t.time[j] ), 1e-5, 1e-3 ) )
		    << "t=" << t.time[j];
		EXPECT_DOUBLE_EQ( -k1 * a + k2 * b, t.getDerivColPtr( j )[0] );
		EXPECT_DOUBLE_EQ( k1 * a - k2 * b, t.getDerivColPtr( j )[1] );
	}

	// The diluted state of the end, plus what the next step adds.
	double add[2] = { 0.5, 0.0 }, out[2];
	ki.getDilutedC( 0.5, add, out );
	EXPECT_DOUBLE_EQ( 0.5 * t.getLastColPtr()[0] + 0.5, out[0] );
	EXPECT_DOUBLE_EQ( 0.5 * t.getLastColPtr()[1], out[1] );
}

TEST( KineticIntegrator, MinimumStepStopsTheIntervalEarly ) {
	SimSystem m;
	ASSERT_TRUE( m.build( "A = B" ) );
	m.rebuild();
	m.compile();
	std::vector<double> P( (size_t)m.s.vmd->pCount, 0.0 );
	P[0] = 1.0;
	double C0[2] = { 1.0, 0.0 };
	KineticIntegrator ki( KineticIntegrator::typeRosenbrock, m.s.vmd, 0.0, 0.0, nullptr );
	// Any step the stepper proposes is below 10 time units.
	EXPECT_EQ( 0, ki.integrateD( C0, P.data(), 100.0, 0.0, 10.0, nullptr ) );
	EXPECT_LT( ki.traceC.time[ki.traceC.cols - 1], 100.0 );
}

// ---------------------------------------------------------------------------
// Closed forms through the whole simulation
// ---------------------------------------------------------------------------

struct ClosedFormCase {
	const char* name;
	double k1, k2;   // forward and reverse rate constants
	double a0, b0;   // initial A and B
	double duration; // of the single mixing step
	int samples;     // -1 adaptive, else points per step
};

TEST( KineticExperimentSimulate, FirstOrderPairFollowsItsClosedForm ) {
	const ClosedFormCase cases[] = {
	    { "slow, adaptive", 0.7, 0.2, 1.0, 0.0, 5.0, -1 },
	    { "fast and stiff, adaptive", 1e4, 1e3, 0.3, 0.6, 0.01, -1 },
	    { "irreversible, sampled", 2.0, 0.0, 1.0, 0.0, 3.0, 50 },
	    { "from equilibrium, sampled", 1.0, 1.0, 0.5, 0.5, 1.0, 7 },
	};
	for ( const ClosedFormCase& c : cases ) {
		SCOPED_TRACE( c.name );
		SimSystem m;
		ASSERT_TRUE( m.build( "A = B" ) );
		m.e().mixsteps[0].duration = c.duration;
		m.rebuild();
		m.rate( 0, c.k1 );
		m.rate( 1, c.k2 );
		m.ic( 0, 0, "A", c.a0 );
		m.ic( 0, 0, "B", c.b0 );
		m.compile();
		m.simulate( 1, c.samples );
		KineticTrace& t = m.e().traceC;
		ASSERT_GE( t.cols, 2 );
		EXPECT_EQ( c.duration, t.time[t.cols - 1] );
		for ( int j = 0; j < t.cols; j++ ) {
			double want = firstOrderA( c.k1, c.k2, c.a0, c.b0, t.time[j] );
			EXPECT_TRUE( near( m.C( 0, j, "A" ), want, 1e-5, 1e-2 ) ) << "t=" << t.time[j];
		}
	}
}

TEST( KineticExperimentSimulate, SecondOrderAssociationFollowsItsClosedForm ) {
	struct Case {
		const char* name;
		double k1, k2, a0, b0, c0, duration;
		int samples;
	} cases[] = {
	    { "irreversible, unequal", 5.0, 0.0, 1.0, 0.5, 0.0, 4.0, -1 },
	    { "reversible, with product", 3.0, 0.8, 0.7, 1.2, 0.3, 3.0, -1 },
	    { "fast, sampled", 1e5, 10.0, 1e-3, 2e-3, 0.0, 0.02, 100 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.name );
		SimSystem m;
		ASSERT_TRUE( m.build( "A + B = C" ) );
		m.e().mixsteps[0].duration = c.duration;
		m.rebuild();
		m.rate( 0, c.k1 );
		m.rate( 1, c.k2 );
		m.ic( 0, 0, "A", c.a0 );
		m.ic( 0, 0, "B", c.b0 );
		m.ic( 0, 0, "C", c.c0 );
		m.compile();
		m.simulate( 1, c.samples );
		KineticTrace& t = m.e().traceC;
		ASSERT_GE( t.cols, 2 );
		for ( int j = 0; j < t.cols; j++ ) {
			double x = secondOrderX( c.k1, c.k2, c.a0, c.b0, c.c0, t.time[j] );
			EXPECT_TRUE( near( m.C( 0, j, "A" ), c.a0 - x, 1e-5, c.a0 ) ) << "t=" << t.time[j];
			EXPECT_TRUE( near( m.C( 0, j, "C" ), c.c0 + x, 1e-5, c.a0 ) ) << "t=" << t.time[j];
		}
	}
}

// Two steps of 1.0 with dilution 0.5 and dilution time 0.01: step 0 runs over
// [0, 0.99], step 1 over [1, 2] from half the state at 0.99 plus its own
// initial concentrations (A 0.3); a purged reagent starts from its own alone.
TEST( KineticExperimentSimulate, TwoMixingStepsWithDilutionFollowTheClosedForm ) {
	const double k1 = 2.0, k2 = 0.5;
	for ( int purge = 0; purge < 2; purge++ ) {
		for ( int samples : { -1, 40 } ) {
			SCOPED_TRACE( ::testing::Message() << "purge " << purge << ", samples " << samples );
			SimSystem m;
			ASSERT_TRUE( m.build( "A = B" ) );
			KineticExperiment& e = m.e();
			m.addMixstep( 0, 0.5, 1.0 );
			e.mixstepDilutionTime = 0.01;
			if ( purge ) e.properties.putI( "purgeReagentMix1A", 1 );
			m.rebuild();
			m.rate( 0, k1 );
			m.rate( 1, k2 );
			m.ic( 0, 0, "A", 1.0 );
			m.ic( 0, 1, "A", 0.3 );
			m.compile();
			m.simulate( 1, samples );

			double a99 = firstOrderA( k1, k2, 1.0, 0.0, 0.99 ), b99 = 1.0 - a99;
			double a1 = purge ? 0.3 : 0.5 * a99 + 0.3, b1 = 0.5 * b99;
			KineticTrace& t = e.traceC;
			int inGap = 0, step1Start = -1;
			for ( int j = 0; j < t.cols; j++ ) {
				double time = t.time[j];
				if ( time > 0.99 && time < 1.0 ) inGap++;
				double want = time <= 0.99 ? firstOrderA( k1, k2, 1.0, 0.0, time )
				                           : firstOrderA( k1, k2, a1, b1, time - 1.0 );
				EXPECT_TRUE( near( m.C( 0, j, "A" ), want, 2e-5, 1e-2 ) ) << "t=" << time;
				if ( time == 1.0 ) step1Start = j;
			}
			EXPECT_EQ( 0, inGap );
			ASSERT_GE( step1Start, 1 );
			EXPECT_EQ( 0.99, t.time[step1Start - 1] );
			EXPECT_TRUE( near( m.C( 0, step1Start, "A" ), a1, 1e-6, 1.0 ) );
			EXPECT_TRUE( near( m.C( 0, step1Start, "B" ), b1, 1e-6, 1.0 ) );
			EXPECT_EQ( 2.0, t.time[t.cols - 1] );
			EXPECT_EQ( KSS_SIMULATED, m.s.simulationStatusGet( &e ) );
		}
	}
}

// ---------------------------------------------------------------------------
// Conservation and sampled output
// ---------------------------------------------------------------------------

// Each mechanism conserves sum_i w_i C_i (w per reagent in order of first
// appearance); every stored point must keep it to rounding.
TEST( KineticExperimentSimulate, MassIsConservedAtEveryStoredPoint ) {
	struct Case {
		const char* mechanism;
		std::vector<double> weights;
		std::vector<double> rates;
	} cases[] = {
	    { "A = B", { 1, 1 }, { 4, 1 } },
	    { "A + B = C\nC = D + E", { 1, 2, 3, 1, 2 }, { 50, 1, 3, 20 } },
	    { "A + A = B\nB + C = D\nD = A + E", { 1, 2, 1, 3, 2 }, { 1e3, 1, 30, 0.1, 5, 2 } },
	    { "E + S = ES\nES = E + P", { 0, 1, 1, 1 }, { 1e6, 1e2, 1e3, 0 } }, // substrate: S + ES + P
	};
	for ( const Case& c : cases ) {
		for ( int samples : { -1, 30 } ) {
			SCOPED_TRACE( ::testing::Message() << c.mechanism << ", samples " << samples );
			SimSystem m;
			ASSERT_TRUE( m.build( c.mechanism ) );
			m.rebuild();
			for ( size_t k = 0; k < c.rates.size(); k++ )
				m.rate( (int)k, c.rates[k] );
			ASSERT_EQ( (int)c.weights.size(), m.s.reagentCount() );
			for ( int r = 0; r < m.s.reagentCount(); r++ )
				m.ic( 0, 0, m.s.reagents.items[r], 0.1 + 0.2 * r );
			m.e().mixsteps[0].duration = 2.0;
			m.compile();
			m.simulate( 1, samples );
			KineticTrace& t = m.e().traceC;
			ASSERT_GE( t.cols, 2 );
			auto mass = [&]( int j ) {
				double sum = 0.0;
				for ( int r = 0; r < t.rows; r++ )
					sum += c.weights[(size_t)r] * t.getColPtr( j )[r];
				return sum;
			};
			double m0 = mass( 0 );
			for ( int j = 0; j < t.cols; j++ )
				EXPECT_NEAR( m0, mass( j ), 1e-12 * m0 ) << "t=" << t.time[j];
		}
	}
}

// Sampled output stores exactly `samples` points per step, each at
// start + k (end - start) / (samples - 1), and the last on the step's end.
TEST( KineticExperimentSimulate, SampledOutputLandsExactlyOnItsTimes ) {
	struct Case {
		int samples;
		std::vector<double> durations;
		double dilutionTime; // the share of each step but the last that is its lead
	} cases[] = {
	    { 3, { 1.0 }, 1e-10 },
	    { 100, { 0.7 }, 1e-10 },
	    { 100, { 1.0, 2.5 }, 0.01 },
	    { 17, { 0.3, 0.3, 3.0 }, 1e-3 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( ::testing::Message() << c.samples << " samples, " << c.durations.size() << " steps" );
		SimSystem m;
		ASSERT_TRUE( m.build( "A + B = C" ) );
		KineticExperiment& e = m.e();
		e.mixsteps[0].duration = c.durations[0];
		for ( size_t k = 1; k < c.durations.size(); k++ )
			m.addMixstep( 0, 0.8, c.durations[k] );
		e.mixstepDilutionTime = c.dilutionTime;
		m.rebuild();
		m.ic( 0, 0, "A", 1.0 );
		m.ic( 0, 0, "B", 0.6 );
		m.compile();
		m.simulate( 1, c.samples );
		KineticTrace& t = e.traceC;
		ASSERT_EQ( c.samples * (int)c.durations.size(), t.cols );
		double start = 0.0;
		for ( size_t k = 0; k < c.durations.size(); k++ ) {
			const double lead = k + 1 < c.durations.size() ? c.dilutionTime * c.durations[k] : 0.0;
			double end = start + c.durations[k] - lead;
			for ( int i = 0; i < c.samples; i++ ) {
				double want = i == c.samples - 1 ? end : start + ( end - start ) * i / ( c.samples - 1 );
				EXPECT_EQ( want, t.time[(size_t)k * c.samples + i] ) << "step " << k << " point " << i;
			}
			start += c.durations[k];
		}
	}
}

// One sample per step stores each step's start alone and integrates
// nothing: the next step starts from the previous start, diluted.
TEST( KineticExperimentSimulate, OneSampleStoresOnlyTheStartOfEachStep ) {
	SimSystem m;
	ASSERT_TRUE( m.build( "A = B" ) );
	m.addMixstep( 0, 0.5, 1.0 );
	m.rebuild();
	m.ic( 0, 0, "A", 1.0 );
	m.ic( 0, 1, "B", 0.2 );
	m.compile();
	m.simulate( 1, 1 );
	KineticTrace& t = m.e().traceC;
	ASSERT_EQ( 2, t.cols );
	EXPECT_EQ( 0.0, t.time[0] );
	EXPECT_EQ( 1.0, t.time[1] );
	EXPECT_EQ( 0.5, m.C( 0, 1, "A" ) );
	EXPECT_EQ( 0.2, m.C( 0, 1, "B" ) );
}

// ---------------------------------------------------------------------------
// Robertson's problem
// ---------------------------------------------------------------------------

// A -> B (0.04), B + B -> C + B (3e7), B + C -> A + C (1e4) from A = 1: the
// reference solution at t = 40 (Hairer and Wanner).
TEST( KineticExperimentSimulate, RobertsonMatchesThePublishedValuesAtForty ) {
	for ( int samples : { -1, 100 } ) {
		SCOPED_TRACE( ::testing::Message() << "samples " << samples );
		SimSystem m;
		ASSERT_TRUE( m.build( "A = B\nB + B = C + B\nB + C = A + C" ) );
		m.e().mixsteps[0].duration = 40.0;
		m.rebuild();
		m.rate( 0, 0.04 );
		m.rate( 1, 0.0 );
		m.rate( 2, 3e7 );
		m.rate( 3, 0.0 );
		m.rate( 4, 1e4 );
		m.rate( 5, 0.0 );
		m.ic( 0, 0, "A", 1.0 );
		m.compile();
		m.simulate( 1, samples );
		KineticTrace& t = m.e().traceC;
		int last = t.cols - 1;
		ASSERT_EQ( 40.0, t.time[last] );
		EXPECT_TRUE( near( m.C( 0, last, "A" ), 0.7158270687193, 1e-6, 0.0 ) );
		EXPECT_TRUE( near( m.C( 0, last, "B" ), 9.185534764529e-06, 1e-6, 0.0 ) );
		EXPECT_TRUE( near( m.C( 0, last, "C" ), 0.2841637457462, 1e-6, 0.0 ) );
		for ( int j = 0; j <= last; j++ ) {
			double sum = m.C( 0, j, "A" ) + m.C( 0, j, "B" ) + m.C( 0, j, "C" );
			EXPECT_NEAR( 1.0, sum, 1e-12 ) << "t=" << t.time[j];
		}
	}
}

// Robertson typed as a mechanism, from A = 1, in one mixing step of the given
// duration (adaptive output, the default tolerance).
void buildRobertson( SimSystem& m, double duration ) {
	ASSERT_TRUE( m.build( "A = B\nB + B = C + B\nB + C = A + C" ) );
	m.e().mixsteps[0].duration = duration;
	m.rebuild();
	const double rates[6] = { 0.04, 0.0, 3e7, 0.0, 1e4, 0.0 };
	for ( int k = 0; k < 6; k++ )
		m.rate( k, rates[k] );
	m.ic( 0, 0, "A", 1.0 );
	m.compile();
}

// A long step starts with a trial of a thousandth of its duration, far beyond
// what the stiff start allows: the trial's error is not finite, and the
// stepper must retry smaller rather than give up at the start point.
TEST( KineticExperimentSimulate, RobertsonReachesTheEndOfLongSteps ) {
	for ( double duration : { 1e8, 1e9, 1e10, 1e11 } ) {
		SCOPED_TRACE( ::testing::Message() << "duration " << duration );
		SimSystem m;
		buildRobertson( m, duration );
		testing::internal::CaptureStdout();
		m.simulate( 1, -1 );
		std::string log = testing::internal::GetCapturedStdout();
		EXPECT_EQ( std::string::npos, log.find( "before its end" ) ) << log;
		EXPECT_EQ( KSS_SIMULATED, m.s.simulationStatusGet( &m.e() ) );
		KineticTrace& t = m.e().traceC;
		ASSERT_GT( t.cols, 10 );
		int last = t.cols - 1;
		EXPECT_EQ( duration, t.time[last] );
		for ( int j = 0; j <= last; j++ ) {
			double sum = m.C( 0, j, "A" ) + m.C( 0, j, "B" ) + m.C( 0, j, "C" );
			ASSERT_NEAR( 1.0, sum, 1e-12 ) << "t=" << t.time[j];
		}
		if ( duration == 1e11 ) {
			// The test set's reference at 1e11. The default absolute tolerance
			// (1e-7) exceeds A there, so a few per cent is what it can give.
			EXPECT_TRUE( near( m.C( 0, last, "A" ), 2.0833e-8, 0.05, 0.0 ) );
			EXPECT_TRUE( near( m.C( 0, last, "B" ), 8.3334e-14, 0.05, 0.0 ) );
		}
	}
}

// A short mixing step late in a long run: a thousandth of its duration is too
// small a first step to move the time; it starts with a few units of rounding
// instead and integrates to its end.
TEST( KineticExperimentSimulate, AShortStepLateInALongRunReachesItsEnd ) {
	for ( int samples : { -1, 10 } ) {
		SCOPED_TRACE( ::testing::Message() << "samples " << samples );
		SimSystem m;
		ASSERT_TRUE( m.build( "A = B" ) );
		KineticExperiment& e = m.e();
		e.mixsteps[0].duration = 1e11;
		m.addMixstep( 0, 1.0, 1e-3 );
		m.rebuild();
		m.rate( 0, 1.0 );
		m.rate( 1, 1.0 );
		m.ic( 0, 0, "A", 1.0 );
		m.ic( 0, 1, "A", 1.0 ); // the second step adds A: it relaxes again
		m.compile();
		testing::internal::CaptureStdout();
		m.simulate( 1, samples );
		std::string log = testing::internal::GetCapturedStdout();
		EXPECT_EQ( std::string::npos, log.find( "before its end" ) ) << log;
		KineticTrace& t = e.traceC;
		ASSERT_GT( t.cols, 2 );
		EXPECT_EQ( 1e11 + 1e-3, t.time[t.cols - 1] );
		for ( int j = 1; j < t.cols; j++ )
			EXPECT_GT( t.time[j], t.time[j - 1] ) << j;
		// From A = 1.5, B = 0.5 the pair relaxes by exp(-2 t) towards 1, 1.
		const double tEnd = t.time[t.cols - 1] - 1e11;
		EXPECT_TRUE( near( m.C( 0, t.cols - 1, "A" ), 1.0 + 0.5 * exp( -2.0 * tEnd ), 1e-4, 1.0 ) );
	}
}

// A negative rate constant turns A + A = B into runaway growth of A that
// blows up at t = 1 / (2 |k| A0) = 6.02e23, far inside an absurdly long step:
// the integration must end promptly with what it reached, leave one trace
// line with the time and the reason, and the experiment still ends simulated.
TEST( KineticExperimentSimulate, RunawayGrowthInAHugeStepEndsPromptly ) {
	for ( int samples : { 100, -1 } ) {
		SCOPED_TRACE( ::testing::Message() << "samples " << samples );
		SimSystem m;
		ASSERT_TRUE( m.build( "A + A = B" ) );
		m.e().mixsteps[0].duration = 3.4e125;
		m.rebuild();
		m.rate( 0, -8.3e-25 );
		m.rate( 1, 0.0 );
		m.ic( 0, 0, "A", 1.0 );
		m.compile();
		testing::internal::CaptureStdout();
		m.simulate( 1, samples );
		std::string log = testing::internal::GetCapturedStdout();
		EXPECT_NE( std::string::npos, log.find( "mixing step 0 ended at time" ) ) << log;
		EXPECT_EQ( KSS_SIMULATED, m.s.simulationStatusGet( &m.e() ) );
		KineticTrace& t = m.e().traceC;
		ASSERT_GE( t.cols, 2 );
		EXPECT_LE( t.cols, 100000 + 2 ); // within the step budget
		const double blowup = 1.0 / ( 2.0 * 8.3e-25 );
		EXPECT_NEAR( blowup, t.time[t.cols - 1], 1e-3 * blowup ); // it gets as far as the solution exists
		for ( int j = 0; j < t.cols; j++ ) {
			EXPECT_TRUE( std::isfinite( m.C( 0, j, "A" ) ) ) << j;
			EXPECT_NEAR( 1.0, m.C( 0, j, "A" ) + 2.0 * m.C( 0, j, "B" ), 1e-6 * m.C( 0, j, "A" ) ) << j;
		}
	}
}

// A system block found by fuzzing the loader: the first mixing step of its
// first experiment lasts for ever (a duration of infinity), and the second
// experiment adds a concentration of 1e214 in its second step. Simulating
// it once never ended. Now the endless experiment is not integrated, the
// other ends its second step at once with its first step standing (A + C +
// D is conserved there), and both are marked stopped short, each with a
// trace line. A small trial budget bounds the case, not a timer.
TEST( KineticExperimentSimulate, AFuzzedSystemWithAnEndlessStepStopsShort ) {
	std::string bytes = testReadFile( VEK_TEST_DATA_DIR "/system_block_endless_mixing_step.bin" );
	ASSERT_FALSE( bytes.empty() );
	for ( int samples : { 8, -1 } ) {
		SCOPED_TRACE( ::testing::Message() << "samples " << samples );
		KineticSystem s;
		FILE* f = fileWith( bytes );
		ASSERT_TRUE( s.loadBinary( f ) );
		fclose( f );
		ASSERT_EQ( 2, s.experiments.count );
		s.simulationTrialBudget = 20000;
		testing::internal::CaptureStdout();
		{
			PMutexLock guard( s.simulationLock );
			s.simulate( 1, samples );
		}
		std::string log = testing::internal::GetCapturedStdout();
		EXPECT_NE( std::string::npos, log.find( "experiment 0 has a total duration that is not finite" ) )
		    << log;
		EXPECT_NE( std::string::npos, log.find( "experiment 1, mixing step 1 ended at time 1 " ) ) << log;
		for ( int i = 0; i < 2; i++ ) {
			KineticExperiment* e = s.experiments.items[i];
			EXPECT_EQ( KSS_SIMULATED, s.simulationStatusGet( e ) ) << i;
			EXPECT_EQ( 1, s.simulationStoppedShortGet( e ) ) << i;
		}
		EXPECT_EQ( 0, s.experiments.items[0]->traceC.cols );
		EXPECT_EQ( "at once: its duration is not finite",
		           s.simulationStoppedShortWhere( s.experiments.items[0] ) );

		KineticTrace& t = s.experiments.items[1]->traceC;
		ASSERT_GT( t.cols, 2 );
		EXPECT_EQ( 1.0, t.time[t.cols - 1] ); // the start of the second step
		int A = s.reagentFindByName( "A" ), C = s.reagentFindByName( "C" ), D = s.reagentFindByName( "D" );
		ASSERT_TRUE( A >= 0 && C >= 0 && D >= 0 );
		const double* c0 = t.getColPtr( 0 );
		double total = c0[A] + c0[C] + c0[D];
		for ( int j = 1; j < t.cols && t.time[j] < 1.0; j++ ) {
			const double* c = t.getColPtr( j );
			EXPECT_NEAR( total, c[A] + c[C] + c[D], 1e-6 * total ) << "time " << t.time[j];
		}
	}
}

// A run that spends the system's trial budget stops short: the mixing step
// under way ends where the budget ran out, the later steps are not
// integrated, and what was stored follows the closed form. The mark and the
// trace lines say so, and the status still ends simulated. With the default
// budget the same experiment runs to its end, and the mark goes.
TEST( KineticExperimentSimulate, ASpentTrialBudgetStopsTheRunShort ) {
	const double k1 = 1.5, k2 = 0.5;
	const long long budget = 10;
	for ( int samples : { -1, 100 } ) {
		SCOPED_TRACE( ::testing::Message() << "samples " << samples );
		SimSystem m;
		ASSERT_TRUE( m.build( "A = B" ) );
		m.addMixstep( 0, 0.5, 1.0 );
		m.rebuild();
		m.rate( 0, k1 );
		m.rate( 1, k2 );
		m.ic( 0, 0, "A", 1.0 );
		m.compile();
		m.s.simulationTrialBudget = budget;
		testing::internal::CaptureStdout();
		m.simulate( 1, samples );
		std::string log = testing::internal::GetCapturedStdout();
		EXPECT_NE( std::string::npos, log.find( "mixing step 0 ended at time" ) ) << log;
		EXPECT_NE( std::string::npos, log.find( "budget of trial steps is spent" ) ) << log;
		EXPECT_NE( std::string::npos, log.find( "mixing steps 1 to 1 are not integrated" ) ) << log;
		KineticExperiment& e = m.e();
		EXPECT_EQ( KSS_SIMULATED, m.s.simulationStatusGet( &e ) );
		EXPECT_EQ( 1, m.s.simulationStoppedShortGet( &e ) );
		KineticTrace& t = e.traceC;
		ASSERT_GE( t.cols, 2 );
		EXPECT_LE( t.cols, budget + 1 ); // the start and at most one point per trial
		EXPECT_LT( t.time[t.cols - 1], 1.0 );
		EXPECT_EQ( kineticFormat( "at t = %g of 2", t.time[t.cols - 1] ),
		           m.s.simulationStoppedShortWhere( &e ) )
		    << "where the stored points end, of the whole duration";
		for ( int j = 0; j < t.cols; j++ )
			EXPECT_TRUE( near( m.C( 0, j, "A" ), firstOrderA( k1, k2, 1.0, 0.0, t.time[j] ), 1e-5, 1.0 ) )
			    << j;

		m.s.simulationTrialBudget = KineticSystem::defaultSimulationTrialBudget;
		m.simulate( 1, samples );
		EXPECT_EQ( 0, m.s.simulationStoppedShortGet( &e ) );
		EXPECT_EQ( "", m.s.simulationStoppedShortWhere( &e ) );
		EXPECT_EQ( 2.0, t.time[t.cols - 1] );
	}
}

// A step's lead is its share of the step, and never less than four units of
// rounding of its end: with a share far below the rounding of 1 the lead is
// that rounding (4 x 2^-52), and at a boundary at 1e11, where a lead of a
// fixed 1e-10 was lost to rounding (the step before then ended on the
// boundary, and a point there read the state before the mixing), the default
// share gives 10. The first step ends its lead before the boundary, the
// second starts on it from the first's end diluted by half, plus its own A;
// the stored times ascend and the run reaches its end.
TEST( KineticExperimentSimulate, ALeadIsNeverLostToRounding ) {
	struct Case {
		const char* what;
		double first, second, dilutionTime, lead;
	} cases[] = {
	    { "a share far below the rounding of 1", 1.0, 2.0, 2.9387358770557189e-49, 8.881784197001252e-16 },
	    { "the default share at 1e11", 1e11, 1.0, 1e-10, 10.0 },
	};
	for ( const Case& c : cases ) {
		for ( int samples : { -1, 4 } ) {
			SCOPED_TRACE( ::testing::Message() << c.what << ", samples " << samples );
			SimSystem m;
			ASSERT_TRUE( m.build( "A = B" ) );
			KineticExperiment& e = m.e();
			e.mixsteps[0].duration = c.first;
			m.addMixstep( 0, 0.5, c.second );
			e.mixstepDilutionTime = c.dilutionTime;
			e.observableInstructions.add( strdup( "A" ) );
			m.rebuild();
			m.rate( 0, 1.0 );
			m.rate( 1, 0.0 );
			m.ic( 0, 0, "A", 1.0 );
			m.ic( 0, 1, "A", 1.0 );
			m.compile();
			m.simulate( 1, samples );
			KineticTrace& t = e.traceC;
			ASSERT_GT( t.cols, 3 );
			for ( int j = 1; j < t.cols; j++ )
				EXPECT_GT( t.time[j], t.time[j - 1] ) << j;
			EXPECT_EQ( c.first + c.second, t.time[t.cols - 1] );
			EXPECT_EQ( 0, m.s.simulationStoppedShortGet( &e ) );
			int second = 1;
			while ( second < t.cols && t.time[second] < c.first )
				second++;
			ASSERT_LT( second, t.cols );
			EXPECT_EQ( c.first, t.time[second] );
			EXPECT_EQ( c.first - c.lead, t.time[second - 1] );
			EXPECT_NEAR( exp( -( c.first - c.lead ) ), m.C( 0, second - 1, "A" ), 1e-5 );
			EXPECT_NEAR( 0.5 * m.C( 0, second - 1, "A" ) + 1.0, m.C( 0, second, "A" ), 1e-12 );
			// The boundary reads the state after the mixing, and so does a
			// time a unit of rounding before it.
			for ( double at : { c.first, nextafter( c.first, 0.0 ) } )
				EXPECT_EQ( m.C( 0, second, "A" ), e.getTraceOCSLERP( at, 0, 0 ) ) << at;
		}
	}
}

// Steps whose durations are lost to rounding in the sum (positive, far
// below the rounding of the time they start at) end where they start: the
// run ends at the sum of the durations, within rounding, not a dilution
// time later for each such step. (A fuzz finding: durations 1, 2.2e-310 and
// 9.9e-324 ended at 1 + 1e-10.)
TEST( KineticExperimentSimulate, StepsWhoseDurationsAreLostToRoundingEndWhereTheyStart ) {
	for ( int samples : { -1, 4 } ) {
		SCOPED_TRACE( ::testing::Message() << "samples " << samples );
		SimSystem m;
		ASSERT_TRUE( m.build( "A = B" ) );
		KineticExperiment& e = m.e();
		e.mixsteps[0].duration = 1.0;
		m.addMixstep( 0, 0.5, 2.2272467821971498e-310 );
		m.addMixstep( 0, 0.5, 9.8813129168249309e-324 );
		e.mixstepDilutionTime = 1e-10;
		m.rebuild();
		m.rate( 0, 1.0 );
		m.rate( 1, 0.0 );
		m.ic( 0, 0, "A", 1.0 );
		m.compile();
		m.simulate( 1, samples );
		KineticTrace& t = e.traceC;
		ASSERT_GT( t.cols, 2 );
		for ( int j = 1; j < t.cols; j++ )
			EXPECT_GT( t.time[j], t.time[j - 1] ) << j;
		EXPECT_EQ( 0, m.s.simulationStoppedShortGet( &e ) );
		EXPECT_GE( t.time[t.cols - 1], 1.0 );
		EXPECT_LE( t.time[t.cols - 1], 1.0 + 4 * 2.220446049250313e-16 );
	}
}

// ---------------------------------------------------------------------------
// Observables
// ---------------------------------------------------------------------------

// Observables are computed from the stored points: "A" and "A+B" read the
// closed form and the conserved total, with the time derivatives of the
// rate law; a "[DERIV]" observable reads its derivative and is marked
// derivative-only until its prefix goes and the experiment runs again.
TEST( KineticExperimentSimulate, ObservablesFollowTheConcentrations ) {
	const double k1 = 1.5, k2 = 0.5;
	SimSystem m;
	ASSERT_TRUE( m.build( "A = B" ) );
	KineticExperiment& e = m.e();
	for ( const char* text : { "A", "A+B", "[DERIV]A" } )
		e.observableInstructions.add( strdup( text ) );
	m.rebuild();
	m.rate( 0, k1 );
	m.rate( 1, k2 );
	m.ic( 0, 0, "A", 0.8 );
	m.ic( 0, 0, "B", 0.2 );
	m.compile();
	m.simulate( 1, -1 );
	KineticTrace& oc = e.traceOC;
	ASSERT_EQ( 3, oc.rows );
	ASSERT_EQ( e.traceC.cols, oc.cols );
	EXPECT_FALSE( oc.properties.has( "row0_derivative_only" ) );
	EXPECT_EQ( 1, oc.properties.getI( "row2_derivative_only", 0 ) );
	for ( int j = 0; j < oc.cols; j++ ) {
		double t = oc.time[j], a = firstOrderA( k1, k2, 0.8, 0.2, t ), rate = -k1 * a + k2 * ( 1.0 - a );
		EXPECT_EQ( e.traceC.time[j], t );
		EXPECT_TRUE( near( oc.getColPtr( j )[0], a, 1e-5, 1e-2 ) ) << "t=" << t;
		EXPECT_TRUE( near( oc.getDerivColPtr( j )[0], rate, 1e-5, 1e-2 ) ) << "t=" << t;
		EXPECT_NEAR( 1.0, oc.getColPtr( j )[1], 1e-12 );
		EXPECT_NEAR( 0.0, oc.getDerivColPtr( j )[1], 1e-12 );
		EXPECT_TRUE( near( oc.getColPtr( j )[2], rate, 1e-5, 1e-2 ) ) << "t=" << t;
	}

	free( e.observableInstructions.items[2] );
	e.observableInstructions.items[2] = strdup( "A" );
	m.rebuild();
	m.compile();
	m.simulate( 1, -1 );
	EXPECT_FALSE( e.traceOC.properties.has( "row2_derivative_only" ) );
	EXPECT_EQ( e.traceOC.getColPtr( 3 )[0], e.traceOC.getColPtr( 3 )[2] );
}

// With several steps each point's observables use its step's conditions,
// and each step's own observable trace holds its points from time 0.
TEST( KineticExperimentSimulate, MixstepObservablesUseTheirStepsConditions ) {
	SimSystem m;
	ASSERT_TRUE( m.build( "A = B" ) );
	KineticExperiment& e = m.e();
	m.s.properties.putI( "rateDependType", KineticSystem::DT_TEMPERATURE );
	m.addMixstep( 0, 0.5, 2.0 );
	e.mixstepDilutionTime = 0.01;
	e.observableInstructions.add( strdup( "TEMP" ) );
	e.observableInstructions.add( strdup( "A" ) );
	m.rebuild();
	m.ic( 0, 0, "A", 1.0 );
	int count = 0;
	KineticParameterInfo* temps = m.s.paramGet( PI_TEMPERATURE, &count, 0, -1 );
	ASSERT_EQ( 2, count );
	temps[0].value = 298.0;
	temps[1].value = 310.0;
	m.compile();
	m.simulate( 1, 25 );

	KineticTrace& oc = e.traceOC;
	ASSERT_EQ( 50, oc.cols );
	for ( int j = 0; j < oc.cols; j++ ) {
		double t = oc.time[j];
		if ( t != 1.0 ) {
			EXPECT_EQ( t < 1.0 ? 298.0 : 310.0, oc.getColPtr( j )[0] ) << "t=" << t;
		}
		EXPECT_EQ( m.C( 0, j, "A" ), oc.getColPtr( j )[1] );
	}
	for ( int step = 0; step < 2; step++ ) {
		KineticTrace& own = e.mixsteps[step].traceOC;
		ASSERT_EQ( 25, own.cols ) << "step " << step;
		EXPECT_EQ( 0.0, own.time[0] );
		for ( int j = 0; j < own.cols; j++ ) {
			EXPECT_EQ( oc.time[25 * step + j] - step * 1.0, own.time[j] );
			EXPECT_EQ( oc.getColPtr( 25 * step + j )[1], own.getColPtr( j )[1] );
		}
	}
	EXPECT_EQ( 2.0, e.mixsteps[1].traceOC.time[24] );
}

// ---------------------------------------------------------------------------
// Per-step handling
// ---------------------------------------------------------------------------

// A reagent held fixed in a step keeps its start value and a derivative of
// 0.0 at every adaptive point of that step, and moves freely in the next;
// the others see it constant: B decays at the pseudo-first-order rate k [A].
TEST( KineticExperimentSimulate, FixedReagentIsHeldInItsStep ) {
	SimSystem m;
	ASSERT_TRUE( m.build( "A + B = C" ) );
	m.addMixstep( 0, 1.0, 1.0 );
	m.e().properties.putI( "fixedReagentMix0A", 1 );
	m.rebuild();
	m.rate( 0, 2.0 );
	m.rate( 1, 0.0 );
	m.ic( 0, 0, "A", 0.5 );
	m.ic( 0, 0, "B", 1.0 );
	m.compile();
	m.simulate( 1, -1 );
	KineticTrace& t = m.e().traceC;
	int inStep1 = 0;
	for ( int j = 0; j < t.cols; j++ ) {
		if ( t.time[j] < 1.0 ) {
			EXPECT_EQ( 0.5, m.C( 0, j, "A" ) ) << "t=" << t.time[j];
			EXPECT_EQ( 0.0, m.D( 0, j, "A" ) );
			EXPECT_TRUE( near( m.C( 0, j, "B" ), exp( -2.0 * 0.5 * t.time[j] ), 1e-5, 1e-2 ) );
		} else
			inStep1++;
	}
	EXPECT_GT( inStep1, 2 );
	EXPECT_LT( m.C( 0, t.cols - 1, "A" ), 0.5 );
}

TEST( KineticExperimentSimulate, SingleMoleculeRateSwitchedOffIsZero ) {
	SimSystem m;
	ASSERT_TRUE( m.build( "A = B" ) );
	m.e().properties.putI( "singleMolecule", 1 );
	m.e().properties.putI( "singleMoleculeRate0", 0 );
	m.rebuild();
	m.rate( 0, 5.0 );
	m.rate( 1, 1.0 );
	m.ic( 0, 0, "B", 1.0 );
	m.compile();
	m.simulate( 1, -1 );
	KineticTrace& t = m.e().traceC;
	// Only B -> A runs: A = 1 - exp(-t); the table keeps k+1 at 5.
	for ( int j = 0; j < t.cols; j++ ) {
		EXPECT_TRUE( near( m.C( 0, j, "A" ), 1.0 - exp( -t.time[j] ), 1e-5, 1e-2 ) ) << "t=" << t.time[j];
	}
	EXPECT_EQ( 5.0, m.s.paramGetReactionRate( 0 ) );
}

// Under temperature dependence each step runs with
// k exp(-Ea / R (1/T - 1/Tref)) at its own temperature.
TEST( KineticExperimentSimulate, StepsRunWithTheirTemperatureDependentRates ) {
	SimSystem m;
	ASSERT_TRUE( m.build( "A = B" ) );
	m.s.properties.putI( "rateDependType", KineticSystem::DT_TEMPERATURE );
	m.addMixstep( 0, 1.0, 1.0 );
	m.e().mixstepDilutionTime = 0.01;
	m.rebuild();
	m.rate( 0, 1.0 );
	m.rate( 1, 0.0 );
	m.ic( 0, 0, "A", 1.0 );
	KineticParameterInfo* Ea = m.param( "Ea+1" );
	ASSERT_TRUE( Ea );
	Ea->value = 20.0; // kJ/mol
	int count = 0;
	KineticParameterInfo* temps = m.s.paramGet( PI_TEMPERATURE, &count, 0, -1 );
	ASSERT_EQ( 2, count );
	temps[0].value = 298.0; // the reference: k = 1
	temps[1].value = 320.0;
	m.compile();
	m.simulate( 1, -1 );
	double k320 = exp( -20.0 / KineticSystem::gasConstantKJ * ( 1.0 / 320.0 - 1.0 / 298.0 ) );
	double a99 = exp( -0.99 );
	KineticTrace& t = m.e().traceC;
	for ( int j = 0; j < t.cols; j++ ) {
		double time = t.time[j];
		double want = time <= 0.99 ? exp( -time ) : a99 * exp( -k320 * ( time - 1.0 ) );
		EXPECT_TRUE( near( m.C( 0, j, "A" ), want, 1e-5, 1e-2 ) ) << "t=" << time;
	}
}

// "isEquilibrium" leaves the last step out; step 1 still ends a dilution
// time early.
TEST( KineticExperimentSimulate, EquilibriumExperimentLeavesOutItsLastStep ) {
	SimSystem m;
	ASSERT_TRUE( m.build( "A = B" ) );
	KineticExperiment& e = m.e();
	m.addMixstep( 0, 1.0, 1.0 );
	m.addMixstep( 0, 1.0, 1.0 );
	e.mixstepDilutionTime = 0.01;
	e.properties.putI( "isEquilibrium", 1 );
	m.rebuild();
	m.ic( 0, 0, "A", 1.0 );
	m.compile();
	PMutexLock guard( m.s.simulationLock );
	{
		PMutexLock status( m.s.statusLock );
		m.s.simulationStatusBeginLocked( &e, 1 );
	}
	ZMat Q, P;
	m.s.getQ( Q );
	m.s.getP( Q, 0, P, 0 );
	e.simulate( m.s.vmd, (double*)P.data, -1 );
	EXPECT_EQ( 1.99, e.traceC.time[e.traceC.cols - 1] );
	EXPECT_EQ( KSS_SIMULATED, m.s.simulationStatusGet( &e ) );
}

// A step shorter than its lead (a share above 1) keeps its start point
// alone, the run goes on, times stay ascending and the status ends at
// simulated.
TEST( KineticExperimentSimulate, StepShorterThanItsLeadIsClamped ) {
	for ( int samples : { -1, 10 } ) {
		SCOPED_TRACE( ::testing::Message() << "samples " << samples );
		SimSystem m;
		ASSERT_TRUE( m.build( "A = B" ) );
		KineticExperiment& e = m.e();
		e.mixsteps[0].duration = 1e-3;
		m.addMixstep( 0, 1.0, 1.0 );
		e.mixstepDilutionTime = 1.5;
		m.rebuild();
		m.rate( 0, 1.0 );
		m.rate( 1, 0.0 );
		m.ic( 0, 0, "A", 1.0 );
		m.compile();
		testing::internal::CaptureStdout();
		m.simulate( 1, samples );
		std::string log = testing::internal::GetCapturedStdout();
		EXPECT_NE( std::string::npos, log.find( "mixing step 0 is shorter than its lead" ) ) << log;
		KineticTrace& t = e.traceC;
		ASSERT_EQ( samples > 0 ? 1 + samples : t.cols, t.cols );
		EXPECT_EQ( 0.0, t.time[0] );
		EXPECT_EQ( 1e-3, t.time[1] ); // step 1 starts where the durations put it
		for ( int j = 1; j < t.cols; j++ )
			EXPECT_GT( t.time[j], t.time[j - 1] );
		EXPECT_TRUE( near( m.C( 0, t.cols - 1, "A" ), exp( -( t.time[t.cols - 1] - 1e-3 ) ), 1e-5, 1e-2 ) );
		EXPECT_EQ( KSS_SIMULATED, m.s.simulationStatusGet( &e ) );
	}
}

// Without a positive total duration, or without species, nothing is
// integrated: the traces are emptied and the status still ends simulated.
TEST( KineticExperimentSimulate, ExperimentWithoutDurationIsSkipped ) {
	SimSystem m;
	ASSERT_TRUE( m.build( "A = B", 2 ) );
	m.rebuild();
	m.ic( 0, 0, "A", 1.0 );
	m.ic( 1, 0, "A", 1.0 );
	m.compile();
	m.simulate( 1, -1 );
	ASSERT_GT( m.e( 0 ).traceC.cols, 0 );
	m.e( 0 ).mixsteps[0].duration = 0.0;
	m.e( 1 ).mixsteps[0].duration = -2.0;
	m.simulate( 1, -1 );
	for ( int i = 0; i < 2; i++ ) {
		EXPECT_EQ( 0, m.e( i ).traceC.cols );
		EXPECT_EQ( KSS_SIMULATED, m.s.simulationStatusGet( &m.e( i ) ) );
	}

	// A system without species (an emptied mechanism) compiles to empty code.
	SimSystem empty;
	empty.s.newExperiment();
	empty.rebuild();
	empty.compile();
	empty.simulate( 1, -1 );
	EXPECT_EQ( 0, empty.e().traceC.cols );
	EXPECT_EQ( KSS_SIMULATED, empty.s.simulationStatusGet( &empty.e() ) );
}

// ---------------------------------------------------------------------------
// What is stored, bit for bit
// ---------------------------------------------------------------------------

// FNV-1a over the bytes of n doubles.
struct StoreHash {
	unsigned long long h = 1469598103934665603ULL;
	void add( const double* v, size_t n ) {
		const unsigned char* b = (const unsigned char*)v;
		for ( size_t i = 0; i < n * sizeof( double ); i++ ) {
			h ^= b[i];
			h *= 1099511628211ULL;
		}
	}
	void add( double v ) { add( &v, 1 ); }
	// Times, values and derivatives of a trace: the points the integrator
	// stored (the pieces read between them are fitted from these).
	void add( KineticTrace& t ) {
		add( (double)t.rows );
		add( (double)t.cols );
		if ( t.cols == 0 ) return;
		add( t.time, (size_t)t.cols );
		add( t.data, (size_t)t.cols * t.rows );
		if ( t.derivs ) add( t.derivs, (size_t)t.cols * t.rows );
	}
};

// Every trace a simulation stores, hashed.
unsigned long long hashExperiment( KineticExperiment& e ) {
	StoreHash h;
	h.add( e.traceC );
	h.add( e.traceOC );
	for ( int m = 0; m < e.mixstepCount; m++ )
		h.add( e.mixsteps[m].traceOC );
	return h.h;
}

struct StoredCase {
	const char* name;
	unsigned long long hash; // of the traces the simulation stored before the per-step work was cut
	void ( *build )( SimSystem& m );
	int samples;
};

void storedRobertson( SimSystem& m ) {
	buildRobertson( m, 1e11 );
	for ( const char* text : { "A", "B+C", "[DERIV]B" } )
		m.e().observableInstructions.add( strdup( text ) );
	m.e().properties.putD( "integratorErrorTolerance", 1e-8 );
	m.compile();
}

void storedEnzyme( SimSystem& m ) {
	ASSERT_TRUE( m.build( "E + S = ES\nES = EP\nEP = E + P", 3 ) );
	for ( int i = 0; i < 3; i++ ) {
		m.e( i ).mixsteps[0].duration = 5.0;
		m.e( i ).observableInstructions.add( strdup( "ES+2*EP" ) );
	}
	m.rebuild();
	const double rates[6] = { 1e7, 100.0, 300.0, 30.0, 200.0, 1e5 };
	for ( int k = 0; k < 6; k++ )
		m.rate( k, rates[k] );
	for ( int i = 0; i < 3; i++ ) {
		m.ic( i, 0, "E", 1e-6 );
		m.ic( i, 0, "S", 1e-5 * ( 1 + 4 * i ) );
	}
	m.compile();
}

// Two mixing steps with dilution and three observables.
void storedNetwork( SimSystem& m ) {
	std::string text = testReadFile( VEK_TEST_DATA_DIR "/kinetic_network20.txt" );
	ASSERT_TRUE( m.build( text.c_str() ) );
	m.addMixstep( 0, 0.5, 1.0 );
	for ( const char* text : { "X1", "X3+X6", "[DERIV]X9" } )
		m.e().observableInstructions.add( strdup( text ) );
	m.rebuild();
	for ( int i = 0; i < m.s.reactionCount(); i++ )
		m.rate( i, i % 2 ? 0.5 + 0.1 * ( i % 7 ) : 5.0 + ( i % 5 ) );
	for ( const char* name : { "X1", "X2", "X3", "X4", "X5" } )
		m.ic( 0, 0, name, 1.0 );
	m.ic( 0, 1, "X1", 1.0 );
	m.compile();
}

// A reagent held fixed in the first of two steps.
void storedFixed( SimSystem& m ) {
	ASSERT_TRUE( m.build( "A + B = C\nC = D" ) );
	m.addMixstep( 0, 0.8, 2.0 );
	m.e().properties.putI( "fixedReagentMix0A", 1 );
	m.rebuild();
	const double rates[4] = { 2.0, 0.1, 0.7, 0.05 };
	for ( int k = 0; k < 4; k++ )
		m.rate( k, rates[k] );
	m.ic( 0, 0, "A", 0.5 );
	m.ic( 0, 0, "B", 1.0 );
	m.ic( 0, 1, "A", 0.25 );
	m.compile();
}

// The simulation stores the same bits as the code it replaced: values,
// derivatives, times and observables, adaptive and sampled, one and several
// experiments and mixing steps, a fixed reagent. (The hashes were taken
// over these before the interpolation between the points changed, which
// changed no point.)
// None of these problems has a negative value at a stored point, so the
// handling of negative concentrations leaves them as they were. (The chain of
// tests/data/kinetic_chain30.txt at the default tolerance has -2.4e-13 at its
// first point; its next step reads that as 0.0 now.)
TEST( KineticExperimentSimulate, StoresTheSameBitsAsBefore ) {
	static const StoredCase cases[] = {
	    { "Robertson to 1e11", 0x26f2377fca671c63ULL, storedRobertson, -1 },
	    { "enzyme, three experiments", 0xf55cccbe2e3702afULL, storedEnzyme, -1 },
	    { "enzyme, sampled", 0x00ccd87a2fffe7eaULL, storedEnzyme, 100 },
	    { "network, two steps", 0x27db527786e686c1ULL, storedNetwork, -1 },
	    { "network, sampled", 0x447aef93864e1ac1ULL, storedNetwork, 100 },
	    { "fixed reagent", 0x6ffc860be4e1469fULL, storedFixed, -1 },
	};
	for ( const StoredCase& c : cases ) {
		SCOPED_TRACE( c.name );
		SimSystem m;
		c.build( m );
		if ( ::testing::Test::HasFatalFailure() ) return;
		m.simulate( 1, c.samples );
		StoreHash h;
		for ( int i = 0; i < m.s.experiments.count; i++ )
			h.add( (double)hashExperiment( m.e( i ) ) );
		EXPECT_EQ( c.hash, h.h );
		for ( int i = 0; i < m.s.experiments.count; i++ ) {
			KineticTrace& t = m.e( i ).traceC;
			for ( int k = 0; k < t.cols * t.rows; k++ )
				ASSERT_GE( t.data[k], 0.0 ) << "experiment " << i << ", point " << k / t.rows;
		}
	}
}

// ---------------------------------------------------------------------------
// Trace species far below the absolute tolerance
// ---------------------------------------------------------------------------

// An independent mass-action right-hand side for the reference: reactions
// as (reactant, reactant, product, product) reagent indexes (-1: none) with
// their rate constants, in the order of the mechanism's reactions.
struct MassAction {
	std::vector<std::array<int, 4>> reactions;
	std::vector<double> k;
	int n = 0;
	static int f( double, double* y, double* dydx, void* u ) {
		MassAction& m = *(MassAction*)u;
		for ( int i = 0; i < m.n; i++ )
			dydx[i] = 0.0;
		for ( size_t r = 0; r < m.reactions.size(); r++ ) {
			const std::array<int, 4>& x = m.reactions[r];
			double rate = m.k[r] * y[x[0]] * ( x[1] >= 0 ? y[x[1]] : 1.0 );
			dydx[x[0]] -= rate;
			if ( x[1] >= 0 ) dydx[x[1]] -= rate;
			dydx[x[2]] += rate;
			if ( x[3] >= 0 ) dydx[x[3]] += rate;
		}
		return 0;
	}
	static int jac( double, double* y, double* dfdy, double* dfdx, void* u ) {
		MassAction& m = *(MassAction*)u;
		for ( int i = 0; i < m.n * m.n; i++ )
			dfdy[i] = 0.0;
		for ( int i = 0; i < m.n; i++ )
			dfdx[i] = 0.0;
		for ( size_t r = 0; r < m.reactions.size(); r++ ) {
			const std::array<int, 4>& x = m.reactions[r];
			for ( int side = 0; side < 2; side++ ) {
				int j = x[side], other = x[1 - side];
				if ( j < 0 ) continue;
				double d = m.k[r] * ( other >= 0 ? y[other] : 1.0 ); // d rate / d y_j
				for ( int s = 0; s < 4; s++ )
					if ( x[s] >= 0 ) dfdy[(size_t)j * m.n + x[s]] += s < 2 ? -d : d;
			}
		}
		return 0;
	}
};

// Radical mechanisms: a slow decomposition A = B + C into two radicals that
// recombine fast (back to A and, faster, to products). The radicals stay
// near their steady state, far below the absolute tolerance, so the error
// control leaves them uncontrolled; two of them left negative by a step
// consumed each other (k B C > 0 with both negative) away to minus infinity,
// and the step size collapsed long before the end. Now every run ends at its
// end, keeps both radical units (B and C counted in every species that holds
// them) at every point to rounding, never stores a value below -atol, and
// follows a reference integration with every species under error control
// wherever a species lies above atol.
struct RadicalCase {
	const char* name;
	const char* mechanism;
	double rates[8]; // in reaction order
	double a0;       // start concentration of A
	double duration;
	int bUnits[7], cUnits[7]; // B and C units in each reagent, in reagent order
};

TEST( KineticExperimentSimulate, RadicalsFarBelowTheToleranceRunToTheEnd ) {
	static const RadicalCase cases[] = {
	    { "radicals near 1e-13 for 1e10",
	      "A = B + C\nB + C = D",
	      { 1e-12, 1e9, 1e10, 0.0 },
	      1.8e-3,
	      1e10,
	      { 1, 1, 0, 1 },
	      { 1, 0, 1, 1 } },
	    { "radicals near 1e-10, all decayed by 1e12",
	      "A = B + C\nB + C = D",
	      { 1e-6, 1e9, 1e10, 0.0 },
	      1.8e-3,
	      1e12,
	      { 1, 1, 0, 1 },
	      { 1, 0, 1, 1 } },
	    { "slow recombination over 1e12",
	      "A = B + C\nB + C = D",
	      { 1e-8, 1e3, 1e4, 0.0 },
	      1.0,
	      1e12,
	      { 1, 1, 0, 1 },
	      { 1, 0, 1, 1 } },
	    // Reagents A, B, C, D (= B2), E (= C2), F (= BC).
	    { "abstraction and three recombinations",
	      "A = B + C\nB + A = D + C\nC + C = E\nB + C = F",
	      { 1e-10, 1e11, 1e2, 0.0, 1e10, 0.0, 1e8, 0.0 },
	      1.0,
	      1e10,
	      { 1, 1, 0, 2, 0, 1 },
	      { 1, 0, 1, 0, 2, 1 } },
	};
	for ( const RadicalCase& c : cases ) {
		for ( double tol : { 0.0, 1e-9, 1e-10, 1e-11 } ) {
			SCOPED_TRACE( ::testing::Message() << c.name << ", tolerance " << tol );
			SimSystem m;
			ASSERT_TRUE( m.build( c.mechanism ) );
			m.e().mixsteps[0].duration = c.duration;
			if ( tol > 0.0 ) m.e().properties.putD( "integratorErrorTolerance", tol );
			m.rebuild();
			for ( int k = 0; k < m.s.reactionCount(); k++ )
				m.rate( k, c.rates[k] );
			m.ic( 0, 0, "A", c.a0 );
			m.compile();
			testing::internal::CaptureStdout();
			m.simulate( 1, -1 );
			std::string log = testing::internal::GetCapturedStdout();
			EXPECT_EQ( std::string::npos, log.find( "before its end" ) ) << log;
			KineticTrace& t = m.e().traceC;
			ASSERT_GT( t.cols, 2 );
			EXPECT_EQ( c.duration, t.time[t.cols - 1] );
			const int n = t.rows;

			// The reference: every species under error control (an absolute
			// tolerance far below the radicals), read at the stored times.
			MassAction law;
			law.n = n;
			for ( int r = 0; r < m.s.reactionCount(); r++ ) {
				const Reaction& x = m.s.reactions.items[r];
				law.reactions.push_back( { x.in0, x.in1, x.out0, x.out1 } );
				law.k.push_back( c.rates[r] );
			}
			std::vector<double> y0( (size_t)n, 0.0 );
			y0[(size_t)m.reagent( "A" )] = c.a0;
			ZIntegratorRosenbrockStifflyStable ref( n, y0.data(), 0.0, c.duration, 1e-30 * c.a0, 1e-12, 1e-6,
			                                        0, MassAction::f, MassAction::jac, &law );

			const double rtol = tol > 0.0 ? tol : 1e-7, atol = rtol * c.a0;
			double worstUnits = 0.0, worstRef = 0.0, lowest = 0.0;
			for ( int j = 0; j < t.cols; j++ ) {
				const double* C = t.getColPtr( j );
				double b = 0.0, cc = 0.0;
				for ( int i = 0; i < n; i++ ) {
					b += c.bUnits[i] * C[i];
					cc += c.cUnits[i] * C[i];
					lowest = fmin( lowest, C[i] );
				}
				worstUnits = fmax( worstUnits, fmax( fabs( b - c.a0 ), fabs( cc - c.a0 ) ) );
				if ( j > 0 ) {
					ASSERT_EQ( zintegratorOK, ref.step( t.time[j] - ref.x ) ) << t.time[j];
				}
				for ( int i = 0; i < n; i++ ) {
					if ( ref.y[i] > atol ) {
						worstRef = fmax( worstRef, fabs( C[i] - ref.y[i] ) / ( atol + rtol * ref.y[i] ) );
					}
				}
			}
			EXPECT_LE( worstUnits, 1e-14 * c.a0 );
			EXPECT_GE( lowest, -atol );
			// The global error: a few local tolerances (up to 16 seen).
			EXPECT_LE( worstRef, 30.0 );
		}
	}
}

// ---------------------------------------------------------------------------
// E5, the stiff chemical problem of the stiff test set
// ---------------------------------------------------------------------------

// A1 -> A2 + A3 (7.89e-10), A2 + A3 -> A5 (1.13e9), A1 + A3 -> A4 (1.1e7),
// A4 -> A3 + A6 (1.13e3) from A1 = 1.76e-3, in mixing steps ending at 1e2,
// 1e3, ... 1e13 (no dilution). The radicals A2, A3 and A4 lie far below the
// default absolute tolerance, and a step may leave them a little below 0:
// the next mixing step starts there and must still read them as the
// non-negative course does (two negative radicals consumed each other, and
// the step size collapsed at 1.009e10).
// Independent truth: the two conservation laws of the stoichiometry (A2 - A3
// - A4 = 0 and A1 + A3 + 2 A4 + A5 + A6 = A1(0)), no value below -atol, the
// products A5 and A6 only growing, and A1 all but consumed at the end.
TEST( KineticExperimentSimulate, E5RunsToItsEndAtTheDefaultTolerance ) {
	struct Run {
		double tol; // 0: the default
		int samples;
	};
	for ( Run run : { Run{ 0.0, -1 }, Run{ 0.0, 100 }, Run{ 1e-12, -1 } } ) {
		const double tol = run.tol;
		SCOPED_TRACE( ::testing::Message() << "tolerance " << tol << ", samples " << run.samples );
		SimSystem m;
		ASSERT_TRUE( m.build( "A1 = A2 + A3\nA2 + A3 = A5\nA1 + A3 = A4\nA4 = A3 + A6" ) );
		KineticExperiment& e = m.e();
		e.mixsteps[0].duration = 1e2;
		for ( int k = 3; k <= 13; k++ )
			m.addMixstep( 0, 1.0, pow( 10.0, k ) - pow( 10.0, k - 1 ) );
		ASSERT_EQ( 12, e.mixstepCount );
		if ( tol > 0.0 ) e.properties.putD( "integratorErrorTolerance", tol );
		m.rebuild();
		const double rates[8] = { 7.89e-10, 0.0, 1.13e9, 0.0, 1.1e7, 0.0, 1.13e3, 0.0 };
		for ( int k = 0; k < 8; k++ )
			m.rate( k, rates[k] );
		const double a0 = 1.76e-3;
		m.ic( 0, 0, "A1", a0 );
		m.compile();
		testing::internal::CaptureStdout();
		m.simulate( 1, run.samples );
		std::string log = testing::internal::GetCapturedStdout();
		EXPECT_EQ( std::string::npos, log.find( "before its end" ) ) << log;
		KineticTrace& t = e.traceC;
		ASSERT_GT( t.cols, 12 );
		EXPECT_EQ( 1e13, t.time[t.cols - 1] );
		const double atol = ( tol > 0.0 ? tol : 1e-7 ) * a0;
		double lastA5 = 0.0, lastA6 = 0.0;
		for ( int j = 0; j < t.cols; j++ ) {
			SCOPED_TRACE( ::testing::Message() << "t=" << t.time[j] );
			double a1 = m.C( 0, j, "A1" ), a2 = m.C( 0, j, "A2" ), a3 = m.C( 0, j, "A3" );
			double a4 = m.C( 0, j, "A4" ), a5 = m.C( 0, j, "A5" ), a6 = m.C( 0, j, "A6" );
			ASSERT_NEAR( 0.0, a2 - a3 - a4, 1e-15 * a0 );
			ASSERT_NEAR( a0, a1 + a3 + 2.0 * a4 + a5 + a6, 1e-13 * a0 );
			for ( double v : { a1, a2, a3, a4, a5, a6 } )
				ASSERT_GE( v, -atol );
			ASSERT_GE( a5, lastA5 - atol );
			ASSERT_GE( a6, lastA6 - atol );
			lastA5 = fmax( lastA5, a5 );
			lastA6 = fmax( lastA6, a6 );
		}
		EXPECT_LE( fabs( m.C( 0, t.cols - 1, "A1" ) ), atol );
	}
}

// ---------------------------------------------------------------------------
// Reads between the stored points
// ---------------------------------------------------------------------------

// The largest error of the reads of observable `obs` of experiment e at the
// stored points and at `requested` times, against truth(t).
struct ReadErrors {
	double points = 0.0, requested = 0.0;
};
ReadErrors readErrors( KineticExperiment& e, int obs, const std::vector<double>& requested,
                       const std::function<double( double )>& truth ) {
	ReadErrors r;
	KineticTrace& oc = e.traceOC;
	for ( int j = 0; j < oc.cols; j++ )
		r.points = fmax( r.points, fabs( oc.getColPtr( j )[obs] - truth( oc.time[j] ) ) );
	for ( double t : requested )
		r.requested = fmax( r.requested, fabs( e.getTraceOCSLERP( t, obs, 0 ) - truth( t ) ) );
	return r;
}

// A + B = C (k+ 10, k- 1) from A 1 and B in excess over two time units,
// observed as C and read as an export reads it (every 0.01) and inside the
// first steps, where the association is over within a nanosecond: no read
// leaves what the mass balance allows (0 <= C <= A0, A >= 0) by more than
// the stored points do, and the reads are as close to the closed form as the
// stored points (the quintic through three points read C = 4.2 at 0.01 with
// B 1e9, 1.0028 at 0.02 with B 1e6).
TEST( KineticExperimentSimulate, ReadsOfAStiffAssociationKeepTheMassBalanceAndTheClosedForm ) {
	for ( double b0 : { 1e9, 1e6, 1e3 } ) {
		SCOPED_TRACE( ::testing::Message() << "B0 " << b0 );
		SimSystem m;
		ASSERT_TRUE( buildStiffAssociation( m, b0 ) );
		KineticExperiment& e = m.e();
		m.simulate( 1, -1 );
		ASSERT_GE( e.traceOC.cols, 3 );
		std::vector<double> requested;
		for ( int k = 0; k <= 200; k++ )
			requested.push_back( 0.01 * k );
		for ( int k = 0; k < 60; k++ )
			requested.push_back( e.traceC.time[1] * pow( 10.0, -12.0 + 0.25 * k ) );
		std::sort( requested.begin(), requested.end() );
		// The mass balance as the stored points keep it (C passes A0 by 4e-10
		// with B 1e9, where a unit of rounding of B is 1e-7): no read passes it
		// further.
		int A = m.reagent( "A" ), C = m.reagent( "C" );
		double excess = 0.0;
		for ( int j = 0; j < e.traceC.cols; j++ )
			excess = fmax( excess, fmax( e.traceC.getColPtr( j )[C] - 1.0, -e.traceC.getColPtr( j )[A] ) );
		EXPECT_LT( excess, 1e-9 );
		std::vector<double> col( (size_t)e.traceC.rows );
		for ( double t : requested ) {
			ASSERT_LE( e.getTraceOCSLERP( t, 0, 0 ), 1.0 + excess ) << "t=" << t;
			ASSERT_GE( e.getTraceOCSLERP( t, 0, 0 ), 0.0 ) << "t=" << t;
			e.traceC.getColSLERP( t, col.data() );
			ASSERT_LE( col[(size_t)C], 1.0 + excess ) << "t=" << t;
			ASSERT_GE( col[(size_t)A], -excess ) << "t=" << t;
		}
		ReadErrors err = readErrors( e, 0, requested,
		                             [&]( double t ) { return secondOrderX( 10.0, 1.0, 1.0, b0, 0.0, t ); } );
		EXPECT_LE( err.requested, 3.0 * err.points + 1e-12 ) << "at the points " << err.points;
	}
}

// Classic fourth-order Runge-Kutta with fixed steps of at most h from t0 to
// t1 (the last step shortened to land on t1).
void rungeKutta( MassAction& f, std::vector<double>& y, double t0, double t1, double h ) {
	const int n = (int)y.size();
	std::vector<double> k1( n ), k2( n ), k3( n ), k4( n ), z( n );
	int steps = (int)ceil( ( t1 - t0 ) / h );
	if ( steps < 1 ) return;
	double dt = ( t1 - t0 ) / steps;
	for ( int s = 0; s < steps; s++ ) {
		MassAction::f( 0, y.data(), k1.data(), &f );
		for ( int i = 0; i < n; i++ )
			z[i] = y[i] + 0.5 * dt * k1[i];
		MassAction::f( 0, z.data(), k2.data(), &f );
		for ( int i = 0; i < n; i++ )
			z[i] = y[i] + 0.5 * dt * k2[i];
		MassAction::f( 0, z.data(), k3.data(), &f );
		for ( int i = 0; i < n; i++ )
			z[i] = y[i] + dt * k3[i];
		MassAction::f( 0, z.data(), k4.data(), &f );
		for ( int i = 0; i < n; i++ )
			y[i] += dt / 6.0 * ( k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i] );
	}
}

// A series of three, E + S = ES, ES = E + P (10, 1, 5, 0) from E 0.1 and S
// 1, 2 and 4 over five time units, observed as ES and P: reads every 0.025
// (the last interval included, which the quintic through three points read
// linearly, 5.8e-5 off) are as close to an independent integration
// (Runge-Kutta with fixed steps of 1e-4 on the mass-action equations) as the
// stored points.
TEST( KineticExperimentSimulate, ReadsOfASeriesFollowAFineFixedStepIntegration ) {
	SimSystem m;
	ASSERT_TRUE( m.build( "E + S = ES\nES = E + P", 3 ) );
	const double k[4] = { 10.0, 1.0, 5.0, 0.0 }, s0[3] = { 1.0, 2.0, 4.0 };
	for ( int i = 0; i < 3; i++ ) {
		m.e( i ).mixsteps[0].duration = 5.0;
		m.e( i ).observableInstructions.add( strdup( "ES" ) );
		m.e( i ).observableInstructions.add( strdup( "P" ) );
	}
	m.rebuild();
	for ( int r = 0; r < 4; r++ )
		m.rate( r, k[r] );
	for ( int i = 0; i < 3; i++ ) {
		m.ic( i, 0, "E", 0.1 );
		m.ic( i, 0, "S", s0[i] );
	}
	m.compile();
	m.simulate( 1, -1 );

	const int E = m.reagent( "E" ), S = m.reagent( "S" ), ES = m.reagent( "ES" ), P = m.reagent( "P" );
	MassAction f;
	f.n = m.s.reagentCount();
	f.reactions = { { E, S, ES, -1 }, { ES, -1, E, S }, { ES, -1, E, P }, { E, P, ES, -1 } };
	f.k.assign( k, k + 4 );
	std::vector<double> requested;
	for ( int q = 0; q <= 200; q++ )
		requested.push_back( 0.025 * q );
	for ( int i = 0; i < 3; i++ ) {
		KineticExperiment& e = m.e( i );
		// The reference at every stored and requested time, in time order.
		std::vector<double> times = requested;
		times.insert( times.end(), e.traceOC.time, e.traceOC.time + e.traceOC.cols );
		std::sort( times.begin(), times.end() );
		std::map<double, std::vector<double>> reference;
		std::vector<double> y( (size_t)f.n, 0.0 );
		y[(size_t)E] = 0.1;
		y[(size_t)S] = s0[i];
		double at = 0.0;
		for ( double t : times ) {
			rungeKutta( f, y, at, t, 1e-4 );
			at = t;
			reference[t] = y;
		}
		for ( int obs = 0; obs < 2; obs++ ) {
			SCOPED_TRACE( ::testing::Message() << "member " << i << ", observable " << obs );
			int species = obs ? P : ES;
			ReadErrors err = readErrors( e, obs, requested,
			                             [&]( double t ) { return reference.at( t )[(size_t)species]; } );
			EXPECT_LE( err.requested, 3.0 * err.points + 1e-12 ) << "at the points " << err.points;
			EXPECT_LT( err.points, 1e-5 );
		}
	}
}

// ---------------------------------------------------------------------------
// The same experiment at every scale of concentration and of time
// ---------------------------------------------------------------------------

// Worst relative error of observable `row` of experiment e divided by
// `scale` against want(t / unit) at `n` times over (0, duration], each
// relative to the larger of |want| and `floor`.
double worstError( KineticExperiment& e, int row, double scale, double unit, double duration, int n,
                   const std::function<double( double )>& want, double floor ) {
	double worst = 0.0;
	for ( int k = 1; k <= n; k++ ) {
		double t = duration * k / n, w = want( t / unit );
		double got = e.getTraceOCSLERP( t, row, 0 ) / scale;
		worst = fmax( worst, fabs( got - w ) / fmax( fabs( w ), floor ) );
	}
	return worst;
}

// The same experiment with every concentration multiplied by c and every
// second-order rate constant divided by c has the same course divided by c.
// At the default tolerance each course follows its closed form, read at 50
// times, at every c from 1e3 down to 1e-15, with the same number of stored
// points as at c = 1. (With an absolute tolerance floored at 2.2e-15 the
// integrator took fewer and fewer steps below c = 1e-7: A = B was 2.5e-5 off
// at 1e-9 and 108 % off at 1e-15.)
TEST( KineticExperimentSimulate, TheSameExperimentAtEveryConcentrationScaleFollowsItsClosedForm ) {
	struct Case {
		const char* what;
		const char* mechanism;
		std::vector<const char*> observed; // read against the closed forms, in order
	} cases[] = {
	    { "A = B, k+ 1, 5 s", "A = B", { "A", "B" } },
	    { "A + B = C, k+ 10 / c, k- 1, B 0.5 c", "A + B = C", { "A", "C" } },
	};
	const double scales[] = { 1.0, 1e3, 1e-3, 1e-6, 1e-9, 1e-12, 1e-15 };
	for ( int which = 0; which < 2; which++ ) {
		const Case& c = cases[which];
		int pointsAtOne = 0;
		for ( double scale : scales ) {
			SCOPED_TRACE( ::testing::Message() << c.what << ", c = " << scale );
			SimSystem m;
			ASSERT_TRUE( m.build( c.mechanism ) );
			KineticExperiment& e = m.e();
			e.mixsteps[0].duration = 5.0;
			e.properties.putD( "integratorErrorTolerance", 1e-8 );
			for ( const char* text : c.observed )
				e.observableInstructions.add( strdup( text ) );
			m.rebuild();
			m.ic( 0, 0, "A", scale );
			if ( which == 0 ) {
				m.rate( 0, 1.0 );
				m.rate( 1, 0.0 );
			} else {
				m.rate( 0, 10.0 / scale );
				m.rate( 1, 1.0 );
				m.ic( 0, 0, "B", 0.5 * scale );
			}
			m.compile();
			m.simulate( 1, -1 );
			ASSERT_EQ( 0, m.s.simulationStoppedShortGet( &e ) );
			std::vector<std::function<double( double )>> exact;
			if ( which == 0 )
				exact = { []( double t ) { return exp( -t ); }, []( double t ) { return 1.0 - exp( -t ); } };
			else
				exact = { []( double t ) { return 1.0 - secondOrderX( 10.0, 1.0, 1.0, 0.5, 0.0, t ); },
				          []( double t ) { return secondOrderX( 10.0, 1.0, 1.0, 0.5, 0.0, t ); } };
			for ( int row = 0; row < 2; row++ ) {
				double worst = worstError( e, row, scale, 1.0, 5.0, 50, exact[(size_t)row], 0.0 );
				EXPECT_LT( worst, 1e-6 ) << c.observed[(size_t)row];
			}
			if ( scale == 1.0 ) pointsAtOne = e.traceC.cols;
			EXPECT_NEAR( pointsAtOne, e.traceC.cols, 1 );
		}
	}
}

// A -> B -> C (k1 = 1000 / F, k2 = 1 / F) over a duration F follows its
// closed form to the integrator's tolerance at every unit of time F, from
// 1e-11 to 1e9, adaptive and sampled, with the same number of stored points.
// (With a least step of 2^-50 time units the integration from the start at
// F = 5e-11 needed smaller steps and stopped there: "the step size became
// negligible".)
TEST( KineticExperimentSimulate, TheSameExperimentAtEveryTimeScaleFollowsItsClosedForm ) {
	const double units[] = { 1.0, 1e-11, 5e-11, 1e-9, 1e-6, 1e-3, 1e3, 1e6, 1e9 };
	const double k1 = 1000.0, k2 = 1.0;
	const std::function<double( double )> exact[3] = {
	    [=]( double t ) { return exp( -k1 * t ); },
	    [=]( double t ) { return k1 / ( k1 - k2 ) * ( exp( -k2 * t ) - exp( -k1 * t ) ); },
	    [=]( double t ) { return 1.0 - ( k1 * exp( -k2 * t ) - k2 * exp( -k1 * t ) ) / ( k1 - k2 ); } };
	for ( int samples : { -1, 200 } ) {
		int pointsAtOne = 0;
		for ( double F : units ) {
			SCOPED_TRACE( ::testing::Message() << "samples " << samples << ", F = " << F );
			SimSystem m;
			ASSERT_TRUE( m.build( "A = B\nB = C" ) );
			KineticExperiment& e = m.e();
			e.mixsteps[0].duration = F;
			e.properties.putD( "integratorErrorTolerance", 1e-8 );
			for ( const char* text : { "A", "B", "C" } )
				e.observableInstructions.add( strdup( text ) );
			m.rebuild();
			m.rate( 0, k1 / F );
			m.rate( 1, 0.0 );
			m.rate( 2, k2 / F );
			m.rate( 3, 0.0 );
			m.ic( 0, 0, "A", 1.0 );
			m.compile();
			testing::internal::CaptureStdout();
			m.simulate( 1, samples );
			std::string log = testing::internal::GetCapturedStdout();
			EXPECT_EQ( std::string::npos, log.find( "before its end" ) ) << log;
			EXPECT_EQ( 0, m.s.simulationStoppedShortGet( &e ) );
			for ( int row = 0; row < 3; row++ ) {
				double worst = worstError( e, row, 1.0, F, F, 50, exact[row], 1.0 );
				EXPECT_LT( worst, 1e-6 ) << "row " << row;
			}
			if ( F == 1.0 ) pointsAtOne = e.traceC.cols;
			EXPECT_NEAR( pointsAtOne, e.traceC.cols, 1 );
		}
	}
}

// A = B (k+ = 3 / F, k- = 1 / F) in three mixing steps of 0.1 F, 0.2 F and
// 0.3 F: the second halves the mixture and adds A at 1, the third adds B at
// 0.5. At every unit of time F from 1e-11 to 1e9 the observable follows the
// closed form of each step from the state the step before reached, at ten
// points per step from its start (a boundary, where it reads the state after
// the mixing) and at the end, to 1e-6. (With a lead of a fixed 1e-10 time
// units the first step was all lead at F = 1e-9 and below, each step lost
// 1e-3 of its time at F = 1e-6 (2.3e-4 off), and at F = 1e9 the lead was lost
// to the rounding of the boundary at 1e8, so the boundary read the state
// before the mixing.)
TEST( KineticExperimentSimulate, MixingStepsAtEveryTimeScaleFollowTheirClosedForms ) {
	const double units[] = { 1.0, 1e-11, 1e-9, 1e-6, 1e-3, 1e3, 1e5, 1e6, 1e9 };
	const double k1 = 3.0, k2 = 1.0;
	const double lengths[3] = { 0.1, 0.2, 0.3 }, dilutions[3] = { 1.0, 0.5, 1.0 };
	const double addA[3] = { 1.0, 1.0, 0.0 }, addB[3] = { 0.0, 0.0, 0.5 };
	for ( int samples : { -1, 40 } ) {
		for ( double F : units ) {
			SCOPED_TRACE( ::testing::Message() << "samples " << samples << ", F = " << F );
			SimSystem m;
			ASSERT_TRUE( m.build( "A = B" ) );
			KineticExperiment& e = m.e();
			e.mixsteps[0].duration = lengths[0] * F;
			for ( int s = 1; s < 3; s++ )
				m.addMixstep( 0, dilutions[s], lengths[s] * F );
			e.properties.putD( "integratorErrorTolerance", 1e-8 );
			e.observableInstructions.add( strdup( "A" ) );
			m.rebuild();
			m.rate( 0, k1 / F );
			m.rate( 1, k2 / F );
			for ( int s = 0; s < 3; s++ ) {
				m.ic( 0, s, "A", addA[s] );
				m.ic( 0, s, "B", addB[s] );
			}
			m.compile();
			testing::internal::CaptureStdout();
			m.simulate( 1, samples );
			std::string log = testing::internal::GetCapturedStdout();
			EXPECT_EQ( std::string::npos, log.find( "shorter than" ) ) << log;
			ASSERT_EQ( 0, m.s.simulationStoppedShortGet( &e ) );
			double a = 0.0, b = 0.0; // the state at the end of the step before
			for ( int s = 0; s < 3; s++ ) {
				double start, end, dilution;
				e.mixstepInfo( s, start, end, dilution );
				double a0 = a * dilution + addA[s], b0 = b * dilution + addB[s];
				for ( int j = 0; j < 10 || ( s == 2 && j == 10 ); j++ ) {
					double t = j == 0 ? start : start + lengths[s] * F * j / 10;
					double want = firstOrderA( k1, k2, a0, b0, lengths[s] * j / 10 );
					double got = e.getTraceOCSLERP( t, 0, 0 );
					EXPECT_NEAR( want, got, 1e-6 ) << "step " << s << ", point " << j;
				}
				a = firstOrderA( k1, k2, a0, b0, lengths[s] );
				b = a0 + b0 - a;
			}
		}
	}
}

} // namespace
