// The boundary search against the closed-form profile of a straight line:
// every accepted sample's chi2 is chi2min + (p - p^)^2 / var(p^), and each
// side's boundary (where chi2 / chi2min reaches the tolerance) lies beyond
// the last accepted value by less than the 10 % gap, for a positive slope
// and for a negative intercept (searched mirrored). The bounds of the two
// rate constants of A = B, whose intervals are a few % of their values,
// against their profile likelihood computed here from the closed form, at
// the limit and at the colour boundary, searched and swept. Also the
// interior samples, the plain sweep of user bounds, and the bounded
// bisection; a sample whose simulation stops short is not used.
#include "vek_chiscape_data.h"

#include "chiscapemodel.h"
#include "firstorder.h"
#include "modelfit.h"
#include "vek_threadpool.h"
#include "vek_vars.h"

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct BoundarySearch : ::testing::Test {
	void SetUp() override {
		resetFitSettings();
		gComputingChiScape = true; // the refits queue nothing
		Vek_chiscapeSampleInterior = 0;
		Vek_chiscapeSearchMultiple = 1.25f;
		Vek_chiscapeParamsInRange = 0;
		Vek_chiscapeRefineFits = 0;
		gChiScapeData.clear();
	}
	void boundarySetAtSizes();
	void TearDown() override {
		gChiScapeData.clear();
		Vek_chiscapeSampleInterior = 1;
		resetFitSettings();
		chiscapeDrainQueue();
	}
};

// y = 2 A + 0.5 (slope x), or 2 A - 0.5 (intercept y negative).
struct LineCase {
	const char* name; // the scanned parameter
	int index;        // its column in X = [A, 1]
	double intercept;
};

TEST_F( BoundarySearch, EachSideEndsWithinTenPercentOfTheClosedFormBoundary ) {
	const LineCase cases[] = { { "x", 0, 0.5 }, { "y", 1, -0.5 } };
	for ( const LineCase& c : cases ) {
		SCOPED_TRACE( c.name );
		double intercept = c.intercept;
		ChiScapeModel model( "x*A+y", [intercept]( double A ) { return 2 * A + intercept; },
		                     { { "x", 1.0 }, { "y", 0.3 } } );
		ChiScapeData& cs = gChiScapeData;
		model.fitInto( cs );
		LinearLeastSquares ls( model.a, model.d,
		                       { []( double A ) { return A; }, []( double ) { return 1.0; } } );
		ASSERT_NEAR( ls.chi2min, cs.chi2, 1e-4 * ls.chi2min );
		double best = cs.paramByName( c.name )->bestFitValue;
		ASSERT_NEAR( ls.coef[(size_t)c.index], best, 1e-4 );

		const double tolerance = 1.5;
		double lower, upper;
		chiscapeParamRange( c.name, best, 0, cs.userBounds, lower, upper );
		if ( best < 0 ) {
			EXPECT_DOUBLE_EQ( 10 * best, lower );
			EXPECT_DOUBLE_EQ( 0.001 * best, upper );
		}
		std::unique_ptr<FitSet> set( cs.computeBoundaryFitSet( c.name, lower, upper, tolerance ) );
		ASSERT_GE( set->fitCount, 3 );
		EXPECT_STREQ( c.name, set->properties.getS( "paramName1" ) );
		EXPECT_EQ( tolerance, set->properties.getD( "tolerance" ) );
		EXPECT_FALSE( set->properties.has( "unboundedLower" ) );
		EXPECT_FALSE( set->properties.has( "unboundedUpper" ) );
		for ( int i = 0; i < set->fitCount; i++ ) {
			FitData* f = set->ppFitData[i];
			double v = f->paramByName( c.name )->bestFitValue;
			EXPECT_NEAR( ls.profile( c.index, v ), f->chi2, 1e-3 * ls.chi2min ) << v;
			EXPECT_LT( f->chi2 / cs.chi2, tolerance ) << v;
			if ( i ) {
				EXPECT_GE( v, set->getSortValue( i - 1 ) ); // sorted by the parameter
			}
		}
		// The closed-form boundaries and the last accepted value of each side.
		double half = sqrt( ( tolerance - 1 ) * ls.chi2min * ls.inv[(size_t)( c.index * 3 )] );
		double lo = ls.coef[(size_t)c.index] - half, hi = ls.coef[(size_t)c.index] + half;
		double aLo = set->getMinValue(), aHi = set->getMaxValue();
		EXPECT_GT( aLo, lo );
		EXPECT_LT( aHi, hi );
		EXPECT_LT( aLo - lo, 0.1 * fabs( aLo ) );
		EXPECT_LT( hi - aHi, 0.1 * fabs( aHi ) );
		EXPECT_LE( cs.chi2min, cs.chi2 );
		EXPECT_GT( cs.chi2max, cs.chi2 );
	}
}

// A = B from A0 = 1 with both rate constants fitted to A at 41 points over
// 4 s: the closed form at k+1 = 1, k-1 = 0.3 with a deterministic noise of
// 0.01, simulated at the integrator tolerance 1e-9. The intervals at
// 1.2 x and 1.5 x best chi2 reach 2-4 % (k+1) and 5-8 % (k-1) of the value
// on either side.
struct ReversibleDecay {
	ModelFit m;
	std::vector<double> t, d;
	ReversibleDecay() {
		m.build( "A = B", 1, 4.0 );
		m.observe( 0, "A" );
		m.src.e( 0 ).properties.putD( "integratorErrorTolerance", 1e-9 );
		m.table();
		m.src.ic( 0, 0, "A", 1.0 );
		m.src.rate( 0, 1.0 );
		m.src.rate( 1, 0.3 );
		for ( int k = 0; k < 41; k++ ) {
			t.push_back( 0.1 * k );
			d.push_back( firstOrderA( 1.0, 0.3, t.back() ) + 0.01 * sin( 1.7 * k + 0.3 ) );
		}
		m.data( 0, 0, t, d );
		m.prepare();
		m.fixKind( PI_INIT_COND );
	}
	// chi2 at the two rate constants, from the closed form.
	double chi2( double k1, double k2 ) const {
		double sum = 0;
		for ( size_t k = 0; k < t.size(); k++ )
			sum += pow( firstOrderA( k1, k2, t[k] ) - d[k], 2 );
		return sum;
	}
	// The profile of constant i (0: k+1, 1: k-1) held at v: the least chi2
	// over the other, by golden-section search over 0.5 .. 2 x its truth.
	double profile( int i, double v ) const {
		auto at = [&]( double other ) { return i == 0 ? chi2( v, other ) : chi2( other, v ); };
		const double g = ( sqrt( 5.0 ) - 1 ) / 2;
		double a = i == 0 ? 0.15 : 0.5, b = i == 0 ? 0.6 : 2.0;
		double c = b - g * ( b - a ), e = a + g * ( b - a ), fc = at( c ), fe = at( e );
		while ( b - a > 1e-11 ) {
			if ( fc < fe ) {
				b = e, e = c, fe = fc;
				c = b - g * ( b - a ), fc = at( c );
			} else {
				a = c, c = e, fc = fe;
				e = a + g * ( b - a ), fe = at( e );
			}
		}
		return std::min( fc, fe );
	}
	// Where that profile crosses limit on one side of best (side -1 or 1),
	// bisected within 30 % of it to 1e-12 of the value.
	double crossing( int i, double best, double limit, int side ) const {
		double in = best, out = best * ( 1 + 0.3 * side );
		for ( int k = 0; k < 40; k++ ) {
			double mid = ( in + out ) / 2;
			( profile( i, mid ) <= limit ? in : out ) = mid;
		}
		return ( in + out ) / 2;
	}
};

// Each bound lies within 2 % of its distance from the best-fit value of the
// profile's crossing, at the search's limit (1.5) and at the colour
// boundary (1.2), and is reached; so does the bound's own fit (the bound
// traces show it). Searched with and without interior samples, and swept
// over user bounds of 0.5 .. 2 x the best value.
TEST_F( BoundarySearch, BoundsLieOnTheProfileAtTheLimitAndTheColourBoundary ) {
	ReversibleDecay fixture;
	ChiScapeData& cs = gChiScapeData;
	fit( fixture.m.fd, 0, nullptr );
	cs.copy( fixture.m.fd, nullptr, nullptr, false );
	cs.settingsChanged = 0;
	cs.chi2min = cs.chi2max = cs.chi2;
	const char* names[2] = { "k+1", "k-1" };
	double best[2];
	for ( int i = 0; i < 2; i++ )
		best[i] = cs.paramByName( names[i] )->bestFitValue;
	// The fit is the closed form's least squares.
	ASSERT_NEAR( fixture.chi2( best[0], best[1] ), cs.chi2, 1e-7 * cs.chi2 );
	ASSERT_NEAR( fixture.profile( 0, best[0] ), cs.chi2, 1e-6 * cs.chi2 );
	const double tolerance = 1.5, colour = 1.2;
	Vek_chiscapeColorBoundary = 1 / colour;
	// The profile's crossings: [threshold][constant][side].
	double truth[2][2][2];
	for ( int r = 0; r < 2; r++ )
		for ( int i = 0; i < 2; i++ )
			for ( int side = 0; side < 2; side++ )
				truth[r][i][side] =
				    fixture.crossing( i, best[i], ( r ? tolerance : colour ) * cs.chi2, side ? 1 : -1 );
	struct Case {
		const char* what;
		int interior, sweep;
	} cases[] = { { "searched", 0, 0 }, { "searched, interior samples", 1, 0 }, { "swept", 0, 1 } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		cs.clearBoundaries();
		Vek_chiscapeSampleInterior = c.interior;
		cs.userBounds.putI( "enabled", c.sweep );
		for ( int i = 0; i < 2; i++ ) {
			double lower, upper;
			chiscapeParamRange( names[i], best[i], 0, cs.userBounds, lower, upper );
			if ( c.sweep ) lower = 0.5 * best[i], upper = 2 * best[i];
			FitSet* set = cs.computeBoundaryFitSet( names[i], lower, upper, tolerance );
			PMutexLock guard( cs.boundaryLock );
			cs.boundarySets.putP( names[i], set );
		}
		for ( int r = 0; r < 2; r++ )
			for ( int i = 0; i < 2; i++ )
				for ( int side = 0; side < 2; side++ ) {
					double ratio = r ? tolerance : colour, limit = ratio * cs.chi2, t = truth[r][i][side];
					SCOPED_TRACE( testing::Message()
					              << names[i] << " at " << ratio << ( side ? ", upper" : ", lower" ) );
					double half = fabs( t - best[i] );
					EXPECT_GT( half, 0.01 * best[i] );
					EXPECT_LT( half, 0.08 * best[i] );
					ChiScapeBound b = cs.paramBoundForChi2Threshold( names[i], limit, side, false, false );
					EXPECT_NEAR( t, b.value, 0.02 * half );
					EXPECT_EQ( 1, b.crossed );
					ASSERT_TRUE( b.fit );
					EXPECT_NEAR( t, b.fit->paramByName( names[i] )->bestFitValue, 0.02 * half );
					EXPECT_LE( b.fit->chi2, limit );
				}
	}
	cs.userBounds.putI( "enabled", 0 );
	Vek_chiscapeColorBoundary = 0.9;
}

TEST_F( BoundarySearch, ARejectedRangeEndIsBisectedNotLeftOpen ) {
	// Small steps down from the best slope; the range ends between the last
	// step inside the closed-form boundary and the first beyond it, so the
	// attempt at the range end is rejected: the boundary lies inside the
	// range, and the side narrows to it like any other, not left open.
	ChiScapeModel model( "x*A+y", []( double A ) { return 2 * A + 0.5; }, { { "x", 1.0 }, { "y", 0.3 } } );
	ChiScapeData& cs = gChiScapeData;
	model.fitInto( cs );
	LinearLeastSquares ls( model.a, model.d, { []( double A ) { return A; }, []( double ) { return 1.0; } } );
	const double tolerance = 1.5, m = 1.02;
	Vek_chiscapeSearchMultiple = (float)m;
	double b = cs.paramByName( "x" )->bestFitValue;
	double lo = ls.coef[0] - sqrt( ( tolerance - 1 ) * ls.chi2min * ls.inv[0] );
	int k = 1;
	while ( b / pow( (float)m, k ) >= lo )
		k++;
	ASSERT_GE( k, 3 ); // some steps are accepted before the range end
	double lower = ( b / pow( (float)m, k ) + lo ) / 2;
	std::unique_ptr<FitSet> set( cs.computeBoundaryFitSet( "x", lower, 10 * b, tolerance ) );
	Vek_chiscapeSearchMultiple = 1.25f;
	EXPECT_FALSE( set->properties.has( "unboundedLower" ) );
	double aLo = set->getMinValue();
	EXPECT_GT( aLo, lo );
	EXPECT_LT( aLo - lo, 0.1 * aLo ); // the 10 % gap rule ends the side
	for ( int i = 0; i < set->fitCount; i++ )
		EXPECT_LT( set->ppFitData[i]->chi2 / cs.chi2, tolerance );
}

TEST_F( BoundarySearch, InteriorSamplesFillEveryEmptyBin ) {
	ChiScapeModel model( "x*A+y", []( double A ) { return 2 * A + 0.5; }, { { "x", 1.0 }, { "y", 0.3 } } );
	ChiScapeData& cs = gChiScapeData;
	model.fitInto( cs );
	LinearLeastSquares ls( model.a, model.d, { []( double A ) { return A; }, []( double ) { return 1.0; } } );
	Vek_chiscapeSampleInterior = 1;
	Vek_chiscapeGridSteps = 10;
	double lower, upper;
	chiscapeParamRange( "x", cs.paramByName( "x" )->bestFitValue, 0, cs.userBounds, lower, upper );
	std::unique_ptr<FitSet> set( cs.computeBoundaryFitSet( "x", lower, upper, 1.5 ) );
	int bins[10];
	set->getHistogram( bins, 10 );
	for ( int b : bins )
		EXPECT_GE( b, 1 );
	for ( int i = 0; i < set->fitCount; i++ ) {
		FitData* f = set->ppFitData[i];
		EXPECT_NEAR( ls.profile( 0, f->paramByName( "x" )->bestFitValue ), f->chi2, 1e-3 * ls.chi2min );
	}
	// Every bin full: nothing is added.
	int before = set->fitCount;
	cs.sampleInterior( "x", set.get(), 10 );
	EXPECT_EQ( before, set->fitCount );
}

TEST_F( BoundarySearch, UserBoundsAreSweptPlainlyInFactorSteps ) {
	ChiScapeModel model( "x*A+y", []( double A ) { return 2 * A + 0.5; }, { { "x", 1.0 }, { "y", 0.3 } } );
	ChiScapeData& cs = gChiScapeData;
	model.fitInto( cs );
	cs.userBounds.putI( "enabled", 1 );
	double best = cs.paramByName( "x" )->bestFitValue;
	// A limit of 1 x best chi2 (the colour boundary lies above it): no
	// crossing to narrow, the samples are the sweep's alone.
	std::unique_ptr<FitSet> set( cs.computeBoundaryFitSet( "x", 1.0, 3.0, 1.0 ) );
	// From the best value by 1/1.25 down to below 1 (clamped to 1) and by 1.25 up past 3.
	int down = (int)ceil( log( best / 1.0 ) / log( 1.25 ) ),
	    up = (int)ceil( log( 3.0 / best ) / log( 1.25 ) );
	EXPECT_EQ( 1 + down + up, set->fitCount );
	EXPECT_DOUBLE_EQ( 1.0, set->getMinValue() );
	EXPECT_DOUBLE_EQ( 3.0, set->getMaxValue() );
	cs.userBounds.putI( "enabled", 0 );
}

TEST_F( BoundarySearch, UserBoundsSweepReachesTheRangeFromAnyBestValue ) {
	// Each sweep attempts max(lower, v) going down and min(upper, v) going up,
	// and ends only when v passes its own end: a best value above, inside or
	// below the range still reaches both ends, and min = max keeps its
	// attempt. Search multiple 1.25 (exact in float).
	struct Case {
		double best, lower, upper;
		std::vector<double> values; // every sample's value, the seed's included
	};
	const Case cases[] = {
	    { 2.0, 1.0, 1.5, { 2.0, 1.6, 1.28, 1.024, 1.0, 1.5 } },                       // above
	    { 1.1, 1.0, 1.5, { 1.1, 1.0, 1.375, 1.5 } },                                  // inside
	    { 0.5, 1.0, 1.5, { 0.5, 1.0, 0.625, 0.78125, 0.9765625, 1.220703125, 1.5 } }, // below
	    { 2.0, 1.5, 1.5, { 2.0, 1.6, 1.5, 1.5 } },                                    // min = max, above
	    { 1.0, 1.5, 1.5, { 1.0, 1.5, 1.25, 1.5 } },                                   // min = max, below
	};
	ChiScapeModel model( "x*A+y", []( double A ) { return 2 * A + 0.5; }, { { "x", 1.0 }, { "y", 0.3 } } );
	ChiScapeData& cs = gChiScapeData;
	model.fitInto( cs );
	cs.userBounds.putI( "enabled", 1 );
	for ( const Case& c : cases ) {
		SCOPED_TRACE( testing::Message()
		              << "best " << c.best << " in [" << c.lower << "," << c.upper << "]" );
		cs.paramByName( "x" )->bestFitValue = c.best;
		// The limit 1 x best chi2: nothing refined, the sweep's samples alone.
		std::unique_ptr<FitSet> set( cs.computeBoundaryFitSet( "x", c.lower, c.upper, 1.0 ) );
		std::vector<double> got, want = c.values;
		for ( int i = 0; i < set->fitCount; i++ )
			got.push_back( set->ppFitData[i]->paramByName( "x" )->bestFitValue );
		std::sort( got.begin(), got.end() );
		std::sort( want.begin(), want.end() );
		ASSERT_EQ( want.size(), got.size() );
		for ( size_t i = 0; i < want.size(); i++ )
			EXPECT_NEAR( want[i], got[i], 1e-12 ) << i;
	}
	cs.userBounds.putI( "enabled", 0 );
}

TEST_F( BoundarySearch, SweepsTowardsZeroOfBoundsAcrossZeroEnd ) {
	// A negative intercept swept up by factors 0.8 only approaches 0 and
	// never reaches the bound 5 beyond it: the sweep ends after its steps
	// cover 30 decades. A search multiple that would not move is replaced.
	ChiScapeModel model( "x*A+y", []( double A ) { return 2 * A - 0.5; }, { { "x", 1.0 }, { "y", 0.3 } } );
	ChiScapeData& cs = gChiScapeData;
	model.fitInto( cs );
	cs.userBounds.putI( "enabled", 1 );
	Vek_chiscapeSearchMultiple = 1.0f;
	// The limit 1 x best chi2: nothing refined, the sweep's samples alone.
	std::unique_ptr<FitSet> set( cs.computeBoundaryFitSet( "y", -5, 5, 1.0 ) );
	Vek_chiscapeSearchMultiple = 1.25f;
	int cap = (int)ceil( 30 * log( 10.0 ) / log( 1.25 ) ) + 1;
	double b = cs.paramByName( "y" )->bestFitValue;
	int down = (int)ceil( log( -5 / b ) / log( 1.25 ) );
	EXPECT_EQ( 1 + down + cap, set->fitCount );
	EXPECT_DOUBLE_EQ( -5, set->getMinValue() );
	EXPECT_LT( set->getMaxValue(), 0 );
	cs.userBounds.putI( "enabled", 0 );
}

TEST_F( BoundarySearch, BestValueZeroStartsFromOneNano ) {
	ChiScapeModel model( "x*A+y", []( double A ) { return 2 * A; }, { { "x", 1.0 }, { "y", 0.3 } } );
	ChiScapeData& cs = gChiScapeData;
	model.fitInto( cs );
	cs.paramByName( "y" )->bestFitValue = 0;
	double lower, upper;
	chiscapeParamRange( "y", 0, 0, cs.userBounds, lower, upper );
	EXPECT_EQ( 1e-12, lower );
	EXPECT_EQ( 0.1, upper );
	std::unique_ptr<FitSet> set( cs.computeBoundaryFitSet( "y", lower, upper, 1.5 ) );
	// Downwards the chi2 hardly moves: the search reaches the range end.
	EXPECT_EQ( 1, set->properties.getI( "unboundedLower", 0 ) );
	EXPECT_EQ( 0, set->getMinValue() ); // the seed, at the best value
	EXPECT_DOUBLE_EQ( 1e-12, set->getSortValue( 1 ) );
	// The first steps go from 1e-9 down by 1/1.25 and up by 1.25.
	bool down = false, up = false;
	for ( int i = 0; i < set->fitCount; i++ ) {
		down |= fabs( set->getSortValue( i ) - 0.8e-9 ) < 1e-21;
		up |= fabs( set->getSortValue( i ) - 1.25e-9 ) < 1e-21;
	}
	EXPECT_TRUE( down );
	EXPECT_TRUE( up );
}

// The same line fitted with A in two units (A0 = 1 and 1e13, so the slope x
// is about 2 and 2e-13, the intercept 0.5 in both): the slope's scan range
// and its boundary set follow its value, so the set in the second unit is
// the first one times 1e-13, sample for sample, each side within the 10 %
// gap of the closed-form boundary.
TEST_F( BoundarySearch, TheBoundarySetFollowsTheValueAtAnySize ) {
	for ( int interior : { 0, 1 } ) {
		SCOPED_TRACE( interior ? "with interior samples" : "searched sides only" );
		Vek_chiscapeSampleInterior = interior;
		boundarySetAtSizes();
	}
}

// (The interior samples fill the empty bins of the set's own range: as many
// at the slope's size 2e-13 as at 2.)
void BoundarySearch::boundarySetAtSizes() {
	std::vector<double> first;
	for ( double a0 : { 1.0, 1e13 } ) {
		SCOPED_TRACE( a0 );
		gChiScapeData.clear();
		ChiScapeModel model(
		    "x*A+y", [a0]( double A ) { return 2 * A / a0 + 0.5; }, { { "x", 1.0 / a0 }, { "y", 0.3 } }, 41,
		    4.0, a0 );
		ChiScapeData& cs = gChiScapeData;
		model.fitInto( cs );
		LinearLeastSquares ls( model.a, model.d,
		                       { []( double A ) { return A; }, []( double ) { return 1.0; } } );
		ASSERT_NEAR( ls.chi2min, cs.chi2, 1e-4 * ls.chi2min );
		const double best = cs.paramByName( "x" )->bestFitValue;
		ASSERT_NEAR( ls.coef[0], best, 1e-4 * ls.coef[0] );
		double lower, upper;
		chiscapeParamRange( "x", best, 0, cs.userBounds, lower, upper );
		EXPECT_DOUBLE_EQ( 0.001 * best, lower );
		EXPECT_DOUBLE_EQ( 10 * best, upper );
		const double tolerance = 1.5;
		std::unique_ptr<FitSet> set( cs.computeBoundaryFitSet( "x", lower, upper, tolerance ) );
		ASSERT_GE( set->fitCount, 3 );
		EXPECT_FALSE( set->properties.has( "unboundedLower" ) );
		EXPECT_FALSE( set->properties.has( "unboundedUpper" ) );
		set->sortByValue( "x" );
		std::vector<double> values;
		for ( int i = 0; i < set->fitCount; i++ )
			values.push_back( set->getSortValue( i ) * a0 );
		// Each side's last accepted value lies inside its boundary, within 10 %.
		const double half = sqrt( ( tolerance - 1 ) * ls.chi2min * ls.inv[0] );
		const double lo = ( ls.coef[0] - half ) * a0, hi = ( ls.coef[0] + half ) * a0;
		EXPECT_GT( values.front(), lo );
		EXPECT_LT( values.front() - lo, 0.1 * values.front() );
		EXPECT_LT( values.back(), hi );
		EXPECT_LT( hi - values.back(), 0.1 * values.back() );
		if ( first.empty() ) {
			first = values;
			continue;
		}
		ASSERT_EQ( first.size(), values.size() );
		for ( size_t i = 0; i < values.size(); i++ )
			EXPECT_NEAR( first[i], values[i], 1e-6 * fabs( first[i] ) ) << i;
	}
}

TEST_F( BoundarySearch, ASideThatNeverNarrowsIsLeftUnbounded ) {
	// A tolerance below 1 rejects every attempt: each side bisects towards
	// the best value and gives up after its bounded number of attempts.
	ChiScapeModel model( "x*A+y", []( double A ) { return 2 * A + 0.5; }, { { "x", 1.0 }, { "y", 0.3 } } );
	ChiScapeData& cs = gChiScapeData;
	model.fitInto( cs );
	std::unique_ptr<FitSet> set( cs.computeBoundaryFitSet( "x", 0.002, 20, 0.9 ) );
	EXPECT_EQ( 1, set->fitCount ); // the seed alone
	EXPECT_EQ( 1, set->properties.getI( "unboundedLower", 0 ) );
	EXPECT_EQ( 1, set->properties.getI( "unboundedUpper", 0 ) );
}

TEST_F( BoundarySearch, AStopRequestEndsTheSearchAtOnce ) {
	ChiScapeModel model( "x*A+y", []( double A ) { return 2 * A + 0.5; }, { { "x", 1.0 }, { "y", 0.3 } } );
	ChiScapeData& cs = gChiScapeData;
	model.fitInto( cs );
	fitRequest = 1;
	std::unique_ptr<FitSet> set( cs.computeBoundaryFitSet( "x", 0.002, 20, 1.5 ) );
	EXPECT_EQ( 1, set->fitCount );
	fitRequest = 0;
}

// A sample without a free parameter is only evaluated: where its model's
// simulation stops short (a trial budget too small for it) it has no sum of
// squares and is not used, as an overflowed one is not; with the default
// budget it gives the sum of its residuals.
TEST_F( BoundarySearch, ASampleWhoseSimulationStopsShortIsNotUsed ) {
	for ( long long budget : { 3LL, KineticSystem::defaultSimulationTrialBudget } ) {
		SCOPED_TRACE( budget );
		ModelFit f;
		ASSERT_EQ( 1, f.build( "A = B", 1, 2.0 ) );
		f.observe( 0, "A" );
		f.table();
		f.value( "k+1" ).value = 1.5;
		f.value( "k-1" ).value = 0.5;
		f.src.ic( 0, 0, "A", 1.0 );
		f.sampled( 0, 0, 5, 2.0, []( double ) { return 0.0; } );
		ASSERT_GT( f.prepare(), 0 );
		for ( int i = 0; i < f.fd.paramCountAll(); i++ )
			f.fd.paramByOrder( i )->constraint = CT_FIXED;
		f.fd.fitSystem->simulationTrialBudget = budget;
		testing::internal::CaptureStdout();
		const int code = chiscapeRefit( f.fd );
		testing::internal::GetCapturedStdout();
		if ( budget == 3 ) {
			EXPECT_EQ( 16, code );
			EXPECT_EQ( HUGE_VAL, f.fd.chi2 );
			EXPECT_TRUE( f.fd.properties.has( "fitSimulationStoppedShort" ) );
		} else {
			EXPECT_EQ( 0, code );
			// A = B from A0 = 1 against data 0: the sum of A^2 at t = 0, 0.5, ..., 2.
			double sum = 0;
			for ( int k = 0; k < 5; k++ ) {
				const double A = ( 0.5 + 1.5 * exp( -2.0 * 0.5 * k ) ) / 2.0;
				sum += A * A;
			}
			EXPECT_NEAR( sum, f.fd.chi2, 1e-6 * sum );
		}
	}
}

} // namespace
