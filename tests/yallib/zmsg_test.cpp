// The message queue and dispatcher: splitting, delivery order, holds by
// countdown and timer, handlers that queue during a pass, the used mark,
// the broken-invariant limits, queuing from many threads, and a put held
// in the ring while the frame loop runs.
#include "zmsg.h"

#include "latch.h"
#include "pmutex.h"
#include "together.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// One delivered message as a handler saw it.
struct Seen {
	std::string handler; // "default" or the type handler's name
	std::string type;    // the message's type ("" when none)
	std::string x;       // its key x ("" when none)
	ZHashTable* msg;     // the message itself (only for identity checks)
};
static std::vector<Seen> seen;

static Seen record( const char* handler, ZHashTable* msg ) {
	return Seen{ handler, msg->getS( "type", "" ), msg->getS( "x", "" ), msg };
}

static void defaultHandler( ZHashTable* msg ) {
	seen.push_back( record( "default", msg ) );
}
static void handleA( ZHashTable* msg ) {
	seen.push_back( record( "A", msg ) );
}
static void handleB( ZHashTable* msg ) {
	seen.push_back( record( "B", msg ) );
}
static void handleQuitApp( ZHashTable* msg ) {
	seen.push_back( record( "QuitApp", msg ) );
}

static ZMsgRegister __A( "A", handleA );
static ZMsgRegister __B( "B", handleB );
static ZMsgRegister __QuitApp( "QuitApp", handleQuitApp );

// Type handlers only (the default handler's calls filtered out).
static std::vector<Seen> typeCalls() {
	std::vector<Seen> out;
	for ( const Seen& s : seen ) {
		if ( s.handler != "default" ) out.push_back( s );
	}
	return out;
}

class ZMsgTest : public ::testing::Test {
  protected:
	void SetUp() override {
		while ( ZHashTable* m = zMsgDequeue() )
			delete m;
		zMsgSetHandler( "default", defaultHandler );
		seen.clear();
	}
	void TearDown() override {
		while ( ZHashTable* m = zMsgDequeue() )
			delete m;
		zMsgMutex = nullptr;
	}
	static int waiting() { return ( zMsgWrite - zMsgRead + ZMSG_RING_SIZE ) % ZMSG_RING_SIZE; }
};

// ---------------------------------------------------------------- splitting

TEST_F( ZMsgTest, SplitsFormattedTextsAtSemicolonsOutsideQuotes ) {
	struct Case {
		const char* text;                  // queued with "%s"
		std::vector<std::string> typeAndX; // "type|x" of each message delivered
	} cases[] = {
	    { "type=A;type=B", { "A|", "B|" } },
	    { "type=A x='a;b'", { "A|a;b" } },
	    { "type=A x=\"a;b\"", { "A|\"a;b\"" } },
	    // A backslash inside quotes protects the quote from the splitter as
	    // it does from the value parser.
	    { "type=A x='it\\'s';type=B", { "A|it's", "B|" } },
	    { "type=A x='say \"hi;\"';type=B", { "A|say \"hi;\"", "B|" } },
	    // Outside quotes a backslash means nothing.
	    { "type=A x=a\\;type=B", { "A|a\\", "B|" } },
	    { "", { "|" } },
	    { "type=A;", { "A|", "|" } },
	    { "type=A x='a;b", { "A|" } }, // unfinished quote: one part, x dropped by the parser
	};
	for ( const Case& c : cases ) {
		seen.clear();
		zMsgQueue( "%s", c.text );
		zMsgDispatch( 0 );
		std::vector<std::string> got;
		for ( const Seen& s : seen ) {
			if ( s.handler == "default" ) got.push_back( s.type + "|" + s.x );
		}
		EXPECT_EQ( c.typeAndX, got ) << c.text;
	}
}

TEST_F( ZMsgTest, EscapedUserTextStaysOneValueAndQueuesNothingElse ) {
	const char* names[] = {
	    "evil';type=QuitApp;'", "C:\\data\\", "a\"b;c\"';type=QuitApp", "plain.txt", "back\\'slash",
	};
	for ( const char* name : names ) {
		seen.clear();
		zMsgQueue( "type=A x='%s' y=2", escapeQuotes( name, 1 ) );
		EXPECT_EQ( 1, waiting() ) << name;
		zMsgDispatch( 0 );
		std::vector<Seen> calls = typeCalls();
		ASSERT_EQ( 1u, calls.size() ) << name;
		EXPECT_EQ( "A", calls[0].handler );
		EXPECT_EQ( name, calls[0].x );
	}
}

TEST_F( ZMsgTest, QueueReturnsTheLastPartForMoreKeys ) {
	ZHashTable* last = zMsgQueue( "type=A x=1;type=B" );
	EXPECT_STREQ( "B", last->getS( "type" ) );
	EXPECT_STREQ( "1", last->getS( "__queued__" ) );
	last->putS( "x", "added" );
	zMsgDispatch( 0 );
	std::vector<Seen> calls = typeCalls();
	ASSERT_EQ( 2u, calls.size() );
	EXPECT_EQ( "1", calls[0].x );
	EXPECT_EQ( "added", calls[1].x );
}

// ---------------------------------------------------------------- delivery

TEST_F( ZMsgTest, DeliversDefaultThenTypeHandlerInQueueOrder ) {
	zMsgQueue( "type=B x=1" );
	zMsgQueue( "type=Unknown x=2" );
	ZHashTable* t = new ZHashTable( 64 );
	t->putS( "type", "A" );
	t->putS( "x", "3" );
	zMsgQueue( t );
	zMsgQueue( "x=4" );
	zMsgDispatch( 0 );

	std::vector<std::string> order;
	for ( const Seen& s : seen )
		order.push_back( s.handler + ":" + s.x );
	std::vector<std::string> expected = { "default:1", "B:1", "default:2", "default:3", "A:3", "default:4" };
	EXPECT_EQ( expected, order );
	EXPECT_EQ( 0, waiting() );
}

static void markUsed( ZHashTable* msg ) {
	defaultHandler( msg );
	if ( msg->isS( "x", "mark" ) ) msg->putS( "__used__", "1" );
}

TEST_F( ZMsgTest, MessageUsedByTheDefaultHandlerNeverReachesItsTypeHandler ) {
	zMsgSetHandler( "default", markUsed );
	zMsgQueue( "type=A x=mark" );
	zMsgQueue( "type=A x=keep" );
	zMsgDispatch( 0 );
	std::vector<Seen> calls = typeCalls();
	ASSERT_EQ( 1u, calls.size() );
	EXPECT_EQ( "keep", calls[0].x );
	EXPECT_EQ( 3u, seen.size() );
}

TEST_F( ZMsgTest, CountdownHoldsForThatManyPasses ) {
	zMsgQueue( "type=A x=three __countdown__=3" );
	zMsgQueue( "type=A x=zero __countdown__=0" );
	std::vector<std::string> perPass;
	for ( int pass = 1; pass <= 5; pass++ ) {
		seen.clear();
		zMsgDispatch( 0 );
		std::string got;
		for ( const Seen& s : typeCalls() )
			got += s.x;
		perPass.push_back( got );
	}
	std::vector<std::string> expected = { "zero", "", "", "three", "" };
	EXPECT_EQ( expected, perPass );
}

TEST_F( ZMsgTest, TimersHoldUntilTheirClockTime ) {
	zMsgQueue( "type=A x=timer __timer__=0.5" );
	zMsgQueue( "type=A x=time __time__=100.7" );
	zMsgDispatch( 100.0 ); // the timer becomes __time__ 100.5
	EXPECT_TRUE( typeCalls().empty() );
	zMsgDispatch( 100.4 );
	EXPECT_TRUE( typeCalls().empty() );
	zMsgDispatch( 100.6 );
	ASSERT_EQ( 1u, typeCalls().size() );
	EXPECT_EQ( "timer", typeCalls()[0].x );
	zMsgDispatch( 100.8 );
	ASSERT_EQ( 2u, typeCalls().size() );
	EXPECT_EQ( "time", typeCalls()[1].x );
}

TEST_F( ZMsgTest, ClockOfZeroDeliversTimedMessagesAtOnce ) {
	zMsgQueue( "type=A x=timer __timer__=5" );
	zMsgQueue( "type=A x=time __time__=1e9" );
	zMsgDispatch( 0 );
	EXPECT_EQ( 2u, typeCalls().size() );
}

// What the count of due messages promises: the passes at that clock time
// deliver exactly that many, however many passes run, and nothing a timer
// holds.
TEST_F( ZMsgTest, TheDueCountIsWhatPassesAtThatClockDeliver ) {
	struct Case {
		double now;
		int due;
	} cases[] = {
	    { 0, 5 },   // a clock of 0 ignores timers
	    { 100, 3 }, // the plain one, the countdown and the time past
	    { 1e9, 4 }, // only the timer not yet started waits
	};
	for ( const Case& c : cases ) {
		while ( ZHashTable* m = zMsgDequeue() )
			delete m;
		zMsgQueue( "type=A x=plain" );
		zMsgQueue( "type=A x=three __countdown__=3" );
		zMsgQueue( "type=A x=timer __timer__=0.5" );
		zMsgQueue( "type=A x=past __time__=50" );
		zMsgQueue( "type=A x=later __time__=200" );
		EXPECT_EQ( c.due, zMsgWaitingDue( c.now ) ) << c.now;
		seen.clear();
		for ( int pass = 0; pass < 10; pass++ )
			zMsgDispatch( c.now );
		EXPECT_EQ( (size_t)c.due, typeCalls().size() ) << c.now;
		EXPECT_EQ( 0, zMsgWaitingDue( c.now ) ) << c.now << ": what is left waits for the clock";
	}
}

// Queues a follow-up from inside a pass, and re-queues a message once.
static int requeues = 0;
static void chainHandler( ZHashTable* msg ) {
	defaultHandler( msg );
	if ( msg->isS( "x", "first" ) ) zMsgQueue( "type=B x=second" );
	if ( msg->isS( "x", "again" ) && requeues++ == 0 ) {
		msg->putS( "__countdown__", "1" );
		zMsgQueue( msg );
	}
}

TEST_F( ZMsgTest, HandlersQueuingDuringAPassAreServedInThatPassOrTheNext ) {
	zMsgSetHandler( "default", chainHandler );
	requeues = 0;
	zMsgQueue( "type=A x=first" );
	zMsgQueue( "type=A x=again" );
	zMsgDispatch( 0 );
	std::vector<std::string> firstPass;
	for ( const Seen& s : typeCalls() )
		firstPass.push_back( s.x );
	std::vector<std::string> expected = { "first", "again", "second" };
	EXPECT_EQ( expected, firstPass );
	ZHashTable* requeued = typeCalls()[1].msg;

	// Taken out again in the same pass, held once by its countdown of 1,
	// delivered in the next pass.
	EXPECT_EQ( 1, waiting() );
	seen.clear();
	zMsgDispatch( 0 );
	ASSERT_EQ( 1u, typeCalls().size() );
	EXPECT_EQ( "again", typeCalls()[0].x );
	EXPECT_EQ( requeued, typeCalls()[0].msg ) << "the same message, never freed in between";
	EXPECT_EQ( 0, waiting() );
}

TEST_F( ZMsgTest, DispatchNowDeliversAtOnceIgnoringHolds ) {
	ZHashTable* m = zHashTable( "type=A x=now __countdown__=5" );
	zMsgDispatchNow( m );
	ASSERT_EQ( 1u, typeCalls().size() );
	EXPECT_EQ( "now", typeCalls()[0].x );
	EXPECT_EQ( 0, waiting() );
}

TEST_F( ZMsgTest, DequeueHandsOverTheOldestMessage ) {
	EXPECT_EQ( nullptr, zMsgDequeue() );
	zMsgQueue( "type=A x=1;type=A x=2" );
	ZHashTable* m = zMsgDequeue();
	ASSERT_NE( nullptr, m );
	EXPECT_STREQ( "1", m->getS( "x" ) );
	EXPECT_EQ( 0, m->has( "__queued__" ) );
	EXPECT_EQ( 1, m->has( "__serial__" ) );
	delete m;
	EXPECT_EQ( 1, waiting() );
}

// ---------------------------------------------------------------- handler table

// A type registered again takes the later handler and leaves a trace line
// naming it: a registrar's line at the next dispatch pass (static
// registrars run before the trace log may open), a run-time one at once.
// Entering the handler a type already has traces nothing.
TEST_F( ZMsgTest, RegisteringATypeAgainReplacesItsHandlerAndTracesTheType ) {
	const std::string line = "message type 'Twice' registered twice";
	int before = zMsgRegistrations( "Twice" );
	testing::internal::CaptureStdout();
	ZMsgRegister first( "Twice", handleA );
	ZMsgRegister second( "Twice", handleB );
	std::string atRegistration = testing::internal::GetCapturedStdout();
	EXPECT_EQ( std::string::npos, atRegistration.find( line ) ) << "held until a dispatch pass";
	EXPECT_EQ( before + 2, zMsgRegistrations( "Twice" ) );
	EXPECT_EQ( handleB, zMsgHandlerOf( "Twice" ) );

	testing::internal::CaptureStdout();
	zMsgQueue( "type=Twice x=1" );
	zMsgDispatch( 0 );
	std::string atDispatch = testing::internal::GetCapturedStdout();
	EXPECT_NE( std::string::npos, atDispatch.find( line ) ) << atDispatch;
	ASSERT_EQ( 1u, typeCalls().size() );
	EXPECT_EQ( "B", typeCalls()[0].handler ) << "the later handler serves";

	testing::internal::CaptureStdout();
	zMsgSetHandler( "Twice", handleA );
	std::string atRunTime = testing::internal::GetCapturedStdout();
	EXPECT_NE( std::string::npos, atRunTime.find( line ) ) << atRunTime;

	testing::internal::CaptureStdout();
	zMsgSetHandler( "Twice", handleA );
	zMsgDispatch( 0 );
	std::string same = testing::internal::GetCapturedStdout();
	EXPECT_EQ( std::string::npos, same.find( line ) ) << "the same handler again";
	EXPECT_EQ( before + 4, zMsgRegistrations( "Twice" ) );
	EXPECT_EQ( handleA, zMsgHandlerOf( "Twice" ) );
}

TEST( ZMsgHandlerTable, UnknownTypesHaveNoHandlerAndNoRegistration ) {
	EXPECT_EQ( nullptr, zMsgHandlerOf( "NoSuchType" ) );
	EXPECT_EQ( 0, zMsgRegistrations( "NoSuchType" ) );
	EXPECT_EQ( nullptr, zMsgHandlerOf( nullptr ) );
	EXPECT_EQ( 1, zMsgRegistrations( "A" ) ) << "the file's own registrar";
	EXPECT_EQ( handleA, zMsgHandlerOf( "A" ) );
}

// ---------------------------------------------------------------- limits

TEST_F( ZMsgTest, RingTakes32767WaitingMessagesAndNoMore ) {
	EXPECT_EXIT(
	    {
		    for ( int i = 0; i < ZMSG_RING_SIZE - 1; i++ )
			    zMsgQueue( new ZHashTable( 4 ) );
		    fprintf( stderr, "full ring held\n" );
		    zMsgQueue( new ZHashTable( 4 ) );
	    },
	    ::testing::ExitedWithCode( 1 ), "full ring held\n(.|\n)*assert failed: 'zMsgWrite != zMsgRead'" );
}

TEST_F( ZMsgTest, OnePassHoldsAtMost63Messages ) {
	for ( int i = 0; i < ZMSG_REQUEUE_SIZE - 1; i++ )
		zMsgQueue( "type=A __countdown__=1" );
	zMsgDispatch( 0 );
	EXPECT_TRUE( typeCalls().empty() );
	EXPECT_EQ( ZMSG_REQUEUE_SIZE - 1, waiting() );
	zMsgDispatch( 0 );
	EXPECT_EQ( (size_t)ZMSG_REQUEUE_SIZE - 1, typeCalls().size() );

	EXPECT_EXIT(
	    {
		    for ( int i = 0; i < ZMSG_REQUEUE_SIZE; i++ )
			    zMsgQueue( "type=A __countdown__=1" );
		    zMsgDispatch( 0 );
	    },
	    ::testing::ExitedWithCode( 1 ), "assert failed: 'requeueCount < ZMSG_REQUEUE_SIZE'" );
}

TEST_F( ZMsgTest, FormattedTextOf16384CharactersIsABrokenInvariant ) {
	std::string fits( ZMSG_TEMPSTRING_SIZE - 1, 'x' );
	fits.replace( 0, 7, "type=A " );
	zMsgQueue( "%s", fits.c_str() );
	EXPECT_EQ( 1, waiting() );
	std::string tooLong( ZMSG_TEMPSTRING_SIZE, 'x' );
	EXPECT_EXIT( zMsgQueue( "%s", tooLong.c_str() ), ::testing::ExitedWithCode( 1 ),
	             "assert failed: 'strlen\\(zMsgTempString\\) < sizeof\\(zMsgTempString\\)'" );
}

// ---------------------------------------------------------------- texts

TEST( EscapeQuotes, EscapesQuotesAndOptionallyBackslashes ) {
	struct Case {
		const char* in;
		int alsoBackslash;
		const char* out;
	} cases[] = {
	    { "it's", 0, "it\\'s" }, { "say \"x\"", 0, "say \\\"x\\\"" },
	    { "a\\b", 0, "a\\b" },   { "a\\b", 1, "a\\\\b" },
	    { "", 1, "" },
	};
	for ( const Case& c : cases )
		EXPECT_STREQ( c.out, escapeQuotes( c.in, c.alsoBackslash ) ) << c.in;
}

TEST( EscapeQuotes, LongestInputOfQuotesEscapesWithoutOverrun ) {
	std::string in( 2046, '\'' );
	std::string expected;
	for ( int i = 0; i < 2046; i++ )
		expected += "\\'";
	EXPECT_EQ( expected, std::string( escapeQuotes( in.c_str(), 1 ) ) );
	std::string slashes( 2046, '\\' );
	EXPECT_EQ( 4092u, strlen( escapeQuotes( slashes.c_str(), 1 ) ) );
	std::string tooLong( 2047, 'a' );
	EXPECT_EXIT( escapeQuotes( tooLong.c_str(), 0 ), ::testing::ExitedWithCode( 1 ),
	             "assert failed: 'strlen\\( string \\) < 2048 - 1'" );
}

TEST( EscapeQuotes, ThreadsEscapingAtOnceEachKeepTheirOwnText ) {
	// A worker builds its message box text while the main thread builds
	// another: neither may see the other's characters.
	std::vector<int> failures = runTogether( 4, []( int w ) {
		std::string in = "worker '" + std::to_string( w ) + "' says \"" + std::string( 40 + w, 'x' ) + "\"";
		std::string expected =
		    "worker \\'" + std::to_string( w ) + "\\' says \\\"" + std::string( 40 + w, 'x' ) + "\\\"";
		int failed = 0;
		for ( int r = 0; r < 2000; r++ )
			if ( expected != escapeQuotes( in.c_str(), 0 ) ) failed++;
		return failed;
	} );
	for ( size_t w = 0; w < failures.size(); w++ )
		EXPECT_EQ( 0, failures[w] ) << "thread " << w;
}

TEST( ZMsgTranslateCharacter, NamesAndFirstCharacters ) {
	struct Case {
		const char* name;
		int code;
	} cases[] = {
	    { "escape", 27 }, { "quote", 39 }, { "doublequote", 34 }, { "backspace", 8 },
	    { "tab", 9 },     { "x", 120 },    { "xyz", 120 },        { "\xe9", -23 },
	};
	for ( const Case& c : cases )
		EXPECT_EQ( c.code, zMsgTranslateCharacter( c.name ) ) << c.name;
}

// ---------------------------------------------------------------- threads

static PMutex queueMutex;
static void queueMutexFunc( int lock ) {
	if ( lock )
		queueMutex.lock();
	else
		queueMutex.unlock();
}

static std::vector<int> lastSeenPerThread; // per thread, the last sequence number delivered
static int outOfOrder = 0;
static int delivered = 0;
static void countHandler( ZHashTable* msg ) {
	int t = msg->getI( "thread", -1 );
	int n = msg->getI( "n", -1 );
	if ( t < 0 || n != lastSeenPerThread[t] + 1 ) outOfOrder++;
	if ( t >= 0 ) lastSeenPerThread[t] = n;
	delivered++;
}

TEST_F( ZMsgTest, ManyThreadsQueueWhileTheMainThreadDispatches ) {
	const int threads = 8, perThread = 2000;
	zMsgMutex = queueMutexFunc;
	zMsgSetHandler( "default", countHandler );
	lastSeenPerThread.assign( threads, -1 );
	outOfOrder = delivered = 0;

	std::vector<std::thread> workers;
	for ( int t = 0; t < threads; t++ ) {
		workers.emplace_back( [t, perThread]() {
			for ( int n = 0; n < perThread; n++ ) {
				if ( n % 2 )
					zMsgQueue( "type=Count thread=%d n=%d", t, n );
				else {
					ZHashTable* m = new ZHashTable( 64 );
					m->putS( "type", "Count" );
					m->putI( "thread", t );
					m->putI( "n", n );
					zMsgQueue( m );
				}
			}
		} );
	}
	while ( delivered < threads * perThread )
		zMsgDispatch( 0 );
	for ( auto& w : workers )
		w.join();
	zMsgDispatch( 0 );
	EXPECT_EQ( threads * perThread, delivered );
	EXPECT_EQ( 0, outOfOrder );
	EXPECT_EQ( 0, waiting() );
}

// A put held inside the ring, between the write index moving on and its
// return, while the frame loop runs: with no lock installed the queue's own
// keeps the frame loop out until the put is done, so the message is taken
// out whole, once, and never freed under the put (which, unlocked, found
// the ring the frame loop had just emptied full and wrote into a freed
// message).
static Latch* putHeld = nullptr; // counted down by the first put, which then waits for putGo
static std::atomic<int> putGo( 0 );
static std::atomic<int> heldDelivered( 0 );
static int heldWhole = 0; // the delivered message carried its keys
static void holdFirstPut() {
	Latch* held = putHeld;
	if ( !held ) return;
	putHeld = nullptr;
	held->countDown();
	while ( !putGo.load() )
		std::this_thread::yield();
}
static void handleHeldPut( ZHashTable* msg ) {
	heldWhole = msg->getI( "n", -1 ) == 7 && msg->has( "__serial__" );
	heldDelivered++;
}
static ZMsgRegister __HeldPut( "HeldPut", handleHeldPut );

TEST_F( ZMsgTest, APutHeldInTheRingKeepsTheFrameLoopOutUntilItIsDone ) {
	zMsgMutex = nullptr; // nothing installed: the queue's own lock serves
	Latch held( 1 );
	putHeld = &held;
	putGo = 0;
	heldDelivered = 0;
	heldWhole = 0;
	zMsgPutPause = holdFirstPut;
	std::thread worker( [] { zMsgQueue( "type=HeldPut n=7" ); } );
	held.wait();
	std::thread frames( [] {
		while ( !heldDelivered.load() )
			zMsgDispatch( 0 );
	} );
	// The frame loop runs until it waits for the queue, or has taken the
	// message out from under the held put.
	while ( !heldDelivered.load() && zMsgOwnLockWaiters() == 0 )
		std::this_thread::yield();
	EXPECT_EQ( 0, heldDelivered.load() ) << "taken out while its put was held";
	putGo = 1;
	worker.join();
	frames.join();
	zMsgPutPause = nullptr;
	EXPECT_EQ( 1, heldDelivered.load() );
	EXPECT_EQ( 1, heldWhole );
	EXPECT_EQ( 0, waiting() );
}

TEST( ZMsgSplitParts, SplitsAtSemicolonsOutsideQuotes ) {
	struct Case {
		const char* text;
		std::vector<std::string> parts;
	} cases[] = {
	    { "", { "" } },
	    { "type=A", { "type=A" } },
	    { "type=A; type=B", { "type=A", " type=B" } },
	    { "type=A;", { "type=A", "" } },
	    { "type=A text='x;y'; type=B", { "type=A text='x;y'", " type=B" } },
	    // The two quote flags are independent: an apostrophe inside double
	    // quotes opens a single quote that the rest of the text never closes.
	    { "type=A text=\"it's;\"; type=B", { "type=A text=\"it's;\"; type=B" } },
	    { "type=A text='a\\';b'; type=B", { "type=A text='a\\';b'", " type=B" } },
	    { "type=A text='open;", { "type=A text='open;" } },
	    { "trailing='\\", { "trailing='\\" } },
	};
	for ( const Case& c : cases )
		EXPECT_EQ( c.parts, zMsgSplitParts( c.text ) ) << c.text;
}
