// zocket: a small IPv4 socket class and its address type.
//
// A Zocket is either closed (handle -1, state ZO_CLOSED), open (a valid
// handle, state ZO_OPEN) or failed (closed again, error number kept). Every
// failing call leaves the socket failed with the system's error number in
// lastError; nothing is reported otherwise. Reads and writes return the byte
// count, 0 when the call would block, -1 on failure (for a read, a peer that
// closed counts as failure). Writing to a peer that went away never raises
// the broken-pipe signal. A listener or a datagram socket whose address names
// no interface (0.0.0.0) is bound to the loopback address unless the mode
// asks for every interface (ZO_ANYADDR).
#ifndef ZOCKET_H
#define ZOCKET_H

#include <netinet/in.h>

// Mode bits.
enum {
	ZO_LISTEN = 1,      // accept connections
	ZO_TCP = 2,         // stream socket
	ZO_UDP = 4,         // datagram socket, broadcast allowed
	ZO_NONBLOCKING = 8, // calls never wait unless forced
	ZO_NODELAY = 16,    // small writes are sent at once
	ZO_NOPOLL = 32,     // not polled by the message layer
	ZO_ANYADDR = 64,    // bind a listener to every interface, not only loopback
};

// States (the message layer adds ZO_CONNECTNOTICE once it announced a connection).
enum {
	ZO_CLOSED = 0,
	ZO_OPEN = 1,
	ZO_FAILED = 2,
	ZO_CONNECTNOTICE = 8,
};

// Address types.
enum {
	ZO_TYPE_NONE = 0,
	ZO_TYPE_TCP = 2,
	ZO_TYPE_UDP = 4,
};

struct ZocketAddress {
	struct sockaddr_in addr; // IPv4 socket address: family, port (network order), address bytes
	int type;                // ZO_TYPE_TCP, ZO_TYPE_UDP or ZO_TYPE_NONE

	ZocketAddress() { clear(); }
	void clear(); // IPv4, port 0, address 0.0.0.0, no type

	// "tcp://10.0.0.2:5000", "udp://host:port", "host", "host:port"; the host
	// is a dotted quad or a name looked up by the system (first IPv4 address).
	// Returns 1, or 0 when the text cannot be read or the host not found (the
	// address bytes then stay 0; scheme and port are kept).
	int decode( const char* text );
	// "%s://%d.%d.%d.%d:%d" (scheme empty for no type), in a static buffer.
	char* encode();
	// The host name registered for the address, or the empty text; in a static buffer.
	char* reverseLookup();

	int getPort() const;                      // host byte order
	void setPort( int port );                 // host byte order
	void setIP( int a, int b, int c, int d ); // the four address bytes
	unsigned int getIP() const;               // host byte order (127.0.0.1 is 0x7f000001)
};

// A set of descriptors 0..1023 in 32 words of 32 bits; descriptors outside
// that range are ignored.
struct ZocketFdSet {
	unsigned int bits[32]; // bit (fd % 32) of word (fd / 32)
};
void zocketFdZero( ZocketFdSet* set );
void zocketFdSet( int fd, ZocketFdSet* set );
void zocketFdClr( int fd, ZocketFdSet* set );
int zocketFdIsSet( int fd, ZocketFdSet* set );

struct Zocket {
	ZocketAddress address; // the peer (client), the local address (listener), the last sender (datagrams)
	int handle;            // socket handle, -1 when closed
	int acceptedHandle;    // connection last accepted by a listener, -1 when none
	int mode;              // ZO_* mode bits
	int state;             // ZO_CLOSED, ZO_OPEN, ZO_FAILED, plus ZO_CONNECTNOTICE
	int lastError;         // errno of the last failure

	Zocket();
	virtual ~Zocket();
	Zocket( const Zocket& ) = delete;
	Zocket& operator=( const Zocket& ) = delete;

	// Opens a client connection, a listener or a datagram socket (see the
	// mode bits; without ZO_TCP and ZO_UDP the address's type decides).
	// Returns 1 when open, else 0 (state ZO_FAILED, lastError kept).
	int open( ZocketAddress address, int mode );
	int open( const char* address, int mode );
	int open( const char* host, int port, int mode );
	void close();

	int isOpen();
	int isListening();
	int isConnected(); // a TCP socket whose connection is established (an exceptional condition closes it)

	// how > 0 blocking, how == 0 non-blocking; returns 1 when it switched to
	// non-blocking, 0 when it switched to blocking, -1 when nothing changed.
	int blockingOverride( int how );

	// Listeners: the accepted handle, 0 when none is pending, -1 on failure.
	int accept( int how );

	// how > 0 forces blocking, how == 0 non-blocking for this call only,
	// how < 0 leaves the mode. A blocking write sends everything.
	int read( void* buf, int size, int how );
	int write( const void* data, int length, int how );
	int writeString( const char* text, int how );
	int dgramRead( void* buf, int size, ZocketAddress& from, int how );
	int dgramWrite( const void* data, int length, ZocketAddress& to, int how );

	ZocketAddress getRemoteAddress();

	// Takes over a connection accepted by a listener (open, TCP, the peer as
	// address); 1 on success, 0 for a negative handle.
	int adopt( int handle );

  protected:
	int fail();       // keeps errno, closes, state failed; returns -1
	int openFailed(); // the same, returning 0
};

#endif
