// The ChiScape driver and its tasks: scan ranges (best value 0, negative
// values, user bounds, replaced settings), the queued progress messages in
// order, one scanned parameter, no scanned parameter, a stop in each phase
// and the resumed run, the run on a pool of workers and through the task
// "chiscape", and the refusals (a second start, a pool of one worker).
#include "vek_chiscape_task.h"

#include "chiscapemodel.h"
#include "vek_chiscape_data.h"
#include "vek_threadpool.h"
#include "vek_vars.h"
#include "zmsg.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------- scan ranges

struct RangeCase {
	const char* what;
	double b;
	int enabled;
	double userMin, userMax; // NAN: not set
	double lower, upper;
};

TEST( ChiScapeRange, RangesFollowTheBestValueAndTheUserBounds ) {
	Vek_chiscapeSearchMultMin = 0.001;
	Vek_chiscapeSearchMultMax = 10;
	// The same ranges in other units (the values times 1e-13 or 1e8) are the
	// ranges times that factor: nothing is judged against an absolute size.
	const RangeCase cases[] = {
	    { "positive", 2, 0, NAN, NAN, 0.002, 20 },
	    { "positive, small", 2e-13, 0, NAN, NAN, 2e-16, 2e-12 },
	    { "positive, 1e-10", 1e-10, 0, NAN, NAN, 1e-13, 1e-9 },
	    { "positive, large", 2e8, 0, NAN, NAN, 2e5, 2e9 },
	    { "zero", 0, 0, NAN, NAN, 1e-12, 0.1 },
	    { "negative, mirrored, no floor", -2, 0, NAN, NAN, -20, -0.002 },
	    { "negative, small", -2e-13, 0, NAN, NAN, -2e-12, -2e-16 },
	    { "user bounds", 2, 1, 1, 5, 1, 5 },
	    { "user bounds, small", 2e-13, 1, 1e-13, 5e-13, 1e-13, 5e-13 },
	    { "user bounds equal", 2, 1, 0.05, 0.05, 0.05 * 0.001, 0.05 * 10 },
	    { "user bounds equal, small", 2e-13, 1, 5e-15, 5e-15, 5e-18, 5e-14 },
	    { "user bounds equal, negative", -2, 1, -0.05, -0.05, -0.5, -0.05 * 0.001 },
	    { "user bounds equal at 0", 0, 1, 0, 0, 1e-12, 0.1 },
	    { "user lower floored", 2, 1, -1, 5, 2e-12, 5 },
	    { "user lower floored, small", 2e-13, 1, -1e-13, 5e-13, 2e-25, 5e-13 },
	    { "user range of a value at 0", 0, 1, 0, 1e-6, 1e-17, 1e-6 },
	    { "only a user minimum", 2, 1, 1, NAN, 1, 20 },
	    { "negative user bounds of a negative value", -2, 1, -5, -1, -5, -1 },
	    { "user bounds disabled", 2, 0, 1, 5, 0.002, 20 },
	};
	for ( const RangeCase& c : cases ) {
		ZHashTable bounds;
		if ( !isnan( c.userMin ) ) bounds.putD( "k+1-MIN", c.userMin );
		if ( !isnan( c.userMax ) ) bounds.putD( "k+1-MAX", c.userMax );
		double lower = 0, upper = 0;
		chiscapeParamRange( "k+1", c.b, c.enabled, bounds, lower, upper );
		EXPECT_DOUBLE_EQ( c.lower, lower ) << c.what;
		EXPECT_DOUBLE_EQ( c.upper, upper ) << c.what;
	}
}

// A search from a best value of 0 starts at 1e-8 of the range end farther
// from 0: 1e-9 for the range [1e-12, 0.1], 1e-22 for [1e-25, 1e-14].
TEST( ChiScapeRange, ASearchFromZeroStartsAtTheSizeOfItsRange ) {
	struct Case {
		double b, lower, upper, start;
	} cases[] = {
	    { 2, 0.002, 20, 2 },     { -3e-13, -3e-12, -3e-16, -3e-13 },
	    { 0, 1e-12, 0.1, 1e-9 }, { 0, 1e-25, 1e-14, 1e-22 },
	    { 0, -5, -1, -5e-8 },    { 0, 0, 0, 1e-9 },
	};
	for ( const Case& c : cases )
		EXPECT_DOUBLE_EQ( c.start, chiscapeSearchStart( c.b, c.lower, c.upper ) ) << c.b << " " << c.upper;
}

TEST( ChiScapeRange, UnusableSettingsAreReplaced ) {
	Vek_chiscapeSearchMultMax = 0;
	Vek_chiscapeSearchMultMin = -1;
	Vek_chiscapeGridSteps = 1;
	EXPECT_EQ( 10, chiscapeSearchMultMax() );
	EXPECT_EQ( 0.001, chiscapeSearchMultMin() );
	EXPECT_EQ( 10, chiscapeGridSteps() );
	ZHashTable bounds;
	double lower, upper;
	chiscapeParamRange( "k+1", 3, 0, bounds, lower, upper );
	EXPECT_DOUBLE_EQ( 0.003, lower );
	EXPECT_DOUBLE_EQ( 30, upper );
	Vek_chiscapeSearchMultMax = 10;
	Vek_chiscapeSearchMultMin = 0.001;
	Vek_chiscapeGridSteps = 10;
	EXPECT_EQ( 10, chiscapeGridSteps() );
}

// ---------------------------------------------------------------- the message queue

// The queue lock hook of the tests: a real lock (workers queue too), and a
// watch on the last queued message: its n-th message of one type raises the
// stop request, and every queued "Vek_chiscapeComplete" wakes waitDone.
struct QueueWatch {
	static std::mutex mutex;
	static std::condition_variable done;
	static std::string stopType;
	static int stopCountdown;
	static ZHashTable* seen;
	static int completes;

	static void hook( int lock ) {
		if ( lock ) {
			mutex.lock();
			return;
		}
		if ( zMsgWrite != zMsgRead ) {
			ZHashTable* last = zMsgs[( zMsgWrite + ZMSG_RING_SIZE - 1 ) % ZMSG_RING_SIZE];
			if ( last && last != seen ) {
				seen = last;
				const char* type = last->getS( "type", "" );
				if ( !stopType.empty() && stopType == type && --stopCountdown == 0 ) fitRequest = 1;
				if ( !strcmp( type, "Vek_chiscapeComplete" ) ) {
					completes++;
					done.notify_all();
				}
			}
		}
		mutex.unlock();
	}
	static void stopAt( const char* type, int n ) {
		std::lock_guard<std::mutex> guard( mutex );
		stopType = type;
		stopCountdown = n;
	}
	static void waitDone( int n ) {
		std::unique_lock<std::mutex> guard( mutex );
		done.wait( guard, [n]() { return completes >= n; } );
	}
};
std::mutex QueueWatch::mutex;
std::condition_variable QueueWatch::done;
std::string QueueWatch::stopType;
int QueueWatch::stopCountdown = 0;
ZHashTable* QueueWatch::seen = nullptr;
int QueueWatch::completes = 0;

// Every queued message, oldest first, as "type key=value ..." of the keys
// that matter here.
std::vector<std::string> takeMessages() {
	std::vector<std::string> out;
	while ( ZHashTable* m = zMsgDequeue() ) {
		std::string s = m->getS( "type", "" );
		for ( const char* key : { "param", "index", "display", "cmd", "mode" } )
			if ( m->has( key ) ) s += std::string( " " ) + key + "=" + m->getS( key, "" );
		out.push_back( s );
		delete m;
	}
	return out;
}

int countOf( const std::vector<std::string>& msgs, const std::string& text ) {
	int n = 0;
	for ( auto& m : msgs )
		n += m == text;
	return n;
}

struct Driver : ::testing::Test {
	std::unique_ptr<ChiScapeModel> model;
	void SetUp() override {
		resetFitSettings();
		chiscapeDrainQueue();
		zMsgMutex = QueueWatch::hook;
		QueueWatch::stopAt( "", 0 );
		Vek_threadPool = 0;
		Vek_chiscapeSampleInterior = 0;
		Vek_chiscapeGridSteps = 3;
		Vek_chiscapeRefineFits = 0;
		Vek_chiscapeCalcLBoundDetail = 0;
		Vek_chiscapeSearchMultMin = 0.001;
		Vek_chiscapeSearchMultMax = 10;
		gChiScapeData.clear();
	}
	void TearDown() override {
		if ( g_pThreadPool ) {
			delete g_pThreadPool;
			g_pThreadPool = nullptr;
		}
		gChiScapeData.clear();
		chiscapeDrainQueue();
		zMsgMutex = nullptr;
		Vek_threadPool = 1;
		Vek_chiscapeSampleInterior = 1;
		Vek_chiscapeGridSteps = 10;
		resetFitSettings();
	}
	// The straight line (x, y) or the quadratic (x, y, z), every constant
	// scanned, grids asked for.
	FitData& line( bool fixIntercept = false ) {
		model.reset( new ChiScapeModel( "x*A+y", []( double A ) { return 2 * A + 0.5; },
		                                { { "x", 1.0 }, { "y", 0.3 } } ) );
		if ( fixIntercept ) model->m.param( "y" ).constraint = CT_FIXED;
		return prepared();
	}
	FitData& quadratic() {
		model.reset( new ChiScapeModel( "x*A+y*A*A+z", []( double A ) { return 0.5 + 2 * A - 1.5 * A * A; },
		                                { { "x", 1.0 }, { "y", -0.5 }, { "z", 0.3 } } ) );
		return prepared();
	}
	FitData& prepared() {
		FitData& fd = model->m.fd;
		fit( fd, 0, nullptr );
		fd.properties.putI( "includeNonRateParams", 1 );
		fd.properties.putI( "gridsample", 1 );
		chiscapeDrainQueue();
		return fd;
	}
	void run( FitData& fd ) { gChiScapeData.computeChiScape( fd, 1 / 1.5 ); }
};

TEST_F( Driver, OneScannedParameterRunsNoGridPhase ) {
	FitData& fd = line( true );
	run( fd );
	std::vector<std::string> msgs = takeMessages();
	std::vector<std::string> want = { "Vek_chiscapeInitialized",
	                                  "Vek_viewNextChiScape index=0",
	                                  "Vek_chiscapeBoundaryComplete param=x",
	                                  "Vek_chiscapeBoundariesComplete",
	                                  "Vek_chiscapeComplete",
	                                  "Vek_viewNextChiScape index=0" };
	EXPECT_EQ( want, msgs );
	EXPECT_FALSE( gComputingChiScape.load() );
	EXPECT_EQ( 1, gChiScapeData.boundariesComplete );
	EXPECT_EQ( 1, gChiScapeData.gridComplete );
	EXPECT_EQ( 0, gChiScapeData.settingsChanged );
	EXPECT_TRUE( gChiScapeData.boundaryFitSet( "x" ) );
	EXPECT_EQ( nullptr, gChiScapeData.boundaryFitSet( "y" ) );
	EXPECT_EQ( 0, gChiScapeData.gridSets.numRecords );
	EXPECT_GT( gChiScapeData.normalizedSet.fitCount, 0 );
	EXPECT_NEAR( fd.chi2, gChiScapeData.chi2, 1e-9 * fd.chi2 );
}

TEST_F( Driver, AStoredToleranceOfZeroOrLessCountsAsAbsent ) {
	// The options give the reciprocal of the stored ratio limit: 1 / 0 and
	// 1 / -2 are no limits; the run searches with the ratio 1.5.
	for ( double stored : { 0.0, -2.0 } ) {
		SCOPED_TRACE( stored );
		gChiScapeData.clear();
		FitData& fd = line( true );
		gChiScapeData.computeChiScape( fd, 1.0 / stored );
		takeMessages();
		FitSet* set = gChiScapeData.boundaryFitSet( "x" );
		ASSERT_TRUE( set );
		EXPECT_DOUBLE_EQ( 1.5, set->properties.getD( "tolerance", 0 ) );
		EXPECT_GE( set->fitCount, 3 ); // each side accepted values away from the best
		EXPECT_FALSE( set->properties.has( "unboundedLower" ) );
		EXPECT_FALSE( set->properties.has( "unboundedUpper" ) );
	}
}

TEST_F( Driver, NoScannedParameterEndsAtOnce ) {
	FitData& fd = line();
	fd.properties.putI( "includeNonRateParams", 0 ); // constants are not scanned
	run( fd );
	std::vector<std::string> want = { "Vek_ChiScapeNoParams", "Vek_viewChiScape display=0" };
	EXPECT_EQ( want, takeMessages() );
	EXPECT_FALSE( gComputingChiScape.load() );
	EXPECT_FALSE( gChiScapeData.containsData() );
}

TEST_F( Driver, MessagesOfASequentialRunInOrder ) {
	FitData& fd = line();
	run( fd );
	std::vector<std::string> want = {
	    "Vek_chiscapeInitialized",
	    "Vek_viewNextChiScape index=0",
	    "Vek_chiscapeBoundaryComplete param=x",
	    "Vek_viewNextChiScape index=0",
	    "Vek_chiscapeBoundaryComplete param=y",
	    "Vek_chiscapeBoundariesComplete",
	    "Vek_chiscapeViewMode cmd=DisplayLayout mode=1",
	    "Vek_viewNextChiScape index=0",
	    "Vek_chiscapeGridComplete",
	    "Vek_chiscapeComplete",
	    "Vek_viewNextChiScape index=0",
	};
	EXPECT_EQ( want, takeMessages() );
	GridSet* g = gChiScapeData.gridFitSet( "x", "y" );
	ASSERT_TRUE( g );
	EXPECT_TRUE( g->isComplete( 20 * gChiScapeData.chi2 ) );
	EXPECT_EQ( 1, gChiScapeData.gridComplete );
	EXPECT_FALSE( gChiScapeData.canResume() );
}

TEST_F( Driver, StopInTheBoundaryPhaseAndResume ) {
	FitData& fd = line();
	QueueWatch::stopAt( "Vek_chiscapeBoundaryComplete", 1 );
	run( fd );
	std::vector<std::string> msgs = takeMessages();
	EXPECT_EQ( 0, countOf( msgs, "Vek_chiscapeComplete" ) );
	EXPECT_EQ( 0, countOf( msgs, "Vek_chiscapeBoundariesComplete" ) );
	FitSet* first = gChiScapeData.boundaryFitSet( "x" );
	ASSERT_TRUE( first );
	EXPECT_EQ( nullptr, gChiScapeData.boundaryFitSet( "y" ) );
	EXPECT_EQ( 0, gChiScapeData.boundariesComplete );
	EXPECT_EQ( 0, gChiScapeData.gridSets.numRecords );
	EXPECT_FALSE( gComputingChiScape.load() );
	EXPECT_TRUE( gChiScapeData.canResume() );

	QueueWatch::stopAt( "", 0 );
	fitRequest = 0;
	run( fd );
	msgs = takeMessages();
	EXPECT_EQ( 0, countOf( msgs, "Vek_chiscapeBoundaryComplete param=x" ) );
	EXPECT_EQ( 1, countOf( msgs, "Vek_chiscapeBoundaryComplete param=y" ) );
	EXPECT_EQ( 1, countOf( msgs, "Vek_chiscapeComplete" ) );
	EXPECT_EQ( first, gChiScapeData.boundaryFitSet( "x" ) ); // kept as it was
	EXPECT_TRUE( gChiScapeData.gridFitSet( "y", "x" ) );
	EXPECT_EQ( 1, gChiScapeData.boundariesComplete );
}

TEST_F( Driver, StopInsideASearchDropsTheSetBeingBuilt ) {
	FitData& fd = line();
	QueueWatch::stopAt( "Vek_viewNextChiScape", 2 ); // just before y's search
	run( fd );
	takeMessages();
	EXPECT_TRUE( gChiScapeData.boundaryFitSet( "x" ) );
	EXPECT_EQ( nullptr, gChiScapeData.boundaryFitSet( "y" ) );
	fitRequest = 0;
}

TEST_F( Driver, StopInTheGridPhaseAndResumeOnlyTheUnfinishedGrids ) {
	FitData& fd = quadratic();
	QueueWatch::stopAt( "Vek_chiscapeGridComplete", 1 );
	run( fd );
	std::vector<std::string> msgs = takeMessages();
	EXPECT_EQ( 1, gChiScapeData.boundariesComplete );
	EXPECT_EQ( 0, gChiScapeData.gridComplete );
	EXPECT_EQ( 0, countOf( msgs, "Vek_chiscapeComplete" ) );
	EXPECT_EQ( 1, countOf( msgs, "Vek_chiscapeGridComplete" ) );
	char *pa, *pb;
	gChiScapeData.getParamNamesByPairIndex( 0, &pa, &pb );
	ASSERT_TRUE( pa && pb );
	std::string sa = pa, sb = pb; // the names live in the base fit, which every run copies anew
	const char *a = sa.c_str(), *b = sb.c_str();
	GridSet* done = gChiScapeData.gridFitSet( a, b );
	ASSERT_TRUE( done );
	int doneCount = done->gridFits.fitCount;
	EXPECT_TRUE( gChiScapeData.canResume() );

	QueueWatch::stopAt( "", 0 );
	fitRequest = 0;
	run( fd );
	msgs = takeMessages();
	EXPECT_EQ( 0, countOf( msgs, "Vek_chiscapeBoundaryComplete param=x" ) ); // no set is recomputed
	EXPECT_EQ( 2, countOf( msgs, "Vek_chiscapeGridComplete" ) );             // pairs 1 and 2 only
	EXPECT_EQ( 1, countOf( msgs, "Vek_viewNextChiScape index=1" ) );
	EXPECT_EQ( 1, countOf( msgs, "Vek_viewNextChiScape index=2" ) );
	EXPECT_EQ( done, gChiScapeData.gridFitSet( a, b ) );
	EXPECT_EQ( doneCount, done->gridFits.fitCount );
	EXPECT_EQ( 1, gChiScapeData.gridComplete );
	EXPECT_EQ( 3, gChiScapeData.gridSets.numRecords );

	// A resumed run with every set and grid in place computes nothing; with
	// another step count it empties and regrows the grids.
	run( fd );
	msgs = takeMessages();
	EXPECT_EQ( 0, countOf( msgs, "Vek_chiscapeGridComplete" ) );
	EXPECT_EQ( done, gChiScapeData.gridFitSet( a, b ) );
	Vek_chiscapeGridSteps = 4;
	run( fd );
	msgs = takeMessages();
	EXPECT_EQ( 3, countOf( msgs, "Vek_chiscapeGridComplete" ) );
	EXPECT_EQ( 4, gChiScapeData.gridFitSet( a, b )->gridFits.properties.getI( "gridsteps" ) );
}

// The pool's sub-tasks end in any order: a stop can leave an early pair's
// grid (or a boundary set) undone while the last pair has finished. The
// state is made here by dropping what such a stop leaves undone.
void dropGrid( const std::string& a, const std::string& b ) {
	PMutexLock guard( gChiScapeData.gridLock );
	for ( std::string key : { b + " vs " + a, a + " vs " + b } )
		if ( GridSet* g = (GridSet*)gChiScapeData.gridSets.getp( key.c_str() ) ) {
			delete g;
			gChiScapeData.gridSets.putS( key.c_str(), nullptr );
		}
}

void dropBoundarySet( const std::string& name ) {
	PMutexLock guard( gChiScapeData.boundaryLock );
	delete (FitSet*)gChiScapeData.boundarySets.getp( name.c_str() );
	gChiScapeData.boundarySets.putS( name.c_str(), nullptr );
}

TEST_F( Driver, ResumeRedoesWhatIsLeftWhicheverPairEndedLast ) {
	FitData& fd = quadratic();
	run( fd );
	takeMessages();
	ASSERT_EQ( 3, gChiScapeData.gridSets.numRecords );
	EXPECT_FALSE( gChiScapeData.canResume() );
	// The names live in the base fit, which every run copies anew.
	std::string pair[3][2];
	for ( int k = 0; k < 3; k++ ) {
		char *a, *b;
		gChiScapeData.getParamNamesByPairIndex( k, &a, &b );
		ASSERT_TRUE( a && b );
		pair[k][0] = a, pair[k][1] = b;
	}
	auto grid = [&]( int k ) { return gChiScapeData.gridFitSet( pair[k][0].c_str(), pair[k][1].c_str() ); };
	auto fits = [&]( int k ) { return grid( k )->gridFits.fitCount; };

	// The first pair's grid undone, the last pair's finished.
	dropGrid( pair[0][0], pair[0][1] );
	EXPECT_TRUE( gChiScapeData.canResume() );
	GridSet *kept1 = grid( 1 ), *kept2 = grid( 2 );
	int fits1 = fits( 1 ), fits2 = fits( 2 );
	run( fd );
	std::vector<std::string> msgs = takeMessages();
	const std::string names[3] = { pair[0][0], pair[0][1], pair[1][1] };
	for ( const std::string& n : names )
		EXPECT_EQ( 0, countOf( msgs, "Vek_chiscapeBoundaryComplete param=" + n ) ) << n;
	EXPECT_EQ( 1, countOf( msgs, "Vek_chiscapeGridComplete" ) ); // the first pair's only
	ASSERT_TRUE( grid( 0 ) );
	EXPECT_TRUE( grid( 0 )->isComplete( 20 * gChiScapeData.chi2 ) );
	EXPECT_EQ( kept1, grid( 1 ) );
	EXPECT_EQ( fits1, fits( 1 ) );
	EXPECT_EQ( kept2, grid( 2 ) );
	EXPECT_EQ( fits2, fits( 2 ) );
	EXPECT_EQ( 1, gChiScapeData.gridComplete );
	EXPECT_FALSE( gChiScapeData.canResume() );

	// A boundary set undone (the first parameter's, which the last pair does
	// not hold): its set and the grids of its two pairs are redone.
	const std::string first = pair[0][0];
	ASSERT_EQ( first, pair[1][0] );
	ASSERT_NE( first, pair[2][0] );
	ASSERT_NE( first, pair[2][1] );
	dropBoundarySet( first );
	EXPECT_TRUE( gChiScapeData.canResume() );
	kept2 = grid( 2 );
	fits2 = fits( 2 );
	FitSet* keptSet = gChiScapeData.boundaryFitSet( pair[2][0].c_str() );
	run( fd );
	msgs = takeMessages();
	EXPECT_EQ( 1, countOf( msgs, "Vek_chiscapeBoundaryComplete param=" + first ) );
	EXPECT_EQ( 0, countOf( msgs, "Vek_chiscapeBoundaryComplete param=" + pair[2][0] ) );
	EXPECT_EQ( 0, countOf( msgs, "Vek_chiscapeBoundaryComplete param=" + pair[2][1] ) );
	EXPECT_EQ( 2, countOf( msgs, "Vek_chiscapeGridComplete" ) );
	EXPECT_EQ( kept2, grid( 2 ) );
	EXPECT_EQ( fits2, fits( 2 ) );
	EXPECT_EQ( keptSet, gChiScapeData.boundaryFitSet( pair[2][0].c_str() ) );
	for ( int k = 0; k < 2; k++ ) {
		ASSERT_TRUE( grid( k ) );
		EXPECT_TRUE( grid( k )->isComplete( 20 * gChiScapeData.chi2 ) );
	}
	EXPECT_EQ( 1, gChiScapeData.gridComplete );
	EXPECT_FALSE( gChiScapeData.canResume() );
}

TEST_F( Driver, StopBeforeTheBoundaryPhase ) {
	FitData& fd = line();
	fitRequest = 1; // the driver itself does not clear it (the task does)
	run( fd );
	std::vector<std::string> msgs = takeMessages();
	EXPECT_TRUE( msgs.empty() );
	EXPECT_FALSE( gChiScapeData.containsData() );
	EXPECT_FALSE( gComputingChiScape.load() );
	fitRequest = 0;
}

// ---------------------------------------------------------------- on the pool

TEST_F( Driver, SubTasksOnAPoolGiveTheSameAnalysis ) {
	FitData& fd = line();
	g_pThreadPool = new ThreadPool;
	g_pThreadPool->alloc( 3 );
	fitRequest = 0; // starting the workers raised it
	Vek_threadPool = 1;
	run( fd );
	std::vector<std::string> msgs = takeMessages();
	EXPECT_EQ( 1, countOf( msgs, "Vek_chiscapeBoundaryComplete param=x" ) );
	EXPECT_EQ( 1, countOf( msgs, "Vek_chiscapeBoundaryComplete param=y" ) );
	EXPECT_EQ( 1, countOf( msgs, "Vek_chiscapeGridComplete" ) );
	ASSERT_GE( msgs.size(), 2u );
	EXPECT_EQ( "Vek_chiscapeComplete", msgs[msgs.size() - 2] );
	EXPECT_EQ( 0, chiscapeBoundaryTasksPending() );
	EXPECT_EQ( 0, chiscapeGridTasksPending() );
	GridSet* g = gChiScapeData.gridFitSet( "x", "y" );
	ASSERT_TRUE( g );
	EXPECT_TRUE( g->isComplete( 20 * gChiScapeData.chi2 ) );
}

TEST_F( Driver, TheTaskRunsTheDriverOnAWorker ) {
	FitData& fd = line();
	g_pThreadPool = new ThreadPool;
	g_pThreadPool->alloc( 3 );
	Vek_threadPool = 1;
	int before;
	{
		std::lock_guard<std::mutex> guard( QueueWatch::mutex );
		before = QueueWatch::completes;
	}
	fitRequest = 1; // the task clears a stop request left over
	ASSERT_EQ( 1, TP_REQUEST_chiScape( &fd ) );
	QueueWatch::waitDone( before + 1 );
	delete g_pThreadPool; // joins the workers: the run has ended
	g_pThreadPool = nullptr;
	EXPECT_FALSE( gComputingChiScape.load() );
	EXPECT_TRUE( gChiScapeData.gridFitSet( "x", "y" ) );
	EXPECT_EQ( 1, gChiScapeData.gridComplete );
}

TEST_F( Driver, RefusedStarts ) {
	FitData& fd = line();
	// A pool of one worker: the driver would wait on itself.
	g_pThreadPool = new ThreadPool;
	g_pThreadPool->alloc( 1 );
	fitRequest = 0;
	Vek_threadPool = 1;
	EXPECT_EQ( 0, TP_REQUEST_chiScape( &fd ) );
	run( fd );
	EXPECT_TRUE( takeMessages().empty() );
	EXPECT_FALSE( gChiScapeData.containsData() );
	// A second start while a run is in progress.
	Vek_threadPool = 0;
	gComputingChiScape = true;
	run( fd );
	EXPECT_TRUE( takeMessages().empty() );
	EXPECT_EQ( 0, gChiScapeData.paramCountAll() );
	g_pThreadPool->alloc( 2 );
	Vek_threadPool = 1;
	EXPECT_EQ( 0, TP_REQUEST_chiScape( &fd ) );
	gComputingChiScape = false;
	// A run still waiting (behind a fit) has not raised the flag yet, but
	// the analysis is already its own: no second start, no load into it.
	std::atomic<int> release( 0 );
	auto holdTask = []( void* arg ) {
		while ( !static_cast<std::atomic<int>*>( arg )->load() )
			std::this_thread::yield();
	};
	ASSERT_EQ( 1, g_pThreadPool->setTask( "chiscape", holdTask, &release, nullptr, 0 ) );
	EXPECT_EQ( 1, chiscapeBusy() );
	EXPECT_EQ( 0, TP_REQUEST_chiScape( &fd ) );
	gChiScapeData.properties.putI( "heldByTheRun", 1 );
	FILE* block = tmpfile(); // empty: a load that runs refuses it and clears
	ASSERT_TRUE( block );
	EXPECT_EQ( 0, gChiScapeData.loadBinary( block ) );
	EXPECT_EQ( 1, gChiScapeData.properties.getI( "heldByTheRun", 0 ) ) << "not read into, not cleared";
	release = 1;
	while ( g_pThreadPool->taskCount( "chiscape", nullptr, nullptr ) )
		std::this_thread::yield();
	EXPECT_EQ( 0, chiscapeBusy() );
	EXPECT_EQ( 0, gChiScapeData.loadBinary( block ) );
	EXPECT_EQ( 0, gChiScapeData.properties.getI( "heldByTheRun", 0 ) );
	fclose( block );
	// The stop request only raises the flag.
	fitRequest = 0;
	EXPECT_EQ( 1, TP_REQUEST_chiScape( nullptr ) );
	EXPECT_EQ( 1, fitRequest.load() );
	fitRequest = 0;
}

TEST_F( Driver, WaitsReturnWhenNothingIsPendingOrWhenThePoolDropsTasks ) {
	TP_WAIT_computeGridFitSet();
	TP_WAIT_computeBoundaryFitSet();
	// A pool with no workers keeps tasks pending; stopping it drops them,
	// and each dropped task counts down.
	g_pThreadPool = new ThreadPool;
	TP_REQUEST_computeBoundaryFitSet( "x", 1, 2, 1.5 );
	TP_REQUEST_computeGridFitSet( "x", "y", 3, nullptr );
	EXPECT_EQ( 1, chiscapeBoundaryTasksPending() );
	EXPECT_EQ( 1, chiscapeGridTasksPending() );
	delete g_pThreadPool;
	g_pThreadPool = nullptr;
	EXPECT_EQ( 0, chiscapeBoundaryTasksPending() );
	EXPECT_EQ( 0, chiscapeGridTasksPending() );
	TP_WAIT_computeBoundaryFitSet();
	TP_WAIT_computeGridFitSet();
	// Without a pool a request counts down at once.
	TP_REQUEST_computeBoundaryFitSet( "x", 1, 2, 1.5 );
	EXPECT_EQ( 0, chiscapeBoundaryTasksPending() );
}

} // namespace
