// zmsg: handler table, ring, queuing, dispatch passes, and two small text
// operations. See zmsg.h for the invariants.
#include "zmsg.h"

#include "ztrace.h"

#include <assert.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>

ZHashTable* zMsgDispatchInstructions = nullptr;
ZHashTable* zMsgs[ZMSG_RING_SIZE];
int zMsgRead = 0;
int zMsgWrite = 0;
void ( *zMsgMutex )( int lock ) = nullptr;
void ( *zMsgPutPause )() = nullptr;
int zMsgDispatching = 0;

static char zMsgTempString[ZMSG_TEMPSTRING_SIZE]; // formatting buffer, guarded by the queue lock

// Serial counters of the three ways in.
static int serialWhole = 0;     // whole tables and messages put back after a hold
static int serialEarlyPart = 0; // parts of a formatted text that precede a ";"
static int serialLastPart = 0;  // the last (or only) part of a formatted text

// The queue's own lock, which serves whenever no hook is installed: a
// worker's put and the frame loop's take-out never meet unlocked, whatever
// a program or test installed.
static std::atomic<int> ownLockWaiters( 0 );
static void ownLock( int lock ) {
	static std::mutex queue;
	if ( lock ) {
		ownLockWaiters++;
		queue.lock();
		ownLockWaiters--;
	} else {
		queue.unlock();
	}
}

int zMsgOwnLockWaiters() {
	return ownLockWaiters.load();
}

// Takes the queue lock; returns the lock taken, which the matching unlock
// releases (a hook installed meanwhile does not unlock another's lock).
typedef void ( *QueueLock )( int lock );
static QueueLock queueLock() {
	QueueLock taken = zMsgMutex ? zMsgMutex : ownLock;
	taken( 1 );
	return taken;
}

static void queueUnlock( QueueLock taken ) {
	taken( 0 );
}

// ---------------------------------------------------------------- handler table

static ZHashTable* registrationCounts = nullptr; // type -> times entered

// Lines about replaced handlers that registrars entered before main; the next
// dispatch pass traces them (tracing opens the log in the user folder, which
// is known only once the host has read its options).
static const int HELD_REPLACEMENTS_MAX = 64;
static char heldReplacements[HELD_REPLACEMENTS_MAX][192];
static int heldReplacementCount = 0;
static int heldReplacementsDropped = 0;

static void traceHeldReplacements() {
	for ( int i = 0; i < heldReplacementCount; i++ )
		trace( "%s", heldReplacements[i] );
	if ( heldReplacementsDropped )
		trace( "zmsg: %d more message types registered twice\n", heldReplacementsDropped );
	heldReplacementCount = 0;
	heldReplacementsDropped = 0;
}

static void setHandler( const char* typeName, ZMsgHandler handler, int held ) {
	if ( !zMsgDispatchInstructions ) zMsgDispatchInstructions = new ZHashTable( 64 );
	if ( !registrationCounts ) registrationCounts = new ZHashTable( 64 );
	registrationCounts->putI( typeName, registrationCounts->getI( typeName, 0 ) + 1 );
	ZMsgHandler old = (ZMsgHandler)zMsgDispatchInstructions->getp( typeName, nullptr );
	zMsgDispatchInstructions->putP( typeName, (void*)handler );
	if ( !old || old == handler ) return;
	char line[192];
	snprintf( line, sizeof( line ),
	          "zmsg: message type '%.80s' registered twice; the later handler replaces the earlier\n",
	          typeName );
	if ( !held ) {
		traceHeldReplacements();
		trace( "%s", line );
	} else if ( heldReplacementCount < HELD_REPLACEMENTS_MAX ) {
		memcpy( heldReplacements[heldReplacementCount++], line, sizeof( line ) );
	} else {
		heldReplacementsDropped++;
	}
}

ZMsgRegister::ZMsgRegister( const char* typeName, ZMsgHandler handler ) {
	setHandler( typeName, handler, 1 );
}

void zMsgSetHandler( const char* typeName, ZMsgHandler handler ) {
	setHandler( typeName, handler, 0 );
}

static ZMsgHandler findHandler( const char* typeName ) {
	if ( !zMsgDispatchInstructions ) return nullptr;
	return (ZMsgHandler)zMsgDispatchInstructions->getp( typeName, nullptr );
}

ZMsgHandler zMsgHandlerOf( const char* typeName ) {
	return typeName ? findHandler( typeName ) : nullptr;
}

int zMsgRegistrations( const char* typeName ) {
	if ( !registrationCounts || !typeName ) return 0;
	return registrationCounts->getI( typeName, 0 );
}

// ---------------------------------------------------------------- ring

// Puts msg into the ring; the caller holds the queue lock. The message is
// marked and the ring checked before the write index moves on, so the
// message is whole by the time a take-out can see it, and a full ring is
// found full (never a ring that a take-out has just emptied).
static void ringPut( ZHashTable* msg, int* serialCounter ) {
	int next = ( zMsgWrite + 1 ) % ZMSG_RING_SIZE;
	msg->putS( "__queued__", "1" );
	msg->putI( "__serial__", ( *serialCounter )++ );
	if ( next == zMsgRead ) __assert_fail( "zMsgWrite != zMsgRead", __FILE__, __LINE__, __PRETTY_FUNCTION__ );
	zMsgs[zMsgWrite] = msg;
	zMsgWrite = next;
	if ( zMsgPutPause ) zMsgPutPause();
}

// Parses one part of a formatted text into a new message and queues it.
static ZHashTable* queuePart( const char* part, int* serialCounter ) {
	ZHashTable* msg = new ZHashTable( 64 );
	msg->putEncoded( part );
	ringPut( msg, serialCounter );
	return msg;
}

std::vector<std::string> zMsgSplitParts( const std::string& text ) {
	// The single and double flags are independent; inside either, a
	// backslash protects the next character.
	std::vector<std::string> parts;
	size_t start = 0;
	int single = 0, dbl = 0;
	for ( size_t i = 0; i < text.size(); i++ ) {
		char c = text[i];
		if ( ( single || dbl ) && c == '\\' ) {
			if ( i + 1 < text.size() ) i++;
			continue;
		}
		if ( c == '\'' )
			single = !single;
		else if ( c == '"' )
			dbl = !dbl;
		else if ( c == ';' && !single && !dbl ) {
			parts.push_back( text.substr( start, i - start ) );
			start = i + 1;
		}
	}
	parts.push_back( text.substr( start ) );
	return parts;
}

void zMsgQueueSet( const char* toZUI, const char* key, const char* val ) {
	ZHashTable* m = new ZHashTable( 8 );
	m->putS( "type", "ZUISet" );
	m->putS( "key", key );
	m->putS( "val", val );
	m->putS( "toZUI", toZUI );
	zMsgQueue( m );
}

ZHashTable* zMsgQueue( const char* fmt, ... ) {
	QueueLock taken = queueLock();
	va_list args;
	va_start( args, fmt );
	int length = vsnprintf( zMsgTempString, sizeof( zMsgTempString ), fmt, args );
	va_end( args );
	if ( length < 0 || length >= (int)sizeof( zMsgTempString ) )
		__assert_fail( "strlen(zMsgTempString) < sizeof(zMsgTempString)", __FILE__, __LINE__,
		               __PRETTY_FUNCTION__ );

	std::vector<std::string> parts = zMsgSplitParts( zMsgTempString );
	for ( size_t i = 0; i + 1 < parts.size(); i++ )
		queuePart( parts[i].c_str(), &serialEarlyPart );
	ZHashTable* last = queuePart( parts.back().c_str(), &serialLastPart );
	queueUnlock( taken );
	return last;
}

void zMsgQueue( ZHashTable* msg ) {
	QueueLock taken = queueLock();
	ringPut( msg, &serialWhole );
	queueUnlock( taken );
}

ZHashTable* zMsgDequeue() {
	ZHashTable* msg = nullptr;
	QueueLock taken = queueLock();
	if ( zMsgRead != zMsgWrite ) {
		msg = zMsgs[zMsgRead];
		zMsgs[zMsgRead] = nullptr;
		zMsgRead = ( zMsgRead + 1 ) % ZMSG_RING_SIZE;
		msg->putS( "__queued__", nullptr );
	}
	queueUnlock( taken );
	return msg;
}

// ---------------------------------------------------------------- delivery

// Default handler first, then the type handler unless a handler used the
// message; frees it unless a handler queued it again.
static void deliver( ZHashTable* msg, ZMsgHandler defaultHandler ) {
	ZMsgHandler typeHandler = findHandler( msg->getS( "type", "" ) );
	if ( defaultHandler ) defaultHandler( msg );
	if ( typeHandler && !msg->getI( "__used__", 0 ) ) typeHandler( msg );
	if ( !msg->has( "__queued__" ) ) delete msg;
}

void zMsgDispatch( double now ) {
	if ( heldReplacementCount || heldReplacementsDropped ) traceHeldReplacements();
	zMsgDispatching++;
	ZMsgHandler defaultHandler = findHandler( "default" );
	ZHashTable* held[ZMSG_REQUEUE_SIZE];
	int requeueCount = 0;

	for ( ;; ) {
		ZHashTable* msg = zMsgDequeue();
		if ( !msg ) break;

		if ( now != 0 ) {
			float timer = msg->getF( "__timer__", 0 );
			if ( timer != 0 ) {
				msg->putD( "__time__", now + timer );
				msg->putS( "__timer__", nullptr );
			}
		}
		int hold = now != 0 && msg->getD( "__time__", 0 ) > now;
		if ( !hold ) {
			int countdown = msg->getI( "__countdown__", 0 );
			if ( countdown >= 1 ) {
				msg->putI( "__countdown__", countdown - 1 );
				hold = 1;
			}
		}
		if ( hold ) {
			held[requeueCount++] = msg;
			assert( requeueCount < ZMSG_REQUEUE_SIZE );
			continue;
		}
		deliver( msg, defaultHandler );
	}

	for ( int i = 0; i < requeueCount; i++ )
		zMsgQueue( held[i] );
	zMsgDispatching--;
}

int zMsgWaitingDue( double now ) {
	int due = 0;
	QueueLock taken = queueLock();
	for ( int i = zMsgRead; i != zMsgWrite; i = ( i + 1 ) % ZMSG_RING_SIZE ) {
		ZHashTable* msg = zMsgs[i];
		// As a dispatch pass holds it: a timer counts from the pass that
		// first sees the message.
		if ( now != 0 && ( msg->getF( "__timer__", 0 ) != 0 || msg->getD( "__time__", 0 ) > now ) ) continue;
		due++;
	}
	queueUnlock( taken );
	return due;
}

void zMsgDispatchNow( ZHashTable* msg ) {
	deliver( msg, findHandler( "default" ) );
}

// ---------------------------------------------------------------- texts

char* escapeQuotes( const char* string, int alsoBackslash ) {
	// Every input character may gain a backslash: twice the longest input.
	// One buffer per thread: workers build messages too.
	static thread_local char buffer[2 * ZMSG_ESCAPE_INPUT_MAX];
	assert( strlen( string ) < 2048 - 1 );
	char* out = buffer;
	for ( const char* p = string; *p; p++ ) {
		if ( *p == '\'' || *p == '"' || ( alsoBackslash && *p == '\\' ) ) *out++ = '\\';
		*out++ = *p;
	}
	*out = 0;
	return buffer;
}

int zMsgTranslateCharacter( const char* name ) {
	static const struct {
		const char* name; // key name
		int code;         // character it stands for
	} named[] = {
	    { "escape", 27 }, { "quote", 39 }, { "doublequote", 34 }, { "backspace", 8 }, { "tab", 9 },
	};
	for ( const auto& n : named ) {
		if ( !strcmp( name, n.name ) ) return n.code;
	}
	return (int)(signed char)name[0];
}
