// Sockets and addresses: the address text form, descriptor sets, and stream
// and datagram sockets on the loopback address with ports the system picks.
#include "zocket.h"

#include "waituntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string.h>
#include <unistd.h>

TEST( ZocketAddress, TextFormRoundTrips ) {
	struct Case {
		const char* text;    // decoded
		int ok;              // decode's result
		const char* encoded; // encode afterwards
	} cases[] = {
	    { "tcp://10.0.0.2:5000", 1, "tcp://10.0.0.2:5000" },
	    { "udp://192.168.1.255:9", 1, "udp://192.168.1.255:9" },
	    { "127.0.0.1:80", 1, "://127.0.0.1:80" },
	    { "10.1.2.3", 1, "://10.1.2.3:0" },
	    { ":7000", 1, "://0.0.0.0:7000" },
	    { "tcp://300.0.0.1:5", 0, "tcp://0.0.0.0:5" }, // not a dotted quad, and never looked up
	    { "tcp://1.2.3:5", 0, "tcp://0.0.0.0:5" },
	    { "10.0.0.1:99999", 0, "://0.0.0.0:0" },
	    { "10.0.0.1:x", 0, "://0.0.0.0:0" },
	};
	for ( const Case& c : cases ) {
		ZocketAddress a;
		EXPECT_EQ( c.ok, a.decode( c.text ) ) << c.text;
		EXPECT_STREQ( c.encoded, a.encode() ) << c.text;
	}
	EXPECT_EQ( 20u, sizeof( ZocketAddress ) );
}

TEST( ZocketAddress, LocalhostResolvesToLoopback ) {
	ZocketAddress a;
	ASSERT_EQ( 1, a.decode( "tcp://localhost:1234" ) );
	EXPECT_EQ( 0x7f000001u, a.getIP() );
	EXPECT_EQ( 1234, a.getPort() );
	EXPECT_EQ( ZO_TYPE_TCP, a.type );
}

TEST( ZocketFdSet, SetsClearsAndIgnoresOutOfRange ) {
	ZocketFdSet s;
	zocketFdZero( &s );
	zocketFdSet( 0, &s );
	zocketFdSet( 33, &s );
	zocketFdSet( 1023, &s );
	zocketFdSet( 1024, &s ); // out of range: ignored, nothing overrun
	zocketFdSet( -1, &s );
	EXPECT_EQ( 1, zocketFdIsSet( 0, &s ) );
	EXPECT_EQ( 1, zocketFdIsSet( 33, &s ) );
	EXPECT_EQ( 0, zocketFdIsSet( 32, &s ) );
	EXPECT_EQ( 1, zocketFdIsSet( 1023, &s ) );
	EXPECT_EQ( 0, zocketFdIsSet( 1024, &s ) );
	EXPECT_EQ( 2u, s.bits[1] );
	zocketFdClr( 33, &s );
	EXPECT_EQ( 0, zocketFdIsSet( 33, &s ) );
}

// A listener on a loopback port the system picks, and a client connected to it.
struct LoopbackPair {
	Zocket listener; // the listening socket
	Zocket client;   // the connecting side
	Zocket server;   // the accepted side
	int port = 0;    // the listener's port

	void open() {
		ASSERT_EQ( 1, listener.open( "tcp://:0", ZO_LISTEN ) );
		port = listener.address.getPort();
		ASSERT_GT( port, 0 );
		ASSERT_EQ( 0x7f000001u, listener.address.getIP() )
		    << "a listener without an address binds to loopback";
		ASSERT_EQ( 1, client.open( "127.0.0.1", port, ZO_TCP ) );
		int h = 0;
		waitUntil( [&]() { return ( h = listener.accept( 0 ) ) != 0; } );
		ASSERT_GT( h, 0 );
		EXPECT_EQ( h, listener.acceptedHandle );
		ASSERT_EQ( 1, server.adopt( h ) );
	}
};

TEST( Zocket, StreamSocketsCarryBytesOnLoopback ) {
	LoopbackPair p;
	p.open();
	ASSERT_FALSE( HasFatalFailure() );
	EXPECT_EQ( 1, p.listener.isListening() );
	EXPECT_EQ( 0, p.client.isListening() );
	EXPECT_EQ( 1, p.client.isConnected() );
	EXPECT_EQ( 0, p.listener.accept( 0 ) ) << "nothing pending";

	char buf[32] = { 0 };
	EXPECT_EQ( 0, p.server.read( buf, sizeof( buf ), 0 ) ) << "would block";
	EXPECT_EQ( 5, p.client.writeString( "hello", 1 ) );
	EXPECT_EQ( 5, p.server.read( buf, sizeof( buf ), 1 ) );
	EXPECT_STREQ( "hello", buf );
	EXPECT_EQ( 0x7f000001u, p.server.getRemoteAddress().getIP() );

	// A closed peer makes the read fail.
	p.client.close();
	EXPECT_EQ( ZO_CLOSED, p.client.state );
	EXPECT_EQ( -1, p.server.read( buf, sizeof( buf ), 1 ) );
	EXPECT_EQ( ZO_FAILED, p.server.state );
	EXPECT_EQ( 0, p.server.isOpen() );
}

TEST( Zocket, WritingToAVanishedPeerFailsWithoutASignal ) {
	LoopbackPair p;
	p.open();
	ASSERT_FALSE( HasFatalFailure() );
	p.server.close();
	char block[65536];
	memset( block, 'x', sizeof( block ) );
	int result = 0;
	for ( int i = 0; i < 100 && result >= 0; i++ )
		result = p.client.write( block, sizeof( block ), 1 );
	EXPECT_EQ( -1, result );
	EXPECT_EQ( ZO_FAILED, p.client.state );
	EXPECT_NE( 0, p.client.lastError );
}

TEST( Zocket, BlockingOverrideReportsWhatChanged ) {
	Zocket z;
	EXPECT_EQ( -1, z.blockingOverride( 0 ) ) << "closed";
	ASSERT_EQ( 1, z.open( "tcp://:0", ZO_LISTEN ) );
	EXPECT_EQ( 1, z.blockingOverride( 0 ) );
	EXPECT_EQ( -1, z.blockingOverride( 0 ) );
	EXPECT_EQ( 0, z.blockingOverride( 1 ) );
	EXPECT_EQ( -1, z.blockingOverride( 1 ) );
}

TEST( Zocket, ConnectingToAClosedPortFails ) {
	// Take a free port, then close it again.
	Zocket probe;
	ASSERT_EQ( 1, probe.open( "tcp://:0", ZO_LISTEN ) );
	int port = probe.address.getPort();
	probe.close();

	Zocket client;
	int opened = client.open( "127.0.0.1", port, ZO_TCP );
	if ( opened )
		EXPECT_EQ( 0, client.isConnected() );
	else
		EXPECT_EQ( ZO_FAILED, client.state );
	EXPECT_EQ( 0, client.isOpen() );
}

// Reads one datagram without blocking, retrying for up to 30 seconds.
static int readDatagram( Zocket& z, char* buf, int size, ZocketAddress& from ) {
	int n = 0;
	waitUntil( [&]() { return ( n = z.dgramRead( buf, size, from, 0 ) ) != 0; } );
	return n;
}

TEST( Zocket, DatagramsTravelOnLoopback ) {
	// A datagram socket sends to its own address: bound to a loopback port
	// the system picks, it talks to itself.
	Zocket z;
	ASSERT_EQ( 1, z.open( "udp://:0", 0 ) );
	ASSERT_EQ( 0x7f000001u, z.address.getIP() ) << "a datagram socket without an address binds to loopback";
	int port = z.address.getPort();
	ASSERT_GT( port, 0 );
	ZocketAddress unused;
	EXPECT_EQ( 4, z.dgramWrite( "ping", 4, unused, 1 ) );
	char buf[16] = { 0 };
	ZocketAddress from;
	EXPECT_EQ( 4, readDatagram( z, buf, sizeof( buf ), from ) );
	EXPECT_STREQ( "ping", buf );
	EXPECT_EQ( 0x7f000001u, from.getIP() );
	EXPECT_EQ( port, from.getPort() );
	EXPECT_EQ( 0, z.isConnected() ) << "datagram sockets are never connected";
	EXPECT_EQ( 0, z.dgramRead( buf, sizeof( buf ), from, 0 ) ) << "nothing more: would block";
}
