// vek_msgbox: queuing message boxes from any thread (see vek_msgbox.h).
#include "vek_msgbox.h"

#include "zhashtable.h"
#include "zmsg.h"

void vekQueueMessageBox( const char* title, const char* text, int errColor ) {
	ZHashTable* msg = new ZHashTable( 8 );
	msg->putS( "type", "Vek_MessageBox" );
	msg->putS( "msgTitle", title ? title : "" );
	msg->putS( "msgText", text ? text : "" );
	msg->putI( "errColor", errColor );
	zMsgQueue( msg );
}
