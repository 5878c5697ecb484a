// zocket: IPv4 sockets and addresses over POSIX. See zocket.h.
#include "zocket.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

// ---------------------------------------------------------------- address

void ZocketAddress::clear() {
	memset( &addr, 0, sizeof( addr ) );
	addr.sin_family = AF_INET;
	type = ZO_TYPE_NONE;
}

int ZocketAddress::getPort() const {
	return ntohs( addr.sin_port );
}
void ZocketAddress::setPort( int port ) {
	// The cast keeps only the low 16 bits, so 65537 would become port 1; decode checks the
	// 0..65535 range before calling this.
	addr.sin_port = htons( (unsigned short)port );
}
unsigned int ZocketAddress::getIP() const {
	return ntohl( addr.sin_addr.s_addr );
}

void ZocketAddress::setIP( int a, int b, int c, int d ) {
	// Each part is masked to one byte before shifting, so setIP(127,0,0,1) gives 0x7f000001 and a
	// part of 256 becomes 0.
	unsigned int ip = ( (unsigned)( a & 255 ) << 24 ) | ( (unsigned)( b & 255 ) << 16 ) |
	                  ( (unsigned)( c & 255 ) << 8 ) | (unsigned)( d & 255 );
	addr.sin_addr.s_addr = htonl( ip );
}

// A text of digits and dots is a dotted quad or nothing: it is never looked up.
static int looksNumeric( const char* host ) {
	for ( const char* p = host; *p; p++ ) {
		if ( !isdigit( (unsigned char)*p ) && *p != '.' ) return 0;
	}
	return 1;
}

static int parseQuad( const char* host, int q[4] ) {
	char tail;
	if ( sscanf( host, "%d.%d.%d.%d%c", &q[0], &q[1], &q[2], &q[3], &tail ) != 4 ) return 0;
	for ( int i = 0; i < 4; i++ ) {
		if ( q[i] < 0 || q[i] > 255 ) return 0;
	}
	return 1;
}

int ZocketAddress::decode( const char* text ) {
	clear();
	if ( !text ) return 0;
	const char* rest = text;
	// Only the schemes tcp and udp set a type; any other text before "://" is skipped and the type
	// stays none.
	const char* sep = strstr( text, "://" );
	if ( sep ) {
		size_t n = (size_t)( sep - text );
		if ( n == 3 && !strncmp( text, "tcp", 3 ) )
			type = ZO_TYPE_TCP;
		else if ( n == 3 && !strncmp( text, "udp", 3 ) )
			type = ZO_TYPE_UDP;
		rest = sep + 3;
	}

	char host[256];
	const char* colon = strchr( rest, ':' );
	size_t hostLen = colon ? (size_t)( colon - rest ) : strlen( rest );
	if ( hostLen >= sizeof( host ) ) return 0;
	memcpy( host, rest, hostLen );
	host[hostLen] = 0;
	if ( colon ) {
		char* end = nullptr;
		long port = strtol( colon + 1, &end, 10 );
		// The port text must be all digits to the end of the text and lie within 0..65535. So ":"
		// alone, ":50x" and ":70000" all fail, and the port stays 0.
		if ( end == colon + 1 || *end || port < 0 || port > 65535 ) return 0;
		setPort( (int)port );
	}

	if ( !host[0] ) return 1; // no host: every interface (or loopback for a listener)
	int q[4];
	// Numeric text never reaches the resolver, so "1.2.3" fails at once rather than being looked
	// up as a name.
	if ( looksNumeric( host ) ) {
		if ( !parseQuad( host, q ) ) return 0;
		setIP( q[0], q[1], q[2], q[3] );
		return 1;
	}
	struct addrinfo hints;
	memset( &hints, 0, sizeof( hints ) );
	hints.ai_family = AF_INET;
	struct addrinfo* found = nullptr;
	if ( getaddrinfo( host, nullptr, &hints, &found ) != 0 || !found ) return 0;
	// Only the first result is used. The hints ask for IPv4 only, so the cast to sockaddr_in
	// holds. Only the address bytes are copied, so the port set above is kept.
	addr.sin_addr = ( (struct sockaddr_in*)found->ai_addr )->sin_addr;
	freeaddrinfo( found );
	return 1;
}

char* ZocketAddress::encode() {
	// One buffer serves every address and every call, so the returned text stays valid only until
	// the next encode.
	static char buffer[64];
	const char* scheme = type == ZO_TYPE_TCP ? "tcp" : type == ZO_TYPE_UDP ? "udp" : "";
	unsigned int ip = getIP();
	snprintf( buffer, sizeof( buffer ), "%s://%d.%d.%d.%d:%d", scheme, ( ip >> 24 ) & 255, ( ip >> 16 ) & 255,
	          ( ip >> 8 ) & 255, ip & 255, getPort() );
	return buffer;
}

char* ZocketAddress::reverseLookup() {
	// A registered name too long for the buffer comes back as the empty text.
	static char buffer[128];
	buffer[0] = 0;
	// NI_NAMEREQD makes the lookup fail instead of falling back to the numeric form, so an address
	// with no registered name yields the empty text.
	if ( getnameinfo( (const struct sockaddr*)&addr, sizeof( addr ), buffer, sizeof( buffer ), nullptr, 0,
	                  NI_NAMEREQD ) != 0 )
		buffer[0] = 0;
	return buffer;
}

// ---------------------------------------------------------------- descriptor sets

void zocketFdZero( ZocketFdSet* set ) {
	memset( set->bits, 0, sizeof( set->bits ) );
}

void zocketFdSet( int fd, ZocketFdSet* set ) {
	// Descriptor 37 sets bit 5 of word 1; descriptors outside 0..1023 are ignored, so nothing is
	// written past the 32 words.
	if ( fd >= 0 && fd < 1024 ) set->bits[fd / 32] |= 1u << ( fd % 32 );
}

void zocketFdClr( int fd, ZocketFdSet* set ) {
	if ( fd >= 0 && fd < 1024 ) set->bits[fd / 32] &= ~( 1u << ( fd % 32 ) );
}

int zocketFdIsSet( int fd, ZocketFdSet* set ) {
	if ( fd < 0 || fd >= 1024 ) return 0;
	return ( set->bits[fd / 32] >> ( fd % 32 ) ) & 1;
}

// ---------------------------------------------------------------- socket

Zocket::Zocket() : handle( -1 ), acceptedHandle( -1 ), mode( 0 ), state( ZO_CLOSED ), lastError( 0 ) {}

Zocket::~Zocket() {
	close();
}

void Zocket::close() {
	if ( handle >= 0 ) ::close( handle );
	handle = -1;
	state = ZO_CLOSED;
	lastError = 0;
}

// errno is read first because ::close can overwrite it; the handle is released so a failed socket
// holds no descriptor.
int Zocket::fail() {
	int err = errno;
	if ( handle >= 0 ) ::close( handle );
	handle = -1;
	state = ZO_FAILED;
	lastError = err;
	return -1;
}

static void ignoreBrokenPipeOnce() {
	static int done = 0;
	if ( !done ) {
		// SIGPIPE is ignored for the whole process, so a write to a closed peer returns an error
		// instead of ending the program.
		signal( SIGPIPE, SIG_IGN );
		done = 1;
	}
}

static int setNonBlocking( int fd, int on ) {
	int flags = fcntl( fd, F_GETFL, 0 );
	if ( flags < 0 ) return -1;
	int want = on ? ( flags | O_NONBLOCK ) : ( flags & ~O_NONBLOCK );
	// Returns 0 when the flag already had the wanted value, 1 when it was changed and -1 on error;
	// blockingOverride depends on the 0 to report that nothing changed.
	if ( want == flags ) return 0;
	return fcntl( fd, F_SETFL, want ) < 0 ? -1 : 1;
}

// fail() for open, which reports 0.
int Zocket::openFailed() {
	fail();
	return 0;
}

int Zocket::open( ZocketAddress _address, int _mode ) {
	// Any previous handle is closed first, so reopening a Zocket never keeps the old socket.
	close();
	ignoreBrokenPipeOnce();
	address = _address;
	mode = _mode;
	// An explicit ZO_TCP or ZO_UDP wins over the address's scheme; with neither bit and no scheme,
	// the socket is a stream socket.
	if ( !( mode & ( ZO_TCP | ZO_UDP ) ) ) {
		if ( address.type == ZO_TYPE_TCP )
			mode |= ZO_TCP;
		else if ( address.type == ZO_TYPE_UDP )
			mode |= ZO_UDP;
	}
	int udp = ( mode & ZO_UDP ) != 0;
	handle = socket( AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0 );
	if ( handle < 0 ) return openFailed();

	int one = 1;
	if ( udp && setsockopt( handle, SOL_SOCKET, SO_BROADCAST, &one, sizeof( one ) ) < 0 ) return openFailed();
	if ( ( mode & ZO_NODELAY ) && !udp &&
	     setsockopt( handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof( one ) ) < 0 )
		return openFailed();
	if ( setsockopt( handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof( one ) ) < 0 ) return openFailed();
	if ( ( mode & ZO_NONBLOCKING ) && setNonBlocking( handle, 1 ) < 0 ) return openFailed();

	if ( !udp && !( mode & ZO_LISTEN ) ) {
		// A non-blocking connect returns EINPROGRESS and the socket is reported open at once;
		// isConnected later tells when the connection is established.
		if ( connect( handle, (struct sockaddr*)&address.addr, sizeof( address.addr ) ) < 0 &&
		     errno != EINPROGRESS )
			return openFailed();
		state = ZO_OPEN;
		return 1;
	}

	// Listeners and datagram sockets: an address naming no interface means
	// loopback only, unless every interface was asked for.
	struct sockaddr_in local = address.addr;
	if ( local.sin_addr.s_addr == htonl( INADDR_ANY ) && !( mode & ZO_ANYADDR ) )
		local.sin_addr.s_addr = htonl( INADDR_LOOPBACK );
	if ( bind( handle, (struct sockaddr*)&local, sizeof( local ) ) < 0 ) return openFailed();
	// The backlog of 4 limits how many connections can wait for accept.
	if ( !udp && listen( handle, 4 ) < 0 ) return openFailed();
	// Report the port the system chose for port 0.
	socklen_t len = sizeof( local );
	// This also records the loopback address substituted above, so address shows what was really
	// bound; if getsockname fails, the requested address and port stay.
	if ( getsockname( handle, (struct sockaddr*)&local, &len ) == 0 ) address.addr = local;
	state = ZO_OPEN;
	return 1;
}

int Zocket::open( const char* text, int _mode ) {
	ZocketAddress a;
	// Text that cannot be decoded fails with EINVAL before any socket is created.
	if ( !a.decode( text ) ) {
		close();
		state = ZO_FAILED;
		lastError = EINVAL;
		return 0;
	}
	return open( a, _mode );
}

int Zocket::open( const char* host, int port, int _mode ) {
	ZocketAddress a;
	if ( host && !a.decode( host ) ) {
		close();
		state = ZO_FAILED;
		lastError = EINVAL;
		return 0;
	}
	a.setPort( port );
	return open( a, _mode );
}

int Zocket::adopt( int _handle ) {
	close();
	ignoreBrokenPipeOnce();
	if ( _handle < 0 ) return 0;
	// handle must be set before getRemoteAddress, which asks the system for the peer of this
	// handle.
	handle = _handle;
	mode = ZO_TCP;
	state = ZO_OPEN;
	address = getRemoteAddress();
	address.type = ZO_TYPE_TCP;
	return 1;
}

int Zocket::isOpen() {
	// Masking with 3 ignores the ZO_CONNECTNOTICE bit, so an announced connection still counts as
	// open.
	return ( state & 3 ) == ZO_OPEN && handle >= 0;
}

int Zocket::isListening() {
	return ( mode & ZO_LISTEN ) != 0;
}

int Zocket::isConnected() {
	if ( ( mode & ZO_UDP ) || !isOpen() ) return 0;
	struct pollfd p;
	p.fd = handle;
	p.events = POLLOUT | POLLPRI;
	p.revents = 0;
	// A zero timeout makes this a check, not a wait. Writable means the connection is up; an
	// error, hang-up, invalid handle or urgent data closes the socket and gives 0.
	int n = poll( &p, 1, 0 );
	if ( n < 0 || ( p.revents & ( POLLERR | POLLHUP | POLLNVAL | POLLPRI ) ) ) {
		close();
		return 0;
	}
	return ( p.revents & POLLOUT ) ? 1 : 0;
}

int Zocket::blockingOverride( int how ) {
	if ( handle < 0 ) return -1;
	// how 0 asks for non-blocking. r is 1 only when the flag actually flipped, so a socket already
	// in the wanted mode gives -1 and nothing is restored later.
	int r = setNonBlocking( handle, how == 0 );
	if ( r <= 0 ) return -1;
	return how == 0 ? 1 : 0;
}

// Applies a per-call blocking choice and puts the old mode back afterwards.
struct BlockingScope {
	Zocket* z;   // the socket
	int changed; // result of the override: -1 nothing changed
	int how;     // the caller's choice
	BlockingScope( Zocket* _z, int _how ) : z( _z ), changed( -1 ), how( _how ) {
		// A positive how becomes 1 before the override; how < 0 leaves changed at -1, so the
		// destructor does nothing.
		if ( how >= 0 ) changed = z->blockingOverride( how > 0 ? 1 : 0 );
	}
	~BlockingScope() {
		// Undoes the switch: a call made non-blocking (1) goes back to blocking, and the reverse.
		if ( changed == 1 )
			z->blockingOverride( 1 );
		else if ( changed == 0 )
			z->blockingOverride( 0 );
	}
};

static int wouldBlock() {
	return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS;
}

int Zocket::accept( int how ) {
	if ( !isListening() || handle < 0 ) return -1;
	BlockingScope scope( this, how );
	int h = ::accept( handle, nullptr, nullptr );
	if ( h < 0 ) {
		// EINTR counts as no pending connection, so an interrupted wait returns 0 and the listener
		// stays open.
		if ( wouldBlock() || errno == EINTR ) return 0;
		return fail();
	}
	// The new handle is also kept in acceptedHandle; this Zocket goes on listening.
	acceptedHandle = h;
	return h;
}

int Zocket::read( void* buf, int size, int how ) {
	if ( handle < 0 || size < 0 ) return -1;
	BlockingScope scope( this, how );
	ssize_t n = recv( handle, buf, (size_t)size, 0 );
	if ( n < 0 ) {
		if ( wouldBlock() || errno == EINTR ) return 0;
		return fail();
	}
	// recv returning 0 for a non-empty buffer means the peer closed the stream. It becomes a
	// failure with ECONNRESET, so callers see -1 rather than the 0 that means "would block".
	if ( n == 0 && size > 0 ) {
		errno = ECONNRESET;
		return fail();
	}
	return (int)n;
}

int Zocket::write( const void* data, int length, int how ) {
	if ( handle < 0 || length < 0 ) return -1;
	BlockingScope scope( this, how );
	int udp = ( mode & ZO_UDP ) != 0;
	// For how < 0 the mode decides, which matches what BlockingScope left in place.
	int blocking = how > 0 || ( how < 0 && !( mode & ZO_NONBLOCKING ) );
	const char* p = (const char*)data;
	int sent = 0;
	while ( sent < length ) {
		ssize_t n = udp ? sendto( handle, p + sent, (size_t)( length - sent ), MSG_NOSIGNAL,
		                          (struct sockaddr*)&address.addr, sizeof( address.addr ) )
		                : send( handle, p + sent, (size_t)( length - sent ), MSG_NOSIGNAL );
		if ( n < 0 ) {
			if ( errno == EINTR ) continue;
			if ( wouldBlock() ) {
				// A blocking write keeps retrying until everything is sent; a non-blocking one
				// returns what went out so far.
				if ( blocking ) continue;
				return sent;
			}
			return fail();
		}
		sent += (int)n;
		// A non-blocking write stops after one send and returns its count, which may be partial; a
		// datagram goes out in a single sendto.
		if ( !blocking || udp ) break;
	}
	return sent;
}

int Zocket::writeString( const char* text, int how ) {
	return write( text, (int)strlen( text ), how );
}

int Zocket::dgramRead( void* buf, int size, ZocketAddress& from, int how ) {
	if ( handle < 0 || size < 0 ) return -1;
	BlockingScope scope( this, how );
	struct sockaddr_in sender;
	socklen_t len = sizeof( sender );
	ssize_t n = recvfrom( handle, buf, (size_t)size, 0, (struct sockaddr*)&sender, &len );
	if ( n < 0 ) {
		if ( wouldBlock() || errno == EINTR ) return 0;
		return fail();
	}
	// The sender is stored in address, so a following write or dgramWrite replies to it.
	address.addr = sender;
	from = address;
	return (int)n;
}

int Zocket::dgramWrite( const void* data, int length, ZocketAddress&, int how ) {
	if ( handle < 0 || length < 0 ) return -1;
	BlockingScope scope( this, how );
	// The datagram goes to address, which after dgramRead is the last sender.
	ssize_t n = sendto( handle, data, (size_t)length, MSG_NOSIGNAL, (struct sockaddr*)&address.addr,
	                    sizeof( address.addr ) );
	if ( n < 0 ) {
		if ( wouldBlock() || errno == EINTR ) return 0;
		return fail();
	}
	return (int)n;
}

ZocketAddress Zocket::getRemoteAddress() {
	ZocketAddress a;
	socklen_t len = sizeof( a.addr );
	// On failure the address is cleared; a closed socket returns a cleared address without asking
	// the system.
	if ( handle >= 0 && getpeername( handle, (struct sockaddr*)&a.addr, &len ) != 0 ) a.clear();
	return a;
}
