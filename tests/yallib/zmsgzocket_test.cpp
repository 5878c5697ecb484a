// Message connections on loopback: routing by toRemote, frames of both
// tags, notices, the foreign requests, and what a hostile peer cannot do.
#include "zmsgzocket.h"

#include "waituntil.h"
#include "zmsg.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

// Each entry is a heap copy owned by this vector and freed by clearReceived, so a test can read a
// message's keys after the dispatch call that delivered it has returned, without depending on the
// original table's lifetime.
static std::vector<ZHashTable*> received; // copies of the messages delivered to the type-less path
static int typeHandlerCalls = 0;

// The host's default handler does this: remote routing first, then the rest
// of the program unless the message went to the peers.
static void defaultDispatch( ZHashTable* msg ) {
	// Routing has to run before the check below because it is what may mark the message __used__.
	// As the dispatcher tests show, a used mark also keeps the message from its type handler,
	// which is how typeHandlerCalls reveals whether a message was sent out or handled here.
	ZMsgZocket::dispatch( msg );
	// The default of 0 means a message without the key counts as unused and is recorded.
	if ( msg->getI( "__used__", 0 ) ) return;
	received.push_back( new ZHashTable( *msg ) );
}
static void handlePing( ZHashTable* ) {
	typeHandlerCalls++;
}
// Registered at static start-up, so every Ping that routing leaves unused reaches handlePing after
// the default handler has run.
static ZMsgRegister __Ping( "Ping", handlePing );

static void clearReceived() {
	for ( ZHashTable* t : received )
		delete t;
	received.clear();
}

// Polls the connections and dispatches until pred holds, at most 30 seconds.
template <class P> static bool pumpUntil( P pred ) {
	// Each try reads every connection, then runs one dispatch pass. Frames that arrived are
	// therefore turned into messages and delivered before pred is checked.
	return waitUntil(
	    [&]() {
		    ZMsgZocket::readList();
		    zMsgDispatch( 0 );
		    return pred();
	    },
	    VEK_TEST_WAIT_SECONDS, 2500 );
}

// Returns the earliest match in arrival order, or null when no received copy has that type.
static ZHashTable* receivedOfType( const char* type ) {
	for ( ZHashTable* t : received ) {
		if ( t->isS( "type", type ) ) return t;
	}
	return nullptr;
}

// The header is two 32-bit integers, the tag and then the declared length, written in host byte
// order. The length is passed apart from bodyLen so a test can declare an absurd length and send
// no body. A failed ASSERT here returns only from this helper.
static void sendFrame( Zocket& z, int32_t tag, int32_t length, const void* body, int bodyLen ) {
	int32_t head[2] = { tag, length };
	ASSERT_EQ( 8, z.write( head, 8, 1 ) );
	if ( bodyLen ) {
		ASSERT_EQ( bodyLen, z.write( body, bodyLen, 1 ) );
	}
}

// A message listener on a loopback port and a plain socket connected to it.
class ZMsgZocketTest : public ::testing::Test {
  protected:
	// Created by connectPeer, so it stays null in tests that never call it.
	ZMsgZocket* listener = nullptr; // listening connection (owned by the list)
	Zocket peer;                    // the remote side
	ZMsgZocket* conn = nullptr;     // the connection the listener accepted

	// Installing the handler each time makes every message, typed or not, pass through remote
	// routing before any type handler.
	void SetUp() override {
		zMsgSetHandler( "default", defaultDispatch );
		clearReceived();
		typeHandlerCalls = 0;
	}
	// The loop ends only because deleting a connection takes it out of the list. Draining the
	// queue afterwards keeps undelivered notices, such as a late Disconnect, out of the next test.
	void TearDown() override {
		while ( ZMsgZocket::listCount )
			delete ZMsgZocket::list[0];
		while ( ZHashTable* m = zMsgDequeue() )
			delete m;
		clearReceived();
	}
	void connectPeer() {
		// Port 0 lets the system pick a free port, which is read back from address for the peer to
		// connect to.
		listener = new ZMsgZocket( "tcp://:0", ZO_LISTEN );
		ASSERT_TRUE( listener->isOpen() );
		ASSERT_EQ( 1, peer.open( "127.0.0.1", listener->address.getPort(), ZO_TCP ) );
		ASSERT_TRUE( pumpUntil( [] { return receivedOfType( "Connect" ) != nullptr; } ) );
		// The listener sits at index 0 and the accepted connection at index 1, which the next line
		// relies on.
		ASSERT_EQ( 2, ZMsgZocket::listCount );
		conn = ZMsgZocket::list[1];
		EXPECT_EQ( conn->id, receivedOfType( "Connect" )->getI( "fromRemote" ) );
		// Clearing the Connect notice leaves received holding only the messages the test itself
		// causes.
		clearReceived();
	}
};

TEST_F( ZMsgZocketTest, DormantRoutingWithoutConnections ) {
	zMsgQueue( "type=Ping toRemote=-1" );
	zMsgQueue( "type=Ping x=1" );
	zMsgQueue( "type=Ping toRemote=5" );
	zMsgDispatch( 0 );
	ASSERT_EQ( 2u, received.size() );
	EXPECT_STREQ( "1", received[0]->getS( "x" ) ) << "a message without toRemote passes untouched";
	EXPECT_EQ( 0, received[0]->has( "__used__" ) );
	EXPECT_STREQ( "5", received[1]->getS( "toRemote" ) ) << "no connection 5: handled here";
	// With no connections, toRemote=-1 is taken as used and lost, while toRemote=5 falls through
	// to local handling because no connection 5 exists.
	EXPECT_EQ( 2, typeHandlerCalls ) << "the message for all peers reached no handler";
	ZMsgZocket::readList(); // an empty list: nothing
	EXPECT_EQ( 0, ZMsgZocket::listCount );
}

TEST_F( ZMsgZocketTest, IdsSkipOneAndNeverAreZero ) {
	int a = ZMsgZocket::nextId();
	int b = ZMsgZocket::nextId();
	// The counter is never reset between tests, so only the step of 2 is checked, not any starting
	// value.
	EXPECT_EQ( a + 2, b );
	EXPECT_NE( 0, a );
}

TEST_F( ZMsgZocketTest, TextFrameBecomesAMessageFromItsConnection ) {
	connectPeer();
	ASSERT_FALSE( HasFatalFailure() );
	// The printf conversions must come back literally in y. This shows the frame body is parsed as
	// key text, not used as a format.
	const char body[] = "type=Ping x=1 y=%s%n%s";
	sendFrame( peer, ZMSGZOCKET_TAG_TEXT, (int32_t)strlen( body ), body, (int)strlen( body ) );
	ASSERT_TRUE( pumpUntil( [] { return !received.empty(); } ) );
	ZHashTable* m = received[0];
	EXPECT_STREQ( "Ping", m->getS( "type" ) );
	EXPECT_STREQ( "1", m->getS( "x" ) );
	EXPECT_STREQ( "%s%n%s", m->getS( "y" ) ) << "peer text is data, never a format";
	EXPECT_EQ( conn->id, m->getI( "fromRemote" ) );
	EXPECT_EQ( 1, typeHandlerCalls );
}

TEST_F( ZMsgZocketTest, TableFrameDropsPointerRecordsAndSplitHeadersStillWork ) {
	connectPeer();
	ASSERT_FALSE( HasFatalFailure() );
	ZHashTable t( 64 );
	t.putS( "type", "Ping" );
	t.putI( "n", 42 );
	t.putP( "ptr", &t );
	int size = 0;
	char* pack = zHashTablePack( t, &size );
	int32_t head[2] = { ZMSGZOCKET_TAG_TABLE, size };
	// The header arrives in two pieces, the body after it.
	ASSERT_EQ( 3, peer.write( head, 3, 1 ) );
	// Only 3 of the 8 header bytes have been sent at this point. These twenty reads about 1 ms
	// apart make the connection hold a partial header before the other 5 bytes and the body
	// arrive.
	for ( int i = 0; i < 20; i++ ) {
		ZMsgZocket::readList();
		usleep( 1000 );
	}
	ASSERT_EQ( 5, peer.write( (char*)head + 3, 5, 1 ) );
	ASSERT_EQ( size, peer.write( pack, size, 1 ) );
	free( pack );
	ASSERT_TRUE( pumpUntil( [] { return !received.empty(); } ) );
	ZHashTable* m = received[0];
	EXPECT_STREQ( "Ping", m->getS( "type" ) );
	EXPECT_EQ( 42, m->getI( "n" ) );
	EXPECT_EQ( 0, m->has( "ptr" ) ) << "pointer records are dropped";
	EXPECT_EQ( conn->id, m->getI( "fromRemote" ) );
}

TEST_F( ZMsgZocketTest, MalformedAndUnknownFramesAreDroppedQuietly ) {
	connectPeer();
	ASSERT_FALSE( HasFatalFailure() );
	// Both bad frames come before a valid one on the same stream. Receiving the Ping shows the
	// reader stayed in step with the frame boundaries after dropping them.
	sendFrame( peer, 7, 4, "abcd", 4 );                       // unknown tag
	sendFrame( peer, ZMSGZOCKET_TAG_TABLE, 6, "1.0\0xy", 6 ); // not a whole block
	const char body[] = "type=Ping";
	sendFrame( peer, ZMSGZOCKET_TAG_TEXT, 9, body, 9 );
	ASSERT_TRUE( pumpUntil( [] { return !received.empty(); } ) );
	EXPECT_EQ( 1u, received.size() );
	EXPECT_STREQ( "Ping", received[0]->getS( "type" ) );
	EXPECT_EQ( 2, ZMsgZocket::listCount ) << "the connection stays";
}

TEST_F( ZMsgZocketTest, AbsurdFrameLengthsEndTheConnection ) {
	for ( int32_t length : { -1, ZMSGZOCKET_FRAME_MAX + 1 } ) {
		connectPeer();
		ASSERT_FALSE( HasFatalFailure() );
		int id = conn->id;
		sendFrame( peer, ZMSGZOCKET_TAG_TEXT, length, nullptr, 0 );
		ASSERT_TRUE( pumpUntil( [] { return receivedOfType( "Disconnect" ) != nullptr; } ) ) << length;
		ZHashTable* d = receivedOfType( "Disconnect" );
		EXPECT_EQ( id, d->getI( "fromRemote" ) );
		EXPECT_EQ( 1, d->getI( "everConnected" ) );
		EXPECT_EQ( nullptr, ZMsgZocket::find( id ) );
		// Deleting the listener and closing the peer empties the list, so the next connectPeer
		// again finds the accepted connection at index 1.
		delete listener;
		peer.close();
		clearReceived();
	}
}

TEST_F( ZMsgZocketTest, HttpGetBecomesARequestMessage ) {
	connectPeer();
	ASSERT_FALSE( HasFatalFailure() );
	peer.writeString( "GET /status?x=1 HTTP/1.1\r\nHost: localhost\r\nX-Long:   spaced value\r\n", 1 );
	// The header named type must not override the message type. The test expects HTTPRequest, and
	// expects the leading spaces of X-Long's value to be trimmed.
	peer.writeString( "type: Evil\r\n\r\n", 1 );
	ASSERT_TRUE( pumpUntil( [] { return !received.empty(); } ) );
	ZHashTable* m = received[0];
	EXPECT_STREQ( "HTTPRequest", m->getS( "type" ) );
	EXPECT_STREQ( "GET", m->getS( "command" ) );
	EXPECT_STREQ( "/status?x=1", m->getS( "url" ) );
	EXPECT_STREQ( "HTTP/1.1", m->getS( "HTTPVersion" ) );
	EXPECT_STREQ( "localhost", m->getS( "Host" ) );
	EXPECT_STREQ( "spaced value", m->getS( "X-Long" ) );
	EXPECT_EQ( conn->id, m->getI( "fromRemote" ) );
}

TEST_F( ZMsgZocketTest, OversizedHttpRequestEndsTheConnection ) {
	connectPeer();
	ASSERT_FALSE( HasFatalFailure() );
	std::string request =
	    "GET / HTTP/1.1\r\nX: " + std::string( ZMSGZOCKET_REQUEST_MAX + 4096, 'a' ) + "\r\n";
	// The request never ends with a blank line and runs 4096 bytes past the limit. The connection
	// must therefore close without any HTTPRequest being produced.
	peer.writeString( request.c_str(), 1 );
	EXPECT_TRUE( pumpUntil( [] { return receivedOfType( "Disconnect" ) != nullptr; } ) );
	EXPECT_EQ( nullptr, receivedOfType( "HTTPRequest" ) );
}

TEST_F( ZMsgZocketTest, PolicyRequestIsAnswered ) {
	connectPeer();
	ASSERT_FALSE( HasFatalFailure() );
	// The count of 23 includes the terminating NUL of the 22-character literal.
	peer.write( "<policy-file-request/>", 23, 1 );
	ASSERT_TRUE( pumpUntil( [] { return !received.empty(); } ) );
	EXPECT_STREQ( "FlashPolicyFileRequest", received[0]->getS( "type" ) );
	EXPECT_EQ( conn->id, received[0]->getI( "fromRemote" ) );
}

// Reads one packed-table frame from the peer into a new table (null on failure).
static ZHashTable* readTableFrame( Zocket& z ) {
	int32_t head[2];
	int got = 0;
	for ( int i = 0; i < 400 && got < 8; i++ ) {
		int n = z.read( (char*)head + got, 8 - got, 0 );
		if ( n < 0 ) return nullptr;
		got += n;
		if ( got < 8 ) usleep( 2500 );
	}
	if ( got < 8 || head[0] != ZMSGZOCKET_TAG_TABLE || head[1] < 16 ) return nullptr;
	std::vector<char> body( (size_t)head[1] );
	if ( z.read( body.data(), head[1], 1 ) != head[1] ) return nullptr;
	ZHashTable* t = new ZHashTable( 64 );
	if ( !zHashTableUnpack( body.data(), *t, head[1] ) ) {
		delete t;
		return nullptr;
	}
	return t;
}

TEST_F( ZMsgZocketTest, MessagesForPeersGoOutPackedWithoutLocalKeys ) {
	connectPeer();
	ASSERT_FALSE( HasFatalFailure() );
	// toRemote=-1 goes to every peer. The test expects routing, serial and fromZUI keys to be
	// stripped from what the peer receives.
	zMsgQueue( "type=Ping x=out toRemote=-1 fromZUI=w" );
	zMsgDispatch( 0 );
	EXPECT_TRUE( received.empty() );
	EXPECT_EQ( 0, typeHandlerCalls ) << "sent out, not handled here";
	ZHashTable* t = readTableFrame( peer );
	ASSERT_NE( nullptr, t );
	EXPECT_STREQ( "out", t->getS( "x" ) );
	EXPECT_EQ( 0, t->has( "toRemote" ) );
	EXPECT_EQ( 0, t->has( "__serial__" ) );
	EXPECT_EQ( 0, t->has( "fromZUI" ) );
	delete t;

	// To one connection by id; and a relay that skips its own sender.
	zMsgQueue( "type=Ping x=direct toRemote=%d", conn->id );
	// The relay carries the connection's own id as its sender, so toRemote=-2 skips that
	// connection. The next frame the peer reads should therefore be "last".
	zMsgQueue( "type=Ping x=relay toRemote=-2 fromRemote=%d", conn->id );
	zMsgQueue( "type=Ping x=last toRemote=-2" );
	zMsgDispatch( 0 );
	t = readTableFrame( peer );
	ASSERT_NE( nullptr, t );
	EXPECT_STREQ( "direct", t->getS( "x" ) );
	delete t;
	t = readTableFrame( peer );
	ASSERT_NE( nullptr, t );
	EXPECT_STREQ( "last", t->getS( "x" ) ) << "the relay did not go back to its sender";
	delete t;

	ZHashTable w( 64 );
	w.putS( "type", "Ping" );
	w.putI( "fromRemote", 9 );
	// A direct write also drops fromRemote, as the frame read next shows.
	EXPECT_EQ( 1, conn->write( &w ) );
	t = readTableFrame( peer );
	ASSERT_NE( nullptr, t );
	EXPECT_EQ( 0, t->has( "fromRemote" ) );
	delete t;
}

TEST_F( ZMsgZocketTest, ClientConnectionNoticesAndWait ) {
	Zocket server;
	ASSERT_EQ( 1, server.open( "tcp://:0", ZO_LISTEN ) );
	char address[64];
	snprintf( address, sizeof( address ), "tcp://127.0.0.1:%d", server.address.getPort() );
	// The last two arguments are the texts queued when the connection comes up and when it goes
	// down, checked as Up and Down below.
	ZMsgZocket* client = new ZMsgZocket( address, ZO_TCP, "type=Up", "type=Down" );
	int id = client->id;
	ASSERT_TRUE( pumpUntil( [] { return receivedOfType( "Up" ) != nullptr; } ) );
	int h = 0;
	for ( int i = 0; i < 400 && h == 0; i++ )
		h = server.accept( 0 );
	ASSERT_GT( h, 0 );
	Zocket other;
	ASSERT_EQ( 1, other.adopt( h ) );

	// With no data pending, wait returns 0 after its timeout. After the frame below it returns 1.
	EXPECT_EQ( 0, ZMsgZocket::wait( 50, 0 ) ) << "nothing to read";
	EXPECT_EQ( 1, ZMsgZocket::isIdConnected( id ) );
	const char body[] = "type=Ping";
	sendFrame( other, ZMSGZOCKET_TAG_TEXT, 9, body, 9 );
	EXPECT_EQ( 1, ZMsgZocket::wait( 1500, 0 ) );

	other.close();
	ASSERT_TRUE( pumpUntil( [] { return receivedOfType( "Down" ) != nullptr; } ) );
	EXPECT_EQ( id, receivedOfType( "Down" )->getI( "fromRemote" ) );
	EXPECT_EQ( 1, receivedOfType( "Down" )->getI( "everConnected" ) );
	EXPECT_EQ( nullptr, ZMsgZocket::find( id ) );
	EXPECT_EQ( 0, ZMsgZocket::isIdConnected( id ) );
}

TEST_F( ZMsgZocketTest, RefusedConnectionIsDroppedUnannounced ) {
	Zocket probe;
	// The port is opened and closed at once so that the client most likely meets no listener
	// there.
	ASSERT_EQ( 1, probe.open( "tcp://:0", ZO_LISTEN ) );
	int port = probe.address.getPort();
	probe.close();
	char address[64];
	snprintf( address, sizeof( address ), "tcp://127.0.0.1:%d", port );
	ZMsgZocket* client = new ZMsgZocket( address, ZO_TCP | ZO_NONBLOCKING );
	int id = client->id;
	ASSERT_TRUE( pumpUntil( [] { return receivedOfType( "Disconnect" ) != nullptr; } ) );
	EXPECT_EQ( nullptr, ZMsgZocket::find( id ) );
	// everConnected of 0 and no Connect notice show that a refused attempt is reported only by its
	// Disconnect.
	EXPECT_EQ( 0, receivedOfType( "Disconnect" )->getI( "everConnected" ) );
	EXPECT_EQ( nullptr, receivedOfType( "Connect" ) );
}
