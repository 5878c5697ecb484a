// Fuzz target: typed text and keys into a text editor. The input is the
// starting text, a zero byte, the clipboard's text, a zero byte, and then
// one byte per key: its low bits pick a key of the table below or, for a
// printable byte, type it; bit 7 adds shift. Half the runs use a wrapped
// multi-line editor. After every key the cursor, the selection and the line
// table must describe the text.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "zglfont.h"
#include "zmsg.h"
#include "zplatform.h"
#include "zui_texteditor.h"

static const char* keys[] = { "left",   "right", "up",        "down",   "pageup", "pagedown",
                              "home",   "end",   "backspace", "delete", "ctrl_c", "ctrl_v",
                              "ctrl_x", "\n",    "escape",    "tab" };

static void check( ZUITextEditor* e ) {
	int len = (int)strlen( e->text() );
	int cursor = e->getI( "cursor" );
	int beg = e->getI( "markBeg" ), end = e->getI( "markEnd" );
	if ( e->isEditting() && ( cursor < 0 || cursor > len ) ) abort();
	if ( e->isEditting() && ( beg < 0 || end > len || beg > end ) ) abort();
	if ( e->lines.empty() ) return;
	int at = 0;
	for ( int i = 0; i < e->lineCount; i++ ) {
		if ( e->lines[i * 2] != at || e->lines[i * 2 + 1] < 0 ) abort();
		at += e->lines[i * 2 + 1];
	}
	if ( at != len ) abort();
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size > 8192 ) return 0;
	static int ready = 0;
	if ( !ready ) {
		ready = 1;
		ZUI::rootW = 640, ZUI::rootH = 480;
		std::string sans = std::string( VEK_TEST_DATA_DIR ) + "/../../core/fonts/DejaVuSans.ttf";
		if ( !zglFontLoad( "fuzzFont", sans.c_str(), 12, 1, 127 ) ) abort();
	}
	std::string in( reinterpret_cast<const char*>( data ), size );
	size_t z1 = in.find( '\0' );
	if ( z1 == std::string::npos ) return 0;
	size_t z2 = in.find( '\0', z1 + 1 );
	if ( z2 == std::string::npos ) return 0;
	std::string text = in.substr( 0, z1 ), clip = in.substr( z1 + 1, z2 - z1 - 1 );
	zplatformCopyToClipboard( &clip[0], (int)clip.size() );

	ZUITextEditor* e = (ZUITextEditor*)ZUI::factory( "fuzzEditor", "ZUITextEditor" );
	e->putS( "font", "fuzzFont" );
	e->putI( "multiline", size & 1 );
	e->putS( "text", text.c_str() );
	e->putS( "sendMsg", "type=Done" );
	e->putS( "sendMsgOnCancel", "type=Cancelled" );
	e->putS( "sendMsgOnChange", "type=Changed" );
	e->putS( "tabToZUI", "fuzzEditor" );
	e->w = 120, e->h = 60;
	e->takeFocus( 0 );
	check( e );
	for ( size_t i = z2 + 1; i < in.size(); i++ ) {
		unsigned char b = (unsigned char)in[i];
		if ( !e->isEditting() ) e->takeFocus( (int)( b & 0x3f ) * 7 );
		ZHashTable m;
		m.putS( "type", "Key" );
		char typed[2] = { (char)( b & 0x7f ), 0 };
		if ( typed[0] >= 32 && typed[0] < 127 && typed[0] != '~' )
			m.putS( "which", typed );
		else
			m.putS( "which", keys[b & 15] );
		if ( b & 0x80 ) m.putI( "shift", 1 );
		if ( b & 0x40 ) m.putI( "ctrl", 1 );
		e->handleMsg( &m );
		check( e );
		while ( ZHashTable* q = zMsgDequeue() )
			delete q;
	}
	e->cancelFocus();
	e->die();
	ZUI::zuiGarbageCollect();
	while ( ZHashTable* q = zMsgDequeue() )
		delete q;
	return 0;
}
