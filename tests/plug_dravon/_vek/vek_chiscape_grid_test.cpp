// Pair grids against the closed form: for a quadratic polynomial in A fitted
// by its three coefficients, the chi2 at every grid node (two coefficients
// held) equals the least-squares chi2 with the third coefficient refitted.
// The grid grows best-first to completeness at 20 x the best chi2, a grid
// continued with another step count is emptied and regrown, and a stop ends
// the growth at once.
#include "vek_chiscape_data.h"

#include "chiscapefixture.h"
#include "chiscapemodel.h"
#include "vek_threadpool.h"
#include "vek_vars.h"

#include <gtest/gtest.h>

#include <math.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// y = 0.5 + 2 A - 1.5 A^2 with x the A coefficient, y the A^2 coefficient, z the constant.
struct QuadraticGrid : ::testing::Test {
	std::unique_ptr<ChiScapeModel> model;
	void SetUp() override {
		resetFitSettings();
		gComputingChiScape = true;
		Vek_chiscapeRefineFits = 0;
		gChiScapeData.clear();
		model.reset( new ChiScapeModel( "x*A+y*A*A+z", []( double A ) { return 0.5 + 2 * A - 1.5 * A * A; },
		                                { { "x", 1.0 }, { "y", -0.5 }, { "z", 0.3 } } ) );
		model->fitInto( gChiScapeData );
	}
	void TearDown() override {
		gChiScapeData.clear();
		resetFitSettings();
		chiscapeDrainQueue();
	}
	// The chi2 with x and z held and y refitted.
	double profile( double x, double z ) {
		double num = 0, den = 0;
		for ( size_t k = 0; k < model->a.size(); k++ ) {
			double A = model->a[k], A2 = A * A;
			num += A2 * ( model->d[k] - x * A - z );
			den += A2 * A2;
		}
		double y = num / den, c2 = 0;
		for ( size_t k = 0; k < model->a.size(); k++ ) {
			double A = model->a[k], r = model->d[k] - x * A - y * A * A - z;
			c2 += r * r;
		}
		return c2;
	}
	// Boundary sets spanning x in [x^ - dx, x^ + dx] and z likewise.
	void spans( double dx, double dz ) {
		ChiScapeData& cs = gChiScapeData;
		double x = cs.paramByName( "x" )->bestFitValue, z = cs.paramByName( "z" )->bestFitValue;
		chiscapeBoundarySet( cs, "x", { { x - dx, cs.chi2 }, { x, cs.chi2 }, { x + dx, cs.chi2 } } );
		chiscapeBoundarySet( cs, "z", { { z - dz, cs.chi2 }, { z, cs.chi2 }, { z + dz, cs.chi2 } } );
	}
};

TEST_F( QuadraticGrid, EveryNodeHasTheProfileChi2WithTheThirdCoefficientRefitted ) {
	ChiScapeData& cs = gChiScapeData;
	LinearLeastSquares ls(
	    model->a, model->d,
	    { []( double A ) { return A; }, []( double A ) { return A * A; }, []( double ) { return 1.0; } } );
	ASSERT_NEAR( ls.chi2min, cs.chi2, 1e-4 * ls.chi2min );
	spans( 0.4, 0.05 );
	GridSet* g = cs.computeGridFitSet( "x", "z", 5, nullptr );
	ASSERT_TRUE( g );
	EXPECT_EQ( g, cs.gridFitSet( "z", "x" ) );
	EXPECT_TRUE( cs.gridSets.has( "z vs x" ) );
	EXPECT_STREQ( "Grid: z vs x", g->gridFits.properties.getS( "name" ) );
	EXPECT_EQ( 5, g->gridFits.properties.getI( "gridsteps" ) );
	double x0 = g->gridFits.properties.getD( "minp1" ), sx = g->gridFits.properties.getD( "stepp1" );
	double z0 = g->gridFits.properties.getD( "minp2" ), sz = g->gridFits.properties.getD( "stepp2" );
	EXPECT_NEAR( 0.2, sx, 1e-12 );
	int nodes = 0;
	for ( int i = 0; i < g->gridFits.fitCount; i++ ) {
		FitData* f = g->gridFits.ppFitData[i];
		double x = f->paramByName( "x" )->bestFitValue, z = f->paramByName( "z" )->bestFitValue;
		if ( i == 0 && f->chi2 == cs.chi2 ) continue; // the seed at the best fit
		// Every other fit sits on a node.
		double cx = ( x - x0 ) / sx, cz = ( z - z0 ) / sz;
		EXPECT_NEAR( cx, round( cx ), 1e-4 ) << x;
		EXPECT_NEAR( cz, round( cz ), 1e-4 ) << z;
		EXPECT_NEAR( profile( x, z ), f->chi2, 1e-3 * ls.chi2min + 1e-4 * f->chi2 ) << x << "," << z;
		nodes++;
	}
	EXPECT_GT( nodes, 8 );
	EXPECT_TRUE( g->isComplete( 20 * cs.chi2 ) );
	// Best-first growth: a cell is empty only when every neighbouring fit lies
	// at or above the cut-off.
	for ( int r = 0; r < 5; r++ )
		for ( int c = 0; c < 5; c++ ) {
			if ( g->fitInCell( r, c ) ) continue;
			for ( int dr = -1; dr <= 1; dr++ )
				for ( int dc = -1; dc <= 1; dc++ ) {
					FitData* n = g->fitInCell( r + dr, c + dc );
					if ( n ) {
						EXPECT_GE( n->chi2, 20 * cs.chi2 ) << r << "," << c;
					}
				}
		}
}

TEST_F( QuadraticGrid, GrowthStopsAtTwentyTimesTheBestChi2 ) {
	ChiScapeData& cs = gChiScapeData;
	spans( 20, 2 ); // wide: the outer nodes lie far above the cut-off
	GridSet* g = cs.computeGridFitSet( "x", "z", 7, nullptr );
	ASSERT_TRUE( g );
	EXPECT_LT( g->gridFits.fitCount, 49 );
	EXPECT_TRUE( g->isComplete( 20 * cs.chi2 ) );
}

TEST_F( QuadraticGrid, AStopEndsTheGrowth ) {
	ChiScapeData& cs = gChiScapeData;
	spans( 0.4, 0.05 );
	fitRequest = 1;
	GridSet* g = cs.computeGridFitSet( "x", "z", 5, nullptr );
	ASSERT_TRUE( g );
	EXPECT_EQ( 1, g->gridFits.fitCount ); // the seed only
	fitRequest = 0;
	// Continued: the grid grows on from what it holds.
	GridSet* again = cs.computeGridFitSet( "x", "z", 5, g );
	EXPECT_EQ( g, again );
	EXPECT_TRUE( g->isComplete( 20 * cs.chi2 ) );
	EXPECT_GT( g->gridFits.fitCount, 9 );
}

// A boundary set that spans one value v gives the grid a range from v to
// v + 0.001 |v|, at any size of v: x at its best value (about 2) and z
// moved to 3e-13.
TEST_F( QuadraticGrid, ASetSpanningOneValueSpansAThousandthOfIt ) {
	ChiScapeData& cs = gChiScapeData;
	const double x = cs.paramByName( "x" )->bestFitValue, z = 3e-13;
	chiscapeBoundarySet( cs, "x", { { x, cs.chi2 } } );
	chiscapeBoundarySet( cs, "z", { { z, cs.chi2 } } );
	fitRequest = 1; // the range alone: no growth
	GridSet* g = cs.computeGridFitSet( "x", "z", 5, nullptr );
	fitRequest = 0;
	ASSERT_TRUE( g );
	ZHashTable& p = g->gridFits.properties;
	EXPECT_EQ( x, p.getD( "minp1" ) );
	EXPECT_DOUBLE_EQ( x * 1.001, p.getD( "maxp1" ) );
	EXPECT_EQ( z, p.getD( "minp2" ) );
	EXPECT_DOUBLE_EQ( z * 1.001, p.getD( "maxp2" ) );
	EXPECT_NEAR( z * 0.001 / 4, p.getD( "stepp2" ), 1e-9 * z * 0.001 / 4 );
	EXPECT_EQ( 1.001, chiscapeSpanOfOneValue( 1.0 ) );
	EXPECT_EQ( 0.001, chiscapeSpanOfOneValue( 0.0 ) );
	EXPECT_DOUBLE_EQ( -2.0 + 0.002, chiscapeSpanOfOneValue( -2.0 ) );
}

TEST_F( QuadraticGrid, AContinuedGridIsReadUnderItsLockWhileItGrows ) {
	// A grid in the table grows on a worker while the main thread reads its
	// table and cells under the grid table's lock and the grid's own.
	ChiScapeData& cs = gChiScapeData;
	spans( 0.4, 0.05 );
	fitRequest = 1;
	GridSet* g = cs.computeGridFitSet( "x", "z", 5, nullptr );
	ASSERT_TRUE( g );
	fitRequest = 0;
	std::mutex m;
	std::condition_variable cv;
	bool go = false;
	std::atomic<bool> done( false );
	std::thread worker( [&]() {
		{
			std::unique_lock<std::mutex> lock( m );
			cv.wait( lock, [&]() { return go; } );
		}
		cs.computeGridFitSet( "x", "z", 5, g );
		done = true;
	} );
	{
		std::lock_guard<std::mutex> lock( m );
		go = true;
	}
	cv.notify_all();
	int reads = 0;
	while ( !done || reads == 0 ) {
		PMutexLock guard( cs.gridLock );
		PMutexLock setGuard( g->gridFits.mutex );
		EXPECT_EQ( 5, g->gridFits.properties.getI( "gridsteps", 0 ) );
		EXPECT_NEAR( 0.2, g->gridFits.properties.getD( "stepp1", 0 ), 1e-12 );
		g->isComplete( 20 * cs.chi2 );
		reads++;
	}
	worker.join();
	EXPECT_TRUE( g->isComplete( 20 * cs.chi2 ) );
	EXPECT_GT( g->gridFits.fitCount, 9 );
}

TEST_F( QuadraticGrid, LowerEdgeDetailNeedsACompleteLowerEdge ) {
	ChiScapeData& cs = gChiScapeData;
	spans( 0.4, 0.05 );
	GridSet* g = cs.computeGridFitSet( "x", "z", 3, nullptr );
	ASSERT_TRUE( g );
	Vek_threadPool = 0;
	cs.boundaryFitSet( "x" )->properties.putI( "unboundedLower", 1 );
	cs.boundaryFitSet( "z" )->properties.putI( "unboundedLower", 1 );
	cs.sampleLowerBoundDetail( g ); // both unbounded below: nothing
	EXPECT_EQ( 0, g->lowerBoundsDetailP1.fitCount );
	cs.boundaryFitSet( "z" )->properties.putS( "unboundedLower", nullptr );
	cs.sampleLowerBoundDetail( g );
	if ( g->lowerBoundsDetailCriteria( 2 * cs.chi2 ) ) {
		EXPECT_EQ( 3 + 1, g->lowerBoundsDetailP1.fitCount ); // each row, and the corner below both
		EXPECT_EQ( 3, g->lowerBoundsDetailP2.fitCount );
		FitData* f = g->lowerBoundsDetailP2.ppFitData[0];
		EXPECT_NEAR( profile( f->paramByName( "x" )->bestFitValue, f->paramByName( "z" )->bestFitValue ),
		             f->chi2, 1e-3 * cs.chi2 );
	}
	Vek_threadPool = 1;
}

} // namespace
