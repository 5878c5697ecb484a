// zmsg: the message queue and dispatcher.
//
// A message is a heap ZHashTable whose key "type" names its handler. Any
// thread queues messages; once a frame the main thread's zMsgDispatch hands
// each one first to the "default" handler and then, unless a handler marked
// it "__used__", to the handler registered for its type, and frees it unless
// a handler queued it again.
//
// Invariants this file keeps:
// - The ring holds at most ZMSG_RING_SIZE - 1 waiting messages; one more is a
//   broken invariant. A message sits in the ring exactly while it carries
//   "__queued__".
// - Every put and take-out holds the queue lock: the zMsgMutex hook when
//   one is installed (the host installs its mutex), else the queue's own
//   lock, so no caller can use the ring unlocked. The lock is held only
//   around ring puts and take-outs and the shared formatting buffer, never
//   while a handler runs; it is a leaf.
// - A put marks its message and checks for a full ring before it moves the
//   write index: a take-out never sees a message that is still being put.
// - A formatted text is split at ";" outside quotes. Inside a quoted run a
//   backslash protects the next character exactly as the value parser reads
//   it, so a text embedded with escapeQuotes( text, 1 ) stays one value and
//   can never split off a message of its own.
// - Reserved keys: __queued__, __serial__ (set here), __countdown__ (passes to
//   hold), __timer__ (seconds to hold, turned into __time__), __time__
//   (clock time to hold until), __used__ (stop delivery to the type handler).
#ifndef ZMSG_H
#define ZMSG_H

#include "zhashtable.h"

#include <string>
#include <vector>

#define ZMSG_RING_SIZE 32768       // slots of the message ring
#define ZMSG_REQUEUE_SIZE 64       // hold list of one dispatch pass (at most 63 held)
#define ZMSG_TEMPSTRING_SIZE 16384 // formatting buffer of zMsgQueue
#define ZMSG_ESCAPE_INPUT_MAX 2048 // escapeQuotes takes texts shorter than this minus 1

typedef void ( *ZMsgHandler )( ZHashTable* msg );

// A static registrar: `static ZMsgRegister __SetVar( "SetVar", handleSetVar );`
// enters the handler before main runs. Registering a name that holds another
// handler replaces it and writes a trace line naming the type; a registrar's
// line waits for the next dispatch pass (before main the trace log must not
// open yet).
struct ZMsgRegister {
	ZMsgRegister( const char* typeName, ZMsgHandler handler );
};

extern ZHashTable*
    zMsgDispatchInstructions; // type -> handler (pointer values); "default" is the default handler
extern ZHashTable* zMsgs[ZMSG_RING_SIZE]; // the ring
extern int zMsgRead;                      // next slot to take out
extern int zMsgWrite;                     // next slot to fill; equal indices: empty
extern void ( *zMsgMutex )( int lock );   // queue lock hook: 1 locks, 0 unlocks; null: the queue's own lock
extern int zMsgDispatching;               // dispatch passes running

// For tests of the lock: called by every put with the queue locked, once
// its message is in the ring (null in the program); and the number of
// threads waiting for the queue's own lock.
extern void ( *zMsgPutPause )();
int zMsgOwnLockWaiters();

// The same as a registrar, at run time; a replaced handler is traced at once.
void zMsgSetHandler( const char* typeName, ZMsgHandler handler );

// Queries of the handler table: the handler of a type (null when none), and
// how many times the type was entered (by registrars and zMsgSetHandler; the
// same handler entered again counts too).
ZMsgHandler zMsgHandlerOf( const char* typeName );
int zMsgRegistrations( const char* typeName );

// Formats printf-style, splits at ";" outside quotes, parses each part into a
// new message and queues it; returns the last part's message (a caller may add
// keys to it on the main thread before the next dispatch). Every call queues at
// least one message. The formatted text must stay below 16,384 characters.
// Outside text goes in as a "%s" argument, quoted and escaped with escapeQuotes.
// A message text split at ";" outside quotes, as zMsgQueue splits it (at
// least one part, possibly empty).
std::vector<std::string> zMsgSplitParts( const std::string& text );
// Queues "ZUISet" of one key of the widget named toZUI: the value travels as
// a table value, so no text of any content is ever read as message text.
void zMsgQueueSet( const char* toZUI, const char* key, const char* val );
ZHashTable* zMsgQueue( const char* fmt, ... ) __attribute__( ( format( printf, 1, 2 ) ) );
// Queues a heap message, taking ownership.
void zMsgQueue( ZHashTable* msg );
// The oldest waiting message (its __queued__ removed), owned by the caller; null when none.
ZHashTable* zMsgDequeue();
// One dispatch pass at clock time now (zTime); now == 0 ignores timers.
void zMsgDispatch( double now );
// How many waiting messages the passes to come deliver without the clock
// moving on: every one but those a timer holds at clock time now (a
// "__timer__" not yet started, or a "__time__" after now; now == 0 ignores
// timers, as a pass does). A message counted down over passes counts.
int zMsgWaitingDue( double now );
// Delivers msg at once (default handler, then the type handler unless used)
// and frees it unless a handler queued it.
void zMsgDispatchNow( ZHashTable* msg );

// A buffer of the calling thread holding string with a backslash before every
// ' and " (and before every backslash when alsoBackslash is non-zero), valid
// until that thread's next call. The input must be shorter than 2,047
// characters; the buffer takes every escaped result.
char* escapeQuotes( const char* string, int alsoBackslash );

// The character a key name stands for: "escape" 27, "quote" 39,
// "doublequote" 34, "backspace" 8, "tab" 9; otherwise the text's first
// character as a signed byte.
int zMsgTranslateCharacter( const char* name );

#endif
