// Reading the message queue in tests: the messages a widget queued, by type.
#ifndef VEK_TESTS_QUEUEDMESSAGES_H
#define VEK_TESTS_QUEUEDMESSAGES_H

#include "zhashtable.h"
#include "zmsg.h"

#include <mutex>
#include <string>
#include <vector>

// The queue lock the host installs (set zMsgMutex to it), so that a worker
// thread and the test's thread may both queue messages.
inline void queueLockHook( int lock ) {
	static std::mutex queueLock;
	if ( lock )
		queueLock.lock();
	else
		queueLock.unlock();
}

// Takes every queued message out; the number of those of the type.
inline size_t countOf( const char* type ) {
	size_t n = 0;
	while ( ZHashTable* m = zMsgDequeue() ) {
		n += m->isS( "type", type );
		delete m;
	}
	return n;
}

// Takes every queued message out; those of the type, oldest first (the
// caller deletes them), the others deleted.
inline std::vector<ZHashTable*> queuedOf( const char* type ) {
	std::vector<ZHashTable*> out;
	while ( ZHashTable* m = zMsgDequeue() ) {
		if ( m->isS( "type", type ) )
			out.push_back( m );
		else
			delete m;
	}
	return out;
}

// A message box as queued for the screen ("Vek_MessageBox").
struct QueuedBox {
	std::string title; // msgTitle
	std::string text;  // msgText
	int errColor = 0;  // highlighted colours when non-zero
};

// 1 and the box when m is a "Vek_MessageBox", else 0.
inline int readQueuedBox( ZHashTable* m, QueuedBox& out ) {
	if ( !m->isS( "type", "Vek_MessageBox" ) ) return 0;
	out.title = m->getS( "msgTitle", "" );
	out.text = m->getS( "msgText", "" );
	out.errColor = m->getI( "errColor", 0 );
	return 1;
}

#endif
