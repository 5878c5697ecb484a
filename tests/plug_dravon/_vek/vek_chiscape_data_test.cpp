// The ChiScape analysis object: scanned parameters, pair numbering, lookups
// in either order, resuming, clearing, the threshold queries and whether a
// bound was reached, the
// normalised set and the well-constrained test, scatter plots and the
// stored plot list.
#include "vek_chiscape_data.h"

#include "chiscapefixture.h"
#include "testfiles.h"
#include "vek_threadpool.h"
#include "vek_vars.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ChiScapeDataTest : ::testing::Test {
	std::unique_ptr<ChiScapeData> cs{ new ChiScapeData };
	void SetUp() override {
		fitRequest = 0;
		Vek_chiscapeNonlinearChi2Map = 1;
		Vek_chiscapeNormConstrainTest = 0.5f;
		chiscapeBase( *cs );
	}
	void TearDown() override { gChiScapeData.clear(); }
};

TEST_F( ChiScapeDataTest, ScannedParametersFollowTypeAndConstraint ) {
	EXPECT_EQ( 2, cs->paramsInChiScape() ); // k+1, k-1; A0 is no rate; k+2 is fixed
	EXPECT_TRUE( cs->paramInChiScape( "k+1", 0 ) );
	EXPECT_FALSE( cs->paramInChiScape( "A0", 0 ) );
	EXPECT_TRUE( cs->paramInChiScape( "A0", 1 ) );
	EXPECT_FALSE( cs->paramInChiScape( "k+2", 1 ) );
	EXPECT_FALSE( cs->paramInChiScape( "nothere", 1 ) );
	cs->properties.putI( "includeNonRateParams", 1 );
	EXPECT_EQ( 3, cs->paramsInChiScape() );
	EXPECT_EQ( 3, cs->pairCount() );
}

TEST_F( ChiScapeDataTest, PairsAreNumberedInFitIndexOrder ) {
	cs->properties.putI( "includeNonRateParams", 1 );
	cs->addParameter( "k-2", 1, 1, CT_NONE )->fitIndex = 3;
	cs->paramsByFitIndex.bputP( &cs->paramByName( "k-2" )->fitIndex, sizeof( int ),
	                            cs->paramByName( "k-2" ) );
	EXPECT_EQ( 4, cs->paramsInChiScape() );
	EXPECT_EQ( 6, cs->pairCount() );
	// Fit-index order: k-1, k+1, A0, k-2.
	const char* want[6][2] = { { "k-1", "k+1" }, { "k-1", "A0" },  { "k-1", "k-2" },
	                           { "k+1", "A0" },  { "k+1", "k-2" }, { "A0", "k-2" } };
	for ( int k = 0; k < 6; k++ ) {
		char *a, *b;
		cs->getParamNamesByPairIndex( k, &a, &b );
		ASSERT_TRUE( a && b );
		EXPECT_STREQ( want[k][0], a ) << k;
		EXPECT_STREQ( want[k][1], b ) << k;
		EXPECT_EQ( k, cs->pairIndexOf( b, a ) );
	}
	char *a = (char*)"x", *b = (char*)"y";
	cs->getParamNamesByPairIndex( 6, &a, &b );
	EXPECT_EQ( nullptr, a );
	EXPECT_EQ( nullptr, b );
	cs->getParamNamesByPairIndex( -1, &a, &b );
	EXPECT_EQ( nullptr, a );
	EXPECT_EQ( -1, cs->pairIndexOf( "k+1", "k+2" ) );
}

TEST_F( ChiScapeDataTest, GridsAreFoundInEitherOrder ) {
	GridSet* g = chiscapeGrid( *cs, "k+1", "k-1", 3, 1, 3, 2, 4, []( int, int ) { return 6.0; } );
	EXPECT_EQ( g, cs->gridFitSet( "k+1", "k-1" ) );
	EXPECT_EQ( g, cs->gridFitSet( "k-1", "k+1" ) );
	EXPECT_EQ( nullptr, cs->gridFitSet( "k+1", "A0" ) );
}

TEST_F( ChiScapeDataTest, ResumeNeedsBoundariesAndAnUnfinishedLastPair ) {
	EXPECT_FALSE( cs->canResume() ); // no boundary set
	chiscapeBoundarySet( *cs, "k+1", { { 2, 5 }, { 2.5, 6 } } );
	chiscapeBoundarySet( *cs, "k-1", { { 3, 5 }, { 3.75, 6 } } );
	EXPECT_TRUE( cs->containsData() );
	EXPECT_TRUE( cs->canResume() ); // a one-dimensional run: the last pair has no grid
	cs->settingsChanged = 1;
	EXPECT_FALSE( cs->canResume() );
	cs->settingsChanged = 0;
	// A grid whose low fit has an empty neighbour below 20 x best chi2 is unfinished.
	GridSet* g = chiscapeGrid( *cs, "k-1", "k+1", 3, 2, 4, 1, 3,
	                           []( int r, int c ) { return r == 1 && c == 1 ? 5.0 : 0; } );
	EXPECT_TRUE( cs->canResume() );
	g->gridFits.ppFitData[0]->chi2 = 100; // at 20 x 5 the grid stops spreading
	EXPECT_FALSE( cs->canResume() );
}

// Three scanned parameters, pairs in fit-index order (k-1, k+1), (k-1, A0),
// (k+1, A0): the sub-tasks end in any order, so any set or grid left
// undone makes the analysis resumable, not only the last pair's.
TEST_F( ChiScapeDataTest, ResumeWhenAnySetOrGridIsLeft ) {
	enum Grid { none, done, unfinished };
	struct Case {
		const char* what;
		bool allSets;  // else A0's is missing
		Grid grids[3]; // per pair, in the pairs' numbering
		bool resume;
	};
	const Case cases[] = {
	    { "everything done", true, { done, done, done }, false },
	    { "the first pair's grid missing", true, { none, done, done }, true },
	    { "the first pair's grid unfinished", true, { unfinished, done, done }, true },
	    { "a middle pair's grid unfinished", true, { done, unfinished, done }, true },
	    { "the last pair's grid missing", true, { done, done, none }, true },
	    { "a boundary set missing, every grid done", false, { done, done, done }, true },
	};
	const char* pairs[3][2] = { { "k-1", "k+1" }, { "k-1", "A0" }, { "k+1", "A0" } };
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		cs->clear();
		chiscapeBase( *cs );
		cs->properties.putI( "includeNonRateParams", 1 );
		chiscapeBoundarySet( *cs, "k+1", { { 2, 5 } } );
		chiscapeBoundarySet( *cs, "k-1", { { 3, 5 } } );
		if ( c.allSets ) chiscapeBoundarySet( *cs, "A0", { { 1, 5 } } );
		for ( int k = 0; k < 3; k++ ) {
			if ( c.grids[k] == none ) continue;
			// Unfinished: one fit below 20 x best chi2 beside empty cells.
			bool full = c.grids[k] == done;
			chiscapeGrid( *cs, pairs[k][0], pairs[k][1], 3, 1, 3, 1, 3,
			              [full]( int r, int col ) { return full || ( r == 1 && col == 1 ) ? 6.0 : 0; } );
		}
		EXPECT_EQ( c.resume, cs->canResume() );
	}
}

TEST_F( ChiScapeDataTest, ClearEmptiesEverything ) {
	chiscapeBoundarySet( *cs, "k+1", { { 2, 5 } } );
	chiscapeGrid( *cs, "k+1", "k-1", 2, 1, 2, 1, 2, []( int, int ) { return 6.0; } );
	cs->plotData.newPlotData( "p", PDT_SCATTER );
	cs->boundariesComplete = cs->gridComplete = 1;
	cs->clear();
	EXPECT_EQ( 1, cs->settingsChanged );
	EXPECT_EQ( 0, cs->boundariesComplete );
	EXPECT_EQ( 0, cs->gridComplete );
	EXPECT_FALSE( cs->containsData() );
	EXPECT_EQ( 0, cs->gridSets.numRecords );
	EXPECT_EQ( 0, cs->paramCountAll() );
	EXPECT_EQ( 0, cs->chi2min );
	EXPECT_FALSE( cs->containsScatterPlots() );
}

TEST_F( ChiScapeDataTest, InvertNormalize ) {
	EXPECT_EQ( 1000000.0, invertNormalize( 0, 5, 10 ) );
	EXPECT_EQ( 0.5, invertNormalize( 10, 5, 10 ) );
	Vek_chiscapeNonlinearChi2Map = 0;
	EXPECT_EQ( 0.5, invertNormalize( 7.5, 5, 10 ) );
	EXPECT_EQ( 1.0, invertNormalize( 5, 5, 10 ) );
	Vek_chiscapeNonlinearChi2Map = 1;
}

TEST_F( ChiScapeDataTest, ExtremeValuesBelowAChi2Threshold ) {
	chiscapeBoundarySet( *cs, "k+1", { { 1, 9 }, { 1.5, 6 }, { 2, 5 }, { 3, 5.5 }, { 4, 7 } } );
	chiscapeBoundarySet( *cs, "k-1", { { 2, 6.5 }, { 3, 5 }, { 5, 6.2 } } );
	FitData* fit = nullptr;
	// In the k-1 set k+1 stays 2 throughout; the k+1 set reaches 1.5 and 3.
	EXPECT_EQ( 1.5, cs->getMinParamValueForChi2Threshold( "k+1", 6, &fit, false, false ) );
	ASSERT_TRUE( fit );
	EXPECT_EQ( 6, fit->chi2 );
	EXPECT_EQ( 3, cs->getMaxParamValueForChi2Threshold( "k+1", 6, &fit, false, true ) );
	EXPECT_EQ( 5.5, fit->chi2 );
	EXPECT_EQ( 5, cs->getMaxParamValueForChi2Threshold( "k-1", 6.2, nullptr, false, false ) );
	EXPECT_EQ( 1e100, cs->getMinParamValueForChi2Threshold( "k+1", 1, &fit, false, false ) );
	EXPECT_EQ( nullptr, fit );
	EXPECT_EQ( -1e100, cs->getMaxParamValueForChi2Threshold( "k+1", 1, &fit, false, false ) );
	// Grids count when asked and no run is in progress.
	chiscapeGrid( *cs, "k+1", "k-1", 2, 0.5, 8, 3, 4,
	              []( int r, int c ) { return r == 0 && c == 1 ? 5.5 : 50.0; } );
	EXPECT_EQ( 8, cs->getMaxParamValueForChi2Threshold( "k+1", 6, nullptr, true, false ) );
	gComputingChiScape = true;
	EXPECT_EQ( 3, cs->getMaxParamValueForChi2Threshold( "k+1", 6, nullptr, true, false ) );
	gComputingChiScape = false;
}

// Whether a bound at chi2 6 was reached: only k+1's own profile (its set,
// the other parameters refitted at each value) and its search's rejected
// attempts tell. Its set reaches 1.5 .. 3 (1 at chi2 9 and 4 at 7 lie
// beyond); a fit of another set with k+1 farther out above the threshold is
// no profile point; a grid can widen the bound past what the profile saw.
// Where the profile brackets the threshold the bound is its crossing,
// interpolated linearly in sqrt(chi2 - 5) (the best chi2 is 5) between the
// farthest fit at or below 6 and the nearest point beyond above it: a fit
// of the set or a rejected attempt (the nearest one recorded, or the one
// with the largest chi2).
TEST_F( ChiScapeDataTest, ABoundIsReachedWhereItsOwnProfileCrossesTheThreshold ) {
	const double r2 = sqrt( 2.0 ), r3 = sqrt( 3.0 ), h = sqrt( 0.5 );
	struct Case {
		const char* what;
		std::vector<std::pair<double, double>> own; // k+1's set
		double otherK1;                             // k+1 in a k-1 fit at chi2 9 (0: none)
		double rejected, rejectedChi2;              // the upper side's record (0: none)
		double nearRejected, nearRejectedChi2;      // the upper side's nearest record (0: none)
		bool grid;                                  // a grid fit at k+1 = 8, chi2 5.5
		double lo, hi;
		int loReached, hiReached;
	} cases[] = {
	    // 1.5 lies at chi2 6 itself; 3 (5.5) and 4 (7): 3 + (1 - h) / (r2 - h).
	    { "both sides cross",
	      { { 1, 9 }, { 1.5, 6 }, { 2, 5 }, { 3, 5.5 }, { 4, 7 } },
	      0,
	      0,
	      0,
	      0,
	      0,
	      false,
	      1.5,
	      3 + ( 1 - h ) / ( r2 - h ),
	      1,
	      1 },
	    { "the set ends inside", { { 1.5, 6 }, { 2, 5 }, { 3, 5.5 } }, 0, 0, 0, 0, 0, false, 1.5, 3, 0, 0 },
	    { "another set's fit beyond",
	      { { 1.5, 6 }, { 2, 5 }, { 3, 5.5 } },
	      7,
	      0,
	      0,
	      0,
	      0,
	      false,
	      1.5,
	      3,
	      0,
	      0 },
	    // 3 (5.5) and the rejected 3.4 (8).
	    { "a rejected value beyond, above",
	      { { 2, 5 }, { 3, 5.5 } },
	      0,
	      3.4,
	      8,
	      0,
	      0,
	      false,
	      2,
	      3 + 0.4 * ( 1 - h ) / ( r3 - h ),
	      0,
	      1 },
	    { "a rejected value beyond, below", { { 2, 5 }, { 3, 5.5 } }, 0, 3.4, 5.9, 0, 0, false, 2, 3, 0, 0 },
	    // The nearer of the two records, 3.2 (7).
	    { "the nearest rejected value",
	      { { 2, 5 }, { 3, 5.5 } },
	      0,
	      3.4,
	      8,
	      3.2,
	      7,
	      false,
	      2,
	      3 + 0.2 * ( 1 - h ) / ( r2 - h ),
	      0,
	      1 },
	    // 2 (5) and 1 (9): 2 - 1 / 2; above, the grid's 8 lies past the profile.
	    { "a grid past the profile",
	      { { 1, 9 }, { 2, 5 }, { 3, 5.5 }, { 4, 7 } },
	      0,
	      0,
	      0,
	      0,
	      0,
	      true,
	      1.5,
	      8,
	      1,
	      0 },
	};
	for ( const Case& c : cases ) {
		SCOPED_TRACE( c.what );
		cs->clearBoundaries();
		cs->clearGrids();
		FitSet* own = chiscapeBoundarySet( *cs, "k+1", c.own );
		if ( c.rejected ) chiscapeRecordRejected( *own, true, c.rejected, c.rejectedChi2 );
		if ( c.nearRejected ) chiscapeRecordNearRejected( *own, true, c.nearRejected, c.nearRejectedChi2 );
		FitSet* other = chiscapeBoundarySet( *cs, "k-1", { { 3, 5 } } );
		if ( c.otherK1 ) {
			FitData* f = chiscapeSample( *cs, "k-1", 4, 9 );
			f->paramByName( "k+1" )->bestFitValue = c.otherK1;
			other->addFit( f );
		}
		if ( c.grid )
			chiscapeGrid( *cs, "k+1", "k-1", 2, 1, 8, 3, 4,
			              []( int r, int col ) { return r == 0 && col == 1 ? 5.5 : 50.0; } );
		ChiScapeBound lo = cs->paramBoundForChi2Threshold( "k+1", 6, false, true, false );
		ChiScapeBound hi = cs->paramBoundForChi2Threshold( "k+1", 6, true, true, false );
		EXPECT_DOUBLE_EQ( c.lo, lo.value );
		EXPECT_DOUBLE_EQ( c.hi, hi.value );
		EXPECT_EQ( c.loReached, lo.crossed );
		EXPECT_EQ( c.hiReached, hi.crossed );
	}
	// A record keeps the rejected attempt with the largest chi2.
	FitSet set;
	chiscapeRecordRejected( set, false, 0.5, 7 );
	chiscapeRecordRejected( set, false, 0.8, 6.5 );
	chiscapeRecordRejected( set, false, 0.2, 12 );
	chiscapeRecordRejected( set, false, NAN, 99 );
	EXPECT_EQ( 0.2, set.properties.getD( "rejectedLower" ) );
	EXPECT_EQ( 12, set.properties.getD( "rejectedLowerChi2" ) );
	EXPECT_FALSE( set.properties.has( "rejectedUpper" ) );
	// The other keeps the one nearest the best-fit value: the largest below
	// it, the smallest above.
	chiscapeRecordNearRejected( set, false, 0.5, 7 );
	chiscapeRecordNearRejected( set, false, 0.8, 6.5 );
	chiscapeRecordNearRejected( set, false, 0.2, 12 );
	chiscapeRecordNearRejected( set, false, 0.9, NAN );
	chiscapeRecordNearRejected( set, true, 3, 7 );
	chiscapeRecordNearRejected( set, true, 2.5, 6.5 );
	chiscapeRecordNearRejected( set, true, 2.7, 6.8 );
	EXPECT_EQ( 0.8, set.properties.getD( "nearRejectedLower" ) );
	EXPECT_EQ( 6.5, set.properties.getD( "nearRejectedLowerChi2" ) );
	EXPECT_EQ( 2.5, set.properties.getD( "nearRejectedUpper" ) );
	EXPECT_EQ( 6.5, set.properties.getD( "nearRejectedUpperChi2" ) );
}

// The crossing between two profile points, linear in sqrt(chi2 - best):
// exact on a quadratic profile chi2 = 5 + 4 (x - 2)^2 (crossing 6 at 1.5
// and 2.5) from points on either side at any distance; where the points do
// not bracket the threshold (or are not numbers), the inner point.
TEST_F( ChiScapeDataTest, ACrossingIsInterpolatedInTheSquareRootOfChi2 ) {
	auto q = []( double x ) { return 5 + 4 * ( x - 2 ) * ( x - 2 ); };
	for ( double x0 : { 2.0, 2.2, 2.45, 2.5 } )
		for ( double x1 : { 2.51, 2.8, 4.0, 9.0 } ) {
			SCOPED_TRACE( testing::Message() << x0 << " .. " << x1 );
			EXPECT_NEAR( 2.5, chiscapeInterpolateCrossing( x0, q( x0 ), x1, q( x1 ), 6, 5 ), 1e-12 );
			EXPECT_NEAR( 1.5, chiscapeInterpolateCrossing( 4 - x0, q( x0 ), 4 - x1, q( x1 ), 6, 5 ), 1e-12 );
		}
	// A point below the best chi2 counts as the minimum.
	EXPECT_NEAR( 2.5, chiscapeInterpolateCrossing( 2, 4.5, 3, q( 3 ), 6, 5 ), 1e-12 );
	struct Refused {
		double x0, c0, x1, c1, threshold;
	} refused[] = {
	    { 2.2, 7, 3, 9, 6 },          // the inner point above the threshold
	    { 2.2, 5.5, 3, 5.8, 6 },      // the outer point below it
	    { 2.2, NAN, 3, 9, 6 },        // no chi2
	    { 2.2, 5.5, 3, NAN, 6 },      // no chi2
	    { 2.2, 5.5, NAN, 9, 6 },      // no value
	    { 2.2, 5.5, 3, HUGE_VAL, 6 }, // an infinite chi2 gives the inner point
	};
	for ( const Refused& r : refused )
		EXPECT_EQ( r.x0, chiscapeInterpolateCrossing( r.x0, r.c0, r.x1, r.c1, r.threshold, 5 ) );
}

TEST_F( ChiScapeDataTest, FitSetForARatioLimit ) {
	chiscapeBoundarySet( *cs, "k+1", { { 1, 9 }, { 2, 5 }, { 3, 6 } } );
	chiscapeBoundarySet( *cs, "k-1", { { 3, 5 }, { 4, 7.4 } } );
	std::unique_ptr<FitSet> mine( cs->createFitSetForChi2Threshold( 1.3, 1 ) );
	EXPECT_EQ( 3, mine->fitCount ); // 5, 6 of k+1; 5 of k-1
	std::unique_ptr<FitSet> borrowed( cs->createFitSetForChi2Threshold( 1.5, 0 ) );
	EXPECT_EQ( 4, borrowed->fitCount );
	EXPECT_EQ( cs->boundaryFitSet( "k+1" )->ppFitData[1], borrowed->ppFitData[0] );
	borrowed->clear( false );
}

TEST_F( ChiScapeDataTest, NormalisedSetAndTheWellConstrainedTest ) {
	int loose = -1;
	EXPECT_TRUE( cs->isWellConstrained( &loose ) );
	EXPECT_EQ( 0, loose );
	// k+1 within 1.1 x best spans 1.6 .. 4 (a factor 2.5): loose. k-1 spans 2.9 .. 3.
	chiscapeBoundarySet( *cs, "k+1", { { 1, 9 }, { 1.6, 5.4 }, { 2, 5 }, { 4, 5.3 } } );
	chiscapeBoundarySet( *cs, "k-1", { { 2.9, 5.1 }, { 3, 5 }, { 6, 8 } } );
	cs->computeNormalizedBoundaryFitSet( 1.1 );
	FitSet& n = cs->normalizedSet;
	EXPECT_EQ( 5, n.fitCount );
	EXPECT_EQ( 4, n.properties.getD( "max_k+1" ) );
	EXPECT_EQ( 3, n.properties.getD( "max_k-1" ) );
	n.sortByValue( "k+1" );
	EXPECT_DOUBLE_EQ( 0.4, n.getMinValue() );
	EXPECT_DOUBLE_EQ( 1.0, n.getMaxValue() );
	EXPECT_FALSE( cs->isWellConstrained( &loose ) );
	EXPECT_EQ( 1, loose );
	// A stop request ends the rebuild early unless it may not stop.
	fitRequest = 1;
	cs->computeNormalizedBoundaryFitSet( 1.1 );
	EXPECT_EQ( 0, cs->normalizedSet.fitCount );
	cs->computeNormalizedBoundaryFitSet( 1.1, false );
	EXPECT_EQ( 5, cs->normalizedSet.fitCount );
	fitRequest = 0;
}

TEST_F( ChiScapeDataTest, NormalisedSetBesideThresholdQueriesOfAnotherThread ) {
	// The threshold queries sort the boundary sets in place (under each
	// set's lock) while the normalised set is rebuilt from them: each rebuild
	// still copies every fit within the tolerance exactly once.
	chiscapeBoundarySet( *cs, "k+1", { { 1, 9 }, { 1.6, 5.4 }, { 2, 5 }, { 2.5, 5.3 }, { 4, 5.8 } } );
	chiscapeBoundarySet( *cs, "k-1", { { 2.9, 5.1 }, { 3, 5 }, { 3.2, 5.2 }, { 6, 8 } } );
	const int within = 3 + 3; // chi2 / 5 below 1.1: 5.4, 5, 5.3 and 5.1, 5, 5.2
	const int rounds = 200;
	std::mutex m;
	std::condition_variable cv;
	bool go = false;
	std::vector<int> counts;
	std::thread rebuilder( [&]() {
		{
			std::unique_lock<std::mutex> lock( m );
			cv.wait( lock, [&]() { return go; } );
		}
		for ( int r = 0; r < rounds; r++ ) {
			cs->computeNormalizedBoundaryFitSet( 1.1, false );
			PMutexLock guard( cs->normalizedSet.mutex );
			counts.push_back( cs->normalizedSet.fitCount );
		}
	} );
	{
		std::lock_guard<std::mutex> lock( m );
		go = true;
	}
	cv.notify_all();
	for ( int r = 0; r < rounds; r++ ) {
		const char* name = r % 2 ? "k+1" : "k-1";
		cs->getMinParamValueForChi2Threshold( name, 5.5, nullptr, false, false );
	}
	rebuilder.join();
	ASSERT_EQ( (size_t)rounds, counts.size() );
	for ( int c : counts )
		EXPECT_EQ( within, c );
}

// A boundary sub-task replaces its parameter's set under the table lock
// while another thread rebuilds the normalised set and asks whether the
// analysis can resume: each copies what it reads under the table lock and
// never meets a set being freed. The threads meet on a latch and then run
// unordered.
TEST_F( ChiScapeDataTest, ReadersBesideASubTaskReplacingASet ) {
	chiscapeBoundarySet( *cs, "k+1", { { 2, 5 }, { 2.5, 5.3 } } );
	chiscapeBoundarySet( *cs, "k-1", { { 3, 5 }, { 3.2, 5.2 } } );
	cs->settingsChanged = 0;
	const int rounds = 300;
	// The sets the sub-task will swap in, built beforehand.
	std::vector<FitSet*> replacements;
	for ( int r = 0; r < rounds; r++ ) {
		const char* name = r % 2 ? "k+1" : "k-1";
		FitSet* set = new FitSet;
		set->properties.putD( "tolerance", 1.5 );
		set->addFit( chiscapeSample( *cs, name, 2, 5 ) );
		set->addFit( chiscapeSample( *cs, name, 2.5, 5.3 ) );
		replacements.push_back( set );
	}
	std::atomic<int> started{ 0 };
	std::thread subTask( [&]() {
		started = 1;
		for ( int r = 0; r < rounds; r++ ) {
			const char* name = r % 2 ? "k+1" : "k-1";
			PMutexLock guard( cs->boundaryLock );
			delete (FitSet*)cs->boundarySets.getp( name );
			cs->boundarySets.putP( name, replacements[(size_t)r] );
		}
	} );
	while ( !started )
		std::this_thread::yield();
	for ( int r = 0; r < rounds; r++ ) {
		cs->computeNormalizedBoundaryFitSet( 1.1, false );
		EXPECT_TRUE( cs->canResume() );
		EXPECT_EQ( 1.5, cs->boundarySetTolerance( "k+1", 0 ) );
	}
	subTask.join();
	PMutexLock guard( cs->normalizedSet.mutex );
	EXPECT_EQ( 4, cs->normalizedSet.fitCount ); // chi2 / 5 below 1.1: 5, 5.3 and 5, 5.3
}

TEST_F( ChiScapeDataTest, ScatterPlotOfTheFitsAboveAThreshold ) {
	chiscapeBase( gChiScapeData );
	chiscapeBoundarySet( gChiScapeData, "k+1", { { 1, 9 }, { 2, 5 }, { 3, 6 } } );
	chiscapeBoundarySet( gChiScapeData, "k-1", { { 3, 5 }, { 4, 7.4 } } );
	char* names[3] = { (char*)"k+1", (char*)"k-1", (char*)"A0" };
	PlotData* p = gChiScapeData.plotData.newScatterPlot( 0.7, names );
	EXPECT_STREQ( "Scatter: minChi2/Chi2>0.700 for k+1, k-1, A0", p->props.getS( "name" ) );
	EXPECT_STREQ( "chi2", p->props.getS( "row3" ) );
	// chi2 / 5 below 1 / 0.7: 5, 6 (k+1) and 5 (k-1).
	ASSERT_EQ( 4, p->data.rows );
	ASSERT_EQ( 3, p->data.cols );
	EXPECT_EQ( 2, p->data.getD( 0, 0 ) );
	EXPECT_EQ( 6, p->data.getD( 3, 1 ) );
	EXPECT_EQ( 3, p->data.getD( 1, 1 ) ); // k-1 keeps its base value in the k+1 set
	EXPECT_EQ( 1, p->data.getD( 2, 2 ) );
	PlotData* none = gChiScapeData.plotData.newScatterPlot( 2.0, names );
	EXPECT_EQ( 4, none->data.rows );
	EXPECT_EQ( 0, none->data.cols );
	EXPECT_TRUE( gChiScapeData.containsScatterPlots() );
}

// ---------------------------------------------------------------- the plot list

TEST( ChiScapePlotData, IdsAreNeverReused ) {
	ChiScapePlotData list;
	PlotData* a = list.newPlotData( "a", PDT_SCATTER );
	EXPECT_EQ( 0, a->props.getI( "id" ) );
	EXPECT_EQ( 0, a->props.getI( "type" ) );
	EXPECT_TRUE( a->props.has( "created_at" ) );
	EXPECT_EQ( a, list.getPlotDataFromId( 0 ) );
	list.delPlotData( a );
	EXPECT_EQ( nullptr, list.getPlotDataFromId( 0 ) );
	EXPECT_EQ( 0, list.plots.count );
	PlotData* b = list.newPlotData( "b", PDT_SCATTER );
	EXPECT_EQ( 1, b->props.getI( "id" ) );
	list.delPlotData( nullptr );
	PlotData* c = list.newPlotData( "c", PDT_SCATTER );
	list.delPlotData( b ); // the plots after it move up
	EXPECT_EQ( c, list.plots.items[0] );
	EXPECT_EQ( c, list.getPlotDataFromId( 2 ) );
}

TEST( ChiScapePlotDataDeath, APlotNeedsAName ) {
	ChiScapePlotData list;
	EXPECT_DEATH( list.newPlotData( nullptr, PDT_SCATTER ), "name" );
}

std::string listBytes( ChiScapePlotData& list ) {
	return testBlockBytes( [&]( FILE* f ) { EXPECT_EQ( 1, list.saveBinary( f ) ); } );
}

int loadList( ChiScapePlotData& list, const std::string& bytes ) {
	FILE* f = fileWith( bytes );
	int ok = list.loadBinary( f );
	fclose( f );
	return ok;
}

TEST( ChiScapePlotData, SavedAndLoadedListKeepsItsIds ) {
	ChiScapePlotData list;
	list.props.putS( "view", "x" );
	list.newPlotData( "a", PDT_SCATTER );
	PlotData* b = list.newPlotData( "b", PDT_SCATTER );
	b->data.alloc( 4, 2, zmatF64 );
	b->data.putD( 3, 1, 7.5 );
	list.delPlotData( list.getPlotDataFromId( 0 ) );
	ChiScapePlotData back;
	ASSERT_EQ( 1, loadList( back, listBytes( list ) ) );
	EXPECT_EQ( 2, back.nextId );
	EXPECT_STREQ( "x", back.props.getS( "view" ) );
	ASSERT_EQ( 1, back.plots.count );
	PlotData* got = back.getPlotDataFromId( 1 );
	ASSERT_TRUE( got );
	EXPECT_EQ( 7.5, got->data.getD( 3, 1 ) );
	EXPECT_EQ( 2, back.newPlotData( "c", PDT_SCATTER )->props.getI( "id" ) );
}

TEST( ChiScapePlotData, MalformedListsFailCleanly ) {
	ChiScapePlotData list;
	list.newPlotData( "a", PDT_SCATTER )->data.alloc( 4, 3, zmatF64 );
	list.newPlotData( "b", PDT_SCATTER );
	std::string good = listBytes( list );
	ChiScapePlotData back;
	for ( size_t cut = 0; cut < good.size(); cut += 5 ) {
		EXPECT_EQ( 0, loadList( back, good.substr( 0, cut ) ) ) << cut;
		EXPECT_EQ( 0, back.plots.count );
	}
	std::string badVersion = good;
	badVersion[16] ^= 1;
	EXPECT_EQ( 0, loadList( back, badVersion ) );
	// A plot of another version.
	std::string table = testBlockBytes( [&]( FILE* f ) { zHashTableSave( list.props, f ); } );
	std::string badPlot = good;
	badPlot[16 + 4 + table.size() + 8] ^= 1;
	EXPECT_EQ( 0, loadList( back, badPlot ) );
	EXPECT_EQ( 0, back.plots.count );
	// An absurd count.
	std::string absurd = good;
	int32_t huge = 1 << 28;
	memcpy( &absurd[16 + 4 + table.size() + 4], &huge, 4 );
	EXPECT_EQ( 0, loadList( back, absurd ) );
}

} // namespace
