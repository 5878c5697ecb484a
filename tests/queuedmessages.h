// Reading the message queue in tests: the messages a widget queued, by type.
#ifndef VEK_TESTS_QUEUEDMESSAGES_H
#define VEK_TESTS_QUEUEDMESSAGES_H

#include "zhashtable.h"
#include "zmsg.h"

#include <vector>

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

#endif
