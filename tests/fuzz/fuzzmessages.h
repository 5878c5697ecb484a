// The message targets' delivery: each line of the fuzzer's text from `start`
// on is one encoded message, dispatched when its type is one of the handlers
// under test (`types`) and dropped otherwise; what they queue is delivered
// the same way, at most 256 messages, so a handler that requeues itself
// cannot run forever.
#ifndef FUZZMESSAGES_H
#define FUZZMESSAGES_H

#include "zhashtable.h"
#include "zmsg.h"

#include <stddef.h>

#include <set>
#include <string>

// Dispatches m when its type is one of types, else deletes it; 1 when
// dispatched.
inline int fuzzDeliverIfOurs( ZHashTable* m, const std::set<std::string>& types ) {
	if ( !types.count( m->getS( "type", "" ) ) ) {
		delete m;
		return 0;
	}
	zMsgDispatchNow( m );
	return 1;
}

inline void fuzzDeliverLines( const std::string& text, size_t start, const std::set<std::string>& types ) {
	while ( start < text.size() ) {
		size_t end = text.find( '\n', start );
		if ( end == std::string::npos ) end = text.size();
		ZHashTable* m = new ZHashTable();
		m->putEncoded( text.substr( start, end - start ).c_str() );
		fuzzDeliverIfOurs( m, types );
		start = end + 1;
	}
	int budget = 256;
	while ( ZHashTable* m = zMsgDequeue() ) {
		if ( budget-- > 0 )
			fuzzDeliverIfOurs( m, types );
		else
			delete m;
	}
}

#endif
