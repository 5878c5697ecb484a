// zmsgzocket: message connections, their reading steps, polling and routing.
// See zmsgzocket.h for the invariants.
//
// Sections: LIST AND LIFETIME, READING, POLLING AND ROUTING, POINTER RECORDS.
#include "zmsgzocket.h"

#include "zmsg.h"
#include "ztrace.h"

#include <ctype.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

ZMsgZocket** ZMsgZocket::list = nullptr;
int ZMsgZocket::listCount = 0;
static int listCap = 0;   // slots allocated for the list
static int idCounter = 1; // the id handed out last (1 before any)

static const char policyRequest[] = "<policy-file-request/>"; // 22 characters and the terminator
enum {
	frameHeaderSize = 8,   // tag and length
	policyRequestSize = 23 // the policy request with its terminator
};

// =====================================================================
// LIST AND LIFETIME
// =====================================================================

int ZMsgZocket::nextId() {
	// Each call adds 2 until the modulus wraps. From the starting 1 the first id is ((1 + 1) mod
	// 2,147,483,646) + 1 = 3, then 5. Results lie in 1..2,147,483,646, so an id is never 0 or
	// negative, which dispatch relies on.
	idCounter = ( ( idCounter + 1 ) % 2147483646 ) + 1;
	return idCounter;
}

static char* copyText( const char* text ) {
	return text ? strdup( text ) : nullptr;
}

// Runs after the Zocket base is built and puts every reading field in its empty state, so the
// first read starts at a frame header. It also gives the default notice texts, a fresh id and a
// place at the end of the list.
void ZMsgZocket::construct() {
	memset( header, 0, sizeof( header ) );
	headerGot = 0;
	frameTag = 0;
	frame = nullptr;
	frameLen = frameGot = 0;
	httpMode = 0;
	http = nullptr;
	httpCap = httpLen = 0;
	connectNoticeGiven = 0;
	connectText = copyText( "type=Connect" );
	disconnectText = copyText( "type=Disconnect" );
	id = nextId();
	// The list grows by doubling (0, 16, 32, …) only when full, so appending stays cheap and list
	// order is creation order.
	if ( listCount == listCap ) {
		listCap = listCap ? 2 * listCap : 16;
		list = (ZMsgZocket**)realloc( list, sizeof( ZMsgZocket* ) * (size_t)listCap );
	}
	list[listCount++] = this;
}

ZMsgZocket::ZMsgZocket() {
	construct();
}

ZMsgZocket::ZMsgZocket( const char* address, int _mode, const char* _connectText,
                        const char* _disconnectText ) {
	construct();
	setSendOnConnect( _connectText );
	setSendOnDisconnect( _disconnectText );
	open( address, _mode );
}

ZMsgZocket::ZMsgZocket( ZMsgZocket* listener ) {
	construct();
	setSendOnConnect( listener->connectText );
	setSendOnDisconnect( listener->disconnectText );
	// The listener's accepted handle is taken over and cleared to -1, so only the new connection
	// holds it.
	adopt( listener->acceptedHandle );
	listener->acceptedHandle = -1;
}

ZMsgZocket::~ZMsgZocket() {
	// Removal shifts later entries down one slot, keeping creation order; readList depends on this
	// to revisit the same index after a delete.
	for ( int i = 0; i < listCount; i++ ) {
		if ( list[i] == this ) {
			memmove( list + i, list + i + 1, sizeof( ZMsgZocket* ) * (size_t)( listCount - i - 1 ) );
			listCount--;
			break;
		}
	}
	clearFrame();
	free( connectText );
	free( disconnectText );
}

void ZMsgZocket::setSendOnConnect( const char* text ) {
	// The old copy is freed before the new one is made; a null text stores null, which means no
	// notice is given.
	free( connectText );
	connectText = copyText( text );
}

void ZMsgZocket::setSendOnDisconnect( const char* text ) {
	free( disconnectText );
	disconnectText = copyText( text );
}

// Resets frame, HTTP and header progress together, so a connection never resumes a half-read body
// after a failure or a finished message.
void ZMsgZocket::clearFrame() {
	free( frame );
	frame = nullptr;
	frameTag = frameLen = frameGot = 0;
	free( http );
	http = nullptr;
	httpMode = httpCap = httpLen = 0;
	headerGot = 0;
}

int ZMsgZocket::closeFailed() {
	clearFrame();
	close();
	return -1;
}

// =====================================================================
// READING
// =====================================================================

void ZMsgZocket::yield( ZHashTable* msg, ZHashTable** out ) {
	// With out the caller takes ownership of msg; without it the queue does.
	if ( out )
		*out = msg;
	else
		zMsgQueue( msg );
}

ZHashTable* ZMsgZocket::connectNotice() {
	ZHashTable* msg = new ZHashTable( 64 );
	// The connect text is parsed as message text; fromRemote is added after parsing, so it is this
	// connection's id whatever the text held.
	msg->putEncoded( connectText );
	msg->putI( "fromRemote", id );
	return msg;
}

// Reads the frame header (or a policy request); a whole header begins a
// frame or an HTTP request. 0 when nothing came, 1 on progress, -1 when the
// connection was closed.
int ZMsgZocket::readHeader( int how ) {
	// After 8 bytes matching the policy prefix, reading goes on towards all 23 bytes, using how -1
	// instead of the caller's how.
	int isPolicy = headerGot >= frameHeaderSize && !memcmp( header, policyRequest, frameHeaderSize );
	int want = isPolicy ? policyRequestSize : frameHeaderSize;
	int n = Zocket::read( header + headerGot, want - headerGot, isPolicy ? -1 : how );
	if ( n < 0 ) return closeFailed();
	headerGot += n;
	// With fewer than 8 bytes this returns 1 if this step got any and 0 if none; the bytes stay in
	// header for the next call.
	if ( headerGot < frameHeaderSize ) return n > 0;

	// A "GET " start switches to HTTP collection: the 8 header bytes become the start of a
	// 1,024-byte request buffer, and readHttp continues from there.
	if ( !memcmp( header, "GET ", 4 ) ) {
		httpMode = 1;
		httpCap = 1024;
		http = (char*)malloc( (size_t)httpCap );
		memcpy( http, header, frameHeaderSize );
		httpLen = frameHeaderSize;
		http[httpLen] = 0;
		headerGot = 0;
		return 1;
	}
	if ( !memcmp( header, policyRequest, frameHeaderSize ) ) {
		// The rest of the policy request may arrive over several steps; until all 23 bytes are in,
		// headerGot keeps the count and 1 is returned.
		if ( headerGot < policyRequestSize ) {
			n = Zocket::read( header + headerGot, policyRequestSize - headerGot, -1 );
			if ( n < 0 ) return closeFailed();
			headerGot += n;
			if ( headerGot < policyRequestSize ) return 1;
		}
		if ( !memcmp( header, policyRequest, policyRequestSize ) ) {
			headerGot = 0;
			ZHashTable* msg = new ZHashTable( 64 );
			msg->putS( "type", "FlashPolicyFileRequest" );
			msg->putI( "fromRemote", id );
			zMsgQueue( msg );
			return 1;
		}
		// Not a policy request after all: its first eight bytes are a frame
		// header like any other.
	}

	// Tag and length are copied in host byte order, with no swapping.
	int32_t tag, length;
	memcpy( &tag, header, 4 );
	memcpy( &length, header + 4, 4 );
	headerGot = 0;
	// A negative length or one above 4 MiB ends the connection before any allocation, so a peer
	// cannot choose the buffer size beyond the limit.
	if ( length < 0 || length > ZMSGZOCKET_FRAME_MAX ) {
		trace( "Remote connection %d sent a frame of %d bytes (at most %d): connection closed\n", id,
		       (int)length, ZMSGZOCKET_FRAME_MAX );
		return closeFailed();
	}
	frameTag = tag;
	frameLen = length;
	frameGot = 0;
	// One extra zeroed byte terminates the body, so a text frame can be parsed as a string.
	frame = (char*)calloc( (size_t)length + 1, 1 );
	return 1;
}

// Parses a complete HTTP request into an HTTPRequest message.
static ZHashTable* parseHttpRequest( const char* text, int id ) {
	ZHashTable* msg = new ZHashTable( 64 );
	std::string request( text );
	size_t at = 0;
	int first = 1;
	std::string command, url, version;
	while ( at < request.size() ) {
		size_t end = request.find( '\n', at );
		if ( end == std::string::npos ) end = request.size();
		std::string line = request.substr( at, end - at );
		at = end + 1;
		while ( !line.empty() && line.back() == '\r' )
			line.pop_back();
		if ( first ) {
			first = 0;
			size_t s1 = line.find( ' ' );
			size_t s2 = s1 == std::string::npos ? s1 : line.find( ' ', s1 + 1 );
			command = line.substr( 0, s1 );
			if ( s1 != std::string::npos )
				url = line.substr( s1 + 1, s2 == std::string::npos ? s2 : s2 - s1 - 1 );
			if ( s2 != std::string::npos ) version = line.substr( s2 + 1 );
			continue;
		}
		if ( line.empty() ) break;
		size_t colon = line.find( ':' );
		if ( colon == std::string::npos ) continue;
		size_t v = line.find_first_not_of( ' ', colon + 1 );
		msg->putS( line.substr( 0, colon ).c_str(), v == std::string::npos ? "" : line.c_str() + v );
	}
	// Set last, so that no header line can replace them.
	msg->putS( "command", command.c_str() );
	msg->putS( "url", url.c_str() );
	msg->putS( "HTTPVersion", version.c_str() );
	msg->putS( "type", "HTTPRequest" );
	msg->putI( "fromRemote", id );
	return msg;
}

// A request is complete at an empty line: two line feeds with nothing but
// carriage returns between them.
static int httpComplete( const char* text ) {
	// Example: "GET / HTTP/1.0\r\n\r\n": after the first line feed the carriage return is skipped
	// and a second line feed follows, so the request is complete.
	for ( const char* p = strchr( text, '\n' ); p; p = strchr( p + 1, '\n' ) ) {
		const char* q = p + 1;
		while ( *q == '\r' )
			q++;
		if ( *q == '\n' ) return 1;
	}
	return 0;
}

int ZMsgZocket::readHttp( ZHashTable** out, int how ) {
	// Keeps room for a 1,024-byte read plus the terminator. With httpLen 8 and httpCap 1,024, 8 +
	// 1,025 > 1,024, so httpCap becomes 8 + 2,048 = 2,056.
	if ( httpLen + 1024 + 1 > httpCap ) {
		httpCap = httpLen + 1024 + 1024;
		http = (char*)realloc( http, (size_t)httpCap );
	}
	int n = Zocket::read( http + httpLen, 1024, how );
	if ( n < 0 ) return closeFailed();
	httpLen += n;
	http[httpLen] = 0;
	if ( httpComplete( http ) ) {
		ZHashTable* msg = parseHttpRequest( http, id );
		clearFrame();
		yield( msg, out );
		return 1;
	}
	// The limit is checked only when the request is not yet complete, so a request that completes
	// within the bytes read is parsed even if longer.
	if ( httpLen > ZMSGZOCKET_REQUEST_MAX ) {
		trace( "Remote connection %d sent an HTTP request of more than %d bytes: connection closed\n", id,
		       ZMSGZOCKET_REQUEST_MAX );
		return closeFailed();
	}
	return 1;
}

int ZMsgZocket::readFrame( ZHashTable** out, int how ) {
	// The body may arrive over many steps; 1 is returned until frameGot reaches frameLen.
	if ( frameGot < frameLen ) {
		int n = Zocket::read( frame + frameGot, frameLen - frameGot, how );
		if ( n < 0 ) return closeFailed();
		frameGot += n;
		if ( frameGot < frameLen ) return 1;
	}
	ZHashTable* msg = nullptr;
	// Only tags 2 and 1 produce a message; a body with any other tag is read in full and
	// discarded.
	if ( frameTag == ZMSGZOCKET_TAG_TABLE ) {
		msg = new ZHashTable( 64 );
		if ( zHashTableUnpack( frame, *msg, frameLen ) ) {
			zMsgZocketDropPointerRecords( frame, frameLen, msg );
		} else {
			trace( "Remote connection %d sent a malformed table of %d bytes: dropped\n", id, frameLen );
			delete msg;
			msg = nullptr;
		}
	} else if ( frameTag == ZMSGZOCKET_TAG_TEXT ) {
		// Parsed as data, never formatted: the body is the peer's text.
		msg = new ZHashTable( 64 );
		msg->putEncoded( frame );
	}
	// Cleared before the message is handed on, so the next step reads a new header.
	clearFrame();
	if ( msg ) {
		msg->putI( "fromRemote", id );
		yield( msg, out );
	}
	return 1;
}

int ZMsgZocket::read( ZHashTable** out, int how ) {
	if ( out ) *out = nullptr;
	if ( !isOpen() ) return -1;
	// A listening socket only accepts: each new connection registers itself on the list in its
	// constructor, and the list holds it from then on.
	if ( isListening() ) {
		int h = accept( 0 );
		if ( h < 0 ) return -1;
		if ( h > 0 ) new ZMsgZocket( this );
		return 1;
	}
	if ( !isConnected() ) return 0;

	// The notice is given once per connection, on the first step that finds it connected.
	if ( !connectNoticeGiven && connectText && *connectText ) {
		connectNoticeGiven = 1;
		state |= ZO_CONNECTNOTICE;
		// With out, the notice is the whole result of this step; the frame is read on a later
		// call.
		if ( out ) {
			*out = connectNotice();
			return 1;
		}
		zMsgQueue( "%s fromRemote=%d", connectText, id );
	}

	// readHeader may set httpMode or frame in this same step, so the branches below continue at
	// once with the same how.
	if ( !frame && !httpMode ) {
		if ( readHeader( how ) < 0 ) return -1;
	}
	if ( httpMode ) {
		if ( readHttp( out, how ) < 0 ) return -1;
	} else if ( frame ) {
		if ( readFrame( out, how ) < 0 ) return -1;
	}
	// The connection may have dropped during this step; its partial frame is discarded.
	if ( !isConnected() ) {
		clearFrame();
		return -1;
	}
	return 1;
}

// Removes the keys that never travel, packs the table and sends it as one
// packed-table frame, blocking. 1 when everything was sent.
static int sendPacked( Zocket* z, const char* pack, int size ) {
	// Both the header and the body must be written in full for 1.
	int32_t head[2] = { ZMSGZOCKET_TAG_TABLE, size };
	return z->write( head, frameHeaderSize, 1 ) == frameHeaderSize && z->write( pack, size, 1 ) == size;
}

// Keys that only make sense in this process are removed before packing; dispatch keeps fromRemote
// for its own routing, while write removes it as well.
static void stripLocalKeys( ZHashTable* msg ) {
	msg->putS( "toRemote", nullptr );
	msg->putS( "__serial__", nullptr );
	msg->putS( "fromZUI", nullptr );
}

int ZMsgZocket::write( ZHashTable* msg ) {
	stripLocalKeys( msg );
	msg->putS( "fromRemote", nullptr );
	int size = 0;
	char* pack = zHashTablePack( *msg, &size );
	int ok = sendPacked( this, pack, size );
	free( pack );
	return ok;
}

// =====================================================================
// POLLING AND ROUTING
// =====================================================================

void ZMsgZocket::readList() {
	// i advances only when the connection stays; after a delete the next connection has moved into
	// slot i.
	for ( int i = 0; i < listCount; ) {
		ZMsgZocket* z = list[i];
		if ( !z->isOpen() || ( z->mode & ZO_NOPOLL ) ) {
			i++;
			continue;
		}
		int r = z->read( nullptr, 0 );
		if ( r == -1 || !z->isOpen() ) {
			// everConnected tells handlers whether a connect notice was ever given for this id.
			if ( z->disconnectText && *z->disconnectText )
				zMsgQueue( "%s fromRemote=%d everConnected=%d", z->disconnectText, z->id,
				           z->connectNoticeGiven );
			delete z; // leaves the list: look at the same place again
			continue;
		}
		i++;
	}
}

void ZMsgZocket::dispatch( ZHashTable* msg ) {
	// toRemote missing (0) ends here, because no id is 0. -1 sends to every peer, below -1 to
	// every peer except the sender, and a non-negative id only to that connection. Example:
	// toRemote -2 from 5 goes to all non-listening connections except 5.
	int target = msg->getI( "toRemote", 0 );
	if ( target >= 0 && !find( target ) ) return;
	int from = msg->getI( "fromRemote", 0 );
	stripLocalKeys( msg );
	int size = 0;
	char* pack = zHashTablePack( *msg, &size );
	// Copy the list: a failed send must not change what we walk.
	std::vector<ZMsgZocket*> peers( list, list + listCount );
	for ( ZMsgZocket* z : peers ) {
		if ( z->isListening() ) continue;
		int send = target == -1 || ( target < -1 && z->id != from ) || ( target >= 0 && z->id == target );
		if ( send ) sendPacked( z, pack, size );
	}
	free( pack );
	// __used__ makes deliver skip the type handler, so a routed message is not also handled here.
	msg->putS( "__used__", "1" );
}

int ZMsgZocket::wait( int milliseconds, int alsoStandardInput ) {
	std::vector<struct pollfd> fds;
	for ( int i = 0; i < listCount; i++ ) {
		ZMsgZocket* z = list[i];
		if ( z->isOpen() && !( z->mode & ZO_NOPOLL ) ) fds.push_back( { z->handle, POLLIN | POLLPRI, 0 } );
	}
	if ( alsoStandardInput ) fds.push_back( { 0, POLLIN, 0 } );
	// A timeout of 0 or less becomes -1, which poll treats as waiting without limit.
	return poll( fds.data(), fds.size(), milliseconds > 0 ? milliseconds : -1 );
}

ZMsgZocket* ZMsgZocket::find( int _id ) {
	for ( int i = 0; i < listCount; i++ ) {
		if ( list[i]->id == _id ) return list[i];
	}
	return nullptr;
}

void ZMsgZocket::dropId( int _id ) {
	// An unknown id finds null, and deleting null does nothing.
	delete find( _id );
}

int ZMsgZocket::isIdConnected( int _id ) {
	ZMsgZocket* z = find( _id );
	return z && z->isConnected();
}

// =====================================================================
// POINTER RECORDS
// =====================================================================

static int32_t readI32( const char* p, int swap ) {
	int32_t v;
	memcpy( &v, p, 4 );
	if ( swap ) zHashTableByteSwap( &v, 4 );
	return v;
}

void zMsgZocketDropPointerRecords( const char* block, int blockLen, ZHashTable* table ) {
	if ( blockLen < 16 ) return;
	// The int at offset 4 is compared with this machine's big-endian flag to decide whether the
	// block's integers need swapping; the record count is at offset 12 and records start at 16.
	int swap = readI32( block + 4, 0 ) != zHashTableMachineIsBigEndian();
	int count = readI32( block + 12, swap );
	const char* p = block + 16;
	const char* end = block + blockLen;
	// Each record has a 12-byte head (type, key length, value length), then the key and the value,
	// each padded to 4 bytes. The loop stops at the count or when fewer than 12 bytes remain.
	for ( int n = 0; n < count && end - p >= 12; n++ ) {
		int type = readI32( p, swap );
		int keyLen = readI32( p + 4, swap );
		int valLen = readI32( p + 8, swap );
		p += 12;
		// Negative lengths or a truncated key end the walk; earlier removals stay.
		if ( keyLen < 0 || valLen < 0 || end - p < keyLen ) return;
		if ( type == zhPTR || type == zhPFR ) {
			// The unpacker turns a swapped 4-byte key that is not a short text around.
			char key[4];
			const char* k = p;
			if ( swap && keyLen == 4 ) {
				const unsigned char* u = (const unsigned char*)p;
				if ( !( isprint( u[0] ) && isprint( u[1] ) && isprint( u[2] ) && u[3] == 0 ) ) {
					memcpy( key, p, 4 );
					zHashTableByteSwap( key, 4 );
					k = key;
				}
			}
			// Storing an empty value under the same key removes the pointer record from table.
			table->bputB( keyLen ? k : "", keyLen, nullptr, 0 );
		}
		// Padding rounds up to 4: a key of 5 bytes advances 8, one of 4 advances 4.
		p += ( keyLen + 3 ) & ~3;
		if ( end - p < valLen ) return;
		p += ( valLen + 3 ) & ~3;
	}
}
