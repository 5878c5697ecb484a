// Fuzz target: a message from outside, as a remote connection hands it on:
// the text a message is parsed from (or, for bytes that begin like one, a
// table block). The message is queued and dispatched over a few passes to a
// default handler that reads the routing keys and to the handler of its
// type ("SetVar" among them). The same text embedded in a formatted message
// with escapeQuotes must come back as exactly one message holding the text.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "zmsg.h"
#include "zvars.h"

ZVARB( int, Fz_msgSteps, 10, 0, 100 );
ZVAR( double, Fz_msgRate, 0.5 );

namespace {

int delivered = 0;

void defaultHandler( ZHashTable* msg ) {
	delivered++;
	(void)msg->getS( "toZUI", nullptr );
	(void)msg->getS( "toZUIGroup", nullptr );
	(void)msg->getI( "fromRemote", -1 );
	(void)msg->getD( "val", 0.0 );
	if ( msg->isS( "which", "escape" ) ) (void)zMsgTranslateCharacter( msg->getS( "which" ) );
}

void echoHandler( ZHashTable* msg ) {
	(void)msg->getS( "val", "" );
	(void)msg->getI( "count", 0 );
}

// Takes out and frees every waiting message; returns how many there were.
int drain() {
	int n = 0;
	while ( ZHashTable* m = zMsgDequeue() ) {
		delete m;
		n++;
	}
	return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 16384 ) return 0;
	static int once = ( zMsgSetHandler( "default", defaultHandler ), zMsgSetHandler( "Echo", echoHandler ),
	                    zMsgSetHandler( "SetVar", handleSetVar ), 0 );
	(void)once;
	std::string text( reinterpret_cast<const char*>( data ), size );

	ZHashTable* msg = new ZHashTable( 64 );
	if ( size >= 4 && !memcmp( data, "1.0", 4 ) ) {
		if ( !zHashTableUnpack( text.data(), *msg, (int)size ) ) {
			delete msg;
			msg = nullptr;
		}
	} else {
		msg->putEncoded( text.c_str() );
	}
	if ( msg ) {
		msg->putI( "fromRemote", 3 );
		zMsgQueue( msg );
		for ( int pass = 1; pass <= 3; pass++ )
			zMsgDispatch( (double)pass );
		drain();
	}

	// Outside text embedded in a formatted message stays one value.
	std::string value = text.c_str();
	if ( value.size() < ZMSG_ESCAPE_INPUT_MAX - 2 ) {
		zMsgQueue( "type=Echo val='%s' count=1", escapeQuotes( value.c_str(), 1 ) );
		ZHashTable* echo = zMsgDequeue();
		if ( !echo || strcmp( echo->getS( "val", "" ), value.c_str() ) || !echo->isS( "type", "Echo" ) )
			abort();
		zMsgDispatchNow( echo );
		if ( drain() != 0 ) abort(); // the text split off a message of its own
	}
	return 0;
}
