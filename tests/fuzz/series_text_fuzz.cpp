// Fuzz target: a text typed into the series entry field. The first byte
// picks the options (bit 0 purge forms, bit 1 dropping repeated values,
// bit 2 the range 0 .. 1e15); the rest is the text. The field must never
// crash, must queue at most one message, and that message must carry
// exactly the values, count and flags the field stored; a refused text
// sends nothing and shows "invalid" (or, one item that is no number in a
// field holding one value, is refused by the plain field, which keeps its
// value); a text without a digit (but a purge) is always refused; with
// repeats dropped no two values left are the same to within the rounding of
// their size.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "zmsg.h"
#include "zui_vekvarseries.h"

extern "C" int LLVMFuzzerTestOneInput( const uint8_t* data, size_t size ) {
	if ( size < 1 || size > 16384 ) return 0;
	static ZUIVarSeries* f = nullptr;
	static double bound = 0;
	if ( !f ) {
		f = (ZUIVarSeries*)ZUI::factory( "fuzzField", "ZUIVarSeries" );
		f->putS( "type", "double" );
		f->putP( "valPtr", &bound );
		f->putS( "sendMsg", "type=Owner exp=0" );
	}
	int opts = data[0];
	f->putI( "allowReagentPurge", opts & 1 );
	f->putI( "discardDuplicateValues", ( opts >> 1 ) & 1 );
	if ( opts & 4 ) {
		f->putD( "rangeLow", 0 );
		f->putD( "rangeHigh", 1e15 );
	} else {
		f->ZHashTable::putS( "rangeLow", nullptr );
		f->ZHashTable::putS( "rangeHigh", nullptr );
	}
	std::string text( reinterpret_cast<const char*>( data + 1 ), size - 1 );
	f->headChild->putS( "text", "before" );
	f->headChild->putI( "hidden", 0 );
	double held = bound;
	ZHashTable m;
	m.putS( "type", "ZUIVar_EditCallback" );
	m.putS( "text", text.c_str() );
	m.putS( "fromZUI", f->headChild->name );
	f->handleMsg( &m );

	ZHashTable* sent = nullptr;
	int owners = 0;
	while ( ZHashTable* q = zMsgDequeue() ) {
		if ( q->isS( "type", "Owner" ) ) {
			owners++;
			delete sent;
			sent = q;
		} else {
			delete q;
		}
	}
	if ( owners > 1 ) abort();
	// A text without a digit holds no number: only a purge (whose bare "%"
	// means 0) may send anything.
	bool digit = text.find_first_of( "0123456789" ) != std::string::npos;
	bool purge = ( opts & 1 ) && text.find( '%' ) != std::string::npos;
	if ( sent && !digit && !purge ) abort();
	if ( !sent ) {
		// Refused: "invalid" shown, or (one item that is no number, in a
		// field holding one value) the plain field's refusal, which keeps
		// the value and closes the editor.
		int plainRefusal = bound == held && f->headChild->getI( "hidden", 0 );
		if ( !f->headChild->isS( "text", "invalid" ) && !plainRefusal ) abort();
		return 0;
	}
	int n = sent->getI( "seriesCount", -1 );
	if ( n < 1 || n != f->getI( "uniqueCount", -2 ) ) abort();
	int stored = 0;
	while ( f->has( ( "val" + std::to_string( stored ) ).c_str() ) )
		stored++;
	for ( int i = 0; i < stored; i++ ) {
		std::string k = "val" + std::to_string( i );
		double v = f->getD( k.c_str() );
		if ( !sent->has( k.c_str() ) || sent->getD( k.c_str() ) != v || !std::isfinite( v ) ) abort();
		if ( ( opts & 4 ) && ( v < 0 || v > 1e15 ) ) abort();
	}
	if ( sent->has( ( "val" + std::to_string( stored ) ).c_str() ) ) abort();
	// Dropping repeats leaves no two values that are the same to within the
	// rounding of their size (a titration's two values are its range).
	if ( ( opts & 2 ) && !sent->getI( "isEquilibrium", 0 ) ) {
		for ( int i = 0; i < stored; i++ )
			for ( int j = i + 1; j < stored; j++ )
				if ( varSeriesSameValue( f->getD( ( "val" + std::to_string( i ) ).c_str() ),
				                         f->getD( ( "val" + std::to_string( j ) ).c_str() ) ) )
					abort();
	}
	for ( const char* flag : { "isPurge", "holdPurge", "isEquilibrium", "isFixedConcentration" } )
		if ( sent->getI( flag, 0 ) != f->getI( flag, 0 ) ) abort();
	if ( sent->getI( "isEquilibrium", 0 ) && sent->getI( "steps", 0 ) < 1 ) abort();
	delete sent;
	return 0;
}
