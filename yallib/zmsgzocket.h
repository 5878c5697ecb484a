// zmsgzocket: message connections between processes.
//
// A ZMsgZocket is a socket that carries messages: it sends a message table
// packed as a "1.0" block and turns what its peer sends into local messages
// tagged with `fromRemote` = the connection's id. A frame is an int32 tag (2:
// a packed table, 1: a message text), an int32 body length and the body, in
// host byte order. At the start of a frame a connection also recognises a
// plain HTTP GET request and a policy-file request. A message that carries a
// negative `toRemote` (or the id of a connection) goes to the peers instead
// of being handled here.
//
// Invariants this file keeps:
// - Every connection is on the list from its constructor to its destructor;
//   ids are never 0 and never reused while the counter has not wrapped.
// - Nothing a peer sends is used as a format or trusted for a size: a frame
//   longer than ZMSGZOCKET_FRAME_MAX or with a negative length, and an HTTP
//   request longer than ZMSGZOCKET_REQUEST_MAX, end the connection; a
//   malformed packed table is dropped; pointer records are dropped from every
//   received table.
// - Partial reads of a frame header keep their bytes until the header is whole.
//
// In this program the layer is dormant: nothing opens a connection, so the
// list stays empty, readList does nothing and dispatch returns at once.
// Main thread only.
#ifndef ZMSGZOCKET_H
#define ZMSGZOCKET_H

#include "zhashtable.h"
#include "zocket.h"

#define ZMSGZOCKET_FRAME_MAX ( 4 * 1024 * 1024 ) // largest frame body accepted, bytes
#define ZMSGZOCKET_REQUEST_MAX ( 64 * 1024 )     // largest HTTP request accepted, bytes

// Frame tags.
enum {
	ZMSGZOCKET_TAG_TEXT = 1,  // body: a message text
	ZMSGZOCKET_TAG_TABLE = 2, // body: a packed table ("1.0" block)
};

struct ZMsgZocket : Zocket {
	int id; // the connection's id (see nextId)

	char header[24]; // bytes of the frame header (or the policy request) read so far
	int headerGot;   // how many of them
	int frameTag;    // tag of the frame being read
	char* frame;     // body of the frame being read (length + 1 zeroed bytes), or null
	int frameLen;    // body length, bytes
	int frameGot;    // body bytes read so far

	int httpMode; // 1 while an HTTP request is being collected
	char* http;   // the request collected so far (terminated), or null
	int httpCap;  // bytes allocated for http
	int httpLen;  // bytes in http

	int connectNoticeGiven; // 1 once the connect notice was given (also state bit ZO_CONNECTNOTICE)
	char* connectText;      // connect notice text (owned), null or empty: none
	char* disconnectText;   // disconnect notice text (owned), null or empty: none

	static ZMsgZocket** list; // every connection, in creation order
	static int listCount;     // number of connections on the list

	using Zocket::read;
	using Zocket::write;

	ZMsgZocket();
	// Opens address (see Zocket::open) with the given notice texts.
	ZMsgZocket( const char* address, int mode, const char* connectText = "type=Connect",
	            const char* disconnectText = "type=Disconnect" );
	// Adopts the listener's last accepted connection and copies its notice texts.
	explicit ZMsgZocket( ZMsgZocket* listener );
	~ZMsgZocket() override;

	void setSendOnConnect( const char* text );
	void setSendOnDisconnect( const char* text );

	// One reading step. With out, a finished message is handed back there
	// (the caller owns it; *out is null when none), else it is queued.
	// Returns 1 on progress or an accepted connection, 0 while not yet
	// connected, -1 when the connection failed or closed.
	int read( ZHashTable** out, int how );
	// Sends msg (without toRemote, fromRemote, __serial__ and fromZUI) as a
	// packed-table frame, blocking; 1 when everything was sent.
	int write( ZHashTable* msg );

	// Polls every open connection that is not marked ZO_NOPOLL: queues what
	// they received, and for a failed or closed one queues the disconnect
	// notice and deletes it.
	static void readList();
	// Routing of the default handler: a message with a negative toRemote, or
	// the id of a connection, is sent to the peers and marked __used__.
	static void dispatch( ZHashTable* msg );
	// Waits until a polled connection (or standard input, when asked) is
	// readable or the time runs out (<= 0: no limit); the number of ready
	// descriptors, as the system reports it.
	static int wait( int milliseconds, int alsoStandardInput );
	static ZMsgZocket* find( int id );
	static void dropId( int id );
	static int isIdConnected( int id );

	static int nextId(); // ((previous + 1) mod 2,147,483,646) + 1, starting from 1

  private:
	void construct();
	void clearFrame();
	int closeFailed(); // closes, frees the buffers, returns -1
	ZHashTable* connectNotice();
	int readHeader( int how );
	int readHttp( ZHashTable** out, int how );
	int readFrame( ZHashTable** out, int how );
	void yield( ZHashTable* msg, ZHashTable** out );
};

// Deletes every record of a packed "1.0" block's pointer types from table
// (the block must be one that zHashTableUnpack accepted).
void zMsgZocketDropPointerRecords( const char* block, int blockLen, ZHashTable* table );

#endif
